// The indexing run: index file, output segments, document boundaries, input
// kinds, protected input, and the word boxes against poppler's own tool.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <qpdf/QPDF.hh>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "pdf_fixture.h"
#include "pdfindex/pdf_frame.h"
#include "pdfindex/pdf_index.h"
#include "pdfindex/qvrpdf.h"
#include "platform/os/process.h"
#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrell::pdf;
using ostrell::test::PdfPageTexts;
using ostrell::test::TempDir;
namespace fs = std::filesystem;

// A page that starts a document for account `acct`, or a follow-on page.
PdfPageTexts invoicePage(const std::string& acct) {
  // At 72 points to the inch the trigger word stands at (1, 1), inside the trigger box. The
  // account is at about (2.08, 1.67), inside the field box, while the label "ACCT" at x = 1 and
  // the body text at y = 2.78 stay outside it. Moving a text here means checking these boxes too.
  return {{72, 72, "INVOICE"}, {72, 120, "ACCT"}, {150, 120, acct}, {72, 200, "Some body text"}};
}
PdfPageTexts plainPage() { return {{72, 200, "continued"}}; }

// The '*' lets the trigger match on whichever page holds the word, which the tests with several
// documents in one input depend on.
const char* kTrigger = "TRIGGER1=UL(0.5,0.5),LR(3,1.5),*,'INVOICE'";
// The last number is the page to read, relative to the page of the trigger: 0 is the same page, -1
// the one before.
const char* kField = "FIELD1=UL(2,1.4),LR(4,1.8),0";
const char* kIndex = "INDEX1='Account',FIELD1";

struct RunResult {
  int code;
  std::string index;
  std::string messages;
};

// Runs the indexer inside the test process, with fixed names for the index and output files, so a
// second run in the same folder uses the same paths. The argument pointers lead into args, which
// must not change once they are taken. Standard error is captured around the call alone, because
// the messages are checked as text.
RunResult runIndex(const TempDir& dir, std::vector<std::string> extra, const std::string& input = "in.pdf") {
  std::vector<std::string> args = {"qvrpdoci", "INPUTDD=" + (dir / input).string(),
                                   "INDEXDD=" + (dir / "out.ind").string(), "OUTPUTDD=" + (dir / "out.pdf").string()};
  args.insert(args.end(), extra.begin(), extra.end());
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  testing::internal::CaptureStderr();
  RunResult r;
  r.code = runIndexer(static_cast<int>(argv.size()), argv.data());
  r.messages = testing::internal::GetCapturedStderr();
  r.index = TempDir::read(dir / "out.ind");
  return r;
}

struct Record {
  std::string value;
  long long offset, length;
};

// Skips the header, then reads groups of four lines: value, output name, offset, length. This fits
// only a run with a single index definition, since a second one would add lines to each group. The
// lines "A1", name, "0", "900" become {A1, 0, 900}.
std::vector<Record> records(const std::string& index, const std::string& output) {
  std::istringstream in(index);
  std::string line;
  std::vector<Record> out;
  while (std::getline(in, line) && line != "FIELD NAMES END:") {
  }
  std::string value, name, offset, length;
  while (std::getline(in, value) && std::getline(in, name) && std::getline(in, offset) && std::getline(in, length)) {
    EXPECT_EQ(name, output);
    out.push_back({value, std::stoll(offset), std::stoll(length)});
  }
  return out;
}

