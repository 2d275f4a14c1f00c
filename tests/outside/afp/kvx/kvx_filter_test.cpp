// The viewing libraries driven the way the engine drives them: a document
// opened on the port, scanned through the document-state callbacks, pages
// converted for the Windows driver on an image surface and for the ASCII
// driver, find and highlight, text selection and page extraction.
#include <cairo.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

#include "outside/afp/kvx/kvx.h"
#include "platform/gdi/device_context.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;
namespace gdi = ostrell::gdi;

namespace ostrell::afp {
// Declared by hand, so the name, namespace and signature must match the definition, or the test
// program fails to link.
void releaseRenderCaches();
}

namespace {

// The faces the libraries' renderer opened are given back before the leak check.
class RenderCaches : public ::testing::Environment {
 public:
  // GoogleTest calls this once, after the last test of the whole program, so whatever the renderer
  // caches is shared by the tests and must not be expected to start empty in any of them.
  void TearDown() override { ostrell::afp::releaseRenderCaches(); }
};
// The constant exists only for its initializer, which registers the environment before main starts
// the tests. GoogleTest takes ownership of the object, so nothing here may delete it.
const auto* const kRenderCaches = ::testing::AddGlobalTestEnvironment(new RenderCaches);

using Bytes = fx::Bytes;

// Builds the document most tests open: `count` pages named PAGE0001 onwards, each with "Hello page
// n" one inch (1440 units) from the left and the top. The tests compare both the names and the
// text, so a change here shows in the scan, drawing and extraction tests alike.
Bytes pagesNamed(int count) {
  fx::AfpWriter w;
  w.beginDocument("KVXDOC");
  for (int p = 1; p <= count; ++p) {
    char name[16];
    std::snprintf(name, sizeof name, "PAGE%04d", p);
    w.beginPage(name);
    w.textAt(1440, 1440, "Hello page " + std::to_string(p));
    w.endPage();
  }
  w.endDocument();
  return w.bytes();
}

// The document state hands back the first member of the callback record, here the address of
// Session::pages, so a scan of three pages leaves 3 there. The number passed along is not used.
int32_t countPage(void* data, int32_t) {
  ++*static_cast<int*>(data);
  return 0;
}
int32_t ignoreIndex(void*, int32_t) { return 1; }

// One document open as the engine keeps it: port, mapper, state, index,
// Windows driver and filter, with the application record the drivers read.
class Session {
 public:
  // Sets up everything short of opening the document, which is left to openAndScan() so that tests
  // can also look at a filter before its open or after a failed one. The filter comes last because
  // it needs the port, the document state, the mapper and the table.
  Session(const ostrell::test::TempDir& dir, const Bytes& bytes, const char* name = "doc.afp") {
    path_ = (dir / name).string();
    dir.write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // The table is filled by position and a null leaves its slot empty. The fourth and ninth slots
    // take the port's user word, which only the viewer's tables need; the last one is how the
    // filter is made below.
    table_ = AfpPortTable{ZYPPortClose, ZYPPortGetAssocFile, ZYPPortGetS, nullptr, ZYPPortOpen, nullptr,
                          ZYPPortRead, ZYPPortSeek, nullptr, ZYPPortWrite, FLTNew};
    mapper = SMapperNew();
    docSt = GetDocSt(mapper);
    driver = GetWinODrv(mapper);
    index = GetIndex(mapper);
    // The slots hold the addresses of this object's own members, so a test changes an option by
    // assigning the member, as with s.foundIndex = 1. For the same reason a Session must stay
    // where it was built: a copy would still point into the first one.
    app_[KVX_APP_UNITS_PER_INCH] = &unitsPerInch;
    app_[KVX_APP_FIDELITY] = &fidelity;
    app_[KVX_APP_INTENSITY] = &intensity;
    app_[KVX_APP_CAPTURE_FIRST] = &captureA;
    app_[KVX_APP_CAPTURE_SECOND] = &captureB;
    app_[KVX_APP_FIND_CAPTURE] = &findCapture;
    app_[KVX_APP_FOUND_INDEX] = &foundIndex;
    app_[KVX_APP_FOUND_LIST] = &found;
    ODWSetOdAppData(driver, app_.data());
    // Filled by position as well: the data pointer handed to the callbacks, the index callback,
    // then the page callback. The record is a member so that it lives as long as the state that
    // was given its address.
    callbacks_ = AfpDocStCallbacks{&pages, ignoreIndex, countPage, nullptr, nullptr, nullptr, nullptr, nullptr};
    BDTSetDocStCallback(docSt, &callbacks_);
    BDTSetODrv(docSt, driver);
    SetIndexInDocSt(docSt, index);
    // The call returns a wider value than a port number, so the low 16 bits are kept. Zero means
    // that the open failed.
    port = static_cast<uint16_t>(ZYPPortOpen(nullptr, 256, path_.c_str(), KVX_PORT_READ) & 0xFFFF);
    filter = table_.fltNew(port, docSt, mapper, &table_, 0);
  }
  // Takes things down against the order of building. The found nodes go back through the driver,
  // so they go before it; the filter goes before the port it reads from; the mapper that gave out
  // the objects comes last. A test that closed the port itself sets `port` to 0 so that it is not
  // closed twice.
  ~Session() {
    ODWFreeMemList();
    FLTdelete(filter);
    if (port != 0) ZYPPortClose(port);
    INDEXClear(index);
    DeleteIndex(index);
    DeleteDocSt(docSt);
    DeleteWinODrv(driver);
    SMapperTermDlls(mapper);
  }
  bool openAndScan() {
    if (FLTOpen(filter, 0) != 1) return false;
    // Reset after the open so that the count holds only what this scan reports, also when a test
    // scans twice.
    pages = 0;
    return FLTScnFile(filter) == 1;
  }
  // Gives the chain of found occurrences back to the driver, reading `next` before each node is
  // freed. `found` ends as null, so the destructor's call does nothing when a test has already
  // freed the list.
  void ODWFreeMemList() {
    while (found != nullptr) {
      KvxFoundNode* next = found->next;
      ODWFreeMem(driver, found);
      found = next;
    }
  }
  // Returned by reference so that a test can put in, and later clear, the text target that the
  // constructor leaves null.
  std::array<void*, KVX_APP_SLOTS>& app() { return app_; }
  const std::string& path() const { return path_; }

