// A local session over an archive held in memory: the user, group, system,
// counter and segment lookups that the local request functions take from the
// local archive, the archive's begin and end of a call, and a record of every
// message the requests report.
#pragma once

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/qvrreport.h"
#include "tav/cs/wire/qvrlocalreq.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/qvrsession.h"

namespace ostrell::wiretest {

// One reported message: its catalogue index and the texts of its inserts.
struct Reported {
  // The texts are copied when the message arrives, so they can be checked after the request has
  // returned.
  int index;
  std::vector<std::string> inserts;
};

// Holds the tables, the counters the tests check and the cursors of the list/next pairs. The Rc
// members let a test make one step fail without touching the data.
struct MemoryArchive {
  std::map<std::string, QvrUserInfo> users;            // by user id
  std::map<int32_t, std::vector<uint32_t>> groups;     // gids by uid
  QvrSystemParms parms{-1, 0, 0, 0, 0, 0};
  QvrReqRc parmsRc = QVR_RC_OK;
  // A begin that fails through this value is not counted, so it needs no matching end.
  QvrReqRc beginRc = QVR_RC_OK;
  int begins = 0;
  int ends = 0;
  int updates = 0;
  QvrUserInfo lastWritten{};
  int32_t cdid = 7;
  std::map<int32_t, std::vector<QvrSegmentInfo>> segments;
  QvrReqRc serverPrintRc = QVR_RC_OK;

  // The cursor of listGroups and nextGroup. There is only one, so a new listing abandons the one
  // before it.
  std::vector<uint32_t> groupList;
  size_t groupPos = 0;
  int32_t segmentAgid = 0;
  size_t segmentPos = 0;

  // The record starts zeroed and each copy leaves the last byte alone, so overlong texts are cut
  // but stay terminated. The hash is stored as given; pass hashOf(...) for a password that should
  // match. An existing id is overwritten, and the returned reference stays valid when more users
  // are added, because map nodes do not move.
  QvrUserInfo& addUser(const std::string& id, uint32_t uid, const char* hash, uint16_t admin = 0) {
    QvrUserInfo u{};
    u.uid = uid;
    std::strncpy(u.userId, id.c_str(), sizeof u.userId - 1);
    std::strncpy(u.password, hash, sizeof u.password - 1);
    std::strncpy(u.acctInfo, ("acct of " + id).c_str(), sizeof u.acctInfo - 1);
    u.admin = admin;
    return users[id] = u;
  }
};

// The archive callbacks are plain functions without a cookie and reach the running test's archive
// through this pointer. It is set from SetUp to TearDown only, so one test at a time can use it.
inline MemoryArchive* g_archive = nullptr;

class LocalSessionTest : public ::testing::Test {
 protected:
  // Registers the whole local environment in process-wide tables. Both static pointers are set
  // before any callback is registered, so none can run without a test behind it.
  void SetUp() override {
    g_archive = &archive;
    session.reset(new QvrSession{});
    session->info.protocol = QVR_PROTOCOL_LOCAL;
    session->info.optionFlags = QVR_OPT_NO_LOCAL_DB | QVR_OPT_NO_SYSLOG | QVR_OPT_NO_STORAGE | QVR_OPT_REPORT_ALWAYS;
    session->clientKind = QVR_CLIENT_KIND_USER;
    session->msgCallback = &printed;
    session->msgCallbackCookie = this;
    QvrReq_SetLocalInstance(session.get(), QvrReq_DefaultInstance());
    // A second session, handed out by toLibrarySession below, so that log messages have a session
    // to go to; captureMessage then stores them instead of sending.
    logSession.reset(new QvrSession{});
    logSession->info.protocol = QVR_PROTOCOL_TCPIP;
    g_test = this;

    const QvrLocalArchiveOps local{nullptr, nullptr, &beginCall, &endCall, nullptr};
    QvrReq_RegisterLocalArchive(&local);
    QvrLocalRequestOps ops{};
    ops.listUsers = &listUsers;
    ops.listGroups = &listGroups;
    ops.nextGroup = &nextGroup;
    ops.updateUser = &updateUser;
    ops.readSystemParams = &readSystemParams;
    ops.nextCdId = &nextCdId;
    ops.nextLoadId = &nextLoadId;
    ops.listSegments = &listSegments;
    ops.nextSegment = &nextSegment;
    ops.serverPrint = &serverPrint;
    QvrReq_RegisterLocalRequests(&ops);
    QvrMsgRequestOps msg{};
    msg.toLibrarySession = [](QvrSession*) { return g_test->logSession.get(); };
    msg.sendLogMessage = &captureMessage;
    QvrMsg_RegisterRequestOps(&msg);
    QvrMsg_SetEventLogWriter([](int, const char* line) { g_test->eventLog.emplace_back(line); });
    // A fixed clock makes expiry boundaries and stored change dates exact.
    QvrReq_SetUtcClock([] { return kNow; });
  }

