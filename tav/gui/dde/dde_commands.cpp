// The DDE commands on the logon, the main window, folders, criteria, the
// hit list and the DDE client's own settings.
#include <wx/checkbox.h>
#include <wx/display.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/timer.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/dde/dde.h"
#include "platform/print/destinations.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/dde/dde.h"
#include "tav/gui/dde/dde_commands.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/servers.h"
#include "tav/gui/env/switch.h"

namespace {

using namespace gui_dde_code;

// GET_SERVERS stops before the first name that would take the answer past this size, so the answer
// ends on a whole name and still carries code 0.
constexpr size_t kMostServerData = 32000;
constexpr size_t kMostPrinterData = 64000;
constexpr int kTextPrinterOnPort = 9037;

// Parses args against table (the parser writes into its text).
void parse(std::string& args, std::vector<GuiSwitch> table) {
  // The parser needs text it can change, ending in a zero, so it works on a copy and args stays as
  // it came. What it finds reaches the caller through the pointers in the table rows: letter, seen
  // flag, buffer, limit.
  std::vector<char> text(args.begin(), args.end());
  text.push_back('\0');
  GuiParseSwitches(text.data(), table.data(), static_cast<int>(table.size()));
  // The text may hold a password (LOGON, CHANGE_PASSWORD).
  explicit_bzero(text.data(), text.size());
}

// One switch of one command: its text and whether it was given. Declare it with {} so that a
// switch that is not given reads as unseen and empty. The limits passed with it stay below 256,
// the size of the buffer.
struct Values {
  char value[256];
  int seen;
};

// Without a session this does nothing, so LOGOFF also answers 0 then. LOGON calls it too, to end
// the session in use before a new one is tried.
void logoff() {
  if (GuiDdeNeedLogon() != 0) return;
  GuiDdeFrameCommand(32774);
  // When the confirmation returns false, the windows and the session stay as they are.
  if (GuiConfirmLogoff()) GuiCloseAllAndLogoff();
}

// Logs on through the client's own logon command: the switches go into ClientSwitches, the command
// runs, and the outcome is read back from the logon state. The old session is ended before the
// arguments are looked at. givenPassword returns the caller's password, which the answer needs
// later.
int logon(std::string& args, std::string& givenPassword) {
  logoff();
  auto& s = ClientSwitches;
  int retry = 0;
  parse(args, {{'S', &s.serverSeen, s.server, 266},
               {'U', &s.userIdSeen, s.userId, 30},
               {'P', &s.passwordSeen, s.password, 30},
               {'R', &retry, nullptr, 0}});
  // All three switches are required. Their flags are cleared together, so that an incomplete set
  // is not left marked as given.
  if (!s.serverSeen || !s.userIdSeen || !s.passwordSeen) {
    s.serverSeen = s.userIdSeen = s.passwordSeen = 0;
    return kDdeMissingSwitch;
  }
  // Copied now because the switches are cleared while the logon runs.
  givenPassword = s.password;
  // The dialog clears the switches: whether the server is defined is known now.
  GuiLoadServerList();
  const bool knownServer = GuiFindServer(s.server) >= 0;
  GuiLogonState& state = GuiLogon();
  // An old result must not be taken for this attempt's, so the mark is cleared first. The request
  // to hand the result back (/R) holds just for the call below and is withdrawn right after it.
  state.ddeResultStored = false;
  state.ddeReturnsResult = retry != 0;
  GuiLogonCommand();
  state.ddeReturnsResult = false;
  // The session decides about success. The stored result is read only when there is none; if
  // nothing was stored either, the answer is 13.
  if (GuiDdeNeedLogon() == 0) return kDdeOk;
  if (!state.ddeResultStored) return kDdeDidNotHappen;
  if (state.ddeSeverity == QVR_SEV_ACTION_NEEDED) return kDdePasswordExpired;
  // The library refuses a wrong user or password with the same reason as the
  // dialog gives a server it does not know: only the latter is "unknown server".
  if (state.ddeReason == QVR_REASON_LOGON_REFUSED && !knownServer) return kDdeUnknownServer;
  return kDdeCsFailed;
}

// The switches are checked before the logon, so a request with one missing answers 2 even when
// nobody is logged on.
int changePassword(std::string& args) {
  Values current{}, fresh{}, verify{};
  parse(args, {{'C', &current.seen, current.value, 20},
               {'N', &fresh.seen, fresh.value, 20},
               {'V', &verify.seen, verify.value, 20}});
  if (!current.seen || !fresh.seen || !verify.seen) return kDdeMissingSwitch;
  if (int c = GuiDdeNeedLogon()) return c;
  QvrResult r = QvrCs_ChangePassword(GuiLogon().session, current.value, fresh.value, verify.value);
  std::memset(&current, 0, sizeof current);
  std::memset(&fresh, 0, sizeof fresh);
  std::memset(&verify, 0, sizeof verify);
  // Severity and reason together choose the answer: 6 with 32 gives 22, 6 with 29 gives 23, and 9
  // with 31 gives 24. Another reason under these two severities gives 4.
  if (r.severity == 6) return r.reason == 32 ? kDdeBadPassword : r.reason == 29 ? kDdePasswordRule : kDdeCsFailed;
  if (r.severity == 9) return r.reason == 31 ? kDdeVerifyDiffers : kDdeCsFailed;
  return kDdeOk;
}

int showWindow(std::string& args) {
  auto& s = ClientSwitches;
  parse(args, {{'W', &s.windowStateSeen, s.windowState, 19}});
  if (!s.windowStateSeen) return kDdeMissingSwitch;
  wxFrame* frame = GuiApp().mainFrame;
  const std::string value = s.windowState;
  const bool hide = value == "N" || value == "n";
  if (frame != nullptr) {
    if (value == "Z" || value == "z") {
      frame->Show();
      frame->Maximize(true);
    } else if (value == "I" || value == "i") {
      frame->Show();
      frame->Iconize(true);
    } else if (hide) {
      frame->Hide();
    } else {
      // The frame leaves the minimized or maximized state first, so that the size set below
      // applies to a normal window.
      if (frame->IsIconized()) frame->Iconize(false);
      if (frame->IsMaximized()) frame->Maximize(false);
      frame->Show();
      std::vector<long> tokens;
      size_t at = 0;
      // Splits at commas and drops empty parts: "10,,20,50,50" gives 10, 20, 50, 50. A part that
      // is no number reads as 0, so a plain word is a single value and leaves the size alone.
      while (at <= value.size()) {
        size_t comma = value.find(',', at);
        std::string token = value.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        if (!token.empty()) tokens.push_back(std::strtol(token.c_str(), nullptr, 10));
        if (comma == std::string::npos) break;
        at = comma + 1;
      }
      // The order is left, top, width, height, in percent of the first display. On a screen of
      // 1920 by 1080 at the origin, "0,0,50,100" puts the frame at 0,0 with 960 by 1080. With
      // fewer than four values the place and size stay.
      if (tokens.size() >= 4) {
        const wxRect screen = wxDisplay(0u).GetGeometry();
        // A number far beyond any screen would overflow the product or the
        // window's coordinates; it stops at the edge of what they hold.
        auto part = [](int extent, long percent) {
          // Computed in double, since the product of two integers could overflow before it is
          // clamped.
          const double value = extent * static_cast<double>(percent) * 0.01;
          return static_cast<int>(std::clamp(value, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
        };
        frame->SetSize(part(screen.width, tokens[0]), part(screen.height, tokens[1]), part(screen.width, tokens[2]),
                       part(screen.height, tokens[3]));
        frame->Refresh();
      }
    }
  }
  // Only N counts as not visible here; a minimized frame is still marked visible.
  GuiApp().mainVisible = !hide;
  if (GuiActiveView() != nullptr) GuiUpdateMenusAndBars();
  if (CFolderDlg* folder = GuiActiveFolder()) {
    // A folder window the user had in front comes back with the frame.
    static bool hiddenWithFrame = false;
    // The flag records that this command hid the folder window. One that was already hidden does
    // not set it, so it is not brought up with the frame. A minimized frame hides the folder
    // window just as N does.
    if (GuiApp().mainVisible && frame != nullptr && !frame->IsIconized()) {
      if (hiddenWithFrame) GuiShowActiveFolderWindow();
      hiddenWithFrame = false;
    } else if (folder->IsShown()) {
      folder->Hide();
      hiddenWithFrame = true;
    }
  }
  return kDdeOk;
}

// Opens a folder by the frame's own command. The hidden buttons and the captions cannot travel
// with that command, so they wait in the shared options for the new window and are reset
// afterwards.
int openFolder(std::string& args) {
  if (int c = GuiDdeNeedLogon()) return c;
  auto& s = ClientSwitches;
  GuiFolderWindowOptions& options = GuiNewFolderWindowOptions();
  std::array<int, GuiFolderWindowOptions::kHideCount> hide{};
  std::array<char[50], 10> captions{};
  const char letters[] = {'S', 'C', 'R', 'D', 'V', 'P', 'T', 'A', 'N', 'L'};
  std::vector<GuiSwitch> table{{'F', &s.folderSeen, s.folder, 70}};
  // The position of a letter is the index of its button in options.hide, so letters and that array
  // must keep the same order, and kHideCount may not exceed the ten letters.
  for (int i = 0; i < GuiFolderWindowOptions::kHideCount; ++i)
    table.push_back({letters[i], &hide[static_cast<size_t>(i)], nullptr, 0});
  // The digits 0 to 9 each carry a caption. They have no seen flag: a caption that is not given
  // stays an empty string.
  for (int i = 0; i < 10; ++i) table.push_back({'0' + i, nullptr, captions[static_cast<size_t>(i)], 49});
  parse(args, table);
  int code = kDdeOk;
  const auto& names = GuiLogon().folderNames;
  bool known = false;
  for (const QvrNamePair& n : names)
    if (n.name != nullptr && std::strcmp(n.name, s.folder) == 0) known = true;
  // The limit is the smaller of the two numbers: with 3 folders and room for 10 windows, a request
  // made while 3 are open answers 7.
  const long most = std::min<long>(static_cast<long>(names.size()), GuiApp().mostOpenFolders);
  if (!s.folderSeen) code = kDdeMissingSwitch;
  else if (!known) code = kDdeBadValue;
  else if (QvrCs_GetOpenFolderCount(GuiLogon().session) >= most) code = kDdeNoMoreFolders;
  else {
    for (int i = 0; i < GuiFolderWindowOptions::kHideCount; ++i) options.hide[static_cast<size_t>(i)] = hide[static_cast<size_t>(i)] != 0;
    for (int i = 0; i < 10; ++i) options.captions[static_cast<size_t>(i)] = captions[static_cast<size_t>(i)];
    // The event is handled before this call returns. The options must therefore be complete here,
    // and can be reset as soon as it is back.
    GuiDdeFrameCommand(kGuiCmdOpenFolder);
  }
  // The next folder the user opens has every button again.
  options = GuiFolderWindowOptions{};
  return code;
}

// Brings an already open folder window to the front. The name must match exactly, including case;
// a folder that exists but has no window answers 3.
int activateFolder(std::string& args) {
  if (int c = GuiDdeNeedLogon()) return c;
  auto& s = ClientSwitches;
  parse(args, {{'F', &s.folderSeen, s.folder, 70}});
  if (!s.folderSeen) return kDdeMissingSwitch;
  for (CFolderDlg* window : GuiFolderWindows()) {
    if (window->FolderName() == s.folder) {
      GuiSetActiveFolderWindow(window, true);
      return kDdeOk;
    }
  }
  return kDdeBadValue;
}

struct OperatorName {
  const char* name;
  uint32_t op;
};
// The operator names of /O. Each value is tested as a bit against the operators the criterion
// allows, while the name is compared with SameName.
constexpr OperatorName kOperators[] = {{"EQ", QVR_OP_EQ},      {"NE", QVR_OP_NE},        {"LT", QVR_OP_LT},
                                       {"LE", QVR_OP_LE},      {"GT", QVR_OP_GT},        {"GE", QVR_OP_GE},
                                       {"BW", QVR_OP_BETWEEN}, {"NB", QVR_OP_NOT_BETWEEN}, {"IN", QVR_OP_IN},
                                       {"NI", QVR_OP_NOT_IN},  {"LK", QVR_OP_LIKE},      {"NL", QVR_OP_NOT_LIKE}};

// Changes one criterion of the active folder window. The operator, first value and second value
// are independent, and what is not given stays as it is. The operator goes first because it
// decides which controls take the values; if it is refused, no value is written.
int setFieldData(std::string& args) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  Values op{}, first{}, second{};
  parse(args, {{'F', &v.fieldSeen, v.field, 60},
               {'O', &op.seen, op.value, 49},
               {'1', &first.seen, first.value, 254},
               {'2', &second.seen, second.value, 254}});
  if (!v.fieldSeen) return kDdeMissingSwitch;
  QvrFolder* folder = window->Folder();
  GuiCriteriaRow* row = nullptr;
  // Only the fields in the folder's query order are searched; the name of another field of the
  // folder answers 3.
  for (int i = 0; i < folder->queryCount && row == nullptr; ++i) {
    const int field = folder->queryOrder[i];
    const char* name = QvrCs_GetFieldName(folder, field);
    if (name != nullptr && std::strcmp(name, v.field) == 0) row = window->RowOfField(field);
  }
  if (row == nullptr) return kDdeBadValue;
  if (op.seen) {
    uint32_t chosen = 0;
    for (const OperatorName& o : kOperators)
      if (ostrell::dde::SameName(op.value, o.name)) chosen = o.op;
    // An unknown name leaves chosen at 0. A known operator that this field does not allow gets the
    // same answer, 3.
    if (chosen == 0 || (row->criterion->ops & chosen) == 0) return kDdeBadValue;
    const bool wasList = row->listOperator();
    wxWindow* before = wasList ? row->list : row->first;
    // Read before the operator changes, because afterwards the row may use another control. The
    // text is cut to what a list value may hold.
    const std::string text = before != nullptr ? CFolderDlg::ValueText(before).substr(0, kGuiListValueLimit) : "";
    window->ApplyOperator(*row, chosen);
    wxWindow* now = row->listOperator() ? row->list : row->first;
    // The text is carried over only when the row changes between the list and the single entry;
    // otherwise the same control still holds it.
    if (wasList != row->listOperator() && now != nullptr && before != nullptr) CFolderDlg::SetValueText(now, text);
    window->ShowOperatorControls(*row);
  }
  if (first.seen) {
    // A buffered list would belong to the old value, so it is dropped before the new text is set.
    if (row->listBuffer) row->listBuffer.reset();
    if (row->kind() == QVR_CRIT_SEGMENT) {
      // The segment is found again by its formatted date, which must equal the given text exactly.
      // Without a match the row has no segment, though the text is still shown.
      row->segment = nullptr;
      for (const QvrSegmentNode* node = row->criterion->segments; node != nullptr; node = node->next) {
        const char* date = QvrCs_FormatSegmentDate(GuiLogon().session, node);
        if (date != nullptr && std::strcmp(date, first.value) == 0) {
          row->segment = node;
          break;
        }
      }
    }
    wxWindow* target = row->listOperator() ? row->list : row->choice != nullptr ? static_cast<wxWindow*>(row->choice) : row->first;
    if (target != nullptr) CFolderDlg::SetValueText(target, first.value);
  }
  // This test sees the operator just applied, so a range operator and both values can come in one
  // request. With another operator the second value is passed over and the answer stays 0.
  if (second.seen && row->rangeOperator() && row->second != nullptr) CFolderDlg::SetValueText(row->second, second.value);
  return kDdeOk;
}

// Runs the window's own search button with the append setting of this request. The setting of the
// window and the user's automatic view are put back afterwards.
int searchFolder(std::string& args) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  parse(args, {{'A', &v.append, nullptr, 0}});
  const unsigned autoView = GuiApp().prefs.autoView;
  // Held at 0 while the search runs; the user's preference returns at the end.
  GuiApp().prefs.autoView = 0;
  auto* box = dynamic_cast<wxCheckBox*>(window->FindWindow(209));
  const bool appendBefore = window->AppendFlag();
  auto setAppend = [&](bool on) {
    if (box == nullptr || window->AppendFlag() == on) return;
    // SetValue sends no event in wxWidgets. The event below is made by hand so that the window's
    // own handler learns of the change as from a click.
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, 209);
    event.SetEventObject(box);
    event.SetInt(on);
    window->GetEventHandler()->ProcessEvent(event);
  };
  setAppend(v.append != 0);
  GuiDdeFolderCommand(window, 382);
  // The search may have closed nothing but the window; look again.
  if (GuiActiveFolder() == window) setAppend(appendBefore);
  GuiApp().prefs.autoView = autoView;
  return kDdeOk;
}

