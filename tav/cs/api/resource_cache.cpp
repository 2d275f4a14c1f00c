// The process-wide cache of resource groups retrieved once, shared by every
// session on the same server and kept until the library stops.
#include <new>

#include "tav/cs/api/qvrcs_private.h"

namespace ostrell::cs {

QvrResGroupCache* appendResourceGroup(int32_t agid, int32_t resourceId, QvrServerEntry* server,
                                      const QvrResourceInfo& locator) {
  // The entry is made and filled before the lock is taken, so other threads wait only while it is
  // linked at the end of the list. On lack of memory the answer is null and the cache is
  // unchanged.
  auto* entry = new (std::nothrow) QvrResGroupCache();
  if (entry == nullptr) return nullptr;
  entry->self = entry;
  entry->agid = agid;
  entry->resourceId = resourceId;
  entry->server = server;
  entry->locator = locator;
  Library& lib = library();
  Mutex2Lock lock;
  entry->previous = lib.resourceCacheLast;
  if (lib.resourceCacheLast != nullptr) {
    lib.resourceCacheLast->next = entry;
  } else {
    lib.resourceCacheFirst = entry;
  }
  lib.resourceCacheLast = entry;
  ++lib.resourceCacheCount;
  return entry;
}

void freeResourceGroupCache() {
  Library& lib = library();
  Mutex2Lock lock;
  QvrResGroupCache* entry = lib.resourceCacheFirst;
  while (entry != nullptr) {
    std::unique_ptr<QvrResGroupCache> owned(entry);
    entry = entry->next;
    // The hook sees the entry while it still exists and while the lock is held; the owning pointer
    // deletes it when the pass ends. Entries with a negative resource id go without the call.
    if (owned->resourceId >= 0 && lib.hooks.resourceFreed != nullptr) lib.hooks.resourceFreed(owned.get());
  }
  lib.resourceCacheFirst = lib.resourceCacheLast = nullptr;
  lib.resourceCacheCount = 0;
}

}  // namespace ostrell::cs
