// Message reporting: typed inserts, routing, the System Log, the machine's
// system log and the log exit. The request layer's operations are fakes that
// record what they were handed.
#include "tav/cs/rt/qvrreport.h"

#include <sys/stat.h>
#include <syslog.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/rt/msg_catalog.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/rt/rt_env.h"

namespace {

using ostrell::test::EnvGuard;
using ostrell::test::TempDir;

// ---- Fakes of the request layer ---------------------------------------------

struct Stored {
  std::vector<std::string> texts;  // the text cells 1, 2, 4, 5, 7
  int64_t time = 0;
  int16_t number = 0;
  int32_t pid = 0;
  // Separates a call without a locator from one whose locator has a zero `annot`; `fakeStore`
  // records 0 in `annot` for both.
  bool hadLocator = false;
  char annot = 0;
  char kind = 0;
  uint8_t compression = 0;
  // Read while the store is running. The bit is on only for that time, so a test that looked at
  // the session afterwards would find it cleared.
  bool storingBitSet = false;
  // True when the storage set handed over is not the very object that was loaded. Only the
  // addresses are compared.
  bool privateSet = false;
};

// One call of `fakeSend`. The inserts are kept as their formatted text, so a test can compare an
// integer or a double as a string.
struct Sent {
  int index = 0;
  uint16_t count = 0;
  std::vector<std::string> inserts;
  bool suffixBitSet = false;
};

// Works in both directions: the vectors and `frees` collect what the code under test did, while
// the return codes, `callbackAnswer`, `peer` and the `next` pointers are set by a test to steer
// what the fakes answer.
struct Recorder {
  std::vector<Stored> stores;
  std::vector<Sent> sends;
  std::vector<std::pair<int, std::string>> events;
  std::vector<std::string> printed;
  QvrReqRc sendRc = QVR_RC_OK;
  QvrReqRc openRc = QVR_RC_OK;
  int frees = 0;
  // Returned by `fakeCallback`. Zero accepts the message; a test sets 1 to see the report turn
  // into a failure.
  int callbackAnswer = 0;
  // Null means that no peer name is known, and `fakeServerName` then returns 0 without touching
  // the buffer.
  const char* peer = nullptr;
  // `fakeOpen` hands `nextGroup` and `nextSet` over once and clears them here. From then on they
  // belong to the code under test, which gives them back through `fakeFree`.
  QvrAppGroupInfo* nextGroup = nullptr;
  QvrStorageSetInfo* nextSet = nullptr;
  // Borrowed, not owned: it serves to recognise the loaded set again and must not be read once the
  // System Log has been closed or reloaded.
  QvrStorageSetInfo* loadedSet = nullptr;
};

// The request operations and the event log writer carry no context argument, so the fakes reach
// the current test's recorder through this pointer. It is valid only between `SetUp` and
// `TearDown`.
Recorder* g_rec = nullptr;

// Takes the option flags at the moment of the call, because the suffix bit may be set for the send
// alone and be gone when the report returns.
QvrReqRc fakeSend(QvrSession* s, int index, uint16_t count, QvrMsgParm* parms, QvrDocLocator*, char, QvrProducerFn) {
  Sent sent{index, count, {}, (s->info.optionFlags & QVR_OPT_SRVR_SUFFIX) != 0};
  for (int i = 0; i < count; ++i) sent.inserts.emplace_back(QvrMsg_ParmText(&parms[i]));
  g_rec->sends.push_back(sent);
  return g_rec->sendRc;
}

QvrReqRc fakeOpen(QvrSession*, QvrAppGroupInfo** group, QvrStorageSetInfo** set) {
  *group = g_rec->nextGroup;
  *set = g_rec->nextSet;
  // Without clearing, a second open would hand out the same objects again and they would be freed
  // twice.
  g_rec->nextGroup = nullptr;
  g_rec->nextSet = nullptr;
  return g_rec->openRc;
}

// The counterpart of `systemLogGroup` and `storageSet`; either pointer may be null. `frees` counts
// calls, not objects, so a group and its set released together count as one.
void fakeFree(QvrAppGroupInfo* group, QvrStorageSetInfo* set) {
  if (group != nullptr) {
    delete[] group->fields;
    // The aliases come from `strdup` and need `std::free`, unlike the rest, which came from `new`.
    // They must go before the array that holds their pointers.
    for (uint16_t i = 0; i < group->appCount; ++i) std::free(group->apps[i].alias);
    delete[] group->apps;
    delete group;
  }
  if (set != nullptr) {
    delete[] set->nodes;
    delete set;
  }
  ++g_rec->frees;
}

// Reads the eight cells of a System Log row by position: 0 is the time, 3 the message number, 6
// the process id, and the others are text. A change in the column order has to be followed here
// and in the expected `texts`.
QvrReqRc fakeStore(QvrSession* s, QvrAppGroupInfo*, QvrStorageSetInfo* set, QvrValue* values, QvrDocLocator* locator,
                   char kind, uint8_t compression, QvrProducerFn) {
  Stored st;
  st.time = values[0].b;
  for (int cell : {1, 2, 4, 5, 7}) st.texts.emplace_back(values[cell].s);
  st.number = values[3].n;
  st.pid = values[6].i;
  st.hadLocator = locator != nullptr;
  // Taken from the locator that was passed in, which lets a test show that the store saw 'N' while
  // the caller's own locator still holds 'Y'.
  st.annot = locator != nullptr ? locator->annot : 0;
  st.kind = kind;
  st.compression = compression;
  st.storingBitSet = (s->info.optionFlags & QVR_OPT_SYSLOG_STORING) != 0;
  st.privateSet = set != g_rec->loadedSet;
  g_rec->stores.push_back(st);
  return QVR_RC_OK;
}

// Returns 1 when a name was written and 0 when there is none. `snprintf` cuts a name that is too
// long and still ends it with a NUL.
int32_t fakeServerName(QvrSession*, char* out, size_t size) {
  if (g_rec->peer == nullptr) return 0;
  std::snprintf(out, size, "%s", g_rec->peer);
  return 1;
}

void fakeEvent(int priority, const char* line) { g_rec->events.emplace_back(priority, line); }

// Finds its recorder through the cookie rather than `g_rec`, so a text arriving in `printed` also
// shows that the session's cookie was passed along.
int fakeCallback(void* cookie, const char* text) {
  static_cast<Recorder*>(cookie)->printed.emplace_back(text);
  return static_cast<Recorder*>(cookie)->callbackAnswer;
}

// Supplies nothing and reports success. `fakeStore` never calls it; a test passes it because its
// mere presence changes which storage set is used.
int fakeProducer(void*, void**, uint32_t* count) {
  *count = 0;
  return 0;
}

// A System Log group as the local archive would list it.
QvrAppGroupInfo* systemLogGroup(char userCase, const char* alias = "T1") {
  // The braces zero every member, so only what the tests depend on is filled in. The result
  // belongs to the caller until `fakeOpen` hands it on, and is released with `fakeFree`.
  auto* group = new QvrAppGroupInfo{};
  group->annType = 'Y';
  group->fieldCount = 8;
  group->fields = new QvrAppGroupField[8]{};
  // Cell 1 is the user id. For the session's "ADMIN", 'L' leads to a stored "admin" and 'U' to
  // "ADMIN".
  group->fields[1].stringCase = userCase;
  group->appCount = 2;
  group->apps = new QvrAppInfo[2]{};
  group->apps[0].alias = strdup("L1");
  group->apps[0].docCompType = 'N';
  group->apps[1].alias = strdup(alias);
  // Differs from the 'N' of the first application, so the compression seen by `fakeStore` tells
  // which of the two was chosen: 'O' means this one.
  group->apps[1].docCompType = 'O';
  return group;
}

// Two nodes, with a server name on the second, so that a copy which stopped after the first node
// or missed its contents would be noticed.
QvrStorageSetInfo* storageSet() {
  auto* set = new QvrStorageSetInfo{};
  set->sid = 7;
  set->nodeCount = 2;
  set->nodes = new QvrStorageNodeInfo[2]{};
  set->nodes[0].nid = 1;
  set->nodes[1].nid = 2;
  std::strcpy(set->nodes[1].server, "NODE");
  return set;
}

// ---- Fixture -----------------------------------------------------------------

class MsgReportTest : public ::testing::Test {
 protected:
  // State kept by the message module outlives a test, so it is reset before the fakes go in. Every
  // test starts with no System Log loaded.
  void SetUp() override {
    ostrell::rt::msg::resetForTests();
    g_rec = &rec_;
    QvrMsgRequestOps ops{};
    ops.sendLogMessage = &fakeSend;
    ops.openSystemLogGroup = &fakeOpen;
    ops.freeSystemLogGroup = &fakeFree;
    ops.storeDocument = &fakeStore;
    ops.getServerName = &fakeServerName;
    QvrMsg_RegisterRequestOps(&ops);
    QvrMsg_SetEventLogWriter(&fakeEvent);
    std::filesystem::create_directories(install_ / "locale");
    // Makes the log exit look in the temporary directory, where the script below is written,
    // instead of in an installation on the machine.
    env_.set("OSTRELL_INSTALL_DIR", install_.str());
    const auto script = install_.write("qvrlog.sh",
                                       "#!/bin/sh\n"
                                       "out=\"$(dirname \"$0\")/exit-args.txt\"\n"
                                       "printf '%s\\n' \"$#\" >> \"$out\"\n"
                                       "for a in \"$@\"; do printf '<%s>\\n' \"$a\" >> \"$out\"; done\n");
    chmod(script.c_str(), 0755);
  }
  // The System Log must be closed first: that hands a loaded group back to `fakeFree`, which has
  // to be registered still and counts through `g_rec`. With the order reversed the count would go
  // through a null pointer.
  void TearDown() override {
    QvrMsg_CloseSystemLog();
    QvrMsg_RegisterRequestOps(nullptr);
    QvrMsg_SetEventLogWriter(nullptr);
    g_rec = nullptr;
    for (QvrSession* s : made_) delete s;
  }

