// The line engine's creation, documents, pages, scrolling and drawing.
#include "tav/gui/engines/line/line_engine.h"

#include <iconv.h>
#include <strings.h>
#include <wx/window.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

#include "platform/gdi/faces.h"
#include "platform/gdi/window_context.h"
#include "platform/os/install_dir.h"
#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/line/line_view.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"

namespace ostrell::lineengine {
namespace {

// Shows line data as pages of character cells, using a formatter library that cuts the data into
// pages and lines. LineEngine_Create has to succeed before a document can open: it fills the one
// state behind engine() and hands out gTable, whose functions the viewer calls. An open document
// has a LineView in its engineHandle, and the formatter's callbacks find that view through the
// readers() map. Changes of zoom, font and window size pass through updateRanges, which derives
// the scroll ranges, and then repaint, which asks the window for a later call of paint.
// LineEngine_Release frees the formatter and stores the font.
constexpr const char* kPreferences = "Preferences";
constexpr const char* kLogFontValue = "LINEDATA_LOGFONT";

// The language folders the engine knows: kind is the index, the character
// set goes into the default font, and four languages bring the library that
// converts their double-byte EBCDIC text.
struct LocaleEntry {
  // Compared without regard to case with the language code of the environment.
  const char* code;
  int charSet;
  const char* library;
  const char* hostEncoding;  // what the library's entries are coded in
};
// The order is part of the meaning, since the index becomes localeKind and goes to the formatter.
// rightToLeftLanguage tests for 0 (ARA) and 12 (HEB), so an entry put in before HEB would shift
// that test onto another language.
constexpr LocaleEntry kLocales[] = {
    {"ARA", 178, nullptr, nullptr}, {"CHS", 134, "KVXCHS.DLL", "GBK"}, {"CHT", 136, "KVXCHT.DLL", "BIG5"},
    {"DAN", 0, nullptr, nullptr},   {"DEU", 0, nullptr, nullptr},      {"ENG", 0, nullptr, nullptr},
    {"ENU", 0, nullptr, nullptr},   {"ESN", 0, nullptr, nullptr},      {"ESP", 0, nullptr, nullptr},
    {"FIN", 0, nullptr, nullptr},   {"FRA", 0, nullptr, nullptr},      {"FRC", 0, nullptr, nullptr},
    {"HEB", 177, nullptr, nullptr}, {"ISL", 0, nullptr, nullptr},      {"ITA", 0, nullptr, nullptr},
    {"JPN", 128, "KVXJPN.DLL", "IBM943"}, {"KOR", 129, "KVXKOR.DLL", "CP949"},
    {"NLD", 0, nullptr, nullptr},   {"NOR", 0, nullptr, nullptr},      {"PTG", 0, nullptr, nullptr},
    {"SWE", 0, nullptr, nullptr},   {"THA", 222, nullptr, nullptr},
};
// One past the last index: the table holds 22 entries, 0 to 21. It has to move when a language is
// added, or the new entry would count as unknown.
constexpr int kUnknownLocaleKind = 22;
constexpr int kDbcsRequestTable = 0;
constexpr int kDbcsHostCodePage = 943;

using DbcsEAConvertFn = int (*)(int32_t function, const uint16_t** table, uint16_t* count, int32_t codePage,
                                int32_t reserved);

// Reading the font at creation and writing it at release both build the key here, so they agree on
// the place. An environment without a kind is treated as 'C'.
std::string preferencesKey() {
  const char kind = GuiEnv().kind != 0 ? GuiEnv().kind : 'C';
  return GuiSettingsKey({GuiKindKey(kind), kPreferences});
}

// Keyed by the address of a view's own copy of the description, which is the pointer the formatter
// passes to its callbacks. The map does not own the views, and access to it goes under
// readersMutex.
std::map<const QvrOpenDoc*, LineView*>& readers() {
  static std::map<const QvrOpenDoc*, LineView*> m;
  return m;
}
std::mutex& readersMutex() {
  static std::mutex m;
  return m;
}
// The lock covers the lookup and not the use of the view afterwards. Null means the description is
// not registered, and the callbacks then answer 0.
LineView* readerOf(const QvrOpenDoc* d) {
  std::lock_guard lock(readersMutex());
  auto it = readers().find(d);
  return it == readers().end() ? nullptr : it->second;
}

LinePageHook gPageHook = nullptr;
void* gPageHookContext = nullptr;

// --- callbacks of the formatter

int readData(QvrOpenDoc* description, char op, int64_t countOrPosition, int64_t* out, void* buffer) {
  // Serves the formatter's read, tell and seek on the view's file, with 1 for success and 0 for
  // failure. A file closed by releaseDataFile is opened again here at its old position, so the
  // formatter need not know it was closed.
  LineView* v = readerOf(description);
  if (v == nullptr) return 0;
  if (v->file == nullptr && !openDataFile(*v)) return 0;
  switch (op) {
    case QVR_LINE_READ: {
      // From now on reportConversion takes a failure as one of a record and no longer as one of
      // opening the converter.
      v->readStarted = true;
      if (countOrPosition < 0) return 0;
      const size_t n = std::fread(buffer, 1, static_cast<size_t>(countOrPosition), v->file);
      // Fewer bytes without a stream error is the end of the file: the call succeeds and hands
      // back the smaller count, 0 when nothing is left.
      if (n < static_cast<size_t>(countOrPosition) && std::ferror(v->file)) {
        showMessage(LineMsg::CannotReadData, v->path);
        // openDocument looks at this flag after QvrLine_OpenDoc and gives up, even if the
        // formatter returned a document.
        v->errorDuringOpen = true;
        return 0;
      }
      *out = static_cast<int64_t>(n);
      return 1;
    }
    case QVR_LINE_TELL: {
      const off_t at = ftello(v->file);
      if (at < 0) {
        showMessage(LineMsg::CannotReadData, v->path);
        v->errorDuringOpen = true;
        return 0;
      }
      *out = at;
      return 1;
    }
    case QVR_LINE_SEEK:
      if (fseeko(v->file, static_cast<off_t>(countOrPosition), SEEK_SET) != 0) {
        showMessage(LineMsg::CannotReadData, v->path);
        v->errorDuringOpen = true;
        return 0;
      }
      return 1;
    // Other operation codes count as done and leave the out value untouched.
    default: return 1;
  }
}

// A map file is a text of lines; each goes into its 80-byte slot of the
// engine's buffer (what does not fit is left out).
int loadCodePageMap(int32_t codePage, char** text, int32_t* lineCount) {
  // Hands the formatter a pointer into the engine's one map buffer, so the text holds until the
  // next map is loaded or the engine is released. A missing file answers 0 and is reported once
  // for its code page.
  LineEngineState& e = engine();
  const std::string path = e.mapFolder + std::to_string(codePage) + ".map";
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    bool first;
    {
      std::lock_guard lock(e.mutex);
      // The insertion tells whether this page is new to the set. The message waits until the lock
      // is gone, so the mutex is not held while a box or a hook runs.
      first = e.unknownCodePages.insert(codePage).second;
    }
    if (first) showMessage(LineMsg::MapFileMissing, path, std::to_string(codePage));
    return 0;
  }
  // The zero fill ends the text in its slot and wipes what an earlier, longer map left behind.
  e.mapBuffer.assign(kMapBufferSize, '\0');
  int32_t lines = 0;
  std::string l;
  const int32_t maxLines = static_cast<int32_t>(kMapBufferSize / QVR_LINE_MAP_LINE);
  while (lines < maxLines && std::getline(in, l)) {
    // The file is read in binary and getline removes just the line feed, so the carriage return of
    // a CR LF ending is still there.
    if (!l.empty() && l.back() == '\r') l.pop_back();
    // Line k starts at byte k * 80, so the third line goes to 160. At most 79 bytes are copied,
    // which keeps the slot's last zero.
    std::memcpy(e.mapBuffer.data() + static_cast<size_t>(lines) * QVR_LINE_MAP_LINE, l.data(),
                std::min<size_t>(l.size(), QVR_LINE_MAP_LINE - 1));
    ++lines;
  }
  *text = e.mapBuffer.data();
  *lineCount = lines;
  return 1;
}

// Before any record is read the formatter reports a converter it could not
// open (once per code page per run); afterwards a record that did not convert
// (once per document).
int reportConversion(QvrOpenDoc* description, int32_t rc) {
  // Returns 0 on each path; the callback informs the user and has no other answer for the
  // formatter.
  LineView* v = readerOf(description);
  if (v == nullptr || rc == UCONV_OK) return 0;
  if (!v->readStarted) {
    LineEngineState& e = engine();
    bool first;
    {
      std::lock_guard lock(e.mutex);
      // The set also holds the code pages of missing maps, as they are. Converters go in as -page
      // - 1, so page 37 becomes -38 and page 0 becomes -1, and the two kinds of report do not
      // silence each other.
      first = e.unknownCodePages.insert(-static_cast<int32_t>(description->codePage) - 1).second;
    }
    if (first) showMessage(LineMsg::CodePageNotConverted, std::to_string(description->codePage));
  } else if (!v->conversionReported) {
    v->conversionReported = true;
    showMessage(LineMsg::TextNotConverted);
  }
  return 0;
}

bool faceInstalled(const std::string& face) {
  if (face.empty()) return false;
  // Getting some match is not enough: the family that comes back has to be the one asked for,
  // letter case aside, or the face counts as not installed.
  const std::string_view family = gdi::mapFace(face);
  const std::optional<std::string> matched = gdi::matchedFamily(family);
  return matched && strcasecmp(matched->c_str(), std::string(family).c_str()) == 0;
}

// Longer names are cut so that the last byte stays zero.
void copyFace(LineLogFont& f, const std::string& face) {
  std::memset(f.faceName, 0, sizeof f.faceName);
  std::memcpy(f.faceName, face.data(), std::min(face.size(), sizeof f.faceName - 1));
}

DocEngineFeatures lineFeatures() {
  DocEngineFeatures f{};
  f.zoomDialog = f.zoomToSelection = f.findText = f.findOnOpen = f.copyText = f.copyBitmap = 1;
  f.extractPages = f.extractText = 1;
  f.textFidelity = 1;
  f.backgroundColor = f.headerColor = f.reserved13 = f.pageTip = f.selectionColor = 1;
  f.overstrike = f.fieldSelection = 1;
  // The same limits that setZoom and LineEngine_FitWidth clamp to; they need to stay equal, or the
  // viewer would offer zooms that are then changed.
  f.minZoom = kMinZoom;
  f.maxZoom = kMaxZoom;
  return f;
}

// --- font metrics

void measureFont(LineView& v) {
  // The one-pixel bitmap is never drawn on. It gives a context in which the font can be selected
  // and measured without a window.
  gdi::Bitmap probe(1, 1);
  gdi::MemoryContext mc(probe);
  mc.dc().selectFont(toLogFont(v.font));
  const gdi::TextMetrics tm = mc.dc().textMetrics();
  // Paint and scrollToRect divide by the cell width and line height, so neither may be 0.
  v.cellW = std::max(1, tm.aveCharWidth);
  v.dbcsCellW = 2 * v.cellW;
  v.lineH = std::max(1, tm.height);
  v.ascent = tm.ascent;
}

// The overstrike letter decides which of the formatter's two counts is the page's length. The
// scroll range and page height rest on it and have to be worked out again when the letter changes.
int linesPerPage(const LineView& v) {
  return v.overstrike == 'S' ? v.line->maxLinesPerPage : v.line->maxAdvancingLines;
}

// --- slots

void applyOptions(GuiDocView* doc);
void setBackground(GuiDocView* doc, char letter);
void setHeader(GuiDocView* doc, char letter);
void setSelectionColour(GuiDocView* doc, char letter);
void setFidelity(GuiDocView* doc, char letter);
void setOverstrike(GuiDocView* doc, char letter);

const DocEngineFeatures* openDocument(GuiDocView* doc, int32_t width, int32_t height);

// Keeps a failed allocation from leaving through the function table: the caller gets a message and
// null.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height) {
  try {
    return openDocument(doc, width, height);
  } catch (const std::bad_alloc&) {
    showMessage(LineMsg::NoMemory);
    return nullptr;
  }
}

