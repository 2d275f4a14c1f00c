// The control module: the start of the shared client core once per process,
// its end, the state lock all controls of the process take turns on, and the
// module's self-registration.
#pragma once

#include <filesystem>
#include <mutex>
#include <span>
#include <string>

#include "platform/com/component.h"

class wxWindow;

namespace qvr_ole {

// What the module keeps from its start.
struct OleModuleState {
  bool started = false;
  long processId = 0;
  std::string startFolder;           // the working folder before the start
  wxWindow* mainWindow = nullptr;    // the control that holds the shared state
  bool settingsLoaded = false;
};
OleModuleState& OleModule();

// The start (false: the module must not load, and nothing of the core is left
// started) and the end. The container's command line is never read.
bool OleModuleStart();
void OleModuleStop();
// The end of the core on the failure path and at the end.
void OcxShutdownClientCore();

// The lock of the shared client state. Recursive: a method called from an
// event handler while another method of the same thread holds the state
// takes it again.
std::recursive_mutex& OleStateMutex();

// Self-registration into the store: the type library, then each class.
// kTypeLibNotRegistered when the library cannot be registered (no class is
// attempted then), kClassNotRegisteredBySelf when a class cannot.
ostrell::com::HResult OleRegisterServer(ostrell::com::ComponentRegistry& store,
                                        const ostrell::com::TypeLibRegistration& lib,
                                        std::span<const ostrell::com::ClassRegistration> classes);
ostrell::com::HResult OleUnregisterServer(ostrell::com::ComponentRegistry& store,
                                          const ostrell::com::TypeLibRegistration& lib,
                                          std::span<const ostrell::com::ClassRegistration> classes);
// The module's own library and classes, with the module file given.
ostrell::com::TypeLibRegistration OleTypeLib(const std::filesystem::path& module);
std::vector<ostrell::com::ClassRegistration> OleClasses(const std::filesystem::path& module);
// The file the module's code was loaded from (the program for a program that
// links the control's library).
std::filesystem::path OleModulePath();

// The entries of the module (qvrole.so answers these).
const ostrell::com::ModuleEntries& OleModuleEntries();
// Puts the control's and the page's factories in-process (for a program that
// links the control's library itself); false removes them.
void OleInstallInProcessFactories(bool install);

}  // namespace qvr_ole
