/*
 * Runs the dialog that adds, updates or shows a distribution group, which is an ordered list of
 * definition names, and the search over definitions and groups. AdmRunDistribGroupDlg puts the
 * mode in a static that OnInitDialog copies into docs_, so it has to be set before the dialog
 * initialises. Rows move between the available list and the member list, and the member list read
 * from top to bottom at OK is what gets stored. The group's text goes to and from the server
 * through docs_.
 */
#include "tav/admin/distrib_group_dialog.h"

#include <wx/imaglist.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/distrib_def_dialog.h"
#include "tav/admin/distrib_ids.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/object_list.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace ids = distrib_ids;

namespace {

// The latest dialog built, null when there is none. The destructor clears it only if it still
// points to the dialog being destroyed.
CDistribGroupDlg* gCurrentGroup = nullptr;

// Same numbers as AdmDistribDocs::mode. Mode 8, add from selected, has no constant here:
// OnInitDialog gives it the Add title but, since it is not 0, also fills the fields and members
// from the source row.
constexpr int kGroupModeAdd = 0, kGroupModeUpdate = 2, kGroupModeView = 3;

std::string grpCellText(wxListCtrl* list, long row, int column) {
  return list != nullptr ? list->GetItemText(row, column).utf8_string() : std::string();
}

// The first selected row, or -1 when nothing is selected or there is no list, so callers need only
// test for a negative value.
long grpSelectedRow(wxListCtrl* list) {
  return list != nullptr ? list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED) : -1;
}

// Inserts a row of name and description at the position (the end when past it).
long grpInsertRow(wxListCtrl* list, long at, const std::string& name, const std::string& info) {
  // Callers pass -1 to append: in a list of 5 rows both -1 and 9 become 5.
  if (at < 0 || at > list->GetItemCount()) at = list->GetItemCount();
  const long row = list->InsertItem(at, wxString::FromUTF8(name), 0);
  // Uses the row InsertItem returned rather than the requested position, so the description lands
  // beside its name.
  list->SetItem(row, 1, wxString::FromUTF8(info));
  return row;
}

// The row goes from one list to the other (or within one), at the place
// (the end when out of range): its new row.
long grpMoveRow(wxListCtrl* from, long row, wxListCtrl* to, long at) {
  // Both texts are copied before the row is deleted. Within one list the target position therefore
  // counts in the list as it is after the deletion.
  const std::string name = grpCellText(from, row, 0), info = grpCellText(from, row, 1);
  from->DeleteItem(row);
  return grpInsertRow(to, at, name, info);
}

void grpSelectOnly(wxListCtrl* list, long row) {
  // Each search resumes after row i, so clearing the state of i does not disturb the walk.
  for (long i = -1; (i = list->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED)) != -1;)
    list->SetItemState(i, 0, wxLIST_STATE_SELECTED);
  list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED,
                     wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
}

// The window of the rows under the column header (the tallest child of the
// list), where the list's hit tests and drag points count from.
wxWindow* rowArea(wxListCtrl* list) {
  // Stays the list itself when it has no child windows, so the result is never null for a valid
  // list.
  wxWindow* area = list;
  int tallest = -1;
  for (wxWindow* child : list->GetChildren())
    if (child->GetSize().GetHeight() > tallest) {
      tallest = child->GetSize().GetHeight();
      area = child;
    }
  return area;
}

// Case is ignored, so "Sales" and "SALES" count as one name both when members are looked up and
// when a name is checked as taken.
bool grpSameName(const std::string& a, const std::string& b) { return QvrOs_StrICmp(a.c_str(), b.c_str()) == 0; }

}  // namespace

int& AdmDistribGroupMode() {
  static int mode = 0;
  return mode;
}

int AdmRunDistribGroupDlg(wxWindow* parent, int mode) {
  AdmDistribGroupMode() = mode;
  AdmDistribSelectedRow() = {};
  CDistribGroupDlg dialog(parent);
  return dialog.doModal();
}

