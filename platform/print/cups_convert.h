// What the CUPS layer makes of the destinations CUPS lists (private to the
// layer and its tests).
#pragma once

#include <cups/cups.h>

#include <vector>

#include "platform/print/destinations.h"

namespace ostrell::print::detail {
std::vector<PrinterInfo> printersFromCups(int count, cups_dest_t* dests);
}
