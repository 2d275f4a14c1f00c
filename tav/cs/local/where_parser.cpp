// The WHERE parser and the LIKE matcher (see where_parser.h).
#include "tav/cs/local/where_parser.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "tav/cs/os/qvros.h"

namespace ostrell::local {
namespace {

// Turns a WHERE text into a tree of conditions and matches LIKE patterns against texts. The parser
// is a recursive descent over one cursor, pos_: whole() calls orList, orList calls andList,
// andList calls factor, and factor either goes back to orList for a parenthesis or reads one
// condition. A failure records its reason and unwinds as an empty result. QvrWhere_ParseNext
// bypasses the tree and reads a single condition at the caller's cursor. LikePattern compiles a
// pattern into elements once, then tracks which positions of a text those elements can reach.
constexpr size_t kMaxFieldNames = 32;
// Parentheses nest at most this deep, so a hostile text cannot exhaust the stack.
constexpr int kMaxDepth = 64;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Lengths are compared first, so "AN" or "ANDY" does not pass for "AND", and the comparison stays
// inside a view that has no terminating zero.
bool sameWord(std::string_view a, const char* b) {
  return a.size() == std::strlen(b) && QvrOs_StrNICmp(a.data(), b, a.size()) == 0;
}

class Parser {
 public:
  // Text and fields are held as views, so both must outlive the parser. The cursor may equal
  // text.size() but not exceed it, because substr in peekWord throws for a start beyond the end.
  Parser(std::string_view text, size_t cursor, std::span<const WhereField> fields, std::string* error)
      : text_(text), pos_(cursor), fields_(fields), error_(error) {}

  size_t position() const { return pos_; }

  // An empty text, or WHERE alone, gives an And without children instead of an error. Otherwise
  // one OR list must use up the whole text.
  std::optional<WhereExpr> whole() {
    skipBlanks();
    if (sameWord(peekWord(), "WHERE")) readWord();
    skipBlanks();
    if (atEnd()) return WhereExpr{};
    auto expr = orList(0);
    if (!expr) return std::nullopt;
    skipBlanks();
    if (!atEnd()) return fail(text_[pos_] == ')' ? "a \")\" without its \"(\"" : "a word where AND or OR belongs");
    return expr;
  }

  // Words end at a blank or a parenthesis, so "a=5" is taken as one field name and fails for want
  // of an operator, while "a IN(1)" parses.
  std::unique_ptr<QvrWhereNode> condition() {
    skipBlanks();
    auto node = std::make_unique<QvrWhereNode>();
    std::string_view name = readWord();
    if (name.empty()) return failNode("a condition without a field name");
    // Just the first 32 fields are searched. Without a match the index stays -1 and the value is
    // still read, as text, so that parsing can go on behind the condition.
    for (size_t i = 0; i < fields_.size() && i < kMaxFieldNames; ++i) {
      if (sameWord(name, fields_[i].name.c_str())) {
        node->field = static_cast<int>(i);
        break;
      }
    }
    const ValueKind kind = node->field >= 0 ? fields_[static_cast<size_t>(node->field)].kind : ValueKind::Text;
    skipBlanks();
    std::string_view op = readWord();
    if (op == "NOT") {
      node->negated = 1;
      skipBlanks();
      op = readWord();
    }
    if (op.empty()) return failNode("a condition without an operator");
    node->code = codeOf(op);
    // Inequality is stored as negated equality. The bit is flipped rather than set, so "a NOT <>
    // 5" ends with 1 ^ 1 = 0, a plain equality.
    if (node->code == kWhereNe) {
      node->code = kWhereEq;
      node->negated ^= 1;
    }
    if (node->code == kWhereIn) {
      if (!list(*node, kind)) return nullptr;
      return node;
    }
    // A LIKE pattern is text whatever the field holds.
    const ValueKind valueKind = node->code == kWhereLike ? ValueKind::Text : kind;
    if (!value(valueKind, node->value1)) return nullptr;
    // A pattern of exactly one wildcard gets its own code; "%%" stays a LIKE. The negation is kept
    // beside it.
    if (node->code == kWhereLike && (node->value1.text == "%" || node->value1.text == "*")) node->code = kWhereAll;
    if (node->code == kWhereBetween) {
      skipBlanks();
      // This AND belongs to BETWEEN and must be consumed here; andList would otherwise take it for
      // the joiner of two conditions.
      if (!sameWord(readWord(), "AND")) return failNode("BETWEEN without its AND");
      if (!value(valueKind, node->value2)) return nullptr;
    }
    return node;
  }

