/*
 * Translates the indexer's parameter text to and from the one shared state returned by
 * AdmPdfState. Reading has two stages: AdmReadPdfIndexerParms sorts the lines by keyword into text
 * slots, then the trigger, field and index readers turn their slots into definitions. They must
 * run in that order, because a field may name only a defined trigger and an index only defined
 * fields. Writing goes the other way: the line writers rebuild the slots from the definitions, and
 * AdmBuildPdfIndexerParms or AdmMergePdfIndexerParms joins the slots into parmText.
 */
#include "tav/admin/pdf_indexer_parms.h"

#include <wx/textctrl.h>
#include <wx/window.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "tav/admin/indexer_parms.h"
#include "tav/admin/routines.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"

// A keyword's position here is its slot number in the state. TRIGGER, FIELD and INDEX must stay
// together in this order, as the code tests them as a range and derives a row number from them.
const char* const kPdfKeywords[kPdfKeywordCount] = {"COORDINATES",  "TRIGGER", "FIELD",  "INDEX",
                                                    "INDEXSTARTBY", "FONTLIB", "TEMPDIR"};

namespace {

constexpr int kTextParmLineBad = 62352;
constexpr int kTextKeywordRejected = 62353;
constexpr const char* kMaskCharacters = "@#^%=";
constexpr const char* kCrLf = "\r\n";
// Largest value for either coordinate of an upper left corner; lower right corners are read with a
// limit of -1, meaning none.
constexpr double kUpperLeftLimit = 45.0;

// The lines of a text, separated by CR LF (a bare LF counts too); empty lines
// carry nothing and are left out.
std::vector<std::string> linesOf(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // A last line without a line end is taken too: end then equals the size, and start moves past
  // it, which ends the loop.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    start = end + 1;
  }
  return out;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(QvrOs_CharToUpper(static_cast<unsigned char>(c)));
  return text;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) { return upper(std::string(a)) == upper(std::string(b)); }

bool wholeNumber(const std::string& text, int32_t low, int32_t high, int32_t* out = nullptr) {
  int32_t value = 0;
  if (text.empty() || AdmParseLong(text.c_str(), &value, 0) != 0 || value < low || value > high) return false;
  if (out != nullptr) *out = value;
  return true;
}

// A coordinate: a decimal number of at least 0, and at most the limit when there is one.
bool coordinate(const std::string& text, double limit) {
  double value = 0;
  if (text.empty() || AdmParseDouble(text.c_str(), &value, 0) != 0 || value < 0) return false;
  return limit < 0 || value <= limit;
}

// The keyword a key names: equal to it, or it followed by a digit.
int keywordOf(const std::string& key) {
  for (int k = 0; k < kPdfKeywordCount; ++k) {
    const size_t n = std::strlen(kPdfKeywords[k]);
    if (key.compare(0, n, kPdfKeywords[k]) != 0) continue;
    // The character after the name decides: INDEX3 is an INDEX line, while INDEXSTARTBY fails here
    // on its S and is found at its own entry. Keys must arrive in upper case.
    if (key.size() == n || QvrOs_IsDigit(static_cast<unsigned char>(key[n]))) return k;
  }
  return -1;
}

// "XX(h,v)" at the start of part, which ends at its first ")": h and v.
bool corner(std::string_view value, size_t from, const char* head, double limit, PdfText& h, PdfText& v) {
  const size_t close = value.find(')', from);
  if (close == std::string_view::npos) return false;
  const std::string_view part = value.substr(from, close - from + 1);
  if (part.size() <= 6) return false;
  const size_t at = part.find(head);
  if (at == std::string_view::npos) return false;
  // Both heads are 3 characters long. For UL(1.5,2) this takes the 5 characters from position 3,
  // and the comma splits them into 1.5 and 2.
  const std::string_view inner = part.substr(at + 3, part.size() - at - 4);
  const size_t comma = inner.find(',');
  if (comma == std::string_view::npos || comma == 0 || comma + 1 >= inner.size()) return false;
  const std::string a(inner.substr(0, comma)), b(inner.substr(comma + 1));
  if (!coordinate(a, limit) || !coordinate(b, limit)) return false;
  // Stored as text, not as numbers, so that writing the line again gives the same digits.
  h = a;
  v = b;
  return true;
}

