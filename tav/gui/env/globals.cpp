// Shared client state, the waits of the GUI thread and the temporary-file sweep.
#include "tav/gui/env/globals.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/app.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/brush.h>
#include <wx/frame.h>
#include <wx/settings.h>
#include <wx/statusbr.h>
#include <wx/toolbar.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include "platform/ui/wait.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/resource_ids.h"
#include "tav/gui/env/status_bar.h"
#include "tav/gui/env/text.h"

namespace fs = std::filesystem;

namespace {

std::function<std::vector<wxWindow*>()>& documentFrames() {
  static std::function<std::vector<wxWindow*>()> provider;
  return provider;
}

// Keeps the user's mouse and keys from the folder window while the client
// works for it, and leaves its controls as they look. Disabling the window
// in the toolkit greys every control in it, which restyles and repaints them
// all at the start and at the end of every search and costs more than a
// short search itself; a window that only ignores input costs nothing.
class InputBlock : public wxEventFilter {
 public:
  void block(wxWindow* window) {
    if (windows_.empty()) wxEvtHandler::AddFilter(this);
    windows_.emplace_back(window);
  }
  // Lets input through again; answers the windows that still exist.
  std::vector<wxWindow*> release() {
    std::vector<wxWindow*> out;
    if (windows_.empty()) return out;
    wxEvtHandler::RemoveFilter(this);
    for (const wxWeakRef<wxWindow>& w : windows_)
      if (w.get() != nullptr) out.push_back(w.get());
    windows_.clear();
    return out;
  }
  bool blocks(const wxWindow* window) const {
    for (const wxWindow* w = window; w != nullptr; w = w->GetParent()) {
      for (const wxWeakRef<wxWindow>& b : windows_)
        if (b.get() == w) return true;
      if (w->IsTopLevel()) break;
    }
    return false;
  }
  // Focus that arrives meanwhile (the toolkit gives it back to the last
  // focused control when the main window is activated) is not taken either:
  // a window without input takes no focus, and the folder window gives the
  // focus itself once its work is done.
  int FilterEvent(wxEvent& event) override {
    if (!isUserInput(event.GetEventType()) && event.GetEventType() != wxEVT_SET_FOCUS &&
        event.GetEventType() != wxEVT_CHILD_FOCUS)
      return Event_Skip;
    return blocks(wxDynamicCast(event.GetEventObject(), wxWindow)) ? Event_Processed : Event_Skip;
  }

 private:
  static bool isUserInput(wxEventType t) {
    return t == wxEVT_LEFT_DOWN || t == wxEVT_LEFT_UP || t == wxEVT_LEFT_DCLICK || t == wxEVT_MIDDLE_DOWN ||
           t == wxEVT_MIDDLE_UP || t == wxEVT_MIDDLE_DCLICK || t == wxEVT_RIGHT_DOWN || t == wxEVT_RIGHT_UP ||
           t == wxEVT_RIGHT_DCLICK || t == wxEVT_AUX1_DOWN || t == wxEVT_AUX1_UP || t == wxEVT_AUX1_DCLICK ||
           t == wxEVT_AUX2_DOWN || t == wxEVT_AUX2_UP || t == wxEVT_AUX2_DCLICK || t == wxEVT_MOUSEWHEEL ||
           t == wxEVT_KEY_DOWN || t == wxEVT_KEY_UP || t == wxEVT_CHAR || t == wxEVT_CHAR_HOOK ||
           t == wxEVT_CONTEXT_MENU;
  }
  std::vector<wxWeakRef<wxWindow>> windows_;
};

// Never destroyed: a program that ends during a wait leaves it registered.
InputBlock& inputBlock() {
  static InputBlock* block = new InputBlock;
  return *block;
}

std::function<void()>& cancelOperationHook() {
  static std::function<void()> hook;
  return hook;
}

std::string readSizedSetting(const char* section, const char* name, const char* def, int size, bool common = false) {
  std::vector<char> buffer(static_cast<size_t>(size));
  GuiReadProfileString(section, name, def, buffer.data(), size, common);
  return buffer.data();
}

// Resource folder, else data folder: the setting or the default below the
// install folder; made when missing. Empty when it can be neither found nor made.
std::string prepareFolder(const std::string& configured, const char* defaultName) {
  std::string folder = configured;
  if (folder.empty()) folder = GuiEnv().installFolder + "/" + defaultName;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) {
    fs::create_directory(folder, ec);
    if (ec || !fs::is_directory(folder, ec)) {
      GuiShowErrorArgs(gui_ids::kTextFolderUnusable, {GuiArgText(folder.c_str())});
      return {};
    }
  }
  return folder + "/";
}

