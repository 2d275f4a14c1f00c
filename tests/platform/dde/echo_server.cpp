// A service in a process of its own for the layer's tests: offers the
// service named on its command line, answers every request with
// "<service as typed>|<topic>|<item>", and quits on the execute "quit".
#include <wx/app.h>

#include <cstdio>

#include "platform/dde/dde.h"

namespace {

class Echo : public ostrell::dde::ServiceHandler {
 public:
  bool onConnect(const std::string& service, const std::string& topic) override {
    service_ = service;
    return topic != "refused";
  }
  std::optional<std::string> onRequest(ostrell::dde::ConversationId, const std::string& topic,
                                       const std::string& item) override {
    return service_ + "|" + topic + "|" + item;
  }
  bool onExecute(ostrell::dde::ConversationId, const std::string&, const std::string& command) override {
    if (command == "quit") wxAppConsole::GetInstance()->CallAfter([] { wxAppConsole::GetInstance()->ExitMainLoop(); });
    return true;
  }

 private:
  std::string service_;
};

class EchoApp : public wxAppConsole {
 public:
  bool OnInit() override {
    if (argc < 2) return false;
    server_ = std::make_unique<ostrell::dde::Server>(echo_);
    std::string error;
    std::string name = server_->registerService(argv[1].utf8_string(), true, &error);
    std::printf("%s\n", name.empty() ? ("error " + error).c_str() : name.c_str());
    std::fflush(stdout);
    return !name.empty();
  }
  int OnExit() override {
    server_.reset();
    return 0;
  }

 private:
  Echo echo_;
  std::unique_ptr<ostrell::dde::Server> server_;
};

}  // namespace

wxIMPLEMENT_APP_CONSOLE(EchoApp);
