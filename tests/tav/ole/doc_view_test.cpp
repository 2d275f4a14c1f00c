// Documents shown in the control: open and close, pages, scrolling, zoom,
// rotation, colours, find and page extraction.
#include "tests/tav/ole/ole_test_fixture.h"

#include <wx/button.h>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/ole/ole_doc.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/engine/test_engine.h"
#include "tests/support/pdf/text_pdf.h"

namespace ole_test {
namespace {

TEST(OleDocArithmetic, PagesPartsAndPositionsFollowTheInterfacesFormulas) {
  // Page count: the engine's for one part, else the parts'.
  EXPECT_EQ(qvr_ole::OcxPageCount(1, 0, 0, 7), 7);
  EXPECT_EQ(qvr_ole::OcxPageCount(3, 100, 40, 999), 240);
  EXPECT_EQ(qvr_ole::OcxPageCount(1, 0, 0, 0), 1) << "an empty document is one page";
  struct Place {
    int32_t page, parts, perPart, part, within;
  };
  for (const Place& p : {Place{1, 1, 0, 0, 1}, Place{9, 1, 9, 0, 9}, Place{1, 3, 100, 0, 1}, Place{100, 3, 100, 0, 100},
                         Place{101, 3, 100, 1, 1}, Place{240, 3, 100, 2, 40}}) {
    const qvr_ole::OcxPagePlace at = qvr_ole::OcxPlaceOfPage(p.page, p.parts, p.perPart);
    EXPECT_EQ(at.part, p.part) << p.page;
    EXPECT_EQ(at.pageInPart, p.within) << p.page;
  }
  EXPECT_EQ(qvr_ole::OcxHalfPageStep(1), 5000);
  EXPECT_EQ(qvr_ole::OcxHalfPageStep(3), 1666);
  EXPECT_EQ(qvr_ole::OcxHalfPageStep(30000), 0);
  EXPECT_EQ(qvr_ole::OcxHorzPosition(37), 3700);
  struct Vert {
    int32_t percent, page, count, position;
  };
  for (const Vert& v : {Vert{0, 1, 1, 0}, Vert{100, 1, 1, 10000}, Vert{50, 1, 1, 2500}, Vert{100, 3, 4, 6250},
                        Vert{100, 4, 4, 10000}, Vert{99, 4, 4, 7500 + 99 * 1250 / 100}, Vert{0, 2, 3, 3333},
                        Vert{50, 10000, 10000, 9999}, Vert{100, 10000, 10000, 10000}}) {
    EXPECT_EQ(qvr_ole::OcxVertPosition(v.percent, v.page, v.count, qvr_ole::OcxHalfPageStep(v.count)), v.position)
        << v.percent << "% of page " << v.page << " of " << v.count;
  }
  // The thumb names a page; off the scale it names an end.
  for (auto [position, count, page] : {std::tuple{10000, 7, 7}, {0, 7, 1}, {5000, 7, 4}, {9999, 7, 7}, {20000, 7, 7},
                                       {-300, 7, 1}, {10000, 1, 1}}) {
    EXPECT_EQ(qvr_ole::OcxThumbPage(position, count), page) << position << " of " << count;
  }
}

// What a control shows and how it was opened.
class OleDocTest : public OleTest {
 protected:
  // The folder of every document shows the statements and scans too.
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

  // A control logged on as the administrator, with the folder of every
  // document open and searched; the test engine unless real engines are asked.
  Component& searched(bool realEngines = false, int width = 460, int height = 300) {
    start();
    EXPECT_EQ(archive::loadIndexRows(model_, root_), "");
    if (!realEngines) {
      GuiReleaseDocumentEngines();
      ostrell::test::TestEngine_Reset();
      ostrell::test::TestEngine_BindAll();
    }
    Component& c = place(10, 10, width, height);
    login(c);
    return c;
  }
  void login(Component& c) {
    EXPECT_EQ(call(c, "Logon", {Variant(kLocal), Variant(archive::kAdminUser), Variant(archive::kAdminPassword)}), 0);
    EXPECT_EQ(call(c, "OpenFolder", {Variant("Customer documents")}), 0);
    EXPECT_EQ(call(c, "SetFolderSearchFieldData", {Variant("Account"), Variant(int16_t{11}), Variant("A-%"), Variant("")}),
              0);
    EXPECT_EQ(call(c, "SearchFolder", {Variant(int32_t{0})}), 0);
  }

