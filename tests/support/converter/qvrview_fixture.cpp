// A stand-in for the AFP-to-line converter QVRVIEW.EXE, for tests.
//
// Command line: [options...] <work file>. It writes to its standard output
//   ARGS <the options joined by '|'>\n
//   SIZE <bytes of the work file>\n
// and then the work file's bytes unchanged. Options it understands:
//   --big=N   write N more bytes ('x') after the file
//   --exit=N  end with status N
// Any other option is only listed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qvrview [options] file\n");
    return 2;
  }
  std::string args;
  long big = 0;
  int status = 0;
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string a = argv[i];
    if (i > 1) args += '|';
    args += a;
    if (a.rfind("--big=", 0) == 0) big = std::strtol(a.c_str() + 6, nullptr, 10);
    if (a.rfind("--exit=", 0) == 0) status = static_cast<int>(std::strtol(a.c_str() + 7, nullptr, 10));
  }
  std::ifstream in(argv[argc - 1], std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "qvrview: cannot open %s\n", argv[argc - 1]);
    return 3;
  }
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::printf("ARGS %s\nSIZE %zu\n", args.c_str(), data.size());
  std::fwrite(data.data(), 1, data.size(), stdout);
  const std::string chunk(4096, 'x');
  while (big > 0) {
    const size_t n = big < 4096 ? static_cast<size_t>(big) : chunk.size();
    if (std::fwrite(chunk.data(), 1, n, stdout) != n) return 4;
    big -= static_cast<long>(n);
  }
  std::fflush(stdout);
  return status;
}
