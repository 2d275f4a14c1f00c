// The server: one listening socket per service, each guarded by a lock so
// that a second process cannot silently take the path over; conversations
// accepted only from the same user.
#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <wx/ipc.h>
#include <wx/app.h>
#include <wx/debug.h>
#include <wx/log.h>
#include <wx/snglinst.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/dde/dde_socket.h"

namespace ostrell::dde {
namespace {

class ServerConnection;

// The accepted sockets of this process that are bound to path and not yet
// held by a conversation: wx hands the new conversation its socket only
// after the owner has accepted it, so the peer is checked here.
std::vector<int> unclaimedSockets(const std::string& path, const std::set<int>& claimed) {
  std::vector<int> found;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  while (dirent* entry = readdir(dir)) {
    char* end = nullptr;
    long fd = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || fd == dirfd(dir)) continue;
    struct stat st {};
    if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISSOCK(st.st_mode)) continue;
    int listening = 0;
    socklen_t length = sizeof listening;
    if (getsockopt(static_cast<int>(fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening != 0)
      continue;
    sockaddr_un local{};
    socklen_t size = sizeof local;
    if (getsockname(static_cast<int>(fd), reinterpret_cast<sockaddr*>(&local), &size) != 0 ||
        local.sun_family != AF_UNIX)
      continue;
    if (std::strncmp(local.sun_path, path.c_str(), sizeof local.sun_path) != 0) continue;
    if (claimed.count(static_cast<int>(fd)) != 0) continue;
    found.push_back(static_cast<int>(fd));
  }
  closedir(dir);
  return found;
}

// The lock files of the names this process offers (with every server of
// it). The process never opens them anew: closing any descriptor of a file
// gives up every lock the process holds on it, and another program would
// then take the name while this one still offers it.
struct HeldLocks {
  std::mutex mutex;
  std::set<std::string> paths;
  ~HeldLocks();
};

// A server that a static of the program holds gives its names up at exit,
// after the list may be gone: it then has nothing to take out of it.
bool gHeldLocksGone = false;

HeldLocks::~HeldLocks() { gHeldLocksGone = true; }

HeldLocks& heldLocks() {
  static HeldLocks held;
  return held;
}

bool heldHere(const std::string& path) {
  if (gHeldLocksGone) return false;
  HeldLocks& held = heldLocks();
  std::lock_guard guard(held.mutex);
  return held.paths.count(path) != 0;
}

void holdLock(const std::string& path, bool hold) {
  if (gHeldLocksGone) return;
  HeldLocks& held = heldLocks();
  std::lock_guard guard(held.mutex);
  if (hold) held.paths.insert(path);
  else held.paths.erase(path);
}

// What a program killed while it offered services leaves in the folder: its
// sockets and the lock files of their names.
//
// A lock file that holds a process number but that no process holds any
// longer is stale: a program gives its lock up only after it removed the
// file. The number alone says nothing, since it may belong to an unrelated
// program by now, which would keep the name from the next program for good.
bool removeIfStale(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  struct Closer {
    int fd;
    ~Closer() { close(fd); }
  } closer{fd};
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
  char text[32] = {};
  // Without its number (empty, or not yet written whole) a program may be
  // making it at this moment.
  const ssize_t n = read(fd, text, sizeof text - 1);
  if (n <= 0) return false;
  char* end = nullptr;
  const long number = std::strtol(text, &end, 10);
  if (end == text || number <= 0 || (*end != '\0' && *end != '\n')) return false;
  // A lock of this process does not show to its own lock test.
  if (number == static_cast<long>(getpid())) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fcntl(fd, F_GETLK, &lock) != 0 || lock.l_type != F_UNLCK) return false;
  // Only the file looked at goes: another program that found it stale too
  // may have made the name's lock anew meanwhile.
  struct stat now {};
  if (lstat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return false;
  return unlink(path.c_str()) == 0;
}

// True when nobody listens on the socket at path: its program has ended.
bool socketIsDead(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool refused = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
  close(fd);
  return refused;
}

constexpr const char kLockSuffix[] = ".lock";

bool endsWith(const std::string& text, const std::string& end) {
  return text.size() > end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Removes the stale lock files, then the sockets nobody listens on whose
// name this process can take: while it holds the name, no program starts
// to listen there. Only this user's entries are looked at (the folder is
// private to the user anyway).
void sweepDeadServices(const std::string& folder) {
  wxLogNull quiet;
  std::vector<std::string> locks, sockets;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      struct stat st {};
      if (name == "." || name == ".." || fstatat(dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
          st.st_uid != geteuid())
        continue;
      if (S_ISREG(st.st_mode) && endsWith(name, kLockSuffix)) locks.push_back(name);
      else if (S_ISSOCK(st.st_mode)) sockets.push_back(name);
    }
    closedir(dir);
  }
  for (const std::string& lock : locks) {
    const std::string path = folder + "/" + lock;
    if (!heldHere(path)) removeIfStale(path);
  }
  for (const std::string& socketName : sockets) {
    const std::string path = folder + "/" + socketName;
    if (heldHere(path + kLockSuffix) || !socketIsDead(path)) continue;
    wxSingleInstanceChecker name;
    if (!name.Create(wxString::FromUTF8(socketName + kLockSuffix), wxString::FromUTF8(folder)) ||
        name.IsAnotherRunning())
      continue;
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && socketIsDead(path)) unlink(path.c_str());
  }
}

}  // namespace

