// The client's own wait around an engine creation: the busy cursor and one
// status text while the create routine runs, both gone afterwards.
#include <wx/utils.h>

#include <gtest/gtest.h>

#include "tav/gui/engines/iface/doc_engine.h"
#include "tav/gui/env/globals.h"
#include "tests/support/gui/gui_test.h"

namespace {

size_t statusDepthAtStart = 0;
bool busyDuringCreation = false;
size_t statusDepthDuringCreation = 0;
DocEngineTable table{};

DocEngineTable* observingCreate() {
  busyDuringCreation = wxIsBusy();
  statusDepthDuringCreation = GuiGlobals().statusStack.size();
  return &table;
}

class EngineWaitTest : public ostrell::test::GuiTest {};

TEST_F(EngineWaitTest, TheClientWaitSurroundsOnlyTheCreation) {
  GuiReleaseDocumentEngines();
  GuiSetDocumentEngineWait(nullptr);
  ASSERT_TRUE(GuiBindDocumentEngine('T', observingCreate, nullptr));
  statusDepthAtStart = GuiGlobals().statusStack.size();
  ASSERT_FALSE(wxIsBusy());

  EXPECT_TRUE(GuiGetDocumentEngine('T', true));
  EXPECT_TRUE(busyDuringCreation);
  EXPECT_EQ(statusDepthDuringCreation, statusDepthAtStart + 1);
  EXPECT_FALSE(wxIsBusy());
  EXPECT_EQ(GuiGlobals().statusStack.size(), statusDepthAtStart);
  GuiReleaseDocumentEngines();
}

}  // namespace
