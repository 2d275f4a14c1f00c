// External applications, external libraries and related-document tools:
// their tables, their buttons and menu items, and their commands.
#include "tav/gui/tools/tools.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <wx/menu.h>
#include <wx/toolbar.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <strings.h>
#include <thread>

#include "platform/registry/registry.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_store.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/frame/commands.h"
#include "tav/gui/folder/criteria_controls.h"
#include "tav/gui/dde/dde_commands.h"
#include "tav/gui/folder/doc_list.h"
#include "tav/gui/view/doc_retrieve.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/view/export.h"
#include "tav/gui/tools/external_apps.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/frame/frame_commands.h"
#include "tav/gui/frame/frame_states.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/switch.h"

// Reads the tools listed in the registry into three tables, gives them toolbar buttons and menu
// texts, and runs them by command number. A tool's position in its table plus the first number of
// its kind is its command, so the order of reading fixes which button runs which tool. Programs
// and library functions receive the current page, folder, clipboard text, index values and an
// optional document copy. Related-document tools instead fill the search criteria of another
// folder window, search, view the hits and put the window back. The two install functions at the
// end hook this into the client's start, frame state and command handling.
extern char** environ;

namespace {

using ostrell::Hive;
using ostrell::Registry;

// 32800 is run on a document view and 32802 on the main frame; the three smaller numbers go to a
// folder window through GuiDdeFolderCommand.
constexpr int kCopyView = 32800;
constexpr int kCopyRows = 32802;
constexpr int kFolderView = 204;
constexpr int kFolderDefaults = 208;
constexpr int kFolderSearch = 382;

// One kind of tool: its settings key, the value under that key that lists the tool names, the most
// tools its table takes, and the command number of its first tool.
struct KindInfo {
  const char* key;
  const char* list;
  int most;
  int first;
};
// Indexed by GuiToolKind cast to int, so the rows must keep the order App, Library, Related. Loops
// over 0 to 2 in this code rely on the same order.
constexpr KindInfo kKinds[] = {{"ExternalApps", "APPS", kGuiMostExternalApps, kGuiFirstExternalApp},
                               {"ExternalDlls", "DLLS", kGuiMostExternalLibs, kGuiFirstExternalLib},
                               {"RelatedDocs", "RELATED", kGuiMostRelatedTools, kGuiFirstRelatedTool}};

struct OperatorName {
  const char* name;
  uint32_t op;
};
// Operator names as they are written in the FIELDS value of a related-document tool. The
// comparison ignores case.
constexpr OperatorName kOperators[] = {{"EQ", QVR_OP_EQ},      {"NE", QVR_OP_NE},        {"LT", QVR_OP_LT},
                                       {"LE", QVR_OP_LE},      {"GT", QVR_OP_GT},        {"GE", QVR_OP_GE},
                                       {"BW", QVR_OP_BETWEEN}, {"NB", QVR_OP_NOT_BETWEEN}, {"IN", QVR_OP_IN},
                                       {"NI", QVR_OP_NOT_IN},  {"LK", QVR_OP_LIKE},      {"NL", QVR_OP_NOT_LIKE}};

// Keeps empty parts: "a;" gives "a" and "", and an empty text gives one empty part. The loop runs
// while at equals the size so that the part after a trailing separator is still added. Callers
// that don't want empty parts skip them themselves.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find(separator, at);
    if (end == std::string::npos) end = text.size();
    parts.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return parts;
}

std::string cut(std::string text, size_t most) {
  if (text.size() > most) text.resize(most);
  return text;
}

std::string kindKey(const KindInfo& kind) {
  return GuiSettingsKey({GuiKindKey('C'), kind.key});
}

// A missing value reads as an empty string, so callers treat missing and empty alike. The limit
// counts bytes.
std::string value(const Registry& hive, const std::string& key, const char* name, size_t most = std::string::npos) {
  std::string text = hive.readString(key, name).value_or("");
  return most == std::string::npos ? text : cut(text, most);
}

// The largest size_t as length makes this compare the whole strings, not a prefix.
bool sameText(const std::string& a, const char* b) { return QvrOs_StrNICmp(a.c_str(), b, SIZE_MAX) == 0; }

