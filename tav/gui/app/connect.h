// Joins the client's parts that meet through hooks (see gui_connect.cpp).
#pragma once

void GuiConnectClientParts();

// The frame's commands with the folder list and the folder windows they open:
// the application's hooks connected to the logon state where no other part
// has set them, and the logon's own. The start calls it once the frame exists.
void GuiInstallFrameCommandHooks();
