// The viewer's NEWFILE conversation as other programs hold it: the qvrdde
// tool (a process of its own) pokes and executes while the viewer runs in
// this process, or a second viewer runs as a program and this one hands it
// a document as a client.
#include <wx/frame.h>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_dde_host.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/dde/dde.h"
#include "platform/gdi/device_context.h"
#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tests/platform/dde/run_client.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;

namespace {

// Gives each page one rule whose length grows with the page number (1440 on page 1, 8640 on page
// 6), so no two pages are alike. Six pages leave room for the tests to move to page 5 and to ask
// for pages beyond the end.
std::string sixPages() {
  fx::AfpWriter w;
  w.beginDocument("DDEDOC");
  for (int p = 1; p <= 6; ++p) {
    w.beginPage("PAGE" + std::to_string(p));
    w.rule(1440, 1440, 1440 * p, 288);
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Only text closed by a newline becomes an entry: "a\nb" gives just "a", and an empty text gives
// no entries at all.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t at = 0;
  for (std::size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1)
    out.push_back(text.substr(at, nl - at));
  return out;
}

// Gives each test its own runtime directory, a six-page document and a viewer state cleared of
// stored settings. The tests start the viewer themselves, since its switches are part of what they
// check; TearDown shuts it down whether or not it is still running.
class ViewerDde : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    runtime_ = (dir_ / "run").string();
    std::filesystem::create_directories(runtime_);
    // The XDG rules want a runtime directory that only its owner can enter, so the mode is set
    // outright and does not depend on the umask.
    chmod(runtime_.c_str(), 0700);
    // Unset and empty are both kept as an empty string, and TearDown then unsets the variable in
    // either case.
    oldRuntime_ = std::getenv("XDG_RUNTIME_DIR") != nullptr ? std::getenv("XDG_RUNTIME_DIR") : "";
    // Must be set before the viewer or any client starts: child processes inherit it, and both
    // ends of a conversation have to look for the socket under the same directory.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    doc_ = dir_.write("ddedoc.afp", sixPages()).string();
  }
  void TearDown() override {
    // The viewer goes first and the queued events are run next, while the environment still points
    // at the test's directory. Only then is the old runtime directory put back.
    WinvwShutDown();
    WinvwSetLinkHandOver({});
    ostrell::test::processPending();
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    GuiTest::TearDown();
  }
  // One conversation of qvrdde with the service: its answers, one a line.
  static std::vector<std::string> talk(const std::string& service, std::vector<std::string> transactions,
                                       const std::string& format = "") {
    // The options have to precede the service and topic. For example talk("TDDE", {"ackpoke",
    // "ZOOM", "200"}) runs qvrdde -t 3000 TDDE NEWFILE ackpoke ZOOM 200, and the expected answer
    // is the single line "taken".
    std::vector<std::string> argv = {ostrell::test::buildProgram("qvrdde", true), "-t", "3000"};
    if (!format.empty()) argv.insert(argv.end(), {"-f", format});
    argv.insert(argv.end(), {service, "NEWFILE"});
    argv.insert(argv.end(), transactions.begin(), transactions.end());
    // The served viewer usually lives in this very process, so events are pumped while the client
    // runs. Simply waiting for the client would leave its transactions unanswered.
    const ostrell::test::ClientRun run = ostrell::test::runPumping(argv);
    std::vector<std::string> answers = lines(run.output);
    // Exit status 2 is turned into an entry of its own, so a test can tell a conversation that
    // never began from one whose transactions were refused.
    if (run.status == 2) answers.push_back("no conversation");
    return answers;
  }
  // Paints the view into a bitmap instead of the window. This is more than drawing: a document
  // asked for at start-up or by a NEWFILE is opened by the next paint, so tests call this before
  // they look at the port, page or title.
  static void paint() {
    WinvwViewState& v = WinvwView();
    v.clientWidth = 612;
    v.clientHeight = 792;
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }

