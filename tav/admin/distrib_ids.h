// The resource numbers of the data-distribution definitions: the texts of
// their documents' requests, the definition dialog's template, controls,
// texts and icons.
#pragma once

#include "platform/ui/resource_ids.h"

namespace distrib_ids {

using ostrell::ui::TextId;

// The documents and their requests.
inline constexpr TextId kTextNoSystemGroup{62291};
inline constexpr TextId kTextStorageSetMissing{62280};
inline constexpr TextId kTextStorageSetFailed{62281};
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
inline constexpr TextId kBusyMapRetrieve{64110};
inline constexpr TextId kBusyMapStore{64109};
inline constexpr TextId kBusyMapDelete{64108};

// The definition dialog.
inline constexpr ostrell::ui::DialogId kDialogDistribDef{1173};
inline constexpr ostrell::ui::ControlId kName{1140};
inline constexpr ostrell::ui::ControlId kNameLabel{1139};
inline constexpr ostrell::ui::ControlId kInfo{1015};
inline constexpr ostrell::ui::ControlId kInfoLabel{1141};
inline constexpr ostrell::ui::ControlId kTree{1997};
inline constexpr ostrell::ui::ControlId kAdd{1000};
inline constexpr ostrell::ui::ControlId kRemove{1998};
inline constexpr ostrell::ui::ControlId kEdit{1958};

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

}  // namespace distrib_ids
