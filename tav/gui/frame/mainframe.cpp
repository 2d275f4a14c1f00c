// The main window of the end-user client.
#include "tav/gui/frame/mainframe.h"

#include <wx/aui/framemanager.h>

#include <wx/aui/auibook.h>
#include <wx/display.h>
#include <wx/menu.h>
#include <wx/rearrangectrl.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <chrono>
#include <set>
#include <thread>

#include "platform/ui/menus.h"
#include "platform/ui/resource_ids.h"
#include "platform/ui/resources.h"
#include "tav/gui/view/view_commands.h"
#include "tav/gui/view/view_host.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/frame/doc_frame.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/env.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/status_bar.h"
#include "tav/gui/env/switch.h"

namespace {

CMainFrame* g_mainFrame = nullptr;

inline constexpr ostrell::ui::OptionalDialogId kGraphicNotesDialog{151};
inline constexpr ostrell::ui::MenuId kMainMenu{2};
inline constexpr ostrell::ui::ToolBarId kMainToolbar{2};
constexpr int kGraphicNoteFirst = 34000;
constexpr int kGraphicNoteLast = 34049;
constexpr int kUserFirst = 33304;
constexpr int kUserCount = 5;
inline constexpr ostrell::ui::TextId kTextLibraryNotLoaded{10043};
constexpr size_t kTooltipMax = 79;
constexpr int kProfileTextSize = 501;  // 500 characters and the end
constexpr int kPrintWaitSteps = 100;

// The added groups: user buttons, external applications, external
// libraries, related-document tools.
constexpr struct {
  int first, count;
} kAddedGroups[] = {{33304, 5}, {33330, 5}, {33340, 5}, {33350, 10}};

// A number of a comma list: nothing for an empty or non-numeric field.
std::optional<int> numberOf(std::string_view field) {
  while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  int value = 0;
  auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) return std::nullopt;
  return value;
}

std::vector<std::optional<int>> commaNumbers(std::string_view text) {
  std::vector<std::optional<int>> out;
  if (text.empty()) return out;
  for (;;) {
    size_t comma = text.find(',');
    out.push_back(numberOf(text.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return out;
}

std::optional<int> at(const std::vector<std::optional<int>>& v, size_t i) { return i < v.size() ? v[i] : std::nullopt; }

std::string readSetting(const char* section, const char* name) {
  std::vector<char> buffer(kProfileTextSize);
  GuiReadProfileString(section, name, "", buffer.data(), kProfileTextSize, false);
  return buffer.data();
}

std::string utf8(const wxString& s) { return std::string(s.utf8_str()); }

bool isDropDown(int command) { return command >= 36000 && command <= 36014; }

// The command's own text: the status prompt, a line feed, the tooltip.
std::string commandPrompt(int command) {
  std::string text = GuiLoadTextString(command);
  return text.substr(0, text.find('\n'));
}
std::string commandTip(int command) {
  std::string text = GuiLoadTextString(command);
  size_t lf = text.find('\n');
  return lf == std::string::npos ? text : text.substr(lf + 1);
}

wxRect virtualScreen() {
  wxRect all;
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) all.Union(wxDisplay(i).GetGeometry());
  return all;
}

wxRect primaryScreen() {
  for (unsigned i = 0; i < wxDisplay::GetCount(); ++i) {
    wxDisplay d(i);
    if (d.IsPrimary()) return d.GetGeometry();
  }
  return wxDisplay(0u).GetGeometry();
}

}  // namespace

// ---- Pure parts ----

GuiFramePlacement GuiPlaceMainFrame(const std::string& mainSize, int virtualWidth, int virtualHeight,
                                    const char* windowSwitch, int primaryWidth, int primaryHeight) {
  auto n = commaNumbers(mainSize);
  GuiFramePlacement p;
  p.x = at(n, 0) ? std::min(*at(n, 0), virtualWidth - 50) : 10;
  p.y = at(n, 1) ? std::min(*at(n, 1), virtualHeight - 50) : 10;
  p.width = at(n, 2) ? std::clamp(*at(n, 2), 20, std::max(20, virtualWidth)) : virtualWidth - 20;
  p.height = at(n, 3) ? std::clamp(*at(n, 3), 20, std::max(20, virtualHeight)) : virtualHeight - 20;
  // A window that would lie almost wholly off the left or top edge comes back.
  if (p.x + p.width < 50) p.x = 0;
  if (p.y + p.height < 50) p.y = 0;
  if (windowSwitch != nullptr) {
    std::string w = windowSwitch;
    bool state = w.size() == 1 && std::string("ZzIiNn").find(w[0]) != std::string::npos;
    auto pc = commaNumbers(w);
    if (!state && pc.size() == 4 && std::all_of(pc.begin(), pc.end(), [](auto& v) { return v.has_value(); })) {
      // A number far beyond any screen would overflow the product; it stops
      // at the edge of what a window's coordinates hold.
      auto part = [](int extent, int percent) {
        const double value = extent * static_cast<double>(percent) * 0.01;
        return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
      };
      p.x = part(primaryWidth, *pc[0]);
      p.y = part(primaryHeight, *pc[1]);
      p.width = part(primaryWidth, *pc[2]);
      p.height = part(primaryHeight, *pc[3]);
    }
  }
  return p;
}

GuiThumbnailState GuiParseThumbnailState(const std::string& text) {
  GuiThumbnailState state;
  auto n = commaNumbers(text);
  for (size_t i = 0; i < n.size() && i < state.values.size(); ++i) {
    if (!n[i]) break;
    state.values[i] = *n[i];
  }
  int& rows = state.rows();
  if (rows < 2) rows = 1;
  if (rows > 2) rows = 3;
  if (n.size() >= 9 && n[8] && std::all_of(n.begin(), n.begin() + 9, [](auto& v) { return v.has_value(); })) {
    int& cells = state.cells();
    if (cells < 2) cells = 1;
    if (cells >= 100) cells = 100;
  }
  return state;
}

std::string GuiFormatThumbnailState(const GuiThumbnailState& state) {
  std::string out;
  for (size_t i = 0; i < state.values.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(state.values[i]);
  }
  return out;
}

GuiToolbarAlign GuiParseToolbarAlign(const std::string& text, bool rightToLeft) {
  auto n = commaNumbers(text);
  GuiToolbarAlign a;
  a.side = at(n, 0).value_or(0);
  a.x = at(n, 1) ? *at(n, 1) - 2 : (rightToLeft ? 1000 : 0);
  a.y = at(n, 2) ? *at(n, 2) - 18 : 0;
  a.vertical = at(n, 3) && *at(n, 3) != 0 && *at(n, 3) != 1;
  return a;
}

GuiButtonClass GuiClassifyButton(int command) {
  if (command >= 33304 && command <= 33308) return GuiButtonClass::kUserButton;
  if (command >= 33330 && command <= 33334) return GuiButtonClass::kExternalApp;
  if (command >= 33340 && command <= 33344) return GuiButtonClass::kExternalLib;
  if (command >= 33350 && command <= 33359) return GuiButtonClass::kRelatedTool;
  if (command >= 33810 && command <= 33819) return GuiButtonClass::kCustomCommand;
  return GuiButtonClass::kOther;
}

bool GuiButtonMayCustomise(int command) {
  GuiButtonClass c = GuiClassifyButton(command);
  return c == GuiButtonClass::kOther || c == GuiButtonClass::kCustomCommand;
}

std::string GuiFormatToolbarState(const std::vector<int>& commands) {
  std::string out;
  for (size_t i = 0; i < commands.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(commands[i]);
  }
  return out;
}

std::vector<int> GuiParseToolbarState(const std::string& text) {
  std::vector<int> out;
  for (auto& v : commaNumbers(text))
    if (v && *v >= 0) out.push_back(*v);
  return out;
}

GuiUserItemsSwitch GuiParseUserItems(const std::string& value) {
  GuiUserItemsSwitch s;
  size_t c1 = value.find(',');
  s.rawCount = numberOf(std::string_view(value).substr(0, c1)).value_or(0);
  s.count = std::clamp(s.rawCount, 1, kUserCount);
  if (c1 == std::string::npos) return s;
  std::string rest = value.substr(c1 + 1);
  size_t c2 = rest.find(',');
  s.library = rest.substr(0, c2);
  while (!s.library.empty() && s.library.back() == ' ') s.library.pop_back();
  while (!s.library.empty() && s.library.front() == ' ') s.library.erase(0, 1);
  if (c2 != std::string::npos) s.resource = std::max(0, numberOf(rest.substr(c2 + 1)).value_or(0));
  return s;
}

std::string GuiCutTooltip(const std::string& text) {
  size_t chars = 0, i = 0;
  while (i < text.size() && chars < kTooltipMax) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) break;
    i += len;
    ++chars;
  }
  return text.substr(0, i);
}

