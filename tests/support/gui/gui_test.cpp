// The wx application of a test binary, its modal-dialog hook and helpers.
#include "tests/support/gui/gui_test.h"

#include "platform/ui/dialog.h"
#include "tests/support/gui/dialog_template.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/ui/assertions.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/resources.h"

// Last: the X headers define short macro names.
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

namespace ostrell::test {

namespace {

bool gStarted = false;
std::string gWhy;
ExpectModal* gExpect = nullptr;

class TestApp : public wxApp {
 public:
  bool OnInit() override { return true; }
};

class FailUnexpectedModal : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (gExpect != nullptr) return gExpect->enter(dialog);
    std::string text;
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) text = ": " + box->GetMessage().utf8_string();
    ADD_FAILURE() << "an unexpected modal dialog was shown: \"" << dialog->GetTitle().utf8_str().data() << "\"" << text;
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

// File dialogs go through the layer's answerer; one that no test scripted
// would wait for a user.
class FailUnexpectedFileDialog : public ostrell::ui::FileDialogAnswerer {
 public:
  std::vector<std::string> answer(const ostrell::ui::FileDialogRequest& request) override {
    ADD_FAILURE() << "an unexpected file dialog was shown: \"" << request.title << "\"";
    return {};
  }
};

// A failed consistency check of wx fails the test instead of showing its dialog.
void failOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  if (ostrell::ui::isHarmlessAssertion(file, cond, msg)) return;
  ADD_FAILURE() << "wxWidgets check failed: " << file.utf8_str().data() << ":" << line << " in "
                << func.utf8_str().data() << ": " << cond.utf8_str().data() << " - " << msg.utf8_str().data();
}

class GuiEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
      gWhy = "no display: run window tests under xvfb-run -a";
      return;
    }
    wxSetAssertHandler(failOnAssert);
    wxApp::SetInstance(new TestApp);
    static int argc = 1;
    static char name[] = "ostrell-gui-test";
    static char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) {
      gWhy = "wxWidgets cannot start on this display";
      return;
    }
    if (!wxTheApp->CallOnInit()) {
      gWhy = "the test application did not start";
      return;
    }
    hook_.Register();
    ostrell::ui::setFileDialogAnswerer(&files_);
    gStarted = true;
  }
  void TearDown() override {
    if (!gStarted) return;
    hook_.Unregister();
    ostrell::ui::setFileDialogAnswerer(nullptr);
    // Windows destroyed by the tests go away before wx does.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxEntryCleanup();
    gStarted = false;
  }

 private:
  FailUnexpectedModal hook_;
  FailUnexpectedFileDialog files_;
};

const auto* const kRegistered = ::testing::AddGlobalTestEnvironment(new GuiEnvironment);

}  // namespace

bool guiStarted(std::string* why) {
  if (why != nullptr) *why = gWhy;
  return gStarted;
}

void GuiTest::SetUp() {
  std::string why;
  if (!guiStarted(&why)) GTEST_FAIL() << why;
  parent_ = new wxFrame(nullptr, wxID_ANY, "test parent");
}

void GuiTest::TearDown() {
  if (parent_ != nullptr) {
    parent_->Destroy();
    parent_ = nullptr;
  }
  if (gStarted) {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
  }
}

ExpectModal::ExpectModal(std::function<int(wxDialog*)> answer) : answer_(std::move(answer)), previous_(gExpect) {
  gExpect = this;
}

ExpectModal::~ExpectModal() { gExpect = previous_; }

void processPending() {
  if (wxTheApp == nullptr) return;
  wxTheApp->ProcessPendingEvents();
}