int fieldNames(int which, std::string& data) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  QvrFolder* folder = window->Folder();
  if (which == kGetDisplayFields)
    for (int i = 0; i < folder->displayCount; ++i) GuiDdeAppendElement(data, QvrCs_GetFieldName(folder, folder->displayOrder[i]));
  else if (which == kGetQueryFields)
    for (int i = 0; i < folder->queryCount; ++i) GuiDdeAppendElement(data, QvrCs_GetFieldName(folder, folder->queryOrder[i]));
  else
    for (int i = 0; i < folder->fieldCount; ++i) GuiDdeAppendElement(data, QvrCs_GetFieldName(folder, i));
  return kDdeOk;
}

// Returns the display fields of one hit, in display order. With /S, a row that is not selected
// answers 0 with no data, which a caller can tell from a bad number, answered 3.
int docValues(std::string& args, std::string& data) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  int selectedOnly = 0;
  parse(args, {{'N', &v.numberSeen, v.number, 49}, {'S', &selectedOnly, nullptr, 0}});
  int code = kDdeOk;
  QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
  if (hit == nullptr) return code;
  const int row = std::atoi(v.number);
  if (selectedOnly && window->DocList() != nullptr && !window->DocList()->IsRowSelected(row)) return kDdeOk;
  QvrFolder* folder = window->Folder();
  for (int i = 0; i < folder->displayCount; ++i) {
    const char* text = QvrCs_GetHitFieldText(GuiLogon().session, folder, hit, folder->displayOrder[i]);
    // A missing text still gives an element, so the columns keep their places: "abc", nothing and
    // "x" become "abc", tab, tab, "x", tab. Each value is cut to 255 bytes.
    GuiDdeAppendElement(data, std::string(text != nullptr ? text : "").substr(0, 255));
  }
  return kDdeOk;
}