// The document a find-all listing lists: the one of the view whose serial
// the listing's view names; null when that view is gone.
const QvrOpenDoc* listedDocument(GuiDocView* doc) {
  const DocEngineHost& host = GuiDocEngineHost();
  return host.listedDocument != nullptr ? host.listedDocument(doc) : nullptr;
}

const DocEngineFeatures* openDocument(GuiDocView* doc, int32_t width, int32_t height) {
  LineEngineState& e = engine();
  if (doc == nullptr || doc->document == nullptr || !e.created) return nullptr;
  GuiMsgFlags().errorShown = false;
  auto owned = std::make_unique<LineView>();
  LineView& v = *owned;
  v.doc = doc;
  v.clientW = width;
  v.clientH = height;
  v.path = doc->dataPath != nullptr ? doc->dataPath : "";
  v.listing = doc->listing != 0;
  // This sets v.open, the key of the registration that follows, so it has to run first.
  syncDescription(v);
  {
    // Registered before the formatter opens the document, because a read callback during that call
    // finds its view through this map and would fail without the entry.
    std::lock_guard lock(readersMutex());
    readers()[v.open] = &v;
  }
  // Undoes the registration, the formatter's document and the file on the failure paths below. The
  // view itself is freed by its unique_ptr.
  auto forget = [&] {
    std::lock_guard lock(readersMutex());
    readers().erase(v.open);
    if (v.line != nullptr) QvrLine_CloseDoc(v.line);
    if (v.file != nullptr) std::fclose(v.file);
  };
  if (!openDataFile(v)) {
    forget();
    return nullptr;
  }
  // The code-page services belong to the client-services library, which a
  // program may end and start again (log-off and a new start, the viewer
  // control's sessions) while the engine stays: the formatter takes the
  // ones that live now.
  if (UconvServices* services = QvrCs_GetCodePageServices(); services != nullptr) e.formatter->services = services;
  v.line = QvrLine_OpenDoc(e.formatter, v.open, v.listing ? 0 : e.pageLimit);
  if (v.line == nullptr) {
    showMessage(LineMsg::CannotFormat);
    forget();
    return nullptr;
  }
  if (v.errorDuringOpen) {
    forget();
    return nullptr;
  }
  // The administration client shows sample records padded to the widest line.
  if (GuiEnv().kind == 'A') QvrLine_SetPadLines(v.line, 1);
  // The hook reorders a line in place before its cells are drawn. Listings are left in the order
  // they were written.
  if (rightToLeftLanguage() && !v.listing) QvrLine_SetTextHook(v.line, reorderRightToLeft);
  v.font = v.ownFont ? e.defaultFont : e.stored;
  measureFont(v);
  if (e.indexerMode != 0 && !v.listing) v.selMode = e.indexerMode;
  uint32_t cp = doc->document->codePage;
  // A listing is text in the client's code page; whether it is laid out in
  // cells of several widths is the listed document's matter.
  if (v.listing)
    if (const QvrOpenDoc* listed = listedDocument(doc)) cp = listed->codePage;
  // Decides the cell layout for the life of the view: wide characters take two columns, and the
  // fidelity is held at 'C'.
  v.multiByte = !Uconv_IsSingleByteCcsid(static_cast<int32_t>(cp));
  e.features.textFidelity = v.multiByte ? 0 : 1;
  if (v.line->pageCount <= 0) {
    showMessage(LineMsg::NoPages, v.path);
    forget();
    return nullptr;
  }
  v.currentPage = 0;
  v.lastPage = v.line->pageCount - 1;
  // Ownership passes to the document here, and close takes it back. applyOptions finds the view
  // through this handle, so it would do nothing if it were called earlier.
  doc->engineHandle = owned.release();
  applyOptions(doc);
  // The answer points into the engine's single record, whose textFidelity is set anew by the next
  // open.
  return &e.features;
}

