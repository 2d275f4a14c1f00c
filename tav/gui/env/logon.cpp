// Logon, the server dialog, password change and log-off.
#include "tav/gui/env/logon.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <utility>

#include "tav/cs/api/qvrcs_logon.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"

using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;

namespace {

// Overwrites a secret before its memory is given back.
void wipe(std::string& secret) {
  // explicit_bzero is not optimised away, as a memset of memory about to be released may be. It
  // covers size() bytes only, so the wipe has to come before the string is shortened or cleared.
  if (!secret.empty()) explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// Zeroing the whole array also leaves an empty C string, which the tests for given switches read
// as no value.
void wipe(char* buffer, size_t size) { explicit_bzero(buffer, size); }

std::string limited(std::string text, int characters) {
  text.resize(GuiFitText(text, static_cast<size_t>(characters)));
  return text;
}

bool hasNonBlank(const std::string& text) {
  // The bytes are taken as unsigned char because isspace is undefined for negative values, which
  // non-ASCII bytes have where char is signed.
  return std::any_of(text.begin(), text.end(), [](unsigned char c) { return !std::isspace(c); });
}

bool isWideBlank(wchar_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// A switch counts as given when the command line had it or when a DDE
// command or the recent-server logon put a value into it. A server is only
// given by its name.
bool serverGiven() { return ClientSwitches.server[0] != '\0'; }
// Either half is enough: a switch that was seen with empty text still counts, and so does text
// that arrived without the seen flag.
bool userGiven() { return ClientSwitches.userIdSeen != 0 || ClientSwitches.userId[0] != '\0'; }
bool passwordGiven() { return ClientSwitches.passwordSeen != 0 || ClientSwitches.password[0] != '\0'; }
bool newPasswordGiven() { return ClientSwitches.newPasswordSeen != 0 || ClientSwitches.newPassword[0] != '\0'; }

// /S, /U and /P act on the first logon only.
void clearLogonSwitches() {
  // Flag and text must both go, since either one alone keeps a switch given. The new password is
  // left out on purpose of this reset: CLogonDlg::OnOK still asks for it after the logon.
  ClientSwitches.serverSeen = ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 0;
  ClientSwitches.server[0] = ClientSwitches.userId[0] = '\0';
  wipe(ClientSwitches.password, sizeof ClientSwitches.password);
}

void clearNewPassword() {
  ClientSwitches.newPasswordSeen = 0;
  wipe(ClientSwitches.newPassword, sizeof ClientSwitches.newPassword);
}

// The defaults every new session takes, and the confirmation callback.
void setSessionDefaults() {
  const GuiClientEnvironment& env = GuiEnv();
  // The null handle stands for no existing session, so this has to run before the logon call that
  // creates one.
  QvrCs_SetDisconnectMode(nullptr, env.disconnect != 0 ? 1 : 0);
  QvrCs_SetCompression(nullptr, env.compress != 0 ? 1 : 0, env.compressMisc != 0 ? 1 : 0);
  QvrCs_SetConfirmCallback(GuiConfirmCallback);
}

// The client-services call runs on a worker while the window keeps answering.
template <class Call>
QvrResult runCall(Call call) {
  QvrResult result{};
  // The lambda may write to the local result because GuiWaitForWorker returns only when the worker
  // has ended. Events are handled during the wait, so handlers that call this need a guard against
  // being entered again.
  GuiWaitForWorker([&] { result = call(); });
  return result;
}

// From here on the cancel hook, GuiLogoffSession and the password change find the session through
// GuiLogon(), so this comes before any step that may need to change the password or log off again.
void rememberServer(const GuiServerEntry& entry, QvrHandle* session) {
  GuiLogonState& s = GuiLogon();
  s.session = session;
  s.serverName = entry.name;
  s.directory = entry.directory;
  s.port = entry.port;
  s.letter = GuiLogonLetter(entry.protocol);
}

// The entry goes to the front of the list, which is written without its definition.
void moveToFront(const std::string& name) {
  int index = GuiFindServer(name);
  // Index 0 is already at the front and -1 is not in the list; neither moves anything or writes
  // the list.
  if (index > 0) {
    GuiMoveServerToFront(static_cast<size_t>(index));
    GuiSaveServerList(true);
  }
}

// Drops what belongs to the user and the session. The server name, directory, port and letter of
// the last logon stay.
void forgetSession() {
  GuiLogonState& s = GuiLogon();
  s.session = nullptr;
  s.folderCount = 0;
  s.folderNames.clear();
  s.loggedOnUnified = false;
  wipe(s.password);
  s.userId.clear();
}

void storeDdeResult(const QvrResult& result) {
  GuiLogonState& s = GuiLogon();
  s.ddeResultStored = true;
  s.ddeSeverity = result.severity;
  s.ddeReason = result.reason;
  // The server message may be null and is then stored as empty text.
  s.ddeServerMessage = result.serverMessage != nullptr ? result.serverMessage : "";
}

// Needs GuiLogon().session, so it runs after rememberServer.
void fetchFolderNames() {
  GuiLogonState& s = GuiLogon();
  GuiBeginBusy(gui_ids::kTextLoggingOn);
  s.folderCount = QvrCs_GetFolderCount(s.session);
  s.folderNames.clear();
  if (s.folderCount > 0) {
    // QvrCs_GetFolderNames gets no size, only the start of the array, so the vector must have its
    // full length before the call.
    s.folderNames.resize(static_cast<size_t>(s.folderCount));
    QvrCs_GetFolderNames(s.session, s.folderNames.data());
  } else {
    // A negative count is stored as 0, so the count and the empty name list agree.
    s.folderCount = 0;
  }
  GuiEndBusy();
}

// The user's id and password as the session's user record holds them.
void takeUserFromSession(QvrHandle* session) {
  GuiLogonState& s = GuiLogon();
  const QvrUserFields* user = QvrCs_GetUserInfo(session);
  // A missing record or a null field gives empty text, for the id as for the password.
  s.userId = user != nullptr && user->userId != nullptr ? user->userId : "";
  wipe(s.password);
  s.password = user != nullptr && user->password != nullptr ? user->password : "";
}

}  // namespace

GuiLogonState& GuiLogon() {
  static GuiLogonState state;
  return state;
}

// Both hooks look up the logon state when they are called, so they can be installed before a
// session exists.
void GuiInstallLogonHooks() {
  GuiSetCancelOperationHook([] {
    if (GuiLogon().session != nullptr) QvrCs_CancelOperation(GuiLogon().session);
  });
  GuiSetTimeoutResultHook([] {
    // After a timeout the next logon dialog may log on again without input, but only if the ended
    // session had been made that way.
    if (GuiLogon().loggedOnUnified) GuiLogon().unifiedArmed = true;
  });
}

bool GuiIsLogoffAllowed() { return !GuiEnv().noLogoff; }
bool GuiIsPasswordChangeAllowed() { return !GuiEnv().noPasswordChange; }

void GuiLogoffSession() {
  GuiLogonState& s = GuiLogon();
  // Also callable without a session or with one that is no longer logged on: the call to the
  // server is skipped, and the state is forgotten in either case. The forgetting comes last
  // because the logoff needs the handle.
  if (s.session != nullptr && QvrCs_IsLoggedOn(s.session)) {
    GuiBeginBusy(gui_ids::kTextLoggingOn);
    QvrCs_Logoff(s.session, 0);
    GuiEndBusy();
  }
  forgetSession();
}

void GuiLogoffAndFreeServers() {
  GuiLogoffSession();
  GuiFreeServerList();
}

// ---- Dialog base ------------------------------------------------------------

int GuiLogonDialogBase::run() {
  if (!create()) return -1;
  // The dialog can have ended before any modal loop ran: CLogonDlg::OnInitDialog calls finish when
  // a DDE command names an unknown server.
  if (ended_) return code_;
  if (okAtStart_) {
    // The dialog is not shown for an automatic logon; it shows when the
    // logon did not end it.
    okAtStart_ = false;
    OnOK();
    // An OnOK that failed returns without finish, and the dialog then shows with its fields still
    // filled for another try.
    if (ended_) return code_;
  }
  int code = ShowModal();
  // The code given to finish wins over what ShowModal returns.
  return ended_ ? code_ : code;
}

void GuiLogonDialogBase::finish(int code) {
  // The code is kept in members before endDialog, so run() gets it even when finish is called
  // while no modal loop is running.
  ended_ = true;
  code_ = code;
  endDialog(code);
}

void GuiLogonDialogBase::setDefaultButton(int id) {
  if (auto* button = dynamic_cast<wxButton*>(item(id))) button->SetDefault();
}

// ---- Logon dialog ---------------------------------------------------------------

CLogonDlg::CLogonDlg(wxWindow* parent) : GuiLogonDialogBase(gui_ids::kDialogLogon, parent) {
  // Set in the constructor and reset in the destructor, so the flag also covers an automatic logon
  // whose window never shows.
  GuiLogon().dialogOpen = true;
}

CLogonDlg::~CLogonDlg() { GuiLogon().dialogOpen = false; }

void CLogonDlg::fillServerBox() {
  // The rows stand in the order of GuiServers(), and OnOK uses the selected row as an index into
  // that list. Whoever changes the list while the dialog is open must refill the box.
  clearList(gui_ids::kControlServerBox);
  for (const GuiServerEntry& e : GuiServers()) addString(gui_ids::kControlServerBox, e.name);
}

// Copies the switches into the fields, decides from them whether to log on at once, and clears
// them last. The automatic OnOK reads the fields, not the switches, so it still works after the
// clearing.
bool CLogonDlg::OnInitDialog() {
  GuiLogonState& state = GuiLogon();
  std::vector<GuiServerEntry>& list = GuiServers();
  setTextLimit(gui_ids::kControlUserId, kGuiUserIdLength);
  setTextLimit(gui_ids::kControlPassword, kGuiPasswordLength);
  Bind(wxEVT_BUTTON, &CLogonDlg::onServerDefinitions, this, gui_ids::kControlServerDefinitions);

  // With an empty list a given server ABC becomes an entry with both name and host ABC, so the
  // search below finds it at row 0. Nothing here writes it to the stored list.
  if (serverGiven() && list.empty()) {
    GuiServerEntry temporary;
    temporary.name = temporary.host = ClientSwitches.server;
    list.push_back(std::move(temporary));
  }
  setText(gui_ids::kControlUserId, ClientSwitches.userId);
  setText(gui_ids::kControlPassword, ClientSwitches.password);
  if (ClientSwitches.noServerButton) enable(gui_ids::kControlServerDefinitions, false);

  // Without an entry no logon is possible, so the box is disabled and the focus and the default go
  // to the server definitions button.
  if (list.empty()) {
    enable(gui_ids::kControlServerBox, false);
    setDefaultButton(gui_ids::kControlServerDefinitions);
    if (wxWindow* button = item(gui_ids::kControlServerDefinitions)) button->SetFocus();
    state.unifiedArmed = false;
  } else {
    int focus = userGiven() && !passwordGiven() ? gui_ids::kControlPassword : gui_ids::kControlUserId;
    if (wxWindow* w = item(focus)) w->SetFocus();
    fillServerBox();
    // An unknown name gives -1 and the box shows row 0. The logon from the switches below asks for
    // found >= 0, so a given password is not sent to row 0 unasked.
    int found = serverGiven() ? GuiFindServer(ClientSwitches.server) : -1;
    setSelection(gui_ids::kControlServerBox, found >= 0 ? found : 0);

    if (serverGiven() && found < 0 && state.ddeReturnsResult) {
      // The refusal is made up here without calling a server. This path returns early, so it has
      // to clear the switches itself.
      QvrResult refused{QVR_SEV_ERROR, QVR_REASON_LOGON_REFUSED, nullptr, 0, nullptr};
      storeDdeResult(refused);
      clearLogonSwitches();
      finish(kIdCancel);
      return true;
    }
    if (serverGiven() && userGiven() && passwordGiven() && found >= 0) {
      postOkAtStart();
    } else {
      clearNewPassword();  // a new password applies to a fully automatic logon only
    }
    // An id or password from the switches goes before the logon as Windows user: it disarms that
    // logon, and OnOK then uses the fields.
    if (state.unifiedArmed && list.front().unified != 0 && !userGiven() && !passwordGiven()) {
      postOkAtStart();
    } else {
      state.unifiedArmed = false;
    }
  }
  // Comes after the last test of the given switches; any earlier, those tests would all answer no.
  clearLogonSwitches();
  GuiPositionDialog(this);
  return true;
}

// Ends the dialog after a successful logon, or after a failed one when a DDE command waits for the
// result. Other failures leave it open and enabled for another try.
void CLogonDlg::OnOK() {
  // Events are handled while the worker runs, so a second OK can arrive before the first has
  // returned; it is ignored.
  if (inOk_) return;
  GuiLogonState& state = GuiLogon();
  std::vector<GuiServerEntry>& list = GuiServers();
  int row = getSelection(gui_ids::kControlServerBox);
  if (row < 0 || static_cast<size_t>(row) >= list.size()) {
    GuiMessageBox(gui_ids::kTextNoServerSelected, 0, nullptr, 0);
    return;
  }
  inOk_ = true;
  // Resets the flag on each way out of the function. A return that left it set would make both OK
  // and Cancel dead.
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inOk_};

  // Nothing can be typed or clicked here during the wait. A path that leaves the dialog open must
  // enable it again.
  Enable(false);
  std::string userId = limited(getText(gui_ids::kControlUserId), kGuiUserIdLength);
  std::string password = limited(getText(gui_ids::kControlPassword), kGuiPasswordLength);
  // A copy, because moveToFront reorders the list: once row 2 has moved to the front, a reference
  // to row 2 would show the former row 1.
  const GuiServerEntry entry = list[static_cast<size_t>(row)];
  const char letter = GuiLogonLetter(entry.protocol);
  setSessionDefaults();
  GuiBeginBusy(gui_ids::kTextLoggingOn);

  QvrHandle* session = nullptr;
  QvrResult result{};
  bool unified = false;
  if (state.unifiedArmed && entry.unified != 0) {
    // Disarmed before the call, so the logon is tried once; after a failure the next OK uses the
    // typed id and password.
    state.unifiedArmed = false;
    result = runCall([&] {
      return QvrCs_LogonAsWindowsUser(entry.name.c_str(), entry.host.c_str(), letter, entry.port,
                                      entry.directory.c_str(), &session);
    });
    // QVR_SEV_ACTION_NEEDED is no failure here: the logon worked, but the password has expired.
    if (result.severity != QVR_SEV_OK && result.severity != QVR_SEV_ACTION_NEEDED) {
      // Ask for a user id and password instead.
      GuiEndBusy();
      wipe(password);
      Enable(true);
      return;
    }
    unified = true;
  } else {
    result = runCall([&] {
      return QvrCs_Logon(entry.name.c_str(), entry.host.c_str(), userId.c_str(), password.c_str(), letter, entry.port,
                         entry.directory.c_str(), &session);
    });
  }
  GuiEndBusy();

  if (state.ddeReturnsResult && result.severity != QVR_SEV_OK) {
    // For a DDE command an expired password counts as a failure, since no dialog may ask for a new
    // one. The session is logged off directly because rememberServer has not run, so
    // GuiLogoffSession would not find it.
    if (result.severity == QVR_SEV_ACTION_NEEDED && session != nullptr) QvrCs_Logoff(session, 0);
    storeDdeResult(result);
    wipe(password);
    finish(kIdCancel);
    return;
  }
  if (result.severity != QVR_SEV_OK && result.severity != QVR_SEV_ACTION_NEEDED) {
    GuiShowResult(&result);
    wipe(password);
    Enable(true);
    return;
  }

  rememberServer(entry, session);
  state.loggedOnUnified = unified;
  if (unified) {
    // The fields played no part in this logon, so the id and password come from the session's own
    // record.
    takeUserFromSession(session);
  } else {
    state.userId = userId;
    wipe(state.password);
    state.password = password;
  }
  wipe(password);
  moveToFront(entry.name);

  bool expired = result.severity == QVR_SEV_ACTION_NEEDED;
  // If this change fails, the value of expired stands: an unexpired logon goes on with its old
  // password, an expired one gets the dialog again below.
  if (newPasswordGiven()) {
    // A password changed here is no longer expired.
    if (GuiRunChangePassword(this, false)) expired = false;
  }
  // Without a new password the session is not kept. The user is logged off and can choose another
  // server or id.
  if (expired && !GuiRunChangePassword(this, true)) {
    GuiLogoffSession();
    Enable(true);
    return;
  }

  fetchFolderNames();
  Enable(true);
  finish(kIdOk);
}

void CLogonDlg::OnCancel() {
  // While OnOK waits, the worker writes to variables on its stack, so the dialog must not be ended
  // underneath it.
  if (inOk_) return;
  finish(kIdCancel);
}

void CLogonDlg::onServerDefinitions(wxCommandEvent&) {
  std::vector<GuiServerEntry>& list = GuiServers();
  int before = getSelection(gui_ids::kControlServerBox);
  // The name is kept instead of the row, because the server dialog may add, remove or reorder
  // entries.
  std::string selectedName = before >= 0 && static_cast<size_t>(before) < list.size() ? list[before].name : "";
  {
    CServerDlg servers(this, selectedName);
    servers.run();
  }
  fillServerBox();
  enable(gui_ids::kControlServerBox, !list.empty());
  if (!list.empty()) {
    int row = 0;
    // The server dialog puts a new or changed entry at the front, so a flag there selects row 0.
    // Otherwise the former name is looked up again, and a deleted one gives -1, raised to 0.
    if (!list.front().addedOrChanged) row = std::max(GuiFindServer(selectedName), 0);
    setSelection(gui_ids::kControlServerBox, row);
  }
  // Reset so that the next visit to the server dialog reacts only to its own changes.
  for (GuiServerEntry& e : list) e.addedOrChanged = false;
  if (wxWindow* w = item(gui_ids::kControlUserId)) w->SetFocus();
  setDefaultButton(kIdOk);
  // No row was selected before, as with an empty list, and now the front entry allows a logon as
  // Windows user, so one is tried at once. CallAfter lets this handler return before OnOK starts
  // its wait.
  if (before < 0 && !list.empty() && list.front().unified != 0) {
    GuiLogon().unifiedArmed = true;
    CallAfter([this] { OnOK(); });
  }
}

// ---- Server dialog ----------------------------------------------------------

CServerDlg::CServerDlg(wxWindow* parent, std::string selectedName)
    : GuiLogonDialogBase(gui_ids::kDialogServers, parent), initialName_(std::move(selectedName)) {}

bool CServerDlg::OnInitDialog() {
  protocolRows_.clear();
  clearList(gui_ids::kControlProtocol);
  for (const GuiProtocolRow& row : GuiProtocolTable()) {
    std::string text = GuiLoadTextString(row.textId);
    // A protocol without a text gets no row, so rows and table positions can differ. If the second
    // of three has no text, row 1 is the third protocol; protocolRows_ keeps that assignment.
    if (text.empty()) continue;
    addString(gui_ids::kControlProtocol, text);
    protocolRows_.push_back(row.protocol);
  }
  // selected_ is an index into GuiServers(), or -1 for a name that is not in the list. Each change
  // of it is followed by refresh().
  selected_ = initialName_.empty() ? -1 : GuiFindServer(initialName_);
  fillNames();
  setTextLimit(gui_ids::kControlPort, kGuiPortLength);
  setTextLimit(gui_ids::kControlDirectory, kGuiDirectoryLength);
  Bind(wxEVT_TEXT, &CServerDlg::onNameTyped, this, gui_ids::kControlServerBox);
  Bind(wxEVT_COMBOBOX, &CServerDlg::onNameChosen, this, gui_ids::kControlServerBox);
  Bind(wxEVT_CHOICE, &CServerDlg::onProtocol, this, gui_ids::kControlProtocol);
  Bind(wxEVT_TEXT, &CServerDlg::onHost, this, gui_ids::kControlHost);
  Bind(wxEVT_BUTTON, &CServerDlg::onAdd, this, gui_ids::kControlAddServer);
  Bind(wxEVT_BUTTON, &CServerDlg::onUpdate, this, gui_ids::kControlUpdateServer);
  Bind(wxEVT_BUTTON, &CServerDlg::onDelete, this, gui_ids::kControlDeleteServer);
  refresh();
  GuiPositionDialog(this);
  return true;
}

void CServerDlg::fillNames() {
  // The box reports its own refill as typing; that is no choice of the user.
  filling_ = true;
  clearList(gui_ids::kControlServerBox);
  for (const GuiServerEntry& e : GuiServers()) addString(gui_ids::kControlServerBox, e.name);
  if (selected_ >= 0) {
    setSelection(gui_ids::kControlServerBox, selected_);
  } else {
    setText(gui_ids::kControlServerBox, "");
  }
  filling_ = false;
}

int CServerDlg::boxProtocol() const {
  int row = getSelection(gui_ids::kControlProtocol);
  // Without a valid row the protocol is taken as TCP/IP, which is also what refresh() shows for a
  // new entry.
  if (row < 0 || static_cast<size_t>(row) >= protocolRows_.size()) return kGuiProtocolTcpIp;
  return protocolRows_[static_cast<size_t>(row)];
}

void CServerDlg::selectProtocol(int protocol) {
  auto it = std::find(protocolRows_.begin(), protocolRows_.end(), protocol);
  // A protocol that has no row leaves the box without a selection.
  setSelection(gui_ids::kControlProtocol, it == protocolRows_.end() ? -1 : static_cast<int>(it - protocolRows_.begin()));
}

void CServerDlg::showFieldsOf(int protocol) {
  bool port = GuiProtocolHasPort(protocol);
  bool directory = protocol == kGuiProtocolLocal;
  show(gui_ids::kControlPort, port);
  show(gui_ids::kControlPortLabel, port);
  show(gui_ids::kControlDirectory, directory);
  show(gui_ids::kControlDirectoryLabel, directory);
  Layout();
}

void CServerDlg::fillFieldsOf(int protocol) {
  showFieldsOf(protocol);
  const GuiServerEntry* e = selected_ >= 0 ? &GuiServers()[static_cast<size_t>(selected_)] : nullptr;
  // An entry without a port shows 0. fieldsDiffer converts in the same way, and the two must
  // agree.
  uint16_t port = e != nullptr && e->port != kGuiNoPort ? e->port : 0;
  setText(gui_ids::kControlPort, std::to_string(port));
  setText(gui_ids::kControlDirectory, e != nullptr ? e->directory : "");
}

// Rebuilds the fields and buttons from selected_ and the typed name. Edits of the fields that were
// not stored are lost.
void CServerDlg::refresh() {
  const std::vector<GuiServerEntry>& list = GuiServers();
  const GuiServerEntry* e = selected_ >= 0 ? &list[static_cast<size_t>(selected_)] : nullptr;
  int protocol = e != nullptr ? e->protocol : kGuiProtocolTcpIp;
  selectProtocol(protocol);
  fillFieldsOf(protocol);
  std::string typed = getText(gui_ids::kControlServerBox);
  if (e != nullptr) {
    previousHost_ = e->host;
  } else {
    // For a new name the host is proposed as the part before the first blank: "alpha test" gives
    // "alpha".
    auto blank = std::find_if(typed.begin(), typed.end(), [](unsigned char c) { return std::isspace(c) != 0; });
    previousHost_.assign(typed.begin(), blank);
  }
  setText(gui_ids::kControlHost, previousHost_);
  // Add needs a name that is not in the list yet, Update a selected entry with a host.
  bool add = !typed.empty() && GuiFindServer(typed) < 0;
  bool update = e != nullptr && !previousHost_.empty();
  enable(gui_ids::kControlAddServer, add);
  enable(gui_ids::kControlUpdateServer, update);
  enable(gui_ids::kControlDeleteServer, e != nullptr);
  setCheck(gui_ids::kControlUnified, e != nullptr ? e->unified != 0 : true);
  // Enter does the likeliest next step: a new name is added, a selected entry is updated, and
  // otherwise the dialog closes.
  setDefaultButton(add ? gui_ids::kControlAddServer.n : update ? gui_ids::kControlUpdateServer.n : kIdOk);
}

void CServerDlg::onNameTyped(wxCommandEvent&) {
  if (filling_) return;
  // Typing the name of an existing entry selects it and loads its fields; any other text gives -1,
  // a new entry.
  selected_ = GuiFindServer(getText(gui_ids::kControlServerBox));
  refresh();
}

void CServerDlg::onNameChosen(wxCommandEvent&) {
  if (filling_) return;
  int row = getSelection(gui_ids::kControlServerBox);
  selected_ = row >= 0 && static_cast<size_t>(row) < GuiServers().size() ? row : -1;
  refresh();
}

// Only the port and directory are filled again; the name and host typed so far stay.
void CServerDlg::onProtocol(wxCommandEvent&) { fillFieldsOf(boxProtocol()); }

void CServerDlg::onHost(wxCommandEvent&) {
  auto* host = dynamic_cast<wxTextCtrl*>(item(gui_ids::kControlHost));
  if (host == nullptr) return;
  wxString value = host->GetValue();
  // The whole value is tested, not the last key, so a pasted blank is caught too.
  if (std::any_of(value.begin(), value.end(), [](wxUniChar c) { return isWideBlank(static_cast<wchar_t>(c.GetValue())); })) {
    wxBell();
    long at = host->GetInsertionPoint();
    // ChangeValue sends no text event, unlike SetValue, so this handler does not call itself.
    host->ChangeValue(wxString::FromUTF8(previousHost_));
    // The refused key had moved the caret on by one. A blank typed after the "a" of "abc" leaves
    // it at 2, and it goes back to 1; the limits keep it inside the restored text.
    host->SetInsertionPoint(std::min<long>(std::max<long>(at - 1, 0), host->GetLastPosition()));
    return;
  }
  previousHost_ = getText(gui_ids::kControlHost);
}

// Builds the entry from the fields, puts it at the front and saves the list. The port test returns
// before the list is touched.
void CServerDlg::storeEntry(bool update) {
  std::vector<GuiServerEntry>& list = GuiServers();
  GuiServerEntry e;
  e.name = limited(getText(gui_ids::kControlServerBox), kGuiServerNameSize - 1);
  e.host = limited(getText(gui_ids::kControlHost), kGuiServerHostSize - 1);
  e.protocol = boxProtocol();
  e.addedOrChanged = true;
  if (GuiProtocolHasPort(e.protocol)) {
    std::string port = getText(gui_ids::kControlPort);
    // Only digits pass, so stoul below meets no sign or letter. An empty field passes as well and
    // gives port 0.
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; })) {
      GuiMessageBox(gui_ids::kTextPortNotNumeric, 0, nullptr, 0);
      return;
    }
    e.port = port.empty() ? 0 : static_cast<uint16_t>(std::stoul(port.substr(0, kGuiPortLength)));
    // The network name has no field in this dialog; without this copy an update would lose it.
    if (selected_ >= 0) e.networkName = list[static_cast<size_t>(selected_)].networkName;
  } else {
    e.port = kGuiNoPort;
    // The field holds what the definition takes; cut again here, a folder
    // would lose its last character and name another.
    e.directory = getText(gui_ids::kControlDirectory);
  }
  e.unified = item(gui_ids::kControlUnified) == nullptr || getCheck(gui_ids::kControlUnified) ? 1 : 0;
  // The old entry goes first: inserting at the front would move it from row 2 to row 3, and
  // selected_ would then erase its neighbour.
  if (update && selected_ >= 0) list.erase(list.begin() + selected_);
  list.insert(list.begin(), std::move(e));
  // Passes false, unlike the calls after a move or a deletion, because the front entry has a
  // definition that must be written too.
  GuiSaveServerList(false);
  selected_ = 0;
  fillNames();
  refresh();
}

