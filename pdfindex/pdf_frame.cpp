// The tools' shared frame.
#include "pdfindex/pdf_frame.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/registry/registry.h"
#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::pdf {
namespace {

// Carries the tools through their common steps: reading options, writing catalogue messages,
// finding folders and opening a PDF. The table ties local message numbers to catalogue entries;
// report() looks a number up through localMessage() and passes the text to printMessage(). The
// LocalMessage enum indexes the table by position, so the two must keep the same order. The option
// scanner keeps its place in the caller's OptionState, while the folders are fixed at their first
// use in the process.
constexpr std::array<LocalMessageEntry, kLocalMessageCount> kLocalMessages = {{
    {6101, 0, QVR_MSG_PDF_TEXT, 1},
    {6103, 0, QVR_MSG_PDF_INPUT_PAGES, 1},
    {6501, 2, QVR_MSG_PDF_NON_NUMERIC, 1},
    {6508, 2, QVR_MSG_PDF_NO_MEMORY, 1},
    {6506, 2, QVR_MSG_PDF_SYNTAX, 1},
    {6502, 2, QVR_MSG_PDF_UNKNOWN_PARAMETER, 1},
    {6503, 2, QVR_MSG_PDF_INDEX_FILE, 0},
    {6503, 2, QVR_MSG_PDF_INPUT_FILE, 0},
    {6503, 2, QVR_MSG_PDF_OUTPUT_FILE, 0},
    {6504, 2, QVR_MSG_PDF_INCOMPLETE, 0},
    {6509, 2, QVR_MSG_PDF_OPEN_INDEX, 1},
    {6509, 2, QVR_MSG_PDF_OPEN_INPUT, 1},
    {6509, 2, QVR_MSG_PDF_OPEN_PARAMETER, 1},
    {6507, 2, QVR_MSG_PDF_TRIGGERS, 1},
    {6510, 2, QVR_MSG_PDF_FIELDS, 1},
    {6702, 2, QVR_MSG_PDF_TOOLKIT_INIT, 2},
    {6704, 2, QVR_MSG_PDF_SEGMENT_CREATE, 0},
    {6705, 2, QVR_MSG_PDF_PAGE_EXTRACTION, 1},
    {6706, 2, QVR_MSG_PDF_WORD_SEARCH, 0},
    {6707, 2, QVR_MSG_PDF_DISTIL, 2},
    {6511, 2, QVR_MSG_PDF_UNSUPPORTED, 0},
    {6102, 0, QVR_MSG_PDF_COMPLETED, 1},
    {6701, 2, QVR_MSG_PDF_VERSION, 3},
    {6707, 2, QVR_MSG_PDF_API_ERROR, 3},
}};

}  // namespace

// Letters may share one argument: position moves through the cluster, and nextIndex advances only
// when the argument is used up. For "-sc" the calls give 's' with nextIndex 1, then 'c' with
// nextIndex 2.
int getOption(int argc, char** argv, const char* letters, OptionState& s) {
  if (s.nextIndex == 0) s.nextIndex = 1;
  s.optionArgument = nullptr;
  if (s.position == nullptr || *s.position == '\0') {
    if (s.nextIndex >= argc || argv[s.nextIndex] == nullptr || argv[s.nextIndex][0] != '-' ||
        argv[s.nextIndex][1] == '\0') {
      return -1;
    }
    if (std::strcmp(argv[s.nextIndex], "--") == 0) {
      ++s.nextIndex;
      return -1;
    }
    s.position = argv[s.nextIndex] + 1;
  }
  const char c = *s.position++;
  s.option = static_cast<unsigned char>(c);
  // A ':' in the list marks an argument and is no option letter, so it is refused before strchr
  // could find it.
  const char* spec = (c == ':' || letters == nullptr) ? nullptr : std::strchr(letters, c);
  if (spec == nullptr) {
    // An unknown letter costs only itself; the letters after it in the same argument are still
    // scanned.
    if (*s.position == '\0') {
      ++s.nextIndex;
      s.position = nullptr;
    }
    return '?';
  }
  if (spec[1] != ':') {
    if (*s.position == '\0') {
      ++s.nextIndex;
      s.position = nullptr;
    }
    return c;
  }
  // The option takes an argument: the rest of this argument, or the next one.
  if (*s.position != '\0') {
    s.optionArgument = s.position;
    ++s.nextIndex;
  } else if (s.nextIndex + 1 < argc) {
    // The next argument is taken whatever it looks like, so "-o -s" names an output "-s".
    s.optionArgument = argv[s.nextIndex + 1];
    s.nextIndex += 2;
  } else {
    ++s.nextIndex;
    s.position = nullptr;
    return ':';
  }
  s.position = nullptr;
  return c;
}

