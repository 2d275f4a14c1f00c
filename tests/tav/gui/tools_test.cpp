// External applications, libraries and related-document tools: their
// settings, their menu items and buttons, what a fake program and a fake
// library receive from a document window, and a related-document search
// that gives its folder back as it was.
#include <wx/menu.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/tools/tools.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/mainframe_fixture.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace fs = std::filesystem;
using ostrell::Hive;
using ostrell::Registry;
using ostrell::test::TempDir;

// The kind names are appended to this directly, as in kRoot + kind, so the separator they need is
// already at its end.
const std::string kRoot = GuiSettingsKey({"Client", ""});

// Removes the three kinds of tool from both hives. The fixtures call it before and after a test,
// since a tool left behind would shift the menu commands of the next one.
void clearTools() {
  for (Hive h : {Hive::User, Hive::Machine})
    for (const char* kind : {"ExternalApps", "ExternalDlls", "RelatedDocs"}) Registry(h).deleteKey(kRoot + kind);
}

// Writes a tool's values below its kind key and adds it to the list value.
void tool(Hive hive, const std::string& kind, const std::string& list, const std::string& name,
          const std::vector<std::pair<std::string, std::string>>& values) {
  Registry r(hive);
  // A list that does not exist yet reads as empty, and the first name then goes in without a
  // comma. Later calls append, so the order of the calls is the order in the list: Tool1, then
  // Missing, gives Tool1,Missing.
  std::string old = r.readString(kRoot + kind, list).value_or("");
  ASSERT_TRUE(r.writeString(kRoot + kind, list, old.empty() ? name : old + "," + name).ok());
  // The key is made even when there are no values to write. An ASSERT that fails here leaves this
  // helper but not the test that called it.
  ASSERT_TRUE(r.createKey(kRoot + kind + "\\" + name).ok());
  for (const auto& [k, v] : values) ASSERT_TRUE(r.writeString(kRoot + kind + "\\" + name, k, v).ok());
}

std::string fakeLibrary() { return (ostrell::test::binDir() / ".." / "tests" / "faketool.so").string(); }

