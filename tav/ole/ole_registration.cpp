// Self-registration of the module, its class factories and its entries.
#include <dlfcn.h>

#include <wx/panel.h>
#include <wx/stattext.h>

#include <atomic>

#include "tav/ole/ole_ids.h"
#include "tav/ole/ole_module.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

using namespace ostrell::com;

namespace {

// Answers the module's entries: a class id leads to one of two static factories, whose
// createInstance makes a control or a property page. Both kinds of object raise one shared counter
// when built and lower it when destroyed, and the unload question is answered from that counter
// alone. Registration takes another path: the module finds its own file, builds descriptions of
// its type library and two classes from that path, and writes them to the current registry or
// removes them.
std::atomic<int>& objectsAlive() {
  static std::atomic<int> alive{0};
  return alive;
}

// The property page: a caption and a placeholder where property controls
// would go; the control has no properties of its own.
class CQvrPropPage : public Component {
 public:
  CQvrPropPage() { ++objectsAlive(); }
  ~CQvrPropPage() override { --objectsAlive(); }
  const TypeInfo& typeInfo() const override {
    static const TypeInfo type("_DQvrPropPage", kPropPageClassId, {});
    return type;
  }
  // The parent owns the panel and the panel owns its text, as wxWidgets child windows, so nothing
  // here deletes them. Without a parent there would be no owner, hence null.
  wxWindow* createWindow(wxWindow* parent, int id, int x, int y, int width, int height) override {
    if (parent == nullptr) return nullptr;
    auto* page = new wxPanel(parent, id, wxPoint(x, y), wxSize(width, height));
    page->SetName(kPropPageCaption);
    new wxStaticText(page, wxID_ANY, "The properties of the control would be shown here.", wxPoint(8, 8));
    return page;
  }

 protected:
  // The type information above lists no members, so whatever id is asked for is answered as not
  // found.
  HResult invokeChecked(const MemberInfo&, std::span<Variant>, Variant*) override { return kMemberNotFound; }
};

// The control counted as the module's object while it lives.
class CountedCtrl : public CQvrCtrl {
 public:
  CountedCtrl() { ++objectsAlive(); }
  ~CountedCtrl() override { --objectsAlive(); }
};

class ControlFactory : public ClassFactory {
 public:
  HResult createInstance(std::shared_ptr<Component>* out) override {
    if (out == nullptr) return kNullPointer;
    // Controls are refused while the module's started flag is unset; the page factory has no such
    // condition.
    if (!OleModule().started) return kFail;
    *out = std::make_shared<CountedCtrl>();
    return kOk;
  }
};

class PageFactory : public ClassFactory {
 public:
  HResult createInstance(std::shared_ptr<Component>* out) override {
    if (out == nullptr) return kNullPointer;
    *out = std::make_shared<CQvrPropPage>();
    return kOk;
  }
};

// The factory is built on first use and lives as long as the module's statics, so callers get a
// plain pointer they must not delete.
ControlFactory& controlFactory() {
  static ControlFactory f;
  return f;
}
PageFactory& pageFactory() {
  static PageFactory f;
  return f;
}

bool moduleStart() { return OleModuleStart(); }
void moduleStop() { OleModuleStop(); }
HResult getClassObject(const Guid& clsid, ClassFactory** factory) {
  // The result is cleared before the lookup, so an unknown class id leaves null and not a stale
  // pointer.
  if (factory == nullptr) return kNullPointer;
  *factory = nullptr;
  if (clsid == kControlClassId) {
    *factory = &controlFactory();
  } else if (clsid == kPropPageClassId) {
    *factory = &pageFactory();
  } else {
    return kClassNotAvailable;
  }
  return kOk;
}
// Factories are not counted: a caller still holding only a factory pointer does not keep the
// answer from being kOk.
HResult canUnloadNow() { return objectsAlive() == 0 ? kOk : kFalse; }
HResult registerServer() {
  const std::filesystem::path module = OleModulePath();
  return OleRegisterServer(ComponentRegistry::current(), OleTypeLib(module), OleClasses(module));
}
HResult unregisterServer() {
  const std::filesystem::path module = OleModulePath();
  return OleUnregisterServer(ComponentRegistry::current(), OleTypeLib(module), OleClasses(module));
}

}  // namespace

TypeLibRegistration OleTypeLib(const std::filesystem::path& module) {
  return TypeLibRegistration{kTypeLibId, kTypeLibVersion, kTypeLibHelp, module};
}

std::vector<ClassRegistration> OleClasses(const std::filesystem::path& module) {
  ClassRegistration control;
  control.clsid = kControlClassId;
  control.progId = kControlProgId;
  control.typeName = kControlTypeName;
  control.module = module;
  control.threading = "Apartment";
  control.miscStatus = kControlMiscStatus;
  control.control = true;
  control.insertable = false;
  // The file path and a resource number in one string: a module at /opt/a.so gives "/opt/a.so, 1".
  control.toolboxBitmap = module.string() + ", 1";
  control.typeLib = kTypeLibId;
  control.typeLibVersion = kTypeLibVersion;

  // The page sets only its identity and module; the remaining fields keep their defaults, so it
  // names no type library.
  ClassRegistration page;
  page.clsid = kPropPageClassId;
  page.progId = kPropPageProgId;
  page.typeName = kPropPageTypeName;
  page.module = module;
  return {control, page};
}

HResult OleRegisterServer(ComponentRegistry& store, const TypeLibRegistration& lib,
                          std::span<const ClassRegistration> classes) {
  // The type library goes first because the control's entry refers to it by id and version. The
  // first failure ends the work, and the code returned tells which of the two kinds failed.
  if (!succeeded(store.registerTypeLib(lib))) return kTypeLibNotRegistered;
  for (const ClassRegistration& cls : classes) {
    if (!succeeded(store.registerClass(cls))) return kClassNotRegisteredBySelf;
  }
  return kOk;
}

HResult OleUnregisterServer(ComponentRegistry& store, const TypeLibRegistration& lib,
                            std::span<const ClassRegistration> classes) {
  if (!succeeded(store.unregisterTypeLib(lib.libId, lib.version))) return kTypeLibNotRegistered;
  for (const ClassRegistration& cls : classes) {
    if (!succeeded(store.unregisterClass(cls.clsid))) return kClassNotRegisteredBySelf;
  }
  return kOk;
}

std::filesystem::path OleModulePath() {
  Dl_info info{};
  // Looking up this function's own address yields the file that contains this code, even when
  // another program has loaded it. An empty path means the lookup failed.
  if (dladdr(reinterpret_cast<const void*>(&OleModulePath), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  // The error_code form does not throw when the path cannot be resolved; the loader's name is then
  // used as it came.
  std::filesystem::path path = std::filesystem::canonical(info.dli_fname, ec);
  return ec ? std::filesystem::path(info.dli_fname) : path;
}

const ModuleEntries& OleModuleEntries() {
  static const ModuleEntries entries{&moduleStart, &moduleStop, &getClassObject,
                                     &canUnloadNow, &registerServer, &unregisterServer};
  return entries;
}

// Passing false sets null for both class ids, which takes back what an earlier call with true had
// set.
void OleInstallInProcessFactories(bool install) {
  setInProcessFactory(kControlClassId, install ? &controlFactory() : nullptr);
  setInProcessFactory(kPropPageClassId, install ? &pageFactory() : nullptr);
}

}  // namespace qvr_ole
