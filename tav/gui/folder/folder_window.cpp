// The folder window: its rows, its two button columns, its layout, and how
// folder windows become active, hide and close.
#include "tav/gui/folder/folder_window.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/radiobut.h>
#include <wx/scrolbar.h>
#include <wx/settings.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/folder/utf8_text.h"
#include "tav/gui/folder/dialog_common.h"

namespace {

namespace ids = gui_ids;

constexpr int kMargin = 6;
constexpr int kGap = 4;
constexpr int kRowSpacing = 3;
constexpr int kButtonSpacing = 4;
constexpr int kAuditGap = 2;
constexpr int kCheckIndent = 3;
constexpr int kMinListRows = 4;
constexpr int kScrollLine = 5;
constexpr int kNoteColourCount = 7;
// Same order as the note colour texts: CreateRow pairs text k with letter k. The letter travels as
// the entry's client data and OnSearch casts it back to a char, so each one has to be non-zero to
// differ from the empty entry, whose data is null.
constexpr char kNoteColours[kNoteColourCount] = {'W', 'B', 'R', 'L', 'G', 'Y', '0'};

// The order of the ids is the order in which LayoutControls stacks the buttons from top to bottom.
// An id whose control is missing or hidden takes no room.
constexpr int kFirstColumn[] = {382, 205, 208, 401, 402, 403, 404, 405, 383, 230};
constexpr int kSecondColumn[] = {204, 206, 396, 397, 398, 399, 400, 227, 320, 209, 226};

// Held in a function-local static, so it is built on first use and can be set while other statics
// are still being initialised.
std::function<void(int)>& userButtonReport() {
  static std::function<void(int)> report;
  return report;
}

// The measures of the folder window that was initialised last, for code outside the class. Both
// stay 0 until a window has got through OnInitDialog.
int gRowHeight = 0;
int gTextHeight = 0;

// The user-button caption index of a button id, or -1.
int userIndex(int id) {
  // The first column's buttons take captions 0 to 4 and the second column's take 5 to 9: id 403
  // gives 2, id 398 gives 398 - 396 + 5 = 7.
  if (id >= 401 && id <= 405) return id - 401;
  if (id >= 396 && id <= 400) return id - 396 + 5;
  return -1;
}

// The pointer goes into the application's own vector, so it must not be kept across a change of
// that vector. Null means the folder has no audit record; LayoutControls then hides Pass and Fail.
const GuiAuditFolder* auditRecord(const std::string& folder) {
  for (const GuiAuditFolder& a : GuiApp().auditFolders)
    if (a.folder == folder) return &a;
  return nullptr;
}

}  // namespace

// The template for windows still to come: OnInitDialog copies it, so a later change leaves the
// windows that are already open as they are.
GuiFolderWindowOptions& GuiNewFolderWindowOptions() {
  static GuiFolderWindowOptions options;
  return options;
}

void GuiSetUserButtonReport(std::function<void(int item)> report) { userButtonReport() = std::move(report); }

int GuiFolderRowHeight() { return gRowHeight; }
int GuiFolderTextHeight() { return gTextHeight; }

// Null members are left out, so callers can treat every kind of row alike. In a row with a choice
// box first and choice are the same control, which is then listed twice; lookups and font changes
// don't mind.
std::vector<wxWindow*> GuiCriteriaRow::controls() const {
  std::vector<wxWindow*> out;
  for (wxWindow* w : {static_cast<wxWindow*>(label), static_cast<wxWindow*>(operatorButton), first, second, list,
                      static_cast<wxWindow*>(andLabel), static_cast<wxWindow*>(choice),
                      static_cast<wxWindow*>(valueListButton)})
    if (w != nullptr) out.push_back(w);
  return out;
}

// ---- Creation ----

GuiFolderEventScope::GuiFolderEventScope(wxWindow* folderWindow) {
  // Both hooks must be set before the event is entered, so that an enter is not left without its
  // leave. The value the enter hook returns is kept and given back by the destructor; null means
  // there is nothing to leave.
  const GuiAppHooks& hooks = GuiHooks();
  if (hooks.enterFolderEvent && hooks.leaveFolderEvent && folderWindow != nullptr && !folderWindow->IsBeingDeleted())
    entered_ = hooks.enterFolderEvent(folderWindow);
}

GuiFolderEventScope::~GuiFolderEventScope() {
  if (entered_ != nullptr && GuiHooks().leaveFolderEvent) GuiHooks().leaveFolderEvent(entered_);
}

CFolderDlg::CFolderDlg() = default;

bool CFolderDlg::ProcessEvent(wxEvent& event) {
  // The scope covers the whole handling, whichever way it returns. A handler that sends this
  // window another event nests a second enter and leave inside the first.
  GuiFolderEventScope scope(this);
  return wxPanel::ProcessEvent(event);
}

CFolderDlg::~CFolderDlg() {
  if (folder_ != nullptr) FreeRows();
  GuiForgetRetrieval(folder_);
  // The global pointer must not outlive the window. The cast picks the overload for a plain
  // wxWindow, not the CFolderDlg one below, which also rebuilds the folder menu and may show a
  // window.
  if (GuiActiveFolderWindow() == this) GuiSetActiveFolderWindow(static_cast<wxWindow*>(nullptr));
}

// The way back from a folder to its window, used by the worker callbacks and the hooks. Create
// sets the link and FreeRows clears it, so callers must expect null for a folder without a window.
CFolderDlg* CFolderDlg::FromFolder(QvrFolder* folder) {
  return folder != nullptr ? static_cast<CFolderDlg*>(folder->userData) : nullptr;
}

std::string CFolderDlg::FolderName() const {
  const char* name = folder_ != nullptr ? QvrCs_GetFolderName(folder_) : nullptr;
  return name != nullptr ? name : "";
}

int CFolderDlg::GetHitCount() const {
  if (folder_ == nullptr || GuiLogon().session == nullptr) return 0;
  // While a worker searches or sorts, the list's own count is the worker's:
  // the GUI thread counts what was handed over.
  if (workerRunning_) return docList_ != nullptr ? docList_->GetRowCount() : 0;
  return QvrCs_GetHitCount(GuiLogon().session, folder_);
}

bool CFolderDlg::Create(QvrFolder* folder, wxWindow* parent) {
  if (folder == nullptr) return false;
  if (parent == nullptr) parent = GuiMainFrame();
  if (parent == nullptr) return false;
  folder_ = folder;
  initialised_ = false;
  follow_ = false;
  if (!wxXmlResource::Get()->LoadPanel(this, parent, wxString::Format("dialog_%d", int{ids::kDialogFolder})))
    return false;
  Hide();
  // Set only once the panel has loaded: when Create returns false the folder does not point at a
  // window that is about to be destroyed.
  folder_->userData = this;
  folderListIndex_ = GuiFrameCommands().folderChosenLast;
  Bind(wxEVT_BUTTON, &CFolderDlg::OnButton, this);
  Bind(wxEVT_CHECKBOX, &CFolderDlg::OnButton, this);
  Bind(wxEVT_RADIOBUTTON, &CFolderDlg::OnButton, this);
  Bind(wxEVT_MENU, &CFolderDlg::OnMenuCommand, this);
  Bind(wxEVT_CHAR_HOOK, &CFolderDlg::OnCharHook, this);
  Bind(wxEVT_SIZE, &CFolderDlg::OnSize, this);
  Bind(wxEVT_SET_CURSOR, &CFolderDlg::OnSetCursor, this);
  Bind(wxEVT_THREAD, &CFolderDlg::OnWorkerMessage, this);
  Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { PressDefaultButton(); });
  // The result is not passed on: Create returns true even when the rows or the list could not be
  // made. Initialised() tells the two apart, and the createFolderWindow hook checks it.
  OnInitDialog();
  return true;
}