// Each cut of the output opens alone, with both libraries, with its page count.
void expectSegments(const fs::path& output, const std::vector<Record>& recs, const std::vector<int>& pages) {
  const std::string data = TempDir::read(output);
  // A fatal check here leaves only this helper, not the calling test. It has to come before the
  // loop, which uses one subscript for both vectors.
  ASSERT_EQ(recs.size(), pages.size());
  long long expectedOffset = 0;
  for (std::size_t k = 0; k < recs.size(); ++k) {
    // Segments must follow each other without a gap or overlap. With lengths 900 and 950 the
    // offsets have to be 0 and 900, and the file 1,850 bytes long, which the last check of this
    // function compares.
    EXPECT_EQ(recs[k].offset, expectedOffset);
    expectedOffset += recs[k].length;
    ASSERT_LE(static_cast<std::size_t>(recs[k].offset + recs[k].length), data.size());
    const std::string piece = data.substr(static_cast<std::size_t>(recs[k].offset), static_cast<std::size_t>(recs[k].length));
    QPDF q;
    // This only keeps qpdf from printing its warnings. They are still collected, so the
    // getWarnings check below can fail the test.
    q.setSuppressWarnings(true);
    q.processMemoryFile("segment", piece.data(), piece.size());
    EXPECT_EQ(static_cast<int>(q.getAllPages().size()), pages[k]) << k;
    EXPECT_TRUE(q.getWarnings().empty()) << k;
    // poppler reads from the buffer without copying it, so piece must outlive doc. Declaring it
    // earlier in the same loop body ensures that.
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_raw_data(piece.data(), static_cast<int>(piece.size())));
    ASSERT_TRUE(doc) << k;
    EXPECT_EQ(doc->pages(), pages[k]) << k;
  }
  EXPECT_EQ(static_cast<std::size_t>(expectedOffset), data.size());
}

// Unlike the tests that use runIndex, this one starts the real program as its own process and
// passes the trigger, field and index definitions in a parameter file, so exit code and file
// reading are covered as well.
TEST(PdfIndexRun, ThreeDocumentsThroughTheIndexerProgram) {
  TempDir dir;
  ostrell::test::writeTextPdf((dir / "in.pdf").string(), {invoicePage("A1"), invoicePage("B22"), invoicePage("C333")});
  dir.write("parm.txt", std::string(kTrigger) + "\n" + kField + "\n" + kIndex + "\n");
  const std::vector<std::string> argv = {"qvrpdoci", "PARMDD=" + (dir / "parm.txt").string(),
                                         "INPUTDD=" + (dir / "in.pdf").string(), "INDEXDD=" + (dir / "out.ind").string(),
                                         "OUTPUTDD=" + (dir / "out.pdf").string()};
  EXPECT_EQ(ostrell::os::runProgram(argv), 0);
  const std::string index = TempDir::read(dir / "out.ind");
  auto recs = records(index, (dir / "out.pdf").string());
  ASSERT_EQ(recs.size(), 3u) << index;
  const std::string out = (dir / "out.pdf").string();
  std::ostringstream expected;
  // The lengths depend on how the segments are written, so they are taken from the records just
  // read. Everything else is fixed: the values, the order of lines and the offsets, which must be
  // 0, the first length, and the sum of the first two.
  expected << "FIELD NAMES BEGIN:\nAccount\nFIELD NAMES END:\n"
           << "A1\n" << out << "\n0\n" << recs[0].length << "\n"
           << "B22\n" << out << "\n" << recs[0].length << "\n" << recs[1].length << "\n"
           << "C333\n" << out << "\n" << recs[0].length + recs[1].length << "\n" << recs[2].length << "\n";
  EXPECT_EQ(index, expected.str());
  expectSegments(dir / "out.pdf", recs, {1, 1, 1});
  // Nothing but the run's own files is left in the folder.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  // A directory iterator promises no order, so the names are sorted before they are compared with
  // the sorted list.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"in.pdf", "out.ind", "out.pdf", "parm.txt"}));
}

TEST(PdfIndexRun, DocumentBoundaries) {
  TempDir dir;
  // Equal values join the pending document; a follow-on page belongs to it.
  ostrell::test::writeTextPdf((dir / "in.pdf").string(),
                              {invoicePage("A1"), plainPage(), invoicePage("A1"), invoicePage("B2"), plainPage()});
  RunResult r = runIndex(dir, {kTrigger, kField, kIndex});
  EXPECT_EQ(r.code, 0) << r.messages;
  auto recs = records(r.index, (dir / "out.pdf").string());
  ASSERT_EQ(recs.size(), 2u) << r.index;
  EXPECT_EQ(recs[0].value, "A1");
  EXPECT_EQ(recs[1].value, "B2");
  // Page 3 repeats A1 and so does not start a new document: pages 1 to 3 form the first segment,
  // pages 4 and 5 the second.
  expectSegments(dir / "out.pdf", recs, {3, 2});
  EXPECT_NE(r.messages.find("Number of input pages = 5."), std::string::npos);
  EXPECT_NE(r.messages.find("QVRPDOCI completed code 0"), std::string::npos);
}

