// What the folder's dialogs share: the help numbering of their own Help
// buttons and how the toolkit lays out right-to-left windows.
#pragma once

#include <wx/defs.h>

// A dialog's help topic: the resource's own number in the dialog range.
inline constexpr int kDialogHelpBase = 0x20000;

// Help (57670 where the command is numbered) is wx's own help button: a
// window id must stay below 32768.
inline constexpr int kControlHelp = wxID_HELP;

// The toolkit lays the children of a right-to-left window out mirrored by
// itself (GTK does); elsewhere a window mirrors its own positions.
#ifdef __WXGTK__
inline constexpr bool kToolkitMirrors = true;
#else
inline constexpr bool kToolkitMirrors = false;
#endif
