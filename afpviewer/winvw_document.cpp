// Opening is lazy: whoever wants a document shown sets the pending path and
// the next paint opens it. Closing undoes the open and empties the view.
#include "afpviewer/winvw_document.h"

#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_view_commands.h"

#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "afpviewer/winvw_find.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_look.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_start_values.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/resources.h"

namespace {

// Keeps the one open document and everything the outside libraries need to reach it. Opening takes
// the pending path through a port, the document state and a filter, and closing releases them
// again. While the filter reads, it calls back into the small functions here, which keep the page
// counts in the shared view state; the scan and the scroll bar work from those counts. The slot
// records hand out addresses of function-local statics, so libraries and viewer look at the same
// variables. Window effects go through gUi, which is replaced as a whole and is never null.
WinvwUi gSilent;
WinvwUi* gUi = &gSilent;

constexpr int kScanFailed = 0xFFFF;
constexpr int kTitleTextLimit = 50;
constexpr int kFileNameInTitleLimit = 200;

// The values the application records point at.
struct AppValues {
  // The output slots hold the addresses of these fields, so the one instance must stay where it is
  // for the whole run.
  int32_t unitsPerInch = kWinvwPageUnitsPerInch;
  int32_t driverWord1 = 0, driverWord2 = 0;
  int16_t autosize = 1;
  int32_t textFidelity = 0;
  KvxPoint areaFirst{}, areaSecond{};
  std::string iniPath, keyPath;
  int32_t textSelect = 0, foundListFlag = 0, singleFind = 0, foundPosition = 0;
  KvxFoundNode* foundList = nullptr;
  // A slot carries the address of this pointer, not the pointer, so the driver can put its own
  // table here. The found list works the same way.
  const signed char* dbcs = nullptr;
  int32_t ttOnly = 0;
  WinvwDrawingObjects drawing = WinvwMakeDrawingObjects();
};
AppValues& values() {
  static AppValues v;
  return v;
}

std::array<void*, KVX_APP_SLOTS>& outputSlots() {
  static std::array<void*, KVX_APP_SLOTS> slots{};
  return slots;
}

std::array<void*, 6>& docStSlots() {
  static std::array<void*, 6> slots{};
  return slots;
}

void enable(int command, bool on) { WinvwEnableMenuItem(*gUi, command, on); }

// --- the nine callbacks
int32_t pagePositioned(int32_t exact) {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  int32_t page = 0, groups = 1;
  if (d.filter != nullptr && FLTGetPos(d.filter, &page, &groups) == 1) {
    if (v.scanning) {
      ++v.currentPage;
      ++v.knownPageCount;
    } else {
      v.currentPage = page;
      v.knownPageCount = std::max(v.knownPageCount, page + 1);
    }
    v.copyGroupCount = groups;
  }
  if (exact != 0) v.exactCount = 1;
  return 1;
}

int32_t progress(int32_t) {
  WinvwViewState& v = WinvwView();
  // A search passed a page.
  if (WinvwFinding().inProgress) ++WinvwFinding().findPage;
  if (v.scanning) {
    // The scan runs inside one library call, so waiting window messages are handled only when this
    // callback lets them through.
    gUi->dispatchPending();
    // The scan starts the known count at 1, so one less is the number of pages met. The notice is
    // updated from the second page on.
    if (v.knownPageCount - 1 > 1) gUi->updateScanNotice(v.knownPageCount - 1);
  }
  return 0;
}

int32_t indexMet(int32_t) {
  WinvwView().indexMet = true;
  return 1;
}

int32_t goOn(int32_t) { return 1; }
int32_t answer1(int32_t) { return 1; }
int32_t answer0(int32_t) { return 0; }

int32_t endReached(int32_t) {
  WinvwViewState& v = WinvwView();
  // During a scan currentPage has been raised once per page from 0, so after three pages it is 3,
  // already the count. Outside a scan it is an index: the last of three pages is 2, and one is
  // added.
  const int count = v.currentPage + (v.scanning ? 0 : 1);
  // A document counts as at least one page long, even when the end comes before any page.
  // exactCount is left alone, so a later scan can still run.
  v.knownPageCount = v.pageLimit = std::max(count, 1);
  v.endKnown = true;
  gUi->updateVScrollBar();
  return 1;
}

// Here the count is given outright, so exactCount is set too and WinvwScanDocument will not read
// the file again.
int32_t countKnown(int32_t count) {
  WinvwViewState& v = WinvwView();
  v.knownPageCount = v.pageLimit = std::max(count, 1);
  v.endKnown = true;
  v.exactCount = 1;
  gUi->updateVScrollBar();
  return 1;
}

bool opened() { return WinvwDoc().port != 0 && WinvwDoc().filter != nullptr; }

// Also drops the start values for index group, index value and start page, so they do not carry
// over to the next document.
void emptyViewState() {
  WinvwViewState& v = WinvwView();
  v.endKnown = false;
  v.exactCount = 0;
  v.currentPage = 0;
  v.knownPageCount = 0;
  v.pageLimit = kWinvwUnknownPageLimit;
  v.copyGroup = 1;
  v.zoomFactor = 1000;
  v.originX = v.originY = 0;
  WinvwComputeSheetExtent(v);
  WinvwStart().indexGroup.clear();
  WinvwStart().indexValue.clear();
  WinvwStart().startPage = 0;
  WinvwDoc().filePosition = 0;
}

std::string programTitle() { return ostrell::ui::loadText(winvw::kTextProgramTitle); }

}  // namespace

