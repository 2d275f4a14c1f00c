// The find dialog, which fills the find request, and the progress dialog
// through which a running search is stopped.
#pragma once

#include <memory>

class wxWindow;
namespace ostrell::ui {
class Dialog;
}

// Runs the find dialog over `owner`: 1 (OK) with the request filled, 0 on Cancel.
int WinvwFindDialog(wxWindow* owner);
// The modeless progress dialog over `owner`, shown; it clears the stop flag
// and sets it when its button is pressed.
std::unique_ptr<ostrell::ui::Dialog> WinvwOpenFindProgress(wxWindow* owner);
