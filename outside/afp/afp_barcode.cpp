// Bar code objects: the descriptor (units, symbology, module width, element
// height, colour) and each symbol's data, encoded by libzint into a matrix of
// modules that the page draws as filled rectangles, with the human-readable
// text where the symbol asks for it.
#include <zint.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"

namespace ostrell::afp {

namespace {

constexpr double kPerInch = kUnitsPerInch;
constexpr int kDefaultModuleMils = 13;         // where the descriptor leaves the module width to the presenter
constexpr double kDefaultElementHeight = 360;  // page units (half an inch), likewise
constexpr std::size_t kMaxSymbolData = 4096;

struct Symbology {
  int type;      // the descriptor's bar code type
  int zint;      // libzint's symbology
  std::size_t dataAt;  // where the data starts in the symbol's field (after any special-function parameters)
  bool twoD;
};

constexpr Symbology kSymbologies[] = {
    {0x01, BARCODE_CODE39, 5, false},      {0x02, BARCODE_MSI_PLESSEY, 5, false}, {0x03, BARCODE_UPCA, 5, false},
    {0x05, BARCODE_UPCE, 5, false},        {0x08, BARCODE_EANX, 5, false},        {0x09, BARCODE_EANX, 5, false},
    {0x0A, BARCODE_C25IND, 5, false},      {0x0B, BARCODE_C25STANDARD, 5, false}, {0x0C, BARCODE_C25INTER, 5, false},
    {0x0D, BARCODE_CODABAR, 5, false},     {0x11, BARCODE_CODE128, 5, false},     {0x18, BARCODE_POSTNET, 5, false},
    {0x1A, BARCODE_RM4SCC, 5, false},      {0x1B, BARCODE_JAPANPOST, 5, false},   {0x1C, BARCODE_DATAMATRIX, 15, true},
    {0x1D, BARCODE_MAXICODE, 10, true},    {0x1E, BARCODE_PDF417, 11, true},      {0x1F, BARCODE_AUSPOST, 5, false},
    {0x20, BARCODE_QRCODE, 14, true},      {0x21, BARCODE_CODE93, 5, false},      {0x22, BARCODE_USPS_IMAIL, 5, false},
};

struct ZintDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};

bool moduleSet(const zint_symbol& s, int row, int col) {
  return ((s.encoded_data[row][col >> 3] >> (col & 7)) & 1) != 0;
}

}  // namespace

