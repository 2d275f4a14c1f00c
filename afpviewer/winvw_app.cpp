// The viewer's windows over the window layer, and its start and end in the
// order the libraries need them.
#include "afpviewer/winvw_app.h"

#include <fcntl.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/bmpbuttn.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/cursor.h>
#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/panel.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_dde_host.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_export.h"
#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_group_dialog.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_links.h"
#include "afpviewer/winvw_menus.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_look.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_paint.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_paper_sizes.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_view_commands.h"
#include "afpviewer/winvw_start_values.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/rubber_band.h"
#include "platform/gdi/window_context.h"
#include "platform/os/install_dir.h"
#include "platform/os/process.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/dialog_bar.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "platform/ui/screen_fit.h"

namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

// Goes into the about box in place of the text's %1 and into the header of a trace.
constexpr const char* kVersion = "1.52";
// Asked of both pipes to the companion. Linux rounds such a request up to a power of two of whole
// memory pages: with pages of 4096 bytes, 57347 becomes 65536.
constexpr int kCompanionPipeSize = 57347;
// A line scroll in screen pixels; lineStep turns it into page units, so the step looks the same on
// the screen at each zoom.
constexpr int kLineStepPixels = 30;
constexpr int kCmdSaveSettings = 600, kCmdToolbar = 601, kCmdStatusLine = 602;
// The help topic of the view's keys.
constexpr int kScrollHelpContext = 8;
// The timer that hands a link over to the viewer it started.
constexpr int kLinkTimerId = 13;
// The delay between starting a linked viewer and handing it the link's text, which gives the new
// process time to come up. The timer fires once per start.
constexpr int kLinkTimerMs = 1000;
// Mark types that are no link, and the filter type whose pages carry none the view follows.
constexpr int kNoLinkMark = 5, kNoLinkFilter = 8;
// Commands this program carries out; every other is known by its id and
// stays grey until the window that does its work exists.
const std::set<int> kConnected = {500, 501, 502, 503, 509, 520, 521, 560, 561, 562, 563, 564, 565, 566, 567, 568, 569, 570, 591, 592,
                                  593, 600, 601, 602, 610, 611, 612, 620, 622, 623, 624, 625, 626, 627, 628, 629,
                                  630, 631, 632, 633, 700, 701, 702, 705, 706,
                                  // The presentation attributes and the preferences.
                                  604, 650,
                                  // The notes.
                                  580, 581, 582, 583, 584, 603,
                                  // Presentation, paper size and the copy shown.
                                  543, 549, 594,
                                  // The view commands.
                                  540, 541, 542, 544, 545, 546,
                                  // The saved view dialogs.
                                  547, 548,
                                  // Printing, exporting and extracting.
                                  504, 505, 506, 507, 508};
// What CLOSE greys, and the toolbar buttons it swaps for their grey faces.
constexpr int kGreyedByClose[] = {500, 502, 503, 504, 505, 506, 507, 520, 521, 540, 541, 542, 543, 544, 545, 546, 547,
                                  548, 549, 560, 561, 562, 563, 564, 565, 566, 567, 568, 569, 570, 580, 581, 582, 583,
                                  584, 603, 650};
// Each number has a grey twin at the number plus kGreyTwin; closing hides the first and shows the
// second.
constexpr int kButtonsHiddenByClose[] = {580, 544, 560, 561, 562, 565, 566, 583, 584};
// The popups of the menu bar in the resource's order, after the menu service's place.
constexpr int kMenuBarPopups[] = {401, 402, 403, 404, 405, 407, 412};

class ViewWindow;
class FrameWindow;
// Whether the viewer is the active window: the click that activates it is
// no press of the view's.
bool viewerActive();
// The control under the pointer changed (0: none with help).
void pointerOver(int id);
void dropFiles(const wxArrayString& files);
void toolbarFocus(int id);
// The link timer lives on the view and goes before it.
void dropLinkTimer();

// What the windows and the start and end share. The frame and view pointers own nothing: the
// toolkit deletes those windows, and the frame's close handler sets both pointers to null, so code
// that may run after a close has to test them. The resource library and the scan notice are held
// as owners.
struct Program {
  std::unique_ptr<ui::ResourceLibrary> resources;
  FrameWindow* frame = nullptr;
  ViewWindow* view = nullptr;
  bool rightToLeft = false;
  std::string portLibrary, iconName;
  // The folder the settings name for the resource library, when it was used.
  std::string resourceFolder;
  wxCursor waitCursor, crossCursor;
  std::optional<std::filesystem::path> previousFolder;
  std::unique_ptr<ui::Dialog> scanNotice;
  int exitCode = 0;
};
Program& program() {
  static Program p;
  return p;
}

std::string text(int number) { return ui::loadText(number); }

// Shows the libraries' messages. The six numbers compared below are questions and get Yes and No
// buttons, and the callers in this program go on only when the answer is Yes. A null message is
// shown as an empty text.
int showLibraryMessage(void* owner, int32_t number, const char* message) {
  ui::MessageBoxRequest request;
  request.text = message != nullptr ? message : "";
  request.caption = text(winvw::kTextProgramTitle);
  request.owner = static_cast<wxWindow*>(owner);
  request.rightToLeft = program().rightToLeft;
  if (number == KVX_MSG_OUTSIDE_GROUP || number == KVX_MSG_START_PROGRAM || number == KVX_MSG_FIND_FROM_START ||
      number == KVX_MSG_DELETE_VIEW || number == KVX_MSG_REPLACE_VIEW || number == KVX_MSG_AREA_NOT_USED) {
    request.buttons = ui::MessageButtons::YesNo;
    request.icon = ui::MessageIcon::Question;
  }
  return ui::showMessageBox(request);
}