// Reads one tool; false (message shown) when a library of it cannot be used.
bool readTool(const Registry& hive, const std::string& key, GuiToolKind kind, GuiExternalTool& tool) {
  // PATH is the program for an application and the file to load for a library; it is cut to 255
  // bytes.
  tool.path = value(hive, key, "PATH", 255);
  if (kind == GuiToolKind::Related) {
    tool.relatedFolder = value(hive, key, "RELATEDFOLDER", kGuiToolNameMost);
    std::string arrange = value(hive, key, "ARRANGE");
    // The index of the letter is what is stored, so "H" gives arrange 2, later used as the
    // docWinAction preference. With no match arrangeGiven stays false and the user's own
    // preference applies.
    static constexpr const char* kArrange[] = {"M", "C", "H", "V"};
    for (int i = 0; i < 4; ++i)
      if (sameText(arrange, kArrange[i])) {
        tool.arrangeGiven = true;
        tool.arrange = i;
      }
    tool.fields = GuiParseToolFields(value(hive, key, "FIELDS", kGuiToolTemplateTextMost));
  }
  if (kind == GuiToolKind::Library) {
    std::string error;
    std::optional<ostrell::os::Library> lib = ostrell::os::Library::load(tool.path, &error);
    if (!lib) {
      GuiShowMessage(gui_ids::kTextToolLibraryNotLoaded, {GuiArgText(tool.path.c_str())});
      return false;
    }
    // The library is kept in the tool next to the function taken from it, because the function's
    // address is good only while the library stays loaded.
    tool.library = std::make_shared<ostrell::os::Library>(std::move(*lib));
    std::string function = value(hive, key, "FUNCTION");
    tool.function = reinterpret_cast<GuiExternalDllProc>(tool.library->entry(function.c_str()));
    if (function.empty() || tool.function == nullptr) {
      GuiShowMessage(gui_ids::kTextToolEntryMissing, {GuiArgText(tool.path.c_str())});
      return false;
    }
  }
  // EXCLUDEFOLDERS wins: when it has text, FOLDERS is not even read. Both fill the same list, and
  // the exclude flag tells whether the names are the folders left out or the ones let in.
  std::string folders = value(hive, key, "EXCLUDEFOLDERS");
  if (!folders.empty()) {
    tool.exclude = true;
  } else {
    folders = value(hive, key, "FOLDERS");
  }
  if (!folders.empty())
    for (const std::string& name : split(folders, '\\')) {
      if (static_cast<int>(tool.folders.size()) >= kGuiMostToolFolders) break;
      tool.folders.push_back(cut(name, kGuiToolNameMost));
    }
  std::string doc = value(hive, key, "DOC");
  // A tool without DOC gets context 3. Text that isn't a number reads as 0 through atoi.
  tool.context = doc.empty() ? 3 : std::atoi(doc.c_str());
  std::string copy = value(hive, key, "COPYDOC");
  // ASCII asks for a copy as text and so sets both flags; ASIS sets only the copy flag. With
  // another value, or none, no file is made for the tool.
  if (sameText(copy, "ASCII")) tool.copyDocument = tool.asText = true;
  if (sameText(copy, "ASIS")) tool.copyDocument = true;
  tool.parameter = value(hive, key, "PARAMETER", 255);
  tool.menuText = value(hive, key, "MENUTEXT", 255);
  std::string bitmapLib = value(hive, key, "BITMAPDll");
  if (!bitmapLib.empty()) {
    // An empty resource number counts as "0", and the text also appears in the message when the
    // bitmap can't be had.
    std::string resource = value(hive, key, "BITMAPRESID", 19);
    if (resource.empty()) resource = "0";
    std::unique_ptr<ostrell::ui::ResourceLibrary> lib = ostrell::ui::ResourceLibrary::load(bitmapLib);
    if (!lib) {
      GuiShowMessage(gui_ids::kTextToolLibraryNotLoaded, {GuiArgText(bitmapLib.c_str())});
      return false;
    }
    // Resource numbers are 16 bits wide, so only the low 16 bits count: 65537 asks for bitmap 1.
    const int number = std::atoi(resource.c_str()) & 0xFFFF;
    if (lib->hasBitmap(number)) tool.bitmap = lib->bitmap(number);
    // Catches both a number the library lacks and a bitmap that did not load. A tool that names a
    // bitmap library must get its bitmap; a tool that names none is accepted without one and has
    // no button.
    if (!tool.bitmap.IsOk()) {
      std::string both = bitmapLib + " " + resource;
      GuiShowMessage(gui_ids::kTextToolLibraryNotLoaded, {GuiArgText(both.c_str())});
      return false;
    }
  }
  return true;
}

