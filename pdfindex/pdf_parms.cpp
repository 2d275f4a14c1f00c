// Reading the indexer's parameters.
//
// The unit and the coordinates as read belong to one reading: a second run
// in the same process starts again from inches.
#include "pdfindex/pdf_parms.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "pdfindex/pdf_frame.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrmsg.h"

namespace ostrell::pdf {
namespace {

using Raw = std::array<float, 4>;  // ul.h, ul.v, lr.h, lr.v in the unit as read

// Turns the parameter file and the command line into one checked IndexParameters.
// parseParameters() gathers the lines, prepares and echoes each, and parseLine() picks the parser
// for its keyword. The parsers fill the definitions but leave coordinates here as read, because
// the unit may be named on a later line. Only after the last line are they converted to twips, the
// defaults filled in and the file names checked against each other.
struct Reading {
  IndexParameters& p;
  // One of 'I' (inches), 'C' (centimetres) or 'M' (millimetres). The last COORDINATES line decides
  // for all windows, including those read before it.
  char unit = 'I';
  // Definitions are numbered from 1, so slot 0 stays empty here and in fieldRaw.
  std::array<Raw, kTriggerCount + 1> triggerRaw{};
  std::array<Raw, kFieldCount + 1> fieldRaw{};
};

// The parsers only answer with a reason; parseLine() turns it into a message, so a bad line is
// reported in one place.
enum class Verdict { Ok, Silent, NonNumeric, Syntax, Unknown, NoMemory };

std::string upperCopy(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(QvrOs_CharToUpper(c));
  return out;
}

// Only the beginning is compared, so whatever follows the prefix is left for the caller to judge.
bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (QvrOs_CharToUpper(s[i]) != QvrOs_CharToUpper(prefix[i])) {
      return false;
    }
  }
  return true;
}

// Only blanks need stripping, since prepare() has already turned other white space into blanks.
// The result points into the caller's text and must not outlive it.
std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Blanks inside go too, so "TRIGGER 1" and "TRIGGER1" become the same key.
std::string withoutBlanks(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out += c;
  }
  return out;
}

