// The result record: every row of the mapping of request-layer return codes
// by operation kind, the inserts results carry, and user-exit refusals.
#include <cstddef>
#include <cstring>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_private.h"

namespace {

// Feeds return codes and exit answers to the two result builders and compares the severity,
// reason, inserts and server message that come back. Each test makes its own handle with
// makeHandle, whose deleter unlinks and frees it when the test ends, or passes none at all. The
// handle owns the insert array and the text buffers that results point into, so a later result
// built on the same handle replaces the inserts an earlier one showed.
struct HandleDeleter {
  void operator()(QvrHandle* h) const { ostrell::cs::unlinkAndFreeHandle(h); }
};
using HandlePtr = std::unique_ptr<QvrHandle, HandleDeleter>;

// Server name and library path differ, so a test can tell from the insert text which of the two
// the mapping picked.
HandlePtr makeHandle() {
  HandlePtr h(ostrell::cs::newHandle());
  std::strcpy(h->session.serverName, "ARCHIVE1");
  std::strcpy(h->session.info.transportPath, "/opt/ostrell/bin/qvrscknt.so");
  return h;
}

// Reads the first insert as a text pointer, which makes sense only for results whose first insert
// is a text.
const char* firstInsertText(const QvrResult& r) { return reinterpret_cast<const char*>(r.inserts[0].value); }

// These offsets need 8-byte pointers: two 4-byte words, then the inserts pointer at 8, and the
// message pointer at 24 ending the record at 32.
TEST(ResultRecord, FiveWordsInTheirOrder) {
  EXPECT_EQ(offsetof(QvrResult, severity), 0u);
  EXPECT_EQ(offsetof(QvrResult, reason), 4u);
  EXPECT_EQ(offsetof(QvrResult, inserts), 8u);
  EXPECT_EQ(offsetof(QvrResult, precision), 16u);
  EXPECT_EQ(offsetof(QvrResult, serverMessage), 24u);
  EXPECT_EQ(sizeof(QvrResult), 32u);
}

// One row reads as input, then expected output: {10, 8, 4, 49} says that code 10 for kind 8 gives
// severity 4 and reason 49, while kinds 3 and 0 turn the same code into 9 and 50.
struct MappingCase {
  QvrReqRc rc;
  QvrOpKind kind;
  uint32_t severity;
  uint32_t reason;
};

// Every row of the mapping, and every operation kind of the failure rows.
constexpr MappingCase kMappingCases[] = {
    {0, 0, 0, 0},    {0, 25, 0, 0},   {1, 8, 2, 0},     {2, 0, 9, 4},    {3, 1, 9, 34},   {4, 1, 9, 5},
    {5, 3, 9, 7},    {7, 8, 9, 33},   {9, 2, 9, 1},     {10, 8, 4, 49},  {10, 3, 9, 50},  {10, 0, 9, 50},
    {11, 3, 9, 7},   {12, 1, 3, 0},   {13, 1, 6, 35},   {14, 24, 9, 36}, {15, 8, 7, 6},   {16, 1, 9, 2},
    // 6 and 8: the reason names the operation.
    {6, 0, 9, 0},    {6, 1, 9, 8},    {6, 2, 9, 9},     {6, 3, 9, 10},   {6, 5, 9, 10},   {6, 7, 9, 10},
    {6, 8, 9, 13},   {6, 9, 9, 14},   {6, 10, 9, 15},   {6, 11, 9, 16},  {6, 12, 9, 1},   {6, 13, 9, 17},
    {6, 14, 9, 22},  {6, 15, 9, 23},  {6, 16, 9, 24},   {6, 17, 9, 24},  {6, 18, 9, 11},  {6, 19, 9, 12},
    {6, 20, 9, 18},  {6, 21, 9, 19},  {6, 22, 9, 20},   {6, 23, 9, 21},  {6, 25, 9, 21},  {6, 26, 9, 21},
    {6, 27, 9, 25},  {6, 28, 9, 26},  {6, 29, 9, 86},   {6, 31, 9, 86},  {6, 32, 9, 27},  {6, 33, 9, 85},
    {6, 38, 9, 85},  {6, 39, 9, 87},  {6, 45, 9, 87},   {6, 46, 9, 9},   {6, 5000, 9, 9}, {8, 1, 9, 8},
    {8, 27, 9, 25},  {8, 46, 9, 9},
    // A code from outside the request layer (a transport's own connect
    // failure) is a failure like 6, never a success.
    {17, 1, 9, 8},   {-1, 0, 9, 0},   {10061, 8, 9, 13},
};

TEST(ResultMapping, EveryRowOfTheTable) {
  auto h = makeHandle();
  for (const MappingCase& c : kMappingCases) {
    // One handle serves the whole table, so a row must not depend on what the row before it left
    // there.
    QvrResult r = QvrCs_MakeResult(h.get(), c.rc, c.kind);
    EXPECT_EQ(r.severity, c.severity) << "rc " << c.rc << " kind " << c.kind;
    EXPECT_EQ(r.reason, c.reason) << "rc " << c.rc << " kind " << c.kind;
    EXPECT_EQ(r.inserts, h->inserts);
    EXPECT_EQ(r.precision, 0u);
    // Even a success points at the server-message buffer; empty means no text.
    EXPECT_EQ(r.serverMessage, h->session.serverMessage);
  }
}

TEST(ResultMapping, CommunicationFailuresNameServerAndLibraryReplacingThePreviousInsert) {
  auto h = makeHandle();
  QvrResult r = QvrCs_MakeResult(h.get(), QVR_RC_COMM_FAILURE, QVR_OP_FOLDER);
  EXPECT_EQ(r.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_TEXT));
  EXPECT_STREQ(firstInsertText(r), "ARCHIVE1");