// The user counts from 1: "3" gives 2. Null is read as empty text, and strtol stops at the first
// character that is no digit, so "3x" gives 2 as well.
int pageOption(const char* text) {
  long n = std::strtol(text != nullptr ? text : "", nullptr, 10);
  if (n <= 0) return -1;
  // A number past any document stays one: the page is then not found.
  if (n > 1000000000L) n = 1000000000L;
  return static_cast<int>(n - 1);
}

const LocalMessageEntry& localMessage(int n) {
  // A number outside the table falls back to entry 0, which keeps the array access in bounds.
  if (n < 0 || n >= kLocalMessageCount) n = kMsgEcho;
  return kLocalMessages[static_cast<std::size_t>(n)];
}

void printMessage(std::FILE* stream, int catalogIndex, const char* i1, const char* i2, const char* i3,
                  const char* i4) {
  if (stream == nullptr) return;
  QvrMsgEntry entry{};
  // With no catalogue entry nothing is written, not even the line feed.
  if (TavMSGS_GetEntry(catalogIndex, &entry) != 0 || entry.text == nullptr) return;
  const char* inserts[QVR_MSG_INSERTS] = {i1 ? i1 : "", i2 ? i2 : "", i3 ? i3 : "", i4 ? i4 : "", "", "", "", "", ""};
  TavMSGS_FormatString(stream, nullptr, 0, entry.text, inserts);
  std::fputc('\n', stream);
}

void report(std::FILE* stream, int n, const char* i1, const char* i2, const char* i3) {
  const LocalMessageEntry& e = localMessage(n);
  // Inserts beyond the entry's own count are dropped, so callers may pass more than the text
  // takes.
  printMessage(stream, e.catalogIndex, e.inserts > 0 ? i1 : nullptr, e.inserts > 1 ? i2 : nullptr,
               e.inserts > 2 ? i3 : nullptr);
}

const std::string& tempFolder() {
  static const std::string folder = [] {
    std::string f;
    // An empty QVR_TMP counts as not set.
    if (const char* t = std::getenv("QVR_TMP"); t != nullptr && t[0] != '\0') {
      f = t;
    } else {
      std::error_code ec;
      // The error_code form reports a failure instead of throwing; the fallback below then
      // applies.
      f = std::filesystem::temp_directory_path(ec).string();
      if (ec || f.empty()) f = "/tmp";
    }
    // back() needs a non-empty string, which both branches above ensure.
    if (f.back() != '/') f += '/';
    return f;
  }();
  return folder;
}

const std::string& fontsFolder() {
  static const std::string folder = "/usr/share/fonts/";
  return folder;
}

// The stores are read anew at each call, and the first one that yields a value ends the search.
std::string documentPassword() {
  for (Hive hive : {Hive::User, Hive::Machine}) {
    Registry store(hive);
    if (auto value = store.readString(kPasswordKey, kPasswordValue)) return *value;
  }
  return "lumbra";
}

std::unique_ptr<PdfDocument> openPdf(const std::string& path, std::FILE* messages) {
  ToolkitError error;
  auto doc = PdfDocument::open(path, documentPassword(), error);
  if (!doc) {
    const std::string code = std::to_string(static_cast<long>(error.code));
    report(messages, kMsgVersion, "PDDocOpen", code.c_str(), error.text.substr(0, 255).c_str());
  }
  return doc;
}

// The toolkit's error is dropped here, so a caller that wants a message must write it on null, as
// dumpFile() does.
std::unique_ptr<PdfDocument> openForOutput(const std::string& path, std::FILE* stream) {
  ToolkitError error;
  auto doc = PdfDocument::open(path, documentPassword(), error);
  if (doc && stream != nullptr) std::fprintf(stream, "%s\n", path.c_str());
  return doc;
}

}  // namespace ostrell::pdf
