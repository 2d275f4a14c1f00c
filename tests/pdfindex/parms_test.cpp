// Reading the indexer's parameters.
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "pdfindex/pdf_parms.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace ostrell::pdf;
using ostrell::test::TempDir;

// Checks how parseParameters turns a parameter file and command-line arguments into an
// IndexParameters, or refuses them with a null result. The tests but the last go through parse(),
// which writes the file into a temporary folder, runs the parser and hands back its result with
// the text of the message file. kFiles is accepted as it stands, so when a test adds one line and
// is refused, that line is the cause. The last test calls the parser directly, because its
// messages have to appear on standard error.
const std::vector<std::string> kFiles = {"INPUTDD=in.pdf", "INDEXDD=out.ind", "OUTPUTDD=out.pdf",
                                         "FIELD1=UL(1,1),LR(2,2),0"};

struct Parsed {
  std::unique_ptr<IndexParameters> params;
  std::string messages;
};

// Parses the arguments with the messages sent to a file (through a parameter
// file that names it) so they can be read back.
Parsed parse(const TempDir& dir, std::vector<std::string> fileLines, std::vector<std::string> args,
             std::string_view fileStart = "") {
  std::string file = std::string(fileStart) + "MSGDD=" + (dir / "msg.txt").string() + "\n";
  for (const std::string& l : fileLines) file += l + "\n";
  std::vector<std::string> storage = {"qvrpdoci", "PARMDD=" + dir.write("parm.txt", file).string()};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // argv points into the strings of storage, so storage must have its final size by now: a later
  // push_back could move them.
  for (std::string& s : storage) argv.push_back(s.data());
  Parsed p;
  p.params = parseParameters(static_cast<int>(argv.size()), argv.data());
  // The returned object still has the message file open, and text left in its buffer would be
  // absent from the read below.
  if (p.params && p.params->messages != stderr) std::fflush(p.params->messages);
  p.messages = TempDir::read(dir / "msg.txt");
  return p;
}

TEST(PdfParms, FileLinesThenArgumentsWhichOverride) {
  TempDir dir;
  Parsed p = parse(dir, kFiles, {"OUTPUTDD=x.pdf"});
  ASSERT_TRUE(p.params);
  EXPECT_EQ(p.params->outputDd, "x.pdf");
  EXPECT_EQ(p.params->inputDd, "in.pdf");
  EXPECT_EQ(p.params->indexStartBy, 1);
  // Lines are echoed to the messages as they are read, so the file's OUTPUTDD coming before the
  // argument's shows the order in which they were applied.
  EXPECT_LT(p.messages.find("OUTPUTDD=out.pdf\n"), p.messages.find("OUTPUTDD=x.pdf\n")) << p.messages;
}

// Editors often save the file with the UTF-8 mark in front of its first line.
TEST(PdfParms, AFileStartingWithTheUtf8MarkReadsItsFirstLine) {
  TempDir dir;
  // The mark sits directly before MSGDD=, so the message file itself depends on the mark being
  // skipped.
  Parsed p = parse(dir, kFiles, {}, "\xEF\xBB\xBF");
  ASSERT_TRUE(p.params) << p.messages;
  EXPECT_NE(p.messages.find("MSGDD="), std::string::npos) << p.messages;
  EXPECT_EQ(p.params->inputDd, "in.pdf");
}