CDistribGroupDlg::CDistribGroupDlg(wxWindow* parent) : Dialog(ids::kDialogDistribGroup, parent) {
  gCurrentGroup = this;
}

CDistribGroupDlg::~CDistribGroupDlg() {
  if (gCurrentGroup == this) gCurrentGroup = nullptr;
  // wxWidgets does not allow a window to be destroyed while it holds the mouse capture.
  if (HasCapture()) ReleaseMouse();
}

CDistribGroupDlg* CDistribGroupDlg::Current() { return gCurrentGroup; }

std::vector<std::string> CDistribGroupDlg::names(wxListCtrl* list) {
  std::vector<std::string> out;
  // Row order is kept, because it becomes the member order in the stored group.
  for (long i = 0; list != nullptr && i < list->GetItemCount(); ++i) out.push_back(grpCellText(list, i, 0));
  return out;
}

bool CDistribGroupDlg::OnInitDialog() {
  GuiPositionDialog(this);
  dragging_ = false;
  docs_.mode = AdmDistribGroupMode();
  AdmServerNode* node = docs_.node();
  if (node == nullptr || node->distribGroupId == 0) return false;
  // The definition list may not be loaded yet. It supplies both the field lengths and the rows of
  // the available list, so the dialog gives up if the group is still absent afterwards.
  if (node->distribGroup == nullptr) AdmEnsureDistribDefsLoaded();
  if (node->distribGroup == nullptr) return false;
  // The server's field length applies only when it is known and shorter than the dialog's own
  // maximum. With a maximum of 60, a length of 40 gives 40, while 0 (no such field) and 254 both
  // give 60.
  const auto limit = [](uint16_t len, size_t max) {
    return static_cast<uint16_t>(len != 0 && len < max ? len : max);
  };
  nameLen_ = limit(DistribFieldLength(node->distribGroup, "dd_name"), kDistribNameMax);
  infoLen_ = limit(DistribFieldLength(node->distribGroup, "dd_info"), kDistribInfoMax);
  // Nothing is selected yet; the selection events enable the buttons later.
  enable(ids::kAdd, false);
  enable(ids::kRemove, false);
  setTextLimit(ids::kName, nameLen_);
  setTextLimit(ids::kInfo, infoLen_);

  wxBitmap icon = ostrell::ui::loadIcon(ids::kGroupIcon);
  if (!icon.IsOk()) {
    // The program cannot go on without its resources: it ends as the tree does.
    AdmShowIconMissing();
    AdmApp().exitCode = 1;
    if (CMainFrame* frame = CMainFrame::Instance()) frame->CallAfter([frame] { frame->Close(true); });
    return false;
  }
  // The dialog owns the images and SetImageList hands the lists only a pointer, so images_ must
  // outlive that use; close() detaches the lists first.
  images_ = std::make_unique<wxImageList>(16, 16, true, 1);
  images_->Add(icon);
  available_ = dynamic_cast<wxListCtrl*>(item(ids::kGroupAvailable));
  members_ = dynamic_cast<wxListCtrl*>(item(ids::kGroupMembers));
  if (available_ == nullptr || members_ == nullptr) return false;
  const int width = available_->GetClientSize().GetWidth();
  // The two column widths add up to the client width: 400 gives 180 for the name and 220 for the
  // description.
  for (wxListCtrl* list : {available_, members_}) {
    list->SetImageList(images_.get(), wxIMAGE_LIST_SMALL);
    list->InsertColumn(0, wxString::FromUTF8(GuiLoadTextString(ids::kTextColumnName)), wxLIST_FORMAT_LEFT,
                       width / 2 - 20);
    list->InsertColumn(1, wxString::FromUTF8(GuiLoadTextString(ids::kTextColumnInfo)), wxLIST_FORMAT_LEFT,
                       width - (width / 2 - 20));
  }
  // Only entries of type 'F' can be members, so a group never offers another group.
  for (const AdmDistribNode& d : node->distribDefs)
    if (!d.ddType.empty() && d.ddType[0] == 'F') grpInsertRow(available_, -1, d.ddName, d.ddInfo);

  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddMember(); }, ids::kAdd);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRemoveMember(); }, ids::kRemove);
  available_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnAddMember(); });
  members_->Bind(wxEVT_LIST_ITEM_ACTIVATED, [this](wxListEvent&) { OnRemoveMember(); });
  for (auto type : {wxEVT_LIST_ITEM_SELECTED, wxEVT_LIST_ITEM_DESELECTED}) {
    available_->Bind(type, [this](wxListEvent& e) {
      updateButtons(false);
      e.Skip();
    });
    members_->Bind(type, [this](wxListEvent& e) {
      // A drag changes the selection with each row it passes; endDrag sets the buttons once when
      // it is over.
      if (!dragging_) updateButtons(true);
      e.Skip();
    });
  }
  members_->Bind(wxEVT_LIST_BEGIN_DRAG, [this](wxListEvent& e) { BeginMemberDrag(e.GetIndex(), e.GetPoint()); });
  // The dialog holds the capture during a drag, so the events arrive here in dialog coordinates
  // and are converted to those of the member list.
  Bind(wxEVT_MOTION, [this](wxMouseEvent& e) {
    if (!dragging_) {
      e.Skip();
      return;
    }
    DragMemberTo(members_->ScreenToClient(ClientToScreen(e.GetPosition())));
  });
  Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& e) {
    if (!dragging_) {
      e.Skip();
      return;
    }
    DropMemberAt(members_->ScreenToClient(ClientToScreen(e.GetPosition())));
  });
  // wxWidgets expects a window that captures the mouse to handle losing it. The drag ends without
  // moving the row.
  Bind(wxEVT_MOUSE_CAPTURE_LOST, [this](wxMouseCaptureLostEvent&) { endDrag(); });

  const int mode = docs_.mode;
  int modeText = ids::kTextModeAdd;
  if (mode == kGroupModeAdd) {
    if (wxWindow* name = item(ids::kName)) name->SetFocus();
  } else if (mode == kGroupModeUpdate) {
    modeText = ids::kTextModeUpdate;
    enable(ids::kName, false);
    enable(ids::kNameLabel, false);
    if (wxWindow* info = item(ids::kInfo)) info->SetFocus();
  } else if (mode == kGroupModeView) {
    modeText = ids::kTextModeView;
  }
  if (mode != kGroupModeAdd) {
    AdmDistribSelection source = AdmDistribSourceRow();
    docs_.sourceName = DistribCut(source.name, nameLen_);
    setText(ids::kName, docs_.sourceName);
    setText(ids::kInfo, DistribCut(source.info, infoLen_));
    if (mode == kGroupModeView)
      for (int id : {ids::kName.n, ids::kNameLabel.n, ids::kInfo.n, ids::kInfoLabel.n, ids::kGroupAvailable.n,
                     ids::kGroupAvailableLabel.n})
        enable(id, false);
    // Has to follow the filling of the available list, since the members are taken out of it.
    if (!ReadDefinition(docs_.sourceName)) return false;
  }
  SetTitle(wxString::FromUTF8(AdmDistribTitle(ids::kTextGroupTitle, modeText)));
  return true;
}