bool CFolderDlg::OnInitDialog() {
  CMainFrame* frame = GuiMainFrame();
  if (frame != nullptr) frame->Enable(false);
  GuiBeginWait(false, ids::kTextCreatingFolderWindow);
  GuiUpdateFolderMenu(true);
  // Each return below has to go through finish. A plain return would leave the wait running and
  // the main frame disabled.
  auto finish = [frame](bool ok) {
    GuiEndWait();
    if (frame != nullptr) frame->Enable(true);
    return ok;
  };

  // The rows are made in code, not by the template, so they borrow the font of the Search button
  // to match the controls the template brought.
  wxFont font = Control(ids::kControlSearch) != nullptr ? Control(ids::kControlSearch)->GetFont() : GetFont();
  SetFont(font);
  options_ = GuiNewFolderWindowOptions();
  headerSortField_ = -1;
  rightToLeft_ = GetLayoutDirection() == wxLayout_RightToLeft;
  SetLabel(fromUtf8(FolderName()));

  wxSize screen = wxGetDisplaySize();
  // Both measures must be exceeded: a 1024 x 768 screen shows the two frames, a 1000 x 700 one
  // does not.
  bool large = screen.x > 1000 && screen.y > 700;
  ShowControl(ids::kControlCriteriaFrame, large);
  ShowControl(ids::kControlListFrame, large);

  // Measures of the rows in the window's font.
  wxClientDC dc(this);
  dc.SetFont(font);
  const int average = std::max(1, dc.GetCharWidth());
  textHeight_ = dc.GetCharHeight();
  andWidth_ = dc.GetTextExtent(fromUtf8(GuiGetText(ids::kTextAnd))).x;
  valueListWidth_ = dc.GetTextExtent(fromUtf8(GuiGetText(ids::kTextValueListButton))).x + 2 * average;
  labelWidth_ = 0;
  for (int k = 0; k < folder_->queryCount; ++k) {
    const char* name = QvrCs_GetFieldName(folder_, folder_->queryOrder[k]);
    labelWidth_ = std::max(labelWidth_, dc.GetTextExtent(fromUtf8(name != nullptr ? name : "")).x);
  }
  int widestOperator = 0;
  // Each operator is one bit, so doubling visits them one by one up to and including
  // QVR_OP_NOT_BETWEEN. That has to stay the highest operator bit, or the texts of the bits above
  // it would not be measured.
  for (uint32_t bit = 1; bit <= QVR_OP_NOT_BETWEEN; bit <<= 1)
    widestOperator = std::max(widestOperator, dc.GetTextExtent(fromUtf8(GuiGetOperatorText(bit))).x);
  operatorWidth_ = std::max(widestOperator + 2 * average, 4 * average);
  valueWidth_ = 36 * average;
  // Entries and buttons of the toolkit are taller than a line of text: a
  // row is never lower than they are.
  rowHeight_ = textHeight_ + average;
  {
    // A throwaway entry that tells how tall the toolkit makes one in this font. It is destroyed at
    // the end of the block and takes itself out of the window's children.
    wxTextCtrl probe(this, wxID_ANY);
    probe.SetFont(font);
    rowHeight_ = std::max(rowHeight_, probe.GetBestSize().y);
    probe.Hide();
  }

  for (int k = 0; k < folder_->queryCount; ++k) {
    int field = folder_->queryOrder[k];
    // The range is checked before CreateRow uses the field as an index into the folder's criteria.
    // One bad entry in the query order gives up the whole window.
    if (field < 0 || field >= folder_->fieldCount || !CreateRow(field)) {
      GuiShowMessage(ids::kTextCannotCreate);
      return finish(false);
    }
  }
  if (!CreateDocList()) {
    GuiShowMessage(ids::kTextCannotCreate);
    return finish(false);
  }

  // The flags and their controls are set together here, because SetValue sends no event and
  // OnButton would not hear of the change.
  append_ = follow_ = or_ = false;
  if (auto* box = dynamic_cast<wxCheckBox*>(Control(ids::kControlAppend))) box->SetValue(false);
  if (auto* box = dynamic_cast<wxCheckBox*>(Control(ids::kControlFollow))) box->SetValue(false);
  if (auto* radio = dynamic_cast<wxRadioButton*>(Control(ids::kControlAnd))) radio->SetValue(true);
  scrollBar_ = new wxScrollBar(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSB_VERTICAL);
  scrollBar_->Hide();
  scrollBar_->Bind(wxEVT_SCROLL_LINEUP, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_LINEDOWN, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_PAGEUP, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_PAGEDOWN, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_THUMBTRACK, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_THUMBRELEASE, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_TOP, &CFolderDlg::OnScroll, this);
  scrollBar_->Bind(wxEVT_SCROLL_BOTTOM, &CFolderDlg::OnScroll, this);

  gRowHeight = rowHeight_;
  gTextHeight = textHeight_;
  sortRows_ = std::min(folder_->displayCount, kGuiMaxSortRows);
  sortSpec_ = GuiSortSpec{};
  // The clamp keeps the copy below inside the pairs array and turns a negative count into 0. The
  // window sorts by this copy, so the folder's own sort order is left alone.
  sortSpec_.count = std::clamp(folder_->sortCount, 0, kGuiMaxSortRows);
  for (int k = 0; k < sortSpec_.count; ++k) sortSpec_.pairs[k] = folder_->sortOrder[k];

  LayoutControls();
  OnRestoreDefaults();
  // Set last: until now OnSize returned at once, so a size event during creation could not lay out
  // half-built rows. A window that failed above keeps it false.
  initialised_ = true;
  return finish(true);
}

bool CFolderDlg::CreateRow(int field) {
  auto row = std::make_unique<GuiCriteriaRow>();
  row->criterion = &folder_->criteria[field];
  row->field = field;
  // A fixed row shows its value as static text. OnClear passes over it, and FocusFirstField
  // prefers a row that can be edited.
  row->fixed = row->criterion->fieldFlag != 0;
  row->op = row->criterion->defaultOp;
  // Row numbers count from 1, so 0 can mean that the criterion has no row; FreeRows puts the 0
  // back. The number is right only because the row is pushed at the end of this method.
  row->criterion->word1 = static_cast<uint32_t>(rows_.size() + 1);
  const char* name = QvrCs_GetFieldName(folder_, field);
  row->label = new wxStaticText(this, kGuiRowLabelId, fromUtf8(name != nullptr ? name : ""), wxDefaultPosition,
                                wxDefaultSize, wxALIGN_RIGHT | wxST_NO_AUTORESIZE);
  row->operatorButton = new GuiOperatorButton(this, field);
  // With fewer than two operators there is nothing to choose, so the Tab key passes the button by.
  if (row->criterion->opCount < 2) row->operatorButton->DisableFocusFromKeyboard();
  auto fixedText = [this] { return new wxStaticText(this, kGuiRowValueId, wxString()); };
  const char kind = row->kind();
  if (row->fixed) {
    row->first = fixedText();
    if (row->hasRange()) {
      row->second = fixedText();
      row->list = fixedText();
    }
  } else if (kind == QVR_CRIT_CHOICE || kind == QVR_CRIT_ONE_CHAR) {
    row->choice = new GuiChoiceBox(this, field);
    if (kind == QVR_CRIT_CHOICE) {
      for (int k = 0; k < row->criterion->choiceCount; ++k) {
        const char* text = row->criterion->choices != nullptr ? row->criterion->choices[k] : nullptr;
        // The data 1 only marks a real choice. The empty entry added below has null instead, and
        // that is how ValueText and OnRestoreDefaults tell them apart, whatever the entry's text
        // is.
        row->choice->Append(fromUtf8(text != nullptr ? text : ""), reinterpret_cast<void*>(intptr_t{1}));
      }
    } else {
      for (int k = 0; k < kNoteColourCount; ++k)
        row->choice->Append(fromUtf8(GuiGetText(ids::kTextNoteColours.first + k)),
                            reinterpret_cast<void*>(static_cast<intptr_t>(kNoteColours[k])));
    }
    row->choice->Append(fromUtf8(GuiGetText(ids::kTextEmptyChoice)), static_cast<void*>(nullptr));
    // An alias, not a second control: code that reads, fills or focuses first then works for
    // choice rows too.
    row->first = row->choice;
  } else if (kind == QVR_CRIT_SEGMENT) {
    auto* edit = new GuiValueEdit(this, field, GuiValueEdit::Role::kFirst);
    // Read-only, because a search takes row->segment and not this text; typing here would make the
    // two disagree.
    edit->SetEditable(false);
    edit->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
    row->first = edit;
    row->valueListButton = new GuiValueListButton(this, field);
    row->valueListButton->SetLabel(fromUtf8(GuiGetText(ids::kTextValueListButton)));
  } else {
    row->first = new GuiValueEdit(this, field, GuiValueEdit::Role::kFirst);
    // All the value controls are made at once, though the operator decides which are seen.
    // Changing the operator is then a matter of showing and hiding, and what was entered is kept.
    if (row->hasRange()) {
      row->second = new GuiValueEdit(this, field, GuiValueEdit::Role::kSecond);
      row->list = new GuiValueEdit(this, field, GuiValueEdit::Role::kList);
    }
  }
  if (row->hasRange()) row->andLabel = new wxStaticText(this, kGuiRowAndLabelId, fromUtf8(GuiGetText(ids::kTextAnd)));
  for (wxWindow* w : row->controls()) w->SetFont(GetFont());
  row->operatorButton->SetLabel(fromUtf8(GuiGetOperatorText(row->op)));
  rows_.push_back(std::move(row));
  return true;
}