void loadHistory(const char* section, size_t max, void (*add)(const char*)) {
  for (size_t i = 1; i <= max; ++i) {
    std::string name = "FIND" + std::to_string(i);
    std::string text = readSizedSetting(section, name.c_str(), "", 2000);
    if (text.empty()) break;
    add(text.c_str());
  }
}

void writeHistory(const char* section, std::deque<std::string>& list) {
  std::vector<std::pair<std::string, std::string>> values;
  size_t i = 1;
  for (const std::string& text : list) values.emplace_back("FIND" + std::to_string(i++), text);
  GuiReplaceProfileSection(section, values, false);
  list.clear();
}

void addBounded(std::deque<std::string>& list, size_t max, const char* text) {
  if (text == nullptr) return;
  if (list.size() >= max) list.pop_front();
  list.emplace_back(text);
}

int atoiOr(const std::string& text, int def) { return text.empty() ? def : std::atoi(text.c_str()); }

void removeMatching(const std::string& folder, char first) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    const std::string& wanted = GuiGlobals().tempExtension;
    if (name.size() <= wanted.size() || QvrOs_CharToUpper(name[0]) != first) continue;
    std::string ext = name.substr(name.size() - wanted.size());
    for (char& c : ext) c = static_cast<char>(QvrOs_CharToUpper(c));
    if (ext != wanted) continue;
    // In folders that several users share, the files of the others' clients
    // are theirs to sweep, and may be in use.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    fs::remove(it->path(), ignored);
  }
}

bool isCancelKey(int code) {
  return code == WXK_RETURN || code == WXK_NUMPAD_ENTER || code == WXK_ESCAPE || code == WXK_SPACE;
}

void cancelRunningCall() {
  if (cancelOperationHook()) cancelOperationHook()();
}

// Takes the cancel keys while the pending events are handled.
class PumpKeyFilter : public wxEventFilter {
 public:
  explicit PumpKeyFilter(bool mayCancel) : mayCancel_(mayCancel) {}
  int FilterEvent(wxEvent& event) override {
    wxEventType t = event.GetEventType();
    if (t == wxEVT_CHAR_HOOK || t == wxEVT_KEY_DOWN || t == wxEVT_CHAR) {
      if (isCancelKey(static_cast<wxKeyEvent&>(event).GetKeyCode())) {
        if (t != wxEVT_CHAR) {
          GuiGlobals().cancel = true;
          if (mayCancel_) cancelRunningCall();
        }
        return Event_Processed;
      }
    }
    return Event_Skip;
  }

 private:
  bool mayCancel_;
};

wxToolBar* mainToolBar() {
  wxFrame* frame = GuiGlobals().mainFrame;
  return frame != nullptr ? frame->GetToolBar() : nullptr;
}

void enableCancelButton(bool enable) {
  if (wxToolBar* bar = mainToolBar(); bar != nullptr && bar->FindById(kGuiCancelCommand) != nullptr) {
    bar->EnableTool(kGuiCancelCommand, enable);
  }
}

// The bar repaints a field whose text changed at once by itself, as a text
// shown before a long operation must be. A repaint costs a round trip to the
// display and paints whatever else waits in the frame, so a text that only
// stands until the next one or the end of the command (what a wait shows
// when it ends) is left to the event loop to paint.
void showStatus(const std::string& text, bool atOnce = true) {
  wxFrame* frame = GuiGlobals().mainFrame;
  wxStatusBar* bar = frame != nullptr ? frame->GetStatusBar() : nullptr;
  if (bar == nullptr) return;
  const wxString shown = wxString::FromUTF8(text);
  if (!atOnce) {
    GuiSetStatusPaneText(bar, shown, 0, false);
  } else if (bar->GetStatusText(0) == shown) {
    // Unchanged: the bar repaints nothing itself, but the text may be one
    // whose repaint was left to the event loop.
    bar->Update();
  } else {
    bar->SetStatusText(shown, 0);
  }
}

