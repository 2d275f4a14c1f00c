// Large documents in segments, find across them with its prompt and wrap,
// find all with its listing, the look-up of the searched text at open, page
// identifiers and the page status, over documents of a fixture archive drawn
// by the test engine.
#include <wx/statusbr.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/ui/message_box.h"
#include "tav/gui/frame/mainframe.h"
#include "tests/tav/gui/segmented_doc_fixture.h"

namespace {

namespace fs = std::filesystem;
namespace t = ostrell::test;
using segmented_fixture::SegmentedDocFixture;

TEST(DocFindSegments, PageToSegment) {
  struct Case {
    int32_t parts, perPart, page, segment;
  };
  const Case cases[] = {
      {3, 100, 1, 0},   {3, 100, 100, 0}, {3, 100, 101, 1}, {3, 100, 250, 2},
      {3, 100, 0, 0},   {3, 100, -5, 0},  {1, 100, 250, 0},  // one segment always answers 0
      {2, 0, 50, 0},                                          // no pages per segment: nothing divides by zero
  };
  for (const Case& c : cases) {
    QvrOpenDoc doc{};
    doc.partCount = c.parts;
    doc.pagesPerPart = c.perPart;
    EXPECT_EQ(GuiGetPageSegment(&doc, c.page), c.segment) << c.parts << " x " << c.perPart << ", page " << c.page;
  }
  EXPECT_EQ(GuiGetPageSegment(nullptr, 7), 0);
}

class DocFindTest : public SegmentedDocFixture {
 protected:
  // The D files of the data folder.
  static std::vector<fs::path> dataFiles() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(GuiGlobals().dataFolder))
      if (e.path().filename().string()[0] == 'D') files.push_back(e.path());
    return files;
  }
  static std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  void newFind(CQvrView* view, const char* text) {
    GuiAddFindHistory(text);
    GuiViewNewFind(*view);
  }
};

TEST_F(DocFindTest, PagesAcrossSegmentsAndAFailedOpenKeepsTheLoadedOne) {
  std::vector<std::string> files = segmentFiles(3, 100, 50);
  files[2] = (tmp_ / "missing.seg").string();  // its Open fails
  CQvrView* view = openDocument(kViewerAfp, files, 100, 50);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Segmented());
  EXPECT_EQ(view->PageCount(), 250);

  struct Step {
    int32_t goTo, shown, segment;
  };
  const Step steps[] = {
      {0, 1, 0}, {-3, 1, 0}, {100, 100, 0}, {101, 101, 1}, {150, 150, 1}, {5, 5, 0},
      {201, 5, 0},  // segment 2 does not open: the view stays where it was
      {120, 120, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "go to " << s.goTo);
    view->GoToPage(s.goTo, false);
    EXPECT_EQ(view->GetCurrentPage(), s.shown);
    EXPECT_EQ(view->LoadedSegment(), s.segment);
    EXPECT_EQ(GuiSegTableGet(view->DocView()->segmentPaths, view->DocView(), s.segment),
              std::string(view->DocView()->dataPath));
  }
  // Going back to a segment opened before takes its handle again: no new Open.
  const int opens = t::TestEngine_Calls(DocEngineSlot::Open);
  view->GoToPage(3, false);
  view->GoToPage(103, false);
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::Open), opens);
  EXPECT_EQ(view->GetCurrentPage(), 103);
}

TEST_F(DocFindTest, ASegmentThatCannotBeFetchedStopsTheFind) {
  std::vector<std::string> files = segmentFiles(2, 100, 100);
  files[1].clear();  // to be fetched; the archive has no such part
  CQvrView* view = openDocument(kViewerAfp, files, 100, 100);
  ASSERT_NE(view, nullptr);
  GuiApp().prefs.confirmSegmentChange = 0;
  ostrell::ui::ScriptedAnswers answers;
  newFind(view, "nowhere");
  EXPECT_EQ(view->LoadedSegment(), 0);
  EXPECT_EQ(view->GetCurrentPage(), 1);
  EXPECT_EQ(view->PaintSegment(), -1);
  // Only the pages of the loaded segment were searched; the failed fetch said why, no not-found message.
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::FindText), 100);
  for (const std::string& text : answers.texts()) EXPECT_NE(text.rfind("The text", 0), 0u) << text;
}

