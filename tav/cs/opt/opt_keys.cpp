// The keys of the option text: what each reader answers, with its default, and
// what each writer stores.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tav/cs/opt/opt_impl.h"

namespace ostrell::opt {
namespace {

// Reads typed settings out of the option text and writes them back into it. A getter looks its key
// up in the text on the spot, converts the value to a number, a word's code or a cut string, and
// falls back to a default when the key is missing; nothing is cached. Setters format the value and
// hand it to QvrOpt_SetValue, which works on the caller's string. Readers and writers of
// word-valued keys share the tables below, so both sides agree on the codes. View names are
// encoded before they are used as section names, because the VIEWS key is a comma-separated list.
constexpr Word kColorWords[] = {{"NONE", 0},    {"BLACK", 2},   {"WHITE", 1},   {"RED", 3},
                                {"BLUE", 4},    {"GREEN", 5},   {"YELLOW", 6},  {"MAGENTA", 7},
                                {"CYAN", 8},    {"GREY", 9},    {"BAR", 11},    {"DEFAULT", 10}};
constexpr Word kCcWords[] = {{"NONE", 0}, {"ANSI", 1}, {"MACH", 2}};
constexpr Word kPrWords[] = {{"NONE", 0}, {"SOSI1", 1}, {"SOSI2", 2}, {"SOSI3", 3}};
// A value needs only to begin with a word, so "FB" reads as 0 and "VBA" as 1.
constexpr Word kRecfmWords[] = {{"F", 0}, {"V", 1}, {"D", 2}};
constexpr Word kOrientWords[] = {{"0", 0}, {"90", 1}, {"180", 2}, {"270", 3}};
// The order here is not that of the codes: CUR is 1 and ALL is 0.
constexpr Word kPagesWords[] = {{"CUR", 1}, {"ALL", 0}, {"SEL", 2}};
constexpr Word kImgIntWords[] = {{"NORM", 0}, {"LITE", 1}, {"NONE", 2}};
constexpr Word kTxFidWords[] = {{"LINE", 0}, {"WORD", 1}, {"CHAR", 2}, {"DRAFT", 3}, {"240", 4}};
constexpr Word kGrayWords[] = {{"SCALE", 0}, {"COLOR", 1}};
constexpr Word kOverstrikeWords[] = {{"SEP", 0}, {"MERGE", 1}, {"FULL", 2}};

// The colour keys read an unmatched word as BLACK; each writes its own word for
// a code outside the table.
constexpr WordTable kBackColor{kColorWords, 2, "WHITE"};
// In the four colour tables the fallback word is the colour its getter gives for a missing key:
// here DEFAULT, code 10, the default of QvrOpt_GetViewHeaderColor.
constexpr WordTable kHeaderColor{kColorWords, 2, "DEFAULT"};
constexpr WordTable kHighlightColor{kColorWords, 2, "YELLOW"};
constexpr WordTable kImageColor{kColorWords, 2, "BLACK"};
constexpr WordTable kCc{kCcWords, 0, "NONE"};
constexpr WordTable kPr{kPrWords, 0, "NONE"};
// An unmatched word reads as 2, the code of D, but a code outside the table is written as F, which
// reads back as 0.
constexpr WordTable kRecfm{kRecfmWords, 2, "F"};
constexpr WordTable kOrient{kOrientWords, 0, "0"};
constexpr WordTable kPages{kPagesWords, 1, "CUR"};
constexpr WordTable kImgInt{kImgIntWords, 0, "NORM"};
constexpr WordTable kTxFid{kTxFidWords, 0, "LINE"};
// An unmatched word reads as 1 here, while a missing GRAYSCALE key reads as 0.
constexpr WordTable kGray{kGrayWords, 1, "COLOR"};
constexpr WordTable kOverstrike{kOverstrikeWords, 0, "SEP"};

std::string_view cut(std::string_view v, size_t max) { return v.substr(0, std::min(v.size(), max)); }

// Copies at most N - 1 bytes and terminates the result, so an array of 8 keeps 7 bytes of a longer
// value. Bytes behind the terminator are left as they were.
template <size_t N>
void copyCut(char (&dst)[N], std::string_view v) {
  size_t n = std::min(v.size(), N - 1);
  // An empty view may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (n > 0) std::memcpy(dst, v.data(), n);
  dst[n] = '\0';
}

std::optional<std::string_view> fixedValue(const char* text, std::string_view key) {
  return findValue(text, QvrOpt_FixedSection(), key);
}
// The default covers a missing key only. A key that is there without digits reads as 0, so an
// empty CDPG gives 0 and an absent one 850.
int32_t fixedInt(const char* text, std::string_view key, int32_t dflt) {
  auto v = fixedValue(text, key);
  return v ? toInt(*v) : dflt;
}
// Two fallbacks meet here: dflt for a missing key and the table's unmatched code for an unknown
// word. For PAGES they differ, 0 when the key is missing and 1 when the word is unknown.
int32_t fixedWord(const char* text, std::string_view key, const WordTable& table, int32_t dflt) {
  auto v = fixedValue(text, key);
  return v ? codeOfWord(table, *v) : dflt;
}
// Returns a copy, so the result stays valid when the text changes later. A max of npos leaves the
// value uncut.
std::optional<std::string> fixedText(const char* text, std::string_view key, size_t max) {
  auto v = fixedValue(text, key);
  if (!v) return std::nullopt;
  return std::string(cut(*v, max));
}

// The section carries the encoded name, so a view called "A,B" is found only after its comma has
// become 0x01.
std::optional<std::string_view> viewValue(const char* text, std::string_view view, std::string_view key) {
  return findValue(text, encodeViewName(view), key);
}
int32_t viewInt(const char* text, std::string_view view, std::string_view key, int32_t dflt) {
  auto v = viewValue(text, view, key);
  return v ? toInt(*v) : dflt;
}
int32_t viewWord(const char* text, std::string_view view, std::string_view key, const WordTable& table,
                 int32_t dflt) {
  auto v = viewValue(text, view, key);
  return v ? codeOfWord(table, *v) : dflt;
}

// The buffer holds 48 bytes and snprintf would cut a longer key. The longest format used here,
// "IMAGE_OVERLAY_NAME_%d", needs at most 31 with its terminator.
std::string numbered(const char* format, int n) {
  char key[48];
  std::snprintf(key, sizeof key, format, n);
  return key;
}

std::optional<std::string> printText(const char* text, std::string_view key) {
  auto v = findValue(text, QvrOpt_PrintSection(), key);
  if (!v) return std::nullopt;
  return std::string(cut(*v, kQvrOptTextMax));
}

// A code that the table does not hold is stored as the table's fallback word, so the key is
// written in either case.
void setViewWord(std::string& text, std::string_view view, const char* key, const WordTable& table, int32_t code) {
  QvrOpt_SetValue(text, encodeViewName(view), key, wordOfCode(table, code));
}
void setViewNumber(std::string& text, std::string_view view, const char* key, int32_t number) {
  QvrOpt_SetValue(text, encodeViewName(view), key, std::to_string(number));
}

// The key line of `key` in the section, removed when it is there.
void removeKey(std::string& text, std::string_view section, std::string_view key) {
  const char* body = QvrOpt_FindSection(text.c_str(), section);
  if (body == nullptr) return;
  const char* v = QvrOpt_FindKey(body, key);
  // The position handed over is the offset of the value, not of the key's name. It is computed
  // from pointers into the text, so nothing may change the text between the search and this call.
  if (v != nullptr) QvrOpt_DeleteKey(text, key, static_cast<size_t>(v - text.c_str()));
}

// Folds ASCII letters only; other bytes, such as those of accented letters, must be equal.
bool equalsNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto up = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; };
           return up(x) == up(y);
         });
}

}  // namespace
}  // namespace ostrell::opt

