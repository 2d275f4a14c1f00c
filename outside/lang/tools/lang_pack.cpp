// Builds a language resource library's source from its folder, and checks
// that the library answers every number a program asks for.
//
//   lang_pack pack  <resource folder> <output .cpp>
//   lang_pack check <resource folder> <stamp file> <source folder or file>...
//
// A resource folder holds:
//   strings.txt            "<number><TAB><text>" lines; \n, \t and \\ escapes; '#' comments
//   layouts/*.xrc          XRC layouts: dialog_<n>, menu_<n>, toolbar_<n>, controls ID_<n>
//   bitmaps/<n>.png        icons/<n>.png
//   cursors/<n>_<x>_<y>.png   a cursor with its hot spot
//   accel/<n>.txt          "<command><TAB><key>" lines
//
// The check reads the declarations of ostrell::ui's typed numbers (TextId,
// TextRange, DialogId, MenuId, ToolBarId, BitmapId, CursorId, AccelId,
// ControlId, CommandId) in the program's sources. It fails when the library
// lacks a declared number, or when a control or command number, or an ID_<n>
// of a layout, lies in wxWidgets' own window ids 4999 to 5999.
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

struct Library {
  std::map<long, std::string> texts;
  std::vector<fs::path> layouts;
  std::set<long> dialogs, menus, toolbars, controls;
  std::map<long, fs::path> bitmaps, icons, accels;
  struct Cursor {
    fs::path file;
    long x, y;
  };
  std::map<long, Cursor> cursors;
  std::vector<std::string> errors;
};

std::vector<fs::path> filesIn(const fs::path& dir, const std::string& ext) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file() && e.path().extension() == ext) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

