// Menus, toolbars and pictures by number.
#include "platform/ui/menus.h"

#include <wx/frame.h>
#include <wx/menu.h>
#include <wx/toolbar.h>
#include <wx/xrc/xmlres.h>

#include "platform/ui/resources.h"

namespace ostrell::ui {

namespace {
wxString nameOf(const char* prefix, int number) { return wxString::Format("%s_%d", prefix, number); }
}  // namespace

wxMenuBar* loadMenuBar(int number) {
  ResourceLibrary* lib = ResourceLibrary::current();
  if (lib == nullptr || !lib->isMenuBar(number)) return nullptr;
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