bool CFolderDlg::CreateDocList() {
  auto* list = new CDocList;
  // The rectangle is a placeholder; LayoutControls gives the list its place. A list that could not
  // be created is deleted here, and docList_ stays null.
  if (!list->Create(this, wxRect(0, 0, 10, 10))) {
    delete list;
    return false;
  }
  docList_ = list;
  docList_->LoadColumns();
  return true;
}

bool CFolderDlg::RecreateDocList() {
  // The member is cleared before the old list is destroyed, so nothing called meanwhile reaches a
  // list that is going. If the new one can't be made the window goes on without a list, which is
  // why its users test docList_ for null.
  CDocList* old = docList_;
  docList_ = nullptr;
  if (old != nullptr) old->Destroy();
  if (!CreateDocList()) return false;
  LayoutControls();
  return true;
}

// Lets go of the folder's records but keeps the row controls, since the window may live on until
// the event loop destroys it. The criteria are reset first, while the folder is still valid, and
// folder_ goes last. LayoutControls, GetHitCount and the destructor take a null folder_ as the
// sign that this has run.
void CFolderDlg::FreeRows() {
  for (auto& row : rows_)
    if (row->criterion != nullptr) row->criterion->word1 = 0;
  lastValueEdit_ = nullptr;
  lastChoice_ = nullptr;
  refocus_ = nullptr;
  for (auto& row : rows_) row->criterion = nullptr;
  if (docList_ != nullptr) docList_->FolderClosing();
  // The folder may be freed once it is closed: the window lets go of it.
  if (folder_ != nullptr && folder_->userData == this) folder_->userData = nullptr;
  folder_ = nullptr;
}

// ---- Controls ----

wxWindow* CFolderDlg::Control(int id) const {
  // Row controls share ids; the window's own controls are unique.
  for (wxWindow* child : GetChildren())
    if (child->GetId() == id) return child;
  return nullptr;
}

void CFolderDlg::ShowControl(int id, bool show) {
  if (wxWindow* w = Control(id)) w->Show(show);
}

GuiCriteriaRow* CFolderDlg::RowOfField(int field) {
  for (auto& row : rows_)
    if (row->field == field) return row.get();
  return nullptr;
}

GuiCriteriaRow* CFolderDlg::RowOfControl(const wxWindow* control) {
  for (auto& row : rows_)
    for (wxWindow* w : row->controls())
      if (w == control) return row.get();
  return nullptr;
}

std::string CFolderDlg::ValueText(const wxWindow* control) {
  if (control == nullptr) return {};
  if (auto* box = dynamic_cast<const wxComboBox*>(control)) {
    int at = box->GetSelection();
    // No selection and the empty entry both read as an empty text, so the empty entry's caption
    // does not end up as a search value here.
    if (at == wxNOT_FOUND || box->GetClientData(static_cast<unsigned>(at)) == nullptr) return {};
    return box->GetString(static_cast<unsigned>(at)).utf8_string();
  }
  if (auto* edit = dynamic_cast<const wxTextCtrl*>(control)) return edit->GetValue().utf8_string();
  return control->GetLabel().utf8_string();
}

void CFolderDlg::SetValueText(wxWindow* control, const std::string& text) {
  if (control == nullptr) return;
  if (auto* box = dynamic_cast<wxComboBox*>(control)) {
    // The search minds upper and lower case. A text that is not among the entries gives
    // wxNOT_FOUND, and setting that clears the selection.
    int at = box->FindString(fromUtf8(text), true);
    box->SetSelection(at);
  } else if (auto* edit = dynamic_cast<wxTextCtrl*>(control)) {
    // ChangeValue sends no text event, unlike SetValue, so filling a field from code does not look
    // like typing.
    edit->ChangeValue(fromUtf8(text));
  } else {
    control->SetLabel(fromUtf8(text));
  }
}

bool CFolderDlg::OffersClose() const { return ClientSwitches.noFolderClose == 0; }

void CFolderDlg::SetDefaultButton(int id) { defaultButton_ = id; }

void CFolderDlg::PressDefaultButton() {
  // Enter takes the same path as a click: the event goes to OnButton, whose ButtonUsable check
  // also stops a default button that is hidden or disabled.
  wxCommandEvent press(wxEVT_BUTTON, defaultButton_);
  press.SetEventObject(Control(defaultButton_));
  ProcessWindowEvent(press);
}

// ---- Layout ----

