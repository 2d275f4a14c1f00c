// The control object: its instance record, the switch into and out of the
// shared client state, its window, drawing, keys, events and the hooks of the
// client-services library that find the control a folder or document
// belongs to.
#include "tav/ole/qvr_ctrl.h"

#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <algorithm>

#include "platform/gdi/window_context.h"
#include "platform/ui/commands.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/message.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/ole/ole_ids.h"
#include "tav/ole/ole_module.h"

namespace qvr_ole {

using ostrell::com::DispId;
using ostrell::com::TypeInfo;
using ostrell::com::VarType;

const TypeInfo& OcxEventTypeInfo() {
  static const TypeInfo type("_DQvrOleEvents", kEventsId,
                             {{kEventDocClosed, "DocClosed", VarType::Empty, {}},
                              {kEventFolderClosed, "FolderClosed", VarType::Empty, {}},
                              {kEventDocOpened, "DocOpened", VarType::Empty, {}},
                              {kEventFolderSearchCompleted, "FolderSearchCompleted", VarType::Empty, {}},
                              {kEventAreaSelected, "AreaSelected", VarType::Empty, {}},
                              {kEventAreaDeselected, "AreaDeselected", VarType::Empty, {}},
                              {kEventUserCommand, "UserCommand", VarType::Empty, {{"CommandId", VarType::I4}}}});
  return type;
}

OcxSharedState& OcxShared() {
  static OcxSharedState state;
  return state;
}

void OcxClearSharedState() {
  OcxSharedState& s = OcxShared();
  s = OcxSharedState();
  GuiLogon().session = nullptr;
  GuiSetActiveFolderWindow(nullptr);
  GuiGlobals().cancel = false;
  GuiMsgFlags().ddeCommandRunning = false;
  GuiMsgFlags().ddeUserMessageMode = 0;
}

void OcxSetSharedMessageMode(int mode) { OcxShared().messageMode = mode; }

std::list<CQvrCtrl*>& ControlInstanceList() {
  static std::list<CQvrCtrl*> list;
  return list;
}

int32_t& ControlIdCounter() {
  static int32_t counter = 1;
  return counter;
}

// ---- The window

class OcxWindow : public wxWindow {
 public:
  OcxWindow(CQvrCtrl* control, wxWindow* parent, int id, const wxPoint& at, const wxSize& size)
      : wxWindow(parent, id, at, size, wxWANTS_CHARS | wxFULL_REPAINT_ON_RESIZE), control_(control) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &OcxWindow::onPaint, this);
    Bind(wxEVT_KEY_DOWN, &OcxWindow::onKey, this);
    Bind(wxEVT_KEY_UP, &OcxWindow::onKey, this);
    Bind(wxEVT_CHAR, &OcxWindow::onKey, this);
    Bind(wxEVT_RIGHT_UP, &OcxWindow::onRightUp, this);
    Bind(wxEVT_LEFT_DOWN, &OcxWindow::onLeftDown, this);
    Bind(wxEVT_LEFT_UP, &OcxWindow::onLeftUp, this);
    Bind(wxEVT_MOTION, &OcxWindow::onMove, this);
    Bind(wxEVT_LEFT_DCLICK, &OcxWindow::onDoubleClick, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &OcxWindow::onCaptureLost, this);
    // The container's menu commands: a chosen one fires UserCommand, and
    // their states come from the menu text's table.
    commands_.addRange(
        kMenuCommandFirst, kMenuCommandLast,
        [this](int command) {
          if (control_ != nullptr) control_->FireUserCommand(command);
        },
        [this](int command) {
          const OcxMenuItem* item = control_ != nullptr ? control_->menuItem(command) : nullptr;
          return item != nullptr && item->enabled == 1;
        },
        [this](int command) {
          const OcxMenuItem* item = control_ != nullptr ? control_->menuItem(command) : nullptr;
          return item != nullptr && item->checked == 1;
        });
  }
  ~OcxWindow() override {
    if (HasCapture()) ReleaseMouse();
    if (control_ != nullptr) control_->windowGone();
  }
  void controlGone() { control_ = nullptr; }
  // The container may give the window an id in the command range: the
  // menu's states are its entries', never the window's own.
  void UpdateWindowUI(long) override {}

 private:
  static uint32_t mouseKeys(const wxMouseEvent& e) {
    uint32_t keys = 0;
    if (e.LeftIsDown()) keys |= GuiMouseKeys::Left;
    if (e.RightIsDown()) keys |= GuiMouseKeys::Right;
    if (e.MiddleIsDown()) keys |= GuiMouseKeys::Middle;
    if (e.ShiftDown()) keys |= GuiMouseKeys::Shift;
    if (e.ControlDown()) keys |= GuiMouseKeys::Control;
    return keys;
  }
  // A selection dragged out of the window still ends where the button is
  // let go: the window holds the mouse while it lasts.
  void onLeftDown(wxMouseEvent& event) {
    event.Skip();
    if (control_ == nullptr) return;
    lastAt_ = event.GetPosition();
    wxWeakRef<wxWindow> self(this);
    const bool dragging = control_->mouseLeftDown(mouseKeys(event) | GuiMouseKeys::Left, lastAt_.x, lastAt_.y);
    if (self && control_ != nullptr && dragging && control_->selecting() && !HasCapture()) CaptureMouse();
  }
  void onMove(wxMouseEvent& event) {
    event.Skip();
    if (control_ == nullptr || !control_->selecting()) return;
    lastAt_ = event.GetPosition();
    control_->mouseMove(mouseKeys(event), lastAt_.x, lastAt_.y);
  }
  void onLeftUp(wxMouseEvent& event) {
    event.Skip();
    lastAt_ = event.GetPosition();
    finishDrag(mouseKeys(event) & ~GuiMouseKeys::Left);
  }
  void onDoubleClick(wxMouseEvent& event) {
    event.Skip();
    if (control_ == nullptr) return;
    const wxPoint at = event.GetPosition();
    control_->mouseDoubleClick(mouseKeys(event) | GuiMouseKeys::Left, at.x, at.y);
  }
  // Another window took the mouse in the middle of a drag: the selection
  // ends where the mouse was last seen.
  void onCaptureLost(wxMouseCaptureLostEvent&) {
    if (control_ != nullptr && control_->selecting()) control_->mouseLeftUp(0, lastAt_.x, lastAt_.y);
  }
  void finishDrag(uint32_t keys) {
    if (HasCapture()) ReleaseMouse();
    if (control_ != nullptr) control_->mouseLeftUp(keys, lastAt_.x, lastAt_.y);
  }

  void onRightUp(wxMouseEvent& event) {
    event.Skip();
    if (control_ == nullptr || !control_->hasRightButtonMenu()) return;
    wxWeakRef<wxWindow> self(this);
    const int command = control_->trackRightButtonMenu(ClientToScreen(event.GetPosition()));
    if (self && control_ != nullptr && command != 0) commands_.run(command);
  }
  void onPaint(wxPaintEvent&) {
    wxPaintDC paint(this);
    if (control_ == nullptr) return;
    wxGCDC dc(paint);
    const wxSize size = GetClientSize();
    control_->paint(dc, size.x, size.y);
  }
  // Keys belong to the container: its window gets them as they came.
  void onKey(wxKeyEvent& event) {
    wxWindow* parent = GetParent();
    if (parent == nullptr) {
      event.Skip();
      return;
    }
    wxKeyEvent copy(event);
    copy.SetEventObject(parent);
    copy.SetId(parent->GetId());
    parent->GetEventHandler()->ProcessEvent(copy);
  }

  CQvrCtrl* control_;
  wxPoint lastAt_;
  ostrell::ui::CommandTable commands_{this};
};