// Adds a button for each tool with a bitmap. A tool without one is passed over but still uses up
// its number, so the later buttons keep matching their table positions. Buttons already on the bar
// are left alone.
void addButtons(wxToolBar* toolbar, GuiToolKind kind) {
  if (toolbar == nullptr) return;
  const KindInfo& info = kKinds[static_cast<int>(kind)];
  bool first = true;
  const std::vector<GuiExternalTool>& table = GuiTools().of(kind);
  for (size_t i = 0; i < table.size(); ++i) {
    const int id = info.first + static_cast<int>(i);
    if (!table[i].bitmap.IsOk() || toolbar->FindById(id) != nullptr) continue;
    if (first) {
      // One separator goes before the first button that is really added, and only if the bar
      // doesn't end with one already. A kind that adds no buttons therefore leaves no stray
      // separator.
      size_t count = toolbar->GetToolsCount();
      if (count == 0 || !toolbar->GetToolByPos(static_cast<int>(count) - 1)->IsSeparator()) toolbar->AddSeparator();
      first = false;
    }
    wxString text = wxString::FromUTF8(table[i].menuText);
    toolbar->AddTool(id, text, table[i].bitmap, text);
  }
}

void setMenuTexts(wxToolBar* toolbar) {
  wxWindow* top = toolbar != nullptr ? wxGetTopLevelParent(toolbar) : nullptr;
  auto* frame = dynamic_cast<wxFrame*>(top);
  wxMenuBar* bar = frame != nullptr ? frame->GetMenuBar() : nullptr;
  for (int k = 0; k < 3; ++k) {
    const std::vector<GuiExternalTool>& table = GuiTools().of(static_cast<GuiToolKind>(k));
    // The count is set before the menu bar is tested, so it is right even when there is no toolbar
    // or frame to find a menu in.
    GuiFeatures().listGroupCounts[k] = static_cast<int>(table.size());
    if (bar == nullptr) continue;
    // A tool without MENUTEXT keeps the item's text from the resource.
    for (size_t i = 0; i < table.size(); ++i)
      if (wxMenuItem* item = table[i].menuText.empty() ? nullptr : bar->FindItem(kKinds[k].first + static_cast<int>(i)))
        item->SetItemLabel(wxString::FromUTF8(GuiEscapeMenuText(table[i].menuText)));
  }
}

// ---- Running the tools

bool spawnProgram(const std::vector<std::string>& argv, std::string* error) {
  // A start hook, when set, replaces the real start altogether, and its result is passed on.
  if (GuiToolHooksTable().startProgram) return GuiToolHooksTable().startProgram(argv, error);
  // The pointers refer to the strings in argv, which outlive the call below. posix_spawnp wants
  // the list closed by a null pointer.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
  // The tool inherits only standard input, output and error; without this it would also hold the
  // client's open files and sockets that aren't marked close-on-exec. The function exists from
  // glibc 2.34 on.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The tool runs in a session of its own, so signals sent to the client's terminal session, such
  // as a hang-up or Ctrl+C, don't end it too.
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
  pid_t pid = -1;
  // posix_spawnp returns the error number instead of setting errno. An empty program name is
  // answered with ENOENT without a start being tried.
  int rc = argv.empty() || argv[0].empty() ? ENOENT
                                           : ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    if (error != nullptr) *error = cut(std::strerror(rc), 200);
    return false;
  }
  // Nobody waits for the tool; this reaps it when it ends.
  std::thread([pid] {
    int status = 0;
    // A signal may interrupt the wait, and then it is taken up again; another error ends it.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return true;
}

QvrHandle* session() { return GuiLogon().session; }

std::optional<std::string> clipboardText() {
  std::optional<std::string> text = ostrell::ui::clipboard().text();
  return text;
}

// One line per folder field, name and value parted by a tab, with a line feed between lines but
// none at the end: "Name\tSmith\nCity\tBonn". Without a hit the result is empty, and the folder is
// not touched.
std::string fieldValuesOf(QvrOpenDoc* doc, QvrFolder* folder) {
  QvrHit* hit = QvrCs_GetDocHit(doc);
  std::string lines;
  for (int32_t f = 0; hit != nullptr && f < folder->fieldCount; ++f) {
    if (f > 0) lines += '\n';
    const char* name = QvrCs_GetFieldName(folder, f);
    const char* text = QvrCs_GetHitFieldText(session(), folder, hit, f);
    lines += name != nullptr ? name : "";
    lines += '\t';
    lines += text != nullptr ? text : "";
  }
  return lines;
}

}  // namespace

std::vector<GuiExternalTool>& GuiToolTables::of(GuiToolKind kind) {
  return kind == GuiToolKind::App ? apps : kind == GuiToolKind::Library ? libraries : related;
}

GuiToolTables& GuiTools() {
  static GuiToolTables tables;
  return tables;
}

GuiToolHooks& GuiToolHooksTable() {
  static GuiToolHooks hooks;
  return hooks;
}