  // The session stays owned by `made_` and lives until `TearDown`. The fixed values return in the
  // expectations: "LIB" in the suffix, "ADMIN", "acct" and 42 in the stored row.
  QvrSession* session(uint16_t protocol, QvrOptionFlags options) {
    auto* s = new QvrSession{};
    made_.push_back(s);
    s->info.protocol = protocol;
    s->info.optionFlags = options;
    std::strcpy(s->serverName, "LIB");
    std::strcpy(s->definitionName, "LIBDEF");
    std::strcpy(s->userId, "ADMIN");
    std::strcpy(s->accountInfo, "acct");
    s->clientPid = 42;
    if (protocol == QVR_PROTOCOL_LOCAL) {
      static const char kInstance[] = "INST";
      const char* instance = kInstance;
      // For a local session `host` holds the bytes of a pointer to the instance name, not the name
      // itself. The name is static because the pointer is used after this function has returned.
      std::memcpy(s->info.host, &instance, sizeof instance);
    }
    return s;
  }

  // An `ASSERT` in here leaves only this helper, so after a failed load the calling test still
  // runs on.
  void loadSystemLog(QvrSession* s, char userCase = 'L') {
    rec_.nextGroup = systemLogGroup(userCase);
    rec_.nextSet = storageSet();
    // Has to be noted before the open, since `fakeOpen` clears `nextSet`.
    rec_.loadedSet = rec_.nextSet;
    // The 1 asks for a fresh load even if a group is loaded already; with 0 the earlier result
    // would be kept.
    ASSERT_EQ(QvrMsg_OpenSystemLog(s, 1), QVR_RC_OK);
  }