TEST(ToolSettings, FieldEntriesGiveOperatorsAndValues) {
  // The entries try one rule each: an unknown operator XX, a lower-case bw with two values, LK
  // without a value, a name with no operator at all, a list with something after it, and a name
  // and value that are both too long.
  std::vector<GuiToolField> f = GuiParseToolFields(
      "Date=XX\\2001-01-01;Amount=bw\\1\\9;Name=LK;Plain;City=in\\A,B\\ignored;" + std::string(70, 'N') + "=EQ\\" +
      std::string(300, 'v'));
  ASSERT_EQ(f.size(), 6u);
  EXPECT_EQ(f[0].name, "Date");
  // XX is not an operator, and the entry is still kept and searched as equal. The entry Plain,
  // which names no operator, gets the same default.
  EXPECT_EQ(f[0].op, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_EQ(f[0].first, "2001-01-01");
  EXPECT_EQ(f[1].op, static_cast<uint32_t>(QVR_OP_BETWEEN));
  EXPECT_EQ(f[1].second, "9");
  EXPECT_EQ(f[2].op, static_cast<uint32_t>(QVR_OP_LIKE));
  EXPECT_EQ(f[2].first, "");
  EXPECT_EQ(f[3].name, "Plain");
  EXPECT_EQ(f[3].op, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_EQ(f[4].op, static_cast<uint32_t>(QVR_OP_IN));
  // Names and values that are too long are cut to their limits, and the entry stays in the list.
  EXPECT_EQ(f[5].name.size(), kGuiToolNameMost);
  EXPECT_EQ(f[5].first.size(), kGuiToolValueMost);

  std::string many;
  // Forty entries are more than the parser takes. The surplus is dropped without an error and the
  // result stops at kGuiMostToolFields.
  for (int i = 0; i < 40; ++i) many += "F" + std::to_string(i) + "=EQ\\x;";
  EXPECT_EQ(GuiParseToolFields(many).size(), static_cast<size_t>(kGuiMostToolFields));
}

TEST(ToolSettings, TemplatesExpandTheDocumentsValuesAndTheSelection) {
  auto selection = [] { return std::string("picked"); };
  auto account = [] { return std::optional<std::string>("A-17"); };
  auto none = [] { return std::optional<std::string>(); };
  struct Case {
    const char* text;
    bool hasValue;
    const char* expanded;
  } cases[] = {
      {"%v-%%", true, "A-17-%"}, {"%s*", true, "picked*"}, {"100%", true, "100%"},
      {"%d%v", true, "%dA-17"},  {"[%v]", false, "[]"},    {"%%v", true, "%v"},
  };
  // %v gives the document's value, %s the selection and %% one percent sign. An unknown %d and a
  // percent sign at the end stay as typed, and a missing value leaves nothing, so [%v] becomes [].
  // Text that comes from %% is not read again: %%v gives %v and not the account.
  for (const Case& c : cases)
    EXPECT_EQ(GuiExpandToolTemplate(c.text, selection, c.hasValue ? std::function(account) : std::function(none)),
              c.expanded)
        << c.text;
  // The limit holds for the expanded text and not for the template: 6000 and 6000 characters would
  // make 12000, and the result is cut. The template has no %s, so no selection function is passed.
  EXPECT_EQ(GuiExpandToolTemplate(std::string(6000, 'x') + "%v", nullptr, [] {
              return std::optional<std::string>(std::string(6000, 'y'));
            }).size(),
            kGuiToolTemplateTextMost);
}

TEST(ToolSettings, ArchiveValuesStayOneArgumentEach) {
  GuiExternalTool t;
  t.path = "/opt/tools/show";
  GuiToolContext c;
  c.page = 4;
  c.folder = "Loans";
  c.fieldValues = "Name\tSmith /N other\nCity\tOslo";
  // The name value contains " /N other", which looks like a switch. As the arguments are a list
  // and not one command line, it stays inside the single argument after /D and cannot add a file
  // or another option.
  EXPECT_EQ(GuiExternalAppArguments(t, c), (std::vector<std::string>{"/opt/tools/show", "/P", "4", "/F", "Loans", "/D",
                                                                     "Name\tSmith /N other\nCity\tOslo"}));
  // The second round turns the first around: page 0 and the empty folder and field values must
  // leave out /P, /F and /D together with their arguments, while the values set now bring in their
  // own switches.
  t.parameter = "-q";
  c.page = 0;
  c.folder.reset();
  c.fieldValues.reset();
  c.clipboard = std::string(100000, 'c') + "\" /X";
  c.pageIndex = "Branch\tNorth";
  c.file = "/d/D3-1f.Q32";
  std::vector<std::string> argv = GuiExternalAppArguments(t, c);
  // Nine are the program, the three pairs /T, /A and /N with their values, and /R with the
  // parameter. The clipboard text of over 100000 characters, with its quote and its /X, counts as
  // one and arrives uncut.
  ASSERT_EQ(argv.size(), 9u);
  EXPECT_EQ(argv[1], "/T");
  EXPECT_EQ(argv[2], *c.clipboard);
  EXPECT_EQ((std::vector<std::string>(argv.begin() + 3, argv.end())),
            (std::vector<std::string>{"/A", "Branch\tNorth", "/N", "/d/D3-1f.Q32", "/R", "-q"}));
}

// Fixture for reading the tool settings while a frame is made. SetUp makes no frame itself: the
// tests first write their tools and then call makeFrame, because the menus and buttons are filled
// at that moment.
class ToolTables : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    clearTools();
    GuiInstallToolStart();
    GuiInstallTools();
  }
  void TearDown() override {
    clearTools();
    GuiFreeToolTables();
    MainFrameFixture::TearDown();
  }
  static std::string menuText(CMainFrame* frame, int id) {
    wxMenuItem* item = frame->GetMenuBar()->FindItem(id);
    // A missing item gives a text of its own, so a failed comparison shows that the item is absent
    // and not that its label is empty.
    return item != nullptr ? std::string(item->GetItemLabelText().utf8_str()) : "<none>";
  }
};