 private:
  std::optional<WhereExpr> fail(const char* why) {
    // The first reason is kept. A string that already holds text is left alone, so the caller must
    // pass an empty one to receive the reason.
    if (error_ != nullptr && error_->empty()) *error_ = why;
    return std::nullopt;
  }
  std::unique_ptr<QvrWhereNode> failNode(const char* why) {
    fail(why);
    return nullptr;
  }

  bool atEnd() const { return pos_ >= text_.size(); }
  void skipBlanks() {
    while (!atEnd() && isBlank(text_[pos_])) ++pos_;
  }
  // A word runs to a blank or a parenthesis.
  std::string_view peekWord() const {
    size_t end = pos_;
    while (end < text_.size() && !isBlank(text_[end]) && text_[end] != '(' && text_[end] != ')') ++end;
    return text_.substr(pos_, end - pos_);
  }
  std::string_view readWord() {
    std::string_view w = peekWord();
    pos_ += w.size();
    return w;
  }

  static int codeOf(std::string_view op) {
    static constexpr struct {
      const char* word;
      int code;
    } kCodes[] = {{"=", kWhereEq},   {"<>", kWhereNe},        {"LIKE", kWhereLike}, {"BETWEEN", kWhereBetween},
                  {"<", kWhereLt},   {"<=", kWhereLe},        {">", kWhereGt},      {">=", kWhereGe},
                  {"IN", kWhereIn}};
    for (const auto& c : kCodes) {
      if (op == c.word) return c.code;
    }
    return kWhereNone;
  }

  // Taking whole AND lists as operands is what makes AND bind closer: "a = 1 OR b = 2 AND c = 3"
  // becomes Or(a, And(b, c)).
  std::optional<WhereExpr> orList(int depth) {
    auto first = andList(depth);
    if (!first) return std::nullopt;
    WhereExpr any;
    any.op = WhereExpr::Op::Or;
    any.children.push_back(std::move(*first));
    for (;;) {
      skipBlanks();
      if (!sameWord(peekWord(), "OR")) break;
      readWord();
      auto next = andList(depth);
      if (!next) return std::nullopt;
      any.children.push_back(std::move(*next));
    }
    // A lone operand is returned itself, so a single condition comes out as a bare Predicate, not
    // wrapped in an And and an Or.
    if (any.children.size() == 1) return std::move(any.children.front());
    return any;
  }

  std::optional<WhereExpr> andList(int depth) {
    auto first = factor(depth);
    if (!first) return std::nullopt;
    WhereExpr all;
    all.op = WhereExpr::Op::And;
    all.children.push_back(std::move(*first));
    for (;;) {
      skipBlanks();
      if (!sameWord(peekWord(), "AND")) break;
      readWord();
      auto next = factor(depth);
      if (!next) return std::nullopt;
      all.children.push_back(std::move(*next));
    }
    if (all.children.size() == 1) return std::move(all.children.front());
    return all;
  }

  std::optional<WhereExpr> factor(int depth) {
    skipBlanks();
    if (atEnd()) return fail("AND or OR without a condition after it");
    if (text_[pos_] == '(') {
      // The outermost parenthesis is tested at depth 0, so 64 levels pass and the 65th is refused
      // before recursing further.
      if (depth >= kMaxDepth) return fail("parentheses nested too deep");
      ++pos_;
      auto inner = orList(depth + 1);
      if (!inner) return std::nullopt;
      skipBlanks();
      if (atEnd() || text_[pos_] != ')') return fail("a \"(\" without its \")\"");
      ++pos_;
      return inner;
    }
    // A restriction appended to a text may bring its own WHERE.
    while (sameWord(peekWord(), "WHERE")) {
      readWord();
      skipBlanks();
    }
    if (atEnd()) return fail("WHERE without a condition after it");
    // The parenthesis is not consumed yet, so the nested call meets it first and applies the depth
    // check to it.
    if (text_[pos_] == '(') return factor(depth);
    auto node = condition();
    if (!node) return std::nullopt;
    WhereExpr e;
    e.op = WhereExpr::Op::Predicate;
    e.predicate = std::move(node);
    return e;
  }

