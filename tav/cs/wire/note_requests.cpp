// Note requests: add, delete, update and retrieve the notes of a document,
// and the note filter of the folder query. A remote session asks the
// library server; a local one works on the local archive's note tables.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrretrieve.h"
#include "tav/cs/wire/retrieval_internal.h"

namespace {

// Codes for remote sessions only; the local branches call the archive's operations directly.
enum : int32_t { kAddNote = 67, kDeleteNote = 68, kRetrieveNotes = 69, kUpdateNote = 99 };

using ostrell::wire::inLocalCall;
using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;
using ostrell::wire::localPartMissing;
using ostrell::wire::localRetrieval;

// A missing group grants nothing.
bool allowed(const QvrAppGroupInfo* group, uint16_t bit) {
  return group != nullptr && (group->perm.annPerms & bit) != 0;
}

// Brackets the request with its own begin and end, so the callers branch here before they begin a
// call themselves.
QvrReqRc remoteNote(QvrSession* session, int32_t code, QvrAppGroupInfo* group, QvrDocRecord* doc,
                    QvrServerNote* note) {
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  rc = QvrComm_Request(session, code, group, doc, note);
  return QvrReq_EndCall(session, rc);
}

// Reports an added or deleted note: the Id form for a note with an owner.
void logNote(QvrSession* session, const QvrAppGroupInfo* group, const QvrServerNote* note, int plain, int withId) {
  const auto agid = static_cast<int32_t>(group->agid);
  if (note->owner != 0) {
    QvrReq_LogMessage(session, withId, 'I', static_cast<int32_t>(note->owner), 'S', group->name, 'I', agid, 'S',
                      kSourceFile, 'I', __LINE__, 'V');
  } else {
    QvrReq_LogMessage(session, plain, 'S', group->name, 'I', agid, 'S', kSourceFile, 'I', __LINE__, 'V');
  }
}

// Whether the local user sees every note of the group, or only his own.
QvrReqRc seesAllNotes(QvrSession* session, const QvrLocalRetrievalOps& ops, int32_t agid, bool* all) {
  const QvrLogonInfo* logon = session->logonInfo;
  *all = false;
  // No logon data is not an error: all stays false and the visibility test decides note by note.
  if (logon == nullptr) return QVR_RC_OK;
  if ((logon->authority & QVR_NOTE_AUTH_ALL) != 0) {
    *all = true;
    return QVR_RC_OK;
  }
  if (ops.getAgPermissions == nullptr) return localPartMissing("group permissions");
  // The lookup covers the user's own id only, not the groups of the logon's IN list: uid 42 gives
  // "IN (42)".
  const std::string own = "IN (" + std::to_string(logon->uid) + ")";
  QvrAppGroupPerm perm{};
  const QvrReqRc rc = ops.getAgPermissions(session, agid, own.c_str(), logon->uid, 0, &perm);
  // Freed before the result is looked at, so that the early returns below do not leak it. The
  // zeroed perm makes this harmless when the lookup left the pointer unset.
  std::free(perm.qRestrict);
  // No permission entry means no right to see all notes, which is an answer and not a failure.
  if (rc == QVR_RC_NOT_FOUND) return QVR_RC_OK;
  if (rc != QVR_RC_OK) return rc;
  *all = (perm.idPerms & QVR_IDPERM_NOTES_ALL) != 0;
  return QVR_RC_OK;
}

// The ids of the logon's IN list "IN (uid, gid, ...)": the user and the groups.
std::vector<uint32_t> ownerIds(const QvrLogonInfo* logon) {
  std::vector<uint32_t> ids;
  if (logon == nullptr || logon->inList == nullptr) return ids;
  // The loop has no step of its own: the body moves p past one character or past a whole number.
  // "IN (7, 12)" skips up to 7, stores it, skips the comma and blank, then stores 12.
  for (const char* p = logon->inList; *p != '\0';) {
    if (std::isdigit(static_cast<unsigned char>(*p)) == 0) {
      ++p;
      continue;
    }
    char* end = nullptr;
    const unsigned long id = std::strtoul(p, &end, 10);
    // Where unsigned long has 64 bits, this drops an id too large for the field; 4294967296 would
    // otherwise be cut to 0, the owner of public notes.
    if (id <= UINT32_MAX) ids.push_back(static_cast<uint32_t>(id));
    p = end;
  }
  return ids;
}

// Walks the notes of one document and hands the visible ones to the callback. Without a callback
// it only finds out whether a visible note exists and records that in the locator.
QvrReqRc localRetrieveNotes(QvrSession* session, int32_t agid, QvrDocLocator* locator, QvrItemFn callback) {
  const QvrLocalRetrievalOps ops = localRetrieval();
  bool all = false;
  QvrReqRc rc = seesAllNotes(session, ops, agid, &all);
  if (rc != QVR_RC_OK) return rc;
  const uint32_t self = session->logonInfo != nullptr ? static_cast<uint32_t>(session->logonInfo->uid) : 0;
  // Public notes (owner 0) and notes of the user's own groups are everyone's
  // there to see, as on a server.
  const std::vector<uint32_t> groups = ownerIds(session->logonInfo);
  const auto visible = [&](const QvrServerNote& n) {
    return all || n.owner == self || n.owner == 0 || std::find(groups.begin(), groups.end(), n.owner) != groups.end();
  };
  if (ops.firstNote == nullptr || ops.nextNote == nullptr) return localPartMissing("notes");

  // Only the group id is filled in; the other fields stay zero.
  QvrAppGroupInfo group{};
  group.agid = static_cast<uint32_t>(agid);
  auto* note = static_cast<QvrServerNote*>(std::calloc(1, sizeof(QvrServerNote)));
  if (note == nullptr) return QVR_RC_NO_MEMORY;
  rc = ops.firstNote(session, &group, locator, nullptr, note);
  bool any = false;
  while (rc == QVR_RC_OK) {
    if (visible(*note)) {
      any = true;
      // Leaves the loop with rc still QVR_RC_OK and the note still owned here, so the free after
      // the loop takes care of it.
      if (callback == nullptr) break;  // the flag is all that is asked
      // A zero return passes the note to the callback for good; a non-zero one gives it back to be
      // freed.
      if (callback(session->callbackCookie, note) != 0) QvrReq_FreeServerNote(note);
      note = static_cast<QvrServerNote*>(std::calloc(1, sizeof(QvrServerNote)));
      if (note == nullptr) return QVR_RC_NO_MEMORY;
    } else {
      // A hidden note's memory is reused: its contents are released first, then the struct is
      // zeroed so that the next read does not start with stale pointers.
      QvrXdr_Free(QvrXdr_ServerNote, note);
      *note = QvrServerNote{};
    }
    rc = ops.nextNote(session, note);
  }
  // Covers both ways out of the loop: the unused record of the last read and the note that stopped
  // a flag-only search.
  QvrReq_FreeServerNote(note);
  if (rc == QVR_RC_NOT_FOUND) rc = QVR_RC_OK;
  // The flag changes only in a flag-only search that succeeded. It reflects what this user may
  // see, so a document with nothing but hidden notes gets 'N'.
  if (rc == QVR_RC_OK && callback == nullptr) locator->annot = any ? 'Y' : 'N';
  return rc;
}

// The counter of the note filter, reached through the callback cookie.
struct NoteCount {
  // Borrowed from the caller of QvrReq_CountMatchingNotes, and needed only while the retrieval
  // runs.
  const QvrNoteMatch* filter;
  uint32_t notes = 0;
  uint32_t matching = 0;
};

// Lowers only hay, so the needle must already be in lower case. An empty needle is found in any
// non-null text.
bool containsNoCase(const char* hay, const std::string& needle) {
  if (hay == nullptr) return false;
  std::string h(hay);
  auto lower = [](char c) { return static_cast<char>(QvrOs_CharToLower(c)); };
  std::transform(h.begin(), h.end(), h.begin(), lower);
  return h.find(needle) != std::string::npos;
}

// Callback for QvrReq_RetrieveNotes; the cookie must point to a NoteCount, which
// QvrReq_CountMatchingNotes arranges.
int countNote(void* cookie, void* record) {
  auto* count = static_cast<NoteCount*>(cookie);
  const auto* note = static_cast<const QvrServerNote*>(record);
  ++count->notes;
  const QvrNoteMatch& f = *count->filter;
  const bool colourOn = f.colourFilter != 0;
  const bool textOn = f.text != nullptr && f.text[0] != '\0';
  bool match = false;
  // With the colour filter on, a note of another colour fails at once, whatever its text says.
  if (!colourOn || note->attributes[0] == f.colour) {
    if (textOn) {
      std::string needle(f.text);
      std::transform(needle.begin(), needle.end(), needle.begin(),
                     [](char c) { return static_cast<char>(QvrOs_CharToLower(c)); });
      // The text counts only when the note is flagged as text, but the user id is searched for
      // every note: the filter "Ann" matches a note by "JOANNE". strnlen keeps the read inside the
      // field when the id fills it without a terminator.
      match = ((note->flags & QVR_NOTE_TEXT) != 0 && containsNoCase(note->text, needle)) ||
              containsNoCase(std::string(note->userId, strnlen(note->userId, sizeof note->userId)).c_str(), needle);
    } else {
      // Without a text the colour alone decides, so a filter with neither part set matches
      // nothing, although the notes are still counted.
      match = colourOn;
    }
  }
  if (match) ++count->matching;
  return 1;  // every note goes back to be freed
}

}  // namespace

