// Writes the fixture documents into a folder as the fuzzer's starting corpus.
#include <cstdio>
#include <filesystem>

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
  return 0;
}
