// Documents in folders that users really have: the arguments the viewer is
// started with come through its command line as the same names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afpviewer/winvw_command_line.h"

namespace {

TEST(ViewerOddPaths, EveryArgumentIsReadBackAsItWasGiven) {
  const std::vector<std::string> paths = {
      "/srv/a \"x\" b.afp",       "/srv/\"quoted\".afp",  "/srv/J\xC3\xBCrgen's $HOME `id`;x.afp",
      "/srv/tab\there.afp",       "/srv/end\".afp",       "/srv/\xE6\x97\xA5\xE6\x9C\xAC/a b.afp",
      "/srv/two  blanks\"\".afp",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    WinvwStart() = WinvwStartValues{};
    std::string port, icon;
    WinvwParseCommandLine(WinvwJoinArguments({"/T:J\xC3\xBCrgen's \"June\"", "/L", path}), port, icon);
    EXPECT_EQ(WinvwStart().document, path);
    EXPECT_EQ(WinvwStart().title, "J\xC3\xBCrgen's \"June\"");
    EXPECT_TRUE(WinvwStart().noLogo);
  }
}

}  // namespace
