// The PDF indexer's page window: paints the words of one page of the sample's
// text dump at a zoom, scrolls within a page and from page to page, lets the
// user select a run of words on one line with the mouse, shows the coloured
// areas and the search hit, and prints pages. It tells its parent of button
// releases and scrolling with the three messages below.
//
// Painting goes through one DeviceContext path for the screen, off-screen
// renders and printed pages: page units (1/100 inch) mapped onto pixels or
// printer dots.
#pragma once

#include <wx/event.h>
#include <wx/window.h>

#include <memory>
#include <string>

#include "platform/gdi/device_context.h"
#include "platform/print/printer_settings.h"
#include "tav/admin/pdf_page_text.h"
#include "tav/gui/widgets/page_tip.h"

// What the window posts to its parent: a command event of this type whose id
// is the message, with GetInt() and GetExtraLong() its two parameters.
wxDECLARE_EVENT(EVT_PDFPAGE_MESSAGE, wxCommandEvent);
constexpr int WM_PDFPAGE_SCROLLED = 1524;   // 0, 0: the vertical position or the page changed
constexpr int WM_PDFPAGE_LBUTTONUP = 1525;  // x, y in page units
constexpr int WM_PDFPAGE_RBUTTONUP = 1526;  // x, y on the screen

// The scroll requests of both bars, in the numbering the indexer uses.
namespace pdf_scroll {
inline constexpr int LineUp = 0;  // line left on the horizontal bar
inline constexpr int LineDown = 1;
inline constexpr int PageUp = 2;
inline constexpr int PageDown = 3;
inline constexpr int ThumbPosition = 4;
inline constexpr int ThumbTrack = 5;
inline constexpr int Top = 6;  // left end
inline constexpr int Bottom = 7;
inline constexpr int EndScroll = 8;
inline constexpr int kBarRange = 10000;
}  // namespace pdf_scroll

class CPdfPageWnd : public wxWindow, public PdfPageText {
 public:
  CPdfPageWnd();
  ~CPdfPageWnd() override;

  // The child window over `rect` of the parent, with both bars hidden.
  bool Create(const wxRect& rect, wxWindow* parent, int id);

  int GetCurrentPage() const { return currentPage_ + 1; }
  void GoToPage(int page);
  int GetZoom() const { return IsDumpOpen() ? zoom_ : 0; }
  void SetZoom(int percent);

  void OnHScroll(int code, int position);
  void OnVScroll(int code, int position);

  // Prints the current page or all pages on the named printer. The settings
  // stand for the printer's device mode: their orientation is set from
  // `orientation` (0 portrait, 1 landscape, 2 as the page is shaped).
  bool Print(int doIt, const std::string& documentName, int allPages, int orientation, const std::string& port,
             const std::string& device, const std::string& driverFile, ostrell::print::PrinterSettings* devMode);
  void PrintPage(ostrell::gdi::DeviceContext& dc, int pageIndex);
  // Draws a page on a context already mapped from page units.
  void DrawPage(ostrell::gdi::DeviceContext& dc, int pageIndex);
  // Paints the client area on dc as the window's paint does (pixels).
  void Render(ostrell::gdi::DeviceContext& dc);

  // A client point in page units at the present zoom and scroll positions.
  ostrell::gdi::Point ClientToPage(int x, int y) const;
  int HScrollPos() const { return hPos_; }
  int VScrollPos() const { return vPos_; }
  int HScrollMax() const { return hMax_; }
  int VScrollMax() const { return vMax_; }
  // Where the bars' boxes stand, 0..10000.
  int HBarPos() const;
  int VBarPos() const;
  bool PageTipShown() const { return pageTip_.IsShown(); }

 protected:
  void DumpOpened() override;
  void DumpClosed() override;
  void RepaintWord(int word) override;
  void RepaintArea(int area) override;
  void RepaintAll() override;
  void ScrollIntoView(int word) override;

 private:
  void OnPaintEvent(wxPaintEvent& event);
  void OnSizeEvent(wxSizeEvent& event);
  void OnScrollEvent(wxScrollWinEvent& event);
  void OnKeyDownEvent(wxKeyEvent& event);
  void OnCharEvent(wxKeyEvent& event);
  void OnLeftDown(wxMouseEvent& event);
  void OnMotion(wxMouseEvent& event);
  void OnLeftUp(wxMouseEvent& event);
  void OnRightUp(wxMouseEvent& event);
  void OnCaptureLost(wxMouseCaptureLostEvent& event);

  void ComputeRanges();
  void UpdateBars();
  void Post(int message, long wParam, long lParam);
  int PageUnderThumb(int position) const;
  void MeasureWord(PdfWord& word);
  int Margin() const { return static_cast<int>(zoomFactor_ * 10 + 0.5); }

  int clientWidth_ = 0;
  int clientHeight_ = 0;
  int hPos_ = 0, vPos_ = 0;
  int hMax_ = 0, vMax_ = 0;
  GuiPageTip pageTip_;
  // The mouse: capture, where the button went down, the last point seen
  // while dragging, the words of the selection, the word last under it.
  bool captured_ = false;
  ostrell::gdi::Point press_;
  ostrell::gdi::Point lastPoint_;
  int dragCount_ = 0;
  int lastHover_ = -1;
  bool updatingBars_ = false;
  // Measures words not yet painted.
  std::unique_ptr<ostrell::gdi::Bitmap> measureBitmap_;
  std::unique_ptr<ostrell::gdi::MemoryContext> measureContext_;
};
