// The logical views page of the application sheet: the named views of the
// application and of the users and groups that hold views of their own.
// All edits of one holder act on a scratch copy of its option text, which
// goes back into the holder's entry when another holder is chosen or the
// page is left.
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dcclient.h>
#include <wx/listbox.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tav/admin/appl_group_sheet.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/perms_page_common.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

using namespace adm_ids;

namespace applviews {

using ostrell::ui::TextId;

constexpr TextId kLvOrderBad{54883}, kLvOrderTooHigh{54882}, kLvOrderTooLong{54884};
constexpr TextId kLvNameEmpty{54885}, kLvNameTaken{54886}, kLvOtherDefault{54887};
constexpr TextId kLvZoomEmpty{54889}, kLvZoomBad{54888};
constexpr TextId kLvContrastEmpty{62306}, kLvContrastBad{62305}, kLvBrightEmpty{62308}, kLvBrightBad{62307};
constexpr TextId kLvCopyGroupEmpty{62267}, kLvCopyGroupBad{62266};
constexpr TextId kLvLockedEmpty{54891}, kLvLockedBad{54890}, kLvTooManyViews{54965};

// The order's 89 characters are room for thirty two-digit field numbers and the 29 commas between
// them: 30 * 2 + 29. Three digits are enough for a level of 255 and hold a typed zoom to 999; two
// digits are enough for the locked fields, whose count may not exceed the number of fields.
constexpr size_t kLvNameMax = 30, kLvNumberMax = 3, kLvLockedMax = 2, kLvOrderMax = 89;
constexpr int kLvListMargin = 8;
constexpr int kLvDefaultZoom = 100, kLvDefaultLevel = 128, kLvDefaultCopyGroup = 1;

// One entry of an option list: the code the option text stores and its text.
struct LvEntry {
  int code, text;
};
// The position of an entry is also its row in the drop-down list: OnInitPage appends the texts in
// this order, ShowView selects by position and WriteView reads the code at the selected position.
// Reordering entries is harmless, but rows added to a control by any other route would shift the
// codes.
struct LvList {
  int control;
  std::vector<LvEntry> entries;
  int fallback;  // the code shown for a view without one
};
// The table is built on the first call and lives until the program ends, so references into it,
// such as those lvList returns, stay valid.
const std::vector<LvList>& lvLists() {
  static const std::vector<LvList> lists = {
      {kLvImageColor, {{2, 63279}, {3, 63280}, {4, 63282}, {5, 63281}, {6, 63283}, {7, 63284}, {8, 63285}}, 2},
      {kLvBackColor, {{1, 63896}, {2, 63279}, {3, 63280}, {4, 63282}, {5, 63281}, {6, 63283}, {9, 63897}, {11, 63898}}, 1},
      {kLvHeaderColor, {{1, 63896}, {2, 63279}, {3, 63280}, {4, 63282}, {5, 63281}, {6, 63283}, {9, 63897}, {10, 64246}}, 10},
      {kLvHighlightColor, {{1, 63896}, {2, 63279}, {3, 63280}, {4, 63282}, {5, 63281}, {6, 63283}, {9, 63897}}, 6},
      {kLvOverstrike, {{0, 64248}, {1, 64249}, {2, 64250}}, 0},
      {kLvImageIntensity, {{0, 63899}, {1, 63900}, {2, 63901}}, 0},
      {kLvTextFidelity, {{0, 63905}, {1, 63904}, {2, 63902}, {3, 63906}, {4, 63903}}, 0},
  };
  return lists;
}
// An id that is not in the table gets the first list instead of an error. A new drop-down list
// therefore needs its table entry before ShowView or WriteView uses it, or it would work with the
// image colour codes.
const LvList& lvList(int control) {
  for (const LvList& l : lvLists())
    if (l.control == control) return l;
  return lvLists().front();
}

// Enabled while views are possible (and, for the second set, outside view mode).
constexpr int kLvBrowse[] = {1493, 1494, 1398, 1397};
constexpr int kLvEdit[] = {1254, 1252, 1414, 1393, 1394, 1318, 1317, 1395, 1982, 1988, 1377, 1373, 1984,
                           1985, 1983, 1989, 1981, 1986, 1980, 1987, 1413, 1237, 1256, 1220, 1257};
// Shown only for some data types.
struct LvShown {
  const char* types;  // nullptr: whenever views are possible
  std::vector<int> controls;
};
// Each control stands in one row only, because ApplyEnables shows or hides row by row and the last
// row naming a control would win. Hiding a control does not take it out of use: lvCheckView still
// checks contrast, brightness and copy group for data types that do not show them.
const std::vector<LvShown>& lvShown() {
  static const std::vector<LvShown> shown = {
      {nullptr, {1318, 1317}},
      {"A", {1982, 1988}},
      {"AJ", {1377, 1373, 1984, 1985}},
      {"ALJ", {1983, 1989}},
      {"ALJR", {1981, 1986}},
      {"ALJ", {1980, 1987}},
      {"L", {2168, 2169, 2200, 2201, 1409, 1404, 1403, 1408, 1411}},
      {"BGPT", {2051, 2048, 2050, 2049, 2052}},
  };
  return shown;
}
constexpr int kLvLineDataEdit[] = {2168, 2169, 2200, 2201, 1409};
// These need line data and also at least one defined field, since the order and the locked count
// refer to fields by number.
constexpr int kLvFieldControls[] = {1404, 1403, 1408, 1411};
constexpr int kLvImageLevels[] = {2051, 2050, 2048, 2049};

bool lvEmpty(const std::string& text) { return text.empty() || AdmIsBlank(text.c_str()) != 0; }

// True only when the text is not blank, fits the length limit and parses; AdmParseLong returns 0
// for success. Ranges are left to the caller.
bool lvNumber(const std::string& text, int32_t* out) {
  return !lvEmpty(text) && text.size() <= kAdmLongBuffer && AdmParseLong(text.c_str(), out, 0) == 0;
}

// Gives the comma-separated form that lvCheckView and WriteView read back. A negative number ends
// the list, so {3, 1, -1, -1} becomes "3,1" and a list that starts with one becomes an empty text.
std::string lvJoin(const std::vector<int32_t>& order) {
  std::string out;
  for (int32_t n : order) {
    if (n < 0) break;
    if (!out.empty()) out += ',';
    out += std::to_string(n);
  }
  return out;
}

}  // namespace applviews

