/*
 * Turns the indexer's parameter text, lines of keyword=value, into values and entry tables, and
 * turns those back into text. The functions share the one state returned by AdmParms(), including
 * its converter, which the string readers and writers use in whichever direction the caller has
 * set. Loading splits the text into one value per keyword, checks the plain values, then parses
 * triggers, fields, indexes and user masks in that order, because fields refer to triggers and
 * indexes to fields. Saving goes the other way: the tables are written into their keyword values
 * first, and these are then merged into the text loaded before or written out afresh.
 */
#include "tav/admin/indexer_parms.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <vector>

#include "tav/admin/routines.h"
#include "tav/cs/os/qvros.h"

// The position of a name is its keyword number, which also indexes values, savedValues and
// comments in the state. The same order decides where keywords that the previous text lacks appear
// on saving, so a name may only be moved together with its constant.
const char* const AdmIndexerKeywordNames[kAdmKeywordCount] = {
    "CC",         "CCTYPE",   "CHARS",   "CONVERT",  "CPGID",    "MCF2REF",      "NEWPAGE",    "LINECNT",
    "TRC",        "PRMODE",   "FILEFORMAT", "TRIGGER", "FIELD",  "INDEX",        "USERMASK",   "KVFPAGENAMES",
    "UNIQUEBNGS", "GROUPNAME", "GROUPMAXPAGES", "IMAGEOUT", "INDEXOBJ", "INDEXSTARTBY", "INSERTIMM", "FORMDEF",
    "FDEFLIB",    "PAGEDEF",  "PDEFLIB", "PSEGLIB",  "OVLYLIB",  "FONTLIB",      "USERLIB",    "RESLIB",
    "RESTYPE",    "INPEXIT",  "OUTEXIT", "INDXEXIT", "RESEXIT",  "INPUTDATA",    "XCLIB",      "XJDL",
    "XAFPRC",     "XFMTLIB",  "XJDE",    "XSPACING", "XMSGFILE", "XRPTFILE",     "XZDUMP",     "XACCOUNT",
    "XTRBLANKS"};

namespace {

constexpr const char* kCrLf = "\r\n";
// The conversion buffer the readers and writers convert a string into.
constexpr uint32_t kParmConvertRoom = 700;
// Measured in client bytes after the conversion, not in the hex digits or characters of the line.
// Field lengths and the sum of the fields of an index are held to the same 250 further down.
constexpr size_t kStringLimit = 250;

// Values of these keywords are folded to upper case outside quotes while reading, so later exact
// comparisons such as those in resTypes work. Other values, among them paths and the names of
// FORMDEF and PAGEDEF, keep the case they were typed in.
bool isUpperKeyword(int kw) {
  switch (kw) {
    case kAdmKwCc: case kAdmKwCcType: case kAdmKwConvert: case kAdmKwMcf2Ref: case kAdmKwTrc:
    case kAdmKwPrMode: case kAdmKwFileFormat: case kAdmKwTrigger: case kAdmKwField: case kAdmKwIndex:
    case kAdmKwKvfPageNames: case kAdmKwUniqueBngs: case kAdmKwGroupName: case kAdmKwImageOut:
    case kAdmKwIndexObj: case kAdmKwInsertImm: case kAdmKwResType:
      return true;
    default:
      return false;
  }
}

// A value under one of these keys keeps its blanks, since a blank can belong to a path. The key
// has to be complete and in upper case already.
bool isPathKey(std::string_view key) {
  static const char* const kPaths[] = {"FDEFLIB", "PDEFLIB",  "PSEGLIB", "OVLYLIB", "FONTLIB",  "USERLIB",
                                       "RESLIB",  "INPEXIT",  "OUTEXIT", "INDXEXIT", "RESEXIT", "XCLIB",
                                       "XJDL",    "XFMTLIB",  "XJDE",    "XMSGFILE", "XRPTFILE"};
  for (const char* p : kPaths)
    if (key == p) return true;
  return false;
}

// For these four, values[] holds whole "key=value" lines joined by CR LF rather than a single
// value, because the keyword may occur once per entry. Code that reads or writes such a value must
// treat it as a list of lines.
bool isEntryKeyword(int kw) {
  return kw == kAdmKwTrigger || kw == kAdmKwField || kw == kAdmKwIndex || kw == kAdmKwUserMask;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool iequals(std::string_view a, std::string_view b) {
  // Equal sizes are required first, which lets the loop index both texts with the same i.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (QvrOs_CharToUpper(static_cast<unsigned char>(a[i])) != QvrOs_CharToUpper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool istartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && iequals(text.substr(0, prefix.size()), prefix);
}

std::string upper(std::string_view text) {
  std::string s(text);
  // The folding works in place on the copy, so the caller's text is untouched.
  QvrOs_StrUpper(s.data());
  return s;
}

// Whole number from lo to hi: not empty, AdmParseLong's rules (which refuse a
// text longer than its 11-character buffer).
bool wholeNumber(std::string_view text, long lo, long hi, int32_t* out = nullptr) {
  if (text.empty() || text.size() > kAdmLongBuffer) return false;
  const std::string s(text);
  // Blanks alone are refused here, before AdmParseLong sees them, so a blank text never counts as
  // a number.
  if (s.find_first_not_of(' ') == std::string::npos) return false;
  int32_t v = 0;
  if (AdmParseLong(s.c_str(), &v, 0) != 0) return false;
  if (v < lo || v > hi) return false;
  // Written on success only. Callers rely on this to keep a preset default, as documentCodePage
  // does with 850.
  if (out != nullptr) *out = v;
  return true;
}

bool starOrNumber(std::string_view text, long lo, long hi) { return text == "*" || wholeNumber(text, lo, hi); }

// Splits at the commas outside parentheses and quotes.
std::vector<std::string> splitItems(std::string_view text) {
  std::vector<std::string> items;
  int depth = 0;
  bool quoted = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    // The end of the text closes the last item like a comma would.
    // "FIELD1,FIELD2,(TYPE=GROUP,BREAK=YES)" gives three items, the last one whole; an empty text
    // gives one empty item and "A," gives "A" and an empty one.
    if (i == text.size() || (text[i] == ',' && depth == 0 && !quoted)) {
      items.emplace_back(text.substr(start, i - start));
      start = i + 1;
      continue;
    }
    if (text[i] == '\'') quoted = !quoted;
    // Parentheses inside quotes are text and must not change the depth, or a later comma would be
    // missed or wrongly taken as a separator.
    if (quoted) continue;
    if (text[i] == '(') ++depth;
    if (text[i] == ')') --depth;
  }
  return items;
}

void showLineError(std::string_view line) {
  const std::string insert(line);
  AdmShowError(kAdmTextParmLineError, {GuiArgText(insert.c_str())});
}

// The string of a value, X'hex' or 'quoted', converted into the client code
// page. False for another form or a failed conversion.
struct ParmString {
  // client is the converted text that comparisons and lengths use; written is what stood between
  // the quotes, for a hex string the digits and not the bytes.
  std::string client, written;
  bool isHex = false;
};
bool readString(std::string_view s, ParmString& out) {
  std::string bytes;
  // Three characters belong to the form itself, so X'C1C2' with its 7 leaves the 4 digits "C1C2"
  // and two bytes. X'' passes this test but fails in AdmHexToBytes, which refuses empty digits;
  // the X must be upper case, which the folding on reading provides.
  if (s.size() >= 3 && s.front() == 'X' && s[1] == '\'' && s.back() == '\'') {
    out.written = std::string(s.substr(2, s.size() - 3));
    if (!AdmHexToBytes(out.written, bytes)) return false;
    out.isHex = true;
  } else if (s.size() >= 2 && s.front() == '\'' && s.back() == '\'') {
    out.written = std::string(s.substr(1, s.size() - 2));
    // A quote within the text is refused, as there is no escape for one.
    if (out.written.find('\'') != std::string::npos) return false;
    bytes = out.written;
    out.isHex = false;
  } else {
    return false;
  }
  UconvConverter* converter = AdmParms().converter;
  if (converter == nullptr) return false;
  char buffer[kParmConvertRoom];
  uint32_t size = sizeof buffer;
  if (!bytes.empty() && Uconv_Convert(converter, bytes.data(), static_cast<uint32_t>(bytes.size()), buffer, &size) != 0)
    return false;
  // Uconv_Convert is skipped for an empty text, so size still holds the room of the buffer.
  // Without the reset, 700 bytes of uninitialized buffer would become the string.
  if (bytes.empty()) size = 0;
  out.client.assign(buffer, size);
  // Checked after the conversion because the number of bytes can differ between the two code
  // pages.
  return out.client.size() <= kStringLimit;
}

// Generated comments hold client texts; a line end in one would cut the line.
std::string commentSafe(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// The hex digits of the client text in the document code page; false when it
// does not convert (the text is named in a message).
bool writeString(const std::string& client, std::string& hex) {
  UconvConverter* converter = AdmParms().converter;
  std::string bytes;
  // Without a converter the client bytes are written as they are; readString, in contrast, fails
  // without one.
  if (converter == nullptr) {
    bytes = client;
  } else if (!client.empty()) {
    char buffer[kParmConvertRoom];
    uint32_t size = sizeof buffer;
    if (Uconv_Convert(converter, client.data(), static_cast<uint32_t>(client.size()), buffer, &size) != 0) {
      showLineError(client);
      return false;
    }
    bytes.assign(buffer, size);
  }
  hex = AdmBytesToHex(bytes);
  return true;
}

std::string blanks(int wanted, size_t have) {
  // Returns nothing when the text already reaches or passes the wanted width, so long lines are
  // never cut: wanted 40 and have 37 gives three blanks, have 45 gives none. The comparison is
  // made in int so that a negative width means no padding instead of a huge unsigned count.
  return wanted > static_cast<int>(have) ? std::string(static_cast<size_t>(wanted) - have, ' ') : std::string();
}

// A line with its generated comment, padded to the state's column and width.
std::string withComment(const std::string& line, const std::string& comment) {
  const AdmIndexerParms& p = AdmParms();
  const std::string text = commentSafe(comment);
  // The line is padded before the comment and the comment before its end mark, so both marks stand
  // in the same column on lines that fit. Three blanks separate them even when the line is too
  // long.
  return line + blanks(p.commentColumn, line.size()) + "   /* " + text + blanks(p.commentWidth, text.size()) + " */";
}

// The number between the keyword and the "=" of an entry line.
bool entryNumber(std::string_view line, std::string_view keyword, int lo, int hi, int* n) {
  const size_t eq = line.find('=');
  if (eq == std::string_view::npos || eq < keyword.size()) return false;
  int32_t v = 0;
  // Only the length of the keyword is used, not its letters: "TRIGGER12=" has the sign at 9 and
  // the keyword is 7 long, which leaves "12". The caller must pass lines already known to belong
  // to that keyword, as those gathered by AdmReadIndexerParms do.
  if (!wholeNumber(line.substr(keyword.size(), eq - keyword.size()), lo, hi, &v)) return false;
  *n = v;
  return true;
}

}  // namespace

AdmIndexerParms& AdmParms() {
  // One state for the whole process, built at the first call. References to it remain valid, which
  // is why functions here can hold p across calls that change the tables.
  static AdmIndexerParms state;
  return state;
}

// ---- Text operations ------------------------------------------------------------------

std::vector<std::string> AdmParmLines(std::string_view text, bool crToo) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == '\n' || (crToo && text[i] == '\r')) {
      // Empty lines are dropped, so the two characters of CR LF yield one line end when crToo is
      // set. Without crToo a CR stays as the last character of its line.
      if (i > start) lines.emplace_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return lines;
}