TEST_F(ToolTables, UserToolsComeBeforeTheMachinesAndFillTheWindowMenu) {
  tool(Hive::User, "ExternalApps", "APPS", "Tool1", {{"PATH", "/bin/true"}, {"MENUTEXT", "First"}});
  tool(Hive::User, "ExternalApps", "APPS", "Missing", {});
  // The key goes but the name stays in the list. Such an entry must be passed over without a
  // message and without using up a menu place, so Tool2 still gets the second command.
  Registry(Hive::User).deleteKey(kRoot + "ExternalApps\\Missing");
  tool(Hive::User, "ExternalApps", "APPS", "Tool2",
       {{"PATH", "/bin/true"}, {"MENUTEXT", "Second"}, {"BITMAPDll", GuiEnv().resourceLibraryPath},
        {"BITMAPRESID", "32768"}, {"DOC", "1"}, {"FOLDERS", "Loans\\Bills*"}});
  tool(Hive::Machine, "ExternalApps", "APPS", "Tool3", {{"PATH", "/bin/true"}, {"MENUTEXT", "Machine's"}});
  // Eleven related tools are one more than the limit. The last is dropped, and the tenth, R9, has
  // command 33359 because the numbers start at 33350 for R0.
  for (int i = 0; i < 11; ++i)
    tool(Hive::User, "RelatedDocs", "RELATED", "R" + std::to_string(i),
         {{"RELATEDFOLDER", "Loans"}, {"MENUTEXT", "Related " + std::to_string(i)}, {"ARRANGE", "h"}});

  ostrell::ui::ScriptedAnswers answers;
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(answers.asked().empty());
  EXPECT_EQ(menuText(frame, 33330), "First");
  EXPECT_EQ(menuText(frame, 33331), "Second");
  EXPECT_EQ(menuText(frame, 33332), "Machine's");
  ASSERT_EQ(GuiTools().apps.size(), 3u);
  // DOC set to 1 gives context 1, documents alone. A tool that says nothing about where it
  // applies, like Tool3, gets 3.
  EXPECT_EQ(GuiTools().apps[1].context, 1);
  EXPECT_EQ(GuiTools().apps[1].folders, (std::vector<std::string>{"Loans", "Bills*"}));
  EXPECT_EQ(GuiTools().apps[2].context, 3);
  ASSERT_EQ(GuiTools().related.size(), static_cast<size_t>(kGuiMostRelatedTools));
  EXPECT_EQ(GuiToolOfCommand(33359)->menuText, "Related 9");
  EXPECT_TRUE(GuiTools().related[0].arrangeGiven);
  // The lower-case h is accepted and stored as 2, and arrangeGiven records that the setting was
  // there at all.
  EXPECT_EQ(GuiTools().related[0].arrange, 2);
  EXPECT_EQ(GuiFeatures().listGroupCounts[0], 3);
  EXPECT_EQ(GuiFeatures().listGroupCounts[2], 10);

  // Only the tool with a picture has a button, after a separator.
  wxToolBar* bar = frame->ToolBar();
  int at = bar->GetToolPos(33331);
  // The tool must not be the first on the bar, or the look at position at - 1 would have nothing
  // to find.
  ASSERT_GT(at, 0);
  EXPECT_TRUE(bar->GetToolByPos(at - 1)->IsSeparator());
  EXPECT_EQ(bar->GetToolPos(33330), wxNOT_FOUND);
  EXPECT_EQ(frame->TooltipText(33331), "Second");
  frame->SetSize(1270, 160);
  frame->Show();
  settle();
  ostrell::test::pictureForDeveloper(frame, "tool-button");

  // The tool's context and folders decide its state.
  GuiFrameConditions c;
  // The conditions are filled by hand, apart from the tool lookup, which is the installed hook.
  // This tests the state of a command without opening a document.
  c.tool = GuiFrameStateHooksTable().tool;
  c.docView = true;
  c.folderWindow = true;
  c.docFolder = "Bills 2001";
  // Bills 2001 matches the pattern Bills*, so the tool is enabled. Deposits matches neither
  // pattern and turns it off. Command 33333 would be the fourth application, and with three in the
  // table it stays disabled.
  EXPECT_TRUE(GuiFrameCommandStateFor(33331, c).enabled);
  c.docFolder = "Deposits";
  EXPECT_FALSE(GuiFrameCommandStateFor(33331, c).enabled);
  EXPECT_FALSE(GuiFrameCommandStateFor(33333, c).enabled);
}