// Moves each stored member from the available list to the member list, in stored order. The
// counter next advances only for members found: for stored A, X, B with X gone, A gets row 0 and B
// row 1. The result is 0 only when the text could not be retrieved; missing members do not make it
// fail.
int CDistribGroupDlg::ReadDefinition(const std::string& sourceName) {
  std::string content;
  const int ok = docs_.ReadStoredDefinition(sourceName, 'G', &content);
  if (ok) {
    long next = 0;
    for (const std::string& member : DistribReadGroupText(content.c_str())) {
      long row = -1;
      for (long i = 0; i < available_->GetItemCount() && row < 0; ++i)
        if (grpSameName(grpCellText(available_, i, 0), member)) row = i;
      if (row < 0) {
        // The definition is gone from the server: the group loses it.
        AdmShowError(ids::kTextMemberMissing, {GuiArgText(member.c_str())});
        continue;
      }
      grpMoveRow(available_, row, members_, next++);
    }
  }
  return ok;
}

// The list that reported the change decides its own button, and a selection there switches the
// other list's button off, so the latest selection determines which way a row can move.
void CDistribGroupDlg::updateButtons(bool fromMembers) {
  if (viewing()) return;
  const bool inAvailable = grpSelectedRow(available_) >= 0;
  const bool inMembers = grpSelectedRow(members_) >= 0;
  if (fromMembers) {
    if (inMembers && isEnabled(ids::kAdd)) enable(ids::kAdd, false);
    enable(ids::kRemove, inMembers);
  } else {
    if (inAvailable && isEnabled(ids::kRemove)) enable(ids::kRemove, false);
    enable(ids::kAdd, inAvailable);
  }
}

