/*
 * Finds users and groups on a server handle, sends single membership changes and formats lists of
 * names. Each lookup walks the handle's list from the front and returns the first match, or null
 * at the end. AdmHolderNameOf builds on the id lookups; AdmSendMemberEdit expects entries already
 * found.
 */
#include "tav/admin/membership.h"

#include <wx/utils.h>

#include "tav/cs/admin/qvradmin.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

QvrUserEntry* AdmUserByName(QvrHandle* handle, const std::string& name) {
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u))
    if (name == QvrCs_GetUserName(u)) return u;
  return nullptr;
}

QvrUserEntry* AdmUserByUid(QvrHandle* handle, int32_t uid) {
  for (QvrUserEntry* u = QvrCs_FirstUser(handle); u != nullptr; u = QvrCs_NextUser(u))
    if (QvrCs_GetUserUid(u) == uid) return u;
  return nullptr;
}

QvrGroupEntry* AdmGroupByName(QvrHandle* handle, const std::string& name) {
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g))
    if (name == QvrCs_GetGroupName(g)) return g;
  return nullptr;
}

QvrGroupEntry* AdmGroupByGid(QvrHandle* handle, int32_t gid) {
  for (QvrGroupEntry* g = QvrCs_FirstGroup(handle); g != nullptr; g = QvrCs_NextGroup(g))
    if (QvrCs_GetGroupGid(g) == gid) return g;
  return nullptr;
}

std::string AdmHolderNameOf(QvrHandle* handle, int32_t id) {
  if (handle == nullptr) return {};
  // Ids above the limit are groups, 1 up to it users; zero, negative and unmatched ids give an
  // empty name.
  if (id > QVR_ADM_MAX_UID) {
    if (QvrGroupEntry* g = AdmGroupByGid(handle, id)) return std::string("+") + QvrCs_GetGroupName(g);
  } else if (id >= 1) {
    if (QvrUserEntry* u = AdmUserByUid(handle, id)) return QvrCs_GetUserName(u);
  }
  return {};
}

// Returns 0 on success, 1 after showing a failed result, and -1 when the work values ask for no
// change and nothing is sent.
int AdmSendMemberEdit(QvrHandle* handle, QvrGroupEntry* group, QvrUserEntry* user, int work1, int work2) {
  QvrResult r{};
  if (AdmMemberToAdd(work1, work2)) {
    {
      wxBusyCursor wait;
      QvrCs_AddGroupMember(&r, handle, group, user);
    }
    QvrCs_FreeGroupMemberList(group);
  } else if (AdmMemberToRemove(work1, work2)) {
    wxBusyCursor wait;
    QvrCs_RemoveGroupMember(&r, handle, group, user);
  } else {
    return -1;
  }
  if (r.severity == QVR_SEV_OK) return 0;
  GuiShowResult(&r);
  return 1;
}

std::string AdmBeforeNamesText(const std::vector<std::string>& names, int continuationText, int perLine) {
  std::string continuation = GuiLoadTextString(continuationText);
  // Without a percent sign the whole text is kept.
  continuation = continuation.substr(0, continuation.find('%'));
  std::string text = ">>";
  for (size_t i = 0; i < names.size(); ++i) {
    // With perLine 2, the third and fifth names start new lines. perLine must not be zero.
    if (i > 0 && i % static_cast<size_t>(perLine) == 0)
      text += "\n  " + continuation;
    else if (i > 0)
      text += ' ';
    text += names[i];
  }
  return text + "<<";
}