  // Each run of the log exit: its arguments.
  std::vector<std::vector<std::string>> exitRuns() const {
    std::vector<std::vector<std::string>> runs;
    std::istringstream in(TempDir::read(install_ / "exit-args.txt"));
    std::string line;
    while (std::getline(in, line)) {
      int count = std::stoi(line);
      std::vector<std::string> args;
      std::string arg;
      while (static_cast<int>(args.size()) < count && std::getline(in, line)) {
        // An argument may itself contain line ends, so lines are joined until the text starts with
        // '<' and ends with '>'. The lines "<a" and "b>" become one argument of two lines, and
        // "<>" is an empty one. An argument with a '>' just before one of its own line ends would
        // be closed too early.
        arg = arg.empty() ? line : arg + "\n" + line;
        if (arg.size() >= 2 && arg.front() == '<' && arg.back() == '>') {
          args.push_back(arg.substr(1, arg.size() - 2));
          arg.clear();
        }
      }
      runs.push_back(args);
    }
    return runs;
  }

  Recorder rec_;
  TempDir install_;
  EnvGuard env_;
  std::vector<QvrSession*> made_;
};

// ---- Typed inserts ---------------------------------------------------------------

TEST(MsgParmTest, EachLetterFormatsItsValue) {
  QvrMsgParm p{};
  ASSERT_EQ(QvrMsg_SetParmInt64(&p, 'B', INT64_MIN), QVR_RC_OK);
  EXPECT_STREQ(QvrMsg_ParmText(&p), "-9223372036854775808");
  QvrMsg_SetParmInt64(&p, 'I', -5);
  EXPECT_STREQ(QvrMsg_ParmText(&p), "-5");
  // 70000 - 65536 = 4464.
  QvrMsg_SetParmInt64(&p, 'N', 70000);  // kept as a 16-bit value
  EXPECT_STREQ(QvrMsg_ParmText(&p), "4464");
  QvrMsg_SetParmDouble(&p, 2.5);
  EXPECT_STREQ(QvrMsg_ParmText(&p), "2.500");
  QvrMsg_SetParmText(&p, "text");
  EXPECT_STREQ(QvrMsg_ParmText(&p), "text");
  QvrMsg_SetParmText(&p, nullptr);
  EXPECT_STREQ(QvrMsg_ParmText(&p), "");
  // A refused letter does not leave the earlier text insert in place: the parameter becomes 'V',
  // the letter that ends an insert list.
  EXPECT_EQ(QvrMsg_SetParmInt64(&p, 'X', 1), QVR_RC_FAILURE);
  EXPECT_EQ(p.type, 'V');
}

// With three decimals 1e29 would need 30 digits and ".000", 34 characters in all, and -1e28 also
// needs 34 with its sign. Such values must switch to the exponent form.
TEST(MsgParmTest, HugeDoubleStaysInsideItsField) {
  // The text travels in 33 bytes (NUL included), so it is never longer than 32.
  for (double value : {1e300, -DBL_MAX, 12345678901234567890123456789.0, 1e31, 1e29, -1e28}) {
    QvrMsgParm p[2] = {};
    // The neighbour in the array serves as a guard: writing past the end of `p[0]` would change
    // its first 0x5A byte.
    std::memset(&p[1], 0x5A, sizeof p[1]);
    QvrMsg_SetParmDouble(&p[0], value);
    const std::size_t length = std::strlen(p[0].formatted);
    EXPECT_LT(length, 33u) << value;
    // The largest values are left out because reading them back can overflow: -DBL_MAX is rounded
    // to -1.798e+308, which lies outside the range of a double. The exponent form keeps four
    // significant digits, hence the tolerance of 1e-3.
    if (std::abs(value) < 1e300) {
      EXPECT_NEAR(std::strtod(p[0].formatted, nullptr) / value, 1.0, 1e-3) << p[0].formatted;
    }
    EXPECT_EQ(static_cast<unsigned char>(reinterpret_cast<unsigned char*>(&p[1])[0]), 0x5A);
  }
  QvrMsgParm p{};
  QvrMsg_SetParmDouble(&p, -DBL_MAX);
  EXPECT_STREQ(p.formatted, "-1.798e+308");
  QvrMsg_SetParmDouble(&p, 1234567.0);
  EXPECT_STREQ(p.formatted, "1234567.000");
}

// The bad letter comes after a good insert, and still nothing goes out: the report fails as a
// whole before the text is printed, sent or logged.
TEST_F(MsgReportTest, UnknownLetterReportsNothing) {
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS);
  s->msgCallback = &fakeCallback;
  s->msgCallbackCookie = &rec_;
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_OPEN_FAILED, 'S', "f", 'x', 5, 'V'), QVR_RC_FAILURE);
  EXPECT_TRUE(rec_.printed.empty());
  EXPECT_TRUE(rec_.sends.empty());
  EXPECT_TRUE(rec_.events.empty());
}

