// The report sections of a folder.
#include <algorithm>
#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstring>

#include "tav/admin/admin_ids.h"
#include "tav/admin/busy_scope.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"

namespace folder_lines {

// Writes the report sections of a folder, line by line through the report writer, from the folder
// record, the server tree and lists requested from the server. The permission and field settings
// writers share one static holder list: the first of them fills it through a row callback, the
// next reuses it, and it has to be cleared before another folder is reported. Each section writer
// returns at once when the stop flag is set. Long lists and definitions are fetched first and
// written afterwards, so a failed request leaves no half-written rows of its own.
constexpr const char* kFolderHolder = "*FOLDER";
constexpr const char* kApplGroupHolder = "*APPL GRP";
constexpr const char* kNotUsed = "*NOT USED";
// Id of the first holder until a row with id 0 arrives from the server.
constexpr int32_t kFolderHolderNew = -2;
// PERMS: the holder keeps field settings of its own.
constexpr uint16_t kOwnFieldSettings = 0x10;

constexpr const auto& kFolderPermsFirst = kAdmFolderPermTextsFirst;
constexpr const auto& kFolderPermsSecond = kAdmFolderPermTextsSecond;
// The order of this table is the order of the operator texts in the report, not the order of the
// bits.
constexpr AdmPermText kOperators[] = {{1024, 63420}, {1, 63421},   {16, 63422},  {32, 63423},
                                      {64, 63424},   {4, 63425},   {256, 63426}, {8, 63427},
                                      {2048, 63428}, {2, 63429},   {128, 63430}, {512, 63431}};
constexpr AdmPermText kUserMask[] = {{1, 63444}, {4, 63445}, {16, 63446}, {8, 63447}, {2, 63448}};
// Indexed by the result of AdmFieldTypeIndex, so the order here has to follow that function's
// numbering.
constexpr int kFieldTypeTexts[] = {63348, 63349, 64225, 63350, 63351, 63352, 63353,
                                   63354, 63355, 63357, 63359, 63924, 64122, 64123};


// The length is bounded by the array size, so a name that fills its array without a terminating
// zero is still read correctly.
std::string fixed(const char* text, size_t size) { return text != nullptr ? std::string(text, strnlen(text, size)) : ""; }
template <size_t N>
std::string fixed(const char (&text)[N]) {
  return fixed(text, N);
}
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
bool stopped() { return AdmReport().stop != 0; }
std::string text(int id) { return GuiLoadTextString(id); }

QvrHandle* reportHandle() {
  AdmServerNode* node = AdmReportServerNode();
  return node != nullptr ? node->handle : nullptr;
}
QvrSession* reportSession() {
  AdmServerNode* node = AdmReportServerNode();
  return node != nullptr ? node->session : nullptr;
}

// Answers a pointer into the node's own list, which holds only as long as that list is not
// changed. Null means that the tree does not list the group; the writers then leave the group out.
AdmApplGroupNode* listedGroup(AdmServerNode* node, const char* name) {
  if (node == nullptr) return nullptr;
  for (AdmApplGroupNode& g : node->applGroups)
    if (QvrOs_StrICmp(g.name.c_str(), name) == 0) return &g;
  return nullptr;
}

int fieldTypeText(const QvrFolderField& f) {
  const int index = AdmFieldTypeIndex(f.type, f.qual);
  return index >= 0 && index < static_cast<int>(std::size(kFieldTypeTexts)) ? kFieldTypeTexts[index] : 0;
}
// Types 1 to 3 become text ids 63733 to 63735, for example 2 gives 63734. Another value is passed
// on unchanged.
int mapTypeText(uint16_t mapType) { return mapType >= 1 && mapType <= 3 ? 63732 + mapType : mapType; }
// The three patterns share bit 0x40 and are tested in this order, so flags 0x4C give 63388
// although 0x44 matches too. Without a match the flags themselves are the answer.
int folderTypeText(uint8_t flags) {
  if ((flags & 0x48) == 0x48) return 63388;
  if ((flags & 0x44) == 0x44) return 63387;
  if ((flags & 0x41) == 0x41) return 63389;
  return flags;
}

// ---- The folder's permission holders ----------------------------------------------------------

int onFolderPermRow(void*, void* record) {
  auto* row = static_cast<QvrFolderPerm*>(record);
  if (row == nullptr || stopped()) return 1;
  auto& holders = AdmFolderHolders();
  // The folder's own row fills the entry that loadFolderHolders put in front, so that it stays
  // first wherever it comes in the list. The bit for own field settings is taken out here, for
  // example 0x13 becomes 0x03; AdmReportFolderFieldInfo later takes the permissions from the
  // folder record instead.
  if (row->id == 0) {
    holders.front().id = 0;
    holders.front().perms = static_cast<uint16_t>(row->perms & ~kOwnFieldSettings);
    holders.front().hits = static_cast<int32_t>(row->hits);
    return 1;
  }
  std::string name;
  // A holder for whose id no text is found is left out of the report.
  if (!AdmReportHolderText(reportHandle(), row->id, &name)) return 1;
  holders.push_back({static_cast<int32_t>(row->id), row->perms, static_cast<int32_t>(row->hits), name});
  return 1;
}

// Lists the holders when no writer of this folder did yet: 0, or the error.
int loadFolderHolders(const QvrFolderInfo* folder) {
  auto& holders = AdmFolderHolders();
  // A list with entries is used as it stands, with no check which folder it was built for. This is
  // why it has to be freed between folders.
  if (!holders.empty()) return 0;
  // The first entry must exist before the request starts, because the callback writes to front().
  holders.push_back({kFolderHolderNew, 0, 0, kFolderHolder});
  QvrSession* session = reportSession();
  if (session == nullptr) return 1;
  QvrReqRc rc;
  {
    AdmBusyScope busy(64035);
    rc = QvrReq_ListFolderPerms(session, static_cast<int32_t>(folder->fid), onFolderPermRow);
  }
  return AdmReportListEnd(rc, fixed(folder->name).c_str(), 62176, 62175, session);
}

// ---- Fields ------------------------------------------------------------------------------------

std::string decimal(int64_t v) { return std::to_string(v); }
// Decimals are held between 0 and 30: 12.5 with 2 decimals gives "12.50", and a negative count
// gives none.
std::string withDecimals(double v, int decimals) {
  char out[64];
  std::snprintf(out, sizeof out, "%.*f", std::clamp(decimals, 0, 30), v);
  return out;
}
// A value that cannot be formatted is shown as its plain number rather than left out.
std::string dateText(int64_t value, const char* format, char type) {
  char out[QVRTIME_TEXT_SIZE];
  return QvrTime_FormatValue(out, value, format, type) != nullptr ? std::string(out) : decimal(value);
}

// Writes one field as a holder sees it. The type, mapping and description lines come only with
// details; which of the later lines appear depends on the field type.
void writeFieldSettings(const QvrFolderField& f, bool withDetails) {
  AdmReportSpacer();
  AdmReportText(63555, fixed(f.name).c_str(), 0, nullptr);
  if (withDetails) {
    AdmReportTextId(63556, fieldTypeText(f), 0, nullptr);
    AdmReportTextId(63738, mapTypeText(f.mapType), 0, nullptr);
    AdmReportText(63557, fixed(f.description).c_str(), 0, nullptr);
  }
  AdmReportValue(64134, &f.queryOrder, kAdmFieldUnsignedShort, 1, 0, nullptr);
  AdmReportValue(64135, &f.dsplOrder, kAdmFieldUnsignedShort, 1, 0, nullptr);
  AdmReportValue(64136, &f.sortOrder, kAdmFieldUnsignedShort, 1, 0, nullptr);
  AdmReportTextId(64137, f.sortType == 'A' ? 63397 : 63398, 0, nullptr);
  std::string ops, defOp;
  AdmFolderOperatorTexts(f.ops, f.defOp, &ops, &defOp);
  AdmReportText(63559, defOp.c_str(), 0, nullptr);
  AdmReportText(63560, ops.c_str(), 0, nullptr);
  const AdmFieldDefaults d = AdmFormatFieldDefaults(f);
  // Fields of these three types get no lines for default values or the user mask.
  if (f.type != 'C' && f.type != 'G' && f.type != 'R') {
    AdmReportText(63561, d.value1.c_str(), 0, nullptr);
    AdmReportText(63562, d.value2.c_str(), 0, nullptr);
    AdmReportText(63563, AdmPermTexts(kUserMask, f.usrMask).c_str(), 0, nullptr);
  }
  // String fields have a wildcard setting in place of limits: 'A' gives the first text, 'P' the
  // second and 'B' both.
  if (f.type == 'S') {
    const uint8_t wild = f.range.stringWild;
    std::string wildText;
    if (wild == 'A' || wild == 'B') wildText += text(63442);
    if (wild == 'P' || wild == 'B') wildText += text(63443);
    AdmReportText(63564, wildText.c_str(), 0, nullptr);
  } else {
    AdmReportText(64138, d.minimum.c_str(), 0, nullptr);
    AdmReportText(64139, d.maximum.c_str(), 0, nullptr);
  }
  // AdmFormatFieldDefaults replaces the "*NOT USED" texts only for date and time fields, so these
  // two lines are left out for other fields.
  if (d.dateFormat != kNotUsed) AdmReportText2(63566, d.displayDateFormat.c_str(), d.dateFormat.c_str(), 0);
  if (d.dateDefault != kNotUsed) AdmReportText(63567, d.dateDefault.c_str(), 0, nullptr);
  if (f.type == 'D') AdmReportValue(63568, &f.range.d.decimalPtPos, kAdmFieldUnsignedShort, 1, 0, nullptr);
}

// ---- The permissions of the folder's application groups ----------------------------------------

std::vector<AdmApplGroupHolder>& groupHolders() {
  static std::vector<AdmApplGroupHolder> holders;
  return holders;
}

int onFolderGroupPermItem(void*, void* record) {
  auto* row = static_cast<QvrAppGroupPerm*>(record);
  if (row == nullptr || stopped()) return 1;
  AdmTakeApplGroupHolder(groupHolders(), *row, reportHandle());
  // The holder list has taken what it needs from the row by now, so the row must not be used after
  // this.
  QvrReq_FreeAppGroupPerm(row);
  return 0;
}

int reportFolderGroupPermRows(const QvrAppGroupInfo& group) {
  auto& holders = groupHolders();
  holders.clear();
  // The group's own holder has to be in front before the rows arrive, since the row with id 0 goes
  // into the first entry.
  holders.push_back({});
  holders.front().name = kApplGroupHolder;
  QvrSession* session = reportSession();
  if (session == nullptr) return 1;
  QvrReqRc rc;
  {
    AdmBusyScope busy(64034);
    rc = QvrReq_ListApplGroupPerms(session, static_cast<int32_t>(group.agid), onFolderGroupPermItem);
  }
  const int error = AdmReportListEnd(rc, fixed(group.name).c_str(), 62168, 62167, session);
  // The rows are written only after the whole list has come in without error or stop, so a broken
  // list is not shown in part.
  if (error == 0 && !stopped())
    for (const AdmApplGroupHolder& h : holders) AdmReportApplGroupHolder(h);
  holders.clear();
  return error;
}

}  // namespace folder_lines

