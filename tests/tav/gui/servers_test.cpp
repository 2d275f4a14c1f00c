// The server list in the settings store: reading, merging, saving.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"
#include "tests/support/file_size_limit.h"

namespace {

using Values = std::vector<std::pair<std::string, std::string>>;  // "section|name" -> value

// Checks the GUI's server list against the settings store: the tests plant raw text values, load
// or save, and compare what the store and the list then hold. Loading turns the comma-separated
// SERVERS value and the @SRV@_ sections into entries, and saving goes the other way. GuiServers()
// gives access to one list shared by the whole process, so the fixture clears the stored settings
// around each test and frees the list afterwards. Values are read back as optionals, which keeps
// an absent value apart from an empty one.
std::optional<std::string> common(const std::string& section, const std::string& name) {
  return GuiReadProfileText(section.c_str(), name.c_str(), true);
}

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const GuiServerEntry& e : GuiServers()) out.push_back(e.name);
  return out;
}

class ServersTest : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override {
    GuiFreeServerList();
    clear();
  }
  static void clear() {
    ostrell::Registry(ostrell::Hive::User).deleteKey(GuiSettingsKey({"Common"}));
    ostrell::Registry(ostrell::Hive::Machine).deleteKey(GuiSettingsKey({"Common"}));
  }
  static void put(const Values& values) {
    for (const auto& [where, value] : values) {
      // Cuts at the first '|', so a section may hold a comma, as in @SRV@_A,B|HOST, but no bar. A
      // key without one would be misread: npos + 1 wraps to 0, and the whole text becomes both
      // section and name.
      size_t bar = where.find('|');
      GuiWriteProfileEntry(where.substr(0, bar).c_str(), where.substr(bar + 1).c_str(), value.c_str(), true);
    }
  }
};

struct ReadCase {
  const char* what;
  Values stored;
  std::vector<std::string> names;
  std::optional<std::string> serversAfter;  // SERVERS once read
};

TEST_F(ServersTest, ReadingTheList) {
  const ReadCase cases[] = {
      {"a new server goes in front and is merged once",
       {{"Servers|SERVERS", "a,b"}, {"Servers|NEW_SERVER", "c"}},
       {"c", "a", "b"},
       "c,a,b"},
      {"a new server on an empty list", {{"Servers|NEW_SERVER", "c"}}, {"c"}, "c"},
      {"empty pieces and repeated names are passed over",
       {{"Servers|SERVERS", ",a,,b,a,"}},
       {"a", "b"},
       ",a,,b,a,"},
      {"a comma inside a name is stored as 0xFF", {{"Servers|SERVERS", "A\xFF" "B,c"}}, {"A,B", "c"}, "A\xFF" "B,c"},
      {"no list", {}, {}, std::nullopt},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    clear();
    put(c.stored);
    GuiLoadServerList();
    EXPECT_EQ(names(), c.names);
    // A merge rewrites SERVERS, so c and a,b become c,a,b. A read without NEW_SERVER leaves the
    // text as it stood: ,a,,b,a, keeps its gaps and its repeated a.
    EXPECT_EQ(common("Servers", "SERVERS"), c.serversAfter);
    EXPECT_EQ(common("Servers", "NEW_SERVER"), std::nullopt);
  }
}

