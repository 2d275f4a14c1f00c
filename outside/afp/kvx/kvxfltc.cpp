// The filter: reads an AFP or TIFF document through the file port, counts
// and names its pages, converts one page at a time for the output driver of
// its document state, finds and highlights text, and extracts pages as AFP.
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "outside/afp/afp_fields.h"
#include "outside/afp/kvx/kvx_objects.h"

namespace afp = ostrell::afp;

namespace {

// The document's bytes come only through the port table the engine gave.
class TablePort final : public afp::Port {
 public:
  // Neither the table nor the handle is owned: the port closes nothing, and the table must outlive
  // it.
  TablePort(const AfpPortTable* ports, std::uint16_t handle) : ports_(ports), handle_(handle) {}

  std::size_t read(std::uint64_t offset, std::span<std::uint8_t> buffer) override {
    // Seeks before reading, since the handle's position is shared with size() and with other ports
    // on the same handle. The range check comes first because a larger offset would turn negative
    // in the cast.
    if (offset > static_cast<std::uint64_t>(INT64_MAX) || ports_->seek(handle_, static_cast<int64_t>(offset), 0) < 0) {
      failed_ = true;
      return 0;
    }
    std::size_t done = 0;
    while (done < buffer.size()) {
      // The table's read takes a signed 32-bit count, so requests are split into pieces of at most
      // 1 MiB. A piece may come back short; the loop goes on until the buffer is full, the data
      // ends or the read fails.
      const auto want = static_cast<int32_t>(std::min<std::size_t>(buffer.size() - done, 1 << 20));
      const int32_t n = ports_->read(handle_, buffer.data() + done, want);
      // Both an error and the end of the data stop the loop with a short count; `failed_` tells
      // them apart and is not reset by later reads.
      if (n < 0) failed_ = true;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }
  bool failed() const override { return failed_; }
  std::uint64_t size() const override {
    // Moves the handle's position to the end, which does no harm because read() seeks for itself.
    // An unknown size is given as the largest value.
    const int64_t end = ports_->seek(handle_, 0, 2);
    return end < 0 ? UINT64_MAX : static_cast<std::uint64_t>(end);
  }

 private:
  const AfpPortTable* ports_;
  std::uint16_t handle_;
  bool failed_ = false;
};

// libtiff reads through the same port.
struct TiffSource {
  // Holds its own read position, since TablePort::read takes an offset while libtiff expects a
  // current position.
  TablePort port;
  std::uint64_t at = 0;
};

tsize_t tiffRead(thandle_t h, tdata_t data, tsize_t size) {
  auto* s = static_cast<TiffSource*>(h);
  if (size <= 0) return 0;
  const std::size_t n = s->port.read(s->at, {static_cast<std::uint8_t*>(data), static_cast<std::size_t>(size)});
  // Advances by what really arrived, so after a short read the position still matches the data.
  s->at += n;
  return static_cast<tsize_t>(n);
}
// The document is opened for reading; reporting no bytes written makes any attempt to write fail.
tsize_t tiffWrite(thandle_t, tdata_t, tsize_t) { return 0; }
toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* s = static_cast<TiffSource*>(h);
  // The offset is unsigned, so a backward move arrives as a huge number, and the wrapping addition
  // brings the position back to the right place.
  if (whence == SEEK_SET) s->at = offset;
  else if (whence == SEEK_CUR) s->at += offset;
  else s->at = s->port.size() + offset;
  return s->at;
}
// The handle belongs to the engine, so closing the TIFF must leave it open.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<TiffSource*>(h)->port.size(); }
// Zero declines memory mapping, and libtiff then fetches its data through tiffRead.
int tiffMap(thandle_t, tdata_t*, toff_t*) { return 0; }
void tiffUnmap(thandle_t, tdata_t, toff_t) {}

struct TiffCloser {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

// libtiff's messages would go to stderr; a damaged image is reported by the
// calls' results instead. The handlers in place before are put back.
class QuietTiff {
 public:
  // libtiff keeps these handlers for the whole process, so the silence also covers other users of
  // libtiff while an object of this class lives. Copying is ruled out because a copy would put the
  // old handlers back too early.
  QuietTiff() : error_(TIFFSetErrorHandler(nullptr)), warning_(TIFFSetWarningHandler(nullptr)) {}
  ~QuietTiff() {
    TIFFSetErrorHandler(error_);
    TIFFSetWarningHandler(warning_);
  }
  QuietTiff(const QuietTiff&) = delete;
  QuietTiff& operator=(const QuietTiff&) = delete;

