// The viewer control a container places: one CQvrCtrl per placed control.
//
// All controls of a process share one copy of the client's state (current
// session, folder window, document, message mode). A control keeps its own
// and loads it into the shared copy only while one of its methods needs the
// shared code: SwitchIn takes the state lock and loads it, SwitchOut clears
// what must not outlive the method and releases the lock.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/com/component.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/ole/ole_menu.h"

class wxWindow;
class wxGCDC;
class CFolderDlg;
class wxBitmap;
class wxPoint;
struct GuiDocView;

namespace qvr_ole {

class CQvrCtrl;
class OcxWindow;

// Event ids of _DQvrOleEvents.
enum OcxEvent : ostrell::com::DispId {
  kEventDocClosed = 1,
  kEventFolderClosed = 2,
  kEventDocOpened = 3,
  kEventFolderSearchCompleted = 4,
  kEventAreaSelected = 5,
  kEventAreaDeselected = 6,
  kEventUserCommand = 7,
};

const ostrell::com::TypeInfo& OcxEventTypeInfo();
const ostrell::com::TypeInfo& OcxDispatchTypeInfo();

struct OcxFolderEntry {
  std::string name;
  std::string description;
};

// Lengths of the twelve server print texts (without their terminating zero).
inline constexpr std::array<size_t, 12> kServerPrintTextLengths{50, 50, 32, 50, 50, 32, 32, 8, 50, 207, 191, 191};

// What SwitchIn loads and the shared code reads while a method runs.
struct OcxSharedState {
  CQvrCtrl* currentControl = nullptr;
  QvrFolder* currentFolder = nullptr;
  wxWindow* folderWindow = nullptr;
  GuiDocView* docView = nullptr;
  int folderIndex = 0;
  int folderCount = 0;
  const std::vector<OcxFolderEntry>* folderList = nullptr;
  int messageMode = 0;
  bool waitCursor = true;
  bool stop = false;
  bool insideMethod = false;
  bool resolutionKnown = false;
  int pixelsPerInchX = 0, pixelsPerInchY = 0;
};
OcxSharedState& OcxShared();
void OcxClearSharedState();
void OcxSetSharedMessageMode(int mode);

// The live controls in the order they were made, and the next control id.
std::list<CQvrCtrl*>& ControlInstanceList();
int32_t& ControlIdCounter();

// Hooks of the client-services library.
extern "C" void OcxFolderClosedHook(QvrFolder* folder);
extern "C" void OcxDocClosedHook(QvrOpenDoc* doc);
// The folder windows' search-completed and cancel hooks of the shared code.
void OcxInstallFolderWindowHooks();
void OcxRemoveFolderWindowHooks();

// Logs a control's session off (Logoff without its repaint while it is
// being destroyed).
void OcxLogoffInstance(CQvrCtrl& control);
// The status of ChangePassword for the library's result, and of a Logon
// that made no session (ended: the logon ended with a result).
int16_t OcxPasswordStatus(uint32_t severity, uint32_t reason);
// The type a container sees of a server printer's kind: 3 fax, 2 kind 'I', 1 any other.
int16_t OcxPrinterType(char kind);
// The operator bit of a search operator number of the interface (1-12), else 0.
uint32_t OcxOperatorBit(int16_t op);
int16_t OcxLogonStatus(bool ended, uint32_t severity, uint32_t reason);
// Handles the pending events and drops the keys among them.
void OcxDropKeysWhilePending();

class CQvrCtrl : public ostrell::com::Component {
 public:
  CQvrCtrl();
  ~CQvrCtrl() override;
  CQvrCtrl(const CQvrCtrl&) = delete;
  CQvrCtrl& operator=(const CQvrCtrl&) = delete;

  // Read on every call: the table is looked up once per control.
  const ostrell::com::TypeInfo& typeInfo() const override { return *typeInfo_; }
  wxWindow* createWindow(wxWindow* parent, int id, int x, int y, int width, int height) override;
  ostrell::com::ConnectionPoint* events() override { return &events_; }

  void SwitchIn();
  void SwitchOut();
  // The state around an event of one of the control's folder windows: what
  // SwitchIn loads, but outside a method (the shared code's boxes show, the
  // cancel of a running operation stays). Left with SwitchOut.
  void SwitchInForEvent();

  void FireDocClosed() { events_.fire(kEventDocClosed); }
  void FireFolderClosed() { events_.fire(kEventFolderClosed); }
  void FireDocOpened() { events_.fire(kEventDocOpened); }
  void FireFolderSearchCompleted() { events_.fire(kEventFolderSearchCompleted); }
  void FireAreaSelected() { events_.fire(kEventAreaSelected); }
  void FireAreaDeselected() { events_.fire(kEventAreaDeselected); }
  void FireUserCommand(int32_t id);

