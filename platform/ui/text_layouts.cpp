#include "platform/ui/text_layouts.h"

#include <pango/pangocairo.h>
#include <wx/colour.h>
#include <wx/dc.h>
#include <wx/font.h>
#include <wx/fontutil.h>
#include <wx/graphics.h>

#include <cmath>
#include <unordered_map>

namespace ostrell::ui {

struct TextLayouts::Impl {
  explicit Impl(size_t most) : most(most) {}
  ~Impl() {
    forget();
    if (context != nullptr) g_object_unref(context);
    if (description != nullptr) pango_font_description_free(description);
  }
  void forget() {
    for (auto& kept : layouts) g_object_unref(kept.second);
    layouts.clear();
  }
  // The device context makes a layout of the same context and font for
  // every call; one made once and kept shapes and draws the same.
  PangoLayout* layout(const std::string& text) {
    if (auto found = layouts.find(text); found != layouts.end()) return found->second;
    if (layouts.size() >= most) forget();
    PangoLayout* made = pango_layout_new(context);
    pango_layout_set_font_description(made, description);
    pango_layout_set_text(made, text.data(), static_cast<int>(text.size()));
    layouts.emplace(text, made);
    return made;
  }

  size_t most;
  cairo_t* cr = nullptr;
  PangoContext* context = nullptr;
  PangoFontDescription* description = nullptr;
  std::unordered_map<std::string, PangoLayout*> layouts;
};

TextLayouts::TextLayouts(size_t most) : impl_(std::make_unique<Impl>(most > 0 ? most : 1)) {}

TextLayouts::~TextLayouts() = default;

bool TextLayouts::begin(wxDC& dc, const wxFont& font) {
  Impl& d = *impl_;
  d.cr = nullptr;
  // An opaque background and the font's lines are drawn by the device
  // context around the text: those texts stay with it.
  if (!font.IsOk() || font.GetUnderlined() || font.GetStrikethrough()) return false;
  if (dc.GetBackgroundMode() != wxBRUSHSTYLE_TRANSPARENT) return false;
  wxGraphicsContext* gc = dc.GetGraphicsContext();
  if (gc == nullptr || gc->GetRenderer() != wxGraphicsRenderer::GetCairoRenderer()) return false;
  auto* cr = static_cast<cairo_t*>(gc->GetNativeContext());
  const wxNativeFontInfo* info = font.GetNativeFontInfo();
  if (cr == nullptr || info == nullptr || info->description == nullptr) return false;
  if (d.context == nullptr) {
    d.context = pango_cairo_create_context(cr);
  } else {
    // Another surface or transformation (a new screen, other font
    // settings) shapes otherwise: what was kept is shaped anew.
    const guint before = pango_context_get_serial(d.context);
    pango_cairo_update_context(cr, d.context);
    if (pango_context_get_serial(d.context) != before) d.forget();
  }
  if (d.description == nullptr || !pango_font_description_equal(d.description, info->description)) {
    d.forget();
    if (d.description != nullptr) pango_font_description_free(d.description);
    d.description = pango_font_description_copy(info->description);
  }
  d.cr = cr;
  return true;
}

void TextLayouts::end() { impl_->cr = nullptr; }

bool TextLayouts::takes(const std::string& text) { return !text.empty() && text.find('\n') == std::string::npos; }

int TextLayouts::width(const std::string& text) {
  int w = 0, h = 0;
  pango_layout_get_size(impl_->layout(text), &w, &h);
  // Rounded as the device context rounds its measure.
  return static_cast<int>(std::lround(static_cast<double>(w) / PANGO_SCALE));
}

void TextLayouts::draw(const std::string& text, int x, int y, const wxColour& colour) {
  Impl& d = *impl_;
  if (d.cr == nullptr) return;
  PangoLayout* layout = d.layout(text);
  cairo_set_source_rgba(d.cr, colour.Red() / 255.0, colour.Green() / 255.0, colour.Blue() / 255.0,
                        colour.Alpha() / 255.0);
  cairo_move_to(d.cr, x, y);
  pango_cairo_show_layout(d.cr, layout);
}

size_t TextLayouts::kept() const { return impl_->layouts.size(); }

}  // namespace ostrell::ui
