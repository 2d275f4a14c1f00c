// A DeviceContext over a window's paint, and the window side of the rubber
// band. Only code that already includes wx includes this header.
#pragma once

#include <memory>
#include <optional>

#include "platform/gdi/device_context.h"

class wxGCDC;
class wxWindow;

namespace ostrell::gdi {

// The drawing surface of a wxGCDC made in a paint handler (or over a
// wxMemoryDC). It draws on the context's cairo context, in the window's pixels,
// with the screen's units per inch. nullptr when the context is not drawn by
// cairo. The wxGCDC must outlive the returned object. In a paint handler
// `updateArea` is the box of the window's update region: the context draws
// only there and reports it as its clip box.
std::unique_ptr<DeviceContext> windowContext(wxGCDC& dc, std::optional<Rect> updateArea = std::nullopt);

// Asks `window` to repaint `area` (window pixels) without erasing first, as
// RubberBand::show and hide return it.
void refreshArea(wxWindow& window, const Rect& area);

}  // namespace ostrell::gdi