void close(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->segments.clear();
  {
    // The entry goes before the file and the formatter's document do, so a callback arriving
    // during the teardown finds no view and answers 0.
    std::lock_guard lock(readersMutex());
    readers().erase(v->open);
  }
  if (v->file != nullptr) std::fclose(v->file);
  QvrLine_CloseDoc(v->line);
  doc->engineHandle = nullptr;
  delete v;
}

// Draws in layers: background or green bars, header band, the part of the selection that lies
// under the text, the lines, then what lies over them. The layers are laid out in units of zoom
// 100 and the mapping scales them.
void paint(GuiDocView* doc, gdi::DeviceContext* dc) {
  LineView* vp = viewOf(doc);
  if (vp == nullptr || dc == nullptr) return;
  LineView& v = *vp;
  if (!buildPage(v)) return;
  followSelectionKind(v);
  const int saved = dc->save();
  v.dc = dc;
  dc->setMapMode(gdi::MapMode::Anisotropic);
  dc->setWindowExt({100, 100});
  dc->setViewportExt({v.zoom, v.zoom});
  // The client area in logical units.
  const int width = (v.clientW * 100 + v.zoom - 1) / v.zoom + 1;
  // One extra row makes up for the rounded division and one is spare. A client height of 600 with
  // 16-unit lines at zoom 150 gives 60000 / 2400 = 25, plus 2 is 27.
  const int rows = v.clientH * 100 / (v.lineH * v.zoom) + 2;
  // Only the rows and columns the paint has to renew are drawn (a row
  // before the box too: its green band reaches two units into the next).
  const gdi::Rect clip = dc->clipBox();
  // The end values are exclusive. With 16-unit lines, a clip box from 160 to 320 gives rows 9 up
  // to but not including 21. Multi-byte text is not narrowed by column.
  const DrawRange range{std::clamp(clip.top / v.lineH - 1, 0, rows), std::clamp(clip.bottom / v.lineH + 1, 0, rows),
                        v.multiByte ? 0 : std::max(clip.left / v.cellW - 1, 0),
                        v.multiByte ? kMultiByteColumns : std::max(clip.right / v.cellW + 1, 0)};
  const gdi::Pen nullPen{gdi::PenStyle::Null, 0, 0};
  dc->selectPen(nullPen);
  if (v.bkLetter == 'X') {
    const GuiRgb g = GuiGlobals().greenBar;
    const gdi::Brush bar{gdi::BrushStyle::Solid, gdi::rgb(g.red, g.green, g.blue)};
    const gdi::Brush white{gdi::BrushStyle::Solid, gdi::rgb(255, 255, 255)};
    const int locked = lockedRowsShown(v);
    for (int i = range.firstRow; i < range.endRow; ++i) {
      const int b = i < locked ? i : i + v.vPos;
      dc->fillRect({0, i * v.lineH, width + 1, i * v.lineH + v.lineH + 2}, b % 6 < 3 ? bar : white);
    }
  } else {
    dc->fillRect({0, 0, width + 1, rows * v.lineH}, gdi::Brush{gdi::BrushStyle::Solid, v.bk});
  }
  if (knownLetter(v.hdLetter) && v.hd != v.bk) {
    // An unlocked header scrolls off with the page: of 4 header rows, vPos 3 leaves 1 to colour
    // and vPos 4 leaves none.
    const int shift = v.line->lockHeader ? 0 : v.vPos;
    const int headerRows = v.line->lockedRows - shift;
    if (headerRows > 0)
      dc->fillRect({0, 0, width + 1, headerRows * v.lineH}, gdi::Brush{gdi::BrushStyle::Solid, v.hd});
  }
  dc->setBackgroundMode(gdi::BackgroundMode::Transparent);
  dc->setTextColour(gdi::rgb(0, 0, 0));
  dc->setTextAlign(gdi::TextAlign::Left | gdi::TextAlign::Top);
  dc->selectFont(toLogFont(v.font));
  drawSelectionBefore(v, *dc);
  char fidelity = v.fidelity;
  // The first condition that holds wins, so overstrike 'F' and multi-byte text come before
  // printing, and printing before a locked area. The choice is local to this paint; v.fidelity
  // keeps the setting.
  if (v.overstrike == 'F' || v.multiByte) fidelity = 'C';
  else if (v.printing) fidelity = 'L';
  else if (pageHasLockedArea(v) && v.line->lockedWidth > 0) fidelity = 'C';
  else if (v.selMode == 1 && fidelity != 'C') fidelity = 'W';
  drawPageLines(v, *dc, fidelity, range.endRow, width, range);
  drawSelectionAfter(v, *dc);
  drawLengthWindow(v, *dc);
  dc->restore(saved);
  // Painted after the restore, so the band is drawn in the mapping the caller's context came with
  // and not in the zoomed one.
  v.band.paint(*dc);
  v.dc = nullptr;
}

void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* vp) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->clientW = width;
  v->clientH = height;
  updateRanges(*v);
  repaint(*v);
  put(h, percentOf(v->hPos, v->hMax));
  put(vp, percentOf(v->vPos, v->vMax));
}

int32_t getPageCount(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  return v != nullptr ? v->lastPage + 1 : 0;
}

int32_t getCurrentPage(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  return v != nullptr ? v->currentPage + 1 : 0;
}

void goToPage(GuiDocView* doc, int32_t page) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  // Callers count pages from 1 and the view from 0. With lastPage 9, a request for 15 is held at
  // 10 and becomes 9, and a request for 0 becomes the first page.
  page = std::clamp(page, 1, v->lastPage + 1) - 1;
  v->vPos = 0;
  changePage(*v, page);
  repaint(*v);
}

int32_t isFirstPage(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  // Means the top of the first page, so scrolling back is still possible while this answers 0 on
  // that page.
  return v != nullptr && v->currentPage == 0 && v->vPos == 0;
}

int32_t isLastPage(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  return v != nullptr && v->currentPage == v->lastPage && v->vPos == v->vMax;
}

