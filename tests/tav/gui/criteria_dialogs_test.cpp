// The operator, segment value list and sort order dialogs of a folder
// window, run over folders and criteria built in memory.
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/gui/folder/criteria_dialogs.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/switch.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"

namespace {

using ostrell::test::ExpectModal;
using ostrell::ui::Dialog;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;

// The twelve operator radios have consecutive ids, 214 to 225, so a loop over the range meets each
// one, and getRadio takes just the two ends. An id inserted between them would shift what those
// loops check.
constexpr int kFirstRadio = 214;
constexpr int kLastRadio = 225;
constexpr int kSegmentList = 295;
constexpr int kHeadings = 289;
constexpr int kNoSegment = 353;
constexpr int kClear = 205;
// The sort dialog's controls are a base plus the row number counted from 0: row 2 has its list at
// 1402, its ascending radio at 1202 and its descending radio at 1302.
constexpr int kField = 1400;
constexpr int kAscending = 1200;
constexpr int kDescending = 1300;
// A text number for GuiGetText, unlike the control ids above it.
constexpr int kNoSortField = 10022;

// ProcessEvent runs the handler before it returns, so a test can check the dialog's new state on
// the very next line. The row travels in the event's integer, which is where a list handler finds
// the selection.
void send(wxWindow* dialog, wxEventType type, int id, int row = 0) {
  wxCommandEvent event(type, id);
  event.SetEventObject(dialog->FindWindow(id));
  event.SetInt(row);
  dialog->GetEventHandler()->ProcessEvent(event);
}

void press(wxWindow* dialog, int id) { send(dialog, wxEVT_BUTTON, id); }

// What the user does in a drop-down list: a new selection, then its notice.
void choose(Dialog* dialog, int id, int row) {
  // The selection has to move before the notice goes out, since a handler that reads the list
  // itself must find the new row there. Selecting from code raises no event in wxWidgets, so the
  // notice is sent by hand.
  dialog->setSelection(id, row);
  send(dialog, wxEVT_CHOICE, id, row);
}

// The field indexes a sort row's list offers, in list order.
std::vector<int> offered(Dialog* dialog, int row) {
  std::vector<int> fields;
  auto* list = dynamic_cast<wxChoice*>(dialog->item(kField + row));
  // A row that does not exist gives the same empty result as a row with an empty list. Tests that
  // care about the difference check item() as well.
  if (list == nullptr) return fields;
  // Each entry's client data is the field index itself stored in the pointer's bits, not an
  // address, so it is cast back through intptr_t and must not be dereferenced.
  for (unsigned i = 0; i < list->GetCount(); ++i)
    fields.push_back(static_cast<int>(reinterpret_cast<intptr_t>(list->GetClientData(i))));
  return fields;
}

// The field the row shows as chosen, -1 for none.
int chosen(Dialog* dialog, int row) {
  auto* list = dynamic_cast<wxChoice*>(dialog->item(kField + row));
  // wxNOT_FOUND is -1 and would turn into a huge index in the unsigned cast below, so it is
  // answered here first.
  if (list == nullptr || list->GetSelection() == wxNOT_FOUND) return -1;
  return static_cast<int>(reinterpret_cast<intptr_t>(list->GetClientData(static_cast<unsigned>(list->GetSelection()))));
}

// Starts the client environment for each test and ends it afterwards. The dialogs take their texts
// from it, so the fixtures for the value list and the sort order build on this one and call its
// SetUp first.
class CriteriaDialogs : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Lives only to the end of SetUp, so it covers the start of the environment and not the test
    // body. A test that expects a message box declares its own answers.
    ScriptedAnswers quiet;
    char program[] = "qvrgui32";
    // Shaped like the arguments of main: the array ends in a null pointer that the count of 1
    // leaves out. The program name is a local array because argv holds pointers to writable
    // characters.
    char* argv[] = {program, nullptr};
    GuiSetCommandLine(1, argv);
    // A fatal failure here makes gtest skip the test body, yet TearDown still runs.
    ASSERT_TRUE(GuiInitClientEnvironment('C'));
  }
  void TearDown() override {
    // The reverse of SetUp: the environment ends while the base fixture is still up.
    GuiTermClientEnvironment();
    GuiTest::TearDown();
  }
};

// ---- Operator dialog ----

