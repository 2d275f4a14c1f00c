// The paper sizes the view lays pages out on: 31 built-in sizes and two of
// the user's (Misc PaperSize1 and PaperSize2), in twips.
#pragma once

#include <array>
#include <string>
#include <string_view>

struct WinvwPaperSize {
  int width, height;  // twips
};
inline constexpr int kWinvwPaperSizeCount = 33;
inline constexpr int kWinvwFirstUserPaper = 31;
std::array<WinvwPaperSize, kWinvwPaperSizeCount>& WinvwPaperSizes();

// A user's size as the setting holds it: blanks and commas, a number, the
// text up to the next blank or comma, blanks and commas, a second number.
// False (nothing changed) for an empty text.
bool WinvwParsePaperSize(std::string_view text, WinvwPaperSize& size);
// Entries 31 and 32 from the two settings' texts; an empty one keeps its entry.
void WinvwSetUserPaperSizes(std::string_view paperSize1, std::string_view paperSize2);
// The entry of a stored index; an index outside the table is read as 0.
const WinvwPaperSize& WinvwPaperSizeAt(int index);
// A paper size's name as the list shows it: its 27th character turned into
// a tab, before which the name and after which the size stand.
std::string WinvwPaperSizeListText(std::string_view name);
