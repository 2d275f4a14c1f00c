// One fuzz input against the wire decoders: the first bytes choose what is
// decoded (a reply, a request, or one of the server records), the stream's
// level, whether the reader knows how much is left, and a connection or not;
// the rest is the peer's bytes. Whatever the decode makes of them is then
// freed twice. Used by the libFuzzer target (fuzz/) and by a bounded run in
// the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/server_records.h"
#include "tav/cs/wire/wire_stream.h"

namespace wirefuzz {

struct Target {
  QvrXdrCodec codec;
  size_t size;
  bool typed;
};

inline const Target kTargets[] = {
    {QvrXdr_Reply, sizeof(QvrReply), false},
    {QvrXdr_Request, sizeof(QvrRequest), false},
    {QvrXdr_UserInfo, sizeof(QvrUserInfo), false},
    {QvrXdr_FolderInfoFull, sizeof(QvrFolderInfo), false},
    {QvrXdr_FolderField, sizeof(QvrFolderField), false},
    {QvrXdr_AppGroupInfo, sizeof(QvrAppGroupInfo), false},
    {QvrXdr_AppGroupField, sizeof(QvrAppGroupField), false},
    {QvrXdr_StorageSetInfo, sizeof(QvrStorageSetInfo), false},
    {QvrXdr_ServerNote, sizeof(QvrServerNote), false},
    {QvrXdr_DocRecord, sizeof(QvrDocRecord), true},
    {QvrXdr_DocChain, sizeof(QvrDocChain), true},
    {QvrXdr_DocBlockList, sizeof(QvrDocBlockList), true},
    {QvrXdr_TextSearchTerm, sizeof(QvrTextSearchTerm), false},
    {QvrXdr_AppGroupChain, sizeof(QvrAppGroupChain), false},
    {QvrXdr_MsgParm, sizeof(QvrMsgParm), false},
    {QvrXdr_QueryField, sizeof(QvrQueryField), false},
    {QvrXdr_LogonInfoLong, sizeof(QvrLogonInfo), false},
};
inline constexpr size_t kTargetCount = sizeof kTargets / sizeof kTargets[0];

// The group that types documents: one field of every type letter.
inline const QvrAppGroupInfo* typingGroup() {
  static QvrAppGroupField fields[7];
  static QvrAppGroupInfo group;
  static bool made = false;
  if (!made) {
    const char types[] = {'B', 'D', 'I', 'N', 'S', 'T', 'X'};
    for (int i = 0; i < 7; ++i) {
      fields[i].type = types[i];
      fields[i].stringLen = 10;
    }
    group.agid = 1;
    group.fieldCount = 7;
    group.fields = fields;
    made = true;
  }
  return &group;
}

struct Source {
  const uint8_t* data;
  size_t size;
  size_t pos;
};

inline bool readSource(QvrXdrStream* s, void* buffer, uint32_t count) {
  auto* src = static_cast<Source*>(s->io);
  if (count > src->size - src->pos) return false;
  std::memcpy(buffer, src->data + src->pos, count);
  src->pos += count;
  if (s->remainingKnown) s->remaining = src->size - src->pos;
  return true;
}

struct FakeConnection {
  int unused;
};

// A document record of kind 1 in one block, with an 11-byte slot for the
// 'S' field of the typing group (STRING_LEN 10), as a hit template is made.
struct PackedTemplate {
  PackedTemplate() {
    const size_t cells = 7;
    block = static_cast<uint8_t*>(std::calloc(1, sizeof(QvrDocRecord) + sizeof(QvrDocLocator) +
                                                     cells * sizeof(QvrValue) + 11));
    record = reinterpret_cast<QvrDocRecord*>(block);
    record->kind = QVR_DOC_KIND_PACKED;
    record->locator = reinterpret_cast<QvrDocLocator*>(block + sizeof(QvrDocRecord));
    record->values = reinterpret_cast<QvrValue*>(block + sizeof(QvrDocRecord) + sizeof(QvrDocLocator));
    record->values[4].s = reinterpret_cast<char*>(record->values + cells);
  }
  ~PackedTemplate() {
    // What a decode may have put beside the block: the object text and a 'T' text.
    if (record->locator != nullptr) std::free(record->locator->objText);
    if (record->values != nullptr) std::free(record->values[5].s);
    std::free(block);
  }
  PackedTemplate(const PackedTemplate&) = delete;
  PackedTemplate& operator=(const PackedTemplate&) = delete;
  uint8_t* block;
  QvrDocRecord* record;
};

// Decodes and frees; the converters are those of `services` (UTF-8 client,
// UCS-2 wire), or none when it is null.
inline int fuzzOne(const uint8_t* data, size_t size, UconvServices* services) {
  if (size < 3) return 0;
  const Target& target = kTargets[data[0] % kTargetCount];
  const uint8_t level = data[1];
  const uint8_t mode = data[2];
  Source src{data + 3, size - 3, 0};

  QvrXdrStream s{};
  if (services != nullptr && !QvrXdr_Create(&s, services, 1208, 13488)) return 0;
  static FakeConnection conn;
  s.op = QVR_XDR_DECODE;
  s.reader = readSource;
  s.io = &src;
  s.remainingKnown = (mode & 0x1) != 0;
  s.remaining = src.size;
  s.conn = (mode & 0x2) != 0 ? reinterpret_cast<QvrCommConn*>(&conn) : nullptr;
  s.stringMode = (mode & 0x4) != 0 ? QVR_XDR_STRING_COMPLEMENTED : QVR_XDR_STRING_NORMAL;
  uint32_t options = 0;
  uint32_t options2 = 0;
  if ((level & 0x1) != 0) options |= QVR_OPT_LEVEL_842;
  if ((level & 0x2) != 0) options |= QVR_OPT_LEVEL_8A0;
  if ((level & 0x4) != 0) options2 |= QVR_OPT2_LONG_LOGON_REPLY;
  if ((level & 0x8) != 0) options2 |= QVR_OPT2_INT64;
  QvrXdr_SetLevel(&s, options, options2);
  const QvrAppGroupInfo* group = typingGroup();
  s.group = target.typed ? group : nullptr;

  void* record = std::calloc(1, target.size);
  if (record == nullptr) return 0;
  // A query's reply record: the group and, when asked, a packed template.
  PackedTemplate templ;
  if (target.codec == QvrXdr_Reply) {
    auto* reply = static_cast<QvrReply*>(record);
    reply->queryGroup = group;
    if ((mode & 0x8) != 0) reply->hitTemplate = templ.record;
  }
  target.codec(&s, record);

  QvrXdrStream f{};
  f.op = QVR_XDR_FREE;
  f.group = s.group;
  target.codec(&f, record);
  target.codec(&f, record);
  std::free(record);
  QvrXdr_CloseConverters(&s, 1);
  return 0;
}

}  // namespace wirefuzz