TEST_F(MsgReportTest, TypedInsertsReachTheTextInTheirOrder) {
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS | QVR_OPT_SERVER_LOGS);
  s->msgCallback = &fakeCallback;
  s->msgCallbackCookie = &rec_;
  // The message has four placeholders; "Qvrcs" and 77 follow as the source position. They do not
  // show in the printed text but are sent, which makes six inserts. The braces make the shift a
  // 64-bit one, giving 1099511627776.
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_SEEK_FAILED, 'S', "/f", 'B', int64_t{1} << 40, 'D', 0.125, 'N', 2, 'S',
                              "Qvrcs", 'I', 77, 'V'),
            QVR_RC_OK);
  ASSERT_EQ(rec_.printed.size(), 1u);
  EXPECT_EQ(rec_.printed[0],
            "Unable to seek within file >/f< from 1099511627776 to 0.125.  errno=2  Srvr->LIB<-");
  ASSERT_EQ(rec_.sends.size(), 1u);
  EXPECT_EQ(rec_.sends[0].count, 6);
  EXPECT_EQ(rec_.sends[0].inserts[5], "77");
}

// Nine inserts are the most that travel. The text uses all nine, so of the eleven given here the
// last two, "Qvrcs" and 999, are left out and the ninth stays 1.500.
TEST_F(MsgReportTest, NineInsertsDropTheSourcePosition) {
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS);
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_APPLGROUP_OBJ_RETRIEVE, 'S', "G", 'I', 1, 'S', "obj", 'S', "node", 'N', 3, 'S',
                              "srv", 'I', 0, 'I', 10, 'D', 1.5, 'S', "Qvrcs", 'I', 999, 'V'),
            QVR_RC_OK);
  ASSERT_EQ(rec_.sends.size(), 1u);
  EXPECT_EQ(rec_.sends[0].index, QVR_MSG_APPLGROUP_OBJ_RETRIEVE);
  EXPECT_EQ(rec_.sends[0].count, 9);
  EXPECT_EQ(rec_.sends[0].inserts[8], "1.500");
  EXPECT_TRUE(rec_.events.empty());  // information accepted by the server
}

