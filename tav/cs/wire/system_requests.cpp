// Fax options, server print, printers, profiles, segments, system parameters
// and counters: the request for a remote session, the local archive's
// equivalent for a local one.
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/exit_binding.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/request_common.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/qvrsysreq.h"

namespace {

using ostrell::wire::inLocalCall;
using ostrell::wire::isLocal;
using ostrell::wire::kSourceFile;
using ostrell::wire::serverMode;

// Room the local archive writes a load id into (terminated).
constexpr size_t kLocalLoadIdSize = 12;

// "AGID = <number>" (blanks around the parts, the name in any case): the
// group id, or false for any other text.
bool parseAgidSelection(const char* text, int32_t* agid) {
  // A null selection fails here, so a local segment listing must always name a group.
  if (text == nullptr) return false;
  const char* p = text;
  auto blanks = [&p] {
    while (*p == ' ' || *p == '\t') ++p;
  };
  blanks();
  if (QvrOs_StrNICmp(p, "AGID", 4) != 0) return false;
  p += 4;
  blanks();
  // If the text ends before the equals sign, the terminator fails this test and the return comes
  // before anything past it is read.
  if (*p++ != '=') return false;
  blanks();
  // strtol would also accept a plus sign or skip further white space; this test admits only a
  // digit or a minus sign as the start of the number.
  if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') return false;
  // strtol leaves errno alone on success, so an old value has to be cleared for the test below to
  // mean anything.
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(p, &end, 10);
  // Where long has 64 bits, 3000000000 converts without error and the range test rejects it; where
  // it has 32 bits, errno reports the overflow.
  if (errno != 0 || end == p || value < INT32_MIN || value > INT32_MAX) return false;
  p = end;
  blanks();
  // Nothing but blanks may follow the number: " agid = 12 " gives 12, while "AGID = 12 x" is
  // refused.
  if (*p != '\0') return false;
  *agid = static_cast<int32_t>(value);
  return true;
}

// The local segment list: each segment in a record of its own for the
// callback; the end of the list is success.
QvrReqRc listLocalSegments(QvrSession* s, const QvrLocalRequestOps& ops, int32_t agid, QvrItemFn item) {
  // Each record is on the heap because the callback may keep it after the loop has moved on.
  auto* record = static_cast<QvrSegmentInfo*>(std::calloc(1, sizeof(QvrSegmentInfo)));
  if (record == nullptr) return QVR_RC_NO_MEMORY;
  QvrReqRc rc = ops.listSegments(s, agid, 0, 0, 0, nullptr, 0, record);
  while (rc == QVR_RC_OK) {
    // A callback result of 0 means it has taken the record over and must free it later; on any
    // other result, or without a callback, the record is freed here. A nonzero result does not
    // stop the listing.
    if (item == nullptr || item(s->callbackCookie, record) != 0) QvrReq_FreeSegmentInfo(record);
    record = static_cast<QvrSegmentInfo*>(std::calloc(1, sizeof(QvrSegmentInfo)));
    if (record == nullptr) return QVR_RC_NO_MEMORY;
    rc = ops.nextSegment(s, record);
  }
  // The record allocated for the call that ended the loop was never handed out, so it is still
  // owned here. An empty list ends the same way, with not found from the first call turned into
  // success.
  QvrReq_FreeSegmentInfo(record);
  return rc == QVR_RC_NOT_FOUND ? QVR_RC_OK : rc;
}

}  // namespace

