// The rules between the permission check boxes, without a display: what one
// click leaves of the three words of an application-group permission, and of
// a folder's PERMS on the folder pages.
#include <gtest/gtest.h>

#include <cstdio>

#include "tav/admin/perms_page_common.h"

namespace {

// Table-driven checks of the permission box rules: each row holds the words before a click, the
// box and its new state, and the words that must be left. A rule function changes the words and
// the enable flags in place, so each loop works on copies made fresh for its row.
// Application-group rows carry three words, folder rows one, and every comparison carries the
// row's description into the failure message.
struct AgCase {
  const char* what;
  AdmApplGroupBits before;
  int box;
  bool checked;
  AdmApplGroupBits after;
  // Compared for box 1010 alone; in rows for other boxes these two values have no effect.
  bool accessEnabled, viewsEnabled;
};

// Comparing the rendered text checks all three words at once and shows them in hex on a failure.
// Three 32-bit values need at most 36 characters, so the buffer cannot cut one off.
std::string text(const AdmApplGroupBits& b) {
  char out[64];
  std::snprintf(out, sizeof out, "{%#x, %#x, %#x}", b.idPerms, b.docPerms, b.annPerms);
  return out;
}

TEST(PermissionBoxRules, EachApplicationGroupBoxLeavesTheBitsItsRuleGives) {
  // Linked bits move together: unchecking 1235 turns document word 0x31 into 0x01, because 0x10
  // and 0x20 both go. Unchecking 1339 or 1010 reduces a note word of 0x7F to 0x30, the pair behind
  // 1242 and 1243.
  const AgCase cases[] = {
      {"access grants the default set", {0, 0, 0}, 1339, true, {0x01, 0x71, 0x03}, true, true},
      {"access taken away clears all but the two hidden note bits", {0x0F, 0x7F, 0x7F}, 1339, false, {0, 0, 0x30}, true, true},
      {"logical views without access bring the default set", {0, 0, 0}, 1340, true, {0x09, 0x71, 0x03}, true, true},
      {"logical views with access bring nothing else", {0x01, 0x01, 0}, 1340, true, {0x09, 0x01, 0}, true, true},
      {"logical views taken away take administering", {0x0F, 0x73, 0x43}, 1340, false, {0x01, 0x73, 0x43}, true, true},
      {"administer grants the full set and locks access and views", {0, 0, 0}, 1010, true, {0x0F, 0x73, 0x43}, false, false},
      {"one administering bit unchecked gives nothing", {0x03, 0x7F, 0x7F}, 1010, false, {0, 0, 0x30}, true, true},
      {"a document box ensures access alone", {0, 0, 0}, 1231, true, {0x01, 0x02, 0}, true, true},
      {"a document box unchecked takes its own bit", {0x01, 0x7F, 0}, 1233, false, {0x01, 0x77, 0}, true, true},
      {"print brings fax", {0, 0, 0}, 1234, true, {0x01, 0x30, 0}, true, true},
      {"fax taken away takes print", {0x01, 0x31, 0}, 1235, false, {0x01, 0x01, 0}, true, true},
      {"viewing notes taken away takes the other note boxes", {0x01, 0, 0x7F}, 1238, false, {0x01, 0, 0x30}, true, true},
      {"a note box ensures viewing notes and access", {0, 0, 0}, 1240, true, {0x01, 0, 0x05}, true, true},
      {"a note box unchecked takes its own bit", {0x01, 0, 0x4F}, 1244, false, {0x01, 0, 0x0F}, true, true},
      {"the hidden note pair goes together", {0, 0, 0}, 1242, true, {0x01, 0, 0x30}, true, true},
      {"and leaves together", {0x01, 0, 0x31}, 1243, false, {0x01, 0, 0x01}, true, true},
  };
  for (const AgCase& c : cases) {
    AdmApplGroupBits bits = c.before;
    AdmPermBoxEnables enables;
    // Either administering bit (0x02 or 0x04) means access and views start out locked, so the rule
    // is given that state. Rows for 1010 skip this, since there the flags are part of the result.
    if (c.box != 1010 && (c.before.idPerms & 0x06) != 0) enables = {false, false};
    AdmApplGroupBoxRule(c.box, c.checked, bits, enables);
    EXPECT_EQ(text(bits), text(c.after)) << c.what;
    if (c.box == 1010) {
      EXPECT_EQ(enables.access, c.accessEnabled) << c.what;
      EXPECT_EQ(enables.views, c.viewsEnabled) << c.what;
    }
  }
}

struct FolderCase {
  const char* what;
  uint16_t before;
  int box;
  bool checked;
  // Passed on only by the test of the folder's own page.
  bool defaultHolder;
  uint16_t after;
  bool accessEnabled, viewsEnabled;
};

TEST(PermissionBoxRules, TheFolderPageOfAUserOrGroupKeepsBitsEightAndSixteen) {
  // Bits 0x08 and 0x10 pass through unchanged: 0xFF without access becomes 0x18, and 0x10 with
  // administering becomes 0x10 | 0x07 = 0x17.
  const FolderCase cases[] = {
      {"access taken away clears the rest but 0x08 and 0x10", 0xFF, 1339, false, false, 0x18, true, true},
      {"administer ensures access and locks it", 0x10, 1010, true, false, 0x17, false, true},
      {"administer taken away takes access and the queries", 0xEF, 1010, false, false, 0x08, true, true},
      {"public queries bring named queries and access", 0, 1573, true, false, 0xA1, true, true},
      {"named queries taken away take public and private", 0xE1, 1575, false, false, 0x01, true, true},
  };
  for (const FolderCase& c : cases) {
    uint16_t perms = c.before;
    AdmPermBoxEnables enables;
    AdmHolderFolderBoxRule(c.box, c.checked, perms, enables);
    EXPECT_EQ(perms, c.after) << c.what;
    EXPECT_EQ(enables.access, c.accessEnabled) << c.what;
  }
}

TEST(PermissionBoxRules, TheFoldersOwnPageTiesLogicalViewsToOwnFieldSettings) {
  // Logical views (0x08) depend on own settings (0x10). Choosing 1526 turns 0x19 into 0x01, but
  // 0x1F only into 0x0F, as the administering bits 0x06 hold 0x08 in place.
  const FolderCase cases[] = {
      {"logical views select own field settings", 0, 1340, true, false, 0x19, true, true},
      {"the folder's settings take logical views", 0x19, 1526, true, false, 0x01, true, true},
      {"unless the holder administers", 0x1F, 1526, true, false, 0x0F, true, true},
      {"own field settings ensure access", 0, 1525, true, false, 0x11, true, true},
      {"administer without own settings leaves nothing", 0x0F, 1010, false, false, 0x00, true, true},
      {"administer with own settings keeps views and access", 0x1F, 1010, false, false, 0x19, true, true},
      {"the default holder never gets logical views back", 0x0F, 1010, false, true, 0x00, true, false},
      {"access taken away clears everything", 0xFF, 1339, false, false, 0x00, true, true},
  };
  for (const FolderCase& c : cases) {
    uint16_t perms = c.before;
    AdmPermBoxEnables enables;
    AdmFolderBoxRule(c.box, c.checked, c.defaultHolder, perms, enables);
    EXPECT_EQ(perms, c.after) << c.what;
    // The last 1010 row differs from the others in its flags: for the default holder, views stay
    // disabled after administering is taken away.
    if (c.box == 1010) {
      EXPECT_EQ(enables.access, c.accessEnabled) << c.what;
      EXPECT_EQ(enables.views, c.viewsEnabled) << c.what;
    }
  }
}

}  // namespace