// Returns the new position as a percentage, or -1 when the code is unknown or the position stays
// the same; in that case nothing is repainted.
int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent) {
  LineView* vp = viewOf(doc);
  if (vp == nullptr) return -1;
  LineView& v = *vp;
  const int lockedCols = pageHasLockedArea(v) ? v.line->lockedWidth : 0;
  // A page step is half of the columns that really scroll: 80 visible with 10 locked gives 35. The
  // minimum of 1 keeps a very narrow window moving.
  const int half = std::max(1, (v.visCols - lockedCols) / 2);
  int to = v.hPos;
  switch (code) {
    case DocScroll::LineBack: to = v.hPos - 1; break;
    case DocScroll::LineForward: to = v.hPos + 1; break;
    case DocScroll::PageBack: to = v.hPos - half; break;
    case DocScroll::PageForward: to = v.hPos + half; break;
    case DocScroll::ToPercent: to = percent * v.hMax / 100; break;
    case DocScroll::First: to = 0; break;
    case DocScroll::Last: to = v.hMax; break;
    // For this code the percent argument is a signed number of columns, as scrollToRect passes it.
    case kScrollBy: to = v.hPos + percent; break;
    default: return -1;
  }
  to = std::clamp(to, 0, v.hMax);
  if (to == v.hPos) return -1;
  v.hPos = to;
  v.hPercent = percentOf(v.hPos, v.hMax);
  v.rubberBand = false;
  v.band.hide();
  repaint(v);
  return v.hPercent;
}

// Scrolls within the page and, for line and page steps, over its ends into the neighbouring page.
// Returns -1 if neither page nor position changed.
int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent) {
  LineView* vp = viewOf(doc);
  if (vp == nullptr) return -1;
  LineView& v = *vp;
  const int page = v.currentPage;
  const int pos = v.vPos;
  const int below = std::max(1, (v.visRows - lockedRowsShown(v)) / 2);
  // Going back lands on the bottom of the page before, so the reader carries on upwards from where
  // that page ends; nextAtTop is its mirror image.
  auto previousAtBottom = [&] {
    if (v.currentPage == 0) return false;
    changePage(v, v.currentPage - 1);
    v.vPos = v.vMax;
    return true;
  };
  auto nextAtTop = [&] {
    if (v.currentPage >= v.lastPage) return false;
    changePage(v, v.currentPage + 1);
    v.vPos = 0;
    return true;
  };
  switch (code) {
    case DocScroll::LineBack:
      if (v.vPos > 0) --v.vPos;
      else if (!previousAtBottom()) return -1;
      break;
    case DocScroll::LineForward:
      if (v.vPos < v.vMax) ++v.vPos;
      else if (!nextAtTop()) return -1;
      break;
    case DocScroll::PageBack:
      // A step that would pass the top stops there, and the next one changes the page: from vPos 5
      // with a step of 20 the first call goes to 0.
      if (v.vPos > 0) v.vPos = std::max(0, v.vPos - below);
      else if (!previousAtBottom()) return -1;
      break;
    case DocScroll::PageForward:
      if (v.vPos < v.vMax) v.vPos = std::min(v.vMax, v.vPos + below);
      else if (!nextAtTop()) return -1;
      break;
    case DocScroll::ToPercent: {
      // The percentage picks a page of the document and not a row of the page. With lastPage 9, 50
      // gives 4.5, rounded to page index 5 at its top; 100 gives the last page at its bottom.
      const int to = static_cast<int>(std::lround(v.lastPage * std::clamp(percent, 0, 100) / 100.0));
      changePage(v, to);
      v.vPos = percent >= 100 ? v.vMax : 0;
      break;
    }
    case DocScroll::First:
      changePage(v, 0);
      v.vPos = 0;
      break;
    case DocScroll::Last:
      changePage(v, v.lastPage);
      v.vPos = v.vMax;
      break;
    // Stays within the page, which scrollToRect relies on, since its rectangle belongs to the
    // current one.
    case kScrollBy: v.vPos = std::clamp(v.vPos + percent, 0, v.vMax); break;
    default: return -1;
  }
  if (page == v.currentPage && pos == v.vPos) return -1;
  // The band stood over lines that moved; the next move of the mouse draws it again.
  v.band.hide();
  repaint(v);
  // Stated outright because percentOf answers 0 for a page that fits the window, and the end of
  // the document has to read as 100 there too.
  if (v.currentPage == v.lastPage && v.vPos == v.vMax) return 100;
  return percentOf(v.vPos, v.vMax);
}

int32_t isHorzScrollRequired(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  return v != nullptr && v->hMax > 0;
}

void scrollToRect(GuiDocView* doc, const gdi::Rect* r, int32_t* h, int32_t* vp) {
  LineView* v = viewOf(doc);
  if (v == nullptr || r == nullptr) return;
  const int lockedCols = pageHasLockedArea(*v) ? v->line->lockedWidth : 0;
  const int lockedRows = lockedRowsShown(*v);
  // The rectangle is in document units at zoom 100 with an exclusive right edge, hence the - 1.
  // The maximum gives an empty rectangle one column.
  const int firstCol = r->left / v->cellW, lastCol = std::max(firstCol, (r->right - 1) / v->cellW);
  const int firstLine = r->top / v->lineH, lastLine = std::max(firstLine, (r->bottom - 1) / v->lineH);
  // Columns and rows under the locked area are always in sight.
  if (firstCol >= lockedCols) {
    const int left = v->hPos + lockedCols, right = v->hPos + v->visCols - 1;
    // Moves by the least that brings the rectangle into sight. With 80 visible columns, 10 locked
    // and hPos 0, columns 10 to 79 show; for columns 95 to 100 the step is min(21, 85) = 21. The
    // minimum keeps the start visible when the rectangle is wider than the window.
    int by = 0;
    if (firstCol < left) by = firstCol - left;
    else if (lastCol > right) by = std::min(lastCol - right, firstCol - left);
    if (by != 0) scrollHorz(doc, kScrollBy, by);
  }
  if (firstLine >= lockedRows) {
    const int top = v->vPos + lockedRows, bottom = v->vPos + v->visRows - 1;
    int by = 0;
    if (firstLine < top) by = firstLine - top;
    else if (lastLine > bottom) by = std::min(lastLine - bottom, firstLine - top);
    if (by != 0) scrollVert(doc, kScrollBy, by);
  }
  put(h, percentOf(v->hPos, v->hMax));
  put(vp, percentOf(v->vPos, v->vMax));
}

int32_t convertRect(GuiDocView* doc, gdi::Point* p, int32_t direction) {
  LineView* v = viewOf(doc);
  if (v == nullptr || p == nullptr || v->zoom <= 0) return 0;
  const int lockedX = (pageHasLockedArea(*v) ? v->line->lockedWidth : 0) * v->cellW;
  const int lockedY = lockedRowsShown(*v) * v->lineH;
  const int offX = v->hPos * v->cellW, offY = v->vPos * v->lineH;
  // Zoom comes off first and the scroll offset is added second. At zoom 200 with 8-unit cells and
  // hPos 3, window x 100 becomes 50 and then 74. Points over the locked area take no offset,
  // because that area does not scroll.
  if (direction == kWindowToDocument) {
    int x = p->x * 100 / v->zoom, y = p->y * 100 / v->zoom;
    if (x >= lockedX) x += offX;
    if (y >= lockedY) y += offY;
    p->x = x;
    p->y = y;
    return 1;
  }
  int x = p->x, y = p->y;
  bool usable = true;
  if (x >= lockedX) {
    // The reverse of the branch above: 74 - 24 = 50, which is 100 at zoom 200. A result inside the
    // locked area means the point is scrolled out of sight beneath it; the coordinates are still
    // written, but the answer is 0.
    x -= offX;
    if (x < lockedX) usable = false;
  }
  if (y >= lockedY) {
    y -= offY;
    if (y < lockedY) usable = false;
  }
  p->x = x * v->zoom / 100;
  p->y = y * v->zoom / 100;
  return usable;
}

