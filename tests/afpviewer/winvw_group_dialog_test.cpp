// The group selection dialog under Xvfb: its rows per selection attribute,
// narrowing by attribute values and by wildcard names, taking a group (the
// view goes to its first page and the status line names it), its messages,
// and what it remembers between runs.
#include <wx/combobox.h>
#include <wx/frame.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_group_dialog.h"
#include "afpviewer/winvw_group_match.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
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

// Five groups of two pages with three selection attributes.
std::string groupsDocument() {
  // The order of the rows matters to the tests: with two pages a group, the group at place n from
  // 0 starts at page 2n, so CD04 holds pages 6 and 7.
  struct G {
    const char* name;
    const char* region;
    const char* kind;
    const char* branch;
  } groups[] = {{"AB01", "North", "Bill", "Leeds"},
                {"AB02", "South", "Bill", "York"},
                {"XAB3", "North", "Memo", "Leeds"},
                {"CD04", "North", "Bill", "Hull"},
                {"CDAB", "East", "Memo", "York"}};
  fx::AfpWriter w;
  w.beginDocument("GROUPS");
  for (const G& g : groups) {
    // The attribute order here is the order of the dialog's rows: Region first, Branch third.
    w.beginGroup(g.name, {{"Region", g.region}, {"Kind", g.kind}, {"Branch", g.branch}});
    for (const char* half : {"1", "2"}) {
      w.beginPage(std::string(g.name) + half);
      w.endPage();
    }
    w.endGroup(g.name);
  }
  w.endDocument();
  // The bytes are taken after the document is ended, so the closing record is part of them.
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// Reads a control's entries in their shown order, so comparing the result with a vector checks the
// order as well as the content.
std::vector<std::string> listed(ui::Dialog* d, int id) {
  std::vector<std::string> out;
  for (int i = 0; i < d->count(id); ++i) out.push_back(d->getString(id, i));
  return out;
}

// Starts the viewer on the groups document for each test and paints it into a bitmap, so that the
// group command is ready to run. Each test drives the dialog through run(), with enterIn() and
// choose() standing in for the user.
class GroupDialog : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // The state directory and the emptied key come before the start, so that settings from an
    // earlier test do not fill the dialog's rows.
    setenv("XDG_STATE_HOME", dir_.str().c_str(), 1);
    ostrell::Registry(ostrell::Hive::User).deleteKey("Software\\Norvane\\Pellary");
    const std::string path = dir_.write("groups.afp", groupsDocument()).string();
    ASSERT_TRUE(WinvwStartUp({"/L", path}));
    // The client size is set by hand to match the bitmap below, since these paints go to memory
    // and not to the window.
    WinvwView().clientWidth = 612;
    WinvwView().clientHeight = 900;
    gdi::Bitmap bitmap(612, 900);
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    // The first paint is what opens the document; the port checked next is 0 until then.
    WinvwPaintView(memory.dc());
    ASSERT_NE(WinvwDoc().port, 0);
    // The scan meets the index, and the next paint offers the group command.
    WinvwScanDocument();
    WinvwPaintView(memory.dc());
  }
  void TearDown() override {
    // The viewer closes first, and the events it left behind are worked off before the base class
    // takes the GUI down.
    WinvwShutDown();
    ostrell::test::processPending();
    GuiTest::TearDown();
  }
  // Runs the group command, with `steps` acting on the shown dialog; the
  // dialog's answer, or -1 when it did not open.
  int run(const std::function<int(ui::Dialog*)>& steps, int command = 561) {
    // Stays -1 if no dialog comes up, which no step returns as a finished answer.
    int answer = -1;
    // The handler is called with the dialog in place of a user, and its return value is the
    // dialog's answer. The cast is unchecked, so the command given must open a ui::Dialog.
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      auto* dialog = static_cast<ui::Dialog*>(d);
      dialog->Show();
      answer = steps(dialog);
      dialog->Hide();
      return answer;
    });
    ui::sendCommandEvent(WinvwFrameWindow(), command);
    ostrell::test::processPending();
    // Exactly one modal dialog must have come up; a second one also turns the answer into -1.
    return modal.count() == 1 ? answer : -1;
  }
  // A text typed into a combo and Enter pressed there; the dialog's end code, -1 while it stays.
  static int enterIn(ui::Dialog* d, int comboId, const std::string& typed) {
    auto* combo = dynamic_cast<wxComboBox*>(d->item(comboId));
    EXPECT_NE(combo, nullptr) << comboId;
    // The expectation above records the failure but does not leave the function, so the null case
    // has to return by itself.
    if (combo == nullptr) return -1;
    // ChangeValue sends no text event, so the dialog first learns of the text through the Enter
    // event below.
    combo->ChangeValue(wxString::FromUTF8(typed));
    // The code is set to -1 first, so that a value left from an earlier step is not taken for the
    // end of the dialog.
    d->SetReturnCode(-1);
    wxCommandEvent enter(wxEVT_TEXT_ENTER, combo->GetId());
    enter.SetEventObject(combo);
    enter.SetString(combo->GetValue());
    combo->GetEventHandler()->ProcessEvent(enter);
    return d->GetReturnCode();
  }
  // A value chosen from an attribute's list, as the list reports it.
  static void choose(ui::Dialog* d, int comboId, const std::string& value) {
    auto* combo = dynamic_cast<wxComboBox*>(d->item(comboId));
    ASSERT_NE(combo, nullptr);
    // An attribute's list may still be empty until it is dropped down, so the drop-down event is
    // sent first to have it filled.
    if (combo->GetCount() == 0) {
      wxCommandEvent drop(wxEVT_COMBOBOX_DROPDOWN, combo->GetId());
      drop.SetEventObject(combo);
      combo->GetEventHandler()->ProcessEvent(drop);
    }
    // The search minds case, so the value must be spelled as in the document.
    const int at = combo->FindString(wxString::FromUTF8(value), true);
    ASSERT_NE(at, wxNOT_FOUND) << value;
    // SetSelection changes the combo without an event; the dialog narrows its groups on the one
    // sent below.
    combo->SetSelection(at);
    wxCommandEvent e(wxEVT_COMBOBOX, combo->GetId());
    e.SetEventObject(combo);
    e.SetInt(at);
    combo->GetEventHandler()->ProcessEvent(e);
  }

  ostrell::test::TempDir dir_;
  // Answers for message boxes, pushed before the step that brings each one up; asked() keeps the
  // boxes shown.
  ui::ScriptedAnswers answers_;
};