int selectDoc(std::string& args, bool select) {
  CFolderDlg* window = nullptr;
  if (int c = GuiDdeNeedFolderWindow(&window)) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  parse(args, {{'N', &v.numberSeen, v.number, 49}});
  CDocList* list = window->DocList();
  // Handled before the lookup below, which refuses negative numbers. The list gets -1 as the row.
  if (std::strcmp(v.number, "-1") == 0) {
    if (list != nullptr) list->SelectRow(-1, select);
    return kDdeOk;
  }
  int code = kDdeOk;
  QvrHit* hit = GuiDdeGetHit(window, v.number, &code);
  if (hit != nullptr && list != nullptr) list->SelectHit(hit, select);
  return code;
}

// The user item of /N: 1 without it, else a whole number 1..the item count.
int userItem(int* item) {
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  *item = 1;
  if (!v.itemNumberSeen) return kDdeOk;
  const std::string text = v.itemNumber;
  // Digits only, so a sign, a blank or an empty text answers 3 instead of being read as some
  // number.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) return kDdeBadValue;
  *item = std::atoi(text.c_str());
  // Without the switch for user items only item 1 exists. With it the frame's count applies, but
  // never above 5, the size of the targets and captions arrays: with a count of 3, /N 4 answers 3.
  const int count = ClientSwitches.ddeItemsSeen ? std::max(1, GuiFrame().userItemCount) : 1;
  return *item >= 1 && *item <= std::min(count, 5) ? kDdeOk : kDdeBadValue;
}

