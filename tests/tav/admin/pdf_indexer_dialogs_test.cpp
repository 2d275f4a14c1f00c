// The PDF indexer's trigger, field and index dialogs and its parameter sheet
// over a page window with a dump open and a host that records what the
// dialogs tell the indexer window: definitions made from selections, the
// trigger base, the checks that keep a dialog open, the refused deletes,
// and the same paths typed and clicked.
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/gdi/device_context.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/pdf_indexer_dialogs.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/pdf_indexer_sheet.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/gui/env/env.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/indexer_test_support.h"

namespace {

using namespace adm_indexer_test;
namespace pd = adm_pdf_dialogs;
namespace ps = adm_pdf_sheet;

// Twenty pages alike: a heading line of three words, a total below it and a
// word left of them all.
struct Word {
  const char* text;
  double ulh, ulv, lrh, lrv;
};
// The expected figures below rest on these boxes. "Invoice" starts at 1, 1 and serves as the
// trigger, "Total" lies one unit below it, and "Left" starts at 0.5, further left than the
// trigger.
const Word kWords[] = {{"Invoice", 1, 1, 1.8, 1.2}, {"Number", 1.9, 1, 2.6, 1.2}, {"4711", 2.7, 1, 3.2, 1.2},
                       {"Total", 1, 2, 1.5, 2.2},   {"99", 1.6, 2, 1.9, 2.2},     {"Left", 0.5, 3, 0.9, 3.2}};
// These are positions in kWords and must stay in its order, since select() uses them as indexes.
enum { kInvoice, kNumber, k4711, kTotal, k99, kLeft };

// Twenty pages give room for a trigger on page 19 with the document starting on page 2, an offset
// of 17.
std::string dump() {
  std::string out;
  for (int page = 1; page <= 20; ++page) {
    out += adm_indexer_test::pdfDumpPageMarker(page);
    for (const Word& w : kWords) out += adm_indexer_test::pdfDumpWord(w.text, w.ulh, w.ulv, w.lrh, w.lrv);
  }
  return out + "\n\n";
}

// The indexer window as the dialogs see it, noting what they ask of it.
class FakeHost : public PdfIndexerHost {
 public:
  FakeHost(wxWindow* parent, CPdfPageWnd* page) : parent_(parent), page_(page) {}
  wxWindow* HostWindow() override { return parent_; }
  CPdfPageWnd* PageWindow() override { return page_; }
  // Notes the question and returns the page the test has set, without looking at the dump. The
  // tests can so check both that a search took place and from which page.
  int FindTriggerPage(int trigger, int fromPage) override {
    searched.emplace_back(trigger, fromPage);
    return foundPage;
  }
  void ShowFieldPage(int field) override { shownFields.push_back(field); }
  // The calls are kept as text in the order they came, and the tests compare the whole list, so an
  // extra or reordered call fails too. As the kind, triggers show as 0, fields as 1 and indexes as
  // 2; the entry number counts from 0.
  void ListTriggerAdded(int trigger) override { calls.push_back("added " + std::to_string(trigger)); }
  void ListRefill(int kind) override { calls.push_back("refill " + std::to_string(kind)); }
  void ListEntryRemoved(int kind, int number) override {
    calls.push_back("removed " + std::to_string(kind) + " " + std::to_string(number));
  }
  int ListSelectedIndex() override { return listSelected; }
  void RefreshDefinitions() override { calls.push_back("refresh"); }

  std::vector<std::pair<int, int>> searched;
  int foundPage = 1;
  std::vector<int> shownFields;
  std::vector<std::string> calls;
  // -1 stands for no row selected; the test of the list window sets a row.
  int listSelected = -1;

 private:
  // Both windows are borrowed. The page is a child of the parent, and neither is deleted here.
  wxWindow* parent_;
  CPdfPageWnd* page_;
};

// The dialogs take their orders from the global AdmPdfState and the words from the page's
// selection. A test prepares definitions with the define helpers, selects words with select(),
// then calls trigger(), field() or index(), which store mode and position in the state and run the
// real dialog with the test's steps. Results are read back from the state and from the calls the
// fake host has noted. SetUp and TearDown reset the state and the group's field names.
class PdfDialogsTest : public ostrell::test::GuiTest {
 protected:
  void SetUp() override {
    GuiTest::SetUp();
    // Coordinates are compared as text such as "1.00"; this locale makes the C library write the
    // decimal point as a dot.
    std::setlocale(LC_ALL, "C.UTF-8");
    ASSERT_TRUE(adm_indexer_test::useLanguageLibrary());
    AdmPdfResetState();
    // These names are what the index dialog can offer, less those another index already uses.
    AdmPdfGroupFieldNames() = {"ACCOUNT", "INVDATE", "AMOUNT"};
    parent()->SetClientSize(640, 480);
    page_ = new CPdfPageWnd;
    ASSERT_TRUE(page_->Create(wxRect(0, 0, 620, 460), parent(), 1791));
    // The page window reads a real file, so the dump is first written to the test's temporary
    // directory.
    ASSERT_TRUE(page_->OpenDump(dir_.write("sample.dmp", dump()).string(), 0, nullptr, nullptr, 100));
    host_ = std::make_unique<FakeHost>(parent(), page_);
  }
  void TearDown() override {
    AdmPdfResetState();
    AdmPdfGroupFieldNames().clear();
    GuiTest::TearDown();
  }

  // Selects the words first..last of the line on the page.
  void select(int page, int first, int last) {
    // The page shown counts as the page of the selection: with trigger 1 on page 2, selecting on
    // page 5 gives an offset of 3.
    page_->GoToPage(page);
    PdfSelection s;
    // The box runs from the left top of the first word to the right bottom of the last, so the two
    // must be on one line and in reading order. kInvoice to kNumber gives 1.00 to 2.60.
    s.ulh = kWords[first].ulh;
    s.ulv = kWords[first].ulv;
    s.lrh = kWords[last].lrh;
    s.lrv = kWords[last].lrv;
    s.kind = 'B';
    ASSERT_TRUE(page_->SetAreas(&s, 1));
  }
  // The index counts from 0, so trigger 2 is index 1. Mode and index go through the state because
  // the dialog is run with the host as its one argument. The result is the modal code, which says
  // nothing about whether a delete was carried out.
  int trigger(int mode, int index, const std::function<void(CPdfTriggerDlg*)>& steps) {
    AdmPdfState().triggerMode = mode;
    AdmPdfState().triggerIndex = index;
    return driveModal<CPdfTriggerDlg>([this] { return AdmPdfRunTriggerDialog(*host_); }, steps);
  }
  int field(int mode, int index, const std::function<void(CPdfFieldDlg*)>& steps) {
    AdmPdfState().fieldMode = mode;
    AdmPdfState().fieldIndex = index;
    return driveModal<CPdfFieldDlg>([this] { return AdmPdfRunFieldDialog(*host_); }, steps);
  }
  // The position counts from 0 and holds unless fromListWindow is set: then the dialog takes the
  // row the host reports.
  int index(int mode, int position, const std::function<void(CPdfIndexDlg*)>& steps) {
    AdmPdfState().indexMode = mode;
    AdmPdfState().indexPosition = position;
    return driveModal<CPdfIndexDlg>([this] { return AdmPdfRunIndexDialog(*host_); }, steps);
  }