using namespace applviews;

// ---- Holders -----------------------------------------------------------------------------------

void AdmAddViewHolder(CApplSheet& sheet, int id, const std::string& name, int state, int onServer) {
  // Only a newly added holder gets a fresh text. For any other state the caller must already have
  // put the holder's text into the scratch text, which is passed on as it stands. Since the
  // scratch text is overwritten here, edits of the current holder have to be stored before the
  // call.
  if (state == kAdmEntryAdded && onServer == 0) {
    // A new holder starts with the views section and no views.
    sheet.scratchText.clear();
    // Adding a view creates the section and deleting the view again leaves the section behind
    // empty.
    QvrOpt_AddView(sheet.scratchText, "Default");
    QvrOpt_DeleteView(sheet.scratchText, "Default");
  }
  sheet.AddViewHolder(id, name, sheet.scratchText, state, onServer);
}

void AdmRemoveViewHolder(CApplSheet& sheet, const std::string& name) {
  std::vector<AdmApplViewEntry>& holders = sheet.holders();
  // The search starts at 1 because entry 0 holds the application's own views, which cannot be
  // removed.
  for (size_t i = 1; i < holders.size(); ++i) {
    if (holders[i].holder != name) continue;
    // In the add modes nothing has to be deleted on the server, so the entry can go at once.
    // Otherwise it stays in the list as removed, which is why the page's loops over the holders
    // skip entries in that state.
    if (sheet.addMode())
      holders.erase(holders.begin() + static_cast<long>(i));
    else
      holders[i].state = kAdmEntryRemoved;
    return;
  }
}

// ---- The page ------------------------------------------------------------------------------------

CLogViewsPage::CLogViewsPage(CApplSheet* sheet) : PropertyPage(kDialogApplViews, "Logical Views"), owner_(sheet) {}

// strchr also finds the terminating zero, so a data type that is still '\0' counts as one without
// views, just like E, N, O and U.
bool CLogViewsPage::viewsPossible() const { return std::strchr("ENOU", owner_->app.docType) == nullptr; }

bool CLogViewsPage::lineData() const { return owner_->app.docType == 'L'; }

// Returns a reference because the fitting routines take the address of the width kept for the
// list. Any id other than the user and view lists shares the holder list's width.
int& CLogViewsPage::widest(int id) {
  return id == kLvUsers ? widestUsers_ : id == kLvViews ? widestViews_ : widestHolders_;
}

// Takes one added text into account. After rows are deleted fitAll is needed instead, because the
// widest text may be among those that went.
void CLogViewsPage::fit(int id, const std::string& text) {
  auto* box = dynamic_cast<wxListBox*>(item(id));
  if (box == nullptr) return;
  wxClientDC dc(box);
  // Text widths depend on the font, so the list's own font must be selected before anything is
  // measured.
  dc.SetFont(box->GetFont());
  AdmListBoxFitText(box, &widest(id), text.c_str(), dc, kLvListMargin);
}

void CLogViewsPage::fitAll(int id) {
  auto* box = dynamic_cast<wxListBox*>(item(id));
  if (box == nullptr) return;
  wxClientDC dc(box);
  dc.SetFont(box->GetFont());
  AdmListBoxFitAll(box, &widest(id), dc, kLvListMargin);
}

