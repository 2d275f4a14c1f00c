// Texts a window draws over and over (the cells of a list repainted while
// its rows arrive) shaped once and kept: drawing or measuring a kept text
// costs no shaping, where the device context shapes it anew at every call,
// and twice more to measure it.
//
// Draws what wxDC::DrawText draws and measures what wxDC::GetTextExtent
// measures, pixel for pixel, on a device context the toolkit draws through
// cairo. Where begin() answers false the caller draws through the device
// context as before.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class wxColour;
class wxDC;
class wxFont;

namespace ostrell::ui {

class TextLayouts {
 public:
  // At most `most` texts are kept; past that the keeping starts over.
  explicit TextLayouts(size_t most = 4096);
  ~TextLayouts();
  TextLayouts(const TextLayouts&) = delete;
  TextLayouts& operator=(const TextLayouts&) = delete;

  // Ready to draw on dc in font until end(). False when the context has no
  // cairo behind it or the font has lines (underline, strike-through) the
  // device context draws itself.
  bool begin(wxDC& dc, const wxFont& font);
  void end();

  // The text is UTF-8, one line, not empty: the device context's own rules
  // for several lines or none are not repeated here.
  static bool takes(const std::string& text);

  // Between begin() and end() only.
  int width(const std::string& text);
  void draw(const std::string& text, int x, int y, const wxColour& colour);

  size_t kept() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrell::ui
