// The reader's automation objects over poppler: a document is a poppler
// document, a page draws itself with poppler's cairo output onto the device
// context it is handed.
#include "outside/acrobat/acro_automation.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <cups/cups.h>
#include <glib.h>
#include <poppler.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include "platform/gdi/device_context.h"
#include "platform/registry/registry.h"

namespace acro {

namespace {

constexpr double kPi = 3.14159265358979323846;

// --- shared reader state

struct OpenEntry {
  // Taken from nextId at open and matched at close, so two documents opened from the same path
  // keep separate entries.
  uint64_t id;
  std::string path;
  // The thread that opened the document; openDocumentPath prefers an entry of the calling thread
  // when file names clash.
  std::thread::id thread;
};

// State shared by the whole process, with mutex guarding every field. Callbacks are copied out
// under the lock and called after it is released: the mutex is not recursive, so a menu command,
// close listener or pump that came back into these functions would otherwise deadlock.
struct ReaderState {
  std::mutex mutex;
  std::map<std::string, MenuCommand> menu;
  std::map<std::string, CloseListener> closeListeners;
  std::vector<OpenEntry> open;
  // Starts at 1 so that 0 in DocCore::registered can mean "not registered".
  uint64_t nextId = 1;
  std::function<void()> pump;
};

// Never destroyed: a plug-in still loaded at exit takes its menu items out
// after the program's own statics are gone.
ReaderState& state() {
  static ReaderState* s = new ReaderState;
  return *s;
}

// The part after the last '/'; a path without one is returned whole, and one that ends in '/'
// gives an empty name.
std::string fileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Gives back the one GObject reference that poppler hands over with a new document or page, so
// both can be held in a unique_ptr.
template <typename T>
struct GUnref {
  void operator()(T* p) const {
    if (p != nullptr) g_object_unref(p);
  }
};
using DocPtr = std::unique_ptr<PopplerDocument, GUnref<PopplerDocument>>;
using PagePtr = std::unique_ptr<PopplerPage, GUnref<PopplerPage>>;

// What a document and its pages share: the poppler document while open.
struct DocCore {
  DocPtr doc;
  // poppler's glib face does not tell a page's own rotation; its C++ face does.
  std::unique_ptr<poppler::document> rotations;
  uint64_t registered = 0;
  bool isOpen() const { return doc != nullptr; }
};

// Checks count and kinds before a member reads its arguments. Short and Long both accept any
// numeric argument, so range checks stay with the caller; an Empty argument passes where an Object
// is wanted, standing for no object.
bool argsAre(std::span<const Variant> args, std::initializer_list<Variant::Kind> kinds) {
  if (args.size() != kinds.size()) return false;
  size_t i = 0;
  for (Variant::Kind k : kinds) {
    const Variant& a = args[i++];
    if (k == Variant::Kind::Short || k == Variant::Kind::Long) {
      if (!a.isNumber()) return false;
    } else if (a.kind != k && !(k == Variant::Kind::Object && a.kind == Variant::Kind::Empty)) {
      return false;
    }
  }
  return true;
}

// A caller that does not want the answer passes a null result; the member still does its work.
void put(Variant* result, Variant v) {
  if (result != nullptr) *result = std::move(v);
}

// --- point

class PointObject : public Dispatch {
 public:
  PointObject(int16_t x, int16_t y) : x_(x), y_(y) {}
  DispStatus invoke(int32_t id, InvokeKind kind, std::span<const Variant> args, Variant* result) override {
    if (kind != InvokeKind::PropertyGet || !args.empty()) return DispStatus::UnknownMember;
    // The comma runs put first and then makes Ok the returned value; the same form serves Y.
    if (id == PointMember::X) return put(result, Variant::ofShort(x_)), DispStatus::Ok;
    if (id == PointMember::Y) return put(result, Variant::ofShort(y_)), DispStatus::Ok;
    return DispStatus::UnknownMember;
  }

