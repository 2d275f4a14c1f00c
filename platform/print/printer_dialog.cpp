// The printer's own settings dialog: a dialog of the layer's own making (no
// resource library holds it, so every program that prints can show it).
#include "platform/print/printer_dialog.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/message_box.h"

namespace ostrell::print {

namespace {

struct PaperName {
  int16_t code;
  const char* name;
};
// The order here is the order of the entries in the paper list, so an index chosen there is an
// index into this table.
constexpr std::array<PaperName, 4> kPaperNames{{{Paper::Letter, "Letter"},
                                            {Paper::Legal, "Legal"},
                                            {Paper::A3, "A3"},
                                            {Paper::A4, "A4"}}};

// Why the file cannot take the printout; empty when it can.
std::string fileRefusal(const std::string& path) {
  // A relative path would depend on the folder the program happens to run in.
  if (path.empty() || path.front() != '/')
    return "Give the whole path of the file the printout goes to, starting with /.";
  // For "/home/a/out.pdf" this is "/home/a". Only the folder has to exist; a file that is not
  // there yet is accepted.
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return "The folder " + folder.string() + " does not exist.";
  if (std::filesystem::is_directory(path, ec)) return path + " is a folder.";
  return {};
}

}  // namespace

// Works on a decoded copy and writes settings and copies only when OK is pressed with acceptable
// input; on Cancel it answers false and leaves both as they were. Bytes that do not decode start
// the dialog from default settings. copies may be null.
bool printerSettingsDialog(wxWindow* parent, const std::string& printer, std::vector<uint8_t>& settings,
                           int* copies) {
  PrinterSettings s = PrinterSettings::fromBytes(settings).value_or(PrinterSettings{});
  // A printer that is not in the list counts as one that does not print to a file, so it gets no
  // file row.
  const std::optional<PrinterInfo> info = findPrinter(printer);
  const bool toFile = info && info->toFile;

  wxDialog dialog(parent, wxID_ANY, wxString::FromUTF8(printer + " Properties"));
  // Two columns, label and field, of which only the fields grow. The dialog lives on the stack;
  // the controls made with new are its children and are destroyed with it, so nothing here deletes
  // them.
  auto* grid = new wxFlexGridSizer(2, 8, 8);
  grid->AddGrowableCol(1);
  const auto label = [&](const char* text) {
    grid->Add(new wxStaticText(&dialog, wxID_ANY, text), 0, wxALIGN_CENTER_VERTICAL);
  };

  label("Paper:");
  wxArrayString names;
  int chosen = -1;
  for (size_t i = 0; i < kPaperNames.size(); ++i) {
    names.Add(kPaperNames[i].name);
    if (kPaperNames[i].code == s.paper) chosen = static_cast<int>(i);
  }
  // A size of its own stays unless another is chosen.
  if (chosen < 0) {
    // With four named sizes, "Custom" becomes index 4, one past the table. That is how the code
    // after OK tells it from a named size.
    names.Add("Custom");
    chosen = static_cast<int>(kPaperNames.size());
  }
  auto* paper = new wxChoice(&dialog, wxID_ANY, wxDefaultPosition, wxDefaultSize, names);
  paper->SetName("paper");
  paper->SetSelection(chosen);
  grid->Add(paper, 1, wxEXPAND);

  label("Orientation:");
  auto* turns = new wxBoxSizer(wxHORIZONTAL);
  // wxRB_GROUP starts a group that the next radio button joins, so choosing one clears the other.
  auto* portrait = new wxRadioButton(&dialog, wxID_ANY, "Portrait", wxDefaultPosition, wxDefaultSize, wxRB_GROUP);
  auto* landscape = new wxRadioButton(&dialog, wxID_ANY, "Landscape");
  portrait->SetName("portrait");
  landscape->SetName("landscape");
  (s.orientation == Orientation::Landscape ? landscape : portrait)->SetValue(true);
  turns->Add(portrait, 0, wxRIGHT, 12);
  turns->Add(landscape, 0);
  grid->Add(turns, 0, wxALIGN_CENTER_VERTICAL);

  label("Copies:");
  // The stored count is brought into range before it is shown: 0 appears as 1.
  auto* count = new wxSpinCtrl(&dialog, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                               kMostCopies, std::clamp<int>(s.copies, 1, kMostCopies));
  count->SetName("copies");
  grid->Add(count, 0);

  wxTextCtrl* file = nullptr;
  if (toFile) {
    label("File:");
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    file = new wxTextCtrl(&dialog, wxID_ANY, wxString::FromUTF8(s.outputFile), wxDefaultPosition, wxSize(320, -1));
    file->SetName("file");
    row->Add(file, 1, wxALIGN_CENTER_VERTICAL);
    auto* browse = new wxButton(&dialog, wxID_ANY, "Browse...");
    row->Add(browse, 0, wxLEFT, 8);
    // The handler keeps a reference to the dialog and a copy of the pointer to the text field;
    // both outlive the button. When the file dialog is cancelled the typed path stays.
    browse->Bind(wxEVT_BUTTON, [&dialog, file](wxCommandEvent&) {
      // The typed text gives the starting point: "/home/a/out.pdf" opens the folder "/home/a" with
      // "out.pdf" proposed.
      const std::filesystem::path now(file->GetValue().utf8_string());
      ui::FileDialogRequest pick;
      pick.kind = ui::FileDialogKind::Save;
      pick.title = "Print to File";
      pick.folder = now.parent_path().string();
      pick.file = now.filename().string();
      pick.filter = "PDF files (*.pdf)|*.pdf|All files|*";
      pick.overwritePrompt = true;
      pick.owner = &dialog;
      if (std::optional<std::string> chosen = ui::chooseFile(pick)) file->ChangeValue(wxString::FromUTF8(*chosen));
    });
    grid->Add(row, 1, wxEXPAND);
  }

  auto* top = new wxBoxSizer(wxVERTICAL);
  top->Add(grid, 1, wxEXPAND | wxALL, 12);
  top->Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 12);
  dialog.SetSizerAndFit(top);
  dialog.CentreOnParent();
  // The file printer's dialog is opened to name the file.
  if (file != nullptr) file->SetFocus();

