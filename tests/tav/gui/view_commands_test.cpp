// The document view's commands and their enabled and checked state over
// documents of a fixture archive drawn by the test engine (with the features
// and zoom limits of the engine a case needs), and the zoom dialog.
#include <wx/menu.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/view/view_commands.h"
#include "tav/gui/view/zoom_dialog.h"
#include "tests/support/engine/test_engine.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace t = ostrell::test;
using folder_fixture::FolderWindowFixture;
using ostrell::test::ExpectModal;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::ScriptedAnswers;
namespace ids = gui_ids;
using namespace gui_view_cmd;

// ---- The zoom dialog ----

class ZoomDialogTest : public MainFrameFixture {
 protected:
  // The base fixture runs first. The hook table is then emptied before the beep hook goes in, so
  // no other hook is left in it from an earlier user of the global table.
  void SetUp() override {
    MainFrameFixture::SetUp();
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
  }
  // The beep hook captures this fixture, so the table is emptied before the fixture goes away.
  void TearDown() override {
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    MainFrameFixture::TearDown();
  }
  // Runs the dialog over the range with the current zoom and the steps.
  int run(int32_t current, int32_t minimum, int32_t maximum, const std::function<void(CZoomDlg*)>& steps) {
    // The dialog reads its starting zoom from the global state. The -1 in chosen lets a case tell
    // "no new zoom taken" from a value the dialog has set.
    GuiZoom().current = current;
    GuiZoom().chosen = -1;
    // Set up before RunModal, which would otherwise wait for a user. The steps have to end the
    // dialog themselves; the handler passes on the return code they leave.
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<CZoomDlg*>(d);
      EXPECT_NE(dialog, nullptr);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      steps(dialog);
      return d->GetReturnCode();
    });
    CZoomDlg dialog(parent());
    int code = dialog.RunModal(minimum, maximum);
    EXPECT_EQ(modal.count(), 1);
    return code;
  }
  // Looks through the eight preset ids, 18230 to 18237 inclusive, and returns the lowest checked
  // one, or 0 when none is checked. A second checked preset would go unnoticed.
  static int checkedPreset(CZoomDlg* d) {
    for (int id = 18230; id <= 18237; ++id)
      if (d->getCheck(id)) return id;
    return 0;
  }
  // Counted by the hook from SetUp and not reset by run(), so expected numbers add up over a whole
  // test.
  int beeps_ = 0;
};

TEST_F(ZoomDialogTest, PageStepPresetsAndTheBarFollowTheRange) {
  // The expected page step is a tenth of the span: (1000 - 10) / 10 = 99 and (2000 - 20) / 10 =
  // 198. Preset 0 stands for "none checked", as with a zoom of 110.
  struct Case {
    int32_t minimum, maximum, current;
    int32_t step;
    int preset;
  };
  const Case cases[] = {
      {10, 1000, 100, 99, ids::kControlZoom100},
      {20, 2000, 110, 198, 0},
      {20, 2000, 1000, 198, ids::kControlZoom1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " at " << c.current);
    run(c.current, c.minimum, c.maximum, [&](CZoomDlg* d) {
      EXPECT_EQ(d->PageStep(), c.step);
      EXPECT_EQ(checkedPreset(d), c.preset);
      EXPECT_EQ(d->GetEditValue(), c.current);
      EXPECT_EQ(d->ScrollValue(), c.current);
      // Typing 300 and leaving the field: the bar moves there and no preset stays checked.
      d->setText(ids::kControlZoomValue, "300");
      // Setting the text does not move the focus, so the handler for leaving the field is called
      // directly.
      d->OnEditKillFocus();
      EXPECT_EQ(d->ScrollValue(), 300);
      EXPECT_EQ(checkedPreset(d), 0);
      d->endDialog(kIdCancel);
    });
  }
}

TEST_F(ZoomDialogTest, ScrollingStaysInsideTheRangeAndBeepsAtItsEdge) {
  run(12, 10, 1000, [&](CZoomDlg* d) {
    // value and beeps are the state after the step, and each step starts where the one before it
    // ended.
    struct Step {
      int code;
      int32_t thumb;
      int32_t value;
      int beeps;
    };
    // From 12, a line left gives 11. A page of 99 would pass the minimum, so it stops at 10
    // without a beep, and a further line left stays at 10 and beeps. A page right then gives 10 +
    // 99 = 109. At 1000 a line right beeps, while a page right stays there silently.
    const Step steps[] = {
        {GuiZoomScroll::LineLeft, 0, 11, 0},   {GuiZoomScroll::PageLeft, 0, 10, 0},
        {GuiZoomScroll::LineLeft, 0, 10, 1},   {GuiZoomScroll::PageRight, 0, 109, 1},
        {GuiZoomScroll::ThumbTrack, 500, 500, 1}, {GuiZoomScroll::Right, 0, 1000, 1},
        {GuiZoomScroll::LineRight, 0, 1000, 2}, {GuiZoomScroll::PageRight, 0, 1000, 2},
        {GuiZoomScroll::Left, 0, 10, 2},       {GuiZoomScroll::EndScroll, 0, 10, 2},
    };
    for (const Step& s : steps) {
      SCOPED_TRACE(testing::Message() << "code " << s.code);
      d->OnHScroll(s.code, s.thumb);
      EXPECT_EQ(d->GetEditValue(), s.value);
      EXPECT_EQ(d->ScrollValue(), s.value);
      EXPECT_EQ(beeps_, s.beeps);
    }
    // Letting go of the thumb at 100 has to check the matching preset as well, so the presets
    // follow the bar and not just the typed value.
    d->OnHScroll(GuiZoomScroll::ThumbPosition, 100);
    EXPECT_EQ(checkedPreset(d), ids::kControlZoom100);
    d->endDialog(kIdCancel);
  });
}