TEST_F(CriteriaDialogs, OperatorTextsNameExactlyOneOperator) {
  const uint32_t bits[] = {QVR_OP_EQ, QVR_OP_NE,      QVR_OP_LT,   QVR_OP_LE,       QVR_OP_GT,      QVR_OP_GE,
                           QVR_OP_IN, QVR_OP_NOT_IN,  QVR_OP_LIKE, QVR_OP_NOT_LIKE, QVR_OP_BETWEEN, QVR_OP_NOT_BETWEEN};
  // A set drops duplicates, so its size matches the twelve bits only when no two operators share a
  // text.
  std::set<std::string> texts;
  for (uint32_t bit : bits) {
    const std::string text = GuiGetOperatorText(bit);
    EXPECT_FALSE(text.empty()) << bit;
    texts.insert(text);
  }
  EXPECT_EQ(texts.size(), std::size(bits)) << "every operator reads differently";
  EXPECT_EQ(GuiGetOperatorText(QVR_OP_BETWEEN), GuiGetText(9006));
  // The three values that are not one operator: no bit, two bits at once, and 0x1000, the bit just
  // above the 0xFFF mask that allows all twelve. Each must give an empty text.
  for (uint32_t notOne : {0u, uint32_t{QVR_OP_EQ | QVR_OP_NE}, 0x1000u}) EXPECT_EQ(GuiGetOperatorText(notOne), "") << notOne;
}

// One run of the operator dialog: the mask of allowed operators, the current one, the reading
// direction, and the radio ids that must show.
struct GridCase {
  uint32_t allowed;
  uint32_t current;
  bool rightToLeft;
  std::vector<int> radios;  // the shown radios in layout order
};

TEST_F(CriteriaDialogs, OperatorDialogLaysOutOnlyTheAllowedRadios) {
  // The expected ids rise in every case, however the mask is written, because the layout follows
  // the ids. NOT_LIKE, IN, BETWEEN and GE give 219, 220, 222, 225, that is GE, BETWEEN, IN,
  // NOT_LIKE. The first case has three radios, so its last line is only half filled.
  const GridCase cases[] = {
      {QVR_OP_EQ | QVR_OP_NE | QVR_OP_LIKE, QVR_OP_NE, false, {214, 215, 224}},
      {0xFFF, QVR_OP_EQ, false, {214, 215, 216, 217, 218, 219, 220, 221, 222, 223, 224, 225}},
      {QVR_OP_NOT_LIKE | QVR_OP_IN | QVR_OP_BETWEEN | QVR_OP_GE, QVR_OP_IN, false, {219, 220, 222, 225}},
      {QVR_OP_LT | QVR_OP_GT | QVR_OP_GE | QVR_OP_NOT_IN, QVR_OP_GT, true, {216, 218, 219, 223}},
  };
  // The rectangle covers x 200 to 239 and y 150 to 169, because the right and bottom edges of a
  // wxRect are inclusive. The dialog must therefore start at y 170, and at x 240 when reading left
  // to right.
  const wxRect button(200, 150, 40, 20);
  for (const GridCase& c : cases) {
    SCOPED_TRACE(c.allowed);
    // The callback works on the dialog from inside the GuiRunOperatorDialog call further down, so
    // all its checks are done before that call returns.
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<Dialog*>(d);
      if (dialog == nullptr) return kIdCancel;
      EXPECT_NE(d->GetTitle().Find("Amount"), wxNOT_FOUND) << "the caption names the field";
      std::vector<wxWindow*> shown;
      for (int id = kFirstRadio; id <= kLastRadio; ++id) {
        wxWindow* w = dialog->item(id);
        EXPECT_NE(w, nullptr);
        // EXPECT_NE records the failure but does not stop the test, so a null control has to be
        // passed over before it is used.
        if (w == nullptr) continue;
        const bool wanted = std::find(c.radios.begin(), c.radios.end(), id) != c.radios.end();
        EXPECT_EQ(w->IsShown(), wanted) << id;
        EXPECT_EQ(w->IsEnabled(), wanted) << id;
        if (wanted) shown.push_back(w);
      }
      EXPECT_EQ(dialog->getRadio(kFirstRadio, kLastRadio), 0) << "nothing is chosen before the user chooses";
      // Two to a line, in layout order; the columns swap right to left.
      for (size_t k = 0; k + 1 < shown.size(); ++k) {
        // An even k compares the two radios of one line, an odd k the end of a line with the start
        // of the next. With four radios, k = 0 and k = 2 check equal heights, while k = 1 checks
        // that the third lies lower than the second and under the first.
        const wxPoint a = shown[k]->GetPosition(), b = shown[k + 1]->GetPosition();
        if (k % 2 == 0) {
          EXPECT_EQ(a.y, b.y) << k;
          // One comparison serves both directions: the first of a pair must be on the left exactly
          // when the case does not read right to left.
          EXPECT_EQ(a.x < b.x, !c.rightToLeft) << k;
        } else {
          EXPECT_LT(a.y, b.y) << k;
          EXPECT_EQ(shown[k - 1]->GetPosition().x, b.x) << k;
        }
      }
      // Cancel and Help on the line below the last operator.
      const wxPoint cancel = dialog->item(kIdCancel)->GetPosition();
      EXPECT_GT(cancel.y, shown.back()->GetPosition().y);
      // Cancel lines up with the first radio, which is in the right-hand column when the dialog is
      // mirrored.
      EXPECT_EQ(cancel.x, shown.front()->GetPosition().x);
      EXPECT_EQ(dialog->item(wxID_HELP)->GetPosition().y, cancel.y);
      const wxRect r = d->GetRect();
      EXPECT_EQ(r.y, button.GetBottom() + 1) << "below the button";
      if (c.rightToLeft) {
        // Mirrored, the dialog ends at x 199, directly before the button's left edge at 200.
        EXPECT_EQ(r.GetRight() + 1, button.GetLeft()) << "left of the button";
      } else {
        EXPECT_EQ(r.x, button.GetRight() + 1) << "right of the button";
      }
      press(d, kIdCancel);
      return d->GetReturnCode();
    });
    EXPECT_EQ(GuiRunOperatorDialog(parent(), button, c.rightToLeft, "Amount", c.allowed, c.current), 0u)
        << "Cancel answers no operator";
    EXPECT_EQ(modal.count(), 1);
  }
}

