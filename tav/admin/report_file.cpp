// Where a report goes: the report folder of the install folder, or a file
// the administrator picks.
#include <wx/textctrl.h>
#include <wx/window.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>

#include <unistd.h>

#include "platform/ui/file_dialog.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/gui/env/env.h"

// Keeps the one report state and the slots of the open summary dialogs, and settles which path a
// report goes to. AdmReportFilePath derives the path from a file name, AdmBrowseReportFile takes
// it from the file dialog; both store it in the shared state.
AdmReportState& AdmReport() {
  static AdmReportState state;
  return state;
}

// The caller gets the slot itself and can assign to it. A category out of range gets a shared
// spare slot, set back to null on each such call.
wxWindow*& AdmSummaryDialog(int category) {
  static std::array<wxWindow*, kAdmSummaryCategories> dialogs{};
  static wxWindow* none = nullptr;
  if (category < 0 || category >= kAdmSummaryCategories) {
    none = nullptr;
    return none;
  }
  return dialogs[static_cast<size_t>(category)];
}

int AdmReportFilePath(const char* fileName) {
  namespace fs = std::filesystem;
  const std::string name = fileName != nullptr ? fileName : "";
  const fs::path folder = fs::path(GuiEnv().installFolder) / "REPORT";
  std::error_code ec;
  // Only the last folder level is created. If that fails, the bare name is kept, relative to the
  // working directory, and the answer is still 0.
  if (!fs::is_directory(folder, ec) && !fs::create_directory(folder, ec)) {
    AdmReport().path = name;
    return 0;
  }
  AdmReport().path = (folder / name).string();
  // This moves the working directory of the whole process; the path is already set when it fails.
  return ::chdir(folder.c_str()) == 0 ? 0 : errno;
}

bool AdmBrowseReportFile(int filterText) {
  ostrell::ui::FileDialogRequest request;
  request.kind = ostrell::ui::FileDialogKind::Open;
  std::string filter = AdmLoadText(filterText == -1 ? static_cast<int>(adm_ids::kTextReportFileFilter) : filterText);
  // The library's filters end with the separator, as the dialogs of the
  // other platform wanted them.
  while (!filter.empty() && filter.back() == '|') filter.pop_back();
  request.filter = filter;
  std::optional<std::string> chosen = ostrell::ui::chooseFile(request);
  if (!chosen || !std::filesystem::is_regular_file(*chosen)) return false;
  AdmReport().path = *chosen;
  if (wxWindow* dialog = AdmSummaryDialog(AdmCurrentCategory())) {
    if (auto* text = dynamic_cast<wxTextCtrl*>(dialog->FindWindow(kAdmReportPathControl)))
      text->ChangeValue(wxString::FromUTF8(*chosen));
  }
  return true;
}
