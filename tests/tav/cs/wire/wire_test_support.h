// Helpers of the wire encoding tests: golden bytes written as big-endian
// units and UCS-2 texts, memory streams with real code-page converters
// (UTF-8 client, UCS-2 wire), and encode/decode round trips of one codec.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/server_records.h"
#include "tav/cs/wire/wire_stream.h"
#include "tests/support/temp_dir.h"

namespace wiretest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kUtf8 = 1208;
constexpr uint32_t kWire = 13488;
constexpr uint32_t kAllFlags =
    QVR_XDR_FLAG_LEVEL_842 | QVR_XDR_FLAG_LEVEL_8A0 | QVR_XDR_FLAG_LONG_LOGON_REPLY | QVR_XDR_FLAG_INT64;

inline Bytes units(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

inline Bytes raw(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<uint8_t>(v));
  return out;
}

// Joins pieces of golden bytes.
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// An ASCII text as it travels: byte count (NUL included), UCS-2 high byte
// first (complemented when asked), the zero unit, padding.
inline Bytes text(std::string_view ascii, bool complemented = false) {
  Bytes body;
  for (char c : ascii) {
    const auto u = static_cast<uint8_t>(c);
    body.push_back(complemented ? 0xFF : 0x00);
    body.push_back(complemented ? static_cast<uint8_t>(~u) : u);
  }
  body.push_back(0);
  body.push_back(0);
  Bytes out = units({static_cast<uint32_t>(body.size())});
  out.insert(out.end(), body.begin(), body.end());
  while (out.size() % 4 != 0) out.push_back(0);
  return out;
}

inline Bytes nullText() { return units({0}); }

inline std::string hex(const Bytes& b) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", b[i]);
    out += buf;
    if (i % 4 == 3 && i + 1 < b.size()) out += ' ';
  }
  return out;
}

// Code-page services over a folder of the test program's own (an alias file
// of comments only: UTF-8 and UCS-2 need no tables).
class CodePages {
 public:
  static UconvServices* get() {
    static CodePages pages;
    return pages.services_;
  }
  ~CodePages() {
    if (services_ != nullptr) Uconv_CloseServices(services_);
  }

 private:
  CodePages() {
    dir_.write("qvrcpcs.cfg", "# no aliases\n");
    Uconv_OpenServices(&services_, dir_.str().c_str());
  }
  ostrell::test::TempDir dir_;
  UconvServices* services_ = nullptr;
};

// One stream over memory with a UTF-8 client and the UCS-2 wire.
class Wire {
 public:
  explicit Wire(uint32_t flags = 0, uint32_t clientCcsid = kUtf8) {
    EXPECT_TRUE(QvrXdr_Create(&s, CodePages::get(), clientCcsid, kWire));
    s.flags = flags;
    s.level.replyFlags = (flags & QVR_XDR_FLAG_LEVEL_842) != 0;
    s.level.replyMessage = (flags & QVR_XDR_FLAG_LEVEL_8A0) != 0;
    s.level.longLogonReply = (flags & QVR_XDR_FLAG_LONG_LOGON_REPLY) != 0;
    s.level.int64 = (flags & QVR_XDR_FLAG_INT64) != 0;
  }
  ~Wire() { QvrXdr_CloseConverters(&s, 1); }
  Wire(const Wire&) = delete;
  Wire& operator=(const Wire&) = delete;

  // Starts writing into an empty buffer.
  void writing() {
    m.out.clear();
    QvrXdr_Reset(&s);
    QvrXdr_AttachWriter(s, m);
  }
  // Starts reading the given bytes from their start.
  void reading(const Bytes& bytes) {
    input = bytes;
    m.in = input;
    m.pos = 0;
    QvrXdr_Reset(&s);
    QvrXdr_AttachReader(s, m);
  }
  size_t unread() const { return QvrXdr_Unread(s); }
  // What was written since writing(); closes the window.
  const Bytes& out() {
    QvrXdr_FinishWriter(s, m);
    return m.out;
  }

  QvrXdrStream s{};
  QvrXdrMemory m;
  Bytes input;
};

// Encodes one record with a codec under the flags.
template <class T>
Bytes encode(QvrXdrCodec codec, T& record, uint32_t flags = 0) {
  Wire w(flags);
  w.writing();
  EXPECT_TRUE(codec(&w.s, &record)) << "fault " << w.s.fault << " lastError " << w.s.lastError;
  return w.out();
}

// Decodes bytes into a zeroed record; true when the codec succeeded and used
// every byte. The record is the caller's to free.
template <class T>
bool decode(QvrXdrCodec codec, const Bytes& bytes, T* record, uint32_t flags = 0, uint32_t* fault = nullptr) {
  Wire w(flags);
  w.reading(bytes);
  const bool ok = codec(&w.s, record);
  if (fault != nullptr) *fault = w.s.fault;
  return ok && w.unread() == 0;
}

}  // namespace wiretest
