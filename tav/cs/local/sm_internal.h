// Pieces shared by the storage manager, the conversion stream and the AFP
// conversion; not for use outside this folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "tav/cs/local/qvrsm.h"

namespace ostrell::sm {

// The object-store answer as a request-layer code: 0 0, 1 1, 3 5, 4 11, 5 10, other 6.
QvrReqRc mapStoreRc(int rc);
// A compression-stream result as a request-layer code: 0 0, 5 (memory) 9, other 6.
QvrReqRc mapCmpRc(int rc);

// A large object's name contains '$'; its storage key is the name without a trailing '$'.
bool isLargeObject(std::string_view name);
std::string objectKey(std::string_view name);
// A key that ends in a digit names a resource object.
bool isResourceKey(std::string_view key);
// The locator's object name (a field of 12 bytes that may fill it whole).
std::string locatorName(const QvrDocLocator& locator);

// Non-zero when the running call is to stop: a cancel is pending on the
// session or its local cancel flag is set.
bool cancelPending(QvrSession* session);

// QvrSm_StreamOpen with an explicit sink context.
QvrSmStream* openStream(QvrSession* session, QvrCompressType inType, QvrCompressType outType, uint32_t off,
                        uint32_t len, QvrSmSinkFn sink, void* context, QvrReqRc* rc);
// The fetcher hands its blocks over: the stream frees each once consumed.
void streamOwnsInput(QvrSmStream* stream);
// The stream has ended its data or failed; feeding it more is pointless.
bool streamStopped(const QvrSmStream* stream);
// The stream passes stored data through unchanged to the sink of the file
// route, and holds none of it back: a range of the object's file may go by
// the route (QvrSm_SetFileRoute) now.
bool streamRoutable(const QvrSmStream* stream);
// Offers up to length bytes of fd at offset to the route, cut to the
// stream's limit; the bytes it took, which count as passed (0 when the
// stream is not routable). The limit reached ends the data.
uint64_t streamRoute(QvrSmStream* stream, int fd, uint64_t offset, uint64_t length);

// The delivery driver of every retrieval: a stream from inType (skipping off,
// stopping after len) to outType into sink, fed by QvrSm_RetrieveObject with
// the range compOff, compLen of the object from primary. The fetcher's rc,
// else the stream's, else the close rc.
QvrReqRc deliver(QvrSession* session, const QvrAppGroupInfo* group, const QvrStorageNodeInfo* primary,
                 const QvrDocRecord* hit, const std::string& objectName, const QvrDocLocator* locator,
                 QvrCompressType inType, QvrCompressType outType, uint32_t off, uint32_t len, uint32_t compOff,
                 uint32_t compLen, QvrSmSource* source, QvrSmSinkFn sink);

// An AFP document delivered as line data through QVRVIEW.EXE.
QvrReqRc convertAfpToLine(QvrSession* session, const QvrAppGroupInfo* group, const QvrAppInfo* app,
                          const QvrStorageNodeInfo* node, const QvrDocRecord* hit, QvrCompressType outType,
                          const QvrResourceInfo* res, QvrSmSource* source, QvrSmSinkFn sink);

}  // namespace ostrell::sm
