// Writes the fixture documents into a folder as the fuzzer's starting corpus.
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/afp/afp_fixture.h"

int main(int argc, char** argv) {
  namespace fx = ostrell::test::afp;
  if (argc != 2) {
    std::fprintf(stderr, "usage: afp_fuzz_seeds <folder>\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  auto save = [&](const char* name, const fx::Bytes& bytes) {
    fx::AfpWriter w;
    w.raw(bytes);
    w.writeTo(dir / name);
  };
  save("simple-cc.afp", fx::simpleDocument(fx::Framing::CarriageControl));
  save("simple-bare.afp", fx::simpleDocument(fx::Framing::Bare));
  save("simple-records.afp", fx::simpleDocument(fx::Framing::Records));
  save("rich.afp", fx::richDocument());
  save("fonts.afp", fx::fontsDocument());
  // Data-object fonts by name, Unicode text, an object container and its Include Object.
  save("modern.afp", fx::modernDocument(false));
  // Link marks to a page by name, by position, and to another file with a program.
  fx::AfpWriter links;
  links.beginDocument("LINKS");
  links.beginPage("PAGE0001");
  links.textAt(1440, 1440, "Links");
  links.link(2880, 1440, 1440, 720, fx::LinkTarget{"Next", "", "", "PAGE0002"});
  links.link(2880, 2880, 1440, 720, fx::LinkTarget{"", "", "", "", 1});
  links.link(2880, 4320, 1440, 720, fx::LinkTarget{"Other", "OTHER.AFP", "VIEW.SH", "P1", 0});
  links.endPage();
  links.beginPage("PAGE0002");
  links.endPage();
  links.endDocument();
  save("links.afp", links.bytes());
  // As other composers write: local ids in internal resource references (MDR),
  // absent code pages, Begin Resource names, stream order, font descriptors,
  // tiled and banded CMYK images, bar codes (Code 39, Code 128, QR) and word gaps.
  save("referenced-fonts.afp", fx::referencedFontsLetter());
  save("absent-code-page.afp", fx::absentCodePageDocument());
  save("resource-names.afp", fx::resourceNameDocument());
  save("stream-order.afp", fx::streamOrderDocument());
  save("descriptor-fonts.afp", fx::descriptorFontDocument());
  save("tiles-bar-codes.afp", fx::tiledImageAndBarCodeDocument());
  save("word-gaps.afp", fx::wordGapDocument());
  // A link whose area lies near the limits of its 24-bit fields.
  const char* overflowHex =
      "0010d3a8af000040404040404040405a003bd3b4900000000100001a01084b0000384038400f4d00000b406c2d57362d574e"
      "2d42460005a00005a0000017020cf00c408600c3f04040405a0010d3a9af0000004040404040404040";
  fx::Bytes overflow;
  for (const char* p = overflowHex; p[0] && p[1]; p += 2) overflow.push_back(static_cast<std::uint8_t>(std::stoi(std::string(p, 2), nullptr, 16)));
  save("link-overflow.afp", overflow);
  return 0;
}
