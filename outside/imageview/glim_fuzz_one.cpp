// The body of the readers' fuzz target: open, count, decode each of the
// first pages and draw it small in every orientation.
#include "outside/imageview/glim_fuzz_one.h"

#include "outside/imageview/image_reader.h"
#include "outside/imageview/image_render.h"

namespace ostrell::imageview {

void fuzzOne(std::span<const uint8_t> input) {
  if (input.empty()) return;
  const std::span<const uint8_t> file = input.subspan(1);
  auto reader = (input[0] & 1) != 0 ? openPcx(file) : openTiff(file);
  if (!reader) return;
  for (int32_t page = 0; page < reader->pageCount() && page < 4; ++page) {
    Raster raster;
    if (reader->decode(page, raster) != ReadError::None) continue;
    if (raster.width != reader->info(page).width || raster.height != reader->info(page).height) __builtin_trap();
    gdi::Bitmap bitmap(24, 24);
    gdi::MemoryContext memory(bitmap);
    for (int32_t orientation = GLIM_ORIENT_UPRIGHT; orientation <= GLIM_ORIENT_COUNTER_CLOCKWISE; ++orientation) {
      PageSettings settings;
      settings.orientation = orientation;
      settings.colourMode = GLIM_GRAY;
      renderPage(raster, reader->info(page), memory.dc(), gdi::Rect{0, 0, 24, 24}, gdi::Rect{0, 0, 24, 24}, settings,
                 orientation % 2 == 0);
    }
  }
}

}  // namespace ostrell::imageview
