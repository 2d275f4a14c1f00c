// Copying texts into the fixed fields the Parts' records keep.
#pragma once

#include <cstddef>
#include <string_view>

// Copies text into dst (size bytes, terminating zero included), cut so that
// no UTF-8 character is split. Nothing happens for size 0.
void GuiCopyText(char* dst, size_t size, std::string_view text);
// The length text may keep within limit bytes without splitting a character.
size_t GuiFitText(std::string_view text, size_t limit);
