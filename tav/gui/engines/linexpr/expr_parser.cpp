// The expression parser: tokens, the state table and the shunting yard.
#include "tav/gui/engines/linexpr/expr_parser.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "tav/gui/engines/linexpr/linexpr_tables.h"

namespace ostrell::linexpr {
namespace {

// Token classes; the first ones are the node kinds of searchexpr.h.
enum TokenClass : int {
  // The value also picks the table column and, for operands, is copied unchanged into the node's
  // kind, so renumbering one affects the grammar table as well as the output.
  kField = SEARCHEXPR_FIELD,
  kNumber = SEARCHEXPR_NUMBER,
  kText = SEARCHEXPR_TEXT,
  kFunction = SEARCHEXPR_FUNCNAME,
  kOperator = SEARCHEXPR_APPLY,
  kOpen = SEARCHEXPR_LPAREN,
  kClose = SEARCHEXPR_RPAREN,
  kComma = SEARCHEXPR_COMMA,
  kEnd = SEARCHEXPR_END,
  kInvalid = SEARCHEXPR_INVALID,
};

// States: the last action taken.
enum State : int {
  // The values up to kCommaSeen index the rows of kTable, so their order must match it. kEndSeen
  // has no row: run() leaves its loop before another lookup.
  kOperand = 0,
  kFunctionName = 1,
  kBinary = 2,
  kUnary = 3,
  kOpenOrStart = 4,
  kCloseParen = 5,
  kCommaSeen = 6,
  kEndSeen = 7,
  kError = 8,
};

// An entry >= 0 is the next state; a negative entry refuses with that message.
constexpr int E(int message) { return -message; }
using namespace expr_msg;
// Rows: states 0..6; columns: token class 0-2, 3, 4, 5, 6, 7, 8, 9.
constexpr int kTable[7][8] = {
    {E(kOperandExpected), E(kOperandExpected), kBinary, E(kBadOperator), kCloseParen, kCommaSeen, kEndSeen, E(kBadToken)},
    {E(kParenExpected), E(kParenExpected), E(kParenExpected), kOpenOrStart, E(kParenExpected), E(kParenExpected),
     E(kParenExpected), E(kBadToken)},
    {kOperand, kFunctionName, kUnary, kOpenOrStart, E(kOperandMissing), E(kOperandMissing), E(kOperandMissing),
     E(kBadToken)},
    {kOperand, kFunctionName, E(kOperandMissing), kOpenOrStart, E(kOperandMissing), E(kOperandMissing),
     E(kOperandMissing), E(kBadToken)},
    {kOperand, kFunctionName, kUnary, kOpenOrStart, kCloseParen, E(kOperandMissing), E(kOperandMissing), E(kBadToken)},
    {E(kOperandExpected), E(kOperandExpected), kBinary, E(kBadOperator), kCloseParen, kCommaSeen, kEndSeen, E(kBadToken)},
    {kOperand, kFunctionName, kUnary, kOpenOrStart, E(kOperandMissing), E(kOperandMissing), E(kOperandMissing),
     E(kBadToken)},
};

// Fields, numbers and texts share column 0 because the grammar treats every operand alike. Later
// classes shift down by two: class 3 lands in column 1, class 9 in column 7.
int column(int tokenClass) { return tokenClass <= kText ? 0 : tokenClass - 2; }

// Compared with the precedences of the operator table. In "a op -b" the sign first moves out
// stacked operators of 5 or more, so a binary operator at that level would reach the output before
// its right operand.
constexpr int kUnaryPrecedence = 5;

// position and length cover the source as written, quotes included, so for a text the length can
// exceed that of the value held in text. The end token has length 0.
struct Token {
  int cls = kInvalid;
  int position = 0;
  int length = 0;
  std::string text;   // as written (operators, names, numbers) or the value (texts)
  double number = 0;
  int index = -1;     // field index, function table row or operator table row
};

// A line break is not a blank; it goes on to the operator branch of next().
bool isBlank(char c) { return c == ' ' || c == '\t'; }
// The cast matters: a negative char passed to isalnum is undefined behaviour. Names may contain
// digits and underscores but must start with a letter, which next() checks.
bool isNameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

// The texts that begin an operator: the operator table and the parentheses.
bool beginsOperator(std::string_view run) {
  // Only a single parenthesis matches, so "((" splits into two tokens.
  if (run == "(" || run == ")") return true;
  for (const ExprOperator& op : exprOperators())
    if (op.text.substr(0, run.size()) == run) return true;
  return false;
}

// Keeps a view of the text and a reference to the context, so both must outlive it. Tokens are
// produced on demand, left to right, with no way to step back.
class Tokenizer {
 public:
  Tokenizer(std::string_view text, const ExprParseContext& context) : text_(text), context_(context) {}

