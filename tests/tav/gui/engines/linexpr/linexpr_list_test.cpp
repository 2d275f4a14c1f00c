// The compiled list itself, the operator and function tables, and where a
// field lies in a laid-out line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>

#include "tests/tav/gui/engines/linexpr/expr_fixture.h"

namespace ostrell::linexpr {
namespace {

using test::compile;

TEST(ExprList, CopyIsDeepAndLinkedBothWays) {
  ExprList original = compile({"#0", "'SMITH*'", "=", "3.5", "u-", "STR/1"});
  original->textPos = 17;
  ExprList copy(GuiCopyExprList(original.get()));
  ASSERT_NE(copy, nullptr);

  const SearchExprNode* prev = nullptr;
  const SearchExprNode* a = original.get();
  const SearchExprNode* b = copy.get();
  for (; a != nullptr; a = a->next, b = b->next) {
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->prev, prev);
    EXPECT_EQ(b->kind, a->kind);
    EXPECT_EQ(b->fieldIndex, a->fieldIndex);
    EXPECT_EQ(b->opcode, a->opcode);
    EXPECT_EQ(b->number, a->number);
    EXPECT_EQ(b->arity, a->arity);
    EXPECT_EQ(b->textPos, a->textPos);
    EXPECT_EQ(b->tableIndex, a->tableIndex);
    ASSERT_NE(b->text, nullptr);
    EXPECT_NE(b->text, a->text);
    EXPECT_STREQ(b->text, a->text);
    prev = b;
  }
  EXPECT_EQ(b, nullptr);

  // The copy lives on alone: change and free the original, then use the copy.
  original->next->text[0] = 'X';
  original.reset();
  EXPECT_STREQ(copy->next->text, "SMITH*");
  constexpr FieldLayout layouts[] = {{1, 10}};
  constexpr int display[] = {1};
  LaidOutLine line("SMITHSON  ", layouts, display, 0);
  ExprList condition(GuiCopyExprList(compile({"#0", "'SMITH*'", "="}).get()));
  EXPECT_TRUE(ExprEvaluator().matches(condition.get(), line));
}

TEST(ExprList, NullAndTextlessNodes) {
  EXPECT_EQ(GuiCopyExprList(nullptr), nullptr);
  GuiFreeExprList(nullptr);

  // A node built in C memory without a text is copied and freed the same way.
  auto* node = static_cast<SearchExprNode*>(std::calloc(1, sizeof(SearchExprNode)));
  ASSERT_NE(node, nullptr);
  node->kind = SEARCHEXPR_NUMBER;
  node->number = 4;
  SearchExprNode* copy = GuiCopyExprList(node);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->text, nullptr);
  EXPECT_EQ(copy->number, 4);
  GuiFreeExprList(copy);
  GuiFreeExprList(node);
}

TEST(ExprTables, EveryOpcodeOnceWithConsistentArgumentsAndDefaults) {
  std::set<int> opcodes;
  auto operators = exprOperators();
  ASSERT_EQ(operators.size(), 16u);
  for (const ExprOperator& op : operators) {
    SCOPED_TRACE(std::string(op.text));
    EXPECT_TRUE(opcodes.insert(static_cast<int>(op.opcode)).second);
    EXPECT_EQ(op.arity, static_cast<int>(op.opcode) >= 14 ? 1 : 2);
    EXPECT_EQ(findExprOperator(static_cast<int>(op.opcode)), &op);
  }
  EXPECT_EQ(operators[4].text, ">=");
  EXPECT_EQ(static_cast<int>(operators[4].opcode), 5);
  EXPECT_EQ(operators[6].precedence, 1);
  EXPECT_EQ(operators[13].text, "**");
  EXPECT_EQ(operators[13].precedence, 4);

  auto functions = exprFunctions();
  ASSERT_EQ(functions.size(), 33u);
  EXPECT_TRUE(std::is_sorted(functions.begin(), functions.end(),
                             [](const ExprFunction& a, const ExprFunction& b) { return a.name < b.name; }));
  for (const ExprFunction& fn : functions) {
    SCOPED_TRACE(std::string(fn.name));
    EXPECT_TRUE(opcodes.insert(static_cast<int>(fn.opcode)).second);
    EXPECT_LE(fn.minArgs, fn.maxArgs);
    EXPECT_LE(fn.maxArgs, kMaxExprArgs);
    for (int k = 0; k < kMaxExprArgs; ++k) {
      // Exactly the optional positions have defaults.
      bool optional = k >= fn.minArgs && k < fn.maxArgs;
      EXPECT_EQ(fn.defaults[k].kind != ExprDefaultKind::None, optional) << "argument " << k;
    }
    EXPECT_EQ(exprArity(static_cast<int>(fn.opcode)), fn.maxArgs);
  }
  // 0 to 48 each once.
  EXPECT_EQ(opcodes.size(), 49u);
  EXPECT_EQ(*opcodes.begin(), 0);
  EXPECT_EQ(*opcodes.rbegin(), 48);
  EXPECT_EQ(exprArity(49), -1);
  EXPECT_EQ(exprArity(-1), -1);
}

TEST(LaidOutLine, FieldColumnsFollowTheDisplayOrder) {
  // Layouts of widths 4, 3, 5 and one of a reversed range.
  constexpr FieldLayout layouts[] = {{1, 4}, {5, 7}, {8, 12}, {20, 10}};
  // Field 3 first, then an invalid number, field 4 (no columns), field 1.
  constexpr int display[] = {3, 9, 0, 4, 1};
  LaidOutLine line("CCCCCAAAA", layouts, display, 2);
  EXPECT_EQ(line.lineIndex(), 2);
  EXPECT_EQ(line.fieldText(2), std::optional<std::string_view>("CCCCC"));
  EXPECT_EQ(line.fieldText(0), std::optional<std::string_view>("AAAA"));
  EXPECT_EQ(line.fieldText(3), std::optional<std::string_view>(""));
  EXPECT_EQ(line.fieldText(1), std::nullopt);  // not displayed
  EXPECT_EQ(line.fieldText(8), std::nullopt);
  EXPECT_EQ(line.fieldText(-1), std::nullopt);

  // A line shorter than the view gives what it holds.
  LaidOutLine shortLine("CCCCCAA", layouts, display, 0);
  EXPECT_EQ(shortLine.fieldText(0), std::optional<std::string_view>("AA"));
  LaidOutLine shorter("CCC", layouts, display, 0);
  EXPECT_EQ(shorter.fieldText(0), std::optional<std::string_view>(""));
  EXPECT_EQ(shorter.fieldText(2), std::optional<std::string_view>("CCC"));
}

}  // namespace
}  // namespace ostrell::linexpr
