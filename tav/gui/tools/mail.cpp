// Mail, the volume question and the frame's small services.
#include "tav/gui/tools/mail.h"

#include <wx/radiobut.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/clipboard.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/folder/clipboard.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/export.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/folder/long_value.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/screen.h"

namespace ids = gui_ids;
namespace mapi = ostrell::mapi;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;

namespace {

// The choices in the order the dialog looks for the first one set.
constexpr int kWayIds[] = {ids::kControlMailAttachDocument, ids::kControlMailAttachEach, ids::kControlMailAttachAll,
                           ids::kControlMailDocumentText, ids::kControlMailSelectionText};

// Leads from a radio button's id to its flag in the choices, so the dialog can read and write the
// flags by looping over kWayIds. The callers use the result without testing it, so every id in
// kWayIds needs a case here.
bool* wayFlag(GuiMailChoices& c, int id) {
  switch (id) {
    case ids::kControlMailAttachDocument: return &c.attachDocument;
    case ids::kControlMailAttachEach: return &c.attachEach;
    case ids::kControlMailAttachAll: return &c.attachAll;
    case ids::kControlMailDocumentText: return &c.documentText;
    case ids::kControlMailSelectionText: return &c.selectionText;
    default: return nullptr;
  }
}

// The mail session: opened on first use, kept until the client ends.
std::unique_ptr<mapi::Session>& mailSession() {
  static std::unique_ptr<mapi::Session> session;
  return session;
}

// Each white-space byte becomes one underscore and runs are not shortened: "Invoice 12" gives
// "Invoice_12". The cast is needed because isspace is undefined for negative char values.
std::string whiteToUnderscore(std::string text) {
  for (char& c : text)
    if (std::isspace(static_cast<unsigned char>(c))) c = '_';
  return text;
}

// A new, empty D file in the data folder (0600); empty when none can be made.
std::string newDataFile() {
  // A name counts only once its file could be created; a failure moves on to the next name, and
  // after 100 tries the caller gets an empty path. The file is closed at once because other code
  // writes it later through its path.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string path = GuiNextTempFile('D');
    if (FILE* f = GuiCreateTempFile(path)) {
      std::fclose(f);
      return path;
    }
  }
  return {};
}

// Whether the mail program is installed. Command update asks at every idle
// moment, and looking for the program walks every folder of the path: it is
// looked for once, and again only when the mail setting or the path changes.
bool mailProgramThere() {
  static std::optional<std::pair<unsigned, std::string>> askedFor;
  static bool there = false;
  const char* path = std::getenv("PATH");
  // An unset path is treated like an empty one, so the two do not trigger a new search.
  std::pair<unsigned, std::string> now{static_cast<unsigned>(GuiGlobals().mapi), path != nullptr ? path : ""};
  // The remembered answer holds for exactly this pair of setting and path. A program installed
  // into a folder already on the path is therefore noticed only after one of the two changes.
  if (!askedFor || *askedFor != now) {
    there = mapi::mailProgramInstalled();
    askedFor = std::move(now);
  }
  return there;
}

// Opens the session when there is none: false (after any message) when mail
// cannot be sent now.
bool ensureSession() {
  if (mailSession()) return true;
  // A set send hook takes the message itself, so neither the mail program nor a logon is needed.
  if (GuiMailHooks().send) return true;
  if (!mapi::mailProgramInstalled()) {
    GuiShowMessage(ids::kTextMailLibraryNotLoaded, {GuiArgText(mapi::kMailProgram)});
    return false;
  }
  // A failed logon says nothing; the next mail tries again.
  return mapi::Session::logon(mailSession()) == mapi::kSuccess;
}

// The hook comes first, in the same order as in ensureSession. Without a hook and without a
// session the result is a login failure, which GuiSendMail reports like any other error.
int send(const mapi::Message& message) {
  if (GuiMailHooks().send) return GuiMailHooks().send(message);
  return mailSession() ? mailSession()->sendMail(message) : mapi::kLoginFailure;
}

