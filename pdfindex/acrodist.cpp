// acrodist: turns a PostScript file into a PDF under the same name, through
// ghostscript, so the indexer reads the converted file where the input was.
//
//   acrodist <file>
//
// The PDF is written to a new private file beside the input and renamed over
// it only when ghostscript succeeded, so a failed conversion leaves the input
// as it was. Exit status 0 on success, else non-zero.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/os/durable.h"
#include "platform/os/process.h"
#include "platform/os/temp_file.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: acrodist <PostScript file>\n");
    return 2;
  }
  std::error_code ec;
  // An absolute path can never be taken for one of ghostscript's options.
  const fs::path input = fs::absolute(argv[1], ec);
  struct stat st {};
  if (ec || ::stat(input.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    std::fprintf(stderr, "acrodist: %s cannot be read\n", argv[1]);
    return 2;
  }
  std::string error;
  auto work = ostrell::os::createTempFile(input.parent_path(), ".acrodist-", ".pdf", &error);
  if (!work) {
    std::fprintf(stderr, "acrodist: no work file: %s\n", error.c_str());
    return 3;
  }
  // ghostscript reads '%' in an output name as a page-number format.
  std::string output;
  for (char c : work->path.string()) {
    if (c == '%') output += '%';
    output += c;
  }
  const int status = ostrell::os::runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                              "-sOutputFile=" + output, "-f", input.string()});
  if (status != 0) {
    fs::remove(work->path, ec);
    std::fprintf(stderr, "acrodist: ghostscript ended with %d\n", status);
    return status > 0 ? status : 4;
  }
  ::fchmod(work->fd.get(), st.st_mode & 0777);
  // The distilled file takes the place of the user's own: it is on the disk
  // before the rename, and the rename after it.
  if (::fsync(work->fd.get()) != 0) ec = std::error_code(errno, std::generic_category());
  if (!ec) fs::rename(work->path, input, ec);
  if (!ec) ostrell::os::syncFolder(ostrell::os::folderOf(input));
  if (ec) {
    fs::remove(work->path, ec);
    std::fprintf(stderr, "acrodist: %s cannot be replaced\n", argv[1]);
    return 5;
  }
  return 0;
}
