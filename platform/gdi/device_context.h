// The drawing surface every document engine, thumbnail and printed page is
// drawn on: a cairo context plus the state the engines set on it (mapping
// mode and extents, text alignment, background, pen, brush, font, raster
// operation, clipping), so the same engine code paints a window, an image
// and a printer page alike.
//
// Coordinates passed to drawing calls are logical units; the mapping turns
// them into device units (pixels of a window or image, printer dots of a
// page). A DeviceContext never owns the cairo context it was given; the
// surfaces in surfaces.h own theirs and hand out a DeviceContext over it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace ostrell::gdi {

struct Point {
  int x = 0;
  int y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  int cx = 0;
  int cy = 0;
  bool operator==(const Size&) const = default;
};

// Right and bottom are outside the rectangle, as everywhere in the engines.
struct Rect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  bool operator==(const Rect&) const = default;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

// A colour as the engines store it: 0x00BBGGRR (red in the low byte), so the
// values in the documents' and settings' records are used unconverted.
using Colour = std::uint32_t;
constexpr Colour rgb(unsigned r, unsigned g, unsigned b) {
  return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16);
}
constexpr unsigned red(Colour c) { return c & 0xFFu; }
constexpr unsigned green(Colour c) { return (c >> 8) & 0xFFu; }
constexpr unsigned blue(Colour c) { return (c >> 16) & 0xFFu; }

enum class MapMode {
  Text,         // one logical unit is one device unit, y downward
  Isotropic,    // like Anisotropic, but the scale is the same on both axes
  Anisotropic,  // window extent maps onto viewport extent on each axis
};

// Text alignment flags; horizontal and vertical parts are combined with |.
namespace TextAlign {
constexpr unsigned NoUpdateCp = 0;
constexpr unsigned UpdateCp = 1;
constexpr unsigned Left = 0;
constexpr unsigned Right = 2;
constexpr unsigned Center = 6;
constexpr unsigned Top = 0;
constexpr unsigned Bottom = 8;
constexpr unsigned Baseline = 24;
}  // namespace TextAlign

enum class BackgroundMode { Transparent, Opaque };

// How a pen or brush combines with what is already drawn.
enum class RasterOp {
  CopyPen,  // the pen's colour replaces the pixels
  MaskPen,  // pixels AND pen colour: a yellow mark leaves black text black
  Not,      // the pixels are inverted; drawing the same thing twice restores them
};

// How a bitmap combines with the destination in blit and stretchBlit.
enum class BlitOp {
  SourceCopy,  // source replaces destination
  SourceAnd,   // source AND destination
};

enum class PenStyle { Solid, Dash, Dot, Null };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 0;  // logical units; 0 (and anything thinner) draws one device unit
  Colour colour = 0;
};

enum class BrushStyle { Solid, Null };

struct Brush {
  BrushStyle style = BrushStyle::Solid;
  Colour colour = rgb(255, 255, 255);
};

namespace FontWeight {
constexpr int DontCare = 0;
constexpr int Normal = 400;
constexpr int Bold = 700;
}  // namespace FontWeight

// A font as the engines describe it.
struct LogFont {
  int height = 0;      // logical units: < 0 the character (em) height, > 0 the cell height, 0 a default
  int width = 0;       // average character width; 0 keeps the face's own proportions
  int escapement = 0;  // angle of the base line, tenths of a degree counter-clockwise
  int orientation = 0;
  int weight = FontWeight::Normal;
  bool italic = false;
  bool underline = false;
  bool strikeOut = false;
  std::string faceName;
};

// Metrics of the selected font, in logical units.
struct TextMetrics {
  int height = 0;  // ascent + descent
  int ascent = 0;
  int descent = 0;
  int internalLeading = 0;  // height less the em size
  int externalLeading = 0;
  int aveCharWidth = 0;
  int maxCharWidth = 0;
  int weight = 0;
  bool italic = false;
  bool underlined = false;
  bool struckOut = false;
};

class Bitmap;
namespace detail {
struct FontCache;
}

