// The sort order dialog of a folder window: up to ten rows, each a display
// field with its direction, in order of precedence. The rows are filled from
// the top: a row offers only the fields no other filled row uses, and the
// row below the last filled one is the only empty row that can be chosen in.
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/radiobut.h>
#include <wx/stattext.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/folder/criteria_dialogs.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

namespace {

inline constexpr ostrell::ui::DialogId kDialogSortOrder{130};
inline constexpr ostrell::ui::ControlId kControlFirstLabel{231};
inline constexpr ostrell::ui::ControlId kControlFirstField{1400};
inline constexpr ostrell::ui::ControlId kControlFirstAscending{1200};
inline constexpr ostrell::ui::ControlId kControlFirstDescending{1300};
inline constexpr ostrell::ui::ControlId kControlClear{205};
// The further rows' controls, made by the dialog.
inline constexpr ostrell::ui::CommandId kControlLastField{1409};
inline constexpr ostrell::ui::CommandId kControlLastAscending{1209};
inline constexpr ostrell::ui::CommandId kControlLastDescending{1309};
inline constexpr ostrell::ui::TextRange kTextRowLabels{9020, 9029};
inline constexpr ostrell::ui::TextId kTextAscending{9030};
inline constexpr ostrell::ui::TextId kTextDescending{9031};
inline constexpr ostrell::ui::TextId kTextNoSortField{10022};
inline constexpr ostrell::ui::TextId kTextSortRowFailed{10024};

constexpr int kSortRowSpacing = 4;  // pixels between two rows
constexpr int kSortGap = 8;         // pixels between the controls of a row

void* fieldData(int field) { return reinterpret_cast<void*>(static_cast<intptr_t>(field)); }
int dataField(void* data) { return static_cast<int>(reinterpret_cast<intptr_t>(data)); }

}  // namespace

class CSortOrderDlg : public ostrell::ui::Dialog {
 public:
  CSortOrderDlg(wxWindow* parent, QvrFolder& folder, int sortRows, int rowHeight, int textHeight, bool rightToLeft,
                GuiSortSpec& spec)
      : Dialog(kDialogSortOrder, parent),
        folder_(folder),
        rows_(sortRows),
        rowHeight_(rowHeight),
        textHeight_(textHeight),
        rightToLeft_(rightToLeft),
        spec_(spec) {}

