// The container's right-button menu: reading its text, keeping the command
// table, and the popup built from the kept text on every right click.
#include "tav/ole/ole_menu.h"

#include <wx/menu.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>
#include <limits>
#include <map>
#include <memory>

#include "platform/com/value.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

namespace {

// SetRightButtonMenu answers this number for a text with a faulty line; the place of the fault
// goes out through its second argument.
constexpr int16_t kStatusMenuSyntax = 48;

bool isWhite(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Only the key's own letters are folded, so `name` must be given in lower case. Both lengths
// count, so "lev" does not match "level".
bool sameKey(std::string_view key, std::string_view name) {
  return std::equal(key.begin(), key.end(), name.begin(), name.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// A line's first 1000 bytes, not ending inside a character.
std::string_view cutLine(std::string_view line) {
  if (line.size() <= kMenuLineLimit) return line;
  // The line is longer than the limit here, so line[end] exists. With a two-byte character at
  // offsets 999 and 1000, line[1000] is a continuation byte, `end` steps back to 999 and the whole
  // character is dropped.
  size_t end = kMenuLineLimit;
  while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xC0) == 0x80) --end;
  return line.substr(0, end);
}

// The items of one line. Numbers stay as read (capped) so that the checks
// after see what the container wrote; -1 stands for an absent level or id.
struct RawLine {
  int64_t level = -1;
  int64_t id = -1;
  int64_t enabled = 1;
  int64_t checked = 0;
  std::string text;
};

// Returns false at the first fault, with `out` perhaps partly filled. A key given twice keeps its
// last value. An empty line reads without fault but leaves level at -1, which the caller refuses.
bool readItems(std::string_view cut, RawLine& out) {
  std::string s(cut);
  // The added blank gives the last item something to end on, so the check for white space after
  // each value holds for it too.
  s += ' ';
  size_t p = 0;
  for (;;) {
    while (p < s.size() && isWhite(s[p])) ++p;
    if (p >= s.size()) return true;
    const size_t eq = s.find('=', p);
    if (eq == std::string::npos) return false;
    std::string_view key(s.data() + p, eq - p);
    while (!key.empty() && isBlank(key.back())) key.remove_suffix(1);
    // The longest known key has seven letters, so a key cut here cannot turn into a match.
    key = key.substr(0, 99);
    int64_t* number = nullptr;
    if (sameKey(key, "level"))
      number = &out.level;
    else if (sameKey(key, "id"))
      number = &out.id;
    else if (sameKey(key, "enabled"))
      number = &out.enabled;
    else if (sameKey(key, "checked"))
      number = &out.checked;
    else if (!sameKey(key, "text"))
      return false;
    p = eq + 1;
    while (p < s.size() && isBlank(s[p])) ++p;
    if (number != nullptr) {
      const size_t start = p;
      int64_t value = 0;
      // The cap is applied at each digit, so int64_t cannot overflow. An id of 99999999999 becomes
      // 2147483647 and then fails the caller's range check.
      for (; p < s.size() && s[p] >= '0' && s[p] <= '9'; ++p)
        value = std::min<int64_t>(value * 10 + (s[p] - '0'), std::numeric_limits<int32_t>::max());
      // A value without digits is a fault, and so is a sign: "level=-1" is refused, which keeps -1
      // free to mean absent.
      if (p == start) return false;
      *number = value;
    } else {
      if (p >= s.size() || s[p] != '\'') return false;
      std::string text;
      bool closed = false;
      // Two quotes in a row stand for one: 'Don''t' gives Don't. A single quote closes the text.
      for (++p; p < s.size(); ++p) {
        if (s[p] != '\'') {
          text += s[p];
        } else if (p + 1 < s.size() && s[p + 1] == '\'') {
          text += '\'';
          ++p;
        } else {
          closed = true;
          ++p;
          break;
        }
      }
      // A line cut at the limit inside its quoted text has lost the closing quote and fails here.
      if (!closed) return false;
      out.text = std::move(text);
    }
    // Items must be parted by white space: id=10text='A' is refused.
    if (p >= s.size() || !isWhite(s[p])) return false;
  }
}

bool isCommandId(int64_t id) { return id >= kMenuCommandFirst && id <= kMenuCommandLast; }

}  // namespace

OcxMenuParse OcxParseMenuText(std::string_view text) {
  OcxMenuParse parse;
  int64_t depth = 0;
  size_t start = 0;
  while (start < text.size()) {
    // The last line may lack its newline; find then gives npos and the text's size is taken. A
    // newline at the very end starts no further line.
    const size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view cut = cutLine(text.substr(start, end - start));
    // Measured before the checks, so a faulty line counts too, and after the cut, so the result is
    // at most 1001.
    parse.longestLine = std::max(parse.longestLine, static_cast<int>(cut.size()) + 1);
    RawLine raw;
    // `depth` is the deepest level the line may have. The first line must be at 0; after a submenu
    // at level 0 the next may be at 0 or 1, after a command at level 1 it may not go to 2.
    bool fine = readItems(cut, raw) && raw.level >= 0 && raw.level <= depth &&
                (raw.id == kMenuSubmenuId || raw.id == kMenuSeparatorId || isCommandId(raw.id)) &&
                (raw.enabled == 0 || raw.enabled == 1) && (raw.checked == 0 || raw.checked == 1);
    // The table keeps its last entry for the closing id 0.
    if (fine && isCommandId(raw.id) && parse.items.size() >= kMenuItemsRoom - 1) fine = false;
    if (!fine) {
      parse.ok = false;
      parse.errorOffset = static_cast<int32_t>(std::min<size_t>(start, std::numeric_limits<int32_t>::max()));
      return parse;
    }
    const int id = static_cast<int>(raw.id);
    // Submenus and separators have no states to ask for, so they go only into `lines`.
    if (isCommandId(id))
      parse.items.push_back({id, static_cast<int32_t>(raw.enabled), static_cast<int32_t>(raw.checked)});
    depth = raw.level + (id == kMenuSubmenuId ? 1 : 0);
    parse.lines.push_back(
        {static_cast<int>(raw.level), id, raw.enabled == 1, raw.checked == 1, std::move(raw.text)});
    start = end + 1;
  }
  return parse;
}

// One tracker serves the whole process. It is returned by reference so that a caller can replace
// it.
OcxPopupTracker& OcxPopupTrackerHook() {
  static OcxPopupTracker tracker;
  return tracker;
}

// ---- The control's side

int16_t CQvrCtrl::SetRightButtonMenu(std::string_view data, const ostrell::com::Variant& errorPosition) {
  // Cleared first, so an empty or faulty text leaves no menu to show.
  menuText_.clear();
  if (data.empty()) return 0;
  if (menuItems_ == nullptr) menuItems_ = std::make_unique<OcxMenuItems>();
  longestMenuLine_ = 0;
  const OcxMenuParse parse = OcxParseMenuText(data);
  // The parser stops at 999 commands, so the closing entry fits even at index 999. After a fault
  // the table holds the commands read before it.
  std::copy(parse.items.begin(), parse.items.end(), menuItems_->begin());
  (*menuItems_)[parse.items.size()] = OcxMenuItem{};
  longestMenuLine_ = parse.longestLine;
  if (!parse.ok) {
    errorPosition.setTarget(ostrell::com::Variant(parse.errorOffset));
    return kStatusMenuSyntax;
  }
  // The text is kept only when it parsed without fault, which is why trackRightButtonMenu does not
  // check `ok` again.
  menuText_.assign(data);
  return 0;
}

// The scan must stop at id 0: entries behind it may be left from an earlier, longer menu. With a
// repeated id the first entry answers.
const OcxMenuItem* CQvrCtrl::menuItem(int32_t id) const {
  if (menuItems_ == nullptr) return nullptr;
  for (const OcxMenuItem& item : *menuItems_) {
    if (item.id == 0) break;
    if (item.id == id) return &item;
  }
  return nullptr;
}

namespace {

// The toolkit fills an empty label with a stock label or refuses it: an
// entry the container left without text shows a blank.
wxString entryLabel(const std::string& text) {
  const wxString label = wxString::FromUTF8(text);
  return label.empty() ? wxString(" ") : label;
}

}  // namespace

int CQvrCtrl::trackRightButtonMenu(const wxPoint& screenAt) {
  if (menuText_.empty() || window_ == nullptr) return 0;
  const OcxMenuParse parse = OcxParseMenuText(menuText_);
  const auto commands = std::count_if(parse.lines.begin(), parse.lines.end(),
                                      [](const OcxMenuLine& line) { return isCommandId(line.id); });
  // The entries get window ids of wx's free range, not the container's
  // numbers: those may be wx's stock ids (5100 would show and act as OK), and
  // the command update of the control's window answers for 10 to 65000.
  const int count = static_cast<int>(commands);
  const wxWindowID first = count > 0 ? wxWindow::NewControlId(count) : wxID_NONE;
  if (count > 0 && first == wxID_NONE) return 0;
  std::map<int, int> commandOf;

  auto root = std::make_unique<wxMenu>();
  struct Open {
    std::unique_ptr<wxMenu> menu;
    wxString label;
  };
  std::vector<Open> open;
  // Closes the deepest submenus until `level` of them are open. A submenu joins its parent only
  // when complete, and the parent then owns it. Its position is still right, as each line closes
  // the deeper submenus before it adds itself.
  auto closeTo = [&](size_t level) {
    while (open.size() > level) {
      Open sub = std::move(open.back());
      open.pop_back();
      wxMenu* parent = open.empty() ? root.get() : open.back().menu.get();
      parent->AppendSubMenu(sub.menu.release(), sub.label);
    }
  };
  int next = first;
  for (const OcxMenuLine& line : parse.lines) {
    closeTo(static_cast<size_t>(line.level));
    wxMenu* current = open.empty() ? root.get() : open.back().menu.get();
    if (line.id == kMenuSubmenuId) {
      open.push_back({std::make_unique<wxMenu>(), entryLabel(line.text)});
    } else if (line.id == kMenuSeparatorId) {
      current->AppendSeparator();
    } else {
      const int windowId = next++;
      commandOf[windowId] = line.id;
      wxMenuItem* item =
          current->Append(windowId, entryLabel(line.text), wxEmptyString, line.checked ? wxITEM_CHECK : wxITEM_NORMAL);
      // Only a checkable item may be checked, and only lines with checked=1 are made checkable.
      if (line.checked) item->Check(true);
      if (!line.enabled) item->Enable(false);
    }
  }
  // Submenus still open at the end of the text are attached here; otherwise they would be
  // destroyed with `open` and never shown.
  closeTo(0);

  wxWindow* const owner = window();
  // The window may be destroyed while the menu is tracked. After tracking, only locals are used,
  // and a lost window answers 0.
  wxWeakRef<wxWindow> alive(owner);
  int chosen = wxID_NONE;
  if (const OcxPopupTracker& tracker = OcxPopupTrackerHook())
    chosen = tracker(owner, root.get(), screenAt);
  else
    chosen = owner->GetPopupMenuSelectionFromUser(*root, owner->ScreenToClient(screenAt));
  // The menu goes first, so that no entry still carries an id when the range is given back.
  root.reset();
  if (count > 0) wxWindow::UnreserveControlId(first, count);
  if (!alive) return 0;
  // A menu closed without a choice gives an id that is not in the map, and so 0.
  const auto it = commandOf.find(chosen);
  return it != commandOf.end() ? it->second : 0;
}

bool OcxInvokeMenuMethod(CQvrCtrl& control, ostrell::com::DispId id, std::span<ostrell::com::Variant> a,
                         int16_t& status) {
  // For any other id `status` stays untouched and the caller tries the next group. An argument
  // that gives no text counts as empty and takes the menu away.
  if (id != 70) return false;
  status = control.SetRightButtonMenu(a[0].toText().value_or(std::string()), a[1]);
  return true;
}

}  // namespace qvr_ole
