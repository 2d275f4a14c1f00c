// Documents and print files in folders that users really have: the print
// utility's arguments come through its command line as the same names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afpprint/presso_command_line.h"
#include "afpviewer/winvw_command_line.h"

namespace {

TEST(PressoOddPaths, EveryArgumentIsReadBackAsItWasGiven) {
  const std::vector<std::string> paths = {
      "/srv/a \"x\" b.afp", "/srv/J\xC3\xBCrgen's $HOME `id`;x.afp", "/srv/tab\there.afp",
      "/srv/end\".afp",     "/srv/\xE6\x97\xA5\xE6\x9C\xAC/a b.afp",
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const std::string out = path + ".pdf";
    const PressoCommandLine c = PressoParseCommandLine(WinvwJoinArguments({"/O:" + out, "/P", path}));
    EXPECT_EQ(c.documentPath, path);
    EXPECT_EQ(c.printToFile, out);
    EXPECT_FALSE(c.showPrintDialog);
  }
}

// The print goes to the file named, however deep its folder: a name cut
// short would put it in another file.
TEST(PressoOddPaths, APrintFileIsNamedWhole) {
  const std::string out = "/srv/J\xC3\xBCrgen/" + std::string(300, 'o') + "/print.pdf";
  EXPECT_EQ(PressoParseCommandLine(WinvwJoinArguments({"/O:" + out, "/P", "doc.afp"})).printToFile, out);
}

}  // namespace
