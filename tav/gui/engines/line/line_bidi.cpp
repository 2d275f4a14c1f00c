// Right-to-left text of line data: the cells of a line are drawn one by one
// from the left, so a line holding Hebrew or Arabic is put into display order
// before it is drawn, as a right-to-left font would show it.
#include <fribidi.h>

#include <cstring>
#include <vector>

#include "tav/gui/engines/line/line_view.h"

namespace ostrell::lineengine {

namespace {
bool allAscii(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// Well-formed UTF-8 (shortest forms, no surrogates): the hook sees text of
// any code page the host may use, and only UTF-8 is reordered.
bool wellFormedUtf8(const unsigned char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    const unsigned char c = s[i];
    size_t len = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || i + len > n) return false;
    for (size_t k = 1; k < len; ++k)
      if ((s[i + k] & 0xC0) != 0x80) return false;
    if (c == 0xE0 && s[i + 1] < 0xA0) return false;
    if (c == 0xED && s[i + 1] >= 0xA0) return false;
    if (c == 0xF0 && s[i + 1] < 0x90) return false;
    if (c == 0xF4 && s[i + 1] >= 0x90) return false;
    i += len;
  }
  return true;
}
}  // namespace

void reorderRightToLeft(char* text, const char*) {
  if (text == nullptr) return;
  const size_t bytes = std::strlen(text);
  if (bytes == 0 || allAscii(text, bytes) || !wellFormedUtf8(reinterpret_cast<const unsigned char*>(text), bytes))
    return;
  std::vector<FriBidiChar> logical(bytes + 1);
  const FriBidiStrIndex n = fribidi_charset_to_unicode(FRIBIDI_CHAR_SET_UTF8, text, static_cast<FriBidiStrIndex>(bytes),
                                                       logical.data());
  if (n <= 0) return;
  std::vector<FriBidiCharType> types(static_cast<size_t>(n));
  std::vector<FriBidiBracketType> brackets(static_cast<size_t>(n));
  std::vector<FriBidiLevel> levels(static_cast<size_t>(n));
  fribidi_get_bidi_types(logical.data(), n, types.data());
  bool anyRtl = false;
  for (FriBidiCharType t : types) anyRtl = anyRtl || FRIBIDI_IS_RTL(t);
  if (!anyRtl) return;
  fribidi_get_bracket_types(logical.data(), n, types.data(), brackets.data());
  // Columns count from the left margin of the page, so every line is a
  // left-to-right paragraph with right-to-left runs inside it.
  FriBidiParType base = FRIBIDI_PAR_LTR;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0) return;
  std::vector<FriBidiChar> visual(logical.begin(), logical.begin() + n);
  // Reordering only: shaping would change characters, and so the columns.
  if (fribidi_reorder_line(FRIBIDI_FLAG_REORDER_NSM, types.data(), n, 0, base, levels.data(), visual.data(), nullptr) ==
      0)
    return;
  std::vector<char> out(bytes * 2 + 8);
  const FriBidiStrIndex written =
      fribidi_unicode_to_charset(FRIBIDI_CHAR_SET_UTF8, visual.data(), n, out.data());
  // The same characters in another order take the same bytes; anything else
  // (text that was not UTF-8) is left as it was.
  if (written != static_cast<FriBidiStrIndex>(bytes)) return;
  std::memcpy(text, out.data(), bytes);
}

}  // namespace ostrell::lineengine
