// Printers, the settings record and the printer document: records read back
// whole or refused, the page geometry of each orientation, what CUPS's
// destination list becomes, and jobs read back from their PDF.
#include <gtest/gtest.h>

#include <cups/cups.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/os/process.h"
#include "platform/print/cups_convert.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_document.h"
#include "platform/registry/registry.h"
#include "tests/platform/print/fake_destinations.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

using print::PrinterSettings;

// Runs a program and hands back what it printed. A non-zero exit status is recorded as a failure
// naming the program, but the output is still returned, so the caller's own checks run on it too.
std::string run(const std::vector<std::string>& argv) {
  const os::ProgramOutput out = os::runProgramForOutput(argv);
  EXPECT_EQ(out.status, 0) << argv[0];
  return out.output;
}

// Finds the page count in pdfinfo's report. "Pages:" is six characters long, so parsing starts
// right behind it, and std::stoi skips the blanks that pad the number. A report without that label
// gives -1, which no expected count equals.
int pdfPages(const std::string& path) {
  const std::string info = run({"pdfinfo", path});
  const size_t at = info.find("Pages:");
  return at == std::string::npos ? -1 : std::stoi(info.substr(at + 6));
}

std::string pdfPageSize(const std::string& path) {
  const std::string info = run({"pdfinfo", path});
  const size_t at = info.find("Page size:");
  if (at == std::string::npos) return {};
  const size_t end = info.find(" pts", at);
  std::string size = info.substr(at + 10, end - at - 10);
  return size.substr(size.find_first_not_of(' '));
}

// Prints numbered pages on a document that has already been started; ending or aborting the job is
// left to the caller. The numbers count from 1, so finding "PRINTED PAGE 3" in the PDF's text
// shows that the third page arrived. A failed assertion leaves this helper only, and the calling
// test goes on.
void drawPages(print::PrinterDocument& doc, int pages) {
  for (int p = 1; p <= pages; ++p) {
    ASSERT_TRUE(doc.startPage());
    // The font is selected anew on each page, so no page depends on a selection carried over from
    // the one before.
    gdi::LogFont font;
    font.height = -60;
    font.faceName = "Courier New";
    doc.dc()->selectFont(font);
    doc.dc()->textOut({100, 100}, "PRINTED PAGE " + std::to_string(p));
    ASSERT_TRUE(doc.endPage());
  }
}

TEST(PrinterSettingsRecord, ReadsBackWhatItWrote) {
  PrinterSettings s;
  s.orientation = print::Orientation::Landscape;
  s.copies = 3;
  s.setPaper(print::Paper::Letter);
  s.dotsPerInch = 600;
  // The blank in the path checks that the record keeps the path whole instead of splitting it at
  // spaces.
  s.outputFile = "/tmp/out put.pdf";
  const auto back = PrinterSettings::fromBytes(s.toBytes());
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, s);
  // Sizes are held in tenths of a millimetre: Letter is 215.9 by 279.4 mm, hence 2159 and 2794.
  EXPECT_EQ(back->paperWidth, 2159);
  EXPECT_EQ(back->paperLength, 2794);
}

TEST(PrinterSettingsRecord, RefusesDamagedOrOutOfRangeRecords) {
  // The sound record that the cases below damage. Its path is not empty, so that the record ends
  // in path bytes for the cases that cut or overwrite the last byte.
  const std::vector<uint8_t> good = [] {
    PrinterSettings s;
    s.outputFile = "abc";
    return s.toBytes();
  }();
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Each case breaks one thing. The byte positions are those of the record's layout: the magic
  // from 0, the version at 4, the orientation at 6, the copies at 8 and the path's length at 18.
  // Setting byte 18 to 0xFF claims at least 255 path bytes where three follow. A change of layout
  // has to move these positions too, or a case may damage another field than the one it names.
  const Case cases[] = {
      {"empty", [](auto& b) { b.clear(); }},
      {"cut short", [](auto& b) { b.resize(10); }},
      {"cut in the path", [](auto& b) { b.pop_back(); }},
      {"a byte too many", [](auto& b) { b.push_back(0); }},
      {"wrong magic", [](auto& b) { b[0] = 'X'; }},
      {"unknown version", [](auto& b) { b[4] = 9; }},
      {"orientation 3", [](auto& b) { b[6] = 3; }},
      {"no copies", [](auto& b) { b[8] = 0; }},
      {"path longer than the record", [](auto& b) { b[18] = 0xFF; }},
      {"NUL in the path", [](auto& b) { b.back() = 0; }},
  };
  // Without this check the refusals below would prove nothing, as a record that was bad from the
  // start would be refused as well.
  ASSERT_TRUE(PrinterSettings::fromBytes(good).has_value());
  for (const Case& c : cases) {
    // A fresh copy for each case keeps the damage from adding up.
    std::vector<uint8_t> bytes = good;
    c.damage(bytes);
    EXPECT_FALSE(PrinterSettings::fromBytes(bytes).has_value()) << c.what;
  }
}

