// Choice and lifetime of the document engines. The AFP, line-data and image
// engines are one per process; the PDF engine is one per thread, because the
// reader it drives is bound to the thread that made it (the GUI thread and the
// print worker each get their own).
#include "tav/gui/engines/iface/doc_engine.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "tav/gui/env/globals.h"

namespace {

struct EngineBinding {
  DocEngineCreate create = nullptr;
  DocEngineRelease release = nullptr;
};

struct EngineSlots {
  EngineBinding afp, line, pdf, image;
  // Written only under the engine mutex; read without it, so that a window
  // painting while a creation shows its message does not wait for it.
  std::atomic<DocEngineTable*> afpTable{nullptr};
  std::atomic<DocEngineTable*> lineTable{nullptr};
  std::atomic<DocEngineTable*> imageTable{nullptr};
  DocEngineWaitHook wait = nullptr;
};

EngineSlots& slots() {
  static EngineSlots s;
  return s;
}

thread_local DocEngineTable* tPdfTable = nullptr;
// Set while this thread runs a create routine under the engine mutex.
thread_local bool tCreating = false;

std::mutex& engineMutex() { return GuiGlobals().engineMutex; }

EngineBinding* bindingOf(char letter) {
  EngineSlots& s = slots();
  switch (letter) {
    case kViewerAfp: return &s.afp;
    case kViewerLine: return &s.line;
    case kViewerPdf: return &s.pdf;
    case kViewerImage: return &s.image;
    default: return nullptr;
  }
}

std::atomic<DocEngineTable*>* sharedSlotOf(char letter) {
  EngineSlots& s = slots();
  switch (letter) {
    case kViewerAfp: return &s.afpTable;
    case kViewerLine: return &s.lineTable;
    case kViewerImage: return &s.imageTable;
    default: return nullptr;
  }
}

DocEngineTable* loadSlot(char letter) {
  if (letter == kViewerPdf) return tPdfTable;
  std::atomic<DocEngineTable*>* slot = sharedSlotOf(letter);
  return slot != nullptr ? slot->load(std::memory_order_acquire) : nullptr;
}

void storeSlot(char letter, DocEngineTable* table) {
  if (letter == kViewerPdf) {
    tPdfTable = table;
  } else if (std::atomic<DocEngineTable*>* slot = sharedSlotOf(letter)) {
    slot->store(table, std::memory_order_release);
  }
}

void showWait(bool begin) {
  if (DocEngineWaitHook hook = slots().wait) {
    hook(begin, kTextCreatingEngine);
  } else if (begin) {
    GuiBeginWait(false, kTextCreatingEngine);
  } else {
    GuiEndWait();
  }
}

}  // namespace

bool GuiBindDocumentEngine(char letter, DocEngineCreate create, DocEngineRelease release) {
  if (bindingOf(letter) == nullptr) return false;
  std::lock_guard lock(engineMutex());
  *bindingOf(letter) = {create, release};
  return true;
}

bool GuiGetDocumentEngine(char letter, bool wait) {
  if (bindingOf(letter) == nullptr) return false;
  // A create routine that reports its failure pumps events, and a command
  // handled there may ask for an engine again on this thread: that engine
  // is not there yet, and waiting for the mutex this thread holds would hang.
  if (tCreating) return loadSlot(letter) != nullptr;
  std::lock_guard lock(engineMutex());
  if (loadSlot(letter) != nullptr) return true;
  const EngineBinding binding = *bindingOf(letter);
  if (wait) showWait(true);
  tCreating = true;
  // An engine that is not linked into this program is as unavailable as one
  // whose creation failed.
  DocEngineTable* table = binding.create != nullptr ? binding.create() : nullptr;
  tCreating = false;
  storeSlot(letter, table);
  if (wait) showWait(false);
  return table != nullptr;
}

DocEngineTable* GuiDocumentEngineTable(char letter) { return loadSlot(letter); }

void GuiReleaseDocumentEngines() {
  std::lock_guard lock(engineMutex());
  for (char letter : {kViewerLine, kViewerAfp, kViewerPdf, kViewerImage}) {
    if (loadSlot(letter) == nullptr) continue;
    if (DocEngineRelease release = bindingOf(letter)->release) release();
    storeSlot(letter, nullptr);
  }
}

void GuiSetDocumentEngineWait(DocEngineWaitHook hook) {
  std::lock_guard lock(engineMutex());
  slots().wait = hook;
}

DocEngineHost& GuiDocEngineHost() {
  static DocEngineHost host;
  return host;
}

namespace {

// Few tables ever exist (one per engine, one PDF table per thread): a short
// list under its own lock serves the page-box routines.
struct PageBoxEntry {
  const DocEngineTable* table;
  DocPageBoxRoutine routine;
};
std::mutex& pageBoxMutex() {
  static std::mutex m;
  return m;
}
std::vector<PageBoxEntry>& pageBoxes() {
  static std::vector<PageBoxEntry> entries;
  return entries;
}

}  // namespace

void DocEngine_SetPageBox(const DocEngineTable* table, DocPageBoxRoutine routine) {
  if (table == nullptr) return;
  std::lock_guard lock(pageBoxMutex());
  std::vector<PageBoxEntry>& entries = pageBoxes();
  std::erase_if(entries, [table](const PageBoxEntry& e) { return e.table == table; });
  if (routine != nullptr) entries.push_back({table, routine});
}

int32_t DocEngine_GetPageBox(const DocEngineTable* table, GuiDocView* doc, ostrell::gdi::Rect* box) {
  if (table == nullptr || doc == nullptr || box == nullptr) return 0;
  DocPageBoxRoutine routine = nullptr;
  {
    std::lock_guard lock(pageBoxMutex());
    for (const PageBoxEntry& e : pageBoxes())
      if (e.table == table) routine = e.routine;
  }
  return routine != nullptr ? routine(doc, box) : 0;
}

namespace {
std::atomic<int32_t> gSelectionKind{kDocSelectionKindUnset};
}  // namespace

void DocEngine_SetSelectionKind(int32_t kind) {
  gSelectionKind.store(kind < 0 ? kDocSelectionKindUnset : (kind != 0 ? 1 : 0), std::memory_order_relaxed);
}

int32_t DocEngine_GetSelectionKind() { return gSelectionKind.load(std::memory_order_relaxed); }
