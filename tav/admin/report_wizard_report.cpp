// What the report wizard derives from the indexer's field definitions (the
// group's database fields, the folder's fields, the map between them and
// the load information) and the report RPTWIZRD.TXT that describes the
// three objects it defines.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tav/admin/field_helpers.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_wizard_finish.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/gui/env/env.h"

// The folder report's lines of one field's settings, shared with the
// folder summary so that both read alike.
namespace folder_lines {
// Turns the indexer's field definitions into group fields, folder fields, a map and load
// information, and prints the three-part report from them. AdmWizardDerive fills the vectors in
// step: data types run parallel to group fields, and map entries parallel to folder fields, with
// group fields named by position. AdmWizardBindRecords then lends those vectors and texts to the
// records, so the owners must outlive the records and stay unchanged. WriteReportFile opens the
// report, prints application, group and folder in turn, and closes it.
void writeFieldSettings(const QvrFolderField& f, bool withDetails);
}

namespace wizard_report {

// Stands in a map entry for a second group field that does not exist. With 32 definitions of at
// most two fields each, real positions end at 63.
constexpr uint16_t kNone = QVR_FIELD_NONE;
// Search operator bits of the server's operator set.
constexpr uint16_t kOpEqual = 1, kOpLessEqual = 8, kOpGreaterEqual = 32, kOpLike = 256, kOpBetween = 1024;
// MASK of a group field: usage 0 and 1, then the two flags.
constexpr uint16_t kMaskUsage0 = 1, kMaskUsage1 = 2, kMaskSegmentDate = 4, kMaskExpirationDate = 16;
// Positions in kAdmWizardDataTypes, where 3 is the pair D and B and 5 the pair N and D.
constexpr int kDecimalType = 3, kPlainDateType = 5;

constexpr const auto& kIdPerms = kAdmApplGroupIdPermTexts;
constexpr const auto& kDocPerms = kAdmApplGroupDocPermTexts;
constexpr const auto& kAnnPerms = kAdmApplGroupAnnPermTexts;
constexpr const auto& kFolderPermsFirst = kAdmFolderPermTextsFirst;
constexpr const auto& kFolderPermsSecond = kAdmFolderPermTextsSecond;


template <size_t N>
void copyText(char (&to)[N], const std::string& text) {
  // A text that is too long is cut to N - 1 characters and still terminated.
  std::snprintf(to, N, "%s", text.c_str());
}
template <size_t N>
std::string fixed(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

const AdmWizardDataType& dataTypeOf(const AdmFieldDefinition& def) {
  // An index outside the table falls back to the string type, so the lookup stays within bounds.
  const int index = def.typeIndex >= 0 && def.typeIndex < kAdmFieldTypeCount ? def.typeIndex : kAdmStringTypeIndex;
  return kAdmWizardDataTypes[index];
}

}  // namespace wizard_report

// ---- Derived fields ---------------------------------------------------------------------------

void AdmWizardMakeGroupField(const AdmFieldDefinition& def, const std::string& name, AdmWizardDerived& out) {
  // Value-initialized, so members not set below go to the server as zero.
  QvrAppGroupField f{};
  wizard_report::copyText(f.name, name);
  const AdmWizardDataType& t = wizard_report::dataTypeOf(def);
  f.type = t.type;
  f.qual = t.qual;
  // Only 1 selects V; any other value counts as F. The case letter works the same way, with U for
  // everything except 1 and 2.
  f.stringType = def.stringType == 1 ? 'V' : 'F';
  f.stringCase = def.caseIndex == 1 ? 'L' : def.caseIndex == 2 ? 'M' : 'U';
  f.stringLen = static_cast<uint16_t>(def.stringLength);
  // Usage 0 or 1 sets one low bit, any other usage none, and the two date flags are added on top.
  // Usage 0 with a segment date gives 1 + 4 = 5.
  f.mask = def.usage == 0 ? wizard_report::kMaskUsage0 : def.usage == 1 ? wizard_report::kMaskUsage1 : 0;
  if (def.segmentDate != 0) f.mask |= wizard_report::kMaskSegmentDate;
  if (def.expirationDate != 0) f.mask |= wizard_report::kMaskExpirationDate;
  out.groupFields.push_back(f);
  // Applies the same fallback as dataTypeOf, so the stored index agrees with the type and
  // qualifier put into the field.
  out.dataTypes.push_back(def.typeIndex >= 0 && def.typeIndex < kAdmFieldTypeCount ? def.typeIndex
                                                                                    : kAdmStringTypeIndex);
}

void AdmWizardMakeFolderField(const AdmFieldDefinition& def, int& displayCounter, int& queryCounter,
                              const std::string& extraName, AdmWizardDerived& out) {
  QvrFolderField f{};
  const bool main = extraName.empty();
  // Only the main field can stand for a range; an extra field maps to a single group field.
  const bool range = main && !def.rangeDbName.empty();
  wizard_report::copyText(f.name, main ? def.displayName : extraName);
  const AdmWizardDataType& t = wizard_report::dataTypeOf(def);
  f.type = t.type;
  f.qual = t.qual;
  if (main) {
    // Only main fields take a query number; an extra field keeps 0 and leaves the counter alone,
    // so the query order has no gaps.
    f.queryOrder = static_cast<uint16_t>(queryCounter++);
  } else {
    f.queryOrder = 0;
  }
  if (range) {
    f.mapType = 2;
    // A range's main field is not displayed itself. It leaves the display counter untouched, and
    // its extra fields take the next numbers instead.
    f.dsplOrder = 0;
  } else {
    f.mapType = 1;
    f.dsplOrder = static_cast<uint16_t>(displayCounter++);
  }
  f.sortOrder = 0;
  f.sortType = 'A';
  f.usrMask = 0;
  AdmSetNewFieldRange(f);
  const bool date = AdmIsDateQual(f.qual);
  // Strings are tested first, so a string definition marked as segment date still gets equal and
  // like, 1 + 256 = 257.
  if (f.type == 'S') {
    f.ops = wizard_report::kOpEqual | wizard_report::kOpLike;
    f.defOp = wizard_report::kOpLike;
  } else if (def.segmentDate != 0 && date) {
    f.ops = wizard_report::kOpEqual | wizard_report::kOpBetween;
    f.defOp = wizard_report::kOpBetween;
  } else {
    f.ops = wizard_report::kOpEqual | wizard_report::kOpLessEqual | wizard_report::kOpGreaterEqual;
    f.defOp = wizard_report::kOpEqual;
  }
  // A range is searched by its two extra fields; the main field only names it.
  if (f.mapType == 2) f.ops = f.defOp = wizard_report::kOpEqual;
  out.folderFields.push_back(f);
}

// For a plain field A followed by a range B with two extra names, the group fields are A at 0 and
// B at 1 and 2. The map becomes {0, none}, {1, 2}, {1, none}, {2, none}. Query orders are 1, 2, 0,
// 0 and display orders 1, 0, 2, 3, so the next plain field gets 3 and 4.
AdmWizardDerived AdmWizardDerive(const std::array<AdmFieldDefinition, 32>& defs) {
  AdmWizardDerived out;
  int display = 1, query = 1;
  for (const AdmFieldDefinition& def : defs) {
    if (def.dbName.empty()) continue;
    // Taken before the field is added, so the size is the position that the field is about to get.
    const uint16_t begin = static_cast<uint16_t>(out.groupFields.size());
    AdmWizardMakeGroupField(def, def.dbName, out);
    uint16_t end = wizard_report::kNone;
    if (!def.rangeDbName.empty()) {
      end = static_cast<uint16_t>(out.groupFields.size());
      AdmWizardMakeGroupField(def, def.rangeDbName, out);
    }
    AdmWizardMakeFolderField(def, display, query, "", out);
    // Must directly follow its folder field: the load information, the map report and the server
    // request all rely on entry j describing folder field j.
    out.map.push_back({begin, end});
    // The extra fields search the range's begin and end; a definition
    // without a second database field has only its own field to offer.
    if (!def.rangeDisplayName1.empty()) {
      AdmWizardMakeFolderField(def, display, query, def.rangeDisplayName1, out);
      out.map.push_back({begin, wizard_report::kNone});
    }
    if (!def.rangeDisplayName2.empty()) {
      AdmWizardMakeFolderField(def, display, query, def.rangeDisplayName2, out);
      out.map.push_back({end != wizard_report::kNone ? end : begin, wizard_report::kNone});
    }
  }
  return out;
}

// Writes a section under each group field's database name and picks the name stored inside it from
// the map, looking only at the first entry that mentions the field.
std::string AdmWizardLoadInfo(const AdmWizardDerived& derived, bool forReport) {
  std::string text;
  for (size_t i = 0; i < derived.groupFields.size(); ++i) {
    const std::string name = wizard_report::fixed(derived.groupFields[i].name);
    const int dataType = derived.dataTypes[i];
    QvrFieldExtraction rules{};
    std::string fieldName = name;
    for (size_t j = 0; j < derived.map.size(); ++j) {
      const QvrFolderFieldMap& m = derived.map[j];
      if (m.index1 != i && m.index2 != i) continue;
      // A plain field keeps its database name. Both halves of a range take the main folder field's
      // name, because the range's entry stands before those of its extra fields: with {1, 2} at
      // position 1, group fields 1 and 2 both get the name of folder field 1.
      if (!(m.index1 == i && m.index2 == wizard_report::kNone)) fieldName = wizard_report::fixed(derived.folderFields[j].name);
      break;
    }
    wizard_report::copyText(rules.FieldName, fieldName);
    // Covers the types 0 to 3, from which commas and periods are removed.
    if (dataType <= wizard_report::kDecimalType) wizard_report::copyText(rules.StripChars, ",.");
    if (forReport && dataType == wizard_report::kPlainDateType) wizard_report::copyText(rules.DateFormat, "%m/%d/%y");
    // Makes up for the stripped period: 1,234.56 becomes 123456, and dividing by 100 gives 1234.56
    // again. This assumes two decimal places.
    rules.DivideBy = dataType == wizard_report::kDecimalType ? 100 : 1;
    QvrOpt_SetPostProcessCommands(text, "");
    QvrOpt_SetFieldExtraction(text, name, rules);
  }
  return text;
}

// Copies the state's records and changes only the copies. The pointers become stale as soon as a
// bound text or vector is changed, so a caller that rebuilds one has to set its pointer anew.
AdmWizardRecords AdmWizardBindRecords(ReportWizardState& state, AdmWizardDerived& derived, const std::string& loadInfo) {
  AdmWizardRecords r;
  r.app = state.app;
  r.app.options = state.options.empty() ? nullptr : state.options.data();
  // Unlike the option text, an indexer text that is present but empty is passed as an empty
  // string; null is kept for no text at all.
  r.app.indexer = state.indexer ? state.indexer->data() : nullptr;
  // The cast only satisfies the record's non-const member; the text must not be written through
  // it.
  r.app.preprocessor = loadInfo.empty() ? nullptr : const_cast<char*>(loadInfo.c_str());
  r.group = state.group;
  r.group.fieldCount = static_cast<uint16_t>(derived.groupFields.size());
  r.group.fields = derived.groupFields.empty() ? nullptr : derived.groupFields.data();
  r.folder = state.folder;
  r.folder.fieldCount = static_cast<uint16_t>(derived.folderFields.size());
  r.folder.fields = derived.folderFields.empty() ? nullptr : derived.folderFields.data();
  return r;
}

// ---- Report sections --------------------------------------------------------------------------

void AdmWizardReportApplViews() {
  AdmReportText(63649, nullptr, 0, nullptr);
  AdmReportText(64114, nullptr, 0, nullptr);
  AdmReportText(63650, "*APPLICATION", 0, nullptr);
}

void AdmWizardReportGroupPerms(const QvrAppGroupInfo& group) {
  AdmReportText(63600, nullptr, 0, nullptr);
  AdmReportText(64114, nullptr, 0, nullptr);
  AdmReportText(63711, "*APPL GRP", 0, nullptr);
  AdmReportText(63712, AdmPermTexts(wizard_report::kIdPerms, group.perm.idPerms).c_str(), 0, nullptr);
  AdmReportText(63713, AdmPermTexts(wizard_report::kDocPerms, group.perm.docPerms).c_str(), 0, nullptr);
  AdmReportText(63714, AdmPermTexts(wizard_report::kAnnPerms, group.perm.annPerms).c_str(), 0, nullptr);
  // A missing query restriction is printed as an empty value, so the line appears either way.
  AdmReportText(63715, group.perm.qRestrict != nullptr ? group.perm.qRestrict : "", 0, nullptr);
}

void AdmWizardReportFolderPerm(const QvrFolderInfo& folder) {
  AdmReportText(63548, nullptr, 0, nullptr);
  AdmReportText(63577, nullptr, 0, nullptr);
  const uint16_t perms = folder.perm.perms;
  const std::string first = AdmPermTexts(wizard_report::kFolderPermsFirst, perms);
  const std::string own = AdmLoadText((perms & 0x10) != 0 ? 63458 : 63459);
  // Takes the longer of the two possible texts, so the columns after it start at the same place
  // whichever one is printed.
  const int ownWidth = static_cast<int>(std::max(std::strlen(AdmLoadText(63458)), std::strlen(AdmLoadText(63459))));
  const std::string second = AdmPermTexts(wizard_report::kFolderPermsSecond, perms);
  const std::string hits = AdmLoadText(64095);
  AdmReportValues5(63578, AdmTextField("*FOLDER", 21), AdmTextField(first.c_str(), AdmPermTextsWidth(wizard_report::kFolderPermsFirst)),
                   AdmTextField(own.c_str(), ownWidth), AdmTextField(second.c_str(), AdmPermTextsWidth(wizard_report::kFolderPermsSecond)),
                   AdmTextField(hits.c_str(), 1), 0);
}

void AdmWizardReportFolderFields(const QvrFolderInfo& folder) {
  AdmReportText(63553, nullptr, 0, nullptr);
  AdmReportText(64114, nullptr, 0, nullptr);
  AdmReportText(63554, "*FOLDER", 0, nullptr);
  // The null test matters for a report without any used definition, where the binding leaves the
  // field pointer null.
  for (uint16_t i = 0; folder.fields != nullptr && i < folder.fieldCount; ++i)
    folder_lines::writeFieldSettings(folder.fields[i], true);
}

// Lines are ordered by group field, then by folder field. With the map {0, none}, {1, 2}, {1,
// none}, {2, none}, group field 0 gets one line, field 1 the lines of folder fields 1 and 2, and
// field 2 those of 1 and 3.
void AdmWizardReportFieldMap(const AdmWizardDerived& derived, const char* groupName) {
  AdmReportText(63569, nullptr, 0, nullptr);
  AdmReportText(63570, nullptr, 0, nullptr);
  for (size_t i = 0; i < derived.groupFields.size(); ++i) {
    const std::string groupField = wizard_report::fixed(derived.groupFields[i].name);
    for (size_t j = 0; j < derived.map.size() && j < derived.folderFields.size(); ++j) {
      const std::string folderField = wizard_report::fixed(derived.folderFields[j].name);
      const auto line = [&] {
        AdmReportValues3(63571, AdmTextField(folderField.c_str(), 1), AdmTextField(groupName, 1),
                         AdmTextField(groupField.c_str(), 1), 0);
      };
      if (derived.map[j].index1 == i) line();
      // Tested separately from the first index, so the range's main field is listed under its
      // begin field and again under its end field.
      if (derived.map[j].index2 == i) line();
    }
  }
}

// ---- The report file --------------------------------------------------------------------------

bool CFinishPage::WriteReportFile(const AdmWizardRecords& records, const AdmWizardDerived& derived,
                                  const char* applName, const char*) {
  // The writer ends every line itself (CR LF with the carriage-control
  // column, the converter's line ends without), so the file is always
  // opened in binary and the preview's text mode makes no difference here.
  AdmReportState& r = AdmReport();
  // Clears a stop left over from an earlier report, since the report state is shared.
  r.stop = 0;
  AdmReportSetLineCount(0);
  // Nothing has been printed at this point, so a failed open returns without a close.
  if (!AdmReportOpen(false)) return false;
  const std::string date = AdmReportDateText();
  const std::string groupName = wizard_report::fixed(records.group.name);
  const std::string folderName = wizard_report::fixed(records.folder.name);

  AdmReportSetLineCount(0);
  AdmReportHeading(63481, date);
  AdmReportText(63615, applName, 0, nullptr);
  AdmReportApplGeneral(&records.app, groupName.c_str(), nullptr);
  AdmReportApplViewInfo(&records.app, nullptr);
  AdmReportApplIndexerInfo(&records.app, nullptr);
  // Gets the group record as well as the application's, so both must come from the same binding
  // for the field names to agree.
  AdmReportApplLoadInfo(&records.app, &records.group, nullptr);
  AdmReportApplViewFields(&records.app, nullptr);
  AdmWizardReportApplViews();
  AdmReportApplPrintOptions(&records.app, nullptr);
  AdmReportText(63484, nullptr, 0, nullptr);

  // The count starts again for each object, so the group's part, and the folder's below, begin as
  // the application's did.
  AdmReportSetLineCount(0);
  AdmReportHeading(63485, date);
  AdmReportText(63579, groupName.c_str(), 0, nullptr);
  AdmReportApplGroupGeneral(&records.group, applName, nullptr);
  AdmReportApplGroupLogging(&records.group);
  AdmReportApplGroupStorage(&records.group, nullptr);
  AdmWizardReportGroupPerms(records.group);
  AdmReportApplGroupFields(&records.group, nullptr);
  AdmReportText(63488, nullptr, 0, nullptr);

  AdmReportSetLineCount(0);
  AdmReportHeading(63493, date);
  AdmReportText(63542, folderName.c_str(), 0, nullptr);
  AdmReportFolderGeneral(&records.folder, 0, applName, groupName.c_str(), nullptr);
  AdmWizardReportFolderPerm(records.folder);
  AdmWizardReportFolderFields(records.folder);
  // Takes the derived vectors rather than the folder record, because the record carries the fields
  // but not the map.
  AdmWizardReportFieldMap(derived, groupName.c_str());
  AdmReportText(63496, nullptr, 0, nullptr);
  // The result of the close decides the outcome, so a failure reported only at that point still
  // makes the whole report count as not written.
  return AdmReportClose() == 0;
}
