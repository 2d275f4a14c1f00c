// The viewer's conversations on the DDE layer. The layer's connect is the
// initiate, its end the terminate; the handlers keep one client at a time.
// What a poke starts (opening a document) happens later, at the view's
// next paint, and reports its own failures.
#include "afpviewer/winvw_dde_host.h"

#include <wx/app.h>
#include <wx/frame.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_command_line.h"
#include "afpviewer/winvw_dde.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_links.h"
#include "afpviewer/winvw_navigator.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_page_cache.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/dde/dde.h"

namespace dde = ostrell::dde;

namespace {

constexpr std::size_t kItemDataLimit = 100, kExecuteLimit = 64, kNameRead = 7;
constexpr uint64_t kAccepting = ~uint64_t{0};  // accepted, its id not yet told

void trace(const std::string& line) {
  if (WinvwDoc().log != nullptr) SLog(WinvwDoc().log, line.c_str());
}

using Handler = int (*)(const WinvwDdeMessage&);
bool gClosePending = false;
std::unique_ptr<wxTimer> gCloseTimer;
void closeNow();

class Service : public dde::ServiceHandler {
 public:
  explicit Service(Handler handler) : handler_(handler) {}
  bool onConnect(const std::string& service, const std::string& topic) override {
    WinvwDdeMessage m;
    m.kind = WinvwDdeKind::Initiate;
    m.application = service;
    m.topic = topic;
    return handler_(m) == 1;
  }
  void onConnectConfirm(dde::ConversationId id, const std::string&, const std::string&) override {
    if (WinvwDde().client == kAccepting) WinvwDde().client = id;
  }
  void onDisconnect(dde::ConversationId id) override {
    WinvwDdeMessage m;
    m.kind = WinvwDdeKind::Terminate;
    m.conversation = id;
    handler_(m);
  }
  dde::Ack onPokeData(dde::ConversationId id, const std::string&, const std::string& item, const std::string& data,
                      const std::string& format) override {
    WinvwDdeMessage m;
    m.kind = WinvwDdeKind::Poke;
    m.conversation = id;
    m.item = item;
    m.data = data;
    m.format = format;
    return answer(handler_(m));
  }
  dde::Ack onExecuteData(dde::ConversationId id, const std::string&, const std::string& command,
                         const std::string& format) override {
    WinvwDdeMessage m;
    m.kind = WinvwDdeKind::Execute;
    m.conversation = id;
    m.data = command;
    m.format = format;
    return answer(handler_(m));
  }