TEST_F(ToolTables, ALibraryThatCannotBeUsedStopsTheStart) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> values;
    std::string message;
  } cases[] = {
      {{{"PATH", "/nonexistent/tool.so"}, {"FUNCTION", "RecordTool"}}, "/nonexistent/tool.so"},
      {{{"PATH", fakeLibrary()}, {"FUNCTION", "NoSuchEntry"}}, fakeLibrary()},
      {{{"PATH", fakeLibrary()}, {"FUNCTION", "RecordTool"}, {"BITMAPDll", GuiEnv().resourceLibraryPath},
        {"BITMAPRESID", "7"}},
       GuiEnv().resourceLibraryPath + " 7"},
  };
  // The texts go with the cases by index: a library file that is absent, a library without the
  // named function, and a button picture that the resource library does not have. The message also
  // has to name the file, and for the picture its number.
  const char* const kinds[] = {"could not be loaded", "lacks an entry point", "could not be loaded"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    clearTools();
    // A working application is listed beside the broken library. The empty tables at the end then
    // show that one bad library discards everything read, and not just itself.
    tool(Hive::User, "ExternalApps", "APPS", "App", {{"PATH", "/bin/true"}});
    tool(Hive::User, "ExternalDlls", "DLLS", "Lib", cases[i].values);
    ostrell::ui::ScriptedAnswers answers;
    CMainFrame* frame = makeFrame();
    EXPECT_EQ(frame, nullptr) << i;
    ASSERT_EQ(answers.asked().size(), 1u) << i;
    EXPECT_NE(answers.asked()[0].text.find(kinds[i]), std::string::npos) << answers.asked()[0].text;
    EXPECT_NE(answers.asked()[0].text.find(cases[i].message), std::string::npos) << answers.asked()[0].text;
    EXPECT_TRUE(GuiTools().apps.empty());
    EXPECT_TRUE(GuiTools().libraries.empty());
  }
}

// ---- Tools run from a document window

std::vector<std::string> readArguments(const fs::path& log) {
  // The fake program ends each argument with a zero byte, which cannot occur inside an argument.
  // Spaces, tabs and line breaks in the values therefore survive: "/D", zero, "a b", zero reads as
  // two arguments.
  std::string all = TempDir::read(log);
  std::vector<std::string> args;
  size_t at = 0;
  while (at < all.size()) {
    size_t end = all.find('\0', at);
    // A last piece without its zero byte still counts, up to the end of the text. Two zero bytes
    // in a row give an empty argument, so none is lost from the count.
    if (end == std::string::npos) end = all.size();
    args.push_back(all.substr(at, end - at));
    at = end + 1;
  }
  return args;
}

// Fixture for running tools on an open document. It writes a program, a library and a related
// search into the settings, reads them into the frame that already exists, and opens a document of
// six pages at page 4. The tests then start tools by command number.
class ToolsOnDocument : public segmented_fixture::SegmentedDocFixture {
 protected:
  void SetUp() override {
    SegmentedDocFixture::SetUp();
    if (HasFatalFailure()) return;
    clearTools();
    log_ = tmp_ / "args";
    ::setenv("FAKE_TOOL_LOG", log_.c_str(), 1);
    // The script writes to a second name and renames it when done, so the log appears under its
    // real name complete. The space in the program's own name checks that the path is not split on
    // the way to the start.
    fs::path program = tmp_.write("bin/show tool", "#!/bin/sh\nprintf '%s\\0' \"$0\" \"$@\" > \"$FAKE_TOOL_LOG.part\"\n"
                                                   "mv \"$FAKE_TOOL_LOG.part\" \"$FAKE_TOOL_LOG\"\n");
    fs::permissions(program, fs::perms::owner_all);
    program_ = program.string();
    tool(Hive::User, "ExternalApps", "APPS", "Show", {{"PATH", program_}, {"DOC", "1"}});
    tool(Hive::User, "ExternalApps", "APPS", "Copy", {{"PATH", program_}, {"COPYDOC", "asis"}, {"PARAMETER", "-x"}});
    tool(Hive::User, "ExternalDlls", "DLLS", "Rec",
         {{"PATH", fakeLibrary()}, {"FUNCTION", "RecordTool"}, {"PARAMETER", "a b"}});
    tool(Hive::User, "RelatedDocs", "RELATED", "Others",
         {{"RELATEDFOLDER", folder_fixture::kEveryKind}, {"FIELDS", "Customer=EQ\\%v;Nothing=EQ\\x"}});
    // The base SetUp has already made the frame, before these tools were in the settings. The
    // tables are therefore read again by hand.
    ASSERT_TRUE(GuiReadToolTables(frame_->ToolBar()));
    view_ = openDocument(kViewerLine, segmentFiles(1, 6, 6), 6, 6);
    ASSERT_NE(view_, nullptr);
    view_->GoToPage(4, false);
    // As after a View: the document in front, its folder window hidden.
    GuiHideFolderWindow(CFolderDlg::FromFolder(folder_));
    settle();
  }
  void TearDown() override {
    clearTools();
    GuiFreeToolTables();
    ::unsetenv("FAKE_TOOL_LOG");
    SegmentedDocFixture::TearDown();
  }
  std::vector<std::string> run(int command) {
    // The old log has to go first, since its existence is the sign that the new run is finished. A
    // program runs on its own after the command returns, hence the wait, which gives up after ten
    // seconds.
    fs::remove(log_);
    GuiExternalCommand(command);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fs::exists(log_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A library writes its log as lines of text and not as zero-ended arguments, so nothing is
    // split for it and the test reads the file itself.
    return command >= kGuiFirstExternalLib ? std::vector<std::string>{} : readArguments(log_);
  }
  // The start that the field text must have: the name of the folder's first field and a tab. The
  // value after it is left to the document.
  std::string fieldLines() {
    QvrFolder* folder = QvrCs_GetDocFolder(view_->Doc());
    return std::string(QvrCs_GetFieldName(folder, 0)) + "\t";
  }

  fs::path log_;
  std::string program_;
  CQvrView* view_ = nullptr;
  ostrell::test::FakeClipboard clipboard_;
};

TEST_F(ToolsOnDocument, TheApplicationGetsPageFolderAndValuesAsSeparateArguments) {
  std::vector<std::string> argv = run(33330);
  // The size is asserted before the ranges below are taken, as begin() + 6 on a shorter list would
  // run past its end.
  ASSERT_GE(argv.size(), 7u);
  EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.begin() + 6)),
            (std::vector<std::string>{program_, "/P", "4", "/F", folder_fixture::kEveryKind, "/D"}));
  EXPECT_EQ(argv[6].rfind(fieldLines(), 0), 0u) << argv[6];
  // Line breaks stand between the fields and not after the last, so the number of breaks plus one
  // has to be the folder's field count.
  EXPECT_EQ(std::count(argv[6].begin(), argv[6].end(), '\n') + 1, QvrCs_GetDocFolder(view_->Doc())->fieldCount);
  EXPECT_EQ(argv.size(), 7u);  // no page-index entry: no /A; nothing copied: no /T

  // With the copy right the document goes into a D file of the data folder.
  clipboard_.setText("on the clipboard");
  argv = run(33331);
  auto n = std::find(argv.begin(), argv.end(), "/N");
  ASSERT_NE(n, argv.end());
  ASSERT_NE(n + 1, argv.end());
  // parent_path() drops the slash at the end, while dataFolder carries one, so it is added back
  // before the two are compared.
  EXPECT_EQ(fs::path(n[1]).parent_path().string() + "/", GuiGlobals().dataFolder);
  EXPECT_EQ(fs::path(n[1]).extension(), ".Q32");
  auto t = std::find(argv.begin(), argv.end(), "/T");
  ASSERT_NE(t, argv.end());
  EXPECT_EQ(t[1], "on the clipboard");
  EXPECT_EQ(argv.back(), "-x");
}