struct Server::Impl {
  ServiceHandler& handler;
  struct Service;
  std::vector<std::unique_ptr<Service>> services;
  std::map<ConversationId, ServerConnection*> conversations;
  ConversationId nextId = 1;
  // Work queued for later asks it before it touches the server.
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  explicit Impl(ServiceHandler& h) : handler(h) {}
  std::set<int> claimedSockets() const;
};

namespace {

class ServerConnection : public wxConnection {
 public:
  ServerConnection(Server::Impl& owner, ConversationId id, std::string service, std::string topic)
      : owner_(owner), id_(id), service_(std::move(service)), topic_(std::move(topic)) {}

  ConversationId id() const { return id_; }
  const std::string& topic() const { return topic_; }
  int socketFd() const { return m_sock != nullptr ? static_cast<int>(m_sock->GetSocket()) : -1; }
  std::set<std::string>& loops() { return loops_; }

  // Every transaction checks the peer once more: the accept check above
  // cannot see a socket that wx has not opened yet.
  bool peerOk() {
    if (!checked_) {
      const int fd = socketFd();
      peerOk_ = fd >= 0 && detail::PeerIsSameUser(fd);
      checked_ = true;
    }
    return peerOk_;
  }
  void markConfirmed() {
    confirmed_ = true;
    owner_.handler.onConnectConfirm(id_, service_, topic_);
  }
  bool confirm() { return peerOk(); }

  ~ServerConnection() override { wipeAnswer(); }

  // A handler may wait in a nested event loop (a message box) while its
  // client ends: the conversation then goes only once the transaction and
  // wx's answer to it are over, since both still use it.
  void release() {
    if (transactions_ > 0) {
      released_ = true;
      return;
    }
    delete this;
  }

