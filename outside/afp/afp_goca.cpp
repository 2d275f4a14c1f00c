// Basic GOCA: colour, line width, current position, lines, boxes, full arcs,
// areas and character strings. Orders that are not shown are skipped by length.
#include <cmath>

#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"

namespace ostrell::afp {

namespace {

// Walks a buffer of drawing orders and appends the result to a page as shapes and text runs. The
// entry function rejects areas and windows that cannot be scaled, then the run loop cuts the
// buffer into orders by their codes and lengths. Colour, line width, current position and arc axes
// carry over from one order to the next, so orders must be handled in sequence. Outlines are
// mapped from picture units to page units as they are built, and while an area is open they are
// collected in the state instead of going to the page.
constexpr std::size_t kMaxShapes = 200000;

struct GocaState {
  Color color;
  double lineWidth = 1;
  double cx = 0, cy = 0;  // current position, picture units
  double p = 1, q = 1;    // arc parameters (axes)
  bool inArea = false;
  Shape area;
};

class Goca {
 public:
  Goca(const GocaWindow& window, const ObjectArea& area, Page& page) : area_(area), page_(page) {
    if (window.valid) {
      w_ = window;
    } else {
      // Without a window the picture's units are the area's, origin at its lower left.
      w_.xl = 0;
      w_.xr = area.w;
      w_.yb = 0;
      w_.yt = area.h;
    }
  }

  void run(std::span<const std::uint8_t> orders) {
    Bytes d{orders};
    std::size_t i = 0;
    while (i < d.d.size()) {
      // The limit counts the shapes already on the page, including those there before this
      // picture.
      if (page_.shapes.size() > kMaxShapes) return;
      std::uint8_t code = d.u8(i);
      if (code == 0x00) { ++i; continue; }  // no-op
      // This code lies above the fixed two-byte range, so without this branch its second byte
      // would be taken for a length.
      if (code == 0x68) {  // begin area
        beginArea();
        i += 2;
        continue;
      }
      if (code == 0xFE) {  // extended order: code, code, two-byte length
        if (!d.has(i, 4)) return;
        i += 4 + d.u16(i + 2);
        continue;
      }
      // Bit 0x08 below 0x40 marks an order with one data byte and no length: 0x0A and 0x19 match,
      // while 0x11 and 0x26 carry a length.
      if (code < 0x40 && (code & 0x08)) {  // fixed two-byte orders
        if (!d.has(i, 2)) return;
        fixed(code, d.u8(i + 1));
        i += 2;
        continue;
      }
      if (!d.has(i, 2)) return;
      std::size_t len = d.u8(i + 1);
      if (!d.has(i + 2, len)) return;
      Bytes b{d.sub(i + 2, len)};
      if (code == 0x70) {  // segment header: the orders follow
        i += 2 + len;
        continue;
      }
      order(code, b);
      i += 2 + len;
    }
    if (st_.inArea) endArea();
  }

 private:
  // Picture y grows upwards and area y downwards, hence yt - y. With a window 1000 by 500 from
  // zero on an area 2000 by 1000, (100, 450) gives u = 200, v = 100; rotation 90 then lands at (x
  // - 100, y + 200).
  Point map(double x, double y) const {
    double sx = area_.w / (w_.xr - w_.xl), sy = area_.h / (w_.yt - w_.yb);
    double u = (x - w_.xl) * sx, v = (w_.yt - y) * sy;  // in the area's own axes
    switch (area_.rotation) {
      case 90: return {area_.x - v, area_.y + u};
      case 180: return {area_.x - u, area_.y - v};
      case 270: return {area_.x + v, area_.y - u};
      default: return {area_.x + u, area_.y + v};
    }
  }

  void fixed(std::uint8_t code, std::uint8_t v) {
    switch (code) {
      case 0x0A: st_.color = namedColor(v, st_.color); break;           // set colour
      case 0x19: st_.lineWidth = v == 0 ? 1 : v; break;                  // set line width
      default: break;
    }
  }

  // Inside an area just the outlines are kept; colour, width and fill are set once by endArea.
  void add(Shape s) {
    if (st_.inArea) {
      for (auto& sp : s.subpaths) st_.area.subpaths.push_back(std::move(sp));
      return;
    }
    s.color = st_.color;
    s.lineWidth = st_.lineWidth * 2;  // a normal line is 1/360 inch
    page_.shapes.push_back(std::move(s));
  }

  // Moves the current position to the last point read. Fewer than four trailing bytes are ignored,
  // and with no points at all nothing is drawn or moved.
  void polyline(double x0, double y0, Bytes pts) {
    Shape s;
    std::vector<Point> path{map(x0, y0)};
    for (std::size_t k = 0; pts.has(k, 4); k += 4) {
      st_.cx = pts.s16(k);
      st_.cy = pts.s16(k + 2);
      path.push_back(map(st_.cx, st_.cy));
    }
    if (path.size() < 2) return;
    s.subpaths.push_back(std::move(path));
    add(std::move(s));
  }

