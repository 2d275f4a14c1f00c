// Evaluation of a compiled search expression over one line: a walk over the
// postfix nodes with a stack of values. Every operation is defined for every
// mix of numbers and texts, so the only failures are malformed lists.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/gui/engines/linexpr/linexpr.h"

namespace ostrell::linexpr {
namespace {

// STR writes at most this many columns and decimals, like SPACE: a width typed
// into an expression must not become a gigabyte of blanks.
constexpr int kMaxStrWidth = 1000;
constexpr int kMaxSpace = 1000;
constexpr int kMaxSplitPieces = 100;

// The whole part of a number, as the integer arithmetic of the expressions
// takes it; out-of-range values stop at the ends instead of being undefined.
int64_t whole(double n) {
  if (std::isnan(n)) return 0;
  if (n >= 9.2e18) return std::numeric_limits<int64_t>::max();
  if (n <= -9.2e18) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(n);
}

int clampInt(int64_t n, int low, int high) { return static_cast<int>(std::clamp<int64_t>(n, low, high)); }

// Document texts and the texts the functions make are in the C notation,
// whatever the user's locale says about decimal points.
double asNumber(const ExprValue& v) { return v.isText() ? QvrOs_StrToDC(v.text.c_str(), nullptr) : v.number; }

// printf into a string sized by what the format writes.
std::string printed(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int length = QvrOs_VFormatC(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (length > 0) {
    out.resize(static_cast<size_t>(length));
    QvrOs_VFormatC(out.data(), out.size() + 1, format, again);
  }
  va_end(again);
  return out;
}

bool isBlank(char c) { return c == ' '; }

bool allBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isBlank);
}

std::string trimRight(std::string_view text) {
  size_t end = text.size();
  while (end > 0 && isBlank(text[end - 1])) --end;
  return std::string(text.substr(0, end));
}

std::string trimLeft(std::string_view text) {
  size_t start = 0;
  while (start < text.size() && isBlank(text[start])) ++start;
  return std::string(text.substr(start));
}

// Texts are counted in characters of the host character set, so a function
// never cuts a multi-byte character in two.
size_t charLength(const std::string& text, size_t pos) {
  if (pos >= text.size()) return 0;
  const char* p = text.c_str() + pos;
  const char* next = QvrOs_CharNext(p);
  size_t step = next > p ? static_cast<size_t>(next - p) : 1;
  return std::min(step, text.size() - pos);
}

size_t charCount(const std::string& text) {
  size_t count = 0;
  for (size_t pos = 0; pos < text.size(); pos += charLength(text, pos)) ++count;
  return count;
}

// The byte offset after `chars` characters, or the text's size.
size_t byteOffset(const std::string& text, int64_t chars) {
  size_t pos = 0;
  for (int64_t i = 0; i < chars && pos < text.size(); ++i) pos += charLength(text, pos);
  return pos;
}

// A field's value: a text when it holds a letter; else a number when the
// digits from its first digit or sign are a whole number, keeping the field
// text beside it; else the text.
ExprValue fieldValue(std::string_view field) {
  std::string text(field);
  for (char c : text) {
    if (QvrOs_IsAlpha(c)) return ExprValue::ofText(std::move(text));
  }
  std::string trimmed = trimRight(text);
  size_t start = 0;
  while (start < trimmed.size() && !std::isdigit(static_cast<unsigned char>(trimmed[start])) &&
         trimmed[start] != '+' && trimmed[start] != '-')
    ++start;
  // A point right before the first digit belongs to the number: ".50" is a
  // half, not fifty.
  if (start > 0 && start < trimmed.size() && trimmed[start - 1] == '.' &&
      std::isdigit(static_cast<unsigned char>(trimmed[start])))
    --start;
  const char* begin = trimmed.c_str() + start;
  char* end = nullptr;
  double number = QvrOs_StrToDC(begin, &end);
  if (end != trimmed.c_str() + trimmed.size()) return ExprValue::ofText(std::move(text));
  ExprValue value = ExprValue::ofNumber(number);
  value.text = std::move(text);
  value.hasText = true;
  return value;
}

// Text "=": leading and trailing "*" of the pattern are wildcards; without
// them each pattern character must match the value's character at its
// position, "?" matching any, and the value may run on past the pattern.
bool textEquals(const std::string& value, const std::string& pattern) {
  std::string_view rest = pattern;
  bool leading = !rest.empty() && rest.front() == '*';
  if (leading) rest.remove_prefix(1);
  bool trailing = !rest.empty() && rest.back() == '*';
  if (trailing) rest.remove_suffix(1);
  std::string_view v = value;
  if (leading && trailing) return v.find(rest) != std::string_view::npos;
  // The value must end with the rest wherever else it also occurs: "*SON"
  // matches "SONSON".
  if (leading) return v.ends_with(rest);
  if (trailing) return v.starts_with(rest);
  size_t vp = 0;
  for (size_t pp = 0; pp < pattern.size();) {
    if (vp >= value.size()) return false;
    size_t pl = charLength(pattern, pp);
    size_t vl = charLength(value, vp);
    bool any = pl == 1 && pattern[pp] == '?';
    if (!any && (pl != vl || value.compare(vp, vl, pattern, pp, pl) != 0)) return false;
    pp += pl;
    vp += vl;
  }
  return true;
}

double truth(bool b) { return b ? 1 : 0; }

// Binary operators, MIN and MAX: the operand types reconciled first.
ExprValue binary(ExprOp op, const ExprValue& left, const ExprValue& right) {
  bool numbers = !right.isText();
  double ln = 0, rn = 0;
  std::string lt, rt;
  if (numbers) {
    ln = left.isText() ? QvrOs_StrToDC(left.text.c_str(), nullptr) : left.number;
    rn = right.number;
  } else {
    lt = left.isText() ? left.text : printed("%f", left.number);
    rt = right.text;
  }
  auto compared = [&]() { return QvrOs_StrCmp(lt.c_str(), rt.c_str()); };
  switch (op) {
    case ExprOp::Equal:
      return ExprValue::ofNumber(truth(numbers ? ln == rn : textEquals(lt, rt)));
    case ExprOp::NotEqual:
      return ExprValue::ofNumber(truth(numbers ? ln != rn : !textEquals(lt, rt)));
    case ExprOp::Less:
      return ExprValue::ofNumber(truth(numbers ? ln < rn : compared() < 0));
    case ExprOp::LessEqual:
      return ExprValue::ofNumber(truth(numbers ? ln <= rn : compared() <= 0));
    case ExprOp::Greater:
      return ExprValue::ofNumber(truth(numbers ? ln > rn : compared() > 0));
    case ExprOp::GreaterEqual:
      return ExprValue::ofNumber(truth(numbers ? ln >= rn : compared() >= 0));
    case ExprOp::And:
      return ExprValue::ofNumber(numbers ? truth(ln != 0 && rn != 0) : 1);
    case ExprOp::Or:
      return ExprValue::ofNumber(numbers ? truth(ln != 0 || rn != 0) : 1);
    case ExprOp::Add:
      return numbers ? ExprValue::ofNumber(ln + rn) : ExprValue::ofText(lt + " " + rt);
    case ExprOp::Subtract:
      return numbers ? ExprValue::ofNumber(ln - rn) : ExprValue::ofText(trimRight(lt) + " " + rt);
    case ExprOp::Multiply:
      return ExprValue::ofNumber(numbers ? ln * rn : 1);
    case ExprOp::Divide:
      return ExprValue::ofNumber(numbers ? (rn == 0 ? ln : ln / rn) : 1);
    case ExprOp::Remainder: {
      if (!numbers) return ExprValue::ofNumber(1);
      int64_t a = whole(ln), b = whole(rn);
      if (b == 0) b = 1;
      // The one quotient that does not fit: its remainder is 0 anyway.
      return ExprValue::ofNumber(b == -1 ? 0 : static_cast<double>(a % b));
    }
    case ExprOp::Power:
      return ExprValue::ofNumber(numbers ? std::pow(ln, rn) : 1);
    case ExprOp::Min:
      if (numbers) return ExprValue::ofNumber(rn < ln ? rn : ln);
      return ExprValue::ofText(compared() <= 0 ? lt : rt);
    case ExprOp::Max:
      if (numbers) return ExprValue::ofNumber(rn > ln ? rn : ln);
      return ExprValue::ofText(compared() >= 0 ? lt : rt);
    default:
      return ExprValue::ofNumber(0);
  }
}

// A day number moved by days, months and years; 0 when it cannot be.
double moveDay(int64_t day, const ExprValue& days, const ExprValue& months, const ExprValue& years) {
  if (day <= 0) return 0;
  int64_t moved = QvrTime_AddInterval(day, whole(asNumber(days)), whole(asNumber(months)), whole(asNumber(years)), 0,
                                      0, 0, QVR_DATE_DAY);
  return moved == QVRTIME_FAILED ? 0 : static_cast<double>(moved);
}

// A day number written with one directive and read back; 0 when the number
// is no day.
double dayPart(const ExprValue& v, const char* directive) {
  char out[QVRTIME_TEXT_SIZE];
  if (QvrTime_FormatValue(out, whole(asNumber(v)), directive, QVR_DATE_DAY) == nullptr) return 0;
  return QvrOs_StrToDC(out, nullptr);
}

bool holds(const ExprValue& v) { return v.isText() ? !allBlank(v.text) : v.number != 0; }

ExprValue charTest(const ExprValue& v, int (*test)(int)) {
  if (!v.isText() || v.text.empty()) return ExprValue::ofNumber(0);
  return ExprValue::ofNumber(test(v.text[0]));
}

ExprValue lsplit(const ExprValue& text, const ExprValue& countArg, const ExprValue& delimiter,
                 const ExprValue& indexArg) {
  int64_t count = std::min<int64_t>(whole(asNumber(countArg)), kMaxSplitPieces);
  int64_t index = std::min<int64_t>(whole(asNumber(indexArg)), kMaxSplitPieces);
  if (!text.isText() || !delimiter.isText() || count <= 0 || index <= 0 || index > count)
    return ExprValue::ofText({});
  std::string_view rest = text.text;
  // An empty delimiter splits nothing: the whole text is the one piece.
  std::string mark = delimiter.text.substr(0, charLength(delimiter.text, 0));
  for (int64_t piece = 1;; ++piece) {
    size_t at = (piece < count && !mark.empty()) ? rest.find(mark) : std::string_view::npos;
    if (piece == index) return ExprValue::ofText(std::string(rest.substr(0, at)));
    if (at == std::string_view::npos) return ExprValue::ofText({});
    rest.remove_prefix(at + mark.size());
  }
}

ExprValue rmchars(const ExprValue& text, const ExprValue& set) {
  if (!text.isText()) return ExprValue::ofText({});
  if (!set.isText()) return text;
  std::string out;
  for (size_t pos = 0; pos < text.text.size();) {
    size_t length = charLength(text.text, pos);
    std::string_view c(text.text.data() + pos, length);
    bool drop = false;
    for (size_t sp = 0; sp < set.text.size() && !drop;) {
      size_t sl = charLength(set.text, sp);
      drop = std::string_view(set.text.data() + sp, sl) == c;
      sp += sl;
    }
    if (!drop) out.append(c);
    pos += length;
  }
  return ExprValue::ofText(std::move(out));
}

ExprValue round(const ExprValue& v, const ExprValue& digitsArg) {
  if (v.isText()) return ExprValue::ofNumber(0);
  int64_t digits = digitsArg.isText() ? 0 : whole(digitsArg.number);
  if (digits >= 0) {
    std::string written = printed("%.*f", clampInt(digits, 0, kMaxStrWidth), v.number);
    return ExprValue::ofNumber(QvrOs_StrToDC(written.c_str(), nullptr));
  }
  double step = std::pow(10.0, -static_cast<double>(digits));
  // Past the largest number every finite value is nearest to 0.
  if (!std::isfinite(step)) return ExprValue::ofNumber(std::isfinite(v.number) ? 0 : v.number);
  return ExprValue::ofNumber(std::round(v.number / step) * step);
}

// Functions and the unary operators; `a` holds the operands, deepest first.
ExprValue apply(ExprOp op, std::span<const ExprValue> a, const ExprLine& line) {
  switch (op) {
    case ExprOp::UnaryPlus:
      return a[0];
    case ExprOp::UnaryMinus:
      return a[0].isText() ? ExprValue::ofText(a[0].text) : ExprValue::ofNumber(-a[0].number);
    case ExprOp::Abs:
      return a[0].isText() ? ExprValue::ofText(a[0].text) : ExprValue::ofNumber(std::fabs(a[0].number));
    case ExprOp::Date: {
      if (!a[0].isText()) return ExprValue::ofNumber(0);
      std::string text = trimLeft(trimRight(a[0].text));
      std::string format = a[1].isText() ? a[1].text : std::string();
      int64_t low = 0, high = 0;
      if (QvrTime_ParseRange(text.c_str(), format.c_str(), QVR_DATE_DAY, &low, &high) != 0) return ExprValue::ofNumber(0);
      return ExprValue::ofNumber(moveDay(low, a[2], a[3], a[4]));
    }
    case ExprOp::Today:
      return ExprValue::ofNumber(moveDay(QvrTime_Now(QVR_DATE_DAY), a[0], a[1], a[2]));
    case ExprOp::Day:
      return ExprValue::ofNumber(dayPart(a[0], "%d"));
    case ExprOp::Month:
      return ExprValue::ofNumber(dayPart(a[0], "%m"));
    case ExprOp::Year:
      return ExprValue::ofNumber(dayPart(a[0], "%Y"));
    case ExprOp::Qtr: {
      int64_t month = whole(dayPart(a[0], "%m"));
      return ExprValue::ofNumber(month < 1 ? 0 : static_cast<double>((month - 1) / 3 + 1));
    }
    case ExprOp::Num:
      return ExprValue::ofNumber(asNumber(a[0]));
    case ExprOp::Str: {
      if (a[0].isText()) return ExprValue::ofText(a[0].text);
      int width = clampInt(whole(asNumber(a[1])), -kMaxStrWidth, kMaxStrWidth);
      int decimals = clampInt(whole(asNumber(a[2])), -1, kMaxStrWidth);
      return ExprValue::ofText(printed("%*.*f", width, decimals, a[0].number));
    }
    case ExprOp::Substr: {
      // A field read as a number still offers its text.
      if (!a[0].hasText) return ExprValue::ofText({});
      const std::string& text = a[0].text;
      int64_t start = std::max<int64_t>(whole(asNumber(a[1])), 1);
      int64_t length = std::max<int64_t>(whole(asNumber(a[2])), 0);
      size_t from = byteOffset(text, start - 1);
      size_t to = from;
      for (int64_t i = 0; i < length && to < text.size(); ++i) to += charLength(text, to);
      return ExprValue::ofText(text.substr(from, to - from));
    }
    case ExprOp::Instr: {
      if (!a[0].isText() || !a[1].isText()) return ExprValue::ofNumber(0);
      size_t at = a[0].text.find(a[1].text);
      if (at == std::string::npos) return ExprValue::ofNumber(0);
      return ExprValue::ofNumber(static_cast<double>(charCount(a[0].text.substr(0, at)) + 1));
    }
    case ExprOp::Len:
      return ExprValue::ofNumber(a[0].isText() ? static_cast<double>(charCount(a[0].text)) : 0);
    case ExprOp::Ltrim:
      return ExprValue::ofText(a[0].isText() ? trimLeft(a[0].text) : std::string());
    case ExprOp::Rtrim:
      return ExprValue::ofText(a[0].isText() ? trimRight(a[0].text) : std::string());
    case ExprOp::Upper:
    case ExprOp::Lower: {
      if (!a[0].isText()) return ExprValue::ofText({});
      std::string text = a[0].text;
      if (op == ExprOp::Upper) {
        QvrOs_StrUpper(text.data());
      } else {
        QvrOs_StrLower(text.data());
      }
      return ExprValue::ofText(std::move(text));
    }
    case ExprOp::RmChars:
      return rmchars(a[0], a[1]);
    case ExprOp::Left:
    case ExprOp::Right: {
      if (!a[0].isText()) return ExprValue::ofText({});
      const std::string& text = a[0].text;
      int64_t n = std::max<int64_t>(whole(asNumber(a[1])), 0);
      if (op == ExprOp::Left) return ExprValue::ofText(text.substr(0, byteOffset(text, n)));
      int64_t total = static_cast<int64_t>(charCount(text));
      return ExprValue::ofText(text.substr(byteOffset(text, std::max<int64_t>(total - n, 0))));
    }
    case ExprOp::Lsplit:
      return lsplit(a[0], a[1], a[2], a[3]);
    case ExprOp::LineNo:
      return ExprValue::ofNumber(static_cast<double>(line.lineIndex()) + 1);
    case ExprOp::Sqrt:
      return ExprValue::ofNumber(a[0].isText() ? 1 : std::sqrt(a[0].number));
    case ExprOp::Exp:
      return ExprValue::ofNumber(a[0].isText() ? 1 : std::exp(a[0].number));
    case ExprOp::Round:
      return round(a[0], a[1]);
    case ExprOp::Space:
      return ExprValue::ofText(std::string(static_cast<size_t>(clampInt(whole(asNumber(a[0])), 0, kMaxSpace)), ' '));
    case ExprOp::IsAlpha:
      return charTest(a[0], QvrOs_IsAlpha);
    case ExprOp::IsDigit:
      return charTest(a[0], QvrOs_IsDigit);
    case ExprOp::IsUpper:
      return charTest(a[0], QvrOs_IsUpper);
    case ExprOp::IsLower:
      return charTest(a[0], QvrOs_IsLower);
    case ExprOp::IsEmpty:
      return ExprValue::ofNumber(truth(a[0].isText() ? allBlank(a[0].text) : a[0].number == 0));
    case ExprOp::If:
      return holds(a[0]) ? a[1] : a[2];
    default:
      return binary(op, a[0], a[1]);
  }
}

}  // namespace

