// Evaluation of compiled search expressions over one laid-out line.
#include <gtest/gtest.h>

#include <cmath>
#include <clocale>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "tests/tav/gui/engines/linexpr/expr_fixture.h"

namespace ostrell::linexpr {
namespace {

using test::compile;

// Four field layouts, three of them displayed: NAME (10 columns), AMOUNT (8),
// WHEN (8). Layout 3 is defined but not in the view.
constexpr FieldLayout kLayouts[] = {{2, 11}, {12, 19}, {20, 27}, {28, 30}};
// Numbers here count layouts from 1, while the #n of a postfix token counts from 0: display number
// 1 is #0 (NAME). Layout 4 is left out, so #3 names a defined field that has no place in the line,
// which the error cases below rely on.
constexpr int kDisplay[] = {1, 2, 3};
// Fields stand packed in display order by their widths, not at the columns the layouts name: 10
// characters for NAME with two trailing blanks, 8 for AMOUNT with three leading blanks, 8 for
// WHEN. NAME thus starts the text although its layout begins at 2. The literal is split where
// AMOUNT ends. Changing a blank shifts each field after it.
constexpr std::string_view kLine = "SMITHSON     12.50""12/31/99";
// Counted from 0, so LINENO must give 7 for it.
constexpr int kLineIndex = 6;

struct Case {
  const char* what;
  // Tokens in evaluation order, operands before their operator: #n is a field, single quotes
  // enclose a text, u- and u+ are the unary signs. A suffix such as STR/1 says how many arguments
  // the case supplies, the others taking their defaults. The views refer to string literals, so
  // they stay valid as long as the table does.
  std::vector<std::string_view> postfix;
  // The alternative held is part of the expectation: a number must come back as a number and a
  // text as a text, so 3.0 and "3" are different results.
  std::variant<double, std::string> expected;
};

// 1.25 is exact in binary and lies halfway between 1.2 and 1.3, and C libraries differ on which of
// them printf writes. The ROUND case therefore takes its expected value from the same kind of
// printing instead of a fixed number.
std::string printedOneDecimal(double n) {
  char out[64];
  std::snprintf(out, sizeof out, "%.1f", n);
  return out;
}

// Each case: the postfix expression and its final value (a number or a text).
const std::vector<Case>& cases() {
  // Built on the first call and shared afterwards. The lengths expected for huge numbers come from
  // the printed form: 1e300 has 301 digits before the point, and ".000000", the joining blank and
  // the x add 9, which makes 310. With two decimals, -1e300 has a sign, 301 digits, a point and 2
  // digits, which makes 305. For the remainder both sides lose their fractions first, so 7.9 % 2.5
  // is 7 % 2 = 1.
  static const std::vector<Case> all = {
      // The values the issue fixes.
      {"STR with its defaults", {"3.14159", "STR/1"}, std::string("         3")},
      {"LSPLIT keeps the rest in the last piece", {"'a,b,c'", "2", "','", "2", "LSPLIT"}, std::string("b,c")},
      {"ROUND to hundreds", {"1234", "-2", "ROUND"}, 1200.0},
      {"number plus text", {"2", "'x'", "+"}, std::string("2.000000 x")},
      {"a huge number written as a text in full", {"1e300", "'x'", "+", "LEN"}, 310.0},
      {"STR of a huge number in full", {"-1e300", "1", "2", "STR", "LEN"}, 305.0},
      {"text plus text", {"'abc'", "'def'", "+"}, std::string("abc def")},
      {"longer value equals a pattern", {"#0", "'SMITH'", "="}, 1.0},
      {"trailing star", {"#0", "'SMITH*'", "="}, 1.0},
      {"leading star stops at trailing blanks", {"#0", "'*SON'", "="}, 0.0},
      {"stars at both ends", {"#0", "'*SON*'", "="}, 1.0},
      // Pattern details.
      {"leading star with the rest twice in the value", {"'SONSON'", "'*SON'", "="}, 1.0},
      {"question mark matches any character", {"'SMITH'", "'S?ITH'", "="}, 1.0},
      {"value shorter than the pattern", {"'SMIT'", "'SMITH'", "="}, 0.0},
      {"case counts", {"'smith'", "'SMITH'", "="}, 0.0},
      {"a lone star matches anything", {"'abc'", "'*'", "="}, 1.0},
      {"not equal is the opposite", {"#0", "'SMITH'", "<>"}, 0.0},
      {"star inside is a plain character", {"'AXB'", "'A*B'", "="}, 0.0},
      // Fields.
      {"a field with digits is a number", {"#1", "12.5", "="}, 1.0},
      {"a date field is a text", {"#2"}, std::string("12/31/99")},
      {"a name field is its text unchanged", {"#0"}, std::string("SMITHSON  ")},
      {"SUBSTR of a numeric field takes its text", {"#1", "1", "6", "SUBSTR"}, std::string("   12.")},
      {"DATE of a date field with the default format", {"#2", "DATE/1", "YEAR"}, 1999.0},
      {"QTR of a date field", {"#2", "DATE/1", "QTR"}, 4.0},
      {"LINENO counts from 1", {"LINENO"}, 7.0},
      // Operand types reconciled.
      {"text left read as a number", {"'12abc'", "10", ">"}, 1.0},
      {"number left written as a text", {"2", "'10'", "<"}, 0.0},
      {"texts compared", {"'abc'", "'abd'", "<="}, 1.0},
      {"numbers compared", {"3", "3", ">="}, 1.0},
      // Logic and arithmetic.
      {"and", {"1", "0", "&"}, 0.0},
      {"or", {"1", "0", "|"}, 1.0},
      {"and of texts", {"'a'", "'b'", "&"}, 1.0},
      {"minus of texts trims the left", {"'ab  '", "'c'", "-"}, std::string("ab c")},
      {"difference", {"10", "2.5", "-"}, 7.5},
      {"division by zero keeps the left", {"7", "0", "/"}, 7.0},
      {"remainder of whole parts", {"7.9", "2.5", "%"}, 1.0},
      {"remainder by zero counts as by one", {"7", "0", "%"}, 0.0},
      {"remainder of a negative", {"-7", "2", "%"}, -1.0},
      {"remainder of the smallest by minus one", {"-1e300", "-1", "%"}, 0.0},
      {"power", {"2", "10", "**"}, 1024.0},
      {"product of texts", {"'a'", "'b'", "*"}, 1.0},
      {"min of numbers", {"3", "5", "MIN"}, 3.0},
      {"max of texts", {"'b'", "'a'", "MAX"}, std::string("b")},
      {"min of texts", {"'b'", "'a'", "MIN"}, std::string("a")},
      {"negation", {"5", "u-"}, -5.0},
      {"negation of a text", {"'x'", "u-"}, std::string("x")},
      {"unary plus", {"'x'", "u+"}, std::string("x")},
      {"ABS", {"-3", "ABS"}, 3.0},
      // Dates.
      {"DATE moved a day", {"'12/31/99'", "'%m/%d/%y'", "1", "0", "0", "DATE", "DAY"}, 1.0},
      {"DATE moved a year", {"' 12/31/99 '", "'%m/%d/%y'", "0", "0", "1", "DATE", "YEAR"}, 2000.0},
      {"DATE moved a month", {"'11/15/99'", "'%m/%d/%y'", "0", "1", "0", "DATE", "MONTH"}, 12.0},
      {"DATE with another format", {"'1999-07-04'", "'%Y-%m-%d'", "DATE/2", "MONTH"}, 7.0},
      {"DATE of a number", {"5", "DATE/1"}, 0.0},
      {"DATE of unreadable text", {"'xyz'", "DATE/1"}, 0.0},
      {"DAY of day number 1", {"1", "DAY"}, 1.0},
      {"YEAR of no day", {"0", "YEAR"}, 0.0},
      {"QTR of no day", {"0", "QTR"}, 0.0},
      {"DATE moved past every year", {"'12/31/99'", "'%m/%d/%y'", "1e300", "-1e300", "1e300", "DATE"}, 0.0},
      {"DAY of a huge number", {"1e300", "DAY"}, 0.0},
      {"TODAY moves by days", {"1", "0", "0", "TODAY", "TODAY/0", "-"}, 1.0},
      // Conversions.
      {"NUM of a text", {"'12.5abc'", "NUM"}, 12.5},
      {"STR with width and decimals", {"2.5", "8", "2", "STR"}, std::string("    2.50")},
      {"STR of a text", {"'abc'", "STR/1"}, std::string("abc")},
      {"STR width is bounded", {"1", "1e9", "0", "STR", "LEN"}, 1000.0},
      {"ROUND with one decimal", {"1.25", "1", "ROUND"}, std::atof(printedOneDecimal(1.25).c_str())},
      {"ROUND half away from zero", {"1250", "-2", "ROUND"}, 1300.0},
      {"ROUND of a text", {"'x'", "1", "ROUND"}, 0.0},
      {"ROUND with text digits", {"2.567", "ROUND/1"}, 3.0},
      {"ROUND far left", {"5", "-400", "ROUND"}, 0.0},
      // Texts.
      {"SUBSTR from below 1", {"'abcdef'", "0", "3", "SUBSTR"}, std::string("abc")},
      {"SUBSTR past the end", {"'abcdef'", "5", "10", "SUBSTR"}, std::string("ef")},
      {"SUBSTR start beyond", {"'abc'", "10", "2", "SUBSTR"}, std::string("")},
      {"SUBSTR negative length", {"'abc'", "2", "-1", "SUBSTR"}, std::string("")},
      {"SUBSTR of a plain number", {"5", "1", "1", "SUBSTR"}, std::string("")},
      {"INSTR", {"'abcabc'", "'ca'", "INSTR"}, 3.0},
      {"INSTR none", {"'abc'", "'x'", "INSTR"}, 0.0},
      {"INSTR of a number", {"'abc'", "5", "INSTR"}, 0.0},
      {"LEN", {"'abc '", "LEN"}, 4.0},
      {"LEN of a number", {"5", "LEN"}, 0.0},
      {"LTRIM", {"'  a '", "LTRIM"}, std::string("a ")},
      {"RTRIM", {"'  a '", "RTRIM"}, std::string("  a")},
      {"UPPER", {"'aBc1'", "UPPER"}, std::string("ABC1")},
      {"LOWER", {"'aBc1'", "LOWER"}, std::string("abc1")},
      {"UPPER of a number", {"5", "UPPER"}, std::string("")},
      {"RMCHARS", {"'1-2/3'", "'/-'", "RMCHARS"}, std::string("123")},
      {"RMCHARS with a number set", {"'abc'", "5", "RMCHARS"}, std::string("abc")},
      {"RMCHARS of a number", {"5", "'a'", "RMCHARS"}, std::string("")},
      {"LEFT", {"'abc'", "2", "LEFT"}, std::string("ab")},
      {"LEFT more than the length", {"'abc'", "10", "LEFT"}, std::string("abc")},
      {"LEFT negative", {"'abc'", "-1", "LEFT"}, std::string("")},
      {"RIGHT", {"'abc'", "2", "RIGHT"}, std::string("bc")},
      {"RIGHT more than the length", {"'abc'", "10", "RIGHT"}, std::string("abc")},
      {"LEFT of a number", {"5", "1", "LEFT"}, std::string("")},
      {"LSPLIT last piece", {"'a,b,c'", "5", "','", "3", "LSPLIT"}, std::string("c")},
      {"LSPLIT fewer pieces", {"'a,b,c'", "5", "','", "4", "LSPLIT"}, std::string("")},
      {"LSPLIT index 0", {"'a,b,c'", "5", "','", "0", "LSPLIT"}, std::string("")},
      {"LSPLIT index past count", {"'a,b'", "1", "','", "2", "LSPLIT"}, std::string("")},
      {"LSPLIT empty piece", {"'a,,b'", "3", "','", "2", "LSPLIT"}, std::string("")},
      {"LSPLIT at the delimiter's first character", {"'a;b'", "2", "';x'", "2", "LSPLIT"}, std::string("b")},
      {"LSPLIT with a number delimiter", {"'a,b'", "2", "5", "2", "LSPLIT"}, std::string("")},
      {"LSPLIT count and index cut to 100", {"'a'", "1000", "','", "150", "LSPLIT"}, std::string("")},
      {"LSPLIT with an empty delimiter", {"'a,b'", "2", "''", "1", "LSPLIT"}, std::string("a,b")},
      {"SPACE", {"3", "SPACE"}, std::string("   ")},
      {"SPACE negative", {"-1", "SPACE"}, std::string("")},
      {"SPACE bounded", {"5000", "SPACE", "LEN"}, 1000.0},
      {"SQRT", {"16", "SQRT"}, 4.0},
      {"SQRT of a text", {"'x'", "SQRT"}, 1.0},
      {"EXP", {"0", "EXP"}, 1.0},
      {"EXP of a text", {"'x'", "EXP"}, 1.0},
      // Tests of characters.
      {"ISALPHA", {"'a1'", "ISALPHA", "0", "<>"}, 1.0},
      {"ISALPHA of a digit", {"'1a'", "ISALPHA"}, 0.0},
      {"ISALPHA of a number", {"5", "ISALPHA"}, 0.0},
      {"ISALPHA of an empty text", {"''", "ISALPHA"}, 0.0},
      {"ISDIGIT", {"'1a'", "ISDIGIT", "0", "<>"}, 1.0},
      {"ISUPPER", {"'Ab'", "ISUPPER", "0", "<>"}, 1.0},
      {"ISLOWER of an upper", {"'Ab'", "ISLOWER"}, 0.0},
      {"ISEMPTY of blanks", {"'   '", "ISEMPTY"}, 1.0},
      {"ISEMPTY of a text", {"' a'", "ISEMPTY"}, 0.0},
      {"ISEMPTY of 0", {"0", "ISEMPTY"}, 1.0},
      {"ISEMPTY of a number", {"2", "ISEMPTY"}, 0.0},
      {"IF true", {"1", "'yes'", "'no'", "IF"}, std::string("yes")},
      {"IF on blanks", {"'  '", "'yes'", "'no'", "IF"}, std::string("no")},
      {"IF on a text", {"'x'", "1", "2", "IF"}, 1.0},
      {"IF on 0", {"0", "1", "2", "IF"}, 2.0},
      // A whole condition.
      {"condition over fields", {"#0", "'SMITH*'", "=", "#1", "10", ">", "&", "#2", "DATE/1", "YEAR", "1999", "=", "&"},
       1.0},
  };
  return all;
}

// One evaluator and one line serve the whole table, so anything a case left behind in them could
// show up in a later one. An ASSERT ends the test at that case, while a wrong value under EXPECT
// lets the remaining cases run.
TEST(ExprEvaluation, TableOfExpressions) {
  LaidOutLine line(kLine, kLayouts, kDisplay, kLineIndex);
  ExprEvaluator evaluator;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.what);
    ExprList list = compile(c.postfix);
    // A fatal assertion inside a helper returns only from that helper. Without this check the loop
    // would go on to evaluate a list that was not properly built.
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    ExprResult r = evaluator.evaluate(list.get(), line);
    ASSERT_EQ(r.status, ExprStatus::Ok) << exprStatusText(r.status);
    if (const double* n = std::get_if<double>(&c.expected)) {
      // The kind is checked before the value because a numeric field carries both a number and its
      // text, so looking at one member alone would not show which kind the evaluator chose.
      ASSERT_FALSE(r.value.isText()) << "got the text \"" << r.value.text << "\"";
      // Allows a difference of a few units in the last place, as results of functions such as SQRT
      // or EXP need not be exact to the bit.
      EXPECT_DOUBLE_EQ(r.value.number, *n);
    } else {
      ASSERT_TRUE(r.value.isText()) << "got the number " << r.value.number;
      EXPECT_EQ(r.value.text, std::get<std::string>(c.expected));
    }
  }
}

