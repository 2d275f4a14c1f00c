// The CD-ROM mastering dialogs: the mastering dialog (102) that picks the
// folder and the description and starts a run, the progress dialog (103)
// that follows the five stages of a run with blinking indicators and a
// percent bar, and the options dialog (104) that edits the user's part of
// [OPTIONS] in QVRMSTR.INI. The run itself is the mastering routine behind
// QvrCs_MasterCdRomFromHits; these windows only start, follow and set it up.
//
// QVRMSTR.INI holds the CD-ROM user's password in clear for the mastering
// library, so every write here leaves the file readable by its owner only.
#pragma once

#include <wx/timer.h>
#include <wx/window.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs_hits.h"

class CFolderDlg;
class CPercentBar;
namespace ostrell::os {
class Library;
}

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogMasterSetup{102};
inline constexpr ostrell::ui::DialogId kDialogMasterProgress{103};
inline constexpr ostrell::ui::DialogId kDialogMasterOptions{104};
inline constexpr ostrell::ui::ControlId kControlMasterFolders{301};
inline constexpr ostrell::ui::ControlId kControlMasterDescription{302};
inline constexpr ostrell::ui::ControlId kControlMasterOptions{338};
inline constexpr ostrell::ui::ControlId kControlMasterExclude{296};
inline constexpr ostrell::ui::ControlId kControlMasterCopies{256};
inline constexpr ostrell::ui::ControlId kControlMasterCopiesSpin{342};
inline constexpr ostrell::ui::ControlId kControlMasterStaging{345};
inline constexpr ostrell::ui::ControlId kControlMasterUserId{203};
inline constexpr ostrell::ui::ControlId kControlMasterPassword{202};
inline constexpr ostrell::ui::ControlId kControlStageEmptying{309};
inline constexpr ostrell::ui::ControlId kControlStageFolders{312};
inline constexpr ostrell::ui::ControlId kControlStageFetching{310};
inline constexpr ostrell::ui::ControlId kControlStageIndex{311};
inline constexpr ostrell::ui::ControlId kControlStageClientFiles{313};
inline constexpr ostrell::ui::ControlId kControlMasterBarPlace{349};
inline constexpr ostrell::ui::TextId kTextMastering{9209};
inline constexpr ostrell::ui::TextId kTextCopiesRange{10041};
inline constexpr ostrell::ui::TextId kTextMasterUserIdBlank{10048};
inline constexpr ostrell::ui::TextId kTextMasterDescriptionBlank{10049};
inline constexpr ostrell::ui::TextId kTextChangeStagingFolder{10051};
}  // namespace gui_ids

inline constexpr int kGuiCmdCdRomMastering = 32775;   // dialog 102
inline constexpr int kGuiCmdMasteringOptions = 32776; // dialog 104

// A description keeps at most this many characters; the user id and the
// password of the CD-ROM user at most kGuiMasterUserLimit.
inline constexpr size_t kGuiMasterDescriptionLimit = 120;
inline constexpr size_t kGuiMasterUserLimit = 20;
inline constexpr int kGuiMasterCopiesMost = 75;

// ---- QVRMSTR.INI ----

// <program folder>QVRMSTR.INI (GuiApp().masteringFile when set).
std::string GuiMasteringSettingsPath();
std::string GuiReadMasteringSetting(const char* section, const char* key, const char* def);
// Writes one value and leaves the file with mode 0600; false when it failed.
bool GuiWriteMasteringSetting(const char* section, const char* key, const char* value);

// The descriptions typed into dialog 102, newest first. Loaded from [FOLDERS]
// once per process; GuiWriteMasteringDescriptions writes them back (shut-down).
std::vector<std::string>& GuiMasteringDescriptions();
void GuiLoadMasteringDescriptions();
void GuiWriteMasteringDescriptions();
// Puts the description at the front (moving it there when listed already).
void GuiAddMasteringDescription(const std::string& description);
// Forgets the list and that it was loaded (tests).
void GuiResetMasteringDescriptions();

// ---- The mastering library ----

// The library handed to the mastering routine as its instance: a pointer to
// the loaded ostrell::os::Library, whose entries the routine binds by ordinal.
const ostrell::os::Library* GuiMasteringLibrary();
// Loads <program folder>QVRMST32.DLL once per run; on failure shows 10043
// with the path and answers false.
bool GuiLoadMasteringLibrary();
void GuiUnloadMasteringLibrary();

// ---- Progress (103) ----

// One stage: a grey outline, light grey around and the fill inside.
class CStageIndicator : public wxWindow {
 public:
  CStageIndicator(wxWindow* parent, const wxSize& size);
  // Repaints only the inner rectangle in the new colour.
  void SetFill(const wxColour& fill);
  const wxColour& Fill() const { return fill_; }
  void Render(wxDC& dc, const wxSize& client) const;

 private:
  void OnPaint(wxPaintEvent& event);
  wxColour fill_;
};

class CMasterProgressDlg : public ostrell::ui::Dialog {
 public:
  static constexpr int kBlinkTimer = 1;
  static constexpr int kFirstBlinkMs = 1000;
  static constexpr int kBlinkMs = 500;

  // The one progress dialog of the process, or null.
  static CMasterProgressDlg* Current();
  // Makes it (modeless, shown) when none exists.
  static CMasterProgressDlg* Open(wxWindow* parent);
  // Destroys the one that exists.
  static void Close();

  // One report: item and state letters and the percent of the run's stage.
  void Report(int item, int state, int32_t percent);
  // A tick of the blink timer.
  void Blink();

  // The indicator of an item letter (C, S, F, I, V), or null.
  CStageIndicator* Indicator(int item) const;
  CStageIndicator* CurrentIndicator() const { return current_; }
  CPercentBar* Bar() const { return bar_; }
  bool Blinking() const { return timer_.IsRunning(); }
  int TimerInterval() const { return timer_.GetInterval(); }

  ~CMasterProgressDlg() override;

 protected:
  bool OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;

 private:
  explicit CMasterProgressDlg(wxWindow* parent);

  std::array<CStageIndicator*, 5> indicators_{};
  CStageIndicator* current_ = nullptr;
  CPercentBar* bar_ = nullptr;
  int lastState_ = 0;
  bool yellow_ = false;
  wxTimer timer_;
};

// The callbacks handed to QvrCs_MasterCdRomFromHits while dialog 102 runs.
void GuiMasteringProgress(QvrHandle* handle, int item, int state, int32_t percent);
int GuiMasteringLine(QvrHandle* handle, char** line);

// ---- The dialogs ----

// Dialog 102 over the folder window; kIdOk after a run that did not fail.
int GuiRunMasterSetupDialog(CFolderDlg& window);
// Dialog 104; kIdOk when the options were written.
int GuiRunMasterOptionsDialog(wxWindow* parent);
// Command 32775: loads the library and the related folders once, then 102.
void GuiCdRomMasteringCommand();

// Chains the frame's command hook for 32775 and 32776 and fills the
// shut-down hooks that write the descriptions and unload the library.
void GuiInstallMasteringDialogs();