std::string formatted(int textId, std::initializer_list<GuiMsgArg> args) {
  return GuiFormatText(textId, args);
}

// Whether each busy cursor of the waits that are running was begun, so that
// the end of a wait that showed none leaves the cursor of an outer one alone.
std::vector<bool>& busyCursorsBegun() {
  static std::vector<bool> begun;
  return begun;
}

void beginBusyCursor() {
  const bool show = GuiGlobals().busyCursor;
  busyCursorsBegun().push_back(show);
  if (show) wxBeginBusyCursor();
}

void endBusyCursor() {
  std::vector<bool>& begun = busyCursorsBegun();
  const bool shown = begun.empty() || begun.back();
  if (!begun.empty()) begun.pop_back();
  if (shown && wxIsBusy()) wxEndBusyCursor();
}

void setBusyCursor(bool busy) {
  if (busy && !GuiGlobals().busyCursor) return;
  wxWindow* folder = GuiActiveFolderWindow();
  const wxCursor& cursor = busy ? *wxHOURGLASS_CURSOR : *wxSTANDARD_CURSOR;
  if (GuiGlobals().mainFrame != nullptr) GuiGlobals().mainFrame->SetCursor(cursor);
  if (folder != nullptr && folder->IsShown()) folder->SetCursor(cursor);
}

}  // namespace

GuiClientGlobals& GuiGlobals() {
  static GuiClientGlobals globals;
  return globals;
}

GuiRgb GuiParseRgb(const char* text, GuiRgb fallback) {
  if (text == nullptr) return fallback;
  int values[3];
  int found = 0;
  const char* p = text;
  while (found < 3 && *p != '\0') {
    const char* comma = std::strchr(p, ',');
    std::string part = comma != nullptr ? std::string(p, comma) : std::string(p);
    if (!part.empty()) values[found++] = std::atoi(part.c_str()) & 0xFF;
    if (comma == nullptr) break;
    p = comma + 1;
  }
  if (found < 3) return fallback;
  return {static_cast<unsigned char>(values[0]), static_cast<unsigned char>(values[1]),
          static_cast<unsigned char>(values[2])};
}

void GuiAddFindHistory(const char* text) { addBounded(GuiGlobals().findHistory, kGuiFindHistoryMax, text); }
void GuiAddExpressionHistory(const char* text) {
  addBounded(GuiGlobals().expressionHistory, kGuiExpressionHistoryMax, text);
}

bool GuiLoadClientSettings() {
  GuiClientGlobals& g = GuiGlobals();
  // Folders of any length: one past a fixed buffer would read as unset and
  // put the files below the install folder without a word.
  auto path = [](const char* name) { return GuiReadProfileText("Paths", name, true).value_or(""); };
  std::string resource = path("RESOURCE");
  if (resource.empty()) resource = path("RES");
  g.resourceFolder = prepareFolder(resource, "RES");
  if (!g.resourceFolder.empty()) g.dataFolder = prepareFolder(path("DATA"), "DATA");
  if (!g.dataFolder.empty()) g.printFolder = prepareFolder(path("PRINT"), "PRINT");
  if (g.resourceFolder.empty() || g.dataFolder.empty() || g.printFolder.empty()) {
    GuiTermClientEnvironment();
    return false;
  }
  // The three locks are members and cannot fail to exist.
  g.disableCount = 0;
  g.inputDisabled = false;
  g.cancel = false;
  g.cancelableWaits = 0;
  g.busyStack.clear();
  g.statusStack.clear();

  g.listFontFace = readSizedSetting("List", "FONTFACE", "Courier New", 32);
  g.listFontSize = std::atoi(readSizedSetting("List", "FONTSIZE", "-13", 20).c_str());
  g.listFontWeight = atoiOr(readSizedSetting("List", "FONTWEIGHT", "", 20), 700);
  g.listFontItalic = atoiOr(readSizedSetting("List", "FONTITALIC", "", 20), 0) != 0;
  g.listFontVariable = atoiOr(readSizedSetting("List", "FONTVARIABLE", "", 20), 0) != 0;

  g.backgroundThreadPriority = static_cast<int>(GuiReadProfileInt("Misc", "BKGD_THREAD_PRI", 2, false));
  g.mapi = GuiReadProfileInt("Preferences", "MAPI", 1, false);
  g.tiff = GuiReadProfileInt("Preferences", "TIFF", 1, false);
  g.lineDataFaces[0] = readSizedSetting("Preferences", "LINEDATA_FONT_FACE_1", "Courier New", 32);
  g.lineDataFaces[1] = readSizedSetting("Preferences", "LINEDATA_FONT_FACE_2", "Courier", 32);
  g.lineDataFaces[2] = readSizedSetting("Preferences", "LINEDATA_FONT_FACE_3", "Fixedsys", 32);

  g.findHistory.clear();
  g.expressionHistory.clear();
  loadHistory("Find", kGuiFindHistoryMax, GuiAddFindHistory);
  loadHistory("ExpressionFind", kGuiExpressionHistoryMax, GuiAddExpressionHistory);

  g.greenBar = GuiParseRgb(readSizedSetting("Preferences", "GREEN_BAR_COLOR", "", 64).c_str(), GuiRgb{128, 255, 128});

  GuiCleanTempFiles();
  g.loaded = true;
  return true;
}

