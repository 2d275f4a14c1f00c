// Private to the option text: the host's section characters, value helpers and
// the tables of word-valued keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "tav/cs/opt/qvropt.h"

namespace ostrell::opt {

// The characters QvrOpt_Init chose.
char sectionOpen();
char sectionClose();

// The value at `value` up to its line end (or the text's end).
std::string_view lineValue(const char* value);
// The value of a key of a section, or nullopt.
std::optional<std::string_view> findValue(const char* text, std::string_view section, std::string_view key);

// atoi and atof as the C library reads them: leading blanks, a sign, digits; 0 when none.
int32_t toInt(std::string_view value);
float toFloat(std::string_view value);

// A view name as stored: every ',' as 0x01; and back.
std::string encodeViewName(std::string_view name);
std::string decodeViewName(std::string_view name);

// A word-valued key: words in the order they are tried, the code a value that
// matches none reads as, and the word written for a code not in the table.
struct Word {
  const char* word;
  int32_t code;
};
struct WordTable {
  std::span<const Word> words;
  int32_t unmatched;
  const char* fallbackWord;
};
// The code of the first word the value begins with.
int32_t codeOfWord(const WordTable& table, std::string_view value);
// The word of the first entry whose code equals `code`.
const char* wordOfCode(const WordTable& table, int32_t code);

}  // namespace ostrell::opt
