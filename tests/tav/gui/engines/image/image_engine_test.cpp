// The image engine driven through its table as the view, the print worker
// and the dialogs drive it, on off-screen surfaces, with TIFF documents
// written by libtiff in the test.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "outside/imageview/glim.h"
#include "platform/gdi/device_context.h"
#include "platform/gdi/surfaces.h"
#include "platform/os/library.h"
#include "platform/os/process.h"
#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/engines/image/image_internal.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tests/outside/imageview/tiff_writer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/gui/engines/engine_pictures.h"

namespace {

namespace gdi = ostrell::gdi;
namespace img = ostrell::test::image;
namespace fs = std::filesystem;
using ostrell::test::TempDir;

// Loads the message texts once for the whole run, because the damaged-document test compares a
// message box with a text from this library. The engine is released before the resources go.
class Resources : public ::testing::Environment {
 public:
  void SetUp() override {
    GuiEnv().resources =
        ostrell::ui::ResourceLibrary::load((ostrell::test::binDir() / "locale/enu/qvrlgc32.so").string());
    ASSERT_NE(GuiEnv().resources, nullptr);
  }
  void TearDown() override {
    ImageEngine_Release();
    GuiEnv().resources.reset();
  }
};
// Registration happens during static initialisation, before the tests run. GoogleTest takes
// ownership of the object and deletes it, so it must not be deleted here.
const auto* const kResources = ::testing::AddGlobalTestEnvironment(new Resources);

constexpr int kWindowWidth = 400;
constexpr int kWindowHeight = 300;

// Builds a page whose ink covers the left half of the top quarter: on 80 x 120 that is x below 40
// and y below 30. The block touches one corner only, so a flipped, mirrored or turned page shows
// ink in the wrong place.
img::TiffPage page(int width, int height, img::Kind kind = img::Kind::MinIsWhite,
                   uint16_t compression = COMPRESSION_CCITTFAX4) {
  img::TiffPage p{width, height, kind, compression, 200, 200, {}};
  // The sizes are captured by value because the function is called after this one has returned.
  p.ink = [width, height](int x, int y) { return x < width / 2 && y < height / 4; };
  return p;
}

// One opened document: its file, the client's record of it and the engine's.
class OpenDocument {
 public:
  explicit OpenDocument(const std::vector<img::TiffPage>& pages) {
    path_ = (dir_ / "D0-1.Q32").string();
    EXPECT_TRUE(img::writeTiff(path_, pages));
    init();
  }
  // Takes the file's bytes as they are, so a test can supply a damaged document or one that is no
  // image.
  explicit OpenDocument(std::string_view bytes) {
    path_ = dir_.write("D0-1.Q32", bytes).string();
    init();
  }
  ~OpenDocument() {
    // A failed or omitted Open leaves the handle null, and then there is nothing to close. The
    // close runs before the members are destroyed, so the data file still exists at that point.
    if (doc_.engineHandle != nullptr) table().Close(&doc_);
  }
  static DocEngineTable& table() { return *imageengine::module().table; }
  const DocEngineFeatures* open(int width = kWindowWidth, int height = kWindowHeight) {
    return table().Open(&doc_, width, height);
  }
  GuiDocView* doc() { return &doc_; }
  QvrOpenDoc& record() { return open_; }
  imageengine::ImageDocData& data() { return *imageengine::data(&doc_); }
  const std::string& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // Paints the whole window into a new bitmap at 96 dpi. The document must be open, since the size
  // comes from the engine's own data. The odd fill colour, almost black, makes an unpainted pixel
  // fail a check for white paper.
  gdi::Bitmap paint() {
    gdi::Bitmap bitmap(data().windowWidth, data().windowHeight, gdi::rgb(1, 2, 3));
    gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
    table().Paint(&doc_, &memory.dc());
    return bitmap;
  }

