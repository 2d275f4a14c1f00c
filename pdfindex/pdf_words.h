// Word-sequence matching and field extraction on the words of one page.
//
// Positions are twips (1/1440 inch) from the page's top-left corner, h to the
// right and v downwards. A word's box comes from its quad: left and right
// from the top corners' h, top and bottom from the page top (the crop box's
// top edge rounded to a whole point, half up) less the left corners' v, each
// point value times 20 and truncated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pdfindex/pdf_toolkit.h"

namespace ostrell::pdf {

// A rectangle in twips: upper-left h and v, lower-right h and v.
struct TwipsWindow {
  int32_t ulh = 0, ulv = 0, lrh = 0, lrv = 0;
};

struct TwipsBox {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const TwipsBox&) const = default;
};

// The words of one page with what their boxes are measured against.
struct PageWords {
  std::span<const PdfWord> words;
  double pageTop = 0;  // the crop box's top edge, points
  int rotation = 0;    // 0, 90, 180 or 270
};

// Longest word text the matcher compares, and longest field value kept.
constexpr std::size_t kMatchWordLimit = 250;
constexpr std::size_t kFieldValueLimit = 254;

// The pieces a search text is matched as, one word each.
std::vector<std::string> cutPieces(std::string_view text);

// The word's box in twips.
TwipsBox wordBox(const PdfWord& word, double pageTop);
// The word's box when the word lies inside the window (edges count as
// inside), else a box of zeros.
TwipsBox inWindow(const PdfWord& word, double pageTop, const TwipsWindow& window);

struct MatchResult {
  bool found = false;
  TwipsBox box;  // with a window: the box of the word that matched the last piece
};
// Finds the text as a run of consecutive words of the page, each word
// beginning with its piece; with a window every word of the run must lie
// inside it.
MatchResult matchWordSequence(const PageWords& page, std::string_view text, const TwipsWindow* window,
                              bool caseSensitive);

enum class FieldKind : int32_t { Undefined = 0, Located = 1, Constant = 2, Masked = 3 };

struct FieldSpec {
  FieldKind kind = FieldKind::Undefined;
  std::string_view text;         // the constant, or the mask
  std::string_view defaultText;  // used when no word lies in the window
  TwipsWindow window;            // already moved by the trigger where the field is based on it
};

struct FieldValue {
  std::string text;
  TwipsBox box;
};
// The field's value from the page: its constant, the words inside its window
// (joined as the page's rotation says), or its default. False when the field
// is not found: no word inside and no default, or a value that does not fit
// the mask.
bool extractField(const PageWords& page, const FieldSpec& field, FieldValue& out);

// Fits a value to a mask. Mask characters: '#' a digit, '@' a letter, '%' a
// digit or a blank, '^' any character but a blank, '=' any character; any
// other character stands for itself. The mask is tried at each position of
// the value in turn; at the first position where every mask character fits,
// the value from there to its end is kept (so the value may run on past the
// mask). Answers the kept length with its start, or 0 when the mask fits
// nowhere. An empty mask keeps the whole value.
std::size_t matchFieldMask(std::string_view value, std::string_view mask, std::size_t* start);

}  // namespace ostrell::pdf
