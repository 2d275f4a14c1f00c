// The word dump: the file the graphical PDF indexer reads to show a sample
// document, so every byte of its format counts.
//
// The flags and the page of the word written last belong to one call: were
// they kept for the process, a second dump in the same process would lose
// its first page marker (the page of the last word of the call before could
// match), and the graphical indexer rejects a dump without it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "pdfindex/pdf_frame.h"
#include "pdfindex/pdf_tools.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::pdf {
namespace {

// Longest word text the dump writes, in bytes.
constexpr std::size_t kDumpWordLimit = 255;
constexpr const char* kDumpOptions = "schaf:F:t:p:o:";

struct DumpRun {
  bool dump = false;          // -f: the words are dumped
  bool coordinates = false;   // -a, or -f: the coordinate lines
  bool versionLines = false;  // -f: the toolkit's and the word finder's version lines
  bool charInfo = false;      // -c: words taken with character information
  bool silent = false;        // -s: no words, no markers
  std::string pdf;
  std::string output;
  int page = -1;  // 0-based; -1 all pages
  int lastPage = -1;
};

void dumpUsage() { printMessage(stdout, QVR_MSG_PDF_DUMP_USAGE, kToolVersion); }

// The text cut to the limit, never inside a UTF-8 character.
std::string limited(const std::string& text) {
  if (text.size() <= kDumpWordLimit) return text;
  std::size_t cut = kDumpWordLimit;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return text.substr(0, cut);
}

void writeWord(DumpRun& run, std::FILE* out, const PdfWord& word, int page, const PdfPageInfo& info) {
  if (run.silent) return;
  if (page != run.lastPage) {
    printMessage(out, QVR_MSG_PDF_DUMP_PAGE, std::to_string(page + 1).c_str());
    switch (info.rotation) {
      case 90: printMessage(out, QVR_MSG_PDF_DUMP_ROTATED_90); break;
      case 180: printMessage(out, QVR_MSG_PDF_DUMP_ROTATED_180); break;
      case 270: printMessage(out, QVR_MSG_PDF_DUMP_ROTATED_270); break;
      default: break;
    }
    run.lastPage = page;
  }
  // The toolkit gives a word's text the same way with or without the
  // character information (-c).
  std::fprintf(out, "%s\n", limited(word.text).c_str());
  if (run.coordinates) std::fputs(dumpQuadLine(word.quad, info.top).c_str(), out);
  std::fputc('\n', out);
}

void dumpPages(DumpRun& run, const PdfDocument& doc, std::FILE* out) {
  if (run.versionLines) {
    printMessage(stdout, QVR_MSG_PDF_WORDFINDER_VERSION, std::to_string(toolkitInfo().wordFinderVersion).c_str());
  }
  const int first = run.page >= 0 ? run.page : 0;
  const int last = run.page >= 0 ? run.page : doc.pageCount() - 1;
  std::vector<PdfWord> words;
  ToolkitError error;
  for (int page = first; page <= last; ++page) {
    std::optional<PdfPageInfo> info = doc.pageInfo(page, error);
    if (!info || !doc.words(page, words, error)) {
      // The output ends after the last word written.
      std::fflush(out);
      printMessage(stderr, QVR_MSG_PDF_WORD_SEARCH);
      std::fputc('\n', stderr);
      return;
    }
    for (const PdfWord& word : words) writeWord(run, out, word, page, *info);
  }
  std::fputs("\n\n", out);
}

int dumpFile(DumpRun& run) {
  std::FILE* out = stdout;
  if (!run.output.empty()) {
    out = std::fopen(run.output.c_str(), "w");
    if (out == nullptr) {
      printMessage(stderr, QVR_MSG_OPEN_FILE, run.output.c_str());
      std::fputs("..\n", stderr);
      return kToolFailed;
    }
  }
  // A dump the file could not take whole (a full disk) is no dump.
  auto closeOutput = [&] {
    bool ok = true;
    if (out != stdout) {
      ok = std::ferror(out) == 0;
      ok = std::fclose(out) == 0 && ok;
      if (!ok) printMessage(stderr, QVR_MSG_WRITE_FAILED, run.output.c_str(), std::to_string(errno).c_str());
    }
    std::fflush(stdout);
    return ok;
  };
  if (run.versionLines) {
    const ToolkitInfo info = toolkitInfo();
    std::printf("%s %d\n", info.product.c_str(), info.canEdit);
  }
  if (run.pdf.empty()) {
    closeOutput();
    return kToolFailed;
  }
  auto doc = openForOutput(run.pdf, stdout);
  if (!doc) {
    printMessage(stderr, QVR_MSG_OPEN_FILE, run.pdf.c_str());
    closeOutput();
    return kToolFailed;
  }
  printMessage(stdout, QVR_MSG_PDF_PAGE_COUNT, std::to_string(doc->pageCount()).c_str());
  if (run.dump) dumpPages(run, *doc, out);
  return closeOutput() ? kToolOk : kToolFailed;
}

}  // namespace

std::string dumpQuadLine(const PdfQuad& quad, double pageTop) {
  char line[160];
  QvrOs_FormatC(line, sizeof line, "ul.h = %.2f\tul.v = %.2f\tlr.h = %.2f\tlr.v = %.2f\n",
                quad.topLeft.h / 72.0 - 0.01, (pageTop - quad.topLeft.v) / 72.0 - 0.01,
                quad.bottomRight.h / 72.0 + 0.01, (pageTop - quad.bottomRight.v) / 72.0 + 0.01);
  return line;
}

int runDump(int argc, char** argv) {
  DumpRun run;
  if (argc <= 1) dumpUsage();
  OptionState options{};
  int c;
  while ((c = getOption(argc, argv, kDumpOptions, options)) != -1) {
    switch (c) {
      case 's': run.silent = true; break;
      case 'c': run.charInfo = true; break;
      case 'a': run.coordinates = true; break;
      case 'f':
        run.pdf = options.optionArgument;
        run.dump = run.coordinates = run.versionLines = true;
        break;
      case 'o': run.output = options.optionArgument; break;
      case 'p': run.page = pageOption(options.optionArgument); break;
      case 'F':
      case 't': break;
      default: dumpUsage(); break;  // -h, an unknown letter, a missing argument
    }
  }
  if (ToolkitError e = startToolkit()) {
    std::fflush(stdout);
    std::fputs("failed initialization\n", stderr);
    return kToolFailed;
  }
  const int code = dumpFile(run);
  stopToolkit();
  return code;
}

}  // namespace ostrell::pdf
