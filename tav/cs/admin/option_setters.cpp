// The option-text setters and readers of the administration extension.
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/os/qvros.h"

namespace {

using ostrell::admin::oneLine;

// Edits an option text held in the caller's string, one key at a time, and reads a few keys back.
// Most setters turn their value into text and pass through setFixed to set, which checks it with
// oneLine and writes it to the fixed section; page id, post-processing, field extraction and
// overlays use sections of their own. Setters that write several keys check all the caller's texts
// first, so a refusal leaves the option text as it was. Setters answer 0 when done and 6 when
// refused.
constexpr int kDone = 0;
constexpr int kRefused = 6;

int set(std::string& text, std::string_view section, std::string_view key, std::string_view value) {
  if (!oneLine({section, key, value})) return kRefused;
  QvrOpt_SetValue(text, section, key, value);
  return kDone;
}

int setFixed(std::string& text, std::string_view key, std::string_view value) {
  return set(text, QvrOpt_FixedSection(), key, value);
}

int setNumber(std::string& text, std::string_view key, int32_t value) {
  return setFixed(text, key, std::to_string(value));
}

int setFloat(std::string& text, std::string_view key, float value) {
  // Two decimals turn 8.5 into "8.50". The largest float needs 39 digits, a sign, the point, two
  // decimals and the terminator, 44 bytes in all, so 64 are enough.
  char out[64];
  QvrOs_FormatC(out, sizeof out, "%.2f", static_cast<double>(value));
  return setFixed(text, key, out);
}

struct Word {
  int32_t code;
  const char* word;
};

// The first entry whose code matches; the table's first word otherwise.
template <size_t N>
int setWord(std::string& text, std::string_view key, const Word (&table)[N], int32_t code) {
  for (const Word& w : table) {
    if (w.code == code) return setFixed(text, key, w.word);
  }
  return setFixed(text, key, table[0].word);
}

// Shortens without reporting it. The result is a view into the caller's text, not a copy.
std::string_view cut(std::string_view v, size_t n) { return v.substr(0, std::min(v.size(), n)); }

// Reads a fixed-size record field that may be filled to its last byte with no terminator: a
// char[4] holding "ABCD" gives four characters. The view points into the record, which must
// outlive it.
template <size_t N>
std::string_view fieldText(const char (&f)[N]) {
  size_t n = 0;
  while (n < N && f[n] != '\0') ++n;
  return std::string_view(f, n);
}

}  // namespace

int QvrOpt_SetCarriageControl(std::string& text, int32_t code) {
  static constexpr Word kWords[] = {{0, "NONE"}, {1, "ANSI"}, {2, "MACH"}};
  return setWord(text, "CC", kWords, code);
}

int QvrOpt_SetShiftMode(std::string& text, int32_t code) {
  static constexpr Word kWords[] = {{0, "NONE"}, {1, "SOSI1"}, {2, "SOSI2"}, {3, "SOSI3"}};
  return setWord(text, "PR", kWords, code);
}

int QvrOpt_SetRecordFormat(std::string& text, int32_t code) {
  static constexpr Word kWords[] = {{0, "F"}, {1, "V"}, {2, "D"}};
  return setWord(text, "RECFM", kWords, code);
}

int QvrOpt_SetOrientation(std::string& text, int32_t code) {
  static constexpr Word kWords[] = {{0, "0"}, {1, "90"}, {2, "180"}, {3, "270"}};
  return setWord(text, "ORIENT", kWords, code);
}

int QvrOpt_SetPrintPages(std::string& text, int32_t code) {
  // CUR stands first although its code is 1, so an unknown code such as 7 gives "CUR", while 0
  // still gives "ALL".
  static constexpr Word kWords[] = {{1, "CUR"}, {0, "ALL"}, {2, "SEL"}};
  return setWord(text, "PAGES", kWords, code);
}