int enableSwitch(std::string& args, bool enable) {
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  Values window{}, caption{};
  if (enable)
    parse(args, {{'H', &window.seen, window.value, 49}, {'C', nullptr, caption.value, 99}, {'N', &v.itemNumberSeen, v.itemNumber, 2}});
  else
    parse(args, {{'N', &v.itemNumberSeen, v.itemNumber, 2}});
  int item = 1;
  if (int c = userItem(&item)) return c;
  if (enable && !window.seen) return kDdeMissingSwitch;
  // Items count from 1 for the caller and from 0 in the arrays.
  const size_t at = static_cast<size_t>(item - 1);
  if (enable) {
    // The window comes as a decimal number. Text that is no number gives 0, which means no target
    // and leaves the item disabled.
    GuiDde().targets[at] = std::strtol(window.value, nullptr, 10);
    GuiDde().captions[at] = caption.value;
  } else {
    // Only the target is cleared; the caption stays.
    GuiDde().targets[at] = 0;
  }
  // Lets the frame bring its items up to date now rather than at its next idle time.
  if (GuiApp().mainFrame != nullptr) GuiApp().mainFrame->UpdateWindowUI();
  return kDdeOk;
}

// Lists printers of the system with /L or of the server with /S; when both are given, /L wins. The
// logon is required for both.
int getPrinters(std::string& args, std::string& data) {
  if (int c = GuiDdeNeedLogon()) return c;
  GuiDdeSwitchValues& v = GuiDdeSwitches();
  parse(args, {{'L', &v.windowsPrinterSeen, v.windowsPrinter, 99}, {'S', &v.serverPrinterSeen, v.serverPrinter, 99}});
  if (v.windowsPrinterSeen) {
    // Each element reads as the print dialog's row of that printer and port,
    // so that a caller may hand it back to PRINT_DOC /L as it stands.
    const std::string on = std::string(" ") + GuiGetText(kTextPrinterOnPort) + " ";
    for (const auto& printer : ostrell::print::listPrinters()) {
      // A printer may name several ports, separated by commas, and each gives an element of its
      // own: "LPT1:, LPT2:" makes two, with the blanks trimmed. Setting at past the end finishes
      // the loop after the last port.
      size_t at = 0;
      while (at <= printer.port.size()) {
        size_t comma = printer.port.find(',', at);
        std::string port = printer.port.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? printer.port.size() + 1 : comma + 1;
        while (!port.empty() && port.front() == ' ') port.erase(port.begin());
        while (!port.empty() && port.back() == ' ') port.pop_back();
        if (port.empty()) continue;
        std::string element = printer.name + on + port;
        // The 1 counts the tab. The list ends before an element that would not fit, and the answer
        // is still 0.
        if (data.size() + element.size() + 1 > kMostPrinterData) return kDdeOk;
        GuiDdeAppendElement(data, element);
      }
    }
    return kDdeOk;
  }
  if (v.serverPrinterSeen) {
    QvrHandle* session = GuiLogon().session;
    QvrCs_LoadServerPrinters(session);
    for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(session); p != nullptr; p = p->next)
      if (p->name != nullptr) GuiDdeAppendElement(data, p->name);
    return kDdeOk;
  }
  return kDdeMissingSwitch;
}