bool CLogViewsPage::OnInitPage() {
  auto limit = [this](int id, size_t n) {
    if (auto* edit = dynamic_cast<wxTextCtrl*>(item(id))) edit->SetMaxLength(n);
  };
  limit(kLvViewName, kLvNameMax);
  for (int id : {int(kLvZoom), int(kLvContrast), int(kLvBrightness), int(kLvCopyGroup)}) limit(id, kLvNumberMax);
  limit(kLvLockedFields, kLvLockedMax);
  limit(kLvFieldOrder, kLvOrderMax);
  auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList));
  auto* holders = dynamic_cast<wxChoice*>(item(kLvHolders));
  // Row 0 of both lists stands for the application itself. The other code relies on this: row 0
  // cannot be removed, and the loop over the entries below starts at 1.
  if (holderList != nullptr) holderList->Append(kAdmApplViewHead);
  if (holders != nullptr) holders->Append(kAdmApplViewHead);
  for (const LvList& l : lvLists()) {
    auto* list = dynamic_cast<wxChoice*>(item(l.control));
    if (list == nullptr) continue;  // a library without the header colour or overstrike
    for (const LvEntry& e : l.entries) list->Append(wxString::FromUTF8(GuiLoadTextString(TextId{e.text})));
  }
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { SelectHolder(); }, kLvHolders);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { ShowSelectedView(); }, kLvViews);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnUsersSelected(); }, kLvUsers);
  Bind(wxEVT_LISTBOX, [this](wxCommandEvent&) { OnHoldersListSelected(); }, kLvHolderList);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddView(); }, kLvAddView);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { DeleteView(); }, kLvDeleteView);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { AddHolders(); }, kLvAddHolders);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RemoveHolder(); }, kLvRemoveHolder);
  Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { GrayscaleRule(); }, kLvGrayscale);
  // A new application has no stored holders to list, so the page shows the default values of a
  // view and only selects the application's row. The scratch text is read later, when OnSetActive
  // calls SelectHolder.
  if (owner_->mode() == kAdmSheetAdd) {
    ShowView(-1);
    FillUsers();
    if (holders != nullptr) holders->SetSelection(0);
    return true;
  }
  const std::vector<AdmApplViewEntry>& entries = owner_->holders();
  for (size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].state == kAdmEntryRemoved) continue;
    if (holders != nullptr) holders->Append(wxString::FromUTF8(entries[i].holder));
    if (holderList != nullptr) holderList->Append(wxString::FromUTF8(entries[i].holder));
  }
  fitAll(kLvHolderList);
  if (holders != nullptr) holders->SetSelection(0);
  SelectHolder();
  // Comes after the holder list is filled, because FillUsers leaves out every name it finds there.
  FillUsers();
  return true;
}

void CLogViewsPage::FillUsers() {
  auto* users = dynamic_cast<wxListBox*>(item(kLvUsers));
  auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList));
  if (users == nullptr) return;
  users->Clear();
  for (const std::string& name : AdmOfferedHolders(owner_->serverNode(), false)) {
    // Names that begin with '+' are groups, and this list offers users only.
    if (name.empty() || name[0] == '+') continue;
    if (holderList != nullptr && AdmListHas(holderList, name)) continue;
    users->Append(wxString::FromUTF8(name));
  }
  fitAll(kLvUsers);
}

bool CLogViewsPage::OnSetActive() {
  // The page stored its holder when it was left; other pages may have
  // changed the holders' texts since (the fields and their layout, the view
  // information): the holder is read afresh.
  owner_->holderIndex = -1;
  // With no current holder set, StoreHolder inside this call returns at once. The values still in
  // the controls therefore cannot overwrite a text that another page has changed in the meantime.
  SelectHolder();
  if (!viewsPossible()) {
    if (auto* users = dynamic_cast<wxListBox*>(item(kLvUsers)))
      for (int i : AdmListSelections(users)) users->Deselect(i);
    if (auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList)))
      holderList->SetSelection(wxNOT_FOUND);
  }
  ApplyEnables();
  // Has to follow ApplyEnables, which enables the contrast and brightness controls whenever the
  // sheet can be edited; this call disables them again when grayscale is off.
  GrayscaleRule();
  return true;
}

// Works from the general to the particular: whole groups of controls are set first, then single
// ones are narrowed by data type, defined fields and list selections. Moving the broad loops to
// the end would enable buttons that have nothing to act on.
void CLogViewsPage::ApplyEnables() {
  const bool possible = viewsPossible();
  const bool edit = owner_->mode() != kAdmSheetView;
  const char type = owner_->app.docType;
  enable(1250, possible && edit);
  // These stay usable in view mode, so that the administrator can still look through the holders
  // and their views.
  for (int id : kLvBrowse) enable(id, possible);
  for (int id : kLvEdit) enable(id, possible && edit);
  for (const LvShown& s : lvShown()) {
    // The test for '\0' is needed because strchr would find the terminator of each type string and
    // so show the controls for a data type that is not set.
    const bool on = s.types == nullptr ? possible : std::strchr(s.types, type) != nullptr && type != '\0';
    for (int id : s.controls)
      if (wxWindow* w = item(id)) w->Show(on);
  }
  for (int id : kLvLineDataEdit) enable(id, type == 'L' && edit);
  for (int id : kLvFieldControls) enable(id, type == 'L' && edit && !owner_->viewFields.empty());
  for (int id : kLvImageLevels) enable(id, edit);
  enable(kLvGrayscale, edit);
  if (edit) {
    auto* users = dynamic_cast<wxListBox*>(item(kLvUsers));
    auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList));
    auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
    enable(kLvAddHolders, possible && users != nullptr && !AdmListSelections(users).empty());
    // Greater than 0 rather than not negative: row 0 is the application, whose views cannot be
    // removed.
    enable(kLvRemoveHolder, possible && holderList != nullptr && holderList->GetSelection() > 0);
    enable(kLvDeleteView, possible && views != nullptr && views->GetCount() > 0);
  }
  Layout();
}