  // Setting a choice from code sends no event, so the change is sent as well; without it the
  // dialog would not recompute the fields that hang on the choice.
  static void choose(ostrell::ui::Dialog* d, int id, int row) {
    d->setSelection(id, row);
    wxCommandEvent change(wxEVT_CHOICE, id);
    change.SetEventObject(d->item(id));
    d->GetEventHandler()->ProcessEvent(change);
  }
  static void type(ostrell::ui::Dialog* d, int id, const std::string& text) {
    auto* edit = dynamic_cast<wxTextCtrl*>(d->item(id));
    ASSERT_NE(edit, nullptr) << id;
    edit->SetValue(wxString::FromUTF8(text));  // sends the change event, as typing does
  }
  // Selects the rows of a list box and tells the dialog, as a click does.
  static void pick(ostrell::ui::Dialog* d, int id, std::initializer_list<int> rows) {
    auto* list = dynamic_cast<wxListBox*>(d->item(id));
    ASSERT_NE(list, nullptr) << id;
    // Clears the selection first. The rows are then added one by one, so the list ends up with
    // exactly those asked for.
    list->SetSelection(wxNOT_FOUND);
    for (int row : rows) list->SetSelection(row);
    wxCommandEvent change(wxEVT_LISTBOX, id);
    change.SetEventObject(list);
    // The event carries the first row picked, or -1 when the selection was merely cleared.
    change.SetInt(rows.size() > 0 ? *rows.begin() : -1);
    d->GetEventHandler()->ProcessEvent(change);
  }
  static std::vector<std::string> rows(ostrell::ui::Dialog* d, int id) {
    std::vector<std::string> out;
    for (int i = 0; i < d->count(id); ++i) out.push_back(d->getString(id, i));
    return out;
  }

  // Trigger 1 on page `page` at the invoice word, found there.
  static void defineTrigger1(int page) {
    // Writes the state that a finished Add would leave. Since the located page is set, the field
    // dialog can measure from the trigger without asking the host to search.
    PdfTriggerDef& t = AdmPdfState().triggers[0];
    t.ulH = "1.00", t.ulV = "1.00", t.lrH = "1.80", t.lrV = "1.20";
    t.page = "*";
    t.text = "Invoice";
    t.locatedPage = page;
    // The count is set to 1, not raised, so this belongs before any further triggers are defined.
    AdmPdfState().triggerCount = 1;
    AdmPdfState().documentStartPage = page;
  }
  static void defineField(int n, const char* trigger, const char* mask = nullptr) {
    // Numbers count from 1 while the array counts from 0. Gaps are allowed, and tests use them:
    // field 4 without field 3, or field 12. The box is that of "Total", measured from the page.
    PdfFieldDef& f = AdmPdfState().fields[static_cast<size_t>(n - 1)];
    f.ulH = "1.00", f.ulV = "2.00", f.lrH = "1.50", f.lrV = "2.20";
    f.pageOffset = "0";
    f.trigger = trigger;
    f.base = "0";
    if (mask != nullptr) f.mask = mask;
    // Raised on each call, so a number must be defined once only, or the count no longer fits the
    // fields in use.
    ++AdmPdfState().fieldCount;
  }
  static void defineIndex(int n, const char* name, const char* fields) {
    // The fields are given as stored, numbers joined by commas without blanks, as in
    // "FIELD2,FIELD3". Nothing checks that they exist.
    PdfIndexDef& x = AdmPdfState().indexes[static_cast<size_t>(n - 1)];
    x.name = name;
    x.fields = fields;
    x.type = "GROUP";
    x.breakValue = "NO";
    ++AdmPdfState().indexCount;
  }

