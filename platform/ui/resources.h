// The language resource library of a program: its window layouts, texts,
// bitmaps, cursors and accelerator tables, all named by number.
//
// A program loads one library at start-up and makes it current; every later
// request for a dialog, menu, text or picture by number is answered from the
// current library. Layout objects are named "dialog_<n>", "menu_<n>" and
// "toolbar_<n>"; a control, menu item or tool is named "ID_<n>" and gets
// window id n, registered before any layout is loaded, so that control n of
// a loaded dialog is found as FindWindow(n). Ids 1 and 2 are the OK and
// Cancel buttons. Window ids 4999 to 5999 belong to wxWidgets and are refused.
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
class wxCursor;
class wxAcceleratorTable;

namespace ostrell::ui {

// wxWidgets' own window ids, which numbered controls must not use.
inline constexpr int kReservedIdFirst = 4999;
inline constexpr int kReservedIdLast = 5999;
inline bool isReservedWindowId(long id) { return id >= kReservedIdFirst && id <= kReservedIdLast; }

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

 private:
  ResourceLibrary() = default;
  bool index(const OstrellLangTable* table, std::string* error);
  const OstrellLangBlob* blob(uint32_t kind, int number) const;
  bool install(std::string* error);
  void uninstall();

  std::optional<os::Library> library_;
  std::string path_;
  const OstrellLangTable* table_ = nullptr;
  std::map<int, std::string_view> texts_;
  std::set<int> dialogs_, panels_, menus_, menuBars_, toolBars_, controls_;
  std::vector<std::string> loadedNames_;  // names of the XRC documents handed to the loader
};

// The current library's text, or the empty text when it lacks the number
// or no library is current.
std::string loadText(int number);

}  // namespace ostrell::ui
