// One folder of a handle's folder list. Private to tav/cs/api.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/rt/qvrtime.h"

namespace ostrell::cs {

struct FolderNode {
  QvrFolderInfo* definition = nullptr;  // request 20, loaded at the first opening, kept until logoff
  QvrFolderInfo* listRecord = nullptr;  // request 19 (list form)
  QvrFolder* folder = nullptr;          // the open folder, or nullptr
  uint32_t exitFolder = 0;              // what the open-folder exit answered
  bool closed = false;                  // closed while its folder stays allocated
  QvrHandle* handle = nullptr;
  std::vector<QvrNamedQuery*> namedQueries;
  int32_t privateQueries = 0;
  int32_t publicQueries = 0;
  QvrHitList* hitListFirst = nullptr;   // one hit list per handle that opened the folder
  QvrHitList* hitListLast = nullptr;
  int32_t hitListCount = 0;
  std::vector<QvrFolderInfo*> relatedFolders;  // request 19 with the folder's groups
};

// Closes the node's open folder (freeing its hits when freeing is set);
// nothing when none is open.
void closeFolderNode(QvrHandle* handle, FolderNode* node, bool freeing);

// The folder's node; nullptr without a folder.
inline FolderNode* nodeOf(QvrFolder* folder) {
  return folder != nullptr ? static_cast<FolderNode*>(folder->node) : nullptr;
}

// True for a date field's qualifier: the field holds a date or time value.
inline bool isDateQualifier(char q) {
  return q == QVR_DATE_LOCAL || q == QVR_DATE_DAY || q == QVR_DATE_TIME || q == QVR_DATE_UTC;
}

}  // namespace ostrell::cs
