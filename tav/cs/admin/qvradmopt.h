// The option-text keys that only administration edits: the line-data keys
// of "@_FIXED_@", the page identifier, the post-processing commands, the
// field-extraction sections and the local print overlays; and the temporary
// file of the change reports.
//
// Every setter stores through QvrOpt_SetValue, so an existing key is
// replaced in place and a new one goes directly after its section header
// (a missing section is appended); the text grows as needed. A setter
// answers 0, or 6 when a value, key or section name it would store holds a
// CR or LF: such a value would add lines, and so keys, to the option text.
// Nothing is changed then.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tav/cs/opt/qvropt.h"

// ---- "@_FIXED_@" ------------------------------------------------------------

// Code-to-word keys: a code the table lacks writes the first word.
int QvrOpt_SetCarriageControl(std::string& text, int32_t code);  // CC: NONE ANSI MACH
int QvrOpt_SetShiftMode(std::string& text, int32_t code);        // PR: NONE SOSI1 SOSI2 SOSI3
int QvrOpt_SetRecordFormat(std::string& text, int32_t code);     // RECFM: F V D
int QvrOpt_SetOrientation(std::string& text, int32_t code);      // ORIENT: 0 90 180 270
int QvrOpt_SetPrintPages(std::string& text, int32_t code);       // PAGES: 1 CUR, 0 ALL, 2 SEL; else CUR
// The low 8 bits as an unsigned decimal.
int QvrOpt_SetTrc(std::string& text, int32_t byte);
int QvrOpt_SetIndexerSynch(std::string& text, int32_t byte);     // VORNSYNCH
int QvrOpt_SetCodePage(std::string& text, int32_t value);        // CDPG
int QvrOpt_SetLineCount(std::string& text, int32_t value);       // LNCT
int QvrOpt_SetRecordLength(std::string& text, int32_t value);    // LRECL
int QvrOpt_SetPageHeaderRows(std::string& text, int32_t value);  // PAGEHDRROWS
int QvrOpt_SetFieldHeaderRows(std::string& text, int32_t value); // FLDHDRROWS
int QvrOpt_SetValueRow(std::string& text, int32_t value);        // VALROW
int QvrOpt_SetValueColumn(std::string& text, int32_t value);     // VALCOL
int QvrOpt_SetPageWidth(std::string& text, float value);         // PWIDTH, "%.2f"
int QvrOpt_SetPageLength(std::string& text, float value);        // PLENGTH, "%.2f"
int QvrOpt_SetRecordDelimiter(std::string& text, std::string_view value);     // RECDELIM
int QvrOpt_SetFileExtension(std::string& text, std::string_view value);       // EXTENSION, first 20
int QvrOpt_SetPrintOptions(std::string& text, std::string_view value);        // PRTOPT, first 1024
int QvrOpt_SetValueText(std::string& text, std::string_view value);           // VALVALUE, first 8
int QvrOpt_SetServerPrintOptions(std::string& text, std::string_view value);  // SRVR_PAGEWRIGHT
int QvrOpt_SetAfpToLineCommand(std::string& text, std::string_view value);    // AFP2LINE_CMD
// Removes FLD01, FLD02, ... up to the first number missing, then writes
// FLD01 to FLD<count> ("%d,%d,%s,%s"), each directly after the header, so
// that the last layout stands first.
int QvrOpt_SetFieldLayouts(std::string& text, int count, const QvrFieldLayout* layouts);
// VORNSYNCH as a decimal (up to its first non-digit); 1 when missing.
int32_t QvrOpt_GetIndexerSynch(const char* text);

// ---- Other sections ----------------------------------------------------------

int QvrOpt_SetPageId(std::string& text, int32_t id);  // "@_PageIdentifier_@" PageId
int QvrOpt_SetPostProcessCommands(std::string& text, std::string_view commands);  // PostProcess Commands
std::optional<std::string> QvrOpt_GetPostProcessCommands(const char* text);
// FieldName, StripChars, LeadingCharsToRemove, TrailingCharsToRemove,
// DateFormat, DefaultValue and DivideBy (0 written as 1) in the section.
int QvrOpt_SetFieldExtraction(std::string& text, std::string_view section, const QvrFieldExtraction& rules);
// n 0 removes the section "_LOCAL_PRINT_OVERLAY_"; any other n writes
// IMAGE_OVERLAY_NAME_<n> and IMAGE_OVERLAY_FILE_<n> in it.
int QvrOpt_SetPrintOverlay(std::string& text, std::string_view name, std::string_view file, int n);

// ---- Temporary files -------------------------------------------------------------

// Creates a new empty file (O_CREAT|O_EXCL, mode 0600) named after the prefix
// in the folder (no folder, or one that is not a directory: $TMPDIR, else
// /tmp) and answers its name in a new malloc'd buffer that the caller frees;
// the caller opens that very file. NULL when the prefix holds a '/' or
// nothing could be created.
extern "C" char* QvrOs_TempFileName(const char* folder, const char* prefix);
