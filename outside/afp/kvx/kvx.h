// The entry points of the AFP viewing libraries, as the document engine binds
// them: the file port (kvxport2), the filter (kvxfltc), the mapper, log and
// index lists (kvxwser), the document state (kvxbdt), the Windows output
// driver (kvxodwin), the ASCII output driver (kvxodasc), and the notes
// library (kvxwanmn). kvxres2 (the stand-alone viewer's texts and windows) and
// kvxafp are loaded and freed with the others and export nothing of kvx.h.
//
// The objects behind the handles belong to one document each and serve one
// thread at a time. Who frees what:
//   - a filter (FLTNew) with FLTdelete; a document state with DeleteDocSt; an
//     index with DeleteIndex; a Windows driver with DeleteWinODrv, an ASCII
//     driver with DeleteAscODrv; an extraction file with FLTEFileClose;
//   - the mapper takes the log handed to SMapperSetLogger; SMapperTermDlls
//     frees both the mapper and that log, SMapperdelete the mapper alone
//     (the log then goes with SLogDestroy);
//   - text buffers from ODWTTGetTextBuffer and found nodes are freed with
//     ODWFreeMem;
//   - list, page-table and index-group pointers belong to their index or
//     filter and live until INDEXClear / FLTdelete.
// No call throws; bad handles (null), pages past the end and damaged
// documents answer the error value named at each call.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct KvxFilter KvxFilter;
typedef struct KvxDoc KvxDoc;
typedef struct KvxList KvxList;
typedef struct KvxDocSt KvxDocSt;
typedef struct KvxMapper KvxMapper;
typedef struct KvxLog KvxLog;
typedef struct KvxIndex KvxIndex;
typedef struct KvxODrv KvxODrv;
typedef struct KvxExtFile KvxExtFile;

// ---------------------------------------------------------------- file port
// Ports are 16-bit handles into one table per process; 0 is never a port.
enum { KVX_PORT_WRITE = 1, KVX_PORT_READ = 2 };

int32_t ZYPPortsInit(void* window);
int32_t ZYPPortsTerm(void* window);  // closes every port still open
// Opens `path` for reading (mode 2) or writing (mode 1: created 0600 or
// truncated). The handle is in the low 16 bits; 0 when the file cannot be opened.
// An empty or null path asks the user for the file with the port's file
// dialog (over `window`, when a window program runs); 0 when the user cancels.
uint32_t ZYPPortOpen(void* window, int32_t flags, const char* path, int32_t mode);
int32_t ZYPPortClose(uint16_t port);  // 1, or 0 for an unknown port
// Bytes read (0 at the end), or -1 on an error or unknown port.
int32_t ZYPPortRead(uint16_t port, void* buffer, int32_t length);
int32_t ZYPPortWrite(uint16_t port, const void* buffer, int32_t length);
// origin: 0 from the start, 1 from the current position, 2 from the end. New position or -1.
int64_t ZYPPortSeek(uint16_t port, int64_t offset, int32_t origin);
int32_t ZYPPortGetError(uint16_t port);   // the last errno of the port, 0 none
uint32_t ZYPPortGetMask(uint16_t port);   // the mode it was opened with, 0 unknown port
// One line (with its '\n') into buffer, terminated; null at the end or on an error.
char* ZYPPortGetS(uint16_t port, char* buffer, int32_t size);
// The path the port was opened on, terminated and cut to size; its full length, or -1.
int32_t ZYPPortGetAssocFile(uint16_t port, char* buffer, int32_t size);
// One word of the caller's own per port (0 until set); 1, or 0 for an unknown port.
int32_t ZYPPortSetUser(uint16_t port, void* user);
void* ZYPPortGetUser(uint16_t port);  // null for an unknown port
// The preferences dialog has no counterpart here: it answers 0 (cancelled).
int32_t ZYPPortPreferDlg(void* window);
// The choice of a form definition or a resource group for the next open of
// the document, as modal dialogs over `window` (the program's instance
// number first). `name` is the caller's buffer of KVX_RESOURCE_NAME_SIZE
// bytes: it comes in with the current choice and goes out with the new one,
// terminated and cut at a whole UTF-8 character. The form-definition dialog
// offers the KVX_INLINE_FORMDEFS names of `inlineNames` that are not null
// (the document's own form definitions) beside the form definitions of the
// resource folder named by the profile's Preferences/ResourceDataPath; a name
// may also be typed. Both answer 1 when the user chose OK with a name that
// differs from the one given, 0 when cancelled, unchanged, without a window
// program, or on a null buffer.
enum { KVX_RESOURCE_NAME_SIZE = 256, KVX_INLINE_FORMDEFS = 10 };
int32_t ZYPPortFormdefDlg(int32_t instance, void* window, char* name, const char* const* inlineNames);
int32_t ZYPPortResGrpDlg(int32_t instance, void* window, char* name);
// The resource folders (separated by ";") whose form definitions and
// resource groups the dialogs offer; empty or null: none. 1.
int32_t ZYPPortSetResourcePath(const char* folders);