// Alt and a letter chooses an operator at once: a letter two radios shared
// only moved between them.
TEST_F(CriteriaDialogs, EveryOperatorHasAnAccessKeyOfItsOwn) {
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<Dialog*>(d);
    if (dialog == nullptr) return kIdCancel;
    // Maps each access letter to the label that took it first, so a clash can be reported with
    // both labels.
    std::map<wxChar, std::string> keys;
    std::vector<int> ids;
    for (int id = kFirstRadio; id <= kLastRadio; ++id) ids.push_back(id);
    // Help joins the radios because its letter works in the same dialog and could clash with
    // theirs.
    ids.push_back(wxID_HELP);
    for (int id : ids) {
      auto* control = dynamic_cast<wxControl*>(dialog->item(id));
      if (control == nullptr) continue;
      const wxString label = control->GetLabel();
      const int at = label.Find('&');
      EXPECT_TRUE(at != wxNOT_FOUND && static_cast<size_t>(at) + 1 < label.size()) << label.utf8_string();
      // The expectation above does not stop the loop, so a label with no letter after its
      // ampersand is left here, before the next line would index past its end.
      if (at == wxNOT_FOUND || static_cast<size_t>(at) + 1 >= label.size()) continue;
      // Access keys ignore case, so the letters are compared in lower case.
      const wxChar key = wxTolower(label[static_cast<size_t>(at) + 1]);
      // emplace leaves an existing entry alone: on a clash, fresh is false and taken points at the
      // earlier label.
      const auto [taken, fresh] = keys.emplace(key, label.utf8_string());
      EXPECT_TRUE(fresh) << label.utf8_string() << " and " << taken->second;
    }
    press(d, kIdCancel);
    return d->GetReturnCode();
  });
  GuiRunOperatorDialog(parent(), wxRect(10, 10, 30, 20), false, "F", 0xFFF, QVR_OP_EQ);
  EXPECT_EQ(modal.count(), 1);
}

TEST_F(CriteriaDialogs, ChoosingARadioAnswersItsOperator) {
  // The radio ids do not follow the values in a way a test should compute, so the pairs are
  // written out. They are also out of layout order, which shows that the answer depends on the id
  // sent.
  const struct {
    int radio;
    uint32_t bit;
  } cases[] = {{222, QVR_OP_IN}, {221, QVR_OP_NOT_BETWEEN}, {214, QVR_OP_EQ}, {225, QVR_OP_NOT_LIKE}};
  for (const auto& c : cases) {
    ExpectModal modal([&](wxDialog* d) {
      // No OK follows: the radio's own notice has to end the dialog. The operator comes back as
      // the result of the Run call, not as the dialog's return code.
      send(d, wxEVT_RADIOBUTTON, c.radio);
      return d->GetReturnCode();
    });
    EXPECT_EQ(GuiRunOperatorDialog(parent(), wxRect(10, 10, 30, 20), false, "F", 0xFFF, QVR_OP_EQ), c.bit);
  }
  // Enter chooses the current operator, as its default button would.
  {
    // wxWidgets offers this event to the dialog before the focused control gets the key, so Enter
    // works wherever the focus is. The key code is set directly because the event is made by hand.
    ExpectModal modal([&](wxDialog* d) {
      wxKeyEvent key(wxEVT_CHAR_HOOK);
      key.m_keyCode = WXK_RETURN;
      d->GetEventHandler()->ProcessEvent(key);
      return d->GetReturnCode();
    });
    // The current operator is LIKE, not the first radio's EQ, so the result can only come from the
    // last argument.
    EXPECT_EQ(GuiRunOperatorDialog(parent(), wxRect(10, 10, 30, 20), false, "F", 0xFFF, QVR_OP_LIKE), QVR_OP_LIKE);
  }
  // A radio the field does not allow answers nothing, even when sent.
  ExpectModal modal([&](wxDialog* d) {
    // Radio 224 stands for LIKE, while the run below allows just EQ and NE. The return code must
    // stay 0, and the dialog then needs Cancel to end.
    send(d, wxEVT_RADIOBUTTON, 224);
    EXPECT_EQ(d->GetReturnCode(), 0) << "still open";
    press(d, kIdCancel);
    return d->GetReturnCode();
  });
  EXPECT_EQ(GuiRunOperatorDialog(parent(), wxRect(10, 10, 30, 20), false, "F", QVR_OP_EQ | QVR_OP_NE, QVR_OP_EQ), 0u);
}