// Without grayscale both levels go back to 128. That also keeps them inside the 1 to 255 that
// lvCheckView demands, although the user can no longer edit them. ShowView calls this as well, so
// in the edit modes a view without grayscale shows 128 twice, whatever its text holds, and the
// next store writes those values.
void CLogViewsPage::GrayscaleRule() {
  if (owner_->mode() == kAdmSheetView) return;
  const bool on = getCheck(kLvGrayscale);
  for (int id : kLvImageLevels) enable(id, on);
  if (!on) {
    setText(kLvContrast, std::to_string(kLvDefaultLevel));
    setText(kLvBrightness, std::to_string(kLvDefaultLevel));
  }
}

void CLogViewsPage::OnUsersSelected() {
  auto* users = dynamic_cast<wxListBox*>(item(kLvUsers));
  const bool any = users != nullptr && !AdmListSelections(users).empty();
  enable(kLvAddHolders, any);
  if (any) {
    // Only one of the two lists keeps a selection, so it is clear whether the next step is to add
    // or to remove. Setting a selection from code sends no list box event in wxWidgets, so the two
    // handlers do not call each other.
    if (auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList))) holderList->SetSelection(wxNOT_FOUND);
    enable(kLvRemoveHolder, false);
  }
}

void CLogViewsPage::OnHoldersListSelected() {
  if (auto* users = dynamic_cast<wxListBox*>(item(kLvUsers)))
    for (int i : AdmListSelections(users)) users->Deselect(i);
  enable(kLvAddHolders, false);
  auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList));
  enable(kLvRemoveHolder, holderList != nullptr && holderList->GetSelection() > 0 &&
                              owner_->mode() != kAdmSheetView);
}

// ---- Holders ---------------------------------------------------------------------------------------

bool CLogViewsPage::StoreHolder() {
  auto* holders = dynamic_cast<wxChoice*>(item(kLvHolders));
  const int current = owner_->holderIndex;
  if (holders == nullptr || current < 0 || current >= static_cast<int>(holders->GetCount())) return true;
  if (owner_->mode() == kAdmSheetView) return true;
  if (!StoreView()) {
    // The refused value belongs to the old holder, so the drop-down list goes back to it and
    // matches the controls again.
    holders->SetSelection(current);
    return false;
  }
  const std::string name = holders->GetString(static_cast<unsigned>(current)).utf8_string();
  for (AdmApplViewEntry& e : owner_->holders()) {
    if (e.holder != name || e.state == kAdmEntryRemoved) continue;
    e.working = owner_->scratchText;
    e.state = kAdmEntryChanged;
    break;
  }
  return true;
}

// Stores the old holder before loading the new one; callers that want nothing stored set
// holderIndex to -1 first. The entry is then found by the text of the chosen row, its working text
// becomes the scratch text, and the view list is filled from that with the first view shown.
void CLogViewsPage::SelectHolder() {
  auto* holders = dynamic_cast<wxChoice*>(item(kLvHolders));
  auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
  if (holders == nullptr) return;
  // Read before the store, because a refused StoreHolder moves the selection back to the old
  // holder.
  const int chosen = holders->GetSelection();
  if (!StoreHolder()) return;
  holders->SetSelection(chosen);
  owner_->holderIndex = chosen;
  const std::string name = chosen >= 0 ? holders->GetString(static_cast<unsigned>(chosen)).utf8_string() : "";
  // Cleared first so that a row without an entry shows no views instead of those of the previous
  // holder.
  owner_->scratchText.clear();
  for (const AdmApplViewEntry& e : owner_->holders())
    if (e.holder == name && e.state != kAdmEntryRemoved) owner_->scratchText = e.working;
  if (views != nullptr) {
    views->Clear();
    for (const std::string& v : QvrOpt_GetViewNames(owner_->scratchText.c_str()).value_or(std::vector<std::string>{}))
      views->Append(wxString::FromUTF8(v));
    fitAll(kLvViews);
    if (views->GetCount() > 0) views->SetSelection(0);
  }
  shownView_ = -1;
  ShowView(views != nullptr ? views->GetSelection() : -1);
  if (owner_->mode() != kAdmSheetView) enable(kLvDeleteView, views != nullptr && views->GetCount() > 0);
}

