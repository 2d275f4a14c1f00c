// The summary reports of the object list: one modeless dialog per object
// category that writes a text report about the selected objects into a
// file. The administrator picks the file and the sections, presses Run, and
// may stop the run at any time with OK or Cancel; View shows the file.
#pragma once

namespace adm_summary_ids {
inline constexpr int kPath = 1722;
inline constexpr int kBrowse = 1713;
inline constexpr int kView = 1735;
inline constexpr int kRun = 1733;
inline constexpr int kAppend = 1736;
inline constexpr int kProgress = 1730;
inline constexpr int kComplete = 1734;
}  // namespace adm_summary_ids

// 1 when the category has a summary dialog (users to printers).
bool AdmHasSummaryDialog(int category);
// Opens the category's summary dialog over the main window, which stays
// disabled until the dialog closes; false when it could not be made or one
// is open already.
bool AdmStartSummaryDialog(int category);
