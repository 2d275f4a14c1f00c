/*
 * Keeps classes and type libraries as keys in a settings store and turns a program id or class id
 * into a live object. Creation resolves the program id to a class id, prefers a factory set
 * in-process, and otherwise loads the module that the class's key names. Loaded modules and
 * in-process factories share one process-wide table behind a mutex, which is released before a
 * class object is asked for or a factory runs. A module enters the table once its start has
 * succeeded and leaves it when its own entry says it can unload.
 */
#include "platform/com/component.h"

#include <charconv>
#include <map>
#include <mutex>
#include <vector>

#include "platform/os/library.h"

namespace ostrell::com {

namespace {

// Answers the static pointer by reference, so that setCurrent can assign through it. Null selects
// the user's store. The registry is not owned and must outlive its time as the current one.
ComponentRegistry*& currentOverride() {
  static ComponentRegistry* registry = nullptr;
  return registry;
}

HResult stored(const RegistryError& e) { return e.ok() ? kOk : kFail; }

struct LoadedModule {
  os::Library library;
  const ModuleEntries* entries;
};

// The mutex guards both containers. The factories are plain pointers that the table does not own,
// so a factory must be removed with a null before it is destroyed.
struct Modules {
  std::mutex mutex;
  std::map<std::string, LoadedModule> loaded;  // by path
  std::vector<std::pair<Guid, ClassFactory*>> inProcess;
};
Modules& modules() {
  static Modules m;
  return m;
}

}  // namespace

// ---- The store

ComponentRegistry::ComponentRegistry(Registry store, std::string root) : store_(std::move(store)), root_(std::move(root)) {}

ComponentRegistry& ComponentRegistry::current() {
  if (ComponentRegistry* r = currentOverride()) return *r;
  static ComponentRegistry user{Registry(Hive::User)};
  return user;
}

void ComponentRegistry::setCurrent(ComponentRegistry* registry) { currentOverride() = registry; }

HResult ComponentRegistry::registerTypeLib(const TypeLibRegistration& lib) {
  // The version becomes one key name, and a backslash in it would open a further level.
  if (lib.version.empty() || lib.version.find('\\') != std::string::npos) return kInvalidArgument;
  // With the default root, version "1.0" gives Software\Classes\TypeLib\{id}\1.0, whose unnamed
  // value is the help text.
  const std::string k = key("TypeLib\\" + lib.libId.text() + "\\" + lib.version);
  HResult hr = stored(store_.writeString(k, "", lib.helpString));
  if (succeeded(hr)) hr = stored(store_.writeString(k + "\\0\\linux64", "", lib.file.string()));
  return hr;
}

HResult ComponentRegistry::unregisterTypeLib(const Guid& libId, std::string_view version) {
  if (version.empty() || version.find('\\') != std::string_view::npos) return kInvalidArgument;
  const std::string lib = key("TypeLib\\" + libId.text());
  const std::string k = lib + "\\" + std::string(version);
  // A version that is not there counts as removed, so the call can be repeated.
  if (!store_.keyExists(k)) return kOk;
  if (!store_.deleteKey(k).ok()) return kFail;
  // The library's key goes with its last version.
  auto versions = store_.enumKeys(lib);
  // The result is ignored: the version itself is already gone, and that is what the caller asked
  // for.
  if (versions && versions->empty()) store_.deleteKey(lib);
  return kOk;
}

HResult ComponentRegistry::registerClass(const ClassRegistration& cls) {
  // A program id becomes a key name: nothing that would make it a path.
  if (cls.progId.empty() || cls.progId.find('\\') != std::string::npos) return kInvalidArgument;
  const std::string c = key("CLSID\\" + cls.clsid.text());
  const std::string id = cls.clsid.text();
  auto write = [&](const std::string& k, std::string_view name, std::string_view value) {
    return stored(store_.writeString(k, name, value));
  };
  // The link is written both ways: classOfProgId follows the program id to the class, and
  // unregisterClass follows the class's ProgID back. Each write runs only while hr is good, so the
  // first failure is the one answered.
  HResult hr = write(key(cls.progId), "", cls.typeName);
  if (succeeded(hr)) hr = write(key(cls.progId + "\\CLSID"), "", id);
  if (succeeded(hr)) hr = write(c, "", cls.typeName);
  if (succeeded(hr)) hr = write(c + "\\ProgID", "", cls.progId);
  if (succeeded(hr)) hr = write(c + "\\InprocServer32", "", cls.module.string());
  if (succeeded(hr)) hr = write(c + "\\InprocServer32", "ThreadingModel", cls.threading);
  if (succeeded(hr)) hr = write(c + "\\MiscStatus", "", std::to_string(cls.miscStatus));
  // These two flags are stored as the mere presence of a key, which readClass tests with
  // keyExists.
  if (succeeded(hr) && cls.control) hr = stored(store_.createKey(c + "\\Control"));
  if (succeeded(hr) && cls.insertable) hr = stored(store_.createKey(c + "\\Insertable"));
  if (succeeded(hr) && !cls.toolboxBitmap.empty()) hr = write(c + "\\ToolboxBitmap32", "", cls.toolboxBitmap);
  if (succeeded(hr) && cls.typeLib) hr = write(c + "\\TypeLib", "", cls.typeLib->text());
  if (succeeded(hr) && !cls.typeLibVersion.empty()) hr = write(c + "\\Version", "", cls.typeLibVersion);
  return hr;
}

HResult ComponentRegistry::unregisterClass(const Guid& clsid) {
  const std::string c = key("CLSID\\" + clsid.text());
  if (!store_.keyExists(c)) return kOk;
  // The program id's key goes first, because its name is read from the class's key. If that
  // deletion fails, the class's key stays and a second call can still find the name.
  if (auto progId = store_.readString(c + "\\ProgID", ""); progId && !progId->empty() &&
                                                           progId->find('\\') == std::string::npos) {
    // Only the program id that still names this class.
    if (classOfProgId(*progId) == clsid && !store_.deleteKey(key(*progId)).ok()) return kFail;
  }
  return store_.deleteKey(c).ok() ? kOk : kFail;
}

std::optional<Guid> ComponentRegistry::classOfProgId(std::string_view progId) const {
  if (progId.empty() || progId.find('\\') != std::string_view::npos) return std::nullopt;
  auto text = store_.readString(key(std::string(progId) + "\\CLSID"), "");
  return text ? Guid::parse(*text) : std::nullopt;
}

std::optional<ClassRegistration> ComponentRegistry::readClass(const Guid& clsid) const {
  const std::string c = key("CLSID\\" + clsid.text());
  // Only the class's key has to exist. Parts that are absent read as empty text or false.
  if (!store_.keyExists(c)) return std::nullopt;
  auto text = [&](const std::string& k, std::string_view name = "") {
    return store_.readString(k, name).value_or(std::string());
  };
  ClassRegistration r;
  r.clsid = clsid;
  r.typeName = text(c);
  r.progId = text(c + "\\ProgID");
  r.module = text(c + "\\InprocServer32");
  // An absent value reads as empty text here and replaces the struct's default of "Apartment".
  r.threading = text(c + "\\InprocServer32", "ThreadingModel");
  const std::string misc = text(c + "\\MiscStatus");
  // Text that does not start with a number leaves miscStatus at its default of 0.
  std::from_chars(misc.data(), misc.data() + misc.size(), r.miscStatus);
  r.control = store_.keyExists(c + "\\Control");
  r.insertable = store_.keyExists(c + "\\Insertable");
  r.toolboxBitmap = text(c + "\\ToolboxBitmap32");
  r.typeLib = Guid::parse(text(c + "\\TypeLib"));
  r.typeLibVersion = text(c + "\\Version");
  return r;
}

std::optional<TypeLibRegistration> ComponentRegistry::readTypeLib(const Guid& libId, std::string_view version) const {
  if (version.empty() || version.find('\\') != std::string_view::npos) return std::nullopt;
  const std::string k = key("TypeLib\\" + libId.text() + "\\" + std::string(version));
  if (!store_.keyExists(k)) return std::nullopt;
  TypeLibRegistration r;
  r.libId = libId;
  r.version = std::string(version);
  r.helpString = store_.readString(k, "").value_or(std::string());
  r.file = store_.readString(k + "\\0\\linux64", "").value_or(std::string());
  return r;
}

// ---- Creation

void setInProcessFactory(const Guid& clsid, ClassFactory* factory) {
  Modules& m = modules();
  std::lock_guard lock(m.mutex);
  // Removing first keeps at most one factory for a class; a null factory therefore just removes.
  std::erase_if(m.inProcess, [&](const auto& e) { return e.first == clsid; });
  if (factory != nullptr) m.inProcess.emplace_back(clsid, factory);
}

HResult createByClass(const ComponentRegistry& registry, const Guid& clsid, std::shared_ptr<Component>* out) {
  if (out == nullptr) return kNullPointer;
  // Cleared before anything can fail, so an error never leaves an earlier object in the caller's
  // pointer.
  out->reset();
  Modules& m = modules();
  ClassFactory* factory = nullptr;
  {
    std::lock_guard lock(m.mutex);
    for (const auto& [id, f] : m.inProcess)
      if (id == clsid) factory = f;
  }
  if (factory == nullptr) {
    std::optional<ClassRegistration> cls = registry.readClass(clsid);
    if (!cls || cls->module.empty()) return kClassNotRegistered;
    const std::string path = cls->module.string();
    const ModuleEntries* entries = nullptr;
    {
      // The lock is held across load and start, so two threads asking for one path cannot start
      // the module twice. The mutex is not recursive: a module's start must not create components
      // or set factories.
      std::lock_guard lock(m.mutex);
      auto it = m.loaded.find(path);
      if (it == m.loaded.end()) {
        std::optional<os::Library> library = os::Library::load(path);
        if (!library) return kModuleNotFound;
        auto entry = reinterpret_cast<ModuleEntryFunction>(library->entry(kModuleEntrySymbol));
        const ModuleEntries* e = entry != nullptr ? entry() : nullptr;
        // Only start and getClassObject are required; freeUnusedModules copes with null stop and
        // canUnloadNow.
        if (e == nullptr || e->start == nullptr || e->getClassObject == nullptr) return kModuleNotFound;
        // A module that cannot start leaves nothing behind: the library goes
        // when `library` does.
        if (!e->start()) return kModuleStartFailed;
        // The table takes over the library, which keeps the module loaded after this call.
        it = m.loaded.emplace(path, LoadedModule{std::move(*library), e}).first;
      }
      entries = it->second.entries;
    }
    // Called without the lock, so a module may create other components from here.
    const HResult hr = entries->getClassObject(clsid, &factory);
    if (!succeeded(hr)) return hr;
    if (factory == nullptr) return kClassNotAvailable;
  }
  const HResult hr = factory->createInstance(out);
  // Success without an object becomes a failure, so callers can use the object whenever the code
  // is a success.
  if (succeeded(hr) && *out == nullptr) return kFail;
  return hr;
}

HResult createByProgId(const ComponentRegistry& registry, std::string_view progId, std::shared_ptr<Component>* out) {
  if (out == nullptr) return kNullPointer;
  out->reset();
  std::optional<Guid> clsid = registry.classOfProgId(progId);
  if (!clsid) return kInvalidProgId;
  return createByClass(registry, *clsid, out);
}

void freeUnusedModules() {
  Modules& m = modules();
  std::lock_guard lock(m.mutex);
  for (auto it = m.loaded.begin(); it != m.loaded.end();) {
    const ModuleEntries* e = it->second.entries;
    // A module without canUnloadNow cannot say that it is idle, so it stays loaded.
    if (e->canUnloadNow == nullptr || e->canUnloadNow() != kOk) {
      ++it;
      continue;
    }
    // Stop has to run before the erase, which destroys the library and with it the code that stop
    // lives in.
    if (e->stop != nullptr) e->stop();
    it = m.loaded.erase(it);
  }
}

bool moduleLoaded(const std::filesystem::path& module) {
  Modules& m = modules();
  std::lock_guard lock(m.mutex);
  // The path is compared as text, so another spelling of the same file counts as not loaded.
  return m.loaded.count(module.string()) != 0;
}

}  // namespace ostrell::com
