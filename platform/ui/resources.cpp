// Loading a language resource library, indexing what it holds and handing its
// layouts to the XRC loader.
#include "platform/ui/resources.h"

#include <wx/accel.h>
#include <wx/bitmap.h>
#include <wx/cursor.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>
#include <wx/xrc/xmlres.h>

#include <charconv>

#include "platform/ui/wx_utf8.h"

namespace ostrell::ui {

namespace {

// Points at a library it doesn't own. setCurrent is the one place that changes it, and it holds a
// library only after that library's install has succeeded.
ResourceLibrary* gCurrent = nullptr;

// A library must not hand more than this; a table past it is taken as damaged.
constexpr uint32_t kMaxEntries = 1u << 20;
// That is 67,108,864 bytes. index compares with >, so a blob of exactly this size still passes.
constexpr uint32_t kMaxBlobSize = 64u << 20;

// The stream reads the blob's bytes in place, while the document returned holds its own parsed
// tree. Null means either broken XML or a document without a root.
std::unique_ptr<wxXmlDocument> parseXrc(const OstrellLangBlob& blob) {
  wxMemoryInputStream in(blob.data, blob.size);
  auto doc = std::make_unique<wxXmlDocument>();
  // wxXmlDocument reports a parse failure through wxLog, which would show a
  // box; the caller says what failed instead.
  wxLogNull quiet;
  if (!doc->Load(in, "UTF-8") || doc->GetRoot() == nullptr) return nullptr;
  return doc;
}

// Visits a node before its children, then goes on to its siblings; only depth costs recursion.
// Text and comment nodes are passed over. The visitor must leave the node in place, because its
// next sibling is read afterwards.
template <typename Visit>
void walk(wxXmlNode* node, const Visit& visit) {
  for (; node != nullptr; node = node->GetNext()) {
    if (node->GetType() == wxXML_ELEMENT_NODE) {
      visit(node);
      walk(node->GetChildren(), visit);
    }
  }
}

// The XRC loader and the image handler list are shared by the whole process, so this runs once
// however many libraries exist. The PNG handler is added only when nobody registered one before;
// wxImage then owns it.
void ensureHandlers() {
  static bool done = false;
  if (done) return;
  wxXmlResource::Get()->InitAllHandlers();
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  done = true;
}

// Serves numbered and named blobs alike, since both have data and size. A null blob or bytes that
// don't decode give an invalid image, so callers test IsOk rather than handle an error.
template <typename Blob>
wxImage imageOf(const Blob* b) {
  if (b == nullptr) return wxImage();
  ensureHandlers();
  wxLogNull quiet;
  wxMemoryInputStream in(b->data, b->size);
  wxImage image;
  if (!image.LoadFile(in, wxBITMAP_TYPE_PNG)) return wxImage();
  return image;
}

// The name after the prefix when it is a plain name rather than a number:
// "dialog_ABOUTBOX" -> "ABOUTBOX".
std::optional<std::string> plainName(std::string_view name, std::string_view prefix) {
  // Requiring more than the prefix also guarantees that rest[0] below exists.
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = name.substr(prefix.size());
  // A leading digit is refused so that no name counts both as a number and as a plain name.
  // "dialog_7x" is therefore neither.
  if (rest[0] >= '0' && rest[0] <= '9') return std::nullopt;
  for (char c : rest) {
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return std::nullopt;
  }
  return std::string(rest);
}

}  // namespace

wxString resourceName(const char* kind, int number) { return wxString::Format("%s_%d", kind, number); }

// A string_view need not end in a null character, so the name is joined on instead of going
// through %s as a number's kind does.
wxString resourceName(const char* kind, std::string_view name) {
  return wxString::FromUTF8(kind) + "_" + utf8(name);
}

std::optional<int> numberOfName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view digits = name.substr(prefix.size());
  // Nine digits reach at most 999999999, which fits an int. Refusing leading zeros leaves one
  // spelling per number: "ID_7" and "ID_0" read, "ID_007" does not.
  if (digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  int value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Loads the file, finds its entry, then indexes the table that entry returns. On a failed index, r
// is destroyed before lib, so the views into the table go before the library that holds it.
std::unique_ptr<ResourceLibrary> ResourceLibrary::load(const std::string& path, std::string* error) {
  std::string why;
  std::optional<os::Library> lib = os::Library::load(path, &why);
  if (!lib) {
    if (error != nullptr) *error = why;
    return nullptr;
  }
  auto get = reinterpret_cast<OstrellLangGetResourcesFn>(lib->entry(OSTRELL_LANG_ENTRY));
  if (get == nullptr) {
    if (error != nullptr) *error = path + " is no resource library";
    return nullptr;
  }
  std::unique_ptr<ResourceLibrary> r(new ResourceLibrary);
  // Set before index runs, because index starts its error messages with the path.
  r->path_ = lib->path().string();
  if (!r->index(get(), error)) return nullptr;
  // texts_ and table_ refer to memory inside the loaded library, so it has to stay with this
  // object for as long as they do.
  r->library_ = std::move(lib);
  return r;
}

// No os::Library is kept here. The table is not copied either, so the caller's table must outlive
// the result.
std::unique_ptr<ResourceLibrary> ResourceLibrary::fromTable(const OstrellLangTable* table, std::string* error) {
  std::unique_ptr<ResourceLibrary> r(new ResourceLibrary);
  r->path_ = "(built in)";
  if (!r->index(table, error)) return nullptr;
  return r;
}

// Unloads the layouts while loadedNames_ still exists. A library that isn't current has none
// loaded, as setCurrent uninstalls it on replacement or failure.
ResourceLibrary::~ResourceLibrary() {
  if (gCurrent == this) setCurrent(nullptr);
}

// Checks the table and records which numbers and names it holds. A failure can leave the sets half
// filled, which is why load and fromTable discard the object then.
bool ResourceLibrary::index(const OstrellLangTable* table, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error != nullptr) *error = path_ + ": " + why;
    return false;
  };
  if (table == nullptr ||
      (table->version != OSTRELL_LANG_TABLE_VERSION && table->version != OSTRELL_LANG_TABLE_VERSION_NUMBERED))
    return fail("unknown table version");
  if (table->textCount > kMaxEntries || table->blobCount > kMaxEntries) return fail("table too large");
  if ((table->textCount != 0 && table->texts == nullptr) || (table->blobCount != 0 && table->blobs == nullptr)) {
    return fail("table without entries");
  }
  for (uint32_t i = 0; i < table->textCount; ++i) {
    const OstrellLangText& t = table->texts[i];
    if (t.text == nullptr) return fail("text " + std::to_string(t.number) + " has no data");
    // Stores a view, not a copy. If a number occurs twice, emplace keeps the first text.
    texts_.emplace(static_cast<int>(t.number), std::string_view(t.text));
  }
  // A version 1 record ends after blobs, so even reading namedTextCount from one would go past its
  // end.
  if (table->version >= OSTRELL_LANG_TABLE_VERSION) {
    if (table->namedTextCount > kMaxEntries || table->namedBlobCount > kMaxEntries) return fail("table too large");
    if ((table->namedTextCount != 0 && table->namedTexts == nullptr) ||
        (table->namedBlobCount != 0 && table->namedBlobs == nullptr))
      return fail("table without entries");
    for (uint32_t i = 0; i < table->namedTextCount; ++i) {
      const OstrellLangNamedText& t = table->namedTexts[i];
      if (t.name == nullptr || t.text == nullptr) return fail("a named text has no data");
      namedTexts_.emplace(t.name, std::string_view(t.text));
    }
    // Named blobs are only checked here; namedBlob searches the table itself on each request.
    for (uint32_t i = 0; i < table->namedBlobCount; ++i) {
      const OstrellLangNamedBlob& b = table->namedBlobs[i];
      if (b.name == nullptr || b.data == nullptr || b.size == 0 || b.size > kMaxBlobSize)
        return fail("damaged named resource entry");
    }
    // A null or empty language leaves the default "enu" in place.
    if (table->language != nullptr && table->language[0] != '\0') language_ = table->language;
    rightToLeft_ = (table->flags & OSTRELL_LANG_RIGHT_TO_LEFT) != 0;
  }
  for (uint32_t i = 0; i < table->blobCount; ++i) {
    const OstrellLangBlob& b = table->blobs[i];
    if (b.data == nullptr || b.size == 0 || b.size > kMaxBlobSize) return fail("damaged resource entry");
    if (b.kind != OSTRELL_LANG_XRC) continue;
    // This parse serves only to collect names and is then dropped; install parses the blob again
    // for the document it gives the loader.
    std::unique_ptr<wxXmlDocument> doc = parseXrc(b);
    if (!doc) return fail("layout file " + std::to_string(b.number) + " does not read");
    walk(doc->GetRoot()->GetChildren(), [&](wxXmlNode* node) {
      if (node->GetName() != "object") return;
      std::string name = toUtf8(node->GetAttribute("name"));
      std::string cls = toUtf8(node->GetAttribute("class"));
      // The number form is tried before the plain name. "dialog_7" goes to dialogs_,
      // "dialog_ABOUTBOX" to dialogNames_, and "dialog_007" to neither. Controls have no plain
      // form, so "ID_OK" is not recorded.
      if (auto n = numberOfName(name, "ID_")) {
        controls_.insert(*n);
      } else if (auto d = numberOfName(name, "dialog_")) {
        dialogs_.insert(*d);
        // A panel is recorded in both sets, so hasDialog is true for property pages too.
        if (cls == "wxPanel") panels_.insert(*d);
      } else if (auto dn = plainName(name, "dialog_")) {
        dialogNames_.insert(*dn);
        if (cls == "wxPanel") panelNames_.insert(*dn);
      } else if (auto m = numberOfName(name, "menu_")) {
        (cls == "wxMenuBar" ? menuBars_ : menus_).insert(*m);
      } else if (auto mn = plainName(name, "menu_")) {
        (cls == "wxMenuBar" ? menuBarNames_ : menuNames_).insert(*mn);
      } else if (auto t = numberOfName(name, "toolbar_")) {
        toolBars_.insert(*t);
      } else if (auto tn = plainName(name, "toolbar_")) {
        toolBarNames_.insert(*tn);
      }
    });
  }
  // Set last, once every check has passed. blob, namedBlob and install use table_ without a null
  // test and rely on this.
  table_ = table;
  return true;
}

