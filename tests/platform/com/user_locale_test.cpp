// A decimal value handed to the control as text, and back, under a user's
// decimal comma.
#include <gtest/gtest.h>

#include <string>

#include "platform/com/value.h"
#include "tests/support/user_locale.h"

namespace {

using ostrell::com::Variant;

// Turns numbers into text and back under a German locale and expects a point both ways, since a
// comma would not match the table.
TEST(ComValuesUserLocale, DecimalsTurnIntoTextsThatReadBackUnderADecimalComma) {
  ostrell::test::UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  const struct {
    double value;
    const char* text;
  } cases[] = {{2.5, "2.5"}, {-0.125, "-0.125"}, {1e20, "1e+20"}, {0.1 + 0.2, "0.3"}, {123456789012345.0, "123456789012345"}};
  for (const auto& c : cases) {
    const std::optional<std::string> text = Variant(c.value).toText();
    ASSERT_TRUE(text) << c.text;
    EXPECT_EQ(*text, c.text);
    const std::optional<double> back = Variant(*text).toR8();
    ASSERT_TRUE(back) << *text;
    // The text may be rounded: 0.1 + 0.2 is written as 0.3, so the tolerance grows with the value
    // instead of asking for equality.
    EXPECT_NEAR(*back, c.value, 1e-12 * (1 + std::abs(c.value)));
  }
}

}  // namespace
