// The catalogue's process-wide state: the language, its message text file,
// and the texts fetched from it.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/msg_catalog.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrpath.h"

// Answers requests for a message entry by pairing its built-in row with a text in the current
// language. Setting a language only records the file's path and drops the loaded library; the file
// is read at the next open or entry request. From there its lines are parsed into a map from id to
// text, and texts taken from it are kept by index. One mutex guards the shared state, and the
// functions ending in Locked expect the caller to hold it.
struct TavMsgLibrary {
  std::map<uint32_t, std::string> texts;
};

namespace ostrell::rt::msg {
namespace {

constexpr const char* kLibraryFile = "qvrlgs32.msg";
constexpr const char* kEnglishLanguageCode = "enu";
// A message text file is a few hundred kilobytes; anything far larger is not one.
constexpr std::streamoff kLibraryLimit = 16 << 20;

struct State {
  std::mutex lock;
  bool pathSet = false;
  std::string path;
  bool notEnglish = false;
  std::unique_ptr<TavMsgLibrary> library;
  // Texts fetched for entries, by index. Texts dropped by a language change
  // move to `retired`, so that an entry copied earlier keeps a valid text.
  std::unordered_map<int, std::unique_ptr<std::string>> texts;
  std::deque<std::unique_ptr<std::string>> retired;
};

State& state() {
  static State s;
  return s;
}

std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    char next = text[++i];
    if (next == 'n') {
      out += '\n';
    } else if (next == 't') {
      out += '\t';
    } else if (next == '\\') {
      out += '\\';
    } else {
      // An unknown escape keeps its backslash, so "\q" stays two characters. A lone backslash at
      // the end is copied by the first branch.
      out += '\\';
      out += next;
    }
  }
  return out;
}

// Parses "<id> <text>" lines; anything else is passed over.
std::unique_ptr<TavMsgLibrary> parseLibrary(const std::string& content) {
  auto library = std::make_unique<TavMsgLibrary>();
  std::size_t pos = 0;
  while (pos < content.size()) {
    std::size_t end = content.find('\n', pos);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    std::size_t gap = line.find_first_of(" \t");
    if (gap == std::string_view::npos || gap == 0) continue;
    std::string idText(line.substr(0, gap));
    char* stop = nullptr;
    errno = 0;
    // Base 0 accepts decimal, hexadecimal with 0x, and octal with a leading zero, so "010" means
    // 8. errno is cleared beforehand because strtoul reports overflow only through it.
    unsigned long id = std::strtoul(idText.c_str(), &stop, 0);
    if (stop == nullptr || *stop != '\0' || errno != 0 || id > 0xFFFFFFFFul) continue;
    // emplace keeps the first text when an id occurs twice. Only one separator is dropped, so
    // further blanks belong to the text.
    library->texts.emplace(static_cast<uint32_t>(id), unescape(line.substr(gap + 1)));
  }
  return library;
}

void setLanguageLocked(State& s, const char* folder, const char* language) {
  std::string dir;
  if (folder != nullptr && *folder != '\0') {
    dir = folder;
    if (dir.back() != '/') dir += '/';
  } else {
    dir = ostrell::rt::localeFolder();
  }
  std::string lang;
  if (language != nullptr) {
    for (const char* p = language; *p != '\0' && lang.size() < 3; ++p) {
      lang += static_cast<char>(QvrOs_CharToLower(*p));
    }
  }
  // The language becomes part of a path: only letters and digits may.
  bool plain = !lang.empty();
  for (char c : lang) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'));
  if (!plain) lang = kEnglishLanguageCode;

  if (lang != kEnglishLanguageCode) {
    s.notEnglish = true;
    // Only the owning pointers move; the strings stay at their addresses, so pointers already
    // handed out remain valid.
    for (auto& [index, text] : s.texts) s.retired.push_back(std::move(text));
    s.texts.clear();
  }
  s.library.reset();
  s.path = dir + lang + "/" + kLibraryFile;
  s.pathSet = true;
}

