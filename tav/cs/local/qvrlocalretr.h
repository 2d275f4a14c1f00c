/* Hands the request layer the local archive's and the in-process storage
 * manager's retrieval and note operations, for the document, resource,
 * storage-object and note requests of a local session (qvrretrieve.h). */
#ifndef OSTRELL_TAV_CS_LOCAL_QVRLOCALRETR_H
#define OSTRELL_TAV_CS_LOCAL_QVRLOCALRETR_H

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the table once at library start; calling it again is harmless. */
void QvrLocal_RegisterRetrieval(void);

#ifdef __cplusplus
}
#endif

#endif