 private:
  void init() {
    // One byte less than the buffer is copied, so the zero already in the last byte ends the
    // string even when the path is cut short.
    std::strncpy(dataPath_, path_.c_str(), sizeof dataPath_ - 1);
    open_.docType = 'T';
    open_.viewerClass = 'T';
    open_.orientation = '0';
    open_.view.zoom = 100;
    open_.view.contrast = 128;
    open_.view.brightness = 128;
    open_.view.grayscale = 'C';
    // The view record points at members of this same object, so an OpenDocument has to stay where
    // it was built; a copy would still point into the old one.
    doc_.document = &open_;
    doc_.dataPath = dataPath_;
  }
  TempDir dir_;
  std::string path_;
  char dataPath_[kGuiDocPathSize] = {};
  QvrOpenDoc open_{};
  GuiDocView doc_{};
};

// The weights add up to 256, so shifting by 8 keeps the range 0 to 255. White gives 255, and the
// test pages' red of 200 gives 200 * 77 >> 8 = 60, which is why colour ink is tested against 80.
int grayOf(gdi::Colour c) { return (gdi::red(c) * 77 + gdi::green(c) * 150 + gdi::blue(c) * 29) >> 8; }

class ImageEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(ImageEngine_Create(), nullptr);
    // The outlets replace the real clipboard and beeper with fixture members. The copied bitmap is
    // redrawn into one the fixture owns, so the test can read it after the engine's call has
    // ended.
    ImageEngine_SetOutlets(ImageEngineOutlets{[this] { clipboard_.reset(); },
                                              [this](const gdi::Bitmap& b) {
                                                copied_ = gdi::Bitmap(b.width(), b.height());
                                                gdi::MemoryContext m(*copied_);
                                                m.dc().blit(gdi::Rect{0, 0, b.width(), b.height()}, b, {0, 0});
                                              },
                                              [this] { ++beeps_; }});
  }
  // The outlets capture this fixture, so they are cleared before it is destroyed; the engine
  // itself lives on between tests.
  void TearDown() override { ImageEngine_SetOutlets({}); }

  ostrell::ui::ScriptedAnswers boxes_;
  // Starts with text so that a test can tell an emptied clipboard from one nobody touched.
  std::optional<std::string> clipboard_ = "old text";
  std::optional<gdi::Bitmap> copied_;
  int beeps_ = 0;
};

// --- opening, pages, proportions

TEST_F(ImageEngine, FeaturesPagesAndTheLandscapeRule) {
  OpenDocument d({page(80, 120), page(200, 60), page(50, 50)});
  const DocEngineFeatures* f = d.open();
  ASSERT_NE(f, nullptr);
  // Seven flags that must each be 1 are added up, as are the six below that must be 0. A feature
  // that is switched on or off belongs in one of the two sums.
  EXPECT_EQ(f->zoomDialog + f->zoomToSelection + f->copyBitmap + f->extractPages + f->rotation +
                f->contrastBrightness + f->grayscale,
            7);
  EXPECT_EQ(f->findText + f->copyText + f->extractText + f->hotSpots + f->selectionColor + f->pageTip, 0);
  EXPECT_EQ(f->minZoom, 10);
  EXPECT_EQ(f->maxZoom, 1000);
  DocEngineTable& t = OpenDocument::table();
  EXPECT_EQ(t.GetPageCount(d.doc()), 3);
  // The widest page (200) against the tallest (120), whichever page shows.
  EXPECT_EQ(t.IsLandscape(d.doc()), 1);
  // The height in pixels is the width over the page's aspect, truncated.
  const auto high = [](float w, float h) { return static_cast<int>(kWindowWidth / (w / h)); };
  // For 200 x 60 this gives 400 / 3.33 = 120. The sum is done in float on purpose: for 80 x 120
  // the quotient can fall just under 600, and the cast then makes it 599.
  const struct {
    int asked, shown, pixelsY;
  } pages[] = {{2, 2, high(200, 60)}, {0, 1, high(80, 120)}, {99, 3, kWindowWidth}, {-4, 1, high(80, 120)}};
  // Page 0 and page -4 are held to the first page, page 99 to the third.
  for (const auto& p : pages) {
    t.GoToPage(d.doc(), p.asked);
    EXPECT_EQ(t.GetCurrentPage(d.doc()), p.shown) << p.asked;
    EXPECT_EQ(d.data().pagePixelsY, p.pixelsY) << "each page at its own proportions";
  }
  // The short wide page shows its bottom edge in red where it ends.
  t.GoToPage(d.doc(), 2);
  const gdi::Bitmap shown = d.paint();
  // The page is 120 pixels high in the 400-wide window, so row 120 is the first below it and
  // carries the edge line; row 200 is empty window.
  EXPECT_EQ(shown.pixel(kWindowWidth / 2, 120), gdi::rgb(255, 0, 0));
  EXPECT_EQ(shown.pixel(kWindowWidth / 2, 200), gdi::rgb(255, 255, 255));
  EXPECT_LT(grayOf(shown.pixel(5, 5)), 60);

  // Here the widest page is 100 and the tallest 120, so the document is not landscape.
  OpenDocument portrait({page(80, 120), page(100, 110)});
  ASSERT_NE(portrait.open(), nullptr);
  EXPECT_EQ(t.IsLandscape(portrait.doc()), 0);
}

