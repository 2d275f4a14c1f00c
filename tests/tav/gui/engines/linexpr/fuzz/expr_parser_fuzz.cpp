// libFuzzer target for the search-expression parser and the evaluator: any
// text is parsed over three fields; a list the parser accepts must evaluate
// over a line to exactly one value (a parse that leaves a list the evaluator
// cannot walk aborts). Nothing may read out of bounds, crash or hang.
//
// The suite runs this entry over its seeds and their mutations
// (../expr_parser_fuzz_test.cpp); run_fuzz.sh is the longer run.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "tav/gui/engines/linexpr/expr_parser.h"
#include "tav/gui/engines/linexpr/linexpr.h"
#include "tests/tav/gui/engines/linexpr/fuzz/expr_parser_fuzz.h"

namespace {

namespace lx = ostrell::linexpr;

constexpr lx::FieldLayout kLayouts[] = {{1, 10}, {11, 18}, {19, 26}};
constexpr int kDisplay[] = {1, 2, 3};
constexpr std::string_view kLine = "SMITHSON     12.5012/31/99";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  lx::ExprParseContext context;
  context.fields = {{"NAME", 0}, {"AMOUNT", 1}, {"WHEN", 2}};
  // The first byte picks the decimal character: the point or the comma.
  context.decimal = (data[0] & 1) != 0 ? ',' : '.';
  context.defaultDateFormat = "%m/%d/%y";
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  lx::ExprParseResult r = lx::parseSearchExpression(text, context);
  if (!r.ok()) {
    if (r.list || r.position < 0 || static_cast<size_t>(r.position) > text.size()) std::abort();
    return 0;
  }
  if (!r.list) std::abort();
  lx::LaidOutLine line(kLine, kLayouts, kDisplay, 3);
  lx::ExprEvaluator evaluator;
  const lx::ExprResult value = evaluator.evaluate(r.list.get(), line);
  if (value.status != lx::ExprStatus::Ok) std::abort();
  return 0;
}

namespace exprfuzz {

std::vector<std::string> seeds() {
  return {
      ".SUBSTR(NAME, 1, 3) = 'SMI'",
      ".STR(AMOUNT, 8) <> '' & LEN(RTRIM(NAME)) > 3",
      ".DATE(WHEN) >= TODAY(-30, 0, 1) | LINENO() = 2",
      ",MAX(AMOUNT, 12,5) * -2 ** 2 % 3",
      ".IF(ISEMPTY(NAME), 'x', LSPLIT(NAME, 3, 'S', 2)) = '*HS*'",
      ".( ( 1 + 2 ) * ( 3 - - 4 ) ) / 0",
      ".ROUND(SQRT(ABS(AMOUNT)), -1) + EXP(1) - NUM('7')",
      ".UPPER(LOWER(LEFT(NAME, 2))) = RIGHT(NAME, 2) & INSTR(NAME, 'TH') > 0",
      ".RMCHARS(NAME, 'S') = 'MITHON*' | SPACE(3) = '   ' | ISALPHA(NAME)",
      ".YEAR(DATE('12/31/99')) + MONTH(DATE(WHEN)) + DAY(DATE(WHEN)) + QTR(DATE(WHEN))",
  };
}

}  // namespace exprfuzz

// With EXPR_FUZZ_WRITE_SEEDS=<folder> the seeds are written there, one file
// each, and the program ends: the fuzzer's starting corpus.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (const char* folder = std::getenv("EXPR_FUZZ_WRITE_SEEDS")) {
    std::filesystem::create_directories(folder);
    int n = 0;
    for (const std::string& s : exprfuzz::seeds()) {
      std::ofstream(std::filesystem::path(folder) / ("seed-" + std::to_string(n++)), std::ios::binary) << s;
    }
    std::exit(0);
  }
  return 0;
}