  // The order of the branches decides ties: a decimal comma is tried as a number before the comma
  // is taken as a separator. With a decimal comma, "F(1,5)" passes the single argument 1.5, while
  // "F(1, 5)" passes two.
  Token next() {
    while (pos_ < text_.size() && isBlank(text_[pos_])) ++pos_;
    Token t;
    t.position = static_cast<int>(pos_);
    if (pos_ >= text_.size()) {
      t.cls = kEnd;
      return t;
    }
    const size_t start = pos_;
    const char c = text_[pos_];
    if (c == '\'') {
      readText(t);
    } else if (std::isalpha(static_cast<unsigned char>(c)) != 0) {
      while (pos_ < text_.size() && isNameChar(text_[pos_])) ++pos_;
      t.text = std::string(text_.substr(start, pos_ - start));
      classifyName(t);
    } else if (std::isdigit(static_cast<unsigned char>(c)) != 0 ||
               (c == context_.decimal && !commaSeparates(pos_))) {
      readNumber(t);
    } else if (c == ',') {
      ++pos_;
      t.cls = kComma;
      t.text = ",";
    } else {
      // Takes the longest run that is still the beginning of some operator. The run need not be a
      // whole operator itself; classifyOperator() refuses it if it is not.
      size_t end = pos_;
      while (end < text_.size() && beginsOperator(text_.substr(pos_, end + 1 - pos_))) ++end;
      // Taking at least one character also keeps the position moving forward.
      if (end == pos_) end = pos_ + 1;  // no operator begins so: the character alone is refused
      pos_ = end;
      t.text = std::string(text_.substr(start, end - start));
      classifyOperator(t);
    }
    t.length = static_cast<int>(pos_ - start);
    return t;
  }

 private:
  // Reads a quoted text, where a doubled quote stands for one: 'it''s' gives it's. A text that is
  // never closed runs to the end of the input and becomes an invalid token.
  void readText(Token& t) {
    ++pos_;
    std::string value;
    bool closed = false;
    while (pos_ < text_.size()) {
      char ch = text_[pos_++];
      if (ch == '\'') {
        if (pos_ < text_.size() && text_[pos_] == '\'') {
          value += '\'';
          ++pos_;
          continue;
        }
        closed = true;
        break;
      }
      value += ch;
    }
    t.text = std::move(value);
    t.cls = closed && exprTextWildcardsValid(t.text) ? kText : kInvalid;
  }

  // Fields are searched first, so a field hides a function of the same name. The index of a field
  // is the one supplied by the context, not its place in the list.
  void classifyName(Token& t) {
    for (const ExprFieldName& f : context_.fields) {
      if (f.name == t.text) {
        t.cls = kField;
        t.index = f.index;
        return;
      }
    }
    auto functions = exprFunctions();
    for (size_t i = 0; i < functions.size(); ++i) {
      if (functions[i].name == t.text) {
        t.cls = kFunction;
        t.index = static_cast<int>(i);
        return;
      }
    }
    t.cls = kInvalid;
  }

