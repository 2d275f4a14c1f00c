/*
 * Writes change reports on users, groups, printers, storage sets and other objects to a report
 * file, then sends that file to the server's message log. A report function makes a ReportFile,
 * which opens and heads the file, writes its sections through the state behind AdmReport(), and
 * returns 0 or an error code; the closing text goes out when the ReportFile is destroyed.
 * AdmSendChangeReport must come after that: it opens the finished file at the same path, feeds it
 * to the log call in pieces through AdmOnChangeReportData, and deletes it.
 */
#include "tav/admin/change_report.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tav/admin/pending_perms.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"

namespace {

constexpr int kTextWriteFailed = 62058;
constexpr const char* kSourceName = "Qvradmin";
// Size in bytes of the largest piece that AdmOnChangeReportData hands over in one call.
constexpr size_t kDataPiece = 32000;

// Text ids for one kind of report: ReportFile prints heading when it opens the file and closing
// just before it closes it.
struct Header {
  int heading, date, third, closing;
};
constexpr Header kUserHeader{63473, 63474, 63475, 63476};
constexpr Header kGroupHeader{63477, 63478, 63479, 63480};
constexpr Header kStorageSetHeader{63489, 63490, 63491, 63492};
constexpr Header kPrinterHeader{63497, 63498, 63499, 63500};
constexpr Header kApplGroupHeader{63485, 63486, 63487, 63488};
constexpr Header kApplHeader{63481, 63482, 63483, 63484};
constexpr Header kFolderHeader{63493, 63494, 63495, 63496};

// The report file of one writer: made, opened with its converter and headed
// when constructed; closed with the kind's closing text when destroyed.
class ReportFile {
 public:
  // Appending, the report goes on in the file at the report path.
  explicit ReportFile(const Header& header, bool append = false) : header_(header) {
    AdmReportState& r = AdmReport();
    r.stop = 0;
    // Carriage control is shared state, so the old value is kept here and put back by the
    // destructor, even when the open below fails.
    savedCarriageControl_ = r.carriageControl;
    r.carriageControl = 0;
    if (!append) AdmReportUseTempFile();
    AdmReportSetLineCount(0);
    // Cleared before the open so that the destructor closes just a converter set up for this
    // report, not a stale pointer.
    r.converter = nullptr;
    if (!AdmReportOpen(append)) return;
    open_ = true;
    AdmReportConvertToUtf8();
    AdmReportHeading(header.heading, AdmReportDateText());
  }
  ~ReportFile() {
    AdmReportState& r = AdmReport();
    if (open_) {
      // The closing text has to go out while the file is still open, and the converter is released
      // after the close because written text may pass through it.
      AdmReportText(header_.closing, nullptr, 0, nullptr);
      AdmReportClose();
    }
    if (r.converter != nullptr) Uconv_Close(r.converter);
    r.converter = nullptr;
    r.carriageControl = savedCarriageControl_;
  }
  ReportFile(const ReportFile&) = delete;
  ReportFile& operator=(const ReportFile&) = delete;
  bool open() const { return open_; }
  // The writer's result: 0 when every line went out.
  int result(int sections) const { return sections != 0 ? sections : AdmReportError(); }

