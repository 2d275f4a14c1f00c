// The table of a double-byte conversion library and the one entry the line
// engine calls, by name, once it has loaded the library.
#pragma once

#include <cstdint>

extern const uint16_t kDbcsTable[];
extern const uint16_t kDbcsTableSize;

// Request 0 hands out the table and its entry count (pcCodePage and reserved
// are not read); 0 when done, 1 for any other request or a missing out
// argument. The table stays valid while the library is loaded.
extern "C" int DbcsEAConvert(int32_t request, const uint16_t** table, uint16_t* count, int32_t pcCodePage,
                             int32_t reserved);