// The page view: paint, scroll bars, keys.
class ViewWindow : public wxWindow, public WinvwViewPort {
 public:
  explicit ViewWindow(wxWindow* parent)
      : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE) {
    // wxAutoBufferedPaintDC, used in onPaint, requires this style. It also keeps the toolkit from
    // erasing the background first, which would flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    Bind(wxEVT_PAINT, &ViewWindow::onPaint, this);
    Bind(wxEVT_SIZE, &ViewWindow::onSize, this);
    Bind(wxEVT_KEY_DOWN, &ViewWindow::onKey, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, [this](wxScrollWinEvent& e) { vertical(e, kSbLineUp); });
    Bind(wxEVT_SCROLLWIN_LINEDOWN, [this](wxScrollWinEvent& e) { vertical(e, kSbLineDown); });
    Bind(wxEVT_SCROLLWIN_PAGEUP, [this](wxScrollWinEvent& e) { vertical(e, kSbPageUp); });
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, [this](wxScrollWinEvent& e) { vertical(e, kSbPageDown); });
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, [this](wxScrollWinEvent& e) { vertical(e, kSbThumbTrack); });
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, [this](wxScrollWinEvent& e) { vertical(e, kSbThumbPosition); });
    Bind(wxEVT_LEFT_DOWN, &ViewWindow::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &ViewWindow::onLeftUp, this);
    Bind(wxEVT_RIGHT_DOWN, &ViewWindow::onRightDown, this);
    Bind(wxEVT_RIGHT_UP, &ViewWindow::onRightUp, this);
    Bind(wxEVT_MOTION, &ViewWindow::onMotion, this);
    // The toolkit expects a window that captures the mouse to handle losing it. A drag cut off
    // that way is given up, with no area selected.
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { cancelDrags(); });
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { doubleClick(true, e); });
    Bind(wxEVT_RIGHT_DCLICK, [this](wxMouseEvent& e) { doubleClick(false, e); });
    Bind(wxEVT_TIMER, [](wxTimerEvent&) { WinvwOnLinkTimer(); }, kLinkTimerId);
    Bind(wxEVT_DROP_FILES, [](wxDropFilesEvent& e) {
      wxArrayString files;
      for (int i = 0; i < e.GetNumberOfFiles(); ++i) files.Add(e.GetFiles()[i]);
      dropFiles(files);
    });
    DragAcceptFiles(true);
  }

  // --- the mouse: area or text selection with the left button, panning with the right

  void doubleClick(bool left, wxMouseEvent& e) {
    cancelDrags();
    WinvwOnDoubleClick(left, e.GetPosition().x, e.GetPosition().y);
  }

  // Turns window pixels into page units: with an extent of 1440 units to 96 pixels and an origin
  // of 100, pixel 96 is page position 100 + 96 * 1440 / 96 = 1540. The product is taken in 64
  // bits, and the divisor is kept at 1 or more.
  gdi::Point toPage(wxPoint pixels) const {
    const WinvwViewState& v = WinvwView();
    const long long extent = WinvwWindowExtent(v), per = std::max(1, v.screenPixelsX);
    return gdi::Point{static_cast<int>(v.originX + pixels.x * extent / per),
                      static_cast<int>(v.originY + pixels.y * extent / per)};
  }
  int toPixelsX(int pageX) const { return toPixels(static_cast<long long>(pageX) - WinvwView().originX); }
  int toPixelsY(int pageY) const { return toPixels(static_cast<long long>(pageY) - WinvwView().originY); }
  bool documentNamed() const { return WinvwDoc().port != 0; }
  bool textSelect() const { return WinvwFlagOn(winvw_flag::kTextSelect); }
  // Null while the output library is not bound or no driver exists; the mouse handlers test for
  // it, so a text selection then does nothing.
  KvxODrv* driver() const { return WinvwLibs().o.ODWTTClear != nullptr ? WinvwDoc().driver : nullptr; }

  void onLeftDown(wxMouseEvent& e) {
    if (!documentNamed() || !viewerActive()) {
      e.Skip();
      return;
    }
    const gdi::Point at = toPage(e.GetPosition());
    // The kind of selection is fixed at the press. The move and release handlers go by this copy,
    // so a setting changed in the middle of a drag cannot mix the two kinds.
    textSelecting_ = textSelect();
    if (textSelecting_) {
      if (KvxODrv* d = driver()) {
        WinvwLibs().o.ODWTTClear(d);
        WinvwLibs().o.ODWTTProcessPos(d, at.x, at.y, KVX_TT_BEGIN);
      }
    } else {
      start_ = current_ = at;
      startPixels_ = e.GetPosition();
    }
    selecting_ = true;
    capture();
  }

  void onMotion(wxMouseEvent& e) {
    // Reaching the page means that the pointer has left the toolbar buttons, so their help is
    // taken off the status line.
    if (documentNamed() && !panning_ && !selecting_) pointerOver(0);
    if (selecting_ && panning_) {
      cancelDrags();
      return;
    }
    if (selecting_) {
      const gdi::Point at = toPage(e.GetPosition());
      if (textSelecting_) {
        if (KvxODrv* d = driver()) WinvwLibs().o.ODWTTProcessPos(d, at.x, at.y, KVX_TT_MOVE);
        return;
      }
      current_ = at;
      // The band shows only while the pointer lies right of and below the start.
      const wxPoint p = e.GetPosition();
      gdi::Rect changed;
      if (p.x > startPixels_.x && p.y > startPixels_.y) changed = band_.show(gdi::Rect{startPixels_.x, startPixels_.y, p.x, p.y});
      else changed = band_.hide();
      // The area to repaint is one pixel larger at the left and top and two at the right and
      // bottom: a change from 10, 20 to 50, 60 repaints 9, 19 to 52, 62, which covers the band's
      // outline.
      if (!changed.empty()) gdi::refreshArea(*this, gdi::Rect{changed.left - 1, changed.top - 1, changed.right + 2, changed.bottom + 2});
      return;
    }
    if (panning_) pan(toPage(e.GetPosition()));
    else e.Skip();
  }

  void onLeftUp(wxMouseEvent& e) {
    if (!selecting_) {
      e.Skip();
      return;
    }
    selecting_ = false;
    release();
    if (textSelecting_) {
      const gdi::Point at = toPage(e.GetPosition());
      if (KvxODrv* d = driver()) WinvwLibs().o.ODWTTProcessPos(d, at.x, at.y, KVX_TT_END);
      return;
    }
    // The band goes before the selection is worked out, and the place it covered is repainted even
    // when the drag turns out to select nothing.
    const gdi::Rect covered = band_.hide();
    if (!covered.empty()) gdi::refreshArea(*this, gdi::Rect{covered.left - 1, covered.top - 1, covered.right + 2, covered.bottom + 2});
    WinvwViewState& v = WinvwView();
    int area[4];
    const wxPoint end = e.GetPosition();
    // WinvwDraggedArea decides in pixels whether the drag counts as an area. When it does not, the
    // former selection stays. When it does, the view history is pushed first, so that it keeps the
    // view as it was before the new area.
    if (WinvwDraggedArea(startPixels_.x, startPixels_.y, end.x, end.y, v.clientWidth, v.clientHeight, area)) {
      if (WinvwFlagOn(winvw_flag::kRememberSelectedArea)) WinvwPushViewHistory();
      const gdi::Point first = toPage(wxPoint(area[0], area[1])), second = toPage(wxPoint(area[2], area[3]));
      v.selectedArea[0] = first.x;
      v.selectedArea[1] = first.y;
      v.selectedArea[2] = second.x;
      v.selectedArea[3] = second.y;
      Refresh(false);
    }
    startPixels_ = wxPoint(-1, -1);
  }

  void onRightDown(wxMouseEvent& e) {
    if (!documentNamed() || !viewerActive()) {
      e.Skip();
      return;
    }
    moved_ = false;
    panning_ = true;
    start_ = current_ = toPage(e.GetPosition());
    capture();
    // Kept so that onRightUp and cancelDrags can put back the cursor that the cross replaces.
    previousCursor_ = GetCursor();
    SetCursor(program().crossCursor.IsOk() ? program().crossCursor : wxCursor(wxCURSOR_CROSS));
  }

  // The page follows the pointer, so the origin moves the other way: a delta of 40 to the right
  // lowers originX by 40. A delta of zero in both directions returns early and leaves the start
  // point alone, so small movements add up until they count.
  void pan(gdi::Point at) {
    WinvwViewState& v = WinvwView();
    current_ = at;
    const int dx = WinvwPanAxisDelta(start_.x, current_.x, v.pageWidth);
    const int dy = WinvwPanAxisDelta(start_.y, current_.y, v.pageHeight);
    if (dx == 0 && dy == 0) return;
    v.originX -= dx;
    v.originY -= dy;
    scrollWindow(dx, dy);
    // The point under the pointer moved with the page.
    start_ = gdi::Point{current_.x - dx, current_.y - dy};
    moved_ = true;
  }

  void onRightUp(wxMouseEvent& e) {
    if (!panning_) {
      e.Skip();
      return;
    }
    release();
    SetCursor(previousCursor_);
    if (hScrollMax() > 0) SetScrollPos(wxHORIZONTAL, WinvwView().originX);
    panning_ = false;
    startPixels_ = wxPoint(-1, -1);
    // While panning, just the uncovered strips were painted; one full repaint at the end draws the
    // sheet as a whole. A right click without movement needs none.
    if (moved_) Refresh(false);
  }

  // Both buttons at once: neither the selection nor the panning goes on.
  void cancelDrags() {
    // The panning flag is read before it is cleared, because the cursor was changed for a pan
    // only. Calling this with no drag under way changes nothing on the screen.
    if (panning_) SetCursor(previousCursor_);
    selecting_ = panning_ = false;
    const gdi::Rect covered = band_.hide();
    if (!covered.empty()) gdi::refreshArea(*this, gdi::Rect{covered.left - 1, covered.top - 1, covered.right + 2, covered.bottom + 2});
    startPixels_ = wxPoint(-1, -1);
    release();
  }

  void capture() {
    // The toolkit objects to a second capture by the same window, which a second button pressed
    // during a drag would cause.
    if (!HasCapture()) CaptureMouse();
  }
  void release() {
    if (HasCapture()) ReleaseMouse();
  }
  const gdi::RubberBand& band() const { return band_; }
  bool selecting() const { return selecting_; }
  bool panning() const { return panning_; }

  // Scroll-bar events as the Part's codes.
  void vertical(wxScrollWinEvent& e, int code) {
    // The toolkit sends horizontal and vertical scroll events to the same handlers, so the
    // direction is sorted out here. Line and page steps are turned into left and right; dragging
    // the horizontal thumb has no effect.
    if (e.GetOrientation() == wxHORIZONTAL) {
      if (code == kSbLineUp || code == kSbPageUp) WinvwScrollLeft(*this, code);
      else if (code == kSbLineDown || code == kSbPageDown) WinvwScrollRight(*this, code);
      return;
    }
    onVScroll(code, e.GetPosition());
  }

  void onVScroll(int code, int thumb) {
    WinvwViewState& v = WinvwView();
    switch (code) {
      case kSbLineUp:
      case kSbPageUp: WinvwScrollUp(*this, code); break;
      case kSbLineDown:
      case kSbPageDown: WinvwScrollDown(*this, code); break;
      case kSbThumbTrack:
        // Before the end of the document is known, the bar's range says little. The first drag
        // event rescales it to thousandths: thumb 3 in a range of 11 becomes 3 * 1000 / 10 = 300.
        // The tracking flag makes this happen once per drag, as a second pass would rescale a
        // value already scaled.
        if (!v.endKnown && !v.thumbTracking) {
          const int width = std::max(1, GetScrollRange(wxVERTICAL) - 1);
          SetScrollbar(wxVERTICAL, thumb * 1000 / width, 1, 1001);
          v.thumbTracking = true;
        } else if (v.endKnown) {
          showTip(thumb);
        }
        break;
      case kSbThumbPosition: {
        if (tip_ != nullptr) {
          tip_->Destroy();
          tip_ = nullptr;
        }
        // With the end known, a page taller than the window has two thumb positions, so thumb 7 is
        // page index 3. With the end unknown the thumb is in thousandths, and the scan supplies
        // the count: 500 with 40 pages gives index 20, and 1000 gives 40, which is cut to 39
        // below.
        int target = thumb;
        if (v.endKnown) {
          if (windowHeight() < v.pageHeight) target = thumb / 2;
        } else {
          WinvwScanDocument();
          target = static_cast<int>(static_cast<long long>(thumb) * v.knownPageCount / 1000);
        }
        if (target != v.currentPage) {
          if (target >= v.knownPageCount) target = v.knownPageCount - 1;
          v.currentPage = std::max(0, target);
          if (v.knownPageCount > 1) showPage();
        }
        break;
      }
      default: break;
    }
  }

  // The page the dragged thumb stands for, beside the bar.
  void showTip(int thumb) {
    const WinvwViewState& v = WinvwView();
    const bool created = tip_ == nullptr;
    if (created) {
      const long style = wxALIGN_CENTRE_HORIZONTAL | wxST_NO_AUTORESIZE | wxBORDER_SIMPLE;
      tip_ = new wxStaticText(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxSize(60, 25), style);
      if (program().rightToLeft) tip_->SetLayoutDirection(wxLayout_RightToLeft);
      tip_->SetBackgroundColour(*wxWHITE);
    }
    const int width = std::max(1, GetScrollRange(wxVERTICAL) - 1);
    // The tip follows the thumb but stays 20 pixels from the top and 40 from the bottom. The inner
    // maximum keeps the upper bound from falling under the lower one in a window less than 60
    // pixels high, which std::clamp does not allow.
    const int y = std::clamp(v.clientHeight * (thumb * 1000 / width) / 1000, 20, std::max(20, v.clientHeight - 40));
    tip_->SetSize(v.clientWidth - 100, y, 60, 25);
    int page = thumb + 1;
    // A tip just made shows the current page, since the thumb has hardly moved. After that the
    // number comes from the thumb, halved when each page has two positions: thumb 7 shows page 4.
    if (created) page = v.currentPage + 1;
    else if (v.knownPageCount == 1) page = 1;
    else if (windowHeight() < v.pageHeight) page = thumb / 2 + 1;
    tip_->SetLabel(std::to_string(page));
    tip_->Show();
    tip_->Update();
  }
  wxStaticText* tip() const { return tip_; }

  void onKey(wxKeyEvent& e) {
    const WinvwViewState& v = WinvwView();
    switch (e.GetKeyCode()) {
      case WXK_PAGEUP: WinvwScrollUp(*this, kVkPrior); break;
      case WXK_UP: WinvwScrollUp(*this, kVkUp); break;
      case WXK_PAGEDOWN: WinvwScrollDown(*this, kVkNext); break;
      case WXK_DOWN: WinvwScrollDown(*this, kVkDown); break;
      case WXK_LEFT:
        // From zoom factor 1000 upwards there is no horizontal scrolling, in agreement with
        // hScrollMax, so the key is taken and does nothing.
        if (v.zoomFactor < 1000) WinvwScrollLeft(*this, kSbLineUp);
        break;
      case WXK_RIGHT:
        if (v.zoomFactor < 1000) WinvwScrollRight(*this, kSbLineDown);
        break;
      case WXK_F1: ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext, kScrollHelpContext); break;
      default: e.Skip(); break;
    }
  }

  void onSize(wxSizeEvent& e) {
    WinvwViewState& v = WinvwView();
    const wxSize size = GetClientSize();
    // A minimised or not yet laid out window can report 0; the sizes are kept at 1 or more for the
    // calculations that use them.
    v.clientWidth = std::max(1, size.x);
    v.clientHeight = std::max(1, size.y);
    updateVScrollBar();
    Refresh(false);
    e.Skip();
  }

  // The page is drawn first and the rubber band on top of it, so a repaint during a drag does not
  // lose the band. WinvwPaintView also opens a document that is waiting, which makes the first
  // paint part of the start.
  void onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC paint(this);
    wxGCDC gc(paint);
    std::unique_ptr<gdi::DeviceContext> dc = gdi::windowContext(gc);
    if (dc == nullptr) return;
    WinvwPaintView(*dc);
    band_.paint(*dc);
  }

  // --- WinvwViewPort
  bool documentOpen() override { return WinvwDoc().port != 0; }
  int toPageUnits(int pixels) {
    const WinvwViewState& v = WinvwView();
    return static_cast<int>(static_cast<long long>(pixels) * WinvwWindowExtent(v) / std::max(1, v.screenPixelsX));
  }
  int lineStep() override { return toPageUnits(kLineStepPixels); }
  int windowHeight() override { return toPageUnits(WinvwView().clientHeight); }
  // Rounds to the nearest pixel in the same way on both sides of zero. At 1440 units to 96 pixels,
  // 8 units give 1 and 7 give 0, while -8 gives -1. Plain integer division would cut towards zero
  // and make moves up and down differ.
  int toPixels(long long units) const {
    const WinvwViewState& v = WinvwView();
    const long long extent = std::max(1, WinvwWindowExtent(v));
    const long long scaled = units * v.screenPixelsX;
    return static_cast<int>(scaled >= 0 ? (scaled + extent / 2) / extent : -((-scaled + extent / 2) / extent));
  }
  // The view's pixels move with the origin; only the strip they uncover is
  // painted again. The origins are already the new ones: (dx, dy) is old - new.
  void scrollWindow(int dx, int dy) override {
    const WinvwViewState& v = WinvwView();
    // Subtracts two rounded positions instead of rounding the step, so small steps do not drift.
    // At 15 units to a pixel, going from 0 to 8 moves one pixel and from 8 to 16 none: together
    // one pixel for 16 units. Rounding each step of 8 would move two.
    const int px = toPixels(static_cast<long long>(v.originX) + dx) - toPixels(v.originX);
    const int py = toPixels(static_cast<long long>(v.originY) + dy) - toPixels(v.originY);
    // Nothing of the old picture can be kept when the shift is as large as the window. While the
    // page tip shows, the window is repainted as well, because scrolling would carry this child
    // window along.
    if (std::abs(px) >= v.clientWidth || std::abs(py) >= v.clientHeight || tip_ != nullptr) {
      Refresh(false);
      return;
    }
    ScrollWindow(px, py);
  }
  void beep() override { wxBell(); }
  void showPage() override {
    // The step flag is cleared after the call because WinvwShowPage reads it: when the user
    // declines to leave a group, it restores the vertical position saved before the step.
    WinvwShowPage(kWinvwShowNew);
    WinvwView().pendingPageStep = false;
  }
  void updateVScrollBar() override {
    bool greyNext = false;
    // The range runs from r.min to r.max with both ends included, hence the extra 1. The set-up
    // can also report that there is no further page, and the menu item for the next page is then
    // greyed.
    const WinvwScrollRange r = WinvwVScrollSetup(WinvwView(), windowHeight(), documentOpen(), &greyNext);
    setVScrollBar(r.pos, 1, r.max - r.min + 1);
    if (greyNext) WinvwEnableMenuItem(WinvwUiNow(), winvw::kCmdNextPage, false);
  }
  void removeVScrollBar() override { setVScrollBar(0, 0, 0); }
  // The paint sets the bar whenever the filter reports the end (on the last
  // page, every paint); the toolkit redraws the view for any setting, even
  // the same one, so only a change is passed on, or the view paints forever.
  void setVScrollBar(int pos, int thumb, int range) {
    if (GetScrollPos(wxVERTICAL) == pos && GetScrollThumb(wxVERTICAL) == thumb && GetScrollRange(wxVERTICAL) == range)
      return;
    SetScrollbar(wxVERTICAL, pos, thumb, range);
  }
  void positionFilter(int page) override {
    if (WinvwDoc().filter != nullptr) FLTSetPos(WinvwDoc().filter, page, WinvwView().copyGroup);
  }
  void clearFindHighlight() override { WinvwClearHighlight(); }
  int hScrollMax() override {
    const WinvwViewState& v = WinvwView();
    if (v.zoomFactor >= 1000) return 0;
    // The part of the page that does not fit across the window, in page units; 0 means that there
    // is nothing to scroll.
    return std::max(0, v.pageWidth - toPageUnits(v.clientWidth));
  }
  void setHScrollPos(int pos) override { SetScrollPos(wxHORIZONTAL, pos); }

 private:
  wxStaticText* tip_ = nullptr;
  gdi::RubberBand band_;
  bool selecting_ = false, textSelecting_ = false, panning_ = false, moved_ = false;
  // Page units; the start in pixels too (x -1: no drag).
  gdi::Point start_{}, current_{};
  wxPoint startPixels_{-1, -1};
  wxCursor previousCursor_;
};

// A toolbar button drawn by the viewer: a raised or pressed face of system
// colours with the bitmap centred. It takes no focus; a click is the command
// of its number, handed up to the frame.
class ToolbarButton : public wxWindow {
 public:
  ToolbarButton(wxWindow* parent, wxWindowID id, const wxBitmap& bitmap, wxSize size)
      : wxWindow(parent, id, wxDefaultPosition, size, wxBORDER_NONE), bitmap_(bitmap) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMinSize(size);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      WinvwDrawToolbarButton(dc, wxRect(GetClientSize()), pressed_, bitmap_);
    });
    // The press captures the mouse so that the release arrives here even when the pointer has left
    // the button. Releasing outside lifts the button without running its command.
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) {
      pressed_ = true;
      CaptureMouse();
      Refresh(false);
    });
    Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
      if (HasCapture()) ReleaseMouse();
      const bool inside = pressed_ && wxRect(GetClientSize()).Contains(e.GetPosition());
      pressed_ = false;
      Refresh(false);
      if (inside) click();
    });
    Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) {
      pressed_ = false;
      Refresh(false);
    });
    Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
      pointerOver(ui::programId(GetId()));
      e.Skip();
    });
  }
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
  void setPressed(bool on) {
    pressed_ = on;
    Refresh(false);
  }
  // The focus is moved before the command runs, so a command that opens a window or moves the
  // focus itself has the last word. The event then climbs from the button to the frame, where the
  // command table picks it up.
  void click() {
    toolbarFocus(ui::programId(GetId()));
    wxCommandEvent event(wxEVT_BUTTON, GetId());
    event.SetEventObject(this);
    ProcessWindowEvent(event);
  }
  const wxBitmap& bitmap() const { return bitmap_; }

 private:
  wxBitmap bitmap_;
  bool pressed_ = false;
};

