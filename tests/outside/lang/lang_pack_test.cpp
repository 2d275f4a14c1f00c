// The resource check of a language library: wx's own ids for programs that
// take them, several folders in one library, and resources by name.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/build_tree.h"
#include "tests/support/temp_dir.h"

// Runs the language library tool as a child process on small libraries written to a temporary
// folder, and checks its exit status and error text. The fixture lays down one valid library
// before each test; a test then varies the declarations, the flag for wx's ids or the library's
// files. Each run goes through one helper that builds the command line, starts the tool, waits for
// it and reads back what it wrote to its error output. Files stay in place between runs of the
// same test, so a later run sees what an earlier step wrote.
extern char** environ;

namespace {

// The status stays -1 when the tool did not start or was ended by a signal, so neither case can
// pass for the 0 or 1 the tests expect.
struct PackRun {
  int status = -1;
  std::string errors;
};

// lang_pack with those arguments; what it says on its error output.
PackRun langPack(const std::vector<std::string>& args, const std::filesystem::path& errorFile) {
  std::vector<std::string> texts{ostrell::test::inBuildTree(OSTRELL_LANG_PACK_IN_BUILD).string()};
  texts.insert(texts.end(), args.begin(), args.end());
  // The pointers lead into the strings of texts, so that vector must be complete before this loop
  // and outlive the spawn.
  std::vector<char*> argv;
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 2 of the child goes to the file; O_TRUNC drops the messages of the run before, as a
  // test uses the same file for several runs.
  posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  PackRun run;
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument has to be a path to the program.
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
    int status = 0;
    // The error file is read only after the child has ended, else its text could be incomplete.
    waitpid(pid, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  std::ifstream in(errorFile);
  run.errors.assign(std::istreambuf_iterator<char>(in), {});
  return run;
}

// 5100, 5357 and 5001 lie within wx's range 4999-5999, while the dialog's 110 does not.
constexpr const char* kLayout = R"(<?xml version="1.0" encoding="UTF-8"?>
<resource>
  <object class="wxDialog" name="dialog_110">
    <object class="wxButton" name="ID_5100"/>
    <object class="wxButton" name="ID_5357"/>
  </object>
  <object class="wxMenu" name="menu_ZYPMENU">
    <object class="wxMenuItem" name="ID_5001"/>
  </object>
</resource>
)";

class LangPackCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.write("lib/layouts/viewer.xrc", kLayout);
    dir_.write("lib/strings.txt", "5100\tFollow\nTitle\tViewer\n");
    dir_.write("lib/language.txt", "enu\n");
  }
  // Replaces ids.h on every call, so declarations do not add up over the runs of a test. The
  // places in more follow the base library, and "--" parts them from the source folder.
  PackRun check(const std::string& declarations, bool toolkitIds, std::vector<std::string> more = {}) {
    dir_.write("src/ids.h", declarations);
    std::vector<std::string> args{"check"};
    if (toolkitIds) args.push_back("--toolkit-ids");
    args.push_back((dir_ / "stamp.txt").string());
    args.push_back((dir_ / "lib").string());
    args.insert(args.end(), more.begin(), more.end());
    args.push_back("--");
    args.push_back((dir_ / "src").string());
    return langPack(args, dir_ / "errors.txt");
  }
  ostrell::test::TempDir dir_;
};

constexpr const char* kAllDeclared =
    "inline constexpr ControlId kFollow{5100};\n"
    "inline constexpr ControlId kPage{5357};\n"
    "inline constexpr CommandId kClose{5001};\n"
    "inline constexpr DialogId kLinks{110};\n"
    "inline constexpr MenuName kMenu{\"ZYPMENU\"};\n"
    "inline constexpr TextName kTitle{\"Title\"};\n";

TEST_F(LangPackCheck, WxIdsPassForAProgramThatTakesAndDeclaresThem) {
  PackRun run = check(kAllDeclared, true);
  EXPECT_EQ(run.status, 0) << run.errors;
}

