#pragma once
// Which dialog a test's modal handler was handed.
#include <wx/dialog.h>

namespace ostrell::test {

// The template number of a layer dialog, 0 for any other dialog (a message
// box, a file dialog): modal handlers tell the boxes and dialogs apart by it.
int templateOf(wxDialog* dialog);

}  // namespace ostrell::test
