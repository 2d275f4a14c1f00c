// Alt and a letter typed as a user types them.
#pragma once

class wxWindow;

namespace ostrell::test {

// Types Alt and the letter into the window through the X server while the
// window holds the keys (HoldFocus), and lets the toolkit handle them. False
// when the window could not get the keys or the letter has no key here.
bool typeAltKeyHeld(wxWindow* window, char letter);

}  // namespace ostrell::test