  ostrell::test::TempDir dir_;
  std::string doc_, runtime_, oldRuntime_;
  ostrell::ui::ScriptedAnswers answers_;
};

TEST_F(ViewerDde, PokesOpenAPageZoomAndTurnAndWhatCannotBeTakenIsRefused) {
  ASSERT_TRUE(WinvwStartUp({"/L", "/N", "/I:TDDE"}));
  EXPECT_EQ(WinvwDdeServiceName(), "TDDE");
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NEWFILE", "/P:3"}), std::vector<std::string>{"taken"});
  paint();
  EXPECT_EQ(WinvwDoc().port, 0) << "no path: nothing opens";
  // Seven characters and 63 blanks make 70. The padded command is refused, whereas the bare
  // [CLOSE] is taken and ends the viewer.
  const std::string seventy = "[CLOSE]" + std::string(63, ' ');
  // All eight transactions share one conversation, so a refusal does not end it. Only the first is
  // good; the rest are a zoom too small, one too large, a turn out of range, a notes name that is
  // just a line end, an item in lower case, the padded command and an unknown one.
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NEWFILE", doc_ + " /T:\"Monthly report\" /P:3",  //
                          "ackpoke", "ZOOM", "0.5", "ackpoke", "ZOOM", "5000.1", "ackpoke", "ROTATE", "4",
                          "ackpoke", "NOTEFIL", "\r\n", "ackpoke", "newfile", doc_, "ackexecute", seventy,
                          "ackexecute", "[OPEN]"}),
            (std::vector<std::string>{"taken", "refused", "refused", "refused", "refused", "refused", "refused",
                                      "refused"}));
  paint();
  ASSERT_NE(WinvwDoc().port, 0);
  // Pages are counted from 1 in the messages and from 0 in the view, so /P:3 shows as 2.
  EXPECT_EQ(WinvwView().currentPage, 2);
  EXPECT_NE(WinvwFrameWindow()->GetTitle().utf8_string().find("Monthly report"), std::string::npos);
  EXPECT_EQ(WinvwView().zoomFactor, 1000) << "refused zooms change nothing";

  EXPECT_EQ(talk("TDDE", {"ackpoke", "ZOOM", "200", "ackpoke", "USERID", "clerk7"}),
            (std::vector<std::string>{"taken", "taken"}));
  EXPECT_EQ(WinvwDde().userId, "clerk7");
  // The factor runs against the percentage: 100000 / 200 is 500, and the 300 poked below gives
  // 333, the fraction being dropped. The untouched 1000 above therefore stands for 100 percent.
  EXPECT_EQ(WinvwView().zoomFactor, 500);
  EXPECT_EQ(WinvwView().savedZoomFactor, 500);
  EXPECT_EQ(talk("TDDE", {"ackpoke", "ZOOM", "300"}), std::vector<std::string>{"taken"});
  EXPECT_EQ(WinvwView().zoomFactor, 333);
  // "taken" does not promise a change: page 99 is answered like page 5, yet the view stays on
  // index 4.
  EXPECT_EQ(talk("TDDE", {"ackpoke", "ROTATE", "2", "ackpoke", "NEWPAGE", "5", "ackpoke", "NEWPAGE", "99",
                          "ackpoke", "NOTEFIL", "/tmp/notes.ann"}),
            (std::vector<std::string>{"taken", "taken", "taken", "taken"}));
  EXPECT_EQ(WinvwView().presentation, kPortrait180);
  EXPECT_EQ(WinvwView().currentPage, 4) << "page 99 lies beyond the document and changes nothing";
  // Numbers beyond an int neither overflow nor wrap round into a page or a turn.
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NEWPAGE", "2147483648", "ackpoke", "NEWPAGE", "4294967298", "ackpoke",
                          "ROTATE", "4294967297"}),
            (std::vector<std::string>{"taken", "taken", "refused"}));
  // 4294967298 is 2^32 + 2, so cut to 32 bits it would be page 2 and the index here would be 1.
  // Likewise 4294967297 would pass for a turn of 1, and the presentation checked next would
  // differ.
  EXPECT_EQ(WinvwView().currentPage, 4);
  EXPECT_EQ(WinvwView().presentation, kPortrait180);
  EXPECT_EQ(WinvwNotes().fileName, "/tmp/notes.ann");
  // Only text is taken.
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NEWPAGE", "1"}, "UnicodeText"), std::vector<std::string>{"refused"});
  // Page 1 would have given index 0, so the refused format left the view alone.
  EXPECT_EQ(WinvwView().currentPage, 4);
}

