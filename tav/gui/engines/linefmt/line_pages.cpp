// Cutting a document into pages while it is read once, building the lines of
// one page on demand, and the widths of the logical view.
#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "tav/gui/engines/linefmt/line_internal.h"
#include "tav/gui/engines/linefmt/line_stream.h"

namespace ostrell::linefmt {

namespace {

bool hasText(const QvrLineDoc& doc) { return doc.outputChars > doc.baseColumns; }

bool isOverprintCode(const QvrLineDoc& doc, uint8_t code) {
  const char cc = doc.description->carriageControl;
  return (cc == 'A' && code == static_cast<uint8_t>(kAnsiOverprint)) || (cc == 'M' && code == kMachineOverprinted);
}

QvrLineNode& addLine(QvrLineDoc& doc) {
  QvrLineNode& node = doc.lines.emplace_back();
  node.lineIndex = doc.linesBuilt++;
  node.producingRecord = doc.recordNumber;
  return node;
}

void addBlankLines(QvrLineDoc& doc, int32_t n) {
  for (int32_t i = 0; i < n; ++i) addLine(doc).recordNumber = -1;
}

bool isBlankByte(unsigned char c) { return !QvrOs_IsDbcsLeadByte(c) && QvrOs_IsSpace(c); }
bool isAlnum(unsigned char c) { return QvrOs_IsAlpha(c) || QvrOs_IsDigit(c); }

// Merges an overprinting record's text into a line by overstrike mode 'M' or 'F'.
void overprint(QvrLineDoc& doc, QvrLineNode& line, char mode) {
  const char* text = doc.output.data() + doc.baseColumns;
  const size_t length = doc.output.size() - static_cast<size_t>(doc.baseColumns);
  if (mode == 'F') {
    line.text.push_back('\0');
    line.text.append(text, length);
    ++line.extraLayers;
    return;
  }
  const size_t old = static_cast<size_t>(line.length);
  if (length > old) line.text.append(text + old, length - old);
  for (size_t i = 0; i < std::min(length, old); ++i) {
    const unsigned char under = static_cast<unsigned char>(line.text[i]);
    const unsigned char over = static_cast<unsigned char>(text[i]);
    if (isBlankByte(under) || under == '\0' || (!isAlnum(under) && isAlnum(over))) line.text[i] = text[i];
  }
  line.length = static_cast<int32_t>(std::max(length, old));
}

void folded(QvrLineDoc& doc, int32_t lines, int32_t advancing) {
  doc.maxLinesPerPage = std::max(doc.maxLinesPerPage, lines);
  doc.maxAdvancingLines = std::max(doc.maxAdvancingLines, advancing);
}

// Whether the logical view's field layout applies to the built page, and the
// locked width and header when it does.
void decideView(QvrLineDoc& doc) {
  const QvrOpenDoc& d = *doc.description;
  doc.viewApplies = 0;
  if (d.view.overstrike == 'F' || d.view.fieldOrderCount < 0) return;
  if (d.fieldLayoutCount > 0 && d.valueColumn <= 0) return;
  const QvrLineNode* line = nullptr;
  for (const QvrLineNode& l : doc.lines) {
    if (l.recordNumber == d.valueRow) {
      line = &l;
      break;
    }
  }
  if (line == nullptr) return;
  // A value column inside the control columns compares nothing: no layout.
  const int64_t at = static_cast<int64_t>(d.valueColumn) - doc.baseColumns - 1;
  if (at < 0 || at > line->length) return;
  const size_t valueLength = strnlen(d.valueText, sizeof d.valueText);
  if (static_cast<size_t>(line->length - at) < valueLength) return;
  if (std::memcmp(line->text.data() + at, d.valueText, valueLength) != 0) return;
  doc.viewApplies = 1;
  doc.lockHeader = (d.view.lockHeader && doc.lockedRows > 0) ? 1 : 0;
  const std::vector<DisplayField> fields = displayFields(doc);
  const size_t locked = static_cast<size_t>(std::max(d.view.lockedFields, 0));
  int32_t width = 0;
  for (size_t i = 0; i < std::min(locked, fields.size()); ++i) width += fields[i].width;
  doc.lockedWidth = width;
}

void buildPage(QvrLineDoc& doc, int32_t page) {
  const QvrOpenDoc& d = *doc.description;
  doc.lines.clear();
  doc.linesBuilt = 0;
  doc.lockedRows = 0;
  doc.pageHeaderLines = 0;
  doc.fieldHeaderLines = 0;
  doc.lockedWidth = 0;
  doc.lockHeader = 0;
  doc.recordNumber = 1;
  doc.currentPage = QVR_LINE_NO_PAGE;
  seekTo(doc, doc.pageOffsets[static_cast<size_t>(page)]);
  const int64_t nextStart = doc.pageOffsets[static_cast<size_t>(page) + 1];
  const char mode = d.view.overstrike;
  int32_t lastRecordLine = -1;

  while (doc.position < nextStart && readRecord(doc)) {
    if (isBareSkipRecord(doc)) continue;
    const uint8_t code = recordCode(doc);
    const CcEntry& e = ccEntry(d.carriageControl, code);
    addBlankLines(doc, e.blankBefore);

    const bool merges = mode != 'S' && doc.outputChars > 0 && lastRecordLine >= 0 &&
                        ((d.carriageControl == 'A' && code == static_cast<uint8_t>(kAnsiOverprint)) ||
                         (d.carriageControl == 'M' &&
                          doc.lines[static_cast<size_t>(lastRecordLine)].controlByte == kMachineOverprinted));
    if (merges) {
      QvrLineNode& line = doc.lines[static_cast<size_t>(lastRecordLine)];
      if (hasText(doc)) overprint(doc, line, mode);
      if (d.carriageControl == 'M') line.controlByte = code;
      line.recordNumber = doc.recordNumber;
    } else {
      QvrLineNode& line = addLine(doc);
      if (e.prints && hasText(doc)) {
        size_t from = static_cast<size_t>(doc.baseColumns);
        if (d.carriageControl == 'N' && static_cast<uint8_t>(doc.output[from]) == kFormFeed) ++from;
        line.text.assign(doc.output.data() + from, doc.output.size() - from);
      } else {
        line.text.assign(1, ' ');
      }
      line.length = static_cast<int32_t>(line.text.size());
      line.recordNumber = doc.recordNumber;
      line.controlByte = doc.output.empty() ? 0 : static_cast<uint8_t>(doc.output[0]);
      lastRecordLine = line.lineIndex;
    }
    addBlankLines(doc, e.blankAfter);

    if (doc.recordNumber == d.pageHeaderRows) doc.pageHeaderLines = doc.linesBuilt;
    if (doc.recordNumber == d.pageHeaderRows + d.fieldHeaderRows)
      doc.fieldHeaderLines = doc.linesBuilt - doc.pageHeaderLines;
    doc.lockedRows = doc.pageHeaderLines + doc.fieldHeaderLines;
    ++doc.recordNumber;
  }
  doc.currentPage = page;
  decideView(doc);
  doc.lastUsedLine = doc.lines.empty() ? -1 : 0;
}

}  // namespace

std::vector<DisplayField> displayFields(const QvrLineDoc& doc) {
  std::vector<DisplayField> out;
  const QvrOpenDoc& d = *doc.description;
  if (d.fieldLayouts == nullptr || d.fieldLayoutCount <= 0) return out;
  const int32_t count = std::min<int32_t>(d.view.fieldOrderCount, QVR_VIEW_FIELD_ORDER_MAX);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t number = d.view.fieldOrder[i];
    if (number < 1 || number > d.fieldLayoutCount) continue;
    const QvrDocFieldLayout& f = d.fieldLayouts[number - 1];
    // Columns come from the option text: computed wide so no value overflows.
    const int64_t width = std::clamp<int64_t>(int64_t{f.endColumn} - f.startColumn + 1, 0, INT32_MAX / 64);
    const int64_t offset = std::clamp<int64_t>(int64_t{f.startColumn} - doc.baseColumns - 1, 0, INT32_MAX);
    const int64_t textEnd = std::clamp<int64_t>(int64_t{f.endColumn} - doc.baseColumns, INT32_MIN, INT32_MAX);
    out.push_back({number - 1, static_cast<int32_t>(width), static_cast<int32_t>(offset),
                   static_cast<int32_t>(textEnd)});
  }
  return out;
}

