// A printer's own settings dialog, as a printer's driver shows it: paper,
// orientation, copies and, for the printer that prints to a file, the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class wxWindow;

namespace ostrell::print {

// Shows the dialog on the settings record (a damaged or empty one starts
// from the defaults). True on OK with the record changed and *copies set; a
// file that is not a whole path into an existing folder is refused with a
// message and the dialog stays. The record's private block is kept.
bool printerSettingsDialog(wxWindow* parent, const std::string& printer, std::vector<uint8_t>& settings,
                           int* copies);

}  // namespace ostrell::print
