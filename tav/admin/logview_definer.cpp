/*
 * Runs the definer window from the choice of a sample file to the question at its end. The start
 * opens the sample with the record settings of the application sheet, builds the bars and
 * commands, and then loads the first view holder's option text into the shared layout. Selection
 * notices from the sample decide which definitions are open to the user, and the commands and the
 * context menu lead to dialogs that edit the shared layout in place. On Yes the layout goes into
 * the first holder's working text and the sheet's options, and only after that does the teardown
 * empty the field list and close the sample.
 */
#include "tav/admin/logview_definer.h"

#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/ui/commands.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/menus.h"
#include "platform/ui/message_box.h"
#include "platform/ui/screen_fit.h"
#include "platform/ui/status_panes.h"

#include "tav/admin/appl_sheet.h"
#include "tav/admin/appl_view_pages.h"
#include "tav/admin/indexer_window_common.h"
#include "tav/admin/routines.h"
#include "tav/admin/sample_viewer_commands.h"
#include "tav/admin/text_viewer.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"

namespace {

// Set before start() runs, and cleared by a failed start, by finish() or by the destructor, so
// Running() gives null outside a run.
CLogViewDefinerDlg* gLvdRunning = nullptr;

// Section and key of the saved window rectangle: finish() writes it as left,top,right,bottom and
// start() parses it in that order.
constexpr const char* kLvdMisc = "Misc";
constexpr const char* kLvdWindowSize = "ADM_INDEXERSIZE";
// Variable and stream samples are cut into records of at most this many
// characters.
constexpr int32_t kLvdRecordLength = 132;

}  // namespace

// The one layout object. Resets and loads assign into it rather than replacing it, so a reference
// taken earlier stays valid but sees the new contents.
LogViewLayout& AdmLogViewLayout() {
  static LogViewLayout layout;
  return layout;
}

// Builds a fresh layout, so the dialog modes and the header mode have their defaults. Negative row
// counts become 0, and the "defined" flags follow from the counts. With 2 page header rows and 1
// field header row, fieldHeaderFirstRow is 3 and firstDataRow() gives 4.
LogViewLayout AdmReadLogViewLayout(const char* text) {
  LogViewLayout l;
  l.pageHeaderRows = std::max(QvrOpt_GetPageHeaderRows(text), 0);
  l.pageHeaderDefined = l.pageHeaderRows > 0 ? 1 : 0;
  l.fieldHeaderRows = std::max(QvrOpt_GetFieldHeaderRows(text), 0);
  l.fieldHeaderDefined = l.fieldHeaderRows > 0 ? 1 : 0;
  l.fieldHeaderFirstRow = l.pageHeaderRows + 1;
  l.valueRow = QvrOpt_GetValueRow(text);
  l.valueColumn = QvrOpt_GetValueColumn(text);
  l.valueText = QvrOpt_GetValueText(text).substr(0, adm_lvdef::kMaxValueText);
  l.valueDefined = l.valueText.empty() ? 0 : 1;
  // The count can shorten the list but not pad it: count 3 with five layouts keeps three, count 3
  // with two layouts keeps two. Layouts that cannot be had leave the list empty.
  const int32_t count = QvrOpt_GetFieldCount(text);
  if (count > 0) {
    std::vector<QvrFieldLayout> all = QvrOpt_GetFieldLayouts(text).value_or(std::vector<QvrFieldLayout>{});
    all.resize(std::min(all.size(), static_cast<size_t>(count)));
    l.fields = std::move(all);
  }
  return l;
}

void AdmWriteLogViewLayout(const LogViewLayout& l, std::string& text) {
  QvrOpt_SetPageHeaderRows(text, l.pageHeaderRows);
  QvrOpt_SetFieldHeaderRows(text, l.fieldHeaderRows);
  QvrOpt_SetValueRow(text, l.valueRow);
  QvrOpt_SetValueColumn(text, l.valueColumn);
  QvrOpt_SetValueText(text, l.valueText);
  // An empty field list is handed over as count 0 with a null pointer.
  QvrOpt_SetFieldLayouts(text, static_cast<int>(l.fields.size()), l.fields.empty() ? nullptr : l.fields.data());
}

// Starts from a holder's saved copy when there is one, so that a second deletion builds on the
// first. The working text is left alone, and a holder whose text did not change gets no saved
// copy.
void AdmRenumberDefinerViews(CApplSheet& sheet, int removed) {
  for (AdmApplViewEntry& holder : sheet.holders()) {
    std::string text = holder.saved.value_or(holder.working);
    if (AdmRenumberViewFieldsInText(text, removed)) holder.saved = std::move(text);
  }
}

