// The object list: rows, columns, styles, sorting, type-ahead, the drag of
// object rows, and the find history.
#include "tav/admin/object_list.h"

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/imaglist.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <algorithm>
#include <unordered_set>

#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/wait.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/name_sort.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"

namespace {

// Set by the constructor and handed out by Instance(). The destructor clears it only while it
// still points to the view being destroyed, so a view created later keeps its place.
CAdminListView* gList = nullptr;

constexpr const char* kFindSection = "Find";
constexpr int kFindValueSize = 2000;

// The application data types the pages offer, when the library has their label.
constexpr std::pair<int, char> kDocTypeLabels[] = {{63330, 'A'}, {63331, 'L'}, {63332, 'B'}, {63333, 'G'},
                                                   {63334, 'P'}, {63335, 'T'}, {63336, 'R'}, {63919, 'J'},
                                                   {64066, 'U'}, {64241, 'O'}, {64244, 'E'}, {63337, 'N'}};

// The toolkit's mode flag for a list style; a value other than the three named here gives the
// report flag.
long styleFlag(int style) {
  switch (style) {
    case kAdmStyleIcon: return wxLC_ICON;
    case kAdmStyleSmallIcon: return wxLC_SMALL_ICON;
    case kAdmStyleList: return wxLC_LIST;
    default: return wxLC_REPORT;
  }
}

// Negative, zero or positive like strcmp. AddObjectRow places single rows with this comparison and
// AdmNameOrder sorts whole lists by the same order, so both ways of filling the list agree.
int compareNames(const std::string& a, const std::string& b) { return QvrOs_StrICmp(a.c_str(), b.c_str()); }

}  // namespace

// The report style: the rows are asked for when they are painted.
class CAdminListView::VirtualList : public wxListCtrl {
 public:
  // The control stores no texts: it reads them from the rows of view_, which is also its parent
  // window. Whoever changes the rows has to set the item count or refresh the control.
  VirtualList(CAdminListView* view, long style)
      : wxListCtrl(view, adm_ids::kListControl, wxDefaultPosition, wxDefaultSize, style | wxLC_VIRTUAL),
        view_(view) {}

 protected:
  // The item count of the control and the rows of the view are changed in separate steps, for
  // example in ClearList, so an index past the rows gets an empty text instead of a read out of
  // range.
  wxString OnGetItemText(long item, long column) const override {
    if (item < 0 || item >= view_->rowCount()) return {};
    const AdmListRow& r = view_->row(static_cast<int>(item));
    return wxString::FromUTF8(column == 0 ? r.name : r.description);
  }
  // -1 tells the control to draw no image.
  int OnGetItemImage(long item) const override {
    return item >= 0 && item < view_->rowCount() ? view_->row(static_cast<int>(item)).image : -1;
  }

 private:
  CAdminListView* view_;
};

// The order matters: createControl adds the control to the sizer, attaches both image lists and
// reads headers_[0] through applyColumns, so all of these are set up before it is called.
CAdminListView::CAdminListView(wxWindow* parent, CMainFrame* frame) : wxPanel(parent, wxID_ANY), frame_(frame) {
  gList = this;
  // The find history: FIND1 is the oldest, so the last one read ends first.
  for (int i = 1; i <= static_cast<int>(kAdmFindHistoryMax); ++i) {
    char buffer[kFindValueSize];
    const std::string name = "FIND" + std::to_string(i);
    GuiReadProfileString(kFindSection, name.c_str(), "", buffer, sizeof buffer, false);
    // The first empty value ends the reading: with FIND1 and FIND3 set but FIND2 empty, only FIND1
    // is taken.
    if (buffer[0] == '\0') break;
    AddFindHistory(buffer);
  }
  for (const auto& [id, letter] : kDocTypeLabels)
    if (!GuiLoadTextString(id).empty()) docTypes_.emplace_back(id, letter);

  auto* sizer = new wxBoxSizer(wxVERTICAL);
  status_ = new wxStaticText(this, adm_ids::kListStatus, wxString(), wxDefaultPosition, wxDefaultSize,
                             wxBORDER_SUNKEN | wxST_ELLIPSIZE_END);
  sizer->Add(status_, 0, wxEXPAND);
  SetSizer(sizer);
  SetStatusText(GuiLoadTextString(adm_ids::kTextRoot));

  // Both lists get one picture per row of AdmImageTable, in table order, so the same image number
  // picks the matching small or large picture whatever the style.
  small_ = std::make_unique<wxImageList>(16, 16, true, kAdmImageCount);
  large_ = std::make_unique<wxImageList>(32, 32, true, kAdmImageCount);
  for (const AdmCategoryRow& row : AdmImageTable) {
    auto add = [](wxImageList& list, int number, int size) {
      // A missing icon is replaced by a blank bitmap of the right size; leaving it out would shift
      // the image numbers of the icons after it.
      wxBitmap icon = ostrell::ui::loadIcon(number);
      if (!icon.IsOk()) icon = wxBitmap(size, size);
      if (icon.GetWidth() != size || icon.GetHeight() != size)
        icon = wxBitmap(icon.ConvertToImage().Scale(size, size, wxIMAGE_QUALITY_HIGH));
      list.Add(icon);
    };
    add(*small_, row.smallIcon, 16);
    add(*large_, row.largeIcon, 32);
  }
  headers_[0] = GuiLoadTextString(adm_ids::kTextNameHeader);
  createControl(frame_ != nullptr ? frame_->listStyle : kAdmStyleReport);
  if (list_ != nullptr && frame_ != nullptr && GetViewStyle() == kAdmStyleReport)
    list_->SetColumnWidth(0, frame_->rightPaneWidth * 94 / 100);
  Bind(wxEVT_SIZE, &CAdminListView::onSize, this);
  addViewCommands();
}