// The kind is compared as well because a bitmap and a cursor may share a number. The result points
// into the table and must not be freed or outlive it.
const OstrellLangBlob* ResourceLibrary::blob(uint32_t kind, int number) const {
  for (uint32_t i = 0; i < table_->blobCount; ++i) {
    const OstrellLangBlob& b = table_->blobs[i];
    if (b.kind == kind && static_cast<int>(b.number) == number) return &b;
  }
  return nullptr;
}

ResourceLibrary* ResourceLibrary::current() { return gCurrent; }

bool ResourceLibrary::setCurrent(ResourceLibrary* library, std::string* error) {
  // Setting the same library again does not reload its layouts.
  if (gCurrent == library) return true;
  // The old layouts go first, since two libraries may both define "dialog_7" and the loader finds
  // objects by name across all loaded documents.
  if (gCurrent != nullptr) gCurrent->uninstall();
  gCurrent = nullptr;
  if (library == nullptr) return true;
  if (!library->install(error)) {
    // install may have loaded some documents before it failed; this removes them. The previous
    // library is not restored, so none is current after a failure.
    library->uninstall();
    return false;
  }
  gCurrent = library;
  return true;
}

bool ResourceLibrary::install(std::string* error) {
  ensureHandlers();
  for (uint32_t i = 0; i < table_->blobCount; ++i) {
    const OstrellLangBlob& b = table_->blobs[i];
    if (b.kind != OSTRELL_LANG_XRC) continue;
    std::unique_ptr<wxXmlDocument> doc = parseXrc(b);
    if (!doc) {
      if (error != nullptr) *error = path_ + ": layout file " + std::to_string(b.number) + " does not read";
      return false;
    }
    // Names get their numbers before the loader first sees them; it would
    // otherwise hand out ids of its own.
    walk(doc->GetRoot()->GetChildren(), [](wxXmlNode* node) {
      wxString name = node->GetAttribute("name");
      // Control 100 keeps id 100, while 5100 is registered as 25100. uninstall leaves these
      // registrations, and windowId gives the same id for the same number in the next library.
      if (auto n = numberOfName(toUtf8(name), "ID_")) wxXmlResource::GetXRCID(name, windowId(*n));
    });
    // The object's address and the blob's index keep names apart between living libraries, so
    // Unload removes only this library's documents.
    std::string name = "ostrell-lang-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(i);
    // The loader takes ownership of the document, hence release().
    if (!wxXmlResource::Get()->LoadDocument(doc.release(), utf8(name))) {
      if (error != nullptr) *error = path_ + ": layout file " + std::to_string(b.number) + " is refused";
      return false;
    }
    loadedNames_.push_back(name);
  }
  return true;
}

