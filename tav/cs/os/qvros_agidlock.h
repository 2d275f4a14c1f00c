/* The application-group load lock.
 *
 * Loading index rows into an application group of a local archive takes
 * this lock around each pass, so that two threads never add rows to the same
 * group at once; the thread that holds it may take it again (a System Log
 * message stored while rows are loaded loads a row of its own).
 *
 * Groups share six slots: the System Log group (and id 0) the global slot,
 * every other group slot agid mod 5. Two groups of one slot wait for each
 * other; that costs time, never correctness. The System Log group's id is
 * remembered from the first call that names it.
 *
 * Nothing here throws.
 */
#ifndef OSTRELL_TAV_CS_OS_QVROS_AGIDLOCK_H
#define OSTRELL_TAV_CS_OS_QVROS_AGIDLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of the lock. */
enum { QVR_AGID_LOCK_OK = 0, QVR_AGID_LOCK_UNAVAILABLE = 6 };

/* lock 1: take the group's slot, waiting while another thread holds it (the
 * holder takes it again at once and counts); lock 0: give it back once (the
 * slot is free when the count drops to 0; an unlock by a thread that does
 * not hold the slot changes nothing). systemLog non-zero: the group is the
 * System Log group. Answers QVR_AGID_LOCK_OK. */
int QvrOs_LockAgidRecursive(int lock, uint32_t agid, int systemLog);

/* The slot the group uses (0 to 5), and its holder's recursion count (0 when
 * no thread holds it); for tests and diagnostics. */
int QvrOs_AgidLockSlot(uint32_t agid, int systemLog);
int QvrOs_AgidLockCount(int slot);

#ifdef __cplusplus
}
#endif

#endif
