// The file port: documents are opened, read and written through 16-bit
// handles into one table per process, so the filter never opens a file itself.
#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <filesystem>
#include <set>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "outside/afp/kvx/kvx.h"

namespace {

// Keeps the process's open files in one table and hands out their positions as 16-bit handles,
// with 0 meaning no port. Opening takes a path, or asks for one in a dialog, and fills the lowest
// free slot; the calls that read, write, seek or query resolve the handle through the same lookup,
// and closing frees the slot for reuse. One mutex guards the table and the resource folder list.
// The resource dialogs are separate from the ports: they gather names from those folders and write
// the user's choice into the caller's buffer.
struct OpenPort {
  // A negative descriptor marks the slot as free; find and the slot search in ZYPPortOpen both
  // rely on it.
  int fd = -1;
  std::uint32_t mode = 0;
  // The errno of the last failed call on this port. Later successes do not reset it; only closing
  // or reopening the slot does.
  int error = 0;
  std::string path;
  void* user = nullptr;
};

// Guards gPorts and gResourceFolders. It is not recursive, so no function may call another port
// function while holding it.
std::mutex gMutex;
std::vector<OpenPort> gPorts(1);  // slot 0 is never a port

// The caller must hold gMutex and keep it for as long as it uses the pointer: opening another port
// can grow the vector and move its entries.
OpenPort* find(std::uint16_t port) {
  if (port == 0 || port >= gPorts.size() || gPorts[port].fd < 0) return nullptr;
  return &gPorts[port];
}

// The port's file dialog, for an open without a name: only where a window
// program runs; elsewhere nothing is chosen.
std::string askForFile(void* window, int32_t mode) {
  if (wxTheApp == nullptr || (mode != KVX_PORT_READ && mode != KVX_PORT_WRITE)) return {};
  const long style = mode == KVX_PORT_READ ? wxFD_OPEN | wxFD_FILE_MUST_EXIST : wxFD_SAVE | wxFD_OVERWRITE_PROMPT;
  wxFileDialog dialog(static_cast<wxWindow*>(window), wxEmptyString, wxEmptyString, wxEmptyString,
                      "AFP (*.afp)|*.afp;*.AFP|*|*", style);
  // Cancelling gives an empty string, which ZYPPortOpen turns into handle 0.
  if (dialog.ShowModal() != wxID_OK) return {};
  return std::string(dialog.GetPath().utf8_str());
}

// Folder names separated by semicolons, set by ZYPPortSetResourcePath; read and written under
// gMutex.
std::string gResourceFolders;

// The files in the resource folders that carry one of the extensions, sorted
// and once each: by name without the extension (form definitions, which the
// filter looks up in those folders itself), or by path (resource groups,
// which the filter opens as files).
std::vector<std::string> folderResources(std::initializer_list<const char*> extensions, bool paths) {
  std::set<std::string> found;
  std::string folders;
  {
    // Copied under the lock so that the slow walk through the folders runs without it and does not
    // hold up the ports.
    std::lock_guard lock(gMutex);
    folders = gResourceFolders;
  }
  std::size_t start = 0;
  // For "a;b" the passes take "a" (0 to 1) and "b" (2 to 3); start then becomes 4, past the size
  // of 3, and the loop ends. A trailing semicolon yields one empty piece, which is skipped.
  while (start <= folders.size()) {
    const std::size_t end = std::min(folders.find(';', start), folders.size());
    const std::string folder = folders.substr(start, end - start);
    start = end + 1;
    if (folder.empty()) continue;
    std::error_code ec;
    // The error_code forms do not throw: a folder that cannot be opened or read further just ends
    // its own walk, and the next folder follows.
    for (std::filesystem::directory_iterator it(folder, ec), last; !ec && it != last; it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const std::string ext = it->path().extension().string();
      // Extensions match in either case. Without paths, x.fde and x.fdf both give "x", which the
      // set keeps once.
      for (const char* wanted : extensions)
        if (strcasecmp(ext.c_str(), wanted) == 0) found.insert(paths ? it->path().string() : it->path().stem().string());
    }
  }
  return {found.begin(), found.end()};
}

// The buffer takes at most its size less the terminator, cut at a whole character.
void copyName(const std::string& chosen, char* name) {
  // If the limit falls inside a two-byte character C3 A9, chosen[n] is the A9; the loop steps back
  // one byte, so the C3 is dropped as well and no half character stays.
  std::size_t n = std::min(chosen.size(), static_cast<std::size_t>(KVX_RESOURCE_NAME_SIZE - 1));
  while (n > 0 && n < chosen.size() && (static_cast<unsigned char>(chosen[n]) & 0xC0) == 0x80) --n;
  std::memcpy(name, chosen.data(), n);
  name[n] = '\0';
}

// The current name, the offered names and an edit field for another: 1 when
// OK gave a name other than the current one.
int32_t chooseResource(void* window, char* name, const wxString& title, const wxString& prompt,
                       const std::vector<std::string>& offered) {
  if (wxTheApp == nullptr || name == nullptr) return 0;
  // The bounded length keeps the read inside the buffer even when the name has no terminator.
  const std::string current(name, strnlen(name, KVX_RESOURCE_NAME_SIZE - 1));
  wxDialog dialog(static_cast<wxWindow*>(window), wxID_ANY, title);
  // The dialog takes over the sizer and, as their parent, the controls, so nothing here is deleted
  // by hand.
  auto* sizer = new wxBoxSizer(wxVERTICAL);
  sizer->Add(new wxStaticText(&dialog, wxID_ANY, prompt), 0, wxALL, 8);
  wxArrayString choices;
  for (const auto& n : offered) choices.Add(wxString::FromUTF8(n));
  auto* combo = new wxComboBox(&dialog, wxID_ANY, wxString::FromUTF8(current), wxDefaultPosition, wxSize(280, -1),
                               choices, wxCB_DROPDOWN);
  combo->SetName("name");
  sizer->Add(combo, 0, wxLEFT | wxRIGHT | wxEXPAND, 8);
  sizer->Add(dialog.CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxALL | wxALIGN_RIGHT, 8);
  dialog.SetSizerAndFit(sizer);
  dialog.CentreOnParent();
  if (dialog.ShowModal() != wxID_OK) return 0;
  std::string chosen(combo->GetValue().utf8_str());
  while (!chosen.empty() && chosen.back() == ' ') chosen.pop_back();
  // Trailing blanks are gone by now, so "F1  " typed over "F1" counts as no change. An emptied
  // field does count as one when there was a name: the buffer is cleared and 1 returned.
  if (chosen == current) return 0;
  copyName(chosen, name);
  return 1;
}

}  // namespace