std::vector<AdmFolderHolder>& AdmFolderHolders() {
  static std::vector<AdmFolderHolder> holders;
  return holders;
}

void AdmFreeFolderHolders() { AdmFolderHolders().clear(); }

// Both result strings are emptied first and must not be null. The texts are joined as they are,
// with no separator added: mask 1025 gives text 63420 for bit 1024, then 63421 for bit 1. If the
// default has several bits set, the last match in the table wins.
void AdmFolderOperatorTexts(uint16_t mask, uint16_t defaultOp, std::string* list, std::string* defaultText) {
  list->clear();
  defaultText->clear();
  for (const AdmPermText& op : folder_lines::kOperators) {
    if ((mask & op.mask) != 0) *list += folder_lines::text(op.text);
    if ((defaultOp & op.mask) != 0) *defaultText = folder_lines::text(op.text);
  }
}

// The sign selects the leading text and the number is shown without it: -7 with type 'D' gives
// text 63455, "7 " and text 63449. Zero goes with the negative values. An unknown type ends after
// the number and its blank.
std::string AdmFormatDateDefault(int32_t arg, char type) {
  std::string out = folder_lines::text(arg > 0 ? 63456 : 63455);
  // Widened before the sign is turned, because the smallest 32-bit value has no positive
  // counterpart in 32 bits.
  out += std::to_string(arg < 0 ? -static_cast<int64_t>(arg) : arg) + " ";
  switch (type) {
    case 'D': out += folder_lines::text(63449); break;
    case 'M': out += folder_lines::text(63450); break;
    case 'Y': out += folder_lines::text(63451); break;
    case 'H': out += folder_lines::text(63452); break;
    case 'I': out += folder_lines::text(63453); break;
    case 'S': out += folder_lines::text(63454); break;
    default: break;
  }
  return out;
}