  ostrell::test::TempDir dir_;
  // Created with its parent, which deletes it as a child window, hence a plain pointer.
  CPdfPageWnd* page_ = nullptr;
  std::unique_ptr<FakeHost> host_;
};

// ---- Trigger dialog ----------------------------------------------------------------------------

TEST_F(PdfDialogsTest, TriggersAreMadeFromTheSelectionWithTheirPageOffsets) {
  PdfIndexerState& st = AdmPdfState();
  // The first trigger is trigger 1 on any page, whatever else would be free.
  select(2, kInvoice, kNumber);
  EXPECT_EQ(wxID_OK, trigger(pd::kModeAdd, 0, [](CPdfTriggerDlg* d) {
    EXPECT_EQ(d->GetTitle(), "Add Trigger");
    EXPECT_EQ(rows(d, pd::kTriggerNumber), std::vector<std::string>{"Trigger 1"});
    EXPECT_EQ(d->getText(pd::kUlh), "1.00");
    EXPECT_EQ(d->getText(pd::kLrh), "2.60");
    EXPECT_EQ(d->getText(pd::kTriggerText), "Invoice Number");
    EXPECT_EQ(d->getRadio(pd::kAnyPage, pd::kOffsetPage), pd::kAnyPage);
    EXPECT_EQ(d->getText(pd::kOffset), "");
    for (int id : {pd::kAnyPage, pd::kOffsetPage, pd::kOffsetLabel, pd::kOffset}) EXPECT_FALSE(d->isEnabled(id)) << id;
    ostrell::test::pressButton(d, kIdOk);
  }));
  ASSERT_TRUE(st.triggers[0].inUse());
  EXPECT_EQ(*st.triggers[0].page, "*");
  EXPECT_EQ(*st.triggers[0].text, "Invoice Number");
  EXPECT_EQ(*st.triggers[0].lrV, "1.20");
  EXPECT_EQ(st.triggers[0].locatedPage, 2);
  // The page of trigger 1 becomes the start of the document, and the offsets of later triggers are
  // counted from it.
  EXPECT_EQ(st.documentStartPage, 2);
  EXPECT_TRUE(st.inDocument);
  EXPECT_EQ(st.triggerCount, 1);
  // The host is given the index, 0 for trigger 1. No redraw is asked for in this run; displayMode
  // has not been set to 1 yet.
  EXPECT_EQ(host_->calls, std::vector<std::string>{"added 0"});

  // Further triggers are offset from trigger 1's page; the dialog does not
  // judge the offset (17 is refused later, when the text is read).
  for (const auto& [page, offset, number] : {std::tuple{5, "3", 2}, std::tuple{19, "17", 3}}) {
    // With the document starting on page 2, page 5 gives 5 - 2 = 3 and page 19 gives 17.
    select(page, kTotal, k99);
    EXPECT_EQ(wxID_OK, trigger(pd::kModeAdd, 0, [&](CPdfTriggerDlg* d) {
      EXPECT_EQ(d->getString(pd::kTriggerNumber, 0), "Trigger " + std::to_string(number));
      // The list offers the numbers still free up to 8: when trigger 2 is next these are 2 to 8,
      // seven rows, and when trigger 3 is next, six.
      EXPECT_EQ(d->count(pd::kTriggerNumber), 9 - number);
      EXPECT_EQ(d->getRadio(pd::kAnyPage, pd::kOffsetPage), pd::kOffsetPage);
      EXPECT_EQ(d->getText(pd::kOffset), offset);
      EXPECT_TRUE(d->isEnabled(pd::kOffset));
      EXPECT_FALSE(d->isEnabled(pd::kAnyPage));
      ostrell::test::pressButton(d, kIdOk);
    }));
    EXPECT_EQ(st.triggers[static_cast<size_t>(number - 1)].page.value_or(""), offset);
    EXPECT_EQ(st.triggers[static_cast<size_t>(number - 1)].text.value_or(""), "Total 99");
  }
  EXPECT_EQ(st.triggerCount, 3);
  EXPECT_EQ(st.documentStartPage, 2);

  // Update shows the stored trigger under its fixed number; what is typed is stored.
  st.displayMode = 1;
  host_->calls.clear();
  EXPECT_EQ(wxID_OK, trigger(pd::kModeUpdate, 1, [](CPdfTriggerDlg* d) {
    EXPECT_EQ(d->GetTitle(), "Update Trigger");
    EXPECT_EQ(rows(d, pd::kTriggerNumber), std::vector<std::string>{"Trigger 2"});
    EXPECT_FALSE(d->isEnabled(pd::kTriggerNumber));
    EXPECT_EQ(d->getText(pd::kOffset), "3");
    EXPECT_EQ(d->getText(pd::kUlv), "2.00");
    type(d, pd::kTriggerText, "Total");
    // An emptied edit is stored as no value at all, not as an empty text, as the check of lrH
    // below shows.
    type(d, pd::kLrh, "");
    ostrell::test::pressButton(d, kIdOk);
  }));
  EXPECT_EQ(*st.triggers[1].text, "Total");
  EXPECT_FALSE(st.triggers[1].lrH.has_value());
  EXPECT_EQ(st.triggerCount, 3);
  // An update leaves the list alone, since the trigger keeps its number, and just has the
  // definitions drawn again.
  EXPECT_EQ(host_->calls, std::vector<std::string>{"refresh"});
  // Trigger 1 keeps any page: its page controls stay shut in update.
  EXPECT_EQ(wxID_CANCEL, trigger(pd::kModeUpdate, 0, [](CPdfTriggerDlg* d) {
    EXPECT_EQ(d->getRadio(pd::kAnyPage, pd::kOffsetPage), pd::kAnyPage);
    for (int id : {pd::kAnyPage, pd::kOffsetPage, pd::kOffsetLabel, pd::kOffset}) EXPECT_FALSE(d->isEnabled(id)) << id;
    ostrell::test::pressButton(d, kIdCancel);
  }));
}

TEST_F(PdfDialogsTest, DeletingATriggerInUseIsRefusedAndTheDialogCloses) {
  PdfIndexerState& st = AdmPdfState();
  defineTrigger1(1);
  // Trigger 2 is a copy with a page offset of its own. Field 1 then names it, so at first both
  // triggers are in use: 2 by the field, and 1 because another trigger counts from it.
  st.triggers[1] = st.triggers[0];
  st.triggers[1].page = "1";
  st.triggerCount = 2;
  defineField(1, "2");
  select(1, kInvoice, kInvoice);
  struct Case {
    int trigger;
    std::vector<int> answers;
    int message;
    bool gone;
  };
  // Trigger 2 while field 1 hangs on it; trigger 1 while trigger 2 exists;
  // then trigger 2 once the field went: asked, No keeps it, Yes deletes it.
  const Case cases[] = {{1, {kIdOk}, pd::kTextInUse, false},
                        {0, {kIdOk}, pd::kTextInUse, false},
                        {1, {kIdNo}, pd::kTextRemove, false},
                        {1, {kIdYes}, pd::kTextRemove, true}};
  st.displayMode = 1;
  // The cases share one state and must keep this order: the field is cleared when the first
  // question is expected, and the delete that succeeds comes last.
  for (const Case& c : cases) {
    if (c.message == pd::kTextRemove) AdmPdfClearField(0);
    host_->calls.clear();
    ScriptedAnswers boxes(c.answers);
    // The dialog ends with OK whether the delete was refused, declined or done, so the outcome has
    // to be read from the message and the state.
    EXPECT_EQ(wxID_OK, trigger(pd::kModeDelete, c.trigger, [](CPdfTriggerDlg* d) {
      EXPECT_EQ(d->GetTitle(), "Delete Trigger");
      for (int id : {pd::kTriggerNumber, pd::kUlh, pd::kTriggerText, pd::kOffset, pd::kPageBox, pd::kLrvLabel})
        EXPECT_FALSE(d->isEnabled(id)) << id;
      ostrell::test::pressButton(d, kIdOk);
    }));
    ASSERT_EQ(boxes.asked().size(), 1u) << c.trigger;
    EXPECT_EQ(boxes.asked()[0].helpId, c.message);
    EXPECT_NE(boxes.asked()[0].text.find("Trigger " + std::to_string(c.trigger + 1)), std::string::npos);
    EXPECT_EQ(!st.triggers[static_cast<size_t>(c.trigger)].inUse(), c.gone);
    EXPECT_EQ(st.triggerCount, c.gone ? 1 : 2);
    // After a real delete the list loses its row first, kind 0 and index 1, and then the
    // definitions are drawn again. A refused or declined delete tells the host nothing.
    EXPECT_EQ(host_->calls, (c.gone ? std::vector<std::string>{"removed 0 1", "refresh"} : std::vector<std::string>{}));
  }
}

// ---- Field dialog ------------------------------------------------------------------------------

TEST_F(PdfDialogsTest, TheTriggerBaseIsOfferedOnlyBelowAndRightOfTheTriggerOnItsPage) {
  PdfIndexerState& st = AdmPdfState();
  // The trigger's corner is 1.00, 1.00 on page 3; the figures on the trigger base are measured
  // from it.
  defineTrigger1(3);
  // On the trigger's page, right of and below it: the box from its corner.
  select(3, kTotal, k99);
  EXPECT_EQ(wxID_OK, field(pd::kModeAdd, 0, [](CPdfFieldDlg* d) {
    EXPECT_EQ(d->GetTitle(), "Add Field");
    EXPECT_EQ(d->count(pd::kFieldNumber), kPdfFieldCount);
    EXPECT_EQ(rows(d, pd::kFieldTrigger), std::vector<std::string>{"Trigger 1"});
    EXPECT_EQ(rows(d, pd::kBase), (std::vector<std::string>{"0", "Trigger"}));
    EXPECT_EQ(d->getText(pd::kSelectedText), "Total 99");
    EXPECT_EQ(d->getText(pd::kOffset), "0");
    EXPECT_EQ(d->getRadio(pd::kSamePage, pd::kTriggerEarlier), pd::kSamePage);
    EXPECT_FALSE(d->isEnabled(pd::kSamePage));
    EXPECT_TRUE(d->isEnabled(pd::kBase));
    EXPECT_EQ(d->getText(pd::kUlh), "1.00");
    // Changing to the trigger base takes the trigger's left top corner from both corners of the
    // box: 1.00, 2.00 to 1.90, 2.20 becomes 0.00, 1.00 to 0.90, 1.20.
    choose(d, pd::kBase, 1);
    EXPECT_EQ(d->getText(pd::kUlh), "0.00");
    EXPECT_EQ(d->getText(pd::kUlv), "1.00");
    EXPECT_EQ(d->getText(pd::kLrh), "0.90");
    EXPECT_EQ(d->getText(pd::kLrv), "1.20");
    // Going back to "0" restores the page figures, so switching to and fro does not subtract the
    // corner twice.
    choose(d, pd::kBase, 0);
    EXPECT_EQ(d->getText(pd::kLrh), "1.90");
    choose(d, pd::kBase, 1);
    type(d, pd::kDefault, "none");
    ostrell::test::pressButton(d, kIdOk);
  }));
  const PdfFieldDef& f = st.fields[0];
  ASSERT_TRUE(f.located());
  // The choice reads "Trigger" but is stored in capitals, and of "Trigger 1" just the number is
  // kept.
  EXPECT_EQ(*f.base, "TRIGGER");
  EXPECT_EQ(*f.trigger, "1");
  EXPECT_EQ(*f.pageOffset, "0");
  EXPECT_EQ(*f.lrV, "1.20");
  EXPECT_EQ(*f.defaultValue, "none");
  EXPECT_FALSE(f.mask.has_value());
  EXPECT_EQ(st.fieldCount, 1);
  EXPECT_EQ(host_->calls, std::vector<std::string>{"refill 1"});

  // Left of the trigger, or on another page: the base stays "0".
  struct Case {
    int page, first, last, offset, indicator;
  };
  // The offset is the selection's page less the trigger's page 3: page 5 gives 2, the trigger
  // lying earlier, and page 1 gives -2, the trigger lying later. The word on page 3 starts at
  // 0.50, left of the trigger's 1.00.
  for (const Case& c : {Case{3, kLeft, kLeft, 0, pd::kSamePage}, Case{5, kTotal, k99, 2, pd::kTriggerEarlier},
                        Case{1, kTotal, k99, -2, pd::kTriggerLater}}) {
    select(c.page, c.first, c.last);
    field(pd::kModeAdd, 0, [&](CPdfFieldDlg* d) {
      EXPECT_EQ(d->getString(pd::kFieldNumber, 0), "Field 2");
      EXPECT_EQ(d->getText(pd::kOffset), std::to_string(c.offset));
      EXPECT_EQ(d->getRadio(pd::kSamePage, pd::kTriggerEarlier), c.indicator);
      EXPECT_FALSE(d->isEnabled(pd::kBase)) << c.page << " " << c.first;
      EXPECT_EQ(d->getText(pd::kUlh), c.first == kLeft ? "0.50" : "1.00");
      // Cancelled, so that nothing is stored and the next case is offered Field 2 again.
      ostrell::test::pressButton(d, kIdCancel);
    });
  }
  // A trigger not found yet is looked for from the current page.
  st.triggers[0].locatedPage = -1;
  // The search finds the trigger on the selection's own page, which makes the offset 0 and opens
  // the base.
  host_->foundPage = 6;
  select(6, kTotal, k99);
  field(pd::kModeAdd, 0, [](CPdfFieldDlg* d) {
    EXPECT_EQ(d->getText(pd::kOffset), "0");
    EXPECT_TRUE(d->isEnabled(pd::kBase));
    ostrell::test::pressButton(d, kIdCancel);
  });
  // A single search, for trigger index 0 from page 6. The runs before it did not search, since the
  // trigger's page was known then.
  EXPECT_EQ(host_->searched, (std::vector<std::pair<int, int>>{{0, 6}}));

  // Without a selection there is nothing to measure from: an update keeps
  // the stored box on the trigger base.
  page_->ClearAreas();
  EXPECT_EQ(wxID_OK, field(pd::kModeUpdate, 0, [](CPdfFieldDlg* d) {
    EXPECT_EQ(d->getSelection(pd::kBase), 1);
    EXPECT_FALSE(d->isEnabled(pd::kBase));
    EXPECT_EQ(d->getText(pd::kUlv), "1.00");
    ostrell::test::pressButton(d, kIdOk);
  }));
  EXPECT_EQ(*f.base, "TRIGGER");
  EXPECT_EQ(*f.ulV, "1.00");
  // Still 0.90: storing an unchanged box does not take the trigger's corner off a second time.
  EXPECT_EQ(*f.lrH, "0.90");
}

TEST_F(PdfDialogsTest, AFieldIsStoredOnlyWithAGoodMaskAndPageOffset) {
  PdfIndexerState& st = AdmPdfState();
  defineTrigger1(1);
  select(1, kTotal, kTotal);
  // Three answers for three refusals: mask and offset together on the first OK, the offset alone
  // on the second.
  ScriptedAnswers boxes({kIdOk, kIdOk, kIdOk});
  EXPECT_EQ(wxID_OK, field(pd::kModeAdd, 0, [&](CPdfFieldDlg* d) {
    // Both checks speak, in order, and the dialog stays open.
    type(d, pd::kMask, "##A");
    // 17 is refused here, while -16 is accepted further down.
    type(d, pd::kOffset, "17");
    ostrell::test::pressButton(d, kIdOk);
    ASSERT_EQ(boxes.asked().size(), 2u);
    EXPECT_EQ(boxes.asked()[0].helpId, pd::kTextBadMask);
    EXPECT_NE(boxes.asked()[0].text.find("@#^%="), std::string::npos);
    EXPECT_EQ(boxes.asked()[1].helpId, pd::kTextBadOffset);
    EXPECT_EQ(d->GetReturnCode(), 0);
    // Nothing is written while a check fails, so the field remains free.
    EXPECT_FALSE(st.fields[0].inUse());
    // An empty offset is refused too.
    type(d, pd::kMask, "##");
    type(d, pd::kOffset, "");
    ostrell::test::pressButton(d, kIdOk);
    ASSERT_EQ(boxes.asked().size(), 3u);
    EXPECT_EQ(boxes.asked()[2].helpId, pd::kTextBadOffset);
    EXPECT_FALSE(st.fields[0].inUse());
    // A constant shuts the place on the page; cleared, it opens it again.
    type(d, pd::kConstant, "X");
    for (int id : {pd::kUlh, pd::kOffset, pd::kMask, pd::kFieldTrigger, pd::kDefault, pd::kSelectedText})
      EXPECT_FALSE(d->isEnabled(id)) << id;
    type(d, pd::kConstant, "");
    for (int id : {pd::kUlh, pd::kOffset, pd::kMask, pd::kFieldTrigger, pd::kBase, pd::kDefault})
      EXPECT_TRUE(d->isEnabled(id)) << id;
    type(d, pd::kOffset, "-16");
    ostrell::test::pressButton(d, kIdOk);
  }));
  EXPECT_EQ(boxes.asked().size(), 3u);
  EXPECT_EQ(*st.fields[0].mask, "##");
  EXPECT_EQ(*st.fields[0].pageOffset, "-16");
  EXPECT_EQ(*st.fields[0].base, "0");

  // A constant is all a field without a place holds.
  EXPECT_EQ(wxID_OK, field(pd::kModeAdd, 0, [](CPdfFieldDlg* d) {
    EXPECT_EQ(d->getString(pd::kFieldNumber, 0), "Field 2");
    type(d, pd::kConstant, "BRANCH 7");
    // This mask would be refused for a field with a place. Beside a constant it is neither judged
    // nor stored.
    type(d, pd::kMask, "bad");
    ostrell::test::pressButton(d, kIdOk);
  }));
  const PdfFieldDef& c = st.fields[1];
  EXPECT_EQ(c.constant.value_or(""), "BRANCH 7");
  EXPECT_FALSE(c.located() || c.mask || c.trigger || c.pageOffset);
  EXPECT_EQ(st.fieldCount, 2);
  // Updated, it shows the constant with everything else shut.
  EXPECT_EQ(wxID_CANCEL, field(pd::kModeUpdate, 1, [](CPdfFieldDlg* d) {
    EXPECT_EQ(d->getText(pd::kConstant), "BRANCH 7");
    EXPECT_FALSE(d->isEnabled(pd::kFieldNumber));
    EXPECT_FALSE(d->isEnabled(pd::kUlh));
    ostrell::test::pressButton(d, kIdCancel);
  }));
}

TEST_F(PdfDialogsTest, IndexesDecideAFieldsMaskAndItsDelete) {
  PdfIndexerState& st = AdmPdfState();
  defineTrigger1(1);
  defineField(1, "1", "##");
  defineField(2, "1");
  defineField(3, "1");
  // Index 1 ties fields 2 and 3 together and leaves field 1 out, the difference that the mask and
  // the delete hang on below.
  defineIndex(1, "ACCOUNT", "FIELD2,FIELD3");
  select(1, kTotal, kTotal);
  // In a two-field index a field has no mask; alone it has.
  for (const auto& [target, allowed] : {std::pair{1, false}, std::pair{0, true}}) {
    // The init-capture makes a plain variable of the structured binding, because a lambda before
    // C++20 cannot capture the binding itself.
    field(pd::kModeUpdate, target, [&, allowed = allowed](CPdfFieldDlg* d) {
      EXPECT_EQ(d->isEnabled(pd::kMask), allowed);
      EXPECT_EQ(d->isEnabled(pd::kMaskLabel), allowed);
      ostrell::test::pressButton(d, kIdCancel);
    });
  }
  // The update keeps the stored box and base; the mask is stored as changed.
  EXPECT_EQ(wxID_OK, field(pd::kModeUpdate, 0, [](CPdfFieldDlg* d) {
    EXPECT_EQ(d->getText(pd::kMask), "##");
    EXPECT_EQ(d->getSelection(pd::kFieldTrigger), 0);
    type(d, pd::kMask, "@@");
    ostrell::test::pressButton(d, kIdOk);
  }));
  EXPECT_EQ(*st.fields[0].mask, "@@");
  EXPECT_EQ(*st.fields[0].ulV, "2.00");
  EXPECT_EQ(st.fieldCount, 3);

  // Field 2 is named by index 1: refused; field 1 is not: asked and deleted.
  st.displayMode = 1;
  {
    ScriptedAnswers boxes({kIdOk});
    // A refused delete still ends the dialog with OK; that the field is left in use shows the
    // refusal.
    EXPECT_EQ(wxID_OK, field(pd::kModeDelete, 1, [](CPdfFieldDlg* d) {
      EXPECT_EQ(d->GetTitle(), "Delete Field");
      for (int id : {pd::kConstant, pd::kConstantLabel, pd::kUlh, pd::kBase, pd::kMask}) EXPECT_FALSE(d->isEnabled(id)) << id;
      ostrell::test::pressButton(d, kIdOk);
    }));
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].helpId, pd::kTextInUse);
    EXPECT_NE(boxes.asked()[0].text.find("Field 2"), std::string::npos);
    EXPECT_TRUE(st.fields[1].inUse());
  }
  // An index of field 12 does not name field 1.
  defineField(12, "1");
  // The names must be compared whole: a plain search for FIELD1 would also find it at the start of
  // FIELD12 and refuse the delete.
  defineIndex(2, "AMOUNT", "FIELD12");
  host_->calls.clear();
  ScriptedAnswers yes({kIdYes});
  field(pd::kModeDelete, 0, [](CPdfFieldDlg* d) { ostrell::test::pressButton(d, kIdOk); });
  ASSERT_EQ(yes.asked().size(), 1u);
  EXPECT_EQ(yes.asked()[0].helpId, pd::kTextRemove);
  EXPECT_FALSE(st.fields[0].inUse());
  // Three fields and field 12 make four; less the deleted one, three are left.
  EXPECT_EQ(st.fieldCount, 3);
  EXPECT_EQ(host_->calls, (std::vector<std::string>{"removed 1 0", "refresh"}));
}

