// A line-data document built in memory for the formatter's tests: the bytes,
// the read callback over them (counting what it is asked), code-page map
// texts by code page, and the messages the formatter sends.
#pragma once

#include <clocale>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/gui/engines/linefmt/qvrline.h"

namespace ostrell::test {

inline std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// Variable-format record: a big-endian length, then the data.
inline std::string varRecord(const std::string& data) {
  return bytes({static_cast<int>(data.size() >> 8), static_cast<int>(data.size() & 0xFF)}) + data;
}

// Sets the process locale for the life of the guard (the programs set theirs at start).
class LocaleGuard {
 public:
  explicit LocaleGuard(const char* name) : old_(setlocale(LC_ALL, nullptr)) { setlocale(LC_ALL, name); }
  ~LocaleGuard() { setlocale(LC_ALL, old_.c_str()); }
  LocaleGuard(const LocaleGuard&) = delete;
  LocaleGuard& operator=(const LocaleGuard&) = delete;

 private:
  std::string old_;
};

struct LineSource {
  std::string data;
  int64_t pos = 0;
  int64_t bytesRead = 0;
  int32_t reads = 0;
  int32_t seeks = 0;
  int64_t failFrom = -1;   // reads at or past this position fail
};

// What the callbacks see: the source of each description, the map texts and
// the messages.
struct LineWorld {
  std::map<const QvrOpenDoc*, LineSource*> sources;
  std::map<int32_t, std::string> maps;
  std::vector<int32_t> messages;
  std::vector<int32_t> mapRequests;
};

inline LineWorld& world() {
  static LineWorld w;
  return w;
}

inline int readProc(QvrOpenDoc* d, char op, int64_t count, int64_t* out, void* buffer) {
  LineSource* s = world().sources.at(d);
  switch (op) {
    case 'R': {
      if (s->failFrom >= 0 && s->pos >= s->failFrom) return 0;
      int64_t left = static_cast<int64_t>(s->data.size()) - s->pos;
      int64_t n = std::max<int64_t>(0, std::min(count, left));
      if (n > 0) std::memcpy(buffer, s->data.data() + s->pos, static_cast<size_t>(n));
      s->pos += n;
      s->bytesRead += n;
      ++s->reads;
      *out = n;
      return 1;
    }
    case 'G': *out = s->pos; return 1;
    case 'S': s->pos = count; ++s->seeks; return 1;
    default: return 1;
  }
}

inline int tableProc(int32_t codePage, char** text, int32_t* lines) {
  world().mapRequests.push_back(codePage);
  auto it = world().maps.find(codePage);
  if (it == world().maps.end()) return 0;
  *text = it->second.data();
  *lines = static_cast<int32_t>(it->second.size() / QVR_LINE_MAP_LINE);
  return 1;
}

inline int messageProc(QvrOpenDoc*, int32_t rc) {
  world().messages.push_back(rc);
  return 0;
}

// A map text from lines, each padded into its 80-byte slot.
inline std::string mapText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) {
    std::string slot = l.substr(0, QVR_LINE_MAP_LINE);
    slot.resize(QVR_LINE_MAP_LINE, '\0');
    text += slot;
  }
  return text;
}

struct FormatterOptions {
  std::vector<uint16_t> dbcs;
  int32_t localeKind = 0;
  uint8_t useConverter = 0;
  UconvServices* services = nullptr;
};

class Formatter {
 public:
  explicit Formatter(FormatterOptions o = {}) : options_(std::move(o)) {
    world().maps.clear();
    world().messages.clear();
    world().mapRequests.clear();
    EXPECT_TRUE(QvrLine_Create(&f_, readProc, tableProc, messageProc,
                               options_.dbcs.empty() ? nullptr : options_.dbcs.data(),
                               static_cast<uint16_t>(options_.dbcs.size()), options_.localeKind, 1208,
                               options_.useConverter, options_.services));
  }
  ~Formatter() { QvrLine_Free(f_); }
  Formatter(const Formatter&) = delete;
  Formatter& operator=(const Formatter&) = delete;
  QvrLineFormatter* get() const { return f_; }

 private:
  FormatterOptions options_;
  QvrLineFormatter* f_ = nullptr;
};

// A document description with the options of a plain ASCII stream, its data
// and, once opened, the formatter's document.
class LineDoc {
 public:
  explicit LineDoc(std::string data) {
    std::memset(&desc_, 0, sizeof desc_);
    desc_.carriageControl = 'N';
    desc_.recordFormat = 'S';
    desc_.codePage = 850;
    desc_.shiftMode = 'N';
    desc_.orientation = '0';
    desc_.view.overstrike = 'S';
    desc_.view.fieldOrderCount = -1;
    source_.data = std::move(data);
    world().sources[&desc_] = &source_;
  }
  ~LineDoc() {
    QvrLine_CloseDoc(doc_);
    world().sources.erase(&desc_);
  }
  LineDoc(const LineDoc&) = delete;
  LineDoc& operator=(const LineDoc&) = delete;

  QvrOpenDoc& desc() { return desc_; }
  LineSource& source() { return source_; }
  void setFields(std::vector<QvrDocFieldLayout> fields) {
    fields_ = std::move(fields);
    desc_.fieldLayoutCount = static_cast<int32_t>(fields_.size());
    desc_.fieldLayouts = fields_.data();
  }

  QvrLineDoc* open(const Formatter& f, int32_t limit = 0) {
    QvrLine_CloseDoc(doc_);
    doc_ = QvrLine_OpenDoc(f.get(), &desc_, limit);
    return doc_;
  }
  QvrLineDoc* doc() const { return doc_; }

  // The first layer of every line of a page.
  std::vector<std::string> page(int32_t n) {
    std::vector<std::string> out;
    if (!QvrLine_SetPage(doc_, n)) return {"<no page>"};
    for (const auto& l : doc_->lines) out.emplace_back(l.text.data(), static_cast<size_t>(l.length));
    return out;
  }
  // Every page's lines.
  std::vector<std::vector<std::string>> pages() {
    std::vector<std::vector<std::string>> out;
    for (int32_t p = 0; p < doc_->pageCount; ++p) out.push_back(page(p));
    return out;
  }

 private:
  QvrOpenDoc desc_;
  LineSource source_;
  std::vector<QvrDocFieldLayout> fields_;
  QvrLineDoc* doc_ = nullptr;
};

inline QvrDocFieldLayout field(int32_t start, int32_t end) {
  QvrDocFieldLayout f{};
  f.startColumn = start;
  f.endColumn = end;
  return f;
}

}  // namespace ostrell::test
