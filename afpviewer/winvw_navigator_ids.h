// The numbers and names the index navigator, the group selection dialog, the
// find dialogs and the page selection dialogs ask the resource library for.
#pragma once

#include "platform/ui/resource_ids.h"

namespace winvw {

// Text, control, command, menu and dialog identifiers have a type each, so one number can serve in
// several roles: 20000 is both the Help button and its text. The values must match the resources,
// where nothing but the number or name links them.
inline constexpr ostrell::ui::TextId kTextCancel{2};
inline constexpr ostrell::ui::TextId kTextPageNameEntry{2102};
inline constexpr ostrell::ui::TextId kTextPageNumberEntry{2103};
inline constexpr ostrell::ui::TextId kTextNavigatorTitle{2107};
inline constexpr ostrell::ui::TextId kTextGroupHeader{2108};
inline constexpr ostrell::ui::TextId kTextValueHeader{2109};
// The title for instances above 0; its %1 is replaced by the instance number.
inline constexpr ostrell::ui::TextId kTextNavigatorTitleN{2132};
// Has the same number as kTextFind below, so both find dialogs draw on one string. The navigator's
// dialog uses it for its title and for its OK button.
inline constexpr ostrell::ui::TextId kTextGotoFind{5060};
inline constexpr ostrell::ui::TextId kTextCaseSensitive{5063};
inline constexpr ostrell::ui::TextId kTextGotoFindLabel{5081};
// The first five are the texts of commands 750 to 754, 10755 is that of 705, and the last two name
// the popups. loadMenu computes these numbers itself and must be changed along with them.
inline constexpr ostrell::ui::TextRange kTextNavigatorMenu{10750, 10757};
inline constexpr ostrell::ui::TextId kTextHelpButton{20000};

inline constexpr ostrell::ui::DialogName kGotoFind{"GOTOFIND"};
inline constexpr ostrell::ui::MenuName kNavigatorMenu{"ZypGotoWinMenu"};
// Loaded for a right-to-left library. Its two popups must stand in the opposite order to those of
// the plain menu, because loadMenu labels them by position.
inline constexpr ostrell::ui::MenuName kNavigatorMenuRtl{"ZypGotoWinMenuRTL"};

// Shares its number with its text, kTextGotoFindLabel; the case box does not, as its text is 5063
// and the control 5083.
inline constexpr ostrell::ui::ControlId kGotoFindLabel{5081};
inline constexpr ostrell::ui::ControlId kGotoFindText{5082};
inline constexpr ostrell::ui::ControlId kGotoFindCase{5083};
inline constexpr ostrell::ui::ControlId kHelpButton{20000};

// The navigator's commands.
inline constexpr ostrell::ui::CommandId kNavGoTo{750};
// The navigator's code uses these command values as plain numbers, in its menu table, its dispatch
// and its enabling, so a change here has to be made there too.
inline constexpr ostrell::ui::CommandId kNavFind{751};
inline constexpr ostrell::ui::CommandId kNavFindNext{752};
inline constexpr ostrell::ui::CommandId kNavExit{753};
inline constexpr ostrell::ui::CommandId kNavHelp{754};
// Stands apart from the run 750 to 754, which is why its menu text needs a special case.
inline constexpr ostrell::ui::CommandId kNavUsingHelp{705};

// The group selection dialog: its texts, its rows of attribute labels and
// value combos (1 to 8), the placeholders it destroys, the match count and
// the group combo.
inline constexpr ostrell::ui::DialogName kSelectGroup{"SELECTGROUP"};
inline constexpr ostrell::ui::TextId kTextSelectGroup{5100};
// This text and the next have the same numbers as the header controls they are for, 5110 and 5130.
inline constexpr ostrell::ui::TextId kTextGroupAttribute{5110};
inline constexpr ostrell::ui::TextId kTextGroupValue{5130};
inline constexpr ostrell::ui::TextId kTextGroupMatches{5150};
inline constexpr ostrell::ui::TextId kTextGroupReset{5171};
// Its number differs from that of the control kGroupCount, 5151, so the one cannot be derived from
// the other.
inline constexpr ostrell::ui::TextId kTextGroupCount{2127};
inline constexpr ostrell::ui::ControlId kGroupAttrHeader{5110};
inline constexpr ostrell::ui::ControlId kGroupValueHeader{5130};
// Row n has its label at 5110 + n and its combo at 5130 + n: row 3 is 5113 and 5133. The numbers
// of each run must stay consecutive for that to hold.
inline constexpr ostrell::ui::ControlId kGroupLabel1{5111};
inline constexpr ostrell::ui::ControlId kGroupLabel2{5112};
inline constexpr ostrell::ui::ControlId kGroupLabel3{5113};
inline constexpr ostrell::ui::ControlId kGroupLabel4{5114};
inline constexpr ostrell::ui::ControlId kGroupLabel5{5115};
inline constexpr ostrell::ui::ControlId kGroupLabel6{5116};
inline constexpr ostrell::ui::ControlId kGroupLabel7{5117};
inline constexpr ostrell::ui::ControlId kGroupLabel8{5118};
inline constexpr ostrell::ui::ControlId kGroupCombo1{5131};
inline constexpr ostrell::ui::ControlId kGroupCombo2{5132};
inline constexpr ostrell::ui::ControlId kGroupCombo3{5133};
inline constexpr ostrell::ui::ControlId kGroupCombo4{5134};
inline constexpr ostrell::ui::ControlId kGroupCombo5{5135};
inline constexpr ostrell::ui::ControlId kGroupCombo6{5136};
inline constexpr ostrell::ui::ControlId kGroupCombo7{5137};
inline constexpr ostrell::ui::ControlId kGroupCombo8{5138};
// The placeholders follow the same pattern at 5180 + n, for rows 1 to 8.
inline constexpr ostrell::ui::ControlId kGroupSpare1{5181};
inline constexpr ostrell::ui::ControlId kGroupSpare2{5182};
inline constexpr ostrell::ui::ControlId kGroupSpare3{5183};
inline constexpr ostrell::ui::ControlId kGroupSpare4{5184};
inline constexpr ostrell::ui::ControlId kGroupSpare5{5185};
inline constexpr ostrell::ui::ControlId kGroupSpare6{5186};
inline constexpr ostrell::ui::ControlId kGroupSpare7{5187};
inline constexpr ostrell::ui::ControlId kGroupSpare8{5188};
// Outside the row pattern: 5190 is no 5180 + n for any of the eight rows.
inline constexpr ostrell::ui::ControlId kGroupSpare{5190};
inline constexpr ostrell::ui::ControlId kGroupMatches{5150};
inline constexpr ostrell::ui::ControlId kGroupCount{5151};
inline constexpr ostrell::ui::ControlId kGroupName{5152};
inline constexpr ostrell::ui::ControlId kGroupReset{5171};

// The find dialog and the find progress dialog.
inline constexpr ostrell::ui::DialogName kFind{"Find"};
inline constexpr ostrell::ui::DialogName kAbortFind{"AbortFindDlg"};
inline constexpr ostrell::ui::TextId kTextFind{5060};
// Covers the same numbers as the four controls from kFindInGroup to kFindNote, so each of them has
// its text under its own number.
inline constexpr ostrell::ui::TextRange kTextFindChecks{5062, 5065};
inline constexpr ostrell::ui::TextId kTextFindProgress{5010};
inline constexpr ostrell::ui::TextId kTextFindProgressLabel{5011};
inline constexpr ostrell::ui::ControlId kFindText{5061};
inline constexpr ostrell::ui::ControlId kFindInGroup{5062};
inline constexpr ostrell::ui::ControlId kFindCaseSensitive{5063};
inline constexpr ostrell::ui::ControlId kFindOverlays{5064};
inline constexpr ostrell::ui::ControlId kFindNote{5065};
inline constexpr ostrell::ui::ControlId kFindProgressLabel{5011};
// Unlike the label at 5011, it has no text of the same number here.
inline constexpr ostrell::ui::ControlId kFindProgressText{5012};

// The extraction scope dialog and the two page pickers.
inline constexpr ostrell::ui::DialogName kExtractOpen{"ExtractOpen"};
inline constexpr ostrell::ui::DialogName kSelectPagesFromList{"SelectPagesFromList"};
inline constexpr ostrell::ui::DialogName kSelectPagesByRange{"SelectPagesByRange"};
inline constexpr ostrell::ui::TextRange kTextExtractOpen{5050, 5055};
// Not part of the range above, which ends at 5055; 5056 has a control but no text listed here.
inline constexpr ostrell::ui::TextId kTextExtractByRanges{5057};
inline constexpr ostrell::ui::TextId kTextExtractOk{2513};
// The pickers and the extraction dialog have separate OK texts, 2512 and 2513.
inline constexpr ostrell::ui::TextId kTextPickOk{2512};
inline constexpr ostrell::ui::TextId kTextPickByRange{5320};
// The ranges for this picker leave gaps: 5323, 5325 and 5329 are controls without a text of the
// same number.
inline constexpr ostrell::ui::TextRange kTextPickByRangeModes{5321, 5322};
inline constexpr ostrell::ui::TextRange kTextPickByRangeButtons{5326, 5327};
inline constexpr ostrell::ui::TextRange kTextPickByRangeLabels{5330, 5334};
inline constexpr ostrell::ui::TextRange kTextPickFromList{5340, 5342};
inline constexpr ostrell::ui::TextRange kTextPickFromListLabels{5345, 5347};
// The names of these controls carry their numbers, so name and value have to be changed together.
inline constexpr ostrell::ui::ControlId kPages5051{5051};
inline constexpr ostrell::ui::ControlId kPages5052{5052};
inline constexpr ostrell::ui::ControlId kPages5053{5053};
inline constexpr ostrell::ui::ControlId kPages5054{5054};
inline constexpr ostrell::ui::ControlId kPages5055{5055};
inline constexpr ostrell::ui::ControlId kPages5056{5056};
inline constexpr ostrell::ui::ControlId kPages5057{5057};
inline constexpr ostrell::ui::ControlId kPages5321{5321};
inline constexpr ostrell::ui::ControlId kPages5322{5322};
inline constexpr ostrell::ui::ControlId kPages5323{5323};
inline constexpr ostrell::ui::ControlId kPages5325{5325};
inline constexpr ostrell::ui::ControlId kPages5326{5326};
inline constexpr ostrell::ui::ControlId kPages5327{5327};
inline constexpr ostrell::ui::ControlId kPages5329{5329};
inline constexpr ostrell::ui::ControlId kPages5330{5330};
inline constexpr ostrell::ui::ControlId kPages5331{5331};
inline constexpr ostrell::ui::ControlId kPages5332{5332};
inline constexpr ostrell::ui::ControlId kPages5333{5333};
inline constexpr ostrell::ui::ControlId kPages5334{5334};
// The list picker's controls run from 5341 to 5347 without a gap, while its texts skip 5343 and
// 5344; 5340 is a text with no control.
inline constexpr ostrell::ui::ControlId kPages5341{5341};
inline constexpr ostrell::ui::ControlId kPages5342{5342};
inline constexpr ostrell::ui::ControlId kPages5343{5343};
inline constexpr ostrell::ui::ControlId kPages5344{5344};
inline constexpr ostrell::ui::ControlId kPages5345{5345};
inline constexpr ostrell::ui::ControlId kPages5346{5346};
inline constexpr ostrell::ui::ControlId kPages5347{5347};

}  // namespace winvw
