// Table access shared by the definition and permission writers.
#include "tav/cs/admin/def_tables.h"

#include <algorithm>

#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/os/qvros.h"

namespace ostrell::admin {

std::optional<DefTables> defTablesOf(QvrSession* s) {
  const char* root = s != nullptr ? QvrLocal_GetRoot(s) : nullptr;
  if (root == nullptr) return std::nullopt;
  // The table names are appended without a separator, so the root has to end with one.
  const std::string r(root);
  auto tbl = [&](const char* name) { return r + "table/" + name + ".tbl"; };
  // The values are matched to the members of DefTables by position. All are strings, so a swapped
  // pair would compile and send writes to the wrong table.
  return DefTables{tbl("ag"),     tbl("agfld"),    tbl("agfldal"), tbl("agperms"),
                   tbl("app"),    tbl("appusr"),   tbl("fol"),     tbl("folfld"),
                   tbl("folfldus"), tbl("folperms"), tbl("ag2fol"), r + "view/", r + "load/"};
}

bool insertSorted(std::vector<std::string>& ids, int64_t id) {
  const std::string text = std::to_string(id);
  if (std::find(ids.begin(), ids.end(), text) != ids.end()) return false;
  // Compares numbers, since as text "10" would sort before "9". In a list of 3 and 9, id 5 goes
  // before 9; without a greater entry it goes to the end. The list must be sorted already.
  auto it = std::find_if(ids.begin(), ids.end(), [id](const std::string& e) { return QvrOs_AtoI64(e.c_str()) > id; });
  ids.insert(it, text);
  return true;
}

QvrReqRc addToSortedList(const std::string& path, const std::string& section, const char* key, int64_t id) {
  std::vector<std::string> ids = split(get(path, section, key).value_or(""));
  if (!insertSorted(ids, id)) return 5;
  return confirmed(path, section, key, join(ids));
}

bool removeText(std::vector<std::string>& ids, int64_t id) {
  auto it = std::find(ids.begin(), ids.end(), std::to_string(id));
  if (it == ids.end()) return false;
  ids.erase(it);
  return true;
}

std::string pairSection(int64_t a, int64_t b) { return std::to_string(a) + '|' + std::to_string(b); }

}  // namespace ostrell::admin
