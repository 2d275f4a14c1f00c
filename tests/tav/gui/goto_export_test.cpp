// The go-to, contrast, copy group and export dialogs and the export routine,
// driven through the command ids of document windows over a fixture archive:
// documents of the test engine in one part or in several, with page indexes
// and an index tree of the engine.
#include <gtest/gtest.h>

#include <wx/scrolbar.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/ui/message_box.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/app/app.h"
#include "tav/gui/widgets/column_list.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/view/export.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/view/goto.h"
#include "tav/gui/view/image_dialogs.h"
#include "tav/gui/env/message.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/view/page_select.h"
#include "tav/gui/view/view_commands.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/gui/dialog_template.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace t = ostrell::test;
namespace ids = gui_ids;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

using ostrell::test::templateOf;

// One page-index item: the page its entry starts on, its group, level and text.
struct IndexItem {
  // Counted from 1 over the whole document. A 0 here would read as the end of the entries.
  uint32_t page;
  // Position in the list of group names, counted from 0.
  uint8_t group;
  // The dialog indents by level: level 1 puts four spaces before the text.
  uint32_t level;
  std::string text;
};

// A page index in its stream form: parts of pagesPerPart pages, the groups,
// and one entry per page that starts something (its page identifier "ID<page>").
QvrPageIndex* pageIndexOf(uint32_t totalPages, uint32_t pagesPerPart, const std::vector<std::string>& groups,
                          const std::vector<IndexItem>& items) {
  std::vector<uint8_t> b;
  // Numbers go out with the highest byte first.
  auto u32 = [&b](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
  };
  // A text carries its length in one byte in front, so it may have at most 255 bytes.
  auto text = [&b](const std::string& s) {
    b.push_back(static_cast<uint8_t>(s.size()));
    b.insert(b.end(), s.begin(), s.end());
  };
  u32(QVR_PX_OFFSET_EVERY_PART | QVR_PX_PAGE_TEXT);
  u32(totalPages);
  u32(pagesPerPart);
  // Rounded up, so that a shorter last part counts too: 24 pages by 6 give (24 + 5) / 6 = 4.
  const uint32_t parts = (totalPages + pagesPerPart - 1) / pagesPerPart;
  // The first part has no record. Four parts give three, which begin with 1000, 2000 and 3000.
  for (uint32_t p = 1; p < parts; ++p) {
    u32(p * 1000);
    u32(1000);
    b.push_back(0);
  }
  b.push_back(static_cast<uint8_t>(groups.size()));
  for (const std::string& g : groups) text(g);
  for (const IndexItem& item : items) {
    u32(item.page);
    text("ID" + std::to_string(item.page));
    b.push_back(1);
    b.push_back(item.group);
    u32(item.level);
    text(item.text);
  }
  // A zero where the next entry's page would stand ends the list.
  u32(0);
  QvrPageIndex* index = nullptr;
  // A stream the parser refuses gives null, which openParts reports as a failed expectation.
  if (QvrReq_ParsePageIndex(nullptr, b.data(), static_cast<uint32_t>(b.size()), 1, &index) != QVR_RC_OK)
    return nullptr;
  return index;
}

// What the patched engine slots record and answer.
struct EngineScript {
  // Before an open, the three switches a test wants turned on; afterwards the engine's own
  // features with those three laid over them.
  DocEngineFeatures features{};
  // The engine's own function, kept so that scriptedOpen can pass the call on.
  const DocEngineFeatures* (*open)(GuiDocView*, int32_t, int32_t) = nullptr;
  int32_t (*extract)(GuiDocView*, char, const PrintPageRange*, int32_t, const char*) = nullptr;
  // One pair of contrast and brightness for each call, in the order the engine got them.
  std::vector<std::pair<int32_t, int32_t>> contrast;
  std::vector<int32_t> copyGroups;
  int32_t copyGroupCount = 0;
  bool indexTree = false;
  // The kind letter of each extract call, noted whether the script or the engine then handles it.
  std::vector<char> extractKinds;
};
// The engine slots are plain functions without room for state, so they and the tests meet in this
// one object. SetUp resets it for each test.
EngineScript& script() {
  static EngineScript s;
  return s;
}

const DocEngineFeatures* scriptedOpen(GuiDocView* doc, int32_t width, int32_t height) {
  const DocEngineFeatures* f = script().open(doc, width, height);
  if (f == nullptr) return nullptr;
  DocEngineFeatures& mine = script().features;
  // The wanted switches are copied out first, because the next assignment overwrites them with the
  // engine's features. They are put back after it, so a second document opened in the same test
  // finds them again.
  const DocEngineFeatures extra = mine;
  mine = *f;
  mine.contrastBrightness = extra.contrastBrightness;
  mine.copyGroups = extra.copyGroups;
  mine.indexTree = extra.indexTree;
  return &mine;
}

// 'S' writes the pages of its ranges within the loaded part; the rest as the engine does.
int32_t scriptedExtract(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path) {
  script().extractKinds.push_back(kind);
  // Kinds other than S still run the real engine code, so the whole-document export of an image is
  // tested with it.
  if (kind != 'S') return script().extract(doc, kind, ranges, native, path);
  t::TestEngineDocument* d = t::TestEngine_Document(doc);
  // Opened for appending, because an export over several parts calls this once for each part with
  // the same file. Truncating would leave only the last part's pages.
  std::ofstream out(path, std::ios::binary | std::ios::app);
  if (d == nullptr || !out) return 0;
  // The ranges count from 1 within the loaded part. A range that ends beyond the part stops at its
  // last page.
  for (const PrintPageRange* r = ranges; r != nullptr; r = r->next)
    for (int32_t p = r->first; p <= r->last && p <= static_cast<int32_t>(d->pages.size()); ++p)
      out << d->pages[static_cast<size_t>(p - 1)] << '\n';
  return out.good();
}

// Two bookmarks at the top with a child under the first, as an engine builds them.
DocIndexNode* scriptedIndex(GuiDocView*) {
  if (!script().indexTree) return nullptr;
  // The zeroed memory gives null links, and the loop below relies on that: the first entry finds
  // no last one and becomes the head of the list.
  auto* node = static_cast<DocIndexNode*>(std::calloc(1, sizeof(DocIndexNode)));
  node->name = "Bookmarks";
  node->kind = kDocIndexNodeEngine;
  struct Def {
    const char* text;
    uint16_t level;
    int32_t page;
  };
  // Text, level and page. The gaps between pages 2, 3 and 5 let a test stand on page 4, where no
  // entry starts.
  for (const Def& def : {Def{"Summary", 0, 2}, Def{"Details of March", 1, 3}, Def{"Appendix", 0, 5}}) {
    auto* e = static_cast<DocIndexEntry*>(std::calloc(1, sizeof(DocIndexEntry)));
    e->valueText = strdup(def.text);
    e->value = def.level;
    e->page = def.page;
    // Linked both ways: each new entry points back to the former tail, which is null for the
    // first, and then becomes the tail itself.
    e->prev = node->last;
    if (node->last != nullptr) node->last->next = e;
    else node->first = e;
    node->last = e;
  }
  return node;
}

