// Routines every sheet, search dialog and report of the administration
// client shares: checking and converting what the administrator typed, the
// search operators, the rules for field and object names, the IN lists that
// name a user with his groups, the mapping of server and client-services
// results to numbered messages, and the message boxes.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/wire/qvrsession.h"
#include "tav/gui/env/message.h"

// ---- The current category ---------------------------------------------------

// AdmCategory: the image number of the selected tree item while it is a
// category item (0 to 8), -1 while the root, a server or the distribution
// parent is selected.
enum AdmCategory : int {
  kAdmNoCategory = -1,
  kAdmUsers = 0,
  kAdmGroups = 1,
  kAdmApplications = 2,
  kAdmApplGroups = 3,
  kAdmStorageSets = 4,
  kAdmFolders = 5,
  kAdmPrinters = 6,
  kAdmDistribDefs = 7,
  kAdmDistribGroups = 8,
  kAdmCategoryCount = 9
};
int& AdmCurrentCategory();

// ---- Text and values ----------------------------------------------------------

// 1 when the text is not empty and holds blanks only.
int AdmIsBlank(const char* text);
// The two texts are equal byte by byte but for the case of their letters.
bool AdmSameIgnoringCase(std::string_view a, std::string_view b);
// In place: mode 0 the leading run of c, 1 the trailing run, 3 both, 2 every c
// outside single-quoted stretches (an unclosed stretch runs to the end).
void AdmStripChar(char* text, int mode, char c);
std::string AdmStripChar(std::string_view text, int mode, char c);
void AdmDelToBlank(char* text);
void AdmBlankToDel(char* text);

// 0 valid, 1 invalid. An empty text stores the default. A text longer than
// the work buffer of its kind (11 characters for a long, 7 for a short, 23 for
// a 64-bit value, 19 for a double) is invalid and stores the default. The
// text is cut of blanks; characters after the number make it invalid, while
// the value converted so far is stored.
inline constexpr size_t kAdmLongBuffer = 11;
inline constexpr size_t kAdmShortBuffer = 7;
inline constexpr size_t kAdmInt64Buffer = 23;
inline constexpr size_t kAdmDoubleBuffer = 19;
int AdmParseLong(const char* text, int32_t* out, int32_t def);
int AdmParseShort(const char* text, int32_t* out, int32_t def);
int AdmParseInt64(const char* text, int64_t* out, int64_t def);
int AdmParseDouble(const char* text, double* out, double def);

// ---- Search operators ------------------------------------------------------------

struct AdmSearchOp {
  int index;
  int labelText;
  int chooserButton;
};
inline constexpr AdmSearchOp AdmSearchOps[8] = {{0, 63319, 1035}, {1, 63320, 1039}, {2, 63321, 1040},
                                                {3, 63323, 1037}, {4, 63324, 1043}, {5, 63325, 1038},
                                                {6, 63327, 1036}, {7, 63329, 1044}};
// 1 when text satisfies the operator against pattern; 0 otherwise and for an unknown operator.
int AdmCompareOp(const char* text, const char* pattern, int op);

// ---- Names -------------------------------------------------------------------------

extern const char* const AdmReservedWords[];
extern const size_t AdmReservedWordCount;
int AdmIsValidDbFieldName(const char* name);
// 1 when the text holds none of " [ ] % _ ' and, for kinds 0 and 1 (user
// ids and group names), neither + nor *.
int AdmHasNoSpecialChars(const char* text, int kind);
// 1 when the server measures the text at most maximum bytes in its code page.
int AdmTextFitsServer(QvrSession* session, const char* text, int32_t maximum);
// 1 when the text also fits a field of maximum bytes whole: the sheets keep
// their texts in fields of that size, and the edit controls count characters,
// so a text of letters that take several bytes may be longer than its field.
int AdmTextFitsField(QvrSession* session, const char* text, int32_t maximum);
// The text cut to at most maximum bytes, never inside a character.
std::string AdmCutText(std::string_view text, size_t maximum);
// Index 0 to 13 of a field type and qualifier, or -1.
int AdmFieldTypeIndex(char type, char qualifier);

// ---- Id lists ------------------------------------------------------------------------

// " IN( id[,gid...] )" for a list-box line: a user id line takes the user's
// groups from the selected server's caches; a line starting with '+' names a
// group, which stands alone. "" for an empty line; "!BAD!" when the user's
// groups cannot be loaded (the message was shown).
std::string AdmBuildIdInList(const char* selection, int32_t id);
inline constexpr const char* kAdmBadInList = "!BAD!";
// 1 when idText equals a member of a list "IN (a,b,...)".
int AdmIdInList(const char* idText, const char* listText);