// A quoted text of 1 to 250 characters. Two quotes inside stand for one, as
// the indexer reads them; a lone quote inside is refused when asked, and kept
// otherwise.
bool pdfQuoted(std::string_view text, bool noInnerQuote, std::string* inner) {
  if (text.size() < 3 || text.front() != '\'' || text.back() != '\'') return false;
  const std::string_view in = text.substr(1, text.size() - 2);
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    out += in[i];
    if (in[i] != '\'') continue;
    if (i + 1 < in.size() && in[i + 1] == '\'') {
      ++i;
    } else if (noInnerQuote) {
      return false;
    }
  }
  // Measured after pairs are joined: 'it''s' counts as 4 characters.
  if (out.size() > kPdfTextLimit) return false;
  *inner = std::move(out);
  return true;
}

// A text between single quotes as the indexer reads it back: a quote in the
// text (an apostrophe taken from the page, say) is doubled, so that it
// neither ends the text early nor leaves a line that no reader takes.
std::string pdfQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// The definition number of a line "KEYn=value" (1 to count); 0 when it is not one.
int lineNumber(const std::string& line, const char* keyword, int count, std::string* value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return 0;
  *value = line.substr(eq + 1);
  const size_t n = std::strlen(keyword);
  int32_t number = 0;
  // In TRIGGER2= the keyword has 7 characters and the equals sign stands at 8, so the number is
  // the one character between. The keyword itself is not compared: lines must come from its own
  // slot.
  if (eq <= n || !wholeNumber(line.substr(n, eq - n), 1, count, &number)) return 0;
  return number;
}

bool badLine(const std::string& line) {
  AdmShowError(kTextParmLineBad, {GuiArgText(line.c_str())});
  return false;
}

void appendLine(PdfText& slot, const std::string& line) {
  if (!slot.has_value() || slot->empty())
    slot = line;
  else
    *slot += kCrLf + line;
}

std::string commentOr(const PdfText& comment) { return comment.value_or(""); }

// Gives, for example, TRIGGER1=UL(1,2),LR(3,4),*,'Page 1'. The comment brings its own leading
// blanks, so nothing is put before it.
std::string triggerLine(int i) {
  const PdfTriggerDef& t = AdmPdfState().triggers[static_cast<size_t>(i)];
  return "TRIGGER" + std::to_string(i + 1) + "=UL(" + t.ulH.value_or("") + "," + t.ulV.value_or("") + "),LR(" +
         t.lrH.value_or("") + "," + t.lrV.value_or("") + ")," + t.page.value_or("") + "," +
         pdfQuote(t.text.value_or("")) + commentOr(AdmPdfState().triggerComments[static_cast<size_t>(i)]);
}

std::string fieldLine(int i) {
  const PdfFieldDef& f = AdmPdfState().fields[static_cast<size_t>(i)];
  const std::string head = "FIELD" + std::to_string(i + 1) + "=";
  const std::string comment = commentOr(AdmPdfState().fieldComments[static_cast<size_t>(i)]);
  if (!f.located()) return head + pdfQuote(f.constant.value_or("")) + comment;
  std::string line = head + "UL(" + f.ulH.value_or("") + "," + f.ulV.value_or("") + "),LR(" + f.lrH.value_or("") +
                     "," + f.lrV.value_or("") + ")," + f.pageOffset.value_or("") + ",(TRIGGER=" +
                     f.trigger.value_or("") + ",BASE=" + f.base.value_or("");
  if (f.defaultValue) line += ",DEFAULT=" + pdfQuote(*f.defaultValue);
  if (f.mask) line += ",MASK=" + pdfQuote(*f.mask);
  return line + ")" + comment;
}

std::string indexLine(int i) {
  const PdfIndexDef& x = AdmPdfState().indexes[static_cast<size_t>(i)];
  std::string line = "INDEX" + std::to_string(i + 1) + "=" + pdfQuote(x.name.value_or("")) + "," + x.fields.value_or("") +
                     ",(TYPE=" + x.type.value_or("");
  if (equalsIgnoringCase(x.type.value_or(""), "GROUP") && x.breakValue) line += ",BREAK=" + *x.breakValue;
  return line + ")" + commentOr(AdmPdfState().indexComments[static_cast<size_t>(i)]);
}

