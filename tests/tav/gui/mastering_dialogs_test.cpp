// The CD-ROM mastering dialogs driven by their control ids through the
// frame's commands 32775 and 32776, over a fixture archive, with a stand-in
// mastering routine that reports progress and answers chosen codes.
#include <sys/stat.h>

#include <wx/filepicker.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/message.h"
#include "tav/gui/mastering/mastering.h"
#include "tav/gui/mastering/mastering_dialogs.h"
#include "tav/gui/widgets/percent_bar.h"
#include "tests/support/gui/gui_test.h"
#include "tests/tav/gui/folder_fixture.h"

// Last: the X headers define names the headers above use.
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace {

using namespace folder_fixture;
using ostrell::test::ExpectModal;
using ostrell::test::pressButton;
using ostrell::ui::Dialog;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

constexpr int kFolders = 301;
constexpr int kDescription = 302;
constexpr int kExclude = 296;
constexpr int kCopies = 256;
constexpr int kCopiesSpin = 342;
constexpr int kStaging = 345;
constexpr int kUserId = 203;
constexpr int kPassword = 202;

// These are the fills the stage indicators are compared with: grey for a skipped stage and for the
// dark phase of blinking, yellow for a running stage, green for a finished one.
const wxColour kGrey(192, 192, 192), kYellow(255, 255, 0), kGreen(0, 255, 0);

// What the stand-in routine was handed, and what it does.
struct Stub {
  int calls = 0;
  std::string folder, title;
  int32_t hits = 0;
  bool library = false;
  std::vector<std::string> lines;
  // The start value differs from both an empty text and a null pointer, so a routine that never
  // ran cannot pass for one that ended its log properly.
  std::string afterLast = "<none>";
  QvrSession* session = nullptr;
  // An empty function counts as a successful run: the routine then answers 0 without any progress
  // call.
  std::function<uint32_t(QvrMasterProgressFn)> body;
};
// The routine is installed as a plain function pointer and cannot carry a test's own state, so the
// routine and the tests meet in this one static object.
Stub& stub() {
  static Stub s;
  return s;
}

// Records what it was handed, then draws log lines until the callback answers 0, and only after
// that runs the test's body. The texts are copied into strings, so the test can compare them after
// the command has returned and the caller's buffers are gone.
uint32_t stubRoutine(QvrSession* session, const char*, const QvrFolderInfo* folder, const char* title, int32_t hitCount,
                     QvrHit*, void* library, QvrMasterProgressFn progress, QvrMasterLineFn line) {
  Stub& s = stub();
  ++s.calls;
  s.session = session;
  s.folder = folder != nullptr ? folder->name : "";
  s.title = title != nullptr ? title : "";
  s.hits = hitCount;
  s.library = library != nullptr;
  // The pointer is declared outside the loop so that the text left by the last call, the one that
  // answers 0, can still be recorded.
  char* text = nullptr;
  while (line(&text) != 0) s.lines.push_back(text);
  s.afterLast = text != nullptr ? text : "<null>";
  return s.body ? s.body(progress) : 0;
}

class MasteringDialogsTest : public FolderWindowFixture {
 protected:
  // The account is an index field of both groups, so that a search can ask for it.
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = folder_fixture::model();
    for (auto& group : m.appGroups) group.fields[0].mask |= 0x1;
    return m;
  }
  // The base comes first because it provides the temporary folder for the INI path. The two hooks
  // are cleared before the dialogs are installed, so a hook found later in a test was set during
  // that test and is not left from an earlier one.
  void SetUp() override {
    FolderWindowFixture::SetUp();
    ini_ = (tmp_ / "QVRMSTR.INI").string();
    GuiApp().masteringFile = ini_;
    GuiApp().mastering = true;
    GuiResetMasteringDescriptions();
    GuiStartHooks().writeMasteringFolders = nullptr;
    GuiStartHooks().unloadMastering = nullptr;
    GuiInstallMasteringDialogs();
    stub() = Stub{};
    QvrCs_SetMasteringRoutine(&stubRoutine);
  }
  // Undoes the process-wide changes of SetUp: routine, library, descriptions, hooks and
  // application state. The base is torn down last, in the reverse order of SetUp, while the
  // progress dialog is closed before it.
  void TearDown() override {
    QvrCs_SetMasteringRoutine(nullptr);
    CMasterProgressDlg::Close();
    GuiUnloadMasteringLibrary();
    GuiResetMasteringDescriptions();
    GuiStartHooks().writeMasteringFolders = nullptr;
    GuiStartHooks().unloadMastering = nullptr;
    GuiApp().masteringFile.clear();
    GuiApp().mastering = false;
    FolderWindowFixture::TearDown();
  }

  // The event is processed inside the call and not queued, so the command returns after its modal
  // dialog has ended and a test can check the results on the next line.
  void command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(event);
  }

  // Opens "Every kind" and hands every document of it to its list.
  CFolderDlg* searched() {
    CFolderDlg* window = open(kEveryKind);
    if (window == nullptr) return nullptr;
    QvrFolder* folder = window->Folder();
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    // The criterion holds a plain pointer to changeable text, so the pattern needs storage of its
    // own; a static array outlives the search.
    static char any[] = "%";
    account.op = QVR_OP_LIKE;
    account.value1 = any;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << r.reason;
    // The criterion is put back once the search is done, so the folder does not keep the pattern
    // as if the user had entered it.
    account.value1 = nullptr;
    account.op = 0;
    hits_ = QvrCs_GetHitCount(GuiLogon().session, folder);
    {
      // The count is shared with the handing over of hits and is set under its mutex. The block
      // releases the lock before the list is told about the hits.
      std::lock_guard<std::mutex> lock(window->HandOverMutex());
      window->SetHandedOverCount(hits_);
    }
    window->DocList()->HitsHandedOver(hits_);
    return window;
  }

  static Dialog* asDialog(wxDialog* d) {
    auto* dialog = dynamic_cast<Dialog*>(d);
    // A check that ends the test cannot be used in a function that returns a value, so a wrong
    // dialog type is reported here and the function still returns.
    EXPECT_NE(dialog, nullptr);
    return dialog;
  }
  static wxDirPickerCtrl* picker(Dialog* d) { return dynamic_cast<wxDirPickerCtrl*>(d->item(kStaging)); }
  std::string ini(const char* section, const char* key) const {
    char out[256];
    // The default tells a missing key from one that is present but empty, which a blank default
    // could not do.
    QvrProf_GetString(section, key, "<none>", out, sizeof out, ini_.c_str());
    return out;
  }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before the dialog reads it. Earlier content is replaced, not added to.
  void writeIni(const std::string& text) const { std::ofstream(ini_) << text; }
  // A missing file gives 0. The mask drops the file type bits, so the result can be compared with
  // a plain mode such as 0600.
  unsigned mode() const {
    struct stat st {};
    return ::stat(ini_.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  std::string ini_;
  int hits_ = 0;
};

TEST_F(MasteringDialogsTest, RunFollowsTheStagesAndGivesTheLogLines) {
  CFolderDlg* window = searched();
  ASSERT_NE(window, nullptr);
  ASSERT_GT(hits_, 0);
  // The start values are the opposite of what is expected, for example percent -1 against 50 and
  // blinkingAfter true against false, so a body that did not run fails the checks.
  struct Seen {
    wxColour emptying, folders, fetching, fetchingBlink, fetchingBlink2, fetchingDone;
    bool blinking = false, blinkingAfter = true;
    int firstInterval = 0, nextInterval = 0, percent = -1;
    std::string title;
  } seen;
  // The arguments are the stage, its state and a percentage. State 2 is running, 0 is finished and
  // 1 is skipped, so the calls leave stage 1 grey, stage 2 green and stage 3 yellow at 50 percent.
  stub().body = [&](QvrMasterProgressFn progress) {
    progress(1, 1, 0);    // emptying skipped without running
    progress(2, 2, 0);
    progress(2, 0, 100);  // folders made
    progress(3, 2, 10);
    progress(3, 2, 50);   // fetching running
    CMasterProgressDlg* d = CMasterProgressDlg::Current();
    // A nonzero code makes the run fail, so a missing progress dialog shows in the results instead
    // of being passed over.
    if (d == nullptr) return 99u;
    seen.title = d->GetTitle().utf8_string();
    seen.emptying = d->Indicator('C')->Fill();
    seen.folders = d->Indicator('S')->Fill();
    seen.fetching = d->Indicator('F')->Fill();
    seen.blinking = d->Blinking();
    seen.firstInterval = d->TimerInterval();
    seen.percent = d->Bar()->Percent();
    // Blinking is stepped by hand, without waiting for the timer. The first step turns yellow to
    // grey and changes the interval from kFirstBlinkMs to kBlinkMs; the second brings yellow back.
    d->Blink();
    seen.fetchingBlink = d->Indicator('F')->Fill();
    seen.nextInterval = d->TimerInterval();
    d->Blink();
    seen.fetchingBlink2 = d->Indicator('F')->Fill();
    progress(3, 0, 100);
    seen.fetchingDone = d->Indicator('F')->Fill();
    seen.blinkingAfter = d->Blinking();
    return 0u;
  };
  ScriptedAnswers answers;
  int folderRow = -1, code = -1;
  std::vector<std::string> folders;
  // The callback stands for the user while the dialog is modal. The run takes place inside the
  // press of OK, so the return code read after it already reflects the routine's answer.
  ExpectModal modal([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    for (int i = 0; i < dialog->count(kFolders); ++i) folders.push_back(dialog->getString(kFolders, i));
    folderRow = dialog->getSelection(kFolders);
    dialog->setText(kDescription, "Quarter volume");
    pressButton(d, kIdOk);
    code = d->GetReturnCode();
    return code;
  });
  command(kGuiCmdCdRomMastering);
  ASSERT_EQ(modal.count(), 1);
  EXPECT_EQ(code, kIdOk);
  EXPECT_TRUE(answers.asked().empty());

  ASSERT_FALSE(folders.empty());
  ASSERT_GE(folderRow, 0);
  EXPECT_EQ(folders[static_cast<size_t>(folderRow)], kEveryKind);
  EXPECT_EQ(stub().calls, 1);
  EXPECT_EQ(stub().folder, kEveryKind);
  EXPECT_EQ(stub().title, "Quarter volume");
  EXPECT_EQ(stub().hits, hits_);
  EXPECT_TRUE(stub().library);

  // The log: the list's heading, dashes as long, one row per hit, then nothing.
  ASSERT_EQ(stub().lines.size(), static_cast<size_t>(hits_) + 2);
  EXPECT_EQ(stub().lines[0], window->DocList()->GetHeaderText(false));
  // The dashes are counted in characters and not in bytes: a heading letter that takes two bytes
  // in UTF-8 gets one dash.
  EXPECT_EQ(stub().lines[1], std::string(wxString::FromUTF8(stub().lines[0]).length(), '-'));
  EXPECT_EQ(stub().lines[2], window->DocList()->GetRowTextAt(0, false));
  EXPECT_EQ(stub().afterLast, "");

  // With no application title set the value is compared with itself, so the title matters only
  // when there is one.
  EXPECT_EQ(seen.title, GuiApp().title.empty() ? seen.title : GuiApp().title);
  EXPECT_EQ(seen.emptying, kGrey);
  EXPECT_EQ(seen.folders, kGreen);
  EXPECT_EQ(seen.fetching, kYellow);
  EXPECT_TRUE(seen.blinking);
  EXPECT_EQ(seen.firstInterval, CMasterProgressDlg::kFirstBlinkMs);
  EXPECT_EQ(seen.percent, 50);
  EXPECT_EQ(seen.fetchingBlink, kGrey);
  EXPECT_EQ(seen.nextInterval, CMasterProgressDlg::kBlinkMs);
  EXPECT_EQ(seen.fetchingBlink2, kYellow);
  EXPECT_EQ(seen.fetchingDone, kGreen);
  EXPECT_FALSE(seen.blinkingAfter);

  EXPECT_EQ(CMasterProgressDlg::Current(), nullptr);
  EXPECT_EQ(GuiMasteringDescriptions(), std::vector<std::string>{"Quarter volume"});
}

TEST_F(MasteringDialogsTest, BlankDescriptionAndFailedRunKeepTheDialog) {
  ASSERT_NE(searched(), nullptr);
  stub().body = [](QvrMasterProgressFn progress) {
    progress(3, 2, 0);
    return 9u;  // not every hit was stored: reason 59
  };
  // Two messages are expected, one for the blank description and one for the failed run, and each
  // takes one OK from the list.
  ScriptedAnswers answers({kIdOk, kIdOk});
  int afterBlank = -1, afterFailure = -1, callsAfterBlank = -1;
  std::string front;
  bool progressGone = false;
  ExpectModal modal([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    // Three spaces count as blank. The dialog stays open with code 0, and the call count of 0
    // shows that the refusal comes before the routine is started.
    dialog->setText(kDescription, "   ");
    pressButton(d, kIdOk);
    afterBlank = d->GetReturnCode();
    callsAfterBlank = stub().calls;
    dialog->setText(kDescription, "Failing volume");
    pressButton(d, kIdOk);
    afterFailure = d->GetReturnCode();
    front = dialog->count(kDescription) > 0 ? dialog->getString(kDescription, 0) : "";
    progressGone = CMasterProgressDlg::Current() == nullptr;
    // Neither attempt ended the dialog, so it has to be cancelled for the command to return.
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdCdRomMastering);
  ASSERT_EQ(modal.count(), 1) << (answers.texts().empty() ? "" : answers.texts()[0]);
  EXPECT_EQ(afterBlank, 0);
  EXPECT_EQ(callsAfterBlank, 0);
  EXPECT_EQ(afterFailure, 0);
  EXPECT_EQ(stub().calls, 1);
  // The description moves to the front of the list even though the run failed, so the user can try
  // again without typing it a second time.
  EXPECT_EQ(front, "Failing volume");
  EXPECT_TRUE(progressGone);
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.texts()[0], GuiLoadTextString(gui_ids::kTextMasterDescriptionBlank));
}

TEST_F(MasteringDialogsTest, TableTheLibraryCouldNotWriteIsToldWithItsCause) {
  ASSERT_NE(searched(), nullptr);
  const std::string cause = "app.tbl cannot be written: No space left on device";
  stub().body = [&](QvrMasterProgressFn progress) {
    progress(3, 2, 0);
    // The cause is left in the shared failure text before the code is returned; the dialog picks
    // it up when it builds the message.
    GuiMasteringFailure() = cause;
    return static_cast<uint32_t>(kMstTablesFailed);
  };
  ScriptedAnswers answers({kIdOk});
  int afterFailure = -1;
  ExpectModal modal([&](wxDialog* d) {
    asDialog(d)->setText(kDescription, "Full disk");
    pressButton(d, kIdOk);
    afterFailure = d->GetReturnCode();
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdCdRomMastering);
  ASSERT_EQ(modal.count(), 1);
  EXPECT_EQ(afterFailure, 0) << "a failed run does not end the dialog as done";
  ASSERT_EQ(answers.texts().size(), 1u);
  EXPECT_NE(answers.texts()[0].find(cause), std::string::npos) << answers.texts()[0];
  // A search backwards from position 0 can match only at the very start. The message must
  // therefore begin with the text for reason 60, with the cause somewhere after it.
  EXPECT_EQ(answers.texts()[0].rfind(GuiLoadTextString(GuiReasonTextId(60)), 0), 0u) << answers.texts()[0];
  EXPECT_TRUE(GuiMasteringFailure().empty()) << "told once";
}

TEST_F(MasteringDialogsTest, CancelInTheProgressDialogStopsTheRun) {
  ASSERT_NE(searched(), nullptr);
  bool flagged = false;
  stub().body = [&](QvrMasterProgressFn progress) {
    progress(3, 2, 10);
    CMasterProgressDlg* d = CMasterProgressDlg::Current();
    if (d == nullptr) return 99u;
    // Cancel is pressed from within the running routine, which is how a click arrives during a
    // real run: while the routine reports progress and before it has returned.
    pressButton(d, kIdCancel);
    // The next check, as the routine makes it: the cancel reached both the
    // client's flag and the session, which the routine takes back.
    flagged = GuiGlobals().cancel.load() && QvrReq_YieldAndTestCancel(stub().session) != 0;
    QvrReq_ClearCancel(stub().session);
    return flagged ? 1u : 0u;
  };
  ScriptedAnswers answers;
  int code = -1;
  ExpectModal modal([&](wxDialog* d) {
    asDialog(d)->setText(kDescription, "Stopped volume");
    pressButton(d, kIdOk);
    code = d->GetReturnCode();
    // If the cancelled run had left the dialog open, this press ends it, so the test fails on its
    // checks and does not wait for a user.
    if (code == 0) pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdCdRomMastering);
  EXPECT_TRUE(flagged);
  EXPECT_EQ(code, kIdOk);  // a cancel is not a failure: the dialog closes quietly
  EXPECT_TRUE(answers.asked().empty());
  EXPECT_EQ(CMasterProgressDlg::Current(), nullptr);
}

TEST_F(MasteringDialogsTest, MissingLibraryIsToldAndNoDialogShows) {
  ASSERT_NE(searched(), nullptr);
  const std::string programFolder = GuiEnv().programFolder;
  // The library's name is appended directly to the folder, so the slash is needed. The old value
  // is restored right after the command and before the checks, since the folder is shared by the
  // whole process.
  GuiEnv().programFolder = tmp_.str() + "/";
  const std::string path = GuiEnv().programFolder + "QVRMST32.DLL";
  ScriptedAnswers answers({kIdOk});
  // The callback is there only in case a dialog does appear; it would close it at once, and the
  // count of 0 below would then fail.
  ExpectModal modal([](wxDialog*) { return static_cast<int>(kIdCancel); });
  command(kGuiCmdCdRomMastering);
  GuiEnv().programFolder = programFolder;
  EXPECT_EQ(modal.count(), 0);
  EXPECT_EQ(answers.texts(), std::vector<std::string>{GuiFormatText(gui_ids::kTextUserExitsNotLoaded, {GuiArgText(path.c_str())})});
  EXPECT_EQ(stub().calls, 0);
}

TEST_F(MasteringDialogsTest, OptionsAlwaysSaveOneCopyAndConfirmANewFolder) {
  const std::string stage = (tmp_ / "stage").string(), other = (tmp_ / "other").string();
  std::filesystem::create_directories(stage);
  std::filesystem::create_directories(other);
  // The file asks for five copies, yet the dialog shows 1 in a disabled field and saves 1. There
  // is no password entry either, so the one displayed and saved is the dialog's default.
  writeIni("[OPTIONS]\nEXCLUDE=yes\nCOPIES=5\nSTAGINGDRIVE=" + stage + "/\nUSERID=cdrom\n");
  ::chmod(ini_.c_str(), 0644);
  // In order: OK for the message about the blank user id, No to the first question about the new
  // folder, Yes to the second.
  ScriptedAnswers answers({kIdOk, kIdNo, kIdYes});
  std::vector<int> codes;
  ExpectModal modal([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    EXPECT_TRUE(dialog->getCheck(kExclude));
    EXPECT_EQ(dialog->getText(kCopies), "1");
    EXPECT_FALSE(dialog->isEnabled(kCopies));
    EXPECT_FALSE(dialog->isEnabled(kCopiesSpin));
    EXPECT_EQ(dialog->getText(kUserId), "cdrom");
    EXPECT_EQ(dialog->getText(kPassword), "pavil");
    if (picker(dialog) == nullptr) {
      ADD_FAILURE() << "no folder picker";
      return kIdCancel;
    }
    EXPECT_EQ(picker(dialog)->GetPath().utf8_string(), stage + "/");
    dialog->setText(kUserId, " \t");
    pressButton(d, kIdOk);  // 10048
    codes.push_back(d->GetReturnCode());
    dialog->setText(kUserId, "reader");
    picker(dialog)->SetPath(wxString::FromUTF8(other));
    pressButton(d, kIdOk);  // 10051, No
    codes.push_back(d->GetReturnCode());
    // Nothing is entered again: after No the picker still holds the new folder, so the same press
    // asks the same question once more.
    pressButton(d, kIdOk);  // 10051, Yes
    codes.push_back(d->GetReturnCode());
    return d->GetReturnCode();
  });
  command(kGuiCmdMasteringOptions);
  ASSERT_EQ(modal.count(), 1);
  EXPECT_EQ(codes, (std::vector<int>{0, 0, kIdOk}));
  const std::string change = GuiFormatText(gui_ids::kTextChangeStagingFolder, {GuiArgText(other.c_str())});
  EXPECT_EQ(answers.texts(), (std::vector<std::string>{GuiLoadTextString(gui_ids::kTextMasterUserIdBlank), change, change}));
  EXPECT_EQ(ini("OPTIONS", "COPIES"), "1");
  EXPECT_EQ(ini("OPTIONS", "EXCLUDE"), "YES");
  EXPECT_EQ(ini("OPTIONS", "STAGINGDRIVE"), other);
  EXPECT_EQ(ini("OPTIONS", "USERID"), "reader");
  EXPECT_EQ(ini("OPTIONS", "PASSWORD"), "pavil");
  // The file was made readable by others before the dialog opened; saving has to narrow it to its
  // owner, as it holds a user id and a password.
  EXPECT_EQ(mode(), 0600u);
}

// Forty rounds with a pause of 5 ms give the display server and the toolkit at least 200 ms to
// deliver and handle events.
void letItRun() {
  for (int i = 0; i < 40; ++i) {
    wxTheApp->Yield(true);
    wxMilliSleep(5);
  }
}
void showForKeys(wxWindow* d) {
  d->Show();
  d->Raise();
  letItRun();
}
// A click on the control's middle while its window holds the keys, so that
// no other test's window comes between.
bool clickHeld(wxWindow* control) {
  control->SetFocus();
  letItRun();
  // The hold lasts until the function returns, so it also covers the time in which the click is
  // delivered. If the focus cannot be held, no click is sent and the caller gets false.
  ostrell::test::HoldFocus hold(control);
  if (!hold.held()) return false;
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  const wxRect r = control->GetScreenRect();
  // The target is the centre in screen coordinates: a control at x 100 with a width of 50 is
  // clicked at 125. The -1 means the screen the pointer is on.
  XTestFakeMotionEvent(x, -1, r.x + r.width / 2, r.y + r.height / 2, CurrentTime);
  XTestFakeButtonEvent(x, 1, True, CurrentTime);
  XTestFakeButtonEvent(x, 1, False, CurrentTime);
  // XSync waits until the server has processed the requests; the events it sends back are handled
  // only when the loop runs afterwards.
  XSync(x, False);
  letItRun();
  return true;
}

// Both dialogs as a user works them: typed into, ticked with a click and
// closed with Return; the run is stopped with a click on Cancel.
TEST_F(MasteringDialogsTest, KeysTypeTickAndConfirm) {
  const std::string stage = (tmp_ / "stage").string();
  std::filesystem::create_directories(stage);
  writeIni("[OPTIONS]\nSTAGINGDRIVE=" + stage + "/\nUSERID=x\n");
  ScriptedAnswers answers;
  bool typed = false;
  ExpectModal options([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    wxWindow* exclude = dialog->item(kExclude);
    wxWindow* user = dialog->item(kUserId);
    if (exclude == nullptr || user == nullptr) return static_cast<int>(kIdCancel);
    showForKeys(d);
    // The tick box is clicked; the user id typed over and Return pressed.
    typed = clickHeld(exclude);
    user->SetFocus();
    // The Backspaces clear the stored one-letter id x first, so that rom is saved and not xrom.
    // Return then confirms the dialog without a press of its OK button.
    typed = typed && ostrell::test::typeKeysHeld(user, {WXK_BACK, WXK_BACK, 'r', 'o', 'm', WXK_RETURN});
    letItRun();
    // Code 0 means that Return did not close the dialog; answering Cancel then lets the command
    // end, and the checks on the file report the failure.
    return d->GetReturnCode() == 0 ? static_cast<int>(kIdCancel) : d->GetReturnCode();
  });
  command(kGuiCmdMasteringOptions);
  ASSERT_TRUE(typed);
  EXPECT_EQ(ini("OPTIONS", "EXCLUDE"), "YES");
  EXPECT_EQ(ini("OPTIONS", "USERID"), "rom");
  EXPECT_TRUE(answers.asked().empty());

  ASSERT_NE(searched(), nullptr);
  // The run is stopped with a click on the progress dialog's Cancel.
  bool flagged = false;
  stub().body = [&](QvrMasterProgressFn progress) {
    progress(3, 2, 10);
    CMasterProgressDlg* d = CMasterProgressDlg::Current();
    wxWindow* cancel = d != nullptr ? d->item(kIdCancel) : nullptr;
    if (cancel == nullptr) return 99u;
    // Code 98 stands for a click that could not be made and 99 for a missing button, which keeps
    // the two causes apart.
    if (!clickHeld(cancel)) return 98u;
    flagged = QvrReq_YieldAndTestCancel(stub().session) != 0;
    QvrReq_ClearCancel(stub().session);
    return flagged ? 1u : 0u;
  };
  // The flag is still true from the options dialog and is cleared, so that the second dialog has
  // to show for itself that its keys arrived.
  typed = false;
  ExpectModal setup([&](wxDialog* d) {
    wxWindow* description = asDialog(d)->item(kDescription);
    if (description == nullptr) return static_cast<int>(kIdCancel);
    showForKeys(d);
    description->SetFocus();
    typed = ostrell::test::typeKeysHeld(description, {'q', '1', WXK_RETURN});
    letItRun();
    return d->GetReturnCode() == 0 ? static_cast<int>(kIdCancel) : d->GetReturnCode();
  });
  command(kGuiCmdCdRomMastering);
  ASSERT_TRUE(typed);
  EXPECT_EQ(stub().calls, 1);
  EXPECT_EQ(stub().title, "q1");
  EXPECT_TRUE(flagged);
  EXPECT_TRUE(answers.asked().empty());
  EXPECT_EQ(CMasterProgressDlg::Current(), nullptr);
}

TEST_F(MasteringDialogsTest, SameFolderAsksNothing) {
  const std::string stage = (tmp_ / "stage").string();
  std::filesystem::create_directories(stage);
  // The file names the folder without a slash and the picker gets it with one. Both mean the same
  // folder, so no question about a change may come up.
  writeIni("[OPTIONS]\nSTAGINGDRIVE=" + stage + "\n");
  ScriptedAnswers answers;
  ExpectModal modal([&](wxDialog* d) {
    Dialog* dialog = asDialog(d);
    EXPECT_FALSE(dialog->getCheck(kExclude));
    if (wxDirPickerCtrl* p = picker(dialog)) p->SetPath(wxString::FromUTF8(stage + "/"));
    pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  command(kGuiCmdMasteringOptions);
  EXPECT_TRUE(answers.asked().empty());
  // The file has no EXCLUDE entry: the box starts unticked, and saving writes the answer out as NO
  // instead of leaving the key absent.
  EXPECT_EQ(ini("OPTIONS", "EXCLUDE"), "NO");
  EXPECT_EQ(ini("OPTIONS", "COPIES"), "1");
}

TEST_F(MasteringDialogsTest, DescriptionsComeFromTheFileAndGoBackAtShutDown) {
  // The text is ten characters longer than the 120 that are kept, so loading has to cut it.
  const std::string longText(130, 'x');
  writeIni("[FOLDERS]\nFOLDERCOUNT=3\nFOLDER1=Newer\nFOLDER2=" + longText + "\nFOLDER3=Older\n");
  GuiLoadMasteringDescriptions();
  EXPECT_EQ(GuiMasteringDescriptions(), (std::vector<std::string>{"Newer", std::string(120, 'x'), "Older"}));
  GuiLoadMasteringDescriptions();  // once per process
  EXPECT_EQ(GuiMasteringDescriptions().size(), 3u);
  // Adding a known description moves it to the front instead of doubling it: Newer, x, Older
  // becomes Older, Newer, x. Newest then goes before them, which gives four entries and not five.
  GuiAddMasteringDescription("Older");
  GuiAddMasteringDescription("Newest");
  ASSERT_TRUE(GuiStartHooks().writeMasteringFolders);
  GuiStartHooks().writeMasteringFolders();
  EXPECT_EQ(ini("FOLDERS", "FOLDERCOUNT"), "4");
  EXPECT_EQ(ini("FOLDERS", "FOLDER1"), "Newest");
  EXPECT_EQ(ini("FOLDERS", "FOLDER2"), "Older");
  EXPECT_EQ(ini("FOLDERS", "FOLDER3"), "Newer");
  EXPECT_EQ(ini("FOLDERS", "FOLDER4"), std::string(120, 'x'));
  EXPECT_EQ(mode(), 0600u);
}

TEST_F(MasteringDialogsTest, EmptyListWritesNothing) {
  GuiLoadMasteringDescriptions();
  // With no descriptions the hook must not even create the file, so its absence is checked and not
  // a count of 0.
  GuiStartHooks().writeMasteringFolders();
  EXPECT_FALSE(std::filesystem::exists(ini_));
}

// ---- Pictures ----

class MasteringPictures : public MasteringDialogsTest {
 protected:
  // The window is hidden after its picture, and about 100 ms of events let it leave the screen
  // before the next one is shown.
  static void shoot(wxWindow* w, const char* file) {
    ostrell::test::pictureForDeveloper(w, file);
    w->Hide();
    for (int i = 0; i < 10; ++i) {
      wxTheApp->Yield(true);
      wxMilliSleep(10);
    }
  }
};

TEST_F(MasteringPictures, SetupAndProgress) {
  ASSERT_NE(searched(), nullptr);
  // The two descriptions fill the drop-down list, so the setup dialog is pictured as it looks
  // after earlier runs.
  GuiAddMasteringDescription("Invoices of the first quarter");
  GuiAddMasteringDescription("Statements 2026");
  stub().body = [&](QvrMasterProgressFn progress) {
    progress(1, 0, 100);
    progress(2, 0, 100);
    // The first two stages are finished and the third is running at 46 percent, so the picture
    // shows finished and running indicators along with a partly filled bar.
    progress(3, 2, 0);
    progress(3, 2, 46);
    if (CMasterProgressDlg* d = CMasterProgressDlg::Current()) shoot(d, "mastering-progress-103.png");
    return 0u;
  };
  ExpectModal modal([&](wxDialog* d) {
    asDialog(d)->setText(kDescription, "Statements 2026");
    shoot(d, "mastering-102.png");
    pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  command(kGuiCmdCdRomMastering);
  EXPECT_EQ(modal.count(), 1);
}

TEST_F(MasteringPictures, Options) {
  writeIni("[OPTIONS]\nSTAGINGDRIVE=" + tmp_.str() + "\n");
  ExpectModal modal([&](wxDialog* d) {
    shoot(d, "mastering-options-104.png");
    // The dialog is cancelled because the picture is the purpose here; OK would save the options
    // to the file.
    pressButton(d, kIdCancel);
    return d->GetReturnCode();
  });
  command(kGuiCmdMasteringOptions);
  EXPECT_EQ(modal.count(), 1);
}

}  // namespace
