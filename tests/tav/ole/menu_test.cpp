// The container's right-button menu: the text's reading, the command table
// and the popup a right click over the control brings up.
#include <wx/menu.h>
#include <wx/timer.h>
#include <wx/uiaction.h>

#include <cstdlib>

#include "tav/ole/ole_menu.h"
#include "tests/tav/ole/ole_test_fixture.h"

namespace ole_test {
namespace {

using qvr_ole::OcxMenuItem;
using qvr_ole::OcxParseMenuText;

struct MenuTextCase {
  const char* name;
  std::string text;
  bool ok;
  int32_t errorOffset;
  std::vector<OcxMenuItem> items;
  // The text of the last line read, and its level.
  std::string lastText;
  int lastLevel;
};

TEST(OleMenuText, ReadsLinesUpToTheFirstFault) {
  const std::string longLine = "level=0 id=100" + std::string(1100, ' ') + "colour=1";
  const std::vector<MenuTextCase> cases{
      {"one entry", "level=0 id=100 text='Open'", true, 0, {{100, 1, 0}}, "Open", 0},
      {"submenu with a doubled quote", "level=0 id=0 text='More'\nlevel=1 id=200 text='It''s'", true, 0,
       {{200, 1, 0}}, "It's", 1},
      {"first line one level in", "level=1 id=100 text='Open'", false, 0, {}, "", 0},
      {"id among 2 to 9", "level=0 id=100\nlevel=0 id=5", false, 15, {{100, 1, 0}}, "", 0},
      {"id above the range", "level=0 id=65001", false, 0, {}, "", 0},
      {"ids at the range's ends", "level=0 id=10\nlevel=0 id=65000 enabled=0", true, 0, {{10, 1, 0}, {65000, 0, 0}},
       "", 0},
      {"unknown key", "level=0 id=100\nlevel=0 id=101 colour=1", false, 15, {{100, 1, 0}}, "", 0},
      {"item without =", "level=0 id=100 bold", false, 0, {}, "", 0},
      {"text without its closing quote", "level=0 id=100 text='Open", false, 0, {}, "", 0},
      {"text without its opening quote", "level=0 id=100 text=Open", false, 0, {}, "", 0},
      {"value run into the next key", "level=0 id=100text='Open'", false, 0, {}, "", 0},
      {"number without digits", "level=0 id= text='Open'", false, 0, {}, "", 0},
      {"only level and id", "level=0 id=100", true, 0, {{100, 1, 0}}, "", 0},
      {"keys in any case, blanks around =", "LEVEL = 0  Id= 300 ENABLED =0 Checked= 1 TeXt = 'x y'", true, 0,
       {{300, 0, 1}}, "x y", 0},
      {"enabled other than 0 or 1", "level=0 id=100 enabled=2", false, 0, {}, "", 0},
      {"checked other than 0 or 1", "level=0 id=100 checked=7", false, 0, {}, "", 0},
      {"no level", "id=100", false, 0, {}, "", 0},
      {"no id", "level=0 text='Open'", false, 0, {}, "", 0},
      {"separator and a trailing line end", "level=0 id=100\r\nlevel=0 id=1\n", true, 0, {{100, 1, 0}}, "", 0},
      {"a lower level closes the submenu",
       "level=0 id=0 text='A'\nlevel=1 id=100\nlevel=0 id=101\nlevel=1 id=102", false, 52, {{100, 1, 0}, {101, 1, 0}},
       "", 0},
      {"an empty line in between", "level=0 id=100\n\nlevel=0 id=101", false, 15, {{100, 1, 0}}, "", 0},
      {"a long line is cut to 1000 characters", longLine, true, 0, {{100, 1, 0}}, "", 0},
  };
  for (const MenuTextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const qvr_ole::OcxMenuParse parse = OcxParseMenuText(c.text);
    EXPECT_EQ(parse.ok, c.ok);
    if (!c.ok) {
      EXPECT_EQ(parse.errorOffset, c.errorOffset);
    }
    EXPECT_EQ(parse.items, c.items);
    if (c.ok) {
      ASSERT_FALSE(parse.lines.empty());
      EXPECT_EQ(parse.lines.back().text, c.lastText);
      EXPECT_EQ(parse.lines.back().level, c.lastLevel);
    }
  }
  EXPECT_EQ(OcxParseMenuText(longLine).longestLine, 1001);
}

TEST(OleMenuText, TableHoldsAtMost999Commands) {
  std::string text;
  for (int i = 0; i < 999; ++i) text += "level=0 id=" + std::to_string(100 + i) + "\n";
  const qvr_ole::OcxMenuParse full = OcxParseMenuText(text);
  EXPECT_TRUE(full.ok);
  EXPECT_EQ(full.items.size(), 999u);
  // Separators and submenus take no room in the table.
  const std::string beyond = text + "level=0 id=1\nlevel=0 id=0 text='S'\nlevel=1 id=5000\nlevel=1 id=5001";
  const qvr_ole::OcxMenuParse over = OcxParseMenuText(beyond);
  EXPECT_FALSE(over.ok);
  EXPECT_EQ(over.errorOffset, static_cast<int32_t>(text.size() + 35));
  EXPECT_EQ(over.items.size(), 999u);
}

qvr_ole::CQvrCtrl& oleMenuControl(Component& c) { return dynamic_cast<qvr_ole::CQvrCtrl&>(c); }

// The states the control's command update gives an item with that id.
std::pair<bool, bool> oleMenuUpdate(wxWindow* window, int id) {
  wxUpdateUIEvent update(id);
  update.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(update);
  return {update.GetSetEnabled() && update.GetEnabled(), update.GetSetChecked() && update.GetChecked()};
}

// A right button released over the middle of the window, as the toolkit reports it.
void oleMenuRightUp(wxWindow* window) {
  wxMouseEvent up(wxEVT_RIGHT_UP);
  up.SetPosition(wxPoint(window->GetClientSize().x / 2, window->GetClientSize().y / 2));
  up.SetEventObject(window);
  window->GetEventHandler()->ProcessEvent(up);
}

// What the tracker saw of a popup entry.
struct OleMenuEntry {
  std::string label;
  int windowId = 0;
  bool enabled = false, checked = false, separator = false;
  std::vector<OleMenuEntry> sub;
};

std::vector<OleMenuEntry> oleMenuEntries(const wxMenu& menu) {
  std::vector<OleMenuEntry> entries;
  for (const wxMenuItem* item : menu.GetMenuItems()) {
    OleMenuEntry e{item->GetItemLabel().utf8_string(), item->GetId(), item->IsEnabled(),
                   item->IsCheckable() && item->IsChecked(), item->IsSeparator(), {}};
    if (item->GetSubMenu() != nullptr) e.sub = oleMenuEntries(*item->GetSubMenu());
    entries.push_back(std::move(e));
  }
  return entries;
}

struct OleTrackerScope {
  explicit OleTrackerScope(qvr_ole::OcxPopupTracker tracker) { qvr_ole::OcxPopupTrackerHook() = std::move(tracker); }
  ~OleTrackerScope() { qvr_ole::OcxPopupTrackerHook() = nullptr; }
};

const char* const kOleMenuText =
    "level=0 id=100 text='Open'\n"
    "level=0 id=1\n"
    "level=0 id=0 text='More'\n"
    "level=1 id=200 text='It''s' checked=1\n"
    "level=1 id=5100\n"
    "level=0 id=300 enabled=0 text='Gone'";

}  // namespace

// The text as the container hands it: the table and the error's offset,
// the menu kept only when the whole text reads, and the command update.
TEST_F(OleTest, RightButtonMenuTextKeepsTheTableAndReportsTheFaultyLine) {
  start();
  Component& c = place();
  qvr_ole::CQvrCtrl& control = oleMenuControl(c);
  wxWindow* window = control.window();

  Variant where;
  EXPECT_EQ(call(c, "SetRightButtonMenu", {Variant(kOleMenuText), Variant::reference(&where)}), 0);
  EXPECT_TRUE(where.isEmpty());
  EXPECT_TRUE(control.hasRightButtonMenu());
  EXPECT_EQ(control.longestMenuLine(), 38);
  using States = std::pair<bool, bool>;
  EXPECT_EQ(oleMenuUpdate(window, 100), States(true, false));
  EXPECT_EQ(oleMenuUpdate(window, 200), States(true, true));
  EXPECT_EQ(oleMenuUpdate(window, 300), States(false, false));
  EXPECT_EQ(oleMenuUpdate(window, 5100), States(true, false));
  EXPECT_EQ(oleMenuUpdate(window, 400), States(false, false));  // not in the table

  // A fault: the lines before it stay in the table, the menu goes.
  EXPECT_EQ(call(c, "SetRightButtonMenu",
                 {Variant("level=0 id=400 text='New'\nlevel=0 id=401 colour=1"), Variant::reference(&where)}),
            48);
  EXPECT_EQ(where.type(), VarType::I4);
  EXPECT_EQ(where.toI4(), 26);
  EXPECT_FALSE(control.hasRightButtonMenu());
  EXPECT_EQ(oleMenuUpdate(window, 400), States(true, false));
  EXPECT_EQ(oleMenuUpdate(window, 100), States(false, false));
  EXPECT_EQ(call(c, "SetRightButtonMenu", {Variant("level=1 id=100"), Variant::reference(nullptr)}), 48);

  // An empty text removes the menu.
  EXPECT_EQ(call(c, "SetRightButtonMenu", {Variant(kOleMenuText), Variant::reference(nullptr)}), 0);
  EXPECT_EQ(call(c, "SetRightButtonMenu", {Variant(""), Variant::reference(&where)}), 0);
  EXPECT_FALSE(control.hasRightButtonMenu());
  int tracked = 0;
  OleTrackerScope scope([&](wxWindow*, wxMenu*, const wxPoint&) { return ++tracked, wxID_NONE; });
  oleMenuRightUp(window);
  EXPECT_EQ(tracked, 0);
}

// A control whose container gave its window an id in the command range is
// not greyed by the update of its own id.
TEST_F(OleTest, ControlWindowWithAnIdInTheCommandRangeStaysEnabled) {
  start();
  place();
  std::shared_ptr<Component> second;
  ASSERT_EQ(createByProgId(store_, qvr_ole::kControlProgId, &second), kOk);
  wxWindow* window = second->createWindow(panel_, 150, 260, 10, 200, 100);
  ASSERT_NE(window, nullptr);
  controls_.push_back(second);
  window->UpdateWindowUI(wxUPDATE_UI_FROMIDLE);
  EXPECT_TRUE(window->IsEnabled());
}

// A right click pops the menu up built from the kept text; the entry the
// user chooses fires UserCommand with the container's number.
TEST_F(OleTest, RightClickPopsTheMenuAndTheChosenEntryFiresUserCommand) {
  start();
  Component& c = place();
  qvr_ole::CQvrCtrl& control = oleMenuControl(c);
  Listening events(c);
  std::vector<int32_t> commands;
  events.then = [&](DispId id, std::span<const Variant> args) {
    if (id == qvr_ole::kEventUserCommand && args.size() == 1) commands.push_back(args[0].toI4().value_or(-1));
  };
  ASSERT_EQ(call(c, "SetRightButtonMenu", {Variant(kOleMenuText), Variant::reference(nullptr)}), 0);
  container_->Show();

  std::vector<OleMenuEntry> seen;
  std::string choose = "Open";
  wxWindow* trackedFor = nullptr;
  OleTrackerScope scope([&](wxWindow* w, wxMenu* menu, const wxPoint&) {
    trackedFor = w;
    seen = oleMenuEntries(*menu);
    auto is = [&](const OleMenuEntry& e) { return !e.separator && wxString::FromUTF8(e.label).Trim().utf8_string() == choose; };
    for (const OleMenuEntry& e : seen) {
      if (is(e)) return e.windowId;
      for (const OleMenuEntry& s : e.sub)
        if (is(s)) return s.windowId;
    }
    return static_cast<int>(wxID_NONE);
  });
  oleMenuRightUp(control.window());
  EXPECT_EQ(trackedFor, control.window());
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].label, "Open");
  EXPECT_TRUE(seen[0].enabled);
  EXPECT_FALSE(seen[0].checked);
  EXPECT_TRUE(seen[1].separator);
  EXPECT_EQ(seen[2].label, "More");
  ASSERT_EQ(seen[2].sub.size(), 2u);
  EXPECT_EQ(seen[2].sub[0].label, "It's");
  EXPECT_TRUE(seen[2].sub[0].checked);
  // 5100 is the container's, not wx's OK: no stock label, no stock id.
  EXPECT_EQ(wxString::FromUTF8(seen[2].sub[1].label).Trim(), "");
  EXPECT_FALSE(ostrell::ui::isReservedWindowId(seen[2].sub[1].windowId));
  EXPECT_EQ(seen[3].label, "Gone");
  EXPECT_FALSE(seen[3].enabled);
  EXPECT_EQ(commands, std::vector<int32_t>{100});

  for (const char* entry : {"It's", "", "Gone"}) {
    choose = entry;
    oleMenuRightUp(control.window());
  }
  choose = "nothing";  // the menu closed without a choice
  oleMenuRightUp(control.window());
  // The blank entry chosen is 5100; the greyed one fires nothing.
  EXPECT_EQ(commands, (std::vector<int32_t>{100, 200, 5100}));
}

