// Builds compiled expressions for the tests from postfix token lists, the way
// the expression parser would leave them.
//
// Tokens: "#n" the field with layout index n; a number ("12", "-2", ".5");
// a quoted text ("'abc'", quotes not doubled); an operator text ("=", "**");
// "u+" and "u-" for the unary operators; a function name, whose apply node
// takes all its arguments, or "NAME/k" when only k were given and the rest
// come from the function's defaults.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tav/gui/engines/linexpr/linexpr.h"

namespace ostrell::linexpr::test {

inline constexpr std::string_view kDefaultDateFormat = "%m/%d/%y";

inline SearchExprNode nodeOf(int kind) {
  SearchExprNode n{};
  n.kind = kind;
  return n;
}

inline void appendApply(ExprListBuilder& b, int opcode, int arity, int tableIndex, std::string_view text) {
  SearchExprNode n = nodeOf(SEARCHEXPR_APPLY);
  n.opcode = opcode;
  n.arity = arity;
  n.tableIndex = tableIndex;
  ASSERT_NE(b.append(n, text), nullptr);
}

inline void appendDefault(ExprListBuilder& b, const ExprDefault& d) {
  switch (d.kind) {
    case ExprDefaultKind::Number: {
      SearchExprNode n = nodeOf(SEARCHEXPR_NUMBER);
      n.number = d.number;
      ASSERT_NE(b.append(n, std::to_string(d.number)), nullptr);
      break;
    }
    case ExprDefaultKind::Text:
      ASSERT_NE(b.append(nodeOf(SEARCHEXPR_TEXT), d.text), nullptr);
      break;
    case ExprDefaultKind::DefaultDateFormat:
      ASSERT_NE(b.append(nodeOf(SEARCHEXPR_TEXT), kDefaultDateFormat), nullptr);
      break;
    case ExprDefaultKind::None:
      FAIL() << "a required argument is missing";
  }
}

inline void appendToken(ExprListBuilder& b, std::string_view token) {
  ASSERT_FALSE(token.empty());
  if (token.size() >= 2 && token.front() == '\'' && token.back() == '\'') {
    ASSERT_NE(b.append(nodeOf(SEARCHEXPR_TEXT), token.substr(1, token.size() - 2)), nullptr);
    return;
  }
  if (token.front() == '#') {
    SearchExprNode n = nodeOf(SEARCHEXPR_FIELD);
    n.fieldIndex = std::atoi(std::string(token.substr(1)).c_str());
    ASSERT_NE(b.append(n, token), nullptr);
    return;
  }
  std::string text(token);
  char* end = nullptr;
  double number = std::strtod(text.c_str(), &end);
  bool numeric = end == text.c_str() + text.size() &&
                 (std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '.' || text.size() > 1);
  if (numeric) {
    SearchExprNode n = nodeOf(SEARCHEXPR_NUMBER);
    n.number = number;
    ASSERT_NE(b.append(n, token), nullptr);
    return;
  }
  auto operators = exprOperators();
  for (size_t i = 0; i < operators.size(); ++i) {
    const ExprOperator& op = operators[i];
    bool unary = op.arity == 1;
    if ((unary && token.size() == 2 && token[0] == 'u' && token.substr(1) == op.text) ||
        (!unary && token == op.text)) {
      appendApply(b, static_cast<int>(op.opcode), op.arity, static_cast<int>(i), op.text);
      return;
    }
  }
  std::string_view name = token;
  int given = -1;
  if (size_t slash = token.find('/'); slash != std::string_view::npos) {
    name = token.substr(0, slash);
    given = std::atoi(std::string(token.substr(slash + 1)).c_str());
  }
  auto functions = exprFunctions();
  for (size_t i = 0; i < functions.size(); ++i) {
    const ExprFunction& fn = functions[i];
    if (fn.name != name) continue;
    if (given >= 0) {
      for (int k = given; k < fn.maxArgs; ++k) appendDefault(b, fn.defaults[k]);
    }
    appendApply(b, static_cast<int>(fn.opcode), fn.maxArgs, static_cast<int>(i), fn.name);
    return;
  }
  FAIL() << "unknown token " << token;
}

inline ExprList compile(const std::vector<std::string_view>& tokens) {
  ExprListBuilder b;
  for (std::string_view t : tokens) {
    appendToken(b, t);
    if (::testing::Test::HasFatalFailure()) break;
  }
  return b.release();
}

}  // namespace ostrell::linexpr::test
