// The objects of the image-view libraries and their entry points: the
// environment, documents made of files (each mapped read-only and given to
// the reader of its format), views with their locked pages, per-page
// settings, rendering, and print jobs with their pages and bands.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "outside/imageview/glim_entries.h"
#include "outside/imageview/image_reader.h"
#include "outside/imageview/image_render.h"

namespace iv = ostrell::imageview;
namespace gdi = ostrell::gdi;

namespace {

// A file held for as long as its document lives: read whole when it is
// small, as most image documents are (the copy costs less than the page
// faults of touching a fresh mapping, and a file cut short by another program
// cannot fault the reader), mapped read-only when it is large.
constexpr off_t kReadWhole = off_t{16} << 20;

class Mapping {
 public:
  static std::unique_ptr<Mapping> open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    std::unique_ptr<Mapping> m;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
      m.reset(new (std::nothrow) Mapping);
      if (m && st.st_size > 0 && st.st_size <= kReadWhole) {
        if (!m->readWhole(fd, static_cast<size_t>(st.st_size))) m.reset();
      } else if (m && st.st_size > 0) {
        void* base = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (base == MAP_FAILED) {
          m.reset();
        } else {
          m->base_ = base;
          m->size_ = static_cast<size_t>(st.st_size);
        }
      }
    }
    ::close(fd);
    return m;
  }
  ~Mapping() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  std::span<const uint8_t> bytes() const {
    return {copy_ ? copy_.get() : static_cast<const uint8_t*>(base_), size_};
  }

 private:
  Mapping() = default;
  // A file that shrinks meanwhile is held as far as it was read.
  bool readWhole(int fd, size_t size) {
    copy_.reset(new (std::nothrow) uint8_t[size]);
    if (!copy_) return false;
    size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(fd, copy_.get() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return false;
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    size_ = got;
    return true;
  }
  void* base_ = nullptr;
  std::unique_ptr<uint8_t[]> copy_;
  size_t size_ = 0;
};

struct Source {
  std::unique_ptr<Mapping> mapping;
  std::unique_ptr<iv::ImageReader> reader;
};

std::atomic<int> gInitialized{0};

// The picture of the document freed last, kept for the next one: a window
// shows one document after another at one size, and a page-sized picture
// made afresh costs a page fault for every 4 KB of it before it is drawn.
std::mutex gSpareMutex;
std::optional<gdi::Bitmap> gSparePicture;
// Likewise the memory of its decoded page: the next document's page of the
// same size is decoded into it rather than into memory fresh from the
// system, one page fault for every 4 KB. Only a page of up to this size is
// kept.
constexpr size_t kSparePageBytes = size_t{64} << 20;
iv::Raster gSparePage;

}  // namespace

struct GlimEnv {
  int unused = 0;
};

struct GlimFile {
  GlimEnv* env = nullptr;
  std::string path;
};

struct GlimDoc {
  GlimEnv* env = nullptr;
  std::mutex mutex;
  std::vector<Source> sources;
  // The page last decoded: a screen repaints the same page often.
  int32_t cachedPage = -1;
  int32_t cachedShrink = 1;  // the size it was asked for, 1/cachedShrink of the page's
  iv::Raster cached;
  std::optional<gdi::Bitmap> picture;  // made once for a window's size

  int32_t pageCount() const {
    int64_t n = 0;
    for (const Source& s : sources) n += s.reader->pageCount();
    return static_cast<int32_t>(std::min<int64_t>(n, iv::kMaxPages));
  }
  // The reader and its own page number of a document page, or null.
  iv::ImageReader* locate(int32_t page, int32_t& local) const {
    if (page < 0) return nullptr;
    for (const Source& s : sources) {
      if (page < s.reader->pageCount()) {
        local = page;
        return s.reader.get();
      }
      page -= s.reader->pageCount();
    }
    return nullptr;
  }
};

struct GlimPage {
  GlimView* view = nullptr;
  GlimDoc* doc = nullptr;
  int32_t index = 0;
  iv::PageInfo info;
  int32_t locks = 0;
};

struct GlimView {
  GlimEnv* env = nullptr;
  GlimDoc* doc = nullptr;
  std::map<int32_t, std::unique_ptr<GlimPage>> pages;
};

struct GlimSettings {
  std::vector<iv::PageSettings> pages;
};

struct GlimPrintJob {
  enum State { Made, Started, InPage, InBand };
  State state = Made;
  GlimDC* printer = nullptr;
};