void setBackground(GuiDocView* doc, char letter) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->bkLetter = letter;
  v->bk = letterColour(letter);
  // A header without a colour letter of its own follows the background, so it has to change along
  // with it; paint skips the header band when the two are equal.
  if (!knownLetter(v->hdLetter)) v->hd = v->bk;
  repaint(*v);
}

void setHeader(GuiDocView* doc, char letter) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->hdLetter = letter;
  v->hd = knownLetter(letter) ? letterColour(letter) : v->bk;
  repaint(*v);
}

void setSelectionColour(GuiDocView* doc, char letter) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->saLetter = letter;
  v->sel = letterColour(letter);
  if (hasSelection(*v)) repaint(*v);
}

void setFidelity(GuiDocView* doc, char letter) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->fidelity = (letter == '2' || v->multiByte) ? 'C' : letter;
  repaint(*v);
}

int selectionModeSetting() {
  return static_cast<int>(GuiReadProfileInt(kPreferences, "SELECTION_MODE", 0, false));
}

void setOverstrike(GuiDocView* doc, char letter) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->overstrike = letter;
  // Overstrike 'F' forces mode 0. Otherwise a mode set for the indexer comes before the one in the
  // profile.
  v->selMode = letter == 'F' ? 0 : engine().indexerMode != 0 ? engine().indexerMode : selectionModeSetting();
  // The fresh copy brings the document's stored overstrike with it, so the new letter has to be
  // written after it and before the formatter works out its widths.
  syncDescription(*v);
  v->description.view.overstrike = letter;
  QvrLine_UpdateWidths(v->line);
  v->foundLine = kNoLine;
  v->pageHeight = v->lineH * linesPerPage(*v);
  updateRanges(*v);
  repaint(*v);
}

void restorePortHandle(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v != nullptr && v->file == nullptr) openDataFile(*v);
}

void releasePortHandle(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v != nullptr) releaseDataFile(*v);
}

void applyOptions(GuiDocView* doc) {
  LineView* vp = viewOf(doc);
  if (vp == nullptr) return;
  LineView& v = *vp;
  // Takes over the document's current settings before the widths are computed from them. The
  // setters below then bring the view in line one by one.
  syncDescription(v);
  QvrLine_UpdateWidths(v.line);
  v.foundLine = kNoLine;
  clearSelection(v);
  const QvrViewSettings& s = doc->document->view;
  setBackground(doc, s.backgroundColour);
  setHeader(doc, s.headerColour);
  setSelectionColour(doc, s.highlightColour);
  setFidelity(doc, s.textFidelity);
  // A document without a stored letter gets 'S', and the next line takes a missing zoom as 100.
  setOverstrike(doc, s.overstrike != 0 ? s.overstrike : 'S');
  setZoom(doc, s.zoom > 0 ? s.zoom : 100, nullptr, nullptr);
  // The larger of the two widths, so that a line longer than the display width still counts when
  // LineEngine_FitWidth picks a zoom.
  v.docWidth = std::max(v.line->displayWidth, v.line->widestLineBytes) * v.cellW;
  v.hPos = 0;
  v.vPos = 0;
  updateRanges(v);
  repaint(v);
}

void applyOptionsRefresh(GuiDocView* doc, int32_t refresh) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->vPos = 0;
  updateRanges(*v);
  if (refresh != 0) repaint(*v);
}

void savePosition(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  // The ranges are kept with the positions because updateRanges scales a position by its old
  // range; a restored position beside a foreign range would be scaled wrongly.
  if (v != nullptr) v->saved = {v->hPos, v->hMax, v->vPos, v->vMax, v->hPercent};
}

void restorePosition(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->hPos = v->saved.hPos;
  v->hMax = v->saved.hMax;
  v->vPos = v->saved.vPos;
  v->vMax = v->saved.vMax;
  v->hPercent = v->saved.hPercent;
}

// A page of line data has no paper shape of its own, and the screen font's
// cells (a short page of a few wide lines) would call nearly every page wide.
// It is measured as a line printer lays it out instead: ten characters to the
// inch across, six lines to the inch down, on a form no shorter than the
// standard one of 66 lines. A forty-column invoice prints upright, a
// 132-column report on its side.
constexpr int64_t kPrintCharsPerInch = 10;
constexpr int64_t kPrintLinesPerInch = 6;
constexpr int64_t kStandardFormLines = 66;

int32_t isLandscape(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr || v->line == nullptr) return 0;
  const int64_t columns = std::max(v->line->displayWidth, v->line->widestLineBytes);
  const int64_t lines = std::max<int64_t>(linesPerPage(*v), kStandardFormLines);
  // Compares columns / 10 with lines / 6 in whole numbers. On 66 lines, 132 columns give 792
  // against 660, which is landscape; 110 columns give 660 against 660 and stay upright.
  return columns * kPrintLinesPerInch > lines * kPrintCharsPerInch ? 1 : 0;
}

DocEngineTable makeTable() {
  // Slots not assigned below keep the entry that unsupportedTable put there.
  DocEngineTable t = docengine::unsupportedTable();
  t.Open = open;
  t.Close = close;
  t.Paint = paint;
  t.Resize = resize;
  t.GetPageCount = getPageCount;
  t.GetCurrentPage = getCurrentPage;
  t.GoToPage = goToPage;
  t.IsFirstPage = isFirstPage;
  t.IsLastPage = isLastPage;
  t.ScrollHorz = scrollHorz;
  t.ScrollVert = scrollVert;
  t.IsHorzScrollRequired = isHorzScrollRequired;
  t.ScrollToRect = scrollToRect;
  t.ConvertRect = convertRect;
  t.FindText = findText;
  t.HighlightFound = highlightFound;
  t.FindFieldValues = findFieldValues;
  t.HasHighlight = hasHighlight;
  t.ClearHighlight = clearHighlight;
  t.SetZoom = setZoom;
  t.ZoomToRect = zoomToRect;
  t.HasSelection = isTextSelected;
  t.SetBackgroundColor = setBackground;
  t.SetHeaderColor = setHeader;
  t.SetSelectionColor = setSelectionColour;
  t.SetTextFidelity = setFidelity;
  t.SetOverstrike = setOverstrike;
  t.MouseDown = mouseDown;
  t.MouseUp = mouseUp;
  t.MouseDoubleClick = mouseDoubleClick;
  t.MouseMove = mouseMove;
  t.CopyText = copyText;
  t.CopyBitmap = copyBitmap;
  t.ExtractPages = extractPages;
  t.RestorePortHandle = restorePortHandle;
  t.ReleasePortHandle = releasePortHandle;
  t.ApplyOptions = applyOptions;
  t.ApplyOptionsRefresh = applyOptionsRefresh;
  t.PrintPage = printPage;
  t.SavePosition = savePosition;
  t.RestorePosition = restorePosition;
  t.IsLandscape = isLandscape;
  return t;
}

DocEngineTable gTable = makeTable();

}  // namespace

// --- shared helpers