// The frame: menu, toolbar, status line and the view; the windows' side of
// what the document asks.
class FrameWindow : public wxFrame, public WinvwUi {
 public:
  FrameWindow(const std::string& title, long style) : wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(title)), commands_(this) {
    SetWindowStyleFlag(style);
    Bind(wxEVT_CLOSE_WINDOW, &FrameWindow::onClose, this);
    Bind(wxEVT_SIZE, &FrameWindow::onFrameSize, this);
  }

  bool build() {
    // Taken before a command can change them: saveAtEnd writes these values back when the settings
    // are not to be saved.
    toolbarAtStart_ = WinvwFlagOn(winvw_flag::kShowToolbar);
    statusAtStart_ = WinvwFlagOn(winvw_flag::kShowStatusLine);
    if (program().rightToLeft) SetLayoutDirection(wxLayout_RightToLeft);
    // The menu first: loading it makes the library's pictures known to the
    // toolbar's layout.
    wxMenuBar* bar = ui::loadMenuBar(winvw::kMenu);
    if (bar == nullptr) return false;
    view_ = new ViewWindow(this);
    toolbar_ = new ui::DialogBar();
    status_ = new ui::DialogBar();
    if (!toolbar_->create(this, winvw::kToolbar, ui::DialogBar::Side::Top) ||
        !status_->create(this, winvw::kStatusLine, ui::DialogBar::Side::Bottom)) {
      // The menu bar is not attached to the frame yet and has to be deleted by hand. The view and
      // the two bars are children of the frame and go when createMainWindow destroys it.
      delete bar;
      return false;
    }
    ownerDrawButtons();
    // The help field shows only while a menu is open or the pointer rests on a button.
    status_->item(winvw::kStatusHelp)->Hide();
    Bind(wxEVT_MENU_HIGHLIGHT, [this](wxMenuEvent& e) {
      const int id = e.GetMenuId();
      // F1 held on a highlighted item: the choice that follows asks for its help.
      if (wxGetKeyState(WXK_F1)) WinvwSetHelpMode(true);
      menuSelect(id == wxID_NONE || id == wxID_SEPARATOR ? 0 : ui::programId(id), true);
    });
    Bind(wxEVT_MENU_CLOSE, [this](wxMenuEvent&) { menuSelect(0, false); });
    // Kept for viewerActive, which lets the view ignore a press while the frame is not the active
    // window.
    Bind(wxEVT_ACTIVATE, [this](wxActivateEvent& e) {
      active_ = e.GetActive();
      e.Skip();
    });
    Bind(wxEVT_DROP_FILES, [](wxDropFilesEvent& e) {
      wxArrayString files;
      for (int i = 0; i < e.GetNumberOfFiles(); ++i) files.Add(e.GetFiles()[i]);
      dropFiles(files);
    });
    DragAcceptFiles(true);
    // Over the bars' own ground no control has help.
    for (wxWindow* ground : {static_cast<wxWindow*>(toolbar_), static_cast<wxWindow*>(status_)})
      ground->Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
        menuSelect(0, false);
        e.Skip();
      });
    // The first entry is the menu service's place.
    if (bar->GetMenuCount() > 0) delete bar->Remove(0);
    SetMenuBar(bar);
    for (size_t m = 0; m < bar->GetMenuCount(); ++m) collect(bar->GetMenu(m));
    // The numbers found on the menu joined with the connected ones. A connected command gets its
    // handler and starts as enabled; an item known from the menu alone gets a rule that keeps it
    // grey.
    std::set<int> known = menuIds_;
    known.insert(kConnected.begin(), kConnected.end());
    for (int id : known) {
      if (kConnected.count(id) != 0) {
        state_[id] = true;
        commands_.add(id, [](int c) { WinvwDispatchCommand(c); }, [this](int c) { return WinvwCommandEnabled(c); });
      } else {
        commands_.addRule(id, [](int) { return false; });
      }
    }
    for (int id : {565, 566, 544, 560, 561, 562, 580, 583, 584})
      if (menuIds_.count(id) == 0) commands_.addRule(id, [](int) { return false; });
    // The grey faces run their commands once those commands are connected.
    for (int id : {20544, 20560, 20561, 20562, 20565, 20566, 20580, 20583, 20584}) {
      commands_.add(id, [](int) {}, [](int) { return true; });
    }
    // The keys carry accelerator ids; each runs the command bound to it while
    // that command is enabled.
    const auto accelerator = [this](int c) {
      if (WinvwHelpMode()) return WinvwDispatchCommand(c);
      if (const int bound = WinvwAcceleratorCommand(c, WinvwCommandEnabled); bound != 0) commands_.run(bound);
    };
    commands_.addRange(900, 927, accelerator, [](int) { return true; });
    commands_.addRange(954, 979, accelerator, [](int) { return true; });
    return true;
  }

  void collect(wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->IsSubMenu()) collect(item->GetSubMenu());
      else if (!item->IsSeparator()) menuIds_.insert(ui::programId(item->GetId()));
    }
  }

  // The template's bitmap buttons give their place, number, face and
  // visibility to buttons the viewer draws itself.
  void ownerDrawButtons() {
    // The buttons are gathered first and replaced in a second loop, because adding and destroying
    // children changes the list being walked. Each new button takes the old one's place in the
    // sizer before the old one is destroyed, and is 8 pixels larger than its picture, 4 on each
    // side.
    std::vector<wxBitmapButton*> found;
    for (wxWindow* child : toolbar_->GetChildren())
      if (auto* button = dynamic_cast<wxBitmapButton*>(child)) found.push_back(button);
    for (wxBitmapButton* old : found) {
      const wxBitmap face = old->GetBitmapLabel();
      const wxSize size(face.GetWidth() + 8, face.GetHeight() + 8);
      auto* drawn = new ToolbarButton(toolbar_, old->GetId(), face, size);
      drawn->Show(old->IsShown());
      if (wxSizer* sizer = old->GetContainingSizer()) sizer->Replace(old, drawn, true);
      old->Destroy();
    }
    toolbar_->Layout();
  }

  // A toolbar command: some hand the focus back to the frame's view first, so
  // the keys go on paging.
  void toolbarCommand(int id) {
    static const std::set<int> focusFirst = {565, 566, 20561, 20562, 20565, 20566, 20580, 20583, 20584};
    if (focusFirst.count(id) != 0) view_->SetFocus();
  }

  // A menu item is highlighted (id) or the menu closed (0): the help field
  // takes the place of the others meanwhile.
  void menuSelect(int id, bool fromMenu) {
    const bool help = id != 0;
    // Pointer movements over ground without help arrive here with 0. When the help field is hidden
    // already, nothing is done, so moving the mouse does not lay the status line out again and
    // again.
    if (fromMenu || help || status_->item(winvw::kStatusHelp)->IsShown()) {
      status_->item(winvw::kStatusHelp)->Show(help);
      for (int field : {102, 103, 104, 105}) status_->item(field)->Show(!help);
      status_->setText(winvw::kStatusHelp, help ? showMenuHelp(id) : std::string());
      status_->Layout();
    }
  }
  std::string showMenuHelp(int id) {
    // The help text of an item is stored in the resource library under the command's own number.
    // The counter makes the loads visible to WinvwHelpLoads, and the text is cut to 255 bytes.
    ++helpLoads_;
    return ui::loadText(id).substr(0, 255);
  }
  // The pointer entered a control: its help once per entry.
  void pointerOver(int id) {
    // Movement inside one button reports the same number many times; only a change goes on. The
    // start value -1 matches no number reported here, so even a first 0 passes.
    if (id == lastPointerId_) return;
    lastPointerId_ = id;
    menuSelect(id, false);
  }
  int helpLoads() const { return helpLoads_; }
  bool active() const { return active_; }
  void setActive(bool on) { active_ = on; }

  // Three cases: a command that is not connected is disabled, a connected one without a stored
  // state is enabled, and otherwise the last enableCommand decides.
  bool commandEnabled(int command) const {
    if (kConnected.count(command) == 0) return false;
    const auto found = state_.find(command);
    return found == state_.end() || found->second;
  }

  // A close that may be refused stops here when the caller forbade closing or the notes are still
  // unsaved. Past that point there is no way back: the settings are saved while the window, its
  // size and its menu marks still exist, then the navigator, the page cache and the link timer go,
  // and last the frame itself.
  void onClose(wxCloseEvent& e) {
    if (WinvwLetters().closeRefused && e.CanVeto()) {
      e.Veto();
      return;
    }
    // Notes the library cannot save keep the viewer open, unless it must end.
    if (e.CanVeto() && !WinvwNotesClosedFor()) {
      e.Veto();
      return;
    }
    WinvwDropNotes();
    saveAtEnd();
    // The navigator goes with the view, saving its place.
    WinvwDestroyNavigator();
    WinvwCacheClear();
    dropLinkTimer();
    // From here on, code that reports to the user interface no longer reaches this frame, which is
    // about to be destroyed.
    WinvwSetUi(nullptr);
    if (wxTheApp != nullptr && wxTheApp->GetTopWindow() == this) wxTheApp->ExitMainLoop();
    // A frame is deleted later by the toolkit, not inside this call, so the rest of the handler
    // can still run. Clearing the two pointers tells the other functions that the windows are
    // gone.
    Destroy();
    program().frame = nullptr;
    program().view = nullptr;
  }

  // The rectangle of the frame at normal size, which a maximised or minimised
  // frame saves in place of its own.
  void onFrameSize(wxSizeEvent& e) {
    // Remembers the last normal rectangle, since GetRect of a maximised or minimised frame would
    // give a size that is not worth saving.
    if (!IsMaximized() && !IsIconized()) restored_ = GetRect();
    // Minimising hides a navigator that shows; restoring shows it again.
    if (IsIconized() && WinvwNavigatorShown()) {
      // The flag records that minimising did the hiding, so restoring the frame does not bring up
      // a navigator that the user had closed.
      navigatorHidden_ = true;
      WinvwShowNavigator(false);
    } else if (!IsIconized() && navigatorHidden_) {
      navigatorHidden_ = false;
      WinvwShowNavigator(true);
    }
    e.Skip();
  }

  // The window's settings at the end. Without saving, the bars' settings the
  // commands wrote during the run go back to their start values. The first
  // failed write ends the sequence.
  void saveAtEnd() {
    const auto store = [](const char* key, const std::string& value) {
      return WinvwStoreSetting("Settings", key, value) == 1;
    };
    if (!WinvwFlagOn(winvw_flag::kSaveSettingsOnExit)) {
      if (store("ShowToolbar", toolbarAtStart_ ? "TRUE" : "FALSE"))
        store("ShowStatusLine", statusAtStart_ ? "TRUE" : "FALSE");
      return;
    }
    const WinvwViewState& v = WinvwView();
    // The current state is poured into the same structure a saved view uses, and WinvwViewSettings
    // turns it into keys and values. The page-to-page choice is read from the menu marks, with 610
    // when neither of the other two is checked.
    WinvwSavedView saved{};
    saved.shrinkToFit = WinvwFlagOn(winvw_flag::kShrinkToFit);
    saved.rotateToFit = WinvwFlagOn(winvw_flag::kRotateToFit);
    saved.caseSensitive = WinvwFlagOn(winvw_flag::kCaseSensitive);
    saved.searchOverlay = WinvwFlagOn(winvw_flag::kSearchOverlay);
    saved.autosize = v.autosize != 0;
    saved.showNotes = WinvwFlagOn(winvw_flag::kShowNotes);
    saved.pageToPage = isChecked(611) ? 611 : isChecked(612) ? 612 : 610;
    saved.imageView = v.imageView;
    saved.imageColour = v.imageColour;
    saved.textFidelity = v.textFidelity;
    for (const auto& [key, value] : WinvwViewSettings(saved, WinvwLook()))
      if (!store(key.c_str(), value)) return;
    const wxRect r = IsMaximized() || IsIconized() ? restored_ : GetRect();
    if (!store("WindowState", IsMaximized() ? "1" : "0")) return;
    // Only the first instance keeps its place; later ones would sit on it.
    if (WinvwDoc().instance == 0 && !(store("WindowPosX", std::to_string(r.x)) && store("WindowPosY", std::to_string(r.y))))
      return;
    if (store("WindowSizeX", std::to_string(r.width))) store("WindowSizeY", std::to_string(r.height));
  }

  void refreshStatusLine() {
    const WinvwViewState& v = WinvwView();
    if (WinvwDoc().port == 0) {
      status_->setText(winvw::kStatusPage, "");
      status_->setText(winvw::kStatusView, "");
      status_->setText(winvw::kStatusGroup, "");
      status_->setText(winvw::kStatusZoom, "");
      return;
    }
    // The count appears once it is final, that is, when the end was reached or the exact count is
    // known; until then the field is built without being told that the count holds.
    status_->setText(winvw::kStatusPage, WinvwPageFieldText(text(winvw::kTextPageOnly), text(winvw::kTextPageOfCount),
                                                            v.currentPage + 1, v.knownPageCount,
                                                            v.endKnown || v.exactCount == 1));
    fitPageField();
    status_->setText(winvw::kStatusView, WinvwViewNameOf(v.viewSection));
    status_->setText(winvw::kStatusGroup, v.selectedGroup.empty() ? text(winvw::kTextNoGroup) : v.selectedGroup);
    status_->setText(winvw::kStatusZoom, std::to_string(WinvwZoomPercent(v.zoomFactor)) + "%");
  }

  // The layout's page field holds "Page 9999 of 9999": a larger page and
  // count widen it, else the next layout of the line (a menu closing) cuts
  // the count off.
  void fitPageField() {
    wxWindow* field = status_->item(winvw::kStatusPage);
    if (field == nullptr) return;
    // The field grows and does not shrink again, so going back to a small page number does not
    // make the status line jump.
    const int wanted = field->GetTextExtent(field->GetLabel()).x;
    if (wanted <= field->GetMinSize().x) return;
    field->SetMinSize(wxSize(wanted, field->GetMinSize().y));
    status_->Layout();
  }

  // --- WinvwUi
  void enableCommand(int command, bool enable) override {
    // The state is stored even for a command that is not connected, but its menu item stays grey.
    // The command table reads the same state through commandEnabled, so menu, keys and buttons
    // agree.
    state_[command] = enable;
    if (GetMenuBar() != nullptr) GetMenuBar()->Enable(ui::windowId(command), enable && kConnected.count(command) != 0);
  }
  void destroyButton(int id) override {
    if (wxWindow* w = toolbar_->item(id)) {
      w->Destroy();
      toolbar_->Layout();
    }
  }
  void setMinimizeBox(bool on) override { toggleStyle(wxMINIMIZE_BOX, on); }
  void setMaximizeBox(bool on) override { toggleStyle(wxMAXIMIZE_BOX, on); }
  void setCloseAllowed(bool allowed) override { EnableCloseButton(allowed); }
  void showButton(int id, bool on) override {
    // A command whose window is not part of the program yet keeps its grey
    // face, as its menu item stays grey: a live face would take the click
    // and do nothing.
    const int command = id >= winvw::kGreyTwin ? id - winvw::kGreyTwin : id;
    if (kConnected.count(command) == 0) on = id >= winvw::kGreyTwin;
    if (wxWindow* w = toolbar_->item(id)) {
      w->Show(on);
      toolbar_->Layout();
    }
  }
  void setTitle(const std::string& title) override { SetTitle(wxString::FromUTF8(title)); }
  void setBusyCursor(bool on) override {
    if (on) wxBeginBusyCursor();
    else if (wxIsBusy()) wxEndBusyCursor();
  }
  void* owner() override { return view_; }
  // May be called again and again with the same value, as WinvwShowPage does for each page: the
  // present menu is looked up first, and something happens only when the wish and the bar differ.
  // A removed menu belongs to the caller and is deleted.
  void setCopyGroupItem(bool on) override {
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr) return;
    int at = wxNOT_FOUND;
    for (size_t m = 0; m < bar->GetMenuCount(); ++m)
      if (bar->GetMenu(m)->FindItem(ui::windowId(winvw::kCmdCopyGroup)) != nullptr) at = static_cast<int>(m);
    if (!on && at != wxNOT_FOUND) {
      delete bar->Remove(static_cast<size_t>(at));
    } else if (on && at == wxNOT_FOUND) {
      // The toolkit's menu bar holds menus only: the item sits alone in one.
      auto* menu = new wxMenu;
      auto* item = new wxMenuItem(menu, ui::windowId(winvw::kCmdCopyGroup), wxString::FromUTF8(text(winvw::kTextCopyGroup)));
      const wxBitmap copyX = ui::loadBitmap(winvw::kCopyX);
      if (copyX.IsOk()) item->SetBitmap(copyX);
      menu->Append(item);
      bar->Append(menu, wxString::FromUTF8(text(winvw::kTextCopyGroup)));
    }
    bar->Refresh();
  }
  void openScanNotice() override {
    auto notice = std::make_unique<ui::Dialog>(winvw::kScanning, this);
    if (!notice->create()) return;
    for (int id : {5311, 5312, 5313}) notice->setText(id, text(id));
    notice->setText(winvw::kScanCount, "1");
    notice->Show();
    notice->Update();
    // Handed to the program once it is on the screen; a notice that could not be created leaves
    // none, and the update and close functions then do nothing.
    program().scanNotice = std::move(notice);
  }
  void updateScanNotice(int count) override {
    if (program().scanNotice) {
      program().scanNotice->setText(winvw::kScanCount, std::to_string(count));
      program().scanNotice->Update();
    }
  }
  void closeScanNotice() override {
    if (program().scanNotice) {
      // Destroy leaves the deletion to the toolkit, so the owning pointer has to let go without
      // deleting; otherwise the window would be deleted twice.
      program().scanNotice->Destroy();
      program().scanNotice.release();
      // The notice had the keys while it showed; the page view takes them back.
      if (view_ != nullptr && IsActive()) view_->SetFocus();
    }
  }
  void dispatchPending() override {
    if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  }
  void enableFrame(bool on) override { Enable(on); }
  void updateVScrollBar() override { view_->updateVScrollBar(); }
  void refreshStatus() override { refreshStatusLine(); }
  void repaint() override { view_->Refresh(false); }
  void emptyScrollRanges() override {
    view_->SetScrollbar(wxVERTICAL, 0, 0, 0);
    view_->SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  }
  void resetView() override { WinvwViewCommand(winvw::kCmdResetView); }

  // The start's check marks: image view and colour, text fidelity, bars,
  // saving at exit and the page-to-page view.
  void setChecks(const WinvwViewState& v) {
    wxMenuBar* bar = GetMenuBar();
    auto check = [&](int id, bool on) {
      wxMenuItem* item = bar->FindItem(ui::windowId(id));
      if (item != nullptr && item->IsCheckable()) item->Check(on);
    };
    check(592, true);
    for (int id = 620; id <= 629; ++id) check(id, false);
    if (v.imageView == 1) check(622, true);
    else if (v.imageView == 2) check(623, true);
    else if (v.imageView == 0) check(620, true);
    // The item numbered 619 goes through the menu service rather than the toolkit, and is marked
    // for image view 3, the coloured one. The colour itself is marked below from imageColour,
    // where 1 is item 625 and 6 is item 624; 0 marks none.
    MenuLookAndCheckMenuItem(WinvwDoc().menu, 619, v.imageView == 3 ? 8 : 0);
    static constexpr int kColourItems[] = {0, 625, 626, 627, 628, 629, 624};
    if (v.imageView == 3 && v.imageColour > 0 && v.imageColour < 7) check(kColourItems[v.imageColour], true);
    // Fidelity 2 and 4 share item 632: fidelityCommand chooses between them by a setting when that
    // item is picked.
    static constexpr int kFidelityItems[] = {630, 631, 632, 633, 632};
    for (int id = 630; id <= 633; ++id) check(id, false);
    check(kFidelityItems[std::clamp(v.textFidelity, 0, 4)], true);
    check(601, WinvwFlagOn(winvw_flag::kShowToolbar));
    check(602, WinvwFlagOn(winvw_flag::kShowStatusLine));
    saveOnExit_ = WinvwFlagOn(winvw_flag::kSaveSettingsOnExit);
    check(600, saveOnExit_);
    const std::string pageToPage = WinvwSettingString("Settings", "PageToPageView", "CurrentView", 16);
    check(610, pageToPage == "CurrentView");
    check(611, pageToPage == "LastNamedView");
    check(612, pageToPage == "DefaultView");
  }

  // What the menu service holds after the Menu settings: new texts, and
  // items taken off the menu.
  void applyMenuService(KvxMenu* menu) {
    wxMenuBar* bar = GetMenuBar();
    if (bar == nullptr || menu == nullptr) return;
    std::vector<int> hiddenPopups;
    // The table ends at an entry with an empty key. An item that is hidden is destroyed and also
    // forgotten in menuIds_; later look-ups by number find nothing, which setChecked and isChecked
    // allow for.
    for (const WinvwMenuItem* it = WinvwMenuItems(); it->key[0] != '\0'; ++it) {
      const char* text = MenuGetItemText(menu, it->id);
      const bool visible = MenuGetItemVisible(menu, it->id) != 0;
      int popup = -1;
      for (std::size_t i = 0; i < std::size(kMenuBarPopups); ++i)
        if (kMenuBarPopups[i] == it->id && bar->GetMenuCount() == std::size(kMenuBarPopups)) popup = static_cast<int>(i);
      if (popup >= 0) {
        if (text != nullptr && *text != '\0') bar->SetMenuLabel(static_cast<size_t>(popup), wxString::FromUTF8(text));
        if (!visible) hiddenPopups.push_back(popup);
        continue;
      }
      wxMenu* parent = nullptr;
      wxMenuItem* item = bar->FindItem(ui::windowId(it->id), &parent);
      if (item == nullptr || parent == nullptr) continue;
      if (text != nullptr && *text != '\0') {
        // The key shown beside the item stays.
        const wxString label = item->GetItemLabel();
        const int tab = label.Find('\t');
        item->SetItemLabel(wxString::FromUTF8(text) + (tab == wxNOT_FOUND ? wxString() : label.Mid(tab)));
      }
      if (!visible) {
        parent->Destroy(item);
        menuIds_.erase(it->id);
      }
    }
    // Removed from the back, because taking one out moves the later ones forward: with positions 2
    // and 5, removing 2 first would make 5 point at the wrong menu. For the same reason removal
    // waits until the loop above is finished.
    for (auto at = hiddenPopups.rbegin(); at != hiddenPopups.rend(); ++at) delete bar->Remove(static_cast<size_t>(*at));
  }

  bool isChecked(int id) const {
    const wxMenuItem* item = GetMenuBar() != nullptr ? GetMenuBar()->FindItem(ui::windowId(id)) : nullptr;
    return item != nullptr && item->IsChecked();
  }
  void setChecked(int id, bool on) {
    wxMenuItem* item = GetMenuBar() != nullptr ? GetMenuBar()->FindItem(ui::windowId(id)) : nullptr;
    if (item != nullptr && item->IsCheckable()) item->Check(on);
  }
  // The toolbar and status-line commands: the item's check says whether the
  // bar shows; the setting is written at once, and the view takes the space.
  void toggleBar(int command) {
    ui::DialogBar* bar = command == kCmdToolbar ? toolbar_ : status_;
    // A check item chosen on the menu has already turned its mark over when the
    // command comes: the bar itself tells what it was.
    const bool show = !bar->IsShown();
    bar->Show(show);
    setChecked(command, show);
    // Written at once, not at the end of the run; saveAtEnd puts the start value back if the
    // settings are not to be kept.
    WinvwStoreSetting("Settings", command == kCmdToolbar ? "ShowToolbar" : "ShowStatusLine", show ? "TRUE" : "FALSE");
    if (show && command == kCmdToolbar) SetFocus();
    Layout();
  }
  void toggleSaveOnExit() {
    const bool was = saveOnExit_;
    saveOnExit_ = !was;
    setChecked(kCmdSaveSettings, !was);
    WinvwStoreSetting("Settings", "SaveSettingsOnExit", was ? "FALSE" : "TRUE");
  }

  ViewWindow* view() const { return view_; }
  ui::DialogBar* toolbar() const { return toolbar_; }
  ui::DialogBar* statusLine() const { return status_; }

 private:
  void toggleStyle(long flag, bool on) {
    long style = GetWindowStyleFlag();
    SetWindowStyleFlag(on ? style | flag : style & ~flag);
  }

  ui::CommandTable commands_;
  ViewWindow* view_ = nullptr;
  bool toolbarAtStart_ = true, statusAtStart_ = true;
  bool active_ = true, saveOnExit_ = true;
  int lastPointerId_ = -1, helpLoads_ = 0;
  bool navigatorHidden_ = false;
  wxRect restored_;
  ui::DialogBar* toolbar_ = nullptr;
  ui::DialogBar* status_ = nullptr;
  std::set<int> menuIds_;
  std::map<int, bool> state_;
};