void CDistribGroupDlg::OnAddMember() {
  if (viewing() || available_ == nullptr) return;
  const long row = grpSelectedRow(available_);
  if (row < 0) return;
  // Appended at the end, leaving the order of the existing members unchanged.
  const long added = grpMoveRow(available_, row, members_, -1);
  members_->EnsureVisible(added);
  // The selected row has just left the available list, so Add waits for a new selection.
  enable(ids::kAdd, false);
}

void CDistribGroupDlg::OnRemoveMember() {
  if (viewing() || members_ == nullptr) return;
  const long row = grpSelectedRow(members_);
  if (row < 0) return;
  // Back at the end of the available definitions.
  const long added = grpMoveRow(members_, row, available_, -1);
  available_->EnsureVisible(added);
  enable(ids::kRemove, false);
}

long CDistribGroupDlg::rowAt(const wxPoint& at) const {
  // The rows' own area lies below the column header: hit tests count from there.
  int flags = 0;
  // The point comes in client coordinates of the member list and goes through screen coordinates
  // to those of the row area.
  const long row = members_->HitTest(rowArea(members_)->ScreenToClient(members_->ClientToScreen(at)), flags);
  // wxLIST_HITTEST_ONITEM combines several bits (icon, label, state icon); any one of them counts
  // as a hit.
  return (flags & wxLIST_HITTEST_ONITEM) != 0 ? row : -1;
}

void CDistribGroupDlg::BeginMemberDrag(long row, const wxPoint& at) {
  if (members_ == nullptr || row < 0 || row >= members_->GetItemCount()) return;
  dragSource_ = row;
  if (rowAt(at) < 0) return;
  // Source and target start equal, which DropMemberAt takes as no move, so a press and release on
  // the same row changes nothing.
  dragTarget_ = dragSource_;
  // No floating picture of the row: the selected row under the pointer
  // shows where the member goes.
  members_->SetCursor(wxCursor(wxCURSOR_HAND));
  SetCursor(wxCursor(wxCURSOR_HAND));
  // With the capture the dialog still gets motion and the button release when the pointer leaves
  // the list or the window.
  if (!HasCapture()) CaptureMouse();
  dragging_ = true;
}

