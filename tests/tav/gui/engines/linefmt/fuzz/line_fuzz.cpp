// libFuzzer target for the line-data formatter: the record reader, the
// translation, the paginator, the page builder and the display text.
//
// The first bytes of an input (linefuzz::kHeader) choose the document's
// options: carriage control, record format and length, LNCT, TRC, overstrike,
// shift mode, code page (ASCII, EBCDIC, mixed, double-byte, one with a map
// text holding bad lines), page limit, header rows, the value that marks a
// page, field layouts (any columns, also reversed or negative), the display
// order and the locked fields, and the record delimiter. The rest is the
// document's data. The document is opened, every page built (up to a bound)
// and every line shown, selected, searched and asked about. Any answer is
// fine as long as nothing is read out of bounds, nothing crashes or hangs, and
// the formatter's own counts agree; a disagreement aborts.
//
// LINE_FUZZ_WRITE_SEEDS=<folder> writes the seeds there and exits. The suite
// runs this entry over its seeds and their mutations
// (tests/tav/gui/engines/linefmt/line_fuzz_test.cpp); run_fuzz.sh is the
// longer run.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tav/gui/engines/linefmt/qvrline.h"
#include "tests/tav/gui/engines/linefmt/fuzz/line_fuzz.h"

namespace {

struct Input {
  const uint8_t* data = nullptr;
  int64_t size = 0;
  int64_t pos = 0;
};
Input input;

int readData(QvrOpenDoc*, char op, int64_t count, int64_t* out, void* buffer) {
  switch (op) {
    case 'R': {
      const int64_t n = std::max<int64_t>(0, std::min(count, input.size - input.pos));
      if (n > 0) std::memcpy(buffer, input.data + input.pos, static_cast<size_t>(n));
      input.pos += n;
      *out = n;
      return 1;
    }
    case 'G': *out = input.pos; return 1;
    case 'S': input.pos = std::clamp<int64_t>(count, 0, input.size); return 1;
    default: return 1;
  }
}

std::string mapText() {
  const char* lines[] = {"; comment", "x C1 x 61", "x", "", "x C2 x 00", "x zz x 62", "\t40\tx\t41 extra tokens"};
  std::string text;
  for (const char* l : lines) {
    std::string slot(l);
    slot.resize(QVR_LINE_MAP_LINE, '\0');
    text += slot;
  }
  text += std::string(QVR_LINE_MAP_LINE, 'Z');   // a slot without a NUL
  return text;
}

int mapFor(int32_t codePage, char** text, int32_t* lines) {
  static std::string map = mapText();
  if (codePage != 500) return 0;
  *text = map.data();
  *lines = static_cast<int32_t>(map.size() / QVR_LINE_MAP_LINE);
  return 1;
}

int message(QvrOpenDoc*, int32_t) { return 0; }

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "line fuzz: %s\n", what);
    std::abort();
  }
}

void exercisePage(QvrLineDoc* doc, int32_t page, bool limited) {
  check(QvrLine_SetPage(doc, page) != 0, "a page inside the count was refused");
  check(doc->currentPageLines == static_cast<int32_t>(doc->lines.size()), "line count differs from the lines");
  if (!limited) check(doc->currentPageLines <= doc->maxLinesPerPage, "a page holds more lines than the maximum");
  const int32_t n = doc->currentPageLines;
  for (int32_t i = 0; i < n; ++i) {
    check(doc->lines[static_cast<size_t>(i)].lineIndex == i, "line index out of order");
    for (int32_t h : {0, 3, 17}) check(QvrLine_FormatLine(doc, i, h, 0, 0, 0, 0) != nullptr, "no display text");
    QvrLine_FormatLine(doc, i, 5, 2, 9, 1, 1);
    QvrLine_FormatLine(doc, i, 0, 1, 40, 1, 0);
    QvrLine_FormatLine(doc, i, 0, -3, 4, 0, 1);
    for (int32_t layer = 0; layer < 3; ++layer) QvrLine_GetLineLayer(doc, i, layer, layer * 2);
    QvrLine_LineHasText(doc, i);
    const int32_t record = QvrLine_GetLineRecordNumber(doc, i);
    check(QvrLine_FindLineByRecordNumber(doc, record) <= i, "a record's first line after its line");
    QvrLine_FindLastLineOfRecord(doc, record);
  }
  check(QvrLine_FormatLine(doc, n, 0, 0, 0, 0, 0) == nullptr, "a line past the page has text");
  int32_t line = -1;
  for (int32_t field : {-1, 0, 2}) {
    QvrLine_FindText(doc, page + 1, -1, 1, field, "A", 0, &line, 0);
    QvrLine_FindText(doc, page + 1, n - 1, 0, field, "ab", 1, &line, 0);
  }
}

}  // namespace