  // False past the end, so commaSeparates() may ask about the character after the last one.
  bool digitAt(size_t at) const {
    return at < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at])) != 0;
  }

  // Where the decimal character is the comma, read as the number's only a
  // comma followed by a digit: otherwise no call of more than one argument
  // could be written.
  bool commaSeparates(size_t at) const { return context_.decimal == ',' && !digitAt(at + 1); }

  // Collects digits and decimal characters without counting them; the conversion then judges the
  // result. "1.2.3" is refused because from_chars stops at the second point, and a value out of
  // range is refused through ec. There is no exponent form: "1e5" ends the number at the e.
  void readNumber(Token& t) {
    const size_t start = pos_;
    while (pos_ < text_.size() && (digitAt(pos_) || (text_[pos_] == context_.decimal && !commaSeparates(pos_))))
      ++pos_;
    t.text = std::string(text_.substr(start, pos_ - start));
    std::string plain = t.text;
    for (char& ch : plain)
      if (ch == context_.decimal) ch = '.';
    // from_chars reads the C form whatever the process locale says.
    double value = 0;
    auto [end, ec] = std::from_chars(plain.data(), plain.data() + plain.size(), value);
    if (ec == std::errc() && end == plain.data() + plain.size()) {
      t.cls = kNumber;
      t.number = value;
    } else {
      t.cls = kInvalid;
    }
  }

  // Matches two-operand rows only, so a sign gets its binary row here even where it turns out to
  // be unary. The tokenizer cannot tell the two apart; the state table decides from what came
  // before.
  static void classifyOperator(Token& t) {
    if (t.text == "(") {
      t.cls = kOpen;
      return;
    }
    if (t.text == ")") {
      t.cls = kClose;
      return;
    }
    auto ops = exprOperators();
    for (size_t i = 0; i < ops.size(); ++i) {
      if (ops[i].arity == 2 && ops[i].text == t.text) {
        t.cls = kOperator;
        t.index = static_cast<int>(i);
        return;
      }
    }
    t.cls = kInvalid;
  }

  std::string_view text_;
  const ExprParseContext& context_;
  size_t pos_ = 0;
};

// An entry of the operator stack: an operator, or a "(" (a call's or not).
struct StackEntry {
  // A "(" stops operators from being moved out past it, whatever their precedence.
  bool paren = false;
  // True when a function name came directly before the "(". Commas are accepted only directly
  // inside such a parenthesis.
  bool call = false;
  int opcode = 0;
  int precedence = 0;
  int arity = 0;
  int tableIndex = 0;
  int position = 0;
  std::string text;
};

// A call whose name has been read but whose ")" has not. The count starts at 1 and grows with each
// comma, so "F(a,b,c)" reaches 3; closeParen() sets it to 0 for "F()".
struct PendingCall {
  int function = 0;  // row of the function table
  int argCount = 1;
  int position = 0;
};

// Turns the tokens into a postfix list: operands go straight to the output, operators wait on the
// stack until their right operand is complete. Used for one expression only, since nothing resets
// its state.
class Parser {
 public:
  Parser(std::string_view text, const ExprParseContext& context) : tokens_(text, context), context_(context) {}

  ExprParseResult run() {
    // The start allows the same tokens as the place after a "(". A ")" there passes the table too
    // and is caught by the depth count.
    int state = kOpenOrStart;
    for (;;) {
      Token t = tokens_.next();
      // Zero is a valid entry, the state kOperand, so only negative entries are refusals.
      const int entry = kTable[state][column(t.cls)];
      if (entry < 0) return fail(t, -entry, {t.text}, true);
      const int previous = state;
      state = entry;
      if (std::optional<int> message = act(state, previous, t)) {
        // A message already in failed_ comes from the argument count check, with its own inserts
        // and position. Other refusals are reported against the current token.
        if (failed_.message == 0) return fail(t, *message, {t.text}, false);
        return std::move(failed_);
      }
      if (state == kEndSeen) break;
    }
    ExprParseResult done;
    done.list = builder_.release();
    if (!done.list) done.message = kBadToken;  // out of memory
    return done;
  }

 private:
  ExprParseResult fail(const Token& t, int message, std::vector<std::string> inserts, bool fromTable) {
    // Running out of input in mid-expression gets its own message: "1+" reports an unexpected end.
    // "(1" does not come this way, since the table accepts the end there and the depth check then
    // reports the parentheses.
    if (fromTable && t.cls == kEnd &&
        (message == kBadOperator || message == kOperandExpected || message == kParenExpected ||
         message == kOperandMissing))
      message = kUnexpectedEnd;
    ExprParseResult r;
    r.message = message;
    r.inserts = std::move(inserts);
    r.position = t.position;
    r.length = t.length;
    return r;
  }

  // The node appended to the output; false when memory ran out.
  bool emit(const SearchExprNode& fields, std::string_view text) {
    if (builder_.append(fields, text) != nullptr) return true;
    // The flag is what carries the failure: callers may ignore the result, because act() looks at
    // the flag after each step.
    outOfMemory_ = true;
    return false;
  }