void CLogViewsPage::AddHolders() {
  // The current holder must be stored first, because each AdmAddViewHolder below replaces the
  // scratch text.
  if (!StoreHolder()) return;
  // The scratch text will soon belong to a new holder. Without this reset SelectHolder would store
  // it into the entry of the old one.
  owner_->holderIndex = -1;
  auto* users = dynamic_cast<wxListBox*>(item(kLvUsers));
  auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList));
  auto* holders = dynamic_cast<wxChoice*>(item(kLvHolders));
  if (users == nullptr || holders == nullptr) return;
  std::vector<int> chosen = AdmListSelections(users);
  if (chosen.empty()) return;
  int last = wxNOT_FOUND;
  for (int i : chosen) {
    const std::string name = users->GetString(static_cast<unsigned>(i)).utf8_string();
    if (holderList != nullptr) holderList->Append(wxString::FromUTF8(name));
    last = holders->Append(wxString::FromUTF8(name));
    fit(kLvHolderList, name);
    AdmAddViewHolder(*owner_, AdmHolderId(owner_->serverNode(), name), name, kAdmEntryAdded, 0);
  }
  // The rows are deleted only after the loop, since the positions in chosen refer to the list as
  // it was when they were read.
  AdmListDeleteRows(users, chosen);
  users->SetSelection(wxNOT_FOUND);
  fitAll(kLvUsers);
  // SelectHolder takes its holder from the selected row. When several users are added, the last of
  // them becomes the current holder.
  holders->SetSelection(last);
  if (wxWindow* edit = item(kLvViewName)) edit->SetFocus();
  SelectHolder();
  enable(kLvAddHolders, false);
}

void CLogViewsPage::RemoveHolder() {
  if (owner_->mode() == kAdmSheetView) return;
  auto* users = dynamic_cast<wxListBox*>(item(kLvUsers));
  auto* holderList = dynamic_cast<wxListBox*>(item(kLvHolderList));
  auto* holders = dynamic_cast<wxChoice*>(item(kLvHolders));
  if (holderList == nullptr || holders == nullptr) return;
  const int at = holderList->GetSelection();
  if (at <= 0) return;  // the application's own views stay
  const std::string name = holderList->GetString(static_cast<unsigned>(at)).utf8_string();
  // The current holder's name is noted before any row goes, because deleting a row above it
  // changes its position.
  const int current = owner_->holderIndex;
  const std::string currentName =
      current >= 0 && current < static_cast<int>(holders->GetCount()) ? holders->GetString(static_cast<unsigned>(current)).utf8_string() : "";
  if (users != nullptr) {
    users->Append(wxString::FromUTF8(name));
    fit(kLvUsers, name);
  }
  holderList->Delete(static_cast<unsigned>(at));
  holderList->SetSelection(wxNOT_FOUND);
  fitAll(kLvHolderList);
  const int inChoice = holders->FindString(wxString::FromUTF8(name), true);
  if (inChoice != wxNOT_FOUND) holders->Delete(static_cast<unsigned>(inChoice));
  AdmRemoveViewHolder(*owner_, name);
  if (name == currentName) {
    // Its views went with it: nothing of them is stored.
    owner_->holderIndex = -1;
    // Moves to the row above the deleted one: when row 3 goes, row 2 becomes current. As
    // holderIndex is -1 by now, SelectHolder only loads.
    holders->SetSelection(inChoice > 0 ? inChoice - 1 : 0);
    SelectHolder();
  } else {
    // Another holder was removed, so the current one stays but may have moved up. If it was in row
    // 4 and row 2 went, it is now found in row 3. The scratch text and the controls remain as they
    // are, including edits not yet stored.
    const int now = holders->FindString(wxString::FromUTF8(currentName), true);
    owner_->holderIndex = now;
    holders->SetSelection(now);
  }
  enable(kLvRemoveHolder, false);
}

// ---- Views ----------------------------------------------------------------------------------------

void CLogViewsPage::ShowSelectedView() {
  auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
  if (views == nullptr) return;
  const int chosen = views->GetSelection();
  // The controls still hold the previous view, which is written under its own name before they are
  // filled again. If it is refused, StoreView has put the selection back on that view and the
  // choice is dropped.
  if (!StoreView()) return;
  views->SetSelection(chosen);
  ShowView(chosen);
}

