// The print to PostScript: the page ranges, the standard error stream, and
// the runs that must leave no output. The PostScript is read back by turning
// it into a PDF with ghostscript and taking the pages' text with pdftotext.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_fixture.h"
#include "pdfindex/pdf_tools.h"
#include "platform/os/process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrell::pdf;
using ostrell::test::TempDir;
namespace fs = std::filesystem;

struct PrintRun {
  int code;
  std::string err;
};

PrintRun print(std::vector<std::string> args) {
  args.insert(args.begin(), "qvrpprnt");
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  testing::internal::CaptureStderr();
  PrintRun r;
  r.code = runPrint(static_cast<int>(argv.size()), argv.data());
  r.err = testing::internal::GetCapturedStderr();
  return r;
}

const std::string kPrintUsage =
    "Usage: qvrpprnt -f filename [-o output_file] [-p page-number]\n\tVersion: 2.2.1.8\n\t-f: PDF file name\n"
    "\t-o: Output file (default is stdout)\n\t-p: Specifies the page number. If the page number is\n"
    "\t    less than zero the whole document is printed\n";

std::string sheet(int n) { return "Sheet " + std::to_string(n) + " of five"; }

class Print : public testing::Test {
 protected:
  void SetUp() override {
    std::vector<ostrell::test::PdfPageTexts> pages;
    for (int n = 1; n <= 5; ++n) pages.push_back({{72, 100, sheet(n)}});
    ostrell::test::writeTextPdf(path("five.pdf"), pages);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  // The text of each page of the PostScript file, as ghostscript reads it.
  std::vector<std::string> pagesOf(const std::string& ps) const {
    const std::string pdf = ps + ".back.pdf";
    EXPECT_EQ(ostrell::os::runProgram({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=pdfwrite",
                                       "-sOutputFile=" + pdf, ps}),
              0);
    const auto text = ostrell::os::runProgramForOutput({"pdftotext", pdf, "-"});
    EXPECT_EQ(text.status, 0);
    std::vector<std::string> pages;
    std::string page;
    for (char c : text.output) {
      if (c == '\f') {
        while (!page.empty() && page.back() == '\n') page.pop_back();
        pages.push_back(page);
        page.clear();
      } else {
        page += c;
      }
    }
    return pages;
  }
  // The files of the test's folder, but the fixture.
  std::vector<std::string> leftBehind() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_.path())) {
      if (e.path().filename() != "five.pdf") names.push_back(e.path().filename().string());
    }
    return names;
  }
  TempDir dir_;
};

TEST_F(Print, PageRanges) {
  struct Case {
    std::vector<std::string> pageOption;
    int first;  // 1-based
  };
  const std::vector<Case> cases = {{{}, 1}, {{"-p", "3"}, 3}, {{"-p", "0"}, 1}, {{"-p", "-1"}, 1}, {{"-p5"}, 5}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"-f", path("five.pdf"), "-o", path("out.ps")};
    args.insert(args.end(), c.pageOption.begin(), c.pageOption.end());
    const PrintRun r = print(args);
    const std::string label = c.pageOption.empty() ? "whole" : c.pageOption.back();
    EXPECT_EQ(r.code, 0) << label;
    // The path, the page count and one dot per page printed.
    EXPECT_EQ(r.err, path("five.pdf") + "\nNumber of Pages = 5\n\n" + std::string(6 - c.first, '.')) << label;
    std::vector<std::string> expected;
    for (int n = c.first; n <= 5; ++n) expected.push_back(sheet(n));
    EXPECT_EQ(pagesOf(path("out.ps")), expected) << label;
  }
}

