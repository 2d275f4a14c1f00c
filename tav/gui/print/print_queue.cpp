#include "tav/gui/print/print_queue.h"

#include <mutex>

#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/env/globals.h"

GuiPrintQueueState& GuiPrintQueue() {
  // Never destroyed: a worker that outlives the close sequence may still
  // wait on it while the process ends.
  static auto* queue = new GuiPrintQueueState;
  return *queue;
}

namespace {
// The engines stop a cancelled job between pages: whoever has the queue has
// its cancel, with or without the worker.
[[maybe_unused]] const bool kEngineHostCancel = [] {
  GuiDocEngineHost().printCancelled = [] { return GuiPrintQueue().cancelCurrent.load(); };
  return true;
}();
}  // namespace

namespace {
// The queue mutex is held.
void append(PrintJob* job) {
  auto& queue = GuiPrintQueue();
  job->next = nullptr;
  job->previous = queue.tail;
  if (queue.tail == nullptr) {
    queue.head = job;
    queue.wakeSet = true;
    queue.wake.notify_one();
  } else {
    queue.tail->next = job;
  }
  queue.tail = job;
}
}  // namespace

void GuiPrintEnqueueJob(PrintJob* job) {
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  append(job);
}

void GuiPrintEnqueueJobs(const std::vector<PrintJob*>& jobs) {
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  for (PrintJob* job : jobs) append(job);
}

void GuiPrintCancelRequest(const PrintRequest* request) {
  std::lock_guard lock(GuiGlobals().printQueueMutex);
  for (PrintJob* job = GuiPrintQueue().head; job != nullptr; job = job->next) {
    if (job->request == request) job->cancelled = 1;
  }
}
