// The dispatch interface _DQvrOle: every method's id, name and parameters,
// and the call of each to its method.
#include "tav/ole/ole_ids.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

using ostrell::com::MemberInfo;
using ostrell::com::ParamInfo;
using ostrell::com::TypeInfo;
using ostrell::com::VarType;

namespace {

// Parameter kinds as the interface declares them.
constexpr VarType kShort = VarType::I2;
// Used for document indexes and page numbers, and also for switches such as Append, CaseSensitive
// and MarginsInMillimeters. Counts and positions within short lists, such as MaxNames, are
// declared kShort instead and so end at 32767.
constexpr VarType kLong = VarType::I4;
// Despite its name this is the eight-byte real type. Just the four margins of PrintDoc use it.
constexpr VarType kFloat = VarType::R8;
// Text passed by value, for names, paths, passwords and field values that a method reads. A method
// that hands text back declares kOutText or kBuffer for it.
constexpr VarType kText = VarType::Bstr;
// A reference to the caller's variant, through which a method can store a value of whatever type
// it chooses. Nearly all counts, positions and settings the methods report are declared this way,
// because the return value is already taken by the status.
constexpr VarType kOutVariant = VarType::ByRef | VarType::Variant;
// A reference to the caller's string. The methods that use it mostly fetch one text at a time by
// index: GetServerName takes an Index and a pName, where GetServerNames fills a whole list.
constexpr VarType kOutText = VarType::ByRef | VarType::Bstr;
// Marks a place the caller provides for text, often followed by a limit such as MaxNames or
// MaxValues. Several of these methods have a twin with kOutText that reads the same kind of data:
// ids 3 and 47, 7 and 48, 60 and 61, 66 and 67. A change to the parameters of one of a pair
// usually concerns the other as well.
constexpr VarType kBuffer = VarType::Unknown;

// Builds one row of the table below. The result type comes last so that it can be left out: m(5,
// "Logoff", {}) yields id 5 with no parameters and an I2 result, the type of the status the
// methods answer. Rows without a status, such as OnSysColorChange and AboutBox, pass
// VarType::Empty. The parameter list is taken by value and moved on, so a row's list is not copied
// again here.
MemberInfo m(ostrell::com::DispId id, const char* name, std::vector<ParamInfo> params,
             VarType result = VarType::I2) {
  // The fields follow the order of MemberInfo, where the result stands before the parameters,
  // unlike the arguments of this function.
  return MemberInfo{id, name, result, std::move(params)};
}

}  // namespace