TEST(PdfIndexRun, FieldOnThePageBeforeTheTrigger) {
  TempDir dir;
  // The account stands on the page before the trigger: the document found on
  // page 5 starts on page 4, so the pending one ends on page 3.
  std::vector<PdfPageTexts> pages = {
      {{72, 72, "INVOICE"}, {150, 120, "A0"}}, plainPage(), plainPage(), plainPage(),
      {{150, 120, "B4"}}, {{72, 72, "INVOICE"}}, plainPage()};
  ostrell::test::writeTextPdf((dir / "in.pdf").string(), pages);
  // The first trigger is on the very first page, so there is no page before it. The expected value
  // A0 stands on that same page, which shows that the reach back stops at the start of the input.
  RunResult r = runIndex(dir, {kTrigger, "FIELD1=UL(2,1.4),LR(4,1.8),-1", kIndex});
  EXPECT_EQ(r.code, 0) << r.messages;
  auto recs = records(r.index, (dir / "out.pdf").string());
  ASSERT_EQ(recs.size(), 2u) << r.index;
  EXPECT_EQ(recs[0].value, "A0");
  EXPECT_EQ(recs[1].value, "B4");
  // Counting pages from 0, the second trigger is on page 5 and its field on page 4. The first
  // segment therefore holds pages 0 to 3 and the second pages 4 to 6.
  expectSegments(dir / "out.pdf", recs, {4, 3});
}

TEST(PdfIndexRun, AFieldReachingBackIntoThePendingFirstPageNeverEmptiesIt) {
  TempDir dir;
  ostrell::test::writeTextPdf((dir / "in.pdf").string(), {invoicePage("A1"), invoicePage("B2"), plainPage()});
  // FIELD2 is not part of the index, but its offset still counts for where a document starts. From
  // the trigger on page 2 it reaches back past page 1, which would leave the pending document A1
  // no page at all. A1 must keep page 1, and B2 gets pages 2 and 3.
  RunResult r = runIndex(dir, {kTrigger, kField, "FIELD2=UL(0.5,2.5),LR(4,3),-2", kIndex});
  EXPECT_EQ(r.code, 0) << r.messages;
  auto recs = records(r.index, (dir / "out.pdf").string());
  ASSERT_EQ(recs.size(), 2u) << r.index;
  expectSegments(dir / "out.pdf", recs, {1, 2});
}

TEST(PdfIndexRun, NoDocumentByIndexStartByEveryRun) {
  TempDir dir;
  ostrell::test::writeTextPdf((dir / "in.pdf").string(), {plainPage(), invoicePage("A1")});
  // The second run in the same process stops at INDEXSTARTBY just as the first.
  for (int run = 0; run < 2; ++run) {
    RunResult r = runIndex(dir, {kTrigger, kField, kIndex});
    EXPECT_EQ(r.code, 1) << run;
    EXPECT_NE(r.messages.find("Trigger(s) not found by page 1."), std::string::npos) << r.messages;
    // The field names are written even when no document is found, so a failed search leaves a
    // header with no records.
    EXPECT_EQ(r.index, "FIELD NAMES BEGIN:\nAccount\nFIELD NAMES END:\n");
  }
  // The trigger is on page 2, so moving the limit from page 1 to page 2 is enough for the same
  // input to succeed.
  RunResult r = runIndex(dir, {kTrigger, kField, kIndex, "INDEXSTARTBY=2"});
  EXPECT_EQ(r.code, 0) << r.messages;
}

