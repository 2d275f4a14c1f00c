// The token machinery of integrated logon: one state per logon around the
// security package's function table, and one step for each side.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/qvrsspi.h"

namespace {

// When set, replaces the entry point that QvrSspi_Create would otherwise look up in the system
// library.
std::atomic<SspiInitFn> g_source{nullptr};

// SSPI errors are negative; positive codes such as SEC_I_CONTINUE_NEEDED are successes that ask
// for more work.
bool failed(SspiStatus status) { return status < 0; }

// The step both sides share; `client` picks the package call and the
// direction of the credentials.
int step(QvrSspiState* s, bool client, const void* inToken, uint32_t inLength, void** outToken, uint32_t* outLength,
         int32_t* done) {
  // Clears the results first, so that after any failure the length and done both read 0.
  if (outToken != nullptr) *outToken = nullptr;
  if (outLength != nullptr) *outLength = 0;
  if (done != nullptr) *done = 0;
  if (s == nullptr || s->table == nullptr || s->tokenBuffer == nullptr) return 1;
  SspiFunctionTable& t = *s->table;

  // Acquires the credentials once per state, in the direction of the side that steps first. One
  // state must therefore serve either the client or the server, not both.
  if (s->firstCall != 0 && s->credentialsAcquired == 0) {
    if (t.acquireCredentialsHandle == nullptr) return 1;
    int64_t expiry = 0;
    SspiStatus status = t.acquireCredentialsHandle(nullptr, SSPI_PACKAGE_NTLM,
                                                   client ? SECPKG_CRED_OUTBOUND : SECPKG_CRED_INBOUND, nullptr,
                                                   nullptr, &s->credential, &expiry);
    if (failed(status)) return 1;
    s->credentialsAcquired = 1;
  }

  // The size goes in as the room available and comes back as the token's length. The buffer
  // belongs to the state and is reused, so a token must be sent or copied before the next step or
  // QvrSspi_Free.
  SspiBuffer outBuffer{s->tokenSize, SECBUFFER_TOKEN, s->tokenBuffer};
  SspiBufferDesc output{SECBUFFER_VERSION, 1, &outBuffer};
  SspiBuffer inBuffer{inLength, SECBUFFER_TOKEN, const_cast<void*>(inToken)};
  SspiBufferDesc input{SECBUFFER_VERSION, 1, &inBuffer};
  if (outToken != nullptr) *outToken = s->tokenBuffer;

  uint32_t attributes = 0;
  int64_t expiry = 0;
  // Null until a step has made a context; the server's first call thus creates one from the
  // client's token, and later calls continue it.
  SspiHandle* context = s->contextMade != 0 ? &s->context : nullptr;
  SspiStatus status;
  if (client) {
    if (t.initializeSecurityContext == nullptr) return 1;
    // The client's first step starts a new context and takes no input.
    const bool first = s->firstCall != 0;
    status = t.initializeSecurityContext(&s->credential, first ? nullptr : context, QVR_SSPI_TARGET, 0,
                                         SECURITY_NATIVE_DREP, first ? nullptr : &input, &s->context, &output,
                                         &attributes, &expiry);
  } else {
    if (t.acceptSecurityContext == nullptr) return 1;
    status = t.acceptSecurityContext(&s->credential, context, &input, 0, SECURITY_NATIVE_DREP, &s->context, &output,
                                     &attributes, &expiry);
  }
  if (failed(status)) return 1;
  // Set before the completion below, so that QvrSspi_Free deletes the context even if completing
  // it fails.
  s->contextMade = 1;

  // For these two codes the token is not final until completeAuthToken has worked on it, so this
  // comes before its size is read.
  if (status == SEC_I_COMPLETE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE) {
    if (t.completeAuthToken == nullptr || failed(t.completeAuthToken(&s->context, &output))) return 1;
  }
  // A package that reports more than the room it was given is not believed.
  if (outBuffer.size > s->tokenSize) return 1;
  if (outLength != nullptr) *outLength = outBuffer.size;
  s->firstCall = 0;
  // done speaks for this side only: a last step can report 1 and still leave a token that the peer
  // needs, so the caller must look at the length as well.
  if (done != nullptr) {
    *done = status == SEC_I_CONTINUE_NEEDED || status == SEC_I_COMPLETE_AND_CONTINUE ? 0 : 1;
  }
  return 0;
}

}  // namespace

