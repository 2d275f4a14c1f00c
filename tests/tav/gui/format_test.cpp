// Formatting numbered messages: inserts, their types, and the reason table.
#include <gtest/gtest.h>

#include <cstring>

#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/text.h"

namespace {

std::string format(const char* text, std::vector<GuiMsgArg> args, int precision = 2) {
  return GuiFormatMessageText(text, precision, args.data(), static_cast<int>(args.size()));
}

TEST(GuiFormatMessage, InsertsOfEveryType) {
  GuiEnv().decimalChar = ',';
  int i = -12;
  unsigned u = 4000000000u;
  short s = -3;
  unsigned short us = 65535;
  // The records of the client-services library are laid out with 32-bit longs.
  int32_t l = -1234567890;
  uint32_t ul = 4294967295u;
  double d = 2.5;
  int64_t big = -9000000000000000000LL;
  EXPECT_EQ(format("%1 of %2", {GuiArgText("3"), GuiArgValue(5)}), "3 of 5");
  EXPECT_EQ(format("[%1]", {{"Loans", kGuiArgChar}}), "[L]");
  EXPECT_EQ(format("[%1]", {{"Über", kGuiArgChar}}), "[Ü]");  // a whole character, not a byte
  EXPECT_EQ(format("%1 %2 %3 %4", {{&i, kGuiArgInt}, {&u, kGuiArgUnsigned}, {&s, kGuiArgShort}, {&us, kGuiArgUShort}}),
            "-12 4000000000 -3 65535");
  EXPECT_EQ(format("%1 %2", {{&l, kGuiArgLong}, {&ul, kGuiArgULong}}), "-1234567890 4294967295");
  EXPECT_EQ(format("%1", {GuiArgDouble(&d)}), "2,50");
  EXPECT_EQ(format("%1", {GuiArgDouble(&d)}, 0), "2");
  EXPECT_EQ(format("%1", {GuiArgDouble(&d)}, 1000).size(), 32u);  // a huge precision is bounded
  EXPECT_EQ(format("%1", {{&big, kGuiArgInt64}}), "-9000000000000000000");
  // Without a library the program's own texts answer; others are empty.
  EXPECT_EQ(format("<%1>", {GuiArgTextId(19201)}), "<Unable to locate resource DLL '%1' for requested language.>");
  EXPECT_EQ(format("<%1>", {GuiArgTextId(4242)}), "<>");
  GuiEnv().decimalChar = '.';
}

TEST(GuiFormatMessage, PercentSignsThatAreNoInsertAreCopied) {
  EXPECT_EQ(format("100%", {}), "100%");
  EXPECT_EQ(format("%x and %0 and %%1", {GuiArgText("a")}), "%x and %0 and %a");
  EXPECT_EQ(format("%1%2", {GuiArgText("a"), GuiArgText("b")}), "ab");
}

TEST(GuiFormatMessage, AnInsertThatWasNotGivenOrIsNullPrintsAsNothing) {
  // A caller passing unused pairs as 0, 0 hands null texts: they print as nothing.
  EXPECT_EQ(format("%1 of %2 (%3)", {GuiArgText("3"), GuiArgValue(5)}), "3 of 5 ()");
  EXPECT_EQ(format("%1|%2", {{nullptr, kGuiArgText}, {nullptr, kGuiArgChar}}), "|");
  EXPECT_EQ(format("%1", {{nullptr, kGuiArgInt}}), "");
  EXPECT_EQ(format("%9", {}), "");
  EXPECT_EQ(format("%1", {{"x", 99}}), "");  // an unknown type
  EXPECT_EQ(GuiFormatMessageText("%1", 2, nullptr, 3), "");
}

TEST(GuiFormatMessage, ThePartsFormIsBoundedByTheCallersBuffers) {
  char work[16];
  char out[8];
  std::strcpy(work, "%1 and %2");
  GuiMsgArg args[] = {GuiArgText("first"), GuiArgText("second")};
  GuiFormatMessage(0, 2, args, 2, work, sizeof work, out, sizeof out);
  EXPECT_STREQ(out, "first a");
  char small[5];
  GuiFormatMessage(0, 2, args, 2, work, sizeof work, small, sizeof small);
  EXPECT_STREQ(small, "firs");
  // A text loaded into a small work buffer is cut to it.
  char tinyWork[10];
  char wide[100];
  GuiFormatMessage(19201, 2, args, 1, tinyWork, sizeof tinyWork, wide, sizeof wide);
  EXPECT_STREQ(wide, "Unable to");
  GuiFormatMessage(0, 2, args, 2, work, sizeof work, out, 0);  // no room: nothing written
  // No character is split at the cut.
  char three[3];
  std::strcpy(work, "aÜ");
  GuiFormatMessage(0, 2, nullptr, 0, work, sizeof work, three, sizeof three);
  EXPECT_STREQ(three, "a");
}

TEST(GuiReasonTextId, TheReasonTable) {
  struct Case {
    uint32_t reason;
    int text;
  } cases[] = {{0, 19104},  {1, 20000},  {7, 20006},  {8, 20080},  {9, 20007},  {10, 20008}, {18, 20016},
               {19, 19104}, {20, 19104}, {21, 20017}, {29, 20025}, {30, 20077}, {31, 20026}, {32, 20027},
               {33, 20078}, {34, 20079}, {35, 20028}, {49, 20042}, {50, 20081}, {51, 20043}, {84, 20076},
               {85, 19104}, {87, 19104}, {1000, 19104}};
  for (const Case& c : cases) EXPECT_EQ(GuiReasonTextId(c.reason), c.text) << c.reason;
}

TEST(GuiCopyText, CutsAtACharacterBoundary) {
  char buf[4];
  GuiCopyText(buf, sizeof buf, "abcdef");
  EXPECT_STREQ(buf, "abc");
  GuiCopyText(buf, sizeof buf, "abÜ");  // Ü takes two bytes and does not fit
  EXPECT_STREQ(buf, "ab");
  GuiCopyText(buf, 1, "x");
  EXPECT_STREQ(buf, "");
}

}  // namespace
