// The engine's binding: loading the viewing libraries in the order of their
// name table, binding their entry points by name, the port table, the log and
// the mapper, and the engine's table of operations.
#include <cstring>
#include <string>

#include "platform/os/install_dir.h"
#include "tav/gui/engines/afp/afp_internal.h"
#include "tav/gui/engines/iface/engine_support.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/iface/page_scroll.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"

namespace afpengine {

namespace {

// Null until AfpEngine_SetExportStateSource sets it; exportState then answers with a default
// AfpExportState.
AfpExportStateSource gExportSource = nullptr;
AfpPageFrameHook gFrameHook = nullptr;
void* gFrameContext = nullptr;

// One entry point to bind: the library to ask, the exported name to look up, and the address of
// the function pointer in the Module's api that receives it. The slot points into the Module, so
// the rows must not outlive it.
struct Binding {
  LoadedLibrary library;
  const char* name;
  void** slot;
};

// The name is written once and serves both as the string looked up and as the member of
// BoundEntries that is filled, so the two cannot drift apart. It needs a Module called m in scope.
#define AFP_BIND(lib, fn) Binding{lib, #fn, reinterpret_cast<void**>(&m.api.fn)}

// In the order the entry points are bound; the first missing name of a
// library ends the binding.
std::array<Binding, 49> bindings(Module& m) {
  // The array size in the return type must change with this list: 14 port, 21 BDT and 14 ODWIN
  // entries make 49. Too many rows do not compile, but too few leave rows with a null slot,
  // through which bindEntries would write.
  return {
      AFP_BIND(kLibPort, ZYPPortsInit), AFP_BIND(kLibPort, ZYPPortsTerm), AFP_BIND(kLibPort, ZYPPortOpen),
      AFP_BIND(kLibPort, ZYPPortClose), AFP_BIND(kLibPort, ZYPPortRead), AFP_BIND(kLibPort, ZYPPortWrite),
      AFP_BIND(kLibPort, ZYPPortSeek), AFP_BIND(kLibPort, ZYPPortGetError), AFP_BIND(kLibPort, ZYPPortGetMask),
      AFP_BIND(kLibPort, ZYPPortGetS), AFP_BIND(kLibPort, ZYPPortGetAssocFile),
      AFP_BIND(kLibPort, ZYPPortPreferDlg), AFP_BIND(kLibPort, ZYPPortFormdefDlg),
      AFP_BIND(kLibPort, ZYPPortResGrpDlg),
      AFP_BIND(kLibBdt, GetDocSt), AFP_BIND(kLibBdt, DeleteDocSt), AFP_BIND(kLibBdt, SetIndexInDocSt),
      AFP_BIND(kLibBdt, BDTSetDocStAppData), AFP_BIND(kLibBdt, BDTSetDocStCallback), AFP_BIND(kLibBdt, BDTSetODrv),
      AFP_BIND(kLibBdt, BDT_DOC_Init), AFP_BIND(kLibBdt, BDT_DOC_Term), AFP_BIND(kLibBdt, BDT_LMD_SetHExt),
      AFP_BIND(kLibBdt, BDT_LMD_SetVExt), AFP_BIND(kLibBdt, BDT_MED_Portrait), AFP_BIND(kLibBdt, BDT_MED_Landscape),
      AFP_BIND(kLibBdt, BDT_MED_SetExtent), AFP_BIND(kLibBdt, BDT_MED_SetOrigin), AFP_BIND(kLibBdt, BDT_OBA_SetWidth),
      AFP_BIND(kLibBdt, BDT_OBA_SetDepth), AFP_BIND(kLibBdt, BDT_OBA_Init),
      AFP_BIND(kLibBdt, BDT_MRK_FindRotatedMark), AFP_BIND(kLibBdt, BDT_MRK_GetData),
      AFP_BIND(kLibBdt, BDT_MRK_QueryType), AFP_BIND(kLibBdt, FNT_SetUndefineCP),
      AFP_BIND(kLibOdwin, GetWinODrv), AFP_BIND(kLibOdwin, DeleteWinODrv), AFP_BIND(kLibOdwin, ODWSetOdAppData),
      AFP_BIND(kLibOdwin, ODWSetGotoFile), AFP_BIND(kLibOdwin, ODWSetDocSt), AFP_BIND(kLibOdwin, ODWResetPalette),
      AFP_BIND(kLibOdwin, ODWDeviceImaging), AFP_BIND(kLibOdwin, ODWTTClear), AFP_BIND(kLibOdwin, ODWTTProcessPos),
      AFP_BIND(kLibOdwin, ODWTTDelete), AFP_BIND(kLibOdwin, ODWTTGetTextBuffer), AFP_BIND(kLibOdwin, ODWFreeMem),
      AFP_BIND(kLibOdwin, ODWInitDbcs), AFP_BIND(kLibOdwin, ODWSetDeviceContext),
  };
}
#undef AFP_BIND

// Frees what a failed or ended creation holds, in the reverse of its order.
void unload(Module& m) {
  // The ports end first, while the library holding that code is still loaded. The bound flag is
  // set only after a complete binding, so a half-filled table never leads to this call.
  if (m.bound && m.api.ZYPPortsTerm != nullptr) m.api.ZYPPortsTerm(nullptr);
  if (m.mapper != nullptr) {
    SMapperTermDlls(m.mapper);  // frees the log handed to it as well
  } else if (m.log != nullptr) {
    // A log the mapper never took: a mapper made only to free it.
    if (KvxMapper* owner = SMapperNew()) {
      SMapperSetLogger(owner, m.log);
      SMapperTermDlls(owner);
    }
  }
  m.mapper = nullptr;
  m.log = nullptr;
  // The entry points and the port table are cleared before the libraries go, so no pointer kept
  // here leads into an unloaded library.
  m.api = BoundEntries{};
  m.bound = false;
  m.ports = AfpPortTable{};
  for (auto it = m.libraries.rbegin(); it != m.libraries.rend(); ++it) it->reset();
}

// Stops at the first library that cannot be loaded. Those already loaded stay in m.libraries, and
// the caller has to run unload to free them.
bool loadLibraries(Module& m) {
  for (int i = 0; i < kLoadedLibraries; ++i) {
    std::string name = kLibraryNames[i];
    // The folder is joined without a separator, so it has to bring its own.
    if (i == kLibRes) name = GuiEnv().languageFolder + name;
    m.libraries[i] = docengine::loadEngineLibrary(name);
    if (!m.libraries[i]) return false;
  }
  return true;
}

// Needs a successful loadLibraries, because the library pointers are used without a test. After a
// missing name the slots already filled keep their addresses until unload clears them.
bool bindEntries(Module& m) {
  for (const Binding& b : bindings(m)) {
    *b.slot = m.libraries[b.library]->entry(b.name);
    if (*b.slot == nullptr) {
      // The user is told which library fell short, not which entry was missing.
      docengine::showMessageWith(kMsgMissingEntry, kLibraryNames[b.library]);
      return false;
    }
  }
  m.bound = true;
  return true;
}

// Starts from the table of unsupported operations, so an operation that is not assigned here keeps
// the entry it had there.
DocEngineTable makeTable() {
  DocEngineTable t = docengine::unsupportedTable();
  t.Open = open;
  t.Close = close;
  t.Paint = paint;
  t.Resize = resize;
  // Page numbers start at zero: a lastPage of 4 means five pages.
  t.GetPageCount = [](GuiDocView* doc) -> int32_t { return data(doc)->lastPage + 1; };
  t.GetCurrentPage = docengine::currentPageEntry<data>;
  t.GoToPage = goToPage;
  t.IsFirstPage = docengine::isFirstPageEntry<data>;
  t.IsLastPage = docengine::isLastPageEntry<data>;
  t.ScrollHorz = scrollHorz;
  t.ScrollVert = scrollVert;
  t.IsHorzScrollRequired = docengine::isHorzScrollRequiredEntry<data>;
  t.ScrollToRect = scrollToRect;
  t.ConvertRect = convertRect;
  t.RotatePoint = rotatePoint;
  t.FindText = findText;
  t.HighlightFound = highlightFound;
  t.HasHighlight = hasHighlight;
  t.ClearHighlight = clearHighlight;
  t.SetZoom = setZoom;
  t.ZoomToRect = zoomToRect;
  t.SetRotation = setRotation;
  t.HasSelection = hasSelection;
  t.SetBackgroundColor = setBackgroundColor;
  t.SetSelectionColor = setSelectionColor;
  t.SetImageColor = setImageColor;
  t.SetImageIntensity = setImageIntensity;
  t.SetTextFidelity = setTextFidelity;
  t.GetCopyGroupCount = getCopyGroupCount;
  t.SetCopyGroup = setCopyGroup;
  t.MouseDown = mouseDown;
  t.MouseUp = mouseUp;
  t.MouseDoubleClick = mouseDoubleClick;
  t.MouseMove = mouseMove;
  t.CopyText = copyText;
  t.CopyBitmap = copyBitmap;
  t.ExtractPages = extractPages;
  t.RestorePortHandle = restorePortHandle;
  t.ReleasePortHandle = releasePortHandle;
  t.ApplyOptions = applyOptions;
  t.ApplyOptionsRefresh = applyOptionsRefresh;
  t.GetPageIdentifiers = getPageIdentifiers;
  t.GetIndexPosition = getIndexPosition;
  t.PrintPage = printPage;
  t.SavePosition = docengine::savePositionEntry<data>;
  t.RestorePosition = docengine::restorePositionEntry<data>;
  // Only a page strictly wider than it is high counts as landscape; equal sides answer 0.
  t.IsLandscape = [](GuiDocView* doc) -> int32_t { return data(doc)->extentY < data(doc)->extentX ? 1 : 0; };
  return t;
}

// Static storage that each successful creation hands out again. Module::table merely points at it,
// so releasing the engine frees no table.
DocEngineTable gTable = makeTable();

}  // namespace

// One instance for the whole engine, made on the first call. The bound entries, the busy flag and
// the mouse state in it are therefore shared by all documents.
Module& module() {
  static Module m;
  return m;
}

// The view itself must not be null. A null engineHandle comes back as null, which paint and
// pageBox accept; the page count and landscape entries need a document.
AfpDocData* data(GuiDocView* doc) { return static_cast<AfpDocData*>(doc->engineHandle); }

bool multiFind() { return GuiReadProfileInt("Misc", "MULTIFIND", 0, false) != 0; }
// The kind set by the embedding program wins over the profile. The two number text selection
// differently: it is kind 0 there, but SELECTION_MODE 1 in the profile.
bool textSelectionMode() {
  const int32_t kind = DocEngine_GetSelectionKind();
  if (kind != kDocSelectionKindUnset) return kind == 0;
  return GuiReadProfileInt("Preferences", "SELECTION_MODE", 0, false) == 1;
}

AfpExportState exportState() { return gExportSource != nullptr ? gExportSource() : AfpExportState{}; }

// Without a hook the answer is true, as if the frame had been accepted.
bool framePage(ostrell::gdi::DeviceContext* printer, bool begin) {
  return gFrameHook == nullptr || gFrameHook(printer, begin, gFrameContext);
}

// The page's pixels as the last layout gave them, from the scrolled origin.
int32_t pageBox(GuiDocView* doc, ostrell::gdi::Rect* box) {
  // With hPos 100 and pixelsX 800 the box runs from -100 to 700. Without a document or a positive
  // size the answer is 0 and the box is left untouched.
  const AfpDocData* d = data(doc);
  if (d == nullptr || d->pixelsX <= 0 || d->pixelsY <= 0) return 0;
  *box = ostrell::gdi::Rect{-d->hPos, -d->vPos, d->pixelsX - d->hPos, d->pixelsY - d->vPos};
  return 1;
}

}  // namespace afpengine

