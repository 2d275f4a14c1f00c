// The server definitions of the clients as the settings store keeps them:
// the list of servers in most-recently-used order (Common\Servers SERVERS)
// and one key per server (Common\@SRV@_<name>).
//
// The list lives in memory from a read until GuiFreeServerList; windows work
// on it and write it back with GuiSaveServerList. Nothing here needs a
// display.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"

namespace gui_ids {
// The rows of the protocol box: TCP/IP, the local archive, the third kind.
inline constexpr ostrell::ui::TextId kTextProtocolTcpIp{19005};
inline constexpr ostrell::ui::TextId kTextProtocolLocal{19006};
inline constexpr ostrell::ui::TextId kTextProtocolSecond{19008};
}  // namespace gui_ids

inline constexpr int kGuiProtocolTcpIp = 0;
inline constexpr int kGuiProtocolLocal = 1;
inline constexpr int kGuiProtocolSecond = 4;
// A local archive has no port; this value stands for none.
inline constexpr uint16_t kGuiNoPort = 0xFFFF;

// Field sizes of a definition, terminating zero included.
inline constexpr size_t kGuiServerNameSize = 257;
inline constexpr size_t kGuiServerHostSize = 257;
inline constexpr size_t kGuiNewServerSize = 256;
inline constexpr size_t kGuiPortTextSize = 100;

// The byte that stands for a ',' inside a name in SERVERS.
inline constexpr char kGuiServerCommaByte = '\xFF';

inline constexpr const char* kGuiServersSection = "Servers";
inline constexpr const char* kGuiServerKeyPrefix = "@SRV@_";

struct GuiServerEntry {
  std::string name;         // as shown; may hold ','
  std::string host;
  int protocol = kGuiProtocolTcpIp;
  uint16_t port = 0;        // kGuiNoPort for a local archive
  std::string directory;    // root folder of a local archive
  std::string networkName;  // the server machine's network name
  int unified = 1;          // 1: logon with the user's own credentials is tried
  bool addedOrChanged = false;
  bool deleted = false;     // left out when the list is saved
};

// One row of the protocol box: its protocol, the text of the row and the
// letter the logon calls take.
struct GuiProtocolRow {
  int protocol;
  int textId;
  char letter;
};
std::span<const GuiProtocolRow> GuiProtocolTable();
// The logon letter of a protocol ('T' for one not in the table).
char GuiLogonLetter(int protocol);
// A protocol number as read from the store: one not in the table is TCP/IP.
int GuiKnownProtocol(long protocol);
// Protocols with a port and a network name (TCP/IP and the third kind).
inline bool GuiProtocolHasPort(int protocol) {
  return protocol == kGuiProtocolTcpIp || protocol == kGuiProtocolSecond;
}

// The list, first entry the most recently used server.
std::vector<GuiServerEntry>& GuiServers();

// Merges NEW_SERVER in front of SERVERS (writing SERVERS back and removing
// NEW_SERVER), then reads the definition of each name not yet in the list.
void GuiReadServerList();
void GuiFreeServerList();
void GuiLoadServerList();
// Writes SERVERS from the entries not marked deleted and, unless
// skipDefinition, the definition key of the first entry anew.
void GuiSaveServerList(bool skipDefinition);

// The settings section of a server's definition: "@SRV@_<name>".
std::string GuiServerSection(const std::string& name);
// Removes a server's definition key from the user's settings.
void GuiDeleteServerDefinition(const std::string& name);

// Index of the entry of exactly that name, or -1.
int GuiFindServer(const std::string& name);
// Moves the entry at index to the front of the list.
void GuiMoveServerToFront(size_t index);

// The recent-server commands: the servers marked for unified logon in list
// order get 34100, 34101, ... (at most 100 of them).
inline constexpr int kGuiRecentServerFirst = 34100;
inline constexpr int kGuiRecentServerLast = 34199;
std::vector<std::string> GuiUnifiedServerNames();
// The menu text of one such server: "<name>...".
std::string GuiRecentServerText(const std::string& name);
