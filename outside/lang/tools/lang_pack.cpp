// Builds a language resource library's source from its folders, and checks
// that the library answers every number and name a program asks for.
//
//   lang_pack pack  <output .cpp> <source>...
//   lang_pack check [--toolkit-ids] <stamp file> <source>... -- <program folder or file>...
//
// A source is a resource folder or one file of such a folder (a layout, a
// strings file, a picture): a library may take layouts from several folders
// (the administration client's library holds windows it shares with the
// client). The same number given twice with the same content is taken once;
// with different content it is an error naming both files.
//
// A resource folder holds:
//   strings.txt            "<number or name><TAB><text>" lines; \n, \t and \\ escapes; '#' comments
//   language.txt           "<language> [rtl]": the library's language, and that it is written right to left
//   layouts/*.xrc          XRC layouts: dialog_<n>, menu_<n>, toolbar_<n> (or _<name>), controls ID_<n>
//   bitmaps/<n>.png        icons/<n>.png      (or <name>.png)
//   cursors/<n>_<x>_<y>.png   a cursor with its hot spot
//   accel/<n>.txt          "<command><TAB><key>" lines
//
// The check reads the declarations of ostrell::ui's typed numbers (TextId,
// TextRange, DialogId, MenuId, ToolBarId, BitmapId, CursorId, AccelId,
// ControlId, CommandId) and names (TextName, DialogName, MenuName,
// ToolBarName, BitmapName, IconName, CursorName, AccelName) in the program's
// sources. It fails when the library lacks a declared one. Window ids 4999 to
// 5999 are wxWidgets' own: a control or command number there, or an ID_<n>
// of a layout or a command of an accelerator table there, fails the check,
// unless the program takes that range (--toolkit-ids, its numbers are then
// moved to free window ids at run time) and declares that very number. The
// ids they are moved to, 24999 to 25999, no program may use at all.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr long kReservedFirst = 4999;
// Where the window layer moves them (platform/ui/resources.h).
constexpr long kMovedFirst = 24999;
constexpr long kMovedLast = 25999;
constexpr long kReservedLast = 5999;

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool parseNumber(const std::string& s, long& out) {
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) return false;
  out = std::stol(s);
  return true;
}

// The value of attr="..." inside one tag, or "".
std::string attribute(const std::string& tag, const std::string& attr) {
  std::string key = attr + "=\"";
  size_t at = 0;
  while ((at = tag.find(key, at)) != std::string::npos) {
    if (at == 0 || tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n') {
      size_t start = at + key.size();
      size_t end = tag.find('"', start);
      return end == std::string::npos ? std::string() : tag.substr(start, end - start);
    }
    at += key.size();
  }
  return {};
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

std::string unescape(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char c = s[++i];
      out += c == 'n' ? '\n' : c == 't' ? '\t' : c;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool isPlainName(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0])) != 0) return false;
  return std::all_of(s.begin(), s.end(), isWordChar);
}

// A resource is kept by number or by name; both print as their key.
using Key = std::string;
bool keyOf(const std::string& s, Key& out) {
  long n = 0;
  if (parseNumber(s, n)) {
    out = std::to_string(n);
    return true;
  }
  if (!isPlainName(s)) return false;
  out = s;
  return true;
}
bool isNumberKey(const Key& k) { return !k.empty() && std::isdigit(static_cast<unsigned char>(k[0])) != 0; }

struct Library {
  struct Text {
    std::string text;
    std::string where;
  };
  std::map<Key, Text> texts;
  std::vector<fs::path> layouts;
  std::set<Key> dialogs, menus, toolbars;
  std::map<long, std::string> controls;  // ID_<n> -> the layout file it is in
  struct File {
    fs::path file;
    long x = 0, y = 0;
  };
  std::map<Key, File> bitmaps, icons, accels, cursors;
  std::map<long, std::string> accelCommands;  // command -> accelerator file
  std::string language = "enu";
  bool rightToLeft = false;
  std::vector<std::string> errors;
};

