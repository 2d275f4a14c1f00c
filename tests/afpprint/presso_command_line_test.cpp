// The print utility's switches, read from one command line.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "afpprint/presso_command_line.h"
#include "afpviewer/winvw_command_line.h"

namespace {

// Each row pairs one command line with a check of the result parsed from it alone, so a row sees
// defaults for whatever its line leaves out. Values that are too long are cut rather than refused:
// the /D: row keeps 12 characters and the /I: row 8.
TEST(PressoCommandLine, SwitchesGiveTheirValues) {
  struct Case {
    const char* line;
    std::function<void(const PressoCommandLine&)> check;
  };
  const std::vector<Case> cases = {
      {"", [](const PressoCommandLine& c) {
         EXPECT_TRUE(c.documentPath.empty());
         EXPECT_FALSE(c.exitAfterPrint);
         // The /C: rows expect this same 1 for 0, 150 and x, so a bad count falls back to the
         // default and is not moved to the nearest limit, while 99 is still taken.
         EXPECT_EQ(c.copies, 1);
         EXPECT_EQ(c.scope, 1);
         // These three start true, and the next row needs that: its /l, /n and /p show an effect
         // only by turning them false.
         EXPECT_TRUE(c.showPrintDialog);
         EXPECT_TRUE(c.aboutAtStart);
         EXPECT_TRUE(c.offerOpen);
       }},
      {"/a /e /l /n /p", [](const PressoCommandLine& c) {
         EXPECT_TRUE(c.printNotes);
         EXPECT_TRUE(c.trace);
         EXPECT_FALSE(c.aboutAtStart);
         EXPECT_FALSE(c.offerOpen);
         EXPECT_FALSE(c.showPrintDialog);
       }},
      {"/C:2", [](const PressoCommandLine& c) { EXPECT_EQ(c.copies, 2); }},
      {"-c:99", [](const PressoCommandLine& c) { EXPECT_EQ(c.copies, 99); }},
      {"/C:150", [](const PressoCommandLine& c) { EXPECT_EQ(c.copies, 1); }},
      {"/C:0", [](const PressoCommandLine& c) { EXPECT_EQ(c.copies, 1); }},
      {"/C:x", [](const PressoCommandLine& c) { EXPECT_EQ(c.copies, 1); }},
      {"/D:MYPORT.DLL", [](const PressoCommandLine& c) { EXPECT_EQ(c.portLibrary, "MYPORT.DLL"); }},
      {"/D:LONGERTHANTWELVE.DLL", [](const PressoCommandLine& c) { EXPECT_EQ(c.portLibrary, "LONGERTHANTW"); }},
      {"/F:F1MEMO /G:RGRP", [](const PressoCommandLine& c) {
         EXPECT_EQ(c.formDefinition, "F1MEMO");
         EXPECT_EQ(c.resourceGroup, "RGRP");
       }},
      {"/H:oa /M:CF", [](const PressoCommandLine& c) {
         // The letters stay in the case they were typed in, which is why PressoLettersHold has to
         // match either case.
         EXPECT_EQ(c.leftOut, "oa");
         EXPECT_EQ(c.barred, "CF");
       }},
      {"/I:PRINTSERVICE", [](const PressoCommandLine& c) { EXPECT_EQ(c.applId, "PRINTSER"); }},
      {"/O:/tmp/out.pdf", [](const PressoCommandLine& c) { EXPECT_EQ(c.printToFile, "/tmp/out.pdf"); }},
      {"/Q:2", [](const PressoCommandLine& c) { EXPECT_EQ(c.destination, 2); }},
      {"/Q:3", [](const PressoCommandLine& c) { EXPECT_EQ(c.destination, 3); }},
      {"/Q:7", [](const PressoCommandLine& c) { EXPECT_EQ(c.destination, 1); }},
      {"/Q:x", [](const PressoCommandLine& c) { EXPECT_EQ(c.destination, 1); }},
      {"/R:1-3,7 doc.afp", [](const PressoCommandLine& c) {
         EXPECT_EQ(c.scope, 2);
         EXPECT_TRUE(c.pages.present);
         // The range 1-3 is written out page by page, then 7 follows, and -1 marks the end of the
         // list, so five entries are compared for four pages.
         EXPECT_EQ(std::vector<int>(c.pages.pages, c.pages.pages + 5), (std::vector<int>{1, 2, 3, 7, -1}));
       }},
      // A value switch without ":" is skipped with what follows up to the blank.
      {"/Cfoo /X:what doc.afp", [](const PressoCommandLine& c) {
         EXPECT_EQ(c.copies, 1);
         EXPECT_EQ(c.documentPath, "doc.afp");
       }},
      // A plain token is the document and asks for the end after the print.
      {"/T:Report /tmp/in.afp", [](const PressoCommandLine& c) {
         EXPECT_EQ(c.documentPath, "/tmp/in.afp");
         EXPECT_TRUE(c.exitAfterPrint);
         // The title holds only because a document follows; the next row gives the same switch
         // alone and gets an empty title.
         EXPECT_EQ(c.title, "Report");
       }},
      {"/T:Report", [](const PressoCommandLine& c) { EXPECT_EQ(c.title, "") << "no document, no title"; }},
      {": doc.afp", [](const PressoCommandLine& c) { EXPECT_EQ(c.documentPath, "doc.afp"); }},
      {"\"/tmp/my docs/in.afp\" /P", [](const PressoCommandLine& c) {
         // The quotes are dropped and the blank inside them kept, and a switch after the document
         // is still read.
         EXPECT_EQ(c.documentPath, "/tmp/my docs/in.afp");
         EXPECT_FALSE(c.showPrintDialog);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    c.check(PressoParseCommandLine(c.line));
  }
}

TEST(PressoCommandLine, AQuotedTitleHoldsBlanksAndIsCutToFifty) {
  const std::string sixty = "Quarterly statements " + std::string(39, 'q');
  // The title must exceed 50 characters for the cut to be tested: 21 of text and 39 of filler make
  // 60.
  ASSERT_EQ(sixty.size(), 60u);
  const PressoCommandLine c = PressoParseCommandLine("/T:\"" + sixty + "\" /P doc.afp");
  EXPECT_EQ(c.title, sixty.substr(0, 50));
  EXPECT_FALSE(c.showPrintDialog);
  // The ten characters cut from the title must not turn up as the document.
  EXPECT_EQ(c.documentPath, "doc.afp");
}

// Cut at 255 characters, a path would print another file, or none.
TEST(PressoCommandLine, APathIsTakenWhole) {
  const std::string path = "/" + std::string(300, 'p');
  EXPECT_EQ(PressoParseCommandLine(path).documentPath, path);
  const std::string blanks = "/srv/my docs/" + std::string(300, 'q') + ".afp";
  // The blank in the folder name would end the token, so WinvwJoinArguments has to quote the path
  // in a form the parser undoes.
  EXPECT_EQ(PressoParseCommandLine("/L " + WinvwJoinArguments({blanks}) + " /C:2").documentPath, blanks);
}

TEST(PressoCommandLine, LettersAreFoundInEitherCase) {
  EXPECT_TRUE(PressoLettersHold("cfo", 'O'));
  EXPECT_TRUE(PressoLettersHold("O", 'O'));
  EXPECT_FALSE(PressoLettersHold("CF", 'O'));
}

}  // namespace
