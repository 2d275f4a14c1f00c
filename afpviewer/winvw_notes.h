// The notes of the open document: the viewer opens and closes them through
// the notes library, hands it the live view values it reads, and passes the
// note commands on to it.
#pragma once

#include <string>

#include "outside/afp/kvx/kvx.h"

struct WinvwNotesState {
  KvxNotes* handle = nullptr;  // null while the notes are closed
  // Where the notes are kept, as set over DDE; empty: the library's choice.
  std::string fileName;
  void* share[KVX_NOTES_SHARE_SLOTS] = {};
};
WinvwNotesState& WinvwNotes();
inline bool WinvwNotesAreOpen() { return WinvwNotes().handle != nullptr; }

// Opens (true) or closes (false) the notes; 1 when they were opened or
// closed, 0 when not (already so, held by a letter, not loaded, or the
// library refused to save them, which leaves them open).
int WinvwSetNotesOpen(bool open);
// The commands ANNOTATE, FIRSTANN, LASTANN, PREVANN, NEXTANN and ANNOPEN.
void WinvwNotesCommand(int command);
// Before a command that closes the document: false when the notes stay open.
bool WinvwNotesClosedFor();
// At the end of the program: the notes are saved if the library can, and freed.
void WinvwDropNotes();
