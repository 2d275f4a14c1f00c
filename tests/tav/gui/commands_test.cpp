// The application commands under a display: menu pruning row by row, the
// open folders of the window menu, menu texts, help and enabling.
#include <wx/aui/tabmdi.h>
#include <wx/menu.h>
#include <wx/panel.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/ui/help.h"
#include "platform/ui/menus.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

using ostrell::ui::ScriptedAnswers;

// Checks the main frame's menus and commands: which entries pruning removes, what the window menu
// lists, where help requests go, what closing does in which order, and that mnemonics stay unique.
// The pruning table works on menu bars loaded for it alone; the other tests first build the frame
// with makeFrame(). They then set switches or globals, or replace hooks with lambdas that read or
// fill the test's own locals. After calling the function under test they read the result back from
// the menus, the windows or the recorded steps.
class CommandsTest : public MainFrameFixture {};

// Everything offered: the pruning removes nothing.
GuiPruneConditions everything() {
  // Mail, TIFF, expression find, custom commands, thumbnails and graphic notes are not set here.
  // They must be on by default, since the rows below switch them off one at a time and expect
  // entries to go.
  GuiPruneConditions c;
  c.userItemsGiven = true;
  c.userItemCount = 5;
  c.listGroupCounts[0] = 5;
  c.listGroupCounts[1] = 5;
  c.listGroupCounts[2] = 10;
  return c;
}

// Counts only the entries directly in each menu. A popup counts as one however many commands it
// holds, so "no thumbnails" loses three ids but only one entry.
size_t directItems(wxMenuBar* bar) {
  size_t n = 0;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) n += bar->GetMenu(i)->GetMenuItemCount();
  return n;
}

// Each row changes one set of conditions on a freshly loaded bar, then checks ids that must be
// gone, ids that must remain, and the exact number of entries lost. The number catches what the id
// lists miss, such as a separator left behind.
TEST_F(CommandsTest, PruningRemovesTheItemsOfEachAbsentFeature) {
  struct Row {
    const char* name;
    // Edits a copy of everything(), so a row differs from the full menu only in what it names.
    std::function<void(GuiPruneConditions&)> change;
    std::vector<int> gone;
    std::vector<int> kept;
    // With "/I 2" the user items 33306 to 33308 go, which gives 3. Without /I all five go and one
    // further entry with them, which gives 6.
    size_t removed;  // top-level entries (items, separators, popups) removed
  } rows[] = {
      {"/Z", [](auto& c) { c.noFolderClose = true; }, {32772, 32773}, {32771}, 2},
      {"/Z /F", [](auto& c) { c.noFolderClose = c.folderGiven = true; }, {32771, 32772, 32773}, {32777}, 4},
      {"/X logged on", [](auto& c) { c.logoffForbidden = c.loggedOn = true; }, {32768, 32769, 32770}, {32771}, 5},
      {"/X logged off", [](auto& c) { c.logoffForbidden = true; }, {}, {32768, 32769}, 0},
      {"/K", [](auto& c) { c.noMainClose = true; }, {57665}, {32782}, 2},
      {"no mail", [](auto& c) { c.mail = false; }, {32782}, {}, 1},
      {"TIFF 0", [](auto& c) { c.tiff = false; }, {32911, 32954, 32955}, {32950}, 2},
      {"no expression find", [](auto& c) { c.expressionFind = false; }, {33013}, {33000}, 1},
      {"no custom commands", [](auto& c) { c.customCommands = false; }, {33810, 33819, 33188}, {32782}, 3},
      {"no thumbnails", [](auto& c) { c.thumbnails = false; }, {33740, 33744, 33746}, {33188}, 1},
      {"no graphic notes", [](auto& c) { c.graphicNotes = false; }, {34000, 34005, 33125}, {33201, 33120}, 11},
      {"/I 2", [](auto& c) { c.userItemCount = 2; }, {33306, 33307, 33308}, {33304, 33305}, 3},
      {"no /I", [](auto& c) { c.userItemsGiven = false; }, {33304, 33308}, {33330}, 6},
      {"list groups 2,0,0",
       [](auto& c) { c.listGroupCounts[0] = 2, c.listGroupCounts[1] = 0, c.listGroupCounts[2] = 0; },
       {33332, 33334, 33340, 33344, 33350, 33359},
       {33330, 33331, 33300},
       20},
  };
  // This bar is never attached to a frame, so the test owns it and must delete it.
  std::unique_ptr<wxMenuBar> reference(ostrell::ui::loadMenuBar(2));
  ASSERT_NE(reference, nullptr);
  std::vector<std::string> names;
  GuiPruneMenuBar(reference.get(), everything(), &names);
  size_t all = directItems(reference.get());
  // The pruned reference must be as large as an untouched bar. Otherwise the baseline would
  // already lack entries and every row's difference would be wrong.
  EXPECT_EQ(all, directItems(std::unique_ptr<wxMenuBar>(ostrell::ui::loadMenuBar(2)).get()));
  ASSERT_EQ(names.size(), 10u);  // custom commands offered: the popup's names become the defaults
  EXPECT_EQ(names[0], "Command &1");
  for (const Row& row : rows) {
    std::unique_ptr<wxMenuBar> bar(ostrell::ui::loadMenuBar(2));
    GuiPruneConditions c = everything();
    row.change(c);
    // Twice: pruning again after the logon must remove nothing more.
    GuiPruneMenuBar(bar.get(), c, &names);
    GuiPruneMenuBar(bar.get(), c, &names);
    for (int id : row.gone) EXPECT_EQ(bar->FindItem(id), nullptr) << row.name << ": " << id;
    for (int id : row.kept) EXPECT_NE(bar->FindItem(id), nullptr) << row.name << ": " << id;
    // The counts are unsigned: a bar with more entries than the reference would wrap to a huge
    // number and fail here too.
    EXPECT_EQ(all - directItems(bar.get()), row.removed) << row.name;
  }
  // With /K and without custom commands the file menu ends with Send Mail, no separator after it.
  std::unique_ptr<wxMenuBar> bar(ostrell::ui::loadMenuBar(2));
  GuiPruneConditions k = everything();
  k.noMainClose = true;
  k.customCommands = false;
  GuiPruneMenuBar(bar.get(), k, &names);
  wxMenu* file = GuiFindMenuIn(bar.get(), 0);
  // A trailing separator has an id of its own, so comparing the last entry's id is enough to show
  // that none is left.
  EXPECT_EQ(file->FindItemByPosition(file->GetMenuItemCount() - 1)->GetId(), 32782);
}

