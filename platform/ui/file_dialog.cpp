// File and folder dialogs over wxFileDialog and wxDirDialog, or the answerer.
#include "platform/ui/file_dialog.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>

#include "platform/ui/wx_utf8.h"

namespace ostrell::ui {

namespace {

FileDialogAnswerer* gFileAnswerer = nullptr;

}  // namespace

std::string fileDialogFilter(const std::string& filter) {
  std::string pairs = filter;
  while (!pairs.empty() && pairs.back() == '|') pairs.pop_back();
  return pairs;
}

std::vector<std::string> showFileDialog(const FileDialogRequest& request) {
  if (gFileAnswerer != nullptr) return gFileAnswerer->answer(request);
  wxWindow* owner = request.owner;
  if (owner == nullptr && wxTheApp != nullptr) owner = wxTheApp->GetTopWindow();
  std::vector<std::string> chosen;
  if (request.kind == FileDialogKind::Folder) {
    wxDirDialog dialog(owner, utf8(request.title), utf8(request.folder), wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST);
    if (dialog.ShowModal() == wxID_OK) chosen.push_back(dialog.GetPath().utf8_string());
    return chosen;
  }
  long style = 0;
  if (request.kind == FileDialogKind::Open) {
    style = wxFD_OPEN | wxFD_FILE_MUST_EXIST | (request.multiple ? wxFD_MULTIPLE : 0);
  } else {
    style = wxFD_SAVE | (request.overwritePrompt ? wxFD_OVERWRITE_PROMPT : 0);
  }
  const std::string pairs = fileDialogFilter(request.filter);
  const wxString filter = pairs.empty() ? wxString(wxFileSelectorDefaultWildcardStr) : utf8(pairs);
  wxFileDialog dialog(owner, utf8(request.title), utf8(request.folder), utf8(request.file), filter, style);
  if (dialog.ShowModal() != wxID_OK) return chosen;
  wxArrayString paths;
  if (request.multiple) {
    dialog.GetPaths(paths);
  } else {
    paths.Add(dialog.GetPath());
  }
  for (const wxString& p : paths) chosen.push_back(p.utf8_string());
  return chosen;
}

std::optional<std::string> chooseFile(const FileDialogRequest& request) {
  std::vector<std::string> chosen = showFileDialog(request);
  if (chosen.empty()) return std::nullopt;
  return chosen.front();
}

FileDialogAnswerer* setFileDialogAnswerer(FileDialogAnswerer* answerer) {
  FileDialogAnswerer* previous = gFileAnswerer;
  gFileAnswerer = answerer;
  return previous;
}

ScriptedFileAnswers::ScriptedFileAnswers() : previous_(setFileDialogAnswerer(this)) {}

ScriptedFileAnswers::~ScriptedFileAnswers() { setFileDialogAnswerer(previous_); }

std::vector<std::string> ScriptedFileAnswers::answer(const FileDialogRequest& request) {
  asked_.push_back(request);
  if (script_.empty()) {
    ++unexpected_;
    return previous_ != nullptr ? previous_->answer(request) : std::vector<std::string>{};
  }
  std::vector<std::string> paths = std::move(script_.front());
  script_.pop_front();
  return paths;
}

}  // namespace ostrell::ui
