// A wait on the GUI thread for work that runs on a worker thread.
//
// The GUI thread keeps handling events while it waits, so windows repaint
// and results the worker posts (CallAfter, wxQueueEvent) are delivered; the
// worker itself never touches a window. Enter, Esc and Space pressed during
// the wait call the cancel function (on the GUI thread), which asks the
// worker to stop; the wait still lasts until the worker has returned.
#pragma once

#include <functional>

namespace ostrell::ui {

struct WaitOutcome {
  bool cancelled = false;  // a cancel key was pressed during the wait
};

WaitOutcome runCancelableWait(const std::function<void()>& work, const std::function<void()>& cancel);

// True while a cancelable wait runs on the GUI thread.
bool isWaiting();

// The wait cursor over every window of the program, for work done on the GUI
// thread. Switches nest: the cursor goes back once each one switched on is
// switched off again.
void beginWaitCursor();
void endWaitCursor();
bool waitCursorShown();

// Shows the wait cursor for its lifetime.
class WaitCursor {
 public:
  WaitCursor() { beginWaitCursor(); }
  ~WaitCursor() { endWaitCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace ostrell::ui