void syncDescription(LineView& v) {
  // Works on a copy, so the changes made for a listing do not reach the caller's document. The
  // copy lives inside the view, so its address, the key in readers(), stays the same when it is
  // refreshed.
  v.description = *v.doc->document;
  v.open = &v.description;
  if (!v.listing) return;
  // The listing is host text the view wrote, one hit a line.
  QvrOpenDoc& d = v.description;
  // The copied settings describe the original records. They are replaced so that records end at
  // line feeds and no headers, field layouts or locks are applied to the hits.
  d.recordFormat = 'S';
  std::strcpy(d.recordDelimiter, "0A");
  d.carriageControl = 'N';
  d.trc = 0;
  d.orientation = 'S';
  d.pageHeaderRows = d.fieldHeaderRows = 0;
  d.fieldLayoutCount = 0;
  d.fieldLayouts = nullptr;
  d.view.fieldOrderCount = -1;
  d.view.name[0] = '\0';
  d.view.lockHeader = 0;
  d.view.lockedFields = 0;
}

LineEngineState& engine() {
  static LineEngineState e;
  return e;
}

bool rightToLeftLanguage() {
  // The Arabic and Hebrew language folders.
  const int kind = engine().localeKind;
  // Both numbers are indexes into kLocales; the kind for an unknown language matches neither.
  return kind == 0 || kind == 12;
}

LineView* viewOf(GuiDocView* doc) {
  return doc != nullptr ? static_cast<LineView*>(doc->engineHandle) : nullptr;
}

// 'X', the green bar, is not among these: it is not one colour, so paint handles it by itself, and
// a header set to it takes the background.
bool knownLetter(char letter) {
  return letter == '0' || letter == 'B' || letter == 'G' || letter == 'L' || letter == 'R' || letter == 'Y' ||
         letter == 'W';
}

Colour letterColour(char letter) { return docengine::letterColour(letter); }

gdi::LogFont toLogFont(const LineLogFont& f) {
  gdi::LogFont l;
  l.height = f.height;
  l.width = f.width;
  l.weight = f.weight;
  l.italic = f.italic != 0;
  l.underline = f.underline != 0;
  l.strikeOut = f.strikeOut != 0;
  // The length is bounded by the array, so a name that fills it without a closing zero is not read
  // past its end.
  l.faceName.assign(f.faceName, strnlen(f.faceName, sizeof f.faceName));
  return l;
}

void showMessage(int id, const std::string& insert, const std::string& insert2) {
  // Set even when a hook takes the message. openDocument clears it at the start, so afterwards it
  // tells whether a message was shown during the open.
  GuiMsgFlags().errorShown = true;
  if (engine().messageHook != nullptr) {
    engine().messageHook(id, insert, insert2);
    return;
  }
  GuiShowMessage(id, {GuiArgText(insert.c_str()), GuiArgText(insert2.c_str())});
}

namespace {
wxWindow* repaintable(const LineView& v) {
  // Null means no repaint: repainting is switched off, there is no window yet, or the view's
  // window is the main frame itself.
  if (GuiGlobals().noRepaint || v.doc == nullptr || v.doc->view == nullptr) return nullptr;
  if (GuiGlobals().mainFrame != nullptr && v.doc->view == reinterpret_cast<wxWindow*>(GuiGlobals().mainFrame))
    return nullptr;
  return v.doc->view;
}
}  // namespace

void repaint(LineView& v) {
  // The background is not erased first, because paint fills the area itself and erasing would make
  // it flicker.
  if (wxWindow* w = repaintable(v)) w->Refresh(false);
}

void repaintArea(LineView& v, const gdi::Rect& area) {
  if (wxWindow* w = repaintable(v)) gdi::refreshArea(*w, area);
}

// The product is taken in 64 bits, as a position above about 21 million would overflow an int.
// Fractions are cut: 1 of 3 gives 33, and an empty range gives 0.
int percentOf(int pos, int max) { return (pos <= 0 || max <= 0) ? 0 : static_cast<int>(int64_t{pos} * 100 / max); }

// Derives how many cells fit the window, how far the page can scroll and where the old position
// falls in the new range. It has to run after a change of cell size, zoom, window size or page
// length.
void updateRanges(LineView& v) {
  if (v.line == nullptr) return;
  // The page is drawn scaled, a line zoom/100 of its height apart, fractions
  // kept: 15 pixels at 150% are 22.5, and counting 22 a line put the last
  // lines of a long page out of reach below the window.
  const int64_t cellW = std::max<int64_t>(1, int64_t{v.cellW} * v.zoom);
  const int64_t lineH = std::max<int64_t>(1, int64_t{v.lineH} * v.zoom);
  // Both sides carry the factor 100 so that no fraction is lost early: 800 pixels, 8-unit cells
  // and zoom 150 give 80000 / 1200 = 66 whole columns.
  v.visCols = static_cast<int>(int64_t{v.clientW} * 100 / cellW);
  v.visRows = static_cast<int>(int64_t{v.clientH} * 100 / lineH);
  const int oldH = v.hMax, oldV = v.vMax;
  v.hMax = std::max(v.line->displayWidth - v.visCols, 0);
  v.vMax = std::max(linesPerPage(v) - v.visRows, 0);
  // Keeps the same relative place: position 50 of 100 becomes 30 when the new range is 60. Where
  // nothing could scroll before, the position starts at 0.
  v.hPos = oldH > 0 ? static_cast<int>(int64_t{v.hPos} * v.hMax / oldH) : 0;
  v.vPos = oldV > 0 ? static_cast<int>(int64_t{v.vPos} * v.vMax / oldV) : 0;
  v.hPos = std::clamp(v.hPos, 0, v.hMax);
  v.vPos = std::clamp(v.vPos, 0, v.vMax);
  v.hPercent = percentOf(v.hPos, v.hMax);
}

bool buildPage(LineView& v) {
  if (v.line == nullptr) return false;
  if (v.file == nullptr && !openDataFile(v)) return false;
  return QvrLine_SetPage(v.line, v.currentPage) != 0;
}

// Leaves vPos to the caller and does not check the page number, so callers have to pass 0 to
// lastPage. The answer is false if the page is already the current one.
bool changePage(LineView& v, int page) {
  if (page == v.currentPage) return false;
  v.currentPage = page;
  buildPage(v);
  v.foundLine = kNoLine;
  // Under the embedding program an area does not outlive its page; a text
  // block does, as modes 0 and 1 do in the client.
  const bool dropped = followSelectionKind(v) ? DocEngine_GetSelectionKind() == 1 : v.selMode == 2 || v.selMode == 3;
  // On a page with a locked area the selection goes whatever the mode.
  if (pageHasLockedArea(v) || dropped) clearSelection(v);
  return true;
}

// Translates the host's selection kind into a mode: kind 1 gives 0, another set kind gives 1. The
// answer -1 leaves the engine's own mode alone, as for listings, the indexer and overstrike 'F'.
int selectionKindMode(const LineView& v) {
  const int32_t kind = DocEngine_GetSelectionKind();
  if (kind == kDocSelectionKindUnset || v.listing || engine().indexerMode != 0 || v.overstrike == 'F') return -1;
  return kind == 1 ? 0 : 1;
}

bool followSelectionKind(LineView& v) {
  const int wanted = selectionKindMode(v);
  if (wanted < 0) return false;
  // True is returned even when the mode already agreed, because changePage asks whether the host
  // decides and not whether something changed. Old marks are dropped on a switch, since modes
  // store them differently.
  if (v.selMode != wanted) {
    clearSelection(v);
    v.segments.clear();
    v.selMode = wanted;
  }
  return true;
}

