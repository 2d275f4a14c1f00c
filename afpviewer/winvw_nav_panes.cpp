// The index navigator's panes: owner-painted lists with a header line, a
// selection moved by keys and clicks, and scroll bars the pane drives itself.
// The group pane lists the page-number entry, the page-name entry and the
// index attributes; the value pane lists the chosen group's values, keeps its
// selection on the value of the page shown, goes to a value's page and finds
// a value.
#include "afpviewer/winvw_nav_panes.h"

#include <wx/dcbuffer.h>
#include <wx/frame.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_navigator_ids.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr int kHelpNavigator = 30160;
// Counted in characters, not bytes; it limits the captions and both sides of a value search.
constexpr int kTextMax = 64;
// Row counts are 16-bit: a longer list is cut there.
constexpr int kMaxRows = 32767;
// The id of the UNDOFIND menu item.
constexpr int kUndoFind = 564;

std::string text(int number) { return ui::loadText(number); }
// Decodes first, so a letter that takes two bytes in UTF-8 still counts as one column. The pane
// widths are built from these counts.
int characters(const std::string& s) { return static_cast<int>(wxString::FromUTF8(s).length()); }
// Cuts on the decoded text so that a multi-byte character is never split; a short text is returned
// as it came.
std::string firstCharacters(const std::string& s, std::size_t n) {
  const wxString w = wxString::FromUTF8(s);
  return w.length() <= n ? s : w.Left(n).utf8_string();
}
// Without a current resource library the panes run left to right.
bool rightToLeft() {
  const ui::ResourceLibrary* library = ui::ResourceLibrary::current();
  return library != nullptr && library->isRightToLeft();
}
// Turns a negative index or a missing name into an empty text, so callers need no check of their
// own.
std::string nameAt(KvxList* list, int32_t n) {
  const char* name = n >= 0 ? LISTGetName(list, n) : nullptr;
  return name != nullptr ? name : "";
}

// The page-name list is offered once the page count is final.
bool pageNamesComplete() {
  const WinvwViewState& v = WinvwView();
  return WinvwDoc().pageList != nullptr && (v.endKnown || v.exactCount == 1);
}

// The names of the index attributes, in the order of the attribute list.
std::vector<std::string> attributeNames() {
  std::vector<std::string> names;
  KvxList* list = WinvwNav().lists.attributeNames;
  const KvxIndexGroup* a = INDEXGetAttrListPtr(WinvwDoc().index);
  // A node does not carry its own name index: the first is looked up by the node's address, and
  // each later one is taken from nextName of the node before. A negative index ends the list.
  int32_t name = a != nullptr ? LISTGetIndexFromP(list, a) : -1;
  for (; a != nullptr && name >= 0 && names.size() < static_cast<std::size_t>(kMaxRows); a = a->next) {
    names.push_back(nameAt(list, name));
    name = a->nextName;
  }
  return names;
}

