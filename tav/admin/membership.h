// What the user and group sheets share about the server's cached users and
// groups: finding one by name or number, the membership edits their lists
// keep in the row states until OK, sending those edits, and the list of
// names before the change that the change report shows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tav/cs/admin/qvradmcache.h"

// The cached entry of that name or number, or null.
QvrUserEntry* AdmUserByName(QvrHandle* handle, const std::string& name);
QvrUserEntry* AdmUserByUid(QvrHandle* handle, int32_t uid);
QvrGroupEntry* AdmGroupByName(QvrHandle* handle, const std::string& name);
QvrGroupEntry* AdmGroupByGid(QvrHandle* handle, int32_t gid);
// The permission holder's name by id: a group's (ids past QVR_ADM_MAX_UID)
// with "+" in front, a user's (from 1); "" for none.
std::string AdmHolderNameOf(QvrHandle* handle, int32_t id);

// A row state's membership edit: work1 is the state (0 member, 1 leaves,
// 5 unchanged), work2 whether the user belonged to the group when the sheet
// opened (1), did not (0), or the row is untouched (-1). The user and group
// row states both carry the two words.
template <class RowState>
void AdmMemberLoaded(RowState& row, bool copy) {
  row.work1 = copy ? 0 : 5;
  row.work2 = copy ? 0 : 1;
}
template <class RowState>
void AdmMemberJoined(RowState& row) {
  row.work1 = 0;
  if (row.work2 == -1) row.work2 = 0;
}
template <class RowState>
void AdmMemberLeft(RowState& row) {
  if (row.work2 == 1) {
    row.work1 = 1;
  } else {
    // Joined in this sheet only: nothing to send.
    row.work1 = 5;
    row.work2 = -1;
  }
}
template <class RowState>
void AdmMemberReset(RowState& row) {
  row.work1 = 5;
  row.work2 = -1;
}
inline bool AdmMemberToAdd(int work1, int work2) { return work2 == 0 && work1 != 1; }
inline bool AdmMemberToRemove(int work1, int work2) { return work2 == 1 && work1 == 1; }

// Sends the edit of one row state under the wait cursor: the user joins or
// leaves the group. -1 when the row has nothing to send, 0 when it went,
// 1 when it failed (the result was shown). Joining frees the group's cached
// member list either way.
int AdmSendMemberEdit(QvrHandle* handle, QvrGroupEntry* group, QvrUserEntry* user, int work1, int work2);

// ">>a b c<<": the names, perLine to a line, each further line indented and
// led by the part of the continuation text before its "%".
std::string AdmBeforeNamesText(const std::vector<std::string>& names, int continuationText, int perLine);