TEST_F(DocFindTest, NothingFoundVisitsEveryPageOnceAndComesBack) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(3, 100, 50), 100, 50);
  ASSERT_NE(view, nullptr);
  view->GoToPage(150, false);
  struct Case {
    const char* what;
    bool inField, expression;
    const char* message;
  };
  const Case cases[] = {
      {"plain text", false, false, "The text 'absent' was not found."},
      {"in a field", true, false, "The text 'absent' was not found in the field "},
      {"an expression", false, true, "No line matches the search expression."},
  };
  static const char kExpression[] = "absent";
  GuiFindHooksTable().currentExpression = [] { return static_cast<const void*>(kExpression); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GuiViewFindState& st = GuiFindStateOf(*view);
    st.findInField = c.inField;
    st.findFieldIndex = c.inField ? 0 : -1;
    st.expressionFind = c.expression;
    const int before = t::TestEngine_Calls(DocEngineSlot::FindText);
    ostrell::ui::ScriptedAnswers answers;
    // Asked before each of the two other segments; answer OK each time.
    int asked = 0;
    t::ExpectModal prompt([&](wxDialog* d) {
      ++asked;
      EXPECT_EQ(d->GetName(), "dialog_106");
      return static_cast<int>(ostrell::ui::kIdOk);
    });
    newFind(view, "absent");
    // Segments 2, 0 and back to 1.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::FindText) - before, 250);
    EXPECT_EQ(view->LoadedSegment(), 1);
    EXPECT_EQ(view->GetCurrentPage(), 150);
    ASSERT_EQ(answers.texts().size(), 1u);
    EXPECT_EQ(answers.texts()[0].rfind(c.message, 0), 0u) << answers.texts()[0];
    EXPECT_FALSE(GuiGlobals().inputDisabled);
  }
}

TEST_F(DocFindTest, AnswersOfThePromptHoldForTheSeries) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(4, 100, 100, {{350, "needle"}, {20, "needle"}}), 100, 100);
  ASSERT_NE(view, nullptr);
  view->GoToPage(30, false);

  // 200: go on and ask no more in this series.
  {
    int asked = 0;
    t::ExpectModal prompt([&](wxDialog*) {
      ++asked;
      return gui_ids::kSearchContinueNoMoreAsking;
    });
    newFind(view, "needle");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view->GetCurrentPage(), 350);
    EXPECT_EQ(view->LoadedSegment(), 3);
    EXPECT_TRUE(t::TestEngine_Document(view->DocView())->highlight);
    // Find next goes round through the other segments without asking.
    GuiViewFindAgain(*view, true);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view->GetCurrentPage(), 20);
  }
  // The next new find asks again; Cancel stops it and reloads where it began.
  {
    int asked = 0;
    t::ExpectModal prompt([&](wxDialog*) {
      ++asked;
      return static_cast<int>(ostrell::ui::kIdCancel);
    });
    ostrell::ui::ScriptedAnswers answers;
    view->GoToPage(30, false);
    newFind(view, "needle");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(view->LoadedSegment(), 0);
    EXPECT_EQ(view->GetCurrentPage(), 30);
    EXPECT_TRUE(answers.texts().empty());
  }
}

TEST_F(DocFindTest, AWrappedFindShowsItsTextAtTheNextStatusUpdateAndBeepsOnce) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(1, 10, 10, {{2, "needle"}, {7, "needle"}}), 10, 10);
  ASSERT_NE(view, nullptr);
  newFind(view, "needle");
  EXPECT_EQ(view->GetCurrentPage(), 2);
  GuiUpdatePageStatus();
  EXPECT_EQ(beeps_, 0);
  GuiViewFindAgain(*view, true);
  EXPECT_EQ(view->GetCurrentPage(), 7);
  GuiViewFindAgain(*view, true);  // past the end, on from page 1
  EXPECT_EQ(view->GetCurrentPage(), 2);
  ostrell::ui::StatusPanes* panes = GuiMainFrame()->StatusPanes();
  panes->setText(0, "");
  GuiUpdatePageStatus();
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(panes->text(0), GuiGetText(gui_ids::kTextFindWrapped));
  GuiUpdatePageStatus();
  EXPECT_EQ(beeps_, 1);
  // Backwards from page 2 past the start to page 7.
  GuiViewFindAgain(*view, false);
  EXPECT_EQ(view->GetCurrentPage(), 7);
  GuiUpdatePageStatus();
  EXPECT_EQ(beeps_, 2);
}

