// The ASCII output driver: turns a converted page (or the part of it inside
// the capture rectangle) into text, for a text extraction's file or, without
// one, for the clipboard.
#include <memory>

#include "outside/afp/kvx/kvx_objects.h"
#include "platform/ui/clipboard.h"

namespace afp = ostrell::afp;

namespace {

KvxClipboardWriter gClipboardWriter = nullptr;

struct AscDriver final : KvxODrv {
  void convert(const KvxConversion& c) override;
};

void AscDriver::convert(const KvxConversion& c) {
  const afp::PageText text(c.page);
  const auto* first = appData != nullptr ? static_cast<const KvxPoint*>(appData[KVX_APP_CAPTURE_FIRST]) : nullptr;
  const auto* second = appData != nullptr ? static_cast<const KvxPoint*>(appData[KVX_APP_CAPTURE_SECOND]) : nullptr;
  std::vector<std::string> lines;
  if (first != nullptr && second != nullptr && first->x != second->x && first->y != second->y) {
    const KvxPoint a{first->x - c.docSt.originX, first->y - c.docSt.originY};
    const KvxPoint b{second->x - c.docSt.originX, second->y - c.docSt.originY};
    lines = text.textIn(ostrell::kvx::logicalToPage(c.page, c.docSt.rotation, a, b));
  } else {
    lines = text.text();
  }
  const std::string joined = ostrell::kvx::joinLines(lines);
  const auto* target = appData != nullptr ? static_cast<const KvxTextTarget*>(appData[KVX_APP_TEXT_TARGET]) : nullptr;
  if (target != nullptr) {
    // Each page ends with a line break and a form feed, so pages stay apart in the file.
    if (target->file != nullptr) {
      target->file->write(joined.data(), joined.size());
      target->file->write("\n\f", 2);
    }
    return;
  }
  // The clipboard takes what the copy block holds.
  std::unique_ptr<char, void (*)(void*)> bounded(ostrell::kvx::boundedTextBuffer(joined), std::free);
  if (!bounded) return;
  if (gClipboardWriter != nullptr) gClipboardWriter(bounded.get());
  else ostrell::ui::clipboard().setText(bounded.get());
}

}  // namespace

extern "C" {

KvxODrv* GetAscODrv(KvxMapper*) { return std::make_unique<AscDriver>().release(); }

void DeleteAscODrv(KvxODrv* driver) { delete driver; }

void ODASetClipboardWriter(KvxClipboardWriter writer) { gClipboardWriter = writer; }

int32_t ODASetOdAppData(KvxODrv* driver, void* const* appData) {
  if (driver == nullptr) return 0;
  driver->appData = appData;
  return 1;
}

}  // extern "C"
