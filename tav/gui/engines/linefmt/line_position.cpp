// Positions on a displayed line of the current page in record terms and
// back, and a record's carriage-control byte. The sample windows turn a
// selection on screen into indexer parameters with these; they read the
// current page alone, on the thread that made it current.
#include <algorithm>
#include <cstring>

#include "tav/gui/engines/linefmt/qvrline.h"

namespace {

constexpr uint8_t kFormFeed = 0x0C;

char kindOf(const QvrLineDoc& doc) { return doc.description != nullptr ? doc.description->carriageControl : 'N'; }

// A record without carriage control that starts with a form feed keeps that
// byte out of its text, so record columns after it are one further on.
bool formFeedAhead(const QvrLineDoc& doc, const QvrLineNode& line) {
  return kindOf(doc) == 'N' && line.controlByte == kFormFeed;
}

int32_t numberOf(const QvrLineNode& line, int numbering) {
  return numbering != 0 ? line.recordNumber : line.producingRecord;
}

const QvrLineNode* firstLineOfRecord(const QvrLineDoc& doc, int32_t record) {
  for (const QvrLineNode& l : doc.lines)
    if (l.recordNumber == record) return &l;
  return nullptr;
}

}  // namespace

int QvrLine_RecordToLine(QvrLineDoc* doc, int32_t* line, int32_t* count, int32_t* column, int32_t* length,
                         int numbering) {
  if (doc == nullptr || line == nullptr || count == nullptr || column == nullptr || length == nullptr) return 0;
  if (*line < 0 || static_cast<size_t>(*line) >= doc->lines.size()) return 0;
  const size_t at = static_cast<size_t>(*line);
  const QvrLineNode& found = doc->lines[at];
  const int32_t textLength = std::max<int32_t>(0, found.length);
  const int32_t advanced = std::clamp<int32_t>(*column, 0, textLength);
  const int32_t wanted = std::max<int32_t>(0, *length);
  int32_t records = 0;
  const size_t last = std::min(doc->lines.size(), at + static_cast<size_t>(std::max<int32_t>(0, *count)));
  for (size_t i = at; i < last; ++i)
    if (doc->lines[i].recordNumber != -1) ++records;
  *line = numberOf(found, numbering);
  *column = doc->baseColumns + advanced + 1 + (formFeedAhead(*doc, found) ? 1 : 0);
  *length = std::min(wanted, textLength - advanced);
  *count = records;
  return 1;
}

int QvrLine_LineToRecord(QvrLineDoc* doc, int32_t* number, int32_t* count, int32_t* column, int32_t* length,
                         int numbering) {
  if (doc == nullptr || number == nullptr || count == nullptr || column == nullptr || length == nullptr) return 0;
  size_t at = 0;
  while (at < doc->lines.size() && numberOf(doc->lines[at], numbering) != *number) ++at;
  if (at == doc->lines.size()) return 0;
  const QvrLineNode& found = doc->lines[at];
  const int64_t end = static_cast<int64_t>(*number) + *count;
  const int32_t textLength = std::max<int32_t>(0, found.length);
  const int32_t position =
      *column - doc->baseColumns - 1 - (formFeedAhead(*doc, found) ? 1 : 0);
  const int32_t advanced = std::clamp<int32_t>(position, 0, textLength);
  const int32_t wanted = std::max<int32_t>(0, *length);
  int32_t lines = 0;
  for (size_t i = at; i < doc->lines.size() && doc->lines[i].producingRecord < end; ++i) ++lines;
  *number = found.lineIndex;
  *column = advanced;
  *length = std::min(wanted, textLength - advanced);
  *count = lines;
  return 1;
}

int QvrLine_GetLineControl(QvrLineDoc* doc, int32_t record, char* out) {
  if (doc == nullptr || out == nullptr) return 0;
  const QvrLineNode* line = firstLineOfRecord(*doc, record);
  if (line == nullptr || formFeedAhead(*doc, *line)) return 0;
  *out = static_cast<char>(line->controlByte);
  return 1;
}

int QvrLine_GetLineWithControl(QvrLineDoc* doc, int32_t record, char* buffer, size_t size) {
  if (doc == nullptr) return 0;
  const QvrLineNode* line = firstLineOfRecord(*doc, record);
  if (line == nullptr) return 0;
  if (buffer == nullptr || size == 0) return 1;
  const size_t room = size - 1;
  size_t n = 0;
  if (room > 0) {
    if (kindOf(*doc) != 'N' || line->controlByte == kFormFeed) buffer[n++] = static_cast<char>(line->controlByte);
    if (doc->description != nullptr && doc->description->trc && n < room) buffer[n++] = '1';
    const size_t take = std::min(room - n, static_cast<size_t>(std::max<int32_t>(0, line->length)));
    std::memcpy(buffer + n, line->text.data(), take);
    n += take;
  }
  buffer[n] = '\0';
  return 1;
}