namespace {

// Raises the window's top-level window, has GTK draw all of it once more
// through its frame clock and waits until that draw is done and the X server
// has carried it out. A frame clock draws later, on its own tick: without the
// wait a picture can show the window as it was a paint or more ago.
void drawNow(wxWindow* window) {
  GtkWidget* top = gtk_widget_get_toplevel(window->GetHandle());
  GdkWindow* topWindow = gtk_widget_get_window(top);
  if (topWindow == nullptr) return;
  gdk_window_raise(topWindow);
  int draws = 0;
  const gulong handler = g_signal_connect_after(
      top, "draw", G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer count) -> gboolean {
        ++*static_cast<int*>(count);
        return FALSE;
      }),
      &draws);
  window->Refresh();
  gtk_widget_queue_draw(top);
  const wxLongLong deadline = wxGetLocalTimeMillis() + 5000;
  while (draws == 0 && wxGetLocalTimeMillis() < deadline) {
    wxTheApp->Yield(true);
    if (draws == 0) wxMilliSleep(5);
  }
  g_signal_handler_disconnect(top, handler);
  wxTheApp->Yield(true);
  gdk_display_sync(gdk_window_get_display(topWindow));
}

// Reads the window's area from its top-level X window itself, as the server
// holds it now. The root window through a screen DC is read once by cairo and
// then served from its own copy, so later pictures repeat the first.
wxImage readBack(wxWindow* window) {
  GtkWidget* widget = window->GetHandle();
  GtkWidget* top = gtk_widget_get_toplevel(widget);
  GdkWindow* topWindow = gtk_widget_get_window(top);
  if (topWindow == nullptr || !GDK_IS_X11_WINDOW(topWindow)) return {};
  int x = 0, y = 0;
  if (widget != top && !gtk_widget_translate_coordinates(widget, top, 0, 0, &x, &y)) return {};
  int width = widget == top ? gdk_window_get_width(topWindow) : gtk_widget_get_allocated_width(widget);
  int height = widget == top ? gdk_window_get_height(topWindow) : gtk_widget_get_allocated_height(widget);
  // Only the part on the screen can be read back.
  int rootX = 0, rootY = 0;
  gdk_window_get_origin(topWindow, &rootX, &rootY);
  GdkScreen* screen = gdk_window_get_screen(topWindow);
  const int screenWidth = WidthOfScreen(gdk_x11_screen_get_xscreen(screen));
  const int screenHeight = HeightOfScreen(gdk_x11_screen_get_xscreen(screen));
  if (rootX + x < 0) { width += rootX + x; x = -rootX; }
  if (rootY + y < 0) { height += rootY + y; y = -rootY; }
  width = std::min(width, screenWidth - (rootX + x));
  height = std::min(height, screenHeight - (rootY + y));
  width = std::min(width, gdk_window_get_width(topWindow) - x);
  height = std::min(height, gdk_window_get_height(topWindow) - y);
  if (width <= 0 || height <= 0) return {};

  GdkDisplay* display = gdk_window_get_display(topWindow);
  Display* xdisplay = gdk_x11_display_get_xdisplay(display);
  gdk_x11_display_error_trap_push(display);
  XImage* picture = XGetImage(xdisplay, gdk_x11_window_get_xid(topWindow), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
  const int error = gdk_x11_display_error_trap_pop(display);
  // A colour-mapped visual has no channel masks to read pixels by.
  if (picture != nullptr && (picture->red_mask == 0 || picture->green_mask == 0 || picture->blue_mask == 0)) {
    XDestroyImage(picture);
    return {};
  }
  if (picture == nullptr || error != 0) {
    if (picture != nullptr) XDestroyImage(picture);
    return {};
  }
  // Each channel is scaled from its mask, whatever the visual's depth.
  auto channel = [](unsigned long pixel, unsigned long mask) -> unsigned char {
    if (mask == 0) return 0;
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) ++shift;
    const unsigned long max = mask >> shift;
    return static_cast<unsigned char>(((pixel & mask) >> shift) * 255u / max);
  };
  wxImage image(width, height, false);
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      const unsigned long pixel = XGetPixel(picture, column, row);
      image.SetRGB(column, row, channel(pixel, picture->red_mask), channel(pixel, picture->green_mask),
                   channel(pixel, picture->blue_mask));
    }
  }
  XDestroyImage(picture);
  return image;
}

}  // namespace

void drawWindow(wxWindow* window) {
  if (window == nullptr || !window->IsShownOnScreen()) return;
  drawNow(window);
}

