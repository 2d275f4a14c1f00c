// The line-data branch of the document search: the document record from the
// application's option text, the formatter's callbacks over the data file,
// and the page-by-page find.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "docsearch/docsrch.h"
#include "docsearch/docsrch_paths.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/engines/linefmt/qvrline.h"

namespace ostrell::docsearch {
namespace {

// A reader's code mapped to the record's letter; a code outside the table
// leaves the letter 0.
char letterOf(int32_t code, std::initializer_list<char> letters) {
  // The code is a zero-based index into the letters: with {'N', 'A', 'M'}, code 1 gives 'A', while
  // 3 or -1 gives 0.
  if (code < 0 || static_cast<size_t>(code) >= letters.size()) return 0;
  return letters.begin()[code];
}

// N is deduced from the destination array, so each record field brings its own limit. Text longer
// than N - 1 bytes is cut, and the terminator is written in every case.
template <size_t N>
void copyText(char (&to)[N], const std::string& from) {
  const size_t n = std::min(from.size(), N - 1);
  std::memcpy(to, from.data(), n);
  to[n] = '\0';
}

// The one map buffer of the library instance, made on first use.
std::unique_ptr<char[]>& mapBuffer() {
  // The block outlives a single search: pointers into it stay valid until resetMapBuffer, but the
  // next map read overwrites what they point at.
  static std::unique_ptr<char[]> buffer;
  return buffer;
}

}  // namespace

// The finished record points into out.layouts, so that vector must neither be resized nor
// destroyed while the record is in use, and a copy of the whole struct would still point at the
// original's layouts.
void fillLineDescription(const char* options, const char* fieldName, LineDescription& out) {
  QvrOpenDoc& d = out.doc;
  // Resetting the record also drops its userData, so a caller has to set the data file after this
  // call, not before.
  d = QvrOpenDoc{};
  d.pageWidth = QvrOpt_GetPageWidth(options);
  d.pageLength = QvrOpt_GetPageLength(options);
  d.printPages = letterOf(QvrOpt_GetPrintPages(options), {'A', 'C', 'S'});
  d.orientation = letterOf(QvrOpt_GetOrientation(options), {'0', '9', '1', '2'});
  const int32_t shift = QvrOpt_GetShiftMode(options);
  // Unlike the letterOf fields, an unknown shift mode falls back to 'N' rather than to 0.
  d.shiftMode = shift == QVR_PR_SOSI1 ? '1' : shift == QVR_PR_SOSI2 ? '2' : 'N';
  copyText(d.printOptions, QvrOpt_GetPrintOptions(options).value_or(std::string()));
  d.carriageControl = letterOf(QvrOpt_GetCarriageControl(options), {'N', 'A', 'M'});
  d.trc = static_cast<uint8_t>(QvrOpt_GetTrc(options));
  d.recordFormat = letterOf(QvrOpt_GetRecordFormat(options), {'F', 'V', 'S'});
  d.recordLength = static_cast<uint32_t>(QvrOpt_GetRecordLength(options));
  copyText(d.recordDelimiter, QvrOpt_GetRecordDelimiter(options));
  d.codePage = static_cast<uint32_t>(QvrOpt_GetCodePage(options));
  d.pageHeaderRows = QvrOpt_GetPageHeaderRows(options);
  d.fieldHeaderRows = QvrOpt_GetFieldHeaderRows(options);
  d.valueRow = QvrOpt_GetValueRow(options);
  d.valueColumn = QvrOpt_GetValueColumn(options);
  copyText(d.valueText, QvrOpt_GetValueText(options));

  out.layouts.clear();
  out.fieldIndex = -1;
  const int32_t count = QvrOpt_GetFieldCount(options);
  if (count > 0) {
    if (auto read = QvrOpt_GetFieldLayouts(options)) {
      // The smaller number wins: a field count of 5 with only 3 layouts read gives 3.
      const size_t n = std::min(static_cast<size_t>(count), read->size());
      out.layouts.resize(n);
      for (size_t i = 0; i < n; ++i) {
        const QvrFieldLayout& from = (*read)[i];
        QvrDocFieldLayout& to = out.layouts[i];
        to.matched = 0;
        to.startColumn = from.startColumn;
        to.endColumn = from.endColumn;
        copyText(to.text, from.text);
        // A later layout of the same name wins, as the formatter's view lays
        // the fields out in that order.
        if (fieldName != nullptr && *fieldName != '\0' && from.name[0] != '\0' &&
            QvrOs_StrCmp(fieldName, from.name) == 0) {
          out.fieldIndex = static_cast<int32_t>(i);
        }
      }
      // The address is taken after the resize, because resizing can move the storage.
      d.fieldLayouts = out.layouts.data();
      // Only layouts that were read are counted: the formatter walks the
      // count through the list.
      d.fieldLayoutCount = static_cast<int32_t>(n);
    }
  }

  const std::string view = QvrOpt_GetDefaultView(options).value_or(std::string());
  copyText(d.view.name, view);
  d.view.lockHeader = static_cast<uint8_t>(QvrOpt_GetViewLockHeader(options, view));
  d.view.lockedFields = QvrOpt_GetViewLockedFields(options, view);
  // The first entry decides how the order is read. A leading -1 means every field in natural
  // order, so 3 fields give 1, 2, 3. Any other negative stores a count of -1 and no entries.
  // Otherwise the list is copied up to a -1 or the maximum: 3, 1, -1, 2 gives 3, 1 with a count of
  // 2. An empty list leaves the record's defaults.
  const std::vector<int32_t> order = QvrOpt_GetViewFieldOrder(options, view);
  if (!order.empty()) {
    if (order.front() == -1) {
      const int32_t n = std::min<int32_t>(count, QVR_VIEW_FIELD_ORDER_MAX);
      for (int32_t i = 0; i < n; ++i) d.view.fieldOrder[i] = i + 1;
      d.view.fieldOrderCount = n;
    } else if (order.front() < 0) {
      d.view.fieldOrderCount = -1;
    } else {
      int32_t n = 0;
      for (int32_t v : order) {
        if (v == -1 || n >= QVR_VIEW_FIELD_ORDER_MAX) break;
        d.view.fieldOrder[n++] = v;
      }
      d.view.fieldOrderCount = n;
    }
  }
}

void resetMapBuffer() { mapBuffer().reset(); }

}  // namespace ostrell::docsearch

