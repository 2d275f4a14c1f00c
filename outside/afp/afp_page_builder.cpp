// Reading one page into the presentation model: the active environment, PTOCA
// text, IM and IOCA images, GOCA graphics, page overlays, page segments and the
// medium overlays of the copy group. Everything a page names is looked up in
// the inline resources first, then through the resource provider.
#include <algorithm>
#include <cctype>
#include <cmath>

#include "outside/afp/afp_document.h"
#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"
#include "outside/afp/afp_outline.h"

namespace ostrell::afp {

// PageBuilder reaches the document's cache through cacheOf. Faces, fonts and opened resource ports
// kept there outlive a single page, so a second page that names the same font finds it already
// built.
std::unique_ptr<Document::Cache> makeDocumentCache() { return std::make_unique<Document::Cache>(); }
DocumentCacheImpl& cacheOf(Document::Cache& c) { return c.impl; }

namespace {

// Page units per inch, in floating point: every measure of a document is
// converted through it, so that a 24-bit value times 720 cannot overflow.
constexpr double kPerInch = kUnitsPerInch;
// Checked as depth < 8 before an include is followed. The page itself reads at depth 0, so the
// deepest nested read runs at depth 8 and refuses further includes with a warning.
constexpr int kMaxIncludeDepth = 8;
constexpr int kMaxIncludes = 1000;  // overlays and segments drawn on one page, nested ones included
constexpr std::size_t kMaxObjectBytes = 64u << 20;  // one image or graphic, put together
constexpr std::size_t kMaxImBytes = 16u << 20;       // one IM image: 134 million pels
constexpr std::size_t kMaxPageItems = 500'000;    // glyphs, rules and shapes of one page
constexpr std::size_t kMaxWarnings = 32;
constexpr std::size_t kMaxLinks = 0x7FFF;  // a mark number keeps clear of the no-mark bit
constexpr std::size_t kMaxPageObjectPixels = 96u << 20;  // decoded pixels of the objects included on one page
constexpr std::size_t kMaxPageObjectBytes = 256u << 20;  // container data read for one page
constexpr std::size_t kMaxDocumentFontBytes = 256u << 20;  // data-object fonts a document keeps loaded
constexpr double kDefaultObjectResolution = 96;  // pixels per inch of an image that declares none
constexpr std::size_t kMaxFontObjects = 16;      // font containers opened to find a face by its own name

// Built-in advance widths (1/1000 em) of a sans-serif face for ASCII 32..126.
constexpr std::uint16_t kSansWidths[95] = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278, 556, 556, 556,
    556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556, 1015, 667, 667, 722, 722, 667,
    611, 778, 722, 278, 500, 667, 556, 833, 722, 778, 667, 778, 722, 667, 611, 722, 667, 944, 667,
    667, 611, 278, 278, 278, 469, 556, 333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500,
    222, 833, 556, 556, 556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};

// The same for a serif face.
constexpr std::uint16_t kSerifWidths[95] = {
    250, 333, 408, 500, 500, 833, 778, 180, 333, 333, 500, 564, 250, 333, 250, 278, 500, 500, 500,
    500, 500, 500, 500, 500, 500, 500, 278, 278, 564, 564, 564, 444, 921, 722, 667, 667, 722, 611,
    556, 722, 722, 333, 389, 722, 611, 889, 722, 722, 556, 722, 667, 556, 611, 722, 722, 944, 722,
    722, 611, 333, 278, 333, 469, 500, 333, 444, 500, 444, 500, 444, 333, 500, 500, 278, 278, 500,
    278, 778, 500, 500, 500, 500, 333, 389, 278, 500, 500, 722, 500, 500, 444, 480, 200, 480, 541};

}  // namespace

// A code without an entry gives the caller's fallback. The text controls pass the current colour
// there, so an unknown code leaves the text colour as it was instead of turning it black.
Color namedColor(std::uint16_t code, Color fallback) {
  switch (code) {
    case 0x0001: return {0, 0, 255};
    case 0x0002: return {255, 0, 0};
    case 0x0003: return {255, 0, 255};
    case 0x0004: return {0, 255, 0};
    case 0x0005: return {0, 255, 255};
    case 0x0006: return {255, 255, 0};
    case 0x0007: return {255, 255, 255};
    case 0x0008: return {0, 0, 0};
    case 0x0009: return {0, 0, 170};
    case 0x000A: return {255, 128, 0};
    case 0x000B: return {170, 0, 170};
    case 0x000C: return {0, 146, 0};
    case 0x000D: return {0, 146, 170};
    case 0x000E: return {196, 160, 32};
    case 0x000F: return {131, 131, 131};
    case 0x0010: return {144, 48, 0};
    case 0x0000:
    case 0xFF00:
    case 0xFF07:
    case 0xFFFF: return {0, 0, 0};
    default: return fallback;
  }
}

// The character set's own increment wins when it is set; a negative metricAdvance means there is
// none. Otherwise the width is estimated from the built-in tables and scaled by the size in page
// units. Example: a sans 'A' has 667/1000 em, so at size 100 it advances 66.7.
double FontData::advance(std::uint8_t code) const {
  if (metricAdvance[code] >= 0) return metricAdvance[code];
  char32_t c = chars[code];
  double em;
  if (style == FontStyle::Mono) em = 600;
  else if (c >= 32 && c <= 126) em = (style == FontStyle::Serif ? kSerifWidths : kSansWidths)[c - 32];
  else em = style == FontStyle::Serif ? 500 : 556;
  // Bold faces are estimated 5% wider: 66.7 becomes about 70.0. Monospaced faces are left out
  // because a changed pitch would pull columns out of line.
  if (bold && style != FontStyle::Mono) em *= 1.05;
  return em * size / 1000.0;
}

// The presentation environment of a page, overlay or segment being read.
struct Environment {
  double ox = 0, oy = 0;          // origin on the page, page units
  // The 1440 default holds until a PGD gives other units. An overlay starts from these defaults,
  // while a page segment copies the units of whatever includes it.
  double unitsX = 1440, unitsY = 1440;  // L-units per inch of the environment
  // Text units are kept apart from the environment's because a PTD changes them alone. A PGD sets
  // both, so a PTD takes effect only when it comes after the PGD.
  double textUnitsX = 1440, textUnitsY = 1440;
  double textWidth = 0, textHeight = 0;  // presentation space of the text, page units
  // The map is ordered, and fontOf relies on that: text that names an unmapped id takes the entry
  // with the lowest local id.
  std::map<int, std::shared_ptr<FontData>> fonts;  // by local id
};

// Builds one page. readObjects is the core and calls itself through includeOverlay and
// includeSegment. Results are appended to page_, with syncOrder noting the painting order. The
// counters, include stack and run state belong to one page, so loadPage makes a new builder for
// each call, while cache_ is shared by the whole document.
class PageBuilder {
 public:
  PageBuilder(Document& doc, Page& page) : doc_(doc), page_(page), cache_(cacheOf(*doc.cache_)) {}

  // Resets the page, paints the copy group's overlays and then reads the page's own fields. The
  // order matters: painting follows the order of reading, so the medium overlays lie beneath the
  // page's content. The index n must be in range, since at() throws otherwise.
  Status build(std::size_t n, int copyGroup) {
    const PageInfo& info = doc_.pages_.at(n);
    page_ = Page{};
    // Twips are 1/1440 inch and page units 1/720 inch, hence the halving: 12240 twips become 6120.
    // This must come before the overlays are read, because they take the page size as their text
    // size. A PGD in the page may replace it later.
    if (info.widthTwips > 0 && info.heightTwips > 0) {
      page_.width = info.widthTwips / 2.0;
      page_.height = info.heightTwips / 2.0;
    }
    // Tested after the size is set, so a page whose port is released still comes back with its
    // dimensions along with the error.
    if (!doc_.port_) return Status::error(Status::Code::NoPort, "the document's port is released");
    // Copy groups are counted from 1, and a number out of range falls back to the first. With no
    // copy groups this also gives 1, which the test for an empty list then keeps from being used
    // as an index.
    if (copyGroup < 1 || copyGroup > static_cast<int>(doc_.copyGroups_.size())) copyGroup = 1;
    if (!doc_.copyGroups_.empty()) {
      for (const auto& name : doc_.copyGroups_[static_cast<std::size_t>(copyGroup - 1)].overlays) {
        Environment env;
        includeOverlay(name, env, 0, 0, 0);
      }
    }
    Environment env;
    Status st = readObjects(*doc_.port_, info.offset, info.end, env, 0, Kind::Page);
    syncOrder();
    return st;
  }

 private:
  // Decides which end field closes a read (EPG, EMO or EPS), and that a PGD changes the page's
  // size for Page alone.
  enum class Kind { Page, Overlay, Segment };

  // Records the items added since the last call in the page's painting order.
  // Text that follows anything else starts a run of its own, so that a run
  // never paints before something the stream put under it.
  void syncOrder() {
    using K = DrawItem::Kind;
    // The done counter moves up to the current size of the list, so an item is recorded once
    // however often syncOrder is called. A text run is recorded when it appears; glyphs added to
    // it later paint at that earlier place.
    auto add = [&](K kind, std::size_t& done, std::size_t now) {
      for (; done < now; ++done) page_.order.push_back({kind, static_cast<std::uint32_t>(done)});
    };
    // Has to be worked out before the add calls below, which bring the counters level with the
    // lists and would make this comparison false.
    const bool other = ordered_[0] < page_.images.size() || ordered_[1] < page_.shapes.size() ||
                       ordered_[2] < page_.rules.size();
    add(K::Image, ordered_[0], page_.images.size());
    add(K::Shape, ordered_[1], page_.shapes.size());
    add(K::Rule, ordered_[2], page_.rules.size());
    add(K::Text, ordered_[3], page_.text.size());
    if (other) runOpen_ = false;
  }

  // Past 32 warnings further ones are dropped silently, so a badly damaged page cannot grow the
  // list without bound.
  void warn(std::string text) {
    if (page_.warnings.size() < kMaxWarnings) page_.warnings.push_back(std::move(text));
  }
  // Glyphs are counted one by one, not by run. The test is made between fields and between pieces
  // of text, so a single field can carry the page somewhat past the limit before reading stops.
  bool full() const {
    return page_.rules.size() + page_.shapes.size() + page_.images.size() + glyphCount_ > kMaxPageItems;
  }

  // A Link Logical Element: a link type byte, a reserved byte, then repeating
  // groups (2-byte length counting itself, a function byte, triplets). The
  // source group places the area (Measurement Units, Area Definition); the
  // target group names what it leads to: Fully Qualified Names of the document
  // (0x83), page (0x87) or program (0xCE), an Object Offset counting pages
  // before the target, and an Attribute Value with the link's own text. Only
  // navigation links become marks; a link without an area is no mark.
  void readLink(const Bytes& d, const Environment& env) {
    if (d.u8(0) != 0x01 || page_.links.size() >= kMaxLinks) return;
    LinkMark link;
    // The measurement units triplet changes these for area triplets that come after it in the
    // element. Until then the area is measured in the environment's units.
    double unitsX = env.unitsX, unitsY = env.unitsY;
    bool hasArea = false;
    std::int32_t offset = -1;
    std::size_t at = 2;
    while (d.has(at, 3)) {
      const std::size_t len = d.u16(at);
      // A length below 3 cannot cover the length field and the function byte. It would make len -
      // 3 wrap around, and a zero length would keep the loop at the same place.
      if (len < 3 || !d.has(at, len)) break;
      const std::uint8_t function = d.u8(at + 2);
      forEachTriplet(d.sub(at + 3, len - 3), [&](std::uint8_t id, std::span<const std::uint8_t> body) {
        Bytes t{body};
        if (function == 0x01 && id == 0x4B && t.u16(2) && t.u16(4)) {
          // Unit base 0 counts units per 10 inches, other values count per 10 centimetres, which
          // is 3.937 inches. Dividing by it gives units per inch: 14400 / 10 = 1440. The same
          // conversion recurs wherever a unit base is read.
          const double base = t.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
          unitsX = t.u16(2) / base;
          unitsY = t.u16(4) / base;
        } else if (function == 0x01 && id == 0x4D && t.has(1, 12)) {
          link.x = t.s24(1) * kPerInch / unitsX;
          link.y = t.s24(4) * kPerInch / unitsY;
          link.w = t.u24(7) * kPerInch / unitsX;
          link.h = t.u24(10) * kPerInch / unitsY;
          hasArea = link.w > 0 && link.h > 0;
        } else if (function == 0x02 && id == 0x02 && body.size() >= 2) {
          // The first two bytes of the triplet's body describe the name; the characters start at
          // the third.
          std::string name = ebcdicName(body.subspan(2));
          if (body[0] == 0x83) link.file = std::move(name);
          else if (body[0] == 0x87) link.pageName = std::move(name);
          else if (body[0] == 0xCE) link.program = std::move(name);
        } else if (function == 0x02 && id == 0x5A && t.u8(0) == 0xAF && t.has(2, 4) && t.u32(2) < 0x7FFFFFFF) {
          // The bound tested above leaves room for the + 1 made further down: the largest accepted
          // value, 0x7FFFFFFE, still fits a signed 32-bit page number afterwards.
          offset = static_cast<std::int32_t>(t.u32(2));
        } else if (function == 0x02 && id == 0x36 && body.size() >= 2) {
          link.text = ebcdicName(body.subspan(2));
        }
        return true;
      });
      at += len;
    }
    if (!hasArea) return;
    // The area was measured from the environment's origin. Adding ox and oy puts a link inside an
    // overlay or segment at its place on the page.
    link.x += env.ox;
    link.y += env.oy;
    // The offset counts the pages before the target, so offset 0 is page 1. It takes precedence
    // over a page name, and a page name is looked up here only when the link names no other
    // document.
    if (offset >= 0) {
      link.page = offset + 1;
    } else if (link.file.empty() && !link.pageName.empty()) {
      // A page named in this document: its number is known once the scan has run.
      link.page = doc_.findPageByName(link.pageName) + 1;
    }
    page_.links.push_back(std::move(link));
  }

