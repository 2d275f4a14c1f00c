// The numbers and names the viewer asks its resource library (KVXRES2) for,
// and its command ids. The build checks the library against this header.
#pragma once

#include "platform/ui/resource_ids.h"

namespace winvw {

using ostrell::ui::BitmapName;
using ostrell::ui::CommandId;
using ostrell::ui::ControlId;
using ostrell::ui::DialogName;
using ostrell::ui::IconName;
using ostrell::ui::MenuName;
using ostrell::ui::TextId;
using ostrell::ui::AccelName;

// The numbers here do not run in order (1331 sits between 2101 and 2200, and 2122 comes after
// 5313), so look through the whole block before giving a new text a number.
inline constexpr TextId kTextOk{1};
inline constexpr TextId kTextProgramTitle{2101};
inline constexpr TextId kTextSettingsNotStored{1331};
inline constexpr TextId kTextNoFormDefinition{2200};
// The numbers 5020 to 5029 form one run with 5024 left out, because that number is the logo
// control's further down. The texts 5021 to 5023 and 5025 to 5029 have the same numbers as the
// about box's controls; renumber a text and its control together to keep them matching.
inline constexpr TextId kTextAboutCaption{5020};
inline constexpr TextId kTextAbout5021{5021};
inline constexpr TextId kTextAboutProduct{5022};
inline constexpr TextId kTextAboutVersion{5023};
inline constexpr TextId kTextAbout5025{5025};
inline constexpr TextId kTextAbout5026{5026};
inline constexpr TextId kTextAbout5027{5027};
inline constexpr TextId kTextAbout5028{5028};
inline constexpr TextId kTextAbout5029{5029};
// These three also equal their control numbers. The fourth scanning control, 5314, has no text in
// this list.
inline constexpr TextId kTextScan5311{5311};
inline constexpr TextId kTextScan5312{5312};
inline constexpr TextId kTextScan5313{5313};
inline constexpr TextId kTextPageOnly{2122};
inline constexpr TextId kTextPageOfCount{2123};
inline constexpr TextId kTextNoGroup{2124};
inline constexpr TextId kTextCopyGroup{2128};

inline constexpr DialogName kAboutBox{"ABOUTBOX"};
inline constexpr DialogName kScanning{"SCANNING"};
inline constexpr DialogName kToolbar{"ZYPTOOLBAR"};
inline constexpr DialogName kStatusLine{"ZYPSTATUSLINE"};
// The menu and the accelerator table have the same resource name and differ only in their kind, so
// a rename in the library touches both lines.
inline constexpr MenuName kMenu{"ZypWinvwMenu"};
inline constexpr AccelName kAccelerators{"ZypWinvwMenu"};
inline constexpr BitmapName kCopyX{"CopyX"};
inline constexpr BitmapName kSwitch{"Switch"};
inline constexpr BitmapName kLogoHigh{"ZypLogoH"};
inline constexpr BitmapName kLogoLow{"ZypLogoL"};
inline constexpr IconName kFrameIcon{"ZEKView"};

// The about box's and the scanning notice's controls (inside wx's own ids).
inline constexpr ControlId kAbout5021{5021};
inline constexpr ControlId kAbout5022{5022};
inline constexpr ControlId kAbout5023{5023};
// Fills the gap that the about box's text numbers leave at 5024.
inline constexpr ControlId kAboutLogo{5024};
inline constexpr ControlId kAbout5025{5025};
inline constexpr ControlId kAbout5026{5026};
inline constexpr ControlId kAbout5027{5027};
inline constexpr ControlId kAbout5028{5028};
inline constexpr ControlId kAbout5029{5029};
inline constexpr ControlId kScan5311{5311};
inline constexpr ControlId kScan5312{5312};
inline constexpr ControlId kScan5313{5313};
inline constexpr ControlId kScanCount{5314};
// The status line's fields.
inline constexpr ControlId kStatusHelp{101};
inline constexpr ControlId kStatusPage{102};
inline constexpr ControlId kStatusView{103};
inline constexpr ControlId kStatusGroup{104};
inline constexpr ControlId kStatusZoom{105};

// Commands (WinvwMenuItems).
inline constexpr CommandId kCmdClose{500};
inline constexpr CommandId kCmdOpenFile{501};
inline constexpr CommandId kCmdFormDef{502};
inline constexpr CommandId kCmdResGrp{503};
inline constexpr CommandId kCmdExport{504};
inline constexpr CommandId kCmdExportP{505};
inline constexpr CommandId kCmdExtract{506};
inline constexpr CommandId kCmdPrtPage{507};
inline constexpr CommandId kCmdPrtSetup{508};
inline constexpr CommandId kCmdExit{509};
inline constexpr CommandId kCmdCopy{520};
inline constexpr CommandId kCmdCopyT{521};
inline constexpr CommandId kCmdMoveHome{540};
inline constexpr CommandId kCmdCenter{541};
inline constexpr CommandId kCmdViewHome{542};
inline constexpr CommandId kCmdZoom{544};
inline constexpr CommandId kCmdScaleFit{545};
inline constexpr CommandId kCmdResetView{546};
inline constexpr CommandId kCmdPaperSize{549};
inline constexpr CommandId kCmdNavigation{560};
inline constexpr CommandId kCmdSelectGroup{561};
inline constexpr CommandId kCmdFind{562};
inline constexpr CommandId kCmdUndoFind{564};
inline constexpr CommandId kCmdPrevPage{565};
// The numbers 569 and 570 are not free for new commands: winvw_links.h uses them for going back
// and forward, and WinvwPageHistory::step compares its command with them.
inline constexpr CommandId kCmdNextPage{566};
inline constexpr CommandId kCmdAnnotate{580};
inline constexpr CommandId kCmdPrevAnn{583};
inline constexpr CommandId kCmdNextAnn{584};
inline constexpr CommandId kCmdCopyGroup{594};
inline constexpr CommandId kCmdSaveSet{600};
inline constexpr CommandId kCmdToolbar{601};
inline constexpr CommandId kCmdStatusLine{602};
inline constexpr CommandId kCmdAnnOpen{603};
// Between 603 and 650, the values 611 and 612 already have a meaning in WinvwViewSettings, which
// turns them into the saved page-to-page view.
inline constexpr CommandId kCmdAttrib{650};
// The highest command. Shifted by kGreyTwin, the range 500 to 706 becomes 20500 to 20706, which
// stays clear of the other command and control ids in this header.
inline constexpr CommandId kCmdAbout{706};
// A toolbar button's grey twin.
inline constexpr int kGreyTwin = 20000;

}  // namespace winvw
