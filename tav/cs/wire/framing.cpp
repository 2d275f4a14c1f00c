// Wire records and framing: messages cut into plain or compressed records on
// the way out, records read, checked and decompressed on the way back, and
// the resynchronisation after a cancel.
#include "tav/cs/wire/framing.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <new>

#include "tav/cs/wire/reply_watch.h"
#include "tav/cs/wire/request_headers.h"

namespace {

// The codecs work directly in the connection's buffers through the stream's next and avail, and
// window records which buffer is lent out. While one is lent, the connection's own position or
// fill is stale, so QvrComm_PutBytes, QvrComm_GetBytes, QvrComm_FlushMessage and QvrComm_SyncReply
// take the window back before doing anything else. Outgoing bytes collect in sendBuffer and leave
// through QvrComm_SendRecord and QvrComm_WriteRecordHeader. Incoming ones arrive through
// QvrComm_ReadRecord, and refill hands them out to QvrComm_GetBytes.
enum : uint8_t { kNoWindow = 0, kReadWindow = 1, kWriteWindow = 2 };

QvrCommConn* connOf(QvrXdrStream* s) { return s->conn; }


// Takes the stream's window back into the connection: what the codecs
// consumed of a read window, what they wrote into a write window.
void closeWindow(QvrXdrStream* s) {
  QvrCommConn* c = connOf(s);
  if (c->window == kReadWindow) {
    c->position = s->next;
    c->available = s->avail;
  } else if (c->window == kWriteWindow) {
    // The fill level is recovered from how far the codecs moved next, so sendBuffer must not be
    // reallocated while a write window is open.
    c->fill = static_cast<uint32_t>(s->next - c->sendBuffer.data());
    c->sendFree = QVR_COMM_RECORD_SIZE - c->fill;
  }
  s->next = nullptr;
  s->avail = 0;
  c->window = kNoWindow;
}

void openWriteWindow(QvrXdrStream* s) {
  QvrCommConn* c = connOf(s);
  s->next = c->sendBuffer.data() + c->fill;
  s->avail = QVR_COMM_RECORD_SIZE - c->fill;
  c->window = kWriteWindow;
}

void openReadWindow(QvrXdrStream* s) {
  QvrCommConn* c = connOf(s);
  s->next = c->position;
  s->avail = c->available;
  // While the window is open, the count of unread bytes lives only in the stream; closeWindow
  // brings back what is left.
  c->available = 0;
  c->window = kReadWindow;
}

bool compressingLetter(char letter) {
  switch (letter) {
    case QVR_CMP_ZLIB:
    case QVR_CMP_LZW12:
    case QVR_CMP_LZW13:
    case QVR_CMP_LZW14:
    case QVR_CMP_LZW15:
    case QVR_CMP_LZW16:
      return true;
    default:
      return false;
  }
}

bool markBroken(QvrCommConn* c) {
  c->broken = true;
  return false;
}

// One TavCOM_Recv for `count` more bytes of the current record.
bool receive(QvrCommConn* c, uint32_t count) {
  // Adds what arrived to received even when the count is short, so a later call can ask for just
  // the rest. If 300 bytes of a 1000-byte record are in, QvrComm_ReadRecord skips the header read
  // and asks for 700.
  if (c->funcs.recv == nullptr) return markBroken(c);
  const int32_t n = c->funcs.recv(c->handle, c->receiveBuffer.data() + c->received, count);
  if (n > 0) c->received += static_cast<uint32_t>(std::min<int64_t>(n, count));
  if (n == static_cast<int32_t>(count)) return true;
  // A short count that is not a failure is a cancelled wait: the record
  // stays half read and the next read goes on with it.
  if (n < 0 || n > static_cast<int32_t>(count)) c->broken = true;
  return false;
}

// Hands out the next part of the current record: a plain body at once, a
// compressed one through the decompressor. Leaves `available` set, or the
// read state at "must read" when the record is spent.
bool refill(QvrCommConn* c) {
  // A true result does not promise bytes: available may still be 0 after a change of state, and
  // QvrComm_GetBytes then loops and looks again.
  if (!c->bodyCompressed) {
    if (c->bodyLeft > 0) {
      // Nothing of the body has been handed out yet, so this points at its first byte. Setting
      // bodyLeft to 0 makes the next call ask for a new record.
      c->position = c->receiveBuffer.data() + c->recordLength - c->bodyLeft;
      c->available = c->bodyLeft;
      c->bodyLeft = 0;
      c->readState = QVR_COMM_IN_USE;
    } else {
      c->readState = QVR_COMM_MUST_READ;
    }
    return true;
  }
  if (!c->decompressing) {
    // The message ended inside this record; whatever follows needs a new one.
    c->readState = QVR_COMM_MUST_READ;
    return true;
  }
  // The whole body is passed again on each call, since no offset is kept here; how far it has been
  // consumed is known only to the decompress stream. A null input of length 0 tells it that the
  // message has no more input.
  const uint8_t* in = c->flushing ? nullptr : c->receiveBuffer.data() + c->bodyOffset;
  const size_t inLength = c->flushing ? 0 : c->recordLength - c->bodyOffset;
  size_t produced = 0;
  const int rc = QvrCmp_Process(c->decompressStream, in, inLength, c->decompressBuffer.data(),
                                c->decompressBuffer.size(), &produced);
  switch (rc) {
    case QVRCMP_OUTPUT:
      c->position = c->decompressBuffer.data();
      c->available = static_cast<uint32_t>(produced);
      c->readState = QVR_COMM_IN_USE;
      return true;
    case QVRCMP_NEED_INPUT:
      // After the message's last record the decompressor may still hold output, so the next call
      // flushes it instead of waiting for a record that will not come. Asking for input again
      // while flushing ends the record.
      if ((c->recvFlags & QVR_COMM_FLAG_LAST) != 0 && !c->flushing) {
        c->flushing = true;
      } else {
        c->readState = QVR_COMM_MUST_READ;
      }
      return true;
    case QVRCMP_END:
      c->decompressing = false;
      c->readState = QVR_COMM_MUST_READ;
      return true;
    default:
      return markBroken(c);
  }
}

}  // namespace