// The fixture replaces slots in the line engine's table with the scripted functions above and
// records beeps, so tests can drive real windows and see what reaches the engine.
class GoToExportTest : public segmented_fixture::SegmentedDocFixture {
 protected:
  void SetUp() override {
    SegmentedDocFixture::SetUp();
    // A fatal failure in the base set-up returns only from that function, so it has to be asked
    // for here.
    if (HasFatalFailure()) return;
    GuiGlobals().mainFrame = frame_;
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerImage, false));
    table_ = GuiDocumentEngineTable(kViewerLine);
    ASSERT_NE(table_, nullptr);
    // The table is shared by the whole process, so a full copy is kept and put back in TearDown.
    saved_ = *table_;
    script() = EngineScript{};
    // The engine's own functions are taken before the slots are replaced. The other way round,
    // scriptedOpen would call itself without end.
    script().open = table_->Open;
    script().extract = table_->ExtractPages;
    table_->Open = scriptedOpen;
    table_->ExtractPages = scriptedExtract;
    table_->GetIndexPosition = scriptedIndex;
    table_->SetContrastBrightness = [](GuiDocView*, int32_t c, int32_t b) { script().contrast.emplace_back(c, b); };
    table_->GetCopyGroupCount = [](GuiDocView*) { return script().copyGroupCount; };
    table_->SetCopyGroup = [](GuiDocView*, int32_t g) { script().copyGroups.push_back(g); };
    savedHooks_ = GuiViewCommandHooks();
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    // Counts beeps instead of sounding them; the tests on bad page numbers compare this count.
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
    GuiExportState() = GuiExportValues{};
    GuiExportHooks() = GuiExportHooksTable{};
    confirm_ = GuiApp().prefs.confirmSegmentChange;
    GuiConnectClientParts();
  }

  void TearDown() override {
    // The dialogs go first, while the views they belong to still exist, and settle lets the
    // pending window events run.
    for (CQvrView* view : GuiLiveViews()) GuiDestroyGoToDialog(*view);
    settle();
    // The table is null when SetUp stopped before reaching it.
    if (table_ != nullptr) *table_ = saved_;
    GuiViewCommandHooks() = savedHooks_;
    GuiExportHooks() = GuiExportHooksTable{};
    // The page ranges are shared with printing and would otherwise show up in the next test's
    // export.
    GuiClearPageRanges(GuiPrintRanges());
    GuiApp().prefs.confirmSegmentChange = confirm_;
    GuiGlobals().mainFrame = nullptr;
    SegmentedDocFixture::TearDown();
  }

  // View commands are tested with the documents in front, so a folder window shown on top is
  // switched away first. A null view passes through for the caller to check.
  static CQvrView* toFront(CQvrView* view) {
    if (view != nullptr && GuiActiveFolderShown()) send(view, gui_view_cmd::kShowDocuments);
    EXPECT_FALSE(GuiActiveFolderShown());
    return view;
  }
  static void send(wxWindow* target, int command) {
    // The event is handled before the call returns, so a modal dialog the command opens has
    // already ended when the test goes on.
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
  }

  // A document of one part with pages "page 1" .. "page n".
  CQvrView* openPages(int pages, char letter = kViewerLine) {
    std::vector<std::string> files = segmentFiles(1, pages, pages);
    return toFront(openDocument(letter, files, pages, pages));
  }
  // 4 parts of 6 pages; a page index with the group ACCOUNT whose entries
  // start on pages 1, 10 and 20, and a page identifier on each of them.
  CQvrView* openParts() {
    std::vector<std::string> files = segmentFiles(4, 6, 6);
    CQvrView* view = openDocument(kViewerLine, files, 6, 6);
    if (view == nullptr) return nullptr;
    QvrOpenDoc* doc = view->Doc();
    // The document owns its page index, so the one from opening is freed before the built one
    // takes its place.
    QvrReq_FreePageIndex(doc->pageIndex, 1);
    doc->pageIndex = pageIndexOf(24, 6, {"ACCOUNT"},
                                 {{1, 0, 0, "Opening balance"}, {10, 0, 1, "March"}, {20, 0, 1, "April"}});
    // Turns on the page identifier section of the go-to dialog.
    doc->pageIds = 1;
    EXPECT_NE(doc->pageIndex, nullptr);
    return toFront(view);
  }

  // A file that does not exist reads as empty, so a comparison with expected pages fails rather
  // than stopping the test.
  std::string readFile(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The text the scripted extract leaves for these pages: 1 to 2 gives page 1 and page 2, each on
  // its own line.
  static std::string pagesText(int first, int last) {
    std::string s;
    for (int p = first; p <= last; ++p) s += "page " + std::to_string(p) + "\n";
    return s;
  }

  // The go-to dialog after command 33009.
  CGoToDlg* showGoTo(CQvrView* view) {
    send(view, gui_view_cmd::kGoTo);
    CGoToDlg* dialog = GuiGoToDialogOf(*view);
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  // The answer -2 marks a section without a list, so it cannot be mistaken for a row or for the
  // absence of a selection.
  static int selectedIn(const CGoToDlg* dialog, size_t section) {
    const GuiGoToSection& s = dialog->Sections()[section];
    return s.content != nullptr ? s.content->GetCurSel() : -2;
  }

  // Runs the export dialog through command 32806; drive works on it and
  // answers for every dialog the export opens (the part prompt among them).
  int runExport(CQvrView* view, const std::function<int(wxDialog*)>& drive) {
    // Stays -1 when the export dialog never came up.
    int result = -1;
    ExpectModal modal([&](wxDialog* d) {
      const int code = drive(d);
      // The part prompts pass through the same handler; their codes are returned to them but not
      // kept as the result of the export.
      if (templateOf(d) == ids::kDialogExport) result = code;
      return code;
    });
    send(view, gui_view_cmd::kExport);
    return result;
  }

  DocEngineTable* table_ = nullptr;
  DocEngineTable saved_{};
  GuiViewCommandHooksTable savedHooks_;
  unsigned confirm_ = 1;
};

// ---- Go to

TEST_F(GoToExportTest, AHundredPagesShowAListAndOneMoreThePageEdit) {
  // One hundred pages is the largest count still shown as a list. Rows count from 0, so page 42 is
  // row 41.
  CQvrView* view = openPages(100);
  ASSERT_NE(view, nullptr);
  view->GoToPage(42, false);
  CGoToDlg* dialog = showGoTo(view);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->Sections().size(), 1u);
  EXPECT_EQ(dialog->Sections()[0].kind, GuiGoToKind::PageList);
  EXPECT_EQ(dialog->Sections()[0].content->GetItemCount(), 100);
  EXPECT_EQ(selectedIn(dialog, 0), 41);
  EXPECT_TRUE(dialog->Sections()[0].content->IsShown());
  EXPECT_FALSE(dialog->item(ids::kControlGoToPage)->IsShownOnScreen());
  EXPECT_FALSE(dialog->isEnabled(ids::kControlGoToFind));

  // With 101 pages the section changes to an edit with a scroll bar. The bar also counts from 0
  // and stands at 49 for page 50.
  CQvrView* longer = openPages(101);
  ASSERT_NE(longer, nullptr);
  longer->GoToPage(50, false);
  CGoToDlg* edit = showGoTo(longer);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->Sections()[0].kind, GuiGoToKind::PageEdit);
  EXPECT_EQ(edit->getText(ids::kControlGoToPage), "50");
  EXPECT_EQ(edit->getText(ids::kControlGoToPageCount), "101");
  EXPECT_TRUE(edit->item(ids::kControlGoToPage)->IsShown());
  auto* spin = dynamic_cast<wxScrollBar*>(edit->item(ids::kControlGoToPageSpin));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->GetThumbPosition(), 49);
  // Page steps are a tenth of the pages; the ends clamp.
  edit->OnPageSpin(GuiGoToSpin::PageRight, 0);
  // A tenth of 101 pages is 10, so page 50 becomes 60.
  EXPECT_EQ(edit->getText(ids::kControlGoToPage), "60");
  edit->OnPageSpin(GuiGoToSpin::Right, 0);
  EXPECT_EQ(edit->getText(ids::kControlGoToPage), "101");
  edit->OnPageSpin(GuiGoToSpin::LineRight, 0);
  EXPECT_EQ(edit->getText(ids::kControlGoToPage), "101");
  // The thumb value is taken as a page number, so 10 gives page 10, and the bar then reports 9.
  edit->OnPageSpin(GuiGoToSpin::Thumb, 10);
  EXPECT_EQ(edit->getText(ids::kControlGoToPage), "10");
  EXPECT_EQ(spin->GetThumbPosition(), 9);
  t::pictureForDeveloper(edit, "goto-page-edit-117.png");
}

