// The dispatch methods of the control that need no shown document: control
// id and options, servers, logon and logoff, folder names.
#include <wx/app.h>
#include <wx/utils.h>
#include <wx/dcclient.h>
#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/window.h>

#include <algorithm>

#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/about.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/folder/criteria_dialogs.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/ole/ole_args.h"
#include "tav/ole/ole_doc.h"
#include "tav/ole/ole_module.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

using ostrell::com::HResult;
using ostrell::com::MemberInfo;
using ostrell::com::Variant;

namespace {

// Statuses the methods answer.
enum : int16_t {
  // invokeChecked hands these numbers to the container as the method's result. They are separate
  // from the HResult, which stays kOk when a method answers a failure.
  kStatusOk = 0,
  kStatusFailed = 2,
  kStatusCancelled = 3,
  kStatusLoggedOn = 8,
  kStatusNotLoggedOn = 9,
  kStatusNoFolder = 11,
  kStatusUnknownFolder = 12,
  kStatusNoFolders = 13,
  kStatusFolderWindow = 1,
  kStatusRange = 19,
  kStatusUnknownField = 21,
  kStatusBadOperator = 22,
  kStatusMessageMode = 23,
  kStatusPasswordRefused29 = 44,
  kStatusPasswordRefused32 = 43,
  kStatusPasswordRefused31 = 45,
  kStatusLogonWarning = 46,
  kStatusLogonUnknownServer = 47,
};

// The size of one slot in a caller's name buffer, so with slots counted from 0 name 2 starts at
// byte 200.
constexpr size_t kNameSlot = 100;
// From this many characters on, a list value is kept in the row's own buffer.
constexpr size_t kLargeListValue = 255;

// Search operator numbers of the interface (1-12) to the folder's operator bits.
constexpr uint32_t kOperatorBits[] = {QVR_OP_EQ, QVR_OP_NE,      QVR_OP_LT, QVR_OP_LE,     QVR_OP_GT,   QVR_OP_GE,
                                      QVR_OP_BETWEEN, QVR_OP_NOT_BETWEEN, QVR_OP_IN, QVR_OP_NOT_IN, QVR_OP_LIKE,
                                      QVR_OP_NOT_LIKE};

// Counts characters where size() would count bytes: "é" is one here but two bytes in the text.
size_t characters(const std::string& text) { return wxString::FromUTF8(text).length(); }
// A text within the limit is returned as it came, without the way through wxString and back.
std::string cutCharacters(const std::string& text, size_t limit) {
  const wxString w = wxString::FromUTF8(text);
  return w.length() <= limit ? text : w.Left(limit).utf8_string();
}

// Drops key events while the pending events are handled.
class DropKeys : public wxEventFilter {
 public:
  // The filter works from construction to destruction, so the scope of the object is the span in
  // which keys are dropped.
  DropKeys() { wxEvtHandler::AddFilter(this); }
  ~DropKeys() override { wxEvtHandler::RemoveFilter(this); }
  int FilterEvent(wxEvent& event) override {
    const wxEventType t = event.GetEventType();
    // Event_Ignore ends the handling of the key at once; Event_Skip lets every other event go its
    // usual way.
    if (t == wxEVT_KEY_DOWN || t == wxEVT_KEY_UP || t == wxEVT_CHAR || t == wxEVT_CHAR_HOOK) return Event_Ignore;
    return Event_Skip;
  }
};

// Writes names into consecutive slots of the caller's buffer.
void writeNames(const Variant& buffer, int16_t maxNames, size_t count, auto nameAt) {
  const std::span<char> bytes = buffer.bytes();
  // The sign is tested before the cast to size_t, where -1 would become a huge count.
  if (bytes.empty() || maxNames <= 0) return;
  const size_t n = std::min(count, static_cast<size_t>(maxNames));
  for (size_t i = 0; i < n; ++i) {
    // The first slot that cannot be written ends the copy. Slots beyond the last name are left as
    // the caller had them.
    if (!ostrell::com::writeSlot(bytes, kNameSlot, i, nameAt(i))) break;
  }
}

}  // namespace

// The numbers count from 1: 7 reads kOperatorBits[6], the between operator. A number outside 1 to
// 12 gives 0, which SetFolderSearchFieldData refuses.
uint32_t OcxOperatorBit(int16_t op) {
  return op >= 1 && op <= 12 ? kOperatorBits[op - 1] : 0;
}

// Kinds other than the two tested, unknown ones included, count as type 1.
int16_t OcxPrinterType(char kind) {
  if (kind == QVR_PRINTER_FAX) return 3;
  if (kind == QVR_PRINTER_THIRD) return 2;
  return 1;
}

// A reason counts only together with its severity: 31 gives 45 with an error but plain 2 with a
// refusal.
int16_t OcxPasswordStatus(uint32_t severity, uint32_t reason) {
  if (severity == QVR_SEV_REFUSED) {
    if (reason == 29) return kStatusPasswordRefused29;
    if (reason == 32) return kStatusPasswordRefused32;
    return kStatusFailed;
  }
  if (severity == QVR_SEV_ERROR) return reason == 31 ? kStatusPasswordRefused31 : kStatusFailed;
  // Only refusals and errors are reported; a cancel, a warning or a time-out
  // leaves the password as the server decided.
  return kStatusOk;
}