bool AdmIsParmCommentLine(std::string_view line) {
  const size_t at = line.find("/*");
  if (at == std::string_view::npos) return false;
  return line.find_first_not_of(' ') == at;
}

void AdmSplitParmComment(std::string& value) {
  const size_t at = value.find("/*");
  if (at == std::string::npos) return;
  size_t from = at;
  while (from > 0 && value[from - 1] == ' ') --from;
  AdmParms().pendingComment = value.substr(from);
  value.resize(at);
}

// Works like strtok: a call with text starts a scan, calls with null continue it. The buffer and
// position are static, so only one scan can run at a time, and a returned pointer holds only until
// the next scan starts. A text over the limit ends any running scan and returns null.
const char* AdmNextParmToken(const char* text, char separator) {
  static std::string buffer;
  static size_t next = std::string::npos;
  if (text != nullptr) {
    if (std::strlen(text) > kAdmParmTokenLimit) {
      buffer.clear();
      next = std::string::npos;
      return nullptr;
    }
    buffer = text;
    next = 0;
  }
  if (next == std::string::npos || next >= buffer.size()) {
    next = std::string::npos;
    return nullptr;
  }
  const size_t end = buffer.find(separator, next);
  const size_t start = next;
  if (end == std::string::npos) {
    next = std::string::npos;
  } else {
    buffer[end] = '\0';
    next = end + 1;
  }
  // An empty piece ends the scan, not just the piece: "1:2,,5:6" returns "1:2" and then null, with
  // "5:6" never delivered. Callers that must notice this have to compare lengths, as the OFFSET
  // reader does.
  if (buffer[start] == '\0') {
    next = std::string::npos;
    return nullptr;
  }
  return buffer.c_str() + start;
}

// Takes the digits at the end of the key and returns the table index, counted from 0: "FIELD12"
// gives 11. Both a key without digits and one ending in 0 give -1, so callers must test for a
// negative result before indexing.
int AdmParseParmKeyNumber(std::string_view key) {
  size_t start = key.size();
  while (start > 0 && isDigit(key[start - 1])) --start;
  if (start == key.size()) return -1;
  const std::string_view digits = key.substr(start);
  // Nine digits are the most that surely fit an int; a tenth could overflow the sum below.
  if (digits.size() > 9) return -1;
  int n = 0;
  for (char c : digits) n = n * 10 + (c - '0');
  return n - 1;
}

// Folds everything except text between single quotes, so that x'c1',type=group becomes
// X'c1',TYPE=GROUP. Quoted literals must keep their case because they are compared with document
// text; hex digits lose nothing, as AdmHexToBytes accepts both cases.
void AdmUpperOutsideQuotes(std::string& text) {
  bool quoted = false;
  for (char& c : text) {
    if (c == '\'') {
      quoted = !quoted;
    } else if (!quoted) {
      c = static_cast<char>(QvrOs_CharToUpper(static_cast<unsigned char>(c)));
    }
  }
}

bool AdmHexToBytes(std::string_view hex, std::string& out) {
  out.clear();
  // Each byte needs two digits, so an odd count is refused rather than padded. On any failure out
  // is left empty, not half filled.
  if (hex.empty() || hex.size() % 2 != 0) return false;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) {
      out.clear();
      return false;
    }
    // "4A" gives 4 * 16 + 10 = 74.
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return true;
}

std::string AdmBytesToHex(std::string_view bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // The unsigned type matters: with a signed char a byte above 0x7F would be negative and index
  // before the digit table.
  for (unsigned char b : bytes) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0xF]);
  }
  return hex;
}

// ---- Slots and entries --------------------------------------------------------------