 private:
  int16_t x_, y_;
};

// Rounds to the nearest whole number, halves away from zero, and holds the result within 16 bits:
// 595.28 becomes 595 and 40000 becomes 32767.
int16_t toShort(double v) { return static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); }

// --- page

class PageObject : public Dispatch {
 public:
  // number counts from 0 and must be the index page was fetched with, because the page is looked
  // up a second time in the C++ document for its orientation. Without that document or page, own_
  // stays 0.
  PageObject(std::shared_ptr<DocCore> core, PagePtr page, int number) : core_(std::move(core)), page_(std::move(page)) {
    if (core_->rotations) {
      std::unique_ptr<poppler::page> p(core_->rotations->create_page(number));
      if (p) {
        switch (p->orientation()) {
          case poppler::page::landscape: own_ = 90; break;
          case poppler::page::upside_down: own_ = 180; break;
          case poppler::page::seascape: own_ = 270; break;
          default: own_ = 0; break;
        }
      }
    }
    // Until SetRotate is called the page is drawn as its file turns it, since draw applies only
    // the difference between the two angles.
    rotation_ = own_;
  }

  DispStatus invoke(int32_t id, InvokeKind kind, std::span<const Variant> args, Variant* result) override {
    if (kind != InvokeKind::Method) return DispStatus::UnknownMember;
    switch (id) {
      case PageMember::GetSize: {
        if (!args.empty()) return DispStatus::BadArguments;
        // The page's own size, before its rotation.
        double w = 0, h = 0;
        poppler_page_get_size(page_.get(), &w, &h);
        // poppler reports the size with the page's rotation applied, so a quarter turn has to be
        // undone: a 612 by 792 page turned by 90 is reported as 792 by 612 and swapped back.
        if (own_ == 90 || own_ == 270) std::swap(w, h);
        put(result, Variant::ofObject(std::make_shared<PointObject>(toShort(w), toShort(h))));
        return DispStatus::Ok;
      }
      case PageMember::GetDoc:
        if (!args.empty()) return DispStatus::BadArguments;
        // The answer is a number, 1 while the document is open and 0 after it closes, not a
        // document object.
        put(result, Variant::ofLong(core_->isOpen() ? 1 : 0));
        return DispStatus::Ok;
      case PageMember::GetRotate:
        if (!args.empty()) return DispStatus::BadArguments;
        // Reports the rotation stored in the file; a value given to SetRotate does not show here.
        put(result, Variant::ofShort(static_cast<int16_t>(own_)));
        return DispStatus::Ok;
      case PageMember::SetRotate: {
        if (!argsAre(args, {Variant::Kind::Short})) return DispStatus::BadArguments;
        const int32_t deg = args[0].number;
        if (deg % 90 != 0) return DispStatus::Exception;
        // The angle is absolute, not added to the last one. In C++ the remainder keeps the sign,
        // so 360 is added before the second remainder: -90 becomes 270, and 450 becomes 90.
        rotation_ = ((deg % 360) + 360) % 360;
        put(result, Variant::ofBool(true));
        return DispStatus::Ok;
      }
      case PageMember::DrawEx: {
        // Six arguments: the second is the device context, the last three are x, y and zoom. The
        // first need only be a pointer, and the third is not looked at.
        if (args.size() != 6 || args[0].kind != Variant::Kind::Pointer || args[1].kind != Variant::Kind::Pointer ||
            !args[3].isNumber() || !args[4].isNumber() || !args[5].isNumber())
          return DispStatus::BadArguments;
        // The cast cannot check its type: the caller must pass a live DeviceContext. A drawing
        // that fails is reported as false in the result, while the call itself still answers Ok.
        auto* dc = static_cast<ostrell::gdi::DeviceContext*>(args[1].pointer);
        put(result, Variant::ofBool(draw(dc, static_cast<int16_t>(args[3].number),
                                         static_cast<int16_t>(args[4].number),
                                         static_cast<int16_t>(args[5].number))));
        return DispStatus::Ok;
      }
      default: return DispStatus::UnknownMember;
    }
  }

