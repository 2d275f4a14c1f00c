/* The administration extension's use of the handle's server printer list:
 * nodes added, replaced and removed after the server accepted the change,
 * and the ids that hold a permission on a printer. The list itself is the
 * one the printer layer loads (qvrcs_print.h).
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_API_ADMIN_CACHES_H
#define OSTRELL_TAV_CS_API_ADMIN_CACHES_H

#include <stdint.h>

#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/api/qvrcs_print.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A node holding a copy of the record, linked last; NULL without memory. */
QvrServerPrinter* QvrCs_AppendServerPrinter(QvrHandle* handle, const QvrPrinterInfo* printer);
/* Replaces the node's record by a copy; false without memory (nothing changed). */
int QvrCs_SetPrinterRecord(QvrServerPrinter* printer, const QvrPrinterInfo* record);
/* Unlinks and frees the node with its ids and record; a node that is not in
 * the handle's list is left alone. */
void QvrCs_RemoveServerPrinter(QvrHandle* handle, QvrServerPrinter* printer);
/* Appends an id (the array grows by 100); false without memory. */
int QvrCs_AppendPrinterPerm(QvrServerPrinter* printer, uint32_t id);
void QvrCs_FreePrinterPerms(QvrServerPrinter* printer);

/* True when the handle's folder list holds a folder of exactly this name
 * (no request is sent). */
int QvrCs_FolderListHas(QvrHandle* handle, const char* name);

#ifdef __cplusplus
}
#endif

#endif
