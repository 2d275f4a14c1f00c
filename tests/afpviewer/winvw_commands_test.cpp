// The viewer's commands, menus and keys, page history and links, driven
// in-process under Xvfb by command ids, accelerator ids and mouse events.
#include <wx/combobox.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toplevel.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_links.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_start_values.h"
#include "afpviewer/winvw_view_state.h"
#include "outside/afp/kvx/kvx.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;
namespace ui = ostrell::ui;

namespace {

// store() appends a section such as Menu or Misc to this key.
constexpr const char* kCmdTestKey = "Software\\Norvane\\Pellary\\Default";

// One page to be written. The orientation is in degrees and applies to the page's text alone, not
// to its bar or links.
struct CmdTestPage {
  std::string name;
  std::vector<std::pair<int, fx::LinkTarget>> links;  // x twips of a 1440 by 720 area at y 1440, and its target
  int textOrientation = 0;
};

// Pages with a bar and their number; inline form definitions ahead when asked.
std::string cmdTestDocument(const std::vector<CmdTestPage>& pages, int inlineForms = 0) {
  fx::AfpWriter w;
  if (inlineForms > 0) {
    // The form definitions are written in a resource group that is closed before the document
    // begins, which makes them inline resources of the same file.
    w.beginResourceGroup();
    for (int i = 1; i <= inlineForms; ++i) {
      // The zero keeps all names at eight characters, from F1FORM01 to F1FORM12.
      const std::string name = "F1FORM" + std::string(i < 10 ? "0" : "") + std::to_string(i);
      w.beginResource(name);
      // The last one has two copy groups, so an open with it shows.
      w.formDefinition(name, i == inlineForms ? std::vector<std::vector<std::string>>{{}, {}}
                                              : std::vector<std::vector<std::string>>{{}});
      w.endResource(name);
    }
    w.endResourceGroup();
  }
  w.beginDocument("CMDS");
  for (std::size_t p = 0; p < pages.size(); ++p) {
    w.beginPage(pages[p].name);
    // The bar grows by 1440 twips with each page, so pages can be told apart in a picture without
    // reading their text.
    w.rule(1440, 4320, 1440 * static_cast<int>(p + 1), 288);
    w.text(fx::Ptoca().sto(pages[p].textOrientation).scfl(1).amb(2880).ami(2880).text("Page " + std::to_string(p + 1)));
    for (const auto& [x, target] : pages[p].links) w.link(x, 1440, 1440, 720, target);
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

std::vector<CmdTestPage> cmdTestPlainPages(int count) {
  std::vector<CmdTestPage> pages;
  // Counting from 1000 gives every name four digits, so the first page is PAGE1001. Page indexes
  // in the viewer start at 0, which makes PAGE1001 page 0.
  for (int i = 1; i <= count; ++i) pages.push_back({"PAGE" + std::to_string(1000 + i), {}, 0});
  return pages;
}

// The event goes straight to the view's handler and is finished on return, so a test can check the
// result at once. The position is in pixels of the view.
void cmdTestMouse(wxEventType type, int x, int y) {
  wxWindow* view = WinvwViewWindow();
  wxMouseEvent e(type);
  e.SetPosition(wxPoint(x, y));
  e.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(e);
}

// The menu bar knows toolkit ids, so the command id is translated first. An item taken off the
// menu counts as not enabled.
bool cmdTestEnabled(int id) {
  const wxMenuItem* item = WinvwFrameWindow()->GetMenuBar()->FindItem(ui::windowId(id));
  return item != nullptr && item->IsEnabled();
}

class ViewerCommands : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    // This is set before any start, so a link in a test document never launches a real program.
    // Answering true reports success, and the recorded arguments are what the tests check.
    WinvwSetProgramStarter([this](const std::vector<std::string>& argv) {
      started_.push_back(argv);
      return true;
    });
  }
  void TearDown() override {
    WinvwShutDown();
    // The hooks capture the fixture or locals of a test, so they must be emptied before those go
    // away. The viewer is shut down first, while its hooks can still be called.
    WinvwSetProgramStarter({});
    WinvwSetLinkHandOver({});
    WinvwSetNavigatorNotify({});
    ui::setHelpShower({});
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  // Most settings must be stored before startOn to count. The double-click actions are stored
  // between clicks and take effect at the next one.
  static void store(const char* section, const char* key, const char* value) {
    ostrell::Registry(ostrell::Hive::User).writeString(std::string(kCmdTestKey) + "\\" + section, key, value);
  }
  // Starts on a document and opens it with a paint of a 612 by 900 view: ten page units a pixel.
  void startOn(const std::string& document, std::vector<std::string> more = {}) {
    // A second start in one test writes over the same file, so the viewer has to be shut down
    // before it.
    const std::string path = dir_.write("cmds.afp", document).string();
    std::vector<std::string> args = {"/L"};
    args.insert(args.end(), more.begin(), more.end());
    args.push_back(path);
    ASSERT_TRUE(WinvwStartUp(args));
    // The size is fixed by hand so that pixel positions in the tests hold whatever size the real
    // window has. At ten page units a pixel, 612 pixels are 6120 units.
    WinvwView().clientWidth = 612;
    WinvwView().clientHeight = 900;
    paint();
    // The document is opened by the paint, not by the start, so the port can be checked only now.
    // A failure here leaves this helper but not the test that called it.
    ASSERT_NE(WinvwDoc().port, 0);
  }
  void paint() {
    const WinvwViewState& v = WinvwView();
    gdi::Bitmap bitmap(v.clientWidth, v.clientHeight);
    // Drawing goes to a bitmap in memory at 96 dots per inch, so the result does not depend on the
    // display.
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    WinvwPaintView(memory.dc());
  }
  // Accelerator ids such as 913 take the same way as menu ids, which lets the tests press a key by
  // its number.
  void command(int id) { ui::sendCommandEvent(WinvwFrameWindow(), id); }

  ostrell::test::TempDir dir_;
  ui::ScriptedAnswers answers_;
  ostrell::test::FakeClipboard clipboard_;
  std::vector<std::vector<std::string>> started_;
};

TEST_F(ViewerCommands, MenuSettingsFromTheMenuFileRenameRemoveAndRebindOnlyWhenModifyIsTrue) {
  // In this file /N gives a new label, /K a new set of keys and /R removes the item. SEARCH names
  // a whole menu, found below as the fourth on the bar.
  const std::string menuIni = dir_.write("menu.ini",
                                         "[Menu]\nZOOM=/N'&Enlarge' /K'F9,Z'\nEXIT=/R\nFIND=/K'F2'\nCLOSE=/N'&Shut'\n"
                                         "SEARCH=/N'&Look'\n").string();
  startOn(cmdTestDocument(cmdTestPlainPages(2)), {"/U:" + menuIni});
  wxMenuBar* bar = WinvwFrameWindow()->GetMenuBar();
  EXPECT_EQ(bar->FindItem(ui::windowId(544))->GetItemLabel(), "&Enlarge");
  EXPECT_EQ(bar->FindItem(ui::windowId(500))->GetItemLabel(), "&Shut");
  EXPECT_EQ(bar->FindItem(ui::windowId(509)), nullptr) << "EXIT is off the menu";
  EXPECT_EQ(bar->GetMenuLabel(3), "&Look");
  ostrell::test::pictureForDeveloper(WinvwFrameWindow(), "viewer_menu_settings");
  // This predicate accepts every command, so the lookups below test the key table alone and not
  // which commands are grey.
  const auto all = [](int) { return true; };
  EXPECT_EQ(WinvwAcceleratorCommand(914, all), 544) << "F9";
  EXPECT_EQ(WinvwAcceleratorCommand(979, all), 544) << "Ctrl+Z";
  EXPECT_EQ(WinvwAcceleratorCommand(907, all), 562) << "F2";
  // A new key list replaces the default one: FIND moved to F2, so its former key leads to no
  // command.
  EXPECT_EQ(WinvwAcceleratorCommand(910, all), 0) << "F5 lost FIND";
  // The close item under its new name still closes, by id and by its key's id.
  command(500);
  EXPECT_EQ(WinvwDoc().port, 0);
  WinvwShutDown();

  // The same menu file is given again, so only this setting can account for the default labels and
  // keys below.
  store("Menu", "Modify", "FALSE");
  startOn(cmdTestDocument(cmdTestPlainPages(2)), {"/U:" + menuIni});
  bar = WinvwFrameWindow()->GetMenuBar();
  EXPECT_NE(bar->FindItem(ui::windowId(509)), nullptr);
  EXPECT_EQ(bar->FindItem(ui::windowId(544))->GetItemLabel(), "&Zoom...");
  EXPECT_EQ(WinvwAcceleratorCommand(910, all), 562) << "the defaults stand";
}

TEST_F(ViewerCommands, HelpModeShowsTheCommandsContextInsteadOfRunningIt) {
  startOn(cmdTestDocument(cmdTestPlainPages(2)));
  std::vector<std::pair<ui::HelpRequest, int>> shown;
  ui::setHelpShower([&](const std::string& book, ui::HelpRequest request, int context, const std::string&) {
    EXPECT_NE(book.find("kvxwinvw.htb"), std::string::npos);
    shown.emplace_back(request, context);
    return true;
  });
  WinvwSetHelpMode(true);
  // Command 503 normally opens a dialog. If it did so in help mode, the test would fail and the
  // dialog would still be cancelled, so the run cannot hang.
  ostrell::test::ExpectModal noDialog([](wxDialog*) {
    ADD_FAILURE() << "the resource-group dialog must not open in help mode";
    return ui::kIdCancel;
  });
  command(503);
  // One command with a help context uses the mode up, so it has to be switched on again for the
  // next.
  EXPECT_FALSE(WinvwHelpMode());
  WinvwSetHelpMode(true);
  WinvwDispatchCommand(555);
  EXPECT_TRUE(WinvwHelpMode()) << "no context: default processing, the mode stays";
  WinvwSetHelpMode(false);
  // Help mode is off here, so these two run as ordinary Help commands. One asks for a topic and
  // the other for the contents, which carries context 0.
  command(701);
  command(705);
  const std::vector<std::pair<ui::HelpRequest, int>> expected = {
      {ui::HelpRequest::kContext, 209}, {ui::HelpRequest::kContext, 11080}, {ui::HelpRequest::kContents, 0}};
  EXPECT_EQ(shown, expected);
  EXPECT_EQ(noDialog.count(), 0);
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(WinvwSettingString("Misc", "HelpPath", ""))))
      << "the help book is built beside the program";
}

