// The note icon's geometry and drawing, and the icon size dialog.
#include "tav/gui/notes/note_icon.h"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/slider.h>

#include <algorithm>

#include "platform/gdi/window_context.h"
#include "platform/ui/dialog.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/screen.h"

using ostrell::gdi::Brush;
using ostrell::gdi::BrushStyle;
using ostrell::gdi::Colour;
using ostrell::gdi::Pen;
using ostrell::gdi::Point;
using ostrell::gdi::rgb;

namespace {
// kBlack and kBlue are also compared with the brush in GuiDrawNoteIcon to pick a white pen, so
// GuiNoteIconBrush has to hand out these same values for that test to match.
constexpr Colour kBlack = rgb(0, 0, 0);
constexpr Colour kWhite = rgb(255, 255, 255);
constexpr Colour kBlue = rgb(0, 0, 255);
}  // namespace

// All parts follow from s by integer division, so the drawing needs no further arithmetic on the
// size. For s = 12 the far edges lie at 11, the fold starts at 8, the indent is 3 and the lines
// are 6 long. Taking s / 4 off twice leaves the same margin left and right of the lines.
void GuiSetNoteIconGeometry(GuiNoteIconGeometry& g, int32_t s, int32_t xOffset, int32_t yOffset) {
  g.size = s;
  g.xOffset = xOffset;
  g.yOffset = yOffset;
  g.right = s - 1;
  g.bottom = s - 1;
  g.foldRight = g.foldBottom = 2 * s / 3;
  g.indent = s / 4;
  g.lineLength = s - 2 * (s / 4);
  // The line pitch decides how many lines fit. Sizes below 6 give 0 and one line, 6 to 11 give 1
  // and two lines at rows 2 and 4, larger sizes give three lines.
  const int32_t c = s / 6;
  if (c <= 0) {
    g.lineCount = 1;
    g.firstLine = 2;
    g.spacing = 0;
  } else if (c == 1) {
    g.lineCount = 2;
    g.firstLine = 2;
    g.spacing = 2;
  } else {
    g.lineCount = 3;
    g.spacing = c;
    // Three lines must stay above the fold.
    g.firstLine = 3 * c + 2 >= g.foldRight ? c : c + 1;
  }
}

// The sheet is drawn first, then the fold and the text lines over it, because the polygon's fill
// would cover them. The geometry must have been set by GuiSetNoteIconGeometry; one with size 0 has
// no usable corners.
void GuiDrawNoteIcon(const GuiNoteIconGeometry& g, ostrell::gdi::DeviceContext& dc, const Brush& brush, int x,
                     int y) {
  const int X = x + g.xOffset, Y = y + g.yOffset;
  const int s = g.size, f = g.foldRight;
  // The first selectPen and selectBrush hand back the caller's pen and brush. The white pen
  // selected further down must not replace oldPen, or the caller would not get its own pen back.
  const Pen oldPen = dc.selectPen(Pen{ostrell::gdi::PenStyle::Solid, 0, kBlack});
  const Brush oldBrush = dc.selectBrush(brush);
  // Five corners, with the lower right one cut off between (s - 1, f) and (f, s - 1). Size 12 at
  // the origin gives (0,0), (11,0), (11,8), (8,11), (0,11).
  const Point sheet[] = {{X, Y}, {X + s - 1, Y}, {X + s - 1, Y + f}, {X + f, Y + s - 1}, {X, Y + s - 1}};
  dc.polygon(sheet);
  // The polygon's own outline leaves the last pixel of each edge; draw the
  // edges once more so the corner points are set too.
  if (brush.style != BrushStyle::Null) {
    const Point edges[] = {{X + s - 1, Y}, {X + s - 1, Y + f}, {X + f, Y + s - 1}, {X, Y + s - 1}};
    dc.polyline(edges);
  }
  // Black fold and text lines would vanish or hardly show on a black or blue sheet, so these two
  // fills get a white pen. The outline is already drawn by now and stays black.
  const bool dark = brush.style == BrushStyle::Solid && (brush.colour == kBlack || brush.colour == kBlue);
  if (dark) dc.selectPen(Pen{ostrell::gdi::PenStyle::Solid, 0, kWhite});
  const Point fold[] = {{X + s - 1, Y + f}, {X + f, Y + f}, {X + f, Y + s - 1}};
  dc.polyline(fold);
  int lineY = Y + g.firstLine;
  for (int i = 0; i < g.lineCount; ++i, lineY += g.spacing) {
    dc.moveTo({X + g.indent, lineY});
    dc.lineTo({X + g.indent + g.lineLength, lineY});
  }
  dc.selectPen(oldPen);
  dc.selectBrush(oldBrush);
}

// The letter '0' is the character zero, not a null byte. Unknown letters, a null byte and the 'Y'
// that the preview passes all take the default.
Brush GuiNoteIconBrush(char letter) {
  Colour c;
  switch (letter) {
    case '0': c = rgb(192, 192, 192); break;
    case 'B': c = kBlack; break;
    case 'G': c = rgb(0, 255, 0); break;
    case 'L': c = kBlue; break;
    case 'R': c = rgb(255, 0, 0); break;
    case 'W': c = kWhite; break;
    default: c = rgb(255, 255, 0); break;
  }
  return Brush{BrushStyle::Solid, c};
}

