// One A4 page of text-like marks, bilevel G4 at 200 dpi, painted at 100 dpi
// through the image engine's DocEngineTable::Paint onto an image surface,
// against TIFFReadRGBAImage of the same page into a raster made once. Both
// run in the same iteration, taking turns at going first. The engine's
// paint decodes the page each time (the document holds two copies of the
// page and the paint alternates between them, so the library's one-page
// cache never answers); the repaint of a page already decoded, as scrolling
// does, is reported beside it. Goal: the cold paint within 1.3 times libtiff.
// Five repetitions give the medians; the scaling run paints pages of 1/16 to
// 2 times the area of the A4 page (five doublings), each against libtiff.
//
// The same page in colour, as a scanner writes it to JPEG or PNG at 200 dpi,
// against libjpeg and libpng decoding the same file's bytes into a raster of
// their own, made for each decode (the engine decodes into the memory of the
// page of the document it closed last). A JPEG or PNG file
// holds one page, which the library's cache keeps once painted: each engine
// turn opens the document, paints it and closes it, as the view of a newly
// opened document does, and the open and close alone are reported beside it
// ("open_ms"). The engine has libjpeg make a JPEG page at half its size or
// less where the window shows it so (its DCT scaling), and libjpeg as the
// peer decodes to the same size. The page faults each side takes a turn are
// reported ("engine_faults", "peer_faults"): memory the allocator hands back
// from an earlier turn costs none, fresh memory one a page, and the two sides
// should pay alike (the allocator keeps what either side frees, see below). Beside the ratio of the wall times, that of the two
// sides' processor times ("cpu_ratio"), steadier on a loaded machine. Goal:
// within 1.3 times the peer.
#include <benchmark/benchmark.h>

#include <jpeglib.h>
#include <malloc.h>
#include <png.h>
#include <sys/resource.h>
#include <time.h>
#include <tiffio.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/bench_run.h"
#include "bench/support/no_boxes.h"
#include "platform/gdi/device_context.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/engines/iface/gui_docview.h"
#include "tav/gui/engines/image/image_engine.h"
#include "tests/outside/imageview/tiff_writer.h"

namespace gdi = ostrell::gdi;
namespace img = ostrell::test::image;
namespace fs = std::filesystem;

namespace {

// Memory a turn frees stays with the process for the next turn, whichever
// side's: otherwise the side whose page happens to lie at the top of the heap
// when it is freed hands it back to the system and takes a page fault for
// every 4 KB to get it again, a cost of where the allocator put the page
// rather than of decoding it (the engine and the peer took turns at paying
// it as either side's allocations changed).
const bool kFreedMemoryKept = [] {
  return mallopt(M_MMAP_THRESHOLD, 32 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 1 << 30) == 1;
}();

constexpr int kPageWidth = 1654, kPageHeight = 2339;  // A4 at 200 dpi

// A page of `sixteenths` sixteenths of the A4 page's area, at 200 dpi, and
// the window of the same page at 100 dpi.
struct PageSize {
  int width, height;  // 200 dpi
  int windowWidth() const { return width / 2; }
  int windowHeight() const { return height / 2; }
};

PageSize pageOf(int sixteenths) {
  const double side = std::sqrt(sixteenths / 16.0);
  return {static_cast<int>(kPageWidth * side) & ~7, static_cast<int>(kPageHeight * side)};
}

// Lines of word-like marks: glyph cells with strokes, as a typed letter; a
// page larger than A4 repeats the letter.
bool ink(int x, int y) {
  x %= kPageWidth;
  y %= kPageHeight;
  const int line = y / 40, inLine = y % 40;
  if (line < 3 || line > 55 || inLine < 12 || inLine > 30) return false;
  if (x < 120 || x > 1530) return false;
  const int word = (x + line * 37) / 90, inWord = (x + line * 37) % 90;
  if (inWord > 70 || (word * 13 + line) % 7 == 0) return false;
  const int glyph = inWord / 14, inGlyph = inWord % 14;
  if (inGlyph > 10) return false;
  switch ((glyph + word + line) % 4) {
    case 0: return inGlyph < 3 || inLine > 27;
    case 1: return inGlyph > 7 || inLine < 15 || (inLine > 19 && inLine < 23);
    case 2: return (inGlyph + inLine) % 9 < 3;
    default: return inGlyph < 3 || inGlyph > 7;
  }
}

struct Fixture {
  fs::path dir;
  std::string path;
  char dataPath[kGuiDocPathSize] = {};
  QvrOpenDoc open{};
  GuiDocView doc{};
  DocEngineTable* table = nullptr;
  TIFF* tif = nullptr;
  std::vector<uint32_t> raster;
  PageSize size;

