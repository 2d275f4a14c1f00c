// A small command-line driver of the LZW codec, so that it can be timed as a
// whole process beside `compress`:
//   qvrlzw_cli -c IN OUT   compresses IN into OUT (widest code 16 bits)
//   qvrlzw_cli -d IN OUT   expands IN into OUT
// Both files are read and written in 64 KB pieces, as `compress` reads them.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tav/cs/codec/qvrlzw.h"

namespace {

constexpr size_t kPiece = 64 * 1024;

bool writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    const ssize_t k = ::write(fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Feeds the input through one codec call shape (encode or decode).
template <typename Step>
int run(int in, int out, Step step) {
  std::vector<uint8_t> input(kPiece), output(kPiece);
  bool ended = false;
  while (!ended) {
    ssize_t got = ::read(in, input.data(), input.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return 1;
    const bool last = got == 0;
    size_t at = 0;
    for (;;) {
      size_t used = 0, written = 0;
      int status = 0;
      const int rc = step(input.data() + at, static_cast<size_t>(got) - at, &used, output.data(), output.size(),
                          &written, last ? 1 : 0, &status);
      if (rc != QVRLZW_OK) {
        std::fprintf(stderr, "qvrlzw_cli: codec answered %d\n", rc);
        return 1;
      }
      at += used;
      if (written > 0 && !writeAll(out, output.data(), written)) return 1;
      if (status == QVRLZW_END) {
        ended = true;
        break;
      }
      if (status == QVRLZW_INPUT_USED && at == static_cast<size_t>(got)) {
        if (last) {
          std::fprintf(stderr, "qvrlzw_cli: the data is cut off\n");
          return 1;
        }
        break;
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "-c") != 0 && std::strcmp(argv[1], "-d") != 0)) {
    std::fprintf(stderr, "usage: qvrlzw_cli -c|-d IN OUT\n");
    return 2;
  }
  const int in = ::open(argv[2], O_RDONLY);
  const int out = ::open(argv[3], O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0) {
    std::perror("qvrlzw_cli");
    return 1;
  }
  int rc = 0;
  if (argv[1][1] == 'c') {
    QvrLzwEncoder* enc = nullptr;
    if (QvrLzw_InitEncoder(&enc, 16) != QVRLZW_OK) return 1;
    rc = run(in, out, [&](auto... a) { return QvrLzw_Encode(enc, a...); });
    QvrLzw_FreeEncoder(enc);
  } else {
    QvrLzwDecoder* dec = nullptr;
    if (QvrLzw_InitDecoder(&dec, 16) != QVRLZW_OK) return 1;
    rc = run(in, out, [&](auto... a) { return QvrLzw_Decode(dec, a...); });
    QvrLzw_FreeDecoder(dec);
  }
  if (::close(out) != 0) rc = 1;
  ::close(in);
  if (rc != 0) std::fprintf(stderr, "qvrlzw_cli: %s failed\n", argv[2]);
  return rc;
}