TEST(PdfParms, DefinitionsAndUnits) {
  TempDir dir;
  std::vector<std::string> lines = kFiles;
  lines.insert(lines.end(), {"COORDINATES=CM", "TRIGGER1=UL(2.54,5.08),LR(5.08,7.62),*,'INVOICE'",
                             "TRIGGER2=UL(1,1),LR(2,2),1,'B'  /* a comment",
                             "FIELD3=UL(1,1),LR(2,2),-2,(TRIGGER=2,BASE=TRIGGER,MASK='###')",
                             "FIELD4='CONST'", "INDEX1='Account',FIELD1,FIELD3,(TYPE=GROUP,BREAK=NO)", "TRACE=x"});
  Parsed p = parse(dir, lines, {});
  ASSERT_TRUE(p.params) << p.messages;
  const auto& t1 = p.params->triggers[1];
  EXPECT_EQ(t1.text, "INVOICE");
  // Positions are kept at 1440 to the inch: 2.54 cm is one inch, giving 1440, and 5.08 cm is two,
  // giving 2880.
  EXPECT_EQ(t1.window.ulh, 1440);
  EXPECT_EQ(t1.window.ulv, 2880);
  // The * in place of a page number is stored as 0, while TRIGGER2's 1 stays 1.
  EXPECT_EQ(t1.page, 0);
  EXPECT_EQ(p.params->triggers[2].page, 1);
  EXPECT_EQ(p.params->triggers[2].text, "B");
  const auto& f3 = p.params->fields[3];
  EXPECT_EQ(f3.pageOffset, -2);
  EXPECT_EQ(f3.trigger, 2);
  EXPECT_EQ(f3.base, 1);
  // MASK makes the field Masked and puts the mask into text; a field that is only a quoted string,
  // as FIELD4, becomes Constant.
  EXPECT_EQ(f3.kind, FieldKind::Masked);
  EXPECT_EQ(f3.text, "###");
  EXPECT_EQ(p.params->fields[4].kind, FieldKind::Constant);
  EXPECT_EQ(p.params->indexes[1].name, "Account");
  EXPECT_EQ(p.params->indexes[1].fields[0], 1);
  EXPECT_EQ(p.params->indexes[1].fields[1], 3);
  // Field numbers fill the list in the order given and 0 marks the first unused place. FIELD0 is
  // refused in an index, so 0 cannot be a real entry.
  EXPECT_EQ(p.params->indexes[1].fields[2], 0);
  EXPECT_TRUE(p.params->trace);
  for (const char* unit : {"IN", "cm", "mm"}) {
    TempDir d;
    std::vector<std::string> l = kFiles;
    l.push_back(std::string("COORDINATES=") + unit);
    EXPECT_TRUE(parse(d, l, {}).params) << unit;
  }
}