// Only the low byte is kept: -1 is stored as 255 and 256 as 0.
int QvrOpt_SetTrc(std::string& text, int32_t byte) { return setNumber(text, "TRC", byte & 0xFF); }
int QvrOpt_SetIndexerSynch(std::string& text, int32_t byte) { return setNumber(text, "VORNSYNCH", byte & 0xFF); }
int QvrOpt_SetCodePage(std::string& text, int32_t value) { return setNumber(text, "CDPG", value); }
int QvrOpt_SetLineCount(std::string& text, int32_t value) { return setNumber(text, "LNCT", value); }
int QvrOpt_SetRecordLength(std::string& text, int32_t value) { return setNumber(text, "LRECL", value); }
int QvrOpt_SetPageHeaderRows(std::string& text, int32_t value) { return setNumber(text, "PAGEHDRROWS", value); }
int QvrOpt_SetFieldHeaderRows(std::string& text, int32_t value) { return setNumber(text, "FLDHDRROWS", value); }
int QvrOpt_SetValueRow(std::string& text, int32_t value) { return setNumber(text, "VALROW", value); }
int QvrOpt_SetValueColumn(std::string& text, int32_t value) { return setNumber(text, "VALCOL", value); }
int QvrOpt_SetPageWidth(std::string& text, float value) { return setFloat(text, "PWIDTH", value); }
int QvrOpt_SetPageLength(std::string& text, float value) { return setFloat(text, "PLENGTH", value); }

int QvrOpt_SetRecordDelimiter(std::string& text, std::string_view value) { return setFixed(text, "RECDELIM", value); }
int QvrOpt_SetFileExtension(std::string& text, std::string_view value) {
  // The cut comes before the oneLine check in set, so characters past the twentieth can't cause a
  // refusal.
  return setFixed(text, "EXTENSION", cut(value, 20));
}
int QvrOpt_SetPrintOptions(std::string& text, std::string_view value) {
  return setFixed(text, "PRTOPT", cut(value, kQvrOptTextMax));
}
int QvrOpt_SetValueText(std::string& text, std::string_view value) { return setFixed(text, "VALVALUE", cut(value, 8)); }
int QvrOpt_SetServerPrintOptions(std::string& text, std::string_view value) {
  return setFixed(text, "SRVR_PAGEWRIGHT", value);
}
int QvrOpt_SetAfpToLineCommand(std::string& text, std::string_view value) {
  return setFixed(text, "AFP2LINE_CMD", value);
}

// Replaces the numbered FLD keys as a whole: checks every layout, deletes the old keys, then
// writes the new ones from FLD01. A count of 0 only clears them, and layouts may then be null.
int QvrOpt_SetFieldLayouts(std::string& text, int count, const QvrFieldLayout* layouts) {
  if (count > 0 && layouts == nullptr) return kRefused;
  for (int i = 0; i < count; ++i) {
    if (!oneLine({fieldText(layouts[i].name), fieldText(layouts[i].text)})) return kRefused;
  }
  const std::string_view section = QvrOpt_FixedSection();
  if (QvrOpt_FindSection(text.c_str(), section) != nullptr) {
    // Deletes FLD01, FLD02 and so on up to the first number not found, so it relies on the
    // unbroken numbering that the write loop below produces.
    for (int i = 1;; ++i) {
      char key[16];
      std::snprintf(key, sizeof key, "FLD%02d", i);
      // Looked up afresh on each turn, because deleting a key changes the string and pointers into
      // its old contents no longer hold.
      const char* body = QvrOpt_FindSection(text.c_str(), section);
      const char* value = body != nullptr ? QvrOpt_FindKey(body, key) : nullptr;
      if (value == nullptr) break;
      // The key's place is passed as an offset from the start of the text, not as a pointer into a
      // string that is about to change.
      QvrOpt_DeleteKey(text, key, static_cast<size_t>(value - text.c_str()));
    }
  } else {
    // The section is created even when count is 0.
    QvrOpt_AppendSection(text, section);
  }
  for (int i = 0; i < count; ++i) {
    char key[16];
    std::snprintf(key, sizeof key, "FLD%02d", i + 1);
    const QvrFieldLayout& l = layouts[i];
    // Columns 1 to 10 with name Account and text Number give "1,10,Account,Number".
    const std::string value = std::to_string(l.startColumn) + ',' + std::to_string(l.endColumn) + ',' +
                              std::string(fieldText(l.name)) + ',' + std::string(fieldText(l.text));
    QvrOpt_SetValue(text, section, key, value);
  }
  return kDone;
}

