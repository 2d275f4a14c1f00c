// The client's DDE service driven as another program drives it: the qvrdde
// tool connects to QVRPDF of a client logged on to a fixture archive, sends
// commands and reads the answers, while the test checks the windows.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/display.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/dde/dde_socket.h"
#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/dde/dde_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/print/print_dialog.h"
#include "tests/platform/dde/run_client.h"
#include "tests/tav/gui/folder_fixture.h"

using namespace folder_fixture;

namespace {

constexpr const char* kInvoices = "Invoices";

// A folder "Invoices" over three documents, beside the fixture's folders.
archive::ArchiveModel withDocuments() {
  archive::ArchiveModel m = folder_fixture::model();
  m.appGroups[0].fields[0].mask |= 0x1;  // the account is an index field
  for (auto& perm : m.appGroups[0].perms)
    if (perm.id == 1) perm.docPerms = -1;  // the administrator may delete documents
  archive::FolderDef invoices;
  invoices.fid = 7301;
  invoices.name = kInvoices;
  invoices.description = "Invoices";
  invoices.agids = {5001};
  // A pair of -1 stands where a field has no second entry, as each of the four fields below does.
  const std::pair<int16_t, int16_t> none{-1, -1};
  invoices.fields = {folder_fixture::field("Account", 'S', 'B', {0, -1}, none, 1, 1 | 256),
                     folder_fixture::field("Customer", 'I', 'B', {1, -1}, none, 2, 1 | 256),
                     folder_fixture::field("Amount", 'D', 'B', {2, -1}, none, 3, 1),
                     folder_fixture::field("Date", 'N', 'D', {3, -1}, none, 4, 1)};
  // The folder draws on one application group, 5001, so each field keeps exactly one mapping. A
  // second entry in agids would need a second mapping here.
  for (auto& f : invoices.fields) f.maps.resize(1);
  invoices.apps = {{5001, {6001, 6002}}};
  invoices.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(invoices);
  // The three documents share account A-1001 and differ in the rest: customers 2000, 2001 and
  // 2002, amounts 0.25, 1.25 and 2.25, days 19100 to 19102. A search for accounts like A-%
  // therefore finds them together, which gives the hit list tests several rows to select.
  for (int i = 0; i < 3; ++i) {
    archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    const std::string customer = std::to_string(2000 + i);
    d.values = {"A-1001", customer, std::to_string(i) + ".25", std::to_string(19100 + i), "1641600000", "INVTXT"};
    d.data = "1INVOICE " + customer + "\n";
    d.comp = 'O';
    m.documents.push_back(d);
  }
  return m;
}

// Runs the DDE server inside the test process and the qvrdde tool as a child process, so a test
// has to keep the event loop turning while it waits for the tool. SetUp leaves the server running
// under QVRPDF; tests that need another start stop it first.
class DdeCommandTest : public FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return withDocuments(); }
  void SetUp() override {
    FolderWindowFixture::SetUp();
    runtime_ = tmp_ / "runtime";
    std::filesystem::create_directory(runtime_);
    // create_directory leaves the mode to the umask, so the private mode that a runtime directory
    // must have is set explicitly.
    chmod(runtime_.c_str(), 0700);
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    // An unset variable is remembered as an empty string, which TearDown turns back into unset.
    oldRuntime_ = old != nullptr ? old : "";
    // This has to come before the server starts and before a tool is launched: both must see the
    // same runtime directory, and it must not be the one of the developer's own session.
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    GuiApp().mainFrame = frame_;
    GuiInstallDde();
    ASSERT_TRUE(GuiStartDdeServer());
    // Only the last service is compared, because a client set up to offer QVR as well has that
    // name in the list first.
    ASSERT_EQ(GuiDde().services.back(), "QVRPDF");
  }
  // Test cases change process-wide settings such as the folder limit and the disabled input, and
  // SetUp does not set them again. Whatever a new test changes there must be put back here, or it
  // leaks into the next one. gtest runs this also when an assertion in SetUp fails.
  void TearDown() override {
    // The server stops while its state and the main frame are still in place; only then are they
    // reset.
    GuiStopDdeServer();
    GuiDde() = GuiDdeState{};
    GuiMsgFlags().ddeUserMessageMode = 0;
    GuiApp().mainFrame = nullptr;
    GuiApp().startupComplete = false;
    GuiApp().mostOpenFolders = 10;
    GuiGlobals().inputDisabled = false;
    if (oldRuntime_.empty()) unsetenv("XDG_RUNTIME_DIR");
    else setenv("XDG_RUNTIME_DIR", oldRuntime_.c_str(), 1);
    FolderWindowFixture::TearDown();
  }

  // Sends the requests in one conversation; one answer a line.
  std::vector<std::string> ask(std::initializer_list<std::string> requests) {
    // The arguments are the tool, the service, the topic, and then a pair for each request. Two
    // requests A and B give: qvrdde QVRPDF QVR request A request B.
    std::vector<std::string> argv{ostrell::test::buildProgram("qvrdde", true), "QVRPDF", "QVR"};
    for (const std::string& r : requests) {
      argv.push_back("request");
      argv.push_back(r);
    }
    // The server that answers lives in this very process, so the wait for the tool has to pump
    // events; a plain blocking wait would leave the requests unanswered.
    auto run = ostrell::test::runPumping(argv);
    EXPECT_EQ(run.status, 0) << run.output;
    // An answer is a return code, a blank and then any data. The blank stays in the line: output
    // "0 \n2 \n" becomes "0 " and "2 ", which is why the expected strings end in a blank.
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < run.output.size()) {
      size_t end = run.output.find('\n', at);
      lines.push_back(run.output.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  std::string ask1(const std::string& request) {
    auto lines = ask({request});
    // With no output at all the placeholder makes the caller's comparison fail with a readable
    // value instead of reading past an empty vector.
    return lines.empty() ? "<none>" : lines[0];
  }
  // Leaves the folder Invoices open with its hit list filled and returns its window. It can return
  // null when a step fails, so callers assert the result before they use it.
  CFolderDlg* openWithHits() {
    ostrell::ui::ScriptedAnswers boxes;
    // EXPECT is used because gtest's ASSERT macros need a function that returns void.
    EXPECT_EQ(ask({"OPEN_FOLDER /F Invoices", "SET_FIELD_DATA /F Account /O lk /1 A-%", "SEARCH_FOLDER"}),
              (std::vector<std::string>{"0 ", "0 ", "0 "}));
    // No command here should raise a message box; one that does is reported as a failure with its
    // text.
    for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
    return GuiActiveFolder();
  }
  // Sends the requests and keeps the conversation for holdMs more.
  std::optional<ostrell::os::Process> askAndHold(std::initializer_list<std::string> requests, int holdMs) {
    std::vector<std::string> argv{ostrell::test::buildProgram("qvrdde", true), "QVRPDF", "QVR"};
    for (const std::string& r : requests) {
      argv.push_back("request");
      argv.push_back(r);
    }
    argv.push_back("wait");
    argv.push_back(std::to_string(holdMs));
    // The tool is started but not waited for. The caller pumps events so that the requests are
    // served, and then collects the exit status itself.
    return ostrell::os::Process::start(argv);
  }

  std::filesystem::path runtime_;
  std::string oldRuntime_;
};

TEST_F(DdeCommandTest, DispatchNamesBlanksAndBusyClient) {
  // The expected data is each folder name of the logon, in the logon's order, followed by a tab,
  // including the last one.
  std::string folders;
  for (const QvrNamePair& n : GuiLogon().folderNames) folders += std::string(n.name) + "\t";
  // Command names are read without regard to case. A blank request and an unknown command both
  // answer 1, and the conversation goes on to the next request.
  EXPECT_EQ(ask({"get_folders", "   ", "NO_SUCH_COMMAND /F x", "Get_Servers"}),
            (std::vector<std::string>{"0 " + folders, "1 ", "1 ", std::string("0 ") + kServer + "\t"}));
  // While a wait runs, requests are turned away and run nothing.
  GuiApp().startupComplete = true;
  GuiGlobals().inputDisabled = true;
  EXPECT_EQ(ask1("OPEN_FOLDER /F Every kind"), "11 ");
  EXPECT_EQ(GuiActiveFolder(), nullptr);
  GuiGlobals().inputDisabled = false;
  // A disabled main frame alone, with inputDisabled false again, is also enough to turn a request
  // away with 11.
  frame_->Enable(false);
  EXPECT_EQ(ask1("GET_FOLDERS"), "11 ");
  frame_->Enable(true);
}

TEST_F(DdeCommandTest, LogonWithoutServerLogsOffAndAnswers2) {
  EXPECT_EQ(ask1("LOGON /U someone /P secret"), "2 ");
  // The incomplete LOGON has already ended the fixture's session although it answers 2. That is
  // why GET_FOLDERS answers 6 next, while LOGOFF without a session still counts as done.
  EXPECT_EQ(GuiLogon().session, nullptr);
  EXPECT_EQ(ask1("GET_FOLDERS"), "6 ");
  EXPECT_EQ(ask1("LOGOFF"), "0 ");
  // An unknown server under /R answers 25 and shows nothing.
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(ask1("LOGON /S Nowhere /U a /P b /R"), "25 ");
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(DdeCommandTest, OpenFolderNamesExactlyAndCountsOpenFolders) {
  // Folder names must match in case, so this one answers 3 for not found; a missing /F answers 2.
  // Neither opens a window.
  EXPECT_EQ(ask1("OPEN_FOLDER /F every KIND"), "3 ");
  EXPECT_EQ(ask1("OPEN_FOLDER"), "2 ");
  EXPECT_EQ(GuiActiveFolder(), nullptr);
  EXPECT_EQ(ask1("OPEN_FOLDER /F Every kind"), "0 ");
  ASSERT_NE(GuiActiveFolder(), nullptr);
  EXPECT_EQ(GuiActiveFolder()->FolderName(), kEveryKind);
  EXPECT_EQ(std::string(ClientSwitches.folder), kEveryKind);
  GuiApp().mostOpenFolders = 1;
  EXPECT_EQ(ask1("OPEN_FOLDER /F Fixed only"), "7 ");
  // At the limit even a folder that is already open answers 7.
  EXPECT_EQ(ask1("OPEN_FOLDER /F Every kind"), "7 ");
  GuiApp().mostOpenFolders = 10;
  EXPECT_EQ(ask({"OPEN_FOLDER /F Fixed only", "ACTIVATE_FOLDER /F Every kind", "ACTIVATE_FOLDER /F every kind"}),
            (std::vector<std::string>{"0 ", "0 ", "3 "}));
  EXPECT_EQ(GuiActiveFolder()->FolderName(), kEveryKind);
  // Two folders are open here. The first command closes one, the second closes the other, and the
  // third has nothing left to close and answers 8.
  EXPECT_EQ(ask({"CLOSE_FOLDER", "CLOSE_ALL_FOLDERS", "CLOSE_FOLDER"}), (std::vector<std::string>{"0 ", "0 ", "8 "}));
  EXPECT_EQ(GuiActiveFolder(), nullptr);
}

TEST_F(DdeCommandTest, HiddenButtonsAndUserButtonsReportThroughAdvise) {
  // The switches /S, /V and /P each take a button away, while /0 and /3 give captions to user
  // buttons. Button n has the window id 401 + n, so /0 is 401 and /3 is 404. The doubled slash in
  // the second caption stands for a single one.
  EXPECT_EQ(ask1("OPEN_FOLDER /F Every kind /S /V /P /0 Approve /3 Reject // later"), "0 ");
  CFolderDlg* w = GuiActiveFolder();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(shown(w, 382));
  EXPECT_FALSE(shown(w, 204));
  EXPECT_FALSE(shown(w, 206));
  EXPECT_TRUE(shown(w, 205));
  auto* approve = dynamic_cast<wxButton*>(w->FindWindow(401));
  auto* reject = dynamic_cast<wxButton*>(w->FindWindow(404));
  ASSERT_NE(approve, nullptr);
  ASSERT_NE(reject, nullptr);
  EXPECT_TRUE(approve->IsShown());
  EXPECT_EQ(approve->GetLabel(), "Approve");
  EXPECT_EQ(reject->GetLabel(), "Reject / later");
  // No /1 was given, so the user button with id 402 stays hidden.
  EXPECT_FALSE(shown(w, 402));
  ostrell::test::pictureForDeveloper(frame_, "dde-folder-buttons.png");
  // The next folder the user opens has all its buttons again.
  EXPECT_TRUE(GuiNewFolderWindowOptions().captions[0].empty());

  // A program keeps an advise loop; the user presses its buttons.
  ostrell::os::ProcessOptions options;
  options.captureOutput = true;
  auto watcher = ostrell::os::Process::start(
      {ostrell::test::buildProgram("qvrdde", true), "qvrpdf", "qvr", "advise", "1", "2", "10000"}, options);
  ASSERT_TRUE(watcher);
  // The button may be pressed only once the server knows of the loop, since the press is reported
  // to a loop that already stands.
  ostrell::dde::Client::pump(5000, [] { return GuiDde().adviseActive; });
  ASSERT_TRUE(GuiDde().adviseActive);
  press(w, 404);
  // Lets the first notice go out before the second is posted, so that the two arrive apart and in
  // order.
  ostrell::dde::Client::pump(300);
  GuiPostDdeAdvise(12);  // the frame's item S3
  std::string output;
  // The read below runs inside the pump's condition. If it blocked, the event loop would stop and
  // the notices the tool waits for would not be sent.
  fcntl(watcher->outputFd(), F_SETFL, fcntl(watcher->outputFd(), F_GETFL) | O_NONBLOCK);
  ostrell::dde::Client::pump(5000, [&] {
    char buffer[256];
    ssize_t n = read(watcher->outputFd(), buffer, sizeof buffer);
    if (n > 0) output.append(buffer, static_cast<size_t>(n));
    // Read gives 0 once the tool has closed its output, which ends the pump. A result of -1, when
    // nothing has arrived yet, keeps it going.
    return n == 0;
  });
  EXPECT_EQ(watcher->wait(), 0) << output;
  // Button 404 is reported as 404 - 401 = 3, and the frame's item carries the letter S, so a
  // program can tell the two kinds apart.
  EXPECT_EQ(output, "advising 1\n1 3\n1 S3\n");
  // Advise loops stand only on topic QVR, item 1.
  auto refused = ostrell::test::runPumping({ostrell::test::buildProgram("qvrdde", true), "QVRPDF", "other", "advise", "1", "1", "100"});
  EXPECT_EQ(refused.status, 3);
  refused = ostrell::test::runPumping({ostrell::test::buildProgram("qvrdde", true), "QVRPDF", "QVR", "advise", "2", "1", "100"});
  EXPECT_EQ(refused.status, 3);
}

TEST_F(DdeCommandTest, ShowWindowPlacesAndHides) {
  EXPECT_EQ(ask1("OPEN_FOLDER /F Every kind"), "0 ");
  CFolderDlg* w = GuiActiveFolder();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(ask1("SHOW_WINDOW"), "2 ");
  EXPECT_EQ(ask1("SHOW_WINDOW /W 0,0,50,100"), "0 ");
  const wxRect screen = wxDisplay(0u).GetGeometry();
  // The last two numbers of /W are percentages of the screen: on a screen of 1920 by 1080, 50 and
  // 100 give a window of 960 by 1080.
  EXPECT_EQ(frame_->GetSize(), wxSize(screen.width / 2, screen.height));
  EXPECT_TRUE(frame_->IsShown());
  // Numbers far beyond any screen stop at the edge of what a window holds
  // (the toolkit caps it further) instead of wrapping to a negative size.
  EXPECT_EQ(ask1("SHOW_WINDOW /W 0,0,99999999999,100"), "0 ");
  EXPECT_GE(frame_->GetSize().GetWidth(), screen.width);
  // An extreme first number must leave the size as asked for: still half the width and the full
  // height.
  EXPECT_EQ(ask1("SHOW_WINDOW /W -999999999,0,50,100"), "0 ");
  EXPECT_EQ(frame_->GetSize(), wxSize(screen.width / 2, screen.height));
  EXPECT_EQ(ask1("SHOW_WINDOW /W n"), "0 ");
  EXPECT_FALSE(frame_->IsShown());
  // Hiding covers the open folder window as well as the main frame, and /W x below brings both
  // back.
  EXPECT_FALSE(w->IsShown());
  EXPECT_FALSE(GuiApp().mainVisible);
  EXPECT_EQ(ask1("SHOW_WINDOW /W x"), "0 ");
  EXPECT_TRUE(frame_->IsShown());
  EXPECT_TRUE(w->IsShown());
}

TEST_F(DdeCommandTest, ClientSettingsOfTheDdeClient) {
  // The value 12 is refused as a whole rather than read as 1 from its first digit. A missing /M
  // answers 2.
  EXPECT_EQ(ask({"SET_USER_MSG_MODE /M 12", "SET_USER_MSG_MODE", "SET_USER_MSG_MODE /M 3"}),
            (std::vector<std::string>{"3 ", "2 ", "0 "}));
  // The switch counts from 1 and the stored mode from 0, so /M 3 is kept as 2.
  EXPECT_EQ(GuiMsgFlags().ddeUserMessageMode, 2);
  // Mode 2: a command's failure shows no box.
  ostrell::ui::ScriptedAnswers boxes;
  EXPECT_EQ(ask1("LOGON /S Nowhere /U a /P b /R"), "25 ");
  EXPECT_TRUE(boxes.asked().empty());

  // The items keep their windows while the conversation lasts.
  auto holder = askAndHold({"ENABLE_SWITCH /H 77 /C Mark", "DISABLE_SWITCH /N 6", "ENABLE_SWITCH /C x"}, 1500);
  ASSERT_TRUE(holder);
  ostrell::dde::Client::pump(5000, [] { return GuiDde().targets[0] == 77; });
  EXPECT_EQ(GuiDde().targets[0], 77);
  EXPECT_EQ(GuiDde().captions[0], "Mark");
  // The targets are cleared when the conversation closes, so the test waits for that before it
  // checks for 0.
  ostrell::dde::Client::pump(5000, [] { return !GuiDde().conversationOpen; });
  EXPECT_EQ(holder->wait(), 0);
  EXPECT_EQ(GuiDde().targets[0], 0);
  // This is a new conversation. /N 6 and /N x name no item and answer 3, a missing /H answers 2,
  // and without /N the first item is meant.
  EXPECT_EQ(ask({"DISABLE_SWITCH /N 6", "ENABLE_SWITCH /C x", "ENABLE_SWITCH /N x /H 1", "ENABLE_SWITCH /H 5",
                 "DISABLE_SWITCH"}),
            (std::vector<std::string>{"3 ", "2 ", "3 ", "0 ", "0 "}));
  EXPECT_EQ(GuiDde().captions[0], "");
}

TEST_F(DdeCommandTest, CriteriaAndTheHitList) {
  EXPECT_EQ(ask1("SET_FIELD_DATA /F Customer /1 1"), "8 ");
  EXPECT_EQ(ask1("OPEN_FOLDER /F Every kind"), "0 ");
  CFolderDlg* w = GuiActiveFolder();
  ASSERT_NE(w, nullptr);
  // The operator is remembered to show that the refused commands below leave the row as it was.
  const uint32_t before = row(w, kCustomer).op;
  // The operator LK is refused for Customer, though openWithHits uses it on Account. The field
  // name must match in case, and a missing /F answers 2.
  EXPECT_EQ(ask({"SET_FIELD_DATA /F Customer /O LK", "SET_FIELD_DATA /F customer /1 5", "SET_FIELD_DATA /1 5"}),
            (std::vector<std::string>{"3 ", "3 ", "2 "}));
  EXPECT_EQ(row(w, kCustomer).op, before);
  // Slashes in values are doubled; the operator name is read without regard to case.
  EXPECT_EQ(ask1("SET_FIELD_DATA /F Past /O bw /1 01//01//01 /2 12//31//01"), "0 ");
  EXPECT_EQ(row(w, kPast).op, static_cast<uint32_t>(QVR_OP_BETWEEN));
  EXPECT_EQ(text(row(w, kPast).first), "01/01/01");
  EXPECT_EQ(text(row(w, kPast).second), "12/31/01");
  EXPECT_EQ(ask1("CLEAR_FIELDS"), "0 ");
  EXPECT_EQ(text(row(w, kPast).first), "");

  // This opens a second folder beside the first, and w now stands for the Invoices window.
  w = openWithHits();
  ASSERT_NE(w, nullptr);
  std::string display;
  QvrFolder* folder = w->Folder();
  // The expected names follow the folder's display order, which need not be the order in which its
  // fields are defined.
  for (int i = 0; i < folder->displayCount; ++i) display += std::string(QvrCs_GetFieldName(folder, folder->displayOrder[i])) + "\t";
  const auto answers = ask({"GET_DISPLAY_FIELDS", "GET_NUM_DOCS_IN_LIST", "GET_DOC_VALUES /N 0 /S", "GET_DOC_VALUES",
                            "GET_DOC_VALUES /N 99999"});
  ASSERT_EQ(answers.size(), 5u);
  EXPECT_EQ(answers[0], "0 " + display);
  EXPECT_EQ(answers[1], "0 " + std::to_string(w->GetHitCount()));
  ASSERT_GT(w->GetHitCount(), 1);
  // Row -1 means all rows, as /N -1 does in DESELECT_DOC. With nothing selected, /S finds row 0
  // unselected, so the answer is a bare success without values.
  w->DocList()->SelectRow(-1, false);
  EXPECT_EQ(ask1("GET_DOC_VALUES /N 0 /S"), "0 ");
  EXPECT_EQ(answers[3], "2 ");
  EXPECT_EQ(answers[4], "3 ");
  EXPECT_EQ(ask1("SELECT_DOC /N 1"), "0 ");
  // Hits are numbered from 0, so /N 1 selects the second row and leaves the first alone.
  EXPECT_TRUE(w->DocList()->IsRowSelected(1));
  EXPECT_FALSE(w->DocList()->IsRowSelected(0));
  const std::string values = ask1("GET_DOC_VALUES /N 1 /S");
  EXPECT_EQ(values.substr(0, 2), "0 ");
  EXPECT_GT(values.size(), 2u);
  EXPECT_EQ(ask1("DESELECT_DOC /N -1"), "0 ");
  EXPECT_FALSE(w->DocList()->IsRowSelected(1));
}

}  // namespace

namespace {

// The rights of a hit's application group, changed for one check.
struct DocRights {
  // The group belongs to the hit's const data, hence the cast. The pointer leads to the group's
  // own rights, so a change lasts until the destructor puts the saved mask back, also when a
  // failed assertion leaves the test early. The hit's group must outlive this object.
  explicit DocRights(QvrHit* hit) : group(const_cast<QvrAppGroupInfo*>(hit->group)), saved(group->perm.docPerms) {}
  ~DocRights() { group->perm.docPerms = saved; }
  QvrAppGroupInfo* group;
  uint16_t saved;
};

// A path as a switch value: its slashes doubled.
std::string asValue(const std::filesystem::path& path) {
  std::string out;
  // A single slash begins a switch, so the path /tmp/a has to be sent as //tmp//a.
  for (char c : path.string()) out += c == '/' ? std::string("//") : std::string(1, c);
  return out;
}

std::string contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, the same as an empty file.
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(DdeCommandTest, RetrieveDocWritesDataOnlyWithViewAndCopyRights) {
  EXPECT_EQ(ask1("RETRIEVE_DOC /N 0 /P x"), "8 ");
  CFolderDlg* w = openWithHits();
  ASSERT_NE(w, nullptr);
  const auto file = tmp_ / "out.dat";
  const std::string p = " /P " + asValue(file);
  // A missing /N answers 2 and a number past the hits answers 3; both are found before the output
  // file is created.
  EXPECT_EQ(ask({"RETRIEVE_DOC" + p, "RETRIEVE_DOC /N 999" + p}), (std::vector<std::string>{"2 ", "3 "}));
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(ask1("RETRIEVE_DOC /N 0" + p), "0 ");
  const std::string once = contents(file);
  // Were the data empty, once + once would equal once, and the checks of appending and replacing
  // below would prove nothing.
  ASSERT_FALSE(once.empty());
  EXPECT_EQ(ask1("RETRIEVE_DOC /N 0 /A" + p), "0 ");
  EXPECT_EQ(contents(file), once + once);
  // Without /A the doubled file is replaced, not extended.
  EXPECT_EQ(ask1("RETRIEVE_DOC /N 0" + p), "0 ");
  EXPECT_EQ(contents(file), once);
  // The combined file: no resources here, so the data alone.
  const auto combined = tmp_ / "both.dat";
  EXPECT_EQ(ask1("RETRIEVE_DOC /N 0 /C " + asValue(combined)), "0 ");
  EXPECT_EQ(contents(combined), once);
  // Without the copy right (or the view right) nothing is written.
  QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, w->Folder());
  ASSERT_NE(hit, nullptr);
  // One bit is cleared in each pass. The guard restores the full mask at the end of the pass, so
  // each right is tested alone.
  for (uint16_t right : {0x40, 0x01}) {
    DocRights rights(hit);
    // The complement is computed as an int and cut back to 16 bits: 0xFFFF without 0x40 is 0xFFBF.
    rights.group->perm.docPerms = static_cast<uint16_t>(rights.saved & ~right);
    // The file left by the earlier retrievals must go first, or the check that none was written
    // could not tell old from new.
    std::filesystem::remove(file);
    EXPECT_EQ(ask1("RETRIEVE_DOC /N 0" + p), "12 ") << right;
    EXPECT_FALSE(std::filesystem::exists(file));
  }
  // A file that cannot be made.
  EXPECT_EQ(ask1("RETRIEVE_DOC /N 0 /P " + asValue(tmp_ / "no" / "such" / "x")), "5 ");
}

TEST_F(DdeCommandTest, DocumentCommandsWithoutDocumentsAndDelete) {
  // With no document open, a /D that names none answers 3 and a missing /D answers 2. The page
  // commands answer 14, but closing all documents succeeds with nothing to do.
  EXPECT_EQ(ask({"CLOSE_DOC /D 5", "CLOSE_DOC", "GET_NUM_DOC_PAGES", "COPY_DOC_PAGES /P x", "CLOSE_ALL_DOCS"}),
            (std::vector<std::string>{"3 ", "2 ", "14 ", "14 ", "0 "}));
  // DELETE_DOC adds the number of deleted documents to its code, also on failure: here code 8 for
  // no open folder, and 0 deleted.
  EXPECT_EQ(ask1("DELETE_DOC /N 0"), "8 0");
  CFolderDlg* w = openWithHits();
  ASSERT_NE(w, nullptr);
  const int before = w->GetHitCount();
  QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, w->Folder());
  {
    DocRights rights(hit);
    rights.group->perm.docPerms = static_cast<uint16_t>(rights.saved & ~0x04);
    EXPECT_EQ(ask1("DELETE_DOC /N 0"), "12 0");
  }
  // A batch stops at the first hit that may not go; nothing selected deletes nothing.
  {
    DocRights rights(hit);
    rights.group->perm.docPerms = static_cast<uint16_t>(rights.saved & ~0x04);
    // /N -1 stands for the selected hits, so two rows are selected first. The very first lacks the
    // right, so the count stays 0.
    EXPECT_EQ(ask({"SELECT_DOC /N 0", "SELECT_DOC /N 1", "DELETE_DOC /N -1"}),
              (std::vector<std::string>{"0 ", "0 ", "12 0"}));
  }
  EXPECT_EQ(ask({"DESELECT_DOC /N -1", "DELETE_DOC /N -1"}), (std::vector<std::string>{"0 ", "0 0"}));
  EXPECT_EQ(w->GetHitCount(), before);
  // Hits count from 0, so the hit count itself is the first number out of range.
  EXPECT_EQ(ask1("DELETE_DOC /N " + std::to_string(before)), "3 0");
}

}  // namespace

