// The cancelable wait: events go on, results posted by the worker arrive, cancel keys cancel.
#include <wx/app.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/ui/wait.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Runs a piece of work through runCancelableWait() and checks what happens on the GUI side
// meanwhile. The work posts callbacks or key events and sleeps, which gives the wait time to
// deliver them; the outcome, the counters and isWaiting() are read after the call has returned.
class WaitTest : public ostrell::test::GuiTest {};

TEST_F(WaitTest, ResultsThatTheWorkerPostsArriveBeforeTheWaitEnds) {
  int delivered = 0;
  WaitOutcome outcome = runCancelableWait(
      [&] {
        for (int i = 0; i < 3; ++i) {
          wxTheApp->CallAfter([&] {
            EXPECT_TRUE(isWaiting());
            ++delivered;
          });
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
      },
      [] { FAIL() << "nothing cancelled"; });
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_EQ(delivered, 3);
  EXPECT_FALSE(isWaiting());
}

TEST_F(WaitTest, EnterEscAndSpaceCancelTheRunningWork) {
  for (int key : {WXK_ESCAPE, WXK_RETURN, WXK_SPACE}) {
    // Atomic because the cancel callback sets it while the work is reading it.
    std::atomic<bool> stop{false};
    int cancels = 0;
    wxFrame* frame = parent();
    WaitOutcome outcome = runCancelableWait(
        [&] {
          // The user presses the key while the work runs.
          auto* press = new wxKeyEvent(wxEVT_CHAR_HOOK);
          press->m_keyCode = key;
          press->SetEventObject(frame);
          // wxQueueEvent takes over the event, which is why it is made with new and not deleted
          // here.
          wxQueueEvent(frame, press);
          // Ends on the cancel or after 500 times 10 ms, so a key that fails to cancel costs five
          // seconds and a failed check, not a hang.
          for (int i = 0; i < 500 && !stop; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        },
        [&] {
          ++cancels;
          stop = true;
        });
    EXPECT_TRUE(outcome.cancelled) << key;
    EXPECT_EQ(cancels, 1) << key;
    EXPECT_TRUE(stop) << key;
  }
}

TEST_F(WaitTest, OtherKeysReachTheWindowsAndAFailingWorkerReportsOnTheGuiThread) {
  bool reached = false;
  parent()->Bind(wxEVT_CHAR_HOOK, [&](wxKeyEvent&) { reached = true; });
  wxFrame* frame = parent();
  WaitOutcome outcome = runCancelableWait(
      [&] {
        auto* press = new wxKeyEvent(wxEVT_CHAR_HOOK);
        press->m_keyCode = 'A';
        wxQueueEvent(frame, press);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
      },
      [] {});
  EXPECT_FALSE(outcome.cancelled);
  EXPECT_TRUE(reached);
  // An exception thrown in the work comes out of the call itself, and the waiting state is cleared
  // even then.
  EXPECT_THROW(runCancelableWait([] { throw std::runtime_error("worker failed"); }, [] {}), std::runtime_error);
  EXPECT_FALSE(isWaiting());
}

}  // namespace