// Clearing the list makes a second call do nothing.
void ResourceLibrary::uninstall() {
  for (const std::string& name : loadedNames_) wxXmlResource::Get()->Unload(utf8(name));
  loadedNames_.clear();
}

// Returns a copy, so the text stays valid after the library is gone.
std::optional<std::string> ResourceLibrary::text(int number) const {
  auto it = texts_.find(number);
  if (it == texts_.end()) return std::nullopt;
  return std::string(it->second);
}

const OstrellLangNamedBlob* ResourceLibrary::namedBlob(uint32_t kind, std::string_view name) const {
  if (table_->version < OSTRELL_LANG_TABLE_VERSION) return nullptr;
  for (uint32_t i = 0; i < table_->namedBlobCount; ++i) {
    const OstrellLangNamedBlob& b = table_->namedBlobs[i];
    if (b.kind == kind && name == b.name) return &b;
  }
  return nullptr;
}

bool ResourceLibrary::hasBitmap(int number) const { return blob(OSTRELL_LANG_BITMAP, number) != nullptr; }
bool ResourceLibrary::hasCursor(int number) const { return blob(OSTRELL_LANG_CURSOR, number) != nullptr; }

wxBitmap ResourceLibrary::bitmap(int number) const {
  wxImage image = imageOf(blob(OSTRELL_LANG_BITMAP, number));
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxBitmap ResourceLibrary::icon(int number) const {
  wxImage image = imageOf(blob(OSTRELL_LANG_ICON, number));
  return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

namespace {

template <typename Blob>
wxCursor cursorOf(const Blob* b) {
  wxImage image = imageOf(b);
  if (!image.IsOk()) return wxCursor();
  // wxCursor reads the hot spot from the image's options, so both must be set before it is built.
  // b is not null here, because a null blob already gave an invalid image.
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_X, b->hotX);
  image.SetOption(wxIMAGE_OPTION_CUR_HOTSPOT_Y, b->hotY);
  return wxCursor(image);
}

wxBitmap bitmapOf(const wxImage& image) { return image.IsOk() ? wxBitmap(image) : wxBitmap(); }

// Lines "<command><TAB><key>"; a command in wx's own ids gets its moved id.
wxAcceleratorTable acceleratorsOf(const unsigned char* data, uint32_t size) {
  if (data == nullptr) return wxAcceleratorTable();
  std::string_view all(reinterpret_cast<const char*>(data), size);
  std::vector<wxAcceleratorEntry> entries;
  while (!all.empty()) {
    size_t eol = all.find('\n');
    // A last line without a newline is still read: find gives npos, substr takes the rest, and all
    // becomes empty, ending the loop.
    std::string_view line = all.substr(0, eol);
    all = eol == std::string_view::npos ? std::string_view() : all.substr(eol + 1);
    size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    int command = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + tab, command);
    // The digits must run right up to the tab and give 1 to 65535. "57601" passes; "57601x", an
    // empty command and 70000 are skipped.
    if (ec != std::errc() || end != line.data() + tab || command <= 0 || command > 0xFFFF) continue;
    wxAcceleratorEntry entry;
    if (!entry.FromString(utf8(line.substr(tab + 1)))) continue;
    // FromString supplies only the flags and key, so the entry is set again with both and the
    // command's window id: 57601 stays as it is, 5100 becomes 25100.
    entry.Set(entry.GetFlags(), entry.GetKeyCode(), windowId(command));
    entries.push_back(entry);
  }
  return wxAcceleratorTable(static_cast<int>(entries.size()), entries.data());
}

}  // namespace