// The real help window, not a stand-in: the book built beside the program
// opens at the topic the Help menu names.
TEST_F(ViewerCommands, HelpIndexOpensTheBooksWindow) {
  startOn(cmdTestDocument(cmdTestPlainPages(1)));
  const auto helpWindow = []() -> wxTopLevelWindow* {
    for (wxWindow* w : wxTopLevelWindows)
      if (w->GetLabel().StartsWith("Help")) return static_cast<wxTopLevelWindow*>(w);
    return nullptr;
  };
  // No such window may exist yet, or the one found later would not prove that the command opened
  // it.
  ASSERT_EQ(helpWindow(), nullptr);
  command(700);
  ostrell::test::processPending();
  wxTopLevelWindow* help = helpWindow();
  ASSERT_NE(help, nullptr) << "Help > Index shows the book";
  EXPECT_TRUE(help->IsShown());
  EXPECT_NE(help->GetLabel().Find("Ostrell AFP Viewer"), wxNOT_FOUND) << "at the index topic: " << help->GetLabel();
  // The close is forced, and the queue is emptied so that the help window is gone before the
  // viewer shuts down.
  help->Close(true);
  ostrell::test::processPending();
}

TEST_F(ViewerCommands, CloseGreysItsListHidesTheButtonsAndEmptiesTheFields) {
  startOn(cmdTestDocument(cmdTestPlainPages(3)));
  // Both checks make sure there is something to lose, or the grey command and the empty field
  // after closing would prove nothing.
  EXPECT_TRUE(cmdTestEnabled(502));
  EXPECT_FALSE(WinvwStatusText(102).empty());
  command(500);
  EXPECT_EQ(WinvwDoc().port, 0);
  for (int id : {500, 502, 503, 520, 521, 565, 566, 567, 568, 569, 570}) EXPECT_FALSE(WinvwCommandEnabled(id)) << id;
  EXPECT_TRUE(WinvwCommandEnabled(501));
  // Each command has two buttons in one place. When it is grey, the usual one is hidden and the
  // one numbered 20000 higher is shown.
  for (int b : {544, 560, 561, 562, 565, 566, 580, 583, 584}) {
    EXPECT_FALSE(WinvwToolbarButton(b)->IsShown()) << b;
    EXPECT_TRUE(WinvwToolbarButton(b + 20000)->IsShown()) << b;
  }
  for (int field : {102, 103, 104, 105}) EXPECT_EQ(WinvwStatusText(field), "") << field;
  EXPECT_EQ(WinvwHistory().index, 0);
}

