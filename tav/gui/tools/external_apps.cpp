// User-defined documents in their associated programs: names, start, the
// table of watched programs and the files carried over to the next start.
#include "tav/gui/tools/external_apps.h"

#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/profile.h"

// Starts the program for a document, remembers it in one table and removes the document's file
// once the program no longer needs it. GuiOpenInExternalApp gets an argument vector, spawns it,
// fills a table entry and leaves a detached thread waiting for the process. When that thread sees
// the end, it comes back through GuiReleaseExternalProcess, and releaseEntry deletes the file,
// passes it to another entry or lists it in the registry. GuiInitExternalFiles resets the table
// and works off that list, so it has to run before any program is started. The table's mutex
// guards entries and count, because the watcher threads and the caller both change them.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// An entry is occupied exactly while process is not negative; assigning a fresh Entry() frees it.
// Its files can grow beyond the one it started with, when a later start of the same command hands
// its file over.
struct Entry {
  pid_t process = -1;  // -1: empty
  // What started it: a later start of the same command that ends at once
  // handed its file to this program.
  std::string command;
  // A steady clock, so a change of the system time cannot turn a long run into a quick end or the
  // reverse.
  Clock::time_point started;
  std::vector<std::string> files;
};

// The hooks for the command and the file check run while the mutex is held; being recursive, it
// lets them call back into functions such as GuiExternalProcessCount on the same thread. The count
// must equal the number of entries with a process, since GuiOpenInExternalApp relies on it to find
// a free one.
struct Table {
  std::recursive_mutex mutex;
  std::array<Entry, kGuiMostExternalProcesses> entries;
  int count = 0;
};

Table& table() {
  static Table t;
  return t;
}

std::string filesKey() {
  return GuiSettingsKey({GuiKindKey('C'), kGuiExternalFilesKey});
}

// The path itself is the value's name and the value's data stays empty; GuiInitExternalFiles and
// GuiListedExternalFiles read only the names back.
void listForNextStart(const std::string& path) {
  ostrell::Registry user(ostrell::Hive::User);
  user.writeValue(filesKey(), path, ostrell::RegistryValue{});
}

// Compares the path with the target of every descriptor link under /proc that this user may read.
// The links show absolute, resolved paths, so the given path must have that form to match.
// Processes whose fd folder cannot be opened are passed over, and without /proc the answer is
// false.
bool heldOpen(const std::string& path) {
  if (GuiExternalApps().fileInUse) return GuiExternalApps().fileInUse(path);
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) return false;
  bool held = false;
  std::string link(4096, '\0');
  while (!held) {
    dirent* d = ::readdir(proc);
    if (d == nullptr) break;
    // Process folders have numeric names; everything else in /proc is skipped.
    if (!std::isdigit(static_cast<unsigned char>(d->d_name[0]))) continue;
    std::string fdFolder = std::string("/proc/") + d->d_name + "/fd";
    DIR* fds = ::opendir(fdFolder.c_str());
    if (fds == nullptr) continue;
    while (dirent* f = ::readdir(fds)) {
      if (f->d_name[0] == '.') continue;
      std::string entry = fdFolder + "/" + f->d_name;
      ssize_t n = ::readlink(entry.c_str(), link.data(), link.size());
      // readlink writes no terminating zero, so the length is compared first and then exactly that
      // many bytes. A longer name with the same beginning therefore does not count as held.
      if (n > 0 && static_cast<size_t>(n) == path.size() && link.compare(0, path.size(), path) == 0) {
        held = true;
        break;
      }
    }
    ::closedir(fds);
  }
  ::closedir(proc);
  return held;
}

