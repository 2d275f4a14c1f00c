// The DDE service of a program with windows: other programs of the user connect to QVRPDF
// (always) or QVR (with /I), send requests whose items are commands, and
// read each answer, "<return code> <data>". They may also keep an advise
// loop on topic QVR, item "1", to learn which of their user items (the
// folder windows' DDE buttons, the main frame's items S..S5) was pressed.
//
// One conversation at a time; every command runs on the GUI thread inside
// the request and waits for what it starts. Requests that come while the
// client is busy (input disabled in a wait, or the frame disabled) are
// answered "11 " and run nothing.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// Return codes of the answers.
enum GuiDdeCode : int {
  kDdeOk = 0,
  kDdeUnknownCommand = 1,
  kDdeMissingSwitch = 2,
  kDdeBadValue = 3,
  kDdeCsFailed = 4,
  kDdeFileFailed = 5,
  kDdeNotLoggedOn = 6,
  kDdeNoMoreFolders = 7,
  kDdeNoFolderWindow = 8,
  kDdeNoDocument = 9,
  kDdeBusy = 11,
  kDdeNotPermitted = 12,
  kDdeDidNotHappen = 13,
  kDdeNoOpenDocument = 14,
  kDdeNoGroup = 15,
  kDdeNoApplication = 16,
  kDdeBadInteger = 17,
  kDdeBadDecimal = 18,
  kDdeBadDate = 19,
  kDdeEmptyDate = 20,
  kDdeUserDefined = 21,
  kDdeBadPassword = 22,
  kDdePasswordRule = 23,
  kDdeVerifyDiffers = 24,
  kDdeUnknownServer = 25,
  kDdePasswordExpired = 26,
};

inline constexpr int kGuiDdeCommandCount = 41;
inline constexpr int kGuiDdeUserItems = 15;  // 0-9 folder-window buttons, 10-14 S..S5

// The answer of a command: its return code and its data.
struct GuiDdeAnswer {
  int code = 0;
  std::string data;
};

// Work of other parts of the client that the commands call.
struct GuiDdeHookTable {
  // Runs one command (code 0-40) on its argument text: the program's own
  // commands, handed to the service by the program. Unset: every command
  // answers 1, as an unknown one does.
  std::function<GuiDdeAnswer(int code, const std::string& arguments)> runCommand;
  // Writes pages of the active document to path (kind 'A' all, 'C' the
  // current page, 'S' the ranges, 1-based and inclusive), in the document's
  // own format with ownFormat: 0 done, 1 cancelled, 2 a part cannot be
  // loaded, 3 writing failed. Unset: the command answers 13.
  std::function<int(const std::string& path, char kind, bool ownFormat,
                    const std::vector<std::pair<int, int>>& ranges)>
      exportPages;
};
GuiDdeHookTable& GuiDdeHooks();

// The state of the service for the rest of the run.
struct GuiDdeState {
  bool running = false;
  bool conversationOpen = false;
  bool adviseActive = false;
  std::string adviseData;  // name of the last user item pressed (at most 49 characters)
  // The main frame's user items 1-5: target window (0: none, disabled) and caption.
  std::array<long, 5> targets{};
  std::array<std::string, 5> captions;
  std::vector<std::string> services;  // the names offered
};
GuiDdeState& GuiDde();

// The command code (0-40) of a request's item and its argument text, or -1.
int GuiDdeParseCommand(const std::string& item, std::string* arguments);
// Answers one request as the service does: "<code> <data>".
std::string GuiDdeRequest(const std::string& item);

// Start and end of the service (start step 12, end step 2); false with a
// message when the service cannot be offered.
bool GuiStartDdeServer();
void GuiStopDdeServer();
// Reports a user item (0-14) to an advise loop; nothing without one.
void GuiPostDdeAdvise(int id);

// Connects the service to the start and end of the program (the start and
// end steps that no one else filled). The client's commands and their joins
// to its windows are GuiInstallDde (dde_commands.h).
void GuiInstallDdeService();
