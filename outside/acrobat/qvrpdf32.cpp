// The client's plug-in of the PDF reader. Its menu commands work on the
// reader's open document named by SetCurrentFilename, read with poppler on
// the calling thread; pages are copied with qpdf and printed by the reader.
#include "outside/acrobat/qvrpdf32.h"

#include <glib.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "outside/acrobat/acro_automation.h"

#define QVRPDF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

struct DocUnref {
  void operator()(PopplerDocument* d) const {
    if (d != nullptr) g_object_unref(d);
  }
};
struct PageUnref {
  void operator()(PopplerPage* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
using DocPtr = std::unique_ptr<PopplerDocument, DocUnref>;
using PagePtr = std::unique_ptr<PopplerPage, PageUnref>;

struct Range {
  int32_t first;  // from 0
  int32_t count;
};

// Whether the calling thread's state below is made and not yet gone: plain,
// so a document closed while the thread ends can still ask.
thread_local bool threadStateLive = false;

// Everything one thread's engine set and what the commands made for it.
struct ThreadState {
  ThreadState() { threadStateLive = true; }
  ~ThreadState() { threadStateLive = false; }
  ThreadState(const ThreadState&) = delete;
  ThreadState& operator=(const ThreadState&) = delete;

  std::string fileName, findText, outputName;
  int32_t page = 0, caseSensitive = 0, copyMode = 0, selFirst = 0, selNumber = 0;
  int32_t pointX = 0, pointY = 0;
  int32_t linkPage = QVRPDF_NO_LINK;

  std::vector<QvrPdfBookmark> bookmarks;
  std::vector<QvrPdfFoundWord> words;
  std::vector<QvrPdfHotSpot> hotSpots;
  QvrPdfBookmark bookmark{};
  QvrPdfFoundWord word{-1, 0, 0, 0, 0, -1};
  QvrPdfHotSpot hotSpot{};
  std::vector<Range> pendingCopy, pendingPrint;

  // The document read last, kept while its file stays the same.
  std::string docPath;
  struct timespec docTime {};
  off_t docSize = 0;
  DocPtr doc;
};

ThreadState& ts() {
  thread_local ThreadState s;
  return s;
}

std::optional<std::string> currentPath() { return acro::openDocumentPath(ts().fileName); }

PopplerDocument* currentDocument() {
  ThreadState& s = ts();
  const std::optional<std::string> path = currentPath();
  struct stat st {};
  if (!path || stat(path->c_str(), &st) != 0) {
    // A document the reader no longer has open is not kept open here either.
    s.doc.reset();
    s.docPath.clear();
    return nullptr;
  }
  if (s.doc && s.docPath == *path && s.docSize == st.st_size && s.docTime.tv_sec == st.st_mtim.tv_sec &&
      s.docTime.tv_nsec == st.st_mtim.tv_nsec)
    return s.doc.get();
  s.doc.reset();
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(path->c_str(), nullptr, &error);
  g_clear_error(&error);
  if (uri == nullptr) return nullptr;
  s.doc.reset(poppler_document_new_from_file(uri, nullptr, &error));
  g_free(uri);
  g_clear_error(&error);
  if (!s.doc) return nullptr;
  s.docPath = *path;
  s.docSize = st.st_size;
  s.docTime = st.st_mtim;
  return s.doc.get();
}

PagePtr currentPage(PopplerDocument* doc) {
  const int32_t n = ts().page;
  if (doc == nullptr || n < 0 || n >= poppler_document_get_n_pages(doc)) return nullptr;
  return PagePtr(poppler_document_get_page(doc, n));
}

int32_t toInt(double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1e9, 1e9))); }

// The 0-based page a go-to action leads to; the page count (the first page
// past the end) for a target outside the document: a page of another file,
// or one this document does not have; -1 when there is no target.
int32_t targetPage(PopplerDocument* doc, PopplerAction* action) {
  if (action == nullptr) return -1;
  const int32_t outside = poppler_document_get_n_pages(doc);
  if (action->type == POPPLER_ACTION_GOTO_REMOTE) return outside;
  if (action->type != POPPLER_ACTION_GOTO_DEST || action->goto_dest.dest == nullptr) return -1;
  PopplerDest* dest = action->goto_dest.dest;
  if (dest->type == POPPLER_DEST_NAMED) {
    int32_t page = -1;
    if (PopplerDest* named = poppler_document_find_dest(doc, dest->named_dest)) {
      page = named->page_num >= 1 ? named->page_num - 1 : outside;
      poppler_dest_free(named);
    }
    return page;
  }
  // poppler answers 0 for a page it cannot place in the document.
  return dest->page_num >= 1 ? dest->page_num - 1 : outside;
}

