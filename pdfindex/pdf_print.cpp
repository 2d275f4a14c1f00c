// The print to PostScript, the tool that server print runs for a PDF
// document.
//
// Server print hands the output on whenever the tool answers 0, so the tool
// answers 1 whenever the file does not hold every page asked for: when the
// document forbids printing and when the toolkit fails while printing. Such
// a run leaves no output behind (the toolkit writes beside the output and
// renames only a finished file).
#include <cstdio>
#include <string>

#include "pdfindex/pdf_frame.h"
#include "pdfindex/pdf_tools.h"
#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::pdf {
namespace {

constexpr const char* kPrintOptions = "f:p:o:";
constexpr std::size_t kErrorTextLimit = 254;

void printUsage() { printMessage(stderr, QVR_MSG_PDF_PRINT_USAGE, kToolVersion); }

int printPages(const PdfDocument& doc, const std::string& output, int first) {
  if ((doc.permissions() & kPdfPermitPrint) == 0) {
    printMessage(stderr, QVR_MSG_PDF_NO_PRINT_PERMISSION);
    return kToolFailed;
  }
  const int last = doc.pageCount() - 1;
  ToolkitError error;
  const bool printed =
      doc.printPostScript(first < 0 ? 0 : first, last, output, [] { std::fputc('.', stderr); }, error);
  if (!printed) {
    printMessage(stderr, QVR_MSG_PDF_EXCEPTION, std::to_string(static_cast<int>(error.code)).c_str());
    std::fprintf(stderr, "%s\n", error.text.substr(0, kErrorTextLimit).c_str());
    return kToolFailed;
  }
  return kToolOk;
}

int printFile(const std::string& pdf, const std::string& output, int first) {
  if (pdf.empty()) {
    printMessage(stderr, QVR_MSG_PDF_NO_FILE);
    return kToolFailed;
  }
  auto doc = openForOutput(pdf, stderr);
  if (!doc) {
    printMessage(stderr, QVR_MSG_OPEN_FILE, pdf.c_str());
    return kToolFailed;
  }
  printMessage(stderr, QVR_MSG_PDF_PAGE_COUNT, std::to_string(doc->pageCount()).c_str());
  return printPages(*doc, output, first);
}

}  // namespace

int runPrint(int argc, char** argv) {
  std::string pdf, output;
  int first = -1;
  bool stopped = false;
  OptionState options{};
  int c;
  while (!stopped && (c = getOption(argc, argv, kPrintOptions, options)) != -1) {
    switch (c) {
      case 'f': pdf = options.optionArgument; break;
      case 'o': output = options.optionArgument; break;
      case 'p': first = pageOption(options.optionArgument); break;
      default:  // an unknown letter or a missing argument ends the scan
        printUsage();
        stopped = true;
        break;
    }
  }
  if (!stopped && (pdf.empty() || output.empty())) {
    printUsage();
    return kToolFailed;
  }
  // After an unknown letter the run goes on with what was given, but a
  // print with no output file would write nowhere: the usage already stands
  // on standard error.
  if (output.empty()) return kToolFailed;
  if (ToolkitError e = startToolkit()) {
    std::fputs("failed initialization\n", stderr);
    return kToolFailed;
  }
  const int code = printFile(pdf, output, first);
  stopToolkit();
  return code;
}

}  // namespace ostrell::pdf