// How a field's text becomes its value.
TEST(ExprEvaluation, FieldTextsBecomeNumbersOnlyWhenWhollyRead) {
  // One field of 8 columns; each text in the table is padded to that width so that it fills the
  // field exactly.
  constexpr FieldLayout layouts[] = {{1, 8}};
  constexpr int display[] = {1};
  // A sign or point directly before the first digit is kept, other leading characters are dropped,
  // and anything but blanks after the number makes the field a text. A letter decides for text
  // even where there is no digit: SMITHSON stays a text in the table above, while a row of stars
  // reads as 0.
  struct FieldCase {
    std::string_view text;
    std::variant<double, std::string> expected;
  } table[] = {
      {"        ", 0.0},               // all blanks: the number 0
      {"  -12.5 ", -12.5},
      {"   .50  ", 0.5},               // the point belongs to the number
      {"$1234   ", 1234.0},            // what comes before the first digit is skipped
      {"12-     ", std::string("12-     ")},
      {"1,234   ", std::string("1,234   ")},
      {"1e5     ", std::string("1e5     ")},  // a letter makes it a text
      {"***     ", 0.0},               // no digit: nothing is left to read
  };
  ExprEvaluator evaluator;
  // Compiled once and evaluated against every line of the table: evaluation must leave the list as
  // it was.
  ExprList list = compile({"#0"});
  for (const FieldCase& c : table) {
    SCOPED_TRACE(std::string(c.text));
    LaidOutLine line(c.text, layouts, display, 0);
    ExprResult r = evaluator.evaluate(list.get(), line);
    ASSERT_EQ(r.status, ExprStatus::Ok);
    if (const double* n = std::get_if<double>(&c.expected)) {
      ASSERT_FALSE(r.value.isText());
      EXPECT_DOUBLE_EQ(r.value.number, *n);
      // The text keeps its blanks, which is what lets SUBSTR of AMOUNT from 1 for 6 give "   12."
      // above. A plain number such as 5 has no column text, and SUBSTR of it is empty.
      EXPECT_EQ(r.value.text, c.text);  // kept beside the number
    } else {
      ASSERT_TRUE(r.value.isText());
      EXPECT_EQ(r.value.text, std::get<std::string>(c.expected));
    }
  }
}