void exitNow() {
  GuiDdeFrameCommand(32774);
  GuiDdeFrameCommand(57665);
}

// A dialog's own event loop (the start-up logo, the logon dialog) runs
// below this request: the frame cannot go down under it.
bool modalShown() {
  // Until the start is complete this counts as a dialog being shown, whether or not one is found,
  // so that EXIT is put off.
  if (!GuiApp().startupComplete) return true;
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog != nullptr && dialog->IsModal()) return true;
  return false;
}

// Ends the dialogs and exits from the main loop once they have returned.
void exitOnceUnwound() {
  // EndModal only asks a dialog's loop to end; the loop returns once the calls running inside it,
  // this request among them, have returned. The exit itself is therefore left to the timer.
  for (wxWindow* w : wxTopLevelWindows)
    if (auto* dialog = dynamic_cast<wxDialog*>(w); dialog != nullptr && dialog->IsModal()) dialog->EndModal(wxID_CANCEL);
  // On the heap, because it has to outlive this function. It is deleted by a later call, as a
  // timer must not be destroyed inside its own handler.
  auto* timer = new wxTimer();
  timer->Bind(wxEVT_TIMER, [timer](wxTimerEvent&) {
    wxTheApp->CallAfter([timer] { delete timer; });
    // A dialog may still be closing or a new one may have opened: then everything is done again
    // with a new timer, every 100 milliseconds, until none is left.
    if (modalShown()) exitOnceUnwound();
    else exitNow();
  });
  timer->StartOnce(100);
}

}  // namespace

