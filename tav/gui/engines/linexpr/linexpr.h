// Evaluation of a compiled search expression over one line of a line-data
// page. The formatter's expression search forms each line's laid-out text,
// wraps it in an ExprLine and asks an ExprEvaluator whether the line matches.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tav/gui/engines/linexpr/linexpr_tables.h"
#include "tav/gui/engines/linexpr/searchexpr.h"

namespace ostrell::linexpr {

// What the evaluator needs of the line under test: the text of a field and
// the line's place in its page. The formatter implements it over its own
// line data, or uses LaidOutLine below.
class ExprLine {
 public:
  virtual ~ExprLine() = default;
  // The columns a field (index into the document's field layouts, 0-based)
  // takes in the line's laid-out text, as far as the line reaches; nullopt
  // when the logical view does not display the field. The text must stay
  // valid while the evaluation runs.
  virtual std::optional<std::string_view> fieldText(int fieldIndex) const = 0;
  // The line's index in its page, 0-based.
  virtual int lineIndex() const = 0;
};

// One field layout of a document: start and end column, 1-based, control
// columns included.
struct FieldLayout {
  int startColumn;
  int endColumn;
};

// A line given by its laid-out text: the display fields one after another in
// display order, each as wide as its layout. A field's columns are the widths
// of the display fields before it, then its own width.
class LaidOutLine final : public ExprLine {
 public:
  // displayOrder holds 1-based field numbers into layouts; numbers outside the
  // layouts take no columns. The three views must outlive the object.
  LaidOutLine(std::string_view text, std::span<const FieldLayout> layouts, std::span<const int> displayOrder,
              int lineIndex)
      : text_(text), layouts_(layouts), displayOrder_(displayOrder), lineIndex_(lineIndex) {}

  std::optional<std::string_view> fieldText(int fieldIndex) const override;
  int lineIndex() const override { return lineIndex_; }

 private:
  std::string_view text_;
  std::span<const FieldLayout> layouts_;
  std::span<const int> displayOrder_;
  int lineIndex_;
};

enum class ExprValueType : int { Number = 1, Text = 2 };

// One value of the evaluation stack. A field read as a number keeps its field
// text beside the number (hasText), which SUBSTR uses.
struct ExprValue {
  ExprValueType type = ExprValueType::Number;
  double number = 0;
  std::string text;
  bool hasText = false;  // for a number: text holds the field text it was read from

  static ExprValue ofNumber(double n) { return {ExprValueType::Number, n, {}, false}; }
  static ExprValue ofText(std::string t) { return {ExprValueType::Text, 0, std::move(t), true}; }
  bool isText() const { return type == ExprValueType::Text; }
};

enum class ExprStatus : int {
  Ok = 0,
  Empty,           // the list has no node
  BadNode,         // a node of a kind that has no value (a parser token)
  BadOpcode,       // an apply node with an opcode neither table holds
  BadArity,        // an apply node whose operand count is not its operation's
  StackUnderflow,  // an apply node finds fewer values than it takes
  BadField,        // a field index the line's view does not display
  Unfinished,      // more than one value is left at the end
};

// A short English description of a status, for logs and test failures.
const char* exprStatusText(ExprStatus status);

struct ExprResult {
  ExprStatus status = ExprStatus::Ok;
  ExprValue value;                      // the final value when status is Ok
  const SearchExprNode* node = nullptr; // the offending node on failure (NULL for Empty, Unfinished)
};

// Evaluates expressions; keeps its stack between calls so that a search over
// many lines does not rebuild it for each. One evaluator per thread.
class ExprEvaluator {
 public:
  ExprResult evaluate(const SearchExprNode* list, const ExprLine& line);
  // True when the expression evaluates without error to a number that is not
  // 0; a text result counts as false.
  bool matches(const SearchExprNode* list, const ExprLine& line);

 private:
  std::vector<ExprValue> stack_;
};

}  // namespace ostrell::linexpr
