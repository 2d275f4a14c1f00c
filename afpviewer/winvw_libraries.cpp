/*
 * Looks up the entry points of three libraries by name and keeps them in one process-wide record.
 * Each binder clears its own table, then fills it entry by entry and stops at the first name that
 * is not found. The binders do not store the library they are given, so the caller keeps it loaded
 * while the entries are in use. The port table is a separate copy, filled from the bound port
 * entries, so WinvwFillPortTable has to run after WinvwBindPortDll.
 */
#include "afpviewer/winvw_libraries.h"

#include <utility>

namespace {

// The cast takes the slot's declared type on trust: the compiler cannot check it against what the
// library exports. On failure the slot is left null and `missing`, which may be null, receives the
// name.
template <typename Fn>
bool bindOne(const ostrell::os::Library& library, const char* name, Fn& slot, std::string* missing) {
  slot = reinterpret_cast<Fn>(library.entry(name));
  if (slot != nullptr) return true;
  if (missing != nullptr) *missing = name;
  return false;
}

// Expects `library` and `missing` in the calling function and returns 0 from that function on
// failure. The one name serves as both member and exported name, so the two must be spelled alike.
#define WINVW_BIND(entries, name) \
  if (!bindOne(library, #name, entries.name, missing)) return 0

}  // namespace

WinvwLibraries& WinvwLibs() {
  static WinvwLibraries libs;
  return libs;
}

int WinvwBindPortDll(const ostrell::os::Library& library, std::string* missing) {
  WinvwPortEntries& e = WinvwLibs().p;
  // Emptying the table first means that a bind that stops half way leaves null in the remaining
  // slots, not addresses from an earlier library.
  e = WinvwPortEntries{};
  WINVW_BIND(e, ZYPPortClose);
  WINVW_BIND(e, ZYPPortGetError);
  WINVW_BIND(e, ZYPPortGetMask);
  WINVW_BIND(e, ZYPPortGetS);
  WINVW_BIND(e, ZYPPortGetUser);
  WINVW_BIND(e, ZYPPortGetAssocFile);
  WINVW_BIND(e, ZYPPortOpen);
  WINVW_BIND(e, ZYPPortRead);
  WINVW_BIND(e, ZYPPortSeek);
  WINVW_BIND(e, ZYPPortSetUser);
  WINVW_BIND(e, ZYPPortWrite);
  WINVW_BIND(e, ZYPPortsInit);
  WINVW_BIND(e, ZYPPortsTerm);
  WINVW_BIND(e, ZYPPortPreferDlg);
  WINVW_BIND(e, ZYPPortFormdefDlg);
  WINVW_BIND(e, ZYPPortResGrpDlg);
  return 1;
}

int WinvwBindDocStateDll(const ostrell::os::Library& library, std::string* missing) {
  WinvwDocStateEntries& e = WinvwLibs().d;
  e = WinvwDocStateEntries{};
  WINVW_BIND(e, GetDocSt);
  WINVW_BIND(e, DeleteDocSt);
  WINVW_BIND(e, SetIndexInDocSt);
  WINVW_BIND(e, SetFilenameInDocSt);
  WINVW_BIND(e, BDTSetDocStAppData);
  WINVW_BIND(e, BDTSetDocStCallback);
  WINVW_BIND(e, BDTSetODrv);
  WINVW_BIND(e, BDT_DOC_Init);
  WINVW_BIND(e, BDT_DOC_Term);
  WINVW_BIND(e, BDT_LMD_SetHExt);
  WINVW_BIND(e, BDT_LMD_SetVExt);
  WINVW_BIND(e, BDT_MED_Portrait);
  WINVW_BIND(e, BDT_MED_Landscape);
  WINVW_BIND(e, BDT_MED_SetExtent);
  WINVW_BIND(e, BDT_MED_SetOrigin);
  WINVW_BIND(e, BDT_MRK_FindMark);
  WINVW_BIND(e, BDT_MRK_FindRotatedMark);
  WINVW_BIND(e, BDT_MRK_GetData);
  WINVW_BIND(e, BDT_MRK_QueryType);
  WINVW_BIND(e, BDT_OBA_SetWidth);
  WINVW_BIND(e, BDT_OBA_SetDepth);
  WINVW_BIND(e, BDT_OBA_Init);
  WINVW_BIND(e, FNT_SetUndefineCP);
  WINVW_BIND(e, BDT_IconvConfig);
  return 1;
}

int WinvwBindOutputDriverDll(const ostrell::os::Library& library, std::string* missing) {
  WinvwOutputEntries& e = WinvwLibs().o;
  e = WinvwOutputEntries{};
  WINVW_BIND(e, GetWinODrv);
  WINVW_BIND(e, DeleteWinODrv);
  WINVW_BIND(e, ODWFreeMem);
  WINVW_BIND(e, ODWSetOdAppData);
  WINVW_BIND(e, ODWSetGotoFile);
  WINVW_BIND(e, ODWSetDocSt);
  WINVW_BIND(e, ODWResetPalette);
  WINVW_BIND(e, ODWSetDeviceContext);
  WINVW_BIND(e, ODWTTClear);
  WINVW_BIND(e, ODWTTProcessPos);
  WINVW_BIND(e, ODWTTDelete);
  WINVW_BIND(e, ODWTTGetTextBuffer);
  WINVW_BIND(e, ODWDeviceImaging);
  WINVW_BIND(e, ODWInitDbcs);
  WINVW_BIND(e, ODWGetCountryCode);
  return 1;
}

#undef WINVW_BIND

AfpPortTable& WinvwPortTable() {
  static AfpPortTable table{};
  return table;
}

// Copies the pointers by position, so the order must follow the fields of AfpPortTable, with null
// in the sixth place. A later bind does not reach the table until this runs again.
void WinvwFillPortTable() {
  const WinvwPortEntries& e = WinvwLibs().p;
  WinvwPortTable() = AfpPortTable{e.ZYPPortClose, e.ZYPPortGetAssocFile, e.ZYPPortGetS, e.ZYPPortGetUser,
                                  e.ZYPPortOpen,  nullptr,               e.ZYPPortRead, e.ZYPPortSeek,
                                  e.ZYPPortSetUser, e.ZYPPortWrite,      FLTNew};
}