namespace {

TEST_F(DdeCommandTest, StoreDocNamesTheFieldThatFailed) {
  EXPECT_EQ(ask1("STORE_DOC /P x /G Invoices /A INVTXT"), "8 ");
  EXPECT_EQ(ask1("OPEN_FOLDER /F Invoices"), "0 ");
  const auto file = tmp_ / "new.txt";
  // The temporary stream closes at the end of this statement, so the file is complete before a
  // command reads it.
  std::ofstream(file) << "1INVOICE NEW\n";
  const std::string p = "STORE_DOC /P " + asValue(file);
  // Field k's value comes with the switch of character code k.
  EXPECT_EQ(ask({p + " /G Invoices", p + " /G Invoices /A INVTXT /\x01 A-9 /\x02 abc", p + " /G Nothing /A INVTXT"}),
            (std::vector<std::string>{"2 ", "17 1", "15 "}));
  EXPECT_EQ(ask1("STORE_DOC /P " + asValue(tmp_ / "none") + " /G Invoices /A INVTXT"), "5 ");
}

}  // namespace

namespace {

// A second client finds QVRPDF taken and offers the name with its process id.
TEST_F(DdeCommandTest, SecondClientOffersItsServiceUnderItsProcessId) {
  // The name QVRPDF has to be free before the other program can take it.
  GuiStopDdeServer();
  ostrell::os::ProcessOptions options;
  options.captureOutput = true;
  auto first = ostrell::os::Process::start({ostrell::test::buildProgram("dde_echo_server", false), "QVRPDF"}, options);
  ASSERT_TRUE(first);
  char line[64] = {};
  // The first output shows that the other server is up. Starting the client's server sooner could
  // let it win the name.
  ASSERT_GT(first->readOutput(std::span<char>(line, sizeof line - 1)), 0);
  ASSERT_TRUE(GuiStartDdeServer());
  const std::string mine = "QVRPDF-" + std::to_string(getpid());
  EXPECT_EQ(GuiDde().services, std::vector<std::string>{mine});
  auto run = ostrell::test::runPumping({ostrell::test::buildProgram("qvrdde", true), mine, "QVR", "request", "GET_FOLDERS"});
  EXPECT_EQ(run.output.substr(0, 2), "0 ");
  // QVRPDF still leads to the first program, and this command makes it quit, so the wait below can
  // end.
  EXPECT_EQ(ostrell::test::runPumping({ostrell::test::buildProgram("qvrdde", true), "QVRPDF", "x", "execute", "quit"}).status, 0);
  EXPECT_EQ(first->wait(), 0);
}

}  // namespace

