// The texts of the viewer's conversations: page lists, NEWFILE lines and
// the default application id.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afpviewer/winvw_dde.h"

namespace {

std::vector<int> used(const WinvwPageList& list) {
  std::vector<int> pages;
  for (int p : list.pages)
    if (p != -1) pages.push_back(p);
  return pages;
}

TEST(WinvwPageRange, RangesRunEitherWayAndAnEarlyStopKeepsWhatWasStoredWithoutTheFlag) {
  struct Case {
    const char* text;
    std::vector<int> pages;
    bool present;
  };
  const Case cases[] = {
      {"1-3,7", {1, 2, 3, 7}, true},
      {"5-2", {5, 4, 3, 2}, true},
      {"3,2,1", {3, 2, 1}, true},
      {"1,abc,3", {1}, false},
      {"123456789", {}, false},
      {"4,0", {4}, false},
      {"2-x", {}, false},
  };
  for (const Case& c : cases) {
    WinvwPageList list;
    WinvwParsePageRange(c.text, list);
    EXPECT_EQ(used(list), c.pages) << c.text;
    EXPECT_EQ(list.present, c.present) << c.text;
  }
  // A second parse starts from an empty list; a stopped one leaves the flag as it was.
  WinvwPageList list;
  WinvwParsePageRange("8", list);
  WinvwParsePageRange("9,x", list);
  EXPECT_EQ(used(list), std::vector<int>{9});
  EXPECT_TRUE(list.present);
  // Never more than 100 entries; a list cut there is not whole.
  WinvwPageList fresh;
  WinvwParsePageRange("1-150,5", fresh);
  EXPECT_EQ(fresh.pages[99], 100);
  EXPECT_FALSE(fresh.present);
}

TEST(WinvwNewFileText, SwitchesAndPathAsTheViewerTakesThem) {
  WinvwNewFile f = WinvwParseNewFile("/docs/a.afp /T:\"Monthly report\" /p:3 -f:F1X /G:G1 /S:INV7 /V:evening /0");
  EXPECT_EQ(f.path, "/docs/a.afp");
  EXPECT_EQ(f.title, "Monthly report");
  EXPECT_EQ(f.startPage, 3);
  EXPECT_EQ(f.formDefinition, "F1X");
  EXPECT_EQ(f.resourceGroup, "G1");
  EXPECT_EQ(f.pageName, "INV7");
  EXPECT_EQ(f.viewName, "evening");
  EXPECT_TRUE(f.temporary);
  // The second plain token is the path; a switch without ":" and an unknown one go with their token.
  f = WinvwParseNewFile("first.afp second.afp /T /X:zz");
  EXPECT_EQ(f.path, "second.afp");
  EXPECT_EQ(f.title, "");
  EXPECT_EQ(WinvwParseNewFile("/P:3").path, "");
  // Values are cut to their fields.
  f = WinvwParseNewFile("a.afp /T:\"" + std::string(60, 't') + "\" /V:" + std::string(20, 'v') + " /P:123456789");
  EXPECT_EQ(f.title.size(), 50u);
  EXPECT_EQ(f.viewName.size(), 16u);
  EXPECT_EQ(f.startPage, 12345678);
}

TEST(WinvwNewFileText, ThePrintConversationsSwitches) {
  WinvwPrintNewFile f = WinvwParsePrintNewFile("X.AFP /R:1-3,7 /Q:2 /A /T:Ledger");
  EXPECT_EQ(f.path, "X.AFP");
  EXPECT_EQ(used(f.pages), (std::vector<int>{1, 2, 3, 7}));
  EXPECT_TRUE(f.rangesGiven && f.pages.present);
  EXPECT_EQ(f.port, 2);
  EXPECT_TRUE(f.notes);
  EXPECT_EQ(f.title, "Ledger");
  EXPECT_EQ(WinvwParsePrintNewFile("a /Q:9").port, 1);
  f = WinvwParsePrintNewFile("/F:F1 /G:G2 /R");
  EXPECT_TRUE(f.formGiven && f.groupGiven);
  EXPECT_FALSE(f.rangesGiven) << "a value switch without ':' is skipped";
  EXPECT_EQ(f.path, "");
}

TEST(WinvwApplId, TheProgramNameLessItsPrefixUpToTheDot) {
  EXPECT_EQ(WinvwDefaultApplId("/opt/ostrell/bin/kvxwinvw"), "WINVW");
  EXPECT_EQ(WinvwDefaultApplId("C:\\ZYP\\KVXWINVW.EXE"), "WINVW");
  EXPECT_EQ(WinvwDefaultApplId("/bin/kvxlongprogramname"), "LONGPROG");
  EXPECT_EQ(WinvwDefaultApplId("viewer.bin"), "VIEWER");
  EXPECT_EQ(WinvwDefaultApplId("/bin/ab"), "");
}

}  // namespace
