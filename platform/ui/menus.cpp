// Menus, toolbars and pictures by number or name.
#include "platform/ui/menus.h"

#include <wx/artprov.h>
#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "platform/ui/resources.h"

namespace ostrell::ui {

namespace {

// Layouts name the library's own pictures as stock_id "ostrell_bitmap_<n>"
// or "ostrell_bitmap_<name>"; XRC reads no picture from memory, but it asks
// the art providers.
class LibraryArt : public wxArtProvider {
 protected:
  wxBitmap CreateBitmap(const wxArtID& id, const wxArtClient&, const wxSize&) override {
    static const wxString prefix = "ostrell_bitmap_";
    // A null bitmap sends wx on to the next provider, so ids without the prefix still get their
    // usual pictures.
    if (!id.StartsWith(prefix)) return wxNullBitmap;
    ResourceLibrary* lib = ResourceLibrary::current();
    if (lib == nullptr) return wxNullBitmap;
    const wxString rest = id.Mid(prefix.size());
    long n = 0;
    // "ostrell_bitmap_12" leaves "12", which converts whole and is looked up as the number 12;
    // "open" or "12a" does not convert and is looked up as a name.
    if (rest.ToLong(&n)) return lib->bitmap(static_cast<int>(n));
    return lib->bitmap(std::string_view(rest.utf8_string()));
  }
};

// menuBarOf and toolBarOf call this before they load, since XRC asks for the pictures while it
// builds. The flag keeps later calls from stacking more providers.
void ensureLibraryArt() {
  static bool pushed = false;
  if (pushed) return;
  wxArtProvider::Push(new LibraryArt);  // wx owns the providers
  pushed = true;
}

void promptMenu(wxMenu* menu) {
  if (menu == nullptr) return;
  for (wxMenuItem* item : menu->GetMenuItems()) {
    if (item->IsSubMenu()) {
      promptMenu(item->GetSubMenu());
    } else if (!item->IsSeparator() && item->GetHelp().empty()) {
      // The texts are kept under the program's own command numbers, so the wx id is turned back
      // into one first.
      item->SetHelp(wxString::FromUTF8(commandPrompt(programId(item->GetId()))));
    }
  }
}

// Hands back the pointer it was given, nullptr included, so a failed load passes straight through
// to the caller.
wxMenuBar* promptBar(wxMenuBar* bar) {
  if (bar != nullptr)
    for (size_t i = 0; i < bar->GetMenuCount(); ++i) promptMenu(bar->GetMenu(i));
  return bar;
}

wxToolBar* promptTools(wxToolBar* bar) {
  if (bar == nullptr) return nullptr;
  for (size_t i = 0; i < bar->GetToolsCount(); ++i) {
    const wxToolBarToolBase* tool = bar->GetToolByPos(static_cast<int>(i));
    if (tool == nullptr || tool->IsSeparator() || tool->IsControl()) continue;
    const int id = tool->GetId();
    // The two helps are filled separately: a tool whose layout gives only one keeps it and gets
    // the other from the library.
    if (tool->GetLongHelp().empty()) bar->SetToolLongHelp(id, wxString::FromUTF8(commandPrompt(programId(id))));
    if (tool->GetShortHelp().empty()) bar->SetToolShortHelp(id, wxString::FromUTF8(commandTip(programId(id))));
  }
  return bar;
}

template <typename Key>
wxMenu* popupOf(ResourceLibrary* lib, const Key& key) {
  // Asked before the load because wxXmlResource logs an error for a resource it cannot find.
  if (lib == nullptr || !lib->hasMenu(key)) return nullptr;
  if (!lib->isMenuBar(key)) {
    wxMenu* menu = wxXmlResource::Get()->LoadMenu(resourceName("menu", key));
    promptMenu(menu);
    return menu;
  }
  wxMenuBar* bar = wxXmlResource::Get()->LoadMenuBar(resourceName("menu", key));
  if (bar == nullptr || bar->GetMenuCount() == 0) {
    delete bar;
    return nullptr;
  }
  // Remove must come before the delete: a menu bar destroys the menus still in it, so this one is
  // detached first and the rest go with the bar.
  wxMenu* first = bar->Remove(0);
  delete bar;
  promptMenu(first);
  return first;
}

template <typename Key>
wxToolBar* toolBarOf(const Key& key, wxWindow* parent) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->hasToolBar(key) || parent == nullptr) return nullptr;
  ensureLibraryArt();
  return promptTools(wxXmlResource::Get()->LoadToolBar(parent, resourceName("toolbar", key)));
}

template <typename Key>
wxToolBar* frameToolBarOf(const Key& key, wxFrame* frame) {
  wxToolBar* bar = toolBarOf(key, frame);
  // No check of frame is needed here: toolBarOf answers nullptr for a null parent, so a bar means
  // there is a frame.
  if (bar != nullptr) frame->SetToolBar(bar);
  return bar;
}

template <typename Key>
wxMenuBar* menuBarOf(const Key& key) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->isMenuBar(key)) return nullptr;
  ensureLibraryArt();
  return promptBar(wxXmlResource::Get()->LoadMenuBar(resourceName("menu", key)));
}

}  // namespace

wxMenuBar* loadMenuBar(int number) { return menuBarOf(number); }
wxMenuBar* loadMenuBar(std::string_view name) { return menuBarOf(name); }
wxMenu* loadPopupMenu(int number) { return popupOf(ResourceLibrary::current(), number); }
wxMenu* loadPopupMenu(std::string_view name) { return popupOf(ResourceLibrary::current(), name); }
// The pointer's static type picks the overload: a frame passed as a wxWindow* gets the toolbar as
// a plain child, without SetToolBar.
wxToolBar* loadToolBar(int number, wxFrame* frame) { return frameToolBarOf(number, frame); }
wxToolBar* loadToolBar(std::string_view name, wxFrame* frame) { return frameToolBarOf(name, frame); }
wxToolBar* loadToolBar(int number, wxWindow* parent) { return toolBarOf(number, parent); }
wxToolBar* loadToolBar(std::string_view name, wxWindow* parent) { return toolBarOf(name, parent); }

wxAcceleratorTable loadAccelerators(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->accelerators(number) : wxAcceleratorTable();
}

wxAcceleratorTable loadAccelerators(std::string_view name) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->accelerators(name) : wxAcceleratorTable();
}

wxBitmap loadBitmap(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->bitmap(number) : wxBitmap();
}

wxBitmap loadBitmap(std::string_view name) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->bitmap(name) : wxBitmap();
}

wxBitmap loadIcon(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->icon(number) : wxBitmap();
}

wxBitmap loadIcon(std::string_view name) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->icon(name) : wxBitmap();
}

wxCursor loadCursor(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->cursor(number) : wxCursor();
}

wxCursor loadCursor(std::string_view name) {
  ResourceLibrary* lib = ResourceLibrary::current();
  return lib != nullptr ? lib->cursor(name) : wxCursor();
}

// For "Open a file\nOpen" the break is at 11 and the first 11 characters are the prompt. Without a
// break, find gives npos and substr takes the whole text.
std::string commandPrompt(int command) {
  const std::string text = loadText(command);
  return text.substr(0, text.find('\n'));
}

std::string commandTip(int command) {
  const std::string text = loadText(command);
  const size_t cut = text.find('\n');
  // The npos test matters: npos + 1 wraps to 0, and the whole text would come back as the tip.
  // Only the first break splits, so "a\nb\nc" gives the tip "b\nc"; a break at the very end gives
  // an empty tip.
  return cut == std::string::npos ? std::string() : text.substr(cut + 1);
}

}  // namespace ostrell::ui