int openLocked(State& s, const char* folder, const char* language) {
  // An open library wins over the arguments: changing language takes TavMSGS_SetLanguage, which
  // drops it first.
  if (s.library) return 0;
  if (folder != nullptr || language != nullptr || !s.pathSet) setLanguageLocked(s, folder, language);
  // After a failed load the pointer stays null, so the next call tries the file again.
  s.library.reset(TavMSGS_LoadLibrary(s.path.c_str()));
  return s.library ? 0 : 1;
}

// The id is shown as a signed number, so one with its top bit set appears negative.
std::string notFoundText(uint32_t id) {
  return "Unable to find message number (" + std::to_string(static_cast<int32_t>(id)) + ")";
}

}  // namespace

void resetForTests() {
  State& s = state();
  std::lock_guard guard(s.lock);
  for (auto& [index, text] : s.texts) s.retired.push_back(std::move(text));
  s.texts.clear();
  s.library.reset();
  s.pathSet = false;
  s.path.clear();
  s.notEnglish = false;
}

}  // namespace ostrell::rt::msg

using namespace ostrell::rt::msg;

extern "C" {

TavMsgLibrary* TavMSGS_LoadLibrary(const char* path) {
  if (path == nullptr) return nullptr;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    in.seekg(0, std::ios::end);
    std::streamoff length = in.tellg();
    if (length < 0 || length > kLibraryLimit) return nullptr;
    in.seekg(0);
    std::string content(static_cast<std::size_t>(length), '\0');
    if (!in.read(content.data(), length)) return nullptr;
    return parseLibrary(content).release();
  } catch (...) {
    return nullptr;
  }
}

void TavMSGS_FreeLibrary(TavMsgLibrary* library) { delete library; }

char* TavMSGS_LoadText(const TavMsgLibrary* library, uint32_t id) {
  if (library == nullptr) return nullptr;
  auto it = library->texts.find(id);
  if (it == library->texts.end()) return nullptr;
  std::string_view text = it->second;
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
  // The copy comes from malloc, so the caller releases it with free, not delete.
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, text.data(), text.size());
  copy[text.size()] = '\0';
  return copy;
}

void TavMSGS_SetLanguage(const char* folder, const char* language) {
  try {
    State& s = state();
    std::lock_guard guard(s.lock);
    setLanguageLocked(s, folder, language);
  } catch (...) {
  }
}

int TavMSGS_Open(const char* folder, const char* language) {
  try {
    State& s = state();
    std::lock_guard guard(s.lock);
    return openLocked(s, folder, language);
  } catch (...) {
    return 1;
  }
}

int TavMSGS_GetEntry(int index, QvrMsgEntry* entry) {
  const CatalogRow* row = findRow(index);
  if (row == nullptr) return 1;
  try {
    State& s = state();
    std::lock_guard guard(s.lock);
    // The result is ignored on purpose: without a file, built-in English still works and other
    // texts become the "Unable to find" message.
    openLocked(s, nullptr, nullptr);
    uint32_t id = messageId(row->number, row->severity);
    const char* text = nullptr;
    if (!s.notEnglish && row->text != nullptr) {
      text = row->text;
    } else {
      // Creates an empty slot on first use. Whatever fills it, even the not-found text, is reused
      // until the texts are dropped, so a lookup happens once per index.
      auto& kept = s.texts[index];
      if (!kept) {
        char* found = TavMSGS_LoadText(s.library.get(), id);
        kept = std::make_unique<std::string>(found != nullptr ? std::string(found) : notFoundText(id));
        std::free(found);
      }
      text = kept->c_str();
    }
    if (entry != nullptr) *entry = QvrMsgEntry{row->number, id, row->severity, row->category, row->routing, text};
    return 0;
  } catch (...) {
    return 1;
  }
}

}  // extern "C"
