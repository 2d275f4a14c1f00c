// Rubber bands and other feedback drawn over a window: the band is state the
// window paints after its content, so removing it is a repaint of the area
// it covered and the pixels come back exactly as they were.
#pragma once

#include <optional>

#include "platform/gdi/device_context.h"

namespace ostrell::gdi {

class RubberBand {
 public:
  // Moves the band to `r` (window pixels, either corner first). Returns the
  // area to repaint: where the band was and where it is now.
  Rect show(const Rect& r);
  // Removes the band; returns the area it covered (empty when none).
  Rect hide();
  bool visible() const { return band_.has_value(); }
  std::optional<Rect> band() const { return band_; }
  // Draws the band (dotted, inverting) over content the paint has just drawn.
  void paint(DeviceContext& dc) const;

 private:
  std::optional<Rect> band_;
};

}  // namespace ostrell::gdi