CAdminListView::~CAdminListView() {
  SaveFindHistory();
  // The control goes after the image lists it shows.
  if (list_ != nullptr) {
    // The image lists belong to this object and are freed with its members, while the control, a
    // child window, is destroyed later by the base class. Detaching them keeps the control from
    // holding pointers to freed lists.
    list_->SetImageList(nullptr, wxIMAGE_LIST_SMALL);
    list_->SetImageList(nullptr, wxIMAGE_LIST_NORMAL);
  }
  if (gList == this) gList = nullptr;
  // Destroying a std::thread that is still joinable ends the program, so the worker freeing old
  // rows is waited for.
  if (reaper_.joinable()) reaper_.join();
}

CAdminListView* CAdminListView::Instance() { return gList; }

// Writes the history oldest first, numbered from 1: with c, b, a (newest first) FIND1 is a and
// FIND3 is c. The constructor pushes each value to the front as it reads, which restores c, b, a.
void CAdminListView::SaveFindHistory() {
  std::vector<std::pair<std::string, std::string>> values;
  int i = 1;
  for (auto it = findHistory_.rbegin(); it != findHistory_.rend(); ++it, ++i) {
    values.emplace_back("FIND" + std::to_string(i), *it);
  }
  GuiReplaceProfileSection(kFindSection, values, false);
}

// Puts the text in front without looking for an equal one; a null text is stored as an empty
// string. One entry is added per call, so dropping one from the end is enough to keep the limit.
void CAdminListView::AddFindHistory(const char* text) {
  findHistory_.emplace_front(text != nullptr ? text : "");
  if (findHistory_.size() > kAdmFindHistoryMax) findHistory_.pop_back();
}

// With a, b, c and index 2 the result is c, a, b. Index 0 and an index past the end change
// nothing.
void CAdminListView::MoveFindHistoryToHead(size_t index) {
  if (index == 0 || index >= findHistory_.size()) return;
  std::string text = std::move(findHistory_[index]);
  findHistory_.erase(findHistory_.begin() + static_cast<std::ptrdiff_t>(index));
  findHistory_.push_front(std::move(text));
}

// ---- The control ------------------------------------------------------------------

