// WHERE texts of local searches read by a user in another locale: a decimal
// comma must not cut a number short, and a Turkish locale must not lose a
// field name typed in small letters.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/local/where_parser.h"
#include "tests/support/user_locale.h"

namespace {

using namespace ostrell::local;
using ostrell::test::UserLocale;

TEST(WhereUserLocale, NumbersAndNamesReadTheSameInEveryLocale) {
  UserLocale german("de_DE.UTF-8", LC_NUMERIC);
  if (!german.active()) GTEST_SKIP() << german.why();
  UserLocale turkish("tr_TR.UTF-8", LC_CTYPE);
  if (!turkish.active()) GTEST_SKIP() << turkish.why();
  const std::vector<WhereField> fields = {{"AMOUNT", ValueKind::Floating}, {"INVOICE", ValueKind::Text}};
  std::string error;
  auto expr = QvrWhere_Parse("WHERE amount BETWEEN 12.50 AND 99.95 AND invoice LIKE 'A%'", fields, &error);
  ASSERT_TRUE(expr) << error;
  ASSERT_EQ(expr->children.size(), 2u);
  const QvrWhereNode& amount = *expr->children[0].predicate;
  EXPECT_EQ(amount.field, 0);
  EXPECT_EQ(amount.code, kWhereBetween);
  EXPECT_DOUBLE_EQ(amount.value1.floating, 12.5);
  EXPECT_DOUBLE_EQ(amount.value2.floating, 99.95);
  const QvrWhereNode& invoice = *expr->children[1].predicate;
  EXPECT_EQ(invoice.field, 1);
  EXPECT_EQ(invoice.code, kWhereLike);
}

}  // namespace