TEST_F(GoToExportTest, ABadPageNumberBeepsAndKeepsTheDialogWhileAGoodOneGoesThere) {
  CQvrView* view = openPages(101);
  ASSERT_NE(view, nullptr);
  CGoToDlg* dialog = showGoTo(view);
  ASSERT_NE(dialog, nullptr);
  // While it shows, the view, its frame and the main frame take no input.
  EXPECT_TRUE(dialog->IsShown());
  EXPECT_FALSE(view->IsEnabled());
  EXPECT_FALSE(view->GetParent()->IsEnabled());
  EXPECT_FALSE(frame_->IsEnabled());
  // The count so far is the base, so beeps from opening the window do not matter.
  int expectedBeeps = beeps_;
  // One below the first page, one past the last, a number followed by a letter, nothing at all and
  // a negative number. Each must beep once and leave the dialog up with the windows still
  // disabled.
  for (const char* text : {"0", "102", "12a", "", "-3"}) {
    SCOPED_TRACE(text);
    dialog->setText(ids::kControlGoToPage, text);
    t::pressButton(dialog, kIdOk);
    EXPECT_EQ(beeps_, ++expectedBeeps);
    EXPECT_TRUE(dialog->IsShown());
    EXPECT_FALSE(frame_->IsEnabled());
  }
  dialog->setText(ids::kControlGoToPage, "12");
  t::pressButton(dialog, kIdOk);
  EXPECT_EQ(beeps_, expectedBeeps);
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_EQ(view->GetCurrentPage(), 12);
  EXPECT_TRUE(view->IsEnabled());
  EXPECT_TRUE(view->GetParent()->IsEnabled());
  EXPECT_TRUE(frame_->IsEnabled());

  // Cancel only hides it and gives the windows back; the same dialog comes again.
  EXPECT_EQ(showGoTo(view), dialog);
  // The edit follows the view's page when the dialog is shown again, and does not keep the last
  // refused text.
  EXPECT_EQ(dialog->getText(ids::kControlGoToPage), "12");
  t::pressButton(dialog, kIdCancel);
  EXPECT_FALSE(dialog->IsShown());
  EXPECT_TRUE(frame_->IsEnabled());
  EXPECT_EQ(view->GetCurrentPage(), 12);
}

// By keys alone: a page number and Enter go there, Esc leaves; either way the
// keys go back to the document, not to nowhere.
TEST_F(GoToExportTest, EnterAndEscEndTheDialogAndGiveTheKeysBackToTheDocument) {
  CQvrView* view = openPages(101);
  ASSERT_NE(view, nullptr);
  struct Case {
    std::initializer_list<int> keys;
    int page;
  };
  // The cases build on each other: the first goes to page 12, and the second types 4 but leaves
  // with Esc, so the view must still be on 12.
  for (const Case& c : {Case{{'1', '2', WXK_RETURN}, 12}, Case{{'4', WXK_ESCAPE}, 12}}) {
    SCOPED_TRACE(c.page);
    CGoToDlg* dialog = showGoTo(view);
    ASSERT_NE(dialog, nullptr);
    wxWindow* edit = dialog->item(ids::kControlGoToPage);
    ASSERT_NE(edit, nullptr);
    // The dialog comes up with the current page in the edit. It is emptied so that the typed
    // digits alone make the number.
    dialog->setText(ids::kControlGoToPage, "");
    edit->SetFocus();
    wxWindow* focusAfter = nullptr;
    ASSERT_TRUE(ostrell::test::typeKeysHeld(edit, c.keys, [&] {
      // Focus moves through window events, so the loop handles them for up to two seconds and ends
      // early once the dialog is hidden and the view has the focus.
      const wxLongLong deadline = wxGetLocalTimeMillis() + 2000;
      while (wxGetLocalTimeMillis() < deadline) {
        wxTheApp->Yield(true);
        focusAfter = wxWindow::FindFocus();
        if (!dialog->IsShown() && focusAfter == view) break;
        wxMilliSleep(5);
      }
    }));
    EXPECT_FALSE(dialog->IsShown());
    EXPECT_EQ(view->GetCurrentPage(), c.page);
    EXPECT_EQ(focusAfter, view) << "the document has the keys again";
  }
}