bool definitionInUse(int keyword, int i) {
  const PdfIndexerState& s = AdmPdfState();
  switch (keyword) {
    case kPdfKwTrigger: return i >= 0 && i < kPdfTriggerCount && s.triggers[static_cast<size_t>(i)].inUse();
    case kPdfKwField: return i >= 0 && i < kPdfFieldCount && s.fields[static_cast<size_t>(i)].inUse();
    case kPdfKwIndex: return i >= 0 && i < kPdfIndexCount && s.indexes[static_cast<size_t>(i)].inUse();
    default: return false;
  }
}

int definitionCount(int keyword) {
  return keyword == kPdfKwTrigger ? kPdfTriggerCount : keyword == kPdfKwField ? kPdfFieldCount : kPdfIndexCount;
}

}  // namespace

// The single instance is created at the first call and shared by reference: a change made through
// one reference is seen by every other caller.
PdfIndexerState& AdmPdfState() {
  static PdfIndexerState state;
  return state;
}

// Assigns over the existing object, so references held elsewhere stay valid while definitions,
// slots and comments go back to their defaults.
void AdmPdfResetState() { AdmPdfState() = PdfIndexerState(); }

std::string AdmPdfSplitComment(std::string& value) {
  const size_t at = value.find("/*");
  if (at == std::string::npos) return {};
  // The blanks before the comment go with it: a value of 0,1 with two blanks and a comment becomes
  // 0,1 alone, and joining both parts again restores the spacing.
  size_t cut = at;
  while (cut > 0 && value[cut - 1] == ' ') --cut;
  std::string comment = value.substr(cut);
  value.resize(cut);
  return comment;
}

// ---- Stage 1 -----------------------------------------------------------------------------

bool AdmReadPdfIndexerParms(std::string_view text) {
  PdfIndexerState& s = AdmPdfState();
  // Definition lines are appended to whatever the slots already hold, so a fresh read needs
  // AdmPdfResetState first. A bad line stops the reading, and the lines stored before it remain.
  for (const std::string& line : linesOf(text)) {
    if (AdmIsParmCommentLine(line)) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) return badLine(line);
    const std::string key = upper(AdmStripChar(std::string_view(line).substr(0, eq), 3, ' '));
    std::string value = line.substr(eq + 1);
    if (value.empty()) return badLine(line);
    // Taken off before blanks and case are changed, so the comment keeps its wording.
    const std::string comment = AdmPdfSplitComment(value);
    if (key != "FONTLIB" && key != "TEMPDIR") value = AdmStripChar(value, 2, ' ');
    const int k = keywordOf(key);
    if (k < 0) return badLine(line);
    // The later readers look for UL(, LR( and TRIGGER= in upper case only. Quoted texts keep their
    // case, as do the values of the keywords after INDEX.
    if (k <= kPdfKwIndex) AdmUpperOutsideQuotes(value);
    if (k >= kPdfKwTrigger && k <= kPdfKwIndex) {
      // Counts from 0, so the comment of FIELD3 goes to entry 2, where fieldLine picks it up.
      const int n = AdmParseParmKeyNumber(key);
      if (!comment.empty() && n >= 0 && n < definitionCount(k)) {
        PdfText* comments = k == kPdfKwTrigger ? s.triggerComments.data()
                            : k == kPdfKwField ? s.fieldComments.data()
                                               : s.indexComments.data();
        comments[n] = comment;
      }
      appendLine(s.keywords[static_cast<size_t>(k)], key + "=" + value);
    } else {
      // These keywords hold one value: a later line replaces an earlier one, whose comment stays
      // when the later line has none.
      s.keywords[static_cast<size_t>(k)] = value;
      if (!comment.empty()) s.keywordComments[static_cast<size_t>(k)] = comment;
    }
  }
  return true;
}

// ---- Stage 2 -----------------------------------------------------------------------------