 private:
  static dde::Ack answer(int result) {
    return result == 1 ? dde::Ack::Taken : result == kWinvwDdeBusy ? dde::Ack::Busy : dde::Ack::Refused;
  }
  Handler handler_;
};

struct Conversations {
  std::unique_ptr<Service> service;
  std::unique_ptr<dde::Server> server;
  std::string serviceName;
  std::unique_ptr<dde::Client> client;  // this viewer as the client of a linked one
  bool serverKnown = false, waiting = false;
  WinvwPrintDdeHost printHost;
  int waitingPrints = 0;  // poked documents whose print has not started yet
};
Conversations& conversations() {
  static Conversations c;
  return c;
}

// Initiate and terminate, the same in both conversations; -1 for anything else.
int connection(const WinvwDdeMessage& m, bool viewer) {
  WinvwDdeState& s = WinvwDde();
  if (m.kind == WinvwDdeKind::Initiate) {
    trace("\n DDE initiate: " + m.application + " " + m.topic);
    if (s.client != 0 || m.application.empty() || m.topic.empty()) return -1;
    if (s.applId.empty()) s.applId = WinvwDefaultApplId(WinvwDoc().programFolder + "/kvxwinvw");
    if (m.application.substr(0, kNameRead) != s.applId || m.topic.substr(0, kNameRead) != kWinvwDdeTopic) return -1;
    s.client = kAccepting;
    return 1;
  }
  if (m.kind == WinvwDdeKind::Terminate) {
    trace("\n DDE terminate");
    if (m.conversation == s.client) {
      if (viewer) s.switchBack = 0;
      s.client = 0;
    }
    WinvwSetLinkedViewerActive(false);
    if (gClosePending && s.client == 0) {
      gClosePending = false;
      wxTheApp->CallAfter([] { closeNow(); });
    }
    return 1;
  }
  if (m.conversation != s.client) return -1;
  return 0;
}

// The poke's text up to its first carriage return, within the item data's field.
std::string pokeText(const WinvwDdeMessage& m) {
  std::string text = m.data.substr(0, std::min(m.data.find('\r'), kItemDataLimit));
  trace("\n DDE poke: " + m.item + " " + text);
  return text;
}

void showFrame() {
  if (wxFrame* frame = WinvwFrameWindow()) {
    frame->Show();
    if (frame->IsIconized()) frame->Iconize(false);
  }
}

void closeNow() {
  if (wxFrame* frame = WinvwFrameWindow()) frame->Close(true);
}

// The client fetches the acknowledgement after the execute: the viewer ends
// once the client has gone, or a moment later when it stays.
void postClose() {
  WinvwLetters().closeRefused = false;
  if (gClosePending || wxTheApp == nullptr) return;
  gClosePending = true;
  gCloseTimer = std::make_unique<wxTimer>();
  gCloseTimer->Bind(wxEVT_TIMER, [](wxTimerEvent&) {
    if (gClosePending) closeNow();
    gClosePending = false;
  });
  gCloseTimer->StartOnce(1000);
}

int newFile(const std::string& text) {
  const WinvwNewFile f = WinvwParseNewFile(text);
  if (f.path.empty()) return 1;
  // The notes belong to the document that goes: they are saved now, or, when
  // they cannot be, they keep their document. Their file name goes with it.
  if (!WinvwNotesClosedFor()) return 0;
  WinvwNotes().fileName.clear();
  WinvwCloseDocument();
  WinvwDocument& d = WinvwDoc();
  WinvwStartValues& start = WinvwStart();
  d.pendingPath = f.path;
  start.title = f.title;
  start.formDefinition = f.formDefinition;
  start.resourceGroup = f.resourceGroup;
  start.viewName = f.viewName;
  start.pageName = f.pageName;
  start.startPage = f.startPage >= 1 ? f.startPage : 0;
  start.temporary = f.temporary;
  showFrame();
  if (wxWindow* view = WinvwViewWindow()) {
    view->Refresh(false);
    view->SetFocus();
  }
  return 1;
}

// The number a peer sends, as strtod reads it but always with '.' for the
// decimal point: the user's locale must not turn "150.5" into 150.
double peerNumber(const std::string& text) {
  size_t p = 0;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  if (p < text.size() && text[p] == '+') ++p;
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data() + p, text.data() + text.size(), value);
  (void)end;
  return ec == std::errc() ? value : 0.0;
}

int zoom(const std::string& text) {
  const double percent = peerNumber(text);
  if (!(percent >= 1 && percent <= 5000)) return 0;
  WinvwViewState& v = WinvwView();
  v.zoomFactor = v.savedZoomFactor = static_cast<int>(100000 / percent);
  wxWindow* view = WinvwViewWindow();
  if (!v.hasSelectedArea() && view != nullptr) {
    if (v.zoomFactor >= 1000) {
      view->SetScrollbar(wxHORIZONTAL, 0, 0, 0, false);
    } else {
      const int max = std::max(0, v.pageWidth - v.clientWidth * 720 / std::max(1, v.screenPixelsX));
      if (view->GetLayoutDirection() == wxLayout_RightToLeft && v.originX == 0) {
        v.originX = max;
        view->SetScrollbar(wxHORIZONTAL, max, 1, max + 1, false);
      } else {
        view->SetScrollbar(wxHORIZONTAL, std::clamp(v.originX, 0, max), 1, max + 1, true);
      }
    }
  }
  WinvwCacheClear();
  if (view != nullptr) view->Refresh(false);
  WinvwUiNow().refreshStatus();
  return 1;
}

int rotate(const std::string& text) {
  static constexpr int kByTurn[] = {kPortrait, kLandscape90, kPortrait180, kLandscape270};
  // Read wide: a number beyond an int must not wrap round into a turn.
  const long turn = std::strtol(text.c_str(), nullptr, 10);
  if (turn < 0 || turn > 3) return 0;
  WinvwSetPresentation(kByTurn[turn], kWinvwNewPresentation);
  return 1;
}

int newPage(const std::string& text) {
  // Read wide: a number beyond an int must not wrap round into a page.
  const long number = std::strtol(text.c_str(), nullptr, 10);
  WinvwScanDocument();
  WinvwViewState& v = WinvwView();
  if (number >= 1 && number <= v.knownPageCount && WinvwDoc().port != 0) {
    v.currentPage = static_cast<int>(number - 1);
    WinvwShowPage(kWinvwShowNew);
  }
  return 1;
}

