// Table access of the catalogue writers.
#include "tav/cs/admin/admin_tables.h"

#include <fstream>
#include <iterator>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::admin {
namespace {

// Handed as the default: a key that is missing reads back as this text,
// which no table value holds (both are control characters).
constexpr char kMissing[] = "\x1f\x1e";

}  // namespace

std::optional<Tables> tablesOf(QvrSession* s) {
  const char* root = s != nullptr ? QvrLocal_GetRoot(s) : nullptr;
  if (root == nullptr) return std::nullopt;
  const std::string dir = std::string(root) + "table/";
  return Tables{dir + "user.tbl", dir + "group.tbl", dir + "system.tbl",
                dir + "ss.tbl",   dir + "snode.tbl", dir + "ag.tbl"};
}

std::optional<Tables> boundTables() { return tablesOf(boundSession()); }

std::optional<std::string> get(const std::string& path, const std::string& section, const char* key) {
  // A line is read to the profile reader's limit, so a list is never cut short here.
  std::string out(QVRPROF_LINE_LIMIT + 2, '\0');
  uint32_t n = QvrProf_GetString(section.c_str(), key, kMissing, out.data(), static_cast<uint32_t>(out.size()),
                                 path.c_str());
  out.resize(n);
  if (out == kMissing) return std::nullopt;
  return out;
}

std::optional<int64_t> getNumber(const std::string& path, const std::string& section, const char* key) {
  auto v = get(path, section, key);
  if (!v || v->empty()) return std::nullopt;
  return QvrOs_AtoI64(v->c_str());
}

Snapshot::Snapshot(const std::string& path) {
  // CR LF line ends read as line feeds, as the profile reader of a file takes them.
  std::ifstream in(path, std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (raw.find('\0') != std::string::npos) return;  // no ini text: reads as empty
  text_.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
    text_ += raw[i];
  }
}

std::optional<std::string> Snapshot::get(const std::string& section, const char* key) const {
  std::string out(QVRPROF_LINE_LIMIT + 2, '\0');
  uint32_t n = QvrProf_GetStringFromText(section.c_str(), key, kMissing, out.data(),
                                         static_cast<uint32_t>(out.size()), text_.c_str());
  out.resize(n);
  if (out == kMissing) return std::nullopt;
  return out;
}

std::optional<int64_t> Snapshot::getNumber(const std::string& section, const char* key) const {
  auto v = get(section, key);
  if (!v || v->empty()) return std::nullopt;
  return QvrOs_AtoI64(v->c_str());
}

QvrReqRc confirmed(const std::string& path, const std::string& section, const char* key, const std::string& value) {
  return QvrLocal_WriteTableValue(section.c_str(), key, value.c_str(), path.c_str());
}

QvrReqRc removeSection(const std::string& path, const std::string& section) {
  return QvrLocal_WriteTableValue(section.c_str(), nullptr, nullptr, path.c_str());
}

void plain(const std::string& path, const std::string& section, const char* key, const std::string& value) {
  (void)QvrProf_WriteString(section.c_str(), key, value.c_str(), path.c_str());
}

std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= list.size()) {
    size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    if (end > start) items.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::string join(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out += ',';
    out += item;
  }
  return out;
}

bool oneLine(std::initializer_list<std::string_view> texts) {
  for (std::string_view t : texts) {
    if (t.find_first_of("\r\n") != std::string_view::npos) return false;
  }
  return true;
}

}  // namespace ostrell::admin