using namespace afpengine;

DocEngineTable* AfpEngine_Create(int32_t /*flag*/) {
  // The DATA folder is not made the current folder: nothing here or in the
  // libraries resolves a relative path against it.
  GuiMsgFlags().errorShown = false;
  Module& m = module();
  // A set table marks a finished creation, so a further call returns it without loading anything
  // again.
  if (m.table != nullptr) return m.table;
  // Entries are bound only once all libraries are loaded. Since unload tests what exists, it
  // serves each failure below as well.
  if (!loadLibraries(m) || !bindEntries(m)) {
    unload(m);
    return nullptr;
  }
  // Follows the binding with no return between them, so the bound flag also tells unload that the
  // ports were started and must be ended.
  m.api.ZYPPortsInit(GuiGlobals().mainFrame);
  // Filled by position, so the nulls keep the later functions in their places.
  m.ports = AfpPortTable{m.api.ZYPPortClose, m.api.ZYPPortGetAssocFile, m.api.ZYPPortGetS, nullptr,
                         m.api.ZYPPortOpen,  nullptr,                   m.api.ZYPPortRead, m.api.ZYPPortSeek,
                         nullptr,            m.api.ZYPPortWrite,        FLTNew};

  const GuiClientEnvironment& env = GuiEnv();
  // The data folder comes first, then the configured install folder, then the one the platform
  // reports. A slash is added only where the chosen folder lacks one.
  std::string logFolder = GuiGlobals().dataFolder;
  if (logFolder.empty()) logFolder = env.installFolder.empty() ? ostrell::os::installDir().string() : env.installFolder;
  if (!logFolder.empty() && logFolder.back() != '/') logFolder += '/';
  const std::string logPath = logFolder + "viewer.log";
  m.log = SLogCreate(logPath.c_str());
  if (m.log == nullptr) {
    docengine::showMessageWith(kMsgNoLog, logPath);
    unload(m);
    return nullptr;
  }
  m.mapper = SMapperNew();
  if (m.mapper == nullptr) {
    docengine::showMessageWith(kMsgNoMapper, "");
    unload(m);
    return nullptr;
  }
  // Only the fallback gets a slash appended. A configured folder is used as it stands and must
  // already end in one, as file names are joined directly to it.
  const std::string programFolder = env.programFolder.empty() ? ostrell::os::installDir().string() + "/"
                                                              : env.programFolder;
  const std::string profile = programFolder + "kvxport2.ini";
  SMapperSetProfile(m.mapper, profile.c_str());
  SMapperSetRegistry(m.mapper, kRegistryKey);
  SMapperSetPort(m.mapper, GuiGlobals().mainFrame);
  SMapperSetException(m.mapper, GuiGlobals().mainFrame);
  SMapperSetDllHandle(m.mapper, 0, &*m.libraries[kLibRes]);
  // From here the mapper frees the log. There is no return between making the mapper and this
  // line, so unload never meets a mapper that has not taken its log.
  SMapperSetLogger(m.mapper, m.log);
  if (GuiReadProfileInt("Misc", "TRACE", 0, false) != 0) SLogBegin(m.log);

  m.fontFolder = programFolder + "FONT";
  // Kept without trailing slashes, though a lone root slash stays. The font folder above is built
  // from the form with the slash.
  m.programFolder = programFolder;
  while (m.programFolder.size() > 1 && m.programFolder.back() == '/') m.programFolder.pop_back();

  DocEngineFeatures& f = m.features;
  // Reset first, so features not named below stay at their defaults and nothing lingers from an
  // earlier creation.
  f = DocEngineFeatures{};
  f.zoomDialog = f.zoomToSelection = f.findOnOpen = f.copyBitmap = f.extractPages = f.extractText = 1;
  f.imageColor = f.imageIntensity = f.backgroundColor = f.reserved13 = f.pageTip = f.selectionColor = 1;
  f.rotation = f.copyGroups = 1;
  f.minZoom = kMinZoom;
  f.maxZoom = kMaxZoom;
  // Set only after all steps that can fail, so a failed creation leaves it null and the next call
  // tries again.
  m.table = &gTable;
  DocEngine_SetPageBox(m.table, pageBox);
  return m.table;
}

void AfpEngine_Release() {
  Module& m = module();
  unload(m);
  // Lets a later AfpEngine_Create load everything anew instead of returning a table whose entry
  // points are gone.
  m.table = nullptr;
}

bool AfpEngine_Bind() {
  return GuiBindDocumentEngine(kViewerAfp, [] { return AfpEngine_Create(0); }, AfpEngine_Release);
}

void AfpEngine_SetExportStateSource(AfpExportStateSource source) { gExportSource = source; }

// The context is kept as a plain pointer and passed back at each call, so it must live as long as
// the hook is set. A null hook removes it.
void AfpEngine_SetPageFrameHook(AfpPageFrameHook hook, void* context) {
  gFrameHook = hook;
  gFrameContext = context;
}