// Row 0 on the screen is the header, so list row r is drawn at (r - top + 1) * lineHeight. List
// state and horizontal position live in WinvwNav() and are reached through list() and hPos(). Both
// are pure virtual, so this constructor must not call anything that uses them; it just binds
// handlers that run later.
class GotoPane : public wxWindow {
 public:
  GotoPane(wxWindow* parent, const wxRect& r)
      : wxWindow(parent, wxID_ANY, r.GetPosition(), r.GetSize(),
                 wxVSCROLL | wxHSCROLL | wxALWAYS_SHOW_SB | wxWANTS_CHARS | wxBORDER_NONE) {
    // wxAutoBufferedPaintDC in onPaint needs this style, which also stops the system from erasing
    // the background first.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetBackgroundColour(*wxWHITE);
    SetCursor(*wxSTANDARD_CURSOR);
    // Keeps wx from mirroring the coordinates, because drawRow does the right alignment itself.
    // With both at work the text would be turned round twice.
    if (rightToLeft()) SetLayoutDirection(wxLayout_LeftToRight);
    Bind(wxEVT_SIZE, [this](wxSizeEvent&) { onSize(); });
    Bind(wxEVT_PAINT, &GotoPane::onPaint, this);
    Bind(wxEVT_KEY_DOWN, &GotoPane::onKey, this);
    Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent& e) { onClick(e, false); });
    Bind(wxEVT_SET_FOCUS, [this](wxFocusEvent& e) {
      // The selected row is black with the focus and grey without it, so each change of focus has
      // to repaint it.
      repaintSelection();
      if (WinvwNav().right != nullptr && WinvwNav().right != this)
        WinvwPaneMessage(WinvwNavTarget::kValuePane, GOTO_REPAINTSEL, 0, 0);
      e.Skip();
    });
    Bind(wxEVT_KILL_FOCUS, [this](wxFocusEvent& e) {
      repaintSelection();
      e.Skip();
    });
    const std::pair<wxEventTypeTag<wxScrollWinEvent>, int> codes[] = {
        {wxEVT_SCROLLWIN_LINEUP, kGotoLineUp},       {wxEVT_SCROLLWIN_LINEDOWN, kGotoLineDown},
        {wxEVT_SCROLLWIN_PAGEUP, kGotoPageUp},       {wxEVT_SCROLLWIN_PAGEDOWN, kGotoPageDown},
        {wxEVT_SCROLLWIN_TOP, kGotoTop},             {wxEVT_SCROLLWIN_BOTTOM, kGotoBottom},
        {wxEVT_SCROLLWIN_THUMBTRACK, kGotoThumbTrack}, {wxEVT_SCROLLWIN_THUMBRELEASE, kGotoThumbPosition}};
    for (const auto& [type, code] : codes)
      Bind(type, [this, code = code](wxScrollWinEvent& e) {
        // The wx bar counts from 0 while the list's top row counts from vMin_, so the offset is
        // added here and taken off again wherever a position is set.
        if (e.GetOrientation() == wxVERTICAL) vScroll(code, e.GetPosition() + vMin_);
        else hScroll(code, e.GetPosition());
      });
  }

  virtual GotoListState& list() = 0;
  virtual int& hPos() = 0;
  virtual int widthChars() const = 0;
  virtual const std::string& header() const = 0;
  // A row's text and its indent in levels.
  virtual std::string rowText(int row, int* level) = 0;
  // After Home, End, Up or Down moved the selection.
  virtual void selectionMoved() {}
  virtual void beforePaint() {}
  virtual bool isValuePane() const { return false; }

  // The scroll-range rule over the pane's recorded client size.
  void fitScrollRanges() {
    WinvwNavigatorState& n = WinvwNav();
    // Works from the recorded client size, so clientWidth_ and clientHeight_ must be set before
    // the call. The rule may return another horizontal position, which replaces the pane's own.
    const GotoScrollBars bars = WinvwGotoScrollRange(list(), widthChars(), 2, clientWidth_, clientHeight_,
                                                     n.lineHeight, n.charWidth, rightToLeft(), hPos());
    vMin_ = bars.vMin;
    hMax_ = bars.hMax;
    hPos() = bars.hPos;
    // With vMin 1, vMax 10 and top row 4 the bar gets position 3 and range 10. The range is kept
    // at 1 or more, even for an empty list.
    SetScrollbar(wxVERTICAL, bars.vPos - bars.vMin, 1, std::max(1, bars.vMax - bars.vMin + 1));
    SetScrollbar(wxHORIZONTAL, bars.hPos, 1, bars.hMax + 1);
    Refresh(false);
  }
  void onSize() {
    const wxSize s = GetClientSize();
    clientWidth_ = s.x;
    clientHeight_ = s.y;
    fitScrollRanges();
  }

  void repaintRow(int row) {
    const GotoListState& s = list();
    // onPaint also draws the row after `bottom`, so that row still counts as visible here.
    if (row < s.top || row > s.bottom + 1) return;
    const int lh = WinvwNav().lineHeight;
    RefreshRect(wxRect(0, (row - s.top + 1) * lh, clientWidth_, lh), false);
  }
  void repaintSelection() {
    // -1 means that no row is selected.
    if (list().selection == -1) return;
    repaintRow(list().selection);
    Update();
  }

  void vScroll(int code, int thumb) {
    const int delta = WinvwGotoVScroll(list(), code, thumb, clientHeight_, WinvwNav().lineHeight);
    // A delta of 0 means nothing moved, and the pane is not repainted. Callers that changed the
    // selection must therefore refresh it themselves.
    if (delta == 0) return;
    SetScrollPos(wxVERTICAL, list().top - vMin_);
    Refresh();
    Update();
  }
  void hScroll(int code, int thumb) {
    const int delta = WinvwGotoHScroll(code, thumb, hPos(), hMax_);
    if (delta == 0) return;
    // The pane adds the delta itself here, whereas vScroll reads the new top row back from the
    // list state.
    hPos() += delta;
    SetScrollPos(wxHORIZONTAL, hPos());
    Refresh();
    Update();
  }

  wxWindow* otherPane() const {
    const WinvwNavigatorState& n = WinvwNav();
    return this == n.left ? n.right : n.left;
  }

  void onKey(wxKeyEvent& e) {
    if (wxWindow::FindFocus() != this) SetFocus();
    GotoListState& s = list();
    const int lh = WinvwNav().lineHeight;
    switch (e.GetKeyCode()) {
      case WXK_TAB:
        if (otherPane() != nullptr) otherPane()->SetFocus();
        return;
      case WXK_RETURN:
      // Works from either pane: the message goes to the value pane, which acts on its own
      // selection.
      case WXK_NUMPAD_ENTER: WinvwPaneMessage(WinvwNavTarget::kValuePane, GOTO_GOTOVALUE, 0, 0); return;
      case WXK_PAGEUP: vScroll(kGotoPageUp, 0); return;
      case WXK_PAGEDOWN: vScroll(kGotoPageDown, 0); return;
      case WXK_HOME:
        s.selection = 1;
        vScroll(kGotoTop, 0);
        // Needed although vScroll repaints, because vScroll does nothing when the list is already
        // at the top and the old highlight would stay.
        Refresh();
        selectionMoved();
        return;
      case WXK_END:
        s.selection = s.count;
        vScroll(kGotoBottom, 0);
        Refresh();
        selectionMoved();
        return;
      case WXK_UP:
        if (s.selection <= s.first) return;
        --s.selection;
        if (s.selection < s.top) {
          vScroll(kGotoLineUp, 0);
        } else {
          // Covers the new row and the old one below it. With lineHeight 16, top 1 and a move from
          // row 5 to 4, the strip starts at 64 and is 32 high, which holds both rows.
          RefreshRect(wxRect(0, (s.selection - s.top + 1) * lh, clientWidth_, 2 * lh), false);
        }
        selectionMoved();
        return;
      case WXK_DOWN: {
        if (s.selection >= s.count) return;
        // No value selected yet: Down takes the first.
        const int old = s.selection < s.first ? s.first : s.selection;
        s.selection = s.selection < s.first ? s.first : s.selection + 1;
        if (s.selection > s.bottom) {
          vScroll(kGotoLineDown, 0);
          // vScroll paints nothing when it cannot scroll, and the highlight has to move all the
          // same.
          Refresh();
        } else {
          RefreshRect(wxRect(0, (old - s.top + 1) * lh, clientWidth_, 2 * lh), false);
        }
        selectionMoved();
        return;
      }
      case WXK_LEFT: hScroll(kGotoPageUp, 0); return;
      case WXK_RIGHT: hScroll(kGotoPageDown, 0); return;
      case WXK_ESCAPE:
        // Without a window manager's close key the navigator is still left by a key.
        if (WinvwNav().frame != nullptr) WinvwNav().frame->Close();
        return;
      case WXK_F1:
        ui::showHelp(WinvwSettingString("Misc", "HelpPath", "", 256), ui::HelpRequest::kContext, kHelpNavigator);
        return;
      default: e.Skip(); return;
    }
  }

  // 1 when the selection was set, 2 when a click hit the selected row, 0 otherwise.
  int click(const wxMouseEvent& e, bool doubleClick) {
    wxWindow* focus = wxWindow::FindFocus();
    // When neither pane has the focus, the click just brings it here and leaves the selection
    // alone. A click coming from the other pane moves the focus and selects in one go.
    if (focus != this && focus != otherPane()) {
      SetFocus();
      return 0;
    }
    if (focus != this) SetFocus();
    GotoListState& s = list();
    const int row = WinvwGotoRowAt(s, e.GetPosition().y, WinvwNav().lineHeight);
    // The first press of a double click has already selected the row, so a double click must pass
    // this test for the caller to get 1.
    if (!doubleClick && row == s.selection) return 2;
    if (!WinvwGotoRowClickable(s, row)) return 0;
    const int old = s.selection;
    s.selection = row;
    if (old >= s.top && old <= s.bottom + 1) repaintRow(old);
    repaintRow(row);
    Update();
    return 1;
  }
  virtual void onClick(wxMouseEvent& e, bool doubleClick) { click(e, doubleClick); }

  void onPaint(wxPaintEvent&) {
    WinvwNavigatorState& n = WinvwNav();
    // Comes before the drawing so that a pane can bring its menu items up to date with the state
    // about to be shown.
    beforePaint();
    wxAutoBufferedPaintDC dc(this);
    dc.SetPen(*wxWHITE_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(GetClientRect());
    dc.SetFont(n.frame != nullptr ? n.frame->GetFont() : GetFont());
    // Solid mode fills the background behind the characters. This is what draws the selection bar,
    // which is therefore as wide as the text and not as the pane.
    dc.SetBackgroundMode(wxBRUSHSTYLE_SOLID);
    const bool focused = wxWindow::FindFocus() == this;
    // The header stays on the first line when the list scrolls down but moves sideways with the
    // rows, since drawRow applies hPos() to both.
    drawRow(dc, header(), 0, 0, wxColour(0, 0, 255), *wxWHITE);
    const GotoListState& s = list();
    for (int r = s.top; r <= std::min(s.count, s.bottom + 1); ++r) {
      int level = 0;
      const std::string t = rowText(r, &level);
      const bool selected = r == s.selection;
      const wxColour back = !selected ? *wxWHITE : focused ? *wxBLACK : wxColour(128, 128, 128);
      drawRow(dc, t, (r - s.top + 1) * n.lineHeight, level, selected ? *wxWHITE : *wxBLACK, back);
    }
  }
  void drawRow(wxDC& dc, const std::string& t, int y, int level, const wxColour& fore, const wxColour& back) {
    const WinvwNavigatorState& n = WinvwNav();
    if (t.empty()) return;
    const wxString w = wxString::FromUTF8(t);
    dc.SetTextForeground(fore);
    dc.SetTextBackground(back);
    const int indent = level * 2 * n.charWidth;
    if (!rightToLeft()) {
      // Unscrolled text keeps a margin of half a character. Otherwise each step moves it one
      // character left: with charWidth 8 and hPos 3, x is -16.
      const int x = hPos() == 0 ? n.charWidth / 2 : n.charWidth * (1 - hPos());
      dc.DrawText(w, x + indent, y);
    } else {
      const int width = dc.GetTextExtent(w).x;
      const int right = clientWidth_;
      // Right to left, hMax_ is the resting position and smaller values push the text to the
      // right. With a client width of 200, a text width of 60 and charWidth 8, x is 140 at rest
      // and 164 at three steps below hMax_.
      const int x = hPos() == hMax_ ? right - width : right + (hMax_ - hPos()) * n.charWidth - width;
      dc.DrawText(w, x - indent, y);
    }
  }

 protected:
  int clientWidth_ = 0, clientHeight_ = 0;
  // vMin_ is the list row that stands at position 0 of the wx scroll bar; fitScrollRanges sets
  // both values.
  int vMin_ = 1, hMax_ = 0;
};