TEST_F(CommandsTest, TheWindowMenuListsTheOpenFoldersLiterally) {
  ASSERT_NE(makeFrame(), nullptr);
  wxMenu* window = GuiFindMenu(6);
  ASSERT_NE(window, nullptr);
  size_t before = window->GetMenuItemCount();
  // The two callbacks read these locals by reference. The test opens, activates or closes folders
  // by changing them and then calling an update function.
  std::vector<std::string> open;
  int active = -1;
  GuiOpenFolders().names = [&] { return open; };
  GuiOpenFolders().activeIndex = [&] { return active; };

  open = {"Loans"};
  // The calls here pass true after a folder was added and false after the folders were closed.
  GuiUpdateFolderMenu(true);
  open.push_back("A&B");
  GuiUpdateFolderMenu(true);
  ASSERT_NE(window->FindChildItem(33311), nullptr);
  // A single '&' in the label would be read as a mnemonic and the text would come back as "AB".
  // The name therefore has to be escaped when it is put into the menu.
  EXPECT_EQ(window->FindChildItem(33311)->GetItemLabelText(), "A&B");
  EXPECT_EQ(window->GetMenuItemCount(), before + 3);  // two folders and one separator

  // The index counts from 0 while the ids start at 33310, so index 1 is the entry 33311.
  active = 1;
  GuiRebuildFolderMenu();
  // The rebuild replaces the old entries; if it appended, the count would grow with each call.
  EXPECT_EQ(window->GetMenuItemCount(), before + 3);
  EXPECT_TRUE(window->FindChildItem(33311)->IsChecked());
  EXPECT_FALSE(window->FindChildItem(33310)->IsChecked());
  EXPECT_EQ(window->FindChildItem(33311)->GetItemLabelText(), "A&B (active)");

  open.clear();
  GuiUpdateFolderMenu(false);
  // Back to the starting count, so the separator goes together with the last folder.
  EXPECT_EQ(window->GetMenuItemCount(), before);
  EXPECT_EQ(window->FindChildItem(33310), nullptr);
}

