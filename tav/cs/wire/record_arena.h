// Hit records side by side in large blocks. A hit list moves the records a
// search hands it into its own arena, in the order they arrive: one mapping
// serves thousands of records, so a large search faults in a few large pages
// instead of writing one fresh heap block per hit, and walking or sorting
// the list reads memory that lies together.
//
// A record in an arena is an ordinary compact record (kind 2). Whoever frees
// a hit's record does so as before, with QvrReq_FreeHitValues: it knows an
// arena record by its address and gives its room back to the block. A block
// is unmapped when its last record is freed and its arena has moved on to
// another block (or is gone), so hits parked, removed one by one or kept
// past their list's end stay valid for as long as each is held.
//
// An arena belongs to one thread at a time (its list's handle); records may
// be freed from any thread.
#pragma once

#include <cstddef>

#include "tav/cs/wire/server_records.h"

namespace ostrell::wire {

inline constexpr size_t roundUp8(size_t n) { return (n + 7) & ~size_t{7}; }

struct ArenaBlock;

class RecordArena {
 public:
  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;
  // Lets go of the block being filled; the records in it stay valid.
  ~RecordArena();

  // Room for a record of `size` bytes, 8-byte aligned; nullptr when the
  // size does not fit a block or no block can be had.
  void* take(size_t size);

 private:
  ArenaBlock* block_ = nullptr;
  size_t used_ = 0;
};

// True when the record lies in some arena's block.
bool inRecordArena(const void* record);

// Gives an arena record's room back; the caller has freed what the record
// points to outside it (its locator's object text). False, and nothing
// done, for a record outside every arena.
bool releaseArenaRecord(QvrDocRecord* record);

// A compact copy (as QvrReq_PackDocRecord mode 1 makes it, with the same
// caller area) of a packed or compact record, in the arena; the locator's
// object text moves into the copy (the old record's is cleared). nullptr,
// with the old record unchanged, when the arena has no room for it or the
// record is not a block of its own (kind 0).
QvrDocRecord* moveDocRecordInto(RecordArena& arena, const QvrAppGroupInfo* group, QvrDocRecord* record);

}  // namespace ostrell::wire