  KvxMapper* mapper = nullptr;
  KvxDocSt* docSt = nullptr;
  KvxODrv* driver = nullptr;
  KvxIndex* index = nullptr;
  KvxFilter* filter = nullptr;
  uint16_t port = 0;
  int pages = 0;
  // There are 720 logical units to an inch, half the 1440 of the document, so a text at 1440
  // stands at 720 for the driver. With findCapture at 1 a conversion collects the occurrences of
  // the search text; foundIndex, counted from 0, picks the one to highlight.
  int32_t unitsPerInch = 720, fidelity = 2, intensity = 2, findCapture = 0, foundIndex = 0;
  // Opposite corners of the area the ASCII driver takes text from, in logical units. Left equal at
  // zero they set no limit: the extraction test gets the whole page that way.
  KvxPoint captureA{}, captureB{};
  // Head of a chain that a conversion fills while findCapture is 1. The Session owns the nodes and
  // must return them with ODWFreeMem.
  KvxFoundNode* found = nullptr;

 private:
  std::string path_;
  AfpPortTable table_{};
  AfpDocStCallbacks callbacks_{};
  std::array<void*, KVX_APP_SLOTS> app_{};
};

// An image the size of a letter page at 100 pixels an inch, mapped as the
// engine maps a window at zoom 100: 720 logical units an inch.
struct ImagePage {
  // Eleven inches both ways, so that a letter page fits upright (850 by 1100 pixels) as well as
  // turned a quarter (1100 by 850).
  static constexpr int kW = 1100, kH = 1100;
  ImagePage() {
    surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
    cr = cairo_create(surface);
    // A new image surface starts as zeros, which is black in this format, and ink() would count
    // every pixel of it. Painting it white first leaves only what the driver draws.
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    dc = std::make_unique<gdi::DeviceContext>(cr, gdi::Size{kW, kH}, gdi::Size{100, 100});
    // In GDI the extents count only in a mode that allows scaling, so the mode is set before them.
    // The two extents then bring 720 logical units to 100 pixels: a text at 1440 document units is
    // at 720 logical units and lands on pixel 100.
    dc->setMapMode(gdi::MapMode::Anisotropic);
    dc->setWindowExt({720, 720});
    dc->setViewportExt({100, 100});
  }
  // The device context was made over `cr`, so it is dropped by hand first. Left to the member's
  // own destructor it would go only after `cr` had been destroyed.
  ~ImagePage() {
    dc.reset();
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // Pixels in the box that are neither white nor near it, and those of `rgb`.
  int count(int x0, int y0, int x1, int y1, bool (*match)(unsigned, unsigned, unsigned)) {
    // Drawing may still be pending in cairo; the flush brings it into the memory that is read
    // directly below.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // A row may take more bytes than its pixels need, so rows are stepped by the stride and never
    // by width times four.
    const int stride = cairo_image_surface_get_stride(surface);
    int n = 0;
    // The right and bottom edges are exclusive: (0, 0, kW, kH) is the whole image. The box is not
    // clipped, so callers keep it within kW by kH.
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        // RGB24 keeps a pixel in a 32-bit word of native byte order. On a little-endian machine
        // the bytes lie as blue, green, red and one unused, hence red is p[2].
        const auto* p = data + y * stride + x * 4;
        if (match(p[2], p[1], p[0])) ++n;
      }
    return n;
  }
  static bool ink(unsigned r, unsigned g, unsigned b) { return r < 128 && g < 128 && b < 128; }
  // A yellow tint: white fails because its blue is 255, and black glyphs on the tint fail because
  // their red and green are low. So only the highlighted ground is counted.
  static bool highlight(unsigned r, unsigned g, unsigned b) { return r > 200 && g > 200 && b < 190; }
  static bool red(unsigned r, unsigned g, unsigned b) { return r > 200 && g < 60 && b < 60; }

  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<gdi::DeviceContext> dc;
};

TEST(KvxFilter, ScanCountsPagesAndNamesThemInOrder) {
  ostrell::test::TempDir dir;
  Session s(dir, pagesNamed(3));
  EXPECT_EQ(FLTGetFilterType(s.filter), KVX_FILTER_AFP);
  ASSERT_TRUE(s.openAndScan());
  EXPECT_EQ(s.pages, 3);

  // The engine fills at most `maximum` identifiers from the page table.
  KvxList* table = DOCGetPageTable(FLTGetDOC(s.filter));
  ASSERT_NE(table, nullptr);
  std::vector<std::string> ids;
  const int maximum = 2;
  // The list keeps its own place: LISTGetName(table, 0) sets it and each LISTGetNextName moves it
  // on by one. That is why the calls after the loop go on with the third name and then run into
  // the end, which gives null.
  for (int i = 0; i < maximum; ++i) {
    const char* n = i == 0 ? LISTGetName(table, 0) : LISTGetNextName(table);
    ASSERT_NE(n, nullptr);
    ids.push_back(n);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"PAGE0001", "PAGE0002"}));
  EXPECT_STREQ(LISTGetNextName(table), "PAGE0003");
  EXPECT_EQ(LISTGetNextName(table), nullptr);

  int32_t copyGroups = 0;
  // The page pointer may be null when only the number of copy groups is wanted.
  ASSERT_EQ(FLTGetPos(s.filter, nullptr, &copyGroups), 1);
  EXPECT_EQ(copyGroups, 1);
}