// Turns the stored defaults and limits into texts; the member read from each value follows the
// field type. Values that stand for "no limit" become empty texts, and a type with no branch here
// keeps all four texts empty.
AdmFieldDefaults AdmFormatFieldDefaults(const QvrFolderField& f) {
  AdmFieldDefaults d;
  // These qualifiers mark an integer as a date or time. Their branch has to come before the plain
  // 'I' and 'N' branches, which would otherwise show such values as bare numbers.
  const bool dateI = f.type == 'I' && (f.qual == 'C' || f.qual == 'Z' || f.qual == 'D');
  const bool dateN = f.type == 'N' && (f.qual == 'D' || f.qual == 'T');
  if (f.type == 'A' || f.type == 'C' || f.type == 'T') {
    d.value1 = folder_lines::orEmpty(f.defValue1.s);
  } else if (f.type == 'S') {
    d.value1 = folder_lines::orEmpty(f.defValue1.s);
    d.value2 = folder_lines::orEmpty(f.defValue2.s);
  } else if (f.type == 'B') {
    // The lowest 64-bit value means no lower bound and the highest no upper bound. Each is blank
    // only on its own side.
    auto at = [](int64_t v, int64_t none) { return v == none ? std::string() : folder_lines::decimal(v); };
    d.value1 = at(f.defValue1.b, INT64_MIN);
    d.minimum = at(f.range.b.min, INT64_MIN);
    d.value2 = at(f.defValue2.b, INT64_MAX);
    d.maximum = at(f.range.b.max, INT64_MAX);
  } else if (f.type == 'D') {
    const int decimals = f.range.d.decimalPtPos;
    // The comparison is exact: -1000000000.0 is blank as a lower value and 1000000000.0 as an
    // upper one, while a neighbouring value such as 999999999.0 is shown.
    auto at = [decimals](double v, double none) { return v == none ? std::string() : folder_lines::withDecimals(v, decimals); };
    d.value1 = at(f.defValue1.d, -1000000000.0);
    d.minimum = at(f.range.d.min, -1000000000.0);
    d.value2 = at(f.defValue2.d, 1000000000.0);
    d.maximum = at(f.range.d.max, 1000000000.0);
  } else if (dateI || dateN) {
    // A 16-bit date or time counts from 1 upwards: its largest value is 65535.
    const char type = f.qual;
    const std::string format = folder_lines::fixed(f.dateFmt);
    const int64_t largest = dateI ? INT32_MAX : UINT16_MAX;
    // Zero is blank everywhere, but the largest value only as the maximum: with a 16-bit field,
    // 65535 gives an empty maximum, while the same number as a default is formatted.
    auto at = [&](int64_t v, bool isMax) {
      return v == 0 || (isMax && v == largest) ? std::string() : folder_lines::dateText(v, format.c_str(), type);
    };
    // The 16-bit kind is read as unsigned, here and for the defaults below. A stored -25536 is
    // thus treated as 40000 and not as a negative date.
    const int64_t min = dateI ? static_cast<int32_t>(f.range.i.min) : static_cast<uint16_t>(f.range.i.min);
    const int64_t max = dateI ? static_cast<int32_t>(f.range.i.max) : static_cast<uint16_t>(f.range.i.max);
    d.value1 = at(dateI ? f.defValue1.i : static_cast<uint16_t>(f.defValue1.n), false);
    d.value2 = at(dateI ? f.defValue2.i : static_cast<uint16_t>(f.defValue2.n), false);
    d.minimum = at(min, false);
    d.maximum = at(max, true);
    d.dateDefault = AdmFormatDateDefault(f.dateDefArg, f.dateDefType);
    d.dateFormat = format;
    d.displayDateFormat = folder_lines::fixed(f.dsplDateFmt);
  } else if (f.type == 'I') {
    // Two values count as no lower bound, the smallest 32-bit number and the one above it. The
    // upper side has only one.
    auto low = [](int32_t v) { return v == -2147483647 || v == INT32_MIN ? std::string() : folder_lines::decimal(v); };
    auto high = [](int32_t v) { return v == INT32_MAX ? std::string() : folder_lines::decimal(v); };
    d.value1 = low(f.defValue1.i);
    d.minimum = low(static_cast<int32_t>(f.range.i.min));
    d.value2 = high(f.defValue2.i);
    d.maximum = high(static_cast<int32_t>(f.range.i.max));
  } else if (f.type == 'N') {
    // The same rule for 16 bits: -32768 and -32767 are blank as lower values, 32767 as an upper
    // one.
    auto low = [](int16_t v) { return v == -32767 || v == INT16_MIN ? std::string() : folder_lines::decimal(v); };
    auto high = [](int16_t v) { return v == INT16_MAX ? std::string() : folder_lines::decimal(v); };
    d.value1 = low(f.defValue1.n);
    d.minimum = low(static_cast<int16_t>(f.range.i.min));
    d.value2 = high(f.defValue2.n);
    d.maximum = high(static_cast<int16_t>(f.range.i.max));
  }
  return d;
}