extern "C" {

void QvrReq_FreeServerNote(QvrServerNote* note) {
  if (note == nullptr) return;
  QvrXdr_Free(QvrXdr_ServerNote, note);
  std::free(note);
}

QvrReqRc QvrReq_AddNote(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrServerNote* note) {
  if (session == nullptr || group == nullptr || doc == nullptr || note == nullptr) return QVR_RC_FAILURE;
  // The remote branch leaves before the begin below, as remoteNote makes its own; the permission
  // test that follows is for local sessions only.
  if (!isLocal(session)) return remoteNote(session, kAddNote, group, doc, note);
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    if (!allowed(group, QVR_ANNPERM_ADD)) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.addNote == nullptr) return localPartMissing("notes");
    // Overwrites whatever time the caller had put into the note, and does so before the note is
    // stored.
    note->dateTime = static_cast<int64_t>(std::time(nullptr));  // 'Z': UTC seconds
    const QvrReqRc r = ops.addNote(session, group, doc, note);
    // Logging needs both a stored note and the group's own log bit.
    if (r == QVR_RC_OK && (group->log & QVR_AGLOG_NOTE_ADD) != 0) {
      logNote(session, group, note, QVR_MSG_ANNOTATION_ADD, QVR_MSG_ANNOTATION_ID_ADD);
    }
    return r;
  });
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_DeleteNote(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrServerNote* note) {
  if (session == nullptr || group == nullptr || doc == nullptr || note == nullptr) return QVR_RC_FAILURE;
  if (!isLocal(session)) return remoteNote(session, kDeleteNote, group, doc, note);
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    // Tested before the archive is touched, so a refused request leaves its note tables alone.
    if (!allowed(group, QVR_ANNPERM_DELETE)) return QVR_RC_REFUSED;
    const QvrLocalRetrievalOps ops = localRetrieval();
    if (ops.deleteNote == nullptr) return localPartMissing("notes");
    QvrReqRc r = ops.deleteNote(session, group, nullptr, doc, note);
    if (r == QVR_RC_OK && group->annType == 'Y' && doc->locator != nullptr) {
      if (ops.countNotes == nullptr) return localPartMissing("notes");
      int32_t count = 0;
      const QvrReqRc c = ops.countNotes(session, static_cast<int32_t>(group->agid), doc->locator, nullptr, &count);
      if (c != QVR_RC_OK && c != QVR_RC_NOT_FOUND) r = c;
    }
    if (r == QVR_RC_OK && (group->log & QVR_AGLOG_NOTE_DELETE) != 0) {
      logNote(session, group, note, QVR_MSG_ANNOTATION_DELETE, QVR_MSG_ANNOTATION_ID_DELETE);
    }
    return r;
  });
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_UpdateNote(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, QvrServerNote* note) {
  if (session == nullptr || group == nullptr || doc == nullptr || note == nullptr) return QVR_RC_FAILURE;
  if (!isLocal(session)) return remoteNote(session, kUpdateNote, group, doc, note);
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // A local archive keeps no way to change a note in place.
  rc = inLocalCall(session, [&]() -> QvrReqRc {
    // The permission only chooses between the two error codes; neither outcome changes the note.
    return allowed(group, QVR_ANNPERM_UPDATE) ? QVR_RC_FAILURE : QVR_RC_REFUSED;
  });
  return QvrReq_EndCall(session, rc);
}

