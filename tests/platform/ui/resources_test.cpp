// The resource library: loading, numbered names, texts and pictures.
#include <wx/accel.h>
#include <cstddef>
#include <memory>
#include <wx/xrc/xmlres.h>

#include <gtest/gtest.h>

#include "tests/platform/ui/ui_test_ids.h"
#include "tests/support/gui/gui_test.h"

using namespace ostrell::ui;

namespace {

// Checks how numbers are read from resource names, what a loaded library answers for numbers it
// holds and lacks, and which tables are accepted. The lookup tests use the library from
// testLibrary(), which is also the current one. The table tests build their tables in memory and
// hand them to fromTable(), which returns either a library to query or null with a reason. Tables
// only point at their texts and blobs, so each test keeps those in its own scope while the table
// is in use.
class ResourceLibraryTest : public ostrell::test::GuiTest {};

// Uses no fixture, as these functions work on plain names and numbers and need no window or
// library.
TEST(ResourceNames, NumberOfNameTakesOnlyPlainNumbers) {
  struct Case {
    const char* name;
    const char* prefix;
    // An empty optional means the name is refused. A leading zero is refused, so ID_0123 is not a
    // second spelling of ID_123. The ten digits of 1234567890 would fit a 32-bit int and are
    // refused all the same.
    std::optional<int> want;
  } cases[] = {{"ID_123", "ID_", 123}, {"dialog_7", "dialog_", 7}, {"ID_", "ID_", std::nullopt},
               {"ID_12a", "ID_", std::nullopt}, {"ID_-1", "ID_", std::nullopt}, {"ID_0123", "ID_", std::nullopt},
               {"IDX_1", "ID_", std::nullopt}, {"ID_1234567890", "ID_", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(numberOfName(c.name, c.prefix), c.want) << c.name;
  // The reserved range includes both its ends, 4999 and 5999, the lowest and highest of wx's own
  // ids.
  EXPECT_TRUE(isReservedWindowId(4999));
  EXPECT_TRUE(isReservedWindowId(5999));
  EXPECT_FALSE(isReservedWindowId(4998));
  EXPECT_FALSE(isReservedWindowId(6000));
}

TEST_F(ResourceLibraryTest, IndexesWhatTheLibraryHolds) {
  ResourceLibrary& lib = testLibrary();
  EXPECT_EQ(ResourceLibrary::current(), &lib);
  EXPECT_TRUE(lib.hasDialog(test_ids::kDialog));
  EXPECT_TRUE(lib.isPanel(test_ids::kPageOne));
  EXPECT_FALSE(lib.hasDialog(999));
  EXPECT_TRUE(lib.isMenuBar(test_ids::kMenuBar));
  EXPECT_TRUE(lib.hasMenu(test_ids::kPopup));
  // A popup counts as a menu but not as a menu bar, so the two questions are not interchangeable.
  EXPECT_FALSE(lib.isMenuBar(test_ids::kPopup));
  EXPECT_TRUE(lib.hasToolBar(test_ids::kToolBar));
  EXPECT_TRUE(lib.hasControl(test_ids::kName));
  EXPECT_EQ(lib.text(test_ids::kTitle), "Test dialog");
  EXPECT_EQ(lib.text(20003), "No connection to %1.");
  // The library tells a missing text apart with an empty optional, while loadText turns it into an
  // empty string.
  EXPECT_EQ(lib.text(4242), std::nullopt);
  EXPECT_EQ(loadText(4242), "");
  // Names are registered with their numbers before anything is loaded.
  EXPECT_EQ(wxXmlResource::GetXRCID("ID_1001"), 1001);
  EXPECT_EQ(wxXmlResource::GetXRCID("ID_1"), 1);
}

TEST_F(ResourceLibraryTest, PicturesAndAcceleratorsByNumber) {
  ResourceLibrary& lib = testLibrary();
  wxBitmap bitmap = lib.bitmap(test_ids::kBitmap);
  ASSERT_TRUE(bitmap.IsOk());
  EXPECT_EQ(bitmap.GetWidth(), 16);
  EXPECT_EQ(bitmap.GetHeight(), 12);
  // A number without a picture gives a bitmap that is not Ok, so callers have to test IsOk()
  // before using it.
  EXPECT_FALSE(lib.bitmap(401).IsOk());
  EXPECT_TRUE(lib.cursor(test_ids::kCursor).IsOk());
  EXPECT_FALSE(lib.cursor(501).IsOk());
  // Three good lines (one for a command in wx's ids); a broken line is skipped.
  wxAcceleratorTable accel = lib.accelerators(test_ids::kAccel);
  EXPECT_TRUE(accel.IsOk());
  EXPECT_FALSE(lib.accelerators(601).IsOk());
}

TEST_F(ResourceLibraryTest, ALibraryThatDoesNotLoadSaysWhy) {
  std::string why;
  EXPECT_EQ(ResourceLibrary::load("/nonexistent/folder/qvrlgc32.so", &why), nullptr);
  EXPECT_FALSE(why.empty());
}

// Fills the first five fields. The empty braces zero the later ones, so a table has no named texts
// unless the test adds them.
OstrellLangTable table(uint32_t version, uint32_t textCount, const OstrellLangText* texts, uint32_t blobCount,
                       const OstrellLangBlob* blobs) {
  OstrellLangTable t{};
  t.version = version;
  t.textCount = textCount;
  t.texts = texts;
  t.blobCount = blobCount;
  t.blobs = blobs;
  return t;
}

TEST_F(ResourceLibraryTest, DamagedTablesAreRefused) {
  static const char kBroken[] = "<resource><object";
  // The size leaves out the string's closing zero: the array has 18 bytes, the layout 17.
  OstrellLangBlob broken{OSTRELL_LANG_XRC, 0, 0, 0, sizeof kBroken - 1, reinterpret_cast<const unsigned char*>(kBroken)};
  OstrellLangText nullText{1, nullptr};
  OstrellLangNamedText namelessText{nullptr, "text"};
  OstrellLangTable namedWithoutEntries = table(OSTRELL_LANG_TABLE_VERSION, 0, nullptr, 0, nullptr);
  // Claims two named entries while the pointer to them stays null, so the count alone must not be
  // trusted.
  namedWithoutEntries.namedTextCount = 2;
  OstrellLangTable nameless = table(OSTRELL_LANG_TABLE_VERSION, 0, nullptr, 0, nullptr);
  nameless.namedTextCount = 1;
  nameless.namedTexts = &namelessText;
  struct Case {
    const char* what;
    OstrellLangTable table;
  } cases[] = {
      {"version", table(99, 0, nullptr, 0, nullptr)},
      {"broken layout", table(OSTRELL_LANG_TABLE_VERSION, 0, nullptr, 1, &broken)},
      {"null text", table(OSTRELL_LANG_TABLE_VERSION, 1, &nullText, 0, nullptr)},
      {"no entries", table(OSTRELL_LANG_TABLE_VERSION, 3, nullptr, 0, nullptr)},
      {"no named entries", namedWithoutEntries},
      {"nameless text", nameless},
  };
  // Each case must give both a null result and a reason, so a refusal without an explanation fails
  // too.
  for (const Case& c : cases) {
    std::string why;
    EXPECT_EQ(ResourceLibrary::fromTable(&c.table, &why), nullptr) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  // A null table is refused as well, and the caller may leave out the reason.
  EXPECT_EQ(ResourceLibrary::fromTable(nullptr), nullptr);
}

// A table of the first version ends before the named entries: it still
// reads, in the default language, and wx's own ids in it are taken (they are
// moved when the library is made current).
TEST_F(ResourceLibraryTest, FirstVersionTablesAndWxIdsStillRead) {
  // The button's number, 5100, lies inside the range reserved for wx's ids.
  static const char kLayout[] =
      "<resource><object class=\"wxDialog\" name=\"dialog_1\"><object class=\"wxButton\" name=\"ID_5100\"/>"
      "</object></resource>";
  OstrellLangBlob layout{OSTRELL_LANG_XRC, 0, 0, 0, sizeof kLayout - 1, reinterpret_cast<const unsigned char*>(kLayout)};
  OstrellLangText text{7, "seven"};
  // Only the first five fields exist in such a table.
  struct FirstVersion {
    // These fields must keep the order and types of the start of OstrellLangTable, because the
    // object is read through a pointer to that type.
    uint32_t version, textCount;
    const OstrellLangText* texts;
    uint32_t blobCount;
    const OstrellLangBlob* blobs;
  };
  // If the last shared field sits at the same offset in both structs, the cast below finds it
  // where the library looks for it.
  static_assert(offsetof(OstrellLangTable, blobs) == offsetof(FirstVersion, blobs));
  // The heap block is only as large as the short struct, so reading a later field would run past
  // its end, where a memory checker can catch it. The version number is what tells the reader to
  // stop at blobs.
  auto v1 = std::make_unique<FirstVersion>(FirstVersion{OSTRELL_LANG_TABLE_VERSION_NUMBERED, 1, &text, 1, &layout});
  std::string why;
  auto lib = ResourceLibrary::fromTable(reinterpret_cast<const OstrellLangTable*>(v1.get()), &why);
  // An ASSERT, because the lines below dereference the library.
  ASSERT_NE(lib, nullptr) << why;
  EXPECT_EQ(lib->text(7).value_or(""), "seven");
  EXPECT_TRUE(lib->hasControl(5100));
  EXPECT_EQ(lib->language(), "enu");
  EXPECT_FALSE(lib->isRightToLeft());
}

}  // namespace
