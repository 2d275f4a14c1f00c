// Choice of a document engine by viewer letter: one engine per process for
// A, L and T, one per thread for P, created once under the engine mutex with
// the wait text around the creation only.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tav/gui/engines/iface/doc_engine.h"

namespace {

struct Recorder {
  std::map<char, int> created;
  std::vector<std::pair<bool, int>> waits;  // begin or end, text
  int waitDepth = 0;
  bool createdOutsideWait = false;
  std::string released;
  bool failCreation = false;
};
Recorder rec;

// Two tables per letter, so a second creation (the PDF engine of another
// thread) is told from the first.
DocEngineTable tables[2][128];

template <char Letter>
DocEngineTable* countingCreate() {
  if (rec.waitDepth == 0) rec.createdOutsideWait = true;
  int n = rec.created[Letter]++;
  if (rec.failCreation) return nullptr;
  return &tables[n % 2][static_cast<unsigned char>(Letter)];
}

template <char Letter>
void recordingRelease() {
  rec.released += Letter;
}

void recordWait(bool begin, int textId) {
  rec.waits.emplace_back(begin, textId);
  rec.waitDepth += begin ? 1 : -1;
}

class EngineSelection : public ::testing::Test {
 protected:
  void SetUp() override {
    GuiReleaseDocumentEngines();
    rec = Recorder{};
    ASSERT_TRUE(GuiBindDocumentEngine('A', countingCreate<'A'>, recordingRelease<'A'>));
    ASSERT_TRUE(GuiBindDocumentEngine('L', countingCreate<'L'>, recordingRelease<'L'>));
    ASSERT_TRUE(GuiBindDocumentEngine('P', countingCreate<'P'>, recordingRelease<'P'>));
    ASSERT_TRUE(GuiBindDocumentEngine('T', countingCreate<'T'>, recordingRelease<'T'>));
    GuiSetDocumentEngineWait(recordWait);
  }
  void TearDown() override {
    GuiReleaseDocumentEngines();
    GuiSetDocumentEngineWait(nullptr);
  }
};

TEST_F(EngineSelection, EngineLettersAreCreatedOnceInsideTheWait) {
  for (char letter : {'A', 'L', 'P', 'T'}) {
    SCOPED_TRACE(letter);
    rec.waits.clear();
    EXPECT_EQ(GuiDocumentEngineTable(letter), nullptr);
    EXPECT_TRUE(GuiGetDocumentEngine(letter, true));
    EXPECT_EQ(rec.created[letter], 1);
    EXPECT_EQ(GuiDocumentEngineTable(letter), &tables[0][static_cast<unsigned char>(letter)]);
    EXPECT_EQ(rec.waits, (std::vector<std::pair<bool, int>>{{true, 9212}, {false, 9212}}));

    // The second request finds the engine: nothing is created, no wait shows.
    rec.waits.clear();
    EXPECT_TRUE(GuiGetDocumentEngine(letter, true));
    EXPECT_EQ(rec.created[letter], 1);
    EXPECT_TRUE(rec.waits.empty());
  }
  EXPECT_FALSE(rec.createdOutsideWait);
}

TEST_F(EngineSelection, OtherLettersAnswerFalseAndCreateNothing) {
  for (char letter : {'U', 'N', 'a', 'l', 'X', ' ', '\0', '\xC4'}) {
    SCOPED_TRACE(static_cast<int>(letter));
    EXPECT_FALSE(GuiGetDocumentEngine(letter, true));
    EXPECT_EQ(GuiDocumentEngineTable(letter), nullptr);
    EXPECT_FALSE(GuiBindDocumentEngine(letter, countingCreate<'X'>, nullptr));
  }
  EXPECT_TRUE(rec.created.empty());
  EXPECT_TRUE(rec.waits.empty());
}

TEST_F(EngineSelection, WithoutTheWaitFlagNoWaitShows) {
  EXPECT_TRUE(GuiGetDocumentEngine('P', false));
  EXPECT_EQ(rec.created['P'], 1);
  EXPECT_TRUE(rec.waits.empty());
}

TEST_F(EngineSelection, AFailedCreationAnswersFalseAndIsTriedAgain) {
  rec.failCreation = true;
  EXPECT_FALSE(GuiGetDocumentEngine('T', true));
  EXPECT_EQ(GuiDocumentEngineTable('T'), nullptr);
  EXPECT_EQ(rec.waits.size(), 2u);  // the wait ended although creation failed
  EXPECT_EQ(rec.waitDepth, 0);
  rec.failCreation = false;
  EXPECT_TRUE(GuiGetDocumentEngine('T', true));
  EXPECT_EQ(rec.created['T'], 2);
}

TEST_F(EngineSelection, AnUnboundEngineIsUnavailable) {
  ASSERT_TRUE(GuiBindDocumentEngine('L', nullptr, nullptr));
  EXPECT_FALSE(GuiGetDocumentEngine('L', true));
  EXPECT_EQ(GuiDocumentEngineTable('L'), nullptr);
}

TEST_F(EngineSelection, TheTableIsReadWithoutCreatingIt) {
  EXPECT_EQ(GuiDocumentEngineTable('A'), nullptr);
  EXPECT_TRUE(rec.created.empty());
}

TEST_F(EngineSelection, ASecondThreadGetsItsOwnPdfEngineButSharesTheOthers) {
  ASSERT_TRUE(GuiGetDocumentEngine('P', true));
  ASSERT_TRUE(GuiGetDocumentEngine('A', true));
  DocEngineTable* guiPdf = GuiDocumentEngineTable('P');
  DocEngineTable* afp = GuiDocumentEngineTable('A');

  DocEngineTable* workerPdfBefore = guiPdf;
  DocEngineTable* workerPdf = nullptr;
  DocEngineTable* workerAfp = nullptr;
  bool pdfOk = false, afpOk = false;
  std::thread worker([&] {
    workerPdfBefore = GuiDocumentEngineTable('P');
    pdfOk = GuiGetDocumentEngine('P', false);
    afpOk = GuiGetDocumentEngine('A', false);
    workerPdf = GuiDocumentEngineTable('P');
    workerAfp = GuiDocumentEngineTable('A');
  });
  worker.join();

  EXPECT_EQ(workerPdfBefore, nullptr);
  EXPECT_TRUE(pdfOk);
  EXPECT_TRUE(afpOk);
  EXPECT_EQ(rec.created['P'], 2);
  EXPECT_EQ(rec.created['A'], 1);
  EXPECT_NE(workerPdf, guiPdf);
  EXPECT_EQ(workerAfp, afp);
  // The GUI thread's engine is untouched by the worker's.
  EXPECT_EQ(GuiDocumentEngineTable('P'), guiPdf);
}

// A create routine whose failure message pumps events can see a command ask
// for an engine again on the same thread: it gets the answer of the moment
// instead of a hang on the engine mutex.
struct ReentryAnswers {
  bool line = false, image = true, self = true;
} reentry;

DocEngineTable* reenteringCreate() {
  reentry.line = GuiGetDocumentEngine('L', true);
  reentry.image = GuiGetDocumentEngine('T', true);
  reentry.self = GuiGetDocumentEngine('A', true);
  return &tables[0]['A'];
}

TEST_F(EngineSelection, ARequestDuringACreationOnTheSameThreadDoesNotHang) {
  ASSERT_TRUE(GuiGetDocumentEngine('L', false));
  ASSERT_TRUE(GuiBindDocumentEngine('A', reenteringCreate, nullptr));
  EXPECT_TRUE(GuiGetDocumentEngine('A', false));
  EXPECT_TRUE(reentry.line);
  EXPECT_FALSE(reentry.image);
  EXPECT_FALSE(reentry.self);
  EXPECT_EQ(rec.created['T'], 0);
  EXPECT_EQ(GuiDocumentEngineTable('A'), &tables[0]['A']);
}

TEST_F(EngineSelection, ExitReleasesTheExistingEnginesInOrder) {
  for (char letter : {'T', 'P', 'A', 'L'}) ASSERT_TRUE(GuiGetDocumentEngine(letter, false));
  GuiReleaseDocumentEngines();
  EXPECT_EQ(rec.released, "LAPT");
  for (char letter : {'A', 'L', 'P', 'T'}) EXPECT_EQ(GuiDocumentEngineTable(letter), nullptr);

  // Only engines that exist are released.
  rec.released.clear();
  ASSERT_TRUE(GuiGetDocumentEngine('T', false));
  GuiReleaseDocumentEngines();
  GuiReleaseDocumentEngines();
  EXPECT_EQ(rec.released, "T");
}

// The shared stubs fit only the slots the rule allows: a result slot takes
// Engine_ReturnZero, a slot without a result Engine_DoNothing.
static_assert(std::is_convertible_v<EngineReturnZeroRoutine, decltype(DocEngineTable::GetCopyGroupCount)>);
static_assert(std::is_convertible_v<EngineReturnZeroRoutine, decltype(DocEngineTable::GetIndexPosition)>);
static_assert(std::is_convertible_v<EngineReturnZeroRoutine, decltype(DocEngineTable::PrintPage)>);
static_assert(!std::is_convertible_v<EngineReturnZeroRoutine, decltype(DocEngineTable::SetCopyGroup)>);
static_assert(std::is_convertible_v<EngineDoNothingRoutine, decltype(DocEngineTable::GetPageIdentifiers)>);
static_assert(std::is_convertible_v<EngineDoNothingRoutine, decltype(DocEngineTable::RotatePoint)>);
static_assert(!std::is_convertible_v<EngineDoNothingRoutine, decltype(DocEngineTable::FindText)>);
static_assert(!std::is_convertible_v<EngineDoNothingRoutine, decltype(DocEngineTable::IsLandscape)>);

TEST(EngineStubs, TheSharedRoutinesIgnoreWhatTheyAreGiven) {
  EXPECT_EQ(Engine_ReturnZero(), 0);
  EXPECT_EQ(Engine_ReturnZero(1, "text", 2.5), 0);
  Engine_DoNothing(nullptr, 'x');
  DocIndexNode* (*index)(GuiDocView*) = Engine_ReturnZero;
  EXPECT_EQ(index(nullptr), nullptr);
  int32_t (*find)(GuiDocView*, const void*, int32_t, int32_t, int32_t, int32_t, int32_t) = Engine_ReturnZero;
  EXPECT_EQ(find(nullptr, "x", -1, 1, 1, 1, 0), 0);
}

}  // namespace