  // A session may still be logged on when a test ends, so the records hanging on it are released
  // here. The registrations are process-wide and are withdrawn before the pointers they rely on
  // become null.
  void TearDown() override {
    if (session->logonInfo != nullptr) QvrReq_FreeLogonInfo(session->logonInfo);
    if (session->systemParms != nullptr) std::free(session->systemParms);
    QvrReq_RegisterLocalArchive(nullptr);
    QvrReq_RegisterLocalRequests(nullptr);
    QvrMsg_RegisterRequestOps(nullptr);
    QvrMsg_SetEventLogWriter(nullptr);
    QvrReq_SetUtcClock(nullptr);
    // Runs after each test, so a request that returns early without ending its call is caught in
    // whichever test provokes it.
    EXPECT_EQ(archive.begins, archive.ends) << "every local begin of a call has its end";
    g_test = nullptr;
    g_archive = nullptr;
  }

  // The catalogue indexes reported so far.
  std::vector<int> indexes() const {
    std::vector<int> out;
    for (const Reported& r : messages) out.push_back(r.index);
    return out;
  }
  // Does any text the requests put out (messages, printed lines, the event
  // log) hold `secret`? Compared without printing it.
  bool leaked(const std::string& secret) const {
    // The comparison is case-sensitive, so pass the spelling that might leak, often the upper-case
    // one. An empty secret is found in any text and would make this true as soon as anything was
    // reported.
    for (const Reported& r : messages) {
      for (const std::string& s : r.inserts) {
        if (s.find(secret) != std::string::npos) return true;
      }
    }
    for (const std::string& s : printedLines) {
      if (s.find(secret) != std::string::npos) return true;
    }
    for (const std::string& s : eventLog) {
      if (s.find(secret) != std::string::npos) return true;
    }
    return false;
  }

  // The salt is random, so two calls give different hashes for one password; verify a hash, do not
  // compare two. Pass the password in upper case for a session that folds case.
  static std::string hashOf(const char* password) {
    char hash[QVR_PASSWORD_HASH_SIZE] = {};
    EXPECT_NE(QvrReq_HashNewPassword(password, hash), nullptr);
    return hash;
  }

  static constexpr int64_t kNow = 1700000000;
  static constexpr int64_t kDay = 86400;

  MemoryArchive archive;
  std::unique_ptr<QvrSession> session;
  std::unique_ptr<QvrSession> logSession;
  std::vector<Reported> messages;
  std::vector<std::string> printedLines;
  std::vector<std::string> eventLog;

 private:
  static inline LocalSessionTest* g_test = nullptr;