  static qvr_ole::CQvrCtrl& ctrl(Component& c) { return dynamic_cast<qvr_ole::CQvrCtrl&>(c); }

  static CFolderDlg* docFolderWindow(Component& c) {
    void* owner = &ctrl(c);
    for (wxWindow* top : wxTopLevelWindows)
      for (wxWindow* child : top->GetChildren())
        if (auto* w = dynamic_cast<CFolderDlg*>(child); w != nullptr && w->OwnerWord() == owner) return w;
    return nullptr;
  }

  // The row of the hit list whose document is of that application.
  static int32_t rowOfApp(Component& c, int32_t aid) {
    CDocList* list = docFolderWindow(c)->DocList();
    for (int row = 0; row < list->GetRowCount(); ++row) {
      int32_t agid = 0, app = 0;
      QvrCs_GetHitAppIds(list->GetRowHit(row), &agid, &app);
      if (app == aid) return row;
    }
    std::string apps;
    for (int row = 0; row < list->GetRowCount(); ++row) {
      int32_t agid = 0, app = 0;
      QvrCs_GetHitAppIds(list->GetRowHit(row), &agid, &app);
      apps += " " + std::to_string(agid) + "/" + std::to_string(app);
    }
    ADD_FAILURE() << "no hit of application " << aid << " among" << apps;
    return 0;
  }

  // A file of pages the test engine reads: form feeds between them.
  std::string pagesFile(const std::string& name, int pages, const std::string& word = "page") {
    const std::string path = (tmp_.path() / name).string();
    std::ofstream out(path, std::ios::binary);
    for (int p = 1; p <= pages; ++p) out << (p > 1 ? "\f" : "") << word << ' ' << p;
    return path;
  }

  static int32_t out4(Component& c, const char* name) {
    Variant v;
    EXPECT_EQ(call(c, name, {Variant::reference(&v)}), 0) << name;
    return v.toI4().value_or(-1);
  }
  static int32_t page(Component& c) { return out4(c, "GetDocCurrentPage"); }

  struct Found {
    int16_t status, found, horz, vert;
  };
  static Found find(Component& c, const std::string& text, int32_t from, int16_t type) {
    Variant found, horz, vert;
    const int16_t status = call(c, "FindStringInDoc",
                                {Variant(text), Variant(from), Variant(type), Variant(int32_t{0}),
                                 Variant::reference(&found), Variant::reference(&horz), Variant::reference(&vert)});
    return {status, found.toI2().value_or(-1), horz.toI2().value_or(-1), vert.toI2().value_or(-1)};
  }

  static int16_t openDoc(Component& c, int32_t index, const std::string& path = "", int32_t other = 0) {
    return call(c, "OpenDoc", {Variant(index), Variant(path), Variant(other)});
  }

