// The named-view dialogs over the document's list of logical views.
#include "tav/gui/view/named_views.h"

#include <wx/listbox.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/view/view_commands.h"

using namespace gui_ids;

namespace {

// The name is a fixed array, so strnlen stops at its end even if no terminating zero is in it.
std::string nameOf(const QvrViewEntry& e) { return std::string(e.name, strnlen(e.name, sizeof e.name)); }
std::string nameOf(const QvrViewSettings& s) { return std::string(s.name, strnlen(s.name, sizeof s.name)); }

// Filters a fresh copy of the list and keeps its order. The dialogs use positions in this result
// as their list rows.
std::vector<QvrViewEntry> userViewsOf(QvrOpenDoc* doc) {
  std::vector<QvrViewEntry> all = GuiListViews(doc);
  all.erase(std::remove_if(all.begin(), all.end(), [](const QvrViewEntry& e) { return e.applicationView != 0; }),
            all.end());
  return all;
}

// A server call between the wait's begin and end.
template <typename F>
QvrResult withWait(F call) {
  GuiBeginWait(false, kTextViewServerWait);
  // The result is held until the wait has ended, so a caller reports an error after the wait is
  // over and not during it.
  QvrResult r = call();
  GuiEndWait();
  return r;
}

// The text of a view's name in the lists: application or user view.
std::string listText(const QvrViewEntry& e) {
  const std::string name = nameOf(e);
  return GuiFormatText(e.applicationView != 0 ? kTextApplicationView : kTextUserView, {GuiArgText(name.c_str())});
}

// Takes the first match in the table; a letter that is not in it gives an empty text.
std::string letterText(char letter, const std::vector<std::pair<char, int>>& table) {
  for (const auto& [c, id] : table)
    if (c == letter) return GuiLoadTextString(id);
  return {};
}

// 'B', 'D' and 'N' share one text. The header's 'D' does not come through this table: the settings
// dialog shows kHeaderDefaultText for it.
const std::vector<std::pair<char, int>> kColours = {{'W', 9090}, {'B', 9091}, {'R', 9092}, {'L', 9093},
                                                     {'G', 9094}, {'Y', 9095}, {'0', 9096}, {'X', 9097},
                                                     {'C', 9098}, {'M', 9099}, {'D', 9091}, {'N', 9091}};
const std::vector<std::pair<char, int>> kIntensities = {{'M', 9110}, {'L', 9111}, {'N', 9112}};
const std::vector<std::pair<char, int>> kFidelities = {{'L', 9120}, {'W', 9121}, {'C', 9122}, {'D', 9123}, {'2', 9124}};
const std::vector<std::pair<char, int>> kOverstrikes = {{'S', 9101}, {'M', 9102}, {'F', 9103}};
constexpr int kHeaderDefaultText = 9100;

}  // namespace

std::vector<QvrViewEntry> GuiListViews(QvrOpenDoc* doc) {
  std::vector<QvrViewEntry> entries;
  if (doc == nullptr) return entries;
  // The count comes first because the listing call fills a buffer that the caller has to size. A
  // null document or a count of 0 or less gives an empty list, with no listing call made.
  const int32_t count = QvrCs_GetViewCount(doc);
  if (count <= 0) return entries;
  entries.resize(static_cast<size_t>(count));
  QvrCs_ListViewNames(doc, entries.data());
  return entries;
}

// ---- Select (133)

CSelectViewDlg::CSelectViewDlg(wxWindow* parent, QvrOpenDoc* doc, int32_t minZoom, int32_t maxZoom)
    : ostrell::ui::Dialog(kDialogSelectView, parent), doc_(doc), minZoom_(minZoom), maxZoom_(maxZoom) {}

bool CSelectViewDlg::OnInitDialog() {
  // Row n of the list stands for views_[n], so the vector must not change while the dialog shows
  // these rows.
  views_ = GuiListViews(doc_);
  clearList(kControlViewList);
  for (const QvrViewEntry& e : views_) addString(kControlViewList, listText(e));
  // With the first row selected, OK works at once. An empty list has no selection, and OnOK then
  // ends with kIdCancel.
  if (!views_.empty()) setSelection(kControlViewList, 0);
  Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); }, kControlViewList);
  Bind(wxEVT_BUTTON, &CSelectViewDlg::onShowSettings, this, kControlViewShowSettings);
  GuiPositionDialog(this);
  return true;
}

