// The wrappers work in the locale's character set; these tests run in UTF-8,
// as the programs do once they have set up their locale.
#pragma once

#include <clocale>

#include <gtest/gtest.h>

namespace ostrell::test {

class Utf8LocaleTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr); }
  void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

}  // namespace ostrell::test
