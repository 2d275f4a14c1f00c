// The operators and functions of search expressions, as data: the parser
// takes texts, precedences and argument counts from here, the evaluator the
// opcodes. An apply node's table index is its row in one of the two tables.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace ostrell::linexpr {

// Opcodes of apply nodes: operators 0 to 15, functions 16 to 48.
enum class ExprOp : int {
  Equal = 0,
  NotEqual = 1,
  Less = 2,
  LessEqual = 3,
  Greater = 4,
  GreaterEqual = 5,
  And = 6,
  Or = 7,
  Add = 8,
  Subtract = 9,
  Multiply = 10,
  Divide = 11,
  Remainder = 12,
  Power = 13,
  UnaryPlus = 14,
  UnaryMinus = 15,
  Min = 16,
  Max = 17,
  Date = 18,
  Today = 19,
  Day = 20,
  Month = 21,
  Year = 22,
  Qtr = 23,
  Abs = 24,
  Num = 25,
  Str = 26,
  Substr = 27,
  Instr = 28,
  Len = 29,
  Ltrim = 30,
  Rtrim = 31,
  Left = 32,
  Right = 33,
  Lsplit = 34,
  Upper = 35,
  Lower = 36,
  LineNo = 37,
  Sqrt = 38,
  Exp = 39,
  Round = 40,
  Space = 41,
  IsAlpha = 42,
  IsDigit = 43,
  IsEmpty = 44,
  IsUpper = 45,
  IsLower = 46,
  If = 47,
  RmChars = 48,
};

struct ExprOperator {
  std::string_view text;
  ExprOp opcode;
  int precedence;  // higher binds tighter; equal precedence groups from the left
  int arity;
};

// How the parser fills an optional argument the user left out.
enum class ExprDefaultKind : uint8_t {
  None,               // the argument is required
  Number,             // a number node
  Text,               // a text node
  DefaultDateFormat,  // a text node with the user's current default date format
};

struct ExprDefault {
  ExprDefaultKind kind = ExprDefaultKind::None;
  double number = 0;
  std::string_view text;
};

inline constexpr int kMaxExprArgs = 5;

struct ExprFunction {
  std::string_view name;
  ExprOp opcode;
  int minArgs;
  int maxArgs;  // an apply node of the function always takes this many
  ExprDefault defaults[kMaxExprArgs];  // by argument position
};

// The sixteen operators; the two unary ones last.
std::span<const ExprOperator> exprOperators();
// The functions, by name in alphabetical order.
std::span<const ExprFunction> exprFunctions();

// The row of an opcode in its table, or nullptr for an opcode no table holds.
const ExprOperator* findExprOperator(int opcode);
const ExprFunction* findExprFunction(int opcode);

// The number of values an apply node of the opcode takes, or -1.
int exprArity(int opcode);

}  // namespace ostrell::linexpr