TEST_F(ServersTest, DefinitionsAsTheyRead) {
  // The literal is split after \xFF because a hex escape takes in every hex digit that follows,
  // and B is one.
  put({{"Servers|SERVERS", "tcp,local,odd,A\xFF" "B,big"},
       {"@SRV@_tcp|HOST", "archive.example"},
       {"@SRV@_tcp|PROTOCOL", "0"},
       {"@SRV@_tcp|PORT", "1445"},
       {"@SRV@_tcp|UNCNAME", "\\\\ARCHIVE"},
       {"@SRV@_tcp|UNIFIED", "0"},
       {"@SRV@_local|HOST", "local"},
       {"@SRV@_local|PROTOCOL", "1"},
       {"@SRV@_local|PORT", "99"},
       {"@SRV@_local|DIRECTORY", "/srv/archive"},
       {"@SRV@_odd|PROTOCOL", "7"},
       {"@SRV@_odd|PORT", ""},
       {"@SRV@_A,B|HOST", "ab-host"},
       {"@SRV@_A,B|PROTOCOL", "4"},
       {"@SRV@_big|PORT", "70000"}});
  GuiLoadServerList();
  const std::vector<GuiServerEntry>& list = GuiServers();
  ASSERT_EQ(list.size(), 5u);
  EXPECT_EQ(list[0].host, "archive.example");
  EXPECT_EQ(list[0].port, 1445);
  EXPECT_EQ(list[0].networkName, "\\\\ARCHIVE");
  EXPECT_EQ(list[0].unified, 0);
  EXPECT_EQ(list[1].protocol, kGuiProtocolLocal);
  EXPECT_EQ(list[1].port, kGuiNoPort) << "a local archive has no port, whatever PORT says";
  EXPECT_EQ(list[1].directory, "/srv/archive");
  EXPECT_EQ(list[1].unified, 1) << "UNIFIED defaults to 1";
  EXPECT_EQ(list[2].protocol, kGuiProtocolTcpIp) << "PROTOCOL 7 reads as TCP/IP";
  EXPECT_EQ(list[2].port, 0);
  EXPECT_EQ(list[3].host, "ab-host") << "the definition key of A,B is @SRV@_A,B";
  EXPECT_EQ(list[3].protocol, kGuiProtocolSecond);
  EXPECT_EQ(GuiLogonLetter(list[3].protocol), 'S');
  // 70000 is 65536 + 4464, so 4464 is left.
  EXPECT_EQ(list[4].port, 70000 & 0xFFFF) << "a port is cut to 16 bits";
}

TEST_F(ServersTest, SavingTheListAndTheFirstDefinition) {
  // This reference is the live list: edits made through it reach the next save, and after the move
  // to the front list[0] is local.
  std::vector<GuiServerEntry>& list = GuiServers();
  GuiServerEntry ab;
  ab.name = "A,B";
  ab.host = "ab-host";
  ab.port = 1445;
  ab.networkName = "\\\\AB";
  ab.unified = 0;
  GuiServerEntry local;
  local.name = "local";
  local.protocol = kGuiProtocolLocal;
  local.port = kGuiNoPort;
  local.directory = "/srv/archive";
  list = {ab, local};
  // False asks for the definition too, but just that of the front entry: A,B gets its section,
  // local only its name in SERVERS.
  GuiSaveServerList(false);
  EXPECT_EQ(common("Servers", "SERVERS"), "A\xFF" "B,local");
  EXPECT_EQ(common("@SRV@_A,B", "HOST"), "ab-host");
  EXPECT_EQ(common("@SRV@_A,B", "PROTOCOL"), "0");
  EXPECT_EQ(common("@SRV@_A,B", "PORT"), "1445");
  EXPECT_EQ(common("@SRV@_A,B", "UNCNAME"), "\\\\AB");
  EXPECT_EQ(common("@SRV@_A,B", "UNIFIED"), "0");
  EXPECT_EQ(common("@SRV@_local", "HOST"), std::nullopt) << "only the first definition is written";

  // The first definition is written anew: a value of its old form is gone.
  GuiMoveServerToFront(1);
  // Plants a PORT that the entry itself lacks, its port being kGuiNoPort. Merely writing the
  // entry's own values over the section would leave this one behind.
  GuiWriteProfileEntry("@SRV@_local", "PORT", "12", true);
  GuiSaveServerList(false);
  EXPECT_EQ(common("Servers", "SERVERS"), "local,A\xFF" "B");
  EXPECT_EQ(common("@SRV@_local", "DIRECTORY"), "/srv/archive");
  EXPECT_EQ(common("@SRV@_local", "PROTOCOL"), "1");
  EXPECT_EQ(common("@SRV@_local", "PORT"), std::nullopt);

  // A deleted first entry leaves no leading ','; skipDefinition writes SERVERS only.
  list[0].deleted = true;
  // Null name and value drop the whole section, so a HOST found after the next save could only
  // have been written by it.
  GuiWriteProfileEntry("@SRV@_A,B", nullptr, nullptr, true);
  GuiSaveServerList(true);
  EXPECT_EQ(common("Servers", "SERVERS"), "A\xFF" "B");
  EXPECT_EQ(common("@SRV@_A,B", "HOST"), std::nullopt);
  list[1].deleted = true;
  GuiSaveServerList(true);
  EXPECT_EQ(common("Servers", "SERVERS"), "");

  GuiLoadServerList();
  EXPECT_TRUE(GuiServers().empty());
}