// The switch between text and expression find is the line engine's own:
// handed the record of a PDF, AFP or image page, it wrote into that engine's
// object and the client went down at the first find.
// In a process of its own: earlier finds of the suite leave state behind.
class DocFindLineSwitchTest : public DocFindTest {};

TEST_F(DocFindLineSwitchTest, OnlyLineDataIsToldWhetherAnExpressionIsSought) {
  std::vector<char> told;
  GuiFindHooksTable().setExpressionFind = [&](GuiDocView* r, bool) {
    told.push_back(r != nullptr && r->document != nullptr ? r->document->viewerClass : '?');
  };
  for (char letter : {kViewerAfp, kViewerLine}) {
    SCOPED_TRACE(letter);
    told.clear();
    CQvrView* view = openDocument(letter, segmentFiles(1, 5, 5, {{3, "needle"}}), 5, 5);
    ASSERT_NE(view, nullptr);
    newFind(view, "needle");
    EXPECT_EQ(view->GetCurrentPage(), 3);
    EXPECT_EQ(told, letter == kViewerLine ? std::vector<char>{kViewerLine} : std::vector<char>{});
    GuiDestroyDocWindow(view->DocView());
    settle();
  }
}

TEST_F(DocFindTest, ThePanesShowPageZoomAndNotes) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(3, 100, 50), 100, 50);
  ASSERT_NE(view, nullptr);
  view->GoToPage(101, false);
  GuiUpdatePageStatus();
  CMainFrame* frame = GuiMainFrame();
  ostrell::ui::StatusPanes* panes = frame->StatusPanes();
  EXPECT_EQ(panes->text(gui_ids::kPanePage), "Page 101 of 250");
  EXPECT_EQ(panes->text(gui_ids::kPaneZoom), std::to_string(view->Doc()->view.zoom) + "%");
  const bool notes = QvrCs_GetDocNoteState(view->Doc()) == 'Y' && view->NotesBlinkOn();
  EXPECT_EQ(panes->text(gui_ids::kPaneNotes), notes ? "Notes" : "");
  // The page pane takes the width of its text.
  wxStatusBar* bar = frame->StatusBar();
  const int wide = bar->GetStatusWidth(panes->indexOf(gui_ids::kPanePage));
  view->GoToPage(1, false);
  GuiUpdatePageStatus();
  EXPECT_LT(bar->GetStatusWidth(panes->indexOf(gui_ids::kPanePage)), wide);
}

// GetPageIdentifiers of the test engine, counted.
int identifierCalls = 0;
void countedIdentifiers(GuiDocView*, char* table, int32_t max) {
  ++identifierCalls;
  for (int32_t i = 0; i < max; ++i) std::snprintf(table + i * 9, 9, "P%07u", static_cast<unsigned>(i + 1) % 10000000u);
}

TEST_F(DocFindTest, PageIdentifiersAreCappedAndBuiltOnce) {
  DocEngineTable* engine = GuiDocumentEngineTable(kViewerAfp);
  auto saved = engine->GetPageIdentifiers;
  engine->GetPageIdentifiers = countedIdentifiers;
  identifierCalls = 0;
  struct Case {
    int segments, perSegment, last;
    int32_t count;
    int calls;
  };
  const Case cases[] = {{1, 8000, 8000, 7111, 1}, {1, 12, 12, 12, 1}, {3, 100, 50, 1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.segments << " segments of " << c.perSegment);
    identifierCalls = 0;
    CQvrView* view = openDocument(kViewerAfp, segmentFiles(c.segments, c.perSegment, c.last), c.perSegment, c.last);
    ASSERT_NE(view, nullptr);
    int32_t count = 0;
    const char* table = GuiGetPageIdentifiers(*view, &count);
    EXPECT_EQ(count, c.count);
    ASSERT_NE(table, nullptr);
    if (c.calls > 0) EXPECT_STREQ(table + (count - 1) * 9, ("P" + std::string(7 - std::to_string(count).size(), '0') + std::to_string(count)).c_str());
    else EXPECT_STREQ(table, "");
    EXPECT_EQ(GuiGetPageIdentifiers(*view, &count), table);
    EXPECT_EQ(identifierCalls, c.calls);
    GuiDestroyDocWindow(view->DocView());
    settle();
  }
  engine->GetPageIdentifiers = saved;
}

