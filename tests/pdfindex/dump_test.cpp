// The word dump: whole dump files compared byte for byte, the standard
// streams, the options, a page the toolkit cannot read, and fresh state for
// every call.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_fixture.h"
#include "pdfindex/pdf_tools.h"
#include "pdfindex/qvrpdf.h"
#include "platform/os/process.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrell::pdf;
using ostrell::test::TempDir;

struct ToolRun {
  int code;
  std::string out;  // standard output
  std::string err;  // standard error
};

ToolRun dump(std::vector<std::string> args) {
  args.insert(args.begin(), "qvrpdump");
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  ToolRun r;
  r.code = runDump(static_cast<int>(argv.size()), argv.data());
  r.out = testing::internal::GetCapturedStdout();
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

const std::string kDumpUsage =
    "Usage: qvrpdump -f filename [-F font_dir] [-h] [-o output file] [-p page number] [-t temp dir]\n"
    "\tVersion: 2.2.1.8\n\t-f: PDF file name\n\t-F: Font directory\n\t-h: This message\n"
    "\t-o: Output file (default is stdout)\n\t-p: Specifies the page number (default is all pages)\n"
    "\t-t: Temp directory\n";

// The words as the fixture draws them (12-point sans at x 72, baseline 80).
const std::string kAlpha = "alpha\nul.h = 0.99\tul.v = 0.95\tlr.h = 1.47\tlr.v = 1.16\n\n";
const std::string kBeta = "beta\nul.h = 0.99\tul.v = 0.95\tlr.h = 1.39\tlr.v = 1.16\n\n";
std::string marker(int page) { return "\n------------- Page " + std::to_string(page) + " -------------\n\n"; }

class Dump : public testing::Test {
 protected:
  void SetUp() override {
    ostrell::test::writeTextPdf(path("two.pdf"), {{{72, 80, "alpha"}}, {{72, 80, "beta"}}});
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string read(const std::string& name) const { return TempDir::read(dir_ / name); }
  TempDir dir_;
};

TEST_F(Dump, TwoPagesWithOneWordEach) {
  const ToolRun r = dump({"-f", path("two.pdf"), "-o", path("out.txt")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read("out.txt"), marker(1) + kAlpha + marker(2) + kBeta + "\n\n");
  EXPECT_EQ(r.out, "Ostrell PDF toolkit 1\n" + path("two.pdf") + "\nNumber of Pages = 2\n\nWordFinder version: 1\n\n");
  EXPECT_EQ(r.err, "");
  // Without -o the words follow the version lines on standard output.
  const ToolRun out = dump({"-f", path("two.pdf")});
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.out, r.out + read("out.txt"));
}

TEST_F(Dump, CoordinatesAreInchesFromTheTopLeftWidenedByAHundredth) {
  struct Case {
    PdfQuad quad;
    double top;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{{72, 712}, {144, 712}, {72, 700}, {144, 700}}, 792,
       "ul.h = 0.99\tul.v = 1.10\tlr.h = 2.01\tlr.v = 1.29\n"},
      // The page top is taken as it is, not rounded; h is measured from 0.
      {{{0, 100.5}, {36, 100.5}, {0, 90}, {36, 90}}, 100.5, "ul.h = -0.01\tul.v = -0.01\tlr.h = 0.51\tlr.v = 0.16\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(dumpQuadLine(c.quad, c.top), c.line);
}

TEST_F(Dump, RotatedPagesGetTheirLineAndPagesWithoutWordsNoMarker) {
  ostrell::test::writeTextPdf(path("plain.pdf"), {{{72, 80, "north"}}, {}, {{72, 80, "east"}},
                                                  {{72, 80, "south"}}, {{72, 80, "west"}}});
  ostrell::test::writeRotatedCopy(path("plain.pdf"), path("turned.pdf"), {0, 0, 90, 180, 270});
  const ToolRun r = dump({"-f", path("turned.pdf"), "-o", path("out.txt")});
  EXPECT_EQ(r.code, 0);
  // Boxes stay in the page's own space whatever its rotation.
  auto word = [](const std::string& text, const char* right) {
    return text + "\nul.h = 0.99\tul.v = 0.95\tlr.h = " + right + "\tlr.v = 1.16\n\n";
  };
  EXPECT_EQ(read("out.txt"), marker(1) + word("north", "1.46") + marker(3) +
                                 "------------- Rotated 90 degrees ---------\n\n" + word("east", "1.37") + marker(4) +
                                 "------------- Rotated 180 degrees ---------\n\n" + word("south", "1.47") +
                                 marker(5) + "------------- Rotated 270 degrees ---------\n\n" + word("west", "1.40") +
                                 "\n\n");
}

TEST_F(Dump, OptionsPickThePageSilenceTheWordsAndShowTheUsage) {
  ToolRun r = dump({"-p", "2", "-f", path("two.pdf"), "-o", path("page2.txt")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read("page2.txt"), marker(2) + kBeta + "\n\n");

  for (const char* all : {"0", "-3"}) {
    r = dump({"-p", all, "-f", path("two.pdf"), "-o", path("all.txt")});
    EXPECT_EQ(read("all.txt"), marker(1) + kAlpha + marker(2) + kBeta + "\n\n") << all;
  }

  r = dump({"-s", "-f", path("two.pdf"), "-o", path("silent.txt")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read("silent.txt"), "\n\n");

  // -h and an unknown letter show the usage and the scan goes on; -F and -t
  // are taken and change nothing.
  r = dump({"-h", "-q", "-F", "/fonts", "-t", "/tmp", "-f", path("two.pdf"), "-o", path("more.txt")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out.substr(0, 2 * kDumpUsage.size()), kDumpUsage + kDumpUsage);
  EXPECT_EQ(read("more.txt"), marker(1) + kAlpha + marker(2) + kBeta + "\n\n");

  // Without arguments: the usage first, then nothing to dump.
  r = dump({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kDumpUsage);
  // A missing option argument shows the usage too.
  r = dump({"-o", path("none.txt"), "-f"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, kDumpUsage);
}

TEST_F(Dump, APageTheToolkitCannotReadEndsTheDumpAfterTheLastWordWritten) {
  ostrell::test::writeBrokenPageCopy(path("two.pdf"), path("broken.pdf"));
  ToolRun r = dump({"-f", path("broken.pdf"), "-o", path("out.txt")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read("out.txt"), marker(1) + kAlpha + marker(2) + kBeta);
  EXPECT_EQ(r.err, "Word search or extraction error\n\n");
  EXPECT_NE(r.out.find("Number of Pages = 3\n"), std::string::npos);
  // So does a page the document does not have.
  r = dump({"-p", "7", "-f", path("two.pdf"), "-o", path("none.txt")});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(read("none.txt"), "");
  EXPECT_EQ(r.err, "Word search or extraction error\n\n");
}

TEST_F(Dump, EveryCallStartsAfresh) {
  // The same page dumped twice keeps its marker the second time, and the
  // silence of one call does not reach the next.
  dump({"-p", "1", "-f", path("two.pdf"), "-o", path("first.txt")});
  dump({"-p", "1", "-f", path("two.pdf"), "-o", path("second.txt")});
  EXPECT_EQ(read("first.txt"), marker(1) + kAlpha + "\n\n");
  EXPECT_EQ(read("second.txt"), read("first.txt"));
  dump({"-s", "-f", path("two.pdf"), "-o", path("silent.txt")});
  dump({"-f", path("two.pdf"), "-o", path("loud.txt")});
  EXPECT_EQ(read("loud.txt"), marker(1) + kAlpha + marker(2) + kBeta + "\n\n");
  // Without -f there is no dump, whatever the calls before turned on.
  const ToolRun r = dump({"-o", path("nothing.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read("nothing.txt"), "");
}

TEST_F(Dump, FailuresAnswerOne) {
  ToolRun r = dump({"-f", path("missing.pdf"), "-o", path("out.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Unable to open the file: " + path("missing.pdf") + "\n");

  r = dump({"-f", path("two.pdf"), "-o", path("no/such/folder/out.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Unable to open the file: " + path("no/such/folder/out.txt") + "\n..\n");

  setToolkitStartFailure({ToolkitCode::Internal, "no toolkit"});
  r = dump({"-f", path("two.pdf"), "-o", path("late.txt")});
  setToolkitStartFailure({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "failed initialization\n");
  EXPECT_FALSE(std::filesystem::exists(path("late.txt")));
}

// A dump the file cannot take whole (a full disk) is a failure that names the file.
TEST_F(Dump, AnOutputFileThatCannotTakeTheDumpAnswersOne) {
  ToolRun r;
  {
    ostrell::test::FileSizeLimit full(150);  // room for the captured messages, not the dump
    r = dump({"-f", path("two.pdf"), "-o", path("out.txt")});
  }
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Unable to write to file >" + path("out.txt") + "<"), std::string::npos) << r.err;
}

TEST_F(Dump, ThroughTheProgram) {
  const auto out = ostrell::os::runProgramForOutput(
      {(ostrell::test::binDir() / "qvrpdump").string(), "-f", path("two.pdf"), "-o",
       path("out.txt")});
  EXPECT_EQ(out.status, 0);
  EXPECT_EQ(read("out.txt"), marker(1) + kAlpha + marker(2) + kBeta + "\n\n");
}

}  // namespace
