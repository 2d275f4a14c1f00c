// The control's DDE service. The container talks to the control through its
// methods: the service only answers, so that programs written for the
// client's service find one and change nothing by talking to it.
#include "tav/ole/ole_dde.h"

#include <memory>
#include <optional>

#include "platform/dde/dde.h"
#include "tav/gui/env/message.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

namespace {

// Runs a DDE service that accepts one conversation and answers it without acting on the control.
// OcxStartDdeServer creates the server around a single process-wide handler, and the server's
// callbacks then move that handler from pending to active and back to idle. Requests and advise
// calls count only for the active conversation on the right topic. OcxStopDdeServer drops the
// server before it clears the handler's state, and the service can then be started again.
constexpr int kTextDdeInitFailed = 10072;
constexpr int kTextDdeRegisterFailed = 10073;
constexpr const char* kService = "QVRPDF";
constexpr const char* kTopic = "QVR";
constexpr const char* kAdviseItem = "1";
constexpr size_t kAdviseValueSize = 50;
// Every request is answered with status 0 and no data.
constexpr const char* kRequestAnswer = "0 ";

// Marks the shared state as inside a method while a transaction runs, as
// the shared code's boxes and waits test it.
class InsideMethod {
 public:
  // The earlier value is saved rather than assumed false: a callback that arrives while a method
  // is already running must leave the flag set when it ends.
  InsideMethod() : saved_(OcxShared().insideMethod) { OcxShared().insideMethod = true; }
  ~InsideMethod() { OcxShared().insideMethod = saved_; }
  InsideMethod(const InsideMethod&) = delete;
  InsideMethod& operator=(const InsideMethod&) = delete;

 private:
  bool saved_;
};

class OcxDdeHandler : public ostrell::dde::ServiceHandler {
 public:
  bool onConnect(const std::string&, const std::string& topic) override {
    InsideMethod inside;
    // One conversation: a second is refused until the first ends.
    if (active_ || pending_ || !ostrell::dde::SameName(topic, kTopic)) return false;
    // No conversation id is known yet, so the slot is only reserved here; onConnectConfirm stores
    // the id and makes the conversation active.
    pending_ = true;
    return true;
  }
  void onConnectConfirm(ostrell::dde::ConversationId id, const std::string&, const std::string&) override {
    InsideMethod inside;
    pending_ = false;
    active_ = true;
    conversation_ = id;
  }
  void onDisconnect(ostrell::dde::ConversationId id) override {
    InsideMethod inside;
    // A reservation has no stored id to compare with, so it is released whatever id comes in. An
    // active conversation ends only for its own id.
    pending_ = false;
    if (!active_ || id != conversation_) return;
    active_ = false;
    adviseActive_ = false;
  }
  std::optional<std::string> onRequest(ostrell::dde::ConversationId id, const std::string& topic,
                                       const std::string&) override {
    InsideMethod inside;
    if (!ours(id, topic)) return std::nullopt;
    return std::string(kRequestAnswer);
  }
  bool onAdviseStart(ostrell::dde::ConversationId id, const std::string& topic, const std::string& item) override {
    InsideMethod inside;
    if (!ours(id, topic) || item != kAdviseItem) return false;
    adviseActive_ = true;
    adviseValue_.clear();
    return true;
  }
  std::optional<std::string> onAdviseRequest(ostrell::dde::ConversationId id, const std::string& topic,
                                             const std::string& item) override {
    InsideMethod inside;
    if (!ours(id, topic) || item != kAdviseItem || !adviseActive_) return std::nullopt;
    // At most 49 bytes go out, one less than the value size of 50.
    return adviseValue_.substr(0, kAdviseValueSize - 1);
  }
  void onAdviseStop(ostrell::dde::ConversationId id, const std::string& topic, const std::string& item) override {
    InsideMethod inside;
    if (ours(id, topic) && item == kAdviseItem) adviseActive_ = false;
  }

  // The id and the advise value may stay as they are: ours tests active_ before the id, and
  // onAdviseStart clears the value.
  void reset() { active_ = pending_ = adviseActive_ = false; }

 private:
  bool ours(ostrell::dde::ConversationId id, const std::string& topic) const {
    return active_ && id == conversation_ && ostrell::dde::SameName(topic, kTopic);
  }

  bool pending_ = false;
  bool active_ = false;
  ostrell::dde::ConversationId conversation_ = 0;
  bool adviseActive_ = false;
  std::string adviseValue_;
};

struct OcxDdeService {
  // Declared before the server so that it is destroyed after it, since the server is built on this
  // handler.
  OcxDdeHandler handler;
  std::unique_ptr<ostrell::dde::Server> server;
  std::string name;
};

OcxDdeService& service() {
  static OcxDdeService s;
  return s;
}

}  // namespace

bool OcxStartDdeServer() {
  OcxDdeService& s = service();
  if (s.server) return true;
  s.handler.reset();
  std::string error;
  if (ostrell::dde::SocketFolder(&error).empty()) {
    GuiMessageBox(kTextDdeInitFailed, 0, nullptr, 0);
    return false;
  }
  s.server = std::make_unique<ostrell::dde::Server>(s.handler);
  // The name that comes back can differ from the one asked for, so it is kept for
  // OcxDdeServiceName.
  s.name = s.server->registerService(kService, true, &error);
  if (s.name.empty()) {
    // Without this the next start would find a server and report success with no service
    // registered.
    s.server.reset();
    GuiMessageBox(kTextDdeRegisterFailed, 0, nullptr, 0);
    return false;
  }
  return true;
}

void OcxStopDdeServer() {
  OcxDdeService& s = service();
  s.server.reset();
  s.name.clear();
  s.handler.reset();
}

std::string OcxDdeServiceName() { return service().name; }

}  // namespace qvr_ole
