/*
 * Adds, changes and removes server definitions in the list shared with the end-user client. One
 * dialog serves adding and updating: for an update it finds the definition by the shared server
 * name, fills the fields from it and remembers its index. OK runs SaveEntry, which checks the
 * fields, builds a fresh entry, takes the old one out and saves the list with the new one at its
 * head. A refused field leaves the list unchanged and the dialog open. Deletion needs no dialog
 * and works on the list and the stored settings.
 */
#include "tav/admin/server_defs.h"

#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "platform/ui/file_dialog.h"
#include "tav/admin/main_frame.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_list.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"
#include "tav/gui/env/env.h"

namespace {

constexpr int kNameLength = 256;
constexpr int kHostLength = 256;
// Four digits keep the port at 9999 or less, so the conversion to 16 bits in SaveEntry cannot
// overflow.
constexpr int kPortLength = 4;
constexpr int kDirectoryLength = 256;

// The protocol box's rows, in this order.
constexpr int kRowProtocols[] = {kGuiProtocolTcpIp, kGuiProtocolSecond, kGuiProtocolLocal};
// Goes row for row with kRowProtocols: the selected row is turned into a protocol by its position,
// so both tables have to change together.
constexpr int kRowTexts[] = {19005, 19008, 19006};

std::string sharedServerName() { return ClientSwitches.server; }

// The shared buffer has a fixed size: a longer name is cut, and snprintf still ends it with a
// zero.
void setSharedServerName(const std::string& name) {
  std::snprintf(ClientSwitches.server, sizeof ClientSwitches.server, "%s", name.c_str());
}

std::string cut(std::string text, size_t characters) {
  text.resize(GuiFitText(text, characters));
  return text;
}

bool isBlankChar(wxUniChar c) {
  const auto v = c.GetValue();
  return v == ' ' || v == '\t' || v == '\n' || v == '\r' || v == '\v' || v == '\f';
}

}  // namespace

CAdmServerDlg::CAdmServerDlg(wxWindow* parent, bool add)
    : Dialog(adm_ids::kDialogServerDefinition, parent), add_(add) {}

bool CAdmServerDlg::OnInitDialog() {
  const std::vector<GuiServerEntry>& list = AdmGetServerList();
  GuiMsgArg what = GuiArgText(AdmLoadText(add_ ? adm_ids::kTextServerAdd : adm_ids::kTextServerUpdate));
  SetTitle(wxString::FromUTF8(GuiFormatMessageText(GuiLoadTextString(adm_ids::kTextServerDialogCaption), 0, &what, 1)));
  clearList(adm_ids::kServerProtocol);
  for (int text : kRowTexts) addString(adm_ids::kServerProtocol, GuiLoadTextString(text));
  setTextLimit(adm_ids::kServerName, kNameLength);
  setTextLimit(adm_ids::kServerHost, kHostLength);
  setTextLimit(adm_ids::kServerPort, kPortLength);
  setTextLimit(adm_ids::kServerDirectory, kDirectoryLength);

  const GuiServerEntry* entry = nullptr;
  if (!add_) {
    const std::string name = sharedServerName();
    // A name that is not in the list leaves edited_ at -1; the fields then start with the defaults
    // and saving replaces no entry.
    for (size_t i = 0; i < list.size(); ++i) {
      if (QvrOs_StrCmp(list[i].name.c_str(), name.c_str()) == 0) {
        edited_ = static_cast<int>(i);
        entry = &list[i];
        break;
      }
    }
    setText(adm_ids::kServerName, name);
  }
  // The name is the definition's key: it is typed once, when the definition is made.
  enable(adm_ids::kServerName, add_);
  enable(adm_ids::kServerNameLabel, add_);
  // Row 0, TCP/IP, serves a new definition and a stored protocol that the box does not offer.
  int row = 0;
  if (entry != nullptr) {
    auto at = std::find(std::begin(kRowProtocols), std::end(kRowProtocols), entry->protocol);
    if (at != std::end(kRowProtocols)) row = static_cast<int>(at - std::begin(kRowProtocols));
  }
  setSelection(adm_ids::kServerProtocol, row);
  // Has to follow the search and the row selection above, since it reads edited_ and the selected
  // row.
  showProtocolFields();
  lastHost_ = entry != nullptr ? entry->host : "";
  setText(adm_ids::kServerHost, lastHost_);
  setCheck(adm_ids::kServerUnified, entry != nullptr ? entry->unified != 0 : true);

  // Bound after the fields are filled, so that filling them calls none of these handlers.
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { showProtocolFields(); }, adm_ids::kServerProtocol);
  Bind(wxEVT_TEXT, &CAdmServerDlg::onHost, this, adm_ids::kServerHost);
  Bind(wxEVT_BUTTON, &CAdmServerDlg::onBrowse, this, adm_ids::kServerBrowse);
  GuiPositionDialog(this);
  if (wxWindow* focus = item(add_ ? adm_ids::kServerName : adm_ids::kServerHost)) focus->SetFocus();
  return true;
}