// With an old record, a line is marked, and given the old text, only when its value differs;
// without one nothing is marked. The group and application lines at the end are never marked.
void AdmReportFolderGeneral(const QvrFolderInfo* folder, int leaveOutGroups, const char* applName,
                            const char* applGroupName, const QvrFolderInfo* old) {
  if (folder == nullptr || folder_lines::stopped()) return;
  AdmReportText(63543, nullptr, 0, nullptr);
  const std::string description = folder_lines::fixed(folder->description);
  const std::string oldDescription = old != nullptr ? folder_lines::fixed(old->description) : "";
  const bool descChanged = old != nullptr && description != oldDescription;
  AdmReportText(63544, description.c_str(), descChanged ? 1 : 0, descChanged ? oldDescription.c_str() : nullptr);
  const int type = folder_lines::folderTypeText(folder->annSearch);
  // The text ids are compared, not the flags, so a changed bit that leads to the same text does
  // not mark the line: 0x48 and 0x4C both give 63388.
  const bool typeChanged = old != nullptr && folder_lines::folderTypeText(old->annSearch) != type;
  const std::string oldType = typeChanged ? folder_lines::text(folder_lines::folderTypeText(old->annSearch)) : "";
  AdmReportTextId(63545, type, typeChanged ? 1 : 0, typeChanged ? oldType.c_str() : nullptr);
  // Bit 0x10 alone decides between the two texts.
  auto notes = [](const QvrFolderInfo* f) { return (f->annSearch & 0x10) != 0 ? 63458 : 63459; };
  const bool notesChanged = old != nullptr && notes(old) != notes(folder);
  const std::string oldNotes = notesChanged ? folder_lines::text(notes(old)) : "";
  AdmReportTextId(63925, notes(folder), notesChanged ? 1 : 0, notesChanged ? oldNotes.c_str() : nullptr);
  if (leaveOutGroups != 0) return;
  AdmServerNode* node = AdmReportServerNode();
  bool written = false;
  for (uint16_t i = 0; folder->groups != nullptr && i < folder->groupCount; ++i) {
    const std::string name = folder_lines::fixed(folder->groups[i].name);
    AdmApplGroupNode* entry = folder_lines::listedGroup(node, name.c_str());
    if (entry == nullptr) continue;
    // The tree may not have the group's applications yet, so they are loaded on first need. If the
    // list is still empty afterwards, only the group line is written.
    if (entry->apps.empty()) AdmLoadApplGroupDetails(entry);
    AdmReportSpacer();
    AdmReportText(63546, entry->name.c_str(), 0, nullptr);
    for (const AdmApplNode& app : entry->apps) AdmReportText(63547, app.name.c_str(), 0, nullptr);
    written = true;
  }
  // When no group of the folder was found in the tree, the names given by the caller are written
  // instead. The application name is used only together with a group name.
  if (!written) {
    AdmReportSpacer();
    AdmReportText(63546, folder_lines::orEmpty(applGroupName), 0, nullptr);
    AdmReportText(63547, applGroupName != nullptr ? folder_lines::orEmpty(applName) : "", 0, nullptr);
  }
}