// A line as the parser sees it: white space as blanks, no comment, no
// trailing blanks, and a blank in front of a leading '='.
std::string prepare(std::string_view raw) {
  std::string line;
  if (!raw.empty() && raw.front() == '=') line = " ";
  line.append(raw);
  for (char& c : line) {
    // The file is read in binary, so a carriage return at the line's end arrives here and goes
    // with the trailing blanks. The cast matters because isspace is undefined for negative char
    // values.
    if (std::isspace(static_cast<unsigned char>(c))) c = ' ';
  }
  if (std::size_t comment = line.find("/*"); comment != std::string::npos) line.resize(comment);
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// A coordinate: a decimal number written in at most seven characters.
bool parseCoordinate(std::string_view text, float& out) {
  text = trim(text);
  if (text.empty() || text.size() > kCoordinateLimit) return false;
  std::string copy(text);
  char* end = nullptr;
  // Cleared first, so that the test below sees only an error of this conversion.
  errno = 0;
  out = static_cast<float>(QvrOs_StrToDC(copy.c_str(), &end));
  // The whole text must be used up: "1.5x" stops at the x and is refused. A value that is not
  // finite as a float is refused as well.
  return end != copy.c_str() && *end == '\0' && errno == 0 && std::isfinite(out);
}

// A quoted text starting just after its opening quote: two quotes stand for
// one, a single quote or the end of the line ends it; at most 254 characters.
std::string parseQuoted(std::string_view s, std::size_t pos, std::size_t* after) {
  // For 'IT''S' the result is IT'S. A missing closing quote is no error; the text then runs to the
  // end of the line.
  std::string out;
  while (pos < s.size()) {
    if (s[pos] == '\'') {
      if (pos + 1 < s.size() && s[pos + 1] == '\'') {
        if (out.size() < kTextLimit) out += '\'';
        pos += 2;
        continue;
      }
      ++pos;
      break;
    }
    // Characters past the limit are dropped but still scanned, so the position handed back lies
    // behind the closing quote even for a text that is too long.
    if (out.size() < kTextLimit) out += s[pos];
    ++pos;
  }
  if (after != nullptr) *after = pos;
  return out;
}

// UL(h,v),LR(h,v): the four numbers and the position after the last ')'.
bool parseLocation(std::string_view v, Raw& raw, std::size_t& after) {
  // Each search starts at the previous hit, which enforces the order of the punctuation. In
  // "UL(1,2),LR(3,4)" the hits are 2, 4, 6, 7, 10, 12 and 14, and after becomes 15.
  if (!startsWithNoCase(v, "ul")) return false;
  const std::size_t p1 = v.find('(');
  if (p1 == std::string_view::npos) return false;
  const std::size_t c1 = v.find(',', p1);
  if (c1 == std::string_view::npos) return false;
  const std::size_t r1 = v.find(')', c1);
  if (r1 == std::string_view::npos) return false;
  const std::size_t c2 = v.find(',', r1);
  if (c2 == std::string_view::npos) return false;
  const std::size_t p2 = v.find('(', c2);
  if (p2 == std::string_view::npos) return false;
  const std::size_t c3 = v.find(',', p2);
  if (c3 == std::string_view::npos) return false;
  const std::size_t r2 = v.find(')', c3);
  if (r2 == std::string_view::npos) return false;
  // A failure can leave raw partly filled; both callers pass a local copy and drop it then.
  if (!parseCoordinate(v.substr(p1 + 1, c1 - p1 - 1), raw[0]) ||
      !parseCoordinate(v.substr(c1 + 1, r1 - c1 - 1), raw[1]) ||
      !parseCoordinate(v.substr(p2 + 1, c3 - p2 - 1), raw[2]) ||
      !parseCoordinate(v.substr(c3 + 1, r2 - c3 - 1), raw[3])) {
    return false;
  }
  after = r2 + 1;
  return true;
}

// Empty text is refused, as are signs and blanks. Length is not checked, so callers limit it
// before converting.
bool allDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Expects the location, a page and a quoted text, separated by commas. Nothing is stored until all
// parts have passed, so a rejected line leaves an earlier definition of the same trigger
// untouched.
Verdict parseTrigger(Reading& r, int n, std::string_view v) {
  Raw raw{};
  std::size_t pos = 0;
  if (!parseLocation(v, raw, pos)) return Verdict::Syntax;
  const std::size_t pageStart = v.find(',', pos);
  if (pageStart == std::string_view::npos) return Verdict::Syntax;
  const std::size_t pageEnd = v.find(',', pageStart + 1);
  if (pageEnd == std::string_view::npos) return Verdict::Syntax;
  const std::string_view page = v.substr(pageStart + 1, pageEnd - pageStart - 1);
  int32_t offset = 0;
  if (n == 1) {
    // Trigger 1 stands on whatever page it is found on.
    if (page.find('*') == std::string_view::npos) return Verdict::Syntax;
    for (char c : page) {
      if (c >= '0' && c <= '9') return Verdict::Syntax;
    }
  } else {
    std::size_t d = 0;
    while (d < page.size() && !(page[d] >= '0' && page[d] <= '9')) ++d;
    // Everything from the first digit on must be digits, apart from blanks at the end. With no
    // digit at all this is empty and is refused below.
    const std::string_view digits = trim(page.substr(d));
    // Eight digits give at most 99999999, which fits int32_t.
    if (!allDigits(digits) || digits.size() > 8) return Verdict::Syntax;
    offset = static_cast<int32_t>(std::strtol(std::string(digits).c_str(), nullptr, 10));
  }
  const std::size_t quote = v.find('\'', pageEnd + 1);
  if (quote == std::string_view::npos) return Verdict::Syntax;
  std::string text = parseQuoted(v, quote + 1, nullptr);
  if (text.empty()) return Verdict::Syntax;
  TriggerDefinition& t = r.p.triggers[static_cast<std::size_t>(n)];
  t.text = std::move(text);
  t.page = offset;
  r.triggerRaw[static_cast<std::size_t>(n)] = raw;
  return Verdict::Ok;
}

Verdict parseFieldOptions(std::string_view s, FieldDefinition& f) {
  // The options end at the last ')' that stands after every quoted text.
  const std::size_t lastQuote = s.rfind('\'');
  const std::size_t close = s.rfind(')');
  // In MASK='A)' the last ')' belongs to the quoted text, so nothing is cut and the absent closing
  // one is tolerated.
  if (close != std::string_view::npos && (lastQuote == std::string_view::npos || close > lastQuote)) {
    s = s.substr(0, close);
  }
  std::size_t pos = 0;
  while (pos < s.size()) {
    while (pos < s.size() && s[pos] == ' ') ++pos;
    if (pos >= s.size()) break;
    const std::size_t eq = s.find('=', pos);
    if (eq == std::string_view::npos) return Verdict::Syntax;
    const std::string key = upperCopy(withoutBlanks(s.substr(pos, eq - pos)));
    std::size_t v = eq + 1;
    while (v < s.size() && s[v] == ' ') ++v;
    std::size_t valueEnd;
    // Quoted values are read by parseQuoted() because they may hold commas, which would end any
    // other value.
    if (key.starts_with("MASK") || key.starts_with("DEFAULT")) {
      if (v >= s.size() || s[v] != '\'') return Verdict::Syntax;
      std::string text = parseQuoted(s, v + 1, &valueEnd);
      if (key.starts_with("MASK")) {
        f.text = std::move(text);
        // A mask turns the located field into a masked one; its location stays in force.
        f.kind = FieldKind::Masked;
      } else {
        f.defaultText = std::move(text);
      }
    } else {
      valueEnd = s.find(',', v);
      if (valueEnd == std::string_view::npos) valueEnd = s.size();
      const std::string_view value = trim(s.substr(v, valueEnd - v));
      if (key.starts_with("BASE")) {
        if (!value.empty() && value.front() == '0') {
          f.base = 0;
        } else if (startsWithNoCase(value, "TRIGGER")) {
          // The window is then relative: the indexing run adds the left and top of the trigger's
          // found box to it.
          f.base = 1;
        } else {
          return Verdict::Syntax;
        }
      } else if (key.starts_with("TRIGGER")) {
        // Found boxes are kept for triggers 1 to 15 only, so a field cannot
        // be bound to any other.
        if (!allDigits(value) || value.size() > 2) return Verdict::Syntax;
        const int t = std::atoi(std::string(value).c_str());
        if (t < 1 || t > kTriggerCount) return Verdict::Syntax;
        f.trigger = static_cast<int16_t>(t);
      } else {
        return Verdict::Syntax;
      }
    }
    // For an unquoted value this finds the comma that ended it; after a quoted one, it passes over
    // whatever stands before the next comma.
    const std::size_t comma = s.find(',', valueEnd);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return Verdict::Ok;
}

// Takes either a quoted constant, or a location with a page offset and optional settings in
// parentheses. The field is built apart and stored only when complete; a constant keeps an
// all-zero window.
Verdict parseField(Reading& r, int n, std::string_view v) {
  FieldDefinition f;
  Raw raw{};
  if (!v.empty() && v.front() == '\'') {
    f.text = parseQuoted(v, 1, nullptr);
    if (f.text.empty()) return Verdict::Syntax;
    f.kind = FieldKind::Constant;
  } else {
    std::size_t pos = 0;
    if (!parseLocation(v, raw, pos)) return Verdict::Syntax;
    while (pos < v.size() && v[pos] == ' ') ++pos;
    if (pos >= v.size() || v[pos] != ',') return Verdict::Syntax;
    ++pos;
    while (pos < v.size() && v[pos] == ' ') ++pos;
    bool negative = false;
    // A negative offset reaches back from the page of trigger 1: with -1 and the trigger on page
    // index 4, the run reads index 3. It stops at the first page if the offset reaches further.
    if (pos < v.size() && v[pos] == '-') negative = true, ++pos;
    const std::size_t digitsStart = pos;
    while (pos < v.size() && v[pos] >= '0' && v[pos] <= '9') ++pos;
    const std::string_view digits = v.substr(digitsStart, pos - digitsStart);
    if (digits.empty() || digits.size() > 8) return Verdict::Syntax;
    const int32_t offset = static_cast<int32_t>(std::strtol(std::string(digits).c_str(), nullptr, 10));
    f.pageOffset = negative ? -offset : offset;
    f.kind = FieldKind::Located;
    while (pos < v.size() && v[pos] == ' ') ++pos;
    // The comma in front of the options may be left out.
    if (pos < v.size() && v[pos] == ',') {
      ++pos;
      while (pos < v.size() && v[pos] == ' ') ++pos;
    }
    if (pos < v.size()) {
      if (v[pos] != '(') return Verdict::Syntax;
      // The kind is set to Located before this call so that a MASK option can still change it.
      if (Verdict o = parseFieldOptions(v.substr(pos + 1), f); o != Verdict::Ok) return o;
    }
  }
  r.p.fields[static_cast<std::size_t>(n)] = std::move(f);
  r.fieldRaw[static_cast<std::size_t>(n)] = raw;
  return Verdict::Ok;
}

// Expects a quoted name and a list of fields, with options in parentheses after it, as in
// 'Name',FIELD1,FIELD2(TYPE=GROUP,BREAK=NO).
Verdict parseIndex(Reading& r, int n, std::string_view v) {
  if (v.empty() || v.front() != '\'') return Verdict::Syntax;
  std::size_t after = 0;
  IndexDefinition d;
  d.name = parseQuoted(v, 1, &after);
  if (d.name.empty()) return Verdict::Syntax;
  const std::size_t listStart = v.find(',', after);
  if (listStart == std::string_view::npos) return Verdict::Syntax;
  // Searched behind the name, so a '(' inside the quoted name does not end the field list.
  const std::size_t paren = v.find('(', listStart);
  const std::string_view list = v.substr(listStart + 1, paren == std::string_view::npos ? std::string_view::npos
                                                                                         : paren - listStart - 1);
  std::size_t count = 0;
  bool ended = false;
  std::size_t pos = 0;
  // A position equal to the size is still valid for find and substr and yields an empty item. The
  // loop ends because pos moves one past the end after the last item.
  while (pos <= list.size()) {
    std::size_t comma = list.find(',', pos);
    if (comma == std::string_view::npos) comma = list.size();
    const std::string_view item = trim(list.substr(pos, comma - pos));
    pos = comma + 1;
    // Empty items are passed over without being counted: "FIELD1,,FIELD2" names two fields.
    if (item.empty()) continue;
    if (!startsWithNoCase(item, "FIELD")) return Verdict::Syntax;
    const std::string_view number = trim(item.substr(5));
    if (!allDigits(number) || number.size() > 4) return Verdict::Syntax;
    const int field = std::atoi(std::string(number).c_str());
    if (field > kFieldCount) return Verdict::Syntax;
    if (count == 0 && field == 0) return Verdict::Syntax;
    // FIELD0 after the first item closes the list. In "FIELD1,FIELD0,FIELD2" only field 1 is
    // stored; the later items are still checked and counted.
    if (field == 0) ended = true;
    // This test must come before the store, as it keeps count inside the fields array.
    if (count >= static_cast<std::size_t>(kIndexItems)) return Verdict::Syntax;
    if (!ended) d.fields[count] = field;
    ++count;
  }
  if (count == 0) return Verdict::Syntax;
  if (paren != std::string_view::npos) {
    std::string_view options = v.substr(paren + 1);
    // prepare() has removed trailing blanks, so a closing parenthesis at the line's end is the
    // last character here.
    if (!options.empty() && options.back() == ')') options.remove_suffix(1);
    std::size_t p = 0;
    while (p < options.size()) {
      std::size_t comma = options.find(',', p);
      if (comma == std::string_view::npos) comma = options.size();
      const std::string_view option = options.substr(p, comma - p);
      p = comma + 1;
      if (trim(option).empty()) continue;
      const std::size_t eq = option.find('=');
      if (eq == std::string_view::npos) return Verdict::Syntax;
      const std::string key = upperCopy(withoutBlanks(option.substr(0, eq)));
      const std::string_view value = trim(option.substr(eq + 1));
      // TYPE=GROUP and BREAK=NO are checked but not stored; any other type or break rejects the
      // line.
      if (key.starts_with("TYPE")) {
        if (!startsWithNoCase(value, "GROUP")) return Verdict::Syntax;
      } else if (key.starts_with("BREAK")) {
        if (!startsWithNoCase(value, "NO")) return Verdict::Syntax;
      } else {
        return Verdict::Syntax;
      }
    }
  }
  r.p.indexes[static_cast<std::size_t>(n)] = std::move(d);
  return Verdict::Ok;
}

// The number after TRIGGER, FIELD or INDEX: one or two digits.
Verdict definitionNumber(std::string_view key, std::size_t keywordLength, int limit, int& n) {
  std::string_view rest = key.substr(keywordLength);
  // Callers pass a key without blanks that begins with the keyword, so the digit must follow at
  // once.
  if (rest.empty() || !(rest[0] >= '0' && rest[0] <= '9')) return Verdict::NonNumeric;
  n = rest[0] - '0';
  if (rest.size() > 1 && rest[1] >= '0' && rest[1] <= '9') n = n * 10 + (rest[1] - '0');
  // Zero is refused because slot 0 holds no definition.
  return (n >= 1 && n <= limit) ? Verdict::Ok : Verdict::Syntax;
}

// Parses one prepared line; reports the reason of a rejection.
bool parseLine(Reading& r, const std::string& line) {
  // The first '=' separates key and value; later ones, as in BASE=0, stay in the value.
  const std::size_t eq = line.find('=');
  if (eq == std::string::npos) return false;  // rejected without a message
  const std::string key = upperCopy(withoutBlanks(std::string_view(line).substr(0, eq)));
  std::size_t vs = eq + 1;
  while (vs < line.size() && line[vs] == ' ') ++vs;
  const std::string_view value = std::string_view(line).substr(vs);
  IndexParameters& p = r.p;
  Verdict verdict = Verdict::Ok;
  int n = 0;
  // Keys match by their beginning, so the order of the tests matters: INDEXSTARTBY and INDEXDD
  // must come before INDEX, and TRACEDD before TRACE. Tested later, INDEXDD would be taken for an
  // index definition without a number.
  if (key.starts_with("TRIGGER")) {
    verdict = definitionNumber(key, 7, kTriggerCount, n);
    if (verdict == Verdict::Ok) verdict = parseTrigger(r, n, value);
  } else if (key.starts_with("FIELD")) {
    verdict = definitionNumber(key, 5, kFieldCount, n);
    if (verdict == Verdict::Ok) verdict = parseField(r, n, value);
  } else if (key.starts_with("INDEXSTARTBY")) {
    // The run compares this with a page index counted from 0, so 1 lets it try only the first page
    // before giving up. Text without a number gives 0.
    p.indexStartBy = static_cast<int32_t>(std::atol(std::string(value).c_str()));
  } else if (key.starts_with("INDEXDD")) {
    p.indexDd = value;
  } else if (key.starts_with("INDEX")) {
    verdict = definitionNumber(key, 5, kIndexCount, n);
    if (verdict == Verdict::Ok) verdict = parseIndex(r, n, value);
  } else if (key.starts_with("INPUTDD")) {
    p.inputDd = value;
  } else if (key.starts_with("MSGDD")) {
    p.msgDd = value;
  } else if (key.starts_with("OUTPUTDD")) {
    p.outputDd = value;
  } else if (key.starts_with("TEMPDIR")) {
    p.tempDir = value;
  } else if (key.starts_with("FONTLIB")) {
    p.fontLib = value;
  } else if (key.starts_with("COORDINATES")) {
    // Only the first letter counts, in either case, so "cm" and "C" mean the same. An empty value
    // gives no valid unit and is refused.
    const char unit = value.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
    if (unit == 'I' || unit == 'C' || unit == 'M') {
      r.unit = unit;
    } else {
      verdict = Verdict::Syntax;
    }
  } else if (key.starts_with("PARMDD")) {
  } else if (key.starts_with("TRACEDD")) {
    p.traceDd = value;
  } else if (key.starts_with("TRACE")) {
    // The keyword itself switches the trace on; its value is not read.
    p.trace = true;
  } else {
    verdict = Verdict::Unknown;
  }
  switch (verdict) {
    case Verdict::Ok: return true;
    case Verdict::NonNumeric: report(p.messages, kMsgNonNumeric, key.c_str()); break;
    case Verdict::Syntax: report(p.messages, kMsgSyntax, key.c_str()); break;
    case Verdict::Unknown: report(p.messages, kMsgUnknownParameter, key.c_str()); break;
    default: break;
  }
  return false;
}

// A twip is 1/1440 inch. The cast drops the fraction: 0.5 inch gives 720, and 1 cm gives 566.9,
// stored as 566.
int32_t toTwips(float c, char unit) {
  float t;
  switch (unit) {
    case 'C': t = c / 2.54f * 1440.0f; break;
    case 'M': t = c / 25.4f * 1440.0f; break;
    default: t = c * 1440.0f; break;
  }
  // Beyond what a page can hold; clamped so the cast stays defined.
  if (!(t > -2.0e9f)) return -2000000000;
  // The limit lies below the int32_t maximum of 2147483647. Both tests are negated so that a value
  // that is no number would be caught as well.
  if (!(t < 2.0e9f)) return 2000000000;
  return static_cast<int32_t>(t);
}

TwipsWindow windowOf(const Raw& raw, char unit) {
  return TwipsWindow{toTwips(raw[0], unit), toTwips(raw[1], unit), toTwips(raw[2], unit), toTwips(raw[3], unit)};
}

// Reads the parameter file as lines of at most 253 characters: a longer
// line arrives in pieces, as it always has.
bool readParameterFile(const std::string& name, std::vector<std::string>& lines) {
  // A folder opens here but holds no lines: it is no parameter file.
  std::error_code ec;
  // The error_code form does not throw for a name that does not exist; opening the file then fails
  // instead.
  if (std::filesystem::is_directory(name, ec)) return false;
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    // Many editors save the file with the UTF-8 mark in front of its first line.
    if (first && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    first = false;
    if (line.empty()) continue;
    // A line of 300 characters becomes pieces of 253 and 47. Each piece is parsed as a line of its
    // own and needs its own '='.
    for (std::size_t pos = 0; pos < line.size(); pos += kLineLimit) lines.push_back(line.substr(pos, kLineLimit));
  }
  return true;
}

// True when both names reach one file: the same file where both exist, else
// the same path once made absolute and normal.
bool sameFile(const std::string& a, const std::string& b) {
  // A missing name is reported by the caller's own check, so it must not count as a match here.
  if (a.empty() || b.empty()) return false;
  std::error_code ec;
  if (std::filesystem::equivalent(a, b, ec)) return true;
  // The output often does not exist yet, so equivalent() cannot decide. This form resolves the
  // part of the path that exists, which makes "out.pdf" and "./out.pdf" equal.
  const std::filesystem::path pa = std::filesystem::weakly_canonical(a, ec);
  if (ec) return false;
  const std::filesystem::path pb = std::filesystem::weakly_canonical(b, ec);
  return !ec && pa == pb;
}

}  // namespace

IndexParameters::~IndexParameters() {
  // Only a message file opened for MSGDD is owned here; the standard streams belong to the process
  // and stay open.
  if (messages != nullptr && messages != stderr && messages != stdout) std::fclose(messages);
}

// Null means there is nothing to run, whether help was asked for or the parameters were rejected;
// runIndexer() then answers QVRPDF_INDEX_OK. On those returns the parameters are destroyed, which
// also closes a message file already opened.
std::unique_ptr<IndexParameters> parseParameters(int argc, char** argv) {
  auto params = std::make_unique<IndexParameters>();
  Reading reading{*params};
  std::vector<std::string> lines;
  const bool withFile = argc > 1 && argv[1] != nullptr && startsWithNoCase(argv[1], "PARMDD=");
  if (withFile) {
    // Seven is the length of "PARMDD=".
    const std::string name = argv[1] + 7;
    if (!readParameterFile(name, lines)) {
      report(params->messages, kMsgOpenParameter, name.c_str());
      return nullptr;
    }
  }
  // The arguments come after the file's lines, so a value given on the command line replaces the
  // one from the file. The PARMDD argument passes through as well and is accepted without effect.
  for (int a = 1; a < argc; ++a) {
    if (argv[a] != nullptr) lines.emplace_back(std::string(argv[a]).substr(0, kLineLimit));
  }

  // This must happen before the first echo, or the early messages would miss the file. Without a
  // parameter file, MSGDD is stored but does not redirect the messages.
  if (withFile) {
    // A first pass without messages only to learn where messages go.
    std::string msgDd;
    for (const std::string& raw : lines) {
      const std::string line = prepare(raw);
      const std::size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      if (upperCopy(withoutBlanks(std::string_view(line).substr(0, eq))).starts_with("MSGDD")) {
        std::size_t vs = eq + 1;
        while (vs < line.size() && line[vs] == ' ') ++vs;
        // No break here: the last MSGDD wins, as it does for values stored by parseLine().
        msgDd = line.substr(vs);
      }
    }
    if (!msgDd.empty()) {
      if (std::FILE* f = std::fopen(msgDd.c_str(), "w")) {
        params->messages = f;
      } else {
        // The messages stay on standard error, which says why.
        printMessage(stderr, QVR_MSG_OPEN_FILE, msgDd.c_str());
      }
    }
  }

  if (argc > 1 && argv[1] != nullptr && startsWithNoCase(argv[1], "HELP")) {
    printMessage(params->messages, QVR_MSG_PDF_INDEX_USAGE, kToolVersion);
    return nullptr;
  }

  bool rejected = false;
  for (const std::string& raw : lines) {
    const std::string line = prepare(raw);
    if (line.empty()) continue;
    report(params->messages, kMsgEcho, line.c_str());
    // Reading goes on after a rejected line, so one run reports the faults of all lines.
    if (!parseLine(reading, line)) rejected = true;
  }

  // Converted only now because COORDINATES may follow the definitions: a 1 read before
  // COORDINATES=C must become 566 twips, not 1440.
  for (int n = 1; n <= kTriggerCount; ++n) {
    params->triggers[static_cast<std::size_t>(n)].window =
        windowOf(reading.triggerRaw[static_cast<std::size_t>(n)], reading.unit);
  }
  for (int n = 1; n <= kFieldCount; ++n) {
    params->fields[static_cast<std::size_t>(n)].window =
        windowOf(reading.fieldRaw[static_cast<std::size_t>(n)], reading.unit);
  }

  if (params->fontLib.empty()) params->fontLib = fontsFolder();
  if (params->tempDir.empty()) params->tempDir = tempFolder();
  // Each check below runs even after another has failed, so all missing or clashing names are
  // reported together.
  bool complete = true;
  if (params->inputDd.empty()) report(params->messages, kMsgInputFile), complete = false;
  if (params->indexDd.empty()) report(params->messages, kMsgIndexFile), complete = false;
  if (params->outputDd.empty()) report(params->messages, kMsgOutputFile), complete = false;
  // The index is written from its start and the output file is removed at
  // the first document: either one naming the report (or the other) would
  // destroy what the run still reads or has written.
  if (sameFile(params->indexDd, params->inputDd)) report(params->messages, kMsgIndexFile), complete = false;
  if (sameFile(params->outputDd, params->inputDd) || sameFile(params->outputDd, params->indexDd)) {
    report(params->messages, kMsgOutputFile), complete = false;
  }
  // Field 1 must be usable: a located one needs a left edge above zero, a constant needs text, and
  // a masked one needs either. The test reads the window in twips, so it has to follow the
  // conversion.
  const FieldDefinition& first = params->fields[1];
  const bool firstUsable = ((first.kind == FieldKind::Located || first.kind == FieldKind::Masked) &&
                            first.window.ulh > 0) ||
                           ((first.kind == FieldKind::Constant || first.kind == FieldKind::Masked) &&
                            !first.text.empty());
  if (!firstUsable) report(params->messages, kMsgIncomplete), complete = false;
  if (rejected || !complete) return nullptr;
  return params;
}

}  // namespace ostrell::pdf
