// A standing archive server for walking the programs by hand: writes the
// fixture archive below a folder (unless one is there already), serves it
// with ArchivePeer on loopback (server printers kept in the peer's memory),
// prints the port and runs until its standard input ends. The settings stores must be set by the caller
// (OSTRELL_USER_SETTINGS, OSTRELL_MACHINE_SETTINGS), as for the programs.
//
//   archive_peer_serve <folder> [<port file> [<server name>]]
//
// With a server name, the user's settings get a remote server of that name
// on the peer's port, first in the list of servers.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "platform/registry/registry.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/peer/archive_peer.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <archive folder> [<port file>]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  if (!std::filesystem::exists(folder / "table")) {
    ostrell::test::archive::ArchiveBuilder(ostrell::test::archive::standardArchive()).write(folder);
  }
  ostrell::peer::ArchivePeer peer(folder.string());
  // The local archive keeps no printers; the peer keeps them as a server would.
  peer.servePrinters();
  std::printf("%u\n", static_cast<unsigned>(peer.port()));
  std::fflush(stdout);
  if (argc > 2) {
    FILE* f = std::fopen(argv[2], "w");
    if (f != nullptr) {
      std::fprintf(f, "%u\n", static_cast<unsigned>(peer.port()));
      std::fclose(f);
    }
  }
  if (argc > 3) {
    ostrell::Registry user(ostrell::Hive::User);
    const std::string common = "Software\\Norvane\\Ostrell32\\Common";
    const std::string key = common + "\\@SRV@_" + argv[3];
    user.writeString(key, "HOST", ostrell::peer::ArchivePeer::kHost);
    user.writeString(key, "PROTOCOL", "0");
    user.writeString(key, "PORT", std::to_string(peer.port()));
    user.writeString(key, "UNIFIED", "0");
    user.writeString(common + "\\Servers", "SERVERS", argv[3]);
  }
  std::string line;
  while (std::getline(std::cin, line)) {
  }
  return 0;
}