void CSelectViewDlg::onShowSettings(wxCommandEvent&) {
  const int row = getSelection(kControlViewList);
  if (row < 0 || row >= static_cast<int>(views_.size())) return;
  // A record of its own: the document's current view stays.
  QvrViewSettings settings{};
  // A return of 0 means there are no settings to show, so the settings dialog is not opened.
  if (QvrCs_SelectView(doc_, &views_[static_cast<size_t>(row)], &settings) == 0) return;
  GuiRunViewInfoDialog(this, doc_, settings);
}

void CSelectViewDlg::OnOK() {
  // Without a valid row there is nothing to select, so OK counts as Cancel and the document's view
  // stays as it is.
  const int row = getSelection(kControlViewList);
  if (row < 0 || row >= static_cast<int>(views_.size())) {
    endDialog(ostrell::ui::kIdCancel);
    return;
  }
  // With null for the record the chosen settings go into the document's current view, which is why
  // the zoom is corrected after this call and not before it.
  QvrCs_SelectView(doc_, &views_[static_cast<size_t>(row)], nullptr);
  int32_t& zoom = doc_->view.zoom;
  // An engine that gives no limit (0) leaves that side open.
  if (minZoom_ > 0 && zoom < minZoom_) zoom = minZoom_;
  // An upper limit below the lower one is ignored, so the lower one wins: with limits 50 and 20 a
  // zoom of 30 is raised to 50 and stays there. With limits 50 and 200 a zoom of 400 becomes 200.
  if (maxZoom_ > 0 && maxZoom_ >= minZoom_ && zoom > maxZoom_) zoom = maxZoom_;
  endDialog(ostrell::ui::kIdOk);
}

// ---- Save (132)

CSaveViewDlg::CSaveViewDlg(wxWindow* parent, QvrOpenDoc* doc) : ostrell::ui::Dialog(kDialogSaveView, parent), doc_(doc) {}

bool CSaveViewDlg::OnInitDialog() {
  wxString title = GetTitle();
  // The template's title holds a %1 for the application name; a missing name leaves that place
  // empty.
  title.Replace("%1", wxString::FromUTF8(doc_->appName != nullptr ? doc_->appName : ""));
  SetTitle(title);
  userViews_ = userViewsOf(doc_);
  clearList(kControlViewList);
  for (const QvrViewEntry& e : userViews_) addString(kControlViewList, nameOf(e));
  // The same limit is applied again to the text in OnOK.
  setTextLimit(kControlViewList, static_cast<int>(kGuiViewNameMax));
  // The current view's name is offered just when it is a user view, since the dialog saves user
  // views. For an application view the field starts empty.
  setText(kControlViewList, doc_->view.applicationView == 0 ? nameOf(doc_->view) : std::string());
  GuiPositionDialog(this);
  return true;
}