void cutPages(QvrLineDoc& doc, int32_t pageLimit) {
  const QvrOpenDoc& d = *doc.description;
  const char cc = d.carriageControl;
  const int32_t base = doc.baseColumns;
  const int32_t lineLimit = d.lineCount > 0 ? d.lineCount : INT32_MAX;
  const size_t startLimit = pageLimit > 0 ? static_cast<size_t>(pageLimit) + 2 : SIZE_MAX;
  std::vector<int64_t> starts;
  int32_t lines = 0;
  int32_t advancing = 0;
  bool pageAfter = false;
  bool first = true;
  seekTo(doc, 0);
  // Most reports show their records as they are: those are cut from the
  // read block itself, without a translated copy of every record.
  const bool raw = recordsShowRaw(doc);
  int32_t widest = doc.widestLine, widestBytes = doc.widestLineBytes;

  // What the cut needs of a code, in one small table that the loop keeps
  // close instead of reaching through the shared entries.
  struct Code {
    int32_t added;     // lines the record adds, its own included
    bool pageBefore;
    bool pageAfter;
    bool overprint;
  };
  Code codes[256];
  const CcEntry* const* entries = ccEntries(cc);
  for (unsigned c = 0; c < 256; ++c) {
    const CcEntry& e = *entries[c];
    codes[c] = {e.blankBefore + e.blankAfter + 1, e.pageBefore, e.pageAfter,
                isOverprintCode(doc, static_cast<uint8_t>(c))};
  }

  // One record as shown, starting at recordStart; false once the page after
  // the last one counted is complete.
  const auto take = [&](int64_t recordStart, const char* shown, size_t size, int32_t chars,
                        bool bareSkip) __attribute__((always_inline)) {
    const bool text = chars > base;
    if (text) {
      widest = std::max(widest, chars - base);
      widestBytes = std::max<int32_t>(widestBytes, static_cast<int32_t>(size) - base);
      // Padding by readRecord reads the widest line as it grows.
      if (!raw) doc.widestLine = widest;
    }
    const Code& e = codes[size == 0 ? 0xFF : static_cast<uint8_t>(shown[0])];
    bool newPage = e.pageBefore || pageAfter || first || lines >= lineLimit;
    if (cc == 'N' && text && static_cast<uint8_t>(shown[static_cast<size_t>(base)]) == kFormFeed) newPage = true;
    if (newPage) {
      starts.push_back(recordStart);
      if (starts.size() >= startLimit) {
        // The page after the last one counted is complete: its lines count too.
        folded(doc, lines, advancing);
        lines = advancing = 0;
        return false;
      }
      if (!first) folded(doc, lines, advancing);
      lines = advancing = 0;
    }
    first = false;
    const int32_t added = e.added - (bareSkip ? 1 : 0);
    lines += added;
    if (!e.overprint) advancing += added;
    pageAfter = e.pageAfter;
    return true;
  };

  if (raw) {
    // Records are cut as readRecord cuts them, with the block's state kept
    // in locals between top-ups. The plain test looks ahead over the rest
    // of the block at once; a plain record is taken where it lies, any
    // other goes through the whole translation.
    QvrLineStreamState& s = doc.stream;
    decodeStreamDelimiter(doc);
    const std::string& delimiter = s.delimiter;
    const size_t dl = delimiter.size();
    const size_t reserve = QVR_LINE_STREAM_RECORD + dl;
    size_t plainEnd = 0;
    bool going = true;
    while (going) {
      if (s.end - s.cursor < reserve && !s.endOfData) {
        // Topping up moves the block's bytes: nothing is known of them any more.
        plainEnd = 0;
        if (!topUpStream(doc)) break;
      }
      if (s.end == s.cursor) break;
      char* const block = s.block.data();
      const size_t end = s.end;
      // Records starting before `limit` need no top-up first.
      const size_t limit = s.endOfData ? end : end >= reserve ? end - reserve + 1 : 0;
      size_t cursor = s.cursor;
      int64_t position = doc.position;
      while (cursor < limit) {
        const size_t window = std::min<size_t>(end - cursor, QVR_LINE_STREAM_RECORD);
        char* const start = block + cursor;
        const char* hit = dl == 2 ? findPair(start, window, delimiter[0], delimiter[1])
                                  : findDelimiter(start, window, delimiter);
        const size_t length = hit != nullptr ? static_cast<size_t>(hit - start) : window;
        const size_t advance = hit != nullptr ? length + dl : length;
        const int64_t recordStart = position;
        if (plainEnd < cursor) plainEnd = cursor;
        if (plainEnd < cursor + length) plainEnd += plainRun(block + plainEnd, end - plainEnd);
        cursor += advance;
        position += static_cast<int64_t>(advance);
        if (cursor - advance + length <= plainEnd) {
          // A bare skip record is the byte 0x8B, never plain.
          if (!take(recordStart, start, length, static_cast<int32_t>(length), false)) {
            going = false;
            break;
          }
        } else {
          s.cursor = cursor;
          doc.position = position;
          doc.record = std::string_view(start, length);
          doc.recordPlain = false;
          // As takeRecord leaves it: every NUL a blank of the code page.
          if (std::memchr(start, '\0', length) != nullptr)
            std::replace(start, start + length, '\0', static_cast<char>(doc.ebcdic ? 0x40 : 0x20));
          finishRecord(doc);
          if (!take(recordStart, doc.output.data(), doc.output.size(), doc.outputChars, isBareSkipRecord(doc))) {
            going = false;
            break;
          }
        }
      }
      s.cursor = cursor;
      doc.position = position;
    }
  } else {
    for (;;) {
      const int64_t recordStart = doc.position;
      if (!readRecord(doc)) break;
      if (!take(recordStart, doc.output.data(), doc.output.size(), doc.outputChars, isBareSkipRecord(doc))) break;
    }
  }
  folded(doc, lines, advancing);
  doc.widestLine = widest;
  doc.widestLineBytes = widestBytes;
  if (!starts.empty() && lines == 0) starts.pop_back();
  int32_t count = static_cast<int32_t>(starts.size());
  if (pageLimit > 0) count = std::min(count, pageLimit);
  doc.pageCount = count;
  doc.pageOffsets.clear();
  if (count > 0 || !starts.empty()) {
    doc.pageOffsets = std::move(starts);
    doc.pageOffsets.push_back(doc.position);
  }
  doc.currentPage = QVR_LINE_NO_PAGE;
}

}  // namespace ostrell::linefmt