TEST_F(ViewerDde, ExecutesHideShowCloseTheFileAndEndTheViewerEvenWhenExitIsDisabled) {
  ASSERT_TRUE(WinvwStartUp({"/L", "/I:TDDE", doc_}));
  paint();
  ASSERT_NE(WinvwDoc().port, 0);
  EXPECT_EQ(talk("TDDE", {"ackexecute", "[HIDE]"}), std::vector<std::string>{"taken"});
  EXPECT_FALSE(WinvwFrameWindow()->IsShown());
  // [NOTESOFF] is refused because by then the file is closed and no notes were opened.
  EXPECT_EQ(talk("TDDE", {"ackexecute", "[SHOW]", "ackexecute", "[CLOSEFILE]", "ackexecute", "[NOTESOFF]"}),
            (std::vector<std::string>{"taken", "taken", "refused"}));
  EXPECT_TRUE(WinvwFrameWindow()->IsShown());
  EXPECT_EQ(WinvwDoc().port, 0);
  EXPECT_EQ(talk("TDDE", {"ackpoke", "DISABLE", "O"}), std::vector<std::string>{"taken"});
  EXPECT_FALSE(WinvwCommandEnabled(501)) << "the letter O greys Open";
  // The letter may be in either case, unlike item names, where "newfile" is refused.
  EXPECT_EQ(talk("TDDE", {"ackpoke", "ENABLE", "o"}), std::vector<std::string>{"taken"});
  EXPECT_TRUE(WinvwCommandEnabled(501));
  // Iconized first so that SFOCUS has something to undo; its data is a mere placeholder here.
  WinvwFrameWindow()->Iconize(true);
  EXPECT_EQ(talk("TDDE", {"ackpoke", "SFOCUS", "-"}), std::vector<std::string>{"taken"});
  EXPECT_FALSE(WinvwFrameWindow()->IsIconized());
  EXPECT_EQ(talk("TDDE", {"ackpoke", "DISABLE", "X", "ackexecute", "[CLOSE]"}),
            (std::vector<std::string>{"taken", "taken"}));
  // The client gets its answer before the viewer is gone, so the remaining events are run before
  // the frame is looked for.
  ostrell::test::processPending();
  EXPECT_EQ(WinvwFrameWindow(), nullptr) << "[CLOSE] ends the viewer although X refused closing";
}