TEST_F(GoToExportTest, ThePageIndexGivesIdentifiersAndGroupsAndTheEntryInForceIsSelected) {
  CQvrView* view = openParts();
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(view->PageCount(), 24);
  // Page 17 lies in the third part and has no entry of its own, so the group must fall back to the
  // entry that began before it.
  view->GoToPage(17, false);
  CGoToDlg* dialog = showGoTo(view);
  ASSERT_NE(dialog, nullptr);
  const auto& sections = dialog->Sections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[0].kind, GuiGoToKind::PageList);
  EXPECT_EQ(sections[1].kind, GuiGoToKind::IdPageIndex);
  EXPECT_EQ(sections[2].kind, GuiGoToKind::PageIndexGroup);
  EXPECT_EQ(sections[2].name, "ACCOUNT");
  // The identifier section has a row for each page, so row 9 is page 10. Page 11 starts nothing
  // and its row is empty.
  EXPECT_EQ(sections[1].rowText(9), "ID10");
  EXPECT_EQ(sections[1].rowText(10), "");
  EXPECT_EQ(sections[2].rowText(1), "    March");
  // The first index section shows; on page 17 the entry of page 10 is in force.
  EXPECT_EQ(dialog->CurrentSection(), 2);
  EXPECT_EQ(dialog->SectionList()->GetCurSel(), 2);
  // The two sections with a row per page stand at 17 - 1 = 16, while the group stands on March,
  // row 1, which began on page 10.
  EXPECT_EQ(selectedIn(dialog, 0), 16);
  EXPECT_EQ(selectedIn(dialog, 1), 16);
  EXPECT_EQ(selectedIn(dialog, 2), 1);
  EXPECT_TRUE(dialog->isEnabled(kIdOk));
  EXPECT_TRUE(dialog->isEnabled(ids::kControlGoToFind));
  t::pictureForDeveloper(dialog, "goto-117.png");
  t::pressButton(dialog, kIdOk);
  // OK goes to the page of the selected entry, not back to 17. Page 10 lies in the second part,
  // which counts as 1, so that part is loaded.
  EXPECT_EQ(view->GetCurrentPage(), 10);
  EXPECT_EQ(view->LoadedSegment(), 1);

  // Shown again, every section follows the view's page.
  view->GoToPage(21, false);
  EXPECT_EQ(showGoTo(view), dialog);
  // April began on page 20 and is in force on 21, so the group moves to row 2.
  EXPECT_EQ(selectedIn(dialog, 0), 20);
  EXPECT_EQ(selectedIn(dialog, 1), 20);
  EXPECT_EQ(selectedIn(dialog, 2), 2);
  // The page section: a row picked there goes to its page.
  dialog->ChooseSection(0);
  // The page section has nothing to search, so Find is disabled there.
  EXPECT_FALSE(dialog->isEnabled(ids::kControlGoToFind));
  // Row 4 is page 5, back in the first part.
  dialog->Sections()[0].content->SetCurSel(4);
  t::pressButton(dialog, kIdOk);
  EXPECT_EQ(view->GetCurrentPage(), 5);
  EXPECT_EQ(view->LoadedSegment(), 0);
}

TEST_F(GoToExportTest, TheEngineIndexTreeIsASectionThatFindsItsRows) {
  // The script supplies the tree and the feature switch announces it to the client; this test sets
  // both.
  script().indexTree = true;
  script().features.indexTree = 1;
  CQvrView* view = openPages(6);
  ASSERT_NE(view, nullptr);
  // Identifiers without a page index come from the other source, which shows as an IdTable
  // section.
  view->Doc()->pageIds = 1;
  view->GoToPage(4, false);
  CGoToDlg* dialog = showGoTo(view);
  ASSERT_NE(dialog, nullptr);
  const auto& sections = dialog->Sections();
  ASSERT_EQ(sections.size(), 3u);
  EXPECT_EQ(sections[1].kind, GuiGoToKind::IdTable);
  EXPECT_EQ(sections[2].kind, GuiGoToKind::EngineIndex);
  EXPECT_EQ(sections[2].name, "Bookmarks");
  EXPECT_EQ(sections[2].rowText(1), "    Details of March");
  EXPECT_EQ(dialog->CurrentSection(), 2);
  EXPECT_EQ(selectedIn(dialog, 2), 1);  // page 3 is before page 4, the next starts on 5

  // Find from the top, then onwards; a miss says so and disables its button.
  {
    ExpectModal find([](wxDialog* d) {
      EXPECT_EQ(templateOf(d), ids::kDialogFind);
      auto* f = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (f == nullptr) return static_cast<int>(kIdCancel);
      // The capital letters also show that the search ignores case, since the bookmark reads
      // Appendix.
      f->setText(ids::kControlFindText, "APPENDIX");
      t::pressButton(f, kIdOk);
      return d->GetReturnCode();
    });
    t::pressButton(dialog, ids::kControlGoToFind);
    EXPECT_EQ(find.count(), 1);
  }
  EXPECT_EQ(selectedIn(dialog, 2), 2);
  EXPECT_TRUE(dialog->isEnabled(ids::kControlGoToFindPrevious));
  EXPECT_TRUE(dialog->isEnabled(ids::kControlGoToFindNext));
  {
    // The selection is on the last row, so searching on from there finds nothing. The message
    // names the text, and Find Next is disabled.
    ScriptedAnswers boxes({kIdOk});
    dialog->OnFindNext();
    ASSERT_EQ(boxes.asked().size(), 1u);
    EXPECT_EQ(boxes.asked()[0].text, GuiFormatText(ids::kTextGoToNotFoundBelow, {GuiArgText("APPENDIX")}));
    EXPECT_FALSE(dialog->isEnabled(ids::kControlGoToFindNext));
  }
  // Find Previous takes the newest text of the history, so another search text can be set without
  // opening the find dialog. From row 2 it finds Details of March on row 1, and a hit enables Find
  // Next again.
  GuiGlobals().findHistory.push_back("march");
  dialog->OnFindPrevious();
  EXPECT_EQ(selectedIn(dialog, 2), 1);
  EXPECT_TRUE(dialog->isEnabled(ids::kControlGoToFindNext));
  t::pressButton(dialog, kIdOk);
  EXPECT_EQ(view->GetCurrentPage(), 3);
}

TEST_F(GoToExportTest, ANoteHandedOverByTheNotesWindowGoesToItsPageWithoutTheDialog) {
  CQvrView* view = openPages(5);
  ASSERT_NE(view, nullptr);
  QvrNote note{};
  // The first position number of a note is its page.
  note.position[0] = 4;
  // The command takes the note once and clears this pointer, so the second command opens the
  // dialog instead.
  GuiNotesStateOf(view->Doc()).noteToGoTo = &note;
  send(view, gui_view_cmd::kGoTo);
  EXPECT_EQ(view->GetCurrentPage(), 4);
  EXPECT_EQ(GuiGoToDialogOf(*view), nullptr);
  EXPECT_EQ(GuiNotesStateOf(view->Doc()).noteToGoTo, nullptr);
  // Without a note the command is the dialog's again.
  send(view, gui_view_cmd::kGoTo);
  EXPECT_NE(GuiGoToDialogOf(*view), nullptr);
}

TEST(GoToIndexRow, TheEntryOnThePageElseTheOneInForce) {
  // Two entries share page 20 so that both rules show: on page 20 itself the first of them wins
  // (row 1), while on page 25 the last one before it is in force (row 2). Page 5 lies before every
  // entry and gives -1.
  const std::vector<GuiGoToEntry> entries = {{"a", 0, 10}, {"b", 0, 20}, {"c", 12, 20}};
  struct Case {
    int32_t page;
    int row;
  };
  for (const Case& c : {Case{17, 0}, Case{10, 0}, Case{20, 1}, Case{25, 2}, Case{5, -1}}) {
    SCOPED_TRACE(c.page);
    EXPECT_EQ(GuiGoToIndexRow(entries, c.page), c.row);
  }
  EXPECT_EQ(entries[2].row(), "    c");  // a level above 10 counts as 1
}