// --- bookmarks

void collectBookmarks(PopplerDocument* doc, PopplerIndexIter* iter, uint16_t level) {
  do {
    PopplerAction* action = poppler_index_iter_get_action(iter);
    if (action != nullptr) {
      QvrPdfBookmark b{};
      const char* title = action->any.title != nullptr ? action->any.title : "";
      const size_t n = std::min(std::strlen(title), static_cast<size_t>(QVRPDF_BOOKMARK_NAME));
      std::memcpy(b.name, title, n);
      // A bookmark without a title would end the list early.
      if (n == 0) b.name[0] = ' ';
      b.size = static_cast<uint16_t>(std::strlen(b.name) + 1);
      b.level = level;
      b.page = targetPage(doc, action) + 1;
      ts().bookmarks.push_back(b);
      poppler_action_free(action);
    }
    if (PopplerIndexIter* child = poppler_index_iter_get_child(iter)) {
      if (level < 64) collectBookmarks(doc, child, static_cast<uint16_t>(level + 1));
      poppler_index_iter_free(child);
    }
  } while (poppler_index_iter_next(iter));
}

bool getBookmarks() {
  ts().bookmarks.clear();
  PopplerDocument* doc = currentDocument();
  if (doc == nullptr) return false;
  if (PopplerIndexIter* iter = poppler_index_iter_new(doc)) {
    collectBookmarks(doc, iter, 1);
    poppler_index_iter_free(iter);
  }
  return true;
}

// --- find

bool findForward() {
  ThreadState& s = ts();
  s.words.clear();
  PagePtr page = currentPage(currentDocument());
  if (!page || s.findText.empty()) return page != nullptr;
  const auto options = s.caseSensitive != 0 ? POPPLER_FIND_CASE_SENSITIVE : POPPLER_FIND_DEFAULT;
  acro::pumpMessages();
  GList* found = poppler_page_find_text_with_options(page.get(), s.findText.c_str(), options);
  int32_t index = 0;
  for (GList* l = found; l != nullptr; l = l->next) {
    auto* r = static_cast<PopplerRectangle*>(l->data);
    // Rectangles come in page points with y upward.
    s.words.push_back(QvrPdfFoundWord{index++, toInt(std::min(r->x1, r->x2)), toInt(std::max(r->x1, r->x2)),
                                      toInt(std::max(r->y1, r->y2)), toInt(std::min(r->y1, r->y2)), s.page});
    poppler_rectangle_free(r);
  }
  g_list_free(found);
  return true;
}

// --- links and hot spots

template <typename Visit>
bool forEachLink(Visit visit) {
  PopplerDocument* doc = currentDocument();
  PagePtr page = currentPage(doc);
  if (!page) return false;
  GList* links = poppler_page_get_link_mapping(page.get());
  for (GList* l = links; l != nullptr; l = l->next) visit(doc, static_cast<PopplerLinkMapping*>(l->data));
  poppler_page_free_link_mapping(links);
  return true;
}

bool checkForLink() {
  ThreadState& s = ts();
  s.linkPage = QVRPDF_NO_LINK;
  return forEachLink([&](PopplerDocument* doc, PopplerLinkMapping* m) {
    const PopplerRectangle& a = m->area;
    if (s.linkPage != QVRPDF_NO_LINK) return;
    if (s.pointX < std::min(a.x1, a.x2) || s.pointX > std::max(a.x1, a.x2) || s.pointY < std::min(a.y1, a.y2) ||
        s.pointY > std::max(a.y1, a.y2))
      return;
    s.linkPage = targetPage(doc, m->action);
  });
}

bool checkForHotSpot() {
  ThreadState& s = ts();
  s.hotSpots.clear();
  return forEachLink([&](PopplerDocument*, PopplerLinkMapping* m) {
    const PopplerRectangle& a = m->area;
    QvrPdfHotSpot h{toInt(std::min(a.x1, a.x2)), toInt(std::max(a.x1, a.x2)), toInt(std::max(a.y1, a.y2)),
                    toInt(std::min(a.y1, a.y2))};
    // A spot of four zeros would read as the end of the list.
    if (h.left == 0 && h.right == 0 && h.top == 0 && h.bottom == 0) return;
    s.hotSpots.push_back(h);
  });
}

// --- copying and printing