wxImage captureWindow(wxWindow* window) {
  if (window == nullptr || !window->IsShownOnScreen()) return {};
  // The window tests share one X server. Between the draw and the read
  // another test's window could be mapped over this one, or go away and
  // leave its pixels on it until this program paints again; other clients
  // wait while this one raises, draws and reads.
  GdkDisplay* display = gtk_widget_get_display(window->GetHandle());
  const bool x11 = display != nullptr && GDK_IS_X11_DISPLAY(display);
  if (x11) gdk_x11_display_grab(display);
  drawNow(window);
  wxImage image = readBack(window);
  if (x11) gdk_x11_display_ungrab(display);
  return image;
}

namespace {

// The window has the keys as the X server and the toolkit see them: its
// top-level window has the input focus, the toolkit has given the focus to
// the window or a part of it, and wx has heard so.
bool hasKeys(wxWindow* window, GtkWindow* top) {
  if (!gtk_window_has_toplevel_focus(top)) return false;
  GtkWidget* focus = gtk_window_get_focus(top);
  if (focus == nullptr || !gtk_widget_has_focus(focus)) return false;
  GtkWidget* own = window->GetHandle();
  if (focus != own && !gtk_widget_is_ancestor(focus, own)) return false;
  return wxWindow::FindFocus() == window;
}

}  // namespace

HoldFocus::HoldFocus(wxWindow* window) {
  if (window == nullptr || wxTheApp == nullptr || !window->IsShownOnScreen()) return;
  GtkWidget* top = gtk_widget_get_toplevel(window->GetHandle());
  if (top == nullptr || !GTK_IS_WINDOW(top)) return;
  GdkDisplay* display = gtk_widget_get_display(top);
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  const wxLongLong deadline = wxGetLocalTimeMillis() + 5000;
  // A window just shown may be mapped on the toolkit's next turn, and the
  // server gives no focus to a window that is not mapped.
  while (!gtk_widget_get_mapped(top) && wxGetLocalTimeMillis() < deadline) {
    wxTheApp->Yield(true);
    if (!gtk_widget_get_mapped(top)) wxMilliSleep(5);
  }
  GdkWindow* topWindow = gtk_widget_get_window(top);
  if (!gtk_widget_get_mapped(top) || topWindow == nullptr) return;

  // From here until release() no other client is served: none can map,
  // raise or focus a window of its own.
  gdk_x11_display_grab(display);
  display_ = display;
  Display* x = gdk_x11_display_get_xdisplay(display);
  Window previous = None;
  int revert = RevertToParent;
  XGetInputFocus(x, &previous, &revert);
  previousFocus_ = previous;
  previousRevert_ = revert;
  // Set on the server itself: without a window manager nobody else would,
  // and the toolkit would ask a window manager, which cannot run meanwhile.
  gdk_x11_display_error_trap_push(display);
  const Window xid = gdk_x11_window_get_xid(topWindow);
  XRaiseWindow(x, xid);
  XSetInputFocus(x, xid, RevertToParent, CurrentTime);
  XSync(x, False);
  const bool focused = gdk_x11_display_error_trap_pop(display) == 0;
  window->SetFocus();
  // The toolkit hears of the new focus in an event still to come; until then
  // wx answers the focus it was asked for, which proves nothing.
  auto* gtkTop = GTK_WINDOW(top);
  while (focused && !hasKeys(window, gtkTop) && wxGetLocalTimeMillis() < deadline) {
    wxTheApp->Yield(true);
    if (!hasKeys(window, gtkTop)) wxMilliSleep(2);
  }
  held_ = focused && hasKeys(window, gtkTop);
  if (!held_) release();
}

HoldFocus::~HoldFocus() { release(); }

void HoldFocus::release() {
  held_ = false;
  if (display_ == nullptr) return;
  auto* display = static_cast<GdkDisplay*>(display_);
  display_ = nullptr;
  Display* x = gdk_x11_display_get_xdisplay(display);
  // The window that had the focus may be gone or hidden by now; then the
  // focus follows the pointer, as on a server just started.
  gdk_x11_display_error_trap_push(display);
  XSetInputFocus(x, static_cast<Window>(previousFocus_), previousRevert_, CurrentTime);
  XSync(x, False);
  if (gdk_x11_display_error_trap_pop(display) != 0) {
    XSetInputFocus(x, PointerRoot, RevertToPointerRoot, CurrentTime);
  }
  gdk_x11_display_ungrab(display);
}