void GuiFreeClientSettings() {
  GuiClientGlobals& g = GuiGlobals();
  if (!g.loaded) return;
  writeHistory("Find", g.findHistory);
  writeHistory("ExpressionFind", g.expressionHistory);
  g.mainFrame = nullptr;
  g.loaded = false;
}

bool GuiCleanTempFiles() {
  GuiClientGlobals& g = GuiGlobals();
  if (g.tempLockFd >= 0 || g.dataFolder.empty()) return false;
  if (g.tempLockName.empty() || g.tempLockName.find('/') != std::string::npos) return false;
  std::string lockPath = g.dataFolder + g.tempLockName;
  // Every user's client takes the lock, so that it is readable to all: a
  // client that could not take it would count as none running.
  int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0 && errno == EACCES) fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool first = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (first) {
    if (!g.resourceFolder.empty()) removeMatching(g.resourceFolder, 'R');
    removeMatching(g.dataFolder, 'D');
  }
  // Shared from now on: later clients see a client running and sweep nothing.
  ::flock(fd, LOCK_SH);
  g.tempLockFd = fd;
  return first;
}

void GuiReleaseTempFileLock() {
  GuiClientGlobals& g = GuiGlobals();
  if (g.tempLockFd < 0) return;
  ::close(g.tempLockFd);
  g.tempLockFd = -1;
}

void GuiSetDocumentFramesProvider(std::function<std::vector<wxWindow*>()> provider) {
  documentFrames() = std::move(provider);
}
void GuiSetCancelOperationHook(std::function<void()> hook) { cancelOperationHook() = std::move(hook); }

void GuiDisableUserInput() {
  GuiClientGlobals& g = GuiGlobals();
  if (g.disableCount == 0) {
    g.inputDisabled = true;
    g.cancel = false;
    wxWindow* folder = GuiActiveFolderWindow();
    if (folder != nullptr && folder->IsShown()) {
      if (g.mainFrame != nullptr) g.mainFrame->SetFocus();
      inputBlock().block(folder);
    } else if (documentFrames()) {
      for (wxWindow* frame : documentFrames()()) frame->Enable(false);
    }
    if (wxToolBar* bar = mainToolBar()) {
      for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
        const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
        if (tool != nullptr && tool->GetId() != kGuiCancelCommand && !tool->IsSeparator()) {
          bar->EnableTool(tool->GetId(), false);
        }
      }
    }
  }
  ++g.disableCount;
}

void GuiEnableUserInput() {
  GuiClientGlobals& g = GuiGlobals();
  if (g.disableCount > 1) {
    --g.disableCount;
    return;
  }
  g.disableCount = 0;
  // A folder window stays disabled while the main window is: the one that
  // disabled the main window enables both again.
  const bool mainEnabled = g.mainFrame == nullptr || g.mainFrame->IsEnabled();
  const std::vector<wxWindow*> blocked = inputBlock().release();
  if (!mainEnabled)
    for (wxWindow* w : blocked) w->Enable(false);
  wxWindow* folder = GuiActiveFolderWindow();
  if (folder != nullptr && folder->IsShown()) {
    if (mainEnabled) folder->Enable(true);
  } else if (documentFrames()) {
    for (wxWindow* frame : documentFrames()()) frame->Enable(true);
  }
  g.inputDisabled = false;
}

