// The operator chooser and the segment value list of a criteria row, and
// the operator texts the row's button shows. The sort order dialog lives in
// gui_sort_order.cpp.
#include "tav/gui/folder/criteria_dialogs.h"

#include <wx/button.h>
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/folder/dialog_common.h"

namespace {

inline constexpr ostrell::ui::DialogId kDialogOperator{105};
inline constexpr ostrell::ui::DialogId kDialogValueList{128};
inline constexpr ostrell::ui::TextRange kTextOperators{9000, 9011};
inline constexpr ostrell::ui::TextId kTextSegmentHeadings{9070};
inline constexpr ostrell::ui::ControlId kControlOperatorFirst{214};
inline constexpr ostrell::ui::ControlId kControlOperatorLast{225};
inline constexpr ostrell::ui::ControlId kControlSegmentList{295};
inline constexpr ostrell::ui::ControlId kControlNoSegment{353};
// Made by the value list dialog itself, above the list.
inline constexpr ostrell::ui::CommandId kControlSegmentHeadings{289};

// The radios of template 105 in layout order, with their operator and its text.
struct OperatorRadio {
  int id;
  uint32_t bit;
  int text;
};
constexpr OperatorRadio kOperatorRadios[] = {
    {214, QVR_OP_EQ, 9000},      {215, QVR_OP_NE, 9001},          {216, QVR_OP_LT, 9002},
    {217, QVR_OP_LE, 9003},      {218, QVR_OP_GT, 9004},          {219, QVR_OP_GE, 9005},
    {220, QVR_OP_BETWEEN, 9006}, {221, QVR_OP_NOT_BETWEEN, 9007}, {222, QVR_OP_IN, 9008},
    {223, QVR_OP_NOT_IN, 9009},  {224, QVR_OP_LIKE, 9010},        {225, QVR_OP_NOT_LIKE, 9011}};
static_assert(std::size(kOperatorRadios) == kControlOperatorLast - kControlOperatorFirst + 1);

// Grid of the operator dialog, in pixels.
constexpr int kGridMargin = 3;
constexpr int kGridLineGap = 2;

// The light grey behind the segment list's headings.
const wxColour kHeadingBackground(0xC0, 0xC0, 0xC0);

// Room beside the list's text for its scroll bar, and the inset of a list
// row's text from the list's edge (for the headings to stand above it).
constexpr int kScrollBarRoom = 24;
constexpr int kListTextInset = 6;

// Tab stop of the segment rows, in dialog units.
constexpr int kSegmentTabStop = 90;

std::string toUtf8(const wxString& text) {
  wxScopedCharBuffer b = text.utf8_str();
  return std::string(b.data(), b.length());
}

// A list box here cannot set tab stops, so the part after the first tab is
// moved to the stop with blanks (at least one), measured in the window's font.
wxString alignAtTab(const std::string& text, int stopPixels, const wxWindow* window) {
  const size_t tab = text.find('\t');
  if (tab == std::string::npos) return wxString::FromUTF8(text);
  wxString head = wxString::FromUTF8(text.substr(0, tab));
  const wxString tail = wxString::FromUTF8(text.substr(tab + 1));
  head += ' ';
  // Each blank widens the text, so this ends; the cap keeps a zero-width
  // font from looping.
  for (int i = 0; i < 200 && window->GetTextExtent(head).x < stopPixels; ++i) head += ' ';
  return head + tail;
}

}  // namespace

std::string GuiGetOperatorText(uint32_t op) {
  for (const OperatorRadio& r : kOperatorRadios) {
    if (r.bit == op) return GuiGetText(r.text);
  }
  return {};
}

// ---- Operator dialog ----

class COperatorDlg : public ostrell::ui::Dialog {
 public:
  COperatorDlg(wxWindow* parent, const wxRect& button, bool rightToLeft, std::string fieldName, uint32_t allowed,
               uint32_t current)
      : Dialog(kDialogOperator, parent),
        button_(button),
        rightToLeft_(rightToLeft),
        fieldName_(std::move(fieldName)),
        allowed_(allowed),
        current_(current) {}

  uint32_t chosen() const { return chosen_; }