namespace {

// Lets the X server's events in until done says so or a few seconds passed.
bool oleMenuIdleUntil(const std::function<bool()>& done) {
  for (int i = 0; i < 1000 && !done(); ++i) {
    wxTheApp->Yield(true);
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  }
  return done();
}

}  // namespace

// The toolkit's own popup: a real right click over the control opens it,
// the keys go down to More, open it and choose It's. The picture of the
// open submenu is taken while the popup holds the pointer and keys.
TEST_F(OleTest, RealRightClickAndKeysChooseAnEntryOfTheSubmenu) {
  start();
  Component& c = place();
  qvr_ole::CQvrCtrl& control = oleMenuControl(c);
  container_->Show();
  Listening events(c);
  std::vector<int32_t> commands;
  events.then = [&](DispId id, std::span<const Variant> args) {
    if (id == qvr_ole::kEventUserCommand && args.size() == 1) commands.push_back(args[0].toI4().value_or(-1));
  };
  ASSERT_EQ(call(c, "SetRightButtonMenu", {Variant(kOleMenuText), Variant::reference(nullptr)}), 0);
  wxWindow* window = control.window();
  ASSERT_TRUE(oleMenuIdleUntil([&] { return window->IsShownOnScreen(); }));

  const char* folder = std::getenv("OSTRELL_SCREENSHOT_DIR");
  const fs::path picture = fs::path(folder != nullptr ? folder : tmp_.path().string()) / "control-right-button-menu.png";
  // The popup runs its own loop: the keys come from a timer inside it, as
  // another program would send them, so that no yield runs inside a yield.
  // Should the popup not take them, Escape closes it and the test fails.
  int step = 0;
  wxTimer keys;
  keys.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    ++step;
    if (step == 1) {
      EXPECT_EQ(std::system("xdotool key Down Down Right"), 0);
    } else if (step == 2) {
      EXPECT_EQ(std::system(("import -window root '" + picture.string() + "'").c_str()), 0);
      EXPECT_EQ(std::system("xdotool key Return"), 0);
    } else if (step < 10) {
      EXPECT_EQ(std::system("xdotool key Escape"), 0);
    } else {
      keys.Stop();
    }
  });

  const wxRect r = window->GetScreenRect();
  wxUIActionSimulator mouse;
  mouse.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  for (int i = 0; i < 10; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
  keys.Start(500);
  mouse.MouseClick(wxMOUSE_BTN_RIGHT);
  EXPECT_TRUE(oleMenuIdleUntil([&] { return !commands.empty(); }));
  keys.Stop();
  EXPECT_EQ(commands, std::vector<int32_t>{200});
  EXPECT_TRUE(fs::exists(picture));
}

}  // namespace ole_test