// Builds the message from the folder window's selected hits: false when
// nothing is to be sent.
bool folderMessage(CFolderDlg* window, const GuiMailChoices& choices, mapi::Message& message) {
  CDocList* list = window->DocList();
  const std::vector<int> rows = list->GetSelectedRows();
  if (rows.empty()) return false;
  // One target for each selected row when every document gets its own attachment, otherwise a
  // single target for all. With three rows that is three files or one.
  const size_t targetCount = choices.attachEach ? rows.size() : 1;
  std::vector<std::string> targets;
  for (size_t i = 0; i < targetCount; ++i) targets.push_back(newDataFile());
  std::vector<bool> written(targetCount, false);

  // The folder window's View writes each selected document into its target.
  GuiViewModes& modes = GuiViewMode();
  // A full copy of the view modes is kept, because the lambdas set below refer to local variables
  // of this function. They must be gone from the shared modes before it returns.
  const GuiViewModes saved = modes;
  GuiPreferences& prefs = GuiApp().prefs;
  const unsigned multiView = prefs.multiView;
  prefs.multiView = 1;
  modes.collect = true;
  modes.collectTextOnly = !choices.ownFormat;
  modes.collectTarget = [&](int index) {
    // With separate attachments the document's index picks its file; otherwise every index leads
    // to target 0, so all documents go to the same file.
    const size_t t = choices.attachEach ? static_cast<size_t>(index) : 0;
    return t < targets.size() ? targets[t] : std::string();
  };
  modes.collectWritten = [&](int index) {
    const size_t t = choices.attachEach ? static_cast<size_t>(index) : 0;
    if (t < written.size()) written[t] = true;
  };
  window->OnView();
  // Both the modes and the multi-view preference go back right after the View, before any message
  // can appear, so the temporary values do not stay with the user's settings.
  modes = saved;
  prefs.multiView = multiView;

  GuiMsgFlags().errorShown = false;
  for (size_t t = 0; t < targetCount; ++t) {
    // A document that was not written, or for which no file could be made, is left out while the
    // others still go into the message.
    if (!written[t] || targets[t].empty()) {
      if (!GuiMsgFlags().errorShown) GuiShowMessage(ids::kTextMailDocumentLeftOut);
      continue;
    }
    // Target t belongs to selected row t. With one common attachment only t = 0 occurs, so the
    // attachment is named after the first selected document.
    QvrHit* hit = list->GetRowHit(rows[t]);
    // The buffer is one byte larger than the size passed on and starts zeroed, so the line stays
    // terminated even when it is filled completely.
    char line[kGuiHitLineSize + 1] = {};
    QvrCs_FormatHitLine(GuiLogon().session, window->Folder(), hit, line, kGuiHitLineSize);
    std::string extension;
    // The extension comes as allocated memory that belongs to the caller; it is copied and freed
    // here, and null means there is none.
    if (char* own = QvrCs_GetHitFileExtension(hit)) {
      extension = own;
      std::free(own);
    }
    message.files.push_back(
        {targets[t], GuiMailAttachmentName(line, QvrCs_GetHitDocType(hit), choices.ownFormat, extension)});
  }
  return true;
}

