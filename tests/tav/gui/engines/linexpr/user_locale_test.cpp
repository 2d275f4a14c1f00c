// Expressions over document lines for a user whose decimal character is a
// comma: the document's numbers and the texts the functions write keep the
// point, as they do in every other locale.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "tests/support/user_locale.h"
#include "tests/tav/gui/engines/linexpr/expr_fixture.h"

namespace ostrell::linexpr {
namespace {

TEST(ExprUserLocale, DocumentNumbersAndWrittenNumbersKeepTheirPointUnderADecimalComma) {
  constexpr FieldLayout layouts[] = {{1, 8}, {9, 16}};
  constexpr int display[] = {1, 2};
  LaidOutLine line("  -12.5 1,234   ", layouts, display, 0);
  struct Case {
    const char* what;
    std::vector<std::string_view> postfix;
    std::variant<double, std::string> expected;
  } table[] = {
      {"a field with a point is a number", {"#0"}, -12.5},
      {"a field with a comma stays a text", {"#1"}, std::string("1,234   ")},
      {"a field compared with a number", {"#0", "0", "12.5", "-", "="}, 1.0},
      {"NUM of a text", {"'2.75'", "NUM"}, 2.75},
      {"ROUND writes and reads its digits", {"3.14159", "2", "ROUND"}, 3.14},
      {"STR", {"2.5", "6", "2", "STR"}, std::string("  2.50")},
      {"number plus text", {"2", "'x'", "+"}, std::string("2.000000 x")},
  };
  // The lists are made in the C locale, as the parser reads typed numbers
  // with the user's decimal character itself.
  std::vector<ExprList> lists;
  for (const auto& c : table) {
    lists.push_back(test::compile(c.postfix));
    ASSERT_FALSE(::testing::Test::HasFatalFailure()) << c.what;
  }
  ostrell::test::UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  ExprEvaluator evaluator;
  for (size_t i = 0; i < lists.size(); ++i) {
    const auto& c = table[i];
    SCOPED_TRACE(c.what);
    ExprResult r = evaluator.evaluate(lists[i].get(), line);
    ASSERT_EQ(r.status, ExprStatus::Ok) << exprStatusText(r.status);
    if (const double* n = std::get_if<double>(&c.expected)) {
      ASSERT_FALSE(r.value.isText()) << "got the text \"" << r.value.text << "\"";
      EXPECT_DOUBLE_EQ(r.value.number, *n);
    } else {
      ASSERT_TRUE(r.value.isText()) << "got the number " << r.value.number;
      EXPECT_EQ(r.value.text, std::get<std::string>(c.expected));
    }
  }
}

}  // namespace
}  // namespace ostrell::linexpr
