// Exporting the current view as an AFP overlay or page segment: the print
// job runs on an AFP printer driver, told the mode and the margins of the
// selected area through its own part of the device settings, with the
// chosen file as its output. The output-file dialog and the folders it
// starts in are shared with the extraction.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ostrell::ui {
struct FileDialogRequest;
}

// EXPORT (504) with 1, EXPORTP (505) with 0.
void WinvwExportCommand(int overlay);
// Makes the export device settings ready for the chosen printer, asking for
// an AFP printer first when none is chosen: 1 when ready, 0 when not.
int WinvwPrepareExportDevice(int overlay);
// The export device settings (a platform settings record); none until an
// export prepared them, then kept for the run.
const std::optional<std::vector<uint8_t>>& WinvwExportDevice();

// A folder setting ("a;b") as the path of its first folder.
std::string WinvwFirstSettingFolder(const std::string& value);
// The output-file dialog of export and extract, with `command`'s help shown
// while it is open: the chosen path, asked again while it is the open
// document itself; nothing when cancelled. `lastFolder` is where the dialog
// starts when set, and becomes the chosen file's folder.
std::optional<std::string> WinvwChooseOutputFile(ostrell::ui::FileDialogRequest request, int command,
                                                 std::string& lastFolder);
