// The viewer's settings: the store over the ini file, the settings sets of
// port libraries, the two kinds of booleans and the codes read from texts.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "afpviewer/winvw_settings.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;

// Fixture for the settings. A lookup can draw on the registry key, the ini file and the caller's
// default, so SetUp clears the product's key in both hives and points the process-wide paths at an
// ini file in a fresh folder. paths_ keeps a copy for the calls that take the ini and key paths as
// arguments.
class ViewerSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    paths_ = WinvwSettingsLocation("", dir_.str(), false);
    Registry(Hive::User).deleteKey("Software\\Norvane\\Pellary");
    Registry(Hive::Machine).deleteKey("Software\\Norvane\\Pellary");
    WinvwPaths() = paths_;
  }
  ostrell::test::TempDir dir_;
  WinvwSettingsPaths paths_;
};

TEST_F(ViewerSettings, TheStoreWinsAndDeletingItBringsTheIniValueBack) {
  // Written after SetUp worked out the paths: they are only names, and the file is read when a
  // setting is looked up.
  dir_.write("KVXPORT2.INI", "[Settings]\nWindowState=0\nImageView=LIGHT\n");
  EXPECT_EQ(paths_.iniPath, (dir_ / "KVXPORT2.INI").string());
  EXPECT_EQ(paths_.keyPath, "HKEY_CURRENT_USER\\Software\\Norvane\\Pellary\\Default");
  EXPECT_EQ(WinvwSettingString("Settings", "ImageView", "NORMAL"), "LIGHT");
  ASSERT_EQ(WinvwStoreSetting("Settings", "WindowState", "1"), 1);
  ASSERT_EQ(WinvwStoreSetting("Settings", "ImageView", "DRAFT"), 1);
  // The ini value and the default are both 0, so 1 can come only from the store.
  EXPECT_EQ(WinvwSettingInt("Settings", "WindowState", 0), 1) << "text 1 in the store over 0 in the ini";
  EXPECT_EQ(WinvwSettingString("Settings", "ImageView", "NORMAL"), "DRAFT");
  EXPECT_EQ(Registry(Hive::User).readString("Software\\Norvane\\Pellary\\Default\\Settings", "WindowState"), "1");
  EXPECT_EQ(ostrell::test::TempDir::read(dir_ / "KVXPORT2.INI"), "[Settings]\nWindowState=0\nImageView=LIGHT\n")
      << "nothing is written to the ini file";
  // Removes the section's stored values together: WindowState and ImageView both fall back to the
  // ini file.
  ASSERT_EQ(WinvwDeleteSetting("Settings", paths_.iniPath, paths_.keyPath), 1);
  // The default of 7 differs from the ini's 0, which shows that the ini value was found and not
  // the default.
  EXPECT_EQ(WinvwSettingInt("Settings", "WindowState", 7), 0);
  EXPECT_EQ(WinvwSettingString("Settings", "ImageView", "NORMAL"), "LIGHT");
  EXPECT_EQ(WinvwSettingInt("Settings", "Missing", 7), 7);
}