// ---- Export

TEST_F(GoToExportTest, AllPartsAreWrittenInOrderAskingBeforeEachButTheFirst) {
  CQvrView* view = openParts();
  ASSERT_NE(view, nullptr);
  // Starts in the second part, so the export has to go back to the first part to write pages in
  // order and return here at the end.
  view->GoToPage(8, false);
  ASSERT_EQ(view->LoadedSegment(), 1);
  const std::string path = (tmp_ / "all.txt").string();
  GuiApp().prefs.confirmSegmentChange = 1;
  int prompts = 0;
  // The same handler serves the export dialog and the part prompts. Four parts give three prompts,
  // as the first part is written without one.
  const int result = runExport(view, [&](wxDialog* d) {
    if (templateOf(d) == ids::kDialogSearchContinue) {
      ++prompts;
      return static_cast<int>(kIdOk);
    }
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    // A dialog of another kind is cancelled, so the test fails by its expectations instead of
    // waiting for an answer.
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    dialog->setText(ids::kControlExportPath, path);
    dialog->ChoosePages(ids::kControlExportAll);
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(prompts, 3);
  EXPECT_EQ(readFile(path), pagesText(1, 24));
  EXPECT_EQ(GuiExportState().lastPath, path);
  EXPECT_FALSE(GuiExportState().running);
  // The part shown before is shown again.
  EXPECT_EQ(view->LoadedSegment(), 1);
  EXPECT_EQ(view->GetCurrentPage(), 8);

  // Without asking, straight through; listed pages come each from its part.
  GuiApp().prefs.confirmSegmentChange = 0;
  // Without the old file there is no question about replacing it.
  std::remove(path.c_str());
  GuiExportHooks().selectPages = [](wxWindow*, CQvrView&) {
    // The range 5 to 7 crosses from the first part into the second, and 23 lies in the fourth. The
    // engine counts within a part, so page 7 is its page 1 and page 23 is 23 - 18 = 5.
    GuiAddPageRange(GuiPrintRanges(), 5, 7);
    GuiAddPageRange(GuiPrintRanges(), 23, 23);
    return static_cast<int>(kIdOk);
  };
  runExport(view, [&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    // The dialog offers the path of the last export.
    EXPECT_EQ(dialog->getText(ids::kControlExportPath), path);
    dialog->ChoosePages(ids::kControlExportRanges);
    EXPECT_TRUE(dialog->isEnabled(ids::kControlExportPages));
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  EXPECT_EQ(readFile(path), "page 5\npage 6\npage 7\npage 23\n");
  EXPECT_EQ(view->LoadedSegment(), 1);
}

// A user's folders run deep and hold letters of many bytes: the export goes
// to the file named, however long its path, and to no other file.
TEST_F(GoToExportTest, AFileUnderALongNonAsciiPathIsWrittenWhereNamed) {
  CQvrView* view = openPages(2);
  ASSERT_NE(view, nullptr);
  // The folder name alone has more than 200 bytes but stays below the usual limit of 255 for one
  // name; the path as a whole passes it.
  const fs::path folder = tmp_ / ("J\xC3\xBCrgen " + std::string(200, 'd'));
  fs::create_directories(folder);
  // Blanks, quotes and a dash stand beside the multi-byte letters, so that a path split or quoted
  // on its way to the file would show.
  const std::string path = (folder / "export \xE6\x97\xA5\xE6\x9C\xAC 'x' -y.txt").string();
  ASSERT_GT(path.size(), 255u);
  runExport(view, [&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    dialog->setText(ids::kControlExportPath, path);
    dialog->ChoosePages(ids::kControlExportAll);
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  EXPECT_EQ(readFile(path), pagesText(1, 2));
  // Exactly one file in the folder: neither a shortened name nor a temporary file is left beside
  // it.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
  EXPECT_EQ(GuiExportState().lastPath, path);
}

TEST_F(GoToExportTest, CancelAtThePartPromptKeepsThePagesWritten) {
  CQvrView* view = openParts();
  ASSERT_NE(view, nullptr);
  const std::string path = (tmp_ / "cancel.txt").string();
  GuiApp().prefs.confirmSegmentChange = 1;
  ScriptedAnswers boxes;
  const int result = runExport(view, [&](wxDialog* d) {
    // Stops at the first prompt, after the first part of six pages has been written.
    if (templateOf(d) == ids::kDialogSearchContinue) return static_cast<int>(kIdCancel);
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    dialog->setText(ids::kControlExportPath, path);
    dialog->ChoosePages(ids::kControlExportAll);
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  // The dialog itself ends with OK, because stopping between parts is the user's choice and no
  // failure. For the same reason no message box appears.
  EXPECT_EQ(result, kIdOk);
  EXPECT_TRUE(boxes.asked().empty());
  EXPECT_EQ(readFile(path), pagesText(1, 6));
  EXPECT_EQ(view->LoadedSegment(), 0);

  // The routine itself answers 1; "don't ask again" goes through the rest.
  std::remove(path.c_str());
  {
    // The routine is called without the export dialog here, so the part prompt is the dialog this
    // handler answers.
    ExpectModal stop([](wxDialog*) { return static_cast<int>(kIdCancel); });
    EXPECT_EQ(GuiExportDocument(path, 'A', true, true), GuiExportResult::Cancelled);
  }
  std::remove(path.c_str());
  {
    // One answer covers the remaining prompts, so the handler runs once although four parts are
    // written.
    ExpectModal once([](wxDialog*) { return static_cast<int>(ids::kSearchContinueNoMoreAsking); });
    EXPECT_EQ(GuiExportDocument(path, 'A', true, true), GuiExportResult::Written);
    EXPECT_EQ(once.count(), 1);
  }
  EXPECT_EQ(readFile(path), pagesText(1, 24));
}

// The user types the path as soon as the dialog is up: the keys start in
// the path field and replace the last path chosen.
TEST_F(GoToExportTest, APathTypedAsSoonAsTheDialogIsUpIsTheOneExportedTo) {
  CQvrView* view = openPages(3);
  ASSERT_NE(view, nullptr);
  // Fills the path field. If its text were not selected when the dialog comes up, the typed
  // letters would be added to it.
  GuiExportState().lastPath = (tmp_ / "earlier").string();
  // A name in the working folder: letters only, as every keyboard has them.
  const fs::path before = fs::current_path();
  // The typed name has no folder, so the working folder is moved into the test's own and put back
  // after the export.
  fs::current_path(tmp_.path());
  const int result = runExport(view, [&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    dialog->Show();
    settle();
    // The keys are where the toolkit put them when the dialog came up.
    wxWindow* keys = wxWindow::FindFocus();
    EXPECT_EQ(keys, dialog->item(ids::kControlExportPath));
    // Keys are sent only when the focus is inside this dialog, so they cannot end up in another
    // window.
    if (keys != nullptr && wxGetTopLevelParent(keys) == dialog) {
      EXPECT_TRUE(ostrell::test::typeKeysHeld(keys, {'t', 'y', 'p', 'e', 'd'}));
    }
    EXPECT_EQ(dialog->getText(ids::kControlExportPath), "typed");
    ostrell::test::pressButton(dialog, kIdOk);
    dialog->Hide();
    return dialog->GetReturnCode();
  });
  fs::current_path(before);
  EXPECT_EQ(result, static_cast<int>(kIdOk));
  EXPECT_TRUE(fs::exists(tmp_ / "typed"));
  // The earlier path must not have been used either, even though the dialog came up with it.
  EXPECT_FALSE(fs::exists(tmp_ / "earlier"));
}

TEST_F(GoToExportTest, TheDialogRefusesABlankPathRangesWithoutAListAndAFileThatCannotBeWritten) {
  CQvrView* view = openPages(3);
  ASSERT_NE(view, nullptr);
  view->GoToPage(2, false);
  const std::string existing = tmp_.write("old.txt", "old content\n").string();
  const std::string unwritable = (tmp_ / "no-such-folder" / "x.txt").string();
  // One try at OK: what is entered, the answers to its message box, the message expected, and
  // whether the dialog then closes.
  struct Step {
    std::string path;
    int pages;
    std::vector<int> answers;
    int message;
    bool closes;
  };
  ScriptedAnswers boxes;
  // The page chooser answers Cancel, so the list of ranges stays empty.
  GuiExportHooks().selectPages = [](wxWindow*, CQvrView&) { return static_cast<int>(kIdCancel); };
  const int result = runExport(view, [&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    // The current page is the first choice for a document of pages.
    EXPECT_EQ(dialog->getRadio(ids::kControlExportAll, ids::kControlExportRanges),
              static_cast<int>(ids::kControlExportCurrent));
    EXPECT_TRUE(dialog->isEnabled(ids::kControlExportText));
    // The first three tries leave the dialog open for the next one. The second names an existing
    // file but must complain about the missing ranges, so that check comes before the question
    // about replacing. Only the last, answered Yes, closes it.
    for (const Step& step : {Step{"   ", ids::kControlExportAll, {kIdOk}, ids::kTextExportNoPath, false},
                             Step{existing, ids::kControlExportRanges, {kIdOk}, ids::kTextExportNoRanges, false},
                             Step{unwritable, ids::kControlExportAll, {kIdOk}, gui_ids::kTextExportFailed, false},
                             Step{existing, ids::kControlExportCurrent, {kIdYes}, ids::kTextExportFileExists,
                                  true}}) {
      SCOPED_TRACE(step.path);
      const size_t asked = boxes.asked().size();
      for (int a : step.answers) boxes.push(a);
      dialog->setText(ids::kControlExportPath, step.path);
      dialog->ChoosePages(step.pages);
      t::pressButton(dialog, kIdOk);
      // Each try shows exactly one box, so a refused export does not go on to further questions.
      EXPECT_EQ(boxes.asked().size(), asked + 1);
      if (boxes.asked().size() > asked) {
        EXPECT_EQ(boxes.asked().back().text, GuiFormatText(step.message, {GuiArgText(step.path.c_str())}));
      }
      EXPECT_EQ(d->GetReturnCode() == kIdOk, step.closes);
    }
    return d->GetReturnCode();
  });
  EXPECT_EQ(result, kIdOk);
  EXPECT_EQ(boxes.unexpected(), 0);
  // The old file went on Yes and only the current page is in the new one.
  EXPECT_EQ(readFile(existing), "page 2\n");
  EXPECT_EQ(GuiExportState().lastPath, existing);
}

// The disk fills while the pages are written over a file the user chose to
// replace: the failure is shown, and that file is left whole beside no
// half-written one. The next export, with room, replaces it.
TEST_F(GoToExportTest, AnExportThatCannotBeWrittenWholeKeepsTheFileItWasToReplace) {
  CQvrView* view = openPages(100);
  ASSERT_NE(view, nullptr);
  // A folder of its own, so that counting its entries shows whether a partly written file was left
  // behind.
  fs::create_directories(tmp_ / "out");
  const std::string existing = tmp_.write("out/kept.txt", "the export of last week\n").string();
  // A limit of 0 stands for enough room. The result is the text of each message box in order.
  auto exportAll = [&](rlim_t limit) {
    // Yes answers the question about replacing, and OK closes the failure message when there is
    // one.
    ScriptedAnswers boxes({kIdYes, kIdOk});
    // The limit lasts until the lambda returns and is lifted before the test reads the files.
    std::optional<ostrell::test::FileSizeLimit> full;
    if (limit > 0) full.emplace(limit);
    runExport(view, [&](wxDialog* d) {
      auto* dialog = dynamic_cast<CExportDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      dialog->setText(ids::kControlExportPath, existing);
      dialog->ChoosePages(ids::kControlExportAll);
      t::pressButton(dialog, kIdOk);
      // A failed export leaves the dialog open, so it has to be cancelled for the modal run to
      // end.
      if (d->GetReturnCode() != kIdOk) t::pressButton(dialog, kIdCancel);
      return d->GetReturnCode();
    });
    std::vector<std::string> texts;
    for (const auto& asked : boxes.asked()) texts.push_back(asked.text);
    return texts;
  };
  // The 100 pages need 9 * 7 + 90 * 8 + 9 = 792 bytes, so a limit of 100 is reached in the middle
  // of the fourteenth page, after writing has begun.
  EXPECT_EQ(exportAll(100), (std::vector<std::string>{
                                GuiFormatText(ids::kTextExportFileExists, {GuiArgText(existing.c_str())}),
                                GuiFormatText(gui_ids::kTextExportFailed, {GuiArgText(existing.c_str())})}));
  EXPECT_EQ(readFile(existing), "the export of last week\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "out"), fs::directory_iterator()), 1);

  exportAll(0);
  EXPECT_EQ(readFile(existing), pagesText(1, 100));
  EXPECT_EQ(std::distance(fs::directory_iterator(tmp_ / "out"), fs::directory_iterator()), 1);
}

TEST_F(GoToExportTest, AnImageDocumentIsExportedWholeOnly) {
  CQvrView* view = openPages(3, kViewerImage);
  ASSERT_NE(view, nullptr);
  const std::string path = (tmp_ / "image.out").string();
  runExport(view, [&](wxDialog* d) {
    auto* dialog = dynamic_cast<CExportDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    // An image document starts on all pages, whereas a document of pages starts on the current
    // one.
    EXPECT_EQ(dialog->getRadio(ids::kControlExportAll, ids::kControlExportRanges),
              static_cast<int>(ids::kControlExportAll));
    EXPECT_FALSE(dialog->isEnabled(ids::kControlExportCurrent));
    EXPECT_FALSE(dialog->isEnabled(ids::kControlExportRanges));
    EXPECT_FALSE(dialog->isEnabled(ids::kControlExportPages));
    dialog->ChoosePages(ids::kControlExportCurrent);  // disabled: no change
    dialog->setText(ids::kControlExportPath, path);
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  EXPECT_EQ(readFile(path), pagesText(1, 3));
  // A single call for the whole document: trying to choose the disabled current page did not
  // change the kind.
  EXPECT_EQ(script().extractKinds, std::vector<char>{'A'});
}

// ---- Contrast and copy group

TEST_F(GoToExportTest, ContrastFollowsTheBarAndTheEditAndCancelPutsItBack) {
  script().features.contrastBrightness = 1;
  CQvrView* view = openPages(2, kViewerImage);
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  // Set before the command runs, since the dialog takes its first values from the document and
  // puts these back on Cancel.
  doc->view.grayscale = 'S';
  doc->view.contrast = 100;
  doc->view.brightness = 120;
  int shown = 0;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CImageAdjustDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    ++shown;
    EXPECT_EQ(dialog->getText(ids::kControlContrastEdit), "100");
    // Moves to the end of the bar. The edit, the document and the engine follow at once, before
    // OK.
    dialog->OnHScroll(ids::kControlContrastBar, GuiAdjustScroll::Right, 0);
    EXPECT_EQ(dialog->Contrast(), 255);
    EXPECT_EQ(dialog->getText(ids::kControlContrastEdit), "255");
    EXPECT_EQ(doc->view.contrast, 255);
    // One above the range: the value stays 255 and the engine is not called, which the count of
    // calls at the end confirms.
    dialog->setText(ids::kControlContrastEdit, "256");
    dialog->OnEditChanged(ids::kControlContrastEdit);
    EXPECT_EQ(dialog->Contrast(), 255);
    // A page step is 26 here, so 120 becomes 94.
    dialog->OnHScroll(ids::kControlBrightnessBar, GuiAdjustScroll::PageLeft, 0);
    EXPECT_EQ(dialog->Brightness(), 94);
    dialog->setText(ids::kControlBrightnessEdit, "40");
    dialog->OnEditChanged(ids::kControlBrightnessEdit);
    EXPECT_EQ(dialog->Brightness(), 40);
    auto* bar = dynamic_cast<wxScrollBar*>(dialog->item(ids::kControlBrightnessBar));
    // An edit moves the bar as well, so the two controls stay in step.
    EXPECT_TRUE(bar != nullptr && bar->GetThumbPosition() == 40);
    t::pressButton(dialog, kIdCancel);
    return d->GetReturnCode();
  });
  send(view, gui_view_cmd::kContrastBrightness);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(doc->view.contrast, 100);
  EXPECT_EQ(doc->view.brightness, 120);
  ASSERT_FALSE(script().contrast.empty());
  // Each call carries both values, so the first change of contrast sends the untouched brightness
  // of 120 with it. Cancel adds a last call that puts the old pair back in the engine too.
  EXPECT_EQ(script().contrast.front(), std::make_pair(255, 120));
  EXPECT_EQ(script().contrast.back(), std::make_pair(100, 120));
  EXPECT_EQ(script().contrast.size(), 4u);  // 255, 94, 40, then back
}

TEST_F(GoToExportTest, TheCopyGroupListHoldsEachGroupAndOkSetsTheChosenOne) {
  script().features.copyGroups = 1;
  script().copyGroupCount = 3;
  CQvrView* view = openPages(2, kViewerAfp);
  ASSERT_NE(view, nullptr);
  // Groups count from 1 and list rows from 0, so group 2 is row 1, and choosing row 2 below sets
  // group 3.
  view->Doc()->view.copyGroup = 2;
  ExpectModal modal([&](wxDialog* d) {
    auto* dialog = dynamic_cast<CCopyGroupDlg*>(d);
    if (dialog == nullptr) return static_cast<int>(kIdCancel);
    EXPECT_EQ(dialog->count(ids::kControlCopyGroupList), 3);
    EXPECT_EQ(dialog->getString(ids::kControlCopyGroupList, 2), "3");
    EXPECT_EQ(dialog->getSelection(ids::kControlCopyGroupList), 1);
    dialog->setSelection(ids::kControlCopyGroupList, 2);
    t::pressButton(dialog, kIdOk);
    return d->GetReturnCode();
  });
  send(view, gui_view_cmd::kCopyGroup);
  EXPECT_EQ(modal.count(), 1);
  EXPECT_EQ(view->Doc()->view.copyGroup, 3);
  // The engine is told once, on OK, and not while the selection moves.
  EXPECT_EQ(script().copyGroups, std::vector<int32_t>{3});
}

TEST_F(GoToExportTest, Pictures) {
  script().copyGroupCount = 4;
  CQvrView* view = openPages(3);
  ASSERT_NE(view, nullptr);
  view->Doc()->view.contrast = 128;
  view->Doc()->view.brightness = 64;
  CImageAdjustDlg adjust(frame_, *view);
  // The dialogs are created without a modal run, so they can be drawn and hidden again without an
  // answer.
  ASSERT_TRUE(adjust.create());
  t::pictureForDeveloper(&adjust, "contrast-140.png");
  adjust.Hide();
  CCopyGroupDlg groups(frame_, *view);
  ASSERT_TRUE(groups.create());
  t::pictureForDeveloper(&groups, "copy-group-107.png");
  groups.Hide();
  GuiExportState().lastPath = "/home/user/exports/statement.txt";
  CExportDlg exporter(frame_, *view);
  ASSERT_TRUE(exporter.create());
  t::pictureForDeveloper(&exporter, "export-108.png");
  exporter.Hide();
}

// ---- A PDF document with bookmarks, drawn and written by the PDF engine

class PdfGoToExportTest : public folder_fixture::FolderWindowFixture {
 protected:
  // Adds one document to the standard model. The window tests open it as a hit and then put a PDF
  // file in its place.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    folder_fixture::archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    d.values = {"V-100", "3000", "1.25", "19100", "1641600000", "INVTXT"};
    d.data = "1INVOICE V-100\n";
    d.comp = 'O';
    m.documents.push_back(d);
    return m;
  }
  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    // Engines kept from an earlier test are let go first, so that the one bound below is started
    // afresh.
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    PdfEngine_Bind();
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerPdf, false));
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiCloseDocWindowOf(doc); };
    GuiGlobals().mainFrame = frame_;
    savedHooks_ = GuiViewCommandHooks();
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiExportState() = GuiExportValues{};
    GuiInstallGoToExport();
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    int32_t errorAt[2] = {0, 0};
    // The criterion that comes first in the query order gets the pattern %, which matches any
    // value, so the search returns hits whatever the documents hold.
    QvrCriterion& first = folder_->criteria[folder_->queryOrder[0]];
    first.op = QVR_OP_LIKE;
    first.value1 = like_;
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    // The criterion pointed into this fixture's buffer. It is taken out after the search, so the
    // folder does not keep a pointer it does not own.
    first.value1 = nullptr;
    first.op = 0;
    // A notice is accepted; the search fails the test only above that severity.
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    ASSERT_GE(QvrCs_GetHitCount(GuiLogon().session, folder_), 1);
  }
  void TearDown() override {
    // The same order as in opening, reversed: the dialog, then the document window, and the
    // engines only after the base fixture has closed its windows.
    if (CQvrView* view = GuiViewOf(&record_)) GuiDestroyGoToDialog(*view);
    if (record_.view != nullptr) GuiDestroyDocWindow(&record_);
    settle();
    GuiViewHooksTable() = GuiViewHooks{};
    GuiViewCommandHooks() = savedHooks_;
    GuiGlobals().mainFrame = nullptr;
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
  }

  // A statement of five pages with bookmarks on pages 2, 3 and 5 in a window.
  CQvrView* openPdf() {
    namespace fx = ostrell::test::pdf;
    fx::Spec spec;
    spec.pages = 5;
    spec.lines = {"Statement of account, page {p}"};
    // Text, level and page; level 2 puts Fees below Summary.
    spec.bookmarks = {{"Summary", 1, 2}, {"Fees", 2, 3}, {"Appendix", 1, 5}};
    const fs::path file = tmp_ / "D0-1f4.Q32";
    if (!fx::write(file.string(), spec)) return nullptr;
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    // The hit is opened as the archive gives it. The class and the type are then changed, and the
    // record points to the generated file, so the PDF engine draws that.
    doc->viewerClass = kViewerPdf;
    doc->docType = 'P';
    std::snprintf(path_, sizeof path_, "%s", file.c_str());
    record_.document = doc;
    record_.dataPath = path_;
    record_.title = title_;
    record_.blockCount = 1;
    record_.lastBlockSize = 1;
    // The command for a new document window takes its record from here.
    GuiGlobals().pendingDocView = &record_;
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    settle();
    CQvrView* view = GuiViewOf(&record_);
    // A view that has not opened its document yet is given a definite size, and the following
    // settle lets the size events be handled.
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(700, 600);
    settle();
    if (view != nullptr && GuiActiveFolderShown()) {
      wxCommandEvent show(wxEVT_MENU, gui_view_cmd::kShowDocuments);
      show.SetEventObject(view);
      view->GetEventHandler()->ProcessEvent(show);
    }
    return view;
  }
  static void send(wxWindow* target, int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(target);
    target->GetEventHandler()->ProcessEvent(event);
  }
  static int pdfPages(const std::string& path) {
    const std::string info = ostrell::os::runProgramForOutput({"pdfinfo", path}).output;
    // The six characters of the label are skipped, and stoi passes over the blanks before the
    // number. Output without the label gives -1, which matches no expected count.
    const size_t at = info.find("Pages:");
    return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
  }

  char like_[2] = "%";
  // The record keeps pointers to this buffer and to the title, so they are members and last as
  // long as the window does.
  char path_[kGuiDocPathSize] = {};
  char title_[32] = "Statement";
  QvrFolder* folder_ = nullptr;
  GuiDocView record_{};
  GuiViewCommandHooksTable savedHooks_;
};

TEST_F(PdfGoToExportTest, TheBookmarksAreASectionAndTheExportWritesTheChosenPages) {
  CQvrView* view = openPdf();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  ASSERT_EQ(view->PageCount(), 5);
  view->GoToPage(4, false);

  send(view, gui_view_cmd::kGoTo);
  CGoToDlg* dialog = GuiGoToDialogOf(*view);
  ASSERT_NE(dialog, nullptr);
  // Pages and bookmarks only, since this document has no page identifiers or page index.
  ASSERT_EQ(dialog->Sections().size(), 2u);
  const GuiGoToSection& marks = dialog->Sections()[1];
  EXPECT_EQ(marks.kind, GuiGoToKind::EngineIndex);
  ASSERT_EQ(marks.count, 3);
  EXPECT_EQ(dialog->CurrentSection(), 1);
  EXPECT_EQ(marks.rowText(0).find("Summary") != std::string::npos, true);
  // The position of the name in the row grows with its level, which shows the indent without
  // fixing its width.
  EXPECT_GT(marks.rowText(1).find("Fees"), marks.rowText(0).find("Summary"));  // indented below it
  EXPECT_EQ(marks.content->GetCurSel(), 1);  // page 4 lies after Fees on 3, before Appendix on 5
  marks.content->SetCurSel(2);
  t::pressButton(dialog, kIdOk);
  EXPECT_EQ(view->GetCurrentPage(), 5);
  EXPECT_FALSE(dialog->IsShown());

  // Whole, then two listed pages.
  const std::string whole = (tmp_ / "whole.pdf").string();
  EXPECT_EQ(GuiExportViewDocument(*view, whole, 'A', nullptr, true, false), GuiExportResult::Written);
  EXPECT_EQ(pdfPages(whole), 5);
  const std::string some = (tmp_ / "some.pdf").string();
  // The later range is built first so that the earlier one can point to it; the link back is added
  // afterwards.
  PrintPageRange second{4, 4, nullptr, nullptr};
  PrintPageRange first{2, 2, nullptr, &second};
  second.previous = &first;
  EXPECT_EQ(GuiExportViewDocument(*view, some, 'S', &first, true, false), GuiExportResult::Written);
  EXPECT_EQ(pdfPages(some), 2);
  // The dash makes pdftotext write to its output, where the page numbers in the text show which
  // pages were taken and not just how many.
  const std::string text = ostrell::os::runProgramForOutput({"pdftotext", some, "-"}).output;
  EXPECT_NE(text.find("page 2"), std::string::npos) << text;
  EXPECT_NE(text.find("page 4"), std::string::npos) << text;
  EXPECT_EQ(text.find("page 3"), std::string::npos) << text;
}

// The disk fills while the pages of a PDF document are written: the export
// fails, and the file it was to make is not there.
TEST_F(PdfGoToExportTest, AnExportTheDiskCannotTakeIsAFailure) {
  CQvrView* view = openPdf();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  const std::string whole = (tmp_ / "whole.pdf").string();
  {
    // The generated statement does not fit in 200 bytes, so both forms run into the limit: the
    // whole document and a single listed page.
    ostrell::test::FileSizeLimit full(200);
    EXPECT_EQ(GuiExportViewDocument(*view, whole, 'A', nullptr, true, false), GuiExportResult::WriteFailed);
    PrintPageRange one{2, 2, nullptr, nullptr};
    EXPECT_EQ(GuiExportViewDocument(*view, whole, 'S', &one, true, false), GuiExportResult::WriteFailed);
  }
  // Checked after the limit is lifted. Neither attempt may leave a partly written file under the
  // chosen name.
  EXPECT_FALSE(fs::exists(whole));
}

}  // namespace