bool typeKeysHeld(wxWindow* window, std::initializer_list<int> keys, const std::function<void()>& held) {
  auto* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return false;
  Display* x = gdk_x11_display_get_xdisplay(display);
  std::vector<KeyCode> codes;
  for (int key : keys) {
    const KeySym sym = key == WXK_TAB       ? XK_Tab
                       : key == WXK_RETURN  ? XK_Return
                       : key == WXK_ESCAPE  ? XK_Escape
                       : key == WXK_BACK    ? XK_BackSpace
                       : key == WXK_DELETE  ? XK_Delete
                       : key == WXK_UP      ? XK_Up
                       : key == WXK_DOWN    ? XK_Down
                       : key == WXK_HOME    ? XK_Home
                       : key == WXK_END     ? XK_End
                       : key == WXK_SPACE   ? XK_space
                       : key == WXK_MENU    ? XK_Menu
                       : key > 0x20 && key < 0x7F ? static_cast<KeySym>(key)
                                                  : NoSymbol;
    const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(x, sym);
    if (code == 0) return false;
    codes.push_back(code);
  }
  HoldFocus hold(window);
  if (!hold.held()) return false;
  for (KeyCode code : codes) {
    XTestFakeKeyEvent(x, code, True, CurrentTime);
    XTestFakeKeyEvent(x, code, False, CurrentTime);
  }
  XSync(x, False);
  // The server hands the keys to the focus while the hold still keeps every
  // other client out; the toolkit reads them on its next turns.
  const wxLongLong until = wxGetLocalTimeMillis() + 100;
  while (wxGetLocalTimeMillis() < until) {
    wxTheApp->Yield(true);
    wxMilliSleep(2);
  }
  if (held) held();
  return true;
}

bool snapshotWindow(wxWindow* window, const std::filesystem::path& file) {
  wxImage image = captureWindow(window);
  if (!image.IsOk()) return false;
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  return image.SaveFile(file.string(), wxBITMAP_TYPE_PNG);
}

std::vector<int> menuCommands(wxMenuBar* bar, const std::vector<int>& except) {
  std::vector<int> commands;
  const std::function<void(wxMenu*)> collect = [&](wxMenu* menu) {
    for (wxMenuItem* item : menu->GetMenuItems()) {
      if (item->GetSubMenu() != nullptr) {
        collect(item->GetSubMenu());
      } else if (!item->IsSeparator()) {
        const int command = ostrell::ui::programId(item->GetId());
        if (std::find(except.begin(), except.end(), command) == except.end() &&
            std::find(commands.begin(), commands.end(), command) == commands.end())
          commands.push_back(command);
      }
    }
  };
  for (size_t i = 0; bar != nullptr && i < bar->GetMenuCount(); ++i) collect(bar->GetMenu(i));
  return commands;
}

void pressButton(wxWindow* window, int id) {
  wxCommandEvent event(wxEVT_BUTTON, ostrell::ui::windowId(id));
  event.SetEventObject(window->FindWindow(ostrell::ui::windowId(id)));
  window->GetEventHandler()->ProcessEvent(event);
}

int templateOf(wxDialog* dialog) {
  auto* layer = dynamic_cast<ostrell::ui::Dialog*>(dialog);
  return layer != nullptr ? layer->templateId() : 0;
}

void pictureForDeveloper(wxWindow* window, const std::string& name) {
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  std::error_code ec;
  const std::filesystem::path folder =
      dir != nullptr ? std::filesystem::path(dir)
                     : std::filesystem::temp_directory_path(ec) / ("ostrell-picture-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path file = folder / name;
  window->Show();
  // Lets a window just shown be mapped and laid out; the capture itself
  // waits for the draw.
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(10);
  }
  if (snapshotWindow(window, file)) {
    EXPECT_GT(std::filesystem::file_size(file, ec), 0u);
  }
  if (dir == nullptr) std::filesystem::remove_all(folder, ec);
}

FakeClipboard::FakeClipboard() : previous_(ostrell::ui::setClipboard(this)) {}
FakeClipboard::~FakeClipboard() { ostrell::ui::setClipboard(previous_); }

}  // namespace ostrell::test
