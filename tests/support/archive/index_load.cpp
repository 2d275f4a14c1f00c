// The index load of a built archive, through the request layer's local load.
#include "tests/support/archive/index_load.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/local/qvrlocal.h"
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/server_records.h"
#include "tav/cs/wire/wire_stream.h"

namespace ostrell::test::archive {
namespace {

// The load program may add rows to every group it loads.
constexpr uint16_t kAddPermission = 0x02;

// Converts one field's text into the member of QvrValue that matches the field type. Number text
// that does not parse becomes 0. String values point into buffers owned by texts, so texts must
// outlive every value made here.
QvrValue parseValue(char type, const std::string& text, std::vector<std::unique_ptr<char[]>>& texts) {
  QvrValue v{};
  switch (type) {
    case 'B': v.b = std::strtoll(text.c_str(), nullptr, 10); break;
    case 'D': v.d = std::strtod(text.c_str(), nullptr); break;
    case 'I': v.i = static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10)); break;
    case 'N': v.n = static_cast<int16_t>(std::strtol(text.c_str(), nullptr, 10)); break;
    default: {
      // The copy includes the terminating zero. When texts grows, only the unique_ptr objects move
      // and the character buffers stay put, so earlier pointers in v.s remain valid.
      auto copy = std::make_unique<char[]>(text.size() + 1);
      std::memcpy(copy.get(), text.c_str(), text.size() + 1);
      v.s = copy.get();
      texts.push_back(std::move(copy));
    }
  }
  return v;
}

// The value of the group's segment-date field, as a day count for the load's date range.
int64_t segmentDate(const QvrAppGroupInfo& g, const QvrValue* values) {
  // The first field with mask bit 0x04 decides, and later fields with that bit are ignored.
  for (uint16_t f = 0; f < g.fieldCount; ++f) {
    if ((g.fields[f].mask & 0x04) == 0) continue;
    switch (g.fields[f].type) {
      case 'B': return values[f].b;
      case 'I': return values[f].i;
      default: return values[f].n;
    }
  }
  // Without such a field every document counts as date 0, and the load's range becomes 0 to 0.
  return 0;
}

// Returns an empty string on success, otherwise a message. docs must not be empty, because
// locators[0] is read below; loadIndexRows creates a group entry only when it adds a document to
// it.
std::string loadGroup(QvrSession* s, int32_t agid, const std::vector<const DocumentDef*>& docs,
                      const std::string& loadName) {
  QvrAppGroupInfo group{};
  // The local call is nested in the request call, so they are closed in reverse order. Each end
  // call receives the result so far and its return value replaces it.
  QvrReqRc rc = QvrReq_BeginCall(s);
  if (rc != QVR_RC_OK) return "begin call " + std::to_string(rc);
  rc = QvrLocal_BeginCall(s);
  if (rc == QVR_RC_OK) rc = QvrLocal_GetAppGroup(s, agid, &group);
  rc = QvrLocal_EndCall(s, rc);
  rc = QvrReq_EndCall(s, rc);
  if (rc != QVR_RC_OK) {
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
    return "application group " + std::to_string(agid) + ": " + std::to_string(rc);
  }
  // Only this in-memory copy changes, and it is the copy handed to the load.
  group.perm.docPerms |= kAddPermission;

  std::vector<std::unique_ptr<char[]>> texts;
  // All three vectors get their full size before the loop, because the chain keeps pointers into
  // them that a reallocation would invalidate.
  std::vector<std::vector<QvrValue>> values(docs.size());
  std::vector<QvrDocLocator> locators(docs.size());
  std::vector<QvrDocChain> chain(docs.size());
  // The inverted start values let the first document set both ends. Dates 19002, 19000 and 19001
  // give low 19000 and high 19002.
  int64_t low = INT64_MAX, high = INT64_MIN;
  for (size_t i = 0; i < docs.size(); ++i) {
    const DocumentDef& d = *docs[i];
    // Fields for which the document has no text keep the zeroed value from resize.
    values[i].resize(group.fieldCount);
    for (uint16_t f = 0; f < group.fieldCount && f < d.values.size(); ++f) {
      values[i][f] = parseValue(group.fields[f].type, d.values[f], texts);
    }
    QvrDocLocator& l = locators[i];
    // Copying at most one byte less than the array leaves its zeroed last byte as terminator, so a
    // longer name is cut.
    std::strncpy(l.objName, d.locator.objectName.c_str(), sizeof l.objName - 1);
    l.off = d.locator.offset;
    l.len = d.locator.length;
    l.compOff = d.locator.compOffset;
    l.compLen = d.locator.compLength;
    l.annot = d.locator.noteFlag;
    l.compType = d.locator.comp;
    l.rid = d.locator.rid;
    l.priNid = static_cast<uint16_t>(d.locator.priNid);
    l.secNid = static_cast<uint16_t>(d.locator.secNid);
    chain[i].doc.values = values[i].data();
    chain[i].doc.locator = &l;
    chain[i].next = i + 1 < docs.size() ? &chain[i + 1] : nullptr;
    const int64_t date = segmentDate(group, values[i].data());
    low = std::min(low, date);
    high = std::max(high, date);
  }
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  load.number = static_cast<uint32_t>(agid);
  // The first document's node ids stand for the whole load.
  load.short1 = static_cast<int16_t>(locators[0].priNid);
  load.short2 = static_cast<int16_t>(locators[0].secNid);
  // With load name L and group 5001 the id is L5001.
  std::snprintf(load.loadId, sizeof load.loadId, "%s%d", loadName.c_str(), agid);
  load.long1 = low;
  load.long2 = high;
  load.long3 = high;
  uint32_t rows = 0;
  rc = QvrReq_LoadIndexRows(s, &group, chain.data(), nullptr, &segment, &load, &rows);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &group);
  if (rc != QVR_RC_OK) return "load into " + std::to_string(agid) + ": " + std::to_string(rc);
  // A good return code is not enough: the reported row count must also match the number of
  // documents.
  if (rows != docs.size()) {
    return "load into " + std::to_string(agid) + ": " + std::to_string(rows) + " of " + std::to_string(docs.size());
  }
  return {};
}

}  // namespace

