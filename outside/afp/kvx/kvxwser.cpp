// The mapper that ties a document's objects to the program's settings, the
// trace log, and the index lists the go-to dialog walks.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "outside/afp/kvx/kvx_objects.h"

// Holds the state behind a viewer and answers questions about it: the mapper's settings, the trace
// log, the menu's recorded items, the message texts and the document's index. Menu calls only
// record what they are told and give it back on request. Messages are built from a fixed catalogue
// and go to the installed handler or, without one, to the mapper's log. Index calls go from an
// attribute name to its values and their pages, or mark the page groups that fit the chosen
// filters. The list calls keep their cursors in the list itself, so two walks of one kind over the
// same list disturb each other.
struct KvxMenu {
  KvxMapper* mapper = nullptr;
  void* window = nullptr;
  std::map<int32_t, std::string> texts;
  std::map<int32_t, bool> visible;
  std::map<int32_t, int32_t> checks;
  bool debugMenu = false;
  bool shown = false;
};

namespace {

// The catalogue of the messages the stand-alone viewer shows; %1 is the insert.
const std::map<int32_t, const char*>& catalogue() {
  // Built on the first call and kept for the life of the process, so references to it stay valid.
  static const std::map<int32_t, const char*> texts = {
      {KVX_MSG_FIND_FROM_START, "%1 was not found further on. Search again from the beginning?"},
      {KVX_MSG_VALUE_NOT_FOUND, "%1 was not found."},
      {KVX_MSG_SCAN_FAILED, "The document could not be read to its end; its page count is not known."},
      {KVX_MSG_NO_TYPE1_DRIVER, "No Type 1 font renderer was found. %1 shows documents with TrueType fonts only."},
      {KVX_MSG_TYPE1_DRIVER_OFF, "The Type 1 font renderer is switched off. %1 shows documents with TrueType fonts only."},
      {KVX_MSG_NOT_A_DOCUMENT, "%1 cannot be shown: it is empty, damaged or not an AFP or TIFF document."},
      {KVX_MSG_DOCUMENT_CUT, "%1 is cut short or damaged: only the pages before the damage are shown."},
      {KVX_MSG_PORT_OPEN_FAILED, "%1 cannot be opened or started."},
      {KVX_MSG_PATH_TOO_LONG, "%1 is longer than the 255 characters a command line holds; it is not opened."},
      {KVX_MSG_NO_OBJECTS, "The AFP viewing libraries could not make their objects; documents cannot be opened."},
      {KVX_MSG_SETTINGS_NOT_STORED, "The settings could not be stored (%1)."},
      {KVX_MSG_NO_DRAWING_OBJECTS, "Not enough memory for the drawing objects of the view."},
      {KVX_MSG_CALL_FAILED, "The function %1 is missing or failed."},
      {KVX_MSG_OUTSIDE_GROUP, "The page lies outside the selected index group %1. Leave the group?"},
      {KVX_MSG_NO_PAGES_CHOSEN, "No pages were chosen."},
      {KVX_MSG_NO_SUCH_PAGE, "The document has no page %1."},
      {KVX_MSG_END_BEFORE_START, "The range ends at %1, before it starts."},
      {KVX_MSG_NO_SUCH_GROUP, "The document has no page group %1."},
      {KVX_MSG_NO_GROUP_GIVEN, "Choose or type the name of a page group."},
      {KVX_MSG_START_PROGRAM, "The link starts the program %1. Start it?"},
      {KVX_MSG_ZOOM_RANGE, "Give a zoom from %1 to 2000 percent."},
      {KVX_MSG_AREA_TOO_NARROW, "The selected area is too narrow to fill the window."},
      {KVX_MSG_DELETE_VIEW, "Delete the saved view %1?"},
      {KVX_MSG_REPLACE_VIEW, "A view named %1 is saved already. Replace it?"},
      {KVX_MSG_NO_SUCH_VIEW, "No view named %1 is saved."},
      {KVX_MSG_NO_VIEW_NAME, "Give the view a name."},
      {KVX_MSG_BLANK_IN_VIEW_NAME, "A view name holds no blanks: %1"},
      {KVX_MSG_AREA_NOT_USED, "The selected area is not used for this output. Go on?"},
      {KVX_MSG_EXTRACT_FAILED, "The pages could not be written to %1."},
      {KVX_MSG_NO_PRINTER_DC, "The printer cannot be prepared for printing."},
      {KVX_MSG_PRINT_ABORTED, "Printing was cancelled or could not be finished."},
      {KVX_MSG_PORT_FAILED, "The port %1 cannot be opened or written."},
      {KVX_MSG_PRINT_NOT_STARTED, "The print job could not be started."},
      {KVX_MSG_NO_PRINTER, "No printer is chosen. Choose one with Printer Setup."},
      {KVX_MSG_OWN_FILE, "%1 is the document shown; choose another file."},
      {KVX_MSG_NO_AFP_DRIVER, "Exporting needs an AFP printer driver. Choose one with Printer Setup."},
      {KVX_MSG_NOTES_LAYOUT, "Notes belong to single pages: with two or four pages on the sheet, they are those of its first page."},
      {KVX_MSG_NOTES_NOT_SAVED, "The notes could not be saved to %1. They stay open; close them again when there is room."},
  };
  return texts;
}

// One handler for the whole process, not one for each mapper; null sends messages to the log.
ZekMessageHandler gMessageHandler = nullptr;

// Removes leading blanks only, and only the space character. The result points into the caller's
// text and must not outlive it.
std::string_view skipBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  return s;
}

}  // namespace

