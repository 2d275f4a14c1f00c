// The one open report of the administration client: the stream the summary,
// change-report and wizard runs write, where it goes, how far down its page
// the writer is, and the flag that stops a run. Only one report is written
// at a time, so the state is the process's; it is kept with the object list
// view and lives as long as the program.
#pragma once

#include <cstdio>
#include <string>

struct AdmServerNode;
struct UconvConverter;

struct AdmReportState {
  // The open report, or none. The caller opens and closes it (AdmReportOpen,
  // AdmReportClose); the writer only writes.
  std::FILE* out = nullptr;
  // Where the next report goes. Kept whole: a path cut short would write
  // another file than the one the administrator chose.
  std::string path;
  // 0 to 73; 0 means the next line starts a page.
  int lineCount = 0;
  // Non-zero: summary lines with a carriage-control column and 74-line
  // pages; 0: change-report lines through the converter.
  int carriageControl = 1;
  UconvConverter* converter = nullptr;
  // Set when the user closes a running summary or a request ends cancelled;
  // every writer tests it before each object and each section.
  int stop = 0;
  int yieldInstalled = 0;
  // The node whose user and group lists the writers resolve ids against;
  // none: the node selected in the tree.
  AdmServerNode* serverNode = nullptr;
  // The first write or close that failed; the rest of the report is not
  // written and the run ends with the writer's error.
  int failed = 0;
};

AdmReportState& AdmReport();

// The open summary dialog of a category (0 users to 6 printers), or none;
// the summary dialogs set and clear their entry.
class wxWindow;
wxWindow*& AdmSummaryDialog(int category);
inline constexpr int kAdmSummaryCategories = 7;
// The summary dialogs' control that shows the report path.
inline constexpr int kAdmReportPathControl = 1722;

// The report path becomes <install folder>/REPORT/<file name>; the folder is
// made when missing and becomes the current directory, whose change is the
// result (0 done). A folder that can neither be found nor made leaves the
// bare file name as the path, and the result 0.
int AdmReportFilePath(const char* fileName);
// An open-file dialog with the filter text (-1: the text of report files);
// the chosen path becomes the report path and the text of the open summary
// dialog's path control. False when the administrator cancelled.
bool AdmBrowseReportFile(int filterText);