using namespace ostrell::docsearch;

extern "C" {

// Serves the formatter's file access with 1 for success and 0 for failure. Only tell and read
// write to out; an operation not listed succeeds without doing anything.
int DocSrch_ReadDocument(QvrOpenDoc* description, char operation, int64_t countOrOffset, int64_t* out,
                         void* buffer) {
  FILE* file = description != nullptr ? static_cast<FILE*>(description->userData) : nullptr;
  if (file == nullptr) return 0;
  switch (operation) {
    case QVR_LINE_TELL: {
      const off_t at = ftello(file);
      if (at == -1) return 0;
      *out = at;
      return 1;
    }
    case QVR_LINE_READ: {
      // A negative count has to stop here, since the cast to size_t would turn it into a huge
      // length.
      if (countOrOffset < 0) return 0;
      // An element size of 1 makes the result a byte count: asking for 80 bytes with 30 left
      // stores 30 and still answers 1.
      const size_t n = std::fread(buffer, 1, static_cast<size_t>(countOrOffset), file);
      *out = static_cast<int64_t>(n);
      // Fewer bytes at the end of the file is the last record, not an error.
      return n < static_cast<size_t>(countOrOffset) && std::ferror(file) ? 0 : 1;
    }
    case QVR_LINE_SEEK: return fseeko(file, static_cast<off_t>(countOrOffset), SEEK_SET) == 0 ? 1 : 0;
    default: return 1;
  }
}

// Loads a map as fixed-size slots into the shared block, which stays owned here, so the receiver
// must not free it. On failure neither output is written.
int DocSrch_ReadCodePageMap(int32_t codePage, char** buffer, int32_t* lineCount) {
  const std::string folder = fontMapsFolder();
  if (folder.empty()) return 0;
  // The parts are joined without a separator, so the folder must already end in one; code page 850
  // reads "850.cp" there.
  const std::string path = folder + std::to_string(codePage) + ".cp";
  FILE* file = std::fopen(path.c_str(), "r");
  if (file == nullptr) return 0;
  std::unique_ptr<char[]>& block = mapBuffer();
  // The non-throwing form turns a failed allocation into the answer 0 instead of an exception
  // passing through the formatter that called back.
  if (!block) block.reset(new (std::nothrow) char[kMapSlots * kMapSlotSize]);
  if (!block) {
    std::fclose(file);
    return 0;
  }
  // The block is reused between maps, so without clearing it, text of an earlier, longer map would
  // remain behind the new lines.
  std::memset(block.get(), 0, kMapSlots * kMapSlotSize);
  // Counts slots, not file lines: a slot holds 79 characters and a terminator, so a line of 100
  // characters counts as two.
  int32_t slots = 0;
  // fgets leaves the rest of a long line for the next slot, as the map files expect.
  while (slots < kMapSlots && std::fgets(block.get() + slots * kMapSlotSize, kMapSlotSize, file) != nullptr) ++slots;
  std::fclose(file);
  *buffer = block.get();
  *lineCount = slots;
  return 1;
}

int DocSrch_ReportConversion(QvrOpenDoc*, int32_t) { return 0; }

// Pages are searched only while *hit is 0, so the caller must zero it first, as docSearch does.
int DocSrch_SearchLineData(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app,
                           QvrTextSearchTerm* search, const char* path, int* hit) {
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return DOCSRCH_NOT_SEARCHED;
  // Closes the file on every return path, including the one where no formatter could be created.
  std::unique_ptr<FILE, int (*)(FILE*)> closer(file, &std::fclose);
  const char* fieldName = nullptr;
  // The search's word is an index into the group's fields. With 4 fields, 0 to 3 are usable;
  // anything higher leaves the name null, and the search covers the whole line.
  if (search->word != DOCSRCH_NO_FIELD && group != nullptr && group->fields != nullptr &&
      search->word < group->fieldCount) {
    fieldName = group->fields[search->word].name;
  }
  LineDescription description;
  fillLineDescription(app->options, fieldName, description);
  description.doc.userData = file;

  QvrLineFormatter* formatter = nullptr;
  if (!QvrLine_Create(&formatter, DocSrch_ReadDocument, DocSrch_ReadCodePageMap, DocSrch_ReportConversion, nullptr,
                      0, 22, QvrOs_GetAnsiCcsid(), 1, services)) {
    return DOCSRCH_NOT_SEARCHED;
  }
  // A document the formatter cannot read is searched and holds nothing.
  if (QvrLineDoc* doc = QvrLine_OpenDoc(formatter, &description.doc, 0)) {
    for (int32_t page = 1; page <= doc->pageCount && *hit == 0; ++page) {
      int32_t line = 0;
      *hit = QvrLine_FindText(doc, page, -1, 1, description.fieldIndex, search->text, 0, &line, 0) & 0xFF;
    }
    QvrLine_CloseDoc(doc);
  }
  // The document goes before its formatter, and both go before the file they read through is
  // closed at return.
  QvrLine_Free(formatter);
  return DOCSRCH_SEARCHED;
}

}  // extern "C"