int CAdmServerDlg::protocolOfRow() const {
  const int row = getSelection(adm_ids::kServerProtocol);
  return row >= 0 && row < static_cast<int>(std::size(kRowProtocols)) ? kRowProtocols[row] : kGuiProtocolTcpIp;
}

// Shows either the port or the directory with its button. It runs at the start and at each change
// of protocol and refills from the stored entry, so a port typed before a change is lost. A new
// definition, or a stored one without a port, shows 0.
void CAdmServerDlg::showProtocolFields() {
  const std::vector<GuiServerEntry>& list = GuiServers();
  const GuiServerEntry* entry =
      edited_ >= 0 && static_cast<size_t>(edited_) < list.size() ? &list[static_cast<size_t>(edited_)] : nullptr;
  const bool port = GuiProtocolHasPort(protocolOfRow());
  show(adm_ids::kServerPort, port);
  show(adm_ids::kServerPortLabel, port);
  show(adm_ids::kServerDirectory, !port);
  show(adm_ids::kServerDirectoryLabel, !port);
  show(adm_ids::kServerBrowse, !port);
  if (port) {
    setText(adm_ids::kServerPort,
            std::to_string(entry != nullptr && entry->port != kGuiNoPort ? entry->port : 0));
  } else {
    setText(adm_ids::kServerPort, "");
    setText(adm_ids::kServerDirectory, entry != nullptr ? entry->directory : "");
  }
  // The directory row with its button is wider than the port's.
  if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
  Layout();
}

void CAdmServerDlg::onHost(wxCommandEvent&) {
  auto* host = dynamic_cast<wxTextCtrl*>(item(adm_ids::kServerHost));
  if (host == nullptr) return;
  const wxString value = host->GetValue();
  if (std::any_of(value.begin(), value.end(), isBlankChar)) {
    // A host name holds no blank: the typed one is taken back.
    wxBell();
    // Read before the text is replaced, which can move the insertion point. A blank typed after
    // "ab" gives "ab " with the point at 3; the text goes back to "ab" and the point to 2. The
    // upper bound covers a pasted text longer than the restored one.
    const long at = host->GetInsertionPoint();
    // ChangeValue sends no text event, so the handler does not call itself.
    host->ChangeValue(wxString::FromUTF8(lastHost_));
    host->SetInsertionPoint(std::min<long>(std::max<long>(at - 1, 0), host->GetLastPosition()));
    return;
  }
  lastHost_ = value.utf8_string();
}

void CAdmServerDlg::onBrowse(wxCommandEvent&) {
  ostrell::ui::FileDialogRequest request;
  request.kind = ostrell::ui::FileDialogKind::Folder;
  request.title = GuiLoadTextString(adm_ids::kTextServerBrowseTitle);
  request.folder = getText(adm_ids::kServerDirectory);
  request.owner = this;
  // Without a chosen folder the field keeps its text.
  if (auto chosen = ostrell::ui::chooseFile(request)) setText(adm_ids::kServerDirectory, *chosen);
}

