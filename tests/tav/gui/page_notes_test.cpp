// Notes on the page of a document window over a fixture archive, drawn by the
// test engine: note icons and graphic notes by their pixels off-screen, the
// drawing tools driven by command ids and mouse events, text box editing by
// keys and characters, and the records the archive keeps afterwards.
#include <wx/menu.h>
#include <wx/textctrl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/app/app.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/notes/graphic_edit.h"
#include "tav/gui/notes/graphic_tools.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/notes/page_notes.h"
#include "tav/gui/frame/thumbnail_bar.h"
#include "tav/gui/view/view_commands.h"
#include "tests/support/engine/test_engine.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace t = ostrell::test;
namespace archive = folder_fixture::archive;
using folder_fixture::FolderWindowFixture;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

// The same numbers serve two ends: send() delivers them to a view as menu commands, and a graphic
// note carries one in its tool field, so a test can pick a tool with kRect and then look for kRect
// in the stored record.
constexpr int kRect = 34002, kEllipse = 34003, kLine = 34004, kArrow = 34005, kTextBox = 34006, kStamp = 34007;
constexpr int kFreehand = 34000, kHighlight = 34001, kEraser = 34033;

// Builds a text note for the fixture archive. The page, x and y given here are read back from the
// archive as position[0], position[1] and position[2] of a QvrNote.
archive::NoteDef textNote(const char* user, int64_t when, uint32_t page, uint32_t x, uint32_t y, uint8_t colour,
                          const char* text) {
  archive::NoteDef n;
  n.userId = user;
  n.flags = 0x4 | 0x2;
  n.dateTime = when;
  n.pos1 = page;
  n.pos2 = x;
  n.pos3 = y;
  n.colour = colour;
  n.text = text;
  return n;
}

// Exact white in all three channels, so even a faintly tinted pixel counts as ink. It does not
// check its coordinates; ink() clips its box to the picture first.
bool white(const wxImage& image, int x, int y) {
  return image.GetRed(x, y) == 255 && image.GetGreen(x, y) == 255 && image.GetBlue(x, y) == 255;
}
// Pixels in a box that are not white.
int ink(const wxImage& image, int left, int top, int right, int bottom) {
  int n = 0;
  // The right and bottom edges are exclusive: ink(band, 200, 250, 261, 251) counts one row of 61
  // pixels. A box lying wholly outside the picture gives 0, so an expected 0 says something only
  // where the box overlaps the picture.
  for (int y = std::max(top, 0); y < std::min(bottom, image.GetHeight()); ++y)
    for (int x = std::max(left, 0); x < std::min(right, image.GetWidth()); ++x)
      if (!white(image, x, y)) ++n;
  return n;
}

