// The client's preferences, audit folders and the start-up's decisions from its switches.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/profile.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;

// Section paths are made by appending a backslash and the section name to this key. It is built
// during static initialization, so before the first SetUp runs.
const std::string kClient = GuiSettingsKey({"Client"});

// The tests share one process-wide registry and one GuiEnv, so the fixture puts both back to a
// known state. The helpers write and read text even for numbers, because that is how the
// preferences are stored.
class PrefsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both hives are emptied before a test, so that a value written by an earlier test cannot pass
    // for a stored preference or hide a default.
    Registry(Hive::User).deleteKey("Software");
    Registry(Hive::Machine).deleteKey("Software");
    GuiEnv().kind = 'C';
  }
  // Gives nullopt for a value that is not there, which the EXPECT_FALSE checks rely on. Comparing
  // the result with a literal also fails when the value is absent, so no separate existence check
  // is needed.
  static std::optional<std::string> stored(const std::string& section, const char* name) {
    return Registry(Hive::User).readString(kClient + "\\" + section, name);
  }
  static void put(const std::string& section, const char* name, const char* value) {
    Registry(Hive::User).writeString(kClient + "\\" + section, name, value);
  }
};

TEST_F(PrefsTest, AFreshStoreGivesTheDefaults) {
  // The second flag offers custom commands and the third graphic notes. The string is the stamp
  // text used where the store has none, which is why it turns up below both as the one list entry
  // and as the default.
  GuiPreferences p = GuiReadPreferences({true, true, true, "Approved"});
  EXPECT_EQ(p.listMode, 1u);
  EXPECT_EQ(p.showNotes, 2u);
  EXPECT_EQ(p.folderListInitSel, 2u);
  EXPECT_EQ(p.addedNoteColor, 89u);
  EXPECT_EQ(p.fidelity, 76u);
  EXPECT_EQ(p.findExp, 1u);
  EXPECT_EQ(p.shortcuts, 1u);
  EXPECT_EQ(p.stickySize, 30u);
  EXPECT_EQ(p.confirmSegmentChange, 1u);
  EXPECT_DOUBLE_EQ(p.marginTop, 0.5);
  EXPECT_DOUBLE_EQ(p.marginRight, 0.5);
  EXPECT_EQ(p.printMode, kGuiPrintModeLocal);
  EXPECT_EQ(p.showGraphicNotes, 1u);
  // A tool without a stored record has no style at all, rather than a record filled with defaults.
  for (const auto& style : p.toolStyles) EXPECT_FALSE(style.has_value());
  EXPECT_EQ(p.stampTexts, std::vector<std::string>{"Approved"});
  EXPECT_EQ(p.defaultStampText, "Approved");

  // Without dialogs 142 and 146 the two features are off whatever is stored.
  put("Preferences", "FINDEXP", "1");
  put("Preferences", "SHORTCUTS", "1");
  GuiPreferences bare = GuiReadPreferences({false, false, false, "x"});
  EXPECT_EQ(bare.findExp, 0u);
  EXPECT_EQ(bare.shortcuts, 0u);
}

// Reading is lenient: a value that makes no sense is turned into a number instead of being
// replaced by its default.
TEST_F(PrefsTest, StoredValuesAreRead) {
  put("List", "MODE", "3");
  put("Preferences", "FIDELITY", "72");
  put("Preferences", "MARGIN_LEFT", "1.25in");
  // Text without a leading number reads as 0, so this margin becomes 0.0 and not the default 0.5.
  // The default applies where the value is missing.
  put("Preferences", "MARGIN_TOP", "junk");
  // The write stores just 0 or 1 here, yet 7 is accepted and read as server mode.
  put("Preferences", "PRINTER", "7");
  // A negative size becomes 0. It neither wraps round to a huge unsigned number nor falls back to
  // the default 30.
  put("Preferences", "STICKY_SIZE", "-4");
  put("Misc", "MULTIFIND", "1");
  GuiPreferences p = GuiReadPreferences({});
  EXPECT_EQ(p.listMode, 3u);
  EXPECT_EQ(p.fidelity, 72u);
  EXPECT_DOUBLE_EQ(p.marginLeft, 1.25);  // read as atof reads it: the leading number
  EXPECT_DOUBLE_EQ(p.marginTop, 0.0);
  EXPECT_EQ(p.printMode, kGuiPrintModeServer);
  EXPECT_EQ(p.stickySize, 0u);
  EXPECT_EQ(p.multiFind, 1u);
}