// ---- Index dialog ------------------------------------------------------------------------------

TEST_F(PdfDialogsTest, AnIndexTakesFieldsFromTheListAndAFreeName) {
  PdfIndexerState& st = AdmPdfState();
  defineTrigger1(1);
  defineField(1, "1");
  defineField(2, "1");
  // Field 4 leaves a gap after field 2 and has a mask, so it can stand in an index by itself only.
  defineField(4, "1", "##");
  defineIndex(2, "ACCOUNT", "FIELD4");
  ScriptedAnswers boxes({kIdOk, kIdOk, kIdOk});
  EXPECT_EQ(wxID_OK, index(pd::kModeAdd, 0, [&](CPdfIndexDlg* d) {
    EXPECT_EQ(d->GetTitle(), "Add Index");
    // Index 2 is taken, so the free numbers run 1, 3 and onwards; the name ACCOUNT is missing from
    // the names for the same reason.
    EXPECT_EQ(d->getString(pd::kIndexNumber, 0), "Index 1");
    EXPECT_EQ(d->getString(pd::kIndexNumber, 1), "Index 3");
    EXPECT_EQ(rows(d, pd::kIndexName), (std::vector<std::string>{"INVDATE", "AMOUNT"}));
    EXPECT_EQ(rows(d, pd::kIndexType), std::vector<std::string>{"GROUP"});
    EXPECT_EQ(rows(d, pd::kAvailable), (std::vector<std::string>{"Field 1", "Field 2", "Field 4"}));
    EXPECT_EQ(d->getRadio(pd::kBreakYes, pd::kBreakNo), pd::kBreakNo);
    EXPECT_FALSE(d->isEnabled(pd::kBreakYes));
    // Nothing in the index: refused.
    ostrell::test::pressButton(d, kIdOk);
    EXPECT_EQ(boxes.asked().back().helpId, pd::kTextNoField);
    // The masked field goes with no other.
    pick(d, pd::kAvailable, {0, 2});
    // Rows 0 and 2 are Field 1 and the masked Field 4, which cannot be added together.
    EXPECT_FALSE(d->isEnabled(pd::kAddField));
    pick(d, pd::kAvailable, {0, 1});
    // Each pick shows the page of the first selected field, which is field index 0 both times.
    EXPECT_EQ(host_->shownFields, (std::vector<int>{0, 0}));
    EXPECT_TRUE(d->isEnabled(pd::kAddField));
    ostrell::test::pressButton(d, pd::kAddField);
    EXPECT_EQ(rows(d, pd::kInIndex), (std::vector<std::string>{"Field 1", "Field 2"}));
    // The rows move up once fields are added: row 0, picked next, is now Field 4. It is refused
    // because the index already holds fields and Field 4 has a mask.
    EXPECT_EQ(rows(d, pd::kAvailable), std::vector<std::string>{"Field 4"});
    EXPECT_FALSE(d->isEnabled(pd::kAddField));
    pick(d, pd::kAvailable, {0});
    EXPECT_FALSE(d->isEnabled(pd::kAddField));
    // A name that is empty or taken is refused.
    d->setText(pd::kIndexName, "");
    ostrell::test::pressButton(d, kIdOk);
    EXPECT_EQ(boxes.asked().back().helpId, pd::kTextNoName);
    d->setText(pd::kIndexName, "ACCOUNT");
    ostrell::test::pressButton(d, kIdOk);
    EXPECT_EQ(boxes.asked().back().helpId, pd::kTextNameTaken);
    // The refusals have left the dialog open and index 1 unwritten, so the good name below can
    // still be given in the same run.
    EXPECT_EQ(d->GetReturnCode(), 0);
    EXPECT_FALSE(st.indexes[0].inUse());
    d->setText(pd::kIndexName, "INVDATE");
    ostrell::test::pressButton(d, kIdOk);
  }));
  EXPECT_EQ(boxes.asked().size(), 3u);
  const PdfIndexDef& x = st.indexes[0];
  EXPECT_EQ(x.name.value_or(""), "INVDATE");
  EXPECT_EQ(x.fields.value_or(""), "FIELD1,FIELD2");
  EXPECT_EQ(x.type.value_or(""), "GROUP");
  EXPECT_EQ(x.breakValue.value_or(""), "NO");
  EXPECT_EQ(st.indexCount, 2);
  EXPECT_EQ(host_->calls, std::vector<std::string>{"refill 2"});

  // Update: taking a field out with break NO offers and chooses YES.
  EXPECT_EQ(wxID_OK, index(pd::kModeUpdate, 0, [](CPdfIndexDlg* d) {
    // For an update the list holds the indexes in use, where Add listed the free numbers.
    EXPECT_EQ(rows(d, pd::kIndexNumber), (std::vector<std::string>{"Index 1", "Index 2"}));
    EXPECT_EQ(d->getText(pd::kIndexName), "INVDATE");
    EXPECT_EQ(rows(d, pd::kInIndex), (std::vector<std::string>{"Field 1", "Field 2"}));
    EXPECT_FALSE(d->isEnabled(pd::kRemoveField));
    pick(d, pd::kInIndex, {1});
    EXPECT_TRUE(d->isEnabled(pd::kRemoveField));
    ostrell::test::pressButton(d, pd::kRemoveField);
    EXPECT_FALSE(d->isEnabled(pd::kRemoveField));
    // With both fields in the index the break was NO; with one left YES can be chosen, and the
    // dialog chooses it.
    EXPECT_EQ(d->getRadio(pd::kBreakYes, pd::kBreakNo), pd::kBreakYes);
    EXPECT_TRUE(d->isEnabled(pd::kBreakYes));
    // Another index chosen is shown in place of this one.
    choose(d, pd::kIndexNumber, 1);
    EXPECT_EQ(d->getText(pd::kIndexName), "ACCOUNT");
    EXPECT_EQ(rows(d, pd::kInIndex), std::vector<std::string>{"Field 4"});
    // Showing another index drops the changes not yet confirmed with OK. Index 1 comes back with
    // both fields, so the removal is done a second time before OK.
    choose(d, pd::kIndexNumber, 0);
    pick(d, pd::kInIndex, {1});
    ostrell::test::pressButton(d, pd::kRemoveField);
    ostrell::test::pressButton(d, kIdOk);
  }));
  EXPECT_EQ(x.fields.value_or(""), "FIELD1");
  EXPECT_EQ(x.breakValue.value_or(""), "YES");
  EXPECT_EQ(st.indexCount, 2);
}