void CServerDlg::onAdd(wxCommandEvent&) {
  if (isEnabled(gui_ids::kControlAddServer)) storeEntry(false);
}

void CServerDlg::onUpdate(wxCommandEvent&) {
  if (isEnabled(gui_ids::kControlUpdateServer)) storeEntry(true);
}

void CServerDlg::onDelete(wxCommandEvent&) {
  std::vector<GuiServerEntry>& list = GuiServers();
  if (!isEnabled(gui_ids::kControlDeleteServer) || selected_ < 0 || static_cast<size_t>(selected_) >= list.size()) {
    return;
  }
  // The definition is deleted while the entry still exists, since its name is read from the list.
  GuiDeleteServerDefinition(list[static_cast<size_t>(selected_)].name);
  list.erase(list.begin() + selected_);
  GuiSaveServerList(true);
  // The selection stays on the same row, now the next entry. Deleting the last of three gives row
  // 1, and deleting the only one gives -1.
  if (static_cast<size_t>(selected_) >= list.size()) selected_ = static_cast<int>(list.size()) - 1;
  fillNames();
  refresh();
}

bool CServerDlg::fieldsDiffer() const {
  // With no entry selected, any name that is not blank is something the user has not added yet.
  if (selected_ < 0) return hasNonBlank(getText(gui_ids::kControlServerBox));
  const GuiServerEntry& e = GuiServers()[static_cast<size_t>(selected_)];
  int protocol = boxProtocol();
  if (getText(gui_ids::kControlHost) != e.host || protocol != e.protocol) return true;
  if (GuiProtocolHasPort(protocol)) {
    uint16_t port = e.port != kGuiNoPort ? e.port : 0;
    // The texts are compared, not the numbers, so "0080" counts as a change from port 80.
    if (getText(gui_ids::kControlPort) != std::to_string(port)) return true;
  } else if (getText(gui_ids::kControlDirectory) != e.directory) {
    return true;
  }
  if (item(gui_ids::kControlUnified) != nullptr && getCheck(gui_ids::kControlUnified) != (e.unified != 0)) return true;
  return false;
}

