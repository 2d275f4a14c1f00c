// Selecting in the control with the left button: what a press is taken
// for, the area events, the selection mode, and copying the selection as
// text or a picture onto the clipboard.
#include "tests/tav/ole/ole_test_fixture.h"

#include <tiffio.h>

#include <wx/uiaction.h>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/ole/ole_doc.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/engine/test_engine.h"
#include "tests/support/pdf/text_pdf.h"

namespace ole_test {
namespace {

constexpr int32_t kSelAppText = 6001, kSelAppPdf = 6002, kSelAppAfp = 6003, kSelAppTiff = 6005;

// The two colours of the selection tests' scans, left half and right half:
// far apart in colour and in brightness, whichever the view shows.
const wxColour kScanLeft(140, 20, 20);
const wxColour kScanRight(240, 240, 120);

// An RGB TIFF of `pages` pages, each `width` x `height`, its left half one
// colour and its right half the other.
void writeTwoColourTiff(const std::string& path, int width, int height, int pages) {
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
  for (int x = 0; x < width; ++x) {
    const wxColour& c = x < width / 2 ? kScanLeft : kScanRight;
    row[x * 3] = c.Red();
    row[x * 3 + 1] = c.Green();
    row[x * 3 + 2] = c.Blue();
  }
  for (int p = 0; p < pages; ++p) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, height);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, height);
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, p, pages);
    for (int y = 0; y < height; ++y) TIFFWriteScanline(tif, row.data(), static_cast<uint32_t>(y), 0);
    TIFFWriteDirectory(tif);
  }
  TIFFClose(tif);
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A mouse event of the kind at a point of the window, handled as the
// toolkit hands it on.
void selectionSendMouse(wxWindow* window, wxEventType type, wxPoint at, bool left, bool right = false,
                        bool middle = false) {
  wxMouseEvent event(type);
  event.SetPosition(at);
  event.SetLeftDown(left);
  event.SetRightDown(right);
  event.SetMiddleDown(middle);
  event.SetEventObject(window);
  event.SetId(window->GetId());
  window->GetEventHandler()->ProcessEvent(event);
}

// A drag by posted events: press, moves on the way, release.
void selectionPostedDrag(wxWindow* window, wxPoint from, wxPoint to) {
  selectionSendMouse(window, wxEVT_LEFT_DOWN, from, true);
  for (int step = 1; step <= 4; ++step) {
    const wxPoint at = from + wxPoint((to.x - from.x) * step / 4, (to.y - from.y) * step / 4);
    selectionSendMouse(window, wxEVT_MOTION, at, true);
  }
  selectionSendMouse(window, wxEVT_LEFT_UP, to, false);
}

void selectionLetEventsIn(int rounds = 10) {
  for (int i = 0; i < rounds; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
}

bool selectionIdleUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 600 && !done(); ++i) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  return done();
}

// A drag with the real mouse: the pointer moves, the button goes down, the
// pointer moves on in steps (the last step outside the window when `to` lies
// there) and the button comes up.
void selectionRealDrag(wxWindow* window, wxPoint from, wxPoint to) {
  wxUIActionSimulator mouse;
  mouse.MouseMove(window->ClientToScreen(from));
  selectionLetEventsIn();
  mouse.MouseDown();
  selectionLetEventsIn();
  for (int step = 1; step <= 5; ++step) {
    mouse.MouseMove(window->ClientToScreen(from + wxPoint((to.x - from.x) * step / 5, (to.y - from.y) * step / 5)));
    selectionLetEventsIn(4);
  }
  mouse.MouseUp();
  selectionLetEventsIn();
}

// What the engine's mouse entries were called with, through the test engine's
// table for the life of the object; HasSelection answers `selected`.
struct SelectionProbe {
  struct Call {
    DocEngineSlot slot;
    int32_t kind;  // the engines' selection kind at the call
    int x, y;
  };
  static inline std::vector<Call> calls;
  static inline bool selected = false;
  static inline int32_t downAnswer = 1;
  static inline int32_t doubleClickAnswer = 0;

