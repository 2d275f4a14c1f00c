// Every viewing library loads under its own name and carries each entry point
// the engine binds, in itself rather than through a library it depends on.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace {

// Checks the shared libraries as the dynamic loader sees them, without calling anything in them. A
// table pairs each library with the symbols it must export, and one test walks it: load the
// library, look up each name, then ask which file the address came from. The names are plain
// strings, so a renamed or dropped export shows up when the test runs, not when it is built.
struct LibraryExports {
  // The bare name, without folder or extension; the test adds both.
  const char* library;
  std::vector<const char*> names;
};

// Names are matched exactly, including case, and must be exported unmangled. An empty list, as for
// kvxafp, still checks that the library loads.
const std::vector<LibraryExports> kExports = {
    {"kvxport2", {"ZYPPortsInit", "ZYPPortsTerm", "ZYPPortOpen", "ZYPPortClose", "ZYPPortRead", "ZYPPortWrite",
                  "ZYPPortSeek", "ZYPPortGetError", "ZYPPortGetMask", "ZYPPortGetS", "ZYPPortGetAssocFile",
                  "ZYPPortPreferDlg", "ZYPPortFormdefDlg", "ZYPPortResGrpDlg", "ZYPPortGetUser", "ZYPPortSetUser", "ZYPPortSetResourcePath"}},
    {"kvxbdt", {"GetDocSt", "DeleteDocSt", "SetIndexInDocSt", "BDTSetDocStAppData", "BDTSetDocStCallback",
                "BDTSetODrv", "BDT_DOC_Init", "BDT_DOC_Term", "BDT_LMD_SetHExt", "BDT_LMD_SetVExt",
                "BDT_MED_Portrait", "BDT_MED_Landscape", "BDT_MED_SetExtent", "BDT_MED_SetOrigin", "BDT_OBA_SetWidth",
                "BDT_OBA_SetDepth", "BDT_OBA_Init", "BDT_MRK_FindRotatedMark", "BDT_MRK_GetData",
                "BDT_MRK_QueryType", "FNT_SetUndefineCP", "SetFilenameInDocSt", "BDT_MRK_FindMark", "BDT_IconvConfig"}},
    {"kvxodwin", {"GetWinODrv", "DeleteWinODrv", "ODWSetOdAppData", "ODWSetGotoFile", "ODWSetDocSt",
                  "ODWResetPalette", "ODWDeviceImaging", "ODWTTClear", "ODWTTProcessPos", "ODWTTDelete",
                  "ODWTTGetTextBuffer", "ODWFreeMem", "ODWInitDbcs", "ODWSetDeviceContext", "ODWGetCountryCode"}},
    {"kvxfltc", {"FLTNew", "FLTOpen", "FLTdelete", "FLTGetFilterType", "FLTSetCodepg", "FLTSetResGrp",
                 "FLTSetFontPitch", "FLTSetFont", "FLTSetLinesPerInch", "FLTSetLinesPerPage", "FLTSetLeftMargin",
                 "FLTSetTopMargin", "FLTSetImgColor", "FLTGetDOC", "DOCGetPageTable", "FLTGetSize", "FLTScnFile",
                 "FLTSetPos", "FLTGetPos", "FLTCvtFile", "FLTPortHandleRelease", "FLTPortHandleRestore",
                 "FLTSearch", "FLTHiLite", "FLTEFileOpen", "FLTEFileClose", "FLTExtBegin", "FLTExtract",
                 "FLTExtEnd", "FLTSetFormDef", "FLTSetPipeInfo", "FLTSetFilterParms", "FLTIsFormDefAllowed",
                 "FLTIsResGrpAllowed", "FLTIsExtractAllowed", "FLTIsAFPPrintAllowed", "FLTGetInlineFD", "FLTGetPageOrientation"}},
    {"kvxwser", {"SMapperNew", "SMapperSetProfile", "SMapperSetRegistry", "SMapperSetPort", "SMapperSetException",
                 "SMapperSetDllHandle", "SMapperSetLogger", "SMapperTermDlls", "SLogCreate", "SLogBegin", "GetIndex",
                 "SMapperSetWindowHandle", "SMapperSetApplID", "SMapperdelete", "SLogEnd", "SLogDestroy",
                 "DeleteIndex", "INDEXClear", "INDEXGetSLists", "INDEXSetSelGrp", "INDEXGetAttrListPtr",
                 "INDEXGetPageIndex", "INDEXSearchAttr", "INDEXGrpSelect", "LISTGet", "LISTGetNext", "LISTGetIndex2", "LISTGetName", "LISTGetNameFromP", "LISTGetIndexFromP",
                 "LISTGetNextName", "LISTSearch", "LLAdjust", "LLGet", "LLGetPrevious", "SMapperSetGML", "SMapperSetPOD", "SMapperGetGML", "SLog",
                 "SLogn", "ZekErrorMessage", "ZekErrorSetGotoDlgStatus", "ZekErrorSetHandler", "MenuNew",
                 "MenuBuildInitMenu", "MenuModifyMenuItem", "MenuLookAndCheckMenuItem", "MenuAddDebugMenu",
                 "MenuDisplayMenu", "MenuDelete"}},
    {"kvxodasc", {"GetAscODrv", "DeleteAscODrv", "ODASetOdAppData", "ODASetClipboardWriter"}},
    {"kvxwanmn", {"AnnotateInitClass"}},
    {"kvxres2", {"OstrellLang_GetResources"}},
    {"kvxafp", {}},
};

TEST(KvxLibraries, EachLoadsByNameAndExportsItsEntryPoints) {
  for (const auto& lib : kExports) {
    // A full path makes the loader open this very file and not search its library folders for one
    // of the same name.
    const std::string path = (ostrell::test::binDir() / (std::string(lib.library) + ".so")).string();
    // RTLD_NOW resolves undefined functions at once, so a missing one fails here and not at a
    // later call. RTLD_LOCAL keeps the library's symbols from satisfying references in libraries
    // loaded after it.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << lib.library << ": " << dlerror();
    for (const char* name : lib.names) {
      // A lookup through a handle also searches the libraries it depends on, so a found address
      // does not yet prove that this library defines the name.
      void* entry = dlsym(handle, name);
      ASSERT_NE(entry, nullptr) << lib.library << " lacks " << name;
      Dl_info info{};
      // Unlike dlopen's companions that return zero on success, dladdr returns zero when it fails.
      ASSERT_NE(dladdr(entry, &info), 0);
      // Only the file name is compared, since the loader may report the path in another form. An
      // entry of kvxbdt that resolved in kvxport2.so would fail here.
      EXPECT_EQ(std::filesystem::path(info.dli_fname).filename().string(), std::string(lib.library) + ".so")
          << name << " comes from another library";
    }
    // Gives the handle back before the next library is loaded; the addresses looked up through it
    // are not used after this.
    dlclose(handle);
  }
}

}  // namespace
