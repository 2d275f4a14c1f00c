// The request engine: arguments of a request code into a request record,
// the request sent as one or more pieces, the replies read and handed back,
// flow control both ways, the cancel and resync, and the tear-down rules.
#include "tav/cs/wire/request_engine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>

#include "tav/cs/wire/framing.h"
#include "tav/cs/wire/reply_watch.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/transport.h"

namespace {

// ---- Process-wide registrations -------------------------------------------

std::mutex& hitOpsLock() {
  // Built on first use, like the slot below, so a registration made from another file's static
  // initialiser finds both ready whatever order the files are initialised in.
  static std::mutex lock;
  return lock;
}

// Read and written only with hitOpsLock held. It starts empty, and run() takes an empty pack
// pointer to mean that hits are not packed.
QvrHitRecordOps& hitOpsSlot() {
  static QvrHitRecordOps ops{};
  return ops;
}

// A copy, so one query works with the same functions from start to finish: the template made by
// its pack is given back to the matching free even if the registration is replaced while the query
// runs.
QvrHitRecordOps hitOps() {
  std::lock_guard guard(hitOpsLock());
  return hitOpsSlot();
}

// The request layer's cancel reaches the transport through this seam.
void registerTransportCancel() {
  // Every run() passes here, so the registration is made by the first call and costs later ones
  // next to nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    QvrTransportOps ops{};
    ops.cancel = QvrComm_Cancel;
    QvrReq_RegisterTransport(&ops);
  });
}

// Only for results that end the work. QVRCMP_OUTPUT, QVRCMP_NEED_INPUT and QVRCMP_END would come
// out as a failure here, so the processing loops test for those before they call this.
QvrReqRc mapCmpRc(int rc) {
  if (rc == QVRCMP_OK) return QVR_RC_OK;
  return rc == QVRCMP_NO_MEMORY ? QVR_RC_NO_MEMORY : QVR_RC_FAILURE;
}

// Ends the ids that answer QVR_REQ_LIST_PRINTER_PERMS. An id of 0 is therefore no end mark and
// goes to the callback like any other.
constexpr uint32_t kSuccessiveIdsEnd = 0xFFFFFFFFu;
// Size of the user id kept for the integrated logon. exchange() copies sizeof t.userId bytes out
// of that field, so this must not become smaller than the field in the token arguments.
constexpr uint32_t kFixedText = 21;

// A text into a fixed field of the request record, cut to fit.
void copyFixed(char* field, size_t size, const char* text) {
  // A missing text becomes the empty text. Otherwise at most size - 1 bytes are copied, which
  // leaves room for the terminator: in a field of 21 bytes a text of 25 characters keeps its first
  // 20. size must be at least 1.
  if (text == nullptr) {
    field[0] = '\0';
    return;
  }
  const size_t n = strnlen(text, size - 1);
  std::memcpy(field, text, n);
  field[n] = '\0';
}

// A pointer out-parameter of any record type, written by its bytes.
void storePointer(void* slot, void* value) {
  // The caller's variable is a pointer to some record type and arrives here as a plain address.
  // Copying the bytes avoids writing it through a pointer of the wrong type, which the aliasing
  // rules forbid.
  if (slot != nullptr) std::memcpy(slot, &value, sizeof value);
}

// Hands a decoded record to the caller's slot; the reply no longer owns it.
template <typename T>
void handOver(void* slot, T*& field) {
  // The value must be stored before the field is cleared. The cleared field is what stops
  // freeReply() from freeing a record the caller now holds.
  storePointer(slot, field);
  field = nullptr;
}

// A 64-bit value travels through the variable arguments as two 32-bit words, low word first: 1
// then 2 gives 0x200000001. The two reads are separate statements because within one expression
// their order would not be fixed.
uint64_t twoWords(va_list& ap) {
  const uint32_t low = va_arg(ap, uint32_t);
  const uint32_t high = va_arg(ap, uint32_t);
  return (static_cast<uint64_t>(high) << 32) | low;
}

// Only the pointer is kept, so the caller's text has to stay valid until the request returns.
char* textArg(va_list& ap) { return const_cast<char*>(va_arg(ap, const char*)); }
// A char or uint8_t passed through "..." is promoted to int, so it must be read as int and
// narrowed afterwards; reading it as uint8_t is undefined.
uint8_t byteArg(va_list& ap) { return static_cast<uint8_t>(va_arg(ap, int)); }

// Covers the older forms as well, because it is asked about the code that goes out, not only the
// one the caller gave. These requests decode their hits into the call's template.
bool isQuery(uint32_t code) {
  return code == QVR_REQ_FOLDER_QUERY_59 || code == QVR_REQ_FOLDER_QUERY_100 || code == QVR_REQ_FOLDER_QUERY;
}
// These requests go out as a first piece followed by data pieces from the producer callback;
// sendPiece() may gather several of their pieces in one message.
bool isStreamedStore(uint32_t code) {
  return code == QVR_REQ_SPARE_STORE_54 || code == QVR_REQ_SPARE_STORE_95 || code == QVR_REQ_STORE_DOCUMENT ||
         code == QVR_REQ_STORE_OBJECT || code == QVR_REQ_SYSLOG_MESSAGE;
}
// These requests send a list of documents taken one at a time from the caller's nextDoc callback,
// closed by a piece without a document.
bool isListStreamed(uint32_t code) {
  return code == QVR_REQ_SPARE_92 || code == QVR_REQ_BULK_RETRIEVAL || code == QVR_REQ_SERVER_PRINT ||
         code == QVR_REQ_BULK_TEXT_SEARCH;
}

// What a handler decided about the reply it handled.
struct Outcome {
  bool last = true;     // no further reply belongs to the request
  bool readOn = false;  // the next reply follows without a sync
  bool counted = true;  // the reply counts towards the batch
};

// The whole life of one request, made on the stack of QvrComm_Request and used once. collect()
// must come first, since it fills the request record and the out-parameters; run() then sends,
// receives and tidies up. Results are written through the caller's pointers kept here, so those
// must outlive the call.
class Call {
 public:
  Call(QvrSession* s, uint32_t code) : s_(s), code_(code) {}
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;
  // run() has normally released everything already. release() may run twice because it clears what
  // it frees.
  ~Call() { release(); }

  bool collect(va_list& ap);
  QvrReqRc run();

 private:
  // ---- Sending
  void exchange();
  bool sendPiece(QvrRequest& piece, bool first, bool last, bool data);
  bool awaitContinue();
  void sendStreamed();
  bool sendDataPiece(void* data, uint32_t length, bool last);
  bool nextProducerBuffer();
  void releaseProducerBuffer();
  void sendListStreamed();
  void failSend();
  // ---- Receiving
  void readReplies();
  Outcome handle(QvrReply& reply);
  Outcome handleList(QvrReply& reply);
  Outcome handleHit(QvrReply& reply);
  Outcome handleData(QvrReply& reply);
  Outcome handleBulk(QvrReply& reply);
  void cancelWhileReceiving(bool decoded);
  bool sendContinue();
  void freeReply();
  void clearReply();
  bool cancelPending() { return QvrReq_YieldAndTestCancel(s_) != 0; }
  // Tells a record that could not be encoded or decoded, for which the stream has noted an error,
  // from a connection that failed.
  QvrReqRc streamFailure() const { return stream_->lastError != 0 ? QVR_RC_ENCODING : QVR_RC_COMM_FAILURE; }
  void flushDocument();
  void release();

  QvrSession* s_;
  // collect() reads the arguments by this code; from the middle of run() on, all decisions go by
  // sent_, which may be an older form of the same request.
  uint32_t code_;                 // the code as the caller asked
  uint32_t sent_ = 0;             // the form that goes out
  // Holds the caller's own pointers, and handle() writes results back through them, such as a new
  // id into the record that was to be added. It must therefore stay intact until the last reply;
  // continues and data pieces use records of their own.
  QvrRequest req_{};              // the request, and the first piece of a streamed one
  std::unique_ptr<QvrReply> reply_;

  // Out-parameters and callbacks of the caller.
  QvrUserInfo* userOut_ = nullptr;
  int32_t* i32Out_ = nullptr;
  uint32_t* u32Out_ = nullptr;
  void* recordOut_ = nullptr;     // address of the caller's record pointer
  char* bufferOut_ = nullptr;
  uint8_t* byteOut_ = nullptr;
  QvrItemFn item_ = nullptr;
  QvrDataFn data_ = nullptr;
  QvrProducerFn producer_ = nullptr;
  QvrNextDocFn nextDoc_ = nullptr;
  QvrBulkDocFn bulkDoc_ = nullptr;
  QvrTextHitFn textHit_ = nullptr;
  QvrTokenFn token_ = nullptr;
  int32_t area_ = 0;

  // State of the call.
  QvrXdrStream* stream_ = nullptr;
  QvrCommConn* conn_ = nullptr;
  // The first failure ends the work: run() starts an exchange only while this is QVR_RC_OK, and
  // the senders return as soon as it changes.
  QvrReqRc rc_ = QVR_RC_OK;
  // Set when this call opened the connection. If a reply then cannot be read, the new connection
  // is closed and not kept for the next request.
  bool firstUse_ = false;
  // Collects the reasons to close the connection: the session's option, the server's close flag,
  // or a cancel that left a request half sent. run() acts on it once, at its end.
  bool disconnectAfter_ = false;
  // How many data pieces may go out before the server must answer with a continue; 0 sets no
  // limit. The server learns the number from wordA of the header.
  uint32_t windowA_ = 0;
  // The same rule in the other direction: after this many counted replies the engine sends a
  // continue; 0 means none is sent. It travels in wordB.
  uint32_t batchB_ = 0;
  uint32_t sequence_ = 0;
  uint32_t piecesSent_ = 0;
  uint32_t repliesHandled_ = 0;
  // True while pieces are being gathered in a message that has not been flushed yet; the next
  // piece then joins it and no new message begins.
  bool messageOpen_ = false;
  // False sends run() round for another exchange. Only the integrated logon uses this, when the
  // server's reply asks for a further token.
  bool exchangeFinished_ = true;
  bool firstExchange_ = true;

  // Streamed stores.
  void* producerBuffer_ = nullptr;
  // 0 means the producer has no more data, whether it gave no buffer or an empty one.
  uint32_t producerLength_ = 0;
  // Whether the present buffer was handed over to the engine. It is then freed with std::free, so
  // the producer must have allocated it with malloc.
  bool engineFreesBuffer_ = false;
  QvrCmpStream* upStream_ = nullptr;
  void* upBuffer_ = nullptr;

  // List-streamed requests: what was sent last.
  bool groupSent_ = false;
  uint32_t lastGroupId_ = 0;
  // Points to the caller's record, which later pieces refer to without sending it again. The
  // caller must keep a group valid until another one replaces it or the list has been sent.
  const QvrAppGroupInfo* lastGroup_ = nullptr;
  bool appSent_ = false;
  uint32_t lastAppId_ = 0;