void CAdminListView::createControl(int style) {
  // Row numbers are enough to carry the selection over, because replacing the control leaves rows_
  // untouched and item numbers equal row numbers. They have to be read before the old control is
  // destroyed.
  std::vector<int> selected = list_ != nullptr ? selectedRows() : std::vector<int>();
  if (list_ != nullptr) {
    GetSizer()->Detach(list_);
    list_->Destroy();
    list_ = nullptr;
  }
  const long flags = styleFlag(style) | wxLC_AUTOARRANGE | wxBORDER_NONE;
  if (style == kAdmStyleReport)
    list_ = new VirtualList(this, flags);
  else
    list_ = new wxListCtrl(this, adm_ids::kListControl, wxDefaultPosition, wxDefaultSize, flags);
  // SetImageList leaves the ownership with the view, so the same two lists serve each control that
  // is created later.
  list_->SetImageList(small_.get(), wxIMAGE_LIST_SMALL);
  list_->SetImageList(large_.get(), wxIMAGE_LIST_NORMAL);
  list_->Bind(wxEVT_LIST_COL_CLICK, &CAdminListView::onColumnClick, this);
  list_->Bind(wxEVT_LIST_ITEM_ACTIVATED, &CAdminListView::onActivated, this);
  list_->Bind(wxEVT_LIST_BEGIN_DRAG, &CAdminListView::onBeginDrag, this);
  // Letters and digits go to the type-ahead before the control sees them.
  list_->Bind(wxEVT_CHAR, &CAdminListView::onChar, this);
  // The keys reach the control's inner windows (its rows and its header).
  for (wxWindow* inner : list_->GetChildren()) {
    inner->Bind(wxEVT_CHAR, &CAdminListView::onChar, this);
    inner->Bind(wxEVT_KEY_DOWN, &CAdminListView::onKeyDown, this);
  }
  list_->Bind(wxEVT_CONTEXT_MENU, &CAdminListView::onContextMenu, this);
  // The control takes the right button itself, so no context event follows a click.
  list_->Bind(wxEVT_LIST_ITEM_RIGHT_CLICK, [this](wxListEvent&) { ShowContextMenu(wxGetMousePosition()); });
  GetSizer()->Add(list_, 1, wxEXPAND | wxTOP, 1);
  // Reads the style from the frame, not from the parameter, so changeStyle stores the new style
  // there before it calls createControl.
  applyColumns();
  fillControl();
  for (int row : selected) selectRow(row, true);
  // A control created while the list is hidden is put into the state ShowList(0) would have left
  // it in: a virtual one empty, another one not shown.
  if (hidden_) {
    if (list_->IsVirtual())
      list_->SetItemCount(0);
    else
      list_->Hide();
  }
  Layout();
}

// Called for a freshly created control, which has no columns yet; on one that has them it would
// insert them a second time. With a description the two remembered widths apply, without one the
// name column takes 94 percent of the width.
void CAdminListView::applyColumns() {
  if (list_ == nullptr || GetViewStyle() != kAdmStyleReport) return;
  list_->InsertColumn(0, wxString::FromUTF8(headers_[0]), wxLIST_FORMAT_LEFT);
  if (hasDescription_) {
    list_->InsertColumn(1, wxString::FromUTF8(headers_[1]), wxLIST_FORMAT_LEFT);
    if (frame_ != nullptr) {
      list_->SetColumnWidth(0, frame_->columnWidths[0]);
      list_->SetColumnWidth(1, frame_->columnWidths[1]);
    }
  } else {
    list_->SetColumnWidth(0, clientWidthPercent94());
  }
}

// Brings the control in line with rows_. The virtual control needs only the count, since it asks
// for the texts itself. The other styles get one item per row in the same order, so an item number
// can be used as an index into rows_.
void CAdminListView::fillControl() {
  if (list_ == nullptr) return;
  if (list_->IsVirtual()) {
    list_->SetItemCount(static_cast<long>(rows_.size()));
    list_->Refresh();
    return;
  }
  // Freezing holds back the repaints until all items are in.
  list_->Freeze();
  list_->DeleteAllItems();
  for (size_t i = 0; i < rows_.size(); ++i)
    list_->InsertItem(static_cast<long>(i), wxString::FromUTF8(rows_[i]->name), rows_[i]->image);
  list_->Thaw();
}

// For changes to rows that are already listed. In the report style the control is told the count
// and repainted; in the other styles all items are deleted and inserted again, which also drops
// their selection.
void CAdminListView::refreshRows() {
  if (list_ == nullptr) return;
  if (list_->IsVirtual()) {
    list_->SetItemCount(static_cast<long>(rows_.size()));
    if (!rows_.empty()) list_->RefreshItems(0, static_cast<long>(rows_.size()) - 1);
    list_->Refresh();
  } else {
    fillControl();
  }
}

// A client width of 800 gives 752. With a client width of 60 and a remembered pane width of 500
// the result is 470.
int CAdminListView::clientWidthPercent94() const {
  // Before the splitter lays the panes out the view has the toolkit's
  // default size: the remembered width of the right pane stands in.
  int width = GetClientSize().x;
  if (width < 100 && frame_ != nullptr) width = frame_->rightPaneWidth;
  return width * 94 / 100;
}

// The frame holds the style; without a frame the view behaves as a report.
int CAdminListView::GetViewStyle() const { return frame_ != nullptr ? frame_->listStyle : kAdmStyleReport; }

