// The viewer's command line and the command letters that disable and enable
// commands (shared with the DDE pokes ENABLE and DISABLE).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What the command line gives the start and the next open.
struct WinvwStartValues {
  bool temporary = false;     // /0
  char instanceLetter = 0;    // /A /B /E /O; 0: none
  char linkLetter = 'A';
  std::string ddeName;        // /I:
  bool noLogo = false;        // /L
  std::string letters;        // /M:
  bool openBarred = false;    // /N, or letter O
  std::string document;       // the last document named (or /W:)
  // A document path that runs past the line's 255 characters, whole: cut
  // there it names another file, so it is not opened but told.
  std::string documentTooLong;
  std::string formDefinition, resourceGroup;  // /F: /G:
  int startPage = 0;          // /P:, 1-based; 0: none
  std::string pageName;       // /S:
  std::string title;          // /T:
  std::string menuIni;        // /U:
  std::string viewName;       // /V:
  std::string indexGroup, indexValue;  // /Y: /Z:
};
WinvwStartValues& WinvwStart();

// Reads at most the first 255 characters; a document path the limit falls
// inside is kept whole in documentTooLong instead of being named. A token that starts with "/" is a
// switch only as "/x" or "/x:value" (paths here start with "/" as well); one
// that starts with "-" is always a switch. portLibrary and iconName are set
// only by /D: and /C:. An empty line changes nothing.
void WinvwParseCommandLine(std::string_view commandLine, std::string& portLibrary, std::string& iconName);
// The program's arguments as one command line: an argument holding a blank
// is quoted (a switch's value after its ":", any other argument whole), as
// is a document that holds a quote; inside quotes a quote is doubled.
std::string WinvwJoinArguments(const std::vector<std::string>& arguments);
// The text of the quoted token whose opening quote is at `at`, without its
// quotes, a doubled quote read as one; `at` moves past the closing quote, or
// to the end when there is none.
std::string WinvwQuotedText(std::string_view line, std::size_t& at);

// What letters act on: the frame's commands, toolbar buttons and boxes.
class WinvwLetterTarget {
 public:
  virtual ~WinvwLetterTarget() = default;
  virtual void enableCommand(int command, bool enable) = 0;
  virtual void destroyButton(int id) = 0;
  virtual void setMinimizeBox(bool on) = 0;
  virtual void setMaximizeBox(bool on) = 0;
  // X: the system menu's Close greyed and close requests refused, or both restored.
  virtual void setCloseAllowed(bool allowed) = 0;
};

// Holds the letter bits; each command of a held letter keeps its state.
struct WinvwCommandLetters {
  uint32_t held = 0;  // bit (letter - 'A')
  bool closeRefused = false;
};
WinvwCommandLetters& WinvwLetters();

// 1, or 0 when the text is missing, empty or 256 characters or more (then nothing changes).
int WinvwSetCommandLetters(WinvwLetterTarget& target, const char* letters, bool enable);
// Enables or greys the command unless a letter holds it.
void WinvwEnableMenuItem(WinvwLetterTarget& target, int command, bool enable);
// Whether a letter holds the command.
bool WinvwCommandHeld(int command);
