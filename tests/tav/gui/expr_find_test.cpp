// Expression find, the date formats, field selection and the named views,
// driven through the command ids of a line-data document window over a
// fixture archive whose application has field layouts and logical views,
// and the user views of the logged-on user.
#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/utils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/gui/engines/line/line_engine.h"
#include "tav/gui/app/app.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/env/env.h"
#include "tav/gui/view/expr_find.h"
#include "tav/gui/view/field_select.h"
#include "tav/gui/view/named_views.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/view/view_commands.h"
#include "platform/registry/registry.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/support/gui/dialog_template.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace ids = gui_ids;
using ostrell::test::ExpectModal;
using ostrell::ui::Dialog;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

// The column ranges fit the records openLineData writes: NAME in columns 2 to 11, AMOUNT in 12 to
// 19 and the remark from 20. The first line it writes, 1REPORT, has REPORT in row 1 at column 2,
// as the VAL entries say. The tests rely on Standard being the application's default and on Narrow
// displaying field 2 alone, so changing a view here changes what they expect.
constexpr const char* kOptions =
    "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nRECDELIM=0A\nPWIDTH=8.5\nPLENGTH=11\n"
    "VALROW=1\nVALCOL=2\nVALVALUE=REPORT\nFLD01=2,11,NOPE,NAME\nFLD02=12,19,NOPE,AMOUNT\nFLD03=20,29,NOPE,Remark text\n"
    "VIEWS=Standard,Narrow\nDEFVIEW=Standard\n[Standard]\nFLDDISPORD=1,2,3\n[Narrow]\nFLDDISPORD=2\nZOOM=80\n";
// Mine comes first and is the default, so tests expect it at row 0 of the lists of user views,
// with Spare at row 1. Its name must stay free of a twin among the application views, or saving
// and listing could no longer tell the two kinds apart by name.
constexpr const char* kUserViews =
    "[@_FIXED_@]\nVIEWS=Mine,Spare\nDEFVIEW=Mine\n[Mine]\nFLDDISPORD=1,2,3\n[Spare]\nZOOM=150\n";

using ostrell::test::templateOf;

void tap(wxWindow* w, int id) { ostrell::test::pressButton(w, id); }

// Selects row in a list box as a click would, with its selection event.
void choose(Dialog* d, int id, int row, bool add = false) {
  // The assertion leaves this helper alone when the control is not a list box; the calling step
  // goes on with the selection it had.
  auto* list = dynamic_cast<wxListBox*>(d->item(id));
  ASSERT_NE(list, nullptr) << id;
  // In a multiple-selection list this clears the rows chosen before, so that row ends up the sole
  // choice. With add set they are kept: rows 0 and then 1 with add give both.
  if (!add) list->SetSelection(wxNOT_FOUND);
  list->SetSelection(row);
  // wxWidgets raises no event for a selection set from code, so without this one the dialog's
  // handler would not run and buttons depending on the selection would keep their old state.
  wxCommandEvent event(wxEVT_LISTBOX, id);
  event.SetInt(row);
  event.SetEventObject(list);
  d->ProcessWindowEvent(event);
}

// The rows chosen in a list box of any selection style.
std::vector<int> chosen(Dialog* d, int id) {
  // A control that is not a list box gives the same empty vector as a list with nothing chosen.
  std::vector<int> out;
  if (auto* list = dynamic_cast<wxListBox*>(d->item(id))) {
    wxArrayInt rows;
    list->GetSelections(rows);
    out.assign(rows.begin(), rows.end());
  }
  return out;
}

// Whether a box showed the numbered text: its words before the first insert.
bool showed(const ostrell::ui::MessageBoxRequest& box, int textId) {
  // Every literal piece between the inserts appears in the box's text.
  const std::string text = GuiLoadTextString(textId);
  // A text that cannot be loaded must count as not shown; otherwise the loop would have no piece
  // to compare and the answer would be true.
  if (text.empty()) return false;
  size_t at = 0;
  while (at < text.size()) {
    size_t insert = text.find('%', at);
    const std::string piece = text.substr(at, insert == std::string::npos ? std::string::npos : insert - at);
    // Pieces under three characters are skipped because they would match nearly any box. For a
    // text such as "Replace %1?", the piece "Replace " is looked for and "?" is not. The order of
    // the pieces in the box is not compared.
    if (piece.size() >= 3 && box.text.find(piece) == std::string::npos) return false;
    if (insert == std::string::npos) break;
    // An insert is taken to be two characters, the percent sign and one more. In "Replace %1 now?"
    // the sign is at 8, so the next piece starts at 10.
    at = insert + 2;
  }
  return true;
}

// Types into a text or combo box: the text and its change event.
void type(Dialog* d, int id, const std::string& text) {
  d->setText(id, text);
  wxCommandEvent event(wxEVT_TEXT, id);
  event.SetString(wxString::FromUTF8(text));
  event.SetEventObject(d->item(id));
  d->ProcessWindowEvent(event);
}

// Goes through the dialog's own count and getString, so it reads the drop-down entries of a combo
// box as well as the rows of a list box.
std::vector<std::string> rows(Dialog* d, int id) {
  std::vector<std::string> out;
  for (int i = 0; i < d->count(id); ++i) out.push_back(d->getString(id, i));
  return out;
}