  // Data-stream replies.
  char downLetter_ = QVR_CMP_NONE;
  QvrCmpStream* downStream_ = nullptr;
  // Output buffer of QvrComm_FeedData, made at the first compressed piece and reused for later
  // ones. It is replaced when the data callback keeps it.
  void* downBuffer_ = nullptr;
  // Counted per document: a bulk header sets it back to false, so that each document opens its own
  // stream with its own letter.
  bool anyData_ = false;
  bool docOpen_ = false;
  // Stays true after the first bulk header. Data that arrives before any header belongs to no
  // document and ends the reading.
  bool everOpened_ = false;
  bool batchPaused_ = false;

  // Query hits.
  QvrHitRecordOps ops_{};
  // One record that every hit of the query is decoded into; each hit is copied out of it before
  // the next one arrives. It belongs to the call and is freed in release().
  QvrDocRecord* template_ = nullptr;

  // Integrated logon.
  char userId_[kFixedText] = {};
  // Taken over from the server's reply and kept until the next exchange has shown it to the token
  // callback.
  void* serverToken_ = nullptr;
  uint32_t serverTokenLength_ = 0;
};

// The cases are the contract with the callers: number, order and type of the arguments must match
// exactly, as the compiler checks nothing passed through "...". A changed or added argument has to
// be changed at each call of that code too. Apart from the fixed texts, pointers are stored as
// they come and what they point to is not copied. False means the code takes no request.
bool Call::collect(va_list& ap) {
  QvrRequestArgs& a = req_.args;
  switch (code_) {
    case QVR_REQ_PROTOCOL_LEVEL:
      a.level.level = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_LOGOFF:
    case QVR_REQ_DISCONNECT:
    case QVR_REQ_AFTER_LOGON:
    case QVR_REQ_REFUSED_94:
    case QVR_REQ_REFUSED_98:
      return true;
    case QVR_REQ_LOGON:
      copyFixed(a.logon.userId, sizeof a.logon.userId, va_arg(ap, const char*));
      copyFixed(a.logon.password, sizeof a.logon.password, va_arg(ap, const char*));
      userOut_ = va_arg(ap, QvrUserInfo*);
      return true;
    case QVR_REQ_ADD_USER:
      a.user.user = va_arg(ap, QvrUserInfo*);
      i32Out_ = va_arg(ap, int32_t*);
      return true;
    case QVR_REQ_DELETE_USER:
      a.user.user = va_arg(ap, QvrUserInfo*);
      return true;
    case QVR_REQ_UPDATE_USER:
      a.updateUser.user = va_arg(ap, QvrUserInfo*);
      copyFixed(a.updateUser.newPassword, sizeof a.updateUser.newPassword, va_arg(ap, const char*));
      a.updateUser.value = va_arg(ap, int);
      i32Out_ = va_arg(ap, int32_t*);
      return true;
    case QVR_REQ_LIST_USERS:
    case QVR_REQ_LIST_GROUPS:
      a.list.text1 = textArg(ap);
      a.list.text2 = textArg(ap);
      a.list.value1 = va_arg(ap, uint32_t);
      a.list.value2 = va_arg(ap, uint32_t);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_ADD_GROUP:
    case QVR_REQ_DELETE_GROUP:
      a.group.group = va_arg(ap, QvrGroupInfo*);
      return true;
    case QVR_REQ_UPDATE_GROUP:
      a.group.group = va_arg(ap, QvrGroupInfo*);
      a.group.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_ADD_GROUP_MEMBER:
    case QVR_REQ_DELETE_GROUP_MEMBER:
      a.groupMember.group = va_arg(ap, QvrGroupInfo*);
      a.groupMember.user = va_arg(ap, QvrUserInfo*);
      return true;
    case QVR_REQ_ADD_FOLDER:
    case QVR_REQ_UPDATE_FOLDER:
      a.folder.folder = va_arg(ap, QvrFolderInfo*);
      return true;
    case QVR_REQ_DELETE_FOLDER:
      a.id.id = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_LIST_FOLDERS:
      a.texts.text1 = textArg(ap);
      a.texts.text2 = textArg(ap);
      a.texts.text3 = textArg(ap);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_FOLDER_DEFINITION:
    case QVR_REQ_GET_APP_GROUP:
      a.idText.id = va_arg(ap, uint32_t);
      a.idText.text = textArg(ap);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_ADD_FOLDER_PERM:
    case QVR_REQ_UPDATE_FOLDER_PERM:
      a.folder.folder = va_arg(ap, QvrFolderInfo*);
      a.folder.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_DELETE_FOLDER_PERM:
    case QVR_REQ_DELETE_APP_GROUP_PERM:
    case QVR_REQ_DELETE_APP:
      a.ids.id1 = va_arg(ap, uint32_t);
      a.ids.id2 = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_LIST_FOLDER_PERMS:
    case QVR_REQ_LIST_APP_GROUP_PERMS:
    case QVR_REQ_SPARE_65:
    case QVR_REQ_LIST_NAMED_QUERIES:
    case QVR_REQ_LIST_ID_PERMS:
      a.id.id = va_arg(ap, uint32_t);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_ADD_FOLDER_GROUP_LINK:
      a.folderLink.ids[0] = va_arg(ap, uint32_t);
      a.folderLink.ids[1] = va_arg(ap, uint32_t);
      a.folderLink.ids[2] = va_arg(ap, uint32_t);
      // A uint16_t arrives promoted to int. Counts above 65535 would lose their upper bits here.
      a.folderLink.mapCount = static_cast<uint16_t>(va_arg(ap, int));
      a.folderLink.maps = va_arg(ap, QvrFolderFieldMap*);
      return true;
    case QVR_REQ_DELETE_FOLDER_GROUP_LINK:
    case QVR_REQ_DELETE_USER_VIEWS:
      a.ids.id1 = va_arg(ap, uint32_t);
      a.ids.id2 = va_arg(ap, uint32_t);
      a.ids.id3 = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_UPDATE_FOLDER_GROUP_LINK:
      a.folderLink.ids[0] = va_arg(ap, uint32_t);
      a.folderLink.ids[1] = va_arg(ap, uint32_t);
      a.folderLink.mapCount = static_cast<uint16_t>(va_arg(ap, int));
      a.folderLink.maps = va_arg(ap, QvrFolderFieldMap*);
      return true;
    case QVR_REQ_ADD_APP_GROUP:
    case QVR_REQ_UPDATE_APP_GROUP:
      a.appGroup.group = va_arg(ap, QvrAppGroupInfo*);
      a.appGroup.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_DELETE_APP_GROUP:
      a.appGroup.group = va_arg(ap, QvrAppGroupInfo*);
      return true;
    case QVR_REQ_LIST_APP_GROUPS:
      a.listAppGroups.kind = va_arg(ap, int);
      a.listAppGroups.text1 = textArg(ap);
      a.listAppGroups.text2 = textArg(ap);
      a.listAppGroups.value = va_arg(ap, uint32_t);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_ADD_APP_GROUP_PERM:
    case QVR_REQ_UPDATE_APP_GROUP_PERM:
      a.appGroupPerm.agid = va_arg(ap, uint32_t);
      a.appGroupPerm.perm = va_arg(ap, QvrAppGroupPerm*);
      a.appGroupPerm.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_SPARE_37:
      a.ids.id1 = va_arg(ap, uint32_t);
      a.ids.id2 = va_arg(ap, uint32_t);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_ADD_APP:
    case QVR_REQ_UPDATE_APP:
      a.app.agid = va_arg(ap, uint32_t);
      a.app.app = va_arg(ap, QvrAppInfo*);
      return true;
    case QVR_REQ_ADD_USER_VIEW:
    case QVR_REQ_UPDATE_USER_VIEW:
      a.view.id1 = va_arg(ap, uint32_t);
      a.view.id2 = va_arg(ap, uint32_t);
      a.view.view = va_arg(ap, QvrViewText*);
      a.view.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_LIST_USER_VIEWS:
      a.ids.id1 = va_arg(ap, uint32_t);
      a.ids.id2 = va_arg(ap, uint32_t);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_SPARE_45:
      a.ids.id1 = va_arg(ap, uint32_t);
      a.ids.id2 = va_arg(ap, uint32_t);
      a.ids.id3 = va_arg(ap, uint32_t);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_ADD_STORAGE_NODE:
    case QVR_REQ_DELETE_STORAGE_NODE:
    case QVR_REQ_UPDATE_STORAGE_NODE:
      a.node.node = va_arg(ap, QvrStorageNodeInfo*);
      a.node.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_ADD_STORAGE_SET:
    case QVR_REQ_DELETE_STORAGE_SET:
    case QVR_REQ_UPDATE_STORAGE_SET:
      a.set.set = va_arg(ap, QvrStorageSetInfo*);
      return true;
    case QVR_REQ_LIST_STORAGE_SETS:
    case QVR_REQ_LIST_PRINTERS:
    case QVR_REQ_LIST_PROFILES:
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_GET_STORAGE_SET:
      a.id.id = va_arg(ap, uint32_t);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_SPARE_STORE_54:
    case QVR_REQ_SPARE_STORE_95:
    case QVR_REQ_STORE_DOCUMENT:
      a.store.piece = QVR_PIECE_FIRST;
      a.store.group = va_arg(ap, QvrAppGroupInfo*);
      a.store.primary = va_arg(ap, QvrStorageNodeInfo*);
      a.store.secondary = va_arg(ap, QvrStorageNodeInfo*);
      a.store.chain = va_arg(ap, QvrDocChain*);
      a.store.locator = va_arg(ap, QvrDocLocator*);
      // Only this code passes the two size words. Reading them for the other two stores would take
      // the compression and option arguments for the size and shift everything after them.
      if (code_ == QVR_REQ_STORE_DOCUMENT) a.store.size = static_cast<int64_t>(twoWords(ap));
      a.store.compression = byteArg(ap);
      a.store.option = byteArg(ap);
      producer_ = va_arg(ap, QvrProducerFn);
      return true;
    case QVR_REQ_DELETE_DOCUMENT:
      a.doc.group = va_arg(ap, QvrAppGroupInfo*);
      a.doc.doc = va_arg(ap, QvrDocRecord*);
      return true;
    case QVR_REQ_PRINT_ONE_DOCUMENT:
      a.doc.group = va_arg(ap, QvrAppGroupInfo*);
      a.doc.doc = va_arg(ap, QvrDocRecord*);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_UPDATE_DOC_INDEX:
      a.updateIndex.group = va_arg(ap, QvrAppGroupInfo*);
      a.updateIndex.oldDoc = va_arg(ap, QvrDocRecord*);
      a.updateIndex.newDoc = va_arg(ap, QvrDocRecord*);
      return true;
    case QVR_REQ_LOAD_INDEX_ROWS_57:
    case QVR_REQ_LOAD_INDEX_ROWS:
      a.loadRows.group = va_arg(ap, QvrAppGroupInfo*);
      a.loadRows.chain = va_arg(ap, QvrDocChain*);
      // The older code has no block list among its arguments. Its pointer stays null there.
      if (code_ == QVR_REQ_LOAD_INDEX_ROWS) a.loadRows.blocks = va_arg(ap, QvrDocBlockList*);
      a.loadRows.segment = va_arg(ap, QvrSegmentInfo*);
      a.loadRows.load = va_arg(ap, QvrLoadInfo*);
      u32Out_ = va_arg(ap, uint32_t*);
      // This parameter goes both ways: its value is sent with the rows, then it is set to 0 so
      // that a failed request leaves 0 behind and not the old value. A reply fills in the new one.
      if (u32Out_ != nullptr) {
        a.loadRows.value = *u32Out_;
        *u32Out_ = 0;
      }
      return true;
    case QVR_REQ_SPARE_58:
      a.load.group = va_arg(ap, QvrAppGroupInfo*);
      a.load.load = va_arg(ap, QvrLoadInfo*);
      u32Out_ = va_arg(ap, uint32_t*);
      // Cleared before anything is sent, so a request that fails leaves 0.
      if (u32Out_ != nullptr) *u32Out_ = 0;
      return true;
    case QVR_REQ_FOLDER_QUERY_59:
    case QVR_REQ_FOLDER_QUERY_100:
    case QVR_REQ_FOLDER_QUERY:
      a.query.group = va_arg(ap, QvrAppGroupInfo*);
      a.query.where = textArg(ap);
      a.query.field = va_arg(ap, QvrQueryField*);
      a.query.terms = va_arg(ap, QvrTextSearchTerm*);
      a.query.noteFilter = va_arg(ap, QvrNoteFilter*);
      a.query.flag1 = byteArg(ap);
      a.query.flag2 = byteArg(ap);
      area_ = va_arg(ap, int);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_DOCUMENT_DATA_60:
    case QVR_REQ_DOCUMENT_DATA:
      a.docData.group = va_arg(ap, QvrAppGroupInfo*);
      a.docData.app = va_arg(ap, QvrAppInfo*);
      a.docData.node = va_arg(ap, QvrStorageNodeInfo*);
      a.docData.doc = va_arg(ap, QvrDocRecord*);
      a.docData.resource = va_arg(ap, QvrResourceInfo*);
      a.docData.view = static_cast<char>(byteArg(ap));
      a.docData.compression = static_cast<char>(byteArg(ap));
      a.docData.notes = static_cast<char>(byteArg(ap));
      data_ = va_arg(ap, QvrDataFn);
      return true;
    case QVR_REQ_RESOURCE_DATA:
      a.resource.group = va_arg(ap, QvrAppGroupInfo*);
      a.resource.node = va_arg(ap, QvrStorageNodeInfo*);
      a.resource.compression = byteArg(ap);
      a.resource.resource = va_arg(ap, QvrResourceInfo*);
      data_ = va_arg(ap, QvrDataFn);
      return true;
    case QVR_REQ_SPARE_63:
      a.resource.resource = va_arg(ap, QvrResourceInfo*);
      return true;
    case QVR_REQ_RESOURCE_INFO:
      a.ids.id1 = va_arg(ap, uint32_t);
      a.ids.id2 = va_arg(ap, uint32_t);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_SPARE_66:
      a.id.id = va_arg(ap, uint32_t);
      u32Out_ = va_arg(ap, uint32_t*);
      return true;
    case QVR_REQ_FREE_ID:
      a.id.id = static_cast<uint32_t>(va_arg(ap, int));
      u32Out_ = va_arg(ap, uint32_t*);
      return true;
    case QVR_REQ_ADD_NOTE:
    case QVR_REQ_DELETE_NOTE:
    case QVR_REQ_UPDATE_NOTE:
      a.note.group = va_arg(ap, QvrAppGroupInfo*);
      a.note.doc = va_arg(ap, QvrDocRecord*);
      a.note.note = va_arg(ap, QvrServerNote*);
      return true;
    case QVR_REQ_RETRIEVE_NOTES:
      a.retrieveNotes.agid = va_arg(ap, uint32_t);
      a.retrieveNotes.locator = va_arg(ap, QvrDocLocator*);
      item_ = va_arg(ap, QvrItemFn);
      // Says in the request whether the notes themselves are wanted. handle() makes the same test
      // on item_ to choose how to read the reply: a list of notes with a callback, a single flag
      // for the locator without one.
      a.retrieveNotes.withCallback = item_ != nullptr ? 1 : 0;
      return true;
    case QVR_REQ_ADD_NAMED_QUERY:
    case QVR_REQ_UPDATE_NAMED_QUERY:
      a.namedQuery.query = va_arg(ap, QvrNamedQuery*);
      return true;
    case QVR_REQ_DELETE_NAMED_QUERY:
      a.deleteNamedQuery.id1 = va_arg(ap, uint32_t);
      a.deleteNamedQuery.id2 = va_arg(ap, uint32_t);
      a.deleteNamedQuery.name = textArg(ap);
      return true;
    case QVR_REQ_LIST_SEGMENTS:
      a.text.text = textArg(ap);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_ADD_PRINTER:
    case QVR_REQ_DELETE_PRINTER:
    case QVR_REQ_UPDATE_PRINTER:
      a.printer.printer = va_arg(ap, QvrPrinterInfo*);
      return true;
    case QVR_REQ_ADD_PROFILE:
    case QVR_REQ_DELETE_PROFILE:
    case QVR_REQ_UPDATE_PROFILE:
      a.profile.profile = va_arg(ap, QvrProfileInfo*);
      return true;
    case QVR_REQ_UPDATE_SYSTEM_PARMS:
      a.systemParms.parms = va_arg(ap, QvrSystemParms*);
      return true;
    case QVR_REQ_GET_SYSTEM_PARMS:
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_CDROM_ID:
      u32Out_ = va_arg(ap, uint32_t*);
      return true;
    case QVR_REQ_NEXT_LOAD_ID:
      a.id.id = va_arg(ap, uint32_t);
      bufferOut_ = va_arg(ap, char*);
      return true;
    case QVR_REQ_STORE_OBJECT:
      a.storeObject.piece = QVR_PIECE_FIRST;
      a.storeObject.group = va_arg(ap, QvrAppGroupInfo*);
      a.storeObject.primary = va_arg(ap, QvrStorageNodeInfo*);
      a.storeObject.secondary = va_arg(ap, QvrStorageNodeInfo*);
      a.storeObject.targets = byteArg(ap);
      a.storeObject.objName = textArg(ap);
      a.storeObject.compression = byteArg(ap);
      a.storeObject.option = byteArg(ap);
      a.storeObject.value = static_cast<int64_t>(twoWords(ap));
      u32Out_ = va_arg(ap, uint32_t*);
      producer_ = va_arg(ap, QvrProducerFn);
      return true;
    case QVR_REQ_OBJECT_DATA:
      a.object.group = va_arg(ap, QvrAppGroupInfo*);
      a.object.primary = va_arg(ap, QvrStorageNodeInfo*);
      a.object.secondary = va_arg(ap, QvrStorageNodeInfo*);
      a.object.sources = byteArg(ap);
      a.object.objName = textArg(ap);
      a.object.offset = va_arg(ap, uint32_t);
      a.object.length = va_arg(ap, uint32_t);
      data_ = va_arg(ap, QvrDataFn);
      return true;
    case QVR_REQ_UNLOAD_OBJECTS:
      a.load.group = va_arg(ap, QvrAppGroupInfo*);
      a.load.node = va_arg(ap, QvrStorageNodeInfo*);
      a.load.load = va_arg(ap, QvrLoadInfo*);
      return true;
    case QVR_REQ_SPARE_90:
      a.load.load = va_arg(ap, QvrLoadInfo*);
      return true;
    case QVR_REQ_SYSLOG_MESSAGE:
      a.logMessage.piece = QVR_PIECE_FIRST;
      a.logMessage.index = va_arg(ap, int);
      a.logMessage.parmCount = static_cast<uint16_t>(va_arg(ap, int));
      a.logMessage.parms = va_arg(ap, QvrMsgParm*);
      a.logMessage.locator = va_arg(ap, QvrDocLocator*);
      a.logMessage.compression = byteArg(ap);
      producer_ = va_arg(ap, QvrProducerFn);
      return true;
    case QVR_REQ_SPARE_92:
    case QVR_REQ_BULK_RETRIEVAL:
      a.listPiece.piece = QVR_PIECE_FIRST;
      a.listPiece.value = va_arg(ap, int);
      a.listPiece.flag = byteArg(ap);
      nextDoc_ = va_arg(ap, QvrNextDocFn);
      bulkDoc_ = va_arg(ap, QvrBulkDocFn);
      data_ = va_arg(ap, QvrDataFn);
      return true;
    case QVR_REQ_SERVER_PRINT:
      a.listPiece.piece = QVR_PIECE_FIRST;
      a.listPiece.printer = va_arg(ap, QvrPrinterInfo*);
      a.listPiece.text1 = textArg(ap);
      a.listPiece.text2 = textArg(ap);
      nextDoc_ = va_arg(ap, QvrNextDocFn);
      return true;
    case QVR_REQ_LOCATE_OBJECT:
      a.object.group = va_arg(ap, QvrAppGroupInfo*);
      a.object.primary = va_arg(ap, QvrStorageNodeInfo*);
      a.object.secondary = va_arg(ap, QvrStorageNodeInfo*);
      a.object.sources = byteArg(ap);
      a.object.doc = va_arg(ap, QvrDocRecord*);
      a.object.objName = textArg(ap);
      a.object.offset = va_arg(ap, uint32_t);
      a.object.length = va_arg(ap, uint32_t);
      byteOut_ = va_arg(ap, uint8_t*);
      recordOut_ = va_arg(ap, void*);
      return true;
    case QVR_REQ_BULK_TEXT_SEARCH:
      a.listPiece.piece = QVR_PIECE_FIRST;
      a.listPiece.terms = va_arg(ap, QvrTextSearchTerm*);
      nextDoc_ = va_arg(ap, QvrNextDocFn);
      textHit_ = va_arg(ap, QvrTextHitFn);
      return true;
    case QVR_REQ_SPARE_105:
      a.spare105.group = va_arg(ap, QvrAppGroupInfo*);
      a.spare105.value = va_arg(ap, uint32_t);
      a.spare105.longValue = static_cast<int64_t>(twoWords(ap));
      return true;
    case QVR_REQ_SPARE_106:
      a.text.group = va_arg(ap, QvrAppGroupInfo*);
      a.text.text = textArg(ap);
      return true;
    case QVR_REQ_SPARE_107:
      a.spare107.chain = va_arg(ap, QvrAppGroupChain*);
      a.spare107.value1 = va_arg(ap, int);
      a.spare107.value2 = va_arg(ap, uint32_t);
      a.spare107.longValue = static_cast<int64_t>(twoWords(ap));
      a.spare107.value3 = va_arg(ap, int);
      a.spare107.value4 = va_arg(ap, int);
      a.spare107.value5 = va_arg(ap, int);
      return true;
    case QVR_REQ_WINDOWS_LOGON_STEP:
      // Kept outside the request record, since exchange() clears the token arguments at the start
      // of every round.
      copyFixed(userId_, sizeof userId_, va_arg(ap, const char*));
      bufferOut_ = va_arg(ap, char*);
      token_ = va_arg(ap, QvrTokenFn);
      return true;
    case QVR_REQ_TEXT_LENGTH:
      a.text.text = textArg(ap);
      u32Out_ = va_arg(ap, uint32_t*);
      return true;
    case QVR_REQ_OBJECT_TO_CALLBACK:
      a.text.text = textArg(ap);
      data_ = va_arg(ap, QvrDataFn);
      return true;
    case QVR_REQ_ADD_PRINTER_PERM:
    case QVR_REQ_DELETE_PRINTER_PERM:
      a.printerPerm.printer = va_arg(ap, QvrPrinterInfo*);
      a.printerPerm.user = va_arg(ap, QvrUserInfo*);
      a.printerPerm.group = va_arg(ap, QvrGroupInfo*);
      return true;
    case QVR_REQ_LIST_PRINTER_PERMS:
      a.printer.printer = va_arg(ap, QvrPrinterInfo*);
      item_ = va_arg(ap, QvrItemFn);
      return true;
    case QVR_REQ_ADD_ID_PERM:
    case QVR_REQ_UPDATE_ID_PERM:
      a.idPerm.user1 = va_arg(ap, QvrUserInfo*);
      a.idPerm.user2 = va_arg(ap, QvrUserInfo*);
      a.idPerm.group = va_arg(ap, QvrGroupInfo*);
      a.idPerm.value = va_arg(ap, uint32_t);
      return true;
    case QVR_REQ_DELETE_ID_PERM:
      a.idPerm.user1 = va_arg(ap, QvrUserInfo*);
      a.idPerm.user2 = va_arg(ap, QvrUserInfo*);
      a.idPerm.group = va_arg(ap, QvrGroupInfo*);
      return true;
    // Nothing has been touched yet when a code is turned down here: the session is not marked busy
    // and no connection is opened.
    default:
      // 1 and 2 are the engine's own messages; anything above 120 is no request.
      return false;
  }
}

