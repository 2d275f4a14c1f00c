// What the indexer parameter sheet and the field sheets need of the
// graphical line-data indexer window: its sample page (the user's
// selections, page and record counts), its process-wide values (page-limit
// choice, search direction, transaction field) and the operations with
// which the sheets hand their changes back (indexes made for new fields,
// the list window, the highlight areas). The window implements the class
// and names itself with AdmIndexerWindow() from its constructor to its
// close; the sheets run without a window too, and then keep to the state.
//
// GUI thread only, like the indexer state.
#pragma once

#include <string>
#include <vector>

#include "tav/admin/sample_page.h"

class wxWindow;

class AdmIndexerWindowLink {
 public:
  virtual ~AdmIndexerWindowLink() = default;

  // The window the sheets centre on and are owned by.
  virtual wxWindow* Window() = 0;

  // ---- The sample page ------------------------------------------------------------
  // The current selections and areas of the sample window, in its order.
  virtual std::vector<SampleSelection> Selections() = 0;
  // The page shown, from 1; 0 without a sample.
  virtual int CurrentPage() = 0;
  // The number of records on the page; -1 when there is no such page.
  virtual int PageRecordCount(int page) = 0;
  // Replaces the selections (marked areas in area mode).
  virtual void SetSelections(const std::vector<SampleSelection>& selections) = 0;

  // ---- Locating --------------------------------------------------------------------------
  // The record distance of the window's selection record from trigger
  // `trigger` (0..7) as decimal text; empty when the trigger was not found.
  virtual std::string GetTriggerDistance(int trigger) = 0;
  // 1 forward, 0 backward: the direction floating triggers are searched in.
  virtual void SetSearchDirection(int direction) = 0;
  virtual bool ShowDefinitionsMode() = 0;
  virtual void BuildDefinitionHighlights() = 0;

  // ---- Fields and indexes ----------------------------------------------------------
  // True while the window defines database fields (no application group).
  virtual bool DefinesDatabaseFields() = 0;
  virtual void AddIndexForField(int field) = 0;
  virtual void RemoveIndexForField(int field) = 0;
  // The list window's field list built again, and one field line removed.
  virtual void RefillFieldList() = 0;
  virtual void RemoveFieldLine(int field) = 0;
  // The one transaction field: whether it exists, and its start columns.
  virtual void SetTransactionFieldExists(bool exists) = 0;
  virtual void SetTransactionStartColumns(const std::vector<int>& columns) = 0;

  // ---- The parameter sheet ----------------------------------------------------------
  // Control ids 2124 (whole sample) or 2125 (first n pages).
  virtual int PreviousPageLimitChoice() = 0;
  virtual void SetPreviousPageLimitChoice(int choice) = 0;
  virtual void SetPageLimitChoice(int choice) = 0;
  // The sample's page limit, 0 for the whole sample.
  virtual int PageLimit() = 0;
  virtual void SetPageLimit(int pages) = 0;
  virtual void SetReopenNeeded(bool needed) = 0;
  // True while the sheet runs as part of the window's opening.
  virtual bool InitialSetup() = 0;
  virtual void ReadSampleParms() = 0;
  virtual void SetDataCodePage(int codePage) = 0;
  virtual void RefreshTexts() = 0;
  virtual void ApplyParameters() = 0;
};

// The open indexer window, or null.
AdmIndexerWindowLink*& AdmIndexerWindow();

// True when the text's first `length` characters do not fit the mask: '#' a
// digit, '%' a blank or a digit, '=' anything, '@' a letter, '^' anything but
// a blank, a user mask's symbol a character of that mask or itself, any
// other character itself. A text shorter than the length is padded with nothing:
// its missing characters fit only '='.
bool AdmMaskMismatch(const char* text, int length, const char* mask);
// The mask proposed for the texts: per position the first of '@', '#', '^',
// '%', '=' that fits every text there; '=' where some text is too short.
std::string AdmProposeMask(const std::vector<std::string>& texts, int length);