// ---- Construction and destruction

CQvrCtrl::CQvrCtrl() {
  SwitchIn();
  ControlInstanceList().push_back(this);
  node_ = std::prev(ControlInstanceList().end());
  controlId_ = ControlIdCounter()++;
  SwitchOut();
  openTempFileLock();
}

CQvrCtrl::~CQvrCtrl() {
  beingDestroyed_ = true;
  if (session_ != nullptr) OcxLogoffInstance(*this);
  findText_.clear();
  menuText_.clear();
  SwitchIn();
  ControlInstanceList().erase(node_);
  SwitchOut();
  if (window_ != nullptr) {
    window_->controlGone();
    window_->Destroy();
    window_ = nullptr;
  }
  if (ControlInstanceList().empty()) GuiReleaseTempFileLock();
}

// The first control alive on these folders deletes the temporary files that
// controls before it left. The process holds the controls' lock while any of
// its controls lives (a crashed process drops it with itself).
void CQvrCtrl::openTempFileLock() {
  if (ControlInstanceList().size() == 1) sweptTempFiles_ = GuiCleanTempFiles();
}

wxWindow* CQvrCtrl::createWindow(wxWindow* parent, int id, int x, int y, int width, int height) {
  if (window_ != nullptr || parent == nullptr) return nullptr;
  window_ = new OcxWindow(this, parent, id, wxPoint(x, y), wxSize(width, height));
  return window_;
}