// Takes the widths only while both columns exist. The wide name column of a list without
// descriptions therefore never replaces the remembered pair.
void CAdminListView::rememberColumnWidths() {
  if (list_ == nullptr || frame_ == nullptr || !list_->IsVirtual() || !hasDescription_ ||
      list_->GetColumnCount() < 2)
    return;
  frame_->columnWidths[0] = list_->GetColumnWidth(0);
  frame_->columnWidths[1] = list_->GetColumnWidth(1);
}

void CAdminListView::changeStyle(int style) {
  if (frame_ == nullptr) return;
  const int old = frame_->listStyle;
  // The widths have to be read while the report control still exists; createControl below destroys
  // it.
  if (old == kAdmStyleReport && style != kAdmStyleReport) rememberColumnWidths();
  frame_->listStyle = style;
  if (list_ == nullptr) return;
  // The report style uses the virtual control and the others a plain one, so a change into or out
  // of the report needs a new control. Between the other styles the same control is kept and only
  // its mode flag changes.
  if ((old == kAdmStyleReport) != (style == kAdmStyleReport)) {
    createControl(style);
  } else if (old != style) {
    list_->SetSingleStyle(styleFlag(old), false);
    list_->SetSingleStyle(styleFlag(style), true);
    fillControl();
  }
}

void CAdminListView::SetIconStyle() { changeStyle(kAdmStyleIcon); }
void CAdminListView::SetSmallIconStyle() {
  // Reached through the icon style, as the control's own switch was.
  changeStyle(kAdmStyleIcon);
  changeStyle(kAdmStyleSmallIcon);
}
void CAdminListView::SetListStyle() { changeStyle(kAdmStyleList); }
void CAdminListView::SetReportStyle() { changeStyle(kAdmStyleReport); }

// ---- Rows ---------------------------------------------------------------------------

void CAdminListView::SetRowDescription(int index, const char* description) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size()) return;
  // A null description clears the text, whereas SetRowName ignores a null or empty name.
  rows_[static_cast<size_t>(index)]->description = description != nullptr ? description : "";
  refreshRows();
}

void CAdminListView::SetRowName(int index, const char* name) {
  if (index < 0 || static_cast<size_t>(index) >= rows_.size() || name == nullptr || *name == '\0') return;
  // The row stays at its position; a new name does not sort it again.
  rows_[static_cast<size_t>(index)]->name = name;
  refreshRows();
}

int CAdminListView::AddObjectRow(int, const char* name, int image, const char* description) {
  // A row without a name is skipped and still reported as 1. The result is 0 only when the control
  // refuses the new item.
  if (name == nullptr || *name == '\0') return 1;
  auto row = std::make_unique<AdmListRow>();
  row->name = name;
  row->description = description != nullptr ? description : "";
  row->hasDescription = true;
  row->image = image;
  if (hidden_) {
    // A loader's rows: sorted once when the list shows again.
    rows_.push_back(std::move(row));
    // Once a row has asked for the sort, later rows cannot take the request back.
    pendingSort_ = pendingSort_ || sortAscending_;
    lastAdded_ = static_cast<int>(rows_.size()) - 1;
    return 1;
  }
  size_t at = rows_.size();
  if (sortAscending_) {
    // upper_bound gives the place after equal names, so they keep the order of arrival as in the
    // stable sort: "BETA" added to "alpha", "Beta" goes to position 2.
    auto it = std::upper_bound(rows_.begin(), rows_.end(), row, [](const auto& a, const auto& b) {
      return compareNames(a->name, b->name) < 0;
    });
    at = static_cast<size_t>(it - rows_.begin());
  }
  // Refers to the row itself, not to the pointer holding it, so it stays valid after the pointer
  // has been moved into rows_.
  const AdmListRow& added = *row;
  rows_.insert(rows_.begin() + static_cast<long>(at), std::move(row));
  if (list_ != nullptr) {
    if (list_->IsVirtual()) {
      refreshRows();
    } else if (list_->InsertItem(static_cast<long>(at), wxString::FromUTF8(added.name), added.image) < 0) {
      // Takes the row out again, so that item numbers and row numbers still match.
      rows_.erase(rows_.begin() + static_cast<long>(at));
      return 0;
    }
  }
  lastAdded_ = static_cast<int>(at);
  return 1;
}