void CFolderDlg::LayoutControls() {
  // After FreeRows there are no criteria to lay out, though a size event or the layout hook may
  // still come.
  if (folder_ == nullptr) return;
  wxSize client = GetClientSize();
  const bool scrolling = scrollBar_ != nullptr && scrollBar_->IsShown();
  const int scrollWidth = scrolling ? scrollBar_->GetSize().x : 0;
  const int width = std::max(0, client.x - scrollWidth);
  auto place = [&](wxWindow* w, wxRect r) {
    if (w == nullptr) return;
    // Mirrors the rectangle for right-to-left text where the toolkit does not do it itself: with a
    // width of 800, a control at x 6 that is 100 wide moves to 800 - 6 - 100 = 694.
    if (rightToLeft_ && !kToolkitMirrors) r.x = width - r.x - r.width;
    w->SetSize(r);
  };

  // Criteria rows. The toolkit may want wider buttons than the texts need.
  int operatorWidth = operatorWidth_, valueListWidth = valueListWidth_;
  for (auto& row : rows_) {
    // Only the local copies grow. The members keep the widths measured from the texts, so a later
    // layout starts from those again.
    operatorWidth = std::max(operatorWidth, row->operatorButton->GetBestSize().x);
    if (row->valueListButton != nullptr) valueListWidth = std::max(valueListWidth, row->valueListButton->GetBestSize().x);
  }
  const int labelX = kMargin;
  const int operatorX = labelX + labelWidth_ + kGap;
  const int valueX = operatorX + operatorWidth + kGap;
  // Two values and the word between them share the value width. With 288 for the value, 24 for the
  // word and gaps of 4, each half gets (288 - 24 - 8) / 2 = 128.
  const int half = std::max(10, (valueWidth_ - andWidth_ - 2 * kGap) / 2);
  // Scrolling moves the controls themselves: each y below starts from a top that is shifted up by
  // the scroll offset, and heights of the content have to add it back.
  int y = kMargin + textHeight_ / 2 - scrollOffset_;
  for (auto& row : rows_) {
    const int textY = y + (rowHeight_ - textHeight_) / 2;
    place(row->label, wxRect(labelX, textY, labelWidth_, textHeight_));
    place(row->operatorButton, wxRect(operatorX, y, operatorWidth, rowHeight_));
    const bool isStatic = row->fixed;
    const int valueH = isStatic ? textHeight_ : rowHeight_;
    const int valueY = isStatic ? textY : y;
    if (row->choice != nullptr) {
      int best = row->choice->GetBestSize().x;
      // A choice box gets half the value width if its best size fits, else all of it: with a half
      // of 128, a box that wants 150 gets the full 288.
      place(row->choice, wxRect(valueX, y, best > half ? valueWidth_ : half, rowHeight_));
    } else if (row->valueListButton != nullptr) {
      place(row->first, wxRect(valueX, y, valueWidth_ - valueListWidth - kGap, rowHeight_));
      place(row->valueListButton, wxRect(valueX + valueWidth_ - valueListWidth, y, valueListWidth, rowHeight_));
    } else if (row->hasRange()) {
      place(row->first, wxRect(valueX, valueY, half, valueH));
      place(row->andLabel, wxRect(valueX + half + kGap, textY, andWidth_, textHeight_));
      place(row->second, wxRect(valueX + half + andWidth_ + 2 * kGap, valueY, half, valueH));
      // The list entry lies over the two range values on purpose. ShowOperatorControls sees to it
      // that they are not shown together.
      place(row->list, wxRect(valueX, valueY, valueWidth_, valueH));
    } else {
      place(row->first, wxRect(valueX, valueY, isStatic ? valueWidth_ : half, valueH));
    }
    y += rowHeight_ + kRowSpacing;
  }
  const int rowsRight = valueX + valueWidth_;
  const int rowsBottom = y;

  // The first column: at the right, never over the rows.
  int buttonWidth = 0, buttonHeight = 0;
  // Hidden buttons are measured as well, so hiding one does not make the column narrower.
  for (int id : kFirstColumn)
    if (auto* b = dynamic_cast<wxButton*>(Control(id))) {
      buttonWidth = std::max(buttonWidth, b->GetBestSize().x);
      buttonHeight = std::max(buttonHeight, b->GetBestSize().y);
    }
  buttonWidth = std::max(buttonWidth, 84);
  // The column keeps to the right edge until it would touch the rows. With a width of 500 and
  // buttons of 84 that edge gives 410, but rows ending at 450 push the column to 462, partly out
  // of view.
  const int columnX = std::max(width - kMargin - buttonWidth, rowsRight + 2 * kMargin);
  const bool local = GuiLogon().session != nullptr && QvrCs_IsLocalServer(GuiLogon().session) != 0;
  auto setCaption = [this](int id) {
    // Call this only with ids that userIndex knows: its -1 would become a huge index into the
    // captions. A button without a caption is hidden and keeps its old label.
    int index = userIndex(id);
    const std::string& caption = options_.captions[static_cast<size_t>(index)];
    if (wxWindow* w = Control(id)) {
      if (!caption.empty()) w->SetLabel(fromUtf8(cutCharacters(caption, 50)));
      w->Show(!caption.empty());
    }
  };
  using O = GuiFolderWindowOptions;
  ShowControl(ids::kControlSearch, !options_.hide[O::kSearch]);
  ShowControl(ids::kControlClear, !options_.hide[O::kClear]);
  ShowControl(ids::kControlDefaults, !options_.hide[O::kDefaults]);
  for (int id = 401; id <= 405; ++id) setCaption(id);
  ShowControl(ids::kControlClose, OffersClose());
  // A local server hides the And/Or choice whatever the options say. Without a session the server
  // does not count as local.
  const bool andOr = !local && !options_.hide[O::kAndOr];
  for (int id : {230, 228, 229}) ShowControl(id, andOr);

  int columnY = kMargin + textHeight_ / 2 - scrollOffset_;
  for (int id : kFirstColumn) {
    wxWindow* w = Control(id);
    if (w == nullptr || !w->IsShown()) continue;
    if (id == ids::kControlAndOrFrame) {
      // The radios keep their offsets inside the frame.
      wxWindow* andRadio = Control(ids::kControlAnd);
      wxWindow* orRadio = Control(ids::kControlOr);
      int radioH = andRadio != nullptr ? andRadio->GetBestSize().y : textHeight_;
      // The frame must hold both radios and its title: radios of 20 and a text of 16 need 40 + 12
      // + 16 = 68. The present height counts too, so a frame that grew once does not shrink.
      int frameH = std::max(w->GetSize().y, 2 * radioH + 3 * kGap + textHeight_);
      place(w, wxRect(columnX, columnY, buttonWidth, frameH));
      int top = columnY + textHeight_ / 2 + kGap;
      place(andRadio, wxRect(columnX + 2 * kGap, top, buttonWidth - 4 * kGap, radioH));
      place(orRadio, wxRect(columnX + 2 * kGap, top + radioH + kGap, buttonWidth - 4 * kGap, radioH));
      columnY += frameH + kButtonSpacing;
      continue;
    }
    place(w, wxRect(columnX, columnY, buttonWidth, buttonHeight));
    columnY += buttonHeight + kButtonSpacing;
  }
  const int criteriaBottom = std::max(rowsBottom, columnY);
  // The frame's top moves up with the scroll offset while criteriaBottom is already shifted, so
  // the offset is added back to get the true height.
  place(Control(ids::kControlCriteriaFrame),
        wxRect(kMargin / 2, kMargin / 2 - scrollOffset_, columnX + buttonWidth + kMargin - kMargin / 2,
               criteriaBottom + scrollOffset_ - kMargin / 2));

  // The second column, right of the list.
  const int listTop = criteriaBottom + kMargin;
  const GuiAuditFolder* audit = auditRecord(FolderName());
  ShowControl(ids::kControlView, !options_.hide[O::kView]);
  ShowControl(ids::kControlPrint, !options_.hide[O::kPrint]);
  for (int id = 396; id <= 400; ++id) setCaption(id);
  ShowControl(ids::kControlSort, !options_.hide[O::kSort]);
  const bool auditShown = !options_.hide[O::kAudit] && audit != nullptr;
  ShowControl(ids::kControlPass, auditShown);
  ShowControl(ids::kControlFail, auditShown);
  if (audit != nullptr) {
    if (wxWindow* w = Control(ids::kControlPass)) w->SetLabel(fromUtf8(audit->passText));
    if (wxWindow* w = Control(ids::kControlFail)) w->SetLabel(fromUtf8(audit->failText));
  }
  ShowControl(ids::kControlAppend, !options_.hide[O::kAppend]);
  // Follow is offered only while the window has no sort order. As this is tested at layout time, a
  // sort set in the dialog takes effect when OnSort recreates the list and lays out again.
  ShowControl(ids::kControlFollow, !options_.hide[O::kFollow] && sortSpec_.count == 0);
  // Rebuilt by each layout from the buttons that are shown, for EnableHitButtons. Append and
  // Follow stay out of it, as they are of use without any hits.
  hitButtons_.clear();
  int secondY = listTop;
  for (int id : kSecondColumn) {
    wxWindow* w = Control(id);
    if (w == nullptr || !w->IsShown()) continue;
    if (id == ids::kControlPass) {
      // Pass and Fail share one row, and Fail takes the odd pixel: a width of 85 gives Pass (85 -
      // 2) / 2 = 41 and Fail 85 - 41 - 2 = 42.
      int each = (buttonWidth - kAuditGap) / 2;
      place(w, wxRect(columnX, secondY, each, buttonHeight));
      place(Control(ids::kControlFail), wxRect(columnX + each + kAuditGap, secondY, buttonWidth - each - kAuditGap,
                                                buttonHeight));
      hitButtons_.push_back(id);
      hitButtons_.push_back(ids::kControlFail);
      secondY += buttonHeight + kButtonSpacing;
      continue;
    }
    if (id == ids::kControlAppend || id == ids::kControlFollow) {
      int h = w->GetBestSize().y;
      place(w, wxRect(columnX + kCheckIndent, secondY, buttonWidth - kCheckIndent, h));
      secondY += h + kButtonSpacing;
      continue;
    }
    place(w, wxRect(columnX, secondY, buttonWidth, buttonHeight));
    hitButtons_.push_back(id);
    secondY += buttonHeight + kButtonSpacing;
  }

  // The list fills what is left, never lower than a few lines.
  const int listHeight = std::max(client.y - kMargin - listTop, kMinListRows * (textHeight_ + 2) + 4);
  const int listWidth = std::max(20, columnX - 2 * kMargin);
  place(docList_, wxRect(kMargin, listTop, listWidth, listHeight));
  place(Control(ids::kControlListFrame),
        wxRect(kMargin / 2, listTop - kMargin / 2, listWidth + kMargin, listHeight + kMargin));
  // The bottom of the whole content, with the offset added back. The list's least height can push
  // it past the window: with a text height of 16 that is 4 * 18 + 4 = 76, so a list starting at
  // 260 ends at 336 in a window 300 high, and UpdateScrollBar gets 36 to scroll.
  listBottom_ = std::max(listTop + listHeight, secondY) + scrollOffset_;
  if (scrollBar_ != nullptr && scrolling) scrollBar_->SetSize(width, 0, scrollWidth, client.y);
}