// The table the filter reads the document through. Slot 5 stays null; the
// user-word slots 3 and 8 may be null (the engine leaves them so).
typedef struct AfpPortTable {
  int32_t (*close)(uint16_t port);
  int32_t (*assocFile)(uint16_t port, char* buffer, int32_t size);
  char* (*getS)(uint16_t port, char* buffer, int32_t size);
  void* (*getUser)(uint16_t port);
  uint32_t (*open)(void* window, int32_t flags, const char* path, int32_t mode);
  void* unused5;
  int32_t (*read)(uint16_t port, void* buffer, int32_t length);
  int64_t (*seek)(uint16_t port, int64_t offset, int32_t origin);
  int32_t (*setUser)(uint16_t port, void* user);
  int32_t (*write)(uint16_t port, const void* buffer, int32_t length);
  KvxFilter* (*fltNew)(uint16_t port, KvxDocSt* docSt, KvxMapper* mapper, const struct AfpPortTable* ports,
                       int32_t flags);
} AfpPortTable;

// ---------------------------------------------------------------- filter
// What FLTGetFilterType answers: the kind of data the port holds.
enum { KVX_FILTER_UNKNOWN = 0, KVX_FILTER_AFP = 1, KVX_FILTER_TIFF = 2 };

// A filter over the document on `port`, read through `ports` (borrowed: it
// must outlive the filter, as must docSt and mapper). Null on bad arguments.
KvxFilter* FLTNew(uint16_t port, KvxDocSt* docSt, KvxMapper* mapper, const AfpPortTable* ports, int32_t flags);
void FLTdelete(KvxFilter* filter);
int32_t FLTGetFilterType(KvxFilter* filter);
// Settings taken before FLTOpen; each answers 1 (0 for a null filter).
int32_t FLTSetCodepg(KvxFilter* filter, int32_t codePage);
int32_t FLTSetResGrp(KvxFilter* filter, const char* path);  // a separate resource-group file
int32_t FLTSetFontPitch(KvxFilter* filter, int32_t pitch);
int32_t FLTSetFont(KvxFilter* filter, int32_t font);
int32_t FLTSetLinesPerInch(KvxFilter* filter, int32_t lines);
int32_t FLTSetLinesPerPage(KvxFilter* filter, int32_t lines);
int32_t FLTSetLeftMargin(KvxFilter* filter, int32_t margin);
int32_t FLTSetTopMargin(KvxFilter* filter, int32_t margin);
// Ink of bilevel images: 0 the image's own, 1 blue, 2 red, 3 magenta, 4 green, 5 cyan, 6 yellow.
int32_t FLTSetImgColor(KvxFilter* filter, int32_t colour);
// The form definition to use instead of the document's own (a file name in
// the resource folders); the companion program's pipe ends; the filter's
// parameter file. Each answers 1, or 0 for a null filter.
int32_t FLTSetFormDef(KvxFilter* filter, const char* name);
int32_t FLTSetPipeInfo(KvxFilter* filter, int32_t read1, int32_t write1, int32_t read2, int32_t write2);
int32_t FLTSetFilterParms(KvxFilter* filter, const char* path);
// Whether the open document lets a form definition or resource group be
// chosen, pages be extracted, or its pages be sent to a port as AFP data:
// 1 for AFP, 0 for images and before FLTOpen.
int32_t FLTIsFormDefAllowed(KvxFilter* filter);
int32_t FLTIsResGrpAllowed(KvxFilter* filter);
int32_t FLTIsExtractAllowed(KvxFilter* filter);
int32_t FLTIsAFPPrintAllowed(KvxFilter* filter);
// The form definitions the open document carries inline, as a list of their
// names walked with LLGet and LLGetPrevious (from LLGet (list, 0) the walk
// meets them in document order); null when there is none, before FLTOpen and
// for images. The list belongs to the filter and lives until FLTdelete.
KvxList* FLTGetInlineFD(KvxFilter* filter);
// The turn that shows the current page (FLTSetPos) upright, judged by the
// direction most of its characters run in: 0 none, 1 a quarter turn
// clockwise (text running upwards), 2 a half turn (upside down), 3 three
// quarters (text running downwards). 0 for a page without text, an image,
// a page that cannot be read and before FLTOpen.
enum { KVX_ORIENT_UPRIGHT = 0, KVX_ORIENT_90 = 1, KVX_ORIENT_180 = 2, KVX_ORIENT_270 = 3 };
int32_t FLTGetPageOrientation(KvxFilter* filter);
// Reads the document's structure (AFP) or its image directories (TIFF). 1, or 0 when it cannot.
int32_t FLTOpen(KvxFilter* filter, int32_t flags);
KvxDoc* FLTGetDOC(KvxFilter* filter);     // null before FLTOpen
KvxList* DOCGetPageTable(KvxDoc* doc);    // the page names in page order; null without names
// Size of the current page in 1/1440 inch; 0 and 0 when the document gives none. 1, or 0 on error.
int32_t FLTGetSize(KvxFilter* filter, int32_t* width, int32_t* height);
// Walks the pages and fills the index of the document state. With the
// engine's callbacks: the index callback once with the index flag, then the
// page callback once a page; 1, or 0 before FLTOpen. With the viewer's
// (WinvwDocStCallbacks): index information (3) when the document has an
// index, then for each page, positioned there, page positioned (1) and
// progress (2); the count (7) at the end; the page count, or 0xFFFF when the
// document cannot be walked or before FLTOpen.
int32_t FLTScnFile(KvxFilter* filter);
// page 0-based, copy group from 1. 1, or 0 for a page past the end.
int32_t FLTSetPos(KvxFilter* filter, int32_t page, int32_t copyGroup);
// Either pointer may be null. 1, or 0 before FLTOpen.
int32_t FLTGetPos(KvxFilter* filter, int32_t* page, int32_t* copyGroupCount);
// Converts the current page: the document state's output driver draws it
// (or collects its text). 1, or 0 when the page cannot be read.
int32_t FLTCvtFile(KvxFilter* filter);
int32_t FLTPortHandleRelease(KvxFilter* filter);
int32_t FLTPortHandleRestore(KvxFilter* filter, uint16_t port);
// Whether the current page holds `text` (UTF-8); remembered for the found list
// the Windows driver collects at the next conversion with find capture on.
// With the viewer's callbacks a page without the text moves the filter to the
// next page and calls progress (2), so that repeated calls search on.
int32_t FLTSearch(KvxFilter* filter, const char* text, int32_t ignoreCase, int32_t flags);
// Highlights every occurrence of `text` at the following conversions; null text removes it.
int32_t FLTHiLite(KvxFilter* filter, const char* text, int32_t ignoreCase);
// Extraction output: modes "ab" (append) and "wb"; created with mode 0666 less the umask. Null when it cannot.
KvxExtFile* FLTEFileOpen(const char* path, const char* mode);
int32_t FLTEFileClose(KvxExtFile* file);  // 1, or 0 when a write failed
// Starts (or, after an earlier begin without FLTExtEnd, continues) an AFP
// extraction. The pages gathered by FLTExtract are written as one whole AFP
// document into the file open at FLTExtEnd: calls that append to one path
// therefore make one document. 0, or -1 on error.
int32_t FLTExtBegin(KvxFilter* filter, KvxExtFile* file, int32_t wholeDocument, int32_t flags);
int32_t FLTExtract(KvxFilter* filter);  // adds the current page; 0, or -1
int32_t FLTExtEnd(KvxFilter* filter);   // 0, or -1 when the document cannot be written