// The object is not owned: it has to outlive its use here or be replaced first. Passing null goes
// back to the silent one, so callers never test for null.
void WinvwSetUi(WinvwUi* ui) { gUi = ui != nullptr ? ui : &gSilent; }
WinvwUi& WinvwUiNow() { return *gUi; }

WinvwDocument& WinvwDoc() {
  static WinvwDocument doc;
  return doc;
}

const WinvwDocStCallbacks& WinvwCallbacks() {
  static const WinvwDocStCallbacks callbacks{
      KVX_VIEWER_CALLBACKS, {pagePositioned, progress, indexMet, goOn, answer1, endReached, countKnown, answer0, answer1}};
  return callbacks;
}

// Call this again after settings change: autosize, text fidelity, the flags and both paths are
// copies refreshed here, while the page and paper sizes point straight into the view state. Slots
// not filled stay null.
void** WinvwOutputAppData() {
  AppValues& a = values();
  WinvwViewState& v = WinvwView();
  auto& s = outputSlots();
  // The strings are assigned before their data addresses go into slots 15 and 16, because an
  // assignment may move the buffer.
  a.iniPath = WinvwPaths().iniPath;
  a.keyPath = WinvwPaths().keyPath;
  a.autosize = static_cast<int16_t>(v.autosize);
  a.textFidelity = v.textFidelity;
  a.ttOnly = WinvwDoc().ttOnly ? 1 : 0;
  s[0] = &a.unitsPerInch;
  s[1] = &a.driverWord1;
  s[2] = &a.driverWord2;
  s[5] = &a.autosize;
  s[6] = &v.pageWidth;
  s[7] = &v.pageHeight;
  s[8] = &v.paperWidth;
  s[9] = &v.paperHeight;
  s[10] = &a.textFidelity;
  s[11] = &WinvwDoc().fidelityNumber;
  s[12] = &a.areaFirst;
  s[13] = &a.areaSecond;
  s[14] = &v.imageView;
  s[15] = a.iniPath.data();
  s[16] = a.keyPath.data();
  s[18] = &a.textSelect;
  s[19] = &a.foundListFlag;
  s[20] = &a.singleFind;
  s[21] = &a.foundPosition;
  s[22] = &a.foundList;
  s[23] = &WinvwLook();
  a.textSelect = WinvwFlagOn(winvw_flag::kTextSelect) ? 1 : 0;
  a.singleFind = WinvwFlagOn(winvw_flag::kSingleFind) ? 1 : 0;
  for (std::size_t i = 0; i < a.drawing.pens.size(); ++i) {
    // Pens take the even slots and brushes the odd ones: the first pair goes to 24 and 25, the
    // eighth to 38 and 39.
    s[kWinvwFirstPenSlot + 2 * i] = &a.drawing.pens[i];
    s[kWinvwFirstPenSlot + 2 * i + 1] = &a.drawing.brushes[i];
  }
  s[KVX_APP_DBCS_TABLE] = &a.dbcs;
  s[45] = &a.ttOnly;
  return s.data();
}

