// The CD-ROM mastering dialogs 102, 103 and 104, the descriptions list they
// keep in QVRMSTR.INI, and the loading of the mastering library.
#include "tav/gui/mastering/mastering_dialogs.h"

#include <sys/stat.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/combobox.h>
#include <wx/dcbuffer.h>
#include <wx/evtloop.h>
#include <wx/filepicker.h>
#include <wx/sizer.h>
#include <wx/weakref.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "platform/os/library.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/env/env.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/widgets/percent_bar.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/mastering/mastering.h"

namespace {

namespace ids = gui_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;

constexpr const char* kOptions = "OPTIONS";
constexpr const char* kFolders = "FOLDERS";
// A description is read into 121 bytes; a count beyond this is not a list
// anyone typed, and reading it would only stall the start of the dialog.
constexpr size_t kDescriptionBytes = 121;
constexpr long kMostDescriptions = 10000;
// Size of the buffer GuiMasteringLine fills, closing zero included, so a line carries at most 999
// bytes of text.
constexpr size_t kLineBufferSize = 1000;

const wxColour kLightGrey(192, 192, 192);
const wxColour kOutlineGrey(128, 128, 128);
const wxColour kRunning(255, 255, 0);
const wxColour kDone(0, 255, 0);

QvrHandle* session() { return GuiLogon().session; }

// A notice counts as success. A cancelled run does not, so callers that want to stay silent about
// it test for that severity themselves.
bool succeeded(const QvrResult& r) { return r.severity == QVR_SEV_OK || r.severity == QVR_SEV_NOTICE; }

// At most `limit` characters of a UTF-8 text, cut at a character boundary.
std::string cutCharacters(const std::string& text, size_t limit) {
  // The limit counts characters, not bytes: with a limit of 3, four two-byte letters are cut to
  // three letters, which is six bytes. Text within the limit is handed back as it came.
  wxString w = wxString::FromUTF8(text);
  if (w.length() <= limit) return text;
  return w.Left(limit).utf8_string();
}

// A text read into a fixed buffer may end inside a character: drop the piece.
std::string wholeCharacters(const char* text) {
  std::string out(text);
  size_t end = out.size();
  size_t lead = end;
  while (lead > 0 && (static_cast<unsigned char>(out[lead - 1]) & 0xC0) == 0x80) --lead;
  // lead now stands just past the last byte that is not a continuation byte, and that byte tells
  // how long its character should be. For 'a' followed by E2 82, end is 3 and lead is 2; E2 needs
  // 3 bytes but only 2 are there, so the text is cut back to "a".
  if (lead > 0) {
    const unsigned char c = static_cast<unsigned char>(out[lead - 1]);
    const size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (end - (lead - 1) < need) out.resize(lead - 1);
  }
  return out;
}

bool hasNonBlank(const std::string& text) { return text.find_first_not_of(' ') != std::string::npos; }

// A staging folder as compared: without a trailing '/', except the root.
std::string folderKey(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// What the mastering dialogs and the callbacks share. The callbacks get no pointer to the dialog
// or the folder window, so OnOK of the setup dialog leaves here what they need and clears it after
// the run.
struct MasteringState {
  // Most recently used first; GuiAddMasteringDescription keeps that order.
  std::vector<std::string> descriptions;
  // Set once a read was tried, so an empty or absent list is not read again each time the dialog
  // opens.
  bool descriptionsLoaded = false;
  std::optional<ostrell::os::Library> library;
  // Folder windows whose related folders were loaded successfully. The references are weak, so a
  // closed window turns into null here instead of a dangling pointer.
  std::vector<wxWeakRef<CFolderDlg>> relatedLoaded;
  // The run in progress.
  wxWindow* setupDialog = nullptr;
  CFolderDlg* lineWindow = nullptr;
  // Calls of GuiMasteringLine so far in this run; it decides between header, rule and hit rows.
  int lineCount = 0;
  QvrHit* nextHit = nullptr;
  // Owns the text GuiMasteringLine hands out by pointer, so it must keep its storage until the run
  // has returned.
  std::string lineBuffer;
};
MasteringState& state() {
  static MasteringState s;
  return s;
}

// Returns the pointer itself by reference, so that Open, Close and the destructor can all set or
// clear the one current dialog.
CMasterProgressDlg*& currentProgress() {
  static CMasterProgressDlg* dialog = nullptr;
  return dialog;
}

// Turns a stage letter into its place in indicators_, for example 'F' into 2. The order must match
// kPlaces in CMasterProgressDlg::OnInitDialog, or reports light up the wrong stage. Other letters
// give -1.
int itemIndex(int item) {
  static constexpr char kItems[] = {'C', 'S', 'F', 'I', 'V'};
  for (int i = 0; i < 5; ++i)
    if (item == kItems[i]) return i;
  return -1;
}

// Handles the events that are waiting, keys going to the windows as usual
// (the progress dialog's own Cancel takes Esc).
void dispatchPending() {
  if (wxTheApp == nullptr) return;
  wxTheApp->ProcessPendingEvents();
  if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_ALL);
  else wxTheApp->Yield(true);
}

// Given to client services as a callback for the run, which happens on this thread inside OnOK;
// handling events here lets the windows repaint and Cancel get through.
int yieldToWindows() {
  dispatchPending();
  return 0;
}

// ---- Options (104) ----

class CMasterOptionsDlg : public ostrell::ui::Dialog {
 public:
  explicit CMasterOptionsDlg(wxWindow* parent) : Dialog(ids::kDialogMasterOptions, parent) {}