// Puts a file resource in, refusing a second file of the same key unless it
// holds the same bytes.
void addFile(Library& lib, std::map<Key, Library::File>& into, const Key& key, const Library::File& f) {
  auto [it, fresh] = into.emplace(key, f);
  if (fresh || readFile(it->second.file) == readFile(f.file)) return;
  lib.errors.push_back(f.file.string() + ": " + key + " is also given by " + it->second.file.string());
}

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A text a user reads: a word run written twice in a row ("the document's
// the document's") or an entity name left without its '&' ("formatamp;") is
// a slip of an edit, never wording; either fails the build.
void checkShownText(Library& lib, const std::string& where, const std::string& text, bool markup) {
  if (markup) {
    for (const char* entity : {"amp;", "lt;", "gt;", "quot;", "apos;"}) {
      for (size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
        if (at == 0 || text[at - 1] != '&') {
          lib.errors.push_back(where + ": \"" + entity + "\" without its '&' in \"" + text + "\"");
          break;
        }
      }
    }
  }
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    // Mnemonic marks and a trailing stop do not make another word.
    std::string plain;
    for (char c : word)
      if (c != '&') plain += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    while (!plain.empty() && (plain.back() == '.' || plain.back() == ',' || plain.back() == ':')) plain.pop_back();
    words.push_back(plain);
    word.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    if (markup && text.compare(i, 5, "&amp;") == 0) {
      i += 4;
      continue;
    }
    if (text[i] == '\n') {
      // A text's lines are read apart (a prompt and its tooltip): a run
      // does not reach across one.
      flush();
      words.emplace_back();
    } else if (std::isspace(static_cast<unsigned char>(text[i])) != 0) {
      flush();
    } else {
      word += text[i];
    }
  }
  flush();
  auto isWord = [](const std::string& w) {
    return std::any_of(w.begin(), w.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; });
  };
  for (size_t n = 1; n <= 4; ++n) {
    for (size_t i = 0; i + 2 * n <= words.size(); ++i) {
      bool twice = true;
      for (size_t k = 0; k < n && twice; ++k) twice = isWord(words[i + k]) && words[i + k] == words[i + n + k];
      if (twice) {
        lib.errors.push_back(where + ": words written twice in \"" + text + "\"");
        return;
      }
    }
  }
}