// The pages a copy mode names, or nothing while ranges are still being collected.
std::optional<std::vector<int32_t>> pagesOfMode(std::vector<Range>& pending, int32_t pageCount) {
  ThreadState& s = ts();
  std::vector<Range> ranges;
  switch (s.copyMode) {
    case QVRPDF_COPY_ALL: ranges.push_back({0, pageCount}); break;
    case QVRPDF_COPY_CURRENT: ranges.push_back({s.page, 1}); break;
    case QVRPDF_COPY_SINGLE_RANGE: ranges.push_back({s.selFirst, s.selNumber}); break;
    case QVRPDF_COPY_FIRST_RANGE:
      pending.assign(1, Range{s.selFirst, s.selNumber});
      return std::nullopt;
    case QVRPDF_COPY_MIDDLE_RANGE:
      pending.push_back({s.selFirst, s.selNumber});
      return std::nullopt;
    case QVRPDF_COPY_LAST_RANGE:
      pending.push_back({s.selFirst, s.selNumber});
      ranges = std::move(pending);
      pending.clear();
      break;
    default: return std::vector<int32_t>{};
  }
  std::vector<int32_t> pages;
  for (const Range& r : ranges) {
    const int64_t first = std::max<int64_t>(0, r.first);
    const int64_t end = std::min<int64_t>(pageCount, static_cast<int64_t>(r.first) + std::max(0, r.count));
    for (int64_t p = first; p < end; ++p) pages.push_back(static_cast<int32_t>(p));
  }
  return pages;
}

// The process's umask, read without changing it (umask() would, for a
// moment, for every thread).
mode_t currentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  return 022;
}

