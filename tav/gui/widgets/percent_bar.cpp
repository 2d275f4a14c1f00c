// The percent bar of the mastering progress dialog.
#include "tav/gui/widgets/percent_bar.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>

#include <algorithm>
#include <cstdio>

namespace {

// Turns a position in a range into a whole percent and paints that percent as a bar with its label
// on top. Create stores the colours and the range and binds the paint event, so it has to succeed
// before SetPos can show anything. SetPos keeps percent_ and text_ in step and forces the repaint;
// OnPaint then gives Render a buffered device context, and Render reads those fields without
// changing them.
std::string formatPercent(int32_t percent) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%d%%", static_cast<int>(percent));
  return buffer;
}

// The opposite of a colour, as an inverting brush would leave it.
wxColour inverse(const wxColour& c) { return wxColour(255 - c.Red(), 255 - c.Green(), 255 - c.Blue()); }

}  // namespace

// The 64-bit steps matter because the difference of two int32_t values, times 100, can exceed 32
// bits. The division drops the fraction: 2 in a range of 0 to 3 gives 200 / 3 = 66.
int32_t CPercentBar::PercentOf(int32_t value, int32_t minimum, int32_t maximum) {
  if (minimum == maximum) return value < minimum ? 0 : 100;
  const int64_t span = static_cast<int64_t>(maximum) - minimum;
  const int64_t percent = (static_cast<int64_t>(value) - minimum) * 100 / span;
  return static_cast<int32_t>(std::clamp<int64_t>(percent, INT32_MIN, INT32_MAX));
}

bool CPercentBar::Create(const wxRect& rect, wxWindow* parent, int id, const wxColour& face, const wxColour& text,
                         int32_t rangeMinimum, int32_t rangeMaximum) {
  if (!wxWindow::Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE))
    return false;
  face_ = face;
  textColour_ = text;
  minimum_ = rangeMinimum;
  maximum_ = rangeMaximum;
  if (parent != nullptr) SetFont(parent->GetFont());
  // wxAutoBufferedPaintDC in OnPaint requires this style.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CPercentBar::OnPaint, this);
  Show();
  return true;
}

void CPercentBar::SetPos(int32_t value) {
  const int32_t percent = PercentOf(value, minimum_, maximum_);
  if (percent == percent_) return;
  percent_ = percent;
  text_ = formatPercent(percent);
  ++repaints_;
  Refresh(true);
  // Refresh merely marks the window as stale; Update paints it before SetPos returns, so the bar
  // moves even while the caller keeps the event loop waiting.
  Update();
}

void CPercentBar::Render(wxDC& dc, const wxSize& client) const {
  dc.SetFont(GetFont().IsOk() ? GetFont() : *wxNORMAL_FONT);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  const wxString label = wxString::FromUTF8(text_);
  const wxSize extent = dc.GetTextExtent(label);
  // A window narrower than its text still centres it (the offset goes negative).
  const wxPoint at((client.x - extent.x) / 2, (client.y - extent.y) / 2);

  auto paint = [&](const wxColour& face, const wxColour& ink) {
    dc.SetBrush(wxBrush(face));
    dc.DrawRectangle(0, 0, client.x, client.y);
    dc.SetTextForeground(ink);
    dc.DrawText(label, at);
  };
  paint(face_, textColour_);
  if (percent_ <= 0) return;
  const int barWidth = std::max(0, client.x - 2 * kFrameWidth);
  const int barHeight = std::max(0, client.y - 2 * kFrameWidth);
  // The label may read 150%, but the bar stops at 100.
  const int64_t shown = std::min<int64_t>(percent_, 100);
  // The extra column keeps a small percent visible: 1% of a 50 pixel bar is 0 + 1 = 1 pixel.
  const int doneWidth = static_cast<int>(static_cast<int64_t>(barWidth) * shown / 100) + 1;
  wxDCClipper clip(dc, wxRect(kFrameWidth, kFrameWidth, doneWidth, barHeight + 1));
  paint(inverse(face_), inverse(textColour_));
}

void CPercentBar::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Render(dc, GetClientSize());
}