void CFolderDlg::UpdateScrollBar() {
  if (scrollBar_ == nullptr) return;
  int clientHeight = GetClientSize().y;
  scrollMax_ = std::max(0, listBottom_ - clientHeight);
  const bool shown = scrollMax_ > 0;
  // The bar takes width from the content, so a change calls for a new layout. The bar is shown or
  // hidden first, because LayoutControls asks it whether it is there.
  if (shown != scrollBar_->IsShown()) {
    scrollBar_->Show(shown);
    LayoutControls();
  }
  // The bar works in percent, not pixels: a range of 110 less the thumb of 10 leaves positions 0
  // to 100. An offset of 18 out of 36 puts the thumb at 50.
  if (shown) scrollBar_->SetScrollbar(scrollMax_ > 0 ? scrollOffset_ * 100 / scrollMax_ : 0, 10, 110, 10);
}

void CFolderDlg::OnSize(wxSizeEvent& event) {
  event.Skip();
  if (!initialised_) return;
  // A new size starts again at the top, as the old offset may lie beyond what the new size has to
  // scroll. The layout comes next because UpdateScrollBar needs its listBottom_.
  scrollOffset_ = 0;
  LayoutControls();
  UpdateScrollBar();
}

void CFolderDlg::OnScroll(wxScrollEvent& event) { OnVScroll(event.GetEventType(), event.GetPosition()); }

void CFolderDlg::OnVScroll(wxEventType kind, int position) {
  // A line is 5 pixels and a page four fifths of the window, 240 of 300, so some of the old view
  // stays in sight. A thumb position is a percentage: 50 with 36 to scroll gives 18.
  int client = GetClientSize().y;
  int offset = scrollOffset_;
  if (kind == wxEVT_SCROLL_LINEUP) offset -= kScrollLine;
  else if (kind == wxEVT_SCROLL_LINEDOWN) offset += kScrollLine;
  else if (kind == wxEVT_SCROLL_PAGEUP) offset -= client * 4 / 5;
  else if (kind == wxEVT_SCROLL_PAGEDOWN) offset += client * 4 / 5;
  else if (kind == wxEVT_SCROLL_THUMBTRACK || kind == wxEVT_SCROLL_THUMBRELEASE) offset = scrollMax_ * position / 100;
  else if (kind == wxEVT_SCROLL_TOP) offset = 0;
  else if (kind == wxEVT_SCROLL_BOTTOM) offset = scrollMax_;
  // Steps past either end stop there, and an unchanged offset returns below without a layout. A
  // thumb release that repeats the last track position therefore costs nothing.
  offset = std::clamp(offset, 0, scrollMax_);
  if (offset == scrollOffset_) return;
  scrollOffset_ = offset;
  LayoutControls();
  if (scrollBar_ != nullptr && scrollMax_ > 0) scrollBar_->SetThumbPosition(scrollOffset_ * 100 / scrollMax_);
}

void CFolderDlg::ShowOperatorControls(GuiCriteriaRow& row) {
  // Rows without a range have one value form and keep it visible. In the others a list operator
  // shows the list entry alone, a range operator shows both values with the word between them, and
  // the rest show just the first value.
  if (!row.hasRange()) return;
  if (row.first != nullptr) row.first->Show(!row.listOperator());
  if (row.second != nullptr) row.second->Show(row.rangeOperator());
  if (row.andLabel != nullptr) row.andLabel->Show(row.rangeOperator());
  if (row.list != nullptr) row.list->Show(row.listOperator());
}

void CFolderDlg::EnableHitButtons(bool enable) {
  for (int id : hitButtons_)
    if (wxWindow* w = Control(id)) w->Enable(enable);
}

// ---- Clear and defaults ----

void CFolderDlg::OnClear() {
  for (auto& row : rows_) {
    // Clearing touches values only: fixed rows keep theirs and each row keeps its operator.
    // OnRestoreDefaults is the one that resets operators.
    if (row->fixed) continue;
    const char kind = row->kind();
    if (row->choice != nullptr) {
      row->choice->SetSelection(wxNOT_FOUND);
    } else if (kind == QVR_CRIT_SEGMENT) {
      // A segment row goes back to its default instead of becoming empty, since a search takes its
      // segment from the row.
      SetSegmentDefault(row->field);
    } else {
      for (wxWindow* w : {row->first, row->second, row->list}) SetValueText(w, "");
    }
  }
  FocusFirstField();
}

void CFolderDlg::OnRestoreDefaults() {
  auto defaultText = [this](int field, int which) -> std::string {
    if (GuiLogon().session == nullptr) return {};
    // The last argument picks the value: 0 for the first or the list, 1 for the upper end of a
    // range.
    const char* text = QvrCs_GetFieldDefaultText(GuiLogon().session, folder_, field, which);
    return text != nullptr ? text : "";
  };
  for (auto& row : rows_) {
    if (row->criterion == nullptr) continue;
    row->op = row->criterion->defaultOp;
    row->operatorButton->SetLabel(fromUtf8(GuiGetOperatorText(row->op)));
    const std::string text = defaultText(row->field, 0);
    switch (row->kind()) {
      case QVR_CRIT_CHOICE:
        if (row->choice != nullptr) {
          row->choice->SetSelection(text.empty() ? wxNOT_FOUND : row->choice->FindString(fromUtf8(text), true));
          // The default text may happen to equal the caption of the empty entry. That entry has
          // null data, and the box is then left with nothing selected.
          if (row->choice->GetSelection() != wxNOT_FOUND &&
              row->choice->GetClientData(static_cast<unsigned>(row->choice->GetSelection())) == nullptr)
            row->choice->SetSelection(wxNOT_FOUND);
        } else {
          // A fixed choice row has no choice box; its value is a static text.
          SetValueText(row->first, text);
        }
        break;
      case QVR_CRIT_SEGMENT:
        SetSegmentDefault(row->field);
        break;
      case QVR_CRIT_ONE_CHAR:
        if (row->choice != nullptr) row->choice->SetSelection(wxNOT_FOUND);
        break;
      default:
        // The default goes into the single value and the list alike, so it is there whichever
        // operator the user picks next.
        SetValueText(row->first, text);
        SetValueText(row->list, text);
        if (row->second != nullptr) SetValueText(row->second, defaultText(row->field, 1));
        break;
    }
    // Has to come after row->op was reset, because the operator decides which controls are
    // visible.
    ShowOperatorControls(*row);
  }
  FocusFirstField();
}

void CFolderDlg::SetSegmentDefault(int field) {
  GuiCriteriaRow* row = RowOfField(field);
  if (row == nullptr || row->criterion == nullptr) return;
  std::string text;
  if (GuiLogon().session != nullptr) {
    const char* t = QvrCs_GetFieldDefaultText(GuiLogon().session, folder_, field, 0);
    text = t != nullptr ? t : "";
  }
  SetValueText(row->first, text);
  row->segment = nullptr;
  const QvrCriterion& c = *row->criterion;
  if (c.segmentCount <= 0 || c.segments == nullptr) return;
  // The default comes as text while the search needs a segment record, so the record is found by
  // comparing each segment's formatted date with the text.
  for (int k = 0; k < c.segmentCount; ++k) {
    const char* date = GuiLogon().session != nullptr ? QvrCs_FormatSegmentDate(GuiLogon().session, &c.segments[k]) : nullptr;
    if (date != nullptr && text == date) {
      row->segment = &c.segments[k];
      return;
    }
  }
  // No date matched, so the last segment is taken: index 2 of three. The entry goes on showing the
  // default text, not this segment's date.
  row->segment = &c.segments[c.segmentCount - 1];
}