// Only loads and never stores, so the caller must save the shown view first if its edits matter.
// An index outside the list, such as -1, empties the name and shows the defaults.
void CLogViewsPage::ShowView(int index) {
  auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
  const bool known = views != nullptr && index >= 0 && index < static_cast<int>(views->GetCount());
  const std::string name = known ? views->GetString(static_cast<unsigned>(index)).utf8_string() : "";
  // Points into the scratch text, so nothing in this method may change that string while the
  // pointer is in use.
  const char* text = owner_->scratchText.c_str();
  auto select = [this, &text, &name, known](int control, int32_t (*get)(const char*, std::string_view)) {
    auto* list = dynamic_cast<wxChoice*>(item(control));
    if (list == nullptr) return;
    const LvList& l = lvList(control);
    const int code = known ? get(text, name) : l.fallback;
    // A code the list does not offer selects nothing; the view keeps it.
    int at = wxNOT_FOUND;
    for (size_t i = 0; i < l.entries.size(); ++i)
      if (l.entries[i].code == code) at = static_cast<int>(i);
    list->SetSelection(at);
  };
  setText(kLvViewName, name);
  setText(kLvZoom, std::to_string(known ? QvrOpt_GetViewZoom(text, name) : kLvDefaultZoom));
  setText(kLvContrast, std::to_string(known ? QvrOpt_GetViewContrast(text, name) : kLvDefaultLevel));
  setText(kLvBrightness, std::to_string(known ? QvrOpt_GetViewBrightness(text, name) : kLvDefaultLevel));
  setText(kLvCopyGroup, std::to_string(known ? QvrOpt_GetViewCopyGroup(text, name) : kLvDefaultCopyGroup));
  setText(kLvLockedFields, std::to_string(known ? QvrOpt_GetViewLockedFields(text, name) : 0));
  // The option text holds the opposite sense of the check box: 0 means grayscale is on. WriteView
  // turns it round in the same way.
  setCheck(kLvGrayscale, known ? QvrOpt_GetViewGrayscale(text, name) == 0 : true);
  setCheck(kLvLockHeader, known && QvrOpt_GetViewLockHeader(text, name) != 0);
  const std::optional<std::string> defaultView = QvrOpt_GetDefaultView(text);
  setCheck(kLvDefault, known && defaultView.has_value() && *defaultView == name);
  setText(kLvFieldOrder, known ? lvJoin(QvrOpt_GetViewFieldOrder(text, name)) : "");
  select(kLvImageColor, QvrOpt_GetViewImageColor);
  select(kLvBackColor, QvrOpt_GetViewBackColor);
  select(kLvHeaderColor, QvrOpt_GetViewHeaderColor);
  select(kLvHighlightColor, QvrOpt_GetViewHighlightColor);
  select(kLvOverstrike, QvrOpt_GetViewOverstrike);
  select(kLvImageIntensity, QvrOpt_GetViewImageIntensity);
  select(kLvTextFidelity, QvrOpt_GetViewTextFidelity);
  GrayscaleRule();
  shownView_ = known ? index : -1;
}