// The find-all listing: one line per hit by the line engine's writer (here
// the test's, which writes line 1 of the page and its text).
bool writeFoundLine(GuiDocView*, FILE* file, const char* format, int32_t* line) {
  *line = 1;
  return std::fprintf(file, format, 1, 1L, "found") > 0 && std::fputc('\n', file) != EOF;
}

TEST_F(DocFindTest, FindAllListsEveryPageInPageOrderAndOpensTheListing) {
  GuiFindHooksTable().writeFoundLine = writeFoundLine;
  struct Case {
    int pages;
    std::vector<int> hits;
    std::string firstLine;
  };
  const Case cases[] = {
      {3, {3, 1}, "1, 1 --> found"},
      {12000, {7, 12000, 999}, "    7, 1 --> found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pages << " pages");
    std::vector<std::pair<int, std::string>> extra;
    for (int page : c.hits) extra.emplace_back(page, "needle");
    CQvrView* view = openDocument(kViewerLine, segmentFiles(1, c.pages, c.pages, extra), c.pages, c.pages);
    ASSERT_NE(view, nullptr);
    view->GoToPage(2, false);
    const size_t before = dataFiles().size();
    ostrell::ui::ScriptedAnswers answers;
    GuiFindState().findAll = true;
    newFind(view, "needle");
    // The request is used once.
    EXPECT_FALSE(GuiFindState().findAll);
    EXPECT_TRUE(answers.texts().empty()) << answers.texts()[0];
    // The listing's file and window.
    std::vector<fs::path> files = dataFiles();
    ASSERT_EQ(files.size(), before + 1);
    CQvrView* listing = GuiActiveView();
    ASSERT_NE(listing, nullptr);
    ASSERT_NE(listing, view);
    EXPECT_EQ(listing->SourceSerial(), view->ViewSerial());
    EXPECT_NE(listing->DocView()->listing, 0);
    const std::string text = readFile(listing->DocView()->dataPath);
    std::vector<int> sorted = c.hits;
    std::sort(sorted.begin(), sorted.end());
    std::string expected;
    const int width = static_cast<int>(std::to_string(std::min(c.pages, 99999)).size());
    for (int page : sorted) {
      std::string number = std::to_string(page);
      expected += std::string(static_cast<size_t>(std::max(width, 1)) - std::min(number.size(), static_cast<size_t>(width)), ' ') + number + ", 1 --> found\n";
    }
    EXPECT_EQ(text, expected);
    EXPECT_EQ(text.substr(0, text.find('\n')), c.firstLine);
    // The listing's hits lead back to their pages.
    for (size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(GuiListingEntryPage(*listing, static_cast<int32_t>(i)), sorted[i]);
    EXPECT_EQ(GuiListingEntryPage(*listing, static_cast<int32_t>(sorted.size())), std::nullopt);
    EXPECT_EQ(GuiListingEntryPage(*listing, -1), std::nullopt);
    // A double click on a listing line goes to its page in the source view.
    t::TestEngine_SetMouseAnswers(0, DocDoubleClick::ListingLine, static_cast<int>(sorted.size()) - 1);
    listing->OnLeftDoubleClick(GuiMouseKeys::Left, 5, 5);
    EXPECT_EQ(view->GetCurrentPage(), sorted.back());
    EXPECT_TRUE(view->ListingJumped());
    // A find all in the listing itself lists nothing more.
    GuiFindState().findAll = true;
    GuiAddFindHistory("found");
    {
      ostrell::ui::ScriptedAnswers quiet;
      GuiViewNewFind(*listing);
    }
    EXPECT_EQ(dataFiles().size(), files.size());
    GuiDestroyDocWindow(listing->DocView());
    GuiDestroyDocWindow(view->DocView());
    settle();
    t::TestEngine_SetMouseAnswers(0, 0, 0);
  }
}

TEST_F(DocFindTest, FindAllWithoutAHitMakesNothing) {
  GuiFindHooksTable().writeFoundLine = writeFoundLine;
  CQvrView* view = openDocument(kViewerLine, segmentFiles(1, 5, 5), 5, 5);
  ASSERT_NE(view, nullptr);
  const size_t files = dataFiles().size();
  const size_t windows = GuiLiveViews().size();
  ostrell::ui::ScriptedAnswers answers;
  GuiFindState().findAll = true;
  newFind(view, "absent");
  EXPECT_EQ(dataFiles().size(), files);
  EXPECT_EQ(GuiLiveViews().size(), windows);
  EXPECT_TRUE(answers.texts().empty());
  EXPECT_FALSE(GuiFindState().findAll);
  // An AFP document is never listed: the request goes, the find is an ordinary one.
}

TEST_F(DocFindTest, AListingLineThatCannotBeWrittenDeletesTheFile) {
  GuiFindHooksTable().writeFoundLine = [](GuiDocView*, FILE*, const char*, int32_t*) { return false; };
  CQvrView* view = openDocument(kViewerLine, segmentFiles(1, 5, 5, {{3, "needle"}}), 5, 5);
  ASSERT_NE(view, nullptr);
  const size_t files = dataFiles().size();
  ostrell::ui::ScriptedAnswers answers;
  GuiFindState().findAll = true;
  newFind(view, "needle");
  EXPECT_EQ(dataFiles().size(), files);
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts()[0].find("could not be read or written"), std::string::npos);
  EXPECT_EQ(GuiLiveViews().size(), 1u);
}

TEST_F(DocFindTest, PictureOfThePrompt) {
  CSearchContinueDlg dialog(frame_);
  ASSERT_TRUE(dialog.create());
  t::pictureForDeveloper(&dialog, "search-continue-106.png");
  dialog.Hide();
}

TEST_F(DocFindTest, PictureOfAListing) {
  GuiFindHooksTable().writeFoundLine = writeFoundLine;
  CQvrView* view = openDocument(kViewerLine, segmentFiles(1, 30, 30, {{3, "needle"}, {17, "needle"}, {29, "needle"}}), 30, 30);
  ASSERT_NE(view, nullptr);
  GuiFindState().findAll = true;
  newFind(view, "needle");
  settle();
  t::pictureForDeveloper(frame_, "find-all-listing.png");
}

}  // namespace