std::vector<int> GuiCustomisedToolbar(const std::vector<int>& items, const std::vector<int>& order,
                                      const std::vector<int>& current) {
  std::set<int> on(current.begin(), current.end());
  std::vector<int> out;
  for (int o : order) {
    bool ticked = o >= 0;
    size_t index = static_cast<size_t>(ticked ? o : ~o);
    if (index >= items.size()) continue;
    int command = items[index];
    // Separators are free to go; buttons of the added groups stay as they were.
    bool keep = command == 0 ? ticked : GuiButtonMayCustomise(command) ? ticked : on.count(command) != 0;
    if (keep && (command == 0 || std::find(out.begin(), out.end(), command) == out.end())) out.push_back(command);
  }
  return out;
}

// ---- Process-wide values ----

CMainFrame* GuiMainFrame() { return g_mainFrame; }

GuiMainFrameHooks& GuiFrameHooks() {
  static GuiMainFrameHooks hooks;
  return hooks;
}

// ---- The frame ----

wxBEGIN_EVENT_TABLE(CMainFrame, wxAuiMDIParentFrame)
  EVT_CLOSE(CMainFrame::OnCloseWindow)
  EVT_SIZE(CMainFrame::OnSizeEvent)
  EVT_MOVE(CMainFrame::OnMoveEvent)
  EVT_ICONIZE(CMainFrame::OnIconizeEvent)
  EVT_MAXIMIZE(CMainFrame::OnMaximizeEvent)
  EVT_KEY_DOWN(CMainFrame::OnKeyDownEvent)
  EVT_ACTIVATE(CMainFrame::OnActivateEvent)
  EVT_SYS_COLOUR_CHANGED(CMainFrame::OnSysColourChanged)
  EVT_SET_CURSOR(CMainFrame::OnSetCursorEvent)
  EVT_TIMER(kGuiStatusTimerId, CMainFrame::OnTimerEvent)
  EVT_MENU_OPEN(CMainFrame::OnMenuOpenEvent)
wxEND_EVENT_TABLE()

CMainFrame::CMainFrame() : commands_(this), statusTimer_(this, kGuiStatusTimerId) {}