  const void* OnRequest(const wxString&, const wxString& item, size_t* size, wxIPCFormat) override {
    Transaction running(*this);
    wipeAnswer();
    std::string name = item.utf8_string();
    detail::Wipe(item);
    if (!confirm()) {
      detail::Wipe(name);
      return nullptr;
    }
    if (name == detail::kAckItem) {
      // The acknowledgement of the last acknowledged poke or execute, once.
      if (!lastAck_) return nullptr;
      answer_ = ackName(*lastAck_);
      lastAck_.reset();
      *size = answer_.size();
      return answer_.data();
    }
    // The server itself may go while the handler waits.
    std::weak_ptr<int> alive = owner_.alive;
    auto answer = owner_.handler.onRequest(id_, topic_, name);
    detail::Wipe(name);
    if (!answer) return nullptr;
    answer_ = std::move(*answer);
    *size = answer_.size();
    // An empty answer still has to reach the client as an answer.
    if (answer_.empty()) {
      answer_.push_back('\0');
      *size = 0;
    }
    // wx sends the answer from our buffer once this returns; it is wiped
    // when the event loop comes round again, or by the next transaction.
    if (released_ || alive.expired()) return answer_.data();
    wxAppConsole::GetInstance()->CallAfter([&owner = owner_, id = id_, alive] {
      if (alive.expired()) return;
      auto it = owner.conversations.find(id);
      if (it != owner.conversations.end()) it->second->wipeAnswer();
    });
    return answer_.data();
  }
  bool OnPoke(const wxString&, const wxString& item, const void* data, size_t size, wxIPCFormat) override {
    Transaction running(*this);
    wipeAnswer();
    if (!confirm()) {
      detail::Wipe(data, size);
      return false;
    }
    std::string name = item.utf8_string();
    std::string bytes(static_cast<const char*>(data), size);
    detail::Wipe(data, size);
    // A client sends empty data as one NUL (the socket layer carries no
    // empty message).
    if (bytes.size() == 1 && bytes[0] == '\0') bytes.clear();
    Ack ack = Ack::Refused;
    if (name.empty() || name[0] != detail::kAckMark) {
      ack = owner_.handler.onPokeData(id_, topic_, name, bytes, kTextFormat);
      detail::Wipe(bytes);
      return ack == Ack::Taken;
    }
    // "<mark><P|E><sep><format><sep><item>"
    const size_t formatAt = 3;
    const size_t cut = name.find(detail::kServiceSeparator, formatAt);
    if (name.size() < formatAt || name[2] != detail::kServiceSeparator || cut == std::string::npos ||
        (name[1] != 'P' && name[1] != 'E')) {
      detail::Wipe(bytes);
      lastAck_ = Ack::Refused;
      return false;
    }
    const std::string format = name.substr(formatAt, cut - formatAt);
    if (name[1] == 'P') {
      ack = owner_.handler.onPokeData(id_, topic_, name.substr(cut + 1), bytes, format);
    } else {
      std::string command = commandText(std::move(bytes));
      ack = owner_.handler.onExecuteData(id_, topic_, command, format);
      detail::Wipe(command);
    }
    detail::Wipe(bytes);
    lastAck_ = ack;
    return ack == Ack::Taken;
  }
  bool OnExecute(const wxString&, const void* data, size_t size, wxIPCFormat) override {
    Transaction running(*this);
    wipeAnswer();
    if (!confirm()) {
      detail::Wipe(data, size);
      return false;
    }
    std::string command = commandText(std::string(static_cast<const char*>(data), size));
    detail::Wipe(data, size);
    const Ack ack = owner_.handler.onExecuteData(id_, topic_, command, kTextFormat);
    detail::Wipe(command);
    return ack == Ack::Taken;
  }
  bool OnStartAdvise(const wxString&, const wxString& item) override {
    Transaction running(*this);
    if (!confirm()) return false;
    std::string name = item.utf8_string();
    if (!owner_.handler.onAdviseStart(id_, topic_, name)) return false;
    loops_.insert(detail::Lower(name));
    return true;
  }
  bool OnStopAdvise(const wxString&, const wxString& item) override {
    Transaction running(*this);
    if (!confirm()) return false;
    std::string name = item.utf8_string();
    if (loops_.erase(detail::Lower(name)) == 0) return false;
    owner_.handler.onAdviseStop(id_, topic_, name);
    return true;
  }
  bool OnDisconnect() override {
    bool wasConfirmed = confirmed_;
    owner_.conversations.erase(id_);
    if (wasConfirmed) owner_.handler.onDisconnect(id_);
    release();
    return true;
  }

 private:
  struct Transaction {
    explicit Transaction(ServerConnection& c) : connection(c) { ++connection.transactions_; }
    ~Transaction() {
      if (--connection.transactions_ > 0 || !connection.released_) return;
      ServerConnection* c = &connection;
      wxAppConsole::GetInstance()->CallAfter([c] { delete c; });
    }
    ServerConnection& connection;
  };
  Server::Impl& owner_;
  ConversationId id_;
  std::string service_, topic_;
  static std::string commandText(std::string command) {
    while (!command.empty() && command.back() == '\0') command.pop_back();
    return command;
  }
  // In place: the buffer stays this conversation's until the next answer.
  void wipeAnswer() {
    detail::Wipe(answer_);
    answer_.clear();
  }

