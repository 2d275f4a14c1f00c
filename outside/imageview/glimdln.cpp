// GLIMDLN: page attributes, settings, rendering and print jobs, by ordinal.
#include "outside/imageview/glim_entries.h"
#include "platform/os/ordinal_table.h"

namespace {
// Lays out functions so that an entry's index is its ordinal, with null in the numbers that have
// no function. Printing uses the later rows in nested order: job start, page start, band start, a
// GlimRectPaint whose mode is the job's handle with bit 0 set, then band end, page end and job
// end. The job's state enforces this order, and a call out of turn answers GLIM_ERR_STATE.
void* const kEntries[] = {
    nullptr,  // 0
    nullptr,  // 1
    nullptr,  // 2
    nullptr,  // 3
    OSTRELL_ORDINAL_ENTRY(GlimEnd),  // 4
    OSTRELL_ORDINAL_ENTRY(GlimInitialize),  // 5
    nullptr,  // 6
    nullptr,  // 7
    nullptr,  // 8
    nullptr,  // 9
    nullptr,  // 10
    nullptr,  // 11
    nullptr,  // 12
    OSTRELL_ORDINAL_ENTRY(GlimPageAttribute),  // 13
    nullptr,  // 14
    nullptr,  // 15
    nullptr,  // 16
    nullptr,  // 17
    nullptr,  // 18
    nullptr,  // 19
    OSTRELL_ORDINAL_ENTRY(GlimSettingsNew),  // 20
    OSTRELL_ORDINAL_ENTRY(GlimSettingsFree),  // 21
    OSTRELL_ORDINAL_ENTRY(GlimSettingsSet),  // 22
    nullptr,  // 23
    nullptr,  // 24
    nullptr,  // 25
    nullptr,  // 26
    nullptr,  // 27
    nullptr,  // 28
    nullptr,  // 29
    nullptr,  // 30
    nullptr,  // 31
    nullptr,  // 32
    nullptr,  // 33
    nullptr,  // 34
    nullptr,  // 35
    nullptr,  // 36
    nullptr,  // 37
    nullptr,  // 38
    nullptr,  // 39
    OSTRELL_ORDINAL_ENTRY(GlimPagePrepare),  // 40
    nullptr,  // 41
    OSTRELL_ORDINAL_ENTRY(GlimRectPaint),  // 42
    nullptr,  // 43
    nullptr,  // 44
    nullptr,  // 45
    nullptr,  // 46
    nullptr,  // 47
    nullptr,  // 48
    nullptr,  // 49
    nullptr,  // 50
    nullptr,  // 51
    nullptr,  // 52
    nullptr,  // 53
    nullptr,  // 54
    nullptr,  // 55
    nullptr,  // 56
    nullptr,  // 57
    nullptr,  // 58
    nullptr,  // 59
    nullptr,  // 60
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobNew),  // 61
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobStart),  // 62
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobEnd),  // 63
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobAbort),  // 64
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobPageStart),  // 65
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobPageEnd),  // 66
    nullptr,  // 67
    nullptr,  // 68
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobBandStart),  // 69
    OSTRELL_ORDINAL_ENTRY(GlimPrintJobBandEnd),  // 70
};
// The last ordinal is 70, so the array must hold 71 entries. A row lost or added stops the build,
// but two rows swapped still pass, so check a moved row against the GLIMDLN ordinals.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == GLIMDLN_JOB_BAND_END + 1);
}  // namespace

// The array has internal linkage, which lets the other library use the same name for its own.
OSTRELL_EXPORT_ORDINAL_TABLE(kEntries);