 protected:
  bool OnInitDialog() override {
    // Compared without regard to case; a value other than YES leaves the box unchecked.
    setCheck(ids::kControlMasterExclude, wxString(GuiReadMasteringSetting(kOptions, "EXCLUDE", "NO")).IsSameAs("YES", false));
    setText(ids::kControlMasterCopies, "1");
    enable(ids::kControlMasterCopies, false);
    enable(ids::kControlMasterCopiesSpin, false);
    // Kept beside the picker's text so that OnOK can tell whether the user changed the staging
    // folder.
    stored_ = GuiReadMasteringSetting(kOptions, "STAGINGDRIVE", "");
    if (wxDirPickerCtrl* picker = staging()) picker->SetPath(wxString::FromUTF8(stored_));
    setText(ids::kControlMasterUserId, GuiReadMasteringSetting(kOptions, "USERID", "pavil"));
    setText(ids::kControlMasterPassword, GuiReadMasteringSetting(kOptions, "PASSWORD", "pavil"));
    setTextLimit(ids::kControlMasterUserId, static_cast<int>(kGuiMasterUserLimit));
    setTextLimit(ids::kControlMasterPassword, static_cast<int>(kGuiMasterUserLimit));
    GuiPositionDialog(this);
    return true;
  }

  // Each check that fails returns with the dialog still open, and nothing is written until all of
  // them, and the question about the staging folder, have passed.
  void OnOK() override {
    const std::string userId = getText(ids::kControlMasterUserId);
    if (userId.find_first_not_of(" \t\r\n\v\f") == std::string::npos) {
      GuiShowMessage(ids::kTextMasterUserIdBlank);
      focus(ids::kControlMasterUserId);
      return;
    }
    // Nine characters at most keep the number inside the range of a long before it is compared
    // with the limit. Blanks are let through, but a field of blanks only reads as 0 and is refused
    // by the lower bound.
    const std::string copies = getText(ids::kControlMasterCopies).substr(0, 9);
    const bool digitsOnly = copies.find_first_not_of("0123456789 ") == std::string::npos;
    const long number = digitsOnly ? std::strtol(copies.c_str(), nullptr, 10) : 0;
    if (!digitsOnly || number < 1 || number > kGuiMasterCopiesMost) {
      GuiShowMessage(ids::kTextCopiesRange, {GuiArgText(std::to_string(kGuiMasterCopiesMost).c_str())});
      focus(ids::kControlMasterCopies);
      return;
    }
    // Without a picker in the dialog the stored folder stands in, so the comparison below finds no
    // change and the same value is written back.
    const std::string folder = staging() != nullptr ? staging()->GetPath().utf8_string() : stored_;
    // Compared without trailing slashes, so going from "/data/cd/" to "/data/cd" raises no
    // question. Declining the question returns to the open dialog.
    if (folderKey(folder) != folderKey(stored_) &&
        !GuiConfirm(ids::kTextChangeStagingFolder, {GuiArgText(folder.c_str())}, true))
      return;
    bool written = GuiWriteMasteringSetting(kOptions, "EXCLUDE", getCheck(ids::kControlMasterExclude) ? "YES" : "NO");
    // The call stands to the left of "&& written" here and below, so a failed write does not
    // short-circuit the ones after it.
    written = GuiWriteMasteringSetting(kOptions, "STAGINGDRIVE", folder.c_str()) && written;
    // Burning more than one copy is the burning program's business: the
    // client always asks for one.
    written = GuiWriteMasteringSetting(kOptions, "COPIES", "1") && written;
    written = GuiWriteMasteringSetting(kOptions, "USERID", cutCharacters(userId, kGuiMasterUserLimit).c_str()) && written;
    const std::string password = cutCharacters(getText(ids::kControlMasterPassword), kGuiMasterUserLimit);
    written = GuiWriteMasteringSetting(kOptions, "PASSWORD", password.c_str()) && written;
    (void)written;
    endDialog(kIdOk);
  }

