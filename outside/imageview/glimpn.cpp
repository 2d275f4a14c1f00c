// GLIMPN: environment, documents, files, views and pages, by ordinal.
#include "outside/imageview/glim_entries.h"
#include "platform/os/ordinal_table.h"

namespace {
// Places the document side of the interface at its ordinals, the index of a row being the number a
// caller asks for. The page that GlimViewPageLock hands out here is the object that the other
// library's attribute and painting calls take, so it must stay locked until they are done with it.
void* const kEntries[] = {
    nullptr,                                    // 0
    nullptr,                                    // 1
    OSTRELL_ORDINAL_ENTRY(GlimEnvNew),          // 2
    OSTRELL_ORDINAL_ENTRY(GlimEnvFree),         // 3
    nullptr,                                    // 4
    nullptr,                                    // 5
    OSTRELL_ORDINAL_ENTRY(GlimDocNew),          // 6
    OSTRELL_ORDINAL_ENTRY(GlimDocFree),         // 7
    nullptr,                                    // 8
    nullptr,                                    // 9
    OSTRELL_ORDINAL_ENTRY(GlimAddFile),         // 10
    OSTRELL_ORDINAL_ENTRY(GlimViewPageLock),    // 11
    OSTRELL_ORDINAL_ENTRY(GlimViewPageRelease), // 12
    OSTRELL_ORDINAL_ENTRY(GlimFileNew),         // 13
    nullptr,                                    // 14
    nullptr,                                    // 15
    OSTRELL_ORDINAL_ENTRY(GlimFileSet),         // 16
    nullptr,                                    // 17
    nullptr,                                    // 18
    nullptr,                                    // 19
    OSTRELL_ORDINAL_ENTRY(GlimDocPageCount),    // 20
    OSTRELL_ORDINAL_ENTRY(GlimViewNew),         // 21
    OSTRELL_ORDINAL_ENTRY(GlimViewFree),        // 22
    OSTRELL_ORDINAL_ENTRY(GlimViewSet),         // 23
};
// 23 is the highest ordinal, so 24 rows are required; a new last function needs its enum constant
// named here instead.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == GLIMPN_VIEW_SET + 1);
}  // namespace

OSTRELL_EXPORT_ORDINAL_TABLE(kEntries);