// Each test starts with a folder already searched. openDoc() opens the first hit, addGraphic() may
// store notes on it, and openWindow() shows it; the order matters, because a window does not
// notice notes stored behind its back. Subclasses vary the run through annPerms_, fixtureModel(),
// SetUp() and defineServer().
class PageNotesTest : public FolderWindowFixture {
 protected:
  // The invoice with three text notes: two on one spot of page 1 (red, then
  // green) and one on page 2; every user may view, add, delete and update.
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    // The rights are taken when the model is built, so a subclass that wants others sets annPerms_
    // in its constructor, before SetUp runs.
    for (auto& p : m.appGroups[0].perms) p.annPerms = annPerms_;
    // All notes go first, so the three below are the whole stock. Later counts build on that: 3
    // after fetching, then 4 and 5 after two notes are added.
    for (auto& d : m.documents) d.notes.clear();
    m.clientNotes.clear();
    m.documents[0].notes = {textNote("ADMIN", 1641700100, 1, 300, 300, 'R', "first on the spot"),
                            textNote("CLERK1", 1641700200, 1, 300, 300, 'G', "second on the spot"),
                            textNote("ADMIN", 1641700300, 2, 100, 100, 'Y', "on page two")};
    return m;
  }

  // The order counts: the base fixture first, then a bound test engine, then blank hook tables,
  // then the installs that fill them, and last the folder window and the search that openDoc()
  // takes its hit from.
  void SetUp() override {
    FolderWindowFixture::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so this one has to
    // look for the failure and stop by itself.
    if (HasFatalFailure()) return;
    t::TestEngine_Reset();
    GuiReleaseDocumentEngines();
    // The wait callback becomes one that does nothing; TearDown hands back nullptr to end that.
    GuiSetDocumentEngineWait([](bool, int) {});
    t::TestEngine_BindAll();
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerAfp, false));
    // The view state and hook tables are global to the process, so they are emptied before each
    // test. This has to come before the Install calls further down, or what those put in the
    // tables would be wiped again.
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    // This hook and the dialog hook below capture the fixture, so TearDown must empty the tables
    // before the object goes away.
    GuiViewCommandHooks().beep = [this] { ++beeps_; };
    GuiNotesHooks() = GuiNotesHookTable{};
    GuiGraphicPropsHooks() = GuiGraphicPropsHookTable{};
    // Takes the place of the properties dialog. It counts the calls, keeps what it was shown and
    // returns dialogAnswer_ without touching the note, so a test chooses between OK and Cancel by
    // setting that field beforehand.
    GuiGraphicPropsHooks().dialog = [this](CQvrView&, GuiGraphicNote& note, bool isNew) {
      ++dialogs_;
      dialogNew_ = isNew;
      dialogText_ = note.text;
      return dialogAnswer_;
    };
    GuiResetGraphicTools();
    GuiFrame().graphicNotes = true;
    GuiApp().prefs.retrieveNotes = 1;
    GuiApp().prefs.showNotes = 1;
    // The tests count on icons about 20 pixels wide: with the icon's corner at x, a click at x + 5
    // hits it and one at x + 25 misses.
    GuiSetNoteIconGeometry(GuiPageIconGeometry(), 20, 0, 0);
    QvrCs_SetNoteFilter(1);
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiCloseDocWindowOf(doc); };
    GuiInstallNoteHooks();
    GuiInstallPageNotes();
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      // No answers are scripted while the folder window is created. The inner block ends this
      // object before a test makes its own.
      ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    // The first field in query order is matched with LIKE and "%", a pattern that fits any value,
    // so the search does not depend on the accounts in the fixture.
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    // value1 pointed into this fixture object. It is cleared straight after the search, before the
    // result is asserted, so the folder keeps no pointer to like_ even when the search fails.
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
  }
  // Windows are closed while the hooks and the archive still work, since closing may store notes
  // and report errors. The hook tables are emptied after that, then the base fixture goes, and the
  // records and engines last.
  void TearDown() override {
    // Some tests close a window themselves, and its record stays in the list; the check on view
    // picks out those that are still open.
    for (auto& r : records_)
      if (r->record.view != nullptr) GuiDestroyDocWindow(&r->record);
    settle();
    GuiViewHooksTable() = GuiViewHooks{};
    GuiViewCommandHooks() = GuiViewCommandHooksTable{};
    GuiGraphicPropsHooks() = GuiGraphicPropsHookTable{};
    GuiGraphicViewHooks() = GuiGraphicViewHookTable{};
    GuiNotesHooks() = GuiNotesHookTable{};
    GuiFrame().graphicNotes = false;
    GuiFrame().thumbnails = false;
    QvrCs_SetNoteFilter(0);
    FolderWindowFixture::TearDown();
    // The windows' GuiDocView structs live inside these records, so the records are kept until the
    // base fixture has finished.
    records_.clear();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
    t::TestEngine_Reset();
  }

  // Owns the memory that a GuiDocView merely points at: dataPath points to path, and title to the
  // string's buffer. A Record must therefore stay at one address for as long as its window lives,
  // which is why the fixture holds it through a unique_ptr.
  struct Record {
    GuiDocView record{};
    char path[kGuiDocPathSize] = {};
    std::string title;
  };

  // The first hit's document, open in the archive, with its notes fetched.
  QvrOpenDoc* openDoc() {
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    if (hit == nullptr) return nullptr;
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    // The class is set by hand to the one whose engine SetUp loaded.
    doc->viewerClass = kViewerAfp;
    EXPECT_LE(QvrCs_RetrieveNotes(doc).severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    return doc;
  }
  // A window of three pages over the document.
  CQvrView* openWindow(QvrOpenDoc* doc) {
    if (doc == nullptr) return nullptr;
    auto rec = std::make_unique<Record>();
    rec->title = "Invoice";
    // The form feeds part the text into its three pages. A path longer than the buffer would be
    // cut short by snprintf, not written past its end.
    std::snprintf(rec->path, sizeof rec->path, "%s", tmp_.write("D0-1f4.Q32", "page 1\fpage 2\fpage 3").c_str());
    rec->record.document = doc;
    rec->record.dataPath = rec->path;
    rec->record.title = rec->title.data();
    rec->record.blockCount = 1;
    rec->record.lastBlockSize = 1;
    // Ownership moves to the list here, so rec is empty from now on and the address is taken from
    // records_.back(). It stays good when the vector grows, because only the unique_ptrs are
    // moved.
    records_.push_back(std::move(rec));
    GuiDocView* record = &records_.back()->record;
    // The command carries no argument; the record to open is handed over through this global,
    // which must be set before the command is sent.
    GuiGlobals().pendingDocView = record;
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    settle();
    // Null when no window came of the command, so callers assert on the result before using it.
    CQvrView* view = GuiViewOf(record);
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(500, 400);
    GuiUpdateMenusAndBars();
    if (view != nullptr) send(view, gui_view_cmd::kShowDocuments);
    return view;
  }
  CQvrView* openWindow() { return openWindow(openDoc()); }
  // A window over the document with an 80 x 60 rectangle stored at (300, 300)
  // of page 1.
  CQvrView* openWithRectangle() {
    QvrOpenDoc* doc = openDoc();
    if (doc == nullptr) return nullptr;
    GuiGraphicNote rect = style(kRect);
    rect.extentWidth = 80;
    rect.extentHeight = 60;
    // Stored before the window is opened, so that the new window finds the rectangle among the
    // document's notes.
    addGraphic(doc, rect, 1, 300, 300);
    return openWindow(doc);
  }

  // Stores a graphic note as another user's client would have.
  static void addGraphic(QvrOpenDoc* doc, GuiGraphicNote g, int32_t page, int32_t x, int32_t y,
                         const std::string& text = {}) {
    // The coder runs twice: with Size it returns the length of the record, for example to make a
    // buffer of that many bytes, and with Encode it fills the buffer. The note must not change
    // between the two calls.
    std::vector<uint8_t> buffer(static_cast<size_t>(GuiCodeGraphicNote(&g, GuiCodeDirection::Size, nullptr, 0, false)));
    ASSERT_GT(GuiCodeGraphicNote(&g, GuiCodeDirection::Encode, buffer.data(), buffer.size(), false), 0);
    // This goes to the archive directly, past any view. A window that is already open shows the
    // note only after GuiRetrieveNotes(), as the dragged icon test does it. A failed assertion in
    // here ends the helper, not the test that called it.
    QvrResult r = QvrCs_AddGraphicNote(doc, 1, 0, page, x, y, 0, text.c_str(), buffer.data(),
                                       static_cast<uint32_t>(buffer.size()));
    ASSERT_EQ(r.severity, 0u);
  }
  // A note with the tool's built-in look but no place; the caller sets the extents, or the points
  // of a freehand stroke, that its test needs.
  static GuiGraphicNote style(int32_t tool) {
    GuiGraphicNote g;
    GuiApplyBuiltInToolDefaults(tool, g);
    GuiSetToolStyleParts(g);
    return g;
  }
  // The record of a stored graphic note, decoded.
  static GuiGraphicNote stored(QvrNote* note) {
    GuiGraphicNote g;
    EXPECT_NE(note, nullptr);
    // Without a record the default note is returned, so the caller's comparisons fail in the
    // ordinary way and nothing is read through a null pointer.
    if (note == nullptr || note->graphicData == nullptr) return g;
    EXPECT_NE(GuiCodeGraphicNote(&g, GuiCodeDirection::Decode, static_cast<uint8_t*>(note->graphicData),
                                 note->graphicLength, false),
              kGuiGraphicBadRecord);
    return g;
  }
  static int graphicNotes(QvrOpenDoc* doc) {
    int n = 0;
    // A deleted note can still be in the list with its deleted flag set, so it is skipped, as are
    // text notes (kind 'T'). A fresh fixture document therefore counts 0 in spite of its three
    // text notes.
    for (QvrNote* note = QvrCs_GetFirstNote(doc); note != nullptr; note = QvrCs_GetNextNote(note))
      if (note->kind != 'T' && note->deleted == 0) ++n;
    return n;
  }

  // Notes are stored in document coordinates, while mouse events and rendered pictures use window
  // pixels. ConvertRect rewrites the point in place through the view's engine, so the answer
  // belongs to the state the view is in at this call.
  static wxPoint toWindow(CQvrView* view, int x, int y) {
    ostrell::gdi::Point p{x, y};
    view->Engine()->ConvertRect(view->DocView(), &p, kDocToWindow);
    return wxPoint(p.x, p.y);
  }
  static void send(wxWindow* target, int command) {
    wxCommandEvent event(wxEVT_MENU, command);
    event.SetEventObject(target);
    // ProcessEvent runs the handlers before it returns, so a test can check the effect on its very
    // next line. The mouse and key helpers rely on the same thing.
    target->GetEventHandler()->ProcessEvent(event);
  }
  static void mouse(CQvrView* view, wxEventType type, int x, int y, bool leftDown) {
    wxMouseEvent event(type);
    event.m_x = x;
    event.m_y = y;
    // The event type does not set the button state. A motion event has to say for itself that the
    // left button is held, or it would look like mere hovering.
    event.m_leftDown = leftDown;
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  // Makes two moves, to the middle and to the end, so a freehand stroke gets two points: from
  // (300, 300) to (340, 320) they are (320, 310) and (340, 320), which are (20, 10) apart.
  static void drag(CQvrView* view, wxPoint from, wxPoint to) {
    mouse(view, wxEVT_LEFT_DOWN, from.x, from.y, true);
    mouse(view, wxEVT_MOTION, (from.x + to.x) / 2, (from.y + to.y) / 2, true);
    mouse(view, wxEVT_MOTION, to.x, to.y, true);
    mouse(view, wxEVT_LEFT_UP, to.x, to.y, false);
  }
  // Draws a 60 x 40 rectangle, closes the window and opens the document
  // again; `again` is the new view, which shows the rectangle.
  void drawRectangleAndReopen(CQvrView*& again) {
    // The view comes back through a parameter because gtest's fatal assertions need a function
    // returning void. It is cleared first, so after an early failure the caller holds null and not
    // a stale view.
    again = nullptr;
    CQvrView* view = openWindow();
    ASSERT_NE(view, nullptr);
    send(view, kRect);
    drag(view, {200, 250}, {260, 290});
    ASSERT_EQ(graphicNotes(view->Doc()), 1);
    // Closing the window and letting pending events run comes before the second open, so the
    // rectangle found afterwards was read from the archive and not left over in the old view.
    GuiDestroyDocWindow(&records_.back()->record);
    settle();
    again = openWindow();
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(GuiPageNotesOf(*again).graphics.size(), 1u);
    const GuiGraphicNote& back = *GuiPageNotesOf(*again).graphics.front();
    EXPECT_EQ(back.tool, kRect);
    // The extents follow from the drag: 260 - 200 = 60 across and 290 - 250 = 40 down.
    EXPECT_FLOAT_EQ(back.extentWidth, 60);
    EXPECT_FLOAT_EQ(back.extentHeight, 40);
  }
  // Sends a key press without a character, for the caret and editing keys. Characters go through
  // type(), which sends wxEVT_CHAR with the Unicode value filled in.
  static void key(CQvrView* view, int code) {
    wxKeyEvent event(wxEVT_KEY_DOWN);
    event.m_keyCode = code;
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  static void type(CQvrView* view, int character) {
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = character;
    event.m_uniChar = static_cast<wxChar>(character);
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  static wxImage render(CQvrView* view) { return view->RenderOffScreen().ConvertToImage(); }

  // The note rights every permission entry of the fixture archive gets.
  int16_t annPerms_ = 0x4F;
  int beeps_ = 0;
  int dialogs_ = 0;
  bool dialogNew_ = false;
  std::string dialogText_;
  int dialogAnswer_ = kIdOk;
  // An array and not a literal, because the search criterion is given a pointer to it.
  char like_[2] = "%";
  QvrFolder* folder_ = nullptr;
  std::vector<std::unique_ptr<Record>> records_;
};

// ---- The handles alone ----

TEST(PageNotesHandles, CornersAlwaysMiddlesOnlyOnSidesOfThirteenPixels) {
  using R = ostrell::gdi::Rect;
  // Handles are squares of 4 pixels. At the left edge 100 one runs from 97 to 101, at the right
  // edge 140 from 139 to 143. The middle ones are centred on the side: (100 + 140) / 2 = 120 gives
  // 118 to 122. Indexes 0 to 3 are top left, top right, bottom left and bottom right; 4 to 7 are
  // top, bottom, left and right.
  const std::array<R, 8> big = GuiHandleRects(R{100, 200, 140, 230});
  const R expected[8] = {{97, 197, 101, 201}, {139, 197, 143, 201}, {97, 229, 101, 233}, {139, 229, 143, 233},
                         {118, 197, 122, 201}, {118, 229, 122, 233}, {97, 213, 101, 217}, {139, 213, 143, 217}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(big[i].left, expected[i].left);
    EXPECT_EQ(big[i].top, expected[i].top);
    EXPECT_EQ(big[i].right, expected[i].right);
    EXPECT_EQ(big[i].bottom, expected[i].bottom);
  }
  // Narrow and flat: no middle handles, the corners stay.
  const std::array<R, 8> thin = GuiHandleRects(R{100, 200, 112, 212});
  // Both sides are 12 pixels, one less than the thirteen in the test's name. The empty rectangles
  // keep their places in the array, so an index means the same handle at any size.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(thin[i].empty());
  for (int i = 4; i < 8; ++i) EXPECT_TRUE(thin[i].empty());
}

// ---- Note icons ----

TEST_F(PageNotesTest, IconsFollowShowNotesAndTheLaterOfTwoOnOneSpotWins) {
  CQvrView* view = openWindow();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  QvrOpenDoc* doc = view->Doc();
  const wxPoint at = toWindow(view, 300, 300);
  // The walk starts at the end of the list and passes over the note on page 2, so it stops at the
  // last note of page 1. The hit test below then shows that this one lies on top.
  QvrNote* later = QvrCs_GetLastNote(doc);
  while (later != nullptr && later->position[0] != 1) later = QvrCs_GetPrevNote(later);
  ASSERT_NE(later, nullptr);
  GuiViewHooks& h = GuiViewHooksTable();

  GuiApp().prefs.showNotes = 1;
  wxImage shown = render(view);
  EXPECT_GT(ink(shown, at.x, at.y, at.x + 20, at.y + 20), 40);
  EXPECT_EQ(h.noteIconAt(*view, at.x + 5, at.y + 5), later);
  EXPECT_EQ(h.noteIconAt(*view, at.x + 25, at.y + 5), nullptr);
  // The icon carries its note's colour: the later note's.
  const wxColour fill(shown.GetRed(at.x + 5, at.y + 12), shown.GetGreen(at.x + 5, at.y + 12), shown.GetBlue(at.x + 5, at.y + 12));
  const auto expected = GuiNoteIconBrush(later->colour).colour;
  EXPECT_EQ(fill.Red(), ostrell::gdi::red(expected));
  EXPECT_EQ(fill.Green(), ostrell::gdi::green(expected));

  // With the user id: the label goes under the icon and the repainted
  // rectangle grows, but a click on the label hits nothing.
  const wxRect small = h.noteIconRect(*view, later);
  GuiApp().prefs.showNotes = 2;
  wxImage labelled = render(view);
  const wxRect wide = h.noteIconRect(*view, later);
  EXPECT_GT(wide.height, small.height);
  // The strip under the icon is compared with the same strip of the earlier picture, so anything
  // the page itself has there counts on both sides.
  EXPECT_GT(ink(labelled, at.x - 10, at.y + 20, at.x + 40, at.y + 34), ink(shown, at.x - 10, at.y + 20, at.x + 40, at.y + 34));
  EXPECT_EQ(h.noteIconAt(*view, at.x + 5, at.y + 25), nullptr);
  EXPECT_EQ(h.noteIconAt(*view, at.x + 5, at.y + 5), later);

  GuiApp().prefs.showNotes = 0;
  wxImage hidden = render(view);
  EXPECT_EQ(ink(hidden, at.x - 2, at.y - 2, at.x + 40, at.y + 40), 0);
  EXPECT_EQ(h.noteIconAt(*view, at.x + 5, at.y + 5), nullptr);
}

TEST_F(PageNotesTest, ADraggedIconIsStoredAtCloseAndAFailureIsReportedOnce) {
  CQvrView* view = openWindow();
  ASSERT_NE(view, nullptr);
  const wxPoint at = toWindow(view, 300, 300);
  QvrNote* note = GuiViewHooksTable().noteIconAt(*view, at.x + 5, at.y + 5);
  ASSERT_NE(note, nullptr);
  mouse(view, wxEVT_LEFT_DOWN, at.x + 5, at.y + 5, true);
  // Pressed at (5, 5) inside the icon and moved by (40, 60), so the icon's new corner is at (40,
  // 60) from the old one, and the release point is again (5, 5) inside it.
  mouse(view, wxEVT_MOTION, at.x + 45, at.y + 65, true);
  // The outline follows by repainting; the icon still shows where it was.
  wxImage during = render(view);
  EXPECT_GT(ink(during, at.x + 40, at.y + 60, at.x + 60, at.y + 80), 10);
  mouse(view, wxEVT_LEFT_UP, at.x + 45, at.y + 65, false);
  EXPECT_EQ(GuiViewHooksTable().noteIconAt(*view, at.x + 45, at.y + 65), note);
  NoteIconPos* icon = GuiFindNoteIcon(note);
  ASSERT_NE(icon, nullptr);
  // The move lives in the icon's own position for now; the note's archive position stays as it was
  // until the window closes.
  EXPECT_NE(icon->docX, note->position[1]);

  // A graphic note modified too: the archive changes no note in place, so
  // both stores fail, and the user hears of it once.
  GuiGraphicNote* g = nullptr;
  {
    GuiGraphicNote rect = style(kRect);
    addGraphic(view->Doc(), rect, 1, 100, 100);
    addGraphic(view->Doc(), style(kEllipse), 1, 200, 100);
    // The two graphics were stored behind the view's back, so it has to fetch the notes again
    // before it knows them.
    GuiRetrieveNotes(*view);
    ASSERT_EQ(GuiPageNotesOf(*view).graphics.size(), 2u);
    for (auto& each : GuiPageNotesOf(*view).graphics) each->modified = 1;
    g = GuiTopGraphic(*view);
    ASSERT_NE(g, nullptr);
  }
  // Two answers are ready although one message is expected. A second message would then be
  // answered and counted, and the count below would show it.
  ScriptedAnswers answers({kIdOk, kIdOk});
  GuiDestroyDocWindow(&records_.back()->record);
  settle();
  EXPECT_EQ(answers.asked().size(), 1u);
}

// ---- Graphic notes drawn and hit ----

TEST_F(PageNotesTest, GraphicsOnEveryPageErasedFreehandAndArrowsWithoutBarbs) {
  QvrOpenDoc* doc = openDoc();
  ASSERT_NE(doc, nullptr);
  GuiGraphicNote everyPage = style(kRect);
  everyPage.onEveryPage = 1;
  everyPage.filled = 1;
  everyPage.fillColour = 0x0000FF;  // red
  everyPage.extentWidth = 60;
  everyPage.extentHeight = 40;
  // Stored on page 2, yet looked for on page 1 as well, which is what onEveryPage has to bring
  // about.
  addGraphic(doc, everyPage, 2, 400, 100);
  GuiGraphicNote erased = style(kFreehand);
  // The first point is a place on the page and the later ones are offsets from the point before.
  // Adding kGuiPenUpOffset to dx lifts the pen for that segment: the stroke still goes 30 right
  // and 30 down, but with both segments lifted there is nothing to draw or to hit.
  erased.points = {{400, 500, 0, 0}, {0, 0, 30 + kGuiPenUpOffset, 0}, {0, 0, kGuiPenUpOffset, 30}};
  erased.extentWidth = erased.extentHeight = 30;
  addGraphic(doc, erased, 1, 400, 500);
  GuiGraphicNote bare = style(kArrow);
  bare.value3 = 0;
  bare.lineWidth = 10;
  bare.extentWidth = 100;
  bare.extentHeight = 0;
  addGraphic(doc, bare, 1, 100, 450);
  GuiGraphicNote barbed = style(kArrow);
  barbed.extentWidth = 100;
  barbed.extentHeight = 0;
  addGraphic(doc, barbed, 1, 100, 520);
  // Another client's broken record: a header cut short is left out, not drawn.
  {
    std::vector<uint8_t> cut(40, 0xFF);
    cut[5] = 0x02;
    ASSERT_EQ(QvrCs_AddGraphicNote(doc, 1, 0, 1, 10, 10, 0, "", cut.data(), static_cast<uint32_t>(cut.size())).severity,
              0u);
  }
  CQvrView* view = openWindow(doc);
  ASSERT_NE(view, nullptr);
  // Five records were stored; the one that cannot be decoded is dropped without taking the other
  // four with it.
  ASSERT_EQ(GuiPageNotesOf(*view).graphics.size(), 4u);
  // An arrow stored with width 10 comes back with width 3.
  for (auto& g : GuiPageNotesOf(*view).graphics) {
    if (g->tool == kArrow) {
      EXPECT_EQ(g->lineWidth, 3);
    }
  }

  const wxPoint rect = toWindow(view, 400, 100);
  for (int page : {1, 2}) {
    SCOPED_TRACE(page);
    view->GoToPage(page, false);
    wxImage image = render(view);
    // The point (20, 15) lies well inside the 60 x 40 rectangle, clear of its outline, so it shows
    // the red fill.
    EXPECT_EQ(image.GetRed(rect.x + 20, rect.y + 15), 255);
    EXPECT_EQ(image.GetGreen(rect.x + 20, rect.y + 15), 0);
    GuiGraphicNote* hit = GuiHitTestNote(*view, rect.x + 20, rect.y + 15, true);
    ASSERT_NE(hit, nullptr);
    EXPECT_EQ(hit->onEveryPage, 1);
  }
  view->GoToPage(1, false);
  wxImage image = render(view);
  const wxPoint free = toWindow(view, 400, 500);
  EXPECT_EQ(ink(image, free.x - 5, free.y - 5, free.x + 40, free.y + 40), 0);
  EXPECT_EQ(GuiHitTestNote(*view, free.x + 10, free.y + 10, true), nullptr);
  // Barbs reach back from the head; a zero head length draws only the shaft.
  const wxPoint a = toWindow(view, 100, 450), b = toWindow(view, 100, 520);
  // The first strip straddles the shaft. The strips from 5 to 20 pixels above and below it miss
  // the shaft, so only barbs can put ink there: none on the first arrow, some on the second.
  EXPECT_GT(ink(image, a.x + 60, a.y - 5, a.x + 90, a.y + 5), 0);
  EXPECT_EQ(ink(image, a.x + 70, a.y - 20, a.x + 95, a.y - 5), 0);
  EXPECT_EQ(ink(image, a.x + 70, a.y + 5, a.x + 95, a.y + 20), 0);
  EXPECT_GT(ink(image, b.x + 70, b.y - 20, b.x + 95, b.y - 5), 0);
  EXPECT_GT(ink(image, b.x + 70, b.y + 5, b.x + 95, b.y + 20), 0);
}

TEST_F(PageNotesTest, ThumbnailsShowThePageGraphicsOnlyWithTheirOption) {
  QvrOpenDoc* doc = openDoc();
  ASSERT_NE(doc, nullptr);
  // Drawn in a window 500 wide: it scales down with the cell.
  GuiGraphicNote box = style(kRect);
  box.filled = 1;
  box.fillColour = 0x0000FF;  // red
  // The note's position and size were meant for a width of 500 and are scaled by the actual width
  // over 500, in a cell as in the view.
  box.scaleBasis = 500;
  box.extentWidth = 300;
  box.extentHeight = 200;
  addGraphic(doc, box, 1, 50, 50);
  GuiFrame().thumbnails = true;
  GuiInstallThumbnailBar();
  ASSERT_NE(GuiFrameHooks().createThumbnailBar(frame_), nullptr);
  CThumbnailBar* bar = GuiThumbnailBar();
  ASSERT_NE(bar, nullptr);
  CQvrView* view = openWindow(doc);
  ASSERT_NE(view, nullptr);
  ASSERT_EQ(GuiPageNotesOf(*view).graphics.size(), 1u);
  bar->Options().values[0] = 1;
  bar->Options().values[7] = 1;
  bar->Options().values[8] = 3;
  GuiThumbnailRebuild(*view);
  settle();
  // The limits leave out pixels where red is mixed with white, as scaling can make them along an
  // edge.
  auto red = [](const wxImage& image) {
    int n = 0;
    for (int y = 0; y < image.GetHeight(); ++y)
      for (int x = 0; x < image.GetWidth(); ++x)
        n += image.GetRed(x, y) > 200 && image.GetGreen(x, y) < 60 && image.GetBlue(x, y) < 60;
    return n;
  };
  struct Case {
    int option;
    int32_t page;
    bool shown;
  };
  // The note's own page with the option on, another page with it on, and the note's page with it
  // off. Only the first may show red.
  const Case cases[] = {{1, 1, true}, {1, 2, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "option " << c.option << " page " << c.page);
    // Set before each Render() without rebuilding the bar, so the cell must read the option when
    // it draws.
    bar->Options().values[3] = c.option;
    CThumbnailCell* cell = bar->CellOfPage(c.page);
    ASSERT_NE(cell, nullptr);
    const wxImage picture = cell->Render().ConvertToImage();
    if (c.shown) {
      // About 300 x 200 scaled by the cell's width over 500.
      const double scale = picture.GetWidth() / 500.0;
      // Half the expected area is enough, which leaves room for rounding. In a cell 100 wide the
      // scale is 0.2, the box is 60 x 40 = 2400 pixels, and more than 1200 must be red.
      EXPECT_GT(red(picture), static_cast<int>(0.5 * 300 * scale * 200 * scale));
    } else {
      EXPECT_EQ(red(picture), 0);
    }
  }
  // The view draws the note at its own size again.
  EXPECT_EQ(view->GetCurrentPage(), 1);
  // The box's corner at 50 scales with the view: at a client width of 1000 it lies at 100, and the
  // extra 20 puts the sampled point inside the fill, at 120.
  const int inside = static_cast<int>(50.0 * view->ClientWidth() / 500) + 20;
  const wxPoint at = toWindow(view, inside, inside);
  const wxImage page = render(view);
  EXPECT_EQ(page.GetRed(at.x, at.y), 255);
  EXPECT_EQ(page.GetGreen(at.x, at.y), 0);
  bar->Options().values[3] = 1;
  bar->RefreshCells();
  t::pictureForDeveloper(frame_, "thumbnail-notes.png");
}

TEST_F(PageNotesTest, TextBoxesTurnWithThePageAndTransparentNotesMultiply) {
  QvrOpenDoc* doc = openDoc();
  ASSERT_NE(doc, nullptr);
  GuiGraphicNote box = style(kTextBox);
  box.filled = 0;
  // The carriage return parts the two lines. Eight wide letters on each make the box clearly wider
  // than tall before the page is turned.
  addGraphic(doc, box, 1, 300, 100, "WWWWWWWW\rWWWWWWWW");
  // A highlight over the first page mark: the mark stays black.
  GuiGraphicNote mark = style(kHighlight);
  mark.extentWidth = 200;
  mark.extentHeight = 30;
  addGraphic(doc, mark, 1, 0, 0);
  // A transparent filled stamp whose fill would blacken its red outline.
  GuiGraphicNote stamp = style(kStamp);
  stamp.transparent = 1;
  stamp.filled = 1;
  stamp.fillColour = 0xFFFF00;  // cyan
  stamp.lineColour = 0x0000FF;  // red
  stamp.lineWidth = 6;
  stamp.font.height = -10;
  stamp.extentWidth = 120;
  stamp.extentHeight = 50;
  addGraphic(doc, stamp, 1, 100, 400, "OK");
  CQvrView* view = openWindow(doc);
  ASSERT_NE(view, nullptr);

  // This rendering must come before the size checks, since a text box gets its measured width and
  // height when it is drawn.
  wxImage image = render(view);
  const int mx = t::kTestMarkLeft + t::kTestMarkSize / 2, my = t::kTestMarkTop + t::kTestMarkSize / 2;
  EXPECT_EQ(image.GetRed(mx, my), 0);
  EXPECT_EQ(image.GetBlue(mx + t::kTestMarkStep * 3, my), 0);  // white under yellow
  EXPECT_EQ(image.GetRed(mx + t::kTestMarkStep * 3, my), 255);
  const wxPoint s = toWindow(view, 100, 400);
  // The bottom edge of the stamp, 50 below its corner. With an outline 6 wide, this row lies in
  // the outline, and the row 10 further up is clear of it.
  const int bottom = s.y + 50;
  EXPECT_EQ(image.GetRed(s.x + 100, bottom), 255);
  EXPECT_EQ(image.GetGreen(s.x + 100, bottom), 0);
  // Inside, cyan on white; where the fill met the outline too, red AND cyan would be black.
  EXPECT_EQ(image.GetRed(s.x + 100, bottom - 10), 0);
  EXPECT_EQ(image.GetGreen(s.x + 100, bottom - 10), 255);

  GuiGraphicNote* text = nullptr;
  for (auto& g : GuiPageNotesOf(*view).graphics)
    if (g->tool == kTextBox) text = g.get();
  ASSERT_NE(text, nullptr);
  EXPECT_GT(text->textBoxWidth, text->textBoxHeight);
  // Taken before the turn and used after it: the checks below expect the turned box to keep its
  // top left corner at this point.
  const wxPoint o = toWindow(view, 300, 100);
  view->SetRotationLetter('9');
  wxImage turned = render(view);
  // The lines run downward: the box is tall, and the second line lies to the
  // right of the first.
  EXPECT_GT(text->textBoxHeight, text->textBoxWidth);
  // Upright lines stand side by side, so each half of the box's width must hold the ink of one
  // line.
  const int half = text->textBoxWidth / 2;
  EXPECT_GT(ink(turned, o.x, o.y, o.x + half, o.y + text->textBoxHeight), 20);
  EXPECT_GT(ink(turned, o.x + half, o.y, o.x + text->textBoxWidth, o.y + text->textBoxHeight), 20);
  // If the text still ran across the page, the first line would leave ink here, to the right of
  // the narrow box.
  EXPECT_EQ(ink(turned, o.x + text->textBoxWidth + 2, o.y, o.x + 200, o.y + 10), 0);
  view->SetRotationLetter('0');
}

// ---- Drawing new notes ----

TEST_F(PageNotesTest, ARectangleDraggedTwoRightAndOneUpIsStoredThreeByMinusThree) {
  CQvrView* view = openWindow();
  ASSERT_NE(view, nullptr);
  QvrOpenDoc* doc = view->Doc();
  const wxImage before = render(view);
  send(view, kRect);
  ASSERT_EQ(GuiActiveTool(*view), kRect);
  mouse(view, wxEVT_LEFT_DOWN, 200, 250, true);
  mouse(view, wxEVT_MOTION, 260, 290, true);
  // The rubber band is painted, and leaves nothing behind once it goes.
  EXPECT_TRUE(GuiPageNotesOf(*view).rubberBand);
  const wxImage band = render(view);
  // One row of pixels along the top edge of the band, from x = 200 to 260.
  EXPECT_GT(ink(band, 200, 250, 261, 251), 10);
  mouse(view, wxEVT_MOTION, 202, 249, true);
  // Cancelling the dialog must undo the whole drawing: no note in the archive, the tool put down,
  // and the same ink as before in a box 10 pixels larger than the band on every side.
  dialogAnswer_ = kIdCancel;
  mouse(view, wxEVT_LEFT_UP, 202, 249, false);
  EXPECT_EQ(dialogs_, 1);
  EXPECT_TRUE(dialogNew_);
  EXPECT_EQ(graphicNotes(doc), 0);
  EXPECT_EQ(GuiActiveTool(*view), 0);
  const wxImage after = render(view);
  EXPECT_EQ(ink(after, 190, 240, 270, 300), ink(before, 190, 240, 270, 300));

  dialogAnswer_ = kIdOk;
  send(view, kRect);
  drag(view, {200, 250}, {202, 249});
  ASSERT_EQ(graphicNotes(doc), 1);
  // A newly stored note stands first in the document's list, ahead of the fixture's text notes.
  // This and the later tests fetch it that way.
  GuiGraphicNote made = stored(QvrCs_GetFirstNote(doc));
  EXPECT_EQ(made.tool, kRect);
  // The drag was 2 to the right and 1 up. Each extent is raised to 3 in size and keeps its sign: 2
  // becomes 3 and -1 becomes -3.
  EXPECT_FLOAT_EQ(made.extentWidth, 3);
  EXPECT_FLOAT_EQ(made.extentHeight, -3);
  EXPECT_EQ(QvrCs_GetFirstNote(doc)->position[0], 1);
  ostrell::gdi::Point start{200, 250};
  // The press was in window pixels, so it is turned back into document coordinates before it is
  // compared with the stored position.
  view->Engine()->ConvertRect(view->DocView(), &start, kWindowToDocument);
  EXPECT_EQ(QvrCs_GetFirstNote(doc)->position[1], start.x);
  // The view's note must point at its archive record; deleting it later works through this link.
  EXPECT_EQ(GuiTopGraphic(*view)->serverNote, QvrCs_GetFirstNote(doc));

  // A freehand click records no point: nothing is made and the pen stays up.
  send(view, kFreehand);
  mouse(view, wxEVT_LEFT_DOWN, 300, 300, true);
  mouse(view, wxEVT_LEFT_UP, 300, 300, false);
  EXPECT_EQ(graphicNotes(doc), 1);
  EXPECT_EQ(GuiActiveTool(*view), kFreehand);
  // A stroke is stored as a first point and offsets.
  drag(view, {300, 300}, {340, 320});
  ASSERT_EQ(graphicNotes(doc), 2);
  GuiGraphicNote stroke = stored(QvrCs_GetFirstNote(doc));
  // The press itself adds no point. The two moves went to (320, 310) and (340, 320), so the second
  // point is stored as the offset (20, 10).
  ASSERT_EQ(stroke.points.size(), 2u);
  EXPECT_FLOAT_EQ(stroke.points[1].dx, 20);
  EXPECT_FLOAT_EQ(stroke.points[1].dy, 10);

  // The same tool's command again puts it down.
  send(view, kEllipse);
  send(view, kEllipse);
  EXPECT_EQ(GuiActiveTool(*view), 0);
}

TEST_F(PageNotesTest, ARectangleDrawnOnTheLocalArchiveComesBackWhenReopened) {
  CQvrView* again = nullptr;
  drawRectangleAndReopen(again);
}

TEST_F(PageNotesTest, TheArrowToolAlwaysTakesWidthThreeAndStampsTakeTheDefaultText) {
  CQvrView* view = openWindow();
  ASSERT_NE(view, nullptr);
  send(view, kArrow);
  EXPECT_EQ(GuiPageNotesOf(*view).toolRecord.lineWidth, 3);
  send(view, kArrow);
  // The records are indexed by tool id counted from kFreehand: 34005 - 34000 = 5 is the arrow. The
  // tool was put down first, so the next command has to take up the changed record, and it must
  // still give width 3.
  GuiGraphicTools().records[5].lineWidth = 10;
  send(view, kArrow);
  EXPECT_EQ(GuiPageNotesOf(*view).toolRecord.lineWidth, 3);
  send(view, kArrow);

  GuiGraphicTools().defaultStampText = "Checked";
  send(view, kStamp);
  // A click without a drag places a stamp. Its size then has to come from the text, which is why
  // the stored note must be wider than it is tall.
  mouse(view, wxEVT_LEFT_DOWN, 150, 150, true);
  mouse(view, wxEVT_LEFT_UP, 150, 150, false);
  EXPECT_EQ(dialogText_, "Checked");
  QvrNote* note = QvrCs_GetFirstNote(view->Doc());
  ASSERT_NE(note, nullptr);
  ASSERT_NE(note->text, nullptr);
  EXPECT_STREQ(note->text, "Checked");
  GuiGraphicNote made = stored(note);
  EXPECT_GT(made.extentWidth, made.extentHeight);
}

// ---- Editing ----

TEST_F(PageNotesTest, TheEraserHidesARectangleInThisViewOnly) {
  QvrOpenDoc* doc = openDoc();
  ASSERT_NE(doc, nullptr);
  GuiGraphicNote rect = style(kRect);
  rect.extentWidth = 80;
  rect.extentHeight = 60;
  addGraphic(doc, rect, 1, 300, 500);
  CQvrView* view = openWindow(doc);
  ASSERT_NE(view, nullptr);
  const wxPoint r = toWindow(view, 300, 500);
  send(view, kEraser);
  EXPECT_EQ(GuiActiveTool(*view), kEraser);
  {
    ScriptedAnswers no({kIdNo});
    // A click inside the rectangle asks first. After No the note must still be hit at the same
    // point; after Yes it must be gone from the view.
    mouse(view, wxEVT_LEFT_DOWN, r.x + 20, r.y + 20, true);
    mouse(view, wxEVT_LEFT_UP, r.x + 20, r.y + 20, false);
    ASSERT_EQ(no.asked().size(), 1u);
    EXPECT_EQ(no.asked()[0].text, "Remove this drawing?");
  }
  EXPECT_NE(GuiHitTestNote(*view, r.x + 20, r.y + 20, true), nullptr);
  {
    ScriptedAnswers yes({kIdYes});
    mouse(view, wxEVT_LEFT_DOWN, r.x + 20, r.y + 20, true);
    mouse(view, wxEVT_LEFT_UP, r.x + 20, r.y + 20, false);
    EXPECT_EQ(yes.asked().size(), 1u);
  }
  EXPECT_EQ(GuiHitTestNote(*view, r.x + 20, r.y + 20, true), nullptr);
  EXPECT_EQ(ink(render(view), r.x - 2, r.y - 2, r.x + 50, r.y + 40), 0);
  EXPECT_EQ(graphicNotes(doc), 1);  // nothing went to the archive

  // Erasing freehand strokes: each segment under the eraser lifts the pen.
  GuiGraphicNote* stroke = GuiLinkGraphic(*view, std::make_unique<GuiGraphicNote>(style(kFreehand)));
  ostrell::gdi::Point first{100, 100};
  stroke->page = 1;
  // The stroke runs from (100, 100) to (140, 100) and on to (140, 140). The eraser then passes
  // over the middle of each segment, at (20, 0) and at (40, 20) from the start.
  stroke->points = {{first.x, first.y, 0, 0}, {0, 0, 40, 0}, {0, 0, 0, 40}};
  stroke->anchorX = first.x;
  stroke->anchorY = first.y;
  stroke->extentWidth = stroke->extentHeight = 40;
  const wxPoint f = toWindow(view, 100, 100);
  mouse(view, wxEVT_LEFT_DOWN, f.x + 20, f.y, true);
  mouse(view, wxEVT_MOTION, f.x + 20, f.y, true);
  mouse(view, wxEVT_MOTION, f.x + 40, f.y + 20, true);
  mouse(view, wxEVT_LEFT_UP, f.x + 40, f.y + 20, false);
  EXPECT_TRUE(GuiIsPenUp(stroke->points[1].dx));
  EXPECT_TRUE(GuiIsPenUp(stroke->points[2].dx));
  EXPECT_EQ(stroke->modified, 1);
  render(view);
  // The empty mark is set while drawing, when no segment with the pen down is left, so the
  // rendering above is needed first.
  EXPECT_EQ(stroke->empty, 1);
  // The changed stroke is taken out before the window closes, so closing meets the rectangle
  // alone. The pointer is dead from here on.
  GuiFreeGraphic(*view, stroke);

  // After reopening, the rectangle is there again.
  GuiDestroyDocWindow(&records_.back()->record);
  settle();
  CQvrView* again = openWindow();
  ASSERT_NE(again, nullptr);
  EXPECT_NE(GuiHitTestNote(*again, r.x + 20, r.y + 20, true), nullptr);
}

TEST_F(PageNotesTest, SelectMoveAndResizeByTheHandles) {
  CQvrView* view = openWithRectangle();
  ASSERT_NE(view, nullptr);
  GuiGraphicNote* g = GuiTopGraphic(*view);
  ASSERT_NE(g, nullptr);
  const wxPoint o = toWindow(view, 300, 300);
  GuiPageNotes& s = GuiPageNotesOf(*view);

  mouse(view, wxEVT_LEFT_DOWN, o.x + 40, o.y + 30, true);
  mouse(view, wxEVT_LEFT_UP, o.x + 40, o.y + 30, false);
  ASSERT_EQ(s.selected, g);
  EXPECT_TRUE(GuiViewCommandHooks().graphicSelected(*view));
  // Eight handles, filled black, at the corners and the middles.
  wxImage handles = render(view);
  const std::optional<ostrell::gdi::Rect> b = GuiGraphicBounds(*view, *g, false);
  ASSERT_TRUE(b.has_value());
  for (const auto& h : GuiHandleRects(*b)) EXPECT_EQ(handles.GetRed(h.left + 1, h.top + 1), 0);

  // Moving: the outline is painted while the mouse drags, the note follows at
  // the release and is stored as modified.
  mouse(view, wxEVT_MOTION, o.x + 40, o.y + 30, false);
  EXPECT_TRUE(s.moveCursor);
  const int32_t x0 = g->anchorX;
  mouse(view, wxEVT_LEFT_DOWN, o.x + 40, o.y + 30, true);
  // Taken after the press but before any movement, so the comparison below measures the outline
  // and not the handles or the note.
  const wxImage still = render(view);
  mouse(view, wxEVT_MOTION, o.x + 70, o.y + 50, true);
  ASSERT_TRUE(s.dragOutline.has_value());
  // Copied, because the release clears dragOutline.
  const ostrell::gdi::Rect frame = *s.dragOutline;
  const wxImage outlined = render(view);
  EXPECT_GT(ink(outlined, frame.left, frame.bottom - 1, frame.right, frame.bottom + 1),
            ink(still, frame.left, frame.bottom - 1, frame.right, frame.bottom + 1));
  mouse(view, wxEVT_LEFT_UP, o.x + 70, o.y + 50, false);
  EXPECT_FALSE(s.dragOutline.has_value());
  EXPECT_GT(g->anchorX, x0);
  EXPECT_EQ(g->modified, 1);
  // The mouse went from (40, 30) to (70, 50) relative to the note, so its corner must have moved
  // by (30, 20). The tolerance of 2 allows for rounding when pixels become document coordinates.
  ostrell::gdi::Point moved{o.x + 30, o.y + 20};
  view->Engine()->ConvertRect(view->DocView(), &moved, kWindowToDocument);
  EXPECT_NEAR(g->anchorX, moved.x, 2);
  EXPECT_NEAR(g->anchorY, moved.y, 2);

  // Resizing by the bottom-right handle.
  const std::optional<ostrell::gdi::Rect> nb = GuiGraphicBounds(*view, *g, false);
  ASSERT_TRUE(nb.has_value());
  // The bottom right handle reaches from 1 pixel inside the edge to 3 outside it, so one pixel
  // beyond both edges is its centre. Its index is 3.
  mouse(view, wxEVT_MOTION, nb->right + 1, nb->bottom + 1, false);
  EXPECT_TRUE(s.resizeCursor);
  EXPECT_EQ(s.handle, 3);
  mouse(view, wxEVT_LEFT_DOWN, nb->right + 1, nb->bottom + 1, true);
  mouse(view, wxEVT_MOTION, nb->right + 21, nb->bottom + 11, true);
  mouse(view, wxEVT_LEFT_UP, nb->right + 21, nb->bottom + 11, false);
  // The handle was pulled by (20, 10): 80 + 20 = 100 wide and 60 + 10 = 70 high.
  EXPECT_NEAR(g->extentWidth, 100, 2);
  EXPECT_NEAR(g->extentHeight, 70, 2);

  // Properties from the context menu 7004 at the graphic's corner.
  int offered = 0;
  wxPoint menuAt;
  // Answers the context menu as a user choosing 34034 would, after noting where it opened and
  // whether that entry was there and enabled. It captures locals by reference, so it is taken out
  // again before the test ends.
  GuiViewHooksTable().trackPopup = [&](wxWindow*, wxMenu* menu, const wxPoint& at) {
    menuAt = at;
    offered = menu->FindItem(34034) != nullptr && menu->FindItem(34034)->IsEnabled();
    return 34034;
  };
  // Cleared, since the move and the resize had set it; the check below must see the mark made by
  // the properties dialog.
  g->modified = 0;
  const std::optional<ostrell::gdi::Rect> wb = GuiGraphicBounds(*view, *g, true);
  ASSERT_TRUE(wb.has_value());
  mouse(view, wxEVT_RIGHT_UP, wb->left + 10, wb->top + 10, false);
  EXPECT_EQ(offered, 1);
  EXPECT_EQ(menuAt, wxPoint(wb->right + 1, wb->top + 1));
  EXPECT_EQ(dialogs_, 1);
  EXPECT_FALSE(dialogNew_);
  EXPECT_EQ(g->modified, 1);
  GuiViewHooksTable().trackPopup = nullptr;

  // Front, back and delete on the archive.
  GuiGraphicNote* other = GuiLinkGraphic(*view, std::make_unique<GuiGraphicNote>(style(kEllipse)));
  other->page = 1;
  send(view, 34032);
  EXPECT_EQ(s.graphics.front().get(), g);
  send(view, 34031);
  EXPECT_EQ(s.graphics.back().get(), g);
  GuiFreeGraphic(*view, other);
  // Kept apart because the delete command destroys g; the archive record outlives it and carries
  // the deleted flag.
  QvrNote* server = g->serverNote;
  ASSERT_NE(server, nullptr);
  // The delete command works on the selection, so it is set again explicitly after the other note
  // was freed.
  s.selected = g;
  {
    ScriptedAnswers yes({kIdYes});
    send(view, 34030);
    EXPECT_EQ(yes.asked().size(), 1u);
  }
  EXPECT_TRUE(s.graphics.empty());
  EXPECT_EQ(server->deleted, 1);
}

// Select Graphic draws nothing: under it a click selects a graphic, a drag
// moves it and Delete removes it, and the menus keep the tool checked.
TEST_F(PageNotesTest, UnderSelectGraphicAClickSelectsAndADragMovesWithoutDrawing) {
  CQvrView* view = openWithRectangle();
  ASSERT_NE(view, nullptr);
  GuiGraphicNote* g = GuiTopGraphic(*view);
  ASSERT_NE(g, nullptr);
  const wxPoint o = toWindow(view, 300, 300);
  GuiPageNotes& s = GuiPageNotesOf(*view);

  send(view, 34008);
  EXPECT_EQ(GuiActiveTool(*view), 34008);
  mouse(view, wxEVT_MOTION, o.x + 40, o.y + 30, false);
  mouse(view, wxEVT_LEFT_DOWN, o.x + 40, o.y + 30, true);
  mouse(view, wxEVT_LEFT_UP, o.x + 40, o.y + 30, false);
  ASSERT_EQ(s.selected, g);

  mouse(view, wxEVT_MOTION, o.x + 40, o.y + 30, false);
  EXPECT_TRUE(s.moveCursor);
  const int32_t x0 = g->anchorX, y0 = g->anchorY;
  mouse(view, wxEVT_LEFT_DOWN, o.x + 40, o.y + 30, true);
  mouse(view, wxEVT_MOTION, o.x + 70, o.y + 50, true);
  mouse(view, wxEVT_LEFT_UP, o.x + 70, o.y + 50, false);
  EXPECT_GT(g->anchorX, x0);
  EXPECT_GT(g->anchorY, y0);
  EXPECT_EQ(g->modified, 1);
  // The drag must have moved the note and not drawn another: still one graphic, no properties
  // dialog, and the tool stays active.
  EXPECT_EQ(s.graphics.size(), 1u);
  EXPECT_EQ(dialogs_, 0);
  EXPECT_EQ(GuiActiveTool(*view), 34008);

  // The local archive keeps no moves, so the note goes rather than being
  // stored at close.
  QvrNote* server = g->serverNote;
  ASSERT_NE(server, nullptr);
  ScriptedAnswers yes({kIdYes});
  send(view, 34030);
  EXPECT_TRUE(s.graphics.empty());
  EXPECT_EQ(server->deleted, 1);
}

TEST_F(PageNotesTest, ATextBoxIsTypedWithACaretAndStoredAtTheEnd) {
  CQvrView* view = openWindow();
  ASSERT_NE(view, nullptr);
  send(view, kTextBox);
  mouse(view, wxEVT_LEFT_DOWN, 100, 200, true);
  mouse(view, wxEVT_LEFT_UP, 100, 200, false);
  GuiPageNotes& s = GuiPageNotesOf(*view);
  ASSERT_TRUE(s.editingText);
  ASSERT_TRUE(s.caret.has_value());
  EXPECT_NEAR(s.caret->x, 100, 1);
  EXPECT_NEAR(s.caret->y, 200, 1);
  GuiGraphicNote* g = GuiTopGraphic(*view);
  ASSERT_NE(g, nullptr);

  // The characters whose codes some keyboards share with the navigation keys
  // are typed, not taken as keys.
  for (char c : std::string("#$%&'(-.")) type(view, c);
  EXPECT_EQ(g->text, "#$%&'(-.");
  // Keys that carry no character type nothing.
  for (int code : {WXK_F9, WXK_NUMPAD_LEFT, WXK_PAGEDOWN, WXK_MENU}) {
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = code;
    // WXK_NONE marks a character event that has no character, so the key code alone must not be
    // taken for text.
    event.m_uniChar = WXK_NONE;
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }
  EXPECT_EQ(g->text, "#$%&'(-.");
  type(view, WXK_RETURN);
  for (char c : std::string("ab")) type(view, c);
  // Return is kept in the text as a carriage return. The text is now 8 + 1 + 2 = 11 characters
  // long.
  EXPECT_EQ(g->text, "#$%&'(-.\rab");
  const wxPoint second = s.caret->GetPosition();
  EXPECT_GT(second.y, 200);
  // Down on the last line and Up on the first leave the caret.
  key(view, WXK_DOWN);
  // textLength acts as the caret's place in the text. At 11 it is at the end, in column 2 of the
  // second line; Up takes it to column 2 of the first line, which is 2.
  EXPECT_EQ(g->textLength, 11);
  key(view, WXK_UP);
  EXPECT_EQ(g->textLength, 2);
  key(view, WXK_UP);
  EXPECT_EQ(g->textLength, 2);
  key(view, WXK_HOME);
  key(view, WXK_DELETE);
  EXPECT_EQ(g->text, "$%&'(-.\rab");
  key(view, WXK_INSERT);  // overwrite
  // With overwriting on, '!' takes the place of '$' and is not put in front of it.
  type(view, '!');
  EXPECT_EQ(g->text, "!%&'(-.\rab");
  // End goes to the end of the whole text, not of the line: the caret was in the first line, and
  // Backspace now removes the 'b' of the second.
  key(view, WXK_END);
  type(view, WXK_BACK);
  EXPECT_EQ(g->text, "!%&'(-.\ra");
  key(view, WXK_INSERT);
  // The box is drawn with its caret.
  wxImage image = render(view);
  EXPECT_GT(ink(image, 100, 200, 200, 240), 20);

  // A thousand characters fill the box; the next one beeps and changes nothing.
  g->text = std::string(1000, 'x');
  // The text was replaced behind the editor's back, so the caret has to be set along with it.
  g->textLength = 1000;
  type(view, 'y');
  EXPECT_EQ(beeps_, 1);
  EXPECT_EQ(g->text, std::string(1000, 'x'));
  g->text = "Call back";
  g->textLength = 9;

  // A click elsewhere ends the editing: the properties dialog, then the archive.
  mouse(view, wxEVT_LEFT_DOWN, 400, 300, true);
  mouse(view, wxEVT_LEFT_UP, 400, 300, false);
  EXPECT_FALSE(s.editingText);
  EXPECT_FALSE(s.caret.has_value());
  EXPECT_EQ(dialogText_, "Call back");
  QvrNote* note = QvrCs_GetFirstNote(view->Doc());
  ASSERT_NE(note, nullptr);
  ASSERT_NE(note->text, nullptr);
  EXPECT_STREQ(note->text, "Call back");
  EXPECT_EQ(stored(note).tool, kTextBox);
}

// ---- Through a server ----

// The same archive behind a loopback server: a note drawn here travels the
// protocol, and its record comes back over the wire when the document opens again.
class PageNotesPeerTest : public PageNotesTest {
 protected:
  void defineServer(const std::string& section) override {
    // The peer is made before the entries are written, because the PORT entry takes the number
    // from it.
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>(root_);
    GuiWriteProfileEntry(section.c_str(), "HOST", ostrell::peer::ArchivePeer::kHost, true);
    GuiWriteProfileEntry(section.c_str(), "PROTOCOL", "0", true);
    GuiWriteProfileEntry(section.c_str(), "PORT", std::to_string(peer_->port()).c_str(), true);
    GuiWriteProfileEntry(section.c_str(), "UNIFIED", "0", true);
  }
  void TearDown() override {
    // The windows and the folder are closed first, while the peer can still answer; stopping it
    // earlier would leave them without a server.
    PageNotesTest::TearDown();
    peer_.reset();
  }
  std::unique_ptr<ostrell::peer::ArchivePeer> peer_;
};

TEST_F(PageNotesPeerTest, ARectangleDrawnIsStoredOnTheServerAndComesBack) {
  CQvrView* again = nullptr;
  // A fatal failure in the helper would not stop this test, and again may then be null. The
  // wrapper ends the test before it is used.
  ASSERT_NO_FATAL_FAILURE(drawRectangleAndReopen(again));
  // The middle of the top edge of the rectangle that was drawn from (200, 250) to (260, 290).
  EXPECT_NE(GuiHitTestNote(*again, 230, 250, true), nullptr);
}

// ---- Rights ----

class PageNotesReadOnlyTest : public PageNotesTest {
 protected:
  PageNotesReadOnlyTest() { annPerms_ = 0x01; }  // view only
};

TEST_F(PageNotesReadOnlyTest, WithoutAddAndUpdateRightsNothingIsDrawnOrMoved) {
  QvrOpenDoc* doc = openDoc();
  ASSERT_NE(doc, nullptr);
  ASSERT_EQ(QvrCs_DocMayAddNote(doc), 0);
  CQvrView* view = openWindow(doc);
  ASSERT_NE(view, nullptr);
  // Called directly and not through a menu event, so the refusal has to come from the command
  // itself.
  GuiGraphicCommand(*view, kRect);
  EXPECT_EQ(GuiActiveTool(*view), 0);
  // Without the right to add, the tools cannot make a note to test with, so one is linked into the
  // view by hand.
  GuiGraphicNote* g = GuiLinkGraphic(*view, std::make_unique<GuiGraphicNote>(style(kRect)));
  g->page = 1;
  g->anchorX = g->anchorY = 300;
  g->extentWidth = g->extentHeight = 60;
  // A stored note of another user.
  QvrNote fake{};
  g->serverNote = &fake;
  const wxPoint o = toWindow(view, 300, 300);
  mouse(view, wxEVT_LEFT_DOWN, o.x + 10, o.y + 10, true);
  mouse(view, wxEVT_LEFT_UP, o.x + 10, o.y + 10, false);
  GuiPageNotes& s = GuiPageNotesOf(*view);
  EXPECT_EQ(s.selected, g);
  // Selecting is allowed without rights, but neither the click nor the hover after it may offer a
  // move.
  EXPECT_FALSE(s.moveCursor);
  mouse(view, wxEVT_MOTION, o.x + 10, o.y + 10, false);
  EXPECT_FALSE(s.moveCursor);
  // fake lives on this function's stack, so the link is cut before the note is freed and before
  // fake goes out of scope.
  g->serverNote = nullptr;
  GuiFreeGraphic(*view, g);
}

// ---- Pictures for the developer ----

// ---- Notes not fetched when the document opened ----

class PageNotesLateTest : public PageNotesTest {
 protected:
  void SetUp() override {
    PageNotesTest::SetUp();
    // Has to follow the base SetUp, which sets the preference to 1.
    GuiApp().prefs.retrieveNotes = 0;
  }
  // The first hit's window, its notes still on the server.
  CQvrView* openUnfetched() {
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    QvrOpenDoc* doc = nullptr;
    // Unlike openDoc(), this does not retrieve the notes, so the window starts with them still to
    // be fetched.
    if (hit == nullptr || QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr).severity != 0)
      return nullptr;
    doc->viewerClass = kViewerAfp;
    return openWindow(doc);
  }
  static bool iconShows(CQvrView* view, wxPoint at) {
    // Asks for both the picture and the hit test, since an icon could be drawn without being
    // clickable or the other way round.
    return ink(render(view), at.x, at.y, at.x + 20, at.y + 20) > 40 &&
           GuiViewHooksTable().noteIconAt(*view, at.x + 5, at.y + 5) != nullptr;
  }
};

TEST_F(PageNotesLateTest, ShowNotesFetchesThemPutsTheIconsOnThePageAndStopsTheBlink) {
  CQvrView* view = openUnfetched();
  ASSERT_NE(view, nullptr);
  const wxPoint at = toWindow(view, 300, 300);
  EXPECT_TRUE(view->NotesBlinking());
  EXPECT_FALSE(iconShows(view, at));

  // Opening the notes window is what fetches the notes; the count, the icon and the end of the
  // blinking must all follow without a further command.
  CNotesDlg* window = GuiOpenNotesWindow(*view, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(QvrCs_GetNoteCount(view->Doc()), 3);
  EXPECT_TRUE(iconShows(view, at));
  EXPECT_FALSE(view->NotesBlinking());
  window->Close();
  settle();
}

class PageNotesLateGraphicsTest : public PageNotesLateTest {
 protected:
  // Only graphic notes: no text note's icon or blink repaints the page.
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = PageNotesLateTest::fixtureModel();
    // The base model's notes are dropped; the test stores its own text box before the window
    // opens.
    m.documents[0].notes.clear();
    return m;
  }
};

// A text box's size is known only once it is drawn: fetched later with the
// notes, it must still be painted whole, not only where its corner is. The
// tool that fetched them also ends the blink that said they were not shown.
TEST_F(PageNotesLateGraphicsTest, ATextBoxFetchedByAToolIsPaintedWholeAndTheBlinkEnds) {
  {
    QvrOpenDoc* doc = openDoc();
    ASSERT_NE(doc, nullptr);
    addGraphic(doc, style(kTextBox), 1, 300, 300, "Call Anna\rby Friday");
    // The document is closed again so that openUnfetched() starts afresh, with the text box in the
    // archive and not yet in the view.
    QvrCs_CloseDoc(doc);
  }
  CQvrView* view = openUnfetched();
  ASSERT_NE(view, nullptr);
  t::drawWindow(view);
  wxRegion painted;
  int paints = 0;
  view->Bind(wxEVT_PAINT, [&](wxPaintEvent& event) {
    // The update region is valid only while the paint event is being handled, so it is collected
    // here. Skip() then lets the view's own handler do the painting.
    painted.Union(view->GetUpdateRegion());
    ++paints;
    event.Skip();
  });
  // Whatever the window's showing still has to paint is painted first.
  for (const wxLongLong quiet = wxGetLocalTimeMillis() + 300; wxGetLocalTimeMillis() < quiet;) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  // Everything painted so far is forgotten, so the region holds just what fetching the notes
  // causes.
  painted.Clear();
  paints = 0;
  ASSERT_TRUE(view->NotesBlinking());
  send(view, 34008);  // Select Graphic fetches the notes
  EXPECT_FALSE(view->NotesBlinking()) << "the notes are shown now";
  GuiGraphicNote* box = GuiTopGraphic(*view);
  ASSERT_NE(box, nullptr);
  ASSERT_EQ(box->tool, kTextBox);
  const wxLongLong deadline = wxGetLocalTimeMillis() + 3000;
  // Ends at the first paint or after three seconds, so a view that is not repainted fails the test
  // and does not hang it.
  while (paints == 0 && wxGetLocalTimeMillis() < deadline) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  ASSERT_GT(paints, 0) << "the view was never painted";
  // Read after the paint, since the size of the text box is not known before it is drawn.
  const std::optional<ostrell::gdi::Rect> b = GuiGraphicBounds(*view, *box, false);
  ASSERT_TRUE(b.has_value());
  // A box without a real width would lie in almost any region, so the check below needs this one
  // first.
  ASSERT_GT(b->right - b->left, 20);
  // wxInRegion means wholly inside; a partly painted box gives wxPartRegion. A wxRect made from
  // two points includes both, hence the - 1 on the exclusive right and bottom edges.
  EXPECT_EQ(painted.Contains(wxRect(wxPoint(b->left, b->top), wxPoint(b->right - 1, b->bottom - 1))), wxInRegion);
}

TEST_F(PageNotesLateTest, AddNoteFetchesFirstPlacesTheNoteAtTheClickedPointOnceThenAtTheCorner) {
  CQvrView* view = openUnfetched();
  ASSERT_NE(view, nullptr);
  auto add = [&](const char* text, wxPoint point) {
    t::ExpectModal dialog([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      auto* box = dialog != nullptr ? dynamic_cast<wxTextCtrl*>(dialog->item(gui_ids::kControlNotesPlace)) : nullptr;
      // A missing text control ends the dialog with Cancel, so the test fails at the expected
      // kIdOk and does not wait in a modal loop.
      if (box == nullptr) return static_cast<int>(kIdCancel);
      box->SetValue(text);
      t::pressButton(d, gui_ids::kControlNoteOk);
      return d->GetReturnCode();
    });
    ScriptedAnswers quiet;
    EXPECT_EQ(GuiAddNoteDialog(*view, point), kIdOk);
    EXPECT_EQ(dialog.count(), 1);
    EXPECT_TRUE(quiet.texts().empty()) << (quiet.texts().empty() ? "" : quiet.texts()[0]);
    // The new note is first in the list, so this returns the one just added.
    return QvrCs_GetFirstNote(view->Doc());
  };

  // A double click on the page left its point for the command.
  view->SetNotePoint(wxPoint(400, 500));
  QvrNote* clicked = add("Where I clicked", view->NotePoint());
  ASSERT_NE(clicked, nullptr);
  EXPECT_STREQ(clicked->text, "Where I clicked");
  // The notes already on the server came first, then the new one joined them.
  EXPECT_EQ(QvrCs_GetNoteCount(view->Doc()), 4);
  // The point is taken as document coordinates, so 400 and 500 reach the note unchanged.
  EXPECT_EQ(clicked->position[1], 400);
  EXPECT_EQ(clicked->position[2], 500);
  EXPECT_FALSE(view->NotesBlinking());
  EXPECT_TRUE(iconShows(view, toWindow(view, 400, 500)));
  EXPECT_TRUE(iconShows(view, toWindow(view, 300, 300)));
  // Adding the note uses the point up. The next note, which no click preceded, therefore gets (0,
  // 0), the corner of the page.
  EXPECT_EQ(view->NotePoint(), wxPoint(0, 0));

  QvrNote* fromMenu = add("From the menu", view->NotePoint());
  ASSERT_NE(fromMenu, nullptr);
  EXPECT_EQ(fromMenu->position[1], 0);
  EXPECT_EQ(fromMenu->position[2], 0);
  EXPECT_EQ(QvrCs_GetNoteCount(view->Doc()), 5);
}

TEST_F(PageNotesTest, PicturesOfEveryToolTheHandlesAndATextBox) {
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  // Skipped unless the environment variable is set, so an ordinary run leaves out this test, which
  // compares nothing.
  if (dir == nullptr) GTEST_SKIP() << "pictures only for a developer";
  QvrOpenDoc* doc = openDoc();
  ASSERT_NE(doc, nullptr);
  auto shape = [&](int tool, int x, int y, float w, float h, const std::string& text = {}) {
    GuiGraphicNote g = style(tool);
    g.extentWidth = w;
    g.extentHeight = h;
    if (tool == kStamp) g.font.height = -40;
    addGraphic(doc, g, 1, x, y, text);
  };
  GuiGraphicNote pen = style(kFreehand);
  // A zigzag of three offsets: 30 + 30 + 30 = 90 across, going down 20, up 20 and down 20, which
  // gives the extents set below.
  pen.points = {{60, 450, 0, 0}, {0, 0, 30, 20}, {0, 0, 30, -20}, {0, 0, 30, 20}};
  pen.extentWidth = 90;
  pen.extentHeight = 20;
  addGraphic(doc, pen, 1, 60, 450);
  shape(kHighlight, 40, 60, 300, 20);
  shape(kRect, 60, 150, 120, 80);
  shape(kEllipse, 260, 150, 120, 80);
  shape(kLine, 460, 150, 120, 80);
  shape(kArrow, 600, 150, 150, 60);
  shape(kTextBox, 60, 330, 0, 0, "A text box\ron two lines");
  shape(kStamp, 400, 330, 160, 50, "Approved");
  CQvrView* view = openWindow(doc);
  ASSERT_NE(view, nullptr);
  for (auto& g : GuiPageNotesOf(*view).graphics)
    if (g->tool == kStamp) GuiMeasureStampText(*view, *g);
  view->Refresh();
  t::pictureForDeveloper(frame_, "graphic-notes-every-tool.png");
  const wxPoint r = toWindow(view, 100, 190);
  mouse(view, wxEVT_LEFT_DOWN, r.x, r.y, true);
  mouse(view, wxEVT_LEFT_UP, r.x, r.y, false);
  view->Refresh();
  t::pictureForDeveloper(frame_, "graphic-note-handles.png");
  // A click on an empty part of the page drops the selection, so the handles do not appear in the
  // next picture.
  mouse(view, wxEVT_LEFT_DOWN, 5, 5, true);
  mouse(view, wxEVT_LEFT_UP, 5, 5, false);
  send(view, kTextBox);
  const wxPoint b = toWindow(view, 500, 470);
  mouse(view, wxEVT_LEFT_DOWN, b.x, b.y, true);
  mouse(view, wxEVT_LEFT_UP, b.x, b.y, false);
  for (char c : std::string("Being typed")) type(view, c);
  type(view, WXK_RETURN);
  for (char c : std::string("second line")) type(view, c);
  view->Refresh();
  t::pictureForDeveloper(frame_, "graphic-text-box-editing.png");
  // Ends the editing before TearDown closes the window.
  GuiEndGraphicEditing(*view);
}

}  // namespace
