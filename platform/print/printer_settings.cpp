// The printer settings record and the page geometry.
#include "platform/print/printer_settings.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/registry.h"

namespace ostrell::print {

namespace {

constexpr uint8_t kMagic[4] = {'O', 'P', 'S', 'R'};
constexpr uint16_t kVersion = 1;
// Version 2 adds a private block after the path: the owner's name (16-bit
// length) and the bytes (32-bit length). A record without a block is still
// written as version 1.
constexpr uint16_t kVersionWithBlock = 2;
// Magic, version, six numbers and the path's length.
constexpr size_t kFixedSize = 4 + 2 + 6 * 2 + 2;
constexpr size_t kMostPath = 4096;
constexpr const char* kKeyRoot = "Software\\Norvane\\Ostrell32\\Common\\Printers\\";
constexpr const char* kValueName = "Settings";

// The low byte goes first whatever the machine's own byte order: 0x0102 is stored as 02 01.
void put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v & 0xFF));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
// Does not check the range: the caller makes sure that at + 1 lies inside the bytes.
uint16_t get16(std::span<const uint8_t> in, size_t at) {
  return static_cast<uint16_t>(in[at] | (in[at + 1] << 8));
}

struct PaperSize {
  int16_t code, width, length;
};
constexpr PaperSize kPaperSizes[] = {
    {Paper::Letter, 2159, 2794}, {Paper::Legal, 2159, 3556}, {Paper::A3, 2970, 4200}, {Paper::A4, 2100, 2970}};

}  // namespace

// A code that is not in the table, Custom among them, is stored but leaves width and length as
// they were.
void PrinterSettings::setPaper(int16_t code) {
  paper = code;
  for (const PaperSize& p : kPaperSizes) {
    if (p.code == code) {
      paperWidth = p.width;
      paperLength = p.length;
    }
  }
}

// The span looks into privateData, so it holds until the block is changed or the record goes away.
std::optional<std::span<const uint8_t>> PrinterSettings::privateBlock(std::string_view program) const {
  if (privateOwner.empty() || privateOwner != program) return std::nullopt;
  return std::span<const uint8_t>(privateData);
}

// Every check comes before the first assignment, which is what keeps the old block whole on
// refusal. A NUL in the name is refused because fromBytes() would reject the record written with
// it.
bool PrinterSettings::setPrivateBlock(std::string_view program, std::span<const uint8_t> bytes) {
  if (program.empty() || program.size() > kMostPrivateOwner || bytes.size() > kMostPrivateData ||
      program.find('\0') != std::string_view::npos)
    return false;
  privateOwner = std::string(program);
  privateData.assign(bytes.begin(), bytes.end());
  return true;
}

// Writes the fixed part, the path and, when there is an owner within the limits, the block.
// Default settings give 20 bytes: 4 of magic, 2 of version, 12 for the six numbers and 2 for a
// path length of 0. A path beyond kMostPath is cut there.
std::vector<uint8_t> PrinterSettings::toBytes() const {
  std::vector<uint8_t> out(kMagic, kMagic + 4);
  const bool block = !privateOwner.empty() && privateOwner.size() <= kMostPrivateOwner &&
                     privateData.size() <= kMostPrivateData;
  put16(out, block ? kVersionWithBlock : kVersion);
  for (int16_t v : {orientation, copies, paper, paperWidth, paperLength, dotsPerInch}) put16(out, static_cast<uint16_t>(v));
  const size_t n = std::min(outputFile.size(), kMostPath);
  put16(out, static_cast<uint16_t>(n));
  out.insert(out.end(), outputFile.begin(), outputFile.begin() + static_cast<std::ptrdiff_t>(n));
  if (block) {
    put16(out, static_cast<uint16_t>(privateOwner.size()));
    out.insert(out.end(), privateOwner.begin(), privateOwner.end());
    const uint32_t size = static_cast<uint32_t>(privateData.size());
    // The length needs 32 bits, as a full block of 65536 bytes does not fit 16. It goes out as two
    // halves, the low one first: 00 00 01 00.
    put16(out, static_cast<uint16_t>(size & 0xFFFF));
    put16(out, static_cast<uint16_t>(size >> 16));
    out.insert(out.end(), privateData.begin(), privateData.end());
  }
  return out;
}