// ---------------------------------------------------------------- mapper, log
KvxMapper* SMapperNew(void);
int32_t SMapperSetProfile(KvxMapper* mapper, const char* path);
int32_t SMapperSetRegistry(KvxMapper* mapper, const char* key);
int32_t SMapperSetPort(KvxMapper* mapper, void* window);
int32_t SMapperSetException(KvxMapper* mapper, void* window);
int32_t SMapperSetDllHandle(KvxMapper* mapper, int32_t which, void* module);
int32_t SMapperSetLogger(KvxMapper* mapper, KvxLog* log);
int32_t SMapperSetWindowHandle(KvxMapper* mapper, void* window);
int32_t SMapperSetApplID(KvxMapper* mapper, int32_t id);
int32_t SMapperSetGML(KvxMapper* mapper, int32_t on);
int32_t SMapperSetPOD(KvxMapper* mapper, int32_t on);
int32_t SMapperGetGML(KvxMapper* mapper);  // 0 for a null mapper
int32_t SMapperTermDlls(KvxMapper* mapper);  // frees the mapper and its log
int32_t SMapperdelete(KvxMapper* mapper);    // frees the mapper, not its log
// The log file is opened for appending (created 0600); null when it cannot be.
KvxLog* SLogCreate(const char* path);
int32_t SLogBegin(KvxLog* log);  // from now on the filter traces into the log
int32_t SLogEnd(KvxLog* log);    // tracing stops; the file stays open
void SLogDestroy(KvxLog* log);   // closes the file and frees the log; null is ignored
// One line into the log while tracing; SLogn adds the number. 1, or 0 for a null log or text.
int32_t SLog(KvxLog* log, const char* text);
int32_t SLogn(KvxLog* log, const char* text, int32_t number);