  // A value: a quoted text (doubled quotes inside stand for one) or a bare word.
  bool value(ValueKind kind, QvrWhereValue& out) {
    skipBlanks();
    std::string raw;
    if (!atEnd() && text_[pos_] == '\'') {
      ++pos_;
      for (;;) {
        if (atEnd()) {
          fail("a quote left open");
          return false;
        }
        char c = text_[pos_++];
        if (c == '\'') {
          // Two quotes in a row are one quote of the value and a single one ends it: 'it''s' gives
          // it's.
          if (!atEnd() && text_[pos_] == '\'') {
            raw += '\'';
            ++pos_;
            continue;
          }
          break;
        }
        raw += c;
      }
    } else {
      size_t end = pos_;
      while (end < text_.size() && !isBlank(text_[end]) && text_[end] != ')' && text_[end] != ',') ++end;
      // A bare word cannot be empty; an empty text has to be written as two quotes.
      if (end == pos_) {
        fail("a condition without its value");
        return false;
      }
      raw.assign(text_.substr(pos_, end - pos_));
      pos_ = end;
    }
    convert(kind, std::move(raw), out);
    return true;
  }

  static void convert(ValueKind kind, std::string raw, QvrWhereValue& out) {
    switch (kind) {
      case ValueKind::Text:
        out.kind = 0;
        out.text = std::move(raw);
        return;
      case ValueKind::Floating:
        out.kind = 1;
        out.floating = QvrOs_StrToDC(raw.c_str(), nullptr);
        out.text = std::move(raw);
        return;
      case ValueKind::Long:
      case ValueKind::Short:
      case ValueKind::Wide:
        // Out-of-range numbers saturate; the search then clamps them to the field's width.
        out.kind = 2;
        // strtoll reads the leading digits and ignores the rest: "12x" gives 12, a word without
        // digits gives 0. The raw text is moved only after this, since the conversion still needs
        // it.
        out.integer = std::strtoll(raw.c_str(), nullptr, 10);
        out.text = std::move(raw);
        return;
    }
  }

  // IN ( a , b , ... )
  bool list(QvrWhereNode& node, ValueKind kind) {
    skipBlanks();
    if (atEnd() || text_[pos_] != '(') {
      fail("IN without its list");
      return false;
    }
    ++pos_;
    for (;;) {
      skipBlanks();
      if (atEnd()) {
        fail("an IN list left open");
        return false;
      }
      // Testing for the end at the top of each round accepts "( )" as a list without items, and
      // also a comma right before the closing parenthesis.
      if (text_[pos_] == ')') {
        ++pos_;
        return true;
      }
      QvrWhereValue item;
      if (!value(kind, item)) return false;
      node.items.push_back(std::move(item));
      skipBlanks();
      if (!atEnd() && text_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (!atEnd() && text_[pos_] == ')') {
        ++pos_;
        return true;
      }
      fail("an IN list left open");
      return false;
    }
  }

  std::string_view text_;
  size_t pos_;
  std::span<const WhereField> fields_;
  std::string* error_;
};

}  // namespace

std::optional<WhereExpr> QvrWhere_Parse(std::string_view text, std::span<const WhereField> fields,
                                        std::string* error) {
  return Parser(text, 0, fields, error).whole();
}

std::unique_ptr<QvrWhereNode> QvrWhere_ParseNext(std::string_view text, size_t& cursor,
                                                 std::span<const WhereField> fields, std::string* error) {
  Parser p(text, cursor, fields, error);
  auto node = p.condition();
  // On failure the cursor keeps its old value, so the caller still knows where the malformed
  // condition began.
  if (node) cursor = p.position();
  return node;
}

namespace {

// The bytes of the whole UTF-8 sequence that starts at p; 1 for a byte that
// starts none (single-byte text, a broken or cut sequence).
size_t utf8SequenceLength(std::string_view text, size_t p) {
  const auto lead = static_cast<unsigned char>(text[p]);
  size_t len = 1;
  // The bytes C0, C1 and F5 upward start no valid UTF-8 sequence, so they fall through and count
  // as single characters.
  if (lead >= 0xC2 && lead <= 0xDF) len = 2;
  else if (lead >= 0xE0 && lead <= 0xEF) len = 3;
  else if (lead >= 0xF0 && lead <= 0xF4) len = 4;
  if (len == 1 || text.size() - p < len) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[p + k]) & 0xC0) != 0x80) return 1;
  return len;
}

}  // namespace