  // Saves what the control shows for the developer (and answers it).
  wxImage showing(Component& c, const std::string& name) {
    container_->Show();
    ostrell::test::processPending();
    const wxImage image = ctrl(c).renderOffScreen().ConvertToImage();
    if (const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR")) image.SaveFile((fs::path(dir) / name).string(), wxBITMAP_TYPE_PNG);
    return image;
  }
};

constexpr int32_t kAppText = 6001, kAppPdf = 6002, kAppAfp = 6003, kAppTiff = 6005;

// The table of statuses: each method checks its arguments before it acts.
TEST_F(OleDocTest, DocumentMethodsCheckTheirArgumentsBeforeTheyAct) {
  start();
  Component& bare = place();
  Variant out;
  EXPECT_EQ(openDoc(bare, 0, "", 99), 20) << "the other control is looked for before the folder";
  EXPECT_EQ(openDoc(bare, 0), 11);
  for (const char* name : {"CloseDoc", "UndoFind"}) EXPECT_EQ(call(bare, name), 14) << name;
  for (const char* name : {"GetDocNumPages", "GetDocCurrentPage", "IsDocHorzScrollRequired"})
    EXPECT_EQ(call(bare, name, {Variant::reference(&out)}), 14) << name;
  EXPECT_EQ(call(bare, "SetDocCurrentPage", {Variant(int32_t{1})}), 14);
  EXPECT_EQ(call(bare, "SetDocRotation", {Variant(int16_t{90})}), 14);

  GuiReleaseDocumentEngines();
  ostrell::test::TestEngine_Reset();
  ostrell::test::TestEngine_BindAll();
  EXPECT_EQ(archive::loadIndexRows(model_, root_), "");
  Component& c = place(10, 10, 300, 200);
  login(c);
  Listening heard(c);
  const std::string file = pagesFile("five.txt", 5);
  EXPECT_EQ(openDoc(c, 1000, file), 19);
  EXPECT_EQ(openDoc(c, 0, file, 99), 20);
  ASSERT_EQ(openDoc(c, rowOfApp(c, kAppText), file), 0);
  EXPECT_EQ(openDoc(c, rowOfApp(c, kAppText), file), 15);
  EXPECT_EQ(out4(c, "GetDocNumPages"), 5);
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{0})}), 25);
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{6})}), 25);
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{3})}), 0);
  EXPECT_EQ(page(c), 3);
  Variant position(int16_t{10000});
  EXPECT_EQ(call(c, "ScrollDocVert", {Variant(int16_t{9}), Variant::reference(&position)}), 32);
  EXPECT_EQ(call(c, "ScrollDocVert", {Variant(int16_t{4}), Variant::reference(&position)}), 0);
  EXPECT_EQ(page(c), 5) << "the thumb at the end is the last page";
  position = Variant(int16_t{0});
  EXPECT_EQ(call(c, "ScrollDocVert", {Variant(int16_t{6}), Variant::reference(&position)}), 0);
  EXPECT_EQ(page(c), 1);
  EXPECT_EQ(position.toI2(), 1) << "the top, with the one ScrollDocVert adds";
  // The test engine changes neither rotation nor image colour nor intensity.
  EXPECT_EQ(call(c, "SetDocRotation", {Variant(int16_t{45})}), 6);
  EXPECT_EQ(call(c, "SetDocImageColor", {Variant(int16_t{1})}), 6);
  EXPECT_EQ(call(c, "SetDocImageIntensity", {Variant(int16_t{4})}), 6);
  EXPECT_EQ(call(c, "SetDocBackgroundColor", {Variant(int16_t{1})}), 6);
  Variant cur, min, max;
  EXPECT_EQ(call(c, "SetDocZoom", {Variant(int16_t{5}), Variant::reference(&cur), Variant::reference(&min)}), 24);
  EXPECT_EQ(call(c, "SetDocZoom", {Variant(int16_t{1001}), Variant::reference(&cur), Variant::reference(&min)}), 24);
  EXPECT_EQ(call(c, "SetDocZoom", {Variant(int16_t{200}), Variant::reference(&cur), Variant::reference(&min)}), 0);
  EXPECT_EQ(call(c, "GetDocZoom", {Variant::reference(&cur), Variant::reference(&min), Variant::reference(&max)}), 0);
  EXPECT_EQ(cur.toI2(), 200);
  EXPECT_EQ(min.toI2(), 10);
  EXPECT_EQ(max.toI2(), 1000);
  EXPECT_EQ(call(c, "CopyDocPagesToFile", {Variant((tmp_.path() / "x").string()), Variant(int32_t{6}), Variant(int32_t{0})}),
            25);

  EXPECT_EQ(find(c, "page", 1, 3).status, 31) << "next without a remembered text";
  EXPECT_EQ(find(c, "page", 1, 4).status, 31);
  EXPECT_EQ(find(c, "page", 6, 1).status, 25);
  EXPECT_EQ(call(c, "CloseDoc"), 0);
  EXPECT_EQ(call(c, "CloseDoc"), 14);
  ASSERT_EQ(openDoc(c, rowOfApp(c, kAppText), file), 0) << "after CloseDoc a document opens again";
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventDocOpened, qvr_ole::kEventDocClosed,
                                             qvr_ole::kEventDocOpened}));
  // A control without a session of its own shows another control's hit,
  // and the control that lent its hit list keeps what it shows.
  Variant id;
  ASSERT_EQ(call(c, "GetControlId", {Variant::reference(&id)}), 0);
  GuiDocView* shownByC = ctrl(c).document();
  ASSERT_EQ(openDoc(bare, rowOfApp(c, kAppText), file, *id.toI4()), 0);
  EXPECT_NE(ctrl(bare).document(), nullptr);
  EXPECT_EQ(ctrl(c).document(), shownByC);
  EXPECT_EQ(out4(bare, "GetDocNumPages"), 5);
  EXPECT_EQ(call(bare, "CloseDoc"), 0);
  EXPECT_EQ(call(bare, "GetNumDocsInList", {Variant::reference(&out)}), 11) << "bare keeps having no folder";
  // Logging off closes the shown document with the session.
  heard.ids.clear();
  EXPECT_EQ(call(c, "Logoff"), 0);
  EXPECT_EQ(ctrl(c).document(), nullptr);
  EXPECT_EQ(call(c, "GetDocNumPages", {Variant::reference(&out)}), 14);
  EXPECT_EQ(std::count(heard.ids.begin(), heard.ids.end(), qvr_ole::kEventDocClosed), 1);
}

