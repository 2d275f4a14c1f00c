// The AFP printer driver's settings, its jobs and the resource they write.
#include "outside/afp/driver/afp_printer_driver.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "platform/print/destinations.h"

namespace ostrell::afpdrv {

namespace {

namespace sf {
constexpr uint32_t BMO = 0xD3A8DF, EMO = 0xD3A9DF, BPS = 0xD3A85F, EPS = 0xD3A95F;
constexpr uint32_t BAG = 0xD3A8C9, EAG = 0xD3A9C9, PGD = 0xD3A6AF;
constexpr uint32_t BOC = 0xD3A892, EOC = 0xD3A992, OCD = 0xD3EE92, MCD = 0xD3AB92;
constexpr uint32_t BOG = 0xD3A8C7, EOG = 0xD3A9C7, OBD = 0xD3A66B, OBP = 0xD3AC6B;
}  // namespace sf

// What the driver fills its own first bytes with.
constexpr std::array<uint8_t, 10> kHead = {'A', 'F', 'P', 'D', 'R', 'V', 0, 1, 0, 0};
// A structured field carries at most this much data after its 8-byte introducer.
constexpr std::size_t kMostFieldData = 32759;
// A job bigger than this is refused rather than held: an overlay is one sheet.
constexpr std::size_t kMostPages = 64u << 20;
// Measures in the resource count 14400 to 10 inches (1440 an inch), the
// units pages mostly use: a page segment's offsets are read in the units of
// the page that includes it.
constexpr uint8_t kInchBase = 0x00;
constexpr uint16_t kUnitsPerBase = 14400;

int twips(int hundredthsMm) { return static_cast<int>(std::lround(hundredthsMm * 1440.0 / 2540.0)); }

void put16le(std::vector<uint8_t>& out, std::size_t at, int16_t v) {
  out[at] = static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF);
  out[at + 1] = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
}
int16_t get16le(std::span<const uint8_t> in, std::size_t at) {
  return static_cast<int16_t>(in[at] | (in[at + 1] << 8));
}

class Writer {
 public:
  void field(uint32_t id, std::span<const uint8_t> data) {
    const std::size_t len = 8 + data.size();
    const uint8_t head[9] = {0x5A, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len),
                             static_cast<uint8_t>(id >> 16), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id),
                             0, 0, 0};
    out.insert(out.end(), head, head + 9);
    out.insert(out.end(), data.begin(), data.end());
  }
  void small(uint32_t id, std::initializer_list<uint8_t> data) {
    field(id, std::span<const uint8_t>(data.begin(), data.size()));
  }
  std::vector<uint8_t> out;
};

void push16(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  b.push_back(static_cast<uint8_t>(v & 0xFF));
}
void push24(std::vector<uint8_t>& b, int v) {
  b.push_back(static_cast<uint8_t>((v >> 16) & 0xFF));
  b.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
  b.push_back(static_cast<uint8_t>(v & 0xFF));
}

// The name in EBCDIC, padded with blanks to 8. Names hold only letters and
// digits (resourceName), which is all this needs to map.
std::vector<uint8_t> ebcdicName(std::string_view name) {
  std::vector<uint8_t> out(8, 0x40);
  for (std::size_t k = 0; k < name.size() && k < 8; ++k) {
    const char c = name[k];
    if (c >= '0' && c <= '9') out[k] = static_cast<uint8_t>(0xF0 + (c - '0'));
    else if (c >= 'A' && c <= 'I') out[k] = static_cast<uint8_t>(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') out[k] = static_cast<uint8_t>(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') out[k] = static_cast<uint8_t>(0xE2 + (c - 'S'));
  }
  return out;
}

// The object classification of a one-page PDF: the registered object id
// 1.3.18.0.4.1.1.25, in a 16-byte field.
std::vector<uint8_t> pdfClassification() {
  std::vector<uint8_t> t = {24, 0x10, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,
                            0x06, 0x07, 0x2B, 0x12, 0x00, 0x04, 0x01, 0x01, 0x19};
  t.resize(24, 0x00);
  return t;
}

class ResourceJob : public print::JobSink {
 public:
  ResourceJob(std::unique_ptr<print::JobSink> file, const print::PrinterSettings& settings)
      : file_(std::move(file)), settings_(settings) {}
  ~ResourceJob() override {
    if (file_) abort();
  }
  bool write(std::span<const unsigned char> bytes) override {
    if (!file_ || pages_.size() + bytes.size() > kMostPages) return false;
    pages_.insert(pages_.end(), bytes.begin(), bytes.end());
    return true;
  }
  bool finish() override {
    if (!file_) return false;
    const std::vector<uint8_t> resource =
        makeResource(readDriverSettings(settings_), settings_, resourceName(settings_.outputFile), pages_);
    std::unique_ptr<print::JobSink> file = std::move(file_);
    if (!file->write(resource)) {
      file->abort();
      return false;
    }
    return file->finish();
  }
  void abort() override {
    if (file_) file_->abort();
    file_.reset();
  }

 private:
  std::unique_ptr<print::JobSink> file_;
  print::PrinterSettings settings_;
  std::vector<uint8_t> pages_;
};

std::unique_ptr<print::JobSink> startJob(const print::PrinterInfo&, const std::string&,
                                         const print::PrinterSettings& settings) {
  // The driver has no device of its own: a job without a file has nowhere to go.
  if (settings.outputFile.empty()) return nullptr;
  std::unique_ptr<print::JobSink> file = print::startFileJob(settings.outputFile);
  if (!file) return nullptr;
  return std::make_unique<ResourceJob>(std::move(file), settings);
}

}  // namespace