TEST_F(ViewerCommands, FormDefinitionOffersTheFirstTenInlineOnesAndReopensKeepingTheTitle) {
  // Of these two files only the .fde is offered, listed by its name without the extension.
  dir_.write("res/F1EXTRA.fde", "not read by the dialog");
  dir_.write("res/O1OVER.ovl", "not a form definition");
  store("Preferences", "FontDataPath", (dir_ / "res").string().c_str());
  // Twelve inline form definitions are two more than the dialog lists, so the last can be chosen
  // only by typing its name.
  startOn(cmdTestDocument(cmdTestPlainPages(2), 12), {"/T:Statement run"});
  std::vector<std::string> offered;
  ostrell::test::ExpectModal modal([&](wxDialog* dialog) {
    wxComboBox* name = nullptr;
    for (wxWindow* child : dialog->GetChildren())
      if (auto* combo = dynamic_cast<wxComboBox*>(child)) name = combo;
    // Without a combo box the dialog is cancelled and the list stays empty, which the size check
    // below reports.
    if (name == nullptr) return ui::kIdCancel;
    for (unsigned i = 0; i < name->GetCount(); ++i) offered.push_back(name->GetString(i).utf8_string());
    ostrell::test::pictureForDeveloper(dialog, "viewer_formdef_dialog");
    // The twelfth is not listed, but a typed name is taken.
    name->SetValue("F1FORM12");
    return static_cast<int>(wxID_OK);
  });
  command(502);
  ASSERT_EQ(modal.count(), 1);
  ASSERT_EQ(offered.size(), 11u) << "ten inline ones, then the resource folder's";
  EXPECT_EQ(offered.front(), "F1FORM01");
  EXPECT_EQ(offered[9], "F1FORM10");
  EXPECT_EQ(offered.back(), "F1EXTRA");
  EXPECT_NE(WinvwDoc().port, 0) << "the document was opened again";
  // Only the twelfth form definition has two copy groups, so the count proves that the typed name
  // was used.
  EXPECT_EQ(WinvwView().copyGroupCount, 2) << "with the twelfth form definition and its two copy groups";
  EXPECT_NE(WinvwFrameWindow()->GetTitle().utf8_string().find("Statement run"), std::string::npos);
  EXPECT_EQ(WinvwStatusText(101), "");

  // A cancelled resource group changes nothing; a chosen one reopens without the /T: title.
  ostrell::test::ExpectModal group([&](wxDialog* dialog) {
    for (wxWindow* child : dialog->GetChildren())
      if (auto* combo = dynamic_cast<wxComboBox*>(child)) combo->SetValue((dir_ / "group.res").string());
    // The count already includes the dialog now showing, so the first is cancelled and the second
    // accepted.
    return group.count() == 1 ? ui::kIdCancel : static_cast<int>(wxID_OK);
  });
  command(503);
  EXPECT_NE(WinvwFrameWindow()->GetTitle().utf8_string().find("Statement run"), std::string::npos);
  command(503);
  EXPECT_EQ(group.count(), 2);
  EXPECT_NE(WinvwDoc().port, 0);
  EXPECT_EQ(WinvwFrameWindow()->GetTitle().utf8_string().find("Statement run"), std::string::npos);
}