 protected:
  bool OnInitDialog() override {
    if (!makeRows()) {
      GuiShowMessage(kTextSortRowFailed);
      return false;
    }
    layoutRows();

    // The working copy: only as many pairs as there are rows.
    filled_ = std::clamp(spec_.count, 0, rows_);
    for (int i = 0; i < kGuiMaxSortRows; ++i) work_[i] = i < filled_ ? spec_.pairs[i] : QvrSortEntry{-1, 1};
    for (int i = 0; i < rows_; ++i) {
      if (i > filled_) {
        disableRow(i);
        continue;
      }
      fillList(i);
      selectOwnField(i);
      setAscendingRadios(i, i == filled_ ? true : work_[i].ascending != 0);
    }
    if (filled_ == 0 && rows_ == 1) setSelection(kControlFirstField, 0);

    Bind(wxEVT_CHOICE, [this](wxCommandEvent& e) { OnFieldChosen(e.GetId() - kControlFirstField); },
         kControlFirstField, kControlLastField);
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { SetAscending(e.GetId() - kControlFirstAscending, true); },
         kControlFirstAscending, kControlLastAscending);
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent& e) { SetAscending(e.GetId() - kControlFirstDescending, false); },
         kControlFirstDescending, kControlLastDescending);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnClear(); }, kControlClear);
    GuiPositionDialog(this);
    return true;
  }

  void OnOK() override {
    if (filled_ < rows_ && getSelection(kControlFirstField + filled_) >= 0) OnFieldChosen(filled_);
    if (filled_ == 0) {
      GuiShowMessage(kTextNoSortField);
      return;
    }
    spec_.count = filled_;
    for (int i = 0; i < kGuiMaxSortRows; ++i) spec_.pairs[i] = i < filled_ ? work_[i] : QvrSortEntry{};
    endDialog(ostrell::ui::kIdOk);
  }

 public:
  // A field was chosen in row a: the other rows in use stop offering it and
  // offer a's previous field instead; choosing in the first empty row fills
  // it and opens the row below.
  void OnFieldChosen(int a) {
    if (a < 0 || a >= rows_ || a > filled_) return;
    auto* list = choice(a);
    const int sel = list != nullptr ? list->GetSelection() : wxNOT_FOUND;
    if (sel == wxNOT_FOUND) return;
    const int f = dataField(list->GetClientData(static_cast<unsigned>(sel)));
    const bool wasFilled = a < filled_;
    if (wasFilled && work_[a].field == f) return;
    const int previous = work_[a].field;
    const int inUse = filled_ < rows_ ? filled_ + 1 : filled_;
    for (int r = 0; r < inUse; ++r) {
      if (r == a) continue;
      removeField(r, f);
      if (wasFilled) addField(r, previous);
      selectOwnField(r);
    }
    work_[a].field = f;
    if (wasFilled) return;
    ++filled_;
    if (filled_ < rows_) {
      const int next = filled_;
      enableRow(next, true);
      setAscendingRadios(next, true);
      work_[next] = {-1, 1};
      fillList(next);
      selectOwnField(next);
    }
  }

  void SetAscending(int row, bool ascending) {
    if (row < 0 || row >= rows_) return;
    work_[row].ascending = ascending ? 1 : 0;
    setAscendingRadios(row, ascending);
  }

  void OnClear() {
    for (int i = 1; i < rows_; ++i) disableRow(i);
    work_[0] = {-1, 1};
    filled_ = 0;
    enableRow(0, true);
    fillList(0);
    selectOwnField(0);
    setAscendingRadios(0, true);
    if (rows_ == 1) setSelection(kControlFirstField, 0);
  }

 private:
  wxChoice* choice(int row) const { return dynamic_cast<wxChoice*>(item(kControlFirstField + row)); }

  // Row 0 comes from the template; the others are made like it.
  bool makeRows() {
    label_[0] = dynamic_cast<wxStaticText*>(item(kControlFirstLabel));
    auto* list0 = choice(0);
    auto* up0 = dynamic_cast<wxRadioButton*>(item(kControlFirstAscending));
    auto* down0 = dynamic_cast<wxRadioButton*>(item(kControlFirstDescending));
    if (label_[0] == nullptr || list0 == nullptr || up0 == nullptr || down0 == nullptr) return false;
    up0->SetLabel(wxString::FromUTF8(GuiGetText(kTextAscending)));
    down0->SetLabel(wxString::FromUTF8(GuiGetText(kTextDescending)));
    // Each row's pair of radios is a group, and a group always has one
    // checked: a hidden third radio of the group stands for neither.
    if (!makeNeither(0, down0)) return false;
    wxWindow* after = down0;
    for (int i = 1; i < rows_; ++i) {
      auto* label = new wxStaticText;
      auto* list = new wxChoice;
      auto* up = new wxRadioButton;
      auto* down = new wxRadioButton;
      const bool made =
          label->Create(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, label_[0]->GetWindowStyleFlag()) &&
          list->Create(this, kControlFirstField + i, wxDefaultPosition, wxDefaultSize, 0, nullptr,
                       list0->GetWindowStyleFlag()) &&
          up->Create(this, kControlFirstAscending + i, up0->GetLabel(), wxDefaultPosition, wxDefaultSize,
                     up0->GetWindowStyleFlag()) &&
          down->Create(this, kControlFirstDescending + i, down0->GetLabel(), wxDefaultPosition, wxDefaultSize,
                       down0->GetWindowStyleFlag());
      if (!made || !makeNeither(i, down)) return false;
      for (wxWindow* w : std::initializer_list<wxWindow*>{label, list, up, down}) {
        w->SetFont(list0->GetFont());
        w->MoveAfterInTabOrder(after);
        after = w;
      }
      label_[i] = label;
    }
    for (int i = 0; i < rows_; ++i) label_[i]->SetLabel(wxString::FromUTF8(GuiGetText(kTextRowLabels.first + i)));
    return true;
  }

  // Made right after the row's Descending, so that it joins that group.
  bool makeNeither(int row, wxRadioButton* like) {
    auto* neither = new wxRadioButton;
    if (!neither->Create(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                         like->GetWindowStyleFlag() & ~wxRB_GROUP))
      return false;
    neither->Hide();
    neither_[row] = neither;
    return true;
  }

  // Label, field list, Ascending and Descending side by side, one row below
  // the other, the buttons on a line below the rows; mirrored right to left.
  void layoutRows() {
    auto* list0 = choice(0);
    wxSize labelSize(0, 0), upSize(0, 0), downSize(0, 0);
    int widestName = 0;
    for (int i = 0; i < rows_; ++i) {
      labelSize.IncTo(label_[i]->GetBestSize());
      upSize.IncTo(item(kControlFirstAscending + i)->GetBestSize());
      downSize.IncTo(item(kControlFirstDescending + i)->GetBestSize());
    }
    for (int k = 0; k < folder_.displayCount; ++k)
      widestName = std::max(widestName, list0->GetTextExtent(fieldName(folder_.displayOrder[k])).x);
    // The list's arrow and frame: what an empty list asks for beyond its text.
    const int listWidth = std::max(widestName + list0->GetBestSize().x, 12 * textHeight_);
    const int rowHeight =
        std::max({rowHeight_, list0->GetBestSize().y, upSize.y, downSize.y, labelSize.y});

    const int margin = ConvertDialogToPixels(wxPoint(7, 0)).x;
    const int xList = margin + labelSize.x + kSortGap;
    const int xUp = xList + listWidth + kSortGap;
    const int xDown = xUp + upSize.x + kSortGap;
    int width = xDown + downSize.x + margin;

    wxWindow* buttons[] = {item(ostrell::ui::kIdOk), item(ostrell::ui::kIdCancel), item(kControlClear)};
    wxSize buttonSize(0, 0);
    for (wxWindow* b : buttons)
      if (b != nullptr) buttonSize.IncTo(b->GetBestSize());
    width = std::max(width, 2 * margin + 3 * buttonSize.x + 2 * kSortGap);

    auto put = [&](wxWindow* w, int x, int y, int wide, int high) {
      if (w == nullptr) return;
      w->SetSize(rightToLeft_ ? width - x - wide : x, y, wide, high);
    };
    int y = margin;
    for (int i = 0; i < rows_; ++i) {
      auto centred = [&](wxWindow* w, int x, int wide) {
        const int high = w->GetBestSize().y;
        put(w, x, y + (rowHeight - high) / 2, wide, high);
      };
      centred(label_[i], margin, labelSize.x);
      put(choice(i), xList, y, listWidth, rowHeight);
      centred(item(kControlFirstAscending + i), xUp, upSize.x);
      centred(item(kControlFirstDescending + i), xDown, downSize.x);
      y += rowHeight + kSortRowSpacing;
    }
    y += kSortRowSpacing;
    int x = width - margin - 3 * buttonSize.x - 2 * kSortGap;
    for (wxWindow* b : buttons) {
      put(b, x, y, buttonSize.x, buttonSize.y);
      x += buttonSize.x + kSortGap;
    }
    SetClientSize(width, y + buttonSize.y + margin);
  }

  std::string fieldName(int field) const {
    const char* name = QvrCs_GetFieldName(&folder_, field);
    return name != nullptr ? name : "";
  }

  // Every display field that no other filled row uses, in display order.
  void fillList(int row) {
    auto* list = choice(row);
    list->Clear();
    for (int k = 0; k < folder_.displayCount; ++k) {
      const int f = folder_.displayOrder[k];
      bool used = false;
      for (int r = 0; r < filled_; ++r) used = used || (r != row && work_[r].field == f);
      if (!used) list->Append(wxString::FromUTF8(fieldName(f)), fieldData(f));
    }
  }

  int displayPosition(int field) const {
    for (int k = 0; k < folder_.displayCount; ++k)
      if (folder_.displayOrder[k] == field) return k;
    return folder_.displayCount;
  }

  // Gives a field back to a row's list, at its place in display order.
  void addField(int row, int field) {
    auto* list = choice(row);
    if (field < 0 || findField(row, field) != wxNOT_FOUND) return;
    const int position = displayPosition(field);
    unsigned at = 0;
    while (at < list->GetCount() && displayPosition(dataField(list->GetClientData(at))) < position) ++at;
    list->Insert(wxString::FromUTF8(fieldName(field)), at, fieldData(field));
  }

  void removeField(int row, int field) {
    const int at = findField(row, field);
    if (at != wxNOT_FOUND) choice(row)->Delete(static_cast<unsigned>(at));
  }

  int findField(int row, int field) const {
    auto* list = choice(row);
    for (unsigned i = 0; i < list->GetCount(); ++i)
      if (dataField(list->GetClientData(i)) == field) return static_cast<int>(i);
    return wxNOT_FOUND;
  }

  void selectOwnField(int row) { choice(row)->SetSelection(findField(row, work_[row].field)); }

  void setAscendingRadios(int row, bool ascending) {
    // Checking one radio of the group clears the other.
    setCheck(ascending ? kControlFirstAscending + row : kControlFirstDescending + row, true);
  }

  void enableRow(int row, bool on) {
    label_[row]->Enable(on);
    enable(kControlFirstField + row, on);
    enable(kControlFirstAscending + row, on);
    enable(kControlFirstDescending + row, on);
  }

  void disableRow(int row) {
    enableRow(row, false);
    choice(row)->Clear();
    neither_[row]->SetValue(true);
  }

  QvrFolder& folder_;
  int rows_;
  int rowHeight_;
  int textHeight_;
  bool rightToLeft_;
  GuiSortSpec& spec_;
  int filled_ = 0;
  std::array<QvrSortEntry, kGuiMaxSortRows> work_{};
  std::array<wxStaticText*, kGuiMaxSortRows> label_{};
  std::array<wxRadioButton*, kGuiMaxSortRows> neither_{};
};

bool GuiRunSortOrderDialog(wxWindow* parent, QvrFolder& folder, int sortRows, int rowHeight, int textHeight,
                           bool rightToLeft, GuiSortSpec& spec) {
  sortRows = std::min({sortRows, folder.displayCount, kGuiMaxSortRows});
  if (sortRows < 1) return false;
  CSortOrderDlg dialog(parent, folder, sortRows, rowHeight, textHeight, rightToLeft, spec);
  return dialog.doModal() == ostrell::ui::kIdOk;
}