  explicit SelectionProbe(DocEngineTable* engine) : engine_(engine), saved_(*engine) {
    calls.clear();
    selected = false;
    downAnswer = 1;
    doubleClickAnswer = 0;
    engine->HasSelection = [](GuiDocView*) -> int32_t { return selected ? 1 : 0; };
    engine->MouseDown = [](GuiDocView*, uint32_t, int32_t x, int32_t y) -> int32_t {
      calls.push_back({DocEngineSlot::MouseDown, DocEngine_GetSelectionKind(), x, y});
      return downAnswer;
    };
    engine->MouseMove = [](GuiDocView*, uint32_t, int32_t x, int32_t y) {
      calls.push_back({DocEngineSlot::MouseMove, DocEngine_GetSelectionKind(), x, y});
    };
    engine->MouseUp = [](GuiDocView*, uint32_t, int32_t x, int32_t y) {
      calls.push_back({DocEngineSlot::MouseUp, DocEngine_GetSelectionKind(), x, y});
    };
    engine->MouseDoubleClick = [](GuiDocView*, uint32_t, int32_t x, int32_t y, int32_t*) -> int32_t {
      calls.push_back({DocEngineSlot::MouseDoubleClick, DocEngine_GetSelectionKind(), x, y});
      return doubleClickAnswer;
    };
  }
  ~SelectionProbe() { *engine_ = saved_; }
  SelectionProbe(const SelectionProbe&) = delete;
  SelectionProbe& operator=(const SelectionProbe&) = delete;

  static std::vector<DocEngineSlot> slots() {
    std::vector<DocEngineSlot> s;
    for (const Call& c : calls) s.push_back(c.slot);
    return s;
  }

 private:
  DocEngineTable* engine_;
  DocEngineTable saved_;
};

class OleSelectionTest : public OleTest {
 protected:
  // Every kind of document is in the folder.
  void SetUp() override {
    OleTest::SetUp();
    archive::ArchiveModel model = archive::standardArchive();
    for (auto& group : model.appGroups) group.fields[0].mask |= 0x1;
    model.folders[0].apps[5002] = {6003, 6004};
    model.folders[0].apps[5003] = {6005, 6006};
    archive::ArchiveBuilder builder(model);
    root_ = (tmp_.path() / "archive_all").string();
    builder.write(root_);
    model_ = builder.model();
    GuiWriteProfileEntry(GuiServerSection(kLocal).c_str(), "DIRECTORY", root_.c_str(), true);
  }
  void TearDown() override {
    GuiViewMode().dataFile.clear();
    OleTest::TearDown();
  }

