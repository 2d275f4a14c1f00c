// The parts the libraries share: lists and the index, the log, extraction
// files, and the page-to-logical mapping both output drivers use.
#include "outside/afp/kvx/kvx_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

KvxLog::~KvxLog() {
  if (file != nullptr) std::fclose(file);
}

void KvxLog::trace(const std::string& line) {
  if (!tracing || file == nullptr) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fflush(file);
}

void KvxList::seal() {
  entries.clear();
  entries.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back(KvxListEntry{names[i].c_str(), static_cast<std::int32_t>(i), nullptr});
  next = 0;
  current = -1;
}

void KvxIndex::clear() {
  groups = KvxList{};
  attributes = KvxList{};
  records.clear();
  values.clear();
  pages.clear();
  selected = -1;
}

void KvxIndex::fill(const std::vector<ostrell::afp::IndexAttribute>& index) {
  clear();
  for (const auto& attribute : index) {
    groups.names.push_back(attribute.name);
    auto& groupPages = pages.emplace_back();
    auto record = std::make_unique<KvxIndexGroup>();
    KvxIndexValue** tail = &record->values;
    for (const auto& value : attribute.values) {
      auto v = std::make_unique<KvxIndexValue>();
      v->nameNumber = static_cast<std::int32_t>(attributes.names.size());
      v->value = static_cast<std::uint16_t>(attributes.names.size() & 0xFFFF);
      attributes.names.push_back(value.value);
      groupPages.push_back(ValuePages{value.value, value.pages});
      *tail = v.get();
      tail = &v->next;
      values.push_back(std::move(v));
    }
    records.push_back(std::move(record));
  }
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool last = i + 1 == records.size();
    records[i]->nextName = last ? -1 : static_cast<std::int32_t>(i + 1);
    records[i]->next = last ? nullptr : records[i + 1].get();
  }
  groups.seal();
  attributes.seal();
  for (std::size_t i = 0; i < records.size(); ++i) groups.entries[i].item = records[i].get();
}

KvxODrv::~KvxODrv() = default;

namespace {

// Copies `text` into a zero-filled field of `size` bytes, keeping a terminator
// and never ending inside a character.
void putField(char* field, std::size_t size, const std::string& text) {
  std::size_t n = std::min(text.size(), size - 1);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
}

}  // namespace

void KvxDocSt::takeMarks(const ostrell::afp::Page& page) {
  marks.clear();
  markPageWidth = page.width;
  markPageHeight = page.height;
  markRotation = rotation;
  marks.reserve(page.links.size());
  for (const auto& link : page.links) {
    Mark& m = marks.emplace_back();
    m.link = link;
    char* r = m.record.data();
    putField(r + KVX_MARK_TEXT, KVX_MARK_TEXT_SIZE, link.text);
    putField(r + KVX_MARK_FILE, KVX_MARK_PROGRAM - KVX_MARK_FILE, link.file);
    putField(r + KVX_MARK_PROGRAM, KVX_MARK_PAGE - KVX_MARK_PROGRAM, link.program);
    if (link.page > 0) putField(r + KVX_MARK_PAGE, KVX_MARK_PAGE_NAME - KVX_MARK_PAGE, std::to_string(link.page));
    putField(r + KVX_MARK_PAGE_NAME, KVX_MARK_RECORD_SIZE - KVX_MARK_PAGE_NAME, link.pageName);
  }
}

bool KvxExtFile::write(const void* bytes, std::size_t size) {
  if (file == nullptr || std::fwrite(bytes, 1, size, file) != size) failed = true;
  return !failed;
}

namespace ostrell::kvx {

cairo_matrix_t pageToLogical(const afp::Page& page, int rotation) {
  afp::RenderOptions options;
  options.dpi = afp::kUnitsPerInch;
  options.rotation = rotation;
  return afp::pageToDevice(page, options);
}

afp::Rect logicalToPage(const afp::Page& page, int rotation, const KvxPoint& a, const KvxPoint& b) {
  cairo_matrix_t m = pageToLogical(page, rotation);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return {};
  double x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
  cairo_matrix_transform_point(&m, &x1, &y1);
  cairo_matrix_transform_point(&m, &x2, &y2);
  return afp::Rect{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

char* boundedTextBuffer(const std::string& text) {
  std::size_t n = std::min<std::size_t>(text.size(), KVX_TEXT_BUFFER_MAX);
  // Never end inside a character: back off over continuation bytes.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  char* buffer = static_cast<char*>(std::malloc(n + 1));
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

int countryOfLocale(const char* locale) {
  const std::string name = locale != nullptr ? locale : "";
  const std::string language = name.substr(0, name.find_first_of("_.@"));
  if (language == "ja") return 81;
  if (language == "ko") return 82;
  if (language == "zh")
    return name.rfind("zh_TW", 0) == 0 || name.rfind("zh_HK", 0) == 0 ? 88 : 86;
  if (language == "he" || language == "iw") return 72;
  if (language == "ar") return 73;
  return 1;
}

}  // namespace ostrell::kvx