// ---------------------------------------------------------------- messages
// The libraries' message catalogue, as the stand-alone viewer shows it.
enum {
  KVX_MSG_NONE = 2001,            // clears the last message; shows nothing
  KVX_MSG_FIND_FROM_START = 1100,  // a question: %1 was not found after here; search from the start?
  KVX_MSG_SCAN_FAILED = 1300,
  KVX_MSG_NO_TYPE1_DRIVER = 1305,
  KVX_MSG_TYPE1_DRIVER_OFF = 1307,
  KVX_MSG_NOT_A_DOCUMENT = 1310,    // the filter cannot open the file: %1 is its path
  KVX_MSG_DOCUMENT_CUT = 1311,      // the file opens but ends inside a field: %1 is its path
  KVX_MSG_PORT_OPEN_FAILED = 1314,  // also: a program or a second viewer did not start
  KVX_MSG_PATH_TOO_LONG = 1315,     // %1, a document path, is longer than a command line holds
  KVX_MSG_NO_OBJECTS = 1325,
  KVX_MSG_SETTINGS_NOT_STORED = 1331,
  KVX_MSG_NO_DRAWING_OBJECTS = 1332,
  KVX_MSG_VALUE_NOT_FOUND = 1318,  // %1 is not among the values
  KVX_MSG_CALL_FAILED = 1336,
  KVX_MSG_OUTSIDE_GROUP = 1346,   // a question: yes leaves the group
  KVX_MSG_NO_PAGES_CHOSEN = 1334,
  KVX_MSG_NO_SUCH_PAGE = 1335,    // %1 names no page
  KVX_MSG_NO_SUCH_GROUP = 1342,   // %1 names no page group of the document
  KVX_MSG_END_BEFORE_START = 1348,  // %1, the end of a range, lies before its start
  KVX_MSG_NO_GROUP_GIVEN = 1347,
  KVX_MSG_START_PROGRAM = 1349,   // a question: %1 is the program and its file
  KVX_MSG_ZOOM_RANGE = 1337,      // %1 is the smallest percent
  KVX_MSG_AREA_TOO_NARROW = 1364,
  KVX_MSG_DELETE_VIEW = 1209,       // a question: delete the view %1?
  KVX_MSG_REPLACE_VIEW = 1210,      // a question: replace the view %1?
  KVX_MSG_NO_SUCH_VIEW = 1361,      // %1 names no saved view
  KVX_MSG_NO_VIEW_NAME = 1362,
  KVX_MSG_BLANK_IN_VIEW_NAME = 1363,  // %1 holds a blank
  KVX_MSG_AREA_NOT_USED = 1206,       // a question: the selected area is not used; go on?
  KVX_MSG_EXTRACT_FAILED = 1313,      // %1, the extract file, cannot be opened or written
  KVX_MSG_NO_PRINTER_DC = 1327,
  KVX_MSG_PRINT_ABORTED = 1328,
  KVX_MSG_PORT_FAILED = 1329,         // %1, the port, cannot be opened or written
  KVX_MSG_PRINT_NOT_STARTED = 1330,
  KVX_MSG_NO_PRINTER = 1374,
  KVX_MSG_OWN_FILE = 1375,            // %1 is the open document itself
  KVX_MSG_NO_AFP_DRIVER = 1381        // no AFP printer driver chosen or usable for an export
};
// Who shows a message: the program hands one in; without one the text goes
// to the trace log and the answer is 1 (OK). `owner` is the caller's window.
typedef int32_t (*ZekMessageHandler)(void* owner, int32_t number, const char* text);
void ZekErrorSetHandler(ZekMessageHandler handler);
// The catalogue's text of `number` with %1 replaced by `insert` (null: none);
// a number the catalogue lacks gives a text naming it.
int32_t ZekErrorText(int32_t number, const char* insert, char* buffer, int32_t size);
// Shows message `number` with its insert; answers the button (1 OK, 2 Cancel,
// 6 Yes, 7 No), 1 for KVX_MSG_NONE. `style` is 0.
int32_t ZekErrorMessage(KvxMapper* mapper, void* owner, int32_t number, int32_t style, const char* insert);
// Whether the go-to (index navigator) window is open: its window, or null.
int32_t ZekErrorSetGotoDlgStatus(KvxMapper* mapper, void* gotoWindow);

