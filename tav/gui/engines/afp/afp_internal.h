// The AFP engine's module state, its per-document record and the routines its
// files share. Private to the engine and its tests.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "outside/afp/kvx/kvx.h"
#include "platform/gdi/device_context.h"
#include "platform/os/library.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/afp/afp_engine.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/print_request.h"

struct QvrOpenDoc;
class wxWindow;


namespace afpengine {

// Message numbers.
using docengine::kMsgCannotLoadLibrary;
using docengine::kMsgCannotOpenFile;
using docengine::kMsgMissingEntry;
using docengine::kMsgNoMemory;
inline constexpr ostrell::ui::TextId kMsgNoLog{10077};
inline constexpr ostrell::ui::TextId kMsgNoMapper{10078};
inline constexpr ostrell::ui::TextId kMsgNoWinDriver{10079};
inline constexpr ostrell::ui::TextId kMsgNoDocState{10080};
inline constexpr ostrell::ui::TextId kMsgNoFilter{10081};
inline constexpr ostrell::ui::TextId kMsgCannotOpenDocument{10082};
inline constexpr ostrell::ui::TextId kMsgNoAsciiDriver{10083};

// The engine's logical unit is 1/720 inch; page sizes are in 1/1440 inch.
inline constexpr int32_t kUnitsPerInch = 720;
inline constexpr int32_t kTwips = 1440;
inline constexpr int32_t kDefaultPageWidth = 12240;   // 8.5 inches
inline constexpr int32_t kDefaultPageHeight = 15840;  // 11 inches
inline constexpr int32_t kLinesPerInch = 6;
inline constexpr int32_t kLinesPerPage = (kDefaultPageHeight - kTwips) * kLinesPerInch / kTwips;
static_assert(kLinesPerPage == 60);
inline constexpr int32_t kMinZoom = 20;
inline constexpr int32_t kMaxZoom = 2000;
inline constexpr int32_t kCopyBlockSize = 64000;  // the clipboard block, terminator included
inline constexpr int32_t kPageIdSize = 9;
inline constexpr int32_t kGreenBarStep = 720;     // one band pair: an inch of the page
inline constexpr int32_t kScreenDpi = 96;
inline constexpr const char* kRegistryKey = "HKEY_CURRENT_USER\\Software\\Norvane\\Ostrell32\\Client";
inline constexpr int32_t kFilterTypeScs = 9;

// The loaded libraries, in the order of their name table.
enum LoadedLibrary { kLibPort, kLibBdt, kLibOdwin, kLibRes, kLibAfp, kLoadedLibraries };
inline constexpr std::array<const char*, kLoadedLibraries> kLibraryNames = {
    "KVXPORT2.DLL", "KVXBDT.DLL", "KVXODWIN.DLL", "KVXRES2.DLL", "KVXAFP.DLL"};

// The 49 entry points bound by name, in binding order.
struct BoundEntries {
  // KVXPORT2.DLL
  decltype(&::ZYPPortsInit) ZYPPortsInit;
  decltype(&::ZYPPortsTerm) ZYPPortsTerm;
  decltype(&::ZYPPortOpen) ZYPPortOpen;
  decltype(&::ZYPPortClose) ZYPPortClose;
  decltype(&::ZYPPortRead) ZYPPortRead;
  decltype(&::ZYPPortWrite) ZYPPortWrite;
  decltype(&::ZYPPortSeek) ZYPPortSeek;
  decltype(&::ZYPPortGetError) ZYPPortGetError;
  decltype(&::ZYPPortGetMask) ZYPPortGetMask;
  decltype(&::ZYPPortGetS) ZYPPortGetS;
  decltype(&::ZYPPortGetAssocFile) ZYPPortGetAssocFile;
  decltype(&::ZYPPortPreferDlg) ZYPPortPreferDlg;
  decltype(&::ZYPPortFormdefDlg) ZYPPortFormdefDlg;
  decltype(&::ZYPPortResGrpDlg) ZYPPortResGrpDlg;
  // KVXBDT.DLL
  decltype(&::GetDocSt) GetDocSt;
  decltype(&::DeleteDocSt) DeleteDocSt;
  decltype(&::SetIndexInDocSt) SetIndexInDocSt;
  decltype(&::BDTSetDocStAppData) BDTSetDocStAppData;
  decltype(&::BDTSetDocStCallback) BDTSetDocStCallback;
  decltype(&::BDTSetODrv) BDTSetODrv;
  decltype(&::BDT_DOC_Init) BDT_DOC_Init;
  decltype(&::BDT_DOC_Term) BDT_DOC_Term;
  decltype(&::BDT_LMD_SetHExt) BDT_LMD_SetHExt;
  decltype(&::BDT_LMD_SetVExt) BDT_LMD_SetVExt;
  decltype(&::BDT_MED_Portrait) BDT_MED_Portrait;
  decltype(&::BDT_MED_Landscape) BDT_MED_Landscape;
  decltype(&::BDT_MED_SetExtent) BDT_MED_SetExtent;
  decltype(&::BDT_MED_SetOrigin) BDT_MED_SetOrigin;
  decltype(&::BDT_OBA_SetWidth) BDT_OBA_SetWidth;
  decltype(&::BDT_OBA_SetDepth) BDT_OBA_SetDepth;
  decltype(&::BDT_OBA_Init) BDT_OBA_Init;
  decltype(&::BDT_MRK_FindRotatedMark) BDT_MRK_FindRotatedMark;
  decltype(&::BDT_MRK_GetData) BDT_MRK_GetData;
  decltype(&::BDT_MRK_QueryType) BDT_MRK_QueryType;
  decltype(&::FNT_SetUndefineCP) FNT_SetUndefineCP;
  // KVXODWIN.DLL
  decltype(&::GetWinODrv) GetWinODrv;
  decltype(&::DeleteWinODrv) DeleteWinODrv;
  decltype(&::ODWSetOdAppData) ODWSetOdAppData;
  decltype(&::ODWSetGotoFile) ODWSetGotoFile;
  decltype(&::ODWSetDocSt) ODWSetDocSt;
  decltype(&::ODWResetPalette) ODWResetPalette;
  decltype(&::ODWDeviceImaging) ODWDeviceImaging;
  decltype(&::ODWTTClear) ODWTTClear;
  decltype(&::ODWTTProcessPos) ODWTTProcessPos;
  decltype(&::ODWTTDelete) ODWTTDelete;
  decltype(&::ODWTTGetTextBuffer) ODWTTGetTextBuffer;
  decltype(&::ODWFreeMem) ODWFreeMem;
  decltype(&::ODWInitDbcs) ODWInitDbcs;
  decltype(&::ODWSetDeviceContext) ODWSetDeviceContext;
};

// The mouse as the selection follows it; one per process.
struct MouseState {
  bool down = false;
  ostrell::gdi::Point anchor, end;
  bool bandDrawn = false;
};

// Everything the engine keeps once per process.
struct Module {
  std::array<std::optional<ostrell::os::Library>, kLoadedLibraries> libraries;
  BoundEntries api{};
  bool bound = false;
  AfpPortTable ports{};
  KvxMapper* mapper = nullptr;
  KvxLog* log = nullptr;
  std::string fontFolder;     // the program folder followed by "FONT"
  std::string programFolder;  // without its trailing '/'
  DocEngineFeatures features{};
  bool busy = false;
  bool scanning = false;
  MouseState mouse;
  DocEngineTable* table = nullptr;
};
Module& module();

// The slots of AfpAppData the engine fills besides those of kvx.h.
enum AppSlot {
  kAppDriverWord1 = 1, kAppDriverWord2 = 2, kAppWindow = 4, kAppDriverHalfWord = 5, kAppPageWidth = 8,
  kAppPageHeight = 9, kAppDriverWord20 = 11, kAppProfilePath = 15, kAppRegistryKey = 16,
  kAppDriverWordAfterBrush = 23, kAppSharedDrawing = 24, kAppLastDriverWord = 40
};

// The engine's record of one opened document (segment), its fields in the order the drivers know.
struct AfpDocData {
  GuiDocView* docView = nullptr;
  QvrOpenDoc* openDoc = nullptr;
  wxWindow* window = nullptr;
  ostrell::gdi::DeviceContext* dc = nullptr;  // only while the engine draws
  uint16_t port = 0;                          // 0: the file is closed
  KvxODrv* driver = nullptr;
  KvxDocSt* docSt = nullptr;
  KvxIndex* index = nullptr;
  KvxFilter* filter = nullptr;
  KvxList* pageTable = nullptr;
  int32_t unitsPerInch = kUnitsPerInch;
  int32_t pageWidth = kDefaultPageWidth, pageHeight = kDefaultPageHeight;
  int32_t extentX = kDefaultPageWidth / 2, extentY = kDefaultPageHeight / 2;
  int32_t pixelsX = 0, pixelsY = 0;
  int32_t spare1 = 0, spare2 = 0;
  int32_t windowWidth = 0, windowHeight = 0;
  int32_t windowExtent = 0;
  int32_t scale = 1000;
  int32_t driverWord1 = 0, driverWord2 = 0;
  int32_t fidelity = 0;
  int32_t driverWord20 = 20;
  int32_t intensity = 0;
  int32_t zoom = 100;
  int32_t hRange = 0, vRange = 0;
  int32_t hPos = 0, vPos = 0;
  int32_t hPercent = 0;
  int32_t copyGroup = 1;
  int32_t currentPage = 0;
  int32_t lastPage = 0;
  int32_t pageCount = 0;
  int16_t driverHalfWord = 1;
  std::string profilePath;
  std::string registryKey;
  int32_t textSelectionMode = 0;
  int32_t findCapture = 0;
  int32_t perPageFind = 0;
  int32_t foundIndex = 0;
  KvxFoundNode* foundList = nullptr;
  int32_t indexFlag = 0;
  int32_t highlightShown = 0;
  int32_t highlightRemembered = 0;
  int32_t matchCase = 0;
  int32_t selectionInPixels = 0;
  int32_t textSelected = 0;
  KvxPoint selection[2] = {};
  KvxPoint capture[2] = {};
  char imageColourLetter = 0, backgroundLetter = 0, selectionColourLetter = 0, rotationLetter = 0,
       intensityLetter = 0, fidelityLetter = 0;
  ostrell::gdi::Pen framePen{};
  ostrell::gdi::Brush selectionBrush{};
  int32_t driverWords[4] = {0, 1, 0, 0};
  std::string driverText;
  KvxList* indexGroups = nullptr;
  KvxList* indexAttributes = nullptr;
  int32_t lastDriverWord = 0;
  int32_t saved[5] = {};  // h range, v range, h position, v position, h percent

