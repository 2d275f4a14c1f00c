// The end of the session, turned into a close on the GUI thread.
#include "tav/admin/end_signal.h"

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/timer.h>
#include <wx/toplevel.h>

#include <cerrno>
#include <csignal>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

#include "platform/ui/message_box.h"
#include "platform/ui/wait.h"
#include "tav/gui/env/message.h"

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr char kEndByte = 'e';
constexpr char kQuitByte = 'q';
// While a box or a dialog is being ended the close waits for its command
// to return; it looks again after this many milliseconds.
constexpr int kRetryMs = 50;

int gPipe[2] = {-1, -1};
std::thread gWatcher;
std::unique_ptr<wxTimer> gRetry;

extern "C" void onEndSignal(int) {
  const int saved = errno;
  // Only write(2) here: it is safe in a handler; a full pipe already
  // holds an end request.
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &kEndByte, 1);
  errno = saved;
}

void watch(int fd) {
  char byte = 0;
  while (true) {
    const ssize_t n = ::read(fd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || byte == kQuitByte) return;
    if (wxTheApp != nullptr) wxTheApp->CallAfter([] { AdmOnEndRequested(); });
  }
}

void retryLater() {
  if (!gRetry) {
    gRetry = std::make_unique<wxTimer>();
    gRetry->Bind(wxEVT_TIMER, [](wxTimerEvent&) { AdmOnEndRequested(); });
  }
  gRetry->StartOnce(kRetryMs);
}

}  // namespace

void AdmOnEndRequested() {
  // A message box, a modal dialog or a wait lives on the stack of the
  // command that runs it: end it, the innermost first, and close the frame
  // once that command has returned, or the frame's end would free them
  // under it.
  if (ostrell::ui::endShownMessageBoxes() || ostrell::ui::isWaiting()) {
    retryLater();
    return;
  }
  for (auto node = wxTopLevelWindows.GetLast(); node; node = node->GetPrevious()) {
    auto* dialog = dynamic_cast<wxDialog*>(node->GetData());
    if (dialog != nullptr && dialog->IsModal()) {
      dialog->EndModal(wxID_CANCEL);
      retryLater();
      return;
    }
  }
  wxWindow* top = wxTheApp != nullptr ? wxTheApp->GetTopWindow() : nullptr;
  if (top != nullptr) {
    // No one is there to answer a question: the close is as confirmed.
    GuiMsgFlags().unattended = true;
    top->Close(true);
  } else if (wxTheApp != nullptr) {
    wxTheApp->ExitMainLoop();
  }
}

bool AdmInstallEndSignals() {
  if (gWatcher.joinable()) return true;
  if (::pipe2(gPipe, O_CLOEXEC) != 0) return false;
  // A signal storm must never block the handler.
  ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) | O_NONBLOCK);
  try {
    gWatcher = std::thread(watch, gPipe[0]);
  } catch (...) {
    ::close(gPipe[0]);
    ::close(gPipe[1]);
    gPipe[0] = gPipe[1] = -1;
    return false;
  }
  struct sigaction action {};
  action.sa_handler = onEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  return true;
}

void AdmRemoveEndSignals() {
  if (!gWatcher.joinable()) return;
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
  // The quit byte may not fit a pipe full of end requests: the blocking
  // write waits for the watcher to drain it.
  ::fcntl(gPipe[1], F_SETFL, ::fcntl(gPipe[1], F_GETFL) & ~O_NONBLOCK);
  [[maybe_unused]] ssize_t n = ::write(gPipe[1], &kQuitByte, 1);
  gWatcher.join();
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
  gRetry.reset();
}
