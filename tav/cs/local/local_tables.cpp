// Table access of the local archive: reading keys and lists, the verified
// write, the id counters, folder creation and the confinement of names read
// from the archive to their folders.
#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "tav/cs/local/local_state.h"
#include "tav/cs/rt/qvrprof.h"

namespace ostrell::local {
namespace {

constexpr uint32_t kReadBackLimit = 32767;
constexpr int64_t kLoadIdLimit = 999999;

std::string normalise(std::string text) {
  // An ini text cannot carry a NUL byte; such a file reads as empty, as the profile reader treats it.
  if (text.find('\0') != std::string::npos) return {};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string fmt(int64_t v) { return std::to_string(v); }

}  // namespace

std::optional<std::string> readFile(const std::string& path, size_t limit) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data;
  char buf[65536];
  while (data.size() < limit && in.read(buf, sizeof buf).gcount() > 0) {
    data.append(buf, std::min(static_cast<size_t>(in.gcount()), limit - data.size()));
  }
  if (in.bad()) return std::nullopt;
  return data;
}

TableText::TableText(const std::string& path) {
  if (auto data = readFile(path)) text_ = normalise(std::move(*data));
}

std::optional<std::string> TableText::get(const char* section, const char* key, size_t limit) const {
  std::string out(limit + 1, '\0');
  uint32_t n = QvrProf_GetStringFromText(section, key, nullptr, out.data(), static_cast<uint32_t>(out.size()),
                                         text_.c_str());
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

bool TableText::hasSection(const std::string& section) const {
  char out[4];
  QvrProf_GetStringFromText(section.c_str(), nullptr, "", out, sizeof out, text_.c_str());
  return std::strcmp(out, "1") == 0;
}

std::optional<std::string> readValue(const std::string& path, const std::string& section, const char* key,
                                     size_t limit) {
  std::string out(limit + 1, '\0');
  uint32_t n = QvrProf_GetString(section.c_str(), key, nullptr, out.data(), static_cast<uint32_t>(out.size()),
                                 path.c_str());
  if (n == 0) return std::nullopt;
  out.resize(n);
  return out;
}

std::optional<int64_t> toNumber(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return QvrOs_AtoI64(text->c_str());
}

std::optional<int64_t> readNumber(const std::string& path, const std::string& section, const char* key) {
  return toNumber(readValue(path, section, key, 64));
}

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) items.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return items;
}

std::optional<std::vector<std::string>> readList(const std::string& path, const std::string& section,
                                                 const char* key) {
  auto text = readValue(path, section, key, 32767);
  if (!text) return std::nullopt;
  return splitList(*text);
}

std::optional<std::vector<int32_t>> readIdList(const std::string& path, const std::string& section,
                                               const char* key) {
  auto items = readList(path, section, key);
  if (!items) return std::nullopt;
  std::vector<int32_t> ids;
  ids.reserve(items->size());
  for (const std::string& item : *items) ids.push_back(static_cast<int32_t>(QvrOs_AtoI64(item.c_str())));
  return ids;
}

std::string joinIds(const std::vector<int32_t>& ids) {
  std::string out;
  for (int32_t id : ids) {
    if (!out.empty()) out += ',';
    out += std::to_string(id);
  }
  return out;
}

int plainWrite(const std::string& path, const std::string& section, const char* key, const std::string& value) {
  return QvrProf_WriteString(section.c_str(), key, value.c_str(), path.c_str());
}

QvrReqRc verifiedWrite(const std::string& path, const std::string& section, const char* key,
                       const std::string& value) {
  return QvrLocal_WriteTableValue(section.c_str(), key, value.c_str(), path.c_str());
}

bool isSafeName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  }
  return true;
}

std::optional<std::string> joinInside(const std::string& folder, std::string_view name) {
  if (!isSafeName(name)) return std::nullopt;
  std::string path = folder;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return path;
}

}  // namespace ostrell::local

using namespace ostrell::local;

namespace {

// The session whose archive a sessionless operation works on.
LocalSession* running(QvrSession* session) {
  LocalSession* ls = stateOrBound(session);
  return ls != nullptr && ls->archive && ls->archive->built ? ls : nullptr;
}

QvrReqRc nextCounter(const std::string& path, const std::string& section, const char* key,
                     std::optional<int64_t> def, int32_t* out) {
  auto value = readNumber(path, section, key);
  if (!value) {
    if (!def) return QVR_RC_FAILURE;
    value = def;
  }
  *out = static_cast<int32_t>(*value);
  return verifiedWrite(path, section, key, fmt(static_cast<int32_t>(*value) + int64_t{1}));
}

}  // namespace