Library readLibrary(const fs::path& dir) {
  Library lib;
  std::istringstream strings(readFile(dir / "strings.txt"));
  std::string line;
  int lineNo = 0;
  while (std::getline(strings, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t tab = line.find('\t');
    long n = 0;
    if (tab == std::string::npos || !parseNumber(line.substr(0, tab), n)) {
      lib.errors.push_back("strings.txt:" + std::to_string(lineNo) + ": expected <number><TAB><text>");
      continue;
    }
    if (!lib.texts.emplace(n, unescape(line.substr(tab + 1))).second) {
      lib.errors.push_back("strings.txt:" + std::to_string(lineNo) + ": text " + std::to_string(n) + " given twice");
    }
  }
  for (const fs::path& xrc : filesIn(dir / "layouts", ".xrc")) {
    lib.layouts.push_back(xrc);
    std::string text = readFile(xrc);
    size_t at = 0;
    while ((at = text.find("<object", at)) != std::string::npos) {
      size_t close = text.find('>', at);
      if (close == std::string::npos) break;
      std::string tag = text.substr(at, close - at);
      at = close;
      std::string name = attribute(tag, "name");
      size_t underscore = name.rfind('_');
      long n = 0;
      if (underscore == std::string::npos || !parseNumber(name.substr(underscore + 1), n)) continue;
      std::string prefix = name.substr(0, underscore);
      if (prefix == "ID") {
        lib.controls.insert(n);
        if (n >= kReservedFirst && n <= kReservedLast) {
          lib.errors.push_back(xrc.filename().string() + ": ID_" + std::to_string(n) +
                               " lies in the window ids wxWidgets keeps for itself (4999-5999)");
        }
      } else if (prefix == "dialog") {
        lib.dialogs.insert(n);
      } else if (prefix == "menu") {
        lib.menus.insert(n);
      } else if (prefix == "toolbar") {
        lib.toolbars.insert(n);
      }
    }
  }
  auto numbered = [&](const char* sub, std::map<long, fs::path>& into, const std::string& ext) {
    for (const fs::path& f : filesIn(dir / sub, ext)) {
      long n = 0;
      if (parseNumber(f.stem().string(), n)) {
        into[n] = f;
      } else {
        lib.errors.push_back(f.string() + ": the file name must be the resource number");
      }
    }
  };
  numbered("bitmaps", lib.bitmaps, ".png");
  numbered("icons", lib.icons, ".png");
  numbered("accel", lib.accels, ".txt");
  for (const fs::path& f : filesIn(dir / "cursors", ".png")) {
    std::string stem = f.stem().string();
    size_t a = stem.find('_');
    size_t b = a == std::string::npos ? a : stem.find('_', a + 1);
    long n = 0, x = 0, y = 0;
    if (b == std::string::npos || !parseNumber(stem.substr(0, a), n) || !parseNumber(stem.substr(a + 1, b - a - 1), x) ||
        !parseNumber(stem.substr(b + 1), y)) {
      lib.errors.push_back(f.string() + ": a cursor is named <number>_<x>_<y>.png");
      continue;
    }
    lib.cursors[n] = {f, x, y};
  }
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

int pack(const fs::path& dir, const fs::path& output) {
  Library lib = readLibrary(dir);
  if (!lib.errors.empty()) {
    for (const auto& e : lib.errors) std::cerr << dir.string() << ": " << e << '\n';
    return 1;
  }
  std::ostringstream out;
  out << "// Generated from " << dir.filename().string() << " by lang_pack: do not edit.\n"
      << "#include \"platform/ui/resource_table.h\"\n\nnamespace {\n\n";
  struct Blob {
    const char* kind;
    long number;
    long x, y;
    std::string name;
    size_t size;
  };
  std::vector<Blob> blobs;
  auto addBlob = [&](const char* kind, long number, long x, long y, const fs::path& file) {
    std::string data = readFile(file);
    std::string name = "blob" + std::to_string(blobs.size());
    emitBytes(out, name, data);
    blobs.push_back({kind, number, x, y, name, data.size()});
  };
  for (size_t i = 0; i < lib.layouts.size(); ++i) addBlob("OSTRELL_LANG_XRC", static_cast<long>(i), 0, 0, lib.layouts[i]);
  for (const auto& [n, f] : lib.bitmaps) addBlob("OSTRELL_LANG_BITMAP", n, 0, 0, f);
  for (const auto& [n, f] : lib.icons) addBlob("OSTRELL_LANG_ICON", n, 0, 0, f);
  for (const auto& [n, c] : lib.cursors) addBlob("OSTRELL_LANG_CURSOR", n, c.x, c.y, c.file);
  for (const auto& [n, f] : lib.accels) addBlob("OSTRELL_LANG_ACCEL", n, 0, 0, f);

  out << "\nconst OstrellLangText kTexts[] = {\n";
  for (const auto& [n, t] : lib.texts) {
    out << "  {" << n << "u, ";
    emitText(out, t);
    out << "},\n";
  }
  if (lib.texts.empty()) out << "  {0u, \"\"},\n";
  out << "};\n\nconst OstrellLangBlob kBlobs[] = {\n";
  for (const Blob& b : blobs) {
    out << "  {" << b.kind << ", " << b.number << "u, " << b.x << ", " << b.y << ", " << b.size << "u, " << b.name
        << "},\n";
  }
  if (blobs.empty()) out << "  {0u, 0u, 0, 0, 0u, nullptr},\n";
  out << "};\n\nconst OstrellLangTable kTable = {OSTRELL_LANG_TABLE_VERSION, " << lib.texts.size()
      << "u, kTexts, " << blobs.size() << "u, kBlobs};\n\n}  // namespace\n\n"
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

int check(const fs::path& dir, const fs::path& stamp, const std::vector<fs::path>& sources) {
  Library lib = readLibrary(dir);
  std::vector<std::string> errors = lib.errors;
  static const std::set<std::string> kKinds = {"TextId",   "TextRange", "DialogId", "MenuId",    "ToolBarId",
                                                "BitmapId", "CursorId",  "AccelId",  "ControlId", "CommandId"};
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
      if (kKinds.count(kind) == 0) continue;
      // <kind> <name> { <first> [, <last>] }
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
      std::string where = file.filename().string() + ": " + name;
      if (kind == "TextRange" && last < first) errors.push_back(where + ": the range ends before it begins");
      for (long n = first; n <= last; ++n) {
        ++asked;
        std::string num = std::to_string(n);
        bool ok = true;
        if (kind == "TextId" || kind == "TextRange") ok = lib.texts.count(n) != 0;
        if (kind == "DialogId") ok = lib.dialogs.count(n) != 0;
        if (kind == "MenuId") ok = lib.menus.count(n) != 0;
        if (kind == "ToolBarId") ok = lib.toolbars.count(n) != 0;
        if (kind == "BitmapId") ok = lib.bitmaps.count(n) != 0;
        if (kind == "CursorId") ok = lib.cursors.count(n) != 0;
        if (kind == "AccelId") ok = lib.accels.count(n) != 0;
        if (kind == "ControlId") ok = lib.controls.count(n) != 0;
        if (!ok) errors.push_back(where + ": the library has no " + kind + " " + num);
        if ((kind == "ControlId" || kind == "CommandId") && n >= kReservedFirst && n <= kReservedLast) {
          errors.push_back(where + ": " + num + " lies in the window ids wxWidgets keeps for itself (4999-5999)");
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
  if (!errors.empty()) {
    for (const auto& e : errors) std::cerr << "resource check: " << dir.string() << ": " << e << '\n';
    return 1;
  }
  std::ofstream f(stamp, std::ios::trunc);
  f << asked << " resource numbers checked\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "pack") return pack(args[1], args[2]);
  if (args.size() >= 3 && args[0] == "check") {
    std::vector<fs::path> sources(args.begin() + 3, args.end());
    return check(args[1], args[2], sources);
  }
  std::cerr << "usage: lang_pack pack <folder> <out.cpp> | check <folder> <stamp> <sources>...\n";
  return 2;
}
