// Edits whose blanks are meaningful show each blank as the character 0x7F
// while the administrator types.
#pragma once

class wxWindow;

inline constexpr char kAdmShownBlank = 0x7F;

// Run on every change of the edit: the first n characters with their blanks
// shown. An edit of 254 characters shows them only while it holds nothing
// but blanks.
void AdmEditShowBlanks(wxWindow* dialog, int editId, int n);