using namespace ostrell::opt;

// ---- "@_FIXED_@" ----

int32_t QvrOpt_GetCarriageControl(const char* text) { return fixedWord(text, "CC", kCc, 0); }
int32_t QvrOpt_GetTrc(const char* text) { return fixedInt(text, "TRC", 0); }
int32_t QvrOpt_GetShiftMode(const char* text) { return fixedWord(text, "PR", kPr, 0); }
int32_t QvrOpt_GetRecordFormat(const char* text) { return fixedWord(text, "RECFM", kRecfm, 2); }
int32_t QvrOpt_GetCodePage(const char* text) { return fixedInt(text, "CDPG", 850); }
int32_t QvrOpt_GetLineCount(const char* text) { return fixedInt(text, "LNCT", 0); }
int32_t QvrOpt_GetRecordLength(const char* text) { return fixedInt(text, "LRECL", 1); }
std::string QvrOpt_GetRecordDelimiter(const char* text) { return fixedText(text, "RECDELIM", 16).value_or("0A"); }
float QvrOpt_GetPageWidth(const char* text) {
  auto v = fixedValue(text, "PWIDTH");
  return v ? toFloat(*v) : 0.0f;
}
float QvrOpt_GetPageLength(const char* text) {
  auto v = fixedValue(text, "PLENGTH");
  return v ? toFloat(*v) : 0.0f;
}
int32_t QvrOpt_GetOrientation(const char* text) { return fixedWord(text, "ORIENT", kOrient, 0); }
std::string QvrOpt_GetFileExtension(const char* text) { return fixedText(text, "EXTENSION", 20).value_or(""); }
int32_t QvrOpt_GetPrintPages(const char* text) { return fixedWord(text, "PAGES", kPages, 0); }
std::optional<std::string> QvrOpt_GetPrintOptions(const char* text) { return fixedText(text, "PRTOPT", kQvrOptTextMax); }
int32_t QvrOpt_GetPageHeaderRows(const char* text) { return fixedInt(text, "PAGEHDRROWS", 0); }
int32_t QvrOpt_GetFieldHeaderRows(const char* text) { return fixedInt(text, "FLDHDRROWS", 0); }
int32_t QvrOpt_GetValueRow(const char* text) { return fixedInt(text, "VALROW", 0); }
int32_t QvrOpt_GetValueColumn(const char* text) { return fixedInt(text, "VALCOL", 0); }
std::string QvrOpt_GetValueText(const char* text) { return fixedText(text, "VALVALUE", 8).value_or(""); }