// Finds the number range the command falls in and takes the offset as table index: the first
// number of a kind plus 2 is its third tool. Null for a number in a range with no tool behind it
// and for one outside the three ranges. The pointer goes into the table, so it is good only until
// the tables are read again or freed.
GuiExternalTool* GuiToolOfCommand(int command) {
  for (int k = 0; k < 3; ++k) {
    std::vector<GuiExternalTool>& table = GuiTools().of(static_cast<GuiToolKind>(k));
    const int i = command - kKinds[k].first;
    if (i >= 0 && i < kKinds[k].most) return i < static_cast<int>(table.size()) ? &table[static_cast<size_t>(i)] : nullptr;
  }
  return nullptr;
}

// A name not in the list, the empty one included, means equal.
uint32_t GuiToolOperator(const std::string& name) {
  for (const OperatorName& o : kOperators)
    if (sameText(name, o.name)) return o.op;
  return QVR_OP_EQ;
}

// Entries are parted by ';', each a field name, '=', then operator, first and second value parted
// by '\'. "Amount=BW\10\20;Name" gives Amount between 10 and 20, and Name with the operator equal
// and empty values. Empty entries are skipped, and parts after the second value are dropped.
std::vector<GuiToolField> GuiParseToolFields(const std::string& text) {
  std::vector<GuiToolField> fields;
  if (text.empty()) return fields;
  for (const std::string& entry : split(text, ';')) {
    if (static_cast<int>(fields.size()) >= kGuiMostToolFields) break;
    if (entry.empty()) continue;
    GuiToolField f;
    size_t eq = entry.find('=');
    f.name = cut(entry.substr(0, eq), kGuiToolNameMost);
    std::vector<std::string> rest = eq == std::string::npos ? std::vector<std::string>{} : split(entry.substr(eq + 1), '\\');
    f.op = GuiToolOperator(rest.empty() ? "" : rest[0]);
    if (rest.size() > 1) f.first = cut(rest[1], kGuiToolValueMost);
    if (rest.size() > 2) f.second = cut(rest[2], kGuiToolValueMost);
    fields.push_back(std::move(f));
  }
  return fields;
}

// Fills the tables anew, then adds the buttons and sets the menu texts. False, with empty tables,
// as soon as one tool can't be used; readTool has shown the message by then.
bool GuiReadToolTables(wxToolBar* toolbar) {
  GuiFreeToolTables();
  for (int k = 0; k < 3; ++k) {
    const KindInfo& info = kKinds[k];
    const GuiToolKind kind = static_cast<GuiToolKind>(k);
    std::vector<GuiExternalTool>& table = GuiTools().of(kind);
    // The user's tools come before the machine's, and both go into one table under one limit. When
    // the user's list fills it, none of the machine's are taken. A name listed in both places
    // gives two tools.
    for (Hive root : {Hive::User, Hive::Machine}) {
      Registry hive(root);
      const std::string key = kindKey(info);
      std::string list = value(hive, key, info.list, 500);
      if (list.empty()) continue;
      for (const std::string& name : split(list, ',')) {
        if (static_cast<int>(table.size()) >= info.most) break;
        // A backslash in a name would lead to a key further down, so such names are skipped, as
        // are names without a key of their own; neither counts as an error.
        if (name.empty() || name.find('\\') != std::string::npos) continue;
        const std::string toolKey = key + "\\" + name;
        if (!hive.keyExists(toolKey)) continue;
        GuiExternalTool tool;
        if (!readTool(hive, toolKey, kind, tool)) {
          GuiFreeToolTables();
          return false;
        }
        table.push_back(std::move(tool));
      }
    }
    addButtons(toolbar, kind);
  }
  setMenuTexts(toolbar);
  return true;
}

// Tools found earlier through GuiToolOfCommand are gone after this. The counts are cleared along
// with the tables so that they don't tell of tools that no longer exist.
void GuiFreeToolTables() {
  GuiTools() = GuiToolTables();
  for (int& count : GuiFeatures().listGroupCounts) count = 0;
}

// Builds the command line as switch and value pairs. A missing item drops its switch too, while an
// item that is present but empty is passed as an empty argument. Page 3 of folder Bills with
// nothing else gives the path, "/P", "3", "/F", "Bills". Values need no quoting, since each is an
// argument of its own.
std::vector<std::string> GuiExternalAppArguments(const GuiExternalTool& tool, const GuiToolContext& c) {
  std::vector<std::string> argv{tool.path};
  auto item = [&argv](const char* name, const std::optional<std::string>& text) {
    if (!text) return;
    argv.push_back(name);
    argv.push_back(*text);
  };
  if (c.page > 0) item("/P", std::to_string(c.page));
  item("/F", c.folder);
  item("/T", c.clipboard);
  item("/A", c.pageIndex);
  item("/D", c.fieldValues);
  item("/N", c.file);
  if (!tool.parameter.empty()) item("/R", tool.parameter);
  return argv;
}