CMainFrame::~CMainFrame() {
  if (watching_) wxEvtHandler::RemoveFilter(&activity_);
  watching_ = false;
  statusTimer_.Stop();
  // Document tabs go while the frame is whole: a tab destroyed with the
  // frame's children reaches into a tab area that is already gone.
  if (wxAuiNotebook* book = GetNotebook()) {
    while (book->GetPageCount() > 0) {
      wxWindow* page = book->GetPage(book->GetPageCount() - 1);
      wxPendingDelete.DeleteObject(page);
      delete page;
    }
  }
  if (g_mainFrame == this) g_mainFrame = nullptr;
  if (GuiGlobals().mainFrame == this) GuiGlobals().mainFrame = nullptr;
  // A request that comes before the program ends (a script's, while a menu
  // still runs its loop) must not find a window that is gone.
  if (GuiApp().mainFrame == this) GuiApp().mainFrame = nullptr;
}

bool CMainFrame::Create(const wxString& title) {
  GuiFrameState& state = GuiFrame();
  // Placement.
  std::string mainSize = readSetting("Misc", "MAINSIZE");
  startMaximised_ = mainSize.empty();
  wxRect all = virtualScreen();
  wxRect primary = primaryScreen();
  const char* windowSwitch = ClientSwitches.windowStateSeen ? ClientSwitches.windowState : nullptr;
  GuiFramePlacement p =
      GuiPlaceMainFrame(mainSize, all.width, all.height, windowSwitch, primary.width, primary.height);
  state.clientWidth = p.width;
  state.clientHeight = p.height;
  long style = wxDEFAULT_FRAME_STYLE | wxFRAME_NO_WINDOW_MENU;
  // /K: the frame offers no way to close it (the close sequence ignores it too).
  if (ClientSwitches.noMainClose) style &= ~wxCLOSE_BOX;
  if (!wxAuiMDIParentFrame::Create(nullptr, wxID_ANY, title, wxPoint(p.x, p.y), wxSize(p.width, p.height), style))
    return false;
  normalPlacement_ = p;
  g_mainFrame = this;
  GuiGlobals().mainFrame = this;

  if (!BuildBars()) return false;
  GuiAddAppCommands(commands_);
  GuiAddFrameCommands(commands_);
  commands_.add(kGuiCmdNewDocWindow, [](int) { GuiNewDocWindow(); });

  // Graphic notes need the setting and their properties dialog.
  ostrell::ui::ResourceLibrary* lib = ostrell::ui::ResourceLibrary::current();
  state.graphicNotes = GuiReadProfileInt("Preferences", "GRAPHIC_NOTES", 0, false) != 0 && lib != nullptr &&
                       lib->hasDialog(kGraphicNotesDialog);
  if (!state.graphicNotes)
    for (int id = kGraphicNoteFirst; id <= kGraphicNoteLast; ++id) toolBar_->DeleteTool(id);

  savedButtons_.clear();
  for (size_t i = 0; i < toolBar_->GetToolsCount(); ++i) {
    const wxToolBarToolBase* tool = toolBar_->GetToolByPos(static_cast<int>(i));
    GuiToolButton b;
    if (!tool->IsSeparator()) {
      b.command = tool->GetId();
      b.image = static_cast<int>(images_.size());
      images_.push_back(tool->GetNormalBitmap());
    }
    savedButtons_.push_back(b);
  }
  resourceButtons_ = savedButtons_;

  std::optional<std::string> toolbarState = GuiReadProfileText("Preferences", "TOOLBAR_STATE", false);
  if (toolbarState && !toolbarState->empty()) {
    // The added buttons come from their switch and tables, never from the state.
    std::vector<int> commands = GuiParseToolbarState(*toolbarState);
    std::erase_if(commands, [](int c) { return c != 0 && !GuiButtonMayCustomise(c); });
    RebuildToolbar(commands);
  } else {
    int f = toolBar_->GetToolPos(kUserFirst);
    if (f != wxNOT_FOUND)
      while (static_cast<int>(toolBar_->GetToolsCount()) > f) toolBar_->DeleteToolByPos(f);
  }
  if (!AddUserButtons()) return false;
  if (GuiFrameHooks().addToolButtons && !GuiFrameHooks().addToolButtons(toolBar_)) return false;
  RefreshTooltips();
  toolBar_->Realize();

  // The thumbnail bar's state is kept even before a bar exists, so that a
  // run without one writes back what it read.
  state.thumbnails = GuiReadProfileInt("Preferences", "THUMBNAILS", 1, false) != 0;
  if (state.thumbnails) {
    thumbnails_ = GuiParseThumbnailState(readSetting("Preferences", "SHOWTHUMBNAILS"));
    if (GuiFrameHooks().createThumbnailBar) {
      thumbnailBar_ = GuiFrameHooks().createThumbnailBar(this);
      if (thumbnailBar_ == nullptr) return false;
      thumbnailBar_->Hide();
    }
  }

  statusTimer_.Start(kGuiStatusTimerMs);
  wxEvtHandler::AddFilter(&activity_);
  watching_ = true;
  SetTitle(title);
  LayOutClientArea();
  return true;
}

