// The server definitions as the administration client reads them: the list
// the end-user client keeps (Common\Servers and one key per server).
#pragma once

#include <vector>

#include "tav/gui/env/servers.h"

// The list, read when it is empty.
std::vector<GuiServerEntry>& AdmGetServerList();
// The list read again.
std::vector<GuiServerEntry>& AdmReloadServerList();