// Find goes once round the pages: an absent text ends where it began,
// removes the old highlight and leaves no text to go on with after UndoFind.
TEST_F(OleDocTest, FindGoesRoundThePagesOnceAndUndoForgetsTheText) {
  Component& c = searched();
  ASSERT_EQ(openDoc(c, rowOfApp(c, kAppText), pagesFile("seven.txt", 7)), 0);
  GuiDocView* record = ctrl(c).document();
  ASSERT_NE(record, nullptr);
  const Found first = find(c, "page 5", 2, 1);
  EXPECT_EQ(first.status, 0);
  EXPECT_NE(first.found, 0);
  EXPECT_EQ(page(c), 5);
  EXPECT_TRUE(ostrell::test::TestEngine_Document(record)->highlight);
  // Next and previous go round from the found page to it again.
  EXPECT_NE(find(c, "", 0, 3).found, 0);
  EXPECT_EQ(page(c), 5);

  struct Round {
    const char* text;
    int16_t type;
  };
  for (const Round& r : {Round{"nowhere", 1}, Round{"", 2}, Round{"", 3}}) {
    SCOPED_TRACE(r.type);
    if (r.type == 1) {
      ASSERT_NE(find(c, "page 5", 1, 1).found, 0);
    }
    if (r.type != 1) {
      // The remembered text is one no page holds (as when parts fail to load).
      ASSERT_EQ(find(c, "page 9", 1, 1).found, 0);
      ASSERT_NE(find(c, "page 5", 1, 1).found, 0);
      ostrell::test::TestEngine_Document(record)->pages[4] = "gone";
    }
    const int before = ostrell::test::TestEngine_Calls(DocEngineSlot::FindText);
    const Found f = find(c, r.text, 3, r.type);
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.found, 0);
    EXPECT_EQ(ostrell::test::TestEngine_Calls(DocEngineSlot::FindText) - before, 7) << "one round of seven pages";
    EXPECT_FALSE(ostrell::test::TestEngine_Document(record)->highlight) << "the old highlight went";
    ostrell::test::TestEngine_Document(record)->pages[4] = "page 5";
  }
  EXPECT_EQ(call(c, "UndoFind"), 0);
  EXPECT_EQ(find(c, "", 1, 3).status, 31);
  EXPECT_EQ(find(c, "", 1, 2).status, 31);
}

