// Joins the client's parts that meet through hooks (see gui_connect.cpp).
#pragma once

void GuiConnectClientParts();

// The frame's commands with the folder list and the folder windows they open:
// the application's hooks connected to the logon state where no other part
// has set them, and the logon's own. The start calls it once the frame exists.
void GuiInstallFrameCommandHooks();

// The print worker and the print queue dialog joined to the main frame: the
// frame's close sequence stops the worker and cancels its jobs, and the
// frame's command 32781 opens the queue dialog (keeping the commands of the
// hook it found). Set where the worker and the dialog are installed.
void GuiConnectPrintWorkerToFrame();
void GuiConnectPrintQueueCommand();