 private:
  wxDirPickerCtrl* staging() const { return dynamic_cast<wxDirPickerCtrl*>(item(ids::kControlMasterStaging)); }
  void focus(int id) {
    if (wxWindow* w = item(id)) w->SetFocus();
  }
  std::string stored_;
};

// ---- Mastering (102) ----

class CMasterSetupDlg : public ostrell::ui::Dialog {
 public:
  CMasterSetupDlg(wxWindow* parent, CFolderDlg& window)
      : Dialog(ids::kDialogMasterSetup, parent), window_(window), folder_(window.Folder()) {}

 protected:
  // Lists the logon's folders that are related to this one and preselects the folder itself, or
  // the first entry when its name is not among them. GuiCdRomMasteringCommand loads the related
  // folders before it opens this dialog.
  bool OnInitDialog() override {
    const char* active = QvrCs_GetFolderName(folder_);
    int selected = 0;
    for (const QvrNamePair& pair : GuiLogon().folderNames) {
      if (pair.name == nullptr || !QvrCs_IsRelatedFolder(folder_, pair.name)) continue;
      const int at = addString(ids::kControlMasterFolders, pair.name);
      if (active != nullptr && std::strcmp(active, pair.name) == 0) selected = at;
    }
    if (count(ids::kControlMasterFolders) > 0) setSelection(ids::kControlMasterFolders, selected);
    fillDescriptions();
    setTextLimit(ids::kControlMasterDescription, static_cast<int>(kGuiMasterDescriptionLimit));
    Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { GuiRunMasterOptionsDialog(this); }, ids::kControlMasterOptions);
    GuiPositionDialog(this);
    return true;
  }