QvrCommConn::~QvrCommConn() {
  QvrCmp_Close(compressStream);
  QvrCmp_Close(decompressStream);
}

extern "C" {

QvrXdrStream* QvrComm_NewConnection(void) {
  try {
    // Both objects stay in unique_ptrs until every allocation has succeeded, so a failure part way
    // frees what was already made. The stream cannot be used for messages until
    // QvrComm_InitConnection has set its reader and writer.
    auto stream = std::make_unique<QvrXdrStream>();
    auto conn = std::make_unique<QvrCommConn>();
    conn->sendBuffer.resize(QVR_COMM_RECORD_SIZE);
    conn->receiveBuffer.resize(QVR_COMM_RECORD_SIZE);
    stream->op = QVR_XDR_FREE;
    stream->conn = conn.release();
    return stream.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

bool QvrComm_InitConnection(QvrXdrStream* s, UconvServices* services, uint32_t clientCcsid, uint32_t wireCcsid) {
  if (!QvrXdr_Create(s, services, clientCcsid, wireCcsid)) return false;
  s->reader = QvrComm_GetBytes;
  s->writer = QvrComm_PutBytes;
  s->next = nullptr;
  s->avail = 0;
  s->remainingKnown = 0;
  QvrCommConn* c = connOf(s);
  c->window = kNoWindow;
  c->readState = QVR_COMM_MUST_READ;
  c->recvSequence = 0;
  c->received = 0;
  c->available = 0;
  c->sequence = 0;
  // Filling starts behind the space for a plain header, which QvrComm_WriteRecordHeader later
  // writes in place.
  c->fill = QVR_COMM_PLAIN_HEADER;
  c->sendFree = QVR_COMM_RECORD_SIZE - QVR_COMM_PLAIN_HEADER;
  c->sent = 0;
  c->sendRecordLength = QVR_COMM_EXTENDED_HEADER;
  c->compressing = false;
  c->broken = false;
  return true;
}

void QvrComm_FreeConnection(QvrXdrStream* s) {
  if (s == nullptr) return;
  std::unique_ptr<QvrXdrStream> stream(s);
  // Destroyed before the stream, being declared after it; its destructor closes both compression
  // streams.
  std::unique_ptr<QvrCommConn> conn(s->conn);
  s->conn = nullptr;
}

// QvrComm_SendRecord looks at this only while the message is still plain, so a change made once
// compression has started takes effect with the next message.
void QvrComm_SetCompression(QvrXdrStream* s, int flag) { connOf(s)->compressionAllowed = flag != 0; }

bool QvrComm_CloseConverters(QvrXdrStream* s, uint32_t clientCcsid) {
  return QvrXdr_CloseConverters(s, clientCcsid != 0 ? 1 : 0);
}

void QvrComm_BeginMessage(QvrXdrStream* s, uint32_t sequence) {
  QvrCommConn* c = connOf(s);
  // Must come before fill is reset, because closing a write window recomputes fill from the old
  // position. Bytes of an earlier message that were not flushed are dropped.
  closeWindow(s);
  QvrXdr_Reset(s);
  c->sequence = sequence;
  c->fill = QVR_COMM_PLAIN_HEADER;
  c->sendFree = QVR_COMM_RECORD_SIZE - QVR_COMM_PLAIN_HEADER;
  c->compressing = false;
  c->sent = 0;
  c->sendRecordLength = QVR_COMM_EXTENDED_HEADER;
  c->sendLetter = QVR_CMP_ZLIB;
  c->lastRecordSent = false;
  c->messageRecords = 0;
  openWriteWindow(s);
}

bool QvrComm_PutBytes(QvrXdrStream* s, const void* bytes, uint32_t count) {
  QvrCommConn* c = connOf(s);
  closeWindow(s);
  const auto* in = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // A full buffer is sent only when another byte has to go in. A message that ends exactly at
    // the buffer's end therefore leaves that record to QvrComm_FlushMessage, which sends it as the
    // last one.
    if (c->fill == QVR_COMM_RECORD_SIZE && !QvrComm_SendRecord(c, false)) return false;
    const uint32_t n = std::min(count, QVR_COMM_RECORD_SIZE - c->fill);
    std::memcpy(c->sendBuffer.data() + c->fill, in, n);
    c->fill += n;
    in += n;
    count -= n;
  }
  openWriteWindow(s);
  return true;
}

bool QvrComm_WriteRecordHeader(QvrCommConn* c) {
  // Sends one whole record, from compressBuffer or sendBuffer, whose first bytes were left free
  // for the header. The length in the header counts the header itself.
  uint8_t* record = c->compressing ? c->compressBuffer.data() : c->sendBuffer.data();
  const uint32_t length = c->compressing ? c->sendRecordLength : c->fill;
  if (c->sent == 0) {
    if (c->compressing) {
      QvrXdr_WriteBe32(record, QVR_COMM_EXTENDED_MARK);
      QvrXdr_WriteBe32(record + 4, length);
      QvrXdr_WriteBe32(record + 8, c->sequence);
      QvrXdr_WriteBe32(record + 12, static_cast<uint8_t>(c->sendLetter));
      QvrXdr_WriteBe32(record + 16, c->sendFlags);
    } else {
      QvrXdr_WriteBe32(record, c->sequence);
      QvrXdr_WriteBe32(record + 4, length);
    }
  }
  if (c->funcs.send == nullptr) return markBroken(c);
  const int32_t n = c->funcs.send(c->handle, record + c->sent, length - c->sent);
  if (n > 0) c->sent += static_cast<uint32_t>(std::min<int64_t>(n, length - c->sent));
  // Nothing is resumed: a record the server got only part of leaves the
  // connection out of step.
  if (c->sent != length) return markBroken(c);
  ++c->messageRecords;
  c->sent = 0;
  // Back to an empty compressed record; QvrComm_SendRecord sets the length again afterwards if it
  // has bytes to carry over.
  c->sendRecordLength = QVR_COMM_EXTENDED_HEADER;
  return true;
}

bool QvrComm_SendRecord(QvrCommConn* c, bool last) {
  const uint32_t body = c->fill - QVR_COMM_PLAIN_HEADER;
  if (!c->compressing) {
    // Compression starts with the first record whose body exceeds the threshold and then holds for
    // the rest of the message. A short tail also goes through the compressor, because it belongs
    // to the same compressed stream.
    if (!c->compressionAllowed || body <= QVR_COMM_COMPRESS_ABOVE) {
      if (!QvrComm_WriteRecordHeader(c)) return false;
      c->fill = QVR_COMM_PLAIN_HEADER;
      return true;
    }
    c->sendFlags = 0;
    try {
      c->compressBuffer.resize(QVR_COMM_COMPRESS_OUT_SIZE);
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (QvrCmp_Open(QVR_CMP_NONE, c->sendLetter, 0, 0, nullptr, &c->compressStream) != QVRCMP_OK) return false;
    // Set only once the compressor is open, since QvrComm_WriteRecordHeader chooses its buffer and
    // header form by it.
    c->compressing = true;
    c->sendRecordLength = QVR_COMM_EXTENDED_HEADER;
  }

  const uint8_t* in = c->sendBuffer.data() + QVR_COMM_PLAIN_HEADER;
  bool flushing = false;
  for (;;) {
    size_t produced = 0;
    const int rc = QvrCmp_Process(c->compressStream, flushing ? nullptr : in, flushing ? 0 : body,
                                  c->compressBuffer.data() + c->sendRecordLength,
                                  QVR_COMM_COMPRESS_OUT_SIZE - c->sendRecordLength, &produced);
    if (rc == QVRCMP_OUTPUT) {
      const uint32_t total = c->sendRecordLength + static_cast<uint32_t>(produced);
      // Output may run past the record size. If it ends 300 bytes beyond, a full record is sent,
      // the 300 bytes move behind the header space, and sendRecordLength becomes the extended
      // header plus 300, where the next output is appended.
      const uint32_t overflow = total > QVR_COMM_RECORD_SIZE ? total - QVR_COMM_RECORD_SIZE : 0;
      c->sendRecordLength = total - overflow;
      // In the flush phase, output that leaves room in the record is the
      // compressor's end: the message's last record.
      const bool final = flushing && overflow == 0;
      if (final) c->sendFlags |= QVR_COMM_FLAG_LAST;
      if (!QvrComm_WriteRecordHeader(c)) return false;
      if (final) c->lastRecordSent = true;
      if (overflow > 0) {
        // Only after the send, as the move overwrites the record just sent. The carried bytes may
        // stay here until a later call of this function.
        std::memmove(c->compressBuffer.data() + QVR_COMM_EXTENDED_HEADER,
                     c->compressBuffer.data() + QVR_COMM_RECORD_SIZE, overflow);
        c->sendRecordLength = QVR_COMM_EXTENDED_HEADER + overflow;
      }
      // Stays set for the rest of the message. The reader opens a new decompressor for a
      // compressed record without this flag, so only the first may lack it.
      c->sendFlags |= QVR_COMM_FLAG_CONTINUATION;
      continue;
    }
    if (rc == QVRCMP_NEED_INPUT) {
      if (!last) break;  // the compressor keeps its state for the next full buffer
      flushing = true;
      continue;
    }
    if (rc == QVRCMP_END) {
      // The end can come without a final output, or with carried bytes still waiting. This record,
      // which may have an empty body, then takes the last flag; lastRecordSent prevents a second
      // one.
      if (!c->lastRecordSent) {
        c->sendFlags |= QVR_COMM_FLAG_LAST;
        if (!QvrComm_WriteRecordHeader(c)) return false;
        c->lastRecordSent = true;
      }
      break;
    }
    return false;
  }
  // The compressor has taken the whole body by now, so the buffer can be filled anew.
  c->fill = QVR_COMM_PLAIN_HEADER;
  return true;
}

bool QvrComm_FlushMessage(QvrXdrStream* s) {
  // Brings the codecs' last bytes into fill before sending. No window is opened again; the next
  // message starts with QvrComm_BeginMessage.
  closeWindow(s);
  return QvrComm_SendRecord(connOf(s), true);
}

bool QvrComm_ReadRecord(QvrCommConn* c) {
  // Can be called again after a cancelled wait: received counts header and body together, and the
  // header is parsed anew from the buffer each time.
  if (c->received < QVR_COMM_PLAIN_HEADER && !receive(c, QVR_COMM_PLAIN_HEADER - c->received)) return false;
  const uint8_t* header = c->receiveBuffer.data();
  const uint32_t first = QvrXdr_ReadBe32(header);
  const uint32_t length = QvrXdr_ReadBe32(header + 4);
  const bool extended = first == QVR_COMM_EXTENDED_MARK;
  // A length that cannot hold its own header, or beyond any record a server
  // sends, leaves no way to find the next record.
  if (length < (extended ? QVR_COMM_EXTENDED_HEADER : QVR_COMM_PLAIN_HEADER) || length > QVR_COMM_MAX_RECORD) {
    return markBroken(c);
  }
  if (length > c->receiveBuffer.size()) {
    try {
      c->receiveBuffer.resize(length);
    } catch (const std::bad_alloc&) {
      return markBroken(c);
    }
    // The resize may have moved the buffer.
    header = c->receiveBuffer.data();
  }
  if (c->received < length && !receive(c, length - c->received)) return false;
  // Cleared only when the record is complete; a value above 0 between calls means a half-read
  // record.
  c->received = 0;

  c->recordLength = length;
  if (extended) {
    c->recvSequence = QvrXdr_ReadBe32(header + 8);
    c->recvLetter = static_cast<char>(QvrXdr_ReadBe32(header + 12) & 0xFF);
    c->recvFlags = QvrXdr_ReadBe32(header + 16);
    c->bodyOffset = QVR_COMM_EXTENDED_HEADER;
  } else {
    c->recvSequence = first;
    c->recvLetter = QVR_CMP_NONE;
    c->recvFlags = 0;
    c->bodyOffset = QVR_COMM_PLAIN_HEADER;
  }
  c->bodyLeft = length - c->bodyOffset;
  if (compressingLetter(c->recvLetter)) {
    c->bodyCompressed = true;
    try {
      c->decompressBuffer.resize(QVR_COMM_DECOMPRESS_SIZE);
    } catch (const std::bad_alloc&) {
      return markBroken(c);
    }
    // A continuation record goes on with the decompressor its message already opened; opening
    // another here would lose the state its data depends on.
    if ((c->recvFlags & QVR_COMM_FLAG_CONTINUATION) == 0) {
      if (QvrCmp_Open(c->recvLetter, QVR_CMP_NONE, 0, 0, nullptr, &c->decompressStream) != QVRCMP_OK) {
        return markBroken(c);
      }
      c->decompressing = true;
    }
    c->flushing = false;
  } else if (c->recvLetter == QVR_CMP_NONE || c->recvLetter == QVR_CMP_DONE) {
    c->bodyCompressed = false;
  } else {
    return markBroken(c);
  }
  // With this set, the sequence checks in QvrComm_SyncReply and QvrComm_GetBytes hold for whatever
  // record arrives.
  if (c->followPeerSequence) c->sequence = c->recvSequence;
  c->readState = QVR_COMM_JUST_READ;
  c->available = 0;
  return true;
}

bool QvrComm_SyncReply(QvrXdrStream* s) {
  QvrCommConn* c = connOf(s);
  closeWindow(s);
  // Finishes a half-read record first, then drops records until one carries the current sequence.
  // With sequence 8 and a record of message 7 half read, that record is completed and discarded,
  // and reading goes on to the first record of 8, whose body is left for QvrComm_GetBytes.
  while (c->received > 0 || c->recvSequence != c->sequence) {
    if (!QvrComm_ReadRecord(c)) return false;
  }
  QvrXdr_Reset(s);
  return true;
}

bool QvrComm_GetBytes(QvrXdrStream* s, void* buffer, uint32_t count) {
  QvrCommConn* c = connOf(s);
  closeWindow(s);
  auto* out = static_cast<uint8_t*>(buffer);
  while (count > 0) {
    if (c->readState == QVR_COMM_MUST_READ) {
      if (!QvrComm_ReadRecord(c)) return false;
      if (c->recvSequence != c->sequence) {
        // A record of another message in the middle of a reply.
        c->readState = QVR_COMM_MUST_READ;
        // Drops the foreign record's body, so a later read starts with a new record. The
        // connection is not marked broken, because the record boundary is still known.
        c->bodyLeft = 0;
        return false;
      }
    }
    if (c->available == 0) {
      if (!refill(c)) return false;
      continue;
    }
    const uint32_t n = std::min(count, c->available);
    std::memcpy(out, c->position, n);
    out += n;
    c->position += n;
    c->available -= n;
    count -= n;
  }
  // With nothing left the stream keeps an avail of 0, so no stale bytes can be read through it.
  if (c->available > 0) openReadWindow(s);
  return true;
}

int QvrComm_Resync(QvrSession* session, QvrXdrStream* s, int* disconnect, const QvrAppGroupInfo* group) {
  QvrCommConn* c = connOf(s);
  // An error noted by the codecs is told apart from a failed transfer.
  auto failure = [s] { return s->lastError != 0 ? QVR_RC_ENCODING : QVR_RC_COMM_FAILURE; };

  QvrRequest request{};
  request.session = session;
  request.code = QVR_REQ_RESYNC;
  request.wordC = QVR_HEADER_WORD_C_CONTROL;
  // The user's cancel must end the wait even when the server has stopped
  // answering: a resync it does not answer in time gives the connection up.
  const ostrell::wire::ReplyWatch watch(c, std::chrono::milliseconds(QVR_COMM_RESYNC_WAIT_MS));
  // The new sequence number is what lets QvrComm_SyncReply tell leftover records of the cancelled
  // reply from the answer to this request.
  QvrComm_BeginMessage(s, c->sequence + 1);
  s->op = QVR_XDR_ENCODE;
  if (!QvrXdr_EncodeRequest(s, &request) || !QvrComm_FlushMessage(s)) return failure();

  auto reply = std::make_unique<QvrReply>();
  for (bool first = true;; first = false) {
    *reply = QvrReply{};
    reply->queryGroup = group;
    // Needed only once: QvrComm_GetBytes refuses records of any other sequence, so later rounds
    // read further replies under the resync's own number until the one with the resync code.
    if (first && !QvrComm_SyncReply(s)) return failure();
    s->op = QVR_XDR_DECODE;
    const bool ok = QvrXdr_DecodeReply(s, reply.get());
    // Code and flags are copied before the reply is released, which also happens after a failed
    // decode.
    const uint32_t code = reply->code;
    const uint32_t flags = reply->flags;
    QvrXdr_Free(QvrXdr_Reply, reply.get());
    if (!ok) return failure();
    if (code == QVR_REQ_RESYNC) {
      // Only ever set to 1 here, so the caller must clear it beforehand.
      if ((flags & QVR_REPLY_FLAG_CLOSE) != 0 && disconnect != nullptr) *disconnect = 1;
      // This is the successful outcome: the connection is in step again and the user's request
      // counts as cancelled.
      return QVR_RC_CANCELLED;
    }
  }
}

}  // extern "C"
