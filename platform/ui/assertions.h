// wxWidgets' own consistency checks, as the programs see them.
//
// wx checks that a menu item's id is below 32767, a limit of another
// platform's menus; the programs' command numbers go above it (32768 and up,
// as the original framework numbered its commands), and GTK menus carry such
// ids without trouble. That one check is let pass; every other failed check
// goes to the handler that was installed before.
#pragma once

#include <wx/string.h>

namespace ostrell::ui {

// True for a failed check that is known to be harmless here.
bool isHarmlessAssertion(const wxString& file, const wxString& condition, const wxString& message);

// Installs the filter in front of the current assertion handler (once).
void installAssertionFilter();

}  // namespace ostrell::ui
