// A stand-in for the PostScript print converter QVRPPRNT.EXE: "-f in -o out".
// It writes a PostScript header and the input to the output and exits 0, or,
// with OSTRELL_PPRNT_FAIL set, says why on its output and exits 1.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  std::string in;
  std::string out;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "-f") == 0) in = argv[i + 1];
    if (std::strcmp(argv[i], "-o") == 0) out = argv[i + 1];
  }
  if (in.empty() || out.empty()) {
    std::printf("usage: qvrpprnt -f input -o output\n");
    return 2;
  }
  if (std::getenv("OSTRELL_PPRNT_FAIL") != nullptr) {
    std::printf("cannot convert %s\n", in.c_str());
    std::fprintf(stderr, "conversion failed\n");
    return 1;
  }
  std::ifstream src(in, std::ios::binary);
  std::ofstream dst(out, std::ios::binary | std::ios::trunc);
  dst << "%!PS-Adobe-3.0\n" << src.rdbuf();
  return dst.good() ? 0 : 3;
}