TEST_F(PdfDialogsTest, AnIndexIsDeletedAsTheListWindowChoseIt) {
  PdfIndexerState& st = AdmPdfState();
  defineField(1, "1");
  defineIndex(1, "ACCOUNT", "FIELD1");
  defineIndex(3, "AMOUNT", "FIELD1");
  // The position passed below is 1, but with this flag the dialog takes the list's row 2 instead,
  // which is index 3.
  st.fromListWindow = true;
  host_->listSelected = 2;
  // No comes first: it leaves the index in place for the second run, which deletes it.
  for (int answer : {kIdNo, kIdYes}) {
    ScriptedAnswers boxes({answer});
    host_->calls.clear();
    index(pd::kModeDelete, 1, [](CPdfIndexDlg* d) {
      EXPECT_EQ(d->GetTitle(), "Delete Index");
      EXPECT_EQ(d->getString(pd::kIndexNumber, d->getSelection(pd::kIndexNumber)), "Index 3");
      EXPECT_EQ(d->getText(pd::kIndexName), "AMOUNT");
      for (int id : {pd::kIndexNumber, pd::kIndexName, pd::kAvailable, pd::kInIndex, pd::kBreakNo, pd::kAddField})
        EXPECT_FALSE(d->isEnabled(id)) << id;
      ostrell::test::pressButton(d, kIdOk);
    });
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].helpId, pd::kTextRemove);
    EXPECT_NE(boxes.asked()[0].text.find("Index 3"), std::string::npos);
  }
  EXPECT_FALSE(st.indexes[2].inUse());
  EXPECT_TRUE(st.indexes[0].inUse());
  EXPECT_EQ(st.indexCount, 1);
  // Both numbers are 2 by chance of the data: the kind for indexes and the position of index 3. No
  // redraw follows, since displayMode is not 1.
  EXPECT_EQ(host_->calls, std::vector<std::string>{"removed 2 2"});
}

