// The client's own route for a document retrieved into a file; not a part
// of the programming interface. A program whose data callback writes every
// piece into a file may pair that callback with a range callback: a local
// retrieval of stored data that reaches the callback unchanged then hands
// ranges of the archive object's file to the range callback, which copies
// them into its file in the kernel, instead of reading them into buffers
// for the data callback. Every other retrieval, and every byte the range
// callback does not take, goes to the data callback as ever.
#pragma once

#include <cstdint>

#include "tav/cs/api/qvrcs_doc.h"

extern "C" {

// Appends up to length bytes of the open file fd from offset, in order after
// every byte the data callback had; *taken is the bytes appended (fewer than
// length: the rest comes to the data callback). Answers as the data callback
// does: 0 stops the retrieval. fd is neither closed nor moved.
typedef uint8_t (*QvrDocRangeFn)(QvrFolder* folder, int fd, uint64_t offset, uint64_t length, uint64_t* taken);

// Pairs the range callback with the data callback for the documents
// QvrCs_OpenDoc and QvrCs_RetrieveDocPart retrieve (not their resources);
// NULL range takes the pairing away. Made once before any retrieval.
void QvrCs_SetDocFileRoute(QvrDocDataFn data, QvrDocRangeFn range);

}  // extern "C"