// ---- The window -----------------------------------------------------------------------------

CLogViewDefinerDlg::CLogViewDefinerDlg(wxWindow* parent, CApplSheet* sheet)
    : Dialog(adm_lvdef::kTemplate, parent), sheet_(sheet) {}

// finish() has normally destroyed the list and set the pointer to null already; this covers the
// ways out that do not pass through it.
CLogViewDefinerDlg::~CLogViewDefinerDlg() {
  if (list_ != nullptr) list_->Destroy();
  list_ = nullptr;
  if (gLvdRunning == this) gLvdRunning = nullptr;
}

CLogViewDefinerDlg* CLogViewDefinerDlg::Running() { return gLvdRunning; }

std::function<int(wxMenu*)>& CLogViewDefinerDlg::PopupHook() {
  static std::function<int(wxMenu*)> hook;
  return hook;
}

// A negative code from doModal() is replaced by endCode_, which is 0 unless start() set it to 3
// because InitGlobals() failed.
int CLogViewDefinerDlg::RunModal() {
  endCode_ = 0;
  const int code = doModal();
  return code < 0 ? endCode_ : code;
}

std::string CLogViewDefinerDlg::PaneText(int pane) const { return panes_ != nullptr ? panes_->text(pane) : ""; }

bool CLogViewDefinerDlg::OnInitDialog() {
  gLvdRunning = this;
  // start() can fail after the sample window exists, so the undoing happens here for all its early
  // returns: the running pointer, the sample and the layout.
  if (!start()) {
    gLvdRunning = nullptr;
    if (sample_ != nullptr) sample_->Close();
    AdmLogViewLayout() = LogViewLayout{};
    return false;
  }
  return true;
}