// Stores nothing: Add, Update and Delete have saved the list already. It only asks before edits in
// the fields are dropped, and any answer but Yes keeps the dialog open.
void CServerDlg::OnOK() {
  if (fieldsDiffer() && GuiAskQuestion(gui_ids::kTextDiscardServerChanges, 1, nullptr, 0, false) != kIdYes) return;
  finish(kIdOk);
}

// ---- Change-password dialog -------------------------------------------------------

CChangePasswordDlg::CChangePasswordDlg(wxWindow* parent, bool expired)
    : GuiLogonDialogBase(gui_ids::kDialogChangePassword, parent), expired_(expired) {}

bool CChangePasswordDlg::OnInitDialog() {
  GuiLogon().passwordExpired = expired_;
  for (int id : {gui_ids::kControlOldPassword.n, gui_ids::kControlNewPassword.n, gui_ids::kControlVerifyPassword.n}) {
    setTextLimit(id, kGuiPasswordLength);
  }
  if (expired_) SetTitle(wxString::FromUTF8(GuiLoadTextString(gui_ids::kTextPasswordExpiredTitle)));
  if (newPasswordGiven()) {
    // The old password comes from the logon state, so the logon has to store it before this dialog
    // is made.
    setText(gui_ids::kControlOldPassword, GuiLogon().password);
    setText(gui_ids::kControlNewPassword, ClientSwitches.newPassword);
    setText(gui_ids::kControlVerifyPassword, ClientSwitches.newPassword);
    postOkAtStart();
    // The fields hold the value by now, so it is used once. If the automatic change fails, the
    // dialog shows and the user can correct it.
    clearNewPassword();
  }
  GuiPositionDialog(this);
  return true;
}

