// Fuzz target over the TIFF and PCX readers of the image-view libraries and
// the drawing of what they decode: whatever the bytes, the pages are counted,
// the first few decoded and drawn small in every orientation, without a read
// or write out of bounds. With GLIM_FUZZ_WRITE_SEEDS=<folder> and no
// arguments it writes its seeds there and ends.
#include "tests/outside/imageview/fuzz/glim_fuzz.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>

#include "outside/imageview/image_reader.h"
#include "outside/imageview/image_render.h"
#include "tests/outside/imageview/pcx_writer.h"
#include "tests/outside/imageview/tiff_writer.h"

namespace iv = ostrell::imageview;
namespace gdi = ostrell::gdi;
namespace img = ostrell::test::image;

namespace glimfuzz {

namespace {

Seed tiffSeed(const std::vector<img::TiffPage>& pages) {
  char path[] = "/tmp/glimfuzz-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  close(fd);
  Seed seed{0};
  if (img::writeTiff(path, pages)) {
    std::ifstream in(path, std::ios::binary);
    seed.insert(seed.end(), std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::remove(path);
  return seed;
}

Seed pcxSeed(int bits) {
  Seed seed{1};
  const Seed file = img::pcxBytes(21, 13, bits, [](int x, int y) { return (x + y) % 3 == 0; });
  seed.insert(seed.end(), file.begin(), file.end());
  return seed;
}

}  // namespace

std::vector<Seed> seeds() {
  const auto diagonal = [](int x, int y) { return x == y || x < 4; };
  img::TiffPage g4{40, 30, img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4, 200, 200, diagonal};
  img::TiffPage g3 = g4;
  g3.compression = COMPRESSION_CCITTFAX3;
  img::TiffPage black = g4;
  black.kind = img::Kind::MinIsBlack;
  black.compression = COMPRESSION_PACKBITS;
  img::TiffPage rgb{12, 9, img::Kind::Rgb, COMPRESSION_NONE, 100, 100, diagonal};
  img::TiffPage fax = g4;
  fax.ydpi = 98;
  return {tiffSeed({g4}), tiffSeed({g3, black}), tiffSeed({rgb}), tiffSeed({fax, g4, rgb}), pcxSeed(1), pcxSeed(8)};
}

}  // namespace glimfuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::span<const uint8_t> file(data + 1, size - 1);
  auto reader = (data[0] & 1) != 0 ? iv::openPcx(file) : iv::openTiff(file);
  for (int32_t page = 0; page < reader->pageCount() && page < 4; ++page) {
    iv::Raster raster;
    if (reader->decode(page, raster) != iv::ReadError::None) continue;
    const iv::PageInfo& info = reader->info(page);
    if (raster.width != info.width || raster.height != info.height ||
        raster.pixels.size() != static_cast<size_t>(raster.width) * raster.height * raster.channels)
      std::abort();
    gdi::Bitmap bitmap(24, 24);
    gdi::MemoryContext memory(bitmap);
    std::optional<gdi::Bitmap> picture;
    for (int32_t orientation = GLIM_ORIENT_UPRIGHT; orientation <= GLIM_ORIENT_COUNTER_CLOCKWISE; ++orientation) {
      iv::PageSettings settings;
      settings.orientation = orientation;
      settings.colourMode = GLIM_GRAY;
      settings.x = orientation * 3;
      iv::renderPage(raster, info, memory.dc(), gdi::Rect{0, 0, 24, 24}, gdi::Rect{0, 0, 24, 24}, settings,
                     orientation % 2 == 0, picture);
    }
  }
  return 0;
}

#ifdef GLIM_FUZZ_MAIN_HOOK
// libFuzzer's own main runs; before it, the seeds may be written out.
__attribute__((constructor)) static void writeSeeds() {
  const char* folder = std::getenv("GLIM_FUZZ_WRITE_SEEDS");
  if (folder == nullptr) return;
  int n = 0;
  for (const glimfuzz::Seed& s : glimfuzz::seeds()) {
    std::ofstream out(std::string(folder) + "/seed" + std::to_string(n++), std::ios::binary);
    out.write(reinterpret_cast<const char*>(s.data()), static_cast<std::streamsize>(s.size()));
  }
  std::exit(0);
}
#endif