// Must be made before the value pane, which reads selectedGroup, pageNumberEntry, pageNameEntry
// and pageNameRow from WinvwNav() while it is constructed.
class GroupPane : public GotoPane {
 public:
  GroupPane(wxWindow* parent, const wxRect& r) : GotoPane(parent, r) {
    WinvwNavigatorState& n = WinvwNav();
    n.groupHeader = firstCharacters(text(winvw::kTextGroupHeader), kTextMax);
    n.pageNumberEntry = firstCharacters(text(winvw::kTextPageNumberEntry), kTextMax);
    n.pageNameEntry = firstCharacters(text(winvw::kTextPageNameEntry), kTextMax);
    // Settled before the count below, because rowText uses the same flag to number the rows.
    // Changing one without the other would shift the attributes.
    n.pageNameRow = pageNamesComplete();
    attributes_ = attributeNames();
    int width = std::max({characters(n.groupHeader), characters(n.pageNumberEntry), characters(n.pageNameEntry)});
    for (const auto& a : attributes_) width = std::max(width, characters(a));
    n.groupWidthChars = width + 4;
    n.groupList = GotoListState{};
    // Three attributes with the page-name entry give 5 rows, without it 4.
    n.groupList.count = 1 + (n.pageNameRow ? 1 : 0) + static_cast<int>(attributes_.size());
    n.selectedGroup = n.pageNumberEntry;
    n.groupHPos = 0;
    const wxSize s = GetClientSize();
    clientWidth_ = s.x;
    clientHeight_ = s.y;
  }
  ~GroupPane() override {
    // Clears the pointer if it still names this pane, so a pane made in the meantime stays
    // registered and no message reaches a destroyed one.
    if (WinvwNav().left == this) WinvwNav().left = nullptr;
  }