// Rows for nodes of the tree: they go where the caller says and are not sorted. The tree item set
// here is what OpenSelected and onBeginDrag use to tell them from object rows. While the list is
// hidden only rows_ changes, and ShowList fills the control later.
int CAdminListView::AddNodeRow(int position, const char* name, int image, wxTreeItemId item) {
  auto row = std::make_unique<AdmListRow>();
  row->name = name != nullptr ? name : "";
  row->image = image;
  row->treeItem = item;
  // The position is held within the list: with 4 rows, -3 becomes 0 and 10 becomes 4, which
  // appends.
  const size_t at = std::clamp<size_t>(static_cast<size_t>(std::max(position, 0)), 0, rows_.size());
  const AdmListRow& added = *row;
  rows_.insert(rows_.begin() + static_cast<long>(at), std::move(row));
  if (list_ != nullptr && !hidden_) {
    if (list_->IsVirtual()) {
      refreshRows();
    } else if (list_->InsertItem(static_cast<long>(at), wxString::FromUTF8(added.name), added.image) < 0) {
      rows_.erase(rows_.begin() + static_cast<long>(at));
      return 0;
    }
  }
  return 1;
}

// Empties rows_ only; bringing the control in line is left to the caller.
void CAdminListView::dropRows() {
  if (rows_.size() < kAdmBackgroundListRows) {
    rows_.clear();
    return;
  }
  // A hundred thousand rows take a turn of the loop to free: a worker
  // frees them, one list at a time.
  if (reaper_.joinable()) reaper_.join();
  // Assigning to a std::thread that is still joinable would end the program, so the join has to
  // come first. The rows are moved into the worker, which then shares nothing with the view.
  reaper_ = std::thread([old = std::move(rows_)]() mutable { old.clear(); });
  rows_.clear();
}

void CAdminListView::ClearList() {
  // -1 makes the first click on a header sort descending, since a loaded object list is already
  // ascending by name.
  direction_[0] = direction_[1] = -1;
  dropRows();
  pendingSort_ = false;
  if (list_ != nullptr) {
    if (list_->IsVirtual())
      list_->SetItemCount(0);
    else
      list_->DeleteAllItems();
    list_->Refresh();
  }
  // An object list follows unless the servers or a server's categories are listed.
  CAdminTreeView* tree = CAdminTreeView::Instance();
  // Taken from what is selected in the tree at this moment, so the selection has to be in place
  // before the list is cleared. Without a tree the rows are sorted as objects.
  sortAscending_ = !(tree != nullptr && (tree->IsRootSelected() || tree->IsServerSelected()));
}

// Unlike ClearList, this keeps the sort directions, a pending sort and the choice of sorting.
void CAdminListView::freeRows() {
  dropRows();
  if (list_ != nullptr && list_->IsVirtual()) list_->SetItemCount(0);
}

void CAdminListView::SetNameColumnHeader(int column, const std::string& header) {
  // The text is kept even when the column is not there now; applyColumns uses it when a report
  // control is next created.
  headers_[column == 0 ? 0 : 1] = header;
  if (list_ == nullptr || GetViewStyle() != kAdmStyleReport || column >= list_->GetColumnCount()) return;
  wxListItem item;
  item.SetMask(wxLIST_MASK_TEXT);
  item.SetText(wxString::FromUTF8(header));
  list_->SetColumn(column, item);
}

void CAdminListView::SetDescriptionColumn(const std::string& header) {
  headers_[1] = header;
  if (!hasDescription_) {
    // Remembered in the other styles too, where no column can be inserted; applyColumns adds it on
    // the return to the report.
    hasDescription_ = true;
    if (list_ != nullptr && GetViewStyle() == kAdmStyleReport) {
      list_->InsertColumn(1, wxString::FromUTF8(header), wxLIST_FORMAT_LEFT);
      if (frame_ != nullptr) {
        list_->SetColumnWidth(0, frame_->columnWidths[0]);
        list_->SetColumnWidth(1, frame_->columnWidths[1]);
      }
    }
  }
  SetNameColumnHeader(1, header);
}

void CAdminListView::RemoveDescriptionColumn() {
  if (list_ != nullptr && GetViewStyle() == kAdmStyleReport && hasDescription_ && list_->GetColumnCount() > 1) {
    // Has to run before the column is deleted and before hasDescription_ is cleared, because
    // rememberColumnWidths does nothing without both.
    rememberColumnWidths();
    list_->DeleteColumn(1);
  }
  hasDescription_ = false;
  if (list_ != nullptr && GetViewStyle() == kAdmStyleReport && list_->GetColumnCount() > 0)
    list_->SetColumnWidth(0, clientWidthPercent94());
}

