// The graphical PDF indexer on small hand-written text dumps: opening with
// good and bad parameter texts, locating the document as the user moves from
// page to page, the definitions shown on a page and the focus among them,
// find with its wrap, the definition list's jumps, the add commands up to
// their dialogs, and the text handed back to the indexer page on closing.
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/treectrl.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/commands.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/appl_pages.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/admin/object_list.h"
#include "tav/admin/pdf_indexer.h"
#include "tav/admin/pdf_indexer_dialogs.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/pdf_page_wnd.h"
#include "tav/admin/print_sample.h"
#include "tav/admin/routines.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"
#include "tests/tav/admin/indexer_test_support.h"

namespace {

using namespace adm_indexer_test;
namespace pi = adm_pdf_indexer;

int gBeeps = 0;
std::vector<int> gDialogs;

// Ten pages; documents start on pages 3 and 7 (INVOICE at the top, DETAIL
// on the page after). "Needle" stands on page 2 only; "Total" on pages 4 and 8.
std::string sampleDump(bool detailOnPage4 = true) {
  std::string d;
  for (int p = 1; p <= 10; ++p) {
    d += pdfDumpPageMarker(p);
    if (p == 3 || p == 7) {
      d += pdfDumpWord("INVOICE", 1, 1, 1.8, 1.2) + pdfDumpWord("No", 2, 1, 2.3, 1.2) +
           pdfDumpWord("4711", 2.4, 1, 2.9, 1.2);
    } else if ((p == 4 && detailOnPage4) || p == 8) {
      d += pdfDumpWord("DETAIL", 1, 1, 1.6, 1.2) + pdfDumpWord("Total", 1, 2, 1.5, 2.2);
    } else {
      d += pdfDumpWord(p == 2 ? "Needle" : "Filler", 1, 3, 1.6, 3.2);
    }
  }
  return d + "\n";
}

const std::string kTriggers =
    "COORDINATES=IN\r\nINDEXSTARTBY=3\r\n"
    "TRIGGER1=UL(1,1),LR(1.8,1.2),*,'INVOICE'\r\n"
    "TRIGGER2=UL(1,1),LR(1.6,1.2),1,'DETAIL'\r\n";
// A field beside trigger 1's text (BASE=TRIGGER) and one on the next page.
const std::string kFields =
    "FIELD1=UL(1.4,0),LR(1.9,0.2),0,(TRIGGER=1,BASE=TRIGGER)\r\n"
    "FIELD2=UL(1,2),LR(1.5,2.2),1,(TRIGGER=1,BASE=0)\r\n";

class PdfIndexerTest : public ostrell::test::GuiTest {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(adm_indexer_test::startClientServices()); }
  void SetUp() override {
    GuiTest::SetUp();
    ASSERT_TRUE(adm_indexer_test::useLanguageLibrary());
    AdmParms().text.clear();
    gBeeps = 0;
    gDialogs.clear();
    CPdfIndexerDlg::beep = [] { ++gBeeps; };
    CPdfIndexerDlg::dialogHook = [](int kind, PdfIndexerHost&) {
      gDialogs.push_back(kind);
      return static_cast<int>(kIdCancel);
    };
  }
  void TearDown() override {
    if (window_ != nullptr) {
      window_->Destroy();
      ostrell::test::processPending();
    }
    CPdfIndexerDlg::popupHook = nullptr;
    CPdfIndexerDlg::dialogHook = nullptr;
    AdmPdfResetState();
    GuiTest::TearDown();
  }
  // Opens the window on the dump with the text in the slot; false when it
  // ended at once. The messages shown on the way are in shown_.
  bool open(const std::string& text, const std::string& dump = sampleDump()) {
    const std::string path = dir_.write("sample.dmp", dump).string();
    ScriptedFileAnswers files;
    files.push(path);
    ScriptedAnswers boxes({kIdOk, kIdOk, kIdOk});
    AdmParms().text = text;
    window_ = new CPdfIndexerDlg(parent(), text);
    const bool ok = window_->create();
    shown_ = boxes.texts();
    if (!ok) {
      window_->Destroy();
      window_ = nullptr;
    }
    return ok;
  }
  CPdfPageWnd* page() const { return window_->Page(); }
  void run(int command) { ostrell::ui::sendCommandEvent(window_, command); }
  std::vector<PdfSelection> areas() const {
    std::vector<PdfSelection> out(64);
    out.resize(static_cast<size_t>(page()->GetAreas(out.data(), 64)));
    return out;
  }
  static PdfSelection box(double ulh, double ulv, double lrh, double lrv, char kind = 'B') {
    PdfSelection s;
    s.ulh = ulh;
    s.ulv = ulv;
    s.lrh = lrh;
    s.lrv = lrv;
    s.kind = kind;
    return s;
  }
  void goTo(int p) { window_->AdmPdfGoToPage(p, true); }

  ostrell::test::TempDir dir_;
  CPdfIndexerDlg* window_ = nullptr;
  std::vector<std::string> shown_;
};

// ---- Opening ------------------------------------------------------------------------------------