  // The session's own callback does carry a cookie, the test itself, and so has no need of the
  // static pointer.
  static int printed(void* cookie, const char* text) {
    static_cast<LocalSessionTest*>(cookie)->printedLines.emplace_back(text);
    return 0;
  }
  static QvrReqRc captureMessage(QvrSession*, int index, uint16_t count, QvrMsgParm* parms, QvrDocLocator*, char,
                                 QvrProducerFn) {
    Reported r{index, {}};
    for (uint16_t i = 0; i < count; ++i) r.inserts.emplace_back(QvrMsg_ParmText(&parms[i]));
    g_test->messages.push_back(std::move(r));
    return QVR_RC_OK;
  }
  static QvrReqRc beginCall(QvrSession*) {
    if (g_archive->beginRc != QVR_RC_OK) return g_archive->beginRc;
    ++g_archive->begins;
    return QVR_RC_OK;
  }
  // Passes the request's result through unchanged, so ending a call cannot hide a failure.
  static QvrReqRc endCall(QvrSession*, QvrReqRc rc) {
    ++g_archive->ends;
    return rc;
  }
  // Mode 2 looks up the user id, exactly as spelled in the map, so folding case is left to the
  // caller. Any other mode compares the uid as decimal text, "1001" for 1001, and returns the
  // first match in id order.
  static QvrReqRc listUsers(QvrSession*, const char* text, const char*, int mode, QvrUserInfo* out) {
    if (mode == 2) {
      auto it = g_archive->users.find(text);
      if (it == g_archive->users.end()) return QVR_RC_NOT_FOUND;
      *out = it->second;
      return QVR_RC_OK;
    }
    for (const auto& [id, user] : g_archive->users) {
      if (std::to_string(user.uid) == text) {
        *out = user;
        return QVR_RC_OK;
      }
    }
    return QVR_RC_NOT_FOUND;
  }
  static QvrReqRc listGroups(QvrSession* s, const char*, const char*, int32_t uid, QvrGroupInfo* out) {
    // An unknown uid gets an empty list here, which nextGroup reports as not found.
    g_archive->groupList = g_archive->groups[uid];
    g_archive->groupPos = 0;
    // Stands in for an archive that cannot deliver so many groups: 255 are listed, 256 fail before
    // the first is returned.
    if (g_archive->groupList.size() >= 256) return QVR_RC_FAILURE;
    return nextGroup(s, out);
  }
  static QvrReqRc nextGroup(QvrSession*, QvrGroupInfo* out) {
    if (g_archive->groupPos >= g_archive->groupList.size()) return QVR_RC_NOT_FOUND;
    *out = QvrGroupInfo{};
    out->gid = g_archive->groupList[g_archive->groupPos++];
    return QVR_RC_OK;
  }
  static QvrReqRc updateUser(QvrSession*, const QvrUserInfo* user) {
    ++g_archive->updates;
    g_archive->lastWritten = *user;
    // Stored under the id in the record, so a changed id would add a second user and leave the old
    // one in place.
    g_archive->users[user->userId] = *user;
    return QVR_RC_OK;
  }
  static QvrReqRc readSystemParams(QvrSession*, QvrSystemParms* out) {
    if (g_archive->parmsRc != QVR_RC_OK) return g_archive->parmsRc;
    *out = g_archive->parms;
    return QVR_RC_OK;
  }
  static QvrReqRc nextCdId(QvrSession*, int32_t* out) {
    *out = g_archive->cdid++;
    return QVR_RC_OK;
  }
  static QvrReqRc nextLoadId(QvrSession*, int32_t agid, char out[12]) {
    // For 5012 this gives "5012FAA". Twelve bytes hold eight digits, the three letters and the
    // terminator; a longer number is cut.
    std::snprintf(out, 12, "%dFAA", agid);
    return QVR_RC_OK;
  }
  static QvrReqRc listSegments(QvrSession* s, int32_t agid, int64_t, int64_t, int64_t, const char*, int,
                               QvrSegmentInfo* out) {
    // The ranges and the text are ignored: every segment of the group is listed. The group is
    // remembered because nextSegment is not told it.
    g_archive->segmentAgid = agid;
    g_archive->segmentPos = 0;
    // Uses count so that asking for an unknown group does not create an entry. A group with an
    // empty list ends as not found too, through nextSegment.
    if (g_archive->segments.count(agid) == 0) return QVR_RC_NOT_FOUND;
    return nextSegment(s, out);
  }
  static QvrReqRc nextSegment(QvrSession*, QvrSegmentInfo* out) {
    const auto& list = g_archive->segments[g_archive->segmentAgid];
    if (g_archive->segmentPos >= list.size()) return QVR_RC_NOT_FOUND;
    *out = list[g_archive->segmentPos++];
    return QVR_RC_OK;
  }
  static QvrReqRc serverPrint(QvrSession*, int, QvrPrinterInfo*, const char*, const char*, QvrNextDocFn) {
    return g_archive->serverPrintRc;
  }
};

}  // namespace ostrell::wiretest
