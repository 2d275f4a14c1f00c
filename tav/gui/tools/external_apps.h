// User-defined documents in the programs the desktop associates with them:
// the names of their files, the start of the program, the table of at most
// ten watched programs whose files go when they end, and the files carried
// over to the next start under External Files.
//
// The program is started here, not through the desktop's opener: the opener
// returns at once, so its process says nothing of when the document is no
// longer needed. The association is the desktop's own (`xdg-mime query
// filetype` and `xdg-mime query default` give the .desktop entry, whose Exec
// line is turned into an argument vector); the program is started with
// posix_spawn and a watcher thread waits for it.
//
// A program that hands the file to an instance already running ends at once.
// Such a quick end is taken as a hand-over: the file joins the list of a
// watched program of the same command that still runs, or else it is listed
// under External Files and deleted at the next start. A file that any
// process still holds open when its program ends is listed the same way
// instead of being deleted.
//
// Ownership: the table owns the paths handed to GuiOpenInExternalApp once it
// answers true; until then (and on false) the caller owns the file.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

inline constexpr int kGuiMostExternalProcesses = 10;
inline constexpr int kGuiMostExternalNames = 1024;
inline constexpr const char* kGuiExternalFilesKey = "External Files";

// Empties the table and deletes the files listed under External Files; a
// value whose file cannot be deleted yet stays for a later start.
void GuiInitExternalFiles();
// The first free name "U<n>-<pid>.<extension>" in folder (which ends with
// '/'), n from 0 to 1023; empty when all are taken or the extension holds
// anything but letters and digits.
std::string GuiMakeExternalFileName(const std::string& folder, const char* extension);
// Starts the program associated with the file and takes charge of the file.
// False when the table is full or no program could be started: the caller
// still owns the file then.
bool GuiOpenInExternalApp(const std::string& path);
// Deletes the files of the watched program and frees its entry (the watcher
// calls it when the program has ended).
void GuiReleaseExternalProcess(pid_t process);
// At the main frame's close: releases every occupied entry.
void GuiReleaseExternalProcesses();
// The number of occupied entries.
int GuiExternalProcessCount();
// The paths listed under External Files.
std::vector<std::string> GuiListedExternalFiles();

// Turns a desktop entry's Exec line into an argument vector for the file:
// quoting and escapes as the desktop entry format has them, %f %F %u %U give
// the path, %% a '%', other field codes vanish; without a file code the path
// is appended. Empty when the line cannot be read.
std::vector<std::string> GuiExecLineArguments(const std::string& exec, const std::string& path);

// What tests and the desktop may change.
struct GuiExternalAppHooks {
  // The command that opens the file; unset: the desktop's association.
  std::function<std::vector<std::string>(const std::string& path)> command;
  // A program that ends within this time after its start handed its file on.
  std::chrono::milliseconds handOverTime{3000};
  // Whether a process still holds the file open; unset: /proc is searched.
  std::function<bool(const std::string& path)> fileInUse;
};
GuiExternalAppHooks& GuiExternalApps();

// The argument vector for the file from the desktop's association, or
// nothing when there is none.
std::optional<std::vector<std::string>> GuiAssociatedCommand(const std::string& path);

// Fills the retrieval's hand-over hooks and the close step (the start step
// is GuiInstallToolStart's).
void GuiInstallExternalApps();