namespace {

// A start that cannot offer QVRPDF fails; the QVR service it had already
// offered takes no request while the failure's box waits for the user.
TEST_F(DdeCommandTest, AFailedStartOffersNoServiceWhileItsBoxIsShown) {
  GuiStopDdeServer();
  const std::string folder = ostrell::dde::SocketFolder();
  ASSERT_FALSE(folder.empty());
  // A directory where each name's lock file would go: neither QVRPDF nor
  // QVRPDF with this process's id can be offered.
  std::vector<std::string> blocked;
  for (const std::string& name : {std::string("QVRPDF"), "QVRPDF-" + std::to_string(getpid())}) {
    blocked.push_back(ostrell::dde::detail::ServicePath(folder, name) + ".lock");
    ASSERT_EQ(mkdir(blocked.back().c_str(), 0700), 0) << blocked.back();
  }
  // Stands in for the user at the message box. Its answer runs while the box counts as shown, so
  // it copies the server's state at that moment; after GuiStartDdeServer returns it would be too
  // late to see it.
  struct Watch : ostrell::ui::MessageBoxAnswerer {
    std::vector<std::string> offered;
    bool running = false;
    int boxes = 0;
    int answer(const ostrell::ui::MessageBoxRequest&) override {
      ++boxes;
      offered = GuiDde().services;
      running = GuiDde().running;
      return ostrell::ui::kIdOk;
    }
  } watch;
  ostrell::ui::MessageBoxAnswerer* before = ostrell::ui::setMessageBoxAnswerer(&watch);
  const int seen = ClientSwitches.ddeItemsSeen;
  ClientSwitches.ddeItemsSeen = 1;  // the client offers QVR as well
  const bool started = GuiStartDdeServer();
  // The switch and the previous answerer are put back before the checks. The answerer must not
  // stay installed, since watch ends with this test.
  ClientSwitches.ddeItemsSeen = seen;
  ostrell::ui::setMessageBoxAnswerer(before);
  for (const std::string& path : blocked) rmdir(path.c_str());
  EXPECT_FALSE(started);
  EXPECT_EQ(watch.boxes, 1);
  EXPECT_FALSE(watch.running);
  // QVR was offered first, so an empty list shows that it was withdrawn before the box came up,
  // not after it was answered.
  EXPECT_EQ(watch.offered, std::vector<std::string>{});
}

TEST_F(DdeCommandTest, PrintDocChecksItsSwitchesBeforeItPrints) {
  // A missing switch answers 2 even with no folder open; only a request with both /N and /L gets
  // as far as the folder check and answers 8.
  EXPECT_EQ(ask({"PRINT_DOC", "PRINT_DOC /L X", "PRINT_DOC /N 0 /L X"}), (std::vector<std::string>{"2 ", "2 ", "8 "}));
  ASSERT_NE(openWithHits(), nullptr);
  const double top = GuiApp().prefs.marginTop;
  // Orientation letters are upper case; copies 1-100 in digits; margins not below 0.
  EXPECT_EQ(ask({"PRINT_DOC /N 0 /L X /R p", "PRINT_DOC /N 0 /L X /C 0", "PRINT_DOC /N 0 /L X /C 101",
                 "PRINT_DOC /N 0 /L X /C 2x", "PRINT_DOC /N 0 /L X /K 1,x", "PRINT_DOC /N 0 /L X /K 1,-2",
                 "PRINT_DOC /N 0 /S No such printer", "PRINT_DOC /N 99 /L X"}),
            (std::vector<std::string>{"3 ", "3 ", "3 ", "3 ", "3 ", "3 ", "3 ", "3 "}));
  // The refused /K 1,x and /K 1,-2 each begin with a valid number, so this shows that margins are
  // not taken over one by one before the whole value has been checked.
  EXPECT_EQ(GuiApp().prefs.marginTop, top);
  EXPECT_FALSE(GuiPrintInput().unattended);
}

}  // namespace
