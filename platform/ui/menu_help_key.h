// F1 on a menu's highlighted item. While a menu is up the toolkit keeps the
// keys to itself and the program never hears them; a program whose menu
// items give help when F1 is pressed on them hears of it through this.
#pragma once

#include <functional>

class wxMenu;

namespace ostrell::ui {

// While the menu or one of the submenus it has now is up, F1 on a highlighted item calls
// onHelpKey with the item's command number and then chooses the item, as
// Enter would: the program turns its help mode on in onHelpKey and shows the
// command's help when the command arrives. F1 with no item highlighted, or on
// an item that opens a submenu, does nothing. A second call replaces the
// first; the watch ends with the menu.
void chooseWithHelpKey(wxMenu* menu, std::function<void(int command)> onHelpKey);

}  // namespace ostrell::ui