void CChangePasswordDlg::OnOK() {
  if (inOk_) return;
  inOk_ = true;
  std::string oldPassword = limited(getText(gui_ids::kControlOldPassword), kGuiPasswordLength);
  std::string newPassword = limited(getText(gui_ids::kControlNewPassword), kGuiPasswordLength);
  std::string verify = limited(getText(gui_ids::kControlVerifyPassword), kGuiPasswordLength);
  GuiBeginBusy(gui_ids::kTextLoggingOn);
  QvrHandle* session = GuiLogon().session;
  QvrResult result = runCall(
      [&] { return QvrCs_ChangePassword(session, oldPassword.c_str(), newPassword.c_str(), verify.c_str()); });
  GuiEndBusy();
  inOk_ = false;
  wipe(oldPassword);
  wipe(verify);
  if (result.severity != QVR_SEV_OK) {
    GuiShowResult(&result);
    wipe(newPassword);
    return;
  }
  // The old password is overwritten first, because the assignment may just release its memory.
  wipe(GuiLogon().password);
  GuiLogon().password = std::move(newPassword);
  finish(kIdOk);
}

bool GuiRunChangePassword(wxWindow* parent, bool expired) {
  GuiInstallLogonHooks();
  CChangePasswordDlg dialog(parent, expired);
  bool changed = dialog.run() == kIdOk;
  // Reset whether or not the password was changed; the flag describes the open dialog only.
  GuiLogon().passwordExpired = false;
  return changed;
}