TEST_F(ImageEngine, TiffPagesAreShownRightSideUp) {
  const struct {
    const char* name;
    std::vector<img::TiffPage> pages;
    int showPage;
  } cases[] = {
      {"min-is-white G4 at 200 dpi", {page(1700, 2200)}, 1},
      {"min-is-black", {page(80, 120, img::Kind::MinIsBlack, COMPRESSION_NONE)}, 1},
      {"colour", {page(80, 120, img::Kind::Rgb)}, 1},
      {"third page of several", {page(60, 90), page(70, 70), page(80, 120, img::Kind::MinIsBlack)}, 3},
  };
  // Each page is scaled to the window's width of 400. An 80 x 120 page becomes about 600 high with
  // ink down to 150, so the sample at row 295 lies on paper.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OpenDocument d(c.pages);
    ASSERT_NE(d.open(), nullptr);
    OpenDocument::table().GoToPage(d.doc(), c.showPage);
    const gdi::Bitmap b = d.paint();
    EXPECT_LT(grayOf(b.pixel(5, 5)), 80) << "ink at the top left";
    EXPECT_GT(grayOf(b.pixel(kWindowWidth - 5, 5)), 200) << "paper at the top right";
    EXPECT_GT(grayOf(b.pixel(5, kWindowHeight - 5)), 200) << "paper below";
  }
}

// The library keeps the memory of a closed document's page for the next
// one: the next document of the same size shows its own page.
TEST_F(ImageEngine, ADocumentOpenedAfterAnotherShowsItsOwnPage) {
  img::TiffPage left = page(800, 1200), right = page(800, 1200);
  // Same size as the first page but with the ink in the right half, so memory left over from the
  // first document would show as ink at the top left.
  right.ink = [](int x, int y) { return x >= 400 && y < 300; };
  {
    // The inner scope closes the first document before the second is opened; with both open the
    // page memory could not be handed on.
    OpenDocument first({left});
    ASSERT_NE(first.open(), nullptr);
    EXPECT_LT(grayOf(first.paint().pixel(5, 5)), 80);
  }
  OpenDocument second({right});
  ASSERT_NE(second.open(), nullptr);
  const gdi::Bitmap b = second.paint();
  EXPECT_GT(grayOf(b.pixel(5, 5)), 200);
  EXPECT_LT(grayOf(b.pixel(kWindowWidth - 5, 5)), 80);
}

TEST_F(ImageEngine, RotationTurnsTheAspectAndThePage) {
  OpenDocument d({page(80, 120)});
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  const float upright = 80.0f / 120.0f;
  const struct {
    char letter;
    float aspect;
    int inkX, inkY;  // in the painted window, the page at 100 % of its width
  } cases[] = {
      {'9', 1 / upright, 5, 260},  // the top to the left
      {'2', 1 / upright, 395, 5},  // the top to the right
      {'1', upright, 395, 595},
      {'0', upright, 5, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.letter);
    t.SetRotation(d.doc(), c.letter);
    EXPECT_FLOAT_EQ(d.data().aspect, c.aspect);
    EXPECT_EQ(d.data().pagePixelsY, static_cast<int>(kWindowWidth / c.aspect));
    // Each case starts from the top, so the scrolling of the one before does not carry over. Only
    // the case whose ink lies below the window then goes to the end.
    t.ScrollVert(d.doc(), DocScroll::First, 0);
    if (c.inkY >= kWindowHeight) t.ScrollVert(d.doc(), DocScroll::Last, 0);
    const gdi::Bitmap b = d.paint();
    // Turns a row of the page into a row of the window: 595 less a scroll position of about 300
    // gives about 295.
    const int y = c.inkY >= kWindowHeight ? c.inkY - d.data().vPos : c.inkY;
    EXPECT_LT(grayOf(b.pixel(c.inkX, y)), 80);
  }
  double x = 2, y = 3;
  // The loop ended upright, so the rotation is set again. The point (x, y) becomes (y, -x) times
  // the upright aspect: (2, 3) gives (2, -1.33).
  t.SetRotation(d.doc(), '9');
  t.RotatePoint(d.doc(), &x, &y);
  EXPECT_NEAR(x, 3 * 80.0 / 120.0, 1e-9);
  EXPECT_NEAR(y, -2 * 80.0 / 120.0, 1e-9);
}

