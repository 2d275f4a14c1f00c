// Makes the table of one double-byte conversion library at build time: for
// every double-byte EBCDIC code, the code of the same character in the
// language's PC double-byte code page, both taken from the C library's
// converters.
//
//   dbcs_table_gen <EBCDIC mixed code page> <PC code page> <korean|plain> <output .cpp>
//
// Entry i belongs to the code c the line-data formatter looks up there:
// i = c - 0x4140 (c = 0x4040 is entry 0); the Korean table is compressed:
// codes above 0x8440 at c - 0x5D31, above 0x5040 at c - 0x4583. Codes the
// converters do not know get the PC code of the double-byte blank.
#include <iconv.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The PC code of a double-byte EBCDIC code (shift-out, the pair, shift-in),
// when both converters know the character and it is two bytes long there.
std::optional<uint16_t> convert(iconv_t toUnicode, iconv_t toPc, unsigned code) {
  char in[4] = {0x0E, static_cast<char>(code >> 8), static_cast<char>(code & 0xFF), 0x0F};
  char wide[16];
  char* ip = in;
  size_t inLeft = sizeof in;
  char* wp = wide;
  size_t wideLeft = sizeof wide;
  iconv(toUnicode, nullptr, nullptr, nullptr, nullptr);
  if (iconv(toUnicode, &ip, &inLeft, &wp, &wideLeft) == static_cast<size_t>(-1) || inLeft != 0) return std::nullopt;
  iconv(toUnicode, nullptr, nullptr, &wp, &wideLeft);
  const size_t wideLength = static_cast<size_t>(wp - wide);
  if (wideLength == 0) return std::nullopt;
  char out[8];
  char* w = wide;
  size_t left = wideLength;
  char* op = out;
  size_t outLeft = sizeof out;
  iconv(toPc, nullptr, nullptr, nullptr, nullptr);
  if (iconv(toPc, &w, &left, &op, &outLeft) == static_cast<size_t>(-1) || left != 0) return std::nullopt;
  if (op - out != 2) return std::nullopt;
  return static_cast<uint16_t>((static_cast<unsigned char>(out[0]) << 8) | static_cast<unsigned char>(out[1]));
}

long entryOf(unsigned code, bool korean) {
  if (code == 0x4040) return 0;
  if (code < 0x4141) return -1;
  if (korean) {
    if (code > 0x8440) return static_cast<long>(code) - 0x5D31;
    if (code > 0x5040) return static_cast<long>(code) - 0x4583;
  }
  return static_cast<long>(code) - 0x4140;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::cerr << "usage: dbcs_table_gen <EBCDIC code page> <PC code page> <korean|plain> <output>\n";
    return 2;
  }
  const bool korean = std::strcmp(argv[3], "korean") == 0;
  iconv_t toUnicode = iconv_open("UTF-32BE", argv[1]);
  iconv_t toPc = iconv_open(argv[2], "UTF-32BE");
  if (toUnicode == reinterpret_cast<iconv_t>(-1) || toPc == reinterpret_cast<iconv_t>(-1)) {
    std::cerr << "dbcs_table_gen: no converter between " << argv[1] << " and " << argv[2] << '\n';
    return 1;
  }
  const std::optional<uint16_t> blank = convert(toUnicode, toPc, 0x4040);
  if (!blank) {
    std::cerr << "dbcs_table_gen: " << argv[1] << " has no double-byte blank\n";
    return 1;
  }
  const long size = entryOf(0xFEFE, korean) + 1;
  std::vector<uint16_t> table(static_cast<size_t>(size), *blank);
  std::vector<bool> known(static_cast<size_t>(size), false);
  for (unsigned code = 0x4040; code <= 0xFEFE; ++code) {
    if ((code & 0xFF) < 0x40 || (code & 0xFF) == 0xFF) continue;
    const long e = entryOf(code, korean);
    if (e < 0 || e >= size || known[static_cast<size_t>(e)]) continue;
    if (const std::optional<uint16_t> pc = convert(toUnicode, toPc, code)) {
      table[static_cast<size_t>(e)] = *pc;
      known[static_cast<size_t>(e)] = true;
    }
  }
  iconv_close(toUnicode);
  iconv_close(toPc);
  std::ofstream out(argv[4]);
  out << "// Made by dbcs_table_gen from " << argv[1] << " and " << argv[2] << "; do not edit.\n"
      << "#include <cstdint>\n#include \"outside/lang/dbcs/dbcs_table.h\"\n"
      << "const uint16_t kDbcsTable[] = {\n";
  for (long i = 0; i < size; ++i) {
    char item[12];
    std::snprintf(item, sizeof item, "0x%04X,", table[static_cast<size_t>(i)]);
    out << item << ((i + 1) % 12 == 0 ? "\n" : "");
  }
  out << "};\nconst uint16_t kDbcsTableSize = " << size << ";\n";
  return out ? 0 : 1;
}