TEST_F(ZoomDialogTest, OkTakesANewZoomRefusesTextAndCancelsOnTheCurrentOne) {
  // code is what RunModal returns, and chosen is what the dialog leaves in the global zoom state,
  // -1 when it took nothing.
  struct Case {
    const char* typed;
    int code;
    int32_t chosen;
    bool refused;  // message 19204 and the dialog stays
  };
  // The current zoom is 100 and the range 20 to 2000. So "100" ends the dialog as a cancel without
  // a message, "2001" is one past the maximum, and "9999999999" does not fit into 32 bits.
  const Case cases[] = {
      {"250", kIdOk, 250, false},   {"100", kIdCancel, -1, false}, {"120%", kIdCancel, -1, true},
      {"", kIdCancel, -1, true},     {"2001", kIdCancel, -1, true}, {"12 ", kIdCancel, -1, true},
      {"9999999999", kIdCancel, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Made anew for each case, so the number of texts counts the messages of that case alone.
    ScriptedAnswers boxes;
    bool stayed = false;
    int code = run(100, 20, 2000, [&](CZoomDlg* d) {
      d->setText(ids::kControlZoomValue, c.typed);
      t::pressButton(d, kIdOk);
      // A return code of 0 means that OK has not ended the dialog. The step then ends it with
      // cancel, which is why the refused cases expect kIdCancel from run().
      stayed = d->GetReturnCode() == 0;
      if (stayed) d->endDialog(kIdCancel);
    });
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(GuiZoom().chosen, c.chosen);
    EXPECT_EQ(stayed, c.refused);
    if (c.refused) {
      // An ASSERT, because the next line reads the first text. The message has to name the range
      // the dialog was run with.
      ASSERT_EQ(boxes.texts().size(), 1u);
      EXPECT_NE(boxes.texts()[0].find("20 to 2000"), std::string::npos) << boxes.texts()[0];
    } else {
      EXPECT_TRUE(boxes.texts().empty());
    }
  }
}

TEST_F(ZoomDialogTest, Pictures) {
  GuiZoom().current = 150;
  CZoomDlg dialog(parent());
  // RunModal, which takes the range elsewhere, is not called here, so the range is set by hand
  // before the controls are created.
  dialog.SetRange(20, 2000);
  ASSERT_TRUE(dialog.create());
  t::pictureForDeveloper(&dialog, "zoom-18105.png");
  dialog.Hide();
}

// ---- Commands of document windows ----

// The test engine with the features of the engine a case stands for.
DocEngineFeatures gFeatures;
// A copy of the test engine's table with two entries replaced. It is global because
// createWithFeatures hands out its address, which must outlive the call.
DocEngineTable gTable;
// The test engine's own Open, kept by createWithFeatures so that openWithFeatures can still call
// it.
const DocEngineFeatures* (*gTestOpen)(GuiDocView*, int32_t, int32_t) = nullptr;
// Both are written by setHeader: how often the engine was given a header colour, and the last
// letter it got. SetUp resets the count but not the letter.
int gHeaderLetterCalls = 0;
char gHeaderLetter = 0;

// Lets the test engine open the document and passes a failure on as null. On success its features
// are exchanged for gFeatures, so a test changes gFeatures before it opens the window that is to
// have them.
const DocEngineFeatures* openWithFeatures(GuiDocView* doc, int32_t width, int32_t height) {
  return gTestOpen(doc, width, height) != nullptr ? &gFeatures : nullptr;
}
// Records the letter instead of drawing anything, so a test can see whether an option got as far
// as the engine.
void setHeader(GuiDocView*, char letter) {
  ++gHeaderLetterCalls;
  gHeaderLetter = letter;
}
// The table is copied and Open saved before the copy is changed. Changing the engine's own table
// instead could make a later call save openWithFeatures as gTestOpen, which would then call
// itself.
DocEngineTable* createWithFeatures() {
  DocEngineTable* table = t::TestEngine_Create();
  if (table == nullptr) return nullptr;
  gTable = *table;
  gTestOpen = table->Open;
  gTable.Open = openWithFeatures;
  gTable.SetHeaderColor = setHeader;
  return &gTable;
}

// Every feature on, within the AFP engine's zoom limits.
DocEngineFeatures allFeatures() {
  DocEngineFeatures f{};
  // Switches on the fields from zoomDialog up to, but not including, minZoom by walking over them
  // as an array. This relies on their being consecutive int32_t members in that order, so a field
  // moved out of that stretch stays 0.
  for (int32_t* p = &f.zoomDialog; p < &f.minZoom; ++p) *p = 1;
  f.minZoom = 20;
  f.maxZoom = 2000;
  return f;
}

// Adds three documents to the fixture's archive, binds the test engine as viewer and runs a search
// that finds them. A test then calls openWindow for a hit, sends commands to its view with send,
// and reads the menu state through shown. The records behind the windows belong to the fixture,
// which destroys the windows first and frees the records afterwards. Hooks, engines and view state
// are global, so they are reset around each test.
class ViewCommandsTest : public FolderWindowFixture {
 protected:
  // Starts from the common model and appends documents with the accounts V-100, V-101 and V-102,
  // so that the hits differ from one another.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    for (int i = 0; i < 3; ++i) {
      folder_fixture::archive::DocumentDef d;
      d.agid = 5001;
      d.aid = 6001;
      d.objectName = "3FAA";
      std::string account = "V-" + std::to_string(100 + i);
      d.values = {account, std::to_string(3000 + i), "1.25", "19100", "1641600000", "INVTXT"};
      d.data = "1INVOICE " + account + "\n";
      d.comp = 'O';
      m.documents.push_back(d);
    }
    return m;
  }

  // The order matters: the engines are released before the test engine is bound, the hook tables
  // are emptied before the hooks are set, and the folder gets its window before it is searched.
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A fatal failure in the base set-up leaves just that function, so it has to be asked for here
    // before its session is used.
    if (HasFatalFailure()) return;
    t::TestEngine_Reset();
    GuiReleaseDocumentEngines();
    // Replaces the wait for engines by one that does nothing; TearDown takes it out again with
    // nullptr.
    GuiSetDocumentEngineWait([](bool, int) {});
    gFeatures = allFeatures();
    gHeaderLetterCalls = 0;
    ASSERT_TRUE(GuiBindDocumentEngine(kViewerAfp, createWithFeatures, t::TestEngine_Release));
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerAfp, false));
    // These tables are global and outlive a test, so each test starts from default values.
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
    // Closing a document through the library has to take down the window that shows it, and the
    // hook hands on that function's answer.
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiCloseDocWindowOf(doc); };
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      // Takes any message boxes while the folder window is made. The block ends it before a test
      // sets up its own.
      ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    // The criterion points into the fixture's own buffer, whose "%" matches any account.
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    // Taken back after the search, so that the folder keeps neither the condition nor a pointer
    // into the fixture.
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    // The tests open hits 0 to 2, so fewer than three would make openWindow return null.
    ASSERT_GE(QvrCs_GetHitCount(GuiLogon().session, folder_), 3);
  }
  // Windows go first, while their records still exist, and settle() lets pending events run. The
  // hooks that capture the fixture are emptied next, and the engines are released after the base
  // has taken its own windows down.
  void TearDown() override {
    // A record whose view is null has no window, either because none was made or because it has
    // been closed, and is passed over.
    for (auto& r : records_)
      if (r->record.view != nullptr) GuiDestroyDocWindow(&r->record);
    settle();
    GuiViewHooksTable() = GuiViewHooks{};
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    FolderWindowFixture::TearDown();
    // Freed after the windows, since the path and title the views' records point to live in here.
    records_.clear();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
    t::TestEngine_Reset();
  }

  // Owns what the record merely points to: the path buffer and the title. It must not move once
  // those pointers are set.
  struct Record {
    GuiDocView record{};
    char path[kGuiDocPathSize] = {};
    std::string title;
  };

  // The n-th hit's document of `pages` pages in a window, the folder window out of the way.
  CQvrView* openWindow(int n, int pages) {
    // Walks to hit n, counted from 0. With fewer hits the walk ends at null and the caller gets
    // null instead of a view.
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    for (int i = 0; i < n && hit != nullptr; ++i) hit = QvrCs_GetNextHit(hit);
    if (hit == nullptr) return nullptr;
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    // Chosen by hand, as this is the engine that SetUp binds.
    doc->viewerClass = kViewerAfp;
    std::string text;
    // A form feed goes between pages but not after the last: three pages give "page 1\fpage
    // 2\fpage 3".
    for (int p = 1; p <= pages; ++p) text += (p > 1 ? "\f" : "") + std::string("page ") + std::to_string(p);
    // The number is part of the name, so windows of different hits do not share a data file.
    auto path = tmp_.write("D" + std::to_string(n) + "-1f4.Q32", text);
    auto rec = std::make_unique<Record>();
    rec->title = "Document " + std::to_string(n + 1);
    std::snprintf(rec->path, sizeof rec->path, "%s", path.c_str());
    rec->record.document = doc;
    // Path and title point into the Record itself, so they are set after the title has its final
    // text.
    rec->record.dataPath = rec->path;
    rec->record.title = rec->title.data();
    rec->record.blockCount = 1;
    rec->record.lastBlockSize = 1;
    // Kept before the window is made, so that TearDown finds the record whatever happens next.
    // Moving the unique_ptr leaves the Record at its address.
    records_.push_back(std::move(rec));
    GuiDocView* record = &records_.back()->record;
    // The menu command carries just an id, so the record travels in this global and has to be
    // there before the event is processed.
    GuiGlobals().pendingDocView = record;
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    settle();
    CQvrView* view = GuiViewOf(record);
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(500, 400);
    GuiUpdateMenusAndBars();
    return view;
  }

  // A command as a menu sends it to the view's window.
  static void send(CQvrView* view, int command) {
    // ProcessEvent runs the handler before it returns, so a test can check the result at once.
    // Effects that come through further events need settle() as well.
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  // What the menu item of a command shows.
  static std::pair<bool, bool> shown(CQvrView* view, int command) {
    // Asks the view as the menu would. The second value is true just when a handler has set the
    // mark and set it to checked; a mark left alone counts as unchecked.
    wxUpdateUIEvent event(command);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
    return {event.GetEnabled(), event.GetSetChecked() && event.GetChecked()};
  }
  // Commands are numbered from 1 but stored from 0: number 2 lies at index 1 and runs as
  // kCustomFirst + 1. The list is resized first, as the preferences may hold fewer entries.
  static void setSteps(int number, std::vector<GuiCustomStep> steps) {
    auto& commands = GuiApp().prefs.customCommands;
    commands.resize(kGuiCustomCommands);
    commands[static_cast<size_t>(number - 1)].name = "Custom %1";
    commands[static_cast<size_t>(number - 1)].steps = std::move(steps);
  }

  char like_[2] = "%";
  QvrFolder* folder_ = nullptr;
  // Held by pointer, so that a growing vector does not move a Record whose address a window has.
  std::vector<std::unique_ptr<Record>> records_;
  int beeps_ = 0;
};

