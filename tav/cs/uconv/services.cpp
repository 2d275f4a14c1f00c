// The code-page services: where the code-page data lives, the alias table of
// qvrcpcs.cfg, and the name that belongs to a CCSID.
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>

#include "platform/os/install_dir.h"
#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

std::string defaultCodePageFolder() {
  // The build tree's bin/ and an installed bin/ hold qvrcpcs.cfg and uconvtab/.
  return ostrell::os::installDir().string();
}

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

enum class LineResult { kEntry, kNone, kInvalid };

// One line of the alias file, without its line end.
LineResult parseAliasLine(std::string_view line, UconvAlias& alias) {
  size_t end = line.size();
  while (end > 0 && isSpace(line[end - 1])) --end;
  line = line.substr(0, end);

  // A decimal number, as strtol reads it, that white space must follow.
  size_t pos = 0;
  bool negative = false;
  if (pos < line.size() && (line[pos] == '+' || line[pos] == '-')) negative = line[pos++] == '-';
  size_t digitsStart = pos;
  int64_t value = 0;
  while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') {
    if (value < INT64_C(1) << 40) value = value * 10 + (line[pos] - '0');
    ++pos;
  }
  if (pos == digitsStart || pos >= line.size() || !isSpace(line[pos])) return LineResult::kInvalid;
  while (pos < line.size() && isSpace(line[pos])) ++pos;
  if (pos < line.size() && line[pos] == '#') return LineResult::kNone;
  size_t nameStart = pos;
  while (pos < line.size() && !isSpace(line[pos]) && line[pos] != '#') ++pos;
  alias.ccsid = static_cast<int32_t>(negative ? -value : value);
  alias.name.assign(line.substr(nameStart, std::min(pos - nameStart, kNameMax)));
  return LineResult::kEntry;
}

UconvRc readAliasFile(const std::string& path, std::vector<UconvAlias>& aliases) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return UCONV_OTHER_FAILURE;
  UconvRc rc = UCONV_OK;
  std::string line;
  while (std::getline(file, line)) {
    // A line as the original line reader saw it: its characters plus the line feed.
    size_t rawLength = line.size() + (file.eof() ? 0 : 1);
    if (rawLength <= 1 || line[0] == '#' || isSpace(line[0])) continue;
    UconvAlias alias;
    switch (parseAliasLine(line, alias)) {
      case LineResult::kInvalid:
        rc = UCONV_OTHER_FAILURE;  // reading goes on; the services fail at the end
        break;
      case LineResult::kNone:
        break;
      case LineResult::kEntry:
        try {
          aliases.push_back(std::move(alias));
        } catch (const std::bad_alloc&) {
          return UCONV_NO_MEMORY;
        }
        break;
    }
  }
  if (file.bad()) return UCONV_OTHER_FAILURE;
  return rc;
}

}  // namespace

UconvRc nameOfCcsid(const UconvServices* services, int32_t ccsid, std::string& name) {
  const std::string* found = nullptr;
  for (const UconvAlias& alias : services->aliases) {
    if (alias.ccsid == ccsid && !alias.name.empty()) found = &alias.name;  // the last line wins
  }
  if (found != nullptr) {
    name = *found;
    return UCONV_OK;
  }
  if (ccsid == UCONV_CCSID_NONE) return UCONV_NOT_SUPPORTED;
  if (Uconv_IsUcs2Ccsid(ccsid)) {
    name = "UCS-2";
  } else if (Uconv_IsUtf8Ccsid(ccsid)) {
    name = "UTF-8";
  } else {
    char text[32];
    std::snprintf(text, sizeof text, "NORVANE-%03ld", static_cast<long>(ccsid));
    name = text;
  }
  return UCONV_OK;
}

}  // namespace ostrell::uconv

extern "C" UconvRc Uconv_OpenServices(UconvServices** out, const char* folder) {
  using namespace ostrell::uconv;
  if (out == nullptr) return UCONV_OTHER_FAILURE;
  *out = nullptr;
  try {
    auto services = std::make_unique<UconvServices>();
    const char* tolerate = std::getenv("QVR_IGN_ICONV_ERR");
    services->tolerateErrors = (tolerate != nullptr && *tolerate != '\0')
                                   ? static_cast<int32_t>(std::strtol(tolerate, nullptr, 10))
                                   : 0;

    std::string chosen;
    if (folder != nullptr) {
      chosen = folder;
    } else if (const char* env = std::getenv("OVLOCPATH"); env != nullptr && *env != '\0') {
      // OVLOCPATH is a list: its first entry counts. A folder given or found
      // is one folder, and a ';' or a length there belongs to its name: a cut
      // would read the tables of some other folder, or none.
      chosen = env;
      chosen = chosen.substr(0, kFolderMax);
      if (size_t semi = chosen.find(';'); semi != std::string::npos) chosen.resize(semi);
    } else {
      chosen = defaultCodePageFolder();
    }
    services->folder = chosen;

    std::string path = chosen;
    if (!path.empty() && path.back() != '/') path += '/';
    path += "qvrcpcs.cfg";
    UconvRc rc = readAliasFile(path, services->aliases);
    if (rc != UCONV_OK) return rc;
    *out = services.release();
    return UCONV_OK;
  } catch (const std::bad_alloc&) {
    return UCONV_NO_MEMORY;
  } catch (...) {
    return UCONV_OTHER_FAILURE;
  }
}

extern "C" UconvRc Uconv_CloseServices(UconvServices* services) {
  std::unique_ptr<UconvServices> owned(services);
  return UCONV_OK;
}