void AdmSetIndexerParm(const char* value, int keyword) {
  if (keyword < 0 || keyword >= kAdmKeywordCount) return;
  // Null is stored as an empty string, and empty means "not set" throughout: such a keyword gets
  // its default in the check and no line when the text is written.
  AdmParms().values[keyword] = value != nullptr ? value : "";
}

void AdmRejectIndexerParm(int keyword) {
  if (keyword < 0 || keyword >= kAdmKeywordCount) return;
  AdmIndexerParms& p = AdmParms();
  // Copied because the message needs the value before it is cleared below.
  const std::string value = p.values[keyword];
  AdmShowError(kAdmTextParmRejected,
               {GuiArgText(AdmIndexerKeywordNames[keyword]), GuiArgText(""), GuiArgText(value.c_str())});
  // Both copies are cleared, so the rejected value cannot come back from savedValues. A
  // replacement, if any, is stored by the caller afterwards and goes into values only.
  p.values[keyword].clear();
  p.savedValues[keyword].clear();
}

void AdmClearIndexerTrigger(int i) {
  if (i >= 0 && i < kAdmTriggerCount) AdmParms().triggers[i] = AdmIndexerTrigger();
}
// The comment kept for this field in fieldComments survives; only AdmClearIndexerFields clears the
// comments as well. User masks follow the same rule.
void AdmClearIndexerField(int i) {
  if (i >= 0 && i < kAdmFieldCount) AdmParms().fields[i] = AdmIndexerField();
}
void AdmClearIndexerIndex(int i) {
  if (i >= 0 && i < kAdmIndexCount) AdmParms().indexes[i] = AdmIndexerIndex();
}
void AdmClearIndexerUserMask(int i) {
  if (i >= 0 && i < kAdmUserMaskCount) AdmParms().userMasks[i] = AdmIndexerUserMask();
}
void AdmClearIndexerTriggers() {
  for (int i = 0; i < kAdmTriggerCount; ++i) AdmClearIndexerTrigger(i);
}
void AdmClearIndexerFields() {
  for (int i = 0; i < kAdmFieldCount; ++i) AdmClearIndexerField(i);
  for (std::string& c : AdmParms().fieldComments) c.clear();
}
void AdmClearIndexerIndexes() {
  for (int i = 0; i < kAdmIndexCount; ++i) AdmClearIndexerIndex(i);
}
void AdmClearIndexerUserMasks() {
  for (int i = 0; i < kAdmUserMaskCount; ++i) AdmClearIndexerUserMask(i);
  for (std::string& c : AdmParms().userMaskComments) c.clear();
}

// Empties the values, comments, tables and counts but leaves text, previousText, the converter and
// the comment layout alone. AdmLoadIndexerParms depends on that and sets the two texts itself.
void AdmClearIndexerState() {
  AdmIndexerParms& p = AdmParms();
  for (int i = 0; i < kAdmKeywordCount; ++i) {
    p.values[i].clear();
    p.savedValues[i].clear();
    p.comments[i].clear();
  }
  AdmClearIndexerTriggers();
  AdmClearIndexerFields();
  AdmClearIndexerIndexes();
  AdmClearIndexerUserMasks();
  p.triggerCount = p.fieldCount = p.indexCount = 0;
  p.pendingComment.clear();
}

// ---- Reading ------------------------------------------------------------------------

namespace {

// The keyword of a key: equal to it, or its beginning followed by a digit.
int matchKeyword(std::string_view key) {
  for (int kw = 0; kw < kAdmKeywordCount; ++kw) {
    const std::string_view name = AdmIndexerKeywordNames[kw];
    if (key == name) return kw;
    // The digit test keeps apart keywords that begin alike: "INDEX3" is INDEX, while "INDEXOBJ"
    // goes on to its own name because "O" follows. The order of the table thus does not affect the
    // match.
    if (key.size() > name.size() && key.substr(0, name.size()) == name && isDigit(key[name.size()])) return kw;
  }
  return -1;
}

void appendLine(std::string& lines, const std::string& line) {
  // The line end goes between lines and not after the last one, so callers can keep appending.
  if (!lines.empty()) lines += kCrLf;
  lines += line;
}

}  // namespace

// Distributes the lines over values[] without looking into them. It stops with a message at the
// first line that lacks a key, a value or a known keyword; what was stored from earlier lines
// stays.
bool AdmReadIndexerParms(std::string_view text) {
  AdmIndexerParms& p = AdmParms();
  for (const std::string& line : AdmParmLines(text)) {
    p.pendingComment.clear();
    if (AdmIsParmCommentLine(line)) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size()) {
      showLineError(line);
      return false;
    }
    // The key is cleaned and folded before it is compared, so keywords may be typed in any case.
    std::string key = AdmStripChar(std::string_view(line).substr(0, eq), 3, ' ');
    QvrOs_StrUpper(key.data());
    std::string value = line.substr(eq + 1);
    // The comment has to go before the blanks are stripped, or its words would be squeezed into
    // the value.
    AdmSplitParmComment(value);
    if (!isPathKey(key)) value = AdmStripChar(value, 2, ' ');
    const int kw = matchKeyword(key);
    if (kw < 0) {
      showLineError(line);
      return false;
    }
    // PRMODE is tested before isUpperKeyword, so only its three SOSI words are folded; another
    // value keeps its case.
    if (kw == kAdmKwPrMode) {
      if (iequals(value, "SOSI1") || iequals(value, "SOSI2") || iequals(value, "SOSI3")) AdmUpperOutsideQuotes(value);
    } else if (isUpperKeyword(kw)) {
      AdmUpperOutsideQuotes(value);
    }
    if (isEntryKeyword(kw)) {
      appendLine(p.values[kw], key + "=" + value);
      if (!p.pendingComment.empty()) {
        // Comments of FIELD and USERMASK lines are kept by entry number for the writers. For
        // TRIGGER and INDEX they are dropped here, since their lines get a new comment from
        // commentText when written.
        if (kw == kAdmKwField) {
          const int n = AdmParseParmKeyNumber(key);
          if (n >= 0 && n < kAdmFieldCount) p.fieldComments[n] = p.pendingComment;
        } else if (kw == kAdmKwUserMask) {
          int32_t n = 0;
          // A USERMASK line has its number in the value, not the key: in USERMASK=3,... it is the
          // part before the first comma, stored at index 2.
          if (wholeNumber(value.substr(0, value.find(',')), 1, kAdmUserMaskCount, &n))
            p.userMaskComments[n - 1] = p.pendingComment;
        }
      }
    } else {
      // When a keyword occurs twice, the later value replaces the earlier one.
      p.values[kw] = value;
      if (!p.pendingComment.empty()) p.comments[kw] = p.pendingComment;
    }
    p.pendingComment.clear();
  }
  return true;
}

// ---- Value checks ---------------------------------------------------------------------

bool AdmCheckCodePage(const char* text) {
  // Proves the code page by opening a converter from it to the client code page and closing it at
  // once. A number in range can still fail here, either because no such conversion exists or
  // because the services are unavailable.
  int32_t ccsid = 0;
  if (text == nullptr || !wholeNumber(text, 1, 99999, &ccsid)) return false;
  UconvServices* services = QvrCs_GetCodePageServices();
  if (services == nullptr) return false;
  UconvConverter* converter = nullptr;
  if (Uconv_Open(services, ccsid, QvrOs_GetAnsiCcsid(), &converter) != 0 || converter == nullptr) return false;
  Uconv_Close(converter);
  return true;
}

bool AdmCheckLineCount(const char* text) { return text != nullptr && wholeNumber(text, 1, 9999); }
bool AdmCheckNewPage(const char* text) { return text != nullptr && wholeNumber(text, 1, 12); }