extern "C" {

// Ownership passes to the caller, who ends it with either SMapperdelete or SMapperTermDlls, not
// both.
KvxMapper* SMapperNew(void) { return std::make_unique<KvxMapper>().release(); }

int32_t SMapperSetProfile(KvxMapper* mapper, const char* path) {
  if (mapper == nullptr) return 0;
  mapper->profile = path != nullptr ? path : "";
  return 1;
}

int32_t SMapperSetRegistry(KvxMapper* mapper, const char* key) {
  if (mapper == nullptr) return 0;
  mapper->registry = key != nullptr ? key : "";
  return 1;
}

// Writes the same field as SMapperSetWindowHandle, so the later of the two calls decides.
int32_t SMapperSetPort(KvxMapper* mapper, void* window) {
  if (mapper == nullptr) return 0;
  mapper->window = window;
  return 1;
}

int32_t SMapperSetException(KvxMapper* mapper, void* window) {
  if (mapper == nullptr) return 0;
  mapper->exceptionWindow = window;
  return 1;
}

int32_t SMapperSetDllHandle(KvxMapper* mapper, int32_t, void* module) {
  if (mapper == nullptr) return 0;
  mapper->resources = module;
  return 1;
}

// The log replaced here is deleted, so other pointers to it are dead afterwards. The comparison
// keeps a log that is set a second time from being deleted while still in use.
int32_t SMapperSetLogger(KvxMapper* mapper, KvxLog* log) {
  if (mapper == nullptr) return 0;
  if (mapper->log != log) delete mapper->log;
  mapper->log = log;
  return 1;
}

int32_t SMapperSetWindowHandle(KvxMapper* mapper, void* window) {
  if (mapper == nullptr) return 0;
  mapper->window = window;
  return 1;
}

int32_t SMapperSetApplID(KvxMapper* mapper, int32_t id) {
  if (mapper == nullptr) return 0;
  mapper->applicationId = id;
  return 1;
}

int32_t SMapperSetGML(KvxMapper* mapper, int32_t on) {
  if (mapper == nullptr) return 0;
  mapper->gml = on != 0;
  return 1;
}

int32_t SMapperSetPOD(KvxMapper* mapper, int32_t on) {
  if (mapper == nullptr) return 0;
  mapper->pod = on != 0;
  return 1;
}

int32_t SMapperGetGML(KvxMapper* mapper) { return mapper != nullptr && mapper->gml ? 1 : 0; }

// The log stays its creator's: it is ended and destroyed on its own.
int32_t SMapperdelete(KvxMapper* mapper) {
  if (mapper == nullptr) return 0;
  delete mapper;
  return 1;
}

// Unlike SMapperdelete, this deletes the log along with the mapper; SLogDestroy must not be called
// on it afterwards.
int32_t SMapperTermDlls(KvxMapper* mapper) {
  if (mapper == nullptr) return 0;
  delete mapper->log;
  delete mapper;
  return 1;
}

// Opens for appending, so the text of earlier runs stays, and a new file is readable by its owner
// only. Null means no path or a failed open.
KvxLog* SLogCreate(const char* path) {
  if (path == nullptr || *path == '\0') return nullptr;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  // On success the stream takes over the descriptor; on failure it is still ours, which is why it
  // is closed by hand there.
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  auto log = std::make_unique<KvxLog>();
  log->file = file;
  return log.release();
}

int32_t SLogBegin(KvxLog* log) {
  if (log == nullptr) return 0;
  log->tracing = true;
  return 1;
}

// Flushes but leaves the file open, so SLogBegin can resume on the same log and ZekErrorMessage
// can still write to it.
int32_t SLogEnd(KvxLog* log) {
  if (log == nullptr) return 0;
  log->tracing = false;
  if (log->file != nullptr) std::fflush(log->file);
  return 1;
}

void SLogDestroy(KvxLog* log) { delete log; }

int32_t SLog(KvxLog* log, const char* text) {
  if (log == nullptr || text == nullptr) return 0;
  log->trace(text);
  return 1;
}

// Joins the two without a separator: "page " and 7 become "page 7", so the text must bring its own
// blank.
int32_t SLogn(KvxLog* log, const char* text, int32_t number) {
  if (log == nullptr || text == nullptr) return 0;
  log->trace(std::string(text) + std::to_string(number));
  return 1;
}

// Of several entries with the same name the first is found; LISTGetIndex2 reaches the later ones.
KvxListEntry* LISTSearch(KvxList* list, const char* name) {
  if (list == nullptr || name == nullptr) return nullptr;
  for (auto& e : list->entries)
    if (std::strcmp(e.name, name) == 0) return &e;
  return nullptr;
}

int32_t LLAdjust(int32_t) { return 1; }

// Counts from the end: in a list of 5 entries, 0 gives the entry at position 4 and 4 the one at
// position 0. The position is kept for LLGetPrevious; a bad n leaves it as it was.
KvxListEntry* LLGet(KvxList* list, int32_t n) {
  if (list == nullptr || n < 0 || static_cast<std::size_t>(n) >= list->entries.size()) return nullptr;
  list->current = static_cast<int>(list->entries.size()) - 1 - n;
  return &list->entries[static_cast<std::size_t>(list->current)];
}

// Steps towards the front. In a list of 3, LLGet with 0 stands at 2, and the calls here give 1,
// then 0, then null.
KvxListEntry* LLGetPrevious(KvxList* list) {
  // A position equal to the size is let through because the step down comes before the access.
  // Once the front is passed the position is -1, and null is returned until LLGet sets a new one.
  if (list == nullptr || list->current <= 0 || static_cast<std::size_t>(list->current) > list->entries.size()) {
    if (list != nullptr) list->current = -1;
    return nullptr;
  }
  --list->current;
  return &list->entries[static_cast<std::size_t>(list->current)];
}

// The mapper is not used. The caller owns the index and frees it with DeleteIndex.
KvxIndex* GetIndex(KvxMapper*) { return std::make_unique<KvxIndex>().release(); }

void DeleteIndex(KvxIndex* index) { delete index; }

int32_t INDEXClear(KvxIndex* index) {
  if (index == nullptr) return 0;
  index->clear();
  return 1;
}

// Hands out pointers into the index, not copies: they must not be used after DeleteIndex.
int32_t INDEXGetSLists(KvxIndex* index, KvxIndexLists* lists) {
  if (index == nullptr || lists == nullptr) return 0;
  lists->attributeNames = &index->attributeNames;
  lists->list2 = &index->unused2;
  lists->attributeValues = &index->attributeValues;
  lists->pageGroups = &index->pageGroupNames;
  lists->selectionAttributes = &index->selectionNames;
  lists->list6 = &index->unused6;
  lists->selectionValues = &index->selectionValues;
  return 1;
}

int32_t INDEXSetSelGrp(KvxIndex* index, const char* name) {
  if (index == nullptr || name == nullptr) return 0;
  // Cleared before the search, so an unknown name leaves no group selected instead of the former
  // one.
  index->selected = -1;
  for (std::size_t i = 0; i < index->pageGroupNames.names.size(); ++i)
    if (index->pageGroupNames.names[i] == name) {
      index->selected = static_cast<int>(i);
      return 1;
    }
  return 0;
}

KvxIndexGroup* INDEXGetAttrListPtr(KvxIndex* index) {
  return index != nullptr && !index->records.empty() ? index->records.front().get() : nullptr;
}

KvxAttrHead* INDEXSearchAttr(KvxIndex* index, const char* name) {
  if (index == nullptr || name == nullptr) return nullptr;
  // Names and heads run in parallel: the head at a position belongs to the name at the same
  // position, so both must be extended together.
  for (std::size_t a = 0; a < index->attributeNames.names.size(); ++a)
    if (index->attributeNames.names[a] == name) return &index->heads[a];
  return nullptr;
}

// Marks the groups that satisfy every filter set and returns the mark. A group belongs to the
// selection when its mark equals the returned value; the others keep their old marks.
uint16_t INDEXGrpSelect(KvxIndex* index) {
  if (index == nullptr) return 0;
  // A fresh mark each time, so that a group marked by an earlier selection
  // never matches by chance; 0 is skipped, as a new group carries it.
  if (++index->lastMark == 0) {
    // Counting starts over at 1, and a group could still carry a 1 from long ago, so the old marks
    // must go first.
    for (auto& g : index->pageGroups) g->mark = 0;
    index->lastMark = 1;
  }
  // The filters are joined by "and": with filters on two attributes a group needs a matching tag
  // for both. Attributes without a filter are passed over, and with no filter at all each group is
  // marked.
  for (std::size_t g = 0; g < index->pageGroups.size(); ++g) {
    bool matches = true;
    for (const auto& attr : index->selection) {
      if (attr->filter == nullptr) continue;
      const auto& tags = index->groupTags[g];
      matches = std::any_of(tags.begin(), tags.end(), [&](const auto& tag) {
        return tag.first == attr.get() && tag.second == attr->filter;
      });
      if (!matches) break;
    }
    if (matches) index->pageGroups[g]->mark = index->lastMark;
  }
  return index->lastMark;
}

// Finds the first page of the given occurrence of a value under an attribute; -1 stands for an
// unknown attribute, too few matches or bad arguments.
int32_t INDEXGetPageIndex(KvxIndex* index, const char* group, const char* value, int32_t occurrence) {
  if (index == nullptr || group == nullptr || value == nullptr || occurrence < 0) return -1;
  const KvxAttrHead* head = INDEXSearchAttr(index, group);
  if (head == nullptr) return -1;
  // Both sides lose their leading blanks before the comparison: "  42" matches "42", but "42 "
  // does not.
  const std::string_view wanted = skipBlanks(value);
  int32_t seen = 0;
  int32_t name = head->firstName;
  // Two chains advance in step: v carries the pages, name the position of the value's text. A
  // negative position ends the walk as a null v does, before it could be used as an index.
  for (const KvxIndexValue* v = head->first; v != nullptr && name >= 0; name = v->nextName, v = v->next) {
    if (skipBlanks(index->attributeValues.names[static_cast<std::size_t>(name)]) != wanted) continue;
    // Occurrences count from 0. For occurrence 1 the first match compares 0 and raises the count,
    // the second compares 1 and is taken. If that match has no pages the answer is -1; later ones
    // are not tried.
    if (seen++ == occurrence) return v->pages != nullptr ? v->pages->page : -1;
  }
  return -1;
}

// Also places the cursor that LISTGetNext goes on from; a number out of range leaves the cursor
// where it was.
KvxListEntry* LISTGet(KvxList* list, int32_t n) {
  if (list == nullptr || n < 0 || static_cast<std::size_t>(n) >= list->entries.size()) return nullptr;
  list->walk = n;
  return &list->entries[static_cast<std::size_t>(n)];
}

// Moves both cursors, since it goes through LISTGet: after a call with 2, LISTGetNextName and
// LISTGetNext each go on with 3.
const char* LISTGetName(KvxList* list, int32_t n) {
  KvxListEntry* e = LISTGet(list, n);
  if (e == nullptr) return nullptr;
  list->next = n + 1;
  return e->name;
}

// Accepts either the address of an entry or the object the entry refers to.
int32_t LISTGetIndexFromP(KvxList* list, const void* entry) {
  if (list == nullptr || entry == nullptr) return -1;
  for (const auto& e : list->entries)
    if (&e == entry || e.item == entry) return e.number;
  return -1;
}

const char* LISTGetNameFromP(KvxList* list, const void* entry) {
  const int32_t n = LISTGetIndexFromP(list, entry);
  // Uses the entry's number as its position, so the numbers in a list have to match the order of
  // its entries.
  return n < 0 ? nullptr : list->entries[static_cast<std::size_t>(n)].name;
}

const char* LISTGetNextName(KvxList* list) {
  if (list == nullptr) return nullptr;
  // At the end of the list the lookup fails and the cursor is not moved, so further calls return
  // null too.
  return LISTGetName(list, list->next);
}

// Needs a LISTGet or LISTGetName first to set the start. From entry 0 of 3 it gives 1, 2 and then
// null.
KvxListEntry* LISTGetNext(KvxList* list) {
  if (list == nullptr || list->walk < 0) return nullptr;
  KvxListEntry* e = LISTGet(list, list->walk + 1);
  if (e != nullptr) list->walk = e->number;
  else list->walk = -1;
  return e;
}

int32_t LISTGetIndex2(KvxList* list, const char* name, int32_t occurrence) {
  if (list == nullptr || name == nullptr || occurrence < 0) return -1;
  // The count goes down only where the name matches, as the right side is not evaluated otherwise.
  // For occurrence 1 the first match lowers it to 0 and the second is returned.
  for (const auto& e : list->entries)
    if (std::strcmp(e.name, name) == 0 && occurrence-- == 0) return e.number;
  return -1;
}

void ZekErrorSetHandler(ZekMessageHandler handler) { gMessageHandler = handler; }

// Returns the length of the whole text without its terminator, even if the buffer held less, so a
// call with a null buffer tells how much room is needed. With size 10 at most 9 bytes and the
// terminator are written.
int32_t ZekErrorText(int32_t number, const char* insert, char* buffer, int32_t size) {
  const auto& texts = catalogue();
  const auto found = texts.find(number);
  // A number not in the catalogue still gives a text: 999 with the insert "x" becomes "Message
  // 999: x".
  std::string text = found != texts.end() ? found->second : "Message " + std::to_string(number) + ": %1";
  const std::size_t at = text.find("%1");
  // Only the first %1 is replaced, and the insert is not searched again, so a file name that
  // contains %1 comes through unchanged.
  if (at != std::string::npos) text.replace(at, 2, insert != nullptr ? insert : "");
  if (buffer != nullptr && size > 0) {
    const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(text.size());
}

// With a handler its result is returned and nothing is logged here. Without one the message goes
// to the mapper's log, if it has an open file, and the result is 1, also for texts that ask a
// question.
int32_t ZekErrorMessage(KvxMapper* mapper, void* owner, int32_t number, int32_t, const char* insert) {
  if (number == KVX_MSG_NONE) return 1;
  const int32_t length = ZekErrorText(number, insert, nullptr, 0);
  // One byte more than the length, for the terminator that ZekErrorText writes; the resize below
  // takes it off again.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  ZekErrorText(number, insert, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(length));
  if (gMessageHandler != nullptr) return gMessageHandler(owner, number, text.c_str());
  // Written straight to the file, without asking whether tracing is on.
  if (mapper != nullptr && mapper->log != nullptr && mapper->log->file != nullptr) {
    std::fprintf(mapper->log->file, "message %d: %s\n", number, text.c_str());
    std::fflush(mapper->log->file);
  }
  return 1;
}

int32_t ZekErrorSetGotoDlgStatus(KvxMapper* mapper, void* gotoWindow) {
  if (mapper == nullptr) return 0;
  mapper->gotoWindow = gotoWindow;
  return 1;
}

// The menu only refers to the mapper and the window; MenuDelete frees neither.
KvxMenu* MenuNew(KvxMapper* mapper, void* window) {
  auto menu = std::make_unique<KvxMenu>();
  menu->mapper = mapper;
  menu->window = window;
  return menu.release();
}

int32_t MenuBuildInitMenu(KvxMenu* menu) { return menu != nullptr ? 1 : 0; }

// Text and visibility are set together, so a command without a text is refused and neither map
// changes.
int32_t MenuModifyMenuItem(KvxMenu* menu, int32_t command, const char* text, int32_t visible, int32_t) {
  if (menu == nullptr || text == nullptr) return 0;
  menu->texts[command] = text;
  menu->visible[command] = visible != 0;
  return 1;
}

// Commands are visible unless they were hidden: one that MenuModifyMenuItem never named gives 1,
// as does a null menu.
int32_t MenuGetItemVisible(KvxMenu* menu, int32_t command) {
  if (menu == nullptr) return 1;
  const auto found = menu->visible.find(command);
  return found == menu->visible.end() || found->second ? 1 : 0;
}

// The state is kept as given, so a stored 0 stays distinct from the -1 that MenuGetCheckState
// returns for a command never set.
int32_t MenuLookAndCheckMenuItem(KvxMenu* menu, int32_t command, int32_t state) {
  if (menu == nullptr) return 0;
  menu->checks[command] = state;
  return 1;
}

int32_t MenuAddDebugMenu(KvxMenu* menu) {
  if (menu == nullptr) return 0;
  menu->debugMenu = true;
  return 1;
}

int32_t MenuDisplayMenu(KvxMenu* menu, int32_t, void*) {
  if (menu == nullptr) return 0;
  menu->shown = true;
  return 1;
}

// The pointer leads into the menu's own string; it holds until the command gets a new text or the
// menu is deleted.
const char* MenuGetItemText(KvxMenu* menu, int32_t command) {
  if (menu == nullptr) return nullptr;
  const auto found = menu->texts.find(command);
  return found != menu->texts.end() ? found->second.c_str() : nullptr;
}

int32_t MenuGetCheckState(KvxMenu* menu, int32_t command) {
  if (menu == nullptr) return -1;
  const auto found = menu->checks.find(command);
  return found != menu->checks.end() ? found->second : -1;
}

int32_t MenuHasDebugMenu(KvxMenu* menu) { return menu != nullptr && menu->debugMenu ? 1 : 0; }

void MenuDelete(KvxMenu* menu) { delete menu; }

}  // extern "C"