// ---- Logon entries -----------------------------------------------------------

bool GuiRunLogonDialog(wxWindow* parent) {
  GuiInstallLogonHooks();
  // The list must be loaded before the dialog runs, because OnInitDialog fills the box and looks
  // up the /S server from it.
  GuiLoadServerList();
  CLogonDlg dialog(parent);
  return dialog.run() == kIdOk && GuiLogon().session != nullptr;
}

COneServerLogonDlg::COneServerLogonDlg(wxWindow* parent, std::string serverName)
    : GuiLogonDialogBase(gui_ids::kDialogOneServerLogon, parent), serverName_(std::move(serverName)) {}

bool COneServerLogonDlg::OnInitDialog() {
  GuiMsgArg name = GuiArgText(serverName_.c_str());
  std::string title = GuiFormatMessageText(GuiLoadTextString(gui_ids::kTextOneServerTitle), 0, &name, 1);
  SetTitle(wxString::FromUTF8(title));
  setTextLimit(gui_ids::kControlUserId, kGuiUserIdLength);
  setTextLimit(gui_ids::kControlPassword, kGuiPasswordLength);
  setText(gui_ids::kControlUserId, ClientSwitches.userId);
  setText(gui_ids::kControlPassword, ClientSwitches.password);
  int focus = userGiven() && !passwordGiven() ? gui_ids::kControlPassword : gui_ids::kControlUserId;
  if (wxWindow* w = item(focus)) w->SetFocus();
  if (serverGiven()) {
    if (GuiFindServer(ClientSwitches.server) < 0) {
      clearLogonSwitches();
      finish(kIdCancel);
      return true;
    }
    // Asks for the automatic OK before the switches are cleared; the fields already hold the id
    // and password.
    if (userGiven() && passwordGiven()) postOkAtStart();
    clearLogonSwitches();
  } else {
    clearNewPassword();
  }
  GuiPositionDialog(this);
  return true;
}

