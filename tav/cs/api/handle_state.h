// What the logon, folder and administration layers keep per handle beside
// the handle record: the caches, the storage sets, the group and folder
// lists. Made on first use, released by the logoff. Private to tav/cs/api.
#pragma once

#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/print_state.h"
#include "tav/cs/api/search_state.h"

namespace ostrell::cs {

struct FolderNode;  // folder_lists.cpp

struct HandleState {
  QvrAdminCaches caches{};
  std::vector<QvrStorageSetInfo*> storageSets;  // the storage-set cache; an entry may be nullptr
  std::vector<QvrGroupInfo*> groups;     // the group list
  bool groupsLoaded = false;
  QvrGroupInfo* currentGroup = nullptr;
  int (*objectData)(void*, const void*, uint32_t) = nullptr;  // the program's data callback
  std::vector<FolderNode*> folders;      // the folder list, in its order
  bool foldersLoaded = false;
  std::vector<FolderNode*> openFolders;  // the open-folder list, in opening order
  std::string scratch;                   // texts the formatting calls answer
  SearchState search;                    // searches, hit lists, sorting
  DocState docs;                         // open documents, retrieval, notes, views
  PrintState print;                      // permissions, printers, store, page indexes
};

// The state of a handle; made when create is set (nullptr without memory).
HandleState* handleState(QvrHandle* handle, bool create = true);
// Forgets the state of a handle (its contents must have been released).
void dropHandleState(QvrHandle* handle);

// The storage set of the group from the handle's cache, fetched on first
// use (request 53); nullptr when the group has none or the fetch failed.
QvrStorageSetInfo* storageSetForGroup(QvrHandle* handle, const QvrAppGroupInfo* group);

// Logoff steps of the layers that keep lists here.
void releaseFolderList(QvrHandle* handle, HandleState& state);
void releaseCaches(QvrHandle* handle);

}  // namespace ostrell::cs