// Builds the message from the current document: false when nothing is to be sent.
bool documentMessage(CQvrView* view, const GuiMailChoices& choices, mapi::Message& message) {
  if (choices.selectionText) {
    DocEngineTable* engine = view->Engine();
    // The text is read back from the clipboard after the engine's copy. Without a selection the
    // message text stays empty, and the function still reports that there is something to send.
    if (engine != nullptr && view->IsDocOpen() && engine->HasSelection(view->DocView()) != 0) {
      engine->CopyText(view->DocView());
      message.text = ostrell::ui::clipboard().text().value_or("");
    }
    return true;
  }
  const std::string path = newDataFile();
  if (path.empty()) {
    GuiShowMessage(ids::kTextMailDocumentLeftOut);
    return false;
  }
  const int result = GuiExportDocument(path, 'A', choices.ownFormat, false);
  // A cancelled export ends the mail without a message, since the user chose it; any other failure
  // is reported.
  if (result == GuiExportResult::Cancelled) return false;
  if (result != GuiExportResult::Written) {
    GuiShowMessage(ids::kTextMailDocumentLeftOut);
    return false;
  }
  if (choices.documentText) {
    // Read in binary mode, so the exported bytes become the message text unchanged. In this case
    // nothing is attached.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      GuiShowMessage(ids::kTextMailFileNotOpened, {GuiArgText(path.c_str())});
      return false;
    }
    message.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }
  const GuiDocView* record = view->DocView();
  // The view may have no record or a record without a title; both give an empty title, and the
  // attachment's name is then only its extension.
  const std::string title = record != nullptr && record->title != nullptr ? record->title : "";
  const char type = view->Doc() != nullptr ? view->Doc()->docType : 0;
  // A user-defined document never has a window: no extension of its own here.
  message.files.push_back({path, GuiMailAttachmentName(title, type == 'U' ? 0 : type, choices.ownFormat)});
  return true;
}

// Which field the user worked in last, for the rules of 32804 and 32805.
void addFocusFacts(GuiFrameConditions& c) {
  CFolderDlg* w = GuiActiveFolder();
  if (w == nullptr) return;
  // The flag is only ever raised here: it becomes true when the field of the row last worked in is
  // among the folder's display fields. Without an active folder or such a row it keeps the value
  // it came with.
  if (GuiCriteriaRow* row = GuiLastFocusedRow(w)) {
    QvrFolder* folder = w->Folder();
    for (int d = 0; d < folder->displayCount; ++d)
      if (folder->displayOrder[d] == row->field) c.focusInDisplayFieldRow = true;
  }
  // Unlike the flag above, this one is always assigned once a folder is active, so an earlier true
  // does not survive.
  GuiCriteriaRow* list = GuiLongValueRow(w);
  c.valueFieldIsInList = list != nullptr && list->listOperator();
}

}  // namespace

GuiMailHooksTable& GuiMailHooks() {
  static GuiMailHooksTable hooks;
  return hooks;
}

// ---- The options dialog

CMailOptionsDlg::CMailOptionsDlg(bool folderContext, bool oneType, bool textAllowed, GuiMailChoices& choices,
                                 wxWindow* parent)
    : Dialog(ids::kDialogMailOptions, parent),
      folderContext_(folderContext),
      oneType_(oneType),
      textAllowed_(textAllowed),
      choices_(choices) {}

bool CMailOptionsDlg::OnInitDialog() {
  // The context decides which ways are open: a folder offers separate attachments or one for all,
  // a document window offers the document, its text or the selection. For user-defined documents
  // selected in a folder, neither a common type nor text is allowed, which leaves separate
  // attachments in their own format.
  enable(ids::kControlMailAttachDocument, !folderContext_);
  enable(ids::kControlMailAttachEach, folderContext_);
  enable(ids::kControlMailAttachAll, folderContext_ && oneType_);
  enable(ids::kControlMailDocumentText, textAllowed_ && !folderContext_);
  enable(ids::kControlMailSelectionText, textAllowed_ && !folderContext_);
  enable(ids::kControlMailOwnFormat, true);
  enable(ids::kControlMailTextFormat, textAllowed_);
  for (int id : kWayIds) {
    if (*wayFlag(choices_, id)) {
      setCheck(id, true);
      // The buttons exclude each other, so the search stops at the first flag set; further flags
      // are ignored.
      break;
    }
  }
  setCheck(choices_.ownFormat ? ids::kControlMailOwnFormat : ids::kControlMailTextFormat, true);
  for (int id : kWayIds)
    Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { OnRadio(id); }, id);
  GuiPositionDialog(this);
  return true;
}