  GotoListState& list() override { return WinvwNav().groupList; }
  int& hPos() override { return WinvwNav().groupHPos; }
  int widthChars() const override { return WinvwNav().groupWidthChars; }
  const std::string& header() const override { return WinvwNav().groupHeader; }
  std::string rowText(int row, int*) override {
    const WinvwNavigatorState& n = WinvwNav();
    if (row == 1) return n.pageNumberEntry;
    if (row == 2 && n.pageNameRow) return n.pageNameEntry;
    // With the page-name entry the first attribute is row 3 (3 - 2 - 1 = 0), without it row 2.
    // Rows outside the list give an empty text.
    const int a = row - 2 - (n.pageNameRow ? 1 : 0);
    return a >= 0 && a < static_cast<int>(attributes_.size()) ? attributes_[static_cast<std::size_t>(a)] : "";
  }
  void takeGroup() {
    WinvwNavigatorState& n = WinvwNav();
    // The choice is handed over as text, not as a row number. The 0 in the message keeps the
    // cached count of page names, as a change of group does not alter the page list.
    n.selectedGroup = rowText(n.groupList.selection, nullptr);
    WinvwPaneMessage(WinvwNavTarget::kValuePane, GOTO_REFILL, 0, 0);
  }
  void selectionMoved() override { takeGroup(); }
  void onClick(wxMouseEvent& e, bool doubleClick) override {
    // A click on the row already selected gives 2 and does not refill the value pane, so its
    // scroll position is kept.
    if (click(e, doubleClick) == 1) takeGroup();
  }

