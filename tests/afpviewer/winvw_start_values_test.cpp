// What the viewer's start works out before any window: title, help path,
// accelerator bindings and the output record's pens and brushes.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "afpviewer/winvw_start_values.h"

namespace {

// Instance 0 adds no number even with a session, and without a session the number is left out. The
// letter follows in either case, as in "Viewer:3B", and 0 means no letter. A title of 70
// characters is cut to 59.
TEST(ViewerStartValues, TitleCarriesInstanceOnlyWithSessionId) {
  const std::string longTitle(70, 'k');
  struct Case {
    std::string program;
    int instance;
    bool session;
    char letter;
    std::string want;
  } cases[] = {
      {"Viewer", 0, true, 0, "Viewer"},       {"Viewer", 2, true, 0, "Viewer:2"},
      {"Viewer", 2, false, 'B', "ViewerB"},   {"Viewer", 3, true, 'B', "Viewer:3B"},
      {longTitle, 0, true, 0, std::string(59, 'k')},
  };
  for (const Case& c : cases)
    EXPECT_EQ(WinvwFrameTitle(c.program, c.instance, c.session, c.letter), c.want) << c.want;
}

TEST(ViewerStartValues, HelpPathPrefersResourceFolderAndRefusesLongFolders) {
  std::set<std::string> present;
  // Captures the set by reference, so a path inserted later counts as present from then on,
  // without touching the disk.
  const auto exists = [&present](const std::string& p) { return present.count(p) != 0; };
  EXPECT_EQ(WinvwHelpPath("/opt/kvx", "/srv/res", exists), "/opt/kvx/kvxwinvw.htb") << "no file in the resource folder";
  present.insert("/srv/res/kvxwinvw.htb");
  EXPECT_EQ(WinvwHelpPath("/opt/kvx", "/srv/res", exists), "/srv/res/kvxwinvw.htb");
  EXPECT_EQ(WinvwHelpPath("/opt/kvx", "", exists), "/opt/kvx/kvxwinvw.htb");

  // The slash and file name take 13 characters: 242 + 13 = 255 still fits, 243 + 13 = 256 does
  // not.
  const std::string at242 = "/" + std::string(241, 'f'), at243 = at242 + "g";
  EXPECT_EQ(WinvwHelpPath(at242, "", exists), at242 + "/kvxwinvw.htb");
  EXPECT_EQ(WinvwHelpPath(at243, "", exists), "") << "243 characters leave no usable path";
  // The long program folder does no harm when the resource folder has the file, since that path is
  // returned instead.
  EXPECT_EQ(WinvwHelpPath(at243, "/srv/res", exists), "/srv/res/kvxwinvw.htb");
}

TEST(ViewerStartValues, AcceleratorIdsRunTheirBoundCommandWhileEnabled) {
  const auto all = [](int) { return true; };
  struct Case {
    int accel, command;
  } bound[] = {{900, 520}, {901, 540}, {902, 567}, {904, 568}, {912, 565}, {913, 566},
               {922, 569}, {923, 570}, {956, 541}, {968, 501}, {979, 544}};
  for (const Case& c : bound) EXPECT_EQ(WinvwAcceleratorCommand(c.accel, all), c.command) << c.accel;
  // 501 is a command number, not an accelerator id, so it gives 0 like the unbound ids.
  for (int unbound : {903, 907, 914, 927, 955, 978, 928, 953, 980, 501})
    EXPECT_EQ(WinvwAcceleratorCommand(unbound, all), 0) << unbound;
  // The callback is asked about the command, 565, and not about the accelerator id 912.
  EXPECT_EQ(WinvwAcceleratorCommand(912, [](int c) { return c != 565; }), 0) << "a greyed command is not run";

  int records = 0;
  std::set<int> ids;
  // The table ends at a record whose id is 0. Collecting the ids in a set shows duplicates, as the
  // set would then be smaller than the record count; being sorted, it also gives the lowest and
  // highest id.
  for (const WinvwAccelKey* k = WinvwAccelKeys(); k->accelId != 0; ++k, ++records) ids.insert(k->accelId);
  EXPECT_EQ(records, 54);
  EXPECT_EQ(ids.size(), 54u);
  EXPECT_EQ(*ids.begin(), 900);
  EXPECT_EQ(*ids.rbegin(), 979);
}

TEST(ViewerStartValues, DrawingObjectsPairPensAndBrushesByColour) {
  using namespace ostrell::gdi;
  const WinvwDrawingObjects o = WinvwMakeDrawingObjects();
  const Colour want[7] = {rgb(0, 0, 0),   rgb(255, 255, 255), rgb(128, 128, 128), rgb(180, 0, 0),
                          rgb(0, 180, 0), rgb(0, 0, 180),     rgb(200, 200, 0)};
  // A pen and a brush at the same index share a colour. Index 7 holds the null pair, which draws
  // nothing.
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(o.pens[i].colour, want[i]) << i;
    EXPECT_EQ(o.brushes[i].colour, want[i]) << i;
    EXPECT_EQ(o.pens[i].style, PenStyle::Solid);
  }
  EXPECT_EQ(o.pens[7].style, PenStyle::Null);
  EXPECT_EQ(o.brushes[7].style, BrushStyle::Null);
  EXPECT_EQ(o.dottedRed.style, PenStyle::Dot);
  EXPECT_EQ(o.dottedRed.colour, want[3]);
}

}  // namespace

namespace {

// The flag chooses the text: false takes the first and ignores the count of 5, true takes the
// second. Places are filled by their number and not by their order, so "%2: %1" puts the count 250
// before page 12.
TEST(ViewerStatusFields, PageFieldTakesTheCountOnlyOnceItIsKnown) {
  EXPECT_EQ(WinvwPageFieldText("Page %1", "Page %1 of %2", 3, 5, false), "Page 3");
  EXPECT_EQ(WinvwPageFieldText("Page %1", "Page %1 of %2", 3, 6, true), "Page 3 of 6");
  EXPECT_EQ(WinvwPageFieldText("%1", "%2: %1", 12, 250, true), "250: 12") << "the language orders the numbers";
  EXPECT_EQ(WinvwPageFieldText("Page", "of", 1, 2, true), "of") << "a text without places stays";
}

}  // namespace
