// The client environment: folders, language, resource library, start-up record and switches.
#include <unistd.h>

#include <gtest/gtest.h>
#include <wx/app.h>

#include <cstring>
#include <filesystem>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"
#include "tests/platform/os/scoped_env.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;
using ostrell::ui::ScriptedAnswers;

const std::string kCommon = GuiSettingsKey({"Common"});

// Gives each test an empty user hive and an ended environment afterwards. A start changes the
// process's current folder, so the one found at set-up is kept and put back.
class EnvironmentTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    cwd_ = std::filesystem::current_path();
    // Settings, regional ones included, are stored in the user's hive and would carry over from
    // one test to the next.
    Registry(Hive::User).deleteKey("Software");
    Registry(Hive::User).deleteKey(kGuiWinIniIntlKey);
    bin_ = ostrell::test::binDir().string() + "/";
  }
  void TearDown() override {
    // Also runs after tests that have already ended the environment themselves, so ending it twice
    // has to do no harm.
    GuiTermClientEnvironment();
    std::filesystem::current_path(cwd_);
    GuiTest::TearDown();
  }
  // Runs the start-up with these arguments; argv memory stays for the checks.
  bool start(std::vector<std::string> args, char kind = 'C') {
    // The program name goes in before the pointers are taken, since an insert moves the strings.
    // The strings stay writable and in place until the next start(), and the list's argument i is
    // argv_[i + 1]. The closing null is not counted in the argument number.
    args_ = std::move(args);
    args_.insert(args_.begin(), "qvrgui32");
    argv_.clear();
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    GuiSetCommandLine(static_cast<int>(args_.size()), argv_.data());
    return GuiInitClientEnvironment(kind);
  }
  void intl(const char* name, const char* value) { Registry(Hive::User).writeString(kGuiWinIniIntlKey, name, value); }

  std::filesystem::path cwd_;
  std::string bin_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// With nothing stored and no switches, each value checked here is the default of a start. The
// environment is then ended by hand, to see that the library is stopped and no resource library
// remains current.
TEST_F(EnvironmentTest, TheClientStartsFromTheBuildTree) {
  ScriptedAnswers answers;
  ASSERT_TRUE(start({})) << (answers.asked().empty() ? "" : answers.asked()[0].text);
  GuiClientEnvironment& env = GuiEnv();
  EXPECT_EQ(env.programFolder, bin_);
  // The two folders are kept in different forms: programFolder ends in a slash and installFolder
  // does not.
  EXPECT_EQ(env.installFolder + "/", bin_);
  EXPECT_EQ(std::filesystem::current_path().string() + "/", bin_);
  EXPECT_EQ(env.languageCode, "ENU");
  EXPECT_EQ(env.languageFolder, bin_ + "locale/enu/");
  EXPECT_EQ(env.resourceLibraryPath, bin_ + "locale/enu/qvrlgc32.so");
  EXPECT_EQ(env.helpFilePath, bin_ + "locale/enu/qvrlgc32.htb");
  EXPECT_TRUE(std::filesystem::exists(env.helpFilePath));
  EXPECT_EQ(env.settingsFileName, "QVR.INI");
  EXPECT_TRUE(env.libraryStarted);
  EXPECT_EQ(ostrell::ui::ResourceLibrary::current(), env.resources.get());
  const QvrClientSettings& s = env.settings;
  EXPECT_EQ(s.kind, 'C');
  // Six switches are added up so that one check covers them; with values of 0 or 1, the sum is 6
  // only if all are on.
  EXPECT_EQ(s.loadFolderList + s.loadNamedQueries + s.useNoteFlags + s.selectDefaultView + s.sortHits +
                s.showLocationColumn,
            6);
  EXPECT_EQ(s.reserved, 0);
  EXPECT_STREQ(s.monthNames[0], "January");
  EXPECT_STREQ(s.shortDayNames[6], "Sat");
  EXPECT_STREQ(s.amText, "AM");
  EXPECT_STREQ(s.timeFormat, "%H:%M:%S");
  EXPECT_STREQ(s.dateFormat, "%m/%d/%y");
  EXPECT_STREQ(s.dateTimeFormat, "%m/%d/%y %H:%M:%S");
  EXPECT_EQ(s.decimalChar, '.');
  EXPECT_EQ(s.thousandsChar, ',');
  EXPECT_STREQ(s.codes[4], "L");
  EXPECT_EQ(env.metric, 0);
  EXPECT_EQ(env.compress, 1u);
  EXPECT_EQ(env.disconnect, 0u);
  EXPECT_TRUE(answers.asked().empty());
  GuiTermClientEnvironment();
  EXPECT_FALSE(env.libraryStarted);
  EXPECT_EQ(ostrell::ui::ResourceLibrary::current(), nullptr);
}

