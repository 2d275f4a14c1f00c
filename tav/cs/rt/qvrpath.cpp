// Install folders, the program table, and the temporary and print folders.
#include "tav/cs/rt/qvrpath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "platform/os/install_dir.h"
#include "platform/os/product_name.h"
#include "platform/os/temp_file.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::rt {
namespace {

// Answers where programs, configuration, temporary files and print files lie, and creates work
// files there. The C++ functions in the middle build whole paths as strings; an empty string or an
// empty optional means there is no answer. The extern "C" functions at the end run them inside
// noThrow and copy the result into the caller's buffer through put and its two variants. Temporary
// and print folders both come from folderFromList, which workFileName then joins with baseName. No
// state is kept between calls: the environment and the install folder are asked again each time.
enum class Folder { Program, Config };

struct ProgramRow {
  const char* file;  // the product's name; nullptr for the folder itself
  Folder folder;
};

// Rows are found by position, so their order must follow the QVR_PROG_ constants. A row left out
// at the end would still compile, as a Program row with a null file name.
constexpr std::array<ProgramRow, QVR_PROG_COUNT> kProgramTable{{
    {"QVRVORN.EXE", Folder::Program},
    {"QVRADMIN.EXE", Folder::Program},
    {nullptr, Folder::Config},
    {"QVRLOAD.EXE", Folder::Program},
    {"QVRLOG.BAT", Folder::Program},
    {"QVRPDOCI.EXE", Folder::Program},
    {"QVRPPRNT.EXE", Folder::Program},
    {"QVRPRT.BAT", Folder::Program},
    {"QVRUFAX.DLL", Folder::Program},
    {"QVRUSDOC.DLL", Folder::Program},
    {"QVRUSEC.DLL", Folder::Program},
    {"QVRUSMXC.DLL", Folder::Program},
    {"QVRUSXCT.DLL", Folder::Program},
    {"QVRVIEW.EXE", Folder::Program},
}};

// The folder the system gives for temporary files when none is configured.
std::string systemTempFolder() {
  const char* dir = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset, which also keeps back() below from being called on an empty
  // string.
  std::string folder = dir != nullptr && *dir != '\0' ? dir : "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// Treats an empty variable like an unset one, so callers fall through to their next choice. The
// pointer leads into the environment itself, so copy the text before anything changes the
// environment.
const char* envText(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

bool exists(const std::string& path) {
  struct stat st{};
  return QvrOs_Stat64(path.c_str(), &st) == 0;
}

// Copies a whole text into the caller's buffer; a text that does not fit
// leaves the empty text (a cut path would name another file).
bool put(const std::string& text, char* out, uint32_t size) {
  if (out == nullptr || size == 0) return false;
  // The terminating zero needs a byte too: a buffer of 261 bytes takes at most 260 characters.
  if (text.size() >= size) {
    out[0] = '\0';
    return false;
  }
  std::memcpy(out, text.c_str(), text.size() + 1);
  return true;
}

// An empty text and one that does not fit both give 0; programPath relies on this to report a row
// outside the table.
uint32_t putLength(const std::string& text, char* out, uint32_t size) {
  return put(text, out, size) ? static_cast<uint32_t>(text.size()) : 0;
}

char* putOrNone(const std::optional<std::string>& text, char* out, uint32_t size) {
  if (text && put(*text, out, size)) return out;
  if (out != nullptr && size > 0) out[0] = '\0';
  return nullptr;
}

bool safeNamePart(const char* part) { return part == nullptr || std::strchr(part, '/') == nullptr; }

// Process 12 and thread 34 with name "a" and extension "txt" give "QVR.12.34.a.txt". A null or
// empty part is dropped together with its dot.
std::string baseName(const char* name, const char* extension) {
  std::string file = "QVR." + std::to_string(QvrOs_GetProcessId()) + "." +
                     std::to_string(static_cast<int64_t>(QvrOs_GetThreadId()));
  if (name != nullptr && *name != '\0') (file += '.') += name;
  if (extension != nullptr && *extension != '\0') (file += '.') += extension;
  return file;
}

// Keeps exceptions, such as a failed string allocation, from crossing into C callers; they get the
// fallback value instead.
template <class Fn>
auto noThrow(Fn&& fn, decltype(fn()) fallback) -> decltype(fn()) {
  try {
    return fn();
  } catch (...) {
    return fallback;
  }
}

}  // namespace

std::string moduleFolder() {
  std::string folder = ostrell::os::installDir().string();
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder;
}

std::string installFolder() {
  std::string folder = moduleFolder();
  // With "/opt/x/bin/" and no "locale" entry in it, the code below answers "/opt/x/".
  if (exists(folder + "locale")) return folder;
  // The parent: cut after the separator that precedes the last folder name.
  std::string_view view(folder);
  // Without dropping the final '/', rfind would find that one and return the same folder. For "/"
  // nothing is left to search, so the root is its own parent.
  view.remove_suffix(1);
  std::size_t slash = view.rfind('/');
  if (slash == std::string_view::npos) return folder;
  return folder.substr(0, slash + 1);
}

std::string configFolder() { return installFolder() + "config/"; }
std::string localeFolder() { return installFolder() + "locale/"; }

std::string programPath(int index) {
  if (index < 0 || index >= QVR_PROG_COUNT) return {};
  const ProgramRow& row = kProgramTable[static_cast<std::size_t>(index)];
  // Must come before the file name is used, because the config row has none.
  if (row.folder == Folder::Config) return configFolder();
  return moduleFolder() + ostrell::os::platformFileName(row.file);
}

std::optional<std::string> folderFromList(int index, const char* list) {
  if (index < 0) return std::nullopt;
  bool fromTemp = false;
  std::string text;
  if (list == nullptr) {
    const char* temp = envText("TEMP");
    if (temp == nullptr) temp = envText("TMP");
    if (temp == nullptr) {
      if (index > 1) return std::nullopt;
      // Index 0 and 1 give the same text here, already ending in '/'.
      return systemTempFolder();
    }
    text = temp;
    fromTemp = true;
  } else {
    text = list;
  }
  // Index 0 hands back the whole text, separators included, before any splitting or check for
  // emptiness.
  if (index == 0) return text;

  std::string_view entry;
  if (fromTemp) {
    if (index > 1) return std::nullopt;
    // TEMP or TMP names a single folder, so a ';' inside it is kept as part of the name.
    entry = text;
  } else {
    std::string_view rest(text);
    // For "/a;/b" and index 2, the first pass sees "/a" and cuts it off with its ';', and the
    // second takes "/b". Index 3 finds no further ';' and gives nothing. The index is compared
    // before the end of the list is tested, otherwise the last entry could not be reached.
    for (int n = 1;; ++n) {
      std::size_t semi = rest.find(';');
      std::string_view part = rest.substr(0, semi);
      if (n == index) {
        entry = part;
        break;
      }
      if (semi == std::string_view::npos) return std::nullopt;
      rest.remove_prefix(semi + 1);
    }
  }
  // An empty entry would make the work files land in the root folder.
  if (entry.empty()) return std::nullopt;
  std::string folder(entry);
  if (folder.back() != '/') folder += '/';
  return folder;
}

// An unset or empty QVR_TMP arrives as null, which is what starts the search through TEMP and TMP.
std::optional<std::string> tempFolder() { return folderFromList(1, envText("QVR_TMP")); }

std::optional<std::string> printFolder(int index) { return folderFromList(index, envText("QVR_PRINT_PATH")); }

// The index matters only for print files; temporary files use entry 1 whatever is passed.
std::optional<std::string> workFileName(bool print, int index, const char* name, const char* extension) {
  if (!safeNamePart(name) || !safeNamePart(extension)) return std::nullopt;
  std::optional<std::string> folder = print ? printFolder(index) : tempFolder();
  if (!folder) return std::nullopt;
  return *folder + baseName(name, extension);
}

}  // namespace ostrell::rt

using namespace ostrell::rt;

extern "C" {

void QvrPath_GetModuleFolder(char* out, uint32_t size) {
  // There is no return value to signal failure, so an exception must also leave the empty text.
  if (!noThrow([&] { return put(moduleFolder(), out, size); }, false) && out != nullptr && size > 0) out[0] = '\0';
}

void QvrPath_GetProgramFolder(char* out, uint32_t size) { QvrPath_GetModuleFolder(out, size); }

void QvrPath_GetExitFolder(char* out, uint32_t size) { QvrPath_GetModuleFolder(out, size); }

uint32_t QvrPath_GetInstallFolder(char* out, uint32_t size) {
  return noThrow([&] { return putLength(installFolder(), out, size); }, 0u);
}

uint32_t QvrPath_GetConfigFolder(char* out, uint32_t size) {
  return noThrow([&] { return putLength(configFolder(), out, size); }, 0u);
}

uint32_t QvrPath_GetLocaleFolder(char* out, uint32_t size) {
  return noThrow([&] { return putLength(localeFolder(), out, size); }, 0u);
}

uint32_t QvrPath_GetProgramPath(int index, char* out, uint32_t size) {
  return noThrow([&] { return putLength(programPath(index), out, size); }, 0u);
}

char* QvrPriv_GetTempFolder(char* out, uint32_t size) {
  return noThrow([&] { return putOrNone(tempFolder(), out, size); }, static_cast<char*>(nullptr));
}

char* QvrPriv_GetPrintFolder(char* out, uint32_t size, int index) {
  return noThrow([&] { return putOrNone(printFolder(index), out, size); }, static_cast<char*>(nullptr));
}

char* QvrPriv_GetFolderFromList(char* out, uint32_t size, int index, const char* list) {
  return noThrow([&] { return putOrNone(folderFromList(index, list), out, size); }, static_cast<char*>(nullptr));
}

char* QvrPriv_MakeWorkFileName(char* out, uint32_t size, int printFlag, int index, const char* name,
                               const char* extension) {
  return noThrow([&] { return putOrNone(workFileName(printFlag != 0, index, name, extension), out, size); },
                 static_cast<char*>(nullptr));
}

char* QvrPriv_MakeTempName(char* out, uint32_t size, const char* name, const char* extension) {
  return QvrPriv_MakeWorkFileName(out, size, 0, 0, name, extension);
}

char* QvrPriv_MakePrintFileName(char* out, uint32_t size, int index, const char* name, const char* extension) {
  return QvrPriv_MakeWorkFileName(out, size, 1, index, name, extension);
}

int QvrPriv_CreateWorkFile(char* out, uint32_t size, int printFlag, int index, const char* name,
                           const char* extension) {
  return noThrow(
      [&]() -> int {
        // Cleared first, so that the early -1 returns leave the empty text.
        if (out != nullptr && size > 0) out[0] = '\0';
        std::optional<std::string> path = workFileName(printFlag != 0, index, name, extension);
        // The length is checked before creating anything; otherwise a file could be left behind
        // whose name the caller never learns.
        if (!path || out == nullptr || path->size() >= size) return -1;
        if (auto fd = ostrell::os::createExclusive(*path)) {
          put(*path, out, size);
          // The caller now owns the descriptor and must close it.
          return fd->release();
        }
        // errno is read before any other call can change it. Only a name already taken leads to a
        // second try; other errors, such as a missing folder, end here.
        if (errno != EEXIST) return -1;
        // The foreseeable name is taken (a leftover, or planted): keep away
        // from it and make a name nobody can guess, keeping the extension.
        std::string folder = path->substr(0, path->rfind('/') + 1);
        // The extension is left out here and passed as the suffix, so the random part falls
        // between "QVR.12.34.a." and ".txt".
        std::string prefix = baseName(name, nullptr) + ".";
        std::string suffix = extension != nullptr && *extension != '\0' ? std::string(".") + extension : "";
        auto temp = ostrell::os::createTempFile(folder, prefix, suffix);
        // The random part makes this path longer than the one measured above, so it may not fit
        // even though that one did.
        if (!temp || !put(temp->path.string(), out, size)) {
          // The file exists by now, and without its path the caller could not remove it.
          if (temp) ::unlink(temp->path.c_str());
          return -1;
        }
        return temp->fd.release();
      },
      -1);
}

}  // extern "C"
