// The built-in message catalogue as data. Private to tav/cs/rt, its tests and
// the generator of the English message text file.
#pragma once

#include <cstdint>
#include <span>

namespace ostrell::rt::msg {

// One row of the catalogue; rows are sorted by index and by number.
struct CatalogRow {
  uint16_t index;
  uint16_t number;
  char severity;     // '1' to '5'
  uint8_t category;  // QVR_MSG_CAT_*
  uint8_t routing;   // QVR_MSG_ROUTE_*
  const char* text;  // English; nullptr for entry 0
};

std::span<const CatalogRow> catalogRows();
// The row of an index, or nullptr when the catalogue does not carry it.
const CatalogRow* findRow(int index);
// The id of a message: its number with the bits of its severity.
uint32_t messageId(uint16_t number, char severity);

// Forgets the language, the loaded message text file and the fetched texts,
// as at process start. Tests only: texts handed out before stay valid.
void resetForTests();

}  // namespace ostrell::rt::msg
