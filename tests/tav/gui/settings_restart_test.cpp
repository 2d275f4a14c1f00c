// Settings two programs share: what one program changes while another runs
// is still there after the other writes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/servers.h"

namespace {

// Plays two programs that share one stored server list, within a single process. The other program
// is imitated by writing straight to the store, which leaves the list in GuiServers() as it was
// read in SetUp; this program edits that stale list and saves. A save therefore has to merge: its
// own entries come first in their own order, and servers found only in the store follow. Whether a
// server still has its definition helps to tell a deletion from a mere change of the list.
std::optional<std::string> storedServers() { return GuiReadProfileText("Servers", "SERVERS", true); }

// What the other program does: its own add (list and definition) or delete.
void otherAdds(const std::string& name, const std::string& host) {
  // Puts the name in front, so x on a,b is stored as x,a,b; an empty list gets no comma.
  std::string servers = storedServers().value_or("");
  GuiWriteProfileEntry("Servers", "SERVERS", (name + (servers.empty() ? "" : "," + servers)).c_str(), true);
  GuiWriteProfileEntry(GuiServerSection(name).c_str(), "HOST", host.c_str(), true);
}

void otherDeletes(const std::string& name, const std::string& serversLeft) {
  GuiDeleteServerDefinition(name);
  GuiWriteProfileEntry("Servers", "SERVERS", serversLeft.c_str(), true);
}

GuiServerEntry entry(const std::string& name) {
  GuiServerEntry e;
  e.name = name;
  e.host = name + "-host";
  // Marks the entry as this program's own addition. When the save begins, the store knows neither
  // its name nor its definition, just as with a server that the other program deleted.
  e.addedOrChanged = true;
  return e;
}

class SharedServerListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    GuiWriteProfileEntry("Servers", "SERVERS", "a,b", true);
    // The definitions matter to the cases below: b with its section gone is dropped by a save,
    // while b merely taken off SERVERS is kept.
    GuiWriteProfileEntry("@SRV@_a", "HOST", "a-host", true);
    GuiWriteProfileEntry("@SRV@_b", "HOST", "b-host", true);
    GuiLoadServerList();
  }
  void TearDown() override {
    GuiFreeServerList();
    clear();
  }
  static void clear() { ostrell::Registry(ostrell::Hive::User).deleteKey(GuiSettingsKey({"Common"})); }
};

// This process read a,b; the other program then changed the list; this
// process adds, deletes or moves a server of its own and saves.
TEST_F(SharedServerListTest, ASaveKeepsWhatAnotherProgramChangedMeanwhile) {
  struct Case {
    const char* what;
    void (*other)();
    void (*mine)();
    std::string servers;
  };
  const Case cases[] = {
      {"a server the other program added stays when this one adds",
       [] { otherAdds("x", "x-host"); },
       [] {
         // The store holds x,a,b by now and this list y,a,b, so x moves from the front to the end.
         GuiServers().insert(GuiServers().begin(), entry("y"));
         GuiSaveServerList(false);
       },
       "y,a,b,x"},
      {"... and when this one deletes",
       [] { otherAdds("x", "x-host"); },
       [] {
         GuiServers().erase(GuiServers().begin());
         GuiDeleteServerDefinition("a");
         GuiSaveServerList(true);
       },
       "b,x"},
      {"... and when a logon moves a server to the front",
       [] { otherAdds("x", "x-host"); },
       [] {
         GuiMoveServerToFront(1);
         GuiSaveServerList(true);
       },
       "b,a,x"},
      {"a server the other program deleted is not written back",
       [] { otherDeletes("b", "a"); },
       [] {
         GuiServers().insert(GuiServers().begin(), entry("y"));
         GuiSaveServerList(false);
       },
       "y,a"},
      {"a server the other program only took off the list, its definition kept, is this one's to keep",
       [] { GuiWriteProfileEntry("Servers", "SERVERS", "a", true); },
       [] { GuiSaveServerList(true); },
       "a,b"},
      {"the server this one deleted does not come back",
       [] {},
       [] {
         // SERVERS in the store still names b when the save starts, so the save must not take b
         // for a server that the other program added.
         GuiServers().erase(GuiServers().begin() + 1);
         GuiDeleteServerDefinition("b");
         GuiSaveServerList(true);
       },
       "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Called by hand to give each row a fresh a,b. The framework also calls SetUp and TearDown
    // around the whole test, so both have to bear being run twice in a row.
    SetUp();
    c.other();
    c.mine();
    EXPECT_EQ(storedServers(), c.servers);
    // A second save of the same list changes nothing.
    GuiSaveServerList(true);
    EXPECT_EQ(storedServers(), c.servers);
    TearDown();
  }
}

TEST_F(SharedServerListTest, TheOtherProgramsServerReadsWithItsDefinitionAtTheNextStart) {
  otherAdds("x", "x-host");
  GuiServers().insert(GuiServers().begin(), entry("y"));
  GuiSaveServerList(false);
  // Freeing and loading again stands for a restart.
  GuiFreeServerList();

  GuiLoadServerList();
  ASSERT_EQ(GuiServers().size(), 4u);
  EXPECT_EQ(GuiServers()[0].host, "y-host");
  EXPECT_EQ(GuiServers()[3].name, "x");
  EXPECT_EQ(GuiServers()[3].host, "x-host");
}

}  // namespace