// The disk fills while the list or the first definition is saved again:
// whatever cannot be written, no server and no part of a definition is lost.
TEST_F(ServersTest, AFullDiskLosesNoServer) {
  const auto fileSize = [] {
    return static_cast<rlim_t>(std::filesystem::file_size(ostrell::Registry(ostrell::Hive::User).file()));
  };
  put({{"Servers|SERVERS", "a,b"}, {"Servers|NEW_SERVER", "c"}});
  {
    // The limit equals the file's present size, so the file cannot grow while the load tries to
    // store c,a,b. It ends with the block, before the values are read back.
    ostrell::test::FileSizeLimit full(fileSize());
    GuiLoadServerList();
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"c", "a", "b"}));
  EXPECT_EQ(common("Servers", "NEW_SERVER"), "c") << "kept for the next read";
  // With the limit gone this read completes the merge: c is still in NEW_SERVER and goes in front
  // once.
  GuiLoadServerList();
  EXPECT_EQ(common("Servers", "SERVERS"), "c,a,b");
  EXPECT_EQ(common("Servers", "NEW_SERVER"), std::nullopt);

  GuiServerEntry remote;
  remote.name = "remote";
  remote.host = "archive.example";
  remote.port = 1445;
  remote.networkName = "\\\\ARCHIVE";
  GuiServers() = {remote};
  GuiSaveServerList(false);
  {
    // Saving an unchanged definition needs no more room than before, so the limit sits one byte
    // below the present size to make the rewrite fail. Removing the old section first and failing
    // afterwards would lose HOST and the rest.
    ostrell::test::FileSizeLimit full(fileSize() - 1);
    GuiSaveServerList(false);
  }
  EXPECT_EQ(common("@SRV@_remote", "HOST"), "archive.example");
  EXPECT_EQ(common("@SRV@_remote", "PORT"), "1445");
  EXPECT_EQ(common("@SRV@_remote", "UNCNAME"), "\\\\ARCHIVE");
  EXPECT_EQ(common("@SRV@_remote", "UNIFIED"), "1");
}

TEST_F(ServersTest, TheRecentServersAreTheUnifiedOnesInListOrder) {
  put({{"Servers|SERVERS", "one,two,three"}, {"@SRV@_two|UNIFIED", "0"}});
  GuiLoadServerList();
  EXPECT_EQ(GuiUnifiedServerNames(), (std::vector<std::string>{"one", "three"}));
  EXPECT_EQ(GuiRecentServerText("one"), "one...");
  std::string many;
  // Gives s0 to s119, none with a definition, so all count as unified and only the size of the
  // recent range limits the result.
  for (int i = 0; i < 120; ++i) many += "s" + std::to_string(i) + ",";
  put({{"Servers|SERVERS", many}});
  GuiLoadServerList();
  EXPECT_EQ(GuiUnifiedServerNames().size(), static_cast<size_t>(kGuiRecentServerLast - kGuiRecentServerFirst + 1));
}

}  // namespace
