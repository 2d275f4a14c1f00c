// The server-side exit libraries: loaded for one call, called once, freed.
#include "tav/cs/wire/exit_binding.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "tav/cs/opt/qvropt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrpath.h"
#include "tav/cs/rt/qvrreport.h"

namespace {

// Where the binding's reports say they come from.
constexpr const char* kExitSourceFile = "Qvrcsx";

// A library loaded for exactly one call; freed on every road out.
class BoundExit {
 public:
  BoundExit() = default;
  // Copying is ruled out because two holders of one module would each unload it.
  BoundExit(const BoundExit&) = delete;
  BoundExit& operator=(const BoundExit&) = delete;
  // Runs as well when bind failed or was never called; module_ is then still null, and a null goes
  // to the same free call that QvrUserExit_Load uses on its own failure road.
  ~BoundExit() { QvrUserExit_Unload(module_); }

  // A path that can't be worked out becomes an empty one, which QvrUserExit_Load answers with its
  // logged load failure, so callers have one return code to check. The path stays in the object
  // because exitFailed names it after the call.
  QvrReqRc bind(QvrSession* session, int programIndex, const char* entryName) {
    if (QvrUserExit_LibraryPath(programIndex, path_, sizeof path_) == 0) path_[0] = '\0';
    return QvrUserExit_Load(session, path_, entryName, &module_, &entry_);
  }
  template <class Fn>
  Fn entry() const {
    // The caller names the signature, and nothing checks it against the library. Use it only after
    // bind returned QVR_RC_OK and while this object lives, since the destructor unloads the code
    // behind the pointer.
    return reinterpret_cast<Fn>(entry_);
  }
  const char* path() const { return path_; }

 private:
  char path_[QVR_PATH_SIZE_LONG] = {};
  QvrExitModule* module_ = nullptr;
  void* entry_ = nullptr;
};

// A failing exit: message 141 with the library and the exit's answer.
QvrReqRc exitFailed(QvrSession* session, const BoundExit& exit, int answer, int line) {
  // The arguments run in pairs of a type letter and a value, closed by 'V'. A 'I' value has to be
  // exactly an int32_t, hence the casts.
  QvrReq_LogMessage(session, QVR_MSG_USEREXIT_FAILED, 'S', exit.path(), 'I', static_cast<int32_t>(answer), 'S',
                    kExitSourceFile, 'I', static_cast<int32_t>(line), 'V');
  return QVR_RC_FAILURE;
}

// A text of the fax block: at most its size less the terminator, even when
// the exit forgot to end it.
template <size_t N>
std::string_view faxText(const char (&field)[N]) {
  // A char[4] field holding "ABCD" with no NUL gives "ABC". The view points into the block, so the
  // block must outlive it.
  return std::string_view(field, strnlen(field, N - 1));
}

// The fax option text of a filled fax block: each text that is not empty
// under its key, in the block's order.
std::string faxOptionText(const QvrExitFaxBlock& fax) {
  const std::pair<const char*, std::string_view> keys[] = {
      {"RAttn", faxText(fax.rAttn)},   {"RCompany", faxText(fax.rCompany)}, {"RFax", faxText(fax.rFax)},
      {"SFrom", faxText(fax.sFrom)},   {"SCompany", faxText(fax.sCompany)}, {"SPhone", faxText(fax.sPhone)},
      {"SFax", faxText(fax.sFax)},     {"SCoverPage", faxText(fax.sCoverPage)},
  };
  std::string text;
  for (const auto& [key, value] : keys) {
    // With all eight texts empty the result stays "", which QvrUserExit_FaxOptions turns into
    // success with no option text.
    if (!value.empty()) QvrOpt_SetPrintOption(text, key, value);
  }
  return text;
}

}  // namespace

