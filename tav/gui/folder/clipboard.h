// Copies of the active folder window's hits to the clipboard: the selected
// rows as the document list shows them (command 32802), and the values of
// the criterion field the user worked in last (command 32804), which the
// external tools take as well.
#pragma once

#include <string>

#include "platform/ui/resource_ids.h"

class CFolderDlg;
struct GuiCriteriaRow;

namespace gui_ids {
inline constexpr ostrell::ui::TextId kTextCopyWait{9204};
inline constexpr ostrell::ui::TextId kTextCopyNoMemory{10024};
inline constexpr ostrell::ui::CommandId kCommandCopyRows{32802};
inline constexpr ostrell::ui::CommandId kCommandCopyValues{32804};
}  // namespace gui_ids

// Most rows one copy takes.
inline constexpr int kGuiCopyMostRows = 20000;

enum GuiCopyMode {
  kGuiCopyRows = 0,         // the selected rows' texts, joined by "\r\n"
  kGuiCopyOneValue = 1,     // the value of the first selected hit
  kGuiCopyDistinctValues = 2  // each value of the selected hits once, in the order met
};

// Copies from the active folder window. No selected row (modes 0 and 2)
// shows 10020, more than 20000 shows 10021; then the list gets the focus and
// nothing is copied. Values are followed by one blank each when the
// criterion's operator is IN or NOT IN. Answers whether the clipboard was set.
bool GuiCopyToClipboard(int mode);

// The criteria row whose value control (first, second, list value or choice
// box) had the focus last in the window, or null.
GuiCriteriaRow* GuiLastFocusedRow(CFolderDlg* window);
// The mode command 32804 copies with: 2 when the last focused row's operator
// is IN or NOT IN, else 1.
int GuiCopyValuesMode(CFolderDlg* window);
