// The viewer's command line and the command letters.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "afpviewer/winvw_command_line.h"

namespace {

// The parser writes into the shared start values, so they are reset first and nothing carries over
// from an earlier line. The caller gets a copy, which a later parse does not alter. Port and icon
// are handed out only when asked for.
WinvwStartValues parse(const std::string& line, std::string* port = nullptr, std::string* icon = nullptr) {
  WinvwStart() = WinvwStartValues{};
  std::string p, i;
  WinvwParseCommandLine(line, p, i);
  if (port != nullptr) *port = p;
  if (icon != nullptr) *icon = i;
  return WinvwStart();
}

TEST(ViewerCommandLine, SwitchesAndDocumentsReadAsListed) {
  const std::string sixty(60, 't');
  std::string port, icon;
  // Overlong values are cut, not refused: 60 letters of title become 50, and the 20 letters after
  // /D: become 12. A dash and a small letter work like a slash and a capital, and the unlisted
  // /x:zz leaves no trace in the values checked.
  WinvwStartValues v = parse("/T:\"" + sixty + "\" first.afp /D:ABCDEFGHIJKLMNOPQRST -p:3 /C:myicon /x:zz \"my doc.afp\"",
                             &port, &icon);
  EXPECT_EQ(v.title, std::string(50, 't'));
  EXPECT_EQ(port, "ABCDEFGHIJKL");
  EXPECT_EQ(icon, "myicon");
  EXPECT_EQ(v.startPage, 3);
  EXPECT_EQ(v.document, "my doc.afp") << "the last document named wins";

  // Quotes keep blanks inside a value, even leading ones as in "  A 1". The 25 letters after /V:
  // are cut to 19 and the 15 after /I: to 8.
  v = parse("/T:\"Monthly report\" /S:\"PAGE 7\" /Y:Account /Z:\"  A 1\" /V:" + std::string(25, 'v') + " /I:APPLICATIONNAME x");
  EXPECT_EQ(v.title, "Monthly report");
  EXPECT_EQ(v.pageName, "PAGE 7");
  EXPECT_EQ(v.indexGroup, "Account");
  EXPECT_EQ(v.indexValue, "  A 1");
  EXPECT_EQ(v.viewName.size(), 19u);
  EXPECT_EQ(v.ddeName, "APPLICAT");

  for (const char* line : {"/P:1 a.afp", "/P:0 a.afp", "/P: a.afp", "/P:x a.afp"})
    EXPECT_LE(parse(line).startPage, 1) << line;
  // Zero is kept as zero and not raised to 1.
  EXPECT_EQ(parse("/P:0 a.afp").startPage, 0);

  // The title depends on a document being named, while the two flags stand without one.
  v = parse("/T:Title /L /0");
  EXPECT_TRUE(v.title.empty()) << "no document: no title";
  EXPECT_TRUE(v.noLogo);
  EXPECT_TRUE(v.temporary);

  // Text glued to -B or -N is dropped with its token, so neither x.afp nor doc.afp becomes the
  // document. -N bars opening and, with instance letter B, gives link letter C.
  v = parse("-Bx.afp -Ndoc.afp -P3 /W:other.afp");
  EXPECT_EQ(v.instanceLetter, 'B');
  EXPECT_EQ(v.linkLetter, 'C');
  EXPECT_TRUE(v.openBarred);
  EXPECT_EQ(v.document, "other.afp");
  EXPECT_EQ(v.startPage, 0) << "a switch without its colon goes with its token";

  // A leading slash alone does not make a switch. The path is taken whole, and the switches on
  // both sides of it still count.
  v = parse("/L /P:3 /srv/reports/r.afp /B");
  EXPECT_EQ(v.document, "/srv/reports/r.afp") << "a path is no switch";
  EXPECT_EQ(v.startPage, 3);
  EXPECT_EQ(v.instanceLetter, 'B');

  // The letters after /M: work as in the ViewerLetters tests, where O bars opening.
  EXPECT_EQ(parse("/M:ox a.afp").openBarred, true);
}

// The line is read to its 255th character. A document path the limit falls
// inside is not named, cut, as another file: it is kept whole to be told.
TEST(ViewerCommandLine, ALongLineIsReadToItsFirst255Characters) {
  // This path has 5 + 300 + 4 = 309 characters, so it passes the limit even when it stands alone
  // on the line.
  const std::string path = "/srv/" + std::string(300, 'p') + ".afp";
  const std::string blanks = "/srv/my docs/" + std::string(300, 'q') + ".afp";
  const std::string fits = "/srv/" + std::string(150, 'f') + ".afp";
  struct Case {
    std::string line, document, tooLong, title;
  };
  // In the fifth case the path takes 159 characters and the title switch ends at 223. The value of
  // /V: begins after 227, so the limit falls 28 letters into it and the document stays whole. The
  // quotes of the last case shift this by two and are not part of the name.
  const Case cases[] = {
      {path, "", path, ""},
      {"/L " + WinvwJoinArguments({blanks}), "", blanks, ""},
      {"/W:" + path, "", path, ""},
      {"/T:Title " + path, "", path, ""},
      {fits + " /T:" + std::string(60, 't') + " /V:" + std::string(100, 'v'), fits, "", std::string(50, 't')},
      {"\"" + fits + "\" /T:" + std::string(60, 't') + " /V:" + std::string(100, 'v'), fits, "", std::string(50, 't')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 40));
    const WinvwStartValues v = parse(c.line);
    EXPECT_EQ(v.document, c.document);
    EXPECT_EQ(v.documentTooLong, c.tooLong);
    EXPECT_EQ(v.title, c.title);
  }
  // The helper parse() would reset the start values, so the parser is called directly to show that
  // the earlier document survives.
  WinvwStart() = WinvwStartValues{};
  WinvwStart().document = "kept.afp";
  std::string p, i;
  WinvwParseCommandLine("", p, i);
  EXPECT_EQ(WinvwStart().document, "kept.afp") << "an empty line changes nothing";
}

