// The whole start and end of the client: in-process through the application
// object's stages, and as the built qvrgui32 program, each on a program folder
// and settings hives of the test's own with the fixture archive as its server.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/frame.h>
#include <wx/statusbr.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/gui/app/app.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/notes/graphic_tools.h"
#include "tav/gui/env/profile.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

// Runs the client from start to end and checks the order of its steps, the state it builds and the
// settings it writes back. AppTest gives each test a fresh ClientFolder, names it in
// OSTRELL_INSTALL_DIR and restores the default start hooks; start() passes the switches through
// the two init stages, and closeAndEnd() closes the frame, drains events and leaves the instance.
// Hooks, application state, environment and current directory belong to the whole process, so
// TearDown puts them back. One test spawns the built program instead, which learns of the folder
// through the environment handed on here.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::ExpectModal;
using ostrell::test::TempDir;
using ostrell::ui::ScriptedAnswers;

const std::string kAppCommon = GuiSettingsKey({"Common"});
const std::string kClient = GuiSettingsKey({"Client"});

// The raw text of the hive file, so that a comparison notices any changed value and not just the
// ones a test names.
std::string hiveText() { return TempDir::read(Registry(Hive::User).file()); }

// A program folder of the test's own: the language, code-page tables and
// message texts of the build tree linked in, the branding and configuration
// files the test writes, and the fixture archive as server "Fixture".
class ClientFolder {
 public:
  ClientFolder() {
    fs::path bin = ostrell::test::binDir();
    for (const char* name : {"locale", "uconvtab", "qvrcpcs.cfg"}) {
      // A piece absent from the build tree is left out, as a link to it would dangle.
      if (fs::exists(bin / name)) fs::create_symlink(bin / name, dir_ / name);
    }
    ostrell::test::archive::ArchiveBuilder(ostrell::test::archive::standardArchive()).write(dir_ / "archive");
    Registry user(Hive::User);
    // Clears what an earlier test stored; it has to come before the writes below.
    user.deleteKey("Software");
    std::string server = kAppCommon + "\\@SRV@_Fixture";
    user.writeString(server, "HOST", "Fixture");
    user.writeString(server, "PROTOCOL", "1");
    user.writeString(server, "DIRECTORY", (dir_ / "archive").string());
    user.writeString(kAppCommon + "\\Servers", "SERVERS", "Fixture");
    // No splash: the tests that want one ask for it.
    user.writeString(kClient + "\\Preferences", "SHOWLOGO", "0");
    user.createKey(kClient);
  }
  // Ends in a slash because file names are appended directly, as in program() + "PRINT/".
  std::string program() const { return dir_.str() + "/"; }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

class AppTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The start makes the print folder the current directory, so the old one is kept for TearDown.
    cwd_ = fs::current_path();
    const char* install = std::getenv("OSTRELL_INSTALL_DIR");
    // Copied at once, since the setenv below may invalidate the pointer from getenv.
    savedInstall_ = install != nullptr ? install : "";
    folder_ = std::make_unique<ClientFolder>();
    setenv("OSTRELL_INSTALL_DIR", folder_->dir().str().c_str(), 1);
    GuiStartHooks() = GuiStartHookTable();
  }
  void TearDown() override {
    // The hooks may point into the finished test's frame.
    GuiStartHooks() = GuiStartHookTable();
    // Covers a test that stopped at a failed ASSERT before closeAndEnd. After a normal end
    // GuiExitInstance below runs a second time, so it must bear being repeated.
    if (GuiApp().mainFrame != nullptr) GuiApp().mainFrame->Destroy();
    GuiExitInstance();
    // wxWidgets deletes a destroyed frame later, from the event loop, so the loop has to run
    // before the folder goes.
    ostrell::test::processPending();
    setenv("OSTRELL_INSTALL_DIR", savedInstall_.c_str(), 1);
    // Leaves the print folder, which lies inside the test's folder, before that folder is removed.
    fs::current_path(cwd_);
    folder_.reset();
    GuiTest::TearDown();
  }
  bool start(std::vector<std::string> args) {
    // The strings and the pointer array are members so that they outlive this call for as long as
    // the client may look at its command line.
    args_ = std::move(args);
    args_.insert(args_.begin(), "qvrgui32");
    argv_.clear();
    // Pointers are taken only after the program name is inserted, because the insertion moves the
    // strings.
    for (std::string& a : args_) argv_.push_back(a.data());
    argv_.push_back(nullptr);
    GuiSetCommandLine(static_cast<int>(args_.size()), argv_.data());
    // The instance stage is skipped when the application stage fails.
    return GuiInitApplication() && GuiInitInstance();
  }
  // The user closes the main frame; the end follows as the program's loop runs it.
  void closeAndEnd() {
    wxFrame* frame = GuiApp().mainFrame;
    ASSERT_NE(frame, nullptr);
    // The forced close cannot be vetoed by the frame.
    frame->Close(true);
    ostrell::test::processPending();
    GuiExitInstance();
  }
  // Tells a missing value (nullopt) from one stored empty; MAINSIZE and the dropped shortcut step
  // depend on the difference.
  static std::optional<std::string> stored(const std::string& section, const char* name) {
    return Registry(Hive::User).readString(kClient + "\\" + section, name);
  }
  static void put(const std::string& section, const char* name, const char* value) {
    Registry(Hive::User).writeString(kClient + "\\" + section, name, value);
  }

  std::unique_ptr<ClientFolder> folder_;
  fs::path cwd_;
  std::string savedInstall_;
  std::vector<std::string> args_;
  std::vector<char*> argv_;
};

