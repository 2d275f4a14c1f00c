// The three viewing libraries the viewer loads by name and binds entry by
// entry: the port library (KVXPORT2.DLL or the /D: one), the document state
// (KVXBDT.DLL) and the Windows output driver (KVXODWIN.DLL). The filter, the
// mapper and the notes library are linked.
#pragma once

#include <optional>
#include <string>

#include "outside/afp/kvx/kvx.h"
#include "platform/os/library.h"

struct WinvwPortEntries {
  decltype(&::ZYPPortClose) ZYPPortClose = nullptr;
  decltype(&::ZYPPortGetError) ZYPPortGetError = nullptr;
  decltype(&::ZYPPortGetMask) ZYPPortGetMask = nullptr;
  decltype(&::ZYPPortGetS) ZYPPortGetS = nullptr;
  decltype(&::ZYPPortGetUser) ZYPPortGetUser = nullptr;
  decltype(&::ZYPPortGetAssocFile) ZYPPortGetAssocFile = nullptr;
  decltype(&::ZYPPortOpen) ZYPPortOpen = nullptr;
  decltype(&::ZYPPortRead) ZYPPortRead = nullptr;
  decltype(&::ZYPPortSeek) ZYPPortSeek = nullptr;
  decltype(&::ZYPPortSetUser) ZYPPortSetUser = nullptr;
  decltype(&::ZYPPortWrite) ZYPPortWrite = nullptr;
  decltype(&::ZYPPortsInit) ZYPPortsInit = nullptr;
  decltype(&::ZYPPortsTerm) ZYPPortsTerm = nullptr;
  decltype(&::ZYPPortPreferDlg) ZYPPortPreferDlg = nullptr;
  decltype(&::ZYPPortFormdefDlg) ZYPPortFormdefDlg = nullptr;
  decltype(&::ZYPPortResGrpDlg) ZYPPortResGrpDlg = nullptr;
};

struct WinvwDocStateEntries {
  decltype(&::GetDocSt) GetDocSt = nullptr;
  decltype(&::DeleteDocSt) DeleteDocSt = nullptr;
  decltype(&::SetIndexInDocSt) SetIndexInDocSt = nullptr;
  decltype(&::SetFilenameInDocSt) SetFilenameInDocSt = nullptr;
  decltype(&::BDTSetDocStAppData) BDTSetDocStAppData = nullptr;
  decltype(&::BDTSetDocStCallback) BDTSetDocStCallback = nullptr;
  decltype(&::BDTSetODrv) BDTSetODrv = nullptr;
  decltype(&::BDT_DOC_Init) BDT_DOC_Init = nullptr;
  decltype(&::BDT_DOC_Term) BDT_DOC_Term = nullptr;
  decltype(&::BDT_LMD_SetHExt) BDT_LMD_SetHExt = nullptr;
  decltype(&::BDT_LMD_SetVExt) BDT_LMD_SetVExt = nullptr;
  decltype(&::BDT_MED_Portrait) BDT_MED_Portrait = nullptr;
  decltype(&::BDT_MED_Landscape) BDT_MED_Landscape = nullptr;
  decltype(&::BDT_MED_SetExtent) BDT_MED_SetExtent = nullptr;
  decltype(&::BDT_MED_SetOrigin) BDT_MED_SetOrigin = nullptr;
  decltype(&::BDT_MRK_FindMark) BDT_MRK_FindMark = nullptr;
  decltype(&::BDT_MRK_FindRotatedMark) BDT_MRK_FindRotatedMark = nullptr;
  decltype(&::BDT_MRK_GetData) BDT_MRK_GetData = nullptr;
  decltype(&::BDT_MRK_QueryType) BDT_MRK_QueryType = nullptr;
  decltype(&::BDT_OBA_SetWidth) BDT_OBA_SetWidth = nullptr;
  decltype(&::BDT_OBA_SetDepth) BDT_OBA_SetDepth = nullptr;
  decltype(&::BDT_OBA_Init) BDT_OBA_Init = nullptr;
  decltype(&::FNT_SetUndefineCP) FNT_SetUndefineCP = nullptr;
  decltype(&::BDT_IconvConfig) BDT_IconvConfig = nullptr;
};

struct WinvwOutputEntries {
  decltype(&::GetWinODrv) GetWinODrv = nullptr;
  decltype(&::DeleteWinODrv) DeleteWinODrv = nullptr;
  decltype(&::ODWFreeMem) ODWFreeMem = nullptr;
  decltype(&::ODWSetOdAppData) ODWSetOdAppData = nullptr;
  decltype(&::ODWSetGotoFile) ODWSetGotoFile = nullptr;
  decltype(&::ODWSetDocSt) ODWSetDocSt = nullptr;
  decltype(&::ODWResetPalette) ODWResetPalette = nullptr;
  decltype(&::ODWSetDeviceContext) ODWSetDeviceContext = nullptr;
  decltype(&::ODWTTClear) ODWTTClear = nullptr;
  decltype(&::ODWTTProcessPos) ODWTTProcessPos = nullptr;
  decltype(&::ODWTTDelete) ODWTTDelete = nullptr;
  decltype(&::ODWTTGetTextBuffer) ODWTTGetTextBuffer = nullptr;
  decltype(&::ODWDeviceImaging) ODWDeviceImaging = nullptr;
  decltype(&::ODWInitDbcs) ODWInitDbcs = nullptr;
  decltype(&::ODWGetCountryCode) ODWGetCountryCode = nullptr;
};

struct WinvwLibraries {
  std::optional<ostrell::os::Library> port, docState, output;
  WinvwPortEntries p;
  WinvwDocStateEntries d;
  WinvwOutputEntries o;
};
WinvwLibraries& WinvwLibs();

// Each binds its entries in the listed order and answers 1 when all were
// found; otherwise 0 with the first missing name in `missing`. The port
// table's close entry is bound even when a later one is missing, for the
// caller's clean-up.
int WinvwBindPortDll(const ostrell::os::Library& library, std::string* missing);
int WinvwBindDocStateDll(const ostrell::os::Library& library, std::string* missing);
int WinvwBindOutputDriverDll(const ostrell::os::Library& library, std::string* missing);

// The ten port slots the filter reads through, and FLTNew beside them.
AfpPortTable& WinvwPortTable();
void WinvwFillPortTable();
