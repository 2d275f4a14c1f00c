// The presentation model of one AFP page, in page units of 1/720 inch with
// the origin at the top-left corner of the page and y growing downwards.
// Overlays and page segments are merged in at their positions; what a page
// draws is listed by kind, and `order` says in which order the data stream
// paints them (a later item covers an earlier one).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrell::afp {

constexpr int kUnitsPerInch = 720;

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Color&) const = default;
};

// A font's raster patterns, when the document carries the font character set.
struct RasterGlyph {
  int width = 0, height = 0;  // pattern size in pels
  int aSpace = 0;             // left bearing in pels (to the pattern's left edge)
  int ascent = 0;             // pels from the pattern's top edge to the baseline
  std::vector<std::uint8_t> bits;  // rows padded to whole bytes, first pel in the high bit
};
struct RasterFont {
  double pelsPerInch = 240;
  std::vector<RasterGlyph> glyphs;
};

struct Glyph {
  char32_t ch = U' ';
  double i = 0, b = 0;   // inline and baseline position in the run's own orientation
  double x = 0, y = 0;   // the same point on the page
  double advance = 0;    // inline advance, page units
  int raster = -1;       // index into the run's raster font, -1 for none
};

enum class FontStyle { Sans, Serif, Mono };

class OutlineFace;  // a data-object font's own outlines (afp_outline.h)

struct TextRun {
  std::vector<Glyph> glyphs;
  int orientation = 0;     // inline direction, degrees clockwise: 0, 90, 180, 270
  double fontSize = 100;   // vertical size, page units (100 = 10 points)
  FontStyle style = FontStyle::Sans;
  bool bold = false, italic = false;
  Color color;
  std::shared_ptr<const RasterFont> raster;
  // A data-object font: drawn with its own outlines, widened by horizontalScale.
  std::shared_ptr<const OutlineFace> outline;
  double horizontalScale = 1;
  int characterRotation = 0;  // each character turned about its origin, degrees clockwise
  double spaceWidth = 0;      // the font's space increment, page units; 0 when unknown
  // The advances are the document font's own, not the stand-in face's: the
  // face is widened or narrowed to them so that lines keep their width.
  bool fitToAdvances = false;
};

struct Rule {  // a filled rectangle
  double x = 0, y = 0, w = 0, h = 0;
  Color color;
};

struct Image {
  double x = 0, y = 0, w = 0, h = 0;  // where the image lands on the page
  int width = 0, height = 0;          // pixels
  enum class Format { Bilevel, Gray, Rgb } format = Format::Bilevel;
  // Bilevel: rows of (width + 7) / 8 bytes, 1 = ink; Gray: one byte a pixel;
  // Rgb: three bytes a pixel.
  std::vector<std::uint8_t> pixels;
  Color color;  // ink colour of a bilevel image
  double clipX = 0, clipY = 0, clipW = 0, clipH = 0;  // object area; w == 0 means none
  // An object area turned on the page: x, y and the clip are then in the area's
  // own axes, turned by `rotation` degrees clockwise about (pivotX, pivotY).
  int rotation = 0;
  double pivotX = 0, pivotY = 0;
  // A one-page PDF object: drawn from these bytes into (x, y, w, h); `pixels` unused.
  std::shared_ptr<const std::vector<std::uint8_t>> pdf;
};

struct Point {
  double x = 0, y = 0;
};

struct Shape {  // GOCA lines, boxes, arcs and areas
  std::vector<std::vector<Point>> subpaths;
  bool closed = false;
  bool fill = false;
  double lineWidth = 1;  // page units
  Color color;
};

// A link mark: an area of the page that leads elsewhere when it is double
// clicked. Texts are UTF-8; empty when the link does not name them.
struct LinkMark {
  double x = 0, y = 0, w = 0, h = 0;  // the sensitive area
  std::string text;      // what the link says about its target
  std::string file;      // the target document; empty for this one
  std::string program;   // a program the link starts
  std::string pageName;  // the target page by name
  std::int32_t page = 0; // the target page from 1; 0 when the link gives none (or its name is not here)
};

// One item of the page in painting order: its kind and index in that kind's list.
struct DrawItem {
  enum class Kind : std::uint8_t { Image, Shape, Rule, Text } kind = Kind::Image;
  std::uint32_t index = 0;
};

struct Page {
  double width = 6120, height = 7920;  // 8.5 x 11 inches unless the page says otherwise
  std::vector<Image> images;
  std::vector<Shape> shapes;
  std::vector<Rule> rules;
  std::vector<TextRun> text;
  // Every item above once, in the order the data stream paints them; a page
  // whose list does not cover its items is painted by kind (images, shapes,
  // rules, text).
  std::vector<DrawItem> order;
  std::vector<LinkMark> links;  // in document order
  // Resource names the page uses (for extraction), and what could not be shown.
  std::vector<std::string> overlays, segments, codedFonts, fontCharacterSets, codePages;
  std::vector<std::string> objects;  // object containers: data-object fonts and included objects
  std::vector<std::string> warnings;
};

}  // namespace ostrell::afp
