// The AFP printer driver's jobs: the overlay or page segment they write is
// one the document core shows where a page includes it, trimmed to the area
// the margins leave; a job without a file, or withdrawn, leaves none.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_port.h"
#include "outside/afp/driver/afp_printer_driver.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_document.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

namespace afp = ostrell::afp;
namespace afpdrv = ostrell::afpdrv;
namespace print = ostrell::print;
namespace gdi = ostrell::gdi;
namespace fx = ostrell::test::afp;

class AfpPrinterDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    print::setDestinationLayer(
        std::make_unique<ostrell::test::FakeDestinations>(std::make_shared<ostrell::test::FakeDestinations::Shared>()));
    ASSERT_TRUE(afpdrv::install());
    ASSERT_TRUE(afpdrv::install()) << "a second install finds it listed";
  }
  void TearDown() override {
    print::removeDestination(afpdrv::kPrinterName);
    print::setDestinationLayer(nullptr);
  }
  // Letter paper, the driver told the mode and the margins.
  print::PrinterSettings settings(const std::filesystem::path& out, int16_t mode, int16_t left, int16_t right,
                                  int16_t top, int16_t bottom) {
    print::PrinterSettings s = afpdrv::driverProperties(print::PrinterSettings{});
    s.paper = print::Paper::Custom;
    s.paperWidth = 2159;
    s.paperLength = 2794;
    s.outputFile = out.string();
    afpdrv::DriverSettings d = afpdrv::readDriverSettings(s);
    d.mode = mode;
    d.left = left;
    d.right = right;
    d.top = top;
    d.bottom = bottom;
    afpdrv::writeDriverSettings(s, d);
    return s;
  }
  // One sheet with a black square of an inch at (1, 2) inches.
  bool printSheet(const print::PrinterSettings& s) {
    auto doc = print::PrinterDocument::create(afpdrv::kPrinterName, s);
    if (!doc || !doc->start("sheet") || !doc->startPage()) return false;
    const int dpi = doc->geometry().dotsPerInch.cx;
    doc->dc()->fillRect(gdi::Rect{dpi, 2 * dpi, 2 * dpi, 3 * dpi}, gdi::Brush{gdi::BrushStyle::Solid, gdi::rgb(0, 0, 0)});
    return doc->endPage() && doc->end();
  }
  afp::Page pageIncluding(bool overlay, const std::string& name) {
    fx::AfpWriter w;
    w.beginDocument("D");
    w.beginPage("P1");
    if (overlay) {
      w.includeOverlay(name, 1440, 2880);
    } else {
      w.includeSegment(name, 1440, 2880);
    }
    w.endPage();
    w.endDocument();
    afp::FolderResourceProvider provider({dir_.path()});
    afp::OpenOptions o;
    o.resources = &provider;
    afp::Status st;
    auto doc = afp::Document::open(std::make_unique<afp::MemoryPort>(w.bytes()), std::move(o), &st);
    afp::Page page;
    EXPECT_TRUE(doc) << st.message;
    if (doc) {
      EXPECT_TRUE(doc->loadPage(0, page).ok());
    }
    return page;
  }
  ostrell::test::TempDir dir_;
};

