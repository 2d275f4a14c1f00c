// The group selection dialog over the index's selection attributes and page
// groups. The index marks the groups that agree with every attribute's filter
// (INDEXGrpSelect); the dialog lists those whose names fit the typed form.
#include "afpviewer/winvw_group_dialog.h"

#include <wx/app.h>
#include <wx/combobox.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_group_match.h"
#include "afpviewer/winvw_navigator_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

// Lets the user narrow the page groups by attribute values, then choose one and make it the
// selected group. Choosing a value sets that attribute's filter inside the index, and listGroups
// has the index mark the groups again and refills the group list. Enter, in an attribute or in the
// group combo, either narrows a list by a pattern or accepts an exact name. takeGroup is the one
// way to a successful close: it checks the name, updates the view state and remembers the combo
// texts for the next opening.
constexpr int kHelpSelectGroup = 30180;
constexpr int kTextMax = 64;
constexpr int kUndoFindCommand = 564;

std::string groupText(int number) { return ui::loadText(number); }

// The names of the values chained from a selection attribute.
template <typename Each>
void forEachValue(const KvxIndexLists& lists, const KvxSelAttr* attr, Each each) {
  int32_t name = attr->firstName;
  for (KvxIndexValue* v = attr->first; v != nullptr && name >= 0; name = v->nextName, v = v->next) {
    const char* text = LISTGetName(lists.selectionValues, name);
    if (!each(v, std::string(text != nullptr ? text : ""))) return;
  }
}

class SelectGroupDialog : public ui::Dialog {
 public:
  explicit SelectGroupDialog(wxWindow* parent) : ui::Dialog(winvw::kSelectGroup, parent) {}

