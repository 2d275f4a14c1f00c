// The DDE service, its dispatcher, the advise loop of the user items, and
// the commands on the logon, the windows, folders, criteria and the hit
// list. The commands on documents are in gui_dde_docs.cpp.
#include "tav/gui/dde/dde.h"

#include <wx/display.h>
#include <wx/frame.h>
#include <wx/checkbox.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/dde/dde.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"

namespace {

constexpr int kTextDdeInitFailed = 10072;
constexpr int kTextDdeRegisterFailed = 10073;
constexpr const char* kAdviseTopic = "QVR";
constexpr const char* kAdviseItem = "1";

const char* const kCommandNames[kGuiDdeCommandCount] = {
    "ACTIVATE_DOC",      "ACTIVATE_FOLDER", "ANNOTATE_DOC",     "ARRANGE_DOCS",       "CLOSE_ALL_DOCS",
    "CLEAR_FIELDS",      "CLOSE_ALL_FOLDERS", "CLOSE_DOC",      "CLOSE_FOLDER",       "COPY_DOC_PAGES",
    "DELETE_DOC",        "DESELECT_DOC",    "DISABLE_SWITCH",   "ENABLE_SWITCH",      "EXIT",
    "GET_DISPLAY_FIELDS", "GET_DOC_VALUES", "GET_FOLDER_FIELDS", "GET_FOLDERS",       "GET_NUM_DOC_PAGES",
    "GET_NUM_DOCS_IN_LIST", "GET_PRINTERS", "GET_QUERY_FIELDS", "GET_SERVERS",        "LOGOFF",
    "LOGON",             "OPEN_DOC",        "OPEN_FOLDER",      "PRINT_DOC",          "RESTORE_DEFAULTS",
    "RETRIEVE_DOC",      "SEARCH_FOLDER",   "SELECT_DOC",       "SET_FIELD_DATA",     "SET_FOCUS",
    "SET_HELP_PATH",     "SET_USER_MSG_MODE", "SHOW_WINDOW",    "STORE_DOC",          "UPDATE_DOC",
    "CHANGE_PASSWORD"};

const char* const kUserItemNames[kGuiDdeUserItems] = {"0", "1", "2", "3", "4", "5",  "6",  "7",
                                                      "8", "9", "S", "S2", "S3", "S4", "S5"};

bool sameText(const std::string& a, const char* b) { return ostrell::dde::SameName(a, b); }

// The service's side of the layer: one conversation at a time, the
// advise loop on QVR/"1", and requests on any topic.
class DdeService : public ostrell::dde::ServiceHandler {
 public:
  bool onConnect(const std::string&, const std::string&) override { return !GuiDde().conversationOpen; }
  void onConnectConfirm(ostrell::dde::ConversationId id, const std::string&, const std::string&) override {
    GuiDde().conversationOpen = true;
    conversation_ = id;
  }
  void onDisconnect(ostrell::dde::ConversationId id) override {
    if (id != conversation_) return;
    GuiDde().conversationOpen = false;
    conversation_ = 0;
    // The DDE client's items go with it.
    GuiDde().targets.fill(0);
  }
  std::optional<std::string> onRequest(ostrell::dde::ConversationId, const std::string&,
                                       const std::string& item) override {
    return GuiDdeRequest(item);
  }
  bool onAdviseStart(ostrell::dde::ConversationId, const std::string& topic, const std::string& item) override {
    if (!sameText(topic.substr(0, 5), kAdviseTopic) || item.substr(0, 99) != kAdviseItem) return false;
    GuiDde().adviseActive = true;
    GuiDde().adviseData.clear();
    return true;
  }
  std::optional<std::string> onAdviseRequest(ostrell::dde::ConversationId, const std::string& topic,
                                             const std::string& item) override {
    if (!sameText(topic, kAdviseTopic) || item != kAdviseItem) return std::nullopt;
    return GuiDde().adviseData;
  }
  void onAdviseStop(ostrell::dde::ConversationId, const std::string& topic, const std::string& item) override {
    if (sameText(topic, kAdviseTopic) && item == kAdviseItem) GuiDde().adviseActive = false;
  }

