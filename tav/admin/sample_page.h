// The window in which the indexer tools and the text-file viewer show a
// sample file as line data, a page at a time, through the line engine.
// Selections, areas and find positions cross it in the indexer's terms: a
// record number within the page and a column from 1 over the whole input
// record, carriage-control and reference bytes included.
//
// It tells its parent what the user did by posting an EVT_SAMPLE_NOTIFY
// command event whose id is the message: kSampleScrolled after a vertical
// scroll, kSampleSelected (x, y in client pixels) after a selection or, in
// area-list mode, any left click, kSampleContext (x, y on the screen) when
// the right button is released. The event's int is x, its extra long y.
//
// GUI thread only. The engine and the drawing objects are shared by every
// sample window of the process, from InitGlobals to TermGlobals.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

#include "platform/print/printer_settings.h"
#include "tav/gui/widgets/page_tip.h"

struct DocEngineTable;
struct GuiDocView;
struct QvrOpenDoc;
struct DocEngineFeatures;
namespace ostrell::gdi {
class DeviceContext;
}

inline constexpr int kSampleScrolled = 1524;
inline constexpr int kSampleSelected = 1525;
inline constexpr int kSampleContext = 1526;
wxDECLARE_EVENT(EVT_SAMPLE_NOTIFY, wxCommandEvent);

// A selection or area as the hosts see it.
struct SampleSelection {
  int32_t record;    // the first record (block mode: of the block's first line, loose numbering)
  int32_t records;   // record lines covered
  int32_t column;    // record column of the first character; 0 in block mode
  int32_t length;    // 0 in block mode
  double box[4];     // the host's own; this window neither reads nor writes it
  char kind;         // 'B' from line-areas and block modes, else the area's kind letter
  int32_t fill;      // area list: drawn filled
  char text[504];    // the selected characters, zero-terminated; empty in block mode
};

// The scroll bars' range.
inline constexpr int kSampleScrollRange = 10000;

class CSamplePageWnd : public wxWindow {
 public:
  CSamplePageWnd() = default;
  ~CSamplePageWnd() override;

  // The shared engine and drawing objects; true at once when they are there.
  static bool InitGlobals();
  static void TermGlobals();
  static DocEngineTable* Engine();

  bool Create(const wxRect& rect, wxWindow* parent, int id);

  // Opens a sample: record format 'F', 'V' or 'S', the record length of 'F',
  // the delimiter of 'S' (hex digits), reference byte, carriage control 'N',
  // 'A' or 'M', code page, lines a page (0: carriage control cuts pages).
  // A document already open is closed first; on failure none is open.
  bool Open(const char* path, char recordFormat, int32_t recordLength, const char* delimiter, int trc,
            char carriageControl, int32_t codePage, int32_t lineCount, int32_t* minZoom, int32_t* maxZoom,
            int32_t pageLimit);
  void Close();
  bool IsOpen() const { return doc_ != nullptr; }

  int32_t GetPageCount() const;
  int32_t GetCurrentPage() const;
  void GoToPage(int32_t page);
  int32_t GetLastRecord(int32_t page) const;
  int32_t GetZoom() const;
  void SetZoom(int32_t percent);
  int32_t GetSelectionCount() const;
  int32_t GetSelections(SampleSelection* out, int32_t capacity) const;
  bool SetAreas(const SampleSelection* areas, int32_t count);
  bool GetRecordText(int32_t page, int32_t record, char* buffer, size_t size) const;
  bool GetRecordControl(int32_t page, int32_t record, char* out) const;
  int32_t AreaAtPoint(int32_t x, int32_t y) const;
  bool SetSelectionMode(int32_t mode);
  bool FindText(const char* text, bool matchCase, int32_t page, bool forward, bool oneLineOnly, bool fixedColumn,
                int32_t* position, int32_t* column, bool lineNumbering);
  bool ShowFound(int32_t page, int32_t position, bool lineNumbering);
  bool ClearFound();

  // Prints the current page (all pages with allPages) on the printer named
  // by device; orientation 0 portrait, 1 landscape, 2 as the page's shape,
  // 3 as the settings say. With printFlag 0 nothing is printed.
  bool Print(int printFlag, const std::string& documentName, bool allPages, int orientation,
             const std::string& port, const std::string& device, const std::string& driver,
             ostrell::print::PrinterSettings settings);

  // The scroll bars as the window set them.
  int VertThumb() const { return vThumb_; }
  int HorzThumb() const { return hThumb_; }
  bool HorzShown() const { return hShown_; }
  bool VertShown() const { return vShown_; }
  int32_t HalfPageShare() const { return halfShare_; }
  // The page a thumb position stands for.
  int32_t PageOfThumb(int position) const;
  // Scroll codes of the document view (0 line up ... 7 bottom; 4 thumb
  // released, 5 thumb dragged).
  void OnVScroll(int code, int position);
  void OnHScroll(int code, int position);
  GuiDocView* DocView() const { return doc_; }
  // The page the thumb is dragged to, beside the bar while it is dragged.
  const GuiPageTip& PageTip() const { return pageTip_; }
  // Draws what the window shows on dc: the engine's page, or white.
  void Render(ostrell::gdi::DeviceContext& dc);

 private:
  void setHorz(int32_t percent);
  void setVert(int32_t percent);
  void post(int message, int x, int y);
  void showBars(bool h, bool v);
  void onPaint(wxPaintEvent&);
  void onSize(wxSizeEvent&);
  void onScroll(wxScrollWinEvent&);
  void onKey(wxKeyEvent&);
  void onMouse(wxMouseEvent&);

  GuiDocView* doc_ = nullptr;
  QvrOpenDoc* open_ = nullptr;
  std::string path_;
  std::string pathBuffer_;
  int32_t pages_ = 0;
  int32_t halfShare_ = 0;
  int32_t zoom_ = 100;
  bool dragging_ = false;
  bool moved_ = false;
  wxPoint press_;
  int vThumb_ = 0, hThumb_ = 0;
  bool hShown_ = false, vShown_ = false;
  GuiPageTip pageTip_;
};

// Shows the administration client's own text for a message of the line
// engine, as the error box that fails the engine's open.
void AdmShowEngineMessage(int id, const std::string& insert, const std::string& insert2);
// The text the administration client shows for an engine message.
int AdmEngineMessageText(int id);