  // Runs the whole mastering synchronously: it sets up the shared state, calls client services,
  // which call back for events, progress and lines, then tears the state down before reporting.
  // Success and cancelling close the dialog; a failure leaves it open for another try.
  void OnOK() override {
    const std::string description = cutCharacters(getText(ids::kControlMasterDescription), kGuiMasterDescriptionLimit);
    if (!hasNonBlank(description)) {
      GuiShowMessage(ids::kTextMasterDescriptionBlank);
      if (wxWindow* w = item(ids::kControlMasterDescription)) w->SetFocus();
      return;
    }
    // With no entry selected the index is negative and the folder name goes out empty.
    const int at = getSelection(ids::kControlMasterFolders);
    const std::string folderName = at >= 0 ? getString(ids::kControlMasterFolders, at) : std::string();

    // The status text goes up as a cancelable wait: that is what lets the
    // frame's Cancel (the toolbar's, and the progress dialog's) reach the run.
    GuiBeginCancelableWait(ids::kTextMastering);
    // Events are handled during the run, so without this a second press of OK could start another
    // run inside the first one.
    Disable();
    MasteringState& s = state();
    s.setupDialog = this;
    s.lineWindow = &window_;
    s.lineCount = 0;
    s.nextHit = nullptr;
    // Sized before the call, because GuiMasteringLine passes out a pointer into this storage.
    s.lineBuffer.assign(kLineBufferSize, '\0');
    const QvrResult result =
        QvrCs_MasterCdRomFromHits(session(), folder_, GuiEnv().programFolder.c_str(), folderName.c_str(),
                                  description.c_str(), const_cast<ostrell::os::Library*>(GuiMasteringLibrary()),
                                  &yieldToWindows, &GuiMasteringProgress, &GuiMasteringLine);
    // Swapping with an empty string releases the storage, which clear() need not do. Line pointers
    // handed out during the run are invalid from here on.
    std::string().swap(s.lineBuffer);
    s.lineWindow = nullptr;
    s.nextHit = nullptr;
    s.setupDialog = nullptr;
    // The description is remembered whatever the result was, so a failed or cancelled run can be
    // repeated without typing it again.
    GuiAddMasteringDescription(description);
    fillDescriptions();
    setText(ids::kControlMasterDescription, description);
    Enable();
    GuiEndCancelableWait();
    // The progress dialog may have this dialog as its parent, so it goes before a message is shown
    // or this dialog ends.
    CMasterProgressDlg::Close();
    std::string why;
    // Takes the text and leaves the shared one empty in one step.
    why.swap(GuiMasteringFailure());
    if (!succeeded(result) && result.severity != QVR_SEV_CANCELLED) {
      // The mastering library's own words name the table it could not
      // write and why, below the failure's text.
      QvrResult told = result;
      // Declared outside the inner block because told.serverMessage points into it until
      // GuiReportResult has returned.
      std::string text;
      if (!why.empty()) {
        text = std::string(GuiGetText(GuiReasonTextId(result.reason))) + "\n" + why;
        told.serverMessage = text.c_str();
      }
      GuiReportResult(&told);
      return;
    }
    endDialog(kIdOk);
  }

 private:
  // The typed text is saved first and put back last, so that rebuilding the list does not lose
  // what the user entered.
  void fillDescriptions() {
    const std::string typed = getText(ids::kControlMasterDescription);
    clearList(ids::kControlMasterDescription);
    for (const std::string& d : GuiMasteringDescriptions()) addString(ids::kControlMasterDescription, d);
    setText(ids::kControlMasterDescription, typed);
  }

  CFolderDlg& window_;
  QvrFolder* folder_;
};

}  // namespace

// ---- QVRMSTR.INI ----

std::string GuiMasteringSettingsPath() {
  // A path set in the application state takes precedence over the file in the program folder.
  if (!GuiApp().masteringFile.empty()) return GuiApp().masteringFile;
  return GuiEnv().programFolder + "QVRMSTR.INI";
}

std::string GuiReadMasteringSetting(const char* section, const char* key, const char* def) {
  char buffer[256];
  QvrProf_GetString(section, key, def, buffer, sizeof buffer, GuiMasteringSettingsPath().c_str());
  return buffer;
}

bool GuiWriteMasteringSetting(const char* section, const char* key, const char* value) {
  const std::string path = GuiMasteringSettingsPath();
  // The editor keeps the old file's mode: narrow it first, so the password
  // is never readable by others, not even for the moment of one write.
  (void)::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  // The mode is set again after the write because the first call has no file to act on when this
  // write creates it.
  const int rc = QvrProf_WriteString(section, key, value, path.c_str());
  (void)::chmod(path.c_str(), S_IRUSR | S_IWUSR);
  return rc == 0;
}

std::vector<std::string>& GuiMasteringDescriptions() { return state().descriptions; }

