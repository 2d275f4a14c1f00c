// Socket folder, peer credentials, the connect probe and event pumping.
#include "platform/dde/dde_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/string.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/dde/dde.h"

namespace ostrell::dde {

namespace {

// Empty when path is a real folder of this user that nobody else may enter,
// else why it is not. lstat, so a link to such a folder does not pass.
std::string PrivateFolderProblem(const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return path + " is not a folder";
  // Another user's folder, or one others may enter, would let them reach or
  // plant the services, or swap the folder for their own.
  if (st.st_uid != geteuid()) return path + " belongs to another user";
  if ((st.st_mode & 077) != 0) return path + " is open to other users";
  return {};
}

}  // namespace

std::string SocketFolder(std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why + "; no conversation goes through it";
    return std::string();
  };
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A runtime folder that is not there (left set by another session) counts
  // as none: the program would otherwise offer no service and not start.
  struct stat given {};
  if (runtime != nullptr && *runtime != '\0' && stat(runtime, &given) != 0 && errno == ENOENT) runtime = nullptr;
  std::string base = runtime != nullptr && *runtime != '\0' ? runtime : "/tmp/ostrell-dde-" + std::to_string(geteuid());
  if (runtime == nullptr || *runtime == '\0') {
    // Without a runtime folder the user's own folder under /tmp stands in.
    // Anyone may make that name first, so it counts only as this user's
    // private folder; /tmp's sticky bit then keeps others from swapping it.
    if (mkdir(base.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot make " + base);
    if (std::string problem = PrivateFolderProblem(base); !problem.empty()) return fail(problem);
  }
  std::string folder = base + "/ostrell-dde";
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail("cannot make " + folder);
  if (std::string problem = PrivateFolderProblem(folder); !problem.empty()) return fail(problem);
  return folder;
}

bool SameName(const std::string& a, const std::string& b) {
  return detail::Lower(a) == detail::Lower(b);
}

namespace detail {

std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string ServicePath(const std::string& folder, const std::string& service) {
  std::string name = Lower(service);
  // A service name is one file name in the folder, never a path.
  for (char& c : name)
    if (c == '/' || c == '\0') c = '_';
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return folder + "/" + name;
}

void Wipe(std::string& text) { explicit_bzero(text.data(), text.size()); }

void Wipe(const wxString& text) {
  // wx keeps the text in a wide string of its own, which wc_str() shows.
  if (!text.empty()) Wipe(text.wc_str(), text.length() * sizeof(wchar_t));
}

void Wipe(const void* data, size_t size) {
  if (data != nullptr && size != 0) explicit_bzero(const_cast<void*>(data), size);
}

bool PeerIsSameUser(int fd) {
  struct ucred cred {};
  socklen_t length = sizeof cred;
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) != 0 || length != sizeof cred) return false;
  return cred.uid == geteuid();
}

void PumpOnce(int ms) {
  wxAppConsole* app = wxAppConsole::GetInstance();
  if (app == nullptr) {
    if (ms > 0) usleep(static_cast<useconds_t>(ms) * 1000);
    return;
  }
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  std::unique_ptr<wxEventLoopBase> temporary;
  std::unique_ptr<wxEventLoopActivator> activator;
  if (loop == nullptr) {
    temporary.reset(app->GetTraits()->CreateEventLoop());
    activator = std::make_unique<wxEventLoopActivator>(temporary.get());
    loop = temporary.get();
  }
  app->ProcessPendingEvents();
  if (loop->Pending()) loop->Dispatch();
  else if (ms > 0) loop->DispatchTimeout(static_cast<unsigned long>(ms));
  app->ProcessPendingEvents();
}

bool ProbeService(const std::string& path, int timeoutMs, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return false;
  };
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return fail("service path too long");
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail("no socket");
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  const int connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  if (connected != 0 && errno != EINPROGRESS && errno != EAGAIN) return fail("no such service");
  // Nothing goes to a service that another user runs, not even the probe.
  if (connected == 0 && !PeerIsSameUser(fd)) return fail(kOtherUsersService);
  // The conversation layer's hand-shake: the connect code and the topic with
  // its length; every server refuses the probe topic and answers at once.
  const std::string topic = kProbeTopic;
  std::string message(1, '\x0a');
  const uint32_t length = static_cast<uint32_t>(topic.size());
  for (int shift = 0; shift < 32; shift += 8) message.push_back(static_cast<char>((length >> shift) & 0xff));
  message += topic;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  size_t sent = 0;
  while (true) {
    if (sent < message.size()) {
      ssize_t n = send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
      if (n > 0) sent += static_cast<size_t>(n);
      else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != ENOTCONN) return fail("no such service");
    } else {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        char byte = 0;
        ssize_t n = recv(fd, &byte, 1, 0);
        if (n == 1) return true;
        return fail("the service closed the connection");
      }
    }
    if (std::chrono::steady_clock::now() >= deadline) return fail("the service does not answer");
    // A server in this process answers only while its events are handled.
    PumpOnce(10);
  }
}

}  // namespace detail
}  // namespace ostrell::dde