  explicit Fixture(PageSize pageSize = pageOf(16)) : size(pageSize) {
    std::string templ = (fs::temp_directory_path() / "ostrell-image-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    path = (dir / "D0-1.Q32").string();
    img::TiffPage page{size.width, size.height, img::Kind::MinIsWhite, COMPRESSION_CCITTFAX4, 200, 200, ink};
    if (!img::writeTiff(path, {page, page})) std::abort();
    std::strncpy(dataPath, path.c_str(), sizeof dataPath - 1);
    open.docType = 'T';
    open.viewerClass = 'T';
    open.orientation = '0';
    open.view.zoom = 100;
    open.view.contrast = open.view.brightness = 128;
    open.view.grayscale = 'C';
    doc.document = &open;
    doc.dataPath = dataPath;
    table = ImageEngine_Create();
    if (table == nullptr || table->Open(&doc, size.windowWidth(), size.windowHeight()) == nullptr) std::abort();
    tif = TIFFOpen(path.c_str(), "r");
    if (tif == nullptr) std::abort();
    raster.resize(static_cast<size_t>(size.width) * size.height);
  }
  ~Fixture() {
    TIFFClose(tif);
    table->Close(&doc);
    ImageEngine_Release();
    fs::remove_all(dir);
  }
};

double msSince(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The processor time of this thread: on a loaded machine the wall time of a
// turn also counts the time other programs had the core, the processor time
// only what the turn itself used.
double cpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

void BM_PaintG4PageAgainstLibtiff(benchmark::State& state) {
  Fixture f(pageOf(static_cast<int>(state.range(0))));
  gdi::Bitmap bitmap(f.size.windowWidth(), f.size.windowHeight());
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  double engineMs = 0, tiffMs = 0;
  int64_t n = 0;
  for (auto _ : state) {
    const auto engine = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      f.table->GoToPage(&f.doc, static_cast<int32_t>(n % 2) + 1);
      f.table->Paint(&f.doc, &memory.dc());
      engineMs += msSince(t0);
    };
    const auto libtiff = [&] {
      const auto t0 = std::chrono::steady_clock::now();
      if (TIFFReadRGBAImage(f.tif, f.size.width, f.size.height, f.raster.data(), 0) != 1) std::abort();
      tiffMs += msSince(t0);
    };
    if (n % 2 == 0) {
      engine();
      libtiff();
    } else {
      libtiff();
      engine();
    }
    benchmark::DoNotOptimize(bitmap.pixel(100, 100));
    benchmark::DoNotOptimize(f.raster[1000]);
    ++n;
  }
  state.counters["engine_ms"] = engineMs / n;
  state.counters["libtiff_ms"] = tiffMs / n;
  state.counters["ratio"] = engineMs / tiffMs;  // goal: at most 1.3
}
// The A4 page (16 sixteenths) first, then the scaling run.
BENCHMARK(BM_PaintG4PageAgainstLibtiff)
    ->Arg(16)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// ---- Colour pages in JPEG and PNG

// Dark blue marks on paper whose tint drifts across the page, as a colour
// scan gives it (JPEG then has more than flat areas to code).
void colourPixel(int x, int y, const PageSize& size, uint8_t* rgb) {
  if (ink(x, y)) {
    rgb[0] = 28;
    rgb[1] = 36;
    rgb[2] = 112;
    return;
  }
  rgb[0] = static_cast<uint8_t>(250 - 18 * y / size.height);
  rgb[1] = static_cast<uint8_t>(246 - (x + y) % 5);
  rgb[2] = static_cast<uint8_t>(236 - 20 * x / size.width);
}

std::vector<uint8_t> colourRow(int y, const PageSize& size) {
  std::vector<uint8_t> row(static_cast<size_t>(size.width) * 3);
  for (int x = 0; x < size.width; ++x) colourPixel(x, y, size, &row[static_cast<size_t>(x) * 3]);
  return row;
}

std::vector<uint8_t> jpegFile(const PageSize& size) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &out, &length);
  c.image_width = static_cast<JDIMENSION>(size.width);
  c.image_height = static_cast<JDIMENSION>(size.height);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 85, TRUE);
  c.density_unit = 1;  // dots per inch
  c.X_density = c.Y_density = 200;
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    std::vector<uint8_t> row = colourRow(static_cast<int>(c.next_scanline), size);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + length);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