// ---- Results to messages ----------------------------------------------------------

// 0 for rc 0; else the message of the result and 1. Results 2 and 15 log the
// selected server off. Without a session the selected server's is used.
int AdmCheckServerRc(QvrReqRc rc, const char* name, int messageFor5, int messageFor11, QvrSession* session = nullptr);
// 0 nothing to report, 2 quiet failure or cancellation, 3 error shown.
int AdmCheckCsResult(QvrResult result);
// What the reason of an error result asks of the result checks: its
// message (no memory, no server, not processed, unknown) or none.
enum class AdmCsErrorKind { kNoMemory, kNoServer, kQuiet, kNotProcessed, kUnknown };
AdmCsErrorKind AdmCsErrorKindOf(int32_t reason);

// What the two checks need of the server tree; the tree fills them.
struct AdmTreeAccess {
  // The session of the selected server, or null.
  QvrSession* (*selectedSession)() = nullptr;
  QvrHandle* (*selectedHandle)() = nullptr;
  // Logs the selected server off (its item shows it logged off).
  void (*logoffSelected)() = nullptr;
};
AdmTreeAccess& AdmTree();

// ---- Messages ------------------------------------------------------------------------

inline constexpr int kAdmTextBufferSize = 500;
inline constexpr int kAdmWorkBufferSize = 700;
const char* AdmLoadText(int textId);
// Up to three inserts; the box's button.
int AdmShowError(int textId, std::initializer_list<GuiMsgArg> args = {});
const char* AdmFormatMessage(int textId, std::initializer_list<GuiMsgArg> args = {});
char* AdmWorkBuffer();
int AdmAskYesNo(int textId, std::initializer_list<GuiMsgArg> args, bool defaultSecond);
class wxWindow;
void AdmShowFieldError(wxWindow* window, int textId, GuiMsgArg insert, int controlId);
// The numbered error with inserts %1 and %3 (%2 empty), then the focus on
// the window's control; the window that had the focus before.
wxWindow* AdmShowFieldError2(wxWindow* window, int textId, const char* insert1, const char* insert3, int controlId);

// ---- Windows ---------------------------------------------------------------------------

// Each of the menu items 57665 of the first submenu and 57667, 57664 of the
// fourth is taken as a template whose %1 is the title.
class wxMenuBar;
void AdmSetMenuProductName(wxMenuBar* menus, const std::string& title);
void AdmSetDialogBackground(uint32_t colour);

// The width of the text in the device context plus the margin; when it is
// wider than the widest so far it becomes the widest and the list box's
// horizontal extent.
class wxListBox;
class wxDC;
void AdmListBoxFitText(wxListBox* list, int* widest, const char* text, wxDC& dc, int margin);
// The widest of all item texts (each taken up to 535 characters) plus the
// margin; an empty list box is reset to no content and an extent of 0.
void AdmListBoxFitAll(wxListBox* list, int* widest, wxDC& dc, int margin);
inline constexpr size_t kAdmListBoxItemMax = 535;
// The same, measured in the list box's own font: what a page does each time
// it adds to or removes from one of its lists.
void AdmListBoxFitText(wxListBox* list, int* widest, const char* text, int margin);
void AdmListBoxFitAll(wxListBox* list, int* widest, int margin);

// Widens a property sheet until every page's tab shows at once: GTK hides the
// tabs that do not fit behind scroll arrows, where no click reaches them.
class wxWindow;
void AdmFitSheetToTabs(wxWindow* sheet);
// The horizontal extent the fit routines gave the list box (0 before any).
int AdmListBoxExtent(wxListBox* list);
uint32_t AdmDialogBackground();

// For the yield callbacks of long server runs that a dialog shows: handles
// one waiting event of the display. -1 when none was waiting; 0 when it was a
// key the dialog handles itself (the run then lets the dialog act on it);
// 1 otherwise.
int AdmDispatchDisplayEvent(wxWindow* dialog);
// The whole yield of such a run: one waiting event of the display as above,
// else what the program posted to itself (1). 0 without the dialog, with
// nothing waiting, or for the dialog's own key.
int AdmYieldToDialog(wxWindow* dialog);

// Tells that an icon of the program's resources did not load: the program
// cannot go on without them.
void AdmShowIconMissing();