// Loads every document of the model in model order. The model must be the one write() has filled,
// since the rows take their locators from it.
std::string loadIndexRows(const ArchiveModel& model, const std::filesystem::path& root) {
  std::vector<size_t> all(model.documents.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  return loadIndexRows(model, root, all, "L");
}

// Sorts the chosen documents by group, then loads the groups in ascending id order within one
// logon. Inside a group the caller's order is kept, and an index given twice is loaded twice.
std::string loadIndexRows(const ArchiveModel& model, const std::filesystem::path& root,
                          const std::vector<size_t>& documents, const std::string& loadName) {
  std::map<int32_t, std::vector<const DocumentDef*>> byGroup;
  for (size_t i : documents) {
    // Checked before the logon, so a bad index stops the call before any row is loaded.
    if (i >= model.documents.size()) return "no document " + std::to_string(i);
    byGroup[model.documents[i].agid].push_back(&model.documents[i]);
  }
  QvrHandle* h = nullptr;
  const QvrResult r = QvrCs_Logon("INDEXLOAD", "", kAdminUser, kAdminPassword, 'L', 0, root.c_str(), &h);
  if (r.severity != 0 || h == nullptr) {
    if (h != nullptr) QvrCs_Logoff(h, 0);
    return "logon: severity " + std::to_string(r.severity);
  }
  std::string failure;
  for (const auto& [agid, docs] : byGroup) {
    failure = loadGroup(&h->session, agid, docs, loadName);
    // Leaves the loop instead of returning, so the logoff below also runs after a failure. Groups
    // loaded earlier are not undone here.
    if (!failure.empty()) break;
  }
  QvrCs_Logoff(h, 0);
  return failure;
}

// Loads 30 generated rows into group 5001 on the caller's open session. The cells are filled by
// position, so the group's fields must be string, integer, decimal, small integer, 64-bit integer
// and string, in that order.
std::string loadThirtyInvoices(QvrSession* session) {
  QvrAppGroupInfo invoices{};
  if (QvrReq_BeginCall(session) != QVR_RC_OK) return "begin call";
  if (QvrReq_LocalBeginCall(session) != QVR_RC_OK) {
    QvrReq_EndCall(session, QVR_RC_OK);
    return "local begin call";
  }
  const QvrReqRc got = QvrLocal_GetAppGroup(session, 5001, &invoices);
  QvrReq_LocalEndCall(session, QVR_RC_OK);
  QvrReq_EndCall(session, QVR_RC_OK);
  if (got != QVR_RC_OK) {
    QvrXdr_Free(QvrXdr_AppGroupInfo, &invoices);
    return "application group 5001: " + std::to_string(got);
  }
  invoices.perm.docPerms = 0xFF;
  constexpr int kRows = 30;
  std::vector<std::vector<QvrValue>> cells(kRows, std::vector<QvrValue>(6));
  // Sized up front because the cells point at the characters inside these strings, which must not
  // move before the load.
  std::vector<std::string> accounts(kRows);
  std::string app = "INVTXT";
  std::vector<QvrDocLocator> locators(kRows);
  std::vector<QvrDocChain> chain(kRows);
  for (int i = 0; i < kRows; ++i) {
    // The values repeat in short cycles so that expected results can be computed. Row 7 gets A-1,
    // 1002, 10.5, 19001 and 1641600007, with object name 7FAA.
    accounts[i] = "A-" + std::to_string(i % 3);
    cells[i][0].s = accounts[i].data();
    cells[i][1].i = 1000 + i % 5;
    cells[i][2].d = i * 1.5;
    cells[i][3].n = static_cast<int16_t>(19000 + i % 3);
    cells[i][4].b = 1641600000 + i;
    cells[i][5].s = app.data();
    std::snprintf(locators[i].objName, sizeof locators[i].objName, "%s", (std::to_string(i) + "FAA").c_str());
    locators[i].off = static_cast<uint32_t>(i);
    locators[i].annot = 'N';
    locators[i].compType = 'N';
    locators[i].priNid = 1;
    chain[i].doc.values = cells[i].data();
    chain[i].doc.locator = &locators[i];
    chain[i].next = i + 1 < kRows ? &chain[i + 1] : nullptr;
  }
  QvrSegmentInfo segment{};
  QvrLoadInfo load{};
  // These bounds match the 19000 + i % 3 dates above and must change together with that formula.
  load.long1 = 19000;
  load.long2 = 19002;
  uint32_t count = 0;
  const QvrReqRc loaded = QvrReq_LoadIndexRows(session, &invoices, chain.data(), nullptr, &segment, &load, &count);
  QvrXdr_Free(QvrXdr_AppGroupInfo, &invoices);
  if (loaded != QVR_RC_OK) return "load: " + std::to_string(loaded);
  if (count != static_cast<uint32_t>(kRows)) return "loaded " + std::to_string(count) + " rows";
  return "";
}

}  // namespace ostrell::test::archive