// Runs when the user picks a way of sending and keeps the format in step with it.
void CMailOptionsDlg::OnRadio(int id) {
  if (id == ids::kControlMailAttachAll || id == ids::kControlMailDocumentText ||
      id == ids::kControlMailSelectionText) {
    // One attachment of several documents, or a message text: only as text.
    setCheck(ids::kControlMailTextFormat, true);
    setCheck(ids::kControlMailOwnFormat, false);
    enable(ids::kControlMailOwnFormat, false);
  } else {
    // The own format can be chosen again but is not checked: after a change to a text-only way and
    // back, text stays selected until the user changes it.
    enable(ids::kControlMailOwnFormat, true);
  }
}

// The choices are collected in a fresh object and copied over in one step, which replaces the
// preset way as well. The caller's choices change only here, so leaving the dialog by Cancel keeps
// them as they were.
void CMailOptionsDlg::OnOK() {
  GuiMailChoices chosen;
  for (int id : kWayIds) *wayFlag(chosen, id) = getCheck(id);
  chosen.ownFormat = getCheck(ids::kControlMailOwnFormat);
  choices_ = chosen;
  endDialog(kIdOk);
}

// ---- Sending

std::string GuiMailAttachmentName(const std::string& text, char type, bool ownFormat,
                                  const std::string& userExtension) {
  // "Smith 04" of type P gives "Smith_04.PDF" in its own format and "Smith_04.TXT" as text, where
  // the type no longer matters.
  std::string name = whiteToUnderscore(text);
  if (!ownFormat) return name + ".TXT";
  switch (type) {
    case 'B': return name + ".BMP";
    case 'F': return name + ".JPG";
    case 'G': return name + ".GIF";
    case 'P': return name + ".PDF";
    case 'T': return name + ".TIF";
    case 'X': return name + ".PCX";
    // The extension is expected without its dot; when there is none, the name stays bare.
    case 'U': return userExtension.empty() ? name : name + "." + userExtension;
    // Any other type, including the 0 that documentMessage passes, is named as AFP.
    default: return name + ".AFP";
  }
}

// Sends from the folder window when it is shown and otherwise from the active view, so at most one
// of window and view is set. The steps are the dialog's presets, the user's choice, the session,
// the message and then the sending; each may end the command, and nothing is exported before the
// session stands.
void GuiSendMail(wxWindow* frame) {
  CFolderDlg* window = GuiActiveFolderShown() ? GuiActiveFolder() : nullptr;
  CQvrView* view = window == nullptr ? GuiActiveView() : nullptr;
  GuiMailChoices choices;
  bool oneType = false, textAllowed = false;
  if (window != nullptr) {
    CDocList* list = window->DocList();
    const std::vector<int> rows = list != nullptr ? list->GetSelectedRows() : std::vector<int>{};
    if (rows.empty()) return;
    const char first = QvrCs_GetHitDocType(list->GetRowHit(rows[0]));
    // One common attachment needs documents of a single type other than U. Rows of types A, A and
    // P start out true and end false at the third row.
    oneType = first != 'U';
    for (int r : rows)
      if (QvrCs_GetHitDocType(list->GetRowHit(r)) != first) oneType = false;
    textAllowed = first != 'U';
    choices.attachEach = true;
  } else {
    if (view == nullptr || !view->IsDocOpen()) return;
    choices.attachDocument = true;
    textAllowed = view->Features().extractText != 0;
  }
  choices.ownFormat = true;
  {
    // The inner block destroys the dialog before the logon and the export begin, so it is not in
    // the way of their messages.
    CMailOptionsDlg dialog(window != nullptr, oneType, textAllowed, choices, frame);
    if (dialog.doModal() != kIdOk) return;
  }
  if (!ensureSession()) return;

  mapi::Message message;
  const bool ready = window != nullptr ? folderMessage(window, choices, message) : documentMessage(view, choices, message);
  if (!ready) return;
  const int result = send(message);
  if (window == nullptr && view != nullptr && view->Doc() != nullptr && view->Doc()->docType == 'P') view->Refresh();
  // An abort in the mail program is the user's own decision and brings no error message.
  if (result != mapi::kSuccess && result != mapi::kUserAbort)
    GuiShowMessage(ids::kTextMailNotSent, {GuiArgText(mapi::resultName(result))});
}

