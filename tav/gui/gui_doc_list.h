// The hit list of a folder window. For now an empty control that takes its
// place in the window: it has the list's id, loads no columns and reports no
// selected rows, so that the folder window's layout, focus and audit rules
// stand before the list itself does.
#pragma once

#include <wx/panel.h>

#include <vector>

#include "tav/cs/api/qvrcs.h"

inline constexpr int kGuiDocListId = 207;

class CDocList : public wxPanel {
 public:
  CDocList() = default;
  // The list over rect of parent, in the list font of the shared settings.
  bool Create(wxWindow* parent, const wxRect& rect);

  // The columns of the folder's display fields (none yet).
  void LoadColumns() {}
  int GetSelectedCount() const { return 0; }
  // The selected rows, in order.
  std::vector<int> GetSelectedRows() const { return {}; }
  // The hit shown in a row, or null.
  QvrHit* GetRowHit(int) const { return nullptr; }
  int GetTopRow() const { return 0; }
  // After a row's hit was replaced: the row shows the new hit and leaves the selection.
  void RowUpdated(int, QvrHit*) {}
};
