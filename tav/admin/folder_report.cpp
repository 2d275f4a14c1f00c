// The change report of a folder added, copied or changed in the folder
// sheet: the folder as the server now holds it and, for an update, what
// changed in its permissions, field settings and field maps against what the
// sheet loaded.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tav/admin/busy_scope.h"
#include "tav/admin/change_report.h"
#include "tav/admin/folder_sheet.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

namespace freport {

constexpr int kFrBusyReading = 64035;
constexpr int kFrReadExists = 62164, kFrReadMissing = 62163;
constexpr int kFrYes = 63458, kFrNo = 63459;
// Written with a null value between sections and entries, as the line that sets them apart.
constexpr int kFrSpacer = 64114;
// Compared with the date texts that AdmFormatFieldDefaults gives; a field whose date text equals
// this one gets no line for it.
constexpr const char* kFrNotUsed = "*NOT USED";
// Indexed by the result of AdmFieldTypeIndex, so the order of the texts must follow that index.
// frField prints no type line for an index outside the table.
constexpr int kFrFieldTypeTexts[] = {63348, 63349, 64225, 63350, 63351, 63352, 63353,
                                   63354, 63355, 63357, 63359, 63924, 64122, 64123};

// The names in the wire records may fill their whole array with no terminating zero, so the length
// is bounded by the array size.
std::string frText(const char* text, size_t size) { return std::string(text, strnlen(text, size)); }
std::string frLoad(int id) { return GuiLoadTextString(id); }

// A new holder's line is marked as changed but carries no old text, since there was no earlier
// value. For a known holder with was = false and on = true the line says yes, is marked, and gives
// no as the old text.
void frYesNo(int text, bool on, bool was, bool isNew) {
  const bool changed = isNew || on != was;
  const std::string before = frLoad(was ? kFrYes : kFrNo);
  AdmReportTextId(text, on ? kFrYes : kFrNo, changed ? 1 : 0, !isNew && on != was ? before.c_str() : nullptr);
}

// The values -1 and 0 have texts of their own; another count, such as 200, is written as a number.
std::string frHits(int32_t hits) {
  if (hits == -1) return frLoad(64095);
  if (hits == 0) return frLoad(64096);
  return std::to_string(hits);
}

// Lists each holder that is still in the list, the folder's own entry included, with the values
// now set against those loaded. Entries in state 1 are removed holders: they get no lines and show
// only as the change mark on the section's heading.
void frPermissions(const std::vector<AdmFolderPermEntry>& perms) {
  struct Bit {
    uint16_t bits;
    int text;
  };
  // A row may stand for several bits and answers yes when at least one of them is set. For 0x06,
  // permissions of 0x02 and of 0x04 both give yes, so going from one to the other leaves the line
  // unmarked.
  static constexpr Bit kFrFirst[] = {{0x06, 64218}, {0x01, 64219}, {0x08, 64220}};
  static constexpr Bit kFrSecond[] = {{0x20, 64222}, {0x40, 64223}, {0x80, 64224}};
  const bool removed = std::any_of(perms.begin(), perms.end(), [](const AdmFolderPermEntry& e) { return e.state == 1; });
  AdmReportText(kFrSpacer, nullptr, 0, nullptr);
  AdmReportText(63548, "", removed ? 1 : 0, nullptr);
  for (const AdmFolderPermEntry& e : perms) {
    if (e.state == 1) continue;
    const bool isNew = e.onServer == 0;
    AdmReportText(kFrSpacer, nullptr, 0, nullptr);
    AdmReportText(64130, e.name.c_str(), isNew ? 1 : 0, nullptr);
    AdmReportText(64217, nullptr, 0, nullptr);
    for (const Bit& b : kFrFirst) frYesNo(b.text, (e.perms & b.bits) != 0, (e.loadedPerms & b.bits) != 0, isNew);
    AdmReportText(64221, nullptr, 0, nullptr);
    for (const Bit& b : kFrSecond) frYesNo(b.text, (e.perms & b.bits) != 0, (e.loadedPerms & b.bits) != 0, isNew);
    AdmReportText(kFrSpacer, nullptr, 0, nullptr);
    // For a new holder the loaded values are only what the entry was created with, so they are
    // neither compared nor printed as old values.
    const bool hitsChanged = isNew || e.hits != e.loadedHits;
    const std::string hits = frHits(e.hits), oldHits = frHits(e.loadedHits);
    AdmReportText(64132, hits.c_str(), hitsChanged ? 1 : 0, !isNew && hitsChanged ? oldHits.c_str() : nullptr);
    frYesNo(64133, (e.perms & kAdmFolderOwnSettings) != 0, (e.loadedPerms & kAdmFolderOwnSettings) != 0, isNew);
  }
}

// One line of a field's settings, marked with the old text when it differs.
void frLine(int text, const std::string& now, const std::string* old) {
  // A null old text means there is nothing to compare with, and the line stays unmarked. An old
  // text that is empty still counts as a value and can differ.
  const bool changed = old != nullptr && *old != now;
  AdmReportText(text, now.c_str(), changed ? 1 : 0, changed ? old->c_str() : nullptr);
}

// The texts follow the order of the table, not the order of the bits. A mask of 0x12 gives the
// text for 0x10, a blank, then the text for 0x02; a mask with none of these bits gives an empty
// string.
std::string frUserMask(uint16_t mask) {
  static constexpr std::pair<uint16_t, int> kFrBits[] = {{0x01, 63444}, {0x04, 63445}, {0x10, 63446}, {0x08, 63447}, {0x02, 63448}};
  std::string out;
  for (const auto& [bit, text] : kFrBits)
    if ((mask & bit) != 0) out += (out.empty() ? "" : " ") + frLoad(text);
  return out;
}

// The value B stands for both wildcards and joins the two texts; a value other than A, P or B
// gives an empty string.
std::string frWild(uint8_t wild) {
  if (wild == 'A') return frLoad(63442);
  if (wild == 'P') return frLoad(63443);
  if (wild == 'B') return frLoad(63442) + " " + frLoad(63443);
  return {};
}

// Writes the lines of one field. With old null there is no comparison and no line is marked. Which
// lines appear depends on the field's type, taken from the new field, so the old one must describe
// the same field.
void frField(const QvrFolderField& f, const QvrFolderField* old, char definitionType) {
  AdmReportText(kFrSpacer, nullptr, 0, nullptr);
  const std::string name = frText(f.name, sizeof f.name);
  const std::string oldName = old != nullptr ? frText(old->name, sizeof old->name) : "";
  frLine(63555, name, old != nullptr ? &oldName : nullptr);
  const int type = AdmFieldTypeIndex(definitionType, f.qual);
  if (type >= 0 && type < static_cast<int>(std::size(kFrFieldTypeTexts))) AdmReportTextId(63556, kFrFieldTypeTexts[type], 0, nullptr);
  // The three known kinds of mapping have consecutive texts: 1 gives 63733 and 3 gives 63735.
  // Other values get no line.
  if (f.mapType >= 1 && f.mapType <= 3) AdmReportTextId(63738, 63732 + f.mapType, 0, nullptr);
  const std::string description = frText(f.description, sizeof f.description);
  const std::string oldDescription = old != nullptr ? frText(old->description, sizeof old->description) : "";
  frLine(63557, description, old != nullptr ? &oldDescription : nullptr);
  const struct {
    int text;
    uint16_t now, was;
  } orders[] = {{64134, f.queryOrder, old != nullptr ? old->queryOrder : uint16_t{0}},
                {64135, f.dsplOrder, old != nullptr ? old->dsplOrder : uint16_t{0}},
                {64136, f.sortOrder, old != nullptr ? old->sortOrder : uint16_t{0}}};
  for (const auto& o : orders) {
    const bool changed = old != nullptr && o.now != o.was;
    const std::string before = std::to_string(o.was);
    AdmReportValue(o.text, &o.now, kAdmFieldUnsignedShort, 1, changed ? 1 : 0, changed ? before.c_str() : nullptr);
  }
  // Sort types other than A share one text. The comparison is made on the chosen texts, not on the
  // stored characters, so two values that would read the same are not marked as a change.
  auto sortText = [](char t) { return t == 'A' ? 63397 : 63398; };
  const bool sortChanged = old != nullptr && sortText(old->sortType) != sortText(f.sortType);
  const std::string oldSort = sortChanged ? frLoad(sortText(old->sortType)) : "";
  AdmReportTextId(64137, sortText(f.sortType), sortChanged ? 1 : 0, sortChanged ? oldSort.c_str() : nullptr);
  std::string ops, defOp, oldOps, oldDefOp;
  AdmFolderOperatorTexts(f.ops, f.defOp, &ops, &defOp);
  if (old != nullptr) AdmFolderOperatorTexts(old->ops, old->defOp, &oldOps, &oldDefOp);
  // Compared by the operator bits themselves, not by their texts; the texts only serve for
  // printing.
  const bool defChanged = old != nullptr && old->defOp != f.defOp, opsChanged = old != nullptr && old->ops != f.ops;
  AdmReportText(63559, defOp.c_str(), defChanged ? 1 : 0, defChanged ? oldDefOp.c_str() : nullptr);
  AdmReportText(63560, ops.c_str(), opsChanged ? 1 : 0, opsChanged ? oldOps.c_str() : nullptr);
  // The defaults, limits and date formats are compared as formatted text, so one frLine call
  // serves for numbers, dates and strings alike.
  const AdmFieldDefaults now = AdmFormatFieldDefaults(f);
  const AdmFieldDefaults was = old != nullptr ? AdmFormatFieldDefaults(*old) : AdmFieldDefaults{};
  const AdmFieldDefaults* before = old != nullptr ? &was : nullptr;
  const char t = f.type;
  // Fields of the types C, G and R get no lines for default values and user mask.
  if (t != 'C' && t != 'G' && t != 'R') {
    frLine(63561, now.value1, before != nullptr ? &before->value1 : nullptr);
    frLine(63562, now.value2, before != nullptr ? &before->value2 : nullptr);
    const std::string mask = frUserMask(f.usrMask), oldMask = old != nullptr ? frUserMask(old->usrMask) : "";
    const bool maskChanged = old != nullptr && old->usrMask != f.usrMask;
    AdmReportText(63563, mask.c_str(), maskChanged ? 1 : 0, maskChanged ? oldMask.c_str() : nullptr);
  }
  if (t == 'S') {
    const bool changed = old != nullptr && old->range.stringWild != f.range.stringWild;
    const std::string wild = frWild(f.range.stringWild), oldWild = old != nullptr ? frWild(old->range.stringWild) : "";
    AdmReportText(63564, wild.c_str(), changed ? 1 : 0, changed ? oldWild.c_str() : nullptr);
  }
  if (t == 'B' || t == 'D' || t == 'I' || t == 'N') {
    frLine(64138, now.minimum, before != nullptr ? &before->minimum : nullptr);
    frLine(64139, now.maximum, before != nullptr ? &before->maximum : nullptr);
  }
  if (now.displayDateFormat != kFrNotUsed) {
    frLine(64140, now.dateFormat, before != nullptr ? &before->dateFormat : nullptr);
    frLine(64141, now.displayDateFormat, before != nullptr ? &before->displayDateFormat : nullptr);
  }
  if (now.dateDefault != kFrNotUsed) frLine(63567, now.dateDefault, before != nullptr ? &before->dateDefault : nullptr);
  if (t == 'D') {
    const std::string places = std::to_string(f.range.d.decimalPtPos);
    const std::string oldPlaces = old != nullptr ? std::to_string(old->range.d.decimalPtPos) : "";
    frLine(63568, places, old != nullptr ? &oldPlaces : nullptr);
  }
}

// Writes the field settings of the folder's own entry and of each remaining holder with settings
// of his own. The old values come from the loaded definition for the folder's entry and from a
// fresh read for the others. Without old values the fields are still listed, but unmarked.
void frFieldChanges(CFolderSheet* sheet, const QvrFolderInfo& now) {
  AdmReportText(63553, nullptr, 0, nullptr);
  const QvrFolderInfo* loaded = sheet->GetDefinition();
  const bool update = sheet->mode() == kAdmSheetUpdate;
  for (AdmFolderPermEntry& e : sheet->GetPermEntries()) {
    if (e.state == 1) continue;
    const bool head = e.name == kAdmFolderHead;
    if (!head && (e.perms & kAdmFolderOwnSettings) == 0) continue;
    AdmReportText(kFrSpacer, nullptr, 0, nullptr);
    AdmReportText(63554, e.name.c_str(), update && e.onServer == 0 ? 1 : 0, nullptr);
    AdmPackedFolderFields old;
    bool compare = false;
    if (head) {
      // These are plain copies of the loaded fields: their text pointers still point into the
      // sheet's definition, which must stay allocated while they are compared.
      if (loaded != nullptr)
        for (uint16_t k = 0; loaded->fields != nullptr && k < loaded->fieldCount; ++k)
          old.fields.push_back(loaded->fields[k]);
      compare = loaded != nullptr;
    } else if (e.onServer != 0 && !e.settings.empty()) {
      // The settings as the server holds them now, read for a copy of the holder.
      AdmFolderPermEntry copy;
      // A separate entry is needed because AdmFetchHolderFieldSettings fills only an entry without
      // settings. Passing the sheet's own entry would read from the server and then leave its
      // settings as they are, with nothing to compare.
      copy.id = e.id;
      copy.name = e.name;
      if (AdmFetchHolderFieldSettings(now.fid, copy, false) == QVR_RC_OK) {
        for (size_t k = 0; k < copy.settings.size(); ++k) AdmPackFolderField(k, old, copy.settings[k]);
        compare = true;
      }
    } else if (e.onServer != 0) {
      // No settings were loaded for this holder, so they are read into the sheet's entry itself.
      // They are then listed without a comparison.
      AdmFetchHolderFieldSettings(now.fid, e, false);
    }
    // The packed fields point to texts kept in the same object, so it has to live until the last
    // field is written.
    AdmPackedFolderFields packed;
    for (size_t k = 0; k < e.settings.size(); ++k) AdmPackFolderField(k, packed, e.settings[k]);
    for (size_t k = 0; k < packed.fields.size(); ++k) {
      // The type comes from the field at the same position in the server's definition; past its
      // end the holder's own field supplies it.
      const char definitionType = now.fields != nullptr && k < now.fieldCount ? now.fields[k].type : packed.fields[k].type;
      frField(packed.fields[k], compare && k < old.fields.size() ? &old.fields[k] : nullptr, definitionType);
    }
  }
}

// The index is set only when the group is found, so callers must test the returned pointer before
// they use it.
const QvrAppGroupInfo* frGroupNamed(const QvrFolderInfo& f, const std::string& name, uint16_t* index) {
  for (uint16_t j = 0; f.groups != nullptr && j < f.groupCount; ++j)
    if (frText(f.groups[j].name, sizeof f.groups[j].name) == name) {
      *index = j;
      return &f.groups[j];
    }
  return nullptr;
}

// Returns kAdmMapNone also when the maps are absent or an index is out of range, so callers can
// treat a missing table and an unmapped field alike.
uint16_t frSlot(const QvrFolderInfo& f, uint16_t group, uint16_t field, int slot) {
  if (f.maps == nullptr || group >= f.groupCount) return kAdmMapNone;
  const QvrFolderGroupMaps& m = f.maps[group];
  if (m.entries == nullptr || field >= m.count) return kAdmMapNone;
  return slot == 0 ? m.entries[field].index1 : m.entries[field].index2;
}

// Looks in the definition's own field list first and falls back on the group of the same id in the
// server tree, as the definition can come without the group's fields. A segment mapping, or an
// index known to neither, gives an empty name.
std::string frGroupFieldName(const QvrAppGroupInfo& g, uint16_t index) {
  if (index == kAdmMapSegment) return {};
  if (g.fields != nullptr && index < g.fieldCount) return frText(g.fields[index].name, sizeof g.fields[index].name);
  AdmServerNode* node = CFolderSheet::Current() != nullptr ? CFolderSheet::Current()->serverNode() : nullptr;
  for (const AdmApplGroupNode& c : node != nullptr ? node->applGroups : std::vector<AdmApplGroupNode>{})
    if (c.agid == g.agid && index < c.fields.size()) return c.fields[index].name;
  return {};
}

}  // namespace freport