// ---------------------------------------------------------------- menus
// The menu service of the viewer: it keeps the library's own menu items
// (the debug menu while tracing) and the texts and check marks the viewer
// changes through it; the program reads them back to show them.
typedef struct KvxMenu KvxMenu;
KvxMenu* MenuNew(KvxMapper* mapper, void* window);
int32_t MenuBuildInitMenu(KvxMenu* menu);
// A new text for a command's item (an empty text keeps the resource's) and
// whether it shows; `flags` is 0. 1, or 0 for a null menu or text.
int32_t MenuModifyMenuItem(KvxMenu* menu, int32_t command, const char* text, int32_t visible, int32_t flags);
// Sets the check state (8 checked, 0 unchecked) of a command; 1, or 0 for a null menu.
int32_t MenuLookAndCheckMenuItem(KvxMenu* menu, int32_t command, int32_t state);
int32_t MenuAddDebugMenu(KvxMenu* menu);
int32_t MenuDisplayMenu(KvxMenu* menu, int32_t flags, void* frameMenu);
// What the program shows: the changed text of a command (null when
// unchanged), its check state (-1 when never set), whether the debug menu is on.
const char* MenuGetItemText(KvxMenu* menu, int32_t command);
int32_t MenuGetItemVisible(KvxMenu* menu, int32_t command);  // 1 unless an item was hidden
int32_t MenuGetCheckState(KvxMenu* menu, int32_t command);
int32_t MenuHasDebugMenu(KvxMenu* menu);
void MenuDelete(KvxMenu* menu);

// ---------------------------------------------------------------- notes
// Registers the notes window class (kvxwanmn); 1.
int32_t AnnotateInitClass(void* instance);

// The notes of one document, kept in a notes file: the file named, or else
// the document's own path (SetFilenameInDocSt) with ".not" appended. A note
// is a point of a page (twips) with its text. `share` is the viewer's table
// of KVX_NOTES_SHARE_SLOTS addresses of its live view values (borrowed; it
// must outlive the notes). AnnotateLoad answers null when the notes file
// cannot be read or is damaged, or the document has no path; the notes are
// freed by AnnotateClose. AnnotateSave writes the notes when they changed
// (through a new file that replaces the old one, mode 0600) and answers 0
// when that failed: the notes then stay as they are, and the user is told
// (message KVX_MSG_NOTES_NOT_SAVED with the notes file).
typedef struct KvxNotes KvxNotes;
enum { KVX_NOTES_SHARE_SLOTS = 22 };
// Notes shown while the sheet holds two or four pages: they belong to the first.
enum { KVX_MSG_NOTES_LAYOUT = 1211, KVX_MSG_NOTES_NOT_SAVED = 1212 };
KvxNotes* AnnotateLoad(void* instance, void* resources, KvxDocSt* docSt, KvxMapper* mapper, const AfpPortTable* ports,
                       const char* iniPath, const char* keyPath, const char* notesFile, void* const* share);
int32_t AnnotateSave(void* instance, KvxNotes* notes);
void AnnotateClose(void* instance, KvxNotes* notes);
// The notes of a page are the ones shown; 1, or 0 for null notes.
int32_t AnnotateShow(void* instance, KvxNotes* notes, int32_t page);
// A page from 0 adds a note at (x, y) of that page and makes it the current
// one; page -1 makes the first note current, -2 the last. The view values
// tell where the page lies in the window. Answers the current note's page,
// or -1 when there is none.
int32_t AnnotateOpen(void* instance, KvxNotes* notes, int32_t x, int32_t y, int32_t page, int32_t originX,
                     int32_t originY, int32_t zoomFactor, int32_t left, int32_t top, int32_t right, int32_t bottom);
// The last note on a page before `page`, or the first on a page after it,
// becomes the current one: its page, or -1 when there is none.
int32_t AnnotatePrev(KvxNotes* notes, int32_t page);
// Draws the notes of `page` on a printed sheet: `dc` is the printer's
// ostrell::gdi::DeviceContext (borrowed) mapped in page units (1/720 inch)
// from the page's top-left; each note is a framed box at its point holding
// its text, kept inside the paper (twips). The notes drawn.
int32_t AnnPageGDICalls(KvxNotes* notes, void* dc, int32_t page, int32_t paperHeight, int32_t paperWidth);
int32_t AnnotateNext(KvxNotes* notes, int32_t page);

// ---------------------------------------------------------------- index, lists
typedef struct KvxListEntry {
  const char* name;
  int32_t number;    // position in its list
  const void* item;  // the record the entry names (attribute, value, page group), else null
} KvxListEntry;

// A page that carries an index value: its index (0-based) and the next one.
typedef struct KvxPageRef {
  int32_t page;
  struct KvxPageRef* next;
} KvxPageRef;

// A value of an index attribute or of a selection attribute, in document
// order. Its name is in the attribute-values list (index attributes) or the
// selection-values list (selection attributes) at its name index; the entry
// of that list carries the value entry as its item.
typedef struct KvxIndexValue {
  uint16_t level;        // nesting depth of the page group it came from
  KvxPageRef* pages;     // the pages it marks; null for selection values
  int32_t nextName;      // the following entry's name index, -1 at the last
  struct KvxIndexValue* next;
} KvxIndexValue;

// Where an index attribute's values begin (INDEXSearchAttr).
typedef struct KvxAttrHead {
  int32_t firstName;
  KvxIndexValue* first;
} KvxAttrHead;