TEST_F(PdfIndexerTest, OpeningWithoutTextTakesTheDefaultsAndShowsTheBars) {
  ASSERT_TRUE(open(""));
  const PdfIndexerState& s = AdmPdfState();
  EXPECT_EQ(s.keywords[kPdfKwCoordinates].value_or("?"), "IN");
  EXPECT_EQ(s.keywords[kPdfKwIndexStartBy].value_or("?"), "1");
  EXPECT_EQ(s.saved[kPdfKwCoordinates].value_or("?"), "IN");
  EXPECT_TRUE(AdmParms().text.empty()) << "the slot is consumed";
  EXPECT_EQ(page()->GetPageCount(), 10);
  EXPECT_EQ(page()->GetZoom(), 100);
  EXPECT_EQ(window_->GetTitle().utf8_string(), "Graphical PDF Indexer - " + window_->DumpPath());
  EXPECT_EQ(window_->PaneText(pi::kPanePage), "Page 1 of 10");
  EXPECT_EQ(window_->PaneText(pi::kPaneZoom), "Zoom 100%");
  EXPECT_EQ(window_->PaneText(pi::kPaneMode), AdmLoadText(pi::kTextSelectionMode));
  EXPECT_EQ(window_->PaneText(pi::kPaneMessage), AdmLoadText(pi::kTextIdle));
  for (int cmd : {pi::kCmdPreviousPage, pi::kCmdFindNext, pi::kCmdFindPrevious, pi::kCmdEndFind, pi::kCmdAddTrigger,
                  pi::kCmdAddIndex, pi::kCmdAddField, pi::kCmdUnused, pi::kCmdUpdate})
    EXPECT_FALSE(window_->IsCommandEnabled(cmd)) << cmd;
  EXPECT_TRUE(window_->IsCommandEnabled(pi::kCmdNextPage));
  EXPECT_TRUE(window_->IsCommandEnabled(pi::kCmdGoToPage));
}