// ---- Focus ----

void CFolderDlg::FocusFirstField() {
  if (rows_.empty()) return;
  for (auto& row : rows_)
    if (!row->fixed) {
      FocusRowValue(row->field, false);
      return;
    }
  // All rows are fixed. Static texts don't accept the focus, so this normally does no more than
  // remember the first row's control.
  FocusRowValue(rows_.front()->field, false);
}

void CFolderDlg::FocusRowValue(int field, bool second) {
  GuiCriteriaRow* row = RowOfField(field);
  if (row == nullptr) return;
  wxWindow* target = row->first;
  // The order matters: with a list operator the other values are hidden, and a choice row has just
  // one value, so second counts only for a row that shows separate values.
  if (row->listOperator() && row->list != nullptr) target = row->list;
  else if (row->choice != nullptr) target = row->choice;
  else if (second && row->second != nullptr) target = row->second;
  // Remembered even if the control can't take the focus right now, so that RestoreFocus can go
  // there later.
  refocus_ = target;
  if (target != nullptr && target->IsShownOnScreen() && target->AcceptsFocus()) target->SetFocus();
}

void CFolderDlg::FocusDocList() {
  // Enter now views the selected hits. Moving into a value field or a choice box makes Search the
  // default again.
  SetDefaultButton(ids::kControlView);
  if (docList_ != nullptr) {
    refocus_ = docList_;
    if (docList_->IsShownOnScreen()) docList_->SetFocus();
  }
}

void CFolderDlg::RestoreFocus() {
  if (refocus_ != nullptr && refocus_->IsShownOnScreen()) refocus_->SetFocus();
}

void CFolderDlg::ValueEditFocused(wxWindow* edit) {
  // Kept after the focus has moved on: PreTranslateChar uses it to decide whether character 23
  // applies to a list entry.
  lastValueEdit_ = edit;
  refocus_ = edit;
  if (settingDefault_) return;
  settingDefault_ = true;
  SetDefaultButton(ids::kControlSearch);
  settingDefault_ = false;
}

void CFolderDlg::ChoiceFocused(GuiChoiceBox* box) {
  lastChoice_ = box;
  refocus_ = box;
  if (settingDefault_) return;
  settingDefault_ = true;
  SetDefaultButton(ids::kControlSearch);
  settingDefault_ = false;
}

void CFolderDlg::ChoiceClosed(GuiChoiceBox* box) {
  if (box != nullptr) box->DropEmptyChoice();
}

void CFolderDlg::ListValueFull(wxWindow* edit) {
  GuiCriteriaRow* row = RowOfControl(edit);
  // Only the list entry of a row has this limit message; a call for another control is ignored.
  if (row == nullptr || edit != row->list) return;
  const char* name = QvrCs_GetFieldName(folder_, row->field);
  GuiShowMessage(ids::kTextListValueFull,
                 {GuiArgValue(static_cast<long>(kGuiListValueLimit)), GuiArgText(name != nullptr ? name : "")});
  if (edit->IsShownOnScreen()) edit->SetFocus();
}

// ---- Commands ----

bool CFolderDlg::ButtonUsable(int id) const {
  // When commands are sent to the program, buttons work even if they are hidden or disabled.
  // Otherwise the visible state decides, for the mouse and for the Enter key alike.
  if (GuiCommandDriven()) return true;
  wxWindow* w = Control(id);
  return w != nullptr && w->IsShown() && w->IsEnabled();
}

void CFolderDlg::OnButton(wxCommandEvent& event) {
  const int id = event.GetId();
  auto* source = dynamic_cast<wxWindow*>(event.GetEventObject());
  // Row buttons: the clicked one tells the field; a command sent without
  // one uses the field whose button had the focus last.
  if (id == kGuiRowOperatorId || id == kGuiRowValueListId) {
    if (auto* b = dynamic_cast<GuiOperatorButton*>(source)) operatorField_ = b->Field();
    if (auto* b = dynamic_cast<GuiValueListButton*>(source)) valueListField_ = b->Field();
    if (id == kGuiRowOperatorId) OnOperatorButton();
    else OnValueListButton();
    return;
  }
  if (id == wxID_CANCEL) {
    OnCancelCommand();
    return;
  }
  // Row buttons and cancel were dealt with above because this check looks controls up by id, and
  // the rows share theirs.
  if (!ButtonUsable(id)) return;
  switch (id) {
    case ids::kControlSearch: OnSearch(); break;
    case ids::kControlClear: OnClear(); break;
    case ids::kControlDefaults: OnRestoreDefaults(); break;
    case ids::kControlClose: OnCancelCommand(); break;
    case ids::kControlView: OnView(); break;
    case ids::kControlPrint: OnPrint(); break;
    case ids::kControlSort: OnSort(); break;
    case ids::kControlPass: AuditSelected(false); break;
    case ids::kControlFail: AuditSelected(true); break;
    case ids::kControlAnd:
    case ids::kControlOr:
      or_ = id == ids::kControlOr;
      // A click has moved the radio already; a sent command has not, so the radio is set to agree
      // with or_.
      if (auto* radio = dynamic_cast<wxRadioButton*>(Control(id)); radio != nullptr && !radio->GetValue())
        radio->SetValue(true);
      break;
    case ids::kControlAppend:
    case ids::kControlFollow: {
      bool& flag = id == ids::kControlAppend ? append_ : follow_;
      auto* box = dynamic_cast<wxCheckBox*>(Control(id));
      // A click has set the box already; a sent command toggles it.
      if (box != nullptr && source == box) {
        flag = box->GetValue();
      } else {
        flag = !flag;
        if (box != nullptr) box->SetValue(flag);
      }
      break;
    }
    default:
      // Ids that are not user buttons give -1 and are dropped, as is a press while no report is
      // installed. The report gets the caption index, 0 to 9.
      if (int item = userIndex(id); item >= 0 && userButtonReport()) userButtonReport()(item);
      break;
  }
}

void CFolderDlg::OnMenuCommand(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kGuiToMainWindowCommand:
      if (CMainFrame* frame = GuiMainFrame()) frame->SetFocus();
      break;
    case kGuiCmdPrintBusy:
      // The window stays disabled until kGuiCmdPrintDone arrives, so each busy command needs its
      // done command. OnSetCursor reads the flag to keep the wait cursor.
      printBusy_ = true;
      SetCursor(wxCursor(wxCURSOR_WAIT));
      Enable(false);
      break;
    case kGuiCmdPrintDone:
      printBusy_ = false;
      SetCursor(wxNullCursor);
      Enable(true);
      break;
    default:
      event.Skip();
      break;
  }
}

void CFolderDlg::OnSetCursor(wxSetCursorEvent& event) {
  if (printBusy_) {
    event.SetCursor(wxCursor(wxCURSOR_WAIT));
    return;
  }
  event.Skip();
}

bool CFolderDlg::PreTranslateChar(int character) {
  // Pairs of a control character and the frame command it sends. The characters count from Ctrl+A
  // as 1, so 2 is Ctrl+B and 25 is Ctrl+Y; 10 is what OnCharHook makes of Ctrl+Enter.
  static const std::pair<int, int> kKeys[] = {{2, 32804},  {7, 32802},  {10, 57606}, {17, 32769}, {19, 59393},
                                              {20, 59392}, {22, 32803}, {23, 32805}, {25, 32779}};
  for (auto [key, command] : kKeys) {
    if (key != character) continue;
    // Character 23 needs a list to work on: the value field focused last must be its row's list
    // entry, with a list operator in force. Otherwise false lets the key go its usual way.
    if (key == 23) {
      GuiCriteriaRow* row = RowOfControl(lastValueEdit_);
      if (row == nullptr || lastValueEdit_ != row->list || !row->listOperator()) return false;
    }
    if (CMainFrame* frame = GuiMainFrame()) {
      wxCommandEvent sent(wxEVT_MENU, command);
      sent.SetEventObject(frame);
      frame->GetEventHandler()->ProcessEvent(sent);
    }
    return true;
  }
  return false;
}

