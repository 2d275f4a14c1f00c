// The text of a page: lines (the plain-text output of a page), text inside a
// rectangle, finding a text (case-sensitive or not) with the found positions in
// page units of 1/720 inch, and mapping a point to a character for selection.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/afp/afp_page.h"
#include "outside/afp/afp_render.h"

namespace ostrell::afp {

struct TextLine {
  std::u32string text;
  std::vector<Rect> boxes;  // one per character of `text`, page units
  int orientation = 0;
  double baseline = 0;      // where the line lies across its direction, page units (y for upright text)
};

struct FoundText {
  Rect box;         // the found characters together
  int line = 0;     // index into lines()
  int start = 0;    // first character in the line
  int length = 0;
};

struct CharPosition {
  int line = 0, index = 0;
  auto operator<=>(const CharPosition&) const = default;
};

class PageText {
 public:
  explicit PageText(const Page& page);

  const std::vector<TextLine>& lines() const { return lines_; }
  // The page as lines of UTF-8 text, top to bottom (reading order).
  std::vector<std::string> text() const;
  // The characters whose box centre lies inside `area`, as lines.
  std::vector<std::string> textIn(const Rect& area) const;
  // Every occurrence of `needle` (UTF-8) in reading order. Text split across
  // runs of one line is found; text split across lines is not.
  std::vector<FoundText> find(std::string_view needle, bool matchCase) const;
  // The character under (or nearest on its line to) a point; none off every line.
  std::optional<CharPosition> charAt(double x, double y) const;
  // The text between two character positions (inclusive), lines joined by '\n'.
  std::string between(CharPosition a, CharPosition b) const;

 private:
  std::vector<TextLine> lines_;
};

class Document;

// The first page in [fromPage, toPage) whose text holds `needle`; -1 when none
// does (or a page cannot be read). Pages are read one at a time.
std::int32_t findInDocument(Document& doc, std::string_view needle, bool matchCase, std::size_t fromPage,
                            std::size_t toPage = SIZE_MAX, int copyGroup = 1);

// Simple case folding used by find (ASCII, Latin-1, Greek and Cyrillic capitals).
char32_t foldCase(char32_t c);

}  // namespace ostrell::afp
