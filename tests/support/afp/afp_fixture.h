// Builds AFP (MO:DCA) test documents by code: structured fields in any of the
// three framings, PTOCA text, IM and IOCA images (raw and CCITT G4), GOCA
// graphics, overlays, page segments, code pages, raster font character sets,
// named page groups with index tags and form definitions with copy groups; and
// as today's programs write them, data-object fonts mapped by full name,
// Unicode text, and object containers (images, PDF pages, TrueType fonts)
// placed by Include Object.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrell::test::afp {

using Bytes = std::vector<std::uint8_t>;

// Field identifiers the fixture writes (the same values the reader knows).
namespace id {
constexpr std::uint32_t BDT = 0xD3A8A8, EDT = 0xD3A9A8, BRG = 0xD3A8C6, ERG = 0xD3A9C6, BRS = 0xD3A8CE,
                        ERS = 0xD3A9CE, BNG = 0xD3A8AD, ENG = 0xD3A9AD, BPG = 0xD3A8AF, EPG = 0xD3A9AF,
                        BAG = 0xD3A8C9, EAG = 0xD3A9C9, PGD = 0xD3A6AF, PTD = 0xD3B19B, MCF = 0xD3AB8A,
                        BPT = 0xD3A89B, EPT = 0xD3A99B, PTX = 0xD3EE9B, BIM = 0xD3A8FB, EIM = 0xD3A9FB,
                        IDD = 0xD3A6FB, IPD = 0xD3EEFB, BII = 0xD3A87B, EII = 0xD3A97B, IOC = 0xD3A77B,
                        IID = 0xD3A67B, IRD = 0xD3EE7B, BGR = 0xD3A8BB, EGR = 0xD3A9BB, GDD = 0xD3A6BB,
                        GAD = 0xD3EEBB, BOG = 0xD3A8C7, EOG = 0xD3A9C7, OBD = 0xD3A66B, OBP = 0xD3AC6B,
                        MIO = 0xD3ABFB, BMO = 0xD3A8DF, EMO = 0xD3A9DF, IPO = 0xD3AFD8, BPS = 0xD3A85F,
                        EPS = 0xD3A95F, IPS = 0xD3AF5F, TLE = 0xD3A090, NOP = 0xD3EEEE, BFM = 0xD3A8CD,
                        EFM = 0xD3A9CD, BMM = 0xD3A8CC, EMM = 0xD3A9CC, MMO = 0xD3B1DF, BCP = 0xD3A887,
                        ECP = 0xD3A987, CPD = 0xD3A687, CPI = 0xD38C87, BFN = 0xD3A889, EFN = 0xD3A989,
                        FND = 0xD3A689, FNC = 0xD3A789, FNM = 0xD3A289, FNI = 0xD38C89, FNG = 0xD3EE89,
                        BCF = 0xD3A88A, ECF = 0xD3A98A, CFI = 0xD38C8A, MCF1 = 0xD3B18A, CPC = 0xD3A787,
                        BOC = 0xD3A892, EOC = 0xD3A992, OCD = 0xD3EE92, MCD = 0xD3AB92, IOB = 0xD3AFC3,
                        MDR = 0xD3ABC3, LLE = 0xD3B490, BBC = 0xD3A8EB, EBC = 0xD3A9EB, BDD = 0xD3A6EB,
                        BDA = 0xD3EEEB;
}  // namespace id

Bytes ebcdic(std::string_view utf8, int cpgid = 500);
Bytes utf16be(std::string_view utf8);
Bytes name8(std::string_view name);  // EBCDIC, blank-padded to 8

// PTOCA control sequences, written as one chain per bytes() call.
class Ptoca {
 public:
  Ptoca& ami(int i) { return ctl(0xC6, s16(i)); }
  Ptoca& amb(int b) { return ctl(0xD2, s16(b)); }
  Ptoca& rmi(int i) { return ctl(0xC8, s16(i)); }
  Ptoca& scfl(int localId) { return ctl(0xF0, Bytes{static_cast<std::uint8_t>(localId)}); }
  Ptoca& sto(int degrees);
  Ptoca& stc(std::uint16_t named) { return ctl(0x74, s16(named)); }
  Ptoca& secRgb(std::uint8_t r, std::uint8_t g, std::uint8_t b);
  Ptoca& trn(const Bytes& codes) { return ctl(0xDA, codes); }
  Ptoca& text(std::string_view utf8, int cpgid = 500) { return trn(ebcdic(utf8, cpgid)); }
  Ptoca& dir(int length, int width);
  Ptoca& dbr(int length, int width);
  Ptoca& svi(int increment) { return ctl(0xC4, s16(increment)); }
  Ptoca& nop() { return ctl(0xF8, Bytes{1, 2, 3}); }
  Ptoca& ctl(std::uint8_t type, const Bytes& params);
  Bytes bytes() const;