TEST_F(ImageEngine, ContrastAndBrightnessShowOnlyInGrayScale) {
  img::TiffPage red = page(40, 40, img::Kind::Rgb);
  // Ink everywhere makes the whole page one known colour, so any pixel will do.
  red.ink = [](int, int) { return true; };
  OpenDocument d({red});
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  t.SetContrastBrightness(d.doc(), 128, 250);
  EXPECT_EQ(d.paint().pixel(10, 10), gdi::rgb(200, 0, 0)) << "colour mode";
  t.SetGrayscale(d.doc(), 'S');
  const gdi::Colour light = d.paint().pixel(10, 10);
  EXPECT_EQ(gdi::red(light), gdi::green(light));
  // The red has a grey value of 60, so the raised brightness must bring it above 160. With 128 for
  // both settings, the next check expects exactly 60 again.
  EXPECT_GT(grayOf(light), (200 * 77 >> 8) + 100);
  t.SetContrastBrightness(d.doc(), 128, 128);
  EXPECT_EQ(grayOf(d.paint().pixel(10, 10)), 200 * 77 >> 8);
}

// --- damaged documents

TEST_F(ImageEngine, DamagedDocumentsGiveTheirMessagesAndNeverCrash) {
  {
    OpenDocument text(std::string_view("not an image at all"));
    EXPECT_EQ(text.open(), nullptr);
    // The boxes are counted over the whole test, so each later block expects the total so far, not
    // its own number.
    ASSERT_EQ(boxes_.asked().size(), 1u);
    EXPECT_EQ(boxes_.asked()[0].text, "GlimAddFile returned 4");
  }
  {
    // The header of a TIFF whose first page lies past the data.
    std::string bytes("II*\0\x10\x27\0\0", 8);
    // These eight bytes are a little-endian header that puts the first directory at 0x2710, or
    // 10000. Braces are needed: with round brackets this line would declare a function.
    OpenDocument truncated{std::string_view(bytes)};
    EXPECT_EQ(truncated.open(), nullptr);
    ASSERT_EQ(boxes_.asked().size(), 2u);
    // The expected text is built from the resource and the file's path, so it follows the
    // library's wording.
    GuiMsgArg arg = GuiArgText(truncated.path().c_str());
    EXPECT_EQ(boxes_.asked()[1].text, GuiFormatMessageText(GuiLoadTextString(10063), 0, &arg, 1));
  }
  {
    // Two pages, the second directory said to lie past the data: one page shows.
    TempDir dir;
    const std::string path = (dir / "two.tif").string();
    ASSERT_TRUE(img::writeTiff(path, {page(64, 96), page(64, 96)}));
    std::string bytes = TempDir::read(path);
    uint32_t ifd = 0;
    // A TIFF header keeps the offset of the first directory at byte 4. The directory is a 2-byte
    // count, 12 bytes for each entry, then the 4-byte offset of the next directory. The numbers
    // are read in the machine's byte order, which must be the file's too.
    std::memcpy(&ifd, bytes.data() + 4, 4);
    uint16_t count = 0;
    std::memcpy(&count, bytes.data() + ifd, 2);
    const uint32_t far = static_cast<uint32_t>(bytes.size() + 64);
    // Overwrites the link to the second directory, which follows the last entry; the first page's
    // own data is unchanged.
    std::memcpy(bytes.data() + ifd + 2 + 12 * count, &far, 4);
    OpenDocument pastTheData{std::string_view(bytes)};
    ASSERT_NE(pastTheData.open(), nullptr);
    EXPECT_EQ(OpenDocument::table().GetPageCount(pastTheData.doc()), 1);
    EXPECT_LT(grayOf(pastTheData.paint().pixel(5, 5)), 80);
  }
  // Still two: the document with one readable page opened without a message.
  EXPECT_EQ(boxes_.asked().size(), 2u);
}