// A document of several parts: pages map to parts, one part is loaded at a
// time, a part that cannot be had gives 2 and the shown one stays.
TEST_F(OleDocTest, ADocumentInPartsLoadsThePartOfEachPage) {
  Component& c = searched();
  CFolderDlg* window = docFolderWindow(c);
  ASSERT_NE(window, nullptr);
  const std::string part0 = pagesFile("part0", 2, "first"), part1 = pagesFile("part1", 2, "second");
  QvrHit* hit = window->DocList()->GetRowHit(rowOfApp(c, kAppText));
  // The record of a hit as the folder window's retrieval makes it, then
  // given three parts of two pages, the last of one; part 2 is not fetched.
  GuiViewMode().dataFile = part0;
  bool made = false;
  GuiHitEnd end = GuiHitEnd::Next;
  ctrl(c).SwitchIn();
  GuiDocView* record = window->RetrieveHit(hit, nullptr, "Large", 0, &made, &end);
  ASSERT_NE(record, nullptr);
  GuiEndWait();
  GuiViewMode().dataFile.clear();
  GuiReleaseDocView(record, false);
  record->dataPath = static_cast<char*>(std::calloc(kGuiDocPathSize, 1));
  std::snprintf(record->dataPath, kGuiDocPathSize, "%s", part0.c_str());
  record->document->partCount = 3;
  record->document->pagesPerPart = 2;
  record->document->pagesInLastPart = 1;
  ASSERT_TRUE(GuiInitSegmentTable(record));
  record->itemList = static_cast<GuiDocItemList*>(std::calloc(1, sizeof(GuiDocItemList)));
  ASSERT_NE(GuiSegTableSet(record, record->segmentPaths, 1, strdup(part1.c_str())), nullptr);
  ASSERT_TRUE(qvr_ole::OcxAttachDoc(ctrl(c), record));
  ctrl(c).SwitchOut();

  EXPECT_EQ(out4(c, "GetDocNumPages"), 5);
  const int opens = ostrell::test::TestEngine_Calls(DocEngineSlot::Open);
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{4})}), 0);
  EXPECT_EQ(page(c), 4);
  EXPECT_EQ(ostrell::test::TestEngine_Document(record)->pages[1], "second 2");
  EXPECT_STREQ(record->dataPath, part1.c_str());
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{1})}), 0);
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{3})}), 0);
  EXPECT_EQ(ostrell::test::TestEngine_Calls(DocEngineSlot::Open) - opens, 1) << "a part once opened is taken again";
  // Find crosses into the next part and comes back to the part loaded
  // before when the text is nowhere.
  EXPECT_NE(find(c, "first 2", 3, 1).found, 0);
  EXPECT_EQ(page(c), 2);
  {
    ScriptedAnswers boxes;
    EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{5})}), 2) << "part 2 cannot be had";
    EXPECT_EQ(page(c), 2);
    const Found f = find(c, "nowhere", 1, 1);
    EXPECT_EQ(f.status, 2);
    EXPECT_EQ(f.found, 0);
    EXPECT_STREQ(record->dataPath, part0.c_str()) << "the part loaded before the find is back";
    Variant pos(int16_t{10000});
    EXPECT_EQ(call(c, "ScrollDocVert", {Variant(int16_t{4}), Variant::reference(&pos)}), 2);
  }
  Variant pos(int16_t{6000});
  EXPECT_EQ(call(c, "ScrollDocVert", {Variant(int16_t{4}), Variant::reference(&pos)}), 0);
  EXPECT_EQ(page(c), 4);
  EXPECT_EQ(pos.toI2(), qvr_ole::OcxVertPosition(60, 4, 5, 1000) + 1);
  EXPECT_EQ(call(c, "CloseDoc"), 0);
}