bool AdmReadPdfTriggerLines() {
  PdfIndexerState& s = AdmPdfState();
  const PdfText slot = s.keywords[kPdfKwTrigger];
  for (const std::string& line : linesOf(slot.value_or(""))) {
    std::string value;
    const int n = lineNumber(line, "TRIGGER", kPdfTriggerCount, &value);
    if (n == 0) return badLine(line);
    const int i = n - 1;
    // A repeated number replaces the earlier trigger. The count goes down here and up again below,
    // so two TRIGGER2 lines count once.
    if (s.triggers[static_cast<size_t>(i)].page.has_value()) {
      AdmPdfClearTrigger(i);
      --s.triggerCount;
    }
    PdfTriggerDef t;
    auto fail = [&] {
      AdmPdfClearTrigger(i);
      return badLine(line);
    };
    if (!corner(value, 0, "UL(", kUpperLeftLimit, t.ulH, t.ulV)) return fail();
    const size_t lr = value.find(",LR(");
    if (lr == std::string::npos || !corner(value, lr + 1, "LR(", -1, t.lrH, t.lrV)) return fail();
    // In UL(1,2),LR(3,4),0,'Page' this finds the parenthesis at 14; the page starts at 16 and ends
    // before the comma at 17, and the quoted text starts at 18.
    const size_t after = value.find("),", lr);
    if (after == std::string::npos) return fail();
    const size_t pageEnd = value.find(',', after + 2);
    if (pageEnd == std::string::npos) return fail();
    const std::string page = value.substr(after + 2, pageEnd - after - 2);
    // Only trigger 1 may have *, since the others are placed relative to its page. A number runs
    // from 0 up to the limit.
    if (page.empty() || (page == "*" ? n != 1 : !wholeNumber(page, 0, kPdfPageOffsetLimit))) return fail();
    std::string text;
    if (!pdfQuoted(std::string_view(value).substr(pageEnd + 1), true, &text)) return fail();
    t.page = page;
    t.text = text;
    s.triggers[static_cast<size_t>(i)] = t;
    ++s.triggerCount;
  }
  // An empty slot ends here as well, and the result is still true: having no triggers is not an
  // error.
  if (!s.triggers[0].inUse()) {
    // Without trigger 1 no document is ever found: nothing of the triggers is kept.
    AdmPdfClearAllTriggers();
    s.keywords[kPdfKwTrigger].reset();
    s.triggerCount = 0;
  }
  return true;
}