// Gives each test the options and user views above and a fresh set of hooks, history and
// expressions, which are global to the process. A test opens a document with openLineData and
// passes its view to drive, which sends a command and plays the user in the dialog that opens.
// Beeps are counted in place of being sounded.
class ExprFindTest : public segmented_fixture::SegmentedDocFixture {
 protected:
  // Starts from the base archive and replaces the options of application 6001 alone, then adds the
  // user views for that same application. Both must name the same application for a document to
  // list the two kinds of view together.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = SegmentedDocFixture::fixtureModel();
    for (auto& group : m.appGroups)
      for (auto& app : group.apps)
        if (app.aid == 6001) app.optionText = kOptions;
    m.userViews.push_back({5001, 6001, 1, kUserViews});
    return m;
  }

  void SetUp() override {
    SegmentedDocFixture::SetUp();
    // A fatal failure in the base SetUp returns from that function only, so it has to be checked
    // here before going on with a half-built fixture.
    if (HasFatalFailure()) return;
    // The table is emptied before the beep hook is set and before GuiInstallExprFind runs;
    // emptying it later would throw their entries away.
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
    GuiGlobals().expressionHistory.clear();
    GuiFreeExpressions();
    GuiWriteProfileEntry("DateFormat", nullptr, nullptr, true);
    GuiInstallExprFind();
    GuiFindHooksTable().setExpressionFind = &LineEngine_SetExpressionFind;
    GuiFindHooksTable().beep = [this] { ++beeps_; };
    // Supplies a find only where the installation left none. The view's expression flag is copied
    // into its find state first, because GuiViewNewFind receives nothing but the view and so
    // cannot be told separately which kind of find is meant.
    if (!GuiViewCommandHooks().newFind)
      GuiViewCommandHooks().newFind = [](CQvrView& v) {
        GuiFindStateOf(v).expressionFind = GuiViewState(v).expressionFind;
        GuiViewNewFind(v);
      };
  }
  // The beep hook in the view table captured this fixture, so the table is replaced while the
  // object still exists. The base is torn down last, after the state added on top of it is gone.
  void TearDown() override {
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiFreeExpressions();
    GuiGlobals().expressionHistory.clear();
    SegmentedDocFixture::TearDown();
  }

  // The real line engine shows a page of three records through the view.
  CQvrView* openLineData() {
    // Engines held from earlier are released before the real line engine is bound and requested,
    // so the document opens on that engine.
    GuiReleaseDocumentEngines();
    EXPECT_TRUE(LineEngine_Bind());
    EXPECT_TRUE(GuiGetDocumentEngine(kViewerLine, false));
    // Builds one record to fit the layouts. JONES becomes a blank, the name and five blanks, 11
    // characters; 99.00 gets three blanks in front and fills columns 12 to 19; the note starts at
    // 20. A name may have at most 10 characters before it is cut. An amount must not exceed 8,
    // since the padding is an unsigned subtraction that would wrap to a huge length.
    auto row = [](const std::string& name, const std::string& amount) {
      std::string r = " " + name;
      r.resize(11, ' ');
      std::string a(8 - amount.size(), ' ');
      return r + a + amount + "note\n";
    };
    const std::string text = "1REPORT\n" + row("SMITHSON", "12.50") + row("JONES", "99.00") + row("BAKER", "7.25");
    // Collects the message boxes raised while opening. A good opening raises none, so each text
    // found is reported as a failure.
    ScriptedAnswers boxes;
    CQvrView* view = openDocument(kViewerLine, {tmp_.write("report.txt", text).string()}, 1, 1);
    for (const std::string& b : boxes.texts()) ADD_FAILURE() << b;
    // If the folder is still the one shown after opening, the window is switched to its documents,
    // so that the commands that follow meet a displayed page.
    if (view != nullptr && GuiActiveFolderShown()) send(view, gui_view_cmd::kShowDocuments);
    return view;
  }

  // The event is processed before this returns. A command that opens a modal dialog has therefore
  // finished with it, and its effects can be checked on the next line.
  static void send(wxWindow* target, int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
  }
  // Asks as the menu does, with an update event, so the answer comes from the view's own handler
  // and not from a copy of its conditions.
  static bool enabled(CQvrView* view, int command) {
    wxUpdateUIEvent event(command);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
    return event.GetEnabled();
  }

  // Runs the command; the dialog it opens gets the steps. Answers the template shown.
  int drive(CQvrView* view, int command, const std::function<void(Dialog*)>& steps) {
    int shown = 0;
    // Counted anew for each command: the first dialog is expected and a second one, such as an
    // unplanned follow-up, is reported with its class and title.
    modalCount_ = 0;
    ExpectModal modal([&](wxDialog* d) {
      shown = templateOf(d);
      if (shown != templateOf(d) || modalCount_++ > 0) ADD_FAILURE() << "a further dialog: " << shown << " " << d->GetClassInfo()->GetClassName() << " " << d->GetTitle();
      auto* dialog = dynamic_cast<Dialog*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      steps(dialog);
      // A return code of 0 means the steps left the dialog open. It is then answered with Cancel,
      // so a step that was refused cannot leave the command waiting.
      return d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
    });
    send(view, command);
    EXPECT_EQ(modal.count(), 1) << command;
    return shown;
  }

  int modalCount_ = 0;
  // Keeps the order of GuiListViews and picks one kind: application views carry a nonzero
  // applicationView, user views a zero. A name present in both kinds shows up under each.
  static std::vector<std::string> viewNames(QvrOpenDoc* doc, bool application) {
    std::vector<std::string> out;
    for (const QvrViewEntry& e : GuiListViews(doc))
      if ((e.applicationView != 0) == application) out.push_back(e.name);
    return out;
  }
};

