// Server definitions from the machine's settings into a server-info block.
#include "tav/cs/rt/qvrsrv.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/cs/rt/qvrprof.h"
#include "tav/cs/rt/qvrreport.h"
#include "tests/tav/cs/rt/rt_env.h"

namespace {

using ostrell::Hive;
using ostrell::Registry;

// Registry key of one server's definition: the common key, a backslash, and the same "@SRV@_" name
// that also heads the server's section in the ini text.
std::string keyOf(const std::string& server) { return std::string(QVR_SRV_REGISTRY_KEY) + "\\@SRV@_" + server; }

std::string iniValue(const char* text, const char* section, const char* key) {
  char out[256];
  QvrProf_GetStringFromText(section, key, "<none>", out, sizeof out, text);
  return out;
}

// In a block with the local protocol, the first bytes of host hold a pointer to the instance name
// and not a text. They are copied out with memcpy because a char array need not be aligned for a
// pointer. With any other protocol the result must not be followed.
const char* instanceOf(const QvrServerInfo& info) {
  const char* instance = nullptr;
  std::memcpy(&instance, info.host, sizeof instance);
  return instance;
}

// Collects the lines given to the event log. The writer is installed as a plain function pointer
// and cannot carry an object, so the list is static; it outlives a single test and has to be
// cleared before use.
struct EventLog {
  static inline std::vector<std::pair<int, std::string>> lines;
  static void write(int priority, const char* line) { lines.emplace_back(priority, line); }
};

class QvrSrvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Definitions live under one machine-wide key. Removing it before and after each test keeps
    // one test from reading another's servers.
    machine_.deleteKey(QVR_SRV_REGISTRY_KEY);
    info_ = std::make_unique<QvrServerInfo>();
  }
  void TearDown() override {
    machine_.deleteKey(QVR_SRV_REGISTRY_KEY);
    // Loading a local definition leaves two allocated blocks in the structure, this text and the
    // instance name, and their owner has to free both.
    std::free(info_->localDefinition);
    const char* instance = instanceOf(*info_);
    // With another protocol these bytes are the start of a host name, and passing them to free()
    // would be wrong.
    if (info_->protocol == QVR_PROTOCOL_LOCAL) std::free(const_cast<char*>(instance));
  }
  // Writes one definition, or one of its sub-keys if sub is given: "PROD" with "CFG" goes to the
  // key "@SRV@_PROD\CFG". Repeated calls for the same server add values to it or overwrite those
  // of the same name.
  void define(const std::string& server, std::initializer_list<std::pair<const char*, const char*>> values,
              const std::string& sub = "") {
    const std::string key = keyOf(server) + (sub.empty() ? "" : "\\" + sub);
    ASSERT_TRUE(machine_.createKey(key).ok());
    for (const auto& [name, value] : values) ASSERT_TRUE(machine_.writeString(key, name, value).ok());
  }

  Registry machine_{Hive::Machine};
  std::unique_ptr<QvrServerInfo> info_;
};

TEST_F(QvrSrvTest, SectionNameStandsForArchiveWithoutName) {
  char out[64];
  EXPECT_EQ(QvrSrv_FormatSectionName("PROD", out, sizeof out), 10u);
  EXPECT_STREQ(out, "@SRV@_PROD");
  QvrSrv_FormatSectionName(nullptr, out, sizeof out);
  EXPECT_STREQ(out, "@SRV@_ARCHIVE");
  QvrSrv_FormatSectionName("", out, sizeof out);
  EXPECT_STREQ(out, "@SRV@_ARCHIVE");
  // "@SRV@_PROD" has 10 characters and needs an eleventh byte for the terminator. The name is not
  // cut; the buffer is emptied and the answer is 0.
  EXPECT_EQ(QvrSrv_FormatSectionName("PROD", out, 10), 0u);
  EXPECT_STREQ(out, "");
}