TEST_F(ViewCommandsTest, TheFolderWindowGreysEveryViewCommandButTheDocumentWindowOnes) {
  CQvrView* first = openWindow(0, 3);
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(first->Opened());
  const int commands[] = {32800, 32806, 32901, 32920, 32935, 32950, 32970, 33000, 33003, 33006, 33009, 33011,
                          33200, 33301, 33380, 33700, 33720, 33801, 36000, 57607, 57650, 34000};
  int enabledWithout = 0;
  // Shows first that more than ten of these 22 commands are enabled without the folder window;
  // otherwise finding them all grey later would prove little.
  for (int id : commands) enabledWithout += GuiViewCommandEnabled(*first, id) ? 1 : 0;
  EXPECT_GT(enabledWithout, 10);
  EXPECT_FALSE(GuiViewCommandEnabled(*first, kShowDocuments)) << "the folder window is not shown";
  EXPECT_FALSE(GuiViewCommandEnabled(*first, kNextDocWindow)) << "only one document is open";

  GuiShowActiveFolderWindow();
  ASSERT_TRUE(GuiActiveFolderShown());
  for (int id : commands) {
    EXPECT_FALSE(GuiViewCommandEnabled(*first, id)) << id;
    // The gate and the menu handler are asked separately, as both have to refuse.
    EXPECT_FALSE(shown(first, id).first) << id;
  }
  EXPECT_TRUE(GuiViewCommandEnabled(*first, kShowDocuments));
  EXPECT_FALSE(GuiViewCommandEnabled(*first, kPreviousDocWindow));

  // Showing the documents hides the folder window again.
  send(first, kShowDocuments);
  EXPECT_FALSE(GuiActiveFolderShown());
  CQvrView* second = openWindow(1, 1);
  ASSERT_NE(second, nullptr);
  // The second document is the last one, yet next is enabled, because with two documents the order
  // wraps around.
  EXPECT_TRUE(GuiViewCommandEnabled(*second, kPreviousDocWindow));
  EXPECT_TRUE(GuiViewCommandEnabled(*second, kNextDocWindow));
  send(second, kNextDocWindow);  // after the last comes the first
  EXPECT_EQ(GuiActiveView(), first);
}

