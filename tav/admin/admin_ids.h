// The resource numbers the administration client asks of its language
// library (the build checks each against qvrlga32), its command numbers and
// the child window ids of its panes.
#pragma once

#include "platform/ui/resource_ids.h"

namespace adm_ids {

using ostrell::ui::CommandId;
using ostrell::ui::MenuId;
using ostrell::ui::TextId;
using ostrell::ui::TextRange;
using ostrell::ui::ToolBarId;

// Names the numbers by which the client asks for menus, texts, commands, dialogs and controls, so
// that code such as AdmInitInstance holds no bare resource numbers. Numbers count within their
// kind: the menu and the tool bar are both 2. A range gives its first and last number, both
// included, as neighbours show: one ends at 63413 and the next begins at 63414. Texts that belong
// together do not always have adjoining numbers, so some sets are a range plus single constants.
inline constexpr MenuId kMainMenu{2};
inline constexpr ToolBarId kMainToolBar{2};

// Categories: list names, object names, loading texts (in category order).
inline constexpr TextRange kTextListNames{63250, 63256};
// The distribution categories have texts of their own because the seven-number ranges cover only
// the categories before them.
inline constexpr TextId kTextDistribDefsList{63951};
inline constexpr TextId kTextDistribGroupsList{64070};
// Taken by category index: with users at 0, application groups are 3 and give 63938. The range
// cannot grow, since 63942 is kTextUserIdHeader.
inline constexpr TextRange kTextObjectNames{63935, 63941};
inline constexpr TextId kTextDistribDefObject{63952};
inline constexpr TextId kTextDistribGroupObject{64071};
// Seven numbers in the same order as the names, so one index serves the three ranges. The next
// number, 63950, is already kTextListing.
inline constexpr TextRange kTextLoading{63943, 63949};
inline constexpr TextId kTextDistribParent{64079};

// Tree and list.
inline constexpr TextId kTextRoot{63926};
inline constexpr TextId kTextTreeStatus{63927};
inline constexpr TextId kTextListStatus{63928};
inline constexpr TextId kTextNameHeader{63929};
inline constexpr TextId kTextUserIdHeader{63942};
inline constexpr TextId kTextDescriptionHeader{64082};
// This number lies inside kTextObjectNames, as its entry 3, so the column header and the object
// name are one text and change together.
inline constexpr TextId kTextApplGroupHeader{63938};
inline constexpr TextId kTextInformationHeader{63953};
inline constexpr TextId kTextNotLoggedOn{63930};
inline constexpr TextId kTextServerStatus{63931};
inline constexpr TextId kTextRowCount{63932};
inline constexpr TextId kTextListing{63950};

// Built-in title.
inline constexpr TextId kTextBuiltInTitle{57344};

// Results of requests and of the client services.
inline constexpr TextId kTextTimedOut{54975};
inline constexpr TextId kTextNotAuthorised{54976};
inline constexpr TextId kTextNoServer{54977};
// Shown by AdmInitInstance when the parameter font cannot be made, after which the start is given
// up.
inline constexpr TextId kTextNoMemory{54978};
// Shown when the main frame cannot be created.
inline constexpr TextId kTextUnknownFailure{54981};
// kTextNoApplIdLeft below has this number too, so a new wording in the library reaches both uses.
inline constexpr TextId kTextApplGroupNotVisible{62040};
inline constexpr TextId kTextReadBackDiffers{62065};
inline constexpr TextRange kTextFailedByCategory{62067, 62073};
// Eight numbers, one more than the failed texts just before it, so the two ranges do not have the
// same last index.
inline constexpr TextRange kTextCancelledByCategory{62074, 62081};
inline constexpr TextId kTextDistribFailed{62270};
inline constexpr TextId kTextDistribCancelled{62271};
// In each of these pairs the text for none is one below the text for exist, the reverse of the
// order in which they stand here.
inline constexpr TextId kTextApplGroupsExist{62094};
inline constexpr TextId kTextApplGroupsNone{62093};
inline constexpr TextId kTextStorageSetsExist{62096};
inline constexpr TextId kTextStorageSetsNone{62095};
inline constexpr TextId kTextFoldersExist{62098};
inline constexpr TextId kTextFoldersNone{62097};
inline constexpr TextId kTextApplGroupExists{62162};
inline constexpr TextId kTextApplGroupMissing{62161};
inline constexpr TextId kTextNoCommLibrary{62350};

// Reports.
inline constexpr TextId kTextReportFileFilter{63111};
inline constexpr TextId kTextReportWriteFailed{62058};
inline constexpr TextId kTextReportSpacer{64114};
inline constexpr TextId kTextYes{63458};
inline constexpr TextId kTextNo{63459};
// Folder and application-group permission bits.
inline constexpr TextRange kTextApplGroupPermBits{63404, 63413};
// Starts right after the ten application-group texts, so an index one too high there silently
// yields a folder text.
inline constexpr TextRange kTextFolderPermBits{63414, 63419};
// Users.
inline constexpr TextRange kTextUserDetails{63522, 63541};
// From here to 64241 the numbers run without a gap through the time-out, printer permission, id
// permission and PNG texts, which leaves no room to insert another.
inline constexpr TextId kTextUserTimeOut{64229};
inline constexpr TextId kTextTimeOutNone{64230};
inline constexpr TextId kTextTimeOutDefault{64231};
inline constexpr TextId kTextTimeOutMinutes{64232};
inline constexpr TextId kTextIdPermsHeading{64236};
inline constexpr TextId kTextIdPermHolder{64237};
inline constexpr TextId kTextIdPermBits{64238};
inline constexpr TextId kTextIdPermSee{64239};
inline constexpr TextId kTextIdPermChange{64240};
// Groups.
inline constexpr TextId kTextGroupHeading{63693};
inline constexpr TextId kTextGroupDescription{63694};
inline constexpr TextId kTextGroupMembers{63695};
inline constexpr TextId kTextGroupMembersMore{63696};
// Stands apart from the other group texts, because 63697, the number after them, already opens the
// permission texts.
inline constexpr TextId kTextGroupOwner{63736};
// Permissions held by one id.
inline constexpr TextRange kTextIdApplGroupPerms{63697, 63703};
inline constexpr TextRange kTextIdFolderPerms{63704, 63710};
inline constexpr TextId kTextHitsAll{64095};
inline constexpr TextId kTextHitsNone{64096};
// Printers.
inline constexpr TextId kTextPrinterKindPrinter{63360};
inline constexpr TextId kTextPrinterKindFax{63361};
// Not next to the other two kinds, so it cannot be reached by counting on from 63360.
inline constexpr TextId kTextPrinterKindInfo{64093};
inline constexpr TextRange kTextPrinterGeneral{63666, 63669};
inline constexpr TextRange kTextPrinterPerms{64233, 64235};
// Storage sets.
inline constexpr TextId kTextLoadTypeOther{63367};
inline constexpr TextId kTextLoadTypeL{63368};
inline constexpr TextRange kTextStorageSet{63671, 63674};
// Sixteen numbers. 63675, between this range and the one before, belongs to neither, so the two
// cannot be walked as one.
inline constexpr TextRange kTextStorageNodes{63676, 63691};

// Search operators and data types.
inline constexpr TextId kTextOpEqual{63319};
inline constexpr TextId kTextOpGreater{63320};
inline constexpr TextId kTextOpGreaterEqual{63321};
inline constexpr TextId kTextOpLess{63323};
inline constexpr TextId kTextOpLike{63324};
inline constexpr TextId kTextOpLessEqual{63325};
inline constexpr TextId kTextOpNotEqual{63327};
inline constexpr TextId kTextOpNotLike{63329};
// Covers eight types; the four below lie elsewhere and have to be chosen by name before an index
// into this range is used.
inline constexpr TextRange kTextDocTypes{63330, 63337};
inline constexpr TextId kTextDocTypeJpeg{63919};
inline constexpr TextId kTextDocTypeUser{64066};
inline constexpr TextId kTextDocTypePng{64241};
inline constexpr TextId kTextDocTypeEmail{64244};

// Commands of the main frame, the tree and the application.
inline constexpr CommandId kCmdUpOneLevel{14};
inline constexpr CommandId kCmdIconStyle{15};
inline constexpr CommandId kCmdSmallIconStyle{16};
inline constexpr CommandId kCmdListStyle{17};
inline constexpr CommandId kCmdReportStyle{18};
inline constexpr CommandId kCmdDeleteServerKey{19};
inline constexpr CommandId kCmdUpdateServerKey{20};
// The commands leave 21 to 35 unused. The child windows take 21 to 24 and two status panes 25 and
// 26, so a new command should stay out of that span.
inline constexpr CommandId kCmdList{36};
inline constexpr CommandId kCmdSearch{37};
inline constexpr CommandId kCmdDeleteServer{38};
inline constexpr CommandId kCmdLogon{39};
inline constexpr CommandId kCmdLogoff{40};
inline constexpr CommandId kCmdSystemParameters{41};
inline constexpr CommandId kCmdUpdateServer{42};
inline constexpr CommandId kCmdAppendResults{44};
inline constexpr CommandId kCmdReportWizard{46};
inline constexpr CommandId kCmdInitLocalTables{47};
inline constexpr CommandId kCmdLogonWithDialog{48};
inline constexpr CommandId kCmdNew{57600};
inline constexpr CommandId kCmdSelectAll{57642};
inline constexpr CommandId kCmdInvertSelection{32811};
inline constexpr CommandId kCmdNewObject{32812};
inline constexpr CommandId kCmdRefresh{32844};
inline constexpr CommandId kCmdAbout{57664};
inline constexpr CommandId kCmdExit{57665};
inline constexpr CommandId kCmdHelpTopics{57667};
inline constexpr CommandId kCmdUsingHelp{57668};
inline constexpr CommandId kCmdHelp{57670};
inline constexpr CommandId kCmdSearchHelp{32778};

// Status-bar panes of the main frame: the busy texts, the server, the row count.
inline constexpr int kPaneBusy = 0;
// Carries on from the child window ids 21 to 24 below, so none of those is used twice.
inline constexpr int kPaneServer = 25;
inline constexpr int kPaneRowCount = 26;

// The find-text dialog: the text with the history as its list, match case.
inline constexpr ostrell::ui::DialogId kDialogFind{115};
// A control number has meaning only inside its own dialog, here kDialogFind; the controls below
// belong to other dialogs.
inline constexpr int kFindText = 2119;
inline constexpr int kFindMatchCase = 235;
inline constexpr TextId kTextFindEmpty{62344};

// The choose-group dialog and the indexer parameter-text editor.
inline constexpr ostrell::ui::DialogId kDialogChooseApplGroup{1084};
inline constexpr ostrell::ui::ControlId kChooseApplGroupList{1683};
inline constexpr ostrell::ui::DialogId kDialogParmTextEdit{1079};
inline constexpr ostrell::ui::ControlId kParmTextEdit{1795};
inline constexpr TextId kTextNoApplIdLeft{62040};
inline constexpr TextId kTextKeepParmText{62228};
inline constexpr TextId kTextParmLineError{62316};
inline constexpr TextId kTextParmRejected{62317};

// Child windows of the panes.
inline constexpr int kListControl = 21;
inline constexpr int kTreeControl = 22;
inline constexpr int kTreeStatus = 23;
inline constexpr int kListStatus = 24;

}  // namespace adm_ids