bool AdmCheckFileFormatValue(const char* text, const char* kind) {
  if (text == nullptr || kind == nullptr) return false;
  const std::string_view t = text;
  // RECORD takes a length as a whole number; any other kind takes one or two bytes as 2 or 4 hex
  // digits.
  if (std::string_view(kind) == "RECORD") return wholeNumber(t, 0, 32767);
  if (t.empty() || t.size() % 2 != 0 || t.size() > 4) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

bool AdmIsShortName(const char* text) {
  if (text == nullptr) return false;
  const size_t n = std::strlen(text);
  // Letters and digits only, at most 8. An empty name passes, but AdmCheckIndexerParms never asks
  // about an empty value.
  if (n > 8) return false;
  for (size_t i = 0; i < n; ++i) {
    const int c = static_cast<unsigned char>(text[i]);
    if (!QvrOs_IsAlpha(c) && !QvrOs_IsDigit(c)) return false;
  }
  return true;
}

bool AdmIsPageCount(const char* text) { return text != nullptr && wholeNumber(text, 1, 9999); }
bool AdmIsShortText(const char* text) { return text != nullptr && std::strlen(text) < 9; }
bool AdmIsReturnCode(const char* text) { return text != nullptr && wholeNumber(text, 0, 16); }

namespace {

bool oneOf(std::string_view value, std::initializer_list<const char*> words) {
  for (const char* w : words)
    if (iequals(value, w)) return true;
  return false;
}

bool isYesOrNo(const std::string& v) { return oneOf(v, {"YES", "NO"}); }

bool charsNames(const std::string& v) {
  for (const std::string& name : splitItems(v))
    if (name.empty() || name.size() > 4) return false;
  return true;
}

bool resTypes(const std::string& v) {
  static const char* const kTypes[] = {"FDEF", "PSEG", "OVLY", "FONT", "IOCA", "BCOCA", "GOCA", "ALL", "NONE"};
  for (const std::string& item : splitItems(v)) {
    // Compared exactly, which works because RESTYPE is folded to upper case on reading. One
    // unknown item refuses the whole list.
    if (std::find_if(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return item == t; }) ==
        std::end(kTypes))
      return false;
  }
  return true;
}

bool atMostSix(const std::string& v) { return v.size() <= 6; }

// FILEFORMAT: true when kept (possibly replaced by STREAM quietly), false
// when rejected.
bool checkFileFormat(std::string& v) {
  // Three outcomes have to be told apart: "RECORD,133" is kept, "RECORD,99999" becomes STREAM
  // without a message, and "RECORDS" is rejected, so the caller shows a message and then sets
  // STREAM itself.
  static const std::string kNewLine = "STREAM,(NEWLINE=X'";
  if (iequals(v, "STREAM") || iequals(v, "RECORD")) {
    v = upper(v);
    return true;
  }
  if (istartsWith(v, "RECORD,")) {
    if (!AdmCheckFileFormatValue(v.c_str() + 7, "RECORD")) v = "STREAM";
    return true;
  }
  // The fixed beginning is 18 characters and the end two, so 22 means two hex digits and 24 means
  // four.
  if ((v.size() == 22 || v.size() == 24) && istartsWith(v, kNewLine) && v.compare(v.size() - 2, 2, "')") == 0) {
    const std::string digits = v.substr(kNewLine.size(), v.size() - kNewLine.size() - 2);
    if (!AdmCheckFileFormatValue(digits.c_str(), "STREAM")) v = "STREAM";
    return true;
  }
  return false;
}

// A missing value and a rejected one can end differently: CPGID becomes 850 when absent but 500
// after a rejection.
struct KeywordCheck {
  int keyword;
  std::function<bool(const std::string&)> valid;
  const char* absent;    // stored when the keyword is missing; nullptr none
  const char* replaced;  // stored after a rejection; nullptr leaves it empty
};

}  // namespace

bool AdmCheckIndexerParms() {
  AdmIndexerParms& p = AdmParms();
  // Builds a check that accepts one of the given words in any case. The words are copied into the
  // closure because the array behind an initializer_list is gone by the time the check runs.
  auto word = [](std::initializer_list<const char*> words) {
    std::vector<std::string> list(words.begin(), words.end());
    return [list](const std::string& v) {
      return std::any_of(list.begin(), list.end(), [&](const std::string& w) { return iequals(v, w); });
    };
  };
  // The rows run from top to bottom, so this is also the order of the messages. Keywords without a
  // row, such as GROUPNAME or FONTLIB, keep whatever value they have.
  const KeywordCheck checks[] = {
      {kAdmKwConvert, isYesOrNo, "YES", "YES"},
      {kAdmKwLineCnt, [](const std::string& v) { return AdmCheckLineCount(v.c_str()); }, nullptr, nullptr},
      {kAdmKwFileFormat, nullptr, "STREAM", "STREAM"},
      {kAdmKwCc, isYesOrNo, "YES", "YES"},
      {kAdmKwCcType, word({"A", "M", "Z"}), "Z", "Z"},
      {kAdmKwNewPage, [](const std::string& v) { return AdmCheckNewPage(v.c_str()); }, nullptr, nullptr},
      {kAdmKwTrc, isYesOrNo, "NO", "NO"},
      {kAdmKwMcf2Ref, word({"CPCS", "CF"}), "CPCS", "CPCS"},
      {kAdmKwPrMode, [](const std::string& v) { return AdmIsShortName(v.c_str()); }, nullptr, nullptr},
      {kAdmKwCpgid, [](const std::string& v) { return AdmCheckCodePage(v.c_str()); }, "850", "500"},
      {kAdmKwChars, charsNames, nullptr, nullptr},
      {kAdmKwResType, resTypes, "NONE", "NONE"},
      {kAdmKwFormDef, [](const std::string& v) { return AdmIsShortText(v.c_str()); }, nullptr, nullptr},
      {kAdmKwPageDef, [](const std::string& v) { return AdmIsShortText(v.c_str()); }, nullptr, nullptr},
      {kAdmKwGroupMaxPages, [](const std::string& v) { return AdmIsPageCount(v.c_str()); }, nullptr, nullptr},
      {kAdmKwKvfPageNames, isYesOrNo, "NO", "NO"},
      {kAdmKwUniqueBngs, isYesOrNo, "YES", "YES"},
      {kAdmKwInsertImm, isYesOrNo, "NO", "NO"},
      {kAdmKwImageOut, word({"IOCA", "ASIS"}), "ASIS", "ASIS"},
      {kAdmKwIndexStartBy, [](const std::string& v) { return AdmIsPageCount(v.c_str()); }, "1", "1"},
      {kAdmKwIndexObj, word({"GROUP", "ALL"}), "GROUP", "GROUP"},
      {kAdmKwInputData, word({"LINEAFP", "LINEXEROX"}), nullptr, nullptr},
      {kAdmKwXcLib, atMostSix, nullptr, nullptr},
      {kAdmKwXjdl, atMostSix, nullptr, nullptr},
      {kAdmKwXafpRc, [](const std::string& v) { return AdmIsReturnCode(v.c_str()); }, nullptr, nullptr},
      {kAdmKwXjde, atMostSix, nullptr, nullptr},
      {kAdmKwXspacing, word({"NONE", "WORD", "CHAR"}), nullptr, nullptr},
      {kAdmKwXzDump, isYesOrNo, nullptr, nullptr},
      {kAdmKwXaccount, isYesOrNo, nullptr, nullptr},
      {kAdmKwXtrBlanks, isYesOrNo, nullptr, nullptr},
  };
  bool ok = true;
  for (const KeywordCheck& c : checks) {
    std::string& value = p.values[c.keyword];
    if (value.empty()) {
      // Filling in a default is not a failure and leaves the result true.
      if (c.absent != nullptr) AdmSetIndexerParm(c.absent, c.keyword);
      continue;
    }
    // FILEFORMAT goes its own way because its check may rewrite the value, while the others
    // receive it as const. Its row holds an empty function, and calling that would throw.
    const bool valid = c.keyword == kAdmKwFileFormat ? checkFileFormat(value) : c.valid(value);
    if (valid) continue;
    AdmRejectIndexerParm(c.keyword);
    if (c.replaced != nullptr) AdmSetIndexerParm(c.replaced, c.keyword);
    // The loop goes on, so one pass reports all rejected keywords.
    ok = false;
  }
  return ok;
}

