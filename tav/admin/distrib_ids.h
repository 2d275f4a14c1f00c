// The resource numbers of the data-distribution definitions: the texts of
// their documents' requests, the definition dialog's template, controls,
// texts and icons.
#pragma once

#include "platform/ui/resource_ids.h"

namespace distrib_ids {

using ostrell::ui::TextId;

// The documents and their requests.
inline constexpr TextId kTextNoSystemGroup{62291};
// A number here picks the entry of the program's resources, so a constant may be renamed freely,
// but its number may change only together with the resource it selects.
inline constexpr TextId kTextStorageSetMissing{62280};
inline constexpr TextId kTextStorageSetFailed{62281};
// The partner of a pair cannot be computed from the other one. Here and in the kTextListGroups
// pair the "exist" text is one above its partner (62162 and 62161), while in the query, store,
// delete, label and map pairs it is one below (62288 and 62289). Pass both by name.
inline constexpr TextId kTextGroupExists{62162};
inline constexpr TextId kTextGroupNotFound{62161};
inline constexpr TextId kTextQueryExists{62288};
inline constexpr TextId kTextQueryNotFound{62289};
inline constexpr TextId kTextStoreExists{62286};
inline constexpr TextId kTextStoreNotFound{62287};
inline constexpr TextId kTextDeleteExists{62284};
inline constexpr TextId kTextDeleteNotFound{62285};
inline constexpr TextId kTextLabelDeleteExists{62299};
inline constexpr TextId kTextLabelDeleteNotFound{62300};
inline constexpr TextId kTextMapDeleteExists{62330};
inline constexpr TextId kTextMapDeleteNotFound{62331};
inline constexpr TextId kTextMapStoreExists{62334};
inline constexpr TextId kTextMapStoreNotFound{62335};
inline constexpr TextId kTextListGroupsExist{62094};
inline constexpr TextId kTextListGroupsNone{62093};
inline constexpr TextId kTextNoData{62282};
inline constexpr TextId kTextWriteIncomplete{62283};
inline constexpr TextId kTextFileNotOpened{62058};

// Busy texts.
inline constexpr TextId kBusyOpening{63950};
inline constexpr TextId kBusyListing{63954};
inline constexpr TextId kBusyRetrieving{64013};
inline constexpr TextId kBusyStoring{64014};
inline constexpr TextId kBusyLabelCopy{64047};
inline constexpr TextId kBusyLabelStore{64042};
inline constexpr TextId kBusyLabelDelete{64086};
// The map texts count down from retrieve to delete, 64110 to 64108, and the label texts above are
// not adjacent at all, so no operation number can serve as an offset.
inline constexpr TextId kBusyMapRetrieve{64110};
inline constexpr TextId kBusyMapStore{64109};
inline constexpr TextId kBusyMapDelete{64108};

// The definition dialog.
inline constexpr ostrell::ui::DialogId kDialogDistribDef{1173};
// The control numbers must equal those in the template of kDialogDistribDef; a lookup by a number
// the template lacks finds no control.
inline constexpr ostrell::ui::ControlId kName{1140};
inline constexpr ostrell::ui::ControlId kNameLabel{1139};
inline constexpr ostrell::ui::ControlId kInfo{1015};
inline constexpr ostrell::ui::ControlId kInfoLabel{1141};
inline constexpr ostrell::ui::ControlId kTree{1997};
inline constexpr ostrell::ui::ControlId kAdd{1000};
inline constexpr ostrell::ui::ControlId kRemove{1998};
inline constexpr ostrell::ui::ControlId kEdit{1958};

// The category texts are not one run: users and groups are 63250 and 63251, queries jump to 63956,
// folders go back to 63255, and clients to font maps are 63957 to 63960. Adding a category index
// to the first text would therefore load a wrong one from the third category on.
inline constexpr TextId kTextCatUsers{63250};
inline constexpr TextId kTextCatGroups{63251};
inline constexpr TextId kTextCatQueries{63956};
inline constexpr TextId kTextCatFolders{63255};
inline constexpr TextId kTextCatClients{63957};
inline constexpr TextId kTextCatLabels{63958};
inline constexpr TextId kTextCatFiles{63959};
inline constexpr TextId kTextCatFontMaps{63960};
inline constexpr TextId kTextRoot{63955};
inline constexpr TextId kTextTitle{63967};
// The three texts are consecutive, but the group window's modes (0 and 8 add, 2 update, 3 view)
// are not offsets into them: 63065 + 2 is the view text, although mode 2 is update. A mode has to
// be mapped to its text case by case.
inline constexpr TextId kTextModeAdd{63065};
inline constexpr TextId kTextModeUpdate{63066};
inline constexpr TextId kTextModeView{63067};
inline constexpr TextId kTextNameEmpty{62277};
inline constexpr TextId kTextSpecialChars{54921};
inline constexpr TextId kTextInfoEmpty{62278};
inline constexpr TextId kTextNameTaken{62272};
inline constexpr TextId kTextTooLong{62325};
inline constexpr TextId kTextRemoveCategory{62332};
inline constexpr TextId kTextRemoveEntry{62260};
inline constexpr TextId kTextClientWhole{64006};
inline constexpr TextId kTextClientPartial{64005};

// Icons of the tree, by image (categories 0 to 7, the root, an entry).
inline constexpr int kIcons[10] = {222, 211, 219, 209, 207, 213, 208, 232, 174, 202};

// The category windows of the definition dialog.
inline constexpr ostrell::ui::DialogId kDialogUser{1072};
// The window numbers do not follow the order of the categories. Users, groups and folders are 1072
// to 1074, while 178 to 182 are file, label, client, query and font map, so a window is chosen by
// name and not by arithmetic.
inline constexpr ostrell::ui::DialogId kDialogGroups{1073};
inline constexpr ostrell::ui::DialogId kDialogQuery{181};
inline constexpr ostrell::ui::DialogId kDialogFolders{1074};
inline constexpr ostrell::ui::DialogId kDialogClient{180};
inline constexpr ostrell::ui::DialogId kDialogLabel{179};
inline constexpr ostrell::ui::DialogId kDialogFile{178};
inline constexpr ostrell::ui::DialogId kDialogFontMap{182};
inline constexpr ostrell::ui::DialogId kDialogFontMapView{190};

// Control numbers need to be unique only within one template. This block serves several windows,
// and 2005 and 2007 each occur twice in it under different names, so use a constant only with the
// window it belongs to.
inline constexpr ostrell::ui::ControlId kUserList{1999};
inline constexpr ostrell::ui::ControlId kUserListLabel{2002};
inline constexpr ostrell::ui::ControlId kUserExtra{2001};
inline constexpr ostrell::ui::ControlId kUserExtraLabel{2000};
inline constexpr ostrell::ui::ControlId kGroupsList{1513};
inline constexpr ostrell::ui::ControlId kFoldersList{1506};
inline constexpr ostrell::ui::ControlId kQueryName{2016};
inline constexpr ostrell::ui::ControlId kEntryNameLabel{2003};
inline constexpr ostrell::ui::ControlId kQueryFolder{1338};
inline constexpr ostrell::ui::ControlId kQueryFolderLabel{1337};
inline constexpr ostrell::ui::ControlId kQueryList{2014};
inline constexpr ostrell::ui::ControlId kQueryListLabel{2015};
inline constexpr ostrell::ui::ControlId kQueryLoad{1364};
inline constexpr ostrell::ui::ControlId kClientKind{2009};
inline constexpr ostrell::ui::ControlId kClientKindLabel{2011};
inline constexpr ostrell::ui::ControlId kClientLanguages{2008};
inline constexpr ostrell::ui::ControlId kClientLanguagesLabel{2010};
inline constexpr ostrell::ui::ControlId kEntryName{2004};
inline constexpr ostrell::ui::ControlId kLabelPath{1722};
inline constexpr ostrell::ui::ControlId kBrowse{1713};
inline constexpr ostrell::ui::ControlId kLabelAvn{2127};
inline constexpr ostrell::ui::ControlId kLabelMf{2136};
// The eight fields must stay consecutive: field i, counted from 0, is 2128 + i. The range has no
// room to grow, because 2128 + 8 is already kLabelMf.
inline constexpr ostrell::ui::ControlId kLabelField1{2128};  // to 2135
// The captions of the eight fields need a table because their numbers do not run in step with the
// fields: entry 0 is 2141, entry 1 is 2142, but entry 2 is 2140. The order of the entries is what
// ties a caption to its field.
inline constexpr int kLabelFieldLabels[8] = {2141, 2142, 2140, 2143, 2139, 2144, 2138, 2145};
inline constexpr ostrell::ui::ControlId kLabelPathLabel{2005};
inline constexpr ostrell::ui::ControlId kLabelMfLabel{2137};
inline constexpr ostrell::ui::ControlId kLabelFieldsLabel{2146};
inline constexpr ostrell::ui::ControlId kFileSource{2040};
inline constexpr ostrell::ui::ControlId kFileDestination{2041};
inline constexpr ostrell::ui::ControlId kFileKindF{2006};
inline constexpr ostrell::ui::ControlId kFileKindD{2007};
inline constexpr ostrell::ui::ControlId kFileSourceLabel{1792};
inline constexpr ostrell::ui::ControlId kFileDestinationLabel{2042};
inline constexpr ostrell::ui::ControlId kFileKindLabel{1134};
// Same number as kFileKindD, which is a control of another window.
inline constexpr ostrell::ui::ControlId kMapFolder{2007};
inline constexpr ostrell::ui::ControlId kMapRefresh{2121};
inline constexpr ostrell::ui::ControlId kMapFiles{2120};
// Same number as kLabelPathLabel, again in a different window.
inline constexpr ostrell::ui::ControlId kMapViewName{2005};
inline constexpr ostrell::ui::ControlId kMapViewWhere{2033};
inline constexpr ostrell::ui::ControlId kMapViewNote{1730};

inline constexpr TextId kTitleUser{63501};
inline constexpr TextId kTitleQuery{64022};
inline constexpr TextId kTitleClient{64004};
inline constexpr TextId kTitleLabel{63982};
inline constexpr TextId kTitleFile{63978};
inline constexpr TextId kTextNoGroupSelected{62274};
inline constexpr TextId kTextNoFolderSelected{62275};
inline constexpr TextId kTextAllGroupsChosen{62319};
inline constexpr TextId kTextAllFoldersChosen{62320};
inline constexpr TextId kTextEntryNameEmpty{62273};
inline constexpr TextId kTextQueryNoFolder{62292};
inline constexpr TextId kTextQueryNoQuery{62293};
inline constexpr TextId kTextQueryFolderFailed{62294};
inline constexpr TextId kTextNoLanguage{62279};
inline constexpr TextId kTextLabelNoPath{62301};
inline constexpr TextId kTextLabelNoFile{62302};
inline constexpr TextId kTextLabelBadField{62337};
inline constexpr TextId kTextFileNoSource{62297};
inline constexpr TextId kTextFileNoDestination{62298};
inline constexpr TextId kTextMapNoFiles{62328};
inline constexpr TextId kTextDefaultQuery{63981};
inline constexpr TextId kTextDefaultLabel{63980};
inline constexpr TextId kTextDefaultFile{63979};
inline constexpr TextId kBusyNamedQueries{64016};
inline constexpr TextId kTextLabelFilter{64049};
inline constexpr TextId kTextMapBrowseTitle{64104};
inline constexpr TextId kTextMapStored{64105};
inline constexpr TextId kTextMapCopied{64111};
// The languages of the clients window, in the order of their codes.
inline constexpr int kLanguageTexts[17] = {63001, 63002, 63014, 63003, 63004, 63005, 63006, 63007, 63008,
                                           63009, 63010, 63015, 63016, 63011, 63012, 63013, 64252};
// Runs parallel to kLanguageTexts: index 2 is FRC with text 63014, index 11 is KOR with 63015. A
// language has to be inserted at the same index in both tables and both sizes raised. A table left
// one entry short still compiles, and its last element is then a null pointer here or 0 in the
// texts.
inline constexpr const char* kLanguageCodes[17] = {"ENU", "FRA", "FRC", "DEU", "ITA", "JPN", "NOR", "PTB", "ESP",
                                                   "CHS", "CHT", "KOR", "NLD", "DAN", "FIN", "SVE", "ARA"};
// These names count by resource number and not by language index. kTextLang3 is 63003, which is
// entry 3 of kLanguageTexts (DEU), while entry 2 (FRC) is kTextLang14. To get from a code to its
// text, go through the tables.
inline constexpr TextId kTextLang1{63001};
inline constexpr TextId kTextLang2{63002};
inline constexpr TextId kTextLang3{63003};
inline constexpr TextId kTextLang4{63004};
inline constexpr TextId kTextLang5{63005};
inline constexpr TextId kTextLang6{63006};
inline constexpr TextId kTextLang7{63007};
inline constexpr TextId kTextLang8{63008};
inline constexpr TextId kTextLang9{63009};
inline constexpr TextId kTextLang10{63010};
inline constexpr TextId kTextLang11{63011};
inline constexpr TextId kTextLang12{63012};
inline constexpr TextId kTextLang13{63013};
inline constexpr TextId kTextLang14{63014};
inline constexpr TextId kTextLang15{63015};
inline constexpr TextId kTextLang16{63016};
// Breaks the run: the sixteen before it are 63001 to 63016, so counting on from kTextLang1 would
// give 63017 here, which is not this text.
inline constexpr TextId kTextLang17{64252};

// The distribution group and search windows.
inline constexpr ostrell::ui::DialogId kDialogDistribGroup{231};
// The search window works on the definition list already loaded, so its controls below feed a
// local comparison and no request.
inline constexpr ostrell::ui::DialogId kDialogDistribSearch{176};
inline constexpr ostrell::ui::ControlId kGroupAvailable{2061};
inline constexpr ostrell::ui::ControlId kGroupMembers{2062};
inline constexpr ostrell::ui::ControlId kGroupAvailableLabel{2065};
inline constexpr ostrell::ui::ControlId kSearchNameOp{1443};
inline constexpr ostrell::ui::ControlId kSearchInfoOp{1031};
// Not one of kIcons, whose ten entries stand for the categories, the root and an entry of the
// definition tree. The group window keeps an image list of its own.
inline constexpr int kGroupIcon = 214;
inline constexpr TextId kTextGroupTitle{64074};
inline constexpr TextId kTextColumnName{63929};
inline constexpr TextId kTextColumnInfo{63953};
inline constexpr TextId kTextMemberMissing{62312};
inline constexpr TextId kTextNoMembers{62313};
inline constexpr TextId kTextSearchTitle{64072};
inline constexpr TextId kTextDefsCategory{63951};
inline constexpr TextId kTextGroupsCategory{64070};

}  // namespace distrib_ids