extern "C" {

uint32_t QvrUserExit_LibraryPath(int programIndex, char* out, uint32_t size) {
  return QvrPath_GetProgramPath(programIndex, out, size);
}

// On success the module is the caller's, to be passed to QvrUserExit_Unload once the call through
// the entry has returned. Both outputs are nulled first, so a failure leaves no stale pointer.
QvrReqRc QvrUserExit_Load(QvrSession* session, const char* path, const char* entryName, QvrExitModule** module,
                          void** entry) {
  if (module != nullptr) *module = nullptr;
  if (entry != nullptr) *entry = nullptr;
  // Cleared so that the report can't carry an error left by some earlier call.
  errno = 0;
  QvrOsLibrary* lib = path != nullptr && *path != '\0' ? QvrOs_LoadLibrary(path) : nullptr;
  // Read at once, before the lookup and the free below can change errno.
  int error = errno;
  void* address = lib != nullptr && entryName != nullptr ? QvrOs_GetProcAddress(lib, entryName) : nullptr;
  // One test covers three cases: no path, a library that didn't load, and a missing entry.
  if (address == nullptr) {
    if (lib != nullptr) error = ENOENT;  // the library is there, its entry is not
    QvrOs_FreeLibrary(lib);
    QvrReq_LogMessage(session, QVR_MSG_LOAD_MODULE_FAILED, 'S', path, 'I', static_cast<int32_t>(error), 'S',
                      kExitSourceFile, 'I', int32_t{__LINE__}, 'V');
    return QVR_RC_FAILURE;
  }
  // Without a module pointer nobody could unload the library later, so it is released here.
  if (module != nullptr) {
    *module = lib;
  } else {
    QvrOs_FreeLibrary(lib);
  }
  if (entry != nullptr) *entry = address;
  return QVR_RC_OK;
}

void QvrUserExit_Unload(QvrExitModule* module) { QvrOs_FreeLibrary(module); }

// Fills docInfo with the fields the exit may see: all of them, or only those with the fax mask
// when allFields is 0. The field array is on the heap and goes back through
// QvrUserExit_FreeDocInfo; its entries point into group, which must outlive it. A docInfo still
// holding an array must be freed first, as it is overwritten here.
QvrReqRc QvrUserExit_BuildDocInfo(const QvrAppGroupInfo* group, QvrExitGroup* exitGroup, const QvrDocRecord* doc,
                                  QvrExitDocInfo* docInfo, int allFields) {
  if (docInfo == nullptr) return QVR_RC_FAILURE;
  *docInfo = QvrExitDocInfo{};
  if (exitGroup != nullptr) {
    *exitGroup = QvrExitGroup{};
    if (group != nullptr) *exitGroup = QvrExitGroup{group->name, static_cast<int32_t>(group->agid), group->agidName};
  }
  const uint16_t fieldCount = group != nullptr && group->fields != nullptr ? group->fieldCount : 0;
  // Called only for indexes below fieldCount, which is 0 without a group or its fields, so group
  // needs no check here.
  auto taken = [&](uint16_t i) { return allFields != 0 || (group->fields[i].mask & QVR_AGF_MASK_FAX) != 0; };
  // Counted first to size the array. With four fields and the fax mask on 1 and 3, count is 2; the
  // exit's entry 0 then takes values[1] and entry 1 takes values[3].
  int32_t count = 0;
  for (uint16_t i = 0; i < fieldCount; ++i) count += taken(i) ? 1 : 0;
  if (count > 0) {
    // Zeroed memory, so a document without values still gives entries with a zero value.
    auto* fields = static_cast<QvrExitField*>(std::calloc(static_cast<size_t>(count), sizeof(QvrExitField)));
    if (fields == nullptr) return QVR_RC_NO_MEMORY;
    const QvrValue* values = doc != nullptr ? doc->values : nullptr;
    int32_t n = 0;
    for (uint16_t i = 0; i < fieldCount; ++i) {
      if (!taken(i)) continue;
      QvrExitField& f = fields[n++];
      f.field = &group->fields[i];
      f.type = static_cast<uint8_t>(group->fields[i].type);
      // The cell holds the value in the width of its type ('S' a pointer):
      // the whole 8 bytes carry it over unchanged.
      if (values != nullptr) f.value = values[i];
    }
    // Set only once the array is filled; a failed allocation leaves docInfo empty, with nothing to
    // free.
    docInfo->fieldCount = count;
    docInfo->fields = fields;
  }
  if (doc != nullptr && doc->locator != nullptr) {
    const QvrDocLocator& loc = *doc->locator;
    std::memcpy(docInfo->objName, loc.objName, sizeof docInfo->objName);
    docInfo->off = loc.off;
    docInfo->len = loc.len;
    docInfo->compOff = loc.compOff;
    docInfo->compLen = loc.compLen;
  }
  return QVR_RC_OK;
}

// Resetting both members makes a second call harmless.
void QvrUserExit_FreeDocInfo(QvrExitDocInfo* docInfo) {
  if (docInfo == nullptr) return;
  std::free(docInfo->fields);
  docInfo->fields = nullptr;
  docInfo->fieldCount = 0;
}

QvrReqRc QvrUserExit_Security(QvrSession* session, const char* loggedOnUserId, const char* userId,
                              const char* password, const char* newUserId, const char* newPassword, int action) {
  if (session == nullptr) return QVR_RC_FAILURE;
  BoundExit exit;
  QvrReqRc rc = exit.bind(session, QVR_PROG_USEC, QVR_EXIT_SECURITY);
  if (rc != QVR_RC_OK) return rc;
  // The exit writes its message straight into the session, so that buffer must have exactly the
  // size the exit's interface names.
  static_assert(sizeof session->serverMessage == QVR_SECURITY_MESSAGE_SIZE);
  const int answer = exit.entry<QvrSecurityExitFn>()(loggedOnUserId, userId, password, newUserId, newPassword,
                                                      action, session->serverMessage);
  // Ends the text even if the exit filled the buffer to its last byte.
  session->serverMessage[sizeof session->serverMessage - 1] = '\0';
  // Refused and expired are ordinary answers with codes of their own and are not logged; an
  // unknown answer counts as a failure.
  switch (answer) {
    case QVR_SECURITY_ACCEPT:
      return QVR_RC_OK;
    case QVR_SECURITY_REFUSE:
      return QVR_RC_REFUSED;
    case QVR_SECURITY_EXPIRED:
      return QVR_RC_PASSWORD_EXPIRED;
    default:
      return exitFailed(session, exit, answer, __LINE__);
  }
}

// On success *options is either null, when no fax text was set, or a malloc'd string the caller
// must free.
QvrReqRc QvrUserExit_FaxOptions(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                                char** options) {
  if (options != nullptr) *options = nullptr;
  if (session == nullptr) return QVR_RC_FAILURE;
  BoundExit exit;
  QvrReqRc rc = exit.bind(session, QVR_PROG_UFAX, QVR_EXIT_FAXOPTS);
  if (rc != QVR_RC_OK) return rc;
  QvrExitGroup exitGroup{};
  QvrExitDocInfo docInfo{};
  rc = QvrUserExit_BuildDocInfo(group, &exitGroup, doc, &docInfo, 0);
  if (rc != QVR_RC_OK) return rc;
  QvrExitFaxBlock fax{};
  const int answer = exit.entry<QvrFaxOptionsExitFn>()(&exitGroup, &docInfo, &fax);
  // Freed before the answer is looked at, so every return below is covered.
  QvrUserExit_FreeDocInfo(&docInfo);
  if (answer != 0) return exitFailed(session, exit, answer, __LINE__);
  // Building the string can throw, and no exception may leave through this C interface.
  try {
    const std::string text = faxOptionText(fax);
    if (text.empty() || options == nullptr) return QVR_RC_OK;
    auto* out = static_cast<char*>(std::malloc(text.size() + 1));
    if (out == nullptr) return QVR_RC_NO_MEMORY;
    std::memcpy(out, text.c_str(), text.size() + 1);
    *options = out;
    return QVR_RC_OK;
  } catch (...) {
    return QVR_RC_NO_MEMORY;
  }
}

// The exit's buffer passes to the caller, who releases it with free; it must come from malloc,
// since this code frees it the same way when it is not handed over.
QvrReqRc QvrUserExit_ExternalCache(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocRecord* doc,
                                   void** buffer, uint32_t* length) {
  if (buffer != nullptr) *buffer = nullptr;
  if (length != nullptr) *length = 0;
  if (session == nullptr) return QVR_RC_FAILURE;
  BoundExit exit;
  QvrReqRc rc = exit.bind(session, QVR_PROG_USMXC, QVR_EXIT_SMEXTCAC);
  if (rc != QVR_RC_OK) return rc;
  QvrExitGroup exitGroup{};
  QvrExitDocInfo docInfo{};
  rc = QvrUserExit_BuildDocInfo(group, &exitGroup, doc, &docInfo, 1);
  if (rc != QVR_RC_OK) return rc;
  void* data = nullptr;
  uint32_t size = 0;
  // Without a buffer the exit gets a null in its place, and a caller can still receive the length.
  const int answer = exit.entry<QvrExternalCacheExitFn>()(&exitGroup, &docInfo, buffer != nullptr ? &data : nullptr,
                                                          &size);
  QvrUserExit_FreeDocInfo(&docInfo);
  if (answer != 0 || size == 0) {
    // Nothing is handed over: what the exit allocated all the same goes back.
    std::free(data);
    data = nullptr;
    size = 0;
  }
  // An answer of 0 with size 0 is no failure: the caller gets QVR_RC_OK, a null buffer and length
  // 0.
  if (answer != 0) return exitFailed(session, exit, answer, __LINE__);
  if (buffer != nullptr) *buffer = data;
  if (length != nullptr) *length = size;
  return QVR_RC_OK;
}

QvrReqRc QvrUserExit_DocSearch(QvrSession* session, QvrAppGroupInfo* group, QvrAppInfo* app,
                               QvrTextSearchTerm* search, const char* path, int* hit) {
  if (session == nullptr) return QVR_RC_FAILURE;
  BoundExit exit;
  QvrReqRc rc = exit.bind(session, QVR_PROG_USDOC, QVR_EXIT_DOCSRCH);
  if (rc != QVR_RC_OK) return rc;
  // Gives the exit a valid place to write when the caller doesn't want the hit.
  int ignored = 0;
  const int answer =
      exit.entry<QvrDocSearchExitFn>()(session->codePageServices, group, app, search, path, hit != nullptr ? hit : &ignored);
  return answer == 0 ? QVR_RC_OK : exitFailed(session, exit, answer, __LINE__);
}

QvrReqRc QvrUserExit_DocExtract(QvrSession* session, QvrAppGroupInfo* group, QvrAppInfo* app,
                                const char* pageRanges, const char* inputPath, const char* outputPath) {
  if (session == nullptr) return QVR_RC_FAILURE;
  BoundExit exit;
  QvrReqRc rc = exit.bind(session, QVR_PROG_USXCT, QVR_EXIT_DOCXTRAC);
  if (rc != QVR_RC_OK) return rc;
  // The extract itself goes through outputPath; only the exit's answer is judged here, and 0 alone
  // means success.
  const int answer =
      exit.entry<QvrDocExtractExitFn>()(session->codePageServices, group, app, pageRanges, inputPath, outputPath);
  return answer == 0 ? QVR_RC_OK : exitFailed(session, exit, answer, __LINE__);
}

}  // extern "C"