TEST_F(ToolsOnDocument, FromTheHitListTheSelectedDocumentsAreCollected) {
  CFolderDlg* window = CFolderDlg::FromFolder(folder_);
  // SetUp hid the folder window. Showing it and selecting a row makes the hit list the source of
  // the tool's information instead of the open document.
  window->Show();
  window->DocList()->SelectRow(0, true);
  settle();
  int copies = 0;
  GuiToolHooksTable().copySelectedRows = [&] {
    ++copies;
    clipboard_.setText("row 1");
  };
  // The engine's export stands in for the pages.
  static DocEngineFeatures extracts{};
  // The structure is static, so the function below can return its address without capturing it and
  // the address stays good after the call.
  extracts.extractPages = extracts.extractText = 1;
  GuiRetrieval().features = [](GuiDocView*) { return &extracts; };
  std::vector<std::pair<std::string, bool>> exported;
  GuiRetrieval().exportDocument = [&](GuiDocView*, const std::string& target, bool textOnly) {
    exported.emplace_back(target, textOnly);
    // Opening in append mode makes a second export to the same file visible: the content would
    // then be "pages" twice instead of once.
    std::ofstream(target, std::ios::app) << "pages";
    return true;
  };
  std::vector<std::string> argv = run(33331);
  // The replaced functions hold references to local variables, so they are taken out before the
  // first ASSERT, which could leave the test early and let later code call them.
  GuiToolHooksTable() = GuiToolHooks();
  GuiRetrieval().exportDocument = nullptr;
  GuiRetrieval().features = nullptr;
  EXPECT_EQ(copies, 1);
  EXPECT_EQ(argv[1], "/F");  // no page outside a document
  auto t = std::find(argv.begin(), argv.end(), "/T");
  ASSERT_NE(t, argv.end());
  EXPECT_EQ(t[1], "row 1");
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "/D"), argv.end());
  auto n = std::find(argv.begin(), argv.end(), "/N");
  ASSERT_NE(n, argv.end());
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0], std::make_pair(n[1], false));  // ASIS: as it is stored
  EXPECT_EQ(TempDir::read(n[1]), "pages");
  // Collecting is a mode switched on for the export. It has to be off afterwards, or the next
  // document opened for viewing would be treated as one to collect.
  EXPECT_FALSE(GuiViewMode().collect);
}

