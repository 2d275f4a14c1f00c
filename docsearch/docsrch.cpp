// DOCSRCH: the dispatch on the application's data type, the PDF branch, the
// AFP branch over the viewing libraries, and the exit library's own build of
// the client library's callbacks for user exits.
#include "docsearch/docsrch.h"

#include <cairo.h>
#include <dlfcn.h>

#include <memory>

#include "docsearch/docsrch_paths.h"
#include "pdfindex/qvrpdf.h"
#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::docsearch {
namespace {

// What one library instance keeps: the binding frees the exit after each
// call, so every call of a fresh load finds these unset again, while the
// libraries they name stay loaded in the process.
struct InstanceState {
  void* resources = nullptr;
  void* portLibrary = nullptr;
  std::optional<std::string> language;
};

InstanceState& instance() {
  static InstanceState s;
  return s;
}

void* loadKept(const std::string& path) { return path.empty() ? nullptr : dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

std::string readLanguage() {
  Registry user(Hive::User);
  const std::string key = "Control Panel\\International";
  if (!user.keyExists(key)) return resourceLanguage(false, std::nullopt);
  return resourceLanguage(true, user.readString(key, "sLanguage"));
}

void* loadResources() {
  InstanceState& s = instance();
  if (s.resources != nullptr) return s.resources;
  std::string path = resourceLibraryInProgramFolder(programFolder());
  s.resources = loadKept(path);
  if (s.resources == nullptr) {
    if (!s.language) s.language = readLanguage();
    const std::string install = installFolder();
    path = install.empty() ? std::string() : resourceLibraryInLocale(install, *s.language);
    s.resources = loadKept(path);
  }
  if (s.resources != nullptr && afpObserver().resourceLoaded) afpObserver().resourceLoaded(path);
  return s.resources;
}

// The ten entries of the port library; only six go into the filter's table.
struct PortEntries {
  decltype(&ZYPPortClose) close = nullptr;
  decltype(&ZYPPortGetError) getError = nullptr;
  decltype(&ZYPPortGetMask) getMask = nullptr;
  decltype(&ZYPPortGetS) getS = nullptr;
  decltype(&ZYPPortOpen) open = nullptr;
  decltype(&ZYPPortRead) read = nullptr;
  decltype(&ZYPPortSeek) seek = nullptr;
  decltype(&ZYPPortWrite) write = nullptr;
  decltype(&ZYPPortsInit) init = nullptr;
  decltype(&ZYPPortsTerm) term = nullptr;
  bool complete() const {
    return close != nullptr && getS != nullptr && open != nullptr && read != nullptr && seek != nullptr &&
           write != nullptr;
  }
};

template <typename Fn>
void bind(void* module, const char* name, Fn& to) {
  to = reinterpret_cast<Fn>(dlsym(module, name));
}

int DocSrch_BindPortDll(void* module, PortEntries& e) {
  bind(module, "ZYPPortClose", e.close);
  bind(module, "ZYPPortGetError", e.getError);
  bind(module, "ZYPPortGetMask", e.getMask);
  bind(module, "ZYPPortGetS", e.getS);
  bind(module, "ZYPPortOpen", e.open);
  bind(module, "ZYPPortRead", e.read);
  bind(module, "ZYPPortSeek", e.seek);
  bind(module, "ZYPPortWrite", e.write);
  bind(module, "ZYPPortsInit", e.init);
  bind(module, "ZYPPortsTerm", e.term);
  return 1;
}

void DocSrch_FillPortTable(const PortEntries& e, AfpPortTable& table) {
  table = AfpPortTable{};
  table.close = e.close;
  table.getS = e.getS;
  table.open = e.open;
  table.read = e.read;
  table.seek = e.seek;
  table.write = e.write;
}

int32_t answer1(void*, int32_t) { return 1; }
int32_t answer0(void*, int32_t) { return 0; }

// An off-screen drawing surface stands in for the screen: the search draws
// nothing and must run where there is no display.
struct OffscreenContext {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1);
  cairo_t* cr = cairo_create(surface);
  gdi::DeviceContext dc{cr, gdi::Size{1, 1}, gdi::Size{96, 96}};
  ~OffscreenContext() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
};

// Everything one AFP search creates, released in the order the libraries expect.
struct AfpSearch {
  KvxLog* log = nullptr;
  bool tracing = false;
  KvxMapper* mapper = nullptr;
  KvxODrv* driver = nullptr;
  KvxDocSt* docSt = nullptr;
  KvxFilter* filter = nullptr;
  uint16_t port = 0;
  PortEntries ports;
  std::unique_ptr<AfpWork> work;

