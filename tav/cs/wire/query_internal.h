// What the store, delete, update, load and query requests share: the
// registered local-archive table and small helpers of the local branches.
#pragma once

#include <cstdint>
#include <string>

#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/request_common.h"
#include "tav/cs/wire/retrieval_internal.h"

namespace ostrell::wire::query {

// Query flag: locate every hit.
inline constexpr uint8_t kQueryLocate = 0x10;

// The group is the System Log group (by its NAME).
bool isSystemLogGroup(const QvrAppGroupInfo* group);

// The first field with the segment-date bit and a database bit, or -1.
int segmentDateField(const QvrAppGroupInfo* group);

// The current time as 'Z' seconds (the request layer's UTC clock).
int64_t nowUtc();

// The session that serves the storage nodes of a document (its locator's
// node ids in the set); the calling session itself without a set.
QvrReqRc nodeSessionFor(QvrSession* session, QvrStorageSetInfo* set, const QvrDocLocator* locator,
                        QvrSession** serving);

}  // namespace ostrell::wire::query