  // A shown control logged on and searched; the test engine unless the real
  // engines are asked for.
  Component& searched(bool realEngines, const char* user = archive::kAdminUser,
                      const char* password = archive::kAdminPassword) {
    start();
    EXPECT_EQ(archive::loadIndexRows(model_, root_), "");
    if (!realEngines) {
      GuiReleaseDocumentEngines();
      ostrell::test::TestEngine_Reset();
      ostrell::test::TestEngine_BindAll();
    }
    Component& c = place(10, 10, 420, 260);
    container_->Show();
    logOn(c, user, password);
    return c;
  }
  void logOn(Component& c, const char* user, const char* password) {
    EXPECT_EQ(call(c, "Logon", {Variant(kLocal), Variant(user), Variant(password)}), 0);
    EXPECT_EQ(call(c, "OpenFolder", {Variant("Customer documents")}), 0);
    EXPECT_EQ(call(c, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-%"), Variant("")}),
              0);
    EXPECT_EQ(call(c, "SearchFolder", {Variant(int32_t{0})}), 0);
  }

  static qvr_ole::CQvrCtrl& ctrl(Component& c) { return dynamic_cast<qvr_ole::CQvrCtrl&>(c); }

  // Opens the first hit of the application, with the file given or the hit's own.
  static int16_t openApp(Component& c, int32_t aid, const std::string& path = "") {
    int16_t status = 0;
    QvrHit* hit = nullptr;
    int32_t row = 0;
    for (;; ++row) {
      hit = qvr_ole::OcxHitAt(ctrl(c), row, status);
      if (hit == nullptr) break;
      int32_t agid = 0, app = 0;
      QvrCs_GetHitAppIds(hit, &agid, &app);
      if (app == aid) break;
    }
    if (hit == nullptr) {
      ADD_FAILURE() << "no hit of application " << aid;
      return -1;
    }
    return call(c, "OpenDoc", {Variant(row), Variant(path), Variant(int32_t{0})});
  }

  // Lets the control paint what it shows (the drawn area is what a press
  // may fall in) and answers it, saved for the developer under that name.
  static wxImage drawn(Component& c, const std::string& name = "") {
    ctrl(c).window()->Update();
    selectionLetEventsIn();
    const wxImage image = ctrl(c).renderOffScreen().ConvertToImage();
    if (const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR"); dir != nullptr && !name.empty())
      image.SaveFile((fs::path(dir) / name).string(), wxBITMAP_TYPE_PNG);
    return image;
  }

  static int16_t mode(Component& c, int16_t m) { return call(c, "SetSelectionMode", {Variant(m)}); }
};

// How far two colours lie apart, the largest of the three channels.
int selectionColourGap(const wxImage& image, int x, int y, const wxColour& c) {
  return std::max({std::abs(image.GetRed(x, y) - c.Red()), std::abs(image.GetGreen(x, y) - c.Green()),
                   std::abs(image.GetBlue(x, y) - c.Blue())});
}

TEST_F(OleSelectionTest, SelectionMethodsAnswerTheirStatuses) {
  Component& c = searched(false);
  Component& bare = place(10, 200, 100, 50);
  // Without a document: no copy; a mode outside 1 to 3 is refused with or without one.
  struct StatusCase {
    const char* what;
    Component* control;
    const char* method;
    std::vector<Variant> args;
    int16_t status;
  };
  const std::vector<StatusCase> withoutDocument{
      {"mode 4", &bare, "SetSelectionMode", {Variant(int16_t{4})}, 49},
      {"mode 0", &bare, "SetSelectionMode", {Variant(int16_t{0})}, 49},
      {"mode -1", &c, "SetSelectionMode", {Variant(int16_t{-1})}, 49},
      {"mode 3 without a document", &bare, "SetSelectionMode", {Variant(int16_t{3})}, 0},
      {"CopyText without a document", &bare, "CopyText", {}, 14},
      {"CopyBitmap without a document", &bare, "CopyBitmap", {}, 14},
  };
  for (const StatusCase& s : withoutDocument) EXPECT_EQ(call(*s.control, s.method, s.args), s.status) << s.what;
  EXPECT_EQ(ctrl(bare).selectionMode(), 3) << "a refused mode leaves the one before";

  // The test engine offers neither copy.
  ASSERT_EQ(openApp(c, kSelAppText, ""), 0);
  EXPECT_EQ(call(c, "CopyText"), 6);
  EXPECT_EQ(call(c, "CopyBitmap"), 6);
  EXPECT_EQ(call(c, "CloseDoc"), 0);

  // The real engines offer them: nothing selected yet.
  GuiReleaseDocumentEngines();
  ostrell::test::TestEngine_Reset();
  qvr_ole::OcxJoinEngines();
  ASSERT_EQ(openApp(c, kSelAppText), 0);
  EXPECT_EQ(call(c, "CopyText"), 50);
  EXPECT_EQ(call(c, "CloseDoc"), 0);
  const std::string tif = (tmp_.path() / "status.tif").string();
  writeTwoColourTiff(tif, 200, 100, 1);
  ASSERT_EQ(openApp(c, kSelAppTiff, tif), 0);
  EXPECT_EQ(call(c, "CopyBitmap"), 50);
  EXPECT_EQ(call(c, "CopyText"), 6) << "an image has no text to copy";
  EXPECT_EQ(call(c, "CloseDoc"), 0);

  // The clerk may read statements, not copy them: the permission is asked first.
  Component& clerk = place(220, 200, 100, 50);
  logOn(clerk, archive::kClerkUser, archive::kClerkPassword);
  const std::string afp = (tmp_.path() / "status.afp").string();
  writeBytes(afp, ostrell::test::afp::richDocument());
  ASSERT_EQ(openApp(clerk, kSelAppAfp, afp), 0);
  EXPECT_EQ(call(clerk, "CopyText"), 5);
  EXPECT_EQ(call(clerk, "CopyBitmap"), 5);
}

// What a press is taken for, by posted events: in mode 1, without a
// document, with another button down or outside the drawn area the engine
// hears nothing; otherwise the press, the moves while it lasts and the
// release reach it, with the selection kind of the mode.
TEST_F(OleSelectionTest, APressStartsASelectionOnlyInASelectingModeOverTheDrawnDocument) {
  Component& c = searched(false);
  wxWindow* window = ctrl(c).window();
  ASSERT_EQ(mode(c, 3), 0);
  {
    Listening beforeDocument(c);
    selectionSendMouse(window, wxEVT_LEFT_DOWN, {20, 20}, true);
    selectionSendMouse(window, wxEVT_LEFT_UP, {30, 30}, false);
    EXPECT_FALSE(window->HasCapture());
    EXPECT_TRUE(beforeDocument.ids.empty());
  }
  ASSERT_EQ(openApp(c, kSelAppText, ""), 0);
  drawn(c);
  Listening heard(c);
  const wxSize size = window->GetClientSize();
  SelectionProbe probe(ctrl(c).engine());

  struct Ignored {
    const char* what;
    int16_t mode;
    wxPoint at;
    bool right, middle;
  };
  for (const Ignored& i : {Ignored{"mode 1", 1, {20, 20}, false, false},
                           Ignored{"right button down", 2, {20, 20}, true, false},
                           Ignored{"middle button down", 3, {20, 20}, false, true},
                           Ignored{"right of the drawn area", 3, {size.x, 20}, false, false},
                           Ignored{"below the drawn area", 2, {20, size.y}, false, false},
                           Ignored{"left of it", 2, {-1, 20}, false, false}}) {
    SCOPED_TRACE(i.what);
    ASSERT_EQ(mode(c, i.mode), 0);
    selectionSendMouse(window, wxEVT_LEFT_DOWN, i.at, true, i.right, i.middle);
    selectionSendMouse(window, wxEVT_MOTION, i.at + wxPoint(5, 5), true);
    selectionSendMouse(window, wxEVT_LEFT_UP, i.at + wxPoint(5, 5), false);
    EXPECT_TRUE(SelectionProbe::calls.empty());
    EXPECT_FALSE(ctrl(c).selecting());
  }
  EXPECT_TRUE(heard.ids.empty());

  // Text, then area: the engine hears the whole drag with the kind of the mode.
  for (const auto& [m, kind] : {std::pair<int16_t, int32_t>{2, 0}, {3, 1}}) {
    SCOPED_TRACE(m);
    SelectionProbe::calls.clear();
    ASSERT_EQ(mode(c, m), 0);
    selectionSendMouse(window, wxEVT_MOTION, {15, 15}, false);
    selectionSendMouse(window, wxEVT_LEFT_DOWN, {size.x - 1, size.y - 1}, true);
    EXPECT_TRUE(ctrl(c).selecting());
    EXPECT_TRUE(window->HasCapture()) << "a drag out of the window still ends";
    selectionSendMouse(window, wxEVT_MOTION, {size.x + 40, size.y + 40}, true);
    selectionSendMouse(window, wxEVT_LEFT_UP, {size.x + 50, size.y + 50}, false);
    EXPECT_FALSE(ctrl(c).selecting());
    EXPECT_FALSE(window->HasCapture());
    EXPECT_EQ(SelectionProbe::slots(),
              (std::vector<DocEngineSlot>{DocEngineSlot::MouseDown, DocEngineSlot::MouseMove, DocEngineSlot::MouseUp}));
    for (const SelectionProbe::Call& call : SelectionProbe::calls) EXPECT_EQ(call.kind, kind);
    ASSERT_EQ(SelectionProbe::calls.size(), 3u);
    EXPECT_EQ(SelectionProbe::calls[2].x, size.x + 50);
  }

  // A press the engine does not take as a selection: no moves, no release.
  SelectionProbe::calls.clear();
  SelectionProbe::downAnswer = 0;
  selectionPostedDrag(window, {10, 10}, {40, 40});
  EXPECT_EQ(SelectionProbe::slots(), (std::vector<DocEngineSlot>{DocEngineSlot::MouseDown}));
  EXPECT_FALSE(window->HasCapture());
  EXPECT_TRUE(heard.ids.empty());
}

// The area events after the mouse: a press and a release each check the
// engine's answer; a double click the engine acts on (1 to 3) fires
// nothing, any other answer is checked; SetSelectionMode(1) clears an area
// with a plain click under kind 1 and fires AreaDeselected exactly once.
TEST_F(OleSelectionTest, MouseAndModeOneFireTheAreaEventsOnce) {
  Component& c = searched(false);
  wxWindow* window = ctrl(c).window();
  ASSERT_EQ(openApp(c, kSelAppText, ""), 0);
  drawn(c);
  SelectionProbe probe(ctrl(c).engine());
  Listening heard(c);
  ASSERT_EQ(mode(c, 3), 0);
  SelectionProbe::selected = true;
  selectionPostedDrag(window, {10, 10}, {60, 50});
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventAreaSelected})) << "the press found it, the release kept it";

  struct DoubleClick {
    int32_t answer;
    bool selectedAfter;
    std::vector<DispId> events;
  };
  for (const DoubleClick& d : {DoubleClick{1, false, {}}, DoubleClick{2, false, {}}, DoubleClick{3, false, {}},
                               DoubleClick{0, false, {qvr_ole::kEventAreaDeselected}},
                               DoubleClick{0, true, {qvr_ole::kEventAreaSelected}}}) {
    SCOPED_TRACE(d.answer);
    heard.ids.clear();
    SelectionProbe::doubleClickAnswer = d.answer;
    SelectionProbe::selected = d.selectedAfter;
    selectionSendMouse(window, wxEVT_LEFT_DCLICK, {30, 30}, true);
    EXPECT_EQ(heard.ids, d.events);
  }
  ASSERT_TRUE(ctrl(c).areaSelected());

  // Mode 2 keeps the selection; mode 1 clears it once.
  heard.ids.clear();
  SelectionProbe::calls.clear();
  ASSERT_EQ(mode(c, 2), 0);
  EXPECT_TRUE(SelectionProbe::calls.empty());
  ASSERT_EQ(mode(c, 1), 0);
  ASSERT_EQ(mode(c, 1), 0);
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventAreaDeselected}));
  ASSERT_EQ(SelectionProbe::calls.size(), 2u);
  EXPECT_EQ(SelectionProbe::calls[0].slot, DocEngineSlot::MouseDown);
  EXPECT_EQ(SelectionProbe::calls[1].slot, DocEngineSlot::MouseUp);
  for (const SelectionProbe::Call& call : SelectionProbe::calls) {
    EXPECT_EQ(call.kind, 1);
    EXPECT_EQ(call.x, 10);
    EXPECT_EQ(call.y, 10);
  }
  EXPECT_EQ(DocEngine_GetSelectionKind(), 0) << "cleared after the clearing click";
  EXPECT_FALSE(ctrl(c).areaSelected());
  EXPECT_EQ(ctrl(c).selectionMode(), 1);
  // In mode 1 the double click is not the engine's.
  selectionSendMouse(window, wxEVT_LEFT_DCLICK, {30, 30}, true);
  EXPECT_EQ(SelectionProbe::calls.size(), 2u);
}

