// The cancelable wait: a worker thread, an event pump and a key filter.
#include "platform/ui/wait.h"

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/utils.h>

#include <atomic>
#include <exception>
#include <memory>
#include <thread>

namespace ostrell::ui {

namespace {

int gDepth = 0;

bool isCancelKey(int code) {
  return code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_ESCAPE || code == WXK_SPACE;
}

// Sees every event before any window does; takes the cancel keys.
class CancelKeyFilter : public wxEventFilter {
 public:
  explicit CancelKeyFilter(std::function<void()> onKey) : onKey_(std::move(onKey)) {}
  int FilterEvent(wxEvent& event) override {
    wxEventType t = event.GetEventType();
    if (t == wxEVT_CHAR_HOOK || t == wxEVT_KEY_DOWN || t == wxEVT_CHAR) {
      auto& key = static_cast<wxKeyEvent&>(event);
      if (isCancelKey(key.GetKeyCode())) {
        // One press reaches the program as hook, down and char: cancel once.
        if (t != wxEVT_CHAR) onKey_();
        return Event_Processed;
      }
    }
    return Event_Skip;
  }

 private:
  std::function<void()> onKey_;
};

}  // namespace

bool isWaiting() { return gDepth > 0; }

WaitOutcome runCancelableWait(const std::function<void()>& work, const std::function<void()>& cancel) {
  WaitOutcome outcome;
  std::atomic<bool> done{false};
  bool cancelling = false;
  CancelKeyFilter filter([&] {
    outcome.cancelled = true;
    if (cancel && !cancelling) {
      cancelling = true;
      cancel();
      cancelling = false;
    }
  });
  wxEvtHandler::AddFilter(&filter);
  ++gDepth;

  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      failure = std::current_exception();
    }
    done = true;
    wxWakeUpIdle();
  });

  // Outside a running main loop (start-up, tests) a loop of our own is made
  // active so that native events are dispatched.
  std::unique_ptr<wxEventLoopBase> own;
  std::unique_ptr<wxEventLoopActivator> activate;
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  if (loop == nullptr && wxTheApp != nullptr) {
    own.reset(wxTheApp->GetTraits()->CreateEventLoop());
    activate = std::make_unique<wxEventLoopActivator>(own.get());
    loop = own.get();
  }
  while (!done) {
    if (loop != nullptr) {
      while (!done && loop->Pending()) loop->Dispatch();
    }
    if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
    if (done) break;
    // Sleeps until a native event or a worker's wake-up arrives (posting an
    // event wakes the loop too), so what a worker hands over is shown at
    // once; the bound only keeps the done flag polled.
    if (loop != nullptr)
      loop->DispatchTimeout(5);
    else
      wxMilliSleep(5);
  }
  worker.join();
  // What the worker posted last is delivered before the wait ends.
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();

  --gDepth;
  wxEvtHandler::RemoveFilter(&filter);
  if (failure) std::rethrow_exception(failure);
  return outcome;
}

namespace {
int gWaitCursors = 0;
bool gBusyShown = false;  // wx's busy cursor was switched on (there was an application)
}  // namespace

void beginWaitCursor() {
  if (gWaitCursors++ == 0 && wxTheApp != nullptr) {
    wxBeginBusyCursor();
    gBusyShown = true;
  }
}

void endWaitCursor() {
  if (gWaitCursors == 0) return;  // an end without a begin changes nothing
  if (--gWaitCursors == 0 && gBusyShown) {
    wxEndBusyCursor();
    gBusyShown = false;
  }
}

bool waitCursorShown() { return gWaitCursors > 0; }

}  // namespace ostrell::ui