// Counts FLD01, FLD02 and so on up to the first gap: with FLD01, FLD02 and FLD04 present the
// answer is 2. The count is not limited to kQvrOptFieldLayoutsMax.
int32_t QvrOpt_GetFieldCount(const char* text) {
  int32_t n = 0;
  while (fixedValue(text, numbered("FLD%02d", n + 1))) ++n;
  return n;
}

std::optional<std::vector<QvrFieldLayout>> QvrOpt_GetFieldLayouts(const char* text) {
  if (text == nullptr || QvrOpt_FindSection(text, QvrOpt_FixedSection()) == nullptr) return std::nullopt;
  // The result has kQvrOptFieldLayoutsMax entries whatever the number of keys; those from the
  // first missing key on stay zeroed. Callers therefore get nullopt only for a null text or a
  // missing section.
  std::vector<QvrFieldLayout> layouts(kQvrOptFieldLayoutsMax, QvrFieldLayout{});
  for (size_t i = 0; i < kQvrOptFieldLayoutsMax; ++i) {
    auto v = fixedValue(text, numbered("FLD%02d", static_cast<int>(i + 1)));
    if (!v) break;
    QvrFieldLayout& f = layouts[i];
    std::string_view value = *v;
    f.startColumn = toInt(value);
    size_t c1 = value.find(',');
    // toInt stops at the comma, so the rest of the value does no harm. A value without a comma
    // describes a single column: "7" gives start 7 and end 7.
    f.endColumn = c1 == std::string_view::npos ? f.startColumn : toInt(value.substr(c1 + 1));
    if (c1 == std::string_view::npos) continue;
    size_t c2 = value.find(',', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    size_t c3 = value.find(',', c2 + 1);
    copyCut(f.name, value.substr(c2 + 1, c3 == std::string_view::npos ? std::string_view::npos : c3 - c2 - 1));
    // Everything behind the third comma belongs to the text, further commas included:
    // "3,10,NAME,a,b" gives columns 3 to 10, name "NAME" and text "a,b".
    if (c3 != std::string_view::npos) copyCut(f.text, value.substr(c3 + 1));
  }
  return layouts;
}

int32_t QvrOpt_GetViewCount(const char* text) {
  auto v = fixedValue(text, "VIEWS");
  if (!v || v->empty()) return 0;
  // Names are separated by commas and carry none themselves, so "A,B,C" with its two commas counts
  // as 3. Unlike QvrOpt_GetViewNames, this does not stop at kQvrOptViewsMax.
  return 1 + static_cast<int32_t>(std::count(v->begin(), v->end(), ','));
}

std::optional<std::vector<std::string>> QvrOpt_GetViewNames(const char* text) {
  auto v = fixedValue(text, "VIEWS");
  if (!v) return std::nullopt;
  std::vector<std::string> names;
  if (v->empty()) return names;
  std::string_view rest = *v;
  while (names.size() < kQvrOptViewsMax) {
    size_t comma = rest.find(',');
    // substr with npos takes the remainder, which handles the last name. Cutting before decoding
    // is harmless because the encoding swaps one byte for one byte.
    names.push_back(decodeViewName(cut(rest.substr(0, comma), kQvrOptViewNameMax)));
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return names;
}

std::optional<std::string> QvrOpt_GetDefaultView(const char* text) {
  auto v = fixedText(text, "DEFVIEW", kQvrOptViewNameMax);
  if (!v) return std::nullopt;
  return decodeViewName(*v);
}

std::optional<std::string> QvrOpt_GetServerPrintOptions(const char* text) {
  return fixedText(text, "SRVR_PAGEWRIGHT", std::string::npos);
}
std::optional<std::string> QvrOpt_GetAfpToLineCommand(const char* text) {
  return fixedText(text, "AFP2LINE_CMD", std::string::npos);
}

// ---- View sections ----

int32_t QvrOpt_GetViewBackColor(const char* t, std::string_view v) { return viewWord(t, v, "BKCOL", kBackColor, 1); }
int32_t QvrOpt_GetViewHeaderColor(const char* t, std::string_view v) { return viewWord(t, v, "HDCOL", kHeaderColor, 10); }
// A missing key gives 6, yellow, but a word outside the table gives 2, black.
int32_t QvrOpt_GetViewHighlightColor(const char* t, std::string_view v) {
  return viewWord(t, v, "SACOL", kHighlightColor, 6);
}
int32_t QvrOpt_GetViewImageColor(const char* t, std::string_view v) { return viewWord(t, v, "IMGCOLOR", kImageColor, 2); }
int32_t QvrOpt_GetViewImageIntensity(const char* t, std::string_view v) { return viewWord(t, v, "IMGINT", kImgInt, 0); }
int32_t QvrOpt_GetViewTextFidelity(const char* t, std::string_view v) { return viewWord(t, v, "TXFID", kTxFid, 0); }
int32_t QvrOpt_GetViewGrayscale(const char* t, std::string_view v) { return viewWord(t, v, "GRAYSCALE", kGray, 0); }
int32_t QvrOpt_GetViewOverstrike(const char* t, std::string_view v) {
  return viewWord(t, v, "OVERSTRIKE", kOverstrike, 0);
}
int32_t QvrOpt_GetViewContrast(const char* t, std::string_view v) { return viewInt(t, v, "CONTRAST", 128); }
int32_t QvrOpt_GetViewBrightness(const char* t, std::string_view v) { return viewInt(t, v, "BRIGHT", 128); }
int32_t QvrOpt_GetViewZoom(const char* t, std::string_view v) { return viewInt(t, v, "ZOOM", 100); }
int32_t QvrOpt_GetViewCopyGroup(const char* t, std::string_view v) { return viewInt(t, v, "CPYGRP", 1); }
int32_t QvrOpt_GetViewLockHeader(const char* t, std::string_view v) { return viewInt(t, v, "LOCKHDR", 0); }
int32_t QvrOpt_GetViewLockedFields(const char* t, std::string_view v) { return viewInt(t, v, "LOCKEDFLDS", 0); }

// The list ends with -1, so its size is one more than the number of fields: "3,1,2" gives 3, 1, 2,
// -1. A missing or empty key gives just -1.
std::vector<int32_t> QvrOpt_GetViewFieldOrder(const char* text, std::string_view view) {
  std::vector<int32_t> order;
  auto v = viewValue(text, view, "FLDDISPORD");
  if (v && !v->empty()) {
    std::string_view rest = *v;
    while (order.size() < kQvrOptFieldOrderMax) {
      size_t comma = rest.find(',');
      order.push_back(toInt(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  order.push_back(-1);
  return order;
}

// ---- Other sections ----

QvrFieldExtraction QvrOpt_GetFieldExtraction(const char* text, std::string_view fieldSection) {
  QvrFieldExtraction fx{};
  // A missing key becomes an empty view, which copyCut turns into an empty string and toInt into
  // 0.
  auto get = [&](const char* key) { return findValue(text, fieldSection, key).value_or(std::string_view{}); };
  copyCut(fx.FieldName, get("FieldName"));
  copyCut(fx.LeadingCharsToRemove, get("LeadingCharsToRemove"));
  copyCut(fx.TrailingCharsToRemove, get("TrailingCharsToRemove"));
  copyCut(fx.StripChars, get("StripChars"));
  copyCut(fx.DateFormat, get("DateFormat"));
  copyCut(fx.DefaultValue, get("DefaultValue"));
  fx.DivideBy = toInt(get("DivideBy"));
  // A missing, empty or zero divisor becomes 1, so a caller can divide by it without a check.
  if (fx.DivideBy == 0) fx.DivideBy = 1;
  return fx;
}

int32_t QvrOpt_GetPageId(const char* text) {
  auto v = findValue(text, QvrOpt_PageIdSection(), "PageId");
  return v ? toInt(*v) : 0;
}

int32_t QvrOpt_GetPrintCopies(const char* text) {
  auto v = findValue(text, QvrOpt_PrintSection(), "Copies");
  int32_t n = v ? toInt(*v) : 0;
  // Clamps to 1 through 99: a missing key or -3 gives 1, and 150 gives 99.
  return n <= 0 ? 1 : n > 99 ? 99 : n;
}

std::optional<std::string> QvrOpt_GetPrintOption(const char* text, std::string_view key) { return printText(text, key); }
std::optional<std::string> QvrOpt_GetFaxFrom(const char* text, int n) { return printText(text, numbered("FROM_%d", n)); }
std::optional<std::string> QvrOpt_GetFaxTo(const char* text, int n) { return printText(text, numbered("TO_%d", n)); }

void QvrOpt_GetPageRange(const char* text, int32_t* begin, int32_t* end, int n) {
  auto b = findValue(text, QvrOpt_PrintSection(), numbered("PAGE_RANGE_BGN_%d", n));
  auto e = findValue(text, QvrOpt_PrintSection(), numbered("PAGE_RANGE_END_%d", n));
  int32_t bv = 0, ev = 0;
  if (b) {
    bv = toInt(*b);
    // The end counts only beside a begin. With the begin key missing both results are 0, even when
    // an end is stored.
    ev = e ? toInt(*e) : 0;
  }
  if (begin != nullptr) *begin = bv;
  if (end != nullptr) *end = ev;
}

bool QvrOpt_GetPrintOverlay(const char* text, std::string* name, std::string* file, int n) {
  auto nv = findValue(text, kQvrOptOverlaySection, numbered("IMAGE_OVERLAY_NAME_%d", n));
  auto fv = findValue(text, kQvrOptOverlaySection, numbered("IMAGE_OVERLAY_FILE_%d", n));
  // Name and file are useful only as a pair, so when either is missing both outputs are cleared
  // and the result is false.
  bool both = nv && fv;
  if (name != nullptr) *name = both ? std::string(cut(*nv, kQvrOptTextMax)) : std::string();
  if (file != nullptr) *file = both ? std::string(cut(*fv, kQvrOptTextMax)) : std::string();
  return both;
}

// Fills the entries from the keys "0", "1" and so on, stopping at the first missing number or when
// the span is full. The values are pointers into the text without a terminator: use them with
// their lengths and only while the text is unchanged.
size_t QvrOpt_ReadCriteria(const char* text, std::string_view queryName, std::span<QvrCriteriaEntry> entries) {
  const char* body = text != nullptr ? QvrOpt_FindSection(text, queryName) : nullptr;
  if (body == nullptr) return 0;
  size_t count = 0;
  for (; count < entries.size(); ++count) {
    const char* v = QvrOpt_FindKey(body, std::to_string(count));
    if (v == nullptr) break;
    std::string_view value = lineValue(v);
    QvrCriteriaEntry& e = entries[count];
    e.op = toInt(value);
    size_t t1 = value.find('\t');
    size_t t2 = t1 == std::string_view::npos ? std::string_view::npos : value.find('\t', t1 + 1);
    size_t t3 = t2 == std::string_view::npos ? std::string_view::npos : value.find('\t', t2 + 1);
    // from is the index of the tab before the part, to that of the tab behind it. For "2\tAB\t\t"
    // the tabs are at 1, 4 and 5, so value1 has 4 - 1 - 1 = 2 bytes and value2 has 0. A part
    // without its leading tab gets length 0 and points to the end of the value.
    auto part = [&](size_t from, size_t to, const char** p, int32_t* len) {
      if (from == std::string_view::npos) {
        *p = v + value.size();
        *len = 0;
        return;
      }
      size_t stop = to == std::string_view::npos ? value.size() : to;
      *p = v + from + 1;
      *len = static_cast<int32_t>(stop - from - 1);
    };
    part(t1, t2, &e.value1, &e.length1);
    part(t2, t3, &e.value2, &e.length2);
  }
  return count;
}

// ---- Writers ----

void QvrOpt_AddView(std::string& text, std::string_view view) {
  const std::string name = encodeViewName(view);
  const char* fixed = QvrOpt_FixedSection();
  if (QvrOpt_FindSection(text.c_str(), fixed) == nullptr) QvrOpt_AppendSection(text, fixed);
  auto old = findValue(text.c_str(), fixed, "VIEWS");
  // The old list is copied into a new string before SetValue runs, because old points into the
  // text that SetValue changes.
  std::string list = old ? std::string(*old) + "," + name : name;
  QvrOpt_SetValue(text, fixed, "VIEWS", list);
  QvrOpt_AppendSection(text, name);
}

// Removes the view in three places: the VIEWS list, DEFVIEW when it names this view, and the
// view's own section. The last is done even if the fixed section is missing.
void QvrOpt_DeleteView(std::string& text, std::string_view view) {
  const std::string name = encodeViewName(view);
  const char* fixed = QvrOpt_FixedSection();
  if (QvrOpt_FindSection(text.c_str(), fixed) != nullptr) {
    if (auto old = findValue(text.c_str(), fixed, "VIEWS")) {
      std::string kept;
      std::string_view rest = *old;
      for (;;) {
        size_t comma = rest.find(',');
        std::string_view item = rest.substr(0, comma);
        // Every entry equal to the name without regard to case is dropped: deleting "a" from
        // "A,B,a" leaves "B".
        if (!equalsNoCase(item, name)) {
          if (!kept.empty()) kept += ',';
          kept += item;
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
      }
      if (kept.empty()) {
        // When no name is left the key goes too, so QvrOpt_GetViewNames then answers nullopt and
        // not an empty list.
        removeKey(text, fixed, "VIEWS");
      } else {
        QvrOpt_SetValue(text, fixed, "VIEWS", kept);
      }
    }
    // DEFVIEW holds the stored (encoded) name, so that is what it is compared with.
    if (auto def = findValue(text.c_str(), fixed, "DEFVIEW"); def && *def == name) removeKey(text, fixed, "DEFVIEW");
  }
  QvrOpt_DeleteSection(text, name);
}

void QvrOpt_SetDefaultView(std::string& text, std::string_view view) {
  const std::string name = encodeViewName(view);
  // An empty name means no default view: the key is removed instead of being stored empty.
  if (name.empty()) {
    removeKey(text, QvrOpt_FixedSection(), "DEFVIEW");
    return;
  }
  QvrOpt_SetValue(text, QvrOpt_FixedSection(), "DEFVIEW", cut(name, kQvrOptViewNameMax));
}

void QvrOpt_SetViewBackColor(std::string& t, std::string_view v, int32_t c) { setViewWord(t, v, "BKCOL", kBackColor, c); }
void QvrOpt_SetViewHeaderColor(std::string& t, std::string_view v, int32_t c) { setViewWord(t, v, "HDCOL", kHeaderColor, c); }
void QvrOpt_SetViewHighlightColor(std::string& t, std::string_view v, int32_t c) {
  setViewWord(t, v, "SACOL", kHighlightColor, c);
}
void QvrOpt_SetViewImageColor(std::string& t, std::string_view v, int32_t c) {
  setViewWord(t, v, "IMGCOLOR", kImageColor, c);
}
void QvrOpt_SetViewImageIntensity(std::string& t, std::string_view v, int32_t c) { setViewWord(t, v, "IMGINT", kImgInt, c); }
void QvrOpt_SetViewTextFidelity(std::string& t, std::string_view v, int32_t c) { setViewWord(t, v, "TXFID", kTxFid, c); }
void QvrOpt_SetViewGrayscale(std::string& t, std::string_view v, int32_t c) { setViewWord(t, v, "GRAYSCALE", kGray, c); }
void QvrOpt_SetViewOverstrike(std::string& t, std::string_view v, int32_t c) {
  setViewWord(t, v, "OVERSTRIKE", kOverstrike, c);
}
void QvrOpt_SetViewContrast(std::string& t, std::string_view v, int32_t n) { setViewNumber(t, v, "CONTRAST", n); }
void QvrOpt_SetViewBrightness(std::string& t, std::string_view v, int32_t n) { setViewNumber(t, v, "BRIGHT", n); }
void QvrOpt_SetViewZoom(std::string& t, std::string_view v, int32_t n) { setViewNumber(t, v, "ZOOM", n); }
void QvrOpt_SetViewCopyGroup(std::string& t, std::string_view v, int32_t n) { setViewNumber(t, v, "CPYGRP", n); }
// Only the low byte of the flag is stored: 1 is written as "1", and -1 as "255".
void QvrOpt_SetViewLockHeader(std::string& t, std::string_view v, int32_t f) {
  setViewNumber(t, v, "LOCKHDR", static_cast<uint8_t>(f));  // the flag byte
}
void QvrOpt_SetViewLockedFields(std::string& t, std::string_view v, int32_t n) { setViewNumber(t, v, "LOCKEDFLDS", n); }

// A negative count stores the single number -66, which QvrOpt_GetViewFieldOrder returns as -66,
// -1. A count of 0 or a null array stores an empty value, read back as just -1. Numbers beyond
// kQvrOptFieldOrderMax are dropped.
void QvrOpt_SetViewFieldOrder(std::string& text, std::string_view view, int count, const int32_t* numbers) {
  std::string value;
  if (count < 0) {
    value = "-66";
  } else {
    int n = std::min(count, static_cast<int>(kQvrOptFieldOrderMax));
    for (int i = 0; i < n && numbers != nullptr; ++i) {
      if (i > 0) value += ',';
      value += std::to_string(numbers[i]);
    }
  }
  QvrOpt_SetValue(text, encodeViewName(view), "FLDDISPORD", value);
}

// The number is stored as given; the limits of 1 and 99 are applied by QvrOpt_GetPrintCopies when
// it is read.
void QvrOpt_SetPrintCopies(std::string& text, int32_t copies) {
  QvrOpt_SetValue(text, QvrOpt_PrintSection(), "Copies", std::to_string(copies));
}
// The value is passed on uncut, while QvrOpt_GetPrintOption returns at most kQvrOptTextMax bytes
// of it.
void QvrOpt_SetPrintOption(std::string& text, std::string_view key, std::string_view value) {
  QvrOpt_SetValue(text, QvrOpt_PrintSection(), key, value);
}
void QvrOpt_SetFaxFrom(std::string& text, int n, std::string_view value) {
  QvrOpt_SetValue(text, QvrOpt_PrintSection(), numbered("FROM_%d", n), value);
}
void QvrOpt_SetFaxTo(std::string& text, int n, std::string_view value) {
  QvrOpt_SetValue(text, QvrOpt_PrintSection(), numbered("TO_%d", n), value);
}
// Writes both keys, since the reader ignores an end without its begin.
void QvrOpt_SetPageRange(std::string& text, int32_t begin, int32_t end, int n) {
  QvrOpt_SetValue(text, QvrOpt_PrintSection(), numbered("PAGE_RANGE_BGN_%d", n), std::to_string(begin));
  QvrOpt_SetValue(text, QvrOpt_PrintSection(), numbered("PAGE_RANGE_END_%d", n), std::to_string(end));
}

// Replaces the whole text with one section of numbered keys, counted from 0 without gaps because
// QvrOpt_ReadCriteria stops at the first gap. The text is cleared first, so criteria whose
// pointers lead into this same string must be copied beforehand.
void QvrOpt_WriteCriteria(std::string& text, std::string_view queryName, std::span<const QvrCriteriaEntry> criteria) {
  text.clear();
  QvrOpt_AppendSection(text, queryName);
  for (size_t i = 0; i < criteria.size(); ++i) {
    const QvrCriteriaEntry& c = criteria[i];
    std::string value = std::to_string(c.op);
    value += '\t';
    // A null pointer or a length of 0 or less gives an empty part, but its tab is still written so
    // that the next part keeps its place. The values must hold no tab themselves, since the reader
    // splits at tabs.
    if (c.value1 != nullptr && c.length1 > 0) value.append(c.value1, static_cast<size_t>(c.length1));
    value += '\t';
    if (c.value2 != nullptr && c.length2 > 0) value.append(c.value2, static_cast<size_t>(c.length2));
    value += '\t';
    QvrOpt_SetValue(text, queryName, std::to_string(i), value);
  }
}