 private:
  TIFFErrorHandler error_, warning_;
};

// The source must outlive the returned handle, since the callbacks use it until TIFFClose. Callers
// declare the source first, so it is destroyed last. The "m" in the mode turns memory mapping off.
TiffHandle openTiffFile(TiffSource& source) {
  return TiffHandle(TIFFClientOpen("document", "rm", &source, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize,
                                   tiffMap, tiffUnmap));
}

// An image page larger than this many pixels is refused rather than decoded.
constexpr std::uint64_t kMaxTiffPixels = 200'000'000;
constexpr double kDefaultTiffDpi = 200;

double tiffDpi(TIFF* t, ttag_t tag) {
  float res = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &unit);
  // Written as !(res > 0) so that a NaN from a damaged file falls to the default along with zero
  // and negative values.
  if (TIFFGetField(t, tag, &res) != 1 || !(res > 0)) return kDefaultTiffDpi;
  // Dots per centimetre are turned into dots per inch: 100 becomes 254. Any other unit, including
  // none, is read as inches.
  return unit == RESUNIT_CENTIMETER ? res * 2.54 : res;
}

class ExtSink final : public afp::Sink {
 public:
  // Passes the extractor's bytes to the engine's file. It keeps a reference, so the file must stay
  // open until FLTExtEnd has finished.
  explicit ExtSink(KvxExtFile& file) : file_(file) {}
  bool write(std::span<const std::uint8_t> bytes) override { return file_.write(bytes.data(), bytes.size()); }

 private:
  KvxExtFile& file_;
};

}  // namespace

struct KvxDoc {
  // Stays null when no page of the document has a name.
  std::unique_ptr<KvxList> pageTable;
};

// The state of one document from FLTNew to FLTdelete. Settings are stored first, FLTOpen fills
// either `doc` (AFP) or `tiffPages` (TIFF), and later calls work on the page FLTSetPos chose. That
// `doc` is null in an open filter is how the methods recognise a TIFF.
struct KvxFilter {
  const AfpPortTable* ports = nullptr;
  std::uint16_t handle = 0;
  KvxDocSt* docSt = nullptr;
  KvxMapper* mapper = nullptr;
  int type = KVX_FILTER_UNKNOWN;
  int codePage = 500;
  std::string resourceGroup, formDefinition, parameterFile;
  int pipes[4] = {-1, -1, -1, -1};  // the companion's pipe ends; the filter needs none of its work
  int imageColor = 0;
  int linesPerPage = 0, linesPerInch = 0, fontPitch = 0, font = 0, leftMargin = 0, topMargin = 0;

  bool opened = false;
  // Declared before `doc` because the document is opened with a plain pointer to it: members are
  // destroyed in reverse order, so the provider goes after the document. For the same reason
  // `extractor` stands after `doc`.
  std::unique_ptr<afp::FolderResourceProvider> provider;
  std::unique_ptr<afp::Document> doc;
  std::uint64_t serial = 0;
  struct TiffPage {
    std::int32_t widthTwips = 0, heightTwips = 0;
  };
  std::vector<TiffPage> tiffPages;
  KvxDoc kvxDoc;
  std::unique_ptr<KvxList> inlineFormDefs;

  // Counted from 0. FLTSearch may move it to one past the last page, so users of it check it
  // against pageCount().
  std::int32_t page = 0;
  std::int32_t copyGroup = 1;
  std::string findText;
  bool findIgnoreCase = false;
  std::string hiliteText;
  bool hiliteIgnoreCase = false;

  std::unique_ptr<afp::Extractor> extractor;
  // Not owned: FLTExtBegin sets it, FLTExtEnd drops it, and closing stays with FLTEFileClose.
  KvxExtFile* extractFile = nullptr;