// Needs the triggers to have been read, as TRIGGER= is checked against them. An error clears only
// the field being read; the ones stored before it stay.
bool AdmReadPdfFieldLines() {
  PdfIndexerState& s = AdmPdfState();
  const PdfText slot = s.keywords[kPdfKwField];
  for (const std::string& line : linesOf(slot.value_or(""))) {
    std::string value;
    const int n = lineNumber(line, "FIELD", kPdfFieldCount, &value);
    if (n == 0) return badLine(line);
    const int i = n - 1;
    if (s.fields[static_cast<size_t>(i)].inUse()) {
      AdmPdfClearField(i);
      --s.fieldCount;
    }
    auto fail = [&] {
      AdmPdfClearField(i);
      return badLine(line);
    };
    PdfFieldDef f;
    // An opening quote marks a constant. A lone quote inside it is kept, unlike in a trigger text.
    if (!value.empty() && value.front() == '\'') {
      std::string constant;
      if (!pdfQuoted(value, false, &constant)) return fail();
      f.constant = constant;
    } else {
      if (!corner(value, 0, "UL(", kUpperLeftLimit, f.ulH, f.ulV)) return fail();
      const size_t lr = value.find(",LR(");
      if (lr == std::string::npos || !corner(value, lr + 1, "LR(", -1, f.lrH, f.lrV)) return fail();
      const size_t after = value.find("),", lr);
      if (after == std::string::npos) return fail();
      // The offset may end the line; then no options are read and the defaults below apply.
      const size_t offsetEnd = value.find(',', after + 2);
      const std::string offset =
          value.substr(after + 2, offsetEnd == std::string::npos ? std::string::npos : offsetEnd - after - 2);
      int32_t offsetValue = 0;
      if (!wholeNumber(offset, -kPdfPageOffsetLimit, kPdfPageOffsetLimit, &offsetValue)) return fail();
      f.pageOffset = offset;
      if (offsetEnd != std::string::npos) {
        const std::string options = value.substr(offsetEnd + 1);
        if (options.size() < 2 || options.front() != '(' || options.back() != ')') return fail();
        const std::string inner = options.substr(1, options.size() - 2);
        size_t at = 0;
        while (at < inner.size()) {
          // Takes an option whose value ends at the next comma. In TRIGGER=2,BASE=0 the head has 8
          // characters, the value is 2, and at moves to 10, the start of BASE.
          auto plain = [&](const char* head, size_t* valueStart, std::string* out) {
            const size_t len = std::strlen(head);
            if (inner.compare(at, len, head) != 0) return false;
            *valueStart = at + len;
            const size_t comma = inner.find(',', *valueStart);
            *out = inner.substr(*valueStart, comma == std::string::npos ? std::string::npos : comma - *valueStart);
            at = comma == std::string::npos ? inner.size() : comma + 1;
            return true;
          };
          // Returns 0 when another option stands here, -1 when the quoted value is malformed and 1
          // when it was taken. It reads up to the closing quote because the text may contain
          // commas.
          auto quotedOption = [&](const char* head, std::string* out) {
            const size_t len = std::strlen(head);
            if (inner.compare(at, len, head) != 0) return 0;
            const size_t open = at + len;
            if (open >= inner.size() || inner[open] != '\'') return -1;
            // The text ends at the first quote that is not one of a pair.
            std::string text;
            size_t close = open + 1;
            for (; close < inner.size(); ++close) {
              if (inner[close] != '\'') {
                text += inner[close];
              } else if (close + 1 < inner.size() && inner[close + 1] == '\'') {
                text += '\'';
                ++close;
              } else {
                break;
              }
            }
            if (close >= inner.size() || text.empty()) return -1;
            *out = std::move(text);
            // Skips the closing quote and the comma: in DEFAULT='a,b',MASK='@' the quote is at 12
            // and the next option at 14. After the last option at passes the size, which ends the
            // loop.
            at = close + 2;
            return 1;
          };
          size_t start = 0;
          std::string v;
          if (plain("TRIGGER=", &start, &v)) {
            int32_t t = 0;
            if (!wholeNumber(v, 1, kPdfTriggerCount, &t) || !s.triggers[static_cast<size_t>(t - 1)].inUse())
              return fail();
            f.trigger = v;
          } else if (plain("BASE=", &start, &v)) {
            // Reduced to exactly 0 or TRIGGER, which lets FieldBox compare the base directly.
            if (v == "0")
              f.base = "0";
            else if (equalsIgnoringCase(v, "TRIGGER"))
              f.base = "TRIGGER";
            else
              return fail();
          } else if (int r = quotedOption("DEFAULT=", &v); r != 0) {
            if (r < 0 || v.size() > kPdfTextLimit) return fail();
            f.defaultValue = v;
          } else if (int r2 = quotedOption("MASK=", &v); r2 != 0) {
            if (r2 < 0 || v.find_first_not_of(kMaskCharacters) != std::string::npos) return fail();
            f.mask = v;
          } else {
            return fail();
          }
        }
      }
      if (!f.trigger) f.trigger = "1";
      if (!f.base) f.base = "0";
      // Tested after the defaults, because the base is read here. A page offset goes only with
      // base 0: offset 1 with BASE=TRIGGER is refused.
      if (offsetValue != 0 && *f.base != "0") return fail();
    }
    s.fields[static_cast<size_t>(i)] = f;
    ++s.fieldCount;
  }
  return true;
}