wxCursor ResourceLibrary::cursor(int number) const { return cursorOf(blob(OSTRELL_LANG_CURSOR, number)); }

wxAcceleratorTable ResourceLibrary::accelerators(int number) const {
  const OstrellLangBlob* b = blob(OSTRELL_LANG_ACCEL, number);
  return b == nullptr ? wxAcceleratorTable() : acceleratorsOf(b->data, b->size);
}

std::optional<std::string> ResourceLibrary::text(std::string_view name) const {
  // The map's std::less<> comparator lets a string_view be looked up without building a string.
  auto it = namedTexts_.find(name);
  if (it == namedTexts_.end()) return std::nullopt;
  return std::string(it->second);
}

// True for popup menus and menu bars alike; isMenuBar tells them apart.
bool ResourceLibrary::hasMenu(std::string_view name) const {
  return menuNames_.count(std::string(name)) != 0 || menuBarNames_.count(std::string(name)) != 0;
}

wxBitmap ResourceLibrary::bitmap(std::string_view name) const {
  return bitmapOf(imageOf(namedBlob(OSTRELL_LANG_BITMAP, name)));
}
wxBitmap ResourceLibrary::icon(std::string_view name) const { return bitmapOf(imageOf(namedBlob(OSTRELL_LANG_ICON, name))); }
wxCursor ResourceLibrary::cursor(std::string_view name) const { return cursorOf(namedBlob(OSTRELL_LANG_CURSOR, name)); }
wxAcceleratorTable ResourceLibrary::accelerators(std::string_view name) const {
  const OstrellLangNamedBlob* b = namedBlob(OSTRELL_LANG_ACCEL, name);
  return b == nullptr ? wxAcceleratorTable() : acceleratorsOf(b->data, b->size);
}

// A missing text and an empty one look the same here. Where that matters, ask the library's text,
// which answers nullopt for a missing number.
std::string loadText(int number) {
  if (gCurrent == nullptr) return {};
  return gCurrent->text(number).value_or(std::string());
}

std::string loadText(std::string_view name) {
  if (gCurrent == nullptr) return {};
  return gCurrent->text(name).value_or(std::string());
}

}  // namespace ostrell::ui