 private:
  Header header_;
  int savedCarriageControl_ = 1;
  bool open_ = false;
};

const char* yesNo(bool on) { return AdmLoadText(on ? 63458 : 63459); }

// One line per bit: Yes or No now, and, unless the holder is new, what it
// was as loaded, the line marked when the two differ.
void bitLines(const int* texts, const uint32_t* bits, size_t n, uint32_t now, uint32_t loaded, bool isNew) {
  for (size_t i = 0; i < n; ++i) {
    // A mask may hold several bits and counts as on when all of them are set: with mask 6, a value
    // of 2 gives No and a value of 6 or 7 gives Yes.
    const bool on = (now & bits[i]) == bits[i];
    // Copied into a string so that the second yesNo call below cannot disturb this text.
    const std::string value = yesNo(on);
    if (isNew) {
      AdmReportText(texts[i], value.c_str(), 1, nullptr);
    } else {
      const bool was = (loaded & bits[i]) == bits[i];
      const std::string old = yesNo(was);
      // With now 7 and loaded 1, mask 6 prints a marked Yes with the old No, while mask 1 prints
      // an unmarked Yes without an old value.
      AdmReportText(texts[i], value.c_str(), on != was ? 1 : 0, on != was ? old.c_str() : nullptr);
    }
  }
}

// The permission-change sections of an updated user or group.
void applGroupPermChanges(int mode) {
  std::vector<AdmPendingApplGroupPerm>& list = AdmApplGroupPermList();
  bool removed = false;
  // Deleted entries get no block of their own below; a single one is enough to mark the section's
  // heading line.
  for (const AdmPendingApplGroupPerm& p : list) removed = removed || p.state == kAdmPendingDelete;
  AdmReportSpacer();
  AdmReportText(63600, "", removed ? 1 : 0, nullptr);
  for (const AdmPendingApplGroupPerm& p : list) {
    if (p.state == kAdmPendingDelete || p.record == nullptr) continue;
    // An entry that did not exist before has no old values to compare with, so its lines are
    // marked and carry no old text.
    const bool isNew = mode == kAdmSheetUpdate && p.exists == 0;
    AdmReportSpacer();
    AdmReportText(63711, p.record->name, isNew ? 1 : 0, nullptr);
    AdmReportText(64202, nullptr, 0, nullptr);
    // The text and mask arrays are matched by position, so an entry added to one needs its partner
    // in the other and a new count in the bitLines call.
    const int idTexts[] = {64203, 64204, 64205};
    const uint32_t idBits[] = {6, 1, 8};
    bitLines(idTexts, idBits, 3, p.record->perm.idPerms, p.idPermsLoaded, isNew);
    AdmReportText(64193, nullptr, 0, nullptr);
    const int docTexts[] = {64194, 64195, 64196, 64197, 64198, 64199, 64200};
    const uint32_t docBits[] = {1, 16, 32, 64, 2, 4, 8};
    bitLines(docTexts, docBits, 7, p.record->perm.docPerms, p.docPermsLoaded, isNew);
    AdmReportText(64201, nullptr, 0, nullptr);
    const int annTexts[] = {64194, 64198, 64197, 64199, 64200};
    const uint32_t annBits[] = {1, 2, 64, 4, 8};
    bitLines(annTexts, annBits, 5, p.record->perm.annPerms, p.annPermsLoaded, isNew);
    AdmReportSpacer();
    const std::string now = p.record->perm.qRestrict != nullptr ? p.record->perm.qRestrict : "";
    // A missing restriction, now or as loaded, is compared as an empty string, so going from none
    // to empty is no change.
    const std::string loaded = p.restrictLoaded.value_or("");
    const bool changed = isNew || now != loaded;
    AdmReportText(63715, now.c_str(), changed ? 1 : 0, changed && !isNew ? loaded.c_str() : nullptr);
  }
}

void folderPermChanges(int mode) {
  std::vector<AdmPendingFolderPerm>& list = AdmFolderPermList();
  bool removed = false;
  for (const AdmPendingFolderPerm& p : list) removed = removed || p.state == kAdmPendingDelete;
  AdmReportSpacer();
  AdmReportText(63548, "", mode == kAdmSheetUpdate && removed ? 1 : 0, nullptr);
  for (const AdmPendingFolderPerm& p : list) {
    if (p.state == kAdmPendingDelete || p.record == nullptr) continue;
    const bool isNew = mode == kAdmSheetUpdate && p.exists == 0;
    AdmReportSpacer();
    AdmReportText(64130, p.record->name, isNew ? 1 : 0, nullptr);
    AdmReportText(64217, nullptr, 0, nullptr);
    const int texts1[] = {64218, 64219, 64220};
    const uint32_t bits1[] = {6, 1, 8};
    bitLines(texts1, bits1, 3, p.record->perm.perms, p.permsLoaded, isNew);
    AdmReportText(64221, nullptr, 0, nullptr);
    // These masks test the same perms word as the group above; its 0x10 bit is in neither table
    // and gets its own line at the end of the block.
    const int texts2[] = {64222, 64223, 64224};
    const uint32_t bits2[] = {32, 64, 128};
    bitLines(texts2, bits2, 3, p.record->perm.perms, p.permsLoaded, isNew);
    AdmReportSpacer();
    // The hit limit goes through AdmIdText, so 0 and -1 print as texts and not as digits.
    const std::string hits = AdmIdText(static_cast<int32_t>(p.record->perm.hits));
    const std::string hitsLoaded = AdmIdText(static_cast<int32_t>(p.hitsLoaded));
    const bool hitsChanged = isNew || p.record->perm.hits != p.hitsLoaded;
    AdmReportText(64132, hits.c_str(), hitsChanged ? 1 : 0, hitsChanged && !isNew ? hitsLoaded.c_str() : nullptr);
    const bool bit = (p.record->perm.perms & 0x10) != 0;
    const bool bitLoaded = (p.permsLoaded & 0x10) != 0;
    const std::string was = yesNo(bitLoaded);
    AdmReportText(64133, yesNo(bit), isNew || bit != bitLoaded ? 1 : 0, !isNew && bit != bitLoaded ? was.c_str() : nullptr);
  }
}

// The permission sections of a user or group report.
int permissionSections(int mode, int32_t id, int applGroupRefused, int folderRefused) {
  // An empty list prints no section. In update mode the pending list itself is the source and is
  // freed once printed, so callers cannot use it afterwards; in other modes the section is written
  // from the id, and a nonzero result ends the report there.
  if (!AdmApplGroupPermList().empty()) {
    if (applGroupRefused != 0) AdmFreeApplGroupPermList();
    if (mode == kAdmSheetUpdate) {
      applGroupPermChanges(2);
      AdmFreeApplGroupPermList();
    } else if (const int rc = AdmReportIdApplGroupPerms(id); rc != 0) {
      return rc;
    }
  }
  if (!AdmFolderPermList().empty()) {
    if (folderRefused != 0) AdmFreeFolderPermList();
    if (mode == kAdmSheetUpdate) {
      folderPermChanges(2);
      AdmFreeFolderPermList();
    } else if (const int rc = AdmReportIdFolderPerms(id); rc != 0) {
      return rc;
    }
  }
  return 0;
}

// Null and empty count as equal, so a field going from null to "" is not marked as changed.
bool differs(const char* a, const char* b) { return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") != 0; }

// The file being sent, shared between AdmSendChangeReport, which sets and clears it, and
// AdmOnChangeReportData, which reads from it.
std::FILE*& openReport() {
  static std::FILE* file = nullptr;
  return file;
}

}  // namespace

std::string AdmChangeReportAuthorityText(uint16_t bits) {
  // The first match of 0x04, 0x08 and 0x10 picks the leading text, so bits 0x0C give the text for
  // 0x04; with none of them set the last text is used.
  std::string text = GuiLoadTextString((bits & 0x04) != 0   ? 63515
                                       : (bits & 0x08) != 0 ? 63516
                                       : (bits & 0x10) != 0 ? 63517
                                                            : 63518);
  if ((bits & (0x20 | 0x40 | 0x01 | 0x02)) != 0) {
    const std::string joiner = GuiLoadTextString(64228);
    const size_t dash = joiner.find('-');
    // Keeps the joiner from one character before its dash: for "x - " the dash is at 2, and " - "
    // is appended. A dash at position 0 has nothing before it, so the whole joiner is taken.
    if (dash != std::string::npos) text += joiner.substr(dash > 0 ? dash - 1 : 0);
  }
  if ((bits & 0x20) != 0) text += GuiLoadTextString(64226);
  if ((bits & 0x40) != 0) text += GuiLoadTextString(64227);
  if ((bits & 0x01) != 0) text += GuiLoadTextString(63520);
  if ((bits & 0x02) != 0) text += GuiLoadTextString(63521);
  // Drops a separator left at the end: "A, " has its comma second to last and is cut to "A".
  if (text.size() >= 2 && text[text.size() - 2] == ',') text.resize(text.size() - 2);
  return text;
}

std::string AdmIdText(int32_t id) {
  // The ids -1 and 0 have texts of their own; other ids print in decimal, so 12 gives "12".
  if (id == -1) return GuiLoadTextString(64095);
  if (id == 0) return GuiLoadTextString(64096);
  return std::to_string(id);
}

int AdmChangeReport(AdmServerNode* node, QvrUserEntry* user, int mode, const char* oldGroups,
                    const QvrUserFields* oldUser, int idPermsChanged, const std::vector<AdmOldIdHolder>* oldHolders,
                    int membershipsChanged, int applGroupRefused, int folderRefused) {
  QvrUserFields* fields = user != nullptr ? QvrCs_GetUserFields(user) : nullptr;
  if (fields == nullptr) return 1;
  ReportFile file(kUserHeader);
  if (!file.open()) return 1;
  const std::string authority = AdmChangeReportAuthorityText(fields->authority);
  const int32_t uid = QvrCs_GetUserUid(user);
  // Without the old fields there is nothing to compare, so an update then prints the plain user
  // lines. The permission sections below still go by mode alone.
  const bool update = mode == kAdmSheetUpdate && oldUser != nullptr;
  if (update) {
    AdmReportValue(64174, fields->userId, kAdmFieldText, 20, differs(fields->userId, oldUser->userId) ? 1 : 0,
                   oldUser->userId);
    AdmReportValue(64175, &uid, kAdmFieldLong, 1, 0, nullptr);
    const bool changed = fields->authority != oldUser->authority;
    const std::string old = AdmChangeReportAuthorityText(oldUser->authority);
    AdmReportText(64126, authority.c_str(), changed ? 1 : 0, changed ? old.c_str() : nullptr);
    AdmReportUserDetails(fields, oldUser);
  } else {
    AdmReportValues2(64125, AdmTextField(fields->userId, 20), {&uid, 5, kAdmFieldLong, 0}, 0);
    AdmReportText(64126, authority.c_str(), 0, nullptr);
    AdmReportUserDetails(fields, nullptr);
  }
  // Sections run in order and the first nonzero code skips the rest; the file still gets its
  // closing text.
  int rc = AdmReportUserIdPerms(node, user, idPermsChanged, oldHolders);
  if (rc == 0) rc = AdmReportUserGroups(user, update && membershipsChanged != 0 ? 1 : 0, oldGroups);
  if (rc == 0) rc = permissionSections(mode, uid, applGroupRefused, folderRefused);
  return file.result(rc);
}

int AdmGroupChangeReport(AdmServerNode*, QvrGroupEntry* group, int mode, const char* oldMembers,
                         const QvrGroupFields* oldGroup, int membersChanged, int applGroupRefused, int folderRefused) {
  QvrGroupFields* fields = nullptr;
  if (group != nullptr) QvrCs_GetGroupFields(group, &fields);
  // Catches both a null group and a lookup that left the pointer unset, before a report file is
  // made.
  if (fields == nullptr) return 1;
  ReportFile file(kGroupHeader);
  if (!file.open()) return 1;
  const int32_t gid = QvrCs_GetGroupGid(group);
  const bool update = mode == kAdmSheetUpdate && oldGroup != nullptr;
  int rc = 0;
  if (update) {
    AdmReportValue(64176, fields->name, kAdmFieldText, 20, differs(fields->name, oldGroup->name) ? 1 : 0,
                   oldGroup->name);
    AdmReportValue(64177, &gid, kAdmFieldLong, 1, 0, nullptr);
    rc = AdmReportGroupGeneral(group, oldGroup, membersChanged, oldMembers);
  } else {
    AdmReportValues5(63692, AdmTextField(fields->name, 20), {&gid, 1, kAdmFieldLong, 0}, {}, {}, {}, 0);
    rc = AdmReportGroupGeneral(group, nullptr, 0, nullptr);
  }
  if (rc == 0) rc = permissionSections(mode, gid, applGroupRefused, folderRefused);
  return file.result(rc);
}

int AdmPrinterChangeReport(AdmServerNode* node, QvrServerPrinter* printer, int mode, const QvrPrinterFields* old,
                           int permsChanged, const char* oldPerms) {
  if (printer == nullptr) return 1;
  QvrPrinterFields now{};
  QvrCs_GetPrinterFields(printer, &now);
  ReportFile file(kPrinterHeader);
  if (!file.open()) return 1;
  int rc = 0;
  if (mode == kAdmSheetUpdate && old != nullptr) {
    // The old name is passed along just when it differs, so an unchanged name prints as a single
    // plain value.
    const bool renamed = differs(now.name, old->name);
    AdmReportText(63665, now.name, renamed ? 1 : 0, renamed ? old->name : nullptr);
    AdmReportPrinterGeneral(printer, old);
    rc = AdmReportPrinterPerms(node, printer, permsChanged, oldPerms);
  } else {
    AdmReportText(63665, now.name, 0, nullptr);
    AdmReportPrinterGeneral(printer, nullptr);
    rc = AdmReportPrinterPerms(node, printer, 0, nullptr);
  }
  return file.result(rc);
}

int AdmStorageSetChangeReport(const char* name, const QvrStorageSetInfo* old, AdmServerNode* node, int mode) {
  if (name == nullptr || node == nullptr) return 1;
  const AdmStorageSetNode* cached = nullptr;
  // The loop does not stop at a match, so with duplicate names the last one is used. With no match
  // the report holds just the name line.
  for (const AdmStorageSetNode& s : node->storageSets)
    if (s.name == name) cached = &s;
  ReportFile file(kStorageSetHeader);
  if (!file.open()) return 1;
  const bool update = mode == kAdmSheetUpdate && old != nullptr;
  const bool renamed = update && std::strcmp(old->name, name) != 0;
  AdmReportText(63670, name, renamed ? 1 : 0, renamed ? old->name : nullptr);
  if (cached != nullptr) {
    QvrStorageSetInfo set{};
    set.sid = cached->sid;
    std::snprintf(set.name, sizeof set.name, "%s", cached->name.c_str());
    std::snprintf(set.description, sizeof set.description, "%s", cached->description.c_str());
    set.loadType = cached->loadType;
    // set.nodes points into this local copy, so it must stay alive and unresized until both
    // section writers have returned.
    std::vector<QvrStorageNodeInfo> nodes = cached->nodes;
    set.nodeCount = static_cast<uint16_t>(nodes.size());
    set.nodes = nodes.empty() ? nullptr : nodes.data();
    AdmFreeStorageNodeList();
    AdmReportStorageSetGeneral(&set, update ? old : nullptr);
    AdmReportStorageNodes(&set, update ? old : nullptr);
    AdmFreeStorageNodeList();
  }
  return file.result(0);
}

int AdmApplGroupChangeReport(const std::function<int()>& body) {
  ReportFile file(kApplGroupHeader);
  if (!file.open()) return 1;
  // The body runs while file is still alive, so its lines land between the heading and the closing
  // text.
  return file.result(body());
}

int AdmApplChangeReport(const std::function<int()>& body, bool append) {
  ReportFile file(kApplHeader, append);
  if (!file.open()) return 1;
  return file.result(body());
}

int AdmFolderChangeReport(const std::function<int()>& body) {
  ReportFile file(kFolderHeader);
  if (!file.open()) return 1;
  return file.result(body());
}

int AdmApplGroupChangeReport(AdmServerNode* node, const QvrAppGroupInfo* group) {
  if (group == nullptr) return 1;
  // The section writers share this node through the report state; it is replaced for this report
  // and put back whether or not the file could be opened.
  AdmServerNode* const savedNode = AdmReport().serverNode;
  if (node != nullptr) AdmReport().serverNode = node;
  // The length is bounded by the array, so a name that fills it without a terminator is not read
  // past its end.
  const std::string name(group->name, strnlen(group->name, sizeof group->name));
  const int rc = AdmApplGroupChangeReport([&] {
    AdmReportText(63579, name.c_str(), 0, nullptr);
    AdmReportApplGroupGeneral(group, nullptr, nullptr);
    AdmReportApplGroupLogging(group);
    AdmReportApplGroupStorage(group, nullptr);
    const int sections = AdmReportApplGroupPermissions(group, node);
    // The fields section is written just when the permission section succeeded.
    if (sections == 0) AdmReportApplGroupFields(group, nullptr);
    return sections;
  });
  AdmReport().serverNode = savedNode;
  return rc;
}

std::function<void(const AdmSentChangeReport&)>& AdmChangeReportSentHook() {
  static std::function<void(const AdmSentChangeReport&)> hook;
  return hook;
}

int AdmOnChangeReportData(void*, void** data, uint32_t* count) {
  static char buffer[kDataPiece];
  std::FILE* file = openReport();
  // The buffer is static, so the piece stays valid after the return until the next call overwrites
  // it. A file of 70000 bytes goes out as 32000, 32000 and 6000, followed by a count of 0.
  const size_t got = file != nullptr ? std::fread(buffer, 1, sizeof buffer, file) : 0;
  *count = static_cast<uint32_t>(got);
  if (got > 0) {
    *data = buffer;
  } else {
    *data = nullptr;
    // After the end, the file is set back to its start, so a further pass over the data would read
    // it from the first byte.
    if (file != nullptr) std::rewind(file);
  }
  return 0;
}

void AdmSendChangeReport(AdmServerNode* node, int index, const char* name, int32_t id, const char* extra,
                         int32_t groupId) {
  const std::string path = AdmReport().path;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  // The path is removed here as well, so a failed open leaves no report behind if the file can be
  // deleted.
  if (file == nullptr) {
    AdmShowError(kTextWriteFailed, {GuiArgText(path.c_str())});
    std::remove(path.c_str());
    return;
  }
  std::fseek(file, 0, SEEK_END);
  const long size = std::ftell(file);
  QvrSession* session = node != nullptr ? node->session : nullptr;
  // An empty report or a missing session sends nothing, but the file is still closed and deleted
  // below.
  if (size > 0 && session != nullptr) {
    if (const auto& hook = AdmChangeReportSentHook()) {
      AdmSentChangeReport sent;
      sent.index = index;
      sent.name = name != nullptr ? name : "";
      sent.id = id;
      sent.hasExtra = extra != nullptr;
      sent.extra = extra != nullptr ? extra : "";
      sent.groupId = groupId;
      std::rewind(file);
      sent.text.resize(static_cast<size_t>(size));
      // The text is cut to the bytes actually read, in case fread returns fewer than the measured
      // size.
      sent.text.resize(std::fread(sent.text.data(), 1, sent.text.size(), file));
      hook(sent);
    }
    // Needed even without a hook, because measuring the size left the position at the end and the
    // callback would find no data.
    std::rewind(file);
    openReport() = file;
    // A local archive records the message in its own System Log too.
    QvrReq_SetOptionBits(session, QVR_OPT_REPORT_ALWAYS);
    const char* text = name != nullptr ? name : "";
    // A groupId of -1 means none. A given groupId takes precedence, and extra is then left out of
    // the message. In these calls a letter precedes each value, 'S' for a string and 'I' for an
    // integer, with 'V' last, so letters and values must be changed together.
    if (groupId != -1) {
      QvrReq_LogMessageWithData(session, index, nullptr, 'N', AdmOnChangeReportData, 'S', text, 'I', id, 'I', groupId,
                                'S', kSourceName, 'I', 2929, 'V');
    } else if (extra != nullptr) {
      QvrReq_LogMessageWithData(session, index, nullptr, 'N', AdmOnChangeReportData, 'S', text, 'S', extra, 'I', id,
                                'S', kSourceName, 'I', 2943, 'V');
    } else {
      QvrReq_LogMessageWithData(session, index, nullptr, 'N', AdmOnChangeReportData, 'S', text, 'I', id, 'S',
                                kSourceName, 'I', 2955, 'V');
    }
    QvrReq_ClearOptionBits(session, QVR_OPT_REPORT_ALWAYS);
    // Cleared before the file is closed, so that a later callback finds null and not a closed
    // file.
    openReport() = nullptr;
  }
  std::fclose(file);
  std::remove(path.c_str());
}
