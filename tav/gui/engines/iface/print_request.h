// What one press of the print dialog's OK asks for, and the jobs it makes.
//
// The dialog fills one PrintRequest and queues one PrintJob per document;
// the print worker takes the jobs one at a time and hands the request to
// the engines' PrintPage. The engines only read the request and the ranges.
//
// Text fields are fixed arrays with room for their terminator, as the
// request is copied whole between the dialog, the queue and the worker.
#pragma once

#include <cstdint>
#include <vector>

#include "tav/gui/engines/iface/gui_docview.h"

struct QvrHit;
struct PrintOverlay;

// A page range of the page selection: absolute pages of the whole document,
// from 1, inclusive; chained both ways, sorted and merged by the page
// selection.
struct PrintPageRange {
  int32_t first;
  int32_t last;
  PrintPageRange* previous;
  PrintPageRange* next;
};

// The print orientations of a request.
namespace PrintOrientation {
inline constexpr int32_t AsEachPage = 0;
inline constexpr int32_t Portrait = 1;
inline constexpr int32_t Landscape = 2;
inline constexpr int32_t AsPrinter = 3;
}  // namespace PrintOrientation

struct PrintRequest {
  char server[257];
  char user[21];
  char password[21];  // never written to a log, a file or the queue dialog
  char directory[256];
  char protocol;  // the logon's protocol letter: 'L', 'T' or 'S'
  uint16_t port;
  char folder[62];
  int32_t localPrint;  // 1: a printer of the print layer; 0: a printer port
  int32_t windowsLogon;
  char fidelity;     // the text-fidelity letter for SetTextFidelity
  int32_t orientation;  // PrintOrientation
  char pageKind;     // 'A' all pages, 'S' the listed ranges
  PrintPageRange* ranges;
  PrintOverlay* overlay;
  char printer[256];
  char driver[256];
  std::vector<uint8_t> devMode;  // the request's own copy of the printer's settings record
  char portName[50];
  char queuedAt[50];
  int32_t copies;  // 1..100
  int32_t copyGroup;
  double marginTop, marginBottom, marginLeft, marginRight;  // inches
  void* imageJob;  // the image library's print job, for image documents
};

// One document to print; made by the print dialog, freed by the worker.
struct PrintJob {
  PrintRequest* request;  // shared by every job of one OK
  char title[200];
  int32_t cancelled;
  int32_t needsRetrieval;  // 1: made from a hit, the worker retrieves it
  int32_t state;           // 0 while the worker retrieves, 1 otherwise
  int32_t hasLineFont;
  GuiDocView docView;
  // For a job made from the open document: its own copy of the leading part
  // of the document record (the worker never reaches into the view's).
  std::vector<uint8_t> docCopy;
  std::vector<uint8_t> fieldEntries;  // at most 31 field-layout entries
  QvrHit* hit;                        // a copy, for a job made from a hit
  std::vector<uint8_t> lineFont;      // the 60-byte font record of the line engine
  PrintJob* previous;
  PrintJob* next;
};