namespace applviews {

// The values of the controls, checked.
struct LvInput {
  std::string name;
  int32_t zoom = 0, contrast = 0, bright = 0, copyGroup = 0, locked = 0;
  std::vector<int32_t> order;
};

// The checks of a view's values in the page's controls; `self` is the name
// of the view being stored (nullptr for a new view). False after the message.
bool lvCheckView(CLogViewsPage* page, CApplSheet* sheet, const std::string* self, LvInput& in) {
  // Shows the message at the control concerned and gives false, so each check can end the function
  // in one statement. The values read up to then stay in the input, which must not be used after a
  // refusal.
  auto refuse = [page](int text, const std::string& insert, int control) {
    AdmShowFieldError(page, text, GuiArgText(insert.c_str()), control);
    return false;
  };
  const bool lineData = sheet->app.docType == 'L';
  const auto fieldCount = static_cast<int32_t>(sheet->viewFields.size());
  if (lineData) {
    const std::string list = AdmCutText(page->getText(kLvFieldOrder), kLvOrderMax);
    // A blank order is allowed and leaves the list empty. Otherwise each part between commas must
    // be a number from 1 to the number of fields: with three fields "3,1" passes, "4" is too high,
    // and "3," is refused for its empty last part.
    if (!lvEmpty(list)) {
      size_t at = 0;
      for (;;) {
        size_t comma = list.find(',', at);
        const std::string token = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        int32_t n = 0;
        if (!lvNumber(token, &n) || n <= 0) return refuse(kLvOrderBad, "", kLvFieldOrder);
        if (n > fieldCount) return refuse(kLvOrderTooHigh, std::to_string(n), kLvFieldOrder);
        in.order.push_back(n);
        // Checked apart from the text length, because 89 characters have room for more than 30
        // one-digit numbers.
        if (in.order.size() > kAdmMaxViewFields)
          return refuse(kLvOrderTooLong, std::to_string(kAdmMaxViewFields), kLvFieldOrder);
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
    }
  }
  in.name = AdmCutText(page->getText(kLvViewName), kLvNameMax);
  if (in.name.empty()) return refuse(kLvNameEmpty, "", kLvViewName);
  if (auto* views = dynamic_cast<wxListBox*>(page->item(kLvViews))) {
    for (unsigned i = 0; i < views->GetCount(); ++i) {
      const std::string other = views->GetString(i).utf8_string();
      // The view's own row is skipped by its exact name, so "Main" may become "MAIN". The names of
      // the other views are compared without regard to case, so "main" is refused if another view
      // is called "Main".
      if (self != nullptr && other == *self) continue;
      if (AdmSameIgnoringCase(other, in.name)) return refuse(kLvNameTaken, in.name, kLvViewName);
    }
  }
  // A holder has one default view. Marking a second one is refused and the message names the
  // present default, which has to be unmarked first; the view that is already the default passes.
  const std::optional<std::string> defaultView = QvrOpt_GetDefaultView(sheet->scratchText.c_str());
  if (page->getCheck(kLvDefault) && defaultView.has_value() && !defaultView->empty() &&
      (self == nullptr || !AdmSameIgnoringCase(*defaultView, *self)))
    return refuse(kLvOtherDefault, *defaultView, kLvDefault);
  const std::string zoom = page->getText(kLvZoom), contrast = page->getText(kLvContrast);
  const std::string bright = page->getText(kLvBrightness), copyGroup = page->getText(kLvCopyGroup);
  if (lvEmpty(zoom)) return refuse(kLvZoomEmpty, "", kLvZoom);
  // Only zero and negative values are refused here; the upper end comes from the length limit set
  // on the control.
  if (!lvNumber(zoom, &in.zoom) || in.zoom <= 0) return refuse(kLvZoomBad, "", kLvZoom);
  if (lvEmpty(contrast)) return refuse(kLvContrastEmpty, "", kLvContrast);
  if (!lvNumber(contrast, &in.contrast) || in.contrast < 1 || in.contrast > 255)
    return refuse(kLvContrastBad, "", kLvContrast);
  if (lvEmpty(bright)) return refuse(kLvBrightEmpty, "", kLvBrightness);
  if (!lvNumber(bright, &in.bright) || in.bright < 1 || in.bright > 255) return refuse(kLvBrightBad, "", kLvBrightness);
  if (lvEmpty(copyGroup)) return refuse(kLvCopyGroupEmpty, "", kLvCopyGroup);
  if (!lvNumber(copyGroup, &in.copyGroup) || in.copyGroup <= 0) return refuse(kLvCopyGroupBad, "", kLvCopyGroup);
  if (lineData) {
    const std::string locked = page->getText(kLvLockedFields);
    if (lvEmpty(locked)) return refuse(kLvLockedEmpty, "", kLvLockedFields);
    if (!lvNumber(locked, &in.locked) || in.locked < 0 || in.locked > fieldCount)
      return refuse(kLvLockedBad, "", kLvLockedFields);
  }
  // The limit applies only to a new view: with 19 views one more is accepted, with 20 it is
  // refused. Storing an existing view does not change the count.
  if (self == nullptr && QvrOpt_GetViewCount(sheet->scratchText.c_str()) >= static_cast<int32_t>(kAdmMaxViews))
    return refuse(kLvTooManyViews, std::to_string(kAdmMaxViews), kLvViewName);
  return true;
}

}  // namespace applviews

// Writes the controls into the view at shownView_, renaming it first if the name was edited. When
// no view is shown or the sheet is in view mode, there is nothing to store and the result is true.
// All checks come before the first change, so a refused view leaves the scratch text as it was.
bool CLogViewsPage::StoreView() {
  if (owner_->mode() == kAdmSheetView) return true;
  auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
  if (views == nullptr || shownView_ < 0 || shownView_ >= static_cast<int>(views->GetCount())) return true;
  const std::string old = views->GetString(static_cast<unsigned>(shownView_)).utf8_string();
  auto refused = [&] {
    valid_ = false;
    views->SetSelection(shownView_);
    return false;
  };
  LvInput in;
  if (!lvCheckView(this, owner_, &old, in)) return refused();
  std::string& text = owner_->scratchText;
  if (in.name != old) {
    if (AdmSameIgnoringCase(in.name, old)) {
      // Only the letter case changes: the view goes under its new spelling.
      QvrOpt_DeleteView(text, old);
      QvrOpt_AddView(text, in.name);
    } else {
      QvrOpt_AddView(text, in.name);
      QvrOpt_DeleteView(text, old);
    }
  }
  // Runs after the renaming so that the values go to the view under its new name.
  WriteView(in.name);
  if (in.name != old) {
    // The list still held the old name up to here, since lvCheckView needs it to recognise the
    // view's own row.
    views->SetString(static_cast<unsigned>(shownView_), wxString::FromUTF8(in.name));
    fit(kLvViews, in.name);
  }
  valid_ = true;
  return true;
}

// Expects controls that lvCheckView has accepted: number() ignores a failed parse and would write
// 0.
void CLogViewsPage::WriteView(const std::string& name) {
  std::string& text = owner_->scratchText;
  const std::optional<std::string> defaultView = QvrOpt_GetDefaultView(text.c_str());
  if (getCheck(kLvDefault))
    QvrOpt_SetDefaultView(text, name);
  else if (defaultView.has_value() && *defaultView == name)
    QvrOpt_SetDefaultView(text, "");
  int32_t n = 0;
  auto number = [this, &n](int id) {
    n = 0;
    AdmParseLong(getText(id).c_str(), &n, 0);
    return n;
  };
  QvrOpt_SetViewZoom(text, name, number(kLvZoom));
  QvrOpt_SetViewContrast(text, name, number(kLvContrast));
  QvrOpt_SetViewBrightness(text, name, number(kLvBrightness));
  QvrOpt_SetViewCopyGroup(text, name, number(kLvCopyGroup));
  auto code = [this](int control, void (*set)(std::string&, std::string_view, int32_t), std::string& t,
                     const std::string& view) {
    auto* list = dynamic_cast<wxChoice*>(item(control));
    if (list == nullptr) return;
    const int at = list->GetSelection();
    const LvList& l = lvList(control);
    if (at < 0 || at >= static_cast<int>(l.entries.size())) return;  // what it held stays
    set(t, view, l.entries[static_cast<size_t>(at)].code);
  };
  code(kLvImageColor, QvrOpt_SetViewImageColor, text, name);
  code(kLvBackColor, QvrOpt_SetViewBackColor, text, name);
  code(kLvHeaderColor, QvrOpt_SetViewHeaderColor, text, name);
  code(kLvOverstrike, QvrOpt_SetViewOverstrike, text, name);
  code(kLvHighlightColor, QvrOpt_SetViewHighlightColor, text, name);
  code(kLvImageIntensity, QvrOpt_SetViewImageIntensity, text, name);
  code(kLvTextFidelity, QvrOpt_SetViewTextFidelity, text, name);
  // For other data types the field keys are left untouched, as lvCheckView has not checked their
  // controls.
  if (lineData()) {
    QvrOpt_SetViewLockedFields(text, name, number(kLvLockedFields));
    QvrOpt_SetViewLockHeader(text, name, getCheck(kLvLockHeader) ? 1 : 0);
    std::vector<int32_t> order;
    const std::string list = getText(kLvFieldOrder);
    size_t at = 0;
    // For "3,1" the first pass reads 3 and sets the position to 2; the second finds no comma,
    // takes the end of the text, reads 1 and sets the position to 4, past the size of 3, which
    // ends the loop. A blank text gives an empty order.
    while (!AdmIsBlank(list.c_str()) && !list.empty() && at <= list.size()) {
      size_t comma = list.find(',', at);
      if (comma == std::string::npos) comma = list.size();
      int32_t v = 0;
      AdmParseLong(list.substr(at, comma - at).c_str(), &v, 0);
      order.push_back(v);
      at = comma + 1;
    }
    QvrOpt_SetViewFieldOrder(text, name, static_cast<int>(order.size()), order.data());
  }
  QvrOpt_SetViewGrayscale(text, name, getCheck(kLvGrayscale) ? 0 : 1);
}

// The new view takes its values from the controls as they stand. The view shown before is not
// stored, so typing a new name over it and adding makes an edited copy while the old view keeps
// what was last stored for it.
bool CLogViewsPage::AddView() {
  LvInput in;
  if (!lvCheckView(this, owner_, nullptr, in)) return false;
  QvrOpt_AddView(owner_->scratchText, in.name);
  WriteView(in.name);
  auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
  if (views != nullptr) {
    // The new row becomes the shown view, so later edits are stored into it.
    shownView_ = views->Append(wxString::FromUTF8(in.name));
    views->SetSelection(shownView_);
    fit(kLvViews, in.name);
  }
  if (wxWindow* edit = item(kLvViewName)) edit->SetFocus();
  enable(kLvDeleteView, true);
  return true;
}

void CLogViewsPage::DeleteView() {
  if (owner_->mode() == kAdmSheetView) return;
  auto* views = dynamic_cast<wxListBox*>(item(kLvViews));
  if (views == nullptr) return;
  const int at = views->GetSelection();
  if (at == wxNOT_FOUND) return;
  QvrOpt_DeleteView(owner_->scratchText, views->GetString(static_cast<unsigned>(at)).utf8_string());
  views->Delete(static_cast<unsigned>(at));
  fitAll(kLvViews);
  shownView_ = -1;
  if (views->GetCount() == 0) {
    ShowView(-1);
    enable(kLvDeleteView, false);
    if (wxWindow* add = item(kLvAddView)) add->SetFocus();
    return;
  }
  // The row above is shown next, or the new first row when the first one was deleted. ShowView
  // only loads, so the deleted view's values still in the controls are not written anywhere.
  const int next = at > 0 ? at - 1 : 0;
  views->SetSelection(next);
  ShowView(next);
}

bool CLogViewsPage::OnKillActive() {
  // A refused value ends the method before the application's options are touched. The order
  // matters too: the working options are taken only after the scratch text is back in its entry,
  // or the last edits of the application's own views would be missing from them.
  if (!StoreHolder()) return false;
  owner_->options = owner_->workingOptions();
  // The holder's text is its entry's now; other pages may change the entry
  // before this page is entered again, which then reads it afresh.
  owner_->holderIndex = -1;
  return true;
}
