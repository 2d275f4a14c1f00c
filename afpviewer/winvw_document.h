// The one document the viewer shows: the library objects for it, their
// opening and closing, the callbacks through which the document state
// reports reading progress, and the scan that fixes the page count.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "afpviewer/winvw_command_line.h"
#include "outside/afp/kvx/kvx.h"

// What the document calls of the windows; every call is optional (the
// defaults do nothing), so the document runs without windows in the tests.
class WinvwUi : public WinvwLetterTarget {
 public:
  void enableCommand(int, bool) override {}
  void destroyButton(int) override {}
  void setMinimizeBox(bool) override {}
  void setMaximizeBox(bool) override {}
  void setCloseAllowed(bool) override {}
  virtual void showButton(int, bool) {}
  virtual void setTitle(const std::string&) {}
  virtual void setBusyCursor(bool) {}
  virtual void* owner() { return nullptr; }
  virtual void setCopyGroupItem(bool) {}
  virtual void openScanNotice() {}
  virtual void updateScanNotice(int) {}
  virtual void closeScanNotice() {}
  virtual void dispatchPending() {}
  virtual void enableFrame(bool) {}
  virtual void updateVScrollBar() {}
  virtual void refreshStatus() {}
  virtual void repaint() {}
  virtual void emptyScrollRanges() {}
  virtual void resetView() {}
};
void WinvwSetUi(WinvwUi* ui);  // nullptr: the silent one
WinvwUi& WinvwUiNow();

struct WinvwDocument {
  // Library objects that live for the whole run.
  KvxMapper* mapper = nullptr;
  KvxLog* log = nullptr;
  KvxDocSt* docSt = nullptr;
  KvxODrv* driver = nullptr;
  KvxIndex* index = nullptr;
  KvxMenu* menu = nullptr;
  std::string programFolder;
  std::string fontFolder;
  int instance = 0;
  bool ttOnly = false;
  // The companion program's pipes: first pipe read and write, second pipe read and write.
  std::array<int, 4> pipes{-1, -1, -1, -1};
  bool companionRunning = false;
  int companionPid = 0;

  // The open document.
  std::string pendingPath;  // empty: nothing to show
  uint16_t port = 0;
  KvxFilter* filter = nullptr;
  KvxDoc* doc = nullptr;
  KvxList* pageList = nullptr;
  int filterType = 0;
  int fidelityNumber = 14;
  int filePosition = 0;
  int imageColour = 0;
  bool notesAllowed = false;
  std::string fileName;
  // Set around the close before a reopen: the /T: title and the document's
  // file (a temporary one included) outlive that close.
  bool keepTitle = false;
};
WinvwDocument& WinvwDoc();

// The callback record handed to the document state at start-up.
const WinvwDocStCallbacks& WinvwCallbacks();
// The application records of the output driver (46 slots) and of the
// document state (6 slots), holding the addresses of live values.
// Slots 24 to 39 hold a gdi::Pen and a gdi::Brush each in turn, see
// WinvwDrawingObjects.
inline constexpr std::size_t kWinvwFirstPenSlot = 24;
void** WinvwOutputAppData();
void** WinvwDocStAppData();
// The output driver's found list of the last hit, the occurrence shown, the
// flag under which a conversion builds the list, and Misc SingleFind.
KvxFoundNode*& WinvwFoundList();
int32_t& WinvwFoundPosition();
int32_t& WinvwFoundListFlag();
bool WinvwSingleFind();
// The lead-byte table the output driver hands over; null before.
const signed char* WinvwDbcsTable();
// Whether byte b (taken as signed) starts a two-byte character.
bool WinvwIsLeadByte(char b);
// The file name of a path: after the last backslash or slash that does not
// follow a lead byte; after the colon of a bare drive.
std::string WinvwFileNameOf(const std::string& path);

// The frame title for the document (or none): program name, instance and
// letter, then the /T: text (1 to 50 characters) or the file name (up to 200).
std::string WinvwDocumentTitle(const std::string& programTitle, const std::string& fileName, bool withDocument);

// The form definition (or resource group) an open hands the filter: the /F:
// (/G:) value, else the preference unless it is the library's text for none.
std::string WinvwOpenName(const std::string& given, const std::string& preference, const std::string& noneText);

int WinvwOpenDocument();
int WinvwCloseDocument();
void WinvwConvertPage();
// Reads the document to its end once (again after a failure); the scanning
// notice shows the count meanwhile.
void WinvwScanDocument();
// Shows a message of the libraries' catalogue over the view.
int WinvwMessage(int number, const char* insert = nullptr);
