// Text runs painted straight into an image surface from cached glyph masks.
// A text page is thousands of glyphs a few pixels wide, and cairo pays for
// each of them as a composite of its own; here each glyph's image is taken
// from cairo once (per scaled font, kept with it) and a run is then a sum of
// those masks laid over the page in one pass. The pixels are the ones cairo
// itself paints for the same glyphs; where that cannot be promised (another
// kind of surface, a clip that is not one box, colour glyphs), the run goes
// through cairo as before.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <vector>

#include "outside/afp/afp_page.h"

namespace ostrell::afp {

struct GlyphMask;

class GlyphPainter {
 public:
  // Looks at the context as it stands: its target, clip and operator must not
  // change while the painter is used (transform, font and source may).
  explicit GlyphPainter(cairo_t* cr);

  // Paints the glyphs (positions in the context's user space) in the opaque
  // colour with the context's current scaled font, as one cairo_show_glyphs
  // would; the context's source must already be that colour.
  // True when the glyphs were painted from the masks, false when cairo painted them.
  bool show(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs, Color color);

 private:
  struct Placed {
    const GlyphMask* mask;
    int x, y;  // device pixel of the glyph's origin
  };
  bool paint(cairo_t* cr, const std::vector<cairo_glyph_t>& glyphs, Color color);

  cairo_surface_t* target_ = nullptr;
  unsigned char* data_ = nullptr;
  int stride_ = 0;
  int clipX0_ = 0, clipY0_ = 0, clipX1_ = 0, clipY1_ = 0;  // device box the paint may touch
  bool direct_ = false;
  std::vector<std::uint8_t> mask_;
  std::uint32_t overWhite_[256];  // the colour over white paper, by coverage
  std::uint32_t overWhiteColor_ = 0;
  bool overWhiteSet_ = false;
  std::vector<Placed> placed_;
};

}  // namespace ostrell::afp