// One set for the whole run, all zero at first. The commands parse into it, so its contents are
// not tied to a single request.
GuiDdeSwitchValues& GuiDdeSwitches() {
  static GuiDdeSwitchValues values{};
  return values;
}

// Returns 0 or the code to answer, so that a command can write "if (int c = ...) return c".
int GuiDdeNeedLogon() {
  return GuiLogon().session != nullptr && QvrCs_IsLoggedOn(GuiLogon().session) ? 0 : kDdeNotLoggedOn;
}

int GuiDdeNeedFolderWindow(CFolderDlg** window) {
  *window = GuiActiveFolder();
  return *window != nullptr ? 0 : kDdeNoFolderWindow;
}

// Finds a hit by its position, counted from 0. A null result comes with the reason in code; on
// success code is not touched, so callers set it to kDdeOk first.
QvrHit* GuiDdeGetHit(CFolderDlg* window, const char* text, int* code) {
  if (text == nullptr || *text == '\0') {
    *code = kDdeMissingSwitch;
    return nullptr;
  }
  // A number too large for a long stops at the largest one, which the range check then refuses.
  const long position = std::strtol(text, nullptr, 10);
  if (position < 0 || position >= window->GetHitCount()) {
    *code = kDdeBadValue;
    return nullptr;
  }
  QvrHit* hit = QvrCs_GetFirstHit(GuiLogon().session, window->Folder());
  // The hits are a chain, so position 2 takes two steps from the first. The chain may end early,
  // which answers 3.
  for (long i = 0; i < position && hit != nullptr; ++i) hit = QvrCs_GetNextHit(hit);
  if (hit == nullptr) *code = kDdeBadValue;
  return hit;
}

