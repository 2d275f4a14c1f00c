// What the logon, folder and administration layers keep per handle beside
// the handle record: the caches, the storage sets, the group and folder
// lists. Made on first use, released by the logoff. Private to tav/cs/api.
#pragma once

#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_logon.h"

namespace ostrell::cs {

struct FolderNode;  // folder_lists.cpp

struct HandleState {
  QvrAdminCaches caches{};
  std::vector<QvrStorageSetInfo*> storageSets;
  std::vector<QvrGroupInfo*> groups;     // the group list
  bool groupsLoaded = false;
  QvrGroupInfo* currentGroup = nullptr;
  int (*objectData)(void*, const void*, uint32_t) = nullptr;  // the program's data callback
  std::vector<FolderNode*> folders;      // the folder list, in its order
  bool foldersLoaded = false;
  std::vector<FolderNode*> openFolders;  // the open-folder list, in opening order
  std::string scratch;                   // texts the formatting calls answer
};

// The state of a handle; made when create is set (nullptr without memory).
HandleState* handleState(QvrHandle* handle, bool create = true);
// Forgets the state of a handle (its contents must have been released).
void dropHandleState(QvrHandle* handle);

// Logoff steps of the layers that keep lists here.
void releaseFolderList(QvrHandle* handle, HandleState& state);
void releaseCaches(QvrHandle* handle);

}  // namespace ostrell::cs
