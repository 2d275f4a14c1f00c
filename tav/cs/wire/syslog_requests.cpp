// The System Log request (91) and the operations that message reporting
// takes from the request layer.
#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/qvrsyslog.h"
#include "tav/cs/wire/transport.h"

namespace {

// Sends System Log messages for a session and supplies the message module with the callbacks it
// needs from this layer. A remote session's message travels as a request, while a local one goes
// straight to the message module's report function. Registration hands over a callback table
// filled here, then the open and close wrappers of the log. The store request registration starts
// from the same filled table, then adds members and replaces the one that frees the log's group.
constexpr int kLogMessageRequest = 91;

// The peer's name of a server-mode session, cut to the caller's buffer.
int32_t copyPeerName(QvrSession* session, char* out, size_t size) {
  if (out == nullptr || size == 0) return 0;
  char name[QVR_COMM_SERVER_NAME_SIZE] = {};
  QvrComm_GetServerName(session, nullptr, name, "");
  if (name[0] == '\0') return 0;
  size_t n = strnlen(name, sizeof name);
  // One byte is kept for the terminator: with a size of 5, a 7-character name is cut to 4
  // characters and out[4] ends it.
  if (n >= size) n = size - 1;
  std::memcpy(out, name, n);
  out[n] = '\0';
  return 1;
}

// Releases records that a decode allocated: their contents by their codec,
// then the records themselves.
void freeSystemLogGroup(QvrAppGroupInfo* group, QvrStorageSetInfo* set) {
  if (group != nullptr) {
    QvrXdr_Free(QvrXdr_AppGroupInfo, group);
    std::free(group);
  }
  if (set != nullptr) {
    QvrXdr_Free(QvrXdr_StorageSetInfo, set);
    std::free(set);
  }
}

QvrReqRc openSystemLog(QvrSession* session, int reload) { return QvrMsg_OpenSystemLog(session, reload); }
QvrReqRc closeSystemLog() { return QvrMsg_CloseSystemLog(); }

}  // namespace

extern "C" {

QvrReqRc QvrReq_SendLogMessage(QvrSession* session, int index, int count, QvrMsgParm* parms, QvrDocLocator* locator,
                               int kind, QvrProducerFn producer) {
  if (session == nullptr) return QVR_RC_FAILURE;
  // A null list is sent as zero parameters, whatever count the caller gave.
  if (count < 0 || parms == nullptr) count = 0;
  if (count > QVR_MSG_PARM_MAX) count = QVR_MSG_PARM_MAX;
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  if (session->info.protocol == QVR_PROTOCOL_LOCAL) {
    rc = QvrMsg_Report(session, index, count, parms, locator, kind, producer);
  } else {
    rc = QvrComm_Request(session, kLogMessageRequest, index, count, parms, locator, kind, producer);
  }
  return QvrReq_EndCall(session, rc);
}

void QvrReq_FillMessageRequestOps(QvrMsgRequestOps* ops) {
  // Three members are set and the rest left alone, so the caller must pass a zeroed table.
  if (ops == nullptr) return;
  ops->sendLogMessage = [](QvrSession* s, int index, uint16_t count, QvrMsgParm* parms, QvrDocLocator* locator,
                           char kind, QvrProducerFn producer) {
    // Going through unsigned char keeps a kind above 127 positive where char is signed: byte 0xE9
    // arrives as 233, not -23.
    return QvrReq_SendLogMessage(s, index, count, parms, locator, static_cast<unsigned char>(kind), producer);
  };
  ops->getServerName = &copyPeerName;
  ops->freeSystemLogGroup = &freeSystemLogGroup;
}

void QvrReq_RegisterMessageReporting(void) {
  QvrMsgRequestOps ops{};
  QvrReq_FillMessageRequestOps(&ops);
  QvrMsg_RegisterRequestOps(&ops);
  const QvrSystemLogOps systemLog{&openSystemLog, &closeSystemLog};
  QvrReq_RegisterSystemLog(&systemLog);
}

}  // extern "C"