  std::string answer_;
  std::optional<Ack> lastAck_;
  std::set<std::string> loops_;
  bool checked_ = false, peerOk_ = false, confirmed_ = false;
  int transactions_ = 0;
  bool released_ = false;
};

class ServiceSocket : public wxServer {
 public:
  ServiceSocket(Server::Impl& owner, std::string name, std::string path)
      : owner_(owner), name_(std::move(name)), path_(std::move(path)) {}
  const std::string& name() const { return name_; }

  wxConnectionBase* OnAcceptConnection(const wxString& wireTopic) override {
    std::string text = wireTopic.utf8_string();
    if (text == detail::kProbeTopic) return nullptr;
    // The accepted socket must be another process of this user (or this one).
    auto sockets = unclaimedSockets(path_, owner_.claimedSockets());
    if (sockets.empty()) return nullptr;
    for (int fd : sockets)
      if (!detail::PeerIsSameUser(fd)) return nullptr;
    std::string service = name_, topic = text;
    if (auto cut = text.find(detail::kServiceSeparator); cut != std::string::npos) {
      service = text.substr(0, cut);
      topic = text.substr(cut + 1);
    }
    if (!owner_.handler.onConnect(service, topic)) return nullptr;
    const ConversationId id = owner_.nextId++;
    auto* connection = new ServerConnection(owner_, id, service, topic);
    owner_.conversations[id] = connection;
    connection->markConfirmed();
    // Once wx has handed the conversation its socket, its peer is checked
    // again on that very socket.
    std::weak_ptr<int> alive = owner_.alive;
    wxAppConsole::GetInstance()->CallAfter([&owner = owner_, id, alive] {
      if (alive.expired()) return;
      auto it = owner.conversations.find(id);
      if (it == owner.conversations.end() || it->second->confirm()) return;
      ServerConnection* c = it->second;
      owner.conversations.erase(it);
      c->Disconnect();
      owner.handler.onDisconnect(id);
      c->release();
    });
    return connection;
  }

 private:
  Server::Impl& owner_;
  std::string name_, path_;
};

}  // namespace

// wx's lock checker logs its own errors when another program takes or gives
// up the same name at that moment (the lock file is gone, or holds no number
// yet), and a program with windows shows those as message boxes. The layer
// answers with the outcome itself, so the checker is kept quiet.
struct Server::Impl::Service {
  ~Service() {
    wxLogNull quiet;
    socket.reset();
    lock.reset();
    if (!lockPath.empty()) holdLock(lockPath, false);
  }
  std::string name;
  std::string path;
  std::string lockPath;  // set once the lock is this process's
  std::unique_ptr<wxSingleInstanceChecker> lock;
  std::unique_ptr<ServiceSocket> socket;
};

std::set<int> Server::Impl::claimedSockets() const {
  std::set<int> claimed;
  for (const auto& [id, connection] : conversations) {
    int fd = connection->socketFd();
    if (fd >= 0) claimed.insert(fd);
  }
  return claimed;
}

namespace {

// A message without data from a client that is not of this layer makes the
// socket layer drop it with a consistency check, which a program would show
// as a failure box: the message is dropped all the same, and the box is not
// shown for what a peer sent.
wxAssertHandler_t gAssertBefore = nullptr;

void dropEmptyMessageCheck(const wxString& file, int line, const wxString& func, const wxString& cond,
                           const wxString& msg) {
  if (file.EndsWith("sckipc.cpp") && msg == "IPC buffer allocation failed") return;
  if (gAssertBefore != nullptr) gAssertBefore(file, line, func, cond, msg);
}

void installEmptyMessageFilter() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  gAssertBefore = wxSetAssertHandler(dropEmptyMessageCheck);
}

}  // namespace

Server::Server(ServiceHandler& handler) : impl_(std::make_unique<Impl>(handler)) { installEmptyMessageFilter(); }

