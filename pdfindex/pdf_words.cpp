// Word-sequence matching and field extraction.
#include "pdfindex/pdf_words.h"

#include <cmath>
#include <cstring>

namespace ostrell::pdf {
namespace {

// The blank and the underscore count as delimiters too. cutPieces drops a blank that ends a piece
// but keeps any other delimiter as the piece's last character.
constexpr std::string_view kDelimiters = "&~*@[]{}|:,/$=!>-<()%.+?\"'; _";

bool isDelimiter(char c) { return kDelimiters.find(c) != std::string_view::npos; }

// Folds ASCII letters only, so the bytes of a multi-byte UTF-8 character must match exactly even
// when case is ignored.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool beginsWith(std::string_view word, std::string_view piece, bool caseSensitive) {
  // The word is cut before the length test, so a piece longer than 250 bytes matches no word.
  if (word.size() > kMatchWordLimit) word = word.substr(0, kMatchWordLimit);
  if (piece.size() > word.size()) return false;
  for (std::size_t k = 0; k < piece.size(); ++k) {
    char a = word[k], b = piece[k];
    if (caseSensitive ? a != b : upper(a) != upper(b)) return false;
  }
  return true;
}

double roundedTop(double pageTop) { return std::floor(pageTop + 0.5); }

struct FloatBox {
  float left, top, right, bottom;
};

// Turns user space, where v grows upwards, into twips counted down from the rounded page top: a
// pageTop of 841.89 becomes 842, and a corner at v 770.5 gives (842 - 770.5) * 20 = 1430. The
// values stay fractional because inWindow compares them before truncation.
FloatBox floatBox(const PdfWord& word, double pageTop) {
  const float top = static_cast<float>(roundedTop(pageTop));
  return FloatBox{word.quad.topLeft.h * 20.0f, (top - word.quad.topLeft.v) * 20.0f, word.quad.topRight.h * 20.0f,
                  (top - word.quad.bottomLeft.v) * 20.0f};
}

TwipsBox truncated(const FloatBox& b) {
  return TwipsBox{static_cast<int32_t>(b.left), static_cast<int32_t>(b.top), static_cast<int32_t>(b.right),
                  static_cast<int32_t>(b.bottom)};
}

bool fits(char c, char m) {
  const unsigned char u = static_cast<unsigned char>(c);
  switch (m) {
    case '#': return u >= '0' && u <= '9';
    case '@': return (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z');
    case '%': return (u >= '0' && u <= '9') || u == ' ';
    case '^': return u != ' ';
    case '=': return true;
    default: return c == m;
  }
}

}  // namespace

// "A-12 B" gives "A-", "12" and "B". The search for a delimiter starts one past the piece's first
// character, so no piece is ever empty.
std::vector<std::string> cutPieces(std::string_view text) {
  std::vector<std::string> pieces;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t d = pos + 1;
    while (d < text.size() && !isDelimiter(text[d])) ++d;
    // No delimiter after the piece's first character, or only the text's
    // last character: the rest is the last piece.
    if (d >= text.size() - 1) {
      pieces.emplace_back(text.substr(pos));
      break;
    }
    pieces.emplace_back(text.substr(pos, text[d] == ' ' ? d - pos : d - pos + 1));
    pos = d + 1;
  }
  return pieces;
}

TwipsBox wordBox(const PdfWord& word, double pageTop) { return truncated(floatBox(word, pageTop)); }

TwipsBox inWindow(const PdfWord& word, double pageTop, const TwipsWindow& w) {
  const FloatBox b = floatBox(word, pageTop);
  // Compared untruncated: a right edge of 2000.6 lies outside a window ending at 2000, though its
  // truncated box would read 2000.
  if (static_cast<float>(w.ulh) <= b.left && static_cast<float>(w.ulv) <= b.top &&
      b.right <= static_cast<float>(w.lrh) && b.bottom <= static_cast<float>(w.lrv)) {
    return truncated(b);
  }
  return TwipsBox{};
}