// ---- Expression find

TEST_F(ExprFindTest, TheDialogOffersTheViewsFieldsAndFindsThroughTheLineEngine) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->Doc()->fieldLayoutCount, 3);
  ASSERT_TRUE(enabled(view, gui_view_cmd::kExpressionFind));
  std::vector<std::string> fields, operators, functions;
  ScriptedAnswers first;
  const int shown = drive(view, gui_view_cmd::kExpressionFind, [&](Dialog* d) {
    fields = rows(d, ids::kControlExprFields);
    operators = rows(d, ids::kControlExprOperators);
    functions = rows(d, ids::kControlExprFunctions);
    // The blanks at both ends are there to be trimmed: the history is expected to hold the text
    // without them. Of the three records just JONES with 99.00 meets both conditions, as 12.50 and
    // 7.25 are below 50.
    d->setText(ids::kControlExprText, "  AMOUNT > 50 & NAME = 'JON*'  ");
    tap(d, kIdOk);
  });
  EXPECT_EQ(shown, static_cast<int>(ids::kDialogExpressionFind));
  // "Remark text" is no name an expression can hold.
  EXPECT_EQ(fields, (std::vector<std::string>{"NAME", "AMOUNT"}));
  ASSERT_EQ(operators.size(), 16u);
  EXPECT_EQ(operators.front(), "=");
  EXPECT_EQ(operators[13], "**");
  EXPECT_EQ(operators.back(), ")");
  EXPECT_NE(std::find(functions.begin(), functions.end(), "ABS(  )"), functions.end());
  EXPECT_NE(std::find(functions.begin(), functions.end(), "SUBSTR( , , )"), functions.end());
  EXPECT_NE(std::find(functions.begin(), functions.end(), "LINENO( )"), functions.end());
  ASSERT_NE(GuiCurrentExpression(), nullptr);
  EXPECT_EQ(GuiGlobals().expressionHistory, std::deque<std::string>{"AMOUNT > 50 & NAME = 'JON*'"});
  for (const std::string& t : first.texts()) ADD_FAILURE() << t;
  EXPECT_TRUE(view->Engine()->HasHighlight(view->DocView()) != 0) << "the JONES line is found";

  // A condition no line meets says so.
  ScriptedAnswers boxes;
  drive(view, gui_view_cmd::kExpressionFind, [&](Dialog* d) {
    EXPECT_EQ(d->getText(ids::kControlExprText), "AMOUNT > 50 & NAME = 'JON*'") << "newest first";
    // The largest amount in the records is 99.00, so the expression is valid but finds nothing. It
    // still enters the history, at the back, where the newest entry is.
    d->setText(ids::kControlExprText, "AMOUNT > 500");
    tap(d, kIdOk);
  });
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(showed(boxes.asked()[0], 10110));
  EXPECT_EQ(GuiGlobals().expressionHistory.back(), "AMOUNT > 500");
}

TEST_F(ExprFindTest, ARefusedExpressionShowsItsMessageSelectsTheTokenAndStays) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  // from and to are the selection expected in the text box after the refusal, counted from 0 with
  // the end excluded.
  struct Case {
    const char* text;
    int message;
    long from, to;
  };
  // "AMOUNT + " has 9 characters, so the caret stands at its end, 9 to 9. "SUBSTR(" takes 7, so
  // REMARK is 7 to 13; it is unknown because the third layout is named "Remark text". In the last
  // case the quoted literal starts at 7 and, quotes included, ends at 12.
  const Case cases[] = {
      {"AMOUNT + ", ids::kTextExprUnexpectedEnd, 9, 9},
      {"SUBSTR(REMARK, 1, 3) = 'A'", 10098, 7, 13},
      {"NAME = 'A*B'", 10098, 7, 12},
  };
  for (const Case& c : cases) {
    ScriptedAnswers boxes;
    long from = -1, to = -1;
    bool stayed = false;
    drive(view, gui_view_cmd::kExpressionFind, [&](Dialog* d) {
      d->setText(ids::kControlExprText, c.text);
      tap(d, kIdOk);
      // The return code and the selection are read before Cancel is pressed, since Cancel gives
      // the dialog a return code and ends it.
      stayed = d->GetReturnCode() == 0;
      dynamic_cast<wxComboBox*>(d->item(ids::kControlExprText))->GetSelection(&from, &to);
      tap(d, kIdCancel);
    });
    EXPECT_TRUE(stayed) << c.text;
    ASSERT_EQ(boxes.asked().size(), 1u) << c.text;
    EXPECT_TRUE(showed(boxes.asked()[0], c.message)) << c.text;
    EXPECT_EQ(from, c.from) << c.text;
    EXPECT_EQ(to, c.to) << c.text;
    EXPECT_TRUE(GuiGlobals().expressionHistory.empty());
  }
}