TEST_F(ViewCommandsTest, AListingGreysNotesViewsAndFidelityAndRotationNineGreysTheGraphicTools) {
  CQvrView* view = openWindow(0, 2);
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  ASSERT_NE(doc, nullptr);
  GuiFrame().graphicNotes = true;
  // Rights of the document's application group decide first.
  const bool notes = QvrCs_DocMayViewNotes(doc) != 0, add = QvrCs_DocMayAddNote(doc) != 0;
  const bool views = QvrCs_DocMaySaveViews(doc) != 0;
  doc->fieldLayoutCount = 0;
  struct Case {
    int id;
    bool unlisted;  // enabled when the view is no listing
  };
  // 33202 needs either of the two note rights, and 32906 needs at least one saved view. The
  // entries with true do not depend on a right.
  const Case cases[] = {
      {33200, notes},        {33201, add},   {33202, notes || add}, {32909, views}, {32910, views},
      {32906, QvrCs_GetViewCount(doc) >= 1}, {32930, true},  {32934, true},  {36005, true},
      {34000, add},
  };
  for (const Case& c : cases) EXPECT_EQ(GuiViewCommandEnabled(*view, c.id), c.unlisted) << c.id;
  // Set directly in the record. What was enabled before must now be grey, whatever the rights say.
  view->DocView()->listing = 1;
  for (const Case& c : cases) EXPECT_FALSE(GuiViewCommandEnabled(*view, c.id)) << c.id;
  EXPECT_TRUE(GuiViewCommandEnabled(*view, 32935)) << "the background colour stays";
  view->DocView()->listing = 0;

  // Rotation '9' greys the drawing tools and checks 32951.
  ASSERT_TRUE(add) << "the fixture's administrator may add notes";
  send(view, 32951);
  EXPECT_EQ(view->RotationLetter(), '9');
  EXPECT_TRUE(shown(view, 32951).second);
  EXPECT_FALSE(shown(view, 32950).second);
  for (int id : {34000, 34004, 34008, 34033}) EXPECT_FALSE(GuiViewCommandEnabled(*view, id)) << id;
  // Turning back enables the tools again, which shows that the rotation alone had greyed them.
  send(view, 32950);
  EXPECT_TRUE(GuiViewCommandEnabled(*view, 34000));
  GuiFrame().graphicNotes = false;
  EXPECT_FALSE(GuiViewCommandEnabled(*view, 34000));
}