// Needs the fields to have been read, since every FIELDn in the list is looked up among them.
bool AdmReadPdfIndexLines() {
  PdfIndexerState& s = AdmPdfState();
  const PdfText slot = s.keywords[kPdfKwIndex];
  for (const std::string& line : linesOf(slot.value_or(""))) {
    std::string value;
    const int n = lineNumber(line, "INDEX", kPdfIndexCount, &value);
    if (n == 0) return badLine(line);
    const int i = n - 1;
    if (s.indexes[static_cast<size_t>(i)].inUse()) {
      AdmPdfClearIndex(i);
      --s.indexCount;
    }
    auto fail = [&] {
      AdmPdfClearIndex(i);
      return badLine(line);
    };
    PdfIndexDef x;
    const size_t comma = value.find(',');
    std::string name;
    if (comma == std::string::npos || !pdfQuoted(std::string_view(value).substr(0, comma), false, &name)) return fail();
    std::string list;
    int listed = 0;
    bool masked = false;
    size_t at = comma + 1;
    // Runs while the next item starts with FIELD: FIELD1,FIELD3,(TYPE=GROUP) lists two and stops
    // at the parenthesis, leaving the rest as options.
    while (at < value.size() && value.compare(at, 5, "FIELD") == 0) {
      const size_t next = value.find(',', at);
      const std::string number = value.substr(at + 5, next == std::string::npos ? std::string::npos : next - at - 5);
      int32_t f = 0;
      if (!wholeNumber(number, 1, kPdfFieldCount, &f) || !s.fields[static_cast<size_t>(f - 1)].inUse()) return fail();
      if (s.fields[static_cast<size_t>(f - 1)].mask) masked = true;
      list += (list.empty() ? "" : ",") + std::string("FIELD") + number;
      ++listed;
      at = next == std::string::npos ? value.size() : next + 1;
    }
    if (at < value.size()) {
      const std::string options = value.substr(at);
      if (options.size() < 2 || options.front() != '(' || options.back() != ')') return fail();
      // Splits the options at commas before the loop. An empty pair of parentheses gives one empty
      // part, which is refused.
      for (const std::string& option : [&] {
             std::vector<std::string> parts;
             const std::string inner = options.substr(1, options.size() - 2);
             size_t from = 0;
             while (from <= inner.size()) {
               const size_t c = inner.find(',', from);
               parts.push_back(inner.substr(from, c == std::string::npos ? std::string::npos : c - from));
               if (c == std::string::npos) break;
               from = c + 1;
             }
             return parts;
           }()) {
        if (option.compare(0, 5, "TYPE=") == 0 && equalsIgnoringCase(option.substr(5), "GROUP"))
          x.type = "GROUP";
        else if (option.compare(0, 6, "BREAK=") == 0 && equalsIgnoringCase(option.substr(6), "NO"))
          x.breakValue = "NO";
        else
          return fail();
      }
    }
    // An index needs at least one field, and a field with a mask must be its only one.
    if (listed == 0 || (listed >= 2 && masked)) return fail();
    for (int other = 0; other < kPdfIndexCount; ++other) {
      const PdfIndexDef& o = s.indexes[static_cast<size_t>(other)];
      if (other != i && o.inUse() && QvrOs_StrCmp(o.name->c_str(), name.c_str()) == 0) return fail();
    }
    x.name = name;
    x.fields = list;
    // Filled in so that indexLine writes both options even if the line had none.
    if (!x.type) x.type = "GROUP";
    if (!x.breakValue) x.breakValue = "NO";
    s.indexes[static_cast<size_t>(i)] = x;
    ++s.indexCount;
  }
  return true;
}

// ---- Writers -----------------------------------------------------------------------------

void AdmWritePdfTriggerLines() {
  PdfText& slot = AdmPdfState().keywords[kPdfKwTrigger];
  // With no trigger in use the slot stays absent, and the builder then leaves the keyword out.
  slot.reset();
  for (int i = 0; i < kPdfTriggerCount; ++i)
    if (AdmPdfState().triggers[static_cast<size_t>(i)].inUse()) appendLine(slot, triggerLine(i));
}

// Defaults become visible here: a field line that ended after its offset comes back with
// (TRIGGER=1,BASE=0).
void AdmWritePdfFieldLines() {
  PdfText& slot = AdmPdfState().keywords[kPdfKwField];
  slot.reset();
  for (int i = 0; i < kPdfFieldCount; ++i)
    if (AdmPdfState().fields[static_cast<size_t>(i)].inUse()) appendLine(slot, fieldLine(i));
}

