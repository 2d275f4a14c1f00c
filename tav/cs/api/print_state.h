// What a handle keeps for permissions, server printers, print and fax
// profiles, document store and page-index access. Private to tav/cs/api.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/uconv/uconv.h"

typedef struct QvrServerPrinter QvrServerPrinter;
typedef struct QvrFaxPrintProfile QvrFaxPrintProfile;

namespace ostrell::cs {

struct PrintState {
  int32_t printerCount = 0;
  QvrServerPrinter* firstPrinter = nullptr;
  QvrServerPrinter* lastPrinter = nullptr;
  bool printersLoaded = false;

  int32_t profileCount = 0;
  QvrFaxPrintProfile* firstProfile = nullptr;  // sorted by name without regard to case
  QvrFaxPrintProfile* lastProfile = nullptr;
  bool profilesLoaded = false;

  // Named queries deleted while their folder was open: the program may still
  // hold their names from a listing, so the records stay until the logoff.
  std::vector<QvrNamedQuery*> deletedQueries;

  // The converter of page-index texts into the program's code page, and the
  // CCSID it converts from (0 without converter).
  UconvConverter* pageIndexConverter = nullptr;
  uint32_t pageIndexCcsid = 0;
  QvrPageIndexValue pageIndexValue{};

  // The bounds a store's decimal-value error names (its inserts point here).
  double storeMin = 0.0;
  double storeMax = 0.0;
};

// Frees the printers, the profiles, the parked named queries and the
// page-index converter of the handle (run by every logoff; harmless twice).
void releasePrintState(QvrHandle* handle);
// The handle's print state; nullptr without a handle or memory, or when it
// is not there yet and create is false.
PrintState* printState(QvrHandle* handle, bool create);

// Copies at most max bytes of text into out (max + 1 bytes), cut before a
// character that would not fit whole when the program's code page is UTF-8,
// and terminates it. Answers the bytes copied.
size_t copyCut(char* out, size_t max, std::string_view text);
// The same cut, as a length: the longest prefix of at most max bytes that
// ends on a character boundary.
size_t cutLength(std::string_view text, size_t max);

// True when the document record was made by the search user exit; its exit
// document number goes to *number.
bool isExitDocument(const QvrDocRecord* doc, uint32_t* number);

// The option-text readers and writers the print layer uses
// (printers_options.cpp).
namespace printopt {
struct Criterion {
  const char* value1;  // not terminated
  const char* value2;
  int32_t length1;
  int32_t length2;
  int32_t op;
};
std::optional<std::string> printOption(const char* text, std::string_view key);
void setPrintOption(std::string& text, std::string_view key, std::string_view value);
void setCopies(std::string& text, int32_t copies);
void setFrom(std::string& text, int n, std::string_view value);  // FROM_n
void setTo(std::string& text, int n, std::string_view value);    // TO_n
void setPageRange(std::string& text, int32_t begin, int32_t end, int n);
// The criteria 0, 1, ... of the query's section, at most count; answers how many.
size_t readCriteria(const char* text, std::string_view name, Criterion* entries, size_t count);
// Replaces the text by the query's section with one key per criterion.
void writeCriteria(std::string& text, std::string_view name, const Criterion* entries, size_t count);
}  // namespace printopt

}  // namespace ostrell::cs