// Every page, scroll, zoom and rotation method checks the area events: the
// engine's answer flips before each and each fires its event.
TEST_F(OleSelectionTest, PagingScrollingZoomAndRotationCheckTheAreaEvents) {
  Component& c = searched(true);
  const std::string afp = (tmp_.path() / "statement.afp").string();
  writeBytes(afp, ostrell::test::afp::richDocument());
  ASSERT_EQ(openApp(c, kSelAppAfp, afp), 0);
  Variant h, v;
  ASSERT_EQ(call(c, "SetDocZoom", {Variant(int16_t{300}), Variant::reference(&h), Variant::reference(&v)}), 0);
  SelectionProbe probe(ctrl(c).engine());
  Listening heard(c);
  struct Method {
    const char* name;
    std::function<int16_t()> run;
  };
  Variant position(int16_t{0});
  const std::vector<Method> methods{
      {"SetDocCurrentPage", [&] { return call(c, "SetDocCurrentPage", {Variant(int32_t{1})}); }},
      {"ScrollDocVert", [&] { return call(c, "ScrollDocVert", {Variant(int16_t{1}), Variant::reference(&position)}); }},
      {"ScrollDocHorz", [&] { return call(c, "ScrollDocHorz", {Variant(int16_t{1}), Variant::reference(&position)}); }},
      {"SetDocZoom",
       [&] { return call(c, "SetDocZoom", {Variant(int16_t{250}), Variant::reference(&h), Variant::reference(&v)}); }},
      {"SetDocRotation", [&] { return call(c, "SetDocRotation", {Variant(int16_t{90})}); }},
      {"SetDocRotation unchanged", [&] { return call(c, "SetDocRotation", {Variant(int16_t{90})}); }},
  };
  for (const Method& m : methods) {
    SCOPED_TRACE(m.name);
    for (const bool selected : {true, false}) {
      heard.ids.clear();
      SelectionProbe::selected = selected;
      EXPECT_EQ(m.run(), 0);
      EXPECT_EQ(heard.ids,
                (std::vector<DispId>{selected ? qvr_ole::kEventAreaSelected : qvr_ole::kEventAreaDeselected}));
    }
  }
}