 private:
  std::vector<std::string> attributes_;
};

// The kinds of group the value pane lists.
enum class ValueKind { kPageNumbers, kPageNames, kAttribute };

// Shows one of three lists through the same rows. refill sets head_ for the chosen group, and the
// other methods go by kind(), so after a change of selectedGroup a refill must come before any of
// them.
class ValuePane : public GotoPane {
 public:
  ValuePane(wxWindow* parent, const wxRect& r) : GotoPane(parent, r) {
    WinvwNavigatorState& n = WinvwNav();
    n.valueHeader = firstCharacters(text(winvw::kTextValueHeader), kTextMax);
    n.valueList = GotoListState{};
    n.valueHPos = 0;
    const wxSize s = GetClientSize();
    // The size has to be recorded before refill, which fits the scroll ranges from it.
    clientWidth_ = s.x;
    clientHeight_ = s.y;
    Bind(wxEVT_LEFT_DCLICK, [this](wxMouseEvent& e) { onClick(e, true); });
    refill(1);
  }
  ~ValuePane() override {
    if (WinvwNav().right == this) WinvwNav().right = nullptr;
  }

  GotoListState& list() override { return WinvwNav().valueList; }
  int& hPos() override { return WinvwNav().valueHPos; }
  int widthChars() const override { return WinvwNav().valueWidthChars; }
  const std::string& header() const override { return WinvwNav().valueHeader; }
  bool isValuePane() const override { return true; }

  ValueKind kind() const {
    const WinvwNavigatorState& n = WinvwNav();
    // An index attribute goes first: if it bears the same text as one of the two page entries, its
    // values are listed. A group that is neither attribute nor page names falls back to page
    // numbers.
    if (head_ != nullptr) return ValueKind::kAttribute;
    return n.selectedGroup == n.pageNameEntry && n.pageNameRow ? ValueKind::kPageNames : ValueKind::kPageNumbers;
  }

  // The value entry of a row and its name index, through the hundreds table.
  std::pair<const KvxIndexValue*, int32_t> entryOf(int row) const {
    const WinvwNavigatorState& n = WinvwNav();
    if (head_ == nullptr || row < 1) return {nullptr, -1};
    std::pair<const KvxIndexValue*, int32_t> at{head_->first, head_->firstName};
    int steps = row - 1;
    // hundreds[k] holds the entry of row k * 100, so a far row needs no walk from the start. Row
    // 257 begins at hundreds[2] and takes 57 steps. From row 10100 on, the walk starts at the
    // first value again.
    if (row >= 100 && row < 10100 && n.hundreds[static_cast<std::size_t>(row / 100)].first != nullptr) {
      at = n.hundreds[static_cast<std::size_t>(row / 100)];
      steps = row % 100;
    }
    // Entry and name index must move together, since an entry's name index is stored in the one
    // before it.
    for (; steps > 0 && at.first != nullptr; --steps) at = {at.first->next, at.first->nextName};
    return at;
  }