MatchResult matchWordSequence(const PageWords& page, std::string_view text, const TwipsWindow* window,
                              bool caseSensitive) {
  const std::vector<std::string> pieces = cutPieces(text);
  MatchResult result;
  // Without pieces the inner loop would reject nothing, and an empty text would match at the first
  // word.
  if (pieces.empty()) return result;
  const std::size_t n = page.words.size();
  // The sum stays on the left because n - pieces.size() would wrap round when the page has fewer
  // words than pieces.
  for (std::size_t i = 0; i + pieces.size() <= n; ++i) {
    TwipsBox last;
    bool all = true;
    for (std::size_t j = 0; j < pieces.size() && all; ++j) {
      const PdfWord& word = page.words[i + j];
      if (!beginsWith(word.text, pieces[j], caseSensitive)) {
        all = false;
      } else if (window != nullptr) {
        last = inWindow(word, page.pageTop, *window);
        // A box whose bottom is 0 marks a word outside the window.
        if (last.bottom == 0) all = false;
      }
    }
    if (all) {
      result.found = true;
      if (window != nullptr) result.box = last;
      return result;
    }
  }
  return result;
}

bool extractField(const PageWords& page, const FieldSpec& field, FieldValue& out) {
  out = FieldValue{};
  if (field.kind == FieldKind::Constant) {
    out.text.assign(field.text.substr(0, kFieldValueLimit));
    return true;
  }
  bool any = false;
  for (const PdfWord& word : page.words) {
    const TwipsBox b = inWindow(word, page.pageTop, field.window);
    if (b.bottom == 0) continue;
    if (!any) {
      any = true;
      out.text = word.text;
      out.box = b;
      continue;
    }
    bool blank = false;
    // The gap test reads the previous word's edge from out.box, so it must come before the box is
    // moved on. Two edges stay those of the first word while the other two follow the latest one.
    switch (page.rotation) {
      case 270:
        blank = b.top > out.box.bottom;
        out.box.right = b.right, out.box.bottom = b.bottom;
        break;
      case 90:
        blank = out.box.top > b.bottom;
        out.box.top = b.top, out.box.left = b.left;
        break;
      default:  // 0 and 180 degrees
        // Truncated twips are compared exactly: a word starting at 1440 after one ending at 1440
        // is joined directly, while one starting at 1441 gets a blank.
        blank = b.left != out.box.right;
        out.box.right = b.right, out.box.bottom = b.bottom;
        break;
    }
    if (blank) out.text += ' ';
    out.text += word.text;
  }
  // Words beyond the value's room are dropped; the cut never splits a
  // UTF-8 character.
  if (out.text.size() > kFieldValueLimit) {
    // If a two-byte character occupies bytes 253 and 254, the cut steps back to 253 and drops it
    // whole.
    std::size_t cut = kFieldValueLimit;
    while (cut > 0 && (static_cast<unsigned char>(out.text[cut]) & 0xC0) == 0x80) --cut;
    out.text.resize(cut);
  }
  if (!any) {
    // The default is returned before the mask is tried, so it need not fit, and the box stays
    // zero.
    if (field.defaultText.empty()) return false;
    out.text.assign(field.defaultText.substr(0, kFieldValueLimit));
    return true;
  }
  if (field.kind == FieldKind::Masked) {
    std::size_t start = 0;
    const std::size_t length = matchFieldMask(out.text, field.text, &start);
    if (length == 0) return false;
    out.text = out.text.substr(start, length);
  }
  return true;
}

// With mask "####", the value "No 4711-A" first fits at position 3, so the answer is 9 - 3 = 6 and
// "4711-A" is kept.
std::size_t matchFieldMask(std::string_view value, std::string_view mask, std::size_t* start) {
  for (std::size_t pos = 0; pos + mask.size() <= value.size(); ++pos) {
    bool ok = true;
    for (std::size_t k = 0; k < mask.size() && ok; ++k) ok = fits(value[pos + k], mask[k]);
    if (ok) {
      // Reached with an empty mask on an empty value; start is then left unset.
      if (value.size() == pos) return 0;
      if (start != nullptr) *start = pos;
      return value.size() - pos;
    }
  }
  return 0;
}

}  // namespace ostrell::pdf