TEST_F(CommandsTest, BrandingPutsTheTitleIntoAboutAndExit) {
  ASSERT_NE(makeFrame(), nullptr);
  // The '&' in the title has to survive as text, as it does in the folder names.
  GuiFeatures().title = "R&D Archive";
  GuiBrandMenuTexts();
  EXPECT_EQ(GuiFindMenu(7)->FindChildItem(kGuiCmdAbout)->GetItemLabelText(), "About R&D Archive...");
}

TEST_F(CommandsTest, HelpGoesToTheProgramsBookOrTheDdeClientsMappedContext) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  struct Asked {
    std::string book;
    ostrell::ui::HelpRequest request;
    int context;
  };
  std::vector<Asked> asked;
  // Records each request instead of opening a help window. The last argument is not kept.
  ostrell::ui::setHelpShower([&](const std::string& book, ostrell::ui::HelpRequest r, int context, const std::string&) {
    asked.push_back({book, r, context});
    return true;
  });
  EXPECT_TRUE(frame->Commands().run(kGuiCmdHelpFolders));
  EXPECT_TRUE(frame->Commands().run(kGuiCmdHelpContents));
  GuiSetDdeHelpFile("/tmp/client.htb");
  // This context is in the map: it reaches the client's book as 329729.
  GuiHelpContext(328082);
  GuiHelpContext(98237);  // not in the map: the program's book
  GuiSetDdeHelpFile("");
  // The lambda refers to the local vector, so it is removed before the assertion below, which can
  // leave the test early.
  ostrell::ui::setHelpShower({});
  ASSERT_EQ(asked.size(), 4u);
  EXPECT_EQ(asked[0].book, GuiEnv().applicationHelpPath);
  EXPECT_EQ(asked[0].context, 98237);
  EXPECT_EQ(asked[1].request, ostrell::ui::HelpRequest::kContents);
  EXPECT_EQ(asked[2].book, "/tmp/client.htb");
  EXPECT_EQ(asked[2].context, 329729);
  EXPECT_EQ(asked[3].book, GuiEnv().applicationHelpPath);
}

TEST_F(CommandsTest, ClosingWhileLoggedOnClosesAllAndLogsOffInOrder) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  std::vector<std::string> steps;
  GuiHooks().loggedOn = [] { return true; };
  GuiHooks().freeLogonFolderNames = [&] { steps.push_back("names"); };
  GuiHooks().freePrintOverlays = [&] { steps.push_back("overlays"); };
  // The step's text depends on the flag, so the comparison of the steps also proves that the flag
  // is set while the folders are being closed.
  GuiHooks().closeAllFolders = [&] { steps.push_back(GuiClosingAllFolders() ? "folders while closing all" : "folders"); };
  GuiHooks().logoffAndFreeServers = [&] { steps.push_back("logoff"); };
  ScriptedAnswers answers;
  EXPECT_TRUE(frame->Close());
  settle();
  EXPECT_EQ(steps, (std::vector<std::string>{"names", "overlays", "folders while closing all", "logoff"}));
  // The flag must not outlast the closing.
  EXPECT_FALSE(GuiClosingAllFolders());
}

TEST_F(CommandsTest, ExitIsDisabledWhileBusyButAboutAndHelpAreNot) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  GuiGlobals().inputDisabled = true;
  EXPECT_FALSE(frame->Commands().isEnabled(kGuiCmdExit));
  // 65281 is the id under which the window menu lists the second document tab. Choosing a document
  // is blocked along with Exit.
  EXPECT_FALSE(frame->Commands().isEnabled(65281));
  EXPECT_TRUE(frame->Commands().isEnabled(kGuiCmdAbout));
  EXPECT_TRUE(frame->Commands().isEnabled(kGuiCmdHelpSearch));
  GuiGlobals().inputDisabled = false;
  EXPECT_TRUE(frame->Commands().isEnabled(kGuiCmdExit));
}