wxWindow* CQvrCtrl::window() const { return window_; }

// ---- The shared state

namespace {

// What a method of one control found in the shared state when it took the
// state again from inside another's method (an event handler calling back):
// its SwitchOut puts the outer method's state back.
struct OcxSwitchSnapshot {
  QvrHandle* session;
  OcxSharedState shared;
  wxWindow* activeFolder;
  wxWindow* mainWindow;
  bool ddeCommandRunning;
  int ddeUserMessageMode;
};

std::vector<OcxSwitchSnapshot>& switchStack() {
  static std::vector<OcxSwitchSnapshot> stack;
  return stack;
}

int& switchDepth() {
  static int depth = 0;
  return depth;
}

}  // namespace

void CQvrCtrl::SwitchIn() { loadShared(true); }

void CQvrCtrl::SwitchInForEvent() { loadShared(false); }

void CQvrCtrl::loadShared(bool method) {
  OleStateMutex().lock();
  OcxSharedState& s = OcxShared();
  if (switchDepth()++ > 0) {
    switchStack().push_back({GuiLogon().session, s, GuiActiveFolderWindow(), OleModule().mainWindow,
                             GuiMsgFlags().ddeCommandRunning, GuiMsgFlags().ddeUserMessageMode});
  }
  GuiLogon().session = session_;
  s.currentFolder = currentFolder_;
  s.folderWindow = folderWindow_;
  GuiSetActiveFolderWindow(folderWindow_);
  s.docView = document_;
  s.folderIndex = folderIndex_;
  s.folderCount = folderCount_;
  s.folderList = &folderList_;
  s.messageMode = messageMode_;
  s.waitCursor = waitCursor_;
  // The shared code's boxes follow the control's message mode as they follow
  // a DDE command's: mode 2 keeps them hidden. What the user does in a shown
  // folder window is no method's: its boxes show.
  GuiMsgFlags().ddeCommandRunning = method;
  GuiMsgFlags().ddeUserMessageMode = messageMode_;
  if (method) {
    GuiGlobals().cancel = false;
    s.stop = false;
  }
  s.insideMethod = method;
  OleModule().mainWindow = window_;
  s.currentControl = this;
  // The context re-reads the settings: not for every mouse move over a
  // folder window of the control that has it already.
  if (method || GuiContextWindow() != window_) GuiSetMainWindowContext(window_, "", nullptr);
}

void CQvrCtrl::SwitchOut() { switchOutShared(); }