TEST_F(ExprFindTest, InsertingPutsBlanksAroundTheEntryAndTheCaretIntoAFunction) {
  std::string afterField, afterFunction;
  long caret = -1;
  // The dialog is run directly with two fields given, so no document is needed. The results are
  // copied to variables outside because the controls are gone once it has closed.
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExprFindDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    auto* box = dynamic_cast<wxComboBox*>(dialog->item(ids::kControlExprText));
    box->SetValue("=5");
    box->SetInsertionPoint(0);
    // The caret is put before =5 and recorded before the field list is touched, so the entry goes
    // in at position 0. The expected AMOUNT =5 has a blank after the entry and none at the start
    // of the text.
    dialog->recordSelection();
    choose(dialog, ids::kControlExprFields, 1);
    tap(dialog, ids::kControlExprInsert);
    afterField = box->GetValue().ToStdString();
    box->SetValue("");
    dialog->recordSelection();
    choose(dialog, ids::kControlExprFunctions, 29);  // SUBSTR
    dialog->insertFrom(ids::kControlExprFunctions);
    afterFunction = box->GetValue().ToStdString();
    caret = box->GetInsertionPoint();
    tap(dialog, kIdCancel);
    return static_cast<int>(kIdCancel);
  });
  GuiRunExpressionFindDialog(parent(), {{"NAME", 0}, {"AMOUNT", 1}});
  EXPECT_EQ(afterField, "AMOUNT =5");
  EXPECT_EQ(afterFunction, "SUBSTR( , , ) ");
  // SUBSTR and its parenthesis take 7 characters and the blank after them makes 8, so the caret
  // stands right before the first comma. The blank after the closing parenthesis keeps a following
  // entry apart.
  EXPECT_EQ(caret, 8) << "inside the parentheses, at the first argument";
}

TEST_F(ExprFindTest, HistoryWidensTheDialogAndAnEntryCanBeDeletedFromIt) {
  const std::string longEntry = "NAME = 'SMITHSON' & AMOUNT > 10 & AMOUNT < 20 & LINENO() > 1 & LEN(NAME) > 3";
  // The back of the deque is the newest, so AMOUNT > 5 is the text shown on opening and the entry
  // deleted below. The long one is there to force the widening.
  GuiGlobals().expressionHistory = {longEntry, "AMOUNT > 5"};  // oldest first
  int added = -1;
  bool narrower = false, findAll = false;
  std::vector<std::string> left;
  // The Yes answers the question asked before an entry is deleted; the rest of the steps must
  // raise no box.
  ScriptedAnswers boxes({kIdYes});
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExprFindDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    added = dialog->addedWidth();
    narrower = dialog->isEnabled(ids::kControlExprNarrower);
    EXPECT_EQ(dialog->getText(ids::kControlExprText), "AMOUNT > 5");
    tap(dialog, ids::kControlExprDeleteHistory);
    left = rows(dialog, ids::kControlExprText);
    dialog->setText(ids::kControlExprText, "AMOUNT > 1");
    tap(dialog, ids::kControlExprFindAll);
    findAll = GuiFindState().findAll;
    // Hands back the code the dialog set itself, so the kIdOk expected from the run proves that
    // Find All closes the dialog as OK does.
    return d->GetReturnCode();
  });
  EXPECT_EQ(GuiRunExpressionFindDialog(parent(), {{"NAME", 0}, {"AMOUNT", 1}}), kIdOk);
  EXPECT_GT(added, 0) << "widened for the long entry";
  EXPECT_EQ(added % kGuiExprWidthStep, 0);
  EXPECT_TRUE(narrower);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(showed(boxes.asked()[0], static_cast<int>(ids::kTextExprDeleteHistory)));
  EXPECT_EQ(left, std::vector<std::string>{longEntry});
  EXPECT_TRUE(findAll);
  EXPECT_EQ(GuiGlobals().expressionHistory, (std::deque<std::string>{longEntry, "AMOUNT > 1"}));
}

// ---- Date formats