int notesFile(const std::string& text) {
  if (text.empty() || text.size() > 126) return 0;
  WinvwDde().notesFile = text;
  WinvwNotes().fileName = text;
  return 1;
}

}  // namespace

WinvwDdeState& WinvwDde() {
  static WinvwDdeState s;
  return s;
}

int WinvwOnDdeMessage(const WinvwDdeMessage& m) {
  const int c = connection(m, true);
  if (c != 0 || m.kind == WinvwDdeKind::Initiate || m.kind == WinvwDdeKind::Terminate) return c;
  if (m.kind == WinvwDdeKind::Execute) {
    const std::string command = m.data.substr(0, kExecuteLimit);
    trace("\n DDE execute: " + command);
    if (!m.format.empty()) return 0;
    if (command == "[CLOSE]") {
      postClose();
      return 1;
    }
    if (command == "[CLOSEFILE]") {
      WinvwOnCommand(winvw::kCmdClose);
      return 1;
    }
    if (command == "[HIDE]" || command == "[SHOW]") {
      const bool show = command == "[SHOW]";
      if (wxFrame* frame = WinvwFrameWindow()) frame->Show(show);
      if (WinvwNav().frame != nullptr) WinvwShowNavigator(show);
      return 1;
    }
    if (command == "[NOTESON]" || command == "[NOTESOFF]")
      return WinvwSetNotesOpen(command == "[NOTESON]") == 1 ? 1 : 0;
    return 0;
  }
  static const char* const kItems[] = {"NEWFILE", "NOTEFIL", "USERID", "NEWPAGE", "SFOCUS", "SWON",
                                       "SWOFF",   "ZOOM",    "ROTATE", "ENABLE",  "DISABLE"};
  if (!m.format.empty() || std::find(std::begin(kItems), std::end(kItems), m.item) == std::end(kItems)) return 0;
  const std::string text = pokeText(m);
  if (m.item == "NEWFILE") return newFile(text);
  if (m.item == "ZOOM") return zoom(text);
  if (m.item == "ROTATE") return rotate(text);
  if (m.item == "NEWPAGE") return newPage(text);
  if (m.item == "NOTEFIL") return notesFile(text);
  if (m.item == "SFOCUS") {
    if (wxFrame* frame = WinvwFrameWindow(); frame != nullptr && frame->IsIconized()) frame->Iconize(false);
    if (wxWindow* view = WinvwViewWindow()) view->SetFocus();
    return 1;
  }
  if (m.item == "SWON") {
    WinvwDde().switchBack = std::atol(text.c_str());
    return 1;
  }
  if (m.item == "SWOFF") return 1;
  if (m.item == "USERID") {
    // The port library keeps the pointer: the text lives as long as the process
    // (or the next USERID). The port is the open document's; none refuses it.
    const WinvwLibraries& lib = WinvwLibs();
    WinvwDde().userId = text;
    return lib.p.ZYPPortSetUser != nullptr && WinvwDoc().port != 0 &&
                   lib.p.ZYPPortSetUser(WinvwDoc().port, WinvwDde().userId.data()) != 0
               ? 1
               : 0;
  }
  // ENABLE and DISABLE: the letters' own refusals are not the client's concern.
  WinvwSetCommandLetters(WinvwUiNow(), text.c_str(), m.item == "ENABLE");
  return 1;
}

int WinvwPrintDdeMessage(const WinvwDdeMessage& m) {
  const int c = connection(m, false);
  if (c != 0 || m.kind == WinvwDdeKind::Initiate || m.kind == WinvwDdeKind::Terminate) return c;
  WinvwPrintDdeHost& host = conversations().printHost;
  if (m.kind == WinvwDdeKind::Execute) {
    const std::string command = m.data.substr(0, kExecuteLimit);
    trace("\n DDE execute: " + command);
    if (!m.format.empty() || command != "[CLOSE]") return 0;
    if (host.close) host.close();
    else postClose();
    return 1;
  }
  if (!m.format.empty() || (m.item != "NEWFILE" && m.item != "NOTEFIL" && m.item != "ENABLE" && m.item != "DISABLE"))
    return 0;
  const std::string text = pokeText(m);
  if (m.item == "NOTEFIL") return notesFile(text);
  if (m.item == "NEWFILE") {
    if (host.print) {
      // A print under way (its dialog waits for the user) or one still to
      // start would lose its document to this one: the client asks again later.
      int& waitingPrints = conversations().waitingPrints;
      if (waitingPrints > 0 || (host.busy && host.busy())) return kWinvwDdeBusy;
      const WinvwPrintNewFile f = WinvwParsePrintNewFile(text);
      // After the acknowledgement: the print run takes its time and may end the program.
      ++waitingPrints;
      wxTheApp->CallAfter([f, print = host.print] {
        --conversations().waitingPrints;
        print(f);
      });
    }
    return 1;
  }
  if (host.letters) host.letters(text, m.item == "ENABLE");
  return 1;
}

