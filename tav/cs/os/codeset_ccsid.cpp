#include "tav/cs/os/codeset_ccsid.h"

#include <iconv.h>

#include <array>
#include <string>

namespace ostrell::qvros {
namespace {

// CCSIDs of the character sets a Linux locale may name.
struct CodesetCcsid {
  std::string_view codeset;
  int ccsid;
};
constexpr std::array<CodesetCcsid, 26> kCodesetCcsids{{
    {"UTF-8", 1208},
    // The C locale: its text is handled as UTF-8, of which ASCII is a part.
    {"ANSI_X3.4-1968", 1208},
    {"ISO-8859-1", 819},
    {"ISO-8859-2", 912},
    {"ISO-8859-3", 913},
    {"ISO-8859-4", 914},
    {"ISO-8859-5", 915},
    {"ISO-8859-6", 1089},
    {"ISO-8859-7", 813},
    {"ISO-8859-8", 916},
    {"ISO-8859-9", 920},
    {"ISO-8859-13", 921},
    {"ISO-8859-15", 923},
    {"KOI8-R", 878},
    {"KOI8-U", 1168},
    {"TIS-620", 874},
    {"EUC-JP", 954},
    {"EUC-KR", 970},
    {"EUC-TW", 964},
    {"GB2312", 1383},
    {"GBK", 1386},
    {"GB18030", 1392},
    {"BIG5", 950},
    {"BIG5-HKSCS", 1375},
    {"SHIFT_JIS", 943},
    {"UHC", 1363},
}};

// The double-byte Windows code pages and the CCSIDs that stand for them.
int mapDoubleByteCodePage(int codePage) {
  switch (codePage) {
    case 932: return 943;
    case 936: return 1386;
    case 949: return 1363;
    default: return codePage;
  }
}

// A Windows code page 1250 to 1258 whose tables carry the euro sign is the
// euro variant of its CCSID (P + 4096). The test byte is the euro's place.
int mapWindowsCodePage(int codePage) {
  if (codePage < 1250 || codePage > 1258) return codePage;
  std::string name = "CP" + std::to_string(codePage);
  iconv_t cd = iconv_open("UTF-32LE", name.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return codePage;
  char in = static_cast<char>(codePage == 1251 ? 0x88 : 0x80);
  unsigned char out[8] = {};
  char* inp = &in;
  size_t inLeft = 1;
  char* outp = reinterpret_cast<char*>(out);
  size_t outLeft = sizeof out;
  size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  bool oneChar = rc != static_cast<size_t>(-1) && inLeft == 0 && sizeof out - outLeft == 4;
  bool euro = oneChar && out[0] == 0xAC && out[1] == 0x20 && out[2] == 0 && out[3] == 0;
  return euro ? codePage + 4096 : codePage;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
    char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
    if (x != y) return false;
  }
  return true;
}

// A code page number in names like CP1252, WINDOWS-1252 or IBM850; 0 when none.
int numberedCodePage(std::string_view codeset) {
  for (std::string_view prefix : {std::string_view("CP"), std::string_view("WINDOWS-"), std::string_view("IBM")}) {
    if (codeset.size() > prefix.size() && equalsNoCase(codeset.substr(0, prefix.size()), prefix)) {
      std::string_view digits = codeset.substr(prefix.size());
      int value = 0;
      for (char c : digits) {
        if (c < '0' || c > '9' || value > 100000) return 0;
        value = value * 10 + (c - '0');
      }
      return value;
    }
  }
  return 0;
}

}  // namespace

int ccsidOfCodeset(std::string_view codeset) {
  for (const auto& entry : kCodesetCcsids) {
    if (equalsNoCase(entry.codeset, codeset)) return entry.ccsid;
  }
  if (int page = numberedCodePage(codeset); page != 0) {
    return mapWindowsCodePage(mapDoubleByteCodePage(page));
  }
  // Text this system writes is UTF-8 unless the locale says otherwise.
  return 1208;
}

}  // namespace ostrell::qvros