namespace {
// The control that had the keys when the windows were disabled. The toolkit
// takes the keys from a control whose window is disabled and gives them back
// to none when it is enabled again; the user who only waited expects them
// where they were (the arrows in the hit list after a copy, the typing in a
// criterion after a dialog).
wxWeakRef<wxWindow>& keysBeforeDisable() {
  static wxWeakRef<wxWindow> control;
  return control;
}

bool isInside(const wxWindow* control, const wxWindow* window) {
  if (window == nullptr) return false;
  for (const wxWindow* w = control; w != nullptr; w = w->GetParent())
    if (w == window) return true;
  return false;
}
}  // namespace

void GuiKeepKeysBeforeDisable(wxWindow* first, wxWindow* second) {
  wxWindow* focus = wxWindow::FindFocus();
  if (focus != nullptr && (isInside(focus, first) || isInside(focus, second))) keysBeforeDisable() = focus;
}

void GuiGiveKeysBack(wxWindow* first, wxWindow* second) {
  wxWindow* kept = keysBeforeDisable();
  keysBeforeDisable() = nullptr;
  // Only when nothing of these windows took the keys meanwhile (a dialog
  // that ended leaves none; code that chose a control has set it already).
  wxWindow* focus = wxWindow::FindFocus();
  if (focus != nullptr && (isInside(focus, first) || isInside(focus, second))) return;
  if (kept != nullptr && kept->IsShownOnScreen() && kept->IsEnabled()) kept->SetFocus();
}

void GuiEnableMainAndFolder(bool enable) {
  wxWindow* main = GuiGlobals().mainFrame;
  wxWindow* folder = GuiActiveFolderWindow();
  if (!enable) GuiKeepKeysBeforeDisable(main, folder);
  if (main != nullptr) main->Enable(enable);
  if (folder != nullptr) folder->Enable(enable);
  if (enable) GuiGiveKeysBack(main, folder);
}

void GuiWaitForWorker(const std::function<void()>& work) {
  beginBusyCursor();
  struct End {
    ~End() { endBusyCursor(); }
  } end;
  ostrell::ui::runCancelableWait(work, [] {
    GuiGlobals().cancel = true;
    cancelRunningCall();
  });
}

void GuiPumpMessages(bool mayCancel) {
  if (wxTheApp == nullptr) return;
  PumpKeyFilter filter(mayCancel);
  wxEvtHandler::AddFilter(&filter);
  wxTheApp->ProcessPendingEvents();
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) {
    loop->YieldFor(wxEVT_CATEGORY_ALL);
  } else {
    wxTheApp->Yield(true);
  }
  wxEvtHandler::RemoveFilter(&filter);
}

void GuiBeginCancelableWait(int textId, std::initializer_list<GuiMsgArg> args) {
  GuiClientGlobals& g = GuiGlobals();
  if (g.cancelableWaits == 0) {
    g.cancel = false;
    setBusyCursor(true);
    enableCancelButton(true);
  }
  ++g.cancelableWaits;
  GuiPushStatusText(formatted(textId, args).c_str(), false);
}

void GuiEndCancelableWait() {
  GuiClientGlobals& g = GuiGlobals();
  if (g.cancelableWaits <= 0) return;
  --g.cancelableWaits;
  GuiPopStatusText();
  if (g.cancelableWaits == 0) {
    enableCancelButton(false);
    setBusyCursor(false);
    wxWindow* folder = GuiActiveFolderWindow();
    if (folder != nullptr && folder->IsShown()) {
      // A window that takes no input takes no focus either.
      if (!inputBlock().blocks(folder)) folder->SetFocus();
    } else if (g.mainFrame != nullptr) {
      g.mainFrame->SetFocus();
    }
  }
}

namespace {
std::string waitText(int textId, std::initializer_list<GuiMsgArg> args) {
  std::string text = formatted(textId, args);
  text.resize(GuiFitText(text, kGuiStatusTextMax));
  return text;
}

// The wait's entry of the status stack follows its text.
void rememberWaitText(const std::string& text) {
  GuiClientGlobals& g = GuiGlobals();
  if (!g.statusStack.empty() && g.statusStack.back().text.compare(0, 10, text, 0, 10) == 0) {
    g.statusStack.back().text = text;
  }
}
}  // namespace