void** WinvwDocStAppData() {
  WinvwViewState& v = WinvwView();
  WinvwDocument& d = WinvwDoc();
  auto& s = docStSlots();
  // Height comes before width here, the reverse of the output record. The ttOnly value behind the
  // last slot is refreshed only by WinvwOutputAppData. The folder addresses hold until those
  // strings are changed.
  s = {&v.paperHeight, &v.paperWidth, &v.imageView, d.programFolder.data(), d.fontFolder.data(), &values().ttOnly};
  return s.data();
}

const signed char* WinvwDbcsTable() { return values().dbcs; }

KvxFoundNode*& WinvwFoundList() { return values().foundList; }
int32_t& WinvwFoundPosition() { return values().foundPosition; }
int32_t& WinvwFoundListFlag() { return values().foundListFlag; }
bool WinvwSingleFind() { return values().singleFind != 0; }

bool WinvwIsLeadByte(char b) {
  const signed char* t = values().dbcs;
  // The table is indexed from -128, so entry 128 belongs to byte 0. Byte 0x81 is -127 as signed
  // and reads entry 1; 'A' is 65 and reads entry 193.
  return t != nullptr && t[128 + static_cast<signed char>(b)] != 0;
}

std::string WinvwFileNameOf(const std::string& path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // A lead byte at the very end has no trail byte and is handled as an ordinary character.
    if (WinvwIsLeadByte(path[i]) && i + 1 < path.size()) {
      ++i;  // the trail byte is never a separator
      continue;
    }
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  }
  // Applies only when no separator was found: "C:A.AFP" gives "A.AFP". A path that ends in a
  // separator gives an empty name.
  if (start == 0 && path.size() >= 2 && path[1] == ':') start = 2;
  return path.substr(start);
}

std::string WinvwDocumentTitle(const std::string& program, const std::string& fileName, bool withDocument) {
  const WinvwStartValues& s = WinvwStart();
  const WinvwDocument& d = WinvwDoc();
  std::string title;
  if (WinvwFlagOn(winvw_flag::kViewerOnTitle)) {
    title = program;
    // With instance 2, letter B and a document the start becomes "Program:2B - ".
    if (d.instance > 0 && WinvwFlagOn(winvw_flag::kSessionID)) title += ":" + std::to_string(d.instance);
    if (s.instanceLetter != 0) title += s.instanceLetter;
    if (withDocument) title += " - ";
  }
  if (!withDocument) return title;
  // A start title over 50 characters is dropped in favour of the file name, not cut. A file name
  // over 200 is left out, so the title then ends after the dash.
  if (!s.title.empty() && s.title.size() <= kTitleTextLimit)
    title += s.title;
  else if (fileName.size() <= kFileNameInTitleLimit)
    title += fileName;
  return title;
}

int WinvwMessage(int number, const char* insert) {
  return ZekErrorMessage(WinvwDoc().mapper, gUi->owner(), number, 0, insert);
}

std::string WinvwOpenName(const std::string& given, const std::string& preference, const std::string& noneText) {
  if (!given.empty()) return given;
  return preference == noneText ? std::string() : preference;
}