extern "C" {

QvrReqRc QvrLocal_WriteTableValue(const char* section, const char* key, const char* value, const char* tablePath) {
  if (section == nullptr || tablePath == nullptr) return QVR_RC_FAILURE;
  if (key == nullptr && value != nullptr) return QVR_RC_FAILURE;
  std::string stored;
  bool quoted = false;
  if (value != nullptr) {
    quoted = value[0] == '"';
    stored = (value[0] == '\0' || quoted) ? std::string(value) : '"' + std::string(value) + '"';
  }
  if (QvrProf_WriteString(section, key, value != nullptr ? stored.c_str() : nullptr, tablePath) != 0)
    return QVR_RC_FAILURE;
  if (value == nullptr || value[0] == '\0') return QVR_RC_OK;

  std::string back(kReadBackLimit + 1, '\0');
  uint32_t n = QvrProf_GetString(section, key, "", back.data(), static_cast<uint32_t>(back.size()), tablePath);
  back.resize(n);
  std::string expected(value);
  if (quoted) expected = expected.size() >= 2 ? expected.substr(1, expected.size() - 2) : std::string();
  return QvrOs_StrCmp(back.c_str(), expected.c_str()) == 0 ? QVR_RC_OK : QVR_RC_NOT_CONFIRMED;
}

QvrReqRc QvrLocal_NextLoadId(QvrSession* session, int32_t agid, char out[QVR_LOCAL_LOAD_ID_SIZE]) {
  LocalSession* ls = running(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  const std::string& ag = tablePath(*ls, Table::Ag);
  const std::string section = std::to_string(agid);
  int64_t loadId = readNumber(ag, section, "LOAD_ID").value_or(1);
  std::string suffix = readValue(ag, section, "LOAD_ID_SUFFIX", 64).value_or("FAA");
  if (suffix.size() != 3) return QVR_RC_FAILURE;
  char text[64];
  int len = std::snprintf(text, sizeof text, "%" PRId64 "%.*s", loadId, 3, suffix.c_str());
  if (len < 0 || len >= QVR_LOCAL_LOAD_ID_SIZE) return QVR_RC_FAILURE;

  int64_t value = loadId + 1;
  bool stepped = false;
  if (value > kLoadIdLimit) {
    size_t i = 0;
    for (; i < suffix.size(); ++i) {
      if (suffix[i] == 'Z') {
        suffix[i] = 'F';
        continue;
      }
      ++suffix[i];
      break;
    }
    if (i == suffix.size()) return QVR_RC_FAILURE;  // ZZZ: the load ids of this group are used up
    value = 1;
    stepped = true;
  }
  if (stepped) {
    if (QvrReqRc rc = verifiedWrite(ag, section, "LOAD_ID_SUFFIX", suffix); rc != QVR_RC_OK) return rc;
  }
  std::memcpy(out, text, static_cast<size_t>(len) + 1);
  return verifiedWrite(ag, section, "LOAD_ID", fmt(value));
}

QvrReqRc QvrLocal_NextSegmentId(QvrSession* session, int32_t agid, int32_t* out) {
  LocalSession* ls = running(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextCounter(tablePath(*ls, Table::Ag), std::to_string(agid), "SEG_ID", 1, out);
}

QvrReqRc QvrLocal_NextSystemCounter(int32_t* out, const char* key) {
  LocalSession* ls = running(nullptr);
  if (ls == nullptr || out == nullptr || key == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextCounter(tablePath(*ls, Table::System), "SYSTEM", key, std::nullopt, out);
}

QvrReqRc QvrLocal_NextCdId(QvrSession* session, int32_t* out) {
  if (out == nullptr) return QVR_RC_FAILURE;
  *out = 0;
  LocalSession* ls = running(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  int32_t value = 0;
  QvrReqRc rc = nextCounter(tablePath(*ls, Table::System), "SYSTEM", "CDID", std::nullopt, &value);
  if (rc == QVR_RC_OK) *out = value;
  return rc;
}

QvrReqRc QvrLocal_NextAppCount(int32_t* out) {
  LocalSession* ls = running(nullptr);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextCounter(tablePath(*ls, Table::System), "SYSTEM", "APP_CNT", 1, out);
}

int QvrLocal_MakeDirs(const char* path) {
  if (path == nullptr) return 0;
  const std::string p(path);
  int made = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    if (p[i] != '/') continue;
    if (i == 0 || p[i - 1] == '/') continue;
    if (p[i - 1] == '.' && (i == 1 || p[i - 2] == '/')) continue;
    const std::string folder = p.substr(0, i);
    if (::mkdir(folder.c_str(), 0777) == 0) {
      ++made;
    } else if (errno != EEXIST && errno != EACCES && errno != ENOENT) {
      break;
    }
  }
  return made;
}

}  // extern "C"

namespace ostrell::local {

char* heapText(std::string_view text) {
  char* p = static_cast<char*>(std::malloc(text.size() + 1));
  if (p == nullptr) return nullptr;
  text.copy(p, text.size());
  p[text.size()] = '\0';
  return p;
}

std::vector<int32_t> inListIds(const char* inList) {
  std::vector<int32_t> ids;
  if (inList == nullptr) return ids;
  std::string_view text(inList);
  size_t first = text.find_first_of("0123456789");
  if (first == std::string_view::npos || text.size() < 1 || first >= text.size() - 1) return ids;
  for (const std::string& item : splitList(std::string(text.substr(first, text.size() - 1 - first)))) {
    ids.push_back(static_cast<int32_t>(QvrOs_AtoI64(item.c_str())));
  }
  return ids;
}

}  // namespace ostrell::local