TEST_F(ExprFindTest, BuiltInDateFormatsAreListedAndSurviveTheRoundTripThroughTheSettings) {
  // Fifteen formats in the order of the list. The profile numbers them the other way round, so the
  // first is expected as FORMAT15 and the last, %d%m, as FORMAT1.
  const std::vector<std::string> builtIn = {"%m/%d/%y", "%B %e, %Y", "%b %e, %Y", "%f/%e/%y", "%e/%f/%y",
                                            "%B %d, %Y", "%b %d, %Y", "%d/%m/%y", "%m-%d-%y", "%d-%m-%y",
                                            "%Y%m%d",   "%y%m%d",    "%m%d%Y",    "%m%d%y",   "%d%m"};
  std::vector<std::string> listed;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<Dialog*>(d);
    listed = rows(dialog, ids::kControlExprDateFormats);
    tap(dialog, kIdCancel);
    return static_cast<int>(kIdCancel);
  });
  GuiRunExpressionFindDialog(parent(), {});
  std::vector<std::string> quoted;
  // The dialog lists each format in quotes, the form of a literal in an expression.
  for (const std::string& f : builtIn) quoted.push_back("'" + f + "'");
  EXPECT_EQ(listed, quoted);
  // Closing wrote them from the last entry (FORMAT1) to the first.
  auto read = [](int n) {
    char buffer[128] = {};
    GuiReadProfileString("DateFormat", ("FORMAT" + std::to_string(n)).c_str(), "", buffer, sizeof buffer, true);
    return std::string(buffer);
  };
  EXPECT_EQ(read(1), "%d%m");
  EXPECT_EQ(read(15), "%m/%d/%y");
  EXPECT_EQ(read(16), "");
  // The list in memory is overwritten first, so that the comparison can succeed only with what the
  // load read back.
  GuiDateFormats() = {"x"};
  GuiLoadDateFormats();
  EXPECT_EQ(GuiDateFormats(), builtIn);

  // The date-format dialog adds a format at the end and makes it the default.
  GuiDateFormats() = {"%m/%d/%y", "%d%m"};
  std::string sample, defaultShown;
  bool addEnabledForKnown = true;
  {
    ExpectModal formats([&](wxDialog* d) {
      auto* dialog = dynamic_cast<Dialog*>(d);
      // A format already in the list must leave Add disabled; the new one typed next enables it
      // and changes the sample.
      type(dialog, ids::kControlDateFormatText, "%d%m");
      addEnabledForKnown = dialog->isEnabled(ids::kControlDateFormatAdd);
      type(dialog, ids::kControlDateFormatText, "%Y-%m-%d");
      sample = dialog->getText(ids::kControlDateFormatSample);
      tap(dialog, ids::kControlDateFormatAdd);
      // The default is the front of the list. %Y-%m-%d was added as the third entry and ends as
      // the first, with the other two following in their old order.
      tap(dialog, ids::kControlDateFormatMakeDefault);
      defaultShown = dialog->getText(ids::kControlDateFormatDefault);
      tap(dialog, kIdOk);
      return static_cast<int>(kIdOk);
    });
    CDateFormatDlg dialog(parent());
    dialog.doModal();
  }
  EXPECT_FALSE(addEnabledForKnown);
  EXPECT_EQ(sample, "1999-12-31");
  EXPECT_EQ(defaultShown, "%Y-%m-%d");
  EXPECT_EQ(GuiDateFormats(), (std::vector<std::string>{"%Y-%m-%d", "%m/%d/%y", "%d%m"}));
  GuiSaveDateFormats();
  GuiDateFormats().clear();
  GuiLoadDateFormats();
  EXPECT_EQ(GuiDateFormats(), (std::vector<std::string>{"%Y-%m-%d", "%m/%d/%y", "%d%m"}));
}

// The disk fills as the date formats are saved: the user's own formats are
// all still there for the next start, not an emptied list.
TEST(DateFormatsWriteFailure, AFullDiskKeepsTheSavedDateFormats) {
  GuiDateFormats() = {"%Y-%m-%d", "%d.%m.%Y"};
  GuiSaveDateFormats();
  const std::string before = ostrell::test::TempDir::read(ostrell::Registry(ostrell::Hive::User).file());
  GuiDateFormats() = {"%Y-%m-%d", "%d.%m.%Y", "%m/%d/%y"};
  {
    // The limit is the size of the file holding two formats. Saving three needs more bytes than
    // that, so the write cannot complete. The limit ends with the block, before the formats are
    // read again.
    ostrell::test::FileSizeLimit full(before.size());
    GuiSaveDateFormats();
  }
  GuiDateFormats().clear();
  GuiLoadDateFormats();
  EXPECT_EQ(GuiDateFormats(), (std::vector<std::string>{"%Y-%m-%d", "%d.%m.%Y"}));
}

// ---- Field selection

