// A TIFF page in the document window through the image engine and the
// image-view libraries: the window opens the page, shows it right side up,
// turns it, and repaints for contrast and brightness only in gray scale.
#include <wx/aui/auibook.h>
#include <wx/dcclient.h>
#include <wx/image.h>

#include <cstdlib>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_view.h"
#include "tests/outside/imageview/tiff_writer.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace t = ostrell::test;
namespace img = ostrell::test::image;
using folder_fixture::FolderWindowFixture;

class ImageViewTest : public FolderWindowFixture {
 protected:
  // The standard archive with its account an index field, so that a search finds its documents.
  folder_fixture::archive::ArchiveModel fixtureModel() const override {
    folder_fixture::archive::ArchiveModel m = folder_fixture::model();
    m.appGroups[0].fields[0].mask |= 0x1;
    return m;
  }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait([](bool, int) {});
    ASSERT_TRUE(ImageEngine_Bind());
    ASSERT_TRUE(GuiGetDocumentEngine(kViewerImage, false));
    GuiViews() = GuiViewGlobals{};
    GuiViewHooksTable() = GuiViewHooks{};
    GuiHooks().docClosed = [](QvrOpenDoc* doc) { return GuiCloseDocWindowOf(doc); };
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, folder_fixture::kEveryKind, &folder_);
    ASSERT_EQ(r.severity, 0u);
    {
      ostrell::ui::ScriptedAnswers quiet;
      ASSERT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder_));
    }
    QvrCriterion& account = folder_->criteria[folder_->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = like_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder_, 0, 0, nullptr, nullptr, nullptr, errorAt);
    account.value1 = nullptr;
    account.op = 0;
    ASSERT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE));
    ASSERT_GE(QvrCs_GetHitCount(GuiLogon().session, folder_), 1);
  }
  void TearDown() override {
    if (record_ != nullptr && record_->view != nullptr) GuiDestroyDocWindow(record_.get());
    settle();
    GuiViewHooksTable() = GuiViewHooks{};
    FolderWindowFixture::TearDown();
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
  }

  // The first hit's document, its data a TIFF of the given pages, in a window.
  CQvrView* openWindow(const std::vector<img::TiffPage>& pages) {
    const std::filesystem::path data = tmp_ / "D0-1f4.Q32";
    if (!img::writeTiff(data.string(), pages)) return nullptr;
    QvrOpenDoc* doc = nullptr;
    QvrResult r = QvrCs_OpenDoc(GuiLogon().session, folder_, QvrCs_GetFirstHit(GuiLogon().session, folder_), &doc, 1,
                                0, nullptr, nullptr);
    EXPECT_EQ(r.severity, 0u);
    if (doc == nullptr) return nullptr;
    doc->viewerClass = kViewerImage;
    doc->orientation = '0';
    doc->view.zoom = 100;
    doc->view.contrast = 128;
    doc->view.brightness = 128;
    doc->view.grayscale = 'C';
    record_ = std::make_unique<GuiDocView>();
    std::snprintf(path_, sizeof path_, "%s", data.c_str());
    record_->document = doc;
    record_->dataPath = path_;
    record_->title = title_;
    record_->blockCount = 1;
    record_->lastBlockSize = 1;
    GuiGlobals().pendingDocView = record_.get();
    wxCommandEvent command(wxEVT_MENU, kGuiCmdNewDocWindow);
    frame_->GetEventHandler()->ProcessEvent(command);
    settle();
    CQvrView* view = GuiViewOf(record_.get());
    if (view != nullptr && !view->Opened()) view->GetParent()->SetSize(600, 500);
    settle();
    return view;
  }

  // The view's client area as the engine paints it, off-screen.
  static ostrell::gdi::Bitmap shot(CQvrView* view) {
    const wxSize size = view->GetClientSize();
    ostrell::gdi::Bitmap bitmap(size.x, size.y, ostrell::gdi::rgb(1, 2, 3));
    ostrell::gdi::MemoryContext memory(bitmap);
    GuiDocumentEngineTable(kViewerImage)->Paint(view->DocView(), &memory.dc());
    return bitmap;
  }
  // What the view itself draws, for a developer to look at beside the
  // screen's picture (a virtual display does not always show a repaint yet).
  static void viewPicture(CQvrView* view, const std::string& name) {
    const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR");
    if (dir == nullptr) return;
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    EXPECT_TRUE(view->RenderOffScreen().ConvertToImage().SaveFile((std::filesystem::path(dir) / name).string(),
                                                                 wxBITMAP_TYPE_PNG));
  }
  static int grayOf(ostrell::gdi::Colour c) {
    return (ostrell::gdi::red(c) * 77 + ostrell::gdi::green(c) * 150 + ostrell::gdi::blue(c) * 29) >> 8;
  }

  char like_[2] = "%";
  QvrFolder* folder_ = nullptr;
  std::unique_ptr<GuiDocView> record_;
  char path_[kGuiDocPathSize] = {};
  char title_[32] = "Scanned letter";
};

