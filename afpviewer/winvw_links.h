// The page history the page changes keep, and what following a link works
// out before anything is started: where its file lies, what a second viewer
// is started with and what it is handed.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

// Ten pages and an index; entries after the index are -1 when nothing lies ahead.
struct WinvwPageHistory {
  int pages[10] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  int index = 0;
  // A closed or newly opened document: page 0 only.
  void reset() { *this = WinvwPageHistory{}; }
  // A new page: it follows the index, and what lay ahead is forgotten; at
  // the tenth the oldest page is lost.
  void record(int page);
  // Back (569) or forward (570): the page there, nothing when there is none.
  std::optional<int> step(int command);
  bool canGoBack() const { return index >= 1; }
  bool canGoForward() const { return index < 9 && pages[index + 1] != -1; }
};
WinvwPageHistory& WinvwHistory();

inline constexpr int kWinvwShowNew = 0, kWinvwShowBack = 569, kWinvwShowForward = 570;

// The file a link names, with the AfpExt extension when the name has no ".":
// a name starting with "/" as it is; otherwise the first of the ViewDataPath
// folders (";"-separated) where it can be read, else the bare name. A name
// that would leave its folder (".." or a "/" inside) is never joined to one.
std::string WinvwResolveLinkFile(const std::string& name, const std::string& viewDataPath, const std::string& afpExt,
                                 const std::function<bool(const std::string&)>& readable);

// What the second viewer is handed over its NEWFILE poke: the target and,
// with a page name, " /s:" and the name. Nothing when the text would read as
// more than one token or as a switch to the receiving viewer (a blank in the
// target or page name, or either starting with "-", or being "/x" or "/x:...").
std::optional<std::string> WinvwHandOverText(const std::string& target, const std::string& pageName);

// The program and argument vector of the second viewer for a link letter.
std::vector<std::string> WinvwLinkedViewerArguments(const std::string& programFolder, char linkLetter);
