// The folder list: a column list over the logon's folders, its find, and the
// open-folder command's hook.
#include "tav/gui/folder/folder_list.h"

#include <wx/button.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/widgets/column_list.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/view/find_dialog.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/folder/dialog_common.h"

namespace {

// Below this many rows the list is made 12 rows high.
constexpr int kFewestRows = 13;
constexpr int kShortListRows = 12;

// Names and descriptions may be null, and building a std::string from a null pointer is undefined,
// so both go through here first.
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

// The second part of a row: " - " and the description, or the name when
// there is no description; the other way round right to left.
std::string secondPart(const QvrNamePair& folder, bool rightToLeft) {
  const char* description = orEmpty(folder.description);
  // A folder named "Mail" without a description gives " - Mail", so its row shows the name twice;
  // with the description "Letters" it gives " - Letters", or "Letters - " right to left.
  std::string shown = description[0] != '\0' ? description : orEmpty(folder.name);
  return rightToLeft ? shown + " - " : " - " + shown;
}

// The logon's folders as rows; an item is the folder's index plus 1.
class FolderColumnList : public CColumnList {
 public:
  // Item 0 stands for "no item", which is why the items are indexes plus 1. The rows are read from
  // the logon's folder list at each call and not copied, so an item is good only as long as that
  // list keeps its order.
  explicit FolderColumnList(bool rightToLeft) : rightToLeft_(rightToLeft) {}

 protected:
  std::string ItemText(Item item) const override {
    const auto& folders = GuiLogon().folderNames;
    if (item == 0 || item > folders.size()) return {};
    const QvrNamePair& folder = folders[item - 1];
    // The tab sends the second part to the tab stop set in OnInitDialog. FindInList builds the
    // same string for its search, so a change of the row's form has to be made in both places.
    return std::string(orEmpty(folder.name)) + '\t' + secondPart(folder, rightToLeft_);
  }
  Item FirstItem() const override { return GuiLogon().folderNames.empty() ? 0 : 1; }
  Item LastItem() const override { return GuiLogon().folderNames.size(); }
  // With three folders the walk goes 1, 2, 3 and then 0, which ends it; PrevItem ends with 0 in
  // the same way below item 1.
  Item NextItem(Item item) const override { return item < GuiLogon().folderNames.size() ? item + 1 : 0; }
  Item PrevItem(Item item) const override { return item > 1 ? item - 1 : 0; }

 private:
  bool rightToLeft_;
};

// The text occurs in the row: byte for byte with match case, else without
// regard to case in the user's locale.
bool rowContains(const std::string& row, const std::string& text, bool matchCase) {
  if (matchCase) return row.find(text) != std::string::npos;
  if (text.size() > row.size()) return false;
  // Each byte offset where the whole text still fits is tried: a row of 10 bytes and a text of 4
  // give the offsets 0 to 6.
  for (size_t at = 0; at + text.size() <= row.size(); ++at) {
    if (QvrOs_StrNICmpLocale(row.c_str() + at, text.c_str(), text.size()) == 0) return true;
  }
  return false;
}

}  // namespace

CFolderListDlg::CFolderListDlg(wxWindow* parent) : ostrell::ui::Dialog(gui_ids::kDialogFolderList, parent) {}

