// The record that binds a retrieved document to its window, its temporary
// files and its engine handles. Every engine operation takes it first.
//
// One record per document window; the print queue embeds one per print job.
// Records that show the same retrieved data (a second window of one document,
// a print job made from an open document) share the segment tables, the
// mutex and the item list: the files are deleted only when the last of them
// is released.
//
// Segment tables: entry i lies in block i / kGuiSegBlockSize at slot
// i % kGuiSegBlockSize. Blocks other than the first are allocated, zero-filled,
// when an entry of them is first stored; the last block holds lastBlockSize
// entries.
#pragma once

#include <cstdint>

struct QvrOpenDoc;
struct QvrOsMutex;
class wxWindow;

inline constexpr int32_t kGuiSegBlockSize = 16000;
// Room for any path the system allows: a client folder deep among the
// user's folders gives data file paths far longer than 255 bytes, and a path
// cut short names a file that is not the document's.
inline constexpr int32_t kGuiDocPathSize = 4096;

// A node of a record's item list; data is freed with the node when ownsData.
struct GuiDocItem {
  GuiDocItem* next;
  int32_t ownsData;
  void* data;
};

// Shared by all records that share the segment tables.
struct GuiDocItemList {
  int32_t flag;
  int32_t count;
  int32_t secondCount;
  GuiDocItem* head;
  GuiDocItem* tail;
};

struct GuiDocView {
  QvrOpenDoc* document;  // its user-data word points back here while the window exists
  wxWindow* frame;       // the document's MDI child frame; null until the window is made
  wxWindow* view;        // the CQvrView; the client casts it back
  void* engineHandle;    // the engine's handle of the loaded segment
  char* dataPath;        // kGuiDocPathSize characters: the data file of the loaded segment
  char* title;           // heap copy of the hit line ("--> " in front for a find-all listing)
  QvrOsMutex* mutex;     // guards the segment tables; shared with them
  int32_t blockCount;
  int32_t lastBlockSize;
  char*** segmentPaths;    // blocks of heap path copies; entry 0 is the data file
  void*** segmentHandles;  // blocks of engine handles; null until the view makes it
  GuiDocItemList* itemList;
  int32_t deleteFiles;  // the files of the segment table are this record's to delete
  int32_t created;      // the document window was made
  int32_t listing;      // the window shows a find-all listing
  int32_t appGroupId;
  int32_t appId;
};

// GuiSegBlock and GuiSegSlot (gui_globals.h) place an entry in the tables.