// The plain yes or no of matches has no room for a status, so errors and text results both have to
// come out as no match.
TEST(ExprEvaluation, MatchesOnlyANumberThatIsNotZero) {
  LaidOutLine line(kLine, kLayouts, kDisplay, kLineIndex);
  ExprEvaluator evaluator;
  // The temporary list lives until the full expression ends, so the raw pointer is valid for the
  // whole call.
  EXPECT_TRUE(evaluator.matches(compile({"#0", "'SMITH'", "="}).get(), line));
  EXPECT_FALSE(evaluator.matches(compile({"#0", "'JONES'", "="}).get(), line));
  // Stricter than the operators: & and IF take a non-blank text as true, but a text as the final
  // result is no match.
  EXPECT_FALSE(evaluator.matches(compile({"#0"}).get(), line));  // a text result
  EXPECT_FALSE(evaluator.matches(compile({"#3"}).get(), line));  // an error
  // AMOUNT reads as 12.5, which shows that the result need not be exactly 1.
  EXPECT_TRUE(evaluator.matches(compile({"#1"}).get(), line));
}

// Besides the status, a failure reports the node where evaluation stopped. That pointer leads into
// the evaluated list, so it can be used only while the list lives.
TEST(ExprEvaluation, MalformedListsGiveAClearErrorAndTheNode) {
  LaidOutLine line(kLine, kLayouts, kDisplay, kLineIndex);
  ExprEvaluator evaluator;

  ExprResult r = evaluator.evaluate(nullptr, line);
  EXPECT_EQ(r.status, ExprStatus::Empty);

  struct ErrorCase {
    const char* what;
    std::vector<std::string_view> postfix;
    ExprStatus status;
    // For a missing operand it is the operator or function itself: in 'a' 3 SUBSTR that is
    // position 2. For a bad field it is the field's own node, so 1 #40 = stops at position 1,
    // before the operator is reached. Two values left over are noticed only after the last node,
    // so no node is named.
    size_t badNode;  // position of the node reported, or SIZE_MAX for none
  } table[] = {
      {"operator without operands", {"1", "+"}, ExprStatus::StackUnderflow, 1},
      {"function without operands", {"'a'", "3", "SUBSTR"}, ExprStatus::StackUnderflow, 2},
      {"two values left", {"1", "2"}, ExprStatus::Unfinished, SIZE_MAX},
      {"field not in the view", {"#3"}, ExprStatus::BadField, 0},
      {"field past the layouts", {"1", "#40", "="}, ExprStatus::BadField, 1},
      {"negative field", {"#-1"}, ExprStatus::BadField, 0},
  };
  for (const ErrorCase& c : table) {
    SCOPED_TRACE(c.what);
    // Held in a variable rather than a temporary because r.node is compared with this list's nodes
    // below.
    ExprList list = compile(c.postfix);
    r = evaluator.evaluate(list.get(), line);
    EXPECT_EQ(r.status, c.status) << exprStatusText(r.status);
    // Stays null for the cases that name no node, so the comparison below also proves that none is
    // reported.
    const SearchExprNode* expected = nullptr;
    if (c.badNode != SIZE_MAX) {
      expected = list.get();
      // Needs one node for each token up to the bad one; a row that breaks this would point the
      // expectation at the wrong node.
      for (size_t i = 0; i < c.badNode; ++i) expected = expected->next;
    }
    EXPECT_EQ(r.node, expected);
  }

  // Nodes the parser would never leave behind.
  auto single = [&](SearchExprNode n, std::string_view text) {
    // Puts the number 1 in front of the node under test. One operand is then waiting on the stack,
    // so a node of arity 1 cannot fail for lack of operands and the status has to come from the
    // node's own contents.
    ExprListBuilder b;
    SearchExprNode one = test::nodeOf(SEARCHEXPR_NUMBER);
    one.number = 1;
    b.append(one, "1");
    b.append(n, text);
    // Hands the finished list to the caller, who frees it through ExprList.
    return b.release();
  };
  // Postfix order already expresses grouping, so a parenthesis has no meaning to the evaluator and
  // must be refused instead of skipped.
  SearchExprNode paren = test::nodeOf(SEARCHEXPR_LPAREN);
  EXPECT_EQ(evaluator.evaluate(single(paren, "(").get(), line).status, ExprStatus::BadNode);
  SearchExprNode unknown = test::nodeOf(SEARCHEXPR_APPLY);
  // Outside the range 0 to 48 that the operator and function tables cover.
  unknown.opcode = 99;
  unknown.arity = 1;
  EXPECT_EQ(evaluator.evaluate(single(unknown, "?").get(), line).status, ExprStatus::BadOpcode);
  SearchExprNode shortStr = test::nodeOf(SEARCHEXPR_APPLY);
  // The stack holds the one operand this node asks for, so only a comparison of its arity with the
  // function table can reject it. Accepting it would run STR without its width and decimals.
  shortStr.opcode = static_cast<int>(ExprOp::Str);
  shortStr.arity = 1;  // STR always takes three
  EXPECT_EQ(evaluator.evaluate(single(shortStr, "STR").get(), line).status, ExprStatus::BadArity);

  // The evaluator is sound again after a failure.
  r = evaluator.evaluate(compile({"1", "2", "+"}).get(), line);
  // A value left on the stack by one of the failed lists would turn this sum into an unfinished
  // expression.
  ASSERT_EQ(r.status, ExprStatus::Ok);
  EXPECT_EQ(r.value.number, 3);
}