TEST_F(PdfIndexerTest, UnusableTextsAndDumpsEndTheOpeningAndLeaveTheSlotEmpty) {
  struct Case {
    std::string text;
    std::string dump;
    std::vector<std::string> messages;
  };
  const std::string bad = "The indexer parameters cannot be read; the graphical indexer does not open.";
  const Case cases[] = {
      {"INDEXSTARTBY=0\r\n", sampleDump(), {"The value \"0\" of INDEXSTARTBY is not valid.", bad}},
      {"INDEXSTARTBY=10000\r\n", sampleDump(), {"The value \"10000\" of INDEXSTARTBY is not valid.", bad}},
      {"COORDINATES=INCH\r\n", sampleDump(), {"The value \"INCH\" of COORDINATES is not valid.", bad}},
      {"COORDINATES=PT\r\n", sampleDump(), {"The value \"PT\" of COORDINATES is not valid.", bad}},
      {"", "no page marker here\n", {}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(open(c.text, c.dump)) << c.text;
    if (c.messages.empty()) {
      ASSERT_EQ(shown_.size(), 1u);
      EXPECT_NE(shown_[0].find("cannot be read, or it holds no page"), std::string::npos) << shown_[0];
      EXPECT_NE(shown_[0].find("sample.dmp"), std::string::npos);
    } else {
      EXPECT_EQ(shown_, c.messages) << c.text;
    }
    EXPECT_TRUE(AdmParms().text.empty());
    EXPECT_FALSE(AdmPdfState().keywords[kPdfKwCoordinates].has_value()) << "all state is freed";
  }
  // CM and MM are units too; cancelling the file dialog ends without a word.
  EXPECT_TRUE(open("COORDINATES=MM\r\nINDEXSTARTBY=9999\r\n"));
  window_->Destroy();
  window_ = nullptr;
  ScriptedFileAnswers none;
  none.pushCancel();
  ScriptedAnswers boxes;
  CPdfIndexerDlg cancelled(parent(), "");
  EXPECT_FALSE(cancelled.create());
  EXPECT_TRUE(boxes.texts().empty());
}

TEST_F(PdfIndexerTest, ALongDumpOffersAHundredPagesAndTheStoredPlaceIsUsed) {
  std::string big;
  for (int p = 1; p <= 150; ++p) big += pdfDumpPageMarker(p) + pdfDumpWord("p" + std::to_string(p), 1, 1, 1.5, 1.2);
  GuiWriteProfileEntry("Misc", "ADM_INDEXERSIZE", "10,20,700", false);
  ASSERT_TRUE(open("", big + "\n"));
  EXPECT_EQ(page()->GetPageCount(), 100);
  EXPECT_NE(window_->GetSize(), wxSize(800, 600)) << "three numbers are no place";
  window_->Destroy();
  window_ = nullptr;
  GuiWriteProfileEntry("Misc", "ADM_INDEXERSIZE", "10,20,810,620", false);
  ASSERT_TRUE(open(""));
  EXPECT_EQ(window_->GetSize(), wxSize(800, 600));
}

// ---- Locating the document ------------------------------------------------------------------------

TEST_F(PdfIndexerTest, TheDocumentIsLocatedFromThePageShownBackwards) {
  ASSERT_TRUE(open(kTriggers + kFields));
  PdfIndexerState& s = AdmPdfState();
  // Found on page 3 by INDEXSTARTBY, but page 1 lies before it.
  EXPECT_EQ(s.documentStartPage, 3);
  EXPECT_EQ(s.triggers[0].locatedPage, 3);
  EXPECT_EQ(s.triggers[1].locatedPage, 4);
  EXPECT_FALSE(s.inDocument);
  goTo(9);
  EXPECT_EQ(s.documentStartPage, 7) << "checks 9, 8, 7";
  EXPECT_EQ(s.triggers[1].locatedPage, 8);
  EXPECT_TRUE(s.inDocument);
  EXPECT_EQ(window_->PaneText(pi::kPanePage), "Page 9 of 10");
  // Back to 3, then one page before it: no document before page 3.
  goTo(3);
  EXPECT_EQ(s.documentStartPage, 3);
  run(pi::kCmdPreviousPage);
  EXPECT_EQ(page()->GetCurrentPage(), 2);
  EXPECT_EQ(s.documentStartPage, 3);
  EXPECT_FALSE(s.inDocument);
  run(pi::kCmdNextPage);
  EXPECT_TRUE(s.inDocument);
  // The page chooser lists every page; choosing page 9 locates the second document.
  std::vector<std::string> offered;
  ExpectModal chooser([&](wxDialog* d) {
    auto* list = dynamic_cast<wxListBox*>(d->FindWindow(ostrell::ui::windowId(pi::kGoToPageList)));
    if (list == nullptr) return static_cast<int>(kIdCancel);
    for (unsigned i = 0; i < list->GetCount(); ++i) offered.push_back(list->GetString(i).utf8_string());
    EXPECT_EQ(list->GetSelection(), 2);
    list->SetSelection(8);
    ostrell::test::pressButton(d, kIdOk);
    return static_cast<int>(kIdOk);
  });
  run(pi::kCmdGoToPage);
  ASSERT_EQ(offered.size(), 10u);
  EXPECT_EQ(offered.back(), "10");
  EXPECT_EQ(page()->GetCurrentPage(), 9);
  EXPECT_EQ(s.documentStartPage, 7);
  // Page Down through the page window into the next page: located as it is shown.
  goTo(2);
  ASSERT_TRUE(window_->SearchText("Needle", true));
  for (int i = 0; i < 40 && page()->GetCurrentPage() == 2; ++i) {
    wxKeyEvent key(wxEVT_KEY_DOWN);
    key.m_keyCode = WXK_PAGEDOWN;
    key.SetEventObject(page());
    page()->GetEventHandler()->ProcessEvent(key);
  }
  ostrell::test::processPending();
  EXPECT_EQ(page()->GetCurrentPage(), 3);
  EXPECT_EQ(window_->PaneText(pi::kPanePage), "Page 3 of 10");
  EXPECT_TRUE(s.inDocument);
  EXPECT_EQ(s.documentStartPage, 3);
  EXPECT_FALSE(window_->SearchActive());

  // The field pages follow the located trigger; the BASE=TRIGGER box is shifted by its corner.
  EXPECT_EQ(window_->FieldPage(0), 3);
  EXPECT_EQ(window_->FieldPage(1), 4);
  const PdfSelection f1 = window_->FieldBox(0);
  EXPECT_DOUBLE_EQ(f1.ulh, 2.4);
  EXPECT_DOUBLE_EQ(f1.ulv, 1.0);
  EXPECT_DOUBLE_EQ(f1.lrh, 2.9);
  EXPECT_DOUBLE_EQ(f1.lrv, 1.2);

  // The document search in each direction, wrapping past either end.
  EXPECT_EQ(window_->AdmPdfFindTriggerPage(0, 3), 7);
  EXPECT_EQ(window_->AdmPdfFindTriggerPage(1, 7), 4) << "past the last page, then trigger 2's offset";
  EXPECT_EQ(window_->AdmPdfFindFieldPage(1, 3), 8);
  // A field of trigger 2 stands at its offset from trigger 2's page.
  s.fields[1].trigger = "2";
  EXPECT_EQ(window_->FieldPage(1), 5);
  EXPECT_EQ(window_->AdmPdfFindFieldPage(1, 3), 9);
  s.fields[1].trigger = "1";
  s.searchForward = 0;
  EXPECT_EQ(window_->AdmPdfFindTriggerPage(0, 3), 7);
  EXPECT_EQ(window_->AdmPdfFindTriggerPage(0, 9), 7);
  EXPECT_EQ(s.documentStartPage, 3) << "the search changes nothing";
}

TEST_F(PdfIndexerTest, AMissingSecondTriggerKeepsTheDocumentFromBeingFound) {
  ASSERT_TRUE(open(kTriggers, sampleDump(false)));
  const PdfIndexerState& s = AdmPdfState();
  EXPECT_EQ(s.documentStartPage, 0);
  EXPECT_EQ(s.triggers[0].locatedPage, -1);
  goTo(5);
  EXPECT_FALSE(s.inDocument) << "nothing located, nothing looked for";
  EXPECT_EQ(window_->AdmPdfFindTriggerPage(0, 5), 7);
  window_->Destroy();
  window_ = nullptr;
  // The opening looks no further than INDEXSTARTBY.
  std::string text = kTriggers;
  text.replace(text.find("INDEXSTARTBY=3"), 14, "INDEXSTARTBY=2");
  ASSERT_TRUE(open(text));
  EXPECT_EQ(s.documentStartPage, 0);
}

// ---- Display mode and focus -------------------------------------------------------------------------

TEST_F(PdfIndexerTest, DisplayModeShowsThePagesDefinitionsAndFocusesByClick) {
  ASSERT_TRUE(open(kTriggers + kFields));
  goTo(3);
  run(pi::kCmdDisplayMode);
  EXPECT_EQ(window_->PaneText(pi::kPaneMode), AdmLoadText(pi::kTextAreasMode));
  std::vector<PdfSelection> a = areas();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].kind, 'R');
  EXPECT_EQ(a[1].kind, 'L');
  EXPECT_DOUBLE_EQ(a[1].ulh, 2.4);
  EXPECT_FALSE(window_->IsCommandEnabled(pi::kCmdUpdate)) << "nothing focused";
  EXPECT_FALSE(window_->IsCommandEnabled(pi::kCmdAddTrigger));
  // A click in the field's area focuses it and brings it to the front.
  window_->Show();
  ostrell::test::drawWindow(window_);
  const PdfWord& number = page()->Words().at(2);
  ASSERT_EQ(number.text, "4711");
  for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
    wxMouseEvent e(type);
    e.m_x = number.left + 2;
    e.m_y = number.top + 3;
    e.m_leftDown = type == wxEVT_LEFT_DOWN;
    e.SetEventObject(page());
    page()->GetEventHandler()->ProcessEvent(e);
  }
  ostrell::test::processPending();
  a = areas();
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].kind, 'L');
  EXPECT_EQ(a[0].fill, 1);
  EXPECT_EQ(a[1].fill, 0);
  EXPECT_TRUE(window_->IsCommandEnabled(pi::kCmdUpdate));
  ostrell::test::pictureForDeveloper(window_, "pdf-indexer-definitions");
  // Update opens the focused field's dialog in update mode.
  run(pi::kCmdUpdate);
  EXPECT_EQ(gDialogs, std::vector<int>{pi::kKindFields});
  EXPECT_EQ(AdmPdfState().fieldIndex, 0);
  EXPECT_EQ(AdmPdfState().fieldMode, pi::kModeUpdate);

  // A field whose box no longer matches the page's words: nothing shows.
  AdmPdfState().fields[0].lrH = "2.95";
  window_->AdmPdfShowDefinitions();
  EXPECT_TRUE(areas().empty());
  run(pi::kCmdDisplayMode);
  EXPECT_EQ(window_->PaneText(pi::kPaneMode), AdmLoadText(pi::kTextSelectionMode));
  EXPECT_EQ(page()->GetMode(), pdf_page::kModeSelection);
}