// The logo: the bitmap for the screen's size, centred in the control.
class LogoWindow : public wxWindow {
 public:
  // Laid over the placeholder control as its child and made as large as it. The picture is loaded
  // anew at each paint, and without it the control stays white.
  explicit LogoWindow(wxWindow* parent) : wxWindow(parent, wxID_ANY, wxDefaultPosition, parent->GetSize()) {
    SetBackgroundColour(*wxWHITE);
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &LogoWindow::onPaint, this);
  }

 private:
  void onPaint(wxPaintEvent&) {
    wxPaintDC dc(this);
    dc.SetBackground(*wxWHITE_BRUSH);
    dc.Clear();
    const wxSize screen = wxGetDisplaySize();
    const wxBitmap logo = ui::loadBitmap(WinvwLogoName(screen.x, screen.y));
    if (!logo.IsOk()) return;
    const wxSize size = GetClientSize();
    dc.DrawBitmap(logo, (size.x - logo.GetWidth()) / 2, (size.y - logo.GetHeight()) / 2);
  }
};

class AboutBox : public ui::Dialog {
 public:
  explicit AboutBox(wxWindow* parent) : ui::Dialog(winvw::kAboutBox, parent) {}

 protected:
  bool OnInitDialog() override {
    SetTitle(wxString::FromUTF8(text(winvw::kTextAboutCaption)));
    setText(5021, text(5021));
    setText(5022, text(5022));
    std::string version = text(winvw::kTextAboutVersion);
    // A text without the %1 mark is shown as it stands.
    if (const auto at = version.find("%1"); at != std::string::npos) version.replace(at, 2, kVersion);
    setText(5023, version);
    for (int id : {5025, 5026, 5027, 5028, 5029}) setText(id, text(id));
    setText(ui::kIdOk, text(winvw::kTextOk));
    if (wxWindow* place = item(winvw::kAboutLogo)) new LogoWindow(place);
    Fit();
    return true;
  }
};

// The viewer started for a link. `active` says that one is running, `pending` holds the text for
// it, and `handOver` delivers that text. The timer belongs to the view and has to be dropped
// before the view goes.
struct LinkState {
  bool active = false, awaitingAck = false;
  std::string pending;
  std::unique_ptr<wxTimer> timer;
  std::function<void(char, const std::string&)> handOver;
};
LinkState& linkState() {
  static LinkState l;
  return l;
}
bool gHelpMode = false;
std::function<void(int)> gNavigatorNotify;
// When set, startProgram calls it in place of starting a process.
WinvwProgramStarter gStarter;

void trace(const std::string& line) {
  if (WinvwDoc().log != nullptr) SLog(WinvwDoc().log, line.c_str());
}

std::string helpPath() { return WinvwSettingString("Misc", "HelpPath", "", 256); }

void repaintView() {
  if (program().view != nullptr) program().view->Refresh(false);
}

// The status line tells what a dialog is for until it closes.
void commandHelp(int id) {
  if (program().frame != nullptr) program().frame->menuSelect(id, true);
}

void setPresentationFromOrientation() {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  if (d.filter == nullptr) return;
  // The orientation is asked of the page the filter stands on, so it is first put on the current
  // page. An answer other than the three turns shows the page upright, and the view's settings are
  // kept.
  FLTSetPos(d.filter, v.currentPage, v.copyGroup);
  switch (FLTGetPageOrientation(d.filter)) {
    case KVX_ORIENT_90: WinvwSetPresentation(kLandscape90, kWinvwKeepView); break;
    case KVX_ORIENT_180: WinvwSetPresentation(kPortrait180, kWinvwKeepView); break;
    case KVX_ORIENT_270: WinvwSetPresentation(kLandscape270, kWinvwKeepView); break;
    default: WinvwSetPresentation(kPortrait, kWinvwKeepView); break;
  }
}

// Closes the document and brings the windows to their empty state. It also runs when no document
// is open, to reach that same state, so the steps must not count on one. Callers that need the
// path, the title or the temporary mark afterwards have to save them before.
void closeCommand() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwDropNotes();
  WinvwNotes().fileName.clear();
  WinvwCloseDocument();
  if (p.view != nullptr) p.view->removeVScrollBar();
  WinvwUi& ui = WinvwUiNow();
  for (int id : kGreyedByClose) WinvwEnableMenuItem(ui, id, false);
  ui.setCopyGroupItem(false);
  WinvwDestroyNavigator();
  ZekErrorSetGotoDlgStatus(d.mapper, nullptr);
  WinvwClearViewHistory();
  WinvwHistory().reset();
  for (int b : kButtonsHiddenByClose) {
    ui.showButton(b, false);
    ui.showButton(b + winvw::kGreyTwin, true);
  }
  ui.refreshStatus();
  repaintView();
}

// The notes open with the document when they were open at the last choice,
// once the open and its paint are over.
void openNotesWithDocument() {
  if (program().frame == nullptr || !WinvwDoc().notesAllowed || !WinvwFlagOn(winvw_flag::kShowNotes)) return;
  // Runs after the current events. The conditions are tested again then, because the document may
  // have been closed or its notes opened in the meantime.
  program().frame->CallAfter([] {
    if (WinvwDoc().port != 0 && WinvwDoc().notesAllowed && !WinvwNotesAreOpen()) WinvwSetNotesOpen(true);
  });
}

// After an open: a fresh cache, no group, and the history of a new document.
void afterOpen() {
  // Meant for opens made by a command. A document opened by the paint goes through
  // applyStartPosition instead. The group and the histories refer to pages of the former document
  // and would lead to wrong places in the new one.
  WinvwViewState& v = WinvwView();
  WinvwCacheClear();
  v.selectedGroup.clear();
  v.groupFirst = v.groupLast = -1;
  v.lastShownPage = v.currentPage;
  WinvwClearViewHistory();
  WinvwHistory().reset();
  // The document state of a new document starts upright: it takes the presentation in use.
  if (WinvwFlagOn(winvw_flag::kAutoRotate)) setPresentationFromOrientation();
  else if (v.presentation != kPortrait) WinvwSetPresentation(v.presentation, kWinvwKeepView);
  openNotesWithDocument();
}

// The former document is closed only after a file has been chosen, so cancelling keeps it. An open
// that fails leaves the viewer in the closed state.
void openFileCommand() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  if (WinvwStart().openBarred) return;
  if (d.port == 0) {
    closeCommand();
    // A paint opens a waiting path whenever no document is open; clearing it keeps that from
    // happening around the dialog.
    d.pendingPath.clear();
  }
  if (p.frame != nullptr && p.frame->IsIconized()) {
    closeCommand();
    return;
  }
  WinvwStoreSetting("Misc", "HelpPath", helpPath());
  ui::FileDialogRequest request;
  request.filter = "AFP (*.afp)|*.afp;*.AFP|*|*";
  request.owner = p.frame;
  // WinvwPaintView returns at once while this flag is set, so nothing is drawn or opened while the
  // dialog is up.
  WinvwView().painting = true;
  const std::optional<std::string> chosen = ui::chooseFile(request);
  WinvwView().painting = false;
  if (!chosen) {
    if (d.port != 0) {
      repaintView();
    } else {
      closeCommand();
      d.pendingPath.clear();
    }
    return;
  }
  WinvwCloseDocument();
  d.pendingPath = *chosen;
  // Both names were chosen for the former document and must not be applied to the next one.
  WinvwStart().formDefinition.clear();
  WinvwStart().resourceGroup.clear();
  if (WinvwOpenDocument() == 0) {
    WinvwCloseDocument();
    closeCommand();
    return;
  }
  afterOpen();
  repaintView();
}

// The document again with the form definition or resource group just chosen.
// Its file (a temporary one too) outlives the close; the /T: title only when asked.
void reopen(bool keepTitle) {
  WinvwDocument& d = WinvwDoc();
  // The path and the temporary mark are read before the close and written back after it, since the
  // open below works from them. keepTitle is set for the length of the close alone.
  const std::string path = d.pendingPath;
  const bool temporary = WinvwStart().temporary;
  d.keepTitle = true;
  closeCommand();
  d.keepTitle = false;
  if (!keepTitle) WinvwStart().title.clear();
  WinvwStart().temporary = temporary;
  d.pendingPath = path;
  // An empty path counts as a failed open, and the windows go to their closed state.
  if (path.empty() || WinvwOpenDocument() == 0) {
    WinvwCloseDocument();
    closeCommand();
  } else {
    afterOpen();
  }
  WinvwCacheClear();
  repaintView();
}