TEST_F(ExprFindTest, FieldSelectionWritesTheViewsOrderAndRefusesWhatCannotBe) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  ASSERT_TRUE(enabled(view, gui_view_cmd::kFieldSelection));

  // A field added twice shows twice.
  std::vector<std::string> shown;
  EXPECT_EQ(drive(view, gui_view_cmd::kFieldSelection,
                  [&](Dialog* d) {
                    auto* self = dynamic_cast<CFieldSelectDlg*>(d);
                    // The list was filled from the view: start again from an empty one.
                    while (d->count(ids::kControlShownFields) > 0) {
                      // Row 0 is chosen in every round because the remaining rows move up after a
                      // removal.
                      choose(d, ids::kControlShownFields, 0);
                      self->removeSelected();
                    }
                    choose(d, ids::kControlAllFields, 1);
                    tap(d, ids::kControlAddFields);
                    // The selection in the list of all fields outlives the first press, so the
                    // second adds AMOUNT again.
                    tap(d, ids::kControlAddFields);
                    shown = rows(d, ids::kControlShownFields);
                    d->setText(ids::kControlLockedFields, "1");
                    tap(d, kIdOk);
                  }),
            static_cast<int>(ids::kDialogFieldSelect));
  EXPECT_EQ(shown, (std::vector<std::string>{"AMOUNT", "AMOUNT"}));
  ASSERT_EQ(doc->view.fieldOrderCount, 2);
  // The order holds layout numbers counted from 1, as FLDDISPORD does: AMOUNT is row 1 in the list
  // and number 2 here.
  EXPECT_EQ(doc->view.fieldOrder[0], 2);
  EXPECT_EQ(doc->view.fieldOrder[1], 2);
  EXPECT_EQ(doc->view.lockedFields, 1);

  // Three locked with two displayed is refused; an empty list with 426
  // unchecked displays all fields in definition order.
  ScriptedAnswers boxes;
  drive(view, gui_view_cmd::kFieldSelection, [&](Dialog* d) {
    d->setText(ids::kControlLockedFields, "3");
    tap(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0) << "the dialog stays";
    auto* self = dynamic_cast<CFieldSelectDlg*>(d);
    choose(d, ids::kControlShownFields, 0);
    // Selecting with add keeps row 0, so both displayed fields go in one removal.
    choose(d, ids::kControlShownFields, 1, true);
    self->removeSelected();
    EXPECT_EQ(d->count(ids::kControlShownFields), 0);
    // The locked count still reads 3. It was refused against two displayed fields and is accepted
    // now, because the empty list stands for all three.
    tap(d, kIdOk);
  });
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(showed(boxes.asked()[0], static_cast<int>(ids::kTextLockedFieldsTooMany)));
  ASSERT_EQ(doc->view.fieldOrderCount, 3);
  EXPECT_EQ(doc->view.fieldOrder[0], 1);
  EXPECT_EQ(doc->view.fieldOrder[2], 3);
  EXPECT_EQ(doc->view.lockedFields, 3) << "as many as there are layouts";

  // Definition order: 426 puts the selections aside and gives them back.
  drive(view, gui_view_cmd::kFieldSelection, [&](Dialog* d) {
    choose(d, ids::kControlAllFields, 0);
    EXPECT_TRUE(d->isEnabled(ids::kControlAddFields));
    d->setCheck(ids::kControlDefinitionOrder, true);
    dynamic_cast<CFieldSelectDlg*>(d)->applyDefinitionOrder();
    EXPECT_FALSE(d->isEnabled(ids::kControlAddFields));
    EXPECT_TRUE(chosen(d, ids::kControlAllFields).empty());
    d->setCheck(ids::kControlDefinitionOrder, false);
    dynamic_cast<CFieldSelectDlg*>(d)->applyDefinitionOrder();
    EXPECT_TRUE(d->isEnabled(ids::kControlAddFields));
    EXPECT_EQ(chosen(d, ids::kControlAllFields), std::vector<int>{0});
    d->setCheck(ids::kControlDefinitionOrder, true);
    tap(d, kIdOk);
  });
  // A count of -1 stands for definition order. It differs from the explicit list 1, 2, 3 stored
  // above, although both display the same fields.
  EXPECT_EQ(doc->view.fieldOrderCount, -1);
}

TEST_F(ExprFindTest, TheThirtyFirstDisplayedFieldIsRefused) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  ScriptedAnswers boxes;
  int count = 0;
  drive(view, gui_view_cmd::kFieldSelection, [&](Dialog* d) {
    // The view shows three fields; nine presses fill the list, the tenth is refused.
    for (int i = 0; i < 10; ++i) {
      choose(d, ids::kControlAllFields, 0);
      choose(d, ids::kControlAllFields, 1, true);
      choose(d, ids::kControlAllFields, 2, true);
      tap(d, ids::kControlAddFields);
    }
    count = d->count(ids::kControlShownFields);
    tap(d, kIdCancel);
  });
  // Three fields shown at the start and nine presses of three make 30, the limit. The one box
  // comes from the tenth press and names that number.
  EXPECT_EQ(count, kGuiMaxDisplayFields);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(showed(boxes.asked()[0], static_cast<int>(ids::kTextDisplayFieldsFull)));
  EXPECT_NE(boxes.asked()[0].text.find("30"), std::string::npos);
}

// ---- Named views

TEST_F(ExprFindTest, SelectingAViewMakesItCurrentWithinTheZoomLimits) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  std::vector<std::string> listed;
  drive(view, gui_view_cmd::kSelectNamedView, [&](Dialog* d) {
    listed = rows(d, ids::kControlViewList);
    // Application views come before user views, giving Standard, Narrow, Mine, Spare; row 1 is
    // Narrow.
    choose(d, ids::kControlViewList, 1);
    tap(d, kIdOk);
  });
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(listed[0], GuiFormatText(ids::kTextApplicationView, {GuiArgText("Standard")}));
  EXPECT_EQ(listed[3], GuiFormatText(ids::kTextUserView, {GuiArgText("Spare")}));
  EXPECT_STREQ(view->Doc()->view.name, "Narrow");
  // Narrow asks for a zoom of 80, and the view must not end up below the smallest zoom its engine
  // supports, whatever the stored value.
  EXPECT_GE(view->Doc()->view.zoom, view->Features().minZoom);
  EXPECT_EQ(view->Doc()->view.fieldOrderCount, 1);
}

