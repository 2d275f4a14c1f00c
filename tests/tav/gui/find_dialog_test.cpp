// The find dialog: refusing an empty text, the history kept without
// duplicates, what the view's context offers, and the field restriction
// edited and put back.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/gui/app/app.h"
#include "tav/gui/env/env.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/env/globals.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;
namespace ids = gui_ids;

// Sets the checkbox and then sends its event by hand, because in wxWidgets a check set from code
// raises no event. The box is set first, so a handler that reads either the control or the event's
// value sees the new state.
void toggle(CFindDlg* dialog, int id, bool on) {
  dialog->setCheck(id, on);
  wxCommandEvent event(wxEVT_CHECKBOX, id);
  event.SetInt(on ? 1 : 0);
  event.SetEventObject(dialog->item(id));
  dialog->ProcessWindowEvent(event);
}

// A line-data view with a hit and a logical view of three fields, one of
// them displayed twice.
GuiFindViewContext lineDataView() {
  // The field ids 0, 3 and 5 differ from the list positions 0, 1 and 2 that remain once the
  // repeated Account is dropped. A mix-up of id and position therefore shows for Name and Balance.
  GuiFindViewContext view;
  view.fromViewFind = true;
  view.viewerClass = 'L';
  view.documentHasHit = true;
  view.fieldsApply = true;
  view.fields = {{"Account", 0}, {"Name", 3}, {"Account", 0}, {"Balance", 5}};
  return view;
}

// The history, the find flags and the preferences are global, so they are reset before each test.
// Otherwise a text or flag from one test would change what the next dialog shows.
class FindDialogTest : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiGlobals().findHistory.clear();
    GuiFindState() = GuiFindFlags{};
    GuiApp().prefs = GuiPreferences{};
  }
  void TearDown() override {
    // Clears its own state before the base fixture is taken down, the reverse of the order in
    // SetUp.
    GuiGlobals().findHistory.clear();
    GuiFindState() = GuiFindFlags{};
    MainFrameFixture::TearDown();
  }

  // Runs the dialog with the steps; answers its code.
  int run(GuiFindViewContext* view, const std::function<void(CFindDlg*)>& steps) {
    // The steps work on the open dialog, and the code left by the button they press becomes the
    // result. A dialog of another type is answered with Cancel, so the steps never get a null
    // pointer. EXPECT is used because ASSERT cannot return from a lambda that yields a value.
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CFindDlg*>(d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return kIdCancel;
      steps(dialog);
      return d->GetReturnCode();
    });
    int code = GuiRunFindDialog(parent(), view);
    // Exactly one dialog must have opened, otherwise the locals the steps fill would still hold
    // their initial values.
    EXPECT_EQ(modal.count(), 1);
    return code;
  }
};

TEST_F(FindDialogTest, AnEmptyTextIsRefusedForFindAndForFindAll) {
  for (int button : {static_cast<int>(kIdOk), static_cast<int>(ids::kControlFindAll)}) {
    // Made anew for each button, so the count of message boxes below starts at zero on both
    // passes.
    ScriptedAnswers boxes;
    GuiFindViewContext view = lineDataView();
    bool stayed = false;
    int code = run(&view, [&](CFindDlg* d) {
      d->setText(ids::kControlFindText, "");
      ostrell::test::pressButton(d, button);
      // The return code is still 0 as long as no button has ended the dialog, which is how a
      // refusal is told from an accepted press.
      stayed = d->GetReturnCode() == 0;
      EXPECT_FALSE(GuiFindState().findAll) << "a refused find all is no request";
      d->setText(ids::kControlFindText, "INVOICE");
      ostrell::test::pressButton(d, kIdOk);
    });
    EXPECT_TRUE(stayed) << button;
    EXPECT_EQ(code, kIdOk);
    // ASSERT stops here if no box was shown, since the next line reads the first entry.
    ASSERT_EQ(boxes.asked().size(), 1u) << button;
    EXPECT_EQ(boxes.asked()[0].text, GuiLoadTextString(ids::kTextFindTextEmpty));
    EXPECT_FALSE(GuiFindState().findAll) << "OK after the refusal is a plain find";
    // The refused empty text is not stored. On the second pass INVOICE is already in the history,
    // so this also shows that finding it again adds no second entry.
    EXPECT_EQ(GuiGlobals().findHistory, std::deque<std::string>{"INVOICE"});
  }
}

