// Allocation, copy and release of compiled expression lists. Nodes live in C
// memory so that whoever holds a list can free it without knowing who built it.
#include <cstdlib>
#include <cstring>
#include <utility>

#include "tav/gui/engines/linexpr/searchexpr.h"

namespace {

// A node with the fields of `from`, its own copy of `text` and no links.
SearchExprNode* newNode(const SearchExprNode& from, const char* text, size_t length) {
  auto* node = static_cast<SearchExprNode*>(std::calloc(1, sizeof(SearchExprNode)));
  if (node == nullptr) return nullptr;
  *node = from;
  node->prev = nullptr;
  node->next = nullptr;
  node->text = nullptr;
  if (text != nullptr) {
    node->text = static_cast<char*>(std::malloc(length + 1));
    if (node->text == nullptr) {
      std::free(node);
      return nullptr;
    }
    std::memcpy(node->text, text, length);
    node->text[length] = '\0';
  }
  return node;
}

}  // namespace

extern "C" void GuiFreeExprList(SearchExprNode* list) {
  while (list != nullptr) {
    SearchExprNode* next = list->next;
    std::free(list->text);
    std::free(list);
    list = next;
  }
}

extern "C" SearchExprNode* GuiCopyExprList(const SearchExprNode* list) {
  SearchExprNode* head = nullptr;
  SearchExprNode* tail = nullptr;
  for (; list != nullptr; list = list->next) {
    SearchExprNode* node = newNode(*list, list->text, list->text != nullptr ? std::strlen(list->text) : 0);
    if (node == nullptr) {
      GuiFreeExprList(head);
      return nullptr;
    }
    node->prev = tail;
    if (tail != nullptr) {
      tail->next = node;
    } else {
      head = node;
    }
    tail = node;
  }
  return head;
}

namespace ostrell::linexpr {

SearchExprNode* ExprListBuilder::append(const SearchExprNode& fields, std::string_view text) {
  SearchExprNode* node = newNode(fields, text.data() != nullptr ? text.data() : "", text.size());
  if (node == nullptr) return nullptr;
  node->prev = tail_;
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_.reset(node);
  }
  tail_ = node;
  return node;
}

ExprList ExprListBuilder::release() {
  tail_ = nullptr;
  return std::move(head_);
}

}  // namespace ostrell::linexpr