bool CMainFrame::BuildBars() {
  // The bars keep their numbers as the names of their toggle commands only:
  // window ids above 32767 are refused.
  statusBar_ = new GuiStatusBar(this);
  SetStatusBar(statusBar_);
  // Pane 0 stretches; then the page status and the hit count. The count
  // pane holds seven digits in the bar's font beside the size grip, which
  // lies in the last pane (a fixed width cut 100000 hits to "100...").
  const int countWidth = statusBar_->GetTextExtent("0000000").x + statusBar_->GetCharHeight() * 2 + 8;
  statusPanes_ = std::make_unique<ostrell::ui::StatusPanes>(
      statusBar_, std::vector<ostrell::ui::StatusPanes::Pane>{
                      {0, -1}, {33500, 110}, {33502, 80}, {33503, 80}, {33501, std::max(70, countWidth)}});

  wxMenuBar* menu = ostrell::ui::loadMenuBar(kMainMenu);
  if (menu == nullptr) return false;
  SetMenuBar(menu);
  toolBar_ = ostrell::ui::loadToolBar(kMainToolbar, this);
  if (toolBar_ == nullptr) return false;

  GuiToolbarAlign align = GuiParseToolbarAlign(readSetting("Preferences", "TOOLBAR_ALIGN"), false);
  long sideStyle = align.side == 1 ? wxTB_BOTTOM : align.side == 2 ? wxTB_LEFT : align.side == 3 ? wxTB_RIGHT : wxTB_TOP;
  if (align.side != 0 && align.side != 4) {
    long s = toolBar_->GetWindowStyleFlag() & ~(wxTB_HORIZONTAL | wxTB_VERTICAL | wxTB_LEFT | wxTB_RIGHT | wxTB_BOTTOM);
    toolBar_->SetWindowStyleFlag(s | sideStyle);
  }
  return true;
}

void CMainFrame::AddSavedButton(size_t index) {
  if (index >= savedButtons_.size()) return;
  const GuiToolButton& b = savedButtons_[index];
  if (b.separator()) {
    toolBar_->AddSeparator();
    return;
  }
  if (toolBar_->FindById(b.command) != nullptr) return;
  wxBitmap bitmap = b.image >= 0 && static_cast<size_t>(b.image) < images_.size() ? images_[b.image] : wxBitmap();
  if (!bitmap.IsOk()) bitmap = wxBitmap(16, 16);
  toolBar_->AddTool(b.command, wxString(), bitmap, wxString::FromUTF8(TooltipText(b.command)),
                    isDropDown(b.command) ? wxITEM_DROPDOWN : wxITEM_NORMAL);
}

void CMainFrame::RebuildToolbar(const std::vector<int>& commands) {
  toolBar_->ClearTools();
  for (int command : commands) {
    if (command == 0) {
      toolBar_->AddSeparator();
      continue;
    }
    if (!GuiFrame().graphicNotes && command >= kGraphicNoteFirst && command <= kGraphicNoteLast) continue;
    auto it = std::find_if(savedButtons_.begin(), savedButtons_.end(),
                           [&](const GuiToolButton& b) { return b.command == command; });
    // A button the saved state names but this library no longer has is passed over.
    if (it != savedButtons_.end()) AddSavedButton(static_cast<size_t>(it - savedButtons_.begin()));
  }
  toolBar_->Realize();
}

bool CMainFrame::AddUserButtons() {
  GuiFrameState& state = GuiFrame();
  state.userItemCount = 1;
  if (!ClientSwitches.ddeItemsSeen) return true;
  GuiUserItemsSwitch items = GuiParseUserItems(ClientSwitches.ddeItems);
  state.userItemCount = items.count;
  if (!items.library.empty() && items.resource != 0) {
    // The DDE client's pictures come from a library of the resource-library kind.
    std::string error;
    std::unique_ptr<ostrell::ui::ResourceLibrary> lib = ostrell::ui::ResourceLibrary::load(items.library, &error);
    wxBitmap strip = lib ? lib->bitmap(items.resource) : wxBitmap();
    if (!strip.IsOk()) {
      GuiShowMessage(kTextLibraryNotLoaded, {GuiArgText(items.library.c_str())});
      return false;
    }
    int width = std::max(1, strip.GetWidth() / items.count);
    size_t last = toolBar_->GetToolsCount();
    if (last == 0 || !toolBar_->GetToolByPos(static_cast<int>(last) - 1)->IsSeparator()) {
      toolBar_->AddSeparator();
      savedButtons_.push_back(GuiToolButton{});
    }
    for (int k = 0; k < items.count; ++k) {
      wxRect cell(std::min(k * width, strip.GetWidth() - 1), 0, width, strip.GetHeight());
      cell.width = std::min(cell.width, strip.GetWidth() - cell.x);
      GuiToolButton b{kUserFirst + k, static_cast<int>(images_.size()), true};
      images_.push_back(strip.GetSubBitmap(cell));
      // An earlier button of that id (restored from the resource) gives way.
      toolBar_->DeleteTool(b.command);
      auto old = std::find_if(savedButtons_.begin(), savedButtons_.end(),
                              [&](const GuiToolButton& s) { return s.command == b.command; });
      if (old != savedButtons_.end()) *old = b;
      else savedButtons_.push_back(b);
      toolBar_->AddTool(b.command, wxString(), images_[b.image], wxString());
    }
  } else if (items.library.empty()) {
    // No pictures of its own: the resource's separator and first user button come back.
    auto f = std::find_if(resourceButtons_.begin(), resourceButtons_.end(),
                          [](const GuiToolButton& b) { return b.command == kUserFirst; });
    if (f != resourceButtons_.end()) {
      size_t pos = static_cast<size_t>(f - resourceButtons_.begin());
      if (pos >= 2) AddSavedButton(pos - 2);
      AddSavedButton(pos);
    }
  }
  toolBar_->Realize();
  return true;
}

std::vector<int> CMainFrame::ToolbarCommands() const {
  std::vector<int> out;
  if (toolBar_ == nullptr) return out;
  for (size_t i = 0; i < toolBar_->GetToolsCount(); ++i) {
    const wxToolBarToolBase* tool = toolBar_->GetToolByPos(static_cast<int>(i));
    out.push_back(tool->IsSeparator() ? 0 : tool->GetId());
  }
  return out;
}