// ---- Parameter sheet ------------------------------------------------------------------------------

TEST_F(PdfDialogsTest, TheSheetChecksIndexStartByAndCancelPutsTheValuesBack) {
  PdfIndexerState& st = AdmPdfState();
  // Given in small letters; the sheet must still find its CM row, and CM is what it stores.
  AdmPdfSetKeyword("cm", kPdfKwCoordinates);
  AdmPdfSetKeyword("1", kPdfKwIndexStartBy);
  AdmPdfSetKeyword("/fonts", kPdfKwFontLib);
  // Cancel restores from this copy, so it has to match the keywords before the sheet is run.
  st.saved = st.keywords;
  auto run = [this](const std::function<void(CPDFIndxrPropSheet*)>& steps) {
    return driveModal<CPDFIndxrPropSheet>([this] { return AdmPdfRunParameterSheet(*host_); }, steps);
  };
  ScriptedAnswers boxes;
  EXPECT_EQ(wxID_OK, run([&](CPDFIndxrPropSheet* s) {
    EXPECT_EQ(s->GetTitle(), "Indexer Parameters");
    CPDFOutputPage* page = s->outputPage();
    auto* units = dynamic_cast<wxChoice*>(page->item(ps::kCoordinates));
    ASSERT_NE(units, nullptr);
    EXPECT_EQ(units->GetCount(), 3u);
    EXPECT_EQ(units->GetStringSelection(), "CM");
    EXPECT_EQ(page->getText(ps::kFontLib), "/fonts");
    EXPECT_EQ(page->getText(ps::kTempDir), "");
    for (const char* bad : {"12a", "0", "", "-3"}) {
      // The message comes up inside pressOk, so its answer must be in the script beforehand.
      boxes.push(kIdOk);
      page->setText(ps::kIndexStartBy, bad);
      EXPECT_FALSE(s->pressOk()) << bad;
      EXPECT_EQ(boxes.asked().back().helpId, ps::kTextBadIndexStartBy) << bad;
    }
    EXPECT_EQ(boxes.asked().size(), 4u);
    // Blanks around the number are accepted and taken off: "12" is stored.
    page->setText(ps::kIndexStartBy, " 12 ");
    page->setText(ps::kTempDir, "/tmp/work");
    EXPECT_TRUE(s->pressOk());
  }));
  EXPECT_EQ(boxes.asked().size(), 4u);
  EXPECT_EQ(st.keywords[kPdfKwIndexStartBy].value_or(""), "12");
  EXPECT_EQ(st.keywords[kPdfKwCoordinates].value_or(""), "CM");
  EXPECT_EQ(st.keywords[kPdfKwTempDir].value_or(""), "/tmp/work");
  // OK also renews the saved copy, which makes these values the ones a later Cancel goes back to.
  EXPECT_EQ(st.saved, st.keywords);

  // Cancel after the page stored a change puts the saved values back.
  EXPECT_EQ(wxID_CANCEL, run([&](CPDFIndxrPropSheet* s) {
    CPDFOutputPage* page = s->outputPage();
    page->setText(ps::kFontLib, "");
    dynamic_cast<wxChoice*>(page->item(ps::kCoordinates))->SetSelection(2);
    // Leaving the page writes its values into the keywords at once, before the sheet is closed.
    // The emptied font library becomes no value and row 2 becomes MM. Cancel therefore has
    // something to undo.
    EXPECT_TRUE(page->OnKillActive());
    EXPECT_FALSE(st.keywords[kPdfKwFontLib].has_value());
    EXPECT_EQ(st.keywords[kPdfKwCoordinates].value_or(""), "MM");
    s->pressCancel();
  }));
  EXPECT_EQ(st.keywords[kPdfKwFontLib].value_or(""), "/fonts");
  EXPECT_EQ(st.keywords[kPdfKwCoordinates].value_or(""), "CM");
}