// Replaces the start and end hooks with recorders and compares the recorded order. The hooks for
// menu texts, client services and menu pruning also call the real functions, so the frame is
// prepared as usual.
TEST_F(AppTest, StartsInOrderAndWritesThePreferencesBackAtTheEnd) {
  std::vector<std::string> order;
  auto note = [&order](const char* step) { order.push_back(step); };
  GuiStartHookTable& h = GuiStartHooks();
  bool environmentFirst = false;
  unsigned listModeAtDde = 0;
  h.removeHeldTempDocuments = [&] {
    note("temp");
    environmentFirst = GuiEnv().resources != nullptr && GuiEnv().libraryStarted;
  };
  // The comma operator notes the step and then answers true; false would make the start fail, as
  // the next test shows.
  h.initOle = [&] { return note("ole"), true; };
  h.registerDocumentTemplate = [&] { return note("template"), true; };
  h.registerAutomationServer = [&] { return note("server"), true; };
  h.startDde = [&] {
    listModeAtDde = GuiApp().prefs.listMode;
    return note("dde"), true;
  };
  h.startPrintQueue = [&] { return note("print"), true; };
  h.brandMenuTexts = [&](const std::string& title) {
    note(("menus " + title).c_str());
    GuiBrandMenuTexts();
  };
  h.registerClientServicesHooks = [&] {
    note("hooks");
    GuiRegisterCsHooks();
  };
  h.pruneMenus = [&] {
    note("prune");
    GuiPruneMenus();
  };
  h.endDde = [&] { note("end dde"); };
  h.endPrintQueue = [&] { note("end print"); };
  h.freeTables = [&] { note("free"); };
  h.writeMasteringFolders = [&] { note("mastering"); };

  put("List", "MODE", "3");
  // Fidelity is stored as a decimal character code: 72 is 'H', and the 'L' set below comes back as
  // 76.
  put("Preferences", "FIDELITY", "72");
  put("Preferences", "MARGIN_TOP", "1");
  // 1 stands for printing on the server; the local mode set below is written back as 0.
  put("Preferences", "PRINTER", "1");
  put("Shortcuts\\1", "1", "32771,Loans");
  put("Shortcuts\\1", "2", "33013");
  // FOLDERS names two sections, but only B has a FOLDER entry, so one audit folder, Loans, is
  // expected. Its pass text is not in the file and takes the default.
  folder_->dir().write("QVRGUI.CFG", "[Audit]\nFOLDERS=A,B\n[A]\nAUDIT_FIELD=x\n[B]\nFOLDER=Loans\n");

  ScriptedAnswers answers;
  ASSERT_TRUE(start({"/S", "Fixture", "/V"})) << (answers.texts().empty() ? "" : answers.texts()[0]);
  GuiAppState& app = GuiApp();
  EXPECT_TRUE(environmentFirst);
  EXPECT_EQ(listModeAtDde, 1u);  // the preferences come after the DDE service
  EXPECT_EQ(order, (std::vector<std::string>{"temp", "ole", "template", "server", "dde", "print",
                                             "menus Ostrell Client", "hooks", "prune"}));
  EXPECT_TRUE(app.startupComplete);
  EXPECT_EQ(app.title, "Ostrell Client");
  EXPECT_EQ(app.processId, static_cast<long>(::getpid()));
  EXPECT_EQ(app.mostOpenFolders, 10);
  EXPECT_FALSE(app.logonPosted);  // /V alone
  EXPECT_EQ(app.showState, GuiShowState::Maximized);  // MAINSIZE empty
  EXPECT_EQ(app.printFolder, folder_->program() + "PRINT/");
  EXPECT_TRUE(fs::is_directory(app.printFolder));
  // The current path has no closing slash while printFolder has one, so it is added for the
  // comparison.
  EXPECT_EQ(fs::current_path().string() + "/", app.printFolder);
  EXPECT_EQ(app.prefs.listMode, 3u);
  EXPECT_EQ(app.prefs.printMode, kGuiPrintModeServer);
  ASSERT_EQ(app.auditFolders.size(), 1u);
  EXPECT_EQ(app.auditFolders[0].folder, "Loans");
  EXPECT_EQ(app.auditFolders[0].passText, "Pass");
  // The language library has the custom-command dialog: the commands are
  // offered, and a step without its comma ends a command's list.
  ASSERT_FALSE(app.prefs.customCommands.empty());
  EXPECT_EQ(app.prefs.customCommands[0].steps, (std::vector<GuiCustomStep>{{32771, "Loans"}}));
  EXPECT_FALSE(app.mastering);
  EXPECT_GT(app.measures.pixelsPerInchX, 0);
  EXPECT_GT(app.measures.digitBox.width, 0);
  EXPECT_GT(app.measures.fixedFontLineHeight, 0);
  ASSERT_NE(app.mainFrame, nullptr);
  EXPECT_TRUE(app.mainFrame->IsShown());
  EXPECT_EQ(app.mainFrame->GetTitle(), "Ostrell Client");

  // What the windows changed meanwhile.
  app.prefs.fidelity = 'L';
  app.prefs.printMode = kGuiPrintModeLocal;
  // Emptied so that the second comparison sees the end steps alone.
  order.clear();
  closeAndEnd();
  EXPECT_EQ(order, (std::vector<std::string>{"end dde", "end print", "free", "mastering"}));
  EXPECT_EQ(stored("Preferences", "FIDELITY"), "76");
  // Margins are written with two decimals, so the "1" put in above returns as "1.00".
  EXPECT_EQ(stored("Preferences", "MARGIN_TOP"), "1.00");
  // No left margin was stored before the start; the end writes the defaults too.
  EXPECT_EQ(stored("Preferences", "MARGIN_LEFT"), "0.50");
  EXPECT_EQ(stored("Preferences", "PRINTER"), "0");
  EXPECT_EQ(stored("List", "MODE"), "3");
  EXPECT_EQ(stored("List", "FONTFACE"), "Courier New");
  EXPECT_EQ(stored("Shortcuts\\1", "1"), "32771,Loans");
  EXPECT_EQ(stored("Shortcuts\\1", "2"), std::nullopt);  // it was no step
  // The frame's own close wrote its part: a maximised frame leaves MAINSIZE empty.
  EXPECT_EQ(Registry(Hive::User).readString(kClient + "\\Misc", "MAINSIZE"), "");
  EXPECT_EQ(stored("Preferences", "SHOWTOOLBAR"), "1");
  EXPECT_FALSE(GuiEnv().libraryStarted);
  // Nothing in the whole run may have asked the user a question.
  EXPECT_EQ(answers.asked().size(), 0u);
}