 protected:
  bool OnInitDialog() override {
    // Must come before the loop below, which binds handlers for as many rows as setUp has counted.
    setUp(true);
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { setUp(false); }, ui::windowId(winvw::kGroupReset));
    Bind(
        wxEVT_BUTTON,
        [](wxCommandEvent&) {
          ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext, kHelpSelectGroup);
        },
        ui::windowId(winvw::kHelpButton));
    for (int row = 0; row < rows_; ++row) {
      wxComboBox* c = combo(winvw::kGroupCombo1 + row);
      if (c == nullptr) continue;
      c->Bind(wxEVT_COMBOBOX, [this, row](wxCommandEvent&) { attributeChosen(row); });
      c->Bind(wxEVT_COMBOBOX_DROPDOWN, [this, row](wxCommandEvent&) { droppingDown(row); });
      c->Bind(wxEVT_TEXT_ENTER, [this, row](wxCommandEvent&) { enterInAttribute(row); });
    }
    if (wxComboBox* groups = combo(winvw::kGroupName))
      groups->Bind(wxEVT_TEXT_ENTER, [this](wxCommandEvent&) { enterInGroup(); });
    Fit();
    return true;
  }

  void OnOK() override {
    // With the focus in a combo, OK acts as Enter there and may only narrow a list. Elsewhere it
    // tries to take the group, and the dialog stays open if that fails.
    const int in = focusedCombo();
    if (in >= 0 && in < rows_) {
      enterInAttribute(in);
    } else if (in == kGroupComboRow) {
      enterInGroup();
    } else if (takeGroup()) {
      endDialog(ui::kIdOk);
    }
  }
  void OnCancel() override { endDialog(0); }

 private:
  // Must stay clear of the attribute rows' numbers, since focusedCombo answers both kinds in one
  // int.
  static constexpr int kGroupComboRow = 100;

  wxComboBox* combo(int id) const { return dynamic_cast<wxComboBox*>(item(id)); }

  // The row of the combo that has the keys, kGroupComboRow for the group
  // combo, -1 for none.
  int focusedCombo() const {
    const wxWindow* focus = wxWindow::FindFocus();
    // The focus may be on a child window inside a combo, so the parents are tried up to the dialog
    // itself.
    for (const wxWindow* w = focus; w != nullptr && w != this; w = w->GetParent()) {
      const int id = ui::programId(w->GetId());
      if (id >= winvw::kGroupCombo1 && id < winvw::kGroupCombo1 + rows_) return id - winvw::kGroupCombo1;
      if (id == winvw::kGroupName) return kGroupComboRow;
    }
    return -1;
  }

  int message(int number, const std::string& insert = {}) {
    return ZekErrorMessage(WinvwDoc().mapper, this, number, 0, insert.empty() ? nullptr : insert.c_str());
  }

  // Start (true) and Reset (false).
  void setUp(bool start) {
    WinvwGroupMemory& memory = WinvwGroupRemembered();
    // What was remembered survives only when the dialog starts with a group selected; Reset
    // forgets it.
    if (!start || WinvwView().selectedGroup.empty()) memory = WinvwGroupMemory{};
    lists_ = KvxIndexLists{};
    INDEXGetSLists(WinvwDoc().index, &lists_);
    entries_.fill(nullptr);
    rows_ = 0;
    for (KvxListEntry* e = LISTGet(lists_.selectionAttributes, 0); e != nullptr && rows_ < kWinvwGroupRows;
         e = LISTGetNext(lists_.selectionAttributes)) {
      auto* attr = static_cast<KvxSelAttr*>(const_cast<void*>(e->item));
      // An entry without an item takes no row, so the used rows stay consecutive.
      if (attr == nullptr) continue;
      const int row = rows_++;
      setText(winvw::kGroupLabel1 + row, e->name);
      clearList(winvw::kGroupCombo1 + row);
      setTextLimit(winvw::kGroupCombo1 + row, kTextMax);
      if (wxWindow* spare = item(winvw::kGroupSpare1 + row)) spare->Destroy();
      // A remembered entry counts only while it is one of this index's.
      KvxSelAttr* remembered = memory.entries[static_cast<std::size_t>(row)];
      // The filter is read through the remembered pointer only after the lookup has found it in
      // this index's list; a pointer from another index must not be followed.
      const bool known = remembered != nullptr && LISTGetIndexFromP(lists_.selectionAttributes, remembered) >= 0;
      attr->filter = known ? remembered->filter : nullptr;
      memory.entries[static_cast<std::size_t>(row)] = attr;
      entries_[static_cast<std::size_t>(row)] = attr;
      // The toolkit offers no drop-down on an empty list: the values go in now.
      fillAttribute(row, WinvwMatchOf("*"));
      // Comes after the filling because clearing a combo box also empties its text.
      setText(winvw::kGroupCombo1 + row, memory.texts[static_cast<std::size_t>(row)]);
    }
    // Done only once: the labels keep their text and the surplus controls are gone when Reset
    // calls this again.
    if (start) {
      SetTitle(wxString::FromUTF8(groupText(winvw::kTextSelectGroup)));
      setText(winvw::kGroupAttrHeader, groupText(winvw::kTextGroupAttribute));
      setText(winvw::kGroupValueHeader, groupText(winvw::kTextGroupValue));
      setText(winvw::kGroupMatches, groupText(winvw::kTextGroupMatches));
      setText(winvw::kGroupReset, groupText(winvw::kTextGroupReset));
      setText(ui::kIdOk, groupText(1));
      setText(ui::kIdCancel, groupText(2));
      setText(winvw::kHelpButton, groupText(20000));
      // Rows without an attribute go: the count and the group list move up.
      for (int row = rows_; row < kWinvwGroupRows; ++row)
        for (int id : {winvw::kGroupLabel1 + row, winvw::kGroupCombo1 + row, winvw::kGroupSpare1 + row})
          if (wxWindow* w = item(id)) w->Destroy();
      if (wxWindow* spare = item(winvw::kGroupSpare)) spare->Destroy();
      setTextLimit(winvw::kGroupName, kTextMax);
    }
    listGroups(WinvwMatchOf("*"));
    wxComboBox* groups = combo(winvw::kGroupName);
    if (groups != nullptr) {
      const std::string& current = WinvwView().selectedGroup;
      if (start && !current.empty()) {
        const int at = groups->FindString(wxString::FromUTF8(current), true);
        if (at != wxNOT_FOUND) groups->SetSelection(at);
        // The selected group's name is shown even if the filters keep it out of the list.
        // ChangeValue sends no text event.
        groups->ChangeValue(wxString::FromUTF8(current));
      } else {
        groups->ChangeValue("*");
      }
    }
    if (start) Layout();
  }

  // Lists the groups the index marks whose names fit; the count in 5151.
  void listGroups(const WinvwMatch& match) {
    wxBusyCursor wait;
    const uint16_t mark = INDEXGrpSelect(WinvwDoc().index);
    std::vector<std::string> names;
    for (KvxListEntry* e = LISTGet(lists_.pageGroups, 0); e != nullptr; e = LISTGetNext(lists_.pageGroups)) {
      const auto* g = static_cast<const KvxPageGroup*>(e->item);
      if (g != nullptr && g->mark == mark && WinvwMatchFits(match, e->name)) names.emplace_back(e->name);
    }
    std::string count = groupText(winvw::kTextGroupCount);
    if (const auto at = count.find("%1"); at != std::string::npos) count.replace(at, 2, std::to_string(names.size()));
    setText(winvw::kGroupCount, count);
    wxComboBox* groups = combo(winvw::kGroupName);
    if (groups == nullptr) return;
    groups->Clear();
    for (const auto& n : names) groups->Append(wxString::FromUTF8(n));
  }

  void fillAttribute(int row, const WinvwMatch& match) {
    wxComboBox* c = combo(winvw::kGroupCombo1 + row);
    const KvxSelAttr* attr = entries_[static_cast<std::size_t>(row)];
    if (c == nullptr || attr == nullptr) return;
    c->Clear();
    forEachValue(lists_, attr, [&](KvxIndexValue*, const std::string& name) {
      if (WinvwMatchFits(match, name)) c->Append(wxString::FromUTF8(name));
      return true;
    });
    // Put in last at position 0, so the entry for any value is offered even when no name fits the
    // pattern.
    c->Insert("*", 0);
  }

  // A value chosen in a row's list: the first value that begins with it is
  // the filter ("*" begins none: any value).
  void attributeChosen(int row) {
    wxComboBox* c = combo(winvw::kGroupCombo1 + row);
    KvxSelAttr* attr = entries_[static_cast<std::size_t>(row)];
    if (c == nullptr || attr == nullptr || c->GetSelection() == wxNOT_FOUND) return;
    const std::string chosen = c->GetString(static_cast<unsigned>(c->GetSelection())).utf8_string();
    // Cleared first, so that choosing "*" leaves no filter when no value begins with it.
    attr->filter = nullptr;
    forEachValue(lists_, attr, [&](KvxIndexValue* v, const std::string& name) {
      if (name.compare(0, chosen.size(), chosen) != 0) return true;
      attr->filter = v;
      return false;
    });
    listGroups(WinvwMatchOf("*"));
  }

  int itemEqual(wxComboBox* c, const std::string& text) const {
    const std::string upper = WinvwUpper(text);
    for (unsigned i = 0; i < c->GetCount(); ++i)
      if (WinvwUpper(c->GetString(i).utf8_string()) == upper) return static_cast<int>(i);
    return wxNOT_FOUND;
  }

  // Selects the entry equal to the typed text before the list opens. A refill would empty the
  // text, so it is saved first and put back.
  void droppingDown(int row) {
    wxComboBox* c = combo(winvw::kGroupCombo1 + row);
    if (c == nullptr) return;
    const std::string typed = c->GetValue().utf8_string();
    if (c->GetCount() == 0) {
      fillAttribute(row, WinvwMatchOf("*"));
      c->ChangeValue(wxString::FromUTF8(typed));
    }
    const int at = itemEqual(c, typed);
    if (at != wxNOT_FOUND) c->SetSelection(at);
  }

  static void dropDown(wxComboBox* c) {
    if (c->IsShownOnScreen()) c->Popup();
  }

  // A pattern narrows the row's list and opens it. An exact name in the list becomes the filter,
  // and if that leaves a single group, the group is taken and the dialog closes; otherwise the
  // list opens for another choice. An exact name not in the list rings the bell.
  void enterInAttribute(int row) {
    wxComboBox* c = combo(winvw::kGroupCombo1 + row);
    if (c == nullptr) return;
    const std::string typed = c->GetValue().utf8_string();
    if (c->GetCount() == 0) fillAttribute(row, WinvwMatchOf("*"));
    const WinvwMatch match = WinvwMatchOf(typed);
    if (match.mode != WinvwMatchMode::kExact) {
      fillAttribute(row, match);
      dropDown(c);
    } else {
      const int at = itemEqual(c, typed);
      if (at != wxNOT_FOUND) {
        c->SetSelection(at);
        attributeChosen(row);
        wxComboBox* groups = combo(winvw::kGroupName);
        if (groups != nullptr && groups->GetCount() == 1) {
          if (takeGroup()) {
            endDialog(ui::kIdOk);
            // Leaves at once, as the dialog is ending and the lines below would still change the
            // combo.
            return;
          }
        } else {
          dropDown(c);
        }
      } else {
        wxBell();
        dropDown(c);
      }
    }
    // Filling or selecting may have changed the text, so the typed form is put back and selected
    // for overtyping.
    c->ChangeValue(wxString::FromUTF8(typed));
    c->SelectAll();
    // Enter on a lone "*" selects the first entry, which removes this row's filter and lists the
    // groups again.
    if (c->GetSelection() == wxNOT_FOUND && typed == "*" && c->GetCount() > 0) {
      c->SetSelection(0);
      attributeChosen(row);
    }
  }

  void enterInGroup() {
    wxComboBox* groups = combo(winvw::kGroupName);
    if (groups == nullptr) return;
    const std::string typed = groups->GetValue().utf8_string();
    const WinvwMatch match = WinvwMatchOf(typed);
    if (match.mode != WinvwMatchMode::kExact) {
      listGroups(match);
    } else if (takeGroup()) {
      endDialog(ui::kIdOk);
      return;
    }
    groups->ChangeValue(wxString::FromUTF8(typed));
    groups->SelectAll();
  }

  bool takeGroup() {
    wxComboBox* groups = combo(winvw::kGroupName);
    if (groups == nullptr) return false;
    // A single listed group replaces whatever was typed, because the text is read only afterwards.
    if (groups->GetCount() == 1) groups->SetSelection(0);
    const std::string typed = groups->GetValue().utf8_string();
    if (typed.empty()) {
      message(KVX_MSG_NO_GROUP_GIVEN);
      groups->SetFocus();
      return false;
    }
    // A typed name that differs from a listed one in case only is that group.
    const int at = itemEqual(groups, typed);
    const std::string name = at != wxNOT_FOUND ? groups->GetString(static_cast<unsigned>(at)).utf8_string() : typed;
    const KvxPageGroup* group = nullptr;
    // The name must be in the present list and be accepted by the index before its entry is looked
    // up. Typing "berlin" with "BERLIN" listed looks for "BERLIN", as this comparison is exact.
    // The view state changes only after all of this has succeeded.
    if (at != wxNOT_FOUND && INDEXSetSelGrp(WinvwDoc().index, name.c_str()) == 1)
      for (KvxListEntry* e = LISTGet(lists_.pageGroups, 0); e != nullptr && group == nullptr;
           e = LISTGetNext(lists_.pageGroups))
        if (name == e->name) group = static_cast<const KvxPageGroup*>(e->item);
    if (group == nullptr) {
      message(KVX_MSG_NO_SUCH_GROUP, typed);
      groups->SelectAll();
      groups->SetFocus();
      return false;
    }
    WinvwViewState& v = WinvwView();
    WinvwDocument& d = WinvwDoc();
    v.selectedGroup = name;
    v.groupFirst = group->firstPage;
    v.groupLast = group->lastPage;
    // A negative first page or the page already shown moves nothing and keeps the highlight.
    // Otherwise the highlight goes with the old page, and the new one is shown after this handler
    // has returned.
    if (group->firstPage >= 0 && group->firstPage != v.currentPage) {
      v.currentPage = group->firstPage;
      if (d.filter != nullptr) FLTHiLite(d.filter, nullptr, 0);
      WinvwEnableMenuItem(WinvwUiNow(), kUndoFindCommand, false);
      if (wxTheApp != nullptr) wxTheApp->CallAfter([] { WinvwShowPage(0); });
    }
    // The texts are stored only for an accepted group; Cancel stores none. They come back in setUp
    // when the dialog next starts with a group selected.
    WinvwGroupMemory& memory = WinvwGroupRemembered();
    for (int row = 0; row < rows_; ++row)
      if (wxComboBox* c = combo(winvw::kGroupCombo1 + row))
        memory.texts[static_cast<std::size_t>(row)] = c->GetValue().utf8_string();
    return true;
  }

  KvxIndexLists lists_{};
  // Indexed by row like the combos. The attributes belong to the index, so a filter set through
  // these pointers is what INDEXGrpSelect works with.
  std::array<KvxSelAttr*, kWinvwGroupRows> entries_{};
  int rows_ = 0;
};

}  // namespace

// One memory for the whole run, so it outlives each dialog and may hold entries of an earlier
// index; setUp checks them before use.
WinvwGroupMemory& WinvwGroupRemembered() {
  static WinvwGroupMemory memory;
  return memory;
}

// Answers kIdOk once a group has been taken, and 0 for any other ending.
int WinvwSelectGroupDialog(wxWindow* owner) {
  SelectGroupDialog dialog(owner);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}