// Each case fails the build and names the file and the number.
TEST_F(LangPackCheck, WxIdsFailWhenUndeclaredOrNotTaken) {
  struct Case {
    const char* what;
    std::string declarations;
    bool toolkitIds;
    const char* said;
  } cases[] = {
      {"a layout id the program does not declare",
       "inline constexpr ControlId kFollow{5100};\ninline constexpr CommandId kClose{5001};\n", true,
       "viewer.xrc: ID_5357 lies in the window ids wxWidgets keeps for itself (4999-5999) and the program does not "
       "declare it"},
      {"a program that does not take the range", kAllDeclared, false, "ids.h: kFollow: 5100 lies in the window ids"},
      {"the same, for the layout", kAllDeclared, false, "viewer.xrc: ID_5357 lies in the window ids"},
      {"a number wx's ids are moved to", std::string(kAllDeclared) + "inline constexpr ControlId kMoved{25000};\n",
       true, "ids.h: kMoved: 25000 lies in the window ids wx's own are moved to (24999-25999)"},
      {"a missing name", std::string(kAllDeclared) + "inline constexpr DialogName kAbout{\"ABOUTBOX\"};\n", true,
       "ids.h: kAbout: the library has no DialogName \"ABOUTBOX\""},
  };
  for (const Case& c : cases) {
    PackRun run = check(c.declarations, c.toolkitIds);
    EXPECT_EQ(run.status, 1) << c.what;
    // Only a part of the output is compared, since one run can report several findings: the second
    // and third cases have the same input and look for different messages.
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << c.what << ":\n" << run.errors;
  }
}

TEST_F(LangPackCheck, AnAcceleratorCommandInWxIdsMustBeDeclared) {
  dir_.write("lib/accel/7.txt", "5006\tCtrl+Q\n");
  PackRun run = check(kAllDeclared, true);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("7.txt: command 5006"), std::string::npos) << run.errors;
  // The accelerator file is still there, so the added declaration alone turns the failure into a
  // pass.
  EXPECT_EQ(check(std::string(kAllDeclared) + "inline constexpr CommandId kQuit{5006};\n", true).status, 0);
}

// A library from several folders: the same text twice is taken once, a
// different one under the same number names both places.
TEST_F(LangPackCheck, SeveralFoldersMakeOneLibrary) {
  dir_.write("shared/layouts/logon.xrc",
             "<resource><object class=\"wxDialog\" name=\"dialog_3\"><object class=\"wxTextCtrl\" name=\"ID_1001\"/>"
             "</object></resource>\n");
  // 5100 repeats the base library's text exactly, which must pass; 7 is new and comes from this
  // folder alone.
  dir_.write("shared/strings.txt", "5100\tFollow\n7\tLogon\n");
  const std::string shared = (dir_ / "shared").string();
  const std::string declarations =
      std::string(kAllDeclared) + "inline constexpr DialogId kLogon{3};\ninline constexpr ControlId kUser{1001};\n"
                                  "inline constexpr TextId kLogonTitle{7};\n";
  PackRun run = check(declarations, true, {shared});
  EXPECT_EQ(run.status, 0) << run.errors;
  // Without the shared folder the logon window is missing.
  run = check(declarations, true);
  EXPECT_NE(run.errors.find("the library has no DialogId 3"), std::string::npos) << run.errors;
  // Only the one layout of the shared folder.
  run = check(std::string(kAllDeclared) + "inline constexpr DialogId kLogon{3};\n", true,
              {(dir_ / "shared/layouts/logon.xrc").string()});
  EXPECT_EQ(run.status, 0) << run.errors;
  // This also removes text 7, which is still declared, so the message and not the status alone
  // shows that the clash over 5100 was found.
  dir_.write("shared/strings.txt", "5100\tGo there\n");
  run = check(declarations, true, {shared});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("text 5100 is also given at"), std::string::npos) << run.errors;

  // Packing writes the named entries and the language.
  dir_.write("lib/language.txt", "ara rtl\n");
  const std::filesystem::path out = dir_ / "table.cpp";
  // Packing takes the output file first and then the library; the shared folder is left out, so
  // its differing 5100 plays no part.
  PackRun pack = langPack({"pack", out.string(), (dir_ / "lib").string()}, dir_ / "errors.txt");
  ASSERT_EQ(pack.status, 0) << pack.errors;
  std::ifstream in(out);
  std::string table(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(table.find("{\"Title\", \"Viewer\"}"), std::string::npos);
  EXPECT_NE(table.find("\"ara\", OSTRELL_LANG_RIGHT_TO_LEFT"), std::string::npos);
}

}  // namespace