// Atomic because one thread may change the limit while another starts a logon. run() reads it once
// per call, so a change does not affect a logon already under way.
std::atomic<uint32_t>& logonWait() {
  static std::atomic<uint32_t> wait{QVR_COMM_LOGON_WAIT_MS};
  return wait;
}

// ---- The call ---------------------------------------------------------------

QvrReqRc Call::run() {
  // When the session is already busy the mark belongs to another call, so this return must leave
  // it alone. Every return after this point has to clear it.
  if (QvrReq_MarkBusy(s_) != QVR_RC_OK) return QVR_RC_BUSY;
  // Otherwise a request that gets no reply would leave the text of an earlier one to be read as
  // its own.
  s_->serverMessage[0] = '\0';
  registerTransportCancel();

  // The connection is opened by the first request that needs it and kept for later ones.
  if (s_->info.connection == nullptr) {
    const QvrReqRc rc = QvrComm_Connect(s_);
    if (rc != QVR_RC_OK) {
      QvrReq_ClearBusy(s_);
      return rc;
    }
    firstUse_ = true;
  }
  stream_ = s_->info.connection;
  conn_ = stream_->conn;
  // Running out of memory only sets rc_ and does not return: the exchange loop is then skipped,
  // while the common end of the call still closes what must be closed and clears the busy mark.
  try {
    reply_ = std::make_unique<QvrReply>();
  } catch (const std::bad_alloc&) {
    rc_ = QVR_RC_NO_MEMORY;
  }

  const QvrOptionFlags options = QvrReq_GetOptionBits(s_);
  const QvrOptionFlags2 options2 = QvrReq_GetOption2Bits(s_);
  disconnectAfter_ = (options & QVR_OPT_DISCONNECT) != 0;
  // The transport gets this call's options and yield function under the session's lock. A session
  // without a mutex skips the step.
  if (QvrOsMutex* mutex = s_->info.mutex) {
    QvrOs_LockMutex(mutex);
    conn_->funcs.flags(conn_->handle, options, options2, QvrReq_GetYield(s_));
    QvrOs_UnlockMutex(mutex);
  }

  // The older forms for a server of an older level; the reply is handled by
  // the code actually sent.
  sent_ = code_;
  // The tests build on each other. A server with neither bit takes a query from
  // QVR_REQ_FOLDER_QUERY to the 100 form and then to the 59 form; one that lacks only
  // QVR_OPT2_QUERY_112 stops at the 100 form. Without QVR_OPT_LEVEL_842 the result is the 59 form
  // whatever the other bit says.
  if (sent_ == QVR_REQ_FOLDER_QUERY && (options2 & QVR_OPT2_QUERY_112) == 0) sent_ = QVR_REQ_FOLDER_QUERY_100;
  if ((sent_ == QVR_REQ_FOLDER_QUERY || sent_ == QVR_REQ_FOLDER_QUERY_100) && (options & QVR_OPT_LEVEL_842) == 0) {
    sent_ = QVR_REQ_FOLDER_QUERY_59;
  }
  if (sent_ == QVR_REQ_DOCUMENT_DATA && (options & QVR_OPT_LEVEL_842) == 0) sent_ = QVR_REQ_DOCUMENT_DATA_60;
  // The older form has no place for a block list, so a request that carries one keeps the newer
  // code even without the level bit.
  if (sent_ == QVR_REQ_LOAD_INDEX_ROWS && req_.args.loadRows.blocks == nullptr &&
      (options & QVR_OPT_LEVEL_842) == 0) {
    sent_ = QVR_REQ_LOAD_INDEX_ROWS_57;
  }

  // The streamed stores deal with compression themselves in sendStreamed(), either by compressing
  // the data or by sending it as the caller prepared it, so the message-level compression stays
  // off for them.
  const bool noCompression = sent_ == QVR_REQ_SPARE_STORE_54 || sent_ == QVR_REQ_STORE_OBJECT ||
                             sent_ == QVR_REQ_SYSLOG_MESSAGE || sent_ == QVR_REQ_SPARE_STORE_95 ||
                             sent_ == QVR_REQ_STORE_DOCUMENT;
  const bool compression =
      !noCompression && (options & QVR_OPT_LEVEL_8A0) != 0 && (options & QVR_OPT_NO_COMPRESS_MISC) == 0;
  // Set for every request, on or off, because the stream outlives the call and would otherwise
  // keep the setting of the request before.
  QvrComm_SetCompression(stream_, compression ? 1 : 0);

  switch (sent_) {
    case QVR_REQ_SPARE_STORE_54: case QVR_REQ_STORE_OBJECT: case QVR_REQ_SYSLOG_MESSAGE:
    case QVR_REQ_SPARE_STORE_95: case QVR_REQ_STORE_DOCUMENT:
      // The sender waits for a continue after every second data piece. The first piece, which
      // carries no data, is not counted.
      windowA_ = 2;
      break;
    case QVR_REQ_FOLDER_QUERY_59: case QVR_REQ_FOLDER_QUERY_100: case QVR_REQ_FOLDER_QUERY:
      // A continue follows hits 25, 50, 75 and so on. Without it a server that keeps to the batch
      // would stop sending.
      batchB_ = 25;
      break;
    case QVR_REQ_DOCUMENT_DATA_60: case QVR_REQ_RESOURCE_DATA: case QVR_REQ_OBJECT_DATA:
    case QVR_REQ_DOCUMENT_DATA: case QVR_REQ_OBJECT_TO_CALLBACK:
      batchB_ = 2;
      break;
    case QVR_REQ_SPARE_92: case QVR_REQ_SERVER_PRINT: case QVR_REQ_BULK_RETRIEVAL:
      // The same window serves both sides through the header, so it has to be chosen after the
      // compression setting is known.
      windowA_ = compression ? 2500 : 50;
      batchB_ = 2;
      break;
    case QVR_REQ_BULK_TEXT_SEARCH:
      windowA_ = compression ? 2500 : 50;
      batchB_ = 100;
      break;
    default:
      break;
  }

  if (rc_ == QVR_RC_OK && isQuery(sent_)) {
    // The hits of the whole request are decoded into one template; it is
    // made before anything is sent, so a failure leaves nothing in flight.
    ops_ = hitOps();
    // Mode 0 makes the empty template, mode 1 in handleHit() copies a hit out of it. With no
    // registered functions there is no template, and the decoder's own record goes to the item
    // callback.
    if (ops_.pack != nullptr) rc_ = ops_.pack(req_.args.query.group, &template_, area_, 0);
  }

  exchangeFinished_ = sent_ != QVR_REQ_WINDOWS_LOGON_STEP;
  // No Cancel reaches a logon (the program has no session yet) nor a logoff
  // (the program is closing): a server that stops answering one fails it in
  // time instead of holding the program.
  std::optional<ostrell::wire::ReplyWatch> logonWatch;
  if (sent_ == QVR_REQ_LOGON || sent_ == QVR_REQ_PROTOCOL_LEVEL || sent_ == QVR_REQ_WINDOWS_LOGON_STEP ||
      sent_ == QVR_REQ_LOGOFF || sent_ == QVR_REQ_DISCONNECT) {
    // One watch spans all rounds of an integrated logon: the limit holds for the logon as a whole
    // and does not start again with each token.
    logonWatch.emplace(conn_, std::chrono::milliseconds(logonWait().load()));
  }
  // A single pass for every request but the integrated logon, which comes round again as long as
  // the server asks for another token.
  while (rc_ == QVR_RC_OK) {
    exchange();
    if (exchangeFinished_) break;
  }
  // Must come before any disconnect. The watch's thread holds conn_ and may call its cancel; the
  // reset ends the watch and joins the thread, so nothing touches the connection once it is
  // closed.
  logonWatch.reset();

  // End of the call.
  if (cancelPending()) rc_ = QVR_RC_CANCELLED;
  // Has to happen while req_ still names the query's group, which the template's free function
  // needs.
  release();
  // An expired password does not count as a failed logon: handle() has filled in the session as
  // for a good one, and the connection stays open unless something else asks for it to be closed.
  const bool failedLogon = sent_ == QVR_REQ_LOGON && rc_ != QVR_RC_OK && rc_ != QVR_RC_PASSWORD_EXPIRED;
  const bool failedHandshake =
      (sent_ == QVR_REQ_PROTOCOL_LEVEL || sent_ == QVR_REQ_WINDOWS_LOGON_STEP) && rc_ != QVR_RC_OK;
  // A connection whose byte stream is out of step serves no further request.
  if (disconnectAfter_ || failedLogon || failedHandshake || conn_->broken) rc_ = QvrComm_Disconnect(s_, rc_);
  // Left to the very end, since another request may start on the session as soon as the mark is
  // gone. Only the call's own rc_ is used after it.
  QvrReq_ClearBusy(s_);
  return rc_;
}

