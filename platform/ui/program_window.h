// Another program's window: the programs of the suite bring each other's
// main window to the front (the viewer raises the client that started it).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ostrell::ui {

// Raises and activates the top window of another running program, found by
// its program name (as its window class or its executable says, without
// regard to case) or by its process id. This process's own windows are
// never taken. False, with the reason in error, when no such window is shown.
bool raiseProgramWindow(std::string_view program, std::string* error = nullptr);
bool raiseProcessWindow(pid_t pid, std::string* error = nullptr);

}  // namespace ostrell::ui