bool WinvwDdeStartServer(const std::string& programName, bool printConversation) {
  Conversations& c = conversations();
  WinvwDdeState& s = WinvwDde();
  s.client = 0;
  s.switchBack = 0;
  c.waitingPrints = 0;
  if (s.applId.empty()) s.applId = WinvwDefaultApplId(programName);
  c.service = std::make_unique<Service>(printConversation ? &WinvwPrintDdeMessage : &WinvwOnDdeMessage);
  c.server = std::make_unique<dde::Server>(*c.service);
  std::string error;
  {
    // Another viewer holding the id is no error of this one's: the reason goes to the trace.
    wxLogNull quiet;
    c.serviceName = c.server->registerService(s.applId, false, &error);
  }
  if (c.serviceName.empty()) trace("\n DDE service " + s.applId + " not offered: " + error);
  return !c.serviceName.empty();
}

void WinvwDdeTerminate() {
  Conversations& c = conversations();
  gClosePending = false;
  if (gCloseTimer) gCloseTimer->Stop();
  WinvwDdeState& s = WinvwDde();
  if (c.server != nullptr && s.client != 0 && s.client != kAccepting) c.server->disconnect(s.client);
  s.client = 0;
  c.server.reset();
  c.service.reset();
  c.serviceName.clear();
  c.client.reset();
  c.serverKnown = c.waiting = false;
  // The switch-back window belongs to another program: this layer has no
  // way to activate it, so it is only forgotten.
  s.switchBack = 0;
}

std::string WinvwDdeServiceName() { return conversations().serviceName; }

void WinvwSetPrintDdeHost(WinvwPrintDdeHost host) { conversations().printHost = std::move(host); }

int WinvwDdeInitiate(const std::string& application) {
  Conversations& c = conversations();
  if (c.serverKnown && c.client != nullptr && c.client->connected()) return 1;
  WinvwDdeSetServer(false);
  auto client = std::make_unique<dde::Client>();
  std::string error;
  if (!client->connect(application.substr(0, 255), kWinvwDdeTopic, 3000, &error)) {
    trace("\n DDE initiate of " + application + " unanswered: " + error);
    return 1;
  }
  c.client = std::move(client);
  if (c.waiting) {
    WinvwDdeSetServer(true);
    c.waiting = false;
  }
  return 1;
}

int WinvwDdeSetServer(bool known) {
  Conversations& c = conversations();
  if (!known) {
    c.serverKnown = false;
    c.client.reset();
  } else if (!c.serverKnown) {
    c.serverKnown = c.client != nullptr;
  }
  return 0;
}

int WinvwDdePokeNewFile(const std::string* text) {
  if (text == nullptr) return 1;
  Conversations& c = conversations();
  if (!c.serverKnown || c.client == nullptr) return 0;
  return c.client->poke(kWinvwDdeTopic, text->substr(0, 255) + "\r\n") ? 1 : 0;
}

bool WinvwDdeServerKnown() { return conversations().serverKnown && conversations().client != nullptr; }

void WinvwHandOverToLinkedViewer(char linkLetter, const std::string& text) {
  Conversations& c = conversations();
  if (c.serverKnown && (c.client == nullptr || !c.client->connected())) {
    // The linked viewer ended: the next link starts a new one.
    WinvwDdeSetServer(false);
    WinvwSetLinkedViewerActive(false);
    return;
  }
  if (!c.serverKnown) {
    c.waiting = true;
    WinvwDdeInitiate(std::string("FDDE") + linkLetter);
    c.waiting = false;
  }
  if (c.serverKnown && !text.empty() && WinvwDdePokeNewFile(&text) == 0) {
    WinvwDdeSetServer(false);
    WinvwSetLinkedViewerActive(false);
  }
}