// Used when a logon left no session. `ended` tells whether a result was stored; without one the
// logon counts as cancelled and the other two values are not looked at. The severity is tested
// before the reason, so an action-needed result answers 46 whatever its reason.
int16_t OcxLogonStatus(bool ended, uint32_t severity, uint32_t reason) {
  if (!ended) return kStatusCancelled;
  if (severity == QVR_SEV_ACTION_NEEDED) return kStatusLogonWarning;
  if (reason == QVR_REASON_LOGON_REFUSED) return kStatusLogonUnknownServer;
  return kStatusFailed;
}

// Handles the posted events first, then the window messages still waiting, with keys dropped
// throughout. Other events reach their handlers, so code of the program may run inside this call.
void OcxDropKeysWhilePending() {
  if (wxTheApp == nullptr) return;
  DropKeys filter;
  wxTheApp->ProcessPendingEvents();
  while (wxTheApp->Pending()) wxTheApp->Dispatch();
}

// The methods, with access to the instance record.
struct OcxMethods {
  // The struct holds only this reference and is made anew for each call; all state that must last
  // belongs in the control.
  CQvrCtrl& c;

  int16_t GetControlId(const Variant& out) {
    out.setTarget(Variant(c.controlId_));
    return kStatusOk;
  }

  size_t reloadServers() {
    c.SwitchIn();
    GuiLoadServerList();
    // Counted before SwitchOut, while the instance is still switched in. Whoever adds an early
    // return must keep the two calls paired.
    const size_t count = GuiServers().size();
    c.SwitchOut();
    return count;
  }

  int16_t GetNumServers(const Variant& out) {
    // Without a place for the answer the server list is not loaded again.
    if (out.target() == nullptr) return kStatusOk;
    out.setTarget(Variant(static_cast<int16_t>(reloadServers())));
    return kStatusOk;
  }

  int16_t GetServerNames(const Variant& buffer, int16_t maxNames) {
    if (buffer.bytes().empty()) return kStatusOk;
    c.SwitchIn();
    GuiLoadServerList();
    // This is a reference to the shared list, not a copy, so the names are written out before
    // SwitchOut.
    const std::vector<GuiServerEntry>& servers = GuiServers();
    writeNames(buffer, maxNames, servers.size(), [&](size_t i) { return servers[i].name; });
    c.SwitchOut();
    return kStatusOk;
  }

  int16_t GetServerName(int16_t index, const Variant& out) {
    c.SwitchIn();
    GuiLoadServerList();
    const std::vector<GuiServerEntry>& servers = GuiServers();
    // The status is collected in a variable so that a bad index also passes SwitchOut.
    int16_t status = kStatusRange;
    if (index >= 0 && static_cast<size_t>(index) < servers.size()) {
      out.setTarget(Variant(servers[static_cast<size_t>(index)].name));
      status = kStatusOk;
    }
    c.SwitchOut();
    return status;
  }

  // Puts the given credentials into the client switches, runs the logon dialog code on them, takes
  // over its session and then reads the folder names. A control that already has a session answers
  // 8 and changes nothing. Empty arguments leave their switches alone.
  int16_t Logon(const std::string& server, const std::string& userId, const std::string& password) {
    if (c.session_ != nullptr) return kStatusLoggedOn;
    c.SwitchIn();
    OcxSharedState& shared = OcxShared();
    // Measured once and shared: the first control to log on with a window fills it in, and later
    // logons skip it.
    if (!shared.resolutionKnown && c.window_ != nullptr) {
      wxClientDC dc(c.window());
      const wxSize ppi = dc.GetPPI();
      shared.pixelsPerInchX = ppi.x;
      shared.pixelsPerInchY = ppi.y;
      shared.resolutionKnown = true;
    }
    // The logon code takes what the container gave as it takes switches.
    if (!server.empty()) {
      GuiCopyText(ClientSwitches.server, sizeof ClientSwitches.server, server);
      ClientSwitches.serverSeen = 1;
    }
    if (!userId.empty()) {
      GuiCopyText(ClientSwitches.userId, sizeof ClientSwitches.userId, userId);
      ClientSwitches.userIdSeen = 1;
    }
    if (!password.empty()) {
      // An empty argument means that no password was given, so a single blank stands for an empty
      // password: it stores "" and still marks the switch as seen.
      GuiCopyText(ClientSwitches.password, sizeof ClientSwitches.password, password == " " ? "" : password);
      ClientSwitches.passwordSeen = 1;
    }
    GuiLogonState& logon = GuiLogon();
    logon.session = nullptr;
    logon.ddeReturnsResult = c.logonReturnOnFailure_;
    // Cleared before the run, so that a result stored by an earlier logon is not taken for this
    // one's.
    logon.ddeResultStored = false;
    const bool ok = GuiRunLogonDialog(c.window());
    logon.ddeReturnsResult = false;
    // Nothing of the container's credentials stays behind in the switches.
    std::fill(std::begin(ClientSwitches.password), std::end(ClientSwitches.password), '\0');
    ClientSwitches.server[0] = ClientSwitches.userId[0] = '\0';
    ClientSwitches.serverSeen = ClientSwitches.userIdSeen = ClientSwitches.passwordSeen = 0;
    c.session_ = ok ? logon.session : nullptr;
    // These values belong to the shared logon state and are copied out before SwitchOut.
    const bool stored = logon.ddeResultStored;
    const uint32_t severity = logon.ddeSeverity;
    const uint32_t reason = logon.ddeReason;
    c.SwitchOut();
    // No session and no stored result reads as a cancel, status 3.
    if (c.session_ == nullptr) return OcxLogonStatus(stored, severity, reason);
    const int32_t count = QvrCs_GetFolderCount(c.session_);
    // folderCount_ and folderList_ change together: GetFolderName checks its index against the
    // count and then reads the list without a further check.
    c.folderList_.clear();
    c.folderCount_ = 0;
    if (count > 0) {
      std::vector<QvrNamePair> names(static_cast<size_t>(count));
      QvrCs_GetFolderNames(c.session_, names.data());
      for (const QvrNamePair& n : names) {
        // The control keeps its own strings, with an empty text for a null name or description, so
        // later methods need not test for null.
        c.folderList_.push_back({n.name != nullptr ? n.name : "", n.description != nullptr ? n.description : ""});
      }
      c.folderCount_ = count;
    }
    return kStatusOk;
  }