std::optional<PrinterSettings> PrinterSettings::fromBytes(std::span<const uint8_t> in) {
  // With at least kFixedSize bytes present, the reads up to the path's length need no check of
  // their own.
  if (in.size() < kFixedSize || std::memcmp(in.data(), kMagic, 4) != 0) return std::nullopt;
  const uint16_t version = get16(in, 4);
  if (version != kVersion && version != kVersionWithBlock) return std::nullopt;
  PrinterSettings s;
  // The order must match the list in toBytes(), since the record holds no field names.
  int16_t* fields[] = {&s.orientation, &s.copies, &s.paper, &s.paperWidth, &s.paperLength, &s.dotsPerInch};
  size_t at = 6;
  for (int16_t* f : fields) {
    *f = static_cast<int16_t>(get16(in, at));
    at += 2;
  }
  const size_t n = get16(in, at);
  at += 2;
  // A version 1 record ends with its path, so extra bytes refuse it; in version 2 the block
  // follows and is measured below.
  if (n > kMostPath || in.size() < at + n || (version == kVersion && in.size() != at + n)) return std::nullopt;
  s.outputFile.assign(reinterpret_cast<const char*>(in.data() + at), n);
  if (s.outputFile.find('\0') != std::string::npos) return std::nullopt;
  at += n;
  if (version == kVersionWithBlock) {
    if (in.size() - at < 2) return std::nullopt;
    const size_t owner = get16(in, at);
    at += 2;
    // The 4 covers the block's length field after the name, so both halves can be read before the
    // next check.
    if (owner == 0 || owner > kMostPrivateOwner || in.size() - at < owner + 4) return std::nullopt;
    s.privateOwner.assign(reinterpret_cast<const char*>(in.data() + at), owner);
    at += owner;
    const size_t size = get16(in, at) | (static_cast<size_t>(get16(in, at + 2)) << 16);
    at += 4;
    if (size > kMostPrivateData || in.size() - at != size) return std::nullopt;
    if (s.privateOwner.find('\0') != std::string::npos) return std::nullopt;
    s.privateData.assign(in.begin() + static_cast<std::ptrdiff_t>(at), in.end());
  }
  // The paper code is not checked here, only the sizes, which are what pageGeometry() works from.
  const bool sane = (s.orientation == Orientation::Portrait || s.orientation == Orientation::Landscape) &&
                    s.copies >= 1 && s.copies <= kMostCopies && s.paperWidth > 0 && s.paperLength > 0 &&
                    s.dotsPerInch >= 72 && s.dotsPerInch <= 2400;
  if (!sane) return std::nullopt;
  return s;
}

std::string printerSettingsKey(std::string_view printer) {
  std::string key = kKeyRoot;
  for (char c : printer) key.push_back(c == '\\' ? '_' : c);
  if (printer.empty()) key += "_";
  return key;
}

PrinterSettings readPrinterSettings(const Registry& store, std::string_view printer) {
  auto bytes = store.readBinary(printerSettingsKey(printer), kValueName);
  if (!bytes) return {};
  return PrinterSettings::fromBytes(*bytes).value_or(PrinterSettings{});
}

// Filters the copy just read; nothing is written to the store. A record whose block has no owner,
// or another one, comes back with both private fields empty.
PrinterSettings readPrinterSettings(const Registry& store, std::string_view printer, std::string_view program) {
  PrinterSettings s = readPrinterSettings(store, printer);
  if (!s.privateBlock(program)) {
    s.privateOwner.clear();
    s.privateData.clear();
  }
  return s;
}

bool writePrinterSettings(Registry& store, std::string_view printer, const PrinterSettings& settings) {
  const std::vector<uint8_t> bytes = settings.toBytes();
  return store.writeBinary(printerSettingsKey(printer), kValueName, bytes).ok();
}

PageGeometry pageGeometry(const PrinterSettings& s, DeviceMargins m) {
  PageGeometry g;
  const int dpi = s.dotsPerInch > 0 ? s.dotsPerInch : 300;
  g.dotsPerInch = {dpi, dpi};
  // There are 254 tenths of a millimetre to the inch. Multiplying before dividing keeps the
  // precision, and long long holds the product: 2100 at 300 dpi is 6300000 / 2540, cut down to
  // 2480 dots.
  auto dots = [dpi](int tenthsMm) { return static_cast<int>(static_cast<long long>(tenthsMm) * dpi * 10 / 2540); };
  gdi::Size paper{dots(s.paperWidth), dots(s.paperLength)};
  DeviceMargins turned = m;
  if (s.orientation == Orientation::Landscape) {
    // The sheet turns a quarter to the left: its left edge becomes the bottom.
    paper = {paper.cy, paper.cx};
    // The old top margin is now at the left, the right one on top, the bottom one at the right.
    // Left 10, top 20, right 30, bottom 40 become left 20, top 30, right 40, bottom 10.
    turned = {m.top, m.right, m.bottom, m.left};
  }
  g.paper = paper;
  g.offset = {dots(turned.left), dots(turned.top)};
  // Margins wider than the sheet give 0 rather than a negative size; PrinterDocument::create()
  // refuses such a page.
  g.printable = {std::max(0, paper.cx - dots(turned.left) - dots(turned.right)),
                 std::max(0, paper.cy - dots(turned.top) - dots(turned.bottom))};
  return g;
}

}  // namespace ostrell::print