TEST_F(PrefsTest, ExitWritesTheTableBack) {
  GuiPreferences p = GuiReadPreferences({true, true, false, "Approved"});
  // Custom commands have a read of their own, apart from GuiReadPreferences. It comes before the
  // write because, with shortcuts offered, the write rebuilds the Shortcuts keys from what p
  // holds.
  GuiReadCustomCommands(p);
  // Character settings are stored as their decimal code, so 'L' must come out as the text 76
  // below.
  p.fidelity = 'L';
  p.marginTop = 0.5;
  // Margins are written with two decimals: a third becomes 0.33, and 0.33 is what the later read
  // gives back, not the value that was set.
  p.marginBottom = 1.0 / 3.0;
  p.marginLeft = 2;
  p.printMode = kGuiPrintModeServer;
  p.docWinAction = 2;
  p.findAll = 0;  // not written back
  // The list font is taken from the globals when the preferences are written, not from the
  // GuiPreferences passed in.
  GuiGlobals().listFontFace = "DejaVu Sans Mono";
  GuiGlobals().listFontSize = -15;
  GuiWritePreferences(p);
  EXPECT_EQ(stored("Preferences", "FIDELITY"), "76");
  EXPECT_EQ(stored("Preferences", "ADDED_NOTE_COLOR"), "89");
  EXPECT_EQ(stored("Preferences", "MARGIN_TOP"), "0.50");
  EXPECT_EQ(stored("Preferences", "MARGIN_BOTTOM"), "0.33");
  EXPECT_EQ(stored("Preferences", "MARGIN_LEFT"), "2.00");
  EXPECT_EQ(stored("Preferences", "PRINTER"), "1");
  EXPECT_EQ(stored("Preferences", "DOC_WIN_ACTION"), "2");
  EXPECT_EQ(stored("List", "MODE"), "1");
  EXPECT_EQ(stored("List", "FONTFACE"), "DejaVu Sans Mono");
  EXPECT_EQ(stored("List", "FONTSIZE"), "-15");
  EXPECT_EQ(stored("List", "FONTWEIGHT"), "700");
  // These three are left out of the write even though p holds values for them. MULTIFIND is still
  // read when somebody has stored it, as StoredValuesAreRead shows.
  EXPECT_FALSE(stored("Preferences", "FINDALL"));
  EXPECT_FALSE(stored("Preferences", "FINDEXP"));
  EXPECT_FALSE(stored("Preferences", "MULTIFIND"));
  EXPECT_FALSE(stored("Preferences", "SHOWGRAPHICNOTES"));  // graphic notes off
  EXPECT_FALSE(Registry(Hive::User).keyExists(kClient + "\\GraphicNotes"));

  // Going back to local must overwrite the stored 1 with an explicit 0. Leaving the value out
  // would keep server mode for the next start.
  p.printMode = kGuiPrintModeLocal;
  GuiWritePreferences(p);
  EXPECT_EQ(stored("Preferences", "PRINTER"), "0");
  // What was written reads back the same.
  GuiPreferences again = GuiReadPreferences({true, true, false, "Approved"});
  EXPECT_DOUBLE_EQ(again.marginBottom, 0.33);
  EXPECT_EQ(again.printMode, kGuiPrintModeLocal);
}

TEST_F(PrefsTest, MarginsAreWrittenWithAPointInEveryLocale) {
  // A locale whose decimal character is a comma must not change the stored text.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied at once, because the text setlocale returns may be overwritten by the next call to it.
  std::string saved = old != nullptr ? old : "C";
  // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale";
  GuiPreferences p = GuiReadPreferences({});
  p.marginTop = 0.75;
  GuiWritePreferences(p);
  EXPECT_EQ(stored("Preferences", "MARGIN_TOP"), "0.75");
  // Read while the comma locale is still set: a plain atof would stop at the point there and give
  // 0, so the reading must not depend on the locale either.
  EXPECT_DOUBLE_EQ(GuiReadPreferences({}).marginTop, 0.75);
  // The locale belongs to the whole process and would otherwise reach the tests that follow.
  std::setlocale(LC_NUMERIC, saved.c_str());
}