 private:
  static Bytes s16(int v) { return {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)}; }
  std::vector<std::pair<std::uint8_t, Bytes>> controls_;
};

struct FontMap {
  FontMap() = default;
  FontMap(int id, std::string cs, std::string cp, int size, std::string coded = {})
      : localId(id), charset(std::move(cs)), codePage(std::move(cp)), sizeTwips(size), codedFont(std::move(coded)) {}
  int localId = 1;
  std::string charset = "C0H20000";  // sans unless the name says otherwise
  std::string codePage = "T1V10500";
  int sizeTwips = 200;  // vertical size in 1/1440 inch (200 = 10 points)
  std::string codedFont;  // when set, the coded font is named instead of charset and code page
  int format = 2;  // the Map Coded Font format: 2 (triplets, with the size) or 1 (fixed groups of names)
};

// A TrueType or OpenType font mapped by Map Data Resource, by its full name.
struct DataObjectFont {
  int localId = 1;
  std::string fullName = "Arial";
  int sizeTwips = 240;  // vertical size in 1/1440 inch
  enum class Encoding { Utf16, Utf8, SingleByte } encoding = Encoding::Utf16;
  int ccsid = 500;      // the code page of single-byte text
  int horizontalTwips = 0;  // horizontal size; 0 the same as the vertical
  int rotation = 0;         // character rotation, degrees clockwise
  // The local id as a one-byte data-object internal resource reference
  // (Fully Qualified Name X'BE'), as PTOCA text in data-object fonts has it,
  // in place of a Resource Local Identifier triplet.
  bool localIdByReference = false;
};

// Registered object types of object containers.
namespace objtype {
constexpr int Eps = 13, Tiff = 14, Gif = 22, Jpeg = 23, PdfPage = 25, TrueType = 51, Png = 65;
}

// Mapping options of an included object.
namespace mapping {
constexpr std::uint8_t Position = 0x00, ScaleToFit = 0x20, CentreAndTrim = 0x30, ScaleToFill = 0x60;
}

// Where a link mark leads; empty texts and a negative page are left out.
struct LinkTarget {
  std::string text, file, program, pageName;
  int pageOffset = -1;  // pages before the target (the target page less one)
};

enum class Framing { CarriageControl, Bare, Records };

// Writes fields with the chosen framing into one growing buffer. Units of every
// position are 1/1440 inch (the page descriptor says 14400 per ten inches).
class AfpWriter {
 public:
  explicit AfpWriter(Framing framing = Framing::CarriageControl) : framing_(framing) {}

  void field(std::uint32_t fieldId, const Bytes& data = {});
  void raw(const Bytes& bytes) { out_.insert(out_.end(), bytes.begin(), bytes.end()); }

  // Envelopes.
  void beginDocument(std::string_view name) { field(id::BDT, name8(name)); }
  void endDocument() { field(id::EDT, name8("")); }
  void beginResourceGroup() { field(id::BRG, name8("")); }
  void endResourceGroup() { field(id::ERG, name8("")); }
  void beginResource(std::string_view name) { field(id::BRS, name8(name)); }
  void endResource(std::string_view name) { field(id::ERS, name8(name)); }
  void beginGroup(std::string_view name, const std::vector<std::pair<std::string, std::string>>& tags = {});
  void endGroup(std::string_view name) { field(id::ENG, name8(name)); }
  void tag(std::string_view name, std::string_view value);

  // A page: begin, active environment (size, text area, fonts), ... end.
  void beginPage(std::string_view name, int widthTwips = 12240, int heightTwips = 15840,
                 const std::vector<FontMap>& fonts = {FontMap{}});
  void endPage() { field(id::EPG, name8("")); }
  void environment(int widthTwips, int heightTwips, const std::vector<FontMap>& fonts);

  // Content.
  void text(const Ptoca& p);  // one presentation text object
  void textAt(int x, int y, std::string_view utf8, int font = 1, int cpgid = 500);
  void rule(int x, int y, int length, int width);  // a horizontal rule with its top-left at (x, y)
  void imImage(int x, int y, int width, int height, const Bytes& rows, int resolution = 240);
  // IOCA, scaled to fit the area (x, y, w, h), the area turned by `rotation` degrees; compression 0x03 raw rows, 0x82 G4, 0x83 JPEG.
  void iocaImage(int x, int y, int w, int h, int pixelsWide, int pixelsHigh, const Bytes& data,
                 std::uint8_t compression = 0x03, int bitsPerPixel = 1, int resolution = 240, int rotation = 0);
  // GOCA: a filled box over the area (window 0..1000 in both directions).
  void gocaFilledBox(int x, int y, int w, int h, std::uint8_t color = 0x08, int rotation = 0);
  void gocaLine(int x, int y, int w, int h);  // a diagonal from the area's lower left to upper right
  void includeOverlay(std::string_view name, int x, int y);
  // A navigation link over the area (x, y, w, h) of the page (a Link Logical Element).
  void link(int x, int y, int w, int h, const LinkTarget& target, std::uint8_t linkType = 0x01);
  void includeSegment(std::string_view name, int x, int y);

