// Printing to a file when the program is killed part way: the file the user
// had stays whole, and the piece of the dead job that was left beside it is
// taken away by the next job to that file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/print/destinations.h"
#include "platform/print/printer_document.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

std::vector<std::string> filesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<print::PrinterDocument> startedJob(const std::string& path, const std::string& text) {
  print::PrinterSettings s;
  s.outputFile = path;
  auto doc = print::PrinterDocument::create(print::kFilePrinterName, s);
  if (doc == nullptr || !doc->start("Statement")) return nullptr;
  doc->startPage();
  doc->dc()->textOut({100, 100}, text);
  doc->endPage();
  return doc;
}

TEST(InterruptedPrintToFile, AJobKilledPartWayLeavesTheFileAndTheNextJobClearsWhatItLeft) {
  TempDir dir;
  const std::string path = dir.write("statement.pdf", "the statement printed last month").string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto doc = startedJob(path, "NEVER FINISHED");
    ::_exit(doc != nullptr ? 0 : 1);  // killed before the job ends
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(TempDir::read(path), "the statement printed last month");
  std::vector<std::string> left = filesIn(dir.path());
  ASSERT_EQ(left.size(), 2u) << "the dead job left nothing to clear";
  // Some time later, the next job to that file.
  for (const std::string& name : left) {
    const timespec before[2] = {{::time(nullptr) - 120, 0}, {::time(nullptr) - 120, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (dir / name).c_str(), before, 0), 0);
  }
  auto doc = startedJob(path, "PRINTED AGAIN");
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->end());
  EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"statement.pdf"});
  EXPECT_NE(TempDir::read(path), "the statement printed last month");
}

}  // namespace
}  // namespace ostrell::test