// An index attribute (the navigator's group), in the order of the
// attribute-names list, whose entry carries it as its item.
typedef struct KvxIndexGroup {
  int32_t nextName;  // the following attribute's name index, -1 at the last
  struct KvxIndexGroup* next;
} KvxIndexGroup;

// A selection attribute: a tag name of the named page groups. Its values
// are the distinct values the groups give it; `filter` (one of them, or null
// for any) narrows INDEXGrpSelect.
typedef struct KvxSelAttr {
  int32_t firstName;
  KvxIndexValue* first;
  KvxIndexValue* filter;
  struct KvxSelAttr* next;
} KvxSelAttr;

// A named page group of the page-group list, as its entry's item. `mark`
// equals the answer of the last INDEXGrpSelect when the group matched it.
typedef struct KvxPageGroup {
  uint16_t mark;
  int32_t firstPage, lastPage;  // 0-based; -1 when the group holds no page
} KvxPageGroup;

// The seven lists of an index; the second and the sixth stay empty here.
typedef struct KvxIndexLists {
  KvxList* attributeNames;
  KvxList* list2;
  KvxList* attributeValues;
  KvxList* pageGroups;
  KvxList* selectionAttributes;
  KvxList* list6;
  KvxList* selectionValues;
} KvxIndexLists;

KvxIndex* GetIndex(KvxMapper* mapper);
void DeleteIndex(KvxIndex* index);
int32_t INDEXClear(KvxIndex* index);
int32_t INDEXGetSLists(KvxIndex* index, KvxIndexLists* lists);
// Makes the page group of that exact name the selected one; 1, or 0 for an
// unknown group (an empty name clears the selection).
int32_t INDEXSetSelGrp(KvxIndex* index, const char* name);
KvxIndexGroup* INDEXGetAttrListPtr(KvxIndex* index);  // the first index attribute, or null
// The head of the values of the index attribute of that name; null when
// the name is no index attribute. Lives until INDEXClear.
KvxAttrHead* INDEXSearchAttr(KvxIndex* index, const char* name);
// Marks the page groups whose tags agree with the filter of every selection
// attribute (a group lacking a filtered attribute does not match); answers
// the mark, never 0, that the matching groups now carry.
uint16_t INDEXGrpSelect(KvxIndex* index);
// The 0-based page of the occurrence-th value named `value` (leading blanks
// ignored) of group `group`; -1 when none.
int32_t INDEXGetPageIndex(KvxIndex* index, const char* group, const char* value, int32_t occurrence);
KvxListEntry* LISTGet(KvxList* list, int32_t n);  // null past the end
const char* LISTGetName(KvxList* list, int32_t n);  // null past the end; starts LISTGetNextName there
const char* LISTGetNameFromP(KvxList* list, const void* entry);
int32_t LISTGetIndexFromP(KvxList* list, const void* entryOrItem);  // -1 when not in the list
const char* LISTGetNextName(KvxList* list);  // null after the last
// The entry after the one the last LISTGet or LISTGetNext gave; null at the end.
KvxListEntry* LISTGetNext(KvxList* list);
// The position of the occurrence-th (from 0) entry named exactly `name`; -1 when none.
int32_t LISTGetIndex2(KvxList* list, const char* name, int32_t occurrence);
// The entry named exactly `name`, or null; LISTGetIndexFromP gives its position.
KvxListEntry* LISTSearch(KvxList* list, const char* name);
// Adjusts the lists to the program's instance (0 the first); 1.
int32_t LLAdjust(int32_t instance);
// A list walked backwards from its newest entry: LLGet gives the entry n
// places before the newest (0 the newest) and makes it the current one;
// LLGetPrevious the one before the current one. Null past either end.
KvxListEntry* LLGet(KvxList* list, int32_t n);
KvxListEntry* LLGetPrevious(KvxList* list);

// ---------------------------------------------------------------- document state
// The callbacks the engine hands over; each gets `data` first.
typedef int32_t (*KvxDocStCallback)(void* data, int32_t value);
typedef struct AfpDocStCallbacks {
  void* data;
  KvxDocStCallback indexFound;  // (1) with the index flag, during the scan
  KvxDocStCallback pageFound;   // (2) once a page, during the scan
  KvxDocStCallback callback3, callback4, callback5, callback6, callback7;
} AfpDocStCallbacks;

// The stand-alone viewer's nine, which have other roles: 1 a page was
// positioned (flag: the count is exact), 2 progress, 3 index information
// was met, 4 whether to go on, 5 fixed, 6 the end of the document was
// reached, 7 the page count is known (count), 8 and 9 fixed. The viewer
// keeps one document, so its callbacks carry no data word. The record is
// handed to BDTSetDocStCallback like the engine's; its first word, which
// the viewer does not otherwise use, holds KVX_VIEWER_CALLBACKS so that the
// library tells the two apart (an engine's data word is a real address).
typedef int32_t (*WinvwDocStCallback)(int32_t value);
#define KVX_VIEWER_CALLBACKS ((const void*)(uintptr_t)1)
typedef struct WinvwDocStCallbacks {
  const void* kind;  // KVX_VIEWER_CALLBACKS
  WinvwDocStCallback slot[9];  // slot[0] is callback 1
} WinvwDocStCallbacks;
enum {
  KVX_CB_PAGE_POSITIONED = 1,
  KVX_CB_PROGRESS = 2,
  KVX_CB_INDEX_MET = 3,
  KVX_CB_GO_ON = 4,
  KVX_CB_END_REACHED = 6,
  KVX_CB_COUNT_KNOWN = 7
};