void clearSelection(LineView& v) {
  v.selCol = kNoSelection;
  v.selWidth = 0;
  v.selLines = 0;
  if (v.selMode == 2) v.segments.clear();
}

bool hasSelection(const LineView& v) {
  if (v.printing) return false;
  // Modes 2 and 4 keep their selection as segments, the others as a start column, so the test
  // depends on the mode. While printing the answer is no, whatever is marked.
  if (v.selMode == 2 || v.selMode == 4) return !v.segments.empty() && v.segments.front().start >= 0;
  return v.selCol != kNoSelection;
}

bool pageHasLockedArea(const LineView& v) {
  return v.line != nullptr && (v.line->lockHeader || (v.line->viewApplies && v.line->lockedWidth > 0));
}

int lockedRowsShown(const LineView& v) { return v.line != nullptr && v.line->lockHeader ? v.line->lockedRows : 0; }

int lineOfRow(const LineView& v, int row) { return row < lockedRowsShown(v) ? row : row + v.vPos; }

int rowOfLine(const LineView& v, int line) {
  const int locked = lockedRowsShown(v);
  if (line < locked) return line;
  const int row = line - v.vPos;
  return row < locked ? -1 : row;
}

bool openDataFile(LineView& v) {
  if (v.file != nullptr) return true;
  v.file = std::fopen(v.path.c_str(), "rb");
  if (v.file == nullptr) {
    showMessage(LineMsg::CannotOpenData, v.path);
    v.errorDuringOpen = true;
    return false;
  }
  // Goes back to where releaseDataFile left off, so a formatter in the middle of reading continues
  // at the right byte.
  if (v.savedFilePos > 0) fseeko(v.file, static_cast<off_t>(v.savedFilePos), SEEK_SET);
  return true;
}

void releaseDataFile(LineView& v) {
  if (v.file == nullptr) return;
  v.savedFilePos = ftello(v.file);
  std::fclose(v.file);
  v.file = nullptr;
}

// --- text of the cells

namespace {

// Decodes one UTF-8 character at text[i]; a byte that does not decode is
// taken as the Latin-1 character of that value.
std::string utf8Char(std::string_view text, size_t& i, char32_t& code) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  // The top bits of the lead byte give the length, and 0 marks a byte that cannot start a
  // character. A sequence cut off by the end of the text, or with a wrong following byte, fails as
  // well.
  int n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  bool ok = n > 0 && i + static_cast<size_t>(n) <= text.size();
  for (int k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
  if (!ok) {
    code = c;
    ++i;
    std::string s;
    // Writes the byte as two UTF-8 bytes, E9 as C3 A9. Just one input byte is consumed, so
    // decoding picks up again at the next. ASCII does not come this way, as it decodes by itself.
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    return s;
  }
  // The mask removes the length bits, leaving 4 for a three-byte lead. E2 82 AC gives 2, then 82
  // hex, then 20AC hex.
  code = n == 1 ? c : c & (0xFF >> (n + 1));
  for (int k = 1; k < n; ++k) code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  std::string s(text.substr(i, static_cast<size_t>(n)));
  i += static_cast<size_t>(n);
  return s;
}

bool wide(char32_t c) {
  // Blocks of East Asian characters drawn two columns wide: Hangul, ideographs and full-width
  // forms. The half-width forms from FF61 on are left out and take one column.
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Text the double-byte table made is in the table's own code page.
bool tableCoded(const LineView& v) {
  // Holds just when a double-byte library was loaded and no converter is at work for the document;
  // otherwise the cells are read as UTF-8.
  return !engine().dbcsHostEncoding.empty() && v.line != nullptr && v.line->converter == nullptr &&
         v.line->dbcsKind != 'S' && !v.listing;
}

// One character of table-coded text: two bytes when they decode together.
std::string dbcsChar(iconv_t cd, std::string_view text, size_t& i, int& width) {
  char out[16];
  // Two bytes are tried before one, since a lead byte may be a valid character alone. An ASCII
  // byte is taken singly, and so is the last byte of the text.
  for (size_t n : {size_t{2}, size_t{1}}) {
    if (static_cast<unsigned char>(text[i]) < 0x80) n = 1;
    if (i + n > text.size()) continue;
    char* in = const_cast<char*>(text.data() + i);
    size_t inLeft = n, outLeft = sizeof out;
    char* o = out;
    // Resets the converter, so that a failed attempt does not affect the next.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &in, &inLeft, &o, &outLeft) != static_cast<size_t>(-1) && inLeft == 0) {
      i += n;
      width = static_cast<int>(n);
      return std::string(out, static_cast<size_t>(o - out));
    }
    if (n == 1) break;
  }
  // Steps over the byte and shows a question mark, so the caller's loop moves on through text that
  // does not decode.
  ++i;
  width = 1;
  return "?";
}

}  // namespace

std::vector<Cell> cellsOf(const LineView& v, std::string_view text) {
  std::vector<Cell> cells;
  cells.reserve(text.size());
  int column = 0;
  if (tableCoded(v)) {
    iconv_t cd = iconv_open("UTF-8", engine().dbcsHostEncoding.c_str());
    // If iconv does not know the encoding, the text falls through to the UTF-8 path below.
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (size_t i = 0; i < text.size();) {
        int width = 1;
        const size_t at = i;
        std::string s = dbcsChar(cd, text, i, width);
        cells.push_back({std::move(s), column, width, at, i - at});
        column += width;
      }
      iconv_close(cd);
      return cells;
    }
  }
  for (size_t i = 0; i < text.size();) {
    char32_t code = 0;
    const size_t at = i;
    std::string s = utf8Char(text, i, code);
    // Wide characters take two columns only in a multi-byte view: there a wide character at column
    // 1 puts the next cell at 3. The byte offset and length kept with the cell lead back to the
    // source text.
    const int width = v.multiByte && wide(code) ? 2 : 1;
    cells.push_back({std::move(s), column, width, at, i - at});
    column += width;
  }
  return cells;
}

std::string toUtf8(const LineView& v, std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const Cell& c : cellsOf(v, text)) out += c.text;
  return out;
}

}  // namespace ostrell::lineengine

using namespace ostrell::lineengine;
namespace gdi = ostrell::gdi;

