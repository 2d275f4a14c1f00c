// What the window tests of the indexer tools share: the client services
// started once for the binary on the build's code-page tables, the build's
// language library as the current one, the parameter font, the event loop
// run a while, a modal dialog or sheet driven through its steps, and the
// pieces of the text dumps the PDF page window reads.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "tests/support/gui/gui_test.h"

namespace adm_indexer_test {

// The names the tests use as they stand.
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;
using ostrell::ui::ScriptedFileAnswers;

// The UTF-8 locale, and the client services started once for the whole
// binary (code page 1208, the build's locale folder); false when they did
// not start.
bool startClientServices();
// The build's language library made the current one (loaded once) and the
// program kind that of the administration client; false, after saying
// why, when the library is not there.
bool useLanguageLibrary();

// The administration client's fixed-pitch font of parameter texts, as its
// start makes it (the test's TearDown resets it).
void makeParameterFont();

// Runs the event loop for about ms milliseconds, idle time included.
void idle(int ms);

// Runs what `run` opens modally, with `steps` on the dialog when it is a D
// (any other modal dialog is cancelled); the run's result. Exactly one
// modal dialog is expected.
template <typename D>
int driveModal(const std::function<int()>& run, const std::function<void(D*)>& steps) {
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<D*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    steps(dialog);
    return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
  });
  const int code = run();
  EXPECT_EQ(modal.count(), 1);
  return code;
}

// A text dump: the line that starts a page, and a word with its box in inches.
std::string pdfDumpPageMarker(int page);
std::string pdfDumpWord(const std::string& text, double ulh, double ulv, double lrh, double lrv);

}  // namespace adm_indexer_test