enum { KVX_MARK_NONE = 0x8000 };

// The link-mark record BDT_MRK_GetData hands out, one layout for the document
// engine and the stand-alone viewer alike. Every field is a terminated text,
// zero-filled to its size; the bytes before the first field are the library's.
//   22  target text    54 bytes
//   96  target file   256 bytes (empty: the target is in this document)
//  352  program       256 bytes
//  608  target page    32 bytes (decimal, from 1)
//  640  page name     256 bytes
// The engine reads the file at 96 and the page at 608; a reader that wants
// the other fields reads them at these offsets. A text too long for its field
// is cut at a whole UTF-8 character. The page is empty when the link names no
// page, or names one by a name this document does not hold. A record stays
// valid until the next conversion of the same document state.
enum {
  KVX_MARK_TEXT = 22,
  KVX_MARK_TEXT_SIZE = 54,
  KVX_MARK_FILE = 96,
  KVX_MARK_PROGRAM = 352,
  KVX_MARK_PAGE = 608,
  KVX_MARK_PAGE_NAME = 640,
  KVX_MARK_RECORD_SIZE = 896
};
// What BDT_MRK_QueryType tells of a mark: a link to another file or to a
// program, or a link inside this document.
enum { KVX_MARK_TYPE_OUTSIDE = 1, KVX_MARK_TYPE_INSIDE = 2 };

KvxDocSt* GetDocSt(KvxMapper* mapper);
void DeleteDocSt(KvxDocSt* docSt);
int32_t SetIndexInDocSt(KvxDocSt* docSt, KvxIndex* index);
// Six slots: page height, page width, intensity code (int32_t addresses),
// program folder, font folder (texts), TrueType-only flag (int32_t address;
// the engine hands five, and fonts come through one renderer either way, so
// the library reads no sixth slot).
int32_t BDTSetDocStAppData(KvxDocSt* docSt, void* const* appData);
// `callbacks` is an AfpDocStCallbacks or a WinvwDocStCallbacks (see above); copied.
int32_t BDTSetDocStCallback(KvxDocSt* docSt, const void* callbacks);
// The path of the document the state serves (for the library's messages); 1, or 0.
int32_t SetFilenameInDocSt(KvxDocSt* docSt, const char* path);
// Where the text converter finds its locale data; empty: the system's. 1, or 0.
int32_t BDT_IconvConfig(KvxDocSt* docSt, const char* path);
int32_t BDTSetODrv(KvxDocSt* docSt, KvxODrv* driver);
int32_t BDT_DOC_Init(KvxDocSt* docSt);
int32_t BDT_DOC_Term(KvxDocSt* docSt);
int32_t BDT_LMD_SetHExt(KvxDocSt* docSt, int32_t width);
int32_t BDT_LMD_SetVExt(KvxDocSt* docSt, int32_t height);
int32_t BDT_MED_Portrait(KvxDocSt* docSt, int32_t degrees);   // 0 or 180
int32_t BDT_MED_Landscape(KvxDocSt* docSt, int32_t degrees);  // 90 or 270
int32_t BDT_MED_SetExtent(KvxDocSt* docSt, int32_t height, int32_t width);
// Where the page's top-left corner lies, in the logical units of the device context.
int32_t BDT_MED_SetOrigin(KvxDocSt* docSt, int32_t x, int32_t y);
int32_t BDT_OBA_SetWidth(KvxDocSt* docSt, int32_t width);
int32_t BDT_OBA_SetDepth(KvxDocSt* docSt, int32_t depth);
int32_t BDT_OBA_Init(KvxDocSt* docSt);
// A mark near (x, y) (1/1440 inch); KVX_MARK_NONE when there is none.
uint32_t BDT_MRK_FindRotatedMark(KvxDocSt* docSt, int32_t x, int32_t y, int32_t tolerance);
uint32_t BDT_MRK_FindMark(KvxDocSt* docSt, int32_t x, int32_t y);  // no tolerance
const void* BDT_MRK_GetData(KvxDocSt* docSt, uint32_t mark);  // null for no mark
int32_t BDT_MRK_QueryType(KvxDocSt* docSt, uint32_t mark);     // 0 for no mark
int32_t FNT_SetUndefineCP(KvxDocSt* docSt, int32_t codePoint);  // shown for characters without a glyph

