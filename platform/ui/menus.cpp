// Menus, toolbars and pictures by number.
#include "platform/ui/menus.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "platform/ui/resources.h"

namespace ostrell::ui {

namespace {
wxString nameOf(const char* prefix, int number) { return wxString::Format("%s_%d", prefix, number); }

// Layouts name the library's own pictures as stock_id "ostrell_bitmap_<n>";
// XRC reads no picture from memory, but it asks the art providers.
class LibraryArt : public wxArtProvider {
 protected:
  wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient&, const wxSize&) override {
    static const wxString prefix = "ostrell_bitmap_";
    long n = 0;
    if (!id.StartsWith(prefix) || !id.Mid(prefix.size()).ToLong(&n)) return wxNullBitmap;
    ResourceLibrary* lib = ResourceLibrary::current();
    return lib != nullptr ? lib->bitmap(static_cast<int>(n)) : wxNullBitmap;
  }
};

void ensureLibraryArt() {
  static bool pushed = false;
  if (pushed) return;
  wxArtProvider::Push(new LibraryArt);  // wx owns the providers
  pushed = true;
}
}  // namespace

wxMenuBar* loadMenuBar(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->isMenuBar(number)) return nullptr;
  ensureLibraryArt();
  return wxXmlResource::Get()->LoadMenuBar(nameOf("menu", number));
}

wxMenu* loadPopupMenu(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->hasMenu(number)) return nullptr;
  if (!lib->isMenuBar(number)) return wxXmlResource::Get()->LoadMenu(nameOf("menu", number));
  wxMenuBar* bar = wxXmlResource::Get()->LoadMenuBar(nameOf("menu", number));
  if (bar == nullptr || bar->GetMenuCount() == 0) {
    delete bar;
    return nullptr;
  }
  wxMenu* first = bar->Remove(0);
  delete bar;
  return first;
}

wxToolBar* loadToolBar(int number, wxFrame* frame) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->hasToolBar(number) || frame == nullptr) return nullptr;
  ensureLibraryArt();
  wxToolBar* bar = wxXmlResource::Get()->LoadToolBar(frame, nameOf("toolbar", number));
  if (bar != nullptr) frame->SetToolBar(bar);
  return bar;
}

wxAcceleratorTable loadAccelerators(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->accelerators(number) : wxAcceleratorTable();
}

wxBitmap loadBitmap(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->bitmap(number) : wxBitmap();
}

wxBitmap loadIcon(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->icon(number) : wxBitmap();
}

wxCursor loadCursor(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->cursor(number) : wxCursor();
}

}  // namespace ostrell::ui