  std::string rowText(int row, int* level) override {
    const WinvwNavigatorState& n = WinvwNav();
    switch (kind()) {
      case ValueKind::kPageNumbers: return std::to_string(row);
      case ValueKind::kPageNames: return nameAt(WinvwDoc().pageList, row - 1);
      case ValueKind::kAttribute: {
        const auto [entry, name] = entryOf(row);
        if (entry == nullptr) return "";
        // Levels exist for attribute values; for the page lists the caller's 0 stays.
        if (level != nullptr) *level = entry->level;
        return nameAt(n.lists.attributeValues, name);
      }
    }
    return "";
  }

  void beforePaint() override { updateMenu(); }
  void updateMenu() {
    const WinvwNavigatorState& n = WinvwNav();
    // Item 750 needs a selected row, 751 a list of attribute values, and 752 a search text as
    // well.
    WinvwNavigatorEnableItem(750, n.valueList.selection != -1);
    const bool attribute = kind() == ValueKind::kAttribute;
    WinvwNavigatorEnableItem(751, attribute);
    WinvwNavigatorEnableItem(752, attribute && !n.findText.empty());
  }

  // Rebuilds the list for selectedGroup: finds the group, counts rows and width, resets the list
  // state, then selects the value of the current page. Pass 1 when the page list may have changed,
  // so that its names are counted again.
  void refill(long dropNames) {
    WinvwNavigatorState& n = WinvwNav();
    WinvwViewState& v = WinvwView();
    int count = 0;
    int width = characters(n.valueHeader);
    n.valueHPos = 0;
    if (dropNames == 1) n.cachedNameCount = -1;
    wxBusyCursor wait;
    head_ = INDEXSearchAttr(WinvwDoc().index, n.selectedGroup.c_str());
    if (head_ != nullptr) {
      // entryOf trusts any slot that is filled, so slots left from a longer group would lead it
      // into the wrong list.
      n.hundreds.fill({nullptr, -1});
      int longest = 0, deepest = 0;
      int32_t name = head_->firstName;
      // The name index is advanced before the entry, because nextName has to be read from the
      // entry being left.
      for (const KvxIndexValue* e = head_->first; e != nullptr && count < kMaxRows; name = e->nextName, e = e->next) {
        ++count;
        if (count % 100 == 0 && count >= 100 && count < 10100) n.hundreds[static_cast<std::size_t>(count / 100)] = {e, name};
        deepest = std::max(deepest, static_cast<int>(e->level));
        longest = std::max(longest, characters(nameAt(n.lists.attributeValues, name)));
      }
      // Each level is drawn two characters further in. The longest name and the deepest level may
      // belong to different rows, so this is an upper bound: 20 characters and level 3 give 26.
      width = longest + 2 * deepest;
    } else if (kind() == ValueKind::kPageNames) {
      // A negative count marks the cache as empty. Otherwise the walk over the whole page list is
      // saved when the user returns to this group.
      if (n.cachedNameCount < 0) {
        int names = 0, longest = 0;
        KvxList* pages = WinvwDoc().pageList;
        for (const char* p = LISTGetName(pages, 0); p != nullptr && names < kMaxRows; p = LISTGetNextName(pages)) {
          if (*p == '\0') continue;
          ++names;
          longest = std::max(longest, characters(p));
        }
        n.cachedNameCount = names;
        n.cachedNameWidth = longest;
      }
      count = n.cachedNameCount;
      width = n.cachedNameWidth;
    } else {
      // Lists the pages known so far, which can be fewer than the document has.
      count = std::min(v.knownPageCount, kMaxRows);
      width = std::max(width, characters(std::to_string(v.knownPageCount)));
    }
    n.valueWidthChars = width + 4;
    n.valueList = GotoListState{1, count, 1, 1, 1};
    fitScrollRanges();
    selectPage(v.currentPage, 1);
    // `bottom` is known after the first fit, hence the order: fit, select, then scroll. The list
    // starts at row 1, so the selection can lie below the view but not above it, and the new top
    // row calls for a second fit.
    if (n.valueList.selection > n.valueList.bottom) {
      n.valueList.top = n.valueList.selection;
      fitScrollRanges();
    }
    updateMenu();
    Refresh();
    Update();
  }