 private:
  // The page at zoom percent of its size in points, its top-left at (x, y)
  // device units, turned by the rotation set.
  //
  // One thread draws the whole page. Bands of rows drawn on several threads,
  // each with a document of its own, were slower: cairo composites glyphs
  // under one lock for the whole process, so text does not draw in parallel.
  // Bands also changed the pixels of images and annotations their edges cut,
  // and poppler's documents load fonts into one FreeType library shared by
  // all of them without a common lock.
  bool draw(ostrell::gdi::DeviceContext* dc, int16_t x, int16_t y, int16_t zoom) {
    if (dc == nullptr || !core_->isOpen() || zoom <= 0) return false;
    cairo_t* cr = dc->cairo();
    double pw = 0, ph = 0;  // as poppler draws it, the page's own rotation applied
    poppler_page_get_size(page_.get(), &pw, &ph);
    // poppler already applies own_, so only the remaining turn is added here: with own_ at 90 and
    // rotation_ at 180, extra is 90.
    const int extra = ((rotation_ - own_) % 360 + 360) % 360;
    const double s = zoom / 100.0;
    cairo_save(cr);
    // Moving before scaling keeps x and y in device units; after the scale they would grow with
    // the zoom. A zoom of 150 gives a scale of 1.5.
    cairo_translate(cr, x, y);
    cairo_scale(cr, s, s);
    // Turning about the origin swings the page off to one side, so each case first shifts it back
    // to start at (0, 0). For 90, a point (x, y) lands at (ph - y, x): a 612 by 792 page then
    // fills 792 by 612, its old bottom-left corner at the top left.
    switch (extra) {
      case 90: cairo_translate(cr, ph, 0); cairo_rotate(cr, kPi / 2); break;
      case 180: cairo_translate(cr, pw, ph); cairo_rotate(cr, kPi); break;
      case 270: cairo_translate(cr, 0, pw); cairo_rotate(cr, -kPi / 2); break;
      default: break;
    }
    // poppler draws only the page's content, so the white paper is laid down first. The fill comes
    // after the transforms and so covers exactly the turned and scaled page.
    cairo_rectangle(cr, 0, 0, pw, ph);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_fill(cr);
    pumpMessages();
    poppler_page_render(page_.get(), cr);
    cairo_restore(cr);
    // A cairo error sticks to its context and survives the restore, so one check at the end covers
    // every drawing call above.
    return cairo_status(cr) == CAIRO_STATUS_SUCCESS;
  }

  std::shared_ptr<DocCore> core_;
  PagePtr page_;
  // The rotation in the file, in clockwise degrees: 0, 90, 180 or 270.
  int own_ = 0;
  // The rotation asked for, kept to the same four values.
  int rotation_ = 0;
};

// --- document

class DocObject : public Dispatch {
 public:
  DocObject() : core_(std::make_shared<DocCore>()) {}
  // Closing here means that close listeners also run for a document dropped without a Close call.
  // An exception leaving a listener at this point would end the program, as destructors are
  // noexcept.
  ~DocObject() override { close(); }

  DispStatus invoke(int32_t id, InvokeKind kind, std::span<const Variant> args, Variant* result) override {
    if (kind != InvokeKind::Method) return DispStatus::UnknownMember;
    switch (id) {
      case DocMember::Open:
        if (!argsAre(args, {Variant::Kind::String})) return DispStatus::BadArguments;
        put(result, Variant::ofBool(open(args[0].text)));
        return DispStatus::Ok;
      case DocMember::Close:
        if (!args.empty()) return DispStatus::BadArguments;
        put(result, Variant::ofBool(close()));
        return DispStatus::Ok;
      case DocMember::GetNumPages:
        if (!args.empty()) return DispStatus::BadArguments;
        put(result, Variant::ofLong(core_->isOpen() ? poppler_document_get_n_pages(core_->doc.get()) : 0));
        return DispStatus::Ok;
      case DocMember::AcquirePage: {
        if (!argsAre(args, {Variant::Kind::Long})) return DispStatus::BadArguments;
        const int32_t n = args[0].number;
        // Pages count from 0. A closed document or a number out of range is not a call error: the
        // status is Ok and the result is an empty value.
        if (!core_->isOpen() || n < 0 || n >= poppler_document_get_n_pages(core_->doc.get())) {
          put(result, Variant{});
          return DispStatus::Ok;
        }
        PagePtr page(poppler_document_get_page(core_->doc.get(), n));
        put(result, page ? Variant::ofObject(std::make_shared<PageObject>(core_, std::move(page), n)) : Variant{});
        return DispStatus::Ok;
      }
      default: return DispStatus::UnknownMember;
    }
  }