  // The order matters: the folders are closed while the session still exists, and the pointer is
  // cleared only after the logoff has used it. A second call answers 9.
  int16_t Logoff() {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    c.folderList_.clear();
    c.folderCount_ = 0;
    QvrCs_CloseAllFolders(c.session_, 1);
    c.SwitchIn();
    // GuiLogoffAndFreeServers takes no argument, so the session is put into the shared logon state
    // before it runs.
    GuiLogon().session = c.session_;
    GuiLogoffAndFreeServers();
    c.SwitchOut();
    c.session_ = nullptr;
    c.currentFolder_ = nullptr;
    c.repaint();
    return kStatusOk;
  }

  int16_t ChangePassword(const std::string& current, const std::string& new1, const std::string& new2) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    // Both new passwords are passed on as given; the result of this call alone decides the status.
    const QvrResult r = QvrCs_ChangePassword(c.session_, current.c_str(), new1.c_str(), new2.c_str());
    return OcxPasswordStatus(r.severity, r.reason);
  }

  int16_t GetNumFolders(const Variant& out) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    out.setTarget(Variant(static_cast<int16_t>(c.folderCount_)));
    return kStatusOk;
  }

  int16_t GetFolderName(int16_t index, const Variant& out) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    // The index counts from 0, so with three folders 0 to 2 are valid and 3 answers 19.
    if (index < 0 || index >= c.folderCount_) return kStatusRange;
    out.setTarget(Variant(c.folderList_[static_cast<size_t>(index)].name));
    return kStatusOk;
  }

  int16_t GetFolderNames(const Variant& buffer, int16_t maxNames) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    writeNames(buffer, maxNames, c.folderList_.size(), [&](size_t i) { return c.folderList_[i].name; });
    return kStatusOk;
  }

  // ---- Folders

  CFolderDlg* folderDlg() const { return static_cast<CFolderDlg*>(c.folderWindow_); }
  // The folder window sits in a frame of its own, so the frame is hidden and not the window inside
  // it.
  void hideFolderWindow() {
    if (c.folderWindow_ != nullptr) c.folderWindow_->GetParent()->Hide();
  }
  // Hides the old frame while folderWindow_ still points into it, then switches both pointers
  // together. The new folder's userData must hold its window as a wxWindow pointer, since the cast
  // takes it back directly. The new window is not shown here.
  void makeCurrent(QvrFolder* folder) {
    if (folder == c.currentFolder_) return;
    hideFolderWindow();
    c.currentFolder_ = folder;
    c.folderWindow_ = folder != nullptr ? static_cast<wxWindow*>(folder->userData) : nullptr;
  }
  // The comparison is exact, so case counts. OpenFolder passes the spelling of the folder list,
  // ActivateFolder the container's own.
  QvrFolder* openFolderNamed(const std::string& name) {
    for (QvrFolder* f = QvrCs_GetFirstOpenFolder(c.session_); f != nullptr; f = QvrCs_GetNextOpenFolder(f)) {
      const char* n = QvrCs_GetFolderName(f);
      if (n != nullptr && name == n) return f;
    }
    return nullptr;
  }

  // Works in three steps: choose an entry of the folder list, take the folder if it is already
  // open or open it with a new window, then lay its frame over the control and leave it hidden. An
  // empty name takes the only folder there is, or asks the user when there are several.
  int16_t OpenFolder(const std::string& name) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    if (c.folderList_.empty()) return kStatusNoFolders;
    int chosen = -1;
    if (!name.empty()) {
      for (size_t i = 0; i < c.folderList_.size(); ++i) {
        // SIZE_MAX puts no limit on the length, so whole names are compared. The first match in
        // list order wins.
        if (QvrOs_StrNICmp(c.folderList_[i].name.c_str(), name.c_str(), SIZE_MAX) == 0) {
          chosen = static_cast<int>(i);
          break;
        }
      }
      if (chosen < 0) return kStatusUnknownFolder;
    } else if (c.folderList_.size() == 1) {
      chosen = 0;
    } else {
      // The user chooses from the folder list, over the control's window.
      c.SwitchIn();
      GuiLogonState& logon = GuiLogon();
      logon.folderCount = QvrCs_GetFolderCount(c.session_);
      // A negative count is raised to 0 before the cast, which would otherwise ask for a huge
      // vector.
      logon.folderNames.assign(static_cast<size_t>(std::max(logon.folderCount, 0)), QvrNamePair{});
      if (!logon.folderNames.empty()) QvrCs_GetFolderNames(c.session_, logon.folderNames.data());
      {
        // The inner block destroys the dialog before the names it was given are cleared below.
        CFolderListDlg dialog(c.window());
        if (dialog.ShowModal() == wxID_OK) chosen = dialog.chosen();
      }
      logon.folderNames.clear();
      logon.folderCount = 0;
      c.SwitchOut();
      // A cancelled dialog leaves -1. The upper bound is needed as well: the dialog's names were
      // fetched afresh, while the index is used on the list kept since logon.
      if (chosen < 0 || static_cast<size_t>(chosen) >= c.folderList_.size()) return kStatusCancelled;
    }
    const std::string& folderName = c.folderList_[static_cast<size_t>(chosen)].name;
    c.currentFolderEntry_ = chosen;
    c.folderIndex_ = chosen;
    if (QvrFolder* open = openFolderNamed(folderName)) {
      makeCurrent(open);
    } else {
      // Kept so that a failed opening can make the earlier folder and its window current again.
      QvrFolder* previous = c.currentFolder_;
      wxWindow* previousWindow = c.folderWindow_;
      hideFolderWindow();
      QvrFolder* folder = nullptr;
      const QvrResult r = QvrCs_OpenFolder(c.session_, folderName.c_str(), &folder);
      // Anything but a plain OK counts as failure, and so does a missing folder. The user is shown
      // the result before the container gets its status.
      if (r.severity != QVR_SEV_OK || folder == nullptr) {
        c.SwitchIn();
        GuiShowResult(&r);
        c.SwitchOut();
        c.currentFolder_ = previous;
        c.folderWindow_ = previousWindow;
        return kStatusFailed;
      }
      // The folder window stands in a top-level frame of its own, hidden
      // until the container shows it.
      auto* frame = new wxFrame(nullptr, wxID_ANY, wxString::FromUTF8(folderName));
      auto* window = new CFolderDlg();
      // Set before Create, so that the window already knows its control while it is being built.
      window->SetOwnerWord(&c);
      c.SwitchIn();
      const bool made = window->Create(folder, frame) && window->Initialised();
      c.SwitchOut();
      if (!made) {
        // The half-made folder is made current for the close. If folderWindow_ still points to
        // this window afterwards, the close has not let go of it and the frame is deleted here.
        c.currentFolder_ = folder;
        c.folderWindow_ = window;
        QvrCs_CloseFolder(c.session_, folder, c.releaseOnClose_ ? 1 : 0);
        if (c.folderWindow_ == window) delete frame;
        c.currentFolder_ = previous;
        c.folderWindow_ = previousWindow;
        return kStatusFolderWindow;
      }
      window->Show();
      c.currentFolder_ = folder;
      c.folderWindow_ = window;
    }
    // The frame takes the control's screen position and client size, and the controls are laid out
    // for that size while it is hidden, so that it is in place when ShowFolder shows it.
    if (wxWindow* frame = c.folderWindow_->GetParent(); frame != nullptr && c.window_ != nullptr) {
      frame->SetPosition(c.window()->GetScreenPosition());
      frame->SetClientSize(c.window()->GetClientSize());
      folderDlg()->LayoutControls();
      frame->Hide();
      folderDlg()->FocusFirstField();
    }
    // Each successful opening ends hidden, an already open folder included; ShowFolder changes
    // this flag.
    c.folderShown_ = false;
    return kStatusOk;
  }

  int16_t ActivateFolder(const std::string& name) {
    // Without a session the answer is 11, as for a folder that is not open, and not 9.
    if (c.session_ == nullptr) return kStatusNoFolder;
    QvrFolder* match = openFolderNamed(name);
    if (match == nullptr) return kStatusNoFolder;
    makeCurrent(match);
    return kStatusOk;
  }

  int16_t CloseFolder() {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    // The last argument follows releaseOnClose_, which the container sets through method 69.
    QvrCs_CloseFolder(c.session_, c.currentFolder_, c.releaseOnClose_ ? 1 : 0);
    c.repaint();
    return kStatusOk;
  }

  int16_t CloseAllFolders() {
    // Having no session is no error here: there is nothing to close and the answer is 0.
    if (c.session_ != nullptr) QvrCs_CloseAllFolders(c.session_, 0);
    return kStatusOk;
  }

  int16_t ShowFolder(bool show, int16_t left, int16_t top, int16_t right, int16_t bottom) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    wxWindow* frame = c.folderWindow_->GetParent();
    // A negative `left` keeps the present place and size. The last two values are edges, not
    // extents: 100, 50, 500, 350 makes a frame of 400 by 300.
    if (left >= 0) frame->SetSize(left, top, right - left, bottom - top);
    frame->Show(show);
    c.folderShown_ = show;
    return kStatusOk;
  }

  // The folder's query fields (which 0), display fields (1) or all fields (2).
  std::vector<int32_t> fieldsOf(int which) const {
    // The result holds field numbers in the order of the chosen set. With queryOrder {4, 0}, index
    // 0 means field 4. The current folder must exist; callers make sure by testing folderWindow_
    // first.
    std::vector<int32_t> fields;
    const QvrFolder* f = c.currentFolder_;
    if (which == 0) {
      for (int32_t i = 0; i < f->queryCount; ++i) fields.push_back(f->queryOrder[i]);
    } else if (which == 1) {
      for (int32_t i = 0; i < f->displayCount; ++i) fields.push_back(f->displayOrder[i]);
    } else {
      for (int32_t i = 0; i < f->fieldCount; ++i) fields.push_back(i);
    }
    return fields;
  }
  std::string fieldName(int32_t field) const {
    const char* n = QvrCs_GetFieldName(c.currentFolder_, field);
    // A null name becomes an empty text, since a std::string must not be built from null.
    return n != nullptr ? n : "";
  }
  int16_t NumFields(int which, const Variant& out) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    out.setTarget(Variant(static_cast<int16_t>(fieldsOf(which).size())));
    return kStatusOk;
  }
  int16_t FieldName(int which, int16_t index, const Variant& out) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    const std::vector<int32_t> fields = fieldsOf(which);
    // The sign is tested first, because the cast would turn a negative index into a large positive
    // one.
    if (index < 0 || static_cast<size_t>(index) >= fields.size()) return kStatusRange;
    out.setTarget(Variant(fieldName(fields[static_cast<size_t>(index)])));
    return kStatusOk;
  }
  int16_t FieldNames(int which, const Variant& buffer, int16_t maxNames) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    const std::vector<int32_t> fields = fieldsOf(which);
    writeNames(buffer, maxNames, fields.size(), [&](size_t i) { return fieldName(fields[i]); });
    return kStatusOk;
  }

  int16_t GetNumDocsInList(const Variant& out) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    out.setTarget(Variant(QvrCs_GetHitCount(c.session_, c.currentFolder_)));
    return kStatusOk;
  }

  // The window's list keeps its rows by index: reading every hit by index
  // does not walk the hits from the first each time.
  QvrHit* hitAt(int32_t index, int32_t hits) {
    // The list is trusted only when it has as many rows as there are hits; otherwise a row index
    // might not be the hit's index. In that case, or when the list gives no hit, the hits are
    // walked from the first. The result may be null.
    QvrHit* hit = nullptr;
    if (CDocList* list = folderDlg()->DocList(); list != nullptr && list->GetRowCount() == hits)
      hit = list->GetHitAt(index);
    if (hit == nullptr) {
      hit = QvrCs_GetFirstHit(c.session_, c.currentFolder_);
      for (int32_t i = 0; i < index && hit != nullptr; ++i) hit = QvrCs_GetNextHit(hit);
    }
    return hit;
  }

  // `status` is set on every path: 11 without a folder window, 19 for a bad index, 0 with a hit.
  // Callers may rely on a non-null hit when it is 0.
  QvrHit* selectHit(int32_t index, int16_t& status) {
    if (c.folderWindow_ == nullptr) {
      status = kStatusNoFolder;
      return nullptr;
    }
    const int32_t hits = QvrCs_GetHitCount(c.session_, c.currentFolder_);
    QvrHit* hit = index >= 0 && index < hits ? hitAt(index, hits) : nullptr;
    status = hit != nullptr ? kStatusOk : kStatusRange;
    return hit;
  }

  int16_t GetDocDisplayValue(int32_t docIndex, int16_t valueIndex, const Variant& out) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    const QvrFolder* f = c.currentFolder_;
    const int32_t hits = QvrCs_GetHitCount(c.session_, c.currentFolder_);
    // valueIndex is a position among the display fields, not a field number; displayOrder
    // translates it below.
    if (docIndex < 0 || docIndex >= hits || valueIndex < 0 || valueIndex >= f->displayCount) return kStatusRange;
    QvrHit* hit = hitAt(docIndex, hits);
    if (hit == nullptr) return kStatusRange;
    size_t length = 0;
    const char* value =
        QvrCs_GetHitFieldTextLength(c.session_, c.currentFolder_, hit, f->displayOrder[valueIndex], &length);
    // The length comes with the value, so the text need not be measured. A null value gives an
    // empty text.
    out.setTargetText(value != nullptr ? std::string_view(value, length) : std::string_view());
    return kStatusOk;
  }

  // ---- Search fields and search

  // A command of the folder window, driven as a program drives it: it acts
  // although the window is hidden.
  void sendToFolderWindow(int id) {
    // ProcessEvent runs the handler before it returns, so the flag holds for exactly this command.
    // The earlier value is restored, not false, so that a command sent from within another does
    // not end the outer one's state.
    bool& driven = GuiCommandDriven();
    const bool before = driven;
    driven = true;
    wxCommandEvent command(wxEVT_BUTTON, id);
    command.SetEventObject(folderDlg());
    folderDlg()->GetEventHandler()->ProcessEvent(command);
    driven = before;
  }

  // Answers 0 for a cancelled search too; the container learns of the cancel through method 78,
  // which reports cancelled_.
  int16_t SearchFolder(bool append) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    c.SwitchIn();
    c.cancelled_ = false;
    // While this is set, CancelOperation also raises the shared cancel flag, so a call arriving
    // during the search can stop it.
    c.busy_ = true;
    GuiClientGlobals& g = GuiGlobals();
    const bool busyCursor = g.busyCursor;
    // The container's choice from method 77 holds for this search only; the shared setting is put
    // back afterwards.
    g.busyCursor = c.waitCursor_;
    {
      // Keys typed while the search runs are not the container's: the
      // cancel keys of the wait still cancel it.
      DropKeys keys;
      folderDlg()->SetAppendFlag(append);
      sendToFolderWindow(gui_ids::kControlSearch);
    }
    g.busyCursor = busyCursor;
    // Read before SwitchOut, while the shared state is still this search's.
    c.cancelled_ = g.cancel.load();
    c.busy_ = false;
    c.SwitchOut();
    // Keys that are still queued when the search ends are discarded here, after the filter itself
    // is gone.
    c.dropPendingKeys();
    return kStatusOk;
  }

  int16_t FolderCommand(int id) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    c.SwitchIn();
    sendToFolderWindow(id);
    c.SwitchOut();
    return kStatusOk;
  }

  // Checks the field and the operator before it changes anything, so a refused call leaves the row
  // as it was. Then it sets the operator, moves the text typed so far to the control that operator
  // uses, and fills in the values. An empty value leaves its control's text alone.
  int16_t SetFolderSearchFieldData(const std::string& name, int16_t op, const std::string& value1,
                                   const std::string& value2) {
    if (c.folderWindow_ == nullptr) return kStatusNoFolder;
    if (name.empty()) return kStatusUnknownField;
    GuiCriteriaRow* row = nullptr;
    // Only the query fields are searched, and the name must match exactly.
    for (int32_t field : fieldsOf(0)) {
      if (name == fieldName(field)) {
        row = folderDlg()->RowOfField(field);
        break;
      }
    }
    if (row == nullptr || row->criterion == nullptr) return kStatusUnknownField;
    const uint32_t bit = OcxOperatorBit(op);
    // The operator must be one of the interface's numbers and also allowed for this criterion.
    if (bit == 0 || (row->criterion->ops & bit) == 0) return kStatusBadOperator;

    // The operator, and the typed text into the control the operator uses.
    const bool wasList = row->listOperator();
    row->op = bit;
    if (row->operatorButton != nullptr) row->operatorButton->SetLabel(wxString::FromUTF8(GuiGetOperatorText(bit)));
    // A row without a list control of its own uses its first control for lists as well.
    wxWindow* listControl = row->list != nullptr ? row->list : row->first;
    wxWindow* from = wasList ? listControl : row->first;
    wxWindow* to = row->listOperator() ? listControl : row->first;
    // Going from an equal to an in operator moves the text from the first control to the list
    // control. When both operators use the same control there is nothing to move.
    if (from != to && from != nullptr && to != nullptr)
      CFolderDlg::SetValueText(to, cutCharacters(CFolderDlg::ValueText(from), kGuiListValueLimit));
    folderDlg()->ShowOperatorControls(*row);

    if (!value1.empty()) {
      // From 255 characters on the value goes to listBuffer, while 254 still fit the path below.
      // That path drops listBuffer, so no older long value stays behind.
      if (row->listOperator() && characters(value1) >= kLargeListValue) {
        if (!row->listBuffer) row->listBuffer = std::make_unique<std::string>();
        *row->listBuffer = cutCharacters(value1, kGuiListValueLimit);
        CFolderDlg::SetValueText(listControl, *row->listBuffer);
      } else {
        row->listBuffer.reset();
        row->firstBuffer = cutCharacters(value1, row->listOperator() ? kGuiListValueLimit : kGuiValueLimit);
        if (row->kind() == QVR_CRIT_SEGMENT) {
          // Cleared first: if no segment's formatted date equals the given text, the row is left
          // without a segment.
          row->segment = nullptr;
          const QvrCriterion& criterion = *row->criterion;
          for (int k = 0; k < criterion.segmentCount && criterion.segments != nullptr; ++k) {
            const char* date = QvrCs_FormatSegmentDate(c.session_, &criterion.segments[k]);
            if (date != nullptr && row->firstBuffer == date) {
              row->segment = &criterion.segments[k];
              break;
            }
          }
        }
        if (row->listOperator()) {
          CFolderDlg::SetValueText(listControl, row->firstBuffer);
        } else if (row->choice != nullptr) {
          // Only an entry of the list can be chosen, and only exactly.
          const int at = row->choice->FindString(wxString::FromUTF8(row->firstBuffer), true);
          // An entry without client data does not count as a value. A text that finds no usable
          // entry clears the selection and does not keep the old one.
          row->choice->SetSelection(
              at != wxNOT_FOUND && row->choice->GetClientData(static_cast<unsigned>(at)) != nullptr ? at : wxNOT_FOUND);
        } else {
          CFolderDlg::SetValueText(row->first, row->firstBuffer);
        }
      }
    }
    // With an operator that takes no range the second value is ignored, and the status is still 0.
    if (!value2.empty() && row->rangeOperator() && row->second != nullptr)
      CFolderDlg::SetValueText(row->second, cutCharacters(value2, kGuiValueLimit));
    return kStatusOk;
  }

  void OnSysColorChange() {
    c.SwitchIn();
    GuiRefreshSysColors();
    if (c.folderShown_ && c.folderWindow_ != nullptr) c.folderWindow_->GetParent()->Refresh();
    c.SwitchOut();
    c.repaint();
  }

  // The interface's 1 is kept as 0 and its 2 as 2. Any other number answers 23 and keeps the mode
  // as it was.
  int16_t SetUserMessageMode(int16_t mode) {
    if (mode == 1) {
      c.messageMode_ = 0;
    } else if (mode == 2) {
      c.messageMode_ = 2;
    } else {
      return kStatusMessageMode;
    }
    return kStatusOk;
  }

  int16_t CancelOperation() {
    if (c.session_ != nullptr) QvrCs_CancelOperation(c.session_);
    // Raised only during a search, so that a call while idle does not leave the cancel flag set.
    if (c.busy_) GuiGlobals().cancel = true;
    return kStatusOk;
  }

  // ---- Server printers

  // The session's printers, fetched once per session, under the wait cursor.
  bool loadPrinters() {
    wxBusyCursor wait;
    // A warning counts as failure too, so the callers go on only after a plain OK.
    return QvrCs_LoadServerPrinters(c.session_).severity == QVR_SEV_OK;
  }

  int16_t GetNumServerPrinters(const Variant& out) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    if (!loadPrinters()) return kStatusFailed;
    out.setTarget(Variant(static_cast<int16_t>(QvrCs_GetServerPrinterCount(c.session_))));
    return kStatusOk;
  }

  // The Index-th printer; its name goes to a caller's buffer or a new text.
  int16_t GetServerPrinter(int16_t index, const Variant& name, bool buffer, const Variant& type) {
    if (c.session_ == nullptr) return kStatusNotLoggedOn;
    // Tested before the load, so a negative index costs no request for the printer list.
    if (index < 0) return kStatusRange;
    if (!loadPrinters()) return kStatusFailed;
    QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(c.session_);
    // The printers form a chain without access by index. Running off its end leaves null, which is
    // answered as out of range.
    for (int16_t i = 0; i < index && p != nullptr; ++i) p = QvrCs_GetNextServerPrinter(p);
    if (p == nullptr) return kStatusRange;
    const std::string printerName = p->name != nullptr ? p->name : "";
    if (buffer) {
      // The buffer's size is the caller's: the name is cut to one slot.
      const std::span<char> bytes = name.bytes();
      // A buffer shorter than a slot is its own limit: 40 bytes make a slot of 40, while 500 bytes
      // still give a slot of 100.
      if (!bytes.empty()) ostrell::com::writeSlot(bytes, std::min(bytes.size(), kNameSlot), 0, printerName);
    } else {
      name.setTarget(Variant(printerName));
    }
    type.setTarget(Variant(OcxPrinterType(p->kind)));
    return kStatusOk;
  }

  int16_t SetServerPrinterData(int16_t index, const std::string& data) {
    // This index counts from 1, unlike the printer, folder and field indexes, so 1 fills entry 0
    // and 12 fills entry 11.
    if (index < 1 || index > 12) return kStatusRange;
    const size_t i = static_cast<size_t>(index - 1);
    // The lengths are bytes of the server's option text: a cut splits no character.
    c.serverPrintTexts_[i] = data.substr(0, GuiFitText(data, kServerPrintTextLengths[i]));
    return kStatusOk;
  }
};

