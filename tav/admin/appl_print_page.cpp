// The print options page of the application sheet: the application's
// default server printer, its print options, the options for the print
// server, the command that turns AFP into line data for printing, which
// pages a print covers, and the image overlays that local printing lays
// over each page. Everything but the printer goes into the option text
// when the page is left.
#include <wx/choice.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cstring>

#include "tav/admin/appl_pages.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace applprint {

using ostrell::ui::TextId;

// These ids name the two column headings and the two messages that AddOverlay shows, one for an
// entry with a missing part and one for a name already in the list.
constexpr TextId kApoNameColumn{64115}, kApoFileColumn{64116};
constexpr TextId kApoOverlayIncomplete{62338}, kApoOverlayExists{62339};
// OnInitPage appends this text before it reads the server's printers, so it sits at index 0.
// OnKillActive recognises it by comparing the selected text, so one constant has to serve both
// places.
constexpr const char* kApoNoPrinter = "*NONE";
// Shown for a printer id that no printer of the server has; it stays.
constexpr const char* kApoUnknownPrinter = "**********";
// Each limit is applied twice: as the length the edit field accepts, and again through AdmCutText
// when the text is read back.
constexpr size_t kApoOptionsMax = 1024, kApoOverlayNameMax = 50, kApoOverlayFileMax = 255;
// EnableControls switches these control ids together. The AFP command and its label are absent
// because they follow a stricter condition.
constexpr int kApoEnabledByType[] = {1531, 1532, 1533, 1625, 1626, 1441, 1442, 1590, 1591, 1593,
                                  1592, 1908, 2072, 2150, 2151, 1139, 1140, 2005, 1722};

// The zero type needs its own test: strchr counts the terminating zero as part of the string, so
// it would find '\0' and report a type that is not set as one without printing.
bool apoTypeWithoutPrinting(char type) { return type != '\0' && std::strchr("ENOU", type) != nullptr; }

}  // namespace applprint

using namespace applprint;

CPrtOptnsPage::CPrtOptnsPage(CApplSheet* sheet) : PropertyPage(kDialogApplPrint, "Print Options"), owner_(sheet) {}