using namespace ostrell::linefmt;

int QvrLine_SetPage(QvrLineDoc* doc, int32_t page) {
  if (doc == nullptr || page < 0 || page >= doc->pageCount) return 0;
  if (doc->currentPage == page) {
    doc->lastUsedLine = doc->lines.empty() ? -1 : 0;
  } else {
    try {
      buildPage(*doc, page);
    } catch (const std::bad_alloc&) {
      // The lines built so far stay; the page is still the current one.
      doc->currentPage = page;
      doc->lastUsedLine = doc->lines.empty() ? -1 : 0;
    }
  }
  doc->currentPageLines = doc->linesBuilt;
  return 1;
}

int64_t QvrLine_GetPageOffset(const QvrLineDoc* doc, int32_t page) {
  if (doc == nullptr || doc->pageOffsets.empty()) return 0;
  const size_t last = doc->pageOffsets.size() - 1;
  if (page < 0) page = 0;
  return doc->pageOffsets[std::min<size_t>(static_cast<size_t>(page), last)];
}

void QvrLine_UpdateWidths(QvrLineDoc* doc) {
  if (doc == nullptr) return;
  int32_t total = 0;
  for (const DisplayField& f : displayFields(*doc)) total += f.width;
  doc->totalViewWidth = total;
  doc->displayWidth = std::max(total, doc->widestLine);
  doc->lines.clear();
  doc->linesBuilt = 0;
  doc->lastUsedLine = -1;
  doc->currentPage = QVR_LINE_NO_PAGE;
}