 protected:
  bool OnInitDialog() override {
    const GuiMsgArg name = GuiArgText(fieldName_.c_str());
    SetTitle(wxString::FromUTF8(GuiFormatMessageText(toUtf8(GetTitle()), 0, &name, 1)));

    // The template's radios are alike, but here each is as wide as its text:
    // the cell is the largest of them and of the two buttons.
    wxSize cell(0, 0);
    auto grow = [&](int id) {
      if (wxWindow* w = item(id)) cell.IncTo(w->GetBestSize());
    };
    for (const OperatorRadio& r : kOperatorRadios) grow(r.id);
    grow(ostrell::ui::kIdCancel);
    grow(kControlHelp);

    auto place = [&](wxWindow* w, int slot) {
      int column = slot % 2;
      if (rightToLeft_) column = 1 - column;
      const int line = slot / 2;
      w->SetSize(kGridMargin + column * (cell.x + kGridMargin), kGridMargin + line * (cell.y + kGridLineGap), cell.x,
                 cell.y);
    };
    // A group of radios always has one checked; a hidden one of the group
    // holds that place, so nothing shows as chosen and every radio, the
    // current one too, answers a click.
    auto* none = new wxRadioButton(this, wxID_ANY, wxEmptyString);
    none->Hide();
    none->SetValue(true);
    int slot = 0;
    wxWindow* focus = nullptr;
    for (const OperatorRadio& r : kOperatorRadios) {
      auto* radio = dynamic_cast<wxRadioButton*>(item(r.id));
      if (radio == nullptr) continue;
      const bool offered = (allowed_ & r.bit) != 0;
      radio->Show(offered);
      radio->Enable(offered);
      if (!offered) continue;
      place(radio, slot++);
      if (r.bit == current_) focus = radio;
    }
    const int lines = (slot + 1) / 2;
    if (wxWindow* w = item(ostrell::ui::kIdCancel)) place(w, 2 * lines);
    if (wxWindow* w = item(kControlHelp)) place(w, 2 * lines + 1);

    SetClientSize(2 * cell.x + 3 * kGridMargin, (lines + 1) * cell.y + lines * kGridLineGap + 2 * kGridMargin);
    const wxSize outer = GetSize();
    Move(rightToLeft_ ? button_.GetLeft() - outer.x : button_.GetLeft() + button_.GetWidth(),
         button_.GetTop() + button_.GetHeight());

    if (focus != nullptr) {
      focus->SetFocus();
      defaultRadio_ = focus->GetId();
    }
    Bind(wxEVT_RADIOBUTTON, &COperatorDlg::onRadio, this, kControlOperatorFirst, kControlOperatorLast);
    Bind(wxEVT_BUTTON, [](wxCommandEvent&) { GuiHelpContext(kDialogHelpBase + kDialogOperator); }, kControlHelp);
    // The current operator is the default: Enter chooses the radio that has
    // the focus, as a default push button would.
    Bind(wxEVT_CHAR_HOOK, &COperatorDlg::onCharHook, this);
    return true;
  }

 public:
  // A radio was chosen: the dialog answers its operator.
  void OnOperator(int id) {
    for (const OperatorRadio& r : kOperatorRadios) {
      if (r.id != id) continue;
      if ((allowed_ & r.bit) == 0) return;
      chosen_ = r.bit;
      endDialog(ostrell::ui::kIdOk);
      return;
    }
  }

 private:
  void onRadio(wxCommandEvent& event) { OnOperator(event.GetId()); }

  void onCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() == WXK_RETURN || event.GetKeyCode() == WXK_NUMPAD_ENTER) {
      wxWindow* focus = FindFocus();
      const int id = focus != nullptr && focus->GetParent() == this ? focus->GetId() : defaultRadio_;
      if (id >= kControlOperatorFirst && id <= kControlOperatorLast) {
        OnOperator(id);
        return;
      }
    }
    event.Skip();
  }

  wxRect button_;
  bool rightToLeft_;
  std::string fieldName_;
  uint32_t allowed_;
  uint32_t current_;
  uint32_t chosen_ = 0;
  int defaultRadio_ = 0;
};

uint32_t GuiRunOperatorDialog(wxWindow* parent, const wxRect& buttonOnScreen, bool rightToLeft,
                              const std::string& fieldName, uint32_t allowedOps, uint32_t currentOp) {
  COperatorDlg dialog(parent, buttonOnScreen, rightToLeft, fieldName, allowedOps, currentOp);
  if (dialog.doModal() != ostrell::ui::kIdOk) return 0;
  return dialog.chosen();
}