namespace {

// The letter after a label's single '&', lower case; 0 when it has none.
int accessKey(const wxString& label) {
  // A doubled '&' stands for the character itself and is skipped as a pair: "A && &B" gives b. The
  // loop stops one short of the end, so a trailing '&' has no letter.
  for (size_t i = 0; i + 1 < label.length(); ++i) {
    if (label[i] != '&') continue;
    if (label[i + 1] == '&') {
      ++i;
      continue;
    }
    const int c = static_cast<int>(label[i + 1].GetValue());
    // Only ASCII letters are lowered; others are compared as they are.
    return c < 128 ? QvrOs_CharToLower(c) : c;
  }
  return 0;
}

wxWindow* controlWithAccessKey(wxWindow* parent, int letter) {
  for (wxWindow* child : parent->GetChildren()) {
    // Hidden and disabled controls are passed over together with all they contain, so a key can't
    // press what a click could not. The walk goes depth first, and the first of several controls
    // with the same letter wins.
    if (!child->IsShown() || !child->IsEnabled() || child->IsTopLevel()) continue;
    if ((dynamic_cast<wxButton*>(child) != nullptr || dynamic_cast<wxCheckBox*>(child) != nullptr ||
         dynamic_cast<wxRadioButton*>(child) != nullptr) &&
        accessKey(child->GetLabel()) == letter)
      return child;
    if (wxWindow* inner = controlWithAccessKey(child, letter)) return inner;
  }
  return nullptr;
}

}  // namespace

// Alt and a letter presses this window's button, ticks its box or chooses
// its option before the menu bar's title of the same letter is opened, as a
// dialog's keys come first: the toolkit gives the menu bar the first turn, so
// Alt+D opened the Document menu rather than pressing Defaults.
bool CFolderDlg::PressAccessKey(int letter) {
  wxWindow* control = controlWithAccessKey(this, letter);
  if (control == nullptr) return false;
  if (auto* box = dynamic_cast<wxCheckBox*>(control)) {
    // Setting the box from code sends no event, so one is built below. It names the box as its
    // source, which makes OnButton read the new value instead of toggling the flag a second time.
    box->SetValue(!box->GetValue());
    wxCommandEvent ticked(wxEVT_CHECKBOX, box->GetId());
    ticked.SetEventObject(box);
    ticked.SetInt(box->GetValue() ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(ticked);
  } else if (auto* option = dynamic_cast<wxRadioButton*>(control)) {
    option->SetValue(true);
    wxCommandEvent chosen(wxEVT_RADIOBUTTON, option->GetId());
    chosen.SetEventObject(option);
    chosen.SetInt(1);
    option->GetEventHandler()->ProcessEvent(chosen);
  } else {
    wxCommandEvent pressed(wxEVT_BUTTON, control->GetId());
    pressed.SetEventObject(control);
    control->GetEventHandler()->ProcessEvent(pressed);
  }
  return true;
}

void CFolderDlg::OnCharHook(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  // The test for key < 128 comes before isalnum, which must not be given the large codes of
  // function and arrow keys. If no control has the letter the key is skipped further on and the
  // menu bar gets its turn.
  if (event.GetModifiers() == wxMOD_ALT && key < 128 && std::isalnum(key) &&
      PressAccessKey(QvrOs_CharToLower(key)))
    return;
  // Ctrl with Alt is left out, as keyboards with AltGr may report it that way for ordinary
  // characters. Ctrl+G becomes 'G' - 'A' + 1 = 7 below.
  if (event.ControlDown() && !event.AltDown()) {
    int character = 0;
    if (key >= 'A' && key <= 'Z') character = key - 'A' + 1;
    else if (key >= 'a' && key <= 'z') character = key - 'a' + 1;
    else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) character = 10;
    if (character != 0 && PreTranslateChar(character)) return;
  }
  if (key == WXK_ESCAPE && !event.HasAnyModifiers()) {
    OnCancelCommand();
    return;
  }
  event.Skip();
}

// ---- Audit ----

void CFolderDlg::AuditSelected(bool fail) {
  const int selected = docList_ != nullptr ? docList_->GetSelectedCount() : 0;
  if (selected == 0 || selected > kGuiAuditMostRows) {
    if (selected == 0) GuiShowMessage(ids::kTextNothingSelected);
    else GuiShowMessage(ids::kTextTooManySelected, {GuiArgValue(kGuiAuditMostRows)});
    FocusDocList();
    return;
  }
  const GuiAuditFolder* audit = auditRecord(FolderName());
  if (audit == nullptr) return;
  int field = -1;
  // The audit record names its field, while the update wants an index. The loop ends at the first
  // field with that name.
  for (int f = 0; f < folder_->fieldCount && field < 0; ++f) {
    const char* name = QvrCs_GetFieldName(folder_, f);
    if (name != nullptr && audit->auditField == name) field = f;
  }
  if (field < 0) {
    GuiShowMessage(ids::kTextNoAuditField, {GuiArgText(audit->auditField.c_str())});
    return;
  }
  GuiBeginWait(true, ids::kTextOpeningFolder);
  // Reset so that the test inside the loop sees only errors shown during this run.
  GuiMsgFlags().errorShown = false;
  const std::string& value = fail ? audit->failValue : audit->passValue;
  for (int row : docList_->GetSelectedRows()) {
    QvrHit* hit = docList_->GetRowHit(row);
    if (hit == nullptr) continue;
    // The hit goes in by address, and RowUpdated below gets the pointer as the call left it.
    QvrResult result = QvrCs_UpdateHitValues(GuiLogon().session, folder_, &hit, field, value.c_str());
    // A notice counts as success. Any other result is reported and ends the loop; the rows before
    // it keep their new value.
    if (result.severity != QVR_SEV_OK && result.severity != QVR_SEV_NOTICE) {
      GuiReportResult(&result);
      break;
    }
    docList_->RowUpdated(row, hit);
    if (GuiMsgFlags().errorShown) break;
  }
  GuiEndWait();
}

// ---- Closing ----

void CFolderDlg::SetAppendFlag(bool append) {
  append_ = append;
  if (auto* box = dynamic_cast<wxCheckBox*>(Control(ids::kControlAppend))) box->SetValue(append);
}

void CFolderDlg::OnCancelCommand() {
  // The checks come in order: the hook may take the command over entirely, then the switch may
  // forbid closing except to sent commands, and only then is the user asked.
  if (GuiHooks().cancelFolder && GuiHooks().cancelFolder(this)) return;
  if (ClientSwitches.noFolderClose != 0 && !GuiCommandDriven()) return;
  if (!GuiConfirmCloseFolder(this)) return;
  QvrHandle* s = GuiLogon().session;
  if (s == nullptr || folder_ == nullptr) return;
  // The folder-closed hook takes this window down (after this call returns).
  QvrCs_CloseFolder(s, folder_, ClientSwitches.freeFoldersOnClose);
  // Counts the logon's folders that are not open, the one just closed among them. With 5 folders
  // and 3 still open that is 2, so there is another one to offer; with 1 there is only the folder
  // the user has just left.
  const int notOpen = GuiLogon().folderCount - QvrCs_GetOpenFolderCount(s);
  if (notOpen > 1 && ClientSwitches.noAutoLogon == 0) {
    // Queued, not processed here, so the command runs after this handler has returned and the
    // window can go.
    if (CMainFrame* frame = GuiMainFrame()) wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, kGuiCmdOpenFolder));
  }
}

// True means the close may go on. The question comes only if a document of this very folder is
// open and confirmations are not switched off.
bool GuiConfirmCloseFolder(CFolderDlg* window) {
  if (window == nullptr || window->Folder() == nullptr || GuiLogon().session == nullptr) return true;
  if (ClientSwitches.noConfirm != 0) return true;
  bool open = false;
  for (QvrOpenDoc* d = QvrCs_GetFirstOpenDoc(GuiLogon().session); d != nullptr && !open; d = QvrCs_GetNextOpenDoc(d))
    open = QvrCs_GetDocFolder(d) == window->Folder();
  if (!open) return true;
  std::string name = window->FolderName();
  if (GuiConfirm(gui_ids::kTextCloseFolderQuestion, {GuiArgText(name.c_str())}, false)) return true;
  if (window->IsShown()) window->SetFocus();
  return false;
}

// ---- Activation ----

