// Page text: glyphs grouped into lines by orientation and baseline, each run's
// glyphs kept together on its line, with a blank put in where a gap on the line
// is wider than a fraction of the font.
#include "outside/afp/afp_text.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_document.h"

namespace ostrell::afp {

char32_t foldCase(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3A9) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

namespace {

struct Direction {
  double ix, iy, bx, by;
};
Direction directionOf(int orientation) {
  switch (orientation) {
    case 90: return {0, 1, -1, 0};
    case 180: return {-1, 0, 0, -1};
    case 270: return {0, -1, 1, 0};
    default: return {1, 0, 0, 1};
  }
}

Rect boxOf(const Glyph& g, double advance, double size, int orientation) {
  Direction d = directionOf(orientation);
  const double asc = size * 0.8, desc = size * 0.25;
  double xs[4], ys[4];
  const double is[2] = {0, advance}, bs[2] = {-asc, desc};
  int k = 0;
  for (double i : is)
    for (double b : bs) {
      xs[k] = g.x + i * d.ix + b * d.bx;
      ys[k] = g.y + i * d.iy + b * d.by;
      ++k;
    }
  double x0 = *std::min_element(xs, xs + 4), x1 = *std::max_element(xs, xs + 4);
  double y0 = *std::min_element(ys, ys + 4), y1 = *std::max_element(ys, ys + 4);
  return {x0, y0, x1 - x0, y1 - y0};
}

struct Item {
  const Glyph* g;
  double size;
  double space;  // the least gap that reads as a blank, page units
  double inl;  // position along the line, page units, in reading direction
  std::size_t run;  // index of the glyph's run in the page (data stream order)
};

// The glyphs of one run on one line, kept together in the run's own order.
struct Segment {
  std::size_t first, count;  // into the line's items
  double start, end;         // inline extent
  std::size_t run;
};

// Orders a line's glyphs for reading: each run's glyphs stay together in the
// order the data stream gives them; runs apart from each other go by their
// place on the line, and runs that touch or overlap keep their stream order,
// so that a run whose characters reach into its neighbour's is never
// interleaved with it character by character.
std::vector<Item> readingOrder(const std::vector<Item>& items) {
  std::vector<Segment> segments;
  for (std::size_t k = 0; k < items.size(); ++k) {
    const Item& it = items[k];
    const double end = it.inl + it.g->advance;
    if (!segments.empty() && segments.back().run == it.run && segments.back().first + segments.back().count == k) {
      Segment& s = segments.back();
      ++s.count;
      s.start = std::min(s.start, it.inl);
      s.end = std::max(s.end, end);
    } else {
      segments.push_back({k, 1, it.inl, std::max(it.inl, end), it.run});
    }
  }
  std::stable_sort(segments.begin(), segments.end(), [](const Segment& a, const Segment& b) { return a.start < b.start; });
  constexpr double kTouch = 0.5;  // page units
  std::vector<Item> out;
  out.reserve(items.size());
  for (std::size_t k = 0; k < segments.size();) {
    std::size_t j = k + 1;
    double reach = segments[k].end;
    while (j < segments.size() && segments[j].start <= reach + kTouch) reach = std::max(reach, segments[j++].end);
    std::stable_sort(segments.begin() + static_cast<std::ptrdiff_t>(k), segments.begin() + static_cast<std::ptrdiff_t>(j),
                     [](const Segment& a, const Segment& b) { return a.run < b.run; });
    for (std::size_t s = k; s < j; ++s)
      out.insert(out.end(), items.begin() + static_cast<std::ptrdiff_t>(segments[s].first),
                 items.begin() + static_cast<std::ptrdiff_t>(segments[s].first + segments[s].count));
    k = j;
  }
  return out;
}

// Baseline and inline keys in page space, so that text from overlays and
// segments (whose own origins differ) lines up with the page's text.
double baselineKey(const Glyph& g, int orientation) {
  switch (orientation) {
    case 90: return -g.x;
    case 180: return -g.y;
    case 270: return g.x;
    default: return g.y;
  }
}
double inlineKey(const Glyph& g, int orientation) {
  switch (orientation) {
    case 90: return g.y;
    case 180: return -g.x;
    case 270: return -g.y;
    default: return g.x;
  }
}

}  // namespace

PageText::PageText(const Page& page) {
  // Gather runs by orientation; within one, order glyphs by baseline then inline position.
  struct Pending {
    int orientation;
    double b;
    std::vector<Item> items;
  };
  std::vector<Pending> groups;
  // Lines by orientation, keyed by baseline, so each glyph finds its line in log time.
  std::map<double, std::size_t> byBaseline[4];
  for (std::size_t runIndex = 0; runIndex < page.text.size(); ++runIndex) {
    const TextRun& run = page.text[runIndex];
    const int slot = (run.orientation / 90) & 3;
    const double tol = std::max(run.fontSize * 0.3, 1.0);
    // A gap reads as a blank when it is wider than a fifth of the font's size,
    // or than a part of its own space where that is narrower.
    constexpr double kSizeFraction = 0.2, kSpaceFraction = 0.4;
    double space = run.fontSize * kSizeFraction;
    if (run.spaceWidth > 0 && std::isfinite(run.spaceWidth)) space = std::min(space, run.spaceWidth * kSpaceFraction);
    for (const auto& g : run.glyphs) {
      const double bk = baselineKey(g, run.orientation);
      auto& lines = byBaseline[slot];
      std::size_t target = SIZE_MAX;
      auto it = lines.lower_bound(bk - tol);
      if (it != lines.end() && it->first <= bk + tol) target = it->second;
      if (target == SIZE_MAX) {
        target = groups.size();
        groups.push_back({run.orientation, bk, {}});
        lines.emplace(bk, target);
      }
      groups[target].items.push_back({&g, run.fontSize, space, inlineKey(g, run.orientation), runIndex});
    }
  }
  // Reading order: by orientation, then baseline.
  std::stable_sort(groups.begin(), groups.end(), [](const Pending& a, const Pending& b) {
    if (a.orientation != b.orientation) return a.orientation < b.orientation;
    return a.b < b.b;
  });
  for (auto& p : groups) {
    p.items = readingOrder(p.items);
    TextLine line;
    line.orientation = p.orientation;
    line.baseline = p.b;
    double lastEnd = 0;
    bool first = true;
    for (const auto& it : p.items) {
      const Glyph& g = *it.g;
      if (!first) {
        double gap = it.inl - lastEnd;
        if (gap > it.space && !line.text.empty() && line.text.back() != U' ' && g.ch != U' ') {
          // A blank for the gap, boxed over the gap itself.
          Glyph gapGlyph = g;
          Direction d = directionOf(p.orientation);
          gapGlyph.x = g.x - gap * d.ix;
          gapGlyph.y = g.y - gap * d.iy;
          line.text += U' ';
          line.boxes.push_back(boxOf(gapGlyph, gap, it.size, p.orientation));
        }
      }
      line.text += g.ch;
      line.boxes.push_back(boxOf(g, g.advance, it.size, p.orientation));
      lastEnd = first ? it.inl + g.advance : std::max(lastEnd, it.inl + g.advance);
      first = false;
    }
    // Trailing blanks carry nothing for a reader.
    while (!line.text.empty() && line.text.back() == U' ') {
      line.text.pop_back();
      line.boxes.pop_back();
    }
    if (!line.text.empty()) lines_.push_back(std::move(line));
  }
}

std::vector<std::string> PageText::text() const {
  std::vector<std::string> out;
  out.reserve(lines_.size());
  for (const auto& l : lines_) out.push_back(u32ToUtf8(l.text));
  return out;
}

std::vector<std::string> PageText::textIn(const Rect& a) const {
  std::vector<std::string> out;
  for (const auto& l : lines_) {
    std::u32string picked;
    for (std::size_t k = 0; k < l.text.size(); ++k) {
      const Rect& b = l.boxes[k];
      double cx = b.x + b.w / 2, cy = b.y + b.h / 2;
      if (cx >= a.x && cx <= a.x + a.w && cy >= a.y && cy <= a.y + a.h) picked += l.text[k];
    }
    while (!picked.empty() && picked.back() == U' ') picked.pop_back();
    while (!picked.empty() && picked.front() == U' ') picked.erase(picked.begin());
    if (!picked.empty()) out.push_back(u32ToUtf8(picked));
  }
  return out;
}

std::vector<FoundText> PageText::find(std::string_view needleUtf8, bool matchCase) const {
  std::vector<FoundText> out;
  std::u32string needle = utf8ToU32(needleUtf8);
  if (needle.empty()) return out;
  if (!matchCase)
    for (auto& c : needle) c = foldCase(c);
  std::u32string hay;
  for (std::size_t li = 0; li < lines_.size(); ++li) {
    const auto& l = lines_[li];
    hay = l.text;
    if (!matchCase)
      for (auto& c : hay) c = foldCase(c);
    for (std::size_t pos = hay.find(needle); pos != std::u32string::npos; pos = hay.find(needle, pos + needle.size())) {
      FoundText f;
      f.line = static_cast<int>(li);
      f.start = static_cast<int>(pos);
      f.length = static_cast<int>(needle.size());
      double x0 = 1e18, y0 = 1e18, x1 = -1e18, y1 = -1e18;
      for (std::size_t k = pos; k < pos + needle.size(); ++k) {
        const Rect& b = l.boxes[k];
        x0 = std::min(x0, b.x);
        y0 = std::min(y0, b.y);
        x1 = std::max(x1, b.x + b.w);
        y1 = std::max(y1, b.y + b.h);
      }
      f.box = {x0, y0, x1 - x0, y1 - y0};
      out.push_back(f);
    }
  }
  return out;
}

std::optional<CharPosition> PageText::charAt(double x, double y) const {
  for (std::size_t li = 0; li < lines_.size(); ++li) {
    const auto& l = lines_[li];
    if (l.boxes.empty()) continue;
    bool onLine = false;
    int nearest = 0;
    double best = 1e18;
    for (std::size_t k = 0; k < l.boxes.size(); ++k) {
      const Rect& b = l.boxes[k];
      const bool horizontal = l.orientation == 0 || l.orientation == 180;
      bool across = horizontal ? (y >= b.y && y <= b.y + b.h) : (x >= b.x && x <= b.x + b.w);
      if (!across) continue;
      onLine = true;
      if (x >= b.x && x <= b.x + b.w && y >= b.y && y <= b.y + b.h) return CharPosition{static_cast<int>(li), static_cast<int>(k)};
      double d = horizontal ? std::fabs(b.x + b.w / 2 - x) : std::fabs(b.y + b.h / 2 - y);
      if (d < best) { best = d; nearest = static_cast<int>(k); }
    }
    if (onLine) return CharPosition{static_cast<int>(li), nearest};
  }
  return std::nullopt;
}

std::string PageText::between(CharPosition a, CharPosition b) const {
  if (b < a) std::swap(a, b);
  std::string out;
  for (int li = std::max(a.line, 0); li <= b.line && li < static_cast<int>(lines_.size()); ++li) {
    const auto& t = lines_[static_cast<std::size_t>(li)].text;
    int from = li == a.line ? a.index : 0;
    int to = li == b.line ? b.index : static_cast<int>(t.size()) - 1;
    from = std::clamp(from, 0, static_cast<int>(t.size()));
    to = std::clamp(to, -1, static_cast<int>(t.size()) - 1);
    if (li != a.line) out += '\n';
    if (to >= from) out += u32ToUtf8(std::u32string_view(t).substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from + 1)));
  }
  return out;
}

std::int32_t findInDocument(Document& doc, std::string_view needle, bool matchCase, std::size_t fromPage,
                            std::size_t toPage, int copyGroup) {
  if (needle.empty()) return -1;
  toPage = std::min(toPage, doc.pageCount());
  Page page;
  for (std::size_t n = fromPage; n < toPage; ++n) {
    if (!doc.loadPage(n, page, copyGroup).ok()) return -1;
    if (!PageText(page).find(needle, matchCase).empty()) return static_cast<std::int32_t>(n);
  }
  return -1;
}

}  // namespace ostrell::afp