// The date pattern is translated piece by piece, "dd.MM.yyyy" to "%d.%m.%Y", whereas sTime gives
// only the separator put between hours, minutes and seconds. An iMeasure of "0" stands for metric,
// so the flag comes out as 1.
TEST_F(EnvironmentTest, RegionalSettingsShapeTheStartUpRecord) {
  intl("sShortDate", "dd.MM.yyyy");
  intl("sTime", ".");
  intl("sDecimal", ",");
  intl("sThousand", ".");
  intl("iMeasure", "0");
  intl("s1159", "vorm.");
  ScriptedAnswers answers;
  ASSERT_TRUE(start({}));
  const QvrClientSettings& s = GuiEnv().settings;
  EXPECT_STREQ(s.dateFormat, "%d.%m.%Y");
  EXPECT_STREQ(s.timeFormat, "%H.%M.%S");
  EXPECT_EQ(s.decimalChar, ',');
  EXPECT_EQ(GuiEnv().decimalChar, ',');
  EXPECT_EQ(s.thousandsChar, '.');
  EXPECT_STREQ(s.amText, "vorm");  // five bytes with the terminating zero
  EXPECT_EQ(GuiEnv().metric, 1);
}

TEST_F(EnvironmentTest, LanguageFolderSwitchesAndCodes) {
  // A language without its own library fails with 19201 naming the path in upper case.
  ScriptedAnswers answers;
  // The code and folder are set before the library is looked for, so both can be checked although
  // the start fails.
  EXPECT_FALSE(start({"/1", "DEU"}));
  EXPECT_EQ(GuiEnv().languageCode, "DEU");
  EXPECT_EQ(GuiEnv().languageFolder, bin_ + "locale/deu/");
  ASSERT_EQ(answers.asked().size(), 1u);
  std::string upper = bin_ + "LOCALE/DEU/QVRLGC32.SO";
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(answers.asked()[0].text, "Unable to locate resource DLL '" + upper + "' for requested language.");

  // A longer value is the folder itself, with a slash added.
  std::string folder;
  // A single slash begins a switch on this command line, so each slash within a value is doubled:
  // "/a/b" is passed as "//a//b".
  for (char c : bin_ + "locale/enu") folder += c == '/' ? std::string("//") : std::string(1, c);
  EXPECT_TRUE(start({"/1", folder}));
  EXPECT_EQ(GuiEnv().languageFolder, bin_ + "locale/enu/");
  EXPECT_EQ(GuiEnv().languageCode, "ENU");

  // Every Arabic variant shares one folder.
  for (const char* code : {"ARE", "arj", "ARA"}) {
    intl("sLanguage", code);
    EXPECT_FALSE(start({}));
    EXPECT_EQ(GuiEnv().languageFolder, bin_ + "locale/ara/") << code;
  }
  // One box for DEU and one for each of the three Arabic codes. The start with the full folder
  // added none.
  EXPECT_EQ(answers.asked().size(), 4u);
}

// The setting ends in a slash but the message names the folder without it, as the slash is dropped
// before the folder is entered.
TEST_F(EnvironmentTest, AnInstallFolderThatCannotBeEnteredStopsTheStart) {
  Registry(Hive::User).writeString(kCommon + "\\Paths", "QVR", "/nonexistent/ostrell/");
  ScriptedAnswers answers;
  EXPECT_FALSE(start({}));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("Unable to locate directory '/nonexistent/ostrell'"), std::string::npos);
  // Kind 'I' takes the program folder whatever the setting says.
  start({}, 'I');
  EXPECT_EQ(GuiEnv().installFolder + "/", bin_);
}

