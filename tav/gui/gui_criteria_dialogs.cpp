#include "tav/gui/gui_criteria_dialogs.h"

// Placeholder answers until the dialogs are built: every dialog cancels.
std::string GuiGetOperatorText(uint32_t) { return {}; }

uint32_t GuiRunOperatorDialog(wxWindow*, const wxRect&, bool, const std::string&, uint32_t, uint32_t) { return 0; }

bool GuiRunValueListDialog(wxWindow*, QvrHandle*, const QvrCriterion&, const QvrSegmentNode*&) { return false; }

bool GuiRunSortOrderDialog(wxWindow*, QvrFolder&, int, int, int, bool, GuiSortSpec&) { return false; }
