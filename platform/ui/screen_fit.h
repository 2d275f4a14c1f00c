// Windows kept on the screen: a screen may be smaller, its fonts larger, or
// a monitor gone since a window was laid out or its place was saved.
#pragma once

#include <wx/gdicmn.h>

#include <initializer_list>
#include <vector>

class wxDialog;

namespace ostrell::ui {

// A dialog larger than the screen it shows on puts its content in a
// scrolled window when it is shown, the buttons given (and wx's own OK,
// Cancel, Yes, No, Apply and Help) staying below it within reach. A dialog
// that fits is left as it is. The dialog's class answers DoLayoutAdaptation
// with adaptToScreen.
void scrollWhenLargerThanScreen(wxDialog* dialog, std::initializer_list<int> buttonIds = {});
// What such a dialog does when it is shown too large: its content scrolls (a
// property sheet's pages each on its own) and it is moved onto the screen.
bool adaptToScreen(wxDialog* dialog);

// The work areas of the monitors there are now, the primary first.
std::vector<wxRect> screenAreas();

// A saved place of a window on the screens there are now: no larger than the
// area it lies most on (the nearest when it lies on none), and moved wholly
// into that area. The place as it is when it already lies within an area or
// when there are no areas.
wxRect placeOnScreen(const wxRect& wanted, const std::vector<wxRect>& areas);
inline wxRect placeOnScreen(const wxRect& wanted) { return placeOnScreen(wanted, screenAreas()); }

}  // namespace ostrell::ui
