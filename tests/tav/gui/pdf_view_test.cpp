// A PDF document of a fixture archive in the document window, drawn by the
// PDF engine through the reader stand-in: the page shows, a found word is
// highlighted, and a link under the pointer is known as a hot spot.
#include <wx/aui/auibook.h>
#include <wx/image.h>
#include <wx/utils.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/pdf/pdf_engine.h"
#include "tav/gui/engines/pdf/pdf_internal.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_view.h"
#include "tests/outside/acrobat/pdf_fixture.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace t = ostrell::test;
namespace pdfx = ostrell::test::pdf;
using folder_fixture::FolderWindowFixture;

class PdfViewTest : public FolderWindowFixture {
 protected:
  // The standard archive with its account an index field, so that a search
  // finds an invoice, whose data the test replaces by a PDF.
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
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    PdfEngine_Bind();
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerPdf, false));
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiCloseDocWindowOf(doc); };
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      ostrell::ui::ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    int32_t errorAt[2] = {0, 0};
    QvrCriterion& first = folder_->criteria[folder_->queryOrder[0]];
    first.op = QVR_OP_LIKE;
    first.value1 = like_;
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    first.value1 = nullptr;
    first.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    ASSERT_GE(QvrCs_GetHitCount(GuiLogon().session, folder_), 1);
  }
  void TearDown() override {
    if (record_.view != nullptr) GuiDestroyDocWindow(&record_);
    settle();
    GuiViewHooksTable() = GuiViewHooks{};
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
  }

  // The first hit's document, its data a PDF of three pages, in a window.
  CQvrView* openPdfWindow() {
    pdfx::Spec spec;
    spec.pages = 3;
    spec.lines = {"Statement of account, page {p}", "Opening balance 1,200.00", "Closing balance 1,350.00",
                  "See the fees on page 3"};
    spec.links = {{1, 72, 148, 170, 24, 3}};
    const std::filesystem::path file = tmp_ / "D0-1f4.Q32";
    if (!pdfx::write(file.string(), spec)) return nullptr;
    QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, folder_);
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, hit, &doc, 1, 0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    doc->viewerClass = kViewerPdf;
    doc->docType = 'P';
    std::snprintf(path_, sizeof path_, "%s", file.c_str());
    record_.document = doc;
    record_.dataPath = path_;
    record_.title = title_;
    record_.blockCount = 1;
    record_.lastBlockSize = 1;
    GuiGlobals().pendingDocView = &record_;
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    settle();
    CQvrView* view = GuiViewOf(&record_);
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(700, 600);
    settle();
    return view;
  }

  static void move(CQvrView* view, int x, int y) {
    wxMouseEvent event(wxEVT_MOTION);
    event.m_x = x;
    event.m_y = y;
    event.SetEventObject(view);
    view->GetEventHandler()->ProcessEvent(event);
  }

  char like_[2] = "%";
  char path_[kGuiDocPathSize] = {};
  char title_[32] = "Statement";
  QvrFolder* folder_ = nullptr;
  GuiDocView record_{};
};

// What the view draws, as a picture beside the screen's (a developer's eyes only).
void viewPicture(CQvrView* view, const std::string& name) {
  const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
  if (dir == nullptr) return;
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  view->RenderOffScreen().ConvertToImage().SaveFile((std::filesystem::path(dir) / name).string(), wxBITMAP_TYPE_PNG);
}

int yellowPixels(CQvrView* view) {
  const wxImage image = view->RenderOffScreen().ConvertToImage();
  int yellow = 0;
  for (int y = 0; y < image.GetHeight(); ++y)
    for (int x = 0; x < image.GetWidth(); ++x)
      yellow += image.GetRed(x, y) > 200 && image.GetGreen(x, y) > 200 && image.GetBlue(x, y) < 80 ? 1 : 0;
  return yellow;
}

TEST_F(PdfViewTest, APdfPageShowsWithAFoundWordAndALinkUnderThePointer) {
  CQvrView* view = openPdfWindow();
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  EXPECT_EQ(view->PageCount(), 3);
  GuiUpdateMenusAndBars();
  EXPECT_EQ(yellowPixels(view), 0);

  DocEngineTable* engine = GuiDocumentEngineTable(kViewerPdf);
  ASSERT_NE(engine, nullptr);
  ASSERT_EQ(engine->FindText(&record_, "balance", -1, 0, 1, 1, 0), 1);
  engine->HighlightFound(&record_, "balance", nullptr, nullptr);
  EXPECT_EQ(engine->HasHighlight(&record_), 1);
  EXPECT_GT(yellowPixels(view), 500);  // the word is marked where the page shows it
  t::pictureForDeveloper(frame_, "pdf-found-word.png");
  viewPicture(view, "pdf-found-word-view.png");

  // The link's box, (72, 148)-(242, 172) in points, drawn at the view's zoom.
  const pdfengine::PdfDocData& d = *pdfengine::data(&record_);
  const int x = (72 + 100) * d.drawZoom / 100 + d.xOrigin, y = 160 * d.drawZoom / 100 + d.yOrigin;
  move(view, x, y);
  EXPECT_TRUE(pdfengine::module().hotSpotCapture);
  t::pictureForDeveloper(frame_, "pdf-link-under-pointer.png");
  move(view, x, y + 200);
  EXPECT_FALSE(pdfengine::module().hotSpotCapture);
  // Following it, as the view does on a click over a hot spot.
  move(view, x, y);
  EXPECT_EQ(engine->LinkAtPoint(&record_, 0, x, y), 1);
  EXPECT_EQ(engine->GetCurrentPage(&record_), 3);
  move(view, x, y + 200);
  viewPicture(view, "pdf-after-link-view.png");
}

}  // namespace