void CQvrCtrl::switchOutShared() {
  OcxSharedState& s = OcxShared();
  if (--switchDepth() > 0 && !switchStack().empty()) {
    const OcxSwitchSnapshot outer = switchStack().back();
    switchStack().pop_back();
    GuiLogon().session = outer.session;
    s = outer.shared;
    GuiSetActiveFolderWindow(outer.activeFolder);
    OleModule().mainWindow = outer.mainWindow;
    GuiMsgFlags().ddeCommandRunning = outer.ddeCommandRunning;
    GuiMsgFlags().ddeUserMessageMode = outer.ddeUserMessageMode;
    GuiSetMainWindowContext(outer.mainWindow, "", nullptr);
  } else {
    s.folderWindow = nullptr;
    GuiSetActiveFolderWindow(nullptr);
    s.docView = nullptr;
    s.insideMethod = false;
    GuiMsgFlags().ddeCommandRunning = false;
  }
  OleStateMutex().unlock();
}

// ---- Drawing, events

void CQvrCtrl::paint(wxGCDC& dc, int width, int height) {
  if (document_ == nullptr || engine_ == nullptr || beingDestroyed_) {
    dc.SetBrush(GuiWindowBackgroundBrush());
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.DrawRectangle(0, 0, width, height);
    return;
  }
  if (width != lastWidth_ || height != lastHeight_) {
    lastWidth_ = width;
    lastHeight_ = height;
    engine_->Resize(document_, std::max(width, 1), std::max(height, 1), nullptr, nullptr);
  }
  applySelectionKind();
  if (auto context = ostrell::gdi::windowContext(dc)) engine_->Paint(document_, context.get());
}

wxBitmap CQvrCtrl::renderOffScreen() {
  const wxSize size = window_ != nullptr ? window_->GetClientSize() : wxSize(1, 1);
  wxBitmap bitmap(std::max(size.x, 1), std::max(size.y, 1), 24);
  {
    wxMemoryDC memory(bitmap);
    memory.SetBackground(*wxWHITE_BRUSH);
    memory.Clear();
    wxGCDC dc(memory);
    paint(dc, size.x, size.y);
  }
  return bitmap;
}

void CQvrCtrl::repaint() {
  if (!beingDestroyed_ && window_ != nullptr) window_->Refresh();
}

void CQvrCtrl::FireUserCommand(int32_t id) {
  const ostrell::com::Variant arg(id);
  events_.fire(kEventUserCommand, std::span<const ostrell::com::Variant>(&arg, 1));
}

void CQvrCtrl::dropPendingKeys() {
  if (window_ != nullptr) window_->SetCursor(wxNullCursor);
  OcxDropKeysWhilePending();
}

// ---- Hooks of the library

namespace {

// Folder frames that go at the next idle time; a module that is unloaded
// before then takes them down itself, while their code is still there.
std::vector<wxWeakRef<wxWindow>>& scheduledFrames() {
  static std::vector<wxWeakRef<wxWindow>> frames;
  return frames;
}

// The live control that made a folder window, or null.
CQvrCtrl* ownerOf(wxWindow* folderWindow) {
  auto* window = dynamic_cast<CFolderDlg*>(folderWindow);
  auto* owner = window != nullptr ? static_cast<CQvrCtrl*>(window->OwnerWord()) : nullptr;
  const std::list<CQvrCtrl*>& live = ControlInstanceList();
  return std::find(live.begin(), live.end(), owner) != live.end() ? owner : nullptr;
}

}  // namespace

