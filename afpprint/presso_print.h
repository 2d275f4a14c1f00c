// The print run of the print utility: its print dialog, the page list made
// into ranges, the notes for a print, the AFP data for a port, and the run
// on the printer through the viewer's print job.
#pragma once

struct KvxExtFile;
class wxWindow;

// PRTPAGE (507): prints the open document, closes it, and ends the program
// when it is to end after a print.
void PressoPrintDocument();
// The print dialog WPRTDB over `owner`: 1 (OK) with the request filled, or 0.
int PressoPrintDialog(wxWindow* owner);
// The page list into the page ranges; pages beyond the document are named
// in a message and their runs dropped.
void PressoBuildPageRanges();
// On: loads the notes for the print (1 when loaded now); off: closes them
// (1 when closed).
int PressoLoadNotes(bool on);
// Writes the pages of the scope as AFP data into the file: 1, or 0.
int PressoExtractPages(KvxExtFile* file, int scope, int flags);