TEST_F(ViewerCommands, CopyPutsTheWholeWindowAsAPictureAndCopyTextTheAreasText) {
  startOn(cmdTestDocument(cmdTestPlainPages(2)));
  WinvwViewState& v = WinvwView();
  // The whole window: 612 by 900 pixels are 6120 by 9000 page units.
  v.selectedArea[0] = 0;
  v.selectedArea[1] = 0;
  v.selectedArea[2] = 6120;
  v.selectedArea[3] = 9000;
  paint();
  command(900);  // Ctrl+Insert
  const std::optional<wxImage> picture = clipboard_.bitmap();
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(picture->GetWidth(), 612);
  EXPECT_EQ(picture->GetHeight(), 900);
  // The bar of page 1 lies at 720 by 2160 page units: dark pixels at (100, 220).
  EXPECT_LT(picture->GetRed(100, 217), 80);
  // A point away from the bar has to be light, or an all-black picture would pass the check above.
  EXPECT_GT(picture->GetRed(10, 10), 200);

  command(521);
  const std::optional<std::string> text = clipboard_.text();
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("Page 1"), std::string::npos) << *text;
}

TEST_F(ViewerCommands, ImageAndTextOptionsSetTheViewAndTheirChecks) {
  // This must be stored before the start. With it, character fidelity gives 2 in the check after
  // command 632.
  store("Settings", "240Fidelity", "FALSE");
  startOn(cmdTestDocument(cmdTestPlainPages(2)));
  WinvwViewState& v = WinvwView();
  wxMenuBar* bar = WinvwFrameWindow()->GetMenuBar();
  command(626);
  EXPECT_EQ(v.imageView, 3);
  EXPECT_EQ(v.imageColour, 2);
  // Checks are kept in two places, the viewer's own menu and the toolkit's menu bar. Entry 619
  // follows the choice too: it reads 8 with 626 and 0 again after 620.
  EXPECT_EQ(MenuGetCheckState(WinvwDoc().menu, 619), 8);
  EXPECT_TRUE(bar->IsChecked(ui::windowId(626)));
  EXPECT_FALSE(bar->IsChecked(ui::windowId(620)));
  command(620);
  EXPECT_EQ(v.imageView, 0);
  EXPECT_EQ(v.imageColour, 0);
  EXPECT_EQ(MenuGetCheckState(WinvwDoc().menu, 619), 0);
  EXPECT_FALSE(bar->IsChecked(ui::windowId(626)));
  command(632);
  EXPECT_EQ(v.textFidelity, 2) << "character fidelity without the 240-pel refinement";
  EXPECT_TRUE(bar->IsChecked(ui::windowId(632)));
  EXPECT_FALSE(bar->IsChecked(ui::windowId(630)));
  command(957);  // Ctrl+D: draft
  EXPECT_EQ(v.textFidelity, 3);
  command(612);
  // The setting holds the id of the chosen command itself, not a small number as the image options
  // do.
  EXPECT_EQ(v.pageToPage, 612);
  EXPECT_FALSE(bar->IsChecked(ui::windowId(610)));
}

