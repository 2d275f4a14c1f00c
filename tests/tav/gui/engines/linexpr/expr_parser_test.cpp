// The expression parser: the texts it refuses with their messages and the
// offending token, the postfix lists it builds (defaults of left-out
// arguments included), and parsed expressions evaluated over a line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tav/gui/engines/linexpr/expr_parser.h"
#include "tav/gui/engines/linexpr/linexpr.h"

namespace ostrell::linexpr {
namespace {

using namespace expr_msg;

ExprParseContext context() {
  ExprParseContext c;
  c.fields = {{"NAME", 0}, {"AMOUNT", 1}, {"WHEN", 2}};
  c.defaultDateFormat = "%m/%d/%y";
  return c;
}

// The postfix list written back as one text: node texts, numbers as %g,
// fields as #index, texts quoted, apply nodes as text/arity.
std::string postfix(const SearchExprNode* n) {
  std::string out;
  for (; n != nullptr; n = n->next) {
    if (!out.empty()) out += ' ';
    switch (n->kind) {
      case SEARCHEXPR_FIELD: out += "#" + std::to_string(n->fieldIndex); break;
      case SEARCHEXPR_NUMBER: {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", n->number);
        out += buf;
        break;
      }
      case SEARCHEXPR_TEXT: out += "'" + std::string(n->text != nullptr ? n->text : "") + "'"; break;
      case SEARCHEXPR_APPLY: out += std::string(n->text != nullptr ? n->text : "?") + "/" + std::to_string(n->arity); break;
      default: out += "<kind " + std::to_string(n->kind) + ">"; break;
    }
  }
  return out;
}

struct Accepted {
  const char* text;
  const char* expected;
};

TEST(ExprParser, BuildsPostfixWithPrecedenceAndDefaults) {
  const Accepted cases[] = {
      {"SUBSTR(NAME, 1, 3) = 'ABC'", "#0 1 3 SUBSTR/3 'ABC' =/2"},
      // STR's third argument is its own default, not the second one's.
      {"STR(AMOUNT, 8)", "#1 8 '0' STR/3"},
      {"STR(AMOUNT)", "#1 '10' '0' STR/3"},
      {"DATE(WHEN) > TODAY(-30)", "#2 '%m/%d/%y' 0 0 0 DATE/5 30 -/1 0 0 TODAY/3 >/2"},
      {"LINENO() = 3", "LINENO/0 3 =/2"},
      {"TODAY()", "0 0 0 TODAY/3"},
      {"1 + 2 * 3 ** 2 - 4", "1 2 3 */2 2 **/2 +/2 4 -/2"},
      {"- AMOUNT * 2 < 0 & NAME <> '' | 1", "#1 -/1 2 */2 0 </2 #0 '' <>/2 &/2 1 |/2"},
      {"( 1 + 2 ) * 3", "1 2 +/2 3 */2"},
      {"2 * - 3", "2 3 -/1 */2"},
      {"ABS(MIN(1, 2) % 3)", "1 2 MIN/2 3 %/2 ABS/1"},
      {"1.5 >= .5", "1.5 0.5 >=/2"},
      {"'It''s' = NAME", "'It's' #0 =/2"},
      {"'AB*' = NAME & '*AB' = NAME & '*AB*' = NAME", "'AB*' #0 =/2 '*AB' #0 =/2 &/2 '*AB*' #0 =/2 &/2"},
  };
  for (const Accepted& c : cases) {
    ExprParseResult r = parseSearchExpression(c.text, context());
    ASSERT_TRUE(r.ok()) << c.text << ": message " << r.message << " at " << r.position;
    EXPECT_EQ(postfix(r.list.get()), c.expected) << c.text;
  }
}

struct Refused {
  const char* text;
  int message;
  int position;  // of the offending token
  const char* insert;
};

TEST(ExprParser, RefusesWithMessageAndToken) {
  const Refused cases[] = {
      {"SUBSTR(NAMES, 1, 3) = 'ABC'", kBadToken, 7, "NAMES"},
      {"3 + * 4", kBadOperator, 4, "*"},
      {"3 + )", kOperandMissing, 4, ")"},
      {"3 +", kUnexpectedEnd, 3, ""},
      {"( 1 + 2", kParentheses, 7, ""},
      {"ABS 5", kParenExpected, 4, "5"},
      {"1 , 2", kBadOperator, 2, ","},
      {"ABS((1, 2))", kBadOperator, 6, ","},
      {"", kUnexpectedEnd, 0, ""},
      {"   ", kUnexpectedEnd, 3, ""},
      {"1 2", kOperandExpected, 2, "2"},
      {"1 + 2)", kParentheses, 5, ")"},
      {"()", kBadOperator, 1, ")"},
      {"'A*B' = NAME", kBadToken, 0, "A*B"},
      {"'?A*' = NAME", kBadToken, 0, "?A*"},
      {"'open = NAME", kBadToken, 0, "open = NAME"},
      {"1 # 2", kBadToken, 2, "#"},
      {"# 2", kBadToken, 0, "#"},
      {"1..5", kBadToken, 0, "1..5"},
      {"abs(1)", kBadToken, 0, "abs"},
      {"1 =< 2", kBadOperator, 3, "<"},
  };
  for (const Refused& c : cases) {
    ExprParseResult r = parseSearchExpression(c.text, context());
    EXPECT_FALSE(r.list) << c.text;
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.position, c.position) << c.text;
    ASSERT_FALSE(r.inserts.empty()) << c.text;
    EXPECT_EQ(r.inserts[0], c.insert) << c.text;
  }
}

TEST(ExprParser, ArgumentCountsNameTheFunctionAndItsLimits) {
  struct Case {
    const char* text;
    int message;
    std::vector<std::string> inserts;
  };
  const Case cases[] = {
      {"SUBSTR(NAME, 1)", kArgCountExact, {"SUBSTR", "3", "3"}},
      {"SUBSTR()", kArgCountExact, {"SUBSTR", "3", "3"}},
      {"STR(1, 2, 3, 4)", kArgCountRange, {"STR", "1", "3"}},
      {"DATE()", kArgCountRange, {"DATE", "1", "5"}},
      {"LINENO(1)", kArgCountExact, {"LINENO", "0", "0"}},
  };
  for (const Case& c : cases) {
    ExprParseResult r = parseSearchExpression(c.text, context());
    EXPECT_EQ(r.message, c.message) << c.text;
    EXPECT_EQ(r.inserts, c.inserts) << c.text;
  }
}

// Where the decimal character is the comma, a comma between two digits is
// the decimal one; any other comma still separates the arguments of a call.
TEST(ExprParser, CommaAsDecimalCharacterKeepsCallsWritable) {
  ExprParseContext c = context();
  c.decimal = ',';
  const Accepted cases[] = {
      {"SUBSTR(NAME, 1, 3) = 'ABC'", "#0 1 3 SUBSTR/3 'ABC' =/2"},
      {"AMOUNT > 12,5", "#1 12.5 >/2"},
      {"MAX(,5, 1)", "0.5 1 MAX/2"},
  };
  for (const Accepted& a : cases) {
    ExprParseResult r = parseSearchExpression(a.text, c);
    ASSERT_TRUE(r.ok()) << a.text << ": message " << r.message << " at " << r.position;
    EXPECT_EQ(postfix(r.list.get()), a.expected) << a.text;
  }
  EXPECT_EQ(parseSearchExpression("1 , 2", c).message, kBadOperator);
  EXPECT_EQ(parseSearchExpression("1.5", c).message, kBadToken) << "the point is no decimal character here";
}

TEST(ExprParser, WildcardTexts) {
  for (const char* ok : {"AB*", "*AB", "*AB*", "*", "**", "A?B", "", "?AB"}) EXPECT_TRUE(exprTextWildcardsValid(ok)) << ok;
  for (const char* bad : {"A*B", "?A*", "*A*B", "A**B"}) EXPECT_FALSE(exprTextWildcardsValid(bad)) << bad;
}

// Parsed texts evaluated over one laid-out line, one case per kind of
// operator and a few functions: what the user writes finds what he means.
TEST(ExprParser, ParsedExpressionsEvaluateOverALine) {
  constexpr FieldLayout layouts[] = {{1, 10}, {11, 18}, {19, 26}};
  constexpr int display[] = {1, 2, 3};
  const std::string dotted = std::string("SMITHSON  ") + "   12.50" + "12/31/99";
  LaidOutLine laid(dotted, layouts, display, 4);
  struct Case {
    const char* text;
    bool matches;
  };
  const Case cases[] = {
      {"NAME = 'SMITH'", true},              // comparison: the value may be longer
      {"NAME = '*SON'", false},              // the trailing blanks stay in the value
      {"NAME = '*SON*'", true},
      {"AMOUNT > 12 & AMOUNT < 13", true},   // logical
      {"AMOUNT < 12 | NAME <> 'X'", true},
      {"AMOUNT * 2 - 5 = 20", true},         // arithmetic
      {"- AMOUNT = 0 - 12.5", true},         // unary
      {"LEN(RTRIM(NAME)) = 8", true},        // functions
      {"SUBSTR(NAME, 1, 3) = 'SMI'", true},
      {"STR(AMOUNT) = '        12'", true},
      {"MONTH(DATE(WHEN)) = 12 & YEAR(DATE(WHEN)) = 1999", true},
      {"LINENO() = 5", true},
      {"IF(AMOUNT > 100, 1, 0)", false},
  };
  ExprEvaluator evaluator;
  for (const Case& c : cases) {
    ExprParseResult r = parseSearchExpression(c.text, context());
    ASSERT_TRUE(r.ok()) << c.text << ": " << r.message;
    EXPECT_EQ(evaluator.matches(r.list.get(), laid), c.matches) << c.text;
  }
}

}  // namespace
}  // namespace ostrell::linexpr
