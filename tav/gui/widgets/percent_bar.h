// A small progress bar that shows its percentage, "%d%%", centred over it.
// The done part is painted in the opposite colours of the face and the text,
// so the text reads over the bar and over the empty part alike. It is drawn
// twice through clipping (the empty part, then the done part) rather than by
// inverting pixels on the screen.
#pragma once

#include <wx/colour.h>
#include <wx/window.h>

#include <cstdint>
#include <string>

class wxDC;

class CPercentBar : public wxWindow {
 public:
  // The bar lies this many pixels inside the client area on every side.
  static constexpr int kFrameWidth = 3;

  CPercentBar() = default;

  // A visible child with a border over rect, in the parent's font. A range
  // whose minimum equals its maximum shows 0% below it and 100% from it on.
  bool Create(const wxRect& rect, wxWindow* parent, int id, const wxColour& face, const wxColour& text,
              int32_t rangeMinimum, int32_t rangeMaximum);

  // Moves to value; repaints at once only when the whole percent changes.
  void SetPos(int32_t value);

  int Percent() const { return percent_; }
  const std::string& Text() const { return text_; }
  // Paints the client area of that size into dc (the window's own paint,
  // and an off-screen render for whoever needs a picture).
  void Render(wxDC& dc, const wxSize& client) const;
  // How often the window was invalidated for a new percent.
  long Repaints() const { return repaints_; }

  // The percent of value in [minimum, maximum], by whole-number division;
  // never divides by an empty range and never overflows.
  static int32_t PercentOf(int32_t value, int32_t minimum, int32_t maximum);

 private:
  void OnPaint(wxPaintEvent& event);

  wxColour face_ = *wxWHITE, textColour_ = *wxBLACK;
  int32_t minimum_ = 0, maximum_ = 100;
  int32_t percent_ = 0;
  std::string text_ = "0%";
  long repaints_ = 0;
};
