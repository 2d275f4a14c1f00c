// What the field pages share: edits whose blanks are meaningful show each
// blank as the character 0x7F while the administrator types, and a new
// folder field starts with the range of its data type.
#pragma once

#include "tav/cs/wire/server_records.h"

class wxItemContainer;
class wxWindow;

inline constexpr char kAdmShownBlank = 0x7F;

// Run on every change of the edit: the first n characters with their blanks
// shown. An edit of 254 characters shows them only while it holds nothing
// but blanks.
void AdmEditShowBlanks(wxWindow* dialog, int editId, int n);

// The formats the lists of a date field offer: a date (kind 5) the date
// formats, a time (kind 8) the time formats, else the timestamp format.
inline constexpr const char* kAdmDateFormats[] = {"%m/%d/%y",  "%d/%m/%y",  "%f/%e/%y",  "%e/%f/%y", "%m-%d-%y",
                                                  "%d-%m-%y",  "%m%d%y",    "%m%d%Y",    "%y%m%d",   "%Y%m%d",
                                                  "%b %e, %Y", "%B %e, %Y", "%b %d, %Y", "%B %d, %Y", "%d%m"};
void AdmFillDateFormats(wxItemContainer* list, int kind);

// The qualifiers of the date and time types.
bool AdmIsDateQual(char qual);
// The range, default values and date default a new folder field of its type
// and qualifier starts with; a string field searches with wildcards.
void AdmSetNewFieldRange(QvrFolderField& field);