bool buildBarCode(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> symbolData, double originX,
                  double originY, BarCodeSymbol& out, std::string& reason) {
  Bytes bdd{descriptor}, bsa{symbolData};
  if (!bdd.has(0, 21)) {
    reason = "damaged bar code: its descriptor is cut short";
    return false;
  }
  if (!bsa.has(0, 5)) {
    reason = "damaged bar code: its symbol data is cut short";
    return false;
  }
  const double base = bdd.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
  const double unitsX = bdd.u16(2) / base, unitsY = bdd.u16(4) / base;
  if (unitsX <= 0 || unitsY <= 0) {
    reason = "damaged bar code: no measurement units";
    return false;
  }
  const int type = bdd.u8(12), modifier = bdd.u8(13);
  const Symbology* sym = nullptr;
  for (const auto& s : kSymbologies)
    if (s.type == type) sym = &s;
  if (!sym) {
    reason = "bar code type " + std::to_string(type) + " is not drawn";
    return false;
  }
  const int mils = bdd.u8(17);
  if (mils == 0) {
    reason = "damaged bar code: a module width of 0";
    return false;
  }
  const double module = (mils == 0xFF ? kDefaultModuleMils : mils) * kPerInch / 1000.0;
  const std::uint16_t rawHeight = bdd.u16(18);
  const int multiplier = std::max<int>(1, bdd.u8(20));
  const double elementHeight =
      (rawHeight == 0 || rawHeight == 0xFFFF ? kDefaultElementHeight : rawHeight * kPerInch / unitsY) * multiplier;
  const std::uint16_t colour = bdd.u16(15);
  out.color = colour == 0xFFFF ? Color{} : namedColor(colour);

  const std::uint8_t flags = bsa.u8(0);
  out.x = originX + bsa.u16(1) * kPerInch / unitsX;
  out.y = originY + bsa.u16(3) * kPerInch / unitsY;
  std::size_t dataAt = sym->dataAt;
  if (type == 0x1E) dataAt += bsa.u16(9);  // a Macro PDF417 control block comes before the data
  if (dataAt > symbolData.size()) {
    reason = "damaged bar code: its symbol data is cut short";
    return false;
  }
  auto raw = bsa.from(dataAt);
  if (raw.empty() || raw.size() > kMaxSymbolData) {
    reason = raw.empty() ? "damaged bar code: a symbol without data" : "bar code data too long";
    return false;
  }
  // Linear symbols carry EBCDIC; two-dimensional ones say whether theirs is.
  const bool ebcdic = !sym->twoD || (bsa.u8(5) & 0x80) != 0;
  std::string data;
  const CodePageTable& cp500 = codePageTable(500);
  for (std::uint8_t b : raw) {
    if (!ebcdic) {
      data.push_back(static_cast<char>(b));
      continue;
    }
    const char32_t c = cp500[b];
    if (c >= 0x100) {
      reason = "bar code data holds a character the symbol cannot carry";
      return false;
    }
    data.push_back(static_cast<char>(c));
  }

  std::unique_ptr<zint_symbol, ZintDeleter> z(ZBarcode_Create());
  if (!z) {
    reason = "bar code not drawn: out of memory";
    return false;
  }
  z->symbology = sym->zint;
  z->input_mode = DATA_MODE;
  z->show_hrt = 1;
  if ((type == 0x01 || type == 0x0C) && modifier == 0x02) z->option_2 = 1;  // a generated check digit
  if (type == 0x20 && bsa.u8(8) <= 3) z->option_1 = bsa.u8(8) + 1;  // error correction L, M, Q, H
  const int rc = ZBarcode_Encode(z.get(), reinterpret_cast<const unsigned char*>(data.data()), static_cast<int>(data.size()));
  if (rc >= ZINT_ERROR) {
    reason = std::string("bar code not drawn: ") + z->errtxt;
    return false;
  }
  if (z->rows <= 0 || z->width <= 0 || z->rows > 200 || z->width > 1152) {
    reason = "bar code not drawn: no symbol";
    return false;
  }
  out.suppressed = (flags & 0x04) != 0;
  double y = out.y;
  for (int row = 0; row < z->rows; ++row) {
    double h;
    if (sym->twoD) h = module * (z->row_height[row] > 0 ? z->row_height[row] : 1.0);
    else h = elementHeight / z->rows;
    for (int col = 0; col < z->width;) {
      if (!moduleSet(*z, row, col)) {
        ++col;
        continue;
      }
      int end = col + 1;
      while (end < z->width && moduleSet(*z, row, end)) ++end;
      out.bars.push_back(Rule{out.x + col * module, y, (end - col) * module, h, out.color});
      col = end;
    }
    y += h;
  }
  out.width = z->width * module;
  out.height = y - out.y;
  // Human-readable text: asked for unless the flags turn it off; linear symbols only.
  if (!sym->twoD && !(flags & 0x80) && z->text[0]) {
    std::string text(reinterpret_cast<const char*>(z->text));
    if (type == 0x01 && !(flags & 0x10)) {  // Code 39 start and stop characters only when asked for
      if (!text.empty() && text.front() == '*') text.erase(text.begin());
      if (!text.empty() && text.back() == '*') text.pop_back();
    }
    out.text = std::move(text);
    out.textAbove = (flags & 0x60) == 0x40;
  }
  return true;
}

}  // namespace ostrell::afp