void CDistribGroupDlg::DragMemberTo(const wxPoint& at) {
  if (!dragging_) return;
  members_->SetFocus();
  const long row = rowAt(at);
  if (row < 0) {
    // Off the rows the selection returns to the dragged member. dragTarget_ keeps its old value,
    // but DropMemberAt tests the point again, so a release here moves nothing.
    grpSelectOnly(members_, dragSource_);
    return;
  }
  // The old target is deselected before the new row is selected. While the pointer stays on one
  // row both are the same, and the reverse order would leave it unselected.
  if (dragTarget_ >= 0 && dragTarget_ < members_->GetItemCount())
    members_->SetItemState(dragTarget_, 0, wxLIST_STATE_SELECTED);
  members_->SetItemState(row, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
  members_->EnsureVisible(row);
  dragTarget_ = row;
}

void CDistribGroupDlg::DropMemberAt(const wxPoint& at) {
  if (!dragging_) return;
  if (dragTarget_ != dragSource_) {
    // This row only tells whether the release was on an item; the place of insertion is
    // dragTarget_, the row last highlighted.
    const long row = rowAt(at);
    if (row < 0) {
      grpSelectOnly(members_, dragSource_);
    } else {
      // A row moved down lands after the target, a row moved up before it.
      const long placed = grpMoveRow(members_, dragSource_, members_, dragTarget_);
      grpSelectOnly(members_, placed);
      members_->EnsureVisible(placed);
    }
  }
  endDrag();
}

// Also called by close() and on a lost capture, so it must work when no drag is running or the
// lists were never set.
void CDistribGroupDlg::endDrag() {
  if (HasCapture()) ReleaseMouse();
  if (members_ != nullptr) members_->SetCursor(wxNullCursor);
  SetCursor(wxNullCursor);
  // Cleared before the buttons are updated, so selection events count again from here on.
  dragging_ = false;
  if (members_ != nullptr) updateButtons(true);
}

// Checks the input and shows an error at the first failure. docs_ receives the name and
// description only when every check has passed, so a refused OK leaves them unchanged.
bool CDistribGroupDlg::checkFields() {
  AdmServerNode* node = docs_.node();
  const std::string name = DistribCut(getText(ids::kName), kDistribNameMax);
  const std::string info = DistribCut(getText(ids::kInfo), kDistribInfoMax);
  // The first rows of the main object list bearing the new name and the source name, -1 when not
  // found. The source row is looked for only when the dialog has a source name.
  int nameRow = -1, sourceRow = -1;
  if (CAdminListView* list = CAdminListView::Instance()) {
    for (int i = 0; i < list->rowCount(); ++i) {
      if (nameRow < 0 && grpSameName(list->row(i).name, name)) nameRow = i;
      if (sourceRow < 0 && !docs_.sourceName.empty() && grpSameName(list->row(i).name, docs_.sourceName)) sourceRow = i;
    }
  }
  // Definitions and groups are stored in the same application group, so a group may not take the
  // name of a definition either.
  bool definitionHasName = false;
  if (node != nullptr)
    for (const AdmDistribNode& d : node->distribDefs)
      if (!d.ddType.empty() && d.ddType[0] == 'F' && grpSameName(d.ddName, name)) definitionHasName = true;
  if (!AdmDistribNameAndInfoValid(this, name, info, 8)) return false;
  if (members_->GetItemCount() == 0) {
    AdmShowFieldError(this, ids::kTextNoMembers, GuiArgText(""), ids::kGroupMembers);
    return false;
  }
  // An update may keep its own name: nameRow 4 with sourceRow 4 passes, nameRow 4 with sourceRow 2
  // is taken. In the other modes a row with that name is enough to refuse it.
  const bool taken = docs_.mode == kGroupModeUpdate ? definitionHasName || (nameRow >= 0 && nameRow != sourceRow)
                                               : definitionHasName || nameRow >= 0;
  if (taken) {
    AdmShowFieldError(this, ids::kTextNameTaken, GuiArgText(name.c_str()), ids::kName);
    return false;
  }
  QvrSession* session = node != nullptr ? node->session : nullptr;
  // A length of 0 means the group has no such field, and the matching length check below is then
  // skipped.
  const uint16_t nameField = DistribFieldLength(node != nullptr ? node->distribGroup : nullptr, "dd_name");
  const uint16_t infoField = DistribFieldLength(node != nullptr ? node->distribGroup : nullptr, "dd_info");
  if (nameField != 0 && AdmTextFitsServer(session, name.c_str(), nameField) == 0) {
    AdmShowFieldError(this, ids::kTextTooLong, GuiArgText(name.c_str()), ids::kName);
    return false;
  }
  if (infoField != 0 && AdmTextFitsServer(session, info.c_str(), infoField) == 0) {
    AdmShowFieldError(this, ids::kTextTooLong, GuiArgText(info.c_str()), ids::kInfo);
    return false;
  }
  docs_.name = name;
  docs_.info = info;
  return true;
}

// Stores the member names in list order, each cut to the length limit set in OnInitDialog. The
// text itself is produced by the callback when docs_ asks for it. Returns 0 when the group was not
// stored.
int CDistribGroupDlg::WriteDefinition() {
  std::vector<std::string> memberNames;
  for (const std::string& n : names(members_)) memberNames.push_back(DistribCut(n, nameLen_));
  return docs_.WriteStoredDefinition('G', [&](char** content) { return DistribWriteGroupText(memberNames, content); });
}

void CDistribGroupDlg::OnOK() {
  // View mode stores nothing and only closes.
  if (!viewing()) {
    if (!checkFields()) return;
    // Keeps input away from the dialog while the store runs, so OK cannot be pressed a second
    // time.
    Enable(false);
    WriteDefinition();
    Enable(true);
  }
  // The dialog closes also after a failed store: the store showed why.
  close(ostrell::ui::kIdOk);
}

void CDistribGroupDlg::OnCancel() { close(ostrell::ui::kIdCancel); }

// The common end of OK and Cancel. The order matters: the drag is ended while the lists still
// work, and the lists let go of the images before these are freed.
void CDistribGroupDlg::close(int code) {
  endDrag();
  DistribRemoveWorkFile();
  for (wxListCtrl* list : {available_, members_})
    if (list != nullptr) list->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
  images_.reset();
  endDialog(code);
}

// ---- The search ------------------------------------------------------------------------

CDistribSearchDlg::CDistribSearchDlg(wxWindow* parent) : CAdmSearchDlgBase(ids::kDialogDistribSearch, parent) {
  // Matches refers to the criteria by position, 0 for the name and 1 for the description, so their
  // order must stay in step with it.
  criteria_ = {{ids::kName, ids::kSearchNameOp, adm_ids::kTextCriterionName, static_cast<int>(kDistribNameMax), 4, {}},
               {ids::kInfo, ids::kSearchInfoOp, adm_ids::kTextCriterionDescription,
                static_cast<int>(kDistribInfoMax), 4, {}}};
}

bool CDistribSearchDlg::OnInitDialog() {
  if (!CAdmSearchDlgBase::OnInitDialog()) return false;
  node_ = AdmDistribCurrentNode();
  // The names and descriptions are compared in capitals: the fields take them so.
  for (int id : {ids::kName.n, ids::kInfo.n})
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->ForceUpper();
  // Anything other than the groups category counts as definitions, the same choice listMatches
  // makes.
  const int category = AdmCurrentCategory() == kAdmDistribGroups ? ids::kTextGroupsCategory.n
                                                                   : ids::kTextDefsCategory.n;
  const std::string categoryName = GuiLoadTextString(category);
  const GuiMsgArg arg = GuiArgText(categoryName.c_str());
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(ids::kTextSearchTitle), 0, &arg, 1)));
  return true;
}

// The comparison uses capitalised copies, so the hit keeps its own spelling for display. Both
// criteria and the type must agree; an entry with an empty type never matches.
bool CDistribSearchDlg::Matches(const AdmDistribNode& hit, char type) const {
  std::string name = hit.ddName, info = hit.ddInfo;
  QvrOs_StrUpper(name.data());
  QvrOs_StrUpper(info.data());
  return matches(0, name) && matches(1, info) && !hit.ddType.empty() && hit.ddType[0] == type;
}

void CDistribSearchDlg::listMatches() {
  const int category = AdmCurrentCategory() == kAdmDistribGroups ? kAdmDistribGroups : kAdmDistribDefs;
  const char type = category == kAdmDistribDefs ? 'F' : 'G';
  // Searches the node's definition list in memory, which holds both types; the type letter picks
  // 'F' for definitions or 'G' for groups.
  for (const AdmDistribNode& d : node_->distribDefs)
    if (Matches(d, type)) addRow(d.ddName, category, d.ddInfo);
}
