// Logon, password change, the server dialog and log-off of the clients.
//
// The client keeps one current session (GuiLogon().session). It comes from
// the logon dialog 18102 (typed, or automatic with /S /U /P, or with the
// user's own credentials for a server marked unified), or from the
// one-server logon dialog 18106 that the recent-server commands use, and it
// ends with GuiLogoffAndFreeServers or when the change of an expired
// password is given up.
//
// The password of the logon is kept in memory only, for the change-password
// dialog; it is wiped when the session is forgotten and never written to the
// settings store or shown.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/gui/env/servers.h"

class wxWindow;
class wxCommandEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogLogon{18102};
inline constexpr ostrell::ui::DialogId kDialogServers{18103};
inline constexpr ostrell::ui::DialogId kDialogChangePassword{18104};
inline constexpr ostrell::ui::DialogId kDialogOneServerLogon{18106};
inline constexpr ostrell::ui::ControlId kControlServerBox{18210};
inline constexpr ostrell::ui::ControlId kControlUserId{18211};
inline constexpr ostrell::ui::ControlId kControlPassword{18212};
inline constexpr ostrell::ui::ControlId kControlServerDefinitions{18213};
inline constexpr ostrell::ui::ControlId kControlAddServer{18214};
inline constexpr ostrell::ui::ControlId kControlUpdateServer{18215};
inline constexpr ostrell::ui::ControlId kControlDeleteServer{18216};
inline constexpr ostrell::ui::ControlId kControlOldPassword{18217};
inline constexpr ostrell::ui::ControlId kControlNewPassword{18218};
inline constexpr ostrell::ui::ControlId kControlVerifyPassword{18219};
inline constexpr ostrell::ui::ControlId kControlProtocol{18220};
inline constexpr ostrell::ui::ControlId kControlPortLabel{18221};
inline constexpr ostrell::ui::ControlId kControlPort{18222};
inline constexpr ostrell::ui::ControlId kControlUnified{18223};
inline constexpr ostrell::ui::ControlId kControlDirectoryLabel{18227};
inline constexpr ostrell::ui::ControlId kControlDirectory{18228};
inline constexpr ostrell::ui::ControlId kControlHost{18229};
inline constexpr ostrell::ui::TextId kTextPasswordExpiredTitle{19011};
inline constexpr ostrell::ui::TextId kTextLoggingOn{19013};
inline constexpr ostrell::ui::TextId kTextOneServerTitle{19093};
inline constexpr ostrell::ui::TextId kTextDiscardServerChanges{19100};
inline constexpr ostrell::ui::TextId kTextPortNotNumeric{19101};
inline constexpr ostrell::ui::TextId kTextNoServerSelected{19103};
}  // namespace gui_ids

inline constexpr int kGuiUserIdLength = 20;
inline constexpr int kGuiPasswordLength = 20;
inline constexpr int kGuiPortLength = 4;
inline constexpr int kGuiDirectoryLength = 256;

struct GuiLogonState {
  QvrHandle* session = nullptr;  // none while logged off
  std::string serverName;
  std::string directory;
  uint16_t port = 0;
  std::string userId;
  std::string password;          // wiped when the session is forgotten
  char letter = 0;
  int32_t folderCount = 0;
  std::vector<QvrNamePair> folderNames;  // point into the session; valid until its log-off
  bool unifiedArmed = true;      // the next logon dialog may log on with the user's own credentials
  bool loggedOnUnified = false;
  bool passwordExpired = false;  // the change-password dialog runs for an expired password
  bool dialogOpen = false;       // a logon dialog runs

  // Set by the DDE LOGON command with its /R flag while it runs: a failed
  // logon then ends the dialog and leaves its result here for the command.
  bool ddeReturnsResult = false;
  bool ddeResultStored = false;
  uint32_t ddeSeverity = 0;
  uint32_t ddeReason = 0;
  std::string ddeServerMessage;
};

GuiLogonState& GuiLogon();

// Reloads the server list and runs the logon dialog: true when it ended
// with OK (a session exists). The logon command 32768 calls it.
bool GuiRunLogonDialog(wxWindow* parent);
// Logs on to the named server of the list (the recent-server commands):
// with tryUnified and a server marked unified, with the user's own
// credentials first; else, or when that fails, in the one-server dialog.
// True when a session exists afterwards; false for a name no longer listed.
bool GuiLogonToServer(wxWindow* parent, const char* serverName, bool tryUnified);
// The change-password command 32770 (expired false) and the change after an
// expired password (true): true when the password was changed.
bool GuiRunChangePassword(wxWindow* parent, bool expired);
// Logs the current session off (busy text 19013) and frees the server list.
void GuiLogoffAndFreeServers();
// Logs off and forgets the session without touching the server list.
void GuiLogoffSession();
bool GuiIsLogoffAllowed();
bool GuiIsPasswordChangeAllowed();
// Registers the cancel call of the current session and the re-arming of the
// unified logon after a time-out (done by the logon entries themselves too).
void GuiInstallLogonHooks();

// The dialogs, for the entries above and for the tests that drive them.
// run() shows the dialog unless it ended or logged on while it started.
class GuiLogonDialogBase : public ostrell::ui::Dialog {
 public:
  using ostrell::ui::Dialog::Dialog;
  int run();
  bool ended() const { return ended_; }

 protected:
  void finish(int code);
  // The dialog starts as if OK had been pressed at once.
  void postOkAtStart() { okAtStart_ = true; }
  void setDefaultButton(int id);

 private:
  bool ended_ = false;
  int code_ = 0;
  bool okAtStart_ = false;
};

class CLogonDlg : public GuiLogonDialogBase {
 public:
  explicit CLogonDlg(wxWindow* parent);
  ~CLogonDlg() override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void fillServerBox();
  void onServerDefinitions(wxCommandEvent& event);
  bool inOk_ = false;
};

class CServerDlg : public GuiLogonDialogBase {
 public:
  // selectedName: the server the logon dialog had selected ("" for none).
  CServerDlg(wxWindow* parent, std::string selectedName);

  int selected() const { return selected_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void fillNames();
  void refresh();
  void showFieldsOf(int protocol);
  void fillFieldsOf(int protocol);
  int boxProtocol() const;
  void selectProtocol(int protocol);
  bool fieldsDiffer() const;
  void storeEntry(bool update);
  void onNameTyped(wxCommandEvent& event);
  void onNameChosen(wxCommandEvent& event);
  void onProtocol(wxCommandEvent& event);
  void onHost(wxCommandEvent& event);
  void onAdd(wxCommandEvent& event);
  void onUpdate(wxCommandEvent& event);
  void onDelete(wxCommandEvent& event);

  std::string initialName_;
  int selected_ = -1;
  std::vector<int> protocolRows_;  // protocol of each row of the protocol box
  std::string previousHost_;
  bool filling_ = false;
};

class CChangePasswordDlg : public GuiLogonDialogBase {
 public:
  CChangePasswordDlg(wxWindow* parent, bool expired);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  bool expired_;
  bool inOk_ = false;
};

// The one-server logon dialog 18106 of GuiLogonToServer.
class COneServerLogonDlg : public GuiLogonDialogBase {
 public:
  COneServerLogonDlg(wxWindow* parent, std::string serverName);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  std::string serverName_;
  bool inOk_ = false;
};