void GuiUpdateWaitText(int textId, std::initializer_list<GuiMsgArg> args) {
  if (GuiGlobals().cancelableWaits <= 0) return;
  const std::string text = waitText(textId, args);
  showStatus(text);
  GuiPumpMessages(true);
  rememberWaitText(text);
}

bool GuiSetWaitText(int textId, std::initializer_list<GuiMsgArg> args) {
  if (GuiGlobals().cancelableWaits <= 0) return false;
  const std::string text = waitText(textId, args);
  showStatus(text);
  rememberWaitText(text);
  return true;
}

void GuiPushStatusText(const char* text, bool disable) {
  GuiClientGlobals& g = GuiGlobals();
  if (disable) GuiEnableMainAndFolder(false);
  std::string entry = text != nullptr ? text : "";
  entry.resize(GuiFitText(entry, kGuiStatusTextMax));
  g.statusStack.push_back({entry, disable});
  showStatus(entry);
}

void GuiPopStatusText() {
  GuiClientGlobals& g = GuiGlobals();
  if (g.statusStack.empty()) return;
  bool disabled = g.statusStack.back().flag;
  g.statusStack.pop_back();
  showStatus(g.statusStack.empty() ? GuiLoadTextString(gui_ids::kTextReady) : g.statusStack.back().text, false);
  if (disabled) GuiEnableMainAndFolder(true);
}

void GuiBeginWait(bool disable, int textId, std::initializer_list<GuiMsgArg> args) {
  GuiPushStatusText(formatted(textId, args).c_str(), disable);
  beginBusyCursor();
}

void GuiEndWait() {
  endBusyCursor();
  GuiPopStatusText();
}

void GuiBeginBusy(int textId) {
  GuiClientGlobals& g = GuiGlobals();
  std::string text = GuiLoadTextString(textId);
  text.resize(GuiFitText(text, kGuiStatusTextMax));
  wxWindow* window = GuiContextWindow();
  bool enabled = window != nullptr && window->IsEnabled();
  g.busyStack.push_back({text, enabled});
  if (enabled) window->Enable(false);
  if (wxStatusBar* bar = GuiContextStatusBar()) bar->SetStatusText(wxString::FromUTF8(text), 0);
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
  beginBusyCursor();
}

void GuiEndBusy() {
  GuiClientGlobals& g = GuiGlobals();
  endBusyCursor();
  if (!g.busyStack.empty()) {
    wxWindow* window = GuiContextWindow();
    if (g.busyStack.back().flag && window != nullptr) window->Enable(true);
    g.busyStack.pop_back();
    std::string next = g.busyStack.empty() ? GuiLoadTextString(gui_ids::kTextBusyDone) : g.busyStack.back().text;
    if (wxStatusBar* bar = GuiContextStatusBar()) bar->SetStatusText(wxString::FromUTF8(next), 0);
  }
  if (wxTheApp != nullptr) wxTheApp->ProcessPendingEvents();
}

namespace {
wxBrush& windowBackgroundBrush() {
  static wxBrush brush;
  return brush;
}
}  // namespace

void GuiRefreshSysColors() { windowBackgroundBrush() = wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)); }

const wxBrush& GuiWindowBackgroundBrush() {
  if (!windowBackgroundBrush().IsOk()) GuiRefreshSysColors();
  return windowBackgroundBrush();
}

void GuiYield() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

// Workers run at the client's background priority. Win32 steps a relative
// priority from -2 to 2; here a step is two nice levels. Raising a thread
// above its process needs a privilege the client does not have: the thread
// then keeps the process's level.
void GuiApplyWorkerPriority() {
  const int priority = std::clamp(GuiGlobals().backgroundThreadPriority, 0, 10);
  if (priority == 0) return;
  errno = 0;
  const int base = getpriority(PRIO_PROCESS, 0);
  if (errno != 0) return;
  const int target = std::clamp(base - 2 * priority, -20, 19);
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), target);
}

bool& GuiCommandDriven() {
  static bool driven = false;
  return driven;
}

bool& GuiAutoViewFlag() {
  static bool flag = false;
  return flag;
}
