// The parser of search expressions: turns the text the user writes in the
// expression find dialog into a compiled list (searchexpr.h) in postfix
// order. An operator-precedence (shunting-yard) parser driven by a table of
// states: each token's class and the last action taken decide the next
// action or the message that refuses the text.
//
// The parser knows no window: the caller hands it the field names it may
// use, the user's decimal character and the default date format, and shows
// the message of a failure itself, selecting the offending token.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tav/gui/engines/linexpr/searchexpr.h"

namespace ostrell::linexpr {

// Messages of a refused expression (texts of the client's language library).
namespace expr_msg {
inline constexpr int kBadOperator = 10096;     // an operator or separator where none may stand
inline constexpr int kParentheses = 10097;     // parentheses that do not pair
inline constexpr int kBadToken = 10098;        // a token that is no field, function, number, text or operator
inline constexpr int kArgCountExact = 10099;   // a call with the wrong number of arguments (min = max)
inline constexpr int kArgCountRange = 10100;   // a call with the wrong number of arguments (min < max)
inline constexpr int kOperandExpected = 10101; // an operand or function right after an operand
inline constexpr int kParenExpected = 10102;   // a function name not followed by "("
inline constexpr int kOperandMissing = 10103;  // an operator without its operand
inline constexpr int kUnexpectedEnd = 10109;   // the text ends where more is needed
}  // namespace expr_msg

// A field the expression may name: its name as the dialog lists it and its
// index into the document's field layouts (0-based).
struct ExprFieldName {
  std::string name;
  int index = 0;
};

struct ExprParseContext {
  std::vector<ExprFieldName> fields;
  char decimal = '.';             // the user's decimal character; '.' is read as well
  std::string defaultDateFormat;  // DATE's format when the call leaves it out
};

struct ExprParseResult {
  ExprList list;                     // the compiled expression; empty on failure
  int message = 0;                   // 0 on success, else one of expr_msg
  std::vector<std::string> inserts;  // the message's inserts
  int position = 0;                  // the offending token's offset in the text
  int length = 0;                    // and its length (0 at the end of the text)
  bool ok() const { return message == 0; }
};

// Parses text. Never throws; a list that cannot be allocated fails with
// kBadToken at the start of the text.
ExprParseResult parseSearchExpression(std::string_view text, const ExprParseContext& context);

// A text token is refused when a "*" follows its first character, unless
// that "*" is its last character and the text holds no "?": only a leading
// and a trailing wildcard are searched for.
bool exprTextWildcardsValid(std::string_view value);

}  // namespace ostrell::linexpr