TEST_F(ToolsOnDocument, TheLibraryEntryGetsTheSameInformation) {
  run(33340);
  // The library's log has one line per value, with <null> for what was not given. Here these are
  // the page, the folder, two absent values and then the fields.
  std::string text = TempDir::read(log_);
  EXPECT_EQ(text.rfind("4\n" + std::string(folder_fixture::kEveryKind) + "\n<null>\n<null>\n" + fieldLines(), 0), 0u)
      << text;
  EXPECT_NE(text.find("\n<null>\na b\n"), std::string::npos) << text;  // no file named without COPYDOC
}

TEST_F(ToolsOnDocument, AProgramThatDoesNotStartIsReported) {
  // The path is changed in the table already read, so the settings need not be read again. The
  // command is called directly, as run() would wait its ten seconds for a log that does not come.
  GuiTools().apps[0].path = (tmp_ / "absent").string();
  ostrell::ui::ScriptedAnswers answers;
  GuiExternalCommand(33330);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("could not be started"), std::string::npos) << answers.asked()[0].text;
  EXPECT_NE(answers.asked()[0].text.find((tmp_ / "absent").string()), std::string::npos);
}

TEST_F(ToolsOnDocument, ARelatedSearchOpensAHitAndGivesTheFolderBack) {
  CFolderDlg* window = CFolderDlg::FromFolder(folder_);
  ASSERT_NE(window, nullptr);
  GuiCriteriaRow* account = window->RowOfField(folder_->queryOrder[0]);
  ASSERT_NE(account, nullptr);
  // A typed value, its operator and the hit count are noted before the search. The related search
  // uses the same folder with its own criteria, and these three show whether the user's are put
  // back.
  CFolderDlg::SetValueText(account->first, "typed before");
  const uint32_t op = account->op;
  const int hits = window->GetHitCount();
  // The folder's fixed field keeps the search to one account; a second
  // window of a document may open.
  GuiApp().prefs.multiView = 1;
  const int docs = QvrCs_GetOpenDocCount(GuiLogon().session);

  ostrell::ui::ScriptedAnswers quiet;
  GuiRelatedDocuments(33350);
  settle();

  // The text after << is evaluated when the check fails, so texts()[0] is not touched while the
  // list is empty.
  EXPECT_TRUE(quiet.asked().empty()) << quiet.texts()[0];
  EXPECT_EQ(window->GetHitCount(), hits);
  EXPECT_EQ(CFolderDlg::ValueText(account->first), "typed before");
  EXPECT_EQ(account->op, op);
  EXPECT_FALSE(GuiCommandDriven());
  // One document more must be open, and the active view must be a new one with its own document. A
  // search that just brought the first view to the front would fail here.
  ASSERT_EQ(QvrCs_GetOpenDocCount(GuiLogon().session), docs + 1);
  CQvrView* opened = GuiActiveView();
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened, view_);
  EXPECT_NE(opened->Doc(), view_->Doc());
}

class ToolsWithoutCopyRight : public ToolsOnDocument {
 protected:
  // The archive model is changed before the base SetUp works with it, so the document is opened
  // without the copy right from the start. Clearing bit 0x40 leaves the other rights of each entry
  // as they were, and the cast returns the int result to the 16-bit field.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = ToolsOnDocument::fixtureModel();
    for (auto& g : m.appGroups)
      for (auto& p : g.perms) p.docPerms = static_cast<int16_t>(p.docPerms & ~0x40);
    return m;
  }
};

TEST_F(ToolsWithoutCopyRight, NoFileLeavesTheClient) {
  ASSERT_EQ(QvrCs_DocMayCopy(view_->Doc()), 0);
  // The same command gives /N in the tests with the copy right. The tool still runs here, but
  // without a file name, and the loop below makes sure that no copy was left in the data folder
  // either.
  std::vector<std::string> argv = run(33331);
  EXPECT_EQ(std::find(argv.begin(), argv.end(), "/N"), argv.end());
  for (const auto& entry : fs::directory_iterator(GuiGlobals().dataFolder))
    EXPECT_NE(entry.path().extension(), ".Q32") << entry.path();
}

}  // namespace