// ---- Routing ----------------------------------------------------------------------

TEST_F(MsgReportTest, ClientSessionReportsNothing) {
  // Local and without option flags, which is what makes it a client session. Callback and System
  // Log are both in place, so the silence comes from the routing; the second message is an error
  // and is dropped just the same.
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, 0);
  s->msgCallback = &fakeCallback;
  s->msgCallbackCookie = &rec_;
  loadSystemLog(s);
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_LOGIN, 'S', "peer", 'V'), QVR_RC_OK);
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_NO_CACHE_DEFINED, 'V'), QVR_RC_OK);
  EXPECT_TRUE(rec_.printed.empty());
  EXPECT_TRUE(rec_.stores.empty());
  EXPECT_TRUE(rec_.events.empty());
  EXPECT_TRUE(exitRuns().empty());
}

TEST_F(MsgReportTest, WithoutSessionPrintsLogsAndRunsTheExit) {
  testing::internal::CaptureStderr();
  // The text takes only the first insert; the source file and line after it are accepted and not
  // shown.
  EXPECT_EQ(QvrReq_LogMessage(nullptr, QVR_MSG_SERVER_ENVIRONMENT, 'I', 671, 'S', "qvrpriv", 'I', 265, 'V'),
            QVR_RC_OK);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Unable to initialize server environment.  rc=671\n");
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0].first, LOG_ERR);
  // The id joins the number with the severity bits: 147 is 0x93, and severity '2' adds 0xC0000000.
  EXPECT_EQ(rec_.events[0].second, "message 147 (id 0xC0000093): Unable to initialize server environment.  rc=671");
  const auto runs = exitRuns();
  ASSERT_EQ(runs.size(), 1u);
  ASSERT_EQ(runs[0].size(), 8u);
  EXPECT_EQ(runs[0][0], "ARCHIVE");
  EXPECT_EQ(runs[0][2], "0");
  EXPECT_EQ(runs[0][3], "QVRMSG");
  EXPECT_EQ(runs[0][4], "");
  EXPECT_EQ(runs[0][5], "2");
  EXPECT_EQ(runs[0][6], "147");
  EXPECT_EQ(runs[0][7], "Unable to initialize server environment.  rc=671");
  // The time differs from run to run, so the test only rules out the placeholder.
  EXPECT_NE(runs[0][1], "N/A");
}

