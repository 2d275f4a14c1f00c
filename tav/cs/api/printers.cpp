// The server printers and the user's fax and print profiles of a handle:
// loaded once per logon, kept in step with the server by saves and deletes,
// freed at logoff.
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrsysreq.h"

namespace ostrell::cs {

// Keeps two doubly linked lists in the handle's PrintState, server printers in order of arrival
// and fax and print profiles sorted by name. A load passes the session a callback and a cookie;
// the callback wraps each delivered record in a zeroed node and links it, and a flag then spares
// later loads the request. Nodes own their records and borrow the name from them, so record and
// node are released together. Saves and deletes go to the server first and change the list only
// when it answers OK. Every getter reads this shared state without creating it.
PrintState* printState(QvrHandle* handle, bool create) {
  HandleState* state = handleState(handle, create);
  return state != nullptr ? &state->print : nullptr;
}

namespace {

// Runs a list request with the cookie the callback needs, putting the
// session's own cookie back afterwards.
template <typename Fn>
QvrReqRc withCookie(QvrHandle* h, void* cookie, Fn request) {
  // The callbacks find their load structure through the session, so the old cookie must come back
  // whatever code the request returns. The load structures live on the caller's stack and are
  // valid only while the request runs.
  void* saved = h->session.callbackCookie;
  h->session.callbackCookie = cookie;
  const QvrReqRc rc = request();
  h->session.callbackCookie = saved;
  return rc;
}

// ---- Printers ----

struct PrinterLoad {
  QvrHandle* handle;
  PrintState* state;
};

char printerKind(char letter) {
  // A letter other than the three known kinds becomes 0, so a node never carries an unknown kind.
  return letter == QVR_PRINTER_FAX || letter == QVR_PRINTER_PRINTER || letter == QVR_PRINTER_THIRD ? letter : 0;
}

int onPrinter(void* cookie, void* record) {
  auto* load = static_cast<PrinterLoad*>(cookie);
  auto* info = static_cast<QvrPrinterInfo*>(record);
  // The zeroed block leaves next and permIds null: the new node ends the list, and freePrinters
  // may free permIds even if nobody filled it.
  auto* node = static_cast<QvrServerPrinter*>(std::calloc(1, sizeof(QvrServerPrinter)));
  if (node == nullptr) return 1;
  // The name is a pointer into the record, so the record has to live as long as the node;
  // freePrinters releases both.
  node->name = info->name;
  node->kind = printerKind(info->kind);
  node->self = node;
  node->printer = info;
  node->handle = load->handle;
  PrintState& s = *load->state;
  node->previous = s.lastPrinter;
  if (s.lastPrinter != nullptr) {
    s.lastPrinter->next = node;
  } else {
    s.firstPrinter = node;
  }
  s.lastPrinter = node;
  ++s.printerCount;
  return 0;
}

void freePrinters(PrintState& s) {
  // Takes nodes off the tail and repairs both list ends before freeing anything, so the list is
  // well formed at each step. Clearing the loaded flag at the end makes the next load ask the
  // server again.
  while (QvrServerPrinter* node = s.lastPrinter) {
    s.lastPrinter = node->previous;
    if (s.lastPrinter != nullptr) {
      s.lastPrinter->next = nullptr;
    } else {
      s.firstPrinter = nullptr;
    }
    std::free(node->permIds);
    QvrReq_FreePrinterInfo(node->printer);
    std::free(node);
  }
  s.printerCount = 0;
  s.printersLoaded = false;
}

QvrServerPrinter* printerWithId(const PrintState& s, uint32_t pid) {
  // Id 0 names no printer.
  if (pid == 0) return nullptr;
  for (QvrServerPrinter* p = s.firstPrinter; p != nullptr; p = p->next) {
    if (p->printer != nullptr && p->printer->pid == pid) return p;
  }
  return nullptr;
}

QvrServerPrinter* defaultPrinter(QvrHandle* h, const QvrAppInfo* app) {
  PrintState* s = printState(h, false);
  if (s == nullptr) return nullptr;
  // The application's printer goes first, the user's second. With application id 7 and user id 3,
  // a list holding only printer 3 answers printer 3; a list holding neither, or one not loaded
  // yet, answers nullptr.
  QvrServerPrinter* p = app != nullptr ? printerWithId(*s, app->pid) : nullptr;
  return p != nullptr ? p : printerWithId(*s, h->user.pid);
}

// ---- Profiles ----

// The eight texts of a profile, by their keys of the print-options section.
struct ProfileField {
  const char* key;
  // Answers the address of the char array inside the given profile, so one loop can read or write
  // all the texts; size is that array's full size, NUL included.
  char* (*at)(QvrFaxPrintProfile&);
  size_t size;
};

// The member's name is also the key text in the options, so renaming a member changes what is
// written to and looked for in the server's records.
#define QVR_PROFILE_FIELD(name) {#name, [](QvrFaxPrintProfile& p) { return p.name; }, sizeof(QvrFaxPrintProfile{}.name)}
// Both readProfileTexts and buildProfileRecord run over this table, so an entry added here is read
// and written alike.
const ProfileField kProfileFields[] = {
    QVR_PROFILE_FIELD(RAttn),  QVR_PROFILE_FIELD(RCompany), QVR_PROFILE_FIELD(RFax),
    QVR_PROFILE_FIELD(SFrom),  QVR_PROFILE_FIELD(SCompany), QVR_PROFILE_FIELD(SPhone),
    QVR_PROFILE_FIELD(SFax),   QVR_PROFILE_FIELD(SCoverPage),
};
#undef QVR_PROFILE_FIELD

// The longest text a field takes: one byte for the NUL, and a cover page name
// of at most eight characters.
size_t fieldMax(const ProfileField& f) {
  return std::strcmp(f.key, "SCoverPage") == 0 ? static_cast<size_t>(QVR_FAX_COVER_PAGE_MAX) : f.size - 1;
}

void readProfileTexts(QvrFaxPrintProfile& node, const char* options) {
  for (const ProfileField& f : kProfileFields) {
    auto value = printopt::printOption(options, f.key);
    // A key that is absent yields an empty text rather than leaving the field alone. This matters
    // when a save refreshes an existing node, whose old text would otherwise remain.
    copyCut(f.at(node), fieldMax(f), value ? std::string_view(*value) : std::string_view());
  }
}

int compareNames(const char* a, const char* b) { return QvrOs_StrICmp(a != nullptr ? a : "", b != nullptr ? b : ""); }

// Appends when the last name does not compare greater, else inserts before
// the first that does: names equal but for case keep their order of arrival.
void insertSorted(PrintState& s, QvrFaxPrintProfile* node) {
  // With "Anna" and "bob" in the list, "BOB" compares equal to the last name and is appended.
  // Names that arrive already sorted never need the walk below.
  if (s.lastProfile == nullptr || compareNames(s.lastProfile->name, node->name) <= 0) {
    node->previous = s.lastProfile;
    if (s.lastProfile != nullptr) {
      s.lastProfile->next = node;
    } else {
      s.firstProfile = node;
    }
    s.lastProfile = node;
  } else {
    // The walk needs no end check: this branch runs only when the last name compares greater, so
    // it stops there at the latest. For "alice" it stops at once on "Anna", and the new node
    // becomes the first.
    QvrFaxPrintProfile* at = s.firstProfile;
    while (compareNames(at->name, node->name) <= 0) at = at->next;
    node->next = at;
    node->previous = at->previous;
    if (at->previous != nullptr) {
      at->previous->next = node;
    } else {
      s.firstProfile = node;
    }
    at->previous = node;
  }
  ++s.profileCount;
}

void unlinkProfile(PrintState& s, QvrFaxPrintProfile* node) {
  // Only the neighbours, the list ends and the count change. The node keeps its own links and is
  // not freed; its record and memory remain the caller's to release.
  if (node->previous != nullptr) {
    node->previous->next = node->next;
  } else {
    s.firstProfile = node->next;
  }
  if (node->next != nullptr) {
    node->next->previous = node->previous;
  } else {
    s.lastProfile = node->previous;
  }
  --s.profileCount;
}

// A node for the record (which it takes over); nullptr without memory.
QvrFaxPrintProfile* newProfileNode(QvrHandle* h, QvrProfileInfo* record) {
  auto* node = static_cast<QvrFaxPrintProfile*>(std::calloc(1, sizeof(QvrFaxPrintProfile)));
  // On this path the record has not been taken over, and the caller still has to deal with it.
  if (node == nullptr) return nullptr;
  node->name = record->name;
  node->kind = record->kind;
  // Owner 0 marks a public profile; buildProfileRecord applies the same rule in the other
  // direction.
  node->isPublic = record->ownerUid == 0 ? 1 : 0;
  readProfileTexts(*node, record->options);
  node->self = node;
  node->record = record;
  node->handle = h;
  return node;
}

struct ProfileLoad {
  QvrHandle* handle;
  PrintState* state;
};

int onProfile(void* cookie, void* record) {
  auto* load = static_cast<ProfileLoad*>(cookie);
  QvrFaxPrintProfile* node = newProfileNode(load->handle, static_cast<QvrProfileInfo*>(record));
  if (node == nullptr) return 1;
  insertSorted(*load->state, node);
  return 0;
}

void freeProfiles(PrintState& s) {
  while (QvrFaxPrintProfile* node = s.lastProfile) {
    // Unlinking moves lastProfile back, which is what ends the loop.
    unlinkProfile(s, node);
    QvrReq_FreeProfileRecord(node->record);
    std::free(node);
  }
  s.profileCount = 0;
  s.profilesLoaded = false;
}

QvrResult noNameResult(QvrHandle* h) {
  // Starts from an OK result and overwrites only severity and reason; no request is sent for a
  // missing name.
  QvrResult r = QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
  r.severity = QVR_SEV_ERROR;
  r.reason = QVR_REASON_PROFILE_NO_NAME;
  return r;
}

// A server record for the values: owner, name, kind and the eight texts
// (every key written, an empty text as an empty value). nullptr without memory.
QvrProfileInfo* buildProfileRecord(QvrHandle* h, const QvrFaxPrintProfile& values, std::string_view name) {
  std::string options;
  try {
    // The field accessors take a non-const profile, hence a working copy of the caller's values.
    QvrFaxPrintProfile copy = values;
    for (const ProfileField& f : kProfileFields) {
      const char* v = f.at(copy);
      // The length is bounded by the array, so a text that fills its field without a NUL is not
      // read past its end. The cut then applies the limit used for reading: a ten-character cover
      // page name such as "COVERPAGE1" is written as "COVERPAG".
      const std::string_view value(v, strnlen(v, f.size));
      printopt::setPrintOption(options, f.key, value.substr(0, cutLength(value, fieldMax(f))));
    }
  } catch (...) {
    return nullptr;
  }
  auto* record = static_cast<QvrProfileInfo*>(std::calloc(1, sizeof(QvrProfileInfo)));
  char* text = strdup(options.c_str());
  // Both allocations are checked together; freeing a null pointer does nothing, so whichever one
  // succeeded is released.
  if (record == nullptr || text == nullptr) {
    std::free(record);
    std::free(text);
    return nullptr;
  }
  // A private profile belongs to the logged-on user. From here on the record holds the values that
  // count: the name may have been cut and any kind other than fax has become print.
  record->ownerUid = values.isPublic != 0 ? 0 : h->user.uid;
  copyCut(record->name, QVR_PROFILE_NAME_MAX, name);
  record->kind = values.kind == QVR_PROFILE_FAX ? QVR_PROFILE_FAX : QVR_PROFILE_PRINT;
  record->options = text;
  return record;
}

}  // namespace

void releasePrintState(QvrHandle* handle) {
  PrintState* s = printState(handle, false);
  if (s == nullptr) return;
  freePrinters(*s);
  freeProfiles(*s);
  // These records were parked to keep their names readable, so names taken from an earlier listing
  // end here.
  for (QvrNamedQuery* q : s->deletedQueries) QvrReq_FreeNamedQuery(q);
  s->deletedQueries.clear();
  Uconv_Close(s->pageIndexConverter);
  // With both fields cleared, a repeated call does not close the same converter twice, and the
  // page-index code opens a new one when it next needs it.
  s->pageIndexConverter = nullptr;
  s->pageIndexCcsid = 0;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

QvrResult QvrCs_LoadServerPrinters(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  PrintState* s = printState(h, true);
  // A null handle has no print state either, so it also ends here with the no-memory code.
  if (s == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_PRINTERS);
  // The flag decides, not the count: a server without printers is asked once, not on each call.
  if (s->printersLoaded) return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_PRINTERS);
  PrinterLoad load{h, s};
  const QvrReqRc rc = withCookie(h, &load, [&] { return QvrReq_ListPrinters(&h->session, onPrinter); });
  if (rc == QVR_RC_OK) {
    s->printersLoaded = true;
  } else {
    // What arrived before the failure goes, so that the next load starts
    // from an empty list instead of adding the same printers twice.
    freePrinters(*s);
  }
  return QvrCs_MakeResult(h, rc, QVR_OP_PRINTERS);
}

void QvrCs_FreeServerPrinters(QvrHandle* handle) {
  // Printer pointers the program got earlier are invalid after this.
  PrintState* s = printState(self(handle), false);
  if (s != nullptr) freePrinters(*s);
}

int32_t QvrCs_GetServerPrinterCount(QvrHandle* handle) {
  PrintState* s = printState(self(handle), false);
  // 0 stands both for an empty list and for one that was never loaded.
  return s != nullptr ? s->printerCount : 0;
}

QvrServerPrinter* QvrCs_GetFirstServerPrinter(QvrHandle* handle) {
  PrintState* s = printState(self(handle), false);
  return s != nullptr ? s->firstPrinter : nullptr;
}

QvrServerPrinter* QvrCs_GetLastServerPrinter(QvrHandle* handle) {
  PrintState* s = printState(self(handle), false);
  return s != nullptr ? s->lastPrinter : nullptr;
}

QvrServerPrinter* QvrCs_GetNextServerPrinter(QvrServerPrinter* printer) {
  // Going through self lets the program step on from its own copy of a node, since the copy still
  // points at the node in the list.
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  return p != nullptr ? p->next : nullptr;
}

QvrServerPrinter* QvrCs_GetDocDefaultPrinter(QvrOpenDoc* doc) {
  QvrOpenDoc* d = doc != nullptr ? doc->self : nullptr;
  if (d == nullptr || d->handle == nullptr) return nullptr;
  return defaultPrinter(self(d->handle), d->app);
}

QvrServerPrinter* QvrCs_GetHitDefaultPrinter(QvrHandle* handle, QvrHit* hit) {
  QvrHandle* h = self(handle);
  QvrHit* t = hit != nullptr ? hit->self : nullptr;
  if (h == nullptr || t == nullptr) return nullptr;
  return defaultPrinter(h, t->app);
}

QvrResult QvrCs_LoadFaxPrintProfiles(QvrHandle* handle) {
  QvrHandle* h = self(handle);
  PrintState* s = printState(h, true);
  if (s == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_PRINTERS);
  if (s->profilesLoaded) return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_PRINTERS);
  ProfileLoad load{h, s};
  const QvrReqRc rc = withCookie(h, &load, [&] { return QvrReq_ListProfiles(&h->session, onProfile); });
  if (rc == QVR_RC_OK) {
    s->profilesLoaded = true;
  } else {
    // Drops the profiles that arrived before the failure and leaves the loaded flag false, so a
    // later call sends the request again.
    freeProfiles(*s);
  }
  return QvrCs_MakeResult(h, rc, QVR_OP_PRINTERS);
}

