// Painting a page of the presentation model onto a cairo context: any scale,
// four rotations, with the image colour, image intensity and text fidelity
// choices of the viewers. The same call paints a window, a thumbnail, a PDF or
// a PostScript page, whatever surface the context draws on.
#pragma once

#include <cairo.h>

#include <vector>

#include "outside/afp/afp_page.h"

namespace ostrell::afp {

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;  // page units
};

struct RenderOptions {
  double dpi = 96;   // device pixels (or points) per inch of the page
  int rotation = 0;  // clockwise: 0, 90, 180, 270
  // Ink of bilevel images: the image's own, or one of the viewer's choices.
  enum class ImageColor { Default, Blue, Red, Magenta, Green, Cyan, Yellow } imageColor = ImageColor::Default;
  enum class Intensity { Medium, Light, Normal } intensity = Intensity::Normal;
  // Line: each run from its start with the font's own advances; Word: each
  // word at its position; Char: each character at its position; Draft: as
  // Char, with images shown as frames only.
  enum class Fidelity { Line, Word, Char, Draft } fidelity = Fidelity::Char;
  bool drawImages = true;
  bool paintBackground = true;  // white page under everything
  std::vector<Rect> highlights;  // found text, drawn over the page
  Color highlightColor{255, 235, 0};
};

// The size in device units of the page under the options (rotation swaps them).
void deviceSize(const Page& page, const RenderOptions& options, int& width, int& height);

// Paints the page with its top-left corner at the context's current origin.
// The context's state is saved and restored around the call.
void renderPage(const Page& page, cairo_t* cr, const RenderOptions& options);

// Frees the font faces and cairo's own caches; for the end of a process (leak
// checkers) only, when no rendering runs any more.
void releaseRenderCaches();

// The transformation from page units to device units under the options (the
// one renderPage applies on top of the context's own), for mapping points.
cairo_matrix_t pageToDevice(const Page& page, const RenderOptions& options);

}  // namespace ostrell::afp
