// What the object sheets share when they start: the caption that names the
// mode, the name of the object the list has selected, and showing the sheet.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class wxWindow;
struct AdmServerNode;
namespace ostrell::ui {
class PropertySheet;
}

// The caption text with %1 the mode's word: "Add" (add and copy), "Update"
// or "View".
std::string AdmSheetCaption(int captionText, int mode);

// The first selected row's name in the object list, at most limit
// characters; "" when no row is selected.
std::string AdmSelectedRowName(size_t limit);

// The object list after a sheet added an object: its row at the end, marked
// as the one last added; after it updated one: the selected row's name and
// description where they changed.
void AdmListAddedObject(const char* name, int image, const char* description);
void AdmListUpdatedObject(bool nameChanged, const char* name, bool descriptionChanged, const char* description);
// Whether a row of the object list other than the object's own (in update
// mode the first selected row) has the name, case aside.
bool AdmListNameTaken(const std::string& name, bool updating);

// The object a sheet shows, read from the node's server under the busy
// text: false without a session or when load failed.
bool AdmLoadSheetObject(const AdmServerNode* node, int busyText, const std::function<bool()>& load);

// Shows an object's created property sheet until it ends; its result. OK
// alone ends it (Apply would leave it open on an object whose rows were
// already sent), Enter in an edit is OK as in every dialog of the program,
// and the control firstFocus answers takes the focus once the sheet is up
// (before, GTK gives it to the tabs).
int AdmShowObjectSheet(ostrell::ui::PropertySheet* sheet, const std::function<wxWindow*()>& firstFocus);
// The whole run of an object's sheet: shown as above when its object loaded
// and the sheet was created, then destroyed; its result, 0 when not shown.
int AdmRunObjectSheet(ostrell::ui::PropertySheet* sheet, bool loaded, const std::function<wxWindow*()>& firstFocus);

// Shows a created sheet whose OK sends all its pages hold, once, until it
// ends; its result. Apply is hidden: it would send the pending lists again.
int AdmShowSheetOkOnly(ostrell::ui::PropertySheet* sheet);

// Puts the arrows of a number field at the number the field shows (when it
// shows one): the arrows count from their own position, and a field filled
// from code does not tell them, so a click would start from a stale number.
void AdmSyncSpin(wxWindow* spin, const std::string& fieldText);