void Call::release() {
  // Each pointer is cleared once its resource is gone, which lets run() and the destructor both
  // come here. A new resource of the call should follow the same pattern.
  if (template_ != nullptr && ops_.free != nullptr) ops_.free(req_.args.query.group, template_);
  template_ = nullptr;
  releaseProducerBuffer();
  QvrCmp_Close(upStream_);
  upStream_ = nullptr;
  std::free(upBuffer_);
  upBuffer_ = nullptr;
  QvrCmp_Close(downStream_);
  downStream_ = nullptr;
  std::free(downBuffer_);
  downBuffer_ = nullptr;
  std::free(serverToken_);
  serverToken_ = nullptr;
}

void Call::exchange() {
  // The integrated logon takes several rounds. The first sends the user id alone; each later one
  // shows the server's last token to the callback and sends the token it answers with. The
  // arguments are emptied first so that nothing of the round before goes out again.
  if (sent_ == QVR_REQ_WINDOWS_LOGON_STEP) {
    QvrTokenArgs& t = req_.args.token;
    t = QvrTokenArgs{};
    if (firstExchange_) {
      std::memcpy(t.userId, userId_, sizeof t.userId);
    } else {
      void* clientToken = nullptr;
      uint32_t clientLength = 0;
      int32_t done = 0;
      // Without a callback the server's question cannot be answered, which counts like a refusal
      // and fails the logon.
      const int answer = token_ != nullptr
                             ? token_(s_, serverToken_, serverTokenLength_, &clientToken, &clientLength, &done)
                             : 1;
      // Only now, because the callback reads the server's token while it makes its own. The client
      // token is used by address, so it must stay valid until the piece has been encoded.
      std::free(serverToken_);
      serverToken_ = nullptr;
      serverTokenLength_ = 0;
      if (answer != 0) {
        rc_ = QVR_RC_FAILURE;
        return;
      }
      t.tokenFlag = 1;
      t.token = clientToken;
      t.tokenLength = clientLength;
    }
    firstExchange_ = false;
    // Taken as the last round until the reply says otherwise; handle() sets it back to false when
    // more is 1.
    exchangeFinished_ = true;
  }

  // One number for the whole exchange: all messages that carry pieces of this request begin with
  // it, however many flushes they take.
  sequence_ = conn_->sequence + 1;
  piecesSent_ = 0;
  repliesHandled_ = 0;
  messageOpen_ = false;
  req_.session = sent_ == QVR_REQ_PROTOCOL_LEVEL ? nullptr : s_;
  req_.code = sent_;
  req_.wordA = windowA_;
  req_.wordB = batchB_;
  req_.wordC = QVR_HEADER_WORD_C_REQUEST;

  bool sentAll = false;
  if (isStreamedStore(sent_)) {
    sendStreamed();
    sentAll = rc_ == QVR_RC_OK;
  } else if (isListStreamed(sent_)) {
    sendListStreamed();
    sentAll = rc_ == QVR_RC_OK;
  } else {
    sentAll = sendPiece(req_, true, true, false);
  }
  // A request that did not go out whole gets no replies read here; the sender has set rc_ and,
  // where the server is left waiting, marked the connection for closing.
  if (sentAll) readReplies();
}

