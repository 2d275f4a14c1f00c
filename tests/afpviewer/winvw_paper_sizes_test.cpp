// The paper size table's user entries and the list's text of a name.
#include <gtest/gtest.h>

#include <string>

#include "afpviewer/winvw_paper_sizes.h"

namespace {

TEST(WinvwPaperSizes, AUserSizeIsTwoNumbersAmongBlanksAndCommas) {
  struct Case {
    const char* text;
    int width, height;
  } cases[] = {
      {"10000, 14000", 10000, 14000},
      {"10000 14000", 10000, 14000},
      {" ,,10000twips,, 14000", 10000, 14000},
      {"9000", 9000, 0},
      {"wide 14000", 0, 14000},
  };
  for (const Case& c : cases) {
    // Starts at 1 by 1, so that a 0 in a case shows that the parser wrote it. A lone number is the
    // width, and the word in "wide 14000" takes the width's place as 0.
    WinvwPaperSize size{1, 1};
    ASSERT_TRUE(WinvwParsePaperSize(c.text, size)) << c.text;
    EXPECT_EQ(size.width, c.width) << c.text;
    EXPECT_EQ(size.height, c.height) << c.text;
  }
  WinvwPaperSize kept{1, 2};
  EXPECT_FALSE(WinvwParsePaperSize("", kept));
  EXPECT_EQ(kept.width, 1);

  WinvwSetUserPaperSizes("10000, 14000", "");
  // Entries 31 and 32 are the user's two sizes.
  EXPECT_EQ(WinvwPaperSizes()[31].width, 10000);
  EXPECT_EQ(WinvwPaperSizes()[31].height, 14000);
  EXPECT_EQ(WinvwPaperSizes()[32].width, 12240) << "an empty setting keeps the letter size";
  // Empty settings bring back the letter size instead of keeping the last value. This also takes
  // the 10000 by 14000 out of the shared table before other tests run.
  WinvwSetUserPaperSizes("", "");
  EXPECT_EQ(WinvwPaperSizes()[31].height, 15840);
  EXPECT_EQ(&WinvwPaperSizeAt(33), &WinvwPaperSizeAt(0)) << "an index past the table reads as the first";
}

TEST(WinvwPaperSizes, TheListTurnsThe27thCharacterIntoATab) {
  // Six letters and 21 blanks are 27 characters, so the last blank, at index 26, becomes the tab
  // and the size follows from index 27.
  const std::string name = std::string("Letter").append(21, ' ') + "8.5 x 11 in";
  const std::string text = WinvwPaperSizeListText(name);
  EXPECT_EQ(text.find('\t'), 26u);
  EXPECT_EQ(text.substr(27), "8.5 x 11 in");
  EXPECT_EQ(WinvwPaperSizeListText("A4"), "A4");
  EXPECT_EQ(WinvwPaperSizeListText(std::string(80, 'x')).size(), 49u) << "the name's buffer holds 50 characters";
}

}  // namespace