class DeviceContext {
 public:
  // Draws on `cr` (not owned; it must outlive this object). The transform
  // `cr` carries now is taken as the device space; `deviceScale` device
  // units make one unit of that space (a PDF page is in points, its device
  // is the printer's dots). `pixels` is the size of the drawable area in
  // device units and `unitsPerInch` the device resolution.
  DeviceContext(cairo_t* cr, Size pixels, Size unitsPerInch, double deviceScale = 1.0);
  ~DeviceContext();
  DeviceContext(const DeviceContext&) = delete;
  DeviceContext& operator=(const DeviceContext&) = delete;

  cairo_t* cairo() const { return cr_; }

  // --- device capabilities
  Size unitsPerInch() const { return unitsPerInch_; }  // LOGPIXELSX/Y
  Size deviceSize() const { return pixels_; }          // HORZRES/VERTRES
  // A page's whole paper size and the offset of the printable area, in device
  // units; for windows and images the drawable area and no offset.
  Size physicalPageSize() const { return physicalPage_; }
  Point printingOffset() const { return printingOffset_; }
  void setPhysicalPage(Size paper, Point offset) { physicalPage_ = paper; printingOffset_ = offset; }

  // --- mapping
  MapMode mapMode() const;
  void setMapMode(MapMode mode);  // Text resets the extents to 1:1
  void setWindowExt(Size ext);     // ignored in the Text mode
  void setViewportExt(Size ext);   // ignored in the Text mode
  void setWindowOrg(Point org);
  void setViewportOrg(Point org);
  Size windowExt() const;
  Size viewportExt() const;  // isotropic: the extent after keeping the aspect
  Point windowOrg() const;
  Point viewportOrg() const;
  Point toDevice(Point logical) const;     // LPtoDP
  Point toLogical(Point device) const;     // DPtoLP
  Rect toDevice(const Rect& logical) const;
  Rect toLogical(const Rect& device) const;

  // --- attributes
  void setTextAlign(unsigned flags);
  unsigned textAlign() const;
  void setBackgroundMode(BackgroundMode mode);
  BackgroundMode backgroundMode() const;
  void setBackgroundColour(Colour colour);
  Colour backgroundColour() const;
  void setTextColour(Colour colour);
  Colour textColour() const;
  void setRasterOp(RasterOp op);
  RasterOp rasterOp() const;
  // Select returns what was selected before, so a caller can put it back.
  Pen selectPen(const Pen& pen);
  Brush selectBrush(const Brush& brush);
  LogFont selectFont(const LogFont& font);
  const Pen& pen() const;
  const Brush& brush() const;
  const LogFont& font() const;

  // --- state stack. save returns the new depth; restore(n > 0) returns to the
  // state saved at depth n, restore(n < 0) pops -n states. False when there is
  // no such state (nothing changes then).
  int save();
  bool restore(int level = -1);

  // --- clipping, in logical units, intersected with what is already clipped
  void intersectClip(const Rect& r);
  // The part of the device a window's paint has to renew (device units, the
  // window's update region's box): nothing outside it is drawn, and clipBox
  // reports it. Set once, before the first save; an empty area draws nothing.
  void setPaintArea(const Rect& deviceArea);
  // The smallest logical rectangle that holds what a paint must draw: the
  // paint area when one was set, else the whole device. Engines draw only the
  // lines and cells that cross it.
  Rect clipBox() const;

  // --- lines and shapes: the outline uses the pen, the inside the brush
  Point currentPosition() const;
  void moveTo(Point p);
  void lineTo(Point p);  // draws up to, not including, p
  void polyline(std::span<const Point> points);
  void rectangle(const Rect& r);
  void ellipse(const Rect& r);
  void polygon(std::span<const Point> points);
  void fillRect(const Rect& r, const Brush& brush);  // no outline, ignores the raster op
  void invertRect(const Rect& r);
  void drawFocusRect(const Rect& r);  // dotted inverted frame; twice removes it