// ---- Sending ---------------------------------------------------------------

void Call::failSend() {
  rc_ = streamFailure();
  // The server has part of a message and waits for the rest of it.
  if (conn_->messageRecords > 0) conn_->broken = true;
}

// Encodes one piece and decides whether the message goes out now. Plain requests are flushed at
// once. Pieces of a streamed request gather in one message until the first, the last or a full
// window: with a window of 50 the opening piece goes alone, data pieces 1 to 49 are gathered, and
// the 50th flushes them and waits for the continue.
bool Call::sendPiece(QvrRequest& piece, bool first, bool last, bool data) {
  if (!messageOpen_) {
    QvrComm_BeginMessage(stream_, sequence_);
    messageOpen_ = true;
  }
  // Set before each piece, because waiting for a continue leaves the shared stream in decode mode.
  stream_->op = QVR_XDR_ENCODE;
  if (!QvrXdr_EncodeRequest(stream_, &piece)) {
    failSend();
    return false;
  }
  bool continueDue = false;
  if (data) {
    // Only pieces marked as data use up the window; the opening piece does not.
    ++piecesSent_;
    continueDue = windowA_ != 0 && piecesSent_ >= windowA_;
  }
  const bool streamed = isStreamedStore(sent_) || isListStreamed(sent_);
  // A due continue forces the flush: the server cannot answer pieces that are still held back
  // here, and both sides would wait for each other.
  if (first || last || !streamed || continueDue) {
    if (!QvrComm_FlushMessage(stream_)) {
      failSend();
      return false;
    }
    messageOpen_ = false;
  }
  if (continueDue && !awaitContinue()) return false;
  if (cancelPending()) {
    // The server holds part of the request: the connection goes with the call.
    rc_ = QVR_RC_CANCELLED;
    disconnectAfter_ = true;
    return false;
  }
  return true;
}

bool Call::awaitContinue() {
  // The window starts afresh with every continue.
  piecesSent_ = 0;
  // A cancel that came meanwhile is not worth waiting for the server.
  if (cancelPending()) {
    rc_ = QVR_RC_CANCELLED;
    disconnectAfter_ = true;
    return false;
  }
  // Decoding must start from an empty record, so that freeReply() later frees only what this
  // decoding put there.
  clearReply();
  bool ok = QvrComm_SyncReply(stream_);
  if (ok) {
    stream_->op = QVR_XDR_DECODE;
    ok = QvrXdr_DecodeReply(stream_, reply_.get());
  }
  if (!ok) {
    rc_ = streamFailure();
    if (firstUse_) disconnectAfter_ = true;
  } else {
    if ((reply_->flags & QVR_REPLY_FLAG_CLOSE) != 0) disconnectAfter_ = true;
    // In the middle of sending, only a good continue lets the request go on. Any other code or
    // status ends it with QVR_RC_FAILURE.
    if (reply_->status != QVR_RC_OK || reply_->code != QVR_REQ_CONTINUE) rc_ = QVR_RC_FAILURE;
  }
  freeReply();
  return rc_ == QVR_RC_OK;
}

void Call::releaseProducerBuffer() {
  // Called before each new buffer and at the end of the call. Nothing may still refer to the old
  // buffer then, neither an unfinished piece nor the compressor's input.
  if (engineFreesBuffer_) std::free(producerBuffer_);
  producerBuffer_ = nullptr;
  producerLength_ = 0;
  engineFreesBuffer_ = false;
}

bool Call::nextProducerBuffer() {
  releaseProducerBuffer();
  void* buffer = nullptr;
  uint32_t length = 0;
  // The answer says who owns the buffer: 1 gives it to the engine, any other value leaves it with
  // the producer, which must keep it valid until it is asked again. No buffer or a length of 0
  // ends the data.
  const int answer = producer_(s_->callbackCookie, &buffer, &length);
  producerBuffer_ = buffer;
  producerLength_ = buffer != nullptr ? length : 0;
  engineFreesBuffer_ = answer == 1 && buffer != nullptr;
  return true;
}

bool Call::sendDataPiece(void* data, uint32_t length, bool last) {
  // A fresh record for each piece, so that the request itself, whose pointers the reply handling
  // still needs, is left as it is.
  QvrRequest piece{};
  piece.code = sent_;
  piece.wordA = windowA_;
  piece.wordB = batchB_;
  piece.wordC = QVR_HEADER_WORD_C_REQUEST;
  QvrRequestArgs& a = piece.args;
  switch (sent_) {
    case QVR_REQ_STORE_OBJECT:
      a.storeObject.piece = QVR_PIECE_DATA;
      a.storeObject.data = data;
      a.storeObject.dataLength = length;
      break;
    case QVR_REQ_SYSLOG_MESSAGE:
      a.logMessage.piece = QVR_PIECE_DATA;
      a.logMessage.data = data;
      a.logMessage.dataLength = length;
      break;
    // The three document stores share one argument layout.
    default:
      a.store.piece = QVR_PIECE_DATA;
      a.store.data = data;
      a.store.dataLength = length;
      break;
  }
  return sendPiece(piece, false, last, true);
}

void Call::sendStreamed() {
  // Points into the request record, so a change made below goes out with the first piece and tells
  // the server how to read the data that follows.
  uint8_t* letterField = sent_ == QVR_REQ_STORE_OBJECT     ? &req_.args.storeObject.compression
                         : sent_ == QVR_REQ_SYSLOG_MESSAGE ? &req_.args.logMessage.compression
                                                           : &req_.args.store.compression;
  // The caller's 'N' asks the engine to compress; any other letter means the
  // data is sent as the caller gives it.
  const bool engineCompresses = *letterField == QVR_CMP_NONE;
  // Chooses the way the data goes: LZW12 means it is compressed here, DONE that it goes out
  // unchanged under the caller's own letter. A third case, NONE, is set below when compressing is
  // not worth while.
  char dataLetter = engineCompresses ? QVR_CMP_LZW12 : QVR_CMP_DONE;
  if (engineCompresses) *letterField = QVR_CMP_LZW12;

  if (producer_ != nullptr) {
    // The first buffer is fetched before anything is sent, because its length decides whether to
    // compress, and the first piece already has to name the letter.
    nextProducerBuffer();
    if (engineCompresses && QvrCmp_ShouldCompress(QVR_CMP_LZW12, producerLength_) == 0) {
      dataLetter = QVR_CMP_NONE;
      *letterField = QVR_CMP_NONE;
    }
    if (dataLetter == QVR_CMP_LZW12) {
      // The compressor and its buffer are made ready before the first piece, so a failure here
      // returns with nothing sent and the connection still usable.
      const int opened = QvrCmp_Open(QVR_CMP_NONE, QVR_CMP_LZW12, 0, 0, nullptr, &upStream_);
      if (opened != QVRCMP_OK) {
        rc_ = mapCmpRc(opened);
        return;
      }
      upBuffer_ = std::malloc(QVR_COMM_DATA_CHUNK);
      if (upBuffer_ == nullptr) {
        rc_ = QVR_RC_NO_MEMORY;
        return;
      }
    }
  }
  if (sent_ == QVR_REQ_SYSLOG_MESSAGE) {
    // Tells the server whether data pieces follow. The object store is left out of both branches
    // and sends no such mark.
    req_.args.logMessage.more = producer_ != nullptr ? 1 : 0;
  } else if (sent_ != QVR_REQ_STORE_OBJECT) {
    req_.args.store.more = producer_ != nullptr ? 1 : 0;
  }
  // Without a producer the first piece is also the last, and the request is complete.
  if (!sendPiece(req_, true, producer_ == nullptr, false) || producer_ == nullptr) return;

  if (dataLetter != QVR_CMP_LZW12) {
    // Stored data goes out as it is, in pieces of at most one chunk.
    for (;;) {
      // An empty piece marks the end of the data, also when the very first buffer was empty. It is
      // flagged as last so that everything gathered goes out with it.
      if (producerLength_ == 0) {
        sendDataPiece(nullptr, 0, true);
        return;
      }
      auto* bytes = static_cast<uint8_t*>(producerBuffer_);
      // A buffer of two chunks and 10 bytes goes out as three pieces: two full ones and one of 10
      // bytes. No piece is flagged as last here, since only the next call of the producer shows
      // whether more follows.
      for (uint32_t offset = 0; offset < producerLength_; offset += QVR_COMM_DATA_CHUNK) {
        const uint32_t n = std::min(QVR_COMM_DATA_CHUNK, producerLength_ - offset);
        if (!sendDataPiece(bytes + offset, n, false)) return;
      }
      nextProducerBuffer();
    }
  }

  // With no data at all the compressor is told to finish straight away and no buffer is passed in.
  bool ended = producerLength_ == 0;
  for (;;) {
    size_t produced = 0;
    // After output the same input is offered again; the producer is asked for more only when the
    // compressor wants it. The buffer must therefore stay in place until QVRCMP_NEED_INPUT, as
    // fetching the next one may free it.
    const int r = QvrCmp_Process(upStream_, ended ? nullptr : producerBuffer_, ended ? 0 : producerLength_, upBuffer_,
                                 QVR_COMM_DATA_CHUNK, &produced);
    if (r == QVRCMP_OUTPUT) {
      if (produced > 0 && !sendDataPiece(upBuffer_, static_cast<uint32_t>(produced), false)) return;
    } else if (r == QVRCMP_NEED_INPUT) {
      // An empty buffer here turns the following rounds into the finish: the compressor gets no
      // input and gives out what it still holds until QVRCMP_END.
      nextProducerBuffer();
      ended = producerLength_ == 0;
    } else if (r == QVRCMP_END) {
      sendDataPiece(nullptr, 0, true);
      return;
    } else {
      rc_ = mapCmpRc(r);
      conn_->broken = true;  // the server waits for data pieces that will not come
      return;
    }
  }
}