// An area dragged over a scan of two colours (posted events): AreaSelected
// once, and CopyBitmap puts on the clipboard the pixels the control showed
// there. Another page drops the selection: AreaDeselected.
TEST_F(OleSelectionTest, AnAreaDraggedOverAScanIsCopiedAsThePictureShownThere) {
  Component& c = searched(true);
  ostrell::test::FakeClipboard clipboard;
  const std::string tif = (tmp_.path() / "scan.tif").string();
  writeTwoColourTiff(tif, 400, 240, 2);
  ASSERT_EQ(openApp(c, kSelAppTiff, tif), 0);
  ASSERT_EQ(mode(c, 3), 0);
  const wxImage before = drawn(c);
  Listening heard(c);
  // Across the line between the halves, wherever the page lies.
  int border = -1;
  for (int x = 1; x < before.GetWidth() && border < 0; ++x)
    if (before.GetGreen(x, 60) - before.GetGreen(x - 1, 60) > 80) border = x;
  ASSERT_GT(border, 30) << "the scan's two halves are not where the control shows them";
  const wxPoint from(border - 30, 40), to(border + 50, 100);
  selectionPostedDrag(ctrl(c).window(), from, to);
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventAreaSelected}));
  drawn(c, "ole_selection_area_image.png");
  ASSERT_EQ(call(c, "CopyBitmap"), 0);
  const std::optional<wxImage> copied = clipboard.bitmap();
  ASSERT_TRUE(copied.has_value()) << "no picture on the clipboard";
  EXPECT_NEAR(copied->GetWidth(), to.x - from.x, 2);
  EXPECT_NEAR(copied->GetHeight(), to.y - from.y, 2);
  // The picture is the area as it was shown: dark up to the border, light after it.
  int mismatched = 0;
  for (int y = 2; y < copied->GetHeight() - 2; y += 4)
    for (int x = 2; x < copied->GetWidth() - 2; x += 2) {
      if (std::abs(x - 30) <= 2) continue;
      const wxColour shown(before.GetRed(from.x + x, from.y + y), before.GetGreen(from.x + x, from.y + y),
                           before.GetBlue(from.x + x, from.y + y));
      if (selectionColourGap(*copied, x, y, shown) > 40 || (copied->GetGreen(x, y) > 128) != (x > 30)) ++mismatched;
    }
  EXPECT_EQ(mismatched, 0);

  // A scan's area outlives a page change; a turn drops it.
  heard.ids.clear();
  ASSERT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{2})}), 0);
  EXPECT_TRUE(heard.ids.empty());
  ASSERT_EQ(call(c, "SetDocRotation", {Variant(int16_t{90})}), 0);
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventAreaDeselected}));
  EXPECT_EQ(call(c, "CopyBitmap"), 50);
}

