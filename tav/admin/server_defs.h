// Server definitions edited one at a time from the server tree: the dialog
// that adds or changes a definition, and the removal of one. The list and
// its settings are the end-user client's (tav/gui/env/servers.h); the tree
// keeps its items in step with what these answer.
#pragma once

#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogServerDefinition{18107};
inline constexpr int kServerName = 18210;
inline constexpr int kServerNameLabel = 18241;
inline constexpr int kServerProtocol = 18220;
inline constexpr int kServerHost = 18229;
inline constexpr int kServerPort = 18222;
inline constexpr int kServerPortLabel = 18221;
inline constexpr int kServerDirectory = 18228;
inline constexpr int kServerDirectoryLabel = 18227;
inline constexpr int kServerBrowse = 18244;
inline constexpr int kServerUnified = 18223;
inline constexpr ostrell::ui::TextId kTextServerDialogCaption{19094};
inline constexpr ostrell::ui::TextId kTextServerAdd{19095};
inline constexpr ostrell::ui::TextId kTextServerUpdate{19096};
inline constexpr ostrell::ui::TextId kTextServerBrowseTitle{19099};
inline constexpr ostrell::ui::TextId kTextServerPortNotNumeric{19101};
inline constexpr ostrell::ui::TextId kTextServerNameEmpty{19205};
inline constexpr ostrell::ui::TextId kTextServerNameExists{19206};
inline constexpr ostrell::ui::TextId kTextServerHostEmpty{19209};
}  // namespace adm_ids

class CAdmServerDlg : public ostrell::ui::Dialog {
 public:
  // add: a new definition; else the one the shared server name names.
  CAdmServerDlg(wxWindow* parent, bool add);

  // Stores the fields as a definition at the head of the list and saves it:
  // true when stored, false after a message (the dialog stays).
  bool SaveEntry();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int protocolOfRow() const;
  void showProtocolFields();
  void onHost(wxCommandEvent& event);
  void onBrowse(wxCommandEvent& event);

  bool add_;
  int edited_ = -1;  // index of the edited entry in the list, -1 for none
  std::string lastHost_;
};

// The dialog in add mode; 1 when it ended with OK (the new name is then the
// shared server name).
int AdmAddServerDefinition();
// The dialog in update mode on the named definition; 1 when it ended with OK.
int AdmEditServerDefinition(const char* serverName);
// Removes the named definition from the list and the settings.
void AdmDeleteServerDefinition(const char* serverName);
