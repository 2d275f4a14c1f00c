// Menus, popup menus, toolbars, accelerators, bitmaps, icons and cursors by
// number or by name from the current resource library. Each answers nothing
// (nullptr or an invalid object) when the library lacks the resource.
//
// Menu items and tools get their prompts from the library's text of the same
// number, "prompt\ntip": the prompt shows in the frame's status bar while
// the item is highlighted or the mouse rests on the tool, the tip beside the
// tool. An item whose layout gives a help text keeps it.
#pragma once

#include <wx/accel.h>
#include <wx/bitmap.h>
#include <wx/cursor.h>

#include <string_view>

class wxMenu;
class wxMenuBar;
class wxToolBar;
class wxFrame;
class wxWindow;

namespace ostrell::ui {

// A menu bar resource (menu 2 of the main frame, 3 of document windows).
wxMenuBar* loadMenuBar(int number);
wxMenuBar* loadMenuBar(std::string_view name);
// A popup menu: a menu resource, or the first submenu of a menu bar resource
// (the way popup menus were kept as one-entry menu bars). The caller owns it.
wxMenu* loadPopupMenu(int number);
wxMenu* loadPopupMenu(std::string_view name);
// A toolbar laid out for the frame, made the frame's toolbar.
wxToolBar* loadToolBar(int number, wxFrame* frame);
wxToolBar* loadToolBar(std::string_view name, wxFrame* frame);
// A toolbar as a child of any window (a dialog places it itself).
wxToolBar* loadToolBar(int number, wxWindow* parent);
wxToolBar* loadToolBar(std::string_view name, wxWindow* parent);
wxAcceleratorTable loadAccelerators(int number);
wxAcceleratorTable loadAccelerators(std::string_view name);
wxBitmap loadBitmap(int number);
wxBitmap loadBitmap(std::string_view name);
wxBitmap loadIcon(int number);
wxBitmap loadIcon(std::string_view name);
wxCursor loadCursor(int number);
wxCursor loadCursor(std::string_view name);

// The prompt and the tip of a command: the library's text of its number,
// split at the first line break (the tip is empty when there is none).
std::string commandPrompt(int command);
std::string commandTip(int command);

}  // namespace ostrell::ui