// Replaces %s by the selection, %v by the field value and %% by a percent sign: with the value 12,
// "%v-%%" becomes "12-%". Other codes and a lone '%' at the end stay as written, and a missing
// callback or value gives nothing. Inserted text is not searched for codes again.
std::string GuiExpandToolTemplate(const std::string& text, const std::function<std::string()>& selection,
                                  const std::function<std::optional<std::string>()>& value) {
  std::string out;
  for (size_t i = 0; i < text.size() && out.size() < kGuiToolTemplateTextMost; ++i) {
    if (text[i] != '%' || i + 1 >= text.size()) {
      out += text[i];
      continue;
    }
    const char code = text[++i];
    if (code == '%') {
      out += '%';
    } else if (code == 's') {
      if (selection) out += selection();
    } else if (code == 'v') {
      if (value)
        if (std::optional<std::string> v = value()) out += *v;
    } else {
      out += '%';
      out += code;
    }
  }
  // The loop only tests the length before each step, so one long insertion can pass the limit; the
  // cut brings it back.
  return cut(out, kGuiToolTemplateTextMost);
}

// Gathers what the active window offers and hands it to an application or a library function. A
// folder window in front takes precedence over an open document, so just one of the two supplies
// the data.
void GuiExternalCommand(int command) {
  GuiClientGlobals& g = GuiGlobals();
  // Cleared here so that a cancel left over from an earlier command doesn't stop this one; it is
  // tested again just before the tool is started.
  g.cancel = false;
  GuiExternalTool* tool = GuiToolOfCommand(command);
  if (tool == nullptr || command >= kGuiFirstRelatedTool) return;
  // Works only because the numbers run in the order applications, libraries, related tools, and
  // the related ones have been turned away already.
  const bool library = command >= kGuiFirstExternalLib;

  CQvrView* view = GuiActiveView();
  const bool folderShown = GuiActiveFolderShown();
  CFolderDlg* window = folderShown ? GuiActiveFolder() : nullptr;
  const bool docContext = !folderShown && view != nullptr && view->Doc() != nullptr;
  const int selected = window != nullptr && window->DocList() != nullptr ? window->DocList()->GetSelectedCount() : 0;
  QvrOpenDoc* doc = docContext ? view->Doc() : nullptr;
  QvrFolder* folder = docContext ? QvrCs_GetDocFolder(doc) : window != nullptr ? window->Folder() : nullptr;

  GuiToolContext c;
  if (docContext || window != nullptr) {
    if (docContext) c.page = view->GetCurrentPage();
    // The copy right of the document decides whether its pages leave the
    // client, as it does for collect mode and mail.
    const bool mayCopy = docContext ? QvrCs_DocMayCopy(doc) != 0 : selected > 0;
    if (tool->copyDocument && mayCopy) c.file = GuiNextTempFile('D');

    // The copy must run before the clipboard is read. Where no copy is run, because the command is
    // disabled or no row is selected, the tool receives the text the clipboard already held.
    if (docContext && view->Commands().isEnabled(kCopyView)) {
      view->Commands().run(kCopyView);
    } else if (window != nullptr && selected > 0) {
      if (GuiToolHooksTable().copySelectedRows) {
        GuiToolHooksTable().copySelectedRows();
      } else if (CMainFrame* frame = GuiMainFrame()) {
        frame->Commands().run(kCopyRows);
      }
    }
    c.clipboard = clipboardText();

    if (docContext) {
      // Group and index text parted by a tab, with an empty string for a missing half. If the page
      // has no entry, pageIndex stays unset and the tool gets no such item.
      const char* group = nullptr;
      QvrPageIndexValue entry{};
      if (QvrCs_GetPageIndexEntryAtPage(doc, static_cast<int32_t>(c.page), &group, &entry) != 0)
        c.pageIndex = std::string(group != nullptr ? group : "") + "\t" + (entry.text != nullptr ? entry.text : "");
      if (QvrCs_GetDocHit(doc) != nullptr && folder != nullptr) c.fieldValues = fieldValuesOf(doc, folder);
      if (c.file) {
        ::unlink(c.file->c_str());
        GuiExportDocument(*c.file, 'A', !tool->asText, false);
      }
    } else if (c.file && selected > 0) {
      // The selected hits are written by running the normal view command in collect mode. The
      // target callback ignores its number and answers the same path each time, so the output goes
      // to the one file given to the tool. The preference and the modes are put back right after
      // the command returns; left set, they would turn the user's next view command into a
      // collection.
      GuiViewModes& modes = GuiViewMode();
      const unsigned multiView = GuiApp().prefs.multiView;
      GuiApp().prefs.multiView = 1;
      modes.collect = true;
      modes.collectTextOnly = tool->asText;
      const std::string target = *c.file;
      modes.collectTarget = [target](int) { return target; };
      GuiDdeFolderCommand(window, kFolderView);
      GuiApp().prefs.multiView = multiView;
      modes.collect = false;
      modes.collectTextOnly = false;
      modes.collectTarget = nullptr;
      modes.collectWritten = nullptr;
    }
  }
  if (folder != nullptr)
    if (const char* name = QvrCs_GetFolderName(folder)) c.folder = name;

  // Set if the user cancelled while the data was gathered; the tool is then not started.
  if (g.cancel) return;
  if (!library) {
    std::vector<std::string> argv = GuiExternalAppArguments(*tool, c);
    std::string error;
    if (!spawnProgram(argv, &error))
      GuiShowMessage(gui_ids::kTextToolNotStarted, {GuiArgText(tool->path.c_str()), GuiArgText(error.c_str())});
    return;
  }
  // Takes the optional by reference so that the pointer leads into c, which lives until the call
  // is over; a copy would be gone by then. Missing items become null pointers.
  auto text = [](const std::optional<std::string>& t) { return t ? t->c_str() : nullptr; };
  // The library function gets the file name in double quotes, unlike the application, which gets
  // it bare. The string is named so that it lasts through the call.
  std::string quoted = c.file ? "\"" + *c.file + "\"" : std::string();
  tool->function(c.page, text(c.folder), text(c.clipboard), text(c.pageIndex), text(c.fieldValues),
                 c.file ? quoted.c_str() : nullptr, tool->parameter.empty() ? nullptr : tool->parameter.c_str());
}