bool CPrtOptnsPage::OnInitPage() {
  node_ = owner_->serverNode();
  auto* list = dynamic_cast<wxListCtrl*>(item(kPrintOverlays));
  auto* printers = dynamic_cast<wxChoice*>(item(kPrintPrinter));
  if (list == nullptr || printers == nullptr) return false;
  list->InsertColumn(0, wxString::FromUTF8(GuiLoadTextString(kApoNameColumn)));
  list->InsertColumn(1, wxString::FromUTF8(GuiLoadTextString(kApoFileColumn)));
  // The name takes 30 % of the width, the file the rest, whatever the page's size.
  auto fitColumns = [list] {
    // The second column gets what the first leaves rather than its own percentage, so rounding
    // loses no pixel: a width of 333 gives 99 and 234.
    const int width = list->GetClientSize().x;
    list->SetColumnWidth(0, width * 30 / 100);
    list->SetColumnWidth(1, width - width * 30 / 100);
  };
  fitColumns();
  // The handler holds a copy of fitColumns because the local one ends with this method. Skip lets
  // the list control do its own size handling as well.
  list->Bind(wxEVT_SIZE, [fitColumns](wxSizeEvent& e) {
    fitColumns();
    e.Skip();
  });
  for (int id : {int(kPrintOptions), int(kPrintServerOptions), int(kPrintAfpToLine)})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(kApoOptionsMax);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kPrintOverlayName))) edit->SetMaxLength(kApoOverlayNameMax);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(kPrintOverlayFile))) edit->SetMaxLength(kApoOverlayFileMax);
  printers->Append(kApoNoPrinter);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { pages_ = 0; }, kPrintAllPages);
  Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { pages_ = 1; }, kPrintCurrentPage);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddOverlay(); }, kPrintAddOverlay);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteOverlay(); }, kPrintDeleteOverlay);
  Bind(wxEVT_LIST_ITEM_SELECTED, [this](wxListEvent&) { EnableControls(); }, kPrintOverlays);
  Bind(wxEVT_LIST_ITEM_DESELECTED, [this](wxListEvent&) { EnableControls(); }, kPrintOverlays);

  // Without a server node or handle the loop below doesn't run, and the choice offers no server
  // printer.
  QvrHandle* handle = node_ != nullptr ? node_->handle : nullptr;
  const uint32_t pid = owner_->app.pid;
  // Index 0 is the entry for no printer, so 0 can also mean that no printer with the application's
  // id has been found yet.
  int chosen = 0;
  for (QvrServerPrinter* p = handle != nullptr ? QvrCs_GetFirstServerPrinter(handle) : nullptr; p != nullptr;
       p = QvrCs_GetNextServerPrinter(p)) {
    if (p->name == nullptr) continue;
    printers->Append(wxString::FromUTF8(p->name));
    // The row just appended is the last one, so its index is the count less one: with two entries
    // before it, the count is 3 and the index 2. The test on chosen keeps the first printer that
    // matches.
    if (pid != 0 && QvrCs_GetServerPrinterId(p) == pid && chosen == 0)
      chosen = static_cast<int>(printers->GetCount()) - 1;
  }
  // A new application has no stored options to load, so the page starts with all pages and no
  // printer.
  if (owner_->mode() == kAdmSheetAdd) {
    setCheck(kPrintAllPages, true);
    printers->SetSelection(0);
    return true;
  }
  const char* committed = owner_->options.c_str();
  setText(kPrintOptions, QvrOpt_GetPrintOptions(committed).value_or(""));
  setText(kPrintAfpToLine, QvrOpt_GetAfpToLineCommand(committed).value_or(""));
  setText(kPrintServerOptions, QvrOpt_GetServerPrintOptions(committed).value_or(""));
  pages_ = QvrOpt_GetPrintPages(committed);
  setCheck(pages_ != 0 ? kPrintCurrentPage : kPrintAllPages, true);
  // The application names a printer the list lacks. The placeholder goes in at index 1, directly
  // below the entry for no printer, and is selected; OnKillActive sees that text and leaves the
  // stored id alone.
  if (pid != 0 && chosen == 0) {
    printers->Insert(kApoUnknownPrinter, 1);
    chosen = 1;
  }
  printers->SetSelection(chosen);
  std::string name, file;
  // Overlays are numbered from 1 without gaps, and the first number that yields nothing ends the
  // loop. OnKillActive writes them with the same numbering.
  for (int n = 1; QvrOpt_GetPrintOverlay(committed, &name, &file, n); ++n) {
    const long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(name));
    list->SetItem(row, 1, wxString::FromUTF8(file));
  }
  return true;
}

// Runs when the page becomes active and when the overlay selection changes. Both the sheet's mode
// and the current document type count, so a type changed elsewhere takes effect when this page is
// next activated.
void CPrtOptnsPage::EnableControls() {
  const bool view = owner_->mode() == kAdmSheetView;
  const char type = owner_->app.docType;
  for (int id : kApoEnabledByType) enable(id, !view && !apoTypeWithoutPrinting(type));
  // The command applies to document type 'A' alone; for other types OnKillActive stores an empty
  // one.
  for (int id : {int(kPrintAfpToLineLabel), int(kPrintAfpToLine)}) enable(id, !view && type == 'A');
  auto* list = dynamic_cast<wxListCtrl*>(item(kPrintOverlays));
  enable(kPrintDeleteOverlay, !view && list != nullptr && list->GetSelectedItemCount() > 0);
}

bool CPrtOptnsPage::OnSetActive() {
  EnableControls();
  return true;
}

// The list control is the sole store of the overlays while the page is open. AddOverlay reads it
// to find duplicates and OnKillActive to save, both through this method.
std::vector<std::pair<std::string, std::string>> CPrtOptnsPage::overlays() const {
  std::vector<std::pair<std::string, std::string>> out;
  auto* list = dynamic_cast<wxListCtrl*>(item(kPrintOverlays));
  for (int i = 0; list != nullptr && i < list->GetItemCount(); ++i)
    out.emplace_back(list->GetItemText(i, 0).utf8_string(), list->GetItemText(i, 1).utf8_string());
  return out;
}