TEST(GroupMatch, StarsAtTheEndsChooseTheFormAndCaseNeverCounts) {
  struct Case {
    const char* typed;
    const char* name;
    bool fits;
  } cases[] = {
      {"*", "anything", true},   {"AB*", "ab01", true},  {"AB*", "XAB3", false}, {"*AB", "cdab", true},
      {"*AB", "B", false},       {"*AB*", "xab3", true}, {"*AB*", "CD04", false}, {"A*B", "a*b", true},
      {"A*B", "AXB", false},     {"ab01", "AB01", true}, {"**", "", true},        {"*", "", true},
  };
  // A star counts as a wildcard at the ends only: A*B fits the name a*b but not AXB. A name
  // shorter than the fixed part fails, as B does for *AB, and a lone star fits even an empty name.
  for (const Case& c : cases) EXPECT_EQ(WinvwMatchFits(WinvwMatchOf(c.typed), c.name), c.fits) << c.typed << " " << c.name;
  EXPECT_EQ(WinvwMatchOf("A").mode, WinvwMatchMode::kExact) << "one character is never a form";
}

TEST_F(GroupDialog, ThreeAttributesShowThreeRowsAndValuesNarrowTheGroups) {
  EXPECT_TRUE(WinvwCommandEnabled(561)) << "the document has an index";
  // The navigator is opened just so that the steps below can see it gone.
  WinvwCreateNavigator();
  ASSERT_NE(WinvwNav().frame, nullptr);
  const int answer = run([&](ui::Dialog* d) {
    EXPECT_EQ(WinvwNav().frame, nullptr) << "the navigator goes before the dialog";
    EXPECT_EQ(d->getText(5111), "Region");
    EXPECT_EQ(d->getText(5113), "Branch");
    // The document has three attributes, so the controls for further rows must not exist at all,
    // rather than be hidden.
    for (int id : {5114, 5118, 5134, 5138, 5181, 5183, 5190}) EXPECT_EQ(d->item(id), nullptr) << id;
    // The count and the group list sit right below the third row.
    const int thirdRow = d->item(5133)->GetPosition().y;
    EXPECT_GT(d->item(5150)->GetPosition().y, thirdRow);
    EXPECT_EQ(d->item(5151)->GetPosition().y, d->item(5150)->GetPosition().y);
    // The bound is in row heights and not in pixels, so it holds whatever font the dialog gets.
    EXPECT_LT(d->item(5152)->GetPosition().y - thirdRow, 4 * d->item(5133)->GetSize().y);
    EXPECT_EQ(d->getText(5131), "*");
    EXPECT_EQ(d->getText(5151), "5 groups");
    EXPECT_EQ(d->getText(5152), "*");
    choose(d, 5131, "North");
    EXPECT_EQ(listed(d, 5152), (std::vector<std::string>{"AB01", "XAB3", "CD04"}));
    // The rows work together: North leaves three groups, and Bill then drops XAB3, which is a
    // Memo.
    choose(d, 5132, "Bill");
    EXPECT_EQ(listed(d, 5152), (std::vector<std::string>{"AB01", "CD04"}));
    EXPECT_EQ(d->getText(5151), "2 groups");
    ostrell::test::pictureForDeveloper(d, "group_dialog");
    // "*" lifts a row's restriction.
    choose(d, 5131, "*");
    // Kind is still Bill, so AB02 from the South comes back while the two Memo groups stay out.
    EXPECT_EQ(listed(d, 5152), (std::vector<std::string>{"AB01", "AB02", "CD04"}));
    return static_cast<int>(ui::kIdCancel);
  });
  EXPECT_EQ(answer, ui::kIdCancel);
  // Narrowing alone selects nothing; cancelling leaves the view without a group.
  EXPECT_TRUE(WinvwView().selectedGroup.empty());
}