 private:
  ostrell::dde::ConversationId conversation_ = 0;
};

struct ServiceHolder {
  DdeService handler;
  std::unique_ptr<ostrell::dde::Server> server;
};
ServiceHolder& holder() {
  static ServiceHolder h;
  return h;
}

// The command runs: boxes follow the user-message mode and hidden buttons act.
struct CommandRunning {
  CommandRunning() {
    GuiMsgFlags().ddeCommandRunning = true;
    previousDriven_ = GuiCommandDriven();
    GuiCommandDriven() = true;
  }
  ~CommandRunning() {
    GuiMsgFlags().ddeCommandRunning = false;
    GuiCommandDriven() = previousDriven_;
  }
  bool previousDriven_;
};

bool clientBusy() {
  if (!GuiApp().startupComplete) return false;
  wxFrame* frame = GuiApp().mainFrame;
  return GuiGlobals().inputDisabled || (frame != nullptr && !frame->IsEnabled());
}

}  // namespace

GuiDdeHookTable& GuiDdeHooks() {
  static GuiDdeHookTable table;
  return table;
}

GuiDdeState& GuiDde() {
  static GuiDdeState state;
  return state;
}

int GuiDdeParseCommand(const std::string& item, std::string* arguments) {
  size_t begin = item.find_first_not_of(' ');
  if (begin == std::string::npos) return -1;
  size_t end = item.find(' ', begin);
  const std::string name = item.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
  if (arguments != nullptr) *arguments = end == std::string::npos ? std::string() : item.substr(end + 1);
  for (int code = 0; code < kGuiDdeCommandCount; ++code)
    if (sameText(name, kCommandNames[code])) return code;
  return -1;
}

std::string GuiDdeRequest(const std::string& item) {
  // Nested waits handle events: a request then would run beside the work
  // the client is waiting for.
  if (clientBusy()) return std::to_string(kDdeBusy) + " ";
  CommandRunning running;
  std::string arguments;
  const int code = GuiDdeParseCommand(item, &arguments);
  GuiDdeAnswer answer;
  if (code < 0) answer.code = kDdeUnknownCommand;
  else if (GuiDdeHooks().runCommand) answer = GuiDdeHooks().runCommand(code, arguments);
  else answer.code = kDdeUnknownCommand;
  std::string reply = std::to_string(answer.code) + " " + answer.data;
  // LOGON's arguments and answer carry the password: no copy of it is left
  // behind in the client's memory once the answer is made.
  explicit_bzero(arguments.data(), arguments.size());
  explicit_bzero(answer.data.data(), answer.data.size());
  return reply;
}

bool GuiStartDdeServer() {
  GuiDdeState& state = GuiDde();
  state.adviseActive = false;
  state.services.clear();
  auto& h = holder();
  h.server = std::make_unique<ostrell::dde::Server>(h.handler);
  std::string error;
  if (ostrell::dde::SocketFolder(&error).empty()) {
    h.server.reset();
    GuiMessageBox(kTextDdeInitFailed, 0, nullptr, 0);
    return false;
  }
  state.running = true;
  bool result = true;
  // Where another client already offers a name, this one offers the name
  // with its process id added and starts as usual.
  if (ClientSwitches.ddeItemsSeen) {
    std::string name = h.server->registerService("QVR", true, &error);
    if (name.empty()) {
      GuiMessageBox(kTextDdeRegisterFailed, 0, nullptr, 0);
      result = false;
    } else {
      state.services.push_back(name);
    }
  }
  std::string name = h.server->registerService("QVRPDF", true, &error);
  if (name.empty()) {
    // The start fails: a service already offered must not take requests
    // while the box waits, or they would run against a client being undone.
    GuiStopDdeServer();
    GuiMessageBox(kTextDdeRegisterFailed, 0, nullptr, 0);
    return false;
  }
  state.services.push_back(name);
  return result;
}

void GuiStopDdeServer() {
  auto& h = holder();
  if (!h.server) return;
  h.server.reset();
  GuiDdeState& state = GuiDde();
  state.running = false;
  state.conversationOpen = false;
  state.adviseActive = false;
  state.services.clear();
}

void GuiPostDdeAdvise(int id) {
  if (id < 0 || id >= kGuiDdeUserItems) return;
  GuiDdeState& state = GuiDde();
  if (!state.adviseActive || !holder().server) return;
  state.adviseData = kUserItemNames[id];
  holder().server->postAdvise(kAdviseTopic, kAdviseItem);
}

void GuiInstallDdeService() {
  // A start or end step someone else already filled stays theirs.
  if (!GuiStartHooks().startDde) GuiStartHooks().startDde = [] { return GuiStartDdeServer(); };
  if (!GuiStartHooks().endDde) GuiStartHooks().endDde = [] { GuiStopDdeServer(); };
}