  // Two mapped corners are enough because map turns by quarter turns, which keeps the sides
  // parallel to the axes.
  void box(double x0, double y0, double x1, double y1, bool fill) {
    Shape s;
    Point a = map(x0, y0), b = map(x1, y1);
    s.subpaths.push_back({a, {b.x, a.y}, b, {a.x, b.y}});
    s.closed = true;
    s.fill = fill;
    add(std::move(s));
  }

  // A closed polygon with a corner every 5 degrees; p = 100, q = 50 and mult = 1.5 give half-axes
  // of 150 and 75 picture units.
  void arc(double cx, double cy, double mult) {
    Shape s;
    std::vector<Point> path;
    const int steps = 72;
    for (int k = 0; k < steps; ++k) {
      double t = 2 * M_PI * k / steps;
      path.push_back(map(cx + mult * st_.p * std::cos(t), cy + mult * st_.q * std::sin(t)));
    }
    s.subpaths.push_back(std::move(path));
    s.closed = true;
    add(std::move(s));
  }

  void beginArea() {
    if (st_.inArea) endArea();
    st_.inArea = true;
    st_.area = Shape{};
  }
  // Colour and width are those in force when the area ends, not when it began. The shape goes
  // straight to the page, and an empty area adds none.
  void endArea() {
    st_.inArea = false;
    Shape s = std::move(st_.area);
    s.fill = true;
    s.closed = true;
    s.color = st_.color;
    s.lineWidth = st_.lineWidth * 2;
    if (!s.subpaths.empty()) page_.shapes.push_back(std::move(s));
  }

  // Uses a fixed size and pitch, so the third glyph starts 111.2 units after the first. The
  // current position stays put.
  void text(double x, double y, std::span<const std::uint8_t> chars) {
    if (chars.empty()) return;
    const CodePageTable& t = codePageTable(500);
    TextRun run;
    run.color = st_.color;
    run.fontSize = 100;
    Point p = map(x, y);
    double pos = p.x;
    for (std::uint8_t c : chars) {
      Glyph g;
      g.ch = t[c];
      g.x = g.i = pos;
      g.y = g.b = p.y;
      g.advance = 55.6;
      pos += g.advance;
      run.glyphs.push_back(g);
    }
    page_.text.push_back(std::move(run));
  }

  void order(std::uint8_t code, Bytes b) {
    switch (code) {
      case 0x26: st_.color = namedColor(b.u16(1), st_.color); break;  // extended colour
      case 0xB2:                                                       // process colour
        if (b.u8(1) == 0x01 && b.has(10, 3)) st_.color = {b.u8(10), b.u8(11), b.u8(12)};
        break;
      case 0x11: st_.lineWidth = b.u8(0) + b.u8(1) / 256.0; break;  // fractional line width
      case 0x21: st_.cx = b.s16(0); st_.cy = b.s16(2); break;     // current position
      // A zero axis becomes 1 so that an arc does not collapse into a line.
      case 0x22: st_.p = b.s16(0) ? b.s16(0) : 1; st_.q = b.s16(2) ? b.s16(2) : 1; break;  // arc parameters
      case 0xC1: {  // line at a given position
        double x0 = b.s16(0), y0 = b.s16(2);
        polyline(x0, y0, Bytes{b.from(4)});
        break;
      }
      case 0x81: polyline(st_.cx, st_.cy, b); break;  // line at the current position
      case 0xC0: {  // box at a given position
        double x0 = b.s16(2), y0 = b.s16(4), x1 = b.s16(6), y1 = b.s16(8);
        box(x0, y0, x1, y1, (b.u8(0) & 0x40) != 0);
        st_.cx = x0;
        st_.cy = y0;
        break;
      }
      case 0x80: box(st_.cx, st_.cy, b.s16(2), b.s16(4), (b.u8(0) & 0x40) != 0); break;
      case 0xC7: {  // full arc at a given position
        double x = b.s16(0), y = b.s16(2);
        // The multiplier is a whole byte plus 256ths: bytes 2 and 64 give 2.25.
        arc(x, y, b.u8(4) + b.u8(5) / 256.0);
        st_.cx = x;
        st_.cy = y;
        break;
      }
      case 0x87: arc(st_.cx, st_.cy, b.u8(0) + b.u8(1) / 256.0); break;
      case 0x60: if (st_.inArea) endArea(); break;  // end area
      case 0xC3: text(b.s16(0), b.s16(2), b.from(4)); break;  // character string at a given position
      case 0x83: text(st_.cx, st_.cy, b.d); break;
      default: break;
    }
  }

  GocaWindow w_;
  ObjectArea area_;
  Page& page_;
  GocaState st_;
};

}  // namespace

// The checks keep map from dividing by zero; without a valid window the area's own positive size
// serves as the window.
void interpretGoca(std::span<const std::uint8_t> orders, const GocaWindow& window, const ObjectArea& area, Page& page) {
  if (area.w <= 0 || area.h <= 0) return;
  if (window.valid && (window.xr == window.xl || window.yt == window.yb)) return;
  Goca g(window, area, page);
  g.run(orders);
}

}  // namespace ostrell::afp