 private:
  bool open(const std::string& path) {
    // The old document goes first, listeners included, so a failed open leaves the object closed
    // rather than on its former document.
    close();
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (uri == nullptr) {
      g_clear_error(&error);
      return false;
    }
    DocPtr doc(poppler_document_new_from_file(uri, nullptr, &error));
    g_free(uri);
    g_clear_error(&error);
    if (!doc) return false;
    // Stored only once loading has succeeded. The second load may fail without failing the open;
    // pages then count as having no rotation of their own.
    core_->doc = std::move(doc);
    core_->rotations.reset(poppler::document::load_from_file(path));
    ReaderState& s = state();
    std::lock_guard lock(s.mutex);
    core_->registered = s.nextId++;
    s.open.push_back({core_->registered, path, std::this_thread::get_id()});
    return true;
  }

  // Answers false, and calls no listener, when nothing is open, so closing twice is harmless.
  bool close() {
    if (!core_->isOpen()) return false;
    std::string path;
    std::vector<CloseListener> listeners;
    {
      ReaderState& s = state();
      std::lock_guard lock(s.mutex);
      for (const OpenEntry& e : s.open)
        if (e.id == core_->registered) path = e.path;
      // The entry is removed before the listeners run, so one that asks openDocumentPath no longer
      // finds this document. The path was copied out just above because it goes with the entry.
      std::erase_if(s.open, [&](const OpenEntry& e) { return e.id == core_->registered; });
      for (const auto& [name, listener] : s.closeListeners) listeners.push_back(listener);
    }
    core_->doc.reset();
    core_->rotations.reset();
    core_->registered = 0;
    // Runs after the lock is released and the document freed; each listener gets the path as it
    // was given to open.
    for (const CloseListener& listener : listeners) listener(path);
    return true;
  }

  std::shared_ptr<DocCore> core_;
};

// --- application

class AppObject : public Dispatch {
 public:
  DispStatus invoke(int32_t id, InvokeKind kind, std::span<const Variant> args, Variant* result) override {
    if (kind != InvokeKind::Method || id != AppMember::MenuItemExecute) return DispStatus::UnknownMember;
    if (!argsAre(args, {Variant::Kind::String})) return DispStatus::BadArguments;
    put(result, Variant::ofBool(executeMenuItem(args[0].text)));
    return DispStatus::Ok;
  }
};

// Removes the file on every way out of the scope. An empty path means there is nothing to remove.
struct TempFile {
  std::string path;
  ~TempFile() {
    if (!path.empty()) unlink(path.c_str());
  }
};

}  // namespace

// Every call makes a new object, so two documents opened through it are independent. An unknown
// progId gives null and sets the error, which is otherwise set to 0.
std::shared_ptr<Dispatch> createDispatch(std::string_view progId, int32_t* error) {
  if (error != nullptr) *error = 0;
  if (progId == kProgIdApp) return std::make_shared<AppObject>();
  if (progId == kProgIdPDDoc) return std::make_shared<DocObject>();
  if (error != nullptr) *error = kClassNotRegistered;
  return nullptr;
}

void addMenuItem(const std::string& name, MenuCommand command) {
  std::lock_guard lock(state().mutex);
  // A name already present has its command replaced; close listeners follow the same rule.
  state().menu[name] = std::move(command);
}

void removeMenuItem(const std::string& name) {
  std::lock_guard lock(state().mutex);
  state().menu.erase(name);
}

void addCloseListener(const std::string& name, CloseListener listener) {
  std::lock_guard lock(state().mutex);
  state().closeListeners[name] = std::move(listener);
}

void removeCloseListener(const std::string& name) {
  std::lock_guard lock(state().mutex);
  state().closeListeners.erase(name);
}

// False means either that no item has this name or that the command itself answered false.
bool executeMenuItem(std::string_view name) {
  MenuCommand command;
  {
    std::lock_guard lock(state().mutex);
    auto it = state().menu.find(std::string(name));
    if (it == state().menu.end()) return false;
    command = it->second;
  }
  return command();
}

