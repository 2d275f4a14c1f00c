/* The compiled form of a line-data search expression: a list of nodes in
 * postfix order (operands before the operator or function that uses them),
 * chained both ways.
 *
 * Who owns what: the expression parser builds a list and owns it; it frees it
 * with GuiFreeExprList. GuiCopyExprList makes a list of its own for a caller
 * that keeps one beyond the parser's (the view's current expression). Nodes
 * and their texts are allocated with the C allocator (malloc), so a list may
 * be built and freed from C as well; build nodes with the helpers below, or
 * with calloc and strdup.
 */
#ifndef OSTRELL_TAV_GUI_ENGINES_LINEXPR_SEARCHEXPR_H
#define OSTRELL_TAV_GUI_ENGINES_LINEXPR_SEARCHEXPR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Node kinds. Only the first three and apply remain in a compiled list; the
 * others are the parser's tokens while it works. */
enum {
  SEARCHEXPR_FIELD = 0,    /* a field of the line (fieldIndex) */
  SEARCHEXPR_NUMBER = 1,   /* a number (number) */
  SEARCHEXPR_TEXT = 2,     /* a text (text) */
  SEARCHEXPR_FUNCNAME = 3, /* parser: a function name */
  SEARCHEXPR_APPLY = 4,    /* an operator or function (opcode, arity) */
  SEARCHEXPR_LPAREN = 5,   /* parser: "(" */
  SEARCHEXPR_RPAREN = 6,   /* parser: ")" */
  SEARCHEXPR_COMMA = 7,    /* parser: "," */
  SEARCHEXPR_END = 8,      /* parser: end of the text */
  SEARCHEXPR_INVALID = 9   /* parser: a token that is none of the above */
};

typedef struct SearchExprNode {
  int kind;
  int fieldIndex;  /* field: index into the document's field layouts, 0-based */
  int opcode;      /* apply: the operation (see linexpr_tables.h) */
  char* text;      /* the token's text, owned by the node (may be NULL);
                      for a text node its value */
  double number;   /* number: the value */
  int precedence;  /* parser use */
  int arity;       /* apply: how many values it takes from the stack */
  int argCount;    /* parser use (function calls) */
  int textPos;     /* offset of the token in the expression text */
  int tableIndex;  /* index in the operator or the function table */
  struct SearchExprNode* prev;
  struct SearchExprNode* next;
} SearchExprNode;

/* Frees list and every node after it, with their texts. NULL does nothing. */
void GuiFreeExprList(SearchExprNode* list);

/* A deep copy (nodes and texts) of list and the nodes after it; the copy's
 * first node has no previous node. NULL for a NULL list, and when memory runs
 * out (nothing of the copy is left then). */
SearchExprNode* GuiCopyExprList(const SearchExprNode* list);

#ifdef __cplusplus
}

#include <memory>
#include <string_view>

namespace ostrell::linexpr {

struct ExprListDeleter {
  void operator()(SearchExprNode* list) const { GuiFreeExprList(list); }
};
// Owns a whole list through its first node.
using ExprList = std::unique_ptr<SearchExprNode, ExprListDeleter>;

// Builds a list node by node, in order.
class ExprListBuilder {
 public:
  // Appends a node holding the fields of `fields` (its text and links are not
  // used) and a copy of `text`. Answers the new node, or nullptr when memory
  // runs out (the list built so far stays whole).
  SearchExprNode* append(const SearchExprNode& fields, std::string_view text);
  // Hands the list over; the builder is empty afterwards.
  ExprList release();

 private:
  ExprList head_;
  SearchExprNode* tail_ = nullptr;
};

}  // namespace ostrell::linexpr
#endif

#endif