// Reads the list once; only GuiResetMasteringDescriptions makes it be read again. Changes stay in
// memory until GuiWriteMasteringDescriptions runs.
void GuiLoadMasteringDescriptions() {
  MasteringState& s = state();
  if (s.descriptionsLoaded) return;
  s.descriptionsLoaded = true;
  const std::string path = GuiMasteringSettingsPath();
  char buffer[kDescriptionBytes];
  QvrProf_GetString(kFolders, "FOLDERCOUNT", "0", buffer, sizeof buffer, path.c_str());
  // Text that is no number reads as 0 and so does a negative count, both giving an empty list;
  // 25000 is taken as 10000.
  const long total = std::clamp(std::strtol(buffer, nullptr, 10), 0L, kMostDescriptions);
  for (long n = 1; n <= total; ++n) {
    const std::string key = "FOLDER" + std::to_string(n);
    QvrProf_GetString(kFolders, key.c_str(), "", buffer, sizeof buffer, path.c_str());
    // The broken tail has to go first, since cutCharacters converts the text from UTF-8 and a half
    // character would spoil the conversion.
    std::string text = cutCharacters(wholeCharacters(buffer), kGuiMasterDescriptionLimit);
    // Empty entries are dropped, so the numbers close up: if FOLDER2 of three is empty, the old
    // FOLDER3 becomes the second description and is written back as FOLDER2.
    if (!text.empty()) s.descriptions.push_back(std::move(text));
  }
}

void GuiWriteMasteringDescriptions() {
  const std::vector<std::string>& list = state().descriptions;
  // When the dialog was never opened the list is empty because it was not loaded; returning here
  // keeps the stored descriptions instead of setting their count to 0.
  if (list.empty()) return;
  for (size_t n = 0; n < list.size(); ++n) {
    const std::string key = "FOLDER" + std::to_string(n + 1);
    GuiWriteMasteringSetting(kFolders, key.c_str(), list[n].c_str());
  }
  // The count alone bounds what is read back. If the list went from five entries to four, the old
  // FOLDER5 stays in the file but is no longer looked at.
  GuiWriteMasteringSetting(kFolders, "FOLDERCOUNT", std::to_string(list.size()).c_str());
}

// Moves a known description to the front instead of adding it twice: adding B to A, B, C gives B,
// A, C. The text is cut before the comparison, so a long one still matches its stored form.
void GuiAddMasteringDescription(const std::string& description) {
  std::vector<std::string>& list = state().descriptions;
  const std::string text = cutCharacters(description, kGuiMasterDescriptionLimit);
  list.erase(std::remove(list.begin(), list.end(), text), list.end());
  list.insert(list.begin(), text);
}

void GuiResetMasteringDescriptions() {
  state().descriptions.clear();
  state().descriptionsLoaded = false;
}

// ---- Library ----

const ostrell::os::Library* GuiMasteringLibrary() {
  // Null until GuiLoadMasteringLibrary succeeds and again after the library is unloaded. The
  // pointer is into the shared state and must not be kept beyond an unload.
  const auto& library = state().library;
  return library ? &*library : nullptr;
}

// Can be called repeatedly: a loaded library is kept, and after a failure the optional stays
// empty, so the next call tries again.
bool GuiLoadMasteringLibrary() {
  MasteringState& s = state();
  if (s.library) return true;
  const std::string path = GuiEnv().programFolder + "QVRMST32.DLL";
  s.library = ostrell::os::Library::load(path);
  if (!s.library) {
    GuiShowMessage(gui_ids::kTextUserExitsNotLoaded, {GuiArgText(path.c_str())});
    return false;
  }
  return true;
}

void GuiUnloadMasteringLibrary() { state().library.reset(); }

// ---- Indicator ----

CStageIndicator::CStageIndicator(wxWindow* parent, const wxSize& size)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, size, wxBORDER_SIMPLE), fill_(kLightGrey) {
  SetMinSize(size);
  // wxAutoBufferedPaintDC in OnPaint requires this background style, which also stops the separate
  // erasing that would flicker while blinking.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  Bind(wxEVT_PAINT, &CStageIndicator::OnPaint, this);
}

void CStageIndicator::SetFill(const wxColour& fill) {
  fill_ = fill;
  const wxSize c = GetClientSize();
  // Only the inner field is repainted, not the frame. Both corners are inclusive: 40 pixels wide
  // gives columns 4 to 37, which covers the columns 4 to 36 that Render fills.
  RefreshRect(wxRect(wxPoint(4, 4), wxPoint(c.x - 3, c.y - 3)), false);
}

