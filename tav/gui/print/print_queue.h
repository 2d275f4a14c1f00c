// The process-wide queue of local print jobs and the worker that prints them.
//
// Local printing never runs on the GUI thread: the print dialog appends one
// job per document, the worker takes them one at a time. Everything here but
// the flags the engines poll between pages is guarded by
// GuiGlobals().printQueueMutex.
#pragma once

#include <atomic>
#include <condition_variable>

#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/view/page_select.h"

// Sent to the frame and the folder windows when a print to a PDF file
// starts and when it is done.
inline constexpr int kGuiCmdPrintBusy = 33804;
inline constexpr int kGuiCmdPrintDone = 33805;

struct GuiPrintQueueState {
  PrintJob* head = nullptr;  // the job in progress, or the next one
  PrintJob* tail = nullptr;
  // Set only when a job is appended to an empty queue, and by the close sequence.
  std::condition_variable wake;
  bool wakeSet = false;
  std::atomic<bool> stop{false};
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  // Asks the job in progress to stop; the engines read it between pages.
  std::atomic<bool> cancelCurrent{false};
  bool pdfPending = false;
  void* queueDialog = nullptr;  // the open print queue dialog, or null
};
GuiPrintQueueState& GuiPrintQueue();

// Appends a job at the tail; the first job of an empty queue wakes the worker.
void GuiPrintEnqueueJob(PrintJob* job);
// Appends the jobs of one request together. The worker frees a request once
// no queued job shares it, so the jobs of a request that is already queued
// may not follow one by one: the worker could finish the first and free the
// request before the second arrives.
void GuiPrintEnqueueJobs(const std::vector<PrintJob*>& jobs);
// Marks every queued job of the request cancelled.
void GuiPrintCancelRequest(const PrintRequest* request);