TEST_F(ExprFindTest, SavingUnderAnApplicationViewsNameMakesAUserView) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  ASSERT_TRUE(enabled(view, gui_view_cmd::kSaveNamedView));
  ScriptedAnswers boxes;
  drive(view, gui_view_cmd::kSaveNamedView, [&](Dialog* d) {
    // The blank name is refused and the dialog stays open, which is why a second name can be typed
    // in the same run.
    d->setText(ids::kControlViewList, "   ");
    tap(d, kIdOk);
    d->setText(ids::kControlViewList, "Standard");
    tap(d, kIdOk);
  });
  ASSERT_EQ(boxes.asked().size(), 1u) << "only the blank name is refused; no question for an application view's name";
  EXPECT_TRUE(showed(boxes.asked()[0], static_cast<int>(ids::kTextViewNameBlank)));
  EXPECT_EQ(viewNames(doc, false), (std::vector<std::string>{"Mine", "Spare", "Standard"}));
  // The current view is now the user's copy and no longer the application view of the same name.
  EXPECT_EQ(doc->view.applicationView, 0);

  // A user view's name, in other letters, asks first; No keeps the dialog.
  ScriptedAnswers asked({kIdNo});
  drive(view, gui_view_cmd::kSaveNamedView, [&](Dialog* d) {
    // Names are compared without regard to case, so MINE meets the existing Mine and the
    // replacement has to be confirmed.
    d->setText(ids::kControlViewList, "MINE");
    tap(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0);
    tap(d, kIdCancel);
  });
  ASSERT_EQ(asked.asked().size(), 1u);
  EXPECT_TRUE(showed(asked.asked()[0], static_cast<int>(ids::kTextViewReplace)));

  // Saved with 425 ticked, the new view becomes the user's default.
  drive(view, gui_view_cmd::kSaveNamedView, [&](Dialog* d) {
    d->setText(ids::kControlViewList, "Fresh");
    d->setCheck(ids::kControlViewMakeDefault, true);
    tap(d, kIdOk);
  });
  // The default is asked for afresh into an empty structure, so the check covers what a later
  // opening would use and not the view now on screen.
  QvrViewSettings effective{};
  QvrCs_SelectDefaultView(doc, &effective, 0);
  EXPECT_STREQ(effective.name, "Fresh");
  EXPECT_EQ(effective.applicationView, 0);
}

TEST_F(ExprFindTest, DeletingTheDefaultViewTellsAndStillDeletesTheOthers) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  ASSERT_TRUE(enabled(view, gui_view_cmd::kDeleteNamedViews));
  ScriptedAnswers boxes({kIdOk});
  drive(view, gui_view_cmd::kDeleteNamedViews, [&](Dialog* d) {
    tap(d, kIdOk);
    EXPECT_EQ(d->GetReturnCode(), 0) << "nothing chosen: a beep";
    // Rows 0 and 1 are Mine, the default, and Spare. The notice about the first must not stop the
    // deletion of the second.
    choose(d, ids::kControlViewList, 0);
    choose(d, ids::kControlViewList, 1, true);
    tap(d, kIdOk);
  });
  EXPECT_EQ(beeps_, 1);
  ASSERT_EQ(boxes.asked().size(), 1u);
  // The notice of the deleted default view; its wording is the reason's text.
  EXPECT_EQ(boxes.unexpected(), 0);
  EXPECT_TRUE(viewNames(doc, false).empty());
}

TEST_F(ExprFindTest, TheDefaultViewDialogStartsFromTheEffectiveDefault) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  // Starts at -2, since -1 is the usual answer for no selection and would not show that the step
  // had run.
  int radio = 0, row = -2;
  drive(view, gui_view_cmd::kDefaultNamedView, [&](Dialog* d) {
    radio = d->getRadio(ids::kControlViewNamed, ids::kControlViewNoDefault);
    row = d->getSelection(ids::kControlViewList);
    d->setRadio(ids::kControlViewNamed, ids::kControlViewNoDefault, ids::kControlViewNoDefault);
    tap(d, kIdOk);
  });
  EXPECT_EQ(radio, static_cast<int>(ids::kControlViewNamed));
  EXPECT_EQ(row, 0) << "Mine";
  // With the user's default given up, the application's DEFVIEW takes over, which is Standard.
  QvrViewSettings effective{};
  QvrCs_SelectDefaultView(doc, &effective, 0);
  EXPECT_STREQ(effective.name, "Standard");
  EXPECT_EQ(effective.applicationView, 1);
  drive(view, gui_view_cmd::kDefaultNamedView, [&](Dialog* d) {
    radio = d->getRadio(ids::kControlViewNamed, ids::kControlViewNoDefault);
    EXPECT_FALSE(d->isEnabled(ids::kControlViewList));
    // The list is disabled while no default is chosen, so the radio button is switched back before
    // a row is selected.
    d->setRadio(ids::kControlViewNamed, ids::kControlViewNoDefault, ids::kControlViewNamed);
    choose(d, ids::kControlViewList, 1);
    tap(d, kIdOk);
  });
  EXPECT_EQ(radio, static_cast<int>(ids::kControlViewNoDefault));
  QvrCs_SelectDefaultView(doc, &effective, 0);
  EXPECT_STREQ(effective.name, "Spare");
}

// ---- Pictures, one a process

// ---- Named views through a server

