// The filter of wx consistency checks.
#include "platform/ui/assertions.h"

#include <wx/debug.h>

namespace ostrell::ui {

namespace {

// Drops failures of one menu id check and hands other failures to the handler saved when the
// filter was installed.
wxAssertHandler_t gPrevious = nullptr;
bool gInstalled = false;

void filter(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
  if (isHarmlessAssertion(file, cond, msg)) return;
  if (gPrevious != nullptr) gPrevious(file, line, func, cond, msg);
}

}  // namespace

bool isHarmlessAssertion(const wxString& file, const wxString& condition, const wxString& message) {
  return file.EndsWith("menucmn.cpp") && condition.Contains("itemid") && message == "invalid itemid value";
}

void installAssertionFilter() {
  // A second installation would save filter as its own predecessor, and the next failure passed on
  // would recurse without end.
  if (gInstalled) return;
  gPrevious = wxSetAssertHandler(filter);
  gInstalled = true;
}

}  // namespace ostrell::ui
