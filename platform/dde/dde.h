// Dynamic data exchange between the programs of one user: a program offers
// services by name, another connects to a service on a topic and holds a
// conversation with it: requests (item -> text), pokes (item + data),
// executes (a command text) and advise loops (the server reports an item's
// new data whenever it posts an advise for it).
//
// Every service is a Unix socket in $XDG_RUNTIME_DIR/ostrell-dde/ (mode
// 0700, owned by the user), its file name the service name in lower case:
// services and topics are told apart without regard to case. Only the same
// user connects: the folder's owner and mode are checked before it is used
// (without a runtime folder, /tmp/ostrell-dde-<uid> stands in and is checked
// the same way), the server checks each peer's credentials when it accepts
// it, and a client checks the server's before it sends anything. One
// process owns a service name at a time (a lock file beside the socket);
// a second process that asks for a name already taken may get the name
// with its process id added instead. What a program killed while it offered
// services left behind (sockets nobody listens on, locks nobody holds) is
// swept when the user's next program offers a service, so that its names
// are free again.
//
// Both ends run on the thread of the wx event loop: the server answers only
// while events are handled, and a client of advise loops must pump events
// (Client::pump) to receive its reports. A client's connect handles events
// while it waits (so it has its time-out), but its transactions wait for the
// answer without handling any: a client never asks a server of its own
// process.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace ostrell::dde {

using ConversationId = uint64_t;

// What a server made of a poke or an execute that the client asked it to
// acknowledge: took it, refused it, or was too busy to look at it. Failed:
// no answer came (the conversation ended, or the server is not of this layer).
enum class Ack { Taken, Refused, Busy, Failed };
const char* ackName(Ack ack);

// The clipboard format of the data a poke or an execute carries: text, or a
// private format by its name.
inline constexpr const char* kTextFormat = "";

// The folder of the service sockets, made with mode 0700 when missing.
// Empty, with the reason in error, when it cannot be made or is not the
// user's own with no access for others.
std::string SocketFolder(std::string* error = nullptr);
// True when both names are equal without regard to (ASCII) case.
bool SameName(const std::string& a, const std::string& b);

// What the server hands to its owner. Each call names the conversation;
// the service name is the one the client typed, in its case.
class ServiceHandler {
 public:
  virtual ~ServiceHandler() = default;
  // A client asks for a conversation; false refuses it.
  virtual bool onConnect(const std::string& service, const std::string& topic) = 0;
  virtual void onConnectConfirm(ConversationId, const std::string& /*service*/, const std::string& /*topic*/) {}
  virtual void onDisconnect(ConversationId) {}
  // The answer to a request, or none (the client's request then fails).
  virtual std::optional<std::string> onRequest(ConversationId, const std::string& /*topic*/,
                                               const std::string& /*item*/) {
    return std::nullopt;
  }
  virtual bool onPoke(ConversationId, const std::string& /*topic*/, const std::string& /*item*/,
                      const std::string& /*data*/) {
    return false;
  }
  virtual bool onExecute(ConversationId, const std::string& /*topic*/, const std::string& /*command*/) {
    return false;
  }
  // Every poke and execute, with its data's format (kTextFormat or a private
  // format's name). The answer reaches a client that asked for it. The
  // defaults hand text to onPoke and onExecute (true: Taken, false:
  // Refused) and refuse every other format.
  virtual Ack onPokeData(ConversationId id, const std::string& topic, const std::string& item,
                         const std::string& data, const std::string& format) {
    if (!format.empty()) return Ack::Refused;
    return onPoke(id, topic, item, data) ? Ack::Taken : Ack::Refused;
  }
  virtual Ack onExecuteData(ConversationId id, const std::string& topic, const std::string& command,
                            const std::string& format) {
    if (!format.empty()) return Ack::Refused;
    return onExecute(id, topic, command) ? Ack::Taken : Ack::Refused;
  }
  // An advise loop on an item: false refuses it.
  virtual bool onAdviseStart(ConversationId, const std::string& /*topic*/, const std::string& /*item*/) {
    return false;
  }
  // The data of an advise the server posted, for one conversation with a
  // loop on that topic and item; none sends nothing.
  virtual std::optional<std::string> onAdviseRequest(ConversationId, const std::string& /*topic*/,
                                                     const std::string& /*item*/) {
    return std::nullopt;
  }
  virtual void onAdviseStop(ConversationId, const std::string& /*topic*/, const std::string& /*item*/) {}
};

class Server {
 public:
  explicit Server(ServiceHandler& handler);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Offers a service. When another process owns the name, a second name,
  // the name with "-<process id>" added, is offered instead where
  // addPidWhenTaken allows. Answers the name offered, or empty with the
  // reason in error.
  std::string registerService(const std::string& name, bool addPidWhenTaken, std::string* error = nullptr);
  // Withdraws a service (its open conversations end); unknown names do nothing.
  void unregisterService(const std::string& name);
  bool offers(const std::string& name) const;

  // Reports an item to every conversation with an advise loop on it: the
  // handler's onAdviseRequest gives the data for each.
  void postAdvise(const std::string& topic, const std::string& item);
  // Ends a conversation from the server's side.
  void disconnect(ConversationId conversation);
  size_t conversationCount() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

class Client {
 public:
  Client();
  ~Client();
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Opens a conversation. A service that does not answer within timeoutMs,
  // one that is not there, or one that refuses the topic gives false with
  // the reason in error.
  bool connect(const std::string& service, const std::string& topic, int timeoutMs = 5000,
               std::string* error = nullptr);
  bool connected() const;
  void disconnect();

  // The server's answer, or none when it gave none or the conversation ended.
  std::optional<std::string> request(const std::string& item);
  // Pokes and executes sent without waiting: true says that they were sent,
  // not what the server made of them.
  bool poke(const std::string& item, const std::string& data);
  bool execute(const std::string& command);
  // The same, waiting for the server's acknowledgement; the data carries its
  // format (kTextFormat, or a private format's name).
  Ack pokeAcknowledged(const std::string& item, const std::string& data, const std::string& format = kTextFormat);
  Ack executeAcknowledged(const std::string& command, const std::string& format = kTextFormat);
  // Starts an advise loop; each report calls onData(item, data) while the
  // client pumps events.
  bool startAdvise(const std::string& item, std::function<void(const std::string&, const std::string&)> onData);
  bool stopAdvise(const std::string& item);

  // Handles events for up to ms milliseconds (advise reports, a server in
  // the same process); returns early when until answers true.
  static void pump(int ms, const std::function<bool()>& until = {});

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace ostrell::dde
