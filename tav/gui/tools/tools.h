// The tools an installation hangs into the Window menu and the toolbar:
// external applications (33330..), external libraries (33340..) and
// related-document tools (33350..). The tables are read once from the
// settings store while the main frame is made, and live until the end.
//
// An external application gets an argument vector, one item per argument and
// never through a shell: archive values, clipboard text and page-index
// values reach it as they stand and cannot add arguments of their own.
// An external library's entry is called with the same information.
//
// A related-document tool searches its folder with criteria made from
// templates over the current document, opens the first hit, and leaves that
// folder's hits and criteria as they were.
#pragma once

#include <wx/bitmap.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/library.h"

class wxToolBar;

namespace gui_ids {
inline constexpr int kTextToolLibraryNotLoaded = 10043;
inline constexpr int kTextToolEntryMissing = 10064;
inline constexpr int kTextToolNotStarted = 10094;
}  // namespace gui_ids

inline constexpr int kGuiFirstExternalApp = 33330;
inline constexpr int kGuiFirstExternalLib = 33340;
inline constexpr int kGuiFirstRelatedTool = 33350;
inline constexpr int kGuiMostExternalApps = 5;
inline constexpr int kGuiMostExternalLibs = 5;
inline constexpr int kGuiMostRelatedTools = 10;
inline constexpr int kGuiMostToolFields = 32;
inline constexpr int kGuiMostToolFolders = 20;
inline constexpr size_t kGuiToolNameMost = 60;
inline constexpr size_t kGuiToolValueMost = 254;
inline constexpr size_t kGuiToolTemplateTextMost = 10000;

// The entry an external library exports under its FUNCTION name: page,
// folder, clipboard text, page-index text, field values, the document file's
// path in double quotes, PARAMETER; a text is null when absent.
extern "C" typedef void (*GuiExternalDllProc)(long page, const char* folder, const char* clipboard,
                                              const char* pageIndex, const char* fieldValues, const char* file,
                                              const char* parameter);

enum class GuiToolKind { App = 0, Library = 1, Related = 2 };

struct GuiToolField {
  std::string name;
  uint32_t op = 0;                 // an operator bit (QVR_OP_EQ ...)
  std::string first, second;       // value templates
};

struct GuiExternalTool {
  std::string path;
  std::string menuText;
  std::vector<std::string> folders;  // at most 20, each at most 60 characters
  std::string relatedFolder;
  std::vector<GuiToolField> fields;  // at most 32
  std::string parameter;
  int context = 3;  // 1 document, 2 selected hits, 3 either, else neither
  bool exclude = false;
  bool arrangeGiven = false;
  bool copyDocument = false;
  bool asText = false;
  int arrange = 0;  // 0 maximise, 1 cascade, 2 tile horizontally, 3 vertically
  std::shared_ptr<ostrell::os::Library> library;
  GuiExternalDllProc function = nullptr;
  wxBitmap bitmap;
};

struct GuiToolTables {
  std::vector<GuiExternalTool> apps, libraries, related;
  std::vector<GuiExternalTool>& of(GuiToolKind kind);
};
GuiToolTables& GuiTools();

// The tool of a command id (33330..33334, 33340..33344, 33350..33359), or null.
GuiExternalTool* GuiToolOfCommand(int command);

// FIELDS: entries "name=OP\first\second" separated by ';'. An unknown
// operator name gives EQ; names and values are cut to their most.
std::vector<GuiToolField> GuiParseToolFields(const std::string& text);
// The operator bit of a name (without regard to case), EQ when unknown.
uint32_t GuiToolOperator(const std::string& name);

// Reads the three tables (user tools first, then the machine's) and adds the
// toolbar buttons and menu texts. On failure the message is shown, every
// table is freed, and false ends the main frame's creation.
bool GuiReadToolTables(wxToolBar* toolbar);
// Unloads the libraries and frees the tables.
void GuiFreeToolTables();

// What a tool is told about the current document or selection.
struct GuiToolContext {
  long page = 0;
  std::optional<std::string> folder;
  std::optional<std::string> clipboard;
  std::optional<std::string> pageIndex;
  std::optional<std::string> fieldValues;
  std::optional<std::string> file;
};
// The external application's argument vector: PATH, then /P /F /T /A /D /N /R
// each followed by its value when present.
std::vector<std::string> GuiExternalAppArguments(const GuiExternalTool& tool, const GuiToolContext& context);

// Expands a related-document template: "%%" '%', "%s" the selection, "%v"
// the value (nothing when absent); any other "%x" stays as it is. The result
// is cut to 10000 characters.
std::string GuiExpandToolTemplate(const std::string& text, const std::function<std::string()>& selection,
                                  const std::function<std::optional<std::string>()>& value);

// The commands.
void GuiExternalCommand(int command);
void GuiRelatedDocuments(int command);

// What the lead joins and tests replace.
struct GuiToolHooks {
  // Copies the selected rows of the active folder window's document list to
  // the clipboard (the main frame's 32802); unset: 32802 is sent to the frame.
  std::function<void()> copySelectedRows;
  // Starts an external application; unset: posix_spawn. False with the
  // system's reason in error.
  std::function<bool(const std::vector<std::string>& argv, std::string* error)> startProgram;
};
GuiToolHooks& GuiToolHooksTable();

// The steps of the start that come before the client's parts are joined:
// leftover files of user-defined documents go, and the tables are read while
// the main frame is made (a failure ends the start); they go at the end.
void GuiInstallToolStart();
// Joins the tables to the command states, captions and commands, and the
// external programs of user-defined documents (GuiInstallExternalApps).
void GuiInstallTools();