TEST_F(QvrSrvTest, MissingDefinitionGivesTcpToTheServerName) {
  for (const char* name : {"PROD", ""}) {
    *info_ = QvrServerInfo{};
    // Starts as a pointer that is not null, so the check below shows that the read sets it. A
    // missing definition is no error: the code is 0 and there is simply no text.
    char* text = reinterpret_cast<char*>(1);
    EXPECT_EQ(QvrSrv_ReadRegistry(name, &text), 0);
    EXPECT_EQ(text, nullptr);
    ASSERT_EQ(QvrSrv_GetDefinition(name, 0, info_.get()), QVR_RC_OK);
    EXPECT_EQ(info_->protocol, QVR_PROTOCOL_TCPIP);
    // An empty server name stands for ARCHIVE here too, as it does in the section name.
    EXPECT_STREQ(info_->host, *name ? name : "ARCHIVE");
    EXPECT_EQ(info_->port, 0);
    EXPECT_EQ(info_->optionFlags & (QVR_OPT_NO_COMPRESS | QVR_OPT_NO_COMPRESS_MISC | QVR_OPT_DISCONNECT), 0u);
    // Comparing with the full mask requires all three level bits; a check for a result other than
    // 0 would accept one of them.
    EXPECT_EQ(info_->optionFlags & (QVR_OPT_LEVEL_8A0 | QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842),
              QVR_OPT_LEVEL_8A0 | QVR_OPT_LEVEL_89F | QVR_OPT_LEVEL_842);
    EXPECT_EQ(info_->optionFlags2, QVR_OPT2_LONG_LOGON_REPLY | QVR_OPT2_QUERY_112 | QVR_OPT2_INT64);
  }
}

TEST_F(QvrSrvTest, ClientDefinitionSetsProtocolHostPortAndSwitches) {
  define("PROD", {{"PROTOCOL", "4"},
                  {"HOST", "archive.example"},
                  {"PORT", "1445"},
                  {"COMPRESS", "0"},
                  {"COMPRESS_MISC", "0"},
                  {"DISCONNECT", "1"}});
  // Leftovers of an earlier session: the load has to reset both fields. The pointer is a made-up
  // value, so it must be dropped without being followed.
  info_->connection = reinterpret_cast<QvrXdrStream*>(8);
  info_->busy = 1;
  ASSERT_EQ(QvrSrv_LoadDefinition("PROD", 0, info_.get()), QVR_RC_OK);
  EXPECT_EQ(info_->protocol, QVR_PROTOCOL_SECOND);
  EXPECT_STREQ(info_->host, "archive.example");
  EXPECT_EQ(info_->port, 1445);
  // COMPRESS and COMPRESS_MISC work in reverse: the value 0 sets the bit that turns compression
  // off. DISCONNECT sets its bit with 1.
  EXPECT_EQ(info_->optionFlags & (QVR_OPT_NO_COMPRESS | QVR_OPT_NO_COMPRESS_MISC | QVR_OPT_DISCONNECT),
            QVR_OPT_NO_COMPRESS | QVR_OPT_NO_COMPRESS_MISC | QVR_OPT_DISCONNECT);
  EXPECT_EQ(info_->connection, nullptr);
  EXPECT_EQ(info_->busy, 0);
  EXPECT_EQ(info_->localDefinition, nullptr);
}

TEST_F(QvrSrvTest, ProtocolValuesAndNumbers) {
  struct Case {
    const char* protocol;
    QvrReqRc rc;
    uint16_t result;
  } cases[] = {{"0", QVR_RC_OK, QVR_PROTOCOL_TCPIP}, {"2", QVR_RC_OK, QVR_PROTOCOL_TCPIP},
               {"x", QVR_RC_OK, QVR_PROTOCOL_TCPIP}, {"3", QVR_RC_FAILURE, 3},
               {"-1", QVR_RC_OK, QVR_PROTOCOL_TCPIP}};
  for (const Case& c : cases) {
    // Each round overwrites the same server, so only the protocol differs. "3" is refused, yet it
    // stays in the block; "x" and "-1" end up as TCP/IP.
    define("P", {{"PROTOCOL", c.protocol}, {"PORT", "99999"}, {"DISCONNECT", "no"}});
    *info_ = QvrServerInfo{};
    EXPECT_EQ(QvrSrv_LoadDefinition("P", 0, info_.get()), c.rc) << c.protocol;
    EXPECT_EQ(info_->protocol, c.result) << c.protocol;
    if (c.rc == QVR_RC_OK) {
      EXPECT_EQ(info_->port, 0) << "a port beyond 65535 is no port";
      EXPECT_EQ(info_->optionFlags & QVR_OPT_DISCONNECT, 0u) << "a text that is no number counts as 0";
    }
  }
}

TEST_F(QvrSrvTest, NodeSessionKeepsItsPort) {
  define("NODE", {{"PORT", "1999"}});
  info_->protocol = QVR_PROTOCOL_TCPIP;
  // The block already has a protocol and a port before the load, and that port wins over the 1999
  // in the definition.
  info_->port = 1450;
  ASSERT_EQ(QvrSrv_LoadDefinition("NODE", 0, info_.get()), QVR_RC_OK);
  EXPECT_EQ(info_->port, 1450);
}