void Call::sendListStreamed() {
  // Not flagged as last, since even an empty list is closed by a piece of its own.
  if (!sendPiece(req_, true, false, false)) return;
  // The callback gets a null address for whatever this request does not carry, so it must test app
  // and value before writing to them.
  const bool withApp = sent_ == QVR_REQ_SERVER_PRINT || sent_ == QVR_REQ_BULK_TEXT_SEARCH;
  const bool withValue = sent_ != QVR_REQ_SERVER_PRINT;
  for (;;) {
    QvrAppGroupInfo* group = nullptr;
    QvrAppInfo* app = nullptr;
    QvrDocRecord* doc = nullptr;
    uint32_t value = 0;
    // With no callback the answer is 0 and doc stays null, which sends an empty list.
    const int answer = nextDoc_ != nullptr ? nextDoc_(s_->callbackCookie, &group, withApp ? &app : nullptr, &doc,
                                                      withValue ? &value : nullptr)
                                           : 0;
    if (answer != 0) {
      rc_ = QVR_RC_CANCELLED;
      // The server is in the middle of the list and waits for the rest.
      disconnectAfter_ = true;
      return;
    }
    QvrRequest piece{};
    piece.code = sent_;
    piece.wordA = windowA_;
    piece.wordB = batchB_;
    piece.wordC = QVR_HEADER_WORD_C_REQUEST;
    QvrListPieceArgs& p = piece.args.listPiece;
    p.piece = QVR_PIECE_DATA;
    // A null document is the regular end of the list, unlike a nonzero answer, which breaks it
    // off. The closing piece carries no document but counts towards the window like the others.
    if (doc == nullptr) {
      sendPiece(piece, false, true, true);
      return;
    }
    // A group is sent only when it differs from the one before: for documents of groups 7, 7 and 9
    // it goes with the first and the third. Documents sorted by group thus keep the request small.
    if (group != nullptr && (!groupSent_ || group->agid != lastGroupId_)) {
      p.changed = 1;
      p.group = group;
      groupSent_ = true;
      lastGroupId_ = group->agid;
      lastGroup_ = group;
    }
    // Set on every piece, also where the group itself is not sent, so that the encoder knows which
    // group the document belongs to.
    piece.currentGroup = lastGroup_;
    if (withApp && app != nullptr && (!appSent_ || app->aid != lastAppId_)) {
      p.app = app;
      appSent_ = true;
      lastAppId_ = app->aid;
    }
    p.doc = doc;
    p.docValue = value;
    if (!sendPiece(piece, false, false, true)) return;
  }
}

// ---- Receiving -------------------------------------------------------------

void Call::clearReply() {
  *reply_ = QvrReply{};
  // A query's decoder needs the group, and the template if there is one, before it reads a hit.
  // Both are lost each time the record is emptied, so they are put back here.
  if (isQuery(sent_)) {
    reply_->queryGroup = req_.args.query.group;
    reply_->hitTemplate = template_;
  }
}

void Call::freeReply() {
  // Frees whatever the reply still points to. Anything handed to the caller or the session must
  // have had its field cleared before this runs. The record is emptied afterwards, so freeing it
  // again finds nothing.
  QvrXdr_Free(QvrXdr_Reply, reply_.get());
  *reply_ = QvrReply{};
}

bool Call::sendContinue() {
  // A record of its own, because req_ is still needed for the replies to come. The stream is left
  // in encode mode; readReplies() sets it back before decoding.
  QvrRequest request{};
  request.session = s_;
  request.code = QVR_REQ_CONTINUE;
  request.wordC = QVR_HEADER_WORD_C_CONTROL;
  QvrComm_BeginMessage(stream_, conn_->sequence + 1);
  stream_->op = QVR_XDR_ENCODE;
  if (!QvrXdr_EncodeRequest(stream_, &request) || !QvrComm_FlushMessage(stream_)) {
    failSend();
    return false;
  }
  return true;
}

// One round per reply: test for a cancel, read, test again, take over the status, let handle() use
// the payload, send a continue if one is due, free the reply. It ends with the handler's last
// reply, a failure or a cancel.
void Call::readReplies() {
  bool sync = true;
  for (;;) {
    clearReply();
    // The template is used again for each hit, so the object text of the previous one is freed
    // here before the next decoding sets that pointer anew.
    if (isQuery(sent_) && template_ != nullptr && template_->locator != nullptr) {
      std::free(template_->locator->objText);
      template_->locator->objText = nullptr;
    }
    if (cancelPending()) {
      cancelWhileReceiving(false);
      return;
    }
    // Skipped when the handler said that the next record follows directly, as list items do;
    // syncing then would look for the start of a reply in the wrong place.
    bool ok = !sync || QvrComm_SyncReply(stream_);
    if (ok) {
      stream_->op = QVR_XDR_DECODE;
      ok = QvrXdr_DecodeReply(stream_, reply_.get());
    }
    if (!ok) {
      rc_ = streamFailure();
      if (firstUse_) disconnectAfter_ = true;
    } else if ((reply_->flags & QVR_REPLY_FLAG_CLOSE) != 0) {
      disconnectAfter_ = true;
    }
    // Tested before the read's own failure is looked at, because a cancel can make the read fail.
    // The call then ends as cancelled, with a resync, and not as a communication error.
    if (cancelPending()) {
      cancelWhileReceiving(true);
      return;
    }
    if (!ok) {
      freeReply();
      return;
    }

    rc_ = reply_->status;
    // The latest reply decides what the session shows; the terminator is forced in case the text
    // fills the whole field.
    std::memcpy(s_->serverMessage, reply_->message, sizeof s_->serverMessage);
    s_->serverMessage[sizeof s_->serverMessage - 1] = '\0';
    // These replies carry a payload worth reading although the status is not OK: the session data
    // of a logon with an expired password, and the value that comes with a refused user change.
    // rc_ keeps the status, so the caller still sees it.
    const bool handled = rc_ == QVR_RC_OK || (sent_ == QVR_REQ_LOGON && rc_ == QVR_RC_PASSWORD_EXPIRED) ||
                         ((sent_ == QVR_REQ_ADD_USER || sent_ == QVR_REQ_UPDATE_USER) && rc_ == QVR_RC_REFUSED);
    if (!handled) {
      freeReply();
      return;
    }
    const Outcome outcome = handle(*reply_);
    if (!outcome.last) {
      sync = !outcome.readOn;
      if (outcome.counted) ++repliesHandled_;
      const uint32_t batch = batchPaused_ ? 0 : batchB_;
      // With a batch of 25 the remainder is 0 at replies 25, 50 and so on. The last reply does not
      // come here, so no continue is sent once the request is over.
      if (outcome.counted && batch != 0 && repliesHandled_ % batch == 0) {
        if (!sendContinue()) {
          freeReply();
          return;
        }
        // After a continue the server starts a new reply, so even a list that was being read on
        // has to sync again.
        sync = true;
      }
    }
    freeReply();
    // The second test matters: flushing a finished bulk document can set rc_ while the handler
    // still expects more replies.
    if (outcome.last || rc_ != QVR_RC_OK) return;
  }
}

void Call::cancelWhileReceiving(bool decoded) {
  // The transport is cancelled first, then the resync brings both sides back in step so that the
  // connection can serve another request. For queries the group goes along with it.
  if (decoded) freeReply();
  if (conn_->funcs.cancel != nullptr) conn_->funcs.cancel(conn_->handle);
  // A local copy, because the resync takes the address of an int. It starts from what is already
  // known and may come back changed.
  int disconnect = disconnectAfter_ ? 1 : 0;
  const QvrAppGroupInfo* group = isQuery(sent_) ? req_.args.query.group : nullptr;
  rc_ = QvrComm_Resync(s_, stream_, &disconnect, group);
  disconnectAfter_ = disconnect != 0;
  // A connection that did not come back in step serves no further request.
  if (rc_ != QVR_RC_CANCELLED) disconnectAfter_ = true;
  // A cancel that is still pending decides the result even when the resync failed;
  // disconnectAfter_ is already set by then, so the connection is closed all the same.
  if (cancelPending()) rc_ = QVR_RC_CANCELLED;
}

