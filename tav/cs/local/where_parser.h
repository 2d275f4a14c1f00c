// The WHERE texts of local folder searches: their parser and the LIKE
// matcher.
//
// A WHERE text is what the folder search writes for one application group
// (and what an administrator writes as a query restriction): conditions of
// the form <field> <operator> <value(s)>, joined by AND and OR, grouped by
// parentheses, optionally after the word WHERE. AND binds closer than OR.
// Operators are "=", "<>", "<", "<=", ">", ">=", "LIKE", "BETWEEN a AND b",
// "IN ( a , b )" and each of them after "NOT"; they are matched exactly, field
// names without regard to case. Text values stand in single quotes with every
// quote inside doubled; numbers may stand bare. A field name the segment does
// not know matches no row, an operator word this parser does not know matches
// no row (each negation turns that into every row).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ostrell::local {

// How a field's values are compared: text for 'S' (and letters without a
// cell), floating for 'D', 32-bit and 16-bit integers for 'I' and 'N', and
// 64-bit integers for 'B'.
enum class ValueKind : uint8_t { Text = 0, Floating = 1, Long = 2, Short = 3, Wide = 4 };

// Comparison codes.
enum WhereCode : int {
  kWhereEq = 2,
  kWhereNe = 3,  // parsed as kWhereEq with the negation flipped
  kWhereNot = 4,
  kWhereLike = 5,
  kWhereBetween = 6,
  kWhereLt = 7,
  kWhereLe = 8,
  kWhereGt = 9,
  kWhereGe = 10,
  kWhereIn = 11,
  kWhereAll = 12,  // LIKE '%' or LIKE '*'
  kWhereNone = 13  // an operator word that is not known
};

struct QvrWhereValue {
  int kind = 0;  // 0 text, 1 floating, 2 integer
  std::string text;
  double floating = 0;
  int64_t integer = 0;
};

// One condition. Its field index is -1 when the name is not a field.
class QvrWhereNode {
 public:
  virtual ~QvrWhereNode() = default;
  int field = -1;
  int code = kWhereNone;
  uint16_t negated = 0;
  int priority = 1;  // set by the search: 1 index, 2 segment-date field, 3 LIKE
  QvrWhereValue value1;
  QvrWhereValue value2;              // BETWEEN
  std::vector<QvrWhereValue> items;  // IN
};

struct WhereExpr {
  enum class Op { Predicate, And, Or };
  Op op = Op::And;  // an And without children matches every row
  std::unique_ptr<QvrWhereNode> predicate;
  std::vector<WhereExpr> children;
};

// What the parser needs to know of a field.
struct WhereField {
  std::string name;
  ValueKind kind = ValueKind::Text;
};

// Parses a whole text. Nothing (and a reason in error) when the text is
// malformed: a condition without operator or value, a quote or a parenthesis
// left open, a ")" or a word where AND, OR or the end belongs.
std::optional<WhereExpr> QvrWhere_Parse(std::string_view text, std::span<const WhereField> fields,
                                        std::string* error = nullptr);

// Reads one condition at the cursor (blanks before it skipped) and moves the
// cursor past it; nothing, with a reason, when it is malformed.
std::unique_ptr<QvrWhereNode> QvrWhere_ParseNext(std::string_view text, size_t& cursor,
                                                 std::span<const WhereField> fields, std::string* error);

// A LIKE pattern compiled once and matched against many texts. "%" and "*"
// stand for any run of characters, a run of n "_" or "?" for up to n
// characters (none included); a run of them followed by "%" or "*" joins it.
// Every other byte stands for itself, with regard to case. The whole text must
// match, trailing blanks included.
class LikePattern {
 public:
  explicit LikePattern(std::string_view pattern);
  bool matches(std::string_view text) const;
  // The bytes that every matching text begins with.
  const std::string& prefix() const { return prefix_; }

 private:
  struct Element {
    enum class Kind : uint8_t { Literal, Short, Any } kind;
    char c = 0;
    uint32_t n = 0;
  };
  std::vector<Element> elements_;
  std::string prefix_;
  mutable std::vector<uint8_t> reach_;  // reused by every match, so a scan never allocates per row
  mutable std::vector<uint8_t> next_;
};

// 1 when the whole text matches the pattern, else 0.
int QvrLike_Match(const char* pattern, const char* text);

}  // namespace ostrell::local
