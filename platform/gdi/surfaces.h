// Pages for printing: a PDF or PostScript file drawn through a DeviceContext
// whose device units are the printer's dots.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>

#include "platform/gdi/device_context.h"

namespace ostrell::gdi {

enum class PageFormat { Pdf, PostScript };

class PageSurface {
 public:
  // Receives the file's bytes as they are made; false stops the output (the
  // surface then reports failure).
  using Writer = std::function<bool(std::span<const unsigned char>)>;

  // A page of `paper` dots at `dotsPerInch`, written to `path` or handed to
  // `writer`. Returns nullptr when the sizes are not positive or the file
  // cannot be made.
  static std::unique_ptr<PageSurface> toFile(PageFormat format, const std::string& path, Size paper,
                                             Size dotsPerInch);
  static std::unique_ptr<PageSurface> toWriter(PageFormat format, Writer writer, Size paper, Size dotsPerInch);
  ~PageSurface();

  // The current page; its physical size is the paper and its printing
  // offset 0, as a file has no margin the device cannot reach.
  DeviceContext& page() { return *dc_; }
  // Ends the current page and starts the next with a fresh state.
  void nextPage();
  // Ends the last page and closes the file; false when anything failed.
  bool finish();

 private:
  PageSurface() = default;
  static std::unique_ptr<PageSurface> make(PageFormat format, const std::string* path, Writer writer, Size paper,
                                           Size dotsPerInch);
  void newContext();
  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  std::unique_ptr<DeviceContext> dc_;
  std::unique_ptr<Writer> writer_;
  Size paper_;
  Size dpi_;
  bool finished_ = false;
  bool ok_ = true;
};

}  // namespace ostrell::gdi