TEST_F(ViewerCommands, FirstAndLastStepByLayoutAndHistoryWalksBackNineOfElevenPages) {
  startOn(cmdTestDocument(cmdTestPlainPages(11)));
  WinvwViewState& v = WinvwView();
  // This is a copy, so it still holds the old index when the live history is compared with it.
  const WinvwPageHistory before = WinvwHistory();
  command(567);  // FIRST on page 0
  EXPECT_EQ(WinvwHistory().index, before.index) << "no page change at all";
  EXPECT_FALSE(WinvwCommandEnabled(569));
  // Ten steps lead from page 0 to page 10, which makes eleven pages visited in all.
  for (int i = 0; i < 10; ++i) command(913);  // F8: next page
  ASSERT_EQ(v.currentPage, 10);
  EXPECT_FALSE(WinvwCommandEnabled(566)) << "the last page";
  EXPECT_TRUE(WinvwToolbarButton(20566)->IsShown());
  std::vector<int> back;
  // The history keeps ten pages. With pages 0 to 10 visited, page 0 has dropped out, so the walk
  // from 10 ends at 1 after nine steps.
  while (WinvwCommandEnabled(569)) {
    command(922);  // Alt+F7
    back.push_back(v.currentPage);
  }
  EXPECT_EQ(back, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2, 1}));
  command(922);
  EXPECT_EQ(v.currentPage, 1) << "a grey command's key does nothing";
  // Two steps forward lead from 1 to 3 and two back return to 1. Pages then lie ahead, which is
  // needed to show that LAST discards them.
  command(570);
  command(570);
  EXPECT_EQ(v.currentPage, 3);
  command(569);
  command(569);
  EXPECT_TRUE(WinvwCommandEnabled(570));
  command(568);  // LAST
  EXPECT_EQ(v.currentPage, 10);
  EXPECT_FALSE(WinvwCommandEnabled(570)) << "a new page forgets what lay ahead";
  command(567);
  EXPECT_EQ(v.currentPage, 0);

  // LAST in 4UP on ten pages shows the sheet of pages 8 and 9.
  WinvwShutDown();
  startOn(cmdTestDocument(cmdTestPlainPages(10)));
  // Layout 2 puts four pages on a sheet, so ten pages fill sheets starting at 0, 4 and 8. LAST
  // goes to the first page of the last sheet, not to page 9.
  WinvwView().layout = 2;
  command(568);
  EXPECT_EQ(WinvwView().currentPage, 8);
}

