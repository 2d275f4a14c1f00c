// What the engine tests share to read a copy back: a clipboard that keeps
// text and pictures, the embedding program's selection kind for one scope,
// and the comparison of a copied picture with the engine's own paint.
#pragma once

#include <gtest/gtest.h>
#include <wx/image.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/ui/clipboard.h"
#include "tav/gui/engines/iface/doc_engine.h"

namespace engine_pictures {

class PictureClipboard : public ostrell::ui::Clipboard {
 public:
  PictureClipboard() : previous_(ostrell::ui::setClipboard(this)) {}
  ~PictureClipboard() override { ostrell::ui::setClipboard(previous_); }
  PictureClipboard(const PictureClipboard&) = delete;
  PictureClipboard& operator=(const PictureClipboard&) = delete;

  bool setText(std::string_view text) override {
    text_ = std::string(text);
    picture_.reset();
    return true;
  }
  std::optional<std::string> text() override { return text_; }
  bool setBitmap(const wxImage& picture) override {
    if (!picture.IsOk()) return false;
    picture_ = picture.Copy();
    text_.reset();
    return true;
  }
  std::optional<wxImage> bitmap() override { return picture_; }

 private:
  std::optional<std::string> text_;
  std::optional<wxImage> picture_;
  ostrell::ui::Clipboard* previous_;
};

// Sets the kind for a scope and leaves it unset after.
class SelectionKindScope {
 public:
  explicit SelectionKindScope(int32_t kind) { DocEngine_SetSelectionKind(kind); }
  ~SelectionKindScope() { DocEngine_SetSelectionKind(kDocSelectionKindUnset); }
  SelectionKindScope(const SelectionKindScope&) = delete;
  SelectionKindScope& operator=(const SelectionKindScope&) = delete;
};

// How the dark pixels of a copy meet those of the paint: `dark` in the
// paint, `matched` of them with a dark copied pixel at most one pixel away,
// and `copiedDark` in the copy (the outer pixel rows left out).
struct PictureMatch {
  int dark = 0;
  int matched = 0;
  int copiedDark = 0;
  bool cornerDark = false;  // the copy's top-left pixel
};

inline bool isDark(unsigned char r, unsigned char g, unsigned char b) { return r + g + b < 384; }

// The copy against the painted bitmap's area from (left, top), over the
// smaller of the two sizes.
inline PictureMatch comparePictures(const ostrell::gdi::Bitmap& painted, int left, int top, const wxImage& copied) {
  namespace gdi = ostrell::gdi;
  PictureMatch m;
  const int width = std::min(copied.GetWidth(), painted.width() - left);
  const int height = std::min(copied.GetHeight(), painted.height() - top);
  if (width < 3 || height < 3) return m;
  const auto copiedDark = [&](int x, int y) {
    return isDark(copied.GetRed(x, y), copied.GetGreen(x, y), copied.GetBlue(x, y));
  };
  m.cornerDark = copiedDark(0, 0);
  for (int y = 1; y + 1 < height; ++y)
    for (int x = 1; x + 1 < width; ++x) {
      m.copiedDark += copiedDark(x, y) ? 1 : 0;
      const gdi::Colour c = painted.pixel(left + x, top + y);
      if (!isDark(static_cast<unsigned char>(gdi::red(c)), static_cast<unsigned char>(gdi::green(c)),
                  static_cast<unsigned char>(gdi::blue(c))))
        continue;
      ++m.dark;
      bool near = false;
      for (int dy = -1; dy <= 1 && !near; ++dy)
        for (int dx = -1; dx <= 1 && !near; ++dx) near = copiedDark(x + dx, y + dy);
      m.matched += near ? 1 : 0;
    }
  return m;
}

// Drags the area with the left button, from its top left to its bottom
// right, and copies what the engine selected: the picture the copy put on
// the clipboard, which must have the area's size.
inline std::optional<wxImage> dragAndCopyArea(const DocEngineTable& t, GuiDocView* doc, const ostrell::gdi::Rect& area,
                                              PictureClipboard& clipboard) {
  EXPECT_EQ(t.MouseDown(doc, 0, area.left, area.top), 1);
  t.MouseMove(doc, 0, area.right, area.bottom);
  t.MouseUp(doc, 0, area.right, area.bottom);
  EXPECT_EQ(t.HasSelection(doc), 1);
  t.CopyBitmap(doc);
  std::optional<wxImage> copied = clipboard.bitmap();
  if (copied) {
    EXPECT_EQ(copied->GetWidth(), area.width());
    EXPECT_EQ(copied->GetHeight(), area.height());
  }
  return copied;
}

}  // namespace engine_pictures