namespace linefuzz {

namespace {

Seed make(std::initializer_list<uint8_t> header, const std::string& data) {
  Seed s(kHeader, 0);
  std::copy(header.begin(), header.end(), s.begin());
  s.insert(s.end(), data.begin(), data.end());
  return s;
}

}  // namespace

std::vector<Seed> seeds() {
  // header: cc, recfm, lrecl/4, lnct, flags, code page, limit, page hdr, fld hdr,
  //         value row, value column + 8, field count, 6 field (start, end) pairs,
  //         order count + 1, 6 order entries, locked fields, delimiter choice
  std::string ansiStream = "1HEAD LINE\r\n0 AAAA BBBB\r\n+ ____\r\n- CCCC DDDD\r\n1NEXT PAGE\r\n \x0c" "ff";
  std::string machineVar;
  for (const char* r : {"\x89" "one", "\x01" "two", "\x09" "under", "\x11" "three", "\x8b", "\x19" "four", "\x8b"})
    machineVar += std::string{0, static_cast<char>(std::strlen(r))} + r;
  std::string ebcdicFixed = "\xF1\xC1\xC2\xC3\x40\xF1\xF0\xC4\x0E\x42\xC1\x0F\x40\xF1";
  std::string plain = "alpha\r\nbeta\x0cgamma\r\n\x0c" "delta\r\nepsilon";
  return {
      make({0, 2, 0, 0, 0x02, 0, 0, 1, 1, 2, 10, 3, 2, 6, 7, 11, 12, 20, 0, 0, 0, 0, 0, 0, 4, 1, 2, 3, 9, 0, 0, 1, 1},
           ansiStream),
      make({1, 1, 0, 4, 0x04, 0, 2, 0, 0, 1, 9, 1, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1, 0, 0, 0, 0, 0, 0, 0},
           machineVar),
      make({0, 0, 2, 3, 0x21, 2, 0, 1, 0, 1, 11, 2, 3, 5, 6, 30, 0, 0, 0, 0, 0, 0, 0, 0, 3, 2, 1, 0, 0, 0, 0, 1, 0},
           ebcdicFixed),
      make({2, 2, 0, 2, 0xC8, 4, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2},
           plain),
  };
}

}  // namespace linefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("LINE_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const auto& s : linefuzz::seeds()) {
      std::ofstream(std::filesystem::path(folder) / ("seed-" + std::to_string(n++)), std::ios::binary)
          .write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
    }
    std::printf("wrote %d seeds to %s\n", n, folder);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < linefuzz::kHeader) return 0;
  const uint8_t* h = data;
  static const uint16_t dbcs[300] = {0x8140, 0x889F, 0x0041, 0x4100};

  QvrLineFormatter* f = nullptr;
  const bool korean = (h[4] & 0x80) != 0;
  if (!QvrLine_Create(&f, readData, mapFor, message, dbcs, 300, korean ? QVR_LINE_LOCALE_KOREAN : 0, 1208, 0,
                      nullptr))
    std::abort();

  QvrOpenDoc d;
  std::memset(&d, 0, sizeof d);
  d.carriageControl = "AMN"[h[0] % 3];
  d.recordFormat = "FVS"[h[1] % 3];
  d.recordLength = h[2] * 4u;
  d.lineCount = h[3] % 16;
  d.trc = h[4] & 1;
  d.view.overstrike = "SMFS"[(h[4] >> 1) & 3];
  d.shiftMode = "12NN"[(h[4] >> 5) & 3];
  static const uint32_t codePages[] = {850, 37, 930, 300, 500, 939, 933, 834};
  d.codePage = codePages[h[5] % 8];
  d.orientation = (h[4] & 0x40) && h[5] > 200 ? 'S' : '0';
  const int32_t limit = h[6] % 5;
  d.pageHeaderRows = h[7] % 4;
  d.fieldHeaderRows = h[8] % 4;
  d.valueRow = h[9] % 4;
  d.valueColumn = static_cast<int32_t>(h[10]) - 8;
  std::strcpy(d.valueText, h[10] & 1 ? "A" : "");
  QvrDocFieldLayout fields[6] = {};
  d.fieldLayoutCount = h[11] % 7;
  for (int i = 0; i < 6; ++i) {
    fields[i].startColumn = static_cast<int8_t>(h[12 + 2 * i]);
    fields[i].endColumn = static_cast<int8_t>(h[13 + 2 * i]);
  }
  d.fieldLayouts = d.fieldLayoutCount > 0 ? fields : nullptr;
  d.view.fieldOrderCount = h[24] % 8 - 1;
  for (int i = 0; i < 6; ++i) d.view.fieldOrder[i] = h[25 + i] % 8;
  d.view.lockedFields = h[31] % 4;
  d.view.lockHeader = h[4] & 0x10 ? 1 : 0;
  static const char* delimiters[] = {"", "0D0A", "25", "3B3"};
  std::strcpy(d.recordDelimiter, delimiters[h[32] % 4]);

  input = Input{data + linefuzz::kHeader, static_cast<int64_t>(size - linefuzz::kHeader), 0};
  QvrLineDoc* doc = QvrLine_OpenDoc(f, &d, limit);
  check(doc != nullptr, "open failed");
  check(doc->pageCount >= 0 && (limit == 0 || doc->pageCount <= limit), "page count past the limit");
  check(doc->pageCount == 0 || doc->pageOffsets.size() >= static_cast<size_t>(doc->pageCount) + 1,
        "too few page offsets");
  check(doc->maxAdvancingLines <= doc->maxLinesPerPage, "more advancing lines than lines");
  QvrLine_SetPadLines(doc, h[4] & 0x08);
  QvrLine_UpdateWidths(doc);
  const int32_t pages = std::min(doc->pageCount, 40);
  for (int32_t p = 0; p < pages; ++p) exercisePage(doc, p, limit > 0 || (h[4] & 0x08));
  if (pages > 1) exercisePage(doc, 0, true);
  check(!QvrLine_SetPage(doc, doc->pageCount), "a page past the count was built");
  const int32_t which[] = {0, 1, 5};
  const char* values[] = {"a", "", "X"};
  int32_t page = 0, line = 0;
  if (doc->pageCount <= 40) QvrLine_FindFieldValues(doc, 3, which, values, &page, &line);
  QvrLine_Free(f);
  return 0;
}