  // A refused file name shows the reason and comes round to the same dialog, with everything the
  // user entered still in its controls. No setting in s changes until the name has passed.
  while (dialog.ShowModal() == wxID_OK) {
    std::string target;
    if (file != nullptr) {
      // Trim() cuts blanks at the right and Trim(false) at the left, so a pasted " /tmp/a.pdf "
      // passes as "/tmp/a.pdf". The trimmed text is also what gets stored.
      target = wxString(file->GetValue()).Trim().Trim(false).utf8_string();
      if (const std::string why = fileRefusal(target); !why.empty()) {
        ui::MessageBoxRequest box;
        box.text = why;
        box.caption = printer;
        box.owner = &dialog;
        ui::showMessageBox(box);
        continue;
      }
    }
    const int picked = paper->GetSelection();
    // setPaper is called only for a named size that differs from the present one. No selection
    // (-1) and "Custom" (index 4) both fail the range test, so a size of its own survives OK.
    if (picked >= 0 && static_cast<size_t>(picked) < kPaperNames.size() && kPaperNames[static_cast<size_t>(picked)].code != s.paper)
      s.setPaper(kPaperNames[static_cast<size_t>(picked)].code);
    s.orientation = landscape->GetValue() ? Orientation::Landscape : Orientation::Portrait;
    s.copies = static_cast<int16_t>(std::clamp<int>(count->GetValue(), 1, kMostCopies));
    if (file != nullptr) s.outputFile = target;
    // The caller's bytes are replaced only now, when all fields are set, and *copies gets the same
    // clamped count that the bytes were made from.
    settings = s.toBytes();
    if (copies != nullptr) *copies = s.copies;
    return true;
  }
  return false;
}

}  // namespace ostrell::print
