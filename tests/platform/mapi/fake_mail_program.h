// A stand-in for the desktop's mail composer on PATH: it writes the
// arguments it was given, each ended by a zero byte, to a file and ends with
// the exit code the test chose.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/os/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

class FakeMailProgram {
 public:
  explicit FakeMailProgram(const TempDir& tmp, int exitCode = 0)
      : bin_(tmp / "fakebin"),
        record_(tmp / "mail-args"),
        path_("PATH", (tmp / "fakebin").string() + ":/usr/bin:/bin") {
    std::filesystem::create_directories(bin_);
    const std::filesystem::path script = bin_ / "xdg-email";
    std::ofstream out(script);
    out << "#!/bin/sh\n"
        << "printf '%s\\0' \"$@\" > '" << record_.string() << "'\n"
        << "exit " << exitCode << "\n";
    out.close();
    ::chmod(script.c_str(), 0700);
  }

  bool called() const { return std::filesystem::exists(record_); }
  // The arguments after the program's name.
  std::vector<std::string> arguments() const {
    std::vector<std::string> args;
    std::string all = TempDir::read(record_);
    size_t start = 0;
    for (size_t end; (end = all.find('\0', start)) != std::string::npos; start = end + 1)
      args.push_back(all.substr(start, end - start));
    return args;
  }
  // The values of every "--attach".
  std::vector<std::string> attachments() const {
    std::vector<std::string> files;
    const std::vector<std::string> args = arguments();
    for (size_t i = 0; i + 1 < args.size(); ++i)
      if (args[i] == "--attach") files.push_back(args[i + 1]);
    return files;
  }
  void forget() const { std::filesystem::remove(record_); }

 private:
  std::filesystem::path bin_;
  std::filesystem::path record_;
  ScopedEnv path_;
};

}  // namespace ostrell::test