bool CLogViewDefinerDlg::start() {
  // finish() empties only the field list of the previous run, so the header and value settings are
  // reset here.
  AdmLogViewLayout() = LogViewLayout{};
  ostrell::ui::FileDialogRequest ask;
  ask.kind = ostrell::ui::FileDialogKind::Open;
  ask.filter = AdmLoadText(adm_lvdef::kTextSampleFilter);
  ask.owner = GetParent();
  const std::optional<std::string> chosen = ostrell::ui::chooseFile(ask);
  // A cancelled choice ends the run with endCode_ still 0.
  if (!chosen || chosen->empty()) return false;
  path_ = *chosen;

  CentreOnParent();
  if (!CSamplePageWnd::InitGlobals()) {
    GuiMessageBoxText("LineDocInit failed.");
    endCode_ = 3;
    return false;
  }
  wxWindow* placeholder = item(adm_lvdef::kPlaceholder);
  // The rectangle is read while the placeholder still exists; without a placeholder a fixed 760 by
  // 500 area is used.
  const wxRect place = placeholder != nullptr ? placeholder->GetRect() : wxRect(0, 0, 760, 500);
  sample_ = new CSamplePageWnd();
  if (!sample_->Create(place, this, adm_lvdef::kPlaceholder + 20000)) return false;
  if (placeholder != nullptr && placeholder->GetContainingSizer() != nullptr) {
    // The sizer must take the sample in the placeholder's position before the placeholder is
    // destroyed, or that position would be lost.
    placeholder->GetContainingSizer()->Replace(placeholder, sample_);
    placeholder->Destroy();
  }

  // The sample is read as the application's documents are.
  const AdmSyncViewInfo& v = sheet_->viewInfo;
  const char control = v.ccCode == 0 ? 'N' : v.ccCode == 2 ? 'M' : 'A';
  // Record format 0 with a record length of 80 opens as 'F' with 80, format 1 as 'V' with 132, and
  // any other value as 'S' with 132 and the sheet's delimiter. The delimiter stays empty for the
  // first two.
  char format = 'S';
  int32_t length = kLvdRecordLength;
  std::string delimiter;
  if (v.recordFormat == 0) {
    format = 'F';
    length = v.recordLength;
  } else if (v.recordFormat == 1) {
    format = 'V';
  } else {
    delimiter = sheet_->recordDelimiter;
  }
  // Passed to Open() by address; the values they hold afterwards become the zoom limits of the
  // sample commands.
  int32_t minZoom = 10, maxZoom = 1000;
  if (!sample_->Open(path_.c_str(), format, length, delimiter.c_str(), v.trc ? 1 : 0, control, v.codePage, v.lineCount,
                     &minZoom, &maxZoom, 0))
    return false;

  SetTitle(wxString::FromUTF8(path_));
  addToolBar(adm_lvdef::kToolBar);
  status_ = new wxStatusBar(this, wxID_ANY, 0);
  // The mode pane is as wide as the wider of its two texts.
  const std::string headerText = AdmLoadText(adm_lvdef::kTextHeaderMode);
  const std::string fieldText = AdmLoadText(adm_lvdef::kTextFieldMode);
  const int modeWidth = std::max(status_->GetTextExtent(wxString::FromUTF8(headerText)).x,
                                 status_->GetTextExtent(wxString::FromUTF8(fieldText)).x) + 16;
  // Panes are addressed by id and not by position, so the order here may change without touching
  // the setText() calls. The width -1 gives the message pane the space that the others leave.
  panes_ = std::make_unique<ostrell::ui::StatusPanes>(
      status_, std::vector<ostrell::ui::StatusPanes::Pane>{{adm_lvdef::kPaneMessage, -1},
                                                           {adm_lvdef::kPaneMode, modeWidth},
                                                           {adm_lvdef::kPanePage, 140},
                                                           {adm_lvdef::kPaneZoom, 90}});
  if (GetSizer() != nullptr) GetSizer()->Add(status_, 0, wxEXPAND);
  const std::string idle = AdmLoadText(adm_viewer::kTextIdle);
  panes_->setText(adm_lvdef::kPaneMessage, idle);
  for (wxWindow* child : GetChildren())
    if (auto* bar = dynamic_cast<wxToolBar*>(child))
      ostrell::ui::showCommandPrompts(bar, panes_.get(), adm_lvdef::kPaneMessage, idle);

  // Keeps the raw pointer to the panes. The member is declared after panes_ and so is destroyed
  // before it; that order must stay.
  sampleCommands_ = std::make_unique<AdmSampleCommands>(this, sample_, panes_.get(), adm_lvdef::kPaneMessage,
                                                        adm_lvdef::kPanePage, adm_lvdef::kPaneZoom, minZoom, maxZoom);
  // The list of definitions takes no clicks while a dialog is up.
  sampleCommands_->aroundDialog = [this](bool running) {
    if (list_ != nullptr) list_->Enable(!running);
  };
  sampleCommands_->askPage = [this](int32_t pages, int32_t current) -> std::optional<int32_t> {
    CLVGoToPageDlg dialog(this, pages, current);
    if (dialog.doModal() != ostrell::ui::kIdOk) return std::nullopt;
    return dialog.Chosen();
  };
  auto& c = commands();
  sampleCommands_->install(c);
  // The position in this array is the kind that OpenDefinition() takes and the index into
  // allowed_, so the three must keep the same order.
  const int definitions[4] = {adm_lvdef::kCmdPageHeader, adm_lvdef::kCmdFieldHeader, adm_lvdef::kCmdValue,
                              adm_lvdef::kCmdField};
  for (int kind = 0; kind < 4; ++kind)
    c.add(definitions[kind],
          [this, kind](int) {
            LogViewLayout& l = AdmLogViewLayout();
            // Both modes are set because the kind decides which one counts: the header and value
            // dialogs take dialogMode, the field dialog fieldDialogMode. They must be set before
            // OpenDefinition(), since the dialogs copy their mode when constructed.
            l.dialogMode = l.fieldDialogMode = adm_lvdef::kModeAdd;
            l.openedFromList = 0;
            OpenDefinition(kind);
          },
          [this, kind](int) { return allowed_[kind]; });
  c.add(adm_lvdef::kCmdMode, [this](int) { SetHeaderMode(AdmLogViewLayout().headerMode == 0); });
  c.add(adm_lvdef::kCmdFieldList, [this](int) { toggleFieldList(); });
  // Update and delete are enabled as soon as anything is defined. Whether the selection matches a
  // definition is found out when the command runs, and without a match no dialog opens.
  auto defined = [](int) { return AdmLogViewLayout().anythingDefined(); };
  c.add(adm_lvdef::kCmdUpdate, [this](int) { EditMatchingDefinition(adm_lvdef::kModeUpdate); }, defined);
  c.add(adm_lvdef::kCmdDelete, [this](int) { EditMatchingDefinition(adm_lvdef::kModeDelete); }, defined);
  Bind(EVT_SAMPLE_NOTIFY, &CLogViewDefinerDlg::onSampleNote, this);
  Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& e) {
    // Only a plain F1 is consumed here; other keys are skipped so that they reach the focused
    // control.
    if (e.GetKeyCode() == WXK_F1 && e.GetModifiers() == wxMOD_NONE)
      showHelp();
    else
      e.Skip();
  });
  // Skips the event so that the normal layout handling still takes place. The two bindings below
  // wrap this generic lambda because Bind() needs a concrete event type.
  auto follow = [this](auto& e) {
    e.Skip();
    PlaceFieldList();
  };
  Bind(wxEVT_SIZE, [follow](wxSizeEvent& e) { follow(e); });
  Bind(wxEVT_MOVE, [follow](wxMoveEvent& e) { follow(e); });

  // Where the window was last, or the whole screen.
  const char* saved = nullptr;
  char size[256];
  GuiReadProfileString(kLvdMisc, kLvdWindowSize, "", size, sizeof size, false);
  saved = size;
  int left = 0, top = 0, right = 0, bottom = 0;
  char tail = 0;
  // The extra %c catches anything after the fourth number: "10,20,810,620" converts four items and
  // is accepted as 800 by 600, while the same text followed by a letter converts five and is
  // refused. An empty entry or an inverted rectangle is refused too.
  const bool placed = std::sscanf(saved, "%d,%d,%d,%d%c", &left, &top, &right, &bottom, &tail) == 4 &&
                      right > left && bottom > top;
  sample_->SetZoom(100);
  Layout();
  if (placed) {
    // Saved on a larger screen or a monitor that is gone: back onto a screen.
    SetSize(ostrell::ui::placeOnScreen(wxRect(left, top, right - left, bottom - top)));
  } else {
    // Gives the window a normal size to return to from the maximized state.
    SetSize(wxSize(800, 600));
    Maximize(true);
  }
  sampleCommands_->refreshPanes();

  // The layout the application has so far.
  const AdmApplViewEntry& head = sheet_->holders().front();
  // The saved copy has precedence over the working text, as it does in AdmRenumberDefinerViews().
  // The sheet must have at least one holder here.
  AdmLogViewLayout() = AdmReadLogViewLayout(head.saved.value_or(head.working).c_str());
  const LogViewLayout& l = AdmLogViewLayout();
  // Opens in header mode until both headers are defined, since field positions depend on the
  // header rows.
  SetHeaderMode(!(l.pageHeaderDefined && l.fieldHeaderDefined));
  // SetHeaderMode() has just computed these flags; they are cleared so that nothing can be added
  // before a selection notice or a mode change computes them again.
  for (bool& a : allowed_) a = false;
  return true;
}

