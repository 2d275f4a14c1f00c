// Pieces shared by the implementation files of the AFP core; not for other folders.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_document.h"
#include "outside/afp/afp_page.h"

namespace ostrell::afp {

IndexTag parseTle(std::span<const std::uint8_t> data);

// The name of a fully qualified name triplet (its type and the name's bytes), as UTF-8.
std::string fqnName(std::uint8_t type, std::span<const std::uint8_t> name);
// The registered object type of an object classification triplet among
// `triplets` (the last arc of its object id); 0 when there is none.
int objectTypeOf(std::span<const std::uint8_t> triplets);

// Registered object types of object containers.
namespace objtype {
constexpr int Eps = 13, Tiff = 14, Gif = 22, Jpeg = 23, PdfPage = 25, PdfResource = 26, TrueType = 51,
              TrueTypeCollection = 53, TiffOpaque = 60, TiffMultiple = 61, TiffMultipleOpaque = 62,
              PdfMultiple = 63, PdfMultipleOpaque = 64, Png = 65, TiffSubset = 66;
}

// A font as the text interpreter uses it: the character of each code point
// (through the code page's graphic character ids, else its number), size,
// the character set's increments where it gives them (else built-in widths)
// and its raster patterns where it has them.
struct FontData {
  int cpgid = 500;
  std::array<char32_t, 256> chars{};        // code point -> character
  double size = 100;  // page units
  FontStyle style = FontStyle::Sans;
  bool bold = false, italic = false;
  std::shared_ptr<RasterFont> raster;
  std::array<int, 256> rasterGlyph{};       // code point -> glyph index, -1 none
  std::array<double, 256> metricAdvance{};  // page units from the character set, -1 none
  bool fitToMetrics = false;  // metrics without patterns: a stand-in face is fitted to them
  FontData() {
    rasterGlyph.fill(-1);
    metricAdvance.fill(-1);
  }
  double advance(std::uint8_t code) const;  // inline advance of one code point, page units

  // Data-object fonts: the text's encoding, the face's own outlines and its
  // horizontal scale; `note` is the warning a page that maps the font repeats
  // (the face it stands in with), `object` the resource it came from.
  enum class Encoding { SingleByte, Utf16, Utf8 } encoding = Encoding::SingleByte;
  std::shared_ptr<const OutlineFace> outline;
  double hScale = 1;
  int charRotation = 0;  // degrees clockwise, from the font's descriptor
  std::string note, object;
};

struct DocumentCacheImpl {
  std::map<std::string, std::shared_ptr<FontData>> fonts;  // by "charset|codepage|size"
  struct Face {
    std::shared_ptr<const OutlineFace> face;
    std::string note, object;
  };
  std::map<std::string, Face> faces;  // data-object fonts by full name
  std::size_t fontBytes = 0;          // their data, held while the document is open
  std::vector<std::unique_ptr<Port>> providedPorts;         // resources opened through the provider
};

struct Document::Cache {
  DocumentCacheImpl impl;
};
std::unique_ptr<Document::Cache> makeDocumentCache();
DocumentCacheImpl& cacheOf(Document::Cache& c);

// Named colours of the OCA table (PTOCA, GOCA and IM).
Color namedColor(std::uint16_t code, Color fallback = {});

// Decodes the image content of an IOCA object (the IPD data of the object, put
// together). Answers false with a reason when nothing could be shown.
bool decodeIoca(std::span<const std::uint8_t> content, Image& out, double& xResolution, double& yResolution,
                std::string& reason);
// CCITT G3/G4 (compression 0x80, 0x81, 0x82) through libtiff, into 1 = ink rows.
bool decodeFax(std::span<const std::uint8_t> data, int compression, bool reversedBits, int width, int height,
               std::vector<std::uint8_t>& rows, std::string& reason);
// JPEG through libjpeg. With `strict`, data that ends before the image does is refused.
bool decodeJpeg(std::span<const std::uint8_t> data, Image& out, std::string& reason, bool strict = false);
// TIFF (first image) through libtiff, as RGB on white; the resolution it declares, 0 when none.
bool decodeTiff(std::span<const std::uint8_t> data, Image& out, double& xRes, double& yRes, std::string& reason);

// The content of an object container made ready for the page.
struct DecodedObject {
  Image image;                // pixels; for a PDF object, `image.pdf` holds its bytes
  double xRes = 0, yRes = 0;  // pixels per inch the object declares, 0 when none
  double width = 0, height = 0;  // a PDF object's page size, page units
};
// The registered type the bytes look like (JPEG, PNG, GIF, TIFF, PDF, TrueType); 0 none.
int sniffObjectType(std::span<const std::uint8_t> data);
bool isImageType(int type);
bool decodeObject(int type, const std::shared_ptr<const std::vector<std::uint8_t>>& data, DecodedObject& out,
                  std::string& reason);

// The object area of a data object on its page, in page units.
struct ObjectArea {
  double x = 0, y = 0, w = 0, h = 0;  // origin on the page; size along the area's own axes
  bool hasSize = false;
  int rotation = 0;  // the area's x axis, degrees clockwise from the page's
};

// Quarter-turn orientation of an OCA angle field (degrees in the high nine bits).
inline int quarterTurn(std::uint16_t v) {
  int deg = (v >> 7) % 360;
  return deg >= 315 || deg < 45 ? 0 : deg < 135 ? 90 : deg < 225 ? 180 : 270;
}

// One bar code symbol made ready for the page: its bars (page units) and the
// human-readable text to set under (or above) it.
struct BarCodeSymbol {
  std::vector<Rule> bars;
  double x = 0, y = 0, width = 0, height = 0;  // the symbol's box on the page
  Color color;
  std::string text;  // UTF-8; empty when the symbol shows none
  bool textAbove = false;
  bool suppressed = false;  // the symbol asks that only its text be shown
};
// Builds the symbol of a Bar Code Data field under the object's Bar Code Data
// Descriptor, its presentation space at (originX, originY) of the page.
// Answers false with a reason (damage, a symbology not drawn, data the
// symbology refuses).
bool buildBarCode(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> symbolData, double originX,
                  double originY, BarCodeSymbol& out, std::string& reason);

// GOCA drawing orders into shapes (and text runs for character strings).
struct GocaWindow {
  double xl = 0, xr = 0, yb = 0, yt = 0;  // the picture's window in its own units
  bool valid = false;
};
void interpretGoca(std::span<const std::uint8_t> orders, const GocaWindow& window, const ObjectArea& area,
                   Page& page);

}  // namespace ostrell::afp