void pngWrite(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}
void pngFlush(png_structp) {}

std::vector<uint8_t> pngFile(const PageSize& size) {
  std::vector<uint8_t> bytes;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) std::abort();
  png_set_write_fn(png, &bytes, pngWrite, pngFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(size.width), static_cast<png_uint_32>(size.height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_pHYs(png, info, 7874, 7874, PNG_RESOLUTION_METER);  // 200 dpi
  png_write_info(png, info);
  for (int y = 0; y < size.height; ++y) {
    std::vector<uint8_t> row = colourRow(y, size);
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return bytes;
}

// What the peer of each format does: the file's bytes, already in memory,
// decoded to RGB rows of a raster of its own, as for a newly opened file (the
// memory is not cleared first: every pixel is written).
using PeerRaster = std::unique_ptr<uint8_t[]>;

// The engine's choice of size: a page shown at half, a quarter or an eighth
// of its width or less is made that much smaller.
unsigned shrinkFor(int pageWidth, int shownWidth) {
  unsigned shrink = 1;
  while (shrink < 8 && static_cast<int64_t>(shownWidth) * shrink * 2 <= pageWidth) shrink *= 2;
  return shrink;
}

PeerRaster libjpegDecode(const std::vector<uint8_t>& file, unsigned shrink) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, file.data(), static_cast<unsigned long>(file.size()));
  if (jpeg_read_header(&d, TRUE) != JPEG_HEADER_OK) std::abort();
  d.out_color_space = JCS_RGB;
  d.scale_num = 1;
  d.scale_denom = shrink;
  jpeg_start_decompress(&d);
  const size_t stride = static_cast<size_t>(d.output_width) * 3;
  PeerRaster raster = std::make_unique_for_overwrite<uint8_t[]>(stride * d.output_height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = raster.get() + d.output_scanline * stride;
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return raster;
}

struct PngMemory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

void pngReadMemory(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<PngMemory*>(png_get_io_ptr(png));
  if (length > in->bytes->size() - in->at) png_error(png, "short");
  std::memcpy(data, in->bytes->data() + in->at, length);
  in->at += length;
}

PeerRaster libpngDecode(const std::vector<uint8_t>& file) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png)) != 0) std::abort();
  PngMemory in{&file};
  png_set_read_fn(png, &in, pngReadMemory);
  png_read_info(png, info);
  const size_t width = png_get_image_width(png, info), height = png_get_image_height(png, info);
  PeerRaster raster = std::make_unique_for_overwrite<uint8_t[]>(width * height * 3);
  std::vector<png_bytep> rows(height);
  for (size_t y = 0; y < height; ++y) rows[y] = raster.get() + y * width * 3;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return raster;
}

enum class Format { Jpeg, Png };

// One colour page in a file of its own, opened by the engine afresh for each
// paint.
struct ColourPage {
  fs::path dir;
  std::string path;
  char dataPath[kGuiDocPathSize] = {};
  QvrOpenDoc open{};
  GuiDocView doc{};
  DocEngineTable* table = nullptr;
  PageSize size;
  std::vector<uint8_t> file;

  ColourPage(Format format, PageSize pageSize) : size(pageSize) {
    std::string templ = (fs::temp_directory_path() / "ostrell-image-bench-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir = templ;
    path = (dir / "D0-1.Q32").string();
    file = format == Format::Jpeg ? jpegFile(size) : pngFile(size);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                static_cast<std::streamsize>(file.size()));
    std::strncpy(dataPath, path.c_str(), sizeof dataPath - 1);
    open.docType = 'T';
    open.viewerClass = 'T';
    open.orientation = '0';
    open.view.zoom = 100;
    open.view.contrast = open.view.brightness = 128;
    open.view.grayscale = 'C';
    doc.document = &open;
    doc.dataPath = dataPath;
    table = ImageEngine_Create();
    if (table == nullptr) std::abort();
  }
  ~ColourPage() {
    ImageEngine_Release();
    fs::remove_all(dir);
  }
  void openDoc() {
    if (table->Open(&doc, size.windowWidth(), size.windowHeight()) == nullptr) std::abort();
  }
  void closeDoc() { table->Close(&doc); }
};

