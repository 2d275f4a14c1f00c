// Named queries of the active folder window: saving its criteria under a
// name (public or private), opening a query into its criteria rows,
// deleting queries and showing one query's criteria. The client-services
// library keeps the queries; these dialogs only choose, read and fill.
//
// The main frame hands the three commands to GuiInstallNamedQueries' hook
// with the folder window disabled around them; Ctrl+Y of the folder window
// reaches the open command the same way.
#pragma once

#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs_queries.h"

class CFolderDlg;
class wxWindow;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogDeleteQueries{124};
inline constexpr ostrell::ui::DialogId kDialogSaveQuery{125};
inline constexpr ostrell::ui::DialogId kDialogOpenQuery{126};
inline constexpr ostrell::ui::DialogId kDialogQueryCriteria{127};
inline constexpr ostrell::ui::ControlId kControlQueryList{319};
inline constexpr ostrell::ui::ControlId kControlQueryListLabel{413};
inline constexpr ostrell::ui::ControlId kControlNewQuery{346};
inline constexpr ostrell::ui::ControlId kControlReplaceQuery{347};
inline constexpr ostrell::ui::ControlId kControlQueryName{350};
inline constexpr ostrell::ui::ControlId kControlQueryNameLabel{414};
inline constexpr ostrell::ui::ControlId kControlPublicQuery{341};
inline constexpr ostrell::ui::ControlId kControlShowCriteria{201};
inline constexpr ostrell::ui::TextId kTextPublicQuery{9042};
inline constexpr ostrell::ui::TextId kTextPrivateQuery{9043};
inline constexpr ostrell::ui::TextId kTextQueryNameBlank{10044};
inline constexpr ostrell::ui::TextId kTextReplaceQuery{10047};
}  // namespace gui_ids

// The frame's named-query commands.
inline constexpr int kGuiCmdSaveQuery = 32778;     // dialog 125
inline constexpr int kGuiCmdOpenQuery = 32779;     // dialog 126
inline constexpr int kGuiCmdDeleteQueries = 32780; // dialog 124

// A query name as stored: at most 30 characters and 30 bytes.
inline constexpr size_t kGuiQueryNameLimit = QVR_QUERY_NAME_SIZE - 1;

// The list entry of a query: text 9042 (public) or 9043 (private) with its name.
std::string GuiQueryEntryText(const char* name, bool isPublic);

// The folder's queries in list order. changeableOnly keeps those of the
// kinds the user may save and delete.
std::vector<QvrQueryName> GuiListQueries(QvrFolder* folder, bool changeableOnly);

// The criteria of the window's rows, in the folder's query order, as a
// save takes them. The values point into the rows' buffers: valid until
// the rows change.
void GuiTakeQueryCriteria(CFolderDlg& window, QvrQueryCriteria& criteria);
// Fills the window's rows from loaded criteria, as an open does.
void GuiApplyQueryCriteria(CFolderDlg& window, const QvrQueryCriteria& criteria);

// The dialogs, modal over the window's frame. Each answers kIdOk when it
// did its work and kIdCancel otherwise (-1 when it could not be made).
int GuiRunSaveQueryDialog(CFolderDlg& window);
int GuiRunOpenQueryDialog(CFolderDlg& window);
int GuiRunDeleteQueriesDialog(CFolderDlg& window);
// Dialog 127 for one loaded query, laid out with the window's columns.
int GuiRunQueryCriteriaDialog(wxWindow* parent, CFolderDlg& window, const QvrQueryCriteria& criteria);

// Chains the frame's command hook for 32778..32780 (other commands go on to
// whatever was there) and adds the named-query facts of the active folder
// to the frame's state hook.
void GuiInstallNamedQueries();