// A missing key reads as 1, but a value that does not start with a digit reads as 0. Reading stops
// at the first other character, so "12x" gives 12.
int32_t QvrOpt_GetIndexerSynch(const char* text) {
  auto value = QvrOpt_GetText(text, QvrOpt_FixedSection(), "VORNSYNCH");
  if (!value) return 1;
  int32_t n = 0;
  for (char c : *value) {
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
    // The largest n that goes round again is 16777215, and ten times that plus 9 is 167772159,
    // well within int32_t.
    if (n > 0xFFFFFF) break;  // never more than a byte is stored; stop long before overflow
  }
  return n;
}

int QvrOpt_SetPageId(std::string& text, int32_t id) {
  return set(text, QvrOpt_PageIdSection(), "PageId", std::to_string(id));
}

int QvrOpt_SetPostProcessCommands(std::string& text, std::string_view commands) {
  return set(text, "PostProcess", "Commands", commands);
}

std::optional<std::string> QvrOpt_GetPostProcessCommands(const char* text) {
  return QvrOpt_GetText(text, "PostProcess", "Commands");
}

// Writes one extraction rule to the section the caller names. The values and kKeys arrays are
// matched by index, so a new field needs the same position in both.
int QvrOpt_SetFieldExtraction(std::string& text, std::string_view section, const QvrFieldExtraction& r) {
  const std::string_view values[] = {fieldText(r.FieldName),  fieldText(r.StripChars), fieldText(r.LeadingCharsToRemove),
                                     fieldText(r.TrailingCharsToRemove), fieldText(r.DateFormat),
                                     fieldText(r.DefaultValue)};
  static constexpr const char* kKeys[] = {"FieldName", "StripChars", "LeadingCharsToRemove", "TrailingCharsToRemove",
                                          "DateFormat", "DefaultValue"};
  if (!oneLine({section})) return kRefused;
  // Checked in a loop of its own, so that a bad last field can't leave the first ones already
  // written.
  for (std::string_view v : values) {
    if (!oneLine({v})) return kRefused;
  }
  for (size_t i = 0; i < std::size(kKeys); ++i) QvrOpt_SetValue(text, section, kKeys[i], values[i]);
  // A divisor of 0 is stored as 1; other values are stored unchanged.
  QvrOpt_SetValue(text, section, "DivideBy", std::to_string(r.DivideBy == 0 ? 1 : r.DivideBy));
  return kDone;
}

// An n of 0 removes the whole overlay section, and name and file are then ignored. Any other n
// becomes the key suffix: 2 writes IMAGE_OVERLAY_NAME_2 and IMAGE_OVERLAY_FILE_2.
int QvrOpt_SetPrintOverlay(std::string& text, std::string_view name, std::string_view file, int n) {
  if (n == 0) {
    QvrOpt_DeleteSection(text, kQvrOptOverlaySection);
    return kDone;
  }
  // Both texts are checked before either is written, so a refused file does not leave a new name
  // beside an old file.
  if (!oneLine({name, file})) return kRefused;
  QvrOpt_SetValue(text, kQvrOptOverlaySection, "IMAGE_OVERLAY_NAME_" + std::to_string(n), name);
  QvrOpt_SetValue(text, kQvrOptOverlaySection, "IMAGE_OVERLAY_FILE_" + std::to_string(n), file);
  return kDone;
}