TEST_F(GroupDialog, WildcardsListGroupsAndANameInAnyCaseIsTakenAndShown) {
  const int answer = run([&](ui::Dialog* d) {
    // The Enter key itself: a form lists, it does not end the dialog.
    auto* groups = dynamic_cast<wxComboBox*>(d->item(5152));
    groups->ChangeValue("ab*");
    d->SetReturnCode(-1);
    EXPECT_TRUE(ostrell::test::typeKeysHeld(groups, {WXK_RETURN}));
    EXPECT_EQ(d->GetReturnCode(), -1);
    EXPECT_EQ(listed(d, 5152), (std::vector<std::string>{"AB01", "AB02"}));
    EXPECT_EQ(d->getText(5152), "ab*") << "the typed text stays";
    enterIn(d, 5152, "*AB*");
    // A star at both ends finds AB anywhere in the name, so CD04 is the one group left out.
    EXPECT_EQ(listed(d, 5152), (std::vector<std::string>{"AB01", "AB02", "XAB3", "CDAB"}));
    // A name no group has, and no name at all: messages, the dialog stays.
    answers_.push(ui::kIdOk);
    EXPECT_EQ(enterIn(d, 5152, "ZZ99"), -1);
    answers_.push(ui::kIdOk);
    d->setText(5152, "");
    d->SetReturnCode(-1);
    // OK with an empty name must bring the second message and keep the dialog open, so the code
    // stays -1.
    ostrell::test::pressButton(d, ui::kIdOk);
    EXPECT_EQ(d->GetReturnCode(), -1);
    // Lists all groups again before the exact name, so the earlier pattern does not limit it.
    enterIn(d, 5152, "*");
    return enterIn(d, 5152, "cd04");
  });
  EXPECT_EQ(answer, ui::kIdOk);
  // One message for the unknown name and one for the empty one; the wildcard forms and the good
  // name ask nothing.
  ASSERT_EQ(answers_.asked().size(), 2u);
  EXPECT_NE(answers_.asked()[0].text.find("ZZ99"), std::string::npos);
  EXPECT_EQ(WinvwView().selectedGroup, "CD04");
  // Pages count from 0: three groups of two pages come before CD04, so it runs from 6 to 7.
  EXPECT_EQ(WinvwView().groupFirst, 6);
  EXPECT_EQ(WinvwView().groupLast, 7);
  EXPECT_EQ(WinvwView().currentPage, 6) << "the view went to the group's first page";
  // The status line shows the name as the document spells it, not the typed cd04.
  EXPECT_EQ(WinvwStatusText(104), "CD04");
}

TEST_F(GroupDialog, AnExactValueWithOneGroupTakesItAndTheNextRunRemembersUntilReset) {
  // F6 opens the dialog; a value that leaves one group takes it at once.
  const int answer = run(
      [&](ui::Dialog* d) {
        // CDAB is the one group in the East, so Enter on this attribute row ends the dialog
        // without a group name being typed.
        EXPECT_EQ(enterIn(d, 5131, "east"), ui::kIdOk);
        return d->GetReturnCode();
      },
      911);
  EXPECT_EQ(answer, ui::kIdOk);
  EXPECT_EQ(WinvwView().selectedGroup, "CDAB");
  run([&](ui::Dialog* d) {
    EXPECT_EQ(d->getText(5131), "East") << "the row's text from the last run, as chosen";
    EXPECT_EQ(d->getText(5152), "CDAB");
    // The remembered Region still narrows the list, which is why one group and not five is
    // offered.
    EXPECT_EQ(listed(d, 5152), (std::vector<std::string>{"CDAB"})) << "the filter still holds";
    std::vector<int> contexts;
    // Takes the place of the help window and records the context asked for. It refers to the local
    // vector, so it is removed again right after the button press.
    ui::setHelpShower([&](const std::string&, ui::HelpRequest, int context, const std::string&) {
      contexts.push_back(context);
      return true;
    });
    ostrell::test::pressButton(d, 20000);
    ui::setHelpShower({});
    EXPECT_EQ(contexts, std::vector<int>{30180});
    // This button puts the rows and the group name back to a star, which lifts the filter and
    // lists all five groups.
    ostrell::test::pressButton(d, 5171);
    EXPECT_EQ(d->getText(5131), "*");
    EXPECT_EQ(d->getText(5152), "*");
    EXPECT_EQ(listed(d, 5152).size(), 5u);
    return 0;
  });
}

}  // namespace
