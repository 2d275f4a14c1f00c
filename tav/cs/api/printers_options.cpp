// The print layer's door to the option-text readers and writers.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/api/print_state.h"
#include "tav/cs/opt/qvropt.h"

namespace ostrell::cs::printopt {

// A field added to only one of the two records will usually change its size and stop the build
// here. The copies below go member by member, so both directions then need the new field.
static_assert(sizeof(Criterion) == sizeof(QvrCriteriaEntry));

std::optional<std::string> printOption(const char* text, std::string_view key) {
  return QvrOpt_GetPrintOption(text, key);
}
void setPrintOption(std::string& text, std::string_view key, std::string_view value) {
  QvrOpt_SetPrintOption(text, key, value);
}
void setCopies(std::string& text, int32_t copies) { QvrOpt_SetPrintCopies(text, copies); }
void setFrom(std::string& text, int n, std::string_view value) { QvrOpt_SetFaxFrom(text, n, value); }
void setTo(std::string& text, int n, std::string_view value) { QvrOpt_SetFaxTo(text, n, value); }
void setPageRange(std::string& text, int32_t begin, int32_t end, int n) { QvrOpt_SetPageRange(text, begin, end, n); }

// Entries past the returned count keep what the caller had: with count 4 and 2 criteria read,
// entries[2] and entries[3] are untouched.
size_t readCriteria(const char* text, std::string_view name, Criterion* entries, size_t count) {
  std::vector<QvrCriteriaEntry> e(count);
  const size_t n = QvrOpt_ReadCriteria(text, name, e);
  // Relies on n being at most count, the size of both arrays. The braces fill by position, so the
  // order must match Criterion's members.
  for (size_t i = 0; i < n; ++i) entries[i] = {e[i].value1, e[i].value2, e[i].length1, e[i].length2, e[i].op};
  return n;
}

// With count 0 the writer gets an empty list and entries is not read, so it may be null.
void writeCriteria(std::string& text, std::string_view name, const Criterion* entries, size_t count) {
  std::vector<QvrCriteriaEntry> e(count);
  for (size_t i = 0; i < count; ++i) {
    e[i] = {entries[i].value1, entries[i].value2, entries[i].length1, entries[i].length2, entries[i].op};
  }
  QvrOpt_WriteCriteria(text, name, e);
}

}  // namespace ostrell::cs::printopt
