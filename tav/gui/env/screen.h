// Placement of dialogs over the main window or the screen, kept inside one
// monitor, and unit conversions.
#pragma once

#include <vector>

class wxWindow;

struct GuiRect {
  int x = 0, y = 0, width = 0, height = 0;
  int right() const { return x + width; }
  int bottom() const { return y + height; }
  bool operator==(const GuiRect&) const = default;
};

// Where a dialog of the given size goes: a third into the free space of the
// reference rectangle, no further than 100 pixels before the end of the
// virtual screen, never negative, and with two or more monitors inside the
// monitor nearest to it.
GuiRect GuiPlaceDialog(const GuiRect& reference, int dialogWidth, int dialogHeight, int virtualWidth,
                       int virtualHeight, const std::vector<GuiRect>& monitors);

// Moves the dialog there (the reference is the main window when it shows, or
// for programs of kind 'A', else the primary screen). Every dialog calls it at start.
void GuiPositionDialog(wxWindow* dialog);

int GuiInchesToMm(double inches);
double GuiMmToInches(double mm);
