// Printing to a file that cannot be written whole: the file the user had
// under that name is still there afterwards, byte for byte, and no piece of
// the failed job is left beside it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/print/destinations.h"
#include "platform/print/printer_document.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {
namespace {

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<print::PrinterDocument> startedDoc(const std::string& path) {
  print::PrinterSettings s;
  s.outputFile = path;
  auto doc = print::PrinterDocument::create(print::kFilePrinterName, s);
  if (doc == nullptr || !doc->start("Statement")) return nullptr;
  for (int p = 0; p < 2; ++p) {
    doc->startPage();
    doc->dc()->textOut({100, 100}, "PAGE " + std::to_string(p));
    doc->endPage();
  }
  return doc;
}

TEST(PrintToFileWriteFailure, AFailedOrAbortedJobKeepsTheFileThatWasThere) {
  TempDir dir;
  const std::string path = dir.write("statement.pdf", "the statement printed last month").string();
  {
    auto doc = startedDoc(path);
    ASSERT_NE(doc, nullptr);
    FileSizeLimit limit(100);
    EXPECT_FALSE(doc->end()) << "a job cut short is no success";
  }
  EXPECT_EQ(TempDir::read(path), "the statement printed last month");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"statement.pdf"});

  auto cancelled = startedDoc(path);
  ASSERT_NE(cancelled, nullptr);
  cancelled->abort();
  EXPECT_EQ(TempDir::read(path), "the statement printed last month");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"statement.pdf"});
}

// A job that succeeds replaces the file and keeps what the user set on it:
// its mode, and the link through which it was named.
TEST(PrintToFileWriteFailure, AWholeJobReplacesTheFileKeepingItsModeAndLink) {
  TempDir dir;
  const std::filesystem::path real = dir.write("real.pdf", "old");
  ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
  std::filesystem::create_symlink("real.pdf", dir / "link.pdf");
  auto doc = startedDoc((dir / "link.pdf").string());
  ASSERT_NE(doc, nullptr);
  ASSERT_TRUE(doc->end());
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.pdf"));
  EXPECT_EQ(TempDir::read(real).substr(0, 5), "%PDF-");
  struct stat st {};
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"link.pdf", "real.pdf"}));
}

TEST(PrintToFileWriteFailure, AFolderThatCannotTakeTheFileRefusesTheJob) {
  TempDir dir;
  dir.write("file", "x");
  EXPECT_EQ(startedDoc((dir / "file" / "out.pdf").string()), nullptr);
  std::filesystem::create_directory(dir / "folder.pdf");
  EXPECT_EQ(startedDoc((dir / "folder.pdf").string()), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder.pdf"));
}

// A pipe (or a device) named as the printer's file is written in place and,
// whatever becomes of the job, left where it is.
TEST(PrintToFileWriteFailure, APipeNamedAsTheFileIsWrittenInPlaceAndNeverRemoved) {
  TempDir dir;
  const std::string fifo = (dir / "spool").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const bool finish : {true, false}) {
    SCOPED_TRACE(finish ? "finished" : "aborted");
    std::string received;
    std::thread reader([&] {
      std::ifstream in(fifo, std::ios::binary);
      received.assign(std::istreambuf_iterator<char>(in), {});
    });
    std::unique_ptr<print::JobSink> job = print::startFileJob(fifo);
    ASSERT_NE(job, nullptr);
    const unsigned char data[] = {'%', 'P', 'D', 'F'};
    EXPECT_TRUE(job->write(data));
    if (finish) {
      EXPECT_TRUE(job->finish());
    } else {
      job->abort();
    }
    job.reset();
    reader.join();
    EXPECT_EQ(received, "%PDF");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0) << "the pipe was removed";
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
  }
}

}  // namespace
}  // namespace ostrell::test