// Deletes the file unless a program still holds it; true when it is gone.
bool deleteFile(const std::string& path) {
  if (heldOpen(path)) return false;
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// The command without the file: what a later start of the same program shares.
std::string commandOf(const std::vector<std::string>& argv, const std::string& path) {
  // Each argument is closed with a zero byte, which cannot occur inside an argument, so {"ab",
  // "c"} and {"a", "bc"} give different keys. The path is left out because it differs from start
  // to start.
  std::string out;
  for (const std::string& a : argv) {
    if (a == path) continue;
    out += a;
    out += '\0';
  }
  return out;
}

std::optional<pid_t> spawn(const std::vector<std::string>& argv) {
  if (argv.empty()) return std::nullopt;
  std::vector<char*> args;
  // The pointers lead into argv's own strings, which must stay unchanged until posix_spawnp
  // returns. The null pointer after them ends the list.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  // The program is the user's own: it outlives a terminal's hang-up of the
  // client and inherits none of the client's descriptors.
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  // Blocked and ignored signals would otherwise pass on to the program. It starts with an empty
  // mask, default handling for all signals and a session of its own.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawnp returns its error code instead of setting errno, so the result is the thing to
  // test.
  if (rc != 0) return std::nullopt;
  return pid;
}

// Runs on its own thread, one for each program. waitpid is repeated when a signal interrupts it;
// after any other result the entry is released. The wait also reaps the child, which would
// otherwise remain a zombie.
void watch(pid_t process) {
  int status = 0;
  while (::waitpid(process, &status, 0) < 0 && errno == EINTR) {
  }
  GuiReleaseExternalProcess(process);
}

// Releases an entry; quick says the program ended at once (a hand-over).
void releaseEntry(Entry& e, bool quick) {
  // The caller must hold the mutex and pass an occupied entry, because the count goes down without
  // a check.
  Table& t = table();
  for (const std::string& path : e.files) {
    if (quick) {
      Entry* keeper = nullptr;
      // The entry being released still has its process set, so it must be excluded by address.
      // Suppose a viewer runs and a second start of it ends after one second, under the default
      // limit of 3000 ms: the second file joins the running entry and goes when that one ends.
      for (Entry& other : t.entries)
        if (&other != &e && other.process >= 0 && other.command == e.command) keeper = &other;
      if (keeper != nullptr) {
        keeper->files.push_back(path);
        continue;
      }
      listForNextStart(path);
      continue;
    }
    if (!deleteFile(path)) listForNextStart(path);
  }
  // The entry is cleared only after the loop, which still reads its files and its command.
  e = Entry();
  --t.count;
}

// Reads one line of a program's output without its line end.
std::string firstLine(const std::vector<std::string>& argv) {
  ostrell::os::ProgramOutput out = ostrell::os::runProgramForOutput(argv);
  // A failed program counts as having no answer, whatever it printed.
  if (out.status != 0) return {};
  std::string line = out.output.substr(0, out.output.find('\n'));
  while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
  return line;
}

// Gives the user's data folder first and the system folders after it, and execOf takes the first
// match, so a user's own entry wins over a system one. Relative paths are ignored; a relative
// XDG_DATA_HOME falls back to HOME.
std::vector<std::string> dataFolders() {
  std::vector<std::string> folders;
  const char* home = std::getenv("XDG_DATA_HOME");
  if (home != nullptr && *home == '/') {
    folders.push_back(home);
  } else if (const char* h = std::getenv("HOME")) {
    folders.push_back(std::string(h) + "/.local/share");
  }
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs != nullptr && *dirs != '\0' ? dirs : "/usr/local/share:/usr/share";
  size_t at = 0;
  // The comparison includes the size so that the last piece is handled too; after it, at is size +
  // 1 and the loop ends. "/a::/b" gives /a and /b, as the empty piece between the colons is
  // dropped.
  while (at <= list.size()) {
    size_t end = list.find(':', at);
    if (end == std::string::npos) end = list.size();
    std::string one = list.substr(at, end - at);
    if (!one.empty() && one[0] == '/') folders.push_back(one);
    at = end + 1;
  }
  return folders;
}

// The Exec value of the desktop entry with that id, string escapes undone.
std::optional<std::string> execOf(const std::string& id) {
  // The id becomes part of a file path, so a slash or ".." in it is refused before any folder is
  // searched.
  if (id.empty() || id.find('/') != std::string::npos || id.find("..") != std::string::npos) return std::nullopt;
  for (const std::string& folder : dataFolders()) {
    // An id "a-b.desktop" may also lie at applications/a/b.desktop.
    std::vector<std::string> candidates{folder + "/applications/" + id};
    std::string sub = id;
    // Each dash is replaced in a fresh copy, so every candidate has one slash: "a-b-c.desktop"
    // also tries "a/b-c.desktop" and "a-b/c.desktop".
    for (size_t dash = sub.find('-'); dash != std::string::npos; dash = sub.find('-', dash + 1)) {
      std::string s = sub;
      s[dash] = '/';
      candidates.push_back(folder + "/applications/" + s);
    }
    for (const std::string& file : candidates) {
      std::ifstream in(file);
      if (!in) continue;
      std::string line;
      bool inEntry = false;
      while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
          // Only the main group counts; an Exec line in another group, such as that of an
          // additional action, is passed over.
          inEntry = line.rfind("[Desktop Entry]", 0) == 0;
          continue;
        }
        if (!inEntry || line.rfind("Exec", 0) != 0) continue;
        size_t eq = line.find('=');
        std::string key = line.substr(0, eq);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        // The prefix test above also lets longer keys through, so the whole key is compared once
        // the blanks before '=' are gone.
        if (eq == std::string::npos || key != "Exec") continue;
        std::string raw = line.substr(eq + 1);
        while (!raw.empty() && raw.front() == ' ') raw.erase(0, 1);
        // This undoes only the first of two escape layers. The file's text \\$ becomes \$ here,
        // and GuiExecLineArguments then makes it $ inside quotes.
        std::string value;
        for (size_t i = 0; i < raw.size(); ++i) {
          if (raw[i] != '\\' || i + 1 >= raw.size()) {
            value += raw[i];
            continue;
          }
          char c = raw[++i];
          switch (c) {
            case 's': value += ' '; break;
            case 'n': value += '\n'; break;
            case 't': value += '\t'; break;
            case 'r': value += '\r'; break;
            case '\\': value += '\\'; break;
            default:  // the Exec line's own escapes, undone by its parser
              value += '\\';
              value += c;
          }
        }
        return value;
      }
    }
  }
  return std::nullopt;
}

}  // namespace