// ---- Value list dialog ----

class ValueListDialog : public CriteriaDialogs {
 protected:
  void SetUp() override {
    CriteriaDialogs::SetUp();
    // The value list formats its dates through a session, so each test gets a handle of its own,
    // which TearDown logs off.
    session_ = ostrell::cs::newHandle();
    ASSERT_NE(session_, nullptr);
    ostrell::cs::linkHandle(session_, false);
    for (int i = 0; i < 3; ++i) {
      infos_[i] = QvrSegmentInfo{};
      // Gives the day numbers 19090, 19060 and 19030, so the rows differ from one another and run
      // from the latest to the earliest.
      infos_[i].startDate = 19000 + 30 * (3 - i);               // day numbers, latest first
      infos_[i].stopDate = 1640000000 + 2600000LL * (3 - i);    // local seconds
      // The nodes stand in one array and are also linked both ways, with null at either end.
      // Pointing at nodes_[i + 1] before it is filled is fine, since only its address is taken.
      nodes_[i] = QvrSegmentNode{&infos_[i], 'D', i > 0 ? &nodes_[i - 1] : nullptr, i < 2 ? &nodes_[i + 1] : nullptr};
    }
    criterion_.kind = QVR_CRIT_SEGMENT;
    criterion_.segmentCount = 3;
    criterion_.segments = nodes_;
  }
  void TearDown() override {
    // TearDown also runs when SetUp failed to get a handle, hence the null test. The session goes
    // before the environment that the base fixture ends.
    if (session_ != nullptr) QvrCs_Logoff(session_, 0);
    CriteriaDialogs::TearDown();
  }

  QvrHandle* session_ = nullptr;
  // The nodes point into this array and the criterion points at the nodes, so all of them are
  // members and live as long as the test.
  QvrSegmentInfo infos_[3];
  QvrSegmentNode nodes_[3];
  QvrCriterion criterion_{};
};

TEST_F(ValueListDialog, RowsShowEachSegmentsRangeAndTheCurrentIsSelected) {
  std::vector<std::string> rows;
  // Starts at -2 because -1 already means no selection; a callback that did not run cannot pass
  // for either.
  int selected = -2;
  std::string headings;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<Dialog*>(d);
    if (dialog == nullptr) return kIdCancel;
    for (int i = 0; i < dialog->count(kSegmentList); ++i) rows.push_back(dialog->getString(kSegmentList, i));
    selected = dialog->getSelection(kSegmentList);
    headings = dialog->getText(kHeadings);
    auto* edit = dynamic_cast<wxTextCtrl*>(dialog->item(kHeadings));
    EXPECT_TRUE(edit != nullptr && !edit->IsEditable());
    if (edit != nullptr) {
      EXPECT_LT(edit->GetPosition().y, dialog->item(kSegmentList)->GetPosition().y) << "headings above the list";
    }
    press(d, kIdCancel);
    return d->GetReturnCode();
  });
  // The pointer is both input and output: it picks the row selected at the start and receives the
  // chosen segment. Here it is row 1.
  const QvrSegmentNode* current = &nodes_[1];
  EXPECT_FALSE(GuiRunValueListDialog(parent(), session_, criterion_, current));
  EXPECT_EQ(current, &nodes_[1]) << "Cancel keeps the segment";
  // Fatal, because the loop below indexes rows by the segment's number.
  ASSERT_EQ(rows.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    // The expected texts come from the same formatting call, with 1 for the start and 2 for the
    // end, so the test does not depend on how a date is written.
    const std::string start = QvrCs_FormatSegmentRange(session_, &nodes_[i], 1);
    const std::string end = QvrCs_FormatSegmentRange(session_, &nodes_[i], 2);
    ASSERT_FALSE(start.empty());
    ASSERT_FALSE(end.empty());
    // Searching backwards from position 0 can match only at the very beginning, so this tests a
    // prefix without scanning the row.
    EXPECT_EQ(rows[i].rfind(start, 0), 0u) << rows[i];
    EXPECT_EQ(rows[i].substr(rows[i].size() - end.size()), end) << rows[i];
    // A row that begins with the start, finishes with the end and is longer than both together
    // must have something between them.
    EXPECT_GT(rows[i].size(), start.size() + end.size()) << "the dates stand apart";
  }
  EXPECT_EQ(selected, 1);
  EXPECT_NE(headings.find("Start"), std::string::npos);
}

