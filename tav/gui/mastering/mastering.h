// CD-ROM mastering from the end-user client: the hits of a folder go into a
// staging folder laid out as a local archive (objects, resources, notes,
// index rows, catalogue tables, the client's own files), a manifest is
// written, and the burning program is started on the staging folder.
//
// Client services call the routine back through the mastering hook:
// GuiInstallMastering() installs GuiRunMastering with
// QvrCs_SetMasteringRoutine. The mastering library instance handed through
// QvrCs_MasterCdRomFromHits is the `ostrell::os::Library*` of qvrmst32.so
// loaded from the program folder; its entries are bound by ordinal.
//
// The settings come from QVRMSTR.INI in the program folder:
//   [OPTIONS] STAGINGDRIVE  the staging folder, an absolute path ('/' appended
//                           when it lacks one); a drive letter or any relative
//                           text names no folder here and ends the run with 5
//   [OPTIONS] STAGINGUSER, STAGINGPASSWORD
//                           the staging session's logon ("creation" and its
//                           usual password by default)
//   [<SOFTWARE>] EXEC       the burning program: a bare name is looked for in
//                           the program folder, then along PATH; it is started
//                           with an argument vector, never through a shell:
//                           DRIVEPARM + staging folder, [COPIES parameter,]
//                           copies, VOLUMEPARM + volume id[, title file].
//                           Without EXEC it is qvrburn.sh, installed with the
//                           client, with VOLUMEPARM "volume=" by default; its
//                           DRIVEPARM may name "<drive or output folder>="
// Documents keep the compression they are stored with (plain with
// COMPRESSION "N", except 'D'); a document stored in parts is staged whole and
// plain in one object, behind its page index rewritten to name its parts there.
// Emptying the staging folder is done only when it holds the staging mark the
// routine leaves in every tree it makes, or is empty, and never for "/" or the
// home folder; otherwise the run ends with 6 and nothing is deleted.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "tav/cs/api/qvrcs_hits.h"

// Hooks to windows built elsewhere; empty hooks burn at once and leave the
// main window as it is.
struct GuiMasteringHookTable {
  // Asked before burning when [OPTIONS] CANCELDLG is 'T', with the volume id:
  // 0 burns now; 1 does not. On 1 the volume stays open for more folders when
  // the answer called GuiMasteringKeepVolumeOpen(), else it is abandoned
  // (GuiMasteringAbandonVolume() may be called; the routine does it anyway).
  std::function<int(const std::string& volumeId)> confirmNextVolume;
  // Shows the main window minimised once the burning program has started.
  std::function<void()> minimizeMainWindow;
};
GuiMasteringHookTable& GuiMasteringHooks();

// The volume under way, kept between runs of the routine.
struct GuiMasteringVolume {
  bool volumeOpen = false;   // more folders may still go onto the volume
  bool newLog = true;        // the next manifest log is made anew
  std::string folders;       // names of the folders on the open volume, joined by ","
  std::string tableFolder, viewFolder, loadFolder;
  long volume = 0;           // 0: none taken yet
  std::string volumeId;
  int copies = 1;
  int batch = 0;             // batches of object names handed out on this volume
  std::set<std::string> documents;  // the archive's documents already on the volume
};
GuiMasteringVolume& GuiMasteringState();
// What the before-burning question sets.
void GuiMasteringKeepVolumeOpen();
void GuiMasteringAbandonVolume();
// Why the last run failed, in the mastering library's words (a catalogue
// table it could not write, and the cause); empty when it gave none. Each
// run clears it.
std::string& GuiMasteringFailure();
// Ends the open volume and frees the staging session (tests; program end).
void GuiMasteringReset();

// The file the routine leaves at the top of every staging tree it makes.
inline constexpr const char* kGuiStagingMark = ".ostrell-staging";

// Return codes of the routine; client services map them onto results.
enum GuiMasterCode : uint32_t {
  kMstDone = 0,
  kMstCancelled = 1,
  kMstNotEnabled = 2,
  kMstNoEntry = 3,
  kMstFolderOnVolume = 4,
  kMstNoStaging = 5,
  kMstEmptyFailed = 6,
  kMstFoldersFailed = 7,
  kMstNoMemory = 8,
  kMstRetrieveFailed = 9,
  kMstTablesFailed = 10,  // the library could not write a catalogue table
  kMstNotesFailed = 14,
  kMstLoadFailed = 15,
  kMstNoClientList = 16,
  kMstBurnFailed = 18,
  kMstNoVolume = 19,
  kMstManifestFailed = 20,
  kMstClientFileMissing = 21,
  kMstClientCreateFailed = 22,
  kMstClientWriteFailed = 23,
  kMstNoFolder = 24,
};

extern "C" {
// The routine client services call. programFolder ends with '/'.
uint32_t GuiRunMastering(QvrSession* session, const char* programFolder, const QvrFolderInfo* folder,
                         const char* description, int32_t hitCount, QvrHit* firstHit, void* library,
                         QvrMasterProgressFn progress, QvrMasterLineFn line);
uint32_t GuiMasterCdRom(QvrSession* session, const char* programFolder, const QvrFolderInfo* folder,
                        const char* description, int32_t hitCount, QvrHit* firstHit, void* library,
                        QvrMasterProgressFn progress, QvrMasterLineFn line);
}

// Installs GuiRunMastering as the client-services mastering routine.
void GuiInstallMastering();

// The next object name after `name`: the letters from the fourth character
// on count like an odometer (a 'Z' becomes 'A' and carries to the left);
// when every one of them carries, or the name is shorter, it grows by an 'A'.
// Names stop growing at eleven characters.
std::string GuiNextObjectName(const std::string& name);

// Waits for the burning programs still running; answers the last status.
int GuiWaitBurningPrograms();