TEST(PrinterSettingsRecord, TheStoreKeepsOneRecordPerPrinterAndDamageGivesDefaults) {
  TempDir dir;
  Registry store(dir.path(), 0600);
  PrinterSettings s;
  s.copies = 7;
  // A backslash parts keys in a registry path, so a printer name holding one tests that the
  // settings are still found under the whole name.
  ASSERT_TRUE(print::writePrinterSettings(store, "Office\\Laser", s));
  EXPECT_EQ(print::readPrinterSettings(store, "Office\\Laser").copies, 7);
  EXPECT_EQ(print::readPrinterSettings(store, "Other"), PrinterSettings{});
  const std::vector<uint8_t> junk = {1, 2, 3};
  // Three bytes are no record, yet they lie where this printer's settings are looked for. The read
  // has to fall back to the defaults and not fail or return something half read.
  ASSERT_TRUE(store.writeBinary(print::printerSettingsKey("Other"), "Settings", junk).ok());
  EXPECT_EQ(print::readPrinterSettings(store, "Other"), PrinterSettings{});
}

TEST(PageGeometryTest, OrientationTurnsTheSheetAndItsMargins) {
  PrinterSettings s;  // A4 at 300 dpi
  print::DeviceMargins m{100, 50, 0, 0};  // 10 mm left, 5 mm top
  print::PageGeometry g = print::pageGeometry(s, m);
  // A4 is 2100 by 2970 tenths of a millimetre, and a length becomes dots as tenths * 300 / 254,
  // cut to a whole number: 2480.3 gives 2480 and 3507.9 gives 3507. The margins go the same way:
  // 100 gives 118 and 50 gives 59.
  EXPECT_EQ(g.paper, (gdi::Size{2480, 3507}));
  EXPECT_EQ(g.offset, (gdi::Point{118, 59}));
  EXPECT_EQ(g.printable, (gdi::Size{2480 - 118, 3507 - 59}));
  s.orientation = print::Orientation::Landscape;
  g = print::pageGeometry(s, m);
  EXPECT_EQ(g.paper, (gdi::Size{3507, 2480}));
  // The portrait top becomes the left edge, the portrait left the bottom.
  EXPECT_EQ(g.offset, (gdi::Point{59, 0}));
  // The turned sheet loses 59 dots of its width to the portrait top margin and 118 of its height
  // to the portrait left margin. The latter now lies at the bottom, which is why the offset above
  // is 0 downwards.
  EXPECT_EQ(g.printable, (gdi::Size{3507 - 59, 2480 - 118}));
}

TEST(CupsDestinationList, PrintersKeepNameDefaultAndDeviceUriAsPort) {
  // Zeroed entries start with no options and a null option pointer, the empty list that
  // cupsAddOption extends.
  cups_dest_t dests[3] = {};
  dests[0].name = const_cast<char*>("laser");
  // cupsAddOption may move the option array and returns the new count, so both have to be stored
  // back at every call.
  dests[0].num_options = cupsAddOption("device-uri", "socket://127.0.0.1:9100", dests[0].num_options, &dests[0].options);
  dests[0].num_options =
      cupsAddOption("printer-make-and-model", "Generic PDF", dests[0].num_options, &dests[0].options);
  dests[1].name = const_cast<char*>("laser");
  // An entry with an instance is a saved set of options for the same printer, not a printer of its
  // own. It must not show up in the list, so three entries become two.
  dests[1].instance = const_cast<char*>("duplex");
  dests[2].name = const_cast<char*>("ink");
  dests[2].is_default = 1;
  const std::vector<print::PrinterInfo> list = print::detail::printersFromCups(3, dests);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].name, "laser");
  EXPECT_EQ(list[0].port, "socket://127.0.0.1:9100");
  EXPECT_EQ(list[0].driver, "Generic PDF");
  EXPECT_FALSE(list[0].isDefault);
  EXPECT_EQ(list[1].name, "ink");
  EXPECT_TRUE(list[1].isDefault);
  // No device-uri was given for this one, and that yields an empty port rather than a dropped
  // printer.
  EXPECT_EQ(list[1].port, "");
  // Only the options were allocated by CUPS. The names are string literals, so cupsFreeDests,
  // which frees names as well, must not be used here.
  cupsFreeOptions(dests[0].num_options, dests[0].options);
}