void readStrings(Library& lib, const fs::path& file) {
  std::istringstream strings(readFile(file));
  std::string line;
  int lineNo = 0;
  while (std::getline(strings, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const std::string where = file.string() + ":" + std::to_string(lineNo);
    size_t tab = line.find('\t');
    Key key;
    if (tab == std::string::npos || !keyOf(line.substr(0, tab), key)) {
      lib.errors.push_back(where + ": expected <number or name><TAB><text>");
      continue;
    }
    std::string text = unescape(line.substr(tab + 1));
    checkShownText(lib, where, text, false);
    auto [it, fresh] = lib.texts.emplace(key, Library::Text{text, where});
    if (!fresh && it->second.text != text)
      lib.errors.push_back(where + ": text " + key + " is also given at " + it->second.where);
  }
}

void readLayout(Library& lib, const fs::path& xrc) {
  for (const fs::path& known : lib.layouts)
    if (fs::equivalent(known, xrc)) return;
  lib.layouts.push_back(xrc);
  std::string text = readFile(xrc);
  for (const char* element : {"label", "title", "tooltip", "value", "help"}) {
    const std::string open = std::string("<") + element + ">", close = std::string("</") + element + ">";
    for (size_t from = text.find(open); from != std::string::npos; from = text.find(open, from + 1)) {
      const size_t end = text.find(close, from);
      if (end == std::string::npos) break;
      const size_t line = static_cast<size_t>(std::count(text.begin(), text.begin() + static_cast<long>(from), '\n')) + 1;
      checkShownText(lib, xrc.string() + ":" + std::to_string(line), text.substr(from + open.size(), end - from - open.size()),
                     true);
    }
  }
  size_t at = 0;
  while ((at = text.find("<object", at)) != std::string::npos) {
    size_t close = text.find('>', at);
    if (close == std::string::npos) break;
    std::string tag = text.substr(at, close - at);
    at = close;
    std::string name = attribute(tag, "name");
    size_t underscore = name.find('_');
    Key key;
    if (underscore == std::string::npos || !keyOf(name.substr(underscore + 1), key)) continue;
    std::string prefix = name.substr(0, underscore);
    if (prefix == "ID") {
      if (isNumberKey(key)) lib.controls.emplace(std::stol(key), xrc.filename().string());
    } else if (prefix == "dialog") {
      lib.dialogs.insert(key);
    } else if (prefix == "menu") {
      lib.menus.insert(key);
    } else if (prefix == "toolbar") {
      lib.toolbars.insert(key);
    }
  }
}

void readAccel(Library& lib, const fs::path& file) {
  std::istringstream lines(readFile(file));
  std::string line;
  while (std::getline(lines, line)) {
    size_t tab = line.find('\t');
    long n = 0;
    if (tab != std::string::npos && parseNumber(line.substr(0, tab), n)) lib.accelCommands.emplace(n, file.filename().string());
  }
}

void readNumbered(Library& lib, const fs::path& f, const std::string& sub) {
  Key key;
  if (sub == "cursors") {
    std::string stem = f.stem().string();
    size_t b = stem.rfind('_');
    size_t a = b == std::string::npos || b == 0 ? std::string::npos : stem.rfind('_', b - 1);
    long x = 0, y = 0;
    if (a == std::string::npos || !keyOf(stem.substr(0, a), key) || !parseNumber(stem.substr(a + 1, b - a - 1), x) ||
        !parseNumber(stem.substr(b + 1), y)) {
      lib.errors.push_back(f.string() + ": a cursor is named <number or name>_<x>_<y>.png");
      return;
    }
    addFile(lib, lib.cursors, key, {f, x, y});
    return;
  }
  if (!keyOf(f.stem().string(), key)) {
    lib.errors.push_back(f.string() + ": the file name must be the resource number or name");
    return;
  }
  if (sub == "bitmaps") addFile(lib, lib.bitmaps, key, {f});
  if (sub == "icons") addFile(lib, lib.icons, key, {f});
  if (sub == "accel") {
    addFile(lib, lib.accels, key, {f});
    readAccel(lib, f);
  }
}

void readLanguage(Library& lib, const fs::path& file) {
  std::istringstream words(readFile(file));
  std::string language, direction;
  words >> language >> direction;
  if (!isPlainName(language) || (!direction.empty() && direction != "rtl")) {
    lib.errors.push_back(file.string() + ": expected <language> [rtl]");
    return;
  }
  lib.language = language;
  lib.rightToLeft = direction == "rtl";
}

// One source: a whole resource folder, or one file of one.
void readSource(Library& lib, const fs::path& source) {
  if (fs::is_directory(source)) {
    if (fs::is_regular_file(source / "strings.txt")) readStrings(lib, source / "strings.txt");
    if (fs::is_regular_file(source / "language.txt")) readLanguage(lib, source / "language.txt");
    for (const fs::path& xrc : filesIn(source / "layouts", ".xrc")) readLayout(lib, xrc);
    for (const char* sub : {"bitmaps", "icons", "cursors"})
      for (const fs::path& f : filesIn(source / sub, ".png")) readNumbered(lib, f, sub);
    for (const fs::path& f : filesIn(source / "accel", ".txt")) readNumbered(lib, f, "accel");
    return;
  }
  if (!fs::is_regular_file(source)) {
    lib.errors.push_back(source.string() + ": no such resource folder or file");
    return;
  }
  const std::string sub = source.parent_path().filename().string();
  if (source.extension() == ".xrc") {
    readLayout(lib, source);
  } else if (source.filename() == "strings.txt") {
    readStrings(lib, source);
  } else if (source.filename() == "language.txt") {
    readLanguage(lib, source);
  } else if (sub == "bitmaps" || sub == "icons" || sub == "cursors" || sub == "accel") {
    readNumbered(lib, source, sub);
  } else {
    lib.errors.push_back(source.string() + ": not a kind of resource file");
  }
}

Library readLibrary(const std::vector<fs::path>& sources) {
  Library lib;
  for (const fs::path& s : sources) readSource(lib, s);
  return lib;
}

void emitBytes(std::ostream& out, const std::string& name, const std::string& data) {
  out << "const unsigned char " << name << "[] = {";
  for (size_t i = 0; i < data.size(); ++i) {
    if (i % 20 == 0) out << "\n ";
    out << static_cast<unsigned>(static_cast<unsigned char>(data[i])) << ',';
  }
  out << "};\n";
}

void emitText(std::ostream& out, const std::string& text) {
  out << '"';
  for (unsigned char c : text) {
    if (c == '"' || c == '\\' || c < 0x20 || c >= 0x7F || c == '?') {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out << buf;
    } else {
      out << c;
    }
  }
  out << '"';
}

int pack(const fs::path& output, const std::vector<fs::path>& sources) {
  Library lib = readLibrary(sources);
  if (!lib.errors.empty()) {
    for (const auto& e : lib.errors) std::cerr << "lang_pack: " << e << '\n';
    return 1;
  }
  std::ostringstream out;
  out << "// Generated by lang_pack: do not edit.\n"
      << "#include \"platform/ui/resource_table.h\"\n\nnamespace {\n\n";
  struct Blob {
    const char* kind;
    Key key;
    long x, y;
    std::string name;
    size_t size;
  };
  std::vector<Blob> numbered, named;
  size_t count = 0;
  auto addBlob = [&](const char* kind, const Key& key, long x, long y, const fs::path& file) {
    std::string data = readFile(file);
    std::string name = "blob" + std::to_string(count++);
    emitBytes(out, name, data);
    (isNumberKey(key) ? numbered : named).push_back({kind, key, x, y, name, data.size()});
  };
  for (size_t i = 0; i < lib.layouts.size(); ++i) addBlob("OSTRELL_LANG_XRC", std::to_string(i), 0, 0, lib.layouts[i]);
  for (const auto& [k, f] : lib.bitmaps) addBlob("OSTRELL_LANG_BITMAP", k, 0, 0, f.file);
  for (const auto& [k, f] : lib.icons) addBlob("OSTRELL_LANG_ICON", k, 0, 0, f.file);
  for (const auto& [k, f] : lib.cursors) addBlob("OSTRELL_LANG_CURSOR", k, f.x, f.y, f.file);
  for (const auto& [k, f] : lib.accels) addBlob("OSTRELL_LANG_ACCEL", k, 0, 0, f.file);

  // Numbered texts sorted by number, as the table promises.
  std::map<long, std::string> numberedTexts;
  std::map<std::string, std::string> namedTexts;
  for (const auto& [k, t] : lib.texts) {
    if (isNumberKey(k))
      numberedTexts.emplace(std::stol(k), t.text);
    else
      namedTexts.emplace(k, t.text);
  }
  out << "\nconst OstrellLangText kTexts[] = {\n";
  for (const auto& [n, t] : numberedTexts) {
    out << "  {" << n << "u, ";
    emitText(out, t);
    out << "},\n";
  }
  if (numberedTexts.empty()) out << "  {0u, \"\"},\n";
  out << "};\n\nconst OstrellLangNamedText kNamedTexts[] = {\n";
  for (const auto& [n, t] : namedTexts) {
    out << "  {";
    emitText(out, n);
    out << ", ";
    emitText(out, t);
    out << "},\n";
  }
  if (namedTexts.empty()) out << "  {\"\", \"\"},\n";
  out << "};\n\nconst OstrellLangBlob kBlobs[] = {\n";
  for (const Blob& b : numbered) {
    out << "  {" << b.kind << ", " << b.key << "u, " << b.x << ", " << b.y << ", " << b.size << "u, " << b.name
        << "},\n";
  }
  if (numbered.empty()) out << "  {0u, 0u, 0, 0, 0u, nullptr},\n";
  out << "};\n\nconst OstrellLangNamedBlob kNamedBlobs[] = {\n";
  for (const Blob& b : named) {
    out << "  {" << b.kind << ", ";
    emitText(out, b.key);
    out << ", " << b.x << ", " << b.y << ", " << b.size << "u, " << b.name << "},\n";
  }
  if (named.empty()) out << "  {0u, \"\", 0, 0, 0u, nullptr},\n";
  out << "};\n\nconst OstrellLangTable kTable = {OSTRELL_LANG_TABLE_VERSION, " << numberedTexts.size()
      << "u, kTexts, " << numbered.size() << "u, kBlobs, " << namedTexts.size() << "u, kNamedTexts, "
      << named.size() << "u, kNamedBlobs, ";
  emitText(out, lib.language);
  out << ", " << (lib.rightToLeft ? "OSTRELL_LANG_RIGHT_TO_LEFT" : "0u") << "};\n\n}  // namespace\n\n"
      << "extern \"C\" __attribute__((visibility(\"default\"))) const OstrellLangTable* OstrellLang_GetResources(void) {\n"
      << "  return &kTable;\n}\n";
  // Rewrite only on change, so that the library is not relinked for nothing.
  std::string text = out.str();
  if (readFile(output) != text) {
    std::ofstream f(output, std::ios::binary | std::ios::trunc);
    f << text;
    if (!f) {
      std::cerr << "cannot write " << output << '\n';
      return 1;
    }
  }
  return 0;
}

bool isReserved(long n) { return n >= kReservedFirst && n <= kReservedLast; }
bool isMoveTarget(long n) { return n >= kMovedFirst && n <= kMovedLast; }

int check(const std::vector<fs::path>& library, const fs::path& stamp, const std::vector<fs::path>& sources,
          bool toolkitIds) {
  Library lib = readLibrary(library);
  std::vector<std::string> errors = lib.errors;
  static const std::set<std::string> kNumbers = {"TextId",   "TextRange", "DialogId", "MenuId",    "ToolBarId",
                                                 "BitmapId", "CursorId",  "AccelId",  "ControlId", "CommandId"};
  static const std::set<std::string> kNames = {"TextName",   "DialogName", "MenuName",   "ToolBarName",
                                               "BitmapName", "IconName",   "CursorName", "AccelName"};
  const std::string reservedText = " lies in the window ids wxWidgets keeps for itself (4999-5999)";
  const std::string movedText = " lies in the window ids wx's own are moved to (24999-25999)";
  std::set<long> declaredIds;  // control and command numbers the program declares
  struct Reserved {
    std::string where;
    long n;
  };
  std::vector<Reserved> reservedAsked;
  size_t asked = 0;
  auto scan = [&](const fs::path& file) {
    std::string text = readFile(file);
    size_t i = 0;
    while (i < text.size()) {
      if (!isWordChar(text[i])) {
        ++i;
        continue;
      }
      size_t start = i;
      while (i < text.size() && isWordChar(text[i])) ++i;
      if (start > 0 && isWordChar(text[start - 1])) continue;
      std::string kind = text.substr(start, i - start);
      const bool byNumber = kNumbers.count(kind) != 0;
      if (!byNumber && kNames.count(kind) == 0) continue;
      // <kind> <name> { <first> [, <last>] }   or   <kind> <name> { "<resource name>" }
      size_t p = i;
      auto skip = [&] {
        while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
      };
      auto number = [&](long& out) {
        size_t s0 = p;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) ++p;
        return parseNumber(text.substr(s0, p - s0), out);
      };
      skip();
      size_t nameStart = p;
      while (p < text.size() && isWordChar(text[p])) ++p;
      if (p == nameStart) continue;
      std::string name = text.substr(nameStart, p - nameStart);
      skip();
      if (p >= text.size() || text[p] != '{') continue;
      ++p;
      skip();
      std::string where = file.filename().string() + ": " + name;
      if (!byNumber) {
        if (p >= text.size() || text[p] != '"') continue;
        size_t close = text.find('"', p + 1);
        if (close == std::string::npos) continue;
        std::string resource = text.substr(p + 1, close - p - 1);
        p = close + 1;
        skip();
        if (p >= text.size() || text[p] != '}') continue;
        i = p + 1;
        ++asked;
        bool ok = false;
        if (kind == "TextName") ok = lib.texts.count(resource) != 0;
        if (kind == "DialogName") ok = lib.dialogs.count(resource) != 0;
        if (kind == "MenuName") ok = lib.menus.count(resource) != 0;
        if (kind == "ToolBarName") ok = lib.toolbars.count(resource) != 0;
        if (kind == "BitmapName") ok = lib.bitmaps.count(resource) != 0;
        if (kind == "IconName") ok = lib.icons.count(resource) != 0;
        if (kind == "CursorName") ok = lib.cursors.count(resource) != 0;
        if (kind == "AccelName") ok = lib.accels.count(resource) != 0;
        if (!ok) errors.push_back(where + ": the library has no " + kind + " \"" + resource + "\"");
        continue;
      }
      long first = 0, last = 0;
      if (!number(first)) continue;
      skip();
      last = first;
      if (p < text.size() && text[p] == ',') {
        ++p;
        skip();
        if (!number(last)) continue;
        skip();
      }
      if (p >= text.size() || text[p] != '}') continue;
      i = p + 1;
      if (kind == "TextRange" && last < first) errors.push_back(where + ": the range ends before it begins");
      for (long n = first; n <= last; ++n) {
        ++asked;
        const Key key = std::to_string(n);
        bool ok = true;
        if (kind == "TextId" || kind == "TextRange") ok = lib.texts.count(key) != 0;
        if (kind == "DialogId") ok = lib.dialogs.count(key) != 0;
        if (kind == "MenuId") ok = lib.menus.count(key) != 0;
        if (kind == "ToolBarId") ok = lib.toolbars.count(key) != 0;
        if (kind == "BitmapId") ok = lib.bitmaps.count(key) != 0;
        if (kind == "CursorId") ok = lib.cursors.count(key) != 0;
        if (kind == "AccelId") ok = lib.accels.count(key) != 0;
        if (kind == "ControlId") ok = lib.controls.count(n) != 0;
        if (!ok) errors.push_back(where + ": the library has no " + kind + " " + key);
        if (kind == "ControlId" || kind == "CommandId") {
          declaredIds.insert(n);
          if (isReserved(n)) reservedAsked.push_back({where, n});
          if (isMoveTarget(n)) errors.push_back(where + ": " + key + movedText);
        }
      }
    }
  };
  for (const fs::path& s : sources) {
    if (fs::is_directory(s)) {
      for (const auto& e : fs::recursive_directory_iterator(s)) {
        std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".h" || ext == ".cpp")) scan(e.path());
      }
    } else if (fs::is_regular_file(s)) {
      scan(s);
    }
  }
  // wx's own ids: refused outright, or, for a program that takes the range,
  // wherever the library uses one the program does not declare (it would
  // reach no handler under its number, and may be a stock id by mistake).
  if (!toolkitIds) {
    for (const Reserved& r : reservedAsked) errors.push_back(r.where + ": " + std::to_string(r.n) + reservedText);
  }
  auto undeclared = [&](long n) { return !toolkitIds || declaredIds.count(n) == 0; };
  for (const auto& [n, file] : lib.controls) {
    if (isMoveTarget(n)) errors.push_back(file + ": ID_" + std::to_string(n) + movedText);
    if (isReserved(n) && undeclared(n))
      errors.push_back(file + ": ID_" + std::to_string(n) + reservedText +
                       (toolkitIds ? " and the program does not declare it" : ""));
  }
  for (const auto& [n, file] : lib.accelCommands) {
    if (isMoveTarget(n)) errors.push_back(file + ": command " + std::to_string(n) + movedText);
    if (isReserved(n) && undeclared(n))
      errors.push_back(file + ": command " + std::to_string(n) + reservedText +
                       (toolkitIds ? " and the program does not declare it" : ""));
  }
  if (!errors.empty()) {
    for (const auto& e : errors) std::cerr << "resource check: " << e << '\n';
    return 1;
  }
  std::ofstream f(stamp, std::ios::trunc);
  f << asked << " resource numbers and names checked\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 3 && args[0] == "pack") {
    return pack(args[1], std::vector<fs::path>(args.begin() + 2, args.end()));
  }
  if (args.size() >= 2 && args[0] == "check") {
    size_t at = 1;
    bool toolkitIds = false;
    if (args[at] == "--toolkit-ids") {
      toolkitIds = true;
      ++at;
    }
    auto cut = std::find(args.begin() + static_cast<long>(at), args.end(), "--");
    if (at < args.size() && cut != args.end() && cut - args.begin() > static_cast<long>(at) + 1) {
      const fs::path stamp = args[at];
      std::vector<fs::path> library(args.begin() + static_cast<long>(at) + 1, cut);
      std::vector<fs::path> sources(cut + 1, args.end());
      return check(library, stamp, sources, toolkitIds);
    }
  }
  std::cerr << "usage: lang_pack pack <out.cpp> <resource folder or file>...\n"
               "       lang_pack check [--toolkit-ids] <stamp> <resource folder or file>... -- <sources>...\n";
  return 2;
}