void formDefinitionCommand() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwLibraries& lib = WinvwLibs();
  if (lib.p.ZYPPortFormdefDlg == nullptr) return;
  // The dialog lists the first ten inline form definitions; a later one can
  // still be typed by name, and the filter finds it among the inline ones.
  const char* table[KVX_INLINE_FORMDEFS] = {};
  if (d.filter != nullptr) {
    if (KvxList* list = FLTGetInlineFD(d.filter)) {
      int n = 0;
      // The entries point at names inside the filter's list and are not copied. They hold because
      // the document stays open until the dialog has returned; reopen comes after that. Slots that
      // are not filled stay null.
      for (KvxListEntry* e = LLGet(list, 0); e != nullptr && n < KVX_INLINE_FORMDEFS; e = LLGetPrevious(list)) table[n++] = e->name;
    }
  }
  WinvwStoreSetting("Misc", "HelpPath", helpPath());
  if (lib.port) {
    if (auto* setPath = reinterpret_cast<decltype(&::ZYPPortSetResourcePath)>(lib.port->entry("ZYPPortSetResourcePath")))
      setPath(d.fontFolder.c_str());
  }
  // Zeroed first and filled with at most one character less than its size, so the name is
  // terminated when the dialog gets it. The dialog writes its answer into the same buffer, and
  // strnlen keeps the reading within it.
  char name[KVX_RESOURCE_NAME_SIZE] = {};
  const std::string current = WinvwStart().formDefinition.substr(0, KVX_RESOURCE_NAME_SIZE - 1);
  std::copy(current.begin(), current.end(), name);
  commandHelp(winvw::kCmdFormDef);
  const int32_t chosen = lib.p.ZYPPortFormdefDlg(d.instance, p.view, name, table);
  commandHelp(0);
  if (chosen == 0) return;
  WinvwStart().formDefinition = std::string(name, strnlen(name, sizeof name));
  reopen(true);
}

void resourceGroupCommand() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwLibraries& lib = WinvwLibs();
  // Works like the form definition dialog, but without a list of names, and the reopen drops the
  // title given at the start.
  if (lib.p.ZYPPortResGrpDlg == nullptr) return;
  WinvwStoreSetting("Misc", "HelpPath", helpPath());
  if (lib.port) {
    if (auto* setPath = reinterpret_cast<decltype(&::ZYPPortSetResourcePath)>(lib.port->entry("ZYPPortSetResourcePath")))
      setPath(d.fontFolder.c_str());
  }
  char name[KVX_RESOURCE_NAME_SIZE] = {};
  const std::string current = WinvwStart().resourceGroup.substr(0, KVX_RESOURCE_NAME_SIZE - 1);
  std::copy(current.begin(), current.end(), name);
  commandHelp(winvw::kCmdResGrp);
  const int32_t chosen = lib.p.ZYPPortResGrpDlg(d.instance, p.view, name);
  commandHelp(0);
  if (chosen == 0) return;
  WinvwStart().resourceGroup = std::string(name, strnlen(name, sizeof name));
  reopen(false);
}

// The navigator goes before the group is chosen; the status line names the choice.
void selectGroupCommand() {
  Program& p = program();
  // The scan comes first so that the dialog can offer the groups of the whole document, not just
  // of the part read so far.
  WinvwScanDocument();
  WinvwDestroyNavigator();
  ZekErrorSetGotoDlgStatus(WinvwDoc().mapper, nullptr);
  commandHelp(winvw::kCmdSelectGroup);
  const int answer = WinvwSelectGroupDialog(p.frame);
  commandHelp(0);
  if (answer == ui::kIdOk) WinvwUiNow().refreshStatus();
}

void copyBitmapCommand() {
  const WinvwViewState& v = WinvwView();
  if (WinvwDoc().port == 0 || !v.hasSelectedArea()) return;
  // The area is drawn again at the screen's resolution, with the same value for both directions,
  // rather than copied from the window. Parts of it that are scrolled out of sight are therefore
  // included.
  const std::optional<gdi::Bitmap> picture =
      WinvwRenderArea(v.selectedArea, gdi::Size{v.screenPixelsX, v.screenPixelsX});
  if (!picture) {
    WinvwMessage(KVX_MSG_NO_DRAWING_OBJECTS);
    return;
  }
  wxImage image(picture->width(), picture->height());
  for (int y = 0; y < picture->height(); ++y)
    for (int x = 0; x < picture->width(); ++x) {
      const gdi::Colour c = picture->pixel(x, y);
      image.SetRGB(x, y, gdi::red(c), gdi::green(c), gdi::blue(c));
    }
  ui::clipboard().setBitmap(image);
}

// The ASCII driver hands the copied text to the program's clipboard.
int32_t copyTextToClipboard(const char* text) { return ui::clipboard().setText(text != nullptr ? text : "") ? 1 : 0; }

void copyTextCommand() {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  if (d.port == 0 || d.docSt == nullptr) return;
  KvxODrv* ascii = GetAscODrv(d.mapper);
  if (ascii == nullptr) {
    WinvwMessage(KVX_MSG_NO_OBJECTS);
    return;
  }
  // The record below holds addresses, not values. Keeping these variables static means that the
  // addresses stay valid after this function has returned.
  static int32_t unitsPerInch = kWinvwPageUnitsPerInch;
  static KvxPoint first{}, second{};
  static std::string ini, key;
  static void* window = nullptr;
  static void* dc = nullptr;
  static const signed char* dbcs = nullptr;
  // The corners are put in order, so a selection whose second corner lies left of or above the
  // first gives the same text.
  first = KvxPoint{std::min(v.selectedArea[0], v.selectedArea[2]), std::min(v.selectedArea[1], v.selectedArea[3])};
  second = KvxPoint{std::max(v.selectedArea[0], v.selectedArea[2]), std::max(v.selectedArea[1], v.selectedArea[3])};
  ini = WinvwPaths().iniPath;
  key = WinvwPaths().keyPath;
  window = program().view;
  dbcs = WinvwDbcsTable();
  void* record[KVX_APP_SLOTS] = {};
  record[KVX_APP_UNITS_PER_INCH] = &unitsPerInch;
  record[KVX_APP_DEVICE_CONTEXT] = &dc;
  record[4] = &window;
  record[KVX_APP_FIDELITY] = &v.textFidelity;
  record[KVX_APP_CAPTURE_FIRST] = &first;
  record[KVX_APP_CAPTURE_SECOND] = &second;
  record[15] = &ini;
  record[16] = &key;
  record[KVX_APP_DBCS_TABLE] = &dbcs;
  ODASetClipboardWriter(copyTextToClipboard);
  ODASetOdAppData(ascii, record);
  const WinvwLibraries& lib = WinvwLibs();
  // The page is rendered once more with the text driver in place of the screen's, which gathers
  // the text instead of drawing. The screen driver has to be put back before the text driver is
  // deleted, or the document state would be left with a driver that no longer exists.
  lib.d.BDTSetODrv(d.docSt, ascii);
  lib.d.BDT_MED_SetOrigin(d.docSt, 0, 0);
  WinvwUiNow().setBusyCursor(true);
  WinvwRenderPage(v.currentPage);
  lib.d.BDTSetODrv(d.docSt, d.driver);
  DeleteAscODrv(ascii);
  WinvwUiNow().setBusyCursor(false);
}

void setChecked(int id, bool on) {
  if (program().frame != nullptr) program().frame->setChecked(id, on);
}

void imageCommand(int command) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  // Clears the marks of the whole group first, then sets the one chosen. Item 620 ends with view 0
  // and colour 0; a colour such as 626 sets view 3 and ink 2 and also marks item 619.
  for (int id : {622, 620, 623, 624, 625, 626, 627, 628, 629}) setChecked(id, false);
  v.imageView = 0;
  v.imageColour = 0;
  MenuLookAndCheckMenuItem(d.menu, 619, 0);
  // The colours in the order of the filter's ink numbers.
  static const std::map<int, int> kInk = {{625, 1}, {626, 2}, {627, 3}, {628, 4}, {629, 5}, {624, 6}};
  setChecked(command, true);
  if (command == 622) v.imageView = 1;
  else if (command == 623) v.imageView = 2;
  else if (const auto ink = kInk.find(command); ink != kInk.end()) {
    MenuLookAndCheckMenuItem(d.menu, 619, 8);
    v.imageView = 3;
    v.imageColour = ink->second;
  }
  d.imageColour = v.imageColour;
  if (d.filter != nullptr) FLTSetImgColor(d.filter, v.imageColour);
  repaintView();
}

void fidelityCommand(int command) {
  WinvwViewState& v = WinvwView();
  // Character fidelity without the 240-pel refinement when the setting says so.
  const bool fine = WinvwSettingString("Settings", "240Fidelity", "240Fidelity", 16) != "FALSE";
  switch (command) {
    case 630: v.textFidelity = 0; break;
    case 631: v.textFidelity = 1; break;
    // Both values show as item 632, so the mark is the same whichever the setting selects.
    case 632: v.textFidelity = fine ? 4 : 2; break;
    default: v.textFidelity = 3; break;
  }
  for (int id = 630; id <= 633; ++id) setChecked(id, id == command);
  repaintView();
}

void traceHeader() {
  WinvwDocument& d = WinvwDoc();
  std::string header = "\nPELLARY ";
  header += kVersion;
  header += " - linux\n File: " + d.pendingPath;
  trace(header);
}

void traceCommand(int command) {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  if (d.log == nullptr) return;
  if (command == 591) {
    SLogBegin(d.log);
    traceHeader();
    setChecked(591, true);
    setChecked(592, false);
  } else if (command == 592) {
    SLogEnd(d.log);
    setChecked(592, true);
    setChecked(591, false);
  } else if (d.filter != nullptr && v.currentPage < v.knownPageCount) {
    WinvwUiNow().setBusyCursor(true);
    // The mark on item 591 tells whether tracing is on. If it is not, the log is opened for this
    // one page and closed again, so tracing a page does not end or begin a running trace.
    const bool wasOn = program().frame != nullptr && program().frame->isChecked(591);
    if (!wasOn) {
      SLogBegin(d.log);
      traceHeader();
    }
    FLTSetPos(d.filter, v.currentPage, v.copyGroup);
    FLTCvtFile(d.filter);
    if (!wasOn) SLogEnd(d.log);
    WinvwUiNow().setBusyCursor(false);
  }
}

void pageToPageCommand(int command) {
  WinvwView().pageToPage = command;
  for (int id : {610, 611, 612}) setChecked(id, id == command);
}

bool readableFile(const std::string& path);

void dropLinkTimer() { linkState().timer.reset(); }

// A terminated text of the link record at its offset, within its field.
std::string markField(const char* record, int offset, int size) {
  // Reads at most size - 1 characters, so a field without a terminator does not run into the next
  // one.
  return std::string(record + offset, strnlen(record + offset, static_cast<std::size_t>(size - 1)));
}

bool startProgram(const std::vector<std::string>& argv) {
  if (gStarter) return gStarter(argv);
  return ostrell::os::startDetached(argv, {}).has_value();
}

// Starts what a link names and arms the hand-over to the viewer it started.
// The hand-over text reaches the second viewer as its command line: a text
// that would read as more than one name or as a switch is refused first.
int startLinkedViewer(int type, const std::string& file, const std::string& text, const std::string& program,
                      const std::string& pageName) {
  // Checks the text before anything is started, then starts the named program, or a second viewer,
  // and arms the timer that delivers the text. The link becomes active at the very end, so a
  // failure on the way leaves the next click free to try again.
  WinvwDocument& d = WinvwDoc();
  LinkState& link = linkState();
  trace("\n InitLinkOrRef");
  const std::string target = type == KVX_MARK_TYPE_OUTSIDE ? file : text;
  const std::optional<std::string> handOver = WinvwHandOverText(target, pageName);
  if (!handOver) {
    WinvwMessage(KVX_MSG_PORT_OPEN_FAILED, target.c_str());
    return 0;
  }
  if (type == KVX_MARK_TYPE_OUTSIDE && !program.empty()) {
    // A document's link never starts a program unasked.
    const std::string insert = program + " (" + file + ")";
    if (WinvwMessage(KVX_MSG_START_PROGRAM, insert.c_str()) != ui::kIdYes) return 0;
    if (!startProgram({program, file})) {
      trace("\n*** WinExec of: " + program + " " + file + " - Bad Rc = 0");
      WinvwMessage(KVX_MSG_PORT_OPEN_FAILED, program.c_str());
      return 0;
    }
  } else {
    const std::vector<std::string> argv = WinvwLinkedViewerArguments(d.programFolder, WinvwStart().linkLetter);
    std::string command;
    for (const auto& a : argv) command += (command.empty() ? "" : " ") + a;
    if (!startProgram(argv)) {
      trace("\n*** WinExec Rc = 0");
      WinvwMessage(KVX_MSG_PORT_OPEN_FAILED, "kvxwinvw");
      return 0;
    }
    trace("\n=== WinExec TagBuf:" + command);
  }
  link.pending = *handOver;
  trace("\n=== pszDDEData : " + link.pending);
  if (ViewWindow* view = ::program().view) {
    // The timer is made once and used again for later links; its events go to the view, which
    // calls WinvwOnLinkTimer.
    if (!link.timer) link.timer = std::make_unique<wxTimer>(view, kLinkTimerId);
    if (!link.timer->StartOnce(kLinkTimerMs)) {
      WinvwMessage(KVX_MSG_NO_DRAWING_OBJECTS);
      return 0;
    }
  }
  link.active = true;
  return 1;
}

