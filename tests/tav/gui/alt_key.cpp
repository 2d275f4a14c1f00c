// Kept out of the unity batches: the X headers' macros (None, Status) break
// the sources that would follow them.
#include "tests/tav/gui/alt_key.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <wx/app.h>
#include <wx/time.h>
#include <wx/utils.h>
#include <wx/window.h>

#include "tests/support/gui/gui_test.h"

namespace ostrell::test {

bool typeAltKeyHeld(wxWindow* window, char letter) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  const KeyCode alt = XKeysymToKeycode(x, XK_Alt_L);
  const KeyCode key = XKeysymToKeycode(x, static_cast<KeySym>(static_cast<unsigned char>(letter)));
  if (alt == 0 || key == 0) return false;
  HoldFocus hold(window);
  if (!hold.held()) return false;
  XTestFakeKeyEvent(x, alt, True, CurrentTime);
  XTestFakeKeyEvent(x, key, True, CurrentTime);
  XTestFakeKeyEvent(x, key, False, CurrentTime);
  XTestFakeKeyEvent(x, alt, False, CurrentTime);
  XSync(x, False);
  // A button pressed by its access key is clicked when the toolkit has shown
  // it pressed for a moment (a quarter second).
  const wxLongLong until = wxGetLocalTimeMillis() + 400;
  while (wxGetLocalTimeMillis() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  return true;
}

}  // namespace ostrell::test