TEST_F(ViewerCommands, APageOutsideTheGroupAnsweredNoStaysAndTellsTheNavigator) {
  startOn(cmdTestDocument(cmdTestPlainPages(6)));
  WinvwViewState& v = WinvwView();
  std::vector<int> told;
  WinvwSetNavigatorNotify([&](int page) { told.push_back(page); });
  v.selectedGroup = "CUST0001";
  // Both ends belong to the group and count from 0, so pages 0, 1 and 2 are inside and page 3 is
  // the first outside.
  v.groupFirst = 0;
  v.groupLast = 2;
  command(566);
  command(566);
  ASSERT_EQ(v.currentPage, 2);
  // The question is asked while the command runs, so its answer has to be queued beforehand.
  answers_.push(ui::kIdNo);
  command(566);
  EXPECT_EQ(v.currentPage, 2);
  // The single call names page 2, where the view stayed. The step to page 1 inside the group made
  // no call.
  EXPECT_EQ(told, std::vector<int>{2});
  ASSERT_EQ(answers_.asked().size(), 1u);
  EXPECT_NE(answers_.texts()[0].find("CUST0001"), std::string::npos);
  answers_.push(ui::kIdYes);
  command(566);
  EXPECT_EQ(v.currentPage, 3);
  EXPECT_TRUE(v.selectedGroup.empty()) << "yes leaves the group";
}

TEST_F(ViewerCommands, AutoRotateTurnsByThePagesTextAndAnUnknownCopyGroupBecomesOne) {
  // Turning is decided at each page change from the orientation of the page's text, so the three
  // pages differ only in that.
  store("Misc", "AutoRotate", "TRUE");
  std::vector<CmdTestPage> pages = cmdTestPlainPages(3);
  pages[1].textOrientation = 90;
  pages[2].textOrientation = 270;
  startOn(cmdTestDocument(pages));
  WinvwViewState& v = WinvwView();
  EXPECT_EQ(v.presentation, kPortrait);
  // The number is too high for this document on purpose. It is put right at the next page change,
  // not when it is set.
  v.copyGroup = 3;
  command(566);
  EXPECT_EQ(v.presentation, kLandscape270) << "text running down reads upright three quarters on";
  EXPECT_EQ(v.layout, 0);
  EXPECT_EQ(v.copyGroup, 1) << "the document has one copy group";
  command(566);
  // The turn is what is missing to a full circle: text at 270 needs 360 - 270 = 90, as text at 90
  // needed 270.
  EXPECT_EQ(v.presentation, kLandscape90);
}

class ViewerLinks : public ViewerCommands {
 protected:
  // Page 1 carries links side by side, their middles 144 pixels apart on pixel row 90 (twenty twips a pixel).
  void startWithLinks(const std::vector<fx::LinkTarget>& targets) {
    std::vector<CmdTestPage> pages = cmdTestPlainPages(4);
    // The third page gets the name, so a link that finds it ends on page index 2.
    pages[2].name = "TARGET";
    // Each area is 1440 twips wide and they start 2880 apart, which leaves a gap as wide as a link
    // between neighbours.
    for (std::size_t i = 0; i < targets.size(); ++i) pages[0].links.emplace_back(1440 + 2880 * static_cast<int>(i), targets[i]);
    startOn(cmdTestDocument(pages));
  }
  static void doubleClick(std::size_t link, bool left = true) {
    // The middle of link 0 is at 1440 + 720 = 2160 twips, or 108 pixels at twenty twips each. The
    // step of 2880 twips is 144 pixels, so link 1 is hit at 252.
    const int x = 108 + 144 * static_cast<int>(link);
    cmdTestMouse(left ? wxEVT_LEFT_DCLICK : wxEVT_RIGHT_DCLICK, x, 90);
  }
};

TEST_F(ViewerLinks, APageNameLinkShowsThatPageAndAnUnknownNameDoesNothing) {
  // The four texts of a target are its label, file, program and page name. With file and program
  // empty, the link stays within the open document.
  startWithLinks({fx::LinkTarget{"Go", "", "", "TARGET"}, fx::LinkTarget{"Nowhere", "", "", "MISSING"}});
  WinvwViewState& v = WinvwView();
  // The unknown name is tried first, while the view is still on page 0 where both links lie.
  doubleClick(1);
  EXPECT_EQ(v.currentPage, 0);
  EXPECT_TRUE(started_.empty());
  doubleClick(0);
  EXPECT_EQ(v.currentPage, 2);
  EXPECT_TRUE(WinvwCommandEnabled(569)) << "the link's page is in the history";
  // In a two-page layout no link is followed.
  command(567);
  paint();
  // The layout is changed only after the view is back on the page with the links, so the layout
  // alone can stop this double-click.
  v.layout = 1;
  doubleClick(0);
  EXPECT_EQ(v.currentPage, 0);
}