// Follows the link under the point; false when there is none to follow.
bool followLink(gdi::Point at) {
  // A false answer lets the double click go on to the action set in the preferences, while true
  // ends it. Marks are looked for at twice the page position, as the call shows, and a link is not
  // followed in a layout other than 0.
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  const WinvwLibraries& lib = WinvwLibs();
  if (d.docSt == nullptr || lib.d.BDT_MRK_FindRotatedMark == nullptr) return false;
  const uint32_t mark = lib.d.BDT_MRK_FindRotatedMark(d.docSt, at.x * 2, at.y * 2, 5);
  if (mark == KVX_MARK_NONE) return false;
  const int type = lib.d.BDT_MRK_QueryType(d.docSt, mark);
  if (type == kNoLinkMark || v.layout != 0 || FLTGetFilterType(d.filter) == kNoLinkFilter) return false;
  const auto* record = static_cast<const char*>(lib.d.BDT_MRK_GetData(d.docSt, mark));
  if (record == nullptr) return false;
  const std::string text = markField(record, KVX_MARK_TEXT, KVX_MARK_TEXT_SIZE);
  std::string file = markField(record, KVX_MARK_FILE, KVX_MARK_PROGRAM - KVX_MARK_FILE);
  const std::string programName = markField(record, KVX_MARK_PROGRAM, KVX_MARK_PAGE - KVX_MARK_PROGRAM);
  const std::string pageName = markField(record, KVX_MARK_PAGE_NAME, KVX_MARK_RECORD_SIZE - KVX_MARK_PAGE_NAME);
  if (!file.empty()) {
    file = WinvwResolveLinkFile(file, WinvwSettingString("Preferences", "ViewDataPath", "\\DATA", 256),
                                WinvwSettingString("Preferences", "AfpExt", "*.afp", 10), readableFile);
  } else if (!pageName.empty()) {
    WinvwScanDocument();
    const int page = LISTGetIndexFromP(d.pageList, LISTSearch(d.pageList, pageName.c_str()));
    if (page >= 0) {
      v.currentPage = page;
      WinvwShowPage(kWinvwShowNew);
    }
    return true;
  }
  LinkState& link = linkState();
  if (!link.active) {
    startLinkedViewer(type, file, text, programName, pageName);
  } else if (type == KVX_MARK_TYPE_OUTSIDE && !programName.empty()) {
    // A program outside is started for each click. Other targets go to the viewer already running,
    // so that a row of clicks does not leave a row of windows.
    startLinkedViewer(type, file, text, programName, pageName);
  } else {
    // The viewer already runs: the new target waits for the next hand-over.
    const std::string target = type == KVX_MARK_TYPE_OUTSIDE ? file : text;
    if (const auto handOver = WinvwHandOverText(target, "")) {
      link.pending = *handOver;
      if (link.handOver) link.handOver(WinvwStart().linkLetter, link.pending);
    } else {
      WinvwMessage(KVX_MSG_PORT_OPEN_FAILED, target.c_str());
    }
  }
  return true;
}


// Where the start or a page change asks for a page: after the scan, within the count.
void applyStartPosition() {
  // Three ways to ask for a start page, tried in this order, so that a later one wins: a value in
  // an index group, a page name, and a page number. Each is cleared once used and does not act on
  // the next document. The first two are read for filter type 1 only.
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  WinvwStartValues& s = WinvwStart();
  if (d.filterType == 1) {
    if (!s.indexGroup.empty() && !s.indexValue.empty()) {
      WinvwScanDocument();
      // Leading blanks are dropped from the value; a value of blanks alone becomes empty.
      const std::size_t first = s.indexValue.find_first_not_of(' ');
      const std::string value = first == std::string::npos ? std::string() : s.indexValue.substr(first);
      const int page = INDEXGetPageIndex(d.index, s.indexGroup.c_str(), value.c_str(), 0);
      if (page > 0) v.currentPage = page;
      s.indexGroup.clear();
      s.indexValue.clear();
    }
    if (!s.pageName.empty()) {
      WinvwScanDocument();
      const int page = LISTGetIndexFromP(d.pageList, LISTSearch(d.pageList, s.pageName.c_str()));
      if (page >= 0) v.currentPage = page;
      s.pageName.clear();
    }
  }
  WinvwCacheClear();
  if (s.startPage > 0) {
    WinvwScanDocument();
    // The number is 1-based: start page 5 gives index 4. A number beyond the count is ignored and
    // the page stays.
    if (s.startPage - 1 < v.knownPageCount) v.currentPage = s.startPage - 1;
    s.startPage = 0;
  }
}

bool readableFile(const std::string& path) {
  // Opens the file for real instead of asking for its attributes, so the answer reflects what this
  // process may read at this moment.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

bool loadResources() {
  Program& p = program();
  // The setting may hold the folder or the full path of the library, with either kind of slash;
  // both lead to one path. If that cannot be read, the library in the installation folder is used,
  // and resourceFolder stays empty to show that the setting was not.
  std::string folder = WinvwSettingString("Misc", "ResDllPath", "", 256);
  std::string path;
  if (!folder.empty()) {
    std::replace(folder.begin(), folder.end(), '\\', '/');
    path = folder.find("/kvxres2.so") != std::string::npos ? folder : folder + "/kvxres2.so";
    if (!readableFile(path)) path.clear();
  }
  p.resourceFolder = path.empty() ? std::string() : std::filesystem::path(path).parent_path().string();
  if (path.empty()) path = (ostrell::os::installDir() / "kvxres2.so").string();
  std::string why;
  p.resources = ui::ResourceLibrary::load(path, &why);
  if (!p.resources || !ui::ResourceLibrary::setCurrent(p.resources.get(), &why)) {
    p.resources.reset();
    return false;
  }
  p.rightToLeft = p.resources->isRightToLeft();
  // Stores the folder that was really used. A failure shows a warning in the language just loaded,
  // and the start goes on.
  if (WinvwStoreSetting("Misc", "ResDllPath", std::filesystem::path(path).parent_path().string()) == 0) {
    ui::MessageBoxRequest warning;
    warning.text = text(winvw::kTextSettingsNotStored);
    warning.caption = text(winvw::kTextProgramTitle);
    warning.icon = ui::MessageIcon::Warning;
    ui::showMessageBox(warning);
  }
  return true;
}

void freeResources() {
  Program& p = program();
  // The library is taken out of use before it is freed, so that no later text look-up goes to a
  // freed one.
  if (ui::ResourceLibrary::current() == p.resources.get()) ui::ResourceLibrary::setCurrent(nullptr);
  p.resources.reset();
}

// Builds the window and what the libraries need of it, in a fixed order: the view state, the
// frame, the mapper that links the libraries to the view, then the menu service. The document
// libraries are bound later, by WinvwStartUp.
bool createMainWindow() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  v = WinvwViewState{};
  // No paint until the libraries are bound and the document state made.
  v.busy = true;
  WinvwCache().size = WinvwCacheSizeFrom(WinvwSettingInt("Preferences", "CacheSize", 0));
  // The paper of the default view, and the user's two paper sizes.
  WinvwSetUserPaperSizes(WinvwSettingString("Misc", "PaperSize1", "", 256),
                         WinvwSettingString("Misc", "PaperSize2", "", 256));
  if (const std::string view = WinvwSettingString("Preferences", "DefaultView", "", 256); !view.empty()) {
    v.paperSizeIndex = WinvwSettingInt("View:" + view, "PaperSize", 0);
    WinvwLookUpPaperSize(v.paperSizeIndex);
  }
  WinvwComputeSheetExtent(v);
  v.imageView = WinvwImageViewCode(WinvwSettingString("Settings", "ImageView", "NORMAL", 16));
  v.imageColour = d.imageColour = WinvwImageColourCode(WinvwSettingString("Settings", "ImageColor", "DEFAULT", 16));
  v.textFidelity = WinvwTextFidelityCode(WinvwSettingString("Settings", "TextFidelity", "TextFidelity", 16),
                                         WinvwSettingString("Settings", "240Fidelity", "240Fidelity", 16));
  const int x = WinvwSettingInt("Settings", "WindowPosX", 0), y = WinvwSettingInt("Settings", "WindowPosY", 0);
  int w = WinvwSettingInt("Settings", "WindowSizeX", 0), h = WinvwSettingInt("Settings", "WindowSizeY", 0);
  if (w == 0 && h == 0) {
    h = wxGetDisplaySize().y;
    // With no stored size, the height is the screen's and the width follows the page's shape at 88
    // percent: height 1000 with a page of 12240 by 15840 gives 680. The product can pass the
    // 32-bit range on a tall screen, hence the wider type.
    w = static_cast<int>(static_cast<long long>(h) * v.pageWidth * 88 / (static_cast<long long>(v.pageHeight) * 100));
  }
  WinvwLook() = WinvwLookFromSettings(WinvwFlagOn(winvw_flag::kShowSelectAreaOnly),
                                      WinvwSettingString("Settings", "SelectBorderType", "SOLID", 16),
                                      WinvwSettingString("Settings", "SelectBorderSize", "THICK", 16),
                                      WinvwSettingString("Settings", "MarkColor", "Yellow", 16),
                                      WinvwSettingString("Settings", "MediaColor", "White", 16),
                                      WinvwSettingString("Settings", "SelectAreaColor", "White", 16));
  LLAdjust(0);
  d.instance = 0;
  const std::string title = WinvwFrameTitle(text(winvw::kTextProgramTitle), d.instance,
                                            WinvwFlagOn(winvw_flag::kSessionID), WinvwStart().instanceLetter);

  p.frame = new FrameWindow(title, wxDEFAULT_FRAME_STYLE);
  // A frame that could not be completed is destroyed here, and the pointer is cleared so that the
  // shut-down does not close it again.
  if (!p.frame->build()) {
    p.frame->Destroy();
    p.frame = nullptr;
    return false;
  }
  p.view = p.frame->view();
  const wxBitmap icon = ui::loadIcon(p.iconName.empty() ? std::string_view(winvw::kFrameIcon) : std::string_view(p.iconName));
  if (icon.IsOk()) {
    // The window list and title bar take the 16 by 16 form beside the large one.
    wxIconBundle icons;
    wxIcon frameIcon, smallIcon;
    frameIcon.CopyFromBitmap(icon);
    icons.AddIcon(frameIcon);
    smallIcon.CopyFromBitmap(wxBitmap(icon.ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH)));
    icons.AddIcon(smallIcon);
    p.frame->SetIcons(icons);
  }
  d.mapper = SMapperNew();
  if (d.mapper == nullptr) return false;
  SMapperSetPort(d.mapper, p.view);
  SMapperSetException(d.mapper, p.view);
  SMapperSetLogger(d.mapper, d.log);
  SMapperSetApplID(d.mapper, winvw::kTextProgramTitle);
  SMapperSetDllHandle(d.mapper, 0, p.resources.get());
  SMapperSetGML(d.mapper, WinvwFlagOn(winvw_flag::kGML) ? 1 : 0);
  SMapperSetPOD(d.mapper, WinvwFlagOn(winvw_flag::kPOD) ? 1 : 0);
  // Saved on a larger screen or a monitor that is gone: back onto a screen.
  p.frame->SetSize(ui::placeOnScreen(wxRect(x, y, std::max(w, 200), std::max(h, 200))));
  // The size is set before maximising, so the frame has a normal size to go back to.
  if (WinvwSettingInt("Settings", "WindowState", 0) != 0) p.frame->Maximize();
  p.frame->Show();
  WinvwStoreSetting("Misc", "HelpPath", WinvwHelpPath(d.programFolder, p.resourceFolder, readableFile));
  p.waitCursor = wxCursor(wxCURSOR_WAIT);
  p.crossCursor = wxCursor(wxCURSOR_CROSS);
  if (!ui::loadBitmap(winvw::kCopyX).IsOk() || !ui::loadBitmap(winvw::kSwitch).IsOk() || !p.waitCursor.IsOk() ||
      !p.crossCursor.IsOk())
    WinvwMessage(KVX_MSG_NO_DRAWING_OBJECTS);

  d.menu = MenuNew(d.mapper, p.view);
  MenuBuildInitMenu(d.menu);
  MenuModifyMenuItem(d.menu, 406, "", 1, 0);
  WinvwResetAccelKeys();
  // The settings are entered in the menu service first; applyMenuService then carries them over to
  // the toolkit's menu bar. The marks are set after that, and items taken off in between are
  // passed over.
  if (WinvwFlagOn(winvw_flag::kMenuModify)) {
    WinvwApplyMenuSettings([](std::string_view key) { return WinvwSettingString("Menu", key, "", 256); },
                           [&d](int id, const std::string& text, bool visible) {
                             MenuModifyMenuItem(d.menu, id, text.c_str(), visible ? 1 : 0, 0);
                           },
                           [&d](const std::string& line) { SLog(d.log, line.c_str()); });
  }
  if (WinvwFlagOn(winvw_flag::kTrace)) MenuAddDebugMenu(d.menu);
  MenuDisplayMenu(d.menu, 0, p.frame->GetMenuBar());
  p.frame->applyMenuService(d.menu);
  p.frame->setChecks(v);
  if (!WinvwFlagOn(winvw_flag::kShowToolbar)) p.frame->toolbar()->Hide();
  if (!WinvwFlagOn(winvw_flag::kShowStatusLine)) p.frame->statusLine()->Hide();
  p.frame->Layout();
  if (!WinvwStart().letters.empty()) WinvwSetCommandLetters(*p.frame, WinvwStart().letters.c_str(), false);
  return true;
}

bool openLibrary(const std::string& name, std::optional<ostrell::os::Library>& slot) {
  slot = ostrell::os::Library::load(name);
  return slot.has_value();
}

void startCompanion() {
  WinvwDocument& d = WinvwDoc();
  int first[2], second[2];
  // Two pipes, one for each direction: the companion reads from second[0] and writes to first[1],
  // while the viewer keeps first[0] and second[1]. The companion learns its two ends from its
  // arguments, so these must keep their numbers in the new process; the close-on-exec flag keeps
  // the others from being inherited.
  if (::pipe2(first, O_CLOEXEC) != 0) return;
  if (::pipe2(second, O_CLOEXEC) != 0) {
    ::close(first[0]);
    ::close(first[1]);
    return;
  }
  for (int fd : {first[0], second[0]}) ::fcntl(fd, F_SETPIPE_SZ, kCompanionPipeSize);
  d.pipes = {first[0], first[1], second[0], second[1]};
  const std::string program = (std::filesystem::path(d.programFolder) / "kvxcpsi").string();
  const std::vector<std::string> argv = {program, std::to_string(second[0]), std::to_string(first[1])};
  if (const auto pid = ostrell::os::startDetached(argv, {{second[0], second[0]}, {first[1], first[1]}})) {
    d.companionRunning = true;
    d.companionPid = static_cast<int>(*pid);
    return;
  }
  // Without a companion both pipes are closed again. The -1 marks them as closed for
  // stopCompanion, which would otherwise close numbers that may by then belong to other files.
  for (int& fd : d.pipes) {
    ::close(fd);
    fd = -1;
  }
}

void stopCompanion() {
  WinvwDocument& d = WinvwDoc();
  if (d.companionRunning) {
    // The message goes out before the pipes are closed, on pipes[3], the viewer's writing end. Its
    // result is not used, as the pipes are closed either way.
    const unsigned char stop[3] = {2, 0, 0};
    [[maybe_unused]] const ssize_t n = ::write(d.pipes[3], stop, sizeof stop);
  }
  for (int& fd : d.pipes) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
  d.companionRunning = false;
  d.companionPid = 0;
}

bool viewerActive() { return program().frame != nullptr && program().frame->active(); }

void pointerOver(int id) {
  if (program().frame != nullptr) program().frame->pointerOver(id);
}

void toolbarFocus(int id) {
  if (program().frame != nullptr) program().frame->toolbarCommand(id);
}

// A dropped file replaces the document; the rest of the drop is ignored.
void dropFiles(const wxArrayString& files) {
  Program& p = program();
  if (WinvwStart().openBarred || files.empty() || p.frame == nullptr) return;
  p.view->SetFocus();
  // Only names the file and asks for a paint: WinvwPaintView opens a waiting path when no document
  // is open. The close therefore comes first, and the path is set after it.
  if (p.frame->IsIconized()) p.frame->Iconize(false);
  // Notes that cannot be saved keep their document.
  if (!WinvwNotesClosedFor()) return;
  WinvwOnCommand(winvw::kCmdClose);
  WinvwDoc().pendingPath = files[0].utf8_string();
  WinvwStart().formDefinition.clear();
  WinvwStart().resourceGroup.clear();
  p.view->Refresh(false);
}

}  // namespace