void CMainFrame::OnToolbarReset() {
  std::vector<int> commands;
  for (const GuiToolButton& b : resourceButtons_) {
    if (b.command == kUserFirst) break;
    commands.push_back(b.command);
  }
  RebuildToolbar(commands);
  LayOutClientArea();
}

bool CMainFrame::GetButtonInfo(size_t i, GuiToolButton* button, std::string* text) const {
  if (i >= savedButtons_.size()) return false;
  const GuiToolButton& b = savedButtons_[i];
  if (button != nullptr) *button = b;
  if (text != nullptr) {
    text->clear();
    if (b.separator()) return true;
    GuiButtonClass c = GuiClassifyButton(b.command);
    if (c == GuiButtonClass::kOther || c == GuiButtonClass::kCustomCommand)
      *text = commandPrompt(b.command);
    else if (GuiFrameHooks().buttonCaption)
      *text = GuiFrameHooks().buttonCaption(b.command);
  }
  return true;
}

std::string CMainFrame::TooltipText(int command) const {
  std::string text;
  switch (GuiClassifyButton(command)) {
    case GuiButtonClass::kUserButton:
    case GuiButtonClass::kExternalApp:
    case GuiButtonClass::kExternalLib:
    case GuiButtonClass::kRelatedTool:
      if (GuiFrameHooks().buttonCaption) text = GuiFrameHooks().buttonCaption(command);
      break;
    case GuiButtonClass::kCustomCommand:
      text = GuiFrameHooks().tooltipText ? GuiFrameHooks().tooltipText(command) : commandTip(command);
      break;
    case GuiButtonClass::kOther:
      text = commandTip(command);
      break;
  }
  return GuiCutTooltip(text);
}

void CMainFrame::RefreshTooltips() {
  if (toolBar_ == nullptr) return;
  for (size_t i = 0; i < toolBar_->GetToolsCount(); ++i) {
    wxToolBarToolBase* tool = const_cast<wxToolBarToolBase*>(toolBar_->GetToolByPos(static_cast<int>(i)));
    if (!tool->IsSeparator()) toolBar_->SetToolShortHelp(tool->GetId(), wxString::FromUTF8(TooltipText(tool->GetId())));
  }
}

void CMainFrame::CustomiseToolbar() {
  if (toolBar_ == nullptr) return;
  // The list: the toolbar as it is, then the saved buttons that are not on it.
  std::vector<int> current = ToolbarCommands();
  std::vector<int> items = current;
  std::vector<int> order;
  for (size_t i = 0; i < current.size(); ++i) order.push_back(static_cast<int>(i));
  for (const GuiToolButton& b : savedButtons_) {
    if (b.separator() || std::find(items.begin(), items.end(), b.command) != items.end()) continue;
    order.push_back(~static_cast<int>(items.size()));
    items.push_back(b.command);
  }
  wxArrayString labels;
  for (int command : items) labels.Add(command == 0 ? wxString("----") : wxString::FromUTF8(commandPrompt(command)));
  wxString title = wxString::FromUTF8(commandTip(33110));
  wxRearrangeDialog dialog(this, wxString::FromUTF8(commandPrompt(33110)), title, wxArrayInt(order.begin(), order.end()),
                           labels);
  // The toolkit ticks a row by Space only while its keyboard cursor stands on
  // the box: after a click on the row's text Space did nothing. Space ticks
  // the selected row wherever the cursor stands, as a click on its box does.
  wxRearrangeList* list = dialog.GetList();
  list->Bind(wxEVT_KEY_DOWN, [list](wxKeyEvent& event) {
    const int row = list->GetSelection();
    if (event.GetKeyCode() != WXK_SPACE || event.HasAnyModifiers() || row == wxNOT_FOUND) {
      event.Skip();
      return;
    }
    list->Check(static_cast<unsigned>(row), !list->IsChecked(static_cast<unsigned>(row)));
    wxCommandEvent ticked(wxEVT_CHECKLISTBOX, list->GetId());
    ticked.SetEventObject(list);
    ticked.SetInt(row);
    list->ProcessWindowEvent(ticked);
  });
  auto* extra = new wxPanel(&dialog);
  auto* sizer = new wxBoxSizer(wxHORIZONTAL);
  auto* reset = new wxButton(extra, wxID_REVERT_TO_SAVED);
  auto* help = new wxButton(extra, wxID_HELP);
  sizer->Add(reset, 0, wxRIGHT, 8);
  sizer->Add(help);
  extra->SetSizer(sizer);
  dialog.AddExtraControls(extra);
  bool resetAsked = false;
  reset->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    resetAsked = true;
    dialog.EndModal(wxID_OK);
  });
  help->Bind(wxEVT_BUTTON, [](wxCommandEvent&) { GuiHelpContext(kGuiHelpContextCustomise); });
  if (dialog.ShowModal() != wxID_OK) return;
  if (resetAsked) {
    OnToolbarReset();
    return;
  }
  wxArrayInt answer = dialog.GetOrder();
  RebuildToolbar(GuiCustomisedToolbar(items, std::vector<int>(answer.begin(), answer.end()), current));
  LayOutClientArea();
}

void CMainFrame::UpdateStatusFromStack() {
  const auto& stack = GuiGlobals().statusStack;
  if (stack.empty() || statusBar_ == nullptr) return;
  wxString text = wxString::FromUTF8(stack.back().text);
  if (statusBar_->GetStatusText(0) != text) statusBar_->SetStatusText(text, 0);
}