namespace {

class DocFindOnOpenTest : public DocFindTest {};

TEST_F(DocFindOnOpenTest, TheSearchedTextOrTheIndexValuesAreLookedUp) {
  CQvrView* view = openDocument(kViewerAfp, segmentFiles(3, 10, 10, {{25, "invoice"}}), 10, 10);
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  QvrCriterion& text = folder_->criteria[folder_->queryOrder[folder_fixture::kText]];
  ASSERT_EQ(text.kind, QVR_CRIT_TEXT_SEARCH);
  char value[] = "invoice";
  char* const saved = text.value1;

  // Nothing happens unless the document's fields correspond to the folder's
  // and the searched text is to be shown.
  GuiApp().prefs.showSearchString = 1;
  GuiApp().prefs.confirmSegmentChange = 0;
  doc->fieldsMatched = 0;
  text.value1 = value;
  GuiFindSearchHitOnOpen(*view);
  EXPECT_EQ(view->GetCurrentPage(), 1);
  EXPECT_TRUE(GuiGlobals().findHistory.empty());

  // The text field's value: a new find, the value at the front of the history.
  doc->fieldsMatched = 1;
  GuiGlobals().findHistory = {"invoice", "older"};
  GuiFindState().matchCase = true;
  GuiFindSearchHitOnOpen(*view);
  EXPECT_EQ(view->GetCurrentPage(), 25);
  EXPECT_EQ(GuiGlobals().findHistory.back(), "invoice");
  EXPECT_EQ(GuiGlobals().findHistory.size(), 2u);
  EXPECT_FALSE(GuiFindState().matchCase);

  // No text value and no index values: nothing at all.
  view->GoToPage(3, false);
  text.value1 = nullptr;
  const int finds = t::TestEngine_Calls(DocEngineSlot::FindText);
  GuiFindSearchHitOnOpen(*view);
  EXPECT_EQ(t::TestEngine_Calls(DocEngineSlot::FindText), finds);
  EXPECT_EQ(view->GetCurrentPage(), 3);
  text.value1 = saved;
}

}  // namespace
