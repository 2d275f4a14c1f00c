// Opening and closing a document, its pages, copy groups, option letters,
// page identifiers and the index tree for the go-to dialog.
#include <wx/frame.h>
#include <wx/window.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <strings.h>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/afp/afp_internal.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"

namespace afpengine {

namespace {

namespace gdi = ostrell::gdi;

// The document-state callbacks. The first raises the index flag, the second
// counts the pages of the scan; the others answer fixed values.
int32_t indexFoundCallback(void* p, int32_t flag) {
  // The flag is only ever raised here. open clears it just before the scan and afterwards copies
  // it into the indexTree feature.
  if (flag != 0) static_cast<AfpDocData*>(p)->indexFlag = 1;
  return 1;
}
// The callback stays registered as long as the document is open, so the scanning flag decides
// whether a call counts. Conversions that run outside the scan in open leave pageCount as it is.
int32_t pageFoundCallback(void* p, int32_t) {
  if (module().scanning) ++static_cast<AfpDocData*>(p)->pageCount;
  return 0;
}
int32_t returnTrue(void*, int32_t) { return 1; }
int32_t returnFalse(void*, int32_t) { return 0; }

// The result is never null, so callers can hand it straight to the port and to the message text; a
// view without a path gives an empty string.
const char* dataPath(const AfpDocData& d) {
  return d.docView != nullptr && d.docView->dataPath != nullptr ? d.docView->dataPath : "";
}

// The R file of the document's resource group: the client keeps a holder of
// its path in the first word of the cache entry.
const char* resourceGroupPath(const QvrOpenDoc* doc) {
  // Each link of the chain may be absent, and an empty path counts as absent too. A null result
  // makes open skip FLTSetResGrp.
  if (doc == nullptr || doc->hasResources == 0 || doc->resourceGroup == nullptr) return nullptr;
  auto* const* holder = static_cast<char* const*>(doc->resourceGroup->programData);
  return holder != nullptr && *holder != nullptr && **holder != '\0' ? *holder : nullptr;
}

// Frees what a failed Open made, in the reverse of its order.
void discard(AfpDocData* d) {
  // open can fail at several points, so each handle is tested before it is freed. The filter goes
  // first because it was created on the port and the document state, and the driver goes last
  // because the document state was bound to it.
  const BoundEntries& api = module().api;
  if (d->filter != nullptr) FLTdelete(d->filter);
  if (d->port != 0) api.ZYPPortClose(d->port);
  if (d->index != nullptr) DeleteIndex(d->index);
  if (d->docSt != nullptr) api.DeleteDocSt(d->docSt);
  if (d->driver != nullptr) api.DeleteWinODrv(d->driver);
  delete d;
}

}  // namespace

// A nonzero setting wins outright; only 0 falls through to the language, compared without regard
// to case. With setting 0, "jpn" gives 290 and a code that is not in the table gives 500.
int32_t codePageFor(unsigned scsSetting, const std::string& languageCode) {
  if (scsSetting != 0) return static_cast<int32_t>(scsSetting);
  static constexpr struct {
    const char* code;
    int32_t codePage;
  } kByLanguage[] = {{"JPN", 290}, {"KOR", 833}, {"CHT", 37}, {"CHS", 836}, {"HEB", 424}, {"ARA", 420}};
  for (const auto& e : kByLanguage)
    if (strcasecmp(languageCode.c_str(), e.code) == 0) return e.codePage;
  return 500;
}

// Only capitals match. Any other letter gives 0, which is also the colour open sets before the
// document's options are applied.
int32_t imageColourCode(char letter) {
  switch (letter) {
    case 'L': return 1;
    case 'R': return 2;
    case 'M': return 3;
    case 'G': return 4;
    case 'C': return 5;
    case 'Y': return 6;
    default: return 0;
  }
}

// Nothing is refreshed when the window is the main frame. open falls back to that frame for a view
// without a window of its own, and it must not be redrawn as if it were the page.
void repaint(AfpDocData& d) {
  if (d.window == nullptr || GuiGlobals().noRepaint) return;
  if (static_cast<wxWindow*>(GuiGlobals().mainFrame) == d.window) return;
  d.window->Refresh(true);
}

// The table holds the addresses of the fields, not their values, so a later change to, say, the
// fidelity or the device context needs no refill. In return the AfpDocData must stay where it is
// for as long as the driver uses the table.
void fillAppData(AfpDocData& d) {
  auto& a = d.appData;
  a.fill(nullptr);
  a[KVX_APP_UNITS_PER_INCH] = &d.unitsPerInch;
  a[kAppDriverWord1] = &d.driverWord1;
  a[kAppDriverWord2] = &d.driverWord2;
  a[KVX_APP_DEVICE_CONTEXT] = &d.dc;
  a[kAppWindow] = &d.window;
  a[kAppDriverHalfWord] = &d.driverHalfWord;
  a[KVX_APP_PAGE_EXTENT_X] = &d.extentX;
  a[KVX_APP_PAGE_EXTENT_Y] = &d.extentY;
  a[kAppPageWidth] = &d.pageWidth;
  a[kAppPageHeight] = &d.pageHeight;
  a[KVX_APP_FIDELITY] = &d.fidelity;
  a[kAppDriverWord20] = &d.driverWord20;
  a[KVX_APP_CAPTURE_FIRST] = &d.capture[0];
  a[KVX_APP_CAPTURE_SECOND] = &d.capture[1];
  a[KVX_APP_INTENSITY] = &d.intensity;
  // These two point into the strings' own buffers, so both strings must be assigned before this
  // runs and left unchanged afterwards.
  a[kAppProfilePath] = d.profilePath.data();
  a[kAppRegistryKey] = d.registryKey.data();
  a[KVX_APP_SELECTION_MODE] = &d.textSelectionMode;
  a[KVX_APP_FIND_CAPTURE] = &d.findCapture;
  a[KVX_APP_PER_PAGE_FIND] = &d.perPageFind;
  a[KVX_APP_FOUND_INDEX] = &d.foundIndex;
  a[KVX_APP_FOUND_LIST] = &d.foundList;
  a[kAppDriverWordAfterBrush] = &d.driverWords[0];
  a[kAppLastDriverWord] = &d.lastDriverWord;
  // Slots 24 to 39 (the client's shared pens and brushes) stay empty: the
  // libraries here draw with their own.
}

// A port of 0 means closed. The handle is the low 16 bits of the answer, and zero there is a
// failure even if higher bits are set. A reopened file gets a new handle, which the filter must be
// told, so the filter has to exist before this is called.
bool ensurePortOpen(AfpDocData& d) {
  if (d.port != 0) return true;
  const uint32_t port = module().api.ZYPPortOpen(d.window, 256, dataPath(d), KVX_PORT_READ);
  if ((port & 0xFFFF) == 0) {
    docengine::showMessageWith(kMsgCannotOpenFile, dataPath(d));
    return false;
  }
  d.port = static_cast<uint16_t>(port & 0xFFFF);
  FLTPortHandleRestore(d.filter, d.port);
  return true;
}

// Positions the filter on a zero-based page and converts it, which sends the page through
// whichever output driver is bound to the document state at that moment. copyText relies on this
// by swapping the driver first.
bool setFilePosition(AfpDocData& d, int32_t page) {
  if (!ensurePortOpen(d)) return false;
  // The mode is copied into the field the driver's table points at, so it must be set before the
  // conversion. Text selection also forces fidelity 1, the value of letter 'W'.
  d.textSelectionMode = textSelectionMode() ? 1 : 0;
  if (d.textSelectionMode != 0) d.fidelity = 1;
  FLTSetPos(d.filter, page, d.copyGroup);
  FLTCvtFile(d.filter);
  // The count is asked for after the conversion, so a reset takes effect with the next
  // positioning. With copyGroup 3 on a page that has 2 groups, the field goes back to 1.
  if (d.copyGroup > 1) {
    int32_t count = 0;
    FLTGetPos(d.filter, nullptr, &count);
    if (count < d.copyGroup) d.copyGroup = 1;
  }
  return true;
}

// Multiplying before dividing keeps fractions of an inch that integer division would otherwise
// drop. Letters '0' and '1' and an unset letter keep width and height in place; any other letter
// swaps them.
void computeExtent(AfpDocData& d) {
  const int32_t w = kUnitsPerInch * d.pageWidth / kTwips;
  const int32_t h = kUnitsPerInch * d.pageHeight / kTwips;
  const bool upright = d.rotationLetter == '0' || d.rotationLetter == '1' || d.rotationLetter == 0;
  d.extentX = upright ? w : h;
  d.extentY = upright ? h : w;
}

// The size stored with the document wins, but only if both of its sides are positive; it is in
// inches and is scaled by kTwips. Otherwise the filter is asked. If either side is still not
// positive, both are replaced, so a width of 0 with a valid height gives the full default page and
// not a mixed one.
void loadPageSize(AfpDocData& d) {
  int32_t w = 0, h = 0;
  if (d.openDoc != nullptr && d.openDoc->pageWidth > 0 && d.openDoc->pageLength > 0) {
    w = static_cast<int32_t>(d.openDoc->pageWidth * kTwips);
    h = static_cast<int32_t>(d.openDoc->pageLength * kTwips);
  } else {
    FLTGetSize(d.filter, &w, &h);
  }
  if (w <= 0 || h <= 0) {
    w = kDefaultPageWidth;
    h = kDefaultPageHeight;
  }
  d.pageWidth = w;
  d.pageHeight = h;
  computeExtent(d);
}

// Builds the state step by step and stores it in doc->engineHandle only once FLTOpen has
// succeeded, so every earlier failure can discard it and leave doc without a handle. The answer
// points at the feature table inside the module, which each open rewrites.
const DocEngineFeatures* open(GuiDocView* doc, int32_t width, int32_t height) {
  GuiMsgFlags().errorShown = false;
  Module& m = module();
  const BoundEntries& api = m.api;
  // The nothrow form is what makes the null test below work; plain new would throw instead.
  auto* d = new (std::nothrow) AfpDocData;
  if (d == nullptr) {
    GuiMessageBox(kMsgNoMemory, 0, nullptr, 0);
    return nullptr;
  }
  d->docView = doc;
  d->openDoc = doc->document;
  d->window = doc->view != nullptr ? doc->view : static_cast<wxWindow*>(GuiGlobals().mainFrame);
  const std::string programFolder = m.programFolder + "/";
  d->profilePath = programFolder + "kvxport2.ini";
  d->registryKey = kRegistryKey;
  d->perPageFind = multiFind() ? 0 : 1;

  d->driver = api.GetWinODrv(m.mapper);
  if (d->driver == nullptr) {
    GuiMessageBox(kMsgNoWinDriver, 0, nullptr, 0);
    discard(d);
    return nullptr;
  }
  d->docSt = api.GetDocSt(m.mapper);
  if (d->docSt == nullptr) {
    GuiMessageBox(kMsgNoDocState, 0, nullptr, 0);
    discard(d);
    return nullptr;
  }
  // profilePath and registryKey are already set here, because the table takes pointers into them.
  fillAppData(*d);
  api.ODWSetOdAppData(d->driver, d->appData.data());
  api.ODWInitDbcs(d->driver);
  // d travels in the same block as the functions, which cast their first argument back to
  // AfpDocData. The block is a member of d, so it lives as long as the document.
  d->callbacks = AfpDocStCallbacks{d, indexFoundCallback, pageFoundCallback, returnTrue, returnTrue,
                                   returnTrue, returnFalse, returnTrue};
  api.BDTSetDocStCallback(d->docSt, &d->callbacks);
  api.BDTSetODrv(d->docSt, d->driver);
  d->index = GetIndex(m.mapper);
  api.SetIndexInDocSt(d->docSt, d->index);

  // ensurePortOpen cannot serve here: it hands the new handle to the filter, and the filter is
  // only created further down, from this port.
  const uint32_t port = api.ZYPPortOpen(d->window, 256, dataPath(*d), KVX_PORT_READ);
  d->port = static_cast<uint16_t>(port & 0xFFFF);
  if (d->port == 0) {
    docengine::showMessageWith(kMsgCannotOpenFile, dataPath(*d));
    discard(d);
    return nullptr;
  }
  // The document state gets addresses as well: page size and intensity are fields of d, and the
  // folders are the module's strings. The page size is still to be loaded at this point and is
  // filled in later through the same fields.
  d->docStAppData = {&d->pageHeight, &d->pageWidth, &d->intensity, m.programFolder.data(), m.fontFolder.data()};
  api.BDTSetDocStAppData(d->docSt, d->docStAppData.data());
  d->filter = m.ports.fltNew(d->port, d->docSt, m.mapper, &m.ports, 0);
  if (d->filter == nullptr) {
    GuiMessageBox(kMsgNoFilter, 0, nullptr, 0);
    discard(d);
    return nullptr;
  }
  api.BDT_DOC_Init(d->docSt);
  api.BDT_MED_Portrait(d->docSt, 0);
  api.BDT_MED_SetOrigin(d->docSt, 0, 0);
  // Only this filter type is given a code page. The profile setting goes first and the client's
  // language decides when it is 0.
  if (FLTGetFilterType(d->filter) == kFilterTypeScs)
    FLTSetCodepg(d->filter, codePageFor(GuiReadProfileInt("Preferences", "SCS_CODEPAGE", 0, false),
                                        GuiEnv().languageCode));
  if (const char* group = resourceGroupPath(d->openDoc)) FLTSetResGrp(d->filter, group);
  // These are starting values for the layout and are set before FLTOpen. Both margins are one
  // inch, since kUnitsPerInch units make an inch.
  FLTSetFontPitch(d->filter, 10);
  FLTSetFont(d->filter, 416);
  FLTSetLinesPerInch(d->filter, kLinesPerInch);
  FLTSetLinesPerPage(d->filter, kLinesPerPage);
  FLTSetLeftMargin(d->filter, kUnitsPerInch);
  FLTSetTopMargin(d->filter, kUnitsPerInch);
  FLTSetImgColor(d->filter, 0);
  if (FLTOpen(d->filter, 0) == 0) {
    GuiMessageBox(kMsgCannotOpenDocument, 0, nullptr, 0);
    discard(d);
    return nullptr;
  }
  // From here on the state can be reached through doc. setRotation, applyOptions and paint below
  // are given only doc, so the handle must be stored before them.
  doc->engineHandle = d;
  d->windowWidth = width;
  d->windowHeight = height;
  d->pageTable = DOCGetPageTable(FLTGetDOC(d->filter));

  // Must come before the extent calls, which read the page size it loads.
  loadPageSize(*d);
  api.BDT_MED_SetExtent(d->docSt, d->pageHeight, d->pageWidth);
  api.BDT_LMD_SetHExt(d->docSt, d->pageWidth);
  api.BDT_LMD_SetVExt(d->docSt, d->pageHeight);
  api.FNT_SetUndefineCP(d->docSt, 32);

  const char rotation = d->openDoc != nullptr ? d->openDoc->orientation : '0';
  d->rotationLetter = 0;  // so that the document's letter is always applied
  // '9', '1' and '2' are passed on; anything else, including an unset orientation, becomes '0'.
  setRotation(doc, rotation == '9' || rotation == '1' || rotation == '2' ? rotation : '0');
  if (d->openDoc != nullptr) applyOptions(doc);

  // The counter and the flag are cleared before FLTScnFile because the callbacks change them
  // during that call. scanning is lowered again afterwards so that painting a page does not add to
  // the count.
  m.scanning = true;
  d->pageCount = 0;
  d->indexFlag = 0;
  FLTScnFile(d->filter);
  // A scan that reports no page still leaves one. lastPage is then 0 and not -1, which goToPage
  // needs as a valid upper bound for its clamp.
  if (d->pageCount == 0) d->pageCount = 1;
  d->lastPage = d->pageCount - 1;
  d->currentPage = 0;
  m.scanning = false;
  updateScrollRanges(*d);

  DocEngineFeatures& f = m.features;
  f.indexTree = d->indexFlag;
  // Without an open document the file is taken as AFP. For other types find, copy and text
  // fidelity are switched off together.
  const bool afp = d->openDoc == nullptr || d->openDoc->docType == QVR_DOC_AFP;
  f.findText = f.copyText = f.textFidelity = afp ? 1 : 0;

  KvxIndexLists lists{};
  // The first attribute name, if there is one, becomes the selected group. Both lists are kept in
  // d because getIndexPosition turns name numbers into text through them.
  INDEXGetSLists(d->index, &lists);
  if (KvxListEntry* first = LISTGet(lists.attributeNames, 0))
    INDEXSetSelGrp(d->index, LISTGetNameFromP(lists.attributeNames, first));
  d->indexGroups = lists.attributeNames;
  d->indexAttributes = lists.attributeValues;

  if (exportState().exporting) {
    // The export paints the page once so that the libraries hold its resources.
    gdi::Bitmap scratch(1, 1);
    gdi::MemoryContext memory(scratch, gdi::Size{kScreenDpi, kScreenDpi});
    paint(doc, &memory.dc());
  }
  return &f;
}

// Safe to call for a view without engine data, which returns at once. The found words are dropped
// first because their nodes are freed through the driver, which is deleted further down.
void close(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  if (d == nullptr) return;
  const BoundEntries& api = module().api;
  dropFoundText(*d);
  d->highlightRemembered = 0;
  // The filter needs its file to close; when it cannot be reopened it closes without.
  if (ensurePortOpen(*d)) {
    api.ZYPPortClose(d->port);
    d->port = 0;
  }
  // The filter goes before the document state it was built on, and the document state before the
  // driver bound to it.
  FLTdelete(d->filter);
  INDEXClear(d->index);
  api.BDT_DOC_Term(d->docSt);
  DeleteIndex(d->index);
  api.DeleteDocSt(d->docSt);
  api.DeleteWinODrv(d->driver);
  // Cleared so that doc does not keep pointing at the state deleted on the next line.
  doc->engineHandle = nullptr;
  delete d;
}

// The result is not passed on; if the file cannot be opened, ensurePortOpen has already told the
// user.
void restorePortHandle(GuiDocView* doc) { ensurePortOpen(*data(doc)); }

// Lets go of the file while the document stays open. The port of 0 makes the next ensurePortOpen
// open it again and hand the filter its new handle.
void releasePortHandle(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  if (d->port == 0) return;
  module().api.ZYPPortClose(d->port);
  FLTPortHandleRelease(d->filter);
  d->port = 0;
}

// The caller counts pages from 1, currentPage from 0. With five pages lastPage is 4, so page 9
// goes to 4 and page 0 goes to 0. The view returns to the top even when the page stays the same.
void goToPage(GuiDocView* doc, int32_t page) {
  AfpDocData* d = data(doc);
  const int32_t target = std::clamp(page - 1, 0, d->lastPage);
  d->vPos = 0;
  if (target != d->currentPage) {
    d->currentPage = target;
    dropFoundText(*d);
    // Pages can differ in size, so the size is loaded again when the filter accepts the position,
    // and the scroll ranges are worked out only after that.
    if (FLTSetPos(d->filter, target, d->copyGroup) != 0) loadPageSize(*d);
    updateScrollRanges(*d);
  }
  repaint(*d);
}

void setBackgroundColor(GuiDocView* doc, char letter) {
  AfpDocData* d = data(doc);
  d->backgroundLetter = letter;
  repaint(*d);
}

// The brush is rebuilt along with the letter so that the two stay in step.
void setSelectionColor(GuiDocView* doc, char letter) {
  AfpDocData* d = data(doc);
  d->selectionColourLetter = letter;
  d->selectionBrush = gdi::Brush{gdi::BrushStyle::Solid, docengine::letterColour(letter)};
  repaint(*d);
}

void setImageColor(GuiDocView* doc, char letter) {
  AfpDocData* d = data(doc);
  d->imageColourLetter = letter;
  FLTSetImgColor(d->filter, imageColourCode(letter));
  repaint(*d);
}

// An unknown letter is remembered but leaves the level as it was. No library call is needed,
// because both application tables point at d->intensity.
void setImageIntensity(GuiDocView* doc, char letter) {
  AfpDocData* d = data(doc);
  d->intensityLetter = letter;
  switch (letter) {
    case 'M': d->intensity = 0; break;
    case 'L': d->intensity = 1; break;
    case 'N': d->intensity = 2; break;
    default: break;
  }
  repaint(*d);
}

// Works like setImageIntensity: the driver reaches the level through its table, and an unknown
// letter keeps the old one.
void setTextFidelity(GuiDocView* doc, char letter) {
  AfpDocData* d = data(doc);
  d->fidelityLetter = letter;
  switch (letter) {
    case 'L': d->fidelity = 0; break;
    case 'W': d->fidelity = 1; break;
    case 'C': d->fidelity = 2; break;
    case 'D': d->fidelity = 3; break;
    case '2': d->fidelity = 4; break;
    default: break;
  }
  repaint(*d);
}

// The count belongs to the page the filter stands on, and is 0 if the filter fills nothing in.
int32_t getCopyGroupCount(GuiDocView* doc) {
  int32_t count = 0;
  FLTGetPos(data(doc)->filter, nullptr, &count);
  return count;
}

// Only the lower bound is checked here. A group beyond the page's count is put back to 1 by
// setFilePosition once the page has been converted.
void setCopyGroup(GuiDocView* doc, int32_t group) {
  AfpDocData* d = data(doc);
  d->copyGroup = group >= 1 ? group : 1;
  repaint(*d);
}

void applyOptions(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  dropFoundText(*d);
  clearSelection(*d);
  if (d->openDoc != nullptr) {
    const QvrViewSettings& v = d->openDoc->view;
    setBackgroundColor(doc, v.backgroundColour);
    setSelectionColor(doc, v.highlightColour);
    setImageColor(doc, v.imageColour);
    setImageIntensity(doc, v.imageIntensity);
    setTextFidelity(doc, v.textFidelity);
    // A zoom of 0 or less means none was stored and keeps the current one; other values are held
    // within the allowed range.
    if (v.zoom > 0) setZoom(doc, std::clamp(v.zoom, kMinZoom, kMaxZoom), nullptr, nullptr);
    setCopyGroup(doc, v.copyGroup);
  }
  // Only the horizontal position is reset here; applyOptionsRefresh resets the vertical one,
  // updates the ranges and then repaints.
  d->hPos = 0;
  applyOptionsRefresh(doc, 1);
}

void applyOptionsRefresh(GuiDocView* doc, int32_t repaintToo) {
  AfpDocData* d = data(doc);
  d->vPos = 0;
  updateScrollRanges(*d);
  if (repaintToo != 0) repaint(*d);
}

// The table must have room for maximum entries of kPageIdSize bytes. With ten pages and a maximum
// of 4, only the first four are written.
void getPageIdentifiers(GuiDocView* doc, char* table, int32_t maximum) {
  AfpDocData* d = data(doc);
  if (table == nullptr || maximum <= 0) return;
  const int32_t n = std::min(d->lastPage + 1, maximum);
  // Starts the walk at the first name; LISTGetNextName then moves on from wherever the list
  // stands, so no other lookup in this list may come in between.
  const char* name = d->pageTable != nullptr ? LISTGetName(d->pageTable, 0) : nullptr;
  for (int32_t i = 0; i < n; ++i) {
    char* entry = table + static_cast<std::ptrdiff_t>(i) * kPageIdSize;
    // Clearing the entry first keeps a name cut at kPageIdSize - 1 characters terminated, and
    // leaves an empty string for pages beyond the end of the list.
    std::memset(entry, 0, kPageIdSize);
    if (name != nullptr) {
      std::strncpy(entry, name, kPageIdSize - 1);
      name = LISTGetNextName(d->pageTable);
    }
  }
}

// Builds a doubly linked list of groups, each with its own doubly linked list of values. Nodes,
// entries and value texts come from calloc and strdup, so whoever frees the tree must use free.
// When memory runs out, the part built so far is returned.
DocIndexNode* getIndexPosition(GuiDocView* doc) {
  AfpDocData* d = data(doc);
  const KvxIndexGroup* record = INDEXGetAttrListPtr(d->index);
  if (record == nullptr || d->indexGroups == nullptr) return nullptr;
  const char* groupName = LISTGetName(d->indexGroups, LISTGetIndexFromP(d->indexGroups, record));
  DocIndexNode* head = nullptr;
  DocIndexNode* tail = nullptr;
  while (record != nullptr && groupName != nullptr) {
    auto* node = static_cast<DocIndexNode*>(std::calloc(1, sizeof(DocIndexNode)));
    if (node == nullptr) break;
    // This is the list's own pointer and not a copy, so it is valid only as long as the list keeps
    // the name; valueText, by contrast, is a copy.
    node->name = groupName;
    node->kind = kDocIndexNodeEngine;
    node->prev = tail;
    (tail != nullptr ? tail->next : head) = node;
    tail = node;
    int32_t previousPage = 0;
    const KvxAttrHead* values = INDEXSearchAttr(d->index, groupName);
    // Name numbers run one step ahead: the head holds the number of the first value, and each
    // value holds that of the next. The loop therefore reads v->nextName before it moves v. A
    // negative number ends the group.
    int32_t nameNumber = values != nullptr ? values->firstName : -1;
    for (const KvxIndexValue* v = values != nullptr ? values->first : nullptr; v != nullptr && nameNumber >= 0;
         nameNumber = v->nextName, v = v->next) {
      const char* valueName = LISTGetName(d->indexAttributes, nameNumber);
      if (valueName == nullptr) break;
      while (*valueName == ' ') ++valueName;
      // The index counts pages from 0, the tree from 1.
      const int32_t page = INDEXGetPageIndex(d->index, groupName, valueName, 0) + 1;
      // A page lower than the one before ends the group: pages 3, 7, 5 keep the entries for 3 and
      // 7. Equal pages are kept.
      if (page < previousPage) break;
      previousPage = page;
      auto* entry = static_cast<DocIndexEntry*>(std::calloc(1, sizeof(DocIndexEntry)));
      char* text = strdup(valueName);
      // Either allocation may have failed alone; free accepts null, so both can be released. The
      // break ends only this group's values.
      if (entry == nullptr || text == nullptr) {
        std::free(entry);
        std::free(text);
        break;
      }
      entry->valueText = text;
      // A value is known by its place in the list of values.
      entry->value = static_cast<decltype(entry->value)>(nameNumber & 0xFFFF);
      entry->page = page;
      entry->prev = node->last;
      (node->last != nullptr ? node->last->next : node->first) = entry;
      node->last = entry;
    }
    // Groups are chained like values: each record carries the name number of the next, so the name
    // is fetched before record moves on.
    if (record->nextName < 0) break;
    groupName = LISTGetName(d->indexGroups, record->nextName);
    record = record->next;
  }
  return head;
}

}  // namespace afpengine