  // Moves the selection to the row that stands for `page`, counted from 0. With `keep` 1 just the
  // selection is set, and refill does the scrolling and painting; otherwise the row is brought
  // into view and the pane repainted.
  void selectPage(int page, long keep) {
    WinvwNavigatorState& n = WinvwNav();
    GotoListState& s = n.valueList;
    n.selectedValue.clear();
    int row = 0;
    bool found = false;
    switch (kind()) {
      case ValueKind::kAttribute: {
        for (const KvxIndexValue* e = head_->first; e != nullptr && row < s.count; e = e->next) {
          ++row;
          // The first value that refers to the page wins when several do. Page numbers are
          // compared as 16-bit values.
          for (const KvxPageRef* p = e->pages; p != nullptr && !found; p = p->next)
            found = static_cast<int16_t>(p->page) == static_cast<int16_t>(page);
          if (found) {
            // This walk does not carry the name index along, so the name is found through the
            // entry's address.
            n.selectedValue = nameAt(n.lists.attributeValues, LISTGetIndexFromP(n.lists.attributeValues, e));
            break;
          }
        }
        break;
      }
      case ValueKind::kPageNames: {
        // Pages count from 0 and rows from 1, so page 0 is row 1.
        row = page + 1;
        const char* name = page >= 0 ? LISTGetName(WinvwDoc().pageList, page) : nullptr;
        found = name != nullptr;
        if (found) n.selectedValue = name;
        break;
      }
      case ValueKind::kPageNumbers:
        row = page + 1;
        found = row >= 1 && row <= s.count;
        if (found) n.selectedValue = std::to_string(row);
        break;
    }
    if (keep == 1) {
      s.selection = found ? row : -1;
      return;
    }
    bool changed = true;
    if (!found) {
      s.selection = -1;
    } else if (row < s.top || row > s.bottom) {
      // A row out of view becomes the top row, and the ranges must be fitted again to follow it.
      s.selection = s.top = row;
      fitScrollRanges();
    } else if (row == s.selection) {
      // The right row is already selected, so the repaint is spared.
      changed = false;
    } else {
      s.selection = row;
    }
    if (changed) {
      updateMenu();
      Refresh();
    }
  }

  void goToValue() {
    WinvwNavigatorState& n = WinvwNav();
    WinvwViewState& v = WinvwView();
    WinvwDocument& d = WinvwDoc();
    const int selection = n.valueList.selection;
    if (selection == -1) return;
    int page = -1;
    {
      // The braces end the busy cursor before the focus changes and the page is shown.
      wxBusyCursor wait;
      const std::string value = rowText(selection, nullptr);
      int occurrence = 0;
      switch (kind()) {
        case ValueKind::kAttribute: {
          // The same text can stand in several rows, so the lookup also gets the number of equal
          // rows above. With equal values in rows 3, 7 and 9 and row 9 selected, the occurrence is
          // 2.
          for (int r = 1; r < selection; ++r)
            if (rowText(r, nullptr) == value) ++occurrence;
          std::size_t start = value.find_first_not_of(' ');
          // The index is asked without the leading blanks; a value of blanks alone becomes an
          // empty text.
          const std::string trimmed = start == std::string::npos ? std::string() : value.substr(start);
          page = INDEXGetPageIndex(d.index, n.selectedGroup.c_str(), trimmed.c_str(), occurrence);
          break;
        }
        case ValueKind::kPageNames:
          for (int r = 1; r < selection; ++r)
            if (nameAt(d.pageList, r - 1) == value) ++occurrence;
          page = LISTGetIndex2(d.pageList, value.c_str(), occurrence);
          break;
        case ValueKind::kPageNumbers: page = std::atoi(value.c_str()) - 1; break;
      }
    }
    // The main window comes to the front even when its page is already the right one; just the
    // redraw is skipped then.
    if (WinvwViewWindow() != nullptr) WinvwViewWindow()->SetFocus();
    if (WinvwFrameWindow() != nullptr) WinvwFrameWindow()->Raise();
    if (page == v.currentPage) return;
    // A negative result becomes page 0.
    v.currentPage = std::max(0, page);
    if (d.filter != nullptr) FLTHiLite(d.filter, nullptr, 0);
    WinvwEnableMenuItem(WinvwUiNow(), kUndoFind, false);
    WinvwShowPage(0);
  }