TEST(PdfIndexRun, TriggersFoundButAFieldMissing) {
  TempDir dir;
  // The trigger word is on page 1 but nothing stands in the field's box, so the run must name the
  // field, not the trigger, as what was missing.
  ostrell::test::writeTextPdf((dir / "in.pdf").string(), {{{72, 72, "INVOICE"}}, plainPage()});
  RunResult r = runIndex(dir, {kTrigger, kField, kIndex});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.messages.find("Field(s) not found by page 1."), std::string::npos) << r.messages;
}

TEST(PdfIndexRun, InputKinds) {
  TempDir dir;
  // The length is given because the second byte is NUL; without it the string would end after one
  // byte. Six bytes and "rest" make 10.
  dir.write("afp.bin", std::string("\x5A\x00\x10\xD3\xA8\xD3rest", 10));
  RunResult afp = runIndex(dir, {kTrigger, kField, kIndex}, "afp.bin");
  EXPECT_EQ(afp.code, 4);
  EXPECT_NE(afp.messages.find("QVRPDOCI completed code 4"), std::string::npos);
  dir.write("empty.pdf", "");
  EXPECT_EQ(runIndex(dir, {kTrigger, kField, kIndex}, "empty.pdf").code, 4);
  RunResult missing = runIndex(dir, {kTrigger, kField, kIndex}, "none.pdf");
  EXPECT_EQ(missing.code, 4);
  EXPECT_NE(missing.messages.find("Error opening Input file"), std::string::npos);
  // The PDF header gets this file past the check of the input kind, so it fails only when it is
  // opened. That is why the code is 1 here and 4 for the inputs above.
  dir.write("bad.pdf", "%PDF-1.4\nnot really\n");
  RunResult bad = runIndex(dir, {kTrigger, kField, kIndex}, "bad.pdf");
  EXPECT_EQ(bad.code, 1);
  EXPECT_NE(bad.messages.find("PDDocOpen version"), std::string::npos) << bad.messages;
}

TEST(PdfIndexRun, PostScriptInputGoesThroughAcrodistWithoutAShell) {
  TempDir dir;
  // A name a shell would run a command from.
  const std::string name = "in;touch pwned;.ps";
  ostrell::test::writeTextPs((dir / name).string(), {invoicePage("A1"), invoicePage("B2")});
  RunResult r = runIndex(dir, {kTrigger, kField, kIndex}, name);
  EXPECT_EQ(r.code, 0) << r.messages;
  EXPECT_FALSE(fs::exists(dir / "pwned"));
  // A relative name in a shell command would be created in the working directory, not beside the
  // input, so both places are checked.
  EXPECT_FALSE(fs::exists("pwned"));
  // The converted document takes the place of the input under the same name, so the PostScript
  // text is gone after the run.
  EXPECT_EQ(TempDir::read(dir / name).substr(0, 5), "%PDF-");
  expectSegments(dir / "out.pdf", records(r.index, (dir / "out.pdf").string()), {1, 1});

  // The first line marks the file as PostScript, so it reaches the conversion and fails there. The
  // run must then report both the conversion's result and the unsupported input.
  dir.write("broken.ps", "%!PS-Adobe-3.0\nthis is not postscript at all ) ] }\n");
  RunResult broken = runIndex(dir, {kTrigger, kField, kIndex}, "broken.ps");
  EXPECT_EQ(broken.code, 4);
  EXPECT_NE(broken.messages.find("Error during Distil rc ="), std::string::npos) << broken.messages;
  EXPECT_NE(broken.messages.find("The Input file contains an unsupported data type"), std::string::npos);
}