// ---- Find -----------------------------------------------------------------------------------------------

TEST_F(PdfIndexerTest, FindGoesOnFromTheOtherEndAndSaysWhenNothingHoldsTheText) {
  ASSERT_TRUE(open(kTriggers));
  goTo(5);
  EXPECT_TRUE(window_->SearchText("Needle", true));
  EXPECT_EQ(page()->GetCurrentPage(), 2);
  EXPECT_EQ(gBeeps, 1);
  EXPECT_EQ(window_->PaneText(pi::kPaneMessage), AdmLoadText(pi::kTextWrapped));
  EXPECT_TRUE(window_->IsCommandEnabled(pi::kCmdFindNext));
  // Total stands on pages 4 and 8: next from 4 finds 8, then page 4 again after a wrap.
  goTo(4);
  ASSERT_TRUE(window_->SearchText("total", false));
  EXPECT_EQ(page()->GetCurrentPage(), 4);
  run(pi::kCmdFindNext);
  EXPECT_EQ(page()->GetCurrentPage(), 8);
  EXPECT_EQ(gBeeps, 1);
  run(pi::kCmdFindNext);
  EXPECT_EQ(page()->GetCurrentPage(), 4);
  EXPECT_EQ(gBeeps, 2);
  run(pi::kCmdFindPrevious);
  EXPECT_EQ(page()->GetCurrentPage(), 8);
  EXPECT_EQ(gBeeps, 3);
  EXPECT_EQ(std::count_if(page()->Words().begin(), page()->Words().end(), [](const PdfWord& w) { return w.found; }), 1);
  run(pi::kCmdEndFind);
  EXPECT_FALSE(window_->SearchActive());
  EXPECT_FALSE(window_->IsCommandEnabled(pi::kCmdFindNext));
  // Matching case: nothing holds "TOTAL".
  ScriptedAnswers boxes({kIdOk});
  EXPECT_FALSE(window_->SearchText("TOTAL", true));
  EXPECT_EQ(boxes.texts(), std::vector<std::string>{"'TOTAL' was not found."});
  EXPECT_EQ(window_->PaneText(pi::kPaneMessage), AdmLoadText(pi::kTextIdle));
  // A page change drops the search.
  ASSERT_TRUE(window_->SearchText("Total", true));
  run(pi::kCmdNextPage);
  EXPECT_FALSE(window_->SearchActive());
}