namespace {

// What a criterion row of the target window held before the tool changed it. The row is only
// pointed to, so it must stay in place until the values are put back.
struct RememberedCriterion {
  GuiCriteriaRow* row;
  uint32_t op;
  std::string first, second;
};

// Picks the control that holds the first value: the list for a list operator, else the choice box
// unless the row is fixed, else the plain field. Reading and writing both go through here so that
// they agree on the control.
wxWindow* firstValueControl(GuiCriteriaRow& row) {
  if (row.listOperator() && row.list != nullptr) return row.list;
  if (row.choice != nullptr && !row.fixed) return row.choice;
  return row.first;
}

// Puts an operator and values into a row. Operator 0 keeps the present one, and the second value
// is used only if the row then has a range operator.
void putCriterion(CFolderDlg& window, GuiCriteriaRow& row, uint32_t op, const std::string& first,
                  const std::string* second) {
  // Comes first because the value control and the use of the second value are chosen below by
  // asking the row about its operator.
  if (op != 0 && op != row.op) window.ApplyOperator(row, op);
  if (row.kind() == QVR_CRIT_SEGMENT) {
    // A segment row also points to the chosen segment, found by comparing its formatted date with
    // the text. If no date matches, the pointer stays null.
    row.segment = nullptr;
    for (const QvrSegmentNode* node = row.criterion->segments; node != nullptr; node = node->next) {
      const char* date = QvrCs_FormatSegmentDate(session(), node);
      if (date != nullptr && first == date) {
        row.segment = node;
        break;
      }
    }
  }
  if (row.listBuffer) row.listBuffer.reset();
  if (wxWindow* target = firstValueControl(row)) CFolderDlg::SetValueText(target, first);
  if (second != nullptr && row.rangeOperator() && row.second != nullptr) CFolderDlg::SetValueText(row.second, *second);
  window.ShowOperatorControls(row);
}

CFolderDlg* folderWindowNamed(const std::string& name) {
  for (CFolderDlg* w : GuiFolderWindows())
    if (w->FolderName() == name) return w;
  return nullptr;
}

}  // namespace