bool CPrtOptnsPage::AddOverlay() {
  const std::string name = AdmCutText(getText(kPrintOverlayName), kApoOverlayNameMax);
  const std::string file = AdmCutText(getText(kPrintOverlayFile), kApoOverlayFileMax);
  if (name.empty() || file.empty() || AdmIsBlank(name.c_str()) != 0 || AdmIsBlank(file.c_str()) != 0) {
    AdmShowFieldError(this, kApoOverlayIncomplete, GuiArgText(""), kPrintOverlayName);
    return false;
  }
  // Only the name has to be unique; the same file may be listed under two names.
  for (const auto& [listed, unused] : overlays()) {
    if (QvrOs_StrCmp(listed.c_str(), name.c_str()) == 0) {
      AdmShowFieldError(this, kApoOverlayExists, GuiArgText(name.c_str()), kPrintOverlayName);
      return false;
    }
  }
  auto* list = dynamic_cast<wxListCtrl*>(item(kPrintOverlays));
  if (list == nullptr) return false;
  const long row = list->InsertItem(list->GetItemCount(), wxString::FromUTF8(name));
  list->SetItem(row, 1, wxString::FromUTF8(file));
  list->EnsureVisible(row);
  // Both fields must be emptied after a successful add, because OnKillActive takes any text left
  // in them for an unfinished entry and refuses to leave the page.
  setText(kPrintOverlayName, "");
  setText(kPrintOverlayFile, "");
  if (wxWindow* w = item(kPrintOverlayName)) w->SetFocus();
  return true;
}

void CPrtOptnsPage::OnDeleteOverlay() {
  auto* list = dynamic_cast<wxListCtrl*>(item(kPrintOverlays));
  if (list == nullptr) return;
  // The search starts before the first row and takes the first selected one, so one call deletes
  // at most one overlay.
  const long row = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
  if (row < 0) return;
  list->DeleteItem(row);
  enable(kPrintDeleteOverlay, false);
  if (wxWindow* w = item(kPrintAddOverlay)) w->SetFocus();
}

bool CPrtOptnsPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  // A half-entered overlay is added (or refused) rather than lost; the page stays either way.
  if (!getText(kPrintOverlayName).empty() || !getText(kPrintOverlayFile).empty()) {
    AddOverlay();
    return false;
  }
  // This is a reference, so the setters below change the sheet's working text in place.
  std::string& text = owner_->workingOptions();
  QvrOpt_SetAfpToLineCommand(text, owner_->app.docType == 'A' ? AdmCutText(getText(kPrintAfpToLine), kApoOptionsMax)
                                                              : std::string());
  QvrOpt_SetPrintOverlay(text, "", "", 0);
  // Numbers follow the present order of the rows: if the second of three overlays was deleted, the
  // former third is now saved as number 2.
  int n = 1;
  for (const auto& [name, file] : overlays()) QvrOpt_SetPrintOverlay(text, name, file, n++);
  QvrOpt_SetPrintOptions(text, AdmCutText(getText(kPrintOptions), kApoOptionsMax));
  QvrOpt_SetServerPrintOptions(text, AdmCutText(getText(kPrintServerOptions), kApoOptionsMax));
  QvrOpt_SetPrintPages(text, pages_);
  auto* printers = dynamic_cast<wxChoice*>(item(kPrintPrinter));
  // The choice holds no ids, just texts, so the printer's id has to be looked up again by name. If
  // no printer has that name, the application keeps the id it had.
  const std::string chosen = printers != nullptr ? printers->GetStringSelection().utf8_string() : std::string();
  if (chosen == kApoNoPrinter) {
    owner_->app.pid = 0;
  } else if (chosen != kApoUnknownPrinter && node_ != nullptr && node_->handle != nullptr) {
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(node_->handle); p != nullptr; p = QvrCs_GetNextServerPrinter(p))
      if (p->name != nullptr && chosen == p->name) {
        owner_->app.pid = QvrCs_GetServerPrinterId(p);
        break;
      }
  }
  // Reached after all the setters have run, so a page that refuses to close leaves the sheet's
  // options as they were. The view information gets the same text to stay in step.
  owner_->options = text;
  owner_->viewInfo.optionText = owner_->options;
  return true;
}