// Returns 1 when the document is open and 0 otherwise. View state and menus are reset before
// anything is tried, so a failed open also leaves them in their starting state.
int WinvwOpenDocument() {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  WinvwStartValues& start = WinvwStart();
  const WinvwLibraries& lib = WinvwLibs();
  gUi->setBusyCursor(true);
  v.busy = true;
  if (d.filter != nullptr) FLTHiLite(d.filter, nullptr, 0);
  WinvwFinding().highlighted.clear();
  enable(564, false);
  v.zoomFactor = v.savedZoomFactor = 1000;
  v.originX = v.originY = v.savedOriginX = v.savedOriginY = 0;
  std::fill(std::begin(v.selectedArea), std::end(v.selectedArea), 0);
  v.currentPage = 0;
  v.knownPageCount = 0;
  d.filePosition = 0;
  v.copyGroup = 1;
  v.exactCount = 0;
  v.indexMet = false;
  v.thumbTracking = false;
  v.scanning = false;
  v.selectedGroup.clear();
  if (d.index != nullptr) INDEXSetSelGrp(d.index, "");
  gUi->emptyScrollRanges();

  // Emptying the pending path keeps the next paint from trying the same failed open again.
  auto fail = [&]() {
    gUi->setBusyCursor(false);
    d.pendingPath.clear();
    start.temporary = false;
    v.busy = false;
    return 0;
  };

  WinvwMessage(KVX_MSG_NONE);
  for (int c : {500, 502, 503, 504, 505, 506, 507, 540, 541, 542, 543, 544, 545, 546, 547, 548, 549, 560, 562, 566, 567,
                568, 580, 603, 650})
    enable(c, true);
  for (int c : {561, 563, 565, 569, 570, 581, 582, 583, 584}) enable(c, false);
  // Buttons come in pairs, n and 20000 + n, and one of each pair is visible: 544 shows while 20544
  // hides, 20561 shows while 561 hides. Change both lists together.
  for (int b : {544, 560, 562, 566, 20561, 20565, 20583, 20584}) gUi->showButton(b, true);
  for (int b : {20544, 20560, 561, 20562, 565, 20566, 583, 584}) gUi->showButton(b, false);
  WinvwDestroyNavigator();
  ZekErrorSetGotoDlgStatus(d.mapper, nullptr);

  if (!d.pendingPath.empty() && d.docSt != nullptr) lib.d.SetFilenameInDocSt(d.docSt, d.pendingPath.c_str());
  d.fileName = WinvwFileNameOf(d.pendingPath);
  gUi->setTitle(WinvwDocumentTitle(programTitle(), d.fileName, true));

  // A port that is already open is kept. Only the low 16 bits of the result count, and zero there
  // means failure, as does an empty path.
  if (!d.pendingPath.empty() && d.port == 0 && lib.p.ZYPPortOpen != nullptr)
    d.port = static_cast<uint16_t>(lib.p.ZYPPortOpen(gUi->owner(), 256, d.pendingPath.c_str(), KVX_PORT_READ) & 0xFFFF);
  if (d.port == 0) {
    WinvwMessage(KVX_MSG_PORT_OPEN_FAILED, d.pendingPath.c_str());
    return fail();
  }
  if (d.docSt == nullptr || d.driver == nullptr) {
    // Without the document state or the driver nothing can be opened.
    WinvwMessage(KVX_MSG_NO_OBJECTS);
    lib.p.ZYPPortClose(d.port);
    d.port = 0;
    return fail();
  }

  v.endKnown = false;
  v.exactCount = 0;
  v.knownPageCount = 1;
  lib.d.BDT_DOC_Init(d.docSt);
  const std::string stored = WinvwSettingString("Preferences", "DefaultCharacter", " ", 2);
  lib.d.FNT_SetUndefineCP(d.docSt, static_cast<unsigned char>(WinvwDefaultCharacterOf(stored)));
  lib.d.BDT_MED_Portrait(d.docSt, 0);
  lib.d.BDT_MED_SetOrigin(d.docSt, 0, 0);
  lib.d.BDT_MED_SetExtent(d.docSt, v.paperHeight, v.paperWidth);
  lib.d.BDT_LMD_SetHExt(d.docSt, v.paperWidth);
  lib.d.BDT_LMD_SetVExt(d.docSt, v.paperHeight);
  lib.d.BDT_IconvConfig(d.docSt, WinvwSettingString("Preferences", "IconvLocalePath", "").c_str());

  const std::string none = ostrell::ui::loadText(winvw::kTextNoFormDefinition);
  const std::string formDef =
      WinvwOpenName(start.formDefinition, WinvwSettingString("Preferences", "FormdefName", "", 13), none);
  const std::string resGroup =
      WinvwOpenName(start.resourceGroup, WinvwSettingString("Preferences", "ResourceGroupName", "", 13), none);

  // The settings that follow are given to the filter before FLTOpen.
  d.filter = FLTNew(d.port, d.docSt, d.mapper, &WinvwPortTable(), 0);
  if (d.filter == nullptr) {
    WinvwMessage(KVX_MSG_NO_OBJECTS);
    v.busy = false;
    gUi->setBusyCursor(false);
    return 0;
  }
  if (d.companionRunning) FLTSetPipeInfo(d.filter, d.pipes[0], d.pipes[1], d.pipes[2], d.pipes[3]);
  if (!formDef.empty()) FLTSetFormDef(d.filter, formDef.c_str());
  if (!resGroup.empty()) FLTSetResGrp(d.filter, resGroup.c_str());
  if (d.imageColour != 0) FLTSetImgColor(d.filter, d.imageColour);

  // Two-up on upright paper uses the width as the page height, since each page gets half of the
  // turned sheet.
  const int height = v.presentation == kTwoUp && v.paperWidth < v.paperHeight ? v.paperWidth : v.paperHeight;
  FLTSetFontPitch(d.filter, 10);
  const std::string asciiCp = WinvwSettingString("Misc", "ASCIICodePage", "SYSTEM", 16);
  // SYSTEM becomes code page 0, and so does any text that does not start with a number.
  FLTSetCodepg(d.filter, asciiCp == "SYSTEM" ? 0 : std::atoi(asciiCp.c_str()));
  const int country = lib.o.ODWGetCountryCode != nullptr ? lib.o.ODWGetCountryCode(d.driver) : 1;
  FLTSetFont(d.filter, WinvwFontOfCountry(country));
  FLTSetLinesPerInch(d.filter, 6);
  // The 1440 taken off is the 720 top margin and as much at the bottom. Whole-number division
  // drops part inches: 15840 gives 10 inches and 60 lines, 12240 gives 7 and 42.
  FLTSetLinesPerPage(d.filter, (height - 1440) / 1440 * 6);
  FLTSetLeftMargin(d.filter, 720);
  FLTSetTopMargin(d.filter, 720);
  FLTSetFilterParms(d.filter, (std::filesystem::path(d.programFolder) / "ZYPCSPS.INI").c_str());

  if (FLTOpen(d.filter, 0) == 0) {
    lib.d.BDT_DOC_Term(d.docSt);
    FLTdelete(d.filter);
    d.filter = nullptr;
    lib.p.ZYPPortClose(d.port);
    d.port = 0;
    return fail();
  }
  d.doc = FLTGetDOC(d.filter);
  d.pageList = d.doc != nullptr ? DOCGetPageTable(d.doc) : nullptr;
  int32_t groups = 1;
  FLTGetPos(d.filter, &d.filePosition, &groups);
  v.copyGroupCount = groups;
  gUi->setCopyGroupItem(groups >= 2);
  // These start values serve one successful open; later ones fall back to the preferences. After a
  // failed open they are still there.
  start.formDefinition.clear();
  start.resourceGroup.clear();
  d.fidelityNumber = std::atoi(WinvwSettingString("Misc", "Fidelity", "14", 8).c_str());

  d.filterType = FLTGetFilterType(d.filter);
  // The stored fidelity number is adjusted by filter type, so this has to follow the type query. A
  // type 1 document replaces a negative number with 14, and type 2 uses 0 whatever is stored.
  if (d.filterType == 1 && d.fidelityNumber < 0) d.fidelityNumber = 14;
  if (d.filterType == 2) d.fidelityNumber = 0;
  if (d.filterType == 9) {
    const int scs = WinvwSettingInt("Misc", "SCSCodePage", 0);
    FLTSetCodepg(d.filter, scs != 0 ? scs : WinvwScsCodePageOfCountry(country));
  }
  d.notesAllowed = d.filterType == 1 || (d.filterType == 3 && SMapperGetGML(d.mapper) != 0);
  enable(603, d.notesAllowed);
  enable(580, d.notesAllowed);
  gUi->showButton(580, d.notesAllowed);
  gUi->showButton(20580, !d.notesAllowed);

  // Runs only now because the scan returns at once without a port and a filter.
  if (WinvwFlagOn(winvw_flag::kScan)) WinvwScanDocument();
  if (d.filterType == 4 || d.filterType == 5 || d.filterType == 6 || d.filterType == 10) {
    enable(562, false);
    gUi->showButton(562, false);
    gUi->showButton(20562, true);
  }
  if (FLTIsFormDefAllowed(d.filter) == 0) enable(502, false);
  if (FLTIsResGrpAllowed(d.filter) == 0) enable(503, false);
  if (FLTIsExtractAllowed(d.filter) == 0) enable(506, false);

  // A /V: view that was never saved gives way to the default view.
  const std::string named = "View:" + start.viewName;
  // Decided before the name is cleared on the next line. The name serves one open, so a later
  // document does not inherit it.
  const bool applyNamed = !start.viewName.empty() && WinvwViewStored(named);
  start.viewName.clear();
  if (applyNamed) WinvwLoadView(named);
  else gUi->resetView();
  gUi->updateVScrollBar();
  gUi->setBusyCursor(false);
  v.busy = false;
  return 1;
}