TEST_F(CommandsTest, ThePruningOfTheFrameReadsTheSwitches) {
  ClientSwitches.noFolderClose = 1;
  ClientSwitches.ddeItemsSeen = 1;
  // The count arrives as text. "2" keeps the user items 33304 and 33305, and the checks on 33305
  // and 33306 pin the boundary from both sides.
  std::strcpy(ClientSwitches.ddeItems, "2");
  ASSERT_NE(makeFrame(), nullptr);
  GuiPruneMenus();
  wxMenuBar* bar = GuiMainFrame()->GetMenuBar();
  EXPECT_EQ(bar->FindItem(32772), nullptr);
  EXPECT_NE(bar->FindItem(33305), nullptr);
  EXPECT_EQ(bar->FindItem(33306), nullptr);
  EXPECT_EQ(bar->FindItem(33330), nullptr);  // no tools configured
  EXPECT_EQ(bar->FindItem(33810), nullptr);  // no custom commands
  EXPECT_EQ(bar->FindItem(34000), nullptr);  // no graphic notes
}

TEST_F(CommandsTest, TheActiveFolderWindowCoversTheClientAreaUntilADocumentComesForward) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  frame->SetSize(0, 0, 800, 500);
  frame->Show();
  auto* folder = new wxPanel(frame);
  // Starts hidden, so the check for a shown window proves that the call below showed it.
  folder->Hide();
  GuiSetActiveFolderWindow(folder);
  int docs = 1;
  GuiHooks().openDocCount = [&] { return docs; };
  // Only 32955 counts as enabled, which lets the test tell a popup with a usable command from one
  // without.
  GuiHooks().viewCommandEnabled = [](int id) { return id == 32955; };

  GuiShowActiveFolderWindow();
  EXPECT_TRUE(folder->IsShown());
  EXPECT_EQ(folder->GetSize(), frame->GetClientSize());
  wxMenu* document = GuiFindMenu(2);
  // Returns the entry that opens the popup containing the id, not the command itself, because the
  // popup's own enabled state is what is tested. The result is null when no popup holds the id.
  auto popup = [&](int id) {
    for (wxMenuItem* item : document->GetMenuItems())
      if (item->IsSubMenu() && item->GetSubMenu()->FindItem(id) != nullptr) return item;
    return static_cast<wxMenuItem*>(nullptr);
  };
  EXPECT_FALSE(popup(32955)->IsEnabled());  // the folder window is in front

  // With a document open this hides the folder window, and the popup holding 32955 becomes usable.
  GuiUpdateMenusAndBars();
  EXPECT_FALSE(folder->IsShown());
  EXPECT_TRUE(popup(32955)->IsEnabled());
  EXPECT_FALSE(popup(32950)->IsEnabled());  // no command of the rotation popup is enabled

  docs = 0;
  // The hook still reports 32955 as enabled, but without an open document the popup is greyed all
  // the same.
  GuiUpdateMenuBarState();
  EXPECT_FALSE(popup(32955)->IsEnabled());
  // The panel belongs to the frame and is deleted with it, so the stored pointer is cleared first.
  GuiSetActiveFolderWindow(nullptr);
}

TEST_F(CommandsTest, TilingHorizontallyPutsTheDocumentTabsOneAboveTheOther) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  frame->SetSize(0, 0, 800, 600);
  frame->Show();
  auto* first = new wxAuiMDIChildFrame(frame, wxID_ANY, "one");
  auto* second = new wxAuiMDIChildFrame(frame, wxID_ANY, "two");
  settle();
  GuiHooks().applyWindowAction = [] { return true; };
  GuiHooks().docWinAction = [] { return 2; };
  GuiArrangeDocWindows();
  // The positions are read only after several rounds of pending events, so that the new layout has
  // been applied.
  for (int i = 0; i < 5; ++i) {
    wxYield();
    settle();
  }
  wxPoint a = first->GetScreenPosition(), b = second->GetScreenPosition();
  EXPECT_EQ(a.x, b.x);
  // Which of the two is on top does not matter, only that they share the left edge and differ in
  // height.
  EXPECT_NE(a.y, b.y);
}