// Draws with plain rectangles so that the button does not depend on the desktop's theme. The four
// border lines each stop one pixel short of the corners, which makes the button look slightly
// rounded; highlight and shadow inside change with the pressed state.
void WinvwDrawToolbarButton(wxDC& dc, const wxRect& r, bool pressed, const wxBitmap& bitmap) {
  const auto fill = [&dc](int x, int y, int w, int h, wxSystemColour colour) {
    if (w <= 0 || h <= 0) return;
    const wxColour c = wxSystemSettings::GetColour(colour);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(c));
    dc.DrawRectangle(x, y, w, h);
  };
  const int x = r.x, y = r.y, w = r.width, h = r.height;
  fill(x, y, w, h, wxSYS_COLOUR_BTNFACE);
  fill(x + 1, y, w - 2, 1, wxSYS_COLOUR_WINDOWFRAME);
  fill(x + 1, y + h - 1, w - 2, 1, wxSYS_COLOUR_WINDOWFRAME);
  fill(x, y + 1, 1, h - 2, wxSYS_COLOUR_WINDOWFRAME);
  fill(x + w - 1, y + 1, 1, h - 2, wxSYS_COLOUR_WINDOWFRAME);
  // Halves with the odd pixel going to the right or bottom: 5 gives 3 and -5 gives -2. A negative
  // number arises when the picture is larger than the button.
  const auto half = [](int n) { return n >= 0 ? (n + 1) / 2 : -((-n) / 2); };
  int left = 0, top = 0;
  if (pressed) {
    fill(x + 1, y + 1, 1, h - 2, wxSYS_COLOUR_BTNSHADOW);
    fill(x + 1, y + 1, w - 2, 1, wxSYS_COLOUR_BTNSHADOW);
    // For a button 32 wide with a picture of 24 this is 4 + 1 = 5. The raised case below gives 1 +
    // half(6) = 4, so the picture moves by one pixel when pressed.
    left = x + half(w - bitmap.GetWidth()) + 1;
    top = y + half(h - bitmap.GetHeight()) + 1;
  } else {
    const int w2 = w - 2, h2 = h - 2;
    fill(x + 1, y + 1, 1, h2 - 1, wxSYS_COLOUR_BTNHIGHLIGHT);
    fill(x + 1, y + 1, w2 - 1, 1, wxSYS_COLOUR_BTNHIGHLIGHT);
    fill(x + w2, y + 1, 1, h2, wxSYS_COLOUR_BTNSHADOW);
    fill(x + 1, y + h2, w2, 1, wxSYS_COLOUR_BTNSHADOW);
    fill(x + w2 - 1, y + 2, 1, h2 - 2, wxSYS_COLOUR_BTNSHADOW);
    fill(x + 2, y + h2 - 1, w2 - 2, 1, wxSYS_COLOUR_BTNSHADOW);
    // Inside the frame line: the face is centred where a pressed one is
    // centred one pixel further down and right.
    left = x + 1 + half(w2 - bitmap.GetWidth());
    top = y + 1 + half(h2 - bitmap.GetHeight());
  }
  if (bitmap.IsOk()) dc.DrawBitmap(bitmap, left, top, false);
}

wxFrame* WinvwFrameWindow() { return program().frame; }
int WinvwHelpLoads() { return program().frame != nullptr ? program().frame->helpLoads() : 0; }
std::optional<ostrell::gdi::Rect> WinvwRubberBand() {
  return program().view != nullptr ? program().view->band().band() : std::nullopt;
}
wxWindow* WinvwViewWindow() { return program().view; }
wxWindow* WinvwScanNotice() { return program().scanNotice.get(); }

std::string WinvwPageTip() {
  if (program().view == nullptr || program().view->tip() == nullptr) return {};
  return program().view->tip()->GetLabel().utf8_string();
}

void WinvwOnVScroll(int code, int thumb) {
  if (program().view != nullptr) program().view->onVScroll(code, thumb);
}

wxWindow* WinvwToolbarButton(int id) {
  return program().frame != nullptr ? program().frame->toolbar()->item(id) : nullptr;
}

wxWindow* WinvwStatusField(int id) {
  return program().frame != nullptr ? program().frame->statusLine()->item(id) : nullptr;
}

std::string WinvwStatusText(int id) {
  return program().frame != nullptr ? program().frame->statusLine()->getText(id) : std::string();
}

const char* WinvwLogoName(int screenWidth, int screenHeight) {
  // The larger logo needs both sides: 1024 by 768 gets it, 1280 by 720 does not.
  return screenWidth < 1024 || screenHeight < 768 ? "ZypLogoL" : "ZypLogoH";
}

// Needs a frame, an enabled command and no hold on it; without a frame each command counts as
// disabled.
bool WinvwCommandEnabled(int command) {
  return program().frame != nullptr && program().frame->commandEnabled(command) && !WinvwCommandHeld(command);
}

// The one place where command numbers become actions, for menu, toolbar and keys alike. Commands
// that close or replace the document ask WinvwNotesClosedFor first, and a refusal leaves all as it
// was. Numbers without a case do nothing.
void WinvwOnCommand(int command) {
  Program& p = program();
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  switch (command) {
    case winvw::kCmdClose:
      if (WinvwNotesClosedFor()) closeCommand();
      break;
    case winvw::kCmdOpenFile:
      if (WinvwNotesClosedFor()) openFileCommand();
      break;
    case winvw::kCmdFormDef:
      if (WinvwNotesClosedFor()) formDefinitionCommand();
      break;
    case winvw::kCmdResGrp:
      if (WinvwNotesClosedFor()) resourceGroupCommand();
      break;
    case winvw::kCmdExit:
      if (p.frame != nullptr && WinvwNotesClosedFor()) p.frame->Close();
      break;
    case winvw::kCmdAnnotate:
    case winvw::kCmdFirstAnn:
    case winvw::kCmdLastAnn:
    case winvw::kCmdPrevAnn:
    case winvw::kCmdNextAnn:
    case winvw::kCmdAnnOpen: WinvwNotesCommand(command); break;
    case winvw::kCmdCopy: copyBitmapCommand(); break;
    case winvw::kCmdCopyT:
      WinvwClearHighlight();
      copyTextCommand();
      break;
    case winvw::kCmdUndoFind:
      WinvwClearHighlight();
      repaintView();
      break;
    case winvw::kCmdFind: WinvwFindCommand(); break;
    case 563: WinvwFind(563); break;
    case winvw::kCmdNavigation: WinvwNavigationCommand(); break;
    case winvw::kCmdSelectGroup: selectGroupCommand(); break;
    case winvw::kCmdPrevPage:
      if (p.view != nullptr) WinvwPreviousPage(*p.view);
      break;
    case winvw::kCmdNextPage:
      if (p.view != nullptr) WinvwNextPage(*p.view);
      break;
    case 567:  // FIRST
      if (v.currentPage != 0) {
        v.currentPage = 0;
        WinvwClearHighlight();
        WinvwShowPage(kWinvwShowNew);
      }
      break;
    case 568: {  // LAST: the last sheet of the layout
      WinvwScanDocument();
      if (v.currentPage != v.knownPageCount - 1) {
        // In a layout with several pages on a sheet, the last page is moved back to the first of
        // its sheet. With 8 pages the last index is 7: layout 1 goes to 6, layout 2 to 4, and
        // other layouts stay at 7.
        int last = std::max(0, v.knownPageCount - 1);
        if (v.layout == 1) last -= last % 2;
        else if (v.layout == 2) last -= last % 4;
        v.currentPage = last;
        WinvwClearHighlight();
        WinvwShowPage(kWinvwShowNew);
      }
      break;
    }
    case kWinvwShowBack:
    case kWinvwShowForward:
      WinvwClearHighlight();
      WinvwShowPage(command);
      break;
    case 591:
    case 592:
    case 593: traceCommand(command); break;
    case kCmdToolbar:
    case kCmdStatusLine:
      if (p.frame != nullptr) p.frame->toggleBar(command);
      break;
    case kCmdSaveSettings:
      if (p.frame != nullptr) p.frame->toggleSaveOnExit();
      break;
    case 610:
    case 611:
    case 612: pageToPageCommand(command); break;
    case 620:
    case 622:
    case 623:
    case 624:
    case 625:
    case 626:
    case 627:
    case 628:
    case 629: imageCommand(command); break;
    case 630:
    case 631:
    case 632:
    case 633: fidelityCommand(command); break;
    case 700: ui::showHelp(helpPath(), ui::HelpRequest::kContext, 8); break;
    case 701: ui::showHelp(helpPath(), ui::HelpRequest::kContext, 11080); break;
    case 702: ui::showHelp(helpPath(), ui::HelpRequest::kContext, 40000); break;
    case 705: ui::showHelp(helpPath(), ui::HelpRequest::kContents); break;
    case winvw::kCmdPreferences: WinvwPreferencesCommand(); break;
    case winvw::kCmdMoveHome:
    case winvw::kCmdCenter:
    case winvw::kCmdViewHome:
    case winvw::kCmdZoom:
    case winvw::kCmdScaleFit:
    case winvw::kCmdResetView: WinvwViewCommand(command); break;
    case winvw::kCmdSaveView:
    case winvw::kCmdGetView: WinvwViewDialogCommand(command); break;
    case winvw::kCmdPresentation: WinvwPresentationCommand(); break;
    case winvw::kCmdPaperSize: WinvwPaperSizeCommand(); break;
    case winvw::kCmdCopyGroup: WinvwCopiesCommand(); break;
    case winvw::kCmdAttrib: WinvwAttribCommand(); break;
    case winvw::kCmdExport: WinvwExportCommand(1); break;
    case winvw::kCmdExportP: WinvwExportCommand(0); break;
    case winvw::kCmdExtract: WinvwExtractCommand(); break;
    case winvw::kCmdPrtPage: WinvwPrintCommand(); break;
    case winvw::kCmdPrtSetup: WinvwPrinterSetupDialog(p.view); break;
    case winvw::kCmdAbout: {
      commandHelp(winvw::kCmdAbout);
      AboutBox about(p.frame);
      about.doModal();
      commandHelp(0);
      break;
    }
    default: break;
  }
  (void)d;
}

void WinvwDispatchCommand(int command) {
  if (!gHelpMode) {
    WinvwOnCommand(command);
    return;
  }
  // In help mode a command shows its help instead of running, and the mode ends with that. A
  // command without help does nothing and leaves the mode on for the next choice.
  const int context = WinvwHelpContextOfCommand(command);
  if (context == 0) return;
  gHelpMode = false;
  ui::showHelp(helpPath(), ui::HelpRequest::kContext, context);
}

void WinvwSetHelpMode(bool on) { gHelpMode = on; }
void WinvwShowCommandHelp(int command) { commandHelp(command); }
void WinvwSetMenuCheck(int command, bool on) { setChecked(command, on); }
bool WinvwMenuChecked(int command) { return program().frame != nullptr && program().frame->isChecked(command); }
bool WinvwHelpMode() { return gHelpMode; }

// Callers set v.currentPage and call this; for back and forward the history supplies the page.
// After the group check, the filter, the scroll bars, the buttons and the status line are brought
// in line with the page, and it is painted before the function returns.
void WinvwShowPage(int how) {
  Program& p = program();
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  WinvwPageHistory& history = WinvwHistory();
  WinvwUi& ui = WinvwUiNow();
  if (how == kWinvwShowBack || how == kWinvwShowForward) {
    const std::optional<int> page = history.step(how);
    // The history has nothing in that direction, so the page stays.
    if (!page) return;
    v.currentPage = *page;
  }
  if (!v.selectedGroup.empty() && v.groupFirst >= 0 && (v.currentPage < v.groupFirst || v.currentPage > v.groupLast)) {
    const int asked = v.currentPage;
    // The page shown last is put back while the question is up, so a paint behind the message box
    // does not show the page that was asked for. Yes restores the wish and drops the group, since
    // the view has left it.
    v.currentPage = v.lastShownPage;
    if (WinvwMessage(KVX_MSG_OUTSIDE_GROUP, v.selectedGroup.c_str()) != ui::kIdYes) {
      // A scroll past the page's edge asked for the change: the view goes back where it was.
      if (v.pendingPageStep) v.originY = v.stepSavedOriginY;
      if (gNavigatorNotify) gNavigatorNotify(v.currentPage);
      WinvwNavigatorSend(WinvwNavTarget::kFrame, GOTO_PAGECHANGED, v.currentPage);
      repaintView();
      return;
    }
    v.currentPage = asked;
    v.selectedGroup.clear();
    v.groupFirst = v.groupLast = -1;
  }
  v.lastShownPage = v.currentPage;
  // Going back or forward moves within the history and must not be recorded again; a new page is
  // recorded and leaves nothing to go forward to.
  if (how == kWinvwShowNew) {
    history.record(v.currentPage);
    WinvwEnableMenuItem(ui, kWinvwShowForward, false);
  } else {
    WinvwEnableMenuItem(ui, kWinvwShowForward, history.canGoForward());
  }
  WinvwEnableMenuItem(ui, kWinvwShowBack, history.canGoBack());
  // Page-to-page view: 612 resets the view at each page, and 611 loads the named view again if
  // there is one. This happens before the orientation is applied and the page is drawn.
  if (v.pageToPage == 612) WinvwDispatchCommand(winvw::kCmdResetView);
  else if (v.pageToPage == 611 && !v.viewSection.empty()) WinvwLoadView(v.viewSection);
  if (WinvwFlagOn(winvw_flag::kAutoRotate)) setPresentationFromOrientation();
  if (d.filter != nullptr) {
    FLTSetPos(d.filter, v.currentPage, v.copyGroup);
    int32_t position = 0, groups = 1;
    FLTGetPos(d.filter, &position, &groups);
    d.filePosition = position;
    v.copyGroupCount = std::max(1, static_cast<int>(groups));
    ui.setCopyGroupItem(v.copyGroupCount > 1);
    // Pages can have different numbers of copies: copy 3 chosen on an earlier page falls back to 1
    // on a page with two.
    if (v.copyGroup > v.copyGroupCount) v.copyGroup = 1;
  }
  if (p.view != nullptr) {
    if (p.view->hScrollMax() > 0) p.view->setHScrollPos(v.originX);
    p.view->updateVScrollBar();
  }
  const bool previous = v.currentPage >= 1;
  WinvwEnableMenuItem(ui, winvw::kCmdPrevPage, previous);
  ui.showButton(winvw::kCmdPrevPage, previous);
  ui.showButton(winvw::kCmdPrevPage + winvw::kGreyTwin, !previous);
  // While the end of the document is unknown, the next page stays on offer even at the last known
  // page, because reading on may find more.
  const bool next = v.currentPage < v.knownPageCount - 1 || !(v.endKnown || v.exactCount == 1);
  WinvwEnableMenuItem(ui, winvw::kCmdNextPage, next);
  ui.showButton(winvw::kCmdNextPage, next);
  ui.showButton(winvw::kCmdNextPage + winvw::kGreyTwin, !next);
  WinvwClearViewHistory();
  ui.refreshStatus();
  if (p.view != nullptr) {
    p.view->Refresh(false);
    // Paints at once instead of waiting for the event loop, so the page is visible when the caller
    // goes on.
    p.view->Update();
  }
}