  // Searches the attribute values downwards and does not wrap round: 1 with the row selected, or 0
  // with the selection left as it was. The page lists give 0 at once.
  int find(int previous, int mode) {
    WinvwNavigatorState& n = WinvwNav();
    GotoListState& s = n.valueList;
    if (head_ == nullptr) return 0;
    wxBusyCursor wait;
    // Both texts are cut to 64 characters before they are compared, so a match further along in a
    // value is not found. An empty search text matches the first row tried.
    std::string wanted = firstCharacters(n.findText, kTextMax);
    if (!n.findCase) wanted = wxString::FromUTF8(wanted).Upper().utf8_string();
    int row = 0;
    int32_t name = head_->firstName;
    for (const KvxIndexValue* e = head_->first; e != nullptr && row < s.count; name = e->nextName, e = e->next) {
      ++row;
      // Mode 1 goes on after `previous`, any other mode tries that row too. With `previous` 5 the
      // search starts at row 6 or at row 5; with -1 both start at row 1.
      if (mode == 1 ? row <= previous : row < previous) continue;
      std::string value = firstCharacters(nameAt(n.lists.attributeValues, name), kTextMax);
      if (!n.findCase) value = wxString::FromUTF8(value).Upper().utf8_string();
      if (value.find(wanted) == std::string::npos) continue;
      // The row after `bottom` counts as visible here, while selectPage scrolls for it.
      if (row < s.top || row > s.bottom + 1 || row > s.count) {
        s.selection = s.top = row;
        fitScrollRanges();
        Update();
      } else {
        const int old = s.selection;
        s.selection = row;
        if (old >= s.top && old <= s.bottom + 1) repaintRow(old);
        repaintRow(row);
        Update();
      }
      WinvwNavigatorEnableItem(752, true);
      return 1;
    }
    return 0;
  }

  void onClick(wxMouseEvent& e, bool doubleClick) override {
    // A single click selects and a double click also goes to the page. A first double click that
    // merely brings the focus returns 0 and goes nowhere.
    if (click(e, doubleClick) == 1 && doubleClick) goToValue();
  }

 private:
  // Borrowed from the document's index and not freed here; null while a page list is shown. A
  // refill is due when the index is replaced.
  const KvxAttrHead* head_ = nullptr;
};

// The cast is unchecked, so WinvwNav().right may hold nothing but a ValuePane or null; the same
// goes for `left` and GroupPane.
ValuePane* valuePane() { return static_cast<ValuePane*>(WinvwNav().right); }
GroupPane* groupPane() { return static_cast<GroupPane*>(WinvwNav().left); }

}  // namespace

// Unlike the value pane, the new pane is not entered in WinvwNav() here. Until `left` is set, Tab
// and the group messages do not reach it.
wxWindow* WinvwNewGroupPane(wxWindow* parent, const wxRect& r) { return new GroupPane(parent, r); }

wxWindow* WinvwNewValuePane(wxWindow* parent, const wxRect& r) {
  // The value pane reads the group pane's choice while it is made.
  WinvwNav().right = nullptr;
  auto* pane = new ValuePane(parent, r);
  // Set after construction, so messages sent while the pane is being made are dropped and do not
  // reach a half-built object.
  WinvwNav().right = pane;
  return pane;
}

// Lets the panes and other code call each other without knowing the pane classes. A message to a
// pane that does not exist is dropped, and the result is 0 in every case.
long WinvwPaneMessage(WinvwNavTarget to, int message, long wParam, long lParam) {
  if (to == WinvwNavTarget::kGroupPane) {
    GroupPane* g = groupPane();
    if (g != nullptr && message == GOTO_REPAINTSEL) g->repaintSelection();
    return 0;
  }
  ValuePane* p = valuePane();
  if (p == nullptr) return 0;
  switch (message) {
    case GOTO_REFILL: p->refill(wParam); break;
    // wParam is the page counted from 0, lParam the `keep` flag.
    case GOTO_SELECTPAGE: p->selectPage(static_cast<int>(wParam), lParam); break;
    case GOTO_REPAINTSEL: p->repaintSelection(); break;
    case GOTO_GOTOVALUE: p->goToValue(); break;
    case GOTO_RESCROLL: p->fitScrollRanges(); break;
    default: break;
  }
  return 0;
}

// Without a value pane the answer is the same as for no match.
int WinvwFindValue(int previousSelection, int mode) {
  ValuePane* p = valuePane();
  return p != nullptr ? p->find(previousSelection, mode) : 0;
}
