// Bounded text copies.
#include "tav/gui/env/text.h"

#include <cstring>

size_t GuiFitText(std::string_view text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t n = limit;
  // Step back over continuation bytes to the start of the character that does not fit.
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return n;
}

void GuiCopyText(char* dst, size_t size, std::string_view text) {
  if (dst == nullptr || size == 0) return;
  size_t n = GuiFitText(text, size - 1);
  std::memcpy(dst, text.data(), n);
  dst[n] = '\0';
}
