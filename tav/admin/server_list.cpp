// The server list of the administration client.
#include "tav/admin/server_list.h"

std::vector<GuiServerEntry>& AdmGetServerList() {
  if (GuiServers().empty()) GuiReadServerList();
  return GuiServers();
}

std::vector<GuiServerEntry>& AdmReloadServerList() {
  GuiLoadServerList();
  return GuiServers();
}