TEST(PdfParms, RejectedLines) {
  struct Case {
    const char* line;
    const char* message;  // empty: rejected without a message
  };
  // Several rows sit just beside something DefinitionsAndUnits accepts: TRIGGER1 takes * but not
  // 0, TRIGGER2 takes 1 but not *, and BREAK=NO passes with TYPE=GROUP while BREAK=YES without it
  // fails. In the row "=x" the line break straight after the blank shows that the reported name is
  // empty.
  const Case cases[] = {
      {"COORDINATES=XY", "COORDINATES parameter syntax incorrect."},
      {"TRIGGER1=UL(1,1),LR(2,2),0,'A'", "TRIGGER1 parameter syntax incorrect."},
      {"TRIGGER2=UL(1,1),LR(2,2),*,'A'", "TRIGGER2 parameter syntax incorrect."},
      {"TRIGGERX=UL(1,1),LR(2,2),*,'A'", "TRIGGERX keyword contains non-numeric identifier."},
      {"TRIGGER16=UL(1,1),LR(2,2),1,'A'", "TRIGGER16 parameter syntax incorrect."},
      {"FIELD33=UL(1,1),LR(2,2),0", "FIELD33 parameter syntax incorrect."},
      {"FIELD0=UL(1,1),LR(2,2),0", "FIELD0 parameter syntax incorrect."},
      {"INDEX33='x',FIELD1", "INDEX33 parameter syntax incorrect."},
      {"FIELD2=UL(12345678,1),LR(2,2),0", "FIELD2 parameter syntax incorrect."},
      {"FIELD2=UL(1,1),LR(2,2),0,(TRIGGER=16)", "FIELD2 parameter syntax incorrect."},
      {"FIELD2=UL(1,1),LR(2,2),0,(COLOR=RED)", "FIELD2 parameter syntax incorrect."},
      {"FIELD2=''", "FIELD2 parameter syntax incorrect."},
      {"INDEX2='x',FIELD0", "INDEX2 parameter syntax incorrect."},
      {"INDEX2='x',FIELD33", "INDEX2 parameter syntax incorrect."},
      {"INDEX2='x',FIELD1,(BREAK=YES)", "INDEX2 parameter syntax incorrect."},
      {"=x", "Unknown parameter: \n"},
      {"BOGUS=1", "Unknown parameter: BOGUS"},
      {"NOEQUALS", ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> lines = kFiles;
    lines.push_back(c.line);
    Parsed p = parse(dir, lines, {});
    EXPECT_FALSE(p.params) << c.line;
    // Finding an empty string succeeds in any text, so the message check would prove nothing for
    // such a row.
    if (c.message[0] != '\0') {
      EXPECT_NE(p.messages.find(c.message), std::string::npos) << c.line << "\n" << p.messages;
    }
  }
  // More than 32 items in one index.
  std::string many = "INDEX1='x'";
  // The loop adds 33 items, one over the limit. Each names FIELD1, which kFiles defines, so only
  // the count is out of place.
  for (int k = 0; k < 33; ++k) many += ",FIELD1";
  TempDir dir;
  std::vector<std::string> lines = kFiles;
  lines.push_back(many);
  EXPECT_FALSE(parse(dir, lines, {}).params);
}

// An index or output file that is the report itself, or the index the
// output, would be emptied or removed by the run: the parameters are refused.
TEST(PdfParms, OutputsThatNameTheReportOrEachOtherAreRefused) {
  struct Case {
    const char *index, *output, *message;
  };
  // The second and last rows reach the report by another spelling and through a symbolic link, so
  // comparing path texts would miss them. When index and output coincide, the output is the one
  // reported.
  const Case cases[] = {
      {"report.pdf", "out.pdf", "Incorrect index file definition."},
      {"./sub/../report.pdf", "out.pdf", "Incorrect index file definition."},
      {"out.ind", "report.pdf", "Incorrect output file definition."},
      {"out.ind", "out.ind", "Incorrect output file definition."},
      {"link.pdf", "out.pdf", "Incorrect index file definition."},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string report = dir.write("report.pdf", "%PDF-1.4 the report").string();
    // The path ./sub/../report.pdf resolves only if sub exists.
    std::filesystem::create_directory(dir / "sub");
    std::filesystem::create_symlink(report, dir / "link.pdf");
    auto in = [&](const char* name) { return (dir / name).string(); };
    Parsed p = parse(dir, {"INPUTDD=" + report, "INDEXDD=" + in(c.index), "OUTPUTDD=" + in(c.output), kFiles[3]}, {});
    EXPECT_FALSE(p.params) << c.index << " " << c.output;
    EXPECT_NE(p.messages.find(c.message), std::string::npos) << c.index << " " << c.output << "\n" << p.messages;
    EXPECT_EQ(TempDir::read(report), "%PDF-1.4 the report");
  }
  // Files of their own are taken.
  TempDir dir;
  const std::string report = dir.write("report.pdf", "%PDF-1.4").string();
  EXPECT_TRUE(parse(dir, {"INPUTDD=" + report, "INDEXDD=" + (dir / "report.ind").string(),
                          "OUTPUTDD=" + (dir / "out.pdf").string(), kFiles[3]},
                    {})
                  .params);
}

TEST(PdfParms, NoArgumentsReportsWhatIsMissing) {
  TempDir dir;
  Parsed p = parse(dir, {}, {});
  EXPECT_FALSE(p.params);
  const std::size_t m7 = p.messages.find("Incorrect input file definition.");
  const std::size_t m6 = p.messages.find("Incorrect index file definition.");
  const std::size_t m8 = p.messages.find("Incorrect output file definition.");
  const std::size_t m9 = p.messages.find("Incomplete indexing parameters supplied.");
  ASSERT_NE(m9, std::string::npos) << p.messages;
  // A text that is not found gives npos, the largest value. As m9 is known to be found, this chain
  // also proves that the other three are.
  EXPECT_LT(m7, m6);
  EXPECT_LT(m6, m8);
  EXPECT_LT(m8, m9);
}

TEST(PdfParms, HelpAndAMissingParameterFile) {
  TempDir dir;
  std::string help = "HELP";
  std::string name = "qvrpdoci";
  char* argv[] = {name.data(), help.data()};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parseParameters(2, argv));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Usage: qvrpdoci [parmdd filename]\n\tVersion: 2.2.1.8"), std::string::npos);
  std::string parm = "PARMDD=" + (dir / "none.txt").string();
  char* argv2[] = {name.data(), parm.data()};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parseParameters(2, argv2));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error opening Parameter file"), std::string::npos);
  // A folder named as the parameter file is not one, not an empty file.
  std::string folder = "PARMDD=" + dir.path().string();
  // On Linux a folder can be opened for reading and fails only at the first read, so a successful
  // open alone does not prove a file.
  char* argv3[] = {name.data(), folder.data()};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(parseParameters(2, argv3));
  err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Error opening Parameter file " + dir.path().string()), std::string::npos) << err;
  EXPECT_EQ(err.find("Incomplete indexing parameters"), std::string::npos) << err;
}

}  // namespace