TEST(PdfIndexRun, ProtectedInputOpensWithTheConfiguredPassword) {
  TempDir dir;
  ostrell::test::writeTextPdf((dir / "plain.pdf").string(), {invoicePage("A1"), invoicePage("B2")});
  ostrell::test::writeEncryptedCopy((dir / "plain.pdf").string(), (dir / "in.pdf").string(), "lumbra");
  RunResult r = runIndex(dir, {kTrigger, kField, kIndex});
  EXPECT_EQ(r.code, 0) << r.messages;
  // The helper opens each segment without a password, so the segments must not need one although
  // the input did.
  expectSegments(dir / "out.pdf", records(r.index, (dir / "out.pdf").string()), {1, 1});

  ostrell::Registry user(ostrell::Hive::User);
  // The setting is looked up anew by each run: changing it makes the unchanged input fail, and
  // protecting the input again with the new value makes it open, all within one process.
  ASSERT_TRUE(user.writeString(kPasswordKey, kPasswordValue, "another").ok());
  RunResult refused = runIndex(dir, {kTrigger, kField, kIndex});
  EXPECT_EQ(refused.code, 1);
  // The refusal must not reveal the default password in its messages.
  EXPECT_EQ(refused.messages.find("lumbra"), std::string::npos);
  ostrell::test::writeEncryptedCopy((dir / "plain.pdf").string(), (dir / "in.pdf").string(), "another");
  EXPECT_EQ(runIndex(dir, {kTrigger, kField, kIndex}).code, 0);
  ASSERT_TRUE(user.deleteValue(kPasswordKey, kPasswordValue).ok());
}

TEST(PdfIndexRun, ASegmentThatCannotBeWrittenStopsTheRun) {
  TempDir dir;
  ostrell::test::writeTextPdf((dir / "in.pdf").string(), {invoicePage("A1"), invoicePage("B2")});
  // The arguments are built by hand because runIndex always puts the output in the existing
  // folder, while this test needs one that does not exist.
  std::vector<std::string> args = {"qvrpdoci", "INPUTDD=" + (dir / "in.pdf").string(),
                                   "INDEXDD=" + (dir / "out.ind").string(),
                                   "OUTPUTDD=" + (dir / "missing" / "out.pdf").string(), kTrigger, kField, kIndex};
  std::vector<char*> argv;
  for (std::string& s : args) argv.push_back(s.data());
  testing::internal::CaptureStderr();
  EXPECT_EQ(runIndexer(static_cast<int>(argv.size()), argv.data()), 4);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Open of Output Doc files failed!"), std::string::npos);
  // No record may be written for a segment that could not be stored, so only the header remains.
  EXPECT_EQ(TempDir::read(dir / "out.ind"), "FIELD NAMES BEGIN:\nAccount\nFIELD NAMES END:\n");
}

// A damaged input that the reader and the copier repair alike is indexed,
// and the copier's repair is logged with the number of the document it was
// copying. One they repair differently stops the run with the damage message
// before a record points at a segment whose page is not what was read.
TEST(PdfIndexRun, DamagedInputIsIndexedOnlyWhereTheCopyHoldsWhatWasRead) {
  TempDir dir;
  const std::string plain = (dir / "plain.pdf").string();
  ostrell::test::writeTextPdf(plain, {invoicePage("A1"), invoicePage("B22"), invoicePage("C333")});

  // The second page's content stream pointed 1,000 bytes off.
  ostrell::test::writeShiftedContentCopy(plain, (dir / "in.pdf").string(), 1, 1000);
  RunResult repaired = runIndex(dir, {kTrigger, kField, kIndex});
  EXPECT_EQ(repaired.code, 0) << repaired.messages;
  auto recs = records(repaired.index, (dir / "out.pdf").string());
  ASSERT_EQ(recs.size(), 3u) << repaired.index;
  EXPECT_EQ(recs[1].value, "B22");
  expectSegments(dir / "out.pdf", recs, {1, 1, 1});
  EXPECT_NE(repaired.messages.find("Document 2: the input was repaired: "), std::string::npos) << repaired.messages;
  EXPECT_EQ(repaired.messages.find("Document 1: "), std::string::npos) << repaired.messages;

  // A later rival of the second page's content stream: the reader sees the
  // page blank (so the first document runs over it), the copier the page
  // as it was made.
  ostrell::test::writeRivalContentCopy(plain, (dir / "in.pdf").string(), 1, "GARBLED");
  // Checks the premise of the second half first: if poppler found text on this page, the reader
  // and the copier would no longer disagree in the way the refusal below depends on.
  std::unique_ptr<poppler::document> read(poppler::document::load_from_file((dir / "in.pdf").string()));
  ASSERT_TRUE(read);
  std::unique_ptr<poppler::page> second(read->create_page(1));
  ASSERT_TRUE(second);
  ASSERT_TRUE(second->text_list().empty()) << "the reader no longer sees the page blank";
  RunResult refused = runIndex(dir, {kTrigger, kField, kIndex});
  EXPECT_EQ(refused.code, 4);
  // Without text on page 2 no trigger is seen there, so the page falls to document 1. Copying that
  // document fails the comparison, and the run stops before its first record.
  EXPECT_EQ(refused.index, "FIELD NAMES BEGIN:\nAccount\nFIELD NAMES END:\n");
  EXPECT_NE(refused.messages.find("Page extraction failed!"), std::string::npos) << refused.messages;
  EXPECT_NE(refused.messages.find("PDDocInsertPages version 7 Document 1: Page 2 of the copy does not hold"),
            std::string::npos)
      << refused.messages;
  EXPECT_NE(refused.messages.find("QVRPDOCI completed code 4"), std::string::npos);
}