// A document without pages still opens and scans with success. Only what needs a page fails, so
// even position 0 is refused and a conversion returns 0.
TEST(KvxFilter, ScanOfADocumentWithoutPagesCountsNone) {
  ostrell::test::TempDir dir;
  fx::AfpWriter w;
  w.beginDocument("EMPTY");
  w.endDocument();
  Session s(dir, w.bytes());
  ASSERT_TRUE(s.openAndScan());
  EXPECT_EQ(s.pages, 0);
  EXPECT_EQ(FLTSetPos(s.filter, 0, 1), 0);
  EXPECT_EQ(FLTCvtFile(s.filter), 0);
}

TEST(KvxFilter, APageWithoutSizeGivesNoneSoTheEngineDefaultsHold) {
  ostrell::test::TempDir dir;
  fx::AfpWriter w;
  w.beginDocument("NOSIZE");
  // The page is begun with a bare field that holds only its name. beginPage() would give it a size
  // as well, as the second half of this test shows.
  w.field(fx::id::BPG, fx::name8("PAGE0001"));
  w.textAt(1440, 1440, "No size here");
  w.endPage();
  w.endDocument();
  Session s(dir, w.bytes());
  // What the engine sets before opening: (15840 - 1440) * 6 / 1440 lines.
  EXPECT_EQ(FLTSetLinesPerPage(s.filter, (15840 - 1440) * 6 / 1440), 1);
  ASSERT_TRUE(s.openAndScan());
  // Starting at -1 tells a call that wrote zeros from one that left the values alone.
  int32_t width = -1, height = -1;
  ASSERT_EQ(FLTGetSize(s.filter, &width, &height), 1);
  EXPECT_EQ(width, 0);
  EXPECT_EQ(height, 0);
  // A sized page reports its own size.
  Session sized(dir, pagesNamed(1), "sized.afp");
  ASSERT_TRUE(sized.openAndScan());
  ASSERT_EQ(FLTGetSize(sized.filter, &width, &height), 1);
  // 12240 / 1440 is 8.5 inches and 15840 / 1440 is 11, a letter page.
  EXPECT_EQ(width, 12240);
  EXPECT_EQ(height, 15840);
}

// Goes from a missing file through damaged, foreign and cut data to wrong arguments on a good
// document. Each must end in the function's own error value, which differs by function: 0, -1 or
// null.
TEST(KvxFilter, BadInputGivesErrorValues) {
  ostrell::test::TempDir dir;
  EXPECT_EQ(ZYPPortOpen(nullptr, 256, (dir / "missing.afp").c_str(), KVX_PORT_READ), 0u);
  EXPECT_EQ(ZYPPortRead(4242, nullptr, 10), -1);

  Bytes damaged = pagesNamed(2);
  damaged.resize(damaged.size() / 2);
  // Half of the file is gone and from byte 20 on every seventh byte is changed (20, 27, 34 and so
  // on). The pattern is fixed, so each run sees the same damage, and the first 20 bytes stay as
  // written.
  for (std::size_t i = 20; i < damaged.size(); i += 7) damaged[i] ^= 0xA5;
  Session broken(dir, damaged, "damaged.afp");
  // Whether the damaged document opens at all is left free. Only if it does are the scan and the
  // conversions tried, and the results of those are not compared.
  if (FLTOpen(broken.filter, 0) == 1) {
    // What opens must still refuse pages it does not have, and read nothing out of bounds.
    FLTScnFile(broken.filter);
    EXPECT_EQ(FLTSetPos(broken.filter, broken.pages + 5, 1), 0);
    for (int p = 0; p < broken.pages; ++p)
      if (FLTSetPos(broken.filter, p, 1) == 1) FLTCvtFile(broken.filter);
  }

  Bytes noise(300, 0x5A);
  Session garbage(dir, noise, "noise.afp");
  EXPECT_EQ(FLTOpen(garbage.filter, 0), 0);
  EXPECT_EQ(FLTGetDOC(garbage.filter), nullptr);
  // After a failed open the scan gives 0 with the engine's callback record. The viewer's tests
  // expect 0xFFFF for a scan before the open, so callers must test for 1 and not for nonzero.
  EXPECT_EQ(FLTScnFile(garbage.filter), 0);

  Bytes tiff = fx::encodeTiffRgb(40, 20, 0, 0, 255);
  tiff.resize(12);  // the header and the start of a directory that is not there
  Session cut(dir, tiff, "cut.tif");
  // The type is told from the first bytes, before any open, so a cut TIFF is still known as one
  // although it cannot be opened.
  EXPECT_EQ(FLTGetFilterType(cut.filter), KVX_FILTER_TIFF);
  EXPECT_EQ(FLTOpen(cut.filter, 0), 0);

  Session s(dir, pagesNamed(2), "good.afp");
  ASSERT_TRUE(s.openAndScan());
  // Pages are counted from 0, so a document of two pages has 0 and 1, and 2 is the first one
  // refused.
  EXPECT_EQ(FLTSetPos(s.filter, 2, 1), 0);
  EXPECT_EQ(FLTSetPos(s.filter, -1, 1), 0);
  EXPECT_EQ(FLTGetSize(s.filter, nullptr, nullptr), 0);
  EXPECT_EQ(FLTSearch(s.filter, nullptr, 1, 0), 0);
  // Without a port table the filter has no means to read its port, and none is made.
  EXPECT_EQ(FLTNew(s.port, s.docSt, s.mapper, nullptr, 0), nullptr);
  EXPECT_EQ(ODWTTGetTextBuffer(s.driver), nullptr);  // nothing selected yet
}