// An install folder past 255 characters is the one started in, not the program's.
TEST_F(EnvironmentTest, ALongInstallFolderIsTakenWhole) {
  ostrell::test::TempDir dir;
  // Three names of 120 characters and two slashes make 362 characters before the temporary folder
  // is even added, yet each name by itself stays within the usual limit of 255 for one name.
  const std::filesystem::path deep = dir / (std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c'));
  std::filesystem::create_directories(deep);
  Registry(Hive::User).writeString(kCommon + "\\Paths", "QVR", deep.string() + "/");
  ScriptedAnswers answers;
  ASSERT_TRUE(start({}));
  EXPECT_EQ(GuiEnv().installFolder, deep.string());
  EXPECT_EQ(std::filesystem::current_path(), deep);
  EXPECT_TRUE(answers.asked().empty());
  GuiTermClientEnvironment();
  // The temporary folder goes out of scope before TearDown runs, so the process has to leave it
  // here and not there.
  std::filesystem::current_path(cwd_);
}

// A start that stops with a message has wiped the passwords before the
// message was shown: they never stand in the process list while it waits.
TEST_F(EnvironmentTest, PasswordsAreWipedBeforeAStartMessageIsShown) {
  Registry(Hive::User).writeString(kCommon + "\\Paths", "QVR", "/nonexistent/ostrell/");
  ScriptedAnswers answers;
  EXPECT_FALSE(start({"/1", "XYZ", "/U", "CLERK1", "/P", "s3cretpw", "/C", "n3wpw"}));
  ASSERT_EQ(answers.asked().size(), 1u);
  // The stars match the length of the password, eight here and five for the new one. The user name
  // between them is left readable, so only the values of /P and /C are wiped.
  EXPECT_STREQ(argv_[6], "********");
  EXPECT_STREQ(argv_[8], "*****");
  EXPECT_STREQ(argv_[4], "CLERK1");
  EXPECT_EQ(GuiEnv().commandLine.find("s3cretpw"), std::string::npos);
  EXPECT_EQ(GuiEnv().commandLine.find("n3wpw"), std::string::npos);
}

TEST_F(EnvironmentTest, AClientServicesLibraryThatDoesNotStartShows19203) {
  ostrell::test::TempDir empty;
  ScriptedAnswers answers;
  // A slash inside a value is written twice on the command line.
  std::string folder = empty.str();
  std::string doubled;
  for (char c : folder) doubled += c == '/' ? std::string("//") : std::string(1, c);
  // The folder given with /5 is empty, so the code page tables are not found there and the library
  // cannot start.
  EXPECT_FALSE(start({"/5", doubled}));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text,
            "The client services could not be started. Check that the code page tables are installed.");
  EXPECT_EQ(ostrell::ui::ResourceLibrary::current(), nullptr);  // torn down again
  EXPECT_FALSE(GuiEnv().libraryStarted);
}

// /X with no value forbids both logoff and password change, L only the first and P only the
// second, in either case of letter for L. Another letter, such as Q, forbids nothing.
TEST_F(EnvironmentTest, RestrictionsAndLogonSwitches) {
  struct Case {
    const char* x;
    bool noLogoff, noPasswordChange;
  } cases[] = {{"/X l", true, false}, {"/X", true, true}, {"/X Q", false, false},
               {"/X P", false, true}, {"", false, false}};
  for (const Case& c : cases) {
    ScriptedAnswers answers;
    std::vector<std::string> args{"/S", "archive", "/U", "clerk"};
    if (*c.x != '\0') {
      args.push_back("/X");
      // Skips "/X " to reach the value: "/X l" is passed as the two arguments "/X" and "l", while
      // a bare "/X" gets no second one.
      if (std::strlen(c.x) > 2) args.push_back(c.x + 3);
    }
    ASSERT_TRUE(start(args)) << c.x;
    EXPECT_EQ(GuiEnv().noLogoff, c.noLogoff) << c.x;
    EXPECT_EQ(GuiEnv().noPasswordChange, c.noPasswordChange) << c.x;
    EXPECT_STREQ(ClientSwitches.server, "archive");
    EXPECT_STREQ(ClientSwitches.userId, "clerk");
    GuiTermClientEnvironment();
  }
}