bool CAdmServerDlg::SaveEntry() {
  std::vector<GuiServerEntry>& list = GuiServers();
  GuiServerEntry entry;
  entry.addedOrChanged = true;
  entry.name = cut(getText(adm_ids::kServerName), kNameLength);
  auto refuse = [this](int text, int control) {
    AdmShowError(text);
    if (wxWindow* w = item(control)) w->SetFocus();
    return false;
  };
  if (add_) {
    if (entry.name.empty()) return refuse(adm_ids::kTextServerNameEmpty, adm_ids::kServerName);
    // Names differing only in letter case are different servers.
    for (const GuiServerEntry& e : list)
      if (QvrOs_StrCmp(e.name.c_str(), entry.name.c_str()) == 0)
        return refuse(adm_ids::kTextServerNameExists, adm_ids::kServerName);
  }
  entry.host = cut(getText(adm_ids::kServerHost), kHostLength);
  if (entry.host.empty()) return refuse(adm_ids::kTextServerHostEmpty, adm_ids::kServerHost);
  entry.protocol = protocolOfRow();
  // Points into the list and is good only until the erase below, so what the new entry keeps of
  // the old one is copied before that.
  const GuiServerEntry* edited =
      edited_ >= 0 && static_cast<size_t>(edited_) < list.size() ? &list[static_cast<size_t>(edited_)] : nullptr;
  if (GuiProtocolHasPort(entry.protocol)) {
    const std::string port = AdmCutText(getText(adm_ids::kServerPort), kPortLength);
    // An empty port passes this test and is stored as 0, while "80a" is refused. Digits alone also
    // keep std::stoul from throwing.
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c) != 0; }))
      return refuse(adm_ids::kTextServerPortNotNumeric, adm_ids::kServerPort);
    entry.port = port.empty() ? 0 : static_cast<uint16_t>(std::stoul(port));
    if (edited != nullptr) entry.networkName = edited->networkName;
  } else {
    entry.port = kGuiNoPort;
    entry.directory = cut(getText(adm_ids::kServerDirectory), kDirectoryLength - 1);
  }
  // A dialog without this box counts as checked.
  entry.unified = item(adm_ids::kServerUnified) == nullptr || getCheck(adm_ids::kServerUnified) ? 1 : 0;
  setSharedServerName(entry.name);
  // The old entry goes first, while edited_ is still its index; an insert at the head would shift
  // it. With edited_ at 2, entry 2 is removed, the new one becomes 0 and the former 0 and 1 become
  // 1 and 2.
  if (edited != nullptr) list.erase(list.begin() + edited_);
  list.insert(list.begin(), std::move(entry));
  // Follows the entry to its new place, so the index does not point at a neighbour.
  edited_ = 0;
  // The head's definition key is written anew with the list.
  GuiSaveServerList(false);
  return true;
}

void CAdmServerDlg::OnOK() {
  if (SaveEntry()) endDialog(ostrell::ui::kIdOk);
}

int AdmAddServerDefinition() {
  CAdmServerDlg dialog(CMainFrame::Instance(), true);
  return dialog.doModal() == ostrell::ui::kIdOk ? 1 : 0;
}

int AdmEditServerDefinition(const char* serverName) {
  // Has to come before the dialog runs, because OnInitDialog finds the definition by this shared
  // name.
  setSharedServerName(serverName != nullptr ? serverName : "");
  CAdmServerDlg dialog(CMainFrame::Instance(), false);
  return dialog.doModal() == ostrell::ui::kIdOk ? 1 : 0;
}

void AdmDeleteServerDefinition(const char* serverName) {
  if (serverName == nullptr) return;
  std::vector<GuiServerEntry>& list = AdmGetServerList();
  auto it = std::find_if(list.begin(), list.end(),
                         [&](const GuiServerEntry& e) { return QvrOs_StrCmp(e.name.c_str(), serverName) == 0; });
  if (it == list.end()) return;
  // Copied first, since the erase destroys the entry that holds the name.
  const std::string name = it->name;
  list.erase(it);
  GuiDeleteServerDefinition(name);
  GuiSaveServerList(true);
}