  int32_t controlId() const { return controlId_; }
  wxWindow* window() const;
  bool sweptTempFiles() const { return sweptTempFiles_; }
  // The server print text `index` (1-12) as SetServerPrinterData stored it.
  const std::string& serverPrintText(int index) const { return serverPrintTexts_.at(static_cast<size_t>(index - 1)); }
  // Repaints the control's window unless it is being destroyed.
  void repaint();
  // What the control shows, drawn off the screen.
  wxBitmap renderOffScreen();
  // The shown document's view record and engine (null when none).
  GuiDocView* document() const { return document_; }
  DocEngineTable* engine() const { return engine_; }
  // Sets the arrow cursor and handles what is pending, dropping keys typed
  // while a cancellable operation ran.
  void dropPendingKeys();

  // Reads and keeps the container's menu text: 0, or 48 with the offset of
  // the first faulty line through `errorPosition`.
  int16_t SetRightButtonMenu(std::string_view data, const ostrell::com::Variant& errorPosition);
  bool hasRightButtonMenu() const { return !menuText_.empty(); }
  int longestMenuLine() const { return longestMenuLine_; }
  // The table's entry for a command id (null when the table has none).
  const OcxMenuItem* menuItem(int32_t id) const;
  // Pops the menu up at a point in screen coordinates and answers the chosen
  // command, 0 for none (or when there is no menu).
  int trackRightButtonMenu(const wxPoint& screenAt);

  // The left button over the control's window (keys as the engines take
  // them, points in the window's pixels). A press answers whether a
  // selection is being dragged now.
  bool mouseLeftDown(uint32_t keys, int x, int y);
  void mouseMove(uint32_t keys, int x, int y);
  void mouseLeftUp(uint32_t keys, int x, int y);
  void mouseDoubleClick(uint32_t keys, int x, int y);
  bool selecting() const { return selecting_; }
  int selectionMode() const { return selectionMode_; }
  bool areaSelected() const { return areaSelected_; }
  // SetSelectionMode, CopyText and CopyBitmap: their statuses.
  int16_t SetSelectionMode(int16_t mode);
  int16_t CopyText();
  int16_t CopyBitmap();

 protected:
  ostrell::com::HResult invokeChecked(const ostrell::com::MemberInfo& member, std::span<ostrell::com::Variant> args,
                                      ostrell::com::Variant* result) override;

 private:
  friend class OcxWindow;
  friend void OcxFolderClosedHook(QvrFolder* folder);
  friend void OcxDocClosedHook(QvrOpenDoc* doc);
  friend struct OcxMethods;
  friend struct OcxDocMethods;
  friend struct OcxRecordMethods;
  friend void OcxInstallFolderWindowHooks();
  friend void OcxLogoffInstance(CQvrCtrl& control);
  friend bool OcxAttachDoc(CQvrCtrl& control, GuiDocView* record);
  friend int16_t OcxLoadPart(CQvrCtrl& control, int part);
  friend bool OcxFolderView(CFolderDlg& window);
  friend void OcxCheckAreaEvents(CQvrCtrl& control);

  void windowGone() { window_ = nullptr; }
  void loadShared(bool method);
  // SwitchOut, also for a control that went during the event it switched in for.
  static void switchOutShared();
  void paint(wxGCDC& dc, int width, int height);
  void openTempFileLock();
  // The engines' selection kind for this control's mode, set before each
  // call of the engine that reads it.
  void applySelectionKind() const;
  int16_t copySelection(int32_t DocEngineFeatures::*allowed, void (*DocEngineTable::*entry)(GuiDocView*));

  // The instance record.
  QvrHandle* session_ = nullptr;
  wxWindow* folderWindow_ = nullptr;
  GuiDocView* document_ = nullptr;
  int32_t controlId_ = 0;
  int32_t pageCount_ = 0;
  int32_t halfPageStep_ = 0;
  int folderIndex_ = 0;
  int horzPosition_ = 0;
  int longestMenuLine_ = 0;
  int selectionMode_ = 1;
  int vertPosition_ = 0;
  int lastWidth_ = 0, lastHeight_ = 0;
  std::list<CQvrCtrl*>::iterator node_;
  std::string findText_;
  std::string menuText_;
  std::unique_ptr<OcxMenuItems> menuItems_;
  std::array<std::string, 12> serverPrintTexts_{};
  bool areaSelected_ = false;
  bool busy_ = false;
  bool docInParts_ = false;
  bool cancelled_ = false;
  bool logonReturnOnFailure_ = false;
  bool waitCursor_ = true;
  bool beingDestroyed_ = false;
  bool selecting_ = false;
  bool releaseOnClose_ = false;
  int folderCount_ = 0;
  int loadedPart_ = 0;
  std::vector<OcxFolderEntry> folderList_;
  int currentFolderEntry_ = -1;
  QvrOpenDoc* openDoc_ = nullptr;
  QvrFolder* currentFolder_ = nullptr;
  DocEngineTable* engine_ = nullptr;
  DocEngineFeatures features_{};
  int messageMode_ = 2;
  bool folderShown_ = false;

  bool sweptTempFiles_ = false;
  OcxWindow* window_ = nullptr;
  const ostrell::com::TypeInfo* typeInfo_ = &OcxDispatchTypeInfo();
  ostrell::com::ConnectionPoint events_{OcxEventTypeInfo()};
};

}  // namespace qvr_ole