GuiExternalAppHooks& GuiExternalApps() {
  static GuiExternalAppHooks hooks;
  return hooks;
}

// Splits at blanks, then reads each argument either as quoted or as bare. With the path
// /d/U0-1a.pdf, the line "viewer --new %f" gives viewer, --new and /d/U0-1a.pdf, and "viewer
// --new" gives the same because the path is appended. An unclosed quote, or text directly after a
// closing quote, makes the whole result empty.
std::vector<std::string> GuiExecLineArguments(const std::string& exec, const std::string& path) {
  std::vector<std::string> args;
  bool fileGiven = false;
  size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i >= exec.size()) break;
    std::string arg;
    bool keep = false;  // a quoted empty argument stays
    if (exec[i] == '"') {
      keep = true;
      ++i;
      bool closed = false;
      while (i < exec.size()) {
        char c = exec[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i < exec.size()) c = exec[i++];
        arg += c;
      }
      if (!closed) return {};
      if (i < exec.size() && exec[i] != ' ') return {};
    } else {
      while (i < exec.size() && exec[i] != ' ') {
        char c = exec[i++];
        // Field codes are replaced only outside quotes. Any other code adds nothing, so an
        // argument made of "%i" alone stays empty and is dropped, while a '%' at the very end of
        // the line is kept as it is.
        if (c == '%' && i < exec.size()) {
          char code = exec[i++];
          if (code == '%') {
            arg += '%';
          } else if (code == 'f' || code == 'F' || code == 'u' || code == 'U') {
            arg += path;
            fileGiven = true;
            keep = true;
          }
          continue;
        }
        // These characters are reserved and valid only inside quotes, so a bare one rejects the
        // line.
        if (c == '"' || c == '\'' || c == '\\' || c == '`' || c == '$') return {};
        arg += c;
      }
    }
    if (!arg.empty() || keep) args.push_back(arg);
  }
  if (args.empty()) return {};
  if (!fileGiven) args.push_back(path);
  return args;
}

// Asks for the file's type, then for the desktop entry of that type, then reads its Exec line.
// Each step needs the one before it, and a missing answer at any point means no association.
std::optional<std::vector<std::string>> GuiAssociatedCommand(const std::string& path) {
  std::string type = firstLine({"xdg-mime", "query", "filetype", path});
  if (type.empty()) return std::nullopt;
  std::string id = firstLine({"xdg-mime", "query", "default", type});
  std::optional<std::string> exec = execOf(id);
  if (!exec) return std::nullopt;
  std::vector<std::string> args = GuiExecLineArguments(*exec, path);
  if (args.empty()) return std::nullopt;
  return args;
}

void GuiInitExternalFiles() {
  Table& t = table();
  {
    std::lock_guard lock(t.mutex);
    t.entries.fill(Entry());
    t.count = 0;
  }
  ostrell::Registry user(ostrell::Hive::User);
  const std::string key = filesKey();
  // The key is created first so that later calls of listForNextStart have a place to write to.
  user.createKey(key);
  std::optional<std::vector<ostrell::RegistryValueInfo>> values = user.enumValues(key);
  if (!values) return;
  // A file that is already missing counts as deleted, so its value goes as well and the list does
  // not keep dead paths.
  for (const ostrell::RegistryValueInfo& v : *values)
    if (deleteFile(v.name)) user.deleteValue(key, v.name);
}

