// libFuzzer target for the print overlay reader: any bytes as an overlay
// object (a ZIP of pictures or one picture), every name it offers decoded,
// and the same bytes decoded as one picture. A damaged object must be refused
// without reading outside its bytes or allocating past the reader's limits.
//
// OVERLAY_FUZZ_WRITE_SEEDS=<folder> writes the seeds there and exits.
#include "tests/tav/gui/overlay_fuzz/overlay_fuzz.h"

#include <wx/image.h>
#include <wx/init.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tav/gui/print/print_overlay_reader.h"

namespace overlayfuzz {

namespace {

Seed picture(wxBitmapType type, int width, int height) {
  wxImage image(width, height);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.SetRGB(x, y, static_cast<unsigned char>(x * 16), 0, static_cast<unsigned char>(y * 16));
  wxMemoryOutputStream out;
  if (!image.SaveFile(out, type)) return {};
  Seed bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

Seed zipOf(const std::vector<std::pair<const char*, Seed>>& entries, bool stored) {
  wxMemoryOutputStream out;
  {
    wxZipOutputStream zip(out, stored ? 0 : -1);
    for (const auto& [name, data] : entries) {
      auto* entry = new wxZipEntry(name);
      if (stored) entry->SetMethod(wxZIP_METHOD_STORE);
      zip.PutNextEntry(entry);
      zip.Write(data.data(), data.size());
    }
    zip.Close();
  }
  Seed bytes(out.GetSize());
  out.CopyTo(bytes.data(), bytes.size());
  return bytes;
}

}  // namespace

std::vector<Seed> seeds() {
  wxInitAllImageHandlers();
  const Seed png = picture(wxBITMAP_TYPE_PNG, 9, 7);
  const Seed bmp = picture(wxBITMAP_TYPE_BMP, 5, 4);
  const Seed tif = picture(wxBITMAP_TYPE_TIFF, 6, 3);
  return {png, bmp, tif, zipOf({{"FORM.png", png}, {"LOGO.bmp", bmp}, {"plain", tif}}, false),
          zipOf({{"FORM.png", png}, {"dir/", {}}, {"../up.bmp", bmp}}, true)};
}

}  // namespace overlayfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static wxInitializer init;
  if (const char* folder = std::getenv("OVERLAY_FUZZ_WRITE_SEEDS")) {
    int n = 0;
    for (const overlayfuzz::Seed& s : overlayfuzz::seeds()) {
      const std::string path = std::string(folder) + "/seed-" + std::to_string(n++);
      if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(s.data(), 1, s.size(), f);
        std::fclose(f);
      }
    }
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  if (std::optional<GuiOverlayPicture> p = GuiDecodeOverlayPicture(bytes)) {
    if (p->bgrx.size() != static_cast<size_t>(p->width) * p->height * 4) std::abort();
  }
  std::optional<GuiOverlayObject> object = GuiOverlayObject::open(std::move(bytes));
  if (!object) return 0;
  std::vector<std::string> names = object->names();
  names.push_back("FORM");
  for (size_t i = 0; i < names.size() && i < 8; ++i) {
    if (std::optional<GuiOverlayPicture> p = object->picture(names[i])) {
      if (p->width <= 0 || p->height <= 0 || p->bgrx.size() != static_cast<size_t>(p->width) * p->height * 4)
        std::abort();
    }
  }
  return 0;
}