// Logs the instance off from outside the dispatch path. The status is dropped, so a control
// without a session may be passed.
void OcxLogoffInstance(CQvrCtrl& control) { OcxMethods{control}.Logoff(); }

// Gives code outside this struct the same choice of hit and the same statuses as the methods here.
QvrHit* OcxHitAt(CQvrCtrl& control, int32_t index, int16_t& status) { return OcxMethods{control}.selectHit(index, status); }

// Maps a dispatch id to its method. The arguments are read by position without a check of their
// number, so the caller must pass as many as the member declares.
HResult CQvrCtrl::invokeChecked(const MemberInfo& member, std::span<Variant> a, Variant* result) {
  OcxMethods m{*this};
  // Methods that only set a flag, such as 64, 69 and 77, leave this as it is and so answer 0.
  int16_t status = kStatusOk;
  switch (member.id) {
    case 1: status = m.GetControlId(a[0]); break;
    case 2: status = m.GetNumServers(a[0]); break;
    case 3: status = m.GetServerNames(a[0], i2(a[1])); break;
    case 4: status = m.Logon(text(a[0]), text(a[1]), text(a[2])); break;
    case 5: status = m.Logoff(); break;
    case 6: status = m.GetNumFolders(a[0]); break;
    case 7: status = m.GetFolderNames(a[0], i2(a[1])); break;
    case 8: status = m.OpenFolder(text(a[0])); break;
    case 9: status = m.CloseFolder(); break;
    case 10: status = m.CloseAllFolders(); break;
    case 11: status = m.ActivateFolder(text(a[0])); break;
    case 12: status = m.ShowFolder(i4(a[0]) != 0, i2(a[1]), i2(a[2]), i2(a[3]), i2(a[4])); break;
    case 13: status = m.SearchFolder(i4(a[0]) != 0); break;
    case 14: status = m.FolderCommand(gui_ids::kControlClear); break;
    case 15: status = m.FolderCommand(gui_ids::kControlDefaults); break;
    case 20: status = m.SetFolderSearchFieldData(text(a[0]), i2(a[1]), text(a[2]), text(a[3])); break;
    case 40:
      m.OnSysColorChange();
      return ostrell::com::kOk;
    // The first argument picks the set of fields: 0 for the query fields, 1 for the display
    // fields, 2 for all. Methods 16 to 19, 49, 50 and 55 to 57 share three functions this way.
    case 16: status = m.NumFields(0, a[0]); break;
    case 17: status = m.FieldNames(0, a[0], i2(a[1])); break;
    case 18: status = m.NumFields(1, a[0]); break;
    case 19: status = m.FieldNames(1, a[0], i2(a[1])); break;
    case 21: status = m.GetNumDocsInList(a[0]); break;
    case 49: status = m.FieldName(0, i2(a[0]), a[1]); break;
    case 50: status = m.FieldName(1, i2(a[0]), a[1]); break;
    case 51: status = m.GetDocDisplayValue(i4(a[0]), i2(a[1]), a[2]); break;
    case 55: status = m.NumFields(2, a[0]); break;
    case 56: status = m.FieldName(2, i2(a[0]), a[1]); break;
    case 57: status = m.FieldNames(2, a[0], i2(a[1])); break;
    case 39: status = m.SetUserMessageMode(i2(a[0])); break;
    case 47: status = m.GetServerName(i2(a[0]), a[1]); break;
    case 48: status = m.GetFolderName(i2(a[0]), a[1]); break;
    case 58: status = m.ChangePassword(text(a[0]), text(a[1]), text(a[2])); break;
    case 64: logonReturnOnFailure_ = i4(a[0]) != 0; break;
    case 65: status = m.GetNumServerPrinters(a[0]); break;
    // Methods 66 and 67 differ only in where the name goes: 66 writes into the caller's buffer, 67
    // sets a new text.
    case 66: status = m.GetServerPrinter(i2(a[0]), a[1], true, a[2]); break;
    case 67: status = m.GetServerPrinter(i2(a[0]), a[1], false, a[2]); break;
    case 68: status = m.SetServerPrinterData(i2(a[0]), text(a[1])); break;
    case 69: releaseOnClose_ = i4(a[0]) != 0; break;
    case 76: status = m.CancelOperation(); break;
    case 77: waitCursor_ = i4(a[0]) != 0; break;
    // Reports how the last search ended, since SearchFolder clears this flag at its start and sets
    // it at its end.
    case 78: a[0].setTarget(Variant(static_cast<int16_t>(cancelled_ ? 1 : 0))); break;
    // The standard dispatch id of an About box. Like method 40 it returns without setting a
    // result.
    case -552: {
      CAboutDlg about(window());
      about.DoModalTimed(0);
      return ostrell::com::kOk;
    }
    default:
      // Each group answers false for an id that is not its own, and the first to answer true has
      // filled in `status`. An id that none of them takes is reported as not implemented, with
      // `result` untouched.
      if (OcxInvokeDocumentMethod(*this, member.id, a, status) || OcxInvokeRecordMethod(*this, member.id, a, status) ||
          OcxInvokeMenuMethod(*this, member.id, a, status) || OcxInvokeSelectionMethod(*this, member.id, a, status))
        break;
      return ostrell::com::kNotImplemented;
  }
  // A caller that does not want the status passes null.
  if (result != nullptr) result->setI2(status);
  return ostrell::com::kOk;
}

}  // namespace qvr_ole