TEST_F(EnvironmentTest, PasswordsAreWipedFromTheArgumentsOnceParsed) {
  ScriptedAnswers answers;
  ASSERT_TRUE(start({"/U", "clerk", "/P", "se//cret", "word", "/C", "n3w", "/T", "Title"}));
  // The value runs over two arguments, joined by a blank, and its doubled slash becomes one. The
  // stars below follow the raw arguments, so "se//cret" leaves eight although only seven
  // characters of it reach the password.
  EXPECT_STREQ(ClientSwitches.password, "se/cret word");
  EXPECT_STREQ(ClientSwitches.newPassword, "n3w");
  // What other users read from the process list, and the kept command line.
  EXPECT_STREQ(argv_[4], "********");
  EXPECT_STREQ(argv_[5], "****");
  EXPECT_STREQ(argv_[7], "***");
  EXPECT_STREQ(argv_[2], "clerk");
  EXPECT_STREQ(argv_[9], "Title");
  EXPECT_EQ(GuiEnv().commandLine.find("cret"), std::string::npos);
  EXPECT_EQ(GuiEnv().commandLine.find("n3w"), std::string::npos);
  EXPECT_NE(GuiEnv().commandLine.find("/T Title"), std::string::npos);
  // The administration client's /C is a category, not a password.
  GuiTermClientEnvironment();
  // Built by hand, because start() would put the client's program name first and run the whole
  // start-up.
  std::vector<std::string> admin{"qvradm32", "/C", "keep", "/P", "pw"};
  std::vector<char*> argv;
  for (std::string& a : admin) argv.push_back(a.data());
  GuiSetCommandLine(static_cast<int>(admin.size()), argv.data());
  GuiParseLogonSwitches('A');
  EXPECT_STREQ(argv[2], "keep");
  EXPECT_STREQ(argv[4], "**");
}

// The settings are written before the start, which reads them. Turning COMPRESS off leaves
// compressMisc at its 1, so the two are separate settings.
TEST_F(EnvironmentTest, ProfileSettingsOfTheStart) {
  Registry user(Hive::User);
  user.writeString(kCommon + "\\Servers", "COMPRESS", "0");
  user.writeString(kCommon + "\\Servers", "DISCONNECT", "1");
  user.writeString(kCommon + "\\Language", "CODEPAGE", "850");
  ScriptedAnswers answers;
  ASSERT_TRUE(start({"/4", "OTHER.INI"}));
  EXPECT_EQ(GuiEnv().compress, 0u);
  EXPECT_EQ(GuiEnv().compressMisc, 1u);
  EXPECT_EQ(GuiEnv().disconnect, 1u);
  EXPECT_EQ(GuiEnv().codePage, 850u);
  EXPECT_EQ(GuiEnv().settingsFileName, "OTHER.INI");
  // The user's hive now has the two keys of the start.
  EXPECT_TRUE(user.keyExists(GuiSettingsKey({"Client"})));
}