// The variants of the folder window: View opens the first selected row, a
// given file is shown as it stands and kept, and the user's View in a shown
// folder window goes to the control that owns it.
TEST_F(OleDocTest, ViewOpensTheFirstSelectedRowAndAGivenFileIsShownAsItStands) {
  Component& c = searched();
  Listening heard(c);
  CFolderDlg* window = docFolderWindow(c);
  CDocList* list = window->DocList();
  ASSERT_GE(list->GetRowCount(), 3);
  for (int row : {0, 1, 2}) list->SelectRow(row, true);
  ASSERT_EQ(list->GetSelectedCount(), 3);
  {
    ctrl(c).SwitchInForEvent();
    bool& driven = GuiCommandDriven();
    driven = true;
    wxCommandEvent view(wxEVT_BUTTON, gui_ids::kControlView);
    window->GetEventHandler()->ProcessEvent(view);
    driven = false;
    ctrl(c).SwitchOut();
  }
  ASSERT_NE(ctrl(c).document(), nullptr);
  EXPECT_EQ(ctrl(c).document()->document->hit, list->GetRowHit(0));
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventDocOpened}));
  EXPECT_EQ(call(c, "CloseDoc"), 0);

  // A given file: no temporary data file, and the file stays.
  const std::string file = pagesFile("mine.txt", 2);
  const auto dataFiles = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(GuiGlobals().dataFolder))
      if (e.path().filename().string().starts_with("D")) ++n;
    return n;
  };
  const int before = dataFiles();
  ASSERT_EQ(openDoc(c, rowOfApp(c, kAppText), file), 0);
  EXPECT_STREQ(ctrl(c).document()->dataPath, file.c_str());
  EXPECT_EQ(dataFiles(), before);
  EXPECT_EQ(call(c, "CloseDoc"), 0);
  EXPECT_TRUE(fs::exists(file));
  // Without a file the document is fetched into a D file of the control,
  // which goes with the document.
  ASSERT_EQ(openDoc(c, rowOfApp(c, kAppText)), 0);
  const std::string fetched = ctrl(c).document()->dataPath;
  EXPECT_TRUE(fetched.ends_with(".OLE")) << fetched;
  EXPECT_EQ(fs::path(fetched).filename().string().front(), 'D');
  EXPECT_EQ(call(c, "CloseDoc"), 0);
  EXPECT_FALSE(fs::exists(fetched));
}

// The area events follow the engine's selection after a page change, and a
// closed document with an area selected fires DocClosed, then AreaDeselected.
TEST_F(OleDocTest, AreaEventsFollowTheEnginesSelection) {
  Component& c = searched();
  ASSERT_EQ(openDoc(c, rowOfApp(c, kAppText), pagesFile("three.txt", 3)), 0);
  DocEngineTable* engine = ctrl(c).engine();
  ASSERT_NE(engine, nullptr);
  static bool selected = false;
  const auto saved = engine->HasSelection;
  engine->HasSelection = [](GuiDocView*) -> int32_t { return selected ? 1 : 0; };
  Listening heard(c);
  selected = true;
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{2})}), 0);
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{3})}), 0);
  selected = false;
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{1})}), 0);
  selected = true;
  EXPECT_EQ(call(c, "SetDocCurrentPage", {Variant(int32_t{2})}), 0);
  EXPECT_EQ(call(c, "CloseDoc"), 0);
  engine->HasSelection = saved;
  EXPECT_EQ(heard.ids, (std::vector<DispId>{qvr_ole::kEventAreaSelected, qvr_ole::kEventAreaDeselected,
                                             qvr_ole::kEventAreaSelected, qvr_ole::kEventDocClosed,
                                             qvr_ole::kEventAreaDeselected}));
}