// Breaks one step of the start per case. Whichever step fails, no frame and no running library may
// remain, the hive must keep its exact text, and at most one message may appear.
TEST_F(AppTest, AHalfFailedStartWritesNothing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::vector<std::string> extra;
    std::string shown;  // part of the one message shown; empty: none of the start's own
  };
  // Not even a privileged user can create folders under /proc, so making the print folder fails
  // wherever the test runs.
  const std::string badFolder = "/proc/no-such-folder/PRINT";
  std::vector<Case> cases = {
      {"ole", [] { GuiStartHooks().initOle = [] { return false; }; }, {}, "component services"},       // 77
      {"frame", [] { GuiStartHooks().createMainFrame = [](const std::string&) { return nullptr; }; }, {},
       "could not create"},                                                                           // 10001
      {"print folder", [&] { Registry(Hive::User).writeString(kAppCommon + "\\Paths", "PRINT", badFolder); }, {},
       badFolder},                                                                                    // 10003
      // A slash inside a switch value is written twice.
      {"user exits", [] {}, {"/E", "//no//such//exits.so"}, "'/no/such/exits.so'"},                      // 10043
      {"dde", [] { GuiStartHooks().startDde = [] { return false; }; }, {}, ""},
      {"print queue", [] { GuiStartHooks().startPrintQueue = [] { return false; }; }, {}, "could not create"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Undoes the hook of the case before; the next line does the same for the print path.
    GuiStartHooks() = GuiStartHookTable();
    Registry(Hive::User).deleteValue(kAppCommon + "\\Paths", "PRINT");
    // Values that a write-back would not leave alone: even if these stayed the same, defaults such
    // as the margins would be added to the hive.
    put("Preferences", "FIDELITY", "72");
    put("Shortcuts\\1", "1", "32771,Loans");
    // Has to run before the hive is read, because the print folder case writes a setting itself.
    c.arrange();
    // The keys the environment makes exist already, so the failing start must change nothing.
    std::string before = hiveText();
    ScriptedAnswers answers;
    std::vector<std::string> args = {"/S", "Fixture", "/V"};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    EXPECT_FALSE(start(args));
    EXPECT_FALSE(GuiApp().startupComplete);
    EXPECT_EQ(GuiApp().mainFrame, nullptr);
    EXPECT_FALSE(GuiEnv().libraryStarted);
    // Lets delayed work run first, so that a late write to the hive would show in the comparison.
    ostrell::test::processPending();
    EXPECT_EQ(hiveText(), before);
    std::vector<std::string> texts = answers.texts();
    // The failing DDE service is the case that ends the start without a message.
    if (c.shown.empty()) {
      EXPECT_TRUE(texts.empty());
    } else {
      // Fatal, because the next check reads the first text.
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(texts[0].find(c.shown), std::string::npos) << texts[0];
    }
  }
}