int32_t QvrCs_GetProfileCount(QvrHandle* handle) {
  PrintState* s = printState(self(handle), false);
  return s != nullptr ? s->profileCount : 0;
}

QvrFaxPrintProfile* QvrCs_GetFirstProfile(QvrHandle* handle) {
  PrintState* s = printState(self(handle), false);
  return s != nullptr ? s->firstProfile : nullptr;
}

QvrFaxPrintProfile* QvrCs_GetLastProfile(QvrHandle* handle) {
  PrintState* s = printState(self(handle), false);
  return s != nullptr ? s->lastProfile : nullptr;
}

QvrFaxPrintProfile* QvrCs_GetNextProfile(QvrFaxPrintProfile* profile) {
  QvrFaxPrintProfile* p = profile != nullptr ? profile->self : nullptr;
  return p != nullptr ? p->next : nullptr;
}

QvrFaxPrintProfile* QvrCs_GetPrevProfile(QvrFaxPrintProfile* profile) {
  QvrFaxPrintProfile* p = profile != nullptr ? profile->self : nullptr;
  return p != nullptr ? p->previous : nullptr;
}

QvrResult QvrCs_SaveFaxPrintProfile(QvrHandle* handle, const QvrFaxPrintProfile* values) {
  QvrHandle* h = self(handle);
  if (values == nullptr || values->name == nullptr || values->name[0] == '\0') return noNameResult(h);
  PrintState* s = printState(h, true);
  if (s == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_PRINTERS);
  QvrProfileInfo* record = buildProfileRecord(h, *values, values->name);
  if (record == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_PRINTERS);

  // Taken from the record instead of the caller's flag, so it follows the same owner rule as the
  // comparison below.
  const bool isPublic = record->ownerUid == 0;
  QvrFaxPrintProfile* existing = nullptr;
  for (QvrFaxPrintProfile* p = s->firstProfile; p != nullptr && existing == nullptr; p = p->next) {
    // The match is exact in case, unlike the sort order, and separates public from private: saving
    // a private "Office" updates neither "OFFICE" nor a public "Office", but adds a third profile.
    if (std::strcmp(p->record->name, record->name) == 0 && (p->record->ownerUid == 0) == isPublic) existing = p;
  }
  const QvrReqRc rc = existing != nullptr ? QvrReq_UpdateProfile(&h->session, record)
                                          : QvrReq_AddProfile(&h->session, record);
  if (rc != QVR_RC_OK) {
    // The list has not been touched yet, so only the new record has to go.
    QvrReq_FreeProfileRecord(record);
    return QvrCs_MakeResult(h, rc, QVR_OP_PRINTERS);
  }
  if (existing != nullptr) {
    // The node stays and only its record is exchanged, so pointers the program holds remain valid.
    // Its name pointed into the freed record and must be set again; the place in the list still
    // fits because the name is the same.
    QvrReq_FreeProfileRecord(existing->record);
    existing->record = record;
    existing->name = record->name;
    existing->kind = record->kind;
    readProfileTexts(*existing, record->options);
  } else if (QvrFaxPrintProfile* node = newProfileNode(h, record)) {
    insertSorted(*s, node);
  } else {
    // Saved at the server; the list shows it after the next logon.
    QvrReq_FreeProfileRecord(record);
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_PRINTERS);
  }
  return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_PRINTERS);
}

QvrResult QvrCs_DeleteFaxPrintProfile(QvrFaxPrintProfile* profile) {
  QvrFaxPrintProfile* p = profile != nullptr ? profile->self : nullptr;
  QvrHandle* h = p != nullptr ? self(p->handle) : nullptr;
  if (h == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_NOT_FOUND, QVR_OP_PRINTERS);
  // The server goes first: if it refuses, the profile stays listed and usable. After success the
  // program's pointer is dead, and the record is freed only now because the request needed it.
  const QvrReqRc rc = QvrReq_DeleteProfile(&h->session, p->record);
  if (rc == QVR_RC_OK) {
    if (PrintState* s = printState(h, false)) unlinkProfile(*s, p);
    QvrReq_FreeProfileRecord(p->record);
    std::free(p);
  }
  return QvrCs_MakeResult(h, rc, QVR_OP_PRINTERS);
}

}  // extern "C"
