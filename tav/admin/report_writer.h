// The one writer every administration report goes through: numbered
// templates filled with typed fields, change marks and old values, and the
// lines they make put into the open report (AdmReport()), either with a
// carriage-control column and 74-line pages (summaries, the report wizard)
// or through the report's code-page converter (change reports).
//
// Calling order for any report: AdmReportSetLineCount(0), AdmReportOpen,
// the text writers, AdmReportClose. Every write is checked: the first that
// fails shows 62058 with the report's path, sets the stop flag and marks
// the report failed, so that the writers write nothing more and the run
// ends with the writer's error (AdmReportClose answers it).
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "tav/cs/api/qvrexit.h"

// Field types of a template.
enum AdmReportFieldType : int {
  kAdmFieldText = 0,           // left-justified, padded to width
  kAdmFieldChar = 1,           // one character
  kAdmFieldInt = 2,            // left-justified, padded to width
  kAdmFieldUnsigned = 3,       // left-justified, padded to width
  kAdmFieldShort = 4,
  kAdmFieldUnsignedShort = 5,  // right-justified, padded to width
  kAdmFieldLong = 6,           // right-justified, padded to width
  kAdmFieldUnsignedLong = 7,
  kAdmFieldDouble = 8,         // fixed point, the program's decimal character
  kAdmFieldNumber = 9          // a long held in the field itself
};

// One typed field: value points at the value of its type (none: an empty
// field), except for kAdmFieldNumber, whose value is `number`.
struct AdmReportField {
  const void* value = nullptr;
  int width = 0;
  int type = kAdmFieldText;
  long number = 0;
};
inline AdmReportField AdmNumberField(long value) { return {nullptr, 0, kAdmFieldNumber, value}; }
inline AdmReportField AdmTextField(const char* text, int width = 0) { return {text, width, kAdmFieldText, 0}; }

// The line limits of the writer's two buffers: a filled template holds at
// most 499 characters, a changed line with its old value (and a converted
// line) at most 699. Longer texts are cut there, between characters.
inline constexpr size_t kAdmTemplateLimit = 499;
inline constexpr size_t kAdmScratchLimit = 699;
// Lines of a page in carriage-control mode.
inline constexpr int kAdmPageLines = 74;

// A new temporary file in TEMP (else the installation folder) as
// AdmReport().path; the folder's "QVR" when none could be made.
void AdmReportUseTempFile();
// Opens the report file at AdmReport().path (appending or anew); false
// after 62058 when it cannot be opened.
bool AdmReportOpen(bool append);
// Closes the report: 0, or the writer's error when a write or the close
// failed (62058 shown once).
int AdmReportClose();
// 0 while every write went through; the writer's error after a failure.
int AdmReportError();
inline constexpr int kAdmReportWriteFailed = 1;

// Writes every complete line of the text; text after the last newline is
// not written.
void AdmReportWriteLines(std::string_view text);
// The local date and time as the C runtime's ctime writes them, without the
// newline: the date line of a report's header.
std::string AdmReportDateText();
// The same for a given moment.
std::string AdmReportDateText(std::time_t when);
// The four lines that head a report: the title text firstText, the next
// text with the date, the one after with nothing inserted, and the rule.
void AdmReportHeading(int firstText, const std::string& date);
// The open report's lines go from the client's code page into UTF-8 (as
// they are when no converter opens).
void AdmReportConvertToUtf8();
void AdmReportSetLineCount(int n);
int AdmReportGetLineCount();

// The template with %1 replaced by the insert. No insert (nullptr): a
// heading, written as loaded after an empty line unless it starts with a
// newline; an empty insert: written as loaded. A non-zero changed flag
// marks the line "+", and with an old value adds "     >>old<<".
void AdmReportText(int textId, const char* insert, int changed, const char* oldValue);
// As AdmReportText with the insert loaded by its own number.
void AdmReportTextId(int textId, int insertTextId, int changed, const char* oldValue);
void AdmReportText2(int textId, const char* insert1, const char* insert2, int changed);
void AdmReportValue(int textId, const void* value, int type, int width, int changed, const char* oldValue);
void AdmReportValues2(int textId, AdmReportField f1, AdmReportField f2, int changed);
void AdmReportValues3(int textId, AdmReportField f1, AdmReportField f2, AdmReportField f3, int changed);
void AdmReportValues5(int textId, AdmReportField f1, AdmReportField f2, AdmReportField f3, AdmReportField f4,
                      AdmReportField f5, int changed);
// A spacer: text 64114 as a heading.
void AdmReportSpacer();

// Fills the template: "%" and a digit 1 to 9 is that field by its type,
// every other character is copied. At most 499 characters.
std::string AdmReportFormat(int decimals, const AdmReportField* fields, size_t fieldCount, std::string_view templ);

// The message pump a summary run installs as its session's yield callback:
// 0 without the current category's summary dialog, without a pending
// message, or when the dialog's navigation takes it; else it dispatches
// one message and answers 1.
extern "C" QVR_EXPORT int YieldControlCallback(void);
