// Named views in the settings and the history of views.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

// Fixture for the saved views and the view history. The view, its history and the settings paths
// are process-wide, so SetUp resets all of them; the user key is deleted as well, since stored
// settings live there and not in the temporary folder.
class ViewerSavedViews : public ::testing::Test {
 protected:
  void SetUp() override {
    WinvwPaths() = WinvwSettingsLocation("", dir_.str(), false);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    WinvwView() = WinvwViewState{};
    WinvwClearViewHistory();
  }
  // Sets the live view's zoom, origin and selected area only; the paper size, presentation and
  // saved fields keep what they had. An area left out becomes four zeros.
  static void setView(int zoom, int x, int y, int l = 0, int t = 0, int r = 0, int b = 0) {
    WinvwViewState& v = WinvwView();
    v.zoomFactor = zoom;
    v.originX = x;
    v.originY = y;
    v.selectedArea[0] = l;
    v.selectedArea[1] = t;
    v.selectedArea[2] = r;
    v.selectedArea[3] = b;
  }
  // Counts a slot as used when its first number is not zero, so it relies on cleared slots holding
  // zero there.
  static int filled() {
    int n = 0;
    for (const auto& e : WinvwViewHistory()) n += e[0] != 0;
    return n;
  }
  ostrell::test::TempDir dir_;
};

TEST_F(ViewerSavedViews, ASavedViewIsWrittenAsDecimalTextsAndReadBackWithItsDefaults) {
  setView(800, 100, 200);
  WinvwView().paperSizeIndex = 3;
  WinvwView().presentation = kPortrait180;
  // Gives the history one entry, so that the later count of 0 shows the save emptied it.
  WinvwPushViewHistory();
  ASSERT_EQ(WinvwSaveView("View:ABC"), 1);
  const struct {
    const char* key;
    const char* value;
  } written[] = {{"Zoom", "800"},       {"OffsetX", "100"},    {"OffsetY", "200"},    {"ClipULPosX", "0"},
                 {"ClipULPosY", "0"},   {"ClipLRPosX", "0"},   {"ClipLRPosY", "0"},   {"PaperSize", "3"},
                 {"Presentation", "PORTRAIT180"}};
  for (const auto& w : written) EXPECT_EQ(WinvwSettingString("View:ABC", w.key, "<none>", 64), w.value) << w.key;
  EXPECT_EQ(WinvwView().savedZoomFactor, 800);
  EXPECT_EQ(WinvwView().savedOriginY, 200);
  EXPECT_EQ(filled(), 0) << "saving a view empties the history";

  const WinvwStoredView back = WinvwReadView("View:ABC");
  EXPECT_EQ(back.zoomFactor, 800);
  EXPECT_EQ(back.originX, 100);
  EXPECT_EQ(back.paperSizeIndex, 3);
  EXPECT_EQ(back.presentation, kPortrait180);
  EXPECT_TRUE(WinvwViewStored("View:ABC"));

  // A zoom of 0 or none, and a presentation text of none of the six, read as the defaults.
  WinvwStoreSetting("View:ODD", "Zoom", "0");
  WinvwStoreSetting("View:ODD", "Presentation", "SIDEWAYS");
  EXPECT_EQ(WinvwReadView("View:ODD").zoomFactor, 1000);
  EXPECT_EQ(WinvwReadView("View:ODD").presentation, kPortrait);
  // Keys under the section are not enough: with zoom "0" and an unknown presentation the view does
  // not count as stored.
  EXPECT_FALSE(WinvwViewStored("View:ODD"));
  const WinvwStoredView none = WinvwReadView("View:");
  EXPECT_EQ(none.zoomFactor, 1000);
  EXPECT_EQ(none.paperSizeIndex, 0);
  EXPECT_EQ(none.presentation, kPortrait);

  for (int p = 0; p <= 5; ++p) EXPECT_EQ(WinvwPresentationOfText(WinvwPresentationText(p)), p);
  // 9 lies outside the range 0 to 5 and falls back to the text of the default presentation.
  EXPECT_STREQ(WinvwPresentationText(9), "PORTRAIT");
}

TEST_F(ViewerSavedViews, TheHistoryKeepsTheFirstTenAndDropsARepeatFromTheThirdEntryOn) {
  // The area changes with i, so no push is dropped as a repeat and only the limit of ten is at
  // work.
  for (int i = 1; i <= 11; ++i) {
    setView(1000, 0, 0, i, i, 100 + i, 100 + i);
    WinvwPushViewHistory();
  }
  EXPECT_EQ(filled(), 10);
  // The fourth number of an entry is the area's left edge: 10 from the tenth push. Had the entries
  // shifted, it would be 11.
  EXPECT_EQ(WinvwViewHistory()[9][3], 10) << "the eleventh push is dropped, nothing shifted";

  // The same zoom and area twice: kept as the second entry, dropped as the third.
  WinvwClearViewHistory();
  setView(500, 1, 2, 10, 10, 50, 50);
  WinvwPushViewHistory();
  setView(500, 7, 8, 10, 10, 50, 50);
  WinvwPushViewHistory();
  EXPECT_EQ(filled(), 2);
  setView(500, 9, 9, 10, 10, 50, 50);
  WinvwPushViewHistory();
  EXPECT_EQ(filled(), 2) << "only the origin differs from the latest";
}

TEST_F(ViewerSavedViews, APopRestoresTheLatestViewAndAnEmptyHistoryGivesTheWholeSheet) {
  setView(400, 30, 40, 1, 2, 3, 4);
  WinvwPushViewHistory();
  // Moves the live view away from 400, so the values checked after the pop must come from the
  // history.
  setView(200, 0, 0);
  EXPECT_EQ(WinvwPopViewHistory(), 1);
  // A reference to the live state, so the checks after the later pops see the new values without
  // fetching it again.
  const WinvwViewState& v = WinvwView();
  EXPECT_EQ(v.zoomFactor, 400);
  EXPECT_EQ(v.originX, 30);
  EXPECT_EQ(v.originY, 40);
  EXPECT_EQ(v.selectedArea[3], 4);
  EXPECT_EQ(filled(), 0);

  WinvwPopViewHistory();
  EXPECT_EQ(v.zoomFactor, 1000);
  EXPECT_EQ(v.originX, 0);
  EXPECT_FALSE(v.hasSelectedArea());

  // Two entries: the pop takes the second and leaves the first.
  setView(900, 0, 0, 5, 5, 9, 9);
  WinvwPushViewHistory();
  setView(800, 0, 0, 6, 6, 9, 9);
  WinvwPushViewHistory();
  WinvwPopViewHistory();
  // Taking the first entry instead would give 900.
  EXPECT_EQ(v.zoomFactor, 800);
  EXPECT_EQ(filled(), 1);
}

TEST_F(ViewerSavedViews, TheNameListIsCutAtEachPairOfSemicolons) {
  // Names come back in upper case, and "tail" is lost because no pair of semicolons closes it.
  EXPECT_EQ(WinvwViewNamesOf("abc;;B;;tail"), (std::vector<std::string>{"ABC", "B"})) << "no name after the last pair";
  EXPECT_TRUE(WinvwViewNamesOf("").empty());
  // The whole name must match: a plain search for "B;;" would hit inside "AB;;" first and leave
  // "AB;;" broken.
  EXPECT_EQ(WinvwWithoutViewName("AB;;B;;", "B"), "AB;;");
  EXPECT_EQ(WinvwWithoutViewName("B;;AB;;BA;;", "B"), "AB;;BA;;");
}

}  // namespace