// Searches the tool's folder with criteria made from the current document and shows the hits.
// Operators, values and hit list of that window are saved before the search and put back
// afterwards, and the source window becomes active again.
void GuiRelatedDocuments(int command) {
  GuiExternalTool* tool = GuiToolOfCommand(command);
  if (tool == nullptr || command < kGuiFirstRelatedTool) return;
  // Source window, view and document are taken now, because opening or activating the target below
  // changes which window is active.
  CFolderDlg* source = GuiActiveFolder();
  CQvrView* view = GuiActiveView();
  QvrOpenDoc* doc = view != nullptr ? view->Doc() : nullptr;
  bool& driven = GuiCommandDriven();
  driven = true;

  CFolderDlg* target = folderWindowNamed(tool->relatedFolder);
  if (target != nullptr) {
    GuiSetActiveFolderWindow(target, false);
  } else {
    // The open command takes the folder name from the switches. The flag is up only around this
    // call, so that later openings don't follow it.
    ClientSwitches.folderSeen = 1;
    std::snprintf(ClientSwitches.folder, sizeof ClientSwitches.folder, "%s", tool->relatedFolder.c_str());
    GuiOpenFolderCommand();
    ClientSwitches.folderSeen = 0;
    // Looked up again because the opening can fail or be cancelled; then target stays null and the
    // block below undoes what was begun.
    target = folderWindowNamed(tool->relatedFolder);
    if (target != nullptr) {
      GuiSetActiveFolderWindow(target, false);
      target->LayoutControls();
    }
  }
  if (target == nullptr) {
    driven = false;
    if (source != nullptr) GuiSetActiveFolderWindow(source, false);
    return;
  }
  QvrFolder* folder = target->Folder();
  // Must come before the search replaces the hits. Its counterpart near the end of the function
  // puts them back, and there is no return in between.
  QvrCs_SaveHitList(session(), folder);

  std::vector<RememberedCriterion> remembered;
  for (const auto& row : target->Rows()) {
    RememberedCriterion r{row.get(), row->op, {}, {}};
    if (wxWindow* control = firstValueControl(*row))
      r.first = cut(CFolderDlg::ValueText(control), row->listOperator() ? kGuiListValueLimit : kGuiToolValueMost);
    if (row->rangeOperator() && row->second != nullptr) r.second = CFolderDlg::ValueText(row->second);
    remembered.push_back(std::move(r));
  }
  // Run only after the values are remembered. Rows the tool doesn't name are thus searched with
  // what this command leaves in them, not with what the user had typed.
  GuiDdeFolderCommand(target, kFolderDefaults);

  // The selection is taken once: each "%s" sends the view's copy.
  auto selection = [view]() -> std::string {
    if (view == nullptr || !view->Commands().isEnabled(kCopyView)) return {};
    view->Commands().run(kCopyView);
    // White space at the end is dropped so that a line break picked up with the selection doesn't
    // spoil the search: "4711 \n" becomes "4711". The cast is needed because isspace is undefined
    // for negative characters.
    std::string text = ostrell::ui::clipboard().text().value_or("");
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
  };
  QvrFolder* sourceFolder = source != nullptr ? source->Folder() : doc != nullptr ? QvrCs_GetDocFolder(doc) : nullptr;
  for (const GuiToolField& f : tool->fields) {
    GuiCriteriaRow* row = nullptr;
    for (const auto& r : target->Rows()) {
      const char* name = QvrCs_GetFieldName(folder, r->field);
      if (name != nullptr && f.name == name) row = r.get();
    }
    // A field name the target folder doesn't have is passed over, and the other fields are still
    // used.
    if (row == nullptr) continue;
    // The value of the field of the same name in the source. No such field gives nothing and no
    // hit gives an empty string; both leave "%v" empty in the template.
    auto fieldValue = [&]() -> std::optional<std::string> {
      if (sourceFolder == nullptr) return std::nullopt;
      for (int32_t i = 0; i < sourceFolder->queryCount; ++i) {
        const int32_t field = sourceFolder->queryOrder[i];
        const char* name = QvrCs_GetFieldName(sourceFolder, field);
        if (name == nullptr || f.name != name) continue;
        QvrHit* hit = doc != nullptr ? QvrCs_GetDocHit(doc) : nullptr;
        if (hit == nullptr) return std::string();
        const char* text = QvrCs_GetHitFieldText(session(), sourceFolder, hit, field);
        return std::string(text != nullptr ? text : "");
      }
      return std::nullopt;
    };
    // The second template is expanded only for the two range operators, so a "%s" in an unused
    // second value doesn't run the copy command.
    const bool range = f.op == QVR_OP_BETWEEN || f.op == QVR_OP_NOT_BETWEEN;
    std::string first = GuiExpandToolTemplate(f.first, selection, fieldValue);
    std::string second = range ? GuiExpandToolTemplate(f.second, selection, fieldValue) : std::string();
    putCriterion(*target, *row, f.op, first, range ? &second : nullptr);
  }

  // Off for this search only: viewing is started further down, when the criteria are back and the
  // arrangement is set.
  const unsigned autoView = GuiApp().prefs.autoView;
  GuiApp().prefs.autoView = 0;
  GuiDdeFolderCommand(target, kFolderSearch);
  GuiApp().prefs.autoView = autoView;
  // Kept in a variable because it is needed after the window has been changed back.
  const int hits = target->GetHitCount();

  for (RememberedCriterion& r : remembered)
    putCriterion(*target, *r.row, r.op, r.first, r.row->rangeOperator() ? &r.second : nullptr);

  if (hits > 0) {
    // Both preferences are saved whether or not the tool gives an arrangement, so they can be put
    // back below without a test.
    const unsigned apply = GuiApp().prefs.applyWindowAction;
    const auto action = GuiApp().prefs.docWinAction;
    if (tool->arrangeGiven) {
      GuiApp().prefs.applyWindowAction = 1;
      GuiApp().prefs.docWinAction = static_cast<unsigned>(tool->arrange);
    }
    // Comparing the active view before and after the command shows whether another document view
    // came to the front; if not, the order of windows is left alone.
    CQvrView* before = GuiActiveView();
    GuiDdeFolderCommand(target, kFolderView);
    CQvrView* opened = GuiActiveView();
    GuiApp().prefs.applyWindowAction = apply;
    GuiApp().prefs.docWinAction = action;
    // The new document in front, the one read before right behind it.
    if (before != nullptr && opened != nullptr && before != opened) {
      if (GuiRetrieval().activateWindow) {
        GuiRetrieval().activateWindow(before->DocView());
        GuiRetrieval().activateWindow(opened->DocView());
      }
    }
  }
  // The list control is rebuilt after the hit list is back, so that it shows the user's earlier
  // hits and not those of the tool's search.
  QvrCs_RestoreHitList(session(), folder);
  target->RecreateDocList();
  driven = false;
  if (source != nullptr) GuiSetActiveFolderWindow(source, false);
}