using namespace freport;

// Looks only for losses: a group that is gone, or a field that was mapped in a group and no longer
// is. New mappings are left to the marks on their own lines. Groups are matched by name, since
// their positions may have shifted, while fields are matched by position.
bool AdmFolderMapsChanged(const QvrFolderInfo& now, const QvrFolderInfo* loaded) {
  if (loaded == nullptr) return false;
  for (uint16_t j = 0; loaded->groups != nullptr && j < loaded->groupCount; ++j) {
    uint16_t at = 0;
    if (frGroupNamed(now, frText(loaded->groups[j].name, sizeof loaded->groups[j].name), &at) == nullptr) return true;
    for (uint16_t i = 0; i < loaded->fieldCount; ++i) {
      for (int k = 0; k < 2; ++k) {
        if (frSlot(*loaded, j, i, k) == kAdmMapNone) continue;
        if (frSlot(now, at, i, k) == kAdmMapNone) return true;
        break;
      }
    }
  }
  return false;
}

// Writes one line for each filled mapping slot, up to two for a field in one group. The column
// widths are measured over all names first, so that the lines are aligned from the first one on.
void AdmReportFolderFieldMaps(const QvrFolderInfo& now, const QvrFolderInfo* loaded) {
  AdmReportText(kFrSpacer, nullptr, 0, nullptr);
  AdmReportText(63569, "", AdmFolderMapsChanged(now, loaded) ? 1 : 0, nullptr);
  AdmReportText(63570, nullptr, 0, nullptr);
  size_t fieldWidth = 0, groupWidth = 0, groupFieldWidth = 0;
  for (uint16_t i = 0; now.fields != nullptr && i < now.fieldCount; ++i)
    fieldWidth = std::max(fieldWidth, strnlen(now.fields[i].name, sizeof now.fields[i].name));
  for (uint16_t j = 0; now.groups != nullptr && j < now.groupCount; ++j) {
    groupWidth = std::max(groupWidth, strnlen(now.groups[j].name, sizeof now.groups[j].name));
    for (uint16_t k = 0; now.groups[j].fields != nullptr && k < now.groups[j].fieldCount; ++k)
      groupFieldWidth = std::max(groupFieldWidth, strnlen(now.groups[j].fields[k].name, sizeof now.groups[j].fields[k].name));
  }
  for (uint16_t i = 0; now.fields != nullptr && i < now.fieldCount; ++i) {
    const std::string field = frText(now.fields[i].name, sizeof now.fields[i].name);
    for (uint16_t j = 0; now.groups != nullptr && j < now.groupCount; ++j) {
      const QvrAppGroupInfo& g = now.groups[j];
      const std::string group = frText(g.name, sizeof g.name);
      for (int k = 0; k < 2; ++k) {
        const uint16_t value = frSlot(now, j, i, k);
        if (value == kAdmMapNone) continue;
        const std::string groupField = frGroupFieldName(g, value);
        // A name taken from the server tree was not part of the measuring above, so the column may
        // still have to grow here.
        groupFieldWidth = std::max(groupFieldWidth, groupField.size());
        uint16_t at = 0;
        // Without a loaded definition each mapping counts as new. The order of the tests matters:
        // the position is only valid once frGroupNamed has found the group.
        const bool changed = loaded == nullptr || frGroupNamed(*loaded, group, &at) == nullptr ||
                             frSlot(*loaded, at, i, k) == kAdmMapNone;
        AdmReportValues3(63571, AdmTextField(field.c_str(), static_cast<int>(fieldWidth)),
                         AdmTextField(group.c_str(), static_cast<int>(groupWidth)),
                         AdmTextField(groupField.c_str(), static_cast<int>(groupFieldWidth)), changed ? 1 : 0);
      }
    }
  }
}