  bool emitOperator(const StackEntry& e) {
    SearchExprNode n{};
    n.kind = SEARCHEXPR_APPLY;
    n.opcode = e.opcode;
    n.precedence = e.precedence;
    n.arity = e.arity;
    n.textPos = e.position;
    n.tableIndex = e.tableIndex;
    return emit(n, e.text);
  }

  // Moves operators to the output while the top binds at least as tight.
  bool moveWhileAtLeast(int precedence) {
    // Moving equals as well makes operators group to the left: "a-b-c" becomes a b - c -, that is
    // (a-b)-c.
    while (!stack_.empty() && !stack_.back().paren && stack_.back().precedence >= precedence) {
      if (!emitOperator(stack_.back())) return false;
      stack_.pop_back();
    }
    return true;
  }

  // Moves operators down to the nearest "("; false when memory ran out.
  bool moveToParen() {
    // The "(" itself stays on the stack. A comma still needs it there, and closeParen() removes
    // it. Without one, the whole stack is emptied.
    while (!stack_.empty() && !stack_.back().paren) {
      if (!emitOperator(stack_.back())) return false;
      stack_.pop_back();
    }
    return true;
  }

  std::optional<int> act(int state, int previous, const Token& t) {
    std::optional<int> r = actOn(state, previous, t);
    // In actOn() an empty result after a failed move does not mean success; this line turns it
    // into a refusal.
    if (!r && outOfMemory_) return kBadToken;
    return r;
  }

  std::optional<int> actOn(int state, int previous, const Token& t) {
    switch (state) {
      case kOperand: {
        SearchExprNode n{};
        n.kind = t.cls;
        n.textPos = t.position;
        if (t.cls == kField) n.fieldIndex = t.index;
        if (t.cls == kNumber) n.number = t.number;
        emit(n, t.text);
        return std::nullopt;
      }
      case kFunctionName:
        // Nothing is output yet: the function's node must follow its arguments. Nested calls stack
        // up, so the innermost is at the back.
        calls_.push_back({t.index, 1, t.position});
        return std::nullopt;
      case kBinary: {
        const ExprOperator& op = exprOperators()[static_cast<size_t>(t.index)];
        // Operators that bind at least as tight already have both operands in the output, so they
        // must leave before this one is pushed.
        if (!moveWhileAtLeast(op.precedence)) return std::nullopt;
        stack_.push_back({false, false, static_cast<int>(op.opcode), op.precedence, 2, t.index, t.position, t.text});
        return std::nullopt;
      }
      case kUnary: {
        ExprOp opcode;
        if (t.text == "+") {
          opcode = ExprOp::UnaryPlus;
        } else if (t.text == "-") {
          opcode = ExprOp::UnaryMinus;
        } else {
          return kBadOperator;
        }
        // The token's index names the binary row of the sign, so the row of the unary opcode is
        // looked up instead.
        int row = 0;
        auto ops = exprOperators();
        for (size_t i = 0; i < ops.size(); ++i)
          if (ops[i].opcode == opcode) row = static_cast<int>(i);
        if (!moveWhileAtLeast(kUnaryPrecedence)) return std::nullopt;
        stack_.push_back({false, false, static_cast<int>(opcode), kUnaryPrecedence, 1, row, t.position, t.text});
        return std::nullopt;
      }
      case kOpenOrStart: {
        StackEntry e;
        e.paren = true;
        e.call = previous == kFunctionName;
        e.position = t.position;
        e.text = "(";
        stack_.push_back(e);
        ++depth_;
        return std::nullopt;
      }
      case kCloseParen: return closeParen(previous, t);
      case kCommaSeen: {
        // A comma with no call open, as in "(1,2)", is refused.
        if (calls_.empty()) return kBadOperator;
        ++calls_.back().argCount;
        if (!moveToParen()) return std::nullopt;
        // A call may be open further out while the nearest "(" only groups, as in "F((1,2))"; that
        // comma is refused too.
        if (stack_.empty() || !stack_.back().call) return kBadOperator;
        return std::nullopt;
      }
      case kEndSeen:
        if (depth_ != 0) return kParentheses;
        // With every parenthesis closed, this empties the stack and completes the output.
        moveToParen();
        return std::nullopt;
      default: return std::nullopt;
    }
  }