// Sends the frame a menu command as if the user had chosen it. ProcessEvent returns after the
// handlers have run, so a command can read the outcome right away. Without a frame nothing
// happens.
void GuiDdeFrameCommand(int command) {
  wxFrame* frame = GuiApp().mainFrame;
  if (frame == nullptr) return;
  wxCommandEvent event(wxEVT_MENU, command);
  event.SetEventObject(frame);
  frame->GetEventHandler()->ProcessEvent(event);
}

void GuiDdeFolderCommand(CFolderDlg* window, int command) {
  wxCommandEvent event(wxEVT_BUTTON, command);
  window->GetEventHandler()->ProcessEvent(event);
}

// The tab follows the last element too, so an empty element at the end is not lost.
void GuiDdeAppendElement(std::string& data, const std::string& element) {
  data += element;
  data += '\t';
}

// Runs one command and makes its answer. The code starts at 0, so a case sets it only to report
// something else.
GuiDdeAnswer GuiDdeRunCommand(int code, const std::string& argumentText) {
  GuiDdeAnswer a;
  std::string args = argumentText;
  // The arguments of LOGON and CHANGE_PASSWORD hold passwords: this copy is
  // wiped whichever way the command ends.
  struct Wipe {
    std::string& text;
    ~Wipe() { explicit_bzero(text.data(), text.size()); }
  } wipeArgs{args};
  // The document commands get the first try; when they take the code, the answer is already
  // complete and the switch below is not reached.
  if (GuiDdeRunDocCommand(code, args, a)) return a;
  CFolderDlg* window = nullptr;
  switch (code) {
    case kLogon:
    {
      // The answer names the password the caller gave; one the user typed
      // into the logon dialog instead is theirs and never leaves the client.
      std::string given;
      a.code = logon(args, given);
      // The data is the user id, a tab, and the password only if the session's is the one the
      // caller gave. Otherwise nothing follows the tab.
      if (a.code == kDdeOk) a.data = GuiLogon().userId + "\t" + (GuiLogon().password == given ? given : "");
      explicit_bzero(given.data(), given.size());
      break;
    }
    case kLogoff:
      logoff();
      break;
    case kChangePassword:
      a.code = changePassword(args);
      break;
    case kGetServers:
      GuiLoadServerList();
      for (const GuiServerEntry& server : GuiServers()) {
        if (a.data.size() + server.name.size() + 1 > kMostServerData) break;
        GuiDdeAppendElement(a.data, server.name);
      }
      break;
    case kGetFolders:
      if ((a.code = GuiDdeNeedLogon()) == 0)
        for (const QvrNamePair& n : GuiLogon().folderNames) GuiDdeAppendElement(a.data, n.name != nullptr ? n.name : "");
      break;
    case kExit:
      ClientSwitches.noMainClose = 0;
      if (modalShown()) exitOnceUnwound();
      else exitNow();
      break;
    case kShowWindow:
      a.code = showWindow(args);
      break;
    case kSetFocus:
      // A hidden folder window cannot take the focus, so the frame is raised instead.
      if (CFolderDlg* folder = GuiActiveFolder(); folder != nullptr && folder->IsShown()) folder->SetFocus();
      else if (GuiApp().mainFrame != nullptr) GuiApp().mainFrame->Raise();
      break;
    case kArrangeDocs: {
      if ((a.code = GuiDdeNeedLogon()) != 0) break;
      int c = 0, h = 0, v = 0, z = 0, r = 0;
      parse(args, {{'C', &c, nullptr, 0}, {'H', &h, nullptr, 0}, {'V', &v, nullptr, 0}, {'Z', &z, nullptr, 0}, {'R', &r, nullptr, 0}});
      // One arrangement is carried out, the first given in the order C, H, V.
      if (c) GuiDdeFrameCommand(57650);
      else if (h) GuiDdeFrameCommand(57651);
      else if (v) GuiDdeFrameCommand(57652);
      else if (!z && !r) a.code = kDdeMissingSwitch;
      // Document windows are tabs here: they are always as large as the frame.
      break;
    }
    case kOpenFolder:
      a.code = openFolder(args);
      break;
    case kActivateFolder:
      a.code = activateFolder(args);
      break;
    case kCloseFolder:
      if ((a.code = GuiDdeNeedFolderWindow(&window)) == 0) GuiDdeFrameCommand(32772);
      break;
    case kCloseAllFolders:
      // Having no folder window is no error here, unlike for CLOSE_FOLDER, which answers 8.
      if (GuiActiveFolder() != nullptr) GuiDdeFrameCommand(32773);
      break;
    case kClearFields:
      if ((a.code = GuiDdeNeedFolderWindow(&window)) == 0) GuiDdeFolderCommand(window, 205);
      break;
    case kRestoreDefaults:
      if ((a.code = GuiDdeNeedFolderWindow(&window)) == 0) GuiDdeFolderCommand(window, 208);
      break;
    case kSetFieldData:
      a.code = setFieldData(args);
      break;
    case kSearchFolder:
      a.code = searchFolder(args);
      break;
    case kGetDisplayFields:
    case kGetQueryFields:
    case kGetFolderFields:
      a.code = fieldNames(code, a.data);
      break;
    case kGetNumDocsInList:
      if ((a.code = GuiDdeNeedFolderWindow(&window)) == 0) a.data = std::to_string(window->GetHitCount());
      break;
    case kGetDocValues:
      a.code = docValues(args, a.data);
      break;
    case kSelectDoc:
    case kDeselectDoc:
      a.code = selectDoc(args, code == kSelectDoc);
      break;
    case kEnableSwitch:
    case kDisableSwitch:
      a.code = enableSwitch(args, code == kEnableSwitch);
      break;
    case kSetHelpPath: {
      Values path{};
      parse(args, {{'P', &path.seen, path.value, 255}});
      GuiSetDdeHelpFile(path.seen ? path.value : "");
      if (!path.seen) a.code = kDdeMissingSwitch;
      break;
    }
    case kSetUserMsgMode: {
      Values mode{};
      parse(args, {{'M', &mode.seen, mode.value, 3}});
      // The modes 1 to 3 are kept as 0 to 2, so "2" is stored as 1. The length test refuses texts
      // such as "12".
      if (!mode.seen) a.code = kDdeMissingSwitch;
      else if (std::strlen(mode.value) == 1 && mode.value[0] >= '1' && mode.value[0] <= '3')
        GuiMsgFlags().ddeUserMessageMode = mode.value[0] - '1';
      else a.code = kDdeBadValue;
      break;
    }
    case kGetPrinters:
      a.code = getPrinters(args, a.data);
      break;
    default:
      a.code = kDdeUnknownCommand;
      break;
  }
  return a;
}