TEST_F(MsgReportTest, LogExitArgumentsStayData) {
  // Quotes, separators, both forms of command substitution, a redirection and a line end. If a
  // shell interpreted the text, a `touch` would leave a file in the install or the working
  // directory, which is checked below.
  const std::string nasty = "it's \"quoted\"; rm -rf x & $(touch pwned) `touch pwned2` | > out\nline two";
  ASSERT_EQ(QvrMsg_RunLogExit("INST", "now", "42", "us\"er;&", "", "2", "147", nasty.c_str()), QVR_RC_OK);
  const auto runs = exitRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0], (std::vector<std::string>{"INST", "now", "42", "us\"er;&", "", "2", "147", nasty}));
  EXPECT_FALSE(std::filesystem::exists(install_ / "pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));
  EXPECT_FALSE(std::filesystem::exists("pwned2"));

  // A script that cannot be started fails the run; no script at all is no exit.
  chmod((install_ / "qvrlog.sh").c_str(), 0644);
  EXPECT_EQ(QvrMsg_RunLogExit("INST", "now", "42", "u", "", "2", "147", "t"), QVR_RC_FAILURE);
  std::filesystem::remove(install_ / "qvrlog.sh");
  EXPECT_EQ(QvrMsg_RunLogExit("INST", "now", "42", "u", "", "2", "147", "t"), QVR_RC_OK);
  // Neither the script that could not start nor the missing one added a run.
  EXPECT_EQ(exitRuns().size(), 1u);
}

TEST_F(MsgReportTest, ManifestOnALocalClientSessionIsStored) {
  // With the same flags other messages are dropped, as `ClientSessionReportsNothing` shows; the
  // manifest is the exception. It is still subject to the masks in the system parameters.
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, 0);
  QvrSystemParms parms{};
  parms.syslogMask = QVR_MSG_CAT_GENERAL;
  parms.exitlogMask = QVR_MSG_CAT_GENERAL;
  s->systemParms = &parms;
  loadSystemLog(s, 'L');
  QvrDocLocator locator{};
  locator.annot = 'Y';
  ASSERT_EQ(QvrReq_LogMessageWithData(s, QVR_MSG_CDROM_MANIFEST, &locator, 'N', nullptr, 'S', "VOL1", 'S', "Qvrcdlib",
                                      'I', 2080, 'V'),
            QVR_RC_OK);
  ASSERT_EQ(rec_.stores.size(), 1u);
  const Stored& st = rec_.stores[0];
  // The cells are the user id in lower case, the severity, the text, a letter for the attached
  // data and the account. The letter is "A" in this call with a locator and "T" in the later one
  // without.
  EXPECT_EQ(st.texts, (std::vector<std::string>{"admin", "4", "CD-ROM Creation Manifest: Volume(VOL1)", "A", "acct"}));
  EXPECT_EQ(st.number, 89);
  EXPECT_EQ(st.pid, 42);
  EXPECT_GT(st.time, 0);
  EXPECT_TRUE(st.hadLocator);
  EXPECT_EQ(st.annot, 'N');  // ANN_TYPE 'Y'
  EXPECT_EQ(locator.annot, 'Y');  // the caller's locator is left alone
  EXPECT_EQ(st.kind, 'N');
  EXPECT_EQ(st.compression, 'O');
  EXPECT_TRUE(st.storingBitSet);
  // Without a data callback the loaded storage set itself is used.
  EXPECT_FALSE(st.privateSet);
  EXPECT_EQ(s->info.optionFlags & QVR_OPT_SYSLOG_STORING, 0u);
  EXPECT_TRUE(rec_.events.empty());  // information, stored
  auto runs = exitRuns();
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0][0], "INST");
  EXPECT_EQ(runs[0][3], "admin");

  // The masks leave out what they do not select; a data callback stores
  // through a private copy of the storage set.
  parms.exitlogMask = QVR_MSG_CAT_APPLGROUP;
  ASSERT_EQ(QvrReq_LogMessageWithData(s, QVR_MSG_CDROM_MANIFEST, nullptr, 'N', &fakeProducer, 'S', "VOL2", 'V'),
            QVR_RC_OK);
  ASSERT_EQ(rec_.stores.size(), 2u);
  EXPECT_TRUE(rec_.stores[1].privateSet);
  EXPECT_EQ(rec_.stores[1].texts[3], "T");
  EXPECT_EQ(exitRuns().size(), 1u);
  parms.syslogMask = QVR_MSG_CAT_APPLGROUP;
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_CDROM_MANIFEST, 'S', "VOL3", 'V'), QVR_RC_OK);
  EXPECT_EQ(rec_.stores.size(), 2u);
}

// The storing bit says that a System Log store is already under way. A report made during it must
// not start another store, or the two could call each other without end, so it takes the other two
// routes even though it is only information.
TEST_F(MsgReportTest, NestedReportGoesToTheEventLogAndTheExit) {
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, QVR_OPT_SERVER_MODE | QVR_OPT_SYSLOG_STORING);
  loadSystemLog(s);
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_LOGIN, 'S', "peer", 'V'), QVR_RC_OK);
  EXPECT_TRUE(rec_.stores.empty());
  ASSERT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(rec_.events[0].first, LOG_INFO);
  EXPECT_EQ(exitRuns().size(), 1u);
}