extern "C" void OcxFolderClosedHook(QvrFolder* folder) {
  auto* window = folder != nullptr ? dynamic_cast<CFolderDlg*>(static_cast<wxWindow*>(folder->userData)) : nullptr;
  if (window == nullptr) return;
  // The window lets go of the folder now, while the folder is still there;
  // the window itself goes once the event that closed it (its own Cancel,
  // maybe) has been handled.
  GuiForgetRetrieval(folder);
  window->FreeRows();
  folder->userData = nullptr;
  wxWindow* frame = window->GetParent();
  frame->Hide();
  if (wxTheApp != nullptr) {
    wxTheApp->ScheduleForDestruction(frame);
    std::vector<wxWeakRef<wxWindow>>& frames = scheduledFrames();
    std::erase_if(frames, [](const wxWeakRef<wxWindow>& f) { return f.get() == nullptr; });
    frames.emplace_back(frame);
  } else {
    delete frame;
  }
  CQvrCtrl* control = ownerOf(window);
  if (control == nullptr) return;
  if (control->currentFolder_ == folder || control->folderWindow_ == window) {
    // The library has not yet taken the folder off its list: the new current
    // folder is the last one open but this.
    QvrFolder* last = nullptr;
    for (QvrFolder* f = QvrCs_GetFirstOpenFolder(control->session_); f != nullptr; f = QvrCs_GetNextOpenFolder(f))
      if (f != folder) last = f;
    control->currentFolder_ = last;
    control->folderWindow_ = last != nullptr ? static_cast<wxWindow*>(last->userData) : nullptr;
    control->folderShown_ = false;
  }
  control->FireFolderClosed();
}

void OcxInstallFolderWindowHooks() {
  GuiAppHooks& hooks = GuiHooks();
  hooks.searchCompleted = [](wxWindow* folderWindow) {
    if (CQvrCtrl* control = ownerOf(folderWindow)) control->FireFolderSearchCompleted();
  };
  // A control's folder window closes at once on Cancel: no question about
  // its open documents and no folder list after it.
  hooks.cancelFolder = [](wxWindow* folderWindow) {
    CQvrCtrl* control = ownerOf(folderWindow);
    if (control == nullptr) return false;
    auto* window = static_cast<CFolderDlg*>(folderWindow);
    if (control->session_ != nullptr && window->Folder() != nullptr)
      QvrCs_CloseFolder(control->session_, window->Folder(), 0);
    return true;
  };
  // Every control's folder windows share the client's one state: a click in
  // one runs in the session of the control that made it, whichever control
  // held the state last. Inside that control's own method it is loaded.
  hooks.enterFolderEvent = [](wxWindow* folderWindow) -> void* {
    CQvrCtrl* control = ownerOf(folderWindow);
    if (control == nullptr || (switchDepth() > 0 && OcxShared().currentControl == control)) return nullptr;
    control->SwitchInForEvent();
    return control;
  };
  hooks.leaveFolderEvent = [](void*) { CQvrCtrl::switchOutShared(); };
}

void OcxRemoveFolderWindowHooks() {
  GuiHooks().searchCompleted = nullptr;
  GuiHooks().cancelFolder = nullptr;
  GuiHooks().enterFolderEvent = nullptr;
  GuiHooks().leaveFolderEvent = nullptr;
  for (wxWeakRef<wxWindow>& frame : scheduledFrames()) {
    if (wxWindow* f = frame.get()) {
      wxPendingDelete.DeleteObject(f);
      delete f;
    }
  }
  scheduledFrames().clear();
}

extern "C" void OcxDocClosedHook(QvrOpenDoc* doc) {
  GuiDocView* record = GuiDocViewOf(doc);
  CQvrCtrl* shownIn = nullptr;
  for (CQvrCtrl* control : ControlInstanceList())
    if (control->openDoc_ == doc) shownIn = control;
  if (record != nullptr) {
    // A document the library closes on its own (its folder closed) still
    // has its engine handles open: they go before their record.
    if (shownIn != nullptr && shownIn->engine_ != nullptr && record->segmentHandles != nullptr)
      GuiCloseSegmentDocs(record, shownIn->engine_);
    doc->userData = nullptr;
    GuiFreeDocView(record, true);
  }
  if (CQvrCtrl* control = shownIn) {
    control->openDoc_ = nullptr;
    control->selecting_ = false;
    control->document_ = nullptr;
    control->engine_ = nullptr;
    control->pageCount_ = 0;
    control->loadedPart_ = 0;
    control->repaint();
    control->FireDocClosed();
    if (control->areaSelected_) {
      control->areaSelected_ = false;
      control->FireAreaDeselected();
    }
    return;
  }
}

}  // namespace qvr_ole