// A link under the left button goes before the setting. Without one, the setting decides: 1 zooms
// and 2 adds a note, which are also the defaults of the left and the right button. Other values do
// nothing.
void WinvwOnDoubleClick(bool left, int x, int y) {
  Program& p = program();
  if (p.view == nullptr || WinvwDoc().port == 0) return;
  const gdi::Point at = p.view->toPage(wxPoint(x, y));
  if (left && followLink(at)) return;
  const int action = WinvwSettingInt("Preferences", left ? "Button1DblClick" : "Button2DblClick", left ? 1 : 2);
  if (action == 1) WinvwZoomToSelection(x, y);
  else if (action == 2) WinvwAddNoteAtPoint(x, y);
}

void WinvwSetNavigatorNotify(std::function<void(int page)> notify) { gNavigatorNotify = std::move(notify); }
void WinvwSetProgramStarter(WinvwProgramStarter starter) { gStarter = std::move(starter); }
bool WinvwLinkedViewerActive() { return linkState().active; }
void WinvwSetLinkedViewerActive(bool active) { linkState().active = active; }
const std::string& WinvwPendingLinkData() { return linkState().pending; }
void WinvwSetLinkHandOver(std::function<void(char, const std::string&)> handOver) {
  linkState().handOver = std::move(handOver);
}
bool WinvwLinkTimerRunning() { return linkState().timer && linkState().timer->IsRunning(); }

void WinvwOnLinkTimer() {
  LinkState& link = linkState();
  if (link.timer) link.timer->Stop();
  char line[64];
  std::snprintf(line, sizeof line, "\n Timer hWnd: %lx ", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(program().view)));
  trace(line);
  // Raised before the hand-over, so that a reply arriving during it finds the flag set.
  link.awaitingAck = true;
  if (link.handOver) link.handOver(WinvwStart().linkLetter, link.pending);
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
}

// Paints the sheet and, if a path is waiting and no document is open, opens it first. That makes a
// repaint enough to open a file. The answer is true when a sheet was painted, and false when the
// paint was put off or only the empty medium was drawn.
bool WinvwPaintView(gdi::DeviceContext& dc) {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  // A paint during a scan is remembered and made up for afterwards, as both use the filter's
  // position.
  if (v.scanning) {
    v.repaintAfterScan = true;
    return false;
  }
  // Opening and drawing can let other events through; these flags turn such a nested paint away.
  if (v.painting || v.printing || v.busy) return false;
  // Set before the open because the conversions between pixels and page units divide by it.
  v.screenPixelsX = std::max(1, dc.unitsPerInch().cx);
  bool openedNow = false;
  if (!d.pendingPath.empty() && d.port == 0) {
    WinvwCloseDocument();
    if (WinvwOpenDocument() == 0) {
      WinvwCloseDocument();
      WinvwPaintMedia(dc);
      return false;
    }
    openedNow = true;
    // Comes before the first sheet is drawn, so the document appears on the page asked for without
    // showing another one first.
    applyStartPosition();
    openNotesWithDocument();
    if (program().view != nullptr) program().view->updateVScrollBar();
    // The open greyed the previous page; a start page past the first has one.
    if (WinvwView().currentPage >= 1) {
      WinvwEnableMenuItem(WinvwUiNow(), winvw::kCmdPrevPage, true);
      WinvwUiNow().showButton(winvw::kCmdPrevPage, true);
      WinvwUiNow().showButton(winvw::kCmdPrevPage + winvw::kGreyTwin, false);
    }
  }
  if (d.port == 0) {
    WinvwPaintMedia(dc);
    return false;
  }
  v.painting = true;
  WinvwPaintSheet(dc, openedNow);
  v.painting = false;
  WinvwNavigatorSend(WinvwNavTarget::kFrame, GOTO_PAGECHANGED, v.currentPage);
  if (program().frame != nullptr) program().frame->refreshStatusLine();
  if (v.indexMet) WinvwEnableMenuItem(WinvwUiNow(), winvw::kCmdSelectGroup, true);
  // Drawing may have found more pages or the end. With another known page the button becomes live,
  // at the end it becomes grey, and as long as neither is known both faces stay as they are.
  if (v.currentPage < v.knownPageCount - 1) {
    WinvwEnableMenuItem(WinvwUiNow(), winvw::kCmdNextPage, true);
    WinvwUiNow().showButton(winvw::kCmdNextPage, true);
    WinvwUiNow().showButton(winvw::kCmdNextPage + winvw::kGreyTwin, false);
  } else if (v.endKnown || v.exactCount != 0) {
    WinvwEnableMenuItem(WinvwUiNow(), winvw::kCmdNextPage, false);
    WinvwUiNow().showButton(winvw::kCmdNextPage, false);
    WinvwUiNow().showButton(winvw::kCmdNextPage + winvw::kGreyTwin, true);
  }
  return true;
}

// Brings the viewer up in dependency order: command line, settings location, resource library,
// log, window, then the libraries for ports, document state and output, and last the document.
// False can leave a part of this in place; WinvwWinMain then calls WinvwShutDown, which copes with
// an unfinished start.
bool WinvwStartUp(const std::vector<std::string>& arguments) {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  // The state lives in shared objects that outlast a run, so each start resets them.
  WinvwStart() = WinvwStartValues{};
  WinvwLetters() = WinvwCommandLetters{};
  WinvwHistory().reset();
  linkState().active = linkState().awaitingAck = false;
  linkState().pending.clear();
  gHelpMode = false;
  ODASetClipboardWriter(copyTextToClipboard);
  p.portLibrary.clear();
  p.iconName.clear();
  WinvwParseCommandLine(WinvwJoinArguments(arguments), p.portLibrary, p.iconName);
  d.programFolder = ostrell::os::installDir().string();
  WinvwPaths() = WinvwSettingsLocation(p.portLibrary, d.programFolder, false);
  if (WinvwFlagOn(winvw_flag::kLan)) WinvwPaths() = WinvwSettingsLocation(p.portLibrary, d.programFolder, true);
  WinvwPaths().menuIniPath = WinvwStart().menuIni;
  d.pendingPath = WinvwStart().document;

  // Messages take their texts from this library, so it comes before the message handler and before
  // anything that may have to report a failure.
  if (!loadResources()) return false;
  ZekErrorSetHandler(showLibraryMessage);
  WinvwSetSettingsFailureHook([](const std::string& insert) { WinvwMessage(KVX_MSG_SETTINGS_NOT_STORED, insert.c_str()); });

  std::string tracePath = WinvwSettingString("Misc", "ViewTraceFile", "", 256);
  if (tracePath.empty()) {
    tracePath = WinvwDefaultTracePath();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(tracePath).parent_path(), ec);
  }
  d.log = SLogCreate(tracePath.c_str());
  if (d.log == nullptr) {
    freeResources();
    return false;
  }
  AnnotateInitClass(nullptr);
  if (!createMainWindow()) {
    if (d.mapper == nullptr) SLogDestroy(d.log);
    d.log = nullptr;
    freeResources();
    return false;
  }
  WinvwSetUi(p.frame);
  WinvwDde() = WinvwDdeState{};
  WinvwDde().applId = WinvwStart().ddeName;
  WinvwDdeStartServer(d.programFolder + "/kvxwinvw", false);
  // Keeps a hand-over that was set before the start.
  if (!linkState().handOver) linkState().handOver = WinvwHandOverToLinkedViewer;
  // The about box appears at the first start: the setting is stored before it opens, so later
  // starts pass over it.
  if (!WinvwStart().noLogo && WinvwSettingString("Misc", "LOGO", "OKNEEDED", 16) != "TRUE") {
    WinvwStoreSetting("Misc", "LOGO", "TRUE");
    WinvwOnCommand(winvw::kCmdAbout);
  }
  if (!WinvwFlagOn(winvw_flag::kTTOnly)) WinvwCheckType1Fonts();

  std::error_code ec;
  // The working folder is kept so that WinvwShutDown can go back to it. While the viewer runs,
  // relative names are resolved from the program folder.
  p.previousFolder = std::filesystem::current_path(ec);
  std::filesystem::current_path(d.programFolder, ec);
  d.fontFolder = WinvwLocalPath(WinvwSettingString("Preferences", "FontDataPath", "\\FONT", 256), d.programFolder);

  WinvwLibraries& lib = WinvwLibs();
  std::string missing;
  if (!openLibrary(p.portLibrary.empty() ? "KVXPORT2.DLL" : p.portLibrary, lib.port)) return false;
  SMapperSetDllHandle(d.mapper, 4, &*lib.port);
  if (WinvwBindPortDll(*lib.port, &missing) == 0) {
    WinvwMessage(KVX_MSG_CALL_FAILED, missing.c_str());
    if (lib.p.ZYPPortsTerm != nullptr) lib.p.ZYPPortsTerm(p.view);
    return false;
  }
  // From this call on, a failure has to end the port library again before returning.
  lib.p.ZYPPortsInit(p.view);
  if (!openLibrary("KVXBDT.DLL", lib.docState) || WinvwBindDocStateDll(*lib.docState, &missing) == 0) {
    lib.p.ZYPPortsTerm(p.view);
    return false;
  }
  SMapperSetDllHandle(d.mapper, 5, &*lib.docState);
  startCompanion();
  if (!openLibrary("KVXODWIN.DLL", lib.output) || WinvwBindOutputDriverDll(*lib.output, &missing) == 0) {
    lib.p.ZYPPortsTerm(p.view);
    return false;
  }
  SMapperSetDllHandle(d.mapper, 7, &*lib.output);
  WinvwFillPortTable();
  SMapperSetProfile(d.mapper, WinvwPaths().iniPath.c_str());
  SMapperSetRegistry(d.mapper, WinvwPaths().keyPath.c_str());

  WinvwViewState& v = WinvwView();
  d.driver = lib.o.GetWinODrv(d.mapper);
  if (d.driver == nullptr) WinvwMessage(KVX_MSG_NO_OBJECTS);
  v.autosize = WinvwFlagOn(winvw_flag::kAutosize) ? 1 : 0;
  WinvwResetPrintRequest();
  if (d.driver != nullptr) {
    lib.o.ODWSetOdAppData(d.driver, WinvwOutputAppData());
    lib.o.ODWInitDbcs(d.driver);
  }
  d.docSt = lib.d.GetDocSt(d.mapper);
  if (d.docSt == nullptr) WinvwMessage(KVX_MSG_NO_OBJECTS);
  // Ties the parts of rendering together: the document state calls back into the viewer, draws on
  // the driver and fills the index. Without a document state none of this is set up, and the index
  // stays as it was.
  if (d.docSt != nullptr) {
    lib.d.BDTSetDocStCallback(d.docSt, &WinvwCallbacks());
    lib.d.BDTSetODrv(d.docSt, d.driver);
    d.index = GetIndex(d.mapper);
    lib.d.SetIndexInDocSt(d.docSt, d.index);
    lib.d.BDTSetDocStAppData(d.docSt, WinvwDocStAppData());
  }
  // The libraries are bound and the document state is ready, so paints are let through from here.
  v.busy = false;

  FrameWindow& frame = *p.frame;
  if (!WinvwStart().documentTooLong.empty()) WinvwMessage(KVX_MSG_PATH_TOO_LONG, WinvwStart().documentTooLong.c_str());
  // With no document named, the grey faces show and the open dialog comes up at once. With one
  // named, nothing is opened here: the first paint does that. If opening is barred and there is no
  // document, the viewer is put in its closed state.
  if (d.pendingPath.empty() && !WinvwStart().openBarred) {
    for (int b : {580, 544, 560, 561, 562, 583, 584, 565, 566}) frame.showButton(b, false);
    for (int b : {20580, 20544, 20560, 20561, 20562, 20583, 20584, 20565, 20566}) frame.showButton(b, true);
    WinvwOnCommand(winvw::kCmdOpenFile);
  } else {
    for (int b : {20544, 20560, 20561, 20562, 20565, 20566, 20580, 20583, 20584}) frame.showButton(b, false);
    if (d.pendingPath.empty()) WinvwOnCommand(winvw::kCmdClose);
  }
  const wxAcceleratorTable accelerators = ui::loadAccelerators(winvw::kAccelerators);
  if (!accelerators.IsOk()) return false;
  // The open dialog above runs its own events, and the frame may have been closed during it; the
  // start then counts as failed.
  if (p.frame != nullptr) {
    p.frame->SetAcceleratorTable(accelerators);
    // The view takes the keys the frame would hand it.
    p.view->SetFocus();
  }
  return p.frame != nullptr;
}

// Undoes WinvwStartUp in reverse and also ends a start that stopped halfway, which is why most
// steps test for null first.
int WinvwShutDown() {
  Program& p = program();
  WinvwDocument& d = WinvwDoc();
  WinvwLibraries& lib = WinvwLibs();
  if (p.frame != nullptr) {
    // A refusal to close no longer counts at the end, and the forced close cannot be vetoed by
    // unsaved notes.
    WinvwLetters().closeRefused = false;
    p.frame->Close(true);
  }
  WinvwDestroyNavigator();
  WinvwSetUi(nullptr);
  WinvwDdeTerminate();
  dropLinkTimer();
  ODASetClipboardWriter(nullptr);
  // The document first, then what it drew with and read through: the cache,
  // the index, the document state and last the driver they both draw on.
  WinvwDropNotes();
  WinvwCloseDocument();
  WinvwCacheClear();
  DeleteIndex(d.index);
  d.index = nullptr;
  if (d.docSt != nullptr) lib.d.DeleteDocSt(d.docSt);
  d.docSt = nullptr;
  if (d.driver != nullptr) lib.o.DeleteWinODrv(d.driver);
  d.driver = nullptr;
  MenuDelete(d.menu);
  d.menu = nullptr;
  d.docSt = nullptr;
  d.driver = nullptr;
  d.index = nullptr;
  if (lib.port && lib.p.ZYPPortsTerm != nullptr) lib.p.ZYPPortsTerm(nullptr);
  // The mapper took the log: both go here.
  if (d.mapper != nullptr) SMapperTermDlls(d.mapper);
  else SLogDestroy(d.log);
  d.mapper = nullptr;
  d.log = nullptr;
  stopCompanion();
  if (p.previousFolder) {
    std::error_code ec;
    std::filesystem::current_path(*p.previousFolder, ec);
    p.previousFolder.reset();
  }
  ZekErrorSetHandler(nullptr);
  WinvwSetSettingsFailureHook(nullptr);
  // The libraries are unloaded after the objects they made are gone, since deleting those runs the
  // libraries' code. The entry tables are emptied next, so that no pointer into unloaded code is
  // left.
  lib.output.reset();
  lib.docState.reset();
  lib.port.reset();
  lib.p = WinvwPortEntries{};
  lib.d = WinvwDocStateEntries{};
  lib.o = WinvwOutputEntries{};
  freeResources();
  return p.exitCode;
}

// A failed start is cleaned up and returns 0. The main loop is entered only while the frame exists
// and ends when the frame's close handler stops it.
int WinvwWinMain(const std::vector<std::string>& arguments) {
  if (!WinvwStartUp(arguments)) {
    WinvwShutDown();
    return 0;
  }
  if (wxTheApp != nullptr && program().frame != nullptr) wxTheApp->MainLoop();
  return WinvwShutDown();
}