TEST_F(CommandsTest, TheWindowMenuListsTheDocumentTabs) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  new wxAuiMDIChildFrame(frame, wxID_ANY, "Loan 1&2");
  new wxAuiMDIChildFrame(frame, wxID_ANY, "two");
  settle();
  wxMenu* window = GuiFindMenu(6);
  // Opening the menu is what fills in the document entries, so the event is sent by hand instead
  // of showing the menu.
  wxMenuEvent open(wxEVT_MENU_OPEN, 0, window);
  open.SetEventObject(frame);
  frame->ProcessWindowEvent(open);
  ASSERT_NE(window->FindChildItem(65280), nullptr);
  EXPECT_EQ(window->FindChildItem(65280)->GetItemLabelText(), "1 Loan 1&2");
  // The tab created last is the active one and carries the check mark.
  EXPECT_TRUE(window->FindChildItem(65281)->IsChecked());
  EXPECT_EQ(window->FindChildItem(65282), nullptr);
  EXPECT_TRUE(frame->Commands().run(65280));
  EXPECT_EQ(frame->GetNotebook()->GetSelection(), 0);
}

// The key a label underlines: the letter after its first single '&', lower
// case; 0 when it has none. The accelerator after the tab does not count.
wxChar mnemonicOf(const wxString& label) {
  const wxString shown = label.BeforeFirst('\t');
  // Testing i + 1 passes over a '&' at the very end, which has no letter after it, and is also
  // right for an empty label.
  for (size_t i = 0; i + 1 < shown.size(); ++i) {
    if (shown[i] != '&') continue;
    if (shown[i + 1] == '&') {
      // Steps over the second half of "&&", which would otherwise be taken for a marker. In "R&&D
      // &Files" the result is 'f', not 'd'.
      ++i;
      continue;
    }
    return static_cast<wxChar>(wxTolower(shown[i + 1]));
  }
  return 0;
}

// Fails for every key two entries of one menu share; walks the submenus.
void expectOwnMnemonics(wxMenu* menu, const std::string& where) {
  // Each call has its own map, so a submenu may reuse a key of the menu above it.
  std::map<wxChar, wxString> seen;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSeparator()) continue;
    const wxString label = item->GetItemLabel();
    if (const wxChar key = mnemonicOf(label); key != 0) {
      // An existing key is not overwritten, so the iterator still points to the first entry and
      // the message can name both.
      auto [at, added] = seen.emplace(key, label);
      EXPECT_TRUE(added) << where << ": '" << at->second << "' and '" << label << "'";
    }
    if (wxMenu* sub = item->GetSubMenu())
      expectOwnMnemonics(sub, where + " > " + item->GetItemLabelText().utf8_string());
  }
}

// Alt and a letter must reach one entry: within each menu of the frame's bar
// (with documents listed in the window menu, as while a view is active), the
// bar's own titles, and the context menus of the list, the value and the page.
TEST_F(CommandsTest, NoMenuUnderlinesOneKeyTwice) {
  CMainFrame* frame = makeFrame();
  ASSERT_NE(frame, nullptr);
  new wxAuiMDIChildFrame(frame, wxID_ANY, "Loan 1");
  new wxAuiMDIChildFrame(frame, wxID_ANY, "Loan 2");
  settle();
  wxMenu* window = GuiFindMenu(6);
  ASSERT_NE(window, nullptr);
  // The document entries must be in the menu before the walk, because their labels can clash with
  // the fixed ones.
  wxMenuEvent open(wxEVT_MENU_OPEN, 0, window);
  open.SetEventObject(frame);
  frame->ProcessWindowEvent(open);
  ASSERT_NE(window->FindChildItem(65281), nullptr);

  wxMenuBar* bar = frame->GetMenuBar();
  ASSERT_NE(bar, nullptr);
  ASSERT_EQ(bar->GetMenuCount(), 8u);
  std::map<wxChar, wxString> titles;
  for (size_t i = 0; i < bar->GetMenuCount(); ++i) {
    const wxString title = bar->GetMenuLabel(i);
    const wxChar key = mnemonicOf(title);
    // A title on the bar must have a mnemonic, whereas an entry inside a menu may do without.
    EXPECT_NE(key, 0) << title;
    auto [at, added] = titles.emplace(key, title);
    EXPECT_TRUE(added) << "menu bar: '" << at->second << "' and '" << title << "'";
    expectOwnMnemonics(bar->GetMenu(i), bar->GetMenuLabelText(i).utf8_string());
  }
  for (int number : {7000, 7001, 7002, 7003, 7004}) {
    std::unique_ptr<wxMenu> popup(ostrell::ui::loadPopupMenu(number));
    ASSERT_NE(popup, nullptr) << number;
    expectOwnMnemonics(popup.get(), "menu " + std::to_string(number));
  }
}

}  // namespace