TEST_F(ViewCommandsTest, OptionLettersGoToTheDocumentTheEngineAndTheCheckMarks) {
  CQvrView* view = openWindow(0, 1);
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  // field points to the setting the command writes, and letter is the value expected there.
  struct Case {
    int id;
    char QvrViewSettings::*field;
    char letter;
  };
  const Case cases[] = {
      {32920, &QvrViewSettings::imageIntensity, 'M'}, {32922, &QvrViewSettings::imageIntensity, 'N'},
      {32925, &QvrViewSettings::imageColour, 'L'},    {32934, &QvrViewSettings::textFidelity, '2'},
      {32942, &QvrViewSettings::backgroundColour, 'X'}, {32949, &QvrViewSettings::highlightColour, '0'},
      {32955, &QvrViewSettings::grayscale, 'C'},      {32957, &QvrViewSettings::overstrike, 'M'},
      {32970, &QvrViewSettings::headerColour, 'B'},   {32977, &QvrViewSettings::headerColour, 'D'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    send(view, c.id);
    EXPECT_EQ(doc->view.*(c.field), c.letter);
    // The mark is read right after the command, since later cases write the same setting again:
    // 32922 replaces the 'M' of 32920 by 'N'.
    EXPECT_EQ(shown(view, c.id), std::make_pair(true, true));
  }
  // The letter of the last case, 32977, has also reached the engine. The fidelity letter is kept
  // in the preferences as its character code.
  EXPECT_EQ(gHeaderLetter, 'D');
  EXPECT_EQ(GuiApp().prefs.fidelity, static_cast<unsigned>('2'));
  // 32970 sets 'B' and shows checked; 32978 shares the range and sets 'D' unchecked.
  send(view, 32970);
  EXPECT_EQ(doc->view.headerColour, 'B');
  EXPECT_TRUE(shown(view, 32970).second);
  send(view, 32978);
  EXPECT_EQ(doc->view.headerColour, 'D');
  EXPECT_FALSE(shown(view, 32978).second);
  EXPECT_TRUE(shown(view, 32977).second);
  // 32923 is checked for 'D' and for 'B'.
  for (char letter : {'D', 'B', 'Y'}) {
    // Written past the command, so the mark has to come from the document's setting and not from
    // the last command sent.
    doc->view.imageColour = letter;
    EXPECT_EQ(shown(view, 32923).second, letter != 'Y') << letter;
  }
  // Without the feature: grey, no check mark, and the gate refuses the command.
  gFeatures.headerColor = 0;
  // Opened after the feature was switched off, so this window is the one without it.
  CQvrView* plain = openWindow(1, 1);
  ASSERT_NE(plain, nullptr);
  // With the feature, 'B' would show 32970 checked, so the missing mark below comes from the
  // feature and not from the value.
  plain->Doc()->view.headerColour = 'B';
  int calls = gHeaderLetterCalls;
  EXPECT_EQ(shown(plain, 32970), std::make_pair(false, false));
  send(plain, 32972);
  EXPECT_EQ(plain->Doc()->view.headerColour, 'B');
  EXPECT_EQ(gHeaderLetterCalls, calls);
}

TEST_F(ViewCommandsTest, TopOfTheDocumentBeepsOnlyAtTheTopOfPageOne) {
  CQvrView* view = openWindow(0, 3);
  ASSERT_NE(view, nullptr);
  // The view opens at the top of page 1, so there is nowhere to go and the command beeps.
  send(view, kTopOfDocument);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(view->GetCurrentPage(), 1);
  send(view, kNextPage);
  send(view, kNextPage);
  EXPECT_EQ(view->GetCurrentPage(), 3);
  EXPECT_FALSE(GuiViewCommandEnabled(*view, kNextPage));
  // From page 3 the same command moves, so the count stays at 1.
  send(view, kTopOfDocument);
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(view->GetCurrentPage(), 1);
  EXPECT_FALSE(GuiViewCommandEnabled(*view, kPreviousPage));
}

TEST_F(ViewCommandsTest, BookmarksToggleShowAndWrapAcrossDocuments) {
  int earlierPaints = 0;
  // Set before the windows open, because it plays the earlier painter that must still be called
  // when bookmarks are drawn.
  GuiViewHooksTable().paintOverlays = [&](CQvrView&, ostrell::gdi::DeviceContext&) { ++earlierPaints; };
  CQvrView* first = openWindow(0, 4);
  CQvrView* second = openWindow(1, 2);
  CQvrView* third = openWindow(2, 2);
  ASSERT_TRUE(first && second && third);

  // Twice on the same page leaves none.
  send(third, kBookmarkToggle);
  EXPECT_EQ(GuiViewState(*third).bookmarks, std::vector<int32_t>{1});
  send(third, kBookmarkToggle);
  EXPECT_TRUE(GuiViewState(*third).bookmarks.empty());
  // None of the three documents has a bookmark now, so even the search across all of them has no
  // target.
  EXPECT_FALSE(GuiViewCommandEnabled(*third, kBookmarkNextAll));

  // A bookmark on page 3 of the first document: the circle is painted there, after the earlier painter.
  first->Activate();
  first->GoToPage(3, false);
  send(first, kBookmarkToggle);
  wxImage picture = first->RenderOffScreen().ConvertToImage();
  EXPECT_GT(earlierPaints, 0);
  // The pixel at 8,8 lies in the circle. Green 255 with red 0 tells it from white paper, where red
  // is 255 too, and from black text, where green is 0.
  EXPECT_EQ(picture.GetGreen(8, 8), 255);
  EXPECT_EQ(picture.GetRed(8, 8), 0);
  first->GoToPage(1, false);
  picture = first->RenderOffScreen().ConvertToImage();
  EXPECT_FALSE(picture.GetRed(8, 8) == 0 && picture.GetGreen(8, 8) == 255) << "no circle on a page without a bookmark";

  // From the last document, next in all documents wraps to the first one.
  third->Activate();
  // The third document has no bookmark of its own, so going on within it is grey while going on
  // through all documents is not.
  EXPECT_TRUE(GuiViewCommandEnabled(*third, kBookmarkNextAll));
  EXPECT_FALSE(GuiViewCommandEnabled(*third, kBookmarkNext));
  // The second document has no bookmark either. The search starts behind the third, wraps around
  // and ends on page 3 of the first.
  send(third, kBookmarkNextAll);
  EXPECT_EQ(GuiActiveView(), first);
  EXPECT_EQ(first->GetCurrentPage(), 3);
  // Clearing all documents' bookmarks leaves nothing to go to.
  send(first, kBookmarkClearAll);
  EXPECT_FALSE(GuiViewCommandEnabled(*first, kBookmarkNextAll));
}

TEST_F(ViewCommandsTest, CustomStepsRunThroughTheGateAndTheirRangesGreyThem) {
  CQvrView* view = openWindow(0, 5);
  ASSERT_NE(view, nullptr);
  GuiFeatures().customCommands = true;
  QvrOpenDoc* doc = view->Doc();
  // Near the maximum of 2000 on purpose: 1980 + 50 = 2030 is out of range, while 1980 + 20 = 2000
  // still counts as inside.
  doc->view.zoom = 1980;

  struct Case {
    const char* what;
    std::vector<GuiCustomStep> steps;
    bool enabled;
  };
  // A sign makes a zoom relative, so a plain "10" means 10 itself and falls below 20. One bad step
  // greys the whole command, even after a valid one.
  const Case cases[] = {
      {"zoom +50 beyond 2000", {{kZoom, "+50"}}, false},
      {"zoom +20 to 2000", {{kZoom, "+20"}}, true},
      {"zoom 10 below 20", {{kZoom, "10"}}, false},
      {"a step without command", {{kGoTo, "1"}, {0, ""}}, false},
      {"a disabled step", {{kGoTo, "1"}, {kFindNext, ""}}, false},
      {"page 6 of 5", {{kGoTo, "6"}}, false},
      {"page 0 is the last", {{kGoTo, "0"}}, true},
      {"contrast without brightness", {{kContrastBrightness, "+5"}}, false},
      {"contrast and brightness", {{kContrastBrightness, "100,-28"}}, true},
      {"no steps", {}, false},
  };
  for (const Case& c : cases) {
    setSteps(1, c.steps);
    EXPECT_EQ(GuiViewCommandEnabled(*view, kCustomFirst), c.enabled) << c.what;
  }
  GuiFeatures().customCommands = false;
  // A step that was valid above, so the switched-off feature is the one reason left for grey.
  setSteps(1, {{kGoTo, "1"}});
  EXPECT_FALSE(GuiViewCommandEnabled(*view, kCustomFirst)) << "custom commands are not offered";
  GuiFeatures().customCommands = true;

  // Go to "0" is the last page, "+0" stays, "-2" goes back.
  struct Go {
    const char* argument;
    int32_t page;
  };
  // Each entry starts from the page the one before it reached: 5, still 5, then 5 - 2 = 3, and
  // last the absolute page 2.
  for (Go g : {Go{"0", 5}, Go{"+0", 5}, Go{"-2", 3}, Go{"2", 2}}) {
    setSteps(2, {{kGoTo, g.argument}});
    send(view, kCustomFirst + 1);
    EXPECT_EQ(view->GetCurrentPage(), g.page) << g.argument;
  }
  // A step whose command is disabled does not run; the others do.
  gFeatures.headerColor = 0;
  CQvrView* plain = openWindow(1, 3);
  ASSERT_NE(plain, nullptr);
  plain->Doc()->view.headerColour = 'D';
  setSteps(3, {{32970, ""}, {kGoTo, "3"}});
  EXPECT_FALSE(GuiViewCommandEnabled(*plain, kCustomFirst + 2));
  // Called directly, because the greyed command would not get past the gate. 32970 would have set
  // 'B', so the 'D' shows it was skipped, and page 3 shows the next step ran.
  GuiRunCustomCommand(*plain, 3);
  EXPECT_EQ(plain->Doc()->view.headerColour, 'D');
  EXPECT_EQ(plain->GetCurrentPage(), 3);

  // Zoom and find steps.
  int32_t zoomed = 0;
  std::string found;
  GuiViewCommandHooks().findText = [&](CQvrView&, const std::string& text) { found = text; };
  // The zoom is still 1980 here, so the step gives 1980 - 980 = 1000, in the document's settings
  // and in the engine alike.
  setSteps(4, {{kZoom, "-980"}, {kFind, "INVOICE"}});
  send(view, kCustomFirst + 3);
  zoomed = t::TestEngine_Document(view->DocView())->zoom;
  EXPECT_EQ(doc->view.zoom, 1000);
  EXPECT_EQ(zoomed, 1000);
  EXPECT_EQ(found, "INVOICE");
  // An ASSERT, because back() on an empty history is undefined.
  ASSERT_FALSE(GuiGlobals().findHistory.empty());
  EXPECT_EQ(GuiGlobals().findHistory.back(), "INVOICE");

  // The menu text: the name with the first step's text, and a mark for more steps.
  GuiViewCommandHooks().customStepText = [](const GuiCustomStep& s) { return "Zoom " + s.argument; };
  // Index 3 is command number 4. Its name "Custom %1" takes the first step's text in place of %1,
  // and the find step shows up just as the mark.
  EXPECT_EQ(GuiCustomCommandMenuText(GuiApp().prefs.customCommands[3]), "Custom Zoom -980, [...]");
  // Built by hand, since shown() does not return the item's text.
  wxUpdateUIEvent item(kCustomFirst + 3);
  item.SetEventObject(view);
  view->GetEventHandler()->ProcessEvent(item);
  EXPECT_EQ(item.GetText(), "Custom Zoom -980, [...]");
  EXPECT_TRUE(item.GetSetEnabled());
}

TEST_F(ViewCommandsTest, PageChoicesOfExportAndPrintSteps) {
  struct Case {
    const char* choice;
    char kind;
    std::vector<std::pair<int32_t, int32_t>> ranges;
  };
  // With bookmarks on 2 and 5, "B" becomes two ranges of one page each, 2-2 and 5-5, instead of
  // one range from 2 to 5.
  const std::vector<int32_t> marks = {2, 5};
  const Case cases[] = {
      {"A", 'A', {}},         {"C", 'C', {}},        {"B", 'S', {{2, 2}, {5, 5}}}, {"7", 'S', {{7, 7}}},
      {"3-9", 'S', {{3, 9}}}, {"9-3", 0, {}},        {"x", 0, {}},                 {"0", 0, {}},
      {"4-", 0, {}},          {"", 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<PrintPageRange> ranges;
    // A result of 0 refuses the choice: a reversed range, an open end, page 0, other text or
    // nothing at all. No ranges may be left behind then.
    EXPECT_EQ(GuiParsePageChoice(c.choice, marks, ranges), c.kind) << c.choice;
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const PrintPageRange& r : ranges) got.emplace_back(r.first, r.last);
    EXPECT_EQ(got, c.ranges) << c.choice;
  }
  std::vector<PrintPageRange> none;
  EXPECT_EQ(GuiParsePageChoice("B", {}, none), 0) << "no bookmarks, no pages";

  // An export step: the bookmarked pages, native, the file removed first.
  CQvrView* view = openWindow(0, 6);
  ASSERT_NE(view, nullptr);
  view->GoToPage(4, false);
  send(view, kBookmarkToggle);
  // The file exists beforehand, so that its removal before the export can be seen.
  auto target = tmp_.write("out.txt", "old");
  char kind = 0;
  std::vector<int32_t> pages;
  // Both start with the value the test does not expect, so a hook that is never called fails the
  // checks.
  bool native = false, existed = true;
  GuiViewCommandHooks().exportDocument = [&](CQvrView&, const std::string& path, char k, const PrintPageRange* r,
                                            bool n) {
    kind = k;
    native = n;
    existed = std::filesystem::exists(path);
    // The ranges arrive as a linked list that ends with null; taking first is enough, as a
    // bookmark's range is a single page.
    for (; r != nullptr; r = r->next) pages.push_back(r->first);
    return 3;
  };
  GuiFeatures().customCommands = true;
  // The argument holds the file and, after commas, the page choice and two figures. "B" stands for
  // the bookmark set on page 4 above.
  setSteps(1, {{kExport, target.string() + ",B,1,0"}});
  ScriptedAnswers boxes;
  send(view, kCustomFirst);
  EXPECT_EQ(kind, 'S');
  EXPECT_EQ(pages, std::vector<int32_t>{4});
  EXPECT_TRUE(native);
  EXPECT_FALSE(existed);
  ASSERT_EQ(boxes.texts().size(), 1u) << "result 3 names the file";
  EXPECT_NE(boxes.texts()[0].find("out.txt"), std::string::npos);
}

TEST_F(ViewCommandsTest, TheZoomCommandRunsTheDialogAndTheDropDownFindsItsSubmenu) {
  CQvrView* view = openWindow(0, 2);
  ASSERT_NE(view, nullptr);
  view->Doc()->view.zoom = 100;
  {
    ExpectModal modal([](wxDialog* d) {
      auto* dialog = dynamic_cast<CZoomDlg*>(d);
      if (dialog == nullptr) return static_cast<int>(kIdCancel);
      // (2000 - 20) / 10 = 198, so the command has run the dialog over the zoom limits in
      // gFeatures.
      EXPECT_EQ(dialog->PageStep(), 198);
      dialog->setText(ids::kControlZoomValue, "250");
      t::pressButton(dialog, kIdOk);
      return d->GetReturnCode();
    });
    send(view, kZoom);
    EXPECT_EQ(modal.count(), 1);
  }
  EXPECT_EQ(view->Doc()->view.zoom, 250);
  EXPECT_EQ(t::TestEngine_Document(view->DocView())->zoom, 250);
  {
    // The current zoom again changes nothing.
    ExpectModal modal([](wxDialog* d) {
      t::pressButton(d, kIdOk);
      return d->GetReturnCode();
    });
    // The engine is given a zoom of 77 that fits nothing else. Had the command set the zoom again,
    // the engine would be back at 250.
    t::TestEngine_Document(view->DocView())->zoom = 77;
    send(view, kZoom);
  }
  EXPECT_EQ(t::TestEngine_Document(view->DocView())->zoom, 77);

  // The rotation drop-down pops up the submenu that holds 32950.
  int popped = 0;
  wxMenu* submenu = nullptr;
  // Takes the place of the real popup, which would wait for a choice, and keeps what would have
  // been shown.
  GuiViewCommandHooks().popupDropDown = [&](int command, wxMenu* menu) {
    popped = command;
    submenu = menu;
  };
  send(view, 36000);
  EXPECT_EQ(popped, 36000);
  ASSERT_NE(submenu, nullptr);
  EXPECT_NE(submenu->FindChildItem(32950), nullptr);
  // The menu found is the rotation submenu itself, without the background commands. 36006 lies
  // past the last drop-down button and has no menu.
  EXPECT_EQ(submenu->FindChildItem(32935), nullptr);
  EXPECT_EQ(GuiViewDropDownMenu(36006), nullptr);
  // Every drop-down finds its own submenu in the Document menu, whole.
  const struct {
    int button, first, last;
  } kDropDowns[] = {{36001, 32935, 32942}, {36002, 32943, 32949}, {36003, 32923, 32929},
                    {36004, 32920, 32922}, {36005, 32930, 32934}};
  for (const auto& d : kDropDowns) {
    // Cleared for each button, so the menu of the one before cannot pass for this one's.
    popped = 0;
    submenu = nullptr;
    send(view, d.button);
    EXPECT_EQ(popped, d.button);
    ASSERT_NE(submenu, nullptr) << d.button;
    // The item count rules out anything extra, separators included: 32935 to 32942 must give
    // exactly 8 items.
    EXPECT_EQ(static_cast<int>(submenu->GetMenuItemCount()), d.last - d.first + 1) << d.button;
    for (int id = d.first; id <= d.last; ++id) EXPECT_NE(submenu->FindChildItem(id), nullptr) << id;
  }
}

TEST_F(ViewCommandsTest, PicturesOfTheDropDowns) {
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  if (dir == nullptr) GTEST_SKIP() << "pictures only for a developer";
  CQvrView* view = openWindow(0, 2);
  ASSERT_NE(view, nullptr);
  // The buttons' own popup: a picture while it is open, then Esc.
  GuiViewCommandHooks().popupDropDown = nullptr;
  for (int button : {36001, 36002, 36003, 36004}) {
    const std::string file = (std::filesystem::path(dir) / ("dropdown-" + std::to_string(button) + ".png")).string();
    wxTimer shot;
    // The popup holds up send() until it is closed, so the picture and the Esc have to come from a
    // timer that fires while it is open.
    shot.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      const char* argv[] = {"import", "-window", "root", file.c_str(), nullptr};
      // Waits for the program without handling events, so the popup stays as it is until the
      // picture is taken. The Esc after it lets send() return.
      wxExecute(const_cast<char**>(argv), wxEXEC_SYNC | wxEXEC_NOEVENTS);
      wxUIActionSimulator().Char(WXK_ESCAPE);
    });
    // Started before the popup opens, with 800 ms for it to be drawn.
    shot.StartOnce(800);
    send(view, button);
  }
}

