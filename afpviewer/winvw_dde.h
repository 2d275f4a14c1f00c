// The viewer's conversations with other programs: the texts they poke (a
// document to open, a page list to print), the application id the viewer
// serves under, the server's handlers and the client that hands a linked
// viewer its document.
//
// The conversation runs on the DDE layer of platform/dde: the service is the
// application id and the topic "NEWFILE". A client's connect is the
// initiate (accepted: the acknowledgement), a poke or execute with its
// acknowledgement is the poke or execute, and the end of the connection is
// the terminate.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr const char* kWinvwDdeTopic = "NEWFILE";
inline constexpr int kWinvwSwitchItem = 695;

// The program file's name less its three-letter product prefix, up to its
// first "." and at most size characters, in capitals; a name too short for
// the prefix is taken whole.
std::string WinvwDefaultApplId(const std::string& programPath, std::size_t size = 8);

// 100 1-based pages, -1 for an empty entry, and whether a whole list was read.
struct WinvwPageList {
  int32_t pages[100];
  bool present = false;
  WinvwPageList() { clear(); }
  void clear() {
    for (int32_t& p : pages) p = -1;
  }
};
// Empties the list, then reads "a,b-c,...": a parse that stops early (a
// token over 8 characters, a number that is 0 or not a number) keeps what it
// stored and leaves present as it was; reaching the end sets it.
void WinvwParsePageRange(std::string_view text, WinvwPageList& list);

// What a NEWFILE poke asks the viewer to open. Without a path it asks nothing.
struct WinvwNewFile {
  std::string path, title, formDefinition, resourceGroup, pageName, viewName;
  int startPage = 0;  // 1-based; 0 none
  bool temporary = false;
};
WinvwNewFile WinvwParseNewFile(std::string_view text);

// What a NEWFILE poke asks a print conversation to print.
struct WinvwPrintNewFile {
  std::string path, title, formDefinition, resourceGroup;
  bool formGiven = false, groupGiven = false, notes = false;
  int port = 0;  // 1 to 3; 0 when not given
  bool rangesGiven = false;
  WinvwPageList pages;
};
WinvwPrintNewFile WinvwParsePrintNewFile(std::string_view text);

// A message of the conversation as the handlers take it.
enum class WinvwDdeKind { Initiate, Terminate, Poke, Execute };
struct WinvwDdeMessage {
  WinvwDdeKind kind = WinvwDdeKind::Poke;
  uint64_t conversation = 0;
  std::string application, topic;  // Initiate
  std::string item, data;          // Poke: item and data; Execute: data is the command
  std::string format;              // empty: text
};
// 1 acknowledged, 0 refused, kWinvwDdeBusy busy (the client may ask again
// later), -1 no answer (an initiate ignored, a message from a window that is
// not the client).
inline constexpr int kWinvwDdeBusy = 2;
int WinvwOnDdeMessage(const WinvwDdeMessage& message);
int WinvwPrintDdeMessage(const WinvwDdeMessage& message);

// The conversation state of the process.
struct WinvwDdeState {
  std::string applId;
  uint64_t client = 0;  // the connected client's conversation, 0 none
  long switchBack = 0;
  std::string notesFile;
  std::string userId;  // handed to the port library, which keeps it
};
WinvwDdeState& WinvwDde();