// The event id tells the kind of notice. A context notice carries its screen position as x in the
// int and y in the extra long.
void CLogViewDefinerDlg::onSampleNote(wxCommandEvent& event) {
  switch (event.GetId()) {
    case kSampleScrolled:
      if (sampleCommands_ != nullptr) sampleCommands_->refreshPanes();
      break;
    case kSampleSelected:
      UpdateDefinitionButtons();
      break;
    case kSampleContext:
      ShowContextMenu(wxPoint(event.GetInt(), static_cast<int>(event.GetExtraLong())));
      break;
    default:
      break;
  }
}

std::optional<SampleSelection> CLogViewDefinerDlg::FirstSelection() const {
  if (sample_ == nullptr || sample_->GetSelectionCount() < 1) return std::nullopt;
  SampleSelection s{};
  if (sample_->GetSelections(&s, 1) < 1) return std::nullopt;
  return s;
}

// Header definitions need header mode and start at a fixed record; value and field need field mode
// and exactly one selection. Must run after each change of layout, mode or selection, because the
// command states read the stored flags.
void CLogViewDefinerDlg::UpdateDefinitionButtons() {
  const LogViewLayout& l = AdmLogViewLayout();
  const int32_t n = sample_ != nullptr ? sample_->GetSelectionCount() : 0;
  const std::optional<SampleSelection> s = FirstSelection();
  const bool header = l.headerMode != 0;
  // A page header is refused once a field header exists, so the page header has to be defined
  // first.
  allowed_[0] = header && n > 0 && s && !l.pageHeaderDefined && !l.fieldHeaderDefined && s->record == 1;
  // The field header follows the page header directly: after 2 page header rows the selection must
  // begin at record 3.
  allowed_[1] = header && n > 0 && s && !l.fieldHeaderDefined && s->record == l.pageHeaderRows + 1;
  allowed_[2] = !header && n == 1 && s && !l.valueDefined && s->length <= static_cast<int32_t>(adm_lvdef::kMaxValueText);
  // Fields are marked on the first data row: with 2 page header rows and 1 field header row, a
  // selection at record 4 qualifies, as long as there are fewer than 30 fields.
  allowed_[3] = !header && n == 1 && s && l.fields.size() < adm_lvdef::kMaxFields && s->record == l.firstDataRow();
}