std::vector<std::string> GuiListedExternalFiles() {
  std::vector<std::string> names;
  ostrell::Registry user(ostrell::Hive::User);
  if (auto values = user.enumValues(filesKey()))
    for (const ostrell::RegistryValueInfo& v : *values) names.push_back(v.name);
  return names;
}

std::string GuiMakeExternalFileName(const std::string& folder, const char* extension) {
  // The extension comes from the archive: a separator would place the file
  // elsewhere and a dot would change its type.
  if (extension == nullptr || *extension == '\0') return {};
  for (const char* p = extension; *p != '\0'; ++p)
    if (!std::isalnum(static_cast<unsigned char>(*p))) return {};
  const unsigned pid = static_cast<unsigned>(::getpid());
  for (int n = 0; n < kGuiMostExternalNames; ++n) {
    char name[32];
    // With process 6699 the first name tried for "pdf" is U0-1a2b.pdf, as the process number is
    // written in hexadecimal.
    std::snprintf(name, sizeof name, "U%d-%x.", n, pid);
    std::string path = folder + name + extension;
    struct stat st;
    // lstat does not follow links, so a dangling link also counts as taken. A failure other than
    // "does not exist" leaves the name unused too.
    if (::lstat(path.c_str(), &st) != 0 && errno == ENOENT) return path;
  }
  return {};
}

bool GuiOpenInExternalApp(const std::string& path) {
  Table& t = table();
  // The lock is held until the entry is complete. A program that ends at once has its watcher
  // waiting here, instead of looking for an entry that does not exist yet.
  std::lock_guard lock(t.mutex);
  if (t.count >= kGuiMostExternalProcesses) return false;
  // Only the user reads the document, whatever the umask or the move did.
  if (::chmod(path.c_str(), 0600) != 0) return false;
  std::optional<std::vector<std::string>> command;
  if (GuiExternalApps().command) {
    std::vector<std::string> given = GuiExternalApps().command(path);
    // A set hook that answers with nothing means no program; the desktop's association is not
    // asked as a substitute.
    if (!given.empty()) command = std::move(given);
  } else {
    command = GuiAssociatedCommand(path);
  }
  if (!command) return false;
  std::optional<pid_t> pid = spawn(*command);
  if (!pid) return false;
  // The count was below the table's size when checked and the lock has been held since, so the
  // loop is sure to find a free entry.
  Entry* free = nullptr;
  for (Entry& e : t.entries)
    if (e.process < 0) {
      free = &e;
      break;
    }
  free->process = *pid;
  free->command = commandOf(*command, path);
  free->started = Clock::now();
  free->files = {path};
  ++t.count;
  // The watcher starts under the mutex, so its release finds the entry.
  std::thread(watch, *pid).detach();
  return true;
}

void GuiReleaseExternalProcess(pid_t process) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  for (Entry& e : t.entries) {
    if (e.process != process || process < 0) continue;
    // Exactly the limit no longer counts as quick: with 3000 ms, an end after 2999 ms is a
    // hand-over and one after 3000 ms is not.
    bool quick = Clock::now() - e.started < GuiExternalApps().handOverTime;
    releaseEntry(e, quick);
    return;
  }
}

void GuiReleaseExternalProcesses() {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  // The programs go on; their watchers find no entry when they end.
  for (Entry& e : t.entries)
    if (e.process >= 0) releaseEntry(e, false);
}

int GuiExternalProcessCount() {
  std::lock_guard lock(table().mutex);
  return table().count;
}

void GuiInstallExternalApps() {
  GuiRetrievalHooks& retrieval = GuiRetrieval();
  // A hook that is already set stays, so a replacement has to be set before this call.
  if (!retrieval.externalFileName)
    retrieval.externalFileName = [](const char* extension) {
      return GuiMakeExternalFileName(GuiGlobals().dataFolder, extension);
    };
  if (!retrieval.openInExternalApp)
    retrieval.openInExternalApp = [](const std::string& path) { return GuiOpenInExternalApp(path); };
  GuiMainFrameHooks& frame = GuiFrameHooks();
  // The earlier close step is kept and runs first. The capture copies it before the assignment
  // replaces the hook.
  frame.releaseExternalProcesses = [next = frame.releaseExternalProcesses] {
    if (next) next();
    GuiReleaseExternalProcesses();
  };
}