TEST_F(Print, TurnedPagesArePrintedInTheirOwnSize) {
  ostrell::test::writeTextPdf(path("plain.pdf"), {{{72, 100, "upright"}}, {{72, 100, "sideways"}}});
  ostrell::test::writeRotatedCopy(path("plain.pdf"), path("turned.pdf"), {0, 90});
  ASSERT_EQ(print({"-f", path("turned.pdf"), "-o", path("out.ps")}).code, 0);
  EXPECT_EQ(pagesOf(path("out.ps")), (std::vector<std::string>{"upright", "sideways"}));
  const auto info = ostrell::os::runProgramForOutput({"pdfinfo", "-f", "1", "-l", "2", path("out.ps.back.pdf")});
  EXPECT_NE(info.output.find("Page    1 size:  612 x 792"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Page    2 size:  792 x 612"), std::string::npos) << info.output;
}

TEST_F(Print, MissingOptionsShowTheUsage) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::string pdf = path("five.pdf");
  const std::vector<Case> cases = {
      {{"-f", pdf}, kPrintUsage},
      {{"-o", path("out.ps")}, kPrintUsage},
      {{}, kPrintUsage},
      // An unknown letter ends the scan; with no output file the print
      // would write nowhere, so the run stops there.
      {{"-f", pdf, "-x", "-o", path("out.ps")}, kPrintUsage},
      {{"-f", pdf, "-o"}, kPrintUsage},
      // With both given the run goes on without the PDF after all.
      {{"-o", path("out.ps"), "-x", "-f", pdf}, kPrintUsage + "No file specified\n"},
  };
  for (const Case& c : cases) {
    const PrintRun r = print(c.args);
    EXPECT_EQ(r.code, 1) << testing::PrintToString(c.args);
    EXPECT_EQ(r.err, c.err) << testing::PrintToString(c.args);
    EXPECT_TRUE(leftBehind().empty()) << testing::PrintToString(c.args);
  }
  // An unknown letter after both: the usage, then the print.
  const PrintRun r = print({"-f", pdf, "-o", path("late.ps"), "-x"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, kPrintUsage + pdf + "\nNumber of Pages = 5\n\n.....");
  EXPECT_EQ(pagesOf(path("late.ps")).size(), 5u);
}

TEST_F(Print, AFailedPrintAnswersOneAndLeavesNoOutput) {
  ostrell::test::writeNoPrintCopy(path("five.pdf"), path("locked.pdf"));
  ostrell::test::writeBrokenPageCopy(path("five.pdf"), path("broken.pdf"));
  ostrell::test::writeEmptyPdf(path("empty.pdf"));
  struct Case {
    std::string pdf;
    std::vector<std::string> more;
    std::string err;  // what follows the path and the page count
  };
  const std::vector<Case> cases = {
      {"locked.pdf", {}, "User does not have Permissions to print file.\n"},
      // Five pages were written before the toolkit met the broken sixth.
      {"broken.pdf", {}, ".....Adobe exception code 6\nPage 6 cannot be read\n"},
      {"five.pdf", {"-p", "9"}, "Adobe exception code 3\nNo pages 9 to 5\n"},
      {"empty.pdf", {}, "Adobe exception code 3\nNo pages 1 to 0\n"},
  };
  for (const Case& c : cases) {
    const std::string pages = c.pdf == "broken.pdf" ? "6" : c.pdf == "empty.pdf" ? "0" : "5";
    for (const char* before : {"", "an earlier print"}) {
      // Whatever stood at the output before the run stays as it was.
      if (*before != '\0') dir_.write("out.ps", before);
      std::vector<std::string> args = {"-f", path(c.pdf), "-o", path("out.ps")};
      args.insert(args.end(), c.more.begin(), c.more.end());
      const PrintRun r = print(args);
      EXPECT_EQ(r.code, 1) << c.pdf;
      EXPECT_EQ(r.err, path(c.pdf) + "\nNumber of Pages = " + pages + "\n\n" + c.err) << c.pdf;
      EXPECT_EQ(TempDir::read(path("out.ps")), before) << c.pdf;
      EXPECT_EQ(fs::exists(path("out.ps")), *before != '\0') << c.pdf;
      fs::remove(path("out.ps"));
      for (const std::string& name : leftBehind()) {
        EXPECT_TRUE(name.ends_with(".pdf")) << c.pdf << " left " << name;
      }
    }
  }
}

TEST_F(Print, FailuresBeforeThePrint) {
  PrintRun r = print({"-f", path("missing.pdf"), "-o", path("out.ps")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "Unable to open the file: " + path("missing.pdf") + "\n");
  setToolkitStartFailure({ToolkitCode::Internal, "no toolkit"});
  r = print({"-f", path("five.pdf"), "-o", path("out.ps")});
  setToolkitStartFailure({});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "failed initialization\n");
  EXPECT_TRUE(leftBehind().empty());
}

TEST_F(Print, ThroughTheProgram) {
  const int status = ostrell::os::runProgram(
      {(ostrell::test::binDir() / "qvrpprnt").string(), "-f", path("five.pdf"), "-o", path("out.ps"), "-p", "4"});
  EXPECT_EQ(status, 0);
  EXPECT_EQ(pagesOf(path("out.ps")), (std::vector<std::string>{sheet(4), sheet(5)}));
}

}  // namespace