  // Ends a group or a call. A group leaves no trace in the output; a call has its count checked,
  // its missing arguments filled in, and its own node emitted last.
  std::optional<int> closeParen(int previous, const Token& t) {
    if (--depth_ < 0) return kParentheses;
    // Nothing stood between the parentheses, which only a call may have.
    if (previous == kOpenOrStart) {
      if (stack_.empty() || !stack_.back().paren || !stack_.back().call || calls_.empty()) return kBadOperator;
      calls_.back().argCount = 0;
    }
    if (!moveToParen()) return std::nullopt;
    if (stack_.empty()) return kParentheses;  // the depth count keeps this from happening
    const bool call = stack_.back().call;
    stack_.pop_back();
    if (!call) return std::nullopt;
    if (calls_.empty()) return kBadOperator;
    PendingCall pending = calls_.back();
    calls_.pop_back();
    const ExprFunction& fn = exprFunctions()[static_cast<size_t>(pending.function)];
    if (pending.argCount < fn.minArgs || pending.argCount > fn.maxArgs) {
      failed_.message = fn.minArgs == fn.maxArgs ? kArgCountExact : kArgCountRange;
      failed_.inserts = {std::string(fn.name), std::to_string(fn.minArgs), std::to_string(fn.maxArgs)};
      failed_.position = t.position;
      failed_.length = t.length;
      return failed_.message;
    }
    // Each missing argument takes the default of its own position.
    for (int i = pending.argCount; i < fn.maxArgs; ++i) {
      // For a function taking 1 to 3 arguments, "F(a)" has argCount 1, so defaults[1] and
      // defaults[2] are emitted after a.
      const ExprDefault& d = fn.defaults[i];
      SearchExprNode n{};
      // A filled-in argument has no source text of its own, so it points at the closing
      // parenthesis.
      n.textPos = t.position;
      std::string text;
      switch (d.kind) {
        case ExprDefaultKind::Number:
          n.kind = SEARCHEXPR_NUMBER;
          n.number = d.number;
          break;
        case ExprDefaultKind::Text:
          n.kind = SEARCHEXPR_TEXT;
          text = std::string(d.text);
          break;
        case ExprDefaultKind::DefaultDateFormat:
          n.kind = SEARCHEXPR_TEXT;
          text = context_.defaultDateFormat;
          break;
        case ExprDefaultKind::None:
          // A required argument has no default: the count check above refused the call.
          return kBadOperator;
      }
      if (!emit(n, text)) return std::nullopt;
    }
    SearchExprNode n{};
    n.kind = SEARCHEXPR_APPLY;
    n.opcode = static_cast<int>(fn.opcode);
    // After the defaults, the output always holds maxArgs operands for the call, so that is the
    // arity. argCount keeps the number actually written.
    n.arity = fn.maxArgs;
    n.argCount = pending.argCount;
    n.textPos = pending.position;
    n.tableIndex = pending.function;
    emit(n, fn.name);
    return std::nullopt;
  }

  Tokenizer tokens_;
  const ExprParseContext& context_;
  ExprListBuilder builder_;
  std::vector<StackEntry> stack_;
  std::vector<PendingCall> calls_;
  // Open parentheses, of groups and calls alike. It drops below zero at a ")" too many and must be
  // zero at the end.
  int depth_ = 0;
  bool outOfMemory_ = false;
  // Filled only by the argument count check; message 0 means it is unused.
  ExprParseResult failed_;
};

}  // namespace

// A "*" may stand first or last, and a last one excludes "?" anywhere in the text. "*a*" and
// "*a?b" pass; "a*b" and "a?*" do not. The loop starts at 1, so a leading "*" is never tested, and
// a text of one character always passes.
bool exprTextWildcardsValid(std::string_view value) {
  for (size_t i = 1; i < value.size(); ++i) {
    if (value[i] != '*') continue;
    if (i + 1 != value.size()) return false;
    if (value.find('?') != std::string_view::npos) return false;
  }
  return true;
}

// On success the result carries the list and no message; otherwise a message and, for most
// refusals, the place in the text. An empty text is refused as an unexpected end.
ExprParseResult parseSearchExpression(std::string_view text, const ExprParseContext& context) {
  Parser parser(text, context);
  return parser.run();
}

}  // namespace ostrell::linexpr
