// The print worker: the one thread that takes the queued print jobs one at a
// time, logs on with its own client-services session when a job needs it,
// retrieves the document into P and R files, and prints it page by page
// through the engines' PrintPage on a printer document of the print layer.
//
// Threads: PrintThreadProc runs on its own thread for the life of the
// client. It never touches a window: its messages, its results and the
// end-of-queue command 33805 are handed to the GUI thread through the post
// hook. The queue and its flags are gui_print_queue.h's; the worker holds
// the queue mutex only to read the head, to remove the finished job and to
// tell the queue dialog.
//
// Ownership: the worker frees each job it removes, the job's hit copy, and
// the request with its ranges once no queued job shares it. A job's
// docView.dataPath is malloc'd (the view record's release frees it).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs.h"
#include "tav/gui/engines/iface/print_request.h"

namespace ostrell::gdi {
class DeviceContext;
}
namespace ostrell::print {
class PrinterDocument;
struct PrinterSettings;
}  // namespace ostrell::print
struct QvrFolder;
struct QvrHitCopy;

namespace gui_ids {
inline constexpr int kTextPrintOleFailed = 77;
inline constexpr int kTextPrinterNotMade = 10092;
inline constexpr int kTextPrintNotStarted = 10093;
}  // namespace gui_ids

// Most that the close sequence waits for the worker: 100 looks, 100 ms apart.
inline constexpr int kGuiPrintCloseChecks = 100;
inline constexpr int kGuiPrintCloseCheckMs = 100;
// What exit gives an idle worker to end: 100 looks, 10 ms apart.
inline constexpr int kGuiPrintExitChecks = 100;
inline constexpr int kGuiPrintExitCheckMs = 10;

// ---- The worker and its routines

// The thread's routine: returns 0 once it found the queue empty with the
// stop flag set.
int PrintThreadProc();
// The data callback of the worker's retrievals: appends to the one file the
// worker has open. Length 0 goes on unless a write failed.
extern "C" uint8_t GuiPrintWriteData(QvrFolder* context, const void* data, uint32_t length);
// Tells an open print queue dialog that the queue changed; takes the queue
// mutex unless alreadyLocked.
void GuiPrintQueueChanged(bool alreadyLocked, bool jobDone);
// Called by the engines while they print a page: draws the request's
// overlay over (0, 0, width, height); nothing without an overlay.
void GuiPrintDrawOverlay(void* ignored, ostrell::gdi::DeviceContext* printer, int32_t width, int32_t height);
// 1 when the job's document is retrieved into a P file (and its resources
// into an R file) and bound to the job's docView.
int GuiPrintRetrieveDoc(QvrHandle* session, QvrFolder* folder, PrintJob* job);
// 1 when the part's data is in a new P file named in docView's path table.
int GuiPrintRetrievePart(PrintJob* job, GuiDocView* docView, int32_t part);
// Prints the job's document: the pages of each copy, from the right part.
void GuiPrintPages(PrintJob* job);

// The page framing the engines call around each printed page (the program
// that links the engines hands these to them): begin starts a page of the
// job printing now, end ends it. The line engine's form answers the device
// context to go on with, null to stop; the AFP engine's answers go on.
ostrell::gdi::DeviceContext* GuiPrintLinePageHook(ostrell::gdi::DeviceContext* dc, bool start, void* context);
bool GuiPrintAfpPageHook(ostrell::gdi::DeviceContext* dc, bool begin, void* context);

// ---- Start, close and exit

// Start-up: clears the flags and starts the worker at background priority.
// False when the thread cannot be made.
bool GuiStartPrintQueue();
// Close sequence, first step: the worker ends once it finds the queue empty.
void GuiStopPrintWorker();
// Close sequence, under the queue mutex: every queued job is cancelled, the
// job in progress stops at its next page, and the worker is woken.
void GuiCancelAllPrintJobs();
// The worker started and has not ended.
bool GuiPrintWorkerBusy();
// Queued jobs not yet cancelled; the queue mutex is held by the caller.
int GuiPendingPrintJobs();
// A queued job reads data of these segment tables; the queue mutex is held.
bool GuiPrintJobUses(char*** segmentPaths);
// Exit: stops the worker and gives it a moment to end; when it has ended,
// frees what is left of the queue. When it has not (it is still in a job),
// nothing it may still use is freed: it is left to the end of the process.
void GuiEndPrintQueue();
// Fills the unset hooks of the start, the exit confirmation and the view
// record's release with the routines above. The frame's close sequence is
// joined to the worker by the program that has a frame.
void GuiInstallPrintWorker();

// A copy of a hit for a queued job (QvrCs_CopyHit); freed by the worker.
QvrHit* GuiPrintCopyHit(QvrHit* hit);
void GuiPrintFreeHitCopy(QvrHit* copy);

// ---- What later parts and tests put in

struct GuiPrintWorkerHooks {
  // Runs work on the GUI thread; unset: queued to the application (dropped
  // when there is none).
  std::function<void(std::function<void()>)> post;
  // The worker's logon; unset: client services with the request's values.
  std::function<QvrResult(const PrintRequest& request, QvrHandle** out)> logon;
  std::function<bool(QvrHandle* session)> sessionTimedOut;
  // The printer document of a job; unset: the print layer's printer named
  // by the request, with the request's settings record.
  std::function<std::unique_ptr<ostrell::print::PrinterDocument>(const PrintRequest& request,
                                                                  const ostrell::print::PrinterSettings& settings)>
      openPrinter;
  // Hands the job's font to the line engine for its next Open.
  std::function<void(const std::vector<uint8_t>& lineFont)> lineFontForNextOpen;
  // The image library's print job: made and started on the printer (false
  // fails the job), then ended or aborted.
  std::function<bool(PrintRequest& request, ostrell::gdi::DeviceContext* printer)> imageJobStart;
  std::function<void(PrintRequest& request, bool ok)> imageJobEnd;
  // Runs on the worker's thread as it ends: releases what the engines made
  // for that thread.
  std::function<void()> workerEnding;
  // Draws an overlay over the page (the overlays' own part puts it).
  std::function<void(PrintOverlay* overlay, ostrell::gdi::DeviceContext* printer, int32_t width, int32_t height)>
      drawOverlay;
  // Refreshes the print queue dialog (queueDialog is set); the mutex is held.
  std::function<void(bool jobDone)> refreshQueueDialog;
  // The screen size handed to the engines' Open; unset: the display's, read once.
  int screenWidth = 0;
  int screenHeight = 0;
};
GuiPrintWorkerHooks& GuiPrintHooks();