// Notes are kept per document: a NEWFILE saves and closes the notes of the
// document it replaces, and the file a client named for that document is not
// the next one's. Notes that cannot be saved keep their document.
TEST_F(ViewerDde, ANewFileSavesTheNotesOfTheDocumentItReplacesAndNotIntoTheNextOnes) {
  const std::string second = dir_.write("second.afp", sixPages()).string();
  const std::string named = (dir_ / "first.notes").string();
  // The notes a file holds, or -1 when there is no file.
  auto notesIn = [](const std::string& path) {
    // Blank lines are skipped and the header lifts the count from -1 to 0, so a header and one
    // note give 1. A file with no lines at all gives -1, just like a missing one.
    std::ifstream in(path);
    if (!in) return -1;
    int count = -1;  // the first line is the header
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) ++count;
    return count;
  };
  ASSERT_TRUE(WinvwStartUp({"/L", "/I:TDDE", doc_}));
  paint();
  ASSERT_NE(WinvwDoc().port, 0);
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NOTEFIL", named, "ackexecute", "[NOTESON]"}),
            (std::vector<std::string>{"taken", "taken"}));
  // Each annotate command adds one note, which the counts read from the files below rely on.
  WinvwNotesCommand(winvw::kCmdAnnotate);
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NEWFILE", second}), std::vector<std::string>{"taken"});
  // Checked before the next paint: the poke itself saves and closes the old notes, while the new
  // document is opened only by the paint that follows.
  EXPECT_FALSE(WinvwNotesAreOpen());
  EXPECT_EQ(notesIn(named), 1);
  paint();
  ASSERT_EQ(WinvwDoc().pendingPath, second);
  ASSERT_NE(WinvwDoc().port, 0);
  EXPECT_EQ(talk("TDDE", {"ackexecute", "[NOTESON]"}), std::vector<std::string>{"taken"});
  // Two notes this time, against one for the first document, so notes landing in the wrong file
  // would show in the counts.
  WinvwNotesCommand(winvw::kCmdAnnotate);
  WinvwNotesCommand(winvw::kCmdAnnotate);
  EXPECT_EQ(talk("TDDE", {"ackexecute", "[NOTESOFF]"}), std::vector<std::string>{"taken"});
  EXPECT_EQ(notesIn(named), 1) << "the first document's notes hold none of the second's";
  // With no NOTEFIL poked for this document, its notes go to its own path with ".not" added.
  EXPECT_EQ(notesIn(second + ".not"), 2);

  // The parent folder does not exist, so the file cannot be created whatever rights the user has.
  // Naming it and opening notes are still taken; the failure comes only when NEWFILE has to save.
  const std::string unwritable = (dir_ / "no-such-folder" / "notes").string();
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NOTEFIL", unwritable, "ackexecute", "[NOTESON]"}),
            (std::vector<std::string>{"taken", "taken"}));
  WinvwNotesCommand(winvw::kCmdAnnotate);
  EXPECT_EQ(talk("TDDE", {"ackpoke", "NEWFILE", doc_}), std::vector<std::string>{"refused"});
  EXPECT_TRUE(WinvwNotesAreOpen());
  // The refused NEWFILE must leave everything in place: the notes stay open and the pending path
  // is still the second document, not the one just poked.
  EXPECT_EQ(WinvwDoc().pendingPath, second);
  EXPECT_NE(WinvwDoc().port, 0);
}

TEST_F(ViewerDde, TheDefaultIdIsMatchedExactlyAndOneClientIsServedAtATime) {
  ASSERT_TRUE(WinvwStartUp({"/L", doc_}));
  EXPECT_EQ(WinvwDdeServiceName(), "WINVW");
  EXPECT_EQ(talk("winvw", {"ackpoke", "NEWPAGE", "2"}), std::vector<std::string>{"no conversation"});
  // A first client holds the conversation while a second asks for one.
  ostrell::os::ProcessOptions quiet;
  // Started directly, because talk() returns only when its client has ended, and this one has to
  // hold the conversation while another tries.
  auto first = ostrell::os::Process::start(
      {ostrell::test::buildProgram("qvrdde", true), "WINVW", "NEWFILE", "wait", "3000"}, quiet);
  ASSERT_TRUE(first);
  // Without this wait the second client could arrive first and be served.
  ostrell::dde::Client::pump(5000, [] { return WinvwDde().client != 0; });
  EXPECT_EQ(talk("WINVW", {"ackpoke", "NEWPAGE", "2"}), std::vector<std::string>{"no conversation"});
  // The client number returning to 0 frees the viewer for the next conversation, as the last poke
  // shows.
  ostrell::dde::Client::pump(8000, [] { return WinvwDde().client == 0; });
  EXPECT_EQ(first->wait(), 0);
  EXPECT_EQ(talk("WINVW", {"ackpoke", "NEWPAGE", "2"}), std::vector<std::string>{"taken"});
}