// A filter can outlive its port. While the port is away conversions fail, and once another is
// restored the filter goes on at the page it was on: no FLTSetPos comes before the last
// conversion.
TEST(KvxFilter, ReleasedPortStopsConversionUntilRestored) {
  ostrell::test::TempDir dir;
  Session s(dir, pagesNamed(2));
  ASSERT_TRUE(s.openAndScan());
  ASSERT_EQ(FLTSetPos(s.filter, 1, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  ZYPPortClose(s.port);
  FLTPortHandleRelease(s.filter);
  // Cleared so that the destructor does not close the same port a second time.
  s.port = 0;
  EXPECT_EQ(FLTCvtFile(s.filter), 0);
  s.port = static_cast<uint16_t>(ZYPPortOpen(nullptr, 256, s.path().c_str(), KVX_PORT_READ));
  ASSERT_NE(s.port, 0);
  // The reopened port may have another number, so the new one is handed over.
  ASSERT_EQ(FLTPortHandleRestore(s.filter, s.port), 1);
  EXPECT_EQ(FLTCvtFile(s.filter), 1);
}

TEST(KvxWinDriver, DrawsThePageOnAnImageSurface) {
  ostrell::test::TempDir dir;
  Session s(dir, pagesNamed(2));
  ASSERT_TRUE(s.openAndScan());
  ImagePage image;
  // The driver draws on whatever device context it was given last, so it must have one before the
  // conversion whose pixels are counted.
  ODWSetDeviceContext(s.driver, image.dc.get(), 0);
  BDT_MED_SetOrigin(s.docSt, 0, 0);
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  // "Hello page 1" stands on a base line one inch down, from one inch in.
  EXPECT_GT(image.count(100, 80, 300, 104, ImagePage::ink), 50);
  EXPECT_EQ(image.count(400, 300, 800, 1000, ImagePage::ink), 0);

  // With imaging off a conversion draws nothing.
  ImagePage blank;
  ODWSetDeviceContext(s.driver, blank.dc.get(), 0);
  ODWDeviceImaging(s.driver, 0);
  // The position set earlier still holds, so the same page is converted again, now with nothing to
  // show for it.
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  EXPECT_EQ(blank.count(0, 0, ImagePage::kW, ImagePage::kH, ImagePage::ink), 0);
  // The images were declared after the Session and are destroyed before it. Taking the device
  // context away here keeps the driver from holding a dead one while the Session is taken down.
  ODWSetDeviceContext(s.driver, nullptr, 0);
}

TEST(KvxWinDriver, DrawsTheTurnedPageTheDocumentStateSays) {
  ostrell::test::TempDir dir;
  Session s(dir, pagesNamed(1));
  ASSERT_TRUE(s.openAndScan());
  ImagePage image;
  ODWSetDeviceContext(s.driver, image.dc.get(), 0);
  // The turn belongs to the document state and is read at the conversion, so it is set before
  // FLTCvtFile.
  ASSERT_EQ(BDT_MED_Landscape(s.docSt, 90), 1);
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  // Turned a quarter clockwise, a line one inch from the top runs downwards
  // one inch left of the right edge of the 11-inch-wide page.
  EXPECT_GT(image.count(975, 95, 1010, 300, ImagePage::ink), 50);
  EXPECT_EQ(image.count(100, 80, 300, 104, ImagePage::ink), 0);
  // A text selection along the turned line picks its characters.
  ODWTTClear(s.driver);
  // Selection points are logical units as shown on the turned page: 14400 / 2 = 7200 across, and
  // 722 down is just past the line's start at 720. A selection takes a clear, a begin point and an
  // end point, in that order.
  ODWTTProcessPos(s.driver, 7200, 722, KVX_TT_BEGIN);
  ODWTTProcessPos(s.driver, 7200, 5000, KVX_TT_END);
  char* text = ODWTTGetTextBuffer(s.driver);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "Hello page 1");
  // The buffer belongs to the caller, who must return it through the driver that gave it.
  ODWFreeMem(s.driver, text);
  EXPECT_EQ(BDT_MED_Landscape(s.docSt, 45), 0);
  ODWSetDeviceContext(s.driver, nullptr, 0);
}

TEST(KvxWinDriver, FindCollectsOccurrencesAndHighlightDrawsThem) {
  ostrell::test::TempDir dir;
  fx::AfpWriter w;
  w.beginDocument("FIND");
  w.beginPage("PAGE0001");
  w.textAt(1440, 1440, "alpha beta");
  w.textAt(1440, 2880, "ALPHA gamma");
  w.endPage();
  w.endDocument();
  Session s(dir, w.bytes());
  ASSERT_TRUE(s.openAndScan());
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  // The third argument set to 1 ignores case. The result says whether the text is on the page and
  // not how often: "alpha" stands there twice without regard to case, yet the search below gives
  // 1.
  EXPECT_EQ(FLTSearch(s.filter, "zeta", 1, 0), 0);
  EXPECT_EQ(FLTSearch(s.filter, "alpha", 0, 0), 1);  // case matters: one

  ASSERT_EQ(FLTSearch(s.filter, "alpha", 1, 0), 1);
  // With collecting on and imaging off, one conversion gathers the occurrences of the last search
  // without drawing. Both switches are set back at once, or the next conversion would collect
  // again and draw nothing.
  s.findCapture = 1;
  ODWDeviceImaging(s.driver, 0);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  s.findCapture = 0;
  ODWDeviceImaging(s.driver, 1);
  ASSERT_NE(s.found, nullptr);
  // The head carries the number of all occurrences, two here, so a reader need not walk the chain
  // to learn it.
  EXPECT_EQ(s.found->count, 2);
  ASSERT_NE(s.found->next, nullptr);
  EXPECT_EQ(s.found->next->next, nullptr);
  EXPECT_EQ(s.found->length, 5);
  EXPECT_LT(s.found->top, s.found->next->top);  // reading order: the first line first
  EXPECT_LT(s.found->left, s.found->right);

  // The occurrence at the found index is highlighted on the next drawing.
  ImagePage image;
  ODWSetDeviceContext(s.driver, image.dc.get(), 0);
  // Counted from 0, so 1 is the "ALPHA" on the second line. That line stands at 2880 units, pixel
  // 200, and the box from 170 to 204 must show the tint while the first line's box shows none.
  s.foundIndex = 1;
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  EXPECT_EQ(image.count(100, 70, 300, 104, ImagePage::highlight), 0);
  EXPECT_GT(image.count(100, 170, 300, 204, ImagePage::highlight), 20);
  // Freed before the next part, so that any tint found there comes from FLTHiLite and not from the
  // found list.
  s.ODWFreeMemList();

  // Highlighting every occurrence.
  ImagePage all;
  ODWSetDeviceContext(s.driver, all.dc.get(), 0);
  // The last argument ignores case here too, which is why both lines are tinted. Passing null
  // further down switches it off again.
  FLTHiLite(s.filter, "alpha", 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  EXPECT_GT(all.count(100, 70, 300, 104, ImagePage::highlight), 20);
  EXPECT_GT(all.count(100, 170, 300, 204, ImagePage::highlight), 20);
  FLTHiLite(s.filter, nullptr, 0);
  ODWSetDeviceContext(s.driver, nullptr, 0);
}

TEST(KvxWinDriver, SelectedTextIsBoundedToTheCopyBlock) {
  ostrell::test::TempDir dir;
  fx::AfpWriter w;
  w.beginDocument("LONG");
  w.beginPage("PAGE0001");
  // 120 lines of 600 two-byte characters: far more than a block holds.
  const std::string line = [] {
    std::string l;
    // Each round adds one character of two bytes, so a line has 1200 bytes and the page 144000.
    for (int i = 0; i < 600; ++i) l += "\xC3\xA9";
    return l;
  }();
  // Base lines in logical units are 100 + i * 60, so the last one, i = 119, is at 7240. The end
  // point of the selection below is built from the same sum.
  for (int i = 0; i < 120; ++i) w.textAt(100, 200 + i * 120, line);
  w.endPage();
  w.endDocument();
  Session s(dir, w.bytes());
  ASSERT_TRUE(s.openAndScan());
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  // No device context is set here: a conversion keeps where the text stands even with nothing to
  // draw on, and the selection works from that.
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  // Logical units are half the twips of the writer: first line's base line at 100.
  ASSERT_EQ(ODWTTClear(s.driver), 1);
  ODWTTProcessPos(s.driver, 52, 100, KVX_TT_BEGIN);
  ODWTTProcessPos(s.driver, 6000, 100 + 119 * 60, KVX_TT_END);
  char* text = ODWTTGetTextBuffer(s.driver);
  ASSERT_NE(text, nullptr);
  const std::size_t n = std::strlen(text);
  EXPECT_LE(n, static_cast<std::size_t>(KVX_TEXT_BUFFER_MAX));
  // Together with the check above this allows a loss of at most three bytes, so the block must be
  // nearly full and not merely within its limit.
  EXPECT_GT(n, static_cast<std::size_t>(KVX_TEXT_BUFFER_MAX - 4));
  // Cut at a whole character: never half of a two-byte one.
  EXPECT_EQ(static_cast<unsigned char>(text[n - 1]), 0xA9);
  ODWFreeMem(s.driver, text);
  // Dropping the selection is what makes the next request return null, as it does before anything
  // was selected.
  ODWTTDelete(s.driver);
  EXPECT_EQ(ODWTTGetTextBuffer(s.driver), nullptr);
}

TEST(KvxExtraction, PagesGoToAfpAcrossCallsAndToText) {
  ostrell::test::TempDir dir;
  Session s(dir, pagesNamed(3));
  ASSERT_TRUE(s.openAndScan());
  const std::string out = (dir / "out.afp").string();

  // Two calls append to one extraction; only the last one ends it.
  for (int page : {1, 2}) {
    // Opened for appending, so the second round adds PAGE0003 behind the PAGE0002 that the first
    // one wrote.
    KvxExtFile* file = FLTEFileOpen(out.c_str(), "ab");
    ASSERT_NE(file, nullptr);
    // The extraction calls report success as 0, unlike most filter calls here, which give 1.
    ASSERT_EQ(FLTExtBegin(s.filter, file, 0, 0), 0);
    ASSERT_EQ(FLTSetPos(s.filter, page, 1), 1);
    ASSERT_EQ(FLTExtract(s.filter), 0);
    // The first round closes its file without ending the extraction, and the next FLTExtBegin goes
    // on with it. Ending it in each round would close the output document after its first page.
    if (page == 2) {
      EXPECT_EQ(FLTExtEnd(s.filter), 0);
    }
    EXPECT_EQ(FLTEFileClose(file), 1);
  }
  {
    // The inner scope takes this second Session down again before the text part begins. Its input
    // is what the two rounds wrote, read back and opened as a document of its own.
    Session extracted(dir, [&] {
      const std::string b = ostrell::test::TempDir::read(out);
      return Bytes(b.begin(), b.end());
    }(), "extracted.afp");
    ASSERT_TRUE(extracted.openAndScan());
    EXPECT_EQ(extracted.pages, 2);
    KvxList* table = DOCGetPageTable(FLTGetDOC(extracted.filter));
    ASSERT_NE(table, nullptr);
    EXPECT_STREQ(LISTGetName(table, 0), "PAGE0002");
    EXPECT_STREQ(LISTGetNextName(table), "PAGE0003");
  }
  EXPECT_EQ(FLTExtEnd(s.filter), -1);  // nothing begun

  // As text, through the ASCII driver with an extraction target.
  const std::string txt = (dir / "out.txt").string();
  KvxExtFile* file = FLTEFileOpen(txt.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  KvxODrv* ascii = GetAscODrv(s.mapper);
  KvxTextTarget target{file, 0};
  // The slot takes the address of a local variable, so it is set back to null before the variable
  // goes.
  s.app()[KVX_APP_TEXT_TARGET] = &target;
  ODASetOdAppData(ascii, s.app().data());
  BDTSetODrv(s.docSt, ascii);
  for (int page : {0, 1}) {
    target.page = page;
    ASSERT_EQ(FLTSetPos(s.filter, page, 1), 1);
    ASSERT_EQ(FLTCvtFile(s.filter), 1);
  }
  // The document state still points at the ASCII driver, so the Windows driver is put back before
  // the other is deleted.
  BDTSetODrv(s.docSt, s.driver);
  DeleteAscODrv(ascii);
  s.app()[KVX_APP_TEXT_TARGET] = nullptr;
  EXPECT_EQ(FLTEFileClose(file), 1);
  // Each page ends with a line break and a form feed, the last page too.
  EXPECT_EQ(ostrell::test::TempDir::read(txt), "Hello page 1\n\fHello page 2\n\f");
  // The file exists, so it is the mode that is refused.
  EXPECT_EQ(FLTEFileOpen(txt.c_str(), "r+"), nullptr);
}

TEST(KvxFilter, OpensTiffDocumentsPageByPage) {
  ostrell::test::TempDir dir;
  Session s(dir, fx::encodeTiffRgb(200, 100, 255, 0, 0, 100), "image.tif");
  EXPECT_EQ(FLTGetFilterType(s.filter), KVX_FILTER_TIFF);
  ASSERT_TRUE(s.openAndScan());
  EXPECT_EQ(s.pages, 1);
  int32_t width = 0, height = 0;
  ASSERT_EQ(FLTGetSize(s.filter, &width, &height), 1);
  // 200 pixels at 100 an inch are two inches, 2 * 1440 = 2880; the 100 rows make 1440.
  EXPECT_EQ(width, 2880);  // two inches
  EXPECT_EQ(height, 1440);
  ImagePage image;
  ODWSetDeviceContext(s.driver, image.dc.get(), 0);
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  // The surface also has 100 pixels an inch, so the picture fills 200 by 100 of them. The box lies
  // 10 pixels inside and holds 180 * 80 = 14400; asking for more than 11900 leaves room for
  // blending at the edges.
  EXPECT_GT(image.count(10, 10, 190, 90, ImagePage::red), 170 * 70);
  EXPECT_EQ(image.count(210, 110, 400, 400, ImagePage::red), 0);
  ODWSetDeviceContext(s.driver, nullptr, 0);
}

}  // namespace

namespace {

TEST(KvxIndex, ScanFillsTheGroupAndValueListsTheGoToTreeWalks) {
  ostrell::test::TempDir dir;
  fx::AfpWriter w;
  w.beginDocument("INDEXED");
  w.beginGroup("CUST0001", {{"Account", "1001"}, {"Name", "Ann Able"}});
  w.beginPage("PAGE0001");
  w.endPage();
  w.endGroup("CUST0001");
  // The leading blanks are on purpose: the value must be listed with them, yet be found without
  // them.
  w.beginGroup("CUST0002", {{"Account", "1002"}, {"Name", "  Bob Baker"}});
  w.beginPage("PAGE0002");
  w.endPage();
  w.endGroup("CUST0002");
  w.endDocument();
  Session s(dir, w.bytes());
  ASSERT_TRUE(s.openAndScan());

  KvxIndexLists lists{};
  ASSERT_EQ(INDEXGetSLists(s.index, &lists), 1);
  ASSERT_NE(LISTGet(lists.attributeNames, 0), nullptr);
  EXPECT_STREQ(LISTGetNameFromP(lists.attributeNames, LISTGet(lists.attributeNames, 0)), "Account");
  EXPECT_EQ(INDEXSetSelGrp(s.index, "CUST0002"), 1);
  EXPECT_EQ(INDEXSetSelGrp(s.index, "Account"), 0) << "an attribute is no page group";

  // The walk of the go-to tree: attributes by their records, values by their chains.
  std::vector<std::string> walked;
  // Records and names are kept apart: a record holds the index of its own first value and that of
  // the next attribute's name, and the text comes from the lists. Both chains must therefore be
  // moved on in step.
  const KvxIndexGroup* record = INDEXGetAttrListPtr(s.index);
  const char* group =
      record != nullptr ? LISTGetName(lists.attributeNames, LISTGetIndexFromP(lists.attributeNames, record)) : nullptr;
  while (record != nullptr && group != nullptr) {
    const KvxAttrHead* head = INDEXSearchAttr(s.index, group);
    ASSERT_NE(head, nullptr);
    int32_t name = head->firstName;
    // `name` is taken from the current value before `v` moves on. The other way round would read
    // the next value's link and, at the end of the chain, a null pointer.
    for (const KvxIndexValue* v = head->first; v != nullptr; name = v->nextName, v = v->next) {
      const char* value = LISTGetName(lists.attributeValues, name);
      ASSERT_NE(value, nullptr);
      walked.push_back(std::string(group) + "=" + value + "@" +
                       std::to_string(INDEXGetPageIndex(s.index, group, value, 0) + 1));
    }
    group = LISTGetName(lists.attributeNames, record->nextName);
    record = record->next;
  }
  EXPECT_EQ(walked, (std::vector<std::string>{"Account=1001@1", "Account=1002@2", "Name=Ann Able@1",
                                              "Name=  Bob Baker@2"}));
  EXPECT_EQ(INDEXGetPageIndex(s.index, "Name", "Bob Baker", 0), 1);
  // The last argument chooses among equal values, counted from 0. There is only one Bob Baker, so
  // asking for the second gives -1.
  EXPECT_EQ(INDEXGetPageIndex(s.index, "Name", "Bob Baker", 1), -1);
  EXPECT_EQ(INDEXGetPageIndex(s.index, "Nothing", "1001", 0), -1);

  ASSERT_EQ(INDEXClear(s.index), 1);
  EXPECT_EQ(INDEXGetAttrListPtr(s.index), nullptr);
}

TEST(KvxAsciiDriver, TakesOnlyTheTextInsideTheCaptureRectangle) {
  ostrell::test::TempDir dir;
  fx::AfpWriter w;
  w.beginDocument("AREA");
  w.beginPage("PAGE0001");
  w.textAt(1440, 1440, "inside line");
  w.textAt(1440, 4320, "outside line");
  w.endPage();
  w.endDocument();
  Session s(dir, w.bytes());
  ASSERT_TRUE(s.openAndScan());
  const std::string txt = (dir / "area.txt").string();
  KvxExtFile* file = FLTEFileOpen(txt.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  KvxTextTarget target{file, 0};
  s.app()[KVX_APP_TEXT_TARGET] = &target;
  // The first line stands at 720, 720 and falls inside the corners (600, 600) and (4000, 800). The
  // second is at 4320 / 2 = 2160 down and falls outside.
  s.captureA = KvxPoint{600, 600};  // logical units: half an inch around the first line
  s.captureB = KvxPoint{4000, 800};
  KvxODrv* ascii = GetAscODrv(s.mapper);
  ODASetOdAppData(ascii, s.app().data());
  BDTSetODrv(s.docSt, ascii);
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  // Put back before the ASCII driver is deleted, since the document state would otherwise keep
  // pointing at it.
  BDTSetODrv(s.docSt, s.driver);
  DeleteAscODrv(ascii);
  s.app()[KVX_APP_TEXT_TARGET] = nullptr;
  EXPECT_EQ(FLTEFileClose(file), 1);
  EXPECT_EQ(ostrell::test::TempDir::read(txt), "inside line\n\f");
}

}  // namespace

// Page 1 of two carries a link to page 2 by name and one to another file; page 2 none.
Bytes linkedPages() {
  fx::AfpWriter w;
  w.beginDocument("LINKS");
  w.beginPage("PAGE0001");
  w.textAt(1440, 1440, "See page two");
  std::string accented;
  for (int i = 0; i < 30; ++i) accented += "\xC3\xA9";  // 60 bytes of UTF-8, two a character
  // Position first, then size, so this area reaches from 2880, 1440 to 4320, 2160. Its target
  // names a page and no file, which makes it a link inside the document.
  w.link(2880, 1440, 1440, 720, fx::LinkTarget{accented, "", "", "PAGE0002"});
  // The closing 2 is a page counted from 0; the mark's record gives it as "3".
  w.link(7200, 10000, 1440, 1440, fx::LinkTarget{"Other", "OTHER.AFP", "VIEW.SH", "", 2});
  w.endPage();
  w.beginPage("PAGE0002");
  w.textAt(1440, 1440, "Page two");
  w.endPage();
  w.endDocument();
  return w.bytes();
}

TEST(KvxMarks, TheConvertedPageGivesItsMarksAtTheirPlaceInTheRecordLayout) {
  ostrell::test::TempDir dir;
  Session s(dir, linkedPages());
  ASSERT_TRUE(s.openAndScan());
  // Marks come from a conversion, so before the first one there is nothing to find at any point.
  EXPECT_EQ(BDT_MRK_FindRotatedMark(s.docSt, 2900, 1460, 5), static_cast<uint32_t>(KVX_MARK_NONE))
      << "nothing converted yet";
  ASSERT_EQ(FLTSetPos(s.filter, 0, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);

  // Points in 1/1440 inch of the page as shown; the tolerance reaches 5 of them past the edge.
  const struct {
    int32_t x, y;
    uint32_t mark;
  } points[] = {{2900, 1460, 0}, {2876, 1440, 0}, {4320, 2160, 0}, {2860, 1440, KVX_MARK_NONE},
                {8000, 11000, 1}, {100, 100, KVX_MARK_NONE}, {4400, 1800, KVX_MARK_NONE}};
  for (const auto& p : points)
    EXPECT_EQ(BDT_MRK_FindRotatedMark(s.docSt, p.x, p.y, 5), p.mark) << p.x << "," << p.y;

  // The record is one block of bytes with a terminated string at each KVX_MARK_ offset, so fields
  // are read by adding the offset and an unused one starts with a zero byte.
  const auto* inside = static_cast<const char*>(BDT_MRK_GetData(s.docSt, 0));
  ASSERT_NE(inside, nullptr);
  EXPECT_EQ(inside[KVX_MARK_FILE], '\0');
  // The page name was looked up: PAGE0002 is the second page, and the record holds its number as
  // text, counted from 1.
  EXPECT_STREQ(inside + KVX_MARK_PAGE, "2");
  EXPECT_STREQ(inside + KVX_MARK_PAGE_NAME, "PAGE0002");
  EXPECT_EQ(inside[KVX_MARK_PROGRAM], '\0');
  // The text is cut to its 54 bytes, terminator included, at a whole character.
  EXPECT_EQ(std::strlen(inside + KVX_MARK_TEXT), 52u);
  EXPECT_EQ(BDT_MRK_QueryType(s.docSt, 0), KVX_MARK_TYPE_INSIDE);

  const auto* outside = static_cast<const char*>(BDT_MRK_GetData(s.docSt, 1));
  ASSERT_NE(outside, nullptr);
  EXPECT_STREQ(outside + KVX_MARK_TEXT, "Other");
  EXPECT_STREQ(outside + KVX_MARK_FILE, "OTHER.AFP");
  EXPECT_STREQ(outside + KVX_MARK_PROGRAM, "VIEW.SH");
  EXPECT_STREQ(outside + KVX_MARK_PAGE, "3");
  EXPECT_EQ(outside[KVX_MARK_PAGE_NAME], '\0');
  EXPECT_EQ(BDT_MRK_QueryType(s.docSt, 1), KVX_MARK_TYPE_OUTSIDE);

  EXPECT_EQ(BDT_MRK_GetData(s.docSt, 2), nullptr);
  EXPECT_EQ(BDT_MRK_GetData(s.docSt, KVX_MARK_NONE), nullptr);
  EXPECT_EQ(BDT_MRK_QueryType(s.docSt, 2), 0);
  EXPECT_EQ(BDT_MRK_GetData(nullptr, 0), nullptr);
  EXPECT_EQ(BDT_MRK_FindRotatedMark(nullptr, 0, 0, 5), static_cast<uint32_t>(KVX_MARK_NONE));

  // Turned a quarter clockwise, the first mark's middle shows 15840 - 1800 across and 3600 down.
  ASSERT_EQ(BDT_MED_Landscape(s.docSt, 90), 1);
  // The marks follow the turn only once the page has been converted again, so this call must come
  // between the turn and the search.
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  EXPECT_EQ(BDT_MRK_FindRotatedMark(s.docSt, 14040, 3600, 5), 0u);
  EXPECT_EQ(BDT_MRK_FindRotatedMark(s.docSt, 3600, 1800, 5), static_cast<uint32_t>(KVX_MARK_NONE));

  // The next page's conversion leaves its own marks: none.
  ASSERT_EQ(FLTSetPos(s.filter, 1, 1), 1);
  ASSERT_EQ(FLTCvtFile(s.filter), 1);
  EXPECT_EQ(BDT_MRK_FindRotatedMark(s.docSt, 14040, 3600, 5), static_cast<uint32_t>(KVX_MARK_NONE));
  EXPECT_EQ(BDT_MRK_GetData(s.docSt, 0), nullptr);
}

// Twelve inline form definitions ahead of three pages whose text runs 0, 90 and 270 degrees; the third
// page mixes a short upright line with a longer one running upwards.
Bytes formsAndTurnedPages() {
  fx::AfpWriter w;
  w.beginResourceGroup();
  for (int i = 1; i <= 12; ++i) {
    // Two digits each, so that the last names are F1FORM10 to F1FORM12 and document order agrees
    // with the order of the names.
    const std::string name = "F1FORM" + std::string(i < 10 ? "0" : "") + std::to_string(i);
    w.beginResource(name);
    w.formDefinition(name, {{}});
    w.endResource(name);
  }
  w.endResourceGroup();
  w.beginDocument("TURNS");
  const struct {
    int degrees;
    const char* text;
  } pages[] = {{0, "Upright text"}, {90, "Running downwards"}, {270, "Running upwards, the longest"}};
  for (const auto& p : pages) {
    w.beginPage("P");
    // The third page carries two directions. The longer text must decide its turn, so "Short" has
    // to stay shorter than the other.
    if (p.degrees == 270) w.textAt(1440, 1440, "Short");
    // The direction is set before the moves, because they are measured along the axes it lays
    // down.
    w.text(fx::Ptoca().sto(p.degrees).scfl(1).amb(2880).ami(2880).text(p.text));
    w.endPage();
  }
  w.endDocument();
  return w.bytes();
}

TEST(KvxFilterForms, InlineFormDefinitionsWalkInDocumentOrderAndPagesTellTheirTurn) {
  ostrell::test::TempDir dir;
  Session s(dir, formsAndTurnedPages());
  EXPECT_EQ(FLTGetInlineFD(s.filter), nullptr) << "before the open";
  EXPECT_EQ(FLTGetPageOrientation(s.filter), KVX_ORIENT_UPRIGHT);
  ASSERT_TRUE(s.openAndScan());

  KvxList* list = FLTGetInlineFD(s.filter);
  ASSERT_NE(list, nullptr);
  std::vector<std::string> walked;
  // LLGet sets the list's place and LLGetPrevious moves it. Whatever the name suggests, the walk
  // starts at the first form of the document and goes on to later ones: F1FORM01 up to F1FORM12,
  // then null.
  for (KvxListEntry* e = LLGet(list, 0); e != nullptr; e = LLGetPrevious(list)) walked.emplace_back(e->name);
  ASSERT_EQ(walked.size(), 12u);
  EXPECT_EQ(walked.front(), "F1FORM01");
  EXPECT_EQ(walked[9], "F1FORM10");
  EXPECT_EQ(walked.back(), "F1FORM12");
  EXPECT_STREQ(LLGet(list, 11)->name, "F1FORM12");
  // The call before this one left the place on the last entry, index 11, so the walk is at its
  // end.
  EXPECT_EQ(LLGetPrevious(list), nullptr) << "nothing before the oldest";
  EXPECT_EQ(LLGet(list, 12), nullptr);
  EXPECT_EQ(LLGet(list, -1), nullptr);
  EXPECT_EQ(LLGetPrevious(nullptr), nullptr);
  EXPECT_EQ(FLTGetInlineFD(s.filter), list) << "one list for the filter's life";

  // Text written at 90 degrees is reported as 270 and text at 270 as 90; the two make up a full
  // turn.
  const int32_t turns[] = {KVX_ORIENT_UPRIGHT, KVX_ORIENT_270, KVX_ORIENT_90};
  for (int page = 0; page < 3; ++page) {
    // Positioning is enough: the turn is asked for without any conversion of the page.
    ASSERT_EQ(FLTSetPos(s.filter, page, 1), 1);
    EXPECT_EQ(FLTGetPageOrientation(s.filter), turns[page]) << "page " << page;
  }
  EXPECT_EQ(FLTGetPageOrientation(nullptr), KVX_ORIENT_UPRIGHT);
}

TEST(KvxFilterForms, ADocumentWithoutInlineFormDefinitionsGivesNoList) {
  ostrell::test::TempDir dir;
  Session s(dir, linkedPages());
  ASSERT_TRUE(s.openAndScan());
  EXPECT_EQ(FLTGetInlineFD(s.filter), nullptr);
  EXPECT_EQ(FLTGetInlineFD(nullptr), nullptr);
}
