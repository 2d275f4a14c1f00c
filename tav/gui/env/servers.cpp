// The server list and the server definitions in the settings store.
#include "tav/gui/env/servers.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/text.h"

namespace {

constexpr std::array<GuiProtocolRow, 3> kProtocols = {{
    {kGuiProtocolTcpIp, gui_ids::kTextProtocolTcpIp, 'T'},
    {kGuiProtocolSecond, gui_ids::kTextProtocolSecond, 'S'},
    {kGuiProtocolLocal, gui_ids::kTextProtocolLocal, 'L'},
}};

std::string cutBelow(std::string text, size_t size) {
  text.resize(GuiFitText(text, size - 1));
  return text;
}

std::string readString(const std::string& section, const char* name, size_t size) {
  std::string buffer(size, '\0');
  GuiReadProfileString(section.c_str(), name, "", buffer.data(), static_cast<int>(size), true);
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

// A host or folder of any length: one past a fixed field would read as empty
// and send the logon to no host or no archive.
std::string readWhole(const std::string& section, const char* name) {
  return GuiReadProfileText(section.c_str(), name, true).value_or("");
}

GuiServerEntry readDefinition(const std::string& name) {
  GuiServerEntry e;
  const std::string section = GuiServerSection(name);
  e.name = cutBelow(name, kGuiServerNameSize);
  e.host = readWhole(section, "HOST");
  e.protocol = GuiKnownProtocol(static_cast<long>(GuiReadProfileInt(section.c_str(), "PROTOCOL", 0, true)));
  if (e.protocol == kGuiProtocolLocal) {
    e.port = kGuiNoPort;
    e.directory = readWhole(section, "DIRECTORY");
  } else {
    // The port as the original converted it: a number, cut to 16 bits.
    std::string port = readString(section, "PORT", kGuiPortTextSize);
    e.port = static_cast<uint16_t>(std::strtol(port.c_str(), nullptr, 10));
    e.networkName = readWhole(section, "UNCNAME");
  }
  e.unified = GuiReadProfileInt(section.c_str(), "UNIFIED", 1, true) != 0 ? 1 : 0;
  return e;
}

// The names SERVERS held when this process last read or wrote it. Another
// program (the other client, the administration client) changes the list
// while this one runs; what it added or removed since is told apart from what
// this process removed by these names.
std::set<std::string>& knownNames() {
  static std::set<std::string> names;
  return names;
}

std::vector<std::string> splitServers(const std::string& servers) {
  std::vector<std::string> names;
  size_t begin = 0;
  while (begin <= servers.size()) {
    size_t end = servers.find(',', begin);
    if (end == std::string::npos) end = servers.size();
    std::string name = servers.substr(begin, end - begin);
    begin = end + 1;
    if (name.empty()) continue;
    std::replace(name.begin(), name.end(), kGuiServerCommaByte, ',');
    names.push_back(std::move(name));
  }
  return names;
}

bool definitionExists(const std::string& name) {
  const std::string key = GuiSettingsKey({"Common", GuiServerSection(name)});
  return ostrell::Registry(ostrell::Hive::User).keyExists(key) ||
         ostrell::Registry(ostrell::Hive::Machine).keyExists(key);
}

}  // namespace

std::span<const GuiProtocolRow> GuiProtocolTable() { return kProtocols; }

char GuiLogonLetter(int protocol) {
  for (const GuiProtocolRow& row : kProtocols) {
    if (row.protocol == protocol) return row.letter;
  }
  return 'T';
}

int GuiKnownProtocol(long protocol) {
  for (const GuiProtocolRow& row : kProtocols) {
    if (row.protocol == protocol) return row.protocol;
  }
  return kGuiProtocolTcpIp;
}

std::vector<GuiServerEntry>& GuiServers() {
  static std::vector<GuiServerEntry> list;
  return list;
}

std::string GuiServerSection(const std::string& name) { return kGuiServerKeyPrefix + name; }

void GuiReadServerList() {
  std::vector<GuiServerEntry>& list = GuiServers();
  // 1. A server an installation added goes in front.
  std::string added = readString(kGuiServersSection, "NEW_SERVER", kGuiNewServerSize);
  std::string servers = GuiReadProfileText(kGuiServersSection, "SERVERS", true).value_or("");
  if (!added.empty()) {
    servers = servers.empty() ? added : added + "," + servers;
    // Only a list that took the server lets it go from NEW_SERVER (a full
    // disk would lose it); it is merged on the next read.
    if (GuiWriteProfileEntry(kGuiServersSection, "SERVERS", servers.c_str(), true)) {
      GuiWriteProfileEntry(kGuiServersSection, "NEW_SERVER", nullptr, true);
    }
  }
  // 2.-3. The names in order; a name seen before is passed over.
  for (std::string& name : splitServers(servers)) {
    knownNames().insert(name);
    if (GuiFindServer(name) >= 0) continue;
    list.push_back(readDefinition(name));
  }
}

void GuiFreeServerList() {
  GuiServers().clear();
  knownNames().clear();
}

void GuiLoadServerList() {
  GuiFreeServerList();
  GuiReadServerList();
}

void GuiSaveServerList(bool skipDefinition) {
  const std::vector<GuiServerEntry>& list = GuiServers();
  // The list as stored now: a server another program added since this one
  // read it stays, at the end; one it deleted (its definition gone too) is not
  // written back.
  const std::vector<std::string> stored =
      splitServers(GuiReadProfileText(kGuiServersSection, "SERVERS", true).value_or(""));
  const std::set<std::string> storedSet(stored.begin(), stored.end());
  std::vector<std::string> names;
  for (const GuiServerEntry& e : list) {
    if (e.deleted) continue;
    // The first entry's definition is about to be written: the user keeps it.
    const bool writesDefinition = !skipDefinition && &e == &list.front();
    if (!writesDefinition && knownNames().count(e.name) != 0 && storedSet.count(e.name) == 0 &&
        !definitionExists(e.name)) {
      continue;
    }
    names.push_back(e.name);
  }
  for (const std::string& name : stored) {
    if (knownNames().count(name) == 0 && GuiFindServer(name) < 0) names.push_back(name);
  }
  std::string servers;
  for (std::string name : names) {
    if (!servers.empty()) servers += ',';
    std::replace(name.begin(), name.end(), ',', kGuiServerCommaByte);
    servers += name;
  }
  GuiWriteProfileEntry(kGuiServersSection, "SERVERS", servers.c_str(), true);
  // The names this process holds, a name it left out included, so that a
  // later save leaves that out again; another program's servers stay its own.
  knownNames().clear();
  for (const GuiServerEntry& e : list) knownNames().insert(e.name);
  if (skipDefinition || list.empty()) return;

  const GuiServerEntry& first = list.front();
  const std::string section = GuiServerSection(first.name);
  // The definition is replaced in one write: a section emptied first and
  // then not written again (a full disk) would lose it.
  std::vector<std::pair<std::string, std::string>> values = {{"HOST", first.host},
                                                             {"PROTOCOL", std::to_string(first.protocol)}};
  if (first.protocol == kGuiProtocolLocal) {
    values.emplace_back("DIRECTORY", first.directory);
  } else {
    values.emplace_back("PORT", std::to_string(first.port));
    values.emplace_back("UNCNAME", first.networkName);
  }
  values.emplace_back("UNIFIED", std::to_string(first.unified));
  GuiReplaceProfileSection(section.c_str(), values, true);
}

void GuiDeleteServerDefinition(const std::string& name) {
  GuiWriteProfileEntry(GuiServerSection(name).c_str(), nullptr, nullptr, true);
}

int GuiFindServer(const std::string& name) {
  const std::vector<GuiServerEntry>& list = GuiServers();
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

void GuiMoveServerToFront(size_t index) {
  std::vector<GuiServerEntry>& list = GuiServers();
  if (index == 0 || index >= list.size()) return;
  std::rotate(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(index),
              list.begin() + static_cast<std::ptrdiff_t>(index) + 1);
}

std::vector<std::string> GuiUnifiedServerNames() {
  std::vector<std::string> names;
  for (const GuiServerEntry& e : GuiServers()) {
    if (e.unified == 0 || e.deleted) continue;
    if (names.size() > static_cast<size_t>(kGuiRecentServerLast - kGuiRecentServerFirst)) break;
    names.push_back(e.name);
  }
  return names;
}

std::string GuiRecentServerText(const std::string& name) { return name + "..."; }
