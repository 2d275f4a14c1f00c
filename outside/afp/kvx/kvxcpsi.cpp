// kvxcpsi: the filter's companion program. It runs beside the viewer with two
// pipe ends, named by their descriptor numbers: the one it reads requests
// from and the one it answers on. The filter of this system needs none of its
// work, so it waits for the stop request (the bytes 2, 0, 0) or for the
// viewer to go away (the end of its input), then ends.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool descriptor(const char* text, int& fd) {
  char* end = nullptr;
  const long n = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || n < 0 || n > 65535) return false;
  fd = static_cast<int>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int requests = -1, answers = -1;
  if (argc != 3 || !descriptor(argv[1], requests) || !descriptor(argv[2], answers)) return 2;
  unsigned char last[3] = {0xFF, 0xFF, 0xFF};
  for (;;) {
    unsigned char buffer[512];
    const ssize_t n = ::read(requests, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      last[0] = last[1];
      last[1] = last[2];
      last[2] = buffer[i];
      if (last[0] == 2 && last[1] == 0 && last[2] == 0) {
        ::close(answers);
        return 0;
      }
    }
  }
  ::close(answers);
  return 0;
}
