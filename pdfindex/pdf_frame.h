// What the PDF tools share: the option scanner, message output from the
// catalogue, the folders, the password for protected documents and opening a
// PDF with messages.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "pdfindex/pdf_toolkit.h"

namespace ostrell::pdf {

// Version text of the tools' usages.
inline constexpr const char* kToolVersion = "2.2.1.8";

// The classic option scanner's state; one per tool run, zeroed by the caller.
struct OptionState {
  const char* optionArgument = nullptr;  // argument of the option last returned
  int32_t nextIndex = 0;                 // next argument to read; 0 is taken as 1
  int32_t option = 0;                    // the option character last seen
  int32_t reportErrors = 0;              // the tools leave it 0: the scanner prints nothing
  const char* position = nullptr;        // where the scan stands inside the current argument
};

// The next option of argv: its character, '?' for a letter not in `letters`,
// ':' when the argument of the last option is missing, -1 at the end (an
// argument not beginning with '-', or "--", which is consumed). A letter
// followed by ':' in `letters` takes an argument: the rest of the same
// argument or the next argument.
int getOption(int argc, char** argv, const char* letters, OptionState& state);

// The page a -p option names, 0-based; -1 (all pages) for 0, a negative
// number or no number.
int pageOption(const char* text);

// The local message table of the tools.
enum LocalMessage : int {
  kMsgEcho = 0, kMsgInputPages = 1, kMsgNonNumeric = 2, kMsgNoMemory = 3, kMsgSyntax = 4,
  kMsgUnknownParameter = 5, kMsgIndexFile = 6, kMsgInputFile = 7, kMsgOutputFile = 8, kMsgIncomplete = 9,
  kMsgOpenIndex = 10, kMsgOpenInput = 11, kMsgOpenParameter = 12, kMsgTriggersNotFound = 13,
  kMsgFieldsNotFound = 14, kMsgToolkitInit = 15, kMsgSegmentCreate = 16, kMsgPageExtraction = 17,
  kMsgWordSearch = 18, kMsgDistil = 19, kMsgUnsupported = 20, kMsgCompleted = 21, kMsgVersion = 22,
  kMsgApiError = 23, kLocalMessageCount = 24
};

struct LocalMessageEntry {
  int code;          // carried, never shown
  int severity;      // 0 information, 2 error; carried, never shown
  int catalogIndex;  // the message catalogue's index
  int inserts;       // 0 to 3
};
const LocalMessageEntry& localMessage(int n);

// Writes the catalogue entry with up to four inserts (missing ones empty) and
// a line feed to the stream. A stream of nullptr writes nothing.
void printMessage(std::FILE* stream, int catalogIndex, const char* i1 = nullptr, const char* i2 = nullptr,
                  const char* i3 = nullptr, const char* i4 = nullptr);
// The same for local message n, with as many inserts as it takes.
void report(std::FILE* stream, int n, const char* i1 = nullptr, const char* i2 = nullptr, const char* i3 = nullptr);

// The temporary folder: QVR_TMP (with '/' appended) when set, else the
// system's. The fonts folder the tools name when FONTLIB is not given.
// Both are worked out once per process; neither is ever put into the
// process environment.
const std::string& tempFolder();
const std::string& fontsFolder();

// The password that opens protected documents: the setting QVR_PDF_PASSWORD
// of Software\Norvane\Ostrell32\Common (the user's store first, then the
// machine's), else "lumbra". Never written anywhere.
std::string documentPassword();
inline constexpr const char* kPasswordKey = "Software\\Norvane\\Ostrell32\\Common";
inline constexpr const char* kPasswordValue = "QVR_PDF_PASSWORD";

// Opens a PDF for the indexer: on failure reports local message 22 with
// "PDDocOpen", the code and the toolkit's text, and answers nothing.
std::unique_ptr<PdfDocument> openPdf(const std::string& path, std::FILE* messages);
// Opens a PDF for the dump and the print: no message on failure; after a
// successful open the path and a line feed go to `stream`.
std::unique_ptr<PdfDocument> openForOutput(const std::string& path, std::FILE* stream);

}  // namespace ostrell::pdf
