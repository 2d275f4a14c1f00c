// Graphic character ids: the names a code page gives its code points, and the
// ones a font character set gives its patterns. "UNICxxxx" names a Unicode
// character by its hex value; the registered ids of the Latin, Greek and
// symbol repertoires come from one table, read once into a hash map.
#include <mutex>
#include <string>
#include <unordered_map>

#include "outside/afp/afp_codec.h"

namespace ostrell::afp {

namespace {

// Translates graphic character ids to Unicode characters and back. One table feeds two hash maps,
// which idMaps() builds together on first use and which stay constant afterwards. characterOfId()
// strips padding, works out "UNIC" names from their digits and looks up the rest; idOfCharacter()
// knows only the table. An unknown id gives 0 and an unknown character an empty string, so callers
// must check for these before using a result.
struct IdEntry {
  const char* id;
  char32_t ch;
};

// Ids of the Latin, Greek, symbol and forms repertoires. Where an id was
// written before the character had a Unicode value of its own (the overline),
// it maps to the character the code pages put in its place.
constexpr IdEntry kIds[] = {
    // Latin letters: small 01, capital 02.
    {"LA010000", U'a'}, {"LA020000", U'A'}, {"LB010000", U'b'}, {"LB020000", U'B'}, {"LC010000", U'c'},
    {"LC020000", U'C'}, {"LD010000", U'd'}, {"LD020000", U'D'}, {"LE010000", U'e'}, {"LE020000", U'E'},
    {"LF010000", U'f'}, {"LF020000", U'F'}, {"LG010000", U'g'}, {"LG020000", U'G'}, {"LH010000", U'h'},
    {"LH020000", U'H'}, {"LI010000", U'i'}, {"LI020000", U'I'}, {"LJ010000", U'j'}, {"LJ020000", U'J'},
    {"LK010000", U'k'}, {"LK020000", U'K'}, {"LL010000", U'l'}, {"LL020000", U'L'}, {"LM010000", U'm'},
    {"LM020000", U'M'}, {"LN010000", U'n'}, {"LN020000", U'N'}, {"LO010000", U'o'}, {"LO020000", U'O'},
    {"LP010000", U'p'}, {"LP020000", U'P'}, {"LQ010000", U'q'}, {"LQ020000", U'Q'}, {"LR010000", U'r'},
    {"LR020000", U'R'}, {"LS010000", U's'}, {"LS020000", U'S'}, {"LT010000", U't'}, {"LT020000", U'T'},
    {"LU010000", U'u'}, {"LU020000", U'U'}, {"LV010000", U'v'}, {"LV020000", U'V'}, {"LW010000", U'w'},
    {"LW020000", U'W'}, {"LX010000", U'x'}, {"LX020000", U'X'}, {"LY010000", U'y'}, {"LY020000", U'Y'},
    {"LZ010000", U'z'}, {"LZ020000", U'Z'},
    // Accented Latin: 11/12 acute, 13/14 grave, 15/16 circumflex, 17/18 diaeresis,
    // 19/20 tilde, 27/28 ring, 41/42 cedilla, 61/62 slash.
    {"LA110000", 0xE1}, {"LA120000", 0xC1}, {"LA130000", 0xE0}, {"LA140000", 0xC0}, {"LA150000", 0xE2},
    {"LA160000", 0xC2}, {"LA170000", 0xE4}, {"LA180000", 0xC4}, {"LA190000", 0xE3}, {"LA200000", 0xC3},
    {"LA270000", 0xE5}, {"LA280000", 0xC5}, {"LA510000", 0xE6}, {"LA520000", 0xC6}, {"LC410000", 0xE7},
    {"LC420000", 0xC7}, {"LE110000", 0xE9}, {"LE120000", 0xC9}, {"LE130000", 0xE8}, {"LE140000", 0xC8},
    {"LE150000", 0xEA}, {"LE160000", 0xCA}, {"LE170000", 0xEB}, {"LE180000", 0xCB}, {"LI110000", 0xED},
    {"LI120000", 0xCD}, {"LI130000", 0xEC}, {"LI140000", 0xCC}, {"LI150000", 0xEE}, {"LI160000", 0xCE},
    {"LI170000", 0xEF}, {"LI180000", 0xCF}, {"LI610000", 0x131}, {"LN190000", 0xF1}, {"LN200000", 0xD1},
    {"LO110000", 0xF3}, {"LO120000", 0xD3}, {"LO130000", 0xF2}, {"LO140000", 0xD2}, {"LO150000", 0xF4},
    {"LO160000", 0xD4}, {"LO170000", 0xF6}, {"LO180000", 0xD6}, {"LO190000", 0xF5}, {"LO200000", 0xD5},
    {"LO610000", 0xF8}, {"LO620000", 0xD8}, {"LO510000", 0x153}, {"LO520000", 0x152}, {"LU110000", 0xFA},
    {"LU120000", 0xDA}, {"LU130000", 0xF9}, {"LU140000", 0xD9}, {"LU150000", 0xFB}, {"LU160000", 0xDB},
    {"LU170000", 0xFC}, {"LU180000", 0xDC}, {"LY110000", 0xFD}, {"LY120000", 0xDD}, {"LY170000", 0xFF},
    {"LY180000", 0x178}, {"LS610000", 0xDF}, {"LD630000", 0xF0}, {"LD620000", 0xD0}, {"LT630000", 0xFE},
    {"LT640000", 0xDE},
    // Digits, superscripts and fractions.
    {"ND010000", U'1'}, {"ND020000", U'2'}, {"ND030000", U'3'}, {"ND040000", U'4'}, {"ND050000", U'5'},
    {"ND060000", U'6'}, {"ND070000", U'7'}, {"ND080000", U'8'}, {"ND090000", U'9'}, {"ND100000", U'0'},
    {"ND011000", 0xB9}, {"ND021000", 0xB2}, {"ND031000", 0xB3}, {"NF010000", 0xBD}, {"NF040000", 0xBC},
    {"NF050000", 0xBE},
    // Punctuation.
    {"SP010000", U' '}, {"SP020000", U'!'}, {"SP030000", 0xA1}, {"SP040000", U'"'}, {"SP050000", U'\''},
    {"SP060000", U'('}, {"SP070000", U')'}, {"SP080000", U','}, {"SP090000", U'_'}, {"SP100000", U'-'},
    {"SP110000", U'.'}, {"SP120000", U'/'}, {"SP130000", U':'}, {"SP140000", U';'}, {"SP150000", U'?'},
    {"SP160000", 0xBF}, {"SP170000", 0xAB}, {"SP180000", 0xBB}, {"SP190000", 0x2018}, {"SP200000", 0x2019},
    {"SP210000", 0x201C}, {"SP220000", 0x201D}, {"SP230000", 0x201E}, {"SP260000", 0x201A},
    {"SP270000", 0x2039}, {"SP280000", 0x203A}, {"SP300000", 0xA0}, {"SP320000", 0xAD}, {"SP330000", 0x203C},
    {"SS680000", 0x2013}, {"SM900000", 0x2014}, {"SV520000", 0x2026},
    // Symbols.
    {"SM010000", U'#'}, {"SM020000", U'%'}, {"SM030000", U'&'}, {"SM040000", U'*'}, {"SM050000", U'@'},
    {"SM060000", U'['}, {"SM070000", U'\\'}, {"SM080000", U']'}, {"SM100000", 0x2017}, {"SM110000", U'{'},
    {"SM130000", U'|'}, {"SM140000", U'}'}, {"SM150000", 0xAF}, {"SM170000", 0xB5}, {"SM190000", 0xB0},
    {"SM200000", 0xBA}, {"SM210000", 0xAA}, {"SM240000", 0xA7}, {"SM250000", 0xB6}, {"SM340000", 0x2020},
    {"SM350000", 0x2021}, {"SM470000", 0x25A0}, {"SM520000", 0xA9}, {"SM530000", 0xAE}, {"SM540000", 0x2122},
    {"SM560000", 0x2030}, {"SM570000", 0x2022}, {"SM650000", 0xA6}, {"SM660000", 0xAC},
    {"SC010000", 0xA4}, {"SC020000", 0xA3}, {"SC030000", U'$'}, {"SC040000", 0xA2}, {"SC050000", 0xA5},
    {"SC060000", 0x20A7}, {"SC070000", 0x192}, {"SC200000", 0x20AC},
    {"SA010000", U'+'}, {"SA020000", 0xB1}, {"SA030000", U'<'}, {"SA040000", U'='}, {"SA050000", U'>'},
    {"SA060000", 0xF7}, {"SA070000", 0xD7},
    {"SD110000", 0xB4}, {"SD130000", U'`'}, {"SD150000", U'^'}, {"SD170000", 0xA8}, {"SD190000", U'~'},
    {"SD310000", 0xAF}, {"SD410000", 0xB8}, {"SD630000", 0xB7},
    // Forms: box drawing, blocks and shades.
    {"SF010000", 0x250C}, {"SF020000", 0x2514}, {"SF030000", 0x2510}, {"SF040000", 0x2518}, {"SF050000", 0x253C},
    {"SF060000", 0x252C}, {"SF070000", 0x2534}, {"SF080000", 0x251C}, {"SF090000", 0x2524}, {"SF100000", 0x2500},
    {"SF110000", 0x2502}, {"SF140000", 0x2591}, {"SF150000", 0x2592}, {"SF160000", 0x2593}, {"SF190000", 0x2561},
    {"SF200000", 0x2562}, {"SF210000", 0x2556}, {"SF220000", 0x2555}, {"SF230000", 0x2563}, {"SF240000", 0x2551},
    {"SF250000", 0x2557}, {"SF260000", 0x255D}, {"SF270000", 0x255C}, {"SF280000", 0x255B}, {"SF360000", 0x255E},
    {"SF370000", 0x255F}, {"SF380000", 0x255A}, {"SF390000", 0x2554}, {"SF400000", 0x2569}, {"SF410000", 0x2566},
    {"SF420000", 0x2560}, {"SF430000", 0x2550}, {"SF440000", 0x256C}, {"SF450000", 0x2567}, {"SF460000", 0x2568},
    {"SF470000", 0x2564}, {"SF480000", 0x2565}, {"SF490000", 0x2559}, {"SF500000", 0x2558}, {"SF510000", 0x2552},
    {"SF520000", 0x2553}, {"SF530000", 0x256B}, {"SF540000", 0x256A}, {"SF570000", 0x2584}, {"SF580000", 0x258C},
    {"SF590000", 0x2590}, {"SF600000", 0x2580}, {"SF610000", 0x2588},
    // Greek: small 01, capital 02; theta 61/62 and omega 31/32.
    {"GA010000", 0x3B1}, {"GA020000", 0x391}, {"GB010000", 0x3B2}, {"GB020000", 0x392}, {"GG010000", 0x3B3},
    {"GG020000", 0x393}, {"GD010000", 0x3B4}, {"GD020000", 0x394}, {"GE010000", 0x3B5}, {"GE020000", 0x395},
    {"GI010000", 0x3B9}, {"GI020000", 0x399}, {"GK010000", 0x3BA}, {"GK020000", 0x39A}, {"GL010000", 0x3BB},
    {"GL020000", 0x39B}, {"GM010000", 0x3BC}, {"GM020000", 0x39C}, {"GN010000", 0x3BD}, {"GN020000", 0x39D},
    {"GO010000", 0x3BF}, {"GO020000", 0x39F}, {"GP010000", 0x3C0}, {"GP020000", 0x3A0}, {"GR010000", 0x3C1},
    {"GR020000", 0x3A1}, {"GS010000", 0x3C3}, {"GS020000", 0x3A3}, {"GT010000", 0x3C4}, {"GT020000", 0x3A4},
    {"GU010000", 0x3C5}, {"GU020000", 0x3A5}, {"GF010000", 0x3C6}, {"GF020000", 0x3A6}, {"GT610000", 0x3B8},
    {"GT620000", 0x398}, {"GO310000", 0x3C9}, {"GO320000", 0x3A9},
};

// The two directions are not mirror images: several ids may share a character, but byChar can hold
// just one of them. Both are filled from the same table, so a new entry there reaches both
// lookups.
struct IdMaps {
  // Keys are the ids exactly as the table spells them, without padding and in upper case, so a
  // lookup has to match every character.
  std::unordered_map<std::string, char32_t> byId;
  std::unordered_map<char32_t, std::string> byChar;  // the first id listed for a character
};

// The function-local static is initialised once, even when several threads make the first call
// together. After that the maps are only read, so no lock is needed. The reference stays valid for
// the rest of the program's normal run.
const IdMaps& idMaps() {
  static const IdMaps maps = [] {
    IdMaps m;
    for (const auto& e : kIds) {
      // The map makes its own std::string key from the literal.
      m.byId.emplace(e.id, e.ch);
      // emplace() leaves an existing key alone, so table order decides which id a character gets.
      // 0xAF is listed under SM150000 and later under SD310000, and SM150000 stays. Assigning with
      // [] would let the last one win, and reordering the table can change what idOfCharacter()
      // returns.
      m.byChar.emplace(e.ch, e.id);
    }
    return m;
  }();
  return maps;
}

// Answers the digit's value from 0 to 15, or -1 for anything else; the caller must test for -1
// before adding it to a number. Both letter cases count, so 'e' and 'E' give 14.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// The view is a copy, so trimming trailing spaces and NULs from fixed-width names does not touch
// the caller's. An id made up only of padding becomes empty, matches no table entry and gives 0.
char32_t characterOfId(std::string_view id) {
  while (!id.empty() && (id.back() == ' ' || id.back() == '\0')) id.remove_suffix(1);
  // Takes one to six digits after the prefix, which must be in upper case. "UNIC" alone or a
  // longer name falls through to the table, which has no such entries, and so gives 0.
  if (id.size() > 4 && id.size() <= 10 && id.substr(0, 4) == "UNIC") {
    // Six hex digits reach at most 0xFFFFFF, so the sum below cannot overflow 32 bits.
    char32_t v = 0;
    for (char c : id.substr(4)) {
      const int d = hexDigit(c);
      // One bad digit rejects the whole name: "UNIC00G1" gives 0 rather than the value of the
      // digits before the G.
      if (d < 0) return 0;
      // For "UNIC00E9" v goes 0, 0, 14, then 14 * 16 + 9 = 233, which is 0xE9.
      v = v * 16 + static_cast<char32_t>(d);
    }
    // Surrogates and values past Unicode name no character.
    if ((v >= 0xD800 && v <= 0xDFFF) || v > 0x10FFFF) return 0;
    // "UNIC0000" also ends here with 0, which a caller cannot tell from an unknown id.
    return v;
  }
  const auto& m = idMaps().byId;
  // The map is keyed by std::string with the default hash, which does not accept a string_view, so
  // the lookup needs a temporary string.
  auto it = m.find(std::string(id));
  return it == m.end() ? 0 : it->second;
}

// Going to a character and back may change the id: SD310000 gives 0xAF, which comes back as
// SM150000. A character outside the table gives an empty string, not a "UNIC" name, even though
// characterOfId() would accept one for it.
std::string idOfCharacter(char32_t c) {
  const auto& m = idMaps().byChar;
  auto it = m.find(c);
  // The result is a copy, so the caller may change or keep it without affecting the shared map.
  return it == m.end() ? std::string{} : it->second;
}

}  // namespace ostrell::afp