extern "C" {

int32_t ZYPPortsInit(void*) { return 1; }

// Closes what is still open and shrinks the table to slot 0, so earlier handles find nothing until
// new ports are opened.
int32_t ZYPPortsTerm(void*) {
  std::lock_guard lock(gMutex);
  for (auto& p : gPorts)
    if (p.fd >= 0) ::close(p.fd);
  gPorts.assign(1, OpenPort{});
  return 1;
}

uint32_t ZYPPortOpen(void* window, int32_t flags, const char* path, int32_t mode) {
  if (path == nullptr || *path == '\0') {
    // The dialog runs before the lock is taken; other ports stay usable while the user chooses.
    // The call below repeats the open with a name that is not empty, so it goes no deeper than one
    // level.
    const std::string chosen = askForFile(window, mode);
    return chosen.empty() ? 0 : ZYPPortOpen(window, flags, chosen.c_str(), mode);
  }
  // A mode other than read or write leaves -1 here and ends as a failed open.
  int fd = -1;
  if (mode == KVX_PORT_READ)
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  else if (mode == KVX_PORT_WRITE)
    fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return 0;
  std::lock_guard lock(gMutex);
  // The lowest free slot is reused: with 1, 2 and 3 open and 2 closed, the next open returns 2. A
  // caller must therefore forget a handle once it has closed it.
  std::size_t slot = 1;
  while (slot < gPorts.size() && gPorts[slot].fd >= 0) ++slot;
  // The other calls take the handle as 16 bits, so slot 65535 is the last that can be named.
  if (slot > 0xFFFF) {
    ::close(fd);
    return 0;
  }
  if (slot == gPorts.size()) gPorts.emplace_back();
  gPorts[slot] = OpenPort{fd, static_cast<std::uint32_t>(mode), 0, path};
  return static_cast<uint32_t>(slot);
}

int32_t ZYPPortClose(uint16_t port) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr) return 0;
  ::close(p->fd);
  *p = OpenPort{};
  return 1;
}