// Closing when nothing is open counts as success. The pending path is cleared even when keepTitle
// is set, so a caller that reopens must keep its own copy and set it again afterwards.
int WinvwCloseDocument() {
  WinvwDocument& d = WinvwDoc();
  WinvwStartValues& start = WinvwStart();
  const WinvwLibraries& lib = WinvwLibs();
  if (d.port == 0) return 1;
  FLTdelete(d.filter);
  d.filter = nullptr;
  d.doc = nullptr;
  d.pageList = nullptr;
  if (d.index != nullptr) INDEXClear(d.index);
  if (d.docSt != nullptr) lib.d.BDT_DOC_Term(d.docSt);
  lib.p.ZYPPortClose(d.port);
  if (!d.keepTitle) {
    // The path is needed for the delete, so this has to come before the pending path is cleared.
    if (start.temporary && !d.pendingPath.empty()) ::unlink(d.pendingPath.c_str());
    start.temporary = false;
  }
  d.port = 0;
  d.pendingPath.clear();
  emptyViewState();
  if (!d.keepTitle) start.title.clear();
  gUi->setTitle(WinvwDocumentTitle(programTitle().substr(0, 79), "", false));
  gUi->emptyScrollRanges();
  gUi->refreshStatus();
  return 1;
}

void WinvwConvertPage() {
  if (opened()) FLTCvtFile(WinvwDoc().filter);
}