TEST(ViewerCommandLine, ArgumentsWithBlanksAreQuotedAsTheParserReadsThem) {
  // The quotes go after the colon of a switch, not around the whole argument, and an argument
  // without blanks gets none.
  const std::string line = WinvwJoinArguments({"/T:Monthly report", "/L", "/srv/my docs/r.afp"});
  EXPECT_EQ(line, "/T:\"Monthly report\" /L \"/srv/my docs/r.afp\"");
  WinvwStartValues v = parse(line);
  EXPECT_EQ(v.title, "Monthly report");
  EXPECT_EQ(v.document, "/srv/my docs/r.afp");
}

// What the letters did to the frame.
struct RecordingFrame : WinvwLetterTarget {
  // The set greyed follows each enable and disable, so it shows the present state. The set
  // destroyed only grows, because a removed button has no way back through this interface.
  std::set<int> greyed, destroyed;
  bool minimize = true, maximize = true, close = true;
  void enableCommand(int command, bool enable) override {
    if (enable) greyed.erase(command);
    else greyed.insert(command);
  }
  void destroyButton(int id) override { destroyed.insert(id); }
  void setMinimizeBox(bool on) override { minimize = on; }
  void setMaximizeBox(bool on) override { maximize = on; }
  void setCloseAllowed(bool allowed) override { close = allowed; }
};

class ViewerLetters : public ::testing::Test {
 protected:
  void SetUp() override {
    // Letters and start values are shared by the whole program, so both are cleared or one test's
    // held commands would leak into the next.
    WinvwLetters() = WinvwCommandLetters{};
    WinvwStart() = WinvwStartValues{};
  }
  RecordingFrame frame_;
};

TEST_F(ViewerLetters, OAndXBarOpeningAndClosingAndHoldTheirCommands) {
  // Small letters count and the blank between them is skipped. O greys 501 and removes its button,
  // while X greys 509 and refuses closing.
  ASSERT_EQ(WinvwSetCommandLetters(frame_, "o x", false), 1);
  EXPECT_EQ(frame_.greyed, (std::set<int>{501, 509}));
  EXPECT_EQ(frame_.destroyed, (std::set<int>{501}));
  EXPECT_FALSE(frame_.close);
  EXPECT_TRUE(WinvwLetters().closeRefused);
  EXPECT_TRUE(WinvwStart().openBarred);
  // Every enabling passes the guard: a held command stays grey.
  WinvwEnableMenuItem(frame_, 501, true);
  // Command 500 is not held by a letter, so it can be greyed and enabled freely while 501 stays
  // grey.
  WinvwEnableMenuItem(frame_, 500, false);
  EXPECT_EQ(frame_.greyed, (std::set<int>{500, 501, 509}));
  WinvwEnableMenuItem(frame_, 500, true);
  // Order and case of the letters need not match the call that set them. Nothing is grey
  // afterwards because 500 was enabled just before.
  ASSERT_EQ(WinvwSetCommandLetters(frame_, "XO", true), 1);
  EXPECT_TRUE(frame_.greyed.empty());
  EXPECT_TRUE(frame_.close);
  EXPECT_FALSE(WinvwStart().openBarred);
}

TEST_F(ViewerLetters, EnablingNBringsTheCommandBackButNotItsButtons) {
  WinvwSetCommandLetters(frame_, "N", false);
  // The ids come in pairs 20000 apart, such as 580 and 20580, the two buttons the toolbar shows in
  // turn for one command. Both have to go.
  EXPECT_EQ(frame_.destroyed, (std::set<int>{580, 583, 584, 20580, 20583, 20584}));
  WinvwSetCommandLetters(frame_, "n", true);
  EXPECT_EQ(frame_.greyed.count(580), 0u);
  EXPECT_EQ(frame_.destroyed.size(), 6u);
  WinvwSetCommandLetters(frame_, "HI", false);
  EXPECT_FALSE(frame_.minimize);
  EXPECT_FALSE(frame_.maximize);
  WinvwSetCommandLetters(frame_, "Kj", false);
  EXPECT_EQ(WinvwLetters().held, 0u) << "letters not listed do nothing";
}

TEST_F(ViewerLetters, AMissingEmptyOrLongTextChangesNothing) {
  EXPECT_EQ(WinvwSetCommandLetters(frame_, nullptr, false), 0);
  EXPECT_EQ(WinvwSetCommandLetters(frame_, "", false), 0);
  // The limit is 255 characters: 256 are refused as a whole rather than cut, and 255 are accepted.
  // Repeating a letter has the same effect as giving it once.
  EXPECT_EQ(WinvwSetCommandLetters(frame_, std::string(256, 'C').c_str(), false), 0);
  EXPECT_TRUE(frame_.greyed.empty());
  EXPECT_EQ(WinvwSetCommandLetters(frame_, std::string(255, 'C').c_str(), false), 1);
  EXPECT_EQ(frame_.greyed, (std::set<int>{500}));
}

}  // namespace
