// Extracting pages of the open document into a file: as AFP data through
// the filter's extraction, or as plain text through the ASCII driver. The
// print command's output to a port writes its pages the same way.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_export.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_page_dialogs.h"
#include "afpviewer/winvw_page_ranges.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/os/durable.h"
#include "platform/os/temp_file.h"
#include "platform/ui/dialog.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr int kAfpFilter = 1;

std::string gLastExtractFolder;

int extractMessage(int number, const std::string& insert = {}) {
  return ZekErrorMessage(WinvwDoc().mapper, WinvwViewWindow(), number, 0, insert.empty() ? nullptr : insert.c_str());
}

// One page: its text, or its AFP data added to the extraction.
bool writeOnePage(KvxExtFile* file, bool text) {
  if (text) {
    WinvwWritePageText(file);
    return true;
  }
  return FLTExtract(WinvwDoc().filter) != -1;
}

}  // namespace

void WinvwWritePageText(KvxExtFile* file) {
  WinvwDocument& d = WinvwDoc();
  KvxODrv* ascii = GetAscODrv(d.mapper);
  if (ascii == nullptr) {
    extractMessage(KVX_MSG_NO_OBJECTS);
    return;
  }
  if (WinvwLibs().o.ODWSetGotoFile != nullptr) WinvwLibs().o.ODWSetGotoFile(ascii, 1);
  KvxTextTarget target{file, WinvwView().currentPage};
  void* record[KVX_APP_SLOTS] = {};
  record[KVX_APP_TEXT_TARGET] = &target;
  ODASetOdAppData(ascii, record);
  const WinvwLibraries& lib = WinvwLibs();
  if (d.docSt != nullptr) lib.d.BDTSetODrv(d.docSt, ascii);
  if (d.filter != nullptr) FLTCvtFile(d.filter);
  if (d.docSt != nullptr) lib.d.BDTSetODrv(d.docSt, d.driver);
  DeleteAscODrv(ascii);
}

int WinvwExtractPages(KvxExtFile* file, int scope) {
  if (file == nullptr) return 0;
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  WinvwUiNow().setBusyCursor(true);
  const bool text = WinvwFlagOn(winvw_flag::kAsciiToFile);
  bool failed = false;
  if (!text && FLTExtBegin(d.filter, file, scope == 1 ? 1 : 0, 0) == -1) {
    WinvwUiNow().setBusyCursor(false);
    return 0;
  }
  // A page the filter cannot be put on is a failure too: taking the page it
  // stands on instead would write a wrong one.
  const auto page = [&](int p) { return FLTSetPos(d.filter, p, v.copyGroup) != 0 && writeOnePage(file, text); };
  const std::vector<WinvwPageRange> ranges = WinvwRangesInUse();
  if (scope == 1) {
    for (int p = 0; p < v.knownPageCount && !failed; ++p) failed = !page(p);
  } else if (scope == 2 && !ranges.empty()) {
    for (const WinvwPageRange& r : ranges)
      for (int p = r.first; p < r.first + r.count; ++p)
        if (!page(p)) {
          failed = true;
          break;  // the later ranges are still written
        }
  } else {
    failed = !page(v.currentPage);
  }
  // The filter writes the pages it took when the extraction ends, so it is
  // ended after a failure too: what was taken stays in the file, and nothing
  // is left over for the next extraction.
  if (!text && FLTExtEnd(d.filter) == -1) failed = true;
  WinvwUiNow().setBusyCursor(false);
  return failed ? 0 : 1;
}

void WinvwExtractCommand() {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  const int* a = v.selectedArea;
  if ((a[0] != 0 || a[1] != 0 || a[2] != 0 || a[3] != 0) && extractMessage(KVX_MSG_AREA_NOT_USED) == ui::kIdNo)
    return;
  WinvwScanDocument();
  WinvwExtractChoice& choice = WinvwExtractScope();
  if (v.knownPageCount < 2) {
    choice.scope = 3;
    choice.cancelMarker = 0;
    WinvwRanges()[0].count = 0;
  } else {
    WinvwShowCommandHelp(winvw::kCmdExtract);
    const int ok = WinvwExtractOpenDialog(WinvwViewWindow());
    WinvwShowCommandHelp(0);
    if (ok == 0) return;
  }
  ui::FileDialogRequest request;
  request.title = ui::loadText(2106);
  request.filter = ui::loadText(2111) + "|*";
  request.folder = WinvwFirstSettingFolder(WinvwSettingString("Preferences", "ViewDataPath", "\\DATA"));
  const std::optional<std::string> chosen = WinvwChooseOutputFile(request, winvw::kCmdExtract, gLastExtractFolder);
  if (!chosen) return;
  if (choice.cancelMarker == 2 || FLTGetFilterType(d.filter) != kAfpFilter || chosen->empty()) return;
  // The pages go to a new file beside the chosen one, which takes its name
  // once the file is written whole: a file the disk could not take (full, or
  // past a size limit) leaves the one the user had, and no piece of its own.
  const std::filesystem::path target(*chosen);
  // What an extract killed part way left beside the file goes first.
  ostrell::os::removeAbandonedTempFiles(ostrell::os::folderOf(target), "." + target.filename().string() + ".", ".tmp");
  std::optional<ostrell::os::TempFile> temp = ostrell::os::createTempFile(
      target.parent_path().empty() ? "." : target.parent_path(), "." + target.filename().string() + ".", ".tmp",
      nullptr, 0666);
  KvxExtFile* file = temp ? FLTEFileOpen(temp->path.c_str(), "wb") : nullptr;
  if (file == nullptr) {
    if (temp) ::unlink(temp->path.c_str());
    extractMessage(KVX_MSG_EXTRACT_FAILED, *chosen);
    return;
  }
  // The descriptor stays open until the end: its lock tells a later extract
  // that this file is being written.
  const int written = WinvwExtractPages(file, choice.scope);
  WinvwRanges()[0].count = 0;
  // A write that failed on closing is as much a failure as one before. A
  // page that could not be taken leaves the others in the file.
  bool whole = FLTEFileClose(file) != 0;
  // On the disk before it takes the name of the file the user had.
  whole = whole && ostrell::os::syncFile(temp->path);
  if (whole) whole = ::rename(temp->path.c_str(), chosen->c_str()) == 0;
  if (!whole) ::unlink(temp->path.c_str());
  if (whole) ostrell::os::syncFolder(ostrell::os::folderOf(target));
  if (!whole || written == 0) extractMessage(KVX_MSG_EXTRACT_FAILED, *chosen);
}