// ---- The kind readers -------------------------------------------------------------------

namespace {

// Cuts text at the first comma: the piece before it, the rest after it (none
// when there is no comma).
bool cutAtComma(std::string_view& rest, std::string_view& piece) {
  // The result says whether a comma was found, which callers use in two ways: to insist that more
  // follows, or to learn whether an option list is present. "5,1,X'C1'" gives the piece "5" and
  // leaves "1,X'C1'".
  const size_t comma = rest.find(',');
  if (comma == std::string_view::npos) {
    piece = rest;
    rest = std::string_view();
    return false;
  }
  piece = rest.substr(0, comma);
  rest = rest.substr(comma + 1);
  return true;
}

bool inParens(std::string_view text, std::string_view& inside) {
  if (text.size() < 2 || text.front() != '(' || text.back() != ')') return false;
  inside = text.substr(1, text.size() - 2);
  return true;
}

// Reads record,column,string and an optional list in parentheses. Numbers are stored as the text
// that was written. The entry is filled along the way, so after a false result it may be half set;
// readEntries clears it then.
bool parseTrigger(int n, std::string_view value, AdmIndexerTrigger& t) {
  std::string_view rest = value, record, column, string;
  if (!cutAtComma(rest, record) || record.empty()) return false;
  // Trigger 1 must search every record, so it accepts "*" alone; the others may also name a record
  // from 0 to 255.
  if (record != "*" && (n == 1 || !wholeNumber(record, 0, 255))) return false;
  if (!cutAtComma(rest, column) || column.empty() || !starOrNumber(column, 0, 32756)) return false;
  const bool hasOptions = cutAtComma(rest, string);
  if (string.size() < 3) return false;
  if (string.front() == 'X' && string.size() <= 3) return false;
  ParmString s;
  if (!readString(string, s)) return false;
  t.record = std::string(record);
  t.column = std::string(column);
  t.text = s.client;
  t.commentText = s.client;
  t.writtenText = s.written;
  t.isHex = s.isHex;
  if (hasOptions) {
    std::string_view inside;
    if (!inParens(rest, inside)) return false;
    for (const std::string& item : splitItems(inside)) {
      if (istartsWith(item, "TYPE=")) {
        const std::string type = upper(item.substr(5));
        if (type != "GROUP" && type != "FLOAT") return false;
        t.type = type;
      } else if (istartsWith(item, "RECORDRANGE=")) {
        std::string_view range;
        // The range only makes sense where the record is open, hence the "*". The 12 is the length
        // of "RECORDRANGE=".
        if (record != "*" || !inParens(std::string_view(item).substr(12), range)) return false;
        std::string_view first, last;
        if (!cutAtComma(range, first)) return false;
        last = range;
        int32_t a = 0, b = 0;
        if (!wholeNumber(first, 0, 255, &a) || !wholeNumber(last, 0, 255, &b) || a > b) return false;
        t.rangeFirst = std::string(first);
        t.rangeLast = std::string(last);
      } else {
        return false;
      }
    }
  }
  // The rules on type come after the options because TYPE and RECORDRANGE may stand in either
  // order. From trigger 2 on, a GROUP trigger with record "*" needs a range; a FLOAT trigger needs
  // "*" and no range; trigger 1 is always GROUP.
  if (t.type.empty()) t.type = "GROUP";
  if (n >= 2 && t.record == "*" && t.type == "GROUP" && t.rangeFirst.empty()) return false;
  if (t.type == "FLOAT" && (t.record != "*" || !t.rangeFirst.empty())) return false;
  if (n == 1 && t.type != "GROUP") return false;
  // Column 0 means any column; "05" is the number 5 and stays.
  int32_t col = 0;
  if (t.column[0] == '0' && wholeNumber(t.column, 0, 0, &col)) t.column = "*";
  return true;
}

// Looks into the trigger table, so its answer is only meaningful once AdmReadTriggerParm has run.
bool triggerInUse(std::string_view number) {
  int32_t t = 0;
  return wholeNumber(number, 1, kAdmTriggerCount, &t) && AdmParms().triggers[t - 1].inUse();
}

// Accepts two forms: a constant, recognized by its quote or X, or record,column,length with
// options. The second form divides again into fields tied to a trigger and fields with OFFSET and
// MASK, and the checks at the end keep these two apart.
bool parseField(std::string_view value, AdmIndexerField& f) {
  if (!value.empty() && (value.front() == '\'' || value.front() == 'X')) {
    ParmString s;
    if (!readString(value, s) || s.client.empty()) return false;
    f.constantText = s.client;
    f.constantWritten = s.written;
    f.constantIsHex = s.isHex;
    f.commentText = s.client;
    return true;
  }
  std::string_view rest = value, record, column, length;
  if (!cutAtComma(rest, record) || !starOrNumber(record, -255, 255)) return false;
  if (!cutAtComma(rest, column) || !starOrNumber(column, -32756, 32756)) return false;
  const bool hasOptions = cutAtComma(rest, length);
  int32_t len = 0;
  if (!wholeNumber(length, 1, 250, &len)) return false;
  f.record = std::string(record);
  f.column = std::string(column);
  f.length = std::string(length);
  bool hasDefault = false;
  if (hasOptions) {
    std::string_view inside;
    if (!inParens(rest, inside)) return false;
    for (const std::string& item : splitItems(inside)) {
      const std::string_view it = item;
      if (istartsWith(it, "TRIGGER=")) {
        if (!triggerInUse(it.substr(8))) return false;
        int32_t t = 0;
        wholeNumber(it.substr(8), 1, kAdmTriggerCount, &t);
        // Stored from the number and not the text, so "01" becomes "1".
        f.trigger = std::to_string(t);
      } else if (istartsWith(it, "DEFAULT=")) {
        const std::string_view d = it.substr(8);
        ParmString s;
        if (d.size() < 3 || !readString(d, s)) return false;
        f.defaultText = s.client;
        f.defaultWritten = s.written;
        f.defaultIsHex = s.isHex;
        f.commentText = s.client;
        hasDefault = true;
      } else if (istartsWith(it, "OFFSET=")) {
        std::string_view list;
        if (!inParens(it.substr(7), list) || list.empty() || list.back() == ',') return false;
        const std::string copy(list);
        int pieces = 0;
        size_t seen = 0;
        for (const char* piece = AdmNextParmToken(copy.c_str(), ','); piece != nullptr;
             piece = AdmNextParmToken(nullptr, ',')) {
          const std::string_view pc = piece;
          // Counts the piece and its comma. For "1:3,7:9" this adds 4 and 4, one more than the 7
          // characters of the list, since the last piece has no comma.
          seen += pc.size() + 1;
          const size_t colon = pc.find(':');
          int32_t a = 0, b = 0;
          // A piece must be exactly as wide as the field: with length 3, "1:3" and "7:9" fit and
          // "1:4" does not.
          if (colon == std::string_view::npos || !wholeNumber(pc.substr(0, colon), 1, 32756, &a) ||
              !wholeNumber(pc.substr(colon + 1), 1, 32756, &b) || a > b || b - a + 1 != len)
            return false;
          if (++pieces > 8) return false;
        }
        // An empty piece stops the scan early: ",," leaves pieces unread.
        if (pieces == 0 || seen != copy.size() + 1) return false;
        f.offsets = copy;
      } else if (istartsWith(it, "MASK=")) {
        const std::string_view m = it.substr(5);
        if (m.size() < 2 || m.front() != '\'' || m.back() != '\'') return false;
        const std::string_view mask = m.substr(1, m.size() - 2);
        // The mask has one character for each position of the field, so its size must equal the
        // length.
        if (mask.find('\'') != std::string_view::npos || static_cast<int32_t>(mask.size()) != len) return false;
        f.mask = std::string(mask);
      } else if (istartsWith(it, "ORDER=")) {
        const std::string order = upper(it.substr(6));
        if (order != "BYROW" && order != "BYCOL") return false;
        // The keyword is stored along with the word because AdmWriteFieldParms puts this text into
        // the line unchanged.
        f.order = "ORDER=" + order;
      } else if (istartsWith(it, "BASE=")) {
        const std::string base = upper(it.substr(5));
        if (base != "0" && base != "TRIGGER") return false;
        f.base = base;
      } else {
        return false;
      }
    }
  }
  // TRIGGER excludes OFFSET, MASK and ORDER. Without TRIGGER, OFFSET and MASK come together or not
  // at all.
  if (!f.trigger.empty()) {
    if (!f.offsets.empty() || !f.mask.empty() || !f.order.empty()) return false;
  } else if (f.offsets.empty() != f.mask.empty()) {
    return false;
  }
  if (!f.offsets.empty() && f.order.empty()) f.order = "ORDER=BYROW";
  if (!f.offsets.empty() && hasDefault) return false;
  // A field without offsets belongs to a trigger, by default 1 with base 0, and that trigger must
  // exist. This is why even a plain "0,1,10" fails when no trigger was read. A field with offsets
  // must leave its record open.
  if (f.offsets.empty()) {
    if (f.trigger.empty()) f.trigger = "1";
    if (f.base.empty()) f.base = "0";
    if (!triggerInUse(f.trigger)) return false;
  } else if (f.record != "*") {
    return false;
  }
  int32_t col = 0;
  // A column of 0 or below is relative and needs BASE=TRIGGER: "0,-5,10,(TRIGGER=2,BASE=TRIGGER)"
  // passes when trigger 2 is in use, and the same line with BASE=0 is refused.
  const bool columnFromOne = f.column == "*" || (wholeNumber(f.column, 1, 32756, &col));
  if (!columnFromOne && f.base == "0") return false;
  return true;
}

int fieldLength(const AdmIndexerField& f) {
  // A constant has no length of its own, so its client bytes count.
  if (f.isConstant()) return static_cast<int>(f.constantText.size());
  int32_t len = 0;
  wholeNumber(f.length, 1, 250, &len);
  return len;
}

// Expects the name, then one or more FIELDn, then at most one list in parentheses. The fields must
// be in the table already, because their lengths, triggers and kinds decide what the index may be.
bool parseIndex(int n, std::string_view value, AdmIndexerIndex& x) {
  const std::vector<std::string> items = splitItems(value);
  if (items.size() < 2) return false;
  const std::string& name = items[0];
  ParmString s;
  if (name.size() < 3 || !readString(name, s) || s.client.empty()) return false;
  const AdmIndexerParms& p = AdmParms();
  size_t i = 1;
  std::string fields;
  int total = 0, count = 0;
  bool transaction = false;
  const AdmIndexerField* first = nullptr;
  for (; i < items.size() && istartsWith(items[i], "FIELD"); ++i) {
    int32_t f = 0;
    if (!wholeNumber(std::string_view(items[i]).substr(5), 1, kAdmFieldCount, &f)) return false;
    const AdmIndexerField& field = p.fields[f - 1];
    // An index may not refer to an empty field entry, so a field has to be defined before the
    // index that uses it.
    if (!field.inUse()) return false;
    if (first == nullptr) first = &field;
    transaction = transaction || field.isTransaction();
    total += fieldLength(field);
    ++count;
    if (!fields.empty()) fields += ',';
    fields += items[i];
  }
  // The joined fields may not exceed 250 bytes: two of 100 and one of 50 just fit. A transaction
  // field must be the only one of its index.
  if (count == 0 || total > 250 || (transaction && count != 1)) return false;
  if (i < items.size()) {
    std::string_view inside;
    // The option list has to be the last item; a field after it refuses the line.
    if (i + 1 != items.size() || !inParens(items[i], inside)) return false;
    for (const std::string& item : splitItems(inside)) {
      if (istartsWith(item, "TYPE=")) {
        const std::string type = upper(item.substr(5));
        if (!oneOf(type, {"GROUP", "PAGE", "GROUPRANGE", "PAGERANGE"})) return false;
        x.type = type;
      } else if (istartsWith(item, "BREAK=")) {
        const std::string brk = upper(item.substr(6));
        if (brk != "YES" && brk != "NO") return false;
        x.breakOption = brk;
      } else {
        return false;
      }
    }
  }
  if (x.type.empty()) x.type = "GROUP";
  // BREAK exists for GROUP alone, where it defaults to YES. For the other types it must be absent,
  // which the next test enforces.
  if (x.type == "GROUP" && x.breakOption.empty()) x.breakOption = "YES";
  if (x.type != "GROUP" && !x.breakOption.empty()) return false;
  if (transaction && x.type != "GROUPRANGE" && x.type != "PAGERANGE") return false;
  // A PAGE index takes its place from its first field, which must be no constant and must hang on
  // a FLOAT trigger.
  if (x.type == "PAGE") {
    int32_t t = 0;
    if (first->isConstant() || !wholeNumber(first->trigger, 1, kAdmTriggerCount, &t) ||
        p.triggers[t - 1].type != "FLOAT")
      return false;
  }
  // Names are compared in client form, so a hex name and a quoted one count as equal when they
  // mean the same text. The entry's own slot is left out.
  for (int k = 0; k < kAdmIndexCount; ++k)
    if (k != n - 1 && p.indexes[k].inUse() && p.indexes[k].name == s.client) return false;
  x.name = s.client;
  x.nameWritten = s.written;
  x.nameIsHex = s.isHex;
  x.commentText = s.client;
  x.fields = fields;
  return true;
}

// Runs the parse over every line of a kind's value; the entry of a failing
// line is cleared and the line reported.
template <class Entry, size_t N>
bool readEntries(int keyword, std::array<Entry, N>& entries, int* count,
                 bool (*parse)(int, std::string_view, Entry&)) {
  const std::string_view name = AdmIndexerKeywordNames[keyword];
  *count = 0;
  const std::string lines = AdmParms().values[keyword];
  for (const std::string& line : AdmParmLines(lines)) {
    int n = 0;
    if (!entryNumber(line, name, 1, static_cast<int>(N), &n)) {
      showLineError(line);
      return false;
    }
    // Starts from an empty entry, so when a number occurs twice nothing of the first line shows
    // through in the second.
    entries[n - 1] = Entry();
    if (!parse(n, std::string_view(line).substr(line.find('=') + 1), entries[n - 1])) {
      // The parsers fill the entry before their last checks, so a refused line would otherwise
      // leave a partial entry that counts as in use. Entries of earlier lines stay.
      entries[n - 1] = Entry();
      showLineError(line);
      return false;
    }
    ++*count;
  }
  return true;
}

// Gives parseField the signature readEntries calls; the rules for a field do not depend on its
// number.
bool parseFieldN(int, std::string_view value, AdmIndexerField& f) { return parseField(value, f); }

}  // namespace