// Puts a fake destination layer with two printers, "laser" and the default "ink", in place of the
// real one for the length of a test. The state is shared between the fake and the fixture, so a
// test can change the printers or look at the jobs after the layer has been handed over.
class PrinterDocumentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    shared_ = std::make_shared<FakeDestinations::Shared>();
    print::PrinterInfo laser;
    laser.name = "laser";
    laser.port = "socket://127.0.0.1:9100";
    print::PrinterInfo ink;
    ink.name = "ink";
    ink.isDefault = true;
    shared_->printers = {laser, ink};
    print::setDestinationLayer(std::make_unique<FakeDestinations>(shared_));
  }
  // The layer is set for the whole process; resetting it keeps the fake from reaching tests that
  // run later.
  void TearDown() override { print::setDestinationLayer(nullptr); }
  std::shared_ptr<FakeDestinations::Shared> shared_;
  TempDir dir_;
};

TEST_F(PrinterDocumentTest, TheListEndsWithTheFilePrinterAndTheDefaultIsTheLayers) {
  const std::vector<print::PrinterInfo> list = print::listPrinters();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list.back().name, print::kFilePrinterName);
  EXPECT_EQ(list.back().port, print::kFilePrinterPort);
  EXPECT_EQ(print::defaultPrinter().name, "ink");
  EXPECT_FALSE(print::findPrinter("nowhere").has_value());
  // The list is asked for again at every call, so emptying the layer shows at once, and the file
  // printer steps in as the default.
  shared_->printers.clear();
  EXPECT_EQ(print::defaultPrinter().name, print::kFilePrinterName);
}

TEST_F(PrinterDocumentTest, AJobStreamsItsPdfToThePrinterAndAnAbortWithdrawsIt) {
  PrinterSettings s;
  s.copies = 2;
  auto doc = print::PrinterDocument::create("laser", s);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->start("Invoice 7"));
  drawPages(*doc, 3);
  ASSERT_TRUE(doc->end());
  ASSERT_EQ(shared_->jobs.size(), 1u);
  // This refers into the shared job list, and its last use comes before the next job is started.
  const FakeJob& job = shared_->jobs[0];
  EXPECT_EQ(job.title, "Invoice 7");
  EXPECT_EQ(job.copies, 2);
  EXPECT_TRUE(job.finished);
  EXPECT_FALSE(job.aborted);
  const std::string pdf = (dir_ / "job.pdf").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before pdfinfo opens it.
  std::ofstream(pdf, std::ios::binary) << job.bytes;
  EXPECT_EQ(pdfPages(pdf), 3);
  EXPECT_NE(run({"pdftotext", pdf, "-"}).find("PRINTED PAGE 3"), std::string::npos);

  auto aborted = print::PrinterDocument::create("laser", s);
  ASSERT_TRUE(aborted->start("Cancelled"));
  drawPages(*aborted, 1);
  aborted->abort();
  EXPECT_TRUE(shared_->jobs[1].aborted);
  EXPECT_FALSE(shared_->jobs[1].finished);

  shared_->refuseJobs = true;
  // A printer that takes no jobs still gives a document; the refusal comes from start(). An
  // unknown printer name is refused earlier, by create() itself.
  auto refused = print::PrinterDocument::create("laser", s);
  EXPECT_FALSE(refused->start("Refused"));
  EXPECT_EQ(print::PrinterDocument::create("nowhere", s), nullptr);
}