void COneServerLogonDlg::OnOK() {
  // The entry is looked up by name at each OK, so a reordered list does no harm. If the name is
  // gone, OK does nothing.
  int index = GuiFindServer(serverName_);
  if (inOk_ || index < 0) return;
  inOk_ = true;
  struct Leave {
    bool& flag;
    ~Leave() { flag = false; }
  } leave{inOk_};
  const GuiServerEntry entry = GuiServers()[static_cast<size_t>(index)];
  std::string userId = limited(getText(gui_ids::kControlUserId), kGuiUserIdLength);
  std::string password = limited(getText(gui_ids::kControlPassword), kGuiPasswordLength);
  setSessionDefaults();
  GuiBeginBusy(gui_ids::kTextLoggingOn);
  QvrHandle* session = nullptr;
  QvrResult result = runCall([&] {
    return QvrCs_Logon(entry.name.c_str(), entry.host.c_str(), userId.c_str(), password.c_str(),
                       GuiLogonLetter(entry.protocol), entry.port, entry.directory.c_str(), &session);
  });
  GuiEndBusy();
  if (result.severity != QVR_SEV_OK && result.severity != QVR_SEV_ACTION_NEEDED) {
    GuiShowResult(&result);
    wipe(password);
    return;
  }
  rememberServer(entry, session);
  GuiLogon().loggedOnUnified = false;
  GuiLogon().userId = userId;
  wipe(GuiLogon().password);
  GuiLogon().password = std::move(password);
  moveToFront(entry.name);
  // As in the main logon dialog, an expired password that is not changed ends the session, and
  // this dialog stays open.
  if (result.severity == QVR_SEV_ACTION_NEEDED && !GuiRunChangePassword(this, true)) {
    GuiLogoffSession();
    return;
  }
  finish(kIdOk);
}