// exactCount steers the scan: 0 means not yet counted, -1 a scan under way, 1 an exact count. Any
// value but 0 skips the reading, yet the index command and the scroll bar are still brought up to
// date.
void WinvwScanDocument() {
  WinvwDocument& d = WinvwDoc();
  WinvwViewState& v = WinvwView();
  if (!opened()) return;
  const int atEntry = v.currentPage;
  if (v.exactCount == 0) {
    // Set before reading starts, because window messages are handled during the scan and a nested
    // call must not start a second one.
    v.exactCount = -1;
    v.currentPage = 0;
    v.knownPageCount = 1;
    v.scanning = true;
    gUi->openScanNotice();
    v.repaintAfterScan = false;
    // The frame and the navigator are disabled because messages are still dispatched while the
    // filter reads.
    gUi->enableFrame(false);
    WinvwEnableNavigator(false);
    const int32_t result = FLTScnFile(d.filter);
    gUi->enableFrame(true);
    WinvwEnableNavigator(true);
    v.scanning = false;
    gUi->closeScanNotice();
    // The flag is cleared before the scan and read after scanning is switched off, so a repaint
    // asked for meanwhile is done once, in the normal state.
    if (v.repaintAfterScan) gUi->repaint();
    if (result == kScanFailed) {
      WinvwMessage(KVX_MSG_SCAN_FAILED);
      // Back to 0, so the next call scans again. Other results from 0x8000 up leave exactCount as
      // the callbacks left it.
      v.exactCount = 0;
    } else if (result < 0x8000) {
      v.exactCount = 1;
    }
  }
  // The callbacks used currentPage as their counter, so the page shown before is put back.
  v.currentPage = atEntry;
  if (v.indexMet) {
    enable(561, true);
    gUi->showButton(561, true);
    gUi->showButton(20561, false);
  }
  if (v.exactCount != 0) {
    gUi->updateVScrollBar();
    gUi->refreshStatus();
  }
}