  std::size_t pageCount() const { return doc ? doc->pageCount() : tiffPages.size(); }
  void trace(const std::string& line) {
    if (mapper != nullptr) mapper->trace(line);
  }
  bool load(afp::Page& out);
  bool loadTiff(afp::Page& out);
  bool openAfp();
  bool openTiff();
};

bool KvxFilter::openAfp() {
  afp::OpenOptions options;
  options.defaultCodePage = codePage;
  // Slot 4 of the application record, when set, is read as the path of a folder in which resources
  // are looked up.
  if (docSt != nullptr && docSt->appData != nullptr && docSt->appData[4] != nullptr) {
    provider = std::make_unique<afp::FolderResourceProvider>(
        std::vector<std::filesystem::path>{static_cast<const char*>(docSt->appData[4])});
    options.resources = provider.get();
  }
  if (!resourceGroup.empty()) options.resourceGroup = afp::FilePort::open(resourceGroup);
  options.formDefinition = formDefinition;
  afp::Status status;
  doc = afp::Document::open(std::make_unique<TablePort>(ports, handle), std::move(options), &status);
  if (!doc) {
    trace("open failed: " + status.message);
    return false;
  }
  bool named = false;
  auto table = std::make_unique<KvxList>();
  // One name per page, empty ones included, so that a position in the table is the page number.
  // The table is kept if at least one page is named.
  for (const auto& p : doc->pages()) {
    table->names.push_back(p.name);
    named = named || !p.name.empty();
  }
  if (named) {
    table->seal();
    kvxDoc.pageTable = std::move(table);
  }
  return true;
}

bool KvxFilter::openTiff() {
  // Declared before the TIFF handle and so destroyed after it, which keeps libtiff quiet during
  // the close too.
  QuietTiff quiet;
  TiffSource source{TablePort(ports, handle)};
  TiffHandle t = openTiffFile(source);
  if (!t) return false;
  // Walks the image directories, one per page, noting sizes without decoding pixels. The walk ends
  // after the last directory or at 65535 pages; a page without width or height makes the whole
  // open fail.
  do {
    std::uint32_t w = 0, h = 0;
    TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
    if (w == 0 || h == 0) return false;
    // A page size past what twips hold in an int is damage; it is kept within that.
    auto twips = [](double v) { return static_cast<std::int32_t>(std::clamp(v * 1440, 0.0, 2e9)); };
    // Pixels over dots per inch give inches, times 1440 gives twips: 1700 pixels at 200 are 8.5
    // inches, or 12240 twips.
    tiffPages.push_back(TiffPage{twips(w / tiffDpi(t.get(), TIFFTAG_XRESOLUTION)),
                                 twips(h / tiffDpi(t.get(), TIFFTAG_YRESOLUTION))});
  } while (TIFFReadDirectory(t.get()) == 1 && tiffPages.size() < 0xFFFF);
  return true;
}

bool KvxFilter::loadTiff(afp::Page& out) {
  QuietTiff quiet;
  // The TIFF is opened anew for each page with the current handle, so a handle given by
  // FLTPortHandleRestore takes effect by itself.
  TiffSource source{TablePort(ports, handle)};
  TiffHandle t = openTiffFile(source);
  if (!t || TIFFSetDirectory(t.get(), static_cast<tdir_t>(page)) != 1) return false;
  std::uint32_t w = 0, h = 0;
  TIFFGetField(t.get(), TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t.get(), TIFFTAG_IMAGELENGTH, &h);
  // The product is formed in 64 bits, as two 32-bit sides could wrap to a small number. Exactly
  // 200,000,000 pixels still pass. The limit also makes both sides fit the int fields filled
  // below.
  if (w == 0 || h == 0 || static_cast<std::uint64_t>(w) * h > kMaxTiffPixels) return false;
  std::vector<std::uint32_t> raster(static_cast<std::size_t>(w) * h);
  // The final 0 tells libtiff to go on after a decoding error, so a partly damaged image can still
  // be shown. The orientation asks for the top row first, whatever order the file uses.
  if (TIFFReadRGBAImageOriented(t.get(), w, h, raster.data(), ORIENTATION_TOPLEFT, 0) != 1) return false;
  afp::Image image;
  image.format = afp::Image::Format::Rgb;
  image.width = static_cast<int>(w);
  image.height = static_cast<int>(h);
  image.pixels.resize(raster.size() * 3);
  // libtiff packs a pixel into one 32-bit word; its macros pick out the colours in any byte order.
  // Alpha is dropped, leaving three bytes per pixel.
  for (std::size_t i = 0; i < raster.size(); ++i) {
    image.pixels[i * 3] = static_cast<std::uint8_t>(TIFFGetR(raster[i]));
    image.pixels[i * 3 + 1] = static_cast<std::uint8_t>(TIFFGetG(raster[i]));
    image.pixels[i * 3 + 2] = static_cast<std::uint8_t>(TIFFGetB(raster[i]));
  }
  out = afp::Page{};
  out.width = w / tiffDpi(t.get(), TIFFTAG_XRESOLUTION) * afp::kUnitsPerInch;
  out.height = h / tiffDpi(t.get(), TIFFTAG_YRESOLUTION) * afp::kUnitsPerInch;
  // The image is given the page's full extent, so it is scaled to fill it even when the two
  // resolutions differ.
  image.w = out.width;
  image.h = out.height;
  out.images.push_back(std::move(image));
  return true;
}