// A null callback is allowed: a local session then sets only the locator's flag.
QvrReqRc QvrReq_RetrieveNotes(QvrSession* session, int32_t agid, QvrDocLocator* locator, QvrItemFn note) {
  if (session == nullptr || locator == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, kRetrieveNotes, static_cast<uint32_t>(agid), locator, note);
  } else {
    rc = inLocalCall(session, [&] { return localRetrieveNotes(session, agid, locator, note); });
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_CountMatchingNotes(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc,
                                   const QvrNoteMatch* filter) {
  // The locator is required too, since the retrieval needs it and its flag is written at the end.
  if (session == nullptr || group == nullptr || doc == nullptr || doc->locator == nullptr || filter == nullptr) {
    return QVR_RC_FAILURE;
  }
  NoteCount count{filter};
  // The session has a single cookie, so the caller's is set aside while countNote uses it.
  void* saved = session->callbackCookie;
  session->callbackCookie = &count;
  const QvrReqRc rc = QvrReq_RetrieveNotes(session, static_cast<int32_t>(group->agid), doc->locator, &countNote);
  // Restored before the result is tested, so that a failed retrieval does not leave the session
  // pointing at a local variable that is about to vanish.
  session->callbackCookie = saved;
  if (rc != QVR_RC_OK) return rc;
  // The flag follows all notes delivered, the return code only the matching ones: three notes with
  // no match give 'Y' and QVR_RC_NOT_FOUND.
  doc->locator->annot = count.notes != 0 ? 'Y' : 'N';
  return count.matching != 0 ? QVR_RC_OK : QVR_RC_NOT_FOUND;
}

}  // extern "C"