TEST_F(ValueListDialog, OkDoubleClickAndNoSegmentAnswerTheChoice) {
  // One way to leave the dialog: the segment before, what the user does, and the segment expected
  // afterwards, where null means no segment.
  struct Case {
    const char* what;
    const QvrSegmentNode* before;
    std::function<void(Dialog*)> act;
    const QvrSegmentNode* after;
  };
  const Case cases[] = {
      {"OK on another row", &nodes_[0], [](Dialog* d) { d->setSelection(kSegmentList, 2); press(d, kIdOk); }, &nodes_[2]},
      {"double click", nullptr,
       [](Dialog* d) {
         // The selection moves first and the double click follows, in the order a real double
         // click would produce them.
         d->setSelection(kSegmentList, 1);
         send(d, wxEVT_LISTBOX_DCLICK, kSegmentList, 1);
       },
       &nodes_[1]},
      {"No segment", &nodes_[2], [](Dialog* d) { press(d, kNoSegment); }, nullptr},
      {"OK without a selection", nullptr, [](Dialog* d) { press(d, kIdOk); }, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectModal modal([&](wxDialog* d) {
      c.act(dynamic_cast<Dialog*>(d));
      return d->GetReturnCode();
    });
    const QvrSegmentNode* current = c.before;
    // True means the user answered, even when the answer is null. Only Cancel gives false, so a
    // caller must look at the result and not at the pointer to tell the two apart.
    EXPECT_TRUE(GuiRunValueListDialog(parent(), session_, criterion_, current));
    EXPECT_EQ(current, c.after);
  }
}

TEST_F(ValueListDialog, AFieldWithoutSegmentsGivesAnEmptyList) {
  criterion_.segmentCount = 0;
  criterion_.segments = nullptr;
  ExpectModal modal([&](wxDialog* d) {
    EXPECT_EQ(dynamic_cast<Dialog*>(d)->count(kSegmentList), 0);
    // OK remains a valid answer with nothing to select, and leaves the segment null.
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  const QvrSegmentNode* current = nullptr;
  EXPECT_TRUE(GuiRunValueListDialog(parent(), session_, criterion_, current));
  EXPECT_EQ(current, nullptr);
}

// ---- Sort order dialog ----

// A folder whose display fields are named by the test, kept in memory.
class SortOrderDialog : public CriteriaDialogs {
 protected:
  // Names are given in field order, while display lists indexes into them in the order shown. A
  // field left out of display exists in the folder but is not offered for sorting.
  void makeFolder(std::vector<std::string> names, std::vector<int> display) {
    // The vector gets its full size before its data pointer is stored below. Growing it afterwards
    // could move the storage and leave definition_.fields pointing at freed memory.
    fields_.assign(names.size(), QvrFolderField{});
    for (size_t i = 0; i < names.size(); ++i) std::snprintf(fields_[i].name, sizeof fields_[i].name, "%s", names[i].c_str());
    definition_ = QvrFolderInfo{};
    definition_.fieldCount = static_cast<uint16_t>(names.size());
    definition_.fields = fields_.data();
    node_.definition = &definition_;
    folder_.node = &node_;
    folder_.fieldCount = static_cast<int32_t>(names.size());
    folder_.displayCount = static_cast<int32_t>(display.size());
    // std::copy does not check the target, so a test must not display more fields than
    // displayOrder has room for.
    std::copy(display.begin(), display.end(), folder_.displayOrder);
  }

  // Runs the dialog; act gets it and answers what the dialog answers.
  bool run(GuiSortSpec& spec, const std::function<int(Dialog*)>& act, int rows = -1, bool rightToLeft = false) {
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<Dialog*>(d);
      return dialog != nullptr ? act(dialog) : kIdCancel;
    });
    // A negative row count stands for one row per displayed field, at most ten: three displayed
    // fields give three rows.
    return GuiRunSortOrderDialog(parent(), folder_, rows < 0 ? std::min(folder_.displayCount, 10) : rows, 20, 14,
                                 rightToLeft, spec);
  }

  // Each pair is a field index and an ascending flag, so {2, 0} sorts by field 2 descending. The
  // pairs are copied into the specification's own array and must fit it.
  static GuiSortSpec spec(std::vector<QvrSortEntry> pairs) {
    GuiSortSpec s;
    s.count = static_cast<int>(pairs.size());
    std::copy(pairs.begin(), pairs.end(), s.pairs);
    return s;
  }

  // folder_ leads through node_ and definition_ to these fields by plain pointers, so the whole
  // chain belongs to the fixture and makeFolder must run before the dialog does.
  std::vector<QvrFolderField> fields_;
  QvrFolderInfo definition_{};
  ostrell::cs::FolderNode node_;
  QvrFolder folder_{};
};

TEST_F(SortOrderDialog, ThreeDisplayFieldsGiveThreeRowsEachOfferingWhatIsLeft) {
  // Display order differs from field order: 2, 0, 1.
  makeFolder({"Account", "Date", "Amount", "Hidden"}, {2, 0, 1});
  // Row 0 holds field 0 and row 1 holds field 2. Out of the display order 2, 0, 1, row 0 drops 2
  // and offers 0, 1; row 1 drops 0 and offers 2, 1; row 2 drops both and offers 1. Hidden, field
  // 3, appears nowhere.
  GuiSortSpec s = spec({{0, 1}, {2, 0}});
  run(s, [&](Dialog* d) {
    for (int i = 0; i < 3; ++i) EXPECT_NE(d->item(kField + i), nullptr) << i;
    EXPECT_EQ(d->item(kField + 3), nullptr) << "no fourth row";
    EXPECT_EQ(offered(d, 0), (std::vector<int>{0, 1})) << "all but row 1's field, in display order";
    EXPECT_EQ(offered(d, 1), (std::vector<int>{2, 1}));
    EXPECT_EQ(offered(d, 2), (std::vector<int>{1})) << "only the field not chosen above";
    EXPECT_EQ(chosen(d, 0), 0);
    EXPECT_EQ(chosen(d, 1), 2);
    EXPECT_EQ(chosen(d, 2), -1);
    EXPECT_EQ(d->getString(kField + 2, 0), "Date");
    EXPECT_TRUE(d->getCheck(kAscending) && !d->getCheck(kDescending));
    EXPECT_TRUE(d->getCheck(kDescending + 1) && !d->getCheck(kAscending + 1));
    EXPECT_TRUE(d->getCheck(kAscending + 2)) << "the first empty row starts ascending";
    EXPECT_TRUE(d->isEnabled(kField + 2));
    // Rows are one below the other.
    EXPECT_LT(d->item(kField)->GetPosition().y, d->item(kField + 1)->GetPosition().y);
    EXPECT_LT(d->item(kField + 1)->GetPosition().y, d->item(kField + 2)->GetPosition().y);
    press(d, kIdCancel);
    return d->GetReturnCode();
  });
}

TEST_F(SortOrderDialog, RowsBelowTheFirstEmptyOneAreDisabledUntilItIsFilled) {
  makeFolder({"A", "B", "C", "D"}, {0, 1, 2, 3});
  // Only D is chosen, in row 0, which makes row 1 the first empty row; rows 2 and 3 have to wait.
  GuiSortSpec s = spec({{3, 1}});
  run(s, [&](Dialog* d) {
    EXPECT_TRUE(d->isEnabled(kField + 1));
    EXPECT_FALSE(d->isEnabled(kField + 2));
    EXPECT_FALSE(d->isEnabled(kField + 3));
    EXPECT_EQ(d->count(kField + 2), 0);
    EXPECT_FALSE(d->getCheck(kAscending + 2) || d->getCheck(kDescending + 2));
    // Choosing in the first empty row opens the next one with what is left.
    choose(d, kField + 1, 1);  // B (the list is A, B, C)
    EXPECT_TRUE(d->isEnabled(kField + 2));
    EXPECT_EQ(offered(d, 2), (std::vector<int>{0, 2}));
    EXPECT_EQ(chosen(d, 2), -1);
    EXPECT_EQ(offered(d, 0), (std::vector<int>{0, 2, 3})) << "row 0 loses B";
    EXPECT_FALSE(d->isEnabled(kField + 3));
    send(d, wxEVT_RADIOBUTTON, kDescending + 1);
    EXPECT_TRUE(d->getCheck(kDescending + 1) && !d->getCheck(kAscending + 1));
    press(d, kIdOk);
    return d->GetReturnCode();
  });
  // Row 2 was open but still empty when OK was pressed, so it adds no pair and the count stays 2.
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.pairs[0].field, 3);
  EXPECT_EQ(s.pairs[0].ascending, 1);
  EXPECT_EQ(s.pairs[1].field, 1);
  EXPECT_EQ(s.pairs[1].ascending, 0);
}