// The same archive behind the loopback peer: a view saved or deleted in the
// dialogs travels as requests, and a document opened anew lists what the
// server now keeps.
class NamedViewsPeerTest : public ExprFindTest {
 protected:
  void defineServer(const std::string& section) override {
    // The peer is built first because its port is known only once it exists, and the entries
    // written below point the client to it.
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  void TearDown() override {
    // The client side is torn down while the peer still exists, so requests sent during closing
    // are answered and counted. Then the peer must report no request it could not serve, and it
    // goes last.
    ExprFindTest::TearDown();
    if (peer_) {
      EXPECT_TRUE(peer_->unserved().empty());
    }
    peer_.reset();
  }
  // Closes the document and opens it again, so that its views are fetched from the server and not
  // taken from memory. The view passed in must not be used afterwards; callers replace it with the
  // result, which can be null.
  CQvrView* reopen(CQvrView* view) {
    {
      ScriptedAnswers quiet;
      QvrCs_CloseDoc(view->Doc());
    }
    settle();
    return openLineData();
  }
  // Set by defineServer during the base set-up; TearDown allows for null in case that was never
  // reached.
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
};

TEST_F(NamedViewsPeerTest, SavedAndDeletedViewsReachTheServer) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(viewNames(view->Doc(), false), (std::vector<std::string>{"Mine", "Spare"}));
  drive(view, gui_view_cmd::kSaveNamedView, [&](Dialog* d) {
    d->setText(ids::kControlViewList, "Remote");
    tap(d, kIdOk);
  });
  view = reopen(view);
  ASSERT_NE(view, nullptr);
  // The server keeps the views in the order they were saved.
  std::vector<std::string> names = viewNames(view->Doc(), false);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Mine", "Remote", "Spare"}));

  drive(view, gui_view_cmd::kDeleteNamedViews, [&](Dialog* d) {
    // The row is looked up by name because the server's order of the views is not relied on here.
    const std::vector<std::string> listed = rows(d, ids::kControlViewList);
    for (size_t i = 0; i < listed.size(); ++i)
      if (listed[i] == "Spare") choose(d, ids::kControlViewList, static_cast<int>(i));
    tap(d, kIdOk);
  });
  view = reopen(view);
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(viewNames(view->Doc(), false), (std::vector<std::string>{"Mine", "Remote"}));
}

// Opens each dialog with realistic content, hands it to the picture helper and cancels it. Apart
// from opening the document and selecting the view, nothing is compared.
class ExprFindPictures : public ExprFindTest {
 protected:
  static int shoot(wxDialog* d, const char* file) {
    ostrell::test::pictureForDeveloper(d, file);
    d->Hide();
    // Ten rounds of at least 10 ms let the window system handle the hiding and other pending
    // events before the dialog is ended.
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
    return static_cast<int>(kIdCancel);
  }
  void picture(int command, const char* file) {
    CQvrView* view = openLineData();
    ASSERT_NE(view, nullptr);
    // Set before the command is sent, because the dialog fills its text box from the history as it
    // opens.
    GuiGlobals().expressionHistory = {"SUBSTR(NAME, 1, 3) = 'JON' & AMOUNT > 50"};
    ExpectModal modal([&](wxDialog* d) {
      if (auto* dialog = dynamic_cast<Dialog*>(d); dialog != nullptr && command == gui_view_cmd::kExpressionFind) {
        // Row 29 is SUBSTR, chosen so that the picture shows a selected function.
        choose(dialog, ids::kControlExprFunctions, 29);
      }
      return shoot(d, file);
    });
    send(view, command);
  }
};

TEST_F(ExprFindPictures, ExpressionFind) { picture(gui_view_cmd::kExpressionFind, "exprfind-142.png"); }
TEST_F(ExprFindPictures, FieldSelection) { picture(gui_view_cmd::kFieldSelection, "fieldselect-141.png"); }
TEST_F(ExprFindPictures, SelectView) { picture(gui_view_cmd::kSelectNamedView, "selectview-133.png"); }
TEST_F(ExprFindPictures, SaveView) { picture(gui_view_cmd::kSaveNamedView, "saveview-132.png"); }
TEST_F(ExprFindPictures, DeleteViews) { picture(gui_view_cmd::kDeleteNamedViews, "deleteviews-131.png"); }
TEST_F(ExprFindPictures, DefaultView) { picture(gui_view_cmd::kDefaultNamedView, "defaultview-134.png"); }

TEST_F(ExprFindPictures, DateFormats) {
  ExpectModal modal([&](wxDialog* d) { return shoot(d, "dateformats-143.png"); });
  CDateFormatDlg dialog(parent());
  dialog.doModal();
}

TEST_F(ExprFindPictures, ViewSettings) {
  CQvrView* view = openLineData();
  ASSERT_NE(view, nullptr);
  // The name and the application flag together identify a view, as a user view may have the same
  // name. The settings shown in the dialog are those filled in by the selection, so a zero result
  // ends the test before it opens.
  QvrViewEntry entry{};
  std::snprintf(entry.name, sizeof entry.name, "Standard");
  entry.applicationView = 1;
  QvrViewSettings settings{};
  ASSERT_NE(QvrCs_SelectView(view->Doc(), &entry, &settings), 0);
  ExpectModal modal([&](wxDialog* d) { return shoot(d, "viewsettings-135.png"); });
  GuiRunViewInfoDialog(parent(), view->Doc(), settings);
}

}  // namespace