LikePattern::LikePattern(std::string_view pattern) {
  auto wild = [](char c) { return c == '%' || c == '*'; };
  auto one = [](char c) { return c == '_' || c == '?'; };
  size_t i = 0;
  while (i < pattern.size()) {
    char c = pattern[i];
    if (wild(c) || one(c)) {
      size_t j = i;
      while (j < pattern.size() && one(pattern[j])) ++j;
      // The run of "_" is scanned first because a "%" behind it changes its meaning: "__" gives
      // one Short with n = 2, "__%_" a single Any.
      if (j < pattern.size() && wild(pattern[j])) {
        // An any-run swallows the wildcards around it.
        while (j < pattern.size() && (wild(pattern[j]) || one(pattern[j]))) ++j;
        elements_.push_back({Element::Kind::Any, 0, 0});
      } else {
        elements_.push_back({Element::Kind::Short, 0, static_cast<uint32_t>(j - i)});
      }
      i = j;
      continue;
    }
    elements_.push_back({Element::Kind::Literal, c, 0});
    ++i;
  }
  // The prefix ends at the first wildcard: "AB%C" gives "AB", and "%AB" gives an empty prefix.
  for (const Element& e : elements_) {
    if (e.kind != Element::Kind::Literal) break;
    prefix_ += e.c;
  }
}

bool LikePattern::matches(std::string_view text) const {
  // The set of text positions the elements so far can end at. This is the
  // language of the backtracking matcher (a short run takes 0 to n
  // characters, an any-run any number), found in one pass per element.
  const size_t n = text.size();
  // Both buffers belong to the object and are overwritten here, so one LikePattern must not be
  // matched from two threads at once, although the method is const.
  reach_.assign(n + 1, 0);
  next_.assign(n + 1, 0);
  reach_[0] = 1;
  size_t lowest = 0;
  for (const Element& e : elements_) {
    // After the swap next_ still holds the positions of an earlier step, which would count as
    // reachable if they were not cleared.
    std::fill(next_.begin(), next_.end(), 0);
    bool any = false;
    size_t newLowest = n + 1;
    switch (e.kind) {
      case Element::Kind::Literal:
        for (size_t p = lowest; p < n; ++p) {
          if (reach_[p] && text[p] == e.c) {
            next_[p + 1] = 1;
            any = true;
            newLowest = std::min(newLowest, p + 1);
          }
        }
        break;
      case Element::Kind::Short:
        for (size_t p = lowest; p <= n; ++p) {
          if (!reach_[p]) continue;
          // Each "_" stands for one letter the user sees: an accented letter
          // of a UTF-8 value is a whole sequence of bytes.
          size_t at = p;
          // The start itself stays reachable because the run may stand for nothing: "a_" matches
          // both "a" and "ab".
          next_[at] = 1;
          for (uint32_t k = 0; k < e.n && at < n; ++k) {
            at += utf8SequenceLength(text, at);
            next_[at] = 1;
          }
          any = true;
          newLowest = std::min(newLowest, p);
        }
        break;
      case Element::Kind::Any:
        for (size_t p = lowest; p <= n; ++p) {
          if (reach_[p]) {
            // Everything from the lowest reachable position to the end becomes reachable, so later
            // starting points add nothing.
            std::fill(next_.begin() + static_cast<std::ptrdiff_t>(p), next_.end(), 1);
            any = true;
            newLowest = p;
            break;
          }
        }
        break;
    }
    if (!any) return false;
    reach_.swap(next_);
    lowest = newLowest;
  }
  // Only position n means that the whole text was used: "ab" against "abc" ends at 2 while n is 3,
  // so it does not match.
  return reach_[n] != 0;
}

int QvrLike_Match(const char* pattern, const char* text) {
  if (pattern == nullptr || text == nullptr) return 0;
  return LikePattern(pattern).matches(text) ? 1 : 0;
}

}  // namespace ostrell::local
