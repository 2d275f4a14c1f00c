// A bounded, repeatable run of the expression parser's fuzz entry
// (fuzz/expr_parser_fuzz.cpp): every seed, then mutations of it (characters
// replaced by ones the tokenizer cares about, cut short, pieces doubled).
// The entry aborts when an accepted expression does not evaluate to one
// value; the sanitizer build catches any read outside a buffer.
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "tav/gui/engines/linexpr/expr_parser.h"
#include "tests/tav/gui/engines/linexpr/fuzz/expr_parser_fuzz.h"

namespace {

std::string mutate(const std::string& seed, int round, std::mt19937& random) {
  std::string m = seed;
  static const char kChars[] = "(),'*?+-<>=&|%/. 0123456789ANSUBTRWHEqz";
  auto anyAt = [&] { return 1 + random() % (m.size() - 1); };
  switch (round % 4) {
    case 0:
      for (int i = 0; i < 3; ++i) m[anyAt()] = kChars[random() % (sizeof kChars - 1)];
      break;
    case 1: m.resize(anyAt()); break;
    case 2: {
      const size_t at = anyAt();
      m.insert(at, m.substr(at, random() % 12));
      break;
    }
    default: m.erase(anyAt(), 1 + random() % 3); break;
  }
  return m;
}

TEST(ExprParserFuzz, SeedsAndTheirMutationsParseOrFailCleanly) {
  std::mt19937 random(17);
  for (const std::string& seed : exprfuzz::seeds()) {
    // Each seed is a good expression, so that mutations start from accepted ones.
    ostrell::linexpr::ExprParseContext context;
    context.fields = {{"NAME", 0}, {"AMOUNT", 1}, {"WHEN", 2}};
    context.decimal = seed[0] == ',' ? ',' : '.';
    EXPECT_TRUE(ostrell::linexpr::parseSearchExpression(seed.substr(1), context).ok()) << seed;
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (int round = 0; round < 2000; ++round) {
      const std::string m = mutate(seed, round, random);
      if (m.empty()) continue;
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
  }
}

}  // namespace