TEST_F(QvrSrvTest, LocalDefinitionKeepsItsTextAndInstance) {
  define("PROD", {{"PROTOCOL", "1"}, {"DIRECTORY", "/srv/archive,/srv/more"}, {"PORT", "1446"},
                  {"SRVR_FLAGS_SECURITY_EXIT", "1"}, {"SRVR_FLAGS_ALLOW_UNIFIED_TORAL", "1"}});
  ASSERT_EQ(QvrSrv_LoadDefinition("PROD", 0, info_.get()), QVR_RC_OK);
  EXPECT_EQ(info_->protocol, QVR_PROTOCOL_LOCAL);
  ASSERT_NE(instanceOf(*info_), nullptr);
  // Without SRVR_INSTANCE the server name becomes the instance.
  EXPECT_STREQ(instanceOf(*info_), "PROD");
  ASSERT_NE(info_->localDefinition, nullptr);
  EXPECT_EQ(iniValue(info_->localDefinition, "@SRV@_PROD", "DIRECTORY"), "/srv/archive,/srv/more");
  // For a local server, PORT goes into the server's own fields, together with the protocol it
  // belongs to; the block's protocol stays local.
  EXPECT_EQ(info_->serverProtocol, QVR_PROTOCOL_TCPIP);
  EXPECT_EQ(info_->serverPort, 1446);
  EXPECT_NE(info_->optionFlags & QVR_OPT_SRVR_DISCONNECT, 0u);  // on unless switched off
  EXPECT_NE(info_->optionFlags & QVR_OPT_SECURITY_EXIT, 0u);
  EXPECT_EQ(info_->optionFlags & QVR_OPT_COM_DEBUG, 0u);
  EXPECT_NE(info_->optionFlags2 & QVR_OPT2_UNIFIED_LOGON, 0u);
}

TEST_F(QvrSrvTest, InstanceArchiveInAnyCaseKeepsTheBlocksInstance) {
  define("PROD", {{"PROTOCOL", "1"}, {"SRVR_INSTANCE", "archive"}, {"SRVR_FLAGS_DISCONNECT", "0"}});
  static const char kOld[] = "OLD";
  const char* old = kOld;
  std::memcpy(info_->host, &old, sizeof old);
  ASSERT_EQ(QvrSrv_LoadDefinition("PROD", 0, info_.get()), QVR_RC_OK);
  // Compares addresses, not texts: the block must keep the very pointer it had, neither a copy nor
  // a new name.
  EXPECT_EQ(instanceOf(*info_), kOld);
  EXPECT_EQ(info_->optionFlags & QVR_OPT_SRVR_DISCONNECT, 0u);
  const char* none = nullptr;
  // TearDown frees the instance of a local block, and this one is a static array, so the pointer
  // is cleared first.
  std::memcpy(info_->host, &none, sizeof none);  // not ours to free
}

TEST_F(QvrSrvTest, ServerSideBlockIsLocalAndReportsAnUnreadableDefinition) {
  define("LOCAL", {{"PROTOCOL", "2"}, {"PORT", "1500"}});
  ASSERT_EQ(QvrSrv_LoadDefinition("LOCAL", 1, info_.get()), QVR_RC_OK);
  // The second argument 1 makes the block local whatever PROTOCOL says; here the definition asks
  // for 2.
  EXPECT_EQ(info_->protocol, QVR_PROTOCOL_LOCAL);
  EXPECT_EQ(info_->serverPort, 1500);

  // SRVR_OV_CFG asks for sub-keys that are not there.
  define("BROKEN", {{"SRVR_OV_CFG", "yes"}});
  char* text = nullptr;
  EXPECT_EQ(QvrSrv_ReadRegistry("BROKEN", &text), QVR_SRV_REASON_OPEN);
  EXPECT_EQ(text, nullptr);
  // A client goes on with the defaults ...
  auto client = std::make_unique<QvrServerInfo>();
  EXPECT_EQ(QvrSrv_LoadDefinition("BROKEN", 0, client.get()), QVR_RC_OK);
  EXPECT_STREQ(client->host, "BROKEN");
  // ... a local server reports message 128 with the reason and stops.
  EventLog::lines.clear();
  QvrMsg_SetEventLogWriter(&EventLog::write);
  ostrell::test::EnvGuard env;
  // The install folder does not exist, so the expected message cannot depend on files installed
  // there.
  env.set("OSTRELL_INSTALL_DIR", "/nonexistent-install");
  testing::internal::CaptureStderr();
  auto server = std::make_unique<QvrServerInfo>();
  EXPECT_EQ(QvrSrv_LoadDefinition("BROKEN", 1, server.get()), QVR_RC_FAILURE);
  const std::string printed = testing::internal::GetCapturedStderr();
  // The writer is set for the whole process and has to be taken out again, or later tests would go
  // on filling the list.
  QvrMsg_SetEventLogWriter(nullptr);
  EXPECT_NE(printed.find("Unable to initialize server environment.  rc=671\n"), std::string::npos) << printed;
  ASSERT_EQ(EventLog::lines.size(), 1u);
  EXPECT_NE(EventLog::lines[0].second.find("rc=671"), std::string::npos);
}