namespace {

template <typename T>
int32_t make(T** out, GlimEnv* env = nullptr) {
  if (out == nullptr) return GLIM_ERR_ARGUMENT;
  *out = new (std::nothrow) T;
  if (*out == nullptr) return GLIM_ERR_MEMORY;
  if constexpr (requires { (*out)->env; }) (*out)->env = env;
  return GLIM_OK;
}

int32_t code(iv::ReadError e) { return static_cast<int32_t>(e); }

}  // namespace

extern "C" {

// --- GLIMPN

int32_t GlimEnvNew(GlimEnv** out) { return make(out); }
int32_t GlimEnvFree(GlimEnv* env) {
  delete env;
  return GLIM_OK;
}

int32_t GlimDocNew(GlimEnv* env, GlimDoc** out) {
  if (env == nullptr || out == nullptr) return GLIM_ERR_ARGUMENT;
  return make(out, env);
}
int32_t GlimDocFree(GlimDoc* doc) {
  if (doc != nullptr && doc->picture) {
    std::optional<gdi::Bitmap> older;
    std::lock_guard lock(gSpareMutex);
    older = std::exchange(gSparePicture, std::move(doc->picture));
  }
  if (doc != nullptr && !doc->cached.pixels.empty() && doc->cached.pixels.size() <= kSparePageBytes) {
    iv::Raster older;
    std::lock_guard lock(gSpareMutex);
    older = std::exchange(gSparePage, std::move(doc->cached));
  }
  delete doc;
  return GLIM_OK;
}

int32_t GlimFileNew(GlimEnv* env, GlimFile** out) {
  if (env == nullptr) return GLIM_ERR_ARGUMENT;
  return make(out, env);
}
int32_t GlimFileSet(GlimFile* file, int32_t what, const char* value) {
  if (file == nullptr || value == nullptr || what != GLIM_FILE_PATH) return GLIM_ERR_ARGUMENT;
  try {
    file->path = value;
  } catch (const std::bad_alloc&) {
    return GLIM_ERR_MEMORY;
  }
  return GLIM_OK;
}

// The file becomes the document's (freed with it), also when it cannot be read.
int32_t GlimAddFile(GlimDoc* doc, GlimFile* file, int32_t /*position*/, int32_t, int32_t /*flags*/) {
  if (doc == nullptr || file == nullptr) return GLIM_ERR_ARGUMENT;
  const std::unique_ptr<GlimFile> owned(file);
  Source source;
  source.mapping = Mapping::open(owned->path);
  if (!source.mapping) return GLIM_ERR_OPEN;
  iv::ReadError error = iv::ReadError::None;
  source.reader = iv::openImage(source.mapping->bytes(), &error);
  if (!source.reader) return code(error);
  std::lock_guard lock(doc->mutex);
  try {
    doc->sources.push_back(std::move(source));
  } catch (const std::bad_alloc&) {
    return GLIM_ERR_MEMORY;
  }
  return GLIM_OK;
}

int32_t GlimDocPageCount(GlimDoc* doc) {
  if (doc == nullptr) return -GLIM_ERR_ARGUMENT;
  std::lock_guard lock(doc->mutex);
  return doc->pageCount();
}

int32_t GlimViewNew(GlimEnv* env, GlimView** out) {
  if (env == nullptr) return GLIM_ERR_ARGUMENT;
  return make(out, env);
}
int32_t GlimViewFree(GlimView* view) {
  delete view;
  return GLIM_OK;
}
int32_t GlimViewSet(GlimView* view, int32_t what, void* value) {
  if (view == nullptr || what != GLIM_VIEW_DOCUMENT) return GLIM_ERR_ARGUMENT;
  view->pages.clear();
  view->doc = static_cast<GlimDoc*>(value);
  return GLIM_OK;
}

int32_t GlimViewPageLock(GlimView* view, int32_t index, GlimPage** out) {
  if (view == nullptr || view->doc == nullptr || out == nullptr) return GLIM_ERR_ARGUMENT;
  std::lock_guard lock(view->doc->mutex);
  int32_t local = 0;
  iv::ImageReader* reader = view->doc->locate(index, local);
  if (reader == nullptr) return GLIM_ERR_PAGE;
  auto& slot = view->pages[index];
  if (!slot) {
    slot.reset(new (std::nothrow) GlimPage{view, view->doc, index, reader->info(local), 0});
    if (!slot) {
      view->pages.erase(index);
      return GLIM_ERR_MEMORY;
    }
  }
  ++slot->locks;
  *out = slot.get();
  return GLIM_OK;
}

int32_t GlimViewPageRelease(GlimView* view, int32_t index, int32_t) {
  if (view == nullptr) return GLIM_ERR_ARGUMENT;
  const auto it = view->pages.find(index);
  if (it == view->pages.end()) return GLIM_ERR_PAGE;
  if (--it->second->locks <= 0) view->pages.erase(it);
  return GLIM_OK;
}

// --- GLIMDLN

int32_t GlimInitialize() {
  ++gInitialized;
  return GLIM_OK;
}
int32_t GlimEnd() {
  if (gInitialized > 0 && --gInitialized == 0) {
    std::lock_guard lock(gSpareMutex);
    gSparePicture.reset();
    gSparePage = iv::Raster{};
  }
  return GLIM_OK;
}

int32_t GlimPageAttribute(GlimPage* page, int32_t attribute, int32_t* out) {
  if (page == nullptr || out == nullptr) return GLIM_ERR_ARGUMENT;
  switch (attribute) {
    case GLIM_ATTR_WIDTH: *out = page->info.width; return GLIM_OK;
    case GLIM_ATTR_HEIGHT: *out = iv::uprightHeight(page->info); return GLIM_OK;
    default: return GLIM_ERR_ARGUMENT;
  }
}

int32_t GlimSettingsNew(GlimSettings** out, int32_t pages) {
  if (out == nullptr || pages <= 0 || pages > iv::kMaxPages) return GLIM_ERR_ARGUMENT;
  *out = new (std::nothrow) GlimSettings;
  if (*out == nullptr) return GLIM_ERR_MEMORY;
  try {
    (*out)->pages.resize(static_cast<size_t>(pages));
  } catch (const std::bad_alloc&) {
    delete *out;
    *out = nullptr;
    return GLIM_ERR_MEMORY;
  }
  return GLIM_OK;
}
int32_t GlimSettingsFree(GlimSettings* settings) {
  delete settings;
  return GLIM_OK;
}

int32_t GlimSettingsSet(GlimSettings* settings, int32_t tag, int32_t page, int32_t count, int32_t value) {
  if (settings == nullptr || page < 0 || count < 1 || page > static_cast<int64_t>(settings->pages.size()) - count)
    return GLIM_ERR_ARGUMENT;
  for (int32_t i = page; i < page + count; ++i) {
    iv::PageSettings& s = settings->pages[static_cast<size_t>(i)];
    switch (tag) {
      case GLIM_SET_CONTRAST: s.contrast = value; break;
      case GLIM_SET_BRIGHTNESS: s.brightness = value; break;
      case GLIM_SET_COLOUR_MODE: s.colourMode = value; break;
      case GLIM_SET_ORIENTATION:
        if (value < GLIM_ORIENT_UPRIGHT || value > GLIM_ORIENT_COUNTER_CLOCKWISE) return GLIM_ERR_ARGUMENT;
        s.orientation = value;
        break;
      case GLIM_SET_OUTPUT: s.output = value; break;
      case GLIM_SET_FIT: s.fit = value; break;
      case GLIM_SET_X_POSITION: s.x = value; break;
      case GLIM_SET_Y_POSITION: s.y = value; break;
      default: return GLIM_ERR_ARGUMENT;
    }
  }
  return GLIM_OK;
}

int32_t GlimPagePrepare(GlimPage* page, GlimSettings* settings, int32_t, const GlimRect*, int32_t* out, int32_t) {
  if (page == nullptr || settings == nullptr) return GLIM_ERR_ARGUMENT;
  if (out != nullptr) *out = 1;
  return GLIM_OK;
}

int32_t GlimRectPaint(void*, GlimDC* dc, GlimPage* page, GlimSettings* settings, int32_t pageIndex,
                      const GlimRect* target, const GlimRect* clip, int32_t, int32_t, uintptr_t mode, int32_t, int32_t) {
  if (dc == nullptr || page == nullptr || settings == nullptr || target == nullptr || pageIndex < 0 ||
      static_cast<size_t>(pageIndex) >= settings->pages.size())
    return GLIM_ERR_ARGUMENT;
  // The screen's mode is odd too; a job's handle is never that small.
  const bool printing = mode != GLIM_MODE_SCREEN;
  if (printing) {
    if ((mode & 1u) == 0) return GLIM_ERR_ARGUMENT;
    const auto* job = reinterpret_cast<const GlimPrintJob*>(mode & ~uintptr_t{1});
    if (job == nullptr || job->state != GlimPrintJob::InBand) return GLIM_ERR_STATE;
  }
  GlimDoc* doc = page->doc;
  const gdi::Rect t{target->left, target->top, target->right, target->bottom};
  const iv::PageSettings& pageSettings = settings->pages[static_cast<size_t>(pageIndex)];
  // A screen showing the page at half its size or less gets a page made that
  // much smaller where the format can: each screen pixel still averages the
  // page under it. A printer always gets the whole page.
  int32_t shrink = 1;
  if (!printing) {
    const gdi::Rect device = dc->toDevice(t);
    const bool turned = pageSettings.orientation == GLIM_ORIENT_CLOCKWISE ||
                        pageSettings.orientation == GLIM_ORIENT_COUNTER_CLOCKWISE;
    const int64_t across = turned ? iv::uprightHeight(page->info) : page->info.width;
    const int64_t shown = std::abs(static_cast<int64_t>(device.right) - device.left);
    while (shrink < 8 && shown > 0 && shown * shrink * 2 <= across) shrink *= 2;
  }
  std::lock_guard lock(doc->mutex);
  if (doc->cachedPage != page->index || doc->cachedShrink != shrink) {
    int32_t local = 0;
    iv::ImageReader* reader = doc->locate(page->index, local);
    if (reader == nullptr) return GLIM_ERR_PAGE;
    doc->cachedPage = -1;
    if (doc->cached.pixels.empty()) {
      std::lock_guard spare(gSpareMutex);
      doc->cached = std::exchange(gSparePage, iv::Raster{});
    }
    const iv::ReadError e = reader->decodeShrunk(local, shrink, doc->cached);
    if (e != iv::ReadError::None) {
      doc->cached = iv::Raster{};
      return code(e);
    }
    doc->cachedPage = page->index;
    doc->cachedShrink = shrink;
  }
  const gdi::Rect c = clip != nullptr ? gdi::Rect{clip->left, clip->top, clip->right, clip->bottom} : t;
  if (!doc->picture) {
    std::lock_guard spare(gSpareMutex);
    doc->picture = std::exchange(gSparePicture, std::nullopt);
  }
  try {
    iv::renderPage(doc->cached, page->info, *dc, t, c, pageSettings, printing, doc->picture);
  } catch (const std::bad_alloc&) {
    return GLIM_ERR_MEMORY;
  }
  return GLIM_OK;
}

int32_t GlimPrintJobNew(GlimPrintJob** out) { return make(out); }
int32_t GlimPrintJobStart(GlimPrintJob* job, GlimDC* printer, int32_t) {
  if (job == nullptr || printer == nullptr) return GLIM_ERR_ARGUMENT;
  if (job->state != GlimPrintJob::Made) return GLIM_ERR_STATE;
  job->printer = printer;
  job->state = GlimPrintJob::Started;
  return GLIM_OK;
}
int32_t GlimPrintJobEnd(GlimPrintJob* job) {
  if (job == nullptr) return GLIM_ERR_ARGUMENT;
  const bool inOrder = job->state == GlimPrintJob::Started;
  delete job;
  return inOrder ? GLIM_OK : GLIM_ERR_STATE;
}
int32_t GlimPrintJobAbort(GlimPrintJob* job) {
  delete job;
  return GLIM_OK;
}
int32_t GlimPrintJobPageStart(GlimPrintJob* job, int32_t) {
  if (job == nullptr) return GLIM_ERR_ARGUMENT;
  if (job->state != GlimPrintJob::Started) return GLIM_ERR_STATE;
  job->state = GlimPrintJob::InPage;
  return GLIM_OK;
}
int32_t GlimPrintJobPageEnd(GlimPrintJob* job) {
  if (job == nullptr) return GLIM_ERR_ARGUMENT;
  if (job->state != GlimPrintJob::InPage) return GLIM_ERR_STATE;
  job->state = GlimPrintJob::Started;
  return GLIM_OK;
}
// Every band is needed: the page is drawn once into the band's rectangle.
int32_t GlimPrintJobBandStart(GlimPrintJob* job, int32_t* needed) {
  if (job == nullptr) return GLIM_ERR_ARGUMENT;
  if (job->state != GlimPrintJob::InPage) return GLIM_ERR_STATE;
  job->state = GlimPrintJob::InBand;
  if (needed != nullptr) *needed = 1;
  return GLIM_OK;
}
int32_t GlimPrintJobBandEnd(GlimPrintJob* job) {
  if (job == nullptr) return GLIM_ERR_ARGUMENT;
  if (job->state != GlimPrintJob::InBand) return GLIM_ERR_STATE;
  job->state = GlimPrintJob::InPage;
  return GLIM_OK;
}

}  // extern "C"
