// A small document engine for tests of the view, the thumbnails and the
// folder window. A document is a list of pages; page n is painted white with
// n black marks in a row at the top left (as many as fit) and its text below
// them, so a test can tell the page by its pixels. Every slot of the table is
// filled: routines of its own where it has something to do, the shared stubs
// elsewhere. As a real engine does, Open reads the record's dataPath and puts
// its handle into the record's engineHandle; every other routine finds the
// document through that handle, so a view that swaps segment handles in the
// record is served the segment it put there.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tav/gui/engines/iface/doc_engine.h"

namespace ostrell::test {

// Geometry of the page marks, in pixels of an unmapped device context.
inline constexpr int kTestMarkLeft = 4;
inline constexpr int kTestMarkTop = 4;
inline constexpr int kTestMarkSize = 8;
inline constexpr int kTestMarkStep = 12;

// What the engine keeps of one opened document; scroll positions in percent.
struct TestEngineDocument {
  std::vector<std::string> pages;  // the text of each page
  int currentPage = 1;
  int vertical = 0;
  int horizontal = 0;
  int zoom = 100;
  int width = 0;
  int height = 0;
  bool fileOpen = true;
  bool highlight = false;
};

// The create and release routines to bind for any viewer letter.
DocEngineTable* TestEngine_Create();
void TestEngine_Release();
// Binds the test engine for the viewer letters A, L, P and T.
void TestEngine_BindAll();

// Pages of a data file are separated by form feeds. Open reads the file the
// resolver names, else the record's dataPath; with neither it makes pages
// "Page 1" .. "Page n" of the default count (3). A file that cannot be read
// fails the Open.
void TestEngine_SetPathResolver(std::function<std::string(GuiDocView*)> resolver);
void TestEngine_SetDefaultPageCount(int pages);
// What GetPageCount answers whatever the document holds (-1: the real count).
void TestEngine_SetReportedPageCount(int pages);
// Answers of MouseDown (nonzero: a selection started) and MouseDoubleClick
// (a DocDoubleClick value and its out value).
void TestEngine_SetMouseAnswers(int mouseDown, int doubleClick, int doubleClickValue);

// The document whose handle doc holds (null when none); valid until its Close.
TestEngineDocument* TestEngine_Document(GuiDocView* doc);
// How often the engine's own routine of a slot ran (stubs are not counted).
int TestEngine_Calls(DocEngineSlot slot);
// Forgets documents, counts, resolver, page counts and mouse answers.
void TestEngine_Reset();

}  // namespace ostrell::test