TEST_F(QvrSrvTest, SubKeysJoinTheTextAndCfgJoinsTheEnvironment) {
  ostrell::test::EnvGuard env;
  // Removed first, so that finding the variable at the end shows that reading the CFG sub-key has
  // set it.
  env.unset("QVR_SM_TEST_VALUE");
  define("PROD", {{"PROTOCOL", "1"}, {"SRVR_OV_CFG", "1"}});
  define("PROD", {{"QVR_SM_TEST_VALUE", "from-cfg"}}, "CFG");
  define("PROD", {{"DB_NAME", "archive"}}, "DBFS");
  define("PROD", {{"CACHE_DIR", "/cache"}, {"EMPTY", ""}}, "CACHE");
  ASSERT_TRUE(machine_.writeNumber(keyOf("PROD") + "\\CACHE", "CACHE_SIZE", 512).ok());
  char* text = nullptr;
  ASSERT_EQ(QvrSrv_ReadRegistry("PROD", &text), 0);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(iniValue(text, "CFG", "QVR_SM_TEST_VALUE"), "from-cfg");
  EXPECT_EQ(iniValue(text, "DBFS", "DB_NAME"), "archive");
  EXPECT_EQ(iniValue(text, "CACHE", "CACHE_DIR"), "/cache");
  // A numeric registry value arrives in the text as decimal digits.
  EXPECT_EQ(iniValue(text, "CACHE", "CACHE_SIZE"), "512");
  // A value with an empty text is left out altogether, so the lookup falls back to its default.
  EXPECT_EQ(iniValue(text, "CACHE", "EMPTY"), "<none>");
  // The text returned by the read belongs to the caller.
  std::free(text);
  ASSERT_NE(std::getenv("QVR_SM_TEST_VALUE"), nullptr);
  EXPECT_STREQ(std::getenv("QVR_SM_TEST_VALUE"), "from-cfg");
}

TEST_F(QvrSrvTest, ValueThatWouldBreakTheTextFailsTheRead) {
  define("PROD", {{"HOST", "a\nPROTOCOL=1"}});
  char* text = nullptr;
  // The line feed would turn one value into two lines, the second setting PROTOCOL. The whole read
  // fails, and no half-built text is handed out.
  EXPECT_EQ(QvrSrv_ReadRegistry("PROD", &text), QVR_SRV_REASON_ADD_VALUE);
  EXPECT_EQ(text, nullptr);
}

TEST_F(QvrSrvTest, NamesWithPathSeparatorsAreRefused) {
  define("A", {{"PROTOCOL", "1"}});
  // This key really exists below the one for A. The refusal therefore comes from the name itself,
  // since a definition that is merely missing would give 0.
  define("A\\B", {{"PROTOCOL", "1"}});
  for (const char* name : {"A\\B", "../A", "x/y"}) {
    char* text = nullptr;
    EXPECT_EQ(QvrSrv_ReadRegistry(name, &text), QVR_SRV_REASON_OPEN) << name;
    EXPECT_EQ(text, nullptr);
    *info_ = QvrServerInfo{};
    // A client fails here as well, whereas for a definition that cannot be read it goes on with
    // the defaults.
    EXPECT_EQ(QvrSrv_LoadDefinition(name, 0, info_.get()), QVR_RC_FAILURE) << name;
  }
}

TEST_F(QvrSrvTest, ReloadAnswersTheCurrentSessionForItsOwnServer) {
  define("NODE2", {{"HOST", "node2.example"}, {"PORT", "1460"}});
  auto current = std::make_unique<QvrSession>();
  std::strcpy(current->serverName, "LIB");
  // When the names are equal, the caller gets its current session back and the block is not
  // loaded. Any other name loads that server's definition into the block and answers null.
  EXPECT_EQ(QvrSrv_ReloadIfOtherServer(current.get(), "LIB", info_.get()), current.get());
  EXPECT_EQ(info_->protocol, 0);  // untouched
  EXPECT_EQ(QvrSrv_ReloadIfOtherServer(current.get(), "lib", info_.get()), nullptr);  // exact comparison
  EXPECT_EQ(QvrSrv_ReloadIfOtherServer(current.get(), "NODE2", info_.get()), nullptr);
  EXPECT_STREQ(info_->host, "node2.example");
  // The load for "lib" before this one left port 0 in the block; that must not count as a port to
  // keep, or 1460 would not be taken over.
  EXPECT_EQ(info_->port, 1460);
}

}  // namespace