// Messages built here go straight to the handlers, with no client process or socket between.
WinvwDdeMessage initiate(const std::string& application, const std::string& topic = "NEWFILE") {
  WinvwDdeMessage m;
  m.kind = WinvwDdeKind::Initiate;
  m.application = application;
  m.topic = topic;
  return m;
}

// The kind is left at its default, which the handlers treat as a poke; tests overwrite it to make
// an execute.
WinvwDdeMessage poke(uint64_t conversation, const std::string& item, const std::string& data) {
  WinvwDdeMessage m;
  m.conversation = conversation;
  m.item = item;
  m.data = data;
  return m;
}

// Only seven characters of the application name are read: an id of eight
// is never met, and a longer name meets an id of seven.
TEST(ViewerDdeInitiate, SevenCharactersOfTheNameAreComparedWithTheId) {
  // The state is global and this test has no fixture to reset it, so it is cleared at both ends.
  WinvwDde() = WinvwDdeState{};
  WinvwDde().applId = "ABCDEFGH";
  // The name is cut to "ABCDEFG", which differs from the eight-letter id, so even an identical
  // name gets -1. Below, "ABCDEFGX" is cut to the same seven letters and meets the shorter id.
  EXPECT_EQ(WinvwOnDdeMessage(initiate("ABCDEFGH")), -1);
  WinvwDde().applId = "ABCDEFG";
  EXPECT_EQ(WinvwOnDdeMessage(initiate("ABCDEFGX")), 1);
  // Cleared so that the refusals below come from the names alone and not from a client already
  // being served.
  WinvwDde().client = 0;
  // Each pair is wrong in one respect: case of the name, case of the topic, another topic, an
  // empty name, an empty topic. DDE lets an empty name stand for any server, but here it matches
  // nothing.
  for (const auto& [application, topic] : std::vector<std::pair<std::string, std::string>>{
           {"abcdefg", "NEWFILE"}, {"ABCDEFG", "newfile"}, {"ABCDEFG", "OTHER"}, {"", "NEWFILE"}, {"ABCDEFG", ""}})
    EXPECT_EQ(WinvwOnDdeMessage(initiate(application, topic)), -1) << application << " " << topic;
  WinvwDde() = WinvwDdeState{};
}

// The print conversation's smaller vocabulary: its NEWFILE goes to the
// owner's print after the answer, and only [CLOSE] is executed.
TEST_F(ViewerDde, ThePrintConversationHandsItsDocumentToThePrintAndTakesOnlyItsItems) {
  std::vector<WinvwPrintNewFile> printed;
  std::vector<std::string> letters;
  int closed = 0;
  // The callbacks hold references to this test's locals, so the host has to be cleared again
  // before the test returns.
  WinvwSetPrintDdeHost({[&](const WinvwPrintNewFile& f) { printed.push_back(f); },
                        [&](const std::string& text, bool enable) { letters.push_back(text + (enable ? "+" : "-")); },
                        [&] { ++closed; }, {}});
  WinvwDde() = WinvwDdeState{};
  WinvwDde().applId = "PRESSO";
  ASSERT_EQ(WinvwPrintDdeMessage(initiate("PRESSO")), 1);
  // The test plays the transport and picks the conversation number itself; messages carrying
  // another number get -1, which is distinct from the 0 of a refusal.
  WinvwDde().client = 7;
  EXPECT_EQ(WinvwPrintDdeMessage(poke(8, "NEWFILE", "X.AFP")), -1) << "not the client";
  // What follows the line end is not read into the path or port. /Q:2 becomes port 2, and /R:1-3,7
  // is spread into single pages 1, 2, 3, 7, so the entry at index 3 is 7.
  EXPECT_EQ(WinvwPrintDdeMessage(poke(7, "NEWFILE", "X.AFP /R:1-3,7 /Q:2\r\nrest")), 1);
  EXPECT_TRUE(printed.empty()) << "the print runs after the answer";
  ostrell::test::processPending();
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].path, "X.AFP");
  EXPECT_EQ(printed[0].port, 2);
  EXPECT_EQ(printed[0].pages.pages[3], 7);
  EXPECT_EQ(WinvwPrintDdeMessage(poke(7, "DISABLE", "O")), 1);
  EXPECT_EQ(letters, std::vector<std::string>{"O-"});
  for (const char* item : {"ZOOM", "NEWPAGE", "SWON"}) EXPECT_EQ(WinvwPrintDdeMessage(poke(7, item, "2")), 0) << item;
  WinvwDdeMessage execute = poke(7, "", "[HIDE]");
  execute.kind = WinvwDdeKind::Execute;
  EXPECT_EQ(WinvwPrintDdeMessage(execute), 0);
  execute.data = "[CLOSE]";
  EXPECT_EQ(WinvwPrintDdeMessage(execute), 1);
  // Unlike the print, the close callback has already run when the answer is returned; no events
  // are processed in between.
  EXPECT_EQ(closed, 1);
  WinvwDdeMessage terminate;
  terminate.kind = WinvwDdeKind::Terminate;
  terminate.conversation = 7;
  WinvwPrintDdeMessage(terminate);
  EXPECT_EQ(WinvwDde().client, 0u);
  WinvwSetPrintDdeHost({});
}