void CStageIndicator::Render(wxDC& dc, const wxSize& client) const {
  dc.SetPen(wxPen(kOutlineGrey));
  dc.SetBrush(wxBrush(kLightGrey));
  dc.DrawRectangle(0, 0, client.x, client.y);
  // Without a pen the rectangle below is pure fill and draws no second outline.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(fill_));
  // The lower bound keeps a very small window from giving a negative size: a width of 5 would
  // yield -2 and is drawn as 0.
  dc.DrawRectangle(4, 4, std::max(0, client.x - 7), std::max(0, client.y - 7));
}

void CStageIndicator::OnPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  Render(dc, GetClientSize());
}

// ---- Progress (103) ----

CMasterProgressDlg* CMasterProgressDlg::Current() { return currentProgress(); }

// At most one progress dialog is current: a second call returns the one already open. The dialog
// becomes current only after its window was created; otherwise it is destroyed and the caller gets
// null.
CMasterProgressDlg* CMasterProgressDlg::Open(wxWindow* parent) {
  if (currentProgress() != nullptr) return currentProgress();
  auto* dialog = new CMasterProgressDlg(parent);
  if (!dialog->create()) {
    dialog->Destroy();
    return nullptr;
  }
  currentProgress() = dialog;
  dialog->Show();
  return dialog;
}

void CMasterProgressDlg::Close() {
  CMasterProgressDlg* dialog = currentProgress();
  if (dialog == nullptr) return;
  // Cleared before Destroy, which may delete the window only later, so that a report arriving in
  // between does not reach a dialog on its way out.
  currentProgress() = nullptr;
  dialog->timer_.Stop();
  dialog->Destroy();
}

CMasterProgressDlg::CMasterProgressDlg(wxWindow* parent)
    : Dialog(ids::kDialogMasterProgress, parent), timer_(this, kBlinkTimer) {}

CMasterProgressDlg::~CMasterProgressDlg() {
  timer_.Stop();
  // A dialog deleted late must not clear the pointer of a newer one opened since, hence the
  // comparison.
  if (currentProgress() == this) currentProgress() = nullptr;
}

bool CMasterProgressDlg::OnInitDialog() {
  if (!GuiApp().title.empty()) SetTitle(wxString::FromUTF8(GuiApp().title));
  static constexpr int kPlaces[] = {ids::kControlStageEmptying, ids::kControlStageFolders, ids::kControlStageFetching,
                                    ids::kControlStageIndex, ids::kControlStageClientFiles};
  for (size_t i = 0; i < indicators_.size(); ++i) {
    // The resource only holds placeholders. Each is replaced at its spot in the sizer by a drawn
    // indicator of the same size and then hidden; a missing placeholder leaves its indicator null,
    // which Report tolerates.
    wxWindow* place = item(kPlaces[i]);
    if (place == nullptr) continue;
    auto* indicator = new CStageIndicator(place->GetParent(), place->GetSize());
    if (wxSizer* sizer = place->GetContainingSizer()) sizer->Replace(place, indicator, false);
    place->Hide();
    indicators_[i] = indicator;
  }
  if (wxWindow* place = item(ids::kControlMasterBarPlace)) {
    bar_ = new CPercentBar();
    bar_->Create(wxRect(place->GetPosition(), place->GetSize()), place->GetParent(), wxID_ANY, *wxWHITE, *wxBLACK,
                 0, 100);
    bar_->SetMinSize(place->GetSize());
    if (wxSizer* sizer = place->GetContainingSizer()) sizer->Replace(place, bar_, false);
    place->Hide();
  }
  Bind(wxEVT_TIMER, [this](wxTimerEvent&) { Blink(); }, kBlinkTimer);
  // Needed after the replacements, so that the sizers place the new controls and the dialog takes
  // its final size before it is positioned.
  Layout();
  Fit();
  GuiPositionDialog(this);
  return true;
}

CStageIndicator* CMasterProgressDlg::Indicator(int item) const {
  const int at = itemIndex(item);
  return at >= 0 ? indicators_[static_cast<size_t>(at)] : nullptr;
}