int AdmReportFolderPermRows(const QvrFolderInfo* folder, AdmServerNode* node) {
  if (folder == nullptr || folder_lines::stopped()) return 0;
  // Has to come before the holders are loaded, because the session and the handle are both taken
  // from the report's current node. The named object keeps the override in force until the method
  // returns.
  AdmReportNodeOverride override(node);
  if (int error = folder_lines::loadFolderHolders(folder); error != 0) return error;
  if (folder_lines::stopped()) return 0;
  AdmReportText(63577, nullptr, 0, nullptr);
  // The columns get fixed widths, worked out from the whole text tables, so that the rows line up
  // whatever permissions a holder has.
  const int firstWidth = AdmPermTextsWidth(folder_lines::kFolderPermsFirst), secondWidth = AdmPermTextsWidth(folder_lines::kFolderPermsSecond);
  const std::string yes = folder_lines::text(63458), no = folder_lines::text(63459);
  const int yesNoWidth = static_cast<int>(std::max(yes.size(), no.size()));
  for (const AdmFolderHolder& h : AdmFolderHolders()) {
    // Hit limits below -1 mark a holder that gets no row. Of the rest, -1 and 0 are shown as texts
    // and a positive limit as its number.
    if (h.hits < -1) continue;
    const std::string first = AdmPermTexts(folder_lines::kFolderPermsFirst, h.perms), second = AdmPermTexts(folder_lines::kFolderPermsSecond, h.perms);
    const std::string hitsText = h.hits == -1 ? folder_lines::text(64095) : h.hits == 0 ? folder_lines::text(64096) : std::string();
    // The field gets the address of this variable, so it has to live until the row is written.
    const long hits = h.hits;
    const AdmReportField hitsField = h.hits > 0 ? AdmReportField{&hits, 1, kAdmFieldLong, 0}
                                                : AdmTextField(hitsText.c_str(), static_cast<int>(hitsText.size()));
    AdmReportValues5(63578, AdmTextField(h.name.c_str(), 21), AdmTextField(first.c_str(), firstWidth),
                     AdmTextField(((h.perms & folder_lines::kOwnFieldSettings) != 0 ? yes : no).c_str(), yesNoWidth),
                     AdmTextField(second.c_str(), secondWidth), hitsField, 0);
  }
  return AdmReportError();
}

