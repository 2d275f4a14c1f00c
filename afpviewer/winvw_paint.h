// Painting the page view and mapping a printed sheet: where, how large and
// into which drawing context the libraries draw a page.
#pragma once

#include <optional>

#include "platform/gdi/device_context.h"

// Renders page n into the context the output driver has now; currentPage is
// n for the duration, pagesPainted counts up.
int WinvwRenderPage(int n);
// The part of a paint after the lazy open, on the view's context: sheet
// extent, mapping, cache, render and the finishing blit. openedNow keeps the
// cache out of the paint that opened the document.
void WinvwPaintSheet(ostrell::gdi::DeviceContext& view, bool openedNow);
// The background of the view in the media colour of the look record; the
// page is then clipped to the selected area when the record says so.
void WinvwPaintMedia(ostrell::gdi::DeviceContext& view);
// The selected area in the look record's pen and fill (hollow: no fill).
void WinvwDrawSelection(ostrell::gdi::DeviceContext& view, bool hollow);
// Prepares a printer context for one sheet and renders it; the pages placed.
// shrink: the page is shrunk to the printable area. Failures show 1336 with
// the call's name and go on.
int WinvwMapPrinterPage(ostrell::gdi::DeviceContext& printer, bool shrink);
// The window extent that mapping gives (both axes), for the tests.
int WinvwPrinterWindowExtent(const ostrell::gdi::DeviceContext& printer, bool shrink);
// The current page inside the area (page units, corners in any order) as a
// picture in device units of a screen of `unitsPerInch`: white ground, black
// text, the view's mapping with the area's top-left as the window origin.
// Nothing for an empty area or one too large to hold.
std::optional<ostrell::gdi::Bitmap> WinvwRenderArea(const int area[4], ostrell::gdi::Size unitsPerInch);
// The character for code points without a glyph, from the preferences.
char WinvwDefaultCharacter();
// 1 when a Type 1 font renderer is there, else 0 with message 1305 or 1307
// and the TrueType-only flag set.
int WinvwCheckType1Fonts();
