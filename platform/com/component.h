// Components: their registration in the settings store, the modules that hold
// them, and creation by program id.
//
// A module is a shared library that exports `ostrell_com_module`, a function
// answering its ModuleEntries. Creation by program id reads the class from
// the store, loads the module once per process, starts it (a module whose
// start fails is unloaded again and creates nothing), asks its class factory
// and makes the object. A program may also put a factory in-process for a
// class (its own components, or a test's), which creation then uses without
// loading anything.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/com/dispatch.h"
#include "platform/com/value.h"
#include "platform/registry/registry.h"

class wxWindow;

namespace ostrell::com {

// An object a factory makes: its dispatch interface, and for a control, its
// window and its events.
class Component : public Dispatch {
 public:
  // The control's window, made as a child of the container's window; null
  // for a component without a window, or when the window cannot be made.
  virtual wxWindow* createWindow(wxWindow* /*parent*/, int /*id*/, int /*x*/, int /*y*/, int /*width*/,
                                 int /*height*/) {
    return nullptr;
  }
  // Its event interface; null when it fires none.
  virtual ConnectionPoint* events() { return nullptr; }
};

class ClassFactory {
 public:
  virtual ~ClassFactory() = default;
  virtual HResult createInstance(std::shared_ptr<Component>* out) = 0;
};

struct ModuleEntries {
  // True when the module started; false unloads it again.
  bool (*start)();
  void (*stop)();
  // The module's factory of a class (kClassNotAvailable for a class it lacks).
  HResult (*getClassObject)(const Guid& clsid, ClassFactory** factory);
  // kOk when none of its objects is alive.
  HResult (*canUnloadNow)();
  // Self-registration into the store of the process (ComponentRegistry::current).
  HResult (*registerServer)();
  HResult (*unregisterServer)();
};
inline constexpr const char* kModuleEntrySymbol = "ostrell_com_module";
using ModuleEntryFunction = const ModuleEntries* (*)();

struct ClassRegistration {
  Guid clsid;
  std::string progId;
  std::string typeName;
  std::filesystem::path module;  // the shared library; empty for an in-process class
  std::string threading = "Apartment";
  uint32_t miscStatus = 0;
  bool control = false;       // a control a container may place
  bool insertable = false;
  std::string toolboxBitmap;  // "module, resource number"; empty: none
  std::optional<Guid> typeLib;
  std::string typeLibVersion;
};

struct TypeLibRegistration {
  Guid libId;
  std::string version;  // "1.0"
  std::string helpString;
  std::filesystem::path file;
};

// The classes and type libraries of a settings store, under one key.
class ComponentRegistry {
 public:
  explicit ComponentRegistry(Registry store, std::string root = "Software\\Classes");
  // The store that self-registration of the process writes to (the user's
  // hive by default).
  static ComponentRegistry& current();
  static void setCurrent(ComponentRegistry* registry);  // null: the default

  HResult registerTypeLib(const TypeLibRegistration& lib);
  HResult unregisterTypeLib(const Guid& libId, std::string_view version);
  HResult registerClass(const ClassRegistration& cls);
  // Removes the class and the program id that names it.
  HResult unregisterClass(const Guid& clsid);

  std::optional<Guid> classOfProgId(std::string_view progId) const;
  std::optional<ClassRegistration> readClass(const Guid& clsid) const;
  std::optional<TypeLibRegistration> readTypeLib(const Guid& libId, std::string_view version) const;

 private:
  std::string key(std::string_view sub) const { return root_ + "\\" + std::string(sub); }
  Registry store_;
  std::string root_;
};

// A factory used for the class instead of any module.
void setInProcessFactory(const Guid& clsid, ClassFactory* factory);  // null removes it

// kInvalidProgId for an unknown program id, kClassNotRegistered for a class
// without a module, kModuleNotFound when the module cannot be loaded or has
// no entry, kModuleStartFailed when its start fails, else the factory's result.
HResult createByProgId(const ComponentRegistry& registry, std::string_view progId,
                       std::shared_ptr<Component>* out);
HResult createByClass(const ComponentRegistry& registry, const Guid& clsid, std::shared_ptr<Component>* out);

// Stops and unloads the modules none of whose objects is alive.
void freeUnusedModules();
// Whether a module of that path is loaded by creation now.
bool moduleLoaded(const std::filesystem::path& module);

}  // namespace ostrell::com
