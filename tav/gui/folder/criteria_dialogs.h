// The small modal dialogs of a folder window: the operator chooser of a
// criteria row (105), the segment value list of a segment field (128) and
// the sort order of the hit list (130). The folder window owns the rows and
// the sort specification; these dialogs only edit what they are handed, so
// they can be run and tested without a folder window around them.
#pragma once

#include <cstdint>
#include <string>

#include <wx/gdicmn.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"

class wxWindow;

inline constexpr int kGuiMaxSortRows = 10;

// The display text of one operator bit (texts 9000 to 9011); empty for a
// word that is not exactly one operator.
std::string GuiGetOperatorText(uint32_t op);

// The operator dialog 105 for a field: offers the operators of allowedOps in
// a two-column grid, the current one focused, placed at the corner of the
// operator button (its rectangle in screen coordinates; mirrored for a
// right-to-left window). Answers the chosen operator bit, or 0 on Cancel.
uint32_t GuiRunOperatorDialog(wxWindow* parent, const wxRect& buttonOnScreen, bool rightToLeft,
                              const std::string& fieldName, uint32_t allowedOps, uint32_t currentOp);

// The value list dialog 128 of a segment field: one row per entry of the
// criterion's segment list, the current one (selected, may be null) selected.
// On OK (true) selected is the chosen entry, or null for "no segment".
bool GuiRunValueListDialog(wxWindow* parent, QvrHandle* session, const QvrCriterion& criterion,
                           const QvrSegmentNode*& selected);

// A folder window's sort specification: display field indexes with their
// direction, in order of precedence.
struct GuiSortSpec {
  int count = 0;
  QvrSortEntry pairs[kGuiMaxSortRows] = {};
};

// The sort order dialog 130 over the folder's display fields, with sortRows
// rows (the smaller of the display-field count and 10) laid out with the
// folder window's row and text heights. OK (true) replaces spec; Cancel
// leaves it as it was.
bool GuiRunSortOrderDialog(wxWindow* parent, QvrFolder& folder, int sortRows, int rowHeight, int textHeight,
                           bool rightToLeft, GuiSortSpec& spec);