// ---- The add commands, by mouse, toolbar and context menu --------------------------------------

TEST_F(PdfIndexerTest, KeysAndClicksSelectAWordAndReachTheAddDialogs) {
  ASSERT_TRUE(open(""));
  window_->Show();
  ostrell::test::drawWindow(window_);
  goTo(3);
  ostrell::test::drawWindow(window_);
  const PdfWord first = page()->Words().at(0);
  auto mouse = [&](wxEventType type, int x, int y, bool left) {
    wxMouseEvent e(type);
    e.m_x = x;
    e.m_y = y;
    e.m_leftDown = left;
    e.SetEventObject(page());
    page()->GetEventHandler()->ProcessEvent(e);
  };
  mouse(wxEVT_LEFT_DOWN, first.left + 2, first.top + 3, true);
  mouse(wxEVT_LEFT_UP, first.left + 2, first.top + 3, false);
  ostrell::test::processPending();
  ASSERT_EQ(areas().size(), 1u);
  EXPECT_STREQ(areas()[0].text, "INVOICE");
  // No trigger yet: a selection of one area may become trigger 1; fields and indexes wait for it.
  EXPECT_TRUE(window_->IsCommandEnabled(pi::kCmdAddTrigger));
  EXPECT_FALSE(window_->IsCommandEnabled(pi::kCmdAddField));
  wxToolBar* bar = nullptr;
  for (wxWindow* child : window_->GetChildren())
    if (auto* b = dynamic_cast<wxToolBar*>(child)) bar = b;
  ASSERT_NE(bar, nullptr);
  EXPECT_TRUE(bar->GetToolEnabled(ostrell::ui::windowId(pi::kCmdAddTrigger)));
  EXPECT_FALSE(bar->GetToolEnabled(ostrell::ui::windowId(pi::kCmdAddField)));
  EXPECT_TRUE(bar->GetToolEnabled(ostrell::ui::windowId(pi::kCmdPrint)));
  // The toolbar button runs the trigger dialog in add mode.
  wxCommandEvent click(wxEVT_TOOL, ostrell::ui::windowId(pi::kCmdAddTrigger));
  click.SetEventObject(bar);
  bar->GetEventHandler()->ProcessEvent(click);
  EXPECT_EQ(gDialogs, std::vector<int>{pi::kKindTriggers});
  EXPECT_EQ(AdmPdfState().triggerMode, pi::kModeAdd);

  // As the dialog would: trigger 1 here; the page is in the document now.
  AdmPdfState().triggers[0].ulH = "1";
  AdmPdfState().triggers[0].ulV = "1";
  AdmPdfState().triggers[0].lrH = "1.8";
  AdmPdfState().triggers[0].lrV = "1.2";
  AdmPdfState().triggers[0].page = "*";
  AdmPdfState().triggers[0].text = "INVOICE";
  ASSERT_TRUE(window_->AdmPdfCheckDocumentStart(3));
  window_->UpdateAddButtons();
  EXPECT_TRUE(window_->IsCommandEnabled(pi::kCmdAddField));
  // The context menu offers add field on a right click.
  std::vector<int> offered;
  CPdfIndexerDlg::popupHook = [](wxMenu* menu) {
    wxMenuItem* item = menu->FindItem(pi::kCmdAddField);
    return item != nullptr && item->IsEnabled() ? pi::kCmdAddField : static_cast<int>(wxID_NONE);
  };
  wxMouseEvent right(wxEVT_RIGHT_UP);
  right.m_x = first.left + 2;
  right.m_y = first.top + 3;
  right.SetEventObject(page());
  page()->GetEventHandler()->ProcessEvent(right);
  ostrell::test::processPending();
  EXPECT_EQ(gDialogs, (std::vector<int>{pi::kKindTriggers, pi::kKindFields}));
  // The selection is trigger 1: update opens its dialog; a click below the words empties the selection.
  run(pi::kCmdUpdate);
  EXPECT_EQ(gDialogs.back(), pi::kKindTriggers);
  EXPECT_EQ(AdmPdfState().triggerMode, pi::kModeUpdate);
  mouse(wxEVT_LEFT_DOWN, first.left + 2, first.top + 150, true);
  mouse(wxEVT_LEFT_UP, first.left + 2, first.top + 150, false);
  ostrell::test::processPending();
  EXPECT_EQ(page()->GetAreaCount(), 0);
  EXPECT_FALSE(window_->IsCommandEnabled(pi::kCmdAddField));
  // Without a selection and without indexes update is the parameter sheet.
  run(pi::kCmdUpdate);
  EXPECT_EQ(gDialogs.back(), 3);
  ostrell::test::pictureForDeveloper(window_, "pdf-indexer");
}

// ---- The definition list -------------------------------------------------------------------------