TEST_F(PrinterDocumentTest, TheFilePrinterWritesThePdfAndRemovesAnAbortedOne) {
  PrinterSettings s;
  EXPECT_EQ(print::PrinterDocument::create(print::kFilePrinterName, s), nullptr) << "no target file";
  s.outputFile = (dir_ / "out.pdf").string();
  s.orientation = print::Orientation::Landscape;
  auto doc = print::PrinterDocument::create(print::kFilePrinterName, s);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->start("To a file"));
  // The context already has the turned sheet: A4 at 300 dpi is 2480 by 3507 dots upright, 3507 by
  // 2480 on its side.
  EXPECT_EQ(doc->dc()->physicalPageSize(), (gdi::Size{3507, 2480}));
  EXPECT_EQ(doc->dc()->unitsPerInch(), (gdi::Size{300, 300}));
  drawPages(*doc, 2);
  ASSERT_TRUE(doc->end());
  EXPECT_EQ(pdfPages(s.outputFile), 2);
  // PDF points are 1/72 inch, so 3507 dots at 300 dpi are 3507 * 72 / 300 = 841.68 points, and
  // 2480 dots are 595.2.
  EXPECT_EQ(pdfPageSize(s.outputFile), "841.68 x 595.2");
  EXPECT_NE(run({"pdftotext", s.outputFile, "-"}).find("PRINTED PAGE 2"), std::string::npos);

  s.outputFile = (dir_ / "gone.pdf").string();
  auto gone = print::PrinterDocument::create(print::kFilePrinterName, s);
  ASSERT_TRUE(gone->start("Gone"));
  drawPages(*gone, 1);
  gone->abort();
  EXPECT_FALSE(std::filesystem::exists(s.outputFile));
}

// The file printed to is the user's to share: an ordinary new file, as the
// umask leaves it.
TEST_F(PrinterDocumentTest, TheFilePrintedToIsAnOrdinaryFileUnderTheUmask) {
  // The umask belongs to the whole process, so the old one is kept and put back by the destructor,
  // also when an assertion leaves the test early.
  struct UmaskFor {
    mode_t kept = ::umask(002);
    ~UmaskFor() { ::umask(kept); }
  } mask;
  PrinterSettings s;
  s.outputFile = (dir_ / "shared.pdf").string();
  auto doc = print::PrinterDocument::create(print::kFilePrinterName, s);
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->start("Shared"));
  drawPages(*doc, 1);
  ASSERT_TRUE(doc->end());
  struct stat st {};
  ASSERT_EQ(::stat(s.outputFile.c_str(), &st), 0);
  // A new file asks for 0666, and the mask 002 takes away writing by others, which leaves 0664.
  // The mask 07777 lets the check notice set-id and sticky bits as well.
  EXPECT_EQ(st.st_mode & 07777, 0664u);
}

// A program's private block in the record: written and read back through
// the store byte for byte; another program reading the record does not get it.
TEST(PrinterSettingsRecord, APrivateBlockRoundTripsForItsOwnerOnly) {
  TempDir dir;
  Registry store(dir.path(), 0600);
  PrinterSettings s;
  s.copies = 3;
  std::vector<uint8_t> block;
  // As 131 is odd, i * 131 runs through all 256 byte values before it repeats. At 600 bytes the
  // block's length also needs more than one byte of the record's length field.
  for (int i = 0; i < 600; ++i) block.push_back(static_cast<uint8_t>((i * 131) % 256));  // zeros and 0xFF included
  ASSERT_TRUE(s.setPrivateBlock("kvxwinvw", block));
  ASSERT_TRUE(print::writePrinterSettings(store, "AFP printer", s));
  const std::optional<std::vector<uint8_t>> stored =
      store.readBinary(print::printerSettingsKey("AFP printer"), "Settings");
  ASSERT_TRUE(stored.has_value());
  EXPECT_EQ(*stored, s.toBytes());

  const PrinterSettings mine = print::readPrinterSettings(store, "AFP printer", "kvxwinvw");
  ASSERT_TRUE(mine.privateBlock("kvxwinvw").has_value());
  const std::span<const uint8_t> back = *mine.privateBlock("kvxwinvw");
  EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.end()), block);
  // Reading as the owner loses nothing: the settings compare equal and give the same bytes as the
  // stored record.
  EXPECT_EQ(mine, s);
  EXPECT_EQ(mine.toBytes(), *stored);

  // The same record read under another program's name. The block is left out altogether, so even
  // asking for it by its real owner's name finds nothing.
  const PrinterSettings theirs = print::readPrinterSettings(store, "AFP printer", "qvrgui32");
  EXPECT_FALSE(theirs.privateBlock("qvrgui32").has_value());
  EXPECT_FALSE(theirs.privateBlock("kvxwinvw").has_value());
  EXPECT_TRUE(theirs.privateData.empty());
  EXPECT_EQ(theirs.copies, 3) << "the rest of the record is everyone's";
  // A record without a block is still the first version's.
  EXPECT_EQ(PrinterSettings{}.toBytes()[4], 1);

  // An empty owner, an owner one character over the limit and data one byte over the limit are
  // each refused, and a refused call leaves no owner behind.
  PrinterSettings refused;
  EXPECT_FALSE(refused.setPrivateBlock("", block));
  EXPECT_FALSE(refused.setPrivateBlock(std::string(print::kMostPrivateOwner + 1, 'x'), block));
  EXPECT_FALSE(refused.setPrivateBlock("kvxwinvw", std::vector<uint8_t>(print::kMostPrivateData + 1)));
  EXPECT_TRUE(refused.privateOwner.empty());
}

