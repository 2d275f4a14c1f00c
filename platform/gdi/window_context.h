// A DeviceContext over a window's paint, and the window side of the rubber
// band. Only code that already includes wx includes this header.
#pragma once

#include <memory>

#include "platform/gdi/device_context.h"

class wxGCDC;
class wxWindow;

namespace ostrell::gdi {

// The drawing surface of a wxGCDC made in a paint handler (or over a
// wxMemoryDC). It draws on the context's cairo context, in the window's pixels,
// with the screen's units per inch. nullptr when the context is not drawn by
// cairo. The wxGCDC must outlive the returned object.
std::unique_ptr<DeviceContext> windowContext(wxGCDC& dc);

// Asks `window` to repaint `area` (window pixels) without erasing first, as
// RubberBand::show and hide return it.
void refreshArea(wxWindow& window, const Rect& area);

}  // namespace ostrell::gdi
