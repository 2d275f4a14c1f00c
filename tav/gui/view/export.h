// Writing pages of an open document into a file, and the export dialog
// (template 108) that asks where and which pages.
//
// GuiExportDocument is the one road for every caller that hands a path: the
// dialog, the view's custom-command step, the folder window's collect mode,
// the DDE commands, the tools and mail. The engines append to the file, so
// a caller that wants a fresh file removes the old one first. A document
// kept in parts is written part by part, each part made the loaded one in
// turn (asking before each part but the first unless asking is off), and
// the part shown before is loaded again afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/engines/afp/afp_engine.h"

class CQvrView;
class wxCommandEvent;
struct PrintPageRange;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogExport{108};
inline constexpr ostrell::ui::ControlId kControlExportPath{379};
inline constexpr ostrell::ui::ControlId kControlExportBrowse{406};
inline constexpr ostrell::ui::ControlId kControlExportNative{380};
inline constexpr ostrell::ui::ControlId kControlExportText{381};
inline constexpr ostrell::ui::ControlId kControlExportAll{250};
inline constexpr ostrell::ui::ControlId kControlExportCurrent{251};
inline constexpr ostrell::ui::ControlId kControlExportRanges{252};
inline constexpr ostrell::ui::ControlId kControlExportPages{277};
inline constexpr ostrell::ui::TextId kTextExportFilter{9076};
inline constexpr ostrell::ui::TextId kTextExporting{9205};
inline constexpr ostrell::ui::TextId kTextExportFileExists{10009};
inline constexpr ostrell::ui::TextId kTextExportNoPath{10046};
inline constexpr ostrell::ui::TextId kTextExportNoRanges{10036};
}  // namespace gui_ids

// Answers of GuiExportDocument.
namespace GuiExportResult {
inline constexpr int Written = 0;
inline constexpr int Cancelled = 1;    // at the part prompt or by a cancel key
inline constexpr int PartFailed = 2;   // a part could not be loaded
inline constexpr int WriteFailed = 3;  // the engine could not write
}  // namespace GuiExportResult

// Answers of GuiExportLoadPart.
namespace GuiExportPart {
inline constexpr int Ready = 0;
inline constexpr int Cancelled = 1;
inline constexpr int Failed = 2;
}  // namespace GuiExportPart

// What the process keeps of exports.
struct GuiExportValues {
  std::string lastPath;  // shown when the dialog opens; at most 255 characters
  int form = 1;          // 1 the document's own format, 0 text
  // While an export runs: the AFP engine reads both when it opens a part
  // and when it writes (the last piece ends the AFP document).
  bool running = false;
  bool lastPiece = false;
  bool confirmParts = false;  // ask before each part but the first
  CQvrView* view = nullptr;   // the view being exported
};
GuiExportValues& GuiExportState();

// Lets the AFP engine read the export's state; called by the program that
// links the AFP engine.
inline void GuiConnectAfpExportState() {
  AfpEngine_SetExportStateSource([] {
    const GuiExportValues& st = GuiExportState();
    return AfpExportState{st.running, st.running ? st.lastPiece : true};
  });
}

// Writes pages of the active view's document: kind 'A' all, 'C' the current
// page, 'S' the ranges of the process-wide range list; native false writes
// text. Answers a GuiExportResult; no message is shown here.
int GuiExportDocument(const std::string& path, char kind, bool native, bool confirm);
// The same for a given view and range list (absolute pages; null for 'A' and 'C').
int GuiExportViewDocument(CQvrView& view, const std::string& path, char kind, const PrintPageRange* ranges,
                          bool native, bool confirm);
// Makes a part of the document being exported the loaded one: lets pending
// events through (a cancel key answers Cancelled), asks before any part but
// the first while asking is on (dialog 106: stop answers Cancelled, its
// "don't ask again" switches asking off for this export).
int GuiExportLoadPart(int32_t part);

// What tests put in place of the windows the dialog opens; unset: the real
// ones. The file dialog is the window layer's, answered in tests as its
// message boxes are.
struct GuiExportHooksTable {
  // The page selection dialog on the process-wide range list.
  std::function<int(wxWindow* parent, CQvrView& view)> selectPages;
};
GuiExportHooksTable& GuiExportHooks();

class CExportDlg : public ostrell::ui::Dialog {
 public:
  CExportDlg(wxWindow* parent, CQvrView& view);

  // The page choice (250, 251 or 252), as the radio buttons would set it.
  void ChoosePages(int id);
  void OnBrowse();
  void OnPages();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onRadio(wxCommandEvent& event);
  void onButton(wxCommandEvent& event);

  CQvrView& view_;
  int pages_ = gui_ids::kControlExportCurrent;
};

// Runs the export dialog over the view (the view's command 32806).
int GuiRunExportDialog(CQvrView& view);
