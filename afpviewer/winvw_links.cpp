/*
 * Keeps the trail of visited pages and prepares what following a link needs, without starting
 * anything itself. The history is one shared object that records new pages and steps through old
 * ones. For a link, the file name is resolved against a folder list through the caller's
 * `readable` test, and separate functions build the second viewer's arguments and the text handed
 * to it.
 */
#include "afpviewer/winvw_links.h"

#include <algorithm>

void WinvwPageHistory::record(int page) {
  if (index < 9) {
    pages[++index] = page;
    // With the index now at 3, entries 4 to 9 become -1, so forward has nowhere to go after a new
    // page.
    std::fill(pages + index + 1, pages + 10, -1);
  } else {
    // Shifts all entries down by one; the index stays at 9, where the new page goes.
    std::copy(pages + 1, pages + 10, pages);
    pages[9] = page;
  }
}

std::optional<int> WinvwPageHistory::step(int command) {
  // A command that is neither back nor forward gives -1 and so ends as no page, with the index
  // unchanged.
  const int to = command == kWinvwShowBack ? index - 1 : command == kWinvwShowForward ? index + 1 : -1;
  if (to < 0 || to > 9 || pages[to] < 0) return std::nullopt;
  index = to;
  return pages[to];
}

WinvwPageHistory& WinvwHistory() {
  static WinvwPageHistory h;
  return h;
}

namespace {

std::string withExtension(const std::string& path, const std::string& afpExt) {
  if (path.find('.') != std::string::npos) return path;
  const std::size_t dot = afpExt.find('.');
  // Takes the extension from its first dot on, so "*.afp" adds ".afp"; without a dot nothing is
  // added.
  return dot == std::string::npos ? path : path + afpExt.substr(dot);
}

// Stays inside whatever folder it is joined to.
bool staysInFolder(const std::string& name) {
  if (name.empty() || name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return false;
  return name != "." && name != "..";
}

}  // namespace

std::string WinvwResolveLinkFile(const std::string& name, const std::string& viewDataPath, const std::string& afpExt,
                                 const std::function<bool(const std::string&)>& readable) {
  const std::string ext = afpExt.substr(0, 9);
  if (!name.empty() && name.front() == '/') return withExtension(name, ext);
  std::string folders = viewDataPath.substr(0, 255);
  if (!folders.empty() && folders.back() == ';') folders.pop_back();
  if (staysInFolder(name)) {
    std::size_t start = 0;
    while (start <= folders.size()) {
      // The last folder has no ";" after it; find then gives npos, and min turns that into the end
      // of the text. The start moves past the size, which ends the loop.
      const std::size_t end = std::min(folders.find(';', start), folders.size());
      std::string folder = folders.substr(start, end - start);
      start = end + 1;
      std::replace(folder.begin(), folder.end(), '\\', '/');
      if (folder.empty()) continue;
      const std::string path = withExtension(folder.back() == '/' ? folder + name : folder + "/" + name, ext);
      if (readable(path)) return path;
    }
  }
  return withExtension(name, ext);
}

std::optional<std::string> WinvwHandOverText(const std::string& target, const std::string& pageName) {
  // The receiving viewer's command line takes "-x..." always, and "/x" or
  // "/x:..." (not a path such as "/docs/a.afp"), as a switch.
  const auto token = [](const std::string& s) {
    if (s.empty() || s.find_first_of(" \t\r\n") != std::string::npos || s.front() == '-') return false;
    return !(s.front() == '/' && (s.size() == 2 || s[2] == ':'));
  };
  if (!token(target) || (!pageName.empty() && !token(pageName))) return std::nullopt;
  return pageName.empty() ? target : target + " /s:" + pageName;
}

// The letter is appended to the last argument: 'B' gives "/i:FDDEB". An empty folder leaves the
// bare program name.
std::vector<std::string> WinvwLinkedViewerArguments(const std::string& programFolder, char linkLetter) {
  const std::string program = programFolder.empty() ? std::string("kvxwinvw") : programFolder + "/kvxwinvw";
  return {program, "/l", "/n", std::string("/i:FDDE") + linkLetter};
}
