// Copies of hits and values to the clipboard.
#include "tav/gui/folder/clipboard.h"

#include <algorithm>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/ui/clipboard.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace ids = gui_ids;

namespace {

// The row's field when it is also one of the folder's display fields.
int displayFieldOf(CFolderDlg* window, const GuiCriteriaRow* row) {
  if (row == nullptr) return -1;
  QvrFolder* folder = window->Folder();
  for (int d = 0; d < folder->displayCount; ++d)
    if (folder->displayOrder[d] == row->field) return row->field;
  return -1;
}

bool isValueControl(const GuiCriteriaRow& row, const wxWindow* w) {
  return w != nullptr && (w == row.first || w == row.second || w == row.list ||
                          w == static_cast<const wxWindow*>(row.choice));
}

// Builds the text; a row list that is not the window's own is never read.
std::string copyText(CFolderDlg* window, int mode, const std::vector<int>& rows) {
  CDocList* list = window->DocList();
  std::string text;
  if (mode == kGuiCopyRows) {
    for (size_t i = 0; i < rows.size(); ++i) {
      if (i > 0) text += "\r\n";
      text += list->GetRowTextAt(rows[i], false);
    }
    return text;
  }
  GuiCriteriaRow* row = GuiLastFocusedRow(window);
  const int field = displayFieldOf(window, row);
  if (field < 0) return text;
  const bool blankAfter = row->listOperator();
  std::unordered_set<std::string> seen;
  for (int r : rows) {
    // Fields of fixed width come padded; the blanks are no part of the value.
    std::string value = list->GetCellText(r, field);
    while (!value.empty() && value.back() == ' ') value.pop_back();
    if (!seen.insert(value).second) continue;
    text += value;
    if (blankAfter) text += ' ';
  }
  return text;
}

}  // namespace

GuiCriteriaRow* GuiLastFocusedRow(CFolderDlg* window) {
  if (window == nullptr) return nullptr;
  wxWindow* last = window->RefocusControl();
  GuiCriteriaRow* row = last != nullptr ? window->RowOfControl(last) : nullptr;
  if (row != nullptr && isValueControl(*row, last)) return row;
  // The focus went elsewhere since (the list, a button): the edit or the
  // choice box the window remembers.
  if (window->LastValueEdit() != nullptr) return window->RowOfControl(window->LastValueEdit());
  if (window->LastChoice() != nullptr) return window->RowOfControl(window->LastChoice());
  return nullptr;
}

int GuiCopyValuesMode(CFolderDlg* window) {
  GuiCriteriaRow* row = GuiLastFocusedRow(window);
  return row != nullptr && row->listOperator() ? kGuiCopyDistinctValues : kGuiCopyOneValue;
}

bool GuiCopyToClipboard(int mode) {
  CFolderDlg* window = GuiActiveFolder();
  if (window == nullptr || window->DocList() == nullptr) return false;
  CDocList* list = window->DocList();
  if (mode != kGuiCopyOneValue) {
    const int count = list->GetSelectedCount();
    if (count == 0 || count > kGuiCopyMostRows) {
      if (count == 0) GuiShowMessage(ids::kTextNothingSelected);
      else GuiShowMessage(ids::kTextTooManySelected, {GuiArgValue(kGuiCopyMostRows)});
      window->FocusDocList();
      return false;
    }
  }
  // The text grows with what it holds: an IN value's blank or a value wider
  // than its field never runs past a block sized in advance.
  std::string text;
  GuiBeginWait(true, ids::kTextCopyWait);
  try {
    text = copyText(window, mode, list->GetSelectedRows(mode == kGuiCopyOneValue ? 1 : -1));
  } catch (const std::bad_alloc&) {
    GuiEndWait();
    GuiShowMessage(ids::kTextCopyNoMemory);
    return false;
  }
  const bool set = ostrell::ui::clipboard().setText(text);
  GuiEndWait();
  return set;
}