// ---- Value list dialog ----

class CValueListDlg : public ostrell::ui::Dialog {
 public:
  CValueListDlg(wxWindow* parent, QvrHandle* session, const QvrCriterion& criterion,
                const QvrSegmentNode* selected)
      : Dialog(kDialogValueList, parent), session_(session), criterion_(criterion), selected_(selected) {}

  const QvrSegmentNode* selected() const { return selected_; }

 protected:
  bool OnInitDialog() override {
    auto* list = dynamic_cast<wxListBox*>(item(kControlSegmentList));
    if (list == nullptr) return false;
    wxWindow* ok = item(ostrell::ui::kIdOk);
    const wxFont font = ok != nullptr ? ok->GetFont() : GetFont();
    list->SetFont(font);
    const int stop = ConvertDialogToPixels(wxPoint(kSegmentTabStop, 0)).x;

    int widest = 0;
    if (criterion_.segments != nullptr) {
      for (int32_t i = 0; i < criterion_.segmentCount; ++i) {
        const QvrSegmentNode* node = &criterion_.segments[i];
        const char* text = QvrCs_FormatSegmentRange(session_, node, 0);
        const wxString row = alignAtTab(text != nullptr ? text : "", stop, list);
        widest = std::max(widest, list->GetTextExtent(row).x);
        list->Append(row);
        rows_.push_back(node);
        if (node == selected_) list->SetSelection(static_cast<int>(rows_.size()) - 1);
      }
    }
    // Wide enough for the longest row beside a scroll bar.
    const wxSize listSize = list->GetSize();
    list->SetMinSize(wxSize(std::max(listSize.x, widest + 2 * GetCharWidth() + kScrollBarRoom), listSize.y));

    // The column headings: one line in the OK button's font, just above the list.
    const int textHeight = ok != nullptr ? ok->GetTextExtent("Ag").y : GetCharHeight();
    auto* headings = new wxTextCtrl(this, kControlSegmentHeadings, wxEmptyString, wxDefaultPosition,
                                    wxSize(-1, textHeight + 2), wxTE_MULTILINE | wxTE_READONLY | wxTE_NO_VSCROLL | wxBORDER_NONE);
    headings->SetFont(font);
    headings->SetBackgroundColour(kHeadingBackground);
    headings->SetMinSize(wxSize(-1, textHeight + 2));
    // The headings stand over the rows' text, which the list insets a little.
    headings->SetValue(alignAtTab(std::string(" ") + GuiGetText(kTextSegmentHeadings), stop + kListTextInset, headings));
    headings->MoveBeforeInTabOrder(list);
    if (wxSizer* sizer = list->GetContainingSizer()) {
      wxSizerItem* at = sizer->GetItem(list);
      int index = 0;
      for (wxSizerItem* child : sizer->GetChildren()) {
        if (child == at) break;
        ++index;
      }
      sizer->Insert(index, headings, 0, wxLEFT | wxRIGHT | wxTOP | wxEXPAND, at != nullptr ? at->GetBorder() : 0);
      // The list joins its headings without a gap.
      if (at != nullptr) at->SetFlag(at->GetFlag() & ~wxTOP);
    }
    if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);

    Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { OnOK(); }, kControlSegmentList);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnNoSegment(); }, kControlNoSegment);
    GuiPositionDialog(this);
    list->SetFocus();
    return true;
  }

  void OnOK() override {
    const int row = getSelection(kControlSegmentList);
    selected_ = row >= 0 && static_cast<size_t>(row) < rows_.size() ? rows_[static_cast<size_t>(row)] : nullptr;
    endDialog(ostrell::ui::kIdOk);
  }

 public:
  void OnNoSegment() {
    setSelection(kControlSegmentList, -1);
    OnOK();
  }

 private:
  QvrHandle* session_;
  const QvrCriterion& criterion_;
  const QvrSegmentNode* selected_;
  std::vector<const QvrSegmentNode*> rows_;  // the entry of each list row
};

bool GuiRunValueListDialog(wxWindow* parent, QvrHandle* session, const QvrCriterion& criterion,
                           const QvrSegmentNode*& selected) {
  CValueListDlg dialog(parent, session, criterion, selected);
  if (dialog.doModal() != ostrell::ui::kIdOk) return false;
  selected = dialog.selected();
  return true;
}