bool CFolderListDlg::OnInitDialog() {
  using namespace gui_ids;
  // An OK without a usable row leaves this value, so the caller reads -1 as no choice.
  chosen_ = -1;
  const auto& folders = GuiLogon().folderNames;
  const int count = static_cast<int>(folders.size());
  wxWindow* placeholder = item(kControlFolderList);
  wxWindow* ok = item(ostrell::ui::kIdOk);
  if (placeholder == nullptr) return false;

  // The dialog is not on the screen yet: the controls are compared by their
  // place in it.
  const auto leftIn = [this](wxWindow* w) {
    // GetPosition is relative to the parent, so the offsets are summed up to the dialog to make
    // controls with different parents comparable.
    int x = 0;
    for (; w != nullptr && w != this; w = w->GetParent()) x += w->GetPosition().x;
    return x;
  };
  // A dialog laid out with OK to the left of the list counts as right to left too, even when the
  // toolkit reports no such direction.
  bool rightToLeft = GetLayoutDirection() == wxLayout_RightToLeft || (ok != nullptr && leftIn(ok) < leftIn(placeholder));

  // Measured with the dialog's own font.
  int widestName = 0, widestSecond = 0, longest = 0;
  for (const QvrNamePair& folder : folders) {
    std::string name = orEmpty(folder.name);
    std::string second = secondPart(folder, rightToLeft);
    widestName = std::max(widestName, GetTextExtent(wxString::FromUTF8(name)).x);
    widestSecond = std::max(widestSecond, GetTextExtent(wxString::FromUTF8(second)).x);
    // The length is in bytes, not characters, and the 1 is the tab between the two parts.
    longest = std::max(longest, static_cast<int>(name.size() + 1 + second.size()));
  }
  const int charWidth = GetCharWidth();
  const int textHeight = GetCharHeight();
  const int screenWidth = wxSystemSettings::GetMetric(wxSYS_SCREEN_X, this);
  const int screenHeight = wxSystemSettings::GetMetric(wxSYS_SCREEN_Y, this);

  // At most half the screen height is used. With a screen of 1080 and text 16 high the limit is 33
  // rows: 50 folders get 33 rows and a scroll bar, while 5 folders fall under the minimum and get
  // 12.
  int rows = std::min(screenHeight / 2 / std::max(textHeight, 1), count);
  if (rows < kFewestRows) rows = kShortListRows;
  // One character's width separates the two columns, and the text height is added as spare room at
  // the side.
  int width = widestSecond + widestName + charWidth + textHeight;
  if (count > rows) width += wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this);
  width = std::min(width, screenWidth * 3 / 4);

  auto* list = new FolderColumnList(rightToLeft);
  int tab = widestName + charWidth;
  list->Create(wxRect(placeholder->GetPosition(), wxSize(width, rows * textHeight)), this, kControlFolderList, count,
               longest, widestName + charWidth + widestSecond, rightToLeft);
  list->SetTabStops(1, &tab);
  list->SetFont(GetFont(), 1, 0, true);
  // The size given to Create was reckoned from the dialog's text height. The list's own row height
  // counts once its font is set, so the height is set again here, and the minimum size is taken
  // from the result for the sizer.
  list->SetClientSize(width, rows * list->GetRowHeight());
  list->SetMinSize(list->GetSize());
  list_ = list;

  // The list takes the placeholder's place; the buttons stand beside it.
  if (wxSizer* sizer = GetSizer(); sizer != nullptr && sizer->Replace(placeholder, list, true)) {
    // Replace only takes the placeholder out of the sizer and does not delete it, so both branches
    // destroy it, here the second one after its position was read.
    placeholder->Destroy();
    sizer->SetSizeHints(this);
    Layout();
  } else {
    list->SetPosition(placeholder->GetPosition());
    placeholder->Destroy();
  }

  // The first selection, scrolled into the middle of the list: showing the
  // row that lies half a list below it puts the top where it belongs.
  int select = 0;
  const GuiFrameCommandMarks& marks = GuiFrameCommands();
  switch (GuiApp().prefs.folderListInitSel) {
    case 1: select = count - 1; break;
    case 2: select = marks.folderChosenLast; break;
    case 3: select = marks.lastFolderWindow; break;
    default: select = 0; break;
  }
  // The remembered rows may be negative or past the end of the present folder list. The inner max
  // keeps the upper bound at 0 for an empty list, since clamp needs its bounds in order.
  select = std::clamp(select, 0, std::max(count - 1, 0));
  int visible = std::max(list->GetVisibleRows(), 1);
  int top = std::max(select - visible / 2, 0);
  // With 100 folders, 12 visible rows and row 30 to select, top is 24 and row 35 is shown first,
  // which leaves rows 24 to 35 in view. The real selection has to come second, as the last call
  // decides the selected row.
  if (top > 0) list->SetCurSel(top + visible - 1);
  list->SetCurSel(select);

  Bind(wxEVT_BUTTON, &CFolderListDlg::OnFind, this, kControlFolderFind);
  Bind(wxEVT_BUTTON, &CFolderListDlg::OnFindPrevious, this, kControlFolderFindPrevious);
  Bind(wxEVT_BUTTON, &CFolderListDlg::OnFindNext, this, kControlFolderFindNext);
  // The toolkit's own help id: window ids end below the command's number.
  Bind(wxEVT_BUTTON, &CFolderListDlg::onHelp, this, wxID_HELP);
  Bind(EVT_COLUMNLIST_DBLCLK, &CFolderListDlg::onDoubleClick, this, kControlFolderList);

  GuiPositionDialog(this);
  list->SetFocus();
  return true;
}

void CFolderListDlg::OnOK() {
  int current = list_ != nullptr ? list_->GetCurSel() : -1;
  // Without a valid row the dialog still closes with OK, but neither the answer nor the remembered
  // folder changes. A double click takes this path as well.
  if (current >= 0 && list_->GetItemAt(current) != 0) {
    GuiFrameCommands().folderChosenLast = current;
    chosen_ = current;
  }
  endDialog(ostrell::ui::kIdOk);
}