// Dropping the pointer ends the session. A later mail is still possible, because ensureSession
// logs on again when it finds none.
void GuiEndMailSession() { mailSession().reset(); }

// ---- Mastering

int GuiConfirmNextVolume(const std::string& text) {
  const GuiMsgArg arg = GuiArgText(text.c_str());
  // Returns 0 to go on with the volume and 1 to stop. Yes goes on at once; No asks whether to keep
  // the volume open and, if not, whether to abandon it. When both are declined, the loop puts the
  // first question again, so it ends only with a clear decision.
  for (;;) {
    ostrell::ui::MessageBoxRequest r;
    r.text = GuiFormatMessageText(GuiGetText(ids::kTextBurnVolumeNow), 0, &arg, 1);
    r.caption = GuiMessageCaption();
    r.buttons = ostrell::ui::MessageButtons::YesNoCancel;
    r.icon = ostrell::ui::MessageIcon::Question;
    const int answer = ostrell::ui::showMessageBox(r);
    if (answer == kIdYes) return 0;
    // Cancel, or any answer other than Yes and No, abandons the volume without the two further
    // questions.
    bool abandon = answer != kIdNo;
    if (!abandon) {
      if (GuiAskQuestion(ids::kTextKeepVolumeOpen, 0, nullptr, 0, false) == kIdYes) {
        if (GuiMailHooks().keepVolumeOpen) GuiMailHooks().keepVolumeOpen();
        return 1;
      }
      abandon = GuiAskQuestion(ids::kTextAbandonVolume, 0, nullptr, 0, false) == kIdYes;
    }
    if (abandon) {
      if (GuiMailHooks().abandonVolume) GuiMailHooks().abandonVolume();
      return 1;
    }
  }
}

void GuiMinimizeMainWindow() {
  CMainFrame* frame = GuiMainFrame();
  if (frame == nullptr) return;
  frame->Iconize(true);
  frame->Show(true);
}

// ---- Joining the frame

void GuiInstallFrameServices() {
  // The handler set before is copied into the new one, and commands not handled here go on to it.
  // The four commands below return first, so an earlier handler no longer sees them.
  auto previous = GuiFrameCommandHooksTable().command;
  GuiFrameCommandHooksTable().command = [previous](int command) {
    switch (command) {
      case ids::kCommandEditLongValue: GuiEditLongValue(GuiMainFrame()); return;
      case ids::kCommandCopyRows: GuiCopyToClipboard(kGuiCopyRows); return;
      case ids::kCommandCopyValues: GuiCopyToClipboard(GuiCopyValuesMode(GuiActiveFolder())); return;
      case ids::kCommandSendMail: GuiSendMail(GuiMainFrame()); return;
      default:
        if (previous) previous(command);
    }
  };
  // Earlier facts are filled in first and the focus facts after them, so addFocusFacts has the
  // last word on the flags it sets.
  GuiFrameStateHooksTable().folderFacts = [next = GuiFrameStateHooksTable().folderFacts](GuiFrameConditions& c) {
    if (next) next(c);
    addFocusFacts(c);
  };
  GuiFrameStateHooksTable().mailAvailable = [] { return mailProgramThere(); };
  // Evaluated once, at installation. A mapi setting of 0 decides it alone, and the path is then
  // not searched.
  GuiFeatures().mailMachine = GuiGlobals().mapi == 0 || mailProgramThere();
}