TEST_F(ImageEngine, AStripPastTheDataBeepsOnScreenAndStopsThePrint) {
  TempDir dir;
  const std::string path = (dir / "whole.tif").string();
  ASSERT_TRUE(img::writeTiff(path, {page(64, 64, img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4)}));
  std::string bytes = TempDir::read(path);
  // Point the strip past the end of the file.
  uint32_t ifd = 0;
  std::memcpy(&ifd, bytes.data() + 4, 4);
  uint16_t count = 0;
  std::memcpy(&count, bytes.data() + ifd, 2);
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t tag = 0;
    std::memcpy(&tag, bytes.data() + ifd + 2 + 12 * i, 2);
    if (tag == TIFFTAG_STRIPOFFSETS) {
      const uint32_t far = static_cast<uint32_t>(bytes.size() + 1000);
      // An entry holds a 2-byte tag, a 2-byte type and a 4-byte count, so its value starts at byte
      // 8. With a single strip the value is the strip's offset itself; with several it would point
      // to a list of offsets.
      std::memcpy(bytes.data() + ifd + 2 + 12 * i + 8, &far, 4);
    }
  }
  OpenDocument d{std::string_view(bytes)};
  // The directory is intact, so opening succeeds; the missing strip is noticed only when the page
  // is decoded for painting.
  ASSERT_NE(d.open(), nullptr);
  (void)d.paint();
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(boxes_.asked().empty());

  auto dln = ostrell::os::Library::load("GLIMDLN.DLL");
  ASSERT_TRUE(dln);
  GlimPrintJob* job = nullptr;
  // The print library's functions are fetched by ordinal, so nothing checks that the type in the
  // cast is the right one. A job has to be created and started on the printer's context before
  // PrintPage can use it.
  reinterpret_cast<GlimJobNewFn>(dln->entryByOrdinal(GLIMDLN_JOB_NEW))(&job);
  // 850 x 1100 dots at 100 dpi make an 8.5 x 11 inch sheet.
  gdi::Bitmap paper(850, 1100);
  gdi::MemoryContext printer(paper, gdi::Size{100, 100});
  printer.dc().setPhysicalPage(gdi::Size{850, 1100}, gdi::Point{0, 0});
  reinterpret_cast<GlimJobStartFn>(dln->entryByOrdinal(GLIMDLN_JOB_START))(job, &printer.dc(), GLIM_JOB_OPTION_DEFAULT);
  PrintRequest request{};
  request.imageJob = job;
  // The same damage that only beeps on screen gives a message box here, and the 0 tells the caller
  // that printing failed.
  EXPECT_EQ(OpenDocument::table().PrintPage(d.doc(), &printer.dc(), &request, 'A', nullptr, 0.5, 0.5, 0.5, 0.5), 0);
  ASSERT_EQ(boxes_.asked().size(), 1u);
  EXPECT_EQ(boxes_.asked()[0].text, "On print, GlimRectPaint returned 6");
  EXPECT_EQ(reinterpret_cast<GlimJobFn>(dln->entryByOrdinal(GLIMDLN_JOB_END))(job), GLIM_OK)
      << "the page and band were ended";
}

// --- selection, zoom, copies

TEST_F(ImageEngine, ZoomToTheSelectionWithinTheLimits) {
  OpenDocument d({page(400, 600)});
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  const struct {
    int right;  // the selection runs from x 10 to here
    // Both end columns count: 10 to 42 is 33 wide and 10 to 49 is 40 wide. 400 * 100 / 40 is
    // exactly the upper limit of 1000, while 1212 is over it and is refused instead of being cut
    // to the limit.
    int result, zoom;
  } cases[] = {
      {42, 0, 0},     // 400 * 100 / 33 = 1212 %: refused
      {49, 1, 1000},  // 40 wide: the largest zoom
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.right);
    // Mouse points are window positions, so the zoom has to be 100 for x 10 to mean the same place
    // in each case.
    t.SetZoom(d.doc(), 100, nullptr, nullptr);
    ASSERT_EQ(t.MouseDown(d.doc(), 0, 10, 20), 1);
    t.MouseMove(d.doc(), 0, c.right, 60);
    t.MouseUp(d.doc(), 0, c.right, 60);
    ASSERT_EQ(t.HasSelection(d.doc()), 1);
    // The -5 shows whether the call writes its results: even a refusal sets the horizontal
    // position to 0.
    int32_t h = -5, v = -5, zoom = 0;
    EXPECT_EQ(t.ZoomToRect(d.doc(), &h, &v, &zoom), c.result);
    if (c.result == 0) {
      EXPECT_EQ(h, 0);
      EXPECT_EQ(d.data().zoom, 100);
    } else {
      EXPECT_EQ(zoom, c.zoom);
      // The selection's left edge at 10 moves to 100 when the zoom goes from 100 to 1000 %, and
      // the view scrolls there.
      EXPECT_EQ(d.data().hPos, 100);
    }
  }
  // The selection stays; a double-click outside it clears it.
  int32_t out = 0;
  // The view is still at 1000 % from the last case. The selection's right edge, 49, is now at 490,
  // less the scroll position of 100 gives 390: so 200 is inside and 395 just outside.
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 200, 100, &out), DocDoubleClick::InSelection);
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 395, 100, &out), DocDoubleClick::Nothing);
  EXPECT_EQ(t.HasSelection(d.doc()), 0);
}