  // What the libraries are handed: the driver record, the document state's
  // record and its callbacks, and the target of a text extraction.
  std::array<void*, KVX_APP_SLOTS> appData{};
  std::array<void*, 5> docStAppData{};
  AfpDocStCallbacks callbacks{};
  KvxTextTarget textTarget{};
};

AfpDocData* data(GuiDocView* doc);

// Settings the engine reads at each use.
bool multiFind();
// Text rather than area selection: the embedding program's selection kind
// where it set one, else the client's Preferences setting.
bool textSelectionMode();

// The code page of an SCS document: the setting when it is non-zero, else by
// the language code of the client's language folder.
int32_t codePageFor(unsigned scsSetting, const std::string& languageCode);
int32_t imageColourCode(char letter);

// Routines the engine's files share.
bool ensurePortOpen(AfpDocData& d);
bool setFilePosition(AfpDocData& d, int32_t page);
void repaint(AfpDocData& d);
void loadPageSize(AfpDocData& d);  // the current page's size and extent
void computeExtent(AfpDocData& d);
int32_t windowExtentFor(const AfpDocData& d, int32_t dpi);
void prepareDC(AfpDocData& d, int printing);
void setWindowExtent(AfpDocData& d);
void updateScrollRanges(AfpDocData& d);
int32_t horzPercent(const AfpDocData& d);
int32_t vertPercent(const AfpDocData& d);
void dropFoundText(AfpDocData& d);
void clearSelection(AfpDocData& d);
bool isAreaSelected(const AfpDocData& d);
// The selection in logical units, converting pixel corners first.
void selectionToLogical(AfpDocData& d);
void fillAppData(AfpDocData& d);

// Table entries defined apart from where the table is built.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height);
void close(GuiDocView* doc);
void paint(GuiDocView* doc, ostrell::gdi::DeviceContext* dc);
void resize(GuiDocView* doc, int32_t width, int32_t height, int32_t* h, int32_t* v);
int32_t scrollHorz(GuiDocView* doc, int32_t code, int32_t percent);
int32_t scrollVert(GuiDocView* doc, int32_t code, int32_t percent);
void scrollToRect(GuiDocView* doc, const ostrell::gdi::Rect* rect, int32_t* h, int32_t* v);
int32_t convertRect(GuiDocView* doc, ostrell::gdi::Point* point, int32_t direction);
void rotatePoint(GuiDocView* doc, double* x, double* y);
void setZoom(GuiDocView* doc, int32_t percent, int32_t* h, int32_t* v);
int32_t zoomToRect(GuiDocView* doc, int32_t* h, int32_t* v, int32_t* zoom);
void setRotation(GuiDocView* doc, char letter);
int32_t hasSelection(GuiDocView* doc);
void goToPage(GuiDocView* doc, int32_t page);
void applyOptions(GuiDocView* doc);
void applyOptionsRefresh(GuiDocView* doc, int32_t repaint);
void setBackgroundColor(GuiDocView* doc, char letter);
void setSelectionColor(GuiDocView* doc, char letter);
void setImageColor(GuiDocView* doc, char letter);
void setImageIntensity(GuiDocView* doc, char letter);
void setTextFidelity(GuiDocView* doc, char letter);
int32_t getCopyGroupCount(GuiDocView* doc);
void setCopyGroup(GuiDocView* doc, int32_t group);
void restorePortHandle(GuiDocView* doc);
void releasePortHandle(GuiDocView* doc);
void getPageIdentifiers(GuiDocView* doc, char* table, int32_t maximum);
DocIndexNode* getIndexPosition(GuiDocView* doc);
int32_t findText(GuiDocView* doc, const void* text, int32_t field, int32_t matchCase, int32_t page, int32_t forward,
                 int32_t again);
void highlightFound(GuiDocView* doc, const char* text, int32_t* h, int32_t* v);
int32_t hasHighlight(GuiDocView* doc);
void clearHighlight(GuiDocView* doc);
int32_t mouseDown(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseMove(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
void mouseUp(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y);
int32_t mouseDoubleClick(GuiDocView* doc, uint32_t keys, int32_t x, int32_t y, int32_t* out);
void copyText(GuiDocView* doc);
void copyBitmap(GuiDocView* doc);
int32_t extractPages(GuiDocView* doc, char kind, const PrintPageRange* ranges, int32_t native, const char* path);
int32_t printPage(GuiDocView* doc, ostrell::gdi::DeviceContext* printer, PrintRequest* request, char kind,
                  const PrintPageRange* ranges, double top, double bottom, double left, double right);

// The band of an area selection being dragged, drawn over the page by Paint.
void drawBand(AfpDocData& d);

// What the export routine and the print worker put in.
AfpExportState exportState();
bool framePage(ostrell::gdi::DeviceContext* printer, bool begin);

}  // namespace afpengine
