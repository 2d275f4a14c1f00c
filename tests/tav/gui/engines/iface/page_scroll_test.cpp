// The code the page engines share: scrolling across pages, bringing a
// rectangle into view, the rubber band and the table they start from.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/page_scroll.h"

namespace {

// The scroll fields as every page engine's record names them.
struct Record {
  // hPos and vPos run from 0 to hRange and vRange, so vPos equal to vRange is the bottom of a
  // page.
  int32_t hRange = 0, vRange = 0, hPos = 0, vPos = 0, hPercent = 0;
  int32_t windowWidth = 100, windowHeight = 100;
  int32_t currentPage = 0, lastPage = 0;
  int32_t zoom = 100;
  int32_t saved[5] = {};
};

// Pages of 300 pixels in a 100-pixel window: vRange 200 on every page.
struct Pages {
  Record d;
  std::vector<std::pair<int32_t, bool>> shown;  // the page changes asked
  // Pages count from 0, so a last page of 3 makes four pages.
  explicit Pages(int32_t last) {
    d.vRange = 200;
    d.lastPage = last;
  }
  bool scroll(int32_t code, int32_t percent = 0) {
    // 10 is the line step and 50 the page step. The callback plays the engine's part in a page
    // change and has to set both currentPage and vPos: a line up from the top of page 2 must land
    // on page 1 at 200, not at 0.
    return docengine::scrollVertBy(d, code, percent, 10, 50, d.lastPage, [this](int32_t page, bool atBottom) {
      shown.emplace_back(page, atBottom);
      d.currentPage = page;
      d.vPos = atBottom ? d.vRange : 0;
    });
  }
};

TEST(PageScroll, VerticalScrollingGoesOnToTheNeighbouringPageAtEitherEnd) {
  struct Case {
    const char* what;
    int32_t page, pos, code, percent;
    bool moved;
    int32_t newPage, newPos, answer;
  };
  // A percent is spread over page numbers 0 to 3: 50 gives 1.5, which rounds to page 2. Page down
  // from 180 would reach 230 and is held to 200; only a further step from there changes the page.
  const Case cases[] = {
      {"line down within a page", 1, 0, DocScroll::LineForward, 0, true, 1, 10, 5},
      {"page down stops at the bottom", 1, 180, DocScroll::PageForward, 0, true, 1, 200, 100},
      {"line down at a bottom shows the next top", 1, 200, DocScroll::LineForward, 0, true, 2, 0, 0},
      {"line up at a top shows the previous bottom", 2, 0, DocScroll::LineBack, 0, true, 1, 200, 100},
      {"nothing before the first top", 0, 0, DocScroll::PageBack, 0, false, 0, 0, 0},
      {"nothing after the last bottom", 3, 200, DocScroll::LineForward, 0, false, 3, 200, 100},
      {"the last page's bottom answers 100", 2, 200, DocScroll::Last, 0, true, 3, 200, 100},
      {"the first page's top answers 0", 2, 50, DocScroll::First, 0, true, 0, 0, 0},
      {"a percent rounds to a page, 100 its bottom", 0, 0, DocScroll::ToPercent, 100, true, 3, 200, 100},
      {"a percent past 100 is held to it", 0, 0, DocScroll::ToPercent, 250, true, 3, 200, 100},
      {"half way rounds to the later page", 0, 0, DocScroll::ToPercent, 50, true, 2, 0, 0},
      {"an unknown code moves nothing", 1, 40, 5, 0, false, 1, 40, 20},
  };
  for (const Case& c : cases) {
    Pages p(3);
    p.d.currentPage = c.page;
    p.d.vPos = c.pos;
    EXPECT_EQ(p.scroll(c.code, c.percent), c.moved) << c.what;
    EXPECT_EQ(p.d.currentPage, c.newPage) << c.what;
    EXPECT_EQ(p.d.vPos, c.newPos) << c.what;
    // The answer is the percentage within the current page, not the document: 40 of 200 gives 20,
    // and the bottom of page 1 already gives 100.
    EXPECT_EQ(docengine::vertAnswer(p.d, p.d.lastPage), c.answer) << c.what;
  }
}

TEST(PageScroll, HorizontalScrollingStaysInItsRangeAndTellsAStandstill) {
  Record d;
  d.hRange = 150;
  EXPECT_FALSE(docengine::scrollHorzBy(d, DocScroll::LineBack, 0, 10, 50));
  // Each step starts where the last one ended: 40 percent of 150 is 60, then two page steps give
  // 110 and 160, held to 150.
  EXPECT_TRUE(docengine::scrollHorzBy(d, DocScroll::ToPercent, 40, 10, 50));
  EXPECT_EQ(d.hPos, 60);
  EXPECT_TRUE(docengine::scrollHorzBy(d, DocScroll::PageForward, 0, 10, 50));
  EXPECT_TRUE(docengine::scrollHorzBy(d, DocScroll::PageForward, 0, 10, 50));
  EXPECT_EQ(d.hPos, 150);
  EXPECT_FALSE(docengine::scrollHorzBy(d, DocScroll::Last, 0, 10, 50));
  EXPECT_FALSE(docengine::scrollHorzBy(d, 5, 0, 10, 50));
  EXPECT_EQ(d.hPos, 150);
}

TEST(PageScroll, ARectangleComesIntoViewLeftAndTopEdgesFirst) {
  struct Case {
    const char* what;
    int32_t hPos, vPos, l, t, r, b;
    int32_t newH, newV;
  };
  // In a 100-pixel window a right edge at 180 needs hPos 80. For 120 to 260 that sum gives 160 and
  // would hide the left edge, so hPos stops at 120. Vertically the bottom edge decides even when
  // the rectangle is too tall: 260 gives 160, past its top at 150.
  const Case cases[] = {
      {"already in view", 50, 50, 60, 60, 90, 90, 50, 50},
      {"right of the window", 0, 0, 120, 10, 180, 20, 80, 0},
      {"wider than the window: its left edge", 0, 0, 120, 10, 260, 20, 120, 0},
      {"above and left", 200, 200, 20, 30, 40, 50, 20, 30},
      {"below the window: its bottom edge", 0, 0, 10, 150, 20, 260, 0, 160},
      {"beyond the ranges: held to them", 0, 0, 500, 500, 600, 600, 300, 300},
  };
  for (const Case& c : cases) {
    Record d;
    d.hRange = d.vRange = 300;
    d.hPos = c.hPos;
    d.vPos = c.vPos;
    docengine::scrollIntoView(d, c.l, c.t, c.r, c.b);
    EXPECT_EQ(d.hPos, c.newH) << c.what;
    EXPECT_EQ(d.vPos, c.newV) << c.what;
  }
}

TEST(EngineSupport, TheRubberBandShowsOnlyRightOfAndBelowItsAnchor) {
  struct Mouse {
    ostrell::gdi::Point anchor{10, 10}, end{10, 10};
    bool bandDrawn = false;
  } mouse;
  EXPECT_FALSE(docengine::followBand(mouse, {5, 30}));  // left of it: nothing to draw or wipe
  EXPECT_TRUE(docengine::followBand(mouse, {40, 30}));
  EXPECT_EQ(mouse.end, (ostrell::gdi::Point{40, 30}));
  // True means the screen must change, not that a band remains; end keeps the last drawn corner.
  EXPECT_TRUE(docengine::followBand(mouse, {40, 10}));  // back onto the anchor's row: the band is wiped
  EXPECT_FALSE(mouse.bandDrawn);
  EXPECT_EQ(mouse.end, (ostrell::gdi::Point{40, 30}));
}

TEST(EngineSupport, TheUnsupportedTableFillsEverySlotButTheDataWord) {
  const DocEngineTable t = docengine::unsupportedTable();
  std::array<void*, kDocEngineSlotCount> slots;
  // The copy relies on the table being exactly kDocEngineSlotCount pointer-sized members; a larger
  // table would write past the array.
  std::memcpy(slots.data(), &t, sizeof t);
  for (int i = 0; i < kDocEngineSlotCount; ++i) {
    if (i == static_cast<int>(DocEngineSlot::PrintViaReader)) {
      EXPECT_EQ(slots[i], nullptr);
    } else {
      EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
  }
  // The null arguments show that these stubs answer without needing a view.
  EXPECT_EQ(t.Open(nullptr, 10, 10), nullptr);
  EXPECT_EQ(t.ScrollVert(nullptr, DocScroll::LineForward, 0), 0);
  t.Paint(nullptr, nullptr);
}

}  // namespace