TEST_F(SortOrderDialog, ChoosingInRowZeroTheFieldOfRowOneSwapsTheLists) {
  makeFolder({"A", "B", "C", "D"}, {0, 1, 2, 3});
  GuiSortSpec s = spec({{0, 1}, {1, 0}});
  const GuiSortSpec before = s;
  EXPECT_FALSE(run(s, [&](Dialog* d) {
    EXPECT_EQ(offered(d, 0), (std::vector<int>{0, 2, 3}));
    EXPECT_EQ(offered(d, 1), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(offered(d, 2), (std::vector<int>{2, 3}));
    // Entry 1 of the list 0, 2, 3 is field 2. Row 0 gives up A for it, and the rows below must
    // trade C for A.
    choose(d, kField, 1);  // C into row 0
    EXPECT_EQ(offered(d, 1), (std::vector<int>{0, 1, 3})) << "row 1 loses C, gets A back, keeps B";
    EXPECT_EQ(chosen(d, 1), 1);
    EXPECT_EQ(offered(d, 2), (std::vector<int>{0, 3})) << "the first empty row alike";
    EXPECT_EQ(chosen(d, 2), -1);
    EXPECT_EQ(offered(d, 0), (std::vector<int>{0, 2, 3})) << "row 0's own list stays";
    EXPECT_EQ(chosen(d, 0), 2);
    // Choosing the field a row already has changes nothing.
    choose(d, kField + 1, 1);
    // Row 1 now lists 0, 1, 3, so entry 1 was B again, and row 2 must keep the list it had.
    EXPECT_EQ(offered(d, 2), (std::vector<int>{0, 3}));
    press(d, kIdCancel);
    return d->GetReturnCode();
  })) << "Cancel";
  ASSERT_EQ(s.count, before.count) << "Cancel keeps the old order";
  for (int i = 0; i < s.count; ++i) {
    EXPECT_EQ(s.pairs[i].field, before.pairs[i].field);
    EXPECT_EQ(s.pairs[i].ascending, before.pairs[i].ascending);
  }
}

TEST_F(SortOrderDialog, ClearThenOkAsksForAFieldAndOkWritesTheSpecification) {
  makeFolder({"A", "B", "C"}, {0, 1, 2});
  GuiSortSpec s = spec({{2, 0}, {0, 1}});
  // Declared before the dialog runs, so that the message box raised by the first OK finds its
  // answer waiting.
  ScriptedAnswers answers({kIdOk});
  bool stayed = false;
  EXPECT_TRUE(run(s, [&](Dialog* d) {
    press(d, kClear);
    EXPECT_EQ(offered(d, 0), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(chosen(d, 0), -1);
    EXPECT_TRUE(d->getCheck(kAscending) && !d->getCheck(kDescending));
    for (int i = 1; i < 3; ++i) {
      EXPECT_FALSE(d->isEnabled(kField + i)) << i;
      EXPECT_EQ(d->count(kField + i), 0) << i;
    }
    press(d, kIdOk);
    // A return code of 0 means the dialog has not been ended, so the same dialog can be used for
    // the choices that follow.
    stayed = d->GetReturnCode() == 0;
    // The user then picks B descending and C, and says OK.
    choose(d, kField, 1);
    send(d, wxEVT_RADIOBUTTON, kDescending);
    choose(d, kField + 1, 1);  // the list is A, C
    press(d, kIdOk);
    return d->GetReturnCode();
  }));
  EXPECT_TRUE(stayed) << "the dialog stays after the message";
  // Just one box for two presses of OK: the second finds fields chosen and closes without asking.
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.texts()[0], GuiGetText(kNoSortField));
  ASSERT_EQ(s.count, 2);
  EXPECT_EQ(s.pairs[0].field, 1);
  EXPECT_EQ(s.pairs[0].ascending, 0);
  EXPECT_EQ(s.pairs[1].field, 2);
  // Nobody touched the direction of this row; it was opened by the choice above it and started
  // ascending.
  EXPECT_EQ(s.pairs[1].ascending, 1);
}

TEST_F(SortOrderDialog, ASingleRowOffersItsFirstFieldAndOkTakesIt) {
  makeFolder({"Only"}, {0});
  GuiSortSpec s;
  EXPECT_TRUE(run(s, [&](Dialog* d) {
    // No pair was given, yet the row starts with field 0 chosen. This differs from an empty row in
    // a larger dialog, which shows -1, and it lets OK succeed at once.
    EXPECT_EQ(chosen(d, 0), 0);
    EXPECT_EQ(d->item(kField + 1), nullptr);
    press(d, kIdOk);
    return d->GetReturnCode();
  }));
  ASSERT_EQ(s.count, 1);
  EXPECT_EQ(s.pairs[0].field, 0);
  EXPECT_EQ(s.pairs[0].ascending, 1);
}

TEST_F(SortOrderDialog, RowsMirrorRightToLeft) {
  makeFolder({"A", "B"}, {0, 1});
  GuiSortSpec s = spec({{0, 1}});
  // The row count is passed as -1, its default, only so that the direction after it can be given.
  run(
      s,
      [&](Dialog* d) {
        EXPECT_GT(d->item(kField)->GetPosition().x, d->item(kAscending)->GetPosition().x);
        EXPECT_GT(d->item(kAscending + 1)->GetPosition().x, d->item(kDescending + 1)->GetPosition().x);
        press(d, kIdCancel);
        return d->GetReturnCode();
      },
      -1, true);
}

// ---- Pictures ----

// Each dialog as it shows, for a developer to look at: saved in
// OSTRELL_SCREENSHOT_DIR when it is set, else in the test's own folder.
class DialogPictures : public SortOrderDialog {
 protected:
  // The picture is taken while the dialog is still visible; after that it is hidden and cancelled,
  // so the Run call ends without a choice.
  int shoot(wxDialog* d, const char* file) {
    ostrell::test::pictureForDeveloper(d, file);
    d->Hide();
    // Ten rounds of event handling with 10 ms pauses give the hiding about a tenth of a second to
    // take effect.
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    press(d, kIdCancel);
    return kIdCancel;
  }
};

TEST_F(DialogPictures, Operator) {
  {
    ExpectModal modal([&](wxDialog* d) { return shoot(d, "operator-105.png"); });
    GuiRunOperatorDialog(parent(), wxRect(120, 100, 60, 24), false, "Invoice date",
                         QVR_OP_EQ | QVR_OP_NE | QVR_OP_LT | QVR_OP_LE | QVR_OP_GT | QVR_OP_GE | QVR_OP_BETWEEN |
                             QVR_OP_NOT_BETWEEN | QVR_OP_LIKE,
                         QVR_OP_BETWEEN);
  }
}

TEST_F(DialogPictures, ValueList) {
  {
    // This fixture descends from the sort order one and has no session, so the test makes its own
    // and logs it off at the end.
    QvrHandle* session = ostrell::cs::newHandle();
    ASSERT_NE(session, nullptr);
    ostrell::cs::linkHandle(session, false);
    QvrSegmentInfo infos[4]{};
    QvrSegmentNode nodes[4]{};
    for (int i = 0; i < 4; ++i) {
      // Each segment starts 91 days before the previous one. The stop times step back by the same
      // span, since 91 days are 7862400 seconds.
      infos[i].startDate = 19700 - 91 * i;
      infos[i].stopDate = 1703980800LL - 7862400LL * i;
      nodes[i] = QvrSegmentNode{&infos[i], 'D', i > 0 ? &nodes[i - 1] : nullptr, i < 3 ? &nodes[i + 1] : nullptr};
    }
    QvrCriterion criterion{};
    criterion.kind = QVR_CRIT_SEGMENT;
    criterion.segmentCount = 4;
    criterion.segments = nodes;
    const QvrSegmentNode* current = &nodes[1];
    ExpectModal modal([&](wxDialog* d) { return shoot(d, "valuelist-128.png"); });
    GuiRunValueListDialog(parent(), session, criterion, current);
    QvrCs_Logoff(session, 0);
  }
}

TEST_F(DialogPictures, SortOrder) {
  {
    makeFolder({"Account", "Invoice date", "Amount", "Customer name"}, {0, 1, 2, 3});
    GuiSortSpec s = spec({{1, 0}, {0, 1}});
    run(s, [&](Dialog* d) { return shoot(d, "sortorder-130.png"); });
  }
}

// One picture a process: a second dialog shown from the modal hook does not
// reach the virtual screen.
TEST_F(DialogPictures, SortOrderRightToLeft) {
  makeFolder({"Account", "Invoice date", "Amount"}, {0, 1, 2});
  GuiSortSpec s = spec({{2, 1}});
  run(s, [&](Dialog* d) { return shoot(d, "sortorder-130-rtl.png"); }, -1, true);
}

}  // namespace