// The real engines: one of each kind for every control, the statuses of the
// options an engine can change, and what each kind looks like shown.
TEST_F(OleDocTest, EachKindShowsInTheControlAndControlsShareOneEngineOfAKind) {
  Component& a = searched(true, 500, 420);
  Component& b = place(10, 10, 200, 160);
  login(b);
  const std::string pdf = (tmp_.path() / "invoice.pdf").string();
  ostrell::test::writeTextPdf(pdf, {{{72, 100, "Invoice 1001 for Ada"}, {72, 140, "Amount 12.50"}},
                                    {{72, 100, "Second page"}}});
  ASSERT_EQ(openDoc(a, rowOfApp(a, kAppPdf), pdf), 0);
  ASSERT_EQ(openDoc(b, rowOfApp(b, kAppPdf), pdf), 0);
  EXPECT_EQ(ctrl(a).engine(), ctrl(b).engine()) << "one PDF engine for both";
  EXPECT_EQ(out4(a, "GetDocNumPages"), 2);
  const Found f = find(a, "Amount", 1, 1);
  EXPECT_EQ(f.status, 0);
  EXPECT_NE(f.found, 0);
  showing(a, "ole_doc_pdf_find.png");
  EXPECT_EQ(call(a, "CopyDocPagesToFile", {Variant((tmp_.path() / "p.txt").string()), Variant(int32_t{1}), Variant(int32_t{0})}),
            6)
      << "a PDF is copied only as it is";
  EXPECT_EQ(call(a, "CloseDoc"), 0);
  EXPECT_EQ(call(b, "CloseDoc"), 0);

  // Line data, zoomed.
  ASSERT_EQ(openDoc(a, rowOfApp(a, kAppText)), 0);
  Variant h, v;
  EXPECT_EQ(call(a, "SetDocZoom", {Variant(int16_t{200}), Variant::reference(&h), Variant::reference(&v)}), 0);
  EXPECT_EQ(call(a, "SetDocRotation", {Variant(int16_t{90})}), 6) << "line data does not turn";
  showing(a, "ole_doc_line_zoomed.png");
  const auto readAll = [](const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const fs::path text = tmp_.path() / "copy.txt";
  EXPECT_EQ(call(a, "CopyDocPagesToFile", {Variant(text.string()), Variant(int32_t{0}), Variant(int32_t{0})}), 0);
  EXPECT_NE(readAll(text).find("ACCOUNT A-1001"), std::string::npos) << readAll(text);
  EXPECT_EQ(call(a, "CloseDoc"), 0);

  // AFP: every option changes, rotated.
  const std::string afp = (tmp_.path() / "statement.afp").string();
  {
    const auto bytes = ostrell::test::afp::richDocument();
    std::ofstream(afp, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(openDoc(a, rowOfApp(a, kAppAfp), afp), 0);
  EXPECT_EQ(call(a, "SetDocRotation", {Variant(int16_t{45})}), 26);
  EXPECT_EQ(call(a, "SetDocImageColor", {Variant(int16_t{1})}), 27);
  EXPECT_EQ(call(a, "SetDocImageColor", {Variant(int16_t{7})}), 27);
  EXPECT_EQ(call(a, "SetDocImageIntensity", {Variant(int16_t{4})}), 51);
  EXPECT_EQ(call(a, "SetDocBackgroundColor", {Variant(int16_t{8})}), 27);
  EXPECT_EQ(call(a, "SetDocRotation", {Variant(int16_t{90})}), 0);
  EXPECT_EQ(call(a, "SetDocImageIntensity", {Variant(int16_t{3})}), 0);
  Variant rotation, changeable, intensity;
  EXPECT_EQ(call(a, "GetDocRotation", {Variant::reference(&rotation), Variant::reference(&changeable)}), 0);
  EXPECT_EQ(rotation.toI2(), 90);
  EXPECT_EQ(changeable.toI2(), 1);
  EXPECT_EQ(call(a, "GetDocImageIntensity", {Variant::reference(&intensity), Variant::reference(&changeable)}), 0);
  EXPECT_EQ(intensity.toI2(), 3);
  showing(a, "ole_doc_afp_rotated.png");
  // As is, the one page is also the last: the engine ends its AFP document.
  const fs::path copied = tmp_.path() / "copy.afp";
  EXPECT_EQ(call(a, "CopyDocPagesToFile", {Variant(copied.string()), Variant(int32_t{1}), Variant(int32_t{1})}), 0);
  const std::string afpCopy = readAll(copied);
  ASSERT_GT(afpCopy.size(), 9u);
  EXPECT_EQ(static_cast<unsigned char>(afpCopy[0]), 0x5A);
  EXPECT_NE(afpCopy.find("\xD3\xA9\xA8"), std::string::npos) << "the document is ended";
  EXPECT_EQ(call(a, "CloseDoc"), 0);

  // An image.
  const std::string tif = (tmp_.path() / "scan.tif").string();
  {
    const auto bytes = ostrell::test::afp::encodeTiffRgb(300, 200, 40, 120, 200, 100);
    std::ofstream(tif, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  ASSERT_EQ(openDoc(a, rowOfApp(a, kAppTiff), tif), 0);
  showing(a, "ole_doc_image.png");
  EXPECT_EQ(call(a, "CloseDoc"), 0);
}

// Lets the X server's events in until done says so or a few seconds passed.
bool docViewIdleUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 600 && !done(); ++i) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  return done();
}

// A real click of the left button at a point of the screen.
void docViewClickAt(wxPoint at) {
  wxUIActionSimulator mouse;
  mouse.MouseMove(at);
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  mouse.MouseClick();
}

// The user's View in a folder window the container shows: a real click on a
// row, then a real click on View (and the keys the button takes) open the
// row's document in the control that owns the window, not in the control
// whose method ran last.
TEST_F(OleDocTest, ViewInAShownFolderWindowByClickAndKeysOpensInItsOwnControl) {
  Component& a = searched();
  Component& b = place(280, 10, 200, 120);
  ScriptedAnswers boxes;
  container_->Move(0, 0);
  container_->Show();
  ASSERT_EQ(call(a, "ShowFolder", {Variant(int32_t{1}), Variant(int16_t{0}), Variant(int16_t{360}), Variant(int16_t{700}),
                                   Variant(int16_t{900})}),
            0);
  CFolderDlg* window = docFolderWindow(a);
  ASSERT_NE(window, nullptr);
  CDocList* list = window->DocList();
  wxWindow* view = window->FindWindow(ostrell::ui::windowId(gui_ids::kControlView));
  ASSERT_TRUE(list != nullptr && view != nullptr);
  ASSERT_TRUE(docViewIdleUntil([&] { return window->IsShownOnScreen() && list->GetRowCount() >= 2; }));
  Listening heardA(a), heardB(b);
  Variant servers;
  EXPECT_EQ(call(b, "GetNumServers", {Variant::reference(&servers)}), 0) << "b ran a method last";

  const auto rowPoint = [&](int row) {
    return list->ClientToScreen(wxPoint(20, list->HeaderHeight() + row * list->RowHeight() + list->RowHeight() / 2));
  };
  docViewClickAt(rowPoint(1));
  ASSERT_TRUE(docViewIdleUntil([&] { return list->GetSelectedRows() == std::vector<int>{1}; }));
  const wxRect button = view->GetScreenRect();
  docViewClickAt(button.GetPosition() + wxPoint(button.width / 2, button.height / 2));
  ASSERT_TRUE(docViewIdleUntil([&] { return ctrl(a).document() != nullptr; })) << "View opened nothing";
  EXPECT_EQ(ctrl(a).document()->document->hit, list->GetRowHit(1));
  EXPECT_EQ(ctrl(b).document(), nullptr);
  EXPECT_EQ(heardA.ids, (std::vector<DispId>{qvr_ole::kEventDocOpened}));
  EXPECT_TRUE(heardB.ids.empty());

  // Keys: the focused View button takes the space bar; the new document
  // replaces the shown one, which closes first.
  docViewClickAt(rowPoint(0));
  ASSERT_TRUE(docViewIdleUntil([&] { return list->GetSelectedRows() == std::vector<int>{0}; }));
  view->SetFocus();
  ASSERT_TRUE(docViewIdleUntil([&] { return wxWindow::FindFocus() == view; }));
  heardA.ids.clear();
  wxUIActionSimulator().Char(' ');
  ASSERT_TRUE(docViewIdleUntil([&] { return heardA.ids.size() >= 2; })) << "the keys opened nothing";
  EXPECT_EQ(heardA.ids, (std::vector<DispId>{qvr_ole::kEventDocClosed, qvr_ole::kEventDocOpened}));
  EXPECT_EQ(ctrl(a).document()->document->hit, list->GetRowHit(0));
  EXPECT_TRUE(boxes.asked().empty()) << (boxes.asked().empty() ? "" : boxes.asked()[0].text);
  EXPECT_EQ(call(a, "CloseDoc"), 0);
}

}  // namespace
}  // namespace ole_test