  // --- text (UTF-8). The reference point and the alignment say where.
  void textOut(Point p, std::string_view text);
  // The opaque rectangle is filled with the background colour first, also
  // when the text is empty; `clipped` keeps the text inside it.
  void extTextOut(Point p, const Rect* opaque, bool clipped, std::string_view text);
  // Tabs advance to the next stop (stops are relative to `tabOrigin`; none
  // means every eight average character widths, one stop repeats). Returns the
  // extent drawn.
  Size tabbedTextOut(Point p, std::string_view text, std::span<const int> tabStops, int tabOrigin);
  Size textExtent(std::string_view text);
  TextMetrics textMetrics();

  // --- bitmaps: the source rectangle of `bitmap` (its pixels) onto the
  // logical destination rectangle
  void blit(const Rect& dest, const Bitmap& bitmap, Point source, BlitOp op = BlitOp::SourceCopy);
  void stretchBlit(const Rect& dest, const Bitmap& bitmap, const Rect& source,
                   BlitOp op = BlitOp::SourceCopy);

 private:
  struct State;
  void applyDeviceMatrix() const;
  void setSourceColour(Colour c) const;
  void applyPen() const;
  void strokeWithPen() const;
  void applyRop() const;
  void beginShape() const;
  void endShape() const;
  void fillAndStroke(bool closed) const;
  double deviceX(double x) const;
  double deviceY(double y) const;
  double scaleX() const;
  double scaleY() const;
  double penDeviceWidth() const;
  void drawText(Point p, std::string_view text, const Rect* opaque, bool clipped);

  cairo_t* cr_;
  Size pixels_;
  Size unitsPerInch_;
  Size physicalPage_;
  Point printingOffset_;
  std::optional<Rect> paintArea_;
  double deviceScale_;
  double baseMatrix_[6];
  std::vector<State> stack_;
  std::unique_ptr<detail::FontCache> fontCache_;
};

// An image in memory: a thumbnail, an off-screen draw (a compatible memory
// surface), the source of a blit. Pixels are 32-bit RGB, opaque.
class Bitmap {
 public:
  Bitmap(int width, int height, Colour fill = rgb(255, 255, 255));
  ~Bitmap();
  Bitmap(Bitmap&& other) noexcept;
  Bitmap& operator=(Bitmap&& other) noexcept;
  Bitmap(const Bitmap&) = delete;
  Bitmap& operator=(const Bitmap&) = delete;
  // A copy of 32-bit BGRX rows (`stride` bytes apart); nullopt when the
  // sizes do not fit the data.
  static std::optional<Bitmap> fromPixels(int width, int height, std::span<const std::uint8_t> bgrx,
                                          int stride);
  // A bitmap whose pixels are left as the allocator gives them, for a caller
  // that writes every one before it is drawn or read: painting a page-sized
  // bitmap white first costs as much again as filling it. Zero by zero when
  // the sizes are out of range or the memory cannot be had.
  static Bitmap unfilled(int width, int height);
  // A bitmap over pixels the caller keeps (32-bit words 0x00RRGGBB, `stride`
  // bytes a row) for as long as the bitmap lives: only drawn from, never on.
  // Zero by zero when the sizes do not fit.
  static Bitmap over(const std::uint8_t* pixels, int width, int height, int stride);

  int width() const;
  int height() const;
  Colour pixel(int x, int y) const;  // out of bounds reads as 0xFFFFFFFF
  cairo_surface_t* surface() const { return surface_; }
  bool writePng(const std::string& path) const;

 private:
  explicit Bitmap(cairo_surface_t* adopted);
  cairo_surface_t* surface_ = nullptr;
};

// Draws on a Bitmap. A memory context made for another context copies its
// units per inch, so engines measure text the same on both.
class MemoryContext {
 public:
  MemoryContext(Bitmap& target, Size unitsPerInch = {96, 96});
  MemoryContext(Bitmap& target, const DeviceContext& compatibleWith);
  ~MemoryContext();
  MemoryContext(const MemoryContext&) = delete;
  MemoryContext& operator=(const MemoryContext&) = delete;
  DeviceContext& dc() { return *dc_; }

 private:
  cairo_t* cr_;
  std::unique_ptr<DeviceContext> dc_;
};

}  // namespace ostrell::gdi