// Relies on the four command ids being consecutive and in the order of allowed_.
bool CLogViewDefinerDlg::DefinitionAllowed(int command) const {
  const int first = adm_lvdef::kCmdPageHeader;
  return command >= first && command < first + 4 && allowed_[command - first];
}

// The buttons are recomputed last, as their rules depend on the mode just stored and on the
// selection left in the sample.
void CLogViewDefinerDlg::SetHeaderMode(bool on) {
  AdmLogViewLayout().headerMode = on ? 1 : 0;
  if (sample_ != nullptr) sample_->SetSelectionMode(on ? 1 : 0);
  if (panes_ != nullptr)
    panes_->setText(adm_lvdef::kPaneMode, AdmLoadText(on ? adm_lvdef::kTextHeaderMode : adm_lvdef::kTextFieldMode));
  UpdateDefinitionButtons();
}

// list_ is looked up again after the dialog, because opening the help meanwhile destroys the list.
int CLogViewDefinerDlg::RunDialog(ostrell::ui::Dialog& dialog) {
  if (list_ != nullptr) list_->Enable(false);
  const int code = dialog.doModal();
  if (list_ != nullptr) list_->Enable(true);
  return code;
}

void CLogViewDefinerDlg::OpenDefinition(int kind) {
  switch (kind) {
    case 0: {
      CLVPageHeaderDlg d(this);
      RunDialog(d);
      break;
    }
    case 1: {
      CLVFieldHeaderDlg d(this);
      RunDialog(d);
      break;
    }
    case 2: {
      CLVValueDlg d(this);
      RunDialog(d);
      break;
    }
    case 3: {
      const LogViewLayout& l = AdmLogViewLayout();
      // The field dialog indexes the fields with fieldIndex unchecked, so a stale index has to be
      // stopped here. Add mode does not use the index.
      if (l.fieldDialogMode != adm_lvdef::kModeAdd &&
          (l.fieldIndex < 0 || l.fieldIndex >= static_cast<int32_t>(l.fields.size())))
        return;
      CLVFieldDlg d(this);
      RunDialog(d);
      break;
    }
    default:
      break;
  }
}

bool CLogViewDefinerDlg::EditMatchingDefinition(int mode) {
  LogViewLayout& l = AdmLogViewLayout();
  l.dialogMode = mode;
  l.openedFromList = 0;
  const int32_t n = sample_ != nullptr ? sample_->GetSelectionCount() : 0;
  const std::optional<SampleSelection> s = FirstSelection();
  if (!s) return false;
  if (l.headerMode != 0) {
    // The whole block must match: a page header of 2 rows is found by a selection from record 1
    // with 2 records, not by one of its rows.
    if (s->record == 1 && s->records == l.pageHeaderRows) {
      OpenDefinition(0);
      return true;
    }
    if (s->record == l.fieldHeaderFirstRow && s->records == l.fieldHeaderRows) {
      OpenDefinition(1);
      return true;
    }
    return false;
  }
  // Place, length and text must all agree, so the same text elsewhere on the page is not taken for
  // the value.
  if (s->record == l.valueRow && s->column == l.valueColumn &&
      s->length == static_cast<int32_t>(l.valueText.size()) && l.valueText == s->text) {
    OpenDefinition(2);
    return true;
  }
  if (n != 1 || s->record != l.firstDataRow()) return false;
  for (size_t i = 0; i < l.fields.size(); ++i) {
    const QvrFieldLayout& f = l.fields[i];
    // Both columns are inclusive, so a field from 10 to 14 matches a selection at column 10 with
    // length 5.
    if (f.startColumn == s->column && f.endColumn - f.startColumn + 1 == s->length) {
      l.fieldIndex = static_cast<int32_t>(i);
      l.fieldDialogMode = mode;
      OpenDefinition(3);
      return true;
    }
  }
  return false;
}