// ---------------------------------------------------------------- output drivers
// The slots of the application record (46 pointers) the drivers read. Number
// slots hold the address of an int32_t; the capture corners the address of a
// KvxPoint; the found list the address of the list's head pointer. The Windows
// driver keeps a converted page's text (for ODWTTProcessPos) only while the
// text-selection mode slot is non-zero or absent, a search captures found
// positions, or a highlight is on.
enum {
  KVX_APP_UNITS_PER_INCH = 0,
  KVX_APP_DEVICE_CONTEXT = 3,
  KVX_APP_PAGE_EXTENT_X = 6,
  KVX_APP_PAGE_EXTENT_Y = 7,
  KVX_APP_FIDELITY = 10,
  KVX_APP_CAPTURE_FIRST = 12,
  KVX_APP_CAPTURE_SECOND = 13,
  KVX_APP_INTENSITY = 14,
  KVX_APP_TEXT_TARGET = 17,
  KVX_APP_SELECTION_MODE = 18,
  KVX_APP_FIND_CAPTURE = 19,
  KVX_APP_PER_PAGE_FIND = 20,
  KVX_APP_FOUND_INDEX = 21,
  KVX_APP_FOUND_LIST = 22,
  KVX_APP_DBCS_TABLE = 40,  // the address of a `const signed char*` ODWInitDbcs sets
  KVX_APP_SLOTS = 46
};

typedef struct KvxPoint {
  int32_t x, y;
} KvxPoint;

// Where the ASCII driver writes a page's text instead of the clipboard.
typedef struct KvxTextTarget {
  KvxExtFile* file;
  int32_t page;
} KvxTextTarget;

// One occurrence of the searched text on the converted page; the first node
// carries the count of the list. Boxes are in logical units (1/720 inch of
// the page as shown), x and y in device pixels from the page's top-left.
typedef struct KvxFoundNode {
  struct KvxFoundNode* next;
  int32_t count;
  int32_t x, y;
  int32_t length;  // characters
  int32_t left, top, right, bottom;
} KvxFoundNode;

// Text selection phases of ODWTTProcessPos.
enum { KVX_TT_BEGIN = 0, KVX_TT_MOVE = 1, KVX_TT_END = 2 };
// The most characters a text buffer holds (it is a 64000-byte block with its terminator).
enum { KVX_TEXT_BUFFER_MAX = 63999 };

KvxODrv* GetWinODrv(KvxMapper* mapper);
void DeleteWinODrv(KvxODrv* driver);
int32_t ODWSetOdAppData(KvxODrv* driver, void* const* appData);  // KVX_APP_SLOTS pointers, borrowed
int32_t ODWSetGotoFile(KvxODrv* driver, int32_t on);
int32_t ODWSetDocSt(KvxODrv* driver, KvxDocSt* docSt);
int32_t ODWResetPalette(KvxODrv* driver);
int32_t ODWDeviceImaging(KvxODrv* driver, int32_t on);  // off: conversions draw nothing
int32_t ODWTTClear(KvxODrv* driver);
int32_t ODWTTProcessPos(KvxODrv* driver, int32_t x, int32_t y, int32_t phase);  // logical units
int32_t ODWTTDelete(KvxODrv* driver);
// The selected text (UTF-8, at most KVX_TEXT_BUFFER_MAX bytes cut at a whole
// character, terminated), to be freed with ODWFreeMem; null without a selection.
char* ODWTTGetTextBuffer(KvxODrv* driver);
void ODWFreeMem(KvxODrv* driver, void* memory);
// Points slot 40 at the driver's table of 384 entries, one for each byte
// value from -128 to 255: nonzero for a lead byte of a multi-byte character
// of the system's character set. 1, or 0 for a null driver.
enum { KVX_DBCS_TABLE_SIZE = 384 };
int32_t ODWInitDbcs(KvxODrv* driver);
// The country the system's locale names, as telephone codes (1 US and the
// default, 81 Japan, 82 Korea, 86 China, 88 Taiwan, 72 Israel, 73 Arab countries).
int32_t ODWGetCountryCode(KvxODrv* driver);
// dc is an ostrell::gdi::DeviceContext (borrowed), or null.
int32_t ODWSetDeviceContext(KvxODrv* driver, void* dc, int32_t printing);

KvxODrv* GetAscODrv(KvxMapper* mapper);
void DeleteAscODrv(KvxODrv* driver);
int32_t ODASetOdAppData(KvxODrv* driver, void* const* appData);
// Who takes the text a conversion copies (no text target in the record):
// the program's own clipboard, handed in once; null: the system clipboard.
// `writer` answers nonzero when the text was taken.
typedef int32_t (*KvxClipboardWriter)(const char* text);
void ODASetClipboardWriter(KvxClipboardWriter writer);

#ifdef __cplusplus
}
#endif