std::vector<uint8_t> DriverSettings::toBytes() const {
  std::vector<uint8_t> out(kPrivateSize, 0);
  std::copy(head.begin(), head.end(), out.begin());
  put16le(out, 10, mode);
  put16le(out, 12, left);
  put16le(out, 14, right);
  put16le(out, 16, top);
  put16le(out, 18, bottom);
  return out;
}

DriverSettings readDriverSettings(const print::PrinterSettings& settings) {
  DriverSettings d;
  d.head = kHead;
  const auto block = settings.privateBlock(kDriverName);
  if (!block || block->size() < kPrivateSize) return d;
  std::copy(block->begin(), block->begin() + 10, d.head.begin());
  d.mode = get16le(*block, 10);
  d.left = get16le(*block, 12);
  d.right = get16le(*block, 14);
  d.top = get16le(*block, 16);
  d.bottom = get16le(*block, 18);
  return d;
}

void writeDriverSettings(print::PrinterSettings& settings, const DriverSettings& driver) {
  settings.setPrivateBlock(kDriverName, driver.toBytes());
}

print::PrinterSettings driverProperties(print::PrinterSettings settings) {
  const auto block = settings.privateBlock(kDriverName);
  if (!block || block->size() < kPrivateSize) writeDriverSettings(settings, readDriverSettings(settings));
  return settings;
}

bool install() {
  if (print::findPrinter(kPrinterName)) return true;
  print::PrinterInfo p;
  p.name = kPrinterName;
  p.port = kPort;
  p.driver = "AFP overlay and page segment writer";
  return print::addDestination(p, startJob) || print::findPrinter(kPrinterName).has_value();
}

std::string resourceName(std::string_view path) {
  std::string_view file = path;
  if (const std::size_t slash = file.find_last_of("/\\"); slash != std::string_view::npos) file.remove_prefix(slash + 1);
  if (const std::size_t dot = file.find('.'); dot != std::string_view::npos) file = file.substr(0, dot);
  std::string name;
  for (const char c : file) {
    if (name.size() == 8) break;
    if (c >= 'a' && c <= 'z') name += static_cast<char>(c - 'a' + 'A');
    else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) name += c;
  }
  return name;
}

std::vector<uint8_t> makeResource(const DriverSettings& driver, const print::PrinterSettings& settings,
                                  std::string_view name, std::span<const uint8_t> pages) {
  const std::vector<uint8_t> ebcdic = ebcdicName(name);
  // The sheet as printed, in hundredths of a millimetre, and the area the
  // margins leave of it (at least one unit each way).
  int sheetW = settings.paperWidth * 10, sheetH = settings.paperLength * 10;
  if (settings.orientation == print::Orientation::Landscape) std::swap(sheetW, sheetH);
  const int areaW = std::max(1, twips(sheetW - driver.left - driver.right));
  const int areaH = std::max(1, twips(sheetH - driver.top - driver.bottom));

  Writer w;
  const bool overlay = driver.overlay();
  w.field(overlay ? sf::BMO : sf::BPS, ebcdic);
  if (overlay) {
    w.small(sf::BAG, {});
    std::vector<uint8_t> pgd = {kInchBase, kInchBase};
    push16(pgd, kUnitsPerBase);
    push16(pgd, kUnitsPerBase);
    push24(pgd, areaW);
    push24(pgd, areaH);
    push24(pgd, 0);
    w.field(sf::PGD, pgd);
    w.small(sf::EAG, {});
  }
  std::vector<uint8_t> boc = ebcdic;
  boc.push_back(0);
  boc.push_back(0);
  const std::vector<uint8_t> classification = pdfClassification();
  boc.insert(boc.end(), classification.begin(), classification.end());
  w.field(sf::BOC, boc);
  w.field(sf::BOG, ebcdic);
  std::vector<uint8_t> obd = {8, 0x4B, kInchBase, kInchBase};
  push16(obd, kUnitsPerBase);
  push16(obd, kUnitsPerBase);
  obd.insert(obd.end(), {9, 0x4C, 0x02});
  push24(obd, areaW);
  push24(obd, areaH);
  w.field(sf::OBD, obd);
  // The area sits at the resource's corner; the sheet is moved up and left
  // by the top and left margins, and what lies outside the area is trimmed.
  std::vector<uint8_t> obp = {0x01, 23};
  push24(obp, 0);
  push24(obp, 0);
  obp.insert(obp.end(), {0x00, 0x00, 0x2D, 0x00, 0x00});
  push24(obp, -twips(driver.left));
  push24(obp, -twips(driver.top));
  obp.insert(obp.end(), {0x00, 0x00, 0x2D, 0x00, 0x01});
  w.field(sf::OBP, obp);
  w.small(sf::MCD, {0x00, 0x05, 0x03, 0x04, 0x10});  // position and trim
  w.field(sf::EOG, ebcdic);
  for (std::size_t at = 0; at < pages.size(); at += kMostFieldData)
    w.field(sf::OCD, pages.subspan(at, std::min(kMostFieldData, pages.size() - at)));
  w.field(sf::EOC, ebcdic);
  w.field(overlay ? sf::EMO : sf::EPS, ebcdic);
  return std::move(w.out);
}

}  // namespace ostrell::afpdrv