  // IOCA with tiles (each at its place in the image, with its own encoding and
  // its data whole or in bands), scaled to fit the area (x, y, w, h).
  struct IocaTile {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;  // pixels of the image
    std::uint8_t compression = 0x03;
    int bitsPerPixel = 24;
    std::uint8_t colorSpace = 0;  // IDE structure format: 0x01 RGB, 0x04 CMYK; 0 none written
    Bytes data;                   // image data, or empty with `bands`
    std::vector<Bytes> bands;     // banded data, one band per component (8 bits each)
  };
  void iocaTiledImage(int x, int y, int w, int h, int pixelsWide, int pixelsHigh, const std::vector<IocaTile>& tiles,
                      int resolution = 240);
  // A bar code object with one symbol at the top-left of its area (x, y, w, h).
  struct BarCode {
    int type = 0x01;  // Code 39
    int modifier = 0x01;
    Bytes data;       // as the symbol carries it (EBCDIC for linear symbols)
    Bytes special;    // special-function parameters of a two-dimensional symbol
    int moduleMils = 15;             // module width, 1/1000 inch
    int elementHeightTwips = 720;
    std::uint8_t flags = 0x00;       // X'80' no human-readable text, X'40' text above, X'10' Code 39 asterisks
  };
  void barCode(int x, int y, int w, int h, const BarCode& code);

  // Resources (inside a resource group, or as a file of their own).
  void beginOverlay(std::string_view name, int widthTwips = 12240, int heightTwips = 15840,
                    const std::vector<FontMap>& fonts = {FontMap{}});
  void endOverlay() { field(id::EMO, name8("")); }
  void beginSegment(std::string_view name) { field(id::BPS, name8(name)); }
  void endSegment() { field(id::EPS, name8("")); }
  // A form definition with one medium map per entry; each lists the medium overlays of that copy group.
  void formDefinition(std::string_view name, const std::vector<std::vector<std::string>>& copyGroups);
  // A code page resource mapping the given code points to graphic character ids
  // ("LA010000", or "UNIC2014" for a Unicode character); 65535 is a custom page.
  void codePage(std::string_view name, int cpgid, const std::vector<std::pair<std::uint8_t, std::string>>& map);
  // A raster font character set at 240 pels per inch: each glyph (GCGID) is a solid
  // block `width` x `height` pels sitting on the baseline, advancing by `increment` pels.
  struct RasterChar {
    std::string gcgid;
    int width, height, increment;
  };
  void rasterFont(std::string_view name, int nominalSizeTenthPoints, const std::vector<RasterChar>& chars);
  // The same with a choice of metric units and pattern resolution. Sizes are
  // given in pels of `resolution`; the writer turns them into the metric units.
  struct CharacterSetOptions {
    int unitBase = 0;        // 0: units per 10 inches, 1: per 10 centimetres, 2: relative (units per em)
    int unitsPerEm = 1000;   // for relative units; the em is the nominal size
    int resolution = 240;    // pels per inch of the patterns
    bool patterns = true;    // false: metrics only, as an outline set that the reader draws with a system face
    std::string typeface = "TEST RASTER";  // the descriptor's typeface name
    int weightClass = 5, widthClass = 5;   // 5 medium and normal, 7 bold, 3 condensed
    bool italic = false;
  };
  void characterSet(std::string_view name, int nominalSizeTenthPoints, const std::vector<RasterChar>& chars,
                    const CharacterSetOptions& options);

  // Modern documents. A page whose environment maps data-object fonts (and, when given, coded fonts).
  void beginModernPage(std::string_view name, const std::vector<DataObjectFont>& fonts, int widthTwips = 12240,
                       int heightTwips = 15840);
  // An object container as a resource of a resource group (inside BRG/ERG):
  // BRS (with the full name, when given, in UTF-16BE), the container, ERS.
  // `fields` 0 cuts the data into fields of 8000 bytes.
  void containerResource(std::string_view name, int objectType, const Bytes& data, std::string_view fullName = {});
  // An object container inline on a page, with its own area and mapping.
  void containerOnPage(int x, int y, int w, int h, int objectType, const Bytes& data,
                       std::uint8_t mappingOption = mapping::ScaleToFit);
  // Include Object of an object container (or a page segment with objectKind 0x5F),
  // its area at (x, y) of w x h (0 x 0: no size), turned by `rotation` degrees.
  void includeObject(std::string_view name, int x, int y, int w, int h, std::uint8_t mappingOption,
                     int rotation = 0, std::uint8_t objectKind = 0x92);