int AdmReportFolderPermissions(const QvrFolderInfo* folder, int leaveOutRows, AdmServerNode* node) {
  if (folder == nullptr || folder_lines::stopped()) return 0;
  AdmReportText(63548, nullptr, 0, nullptr);
  // Leaving out the rows still writes the heading and asks the server nothing.
  return leaveOutRows != 0 ? AdmReportError() : AdmReportFolderPermRows(folder, node);
}

// Writes the field settings once for each holder that has settings of its own. The folder's
// defaults come from the record passed in; for the other holders the folder definition is
// requested again as that holder sees it.
int AdmReportFolderFieldInfo(const QvrFolderInfo* folder, int withDetails, AdmServerNode* node) {
  if (folder == nullptr || folder_lines::stopped()) return 0;
  AdmReportNodeOverride override(node);
  if (int error = folder_lines::loadFolderHolders(folder); error != 0) return error;
  if (folder_lines::stopped()) return 0;
  // The list callback removed the own-settings bit from the first holder, so the folder record
  // decides whether the defaults are shown. The change stays in the shared list and is what a
  // later permission section would print.
  AdmFolderHolders().front().perms = folder->perm.perms;
  AdmReportText(63553, nullptr, 0, nullptr);
  QvrSession* session = folder_lines::reportSession();
  for (const AdmFolderHolder& h : AdmFolderHolders()) {
    if ((h.perms & folder_lines::kOwnFieldSettings) == 0) continue;
    QvrFolderInfo* view = nullptr;
    // The first holder is recognised by its address, so the list must not grow or be reordered
    // inside this loop.
    if (&h != &AdmFolderHolders().front()) {
      // For the user who is logged on, the session's ready-made list is the selector. For another
      // holder it is built from the id, for example " IN( 42 )" for id 42.
      const bool self = session != nullptr && session->logonInfo != nullptr && h.id == session->logonInfo->uid &&
                        session->logonInfo->inList != nullptr;
      const std::string selector = self ? std::string(session->logonInfo->inList) : " IN( " + std::to_string(h.id) + " )";
      QvrReqRc rc;
      {
        AdmBusyScope busy(64035);
        rc = QvrReq_GetFolderDefinition(session, folder->fid, selector.c_str(), &view);
      }
      // Cancelling is not an error: the stop flag silences the writers that follow and the answer
      // is 0.
      if (rc == QVR_RC_CANCELLED) {
        AdmReport().stop = 1;
        QvrReq_FreeFolderInfo(view);
        return 0;
      }
      // A successful return code without a definition is reported as a general failure.
      if (rc != QVR_RC_OK || view == nullptr) {
        QvrReq_FreeFolderInfo(view);
        AdmCheckServerRc(rc != QVR_RC_OK ? rc : QVR_RC_FAILURE, folder_lines::fixed(folder->name).c_str(), 62164, 62163, session);
        return 1;
      }
    }
    // For the first holder view is still null, so the caller's own record is shown, and it is not
    // the one freed below.
    const QvrFolderInfo* shown = view != nullptr ? view : folder;
    AdmReportSpacer();
    AdmReportText(63554, h.name.c_str(), 0, nullptr);
    for (uint16_t i = 0; shown->fields != nullptr && i < shown->fieldCount; ++i)
      folder_lines::writeFieldSettings(shown->fields[i], withDetails != 0);
    QvrReq_FreeFolderInfo(view);
    if (folder_lines::stopped()) break;
  }
  return AdmReportError();
}