// The logon is posted by default and /V suppresses it, but a user and password given along with /V
// bring it back.
TEST_F(AppTest, LogonIsPostedToTheFrameUnlessV) {
  struct Case {
    std::vector<std::string> args;
    bool posts;
  } cases[] = {
      {{"/S", "Fixture"}, true},
      {{"/V", "/S", "Fixture"}, false},
      {{"/V", "/S", "Fixture", "/U", "CLERK1", "/P", "clerk1"}, true},
  };
  for (const Case& c : cases) {
    int logons = 0;
    // The pruning hook serves as the moment when the frame exists but the posted logon has not
    // been handled yet. It takes the place of the default hook, so these starts do not prune the
    // menus.
    GuiStartHooks().pruneMenus = [&logons] {
      // The handler does not call Skip, so the command ends here and no real logon is attempted.
      // It refers to this round's counter, and closeAndEnd closes the frame before that counter
      // goes.
      GuiApp().mainFrame->Bind(wxEVT_MENU, [&logons](wxCommandEvent&) { ++logons; }, kGuiLogonCommand);
    };
    ASSERT_TRUE(start(c.args));
    ostrell::test::processPending();
    EXPECT_EQ(logons, c.posts ? 1 : 0) << c.args.size();
    closeAndEnd();
  }
}

// /Z lowers the limit of open folders from the usual 10 to 1. The toolbar and status bar sizes
// must be set even though the frame stays hidden.
TEST_F(AppTest, WindowSwitchNKeepsTheFrameHiddenAndZLimitsTheFolders) {
  ASSERT_TRUE(start({"/W", "n", "/F", "Loans", "/Z", "/V"}));
  EXPECT_EQ(GuiApp().showState, GuiShowState::Hidden);
  EXPECT_FALSE(GuiApp().mainVisible);
  EXPECT_FALSE(GuiApp().mainFrame->IsShown());
  EXPECT_EQ(GuiApp().mostOpenFolders, 1);
  EXPECT_EQ(GuiApp().measures.toolbarThickness, 22);
  EXPECT_EQ(GuiApp().measures.statusBarHeight, 19);
  closeAndEnd();
}

TEST_F(AppTest, SplashOrAboutForShowLogoSeconds) {
  // Overrides the 0 that ClientFolder stored to keep the other starts quiet.
  put("Preferences", "SHOWLOGO", "1");
  int shown = 0;
  ExpectModal modal([&shown](wxDialog*) {
    ++shown;
    // Answers at once, so the test does not wait out the second.
    return wxID_OK;
  });
  ASSERT_TRUE(start({"/V"}));
  EXPECT_EQ(shown, 1);  // no PRODUCT.INF, no OVSPLASH.BMP: the About box
  closeAndEnd();
}