TEST_F(MsgReportTest, ServerSuffixNamesThePeerOrTheServer) {
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, QVR_OPT_SERVER_MODE | QVR_OPT_SRVR_SUFFIX);
  s->msgCallback = &fakeCallback;
  s->msgCallbackCookie = &rec_;
  loadSystemLog(s, 'U');
  rec_.peer = "peer.example";
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_NO_CACHE_DEFINED, 'V'), QVR_RC_OK);
  ASSERT_EQ(rec_.stores.size(), 1u);
  EXPECT_EQ(rec_.stores[0].texts[2],
            "Unable to store data to cache because there is no cache defined  Srvr->peer.example<-");
  EXPECT_EQ(rec_.stores[0].texts[0], "ADMIN");
  EXPECT_TRUE(rec_.printed.empty());  // a server prints nothing
  EXPECT_EQ(rec_.events.size(), 1u);  // an error also goes to the event log

  // The peer is still set, yet this option makes the suffix name the session's own server.
  s->info.optionFlags |= QVR_OPT_OWN_SERVER_NAME;
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_NO_CACHE_DEFINED, 'V'), QVR_RC_OK);
  EXPECT_TRUE(rec_.stores[1].texts[2].ends_with("  Srvr->LIB<-"));
}

TEST_F(MsgReportTest, StoredTextIsCutButPrintedTextIsWhole) {
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, QVR_OPT_REPORT_ALWAYS);
  s->msgCallback = &fakeCallback;
  s->msgCallbackCookie = &rec_;
  loadSystemLog(s);
  const std::string path(40000, 'p');
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_OPEN_FAILED, 'S', path.c_str(), 'I', 2, 'V'), QVR_RC_OK);
  ASSERT_EQ(rec_.printed.size(), 1u);
  EXPECT_EQ(rec_.printed[0], "Unable to open file >" + path + "<.  errno=2  Srvr->LIB<-");
  ASSERT_EQ(rec_.stores.size(), 1u);
  // The start of the text has 21 characters, and 21 + 233 = 254 is where the stored text ends. The
  // errno and the server suffix are lost from the row, while the log exit receives the whole text.
  EXPECT_EQ(rec_.stores[0].texts[2], "Unable to open file >" + path.substr(0, 233));
  EXPECT_EQ(rec_.events.size(), 1u);
  const auto runs = exitRuns();
  ASSERT_EQ(runs.size(), 1u);  // after the store; the event log does not run it twice
  EXPECT_EQ(runs[0][7], rec_.printed[0]);
}

TEST_F(MsgReportTest, RemoteSessionSendsRequest91) {
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS);
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_BULK_PROCESS, 'D', 3.25, 'V'), QVR_RC_OK);
  ASSERT_EQ(rec_.sends.size(), 1u);
  // The suffix bit is switched on for the send and off again afterwards; left on, it would change
  // later reports of this session.
  EXPECT_TRUE(rec_.sends[0].suffixBitSet);
  EXPECT_EQ(s->info.optionFlags & QVR_OPT_SRVR_SUFFIX, 0u);
  EXPECT_TRUE(rec_.events.empty());

  // An error the server accepted goes no further when the server logs.
  s->info.optionFlags |= QVR_OPT_SERVER_LOGS;
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_BULK_PRINT_FAILED, 'V'), QVR_RC_OK);
  EXPECT_TRUE(rec_.events.empty());
  s->info.optionFlags &= ~QVR_OPT_SERVER_LOGS;
  ASSERT_EQ(QvrReq_LogMessage(s, QVR_MSG_BULK_PRINT_FAILED, 'V'), QVR_RC_OK);
  EXPECT_EQ(rec_.events.size(), 1u);

  // A failed send hands even information to the event log, and is the result.
  rec_.sendRc = QVR_RC_COMM_FAILURE;
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_BULK_PROCESS, 'D', 1.0, 'V'), QVR_RC_COMM_FAILURE);
  EXPECT_EQ(rec_.events.size(), 2u);
  // The two runs belong to the two reports that reached the event log. Those the server took care
  // of ran no exit here.
  EXPECT_EQ(exitRuns().size(), 2u);
}