// Lists the fields from the folder record alone, without a server request.
void AdmReportFolderFieldList(const QvrFolderInfo* folder) {
  if (folder == nullptr || folder_lines::stopped()) return;
  AdmReportText(63549, nullptr, 0, nullptr);
  for (uint16_t i = 0; folder->fields != nullptr && i < folder->fieldCount; ++i) {
    const QvrFolderField& f = folder->fields[i];
    AdmReportText(63550, folder_lines::fixed(f.name).c_str(), 0, nullptr);
    AdmReportTextId(63551, folder_lines::fieldTypeText(f), 0, nullptr);
    AdmReportTextId(63737, folder_lines::mapTypeText(f.mapType), 0, nullptr);
    AdmReportText(63552, folder_lines::fixed(f.description).c_str(), 0, nullptr);
  }
}

// Works in two passes: the first finds the column widths, the second writes a row for each field,
// group and mapped group field.
void AdmReportFolderFieldMap(const QvrFolderInfo* folder) {
  if (folder == nullptr || folder_lines::stopped()) return;
  AdmReportText(63569, nullptr, 0, nullptr);
  AdmReportText(63570, nullptr, 0, nullptr);
  AdmServerNode* node = AdmReportServerNode();
  // The mapped field of a group: from the folder's record of the group, or
  // the tree's copy when the record carries no fields.
  auto groupFieldName = [node](const QvrAppGroupInfo& g, uint16_t index) -> std::string {
    // An index beyond the record's fields also falls through to the tree's copy. If that has no
    // such field either, the name is empty and the row is still written.
    if (g.fields != nullptr && index < g.fieldCount) return folder_lines::fixed(g.fields[index].name);
    if (AdmApplGroupNode* entry = folder_lines::listedGroup(node, folder_lines::fixed(g.name).c_str()); entry != nullptr && index < entry->fields.size())
      return entry->fields[index].name;
    return {};
  };
  size_t fieldWidth = 0, groupWidth = 0, groupFieldWidth = 0;
  for (uint16_t i = 0; folder->fields != nullptr && i < folder->fieldCount; ++i)
    fieldWidth = std::max(fieldWidth, folder_lines::fixed(folder->fields[i].name).size());
  for (uint16_t g = 0; folder->groups != nullptr && g < folder->groupCount; ++g) {
    const QvrAppGroupInfo& group = folder->groups[g];
    groupWidth = std::max(groupWidth, folder_lines::fixed(group.name).size());
    for (uint16_t k = 0; group.fields != nullptr && k < group.fieldCount; ++k)
      groupFieldWidth = std::max(groupFieldWidth, folder_lines::fixed(group.fields[k].name).size());
    // The tree's names count for the width as well, since groupFieldName may take a name from
    // there.
    if (AdmApplGroupNode* entry = folder_lines::listedGroup(node, folder_lines::fixed(group.name).c_str()))
      for (const AdmApplGroupField& f : entry->fields) groupFieldWidth = std::max(groupFieldWidth, f.name.size());
  }
  for (uint16_t i = 0; folder->fields != nullptr && i < folder->fieldCount; ++i) {
    const std::string fieldName = folder_lines::fixed(folder->fields[i].name);
    for (uint16_t g = 0; folder->groups != nullptr && g < folder->groupCount; ++g) {
      const QvrAppGroupInfo& group = folder->groups[g];
      const std::string groupName = folder_lines::fixed(group.name);
      if (folder_lines::listedGroup(node, groupName.c_str()) == nullptr) continue;
      // The maps run parallel to the groups and their entries to the folder's fields:
      // maps[g].entries[i] belongs to group g and field i. A map shorter than the field list gives
      // no row for the fields beyond it.
      if (folder->maps == nullptr || i >= folder->maps[g].count || folder->maps[g].entries == nullptr) continue;
      const QvrFolderFieldMap& map = folder->maps[g].entries[i];
      // A field can be mapped to two fields of a group and then gets two rows. Index 0 is a real
      // field; only QVR_FIELD_NONE means unmapped.
      for (uint16_t index : {map.index1, map.index2}) {
        if (index == QVR_FIELD_NONE) continue;
        const std::string mapped = groupFieldName(group, index);
        AdmReportValues3(63571, AdmTextField(fieldName.c_str(), static_cast<int>(fieldWidth)),
                         AdmTextField(groupName.c_str(), static_cast<int>(groupWidth)),
                         AdmTextField(mapped.c_str(), static_cast<int>(groupFieldWidth)), 0);
      }
    }
  }
}