Outcome Call::handle(QvrReply& reply) {
  QvrReplyArgs& r = reply.args;
  QvrRequestArgs& a = req_.args;
  Outcome done;
  // Goes by the form that was sent, since that decides the layout of the reply. Records for the
  // caller or the session are moved out and their field cleared; what is left in the reply is
  // freed by readReplies(). The outcome is "last reply" unless a case says otherwise.
  switch (sent_) {
    case QVR_REQ_CONTINUE:
    case QVR_REQ_RESYNC:
      rc_ = QVR_RC_FAILURE;
      return done;
    case QVR_REQ_LOGON: {
      QvrLogonReply& l = r.logon;
      if (userOut_ != nullptr) *userOut_ = l.user;
      std::memcpy(s_->userId, l.userId, sizeof s_->userId);
      std::memcpy(s_->accountInfo, l.accountInfo, sizeof s_->accountInfo);
      s_->clientPid = static_cast<int32_t>(l.clientPid);
      // The records of an earlier logon go first, then the session takes over the new ones.
      // Clearing the two reply fields keeps freeReply() from freeing what the session now owns.
      QvrReq_FreeLogonInfo(s_->logonInfo);
      std::free(s_->systemParms);
      s_->logonInfo = l.logon;
      s_->systemParms = l.parms;
      l.logon = nullptr;
      l.parms = nullptr;
      if (s_->logonInfo != nullptr) s_->logonInfo->userTimeout = l.user.timeout;
      s_->serverType = l.serverType;
      s_->serverCcsid = l.serverCcsid;
      s_->clientAuthority = l.clientAuthority;
      return done;
    }
    case QVR_REQ_ADD_USER:
    case QVR_REQ_UPDATE_USER: {
      QvrUserInfo* target = sent_ == QVR_REQ_ADD_USER ? a.user.user : a.updateUser.user;
      // The user record is copied only on success, but the value below is also delivered when the
      // server refused the change.
      if (reply.status == QVR_RC_OK && r.user.user != nullptr && target != nullptr) *target = *r.user.user;
      if (i32Out_ != nullptr) *i32Out_ = r.user.value;
      return done;
    }
    case QVR_REQ_ADD_GROUP:
    case QVR_REQ_UPDATE_GROUP:
      if (r.group != nullptr && a.group.group != nullptr) *a.group.group = *r.group;
      return done;
    case QVR_REQ_DELETE_GROUP:
    case QVR_REQ_ADD_GROUP_MEMBER:
    case QVR_REQ_DELETE_GROUP_MEMBER:
      if (s_->logonInfo != nullptr) {
        // The server sends a new list after a group change, and it replaces the one from the
        // logon. In a session without logon information the text stays in the reply and is freed
        // with it.
        std::free(s_->logonInfo->inList);
        s_->logonInfo->inList = r.text;
        r.text = nullptr;
      }
      return done;
    case QVR_REQ_ADD_FOLDER:
      // As in the other add requests, the id the server chose is written into the record the
      // caller passed in.
      if (a.folder.folder != nullptr) a.folder.folder->fid = r.value.value;
      return done;
    case QVR_REQ_FOLDER_DEFINITION:
      handOver(recordOut_, r.folder);
      return done;
    case QVR_REQ_GET_APP_GROUP:
      handOver(recordOut_, r.appGroup);
      return done;
    case QVR_REQ_SPARE_37:
      handOver(recordOut_, r.appGroupPerm);
      return done;
    case QVR_REQ_SPARE_45:
      handOver(recordOut_, r.view);
      return done;
    case QVR_REQ_GET_STORAGE_SET:
      handOver(recordOut_, r.set);
      return done;
    case QVR_REQ_RESOURCE_INFO:
      handOver(recordOut_, r.resource);
      return done;
    case QVR_REQ_GET_SYSTEM_PARMS:
      handOver(recordOut_, r.parms);
      return done;
    case QVR_REQ_PRINT_ONE_DOCUMENT:
      handOver(recordOut_, r.text);
      return done;
    case QVR_REQ_ADD_APP_GROUP:
      if (a.appGroup.group != nullptr) {
        a.appGroup.group->agid = r.newAppGroup.agid;
        std::memcpy(a.appGroup.group->agidName, r.newAppGroup.agidName, sizeof a.appGroup.group->agidName);
        a.appGroup.group->agidName[sizeof a.appGroup.group->agidName - 1] = '\0';
      }
      return done;
    case QVR_REQ_ADD_APP:
      if (a.app.app != nullptr) a.app.app->aid = r.value.value;
      return done;
    case QVR_REQ_ADD_STORAGE_NODE:
      if (a.node.node != nullptr) a.node.node->nid = r.node.nid;
      return done;
    case QVR_REQ_ADD_STORAGE_SET:
      if (a.set.set != nullptr) a.set.set->sid = r.value.value;
      return done;
    case QVR_REQ_ADD_PRINTER:
      if (a.printer.printer != nullptr) a.printer.printer->pid = r.value.value;
      return done;
    case QVR_REQ_LOAD_INDEX_ROWS_57:
    case QVR_REQ_LOAD_INDEX_ROWS:
      if (a.loadRows.segment != nullptr) *a.loadRows.segment = r.loadRows.segment;
      if (a.loadRows.load != nullptr) *a.loadRows.load = r.loadRows.load;
      if (u32Out_ != nullptr) *u32Out_ = r.loadRows.value;
      return done;
    case QVR_REQ_SPARE_58:
    case QVR_REQ_SPARE_66:
    case QVR_REQ_CDROM_ID:
    case QVR_REQ_STORE_OBJECT:
    case QVR_REQ_TEXT_LENGTH:
    case QVR_REQ_FREE_ID:
      if (u32Out_ != nullptr) *u32Out_ = r.value.value;
      return done;
    case QVR_REQ_ADD_NOTE:
      if (a.note.note != nullptr) a.note.note->dateTime = r.noteId.noteId;
      return done;
    case QVR_REQ_RETRIEVE_NOTES:
      // The reply is read in the way the request asked for: notes one by one for a callback,
      // otherwise only the flag for the locator.
      if (item_ != nullptr) return handleList(reply);
      if (a.retrieveNotes.locator != nullptr) a.retrieveNotes.locator->annot = static_cast<char>(r.note.flag);
      return done;
    case QVR_REQ_NEXT_LOAD_ID:
      // Copies the whole fixed field, so the caller's buffer must be at least that large however
      // short the id is.
      if (bufferOut_ != nullptr) std::memcpy(bufferOut_, r.loadId.loadId, sizeof r.loadId.loadId);
      return done;
    case QVR_REQ_OBJECT_DATA: {
      QvrDataReply& d = r.data;
      // An empty piece ends the object.
      if (d.data == nullptr || d.length == 0) return done;
      // An answer of 0 means the callback keeps the buffer, which therefore leaves the reply. On
      // any other answer it is freed with the reply.
      if (data_ != nullptr && data_(s_->callbackCookie, d.data, d.length) == 0) d.data = nullptr;
      return Outcome{false, false, true};
    }
    case QVR_REQ_SPARE_STORE_95:
    case QVR_REQ_STORE_DOCUMENT: {
      QvrDocLocator* target = a.store.locator;
      if (target != nullptr) {
        // The caller's old text is freed before the new locator overwrites its pointer, unless
        // both are the same text. It must have come from malloc, or be null. Afterwards the
        // caller's locator owns the new text.
        if (target->objText != r.locator.objText) std::free(target->objText);
        *target = r.locator;
        r.locator.objText = nullptr;
      }
      return done;
    }
    case QVR_REQ_LOCATE_OBJECT:
      if (byteOut_ != nullptr) *byteOut_ = r.locate.source;
      if (recordOut_ != nullptr) {
        storePointer(recordOut_, r.locate.text);
        r.locate.text = nullptr;
      }
      return done;
    case QVR_REQ_BULK_TEXT_SEARCH:
      // A reply with nothing found closes the list of text hits and is not reported to the
      // callback.
      if (r.textHit.found == 0) return done;
      if (textHit_ != nullptr) textHit_(s_->callbackCookie, r.textHit.value, r.textHit.found);
      return Outcome{false, false, true};
    case QVR_REQ_WINDOWS_LOGON_STEP:
      // The server wants another token. This one is kept for the callback, and exchangeFinished_
      // makes run() start a further round. In the other case the logon is complete and the reply
      // names the user.
      if (r.token.more == 1) {
        serverToken_ = r.token.token;
        serverTokenLength_ = r.token.tokenLength;
        r.token.token = nullptr;
        exchangeFinished_ = false;
      } else if (bufferOut_ != nullptr) {
        std::memcpy(bufferOut_, r.token.userId, sizeof r.token.userId);
        bufferOut_[sizeof r.token.userId - 1] = '\0';
      }
      return done;
    case QVR_REQ_AFTER_LOGON:
      s_->clientAuthority = r.value.value;
      return done;
    case QVR_REQ_LIST_PRINTER_PERMS: {
      uint32_t id = r.value.value;
      // The end mark is tested before the callback is called, so it is not taken for an id.
      if (id == kSuccessiveIdsEnd) return done;
      if (item_ != nullptr) item_(s_->callbackCookie, &id);
      return Outcome{false, true, true};
    }
    case QVR_REQ_LIST_USERS: case QVR_REQ_LIST_GROUPS: case QVR_REQ_LIST_FOLDERS: case QVR_REQ_LIST_FOLDER_PERMS:
    case QVR_REQ_LIST_APP_GROUPS: case QVR_REQ_LIST_APP_GROUP_PERMS: case QVR_REQ_LIST_USER_VIEWS:
    case QVR_REQ_LIST_STORAGE_SETS: case QVR_REQ_SPARE_65: case QVR_REQ_LIST_NAMED_QUERIES:
    case QVR_REQ_LIST_SEGMENTS: case QVR_REQ_LIST_PRINTERS: case QVR_REQ_LIST_PROFILES: case QVR_REQ_LIST_ID_PERMS:
      return handleList(reply);
    case QVR_REQ_FOLDER_QUERY_59:
    case QVR_REQ_FOLDER_QUERY_100:
    case QVR_REQ_FOLDER_QUERY:
      return handleHit(reply);
    case QVR_REQ_DOCUMENT_DATA_60:
    case QVR_REQ_DOCUMENT_DATA:
    case QVR_REQ_RESOURCE_DATA:
    case QVR_REQ_OBJECT_TO_CALLBACK:
      return handleData(reply);
    case QVR_REQ_SPARE_92:
    case QVR_REQ_BULK_RETRIEVAL:
      return handleBulk(reply);
    default:
      return done;
  }
}

Outcome Call::handleList(QvrReply& reply) {
  // Every list member of the reply is a record pointer at the payload's start.
  void* record = nullptr;
  // Works for any of the list replies without naming their types; the bytes are copied because the
  // record type differs from code to code. The two codes below name their field instead.
  std::memcpy(&record, &reply.args, sizeof record);
  if (sent_ == QVR_REQ_LIST_USERS) record = reply.args.user.user;
  if (sent_ == QVR_REQ_RETRIEVE_NOTES) record = reply.args.note.note;
  // A null record is the end of the list, not an empty item.
  if (record == nullptr) return Outcome{};
  if (item_ != nullptr && item_(s_->callbackCookie, record) == 0) {
    // The callback keeps the record: it leaves the reply before the reply is freed.
    void* none = nullptr;
    if (sent_ == QVR_REQ_LIST_USERS) {
      reply.args.user.user = nullptr;
    } else if (sent_ == QVR_REQ_RETRIEVE_NOTES) {
      reply.args.note.note = nullptr;
    } else {
      std::memcpy(&reply.args, &none, sizeof none);
    }
  }
  // List items follow each other without a sync. They are counted, but these requests have a batch
  // of 0, so no continue is sent.
  return Outcome{false, true, true};
}