namespace {

// Reorders the rows by moving their pointers: for the order 2, 0, 1 the old third row comes first.
// The names are pointers into the rows, so nothing moves until the order is complete. No window is
// touched, so it can run on a worker.
void sortByName(std::vector<std::unique_ptr<AdmListRow>>& rows) {
  std::vector<const std::string*> names;
  names.reserve(rows.size());
  for (const auto& r : rows) names.push_back(&r->name);
  const std::vector<uint32_t> order = AdmNameOrder(names);
  std::vector<std::unique_ptr<AdmListRow>> sorted;
  sorted.reserve(rows.size());
  for (uint32_t i : order) sorted.push_back(std::move(rows[i]));
  rows = std::move(sorted);
}

}  // namespace

// For a caller that wants the sort done before ShowList; with the flag cleared, ShowList does not
// sort again. It runs on the calling thread and leaves the control alone.
void CAdminListView::SortLoadedRows() {
  if (!pendingSort_) return;
  pendingSort_ = false;
  sortByName(rows_);
}

void CAdminListView::sortPendingRows() {
  if (!pendingSort_) return;
  // Cleared before the wait below, during which events are handled, so a nested call finds nothing
  // left to sort.
  pendingSort_ = false;
  // A long list is sorted on workers while the windows keep answering (the
  // tree, the list and the frame are disabled during a listing, and the list
  // is hidden, so nothing reads the rows meanwhile).
  if (rows_.size() >= kAdmBackgroundListRows && wxTheApp != nullptr && !ostrell::ui::isWaiting())
    ostrell::ui::runCancelableWait([this] { sortByName(rows_); }, [] {});
  else
    sortByName(rows_);
}

// 0 hides the list for loading and any other value shows it. Between the two calls AddObjectRow
// only appends, so a long listing costs one sort instead of a search and an insertion for each
// row.
void CAdminListView::ShowList(int flag) {
  if (flag == 0) {
    styleBeforeHide_ = GetViewStyle();
    hidden_ = true;
    // The virtual control shows no row before it is told how many there
    // are, so it stays up, empty: hiding and showing it again would cost a
    // layout of the whole pane and a later first paint.
    if (list_ != nullptr) {
      if (list_->IsVirtual())
        list_->SetItemCount(0);
      else
        list_->Hide();
    }
    return;
  }
  hidden_ = false;
  sortPendingRows();
  if (list_ == nullptr) return;
  // Comes after the sort, so the control takes the rows in their final order. For the virtual
  // control this also restores the count that hiding had set to 0.
  fillControl();
  if (!list_->IsShown()) {
    list_->Show();
    Layout();
  }
}

void CAdminListView::SetStatusText(const std::string& shown) {
  GuiMsgArg arg = GuiArgText(shown.c_str());
  status_->SetLabel(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(adm_ids::kTextListStatus), 0, &arg, 1)));
}

// Returns the whole line as displayed, with the message text around what SetStatusText was given.
std::string CAdminListView::statusText() const { return status_->GetLabel().utf8_string(); }

void CAdminListView::ShowRowCount() {
  if (frame_ == nullptr || frame_->panes() == nullptr) return;
  const std::string count = std::to_string(rows_.size());
  GuiMsgArg arg = GuiArgText(count.c_str());
  const std::string shown = GuiFormatMessageText(GuiLoadTextString(adm_ids::kTextRowCount), 0, &arg, 1);
  frame_->panes()->setText(adm_ids::kPaneRowCount, shown);
  // The pane is as wide as its text.
  if (wxStatusBar* bar = frame_->GetStatusBar()) {
    const int index = frame_->panes()->indexOf(adm_ids::kPaneRowCount);
    const int fields = bar->GetFieldsCount();
    if (index >= 0 && index < fields) {
      std::vector<int> widths(static_cast<size_t>(fields));
      // SetStatusWidths replaces the widths of all fields at once, so the others are read back and
      // passed on unchanged.
      for (int i = 0; i < fields; ++i) widths[static_cast<size_t>(i)] = bar->GetStatusWidth(i);
      // The text gets 16 pixels of room: a text 40 wide makes a pane of 56.
      widths[static_cast<size_t>(index)] = bar->GetTextExtent(wxString::FromUTF8(shown)).x + 16;
      bar->SetStatusWidths(fields, widths.data());
    }
  }
}

// ---- Selection ------------------------------------------------------------------------