void AdmWritePdfIndexLines() {
  PdfText& slot = AdmPdfState().keywords[kPdfKwIndex];
  slot.reset();
  for (int i = 0; i < kPdfIndexCount; ++i)
    if (AdmPdfState().indexes[static_cast<size_t>(i)].inUse()) appendLine(slot, indexLine(i));
}

void AdmBuildPdfIndexerParms() {
  PdfIndexerState& s = AdmPdfState();
  std::string text;
  for (int k = 0; k < kPdfKeywordCount; ++k) {
    const PdfText& value = s.keywords[static_cast<size_t>(k)];
    if (!value) continue;
    // Definition slots already contain complete lines with their keys, so only the other keywords
    // get a name and a comment added.
    if (k >= kPdfKwTrigger && k <= kPdfKwIndex)
      text += *value;
    else
      text += std::string(kPdfKeywords[k]) + "=" + *value + commentOr(s.keywordComments[static_cast<size_t>(k)]);
    text += kCrLf;
  }
  s.parmText = text;
}

// Updates the text in mergeBase instead of writing a new one, keeping its order and its comment
// lines. Definition lines are taken from the slots, so the writers must have brought those up to
// date first.
void AdmMergePdfIndexerParms() {
  PdfIndexerState& s = AdmPdfState();
  std::array<bool, kPdfKeywordCount> keywordWritten{};
  // One row each for triggers, fields and indexes. All rows have the length of the field count,
  // which therefore must not be smaller than the other two counts.
  std::array<std::array<bool, kPdfFieldCount>, 3> definitionWritten{};
  std::string text;
  auto add = [&text](const std::string& line) {
    if (!text.empty()) text += kCrLf;
    text += line;
  };
  for (const std::string& line : linesOf(s.mergeBase)) {
    const size_t eq = line.find('=');
    // Comment lines and lines without a key or value are copied unchanged, as are unknown keywords
    // below.
    if (AdmIsParmCommentLine(line) || eq == std::string::npos || eq == 0 || eq + 1 == line.size()) {
      add(line);
      continue;
    }
    const std::string key = upper(AdmStripChar(std::string_view(line).substr(0, eq), 3, ' '));
    const int k = keywordOf(key);
    if (k < 0) {
      add(line);
      continue;
    }
    if (k >= kPdfKwTrigger && k <= kPdfKwIndex) {
      const int i = AdmPdfDefinitionNumber(key, false);
      // A definition no longer in use is not copied, which is how a deleted one leaves the text.
      if (definitionInUse(k, i)) {
        add(AdmPdfDefinitionLine(kPdfKeywords[k], i + 1, s.keywords[static_cast<size_t>(k)].value_or(""), false));
        definitionWritten[static_cast<size_t>(k - 1)][static_cast<size_t>(i)] = true;
      }
      continue;
    }
    const PdfText& value = s.keywords[static_cast<size_t>(k)];
    if (!value) continue;
    std::string old = line.substr(eq + 1);
    // The comment of the old line is kept and put behind the new value.
    const std::string comment = AdmPdfSplitComment(old);
    add(std::string(kPdfKeywords[k]) + "=" + *value + comment);
    keywordWritten[static_cast<size_t>(k)] = true;
  }
  for (int k = 0; k < kPdfKeywordCount; ++k) {
    const PdfText& value = s.keywords[static_cast<size_t>(k)];
    if (!value) continue;
    if (k >= kPdfKwTrigger && k <= kPdfKwIndex) {
      for (int i = 0; i < definitionCount(k); ++i)
        if (definitionInUse(k, i) && !definitionWritten[static_cast<size_t>(k - 1)][static_cast<size_t>(i)])
          add(AdmPdfDefinitionLine(kPdfKeywords[k], i + 1, *value, false));
    } else if (!keywordWritten[static_cast<size_t>(k)]) {
      add(std::string(kPdfKeywords[k]) + "=" + *value);
    }
  }
  s.parmText = text;
}

// ---- Store operations -------------------------------------------------------------------

