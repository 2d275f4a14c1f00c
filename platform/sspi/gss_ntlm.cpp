// The NTLM security package over GSSAPI and the gss-ntlmssp mechanism.
#include <gssapi/gssapi.h>
#include <gssapi/gssapi_ext.h>
#include <pwd.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/sspi/security_interface.h"

namespace {

// 1.3.6.1.4.1.311.2.2.10, the NTLM security support provider.
gss_OID_desc kNtlmMechanism = {10, const_cast<char*>("\x2b\x06\x01\x04\x01\x82\x37\x02\x02\x0a")};

// The largest token this package writes. NTLM tokens are a few hundred
// bytes; the authenticate message grows with the server's target
// information, which stays far below this.
constexpr uint32_t kMaxToken = 2888;

// Owns one GSSAPI credential. `inbound` keeps the direction it was acquired for, so that a client
// step refuses a server's credential and the other way round.
struct Credential {
  gss_cred_id_t cred = GSS_C_NO_CREDENTIAL;
  bool inbound = false;
};

// The state of one handshake, kept across its steps. `ctx` starts as GSS_C_NO_CONTEXT, which tells
// GSSAPI to begin a new context; releaseContext frees both GSSAPI members together with the
// record.
struct Context {
  gss_ctx_id_t ctx = GSS_C_NO_CONTEXT;
  gss_name_t source = GSS_C_NO_NAME;  // the authenticated client (server side)
  bool inbound = false;
};

// Handles are addresses of our own records; only those still alive are
// taken back, so a stale or foreign handle is refused instead of followed.
struct Live {
  std::mutex lock;
  std::unordered_set<const void*> records;
};

Live& live() {
  static Live l;
  return l;
}

void remember(const void* record) {
  std::lock_guard guard(live().lock);
  live().records.insert(record);
}

// When several callers try to end the same record, erase answers 1 to one of them, and that one
// may free it.
bool forget(const void* record) {
  std::lock_guard guard(live().lock);
  return live().records.erase(record) == 1;
}

// The address is compared with the set here, not followed. A null handle, or one whose address is
// not in the set, gives nullptr, which the operations report as SEC_E_INVALID_HANDLE.
template <class T>
T* recordOf(const SspiHandle* handle) {
  if (handle == nullptr) return nullptr;
  auto* record = reinterpret_cast<T*>(handle->lower);
  std::lock_guard guard(live().lock);
  return live().records.count(record) == 1 ? record : nullptr;
}

void putHandle(SspiHandle* handle, const void* record) {
  if (handle == nullptr) return;
  handle->lower = reinterpret_cast<uintptr_t>(record);
  handle->upper = 0;
}

// The name of the account the process runs as: whose credentials the client
// side uses, whatever its caller would like.
std::optional<std::string> effectiveUser() {
  // sysconf may answer -1, hence the fallback of 1024 bytes. ERANGE means the buffer was too
  // small, and it doubles until it reaches 1 MiB: from 1024 that takes ten rounds, after which
  // ERANGE counts as failure.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> work(hint > 0 ? static_cast<size_t>(hint) : 1024);
  struct passwd pw{};
  struct passwd* found = nullptr;
  int rc;
  while ((rc = getpwuid_r(geteuid(), &pw, work.data(), work.size(), &found)) == ERANGE && work.size() < (1u << 20)) {
    work.resize(work.size() * 2);
  }
  // getpwuid_r answers 0 with a null `found` when the user id has no entry, so rc alone does not
  // prove success.
  if (rc != 0 || found == nullptr || found->pw_name == nullptr) return std::nullopt;
  return std::string(found->pw_name);
}

// Looks for NTLM in the list of mechanisms the GSSAPI library reports, so the answer depends on
// what is installed on the machine. The set belongs to the caller and is released before the
// answer is given.
bool ntlmAvailable() {
  OM_uint32 minor = 0;
  gss_OID_set mechanisms = GSS_C_NO_OID_SET;
  if (gss_indicate_mechs(&minor, &mechanisms) != GSS_S_COMPLETE) return false;
  int present = 0;
  gss_test_oid_set_member(&minor, &kNtlmMechanism, mechanisms, &present);
  gss_release_oid_set(&minor, &mechanisms);
  return present != 0;
}

// To be called for errors alone: a success would reach the default and come out as
// SEC_E_LOGON_DENIED. finishStep tests GSS_ERROR first.
SspiStatus failure(OM_uint32 major) {
  switch (GSS_ROUTINE_ERROR(major)) {
    case GSS_S_DEFECTIVE_TOKEN:
    case GSS_S_BAD_SIG:
    case GSS_S_DUPLICATE_TOKEN:
    case GSS_S_OLD_TOKEN:
      return SEC_E_INVALID_TOKEN;
    case GSS_S_NO_CRED:
    case GSS_S_DEFECTIVE_CREDENTIAL:
    case GSS_S_CREDENTIALS_EXPIRED:
      return SEC_E_NO_CREDENTIALS;
    case GSS_S_NO_CONTEXT:
      return SEC_E_INVALID_HANDLE;
    default:
      return SEC_E_LOGON_DENIED;
  }
}

// The one token buffer of a description, or nullptr.
SspiBuffer* tokenBuffer(SspiBufferDesc* desc) {
  // Just the first buffer is looked at; a token buffer further on is not found.
  if (desc == nullptr || desc->buffers == nullptr || desc->count < 1) return nullptr;
  SspiBuffer* b = &desc->buffers[0];
  return b->type == SECBUFFER_TOKEN ? b : nullptr;
}

// The input token as GSSAPI takes it (empty when none).
gss_buffer_desc inputToken(SspiBufferDesc* input) {
  SspiBuffer* b = tokenBuffer(input);
  // The result borrows the caller's memory, so unlike a produced token it must not go to
  // gss_release_buffer. No token is normal for a client's first step; acceptSecurityContext
  // refuses it.
  if (b == nullptr || b->data == nullptr) return gss_buffer_desc{0, nullptr};
  return gss_buffer_desc{b->size, b->data};
}

// Copies a produced token into the caller's buffer.
SspiStatus putToken(gss_buffer_desc& produced, SspiBufferDesc* output) {
  OM_uint32 minor = 0;
  SspiBuffer* out = tokenBuffer(output);
  SspiStatus status = SEC_E_OK;
  if (out == nullptr) {
    // With no output buffer, a step can succeed only if it has nothing to send; otherwise the
    // token would be lost without notice.
    status = produced.length == 0 ? SEC_E_OK : SEC_E_INVALID_TOKEN;
  } else if (produced.length > out->size || (produced.length > 0 && out->data == nullptr)) {
    status = SEC_E_BUFFER_TOO_SMALL;
  } else {
    if (produced.length > 0) std::memcpy(out->data, produced.value, produced.length);
    // `size` is the capacity on the way in and the token's length on the way out: with 2888
    // offered and a token of 40 bytes it becomes 40. A caller that uses the buffer again must set
    // it back.
    out->size = static_cast<uint32_t>(produced.length);
  }
  // All branches meet here, so the memory GSSAPI allocated is released even when the token did not
  // fit.
  gss_release_buffer(&minor, &produced);
  return status;
}

// Leaves the set of live records alone: the record must have been taken out by forget, or not yet
// entered by remember, before it is freed here.
void releaseContext(Context* c) {
  OM_uint32 minor = 0;
  if (c->ctx != GSS_C_NO_CONTEXT) gss_delete_sec_context(&minor, &c->ctx, GSS_C_NO_BUFFER);
  if (c->source != GSS_C_NO_NAME) gss_release_name(&minor, &c->source);
  delete c;
}

// A context record for this step: the caller's, or a new one on the first call.
Context* stepContext(SspiHandle* context, bool inbound, bool& made) {
  made = false;
  if (context != nullptr) {
    Context* c = recordOf<Context>(context);
    // A handshake keeps its direction, so a client's context is refused in a server step and the
    // reverse.
    return c != nullptr && c->inbound == inbound ? c : nullptr;
  }
  auto* c = new (std::nothrow) Context;
  if (c == nullptr) return nullptr;
  c->inbound = inbound;
  // Tells finishStep that no handle leads to this record yet: it still has to be entered in the
  // set on success or freed on failure.
  made = true;
  return c;
}

// Ends a step: a new context that failed is dropped, one that worked is
// handed out; GSSAPI's status becomes the package's.
SspiStatus finishStep(OM_uint32 major, gss_buffer_desc& produced, Context* c, bool made, SspiBufferDesc* output,
                      SspiHandle* newContext) {
  SspiStatus status = GSS_ERROR(major) ? failure(major) : SEC_E_OK;
  // Done after a GSSAPI error too, to release the buffer and pass on any token that came with the
  // error. That error then takes precedence over one from the copy.
  SspiStatus tokenStatus = putToken(produced, output);
  if (status == SEC_E_OK) status = tokenStatus;
  if (status != SEC_E_OK) {
    // A context from an earlier call outlives the failed step: its caller still holds the handle
    // and ends it with deleteSecurityContext.
    if (made) releaseContext(c);
    return status;
  }
  if (made) remember(c);
  putHandle(newContext, c);
  // GSS_S_CONTINUE_NEEDED is a bit beside the error fields, so a step can succeed and still need
  // the peer's reply.
  return (major & GSS_S_CONTINUE_NEEDED) != 0 ? SEC_I_CONTINUE_NEEDED : SEC_E_OK;
}

bool isNtlm(const char* package) { return package != nullptr && strcasecmp(package, SSPI_PACKAGE_NTLM) == 0; }

// ---- The table's operations --------------------------------------------------------

SspiStatus querySecurityPackageInfo(const char* package, SspiPackageInfo** info) {
  if (info == nullptr) return SEC_E_INTERNAL_ERROR;
  *info = nullptr;
  if (!isNtlm(package) || !ntlmAvailable()) return SEC_E_SECPKG_NOT_FOUND;
  static const char kName[] = SSPI_PACKAGE_NTLM;
  static const char kComment[] = "NTLM over GSSAPI";
  // One block, so that freeContextBuffer releases it whole.
  auto* block = static_cast<char*>(std::calloc(1, sizeof(SspiPackageInfo) + sizeof kName + sizeof kComment));
  if (block == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
  auto* result = reinterpret_cast<SspiPackageInfo*>(block);
  // Structure, name and comment lie one after another. Both array sizes count the closing NUL, so
  // the texts end inside the block.
  char* name = block + sizeof(SspiPackageInfo);
  char* comment = name + sizeof kName;
  std::memcpy(name, kName, sizeof kName);
  std::memcpy(comment, kComment, sizeof kComment);
  result->version = 1;
  result->rpcId = 10;
  result->maxToken = kMaxToken;
  result->name = name;
  result->comment = comment;
  *info = result;
  return SEC_E_OK;
}

// Takes back the calloc block of querySecurityPackageInfo and the malloc copy of
// queryContextUserName. Memory meant for this call must come from the C allocator, not from new.
SspiStatus freeContextBuffer(void* buffer) {
  std::free(buffer);
  return SEC_E_OK;
}

SspiStatus acquireCredentialsHandle(const char* principal, const char* package, uint32_t use, void* /*logonId*/,
                                    void* /*authData*/, SspiHandle* credential, int64_t* expiry) {
  if (credential == nullptr) return SEC_E_INTERNAL_ERROR;
  if (expiry != nullptr) *expiry = INT64_MAX;
  if (!isNtlm(package)) return SEC_E_SECPKG_NOT_FOUND;
  if (use != SECPKG_CRED_OUTBOUND && use != SECPKG_CRED_INBOUND) return SEC_E_UNSUPPORTED_FUNCTION;
  OM_uint32 minor = 0;
  gss_OID_set_desc mechanisms{1, &kNtlmMechanism};
  gss_name_t name = GSS_C_NO_NAME;
  if (use == SECPKG_CRED_OUTBOUND) {
    // The client proves the account the process runs as; a caller may name
    // that account, but no other.
    std::optional<std::string> user = effectiveUser();
    // A null or empty principal stands for the process's own account. Any other must match
    // exactly: with the account "build", both "Build" and "DOM\build" are refused.
    if (!user || (principal != nullptr && *principal != '\0' && *user != principal)) return SEC_E_NO_CREDENTIALS;
    gss_buffer_desc text{user->size(), user->data()};
    if (GSS_ERROR(gss_import_name(&minor, &text, GSS_C_NT_USER_NAME, &name))) return SEC_E_NO_CREDENTIALS;
  }
  auto* record = new (std::nothrow) Credential;
  if (record == nullptr) {
    if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
    return SEC_E_INSUFFICIENT_MEMORY;
  }
  record->inbound = use == SECPKG_CRED_INBOUND;
  // For an inbound credential `name` is still GSS_C_NO_NAME, which asks for the default acceptor.
  // `mechanisms` limits the request to NTLM.
  const OM_uint32 major = gss_acquire_cred(&minor, name, GSS_C_INDEFINITE, &mechanisms,
                                           record->inbound ? GSS_C_ACCEPT : GSS_C_INITIATE, &record->cred, nullptr,
                                           nullptr);
  if (name != GSS_C_NO_NAME) gss_release_name(&minor, &name);
  if (GSS_ERROR(major)) {
    delete record;
    return SEC_E_NO_CREDENTIALS;
  }
  remember(record);
  putHandle(credential, record);
  return SEC_E_OK;
}

SspiStatus initializeSecurityContext(SspiHandle* credential, SspiHandle* context, const char* target,
                                     uint32_t /*requirements*/, uint32_t /*dataRep*/, SspiBufferDesc* input,
                                     SspiHandle* newContext, SspiBufferDesc* output, uint32_t* attributes,
                                     int64_t* expiry) {
  if (attributes != nullptr) *attributes = 0;
  if (expiry != nullptr) *expiry = INT64_MAX;
  Credential* cred = recordOf<Credential>(credential);
  if (cred == nullptr || cred->inbound) return SEC_E_INVALID_HANDLE;
  bool made = false;
  Context* c = stepContext(context, false, made);
  // stepContext answers nullptr for two reasons, and `context` tells them apart: a given one was
  // refused, or a new one could not be allocated.
  if (c == nullptr) return context != nullptr ? SEC_E_INVALID_HANDLE : SEC_E_INSUFFICIENT_MEMORY;

  OM_uint32 minor = 0;
  // GSSAPI's host-based form is service@host; the bare service "host" is used when the caller
  // names no target. The name is imported anew at each step because Context does not keep it.
  const char* service = target != nullptr && *target != '\0' ? target : "host";
  gss_buffer_desc targetText{std::strlen(service), const_cast<char*>(service)};
  gss_name_t targetName = GSS_C_NO_NAME;
  if (GSS_ERROR(gss_import_name(&minor, &targetText, GSS_C_NT_HOSTBASED_SERVICE, &targetName))) {
    if (made) releaseContext(c);
    return SEC_E_INTERNAL_ERROR;
  }
  gss_buffer_desc in = inputToken(input);
  gss_buffer_desc produced{0, nullptr};
  // `c->ctx` is read and written: the first step creates the context there and later steps
  // continue it. The zeros ask for no optional flags and the default lifetime.
  const OM_uint32 major = gss_init_sec_context(&minor, cred->cred, &c->ctx, targetName, &kNtlmMechanism, 0, 0,
                                               GSS_C_NO_CHANNEL_BINDINGS, &in, nullptr, &produced, nullptr, nullptr);
  gss_release_name(&minor, &targetName);
  return finishStep(major, produced, c, made, output, newContext);
}

SspiStatus acceptSecurityContext(SspiHandle* credential, SspiHandle* context, SspiBufferDesc* input,
                                 uint32_t /*requirements*/, uint32_t /*dataRep*/, SspiHandle* newContext,
                                 SspiBufferDesc* output, uint32_t* attributes, int64_t* expiry) {
  if (attributes != nullptr) *attributes = 0;
  if (expiry != nullptr) *expiry = INT64_MAX;
  Credential* cred = recordOf<Credential>(credential);
  if (cred == nullptr || !cred->inbound) return SEC_E_INVALID_HANDLE;
  gss_buffer_desc in = inputToken(input);
  // The client speaks first in NTLM, so a server step without a token is an error. Tested before
  // stepContext, it leaves no new record to undo.
  if (in.length == 0) return SEC_E_INVALID_TOKEN;
  bool made = false;
  Context* c = stepContext(context, true, made);
  if (c == nullptr) return context != nullptr ? SEC_E_INVALID_HANDLE : SEC_E_INSUFFICIENT_MEMORY;

  OM_uint32 minor = 0;
  gss_buffer_desc produced{0, nullptr};
  gss_name_t source = GSS_C_NO_NAME;
  const OM_uint32 major = gss_accept_sec_context(&minor, &c->ctx, cred->cred, &in, GSS_C_NO_CHANNEL_BINDINGS,
                                                 &source, nullptr, &produced, nullptr, nullptr, nullptr);
  // The name belongs to this code once it is delivered. An earlier one is released before it is
  // replaced, and releaseContext frees the last.
  if (source != GSS_C_NO_NAME) {
    if (c->source != GSS_C_NO_NAME) gss_release_name(&minor, &c->source);
    c->source = source;
  }
  return finishStep(major, produced, c, made, output, newContext);
}

SspiStatus completeAuthToken(SspiHandle* context, SspiBufferDesc* /*token*/) {
  // GSSAPI tokens leave the mechanism finished: nothing is left to complete.
  return recordOf<Context>(context) != nullptr ? SEC_E_OK : SEC_E_INVALID_HANDLE;
}

SspiStatus deleteSecurityContext(SspiHandle* context) {
  Context* c = recordOf<Context>(context);
  // The record leaves the set before it is freed, so a second deletion of the same handle fails in
  // recordOf or in forget.
  if (c == nullptr || !forget(c)) return SEC_E_INVALID_HANDLE;
  releaseContext(c);
  *context = SspiHandle{};
  return SEC_E_OK;
}

SspiStatus freeCredentialsHandle(SspiHandle* credential) {
  Credential* cred = recordOf<Credential>(credential);
  if (cred == nullptr || !forget(cred)) return SEC_E_INVALID_HANDLE;
  OM_uint32 minor = 0;
  if (cred->cred != GSS_C_NO_CREDENTIAL) gss_release_cred(&minor, &cred->cred);
  delete cred;
  *credential = SspiHandle{};
  return SEC_E_OK;
}

SspiStatus queryContextUserName(SspiHandle* context, char** name) {
  if (name == nullptr) return SEC_E_INTERNAL_ERROR;
  *name = nullptr;
  Context* c = recordOf<Context>(context);
  if (c == nullptr) return SEC_E_INVALID_HANDLE;
  // A client's context holds no source, and a server's has none until gss_accept_sec_context
  // delivers the client's name.
  if (!c->inbound || c->source == GSS_C_NO_NAME) return SEC_E_NO_CREDENTIALS;
  OM_uint32 minor = 0;
  gss_buffer_desc text{0, nullptr};
  std::string user;
  // The mechanism's mapping to a local account comes first; the display name is used when there is
  // no such mapping.
  if (!GSS_ERROR(gss_localname(&minor, c->source, &kNtlmMechanism, &text))) {
    user.assign(static_cast<const char*>(text.value), text.length);
  } else if (!GSS_ERROR(gss_display_name(&minor, c->source, &text, nullptr))) {
    user.assign(static_cast<const char*>(text.value), text.length);
    // "DOMAIN\user": the account without its domain.
    if (size_t slash = user.rfind('\\'); slash != std::string::npos) user.erase(0, slash + 1);
  } else {
    return SEC_E_INTERNAL_ERROR;
  }
  gss_release_buffer(&minor, &text);
  // Allocated with malloc because freeContextBuffer uses free. The extra byte takes the closing
  // NUL, so "build" needs 6.
  char* copy = static_cast<char*>(std::malloc(user.size() + 1));
  if (copy == nullptr) return SEC_E_INSUFFICIENT_MEMORY;
  std::memcpy(copy, user.c_str(), user.size() + 1);
  *name = copy;
  return SEC_E_OK;
}

// No exception leaves a table entry: a failure to get memory is a status.
template <auto Fn>
struct Guarded;
// Takes the argument types from the function itself, so `call` has the same signature and fits the
// same table slot.
template <class... A, SspiStatus (*Fn)(A...)>
struct Guarded<Fn> {
  static SspiStatus call(A... args) noexcept {
    try {
      return Fn(args...);
    } catch (...) {
      return SEC_E_INSUFFICIENT_MEMORY;
    }
  }
};

// Filled by position, so the order here must follow the members of SspiFunctionTable.
SspiFunctionTable kTable = {
    SSPI_TABLE_VERSION,
    &Guarded<&querySecurityPackageInfo>::call,
    &Guarded<&freeContextBuffer>::call,
    &Guarded<&acquireCredentialsHandle>::call,
    &Guarded<&initializeSecurityContext>::call,
    &Guarded<&acceptSecurityContext>::call,
    &Guarded<&completeAuthToken>::call,
    &Guarded<&deleteSecurityContext>::call,
    &Guarded<&freeCredentialsHandle>::call,
    &Guarded<&queryContextUserName>::call,
};

}  // namespace

// C linkage and default visibility let a loader find the function by its plain name. The table is
// static, so the caller must not free it.
extern "C" __attribute__((visibility("default"))) SspiFunctionTable* InitSecurityInterfaceA(void) { return &kTable; }