TEST_F(ImageEngine, CopiesTakeTheSelectedAreaAndNeverText) {
  OpenDocument d({page(400, 600)});
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  t.CopyText(d.doc());
  EXPECT_FALSE(clipboard_.has_value()) << "an image has no text";

  // A selection over the block's lower-right corner: ink above and left.
  t.MouseDown(d.doc(), 0, 190, 140);
  t.MouseUp(d.doc(), 0, 210, 160);
  int32_t out = 0;
  EXPECT_EQ(t.MouseDoubleClick(d.doc(), 0, 200, 150, &out), DocDoubleClick::InSelection);
  t.CopyBitmap(d.doc());
  ASSERT_TRUE(copied_.has_value());
  EXPECT_EQ(copied_->width(), 20);
  EXPECT_EQ(copied_->height(), 20);
  // Copy pixel (2, 2) is page point (192, 142), inside the ink; (17, 17) is (207, 157), outside
  // it.
  EXPECT_LT(grayOf(copied_->pixel(2, 2)), 60);
  EXPECT_GT(grayOf(copied_->pixel(17, 17)), 200);
  // The selection is drawn in blue one unit outside it.
  const gdi::Bitmap b = d.paint();
  EXPECT_EQ(b.pixel(189, 150), gdi::rgb(0, 0, 255));
}

// Without outlets the copies go to the layer's clipboard.
TEST_F(ImageEngine, AnAreaUnderTheAreaKindIsCopiedAsThePictureThePaintShows) {
  // Empty functions for the two copy outlets make the engine use the ordinary clipboard, which
  // PictureClipboard stands in for; the beep is still counted.
  ImageEngine_SetOutlets(ImageEngineOutlets{{}, {}, [this] { ++beeps_; }});
  engine_pictures::SelectionKindScope kind(1);
  engine_pictures::PictureClipboard clipboard;
  OpenDocument d({page(400, 600)});
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  // A later paint would include the blue outline of the selection and spoil the comparison.
  const gdi::Bitmap shown = d.paint();  // before anything is selected
  const gdi::Rect area{150, 100, 260, 200};
  const std::optional<wxImage> copiedArea = engine_pictures::dragAndCopyArea(t, d.doc(), area, clipboard);
  ASSERT_TRUE(copiedArea.has_value());
  const wxImage& copied = *copiedArea;
  const engine_pictures::PictureMatch m = engine_pictures::comparePictures(shown, area.left, area.top, copied);
  // The area overlaps the ink by about 50 x 50, or 2500 pixels, so 1000 is a low bar that only
  // rules out an empty comparison. At 2500, the next two checks ask for at least 2375 matching and
  // at most 2625 dark pixels.
  ASSERT_GT(m.dark, 1000) << "the area holds ink";
  EXPECT_GE(m.matched * 100, m.dark * 95) << "the ink lies where the paint shows it";
  EXPECT_LE(m.copiedDark, m.dark * 21 / 20) << "and nothing more is dark";
  EXPECT_TRUE(m.cornerDark) << "ink at the area's top left";
  EXPECT_GT(grayOf(gdi::rgb(copied.GetRed(area.width() - 2, area.height() - 2),
                            copied.GetGreen(area.width() - 2, area.height() - 2),
                            copied.GetBlue(area.width() - 2, area.height() - 2))),
            200)
      << "paper at its bottom right";

  t.CopyText(d.doc());
  EXPECT_FALSE(clipboard.bitmap().has_value()) << "copying text empties the clipboard";
  // The "?" keeps a clipboard without any text apart from one that holds an empty text.
  EXPECT_EQ(clipboard.text().value_or("?"), "");
}

