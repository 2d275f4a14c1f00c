// Raising another program's window through the X server: wx knows only the
// windows of its own process. With a window manager the request goes to it
// (_NET_ACTIVE_WINDOW) as a pager's would; without one the window is raised
// and given the focus directly.
#include "platform/ui/program_window.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <vector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace ostrell::ui {

namespace {

bool sameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// Closes the connection and puts the previous error handler back.
struct Connection {
  Display* display = XOpenDisplay(nullptr);
  XErrorHandler previous = XSetErrorHandler(ignoreErrors);
  ~Connection() {
    if (display != nullptr) XCloseDisplay(display);
    XSetErrorHandler(previous);
  }
};

long windowPid(Display* d, Window w) {
  const Atom pidAtom = XInternAtom(d, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(d, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
      data != nullptr && format == 32 && count == 1)
    pid = static_cast<long>(*reinterpret_cast<unsigned long*>(data));
  if (data != nullptr) XFree(data);
  return pid;
}

bool classIs(Display* d, Window w, std::string_view program) {
  XClassHint hint{};
  if (XGetClassHint(d, w, &hint) == 0) return false;
  const bool same = (hint.res_name != nullptr && sameText(hint.res_name, program)) ||
                    (hint.res_class != nullptr && sameText(hint.res_class, program));
  if (hint.res_name != nullptr) XFree(hint.res_name);
  if (hint.res_class != nullptr) XFree(hint.res_class);
  return same;
}

bool executableIs(long pid, std::string_view program) {
  if (pid <= 0) return false;
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return !ec && sameText(exe.filename().string(), program);
}

bool isViewable(Display* d, Window w) {
  XWindowAttributes a{};
  return XGetWindowAttributes(d, w, &a) != 0 && a.map_state == IsViewable;
}

// The client windows below the root (a window manager puts each in a frame
// of its own), top of the stack first.
void clientWindows(Display* d, Window parent, int depth, std::vector<Window>& out) {
  Window root = 0, up = 0;
  Window* children = nullptr;
  unsigned int count = 0;
  if (XQueryTree(d, parent, &root, &up, &children, &count) == 0) return;
  for (unsigned int i = count; i-- > 0;) {
    XClassHint hint{};
    if (XGetClassHint(d, children[i], &hint) != 0) {
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      out.push_back(children[i]);
    } else if (depth < 2) {
      clientWindows(d, children[i], depth + 1, out);
    }
  }
  if (children != nullptr) XFree(children);
}

// The frame a window manager put the client in (the root's child that holds it).
Window topOf(Display* d, Window w) {
  for (;;) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(d, w, &root, &up, &children, &count) == 0) return w;
    if (children != nullptr) XFree(children);
    if (up == root || up == 0) return w;
    w = up;
  }
}

bool raiseFirst(const std::function<bool(Display*, Window)>& matches, const std::string& what, std::string* error) {
  Connection c;
  if (c.display == nullptr) {
    if (error != nullptr) *error = "no display";
    return false;
  }
  Display* d = c.display;
  std::vector<Window> windows;
  clientWindows(d, DefaultRootWindow(d), 0, windows);
  const long self = static_cast<long>(getpid());
  for (Window w : windows) {
    if (!isViewable(d, w) || windowPid(d, w) == self || !matches(d, w)) continue;
    // A window manager activates it as asked; without one the server does.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = 2;  // as a pager asks: honoured even across programs
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XRaiseWindow(d, topOf(d, w));
    XSetInputFocus(d, w, RevertToParent, CurrentTime);
    XSync(d, False);
    return true;
  }
  if (error != nullptr) *error = "no window of " + what + " is shown";
  return false;
}

}  // namespace

bool raiseProgramWindow(std::string_view program, std::string* error) {
  if (program.empty()) {
    if (error != nullptr) *error = "no program named";
    return false;
  }
  return raiseFirst(
      [program](Display* d, Window w) { return classIs(d, w, program) || executableIs(windowPid(d, w), program); },
      std::string(program), error);
}

bool raiseProcessWindow(pid_t pid, std::string* error) {
  if (pid <= 0 || pid == getpid()) {
    if (error != nullptr) *error = "not another process";
    return false;
  }
  return raiseFirst([pid](Display* d, Window w) { return windowPid(d, w) == static_cast<long>(pid); },
                    "process " + std::to_string(pid), error);
}

}  // namespace ostrell::ui