TEST_F(PdfIndexerTest, TheListGoesToTheDefinitionsInTheSearchDirection) {
  ASSERT_TRUE(open(kTriggers + kFields + "INDEX1='ACCOUNT',FIELD1\r\n"));
  window_->Show();
  window_->SetSize(1000, 700);
  run(pi::kCmdList);
  CPdfDefinitionListDlg* list = window_->ListWindow();
  ASSERT_NE(list, nullptr);
  EXPECT_TRUE(list->IsShown());
  ostrell::test::processPending();
  auto rows = [&](int id) {
    std::vector<std::string> out;
    for (int i = 0; i < list->count(id); ++i) out.push_back(list->getString(id, i));
    return out;
  };
  EXPECT_EQ(rows(pi::kListTriggers), (std::vector<std::string>{"Trigger 1", "Trigger 2"}));
  EXPECT_EQ(rows(pi::kListFields), (std::vector<std::string>{"Field 1", "Field 2"}));
  EXPECT_EQ(rows(pi::kListIndexes), (std::vector<std::string>{"Index 1"}));
  EXPECT_TRUE(list->getCheck(pi::kListForward));
  EXPECT_FALSE(list->isEnabled(pi::kListUpdate));
  // Its top-right corner 20 pixels inside the indexer's.
  const wxRect own = window_->GetScreenRect(), at = list->GetScreenRect();
  EXPECT_EQ(at.GetRight(), own.GetRight() - 20);
  EXPECT_EQ(at.GetTop(), own.GetTop() + 20);
  ostrell::test::pictureForDeveloper(list, "pdf-indexer-list");

  // Trigger 1, located on page 3, from page 1: there, shown as the selection.
  list->SelectLine(pi::kListTriggers, 0);
  EXPECT_EQ(page()->GetCurrentPage(), 3);
  ASSERT_EQ(areas().size(), 1u);
  EXPECT_STREQ(areas()[0].text, "INVOICE");
  EXPECT_TRUE(list->isEnabled(pi::kListUpdate));
  // Selected again it already matches: the next document.
  list->SelectLine(pi::kListTriggers, 0);
  EXPECT_EQ(page()->GetCurrentPage(), 7);
  // Field 2 lies on the page after the document's start.
  list->SelectLine(pi::kListFields, 1);
  EXPECT_EQ(page()->GetCurrentPage(), 8);
  EXPECT_EQ(list->getSelection(pi::kListTriggers), -1);
  ASSERT_EQ(areas().size(), 1u);
  EXPECT_STREQ(areas()[0].text, "Total");
  // Backwards from page 8: trigger 1 where it is located (page 7), then the earlier document.
  wxCommandEvent back(wxEVT_CHECKBOX, list->item(pi::kListForward)->GetId());
  back.SetInt(0);
  list->setCheck(pi::kListForward, false);
  list->item(pi::kListForward)->GetEventHandler()->ProcessEvent(back);
  EXPECT_EQ(AdmPdfState().searchForward, 0);
  list->SelectLine(pi::kListTriggers, 0);
  EXPECT_EQ(page()->GetCurrentPage(), 7);
  list->SelectLine(pi::kListTriggers, 0);
  EXPECT_EQ(page()->GetCurrentPage(), 3);

  // Update on the index line opens the index dialog from the list.
  list->SelectLine(pi::kListIndexes, 0);
  ostrell::test::pressButton(list, pi::kListUpdate);
  EXPECT_EQ(gDialogs, std::vector<int>{pi::kKindIndexes});
  EXPECT_EQ(AdmPdfState().indexPosition, 0);
  EXPECT_EQ(window_->ListSelectedIndex(), 0);
  // A dialog's request to show a field: its page in the located document.
  window_->ShowFieldPage(1);
  EXPECT_EQ(page()->GetCurrentPage(), 4);
  ASSERT_EQ(areas().size(), 1u);
  EXPECT_STREQ(areas()[0].text, "Total");
  // What the dialogs report back.
  window_->ListEntryRemoved(pi::kKindFields, 0);
  EXPECT_EQ(rows(pi::kListFields), std::vector<std::string>{"Field 2"});
  EXPECT_FALSE(list->isEnabled(pi::kListUpdate));
  window_->ListTriggerAdded(2);
  EXPECT_EQ(rows(pi::kListTriggers).back(), "Trigger 3");
  // The command hides and shows it again.
  run(pi::kCmdList);
  EXPECT_FALSE(list->IsShown());
  run(pi::kCmdList);
  EXPECT_TRUE(list->IsShown());
}

// ---- Closing and the indexer page's hand-over ------------------------------------------------------