// An image has no text: while text is asked the mouse selects nothing and an
// area made before counts as none until the next paint drops it.
TEST_F(ImageEngine, WhileTextIsAskedTheMouseSelectsNothing) {
  OpenDocument d({page(400, 600)});
  ASSERT_NE(d.open(), nullptr);
  DocEngineTable& t = OpenDocument::table();
  // Returns what MouseDown answered, 1 when a selection was started, but sends the move and the
  // release in either case, as a real mouse would.
  const auto drag = [&] {
    const int32_t selecting = t.MouseDown(d.doc(), 0, 150, 100);
    t.MouseMove(d.doc(), 0, 260, 200);
    t.MouseUp(d.doc(), 0, 260, 200);
    return selecting;
  };
  {
    engine_pictures::SelectionKindScope area(1);
    EXPECT_EQ(drag(), 1);
    EXPECT_EQ(t.HasSelection(d.doc()), 1);
    DocEngine_SetSelectionKind(0);
    EXPECT_EQ(t.HasSelection(d.doc()), 0);
    // This paint has to come while text is asked for: it is what discards the area, so that going
    // back to the area kind does not bring it back.
    d.paint();
    DocEngine_SetSelectionKind(1);
    EXPECT_EQ(t.HasSelection(d.doc()), 0) << "dropped by the paint";
    DocEngine_SetSelectionKind(0);
    EXPECT_EQ(drag(), 0);
    DocEngine_SetSelectionKind(1);
    EXPECT_EQ(t.HasSelection(d.doc()), 0);
  }
  // The scope has ended, so no kind is set any more and dragging selects an area by default.
  EXPECT_EQ(drag(), 1) << "unset, the area as ever";
  EXPECT_EQ(t.HasSelection(d.doc()), 1);
}