CFolderDlg* GuiActiveFolder() { return dynamic_cast<CFolderDlg*>(GuiActiveFolderWindow()); }

std::vector<CFolderDlg*> GuiFolderWindows() {
  std::vector<CFolderDlg*> out;
  if (GuiLogon().session == nullptr) return out;
  for (QvrFolder* f = QvrCs_GetFirstOpenFolder(GuiLogon().session); f != nullptr; f = QvrCs_GetNextOpenFolder(f))
    if (CFolderDlg* w = CFolderDlg::FromFolder(f)) out.push_back(w);
  return out;
}

void GuiHideFolderWindow(CFolderDlg* window) {
  if (window == nullptr || !window->IsShown()) return;
  window->Hide();
}

void GuiSetActiveFolderWindow(CFolderDlg* window, bool place) {
  CFolderDlg* previous = GuiActiveFolder();
  CFolderDlg* toHide = nullptr;
  if (window != previous) {
    // The old window is hidden at the very end, once the new one is up, so the frame does not show
    // an empty place between them. With no new window it is left alone; folderClosed hides its
    // own.
    if (window != nullptr && previous != nullptr && previous->IsShown()) toHide = previous;
    GuiSetActiveFolderWindow(static_cast<wxWindow*>(window));
    // The active folder's item shows text 9033 and the check mark.
    GuiRebuildFolderMenu();
  }
  if (place && window != nullptr) GuiShowActiveFolderWindow();
  if (toHide != nullptr) GuiHideFolderWindow(toHide);
}

// ---- Hooks ----

namespace {

// The index counts from 0 in the order of the open folders. One past the end gives null, which
// FromFolder accepts.
QvrFolder* openFolderAt(int index) {
  if (GuiLogon().session == nullptr || index < 0) return nullptr;
  QvrFolder* f = QvrCs_GetFirstOpenFolder(GuiLogon().session);
  for (int k = 0; f != nullptr && k < index; ++k) f = QvrCs_GetNextOpenFolder(f);
  return f;
}

void focusActive() {
  CFolderDlg* w = GuiActiveFolder();
  if (w == nullptr) return;
  if (w->GetHitCount() > 0) w->FocusDocList();
  else w->FocusFirstField();
}

bool folderClosed(QvrFolder* folder) {
  CFolderDlg* window = CFolderDlg::FromFolder(folder);
  if (window == nullptr) return false;
  // Comes first, while the folder's records are still valid. It also cuts the link to the window,
  // so a search for the next window can't come back with the one that is closing.
  window->FreeRows();
  GuiFrameCommands().lastFolderWindow = window->FolderListIndex();
  folder->userData = nullptr;
  const bool wasShown = window->IsShown();
  if (GuiActiveFolder() == window) {
    CFolderDlg* next = nullptr;
    // While all folders are being closed no successor is chosen, as it would only be shown to be
    // closed in its turn.
    if (!GuiClosingAllFolders() && GuiLogon().session != nullptr) next = CFolderDlg::FromFolder(QvrCs_GetLastOpenFolder(GuiLogon().session));
    const bool noDocs = GuiLogon().session == nullptr || QvrCs_GetOpenDocCount(GuiLogon().session) == 0;
    // The next window always becomes the active one, but it is brought up only if the closed one
    // was visible or no document is left open. Otherwise it stays in the background behind the
    // documents.
    GuiSetActiveFolderWindow(next, next != nullptr && (wasShown || noDocs));
  }
  window->Hide();
  // The window may be the one whose Close is running: it goes once that returns.
  if (wxTheApp != nullptr) wxTheApp->ScheduleForDestruction(window);
  else delete window;
  return true;
}

}  // namespace

void GuiInstallFolderWindowHooks() {
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  frame.createFolderWindow = [](QvrFolder* folder) {
    auto* window = new CFolderDlg;
    if (!window->Create(folder)) {
      // Only a link to this window is cut; one that belongs to another window must survive.
      if (folder != nullptr && folder->userData == window) folder->userData = nullptr;
      window->Destroy();
      return false;
    }
    // A window that did not come up goes with its folder, which the frame closes.
    if (!window->Initialised()) return false;
    GuiSetActiveFolderWindow(window, true);
    // Has to follow the activation, because FocusRowValue sets the focus only on a control that is
    // on the screen.
    window->FocusFirstField();
    return true;
  };
  frame.activateFolderWindow = [](QvrFolder* folder) {
    CFolderDlg* window = CFolderDlg::FromFolder(folder);
    if (window == nullptr) return false;
    GuiSetActiveFolderWindow(window, true);
    window->FocusFirstField();
    return true;
  };
  frame.activateOpenFolder = [](int index) {
    CFolderDlg* window = CFolderDlg::FromFolder(openFolderAt(index));
    if (window == nullptr) return;
    GuiSetActiveFolderWindow(window, true);
    // Going back to an open folder puts the focus on its hits if it has any. A new window, which
    // has none yet, starts in the first field instead.
    focusActive();
  };
  frame.focusFolderWindow = [] { focusActive(); };
  // The count pane and the commands that need hits or a selection read the
  // active folder window's list.
  GuiFrameStateHooksTable().folderFacts = [](GuiFrameConditions& c) {
    CFolderDlg* w = GuiActiveFolder();
    if (w == nullptr) return;
    c.hits = w->GetHitCount();
    c.selected = w->DocList() != nullptr ? w->DocList()->GetSelectedCount() : 0;
  };
  frame.recreateDocLists = [] {
    for (CFolderDlg* w : GuiFolderWindows()) w->RecreateDocList();
  };
  GuiAppHooks& app = GuiHooks();
  app.folderClosed = [](QvrFolder* folder) { return folderClosed(folder); };
  app.layoutFolderWindow = [](wxWindow* window) {
    if (auto* w = dynamic_cast<CFolderDlg*>(window)) w->LayoutControls();
  };
  app.invalidateFolderWindows = [] {
    for (CFolderDlg* w : GuiFolderWindows()) w->Refresh();
  };
  // These names, activeIndex below and openFolderAt walk the same list in the same order, so an
  // index means the same folder in all three. Folders without a window or a name still get an
  // entry, as leaving one out would shift those after it.
  GuiOpenFolders().names = [] {
    std::vector<std::string> names;
    if (GuiLogon().session == nullptr) return names;
    for (QvrFolder* f = QvrCs_GetFirstOpenFolder(GuiLogon().session); f != nullptr; f = QvrCs_GetNextOpenFolder(f)) {
      const char* name = QvrCs_GetFolderName(f);
      names.emplace_back(name != nullptr ? name : "");
    }
    return names;
  };
  GuiOpenFolders().activeIndex = [] {
    CFolderDlg* active = GuiActiveFolder();
    if (active == nullptr || GuiLogon().session == nullptr) return -1;
    int k = 0;
    for (QvrFolder* f = QvrCs_GetFirstOpenFolder(GuiLogon().session); f != nullptr; f = QvrCs_GetNextOpenFolder(f), ++k)
      if (f == active->Folder()) return k;
    return -1;
  };
}

// A document's next and previous hit, a second window and a find-all
// listing are opened from its folder's window.
[[maybe_unused]] const bool kViewHostHits = [] {
  // The constant exists to run this function when the program's statics are initialised, so the
  // table needs no install call.
  GuiViewHost& host = GuiViewHostTable();
  host.hasHitList = [](QvrFolder* folder) {
    CFolderDlg* window = CFolderDlg::FromFolder(folder);
    return window != nullptr && window->DocList() != nullptr;
  };
  host.viewHit = [](QvrFolder* folder, QvrHit* hit) {
    CFolderDlg* window = CFolderDlg::FromFolder(folder);
    if (window == nullptr) return false;
    CDocList* list = window->DocList();
    // True says that the folder has a window, not that a document was opened: without a list or a
    // hit nothing is viewed.
    if (list == nullptr || hit == nullptr) return true;
    // The old selection goes first, so that the given hit is the one row selected when OnView
    // runs.
    for (int row : list->GetSelectedRows()) list->SelectRow(row, false);
    list->SelectHit(hit, true);
    window->OnView();
    return true;
  };
  return true;
}();