// A letter page: a dark heading block at the top left and text-like lines.
img::TiffPage letter() {
  img::TiffPage p{850, 1100, img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4, 200, 200, {}};
  p.ink = [](int x, int y) {
    if (x >= 60 && x < 420 && y >= 60 && y < 160) return true;
    const int line = (y - 240) / 30;
    return y >= 240 && y < 1000 && (y - 240) % 30 < 14 && x >= 60 && x < 790 - (line % 4) * 90 && (x / 12) % 6 != 5;
  };
  return p;
}

TEST_F(ImageViewTest, ATiffPageShowsUprightTurnsAndGoesGray) {
  img::TiffPage second = letter();
  second.kind = img::Kind::MinIsBlack;
  CQvrView* view = openWindow({letter(), second});
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Opened());
  EXPECT_EQ(view->PageCount(), 2);
  DocEngineTable& engine = *GuiDocumentEngineTable(kViewerImage);
  GuiDocView* doc = view->DocView();
  const int width = view->GetClientSize().x;
  {
    const ostrell::gdi::Bitmap b = shot(view);
    EXPECT_LT(grayOf(b.pixel(width * 100 / 850, width * 100 / 850)), 80) << "the heading at the top left";
    EXPECT_GT(grayOf(b.pixel(width * 600 / 850, width * 100 / 850)), 200);
  }
  // As the View command does once the window is there: the folder window makes way.
  GuiUpdateMenusAndBars();
  t::pictureForDeveloper(frame_, "image-page.png");

  // Repaints are counted by the paints that reach the view once it updates.
  int paints = 0;
  view->Bind(wxEVT_PAINT, [&](wxPaintEvent& e) {
    ++paints;
    e.Skip();
  });
  const auto paintsAfter = [&](const std::function<void()>& change) {
    settle();
    view->Update();
    paints = 0;
    change();
    view->Update();
    return paints;
  };
  EXPECT_EQ(paintsAfter([&] { engine.SetContrastBrightness(doc, 60, 200); }), 0) << "colour: nothing to repaint";
  EXPECT_GT(paintsAfter([&] { engine.SetGrayscale(doc, 'S'); }), 0);
  EXPECT_GT(paintsAfter([&] { engine.SetContrastBrightness(doc, 60, 220); }), 0) << "gray: contrast and brightness show";
  {
    const ostrell::gdi::Bitmap b = shot(view);
    const int ink = grayOf(b.pixel(width * 100 / 850, width * 100 / 850));
    EXPECT_GT(ink, 100) << "a washed-out heading";
    EXPECT_LT(ink, 250);
  }
  t::pictureForDeveloper(frame_, "image-page-gray.png");
  viewPicture(view, "image-view-gray.png");

  engine.SetContrastBrightness(doc, 128, 128);
  engine.SetGrayscale(doc, 'C');
  engine.SetRotation(doc, '9');
  settle();
  {
    // Turned with its top to the left: the heading lies at the left, low on the page.
    const ostrell::gdi::Bitmap b = shot(view);
    const int tall = width * 850 / 1100;  // the turned page's scale: its 1100 rows across the width
    (void)tall;
    engine.ScrollVert(doc, DocScroll::Last, 0);
    const ostrell::gdi::Bitmap bottom = shot(view);
    const int y = bottom.height() - 1 - width * 100 / 1100;
    EXPECT_LT(grayOf(bottom.pixel(width * 100 / 1100, y)), 80);
    (void)b;
  }
  t::pictureForDeveloper(frame_, "image-page-turned.png");
  viewPicture(view, "image-view-turned.png");

  engine.ScrollVert(doc, DocScroll::First, 0);
  engine.GoToPage(doc, 2);
  settle();
  EXPECT_EQ(engine.GetCurrentPage(doc), 2);
}

}  // namespace