TEST_F(ImageEngine, ExtractionCopiesTheDataFileByteForByte) {
  for (size_t size : {size_t{0}, size_t{32000}, size_t{64000}, size_t{40001}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // i * 7 alone would repeat every 256 bytes; adding i / 300 shifts the pattern, so a block that
    // is repeated or misplaced shows up. The cast keeps the low 8 bits.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 300);
    // Extraction is called without Open: it copies the data file itself, so the bytes need not be
    // an image, or even exist at size 0.
    OpenDocument d{std::string_view(bytes)};
    const std::string out = (d.dir() / "out.tif").string();
    TempDir::read(out);
    // Text already in the target must survive, which shows that extraction appends and does not
    // overwrite.
    d.dir().write("out.tif", "head");
    EXPECT_EQ(OpenDocument::table().ExtractPages(d.doc(), 'C', nullptr, 1, out.c_str()), 1);
    EXPECT_EQ(TempDir::read(out), "head" + bytes);
  }
  OpenDocument d{std::string_view("x")};
  EXPECT_EQ(OpenDocument::table().ExtractPages(d.doc(), 'A', nullptr, 1, "/nonexistent/folder/out"), 0);
}

// --- printing

struct FrameCount {
  int begun = 0, ended = 0;
};
// Counts page frames and checks that they do not nest: with one begun and none ended, a second
// begin is refused by returning false. The context is the FrameCount given when the hook was set.
bool countFrames(gdi::DeviceContext*, bool begin, void* context) {
  auto* c = static_cast<FrameCount*>(context);
  if (begin) {
    if (c->begun > c->ended) return false;
    ++c->begun;
  } else {
    ++c->ended;
  }
  return true;
}

struct GreyImage {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // Rows are stored one after another from the top. The cast comes before the multiplication so
  // that the index is worked out in size_t; x and y are not checked.
  int at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Draws one page of the PDF in grey with pdftoppm and reads the result back. With -singlefile the
// output is prefix.pgm, without a page number in its name. A failed program, an unreadable header
// or too little data gives nullopt.
std::optional<GreyImage> rasterise(const std::string& pdf, const std::string& prefix, int dpi, int pageNo) {
  if (ostrell::os::runProgram({"/usr/bin/pdftoppm", "-gray", "-r", std::to_string(dpi), "-f", std::to_string(pageNo),
                               "-l", std::to_string(pageNo), "-singlefile", pdf, prefix}) != 0)
    return std::nullopt;
  const std::string pgm = TempDir::read(prefix + ".pgm");
  GreyImage img;
  int maxValue = 0, consumed = 0;
  // The %n stores how many characters were read but is not counted in the result, so 3 means that
  // all the numbers were found.
  if (std::sscanf(pgm.c_str(), "P5 %d %d %d%n", &img.width, &img.height, &maxValue, &consumed) != 3) return std::nullopt;
  // In a binary PGM exactly one whitespace character follows the largest value, and the pixels
  // start right after it.
  const size_t start = static_cast<size_t>(consumed) + 1;
  // One byte per pixel is expected: a letter page at 50 dpi is 425 x 550 and needs 233750 bytes.
  if (pgm.size() < start + static_cast<size_t>(img.width) * img.height) return std::nullopt;
  img.pixels.assign(pgm.begin() + static_cast<std::ptrdiff_t>(start), pgm.end());
  return img;
}

TEST_F(ImageEngine, PrintedPagesFillThePrintableRectangleInOneBand) {
  OpenDocument d({page(1700, 2200), page(80, 120, img::Kind::MinIsBlack)});
  ASSERT_NE(d.open(), nullptr);
  auto dln = ostrell::os::Library::load("GLIMDLN.DLL");
  ASSERT_TRUE(dln);
  const std::string pdf = (d.dir() / "print.pdf").string();
  {
    // 2550 x 3300 dots at 300 dpi are 8.5 x 11 inches.
    auto surface = gdi::PageSurface::toFile(gdi::PageFormat::Pdf, pdf, gdi::Size{2550, 3300}, gdi::Size{300, 300});
    ASSERT_NE(surface, nullptr);
    GlimPrintJob* job = nullptr;
    ASSERT_EQ(reinterpret_cast<GlimJobNewFn>(dln->entryByOrdinal(GLIMDLN_JOB_NEW))(&job), GLIM_OK);
    ASSERT_EQ(reinterpret_cast<GlimJobStartFn>(dln->entryByOrdinal(GLIMDLN_JOB_START))(job, &surface->page(),
                                                                                       GLIM_JOB_OPTION_DEFAULT),
              GLIM_OK);
    PrintRequest request{};
    request.imageJob = job;
    FrameCount count;
    // The engine keeps the address of this local counter, so the hook is taken out again before
    // the block ends.
    ImageEngine_SetPageFrameHook(countFrames, &count);
    // The worker prints a page at a time when its printer changes context per page.
    for (int p = 1; p <= 2; ++p) {
      // The range runs from p to p, so each call prints one page, while the print job stays open
      // across both.
      PrintPageRange one{p, p, nullptr, nullptr};
      EXPECT_EQ(OpenDocument::table().PrintPage(d.doc(), &surface->page(), &request, 'S', &one, 0.5, 0.5, 0.5, 0.5), 1);
      // A new sheet is started only between the pages; doing so after the last would add an empty
      // third page to the PDF.
      if (p == 1) surface->nextPage();
    }
    ImageEngine_SetPageFrameHook(nullptr, nullptr);
    EXPECT_EQ(count.begun, 2);
    EXPECT_EQ(count.ended, 2);
    EXPECT_EQ(reinterpret_cast<GlimJobFn>(dln->entryByOrdinal(GLIMDLN_JOB_END))(job), GLIM_OK);
    // The job is ended first and the surface finished after it, so that the PDF is complete before
    // the programs below read it.
    ASSERT_TRUE(surface->finish());
  }
  const ostrell::os::ProgramOutput info = ostrell::os::runProgramForOutput({"/usr/bin/pdfinfo", pdf});
  ASSERT_EQ(info.status, 0);
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
  const auto first = rasterise(pdf, (d.dir() / "p1").string(), 50, 1);
  ASSERT_TRUE(first.has_value());
  // 8.5 inches at 50 dpi.
  ASSERT_EQ(first->width, 425);
  // 8.5 x 11 paper, half-inch margins: 7.5 x 10 printable; the page (17:22)
  // is as high as that, 7.73 inches would be too wide, so it fills the height.
  EXPECT_GT(first->at(20, 60), 200) << "the left margin stays white";
  // Half an inch is 25 dots here, so column 20 is in the margin and 30 is just inside the
  // printable area.
  EXPECT_LT(first->at(30, 30), 60) << "ink from the printable corner";
  // The page is as wide as the printable width (375 dots at 50 dpi), 485 high;
  // its block a quarter of that.
  EXPECT_LT(first->at(30, 140), 60);
  // The block ends near 25 + 485 / 4 = 146, between the two rows sampled, 140 and 152.
  EXPECT_GT(first->at(30, 152), 200) << "below the block";
  // The printable area ends at row 525 of 550.
  EXPECT_GT(first->at(30, 530), 200) << "the bottom margin stays white";
  const auto second = rasterise(pdf, (d.dir() / "p2").string(), 50, 2);
  ASSERT_TRUE(second.has_value());
  EXPECT_LT(second->at(30, 30), 60) << "the min-is-black page upright too";
  // The 80 x 120 page is limited by the height of 500 dots, so it is about 333 wide with ink down
  // to about row 150; this point lies on its paper.
  EXPECT_GT(second->at(300, 400), 200);
}

}  // namespace