// Acts on changes of state, not on each report. For 'I' at 0, 'I' at 50 and then another letter at
// 100, the first turns the stage yellow and starts the blinking, the second only moves the bar,
// and the third turns it green and stops the timer.
void CMasterProgressDlg::Report(int item, int state, int32_t percent) {
  // An item without an indicator leaves current_ alone, so its state still applies to the stage
  // shown last.
  if (CStageIndicator* indicator = Indicator(item)) current_ = indicator;
  if (current_ != nullptr) {
    if (state == 'I' && lastState_ != 'I') {
      current_->SetFill(kRunning);
      yellow_ = true;
      timer_.Start(kFirstBlinkMs, wxTIMER_ONE_SHOT);
    } else if (state != 'I' && lastState_ == 'I') {
      current_->SetFill(kDone);
      timer_.Stop();
    }
  }
  // Stored after the comparisons above, which need the state of the previous report.
  lastState_ = state;
  if (bar_ != nullptr) bar_->SetPos(percent);
  // The windows are repainted now, so the bar must already show this report.
  dispatchPending();
}

void CMasterProgressDlg::Blink() {
  if (current_ == nullptr) return;
  yellow_ = !yellow_;
  current_->SetFill(yellow_ ? kRunning : kLightGrey);
  // The timer fires once per start, so each blink arms the next; the chain begins in Report and
  // ends when the timer is stopped.
  timer_.Start(kBlinkMs, wxTIMER_ONE_SHOT);
}

void CMasterProgressDlg::OnCancel() {
  // The run stops at its next check; the mastering dialog closes this one.
  if (CMainFrame* frame = GuiMainFrame()) {
    // Sent as the frame's own menu command, so that cancelling here takes the same path as
    // cancelling from the frame.
    wxCommandEvent event(wxEVT_MENU, kGuiCancelCommand);
    event.SetEventObject(frame);
    frame->GetEventHandler()->ProcessEvent(event);
  } else {
    // Without a main frame nobody handles the command, so the flag is set and the session told
    // directly.
    GuiGlobals().cancel = true;
    if (session() != nullptr) QvrCs_CancelOperation(session());
  }
}

// ---- Callbacks ----

void GuiMasteringProgress(QvrHandle*, int item, int stateLetter, int32_t percent) {
  CMasterProgressDlg* dialog = CMasterProgressDlg::Current();
  if (dialog == nullptr) {
    // The dialog opens with the first report. The setup dialog is the parent while a run is under
    // way, otherwise the main frame.
    wxWindow* setup = state().setupDialog;
    dialog = CMasterProgressDlg::Open(setup != nullptr ? setup : static_cast<wxWindow*>(GuiMainFrame()));
  }
  // If the dialog could not be created the report is dropped and the run goes on without a
  // display.
  if (dialog != nullptr) dialog->Report(item, stateLetter, percent);
}

// Hands out the folder's list one line per call: the header, a rule of dashes, then one row per
// hit; 0 means there are no more. With three hits, calls one to five return 1 and the sixth
// returns 0.
int GuiMasteringLine(QvrHandle* handle, char** line) {
  MasteringState& s = state();
  if (line == nullptr) return 0;
  // Outside a run the buffer has been released, so it is made again here before a pointer into it
  // is given out.
  if (s.lineBuffer.size() < kLineBufferSize) s.lineBuffer.assign(kLineBufferSize, '\0');
  *line = s.lineBuffer.data();
  // Each return of 0 thus leaves an empty string behind the pointer instead of the previous line.
  s.lineBuffer[0] = '\0';
  CFolderDlg* window = s.lineWindow;
  CDocList* list = window != nullptr ? window->DocList() : nullptr;
  if (list == nullptr) return 0;
  auto give = [&](const std::string& text) {
    // One byte is held back for the closing zero; longer text is cut.
    const size_t size = std::min(text.size(), kLineBufferSize - 1);
    std::memcpy(s.lineBuffer.data(), text.data(), size);
    s.lineBuffer[size] = '\0';
    return 1;
  };
  const int call = s.lineCount++;
  if (call == 0) return give(list->GetHeaderText(false));
  if (call == 1) {
    // The walk over the hits starts here, after the header; later calls continue from nextHit.
    s.nextHit = QvrCs_GetFirstHit(handle != nullptr ? handle : session(), window->Folder());
    // Counted in characters, so the rule is as long as the header even when that holds letters of
    // several bytes.
    const size_t characters = wxString::FromUTF8(list->GetHeaderText(false)).length();
    return give(std::string(characters, '-'));
  }
  QvrHit* hit = s.nextHit;
  if (hit == nullptr) return 0;
  s.nextHit = QvrCs_GetNextHit(hit);
  list->GetRowText(hit, s.lineBuffer.data(), static_cast<int>(kLineBufferSize), false);
  return 1;
}

