// The text of a line for display, selection and copy, with the logical view's
// field layout and locked fields; searching a page; and questions about the
// lines of the current page.
#include <algorithm>
#include <cstring>
#include <new>

#include "tav/gui/engines/linefmt/line_internal.h"
#include "tav/gui/engines/linexpr/linexpr.h"

namespace ostrell::linefmt {

namespace {

// Where characters start in a text (one entry per byte and one for its end).
// Only texts with bytes above 127 can have characters of several bytes.
std::vector<uint8_t> characterStarts(const char* text, size_t length) {
  std::vector<uint8_t> starts(length + 1, 1);
  bool plain = true;
  for (size_t i = 0; i < length && plain; ++i) plain = static_cast<unsigned char>(text[i]) < 0x80;
  if (plain) return starts;
  std::fill(starts.begin(), starts.end(), 0);
  size_t i = 0;
  while (i < length) {
    starts[i] = 1;
    const char* p = text + i;
    const size_t step = *p == '\0' ? 1 : static_cast<size_t>(QvrOs_CharNext(p) - p);
    i += std::clamp<size_t>(step, 1, length - i);
  }
  starts[length] = 1;
  return starts;
}

// Blanks the bytes of `out` from `at` that continue a character begun before
// `at` in the text whose character starts are given (same columns).
void blankContinuation(std::string& out, size_t at, const std::vector<uint8_t>& starts) {
  for (size_t k = at; k < out.size() && k < starts.size() && !starts[k]; ++k) out[k] = ' ';
}

// Blanks the part of a character that a cut at `end` leaves before it.
void blankCutCharacter(std::string& out, size_t from, size_t end, size_t outAt,
                       const std::vector<uint8_t>& starts) {
  if (end >= starts.size() || starts[end]) return;
  size_t j = end;
  while (j > from && !starts[j]) --j;
  for (size_t k = j; k < end; ++k) out[outAt + (k - from)] = ' ';
}

const QvrLineNode* findLine(QvrLineDoc& doc, int32_t line) {
  if (line < 0 || static_cast<size_t>(line) >= doc.lines.size()) return nullptr;
  return &doc.lines[static_cast<size_t>(line)];
}

bool viewLaysOut(const QvrLineDoc& doc, int32_t line) {
  return doc.description->fieldLayoutCount > 0 && doc.viewApplies && line >= doc.pageHeaderLines;
}

// The laid-out line: each display field's text, padded to its width. ends
// gets the column of each field's last position (-1 for a field of no width).
void layOut(const QvrLineNode& line, const std::vector<DisplayField>& fields, bool cleanUp, std::string& out,
            std::vector<int32_t>* ends) {
  out.clear();
  const char* t = line.text.data();
  const size_t length = static_cast<size_t>(line.length);
  const std::vector<uint8_t> starts = cleanUp ? characterStarts(t, length) : std::vector<uint8_t>();
  for (const DisplayField& f : fields) {
    const size_t at = out.size();
    const size_t offset = static_cast<size_t>(f.offset);
    const size_t take = offset >= length ? 0 : std::min<size_t>(static_cast<size_t>(f.width), length - offset);
    out.append(t + std::min(offset, length), take);
    out.append(static_cast<size_t>(f.width) - take, ' ');
    if (cleanUp && take > 0) {
      // Half a character at either end of a field shows as a blank.
      for (size_t k = 0; k < take && !starts[offset + k]; ++k) out[at + k] = ' ';
      blankCutCharacter(out, offset, offset + take, at, starts);
    }
    if (ends != nullptr) ends->push_back(f.width > 0 ? static_cast<int32_t>(out.size()) - 1 : -1);
  }
}

// Copies the locked area (the first `locked` columns) to column h, so that it
// stays at the left edge of what is visible; the text ends at h + locked when
// that runs past it.
void copyLockedArea(std::string& text, size_t h, size_t locked, bool cleanUp) {
  const std::vector<uint8_t> starts = cleanUp ? characterStarts(text.data(), text.size()) : std::vector<uint8_t>();
  const std::string area = text.substr(0, std::min(locked, text.size()));
  if (text.size() < h + locked) text.resize(h + locked, ' ');
  text.replace(h, area.size(), area);
  if (area.size() < locked) std::fill(text.begin() + static_cast<long>(h + area.size()),
                                      text.begin() + static_cast<long>(h + locked), ' ');
  if (cleanUp) {
    blankCutCharacter(text, 0, std::min(locked, starts.size() - 1), h, starts);
    blankContinuation(text, h + locked, starts);
  }
}

void squeezeWords(std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t b = 0, e = text.size();
  auto blankOrTab = [](char c) { return c == '\t' || QvrLine_IsBlank(static_cast<unsigned char>(c)); };
  while (b < e && blankOrTab(text[b])) ++b;
  while (e > b && blankOrTab(text[e - 1])) --e;
  for (size_t i = b; i < e; ++i) {
    const bool blank = text[i] != '\t' && QvrLine_IsBlank(static_cast<unsigned char>(text[i]));
    if (blank) {
      if (!out.empty() && out.back() == ' ') continue;
      out.push_back(' ');
    } else {
      out.push_back(text[i]);
    }
  }
  text.swap(out);
}

bool isBlankAt(const std::string& text, size_t i) { return QvrLine_IsBlank(static_cast<unsigned char>(text[i])); }

// Widens [s, e) to whole words: the start left down to `floor`, the end right
// up to the text's end.
void widenToWords(const std::string& text, size_t floor, size_t& s, size_t& e) {
  while (s > floor && !isBlankAt(text, s - 1)) --s;
  while (e < text.size() && e > 0 && !isBlankAt(text, e - 1)) ++e;
}

const char* formatLine(QvrLineDoc& doc, int32_t index, int32_t h, int32_t selStart, int32_t selWidth, bool mark,
                       bool wordMode) {
  const QvrLineNode* line = findLine(doc, index);
  if (line == nullptr) return nullptr;
  doc.lastUsedLine = index;
  std::string& result = doc.scratch[0];
  std::string& work = doc.scratch[1];
  result.clear();

  const bool selecting = selWidth > 0;
  selWidth = std::min<int64_t>(selWidth, int64_t{doc.displayWidth} - selStart) > 0
                 ? static_cast<int32_t>(std::min<int64_t>(selWidth, int64_t{doc.displayWidth} - selStart))
                 : 0;
  // A selection that lies past the display width selects nothing (rather
  // than the whole display text).
  if (selecting && selWidth <= 0) return result.c_str();
  const bool word = wordMode && selWidth > 0;
  const size_t hh = static_cast<size_t>(std::max(h, 0));
  const bool cleanUp = true;

  if (viewLaysOut(doc, index)) {
    const std::vector<DisplayField> fields = displayFields(doc);
    if (fields.empty()) return result.c_str();
    const size_t lockedCount =
        std::min(fields.size(), static_cast<size_t>(std::max(doc.description->view.lockedFields, 0)));
    const size_t locked = static_cast<size_t>(doc.lockedWidth);
    if (selWidth <= 0) {
      layOut(*line, fields, cleanUp, work, nullptr);
      if (hh > 0) {
        if (locked > 0) {
          copyLockedArea(work, hh, locked, cleanUp);
        } else {
          blankContinuation(work, hh, characterStarts(work.data(), work.size()));
        }
        if (hh < work.size()) result.assign(work, hh);
      } else {
        result.swap(work);
      }
    } else {
      const size_t shift = lockedCount > 0 ? hh : 0;
      if (selStart < 0 || int64_t{selStart} >= int64_t{doc.displayWidth} - static_cast<int64_t>(shift))
        return result.c_str();
      std::vector<int32_t> ends;
      layOut(*line, fields, false, work, &ends);
      for (size_t i = 0; i < lockedCount; ++i)
        if (ends[i] >= 0) ends[i] += static_cast<int32_t>(hh);
      if (hh > 0 && locked > 0) copyLockedArea(work, hh, locked, false);
      size_t s = static_cast<size_t>(selStart) + shift;
      if (s >= work.size()) return result.c_str();
      size_t e = std::min(work.size(), s + static_cast<size_t>(selWidth));
      if (word) widenToWords(work, std::min(hh, s), s, e);
      if (!mark) {
        result.assign(work, s, e - s);
      } else {
        for (size_t p = s; p < e; ++p) {
          result.push_back(work[p]);
          if (p + 1 < e && std::find(ends.begin(), ends.end(), static_cast<int32_t>(p)) != ends.end())
            result.push_back('\t');
        }
      }
    }
  } else {
    const std::string text(line->text.data(), static_cast<size_t>(line->length));
    if (selWidth > 0) {
      size_t s = static_cast<size_t>(std::max(selStart, 0));
      if (s >= text.size()) return result.c_str();
      size_t e = std::min(text.size(), s + static_cast<size_t>(selWidth));
      if (word) widenToWords(text, 0, s, e);
      result.assign(text, s, e - s);
    } else if (hh == 0 || (doc.lockedWidth > 0 && index < doc.pageHeaderLines)) {
      result = text;
    } else if (text.size() > hh) {
      result.assign(text, hh);
      // A character cut by the left edge shows as blanks.
      const std::vector<uint8_t> starts = characterStarts(text.data(), text.size());
      for (size_t k = hh; k < text.size() && !starts[k]; ++k) result[k - hh] = ' ';
    }
  }
  if (word) squeezeWords(result);
  return result.c_str();
}

// The columns of a search: the whole line, or one field of the laid-out line.
bool searchWindow(QvrLineDoc& doc, int32_t field, size_t& start, size_t& width) {
  if (field < 0) {
    start = 0;
    width = static_cast<size_t>(std::max(doc.displayWidth, 0));
    return true;
  }
  size_t column = 0;
  for (const DisplayField& f : displayFields(doc)) {
    if (f.layout == field) {
      start = column;
      width = static_cast<size_t>(f.width);
      return true;
    }
    column += static_cast<size_t>(f.width);
  }
  return false;
}

// The byte at which the character `chars` characters into the text starts
// (the text's length when it has fewer).
size_t byteOfCharacter(const char* text, size_t length, size_t chars) {
  size_t i = 0;
  for (size_t c = 0; c < chars && i < length; ++c) {
    const char* p = text + i;
    if (static_cast<unsigned char>(*p) < 0x80) {
      ++i;
      continue;
    }
    const size_t step = static_cast<size_t>(QvrOs_CharNext(p) - p);
    i += std::clamp<size_t>(step, 1, length - i);
  }
  return i;
}

// A field's window counts the bytes of the laid-out line; the window of a
// whole line counts characters, as the widest line does: a character of
// several bytes (an accented letter of a converted EBCDIC report) must not
// push the end of a line out of the search.
bool occursIn(const char* text, size_t length, size_t start, size_t width, const char* pattern, bool caseSensitive,
              bool characters) {
  const size_t n = std::strlen(pattern);
  if (length < start + n || (!characters && width < n)) return false;
  const size_t from = characters ? byteOfCharacter(text, length, start) : start;
  const size_t room = characters ? byteOfCharacter(text + from, length - from, width) : std::min(width, length - start);
  if (room < n) return false;
  const char* at = caseSensitive ? QvrOs_StrNStr(text + from, pattern, room)
                                 : QvrOs_StrNStrNoCase(text + from, pattern, room);
  return at != nullptr;
}

}  // namespace

}  // namespace ostrell::linefmt

