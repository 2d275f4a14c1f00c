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

// Byte offset after up to `chars` characters of the line's text, from `from`;
// `*taken` gets the characters passed. A character is what the locale makes
// of the bytes, so a double-byte or UTF-8 character counts once.
size_t advanceChars(const QvrLineNode& line, size_t from, int32_t chars, int32_t* taken) {
  const size_t end = static_cast<size_t>(std::max<int32_t>(0, line.length));
  const char* text = line.text.data();
  size_t at = std::min(from, end);
  int32_t n = 0;
  while (n < chars && at < end) {
    const char* p = text + at;
    const size_t step = *p == '\0' ? 1 : static_cast<size_t>(QvrOs_CharNext(p) - p);
    at += std::clamp<size_t>(step, 1, end - at);
    ++n;
  }
  if (taken != nullptr) *taken = n;
  return at;
}

// Characters of the text from byte `from` on, at most `limit`.
int32_t charsFrom(const QvrLineNode& line, size_t from, int32_t limit) {
  int32_t n = 0;
  advanceChars(line, from, std::max<int32_t>(0, limit), &n);
  return n;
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
  const size_t index = static_cast<size_t>(*line);
  const QvrLineNode& found = doc->lines[index];
  int32_t advanced = 0;
  const size_t at = advanceChars(found, 0, std::max<int32_t>(0, *column), &advanced);
  const int32_t clamped = charsFrom(found, at, *length);
  int32_t records = 0;
  const size_t last = std::min(doc->lines.size(), index + static_cast<size_t>(std::max<int32_t>(0, *count)));
  for (size_t i = index; i < last; ++i)
    if (doc->lines[i].recordNumber != -1) ++records;
  *line = numberOf(found, numbering);
  *column = doc->baseColumns + advanced + 1 + (formFeedAhead(*doc, found) ? 1 : 0);
  *length = clamped;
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
  const int32_t position = *column - doc->baseColumns - 1 - (formFeedAhead(*doc, found) ? 1 : 0);
  int32_t advanced = 0;
  const size_t byteAt = advanceChars(found, 0, std::max<int32_t>(0, position), &advanced);
  const int32_t clamped = charsFrom(found, byteAt, *length);
  int32_t lines = 0;
  for (size_t i = at; i < doc->lines.size() && doc->lines[i].producingRecord < end; ++i) ++lines;
  *number = found.lineIndex;
  *column = advanced;
  *length = clamped;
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
    // Whole characters only: a cut one would show as a different character.
    size_t take = 0;
    while (take < room - n) {
      const size_t next = advanceChars(*line, take, 1, nullptr);
      if (next == take || next > room - n) break;
      take = next;
    }
    std::memcpy(buffer + n, line->text.data(), take);
    n += take;
  }
  buffer[n] = '\0';
  return 1;
}