  ~AfpSearch() {
    work.reset();
    if (filter != nullptr) FLTdelete(filter);
    if (port != 0 && ports.close != nullptr) ports.close(port);
    if (docSt != nullptr) {
      BDT_DOC_Term(docSt);
      DeleteDocSt(docSt);
    }
    if (driver != nullptr) DeleteAscODrv(driver);
    if (mapper != nullptr) SMapperdelete(mapper);
    if (tracing) SLogEnd(log);
    SLogDestroy(log);
  }
};

int searchAfp(const char* text, const char* path, int* hit) {
  *hit = 0;
  const std::string program = programFolder();
  const std::string fonts = QvrPath_GetFontFolder();
  // What the libraries borrow is declared first, so it outlives the objects
  // that the search releases at its end.
  OffscreenContext screen;
  void* outputSlots[KVX_APP_SLOTS] = {};
  void* docStSlots[kDocStAppSlots] = {};
  AfpPortTable table{};
  const AfpDocStCallbacks callbacks = docStCallbacks();
  AfpSearch s;
  char logName[128] = {};
  s.log = logName[0] != '\0' ? SLogCreate(logName) : nullptr;
  if (s.log != nullptr) s.tracing = SLogBegin(s.log) != 0;

  // A missing library means a broken installation: the document was not
  // searched, which the binding reports, rather than "not found".
  s.mapper = SMapperNew();
  if (s.mapper == nullptr) return DOCSRCH_NOT_SEARCHED;
  if (s.log != nullptr) SMapperSetLogger(s.mapper, s.log);
  SMapperSetWindowHandle(s.mapper, nullptr);
  void* resources = loadResources();
  if (resources == nullptr) return DOCSRCH_NOT_SEARCHED;
  SMapperSetDllHandle(s.mapper, 0, resources);
  SMapperSetApplID(s.mapper, kAfpApplicationId);

  s.driver = asciiDriverFactory() ? asciiDriverFactory()(s.mapper) : GetAscODrv(s.mapper);
  if (s.driver == nullptr) return DOCSRCH_NOT_SEARCHED;

  s.work = std::make_unique<AfpWork>();
  s.work->deviceContext = &screen.dc;
  s.work->registryKey = kAfpRegistryKey;
  SMapperSetRegistry(s.mapper, s.work->registryKey.c_str());
  buildOutputAppData(*s.work, outputSlots);
  ODASetOdAppData(s.driver, outputSlots);
  ODWSetGotoFile(s.driver, 1);

  s.docSt = GetDocSt(s.mapper);
  if (s.docSt == nullptr) return DOCSRCH_NOT_SEARCHED;
  BDTSetODrv(s.docSt, s.driver);
  buildDocStAppData(*s.work, program, fonts, docStSlots);
  BDTSetDocStAppData(s.docSt, docStSlots);

  InstanceState& st = instance();
  if (st.portLibrary == nullptr) {
    st.portLibrary = loadKept(program + "kvxport2.so");
    if (st.portLibrary == nullptr) st.portLibrary = loadKept("kvxport2.so");
  }
  if (st.portLibrary == nullptr) return DOCSRCH_NOT_SEARCHED;
  DocSrch_BindPortDll(st.portLibrary, s.ports);
  if (!s.ports.complete()) return DOCSRCH_NOT_SEARCHED;
  s.port = static_cast<uint16_t>(s.ports.open(nullptr, 256, path, KVX_PORT_READ) & 0xFFFF);
  if (s.port == 0) return DOCSRCH_SEARCHED;

  BDTSetDocStCallback(s.docSt, &callbacks);
  BDT_DOC_Init(s.docSt);
  DocSrch_FillPortTable(s.ports, table);
  if (afpObserver().handedOver) afpObserver().handedOver(outputSlots, docStSlots, callbacks);
  s.filter = FLTNew(s.port, s.docSt, s.mapper, &table, 0);
  if (s.filter == nullptr) return DOCSRCH_SEARCHED;

  FLTOpen(s.filter, 0);
  int32_t width = 16920, height = 11520;
  FLTGetSize(s.filter, &width, &height);
  BDT_MED_SetExtent(s.docSt, height, width);
  BDT_MED_SetOrigin(s.docSt, 0, 0);
  BDT_LMD_SetHExt(s.docSt, width);
  BDT_LMD_SetVExt(s.docSt, height);
  // Our filter's search looks at the current page only, so the pages are
  // walked from the first, as the viewer's find walks them.
  int32_t page = 0;
  for (bool positioned = FLTSetPos(s.filter, page, 1) != 0; positioned && *hit == 0;
       positioned = FLTSetPos(s.filter, ++page, 1) != 0) {
    *hit = FLTSearch(s.filter, text, 1, 0) & 0xFFFF;
  }
  return DOCSRCH_SEARCHED;
}

}  // namespace

std::string resourceLanguage(bool keyOpened, const std::optional<std::string>& value) {
  if (!keyOpened) return std::string();
  // The value is read into four bytes: a longer one cannot be read at all.
  if (!value || value->size() > 3) return "enu";
  return *value;
}