std::vector<int> CAdminListView::selectedRows() const {
  std::vector<int> out;
  if (list_ == nullptr) return out;
  // GetNextItem looks after the item it is given, so -1 starts at the first row, and it returns -1
  // when no selected row is left. The result is in ascending order.
  for (long i = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); i >= 0;
       i = list_->GetNextItem(i, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
    out.push_back(static_cast<int>(i));
  return out;
}

void CAdminListView::selectRow(int row, bool select) {
  if (list_ == nullptr || row < 0 || row >= list_->GetItemCount()) return;
  // The mask names only the selected bit, so the focus stays where it is.
  list_->SetItemState(row, select ? wxLIST_STATE_SELECTED : 0, wxLIST_STATE_SELECTED);
}

int CAdminListView::focusedRow() const {
  return list_ != nullptr ? static_cast<int>(list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_FOCUSED)) : -1;
}

void CAdminListView::SelectAll() {
  for (int i = 0; list_ != nullptr && i < list_->GetItemCount(); ++i) selectRow(i, true);
}

void CAdminListView::InvertSelection() {
  for (int i = 0; list_ != nullptr && i < list_->GetItemCount(); ++i)
    selectRow(i, (list_->GetItemState(i, wxLIST_STATE_SELECTED) & wxLIST_STATE_SELECTED) == 0);
}

void CAdminListView::FocusFirstRow() {
  if (list_ == nullptr) return;
  // A row that already has the focus keeps it. The first row is focused here but not selected.
  if (focusedRow() < 0 && list_->GetItemCount() > 0)
    list_->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
  list_->SetFocus();
}

void CAdminListView::SetServerRowImage(int image, wxTreeItemId item) {
  // The image of the first row tells whether servers are listed at all; with any other list
  // nothing is changed.
  if (rows_.empty() || (rows_[0]->image != kAdmImageServer && rows_[0]->image != kAdmImageServerLoggedOn)) return;
  for (size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->treeItem != item) continue;
    rows_[i]->image = image;
    if (list_ == nullptr) return;
    if (list_->IsVirtual())
      list_->RefreshItem(static_cast<long>(i));
    else
      list_->SetItemImage(static_cast<long>(i), image);
    return;
  }
}

void CAdminListView::OpenSelected() {
  std::vector<int> selected = selectedRows();
  CAdminTreeView* tree = CAdminTreeView::Instance();
  if (selected.empty() || tree == nullptr) return;
  // With several rows selected only the topmost one is opened.
  const AdmListRow& r = row(selected.front());
  if (!r.treeItem.IsOk()) {
    // An object row shows its object.
    OnView();
    return;
  }
  // The item, and the name further down, are copied, so the steps that follow do not depend on the
  // row staying in the list.
  const wxTreeItemId item = r.treeItem;
  if (tree->GetItemKindCode(item) == 200) {
    tree->SetContextItem(item);
    tree->OnList();
    return;
  }
  const std::string name = r.name;
  AdmServerNode* node = tree->GetServerNode(name.c_str());
  if (node == nullptr) return;
  // A session must carry the same server name as the row, or nothing is opened. Without a session
  // a logon comes first, except for a local server without a system table, where the command ends.
  if (node->session != nullptr) {
    if (std::string(node->session->serverName) != name) return;
  } else {
    if (tree->IsLocalServer(name.c_str()) && !tree->HasSystemTable(name.c_str())) return;
    if (!tree->LogonServer(name.c_str(), 1)) {
      // After a failed logon the keyboard focus returns to the list.
      if (list_ != nullptr) list_->SetFocus();
      return;
    }
  }
  tree->SetContextItem(tree->findServerItem(name));
  tree->OnList();
}

// ---- Sorting and type-ahead -------------------------------------------------------------

