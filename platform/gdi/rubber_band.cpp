// Rubber band state and drawing.
#include "platform/gdi/rubber_band.h"

#include <algorithm>

namespace ostrell::gdi {

namespace {
// Keeps one band rectangle with its corners in order. show and hide only change it and return the
// area to repaint. The screen changes when the caller repaints that area and calls paint after the
// content.
Rect ordered(const Rect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}
Rect unite(const Rect& a, const Rect& b) {
  // An empty side is skipped: a first show at {10,10,50,40} returns just that, not {0,0,50,40}.
  if (a.empty()) return b;
  if (b.empty()) return a;
  return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}
}  // namespace

Rect RubberBand::show(const Rect& r) {
  const Rect before = band_.value_or(Rect{});
  band_ = ordered(r);
  return unite(before, *band_);
}

Rect RubberBand::hide() {
  const Rect before = band_.value_or(Rect{});
  band_.reset();
  return before;
}

void RubberBand::paint(DeviceContext& dc) const {
  if (!band_) return;
  dc.save();
  // The band is in window pixels, so the mapping goes back to 1:1 until restore.
  dc.setMapMode(MapMode::Text);
  dc.setWindowOrg({0, 0});
  dc.setViewportOrg({0, 0});
  dc.selectPen(Pen{PenStyle::Dot, 0, rgb(0, 0, 0)});
  dc.selectBrush(Brush{BrushStyle::Null, 0});
  dc.setRasterOp(RasterOp::Not);
  dc.setBackgroundMode(BackgroundMode::Transparent);
  dc.rectangle(*band_);
  dc.restore();
}

}  // namespace ostrell::gdi
