// Menus, popup menus, toolbars, accelerators, bitmaps, icons and cursors by
// number from the current resource library. Each answers nothing (nullptr or
// an invalid object) when the library lacks the number.
#pragma once

#include <wx/accel.h>
#include <wx/bitmap.h>
#include <wx/cursor.h>

class wxMenu;
class wxMenuBar;
class wxToolBar;
class wxFrame;

namespace ostrell::ui {

// A menu bar resource (menu 2 of the main frame, 3 of document windows).
wxMenuBar* loadMenuBar(int number);
// A popup menu: a menu resource, or the first submenu of a menu bar resource
// (the way popup menus were kept as one-entry menu bars). The caller owns it.
wxMenu* loadPopupMenu(int number);
// A toolbar laid out for the frame, made the frame's toolbar.
wxToolBar* loadToolBar(int number, wxFrame* frame);
wxAcceleratorTable loadAccelerators(int number);
wxBitmap loadBitmap(int number);
wxBitmap loadIcon(int number);
wxCursor loadCursor(int number);

}  // namespace ostrell::ui