// Wherever the client's commands are linked, the service runs them: a
// request answered before the client's parts are joined still finds them.
[[maybe_unused]] const bool kDdeRunnerSet = [] {
  // Runs during static initialization. The table is a static inside GuiDdeHooks, made on first
  // call, so the order in which the files are initialized does not matter. A runner already set is
  // kept.
  if (!GuiDdeHooks().runCommand) GuiDdeHooks().runCommand = &GuiDdeRunCommand;
  return true;
}();

// Called before the application starts: it fills the start and end steps and joins the user
// buttons, the frame's items and their enabled state to the service. Nothing is offered to other
// programs until the start step runs.
void GuiInstallDde() {
  GuiInstallDdeService();
  if (!GuiDdeHooks().runCommand) GuiDdeHooks().runCommand = &GuiDdeRunCommand;
  GuiSetUserButtonReport([](int item) { GuiPostDdeAdvise(item); });
  // The frame's user items report ids 10-14; other routed commands go on
  // to whoever had the hook before.
  auto previous = GuiFrameCommandHooksTable().command;
  // The earlier hook is captured as a copy, since this assignment replaces it in the table. It may
  // be empty, hence the test before it is called.
  GuiFrameCommandHooksTable().command = [previous](int command) {
    if (command >= kGuiUserMenuFirst && command < kGuiUserMenuFirst + kGuiUserMenuItems) {
      // The first item reports 10, the name "S"; the third reports 12, the name "S3".
      GuiPostDdeAdvise(10 + command - kGuiUserMenuFirst);
      return;
    }
    if (previous) previous(command);
  };
  // Items count from 0 here. One without a target window is reported as having none, which is also
  // the state after DISABLE_SWITCH and after the conversation ends.
  GuiFrameStateHooksTable().userItemHasWindow = [](int item) {
    return item >= 0 && item < 5 && GuiDde().targets[static_cast<size_t>(item)] != 0;
  };
}