bool AdmReadTriggerParm() {
  AdmIndexerParms& p = AdmParms();
  if (!readEntries(kAdmKwTrigger, p.triggers, &p.triggerCount, parseTrigger)) return false;
  // Without trigger 1 the other triggers are discarded too, and this still counts as success.
  // Fields that name a trigger, or fall back to trigger 1, will then be refused by
  // AdmReadFieldParm.
  if (!p.triggers[0].inUse()) {
    AdmClearIndexerTriggers();
    p.values[kAdmKwTrigger].clear();
    p.triggerCount = 0;
  }
  return true;
}

bool AdmReadFieldParm() {
  AdmIndexerParms& p = AdmParms();
  return readEntries(kAdmKwField, p.fields, &p.fieldCount, parseFieldN);
}

bool AdmReadIndexParm() {
  AdmIndexerParms& p = AdmParms();
  return readEntries(kAdmKwIndex, p.indexes, &p.indexCount, parseIndex);
}

// Has its own loop because the number stands in the value: USERMASK=2,'@','AB' sets entry 2 to the
// symbol @ and the mask AB. The pieces are views into the line and must be copied into the entry
// before the next turn.
bool AdmReadUserMaskParm() {
  AdmIndexerParms& p = AdmParms();
  for (const std::string& line : AdmParmLines(std::string(p.values[kAdmKwUserMask]))) {
    const size_t eq = line.find('=');
    int32_t n = 0;
    bool ok = eq != std::string::npos && line.compare(0, eq, "USERMASK") == 0;
    std::string_view rest = ok ? std::string_view(line).substr(eq + 1) : std::string_view();
    std::string_view number, symbol, mask;
    if (ok) ok = cutAtComma(rest, number) && wholeNumber(number, 1, kAdmUserMaskCount, &n);
    if (ok) {
      AdmClearIndexerUserMask(n - 1);
      ok = cutAtComma(rest, symbol) && symbol.size() == 3 && symbol.front() == '\'' && symbol.back() == '\'' &&
           symbol[1] != '\'';
    }
    for (int k = 0; ok && k < n - 1; ++k)
      if (p.userMasks[k].symbol == symbol[1]) ok = false;
    if (ok) {
      // The mask is the last piece, so a further comma refuses the line, as do an empty mask and a
      // quote inside it.
      ok = !cutAtComma(rest, mask) && mask.size() >= 3 && mask.front() == '\'' && mask.back() == '\'' &&
           mask.substr(1, mask.size() - 2).find('\'') == std::string_view::npos;
    }
    if (!ok) {
      // n is still 0 when the number itself could not be read, and there is no entry to clear
      // then.
      if (n >= 1) AdmClearIndexerUserMask(n - 1);
      showLineError(line);
      return false;
    }
    p.userMasks[n - 1].symbol = symbol[1];
    p.userMasks[n - 1].mask = std::string(mask.substr(1, mask.size() - 2));
  }
  return true;
}