const char* exprStatusText(ExprStatus status) {
  switch (status) {
    case ExprStatus::Ok:
      return "evaluated";
    case ExprStatus::Empty:
      return "the expression is empty";
    case ExprStatus::BadNode:
      return "the expression holds a token that has no value";
    case ExprStatus::BadOpcode:
      return "the expression holds an unknown operation";
    case ExprStatus::BadArity:
      return "an operation of the expression has the wrong number of operands";
    case ExprStatus::StackUnderflow:
      return "an operation of the expression lacks operands";
    case ExprStatus::BadField:
      return "the expression names a field the view does not display";
    case ExprStatus::Unfinished:
      return "the expression leaves more than one value";
  }
  return "unknown evaluation status";
}

ExprResult ExprEvaluator::evaluate(const SearchExprNode* list, const ExprLine& line) {
  stack_.clear();
  ExprResult result;
  auto fail = [&](ExprStatus status, const SearchExprNode* node) {
    stack_.clear();
    result.status = status;
    result.node = node;
    return result;
  };
  if (list == nullptr) return fail(ExprStatus::Empty, nullptr);
  for (const SearchExprNode* node = list; node != nullptr; node = node->next) {
    switch (node->kind) {
      case SEARCHEXPR_FIELD: {
        std::optional<std::string_view> text = line.fieldText(node->fieldIndex);
        if (!text) return fail(ExprStatus::BadField, node);
        stack_.push_back(fieldValue(*text));
        break;
      }
      case SEARCHEXPR_NUMBER:
        stack_.push_back(ExprValue::ofNumber(node->number));
        break;
      case SEARCHEXPR_TEXT:
        stack_.push_back(ExprValue::ofText(node->text != nullptr ? node->text : ""));
        break;
      case SEARCHEXPR_APPLY: {
        int arity = exprArity(node->opcode);
        if (arity < 0) return fail(ExprStatus::BadOpcode, node);
        if (node->arity != arity) return fail(ExprStatus::BadArity, node);
        if (stack_.size() < static_cast<size_t>(arity)) return fail(ExprStatus::StackUnderflow, node);
        size_t base = stack_.size() - static_cast<size_t>(arity);
        ExprValue value = apply(static_cast<ExprOp>(node->opcode),
                                std::span<const ExprValue>(stack_).subspan(base), line);
        stack_.resize(base);
        stack_.push_back(std::move(value));
        break;
      }
      default:
        return fail(ExprStatus::BadNode, node);
    }
  }
  if (stack_.size() != 1) return fail(ExprStatus::Unfinished, nullptr);
  result.value = std::move(stack_.back());
  stack_.clear();
  return result;
}

bool ExprEvaluator::matches(const SearchExprNode* list, const ExprLine& line) {
  ExprResult result = evaluate(list, line);
  return result.status == ExprStatus::Ok && !result.value.isText() && result.value.number != 0;
}

}  // namespace ostrell::linexpr