// An area dragged with the real mouse over an AFP page: AreaSelected fires
// once and CopyBitmap puts the area as shown on the clipboard; a double
// click in it fires nothing; a drag out past the control's edge still ends.
TEST_F(OleSelectionTest, ARealDragOverAnAfpPageSelectsAndCopiesTheArea) {
  Component& c = searched(true);
  ostrell::test::FakeClipboard clipboard;
  container_->Move(0, 0);
  container_->Raise();
  const std::string afp = (tmp_.path() / "statement.afp").string();
  writeBytes(afp, ostrell::test::afp::richDocument());
  ASSERT_EQ(openApp(c, kSelAppAfp, afp), 0);
  ASSERT_EQ(mode(c, 3), 0);
  wxWindow* window = ctrl(c).window();
  ASSERT_TRUE(selectionIdleUntil([&] { return window->IsShownOnScreen(); }));
  const wxImage shown = drawn(c);
  Listening heard(c);
  const wxPoint from(20, 20), to(140, 90);
  selectionRealDrag(window, from, to);
  ASSERT_TRUE(selectionIdleUntil([&] { return !ctrl(c).selecting(); }));
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventAreaSelected}));
  drawn(c, "ole_selection_area_afp.png");
  ostrell::test::pictureForDeveloper(container_, "ole_selection_area_afp_screen.png");
  ASSERT_EQ(call(c, "CopyBitmap"), 0);
  const std::optional<wxImage> copied = clipboard.bitmap();
  ASSERT_TRUE(copied.has_value()) << "no picture on the clipboard";
  EXPECT_NEAR(copied->GetWidth(), to.x - from.x, 2);
  EXPECT_NEAR(copied->GetHeight(), to.y - from.y, 2);
  int differing = 0, samples = 0;
  for (int y = 0; y + 1 < copied->GetHeight() && from.y + y < shown.GetHeight(); y += 3)
    for (int x = 0; x + 1 < copied->GetWidth() && from.x + x < shown.GetWidth(); x += 3, ++samples)
      if (selectionColourGap(*copied, x, y,
                             wxColour(shown.GetRed(from.x + x, from.y + y), shown.GetGreen(from.x + x, from.y + y),
                                      shown.GetBlue(from.x + x, from.y + y))) > 60)
        ++differing;
  EXPECT_LT(differing, samples / 20) << differing << " of " << samples << " samples differ from what was shown";

  // A real double click inside the area is the engine's own: nothing fires
  // and the area stays.
  heard.ids.clear();
  int doubleClicks = 0;
  const auto countDoubleClick = [&](wxMouseEvent& event) {
    ++doubleClicks;
    event.Skip();
  };
  window->Bind(wxEVT_LEFT_DCLICK, countDoubleClick);
  {
    wxUIActionSimulator mouse;
    mouse.MouseMove(window->ClientToScreen({60, 50}));
    selectionLetEventsIn();
    mouse.MouseDblClick();
    selectionLetEventsIn(20);
  }
  ASSERT_TRUE(selectionIdleUntil([&] { return !ctrl(c).selecting(); }));
  EXPECT_TRUE(window->Unbind(wxEVT_LEFT_DCLICK, countDoubleClick));
  EXPECT_EQ(doubleClicks, 1);
  EXPECT_TRUE(heard.ids.empty());
  EXPECT_TRUE(ctrl(c).areaSelected());

  // Out past the control's edge: the drag still ends.
  heard.ids.clear();
  const wxSize size = window->GetClientSize();
  selectionRealDrag(window, {30, 30}, {size.x + 60, size.y + 40});
  ASSERT_TRUE(selectionIdleUntil([&] { return !ctrl(c).selecting(); }));
  EXPECT_FALSE(window->HasCapture());
}

