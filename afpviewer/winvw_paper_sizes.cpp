/*
 * Keeps the table of paper sizes in twips and reads the texts that fill or name its entries. The
 * table is a single static array: WinvwSetUserPaperSizes rewrites its last two entries, and
 * WinvwPaperSizeAt returns references into it, so a later change to the user's entries shows
 * through a reference still held.
 */
#include "afpviewer/winvw_paper_sizes.h"

#include <cstdlib>
#include <string>

namespace {

constexpr WinvwPaperSize kLetter{12240, 15840};
// The list's names fill a buffer of 50 characters; the 27th starts the size column.
constexpr std::size_t kPaperNameBuffer = 50;
constexpr std::size_t kPaperColumn = 26;

bool separator(char c) { return c == ' ' || c == ','; }

// A decimal number with its sign, as the C library reads one; 0 for none.
int readNumber(std::string_view& text) {
  std::size_t at = 0;
  while (at < text.size() && separator(text[at])) ++at;
  text.remove_prefix(at);
  const std::string digits(text.substr(0, 16));
  const long value = std::strtol(digits.c_str(), nullptr, 10);
  return value < -0x7FFFFFFFL || value > 0x7FFFFFFFL ? 0 : static_cast<int>(value);
}

}  // namespace

std::array<WinvwPaperSize, kWinvwPaperSizeCount>& WinvwPaperSizes() {
  static std::array<WinvwPaperSize, kWinvwPaperSizeCount> sizes = {{
      {12240, 15840}, {15840, 12240}, {12240, 20160}, {20160, 12240}, {16825, 23793}, {11897, 16825},
      {16825, 11897}, {8384, 11897},  {14559, 20621}, {20621, 14559}, {10310, 14559}, {14163, 19261},
      {10080, 15120}, {10440, 15120}, {10800, 15120}, {12240, 18720}, {24480, 15840}, {15840, 24480},
      {12180, 15579}, {12240, 15120}, {7920, 12240},  {11520, 14400}, {14400, 20160}, {20160, 15840},
      {19440, 15840}, {19440, 12240}, {12240, 14400}, {15840, 10800}, {19440, 14400}, {19440, 10800},
      {24480, 31680}, kLetter,        kLetter,
  }};
  return sizes;
}

bool WinvwParsePaperSize(std::string_view text, WinvwPaperSize& size) {
  if (text.empty()) return false;
  size.width = readNumber(text);
  // readNumber removes only the separators before a number, so its digits are skipped here. "
  // 12240,15840" gives 12240, the loop stops at the comma, and the second call reads 15840. A text
  // with one number gives height 0.
  std::size_t at = 0;
  while (at < text.size() && !separator(text[at])) ++at;
  text.remove_prefix(at);
  size.height = readNumber(text);
  return true;
}

void WinvwSetUserPaperSizes(std::string_view paperSize1, std::string_view paperSize2) {
  auto& sizes = WinvwPaperSizes();
  // Both entries return to Letter first, because parsing an empty text changes nothing and would
  // otherwise keep the previous user's size.
  sizes[kWinvwFirstUserPaper] = sizes[kWinvwFirstUserPaper + 1] = kLetter;
  WinvwParsePaperSize(paperSize1, sizes[kWinvwFirstUserPaper]);
  WinvwParsePaperSize(paperSize2, sizes[kWinvwFirstUserPaper + 1]);
}

const WinvwPaperSize& WinvwPaperSizeAt(int index) {
  return WinvwPaperSizes()[index >= 0 && index < kWinvwPaperSizeCount ? static_cast<std::size_t>(index) : 0];
}

std::string WinvwPaperSizeListText(std::string_view name) {
  std::string text(name.substr(0, kPaperNameBuffer - 1));
  if (text.size() > kPaperColumn) text[kPaperColumn] = '\t';
  return text;
}