// The geometry is computed from the preference on the first call and kept, so the preferences must
// be read before that. A later change of stickySize alone has no effect here; the size dialog's
// OnOK therefore writes both.
GuiNoteIconGeometry& GuiPageIconGeometry() {
  static GuiNoteIconGeometry geometry = [] {
    GuiNoteIconGeometry g;
    GuiSetNoteIconGeometry(g, static_cast<int32_t>(GuiApp().prefs.stickySize), 0, 0);
    return g;
  }();
  return geometry;
}

const GuiNoteIconGeometry& GuiMarginIconGeometry() {
  static const GuiNoteIconGeometry geometry = [] {
    GuiNoteIconGeometry g;
    GuiSetNoteIconGeometry(g, 12, 4, 1);
    return g;
  }();
  return geometry;
}

// ---- The icon size dialog ----

namespace {

// Holds a reference to the dialog's geometry instead of a copy: the dialog changes it in place and
// a Refresh is enough to show the new size. The geometry must outlive the painting of this window.
class CNoteIconPreview : public wxWindow {
 public:
  CNoteIconPreview(wxWindow* parent, const wxRect& rect, const GuiNoteIconGeometry& geometry)
      : wxWindow(parent, wxID_ANY, rect.GetPosition(), rect.GetSize()), geometry_(geometry) {
    // wxAutoBufferedPaintDC requires this background style. Nothing is erased beforehand, so
    // onPaint fills the whole area itself; otherwise parts of a larger icon would remain around a
    // smaller one.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CNoteIconPreview::onPaint, this);
  }

 private:
  void onPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC paint(this);
    wxGCDC gc(paint);
    auto dc = ostrell::gdi::windowContext(gc);
    if (!dc) return;
    const wxSize size = GetClientSize();
    dc->fillRect({0, 0, size.x, size.y}, Brush{BrushStyle::Solid, rgb(192, 192, 192)});
    GuiDrawNoteIcon(geometry_, *dc, GuiNoteIconBrush('Y'), 0, 0);
  }
  const GuiNoteIconGeometry& geometry_;
};

class CNoteIconSizeDlg : public ostrell::ui::Dialog {
 public:
  explicit CNoteIconSizeDlg(wxWindow* parent) : Dialog(gui_ids::kDialogNoteIconSize, parent) {}

 protected:
  bool OnInitDialog() override {
    // The dialog works on a copy, so leaving it without OK keeps the page icons as they were.
    geometry_ = GuiPageIconGeometry();
    auto* slider = dynamic_cast<wxSlider*>(item(gui_ids::kControlIconSizeSlider));
    if (slider != nullptr) {
      slider->SetRange(kGuiIconSizeMin, kGuiIconSizeMax);
      // The stored size is not checked when it is read, so it is held within 10 to 50 for the
      // slider.
      slider->SetValue(std::clamp(geometry_.size, kGuiIconSizeMin, kGuiIconSizeMax));
      slider->SetLineSize(1);
      slider->SetPageSize(5);
      slider->SetTickFreq(4);
      slider->Bind(wxEVT_SLIDER, &CNoteIconSizeDlg::onSlider, this);
    }
    wxWindow* placeholder = item(gui_ids::kControlIconSizePreview);
    if (placeholder == nullptr) {
      previewMissing_ = true;
      return false;
    }
    // The template's control just marks the place. It is hidden and the preview is created over
    // the same rectangle, under the same parent so that the coordinates agree.
    placeholder->Hide();
    preview_ = new CNoteIconPreview(placeholder->GetParent(), placeholder->GetRect(), geometry_);
    GuiPositionDialog(this);
    return true;
  }
  // Sets the geometry the pages draw with and the preference that is saved. Both are in place
  // before the dialog ends, since GuiNoteIconSizeDialog repaints the views right after ShowModal
  // returns.
  void OnOK() override {
    GuiPageIconGeometry() = geometry_;
    GuiApp().prefs.stickySize = static_cast<unsigned>(geometry_.size);
    endDialog(ostrell::ui::kIdOk);
  }

 public:
  // The slider's value held within the range; a new size redraws the preview.
  void takeSize(int value) {
    value = std::clamp(value, kGuiIconSizeMin, kGuiIconSizeMax);
    if (auto* slider = dynamic_cast<wxSlider*>(item(gui_ids::kControlIconSizeSlider))) slider->SetValue(value);
    if (value == geometry_.size) return;
    GuiSetNoteIconGeometry(geometry_, value, 0, 0);
    if (preview_ != nullptr) preview_->Refresh(false);
  }
  const GuiNoteIconGeometry& geometry() const { return geometry_; }
  bool previewMissing() const { return previewMissing_; }

 private:
  void onSlider(wxCommandEvent& event) { takeSize(event.GetInt()); }

  GuiNoteIconGeometry geometry_;
  wxWindow* preview_ = nullptr;
  bool previewMissing_ = false;
};

}  // namespace

// A failed create() is told apart by previewMissing(): abort when the preview's place was not
// found, cancel for other failures. After OK all live views are repainted, because they share the
// one page geometry.
int GuiNoteIconSizeDialog(wxWindow* parent) {
  CNoteIconSizeDlg dialog(parent);
  if (!dialog.create()) return dialog.previewMissing() ? ostrell::ui::kIdAbort : ostrell::ui::kIdCancel;
  const int code = dialog.ShowModal();
  if (code == ostrell::ui::kIdOk) {
    for (CQvrView* view : GuiLiveViews()) view->Refresh(true);
  }
  return code;
}