// ---- Typed and clicked ------------------------------------------------------------------------------

// The pointer on the control's point (a fraction of its size), then a click
// or a double-click through the X server.
void pointAt(wxWindow* control, double fx, double fy) {
  // The simulator moves the real pointer in screen coordinates, so the control must be shown and
  // placed. The pause lets the movement be handled before a click follows.
  const wxRect r = control->GetScreenRect();
  wxUIActionSimulator().MouseMove(r.GetLeft() + static_cast<int>(r.GetWidth() * fx), r.GetTop() + static_cast<int>(r.GetHeight() * fy));
  idle(100);
}
void clickAt(wxWindow* control, double fx = 0.5, double fy = 0.5) {
  pointAt(control, fx, fy);
  wxUIActionSimulator().MouseClick();
  idle(200);
}
// Takes the height in pixels from the top edge, not as a fraction, so that the first row of a list
// is hit however tall the list is.
void doubleClickAt(wxWindow* control, double fx, int y) {
  const wxRect r = control->GetScreenRect();
  wxUIActionSimulator().MouseMove(r.GetLeft() + static_cast<int>(r.GetWidth() * fx), r.GetTop() + y);
  idle(100);
  wxUIActionSimulator().MouseDblClick();
  idle(300);
}
// Shows the dialog as its modal run would, for the keys and the pointer.
void showForInput(wxWindow* d) {
  // The steps run in place of the modal loop, which would have shown the window. Keys and pointer
  // need it on the screen and in front, and the pause gives the window system time for that.
  d->Show();
  d->Raise();
  idle(300);
}