TEST_F(AfpPrinterDriver, ItsResourcesShowTheAreaWhereAPageIncludesThem) {
  struct Case {
    bool overlay;
    int16_t mode;
    const char* file;
    std::string name;
  };
  // The folder finds a resource by its name: the files are named so.
  const Case cases[] = {{true, afpdrv::kModeOverlay, "FORM1.ovl", "FORM1"},
                        {false, afpdrv::kModePageSegment, "SEG.psg", "SEG"},
                        {false, afpdrv::kModePageSegmentOld, "OLD.psg", "OLD"}};
  for (const Case& c : cases) {
    // The area of 2 x 1 inches at (1, 2) inches.
    ASSERT_TRUE(printSheet(settings(dir_.path() / c.file, c.mode, 2540, 21590 - 7620, 5080, 27940 - 7620))) << c.file;
    EXPECT_EQ(afpdrv::resourceName(c.file), c.name);
    const afp::Page page = pageIncluding(c.overlay, c.name);
    EXPECT_TRUE(page.warnings.empty()) << c.file << ": " << (page.warnings.empty() ? "" : page.warnings[0]);
    ASSERT_EQ(page.images.size(), 1u) << c.file;
    const afp::Image& image = page.images[0];
    ASSERT_TRUE(image.pdf) << c.file;
    // Included at (1, 2) inches: the area is there and 2 x 1 inches big; the
    // sheet lies moved up and left by the margins, so that the square at
    // (1, 2) inches on it falls into the area's corner.
    EXPECT_NEAR(image.clipX, 720, 1) << c.file;
    EXPECT_NEAR(image.clipY, 1440, 1) << c.file;
    EXPECT_NEAR(image.clipW, 1440, 1) << c.file;
    EXPECT_NEAR(image.clipH, 720, 1) << c.file;
    EXPECT_NEAR(image.x, 0, 1) << c.file;
    EXPECT_NEAR(image.y, 0, 1) << c.file;
    EXPECT_NEAR(image.w, 6120, 1) << c.file;
    EXPECT_NEAR(image.h, 7920, 1) << c.file;
  }
}

TEST_F(AfpPrinterDriver, AJobWithoutAFileOrWithdrawnLeavesNone) {
  print::PrinterSettings s = settings({}, afpdrv::kModeOverlay, 0, 0, 0, 0);
  s.outputFile.clear();
  auto none = print::PrinterDocument::create(afpdrv::kPrinterName, s);
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->start("nowhere")) << "the driver has no device of its own";

  const std::filesystem::path out = dir_.path() / "gone.ovl";
  auto doc = print::PrinterDocument::create(afpdrv::kPrinterName, settings(out, afpdrv::kModeOverlay, 0, 0, 0, 0));
  ASSERT_TRUE(doc && doc->start("gone") && doc->startPage() && doc->endPage());
  // The file takes its name only once the job is whole; withdrawn, nothing of it is left.
  EXPECT_FALSE(std::filesystem::exists(out));
  doc->abort();
  EXPECT_FALSE(std::filesystem::exists(out));
  for (const auto& e : std::filesystem::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().find("gone.ovl"), std::string::npos) << e.path();

  EXPECT_FALSE(printSheet(settings(dir_.path() / "none" / "x.ovl", afpdrv::kModeOverlay, 0, 0, 0, 0)));
}

// Settings without the driver's part, with another's, or with too short a
// one give the driver's defaults; its own part comes back as written.
TEST_F(AfpPrinterDriver, ItsSettingsRoundTripAndDefaultWhenAbsent) {
  print::PrinterSettings s;
  EXPECT_EQ(afpdrv::readDriverSettings(s).mode, afpdrv::kModeOverlay);
  ASSERT_TRUE(s.setPrivateBlock("another", std::vector<uint8_t>(20, 0xFF)));
  EXPECT_EQ(afpdrv::readDriverSettings(s).left, 0);
  ASSERT_TRUE(s.setPrivateBlock(afpdrv::kDriverName, std::vector<uint8_t>(12, 0xFF)));
  EXPECT_EQ(afpdrv::readDriverSettings(s).left, 0);
  afpdrv::DriverSettings d = afpdrv::readDriverSettings(afpdrv::driverProperties(print::PrinterSettings{}));
  d.mode = afpdrv::kModePageSegment;
  d.left = -5;
  d.bottom = 32767;
  afpdrv::writeDriverSettings(s, d);
  const auto back = print::PrinterSettings::fromBytes(s.toBytes());
  ASSERT_TRUE(back);
  EXPECT_EQ(afpdrv::readDriverSettings(*back), d);
  EXPECT_EQ(afpdrv::resourceName("/tmp/a.b/Form-1.ovl"), "FORM1");
  EXPECT_EQ(afpdrv::resourceName("/tmp/a.b/Überweisung 7.ovl"), "BERWEISU");
}

}  // namespace
