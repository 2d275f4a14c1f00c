// The report sections of an application group.
#include <algorithm>
#include <cstring>

#include "tav/admin/busy_scope.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"

namespace appl_group_lines {

// Name given both to the entry placed first in the holder list and to the permission row whose id
// is 0.
constexpr const char* kApplGroupHolder = "*APPL GRP";
constexpr const char* kNoName = "*NONE";
// TYPE bits of a group.
constexpr uint16_t kStorageManaged = 0x01;
// Tested only when kStorageManaged is clear, so a type of 0x03 is reported as managed.
constexpr uint16_t kStorageCacheOnly = 0x02;
constexpr uint16_t kCacheExit = 0x08;
constexpr uint16_t kLoadNone = 0x10;
constexpr uint16_t kLoadSome = 0x20;
constexpr uint16_t kLoadOther = 0x40;
constexpr size_t kLogTextsPerLine = 3;

constexpr const auto& kIdPerms = kAdmApplGroupIdPermTexts;
constexpr const auto& kDocPerms = kAdmApplGroupDocPermTexts;
constexpr const auto& kAnnPerms = kAdmApplGroupAnnPermTexts;
// The table order is the order of the texts in the report, not the numeric order of the masks. The
// report cuts the texts of the set bits into lines of kLogTextsPerLine.
constexpr AdmPermText kLogFirst[] = {{0x08, 63432}, {0x02, 63433}, {0x01, 63434}, {0x04, 63435},
                                     {0x100, 64094}, {0x10, 63436}, {0x200, 63437}};
constexpr AdmPermText kLogSecond[] = {{0x20, 63438}, {0x40, 63439}};
constexpr AdmPermText kLogThird[] = {{0x400, 63440}, {0x800, 63441}, {0x1000, 63889}};
// Indexed by the result of AdmFieldTypeIndex, so the order of the entries has to match the indexes
// it returns.
constexpr int kFieldTypeTexts[] = {63348, 63349, 64225, 63350, 63351, 63352, 63353,
                                   63354, 63355, 63357, 63359, 63924, 64122, 64123};

// Copies a fixed-size char array that may fill all its N bytes with no terminator. strnlen stops
// at N, so a full array is not read past its end.
template <size_t N>
std::string fixed(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
bool stopped() { return AdmReport().stop != 0; }
std::string text(int id) { return GuiLoadTextString(id); }
std::string yesNo(bool yes) { return text(yes ? 63458 : 63459); }

// A text line, marked with the old text when an old one is given and differs.
void compared(int textId, const std::string& value, const std::string* oldValue) {
  // A null oldValue means there is nothing to compare with, and the line is written unmarked. An
  // old value that is empty still counts, so going from "" to "abc" marks the line.
  const bool changed = oldValue != nullptr && *oldValue != value;
  AdmReportText(textId, value.c_str(), changed ? 1 : 0, changed ? oldValue->c_str() : nullptr);
}
// Compares the text ids rather than the loaded texts, and loads the old text only when the ids
// differ. When withOld is false, oldText is ignored, so callers can pass 0.
void comparedId(int textId, int valueText, int oldText, bool withOld) {
  const bool changed = withOld && oldText != valueText;
  const std::string old = changed ? text(oldText) : std::string();
  AdmReportTextId(textId, valueText, changed ? 1 : 0, changed ? old.c_str() : nullptr);
}

// Blanks shown as a visible character, so that a blank to strip can be seen.
std::string blanksShown(std::string value) {
  std::replace(value.begin(), value.end(), ' ', '\x7F');
  return value;
}

// The bits are tested in order and the first match wins: 0x30 gives 63847, 0x20 gives 63848, and a
// type with neither bit gives 63849.
int loadChoice(uint16_t type) {
  if ((type & kLoadNone) != 0) return 63847;
  if ((type & kLoadSome) != 0) return 63848;
  return 63849;
}

// The list shared by the listing callback, which fills it, and AdmReportApplGroupPermRows, which
// prepares, prints and clears it. It outlives each run, so a run has to start by clearing it.
std::vector<AdmApplGroupHolder>& holders() {
  static std::vector<AdmApplGroupHolder> list;
  return list;
}

// Called for each permission row of the listing. It returns 1 in all cases; a null row or a
// stopped report only means that nothing is stored.
int onApplGroupPermItem(void*, void* record) {
  auto* row = static_cast<QvrAppGroupPerm*>(record);
  if (row == nullptr || stopped()) return 1;
  AdmServerNode* node = AdmReportServerNode();
  AdmTakeApplGroupHolder(holders(), *row, node != nullptr ? node->handle : nullptr);
  return 1;
}

// Finds a field by its exact name and returns a pointer into the group's own array. A null group
// or a null field array skips the loop and gives nullptr, as does an unknown name.
const QvrAppGroupField* fieldNamed(const QvrAppGroupInfo* group, const std::string& name) {
  for (uint16_t i = 0; group != nullptr && group->fields != nullptr && i < group->fieldCount; ++i)
    if (fixed(group->fields[i].name) == name) return &group->fields[i];
  return nullptr;
}

// A value of a type 'S' field made only of blanks keeps its length and is shown with visible
// characters, since trimming would leave nothing to see. Any other value loses its trailing
// blanks: "AB  " becomes "AB".
std::string internalShown(const QvrAppGroupField& f, const char* value) {
  std::string v = orEmpty(value);
  if (f.type == 'S' && !v.empty() && v.find_first_not_of(' ') == std::string::npos) return blanksShown(v);
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

// The old field's external value of the internal value, or none.
const char* oldExternal(const QvrAppGroupField* old, const char* internal) {
  // The two empty results differ: nullptr means the old field had no such internal value, while ""
  // means it had one without external text. writeMappings relies on this to tell a new mapping
  // from a changed one.
  for (uint16_t i = 0; old != nullptr && old->internalValues != nullptr && i < old->aliasNum; ++i)
    if (std::strcmp(orEmpty(old->internalValues[i]), orEmpty(internal)) == 0)
      return old->externalValues != nullptr ? orEmpty(old->externalValues[i]) : "";
  return nullptr;
}

// Writes the value pairs of one field and marks them against the old field. A null old with
// withOld set means the field itself is new, so every pair is marked as new.
void writeMappings(const QvrAppGroupField& f, const QvrAppGroupField* old, bool withOld) {
  const bool hasMaps = f.internalValues != nullptr && f.aliasNum > 0;
  bool removed = false;
  // Looks for old internal values that are gone. They get no line of their own; only the heading
  // is marked. With old values A and B and new values A and C, the missing B marks the heading and
  // C is marked below as new.
  for (uint16_t i = 0; withOld && old != nullptr && old->internalValues != nullptr && i < old->aliasNum; ++i) {
    bool kept = false;
    for (uint16_t k = 0; hasMaps && k < f.aliasNum; ++k)
      kept = kept || std::strcmp(orEmpty(f.internalValues[k]), orEmpty(old->internalValues[i])) == 0;
    removed = removed || !kept;
  }
  AdmReportSpacer();
  AdmReportText(63611, "", removed ? 1 : 0, nullptr);
  // Comes after the heading, so a field that lost all its mappings still shows the mark.
  if (!hasMaps) {
    AdmReportSpacer();
    return;
  }
  for (uint16_t i = 0; i < f.aliasNum; ++i) {
    const char* internal = f.internalValues[i];
    const char* external = f.externalValues != nullptr ? orEmpty(f.externalValues[i]) : "";
    const char* before = withOld ? oldExternal(old, internal) : nullptr;
    const bool isNew = withOld && before == nullptr;
    // Only a pair whose internal value existed before can be changed, and only then is there an
    // old external text to pass on. A new pair is marked on both lines without one.
    const bool changed = before != nullptr && std::strcmp(before, external) != 0;
    AdmReportText(63612, internalShown(f, internal).c_str(), isNew ? 1 : 0, nullptr);
    AdmReportText(63613, external, isNew || changed ? 1 : 0, changed ? before : nullptr);
    if (i + 1 < f.aliasNum) AdmReportSpacer();
  }
}

}  // namespace appl_group_lines

// Writes the general section. Only the description, the load choice, the cache exit and the
// segment rows are compared with the old group; the other lines are written unmarked.
void AdmReportApplGroupGeneral(const QvrAppGroupInfo* group, const char* applName, const QvrAppGroupInfo* old) {
  if (group == nullptr || appl_group_lines::stopped()) return;
  const bool withOld = old != nullptr;
  AdmReportText(63580, nullptr, 0, nullptr);
  const std::string oldDescription = withOld ? appl_group_lines::fixed(old->description) : "";
  appl_group_lines::compared(63581, appl_group_lines::fixed(group->description), withOld ? &oldDescription : nullptr);
  if ((group->type & appl_group_lines::kStorageManaged) != 0)
    AdmReportTextId(63743, 63744, 0, nullptr);
  else if ((group->type & appl_group_lines::kStorageCacheOnly) != 0)
    AdmReportTextId(63743, 63745, 0, nullptr);
  else
    AdmReportTextId(63743, group->type, 0, nullptr);
  // The load choice is compared as a text id: an old type of 0x10 against a new one of 0x20 writes
  // 63848, marked with the text of 63847. With kLoadOther set, a different line takes its place,
  // and only if its text loads as non-empty.
  if ((group->type & appl_group_lines::kLoadOther) == 0) {
    appl_group_lines::comparedId(63846, appl_group_lines::loadChoice(group->type), withOld ? appl_group_lines::loadChoice(old->type) : 0, withOld);
  } else if (!appl_group_lines::text(64242).empty()) {
    AdmReportTextId(64242, 63458, 0, nullptr);
  }
  auto exit = [](const QvrAppGroupInfo* g) { return (g->type & appl_group_lines::kCacheExit) != 0 ? 63458 : 63459; };
  appl_group_lines::comparedId(64041, exit(group), withOld ? exit(old) : 0, withOld);
  AdmReportTextId(63582, group->dbSeg == 'M' ? 63399 : 63400, 0, nullptr);
  // The value is handed over by address together with kAdmFieldLong, so it is first copied into a
  // variable of exactly that type.
  const long rows = group->segRows;
  const bool rowsChanged = withOld && old->segRows != group->segRows;
  const std::string oldRows = rowsChanged ? std::to_string(old->segRows) : std::string();
  AdmReportValue(63583, &rows, kAdmFieldLong, 1, rowsChanged ? 1 : 0, rowsChanged ? oldRows.c_str() : nullptr);
  AdmReportTextId(63584, group->annType == 'N' ? 63459 : 63458, 0, nullptr);
  AdmReportText(63585, nullptr, 0, nullptr);
  // A given application name replaces the group's own list. Without one, each application gets a
  // line, and a group with none still gets one empty line.
  if (applName != nullptr) {
    AdmReportText(63586, applName, 0, nullptr);
  } else if (group->apps == nullptr || group->appCount == 0) {
    AdmReportText(63586, "", 0, nullptr);
  } else {
    for (uint16_t i = 0; i < group->appCount; ++i) AdmReportText(63586, appl_group_lines::fixed(group->apps[i].name).c_str(), 0, nullptr);
  }
}

void AdmReportApplGroupLogging(const QvrAppGroupInfo* group) {
  if (group == nullptr || appl_group_lines::stopped()) return;
  AdmReportText(63587, nullptr, 0, nullptr);
  // The heading is written for every group, the logging lines only for managed ones.
  if ((group->type & appl_group_lines::kStorageManaged) == 0) return;
  std::vector<std::string> first;
  for (const AdmPermText& bit : appl_group_lines::kLogFirst)
    if ((group->log & bit.mask) != 0) first.push_back(appl_group_lines::text(bit.text));
  for (size_t i = 0; i == 0 || i < first.size(); i += appl_group_lines::kLogTextsPerLine) {
    std::string line;
    for (size_t k = i; k < first.size() && k < i + appl_group_lines::kLogTextsPerLine; ++k) line += (k > i ? ", " : "") + first[k];
    AdmReportText(i == 0 ? 63588 : 63589, line.c_str(), 0, nullptr);
  }
  AdmReportText(63590, AdmPermTexts(appl_group_lines::kLogSecond, group->log).c_str(), 0, nullptr);
  AdmReportText(63591, AdmPermTexts(appl_group_lines::kLogThird, group->log).c_str(), 0, nullptr);
}

// Writes the storage section. The small functions below each turn one setting of a group into
// display text, so that the same code can format both the new and the old group for comparison.
void AdmReportApplGroupStorage(const QvrAppGroupInfo* group, const QvrAppGroupInfo* old) {
  if (group == nullptr || appl_group_lines::stopped()) return;
  AdmReportText(63592, nullptr, 0, nullptr);
  if ((group->type & appl_group_lines::kStorageManaged) == 0) {
    AdmReportSpacer();
    return;
  }
  AdmServerNode* node = AdmReportServerNode();
  // Returns a pointer into the server node's own list, or nullptr when there is no node or no set
  // with this id. Callers then show kNoName or treat the set as having no nodes.
  auto setOf = [node](uint32_t sid) -> const AdmStorageSetNode* {
    if (node == nullptr) return nullptr;
    for (const AdmStorageSetNode& s : node->storageSets)
      if (s.sid == sid) return &s;
    return nullptr;
  };
  auto setName = [&](const QvrAppGroupInfo* g) {
    const AdmStorageSetNode* s = setOf(g->sid);
    return s != nullptr ? s->name : std::string(appl_group_lines::kNoName);
  };
  // The stored values are unsigned but are shown as signed, so 0xFFFFFFFF reads as -1.
  auto number = [](uint32_t v) { return std::to_string(static_cast<int32_t>(v)); };
  auto cacheDocText = [&](const QvrAppGroupInfo* g) {
    const auto v = static_cast<int32_t>(g->smCacheDoc);
    return v == -1 ? appl_group_lines::text(64101) : v == 0 ? appl_group_lines::text(64102) : number(g->smCacheDoc);
  };
  auto migrateText = [&](const QvrAppGroupInfo* g) {
    // Zero and -1 are special values with their own texts; any other value is shown as a number.
    // For -1 the text depends on the storage set of the group being formatted.
    const auto v = static_cast<int32_t>(g->mgrtCacheDate);
    if (v == 0) return appl_group_lines::text(64100);
    if (v != -1) return number(g->mgrtCacheDate);
    // One node is enough: it needs both bits of 0x06 set and 0x10 clear. A status of 0x06 counts,
    // while 0x02 and 0x16 do not. An unknown set leaves this false.
    bool migrates = false;
    if (const AdmStorageSetNode* s = setOf(g->sid))
      for (const QvrStorageNodeInfo& n : s->nodes)
        migrates = migrates || ((n.status & 0x06) == 0x06 && (n.status & 0x10) == 0);
    return appl_group_lines::text(migrates ? 64099 : 64103);
  };
  auto dbMigrateText = [&](const QvrAppGroupInfo* g) { return g->dbMgrtDate == 0 ? appl_group_lines::text(64097) : number(g->dbMgrtDate); };
  auto dbExpireText = [&](const QvrAppGroupInfo* g) { return g->dbExpDate == 0 ? appl_group_lines::text(64098) : number(g->dbExpDate); };
  // The division drops the remainder, so 1536 shows as 1. Since the shown texts are compared, a
  // change from 1024 to 1536 is not marked.
  auto kilobytes = [](const QvrAppGroupInfo* g) { return std::to_string(g->objSize / 1024); };
  const bool withOld = old != nullptr;
  // Applies one formatter to both groups and compares the resulting texts, not the raw fields. The
  // old group is formatted only when there is one, as the formatters do not accept null.
  auto line = [&](int textId, auto value) {
    const std::string now = value(group);
    const std::string before = withOld ? value(old) : std::string();
    appl_group_lines::compared(textId, now, withOld ? &before : nullptr);
  };
  line(63593, setName);
  AdmReportText(63594, appl_group_lines::fixed(group->agidName).c_str(), 0, nullptr);
  line(63595, kilobytes);
  line(63596, cacheDocText);
  line(63597, migrateText);
  line(63739, dbMigrateText);
  line(63740, [&](const QvrAppGroupInfo* g) { return number(g->reimportExpDate); });
  line(63598, dbExpireText);
  const int expire = group->expireType == 'A' ? 63371 : group->expireType == 'L' ? 63370 : 63369;
  AdmReportTextId(63599, expire, 0, nullptr);
}

// Lists the group's permissions from the server, gathers them through the callback and prints them
// once the listing has ended. Returns 0 for no group or a stopped report, 1 without a session, and
// otherwise the listing error or the report's own error.
int AdmReportApplGroupPermRows(const QvrAppGroupInfo* group, AdmServerNode* node) {
  if (group == nullptr || appl_group_lines::stopped()) return 0;
  // Stays in scope until the function returns, so it also covers the callback's own call of
  // AdmReportServerNode during the listing.
  AdmReportNodeOverride override(node);
  AdmServerNode* server = AdmReportServerNode();
  QvrSession* session = server != nullptr ? server->session : nullptr;
  if (session == nullptr) return 1;
  appl_group_lines::holders().clear();
  // This first entry has to exist before the listing starts, because a row with id 0 is assigned
  // to the front of the list. It also keeps the group's own entry first, and printed even when no
  // such row arrives.
  appl_group_lines::holders().push_back({});
  appl_group_lines::holders().front().name = appl_group_lines::kApplGroupHolder;
  QvrReqRc rc;
  {
    // The inner block ends the busy scope as soon as the listing returns, before its result is
    // handled.
    AdmBusyScope busy(64034);
    rc = QvrReq_ListApplGroupPerms(session, static_cast<int32_t>(group->agid), appl_group_lines::onApplGroupPermItem);
  }
  const int error = AdmReportListEnd(rc, appl_group_lines::fixed(group->name).c_str(), 62168, 62167, session);
  // After a failed listing the rows gathered so far are not printed.
  if (error == 0 && !appl_group_lines::stopped())
    for (const AdmApplGroupHolder& h : appl_group_lines::holders()) AdmReportApplGroupHolder(h);
  appl_group_lines::holders().clear();
  return error != 0 ? error : AdmReportError();
}

// Stores one permission row in the list. The list must not be empty, since a row with id 0
// replaces its first entry; other rows are appended in the order they arrive.
void AdmTakeApplGroupHolder(std::vector<AdmApplGroupHolder>& holders, const QvrAppGroupPerm& row, QvrHandle* handle) {
  AdmApplGroupHolder h;
  h.hasRow = true;
  h.row = row;
  // The copied row would still point at the restriction text of the source row. The text is kept
  // in a string of its own and the pointer cleared, so the entry does not depend on that memory
  // once the callback has returned.
  h.row.qRestrict = nullptr;
  h.restriction = appl_group_lines::orEmpty(row.qRestrict);
  if (row.id == 0) {
    h.name = appl_group_lines::kApplGroupHolder;
    holders.front() = std::move(h);
  } else if (AdmReportHolderText(handle, row.id, &h.name)) {
    // A row is added only when AdmReportHolderText reports success for its id; otherwise it is
    // left out.
    holders.push_back(std::move(h));
  }
}

// Prints one gathered entry. The first entry, if no row replaced it, goes through the same lines
// with the default values of its row.
void AdmReportApplGroupHolder(const AdmApplGroupHolder& h) {
  using namespace appl_group_lines;
  AdmReportSpacer();
  AdmReportText(63711, h.name.c_str(), 0, nullptr);
  AdmReportText(63712, AdmPermTexts(kIdPerms, h.row.idPerms).c_str(), 0, nullptr);
  AdmReportText(63713, AdmPermTexts(kDocPerms, h.row.docPerms).c_str(), 0, nullptr);
  AdmReportText(63714, AdmPermTexts(kAnnPerms, h.row.annPerms).c_str(), 0, nullptr);
  AdmReportText(63715, h.restriction.c_str(), 0, nullptr);
}

int AdmReportApplGroupPermissions(const QvrAppGroupInfo* group, AdmServerNode* node) {
  if (group == nullptr || appl_group_lines::stopped()) return 0;
  AdmReportText(63600, nullptr, 0, nullptr);
  // The stop flag is read again after the heading, so a stop set in the meantime avoids the server
  // request.
  return appl_group_lines::stopped() ? 0 : AdmReportApplGroupPermRows(group, node);
}

void AdmReportApplGroupFieldList(const QvrAppGroupInfo* group) {
  if (group == nullptr || appl_group_lines::stopped()) return;
  AdmReportText(63601, nullptr, 0, nullptr);
  for (uint16_t i = 0; group->fields != nullptr && i < group->fieldCount; ++i)
    AdmReportText(63602, appl_group_lines::fixed(group->fields[i].name).c_str(), 0, nullptr);
}

// Writes the full description of each field, with its mappings. Old and new fields are paired by
// name, so a changed field order alone marks nothing.
void AdmReportApplGroupFields(const QvrAppGroupInfo* group, const QvrAppGroupInfo* old) {
  if (group == nullptr || appl_group_lines::stopped()) return;
  AdmReportText(63603, nullptr, 0, nullptr);
  const bool withOld = old != nullptr;
  for (uint16_t i = 0; group->fields != nullptr && i < group->fieldCount; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    const std::string name = appl_group_lines::fixed(f.name);
    // Null both when there is no old group and when the old group lacks this field. The flag and
    // string lines are then unmarked in either case; only the mappings tell the two apart.
    const QvrAppGroupField* before = withOld ? appl_group_lines::fieldNamed(old, name) : nullptr;
    AdmReportSpacer();
    AdmReportText(64206, name.c_str(), 0, nullptr);
    auto flagLine = [&](int textId, uint16_t bit, bool compare) {
      const std::string now = appl_group_lines::yesNo((f.mask & bit) != 0);
      // The exclusive or keeps only differing bits: with an old mask of 0x24 and a new one of
      // 0x04, bit 0x20 is marked and bit 0x04 is not. Lines called with compare as false are never
      // marked.
      const bool changed = compare && before != nullptr && ((before->mask ^ f.mask) & bit) != 0;
      const std::string was = changed ? appl_group_lines::yesNo((before->mask & bit) != 0) : std::string();
      AdmReportValue(textId, now.c_str(), kAdmFieldText, 1, changed ? 1 : 0, changed ? was.c_str() : nullptr);
    };
    flagLine(64207, 0x04, false);
    const int typeIndex = AdmFieldTypeIndex(f.type, f.qual);
    // An index outside the table gives text id 0 instead of reading past the array.
    const int typeText = typeIndex >= 0 && typeIndex < static_cast<int>(std::size(appl_group_lines::kFieldTypeTexts)) ? appl_group_lines::kFieldTypeTexts[typeIndex] : 0;
    const std::string typeName = appl_group_lines::text(typeText);
    AdmReportValue(64208, typeName.c_str(), kAdmFieldText, 1, 0, nullptr);
    // Bit 0x01 takes precedence over 0x02, so a mask with both gives 63345.
    const std::string usage = appl_group_lines::text((f.mask & 0x01) != 0 ? 63345 : (f.mask & 0x02) != 0 ? 63346 : 63347);
    AdmReportValue(64209, usage.c_str(), kAdmFieldText, 1, 0, nullptr);
    flagLine(64213, 0x20, true);
    flagLine(64214, 0x10, false);
    flagLine(64215, 0x40, true);
    flagLine(64216, 0x08, false);
    flagLine(64039, 0x100, false);
    if (f.type == 'S') {
      AdmReportText(63608, nullptr, 0, nullptr);
      const std::string strip = appl_group_lines::blanksShown(appl_group_lines::fixed(f.strip)), leading = appl_group_lines::blanksShown(appl_group_lines::fixed(f.leading)),
                        trailing = appl_group_lines::blanksShown(appl_group_lines::fixed(f.trailing));
      const std::string caseText = appl_group_lines::text(f.stringCase == 'U' ? 63362 : f.stringCase == 'L' ? 63363 : 63364);
      const std::string kindText = appl_group_lines::text(f.stringType == 'F' ? 63365 : 63366);
      AdmReportValue(64210, caseText.c_str(), kAdmFieldText, static_cast<int>(std::max(caseText.size(), strip.size())), 0,
                     nullptr);
      AdmReportValue(64211, kindText.c_str(), kAdmFieldText,
                     static_cast<int>(std::max(kindText.size(), leading.size())), 0, nullptr);
      // Copied into an unsigned because the value is passed by address as kAdmFieldUnsigned.
      const unsigned length = f.stringLen;
      AdmReportValue(64212, &length, kAdmFieldUnsigned, 1, 0, nullptr);
      // The member pointer picks the same nine-byte array from the old field. The old text gets
      // the same blank replacement as the new one; otherwise any value containing a blank would
      // differ from itself.
      auto chars = [&](int textId, const std::string& now, const char (QvrAppGroupField::*member)[9]) {
        const std::string was = before != nullptr ? appl_group_lines::blanksShown(appl_group_lines::fixed(before->*member)) : std::string();
        appl_group_lines::compared(textId, now, before != nullptr ? &was : nullptr);
      };
      chars(64127, strip, &QvrAppGroupField::strip);
      chars(64128, leading, &QvrAppGroupField::leading);
      chars(64129, trailing, &QvrAppGroupField::trailing);
    }
    // withOld is passed beside the old field because a null field alone cannot say whether the
    // field is new or no comparison was asked for.
    appl_group_lines::writeMappings(f, before, withOld);
  }
}
