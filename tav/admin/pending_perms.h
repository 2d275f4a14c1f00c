// The permission lists a user or group sheet edits before anything goes to
// the server: the application groups and the folders on which the id holds
// a permission, each entry with what the server had when it was loaded. The
// sheets are modal and one is open at a time, so there is one pair of lists
// per process. The report writers fill the application-group list too, with
// the groups one id holds a permission on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tav/admin/sheet_modes.h"
#include "tav/cs/wire/server_records.h"

// States of a pending entry.
enum AdmPendingState : int {
  kAdmPendingNew = 0,      // new, or to be sent again
  kAdmPendingDelete = 1,
  kAdmPendingChanged = 2,
  kAdmPendingLoaded = 5    // loaded and unchanged
};

// The record is the entry's own: a server record (exists 1) goes back
// through the request layer's free, a record the pages made through free().
struct AdmPendingApplGroupPerm {
  AdmPendingApplGroupPerm() = default;
  AdmPendingApplGroupPerm(AdmPendingApplGroupPerm&& other) noexcept;
  AdmPendingApplGroupPerm& operator=(AdmPendingApplGroupPerm&& other) noexcept;
  ~AdmPendingApplGroupPerm();

  QvrAppGroupInfo* record = nullptr;
  int state = kAdmPendingNew;
  int exists = 0;
  uint16_t idPermsLoaded = 0, docPermsLoaded = 0, annPermsLoaded = 0;
  std::optional<std::string> restrictLoaded;
};

struct AdmPendingFolderPerm {
  AdmPendingFolderPerm() = default;
  AdmPendingFolderPerm(AdmPendingFolderPerm&& other) noexcept;
  AdmPendingFolderPerm& operator=(AdmPendingFolderPerm&& other) noexcept;
  ~AdmPendingFolderPerm();

  QvrFolderInfo* record = nullptr;
  int state = kAdmPendingNew;
  int exists = 0;
  uint16_t permsLoaded = 0;
  uint32_t hitsLoaded = 0;
};

// In order of arrival.
std::vector<AdmPendingApplGroupPerm>& AdmApplGroupPermList();
std::vector<AdmPendingFolderPerm>& AdmFolderPermList();

// PERMS and HITS of the folder permission the next AdmAddFolderPermEntry
// adds; its caller sets them just before the call.
struct AdmFolderPermInput {
  uint16_t perms = 0;
  uint32_t hits = 0;
};
AdmFolderPermInput& AdmFolderPermIn();

// The mode of the open user sheet and group sheet (kAdmSheetUpdate: update);
// the sheets set them while they run.
int& AdmUserSheetMode();
int& AdmGroupSheetMode();

// Item callbacks (cookie, record) -> 0 the list keeps the record, 1 free it.
// Only ids of the current category are kept: users 1 to 80000, groups above.
int AdmOnIdApplGroupItem(void* cookie, void* record);
int AdmOnFolderPermItem(void* cookie, void* record);
// Adds or refreshes a pending folder permission from AdmFolderPermIn().
// The record (or a new empty one when none) becomes the entry's.
void AdmAddFolderPermEntry(uint32_t fid, const char* name, int state, int exists, QvrFolderInfo* record);

void AdmFreeApplGroupPermList();
void AdmFreeFolderPermList();
// Empties both lists; with a non-zero flag also drops the row state every
// group of the selected server's cache holds.
void AdmReleasePending(int flag);

// The row state a cached group holds while a sheet lists it; made on first
// use, dropped by AdmReleasePending.
struct AdmGroupRowState {
  int work1 = 5;
  int work2 = -1;
  int shown = 1;
};
struct QvrCachedGroup;
AdmGroupRowState* AdmGroupState(QvrCachedGroup* group, bool create);

// A record a page made (not the server's): its restriction text, then itself.
void AdmFreePlainApplGroupRecord(QvrAppGroupInfo* record);

// The permission pages' edits of the lists. Adding takes the values of
// AdmApplGroupEditValues() (the restriction given, or none): in update mode
// an entry of the same group comes back as new (state 0, kept on the server
// when it was there), otherwise a new entry is appended. Removing marks the
// entry deleted while a user or group is updated or viewed, and drops it
// while one is added.
void AdmAddApplGroupPermEntry(uint32_t agid, const char* name, const char* restriction);
void AdmRemoveApplGroupPermEntry(const char* name);
void AdmRemoveFolderPermEntry(const char* name);

// Item callback of the application-group listing for one id (a copy
// source): keeps the permission row as a loaded entry, or refreshes the
// entry of the same group in update mode. 0 keep the record, 1 free it.
int AdmOnApplGroupPermItem(void* cookie, void* record);

// Sending the lists once the user or group (name, uid or gid) was added or
// updated. The add forms send every entry as new; the apply forms send by
// state. 0 all sent, -1 the server refused at least one entry as not
// authorised (each was reported, the walk went on), any other value the
// failure that ended the walk (reported once).
int AdmAddApplGroupPerms(const char* name, int32_t id);
int AdmAddFolderPerms(const char* name, int32_t id);
int AdmApplyApplGroupPerms(const char* name, int32_t id);
int AdmApplyFolderPerms(const char* name, int32_t id);