// Describes the interface to whoever calls it by id or by name. Containers may have stored these
// ids at the time they were built, so an id in use must keep its method, its parameter order and
// its parameter types; a new method takes a new id after 78. Ids 1 to 78 run without a gap, and
// -552 is the standard dispatch id for an about box. The dispatch code has to agree with each row,
// since a row only declares a method and does not call it.
const TypeInfo& OcxDispatchTypeInfo() {
  // Built on the first call and kept until the process ends, so later calls cost nothing. C++
  // guarantees that two threads arriving together still build it just once.
  static const TypeInfo type(
      "_DQvrOle", kDispatchId,
      {
          m(1, "GetControlId", {{"pControlId", kOutVariant}}),
          m(2, "GetNumServers", {{"pNumServers", kOutVariant}}),
          m(3, "GetServerNames", {{"pNames", kBuffer}, {"MaxNames", kShort}}),
          m(4, "Logon", {{"pServer", kText}, {"pUserId", kText}, {"pPassword", kText}}),
          m(5, "Logoff", {}),
          m(6, "GetNumFolders", {{"pNumFolders", kOutVariant}}),
          m(7, "GetFolderNames", {{"pNames", kBuffer}, {"MaxNames", kShort}}),
          m(8, "OpenFolder", {{"pName", kText}}),
          m(9, "CloseFolder", {}),
          m(10, "CloseAllFolders", {}),
          m(11, "ActivateFolder", {{"pFolderName", kText}}),
          m(12, "ShowFolder",
            {{"Show", kLong}, {"Left", kShort}, {"Top", kShort}, {"Right", kShort}, {"Bottom", kShort}}),
          m(13, "SearchFolder", {{"Append", kLong}}),
          m(14, "ClearFolderSearchFields", {}),
          m(15, "SetDefaultFolderSearchFields", {}),
          m(16, "GetNumFolderSearchFields", {{"pNumFields", kOutVariant}}),
          m(17, "GetFolderSearchFieldNames", {{"pNames", kBuffer}, {"MaxNames", kShort}}),
          m(18, "GetNumFolderDisplayFields", {{"pNumFields", kOutVariant}}),
          m(19, "GetFolderDisplayFieldNames", {{"pNames", kBuffer}, {"MaxNames", kShort}}),
          m(20, "SetFolderSearchFieldData",
            {{"pFieldName", kText}, {"Operator", kShort}, {"pValue1", kText}, {"pValue2", kText}}),
          m(21, "GetNumDocsInList", {{"pNumDocs", kOutVariant}}),
          m(22, "GetDocDisplayValues", {{"Index", kLong}, {"pValues", kBuffer}, {"MaxValues", kShort}}),
          m(23, "OpenDoc", {{"Index", kLong}, {"pPath", kText}, {"OtherControlId", kLong}}),
          m(24, "CloseDoc", {}),
          m(25, "GetDocNumPages", {{"pNumPages", kOutVariant}}),
          m(26, "GetDocCurrentPage", {{"pPage", kOutVariant}}),
          m(27, "SetDocCurrentPage", {{"Page", kLong}}),
          m(28, "IsDocHorzScrollRequired", {{"pRequired", kOutVariant}}),
          m(29, "ScrollDocHorz", {{"Type", kShort}, {"pPosition", kOutVariant}}),
          m(30, "ScrollDocVert", {{"Type", kShort}, {"pPosition", kOutVariant}}),
          m(31, "SetDocZoom", {{"ZoomPercent", kShort}, {"pHorzPosition", kOutVariant}, {"pVertPosition", kOutVariant}}),
          m(32, "GetDocZoom",
            {{"pCurrentZoomPercent", kOutVariant}, {"pMinZoomPercent", kOutVariant}, {"pMaxZoomPercent", kOutVariant}}),
          m(33, "SetDocRotation", {{"Rotation", kShort}}),
          m(34, "GetDocRotation", {{"pRotation", kOutVariant}, {"pChangeable", kOutVariant}}),
          m(35, "SetDocBackgroundColor", {{"Color", kShort}}),
          m(36, "GetDocBackgroundColor", {{"pColor", kOutVariant}, {"pChangeable", kOutVariant}}),
          m(37, "SetDocImageColor", {{"Color", kShort}}),
          m(38, "GetDocImageColor", {{"pColor", kOutVariant}, {"pChangeable", kOutVariant}}),
          m(39, "SetUserMessageMode", {{"Mode", kShort}}),
          m(40, "OnSysColorChange", {}, VarType::Empty),
          m(41, "AnnotateDoc",
            {{"Index", kLong}, {"pText", kText}, {"Page", kLong}, {"Public", kLong}, {"CanBeCopied", kLong}}),
          m(42, "CopyDocPagesToFile", {{"pPath", kText}, {"Page", kLong}, {"Asis", kLong}}),
          m(43, "RetrieveDoc",
            {{"Index", kLong}, {"pDocPath", kText}, {"pResGrpPath", kText}, {"pCombinedPath", kText}}),
          m(44, "PrintDoc",
            {{"Index", kLong},
             {"Page", kLong},
             {"pPrinterName", kText},
             {"PrinterIsLocal", kLong},
             {"Copies", kShort},
             {"Orientation", kShort},
             {"TopMargin", kFloat},
             {"BottomMargin", kFloat},
             {"LeftMargin", kFloat},
             {"RightMargin", kFloat},
             {"MarginsInMillimeters", kLong}}),
          m(45, "FindStringInDoc",
            {{"pString", kText},
             {"Page", kLong},
             {"Type", kShort},
             {"CaseSensitive", kLong},
             {"pFound", kOutVariant},
             {"pHorzPosition", kOutVariant},
             {"pVertPosition", kOutVariant}}),
          m(46, "UndoFind", {}),
          m(47, "GetServerName", {{"Index", kShort}, {"pName", kOutText}}),
          m(48, "GetFolderName", {{"Index", kShort}, {"pName", kOutText}}),
          m(49, "GetFolderSearchFieldName", {{"Index", kShort}, {"pName", kOutText}}),
          m(50, "GetFolderDisplayFieldName", {{"Index", kShort}, {"pName", kOutText}}),
          m(51, "GetDocDisplayValue", {{"DocIndex", kLong}, {"ValueIndex", kShort}, {"pValue", kOutText}}),
          m(52, "UpdateDoc", {{"DocIndex", kLong}, {"pFieldName", kText}, {"pValue", kText}}),
          m(53, "DeleteDoc", {{"DocIndex", kLong}}),
          m(54, "StoreDoc", {{"DocPath", kText}, {"ApplGroupPath", kText}, {"ApplPath", kText}, {"Values", kOutVariant}}),
          m(55, "GetNumFolderFields", {{"pNumFields", kOutVariant}}),
          m(56, "GetFolderFieldName", {{"Index", kShort}, {"pName", kOutText}}),
          m(57, "GetFolderFieldNames", {{"pNames", kBuffer}, {"MaxNames", kShort}}),
          m(58, "ChangePassword", {{"pCurrentPassword", kText}, {"pNewPassword1", kText}, {"pNewPassword2", kText}}),
          m(59, "GetNumDocAnnotations", {{"pNumAnnotations", kOutVariant}}),
          m(60, "GetDocAnnotation",
            {{"Index", kShort},
             {"pText", kBuffer},
             {"pUserId", kBuffer},
             {"pDateTime", kBuffer},
             {"pPage", kOutVariant},
             {"pPublic", kOutVariant},
             {"pCanBeCopied", kOutVariant}}),
          m(61, "GetAnnotationForDoc",
            {{"Index", kShort},
             {"pText", kOutText},
             {"pUserId", kOutText},
             {"pDateTime", kOutText},
             {"pPage", kOutVariant},
             {"pPublic", kOutVariant},
             {"pCanBeCopied", kOutVariant}}),
          m(62, "GetDocScrollPositions", {{"pHorzPosition", kOutVariant}, {"pVertPosition", kOutVariant}}),
          m(63, "GetAnnotationStatus", {{"Index", kLong}, {"pStatus", kOutVariant}}),
          m(64, "SetLogonReturnOnFailure", {{"Return", kLong}}),
          m(65, "GetNumServerPrinters", {{"pNumPrinters", kOutVariant}}),
          m(66, "GetServerPrinter", {{"Index", kShort}, {"pName", kBuffer}, {"pType", kOutVariant}}),
          m(67, "GetServerPrinterInfo", {{"Index", kShort}, {"pName", kOutText}, {"pType", kOutVariant}}),
          m(68, "SetServerPrinterData", {{"Index", kShort}, {"pData", kText}}),
          m(69, "SetFolderCloseMemoryRelease", {{"Release", kLong}}),
          m(70, "SetRightButtonMenu", {{"pMenuData", kText}, {"pErrorPosition", kOutVariant}}),
          m(71, "SetSelectionMode", {{"Mode", kShort}}),
          m(72, "CopyText", {}),
          m(73, "CopyBitmap", {}),
          m(74, "SetDocImageIntensity", {{"Intensity", kShort}}),
          m(75, "GetDocImageIntensity", {{"pIntensity", kOutVariant}, {"pChangeable", kOutVariant}}),
          m(76, "CancelOperation", {}),
          m(77, "ShowWaitCursorDuringCancelableOperation", {{"Show", kLong}}),
          m(78, "WasOperationCancelled", {{"pRequired", kOutVariant}}),
          m(-552, "AboutBox", {}, VarType::Empty),
      });
  // A reference to the static table, so callers may keep it and must not expect a copy of their
  // own.
  return type;
}

}  // namespace qvr_ole
