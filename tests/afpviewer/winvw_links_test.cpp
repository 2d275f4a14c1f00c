// The page history, the link file resolution and what a second viewer is handed.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "afpviewer/winvw_links.h"

namespace {

// Exercises three separate parts on plain values, without a window or real files: a history that
// is recorded into and stepped through, a name resolver that asks a callback what is readable, and
// the text and arguments for a second viewer. An empty optional means there is no page to step to
// or nothing to hand over.
TEST(WinvwPageHistoryTest, ElevenPagesKeepTheLastTenAndBackWalksNineTimes) {
  WinvwPageHistory h;
  for (int page = 1; page <= 10; ++page) h.record(page);  // with page 0 from the open: eleven visited
  EXPECT_FALSE(h.canGoForward());
  std::vector<int> walked;
  while (h.canGoBack()) walked.push_back(*h.step(kWinvwShowBack));
  // Ten of the visited pages 0 to 10 are kept, 1 to 10; from 10 that leaves nine steps back.
  EXPECT_EQ(walked, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1})) << "page 0 is no longer kept";
  EXPECT_EQ(h.step(kWinvwShowBack), std::nullopt);
  EXPECT_TRUE(h.canGoForward());
  EXPECT_EQ(h.step(kWinvwShowForward), 2);
}

TEST(WinvwPageHistoryTest, ANewPageAfterGoingBackForgetsWhatLayAhead) {
  WinvwPageHistory h;
  for (int page : {3, 5, 7}) h.record(page);
  EXPECT_EQ(h.step(kWinvwShowBack), 5);
  EXPECT_EQ(h.step(kWinvwShowBack), 3);
  EXPECT_TRUE(h.canGoForward());
  // The history holds 0, 3, 5, 7 and stands at 3; recording 9 drops 5 and 7, so Back returns to 3.
  h.record(9);
  EXPECT_FALSE(h.canGoForward());
  EXPECT_EQ(h.step(kWinvwShowForward), std::nullopt);
  EXPECT_EQ(h.step(kWinvwShowBack), 3);
  EXPECT_EQ(h.step(kWinvwShowBack), 0);
  h.reset();
  EXPECT_EQ(h.index, 0);
  EXPECT_EQ(h.pages[0], 0);
  // After a reset, page 0 is the one entry and -1 marks the unused slot behind it.
  EXPECT_EQ(h.pages[1], -1);
}

TEST(WinvwLinkFile, NamesAreLookedForInEachFolderAndGetTheExtension) {
  std::set<std::string> present;
  // Captures the set by reference, so each assignment to present changes which files it reports.
  const auto readable = [&](const std::string& p) { return present.count(p) != 0; };
  const std::string folders = "/data/one;/data/two/;";
  // The first folder with the file wins, and a name found nowhere still gets its extension. A name
  // with a slash is not searched for: sub/x stays relative although /data/one/sub/x.afp is
  // readable.
  const struct {
    std::set<std::string> files;
    const char* name;
    const char* ext;
    const char* expected;
  } cases[] = {
      {{"/data/one/stmt.afp", "/data/two/stmt.afp"}, "stmt", "*.afp", "/data/one/stmt.afp"},
      {{"/data/two/stmt.afp"}, "stmt", "*.afp", "/data/two/stmt.afp"},
      {{}, "stmt", "*.afp", "stmt.afp"},
      {{"/data/two/stmt.txt"}, "stmt.txt", "*.afp", "/data/two/stmt.txt"},
      {{"/data/one/stmt"}, "stmt", "none", "/data/one/stmt"},
      {{}, "/abs/stmt", "*.afp", "/abs/stmt.afp"},
      {{"/data/one/../secret.afp", "/data/one/sub/x.afp"}, "../secret", "*.afp", "../secret"},
      {{"/data/one/sub/x.afp"}, "sub/x", "*.afp", "sub/x.afp"},
      {{}, "stmt", "*.afpdata.long", "stmt.afpdata"},
  };
  for (const auto& c : cases) {
    present = c.files;
    EXPECT_EQ(WinvwResolveLinkFile(c.name, folders, c.ext, readable), c.expected) << c.name << " " << c.ext;
  }
  present = {"\\DATA/x.afp"};
  EXPECT_EQ(WinvwResolveLinkFile("x", "", "*.afp", readable), "x.afp") << "no folder: the bare name";
}

TEST(WinvwLinkHandOver, TheTextIsOneTokenOrNothingIsHandedOver) {
  // A blank, a tab or an option-like word in target or page yields no text at all, yet an absolute
  // path such as /doc/x.afp passes despite its leading slash.
  const struct {
    const char* target;
    const char* page;
    std::optional<std::string> text;
  } cases[] = {
      {"/doc/x.afp", "", "/doc/x.afp"},
      {"x.afp", "", "x.afp"},
      {"/0", "", std::nullopt},
      {"/s:PAGE", "", std::nullopt},
      {"x.afp", "/s:P", std::nullopt},
      {"x.afp", "PAGE0002", "x.afp /s:PAGE0002"},
      {"x.afp /0", "", std::nullopt},
      {"x.afp", "P /0", std::nullopt},
      {"x.afp", "/0", std::nullopt},
      {"-0", "", std::nullopt},
      {"", "", std::nullopt},
      {"a\tb", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(WinvwHandOverText(c.target, c.page), c.text) << c.target << "|" << c.page;
  EXPECT_EQ(WinvwLinkedViewerArguments("/opt/bin", 'B'),
            (std::vector<std::string>{"/opt/bin/kvxwinvw", "/l", "/n", "/i:FDDEB"}));
}

}  // namespace