TEST_F(ViewerLinks, AProgramLinkAsksFirstAndStartsTheProgramWithItsFileAsOneArgument) {
  const std::string folderA = (dir_ / "a").string(), folderB = (dir_ / "b").string();
  std::filesystem::create_directories(folderA);
  // Only the second folder holds the file, and the link names it without an extension. The
  // expected path therefore shows that the folders are searched in turn and .afp is added.
  dir_.write("b/OTHER.afp", "x");
  store("Preferences", "ViewDataPath", (folderA + ";" + folderB).c_str());
  startWithLinks({fx::LinkTarget{"Other", "OTHER", "/usr/bin/viewer-tool", ""}});
  answers_.push(ui::kIdNo);
  doubleClick(0);
  EXPECT_TRUE(started_.empty()) << "answered no";
  ASSERT_EQ(answers_.asked().size(), 1u);
  // The question shows the program and the full path found, so the user decides on what would
  // really be started.
  EXPECT_NE(answers_.texts()[0].find("/usr/bin/viewer-tool"), std::string::npos);
  EXPECT_NE(answers_.texts()[0].find(folderB + "/OTHER.afp"), std::string::npos);
  answers_.push(ui::kIdYes);
  doubleClick(0);
  ASSERT_EQ(started_.size(), 1u);
  // The path stays one element of the argument list, so blanks in it could not split it.
  EXPECT_EQ(started_[0], (std::vector<std::string>{"/usr/bin/viewer-tool", folderB + "/OTHER.afp"}));
  EXPECT_TRUE(WinvwLinkedViewerActive());
  EXPECT_EQ(WinvwPendingLinkData(), folderB + "/OTHER.afp");
}

TEST_F(ViewerLinks, AFileLinkStartsASecondViewerAndTheTimerHandsTheTargetOver) {
  startWithLinks({fx::LinkTarget{"Second", "/docs/second.afp", "", "S2"}});
  std::vector<std::pair<char, std::string>> handed;
  // This stands in for the real hand-over and records the letter and text that the second viewer
  // would get.
  WinvwSetLinkHandOver([&](char letter, const std::string& data) { handed.emplace_back(letter, data); });
  doubleClick(0);
  ASSERT_EQ(started_.size(), 1u);
  ASSERT_EQ(started_[0].size(), 4u);
  EXPECT_EQ(std::filesystem::path(started_[0][0]).filename(), "kvxwinvw");
  // The new viewer is started without the document's name. The target follows later by the
  // hand-over, to the letter A that ends the /i: value.
  EXPECT_EQ(std::vector<std::string>(started_[0].begin() + 1, started_[0].end()),
            (std::vector<std::string>{"/l", "/n", "/i:FDDEA"}));
  // File and page name are joined into one text in command-line form, which is why a target must
  // not contain anything that reads as a switch.
  EXPECT_EQ(WinvwPendingLinkData(), "/docs/second.afp /s:S2");
  EXPECT_TRUE(WinvwLinkTimerRunning());
  EXPECT_TRUE(handed.empty()) << "the hand-over waits for the timer";
  // The timer's handler is called directly, so the test does not wait for real time. One call is
  // enough to stop the timer.
  WinvwOnLinkTimer();
  EXPECT_FALSE(WinvwLinkTimerRunning());
  EXPECT_EQ(handed, (std::vector<std::pair<char, std::string>>{{'A', "/docs/second.afp /s:S2"}}));
}

TEST_F(ViewerLinks, ATargetThatWouldReadAsASwitchIsRefusedAndNothingStarts) {
  // Put on a command line, the first file would end in the switch /0 and the second page name in
  // -1. Each is refused with a message, which is why two answers are queued.
  startWithLinks({fx::LinkTarget{"Bad", "/docs/x.afp /0", "", ""}, fx::LinkTarget{"Bad page", "/docs/y.afp", "", "P -1"}});
  answers_.push(ui::kIdOk);
  answers_.push(ui::kIdOk);
  doubleClick(0);
  doubleClick(1);
  EXPECT_TRUE(started_.empty());
  EXPECT_FALSE(WinvwLinkedViewerActive());
  ASSERT_EQ(answers_.asked().size(), 2u);
  EXPECT_NE(answers_.texts()[0].find("/docs/x.afp /0"), std::string::npos);
}