// Returns the bytes read, which may be fewer than asked for, 0 at the end of the file and -1 on
// failure.
int32_t ZYPPortRead(uint16_t port, void* buffer, int32_t length) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr || buffer == nullptr || length < 0) return -1;
  ssize_t n;
  do n = ::read(p->fd, buffer, static_cast<std::size_t>(length));
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    p->error = errno;
    return -1;
  }
  return static_cast<int32_t>(n);
}

int32_t ZYPPortWrite(uint16_t port, const void* buffer, int32_t length) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr || buffer == nullptr || length < 0) return -1;
  const char* bytes = static_cast<const char*>(buffer);
  int32_t done = 0;
  // The system may take only part: of 10 bytes it may accept 4, and the next pass offers the other
  // 6. After a failure -1 is returned even if earlier parts were written.
  while (done < length) {
    ssize_t n = ::write(p->fd, bytes + done, static_cast<std::size_t>(length - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      p->error = errno;
      return -1;
    }
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t ZYPPortSeek(uint16_t port, int64_t offset, int32_t origin) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr || origin < 0 || origin > 2) return -1;
  const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
  off_t at = ::lseek(p->fd, static_cast<off_t>(offset), whence);
  if (at < 0) {
    p->error = errno;
    return -1;
  }
  return static_cast<int64_t>(at);
}

// A handle that is not open reports EBADF, so it differs from an open port without an error, which
// gives 0.
int32_t ZYPPortGetError(uint16_t port) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  return p != nullptr ? p->error : EBADF;
}

uint32_t ZYPPortGetMask(uint16_t port) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  return p != nullptr ? p->mode : 0;
}

// Reads up to and including a line break. With size 5, "abcdef" and a line break come as "abcd"
// and then "ef" with the break. Null means that nothing was read.
char* ZYPPortGetS(uint16_t port, char* buffer, int32_t size) {
  if (buffer == nullptr || size < 2) return nullptr;
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr) return nullptr;
  int32_t n = 0;
  // One byte at a time, so the file position stays right behind the line and ZYPPortRead or
  // ZYPPortSeek can follow.
  while (n < size - 1) {
    char c;
    ssize_t r = ::read(p->fd, &c, 1);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) p->error = errno;
    if (r <= 0) break;
    buffer[n++] = c;
    if (c == '\n') break;
  }
  buffer[n] = '\0';
  return n > 0 ? buffer : nullptr;
}

// Returns the full length of the path whatever was copied: a 20-byte path with size 8 gives 7
// bytes, a terminator and 20. A null buffer only asks for the length.
int32_t ZYPPortGetAssocFile(uint16_t port, char* buffer, int32_t size) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr) return -1;
  if (buffer != nullptr && size > 0) {
    const std::size_t n = std::min(p->path.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, p->path.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(p->path.size());
}

// The pointer is only stored; closing the port drops it without freeing anything.
int32_t ZYPPortSetUser(uint16_t port, void* user) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  if (p == nullptr) return 0;
  p->user = user;
  return 1;
}

void* ZYPPortGetUser(uint16_t port) {
  std::lock_guard lock(gMutex);
  OpenPort* p = find(port);
  return p != nullptr ? p->user : nullptr;
}

int32_t ZYPPortPreferDlg(void*) { return 0; }
int32_t ZYPPortSetResourcePath(const char* folders) {
  std::lock_guard lock(gMutex);
  gResourceFolders = folders != nullptr ? folders : "";
  return 1;
}

// Offers the inline names first, in their given order, then the sorted names from the folders; a
// name met in both is listed once, at its inline place.
int32_t ZYPPortFormdefDlg(int32_t, void* window, char* name, const char* const* inlineNames) {
  std::vector<std::string> offered;
  std::set<std::string> seen;
  if (inlineNames != nullptr)
    for (int i = 0; i < KVX_INLINE_FORMDEFS; ++i)
      if (inlineNames[i] != nullptr && seen.insert(inlineNames[i]).second) offered.emplace_back(inlineNames[i]);
  for (auto& n : folderResources({".fde", ".fdf"}, false))
    if (seen.insert(n).second) offered.push_back(std::move(n));
  return chooseResource(window, name, "Form Definition", "Form definition for the next open of the document:", offered);
}

int32_t ZYPPortResGrpDlg(int32_t, void* window, char* name) {
  return chooseResource(window, name, "Resource Group", "Resource group for the next open of the document:",
                        folderResources({".res", ".rsg"}, true));
}

}  // extern "C"
