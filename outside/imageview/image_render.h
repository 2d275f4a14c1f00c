// Drawing one decoded page on a DeviceContext: turned by its orientation,
// scaled (averaging the pixels that fall on one when it shrinks), moved by
// the scroll position, with contrast and brightness in gray scale.
#pragma once

#include <cstdint>
#include <optional>

#include "outside/imageview/glim.h"
#include "outside/imageview/image_reader.h"
#include "platform/gdi/device_context.h"

namespace ostrell::imageview {

// The settings of one page (GlimSettingsSet tags).
struct PageSettings {
  int32_t contrast = 128;
  int32_t brightness = 128;
  int32_t colourMode = GLIM_COLOUR;
  int32_t orientation = GLIM_ORIENT_UPRIGHT;
  int32_t output = 0;
  int32_t fit = 1;
  int32_t x = 0;
  int32_t y = 0;
};

// The page's height at its width's resolution (see GLIM_ATTR_HEIGHT).
int32_t uprightHeight(const PageInfo& info);

// Draws `page` (whose header is `info`) into `target`, only inside `clip`,
// both in the context's logical units. printing: the page fits the target
// whole; otherwise its width fills the target's and the positions scroll it.
// `picture` is where the pixels are made before they go on the context; one
// of the right size is used again (a window repaints at one size).
void renderPage(const Raster& page, const PageInfo& info, gdi::DeviceContext& dc, const gdi::Rect& target,
                const gdi::Rect& clip, const PageSettings& settings, bool printing, std::optional<gdi::Bitmap>& picture);

}  // namespace ostrell::imageview