TEST(PrinterSettingsRecord, DamagedPrivateBlocksAreRefused) {
  PrinterSettings s;
  ASSERT_TRUE(s.setPrivateBlock("kvxwinvw", std::vector<uint8_t>{1, 2, 3}));
  const std::vector<uint8_t> good = s.toBytes();
  ASSERT_TRUE(PrinterSettings::fromBytes(good).has_value());
  // Counted back from the end of the record: 3 bytes of data, 4 for the data's length, 8 for the
  // name "kvxwinvw" and 2 for the name's length. So ownerAt + 2 is the name and ownerAt + 10 the
  // data's length, the two places the cases below cut or change.
  const size_t ownerAt = good.size() - 3 - 4 - 8 - 2;  // the owner's length
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"cut in the data", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"cut before the data's length", std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(ownerAt) + 10)},
      {"no owner", [&] { auto b = good; b[ownerAt] = 0; return b; }()},
      {"more data than given", [&] { auto b = good; b[ownerAt + 2 + 8] = 4; return b; }()},
      {"bytes after the data", [&] { auto b = good; b.push_back(0); return b; }()},
  };
  for (const Case& c : cases) EXPECT_FALSE(PrinterSettings::fromBytes(c.bytes).has_value()) << c.what;
}

// A destination a program adds is listed before the file printer and prints
// through the program's own jobs.
TEST_F(PrinterDocumentTest, AProgramAddsADestinationOfItsOwn) {
  std::vector<std::string> titles;
  // Takes the place of the layer's own job start: it notes which printer and title it was called
  // with and sends the PDF to a file. It holds references to this test's locals, so the
  // destination must not outlive them.
  auto start = [&](const print::PrinterInfo& p, const std::string& title, const PrinterSettings&) {
    titles.push_back(p.name + ": " + title);
    return print::startFileJob((dir_ / "afp.pdf").string());
  };
  print::PrinterInfo afp;
  afp.name = "AFP printer";
  afp.port = "AFP:";
  ASSERT_TRUE(print::addDestination(afp, start));
  EXPECT_FALSE(print::addDestination(afp, start)) << "a name already listed";
  print::PrinterInfo laser;
  laser.name = "laser";
  EXPECT_FALSE(print::addDestination(laser, start)) << "a printer of the layer";
  const std::vector<print::PrinterInfo> list = print::listPrinters();
  // The layer's two printers come first, then the added one, then the file printer.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[2].name, "AFP printer");
  EXPECT_EQ(list[3].name, print::kFilePrinterName);

  auto doc = print::PrinterDocument::create("AFP printer", PrinterSettings{});
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->start("Statement"));
  drawPages(*doc, 1);
  ASSERT_TRUE(doc->end());
  EXPECT_EQ(titles, (std::vector<std::string>{"AFP printer: Statement"}));
  EXPECT_EQ(pdfPages((dir_ / "afp.pdf").string()), 1);
  EXPECT_TRUE(shared_->jobs.empty()) << "nothing went to the layer";

  // Added destinations are kept apart from the fake layer, so they are taken out by name.
  print::removeDestination("AFP printer");
  EXPECT_FALSE(print::findPrinter("AFP printer").has_value());
}

}  // namespace
}  // namespace ostrell::test
