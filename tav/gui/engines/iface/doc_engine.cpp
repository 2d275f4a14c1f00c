// Choice and lifetime of the document engines. The AFP, line-data and image
// engines are one per process; the PDF engine is one per thread, because the
// reader it drives is bound to the thread that made it (the GUI thread and the
// print worker each get their own).
#include "tav/gui/engines/iface/doc_engine.h"

#include <mutex>

#include "tav/gui/gui_globals.h"

namespace {

struct EngineBinding {
  DocEngineCreate create = nullptr;
  DocEngineRelease release = nullptr;
};

struct EngineSlots {
  EngineBinding afp, line, pdf, image;
  DocEngineTable* afpTable = nullptr;
  DocEngineTable* lineTable = nullptr;
  DocEngineTable* imageTable = nullptr;
  DocEngineWaitHook wait = nullptr;
};

EngineSlots& slots() {
  static EngineSlots s;
  return s;
}

thread_local DocEngineTable* tPdfTable = nullptr;

// The engine mutex of the client globals: every slot and binding is read and
// written under it.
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

DocEngineTable** tableSlotOf(char letter) {
  EngineSlots& s = slots();
  switch (letter) {
    case kViewerAfp: return &s.afpTable;
    case kViewerLine: return &s.lineTable;
    case kViewerPdf: return &tPdfTable;
    case kViewerImage: return &s.imageTable;
    default: return nullptr;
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
  std::lock_guard lock(engineMutex());
  EngineBinding* binding = bindingOf(letter);
  if (binding == nullptr) return false;
  *binding = {create, release};
  return true;
}

bool GuiGetDocumentEngine(char letter, bool wait) {
  std::lock_guard lock(engineMutex());
  DocEngineTable** slot = tableSlotOf(letter);
  if (slot == nullptr) return false;
  if (*slot != nullptr) return true;
  const EngineBinding& binding = *bindingOf(letter);
  if (wait) showWait(true);
  // An engine that is not linked into this program is as unavailable as one
  // whose creation failed.
  *slot = binding.create != nullptr ? binding.create() : nullptr;
  if (wait) showWait(false);
  return *slot != nullptr;
}

DocEngineTable* GuiDocumentEngineTable(char letter) {
  std::lock_guard lock(engineMutex());
  DocEngineTable** slot = tableSlotOf(letter);
  return slot != nullptr ? *slot : nullptr;
}

void GuiReleaseDocumentEngines() {
  std::lock_guard lock(engineMutex());
  for (char letter : {kViewerLine, kViewerAfp, kViewerPdf, kViewerImage}) {
    DocEngineTable** slot = tableSlotOf(letter);
    if (*slot == nullptr) continue;
    if (DocEngineRelease release = bindingOf(letter)->release) release();
    *slot = nullptr;
  }
}

void GuiSetDocumentEngineWait(DocEngineWaitHook hook) {
  std::lock_guard lock(engineMutex());
  slots().wait = hook;
}