// Compares bare file names, case included. If thread A opened /a/x.pdf and then thread B /b/x.pdf,
// B asking for x.pdf gets /b/x.pdf, while a third thread gets /a/x.pdf, the earliest opened.
std::optional<std::string> openDocumentPath(std::string_view fileName) {
  ReaderState& s = state();
  std::lock_guard lock(s.mutex);
  const OpenEntry* found = nullptr;
  for (const OpenEntry& e : s.open) {
    if (fileNameOf(e.path) != fileName) continue;
    if (e.thread == std::this_thread::get_id()) return e.path;
    if (found == nullptr) found = &e;
  }
  if (found != nullptr) return found->path;
  return std::nullopt;
}

// Splits the user's setting at its first two commas: "Office,cups,/tmp/out.pdf" gives printer
// Office, driver cups and port /tmp/out.pdf. Further commas stay in the port; parts that are
// missing leave their fields as constructed.
PrinterDevice defaultPrinter() {
  const std::optional<std::string> value =
      ostrell::Registry(ostrell::Hive::User).readString(kDeviceKey, kDeviceName);
  PrinterDevice d;
  if (!value) return d;
  const std::string& v = *value;
  const size_t a = v.find(',');
  d.printer = v.substr(0, a);
  if (a == std::string::npos) return d;
  const size_t b = v.find(',', a + 1);
  d.driver = v.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
  if (b != std::string::npos) d.port = v.substr(b + 1);
  return d;
}

// An empty function turns pumping off.
void setMessagePump(std::function<void()> pump) {
  std::lock_guard lock(state().mutex);
  state().pump = std::move(pump);
}

// Called before each page is rendered, on the thread that draws or prints.
void pumpMessages() {
  std::function<void()> pump;
  {
    std::lock_guard lock(state().mutex);
    pump = state().pump;
  }
  if (pump) pump();
}

// Renders the pages into a PDF and, unless the port is a file path, queues it with CUPS. One page
// number out of range fails the whole job, and then nothing is queued.
bool printPages(const std::string& pdfPath, std::span<const int32_t> pages, const PrinterDevice& device,
                const std::string& title) {
  GError* error = nullptr;
  gchar* uri = g_filename_to_uri(pdfPath.c_str(), nullptr, &error);
  g_clear_error(&error);
  if (uri == nullptr) return false;
  DocPtr doc(poppler_document_new_from_file(uri, nullptr, &error));
  g_free(uri);
  g_clear_error(&error);
  if (!doc || pages.empty()) return false;
  const int count = poppler_document_get_n_pages(doc.get());

  // A port that begins with '/' is itself the output file. It is never put into temp, so it stays
  // when the function returns.
  const bool toFile = !device.port.empty() && device.port.front() == '/';
  TempFile temp;
  std::string target = device.port;
  if (!toFile) {
    char name[] = "/tmp/ostrell-print-XXXXXX";
    const int fd = mkstemp(name);  // 0600, made anew
    if (fd < 0) return false;
    // Only the name is needed from here on: cairo opens the file itself.
    close(fd);
    temp.path = target = name;
  }
  // The size given here is only a start; each page sets its own below.
  cairo_surface_t* surface = cairo_pdf_surface_create(target.c_str(), 612, 792);
  cairo_t* cr = cairo_create(surface);
  bool ok = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  for (int32_t n : pages) {
    if (!ok) break;
    PagePtr page(n >= 0 && n < count ? poppler_document_get_page(doc.get(), n) : nullptr);
    if (!page) {
      ok = false;
      break;
    }
    double w = 0, h = 0;
    poppler_page_get_size(page.get(), &w, &h);
    // Must come before any drawing on the page, since cairo applies the size to the current page
    // and those after it.
    cairo_pdf_surface_set_size(surface, w, h);
    pumpMessages();
    poppler_page_render_for_printing(page.get(), cr);
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  // Finishing writes the end of the PDF, so the file is complete only after this, and write errors
  // show in the status checked next. The surface must still exist for that check.
  cairo_surface_finish(surface);
  ok = ok && cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  if (!ok || toFile) return ok;
  // With no printer named, the CUPS default is used; having none fails the job.
  const char* dest = device.printer.empty() ? cupsGetDefault() : device.printer.c_str();
  if (dest == nullptr) return false;
  // The answer is the job number, 0 on failure. The file has been handed to the server by the time
  // the call returns, so temp may delete it.
  return cupsPrintFile(dest, target.c_str(), title.c_str(), 0, nullptr) > 0;
}

}  // namespace acro
