// The client: one conversation with one service.
#include <wx/ipc.h>

#include <chrono>

#include "platform/dde/dde.h"
#include "platform/dde/dde_socket.h"

namespace ostrell::dde {
namespace {

// Topics and items travel as text. Bytes that are not UTF-8 (a program that
// writes in a Latin-1 code page) are read as Latin-1, so that the request
// arrives as the program meant it instead of as an empty item.
wxString wireText(const std::string& text) {
  wxString wire = wxString::FromUTF8(text);
  if (wire.empty() && !text.empty()) wire = wxString(text.data(), wxConvISO8859_1, text.size());
  return wire;
}

class ClientConnection : public wxConnection {
 public:
  int socketFd() const { return m_sock != nullptr ? static_cast<int>(m_sock->GetSocket()) : -1; }
  std::map<std::string, std::function<void(const std::string&, const std::string&)>> adviseHandlers;
  bool lost = false;

  bool OnAdvise(const wxString&, const wxString& item, const void* data, size_t size, wxIPCFormat) override {
    const std::string name = item.utf8_string();
    auto it = adviseHandlers.find(detail::Lower(name));
    if (it == adviseHandlers.end()) return false;
    std::string text(static_cast<const char*>(data), size);
    // Reports may be handled in a nested loop; the handler gets its own copy.
    auto handler = it->second;
    handler(name, text);
    return true;
  }
  // The server ended the conversation: the client object keeps this one.
  bool OnDisconnect() override {
    lost = true;
    return true;
  }
};

class ClientFactory : public wxClient {
 public:
  wxConnectionBase* OnMakeConnection() override { return new ClientConnection; }
};

}  // namespace

struct Client::Impl {
  ClientFactory factory;
  std::unique_ptr<ClientConnection> connection;
};

Client::Client() : impl_(std::make_unique<Impl>()) {}
Client::~Client() { disconnect(); }

bool Client::connect(const std::string& service, const std::string& topic, int timeoutMs, std::string* error) {
  disconnect();
  std::string folder = SocketFolder(error);
  if (folder.empty()) return false;
  const std::string path = detail::ServicePath(folder, service);
  if (!detail::ProbeService(path, timeoutMs, error)) return false;
  std::string wireTopic = service;
  wireTopic.push_back(detail::kServiceSeparator);
  wireTopic += topic;
  wxConnectionBase* made =
      impl_->factory.MakeConnection("localhost", wxString::FromUTF8(path), wireText(wireTopic));
  if (made == nullptr) {
    if (error != nullptr) *error = "the service refused the conversation";
    return false;
  }
  impl_->connection.reset(static_cast<ClientConnection*>(made));
  // The probe saw the service's owner; this is the socket the conversation
  // runs on, so it is checked again before anything of it is sent.
  if (!detail::PeerIsSameUser(impl_->connection->socketFd())) {
    disconnect();
    if (error != nullptr) *error = detail::kOtherUsersService;
    return false;
  }
  return true;
}

bool Client::connected() const { return impl_->connection != nullptr && !impl_->connection->lost; }

void Client::disconnect() {
  if (!impl_->connection) return;
  if (!impl_->connection->lost) impl_->connection->Disconnect();
  impl_->connection.reset();
}

std::optional<std::string> Client::request(const std::string& item) {
  if (!connected()) return std::nullopt;
  size_t size = 0;
  // A LOGON request and its answer carry the password: the caller has its
  // copies; the ones made here and wx's buffer of the answer are wiped.
  const wxString wireItem = wireText(item);
  const void* data = impl_->connection->Request(wireItem, &size, wxIPC_PRIVATE);
  detail::Wipe(wireItem);
  if (data == nullptr) return std::nullopt;
  std::string answer(static_cast<const char*>(data), size);
  detail::Wipe(data, size);
  return answer;
}

namespace {

// The socket layer cannot carry a message without data: empty data travels
// as one NUL, which the server reads as empty again.
const std::string kEmptyData(1, '\0');

}  // namespace

bool Client::poke(const std::string& item, const std::string& data) {
  if (!connected()) return false;
  const wxString wireItem = wireText(item);
  const std::string& wire = data.empty() ? kEmptyData : data;
  const bool sent = impl_->connection->Poke(wireItem, wire.data(), wire.size(), wxIPC_PRIVATE);
  detail::Wipe(wireItem);
  return sent;
}

bool Client::execute(const std::string& command) {
  if (!connected()) return false;
  const std::string& wire = command.empty() ? kEmptyData : command;
  return impl_->connection->Execute(wire.data(), wire.size(), wxIPC_PRIVATE);
}

namespace {

// The server's answer to kAckItem.
Ack ackOf(const std::optional<std::string>& answer) {
  if (!answer) return Ack::Failed;
  if (*answer == "taken") return Ack::Taken;
  if (*answer == "refused") return Ack::Refused;
  if (*answer == "busy") return Ack::Busy;
  return Ack::Failed;
}

}  // namespace

Ack Client::pokeAcknowledged(const std::string& item, const std::string& data, const std::string& format) {
  if (!connected() || format.find(detail::kServiceSeparator) != std::string::npos) return Ack::Failed;
  std::string wireItem(1, detail::kAckMark);
  wireItem += 'P';
  wireItem += detail::kServiceSeparator;
  wireItem += format;
  wireItem += detail::kServiceSeparator;
  wireItem += item;
  const std::string& wire = data.empty() ? kEmptyData : data;
  if (!impl_->connection->Poke(wireText(wireItem), wire.data(), wire.size(), wxIPC_PRIVATE))
    return Ack::Failed;
  return ackOf(request(detail::kAckItem));
}

Ack Client::executeAcknowledged(const std::string& command, const std::string& format) {
  if (!connected() || format.find(detail::kServiceSeparator) != std::string::npos) return Ack::Failed;
  std::string wireItem(1, detail::kAckMark);
  wireItem += 'E';
  wireItem += detail::kServiceSeparator;
  wireItem += format;
  wireItem += detail::kServiceSeparator;
  const std::string& wire = command.empty() ? kEmptyData : command;
  if (!impl_->connection->Poke(wireText(wireItem), wire.data(), wire.size(), wxIPC_PRIVATE))
    return Ack::Failed;
  return ackOf(request(detail::kAckItem));
}

const char* ackName(Ack ack) {
  switch (ack) {
    case Ack::Taken: return "taken";
    case Ack::Refused: return "refused";
    case Ack::Busy: return "busy";
    case Ack::Failed: break;
  }
  return "failed";
}

bool Client::startAdvise(const std::string& item,
                         std::function<void(const std::string&, const std::string&)> onData) {
  if (!connected()) return false;
  // Reports name the item as the server heard it.
  const wxString wireItem = wireText(item);
  const std::string key = detail::Lower(wireItem.utf8_string());
  impl_->connection->adviseHandlers[key] = std::move(onData);
  if (impl_->connection->StartAdvise(wireItem)) return true;
  impl_->connection->adviseHandlers.erase(key);
  return false;
}

bool Client::stopAdvise(const std::string& item) {
  if (!connected()) return false;
  const wxString wireItem = wireText(item);
  bool ok = impl_->connection->StopAdvise(wireItem);
  impl_->connection->adviseHandlers.erase(detail::Lower(wireItem.utf8_string()));
  return ok;
}

void Client::pump(int ms, const std::function<bool()>& until) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (true) {
    if (until && until()) return;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    detail::PumpOnce(static_cast<int>(std::min<long>(left.count(), 20)));
  }
}

}  // namespace ostrell::dde