// Checks the name, asks before replacing, saves, and then sets the default if wanted. Up to the
// confirmation nothing in the document has changed, so the early returns just leave the dialog
// open.
void CSaveViewDlg::OnOK() {
  std::string name = getText(kControlViewList);
  name.resize(std::min(name.size(), kGuiViewNameMax));
  // Catches an empty name as well as one of blanks and tabs, since the search finds nothing in
  // either.
  if (name.find_first_not_of(" \t") == std::string::npos) {
    GuiShowMessage(kTextViewNameBlank);
    if (wxWindow* w = item(kControlViewList)) w->SetFocus();
    return;
  }
  // Names differing just in case count as the same view, so "Audit" asks before replacing "AUDIT".
  // SIZE_MAX sets no length limit, so "Audit" does not match "Audit2".
  const bool known = std::any_of(userViews_.begin(), userViews_.end(), [&](const QvrViewEntry& e) {
    return QvrOs_StrNICmp(nameOf(e).c_str(), name.c_str(), SIZE_MAX) == 0;
  });
  if (known && !GuiConfirm(kTextViewReplace, {GuiArgText(name.c_str())}, false)) return;
  // A save that fails leaves the current view as it was.
  const QvrViewSettings before = doc_->view;
  // Name and kind must be in the current view before the save call, which gets no record of its
  // own. snprintf cuts at the array's size and writes the terminating zero.
  std::snprintf(doc_->view.name, sizeof doc_->view.name, "%s", name.c_str());
  doc_->view.applicationView = 0;
  QvrResult r = withWait([&] { return QvrCs_SaveView(doc_, nullptr); });
  if (r.severity != QVR_SEV_OK) {
    GuiReportResult(&r);
    // A notice is shown but counts as a completed save. Anything worse brings back the whole
    // former record, name and kind included, and keeps the dialog open for another try.
    if (r.severity != QVR_SEV_NOTICE) {
      doc_->view = before;
      return;
    }
  }
  // Reached after a completed save, as the default refers to the view by its saved name. If this
  // second call fails, the dialog stays open but the save is not undone.
  if (getCheck(kControlViewMakeDefault)) {
    r = withWait([&] { return QvrCs_SetDefaultView(doc_, 0, doc_->view.name); });
    if (r.severity != QVR_SEV_OK) {
      GuiReportResult(&r);
      if (r.severity != QVR_SEV_NOTICE) return;
    }
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- Delete (131)

CDeleteViewDlg::CDeleteViewDlg(wxWindow* parent, QvrOpenDoc* doc)
    : ostrell::ui::Dialog(kDialogDeleteViews, parent), doc_(doc) {}

// OnOK calls this again after a failed deletion, so it has to rebuild the list from scratch. An
// event binding added here would then be made twice.
bool CDeleteViewDlg::OnInitDialog() {
  userViews_ = userViewsOf(doc_);
  clearList(kControlViewList);
  for (const QvrViewEntry& e : userViews_) addString(kControlViewList, nameOf(e));
  GuiPositionDialog(this);
  return true;
}

void CDeleteViewDlg::OnOK() {
  auto* list = dynamic_cast<wxListBox*>(item(kControlViewList));
  wxArrayInt chosen;
  // The list allows several rows at once, so the selection is read from the wxListBox itself as an
  // array of rows.
  if (list != nullptr) list->GetSelections(chosen);
  if (chosen.empty()) {
    GuiViewCommandBeep();
    if (list != nullptr) list->SetFocus();
    return;
  }
  std::vector<int> rows(chosen.begin(), chosen.end());
  // The views are deleted from top to bottom. userViews_ is left alone during the loop, so the row
  // numbers stay valid although views are disappearing from the document's list.
  std::sort(rows.begin(), rows.end());
  for (int row : rows) {
    if (row < 0 || row >= static_cast<int>(userViews_.size())) continue;
    QvrResult r = withWait([&] { return QvrCs_DeleteView(doc_, &userViews_[static_cast<size_t>(row)]); });
    if (r.severity == QVR_SEV_OK) continue;
    GuiReportResult(&r);
    // Severity 1: the default view was deleted; the others still go.
    if (r.severity == QVR_SEV_NOTICE) continue;
    // The first real failure stops the run. With rows 0, 2 and 5 chosen and row 2 failing, row 0
    // is gone, row 5 is not tried, and the rebuilt list shows both remaining views.
    OnInitDialog();  // the list shows what is left
    return;
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- Default (134)

CDefaultViewDlg::CDefaultViewDlg(wxWindow* parent, QvrOpenDoc* doc)
    : ostrell::ui::Dialog(kDialogDefaultView, parent), doc_(doc) {}

bool CDefaultViewDlg::OnInitDialog() {
  userViews_ = userViewsOf(doc_);
  clearList(kControlViewList);
  for (const QvrViewEntry& e : userViews_) addString(kControlViewList, nameOf(e));
  QvrViewSettings effective{};
  // The default goes into a separate record, so its kind and name can be looked at here. An
  // application view in it means that the user has set no default of their own.
  QvrCs_SelectDefaultView(doc_, &effective, 0);
  if (effective.applicationView != 0) {
    setRadio(kControlViewNamed, kControlViewNoDefault, kControlViewNoDefault);
    enable(kControlViewList, false);
    enable(kControlViewListLabel, false);
  } else {
    setRadio(kControlViewNamed, kControlViewNoDefault, kControlViewNamed);
    const std::string name = nameOf(effective);
    // Compares exactly, case included. If no user view has the name, the list stays enabled with
    // no row selected.
    for (size_t i = 0; i < userViews_.size(); ++i)
      if (!name.empty() && nameOf(userViews_[i]) == name) setSelection(kControlViewList, static_cast<int>(i));
  }
  // Both buttons share a handler that asks which one is set, so it does not matter which of them
  // sent the event.
  Bind(wxEVT_RADIOBUTTON, &CDefaultViewDlg::onRadio, this, kControlViewNamed);
  Bind(wxEVT_RADIOBUTTON, &CDefaultViewDlg::onRadio, this, kControlViewNoDefault);
  GuiPositionDialog(this);
  return true;
}

void CDefaultViewDlg::onRadio(wxCommandEvent&) {
  const bool named = getRadio(kControlViewNamed, kControlViewNoDefault) == kControlViewNamed;
  if (named) {
    enable(kControlViewList, true);
    enable(kControlViewListLabel, true);
    // Brings back the row that was selected before the list was turned off. It is -1, no
    // selection, if the dialog opened with the list off.
    setSelection(kControlViewList, savedRow_);
  } else {
    // Saves the row just while the list is still enabled. A second event for the same button would
    // otherwise read the cleared selection and overwrite the saved row with -1.
    if (isEnabled(kControlViewList)) savedRow_ = getSelection(kControlViewList);
    setSelection(kControlViewList, -1);
    enable(kControlViewList, false);
    enable(kControlViewListLabel, false);
  }
}

void CDefaultViewDlg::OnOK() {
  const bool named = getRadio(kControlViewNamed, kControlViewNoDefault) == kControlViewNamed;
  QvrResult r{};
  // A named default is sent as 0 with the name of the selected row, the state without one as 1
  // with no name.
  if (named) {
    const int row = getSelection(kControlViewList);
    const std::string name = row >= 0 && row < static_cast<int>(userViews_.size())
                                 ? nameOf(userViews_[static_cast<size_t>(row)])
                                 : std::string();
    r = withWait([&] { return QvrCs_SetDefaultView(doc_, 0, name.c_str()); });
  } else {
    r = withWait([&] { return QvrCs_SetDefaultView(doc_, 1, nullptr); });
  }
  if (r.severity != QVR_SEV_OK) {
    GuiReportResult(&r);
    // After a notice the dialog closes as on success; a worse result keeps it open with the choice
    // intact.
    if (r.severity != QVR_SEV_NOTICE) return;
  }
  endDialog(ostrell::ui::kIdOk);
}

// ---- View settings (135)

CViewInfoDlg::CViewInfoDlg(wxWindow* parent, QvrOpenDoc* doc, const QvrViewSettings& settings)
    : ostrell::ui::Dialog(kDialogViewInfo, parent), doc_(doc), settings_(settings) {}

bool CViewInfoDlg::OnInitDialog() {
  const QvrViewSettings& s = settings_;
  const std::string name = nameOf(s);
  SetTitle(wxString::FromUTF8(
      GuiFormatText(s.applicationView != 0 ? kTextApplicationView : kTextUserView, {GuiArgText(name.c_str())})));
  // The header colour has a place just for viewer class 'L'. For other classes the field is
  // hidden, though its text is still set.
  const bool lineData = doc_->viewerClass == 'L';
  setText(kControlInfoBackground, letterText(s.backgroundColour, kColours));
  show(kControlInfoHeader, lineData);
  setText(kControlInfoHeader, s.headerColour == 'D' ? GuiLoadTextString(kHeaderDefaultText)
                                                   : letterText(s.headerColour, kColours));
  setText(kControlInfoHighlight, letterText(s.highlightColour, kColours));
  setText(kControlInfoImageColour, letterText(s.imageColour, kColours));
  setText(kControlInfoIntensity, letterText(s.imageIntensity, kIntensities));
  setText(kControlInfoFidelity, letterText(s.textFidelity, kFidelities));
  setText(kControlInfoOverstrike, letterText(s.overstrike, kOverstrikes));
  setText(kControlInfoZoom, std::to_string(s.zoom));
  setText(kControlInfoCopyGroup, std::to_string(s.copyGroup));
  setText(kControlInfoContrast, std::to_string(s.contrast));
  setText(kControlInfoBrightness, std::to_string(s.brightness));
  const bool image = doc_->viewerClass == 'T';
  // The box is checked just for viewer class 'T' with the setting 'S'; for another class the
  // stored letter is ignored.
  setCheck(kControlInfoGrayscale, image && s.grayscale == 'S');
  std::string fields;
  const bool layouts = doc_->fieldLayoutCount > 0 && doc_->fieldLayouts != nullptr;
  if (layouts) {
    // A negative count means that the view has no field order, so the layouts are listed as the
    // document has them. Otherwise the count is capped, so that the loop cannot read past the
    // fieldOrder array.
    const int count = s.fieldOrderCount < 0 ? doc_->fieldLayoutCount
                                            : std::min<int32_t>(s.fieldOrderCount, QVR_VIEW_FIELD_ORDER_MAX);
    for (int i = 0; i < count; ++i) {
      const int number = s.fieldOrderCount < 0 ? i + 1 : s.fieldOrder[i];
      // Field numbers start at 1, and those without a layout are skipped. With 3 layouts and the
      // order 3, 1, 7 the list shows the third text, then the first, and leaves out 7.
      if (number < 1 || number > doc_->fieldLayoutCount) continue;
      if (!fields.empty()) fields += "\n";
      fields += doc_->fieldLayouts[number - 1].text;
    }
  }
  setText(kControlInfoFields, fields);
  show(kControlInfoLockHeader, doc_->pageHeaderRows > 0 || doc_->fieldHeaderRows > 0);
  setCheck(kControlInfoLockHeader, s.lockHeader != 0);
  // Without layouts there are no fields to lock, so 0 is shown whatever the record says.
  setText(kControlInfoLockedFields, std::to_string(layouts ? s.lockedFields : 0));
  setCheck(kControlInfoNoOrder, s.fieldOrderCount == -1);
  // Grayscale, locked header and no field order are check boxes that just show the settings, so
  // the user must not be able to toggle them.
  for (int id : {453, 323, 426}) enable(id, false);
  GuiPositionDialog(this);
  return true;
}

// ---- Running them

int GuiRunSelectViewDialog(wxWindow* parent, QvrOpenDoc* doc, int32_t minZoom, int32_t maxZoom) {
  // The dialogs read through the document pointer without testing it, so each of these functions
  // turns a null document away before making one.
  if (doc == nullptr) return ostrell::ui::kIdCancel;
  CSelectViewDlg dialog(parent, doc, minZoom, maxZoom);
  return dialog.doModal();
}

int GuiRunSaveViewDialog(wxWindow* parent, QvrOpenDoc* doc) {
  if (doc == nullptr) return ostrell::ui::kIdCancel;
  CSaveViewDlg dialog(parent, doc);
  return dialog.doModal();
}

int GuiRunDeleteViewsDialog(wxWindow* parent, QvrOpenDoc* doc) {
  if (doc == nullptr) return ostrell::ui::kIdCancel;
  CDeleteViewDlg dialog(parent, doc);
  return dialog.doModal();
}

int GuiRunDefaultViewDialog(wxWindow* parent, QvrOpenDoc* doc) {
  if (doc == nullptr) return ostrell::ui::kIdCancel;
  CDefaultViewDlg dialog(parent, doc);
  return dialog.doModal();
}

int GuiRunViewInfoDialog(wxWindow* parent, QvrOpenDoc* doc, const QvrViewSettings& settings) {
  if (doc == nullptr) return ostrell::ui::kIdCancel;
  CViewInfoDlg dialog(parent, doc, settings);
  return dialog.doModal();
}