// Reads the current page for conversion, search and orientation alike. Fails when nothing is open,
// the page is out of range, or the AFP document's port has been released. `copyGroup` matters for
// AFP alone.
bool KvxFilter::load(afp::Page& out) {
  if (!opened || page < 0 || static_cast<std::size_t>(page) >= pageCount()) return false;
  if (!doc) return loadTiff(out);
  if (doc->port() == nullptr) return false;
  if (docSt != nullptr) doc->setUndefinedCharacter(docSt->undefinedCharacter);
  return doc->loadPage(static_cast<std::size_t>(page), out, copyGroup).ok();
}

extern "C" {

// Needs a port handle other than 0 and a table with read and seek, else returns null. The caller
// owns the filter and ends it with FLTdelete.
KvxFilter* FLTNew(uint16_t port, KvxDocSt* docSt, KvxMapper* mapper, const AfpPortTable* ports, int32_t) {
  if (ports == nullptr || ports->read == nullptr || ports->seek == nullptr || port == 0) return nullptr;
  auto f = std::make_unique<KvxFilter>();
  f->ports = ports;
  f->handle = port;
  f->docSt = docSt;
  f->mapper = mapper;
  std::uint8_t head[4] = {};
  TablePort probe(ports, port);
  // The kind is told by the first four bytes: a TIFF starts with its byte order, "II" or "MM", and
  // the number 42 in that order. A document shorter than four bytes is taken for AFP.
  if (probe.read(0, head) == 4 &&
      ((head[0] == 'I' && head[1] == 'I' && head[2] == 42 && head[3] == 0) ||
       (head[0] == 'M' && head[1] == 'M' && head[2] == 0 && head[3] == 42)))
    f->type = KVX_FILTER_TIFF;
  else
    f->type = KVX_FILTER_AFP;  // FLTOpen tells whether it really is
  return f.release();
}

// Frees the document, the page table and the inline form definitions with the filter, so lists
// taken from it end here. The index belongs to the document state's owner and stays.
void FLTdelete(KvxFilter* filter) { delete filter; }

int32_t FLTGetFilterType(KvxFilter* filter) { return filter != nullptr ? filter->type : KVX_FILTER_UNKNOWN; }

#define KVX_SETTER(name, field)                  \
  int32_t name(KvxFilter* filter, int32_t value) { \
    if (filter == nullptr) return 0;             \
    filter->field = value;                       \
    return 1;                                    \
  }
// These store the value unchecked. The code page is read when FLTOpen opens an AFP document, so it
// must be set before; the image colour is read at each conversion.
KVX_SETTER(FLTSetCodepg, codePage)
KVX_SETTER(FLTSetFontPitch, fontPitch)
KVX_SETTER(FLTSetFont, font)
KVX_SETTER(FLTSetLinesPerInch, linesPerInch)
KVX_SETTER(FLTSetLinesPerPage, linesPerPage)
KVX_SETTER(FLTSetLeftMargin, leftMargin)
KVX_SETTER(FLTSetTopMargin, topMargin)
KVX_SETTER(FLTSetImgColor, imageColor)
#undef KVX_SETTER

int32_t FLTSetResGrp(KvxFilter* filter, const char* path) {
  // Takes effect at FLTOpen, like the form definition below. Null or an empty string means none.
  if (filter == nullptr) return 0;
  filter->resourceGroup = path != nullptr ? path : "";
  return 1;
}

int32_t FLTSetFormDef(KvxFilter* filter, const char* name) {
  if (filter == nullptr) return 0;
  filter->formDefinition = name != nullptr ? name : "";
  return 1;
}

int32_t FLTSetPipeInfo(KvxFilter* filter, int32_t read1, int32_t write1, int32_t read2, int32_t write2) {
  if (filter == nullptr) return 0;
  const int ends[4] = {read1, write1, read2, write2};
  std::copy(ends, ends + 4, filter->pipes);
  return 1;
}

int32_t FLTSetFilterParms(KvxFilter* filter, const char* path) {
  if (filter == nullptr) return 0;
  filter->parameterFile = path != nullptr ? path : "";
  return 1;
}

// Form definitions, resource groups and extraction are AFP's alone.
int32_t FLTIsFormDefAllowed(KvxFilter* filter) {
  return filter != nullptr && filter->opened && filter->doc ? 1 : 0;
}
int32_t FLTIsResGrpAllowed(KvxFilter* filter) { return FLTIsFormDefAllowed(filter); }
int32_t FLTIsExtractAllowed(KvxFilter* filter) { return FLTIsFormDefAllowed(filter); }

int32_t FLTIsAFPPrintAllowed(KvxFilter* filter) { return FLTIsFormDefAllowed(filter); }

int32_t FLTOpen(KvxFilter* filter, int32_t) {
  // Opening an open filter again reports success and does nothing, so the document, its serial and
  // the lists handed out stay.
  if (filter == nullptr || filter->opened) return filter != nullptr ? 1 : 0;
  const bool ok = filter->type == KVX_FILTER_TIFF ? filter->openTiff() : filter->openAfp();
  filter->opened = ok;
  // Each opened document is known by a number of its own, never reused.
  static std::uint64_t opens = 0;
  // Counting starts at 1, since KvxIndex uses 0 for an index filled from no document.
  if (ok) filter->serial = ++opens;
  filter->trace(std::string(ok ? "opened " : "cannot open ") +
                (filter->type == KVX_FILTER_TIFF ? "TIFF" : "AFP") + " document");
  // The caller says nothing of its own when the open fails: the user learns
  // why from the filter or not at all.
  // A document cut inside a field opens with the pages before the cut; the
  // user must not take them for the whole.
  const bool cut = ok && filter->doc && filter->doc->truncated();
  if (!ok || cut) {
    const std::string name = filter->docSt != nullptr ? filter->docSt->fileName : std::string();
    ZekErrorMessage(filter->mapper, filter->mapper != nullptr ? filter->mapper->exceptionWindow : nullptr,
                    ok ? KVX_MSG_DOCUMENT_CUT : KVX_MSG_NOT_A_DOCUMENT, 0, name.empty() ? "The document" : name.c_str());
  }
  return ok ? 1 : 0;
}

KvxList* FLTGetInlineFD(KvxFilter* filter) {
  if (filter == nullptr || !filter->opened || !filter->doc) return nullptr;
  // Built at the first call and kept, even when empty, so later calls return the same list. The
  // caller gets null when there are no inline form definitions.
  if (!filter->inlineFormDefs) {
    // Newest first in the walk: the list is linked from the document's last
    // form definition to its first, so a walk back meets them in order.
    auto list = std::make_unique<KvxList>();
    for (const auto& r : filter->doc->resources())
      if (r.beginId == afp::sf::BFM && r.source == 0) list->names.insert(list->names.begin(), r.name);
    list->seal();
    filter->inlineFormDefs = std::move(list);
  }
  return filter->inlineFormDefs->entries.empty() ? nullptr : filter->inlineFormDefs.get();
}

// Counts the page's glyphs by quarter turn and answers how to turn the page so that most of its
// text reads upright. A TIFF, an unreadable page and a page without text count as upright.
int32_t FLTGetPageOrientation(KvxFilter* filter) {
  if (filter == nullptr || !filter->doc) return KVX_ORIENT_UPRIGHT;
  afp::Page page;
  if (!filter->load(page)) return KVX_ORIENT_UPRIGHT;
  std::size_t characters[4] = {0, 0, 0, 0};
  for (const afp::TextRun& run : page.text) {
    // The double remainder brings negative angles into 0 to 359: -90 becomes 270 and so quarter 3.
    // Text there gives (4 - 3) % 4 = 1, one more quarter to turn.
    const int quarter = ((run.orientation % 360 + 360) % 360) / 90;
    characters[quarter] += run.glyphs.size();
  }
  // On a tie max_element returns the first, so the smaller turn wins.
  const auto most = std::max_element(std::begin(characters), std::end(characters));
  if (*most == 0) return KVX_ORIENT_UPRIGHT;
  // Text running a quarter clockwise reads upright after three more quarters.
  return static_cast<int32_t>((4 - (most - std::begin(characters))) % 4);
}

// Points into the filter, so the result must not be freed and ends with FLTdelete.
KvxDoc* FLTGetDOC(KvxFilter* filter) {
  return filter != nullptr && filter->opened ? &filter->kvxDoc : nullptr;
}

KvxList* DOCGetPageTable(KvxDoc* doc) { return doc != nullptr ? doc->pageTable.get() : nullptr; }

int32_t FLTGetSize(KvxFilter* filter, int32_t* width, int32_t* height) {
  if (filter == nullptr || !filter->opened || width == nullptr || height == nullptr) return 0;
  *width = *height = 0;
  const auto n = static_cast<std::size_t>(filter->page);
  // A position past the last page, as FLTSearch can leave it, gives a size of 0 by 0 and still
  // success.
  if (n >= filter->pageCount()) return 1;
  if (filter->doc) {
    *width = filter->doc->page(n).widthTwips;
    *height = filter->doc->page(n).heightTwips;
  } else {
    *width = filter->tiffPages[n].widthTwips;
    *height = filter->tiffPages[n].heightTwips;
  }
  return 1;
}

// Fills the index if needed and announces the pages, in one of two ways: the stand-alone viewer
// gets its numbered callbacks, the engine its record of functions. Failure is 0xFFFF for the
// viewer and 0 otherwise.
int32_t FLTScnFile(KvxFilter* filter) {
  constexpr int32_t kScanFailed = 0xFFFF;
  KvxDocSt* ds = filter != nullptr ? filter->docSt : nullptr;
  const bool viewer = ds != nullptr && ds->viewerCallbacks;
  if (filter == nullptr || !filter->opened) return viewer ? kScanFailed : 0;
  const bool hasIndex = filter->doc && filter->doc->hasIndex();
  // A second scan of the same document keeps the index: the records it handed
  // out (to the navigator's panes) stay valid.
  if (ds != nullptr && ds->index != nullptr && filter->doc && ds->index->source != filter->serial) {
    ds->index->fill(*filter->doc);
    ds->index->source = filter->serial;
  }
  if (viewer) {
    if (hasIndex) ds->viewerCall(KVX_CB_INDEX_MET, 1);
    // The position is moved along during the loop, so a callback that asks the filter sees the
    // page being announced; the former position is put back afterwards.
    const std::int32_t at = filter->page;
    const std::size_t count = filter->pageCount();
    if (count == 0) return kScanFailed;
    // Three pages give the calls positioned 0, progress 0, positioned 0, progress 1, positioned 1,
    // progress 2, and then the count 3.
    for (std::size_t i = 0; i < count; ++i) {
      filter->page = static_cast<std::int32_t>(i);
      ds->viewerCall(KVX_CB_PAGE_POSITIONED, i + 1 == count ? 1 : 0);
      ds->viewerCall(KVX_CB_PROGRESS, static_cast<int32_t>(i));
    }
    filter->page = at;
    ds->viewerCall(KVX_CB_COUNT_KNOWN, static_cast<int32_t>(std::min<std::size_t>(count, INT32_MAX)));
    return 1;
  }
  if (ds == nullptr || !ds->haveCallbacks) return 1;
  const AfpDocStCallbacks& cb = ds->callbacks;
  // The engine hears about the index before the pages, and also when there is none, with 0.
  if (cb.indexFound != nullptr) cb.indexFound(cb.data, hasIndex ? 1 : 0);
  if (cb.pageFound != nullptr)
    for (std::size_t i = 0; i < filter->pageCount(); ++i) cb.pageFound(cb.data, static_cast<int32_t>(i));
  return 1;
}

// A page out of range returns 0 and leaves the position alone. Copy groups count from 1, so
// smaller values become 1.
int32_t FLTSetPos(KvxFilter* filter, int32_t page, int32_t copyGroup) {
  if (filter == nullptr || !filter->opened || page < 0 || static_cast<std::size_t>(page) >= filter->pageCount())
    return 0;
  filter->page = page;
  filter->copyGroup = copyGroup >= 1 ? copyGroup : 1;
  // The viewer learns its pages as they are reached.
  KvxDocSt* ds = filter->docSt;
  if (ds != nullptr && ds->viewerCallbacks) {
    const bool last = static_cast<std::size_t>(page) + 1 == filter->pageCount();
    ds->viewerCall(KVX_CB_PAGE_POSITIONED, 0);
    if (last) ds->viewerCall(KVX_CB_END_REACHED, page);
  }
  return 1;
}

// Either output may be null if the caller does not want it. A TIFF has one copy group.
int32_t FLTGetPos(KvxFilter* filter, int32_t* page, int32_t* copyGroupCount) {
  if (filter == nullptr || !filter->opened) return 0;
  if (page != nullptr) *page = filter->page;
  if (copyGroupCount != nullptr) *copyGroupCount = filter->doc ? filter->doc->copyGroupCount() : 1;
  return 1;
}

int32_t FLTCvtFile(KvxFilter* filter) {
  if (filter == nullptr || filter->docSt == nullptr || filter->docSt->driver == nullptr) return 0;
  afp::Page page;
  if (!filter->load(page)) {
    filter->trace("cannot read page " + std::to_string(filter->page + 1));
    // Drops the marks of the page before, so that a click does not hit links of a page no longer
    // meant.
    filter->docSt->takeMarks(afp::Page{});
    return 0;
  }
  // Comes before convert(), so the driver finds this page's marks in the state. The rotation is
  // noted here as well and must be set before this call.
  filter->docSt->takeMarks(page);
  using IC = afp::RenderOptions::ImageColor;
  static constexpr IC kColours[] = {IC::Default, IC::Blue, IC::Red, IC::Magenta, IC::Green, IC::Cyan, IC::Yellow};
  // A colour number outside 0 to 6 falls back to the default instead of reading past the table.
  const IC colour = filter->imageColor >= 0 && filter->imageColor < 7 ? kColours[filter->imageColor] : IC::Default;
  // The conversion holds references to the local page and the filter's strings, so a driver must
  // not keep it after convert() returns.
  filter->docSt->driver->convert(KvxConversion{page, *filter->docSt, colour, filter->findText,
                                               filter->findIgnoreCase, filter->hiliteText,
                                               filter->hiliteIgnoreCase});
  return 1;
}

// Lets the engine close its file while the filter stays open. AFP pages cannot be loaded until
// FLTPortHandleRestore gives a new handle, but names, sizes and position remain available.
int32_t FLTPortHandleRelease(KvxFilter* filter) {
  if (filter == nullptr) return 0;
  if (filter->doc) filter->doc->releasePort();
  filter->handle = 0;
  return 1;
}

int32_t FLTPortHandleRestore(KvxFilter* filter, uint16_t port) {
  if (filter == nullptr || port == 0) return 0;
  filter->handle = port;
  if (filter->doc) filter->doc->restorePort(std::make_unique<TablePort>(filter->ports, port));
  return 1;
}

int32_t FLTSearch(KvxFilter* filter, const char* text, int32_t ignoreCase, int32_t) {
  if (filter == nullptr || text == nullptr || *text == '\0') return 0;
  // Remembered even if this page lacks the text, because the next FLTCvtFile hands it to the
  // driver. An empty text is refused above and keeps the former one.
  filter->findText = text;
  filter->findIgnoreCase = ignoreCase != 0;
  afp::Page page;
  if (!filter->load(page)) return 0;
  // The argument is turned round: find() is told whether case matters, the caller says whether to
  // ignore it.
  const bool found = !afp::PageText(page).find(text, ignoreCase == 0).empty();
  // The stand-alone viewer searches call by call: a page without the text
  // moves the search on to the next page, which the progress callback tells.
  KvxDocSt* ds = filter->docSt;
  if (!found && ds != nullptr && ds->viewerCallbacks) {
    // May step past the last page: with three pages, a miss on page 2 leaves 3, and the next
    // search returns 0 because load() refuses it. A page that cannot be read does not move the
    // position.
    ++filter->page;
    ds->viewerCall(KVX_CB_PROGRESS, filter->page);
  }
  return found ? 1 : 0;
}

// Stores the text for the next conversion. Null or empty turns highlighting off.
int32_t FLTHiLite(KvxFilter* filter, const char* text, int32_t ignoreCase) {
  if (filter == nullptr) return 0;
  filter->hiliteText = text != nullptr ? text : "";
  filter->hiliteIgnoreCase = ignoreCase != 0;
  return 1;
}

KvxExtFile* FLTEFileOpen(const char* path, const char* mode) {
  if (path == nullptr || mode == nullptr) return nullptr;
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
  // "wb" needs O_TRUNC here because fdopen does not empty a file itself. Any other mode string
  // gives null before a file is touched.
  if (std::strcmp(mode, "ab") == 0) flags |= O_APPEND;
  else if (std::strcmp(mode, "wb") == 0) flags |= O_TRUNC;
  else return nullptr;
  // The user's own file: an ordinary new file, as the umask leaves it.
  const int fd = ::open(path, flags, 0666);
  if (fd < 0) return nullptr;
  std::FILE* file = ::fdopen(fd, mode);
  // fdopen takes over the descriptor just when it succeeds, so after a failure it must be closed
  // here.
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  auto ext = std::make_unique<KvxExtFile>();
  ext->file = file;
  return ext.release();
}

int32_t FLTEFileClose(KvxExtFile* file) {
  if (file == nullptr) return 0;
  // fclose stands first so that the file is closed even after a failed write. It also writes out
  // what is still buffered, so a full disk may show up here for the first time. The object is gone
  // after the call either way.
  const bool ok = std::fclose(file->file) == 0 && !file->failed;
  delete file;
  return ok ? 1 : 0;
}

// The extraction calls return 0 for success and -1 for failure, unlike the 1 and 0 of the others.
// A second call before FLTExtEnd keeps the pages gathered so far and changes the target file.
int32_t FLTExtBegin(KvxFilter* filter, KvxExtFile* file, int32_t, int32_t) {
  if (filter == nullptr || file == nullptr || !filter->doc || !filter->opened) return -1;
  if (!filter->extractor) filter->extractor = std::make_unique<afp::Extractor>(*filter->doc);
  filter->extractFile = file;
  return 0;
}

// Adds the current page, so FLTSetPos comes before it. The extractor is not given the file until
// FLTExtEnd.
int32_t FLTExtract(KvxFilter* filter) {
  if (filter == nullptr || !filter->extractor) return -1;
  return filter->extractor->addPage(static_cast<std::size_t>(filter->page)).ok() ? 0 : -1;
}

int32_t FLTExtEnd(KvxFilter* filter) {
  if (filter == nullptr || !filter->extractor || filter->extractFile == nullptr) return -1;
  ExtSink sink(*filter->extractFile);
  // Hands the gathered pages to the file, which must still be open. The extractor is dropped
  // whether or not this works, so another extraction starts afresh with FLTExtBegin.
  const bool ok = filter->extractor->finish(sink).ok();
  filter->extractor.reset();
  filter->extractFile = nullptr;
  return ok ? 0 : -1;
}

}  // extern "C"