// ---- Writing ------------------------------------------------------------------------------

bool AdmWriteTriggerParms() {
  AdmIndexerParms& p = AdmParms();
  std::string lines;
  for (int i = 0; i < kAdmTriggerCount; ++i) {
    const AdmIndexerTrigger& t = p.triggers[i];
    if (!t.inUse()) continue;
    std::string hex;
    if (!writeString(t.text, hex)) return false;
    std::string line = "TRIGGER" + std::to_string(i + 1) + "=" + t.record + "," + t.column + ",X'" + hex +
                       "',(TYPE=" + t.type;
    if (!t.rangeFirst.empty()) line += ",RECORDRANGE=(" + t.rangeFirst + "," + t.rangeLast + ")";
    line += ")";
    appendLine(lines, withComment(line, t.commentText));
  }
  p.values[kAdmKwTrigger] = lines;
  return true;
}

bool AdmWriteFieldParms() {
  AdmIndexerParms& p = AdmParms();
  std::string lines;
  for (int i = 0; i < kAdmFieldCount; ++i) {
    const AdmIndexerField& f = p.fields[i];
    if (!f.inUse()) continue;
    const std::string head = "FIELD" + std::to_string(i + 1) + "=";
    std::string hex;
    if (f.isConstant()) {
      if (!writeString(f.constantText, hex)) return false;
      appendLine(lines, head + "X'" + hex + "'   /* " + commentSafe(f.commentText) + " */");
      continue;
    }
    const std::string place = head + f.record + "," + f.column + "," + f.length + ",";
    // Only a line with a default or constant gets a generated comment, showing its text in
    // readable form.
    if (!f.trigger.empty() && !f.defaultText.empty()) {
      if (!writeString(f.defaultText, hex)) return false;
      appendLine(lines, withComment(place + "(TRIGGER=" + f.trigger + ",BASE=" + f.base + ",DEFAULT=X'" + hex + "')",
                                    f.commentText));
    } else if (!f.trigger.empty()) {
      // The kept comment already begins with the blanks that preceded it, so none are added.
      appendLine(lines, place + "(TRIGGER=" + f.trigger + ",BASE=" + f.base + ")" + p.fieldComments[i]);
    } else {
      appendLine(lines, place + "(OFFSET=(" + f.offsets + "),MASK='" + f.mask + "'," + f.order + ")" +
                            p.fieldComments[i]);
    }
  }
  p.values[kAdmKwField] = lines;
  return true;
}

bool AdmWriteIndexParms() {
  AdmIndexerParms& p = AdmParms();
  std::string lines;
  for (int i = 0; i < kAdmIndexCount; ++i) {
    const AdmIndexerIndex& x = p.indexes[i];
    if (!x.inUse()) continue;
    std::string hex;
    if (!writeString(x.name, hex)) return false;
    std::string line = "INDEX" + std::to_string(i + 1) + "=X'" + hex + "'," + x.fields + ",(TYPE=" + x.type;
    // parseIndex refuses BREAK for other types, so writing it there would produce a line that
    // cannot be read again.
    if (x.type == "GROUP" && !x.breakOption.empty()) line += ",BREAK=" + x.breakOption;
    line += ")";
    appendLine(lines, withComment(line, x.commentText));
  }
  p.values[kAdmKwIndex] = lines;
  return true;
}

bool AdmWriteUserMaskParms() {
  AdmIndexerParms& p = AdmParms();
  std::string lines;
  for (int i = 0; i < kAdmUserMaskCount; ++i) {
    const AdmIndexerUserMask& m = p.userMasks[i];
    if (!m.inUse()) continue;
    // Symbol and mask go out as they are, without conversion and without hex, just as they were
    // read.
    appendLine(lines, "USERMASK=" + std::to_string(i + 1) + ",'" + std::string(1, m.symbol) + "','" + m.mask + "'" +
                          p.userMaskComments[i]);
  }
  p.values[kAdmKwUserMask] = lines;
  return true;
}

// Writes the set keywords in the order of the name table, with a line end after each, the last one
// included. Used when there is no earlier text whose layout could be kept.
void AdmWriteIndexerParms() {
  AdmIndexerParms& p = AdmParms();
  std::string out;
  for (int kw = 0; kw < kAdmKeywordCount; ++kw) {
    const std::string& v = p.values[kw];
    if (v.empty()) continue;
    if (isEntryKeyword(kw)) {
      // The value of an entry keyword consists of finished lines with keyword and comment, so
      // neither is added.
      out += v;
    } else {
      out += std::string(AdmIndexerKeywordNames[kw]) + "=" + v;
      if (!p.comments[kw].empty()) out += "   " + p.comments[kw];
    }
    out += kCrLf;
  }
  // With nothing to write, the text in the state stays as it was.
  if (!out.empty()) p.text = out;
}

