// The operator and function tables of search expressions.
#include "tav/gui/engines/linexpr/linexpr_tables.h"

namespace ostrell::linexpr {
namespace {

// Describes operators and functions as constant rows and looks them up by opcode. The four small
// helpers build the default entries of optional arguments, so a function row reads like its
// argument list. Lookups go by opcode and not by text, because "+" and "-" each have a binary and
// a unary row. exprArity() builds on both lookups and gives one answer for either kind of
// operation.
constexpr ExprDefault number(double value) { return {ExprDefaultKind::Number, value, {}}; }
constexpr ExprDefault text(std::string_view value) { return {ExprDefaultKind::Text, 0, value}; }
constexpr ExprDefault dateFormat() { return {ExprDefaultKind::DefaultDateFormat, 0, {}}; }
constexpr ExprDefault required() { return {}; }

// Row order is not opcode order: row 4 is ">=", whose opcode is 5, so a table index and an opcode
// must not be interchanged. Equal precedences group from the left, so 2*3**2 is (2*3)**2 = 36, and
// a|b&c is (a|b)&c. The unary rows bind tightest: -2**2 is (-2)**2 = 4.
constexpr ExprOperator kOperators[] = {
    {"=", ExprOp::Equal, 2, 2},
    {"<>", ExprOp::NotEqual, 2, 2},
    {"<", ExprOp::Less, 2, 2},
    {"<=", ExprOp::LessEqual, 2, 2},
    {">=", ExprOp::GreaterEqual, 2, 2},
    {">", ExprOp::Greater, 2, 2},
    {"&", ExprOp::And, 1, 2},
    {"|", ExprOp::Or, 1, 2},
    {"+", ExprOp::Add, 3, 2},
    {"-", ExprOp::Subtract, 3, 2},
    {"*", ExprOp::Multiply, 4, 2},
    {"/", ExprOp::Divide, 4, 2},
    {"%", ExprOp::Remainder, 4, 2},
    {"**", ExprOp::Power, 4, 2},
    {"+", ExprOp::UnaryPlus, 5, 1},
    {"-", ExprOp::UnaryMinus, 5, 1},
};

// Numeric defaults of STR and ROUND are texts: the evaluator reads them as
// numbers where it needs numbers.
constexpr ExprFunction kFunctions[] = {
    {"ABS", ExprOp::Abs, 1, 1, {}},
    {"DATE", ExprOp::Date, 1, 5, {required(), dateFormat(), number(0), number(0), number(0)}},
    {"DAY", ExprOp::Day, 1, 1, {}},
    {"EXP", ExprOp::Exp, 1, 1, {}},
    {"IF", ExprOp::If, 3, 3, {}},
    {"INSTR", ExprOp::Instr, 2, 2, {}},
    {"ISALPHA", ExprOp::IsAlpha, 1, 1, {}},
    {"ISDIGIT", ExprOp::IsDigit, 1, 1, {}},
    {"ISEMPTY", ExprOp::IsEmpty, 1, 1, {}},
    {"ISLOWER", ExprOp::IsLower, 1, 1, {}},
    {"ISUPPER", ExprOp::IsUpper, 1, 1, {}},
    {"LEFT", ExprOp::Left, 2, 2, {}},
    {"LEN", ExprOp::Len, 1, 1, {}},
    {"LINENO", ExprOp::LineNo, 0, 0, {}},
    {"LOWER", ExprOp::Lower, 1, 1, {}},
    {"LSPLIT", ExprOp::Lsplit, 4, 4, {}},
    {"LTRIM", ExprOp::Ltrim, 1, 1, {}},
    {"MAX", ExprOp::Max, 2, 2, {}},
    {"MIN", ExprOp::Min, 2, 2, {}},
    {"MONTH", ExprOp::Month, 1, 1, {}},
    {"NUM", ExprOp::Num, 1, 1, {}},
    {"QTR", ExprOp::Qtr, 1, 1, {}},
    {"RIGHT", ExprOp::Right, 2, 2, {}},
    {"RMCHARS", ExprOp::RmChars, 2, 2, {}},
    {"ROUND", ExprOp::Round, 1, 2, {required(), text("0")}},
    {"RTRIM", ExprOp::Rtrim, 1, 1, {}},
    {"SPACE", ExprOp::Space, 1, 1, {}},
    {"SQRT", ExprOp::Sqrt, 1, 1, {}},
    {"STR", ExprOp::Str, 1, 3, {required(), text("10"), text("0")}},
    {"SUBSTR", ExprOp::Substr, 3, 3, {}},
    {"TODAY", ExprOp::Today, 0, 3, {number(0), number(0), number(0)}},
    {"UPPER", ExprOp::Upper, 1, 1, {}},
    {"YEAR", ExprOp::Year, 1, 1, {}},
};

}  // namespace

std::span<const ExprOperator> exprOperators() { return kOperators; }
std::span<const ExprFunction> exprFunctions() { return kFunctions; }

// The answer points into the constant table, so it stays valid and must not be freed.
const ExprOperator* findExprOperator(int opcode) {
  for (const ExprOperator& op : kOperators) {
    if (static_cast<int>(op.opcode) == opcode) return &op;
  }
  return nullptr;
}

const ExprFunction* findExprFunction(int opcode) {
  for (const ExprFunction& fn : kFunctions) {
    if (static_cast<int>(fn.opcode) == opcode) return &fn;
  }
  return nullptr;
}

// A function answers its maxArgs, since left-out arguments are filled in before evaluation: STR
// takes 3 values even when the user wrote one. 0 is a real answer (LINENO), so callers must test
// for a negative value to detect an unknown opcode.
int exprArity(int opcode) {
  if (const ExprOperator* op = findExprOperator(opcode)) return op->arity;
  if (const ExprFunction* fn = findExprFunction(opcode)) return fn->maxArgs;
  return -1;
}

}  // namespace ostrell::linexpr