TEST_F(FindDialogTest, HistoryShowsNewestFirstAndATextFoundAgainMovesToTheTop) {
  GuiGlobals().findHistory = {"alpha", "beta", "gamma"};  // oldest first
  GuiFindState().matchCase = true;
  std::vector<std::string> offered;
  std::string shown;
  bool caseShown = false;
  EXPECT_EQ(run(nullptr,
                [&](CFindDlg* d) {
                  for (int i = 0; i < d->count(ids::kControlFindText); ++i)
                    offered.push_back(d->getString(ids::kControlFindText, i));
                  shown = d->getText(ids::kControlFindText);
                  caseShown = d->getCheck(ids::kControlFindMatchCase);
                  // Picks the oldest entry on purpose: alpha leaves the front and goes to the
                  // back, giving beta, gamma, alpha.
                  d->setText(ids::kControlFindText, "alpha");
                  d->setCheck(ids::kControlFindMatchCase, false);
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(offered, (std::vector<std::string>{"gamma", "beta", "alpha"}));
  EXPECT_EQ(shown, "gamma");
  EXPECT_TRUE(caseShown);
  EXPECT_FALSE(GuiFindState().matchCase);
  EXPECT_EQ(GuiGlobals().findHistory, (std::deque<std::string>{"beta", "gamma", "alpha"}));

  // Compared exactly: another case is another text.
  run(nullptr, [&](CFindDlg* d) {
    d->setText(ids::kControlFindText, "Beta");
    ostrell::test::pressButton(d, kIdOk);
  });
  EXPECT_EQ(GuiGlobals().findHistory, (std::deque<std::string>{"beta", "gamma", "alpha", "Beta"}));

  // Cancel leaves the history alone.
  EXPECT_EQ(run(nullptr,
                [&](CFindDlg* d) {
                  d->setText(ids::kControlFindText, "delta");
                  ostrell::test::pressButton(d, kIdCancel);
                }),
            kIdCancel);
  // Still beta, gamma, alpha and Beta; delta was typed but not added.
  EXPECT_EQ(GuiGlobals().findHistory.size(), 4u);

  // A double click in the text acts as OK.
  EXPECT_EQ(run(nullptr,
                [&](CFindDlg* d) {
                  d->setText(ids::kControlFindText, "epsilon");
                  wxMouseEvent click(wxEVT_LEFT_DCLICK);
                  click.SetEventObject(d->item(ids::kControlFindText));
                  // Sent to the text control itself, because wxWidgets does not pass mouse events
                  // from a parent to its children or up from a child to its parent.
                  d->item(ids::kControlFindText)->ProcessWindowEvent(click);
                }),
            kIdOk);
  EXPECT_EQ(GuiGlobals().findHistory.back(), "epsilon");
}

TEST_F(FindDialogTest, FindAllAndTheFieldRestrictionFollowTheView) {
  struct Case {
    const char* what;
    bool listForm;
    // A plain function pointer is enough, as the lambdas in the table capture nothing. Each one
    // changes a fresh line-data view.
    void (*change)(GuiFindViewContext&);
    unsigned findAllPref;
    bool findAllEnabled, findAllShown, fieldsEnabled;
  };
  // Enabled and shown are separate results. The preference 0 hides the button but leaves it
  // enabled, while a missing hit disables it and leaves it visible. The field restriction has its
  // own conditions: without a hit it stays available, without a logical view it does not, though
  // find all still is.
  const Case cases[] = {
      {"line data with its hit", false, [](GuiFindViewContext&) {}, 1, true, true, true},
      {"list form", true, [](GuiFindViewContext&) {}, 1, false, true, false},
      {"PDF", false, [](GuiFindViewContext& v) { v.viewerClass = 'P'; v.fieldsApply = false; }, 1, false, true, false},
      {"no hit", false, [](GuiFindViewContext& v) { v.documentHasHit = false; }, 1, false, true, true},
      {"not from the find command", false, [](GuiFindViewContext& v) { v.fromViewFind = false; }, 1, false, true, false},
      {"no logical view", false, [](GuiFindViewContext& v) { v.fieldsApply = false; }, 1, true, true, false},
      {"FINDALL 0", false, [](GuiFindViewContext&) {}, 0, true, false, true},
  };
  for (const Case& k : cases) {
    GuiApp().prefs.findAll = k.findAllPref;
    GuiFindState().findAll = true;  // left from an earlier find
    GuiFindViewContext view = lineDataView();
    k.change(view);
    bool findAllEnabled = false, findAllShown = false, inField = false, fieldList = false;
    bool cleared = false;
    // The list form is the case without a view, so a null pointer is passed and the prepared view
    // goes unused.
    run(k.listForm ? nullptr : &view, [&](CFindDlg* d) {
      // Read before any button is pressed, so it is the opening that clears the old request and
      // not the Cancel.
      cleared = !GuiFindState().findAll;
      findAllEnabled = d->isEnabled(ids::kControlFindAll);
      // IsShown tells the control's own state, whether or not the dialog around it is on the
      // screen.
      findAllShown = d->item(ids::kControlFindAll)->IsShown();
      inField = d->isEnabled(ids::kControlFindInField);
      fieldList = d->count(ids::kControlFindField) > 0;
      ostrell::test::pressButton(d, kIdCancel);
    });
    EXPECT_TRUE(cleared) << k.what;
    EXPECT_EQ(findAllEnabled, k.findAllEnabled) << k.what;
    EXPECT_EQ(findAllShown, k.findAllShown) << k.what;
    EXPECT_EQ(inField, k.fieldsEnabled) << k.what;
    EXPECT_EQ(fieldList, k.fieldsEnabled) << k.what;
  }

  // The find-all button marks the request and acts as OK.
  GuiApp().prefs.findAll = 1;
  GuiFindViewContext view = lineDataView();
  EXPECT_EQ(run(&view,
                [&](CFindDlg* d) {
                  d->setText(ids::kControlFindText, "TOTAL");
                  ostrell::test::pressButton(d, ids::kControlFindAll);
                }),
            kIdOk);
  EXPECT_TRUE(GuiFindState().findAll);
  EXPECT_EQ(GuiGlobals().findHistory.back(), "TOTAL");
}

TEST_F(FindDialogTest, TheFieldRestrictionIsEditedOnOkAndPutBackOnCancel) {
  // Gives the dialog a text to start with, so the runs below can press OK without typing one and
  // without the refusal of an empty text.
  GuiGlobals().findHistory = {"X"};
  GuiFindViewContext view = lineDataView();
  view.restrictToField = true;
  view.restrictField = 5;

  // Opening shows the restriction; each field is offered once.
  std::vector<std::string> fields;
  std::string selected;
  // listEnabledOff starts as true, so the check for false cannot pass unless the steps have run.
  bool checked = false, listEnabled = false, listEnabledOff = true;
  run(&view, [&](CFindDlg* d) {
    for (int i = 0; i < d->count(ids::kControlFindField); ++i) fields.push_back(d->getString(ids::kControlFindField, i));
    checked = d->getCheck(ids::kControlFindInField);
    listEnabled = d->isEnabled(ids::kControlFindField);
    selected = d->getString(ids::kControlFindField, d->getSelection(ids::kControlFindField));
    // Off then on, with another field chosen, and then Cancel.
    toggle(d, ids::kControlFindInField, false);
    listEnabledOff = d->isEnabled(ids::kControlFindField);
    // The view changes as soon as the box is toggled, not only on OK. That is why Cancel has
    // something to put back.
    EXPECT_FALSE(view.restrictToField);
    EXPECT_EQ(d->getSelection(ids::kControlFindField), -1);
    toggle(d, ids::kControlFindInField, true);
    EXPECT_EQ(d->getString(ids::kControlFindField, d->getSelection(ids::kControlFindField)), "Balance")
        << "the field is kept while the restriction is off";
    // Chooses Account and switches the restriction off again, so both the field and the flag
    // differ from the opening state when Cancel is pressed.
    d->setSelection(ids::kControlFindField, 0);
    toggle(d, ids::kControlFindInField, false);
    ostrell::test::pressButton(d, kIdCancel);
  });
  EXPECT_EQ(fields, (std::vector<std::string>{"Account", "Name", "Balance"}));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(listEnabled);
  EXPECT_FALSE(listEnabledOff);
  EXPECT_EQ(selected, "Balance");
  EXPECT_TRUE(view.restrictToField) << "put back on Cancel";
  EXPECT_EQ(view.restrictField, 5);

  // OK takes the field chosen in the list.
  EXPECT_EQ(run(&view,
                [&](CFindDlg* d) {
                  // Position 1 is Name, whose id is 3. The run starts from the restored
                  // restriction to Balance, so the 3 below can only come from this choice.
                  d->setSelection(ids::kControlFindField, 1);
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_TRUE(view.restrictToField);
  EXPECT_EQ(view.restrictField, 3);

  // Switched on in the dialog without an earlier field: the first is taken.
  view.restrictToField = false;
  // No field has the id -1, so there is nothing to select again when the box is switched on. The
  // list then falls back to its first entry, Account with id 0.
  view.restrictField = -1;
  run(&view, [&](CFindDlg* d) {
    EXPECT_FALSE(d->isEnabled(ids::kControlFindField));
    toggle(d, ids::kControlFindInField, true);
    ostrell::test::pressButton(d, kIdOk);
  });
  EXPECT_TRUE(view.restrictToField);
  EXPECT_EQ(view.restrictField, 0);
}

TEST_F(FindDialogTest, Snapshot) {
  GuiGlobals().findHistory = {"INVOICE 4711", "Total due"};
  GuiFindViewContext view = lineDataView();
  view.restrictToField = true;
  view.restrictField = 3;
  // Built directly and not through run, since the picture needs no modal loop and no button press.
  CFindDlg dialog(parent(), &view);
  ASSERT_TRUE(dialog.create());
  ostrell::test::pictureForDeveloper(&dialog, "find-115.png");
  dialog.Hide();
}

}  // namespace