TEST_F(MsgReportTest, RefusingMessageCallbackMakesTheResultAFailure) {
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS);
  s->msgCallback = &fakeCallback;
  s->msgCallbackCookie = &rec_;
  // The text has been delivered by the time the callback answers, so `printed` holds it although
  // the call fails. Unlike the file errors above, this text has no server suffix.
  rec_.callbackAnswer = 1;
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_ICONV_OPEN_FAILED, 'S', "IBM-037", 'S', "UTF-8", 'V'), QVR_RC_FAILURE);
  ASSERT_EQ(rec_.printed.size(), 1u);
  EXPECT_EQ(rec_.printed[0], "Unable to open the IBM-037 to UTF-8 iconv converter.");
}

// The login is plain information, but with nowhere to store it the report falls back to the event
// log and the exit, and the caller still learns of the failure.
TEST_F(MsgReportTest, LocalSessionWithoutSystemLogFails) {
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, QVR_OPT_REPORT_ALWAYS);
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_LOGIN, 'S', "x", 'V'), QVR_RC_FAILURE);
  EXPECT_EQ(rec_.events.size(), 1u);
  EXPECT_EQ(exitRuns().size(), 1u);
}

// An index outside the catalogue does not stop the report: the server is sent the index as given,
// not a replacement.
TEST_F(MsgReportTest, UnknownIndexIsReportedAsMessageError) {
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS);
  ASSERT_EQ(QvrReq_LogMessage(s, 5000, 'V'), QVR_RC_OK);
  ASSERT_EQ(rec_.sends.size(), 1u);
  EXPECT_EQ(rec_.sends[0].index, 5000);
}

TEST_F(MsgReportTest, MissingRequestLayerFailsLoudly) {
  QvrMsg_RegisterRequestOps(nullptr);
  QvrSession* s = session(QVR_PROTOCOL_TCPIP, QVR_OPT_REPORT_ALWAYS);
  testing::internal::CaptureStderr();
  EXPECT_EQ(QvrReq_LogMessage(s, QVR_MSG_LOGIN, 'S', "x", 'V'), QVR_RC_FAILURE);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("not available"), std::string::npos);
  EXPECT_EQ(rec_.events.size(), 1u);
}

// ---- The System Log state --------------------------------------------------------

TEST_F(MsgReportTest, SystemLogLoadsOnceAndReloadReplaces) {
  QvrSession* s = session(QVR_PROTOCOL_LOCAL, 0);
  // Not finding a group is a valid outcome and counts as loaded. The call succeeds, there is
  // nothing to clone, and a later open with 0 does not search again.
  rec_.openRc = QVR_RC_NOT_FOUND;  // an archive without System Log group
  EXPECT_EQ(QvrMsg_OpenSystemLog(s, 0), QVR_RC_OK);
  EXPECT_EQ(QvrMsg_CloneSystemLogStorage(), nullptr);
  rec_.openRc = QVR_RC_OK;
  rec_.nextGroup = systemLogGroup('L');
  EXPECT_EQ(QvrMsg_OpenSystemLog(s, 0), QVR_RC_OK);  // loaded already: not asked again
  EXPECT_NE(rec_.nextGroup, nullptr);
  // The group was never handed over, so the test has to free it. That raises `frees`, which is set
  // back so the counts below start from zero.
  fakeFree(rec_.nextGroup, nullptr);
  rec_.frees = 0;

  loadSystemLog(s);
  QvrStorageSetInfo* copy = QvrMsg_CloneSystemLogStorage();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, rec_.loadedSet);
  ASSERT_EQ(copy->nodeCount, 2);
  // The nodes are copied as well as the set, so a change to the copy cannot reach the loaded one.
  // The copy has its own release function and does not show up in `frees`.
  EXPECT_NE(copy->nodes, rec_.loadedSet->nodes);
  EXPECT_STREQ(copy->nodes[1].server, "NODE");
  QvrMsg_FreeStorageSetCopy(copy);

  // A group without a text application is dropped; the one loaded stays.
  rec_.nextGroup = systemLogGroup('L', "L2");
  EXPECT_EQ(QvrMsg_OpenSystemLog(s, 1), QVR_RC_FAILURE);
  // Only the refused group was released.
  EXPECT_EQ(rec_.frees, 1);
  loadSystemLog(s);
  EXPECT_EQ(rec_.frees, 2);  // the earlier group and set went
  EXPECT_EQ(QvrMsg_CloseSystemLog(), QVR_RC_OK);
  EXPECT_EQ(rec_.frees, 3);
  // After closing there is nothing to copy. `TearDown` closes a second time, which must do no
  // harm.
  EXPECT_EQ(QvrMsg_CloneSystemLogStorage(), nullptr);
}

}  // namespace