void CMainFrame::RemoveAddedButtons() {
  for (const auto& group : kAddedGroups) {
    int pos = toolBar_->GetToolPos(group.first);
    if (pos > 0 && toolBar_->GetToolByPos(pos - 1)->IsSeparator()) toolBar_->DeleteToolByPos(pos - 1);
    for (int id = group.first; id < group.first + group.count; ++id) toolBar_->DeleteTool(id);
  }
  toolBar_->Realize();
}

void CMainFrame::RememberPlacement() {
  if (IsMaximized() || IsIconized() || GuiFrame().maximised || GuiFrame().minimised) return;
  wxRect r = GetRect();
  normalPlacement_ = {r.x, r.y, r.width, r.height};
}

void CMainFrame::LayOutClientArea() {
  // The document tabs fill the client area; the active folder window lies over them.
  wxSize client = GetClientSize();
  // With the thumbnail bar docked, its pane manager shares the area out.
  if (wxAuiManager* panes = wxAuiManager::GetManager(this)) panes->Update();
  else if (wxWindow* tabs = GetClientWindow()) tabs->SetSize(0, 0, client.x, client.y);
  if (GuiActiveFolderShown()) GuiShowActiveFolderWindow();
}

void CMainFrame::SaveFrameSettings() {
  GuiFrameState& state = GuiFrame();
  // 6: an empty MAINSIZE brings the next start up maximised.
  bool maximised = state.maximised || state.minimisedFromMaximised || IsMaximized();
  std::string mainSize;
  if (!maximised) {
    RememberPlacement();
    const GuiFramePlacement& p = normalPlacement_;
    mainSize = std::to_string(p.x) + "," + std::to_string(p.y) + "," + std::to_string(p.width) + "," +
               std::to_string(p.height);
  }
  GuiWriteProfileEntry("Misc", "MAINSIZE", mainSize.c_str(), false);

  // 7: side, screen position, orientation (a toolbar here never floats).
  wxPoint at = toolBar_->GetScreenPosition();
  std::string align = std::to_string(GuiToolbarSide()) + "," + std::to_string(at.x) + "," + std::to_string(at.y) + ",0";
  GuiWriteProfileEntry("Preferences", "TOOLBAR_ALIGN", align.c_str(), false);

  // 8: the added buttons come back from their switches and tables next time.
  RemoveAddedButtons();
  GuiWriteProfileEntry("Preferences", "TOOLBAR_STATE", GuiFormatToolbarState(ToolbarCommands()).c_str(), false);

  // 9.
  if (state.thumbnails) {
    wxAuiManager* panes = thumbnailBar_ != nullptr ? wxAuiManager::GetManager(this) : nullptr;
    const wxAuiPaneInfo* pane = panes != nullptr ? &panes->GetPane(thumbnailBar_) : nullptr;
    if (pane != nullptr && pane->IsOk() && pane->IsFloating()) {
      thumbnails_.dockSide() = 4;
      thumbnails_.floatLeft() = pane->floating_pos.x;
      thumbnails_.floatTop() = pane->floating_pos.y;
    } else if (thumbnailBar_ != nullptr) {
      // Docked: its side from where it lies.
      wxRect r = thumbnailBar_->GetRect();
      bool vertical = thumbnails_.vertical() != 0;
      int side = GuiToolbarSide();
      wxSize tb = toolBar_->IsShown() ? toolBar_->GetSize() : wxSize(0, 0);
      int beyond = vertical ? (side == 2 || side == 3 ? tb.x : 0) : (side == 0 || side == 1 ? tb.y : 0);
      thumbnails_.dockSide() = vertical ? (r.x > beyond ? 3 : 2) : (r.y > beyond ? 1 : 0);
      thumbnails_.floatLeft() = 0;
      thumbnails_.floatTop() = 0;
    }
    GuiWriteProfileEntry("Preferences", "SHOWTHUMBNAILS", GuiFormatThumbnailState(thumbnails_).c_str(), false);
  }
}

