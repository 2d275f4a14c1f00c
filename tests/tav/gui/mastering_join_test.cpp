// CD-ROM mastering as a user runs it, with every part joined: command 32775
// on a folder window over a fixture archive, the mastering library loaded
// from the program folder, the client's own routine behind client services,
// the volume question of the frame's services, and a stand-in burning
// program that records its arguments. The staged tree then opens as a local
// archive for the CD-ROM user, who finds the folders' documents there.
#include <wx/evtloop.h>
#include <wx/timer.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/dialog.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/app/connect.h"
#include "tav/gui/env/env.h"
#include "tav/gui/tools/mail.h"
#include "tav/gui/mastering/mastering.h"
#include "tav/gui/mastering/mastering_dialogs.h"
#include "tav/gui/widgets/percent_bar.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace folder_fixture;
using ostrell::test::ExpectModal;
using ostrell::test::pressButton;
using ostrell::ui::Dialog;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::ui::ScriptedAnswers;

constexpr const char* kScansOnly = "Scans only";
constexpr const char* kCdUser = "CDUSER";
constexpr const char* kCdPassword = "disc42";
constexpr int kDescriptionBox = 302;
const wxColour kLitYellow(255, 255, 0);

class MasteringJoinTest : public FolderWindowFixture {
 protected:
  // The account and the customer are index fields, so the staged tree can be
  // searched; a third folder holds only the scans, apart from "Every kind".
  archive::ArchiveModel fixtureModel() const override {
    archive::ArchiveModel m = folder_fixture::model();
    for (auto& group : m.appGroups) {
      group.fields[0].mask |= 0x1;
      group.fields[1].mask |= 0x1;
    }
    archive::FolderDef scans;
    scans.fid = 7005;
    scans.name = kScansOnly;
    scans.description = "Scanned papers";
    scans.agids = {5003};
    scans.fields = {field("Account", 'S', 'B', {0, -1}, {-1, -1}, 1, QVR_OP_EQ | QVR_OP_LIKE)};
    scans.fields[0].maps.resize(1);
    scans.apps = {{5003, {6005, 6006}}};
    scans.perms = {{0, 1, -1}, {1, 0xEF, -1}};
    m.folders.push_back(scans);
    return m;
  }

  void SetUp() override {
    FolderWindowFixture::SetUp();
    if (HasFatalFailure()) return;
    // The manifest log goes into the temporary folder: the test's own, not
    // the one every run on the machine shares.
    hadTmp_ = std::getenv("TMPDIR") != nullptr;
    if (hadTmp_) oldTmp_ = std::getenv("TMPDIR");
    ::setenv("TMPDIR", tmp_.path().c_str(), 1);
    program_ = tmp_ / "program";
    stage_ = tmp_ / "stage";
    fs::create_directories(program_ / "master");
    fs::create_symlink(ostrell::test::binDir() / "qvrmst32.so", program_ / "qvrmst32.so");
    fs::copy_file(fs::path(root_) / "table" / "system.tbl", program_ / "master" / "qvrddsys.bst");
    write("master/qvrddusr.bst", "");
    write("master/CLIENT.W32", "\\qvrview.cfg,\\bin\n");
    write("qvrview.cfg", "client file\n");
    write("burner.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$(dirname \"$0\")/burnt.txt\"\n");
    fs::permissions(program_ / "burner.sh", fs::perms::owner_all);
    write("QVRMSTR.INI", "[OPTIONS]\nSTAGINGDRIVE=" + stage_.string() + "\nSOFTWARE=BURN\nUSERID=" + kCdUser +
                             "\nPASSWORD=" + kCdPassword + "\n[BURN]\nEXEC=burner.sh\nDRIVEPARM=out=\n"
                             "VOLUMEPARM=volume=\nCOPIES=-n\n[TITLE]\nVOLUMEID=1\n[VERSION]\nVERSION=2\n");

    savedProgramFolder_ = GuiEnv().programFolder;
    GuiEnv().programFolder = program_.string() + "/";
    GuiApp().masteringFile.clear();
    GuiApp().mastering = true;
    GuiResetMasteringDescriptions();
    GuiMasteringReset();
    GuiMasteringHooks() = {};
    savedFrameCommand_ = GuiFrameCommandHooksTable().command;
    GuiConnectClientParts();
  }

  void TearDown() override {
    GuiWaitBurningPrograms();
    if (hadTmp_) ::setenv("TMPDIR", oldTmp_.c_str(), 1);
    else ::unsetenv("TMPDIR");
    if (cd_ != nullptr) QvrCs_Logoff(cd_, 0);
    CMasterProgressDlg::Close();
    GuiMasteringReset();
    GuiMasteringHooks() = {};
    QvrCs_SetMasteringRoutine(nullptr);
    GuiUnloadMasteringLibrary();
    GuiResetMasteringDescriptions();
    GuiStartHooks().writeMasteringFolders = nullptr;
    GuiStartHooks().unloadMastering = nullptr;
    GuiFrameCommandHooksTable().command = savedFrameCommand_;
    GuiApp().mastering = false;
    GuiEnv().programFolder = savedProgramFolder_;
    if (frame_ != nullptr) frame_->Iconize(false);
    FolderWindowFixture::TearDown();
  }

