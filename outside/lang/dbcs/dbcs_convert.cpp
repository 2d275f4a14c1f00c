// The entry of a double-byte conversion library.
#include "outside/lang/dbcs/dbcs_table.h"

// Lends the caller the library's own constant conversion table, uncopied, along with its entry
// count.
extern "C" __attribute__((visibility("default"))) int DbcsEAConvert(int32_t request, const uint16_t** table,
                                                                    uint16_t* count, int32_t, int32_t) {
  // All checks come before the first write, so a refused call leaves both outputs unchanged.
  if (request != 0 || table == nullptr || count == nullptr) return 1;
  *table = kDbcsTable;
  *count = kDbcsTableSize;
  return 0;
}