using namespace ostrell::linefmt;

const char* QvrLine_FormatLine(QvrLineDoc* doc, int32_t line, int32_t horizontalOffset, int32_t selectionStart,
                               int32_t selectionWidth, uint8_t markFieldEnds, uint8_t wordMode) {
  if (doc == nullptr) return nullptr;
  try {
    return formatLine(*doc, line, horizontalOffset, selectionStart, selectionWidth, markFieldEnds != 0,
                      wordMode != 0);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

const char* QvrLine_GetLineLayer(QvrLineDoc* doc, int32_t line, int32_t layer, int32_t column) {
  if (doc == nullptr) return nullptr;
  const QvrLineNode* node = findLine(*doc, line);
  if (node == nullptr || layer < 0 || layer > node->extraLayers) return nullptr;
  const char* p = node->text.c_str();
  const char* end = p + node->text.size();
  // Layers follow one another, each after a NUL; never step past the text.
  for (int32_t k = 0; k < layer; ++k) {
    p += std::strlen(p) + 1;
    if (p > end) return nullptr;
  }
  const size_t length = std::strlen(p);
  if (column < 0) column = 0;
  return static_cast<size_t>(column) >= length ? p + length : p + column;
}

namespace {

// A laid-out line as the expression evaluator sees it: each display field at
// the columns the display gives it, cut where the line's text ends.
class DisplayedLine final : public ostrell::linexpr::ExprLine {
 public:
  DisplayedLine(const char* text, const std::vector<DisplayField>& fields, int index)
      : text_(text != nullptr ? text : ""), fields_(fields), index_(index) {}

  std::optional<std::string_view> fieldText(int fieldIndex) const override {
    size_t column = 0;
    for (const DisplayField& f : fields_) {
      const size_t width = static_cast<size_t>(std::max(f.width, 0));
      if (f.layout == fieldIndex) {
        if (column >= text_.size()) return std::string_view{};
        return text_.substr(column, std::min(width, text_.size() - column));
      }
      column += width;
    }
    return std::nullopt;
  }
  int lineIndex() const override { return index_; }

 private:
  std::string_view text_;
  const std::vector<DisplayField>& fields_;
  int index_;
};

int findExpression(QvrLineDoc* doc, int32_t startLine, bool forward, const SearchExprNode* expression,
                   int32_t* outLine) {
  // Field references mean nothing without the logical view.
  if (!doc->viewApplies) return 0;
  const int32_t count = static_cast<int32_t>(doc->lines.size());
  if (count == 0) return 0;
  const std::vector<DisplayField> fields = displayFields(*doc);
  ostrell::linexpr::ExprEvaluator evaluator;
  const int32_t firstBody = std::max(doc->lockedRows, 0);
  for (int32_t i = startLine < 0 ? (forward ? 0 : count - 1) : startLine; i >= 0 && i < count;
       i += forward ? 1 : -1) {
    if (i < firstBody) continue;
    const char* shown = QvrLine_FormatLine(doc, i, 0, 0, 0, 0, 0);
    if (shown == nullptr) continue;
    if (evaluator.matches(expression, DisplayedLine(shown, fields, i))) {
      if (outLine != nullptr) *outLine = i;
      return 1;
    }
  }
  return 0;
}

}  // namespace

int QvrLine_FindText(QvrLineDoc* doc, int32_t page, int32_t startLine, uint8_t forward, int32_t field,
                     const void* textOrExpression, uint8_t caseSensitive, int32_t* outLine, uint8_t isExpression) {
  if (doc == nullptr || textOrExpression == nullptr) return 0;
  // A page whose bytes cannot hold the text is not built: a find through a
  // long report builds only the pages that may hold it.
  if (!isExpression && field < 0 && page - 1 != doc->currentPage &&
      !pageMayHoldText(*doc, page - 1, static_cast<const char*>(textOrExpression), caseSensitive != 0))
    return 0;
  if (!QvrLine_SetPage(doc, page - 1)) return 0;
  if (isExpression)
    return findExpression(doc, startLine, forward != 0, static_cast<const SearchExprNode*>(textOrExpression), outLine);
  if (field >= 0 && !doc->viewApplies) return 0;
  size_t start = 0, width = 0;
  if (!searchWindow(*doc, field, start, width)) return 0;
  const char* pattern = static_cast<const char*>(textOrExpression);
  const int32_t count = static_cast<int32_t>(doc->lines.size());
  if (count == 0) return 0;
  int32_t i = startLine < 0 ? (forward ? 0 : count - 1) : startLine;
  const char mode = doc->description->view.overstrike;
  for (; i >= 0 && i < count; i += forward ? 1 : -1) {
    if (field >= 0 && i < doc->pageHeaderLines) continue;
    const char* shown = QvrLine_FormatLine(doc, i, 0, 0, 0, 0, 0);
    if (shown == nullptr) continue;
    bool found = occursIn(shown, std::strlen(shown), start, width, pattern, caseSensitive != 0, field < 0);
    for (int32_t layer = 1; !found && mode == 'F' && layer <= doc->lines[static_cast<size_t>(i)].extraLayers;
         ++layer) {
      const char* text = QvrLine_GetLineLayer(doc, i, layer, 0);
      found = occursIn(text, std::strlen(text), start, width, pattern, caseSensitive != 0, field < 0);
    }
    if (found) {
      if (outLine != nullptr) *outLine = i;
      return 1;
    }
  }
  return 0;
}

int QvrLine_FindFieldValues(QvrLineDoc* doc, int32_t count, const int32_t* fields, const char* const* values,
                            int32_t* outPage, int32_t* outLine) {
  if (doc == nullptr || count <= 0 || fields == nullptr || values == nullptr) return 0;
  const QvrOpenDoc& d = *doc->description;
  for (int32_t page = 0; page < doc->pageCount; ++page) {
    if (!QvrLine_SetPage(doc, page)) return 0;
    for (size_t li = static_cast<size_t>(std::max(doc->lockedRows, 0)); li < doc->lines.size(); ++li) {
      const QvrLineNode& line = doc->lines[li];
      for (int32_t k = 0; k < count; ++k) {
        const int32_t index = fields[k];
        if (index < 0 || index >= d.fieldLayoutCount || d.fieldLayouts == nullptr || values[k] == nullptr) continue;
        const QvrDocFieldLayout& f = d.fieldLayouts[index];
        const int64_t offset = int64_t{f.startColumn} - doc->baseColumns - 1;
        if (offset < 0) continue;
        if (offset >= line.length) break;
        const int64_t end = std::min<int64_t>(int64_t{f.endColumn} - doc->baseColumns, line.length);
        if (end <= offset) continue;
        if (QvrOs_StrNStrNoCase(line.text.c_str() + offset, values[k], static_cast<size_t>(end - offset))) {
          if (outPage != nullptr) *outPage = page;
          if (outLine != nullptr) *outLine = static_cast<int32_t>(li);
          return 1;
        }
      }
    }
  }
  return 0;
}

int QvrLine_LineHasText(QvrLineDoc* doc, int32_t line) {
  const QvrLineNode* node = doc != nullptr ? findLine(*doc, line) : nullptr;
  return node != nullptr && node->recordNumber != -1;
}

int32_t QvrLine_GetLineRecordNumber(QvrLineDoc* doc, int32_t line) {
  const QvrLineNode* node = doc != nullptr ? findLine(*doc, line) : nullptr;
  return node != nullptr ? node->producingRecord : -1;
}

int32_t QvrLine_FindLineByRecordNumber(QvrLineDoc* doc, int32_t record) {
  if (doc == nullptr) return -1;
  for (const QvrLineNode& l : doc->lines)
    if (l.producingRecord == record) return l.lineIndex;
  return -1;
}

int32_t QvrLine_FindLastLineOfRecord(QvrLineDoc* doc, int32_t record) {
  const int32_t first = QvrLine_FindLineByRecordNumber(doc, record);
  if (first < 0) return -1;
  size_t i = static_cast<size_t>(first);
  while (i + 1 < doc->lines.size() && doc->lines[i + 1].producingRecord == record) ++i;
  return static_cast<int32_t>(i);
}

int QvrLine_IsBlank(unsigned char byte) {
  return !QvrOs_IsDbcsLeadByte(byte) && QvrOs_IsSpace(byte);
}