  void write(const std::string& name, const std::string& text) const { std::ofstream(program_ / name) << text; }

  void command(int id) {
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(frame_);
    frame_->GetEventHandler()->ProcessEvent(event);
  }

  // Opens a folder and hands every document the first field matches to its list.
  CFolderDlg* searched(const char* name) {
    CFolderDlg* window = open(name);
    if (window == nullptr) return nullptr;
    QvrFolder* folder = window->Folder();
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    static char any[] = "%";
    account.op = QVR_OP_LIKE;
    account.value1 = any;
    int32_t errorAt[2] = {0, 0};
    QvrResult r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << r.reason;
    account.value1 = nullptr;
    account.op = 0;
    const int hits = QvrCs_GetHitCount(GuiLogon().session, folder);
    {
      std::lock_guard<std::mutex> lock(window->HandOverMutex());
      window->SetHandedOverCount(hits);
    }
    window->DocList()->HitsHandedOver(hits);
    return window;
  }

  // Runs 32775 with the description typed into 102 and OK pressed once;
  // answers the code 102 ended with (0 while it stayed open).
  int master(const std::string& description) {
    int code = -1;
    ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<Dialog*>(d);
      if (dialog == nullptr) return static_cast<int>(ostrell::ui::kIdCancel);
      dialog->setText(kDescriptionBox, description);
      pressButton(d, kIdOk);
      code = d->GetReturnCode();
      if (code == 0) pressButton(d, ostrell::ui::kIdCancel);
      return d->GetReturnCode();
    });
    command(kGuiCmdCdRomMastering);
    EXPECT_EQ(modal.count(), 1);
    return code;
  }

  std::vector<std::string> burnt() const {
    std::vector<std::string> out;
    std::ifstream in(program_ / "burnt.txt");
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  std::vector<std::string> burnArgs(const std::string& volumeId) const {
    return {"out=" + stage_.string() + "/", "-n", "1", "volume=" + volumeId};
  }

  // The CD-ROM user's view of the staged tree: the data of every document the
  // folder finds; "<failed ...>" when the logon or the search fails.
  std::multiset<std::string> staged(const char* folderName) {
    if (cd_ == nullptr) {
      const QvrResult r = QvrCs_Logon("MASTERED", "", kCdUser, kCdPassword, 'L', 0, stage_.c_str(), &cd_);
      if (r.severity != QVR_SEV_OK) return {"<failed logon " + std::to_string(r.reason) + ">"};
    }
    QvrFolder* folder = nullptr;
    QvrResult r = QvrCs_OpenFolder(cd_, folderName, &folder);
    if (r.severity != QVR_SEV_OK) return {"<failed open " + std::to_string(r.reason) + ">"};
    for (int i = 0; i < folder->fieldCount; ++i) {
      folder->criteria[i].value1 = folder->criteria[i].value2 = nullptr;
      folder->criteria[i].op = 0;
    }
    static char any[] = "%";
    QvrCriterion& first = folder->criteria[folder->queryOrder[0]];
    first.op = QVR_OP_LIKE;
    first.value1 = any;
    int32_t errorAt[2] = {};
    r = QvrCs_SearchFolder(cd_, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    first.value1 = nullptr;
    if (r.severity > QVR_SEV_NOTICE) return {"<failed search " + std::to_string(r.reason) + ">"};
    static std::string received;
    std::multiset<std::string> out;
    for (QvrHit* hit = QvrCs_GetFirstHit(cd_, folder); hit != nullptr; hit = QvrCs_GetNextHit(hit)) {
      received.clear();
      QvrOpenDoc* doc = nullptr;
      r = QvrCs_OpenDoc(
          cd_, folder, hit, &doc, 0, 0,
          [](QvrFolder*, const void* data, uint32_t n) -> uint8_t {
            received.append(static_cast<const char*>(data), n);
            return 1;
          },
          nullptr);
      if (doc != nullptr) QvrCs_CloseDoc(doc);
      out.insert(r.severity == QVR_SEV_OK ? received : "<failed document " + std::to_string(r.reason) + ">");
    }
    return out;
  }
  std::multiset<std::string> modelData(std::set<int32_t> groups) const {
    std::multiset<std::string> out;
    for (const archive::DocumentDef& d : model_.documents) {
      if (groups.count(d.agid) != 0) out.insert(d.data);
    }
    return out;
  }

  fs::path program_, stage_;
  std::string oldTmp_;
  bool hadTmp_ = false;
  std::string savedProgramFolder_;
  std::function<void(int)> savedFrameCommand_;
  QvrHandle* cd_ = nullptr;
};

TEST_F(MasteringJoinTest, FolderIsMasteredBurntAndOpensForTheCdRomUser) {
  ASSERT_NE(searched(kEveryKind), nullptr);

  // The run yields to the windows between its steps: a timer then sees the
  // progress dialog while a stage is under way.
  struct Seen {
    bool running = false, shot = false;
  } seen;
  wxTimer watch;
  watch.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    CMasterProgressDlg* d = CMasterProgressDlg::Current();
    if (d == nullptr || seen.shot) return;
    CStageIndicator* current = d->CurrentIndicator();
    // Fetching, with the stages before it done.
    if (current == nullptr || current != d->Indicator('F') || !d->Blinking()) return;
    seen.running = true;
    seen.shot = true;
    // The timer fires inside the run's own yield, where a plain yield does
    // nothing: the paint the picture needs is let through here.
    for (int i = 0; i < 5; ++i) {
      if (wxEventLoopBase* loop = wxEventLoopBase::GetActive()) loop->YieldFor(wxEVT_CATEGORY_UI);
      wxMilliSleep(10);
    }
    // The stage blinks while the picture is taken: it is taken again until
    // it caught the lit phase.
    for (int tries = 0; tries < 4; ++tries) {
      if (current->Fill() != kLitYellow) d->Blink();
      ostrell::test::pictureForDeveloper(d, "mastering-join-progress-103.png");
      if (current->Fill() == kLitYellow) break;
    }
  });
  watch.Start(1);
  ScriptedAnswers answers;
  const int code = master("Every kind, first volume");
  watch.Stop();
  EXPECT_EQ(code, kIdOk);
  EXPECT_TRUE(answers.texts().empty()) << answers.texts()[0];
  EXPECT_TRUE(seen.running);

  EXPECT_EQ(GuiWaitBurningPrograms(), 0);
  EXPECT_EQ(burnt(), burnArgs("UJO00000001"));
  EXPECT_TRUE(fs::exists(stage_ / kGuiStagingMark));
  EXPECT_FALSE(GuiMasteringState().volumeOpen);
  EXPECT_EQ(CMasterProgressDlg::Current(), nullptr);

  EXPECT_EQ(staged(kEveryKind), modelData({5001, 5002}));
}