  // The same insert array is filled again, so the path must take the place of the server name
  // instead of being added after it.
  r = QvrCs_MakeResult(h.get(), QVR_RC_NO_COMM_LIBRARY, QVR_OP_LOGON);
  EXPECT_STREQ(firstInsertText(r), "/opt/ostrell/bin/qvrscknt.so");
  EXPECT_STREQ(reinterpret_cast<const char*>(h->inserts[0].value), "/opt/ostrell/bin/qvrscknt.so");
}

TEST(ResultMapping, ServerTextTravelsWithTheResult) {
  auto h = makeHandle();
  std::strcpy(h->session.serverMessage, "QVR1234E segment offline");
  QvrResult r = QvrCs_MakeResult(h.get(), QVR_RC_NOT_AVAILABLE, QVR_OP_RETRIEVE);
  EXPECT_STREQ(r.serverMessage, "QVR1234E segment offline");
}

struct ExitCase {
  uint32_t exitRc;
  uint32_t severity;
  uint32_t reason;
};

TEST(ExitResult, EveryAnswer) {
  // Answers 3 to 7 have rows of their own; 0, 2 and 31 stand for the rest and end in severity 9,
  // reason 75.
  constexpr ExitCase kCases[] = {{3, 9, 4}, {4, 7, 6},  {5, 9, 1},  {6, 6, 35},
                                 {7, 2, 0}, {0, 9, 75}, {2, 9, 75}, {31, 9, 75}};
  auto h = makeHandle();
  for (const ExitCase& c : kCases) {
    QvrResult r = QvrCs_MakeExitResult(h.get(), c.exitRc, "host1");
    EXPECT_EQ(r.severity, c.severity) << c.exitRc;
    EXPECT_EQ(r.reason, c.reason) << c.exitRc;
    EXPECT_EQ(r.inserts, h->inserts);
    // Unlike QvrCs_MakeResult, an exit result carries no server-message pointer, not even one to
    // an empty buffer.
    EXPECT_EQ(r.serverMessage, nullptr);
  }
}

TEST(ExitResult, TextIsCopiedIntoTheHandleAndCutToItsBuffer) {
  auto h = makeHandle();
  std::string text = "exit says no";
  QvrResult r = QvrCs_MakeExitResult(h.get(), 3, text.c_str());
  text[0] = 'X';  // the result keeps its own copy
  EXPECT_EQ(firstInsertText(r), h->exitText);
  EXPECT_STREQ(firstInsertText(r), "exit says no");

  const std::string longText(2000, 'a');
  r = QvrCs_MakeExitResult(h.get(), 3, longText.c_str());
  // One byte of the buffer goes to the terminator.
  EXPECT_EQ(std::strlen(firstInsertText(r)), static_cast<size_t>(QVR_EXIT_TEXT_SIZE - 1));

  // A character that would not fit whole is left out, not cut in two.
  const std::string accented = std::string(QVR_EXIT_TEXT_SIZE - 2, 'a') + "\xC3\xA9" + "tail";
  // The letters leave one free byte before the terminator, but the accented character takes two,
  // so the text ends after SIZE - 2 bytes and "tail" does not move up into the gap.
  r = QvrCs_MakeExitResult(h.get(), 3, accented.c_str());
  EXPECT_EQ(std::strlen(firstInsertText(r)), static_cast<size_t>(QVR_EXIT_TEXT_SIZE - 2));

  // A null text gives an insert pointing at an empty string, so readers need no null check.
  r = QvrCs_MakeExitResult(h.get(), 3, nullptr);
  EXPECT_STREQ(firstInsertText(r), "");
}

TEST(ExitResult, WithoutAHandleTheTextLivesWithTheThread) {
  QvrResult r = QvrCs_MakeExitResult(nullptr, 3, "hostA");
  ASSERT_NE(r.inserts, nullptr);
  EXPECT_STREQ(firstInsertText(r), "hostA");
  // The reason is mapped without a handle too, but there is no session to take a server name from,
  // so the empty text replaces "hostA".
  r = QvrCs_MakeResult(nullptr, QVR_RC_COMM_FAILURE, QVR_OP_LOGON);
  EXPECT_EQ(r.reason, static_cast<uint32_t>(QVR_REASON_COMM_FAILURE));
  EXPECT_STREQ(firstInsertText(r), "");
  EXPECT_EQ(r.serverMessage, nullptr);
}

}  // namespace
