// The note icon: a sheet of paper with a folded lower-right corner and one to
// three text lines, computed once from a size in pixels and then drawn at any
// place in any brush. The same drawing marks notes on the pages, in the notes
// window's margin and in the document list.
//
// The icon size on pages is the STICKY_SIZE preference, set with the icon
// size dialog (138) that the main frame runs for command 33121.
#pragma once

#include <cstdint>

#include "platform/gdi/device_context.h"
#include "platform/ui/resource_ids.h"

class wxWindow;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogNoteIconSize{138};
inline constexpr ostrell::ui::ControlId kControlIconSizeSlider{439};
inline constexpr ostrell::ui::ControlId kControlIconSizePreview{440};
inline constexpr ostrell::ui::CommandId kCommandNoteIconSize{33121};
}  // namespace gui_ids

inline constexpr int32_t kGuiIconSizeMin = 10;
inline constexpr int32_t kGuiIconSizeMax = 50;

struct GuiNoteIconGeometry {
  int32_t size = 0;
  int32_t xOffset = 0, yOffset = 0;  // added to every drawing position
  int32_t right = 0, bottom = 0;     // size - 1
  int32_t foldRight = 0;             // where the right edge turns into the fold
  int32_t foldBottom = 0;            // where the fold meets the bottom edge
  int32_t lineCount = 0;             // 1, 2 or 3
  int32_t indent = 0;
  int32_t firstLine = 0;             // from the top
  int32_t spacing = 0;
  int32_t lineLength = 0;
};

void GuiSetNoteIconGeometry(GuiNoteIconGeometry& geometry, int32_t size, int32_t xOffset, int32_t yOffset);

// Draws the icon with its upper-left corner at (x, y) plus the offsets, in
// the black pen and the given brush; the context's pen and brush come back.
void GuiDrawNoteIcon(const GuiNoteIconGeometry& geometry, ostrell::gdi::DeviceContext& dc,
                     const ostrell::gdi::Brush& brush, int x, int y);

// The brush of a note's colour letter: '0' light grey, 'B' black, 'G' green,
// 'L' blue, 'R' red, 'W' white, any other yellow.
ostrell::gdi::Brush GuiNoteIconBrush(char colourLetter);

// The icon on pages (STICKY_SIZE, offsets 0) and in the notes window's
// margin (size 12, offsets 4 and 1).
GuiNoteIconGeometry& GuiPageIconGeometry();
const GuiNoteIconGeometry& GuiMarginIconGeometry();

// The icon size dialog (modal): OK makes its size the page icons' (and the
// STICKY_SIZE kept at shut-down) and repaints every document view. Answers
// the dialog's end code (3 when its preview could not be made).
int GuiNoteIconSizeDialog(wxWindow* parent);