void AdmPdfClearTrigger(int i) {
  // Also forgets the page where the trigger was located. Comment, slot text and count are left
  // alone, so callers adjust the count themselves.
  if (i < 0 || i >= kPdfTriggerCount) return;
  AdmPdfState().triggers[static_cast<size_t>(i)] = PdfTriggerDef();
}

void AdmPdfClearField(int i) {
  if (i < 0 || i >= kPdfFieldCount) return;
  AdmPdfState().fields[static_cast<size_t>(i)] = PdfFieldDef();
}

void AdmPdfClearIndex(int i) {
  if (i < 0 || i >= kPdfIndexCount) return;
  AdmPdfState().indexes[static_cast<size_t>(i)] = PdfIndexDef();
}

// Comments go too, unlike when a single trigger is cleared. The keyword slot and the count remain
// for the caller to reset.
void AdmPdfClearAllTriggers() {
  for (int i = 0; i < kPdfTriggerCount; ++i) {
    AdmPdfClearTrigger(i);
    AdmPdfState().triggerComments[static_cast<size_t>(i)].reset();
  }
}

void AdmPdfClearAllFields() {
  for (int i = 0; i < kPdfFieldCount; ++i) {
    AdmPdfClearField(i);
    AdmPdfState().fieldComments[static_cast<size_t>(i)].reset();
  }
}

void AdmPdfClearAllIndexes() {
  for (int i = 0; i < kPdfIndexCount; ++i) {
    AdmPdfClearIndex(i);
    AdmPdfState().indexComments[static_cast<size_t>(i)].reset();
  }
}

// Null removes the value, while an empty text is stored as one that is present; the builder skips
// only the former.
void AdmPdfSetKeyword(const char* text, int keyword) {
  if (keyword < 0 || keyword >= kPdfKeywordCount) return;
  PdfText& slot = AdmPdfState().keywords[static_cast<size_t>(keyword)];
  if (text != nullptr)
    slot = std::string(text);
  else
    slot.reset();
}

void AdmPdfSetKeywordFromWindow(wxWindow* window, int keyword) {
  std::string text;
  // wxTextEntry does not derive from wxWindow, hence the cast across; other controls give their
  // label. An empty text removes the keyword instead of storing it.
  if (auto* entry = dynamic_cast<wxTextEntry*>(window))
    text = entry->GetValue().utf8_string();
  else if (window != nullptr)
    text = window->GetLabel().utf8_string();
  AdmPdfSetKeyword(text.empty() ? nullptr : text.c_str(), keyword);
}

void AdmPdfRejectKeyword(int keyword) {
  if (keyword < 0 || keyword >= kPdfKeywordCount) return;
  PdfIndexerState& s = AdmPdfState();
  const std::string value = s.keywords[static_cast<size_t>(keyword)].value_or("");
  AdmShowError(kTextKeywordRejected, {GuiArgText(kPdfKeywords[keyword]), GuiArgText(""), GuiArgText(value.c_str())});
  s.keywords[static_cast<size_t>(keyword)].reset();
  s.saved[static_cast<size_t>(keyword)].reset();
}

std::string AdmPdfDefinitionLine(std::string_view keyword, int n, std::string_view lines, bool withEquals) {
  // Matched at the start of a line: the same text can stand inside another
  // definition's value (a constant or a trigger text).
  const std::string head = std::string(keyword) + (withEquals ? "=" : "") + std::to_string(n);
  for (const std::string& line : linesOf(lines)) {
    if (line.compare(0, head.size(), head) != 0) continue;
    // The character after the number must be an equals sign, so that TRIGGER1 does not match a
    // line of TRIGGER12.
    if (!withEquals && (line.size() == head.size() || line[head.size()] != '=')) continue;
    return line;
  }
  return {};
}

// Both forms count from 0. With firstToken the number is read from the text before the first
// comma: "3,0" gives 2, and an unreadable one gives -1.
int AdmPdfDefinitionNumber(std::string_view key, bool firstToken) {
  if (!firstToken) return AdmParseParmKeyNumber(key);
  const std::string token(key.substr(0, key.find(',')));
  int32_t n = 0;
  if (token.empty() || AdmParseLong(token.c_str(), &n, 0) != 0) return -1;
  return n - 1;
}