  const Bytes& bytes() const { return out_; }
  std::size_t size() const { return out_.size(); }
  void writeTo(const std::filesystem::path& path) const;

 private:
  Framing framing_;
  Bytes out_;
};

// A small document with two pages, used by many tests.
Bytes simpleDocument(Framing framing = Framing::CarriageControl);

// One page with everything a page can draw, each at a known place: text, an IM
// image, an IOCA G4 image, a rule, a GOCA box, an overlay, a page segment and
// raster-font text (see the rendering tests for the positions).
Bytes richDocument();

// One page written as other programs write it: an inline custom code page
// naming Unicode and registered ids, a raster character set with relative
// metrics, fonts mapped with format 1, runs placed by absolute moves.
Bytes fontsDocument();

// A letter as today's composition programs make it: fonts "Arial", "Arial Bold"
// and "Segoe UI" mapped as data-object fonts, UTF-16BE text, a coloured table
// header and a JPEG logo in the resource group placed by Include Object. With
// `embeddedFont`, the free TrueType font of trueTypeFontBytes() is carried in
// the resource group under the full name "Ostrell Sample Mono" and maps local id 4.
Bytes modernDocument(bool embeddedFont = false);

// Documents as other composers write them, one for each way they differ.
// A letter whose fonts are data-object fonts with local ids given as one-byte
// internal resource references (no Resource Local Identifier triplets).
Bytes referencedFontsLetter();
// Text in a raster character set (C0PLAIN1, every character a block of
// `increment` pels) whose coded font names code page T1001140, which the
// document does not hold: "plain text" at (1440, 1440).
Bytes absentCodePageDocument();
// An overlay and a page segment included by the names of their Begin Resource
// (O1AGKB, S1AGKB) where their own begin fields call them AGKB.
Bytes resourceNameDocument();
// A page painted in data-stream order: a white rule over the whole page, then
// a black image (1440, 1440, 1440 x 720); text "MMMM" at (1440, 4320) covered
// by a white rule drawn after it; a white rule at (1440, 5760) with text
// "MMMM" drawn over it. Positions in 1/1440 inch.
Bytes streamOrderDocument();
// A page segment with a tiled image of 64 x 32 pixels at (1440, 1440), one
// inch by half an inch: the left tile a CMYK JPEG of cyan, the right tile
// banded CMYK (four planes) of magenta; and, beside it, bar codes: Code 39
// "OSTRELL1" with its text below at (1440, 4320), Code 128 "AFP-128" at
// (1440, 7200) and a QR code at (7200, 4320).
Bytes tiledImageAndBarCodeDocument();
// Text in outline character sets (metrics only, no patterns) whose names say
// nothing of their faces: C0FACE01 is "TIMES-ROMAN" bold italic by its
// descriptor, C0FACE02 "COURIER"; both with increments of 60 pels at 240 per
// inch for every letter (wider than any face's own), "MMMM" at (1440, 1440) and (1440, 2880).
Bytes descriptorFontDocument();
// Words placed by absolute moves a little apart, in a raster font whose space
// is narrow (8 pels at 240 per inch, letters 24 pels): "John" "Doe" with a gap
// of 30 twips, "Do" + "e" kerned 2 twips apart, and "By now" with its blank.
Bytes wordGapDocument();

// A small free TrueType font from an installed Debian font package (copied at
// run time, never kept in the repository); empty when none is installed.
Bytes trueTypeFontBytes();

// Images of one colour, declaring `dpi` where the format can (0: not at all).
Bytes encodeJpegRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int dpi = 0);
Bytes encodePng(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int dpi = 0);
Bytes encodeGif(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b);
Bytes encodeTiffRgb(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b, int dpi = 0);
// A one-page PDF of `widthPoints` x `heightPoints` filled with one colour.
Bytes onePagePdf(double widthPoints, double heightPoints, double r, double g, double b);

// CCITT G4 data of a bilevel image (rows of (width + 7) / 8 bytes, 1 = ink).
Bytes encodeG4(const Bytes& rows, int width, int height);
// A bilevel image of `width` x `height` that is ink everywhere (rows padded to bytes).
Bytes solidRows(int width, int height);
// Baseline JPEG of a grey image.
Bytes encodeJpegGray(const Bytes& pixels, int width, int height);
// A JPEG of one CMYK colour (ink 0..255), written with the Adobe marker as such writers do.
Bytes encodeJpegCmyk(int width, int height, std::uint8_t c, std::uint8_t m, std::uint8_t y, std::uint8_t k);

}  // namespace ostrell::test::afp
