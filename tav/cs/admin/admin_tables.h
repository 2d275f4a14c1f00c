// Table access of the catalogue writers: the paths of the session's tables,
// reads that tell a missing key from an empty one, the two kinds of write and
// the "," lists. Private to tav/cs/admin.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/wire/qvrsession.h"

namespace ostrell::admin {

struct Tables {
  std::string user, group, system, ss, snode, ag;
};

// The tables of the session's archive; nothing when the archive is not open.
std::optional<Tables> tablesOf(QvrSession* s);
// Those of the session bound on this thread (session-less writers).
std::optional<Tables> boundTables();

// Runs a writer on the tables of the session (bound for the writer's length);
// 6 without an open archive.
template <class Writer>
QvrReqRc withTables(QvrSession* s, Writer&& writer) {
  BoundSession bind(s);
  auto t = tablesOf(s);
  if (!t) return QVR_RC_FAILURE;
  return guarded([&]() -> QvrReqRc { return writer(*t); });
}

// A key's value (one pair of quotes removed); nothing when the key is
// missing. An empty value reads as the empty text.
std::optional<std::string> get(const std::string& path, const std::string& section, const char* key);
std::optional<int64_t> getNumber(const std::string& path, const std::string& section, const char* key);

// A table read once, for walks that read a key of every entry of a list.
class Snapshot {
 public:
  explicit Snapshot(const std::string& path);
  std::optional<std::string> get(const std::string& section, const char* key) const;
  std::optional<int64_t> getNumber(const std::string& section, const char* key) const;

 private:
  std::string text_;
};

// A confirmed write (QvrLocal_WriteTableValue); value nullptr removes the key,
// key and value nullptr the section.
QvrReqRc confirmed(const std::string& path, const std::string& section, const char* key, const std::string& value);
QvrReqRc removeSection(const std::string& path, const std::string& section);
// A plain write: the value as formatted; its result is not looked at.
void plain(const std::string& path, const std::string& section, const char* key, const std::string& value);

std::vector<std::string> split(const std::string& list);
std::string join(const std::vector<std::string>& items);

// True when no text holds a CR or LF: such a value would add lines to a table.
bool oneLine(std::initializer_list<std::string_view> texts);

// A fixed text field of a record as a string (never reads past the field).
template <size_t N>
std::string field(const char (&f)[N]) {
  size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  return std::string(f, n);
}

}  // namespace ostrell::admin
