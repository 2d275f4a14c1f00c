// The switch parser and the client's switch tables.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "tav/gui/env/switch.h"
#include "tests/support/temp_dir.h"

namespace {

// Feeds command-line text to the switch parser and runs the launch script over small stub
// programs. A table entry pairs a letter with an optional seen flag and an optional buffer with
// its limit, and the parser fills these in place: here in a local Table, for the client's own
// tables in the global ClientSwitches. One text can be parsed with several tables in turn, each
// picking out its own letters. The parser may change the text it is given, so it needs a writable
// copy.
struct Table {
  char t[111], f[71], o[6], e[256];
  // Starting at -1 shows that the parser itself stores 0 for a switch that is not in the text.
  int tSeen = -1, fSeen = -1, oSeen = -1, qSeen = -1;
  std::vector<GuiSwitch> entries() {
    // The entries point into this object, so it must outlive them and stay where it is. Each limit
    // is one less than its buffer, which leaves room for the closing zero.
    return {{'T', &tSeen, t, 110}, {'F', &fSeen, f, 70}, {'O', &oSeen, o, 5}, {'Q', &qSeen, nullptr, 0},
            {'E', nullptr, e, 255}};
  }
};

TEST(GuiParseSwitches, TheTableOfTheSwitchParser) {
  struct Case {
    const char* text;
    const char* t;
    const char* f;
    const char* o;
    const char* e;
    int tSeen, fSeen, oSeen, qSeen;
    // Differs from the input only where a switch letter was lower case: /t abc becomes /T abc. A
    // doubled slash is reduced in the value, not here.
    const char* after;  // the text once parsed
  } cases[] = {
      {"", "", "", "", "", 0, 0, 0, 0, ""},
      {"no switches here", "", "", "", "", 0, 0, 0, 0, "no switches here"},
      {"/T My title /F Loans", "My title", "Loans", "", "", 1, 1, 0, 0, "/T My title /F Loans"},
      {"/E C://EXITS//MYEXIT.DLL", "", "", "", "C:/EXITS/MYEXIT.DLL", 0, 0, 0, 0, "/E C://EXITS//MYEXIT.DLL"},
      {"/OXX", "", "", "XX", "", 0, 0, 1, 0, "/OXX"},
      {"/T a//b/F c", "a/b", "c", "", "", 1, 1, 0, 0, "/T a//b/F c"},
      {"/t abc", "abc", "", "", "", 1, 0, 0, 0, "/T abc"},
      {"/Q xyz", "", "", "", "", 0, 0, 0, 1, "/Q xyz"},
      {"/O 1234567  ", "", "", "12345", "", 0, 0, 1, 0, "/O 1234567  "},
      {"/O 123   x", "", "", "123", "", 0, 0, 1, 0, "/O 123   x"},  // cut to 5, then the blanks go
      {"/T first /T second", "second", "", "", "", 1, 0, 0, 0, "/T first /T second"},
      {"/F Loans/", "", "Loans", "", "", 0, 1, 0, 0, "/F Loans/"},
      {"/", "", "", "", "", 0, 0, 0, 0, "/"},
      {"/Z unknown /T x", "x", "", "", "", 1, 0, 0, 0, "/Z unknown /T x"},
      {"/T", "", "", "", "", 1, 0, 0, 0, "/T"},
      {"/T   ", "", "", "", "", 1, 0, 0, 0, "/T   "},
      {"/T a///F b", "a/", "b", "", "", 1, 1, 0, 0, "/T a///F b"},
      // The cut never splits a character: the one that does not fit goes whole.
      {"/O 1234\xc3\xa9", "", "", "1234", "", 0, 0, 1, 0, "/O 1234\xc3\xa9"},
      {"/O 12\xc3\xa9" "45", "", "", "12\xc3\xa9" "4", "", 0, 0, 1, 0, "/O 12\xc3\xa9" "45"},
  };
  for (const Case& c : cases) {
    Table table;
    // Old content must go even when the switch is absent, as the rows that expect an empty value
    // show.
    std::strcpy(table.t, "stale");
    std::strcpy(table.e, "stale");
    std::vector<GuiSwitch> entries = table.entries();
    std::string text = c.text;
    GuiParseSwitches(text.data(), entries.data(), static_cast<int>(entries.size()));
    EXPECT_STREQ(table.t, c.t) << c.text;
    EXPECT_STREQ(table.f, c.f) << c.text;
    EXPECT_STREQ(table.o, c.o) << c.text;
    EXPECT_STREQ(table.e, c.e) << c.text;
    EXPECT_EQ(table.tSeen, c.tSeen) << c.text;
    EXPECT_EQ(table.fSeen, c.fSeen) << c.text;
    EXPECT_EQ(table.oSeen, c.oSeen) << c.text;
    EXPECT_EQ(table.qSeen, c.qSeen) << c.text;
    EXPECT_EQ(text, c.after) << c.text;
  }
}

TEST(GuiParseSwitches, ValuesAreFoundWhereTheyStandInTheText) {
  std::string text = "/S archive /P se//cret /u me /P again";
  auto found = GuiFindSwitchValues(text, 'P');
  ASSERT_EQ(found.size(), 2u);
  // A range covers the raw text from just after the letter up to the next switch, so the blanks
  // and the doubled slash are still in it, unlike in a parsed value.
  EXPECT_EQ(text.substr(found[0].first, found[0].second - found[0].first), " se//cret ");
  EXPECT_EQ(text.substr(found[1].first, found[1].second - found[1].first), " again");
  EXPECT_EQ(GuiFindSwitchValues(text, 'U').size(), 1u);
  EXPECT_TRUE(GuiFindSwitchValues("/", 'P').empty());
}

TEST(GuiParseSwitches, TheClientTablesHaveTheirSizesAndOrder) {
  std::vector<GuiSwitch> main = GuiMainSwitchTable();
  std::string letters;
  for (const GuiSwitch& s : main) letters += static_cast<char>(s.letter);
  EXPECT_EQ(letters, "TFOWQIVBZKE9");
  // The 120 characters exceed the limit for the title, which is cut to 110. The text also carries
  // letters for the three later tables, and each parse has to pass over those that its table
  // lacks.
  std::string text = "/T " + std::string(120, 'x') + " /E lib /5 tables /U user /P pw /X l /C new";
  GuiParseSwitches(text.data(), main.data(), static_cast<int>(main.size()));
  EXPECT_EQ(std::strlen(ClientSwitches.title), 110u);
  EXPECT_STREQ(ClientSwitches.exitLibrary, "lib");
  std::vector<GuiSwitch> startup = GuiStartupSwitchTable();
  GuiParseSwitches(text.data(), startup.data(), static_cast<int>(startup.size()));
  EXPECT_STREQ(ClientSwitches.localeFolder, "tables");
  std::vector<GuiSwitch> logon = GuiLogonSwitchTable();
  GuiParseSwitches(text.data(), logon.data(), static_cast<int>(logon.size()));
  EXPECT_STREQ(ClientSwitches.userId, "user");
  EXPECT_STREQ(ClientSwitches.password, "pw");
  std::vector<GuiSwitch> client = GuiClientKindSwitchTable();
  GuiParseSwitches(text.data(), client.data(), static_cast<int>(client.size()));
  EXPECT_STREQ(ClientSwitches.restrictions, "l");
  EXPECT_STREQ(ClientSwitches.newPassword, "new");
}

// scripts/run.sh keeps no password in its own command line, which every
// user reads from the process list, while it installs and builds: it is run
// here over stand-ins for the install, cmake and the client that note what
// they see.
TEST(RunScript, KeepsNoPasswordInItsCommandLineAndHandsItToTheClient) {
  namespace fs = std::filesystem;
  ostrell::test::TempDir dir;
  const fs::path top = dir / "top";
  fs::create_directories(top / "scripts");
  fs::copy_file(ostrell::test::sourceDir() / "scripts" / "run.sh", top / "scripts" / "run.sh");
  // Each stand-in notes the command line of the script that started it.
  const std::string note = "#!/bin/sh\ntr '\\0' ' ' < /proc/$PPID/cmdline >> \"$SEEN\"; echo >> \"$SEEN\"\n";
  const fs::path install = dir.write("top/scripts/install-deps.sh", note);
  const fs::path cmake = dir.write("stubs/cmake", note);
  // Writes one argument per line, then any environment line that mentions PASSWORD, so an
  // inherited OSTRELL_PASSWORD would spoil the exact comparison below. The explicit exit 0 is
  // needed because grep fails when it finds nothing.
  const fs::path client = dir.write("top/build-run/bin/qvrgui32",
                                    "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"$CLIENT\"\n"
                                    "env | grep PASSWORD >> \"$CLIENT\"; exit 0\n");
  for (const fs::path& p : {install, cmake, client}) ASSERT_EQ(chmod(p.c_str(), 0755), 0);
  const std::string path = (dir / "stubs").string() + ":" + std::getenv("PATH");

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string environmentPassword;
    std::string clientArgs;
  };
  // No row names a server, so /S Sample is expected in front. Password switches from the command
  // line move to the end, joined into one argument: /P, s3cret and pw arrive as "/P s3cret pw",
  // after /T and Title. A password from the environment arrives as two arguments, /P and s3cret.
  const Case cases[] = {
      {"password on the command line", {"/U", "CLERK1", "/P", "s3cret", "pw", "/T", "Title"}, "",
       "/S\nSample\n/U\nCLERK1\n/T\nTitle\n/P s3cret pw\n"},
      {"new password, switch and value in one", {"/u", "CLERK1", "/ps3cret", "/C", "n3wpw"}, "",
       "/S\nSample\n/u\nCLERK1\n/ps3cret /C n3wpw\n"},
      {"password in the environment", {"/U", "CLERK1"}, "s3cret", "/S\nSample\n/U\nCLERK1\n/P\ns3cret\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path seen = dir / "seen", arguments = dir / "client";
    fs::remove(seen);
    fs::remove(arguments);
    ostrell::os::ProcessOptions options;
    options.environment = {{"PATH", path}, {"SEEN", seen.string()}, {"CLIENT", arguments.string()},
                           {"OSTRELL_PASSWORD", c.environmentPassword}};
    std::vector<std::string> argv{"/bin/bash", (top / "scripts" / "run.sh").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ASSERT_EQ(ostrell::os::runProgram(argv, options), 0);
    const std::string lines = ostrell::test::TempDir::read(seen);
    // The install and the two cmake runs.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 3) << lines;
    // Proves that the script's own command line was captured, with a switch still on it. Without
    // this check the two searches below would also succeed on text that has nothing to do with the
    // script.
    EXPECT_NE(lines.find("run.sh /"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("s3cret"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("n3wpw"), std::string::npos) << lines;
    // The client has the password as its switch, and no copy in its environment.
    EXPECT_EQ(ostrell::test::TempDir::read(arguments), c.clientArgs);
  }
}

}  // namespace