// Stamp texts are read from STAMP_TEXT_1 upwards until a number is missing. The write then deletes
// the key and builds it again from memory, so what was not read does not survive.
TEST_F(PrefsTest, GraphicNotesKeyIsDeletedAndRebuilt) {
  Registry user(Hive::User);
  std::string key = kClient + "\\GraphicNotes";
  std::vector<uint8_t> style(kGuiGraphicToolRecordSize, 0x11);
  user.writeBinary(key, "DEFAULT_0", style);
  user.writeBinary(key, "DEFAULT_1", std::vector<uint8_t>(10, 0x22));  // too short: no style
  user.writeString(key, "DEFAULT_2", "text");                          // wrong type: no style
  user.writeString(key, "STAMP_TEXT_1", "Paid");
  user.writeString(key, "STAMP_TEXT_2", "Filed");
  // Number 3 is missing, so reading ends after Filed and this text is not picked up.
  user.writeString(key, "STAMP_TEXT_4", "after the gap");
  user.writeString(key, "STALE", "old");
  GuiPreferences p = GuiReadPreferences({false, false, true, "Approved"});
  EXPECT_EQ(p.toolStyles[0], style);
  EXPECT_FALSE(p.toolStyles[1]);
  EXPECT_FALSE(p.toolStyles[2]);
  EXPECT_EQ(p.stampTexts, (std::vector<std::string>{"Paid", "Filed"}));
  EXPECT_EQ(p.defaultStampText, "Approved");

  // Putting a text in front moves the others up by one: Urgent is 1, Paid 2 and Filed 3 after the
  // write.
  p.stampTexts.insert(p.stampTexts.begin(), "Urgent");
  GuiWritePreferences(p);
  EXPECT_FALSE(user.readString(key, "STALE"));
  // Three texts are written now, so nothing overwrites number 4. It is gone because the whole key
  // was deleted first.
  EXPECT_FALSE(user.readString(key, "STAMP_TEXT_4"));
  EXPECT_EQ(user.readBinary(key, "DEFAULT_0"), style);
  // Tools without a style get the unset record, so each tool has a full record after the write,
  // including 1 and 2, whose stored values were unusable.
  for (int tool = 1; tool < kGuiGraphicTools; ++tool) {
    std::optional<std::vector<uint8_t>> record = user.readBinary(key, "DEFAULT_" + std::to_string(tool));
    ASSERT_TRUE(record) << tool;
    EXPECT_EQ(*record, GuiUnsetToolRecord()) << tool;
  }
  const std::vector<uint8_t> unset = GuiUnsetToolRecord();
  EXPECT_EQ(std::vector<uint8_t>(unset.begin(), unset.begin() + 6), (std::vector<uint8_t>{0, 1, 0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(user.readString(key, "STAMP_TEXT_1"), "Urgent");
  EXPECT_EQ(user.readString(key, "STAMP_TEXT_3"), "Filed");
  EXPECT_EQ(user.readString(key, "DEFAULT_STAMP_TEXT"), "Approved");
  EXPECT_EQ(stored("Preferences", "SHOWGRAPHICNOTES"), "1");
}

// A command's steps are the values 1, 2, 3 and so on, each split at its first comma into a number
// and a text. "33013,a,b" thus gives 33013 with "a,b", and the first value without a comma ends
// the command.
TEST_F(PrefsTest, CustomCommandsAreReadWhileAValueHasACommaAndRebuilt) {
  put("Shortcuts\\1", "1", "32771,Loans");
  put("Shortcuts\\1", "2", "33013,a,b");
  put("Shortcuts\\1", "3", "no comma");
  put("Shortcuts\\1", "4", "33000,after the stop");
  put("Shortcuts\\2", "1", "33100");  // no comma: a command without steps
  put("Shortcuts\\2", "2", "33101,never read");
  GuiPreferences p = GuiReadPreferences({false, true, false, ""});
  GuiReadCustomCommands(p);
  // There are ten commands whatever is stored; those without steps are present and empty, so an
  // index up to 9 is valid.
  ASSERT_EQ(p.customCommands.size(), 10u);
  EXPECT_EQ(p.customCommands[0].steps,
            (std::vector<GuiCustomStep>{{32771, "Loans"}, {33013, "a,b"}}));
  EXPECT_TRUE(p.customCommands[1].steps.empty());
  EXPECT_TRUE(p.customCommands[9].steps.empty());
  EXPECT_EQ(p.customCommands[0].name, "");

  p.customCommands[2].steps = {{33200, ""}, {33201, "x y"}};
  GuiWritePreferences(p);
  EXPECT_EQ(stored("Shortcuts\\1", "1"), "32771,Loans");
  EXPECT_EQ(stored("Shortcuts\\1", "2"), "33013,a,b");
  // The rebuild writes just the steps that were read, so the value that ended the reading
  // disappears, and the ones behind it do too.
  EXPECT_FALSE(stored("Shortcuts\\1", "3"));
  EXPECT_FALSE(stored("Shortcuts\\2", "1"));
  EXPECT_FALSE(stored("Shortcuts\\2", "2"));
  // The comma stays even when the text is empty, since a value without one would end the command
  // at the next read.
  EXPECT_EQ(stored("Shortcuts\\3", "1"), "33200,");
  EXPECT_EQ(stored("Shortcuts\\3", "2"), "33201,x y");
  // A key is made for each command up to the tenth, with or without steps.
  EXPECT_TRUE(Registry(Hive::User).keyExists(kClient + "\\Shortcuts\\10"));

  // Not offered: neither read nor touched.
  GuiPreferences off = GuiReadPreferences({false, false, false, ""});
  GuiReadCustomCommands(off);
  EXPECT_TRUE(off.customCommands.empty());
  // With shortcuts not offered the list is empty, and rebuilding from it would wipe the stored
  // commands. The write has to leave the keys alone.
  GuiWritePreferences(off);
  EXPECT_EQ(stored("Shortcuts\\3", "1"), "33200,");
}

// The disk fills as the preferences are written back at exit: the stamp
// texts, tool styles and custom commands already kept are all still there.
TEST_F(PrefsTest, AFullDiskAtExitLosesNoStampTextOrCustomCommand) {
  put("Shortcuts\\1", "1", "32771,Loans");
  put("Shortcuts\\1", "2", "33013,a,b");
  const std::string notes = kClient + "\\GraphicNotes";
  Registry user(Hive::User);
  user.writeString(notes, "STAMP_TEXT_1", "Paid");
  user.writeString(notes, "STAMP_TEXT_2", "Filed");
  GuiPreferences p = GuiReadPreferences({false, true, true, "Approved"});
  GuiReadCustomCommands(p);
  // The first write brings the store into the form the client writes, so the second one has the
  // same content to store and the two files can be compared byte for byte.
  GuiWritePreferences(p);
  const std::string before = ostrell::test::TempDir::read(user.file());
  {
    // One byte less than the file needs, so a complete rewrite cannot succeed. The block ends the
    // limit before the checks.
    ostrell::test::FileSizeLimit full(before.size() - 1);
    GuiWritePreferences(p);
  }
  EXPECT_EQ(ostrell::test::TempDir::read(user.file()), before);
  EXPECT_EQ(stored("Shortcuts\\1", "2"), "33013,a,b");
  EXPECT_EQ(user.readString(notes, "STAMP_TEXT_2"), "Filed");
}

TEST_F(PrefsTest, AuditFoldersComeFromTheirSections) {
  ostrell::test::TempDir dir;
  std::string longValue(300, 'v');
  // NoFolder has a section but no FOLDER, and Missing has no section, so two of the four listed
  // names give a folder. The blanks round a name in the list are there on purpose.
  std::filesystem::path cfg = dir.write("QVRGUI.CFG",
                                        "[Audit]\nFOLDERS=Loans, NoFolder ,Claims,Missing\n"
                                        "[Loans]\nFOLDER=Loans\nAUDIT_FIELD=Status\nFAIL_TEXT=Rejected\n"
                                        "PASS_VALUE=" + longValue + "\n"
                                        "[NoFolder]\nAUDIT_FIELD=Status\n"
                                        "[Claims]\nFOLDER=" + std::string(70, 'C') + "\nPASS_TEXT=OK\n");
  std::vector<GuiAuditFolder> folders = GuiReadAuditFolders(cfg.string());
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[0].folder, "Loans");
  EXPECT_EQ(folders[0].auditField, "Status");
  EXPECT_EQ(folders[0].passText, "Pass");
  EXPECT_EQ(folders[0].failText, "Rejected");
  // Long values are cut, not refused: 300 characters become 254 here, and a folder name of 70
  // becomes 60 below.
  EXPECT_EQ(folders[0].passValue, std::string(254, 'v'));
  EXPECT_EQ(folders[0].failValue, "");
  EXPECT_EQ(folders[1].folder, std::string(60, 'C'));
  EXPECT_EQ(folders[1].passText, "OK");
  EXPECT_EQ(folders[1].failText, "Fail");
  EXPECT_TRUE(GuiReadAuditFolders((dir / "none.cfg").string()).empty());
}

TEST(StartDecisions, MostOpenFolders) {
  struct Case {
    bool f, z, o;
    const char* value;
    int expected;
  } cases[] = {
      {true, true, false, "", 1},   // /F Loans /Z
      {true, true, true, "5", 1},   // /F Loans /Z /O 5
      {false, false, true, "0", 1}, {false, false, true, "1", 1}, {false, false, true, "abc", 1},
      {false, false, true, "2", 2}, {false, false, true, "25", 25},
      {true, false, false, "", 10},  // /F alone
      {false, true, false, "", 10}, {false, false, false, "", 10},
  };
  // /F together with /Z gives 1 and wins over /O. With /O alone the number counts but is at least
  // 1, so "0" and "abc" both give 1. The remaining combinations give 10.
  for (const Case& c : cases) {
    EXPECT_EQ(GuiMostOpenFolders(c.f, c.z, c.o, c.value), c.expected) << c.f << c.z << c.o << " " << c.value;
  }
}

TEST(StartDecisions, LogonIsPostedUnlessV) {
  struct Case {
    bool v, s, u, p, posts;
  } cases[] = {
      {false, false, false, false, true}, {true, false, false, false, false}, {true, true, false, false, false},
      {true, true, true, false, false},   {true, true, true, true, true},     {false, true, true, true, true},
  };
  // Without V the logon is posted whatever else is given. With V it takes S, U and P together: S
  // and U without P are not enough.
  for (const Case& c : cases) EXPECT_EQ(GuiPostsLogon(c.v, c.s, c.u, c.p), c.posts) << c.v << c.s << c.u << c.p;
}

TEST(StartDecisions, ShowStateOfTheMainWindow) {
  struct Case {
    bool w;
    const char* value;
    bool sizeEmpty;
    GuiShowState expected;
  } cases[] = {
      {false, "", true, GuiShowState::Maximized},  {false, "", false, GuiShowState::Normal},
      {true, "Z", false, GuiShowState::Maximized}, {true, "z", true, GuiShowState::Maximized},
      {true, "I", true, GuiShowState::Minimized},  {true, "n", true, GuiShowState::Hidden},
      {true, "10,10,50,50", true, GuiShowState::Normal}, {true, "", true, GuiShowState::Normal},
  };
  // Without W an empty size means maximized. With W the value decides and the size is ignored, so
  // text that is none of the letters gives Normal even with an empty size.
  for (const Case& c : cases) EXPECT_EQ(GuiMainShowState(c.w, c.value, c.sizeEmpty), c.expected) << c.value;
}

TEST(StartDecisions, MasteringNeedsOptionsAndTheLibrary) {
  ostrell::test::TempDir dir;
  std::string folder = dir.str() + "/";
  EXPECT_FALSE(GuiMasteringAvailable(folder));
  // A section holding nothing but a comment counts as no options, so the library alone does not
  // make mastering available.
  dir.write("QVRMSTR.INI", "[OPTIONS]\n; only a comment\n[FOLDERS]\nFOLDERCOUNT=0\n");
  // An empty file is enough, so the check asks whether the library is there and does not load it.
  dir.write("qvrmst32.so", "");
  EXPECT_FALSE(GuiMasteringAvailable(folder));
  // The section name is written in another case than before and is still found.
  dir.write("QVRMSTR.INI", "[Options]\nDRIVE=/media/cd\n");
  EXPECT_TRUE(GuiMasteringAvailable(folder));
  std::filesystem::remove(dir / "qvrmst32.so");
  EXPECT_FALSE(GuiMasteringAvailable(folder));
}

}  // namespace