// What the output file is to be given: the mode of the file it replaces, or
// that of an ordinary new file. mkstemp's 0600 would keep the user's own
// exported document from everyone they share it with.
mode_t outputMode(const std::string& output) {
  struct stat st {};
  if (stat(output.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  return 0666 & ~currentUmask();
}

// Appends the pages to the output file (after the pages it already holds).
bool writePages(const std::string& source, const std::vector<int32_t>& pages, const std::string& output) {
  if (pages.empty() || output.empty()) return false;
  std::string temp = output + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  if (fchmod(fd, outputMode(output)) != 0) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  try {
    QPDF in;
    in.setSuppressWarnings(true);
    in.processFile(source.c_str());
    QPDF out;
    out.setSuppressWarnings(true);
    std::error_code ec;
    if (std::filesystem::file_size(output, ec) > 0 && !ec) {
      out.processFile(output.c_str());
    } else {
      out.emptyPDF();
    }
    QPDFPageDocumentHelper from(in), to(out);
    const std::vector<QPDFPageObjectHelper> all = from.getAllPages();
    for (int32_t p : pages) {
      if (p < 0 || static_cast<size_t>(p) >= all.size()) continue;
      to.addPage(all[static_cast<size_t>(p)], false);
    }
    // The writer's own file output lets a failed flush (a full disk) pass
    // unnoticed: the PDF is made in memory and written here, every write,
    // the flush and the close checked.
    QPDFWriter writer(out);
    writer.setOutputMemory();
    writer.write();
    const std::shared_ptr<Buffer> pdf = writer.getBufferSharedPointer();
    const unsigned char* data = pdf->getBuffer();
    size_t left = pdf->getSize();
    bool ok = true;
    while (ok && left > 0) {
      const ssize_t n = ::write(fd, data, left);
      if (n < 0 && errno == EINTR) continue;
      ok = n > 0;
      if (ok) {
        data += n;
        left -= static_cast<size_t>(n);
      }
    }
    ok = ok && fsync(fd) == 0;
    if (close(fd) != 0 || !ok) {
      unlink(temp.c_str());
      return false;
    }
  } catch (const std::exception&) {
    close(fd);
    unlink(temp.c_str());
    return false;
  }
  if (rename(temp.c_str(), output.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  return true;
}

bool copyPages() {
  ThreadState& s = ts();
  PopplerDocument* doc = currentDocument();
  if (doc == nullptr) return false;
  const std::optional<std::vector<int32_t>> pages = pagesOfMode(s.pendingCopy, poppler_document_get_n_pages(doc));
  if (!pages) return true;
  return writePages(s.docPath, *pages, s.outputName);
}

bool printPages() {
  ThreadState& s = ts();
  PopplerDocument* doc = currentDocument();
  if (doc == nullptr) return false;
  const int32_t count = poppler_document_get_n_pages(doc);
  std::vector<int32_t> pages;
  std::string title = s.fileName;
  if (s.selFirst == QVRPDF_PRINT_BY_READER) {
    for (int32_t p = 0; p < count; ++p) pages.push_back(p);
    if (!s.outputName.empty()) title = s.outputName;
  } else {
    std::optional<std::vector<int32_t>> chosen = pagesOfMode(s.pendingPrint, count);
    if (!chosen) return true;
    pages = std::move(*chosen);
  }
  return acro::printPages(s.docPath, pages, acro::defaultPrinter(), title);
}

template <typename T>
void pick(const std::vector<T>& list, T& record, const T& end) {
  const int32_t n = ts().copyMode;
  record = n >= 0 && static_cast<size_t>(n) < list.size() ? list[static_cast<size_t>(n)] : end;
}

struct Command {
  const char* name;
  bool (*run)();
};

const Command kCommands[] = {
    {"NRVP:OVUpdateMenu", [] { return true; }},
    {"NRVP:OVGetBookmarks", getBookmarks},
    {"NRVP:OVGetBMEnt", [] { return pick(ts().bookmarks, ts().bookmark, QvrPdfBookmark{}), true; }},
    {"NRVP:OVDeleteBMList", [] { return ts().bookmarks.clear(), true; }},
    {"NRVP:OVFindStringForward", findForward},
    {"NRVP:OVGetWFEnt", [] { return pick(ts().words, ts().word, QvrPdfFoundWord{-1, 0, 0, 0, 0, -1}), true; }},
    {"NRVP:OVDeleteWFList", [] { return ts().words.clear(), true; }},
    {"NRVP:OVCheckForLink", checkForLink},
    {"NRVP:OVCheckForHotSpot", checkForHotSpot},
    {"NRVP:OVGetHSEnt", [] { return pick(ts().hotSpots, ts().hotSpot, QvrPdfHotSpot{}), true; }},
    {"NRVP:OVDeleteHSList", [] { return ts().hotSpots.clear(), true; }},
    {"NRVP:OVCopyPages", copyPages},
    {"NRVP:OVPrintPages", printPages},
};

// The document kept here goes with the reader's: its file is deleted after
// the close, and an open descriptor would hold the file's space on the disk
// until the next document.
void forgetClosed(const std::string& path) {
  if (!threadStateLive) return;
  ThreadState& s = ts();
  if (s.doc && s.docPath == path) {
    s.doc.reset();
    s.docPath.clear();
  }
}

// The reader learns the plug-in's menu items when it is loaded, and forgets
// them when it goes.
__attribute__((constructor)) void registerMenuItems() {
  for (const Command& c : kCommands) acro::addMenuItem(c.name, c.run);
  acro::addCloseListener("QVRPDF32", forgetClosed);
}
__attribute__((destructor)) void unregisterMenuItems() {
  acro::removeCloseListener("QVRPDF32");
  for (const Command& c : kCommands) acro::removeMenuItem(c.name);
}

std::string textOf(const char* t) { return t != nullptr ? std::string(t) : std::string(); }

}  // namespace

QVRPDF_EXPORT const QvrPdfBookmark* GetBMEntAddr(void) { return &ts().bookmark; }
QVRPDF_EXPORT const QvrPdfHotSpot* GetHSEntAddr(void) { return &ts().hotSpot; }
QVRPDF_EXPORT const QvrPdfFoundWord* GetWFEntAddr(void) { return &ts().word; }
QVRPDF_EXPORT const void* GetBookMarkListHead(void) { return ts().bookmarks.data(); }
QVRPDF_EXPORT const void* GetHotSpotListHead(void) { return ts().hotSpots.data(); }
QVRPDF_EXPORT const void* GetWordFindListHead(void) { return ts().words.data(); }
QVRPDF_EXPORT int32_t GetLinkPage(void) { return ts().linkPage; }
QVRPDF_EXPORT void SetCaseSensitiveFlag(int32_t v) { ts().caseSensitive = v; }
QVRPDF_EXPORT void SetCopyMode(int32_t v) { ts().copyMode = v; }
QVRPDF_EXPORT void SetCopySelFirst(int32_t v) { ts().selFirst = v; }
QVRPDF_EXPORT void SetCopySelNumber(int32_t v) { ts().selNumber = v; }
QVRPDF_EXPORT void SetCurrentFilename(const char* name) { ts().fileName = textOf(name); }
QVRPDF_EXPORT void SetCurrentPageNum(int32_t v) { ts().page = v; }
QVRPDF_EXPORT void SetFindString(const char* text) { ts().findText = textOf(text); }
QVRPDF_EXPORT void SetOutputFilename(const char* name) { ts().outputName = textOf(name); }
QVRPDF_EXPORT void SetPoint(int32_t x, int32_t y) {
  ts().pointX = x;
  ts().pointY = y;
}
