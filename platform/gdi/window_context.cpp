// wx's cairo renderer hands out its cairo_t, so a window paints through the
// same DeviceContext as images and pages.
#include "platform/gdi/window_context.h"

#include <wx/dcgraph.h>
#include <wx/graphics.h>
#include <wx/window.h>

#include <cairo.h>

namespace ostrell::gdi {

std::unique_ptr<DeviceContext> windowContext(wxGCDC& dc, std::optional<Rect> updateArea) {
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  if (!gc) return nullptr;
  wxGraphicsRenderer* renderer = gc->GetRenderer();
  if (!renderer || renderer != wxGraphicsRenderer::GetCairoRenderer()) return nullptr;
  auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
  if (!cr) return nullptr;
  const wxSize size = dc.GetSize();
  const wxSize ppi = dc.GetPPI();
  auto context = std::make_unique<DeviceContext>(cr, Size{size.x, size.y},
                                                  Size{ppi.x > 0 ? ppi.x : 96, ppi.y > 0 ? ppi.y : 96});
  if (updateArea) context->setPaintArea(*updateArea);
  return context;
}

void refreshArea(wxWindow& window, const Rect& area) {
  if (area.empty()) return;
  // One pixel more on each side: a dotted outline sits on the edge.
  window.RefreshRect(wxRect(area.left - 1, area.top - 1, area.width() + 2, area.height() + 2), false);
}

}  // namespace ostrell::gdi
