// The main frame's pure parts: placement, the thumbnail and toolbar
// settings, the user-button switch, tooltips, the toolbar customisation and
// the menu texts.
#include <gtest/gtest.h>

#include <climits>

#include "tav/gui/frame/commands.h"
#include "tav/gui/frame/mainframe.h"

namespace {

// A size of 10 by 10 is raised to 20 by 20, and a position of 5000 is pulled back to 974 and 718,
// 50 short of the right and lower edges. At -100 a window 120 wide would show just 20 and moves to
// 0. Missing or unreadable numbers take their defaults one by one.
TEST(MainFramePlacement, MainSizeIsKeptOnTheVirtualScreen) {
  struct Case {
    const char* mainSize;
    int w, h;
    // Four percentages of pw and ph that override mainSize: "10,10,50,50" on 1280 by 1024 gives
    // 128, 102, 640 and 512, fractions cut off. With a number missing or unreadable the whole
    // switch is ignored and mainSize counts.
    const char* windowSwitch;
    int pw, ph;
    GuiFramePlacement want;
  } cases[] = {
      {"5000,5000,10,10", 1024, 768, nullptr, 1024, 768, {974, 718, 20, 20}},
      {"-100,-100,120,120", 1024, 768, nullptr, 1024, 768, {0, 0, 120, 120}},
      {"-40,-40,120,120", 1024, 768, nullptr, 1024, 768, {-40, -40, 120, 120}},  // 80 of it still shows
      {"", 1024, 768, nullptr, 1024, 768, {10, 10, 1004, 748}},
      {"30,40", 1024, 768, nullptr, 1024, 768, {30, 40, 1004, 748}},
      {"1,2,99999,99999", 1024, 768, nullptr, 1024, 768, {1, 2, 1024, 768}},
      {"abc,,300,200", 1024, 768, nullptr, 1024, 768, {10, 10, 300, 200}},
      {"1,2,3,4", 2560, 1024, "10,10,50,50", 1280, 1024, {128, 102, 640, 512}},
      {"100,100,300,200", 1280, 1024, "10,10,50", 1280, 1024, {100, 100, 300, 200}},
      {"100,100,300,200", 1280, 1024, "z", 1280, 1024, {100, 100, 300, 200}},
      {"100,100,300,200", 1280, 1024, "N", 1280, 1024, {100, 100, 300, 200}},
      {"100,100,300,200", 1280, 1024, "10,x,50,50", 1280, 1024, {100, 100, 300, 200}},
      // Percents far beyond the screen do not overflow on the way, and stop
      // at the edge of an int.
      {"100,100,300,200", 1280, 1024, "0,0,99999999,100", 1280, 1024, {0, 0, 1279999987, 1024}},
      {"100,100,300,200", 1280, 1024, "-99999999,0,50,50", 1280, 1024, {-1279999987, 0, 640, 512}},
      {"100,100,300,200", 1280, 1024, "0,-2147483648,2147483647,1", 1280, 1024, {0, INT_MIN, INT_MAX, 10}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GuiPlaceMainFrame(c.mainSize, c.w, c.h, c.windowSwitch, c.pw, c.ph), c.want)
        << c.mainSize << " /W " << (c.windowSwitch ? c.windowSwitch : "-");
  }
}

// The eighth number is the rows, held between 1 and 3, so 7 becomes 3; the ninth is the cells,
// held between 1 and 100. The -1 for absent cells is a default and is not pulled into that range.
TEST(MainFrameSettings, ThumbnailStateReadsBoundsAndWritesFourteenNumbers) {
  GuiThumbnailState s = GuiParseThumbnailState("1,0,1,0,0,1,0,7");
  EXPECT_EQ(s.rows(), 3);
  EXPECT_EQ(s.shown(), 1);
  EXPECT_EQ(s.cells(), -1);  // absent: the default, unbounded
  EXPECT_EQ(s.dockSide(), 1);
  EXPECT_EQ(GuiFormatThumbnailState(s), "1,0,1,0,0,1,0,3,-1,1,0,0,-1,-1");

  EXPECT_EQ(GuiFormatThumbnailState(GuiParseThumbnailState("")), "0,0,1,0,0,1,0,1,-1,1,0,0,-1,-1");
  struct Case {
    const char* text;
    int rows, cells;
  } cases[] = {{"0,0,0,0,0,0,0,2,0", 2, 1}, {"0,0,0,0,0,0,0,0,150", 1, 100}, {"0,0,0,0,0,0,0,2,99", 2, 99},
               {"0,0,0,0,0,0,0,-5,1", 1, 1}};
  for (const Case& c : cases) {
    GuiThumbnailState t = GuiParseThumbnailState(c.text);
    EXPECT_EQ(t.rows(), c.rows) << c.text;
    EXPECT_EQ(t.cells(), c.cells) << c.text;
  }
  // Reading stops at the first missing number; the rest keep their defaults.
  GuiThumbnailState gap = GuiParseThumbnailState("1,,1,1,1");
  EXPECT_EQ(gap.values[0], 1);
  EXPECT_EQ(gap.values[2], 1);
  // This is the value that proves the stop: the text has a 1 here, while the default is 0. The
  // third number is 1 either way.
  EXPECT_EQ(gap.values[3], 0);
  // More than fourteen: the extra numbers are ignored.
  EXPECT_EQ(GuiFormatThumbnailState(GuiParseThumbnailState("1,1,1,1,1,1,1,1,5,0,7,8,9,10,11,12")),
            "1,1,1,1,1,1,1,1,5,0,7,8,9,10");
}

TEST(MainFrameSettings, ToolbarAlign) {
  // The position is not taken over as written: 102 and 218 come back as 100 and 200. The last
  // number decides the direction, 2 for vertical and 1 for not.
  GuiToolbarAlign a = GuiParseToolbarAlign("4,102,218,2", false);
  EXPECT_EQ(a.side, 4);
  EXPECT_EQ(a.x, 100);
  EXPECT_EQ(a.y, 200);
  EXPECT_TRUE(a.vertical);
  EXPECT_FALSE(GuiParseToolbarAlign("4,0,0,1", false).vertical);
  GuiToolbarAlign none = GuiParseToolbarAlign("", true);
  EXPECT_EQ(none.side, 0);
  EXPECT_EQ(none.x, 1000);  // right-to-left: the far end
  EXPECT_EQ(none.y, 0);
  EXPECT_EQ(GuiParseToolbarAlign("", false).x, 0);
}

TEST(MainFrameSettings, ToolbarStateRoundTripsAndSkipsWhatDoesNotParse) {
  // A 0 is a separator; it may occur more than once and has to survive the round trip.
  std::vector<int> commands{32768, 0, 32771, 57607, 0, 33000};
  EXPECT_EQ(GuiParseToolbarState(GuiFormatToolbarState(commands)), commands);
  // Unlike the thumbnail state, a bad entry is skipped and reading goes on: the word, the empty
  // entry, the negative number and the one too large for an int drop out, and 33000 after them is
  // kept.
  EXPECT_EQ(GuiParseToolbarState("32768,junk,,-4,33000,99999999999"), (std::vector<int>{32768, 33000}));
  EXPECT_TRUE(GuiParseToolbarState("").empty());
}

// The count is held between 1 and 5, so 0 and -3 give 1 and 9 gives 5. Blanks around the library
// name go, the one inside it stays, and a resource that is not a number becomes 0.
TEST(MainFrameSettings, UserItemSwitch) {
  struct Case {
    const char* value;
    int count;
    const char* library;
    int resource;
  } cases[] = {{"3", 3, "", 0},        {"0", 1, "", 0},          {"", 1, "", 0},
               {"9,lib.so,7", 5, "lib.so", 7}, {"2, my lib.so ,x", 2, "my lib.so", 0}, {"-3,a", 1, "a", 0}};
  for (const Case& c : cases) {
    GuiUserItemsSwitch s = GuiParseUserItems(c.value);
    EXPECT_EQ(s.count, c.count) << c.value;
    EXPECT_EQ(s.library, c.library) << c.value;
    EXPECT_EQ(s.resource, c.resource) << c.value;
  }
}

TEST(MainFrameToolbar, CustomisationRules) {
  EXPECT_TRUE(GuiButtonMayCustomise(32768));
  EXPECT_TRUE(GuiButtonMayCustomise(33810));
  for (int added : {33304, 33308, 33330, 33334, 33340, 33344, 33350, 33359}) EXPECT_FALSE(GuiButtonMayCustomise(added)) << added;

  // The dialog listed the toolbar (32768, separator, 33304) then 33000 unticked.
  std::vector<int> items{32768, 0, 33304, 33000};
  std::vector<int> current{32768, 0, 33304};
  // The user ticked 33000, moved it first, and unticked 32768 and the user button.
  std::vector<int> order{3, ~0, 1, ~2};
  // Entries of order are indexes into items, and ~index marks an unticked one, which works for
  // index 0 too since ~0 is -1. So 3 gives 33000, ~0 drops 32768, 1 gives the separator, and ~2
  // still gives 33304, because a user button on the toolbar cannot be taken off.
  EXPECT_EQ(GuiCustomisedToolbar(items, order, current), (std::vector<int>{33000, 0, 33304}));
  // A user button that was not on the toolbar cannot be inserted.
  EXPECT_EQ(GuiCustomisedToolbar({32768, 33305}, {0, 1}, {32768}), (std::vector<int>{32768}));
  // An answer out of range is passed over.
  EXPECT_EQ(GuiCustomisedToolbar({32768}, {0, 7, ~9}, {32768}), (std::vector<int>{32768}));
}

TEST(MainFrameToolbar, TooltipsAreCutTo79CharactersWithoutSplittingOne) {
  EXPECT_EQ(GuiCutTooltip(std::string(100, 'a')), std::string(79, 'a'));
  std::string umlauts;
  for (int i = 0; i < 100; ++i) umlauts += "\xc3\xa4";
  // The limit counts characters, not bytes: 79 characters of two bytes each make 158.
  EXPECT_EQ(GuiCutTooltip(umlauts).size(), 158u);
  EXPECT_EQ(GuiCutTooltip("short"), "short");
  EXPECT_EQ(GuiCutTooltip("\xe2\x82"), "");  // a broken sequence at the end is dropped
}

TEST(AppCommands, MenuTextsShowAmpersandsLiterally) {
  EXPECT_EQ(GuiEscapeMenuText("A&B"), "A&&B");
  // Every ampersand is doubled on its own; a pair already there is not taken as escaped.
  EXPECT_EQ(GuiEscapeMenuText("&&"), "&&&&");
  EXPECT_EQ(GuiEscapeMenuText("Gr\xc3\xbc&n"), "Gr\xc3\xbc&&n");
  EXPECT_EQ(GuiEscapeMenuText(""), "");
}

// Positions 7 and -1, outside the known range, both end at 33400.
TEST(AppCommands, FindMenuAndHelpMap) {
  EXPECT_EQ(GuiFindMenuCommand(0), 57607);
  EXPECT_EQ(GuiFindMenuCommand(5), 33103);
  EXPECT_EQ(GuiFindMenuCommand(6), 57650);
  EXPECT_EQ(GuiFindMenuCommand(7), 33400);
  EXPECT_EQ(GuiFindMenuCommand(-1), 33400);
  struct Case {
    int asked, sent;
  } cases[] = {{328081, 329728}, {328085, 329732}, {328076, 329733}, {328080, 329737},
               {98840, 329738},  {98844, 329742},  {328086, -1},     {98237, -1}};
  // The first six cases are the ends of three runs of five: 328081 to 328085 shift by 1647, 328076
  // to 328080 by 1657, and 98840 to 98844 by 230898. A context outside them, such as 328086, gives
  // -1.
  for (const Case& c : cases) EXPECT_EQ(GuiMapHelpContext(c.asked), c.sent) << c.asked;
}

TEST(AppCommands, ReorderingPassesTheTextThroughWithinItsBuffer) {
  char out[500];
  GuiReorderTextProc("abc", out);
  EXPECT_STREQ(out, "abc");
  std::string longText(800, 'x');
  GuiReorderTextProc(longText.c_str(), out);
  // The buffer holds 500 bytes, so 800 characters are cut to 499 and the terminating zero still
  // fits.
  EXPECT_EQ(std::string(out).size(), 499u);
}

}  // namespace