Outcome Call::handleHit(QvrReply& reply) {
  QvrDocRecord* hit = reply.args.hits.doc;
  // A reply without a record ends the hits.
  if (hit == nullptr) return Outcome{};
  // The oldest form does not carry the storage source.
  if (sent_ == QVR_REQ_FOLDER_QUERY_59) hit->source = 0;
  const QvrAppGroupInfo* group = req_.args.query.group;
  if (template_ != nullptr && hit == template_) {
    QvrDocRecord* packed = template_;
    // The template is about to be overwritten by the next hit, so the callback gets a compact
    // copy. packed goes in as the template and comes back as the new record.
    const QvrReqRc packedRc = ops_.pack(group, &packed, area_, 1);
    if (packedRc != QVR_RC_OK) {
      rc_ = packedRc;
      return Outcome{};
    }
    reply.args.hits.doc = nullptr;  // the template stays with the call
    // An answer of 0 leaves the copy with the callback. Otherwise, or with no callback at all, it
    // is freed here at once.
    if (item_ == nullptr || item_(s_->callbackCookie, packed) != 0) ops_.free(group, packed);
    return Outcome{false, false, true};
  }
  // Without a template the decoder made this record for the one hit. It can be handed over
  // directly, and clearing the field keeps it from being freed with the reply.
  if (item_ != nullptr && item_(s_->callbackCookie, hit) == 0) reply.args.hits.doc = nullptr;
  return Outcome{false, false, true};
}

void Call::flushDocument() {
  // Stored data never opens a stream and has been passed on in full. Only a decompressor can still
  // hold output, which a feed without input brings out.
  if (downStream_ == nullptr || !anyData_) return;
  uint32_t produced = 0;
  int32_t kept = 0;
  const QvrReqRc r = QvrComm_FeedData(downLetter_, nullptr, 0, &produced, s_->callbackCookie, data_, 0, &downStream_,
                                      nullptr, &downBuffer_, 0, &kept);
  if (r != QVR_RC_OK) rc_ = r;
}

Outcome Call::handleData(QvrReply& reply) {
  QvrDataReply& d = reply.args.data;
  // The empty closing piece also brings facts about the document, the note flag and the storage
  // source, which go into the caller's record. The 60 form sets only the flag.
  if (d.data == nullptr || d.length == 0) {
    QvrDocRecord* doc = req_.args.docData.doc;
    if ((sent_ == QVR_REQ_DOCUMENT_DATA_60 || sent_ == QVR_REQ_DOCUMENT_DATA) && doc != nullptr) {
      if (doc->locator != nullptr) doc->locator->annot = static_cast<char>(d.status);
      if (sent_ == QVR_REQ_DOCUMENT_DATA) doc->source = d.last;
    }
    if (!anyData_) {
      // An empty document still gets one call, with no data and length 0, so that the receiver
      // learns that the document came and has nothing in it.
      if (data_ != nullptr) data_(s_->callbackCookie, nullptr, 0);
    } else {
      flushDocument();
    }
    return Outcome{};
  }
  const bool first = !anyData_;
  // The first piece settles the letter for the whole document. The object request carries it in
  // another field of the reply.
  if (first) downLetter_ = static_cast<char>(sent_ == QVR_REQ_OBJECT_TO_CALLBACK ? d.last : d.compression);
  anyData_ = true;
  uint32_t produced = 0;
  int32_t kept = 0;
  // The address of d.data goes along so that a callback that keeps a stored piece also takes it
  // out of the reply. For compressed data the callback may keep the output buffer instead, and the
  // input is freed with the reply.
  const QvrReqRc r = QvrComm_FeedData(downLetter_, d.data, d.length, &produced, s_->callbackCookie, data_,
                                      first ? 1 : 0, &downStream_, &d.data, &downBuffer_, 0, &kept);
  if (r != QVR_RC_OK) {
    rc_ = r;
    return Outcome{};
  }
  return Outcome{false, false, true};
}

Outcome Call::handleBulk(QvrReply& reply) {
  QvrBulkReply& b = reply.args.bulk;
  // A header opens the next document and thereby closes the one before, whose remaining output
  // must come out before the callback hears of the new one. It is not counted itself, and the
  // count starts at 0 again: with a batch of 2 the continue follows the document's second data
  // piece.
  if (b.header == 1) {
    if (docOpen_) flushDocument();
    if (bulkDoc_ != nullptr) bulkDoc_(s_->callbackCookie, b.value1, b.value2, b.flag, b.value3);
    repliesHandled_ = 0;
    batchPaused_ = true;
    docOpen_ = true;
    everOpened_ = true;
    anyData_ = false;
    return Outcome{false, false, false};
  }
  if (!everOpened_) return Outcome{};
  batchPaused_ = false;
  // An empty piece ends the whole retrieval, not just one document; between documents the next
  // header does that job.
  if (b.data == nullptr || b.length == 0) {
    if (docOpen_) flushDocument();
    docOpen_ = false;
    return Outcome{};
  }
  // Only the bulk retrieval names a compression; for the other code the data is passed on as it
  // comes.
  const char letter = sent_ == QVR_REQ_BULK_RETRIEVAL ? static_cast<char>(b.compression) : QVR_CMP_DONE;
  const bool first = !anyData_;
  if (first) downLetter_ = letter;
  anyData_ = true;
  uint32_t produced = 0;
  int32_t kept = 0;
  const QvrReqRc r = QvrComm_FeedData(downLetter_, b.data, b.length, &produced, s_->callbackCookie, data_,
                                      first ? 1 : 0, &downStream_, &b.data, &downBuffer_, 0, &kept);
  if (r != QVR_RC_OK) {
    rc_ = r;
    return Outcome{};
  }
  return Outcome{false, false, true};
}

}  // namespace

extern "C" {

void QvrComm_SetLogonWait(uint32_t milliseconds) {
  // 0 brings back the built-in limit, so the watch cannot be set to fire at once by passing 0.
  logonWait().store(milliseconds != 0 ? milliseconds : QVR_COMM_LOGON_WAIT_MS);
}

QvrReqRc QvrComm_Request(QvrSession* session, int32_t code, ...) {
  // Checked while the code is still signed; a negative one would turn into a large number in the
  // conversion below.
  if (session == nullptr || code < 0 || code > QVR_REQ_LAST) return QVR_RC_FAILURE;
  Call call(session, static_cast<uint32_t>(code));
  va_list ap;
  va_start(ap, code);
  // All arguments are read before the request starts, so the argument list is closed before any
  // callback or network wait.
  const bool known = call.collect(ap);
  va_end(ap);
  if (!known) return QVR_RC_FAILURE;
  return call.run();
}

// Passes one piece of a document to the callback, decompressed if its letter asks for it. Stream
// and output buffer belong to the caller and live from piece to piece: open is nonzero for the
// first piece only, and a piece without data brings out what the decompressor still holds.
// produced and kept tell how many bytes were passed on and whether the callback kept a buffer.
QvrReqRc QvrComm_FeedData(char letter, void* data, uint32_t count, uint32_t* produced, void* cookie, QvrDataFn fn,
                          int32_t open, QvrCmpStream** stream, void** owner, void** outBuffer, uint32_t outSize,
                          int32_t* kept) {
  uint32_t handed = 0;
  int32_t keptAny = 0;
  // Every way out goes through this, so the two results are also set when the feed fails part way.
  auto finish = [&](QvrReqRc rc) {
    if (produced != nullptr) *produced = handed;
    if (kept != nullptr) *kept = keptAny;
    return rc;
  };
  if (letter == QVR_CMP_NONE || letter == QVR_CMP_DONE) {
    // Stored data: the piece itself is the output.
    if (data == nullptr || count == 0) return finish(QVR_RC_OK);
    handed = count;
    // An answer of 0 means the callback keeps the piece itself, so the owner's pointer is cleared.
    // Without a callback the bytes are counted and dropped.
    if (fn != nullptr && fn(cookie, data, count) == 0) {
      keptAny = 1;
      if (owner != nullptr) *owner = nullptr;
    }
    return finish(QVR_RC_OK);
  }
  if (stream == nullptr || outBuffer == nullptr) return finish(QVR_RC_FAILURE);
  if (open != 0) {
    const int opened = QvrCmp_Open(letter, QVR_CMP_NONE, 0, 0, nullptr, stream);
    if (opened != QVRCMP_OK) return finish(mapCmpRc(opened));
  }
  // A later piece needs the stream that the first one opened.
  if (*stream == nullptr) return finish(QVR_RC_FAILURE);
  // A buffer that already exists is taken to be this long and is not measured, so outSize has to
  // be the same for all pieces that share it.
  const size_t size = outSize != 0 ? outSize : QVR_COMM_DATA_CHUNK;
  if (*outBuffer == nullptr) {
    *outBuffer = std::malloc(size);
    if (*outBuffer == nullptr) return finish(QVR_RC_NO_MEMORY);
  }
  const bool flush = data == nullptr || count == 0;
  for (;;) {
    size_t n = 0;
    // The same input is offered until the decompressor asks for more or reaches its end, so one
    // small piece can lead to many calls of the callback.
    const int r = QvrCmp_Process(*stream, flush ? nullptr : data, flush ? 0 : count, *outBuffer, size, &n);
    if (r == QVRCMP_OUTPUT) {
      // Not passed on: a call with length 0 is how handleData() reports an empty document.
      if (n == 0) continue;
      handed += static_cast<uint32_t>(n);
      if (fn != nullptr && fn(cookie, *outBuffer, static_cast<uint32_t>(n)) == 0) {
        // The callback took the buffer: the rest goes into a new one.
        keptAny = 1;
        *outBuffer = std::malloc(size);
        // The kept buffer is the callback's by now and the pointer is null, so the caller's
        // clean-up does not free it a second time.
        if (*outBuffer == nullptr) return finish(QVR_RC_NO_MEMORY);
      }
      continue;
    }
    // Both mean that this piece is used up. Whether the document is complete is for the caller to
    // decide from the replies.
    if (r == QVRCMP_NEED_INPUT || r == QVRCMP_END) return finish(QVR_RC_OK);
    return finish(mapCmpRc(r));
  }
}

uint32_t QvrComm_LocalChunkSize(void* /*context*/, QvrDataFn /*sink*/) { return 0; }

void QvrComm_RegisterHitRecordOps(const QvrHitRecordOps* ops) {
  std::lock_guard guard(hitOpsLock());
  // The table is copied, so the caller's own need not outlive this call. Null takes the
  // registration back; queries that start afterwards pass on the decoder's records, while those
  // already running keep the functions they began with.
  hitOpsSlot() = ops != nullptr ? *ops : QvrHitRecordOps{};
}

}  // extern "C"