// Writes the report to a temporary file and returns true only when each section and the closing
// went well. A new or copied folder's report is also sent from here; for an update the caller gets
// the result and nothing is sent.
bool AdmWriteFolderChangeReport(CFolderSheet* sheet, const std::string& name, uint32_t fid, int index) {
  if (sheet == nullptr) return false;
  AdmServerNode* node = sheet->serverNode();
  QvrSession* session = sheet->session();
  AdmReportState& r = AdmReport();
  r.stop = 0;
  AdmReportUseTempFile();
  AdmReportSetLineCount(0);
  QvrFolderInfo* now = nullptr;
  QvrReqRc rc = QVR_RC_OK;
  {
    AdmBusyScope busy(kFrBusyReading);
    rc = QvrReq_GetFolderDefinition(session, fid, "=0", &now);
  }
  // A definition may have been returned although the check failed, so it is freed on this way out
  // too.
  if (AdmCheckServerRc(rc, name.c_str(), kFrReadExists, kFrReadMissing, session) != 0 || now == nullptr) {
    if (now != nullptr) QvrReq_FreeFolderInfo(now);
    return false;
  }
  // The report state is shared by all reports. The carriage control is put back on each way out
  // from here, and the converter starts as null so that only one opened for this report is closed
  // at the end.
  const int savedCarriageControl = r.carriageControl;
  r.carriageControl = 0;
  r.converter = nullptr;
  if (!AdmReportOpen(false)) {
    r.carriageControl = savedCarriageControl;
    QvrReq_FreeFolderInfo(now);
    return false;
  }
  AdmReportConvertToUtf8();
  AdmReportHeading(63493, AdmReportDateText());
  const bool update = sheet->mode() == kAdmSheetUpdate;
  const QvrFolderInfo* loaded = sheet->GetDefinition();
  const bool renamed = update && name != sheet->loadedName();
  AdmReportText(63542, name.c_str(), renamed ? 1 : 0, renamed ? sheet->loadedName().c_str() : nullptr);
  // Only an update passes the loaded definition, as only then is it the same folder in an earlier
  // state.
  AdmReportFolderGeneral(now, 0, nullptr, nullptr, update ? loaded : nullptr);
  // Stays 0 for an update, whose sections return no result. In the other branch the first section
  // with a result other than 0 keeps the later ones from being written.
  int sections = 0;
  if (update) {
    frPermissions(sheet->GetPermEntries());
    frFieldChanges(sheet, *now);
    AdmReportFolderFieldMaps(*now, loaded);
  } else {
    sections = AdmReportFolderPermissions(now, 0, node);
    if (sections == 0) sections = AdmReportFolderFieldInfo(now, 1, node);
    AdmFreeFolderHolders();
    // For a copy the loaded definition is the source folder, so only mappings the source lacked
    // are marked. For a folder added from nothing all of them are.
    if (sections == 0) AdmReportFolderFieldMaps(*now, sheet->mode() == kAdmSheetAddFromSelected ? loaded : nullptr);
  }
  AdmReportText(63496, nullptr, 0, nullptr);
  const int closed = AdmReportClose();
  if (r.converter != nullptr) Uconv_Close(r.converter);
  r.converter = nullptr;
  r.carriageControl = savedCarriageControl;
  const bool written = sections == 0 && closed == 0;
  // Has to come before the definition is freed, because the folder's id is read from it.
  if (written && !update)
    AdmSendChangeReport(node, index, name.c_str(), static_cast<int32_t>(now->fid), nullptr, -1);
  QvrReq_FreeFolderInfo(now);
  return written;
}