TEST_F(PdfIndexerTest, ClosingHandsTheSavedTextBackToTheIndexerPage) {
  const std::string path = dir_.write("sample.dmp", sampleDump()).string();
  const std::string pageText = "/* the application's own */\r\nCOORDINATES=IN\r\n" + kTriggers.substr(16);
  struct Case {
    std::vector<int> answers;
    bool saved;
  };
  // Cancel keeps the window open; no leaves the page's text; yes rewrites it even unchanged.
  for (const Case& c : {Case{{kIdCancel, kIdNo}, false}, Case{{kIdYes}, true}}) {
    ScriptedFileAnswers files;
    files.push(path);
    int asked = 0;
    ExpectModal indexer([&](wxDialog* d) {
      auto* window = dynamic_cast<CPdfIndexerDlg*>(d);
      if (window == nullptr) return static_cast<int>(kIdCancel);
      ScriptedAnswers keep(c.answers);
      // Escape is the close box.
      for (size_t i = 0; i < c.answers.size(); ++i) {
        wxKeyEvent esc(wxEVT_CHAR_HOOK);
        esc.m_keyCode = WXK_ESCAPE;
        esc.SetEventObject(window);
        window->GetEventHandler()->ProcessEvent(esc);
      }
      asked = static_cast<int>(keep.texts().size());
      return static_cast<int>(kIdCancel);
    });
    const std::optional<std::string> saved = AdmRunPdfIndexer(parent(), pageText);
    EXPECT_EQ(asked, static_cast<int>(c.answers.size()));
    EXPECT_EQ(saved.has_value(), c.saved);
    if (saved) {
      EXPECT_EQ(saved->rfind("/* the application's own */", 0), 0u) << *saved;
      EXPECT_NE(saved->find("TRIGGER2=UL(1,1),LR(1.6,1.2),1,'DETAIL'"), std::string::npos) << *saved;
    }
    EXPECT_TRUE(AdmParms().text.empty());
    char place[64] = "";
    GuiReadProfileString("Misc", "ADM_INDEXERSIZE", "", place, sizeof place, false);
    EXPECT_TRUE(place[0] == '\0' || std::count(place, place + std::strlen(place), ',') == 3) << place;
  }
  // A window that does not open leaves the page's text.
  ScriptedFileAnswers files;
  files.push(path);
  ScriptedAnswers boxes({kIdOk, kIdOk});
  EXPECT_FALSE(AdmRunPdfIndexer(parent(), "COORDINATES=INCH\r\n").has_value());
  EXPECT_EQ(boxes.texts().size(), 2u);
}

TEST_F(PdfIndexerTest, ShowingTheParameterTextLeavesTheSlotEmpty) {
  ASSERT_TRUE(open(kTriggers));
  std::string shown;
  ExpectModal display([&](wxDialog* d) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(d->FindWindow(ostrell::ui::windowId(1795))))
      shown = edit->GetValue().utf8_string();
    return static_cast<int>(kIdOk);
  });
  run(pi::kCmdShowParms);
  EXPECT_NE(shown.find("TRIGGER1=UL(1,1),LR(1.8,1.2),*,'INVOICE'"), std::string::npos) << shown;
  EXPECT_TRUE(AdmParms().text.empty());
}

// Print sends the page shown, or every page, to the printer chosen in the
// print-sample dialog; the file printer writes them as a PDF.
TEST_F(PdfIndexerTest, PrintWritesThePageShownOrEveryPage) {
  ASSERT_TRUE(open(kTriggers));
  run(pi::kCmdNextPage);
  run(pi::kCmdNextPage);
  ASSERT_EQ(page()->GetCurrentPage(), 3);
  for (const bool all : {false, true}) {
    const std::string pdf = (dir_ / (all ? "all.pdf" : "one.pdf")).string();
    ScriptedFileAnswers files;
    files.push(pdf);
    ExpectModal modal([&](wxDialog* d) {
      auto* print = dynamic_cast<CPrintSampleDlg*>(d);
      if (print == nullptr) return static_cast<int>(kIdCancel);
      int fileEntry = -1;
      for (int i = 0; i < print->count(adm_print_sample::kPrinters); ++i)
        if (print->getString(adm_print_sample::kPrinters, i).rfind(ostrell::print::kFilePrinterName, 0) == 0)
          fileEntry = i;
      EXPECT_GE(fileEntry, 0);
      print->setSelection(adm_print_sample::kPrinters, fileEntry);
      print->setCheck(adm_print_sample::kAllPages, all);
      ostrell::test::pressButton(print, kIdOk);
      return print->GetReturnCode();
    });
    run(pi::kCmdPrint);
    EXPECT_EQ(modal.count(), 1);
    ASSERT_TRUE(std::filesystem::exists(pdf)) << pdf;
    const std::string out = pdf + ".txt";
    ASSERT_EQ(std::system(("pdftotext -layout '" + pdf + "' '" + out + "'").c_str()), 0);
    std::ifstream in(out);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> pages;
    std::stringstream split(text);
    for (std::string p; std::getline(split, p, '\f');) pages.push_back(p);
    if (!all) {
      ASSERT_EQ(pages.size(), 1u) << text;
      EXPECT_NE(pages[0].find("INVOICE"), std::string::npos) << pages[0];
    } else {
      ASSERT_EQ(pages.size(), 10u) << text;
      EXPECT_NE(pages[1].find("Needle"), std::string::npos) << pages[1];
      EXPECT_NE(pages[3].find("DETAIL"), std::string::npos) << pages[3];
      EXPECT_NE(pages[6].find("4711"), std::string::npos) << pages[6];
    }
  }
  // The window still shows the page it showed.
  EXPECT_EQ(page()->GetCurrentPage(), 3);
}

// ---- Through the application sheet's indexer page ----------------------------------------------

namespace archive = ostrell::test::archive;

class PdfIndexerPageTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    archive::ArchiveBuilder(archive::standardArchive()).write(dir_ / "archive");
    defineLocal("Fixture", dir_ / "archive");
    servers("Fixture");
    CPdfIndexerDlg::dialogHook = [](int, PdfIndexerHost&) { return static_cast<int>(kIdCancel); };
  }
  void TearDown() override {
    CPdfIndexerDlg::dialogHook = nullptr;
    AdminClientTest::TearDown();
  }
  bool start() { return AdminClientTest::start() && logon("Fixture"); }
};

// The page offers the graphical indexer for kind P; the window gets the
// page's text and the page takes back what the user saved, merged into it.
TEST_F(PdfIndexerPageTest, ThePdfKindRunsTheGraphicalIndexerOnThePagesText) {
  ASSERT_TRUE(start());
  CAdminTreeView* tree = CAdminTreeView::Instance();
  wxTreeItemId applications = tree->findChild(tree->findServerItem("Fixture"), kAdmApplications);
  ASSERT_TRUE(applications.IsOk());
  tree->treeControl()->SelectItem(applications);
  ostrell::test::processPending();
  ASSERT_FALSE(tree->FindNode("Fixture")->applGroups.empty());
  AdmApplSheetMode() = kAdmSheetAdd;
  auto* sheet = new CApplSheet("Add Application", CMainFrame::Instance());
  ASSERT_TRUE(sheet->loaded() && sheet->create());
  // The general page lets go once it has a name and a group.
  AdmApplSheet().group = &tree->FindNode("Fixture")->applGroups.front();
  sheet->generalPage()->setText(adm_ids::kApplName, "NEWAPP");
  sheet->Show();
  int tab = -1;
  for (int i = 0; i < sheet->pageCount(); ++i)
    if (sheet->page(i) == sheet->indexerPage()) tab = i;
  ASSERT_TRUE(sheet->setActivePage(tab));
  CIndexerPage* page = sheet->indexerPage();
  auto* kinds = dynamic_cast<wxChoice*>(page->item(adm_ids::kIndexerKind));
  ASSERT_NE(kinds, nullptr);
  kinds->SetSelection(static_cast<int>(std::strchr(kAdmIndexerKinds, 'P') - kAdmIndexerKinds));
  wxCommandEvent change(wxEVT_CHOICE, adm_ids::kIndexerKind);
  change.SetEventObject(kinds);
  page->GetEventHandler()->ProcessEvent(change);
  EXPECT_TRUE(page->item(adm_ids::kIndexerOpenTool)->IsEnabled());
  auto* tool = dynamic_cast<wxRadioButton*>(page->item(adm_ids::kIndexerOpenTool));
  ASSERT_NE(tool, nullptr);
  tool->SetValue(true);
  wxCommandEvent picked(wxEVT_RADIOBUTTON, tool->GetId());
  picked.SetEventObject(tool);
  tool->GetEventHandler()->ProcessEvent(picked);
  EXPECT_TRUE(page->item(adm_ids::kIndexerOpen)->IsEnabled());
  page->setText(adm_ids::kIndexerParms, "/* kept */\r\n" + kTriggers);

  const std::string dump = dir_.write("sample.dmp", sampleDump()).string();
  for (int answer : {kIdNo, kIdYes}) {
    ScriptedFileAnswers files;
    files.push(dump);
    std::string handed;
    std::vector<std::string> offered;
    ExpectModal indexer([&](wxDialog* d) {
      auto* window = dynamic_cast<CPdfIndexerDlg*>(d);
      if (window == nullptr) return static_cast<int>(kIdCancel);
      handed = AdmPdfState().mergeBase;
      offered = AdmPdfGroupFieldNames();
      // As the trigger dialog would: a third trigger beside the first.
      PdfTriggerDef& t = AdmPdfState().triggers[2];
      t.ulH = "2";
      t.ulV = "1";
      t.lrH = "2.3";
      t.lrV = "1.2";
      t.page = "0";
      t.text = "No";
      ScriptedAnswers keep({answer});
      window->ConfirmClose(kIdOk);
      return static_cast<int>(kIdOk);
    });
    ostrell::test::pressButton(page, adm_ids::kIndexerOpen);
    EXPECT_EQ(indexer.count(), 1);
    EXPECT_EQ(handed, "/* kept */\r\n" + kTriggers);
    // The index dialog offers the database fields of the application's group.
    std::vector<std::string> fields;
    const AdmApplGroupNode& group = tree->FindNode("Fixture")->applGroups.front();
    for (const AdmApplGroupField& f : group.fields) fields.push_back(f.name);
    EXPECT_FALSE(offered.empty());
    EXPECT_EQ(offered, fields);
    EXPECT_TRUE(AdmPdfGroupFieldNames().empty());
    const std::string now = page->getText(adm_ids::kIndexerParms);
    if (answer == kIdNo) {
      EXPECT_EQ(now, "/* kept */\r\n" + kTriggers);
    } else {
      EXPECT_EQ(now.rfind("/* kept */\r\nCOORDINATES=IN\r\n", 0), 0u) << now;
      EXPECT_NE(now.find("TRIGGER3=UL(2,1),LR(2.3,1.2),0,'No'"), std::string::npos) << now;
    }
    EXPECT_TRUE(AdmParms().text.empty());
  }
  sheet->Hide();
  sheet->Destroy();
  ostrell::test::processPending();
}

}  // namespace
