// The mail session over the desktop's mail composer.
#include "platform/mapi/mapi.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <system_error>

#include "platform/os/process.h"

namespace ostrell::mapi {

namespace fs = std::filesystem;

namespace {

// The longest single argument the kernel passes to a program, with its zero.
constexpr size_t kMostArgument = 32 * 4096;

// Exit codes of xdg-email.
constexpr int kExitSyntax = 1;
constexpr int kExitFileMissing = 2;
constexpr int kExitToolMissing = 3;
constexpr int kExitFileUnreadable = 5;

struct NamedResult {
  int code;
  const char* name;
};
constexpr NamedResult kNames[] = {
    {kAmbiguousRecipient, "MAPI_E_AMBIGUOUS_RECIPIENT"},
    {kAttachmentNotFound, "MAPI_E_ATTACHMENT_NOT_FOUND"},
    {kAttachmentOpenFailure, "MAPI_E_ATTACHMENT_OPEN_FAILURE"},
    {kBadRecipType, "MAPI_E_BAD_RECIPTYPE"},
    {kInsufficientMemory, "MAPI_E_INSUFFICIENT_MEMORY"},
    {kInvalidRecips, "MAPI_E_INVALID_RECIPS"},
    {kLoginFailure, "MAPI_E_LOGIN_FAILURE"},
    {kTextTooLarge, "MAPI_E_TEXT_TOO_LARGE"},
    {kTooManyFiles, "MAPI_E_TOO_MANY_FILES"},
    {kTooManyRecipients, "MAPI_E_TOO_MANY_RECIPIENTS"},
    {kUnknownRecipient, "MAPI_E_UNKNOWN_RECIPIENT"},
};

// An empty TMPDIR counts as unset; used as a path it would put the mail folders into the current
// folder.
fs::path tempRoot() {
  const char* dir = std::getenv("TMPDIR");
  return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path("/tmp");
}

// The folders are named for the process that made them, so that what a
// program killed before its session ended left behind can be told.
constexpr std::string_view kFolderPrefix = "ostrell-mail-";

// A new folder of mode 0700 that only this session uses.
bool makePrivateFolder(fs::path& out) {
  // mkdtemp replaces the six X's in place, so pattern holds the real folder name afterwards. The
  // process id before the last dash is what sweepDeadSessions reads back. On failure out keeps its
  // old value.
  std::string pattern = (tempRoot() / (std::string(kFolderPrefix) + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return false;
  out = pattern;
  return true;
}

// Removes this user's folders of programs that are gone: the copies of the
// documents they attached would otherwise stay for good.
void sweepDeadSessions() {
  std::error_code ec;
  for (fs::directory_iterator it(tempRoot(), ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, kFolderPrefix.size(), kFolderPrefix) != 0) continue;
    const char* digits = name.c_str() + kFolderPrefix.size();
    char* after = nullptr;
    // For "ostrell-mail-4711-ab12Cd" digits starts at "4711", pid becomes 4711 and after stops at
    // the dash. Zero and negative ids must not reach kill, which takes them for process groups.
    const long pid = std::strtol(digits, &after, 10);
    if (after == digits || *after != '-' || pid <= 0 || pid == static_cast<long>(::getpid())) continue;
    // lstat does not follow a symbolic link, so a link bearing such a name is skipped, as is a
    // folder owned by another user.
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    // Signal 0 is only checked, not delivered. ESRCH alone means that the process is gone; EPERM
    // means it runs under another user. If the id has been reused, the folder stays until a later
    // logon.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

// Copies from into a new file to (O_EXCL, 0600).
bool copyFile(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      ok = false;
      break;
    }
    // write may take less than it was given: after 4096 of 65536 bytes the next call starts at
    // buffer + 4096 with 61440 left.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<size_t>(n - done));
      if (w <= 0) {
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  ::close(in);
  // close can report a write error that surfaced late, so its result counts as well.
  if (::close(out) != 0) ok = false;
  return ok;
}

int mapExit(int status) {
  switch (status) {
    case 0: return kSuccess;
    case kExitFileMissing: return kAttachmentNotFound;
    case kExitFileUnreadable: return kAttachmentOpenFailure;
    case kExitSyntax:
    case kExitToolMissing:
    default: return kFailure;
  }
}

}  // namespace

const char* resultName(int result) {
  for (const NamedResult& n : kNames)
    if (n.code == result) return n.name;
  return "MAPI_E_FAILURE";
}

bool mailProgramInstalled() { return os::findProgram(kMailProgram).has_value(); }

std::string safeFileName(const std::string& name) {
  std::string out = name;
  // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative, fall under
  // 0x20 and turn into '_'.
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '_';
  if (out.empty() || out == "." || out == "..") return "attachment";
  return out;
}

Session::~Session() {
  std::error_code ec;
  for (const fs::path& folder : folders_) fs::remove_all(folder, ec);
}

int Session::logon(std::unique_ptr<Session>& out) {
  // Resetting first ends a session the caller still held in out, folders included, and leaves null
  // when the logon fails.
  out.reset();
  if (!mailProgramInstalled()) return kLoginFailure;
  sweepDeadSessions();
  out.reset(new Session());
  return kSuccess;
}

int Session::sendMail(const Message& message) {
  // The zero that ends an argument counts too: 32 * 4096 is 131072, so 131071 bytes is the longest
  // text that passes.
  if (message.text.size() >= kMostArgument || message.subject.size() >= kMostArgument) return kTextTooLarge;
  std::vector<std::string> argv{kMailProgram, "--utf8"};
  if (!message.subject.empty()) {
    argv.push_back("--subject");
    argv.push_back(message.subject);
  }
  if (!message.text.empty()) {
    argv.push_back("--body");
    argv.push_back(message.text);
  }
  if (!message.files.empty()) {
    fs::path folder;
    if (!makePrivateFolder(folder)) return kFailure;
    // Recorded before anything is put into it, so that the early returns below still leave the
    // folder to the destructor.
    folders_.push_back(folder);
    int index = 0;
    for (const FileAttachment& file : message.files) {
      std::error_code ec;
      const fs::file_status st = fs::status(file.path, ec);
      if (ec || !fs::is_regular_file(st)) return kAttachmentNotFound;
      if (::access(file.path.c_str(), R_OK) != 0) return kAttachmentOpenFailure;
      // Two files both named report.txt become 1/report.txt and 2/report.txt, so neither has to be
      // renamed.
      const fs::path own = folder / std::to_string(++index);
      if (!fs::create_directory(own, ec) || ec) return kFailure;
      fs::permissions(own, fs::perms::owner_all, ec);
      const std::string shown = safeFileName(file.name.empty() ? file.path.filename().string() : file.name);
      const fs::path target = own / shown;
      // A hard link cannot cross file systems, for example; the copy takes over then.
      fs::create_hard_link(file.path, target, ec);
      if (ec && !copyFile(file.path, target)) return kAttachmentOpenFailure;
      argv.push_back("--attach");
      argv.push_back(target.string());
    }
  }
  const int status = os::runProgram(argv);
  if (status < 0) return kFailure;
  return mapExit(status);
}

}  // namespace ostrell::mapi
