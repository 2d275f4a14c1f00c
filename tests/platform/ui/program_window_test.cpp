// Raising another program's window: a program of its own shows a dialog,
// this one covers it with a frame, and raising the other brings it above.
#include <signal.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "platform/os/process.h"
#include "platform/ui/program_window.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

// Last: the X headers define short macro names.
#include <X11/Xatom.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

using namespace ostrell::ui;

namespace {

class ProgramWindowTest : public ostrell::test::GuiTest {};

long pidOf(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      data != nullptr && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return pid;
}

int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The stacking positions (bottom first) of our frame and of the other
// process's top window among the root's children; -1 when not found. Other
// tests' windows come and go on the same display meanwhile: a window gone
// between the listing and the reading of its property is skipped, not an
// error that ends this program (and leaves the other one running).
std::pair<int, int> stacking(Display* d, Window ours, long theirPid) {
  XSync(d, False);
  XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
  struct Restore {
    Display* d;
    XErrorHandler previous;
    ~Restore() {
      XSync(d, False);
      XSetErrorHandler(previous);
    }
  } restore{d, previous};
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  std::pair<int, int> at{-1, -1};
  if (XQueryTree(d, DefaultRootWindow(d), &root, &up, &children, &count) == 0) return at;
  for (unsigned int i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    if (children[i] == ours) at.first = static_cast<int>(i);
    if (pidOf(d, children[i]) == theirPid) at.second = static_cast<int>(i);
  }
  if (children != nullptr) XFree(children);
  return at;
}

TEST_F(ProgramWindowTest, AnotherProgramsWindowComesToTheFront) {
  std::string why;
  EXPECT_FALSE(raiseProgramWindow("no-such-program-of-the-suite", &why));
  EXPECT_NE(why.find("no window"), std::string::npos) << why;
  EXPECT_FALSE(raiseProcessWindow(getpid(), &why)) << "never this process";

  const auto tests = ostrell::test::binDir().parent_path() / "tests";
  auto other = ostrell::os::Process::start(
      {(tests / "ostrell_ui_show").string(), (tests / "lang/testlang.so").string(), "100"});
  ASSERT_TRUE(other.has_value());
  // The other program shows its dialog until it is told to end: a failed
  // assertion below must not leave the process's destructor waiting for it.
  struct EndOther {
    pid_t pid;
    ~EndOther() { kill(pid, SIGTERM); }
  } endOther{other->pid()};
  // Its window shows when it has started: on a machine whose every core is
  // busy, a sanitized program takes many seconds to show its first window.
  bool found = false;
  for (int i = 0; i < 3000 && !found; ++i) {
    found = raiseProgramWindow("ostrell_ui_show");
    if (!found) wxMilliSleep(20);
  }
  ASSERT_TRUE(found) << "the other program's window never showed";

  auto* frame = new wxFrame(parent(), wxID_ANY, "Cover", wxPoint(0, 0), wxSize(800, 600));
  frame->Show();
  frame->Raise();
  ostrell::test::captureWindow(frame);  // drawn and mapped
  GdkWindow* gdk = gtk_widget_get_window(frame->GetHandle());
  ASSERT_NE(gdk, nullptr);
  Display* d = gdk_x11_display_get_xdisplay(gdk_window_get_display(gdk));
  const Window ours = gdk_x11_window_get_xid(gdk);
  auto before = stacking(d, ours, other->pid());
  ASSERT_GE(before.first, 0);
  ASSERT_GE(before.second, 0);
  EXPECT_GT(before.first, before.second) << "our frame covers the other window";

  EXPECT_TRUE(raiseProcessWindow(other->pid(), &why)) << why;
  XSync(d, False);
  auto after = stacking(d, ours, other->pid());
  EXPECT_GT(after.second, after.first) << "the other window is on top now";
  frame->Destroy();
}

}  // namespace