// In a multi-byte character set the text functions count characters, so no
// result holds half a character.
TEST(ExprEvaluation, TextFunctionsCountWholeCharacters) {
  // Must be set up before the locale is changed below. Its destructor puts the old character set
  // back on every way out, including the skip and a failed ASSERT, so later tests in the same
  // process are not affected. Only LC_CTYPE is touched, which leaves the decimal point of numbers
  // alone.
  struct CharacterSet {
    // A null locale only asks for the current name. The string is copied because a later setlocale
    // call may overwrite the storage it returns.
    std::string saved = std::setlocale(LC_CTYPE, nullptr);
    ~CharacterSet() { std::setlocale(LC_CTYPE, saved.c_str()); }
  } restore;
  // The skip returns from the test at once, so nothing below runs in a single-byte character set,
  // where the expected counts would be wrong.
  if (std::setlocale(LC_CTYPE, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
  LaidOutLine line(kLine, kLayouts, kDisplay, kLineIndex);
  ExprEvaluator evaluator;
  // \xC3\xA9 is one accented letter in two UTF-8 bytes, so the text used by most rows has 5 bytes
  // but 3 characters, and its t is character 2 although it is byte 3. In the LSPLIT row the
  // literal is broken before the b because a hex escape takes in every hex digit that follows, and
  // b is one.
  const Case table[] = {
      {"LEN", {"'\xC3\xA9t\xC3\xA9'", "LEN"}, 3.0},
      {"LEFT", {"'\xC3\xA9t\xC3\xA9'", "1", "LEFT"}, std::string("\xC3\xA9")},
      {"RIGHT", {"'\xC3\xA9t\xC3\xA9'", "2", "RIGHT"}, std::string("t\xC3\xA9")},
      {"SUBSTR", {"'\xC3\xA9t\xC3\xA9'", "2", "2", "SUBSTR"}, std::string("t\xC3\xA9")},
      {"INSTR", {"'\xC3\xA9t\xC3\xA9'", "'t'", "INSTR"}, 2.0},
      {"question mark takes one character", {"'\xC3\xA9t'", "'?t'", "="}, 1.0},
      {"RMCHARS", {"'\xC3\xA9t\xC3\xA9'", "'\xC3\xA9'", "RMCHARS"}, std::string("t")},
      {"LSPLIT at a multi-byte delimiter", {"'a\xC3\xA9" "b'", "2", "'\xC3\xA9'", "2", "LSPLIT"}, std::string("b")},
  };
  for (const Case& c : table) {
    SCOPED_TRACE(c.what);
    // The compiled list is freed at the end of this statement, so r.node must not be followed
    // afterwards.
    ExprResult r = evaluator.evaluate(compile(c.postfix).get(), line);
    ASSERT_EQ(r.status, ExprStatus::Ok);
    if (const double* n = std::get_if<double>(&c.expected)) {
      EXPECT_EQ(r.value.number, *n);
    } else {
      EXPECT_EQ(r.value.text, std::get<std::string>(c.expected));
    }
  }
}

}  // namespace
}  // namespace ostrell::linexpr
