// File and folder dialogs over wxFileDialog and wxDirDialog, or the answerer.
#include "platform/ui/file_dialog.h"

#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/filedlgcustomize.h>
#include <wx/stockitem.h>

#include "platform/ui/help.h"
#include "platform/ui/wx_utf8.h"

// Last: the toolkit's headers define short macro names.
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

namespace ostrell::ui {

namespace {

// Turns a FileDialogRequest into a list of chosen UTF-8 paths, from a wx dialog or from the
// installed answerer. showFileDialog looks at this pointer first and chooseFile goes through
// showFileDialog, so changing it redirects both. ScriptedFileAnswers installs itself here when
// constructed and puts the previous answerer back when destroyed, so nested instances must end in
// reverse order. The pointer does not own the answerer.
FileDialogAnswerer* gFileAnswerer = nullptr;

void showRequestHelp(const FileDialogRequest& request) {
  showHelp(request.helpBook, HelpRequest::kContext, request.helpContext);
}

// The toolkit's file dialog hands its keys to no wx handler: F1 is taken
// where GTK hands the keys to the dialog's window, before any of its parts.
gboolean onDialogKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  // The default modifier mask leaves out Caps Lock and Num Lock, so F1 works with them on, while
  // Shift+F1 or Ctrl+F1 passes on to the dialog.
  if (event->keyval != GDK_KEY_F1 || (event->state & gtk_accelerator_get_default_mod_mask()) != 0) return FALSE;
  showRequestHelp(*static_cast<const FileDialogRequest*>(data));
  return TRUE;
}

// F1 in the dialog for as long as the watch lives.
class HelpKey {
 public:
  // Keeps the request's address for the signal handler, so the request must outlive this object.
  // With no help context nothing is connected and id_ stays 0, which the destructor tests.
  HelpKey(wxWindow& dialog, const FileDialogRequest& request) {
    if (request.helpContext == 0) return;
    widget_ = dialog.GetHandle();
    if (widget_ == nullptr) return;
    auto* data = const_cast<FileDialogRequest*>(&request);
    id_ = g_signal_connect(widget_, "key-press-event", G_CALLBACK(onDialogKey), data);
  }
  ~HelpKey() {
    if (id_ != 0) g_signal_handler_disconnect(widget_, id_);
  }
  HelpKey(const HelpKey&) = delete;
  HelpKey& operator=(const HelpKey&) = delete;

 private:
  GtkWidget* widget_ = nullptr;
  gulong id_ = 0;
};

// The Help button beside the dialog's own buttons.
class HelpButton : public wxFileDialogCustomizeHook {
 public:
  explicit HelpButton(const FileDialogRequest& request) : request_(request) {}
  void AddCustomControls(wxFileDialogCustomize& customize) override {
    customize.AddButton(wxGetStockLabel(wxID_HELP))->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) {
      showRequestHelp(request_);
    });
  }

 private:
  const FileDialogRequest& request_;
};

}  // namespace

std::string fileDialogFilter(const std::string& filter) {
  // Every trailing separator goes: "Text|*.txt||" becomes "Text|*.txt", and "||" becomes empty,
  // for which showFileDialog uses the default wildcard.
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
    // A folder request returns from this branch, so its file name, filter and help context play no
    // part.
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
  // The button is asked for while the dialog is shown: it outlives the dialog.
  HelpButton helpButton(request);
  wxFileDialog dialog(owner, utf8(request.title), utf8(request.folder), utf8(request.file), filter, style);
  if (request.helpContext != 0) dialog.SetCustomizeHook(helpButton);
  // Declared after the dialog, so it is destroyed first and disconnects its handler while the
  // dialog's widget still exists.
  const HelpKey helpKey(dialog, request);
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
  // Recorded before the script is looked at, so asked() holds the unexpected requests too.
  asked_.push_back(request);
  // An empty script differs from a scripted cancel: pushCancel queues an empty list, which is
  // taken below as an ordinary answer and not counted as unexpected.
  if (script_.empty()) {
    ++unexpected_;
    return previous_ != nullptr ? previous_->answer(request) : std::vector<std::string>{};
  }
  std::vector<std::string> paths = std::move(script_.front());
  script_.pop_front();
  return paths;
}

}  // namespace ostrell::ui