// The items take their state from the command table, so the menu and the toolbar agree on what is
// allowed.
void CLogViewDefinerDlg::ShowContextMenu(const wxPoint& screenPoint) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(adm_lvdef::kContextMenu));
  if (menu == nullptr) return;
  for (int command : {int(adm_lvdef::kCmdPageHeader), int(adm_lvdef::kCmdFieldHeader), int(adm_lvdef::kCmdValue),
                      int(adm_lvdef::kCmdField), int(adm_lvdef::kCmdUpdate), int(adm_lvdef::kCmdDelete)})
    if (wxMenuItem* item = menu->FindItem(command)) item->Enable(commands().isEnabled(command));
  if (PopupHook()) {
    const int chosen = PopupHook()(menu.get());
    if (chosen != wxID_NONE) commands().run(chosen);
    return;
  }
  // The chosen command runs once the menu is down, so that its dialog does
  // not open under a menu still on the screen.
  const int chosen = GetPopupMenuSelectionFromUser(*menu, ScreenToClient(screenPoint));
  if (chosen != wxID_NONE) CallAfter([this, chosen] { commands().run(chosen); });
}

// The list is created on first use and afterwards hidden and shown. While hidden it still receives
// added and removed entries, since FieldList() is not null.
void CLogViewDefinerDlg::toggleFieldList() {
  if (list_ == nullptr) {
    list_ = new CLVFieldListDlg(this);
    if (!list_->create()) {
      list_->Destroy();
      list_ = nullptr;
      return;
    }
    PlaceFieldList();
    // The definer keeps the keys; the list is there to look at and click.
    list_->ShowWithoutActivating();
    return;
  }
  if (list_->IsShown()) {
    list_->Hide();
    return;
  }
  PlaceFieldList();
  list_->ShowWithoutActivating();
}

void CLogViewDefinerDlg::PlaceFieldList() {
  AdmPlaceIndexerList(*this, list_);
}

void CLogViewDefinerDlg::showHelp() {
  // The help window goes over the definer, where the list would hide it.
  if (list_ != nullptr) {
    list_->Destroy();
    list_ = nullptr;
  }
  // Falls back to the help contents when the topic cannot be shown. The next use of the list
  // command builds the destroyed list again from the layout.
  if (!ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kContext, adm_lvdef::kHelpTopic))
    ostrell::ui::showHelp(GuiEnv().applicationHelpPath, ostrell::ui::HelpRequest::kContents);
}

// OK and Cancel both lead here and ask the same question; the code passed in is not used.
void CLogViewDefinerDlg::askAndEnd(int) {
  ostrell::ui::MessageBoxRequest box;
  box.text = AdmLoadText(adm_lvdef::kTextKeep);
  box.caption = GuiMessageCaption();
  box.buttons = ostrell::ui::MessageButtons::YesNoCancel;
  box.icon = ostrell::ui::MessageIcon::Question;
  box.helpId = adm_lvdef::kKeepHelp;
  box.owner = this;
  const int answer = ostrell::ui::showMessageBox(box);
  // Any other answer leaves the window open with the layout untouched.
  if (answer != ostrell::ui::kIdYes && answer != ostrell::ui::kIdNo) return;
  if (answer == ostrell::ui::kIdYes) {
    AdmApplViewEntry& head = sheet_->holders().front();
    // The saved copy holds the view field orders renumbered by deletions. It has to become the
    // working text before the layout is written, or the write would go into text with the old
    // numbering.
    if (head.saved) {
      head.working = *head.saved;
      head.saved.reset();
    }
    AdmWriteLogViewLayout(AdmLogViewLayout(), head.working);
    sheet_->options = head.working;
    AdmSampleSearchText().clear();
  }
  // Must follow the write above, because finish() empties the field list.
  finish();
  endDialog(answer == ostrell::ui::kIdYes ? ostrell::ui::kIdOk : ostrell::ui::kIdCancel);
}

// Stores edges rather than sizes: a window at x 10 with width 800 is saved with left 10 and right
// 810, which start() turns back into a width.
void CLogViewDefinerDlg::finish() {
  const wxRect r = GetRect();
  const std::string size = std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.x + r.width) +
                           "," + std::to_string(r.y + r.height);
  GuiWriteProfileEntry(kLvdMisc, kLvdWindowSize, size.c_str(), false);
  if (list_ != nullptr) {
    list_->Destroy();
    list_ = nullptr;
  }
  AdmLogViewLayout().fields.clear();
  if (sample_ != nullptr) sample_->Close();
  gLvdRunning = nullptr;
}

void CLogViewDefinerDlg::OnOK() { askAndEnd(ostrell::ui::kIdOk); }
void CLogViewDefinerDlg::OnCancel() { askAndEnd(ostrell::ui::kIdCancel); }