void CAdminListView::SortColumn(int column) {
  const int c = column == 0 ? 0 : 1;
  const int direction = direction_[c];
  // Remembers rows by address, because sorting moves only the pointers in rows_ and each row stays
  // where it is in memory. Row numbers would point to other rows afterwards.
  std::unordered_set<const AdmListRow*> selected;
  for (int i : selectedRows()) selected.insert(rows_[static_cast<size_t>(i)].get());
  const AdmListRow* focused = focusedRow() >= 0 ? rows_[static_cast<size_t>(focusedRow())].get() : nullptr;
  // With direction -1, "a" against "b" gives -1 * -1 = 1, so "a" does not come first and the order
  // is descending. Equal rows keep their current order, so sorting by description and then by name
  // leaves equal names ordered by description.
  std::stable_sort(rows_.begin(), rows_.end(), [c, direction](const auto& a, const auto& b) {
    const std::string& x = c == 0 ? a->name : a->description;
    const std::string& y = c == 0 ? b->name : b->description;
    return compareNames(x, y) * direction < 0;
  });
  // The next click on the same column sorts the other way; the other column keeps its own
  // direction.
  direction_[c] = -direction;
  if (list_ == nullptr) return;
  // Selections stay with their rows.
  for (int i = 0; i < list_->GetItemCount(); ++i) list_->SetItemState(i, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  refreshRows();
  for (size_t i = 0; i < rows_.size(); ++i) {
    long state = (selected.count(rows_[i].get()) != 0 ? wxLIST_STATE_SELECTED : 0) |
                 (rows_[i].get() == focused ? wxLIST_STATE_FOCUSED : 0);
    // The state is its own mask, so only the bits to be set are touched; all rows were cleared
    // above.
    if (state != 0) list_->SetItemState(static_cast<long>(i), state, state);
  }
}

bool CAdminListView::TypeAhead(int character) {
  if (!(QvrOs_IsAlpha(character) || QvrOs_IsDigit(character))) {
    // Beyond one byte, the classes are the toolkit's.
    if (character < 0x80 || !wxIsalnum(static_cast<wxChar>(character))) return false;
  }
  if (rows_.empty() || list_ == nullptr) return true;
  // Only this one character counts: typing "ab" goes to the next row starting with a, then to the
  // next one starting with b.
  const wxString typed = wxString(static_cast<wxChar>(character)).Lower();
  const int count = static_cast<int>(rows_.size());
  const int start = focusedRow();
  int found = -1;
  for (int k = 1; k <= count; ++k) {
    // Starts after the focused row, wraps, and tries the focused row last. With 5 rows and the
    // focus on 4, k = 1 gives 10 % 5 = 0; without a focus, start is -1 and k = 1 also gives row 0.
    // Adding count keeps the value from being negative.
    const int i = (start + k + count) % count;
    const wxString name = wxString::FromUTF8(rows_[static_cast<size_t>(i)]->name);
    if (!name.empty() && name.Left(1).Lower() == typed) {
      found = i;
      break;
    }
  }
  // The key counts as handled even when no name matches or no row is selected, so it does not
  // reach the control.
  if (found < 0 || selectedRows().empty()) return true;
  for (int i : selectedRows()) list_->SetItemState(i, 0, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  // The focused row need not be among the selected ones, so its focus is taken away separately.
  if (int f = focusedRow(); f >= 0) list_->SetItemState(f, 0, wxLIST_STATE_FOCUSED);
  list_->SetItemState(found, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
  list_->EnsureVisible(found);
  return true;
}

// ---- Events ------------------------------------------------------------------------------

void CAdminListView::onChar(wxKeyEvent& event) {
  // A key without a character (the arrows, Home, End, the page keys) is the
  // control's: its code would read as a letter beyond one byte (Down is 'Ľ').
  if (event.GetUnicodeKey() == WXK_NONE) {
    event.Skip();
    return;
  }
  const int key = static_cast<int>(event.GetUnicodeKey());
  // Shift is allowed for capitals, which TypeAhead lowers. Combinations with other modifiers go on
  // to the control.
  if (event.GetModifiers() == wxMOD_NONE || event.GetModifiers() == wxMOD_SHIFT) {
    if (key > 0 && TypeAhead(key)) return;
  }
  event.Skip();
}

void CAdminListView::onColumnClick(wxListEvent& event) { SortColumn(event.GetColumn()); }

void CAdminListView::onActivated(wxListEvent&) { OpenSelected(); }


void CAdminListView::onBeginDrag(wxListEvent& event) {
  const long index = event.GetIndex();
  // Rows that stand for a node of the tree cannot be dragged, only object rows.
  if (index < 0 || index >= rowCount() || row(static_cast<int>(index)).treeItem.IsOk()) return;
  // The drag runs once the notification has returned, as the posted start did.
  CallAfter([this] {
    dragging_ = true;
    // The rows travel by the program's own state; the data carries nothing.
    wxCustomDataObject data(wxDataFormat("application/x-ostrell-admin-rows"));
    wxDropSource source(data, this);
    // Returns only when the drag has ended, so dragging_ is true for its whole length.
    source.DoDragDrop(wxDrag_CopyOnly);
    dragging_ = false;
    if (frame_ != nullptr) frame_->dragImageHidden = false;
  });
}

void CAdminListView::onSize(wxSizeEvent& event) {
  // The layout passes before the frame shows are not the pane's width.
  if (frame_ != nullptr && frame_->IsShown() && event.GetSize().x > 0) frame_->rightPaneWidth = event.GetSize().x;
  // Lets the panel's own size handling run as well, which lays out the status line and the
  // control.
  event.Skip();
}
