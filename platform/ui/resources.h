// The language resource library of a program: its window layouts, texts,
// bitmaps, cursors and accelerator tables, all named by number.
//
// A program loads one library at start-up and makes it current; every later
// request for a dialog, menu, text or picture by number is answered from the
// current library. Layout objects are named "dialog_<n>", "menu_<n>" and
// "toolbar_<n>"; a control, menu item or tool is named "ID_<n>" and gets
// window id n, registered before any layout is loaded, so that control n of
// a loaded dialog is found as FindWindow(windowId(n)). Ids 1 and 2 are the OK
// and Cancel buttons.
//
// Window ids 4999 to 5999 belong to wxWidgets, which gives them stock labels
// and stock behaviour (5100 is its OK button). A program's numbers in that
// range are moved to free window ids (24999 to 25999), and moved back wherever the program sees an id again (command tables, dialogs,
// posted commands), so code and layouts keep their own numbers. Use
// windowId() for a number handed to wx, programId() for an id wx hands back.
//
// Resources may also be kept by name: a layout object "dialog_ABOUTBOX", a
// bitmap file "CopyX.png", a text line "NAME<TAB>text".
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/library.h"
#include "platform/ui/resource_table.h"

class wxBitmap;
class wxString;
class wxCursor;
class wxAcceleratorTable;

namespace ostrell::ui {

// wxWidgets' own window ids, which a program's numbers are moved out of.
inline constexpr int kReservedIdFirst = 4999;
inline constexpr int kReservedIdLast = 5999;
inline constexpr bool isReservedWindowId(long id) { return id >= kReservedIdFirst && id <= kReservedIdLast; }
// Where they go: 24999 to 25999. A window id must lie below 32767, and no
// program uses these numbers (the build check refuses them), so an id there
// is always a moved one.
inline constexpr int kMovedIdShift = 20000;
inline constexpr int kMovedIdFirst = kReservedIdFirst + kMovedIdShift;
inline constexpr int kMovedIdLast = kReservedIdLast + kMovedIdShift;
// The window id of a program's control or command number.
inline constexpr int windowId(int programNumber) {
  return isReservedWindowId(programNumber) ? programNumber + kMovedIdShift : programNumber;
}
// The program's number of a window id wx hands back (the inverse of windowId).
inline constexpr int programId(int id) {
  return isReservedWindowId(static_cast<long>(id) - kMovedIdShift) ? id - kMovedIdShift : id;
}

// A resource's name in a layout: "dialog_" plus a number or a plain name.
wxString resourceName(const char* kind, int number);
wxString resourceName(const char* kind, std::string_view name);

// The number in a resource name: "ID_123", "dialog_7" -> 123, 7; nothing for other names.
std::optional<int> numberOfName(std::string_view name, std::string_view prefix);

class ResourceLibrary {
 public:
  // Loads the library at that path. Nothing when it cannot be loaded, lacks
  // the entry or hands a table that does not read; `error` then says why.
  static std::unique_ptr<ResourceLibrary> load(const std::string& path, std::string* error = nullptr);
  // A library over a table already in memory (the tests' own resources).
  static std::unique_ptr<ResourceLibrary> fromTable(const OstrellLangTable* table, std::string* error = nullptr);
  ~ResourceLibrary();
  ResourceLibrary(const ResourceLibrary&) = delete;
  ResourceLibrary& operator=(const ResourceLibrary&) = delete;

  // The library every request by number goes to; nullptr before one is set.
  // Making a library current registers its ids and layouts with the XRC
  // loader; the previous one's layouts are unloaded. The caller keeps the
  // library alive while it is current and sets nullptr before freeing it.
  static ResourceLibrary* current();
  static bool setCurrent(ResourceLibrary* library, std::string* error = nullptr);

  const std::string& path() const { return path_; }
  // The language the library is written in ("enu" when it does not say),
  // and whether that language is written right to left.
  const std::string& language() const { return language_; }
  bool isRightToLeft() const { return rightToLeft_; }

  std::optional<std::string> text(int number) const;
  bool hasText(int number) const { return texts_.count(number) != 0; }
  bool hasDialog(int number) const { return dialogs_.count(number) != 0; }
  // A dialog template whose layout is a panel (a property page).
  bool isPanel(int number) const { return panels_.count(number) != 0; }
  bool hasMenu(int number) const { return menus_.count(number) != 0 || menuBars_.count(number) != 0; }
  bool isMenuBar(int number) const { return menuBars_.count(number) != 0; }
  bool hasToolBar(int number) const { return toolBars_.count(number) != 0; }
  bool hasControl(int id) const { return controls_.count(id) != 0; }
  bool hasBitmap(int number) const;
  bool hasCursor(int number) const;

  wxBitmap bitmap(int number) const;
  wxBitmap icon(int number) const;
  wxCursor cursor(int number) const;
  // Entries that do not read are skipped.
  wxAcceleratorTable accelerators(int number) const;

  // The same by name.
  std::optional<std::string> text(std::string_view name) const;
  bool hasDialog(std::string_view name) const { return dialogNames_.count(std::string(name)) != 0; }
  bool isPanel(std::string_view name) const { return panelNames_.count(std::string(name)) != 0; }
  bool hasMenu(std::string_view name) const;
  bool isMenuBar(std::string_view name) const { return menuBarNames_.count(std::string(name)) != 0; }
  bool hasToolBar(std::string_view name) const { return toolBarNames_.count(std::string(name)) != 0; }
  bool hasBitmap(std::string_view name) const { return namedBlob(OSTRELL_LANG_BITMAP, name) != nullptr; }
  wxBitmap bitmap(std::string_view name) const;
  wxBitmap icon(std::string_view name) const;
  wxCursor cursor(std::string_view name) const;
  wxAcceleratorTable accelerators(std::string_view name) const;

 private:
  ResourceLibrary() = default;
  bool index(const OstrellLangTable* table, std::string* error);
  const OstrellLangBlob* blob(uint32_t kind, int number) const;
  const OstrellLangNamedBlob* namedBlob(uint32_t kind, std::string_view name) const;
  bool install(std::string* error);
  void uninstall();

  std::optional<os::Library> library_;
  std::string path_;
  const OstrellLangTable* table_ = nullptr;
  std::map<int, std::string_view> texts_;
  std::set<int> dialogs_, panels_, menus_, menuBars_, toolBars_, controls_;
  std::map<std::string, std::string_view, std::less<>> namedTexts_;
  std::set<std::string, std::less<>> dialogNames_, panelNames_, menuNames_, menuBarNames_, toolBarNames_;
  std::string language_ = "enu";
  bool rightToLeft_ = false;
  std::vector<std::string> loadedNames_;  // names of the XRC documents handed to the loader
};

// The current library's text, or the empty text when it lacks the number
// or no library is current.
std::string loadText(int number);
std::string loadText(std::string_view name);

}  // namespace ostrell::ui
