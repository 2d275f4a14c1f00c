// The DDE server and client of a running viewer or print utility: their
// start and end, and the client side that hands a linked viewer its
// document.
#pragma once

#include <functional>
#include <string>

#include "afpviewer/winvw_dde.h"

// Offers the application id (the /I: one, else the program's default) as a
// service; the print utility serves the print conversation instead of the
// viewer's. False when the name is another program's.
bool WinvwDdeStartServer(const std::string& programName, bool printConversation);
// Ends the conversations from this side and withdraws the service.
void WinvwDdeTerminate();
// The service offered; empty when none.
std::string WinvwDdeServiceName();

// What the print conversation's owner does: print a poked document, change
// its commands by letters, and end on [CLOSE].
struct WinvwPrintDdeHost {
  std::function<void(const WinvwPrintNewFile&)> print;
  std::function<void(const std::string& letters, bool enable)> letters;
  std::function<void()> close;
  // True while a print run is under way: a poked document waits for it.
  std::function<bool()> busy;
};
void WinvwSetPrintDdeHost(WinvwPrintDdeHost host);

// The client side: 1 once a server answers, or when it already did; 1 also
// when none answers (the state stays as it was).
int WinvwDdeInitiate(const std::string& application);
// true remembers the server that answered (the first stays); false forgets it.
int WinvwDdeSetServer(bool known);
// Pokes NEWFILE with the text ended by CR LF; a null text sends nothing and
// gives 1; no server gives 0.
int WinvwDdePokeNewFile(const std::string* text);
bool WinvwDdeServerKnown();
// The link timer's hand-over: connects to the linked viewer when not yet
// connected and pokes it the text; a linked viewer that ended is forgotten.
void WinvwHandOverToLinkedViewer(char linkLetter, const std::string& text);
