// The indexer's parameters and dumps under a user's decimal comma and in a
// Turkish locale: both files are read by programs, in one notation.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdfindex/pdf_parms.h"
#include "pdfindex/pdf_tools.h"
#include "tests/support/temp_dir.h"
#include "tests/support/user_locale.h"

namespace {

using namespace ostrell::pdf;
using ostrell::test::TempDir;
using ostrell::test::UserLocale;

// Writes the given lines to a parameter file in a temporary folder, reads them through
// parseParameters as a command line would, and checks windows, texts and a dumped box under two
// foreign locales. MSGDD goes first in the file, so a failed parse can be explained from msg.txt.
// The argv pointers refer into storage, which must outlive the call. The message stream is flushed
// because the tests read that file while the parameters are still alive; a null result or stderr
// needs no flush.
std::unique_ptr<IndexParameters> parseLines(const TempDir& dir, const std::vector<std::string>& lines) {
  std::string file = "MSGDD=" + (dir / "msg.txt").string() + "\n";
  for (const std::string& l : lines) file += l + "\n";
  std::vector<std::string> storage = {"qvrpdoci", "PARMDD=" + dir.write("parm.txt", file).string()};
  std::vector<char*> argv;
  for (std::string& s : storage) argv.push_back(s.data());
  auto params = parseParameters(static_cast<int>(argv.size()), argv.data());
  if (params && params->messages != stderr) std::fflush(params->messages);
  return params;
}

TEST(PdfUserLocale, DecimalCoordinatesReadAndDumpWithAPointUnderADecimalComma) {
  UserLocale german("de_DE.UTF-8");
  if (!german.active()) GTEST_SKIP() << german.why();
  TempDir dir;
  auto p = parseLines(dir, {"INPUTDD=in.pdf", "INDEXDD=out.ind", "OUTPUTDD=out.pdf",
                            "TRIGGER1=UL(1.5,2.25),LR(3.5,4.75),*,'INVOICE'", "FIELD1=UL(1,1),LR(2,2),0",
                            "INDEX1='Account',FIELD1"});
  ASSERT_TRUE(p) << TempDir::read(dir / "msg.txt");
  // Inches become twips at 1440 to the inch: 1.5 gives 2160 and 2.25 gives 3240. A reader that
  // stopped at the point would give 1440.
  EXPECT_EQ(p->triggers[1].window.ulh, 2160);
  EXPECT_EQ(p->triggers[1].window.ulv, 3240);
  EXPECT_EQ(p->triggers[1].window.lrv, 6840);

  const PdfQuad quad{{72, 712}, {144, 712}, {72, 700}, {144, 700}};
  // The dumped box stands 0.01 inch outside the word: 72/72 - 0.01 = 0.99 on the left, and (792 -
  // 700)/72 + 0.01 = 1.29 at the bottom.
  EXPECT_EQ(dumpQuadLine(quad, 792), "ul.h = 0.99\tul.v = 1.10\tlr.h = 2.01\tlr.v = 1.29\n");
}

TEST(PdfUserLocale, KeywordsTypedInSmallLettersReadInATurkishLocale) {
  UserLocale turkish("tr_TR.UTF-8");
  if (!turkish.active()) GTEST_SKIP() << turkish.why();
  TempDir dir;
  // Turkish rules pair the small i with a dotted capital, so inputdd, trigger1 and field1 would
  // miss their keywords if the locale decided their case.
  auto p = parseLines(dir, {"inputdd=in.pdf", "indexdd=out.ind", "outputdd=out.pdf",
                            "trigger1=ul(1,1),lr(2,2),*,'INVOICE'", "field1=ul(1,1),lr(2,2),0",
                            "index1='Account',field1"});
  ASSERT_TRUE(p) << TempDir::read(dir / "msg.txt");
  EXPECT_EQ(p->triggers[1].text, "INVOICE");
  EXPECT_EQ(p->triggers[1].window.ulh, 1440);
}

}  // namespace