TEST(PdfToolkit, WordBoxesMatchPdftotext) {
  TempDir dir;
  const std::string path = (dir / "words.pdf").string();
  ostrell::test::writeTextPdf(path, {{{72, 72, "INVOICE 2024-001"}, {300.5, 140.25, "Total: 1,234.56"},
                                      {40, 700, "the quick brown fox"}}});
  ToolkitError error;
  auto doc = PdfDocument::open(path, "", error);
  ASSERT_TRUE(doc) << error.text;
  std::vector<PdfWord> words;
  // Pages count from 0 here but from 1 in pdftotext, so page 0 is compared with "-f 1 -l 1".
  ASSERT_TRUE(doc->words(0, words, error));
  auto info = doc->pageInfo(0, error);
  ASSERT_TRUE(info);
  ostrell::os::ProgramOutput peer =
      ostrell::os::runProgramForOutput({"pdftotext", "-bbox", "-f", "1", "-l", "1", path, "-"});
  ASSERT_EQ(peer.status, 0);
  struct PeerWord {
    double box[4];
    std::string text;
  };
  std::vector<PeerWord> peerWords;
  for (std::size_t pos = peer.output.find("<word "); pos != std::string::npos;
       pos = peer.output.find("<word ", pos + 1)) {
    PeerWord w{};
    const char* keys[4] = {"xMin=\"", "yMin=\"", "xMax=\"", "yMax=\""};
    for (int c = 0; c < 4; ++c) {
      // Each of the four keys is six characters long with its equals sign and quote, so adding 6
      // lands on the first digit. A key of another length would need its own offset.
      const std::size_t at = peer.output.find(keys[c], pos) + 6;
      w.box[c] = std::stod(peer.output.substr(at, peer.output.find('"', at) - at));
    }
    const std::size_t open = peer.output.find('>', pos) + 1;
    // The text is taken as it stands in the markup, with no escapes undone, so the fixture's words
    // should stay free of characters such as '&' and '<'.
    w.text = peer.output.substr(open, peer.output.find("</word>", open) - open);
    peerWords.push_back(w);
  }
  ASSERT_EQ(words.size(), peerWords.size());
  // The three texts hold 2, 2 and 4 words. The fixed count catches the case where both lists are
  // equally short or empty.
  ASSERT_EQ(words.size(), 8u);
  for (std::size_t k = 0; k < words.size(); ++k) {
    EXPECT_EQ(words[k].text, peerWords[k].text);
    const TwipsBox box = wordBox(words[k], info->top);
    const double* expected = peerWords[k].box;
    // A twip is a twentieth of a point. A corner at 72.33 points gives 1446.6, is cut to 1446 and
    // reads back as 72.3, which is 0.03 off. The limit is one twip, 0.05, plus a little for
    // rounding.
    const int32_t got[4] = {box.left, box.top, box.right, box.bottom};
    for (int c = 0; c < 4; ++c) {
      // Twips are truncated: within one twip of poppler's own box.
      EXPECT_NEAR(got[c] / 20.0, expected[c], 0.051) << words[k].text << " corner " << c;
    }
  }
}

}  // namespace