void paintColourPage(benchmark::State& state, Format format) {
  ColourPage page(format, pageOf(static_cast<int>(state.range(0))));
  gdi::Bitmap bitmap(page.size.windowWidth(), page.size.windowHeight());
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  PeerRaster raster;
  const unsigned shrink = shrinkFor(page.size.width, page.size.windowWidth());
  double engineMs = 0, peerMs = 0, openMs = 0;
  double engineCpuMs = 0, peerCpuMs = 0;
  long engineFaults = 0, peerFaults = 0;
  int64_t n = 0;
  // The engine's paint shows the page: where four pixels of ink meet at
  // 200 dpi the pixel at 100 dpi is dark, and the paper beside the marks is light.
  page.openDoc();
  page.table->Paint(&page.doc, &memory.dc());
  page.closeDoc();
  int inkX = -1, inkY = -1;
  for (int y = 0; y < page.size.windowHeight() && inkX < 0; ++y)
    for (int x = 0; x < page.size.windowWidth() && inkX < 0; ++x)
      if (ink(2 * x, 2 * y) && ink(2 * x + 1, 2 * y) && ink(2 * x, 2 * y + 1) && ink(2 * x + 1, 2 * y + 1)) {
        inkX = x;
        inkY = y;
      }
  if (inkX < 0 || gdi::blue(bitmap.pixel(inkX, inkY)) > 160 || gdi::red(bitmap.pixel(2, 2)) < 200) {
    state.SkipWithError("the engine did not paint the page");
    return;
  }
  for (auto _ : state) {
    const auto engine = [&] {
      const long faults = minorFaults();
      const double cpu0 = cpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      page.openDoc();
      page.table->Paint(&page.doc, &memory.dc());
      page.closeDoc();
      engineMs += msSince(t0);
      engineCpuMs += cpuMs() - cpu0;
      engineFaults += minorFaults() - faults;
    };
    // Each side frees the page it made before it makes the next: the engine
    // on closing the document, the peer before its decode.
    const auto peer = [&] {
      raster.reset();
      const long faults = minorFaults();
      const double cpu0 = cpuMs();
      const auto t0 = std::chrono::steady_clock::now();
      raster = format == Format::Jpeg ? libjpegDecode(page.file, shrink) : libpngDecode(page.file);
      peerMs += msSince(t0);
      peerCpuMs += cpuMs() - cpu0;
      peerFaults += minorFaults() - faults;
    };
    if (n % 2 == 0) {
      engine();
      peer();
    } else {
      peer();
      engine();
    }
    const auto t0 = std::chrono::steady_clock::now();
    page.openDoc();
    page.closeDoc();
    openMs += msSince(t0);
    benchmark::DoNotOptimize(bitmap.pixel(100, 100));
    benchmark::DoNotOptimize(raster[1000]);
    ++n;
  }
  state.counters["engine_ms"] = engineMs / n;
  state.counters["peer_ms"] = peerMs / n;
  state.counters["open_ms"] = openMs / n;
  state.counters["engine_faults"] = static_cast<double>(engineFaults) / n;
  state.counters["peer_faults"] = static_cast<double>(peerFaults) / n;
  state.counters["ratio"] = engineMs / peerMs;  // goal: at most 1.3
  state.counters["cpu_ratio"] = engineCpuMs / peerCpuMs;
  state.counters["file_kb"] = static_cast<double>(page.file.size()) / 1024;
}

void BM_PaintJpegPageAgainstLibjpeg(benchmark::State& state) { paintColourPage(state, Format::Jpeg); }
void BM_PaintPngPageAgainstLibpng(benchmark::State& state) { paintColourPage(state, Format::Png); }
BENCHMARK(BM_PaintJpegPageAgainstLibjpeg)
    ->Arg(16)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_PaintPngPageAgainstLibpng)
    ->Arg(16)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->Arg(32)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_RepaintDecodedPage(benchmark::State& state) {
  Fixture f;
  gdi::Bitmap bitmap(f.size.windowWidth(), f.size.windowHeight());
  gdi::MemoryContext memory(bitmap, gdi::Size{96, 96});
  f.table->Paint(&f.doc, &memory.dc());
  for (auto _ : state) {
    f.table->Paint(&f.doc, &memory.dc());
    benchmark::DoNotOptimize(bitmap.pixel(100, 100));
  }
}
BENCHMARK(BM_RepaintDecodedPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
