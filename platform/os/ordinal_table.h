/* The ordinal table: how a library that others import by ordinal publishes
 * its entry points.
 *
 * Such a library exports one object, named `ostrell_ordinal_table`, that
 * lists its entry points by ordinal: entries[n] is the entry with ordinal n
 * (entries[0] is never used, ordinals start at 1), `count` is the number of
 * slots, so the highest ordinal is count - 1. A slot may be NULL when the
 * library has no entry of that ordinal. The table and what it points to must
 * live as long as the library is loaded.
 *
 * A library declares it in one of its C++ sources:
 *
 *   static void* const kEntries[] = {nullptr, OSTRELL_ORDINAL_ENTRY(Start), ...};
 *   OSTRELL_EXPORT_ORDINAL_TABLE(kEntries);
 */
#ifndef OSTRELL_PLATFORM_OS_ORDINAL_TABLE_H
#define OSTRELL_PLATFORM_OS_ORDINAL_TABLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct OstrellOrdinalTable {
  uint32_t count;             /* slots in entries, entry 0 included */
  void* const* entries;       /* entries[ordinal], NULL where absent */
} OstrellOrdinalTable;

#define OSTRELL_ORDINAL_TABLE_SYMBOL "ostrell_ordinal_table"

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* A function of the library as a table slot. */
#define OSTRELL_ORDINAL_ENTRY(fn) reinterpret_cast<void*>(&(fn))
/* Defines and exports the table over a static array of slots. */
#define OSTRELL_EXPORT_ORDINAL_TABLE(entries)                                       \
  extern "C" __attribute__((visibility("default"))) const OstrellOrdinalTable      \
      ostrell_ordinal_table = {static_cast<uint32_t>(sizeof(entries) / sizeof((entries)[0])), \
                               (entries)}
#endif

#endif
