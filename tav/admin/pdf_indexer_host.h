// What the PDF indexer's definition dialogs and its parameter sheet ask of
// the indexer window that runs them: the page window whose selection they
// turn into definitions, finding the page of a trigger's document, moving
// to a field's page, and keeping the definition list and the definitions
// shown on the page current after a change.
#pragma once

class CPdfPageWnd;
class wxWindow;

class PdfIndexerHost {
 public:
  virtual ~PdfIndexerHost() = default;
  // The parent of the dialogs.
  virtual wxWindow* HostWindow() = 0;
  virtual CPdfPageWnd* PageWindow() = 0;
  // The page, searching from fromPage, where trigger (0-based) stands in its
  // document; fromPage itself when no other page has it.
  virtual int FindTriggerPage(int trigger, int fromPage) = 0;
  // Goes to the page of field (0-based) in the located document and shows it.
  virtual void ShowFieldPage(int field) = 0;
  // The definition list window, when it is open: trigger (0-based) added; a
  // list filled anew or an entry (0-based) removed, kind 0 triggers, 1
  // fields, 2 indexes.
  virtual void ListTriggerAdded(int trigger) = 0;
  virtual void ListRefill(int kind) = 0;
  virtual void ListEntryRemoved(int kind, int number) = 0;
  // The index (0-based) selected in the list window, -1 for none.
  virtual int ListSelectedIndex() = 0;
  // In display mode: the definitions of the page shown anew.
  virtual void RefreshDefinitions() = 0;
};

// The modal dialogs; the caller sets the dialog's mode and target in
// AdmPdfState() first. Each answers how it ended (wxID_OK or wxID_CANCEL).
int AdmPdfRunTriggerDialog(PdfIndexerHost& host);
int AdmPdfRunFieldDialog(PdfIndexerHost& host);
int AdmPdfRunIndexDialog(PdfIndexerHost& host);
// The general parameters (COORDINATES, INDEXSTARTBY, FONTLIB, TEMPDIR).
int AdmPdfRunParameterSheet(PdfIndexerHost& host);