// ---- Dialogs and commands ----

int GuiRunMasterSetupDialog(CFolderDlg& window) {
  // The list must be in memory before the dialog is built, because its OnInitDialog fills the
  // combo box from it.
  GuiLoadMasteringDescriptions();
  wxWindow* parent = GuiMainFrame() != nullptr ? static_cast<wxWindow*>(GuiMainFrame()) : &window;
  CMasterSetupDlg dialog(parent, window);
  return dialog.doModal();
}

int GuiRunMasterOptionsDialog(wxWindow* parent) {
  if (parent == nullptr) parent = GuiMainFrame();
  CMasterOptionsDlg dialog(parent);
  return dialog.doModal();
}

// Prepares a folder window once, by loading the library and its related folders, and then opens
// the setup dialog. Later calls for the same window go straight to the dialog.
void GuiCdRomMasteringCommand() {
  CFolderDlg* window = GuiActiveFolder();
  if (window == nullptr || window->Folder() == nullptr) return;
  MasteringState& s = state();
  // Entries of closed windows are dropped, so the list does not grow with each folder opened.
  std::erase_if(s.relatedLoaded, [](const wxWeakRef<CFolderDlg>& w) { return w.get() == nullptr; });
  auto loaded = [&] {
    return std::any_of(s.relatedLoaded.begin(), s.relatedLoaded.end(),
                       [&](const wxWeakRef<CFolderDlg>& w) { return w.get() == window; });
  };
  if (!loaded()) {
    if (!GuiLoadMasteringLibrary()) return;
    GuiBeginWait(false, gui_ids::kTextOpeningFolder);
    const QvrResult result = QvrCs_LoadRelatedFolders(session(), window->Folder());
    GuiEndWait();
    // Only a success is recorded, so after a failure the check below ends the command and the next
    // call tries the load again.
    if (succeeded(result)) s.relatedLoaded.emplace_back(window);
    else GuiReportResult(&result);
  }
  if (!loaded()) return;
  // The folder window stays disabled while the modal dialog works on its folder and is enabled
  // again whatever the outcome.
  GuiEnableActiveFolder(false);
  GuiRunMasterSetupDialog(*window);
  GuiEnableActiveFolder(true);
}

// Puts these functions in front of hooks already installed, each captured in next before it is
// replaced. Call it once: a second call would wrap the first and run the writing and unloading
// twice.
void GuiInstallMasteringDialogs() {
  GuiFrameCommandHooks& frame = GuiFrameCommandHooksTable();
  frame.command = [next = frame.command](int command) {
    // The two mastering commands end here; other commands go on to the earlier hook, if there is
    // one.
    if (command == kGuiCmdCdRomMastering) GuiCdRomMasteringCommand();
    else if (command == kGuiCmdMasteringOptions) GuiRunMasterOptionsDialog(GuiMainFrame());
    else if (next) next(command);
  };
  GuiStartHookTable& start = GuiStartHooks();
  start.writeMasteringFolders = [next = start.writeMasteringFolders] {
    // The earlier hook runs first, then this module's part.
    if (next) next();
    GuiWriteMasteringDescriptions();
  };
  start.unloadMastering = [next = start.unloadMastering] {
    if (next) next();
    GuiUnloadMasteringLibrary();
  };
}