bool GuiLogonToServer(wxWindow* parent, const char* serverName, bool tryUnified) {
  GuiInstallLogonHooks();
  std::string name = serverName != nullptr ? serverName : "";
  GuiLoadServerList();
  int index = GuiFindServer(name);
  // Reset before the first return, so a failed attempt does not leave the mark of an earlier
  // logon.
  GuiLogon().loggedOnUnified = false;
  if (index < 0) return false;
  const GuiServerEntry entry = GuiServers()[static_cast<size_t>(index)];

  if (tryUnified && entry.unified != 0) {
    setSessionDefaults();
    GuiBeginBusy(gui_ids::kTextLoggingOn);
    QvrHandle* session = nullptr;
    QvrResult result = runCall([&] {
      return QvrCs_LogonAsWindowsUser(entry.name.c_str(), entry.host.c_str(), GuiLogonLetter(entry.protocol),
                                      entry.port, entry.directory.c_str(), &session);
    });
    GuiEndBusy();
    // Only a full success is accepted here. A failed logon shows no message, and one that needs
    // action is logged off below; both lead to the dialog.
    if (result.severity == QVR_SEV_OK && session != nullptr) {
      rememberServer(entry, session);
      takeUserFromSession(session);
      GuiLogon().loggedOnUnified = true;
      moveToFront(entry.name);
      return true;
    }
    if (session != nullptr) QvrCs_Logoff(session, 0);
  }
  // The dialog takes the server as its /S value (a DDE command may have put
  // /U and /P beside it).
  GuiCopyText(ClientSwitches.server, sizeof ClientSwitches.server, name);
  // With the name in the server switch, OnInitDialog takes its branch for a given server, which
  // logs on at once if an id and password are there too.
  COneServerLogonDlg dialog(parent, name);
  return dialog.run() == kIdOk && GuiLogon().session != nullptr;
}
