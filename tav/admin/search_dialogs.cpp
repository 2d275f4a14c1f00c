/*
 * Searches the printers and storage sets of the current server by pattern and puts the matches in
 * the object list. The base dialog wires one edit field and one operator button per criterion; a
 * button opens the chooser, which hands the picked operator back through SetChosenOperator before
 * it closes. OK reads the patterns and calls the derived listMatches, which walks the node's
 * objects, tests them with matches and passes hits to addRow. A derived constructor has to fill
 * criteria_ before initialisation, since controls are wired from it, and listMatches addresses the
 * criteria by position.
 */
#include "tav/admin/search_dialogs.h"

#include <wx/listctrl.h>

#include <cctype>

#include "tav/admin/admin_app.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace adm_ids;

namespace {

constexpr int kLike = 4;

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(QvrOs_CharToUpper(c));
  return text;
}

// Looks the operator up by its index field, not by its position in the table; an index that no
// entry carries gives an empty label.
std::string operatorLabel(int index) {
  for (const AdmSearchOp& op : AdmSearchOps)
    if (op.index == index) return GuiLoadTextString(op.labelText);
  return {};
}

}  // namespace

std::string& AdmOperatorLabel() {
  static std::string label;
  return label;
}

// ---- The chooser ---------------------------------------------------------------------

CAdmOperatorDlg::CAdmOperatorDlg(wxWindow* parent) : Dialog(kDialogOperator, parent) {}

bool CAdmOperatorDlg::OnInitDialog() {
  GuiPositionDialog(this);
  GuiMsgArg label = GuiArgText(AdmOperatorLabel().c_str());
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(kTextOperatorTitle), 0, &label, 1)));
  for (const AdmSearchOp& op : AdmSearchOps) {
    // The handler runs after the loop has ended, so it captures a copy of the index and not the
    // loop's reference.
    const int index = op.index;
    Bind(wxEVT_BUTTON, [this, index](wxCommandEvent&) { choose(index); }, op.chooserButton);
  }
  return true;
}

void CAdmOperatorDlg::choose(int index) {
  // Every category's search dialog takes its operator; with no category
  // shown there is no search dialog to take it.
  const int category = AdmCurrentCategory();
  if (category >= kAdmUsers && category <= kAdmDistribGroups)
    if (auto* target = dynamic_cast<AdmOperatorTarget*>(GetParent())) target->SetChosenOperator(index);
  endDialog(ostrell::ui::kIdOk);
}

// ---- The search dialogs -----------------------------------------------------------------

CAdmSearchDlgBase::CAdmSearchDlgBase(int templateId, wxWindow* parent) : Dialog(templateId, parent) {}

bool CAdmSearchDlgBase::OnInitDialog() {
  GuiPositionDialog(this);
  CAdminTreeView* tree = CAdminTreeView::Instance();
  // Fetched once, when the dialog opens. It stays null without a tree or a current server, and OK
  // then lists nothing.
  node_ = tree != nullptr ? tree->GetCurrentServerNode() : nullptr;
  const std::string like = operatorLabel(kLike);
  for (size_t i = 0; i < criteria_.size(); ++i) {
    AdmSearchCriterion& c = criteria_[i];
    c.op = kLike;
    setText(c.button, like);
    setTextLimit(c.edit, c.limit);
    // The handler keeps the position and looks the criterion up at each click, so it holds no
    // reference into the vector.
    Bind(wxEVT_BUTTON, [this, i](wxCommandEvent&) { onOperatorButton(i); }, c.button);
  }
  if (!criteria_.empty())
    if (wxWindow* first = item(criteria_.front().edit)) first->SetFocus();
  return true;
}

void CAdmSearchDlgBase::onOperatorButton(size_t criterion) {
  AdmSearchCriterion& c = criteria_[criterion];
  AdmOperatorLabel() = GuiLoadTextString(c.prompt);
  // SetChosenOperator overwrites this while the chooser runs. If it is still -1 afterwards, the
  // criterion keeps its operator and the button its label.
  chosen_ = -1;
  CAdmOperatorDlg chooser(this);
  if (chooser.doModal() == ostrell::ui::kIdOk && chosen_ >= 0) {
    c.op = chosen_;
    setText(c.button, operatorLabel(c.op));
  }
  if (wxWindow* edit = item(c.edit)) edit->SetFocus();
}