// Reports a folder as it stands, without comparing it with an earlier state. Returns the code of
// the failed check, 1 for missing arguments or a missing definition, and otherwise what the report
// run returns.
int AdmFolderChangeReport(AdmServerNode* node, const char* name, uint32_t fid) {
  if (node == nullptr || name == nullptr) return 1;
  QvrFolderInfo* definition = nullptr;
  QvrReqRc rc = QVR_RC_OK;
  {
    AdmBusyScope busy(kFrBusyReading);
    rc = QvrReq_GetFolderDefinition(node->session, fid, "=0", &definition);
  }
  if (const int error = AdmCheckServerRc(rc, name, kFrReadExists, kFrReadMissing, node->session);
      error != 0 || definition == nullptr) {
    if (definition != nullptr) QvrReq_FreeFolderInfo(definition);
    return error != 0 ? error : 1;
  }
  AdmReportState& r = AdmReport();
  // The shared report state is pointed at this server while the report runs and set back
  // afterwards, so a report in progress elsewhere keeps its own node.
  AdmServerNode* const savedNode = r.serverNode;
  r.serverNode = node;
  // Holders kept from an earlier report are dropped before the run, and this folder's after it, so
  // that one folder's holders do not appear under another.
  AdmFreeFolderHolders();
  // Calls the overload that takes the writing of the sections as a function. The first section
  // that returns something other than 0 ends the writing, and its value is handed on.
  const int result = AdmFolderChangeReport([&] {
    AdmReportText(63542, name, 0, nullptr);
    AdmReportFolderGeneral(definition, 0, nullptr, nullptr, nullptr);
    int sections = AdmReportFolderPermissions(definition, 0, node);
    if (sections == 0) sections = AdmReportFolderFieldInfo(definition, 1, node);
    if (sections == 0) AdmReportFolderFieldMap(definition);
    return sections;
  });
  AdmFreeFolderHolders();
  r.serverNode = savedNode;
  QvrReq_FreeFolderInfo(definition);
  return result;
}