// Ties the tables to the client's start and end. Each hook keeps the one set before it and calls
// that first, so this is to be called once; a second call would chain the functions twice.
void GuiInstallToolStart() {
  GuiStartHookTable& start = GuiStartHooks();
  start.removeHeldTempDocuments = [next = start.removeHeldTempDocuments] {
    if (next) next();
    GuiInitExternalFiles();
  };
  GuiMainFrameHooks& frame = GuiFrameHooks();
  frame.addToolButtons = [next = frame.addToolButtons](wxToolBar* toolbar) {
    // If an earlier hook fails, the tools are not read and the failure is passed on.
    if (next && !next(toolbar)) return false;
    return GuiReadToolTables(toolbar);
  };
  start.freeTables = [next = start.freeTables] {
    if (next) next();
    GuiFreeToolTables();
  };
}

// Answers captions, states and commands for the tool numbers and leaves other numbers to the hooks
// set before.
void GuiInstallTools() {
  GuiInstallExternalApps();
  GuiMainFrameHooks& frame = GuiFrameHooks();
  frame.buttonCaption = [next = frame.buttonCaption](int command) {
    // One test spans the three kinds from the first application to the last related tool. A number
    // in that span without a tool gives an empty caption and is not passed on.
    if (command >= kGuiFirstExternalApp && command < kGuiFirstRelatedTool + kGuiMostRelatedTools) {
      const GuiExternalTool* tool = GuiToolOfCommand(command);
      return tool != nullptr ? tool->menuText : std::string();
    }
    return next ? next(command) : std::string();
  };
  GuiFrameStateHooks& states = GuiFrameStateHooksTable();
  states.tool = [next = states.tool](int command) -> std::optional<GuiToolState> {
    if (command >= kGuiFirstExternalApp && command < kGuiFirstRelatedTool + kGuiMostRelatedTools) {
      const GuiExternalTool* tool = GuiToolOfCommand(command);
      // No tool behind the number means no state at all, which differs from a state with an empty
      // folder list.
      if (tool == nullptr) return std::nullopt;
      GuiToolState s;
      s.doc = tool->context;
      s.folders.names = tool->folders;
      s.folders.exclude = tool->exclude;
      return s;
    }
    return next ? next(command) : std::nullopt;
  };
  GuiFrameCommandHooks& commands = GuiFrameCommandHooksTable();
  // Related tools have their own function, so the span is divided at their first number; the two
  // functions also refuse each other's numbers.
  commands.command = [next = commands.command](int command) {
    if (command >= kGuiFirstExternalApp && command < kGuiFirstRelatedTool) {
      GuiExternalCommand(command);
      return;
    }
    if (command >= kGuiFirstRelatedTool && command < kGuiFirstRelatedTool + kGuiMostRelatedTools) {
      GuiRelatedDocuments(command);
      return;
    }
    if (next) next(command);
  };
}