TEST_F(ViewerLinks, OffALinkTheButtonsActionRunsAndZeroDoesNothing) {
  store("Preferences", "RememberSelectedArea", "FALSE");
  startWithLinks({});
  WinvwViewState& v = WinvwView();
  // The area covers pixels 300 to 400 across and 500 to 600 down, so the click at 20, 20 falls
  // outside it.
  const int area[4] = {3000, 5000, 4000, 6000};
  std::copy(area, area + 4, v.selectedArea);
  store("Preferences", "Button1DblClick", "0");
  cmdTestMouse(wxEVT_LEFT_DCLICK, 20, 20);
  EXPECT_TRUE(v.hasSelectedArea()) << "action 0: nothing of its own";
  // The action is read at each double-click, so it can be changed here without starting the viewer
  // again.
  store("Preferences", "Button1DblClick", "1");
  cmdTestMouse(wxEVT_LEFT_DCLICK, 20, 20);
  EXPECT_FALSE(v.hasSelectedArea()) << "outside the area, which is not remembered";
  EXPECT_TRUE(started_.empty());
}

}  // namespace

namespace {

// Every menu item a user can reach, chosen in turn on a document of six pages
// with the view painted after each: dialogs and file dialogs are cancelled,
// questions answered No and windows the command opened closed, as a user
// who only looks would. Whatever is chosen, the viewer stays whole (the
// sanitizers watch every byte), usable and on its document.
TEST_F(ViewerCommands, EveryOfferedMenuItemLeavesTheViewerWholeOnItsDocument) {
  ostrell::test::afp::AfpWriter w;
  w.beginDocument("SWEEP");
  for (int p = 1; p <= 6; ++p) {
    w.beginPage("PAGE" + std::to_string(p));
    w.rule(1440, 1440, 1440 * p, 288);
    w.endPage();
  }
  w.endDocument();
  const auto bytes = w.bytes();
  // A failed check inside startOn returns only from startOn, so this wrapper ends the test as well
  // instead of sweeping without a document.
  ASSERT_NO_FATAL_FAILURE(startOn(std::string(bytes.begin(), bytes.end())));
  struct CancelFiles : ui::FileDialogAnswerer {
    // An empty list of names is the answer of a user who cancels the file dialog.
    std::vector<std::string> answer(const ui::FileDialogRequest&) override { return {}; }
  } files;
  // The former answerer is kept so that it can be put back after the sweep, since this one lives
  // only inside the test.
  ui::FileDialogAnswerer* previousFiles = ui::setFileDialogAnswerer(&files);
  ui::setHelpShower([](const std::string&, ui::HelpRequest, int, const std::string&) { return true; });
  ostrell::test::ExpectModal cancel([](wxDialog*) { return static_cast<int>(wxID_CANCEL); });

  wxFrame* frame = WinvwFrameWindow();
  ASSERT_NE(frame, nullptr);
  // Exit and Close are left out because they end the viewer or its document by design, which the
  // checks after each command forbid.
  const std::vector<int> commands =
      ostrell::test::menuCommands(frame->GetMenuBar(), {winvw::kCmdExit, winvw::kCmdClose});
  // A menu bar read wrongly could give a short list, and the sweep would then pass without testing
  // much.
  ASSERT_GT(commands.size(), 30u);
  int ran = 0;
  for (int round = 0; round < 2; ++round) {  // the second round meets the options the first one turned
    for (int id : commands) {
      // This is asked anew at each turn, because a command that ran earlier may have greyed or
      // enabled this one.
      if (!WinvwCommandEnabled(id)) continue;
      command(id);
      ++ran;
      // Windows that a command opens through queued events have to appear before the loop below
      // looks for them.
      ostrell::test::processPending();
      for (wxWindow* top : wxTopLevelWindows) {
        if (top == frame || !top->IsShown()) continue;
        // A dialog is left by its Cancel button, as a user would leave it, while other windows are
        // simply closed. The toolkit deletes them later, so the list can be walked meanwhile.
        if (auto* d = dynamic_cast<wxDialog*>(top)) ostrell::test::pressButton(d, ui::kIdCancel);
        else top->Close();
      }
      ostrell::test::processPending();
      // The paint follows each command so that a state which only drawing would trip over is found
      // at the command that caused it.
      paint();
      // These checks stop the test at the first failure, so the message names the command
      // responsible and not a later one.
      ASSERT_EQ(WinvwFrameWindow(), frame) << "command " << id;
      ASSERT_TRUE(frame->IsEnabled()) << "command " << id << " left the viewer disabled";
      ASSERT_NE(WinvwDoc().port, 0) << "command " << id << " lost the document";
    }
  }
  // Greyed commands are skipped, so this count makes sure that enough of them really ran over the
  // two rounds.
  EXPECT_GT(ran, 40);
  ui::setHelpShower({});
  ui::setFileDialogAnswerer(previousFiles);
}

}  // namespace