TEST_F(ViewerSettings, APortLibraryHasItsOwnSetAndABareIniNameLiesInTheMachineFolder) {
  const WinvwSettingsPaths mine = WinvwSettingsLocation("myport.dll", dir_.str(), false);
  // The extension is dropped for both paths, but the key keeps the case of the name while the ini
  // file name is put in upper case.
  EXPECT_EQ(mine.keyPath, "HKEY_CURRENT_USER\\Software\\Norvane\\Pellary\\myport");
  EXPECT_EQ(mine.iniPath, (dir_ / "MYPORT.INI").string());
  const WinvwSettingsPaths lan = WinvwSettingsLocation("MYPORT.DLL", dir_.str(), true);
  // With the last argument true the ini path has no folder, and a read then looks for the file in
  // the machine hive's folder.
  EXPECT_EQ(lan.iniPath, "MYPORT.INI");
  const auto machine = Registry::hiveFolder(Hive::Machine);
  std::filesystem::create_directories(machine);
  ostrell::test::TempDir::read(machine);  // the folder exists for the ini below
  {
    std::FILE* f = std::fopen((machine / "MYPORT.INI").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("[Preferences]\nAfpExt=*.lst\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(WinvwReadSettingString("Preferences", "AfpExt", "*.afp", 10, lan.iniPath, lan.keyPath), "*.lst");
  // SetUp deletes only registry keys, so this file has to be removed here or it would stay for
  // later cases.
  std::filesystem::remove(machine / "MYPORT.INI");
  // The sets do not see each other's values.
  ASSERT_EQ(WinvwWriteSetting("Misc", "Trace", "TRUE", mine.iniPath, mine.keyPath), 1);
  EXPECT_EQ(WinvwReadSettingString("Misc", "Trace", "FALSE", 16, paths_.iniPath, paths_.keyPath), "FALSE");
}

TEST_F(ViewerSettings, AMachineRootReadsTheMachineHive) {
  // The root at the front of the key path picks the hive, and the section name is appended as a
  // subkey: "Font Drivers" is read below CurrentVersion in the machine hive.
  const std::string key = "HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
  ASSERT_TRUE(Registry(Hive::Machine)
                  .writeString("SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Font Drivers", "Adobe Type Manager",
                               "atm.drv")
                  .ok());
  EXPECT_EQ(WinvwReadSettingString("Font Drivers", "Adobe Type Manager", "", 12, "ATM.INI", key), "atm.drv");
  // This key lies outside the product's own, which is all that SetUp clears.
  Registry(Hive::Machine).deleteKey("SOFTWARE");
}

TEST_F(ViewerSettings, TextsAreCutToTheBufferAndIntegersReadTheirLeadingNumber) {
  WinvwStoreSetting("Preferences", "DefaultView", std::string(40, 'v'));
  // The size includes the closing null, as in a C buffer: 33 leaves room for 32 of the 40
  // characters.
  EXPECT_EQ(WinvwSettingString("Preferences", "DefaultView", "", 33).size(), 32u);
  WinvwStoreSetting("Preferences", "CacheSize", "-3 pages");
  EXPECT_EQ(WinvwSettingInt("Preferences", "CacheSize", 0), -3);
  // A text too long for a number counts as unreadable: the ini value stands.
  dir_.write("KVXPORT2.INI", "[Preferences]\nCacheSize=4\n");
  WinvwStoreSetting("Preferences", "CacheSize", std::string(300, '5'));
  EXPECT_EQ(WinvwSettingInt("Preferences", "CacheSize", 0), 4);
}

TEST_F(ViewerSettings, BooleansFollowTheirRule) {
  namespace f = winvw_flag;
  struct Case {
    WinvwFlag flag;
    const char* stored;  // null: never written
    bool on;
  };
  // An unwritten flag follows neither rule for written texts. kShrinkToFit is on when unwritten,
  // yet "yes" turns it off and "TRUE" on; kShowNotes is off when unwritten, yet "maybe" turns it
  // on and "FALSE" off. Case can matter too: "true" leaves kTTOnly off.
  const std::vector<Case> cases = {
      {f::kShrinkToFit, nullptr, true},  {f::kShrinkToFit, "yes", false}, {f::kShrinkToFit, "TRUE", true},
      {f::kShowNotes, nullptr, false},   {f::kShowNotes, "maybe", true},  {f::kShowNotes, "FALSE", false},
      {f::kSessionID, nullptr, true},    {f::kSessionID, "true", true},   {f::kTTOnly, "true", false},
      {f::kPanoplyOverlay, "x", true},   {f::kScan, nullptr, false},      {f::kLan, "TRUE", true}};
  for (const Case& c : cases) {
    // Wiped for each case, so that a null entry really meets an unwritten value and not one left
    // by the case before.
    Registry(Hive::User).deleteKey("Software\\Norvane\\Pellary");
    if (c.stored != nullptr) WinvwStoreSetting(c.flag.section, c.flag.key, c.stored);
    EXPECT_EQ(WinvwFlagOn(c.flag), c.on) << c.flag.key << " = " << (c.stored ? c.stored : "(unwritten)");
  }
}

TEST(ViewerSettingCodes, FidelityImageAndPathsReadAsListed) {
  // An unwritten setting arrives here as its own key name, which serves as the default text.
  EXPECT_EQ(WinvwTextFidelityCode("TextFidelity", "240Fidelity"), 0) << "the unwritten default is line";
  EXPECT_EQ(WinvwTextFidelityCode("WORD", ""), 1);
  EXPECT_EQ(WinvwTextFidelityCode("CHAR", "FALSE"), 2);
  // The second text makes the difference for CHAR: "FALSE" gives 2, the unwritten default gives 4.
  EXPECT_EQ(WinvwTextFidelityCode("CHAR", "240Fidelity"), 4) << "240Fidelity absent: 240-pel";
  EXPECT_EQ(WinvwTextFidelityCode("DRAFT", ""), 3);
  EXPECT_EQ(WinvwImageViewCode("COLOR"), 3);
  // The match is case-sensitive, and a text that is not recognised gives 0, as "PINK" does below.
  EXPECT_EQ(WinvwImageViewCode("color"), 0);
  EXPECT_EQ(WinvwImageColourCode("YELLOW"), 6);
  EXPECT_EQ(WinvwImageColourCode("PINK"), 0);
  for (const char* folder : {"FONT", "DATA", "RESOURCE"})
    EXPECT_EQ(WinvwLocalPath(std::string("\\") + folder, "/opt/ostrell"), std::string("/opt/ostrell/") + folder);
  // A leading backslash puts the path below the given folder and its backslashes become slashes; a
  // path that starts with a slash is returned unchanged.
  EXPECT_EQ(WinvwLocalPath("\\DATA\\forms", "/opt/ostrell"), "/opt/ostrell/DATA/forms");
  EXPECT_EQ(WinvwLocalPath("/srv/fonts", "/opt/ostrell"), "/srv/fonts");
  const char* was = std::getenv("XDG_STATE_HOME");
  // Copied before setenv, because changing the variable may invalidate the text that getenv
  // returned. Afterwards the pointer is used only to tell whether the variable was set.
  const std::string saved = was != nullptr ? was : "";
  ostrell::test::TempDir state;
  setenv("XDG_STATE_HOME", state.str().c_str(), 1);
  EXPECT_EQ(WinvwDefaultTracePath(), (state / "ostrell" / "ZYPWINVW.LOG").string()) << "the user's state folder";
  // A variable that was unset is unset again, not left empty, so later tests find the environment
  // as it was.
  if (was != nullptr) setenv("XDG_STATE_HOME", saved.c_str(), 1);
  else unsetenv("XDG_STATE_HOME");
}

}  // namespace
