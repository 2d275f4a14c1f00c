/*
 * Shared pieces for the admin object sheets: captions, the link between a sheet and the object
 * list, loading and the modal run. A sheet is loaded under a busy text, created, fitted, shown and
 * destroyed, and after a successful save the list row is added or changed to match. The list is
 * fetched through CAdminListView::Instance() on each call, and a null list leaves the helpers with
 * nothing to do.
 */
#include "tav/admin/sheet_common.h"

#include <wx/button.h>
#include <wx/spinbutt.h>

#include <algorithm>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/property_sheet.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"

namespace sheet_common {
constexpr int kModeAdd = 63065, kModeUpdate = 63066, kModeView = 63067;
}  // namespace sheet_common

std::string AdmSheetCaption(int captionText, int mode) {
  using namespace sheet_common;
  const std::string shown =
      GuiLoadTextString(mode == kAdmSheetUpdate ? kModeUpdate : mode == kAdmSheetView ? kModeView : kModeAdd);
  // shown is a named string, so the text behind the c_str pointer lives until the message has been
  // formatted.
  GuiMsgArg what = GuiArgText(shown.c_str());
  return GuiFormatMessageText(GuiLoadTextString(captionText), 0, &what, 1);
}

std::string AdmSelectedRowName(size_t limit) {
  CAdminListView* list = CAdminListView::Instance();
  const std::vector<int> selected = list != nullptr ? list->selectedRows() : std::vector<int>{};
  return selected.empty() ? std::string() : list->row(selected.front()).name.substr(0, limit);
}

void AdmListAddedObject(const char* name, int image, const char* description) {
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr) return;
  // The row count before the insertion is the index of the new row. Afterwards the count is one
  // higher, so the next line takes one off to mark the same row.
  list->AddObjectRow(list->rowCount(), name, image, description);
  list->setLastAddedRow(list->rowCount() - 1);
}

void AdmListUpdatedObject(bool nameChanged, const char* name, bool descriptionChanged, const char* description) {
  CAdminListView* list = CAdminListView::Instance();
  const std::vector<int> rows = list != nullptr ? list->selectedRows() : std::vector<int>{};
  if (rows.empty()) return;
  if (nameChanged) list->SetRowName(rows.front(), name);
  if (descriptionChanged) list->SetRowDescription(rows.front(), description);
}

bool AdmListNameTaken(const std::string& name, bool updating) {
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr) return false;
  const std::vector<int> selected = list->selectedRows();
  for (int i = 0; i < list->rowCount(); ++i) {
    if (!AdmSameIgnoringCase(list->row(i).name, name)) continue;
    // The updated object's own row must not block it from keeping its name.
    const bool own = updating && !selected.empty() && selected.front() == i;
    if (!own) return true;
  }
  return false;
}

bool AdmLoadSheetObject(const AdmServerNode* node, int busyText, const std::function<bool()>& load) {
  GuiBeginBusy(busyText);
  // The checks run left to right, so load may rely on a node with a session.
  const bool loaded = node != nullptr && node->session != nullptr && load();
  GuiEndBusy();
  return loaded;
}

int AdmShowObjectSheet(ostrell::ui::PropertySheet* sheet, const std::function<wxWindow*()>& firstFocus) {
  if (wxWindow* apply = sheet->FindWindow(wxID_APPLY)) apply->Hide();
  if (auto* ok = dynamic_cast<wxButton*>(sheet->FindWindow(ostrell::ui::kIdOk))) ok->SetDefault();
  sheet->CallAfter([firstFocus] {
    if (wxWindow* first = firstFocus()) first->SetFocus();
  });
  AdmFitSheetToTabs(sheet);
  sheet->Layout();
  return sheet->doModal();
}

int AdmRunObjectSheet(ostrell::ui::PropertySheet* sheet, bool loaded, const std::function<wxWindow*()>& firstFocus) {
  int result = 0;
  if (loaded && sheet->create()) result = AdmShowObjectSheet(sheet, firstFocus);
  // Runs also when the sheet was not loaded or not created, so the caller must not use the pointer
  // afterwards.
  sheet->Destroy();
  return result;
}

int AdmShowSheetOkOnly(ostrell::ui::PropertySheet* sheet) {
  if (wxWindow* apply = sheet->FindWindow(wxID_APPLY)) apply->Hide();
  sheet->Layout();
  return sheet->doModal();
}

void AdmSyncSpin(wxWindow* spin, const std::string& fieldText) {
  auto* arrows = dynamic_cast<wxSpinButton*>(spin);
  int32_t value = 0;
  // An empty field or a text that does not parse leaves the arrows where they are. With arrows
  // from 1 to 99, a field showing 250 puts them at 99.
  if (arrows == nullptr || fieldText.empty() || AdmParseLong(fieldText.c_str(), &value, 0) != 0) return;
  arrows->SetValue(std::clamp<int>(value, arrows->GetMin(), arrows->GetMax()));
}