extern "C" {

// On success the caller owns the options text. The output is cleared before the other arguments
// are checked, so a failed check never leaves an old pointer behind.
QvrReqRc QvrReq_GetFaxOptions(QvrSession* session, QvrAppGroupInfo* group, QvrDocRecord* doc, char** options) {
  if (options != nullptr) *options = nullptr;
  if (session == nullptr || options == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  // A call that failed to begin is not ended; once it has begun, every path must reach
  // QvrReq_EndCall, which also gets the result so far.
  if (rc != QVR_RC_OK) return rc;
  if (isLocal(session)) {
    rc = QvrUserExit_FaxOptions(session, group, doc, options);
  } else {
    rc = QvrComm_Request(session, QVR_REQ_PRINT_ONE_DOCUMENT, group, doc, options);
    // A failed request may already have stored a text, which the caller would not expect to free.
    if (rc != QVR_RC_OK && *options != nullptr) {
      std::free(*options);
      *options = nullptr;
    }
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_ServerPrintList(QvrSession* session, QvrPrinterInfo* printer, const char* options,
                                const char* notes, QvrNextDocFn next) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // The request carries strings, so null becomes empty text here; the local print function gets
    // the pointers unchanged.
    rc = QvrComm_Request(session, QVR_REQ_SERVER_PRINT, printer, options != nullptr ? options : "",
                         notes != nullptr ? notes : "", next);
  } else {
    const QvrLocalRequestOps ops = QvrReq_LocalRequests();
    rc = ops.serverPrint == nullptr
             ? QvrReq_LocalPartMissing("the local server print")
             : ops.serverPrint(session, serverMode(session) ? 1 : 0, printer, options, notes, next);
    // A cancelled print is returned to the caller but not logged as a failed one.
    if (rc != QVR_RC_OK && rc != QVR_RC_CANCELLED) {
      QvrReq_LogMessage(session, QVR_MSG_BULK_PRINT_FAILED, 'S', kSourceFile, 'I', int32_t{__LINE__}, 'V');
    }
  }
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_ListPrinters(QvrSession* session, QvrItemFn item) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // A local archive has no server printers: the list is empty.
  if (!isLocal(session)) rc = QvrComm_Request(session, QVR_REQ_LIST_PRINTERS, item);
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FreePrinterInfo(QvrPrinterInfo* printer) { std::free(printer); }

QvrReqRc QvrReq_AddProfile(QvrSession* session, QvrProfileInfo* profile) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // Adding to a local archive fails outright, as there is no profile store behind it.
  rc = isLocal(session) ? QVR_RC_FAILURE : QvrComm_Request(session, QVR_REQ_ADD_PROFILE, profile);
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_DeleteProfile(QvrSession* session, QvrProfileInfo* profile) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // With no profiles kept locally, a delete reports not found, unlike add and update, which report
  // failure.
  rc = isLocal(session) ? QVR_RC_NOT_FOUND : QvrComm_Request(session, QVR_REQ_DELETE_PROFILE, profile);
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_UpdateProfile(QvrSession* session, QvrProfileInfo* profile) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  rc = isLocal(session) ? QVR_RC_FAILURE : QvrComm_Request(session, QVR_REQ_UPDATE_PROFILE, profile);
  return QvrReq_EndCall(session, rc);
}

QvrReqRc QvrReq_ListProfiles(QvrSession* session, QvrItemFn item) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // A local archive keeps no fax or print profiles: the list is empty.
  if (!isLocal(session)) rc = QvrComm_Request(session, QVR_REQ_LIST_PROFILES, item);
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FreeProfileRecord(QvrProfileInfo* profile) {
  if (profile == nullptr) return;
  // The codec releases what the record points to and must run first, while those pointers can
  // still be read.
  QvrXdr_Free(QvrXdr_ProfileInfo, profile);
  std::free(profile);
}

QvrReqRc QvrReq_ListSegments(QvrSession* session, const char* selection, QvrItemFn item) {
  if (session == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    // A remote selection is passed on as text for the server to interpret, and null becomes empty;
    // the local branch accepts just the AGID form.
    rc = QvrComm_Request(session, QVR_REQ_LIST_SEGMENTS, selection != nullptr ? selection : "", item);
  } else {
    const QvrLocalRequestOps ops = QvrReq_LocalRequests();
    int32_t agid = 0;
    // Both functions are required up front, since one fetches the first segment and the other each
    // later one.
    if (ops.listSegments == nullptr || ops.nextSegment == nullptr) {
      rc = QvrReq_LocalPartMissing("the local segment table");
    } else if (!parseAgidSelection(selection, &agid)) {
      rc = QVR_RC_FAILURE;
    } else {
      rc = inLocalCall(session, [&] { return listLocalSegments(session, ops, agid, item); });
    }
  }
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FreeSegmentInfo(QvrSegmentInfo* segment) { std::free(segment); }

QvrReqRc QvrReq_GetSystemParms(QvrSession* session, QvrSystemParms** parms) {
  if (parms != nullptr) *parms = nullptr;
  if (session == nullptr || parms == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, QVR_REQ_GET_SYSTEM_PARMS, parms);
  } else {
    const QvrLocalRequestOps ops = QvrReq_LocalRequests();
    auto* record = static_cast<QvrSystemParms*>(std::calloc(1, sizeof(QvrSystemParms)));
    if (record == nullptr) {
      rc = QVR_RC_NO_MEMORY;
    } else if (ops.readSystemParams == nullptr) {
      rc = QvrReq_LocalPartMissing("the local system table");
    } else {
      rc = inLocalCall(session, [&] { return ops.readSystemParams(session, record); });
    }
    // The record passes to the caller only when it was read successfully; otherwise it is freed
    // and the output stays null.
    if (rc == QVR_RC_OK) {
      *parms = record;
    } else {
      std::free(record);
    }
  }
  // This matters for the remote branch, where a failed request may have left a record; the local
  // branch sets the output on success alone.
  if (rc != QVR_RC_OK && *parms != nullptr) {
    QvrReq_FreeSystemParms(*parms);
    *parms = nullptr;
  }
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FreeSystemParms(QvrSystemParms* parms) { std::free(parms); }

QvrReqRc QvrReq_NextCdId(QvrSession* session, int32_t* id) {
  if (id != nullptr) *id = 0;
  if (session == nullptr || id == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (!isLocal(session)) {
    uint32_t value = 0;
    rc = QvrComm_Request(session, QVR_REQ_CDROM_ID, &value);
    // The counter travels unsigned and is copied on success, so a failed request leaves the id at
    // 0.
    if (rc == QVR_RC_OK) *id = static_cast<int32_t>(value);
  } else {
    const QvrLocalRequestOps ops = QvrReq_LocalRequests();
    rc = ops.nextCdId == nullptr ? QvrReq_LocalPartMissing("the local system table")
                                 : inLocalCall(session, [&] { return ops.nextCdId(session, id); });
  }
  return QvrReq_EndCall(session, rc);
}

// Gives the caller a terminated load id, or an empty string on failure. Storing a document uses it
// to name a new load object when none is open for appending.
QvrReqRc QvrReq_NextLoadId(QvrSession* session, int32_t agid, char out[QVR_REQ_LOAD_ID_SIZE]) {
  if (out != nullptr) out[0] = '\0';
  if (session == nullptr || out == nullptr) return QVR_RC_FAILURE;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  // The server sends the id in 12 bytes without terminator; the local
  // archive writes it terminated into 12.
  char id[QVR_REQ_LOAD_ID_SIZE] = {};
  if (!isLocal(session)) {
    rc = QvrComm_Request(session, QVR_REQ_NEXT_LOAD_ID, static_cast<uint32_t>(agid), id);
  } else {
    const QvrLocalRequestOps ops = QvrReq_LocalRequests();
    // The buffer must be longer than the 12 bytes either side may write, so that a terminator
    // still fits after an id of full length.
    static_assert(sizeof id > kLocalLoadIdSize);
    rc = ops.nextLoadId == nullptr ? QvrReq_LocalPartMissing("the local load-id counter")
                                   : inLocalCall(session, [&] { return ops.nextLoadId(session, agid, id); });
  }
  if (rc == QVR_RC_OK) {
    // An unterminated id from the server fills 12 bytes, so the end is set here before the whole
    // buffer is copied out.
    id[QVR_REQ_LOAD_ID_SIZE - 1] = '\0';
    std::memcpy(out, id, QVR_REQ_LOAD_ID_SIZE);
  }
  return QvrReq_EndCall(session, rc);
}

}  // extern "C"