void CFolderListDlg::OnCancel() {
  chosen_ = -1;
  endDialog(ostrell::ui::kIdCancel);
}

void CFolderListDlg::onDoubleClick(wxCommandEvent&) { OnOK(); }

void CFolderListDlg::onHelp(wxCommandEvent&) { GuiHelpContext(kDialogHelpBase + gui_ids::kDialogFolderList); }

// Searches the rows for the newest text of the find history and selects the first match, from
// which the next step then starts. Without a list or a history it answers false and shows no
// message; a failed search shows one and leaves the selection alone.
bool CFolderListDlg::FindInList(GuiFolderFind direction) {
  using namespace gui_ids;
  const std::deque<std::string>& history = GuiGlobals().findHistory;
  if (list_ == nullptr || history.empty()) return false;
  const std::string text = history.back();
  const bool matchCase = GuiFindState().matchCase;
  const auto& folders = GuiLogon().folderNames;
  const int count = static_cast<int>(folders.size());
  const int current = list_->GetCurSel();
  const bool rightToLeft = list_->IsRightToLeft();

  int first = 0, last = count - 1, step = 1;
  if (direction == GuiFolderFind::Backwards) {
    // The current row itself is left out and the search does not wrap. From row 4 it visits 3 down
    // to 0; from row 0 it starts at -1 and the loop does not run.
    first = current - 1;
    last = 0;
    step = -1;
  } else if (direction == GuiFolderFind::Forwards) {
    first = current + 1;
  }
  for (int i = first; step > 0 ? i <= last : i >= last; i += step) {
    if (i < 0 || i >= count) break;
    const QvrNamePair& folder = folders[static_cast<size_t>(i)];
    std::string row = std::string(orEmpty(folder.name)) + '\t' + secondPart(folder, rightToLeft);
    if (rowContains(row, text, matchCase)) {
      list_->SetCurSel(i);
      return true;
    }
  }
  int message = direction == GuiFolderFind::FromStart   ? kTextFolderNotFound
                : direction == GuiFolderFind::Backwards ? kTextFolderNotFoundBefore
                                                        : kTextFolderNotFoundAfter;
  GuiShowMessage(message, {GuiArgText(text.c_str())});
  GuiMsgFlags().errorShown = false;
  return false;
}

void CFolderListDlg::OnFind(wxCommandEvent&) {
  using namespace gui_ids;
  if (GuiRunFindDialog(this, nullptr) != ostrell::ui::kIdOk) return;
  // A new search starts at the first row whatever is selected, and its result switches both step
  // buttons together.
  bool found = FindInList(GuiFolderFind::FromStart);
  enable(kControlFolderFindPrevious, found);
  enable(kControlFolderFindNext, found);
}

void CFolderListDlg::afterStep(bool found, int self, int other) {
  if (found) {
    // A successful step may have left a match behind it, so the opposite direction is opened
    // again.
    enable(other, true);
    return;
  }
  // Nothing more lies this way until a later step or search succeeds. The focus and the default
  // move to the other button, so that Enter does not stay with a disabled one.
  enable(self, false);
  if (wxWindow* w = item(other)) {
    w->SetFocus();
    if (auto* button = dynamic_cast<wxButton*>(w)) button->SetDefault();
  }
}

void CFolderListDlg::OnFindPrevious(wxCommandEvent&) {
  afterStep(FindInList(GuiFolderFind::Backwards), gui_ids::kControlFolderFindPrevious, gui_ids::kControlFolderFindNext);
}

void CFolderListDlg::OnFindNext(wxCommandEvent&) {
  afterStep(FindInList(GuiFolderFind::Forwards), gui_ids::kControlFolderFindNext, gui_ids::kControlFolderFindPrevious);
}

void GuiInstallFolderListHooks() {
  GuiFrameCommandHooks& hooks = GuiFrameCommandHooksTable();
  // The first hook installed stays, so calling this again is harmless.
  if (hooks.runFolderList) return;
  hooks.runFolderList = [](wxWindow* frame) {
    GuiFolderListAnswer answer;
    CFolderListDlg dialog(frame);
    // The choice is set only after OK and may still be -1 when no row was selected; after Cancel
    // the answer keeps its initial value.
    if (dialog.doModal() == ostrell::ui::kIdOk) answer.choice = dialog.chosen();
    return answer;
  };
}