TEST_F(PdfDialogsTest, KeysAndClicksMakeTheDefinitionsAndSetTheParameters) {
  PdfIndexerState& st = AdmPdfState();
  parent()->Show();
  idle(200);
  // A drag over "Invoice Number" on page 2 selects them.
  page_->GoToPage(2);
  {
    // Words are measured when painted.
    const wxSize client = page_->GetClientSize();
    // Painting into a bitmap of the client size gives the words their pixel boxes without
    // depending on when the window itself is painted.
    ostrell::gdi::Bitmap picture(client.x, client.y, ostrell::gdi::rgb(1, 2, 3));
    ostrell::gdi::MemoryContext memory(picture);
    page_->Render(memory.dc());
  }
  ASSERT_GE(page_->Words().size(), 2u);
  const PdfWord& invoice = page_->Words()[0];
  const PdfWord& numberWord = page_->Words()[1];
  // Both points lie a few pixels inside their words. The drag just touches "Number", yet the whole
  // word is taken.
  const wxPoint from(invoice.left + 2, invoice.top + 5), to(numberWord.left + 3, numberWord.top + 5);
  // These events go directly to the page window. The button state matters: it is down for the
  // press and the movement, which makes the movement a drag, and up for the release.
  auto mouse = [this](wxEventType type, wxPoint at, bool down) {
    wxMouseEvent e(type);
    e.m_x = at.x;
    e.m_y = at.y;
    e.m_leftDown = down;
    e.SetEventObject(page_);
    page_->GetEventHandler()->ProcessEvent(e);
  };
  mouse(wxEVT_LEFT_DOWN, from, true);
  mouse(wxEVT_MOTION, to, true);
  mouse(wxEVT_LEFT_UP, to, false);
  PdfSelection chosen;
  ASSERT_TRUE(AdmPdfFirstSelection(page_, chosen));
  EXPECT_STREQ(chosen.text, "Invoice Number");

  // The trigger: its text typed over, Enter for OK.
  EXPECT_EQ(wxID_OK, trigger(pd::kModeAdd, 0, [](CPdfTriggerDlg* d) {
    showForInput(d);
    ostrell::test::pictureForDeveloper(d, "pdf-trigger-dialog");
    auto* text = dynamic_cast<wxTextCtrl*>(d->item(pd::kTriggerText));
    ASSERT_NE(text, nullptr);
    text->SetFocus();
    text->SelectAll();
    // With the old text selected, the first key replaces it. Return then presses OK through the
    // dialog, and the pause below lets that take effect.
    EXPECT_TRUE(ostrell::test::typeKeysHeld(text, {'i', 'n', 'v', WXK_RETURN}));
    idle(200);
  }));
  EXPECT_EQ(st.triggers[0].text.value_or(""), "inv");
  // The left edge of the word itself, not the point two pixels further in where the drag began.
  EXPECT_EQ(st.triggers[0].ulH.value_or(""), "1.00");

  // Two fields on the trigger base: the total, then the number; the default
  // is typed, OK clicked.
  for (const auto& [first, last, ulh] : {std::tuple{kTotal, k99, "0.00"}, std::tuple{k4711, k4711, "1.70"}}) {
    select(2, first, last);
    EXPECT_EQ(wxID_OK, field(pd::kModeAdd, 0, [&, ulh = ulh](CPdfFieldDlg* d) {
      showForInput(d);
      ostrell::test::pictureForDeveloper(d, "pdf-field-dialog");
      choose(d, pd::kBase, 1);
      // "Total" starts where the trigger does, 1.00 - 1.00 = 0.00, and "4711" at 2.70 - 1.00 =
      // 1.70. The latter is on the trigger's own line, so the trigger base is open at equal height
      // too.
      EXPECT_EQ(d->getText(pd::kUlh), ulh);
      wxWindow* value = d->item(pd::kDefault);
      value->SetFocus();
      EXPECT_TRUE(ostrell::test::typeKeysHeld(value, {'n', 'a'}));
      clickAt(d->item(kIdOk));
    }));
  }
  EXPECT_EQ(st.fields[0].base.value_or(""), "TRIGGER");
  EXPECT_EQ(st.fields[0].defaultValue.value_or(""), "na");
  EXPECT_EQ(st.fields[1].ulH.value_or(""), "1.70");
  EXPECT_EQ(st.fieldCount, 2);

  // The index: both fields double-clicked over, OK clicked.
  EXPECT_EQ(wxID_OK, index(pd::kModeAdd, 0, [](CPdfIndexDlg* d) {
    showForInput(d);
    wxWindow* available = d->item(pd::kAvailable);
    doubleClickAt(available, 0.5, 10);
    // The same spot again: the first double-click moved Field 1 over, and Field 2 has come up to
    // the first row.
    doubleClickAt(available, 0.5, 10);
    EXPECT_EQ(rows(d, pd::kInIndex), (std::vector<std::string>{"Field 1", "Field 2"}));
    ostrell::test::pictureForDeveloper(d, "pdf-index-dialog");
    clickAt(d->item(kIdOk));
  }));
  // No name was typed; the dialog had put the first free one in place.
  EXPECT_EQ(st.indexes[0].name.value_or(""), "ACCOUNT");
  EXPECT_EQ(st.indexes[0].fields.value_or(""), "FIELD1,FIELD2");

  // Deleting the field the index names: Enter, refused, closed.
  {
    ScriptedAnswers boxes({kIdOk});
    EXPECT_EQ(wxID_OK, field(pd::kModeDelete, 1, [](CPdfFieldDlg* d) {
      showForInput(d);
      // The keys go to the OK button, so Return presses it and starts the delete, which the index
      // naming field 2 then refuses.
      EXPECT_TRUE(ostrell::test::typeKeysHeld(d->item(kIdOk), {WXK_RETURN}));
      idle(200);
    }));
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].helpId, pd::kTextInUse);
    EXPECT_TRUE(st.fields[1].inUse());
  }

  // The sheet: 0 refused on Enter, 7 taken; a font library typed and Esc.
  AdmPdfSetKeyword("IN", kPdfKwCoordinates);
  AdmPdfSetKeyword("1", kPdfKwIndexStartBy);
  st.saved = st.keywords;
  auto sheet = [this](const std::function<void(CPDFIndxrPropSheet*)>& steps) {
    return driveModal<CPDFIndxrPropSheet>([this] { return AdmPdfRunParameterSheet(*host_); }, steps);
  };
  ScriptedAnswers boxes({kIdOk});
  EXPECT_EQ(wxID_OK, sheet([&](CPDFIndxrPropSheet* s) {
    showForInput(s);
    ostrell::test::pictureForDeveloper(s, "pdf-indexer-sheet");
    auto* startBy = dynamic_cast<wxTextCtrl*>(s->outputPage()->item(ps::kIndexStartBy));
    ASSERT_NE(startBy, nullptr);
    startBy->SetFocus();
    startBy->SelectAll();
    EXPECT_TRUE(ostrell::test::typeKeysHeld(startBy, {'0', WXK_RETURN}));
    idle(200);
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].helpId, ps::kTextBadIndexStartBy);
    // The refused 0 leaves the sheet up, so the right number can be typed in the same run.
    EXPECT_TRUE(s->IsShown());
    // Focus and selection are set again after the message box, so that 7 replaces the 0 and does
    // not follow it.
    startBy->SetFocus();
    startBy->SelectAll();
    EXPECT_TRUE(ostrell::test::typeKeysHeld(startBy, {'7', WXK_RETURN}));
    idle(200);
    EXPECT_FALSE(s->IsShown());
  }));
  EXPECT_EQ(st.keywords[kPdfKwIndexStartBy].value_or(""), "7");
  EXPECT_EQ(st.saved[kPdfKwIndexStartBy].value_or(""), "7");
  EXPECT_EQ(wxID_CANCEL, sheet([&](CPDFIndxrPropSheet* s) {
    showForInput(s);
    wxWindow* fonts = s->outputPage()->item(ps::kFontLib);
    fonts->SetFocus();
    // The letter reaches the edit but not the keywords, as Esc leaves the sheet by way of Cancel.
    EXPECT_TRUE(ostrell::test::typeKeysHeld(fonts, {'f', WXK_ESCAPE}));
    idle(200);
    EXPECT_FALSE(s->IsShown());
  }));
  EXPECT_FALSE(st.keywords[kPdfKwFontLib].has_value());
  // The 7 confirmed in the run before is in the saved copy, so this Cancel goes back to it and not
  // to the 1 set at the start.
  EXPECT_EQ(st.keywords[kPdfKwIndexStartBy].value_or(""), "7");
}

}  // namespace
