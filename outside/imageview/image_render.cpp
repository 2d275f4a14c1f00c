// Page to device pixels. The picture is made at device resolution for the
// part of the page that shows (on a printer at most at the page's own
// resolution, the printer's context enlarging it), then copied on the
// context. Each picture pixel is the average of the page pixels under it, so
// a bilevel page shrunk on screen keeps thin lines as gray.
#include "outside/imageview/image_render.h"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

namespace ostrell::imageview {

namespace {

struct Span {
  int32_t first;  // page pixels [first, last)
  int32_t last;
};

gdi::Rect normalised(const gdi::Rect& r) {
  return gdi::Rect{std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
                   std::max(r.top, r.bottom)};
}

gdi::Rect intersect(const gdi::Rect& a, const gdi::Rect& b) {
  gdi::Rect r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (r.empty()) r = gdi::Rect{};
  return r;
}

// The page pixels along one axis (of `size` pixels, `units` long in the
// turned page's units, reversed when the axis runs backwards) under picture
// pixels [from, from + count), each `step` units long starting at `start`.
std::vector<Span> spans(int32_t from, int32_t count, double start, double step, double units, int32_t size,
                        bool reversed) {
  std::vector<Span> out(static_cast<size_t>(count));
  const double toPixels = size / units;
  for (int32_t i = 0; i < count; ++i) {
    double a = start + (from + i) * step, b = a + step;
    if (reversed) {
      const double ra = units - b, rb = units - a;
      a = ra;
      b = rb;
    }
    int64_t first = static_cast<int64_t>(std::floor(a * toPixels));
    int64_t last = static_cast<int64_t>(std::floor(b * toPixels));
    first = std::clamp<int64_t>(first, 0, size - 1);
    last = std::clamp<int64_t>(last, first + 1, size);
    out[static_cast<size_t>(i)] = Span{static_cast<int32_t>(first), static_cast<int32_t>(last)};
  }
  return out;
}

// Contrast and brightness (128 each leaves a value as it is).
std::array<uint8_t, 256> toneTable(int32_t contrast, int32_t brightness) {
  std::array<uint8_t, 256> t{};
  const double c = std::clamp(contrast, 0, 255) / 128.0;
  const double b = std::clamp(brightness, 0, 255) - 128;
  for (int v = 0; v < 256; ++v) t[v] = static_cast<uint8_t>(std::clamp(std::lround((v - 128) * c + 128 + b), 0L, 255L));
  return t;
}

// Where red, green and blue lie in a page pixel of `ch` bytes (see Raster).
struct Order {
  int red, green, blue;
};
constexpr Order orderOf(int ch) {
  if (ch == 1) return {0, 0, 0};
  if (ch == 3) return {0, 1, 2};
  return std::endian::native == std::endian::little ? Order{2, 1, 0} : Order{1, 2, 3};
}

// The average of n values summing to acc is acc * reciprocal(n) >> 32: the
// reciprocal is rounded up, so an exact average never falls a step short.
uint64_t reciprocal(uint64_t n) { return ((uint64_t{1} << 32) + n - 1) / n; }
uint32_t average(uint64_t acc, uint64_t inverse) { return static_cast<uint32_t>(std::min<uint64_t>((acc * inverse) >> 32, 255)); }

// One picture row of an upright page from the sums of its page rows, where
// every picture pixel covers `Width` page columns: the count under a pixel is
// the same across the row, and so is its reciprocal.
template <int Ch, int Width>
void averageRow(const uint32_t* sums, const Span* colSpans, int32_t cols, uint32_t height, bool gray,
                const std::array<uint8_t, 256>& tone, uint32_t* out) {
  const uint64_t inverse = reciprocal(uint64_t{height} * Width);
  for (int32_t c = 0; c < cols; ++c) {
    const uint32_t* s = sums + static_cast<size_t>(colSpans[c].first) * Ch;
    uint32_t red, green, blue;
    if constexpr (Ch == 1) {
      uint64_t acc = 0;
      for (int x = 0; x < Width; ++x) acc += s[x];
      red = green = blue = average(acc, inverse);
    } else {
      constexpr Order o = orderOf(Ch);
      uint64_t r = 0, g = 0, b = 0;
      for (int x = 0; x < Width; ++x) {
        r += s[Ch * x + o.red];
        g += s[Ch * x + o.green];
        b += s[Ch * x + o.blue];
      }
      red = average(r, inverse);
      green = average(g, inverse);
      blue = average(b, inverse);
    }
    if (gray) red = green = blue = tone[(red * 77 + green * 150 + blue * 29) >> 8];
    out[c] = (red << 16) | (green << 8) | blue;
  }
}

// One picture row where every picture pixel is two page pixels by two,
// read straight from the two page rows. The average of four is their sum
// shifted down by two: the reciprocal of four is exact, so averageRow
// answers the same. Forward: the pixels' spans follow each other from the
// first (an upright page), so the compiler sees a plain stride.
template <int Ch, bool Gray, bool Forward>
void quarterRow(const uint8_t* __restrict top, const uint8_t* __restrict bottom, const Span* colSpans, int32_t cols,
                const std::array<uint8_t, 256>& tone, uint32_t* __restrict out) {
  constexpr Order o = orderOf(Ch);
  const size_t first = static_cast<size_t>(colSpans[0].first) * Ch;
  int32_t c = 0;
  if constexpr (Forward && Ch == 1 && !Gray) {
    // Gray pages (a bilevel page among them) in blocks the compiler makes
    // vector code of.
    constexpr int32_t kBlock = 8;
    for (; c + kBlock <= cols; c += kBlock) {
      const uint8_t* p = top + first + static_cast<size_t>(c) * 2;
      const uint8_t* q = bottom + first + static_cast<size_t>(c) * 2;
      for (int32_t j = 0; j < kBlock; ++j)
        out[c + j] = ((uint32_t{p[2 * j]} + p[2 * j + 1] + q[2 * j] + q[2 * j + 1]) >> 2) * 0x010101u;
    }
  }
  for (; c < cols; ++c) {
    const size_t at = Forward ? first + static_cast<size_t>(c) * 2 * Ch : static_cast<size_t>(colSpans[c].first) * Ch;
    const uint8_t* p = top + at;
    const uint8_t* q = bottom + at;
    uint32_t red, green, blue;
    if constexpr (Ch == 1) {
      red = green = blue = (uint32_t{p[0]} + p[1] + q[0] + q[1]) >> 2;
    } else {
      red = (uint32_t{p[o.red]} + p[Ch + o.red] + q[o.red] + q[Ch + o.red]) >> 2;
      green = (uint32_t{p[o.green]} + p[Ch + o.green] + q[o.green] + q[Ch + o.green]) >> 2;
      blue = (uint32_t{p[o.blue]} + p[Ch + o.blue] + q[o.blue] + q[Ch + o.blue]) >> 2;
    }
    if constexpr (Gray) {
      red = green = blue = tone[(red * 77 + green * 150 + blue * 29) >> 8];
    }
    out[c] = (red << 16) | (green << 8) | blue;
  }
}

template <int Ch>
void quarterRowOf(const uint8_t* top, const uint8_t* bottom, const Span* colSpans, int32_t cols, bool gray,
                  bool forward, const std::array<uint8_t, 256>& tone, uint32_t* out) {
  if (gray) {
    if (forward) quarterRow<Ch, true, true>(top, bottom, colSpans, cols, tone, out);
    else quarterRow<Ch, true, false>(top, bottom, colSpans, cols, tone, out);
  } else {
    if (forward) quarterRow<Ch, false, true>(top, bottom, colSpans, cols, tone, out);
    else quarterRow<Ch, false, false>(top, bottom, colSpans, cols, tone, out);
  }
}

// One picture row from as many page pixels, one each. Three channels are
// read four bytes at a time, red first, and shifted into the picture's order;
// the last pixel, whose fourth byte may lie past the page, is read byte by
// byte. Four are the picture's own words.
void copyRow(const uint8_t* src, int ch, int32_t cols, bool gray, const std::array<uint8_t, 256>& tone,
             uint32_t* out) {
  if (ch == 4) {
    constexpr Order o = orderOf(4);
    for (int32_t c = 0; c < cols; ++c, src += 4) {
      if (gray) {
        out[c] = tone[(src[o.red] * 77u + src[o.green] * 150u + src[o.blue] * 29u) >> 8] * 0x010101u;
      } else {
        uint32_t v;
        std::memcpy(&v, src, 4);
        out[c] = v & 0xFFFFFFu;
      }
    }
    return;
  }
  if (ch == 1) {
    for (int32_t c = 0; c < cols; ++c) {
      const uint32_t v = gray ? tone[src[c]] : src[c];
      out[c] = v * 0x010101u;
    }
    return;
  }
  if (gray) {
    for (int32_t c = 0; c < cols; ++c, src += 3) {
      const uint32_t v = tone[(src[0] * 77u + src[1] * 150u + src[2] * 29u) >> 8];
      out[c] = v * 0x010101u;
    }
    return;
  }
  int32_t c = 0;
  for (; c + 1 < cols; ++c, src += 3) {
    uint32_t v;
    std::memcpy(&v, src, 4);
    if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap32(v);
    out[c] = v >> 8;
  }
  out[c] = (uint32_t{src[0]} << 16) | (uint32_t{src[1]} << 8) | src[2];
}

// std::fill, in blocks the compiler makes vector code of.
void fillWords(uint32_t* out, int32_t n, uint32_t value) {
  constexpr int32_t kBlock = 8;
  int32_t c = 0;
  for (; c + kBlock <= n; c += kBlock)
    for (int32_t j = 0; j < kBlock; ++j) out[c + j] = value;
  for (; c < n; ++c) out[c] = value;
}

// Whether all `n` bytes at `p` are 0xFF, thirty-two at a time.
bool allWhite(const uint8_t* p, size_t n) {
  size_t k = 0;
  for (; k + 32 <= n; k += 32) {
    uint64_t w[4];
    std::memcpy(w, p + k, sizeof w);
    if ((w[0] & w[1] & w[2] & w[3]) != ~uint64_t{0}) return false;
  }
  for (; k < n; ++k)
    if (p[k] != 0xFF) return false;
  return true;
}

// sums[k] = the sum of src[k] over `rows` rows `stride` apart. The blocks of
// sixteen are what the compiler turns into vector code at any optimisation
// level; the restrict tells it the sums are not the page (bytes may alias
// anything).
void addRows(const uint8_t* __restrict src, size_t stride, int32_t rows, size_t n, uint32_t* __restrict sums) {
  constexpr size_t kBlock = 16;
  size_t k = 0;
  for (; k + kBlock <= n; k += kBlock)
    for (size_t j = 0; j < kBlock; ++j) sums[k + j] = src[k + j];
  for (; k < n; ++k) sums[k] = src[k];
  for (int32_t y = 1; y < rows; ++y) {
    src += stride;
    k = 0;
    for (; k + kBlock <= n; k += kBlock)
      for (size_t j = 0; j < kBlock; ++j) sums[k + j] += src[k + j];
    for (; k < n; ++k) sums[k] += src[k];
  }
}

}  // namespace

int32_t uprightHeight(const PageInfo& info) {
  if (info.xResolution > 0 && info.yResolution > 0 && info.xResolution != info.yResolution) {
    const double h = info.height * info.xResolution / info.yResolution;
    return static_cast<int32_t>(std::clamp(std::lround(h), 1L, static_cast<long>(kMaxPageSide) * 64));
  }
  return info.height;
}

void renderPage(const Raster& page, const PageInfo& info, gdi::DeviceContext& dc, const gdi::Rect& target,
                const gdi::Rect& clip, const PageSettings& settings, bool printing, std::optional<gdi::Bitmap>& picture) {
  if (page.width <= 0 || page.height <= 0) return;
  const gdi::Rect devTarget = normalised(dc.toDevice(target));
  const gdi::Rect devClip = intersect(normalised(dc.toDevice(clip)), devTarget);
  if (devTarget.empty() || devClip.empty()) return;

  const bool turned = settings.orientation == GLIM_ORIENT_CLOCKWISE || settings.orientation == GLIM_ORIENT_COUNTER_CLOCKWISE;
  const double pageW = page.width, pageH = uprightHeight(info) * (static_cast<double>(page.height) / info.height);
  const double turnedW = turned ? pageH : pageW, turnedH = turned ? pageW : pageH;

  double scale = 0, originX = devTarget.left, originY = devTarget.top;
  if (printing) {
    scale = std::min(devTarget.width() / turnedW, devTarget.height() / turnedH);
  } else {
    scale = devTarget.width() / turnedW;
    const double unit = target.right != target.left ? static_cast<double>(devTarget.width()) / std::abs(target.right - target.left) : 1.0;
    originX -= settings.x * unit;
    originY -= settings.y * unit;
  }
  if (!(scale > 0)) return;
  const gdi::Rect pageRect{static_cast<int>(std::floor(originX)), static_cast<int>(std::floor(originY)),
                           static_cast<int>(std::ceil(originX + turnedW * scale)),
                           static_cast<int>(std::ceil(originY + turnedH * scale))};
  const gdi::Rect visible = intersect(devClip, pageRect);
  if (visible.empty()) return;

  // A picture pixel is one device pixel, or one page pixel when a printer's
  // dots are finer than the page's.
  const double cell = printing && scale > 1 ? scale : 1.0;
  const int32_t x0 = static_cast<int32_t>(std::floor((visible.left - originX) / cell));
  const int32_t y0 = static_cast<int32_t>(std::floor((visible.top - originY) / cell));
  const int32_t x1 = static_cast<int32_t>(std::ceil((visible.right - originX) / cell));
  const int32_t y1 = static_cast<int32_t>(std::ceil((visible.bottom - originY) / cell));
  const int32_t cols = std::max(1, x1 - x0), rows = std::max(1, y1 - y0);
  const double step = cell / scale;  // turned-page units per picture pixel

  // Which page axis each picture axis walks, and in which direction.
  std::vector<Span> colSpans, rowSpans;
  switch (settings.orientation) {
    case GLIM_ORIENT_UPSIDE_DOWN:
      colSpans = spans(x0, cols, 0, step, pageW, page.width, true);
      rowSpans = spans(y0, rows, 0, step, pageH, page.height, true);
      break;
    case GLIM_ORIENT_COUNTER_CLOCKWISE:  // page x = W - v, page y = u
      colSpans = spans(x0, cols, 0, step, pageH, page.height, false);
      rowSpans = spans(y0, rows, 0, step, pageW, page.width, true);
      break;
    case GLIM_ORIENT_CLOCKWISE:  // page x = v, page y = H - u
      colSpans = spans(x0, cols, 0, step, pageH, page.height, true);
      rowSpans = spans(y0, rows, 0, step, pageW, page.width, false);
      break;
    default:
      colSpans = spans(x0, cols, 0, step, pageW, page.width, false);
      rowSpans = spans(y0, rows, 0, step, pageH, page.height, false);
      break;
  }

  const gdi::Rect placed{static_cast<int>(std::lround(originX + x0 * cell)),
                         static_cast<int>(std::lround(originY + y0 * cell)),
                         static_cast<int>(std::lround(originX + (x0 + cols) * cell)),
                         static_cast<int>(std::lround(originY + (y0 + rows) * cell))};
  const auto place = [&](const gdi::Bitmap& from, const gdi::Rect& source) {
    const int level = dc.save();
    dc.intersectClip(dc.toLogical(visible));
    dc.stretchBlit(dc.toLogical(placed), from, source);
    dc.restore(level);
  };
  const bool gray = settings.colourMode == GLIM_GRAY;
  // Page columns one to a picture pixel, left to right: the page shown at its
  // own size, as a window shows a page the codec has already made smaller.
  const auto oneToOne = [](const std::vector<Span>& s) {
    for (size_t i = 0; i < s.size(); ++i)
      if (s[i].last - s[i].first != 1 || s[i].first != s.front().first + static_cast<int32_t>(i)) return false;
    return true;
  };
  const bool columnForColumn = !turned && oneToOne(colSpans);
  if (columnForColumn && page.channels == 4 && !gray && placed.width() == cols && placed.height() == rows &&
      oneToOne(rowSpans)) {
    // Already in the screen's pixels at the size shown: the page goes on the
    // context as it is, without a picture between (one too wide for a
    // bitmap takes the picture).
    const gdi::Bitmap pagePixels =
        gdi::Bitmap::over(page.pixels.data(), page.width, page.height, page.width * page.channels);
    if (pagePixels.width() == page.width) {
      const int32_t left = colSpans.front().first, top = rowSpans.front().first;
      place(pagePixels, gdi::Rect{left, top, left + cols, top + rows});
      return;
    }
  }

  // Every pixel of the picture is written below, so it is made unfilled.
  if (!picture || picture->width() != cols || picture->height() != rows) {
    picture.reset();
    picture.emplace(gdi::Bitmap::unfilled(cols, rows));
  }
  cairo_surface_t* surface = picture->surface();
  if (picture->width() != cols || cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    picture.reset();
    return;
  }
  cairo_surface_flush(surface);
  uint8_t* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  if (data == nullptr) return;

  const std::array<uint8_t, 256> tone = toneTable(gray ? settings.contrast : 128, gray ? settings.brightness : 128);
  const size_t rowBytes = static_cast<size_t>(page.width) * page.channels;
  const uint8_t* pixels = page.pixels.data();
  const int ch = page.channels;
  const Order order = orderOf(ch);
  std::vector<uint32_t> sums(static_cast<size_t>(page.width) * ch);
  const uint32_t whiteLevel = gray ? tone[255] : 255;
  const uint32_t white = (whiteLevel << 16) | (whiteLevel << 8) | whiteLevel;
  // A page drawn at half or a third of its size covers the same number of
  // page columns with each picture pixel: those rows take a loop of their own.
  int32_t evenWidth = colSpans.front().last - colSpans.front().first;
  bool forward = true;  // each span starts where the one before it ended
  for (size_t i = 0; i < colSpans.size(); ++i) {
    if (colSpans[i].last - colSpans[i].first != evenWidth) evenWidth = 0;
    if (i > 0 && colSpans[i].first != colSpans[i - 1].last) forward = false;
  }

  for (int32_t r = 0; r < rows; ++r) {
    auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(r) * stride);
    const Span rs = rowSpans[static_cast<size_t>(r)];
    if (columnForColumn && rs.last - rs.first == 1) {
      // One page pixel under each picture pixel: its own value, no average.
      const uint8_t* src = pixels + static_cast<size_t>(rs.first) * rowBytes + static_cast<size_t>(colSpans.front().first) * ch;
      copyRow(src, ch, cols, gray, tone, out);
      continue;
    }
    if (!turned) {
      // Upright or upside down: add the page rows under this picture row
      // once, then average across.
      const int32_t lo = std::min(colSpans.front().first, colSpans.back().first);
      const int32_t hi = std::max(colSpans.front().last, colSpans.back().last);
      const size_t from = static_cast<size_t>(lo) * ch, to = static_cast<size_t>(hi) * ch;
      // Every page pixel under the row is white: most rows of a letter.
      bool blank = true;
      for (int32_t y = rs.first; y < rs.last && blank; ++y)
        blank = allWhite(pixels + static_cast<size_t>(y) * rowBytes + from, to - from);
      if (blank) {
        fillWords(out, cols, white);
        continue;
      }
      if (evenWidth == 2 && rs.last - rs.first == 2) {
        const uint8_t* top = pixels + static_cast<size_t>(rs.first) * rowBytes;
        const uint8_t* bottom = top + rowBytes;
        if (ch == 1) {
          quarterRowOf<1>(top, bottom, colSpans.data(), cols, gray, forward, tone, out);
          continue;
        }
        if (ch == 3) {
          quarterRowOf<3>(top, bottom, colSpans.data(), cols, gray, forward, tone, out);
          continue;
        }
        if (ch == 4) {
          quarterRowOf<4>(top, bottom, colSpans.data(), cols, gray, forward, tone, out);
          continue;
        }
      }
      addRows(pixels + static_cast<size_t>(rs.first) * rowBytes + from, rowBytes, rs.last - rs.first, to - from,
              sums.data() + from);
      const uint32_t height = static_cast<uint32_t>(rs.last - rs.first);
      const auto even = [&](auto ch1, auto width) {
        averageRow<decltype(ch1)::value, decltype(width)::value>(sums.data(), colSpans.data(), cols, height, gray,
                                                                 tone, out);
      };
      using One = std::integral_constant<int, 1>;
      using Three = std::integral_constant<int, 3>;
      using Four = std::integral_constant<int, 4>;
      using Two = std::integral_constant<int, 2>;
      using Triple = std::integral_constant<int, 3>;
      if (evenWidth == 2 && ch == 4) {
        even(Four{}, Two{});
        continue;
      }
      if (evenWidth == 3 && ch == 4) {
        even(Four{}, Triple{});
        continue;
      }
      if (evenWidth == 2 && ch == 3) {
        even(Three{}, Two{});
        continue;
      }
      if (evenWidth == 2 && ch == 1) {
        even(One{}, Two{});
        continue;
      }
      if (evenWidth == 3 && ch == 3) {
        even(Three{}, Triple{});
        continue;
      }
      if (evenWidth == 3 && ch == 1) {
        even(One{}, Triple{});
        continue;
      }
      uint64_t lastN = 0, inverse = 0;
      for (int32_t c = 0; c < cols; ++c) {
        const Span cs = colSpans[static_cast<size_t>(c)];
        const uint64_t n = uint64_t{height} * static_cast<uint32_t>(cs.last - cs.first);
        if (n != lastN) {
          lastN = n;
          inverse = reciprocal(n);
        }
        uint32_t red, green, blue;
        if (ch == 1) {
          uint64_t acc = 0;
          for (int32_t x = cs.first; x < cs.last; ++x) acc += sums[static_cast<size_t>(x)];
          red = green = blue = average(acc, inverse);
        } else {
          uint64_t acc[4] = {0, 0, 0, 0};
          for (int32_t x = cs.first; x < cs.last; ++x)
            for (int k = 0; k < ch; ++k) acc[k] += sums[static_cast<size_t>(x) * ch + k];
          red = average(acc[order.red], inverse);
          green = average(acc[order.green], inverse);
          blue = average(acc[order.blue], inverse);
        }
        if (gray) red = green = blue = tone[(red * 77 + green * 150 + blue * 29) >> 8];
        out[c] = (red << 16) | (green << 8) | blue;
      }
    } else {
      // Turned a quarter: picture columns walk page rows, picture rows page columns.
      for (int32_t c = 0; c < cols; ++c) {
        const Span cs = colSpans[static_cast<size_t>(c)];
        uint64_t acc[4] = {0, 0, 0, 0};
        for (int32_t y = cs.first; y < cs.last; ++y) {
          const uint8_t* src = pixels + static_cast<size_t>(y) * rowBytes;
          for (int32_t x = rs.first; x < rs.last; ++x)
            for (int k = 0; k < ch; ++k) acc[k] += src[static_cast<size_t>(x) * ch + k];
        }
        const uint64_t n = uint64_t(cs.last - cs.first) * uint64_t(rs.last - rs.first);
        uint32_t red = static_cast<uint32_t>(acc[order.red] / n);
        uint32_t green = static_cast<uint32_t>(acc[order.green] / n), blue = static_cast<uint32_t>(acc[order.blue] / n);
        if (gray) red = green = blue = tone[(red * 77 + green * 150 + blue * 29) >> 8];
        out[c] = (red << 16) | (green << 8) | blue;
      }
    }
  }
  cairo_surface_mark_dirty(surface);
  place(*picture, gdi::Rect{0, 0, cols, rows});
}

}  // namespace ostrell::imageview