// The built program on the same kind of folder: it starts, is asked to end as
// the session ends, closes its frame and writes its preferences.
TEST_F(AppTest, TheProgramStartsAndEndsOnTheFixtureArchive) {
  put("Preferences", "FIDELITY", "72");
  // Rounded to two decimals at the end, 0.126 becomes 0.13.
  put("Preferences", "MARGIN_RIGHT", "0.126");
  put("Shortcuts\\3", "1", "32771,Loans");
  fs::path program = ostrell::test::binDir() / "qvrgui32";
  ASSERT_TRUE(fs::exists(program));
  std::vector<std::string> args = {program.string(), "/S", "Fixture", "/V"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  // posix_spawn finds the end of the arguments by this null pointer.
  argv.push_back(nullptr);
  pid_t pid = 0;
  // The child inherits OSTRELL_INSTALL_DIR as SetUp changed it and so works on the test's folder.
  // posix_spawn returns an error number, with 0 for success.
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);
  // The print folder appears at the tenth step of the start.
  fs::path print = folder_->dir() / "PRINT";
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // If the folder never appears the loop just runs out, and the child is still signalled and
  // waited for below.
  while (!fs::exists(print) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The rest of the start is quick without a splash; an end request before it completes would simply kill it.
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ::kill(pid, SIGTERM);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // True only for a program that ended by itself; one killed by the signal fails here, which shows
  // that the end request was handled.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(stored("Preferences", "FIDELITY"), "72");
  EXPECT_EQ(stored("Preferences", "MARGIN_RIGHT"), "0.13");
  // Not stored by the test, so it proves that the program wrote its defaults as well.
  EXPECT_EQ(stored("Preferences", "ADDED_NOTE_COLOR"), "89");
  EXPECT_EQ(stored("Shortcuts\\3", "1"), "32771,Loans");
  EXPECT_EQ(stored("List", "FONTWEIGHT"), "700");
  EXPECT_EQ(stored("Misc", "MAINSIZE"), "");
}

// Takes up one tool, ends the client, checks the stored records byte by byte, and starts again to
// see that the style comes back.
TEST_F(AppTest, GraphicNotesKeepTheToolStylesFromOneRunToTheNext) {
  // The tool records outlive a client run within the process, so leftovers of earlier tests are
  // cleared first.
  GuiResetGraphicTools();
  put("Preferences", "GRAPHIC_NOTES", "1");
  ASSERT_TRUE(start({"/V", "/S", "Fixture"}));
  ASSERT_TRUE(GuiApp().prefs.graphicNotes);
  // -1 marks a record whose tool has not been taken up.
  for (const GuiGraphicNote& r : GuiGraphicTools().records) EXPECT_EQ(r.tool, -1);
  GuiGraphicNote current;
  EXPECT_TRUE(GuiTakeUpTool(34005, current));
  closeAndEnd();
  const std::string key = kClient + "\\GraphicNotes";
  for (int n = 0; n <= 8; ++n) {
    std::optional<std::vector<uint8_t>> record = Registry(Hive::User).readBinary(key, "DEFAULT_" + std::to_string(n));
    ASSERT_TRUE(record) << n;
    ASSERT_EQ(record->size(), 106u);
    // The tool number lies in bytes 2 to 5, highest first: 34005 is 00 00 84 D5, and an unused
    // record holds FF FF FF FF. Widening to uint32_t keeps the shift by 24 out of the sign bit of
    // an int.
    const int32_t tool = static_cast<int32_t>((uint32_t{(*record)[2]} << 24) | (uint32_t{(*record)[3]} << 16) |
                                              (uint32_t{(*record)[4]} << 8) | (*record)[5]);
    EXPECT_EQ(tool, n == 5 ? 34005 : -1) << n;
  }
  // Clears the records in memory, so what the second run shows can only come from the settings.
  GuiResetGraphicTools();
  ASSERT_TRUE(start({"/V", "/S", "Fixture"}));
  EXPECT_EQ(GuiGraphicTools().records[5].tool, 34005);
  EXPECT_EQ(GuiGraphicTools().records[5].value2, 30);
  // The first run answered true for the same tool; with its style loaded the answer is false.
  EXPECT_FALSE(GuiTakeUpTool(34005, current));
  closeAndEnd();
  GuiResetGraphicTools();
}

}  // namespace
