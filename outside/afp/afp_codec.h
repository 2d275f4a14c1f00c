// Text conversion of the AFP core: single-byte code pages (EBCDIC and the
// few ASCII-based ones documents carry) to Unicode. Everything goes through
// codePageTable(), so the converter behind it can be switched in one place.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ostrell::afp {

// 256 Unicode values of one code page; unmapped code points give U+FFFD.
using CodePageTable = std::array<char32_t, 256>;

// The table of a code page by its CPGID (37, 273, 500, 1047, 1252, ...). An
// unknown code page answers the table of code page 500. Tables are built once
// and shared; the reference stays valid for the process's life.
const CodePageTable& codePageTable(int cpgid);

// The CPGID a code page resource name stands for ("T1V10500" -> 500,
// "T1000037" -> 37); 0 when the name carries no number.
int codePageFromName(std::string_view name);

// EBCDIC names (page, resource and group names, tag values) in code page 500,
// trailing blanks and NULs removed, as UTF-8.
std::string ebcdicName(std::span<const std::uint8_t> bytes, int cpgid = 500);

// The character a graphic character id names: "UNICxxxx" is that Unicode
// character; the registered ids of the Latin, Greek and symbol repertoires
// (LA010000 'a', SP010000 ' ', SF100000 a box line, ...) come from one table.
// 0 when the id is not known.
char32_t characterOfId(std::string_view id);
// The registered id of a character ("LA150000" for U+00E2); empty when the
// table has none.
std::string idOfCharacter(char32_t c);

// Helpers for the other direction, used when a document is written (extraction).
std::string toEbcdic(std::string_view utf8, int cpgid = 500);

void appendUtf8(std::string& out, char32_t c);
std::u32string utf8ToU32(std::string_view s);
std::string u32ToUtf8(std::u32string_view s);

}  // namespace ostrell::afp