extern "C" {

void QvrSspi_SetInterfaceSource(SspiInitFn init) { g_source.store(init); }

// On success the caller owns the state and ends it with QvrSspi_Free; on failure *state is null
// and nothing is left to free.
int QvrSspi_Create(QvrSspiState** state) {
  if (state == nullptr) return 1;
  *state = nullptr;
  auto* s = static_cast<QvrSspiState*>(std::calloc(1, sizeof(QvrSspiState)));
  if (s == nullptr) return 1;

  SspiInitFn init = g_source.load();
  if (init == nullptr) {
    s->module = QvrOs_LoadLibrary(SSPI_LIBRARY_NAME);
    init = s->module != nullptr ? reinterpret_cast<SspiInitFn>(QvrOs_GetProcAddress(s->module, SSPI_INIT_ENTRY))
                                : nullptr;
  }
  s->table = init != nullptr ? init() : nullptr;

  SspiPackageInfo* info = nullptr;
  const bool usable = s->table != nullptr && s->table->querySecurityPackageInfo != nullptr &&
                      !failed(s->table->querySecurityPackageInfo(SSPI_PACKAGE_NTLM, &info)) && info != nullptr;
  if (usable && info->maxToken > 0) {
    // maxToken is the largest token the package produces, so one buffer of this size serves every
    // step. It is copied here because info is given back just below.
    s->tokenSize = info->maxToken;
    s->tokenBuffer = std::malloc(s->tokenSize);
  }
  if (info != nullptr && s->table->freeContextBuffer != nullptr) s->table->freeContextBuffer(info);
  // One test covers every earlier failure: no library, no entry point, no function table, no
  // package, a zero token size or no memory all leave the buffer null.
  if (s->tokenBuffer == nullptr) {
    QvrOs_FreeLibrary(s->module);
    std::free(s);
    return 1;
  }
  s->firstCall = 1;
  *state = s;
  return 0;
}

void QvrSspi_Free(QvrSspiState* s) {
  if (s == nullptr) return;
  if (s->table != nullptr) {
    // The handles go first, because the functions that release them live in the library that is
    // unloaded afterwards.
    if (s->contextMade != 0 && s->table->deleteSecurityContext != nullptr) s->table->deleteSecurityContext(&s->context);
    if (s->credentialsAcquired != 0 && s->table->freeCredentialsHandle != nullptr) {
      s->table->freeCredentialsHandle(&s->credential);
    }
  }
  QvrOs_FreeLibrary(s->module);
  std::free(s->tokenBuffer);
  std::free(s);
}

int QvrSspi_ClientStep(QvrSspiState* s, const void* inToken, uint32_t inLength, void** outToken, uint32_t* outLength,
                       int32_t* done) {
  return step(s, true, inToken, inLength, outToken, outLength, done);
}

int QvrSspi_ServerStep(QvrSspiState* s, const void* inToken, uint32_t inLength, void** outToken, uint32_t* outLength,
                       int32_t* done) {
  return step(s, false, inToken, inLength, outToken, outLength, done);
}

// Writes the account name of the context to out. On failure out holds an empty string, provided it
// has any room at all.
int QvrSspi_AuthenticatedUser(QvrSspiState* s, char* out, uint32_t size) {
  if (out == nullptr || size == 0) return 1;
  out[0] = '\0';
  if (s == nullptr || s->table == nullptr || s->contextMade == 0 || s->table->queryContextUserName == nullptr) {
    return 1;
  }
  char* name = nullptr;
  if (failed(s->table->queryContextUserName(&s->context, &name)) || name == nullptr) return 1;
  const size_t n = std::strlen(name);
  // A name that does not fit is refused, not cut, since a shortened name could denote another
  // user. With size 21, 20 characters fit beside the terminator and 21 do not.
  const int rc = n < size ? 0 : 1;
  if (rc == 0) std::memcpy(out, name, n + 1);
  // The package allocated the name, so it goes back through the package, also when it was too
  // long.
  if (s->table->freeContextBuffer != nullptr) s->table->freeContextBuffer(name);
  return rc;
}

}  // extern "C"