// The linked viewer runs as a program: the hand-over of the link timer
// reaches it, it opens the document, and [CLOSE] from another client ends it.
TEST_F(ViewerDde, TheHandOverOpensTheDocumentInASecondViewerProgram) {
  auto second = ostrell::os::Process::start({ostrell::test::buildProgram("kvxwinvw", true), "/l", "/n", "/i:FDDEB"});
  ASSERT_TRUE(second);
  // The socket is named after the id in lower case, although clients must give the id itself in
  // its exact case.
  const std::filesystem::path socket = std::filesystem::path(runtime_) / "ostrell-dde" / "fddeb";
  ostrell::dde::Client::pump(30000, [&] { return std::filesystem::exists(socket); });
  ASSERT_TRUE(std::filesystem::exists(socket)) << "the second viewer offers its id";
  // No text gives 1 even without a server, while a real text with nobody to receive it gives 0.
  EXPECT_EQ(WinvwDdePokeNewFile(nullptr), 1);
  const std::string text = doc_ + " /P:2";
  EXPECT_EQ(WinvwDdePokeNewFile(&text), 0) << "no server yet";
  // The letter B leads to the viewer whose id is FDDEB. This call makes the connection as well as
  // the poke, so a server is known afterwards.
  WinvwHandOverToLinkedViewer('B', text);
  EXPECT_TRUE(WinvwDdeServerKnown());
  EXPECT_EQ(WinvwDdeInitiate("FDDEB"), 1) << "connected already: nothing more";
  // Its frame shows the document's name once the document is open.
  bool shown = false;
  ostrell::dde::Client::pump(30000, [&] {
    // The other viewer's state cannot be read from here, so its window title is searched for on
    // the display; xdotool exits with 0 once a match exists.
    shown = std::system("xdotool search --name ddedoc.afp >/dev/null 2>&1") == 0;
    return shown;
  });
  EXPECT_TRUE(shown);
  // A viewer serves one client at a time, so this conversation has to end before qvrdde can get
  // one.
  WinvwDdeTerminate();
  EXPECT_FALSE(WinvwDdeServerKnown());
  EXPECT_EQ(talk("FDDEB", {"ackexecute", "[CLOSE]"}), std::vector<std::string>{"taken"});
  int status = -1;
  // WNOHANG keeps the wait from blocking the event pump. If the program never ends, status stays
  // -1, which WIFEXITED does not count as an exit, and the next check fails.
  ostrell::dde::Client::pump(30000, [&] { return waitpid(second->pid(), &status, WNOHANG) == second->pid(); });
  ASSERT_TRUE(WIFEXITED(status)) << "the second viewer ended";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace

namespace {

// Every item poked and every command executed as a careless client sends
// them, at the edges of their values, into a viewer showing a document: each
// is answered (taken, refused or busy), the view is painted after each as
// the next paint opens what a poke asked for, and nothing is harmed (the
// sanitizers watch every byte).
TEST_F(ViewerDde, EveryItemAndCommandAtTheEdgesOfItsValuesIsAnsweredAndHarmsNothing) {
  ASSERT_TRUE(WinvwStartUp({doc_, "/L", "/N", "/I:SDDE"}));
  paint();
  ASSERT_NE(WinvwDoc().port, 0);
  WinvwDde().client = 0;
  WinvwDdeMessage hello;
  hello.kind = WinvwDdeKind::Initiate;
  hello.application = "SDDE";
  hello.topic = "NEWFILE";
  ASSERT_EQ(WinvwOnDdeMessage(hello), 1);
  // The number used by all the messages below; with any other they would be turned away with -1
  // before their values were looked at.
  WinvwDde().client = 9;
  // Notes and files the values name stay in the test's folder.
  const std::filesystem::path before = std::filesystem::current_path();
  // Relative names such as "nan" or "1" would otherwise create files wherever the tests were
  // started.
  std::filesystem::current_path(dir_.path());
  const std::string other = dir_.write("other.afp", sixPages()).string();
  // The lengths are given for the strings with odd bytes so that the NUL inside "a\0b" is kept.
  // Others cover numbers too large for an int, broken UTF-8, format signs, an unclosed quote and
  // very long text.
  const std::vector<std::string> values = {"",
                                           "0",
                                           "1",
                                           "-1",
                                           "0.0001",
                                           "1e308",
                                           "nan",
                                           "2147483648",
                                           "99999999999999999999",
                                           std::string(300, 'W'),
                                           std::string("\xc3(\xff\xfe", 4),
                                           "%s%n%x",
                                           "\r\n",
                                           std::string("a\0b", 3),
                                           "missing.afp /P:9999999999 /T:\"",
                                           other + " /P:-1 /T:" + std::string(500, 'T'),
                                           other + " /P:3 /Z:0 /R:99"};
  int answered = 0;
  for (const char* item : {"NEWPAGE", "ZOOM", "ROTATE", "USERID", "SFOCUS", "SWON", "SWOFF", "ENABLE", "DISABLE",
                           "NOTEFIL", "NEWFILE", "UNKNOWN", ""}) {
    for (const std::string& v : values) {
      const int answer = WinvwOnDdeMessage(poke(9, item, v));
      // -1 is not accepted: it would mean the message was ignored, not answered.
      EXPECT_TRUE(answer == 0 || answer == 1 || answer == kWinvwDdeBusy) << item << " " << v.substr(0, 40);
      ++answered;
      paint();
      ostrell::test::processPending();
    }
  }
  for (const std::string& v : values) {
    // Each value is tried inside brackets, bare, glued to a command name and trailing a complete
    // command. The empty value thus also yields "[]", an empty command and a plain [HIDE].
    for (const std::string& command : {"[" + v + "]", v, "[OPEN" + v + "]", "[HIDE]" + v}) {
      WinvwDdeMessage execute = poke(9, "", command);
      execute.kind = WinvwDdeKind::Execute;
      const int answer = WinvwOnDdeMessage(execute);
      EXPECT_TRUE(answer == 0 || answer == 1 || answer == kWinvwDdeBusy) << command.substr(0, 40);
      ++answered;
      paint();
      ostrell::test::processPending();
    }
  }
  // 13 items by 17 values are 221 pokes, and 17 values in 4 forms are 68 executes, 289 in all. The
  // bound catches loops that were cut short.
  EXPECT_GT(answered, 250);
  std::filesystem::current_path(before);
}

}  // namespace