// Writes the folder's own permissions first, then applications and permissions for each group that
// the tree lists. The first error ends the section, and the remaining groups are not written.
int AdmReportFolderApplGroupPerms(const QvrFolderInfo* folder) {
  if (folder == nullptr || folder_lines::stopped()) return 0;
  AdmReportText(63548, nullptr, 0, nullptr);
  // No node is passed, so the ids are resolved against the report's current node, the same one the
  // groups are looked up in below.
  if (int error = AdmReportFolderPermRows(folder, nullptr); error != 0 || folder_lines::stopped()) return error;
  AdmReportText(63572, nullptr, 0, nullptr);
  AdmServerNode* node = AdmReportServerNode();
  bool found = false;
  for (uint16_t g = 0; folder->groups != nullptr && g < folder->groupCount; ++g) {
    const QvrAppGroupInfo& group = folder->groups[g];
    const std::string name = folder_lines::fixed(group.name);
    AdmApplGroupNode* entry = folder_lines::listedGroup(node, name.c_str());
    if (entry == nullptr) continue;
    found = true;
    AdmReportSpacer();
    AdmReportText(63573, name.c_str(), 0, nullptr);
    AdmReportText(63574, nullptr, 0, nullptr);
    // The names come from the folder record, but a blank line is written instead if either the
    // record or the tree entry has no applications.
    if (entry->apps.empty() || group.apps == nullptr || group.appCount == 0) {
      AdmReportText(63575, "", 0, nullptr);
    } else {
      for (uint16_t a = 0; a < group.appCount; ++a) AdmReportText(63575, folder_lines::fixed(group.apps[a].name).c_str(), 0, nullptr);
    }
    AdmReportText(63576, nullptr, 0, nullptr);
    if (int error = folder_lines::reportFolderGroupPermRows(group); error != 0) return error;
    if (folder_lines::stopped()) return 0;
  }
  // With no listed group the headings are still written, with empty names, so the section keeps
  // its form.
  if (!found) {
    AdmReportSpacer();
    AdmReportText(63573, "", 0, nullptr);
    AdmReportText(63574, nullptr, 0, nullptr);
    AdmReportText(63575, "", 0, nullptr);
  }
  return AdmReportError();
}