namespace {

// The entry number of a line of a kind (from 1), or 0.
int entryLineNumber(int kw, std::string_view key, std::string_view value) {
  int32_t n = 0;
  if (kw == kAdmKwUserMask) {
    wholeNumber(AdmStripChar(value.substr(0, value.find(',')), 3, ' '), 1, kAdmUserMaskCount, &n);
    return n;
  }
  const size_t len = std::strlen(AdmIndexerKeywordNames[kw]);
  // wholeNumber leaves n at 0 when it fails, and callers read 0 as "no entry".
  wholeNumber(key.substr(len), 1, kw == kAdmKwTrigger ? kAdmTriggerCount : kAdmFieldCount, &n);
  return n;
}

}  // namespace

void AdmMergeIndexerParms() {
  AdmIndexerParms& p = AdmParms();
  // The current lines of the kinds, by entry number.
  std::array<std::vector<std::string>, kAdmKeywordCount> current;
  for (int kw : {kAdmKwTrigger, kAdmKwField, kAdmKwIndex, kAdmKwUserMask}) {
    // Entry numbers index the vector directly and slot 0 stays empty. The size must exceed the
    // largest number entryLineNumber can return, which has to be remembered if one of the table
    // sizes changes.
    current[kw].assign(kAdmFieldCount + 1, std::string());
    for (const std::string& line : AdmParmLines(p.values[kw])) {
      const size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      const int n = entryLineNumber(kw, std::string_view(line).substr(0, eq), std::string_view(line).substr(eq + 1));
      if (n > 0) current[kw][n] = line;
    }
  }
  std::array<bool, kAdmKeywordCount> written{};
  std::array<std::vector<bool>, kAdmKeywordCount> entryWritten;
  for (auto& w : entryWritten) w.assign(kAdmFieldCount + 1, false);
  std::vector<std::string> out;
  for (const std::string& line : AdmParmLines(p.previousText)) {
    const size_t eq = line.find('=');
    if (AdmIsParmCommentLine(line) || eq == std::string::npos || eq == 0) {
      out.push_back(line);
      continue;
    }
    std::string key = AdmStripChar(std::string_view(line).substr(0, eq), 3, ' ');
    QvrOs_StrUpper(key.data());
    const int kw = matchKeyword(key);
    if (kw < 0) {
      out.push_back(line);
      continue;
    }
    if (isEntryKeyword(kw)) {
      if (kw == kAdmKwUserMask && key != "USERMASK") {
        out.push_back(line);
        continue;
      }
      const int n = entryLineNumber(kw, key, std::string_view(line).substr(eq + 1));
      // Only the first line with a given number is replaced. A second one with the same number is
      // dropped, and so is the line of a deleted entry, whose current text is empty.
      if (n > 0 && !entryWritten[kw][n] && !current[kw][n].empty()) {
        out.push_back(current[kw][n]);
        entryWritten[kw][n] = true;
      }
      continue;
    }
    // A keyword that was cleared loses its line, and a repeated one is written once, at its first
    // place.
    if (p.values[kw].empty() || written[kw]) continue;
    p.pendingComment.clear();
    std::string value = line.substr(eq + 1);
    AdmSplitParmComment(value);
    // The blanks before a comment stand in the comment already; kept in the
    // value too, a path value would grow by them with every save.
    std::string kept = p.values[kw];
    if (!p.pendingComment.empty()) kept.erase(kept.find_last_not_of(' ') + 1);
    out.push_back(std::string(AdmIndexerKeywordNames[kw]) + "=" + kept + p.pendingComment);
    p.pendingComment.clear();
    written[kw] = true;
  }
  // Picks up what the previous text did not contain, in the order of the name table and, within a
  // kind, by number.
  for (int kw = 0; kw < kAdmKeywordCount; ++kw) {
    if (isEntryKeyword(kw)) {
      for (size_t n = 1; n < current[kw].size(); ++n)
        if (!current[kw][n].empty() && !entryWritten[kw][n]) out.push_back(current[kw][n]);
    } else if (!p.values[kw].empty() && !written[kw]) {
      out.push_back(std::string(AdmIndexerKeywordNames[kw]) + "=" + p.values[kw] + p.comments[kw]);
    }
  }
  std::string text;
  for (const std::string& line : out) appendLine(text, line);
  p.text = text;
}

// ---- The editors' sequences ---------------------------------------------------------

namespace {

int32_t documentCodePage() {
  // The default holds both when CPGID is empty and when it is no valid number.
  int32_t ccsid = 850;
  const std::string& v = AdmParms().values[kAdmKwCpgid];
  if (!v.empty()) wholeNumber(v, 1, 99999, &ccsid);
  return ccsid;
}

}  // namespace

// Expects the parameter text in p.text and moves it to previousText, where the merge of a later
// save finds it; p.text is empty afterwards. On false the state can be partly filled.
bool AdmLoadIndexerParms(UconvServices* services) {
  AdmIndexerParms& p = AdmParms();
  const std::string text = p.text;
  AdmClearIndexerState();
  p.previousText = text;
  p.text.clear();
  if (!AdmReadIndexerParms(text)) return false;
  // The result is ignored on purpose of continuing: rejected values have been reported and
  // replaced or emptied by now. It must run before the converter is opened, because it settles
  // CPGID.
  AdmCheckIndexerParms();
  UconvConverter* converter = nullptr;
  // Converts from the document code page to the client one; saving opens the opposite direction.
  if (services == nullptr || Uconv_Open(services, documentCodePage(), QvrOs_GetAnsiCcsid(), &converter) != 0) return false;
  UconvConverter* const previous = p.converter;
  p.converter = converter;
  bool ok = true;
  // The order is binding: parseField looks up triggers, and parseIndex looks up fields and
  // triggers. After the first failure the remaining kinds are not read.
  if (ok && !p.values[kAdmKwTrigger].empty()) ok = AdmReadTriggerParm();
  if (ok && !p.values[kAdmKwField].empty()) ok = AdmReadFieldParm();
  if (ok && !p.values[kAdmKwIndex].empty()) ok = AdmReadIndexParm();
  if (ok && !p.values[kAdmKwUserMask].empty()) ok = AdmReadUserMaskParm();
  // Put back before the close, so the state never points to a closed converter.
  p.converter = previous;
  Uconv_Close(converter);
  return ok;
}

bool AdmSaveIndexerParms(UconvServices* services) {
  AdmIndexerParms& p = AdmParms();
  UconvConverter* converter = nullptr;
  // If no converter can be opened, the tables are not written and the entry lines already in
  // values[] are used as they stand.
  if (services != nullptr && Uconv_Open(services, QvrOs_GetAnsiCcsid(), documentCodePage(), &converter) == 0) {
    // The four values are rebuilt only when every one of them converts.
    const std::array<std::string, kAdmKeywordCount> before = p.values;
    UconvConverter* const previous = p.converter;
    p.converter = converter;
    const bool ok = AdmWriteTriggerParms() && AdmWriteFieldParms() && AdmWriteIndexParms() && AdmWriteUserMaskParms();
    p.converter = previous;
    Uconv_Close(converter);
    if (!ok) {
      // The writers that succeeded before the failing one have already replaced their values, so
      // all are restored. p.text is not changed on this path.
      p.values = before;
      return false;
    }
  }
  // A text from an earlier load is updated in place to keep its layout; without one the lines are
  // written in table order.
  if (!p.previousText.empty()) {
    AdmMergeIndexerParms();
  } else {
    AdmWriteIndexerParms();
  }
  return true;
}