// However the user's settings cannot be kept, the program starts and goes on,
// and says so once: not once per value, not at every save of a window.
TEST_F(EnvironmentTest, SettingsThatCannotBeSavedAreToldOnce) {
  using ostrell::test::ScopedEnv;
  ostrell::test::TempDir dir;
  const std::filesystem::path file = dir.write("file", "x");
  // A folder with the settings file's own name, so the store's folder is there but the file cannot
  // be written.
  std::filesystem::create_directories(dir / "folder-file" / "settings.txt");
  struct Broken {
    const char* what;
    std::optional<std::string> settings, xdg, home;
    const char* said;
  };
  // The places are tried in the order OSTRELL_USER_SETTINGS, XDG_CONFIG_HOME, HOME. Each case
  // leaves the earlier ones without a value, so that the broken one is reached.
  const Broken cases[] = {
      {"the settings folder lies below a file", (file / "ostrell").string(), {}, {}, "Not a directory"},
      {"the settings file is a folder", (dir / "folder-file").string(), {}, {}, "is a folder"},
      {"XDG_CONFIG_HOME is a file", std::nullopt, file.string(), {}, "Not a directory"},
      {"HOME is a file", std::nullopt, std::nullopt, file.string(), "Not a directory"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<ScopedEnv> home;
    if (c.home) home.emplace("HOME", c.home);
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv settings("OSTRELL_USER_SETTINGS", c.settings);
    // Just one answer is scripted. A second box would count as unexpected, so the checks below
    // catch a repeated message in two ways.
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    ASSERT_TRUE(start({}));
    // Window places, a list and the preferences are saved later in the run.
    EXPECT_FALSE(GuiWriteProfileEntry("Misc", "MAINSIZE", "1,2,3,4", false));
    EXPECT_FALSE(GuiReplaceProfileSection("Find", {{"FIND1", "text"}}, false));
    GuiWritePreferences(GuiPreferences{});
    // The start itself and the three saves after it all fail to write, yet together they show one
    // box.
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_NE(answers.texts()[0].find("The settings could not be saved"), std::string::npos) << answers.texts()[0];
    EXPECT_NE(answers.texts()[0].find(c.said), std::string::npos) << answers.texts()[0];
    EXPECT_EQ(answers.unexpected(), 0);
    GuiTermClientEnvironment();
  }
}

// Once a write is kept again, the next failure is news again; one on another
// thread is told on this one; at an end no one answers, none is asked.
TEST_F(EnvironmentTest, ASettingsFailureIsToldAgainAfterTheStoreMends) {
  ostrell::test::TempDir dir;
  // The settings folder lies below "blocked". Putting a file of that name in its place makes every
  // write fail, and removing the file lets the folder be made again.
  ostrell::test::ScopedEnv settings("OSTRELL_USER_SETTINGS", (dir / "blocked" / "ostrell").string());
  ScriptedAnswers answers;
  ASSERT_TRUE(start({}));
  EXPECT_TRUE(answers.texts().empty());
  std::filesystem::remove_all(dir / "blocked");
  dir.write("blocked", "x");
  EXPECT_FALSE(GuiWriteProfileEntry("Misc", "A", "1", false));
  EXPECT_FALSE(GuiWriteProfileEntry("Misc", "B", "1", false));
  ASSERT_EQ(answers.texts().size(), 1u);
  std::filesystem::remove(dir / "blocked");
  // The successful write is what arms the message again. Without it, the failure on the thread
  // below would pass as a repeat of the first and be silent.
  EXPECT_TRUE(GuiWriteProfileEntry("Misc", "A", "1", false));
  std::filesystem::remove_all(dir / "blocked");
  dir.write("blocked", "x");
  // The failing thread shows no box itself but leaves the message to the main thread, so the count
  // stays at 1 until the pending events are processed.
  std::thread([] { GuiWriteProfileEntry("Misc", "A", "2", false); }).join();
  EXPECT_EQ(answers.texts().size(), 1u);
  wxTheApp->ProcessPendingEvents();
  ASSERT_EQ(answers.texts().size(), 2u);
  EXPECT_NE(answers.texts()[1].find("blocked"), std::string::npos) << answers.texts()[1];
  std::filesystem::remove(dir / "blocked");
  // Armed once more, so the silence that follows comes from the unattended flag and not from the
  // message having been told already.
  EXPECT_TRUE(GuiWriteProfileEntry("Misc", "A", "3", false));
  std::filesystem::remove_all(dir / "blocked");
  dir.write("blocked", "x");
  GuiMsgFlags().unattended = true;
  EXPECT_FALSE(GuiWriteProfileEntry("Misc", "A", "4", false));
  // The flags outlive the test, so the switch is put back at once.
  GuiMsgFlags().unattended = false;
  EXPECT_EQ(answers.texts().size(), 2u);
  EXPECT_EQ(answers.unexpected(), 2);  // the script was empty: each box counted
}

}  // namespace