TEST_F(MasteringJoinTest, VolumeKeptOpenTakesASecondFolderAndBurnsOnce) {
  write("QVRMSTR.INI", "[OPTIONS]\nSTAGINGDRIVE=" + stage_.string() + "\nSOFTWARE=BURN\nCANCELDLG=True\nUSERID=" +
                           kCdUser + "\nPASSWORD=" + kCdPassword +
                           "\n[BURN]\nEXEC=burner.sh\nDRIVEPARM=out=\nVOLUMEPARM=volume=\nCOPIES=-n\n"
                           "[TITLE]\nVOLUMEID=1\n[VERSION]\nVERSION=2\n");
  const std::string burnNow = GuiFormatText(gui_ids::kTextBurnVolumeNow, {GuiArgText("UJO00000001")});
  const std::string keepOpen = GuiLoadTextString(gui_ids::kTextKeepVolumeOpen);

  // Not now, and keep the volume open.
  ASSERT_NE(searched(kEveryKind), nullptr);
  {
    ScriptedAnswers answers({kIdNo, kIdYes});
    EXPECT_EQ(master("First folder"), kIdOk);
    EXPECT_EQ(answers.texts(), (std::vector<std::string>{burnNow, keepOpen}));
  }
  EXPECT_TRUE(GuiMasteringState().volumeOpen);
  EXPECT_EQ(GuiMasteringState().volumeId, "UJO00000001");
  GuiWaitBurningPrograms();
  EXPECT_FALSE(fs::exists(program_ / "burnt.txt"));
  const std::multiset<std::string> first = staged(kEveryKind);
  EXPECT_EQ(first, modelData({5001, 5002}));
  QvrCs_Logoff(cd_, 0);
  cd_ = nullptr;

  // A second folder onto the same volume, then burn.
  ASSERT_NE(searched(kScansOnly), nullptr);
  {
    ScriptedAnswers answers({kIdYes});
    EXPECT_EQ(master("Second folder"), kIdOk);
    EXPECT_EQ(answers.texts(), std::vector<std::string>{burnNow});
  }
  EXPECT_FALSE(GuiMasteringState().volumeOpen);
  EXPECT_EQ(GuiWaitBurningPrograms(), 0);
  EXPECT_EQ(burnt(), burnArgs("UJO00000001"));
  // The volume number was taken once, by the first folder.
  EXPECT_EQ(GuiReadMasteringSetting("TITLE", "VOLUMEID", ""), "99999999");

  // One tree holds both folders.
  EXPECT_EQ(staged(kEveryKind), first);
  EXPECT_EQ(staged(kScansOnly), modelData({5003}));
}

}  // namespace