bool CAdmSearchDlgBase::matches(size_t criterion, const std::string& value) const {
  const AdmSearchCriterion& c = criteria_[criterion];
  return AdmCompareOp(value.c_str(), c.pattern.c_str(), c.op) != 0;
}

void CAdmSearchDlgBase::addRow(const std::string& name, int image, const std::string& description) {
  CAdminListView* list = CAdminListView::Instance();
  if (list == nullptr) return;
  // Append mode keeps the earlier results, so the same object could come twice. With "Laser1"
  // listed, a hit "LASER1" is dropped.
  if (AdmApp().appendSearchResults) {
    for (int i = 0; i < list->rowCount(); ++i)
      if (AdmSameIgnoringCase(list->row(i).name, name)) return;
  }
  list->AddObjectRow(list->rowCount(), name.c_str(), image, description.c_str());
}

void CAdmSearchDlgBase::OnOK() {
  // Read before anything is listed, because matches compares with the stored patterns and not with
  // the controls.
  for (AdmSearchCriterion& c : criteria_) c.pattern = AdmCutText(getText(c.edit), static_cast<size_t>(c.limit));
  if (CAdminListView* list = CAdminListView::Instance()) {
    if (!AdmApp().appendSearchResults) list->ClearList();
    // The rows are added while the control does not show them.
    list->ShowList(0);
    if (node_ != nullptr) listMatches();
    list->ShowList(1);
  }
  endDialog(ostrell::ui::kIdOk);
}

CSearchPrtrsDlg::CSearchPrtrsDlg(wxWindow* parent) : CAdmSearchDlgBase(kDialogSearchPrinters, parent) {
  criteria_ = {{kSearchName, kSearchNameOp, kTextCriterionName, 60, kLike, {}},
               {kSearchDescription, kSearchDescriptionOp, kTextCriterionDescription, 120, kLike, {}},
               {kSearchQueue, kSearchQueueOp, kTextCriterionQueue, 16, kLike, {}}};
}

bool CSearchPrtrsDlg::OnInitDialog() {
  if (!CAdmSearchDlgBase::OnInitDialog()) return false;
  setCheck(kSearchFaxKind, true);
  setCheck(kSearchPrinterKinds, true);
  for (int id : {kSearchFaxKind, kSearchPrinterKinds})
    Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { onKind(id); }, id);
  return true;
}

// The click has changed the box before this runs. Unchecking fax while printers are off leaves
// both clear, so fax is checked again.
void CSearchPrtrsDlg::onKind(int clicked) {
  // One kind at least stays chosen.
  if (!getCheck(kSearchFaxKind) && !getCheck(kSearchPrinterKinds)) setCheck(clicked, true);
}

void CSearchPrtrsDlg::listMatches() {
  // OnOK calls this only with a node, so node_ itself needs no test here.
  if (node_->handle == nullptr) return;
  const bool printers = getCheck(kSearchPrinterKinds);
  const bool fax = getCheck(kSearchFaxKind);
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(node_->handle); p != nullptr;
       p = QvrCs_GetNextServerPrinter(p)) {
    QvrPrinterFields f{};
    QvrCs_GetPrinterFields(p, &f);
    const std::string name = f.name != nullptr ? f.name : "";
    const std::string description = f.description != nullptr ? f.description : "";
    const std::string queue = f.queue != nullptr ? f.queue : "";
    // With both boxes checked every kind passes, even a letter other than F, P or I. With one box
    // checked the letter decides.
    const bool kind = (printers && fax) || (fax && f.kind == 'F') || (printers && (f.kind == 'P' || f.kind == 'I'));
    // Name and description are compared in upper case, "Laser" as "LASER"; the queue is compared
    // as it is stored.
    if (kind && matches(0, upper(name)) && matches(1, upper(description)) && matches(2, queue))
      addRow(name, kAdmPrinters, description);
  }
}

CSearchStorageSetsDlg::CSearchStorageSetsDlg(wxWindow* parent)
    : CAdmSearchDlgBase(kDialogSearchStorageSets, parent) {
  criteria_ = {{kSearchSetName, kSearchSetNameOp, kTextCriterionName, 60, kLike, {}},
               {kSearchDescription, kSearchDescriptionOp, kTextCriterionDescription, 120, kLike, {}}};
}

void CSearchStorageSetsDlg::listMatches() {
  for (const AdmStorageSetNode& s : node_->storageSets)
    if (matches(0, upper(s.name)) && matches(1, upper(s.description))) addRow(s.name, kAdmStorageSets, s.description);
}