std::string resourceLibraryInProgramFolder(const std::string& programFolder) {
  return programFolder.empty() ? std::string() : programFolder + "kvxres2.so";
}

std::string resourceLibraryInLocale(const std::string& installFolder, const std::string& language) {
  // A language of "." or ".." would step out of the locale folder.
  if (language.find('/') != std::string::npos || language == "." || language == "..") return std::string();
  return installFolder + "locale/" + language + (language.empty() ? "" : "/") + "kvxres2.so";
}

void buildOutputAppData(AfpWork& w, void* slots[KVX_APP_SLOTS]) {
  for (int i = 0; i < KVX_APP_SLOTS; ++i) slots[i] = nullptr;
  slots[0] = &w.unitsPerInch;
  for (int i : {1, 2, 5, 10, 12, 13, 14, 18, 19, 20, 21, 22, 23}) slots[i] = &w.words[i];
  slots[3] = w.deviceContext;
  slots[4] = &w;
  slots[6] = &w.pageWidth;
  slots[7] = &w.pageHeight;
  slots[8] = slots[43] = &w.value8;
  slots[9] = slots[44] = &w.value11;
  slots[11] = &w.value20;
  slots[16] = w.registryKey.data();
  slots[17] = nullptr;
  slots[40] = &w.buffer;
  slots[41] = &w.value18;
  slots[42] = &w.value12;
}

void buildDocStAppData(AfpWork& w, const std::string& programFolder, const std::string& fontFolder,
                       void* slots[kDocStAppSlots]) {
  slots[0] = &w.value11;
  slots[1] = &w.value8;
  slots[2] = &w.words[14];
  slots[3] = const_cast<char*>(programFolder.c_str());
  slots[4] = const_cast<char*>(fontFolder.c_str());
  slots[5] = nullptr;
}

AfpDocStCallbacks docStCallbacks() {
  AfpDocStCallbacks c{};
  c.indexFound = answer1;
  c.pageFound = answer1;
  c.callback3 = answer1;
  c.callback4 = answer1;
  c.callback5 = answer1;
  c.callback6 = answer0;
  return c;
}

AfpObserver& afpObserver() {
  static AfpObserver o;
  return o;
}

std::function<KvxODrv*(KvxMapper*)>& asciiDriverFactory() {
  static std::function<KvxODrv*(KvxMapper*)> f;
  return f;
}

void resetInstanceState() {
  instance() = InstanceState{};
  resetMapBuffer();
}

int searchAfpResult(const char* text, const char* path, int* hit) {
  try {
    return searchAfp(text, path, hit);
  } catch (...) {
    *hit = 0;
    return DOCSRCH_NOT_SEARCHED;
  }
}

}  // namespace ostrell::docsearch

using namespace ostrell::docsearch;

extern "C" {

int DocSrch_SearchAfp(const char* text, const char* path) {
  int hit = 0;
  searchAfpResult(text, path, &hit);
  return hit;
}

int DocSrch_SearchPdf(const char* text, const char* path, int* hit) {
  // QVRPDF is imported by ordinal; it stays loaded once loaded.
  QvrOsLibrary* pdf = QvrOs_LoadLibrary((programFolder() + "QVRPDF.DLL").c_str());
  auto* find = pdf != nullptr ? reinterpret_cast<int (*)(const char**)>(QvrOs_GetProcByOrdinal(pdf, QVRPDF_ORDINAL_FIND))
                              : nullptr;
  int result = DOCSRCH_NOT_SEARCHED;
  if (find != nullptr) {
    TavPdfFindRequest request{path, text, {nullptr, nullptr, nullptr}};
    const int answer = find(reinterpret_cast<const char**>(&request));
    if (answer != -1) {
      *hit = answer;
      result = DOCSRCH_SEARCHED;
    }
  }
  QvrOs_FreeLibrary(pdf);
  return result;
}

}  // extern "C"

namespace ostrell::docsearch {

int docSearch(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app, QvrTextSearchTerm* search,
            const char* path, int* hit) {
  if (hit == nullptr) return DOCSRCH_NOT_SEARCHED;
  *hit = 0;
  if (app == nullptr || search == nullptr || search->text == nullptr || path == nullptr) return DOCSRCH_NOT_SEARCHED;
  try {
    switch (app->docType) {
      case 'A': return searchAfpResult(search->text, path, hit);
      case 'L': return DocSrch_SearchLineData(services, group, app, search, path, hit);
      case 'R': return DocSrch_SearchPdf(search->text, path, hit);
      default: return DOCSRCH_NOT_SEARCHED;
    }
  } catch (...) {
    *hit = 0;
    return DOCSRCH_NOT_SEARCHED;
  }
}

}  // namespace ostrell::docsearch