Server::~Server() {
  auto conversations = impl_->conversations;
  impl_->conversations.clear();
  for (auto& [id, connection] : conversations) {
    connection->Disconnect();
    connection->release();
  }
  while (!impl_->services.empty()) unregisterService(impl_->services.back()->name);
}

std::string Server::registerService(const std::string& name, bool addPidWhenTaken, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = why;
    return std::string();
  };
  if (name.empty()) return fail("empty service name");
  if (offers(name)) return fail("service " + name + " is already offered");
  std::string folder = SocketFolder(error);
  if (folder.empty()) return {};
  // Programs of this user that were killed leave their names behind, which
  // would otherwise pile up, and hold on to the name peers ask for.
  sweepDeadServices(folder);
  auto tryName = [&](const std::string& candidate) -> std::unique_ptr<Impl::Service> {
    wxLogNull quiet;
    auto service = std::make_unique<Impl::Service>();
    service->name = candidate;
    service->path = detail::ServicePath(folder, candidate);
    service->lock = std::make_unique<wxSingleInstanceChecker>();
    const std::string lockName = service->path.substr(folder.size() + 1) + ".lock";
    // A name another server of this process offers is taken; the lock
    // checker would read (and so give up) this process's own lock.
    if (heldHere(folder + "/" + lockName)) return nullptr;
    if (!service->lock->Create(wxString::FromUTF8(lockName), wxString::FromUTF8(folder)) ||
        service->lock->IsAnotherRunning())
      return nullptr;
    service->lockPath = folder + "/" + lockName;
    holdLock(service->lockPath, true);
    return service;
  };
  auto service = tryName(name);
  if (!service && addPidWhenTaken) service = tryName(name + "-" + std::to_string(getpid()));
  if (!service) return fail("service " + name + " is offered by another program");
  // wx binds a path longer than a socket address holds at a name no client
  // finds, and says it listens.
  if (service->path.size() >= sizeof(sockaddr_un{}.sun_path)) return fail("service path too long: " + service->path);
  service->socket = std::make_unique<ServiceSocket>(*impl_, service->name, service->path);
  // The lock is ours, so what lies at the path is left over from a program
  // that ended: wx replaces it.
  if (!service->socket->Create(wxString::FromUTF8(service->path))) return fail("cannot listen on " + service->path);
  chmod(service->path.c_str(), 0600);
  std::string offered = service->name;
  impl_->services.push_back(std::move(service));
  return offered;
}

void Server::unregisterService(const std::string& name) {
  auto& services = impl_->services;
  for (auto it = services.begin(); it != services.end(); ++it) {
    if (!SameName((*it)->name, name)) continue;
    std::string path = (*it)->path;
    (*it)->socket.reset();
    unlink(path.c_str());
    services.erase(it);
    return;
  }
}

bool Server::offers(const std::string& name) const {
  for (const auto& service : impl_->services)
    if (SameName(service->name, name)) return true;
  return false;
}

void Server::postAdvise(const std::string& topic, const std::string& item) {
  const std::string key = detail::Lower(item);
  std::vector<ConversationId> ids;
  for (const auto& [id, connection] : impl_->conversations)
    if (connection->loops().count(key) != 0 && SameName(connection->topic(), topic)) ids.push_back(id);
  for (ConversationId id : ids) {
    auto it = impl_->conversations.find(id);
    if (it == impl_->conversations.end()) continue;
    auto data = impl_->handler.onAdviseRequest(id, it->second->topic(), item);
    if (!data) continue;
    it->second->Advise(wxString::FromUTF8(item), data->data(), data->size(), wxIPC_PRIVATE);
  }
}

void Server::disconnect(ConversationId conversation) {
  auto it = impl_->conversations.find(conversation);
  if (it == impl_->conversations.end()) return;
  ServerConnection* connection = it->second;
  impl_->conversations.erase(it);
  connection->Disconnect();
  impl_->handler.onDisconnect(conversation);
  connection->release();
}

size_t Server::conversationCount() const { return impl_->conversations.size(); }

}  // namespace ostrell::dde