// Text dragged over line data (posted events) is copied as text, and an
// area of it goes with its page; a drag over a PDF (the real mouse) selects
// an area of its page, which the PDF engine offers to copy neither as text
// nor, on this platform, as a picture.
TEST_F(OleSelectionTest, TextDraggedOverLineDataIsCopiedAndAPdfAreaIsSelected) {
  Component& c = searched(true);
  ostrell::test::FakeClipboard clipboard;
  container_->Move(0, 0);
  container_->Raise();
  ASSERT_EQ(mode(c, 2), 0);
  Listening heard(c);

  ASSERT_EQ(openApp(c, kSelAppText), 0);
  const wxImage lines = drawn(c);
  wxWindow* window = ctrl(c).window();
  selectionPostedDrag(window, {2, 2}, {lines.GetWidth() - 2, 120});
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventDocOpened, qvr_ole::kEventAreaSelected}));
  drawn(c, "ole_selection_text_line.png");
  ostrell::test::pictureForDeveloper(container_, "ole_selection_text_line_screen.png");
  ASSERT_EQ(call(c, "CopyText"), 0);
  ASSERT_TRUE(clipboard.text().has_value());
  EXPECT_NE(clipboard.text()->find("A-1001"), std::string::npos) << *clipboard.text();
  EXPECT_EQ(call(c, "CloseDoc"), 0);

  // An area of line data stays on its page: another page drops it.
  heard.ids.clear();
  const std::string twoPages = (tmp_.path() / "two_pages.txt").string();
  std::ofstream(twoPages, std::ios::binary) << "1INVOICE 2002\n ACCOUNT A-2002\n1SECOND PAGE\n";
  ASSERT_EQ(openApp(c, kSelAppText, twoPages), 0);
  ASSERT_EQ(mode(c, 3), 0);
  drawn(c);
  selectionPostedDrag(window, {2, 2}, {200, 60});
  ASSERT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{2})}), 0);
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventDocOpened, qvr_ole::kEventAreaSelected,
                                             qvr_ole::kEventAreaDeselected}));
  EXPECT_EQ(call(c, "CloseDoc"), 0);

  // A PDF is selected by area.
  heard.ids.clear();
  const std::string pdf = (tmp_.path() / "invoice.pdf").string();
  ostrell::test::writeTextPdf(pdf, {{{72, 100, "Invoice 1001 for Ada"}, {72, 140, "Amount 12.50"}}});
  ASSERT_EQ(openApp(c, kSelAppPdf, pdf), 0);
  const wxImage page = drawn(c);
  ASSERT_TRUE(selectionIdleUntil([&] { return window->IsShownOnScreen(); }));
  selectionRealDrag(window, {10, 10}, {page.GetWidth() - 20, page.GetHeight() - 20});
  ASSERT_TRUE(selectionIdleUntil([&] { return !ctrl(c).selecting(); }));
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventDocOpened, qvr_ole::kEventAreaSelected}));
  drawn(c, "ole_selection_area_pdf.png");
  EXPECT_EQ(call(c, "CopyText"), 6);
  EXPECT_EQ(call(c, "CopyBitmap"), 6);
  ASSERT_TRUE(clipboard.text().has_value()) << "the line data's text stays";
  EXPECT_NE(clipboard.text()->find("A-1001"), std::string::npos);
}

}  // namespace
}  // namespace ole_test