void CMainFrame::OnCloseWindow(wxCloseEvent& event) {
  GuiFrameState& state = GuiFrame();
  GuiMainFrameHooks& hooks = GuiFrameHooks();
  // 1: never in the middle of a search, and never under /K.
  if (event.CanVeto() && (GuiGlobals().inputDisabled || ClientSwitches.noMainClose)) {
    event.Veto();
    return;
  }
  // 2: asked once; a later interruption does not ask again.
  if (!state.closeConfirmed && event.CanVeto()) {
    state.closeConfirmed = GuiConfirmExit();
    if (!state.closeConfirmed) {
      event.Veto();
      return;
    }
  }
  state.closeConfirmed = true;
  if (hooks.stopPrintThread) hooks.stopPrintThread();                    // 3
  if (hooks.releaseExternalProcesses) hooks.releaseExternalProcesses();  // 4
  bool loggedOn = hooks.loggedOn ? hooks.loggedOn() : GuiHooks().loggedOn && GuiHooks().loggedOn();
  if (loggedOn) GuiCloseAllAndLogoff();  // 5
  SaveFrameSettings();                                                   // 6-9
  {                                                                      // 10
    std::lock_guard<std::mutex> lock(GuiGlobals().printQueueMutex);
    if (hooks.cancelPrintJobs) hooks.cancelPrintJobs();
  }
  for (int i = 0; i < kPrintWaitSteps && hooks.printThreadRunning && hooks.printThreadRunning(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  GuiWriteProfileEntry("Preferences", "SHOWTOOLBAR", GuiIsToolbarVisible() ? "1" : "0", false);  // 11
  GuiReleaseTempFileLock();                                                                    // 12
  if (watching_) wxEvtHandler::RemoveFilter(&activity_);
  watching_ = false;
  statusTimer_.Stop();
  Destroy();  // 13
}

void CMainFrame::OnSizeEvent(wxSizeEvent& event) {
  GuiFrameState& state = GuiFrame();
  bool minimised = IsIconized();
  state.minimisedFromMaximised = minimised ? (state.minimisedFromMaximised || state.maximised) : false;
  state.maximised = minimised ? state.maximised : IsMaximized();
  state.minimised = minimised;
  wxSize client = GetClientSize();
  state.clientWidth = client.x;
  state.clientHeight = client.y;
  RememberPlacement();
  LayOutClientArea();
  GuiArrangeDocWindows();
  event.Skip(false);
}

void CMainFrame::OnMoveEvent(wxMoveEvent& event) {
  RememberPlacement();
  if (!GuiFrame().minimised && GuiActiveFolderShown()) GuiShowActiveFolderWindow();
  event.Skip();
}

void CMainFrame::OnIconizeEvent(wxIconizeEvent& event) {
  GuiFrameState& state = GuiFrame();
  if (event.IsIconized()) {
    state.minimisedFromMaximised = state.maximised || IsMaximized();
    state.minimised = true;
  } else {
    state.minimised = false;
    // Restored from the task bar: back as it was before, maximised included.
    if (state.minimisedFromMaximised) {
      state.minimisedFromMaximised = false;
      CallAfter([this] { Maximize(true); });
    }
  }
  event.Skip();
}

void CMainFrame::OnMaximizeEvent(wxMaximizeEvent& event) {
  GuiFrame().maximised = true;
  event.Skip();
}

void CMainFrame::OnKeyDownEvent(wxKeyEvent& event) {
  int key = event.GetKeyCode();
  if (GuiGlobals().cancelableWaits > 0 &&
      (key == WXK_RETURN || key == WXK_NUMPAD_ENTER || key == WXK_ESCAPE || key == WXK_SPACE)) {
    wxCommandEvent cancel(wxEVT_MENU, kGuiCancelCommand);
    cancel.SetEventObject(this);
    ProcessWindowEvent(cancel);
    return;
  }
  event.Skip();
}

void CMainFrame::OnActivateEvent(wxActivateEvent& event) {
  GuiFrame().applicationActive = event.GetActive();
  event.Skip();
}

void CMainFrame::OnSysColourChanged(wxSysColourChangedEvent& event) {
  Refresh();
  event.Skip();
}

void CMainFrame::OnSetCursorEvent(wxSetCursorEvent& event) {
  if (GuiFrameHooks().pdfPrintBusy && GuiFrameHooks().pdfPrintBusy()) {
    event.SetCursor(*wxHOURGLASS_CURSOR);
    return;
  }
  event.Skip();
}

int CMainFrame::ActivityWatch::FilterEvent(wxEvent& event) {
  const wxEventType type = event.GetEventType();
  if (type == wxEVT_UPDATE_UI) return Event_Skip;  // asked at idle time, not done by anyone
  const wxEventCategory category = event.GetEventCategory();
  if ((category & (wxEVT_CATEGORY_USER_INPUT | wxEVT_CATEGORY_SOCKET | wxEVT_CATEGORY_THREAD)) != 0 ||
      type == wxEVT_ASYNC_METHOD_CALL || type == wxEVT_ACTIVATE || type == wxEVT_MENU_OPEN || type == wxEVT_SIZE ||
      type == wxEVT_SHOW)
    frame_->Wake();
  return Event_Skip;
}

void CMainFrame::Wake() {
  quietTicks_ = 0;
  if (watching_ && !statusTimer_.IsRunning()) statusTimer_.Start(kGuiStatusTimerMs);
}

void CMainFrame::OnTimerEvent(wxTimerEvent&) {
  // Nothing changes the panes while nothing happens; the running status
  // stack of a wait is shown for as long as it stands.
  if (++quietTicks_ >= kGuiStatusQuietTicks && GuiGlobals().statusStack.empty() && GuiGlobals().cancelableWaits == 0)
    statusTimer_.Stop();
  GuiUpdateFramePanes(this, GuiActiveFolderHits());
  UpdateWindowMenuList();
  // The page, zoom and notes panes follow the active document; without one
  // on show (the last one closed, the folder window over them, logged off)
  // they are blank, as panes whose rule is off show nothing.
  if (GuiActiveView() != nullptr && commands_.isEnabled(33500)) {
    if (GuiViewHooksTable().repaintStatusBar) GuiViewHooksTable().repaintStatusBar();
  } else if (statusPanes_ != nullptr) {
    for (int pane : {33500, 33502, 33503})
      if (!statusPanes_->text(pane).empty()) statusPanes_->setText(pane, "");
  }
}

// The Window menu lists the document windows at its end, as the platform's
// MDI frames did; the tabs have no such list of their own.
void CMainFrame::OnMenuOpenEvent(wxMenuEvent& event) {
  // The popups of a menu that opens answer for the active view as it is now.
  GuiGreyMenuPopups();
  if (wxMenu* file = GuiFindMenu(0); file != nullptr && event.GetMenu() == file)
    GuiUpdateRecentServerMenu(file, commands_.isEnabled(kGuiLogonCommand));
  wxMenu* window = GuiFindMenu(6);
  if (window != nullptr && event.GetMenu() == window) UpdateWindowMenuList();
  event.Skip();
}

// The frame takes the keys only to hand them on: with no folder window in
// front they go to the document shown, so that a document just opened (by a
// double click, View or the keys) pages with Page Down at once.
void CMainFrame::SetFocus() {
  CQvrView* view = GuiActiveFolderShown() ? nullptr : GuiActiveView();
  if (view != nullptr && view->IsShownOnScreen()) {
    view->SetFocus();
    return;
  }
  wxAuiMDIParentFrame::SetFocus();
}

bool CMainFrame::TryAfter(wxEvent& event) {
  // The bar asks for itself too, under its own id: that answer is left to the
  // toolkit, or a bar nobody answers for would be disabled whole and take no
  // click at all, however its tools look.
  if (event.GetEventType() == wxEVT_UPDATE_UI && toolBar_ != nullptr && event.GetEventObject() == toolBar_ &&
      event.GetId() != toolBar_->GetId() && toolBar_->FindById(event.GetId()) != nullptr) {
    // A tool's update goes to the active document window first, and what that
    // window leaves comes here through the tabs before the frame's own
    // commands had their turn: only after them is a tool nobody answers greyed.
    wxWindow* from = static_cast<wxWindow*>(event.GetPropagatedFrom());
    wxWindow* tabs = GetClientWindow();
    if (from != nullptr && tabs != nullptr && (from == tabs || tabs->IsDescendant(from))) return false;
    static_cast<wxUpdateUIEvent&>(event).Enable(false);
    return true;
  }
  // A document's command in the menu bar that no window answered (nothing
  // open, or a folder window in front) is greyed as its tool is: left as it
  // was, it looked offered and did nothing. The window arrangements stay the
  // frame's own.
  if (event.GetEventType() == wxEVT_UPDATE_UI && dynamic_cast<wxMenu*>(event.GetEventObject()) != nullptr) {
    const int command = ostrell::ui::programId(event.GetId());
    wxWindow* from = static_cast<wxWindow*>(event.GetPropagatedFrom());
    wxWindow* tabs = GetClientWindow();
    const bool throughTabs = from != nullptr && tabs != nullptr && (from == tabs || tabs->IsDescendant(from));
    if (!throughTabs && GuiIsViewCommand(command) &&
        (command < gui_view_cmd::kArrangeIcons || command > gui_view_cmd::kTileVertical)) {
      static_cast<wxUpdateUIEvent&>(event).Enable(false);
      return true;
    }
  }
  return wxAuiMDIParentFrame::TryAfter(event);
}

// Kept current as the tabs change rather than only when the menu opens: the
// toolkit measures a menu before it tells that it opens, and items added then
// came up clipped the first time.
void CMainFrame::UpdateWindowMenuList() {
  wxMenu* window = GuiFindMenu(6);
  if (window == nullptr) return;
  wxAuiNotebook* book = GetNotebook();
  size_t pages = book != nullptr ? std::min<size_t>(book->GetPageCount(), kGuiCmdLastDocWindow - kGuiCmdFirstDocWindow + 1) : 0;
  std::vector<wxString> labels;
  for (size_t i = 0; i < pages; ++i)
    labels.push_back(wxString::Format("&%d ", static_cast<int>(i + 1) % 10) +
                     wxString::FromUTF8(GuiEscapeMenuText(utf8(book->GetPageText(i)))));
  const int selected = book != nullptr ? book->GetSelection() : wxNOT_FOUND;
  bool same = true;
  for (int id = kGuiCmdFirstDocWindow; id <= kGuiCmdLastDocWindow && same; ++id) {
    const size_t i = static_cast<size_t>(id - kGuiCmdFirstDocWindow);
    wxMenuItem* item = window->FindChildItem(id);
    if (i < labels.size())
      same = item != nullptr && item->GetItemLabel() == labels[i] && item->IsChecked() == (static_cast<int>(i) == selected);
    else
      same = item == nullptr;
  }
  if (same) return;
  for (int id = kGuiCmdFirstDocWindow; id <= kGuiCmdLastDocWindow; ++id)
    if (wxMenuItem* item = window->FindChildItem(id)) window->Destroy(item);
  for (size_t i = 0; i < labels.size(); ++i) {
    wxMenuItem* item = window->AppendCheckItem(kGuiCmdFirstDocWindow + static_cast<int>(i), labels[i]);
    item->Check(static_cast<int>(i) == selected);
  }
}

// The views are held by the main frame: its window, its bars, its tabs.
[[maybe_unused]] const bool kViewHostFrame = [] {
  GuiViewHost& host = GuiViewHostTable();
  host.mainWindow = []() -> wxWindow* { return GuiMainFrame(); };
  host.menuBar = []() -> wxMenuBar* { return GuiMainFrame() != nullptr ? GuiMainFrame()->GetMenuBar() : nullptr; };
  host.statusBar = []() -> wxStatusBar* { return GuiMainFrame() != nullptr ? GuiMainFrame()->StatusBar() : nullptr; };
  host.statusPanes = []() -> ostrell::ui::StatusPanes* {
    return GuiMainFrame() != nullptr ? GuiMainFrame()->StatusPanes() : nullptr;
  };
  host.arrange = [](int command) {
    CMainFrame* frame = GuiMainFrame();
    if (frame == nullptr || frame->GetNotebook() == nullptr || frame->GetNotebook()->GetPageCount() == 0) return;
    // Tabs: cascading has no counterpart; tiling puts the tab beside or below the others.
    if (command == gui_view_cmd::kCascade)
      frame->Cascade();
    else if (frame->GetNotebook()->GetPageCount() > 1)
      frame->Tile(command == gui_view_cmd::kTileHorizontal ? wxHORIZONTAL : wxVERTICAL);
  };
  return true;
}();