DocEngineTable* LineEngine_Create() {
  LineEngineState& e = engine();
  // A second call gets the same table and leaves the state alone. The failing paths below return
  // before created is set, so creation can be tried again.
  if (e.created) return &gTable;
  GuiClientGlobals& g = GuiGlobals();
  // 1. The stored font, marked as not stored until a value is read.
  e.stored = LineLogFont{};
  // Marks the font as not read; the default replaces it at the end if the mark is still there.
  e.stored.escapement = -1;
  {
    // The user's section key when it exists, else the machine's.
    ostrell::Registry user(ostrell::Hive::User), machine(ostrell::Hive::Machine);
    const std::string key = preferencesKey();
    const ostrell::Registry& hive = user.keyExists(key) ? user : machine;
    // The value is copied straight over the structure, so one of another size is ignored.
    if (auto bytes = hive.readBinary(key, kLogFontValue); bytes && bytes->size() == sizeof(LineLogFont)) {
      std::memcpy(&e.stored, bytes->data(), sizeof(LineLogFont));
      e.stored.faceName[sizeof e.stored.faceName - 1] = '\0';
    }
  }
  // 2. The language folder's kind, character set and library.
  e.localeKind = kUnknownLocaleKind;
  e.charSet = 0;
  const LocaleEntry* locale = nullptr;
  for (size_t i = 0; i < std::size(kLocales); ++i) {
    if (strcasecmp(kLocales[i].code, GuiEnv().languageCode.c_str()) == 0) {
      locale = &kLocales[i];
      e.localeKind = static_cast<int>(i);
      e.charSet = kLocales[i].charSet;
    }
  }
  // 3. The double-byte table.
  e.dbcsTable = nullptr;
  e.dbcsTableSize = 0;
  e.dbcsHostEncoding.clear();
  if (locale != nullptr && locale->library != nullptr) {
    std::optional<ostrell::os::Library> lib = ostrell::os::Library::load(locale->library);
    if (!lib) {
      showMessage(LineMsg::DbcsLibraryMissing, locale->library);
      return nullptr;
    }
    auto convert = reinterpret_cast<DbcsEAConvertFn>(lib->entry("DbcsEAConvert"));
    if (convert == nullptr) {
      showMessage(LineMsg::DbcsEntryMissing, locale->library);
      return nullptr;
    }
    convert(kDbcsRequestTable, &e.dbcsTable, &e.dbcsTableSize, kDbcsHostCodePage, 0);
    // The library stays loaded while the formatter uses the table obtained through it, so it is
    // moved into the engine's state and not dropped at the end of this block.
    e.dbcsLibrary = std::move(lib);
    e.dbcsHostEncoding = locale->hostEncoding;
  }
  // 4. The formatter.
  UconvServices* services = QvrCs_GetCodePageServices();
  // The converter is on unless the profile turns it off, but without services there is nothing to
  // convert with.
  const uint8_t useConverter =
      services != nullptr && GuiReadProfileInt(kPreferences, "LINEDATA_CONVERSION", 1, false) != 0 ? 1 : 0;
  const int32_t host = GuiEnv().codePage != 0 ? static_cast<int32_t>(GuiEnv().codePage) : UCONV_CCSID_UTF8;
  if (!QvrLine_Create(&e.formatter, readData, loadCodePageMap, reportConversion, e.dbcsTable, e.dbcsTableSize,
                      e.localeKind, host, useConverter, services)) {
    e.dbcsLibrary.reset();
    return nullptr;
  }
  // 5. The map folder.
  e.mapFolder = (ostrell::os::installDir() / "font" / "maps").string() + "/";
  // 6. The face: the first installed of the first two, else the third.
  std::string face;
  if (faceInstalled(g.lineDataFaces[0])) {
    face = g.lineDataFaces[0];
  } else if (faceInstalled(g.lineDataFaces[1])) {
    face = g.lineDataFaces[1];
  } else {
    // The third face is taken without a check. The message tells the user, and creation goes on.
    face = g.lineDataFaces[2];
    showMessage(LineMsg::NoFixedFace);
  }
  // 7. The default font.
  e.defaultFont = LineLogFont{};
  // A negative height asks for the height of the characters and not of the cell, as in a Windows
  // LOGFONT.
  e.defaultFont.height = -13;
  e.defaultFont.weight = 700;
  e.defaultFont.pitchAndFamily = 1;
  e.defaultFont.charSet = static_cast<uint8_t>(e.charSet);
  copyFace(e.defaultFont, face);
  if (e.stored.escapement == -1) e.stored = e.defaultFont;
  e.mapBuffer.assign(kMapBufferSize, '\0');
  e.features = lineFeatures();
  e.created = true;
  return &gTable;
}

void LineEngine_Release() {
  LineEngineState& e = engine();
  if (!e.created) return;
  e.mapBuffer.clear();
  // The formatter goes first, because it was given the double-byte table that is dropped together
  // with its library below.
  QvrLine_Free(e.formatter);
  e.formatter = nullptr;
  e.dbcsTable = nullptr;
  e.dbcsTableSize = 0;
  e.dbcsLibrary.reset();
  e.unknownCodePages.clear();
  ostrell::Registry user(ostrell::Hive::User);
  const auto* bytes = reinterpret_cast<const uint8_t*>(&e.stored);
  // Written to the user's key even if the font came from the machine's. The next creation then
  // finds the user's key and prefers it.
  user.writeBinary(preferencesKey(), kLogFontValue, std::span<const uint8_t>(bytes, sizeof(LineLogFont)));
  e.created = false;
}

bool LineEngine_Bind() { return GuiBindDocumentEngine(kViewerLine, LineEngine_Create, LineEngine_Release); }

void LineEngine_ChooseFont(GuiDocView* doc, const LineLogFont& font, bool forDocumentOnly) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->font = font;
  v->ownFont = forDocumentOnly;
  // A font for one document leaves the stored one alone, so later documents and the saved setting
  // do not change.
  if (!forDocumentOnly) engine().stored = font;
  // Width, page height and ranges below are products of the cell size, so the font has to be
  // measured before them.
  measureFont(*v);
  v->docWidth = std::max(v->line->displayWidth, v->line->widestLineBytes) * v->cellW;
  v->pageHeight = v->lineH * linesPerPage(*v);
  updateRanges(*v);
  repaint(*v);
}

void LineEngine_ResetFont(GuiDocView* doc) {
  LineEngineState& e = engine();
  // Takes effect without an open document too; in that case the call below finds no view and does
  // nothing more.
  e.stored = e.defaultFont;
  LineEngine_ChooseFont(doc, e.defaultFont, false);
}

void LineEngine_GetFont(GuiDocView* doc, LineLogFont* out) {
  LineView* v = viewOf(doc);
  if (v != nullptr && out != nullptr) *out = v->font;
}

LineLogFont LineEngine_StoredFont() { return engine().stored; }

int32_t LineEngine_FitWidth(GuiDocView* doc) {
  LineView* v = viewOf(doc);
  if (v == nullptr || v->docWidth <= 0) return 0;
  const double clientAt100 = v->clientW * 100.0 / v->zoom;
  // The current zoom cancels out, leaving clientW * 100 / docWidth: 800 pixels for a width of 1056
  // give 75.76, rounded to 76, whatever the zoom was.
  const int zoom = std::clamp(static_cast<int>(std::lround(clientAt100 / v->docWidth * v->zoom)), kMinZoom, kMaxZoom);
  setZoom(doc, zoom, nullptr, nullptr);
  v->hPos = 0;
  v->vPos = 0;
  return zoom;
}

void LineEngine_SetPageHook(LinePageHook hook, void* context) {
  gPageHook = hook;
  gPageHookContext = context;
}

namespace ostrell::lineengine {
gdi::DeviceContext* pageBoundary(gdi::DeviceContext* dc, bool start) {
  // With a hook set, its answer takes the place of the context, so a caller has to go on with the
  // pointer returned and not with the one it passed.
  return gPageHook == nullptr ? dc : gPageHook(dc, start, gPageHookContext);
}

void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* vp) {
  LineView* v = viewOf(doc);
  if (v == nullptr) return;
  v->zoom = std::clamp(percent, kMinZoom, kMaxZoom);
  // Scales the position along with the range, so the view stays near the same place; the
  // percentages handed back are taken after that.
  updateRanges(*v);
  repaint(*v);
  put(h, percentOf(v->hPos, v->hMax));
  put(vp, percentOf(v->vPos, v->vMax));
}
}  // namespace ostrell::lineengine
