// The document side of the PDF page window: the word-and-coordinate dump of
// a sample PDF, its page index, the words of one page with their boxes and
// fonts, the coloured areas laid over them, and the checks and searches the
// PDF indexer asks of a page. Nothing here draws; the window (pdf_page_wnd.h)
// paints what this holds and is told through the hooks below when something
// it shows has changed.
//
// Coordinates are kept twice: in inches exactly as the dump writes them (two
// decimals), which is what stored definitions are compared with, and in page
// units of 1/100 inch, which is what painting and hit testing use.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/gdi/device_context.h"

// One word of the loaded page.
struct PdfWord {
  double ulh = 0, ulv = 0;  // upper-left corner, inches
  double lrh = 0, lrv = 0;  // lower-right corner, inches
  int32_t left = 0, top = 0, right = 0, bottom = 0;  // page units
  int32_t areaIndex = -1;     // the area this word starts, or -1
  int32_t measuredWidth = 0;  // text extent in page units, once painted
  int32_t found = 0;          // the current search hit
  const ostrell::gdi::LogFont* font = nullptr;  // owned by the font cache
  std::string text;
};

// A run of words on one line, starting at its first word.
struct PdfArea {
  int32_t wordCount = 1;
  int32_t firstWord = 0;  // index into the word list
  char kind = 'B';
  int32_t fill = 0;
};

// The record in which areas and search requests cross between the window and
// the indexer; laid out as the line window's selection record.
constexpr size_t kPdfSelectionText = 504;
struct PdfSelection {
  int32_t record = 0, records = 0, column = 0, length = 0;  // not written here
  double ulh = 0, ulv = 0;
  double lrh = 0, lrv = 0;
  char kind = 0;
  int32_t fill = 0;
  char text[kPdfSelectionText] = {};
};

// Copies text into the record's text field: cut to what fits with the
// terminator, never inside a UTF-8 character.
void PdfSetSelectionText(PdfSelection& record, std::string_view text);

namespace pdf_page {
inline constexpr int kModeSelection = 0;
inline constexpr int kModeArea = 2;
inline constexpr int kMostAreas = 100;
inline constexpr int kMinZoom = 10;
inline constexpr int kMaxZoom = 1000;
}  // namespace pdf_page

class PdfPageText {
 public:
  PdfPageText();
  virtual ~PdfPageText();
  PdfPageText(const PdfPageText&) = delete;
  PdfPageText& operator=(const PdfPageText&) = delete;

  // Opens the dump and indexes its pages (at most pageLimit when it is above
  // 0). The code page is not used: the dump is read as it stands.
  bool OpenDump(const std::string& path, int codePage, int* minZoom, int* maxZoom, int pageLimit);
  void CloseDump();
  bool IsDumpOpen() const { return file_ != nullptr; }

  void LoadPage(int pageIndex, int keepAreas);
  void FreeWords(int keepAreas);

  int GetAreaCount() const { return static_cast<int>(areas_.size()); }
  int GetAreas(PdfSelection* out, int capacity) const;
  bool SetAreas(const PdfSelection* records, int count);
  int AreaAtPoint(int x, int y) const;
  bool SetMode(int mode);
  int GetMode() const { return mode_; }
  void ClearAreas();

  bool CheckText(const PdfSelection& record, int page);
  bool FindText(PdfSelection& request, int page, int matchCase, int forward);
  bool MarkFound(const PdfSelection& record);
  void UnmarkFound();

  int GetPageCount() const { return pageCount_; }
  int LoadedPage() const { return loadedPage_; }
  int32_t PageWidth() const { return pageWidth_; }
  int32_t PageHeight() const { return pageHeight_; }
  const std::vector<PdfWord>& Words() const { return words_; }
  const std::vector<PdfArea>& Areas() const { return areas_; }
  // The words of the last search's hits, indexes into Words().
  const std::vector<int>& Hits() const { return hits_; }
  // File positions: entry i just after page i's marker, the last where the
  // scan ended.
  const std::vector<int64_t>& PageTable() const { return pageTable_; }
  size_t FontCount() const { return fonts_.size(); }

 protected:
  // What the window shows changed; the defaults do nothing (a window-less
  // reader, as in the benchmark).
  virtual void DumpOpened() {}
  virtual void DumpClosed() {}
  virtual void RepaintWord(int /*word*/) {}
  virtual void RepaintArea(int /*area*/) {}
  virtual void RepaintAll() {}
  virtual void ScrollIntoView(int /*word*/) {}

  // The index of the last word of an area.
  int LastWordOf(const PdfArea& area) const { return area.firstWord + area.wordCount - 1; }
  // The first word whose box holds the point (page units), or -1.
  int WordAtPoint(int x, int y) const;
  void SetPageWidth(int32_t width) { pageWidth_ = width; }
  std::vector<PdfWord>& MutableWords() { return words_; }
  std::vector<PdfArea>& MutableAreas() { return areas_; }

  int currentPage_ = 0;  // 0-based
  int mode_ = pdf_page::kModeSelection;
  int zoom_ = 100;
  double zoomFactor_ = 1.0;

 private:
  void ReadWords(int pageIndex, std::vector<PdfWord>& words);
  const ostrell::gdi::LogFont* FontFor(const std::string& face, int height);
  void DropAreas();
  // The next line with its newline, or -1 at the end of the file.
  long ReadLine();

  std::FILE* file_ = nullptr;
  int pageCount_ = 0;
  int lastPage_ = -1;
  int loadedPage_ = -1;
  std::vector<int64_t> pageTable_;
  int32_t pageWidth_ = 0;
  int32_t pageHeight_ = 0;
  std::vector<PdfWord> words_;
  std::vector<PdfArea> areas_;
  std::vector<int> hits_;
  // The line buffer every read reuses; it grows to the longest line.
  char* line_ = nullptr;
  size_t lineCapacity_ = 0;
  // One font per face and height, kept until the reader goes; ordered by
  // face, then height. Node addresses stay valid as entries are added.
  std::map<std::pair<std::string, int>, ostrell::gdi::LogFont> fonts_;
};
