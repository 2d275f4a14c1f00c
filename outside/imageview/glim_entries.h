// The entry points of the image-view libraries, defined once in the shared
// core; the two libraries only list them in their ordinal tables.
#pragma once

#include "outside/imageview/glim.h"

extern "C" {
// Takes a caller from a file's path to drawn pixels: an environment, a document and a file are
// made, the path is set, the file is added, a view is pointed at the document, and a page locked
// there is painted with a settings object. View and page hold plain pointers to the document, so
// it must outlive their use.
int32_t GlimEnvNew(GlimEnv** out);
int32_t GlimEnvFree(GlimEnv* env);
int32_t GlimDocNew(GlimEnv* env, GlimDoc** out);
int32_t GlimDocFree(GlimDoc* doc);
int32_t GlimFileNew(GlimEnv* env, GlimFile** out);
int32_t GlimFileSet(GlimFile* file, int32_t what, const char* value);
// Once both pointers are non-null, the file object is freed before the call returns, even on an
// error, so the caller must not touch it again.
int32_t GlimAddFile(GlimDoc* doc, GlimFile* file, int32_t position, int32_t, int32_t flags);
int32_t GlimDocPageCount(GlimDoc* doc);
int32_t GlimViewNew(GlimEnv* env, GlimView** out);
int32_t GlimViewFree(GlimView* view);
// Drops every page the view holds, whatever its lock count, so earlier GlimPage pointers dangle.
int32_t GlimViewSet(GlimView* view, int32_t what, void* value);
int32_t GlimViewPageLock(GlimView* view, int32_t index, GlimPage** out);
int32_t GlimViewPageRelease(GlimView* view, int32_t index, int32_t);
int32_t GlimInitialize();
int32_t GlimEnd();
int32_t GlimPageAttribute(GlimPage* page, int32_t attribute, int32_t* out);
int32_t GlimSettingsNew(GlimSettings** out, int32_t pages);
int32_t GlimSettingsFree(GlimSettings* settings);
int32_t GlimSettingsSet(GlimSettings* settings, int32_t tag, int32_t page, int32_t count, int32_t value);
int32_t GlimPagePrepare(GlimPage* page, GlimSettings* settings, int32_t, const GlimRect*, int32_t* out, int32_t);
int32_t GlimRectPaint(void*, GlimDC* dc, GlimPage* page, GlimSettings* settings, int32_t pageIndex,
                      const GlimRect* target, const GlimRect* clip, int32_t, int32_t, uintptr_t mode, int32_t, int32_t);
int32_t GlimPrintJobNew(GlimPrintJob** out);
int32_t GlimPrintJobStart(GlimPrintJob* job, GlimDC* printer, int32_t option);
int32_t GlimPrintJobEnd(GlimPrintJob* job);
int32_t GlimPrintJobAbort(GlimPrintJob* job);
int32_t GlimPrintJobPageStart(GlimPrintJob* job, int32_t);
int32_t GlimPrintJobPageEnd(GlimPrintJob* job);
int32_t GlimPrintJobBandStart(GlimPrintJob* job, int32_t* needed);
int32_t GlimPrintJobBandEnd(GlimPrintJob* job);
}
