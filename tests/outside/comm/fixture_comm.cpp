// A stand-in communication library for the binding tests. Compile
// definitions choose what it gets wrong: FIXTURE_VERSION (answer of
// TavCOM_Version), FIXTURE_PARTIAL_TABLE (TavCOM_GetFuncs fills only some
// slots; the rest are exported by name), FIXTURE_NO_GETFUNCS,
// FIXTURE_WITHOUT_HOSTINFO (one entry point missing altogether).
// TavComFixture_Tag names the build, so a test can tell which file was bound.
#include "outside/comm/tavcom.h"

#ifndef FIXTURE_VERSION
#define FIXTURE_VERSION TAVCOM_INTERFACE_VERSION
#endif

#define FIXTURE_EXPORT extern "C" __attribute__((visibility("default")))

FIXTURE_EXPORT const char* TavComFixture_Tag(void) { return FIXTURE_TAG; }

FIXTURE_EXPORT int32_t TavCOM_Version(void) { return FIXTURE_VERSION; }
FIXTURE_EXPORT int32_t TavCOM_ClientConnect(TavComHandle* handle, const void*, TavComYieldFn) {
  if (handle != nullptr) *handle = nullptr;
  return TAVCOM_RC_COMM_FAILURE;
}
FIXTURE_EXPORT int32_t TavCOM_ClientDisconnect(TavComHandle) { return TAVCOM_RC_OK; }
FIXTURE_EXPORT int32_t TavCOM_Recv(TavComHandle, void*, uint32_t) { return TAVCOM_IO_FAILED; }
FIXTURE_EXPORT int32_t TavCOM_Send(TavComHandle, const void*, uint32_t) { return TAVCOM_IO_FAILED; }
FIXTURE_EXPORT int32_t TavCOM_Cancel(TavComHandle) { return TAVCOM_RC_OK; }
FIXTURE_EXPORT int32_t TavCOM_Flags(TavComHandle, uint32_t, uint32_t, TavComYieldFn) { return TAVCOM_RC_OK; }
FIXTURE_EXPORT int32_t TavCOM_Info(TavComHandle*, char*, const char*, int32_t) { return TAVCOM_RC_NOT_SUPPORTED; }
FIXTURE_EXPORT int32_t TavCOM_ServerInit(void) { return TAVCOM_RC_NOT_SUPPORTED; }
FIXTURE_EXPORT int32_t TavCOM_ServerTerm(void) { return TAVCOM_RC_NOT_SUPPORTED; }
FIXTURE_EXPORT int32_t TavCOM_ServerConnect(void) { return TAVCOM_RC_NOT_SUPPORTED; }
FIXTURE_EXPORT int32_t TavCOM_ServerDisconnect(void) { return TAVCOM_RC_NOT_SUPPORTED; }
FIXTURE_EXPORT int32_t TavCOM_Init(void) { return TAVCOM_RC_NOT_SUPPORTED; }
FIXTURE_EXPORT int32_t TavCOM_Term(void) { return TAVCOM_RC_NOT_SUPPORTED; }
#ifndef FIXTURE_WITHOUT_HOSTINFO
FIXTURE_EXPORT int32_t TavCOM_HostInfo(void) { return TAVCOM_RC_NOT_SUPPORTED; }
#endif

#ifndef FIXTURE_NO_GETFUNCS
FIXTURE_EXPORT int32_t TavCOM_GetFuncs(TavComFuncs* table) {
  table->clientConnect = TavCOM_ClientConnect;
  table->recv = TavCOM_Recv;
  table->send = TavCOM_Send;
  table->version = TavCOM_Version;
#ifndef FIXTURE_PARTIAL_TABLE
  table->clientDisconnect = TavCOM_ClientDisconnect;
  table->serverInit = TavCOM_ServerInit;
  table->serverTerm = TavCOM_ServerTerm;
  table->serverConnect = TavCOM_ServerConnect;
  table->serverDisconnect = TavCOM_ServerDisconnect;
  table->cancel = TavCOM_Cancel;
  table->flags = TavCOM_Flags;
  table->info = TavCOM_Info;
  table->init = TavCOM_Init;
  table->term = TavCOM_Term;
  table->hostInfo = TavCOM_HostInfo;
#endif
  return TAVCOM_RC_OK;
}
#endif