TEST_F(ViewCommandsTest, NextHitReplacesTheDocumentAndNewWindowOpensItAgain) {
  GuiClientGlobals& g = GuiGlobals();
  // The retrieval writes into these folders, so they point into the test's own directory and are
  // created first.
  g.dataFolder = (tmp_ / "data").string() + "/";
  g.resourceFolder = (tmp_ / "res").string() + "/";
  std::filesystem::create_directories(g.dataFolder);
  std::filesystem::create_directories(g.resourceFolder);
  GuiViewMode() = GuiViewModes{};
  GuiRetrieval() = GuiRetrievalHooks{};
  // The retrieval's own closed hook: the window goes and the record is freed.
  GuiHooks().docClosed = {};
  // Comes after docClosed was emptied, so the hook from SetUp is out of the way when the retrieval
  // puts in its own.
  GuiInstallDocRetrieval();
  // Here the viewer class is not set by hand as in openWindow, so the other letters get the test
  // engine too.
  for (char letter : {kViewerLine, kViewerPdf, kViewerImage})
    ASSERT_TRUE(GuiBindDocumentEngine(letter, createWithFeatures, t::TestEngine_Release));
  CFolderDlg* window = CFolderDlg::FromFolder(folder_);
  ASSERT_NE(window, nullptr);
  const int count = QvrCs_GetHitCount(GuiLogon().session, folder_);
  {
    // The count is written under the window's hand-over mutex. The block releases it before the
    // list is told, as std::mutex cannot be locked twice by one thread.
    std::lock_guard<std::mutex> lock(window->HandOverMutex());
    window->SetHandedOverCount(count);
  }
  window->DocList()->HitsHandedOver(count);
  window->DocList()->SelectRow(0, true);
  {
    ScriptedAnswers boxes;
    window->OnView();
    settle();
    EXPECT_TRUE(boxes.texts().empty());
  }
  ASSERT_EQ(GuiDocumentViews().size(), 1u);
  CQvrView* view = GuiDocumentViews().front();
  QvrHit* first = QvrCs_GetDocHit(view->Doc());
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(GuiViewCommandEnabled(*view, kPreviousDocument)) << "the first hit has none before it";
  ASSERT_TRUE(GuiViewCommandEnabled(*view, kNextDocument));

  // Next document: the next hit alone is selected and replaces this one.
  send(view, kNextDocument);
  settle();
  ASSERT_EQ(GuiDocumentViews().size(), 1u);
  CQvrView* next = GuiDocumentViews().front();
  // Compared with the hit after the first one, so the view shows the neighbour and not just some
  // other document.
  EXPECT_EQ(QvrCs_GetDocHit(next->Doc()), QvrCs_GetNextHit(first));
  EXPECT_EQ(window->DocList()->GetSelectedCount(), 1);
  // Both flags serve the replacing alone and must be back to false, or the next document opened
  // would replace this one as well.
  EXPECT_FALSE(GuiViewMode().replace);
  EXPECT_FALSE(GuiViews().nextHitOpening);

  // New window: the same hit once more beside it, MULTIVIEW left as it was.
  send(next, kNewWindow);
  settle();
  ASSERT_EQ(GuiDocumentViews().size(), 2u);
  CQvrView* again = GuiDocumentViews().back();
  EXPECT_EQ(QvrCs_GetDocHit(again->Doc()), QvrCs_GetDocHit(next->Doc()));
  EXPECT_EQ(GuiApp().prefs.multiView, 0u);
  EXPECT_EQ(GuiActiveView(), again);
  // These windows came from the retrieval and are not in records_, so TearDown would not find
  // them. Closing the documents takes them down through the installed hook.
  for (CQvrView* v : GuiDocumentViews()) QvrCs_CloseDoc(v->Doc());
  settle();
  // Puts the global retrieval hooks back to their defaults for the tests that follow.
  GuiRetrieval() = GuiRetrievalHooks{};
}

}  // namespace
