// Table access shared by the definition and permission writers: the paths of
// the catalogue tables and folders, and the id lists kept sorted. Private to
// tav/cs/admin.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tav/cs/admin/admin_frame.h"
#include "tav/cs/admin/admin_tables.h"
#include "tav/cs/wire/qvrsession.h"

namespace ostrell::admin {

struct DefTables {
  std::string ag, agfld, agfldal, agperms, app, appusr, fol, folfld, folfldus, folperms, ag2fol;
  std::string viewDir, loadDir;
};

std::optional<DefTables> defTablesOf(QvrSession* s);

// The sections, and keys, of the lists of every group and every folder.
inline constexpr char kAppGroupList[] = "APPLICATION_GROUPS";
inline constexpr char kFolderList[] = "FOLDERS";

inline std::string num(int64_t v) { return std::to_string(v); }
inline std::string text(const char* p) { return p != nullptr ? std::string(p) : std::string(); }

// Runs writer on the session's tables with the session bound; 6 without an
// open archive.
template <class Writer>
QvrReqRc withDefTables(QvrSession* s, Writer&& writer) {
  BoundSession bind(s);
  auto t = defTablesOf(s);
  if (!t) return QVR_RC_FAILURE;
  return guarded([&]() -> QvrReqRc { return writer(*t); });
}

// Inserts id before the first listed id whose number is greater. False when
// a listed id has the same text (a duplicate).
bool insertSorted(std::vector<std::string>& ids, int64_t id);
// The list with the id inserted and written (confirmed); 5 on a duplicate,
// nothing written then. A missing or empty list becomes the id alone.
QvrReqRc addToSortedList(const std::string& path, const std::string& section, const char* key, int64_t id);
// Removes the entry whose text is that of id; false when it is not listed.
bool removeText(std::vector<std::string>& ids, int64_t id);

std::string pairSection(int64_t a, int64_t b);

}  // namespace ostrell::admin