  // Converts a length, not a position: the environment's origin is left for the caller to add. At
  // 1440 units per inch, v = 1440 gives 720 page units.
  double toPageX(const Environment& env, double v) const { return v * kPerInch / env.unitsX; }
  double toPageY(const Environment& env, double v) const { return v * kPerInch / env.unitsY; }

  // Reads the fields of one page, overlay or segment between [start, end).
  Status readObjects(Port& port, std::uint64_t start, std::uint64_t end, Environment& env, int depth, Kind kind) {
    // Reader, text state and object buffers are locals, so an overlay read in the middle of a page
    // cannot disturb the object or the text position of the page around it.
    FieldReader r(port, start);
    Field f;
    TextState ts;
    // Data objects being put together.
    enum class Obj { None, Im, Ioca, Goca, Container, BarCode } obj = Obj::None;
    std::vector<std::uint8_t> barCodeDescriptor;
    int containerType = 0;
    std::string containerName;
    std::vector<std::uint8_t> objData;
    ObjectArea area;
    double areaUnitsX = env.unitsX, areaUnitsY = env.unitsY;
    // -1 means no mapping triplet was seen. Containers then use 0x20, scale to fit, while IOCA
    // images take the default branch of placeScaled and keep their natural size.
    int mapping = -1;
    GocaWindow window;
    double idResX = 0, idResY = 0;
    // IM image state
    int imW = 0, imH = 0;
    // Pels per inch, used until an IID states a resolution.
    double imResX = 240, imResY = 240;
    double imX = 0, imY = 0;
    int cellX = 0, cellY = 0, cellW = 0, cellH = 0;
    bool hasCell = false;
    std::vector<std::uint8_t> imBits;
    // Bytes of raster data taken so far: of the current cell when there is one, otherwise of the
    // whole image. It carries the position from one IRD to the next.
    std::size_t cellFill = 0;
    // Nesting of data objects. The outermost begin sets up the state and the matching end places
    // the object; inner pairs only move this count.
    int objDepth = 0;

    // The end bound matters for damaged input. Normally the matching end field leaves the loop
    // first, and for a resource in a file of its own the bound is UINT64_MAX.
    while (r.position() < end) {
      auto next = r.next(f);
      if (next == FieldReader::Next::End) break;
      if (next == FieldReader::Next::Error) {
        warn(r.error());
        break;
      }
      if (full()) {
        warn("the page holds more objects than can be shown");
        break;
      }
      Bytes d{f.data};
      switch (f.id) {
        case sf::PGD: {
          double base = d.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
          if (d.u16(2)) env.unitsX = d.u16(2) / base;
          if (d.u16(4)) env.unitsY = d.u16(4) / base;
          // A page's size is changed only when both units and both extents are present. An overlay
          // or segment has its own PGD values, which must not resize the page it is drawn on.
          if (kind == Kind::Page && d.u16(2) && d.u16(4) && d.u24(6) && d.u24(9)) {
            page_.width = toPageX(env, d.u24(6));
            page_.height = toPageY(env, d.u24(9));
          }
          // The text inherits the environment's units until a PTD gives its own.
          env.textUnitsX = env.unitsX;
          env.textUnitsY = env.unitsY;
          // A missing extent falls back to the page's size. The value has to be usable because
          // place() measures turned text from the far edges of this space.
          env.textWidth = d.u24(6) ? toPageX(env, d.u24(6)) : page_.width;
          env.textHeight = d.u24(9) ? toPageY(env, d.u24(9)) : page_.height;
          break;
        }
        case sf::PTD:
        case sf::PTD1: {
          double base = d.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
          if (d.u16(2)) env.textUnitsX = d.u16(2) / base;
          if (d.u16(4)) env.textUnitsY = d.u16(4) / base;
          // Converted with the text units just read, not with the environment's units, as both may
          // differ within one page.
          if (d.u24(6)) env.textWidth = d.u24(6) * kPerInch / env.textUnitsX;
          if (d.u24(9)) env.textHeight = d.u24(9) * kPerInch / env.textUnitsY;
          break;
        }
        case sf::MCF:
          mapFonts2(d, env);
          break;
        case sf::MCF1:
          mapFonts1(d, env);
          break;
        case sf::BPT:
          // A new text object starts with position, font and colour reset. Between the PTX fields
          // of one object ts is kept, so text goes on where the previous field stopped.
          ts = TextState{};
          break;
        case sf::PTX:
          interpretText(d.d, env, ts);
          break;
        case sf::IPO:
          if (depth < kMaxIncludeDepth) {
            std::string name = ebcdicName(d.sub(0, 8));
            // The offsets are signed and counted in the units of the including environment.
            // includeOverlay adds the environment's origin, so nested includes add up.
            includeOverlay(name, env, toPageX(env, d.s24(8)), toPageY(env, d.s24(11)), depth + 1);
          } else {
            warn("overlays nested too deeply");
          }
          break;
        case sf::IPS:
          if (depth < kMaxIncludeDepth) {
            std::string name = ebcdicName(d.sub(0, 8));
            includeSegment(name, env, toPageX(env, d.s24(8)), toPageY(env, d.s24(11)), depth + 1);
          } else {
            warn("page segments nested too deeply");
          }
          break;
        case sf::MDR:
          mapDataResources(d, env);
          break;
        case sf::IOB:
          if (depth < kMaxIncludeDepth) includeObject(d, env, depth + 1);
          else warn("objects nested too deeply");
          break;
        case sf::BIM:
        case sf::BGR:
        case sf::BOC:
        case sf::BBC:
          // Only the outermost begin field prepares a new object. Area, mapping, window and
          // resolution are reset so that an object without its own fields does not take over those
          // of the object before it.
          if (objDepth++ == 0) {
            obj = f.id == sf::BIM   ? Obj::Ioca
                  : f.id == sf::BGR ? Obj::Goca
                  : f.id == sf::BBC ? Obj::BarCode
                                    : Obj::Container;
            barCodeDescriptor.clear();
            if (f.id == sf::BOC) {
              containerName = ebcdicName(d.sub(0, 8));
              // The type is read from the triplets that follow the eight-byte name and two further
              // bytes. It may come out as 0, in which case placeContainer looks at the data
              // itself.
              containerType = objectTypeOf(d.from(10));
            }
            objData.clear();
            area = ObjectArea{};
            areaUnitsX = env.unitsX;
            areaUnitsY = env.unitsY;
            mapping = -1;
            window = GocaWindow{};
            idResX = idResY = 0;
          }
          break;
        case sf::LLE:
          readLink(d, env);
          break;
        case sf::OBD:
          // Triplets are taken in order: a 0x4B sets the units that a later 0x4C is measured in.
          // Without one the area's size is in the environment's units.
          forEachTriplet(d.d, [&](std::uint8_t id, std::span<const std::uint8_t> body) {
            Bytes t{body};
            if (id == 0x4B && t.u16(2) && t.u16(4)) {
              double base = t.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
              areaUnitsX = t.u16(2) / base;
              areaUnitsY = t.u16(4) / base;
            } else if (id == 0x4C) {
              area.w = t.u24(1) * kPerInch / areaUnitsX;
              area.h = t.u24(4) * kPerInch / areaUnitsY;
              area.hasSize = area.w > 0 && area.h > 0;
            }
            return true;
          });
          break;
        case sf::OBP:
          // The position is in the environment's units even when the area's size has units of its
          // own, hence toPageX and not areaUnitsX.
          area.x = env.ox + toPageX(env, d.s24(2));
          area.y = env.oy + toPageY(env, d.s24(5));
          area.rotation = quarterTurn(d.u16(8));
          // Held in members until the object ends, where placeIoca and placeContainer read them.
          contentX_ = toPageX(env, d.s24(13));
          contentY_ = toPageY(env, d.s24(16));
          break;
        case sf::MIO:
        case sf::MGO:
        case sf::MCD:
        case sf::MBC:
          // The triplets start after the first two bytes. If several mapping triplets occur, the
          // last one counts.
          forEachTriplet(d.from(2), [&](std::uint8_t id, std::span<const std::uint8_t> body) {
            if (id == 0x04 && !body.empty()) mapping = body[0];
            return true;
          });
          break;
        case sf::IDD:
          if (obj == Obj::Ioca) {
            double base = d.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
            if (d.u16(1)) idResX = d.u16(1) / base;
            if (d.u16(3)) idResY = d.u16(3) / base;
          }
          break;
        case sf::GDD:
          if (obj == Obj::Goca) window = parseGdd(d);
          break;
        case sf::IPD:
        case sf::GAD:
        case sf::OCD:
          // IPD, GAD and OCD share one buffer, since one object is open at a time. When the limit
          // is passed, obj becomes None: the rest of the data is ignored, while objDepth still
          // counts and finds the right end field.
          if (obj != Obj::None) {
            if (objData.size() + d.d.size() > kMaxObjectBytes) {
              warn("a data object is too large to show");
              obj = Obj::None;
            } else {
              objData.insert(objData.end(), d.d.begin(), d.d.end());
            }
          }
          break;
        case sf::BDD:
          // Kept until the symbols arrive. The descriptor must precede the BDA fields, as a symbol
          // is built as soon as its data is read.
          if (obj == Obj::BarCode) barCodeDescriptor.assign(d.d.begin(), d.d.end());
          break;
        case sf::BDA:
          // Draws at once instead of waiting for the end of the object, so several BDA fields give
          // several symbols.
          if (obj == Obj::BarCode) placeBarCode(barCodeDescriptor, d.d, area, env);
          break;
        case sf::EIM:
        case sf::EGR:
        case sf::EOC:
        case sf::EBC:
          // The test on objDepth > 0 ignores a stray end field, which would otherwise take the
          // count below zero and upset the following objects.
          if (objDepth > 0 && --objDepth == 0) {
            if (obj == Obj::Ioca) placeIoca(objData, area, mapping, idResX, idResY);
            if (obj == Obj::Container) {
              // Moves the buffer into shared storage without copying it. objData is cleared below
              // before it is used again.
              auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(objData));
              placeContainer(bytes, containerType, containerName, area, mapping < 0 ? 0x20 : mapping, contentX_, contentY_);
            }
            if (obj == Obj::Goca) {
              // Graphics without a size get the rest of the page, from the area's origin to the
              // right and bottom edges.
              if (!area.hasSize) { area.w = page_.width - area.x; area.h = page_.height - area.y; }
              interpretGoca(objData, window, area, page_);
            }
            obj = Obj::None;
            objData.clear();
            // The offsets live in members, so they are cleared here; the next object may bring no
            // OBP of its own.
            contentX_ = contentY_ = 0;
          }
          break;
        case sf::BII:
          // An IM image begins with its own defaults: 240 pels per inch and the environment's
          // origin. An IOC may move it and an IID gives its size.
          obj = Obj::Im;
          imW = imH = 0;
          imResX = imResY = 240;
          imX = env.ox;
          imY = env.oy;
          imBits.clear();
          hasCell = false;
          cellFill = 0;
          break;
        case sf::IOC:
          imX = env.ox + toPageX(env, d.s24(0));
          imY = env.oy + toPageY(env, d.s24(3));
          break;
        case sf::IID:
          // The resolution is given per 10 inches: 2400 becomes 240 pels per inch.
          if (d.u16(2)) imResX = d.u16(2) / 10.0;
          if (d.u16(4)) imResY = d.u16(4) / 10.0;
          imW = d.u16(12);
          imH = d.u16(14);
          // Rows are padded to whole bytes, so 100 pels take 13. An image that is empty or over
          // the limit gets width 0, which makes the IRD and EII branches pass over it.
          if (imW > 0 && imH > 0 && static_cast<std::size_t>((imW + 7) / 8) * imH <= kMaxImBytes) {
            imBits.clear();  // allocated when the first raster data arrives
          } else {
            imW = imH = 0;
            imBits.clear();
          }
          break;
        case sf::ICP:
          hasCell = true;
          cellX = d.u16(0);
          cellY = d.u16(2);
          cellW = d.u16(4);
          cellH = d.u16(6);
          // A new cell begins at its first byte, so the fill count starts again.
          cellFill = 0;
          break;
        case sf::IRD:
          // Memory is taken at the first raster data, not at the size declaration. An image that
          // declares a size but carries no raster therefore costs nothing and is not added at EII.
          if (obj == Obj::Im && imW > 0 && imBits.empty())
            imBits.assign(static_cast<std::size_t>((imW + 7) / 8) * static_cast<std::size_t>(imH), 0);
          if (obj == Obj::Im && imW > 0) addImRaster(imBits, imW, imH, hasCell, cellX, cellY, cellW, cellH, cellFill, d.d);
          break;
        case sf::EII:
          if (obj == Obj::Im && imW > 0 && !imBits.empty()) {
            Image img;
            img.x = imX;
            img.y = imY;
            img.width = imW;
            img.height = imH;
            // Pels divided by resolution give inches, times 720 gives page units: 480 pels at 240
            // per inch are 1440 units wide.
            img.w = imW * kPerInch / imResX;
            img.h = imH * kPerInch / imResY;
            img.pixels = std::move(imBits);
            page_.images.push_back(std::move(img));
          }
          obj = Obj::None;
          imBits.clear();
          break;
        default:
          break;
      }
      // Called after each field, so that the painting order follows the stream and not the
      // grouping by kind that one syncOrder call applies.
      syncOrder();
      // These stand outside the switch because a break inside it would leave only the switch, not
      // the loop.
      if (f.id == sf::EPG && kind == Kind::Page) break;
      if (f.id == sf::EMO && kind == Kind::Overlay) break;
      if (f.id == sf::EPS && kind == Kind::Segment) break;
    }
    // An object that is still open was not drawn, since containers are placed at their end field.
    // The warning tells why the area is empty.
    if (obj == Obj::Container)
      warn("object container " + (containerName.empty() ? std::string("on the page") : containerName) + " has no end");
    // Troubles met while reading are reported as warnings and what was read so far is kept, so the
    // status returned here is a success.
    return Status{};
  }

  // Writes raster data into the image's bits. Without a cell, bytes run on row after row from
  // fill, and what exceeds the image is dropped. With a cell, set bits are placed one by one at
  // the cell's origin. bits must already hold the whole image.
  static void addImRaster(std::vector<std::uint8_t>& bits, int w, int h, bool hasCell, int cx, int cy, int cw, int ch,
                          std::size_t& fill, std::span<const std::uint8_t> data) {
    const std::size_t stride = static_cast<std::size_t>((w + 7) / 8);
    if (!hasCell) {
      // The inner min keeps the subtraction from going below zero, which for an unsigned size
      // would become a huge count.
      std::size_t n = std::min(data.size(), bits.size() - std::min(fill, bits.size()));
      std::copy_n(data.begin(), n, bits.begin() + static_cast<std::ptrdiff_t>(fill));
      fill += n;
      return;
    }
    // A cell: rows of (cw + 7) / 8 bytes placed at (cx, cy) of the image.
    if (cw <= 0 || ch <= 0) return;
    const std::size_t cellStride = static_cast<std::size_t>((cw + 7) / 8);
    for (std::uint8_t byte : data) {
      // The byte's place follows from how many came before it. For a cell 20 pels wide a row is 3
      // bytes, so byte 7 is row 2, column 1 and covers pels 8 to 15 of the cell.
      std::size_t row = fill / cellStride, col = fill % cellStride;
      ++fill;
      if (row >= static_cast<std::size_t>(ch)) return;
      for (int bit = 0; bit < 8; ++bit) {
        // Only set bits are written, by OR, so a cell laid over another adds to it and does not
        // erase it.
        if (!(byte & (0x80 >> bit))) continue;
        long px = cx + static_cast<long>(col) * 8 + bit, py = cy + static_cast<long>(row);
        // Drops pels outside the image and the padding at the end of a row: with a width of 20,
        // bits 20 to 23 of the third byte are not pels.
        if (px < 0 || py < 0 || px >= w || py >= h || px - cx >= cw) continue;
        bits[static_cast<std::size_t>(py) * stride + static_cast<std::size_t>(px) / 8] |=
            static_cast<std::uint8_t>(0x80 >> (px % 8));
      }
    }
  }

  GocaWindow parseGdd(Bytes d) {
    GocaWindow w;
    // Self-defining fields; the picture descriptor (F6) carries the window.
    std::size_t i = 0;
    // Walks pairs of code and length. Each step moves at least two bytes, so even zero lengths
    // bring the loop to its end. A field that runs past the data stops it, and the window found
    // before is kept.
    while (d.has(i, 2)) {
      std::uint8_t code = d.u8(i), len = d.u8(i + 1);
      if (!d.has(i + 2, len)) break;
      // The window's limits reach up to byte 19 of the field, hence the length test. The window
      // counts as valid only when it has an extent in both directions.
      if (code == 0xF6 && len >= 20) {
        Bytes b{d.sub(i + 2, len)};
        w.xl = b.s16(12);
        w.xr = b.s16(14);
        w.yb = b.s16(16);
        w.yt = b.s16(18);
        w.valid = w.xr != w.xl && w.yt != w.yb;
      }
      i += 2u + len;
    }
    return w;
  }

  void placeIoca(const std::vector<std::uint8_t>& content, ObjectArea area, int mapping, double idResX, double idResY) {
    Image img;
    // Copies go to the decoder together with the image. The descriptor's own values stay untouched
    // for the fallback below, which ends at 240 pels per inch.
    double rx = idResX, ry = idResY;
    std::string reason;
    if (!decodeIoca(content, img, rx, ry, reason)) {
      warn("image not shown: " + reason);
      return;
    }
    if (rx <= 0) rx = idResX > 0 ? idResX : 240;
    if (ry <= 0) ry = idResY > 0 ? idResY : 240;
    // The size at which the image's pels meet its resolution: 1200 pels at 240 per inch are 5
    // inches, or 3600 page units.
    const double natW = img.width * kPerInch / rx, natH = img.height * kPerInch / ry;
    placeScaled(std::move(img), natW, natH, area, mapping, contentX_, contentY_);
  }

  // Lays an image of natural size (natW, natH) into its object area by the mapping option.
  void placeScaled(Image img, double natW, double natH, ObjectArea area, int mapping, double contentX, double contentY) {
    // An area without a size shrinks to the image itself, so that the mapping options below come
    // out the same and nothing is clipped away by a zero width.
    if (!area.hasSize) {
      area.w = natW;
      area.h = natH;
    }
    // A turned area is laid out in its own axes and turned when painted.
    const double pivotX = area.x, pivotY = area.y;
    // The page position moves into the pivot and the area starts at (0, 0), so all offsets below
    // are measured in the turned axes. Leaving area.x in place would count the position twice.
    if (area.rotation != 0) {
      img.rotation = area.rotation;
      img.pivotX = pivotX;
      img.pivotY = pivotY;
      area.x = area.y = 0;
    }
    switch (mapping) {
      case 0x20: {  // scale to fit, centred, proportions kept
        // The smaller ratio wins so that both sides fit. An image of 720 by 360 in an area of 360
        // by 360 gets s = 0.5, becomes 360 by 180 and sits 90 units down. natW and natH must be
        // above zero.
        double s = std::min(area.w / natW, area.h / natH);
        img.w = natW * s;
        img.h = natH * s;
        img.x = area.x + (area.w - img.w) / 2;
        img.y = area.y + (area.h - img.h) / 2;
        break;
      }
      case 0x60:  // scale to fill
        img.x = area.x;
        img.y = area.y;
        img.w = area.w;
        img.h = area.h;
        break;
      // For an image larger than its area the offset is negative, so the overhang is equal on both
      // sides and the clip below cuts it off.
      case 0x30:  // centre and trim
        img.w = natW;
        img.h = natH;
        img.x = area.x + (area.w - natW) / 2;
        img.y = area.y + (area.h - natH) / 2;
        break;
      // Also reached with -1, when no mapping was given, and with option values that have no case
      // of their own.
      default:  // position (and trim)
        img.w = natW;
        img.h = natH;
        img.x = area.x + contentX;
        img.y = area.y + contentY;
        break;
    }
    // The clip is the area for every mapping, in the same axes as the image: for a turned area it
    // starts at (0, 0) too.
    img.clipX = area.x;
    img.clipY = area.y;
    img.clipW = area.w;
    img.clipH = area.h;
    page_.images.push_back(std::move(img));
  }


  // ---- bar codes ---------------------------------------------------------------------------

  // One symbol: its bars as rules, its human-readable text as a run centred
  // under (or above) it in the font the descriptor names, else a small sans.
  void placeBarCode(std::span<const std::uint8_t> descriptor, std::span<const std::uint8_t> data,
                    const ObjectArea& area, Environment& env) {
    BarCodeSymbol sym;
    std::string reason;
    if (!buildBarCode(descriptor, data, area.x, area.y, sym, reason)) {
      warn(reason);
      return;
    }
    // Counted before the bars are added, since one symbol can bring many rules at once and full()
    // is not asked again until the next field.
    if (page_.rules.size() + sym.bars.size() > kMaxPageItems) {
      warn("the page holds more objects than can be shown");
      return;
    }
    // A symbol whose bars are suppressed can still have its text drawn below.
    if (!sym.suppressed) page_.rules.insert(page_.rules.end(), sym.bars.begin(), sym.bars.end());
    if (sym.text.empty()) return;
    std::shared_ptr<FontData> font;
    if (auto it = env.fonts.find(Bytes{descriptor}.u8(14)); it != env.fonts.end() &&
        it->second->encoding == FontData::Encoding::SingleByte && !it->second->outline) {
      font = it->second;
    }
    // 720 page units per inch are 10 per point, so 80 units are 8 points.
    constexpr double kTextSize = 80;  // 8 points
    const double size = font ? font->size : kTextSize;
    const std::u32string text = utf8ToU32(sym.text);
    std::vector<double> advances;
    double total = 0;
    // The widths are summed before a glyph is placed, because centring needs the total first.
    // Characters outside ASCII 32 to 126 count as 556/1000 em.
    for (char32_t c : text) {
      const double em = c >= 32 && c <= 126 ? kSansWidths[c - 32] : 556;
      advances.push_back(em * size / 1000.0);
      total += advances.back();
    }
    // The bars must enter the painting order before the text run is created. The run flag is then
    // cleared, so that later page text does not continue the symbol's run.
    syncOrder();
    runOpen_ = false;
    TextRun& run = page_.text.emplace_back();
    run.fontSize = size;
    run.color = sym.color;
    run.spaceWidth = kSansWidths[0] * size / 1000.0;
    // Half the difference goes to the left: bars 400 wide with text 300 wide start 50 units in.
    // Text wider than the bars gives a negative offset and hangs over equally on both sides.
    double x = sym.x + (sym.width - total) / 2;
    // y grows down the page. Text above has its baseline 0.3 of the size over the bars; text below
    // needs a full size of room under them for the height of the letters.
    const double baseline = sym.textAbove ? sym.y - size * 0.3 : sym.y + sym.height + size * 1.0;
    for (std::size_t k = 0; k < text.size(); ++k) {
      Glyph g;
      g.ch = text[k];
      g.i = g.x = x;
      g.b = g.y = baseline;
      g.advance = advances[k];
      run.glyphs.push_back(g);
      x += advances[k];
    }
    glyphCount_ += text.size();
  }

  // ---- object containers -------------------------------------------------------------------

  // What a container holds and what its own environment says of its placement.
  struct ContainerData {
    // Stays null until the object has been read completely, which lets faceFor use it as the sign
    // of success.
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    int type = 0;
    double areaW = 0, areaH = 0;  // page units, 0 when the container gives no size
    bool hasPosition = false;
    double x = 0, y = 0, contentX = 0, contentY = 0;
    int rotation = 0;
    int mapping = -1;
    std::string resource;  // the name it is known by in the resource group, for extraction
    // When this is empty after a failed read, the object was simply not there. includeObject then
    // warns "not found" instead of giving a reason.
    std::string error;
  };

  // Reads a container from its BOC to its EOC. A container that breaks off
  // before its end, or holds more than one object may, is refused.
  bool readContainer(Port& port, std::uint64_t start, std::uint64_t end, ContainerData& out) {
    FieldReader r(port, start);
    Field f;
    auto data = std::make_shared<std::vector<std::uint8_t>>();
    double unitsX = 1440, unitsY = 1440;
    bool begun = false, ended = false;
    while (r.position() < end) {
      auto next = r.next(f);
      if (next != FieldReader::Next::Field) {
        if (next == FieldReader::Next::Error) out.error = r.error();
        break;
      }
      Bytes d{f.data};
      if (f.id == sf::BOC) {
        // A second begin field is passed over, so its type does not replace that of the first.
        if (begun) continue;
        begun = true;
        // A type of 0 leaves the one taken from the resource entry in place.
        if (int t = objectTypeOf(d.from(10))) out.type = t;
      } else if (!begun) {
        continue;
      } else if (f.id == sf::OBD) {
        forEachTriplet(d.d, [&](std::uint8_t id, std::span<const std::uint8_t> body) {
          Bytes t{body};
          if (id == 0x4B && t.u16(2) && t.u16(4)) {
            const double base = t.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
            unitsX = t.u16(2) / base;
            unitsY = t.u16(4) / base;
          } else if (id == 0x4C) {
            // Kept as raw numbers. The units triplet may come before or after, because scaling is
            // done once at the end of the read.
            out.areaW = t.u24(1);
            out.areaH = t.u24(4);
          }
          return true;
        });
      } else if (f.id == sf::OBP) {
        out.hasPosition = true;
        out.x = d.s24(2);
        out.y = d.s24(5);
        out.rotation = quarterTurn(d.u16(8));
        out.contentX = d.s24(13);
        out.contentY = d.s24(16);
      } else if (f.id == sf::MCD) {
        forEachTriplet(d.from(2), [&](std::uint8_t id, std::span<const std::uint8_t> body) {
          if (id == 0x04 && !body.empty()) out.mapping = body[0];
          return true;
        });
      } else if (f.id == sf::OCD) {
        // Two limits apply: one object's size and the total for the page. The total includes
        // objects refused later on, so many broken containers cannot add up to unlimited reading.
        if (data->size() + d.d.size() > kMaxObjectBytes || objectBytes_ + d.d.size() > kMaxPageObjectBytes) {
          out.error = "the object is too large to show";
          return false;
        }
        objectBytes_ += d.d.size();
        data->insert(data->end(), d.d.begin(), d.d.end());
      } else if (f.id == sf::EOC) {
        ended = true;
        break;
      }
    }
    // A container without its end field may lack data, so it is refused whole. An error from the
    // reader is more precise and is kept if there is one.
    if (!begun || !ended) {
      if (out.error.empty()) out.error = begun ? "the object container ends before its end" : "no object container";
      return false;
    }
    // The environment's measures are in its own units; the page counts 1/720 inch.
    const double sx = kPerInch / unitsX, sy = kPerInch / unitsY;
    out.areaW *= sx;
    out.areaH *= sy;
    out.x *= sx;
    out.y *= sy;
    out.contentX *= sx;
    out.contentY *= sy;
    out.bytes = std::move(data);
    return true;
  }

  // An object as a resource: from the document's resource groups by name or
  // full name, else through the resource provider, as an AFP file holding the
  // container or as the object's own bytes.
  bool readObject(const std::string& name, ResourceKind kind, ContainerData& out) {
    // An object found in the resource groups is final: if reading it fails, the provider is not
    // asked for another of the same name.
    if (const ResourceEntry* e = doc_.findObject(name)) {
      // Source 0 is the document's own port, others mean the separate resource group, whose port
      // may be null.
      Port* p = e->source == 0 ? doc_.port_.get() : doc_.resourceGroup_.get();
      out.type = e->objectType;
      out.resource = e->name;
      return p && readContainer(*p, e->offset, e->end, out);
    }
    if (!doc_.provider_) return false;
    auto port = doc_.provider_->open(kind, name);
    if (!port) return false;
    // Nine bytes tell an AFP file from a bare object. With a leading 0x5A the field id, starting
    // 0xD3, comes after it and a two-byte length, at index 3; without it the id is at index 2.
    std::uint8_t head[9] = {};
    const std::size_t n = port->read(0, head);
    const bool afp = n >= 9 && (head[0] == 0x5A ? head[3] == 0xD3 : head[2] == 0xD3);
    if (afp) {
      FieldReader r(*port);
      Field f;
      while (r.next(f) == FieldReader::Next::Field) {
        // Reading starts again at the container's own begin field. The open end is no trouble, as
        // EOC stops readContainer.
        if (f.id == sf::BOC) return readContainer(*port, f.offset, UINT64_MAX, out);
      }
      out.error = "the resource file holds no object container";
      return false;
    }
    auto data = std::make_shared<std::vector<std::uint8_t>>();
    std::vector<std::uint8_t> block(1u << 16);
    // Reads 64 KiB at a time until the port gives nothing more, so the limits are checked against
    // bytes really received.
    for (std::uint64_t at = 0;;) {
      const std::size_t got = port->read(at, block);
      if (got == 0) break;
      if (data->size() + got > kMaxObjectBytes || objectBytes_ + got > kMaxPageObjectBytes) {
        out.error = "the object is too large to show";
        return false;
      }
      objectBytes_ += got;
      data->insert(data->end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got));
      at += got;
    }
    out.bytes = std::move(data);
    return true;
  }

  // Decodes an object and lays it into its area. What cannot be shown leaves
  // the area empty and is named in the page's warnings.
  void placeContainer(const std::shared_ptr<const std::vector<std::uint8_t>>& bytes, int type, const std::string& name,
                      ObjectArea area, int mapping, double contentX = 0, double contentY = 0) {
    const std::string label = name.empty() ? "an object container" : "object " + name;
    // A declared type is taken as it stands; the data is examined only when none was given.
    if (type == 0) type = sniffObjectType(*bytes);
    if (!isImageType(type)) {
      warn(label + " is of a kind that is not shown" + (type ? " (object type " + std::to_string(type) + ")" : ""));
      return;
    }
    // Tested before decoding, when the new object's pixel count is not yet known. One object may
    // therefore pass the limit and the next one is refused.
    if (objectPixels_ >= kMaxPageObjectPixels) {
      warn(label + " not shown: the page's objects hold too many pixels");
      return;
    }
    DecodedObject obj;
    std::string reason;
    if (!decodeObject(type, bytes, obj, reason)) {
      warn(label + " not shown: " + reason);
      return;
    }
    // A PDF object keeps the size reported by the decoder and adds nothing to the pixel count. For
    // a raster the size is worked out again from pixels and resolution.
    double natW = obj.width, natH = obj.height;
    if (!obj.image.pdf) {
      objectPixels_ += static_cast<std::size_t>(obj.image.width) * static_cast<std::size_t>(obj.image.height);
      // An image without a resolution is taken at 96 pixels per inch: 960 pixels are 10 inches, or
      // 7200 page units.
      const double rx = obj.xRes > 0 ? obj.xRes : kDefaultObjectResolution;
      const double ry = obj.yRes > 0 ? obj.yRes : kDefaultObjectResolution;
      natW = obj.image.width * kPerInch / rx;
      natH = obj.image.height * kPerInch / ry;
    }
    // placeScaled divides by both sizes, so zero, negative and non-finite values have to be
    // stopped here.
    if (!(natW > 0 && natH > 0 && std::isfinite(natW) && std::isfinite(natH))) {
      warn(label + " not shown: it has no size");
      return;
    }
    placeScaled(std::move(obj.image), natW, natH, area, mapping, contentX, contentY);
  }

  // Include Object: a page segment, or an object container laid into the area
  // the include gives (its own environment's where the include leaves a value open).
  void includeObject(Bytes d, const Environment& env, int depth) {
    const std::string name = ebcdicName(d.sub(0, 8));
    const std::uint8_t kind = d.u8(9);
    // X'FFFFFF' leaves a coordinate open, and each axis is judged by itself. An open one is taken
    // from the container's own environment further down.
    const bool ownX = d.u24(10, 0xFFFFFF) == 0xFFFFFF, ownY = d.u24(13, 0xFFFFFF) == 0xFFFFFF;
    const double x = ownX ? 0 : toPageX(env, d.s24(10)), y = ownY ? 0 : toPageY(env, d.s24(13));
    // A page segment goes through includeSegment and so through its check for includes that
    // contain themselves.
    if (kind == 0x5F) {
      includeSegment(name, env, x, y, depth);
      return;
    }
    rememberName(page_.objects, name);
    if (kind != 0x92 && kind != 0x00) {
      warn("object " + name + " is of a kind that is not shown");
      return;
    }
    double unitsX = env.unitsX, unitsY = env.unitsY, rawW = 0, rawH = 0;
    int mapping = -1;
    const auto triplets = d.from(27);
    forEachTriplet(triplets, [&](std::uint8_t id, std::span<const std::uint8_t> body) {
      Bytes t{body};
      if (id == 0x4B && t.u16(2) && t.u16(4)) {
        const double base = t.u8(0) == 0 ? 10.0 : 10.0 / 2.54;
        unitsX = t.u16(2) / base;
        unitsY = t.u16(4) / base;
      } else if (id == 0x4C) {
        // Kept raw until all triplets are read, so the units triplet may stand after the size.
        rawW = t.u24(1);
        rawH = t.u24(4);
      } else if (id == 0x04 && !body.empty()) {
        mapping = body[0];
      }
      return true;
    });
    ContainerData c;
    if (!readObject(name, ResourceKind::ObjectContainer, c)) {
      warn("object " + name + (c.error.empty() ? " not found" : " not shown: " + c.error));
      return;
    }
    if (!c.resource.empty()) rememberName(page_.objects, c.resource);
    // The type stated by the include has precedence over that of the container or its resource
    // entry.
    if (int t = objectTypeOf(triplets)) c.type = t;
    ObjectArea area;
    // The origin of the including environment is added in both cases, so an open coordinate means
    // the container's position within that environment.
    area.x = env.ox + (ownX ? c.x : x);
    area.y = env.oy + (ownY ? c.y : y);
    const std::uint16_t orient = d.u16(16, 0xFFFF);
    area.rotation = orient == 0xFFFF ? c.rotation : quarterTurn(orient);
    // Width and height are replaced together. If the include gives only one of them, both come
    // from the container, and if that has no size either, the object is laid out at its natural
    // size.
    if (rawW > 0 && rawH > 0) {
      area.w = rawW * kPerInch / unitsX;
      area.h = rawH * kPerInch / unitsY;
    } else {
      area.w = c.areaW;
      area.h = c.areaH;
    }
    area.hasSize = area.w > 0 && area.h > 0;
    // The order is the include's option, then the container's, then scale to fit.
    if (mapping < 0) mapping = c.mapping >= 0 ? c.mapping : 0x20;
    const bool ownContent = d.u24(20, 0xFFFFFF) == 0xFFFFFF;
    const double cx = ownContent ? c.contentX : toPageX(env, d.s24(20));
    const double cy = ownContent ? c.contentY : toPageY(env, d.s24(23));
    placeContainer(c.bytes, c.type, name, area, mapping, cx, cy);
  }

  // ---- data-object fonts -------------------------------------------------------------------

  struct DataObjectFontRef {
    std::string name;
    // -1 marks a group without a local id. Such a font is not entered in the map, as no text could
    // select it.
    int localId = -1;
    bool descriptor = false;
    double vfs = 0, hfs = 0;  // 1/1440 inch
    int rotation = 0;
    int esid = 0, ccsid = 0, encEnv = 0, encId = 0;
  };

  // The triplets of a Map Data Resource (or Map Coded Font) group that name a data-object font.
  static void readFontTriplet(std::uint8_t id, std::span<const std::uint8_t> body, DataObjectFontRef& ref) {
    Bytes t{body};
    switch (id) {
      case 0x02:
        // A data-object internal resource reference of one byte is the local id
        // that text selects the font by.
        if (body.size() == 3 && body[0] == 0xBE) {
          ref.localId = body[2];
          break;
        }
        // The font's full name (external or internal reference); the base and
        // linked font names of a collection come after it and do not replace it.
        if (body.size() > 2 && body[1] == 0x00 && ref.name.empty() &&
            (body[0] == 0xDE || body[0] == 0xBE || body[0] == 0x84 || body[0] == 0x6E))
          ref.name = fqnName(body[0], body.subspan(2));
        break;
      case 0x24:
        if (body.size() >= 2) ref.localId = body[1];
        break;
      case 0x8B:
        ref.descriptor = true;
        ref.vfs = t.u16(2);
        ref.hfs = t.u16(4);
        ref.rotation = quarterTurn(t.u16(6));
        ref.encEnv = t.u16(8);
        ref.encId = t.u16(10);
        break;
      case 0x50:
        ref.esid = t.u16(2) ? t.u16(2) : t.u16(0);
        break;
      case 0x01:
        ref.ccsid = t.u16(0) == 0 ? t.u16(2) : 0;
        if (t.u16(0) != 0 && t.u16(2)) ref.ccsid = t.u16(2);
        break;
      default:
        break;
    }
  }

  // Handles one repeating group after the other and enters those that describe a font in the
  // environment. Groups for other kinds of resource pass without effect.
  void mapDataResources(Bytes d, Environment& env) {
    for (std::size_t i = 0; d.has(i, 2);) {
      const std::size_t len = d.u16(i);
      // Without a believable length the next group cannot be found, so reading stops. A damaged
      // triplet further down costs only its own group, because the group's length still leads to
      // the next.
      if (len < 2 || !d.has(i, len)) {
        warn("damaged MDR: a repeating group runs past the field");
        break;
      }
      const auto triplets = d.sub(i + 2, len - 2);
      if (!tripletsWhole(triplets)) {
        warn("damaged MDR: a triplet is cut short");
        i += len;
        continue;
      }
      DataObjectFontRef ref;
      forEachTriplet(triplets, [&](std::uint8_t id, std::span<const std::uint8_t> body) {
        readFontTriplet(id, body, ref);
        return true;
      });
      const int type = objectTypeOf(triplets);
      const bool font = ref.descriptor || type == objtype::TrueType || type == objtype::TrueTypeCollection;
      if (font && ref.localId >= 0 && !ref.name.empty()) env.fonts[ref.localId] = resolveDataObjectFont(ref);
      i += len;
    }
  }

  // Whether the triplets fill their span exactly, none cut short by its end.
  static bool tripletsWhole(std::span<const std::uint8_t> data) {
    // Lengths count themselves. In 10 bytes, triplets of 4 and 6 fill the span, while 4 and 7 fail
    // because 7 is more than the 6 left. A length below 2 is refused, as it could not move the
    // loop on correctly.
    std::size_t i = 0;
    while (i < data.size()) {
      const std::size_t len = data[i];
      if (len < 2 || len > data.size() - i) return false;
      i += len;
    }
    return true;
  }

  // A face for a full name: the document's own font, a resource folder's, else
  // the system's (with a note when the system has only a stand-in of its class).
  using FaceChoice = DocumentCacheImpl::Face;
  FaceChoice faceFor(const std::string& name) {
    // Failures are stored as well, with their note, so a font that is missing is searched for once
    // per document and not again on each page.
    if (auto it = cache_.faces.find(name); it != cache_.faces.end()) return it->second;
    FaceChoice choice;
    std::string reason;
    ContainerData c;
    // c.bytes is set only when the object was read in full. If the fonts loaded so far leave no
    // room, the bytes are dropped and the search goes on among the system's faces.
    if (readObject(name, ResourceKind::DataObjectFont, c) && cache_.fontBytes + c.bytes->size() > kMaxDocumentFontBytes) {
      choice.note = "font " + name + " not loaded: the document's fonts are too large";
    } else if (c.bytes) {
      cache_.fontBytes += c.bytes->size();
      choice.face = OutlineFace::fromBytes(c.bytes, name, reason);
      choice.object = c.resource;
      if (!choice.face) choice.note = "font " + name + " could not be read: " + reason;
    } else if (!c.error.empty()) {
      choice.note = "font " + name + " could not be read: " + c.error;
    }
    if (!choice.face) {
      SystemFace sys;
      if (findSystemFace(name, sys)) {
        choice.face = OutlineFace::fromFile(sys.path, sys.index, reason);
        if (choice.face && !sys.exact) {
          // Keeps the reason the named font failed, if there was one, and adds which face is shown
          // in its place.
          choice.note = (choice.note.empty() ? "font " + name + " not found" : choice.note) + "; shown with " +
                        choice.face->fullName();
        }
      }
      if (!choice.face) choice.note = "font " + name + " not found; shown with a built-in face";
    }
    cache_.faces.emplace(name, choice);
    return choice;
  }

  std::shared_ptr<FontData> resolveDataObjectFont(const DataObjectFontRef& ref) {
    // The key must hold whatever changes the resulting FontData. If a new property of the
    // reference is used below but not added here, two different fonts would share one entry.
    const std::string key = "DOF|" + ref.name + "|" + std::to_string(ref.vfs) + "|" + std::to_string(ref.hfs) + "|" +
                            std::to_string(ref.esid) + "|" + std::to_string(ref.ccsid) + "|" + std::to_string(ref.encEnv) + "|" +
                            std::to_string(ref.rotation);
    std::shared_ptr<FontData> font;
    if (auto it = cache_.fonts.find(key); it != cache_.fonts.end()) {
      font = it->second;
    } else {
      font = std::make_shared<FontData>();
      // The size is in 1/1440 inch, so half of it is page units: 240, or 12 points, becomes 120.
      // Without a size the font is 10 points, 100 units.
      font->size = ref.vfs > 0 ? ref.vfs / 2.0 : 100;
      // Ratio of horizontal to vertical size: 120 over 240 gives letters half as wide. The clamp
      // keeps damaged values from giving absurd widths.
      font->hScale = ref.vfs > 0 && ref.hfs > 0 ? std::clamp(ref.hfs / ref.vfs, 0.1, 10.0) : 1.0;
      font->charRotation = ref.rotation;
      const FaceRequest req = parseFullName(ref.name);
      font->style = req.kind == FaceRequest::Class::Mono    ? FontStyle::Mono
                    : req.kind == FaceRequest::Class::Serif ? FontStyle::Serif
                                                            : FontStyle::Sans;
      font->bold = req.bold;
      font->italic = req.italic;
      // The text's encoding: the encoding scheme, else the character set's
      // CCSID, else Unicode as the font's own encoding environment has it.
      using E = FontData::Encoding;
      if (ref.esid == 0x7807 || ref.ccsid == 1208) font->encoding = E::Utf8;
      else if ((ref.esid & 0xFF00) == 0x7200 || ref.ccsid == 1200 || ref.ccsid == 13488 || ref.ccsid == 17584)
        font->encoding = E::Utf16;
      else if (ref.esid != 0 || ref.ccsid != 0) font->encoding = E::SingleByte;
      else font->encoding = E::Utf16;
      // The number of the character set is used as a code page only for single-byte text. In the
      // other encodings decodeText does not look at chars.
      font->cpgid = ref.ccsid > 0 && font->encoding == E::SingleByte ? ref.ccsid : doc_.defaultCodePage_;
      font->chars = codePageTable(font->cpgid);
      FaceChoice choice = faceFor(ref.name);
      font->outline = choice.face;
      font->note = choice.note;
      font->object = choice.object;
      cache_.fonts.emplace(key, font);
    }
    // Done for cached fonts as well, since each page lists its own objects and warnings. The
    // search keeps a note from appearing twice on one page when several local ids use the font.
    if (!font->object.empty()) rememberName(page_.objects, font->object);
    if (!font->note.empty() && std::find(page_.warnings.begin(), page_.warnings.end(), font->note) == page_.warnings.end())
      warn(font->note);
    return font;
  }

  // ---- fonts -------------------------------------------------------------------------------

  struct FontRef {
    std::string codedFont, charset, codePage;
    double size = 0;  // page units, 0 unknown
    bool italic = false;
    int weight = 0;
  };

  void mapFonts2(Bytes d, Environment& env) {
    std::size_t i = 0;
    while (d.has(i, 2)) {
      std::size_t len = d.u16(i);
      if (len < 2 || !d.has(i, len)) break;
      FontRef ref;
      DataObjectFontRef dof;
      int localId = -1;
      // A group shows only as a whole whether it maps a coded font or a data-object font, so both
      // descriptions are filled side by side and the choice is made after the last triplet.
      forEachTriplet(d.sub(i + 2, len - 2), [&](std::uint8_t id, std::span<const std::uint8_t> body) {
        Bytes t{body};
        if (id == 0x02 || id == 0x8B || id == 0x50 || id == 0x01) readFontTriplet(id, body, dof);
        if (id == 0x02 && body.size() >= 2) {
          std::string name = ebcdicName(body.subspan(2));
          if (body[0] == 0x85) ref.codePage = name;
          else if (body[0] == 0x86) ref.charset = name;
          else if (body[0] == 0x8E) ref.codedFont = name;
        } else if (id == 0x24 && body.size() >= 2 && body[0] == 0x05) {
          localId = body[1];
        } else if (id == 0x1F) {
          ref.weight = t.u8(0);
          // The height is in 1/1440 inch, so 200 gives 100 page units. A zero keeps the size
          // unknown, and the character set may then supply it.
          if (t.u16(2)) ref.size = t.u16(2) / 2.0;
          ref.italic = (t.u8(6) & 0x80) != 0;
        }
        return true;
      });
      // Mapping an id again replaces the earlier font for the text that follows. Runs already
      // emitted keep what they copied.
      if (localId >= 0) env.fonts[localId] = dof.descriptor && !dof.name.empty() ? resolveDataObjectFont(dof) : resolveFont(ref);
      i += len;
    }
  }

  // Format 1: the length of every repeating group, three reserved bytes, then
  // the groups (local id, section, coded font, code page and character set
  // names, character rotation).
  void mapFonts1(Bytes d, Environment& env) {
    const std::size_t groupLength = d.u8(0);
    // A group must be long enough for the three names, which end at byte 28. The test also rules
    // out a length of 0, with which the loop below would not advance.
    if (groupLength < 28) return;
    for (std::size_t i = 4; d.has(i, 28); i += groupLength) {
      FontRef ref;
      ref.codedFont = resourceName(d.sub(i + 4, 8));
      ref.codePage = resourceName(d.sub(i + 12, 8));
      ref.charset = resourceName(d.sub(i + 20, 8));
      env.fonts[d.u8(i)] = resolveFont(ref);
    }
  }

  // A name field that is all X'FF' (or blank) names nothing.
  static std::string resourceName(std::span<const std::uint8_t> bytes) {
    if (std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0xFF; })) return {};
    return ebcdicName(bytes);
  }

  // Opens an inline or provided resource; null when neither has it.
  struct Located {
    // Not owned by Located. It points to a port of the document or to one held in
    // cache_.providedPorts, so it outlasts the read it was asked for.
    Port* port = nullptr;
    std::uint64_t start = 0, end = UINT64_MAX;
  };
  Located locate(std::uint32_t beginId, ResourceKind kind, const std::string& name) {
    if (name.empty()) return {};
    if (const ResourceEntry* e = doc_.findResource(beginId, name)) {
      Port* p = e->source == 0 ? doc_.port_.get() : doc_.resourceGroup_.get();
      // When the entry is known but its port is not there, the search goes on with the provider.
      if (p) return {p, e->offset, e->end};
    }
    if (doc_.provider_) {
      if (auto p = doc_.provider_->open(kind, name)) {
        Port* raw = p.get();
        // The cache takes ownership so that the raw pointer stays valid after the return. The port
        // object itself does not move when the list grows.
        cache_.providedPorts.push_back(std::move(p));
        return {raw, 0, UINT64_MAX};
      }
    }
    return {};
  }

  std::shared_ptr<FontData> resolveFont(FontRef ref) {
    // Made from the reference as it was mapped, before the coded font fills in further names, so a
    // repeated mapping is found without opening a resource.
    std::string key = ref.codedFont + "|" + ref.charset + "|" + ref.codePage + "|" + std::to_string(ref.size) +
                      "|" + std::to_string(ref.weight) + (ref.italic ? "i" : "");
    if (auto it = cache_.fonts.find(key); it != cache_.fonts.end()) return it->second;
    if (!ref.codedFont.empty()) rememberName(page_.codedFonts, ref.codedFont);
    // A coded font names its character set and code page.
    if ((ref.charset.empty() || ref.codePage.empty()) && !ref.codedFont.empty()) {
      Located loc = locate(sf::BCF, ResourceKind::CodedFont, ref.codedFont);
      if (loc.port) {
        FieldReader r(*loc.port, loc.start);
        Field f;
        // Only the first CFI is used and only its first entry; names that the mapping gave itself
        // are not replaced.
        while (r.position() < loc.end && r.next(f) == FieldReader::Next::Field) {
          if (f.id == sf::CFI) {
            Bytes d{f.data};
            if (ref.charset.empty()) ref.charset = ebcdicName(d.sub(0, 8));
            if (ref.codePage.empty()) ref.codePage = ebcdicName(d.sub(8, 8));
            break;
          }
          if (f.id == sf::ECF) break;
        }
      }
    }
    auto font = std::make_shared<FontData>();
    font->size = ref.size > 0 ? ref.size : 100;
    font->italic = ref.italic;
    font->bold = ref.weight >= 7;
    // Style and weight are first read from parts of the character set's name, or the coded font's.
    // This is a first estimate: loadCharacterSet corrects it when the set's descriptor can be
    // read.
    std::string style = ref.charset.empty() ? ref.codedFont : ref.charset;
    if (style.find("CR") != std::string::npos || style.find("GT") != std::string::npos ||
        style.rfind("C04", 0) == 0 || style.rfind("X04", 0) == 0 || style.find("LP") != std::string::npos) {
      font->style = FontStyle::Mono;
    } else if (style.rfind("C0N", 0) == 0 || style.rfind("X0N", 0) == 0 || style.find("TR") != std::string::npos ||
               style.rfind("C0T", 0) == 0 || style.rfind("C0S", 0) == 0) {
      font->style = FontStyle::Serif;
    }
    if (style.size() >= 4 && (style[3] == 'B' || style.find("BOLD") != std::string::npos)) font->bold = true;
    // Code page: the characters its entries name, else the resource's own
    // number, else the number in its name.
    CodePageIds ids;
    int cpgid = 0;
    if (!ref.codePage.empty()) {
      rememberName(page_.codePages, ref.codePage);
      cpgid = readCodePage(ref.codePage, ids);
      // 0 and 0xFFFF both mean the resource states no usable number.
      if (cpgid == 0 || cpgid == 0xFFFF) cpgid = codePageFromName(ref.codePage);
    }
    font->cpgid = cpgid > 0 ? cpgid : doc_.defaultCodePage_;
    const CodePageTable& table = codePageTable(font->cpgid);
    // Entries of the document's code page win and the built-in table fills the gaps, so an id that
    // is not recognised still gives a character where the table has one.
    for (std::size_t c = 0; c < 256; ++c) font->chars[c] = ids.chars[c] ? ids.chars[c] : table[c];
    // A code page the document names but does not hold: its built-in table says
    // which character each code point is, and so which of the set's patterns it takes.
    ids.builtIn = ids.codesOfId.empty();
    // Has to follow the filling of chars and ids: the set's glyphs are assigned to code points
    // through them.
    if (!ref.charset.empty()) {
      rememberName(page_.fontCharacterSets, ref.charset);
      loadCharacterSet(ref.charset, ids, ref.size, *font);
    }
    cache_.fonts.emplace(key, font);
    return font;
  }

  // What a code page resource says of its code points: the graphic character
  // id of each, and the character the id (or the entry's Unicode value) names.
  struct CodePageIds {
    std::array<char32_t, 256> chars{};  // 0 where the id is not known
    // One graphic character may sit at several code points, for example a space at two positions,
    // hence a list. All of them then get the same metric and pattern.
    std::map<std::string, std::vector<std::uint8_t>> codesOfId;
    bool builtIn = false;  // no entries in the document: code points go by the font's built-in table
  };

  // Reads the descriptor, control and index of a code page; answers its number (0 none).
  int readCodePage(const std::string& name, CodePageIds& ids) {
    Located loc = locate(sf::BCP, ResourceKind::CodePage, name);
    if (!loc.port) return 0;
    FieldReader r(*loc.port, loc.start);
    Field f;
    int cpgid = 0;
    // Entry length: 10 (id, flags, code point), or X'FE' for entries that
    // carry Unicode values after the code point; double-byte pages are not read.
    std::size_t entryLength = 10;
    while (r.position() < loc.end && r.next(f) == FieldReader::Next::Field) {
      Bytes d{f.data};
      if (f.id == sf::CPD && d.u16(40)) cpgid = d.u16(40);
      if (f.id == sf::CPC && d.has(9, 1)) entryLength = d.u8(9);
      if (f.id == sf::CPI) {
        const bool withUnicode = entryLength == 0xFE;
        // Below 10 an entry has no room for its id, flags and code point, and 0 would keep the
        // loop on the spot.
        if (!withUnicode && (entryLength < 10 || entryLength == 11 || entryLength == 0xFF)) continue;
        for (std::size_t i = 0; d.has(i, 10);) {
          const std::string id = ebcdicName(d.sub(i, 8));
          const std::uint8_t code = d.u8(i + 9);
          char32_t ch = characterOfId(id);
          std::size_t next = i + entryLength;
          if (withUnicode) {
            const std::size_t count = d.u8(i + 10);
            // Entries with Unicode values vary in length: 11 fixed bytes and 4 for each value, so
            // one value makes 15 and none makes 11.
            next = i + 11 + 4 * count;
            if (count >= 1 && d.has(i + 11, 4)) {
              const std::uint32_t v = d.u32(i + 11);
              // The entry's own value outranks the character derived from the id. Zero, surrogates
              // and values past 0x10FFFF are not characters and are passed over. With several
              // values the first is taken.
              if (v > 0 && v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF)) ch = static_cast<char32_t>(v);
            }
          }
          ids.chars[code] = ch;
          if (!id.empty()) ids.codesOfId[id].push_back(code);
          i = next;
        }
      }
      if (f.id == sf::ECP) break;
    }
    return cpgid;
  }

  // Reads a font character set: descriptor (nominal size), control (pattern
  // technology, metric units, pattern resolution), pattern maps, index (the
  // first orientation) and the raster patterns. The increments apply whatever
  // the technology; patterns are kept for raster sets only.
  // What a font descriptor says of the face a stand-in is chosen by: the
  // typeface's family where its name tells it, a bold weight class, italics.
  static void applyDescriptor(Bytes fnd, FontData& font) {
    const std::string typeface = ebcdicName(fnd.sub(0, 32));
    std::string upper = typeface;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    auto has = [&](const char* w) { return upper.find(w) != std::string::npos; };
    // The order of the tests settles names that match twice: "LETTER GOTHIC" is monospaced before
    // GOTHIC could make it sans, and "SANS SERIF" fails the serif test. A name that matches
    // nothing leaves the style found from the set's name.
    if (has("MONO") || has("COURIER") || has("PRESTIGE") || has("ORATOR") || has("LETTER GOTHIC") || has("CONSOL") ||
        has("TYPEWRITER")) {
      font.style = FontStyle::Mono;
    } else if ((has("SERIF") && !has("SANS")) || has("TIMES") || has("ROMAN") || has("CENTURY") || has("GARAMOND") ||
               has("BODONI") || has("PALATINO") || has("GEORGIA") || has("CAMBRIA") || has("BOOKMAN") ||
               has("ANTIQUA") || has("SABON") || has("BASKERVILLE")) {
      font.style = FontStyle::Serif;
    } else if (has("SANS") || has("HELVETICA") || has("ARIAL") || has("UNIVERS") || has("FRUTIGER") ||
               has("VERDANA") || has("SEGOE") || has("CALIBRI") || has("TAHOMA") || has("GOTHIC")) {
      font.style = FontStyle::Sans;
    }
    const int weightClass = fnd.u8(32);
    // Only ever turns bold on. A weight taken from the mapping or from the name is not withdrawn
    // by a lighter class.
    if (weightClass >= 6 && weightClass <= 9) font.bold = true;  // semibold and heavier
    if (fnd.u8(64) & 0x80) font.italic = true;
  }

  void loadCharacterSet(const std::string& name, const CodePageIds& ids, double mappedSize, FontData& font) {
    // Collects the fields first and combines them after the loop, because metrics, maps and
    // patterns refer to each other. If the set cannot be found, the font keeps its estimated
    // widths.
    Located loc = locate(sf::BFN, ResourceKind::FontCharacterSet, name);
    if (!loc.port) return;
    FieldReader r(*loc.port, loc.start);
    Field f;
    struct MapEntry { int w, h; std::uint32_t offset; };
    struct IndexEntry { std::string gcgid; int increment, mapIndex, aSpace, baseline; };
    std::vector<MapEntry> maps;
    std::vector<IndexEntry> entries;
    std::vector<std::uint8_t> patterns;
    double nominal = 0;
    int technology = 0, xBase = 0, yBase = 0, xUnits = 0, yUnits = 0, shapeBase = 0, shapeUnits = 0;
    bool seenIndex = false;
    // Used when the control field names no larger entry length. It must be at least 28, since an
    // index entry is read up to byte 27.
    std::size_t fniLen = 28;
    while (r.position() < loc.end && r.next(f) == FieldReader::Next::Field) {
      Bytes d{f.data};
      if (f.id == sf::FND) {
        nominal = d.u16(36);
        applyDescriptor(d, font);
      } else if (f.id == sf::FNC) {
        technology = d.u8(1);
        xBase = d.u8(4);
        yBase = d.u8(5);
        xUnits = d.u16(6);
        yUnits = d.u16(8);
        if (d.u8(15) >= 28) fniLen = d.u8(15);
        shapeBase = d.u8(22);
        shapeUnits = d.u16(24);
      } else if (f.id == sf::FNM) {
        // Entries are 8 bytes: the box size, stored one less than it is, and the offset of the
        // pattern. A stored 19 means 20 pels.
        for (std::size_t i = 0; d.has(i, 8); i += 8)
          maps.push_back({d.u16(i) + 1, d.u16(i + 2) + 1, d.u32(i + 4)});
      } else if (f.id == sf::FNI && !seenIndex) {
        // Later index fields belong to other orientations. Adding them would give code points
        // metrics for turned text.
        seenIndex = true;
        for (std::size_t i = 0; d.has(i, fniLen); i += fniLen)
          entries.push_back({ebcdicName(d.sub(i, 8)), d.u16(i + 8), d.u16(i + 16), d.s16(i + 18), d.s16(i + 26)});
      } else if (f.id == sf::FNG) {
        // Pattern data past the limit is left out. Glyphs that would reach into it are skipped
        // below by the range test and fall back to a drawn face.
        if (patterns.size() + d.d.size() <= kMaxObjectBytes) patterns.insert(patterns.end(), d.d.begin(), d.d.end());
      } else if (f.id == sf::EFN) {
        break;
      }
    }
    constexpr int kRaster = 0x05;
    const bool raster = technology == kRaster;
    // The em of relative metrics: raster patterns are made for the set's own
    // nominal size; outlines are scaled to the size the font is mapped at.
    double em = raster ? (nominal > 0 ? nominal : mappedSize) : (mappedSize > 0 ? mappedSize : nominal);
    if (em <= 0) em = font.size;
    // Set before the early return below, so a set without usable metrics still gives the font its
    // size.
    font.size = em;
    // Page units of one metric unit: units per em (unit base X'02'), else units
    // per 10 inches (X'00') or per 10 centimetres (X'01').
    auto metricScale = [&](int base, int units) -> double {
      if (units <= 0) return 0;
      if (base == 0x02) return em / units;
      if (base == 0x00) return 10.0 * kPerInch / units;
      if (base == 0x01) return 10.0 / 2.54 * kPerInch / units;
      return 0;
    };
    const double xScale = metricScale(xBase, xUnits), yScale = metricScale(yBase, yUnits > 0 ? yUnits : xUnits);
    if (xScale <= 0 || entries.empty()) return;
    // Pels per inch of the patterns: the set's shape resolution, else its fixed metric unit.
    double pels = 0;
    if (shapeUnits > 0 && (shapeBase == 0x00 || shapeBase == 0x01)) pels = shapeUnits / (shapeBase == 0x00 ? 10.0 : 10.0 / 2.54);
    else if (xBase == 0x00 || xBase == 0x01) pels = kPerInch / xScale;
    else pels = 240;
    auto rf = std::make_shared<RasterFont>();
    rf->pelsPerInch = pels;
    const double toPels = pels / kPerInch;
    // Metrics past a page's size in any direction are damage; they are kept within it.
    constexpr double kMaxMetric = 100.0 * kPerInch;
    // The clamp comes before the rounding, because a damaged metric could otherwise exceed the
    // range of int.
    auto pelsOf = [&](double pageUnits) {
      return static_cast<int>(std::lround(std::clamp(pageUnits, -kMaxMetric, kMaxMetric) * toPels));
    };
    std::vector<std::uint8_t> builtInCodes;
    // Answers the code points that show a graphic character, null for none. With built-in code
    // pages the result lies in builtInCodes and lasts until the next call, so it must be used up
    // before another is made.
    auto codesOf = [&](const std::string& gcgid) -> const std::vector<std::uint8_t>* {
      if (!ids.builtIn) {
        auto it = ids.codesOfId.find(gcgid);
        return it == ids.codesOfId.end() ? nullptr : &it->second;
      }
      const char32_t ch = characterOfId(gcgid);
      builtInCodes.clear();
      if (ch != 0)
        for (std::size_t c = 0; c < 256; ++c)
          if (font.chars[c] == ch) builtInCodes.push_back(static_cast<std::uint8_t>(c));
      return builtInCodes.empty() ? nullptr : &builtInCodes;
    };
    for (const auto& e : entries) {
      const std::vector<std::uint8_t>* codes = codesOf(e.gcgid);
      if (!codes) continue;
      const double advance = std::min(e.increment * xScale, kMaxMetric);
      // From here on FontData::advance answers this value instead of the estimate from the width
      // tables.
      for (std::uint8_t code : *codes) font.metricAdvance[code] = advance;
      // Tells the painter to fit a face to these increments. It is withdrawn after the loop when
      // patterns were loaded, since those carry their own shapes.
      font.fitToMetrics = true;
      if (!raster || e.mapIndex < 0 || static_cast<std::size_t>(e.mapIndex) >= maps.size()) continue;
      const MapEntry& m = maps[static_cast<std::size_t>(e.mapIndex)];
      std::size_t stride = static_cast<std::size_t>((m.w + 7) / 8);
      std::size_t bytes = stride * static_cast<std::size_t>(m.h);
      // Written as a subtraction after the offset test, so that a large offset plus the size
      // cannot wrap around and seem to fit.
      if (m.offset > patterns.size() || bytes > patterns.size() - m.offset) continue;
      RasterGlyph g;
      g.width = m.w;
      g.height = m.h;
      g.aSpace = pelsOf(e.aSpace * xScale);
      g.ascent = pelsOf(e.baseline * yScale);
      g.bits.assign(patterns.begin() + m.offset, patterns.begin() + static_cast<std::ptrdiff_t>(m.offset + bytes));
      // The index is the current count, so it has to be taken before the glyph is pushed.
      for (std::uint8_t code : *codes) font.rasterGlyph[code] = static_cast<int>(rf->glyphs.size());
      rf->glyphs.push_back(std::move(g));
    }
    if (!rf->glyphs.empty()) font.raster = std::move(rf);
    if (font.raster) font.fitToMetrics = false;  // patterns need no face fitted
  }

  static void rememberName(std::vector<std::string>& list, const std::string& name) {
    // Names stay in the order of first use, and a name used again is not repeated.
    if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(name);
  }

  // ---- text -------------------------------------------------------------------------------

  struct TextState {
    // Positions are kept in text units and converted when something is drawn, so the stream's
    // relative moves add up without conversion.
    double i = 0, b = 0;  // text units
    int orientation = 0;
    int font = -1;
    // A negative svi means no increment was set, and a space then has the width of the font. Zero
    // is a real setting that gives spaces no width.
    double sia = 0, svi = -1, margin = 0, sbi = 0;
    Color color;
    bool colorSet = false;
  };

  std::shared_ptr<FontData> fontOf(Environment& env, const TextState& ts) {
    auto it = env.fonts.find(ts.font);
    // An unknown id takes the first mapped font. With no font mapped a default one is made, once
    // per builder, in the document's default code page.
    if (it == env.fonts.end()) it = env.fonts.begin();
    if (it != env.fonts.end()) return it->second;
    if (!defaultFont_) {
      defaultFont_ = std::make_shared<FontData>();
      defaultFont_->cpgid = doc_.defaultCodePage_;
      defaultFont_->chars = codePageTable(defaultFont_->cpgid);
    }
    return defaultFont_;
  }

  static int orientationOf(std::uint16_t v) { return quarterTurn(v); }

  // Page position of text coordinates (page units) in an orientation.
  static Point place(const Environment& env, int orientation, double i, double b) {
    // Turned text starts at another edge of the text space. At 90 degrees, in a space 6120 wide, i
    // = 720 and b = 360 give x = 5760 and y = 720: lines run down and follow each other leftwards.
    const double W = env.textWidth, H = env.textHeight;
    switch (orientation) {
      case 90: return {env.ox + W - b, env.oy + i};
      case 180: return {env.ox + W - i, env.oy + H - b};
      case 270: return {env.ox + b, env.oy + H - i};
      default: return {env.ox + i, env.oy + b};
    }
  }

  void addRule(const Environment& env, const TextState& ts, double i0, double b0, double i1, double b1) {
    // Takes two opposite corners and sorts them after turning. Negative lengths and turned text
    // thus still give a rectangle with positive width and height.
    Point p0 = place(env, ts.orientation, i0, b0), p1 = place(env, ts.orientation, i1, b1);
    Rule r;
    r.x = std::min(p0.x, p1.x);
    r.y = std::min(p0.y, p1.y);
    r.w = std::fabs(p1.x - p0.x);
    r.h = std::fabs(p1.y - p0.y);
    r.color = ts.color;
    page_.rules.push_back(r);
  }

  // The characters of text in a data-object font's encoding. Broken sequences
  // give U+FFFD, shown as the undefined character.
  static void decodeText(const FontData& font, std::span<const std::uint8_t> codes, std::u32string& out) {
    out.clear();
    const std::size_t n = codes.size();
    switch (font.encoding) {
      case FontData::Encoding::Utf16:
        for (std::size_t k = 0; k < n; k += 2) {
          // A single byte left at the end cannot form a character.
          if (k + 1 >= n) { out.push_back(0xFFFD); break; }
          char32_t c = static_cast<char32_t>((codes[k] << 8) | codes[k + 1]);
          if (c >= 0xD800 && c <= 0xDBFF && k + 3 < n) {
            const char32_t lo = static_cast<char32_t>((codes[k + 2] << 8) | codes[k + 3]);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
              // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
              // The extra step of 2 skips the second half. A half without its partner becomes
              // U+FFFD below.
              c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
              k += 2;
            }
          }
          out.push_back(c >= 0xD800 && c <= 0xDFFF ? 0xFFFD : c);
        }
        break;
      case FontData::Encoding::Utf8:
        for (std::size_t k = 0; k < n;) {
          const std::uint8_t b = codes[k];
          // The lead byte tells how many bytes follow, -1 if it cannot start a sequence. E2 82 AC
          // has two more bytes and yields 0x20AC.
          const int extra = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
          if (extra < 0 || k + static_cast<std::size_t>(extra) >= n) {
            out.push_back(0xFFFD);
            ++k;
            continue;
          }
          char32_t c = extra == 0 ? b : static_cast<char32_t>(b & (0x3F >> extra));
          bool ok = true;
          for (int j = 1; j <= extra; ++j) {
            const std::uint8_t cb = codes[k + static_cast<std::size_t>(j)];
            if ((cb & 0xC0) != 0x80) { ok = false; break; }
            c = (c << 6) | (cb & 0x3F);
          }
          // The least value for each length. It rejects characters written longer than needed,
          // such as C0 80 for zero.
          static constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
          if (!ok || c < kLeast[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // Moves on by one byte only, so that a whole character right after the damage is still
            // read.
            ++k;
            continue;
          }
          out.push_back(c);
          k += 1 + static_cast<std::size_t>(extra);
        }
        break;
      case FontData::Encoding::SingleByte:
        for (std::uint8_t code : codes) out.push_back(font.chars[code]);
        break;
    }
  }

  // Text in a data-object font: characters by the font's encoding, increments
  // from the face's own metrics.
  void emitFontText(Environment& env, TextState& ts, const std::shared_ptr<FontData>& font,
                    std::span<const std::uint8_t> codes) {
    decodeText(*font, codes, decoded_);
    if (decoded_.empty()) return;
    const double ux = kPerInch / env.textUnitsX, uy = kPerInch / env.textUnitsY;
    const bool horizontal = ts.orientation == 0 || ts.orientation == 180;
    // Inline and baseline directions trade axes when text is turned by 90 or 270 degrees, and the
    // units of both axes may differ.
    const double iu = horizontal ? ux : uy, bu = horizontal ? uy : ux;
    TextRun& run = runFor(*font, ts, bu);
    for (char32_t c : decoded_) {
      Glyph g;
      g.ch = c;
      // Control characters and undecodable codes are shown as the document's chosen character for
      // undefined code points. This comes before the advance, so its width is that of the
      // character shown.
      if (g.ch < 0x20 || (g.ch >= 0x7F && g.ch <= 0x9F) || g.ch == 0xFFFD) g.ch = doc_.undefinedCharacter_;
      g.i = ts.i * iu;
      g.b = ts.b * bu;
      Point p = place(env, ts.orientation, g.i, g.b);
      g.x = p.x;
      g.y = p.y;
      double adv;
      // The face answers in ems; size and horizontal scale turn that into page units. Without a
      // face the sans widths or the fixed 600/1000 em are used.
      if (font->outline) {
        adv = font->outline->advance(g.ch) * font->size * font->hScale;
      } else {
        const double em = font->style == FontStyle::Mono ? 600 : g.ch >= 32 && g.ch <= 126 ? kSansWidths[g.ch - 32] : 556;
        adv = em * font->size * font->hScale / 1000.0;
      }
      // The variable space increment replaces the width of a space, while the intercharacter
      // adjustment after it is added to each glyph, spaces included.
      if (g.ch == U' ' && ts.svi >= 0) adv = ts.svi * iu;
      adv += ts.sia * iu;
      g.advance = adv;
      run.glyphs.push_back(g);
      // Stored back in text units, so following moves and rules start where the text really ended.
      ts.i += adv / iu;
    }
    glyphCount_ += decoded_.size();
  }

  // The inline advance of the font's space, page units; 0 when it has none.
  double spaceWidthOf(const FontData& font) {
    // Keyed by address. That holds because the fonts stay alive in the document's cache or in
    // defaultFont_ as long as this builder does.
    if (auto it = spaceWidths_.find(&font); it != spaceWidths_.end()) return it->second;
    double w = 0;
    if (font.outline) {
      w = font.outline->advance(U' ') * font.size * font.hScale;
    } else if (font.encoding != FontData::Encoding::SingleByte) {
      w = (font.style == FontStyle::Mono ? 600 : kSansWidths[0]) * font.size * font.hScale / 1000.0;
    } else {
      for (std::size_t c = 0; c < 256; ++c) {
        if (font.chars[c] != U' ') continue;
        w = font.advance(static_cast<std::uint8_t>(c));
        break;
      }
    }
    // A width that is not a number, infinite or negative counts as having none.
    if (!std::isfinite(w) || w < 0) w = 0;
    spaceWidths_.emplace(&font, w);
    return w;
  }

  // The open run when the text continues it, else a new run in the font.
  TextRun& runFor(const FontData& font, const TextState& ts, double bu) {
    if (!page_.text.empty()) {
      // Text joins the last run only if font, orientation and colour are the same, the baseline
      // differs by less than 0.01 page units and nothing closed the run in between.
      TextRun& last = page_.text.back();
      if (!last.glyphs.empty() && lastRunFont_ == &font && last.orientation == ts.orientation &&
          last.color == ts.color && std::fabs(last.glyphs.back().b - ts.b * bu) < 0.01 && runOpen_)
        return last;
    }
    TextRun& run = page_.text.emplace_back();
    run.orientation = ts.orientation;
    run.fontSize = font.size;
    run.style = font.style;
    run.bold = font.bold;
    run.italic = font.italic;
    run.color = ts.color;
    run.raster = font.raster;
    run.outline = font.outline;
    run.horizontalScale = font.hScale;
    run.characterRotation = font.charRotation;
    run.spaceWidth = spaceWidthOf(font);
    lastRunFont_ = &font;
    runOpen_ = true;
    return run;
  }

  void emitText(Environment& env, TextState& ts, std::span<const std::uint8_t> codes) {
    if (codes.empty()) return;
    auto font = fontOf(env, ts);
    // Fonts with an outline or a multi-byte encoding need decoding first. The rest goes on here,
    // where one byte is one glyph and can select a metric and a raster pattern by its code.
    if (font->outline || font->encoding != FontData::Encoding::SingleByte) {
      emitFontText(env, ts, font, codes);
      return;
    }
    const double ux = kPerInch / env.textUnitsX, uy = kPerInch / env.textUnitsY;
    const bool horizontal = ts.orientation == 0 || ts.orientation == 180;
    const double iu = horizontal ? ux : uy, bu = horizontal ? uy : ux;
    TextRun* run = nullptr;
    if (!page_.text.empty()) {
      TextRun& last = page_.text.back();
      if (!last.glyphs.empty() && lastRunFont_ == font.get() && last.orientation == ts.orientation &&
          last.color == ts.color && std::fabs(last.glyphs.back().b - ts.b * bu) < 0.01 && runOpen_)
        run = &last;
    }
    if (!run) {
      page_.text.emplace_back();
      run = &page_.text.back();
      run->orientation = ts.orientation;
      run->fontSize = font->size;
      run->style = font->style;
      run->bold = font->bold;
      run->italic = font->italic;
      run->color = ts.color;
      run->raster = font->raster;
      run->fitToAdvances = font->fitToMetrics;
      run->spaceWidth = spaceWidthOf(*font);
      lastRunFont_ = font.get();
    }
    runOpen_ = true;
    // Room for the piece at once, still doubling when a run is built of many small pieces.
    if (const std::size_t need = run->glyphs.size() + codes.size(); need > run->glyphs.capacity())
      run->glyphs.reserve(std::max(need, 2 * run->glyphs.capacity()));
    for (std::uint8_t code : codes) {
      Glyph g;
      g.ch = font->chars[code];
      if (g.ch < 0x20 || (g.ch >= 0x7F && g.ch <= 0x9F) || g.ch == 0xFFFD) g.ch = doc_.undefinedCharacter_;
      g.i = ts.i * iu;
      g.b = ts.b * bu;
      Point p = place(env, ts.orientation, g.i, g.b);
      g.x = p.x;
      g.y = p.y;
      double adv = font->advance(code);
      if (g.ch == U' ' && ts.svi >= 0) adv = ts.svi * iu;
      adv += ts.sia * iu;
      g.advance = adv;
      // Index of the code's pattern in the run's raster font, set by loadCharacterSet.
      g.raster = font->rasterGlyph[code];
      run->glyphs.push_back(g);
      ts.i += adv / iu;
    }
    glyphCount_ += codes.size();
  }

  void interpretText(std::span<const std::uint8_t> data, Environment& env, TextState& ts) {
    std::size_t i = 0;
    const std::size_t n = data.size();
    // Emits plain text up to the next escape, 2B D3, or the end of the data, and answers where it
    // stopped. A lone 2B without D3 is ordinary text.
    auto textUntilEscape = [&](std::size_t from) {
      std::size_t j = from;
      while (j < n && !(data[j] == 0x2B && j + 1 < n && data[j + 1] == 0xD3)) ++j;
      emitText(env, ts, data.subspan(from, j - from));
      syncOrder();
      return j;
    };
    while (i < n) {
      // Asked once per chain, so a long field stops soon after the page is full.
      if (full()) return;
      if (!(data[i] == 0x2B && i + 1 < n && data[i + 1] == 0xD3)) {
        i = textUntilEscape(i);
        continue;
      }
      i += 2;
      // The escape introduces the first sequence of a chain. An odd type means the next one
      // follows directly without an escape: 0xC7 is AMI with a successor, 0xC6 is AMI at the end
      // of its chain.
      bool chained = true;
      while (chained && i < n) {
        if (i + 2 > n) return;
        std::size_t len = data[i];
        std::uint8_t type = data[i + 1];
        // The length counts itself and the type byte. If it is wrong, the next sequence cannot be
        // found, so the rest of the field is left unread.
        if (len < 2 || len > n - i) {
          warn("bad text control sequence length");
          return;
        }
        Bytes p{data.subspan(i + 2, len - 2)};
        control(type & 0xFE, p, env, ts);
        syncOrder();
        chained = (type & 1) != 0;
        i += len;
      }
      i = textUntilEscape(i);
    }
  }

  // Carries out one control sequence; p holds its parameters without length and type. Moves and
  // changes of font, colour or orientation close the run, as its glyphs share those properties.
  void control(std::uint8_t type, Bytes p, Environment& env, TextState& ts) {
    const bool horizontal = ts.orientation == 0 || ts.orientation == 180;
    const double iu = kPerInch / (horizontal ? env.textUnitsX : env.textUnitsY);
    const double bu = kPerInch / (horizontal ? env.textUnitsY : env.textUnitsX);
    auto breakRun = [&] { runOpen_ = false; };
    switch (type) {
      case 0xC6: ts.i = p.s16(0); breakRun(); break;                   // AMI
      case 0xC8: ts.i += p.s16(0); breakRun(); break;                  // RMI
      case 0xD2: ts.b = p.s16(0); breakRun(); break;                   // AMB
      case 0xD4: ts.b += p.s16(0); breakRun(); break;                  // RMB
      case 0xC0: ts.margin = p.s16(0); break;                          // SIM
      case 0xD0: ts.sbi = p.s16(0); break;                             // SBI
      case 0xD8: ts.i = ts.margin; ts.b += ts.sbi; breakRun(); break;  // BLN
      case 0xC2: ts.sia = p.s16(0) * ((p.u8(2) & 1) ? -1 : 1); break;  // SIA
      case 0xC4: ts.svi = p.s16(0); break;                             // SVI
      case 0xF0: ts.font = p.u8(0); breakRun(); break;                 // SCFL
      case 0xF6: ts.orientation = orientationOf(p.u16(0)); breakRun(); break;  // STO
      case 0x74: ts.color = namedColor(p.u16(0), ts.color); breakRun(); break;  // STC
      case 0x80:                                                       // SEC
        if (p.u8(1) == 0x01 && p.has(10, 3)) ts.color = {p.u8(10), p.u8(11), p.u8(12)};
        else if (p.u8(1) == 0x04 && p.has(10, 4)) {
          // Converts four process colours to RGB, black darkening the other three. Values 0, 255,
          // 255 with k = 0 give (255, 0, 0); with k = 128 red falls to 127.
          int k = p.u8(13);
          ts.color = {static_cast<std::uint8_t>((255 - p.u8(10)) * (255 - k) / 255),
                      static_cast<std::uint8_t>((255 - p.u8(11)) * (255 - k) / 255),
                      static_cast<std::uint8_t>((255 - p.u8(12)) * (255 - k) / 255)};
        } else if (p.u8(1) == 0x40 && p.has(10, 2)) {
          ts.color = namedColor(p.u16(10), ts.color);
        }
        breakRun();
        break;
      case 0xDA:  // TRN
        emitText(env, ts, p.d);
        break;
      case 0xE4: {  // DIR
        // The width is a whole number with a fraction in 1/256: the bytes 00 03 80 mean 3.5 text
        // units. Without one it is 2 units. Drawing a rule does not move the text position.
        double len = p.s16(0), width = p.has(2, 2) ? p.s16(2) + p.u8(4) / 256.0 : 2;
        addRule(env, ts, ts.i * iu, ts.b * bu, (ts.i + len) * iu, (ts.b + width) * bu);
        break;
      }
      case 0xE6: {  // DBR
        double len = p.s16(0), width = p.has(2, 2) ? p.s16(2) + p.u8(4) / 256.0 : 2;
        addRule(env, ts, ts.i * iu, ts.b * bu, (ts.i + width) * iu, (ts.b + len) * bu);
        break;
      }
      case 0xEE: {  // RPS: repeat a string up to a length
        std::size_t rl = p.u16(0);
        auto s = p.from(2);
        // An empty string is refused because the index is taken modulo its size. Three bytes ABC
        // repeated to length 7 give ABCABCA.
        if (!s.empty() && rl <= 32767) {
          std::vector<std::uint8_t> rep(rl);
          for (std::size_t k = 0; k < rl; ++k) rep[k] = s[k % s.size()];
          emitText(env, ts, rep);
        }
        break;
      }
      default:
        break;  // NOP, underscore, overstrike, suppression and the rest are not shown
    }
  }

  // ---- overlays and segments ---------------------------------------------------------------

  // An include that names itself (directly or further up) would never end, and
  // many includes of includes would multiply; both are refused with a warning.
  struct IncludeGuard {
    // Enters the name on construction and removes it in the destructor, so the stack is right
    // again on each return path. Guards must end in reverse order of creation, which local
    // variables ensure.
    IncludeGuard(std::vector<std::string>& stack, std::string key) : stack_(stack) { stack_.push_back(std::move(key)); }
    ~IncludeGuard() { stack_.pop_back(); }
    std::vector<std::string>& stack_;
  };
  bool admitInclude(const char* what, const std::string& name) {
    // The prefix keeps an overlay and a page segment of the same name apart. It must match the key
    // given to IncludeGuard.
    const std::string key = std::string(what[0] == 'o' ? "O" : "S") + name;
    if (std::find(includeStack_.begin(), includeStack_.end(), key) != includeStack_.end()) {
      warn(std::string(what) + " " + name + " includes itself");
      return false;
    }
    // Counts over the whole page, nested includes too. The warning appears on the first refusal
    // only, so it does not crowd out others.
    if (++includes_ > kMaxIncludes) {
      if (includes_ == kMaxIncludes + 1) warn("too many overlays and page segments on the page");
      return false;
    }
    return true;
  }

  void includeOverlay(const std::string& name, const Environment& outer, double x, double y, int depth) {
    rememberName(page_.overlays, name);
    // Must come before the guard is made: the guard puts the same key on the stack, and the check
    // would then find it and refuse the overlay as its own parent.
    if (!admitInclude("overlay", name)) return;
    IncludeGuard guard(includeStack_, "O" + name);
    Located loc = locate(sf::BMO, ResourceKind::Overlay, name);
    if (!loc.port) {
      warn("overlay " + name + " not found");
      return;
    }
    // An overlay has its own environment and takes over only the origin. The page's size serves as
    // its text space until its own PGD says otherwise.
    Environment env;
    env.ox = outer.ox + x;
    env.oy = outer.oy + y;
    env.textWidth = page_.width;
    env.textHeight = page_.height;
    runOpen_ = false;  // overlay text never continues a run of the page
    Status st = readObjects(*loc.port, loc.start, loc.end, env, depth, Kind::Overlay);
    if (!st.ok()) warn(st.message);
    runOpen_ = false;
  }

  void includeSegment(const std::string& name, const Environment& outer, double x, double y, int depth) {
    rememberName(page_.segments, name);
    if (!admitInclude("page segment", name)) return;
    IncludeGuard guard(includeStack_, "S" + name);
    Located loc = locate(sf::BPS, ResourceKind::PageSegment, name);
    if (!loc.port) {
      warn("page segment " + name + " not found");
      return;
    }
    // A segment works with the units and fonts of its surroundings. It gets a copy, so what it
    // changes does not reach the text after the include.
    Environment env = outer;
    env.ox = outer.ox + x;
    env.oy = outer.oy + y;
    // Closed before and after, so the segment's text neither joins the run before it nor is
    // continued by the text behind it.
    runOpen_ = false;
    Status st = readObjects(*loc.port, loc.start, loc.end, env, depth, Kind::Segment);
    if (!st.ok()) warn(st.message);
    runOpen_ = false;
  }

  Document& doc_;
  // The caller's object, filled in place. build assigns a new Page to it first, so nothing from an
  // earlier load remains.
  Page& page_;
  DocumentCacheImpl& cache_;
  std::shared_ptr<FontData> defaultFont_;
  // Used for comparison only. It has meaning together with runOpen_, which must be set for a run
  // to be continued.
  const FontData* lastRunFont_ = nullptr;
  bool runOpen_ = false;
  std::size_t glyphCount_ = 0;
  std::vector<std::string> includeStack_;
  int includes_ = 0;
  // Offset of the content within the current object area, in page units, from its OBP to its end
  // field.
  double contentX_ = 0, contentY_ = 0;
  std::size_t objectPixels_ = 0, objectBytes_ = 0;
  // Working buffer for decodeText, kept between calls to save allocations. Its content is valid
  // until the next piece of text is decoded.
  std::u32string decoded_;
  std::map<const FontData*, double> spaceWidths_;
  std::size_t ordered_[4] = {};  // images, shapes, rules and runs already in the painting order
};

Status Document::loadPage(std::size_t n, Page& out, int copyGroup) {
  // n counts from 0, the message from 1. A page that does not exist leaves out unchanged.
  if (n >= pages_.size()) return Status::error(Status::Code::BadArgument, "page " + std::to_string(n + 1) + " does not exist");
  PageBuilder builder(*this, out);
  return builder.build(n, copyGroup);
}

}  // namespace ostrell::afp
