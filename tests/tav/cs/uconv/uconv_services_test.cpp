// The code-page services: the alias file, the code-page folder, names of CCSIDs
// and the classes of CCSIDs.
#include <string>

#include <gtest/gtest.h>

#include "tav/cs/uconv/uconv.h"
#include "tests/tav/cs/uconv/uconv_test_support.h"

namespace ostrell::test {
namespace {

// Checks how the code-page services open and how CCSIDs are classed. The alias-file cases run as a
// parameterised test: each content goes into a fresh folder, and the open must give the expected
// code and a null handle exactly when it fails. Further tests follow an alias or a choice of
// folder through to the result of an open or a conversion, with guards that set the environment
// for the test. The last test checks a table of CCSIDs against the class predicates.
struct AliasCase {
  const char* name;
  const char* content;
  UconvRc rc;
};

class AliasFileTest : public ::testing::TestWithParam<AliasCase> {};

TEST_P(AliasFileTest, OpensOrFailsAsTheFileSays) {
  TempDir dir;
  dir.write("qvrcpcs.cfg", GetParam().content);
  Services services(dir.str());
  EXPECT_EQ(services.rc(), GetParam().rc);
  EXPECT_EQ(services.get() == nullptr, GetParam().rc != UCONV_OK);
}

// A line that starts in the first column and is not a comment needs a number, then white space,
// then a name or a comment: "37   # no name" passes, "37" alone and "37X" fail. Lines that start
// with a blank are skipped even when they hold junk. One bad line fails the whole file, whatever
// good lines follow. A last line of a single character, "7" with no line end, still passes.
INSTANTIATE_TEST_SUITE_P(
    Lines, AliasFileTest,
    ::testing::Values(
        AliasCase{"CommentsOnly", "# nothing but a comment\n", UCONV_OK},
        AliasCase{"Empty", "", UCONV_OK},
        AliasCase{"NumberNameComment", "37 NORVANE-037 # US\n500\tX500\n", UCONV_OK},
        AliasCase{"BlankAndIndentedLinesIgnored", "\n   junk here\n\t37 X\r\n", UCONV_OK},
        AliasCase{"CrLfLineEnds", "37 X\r\n273 Y\r\n", UCONV_OK},
        AliasCase{"CommentInPlaceOfName", "37   # no name, no entry\n", UCONV_OK},
        AliasCase{"SingleCharacterLastLine", "37 X\n7", UCONV_OK},
        AliasCase{"OnlyANumber", "37 X\n37\n", UCONV_OTHER_FAILURE},
        AliasCase{"NumberFollowedByLetter", "37X\n", UCONV_OTHER_FAILURE},
        AliasCase{"NoNumber", "name 37\n", UCONV_OTHER_FAILURE},
        AliasCase{"InvalidLineBeforeGoodOnes", "1x\n37 X\n", UCONV_OTHER_FAILURE}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UconvServices, MissingAliasFileFailsWithOtherFailure) {
  TempDir dir;
  Services services(dir.str());
  EXPECT_EQ(services.rc(), UCONV_OTHER_FAILURE);
  EXPECT_EQ(services.get(), nullptr);
}

TEST(UconvServices, LongLineIsReadWhole) {
  TempDir dir;
  std::string name(5000, 'N');
  // If the 5000-character line were read in pieces, a later piece would start with N instead of a
  // number and fail the file, as the NoNumber case does.
  dir.write("qvrcpcs.cfg", "37 " + name + " # tail\n");
  Services services(dir.str());
  ASSERT_EQ(services.rc(), UCONV_OK);
  // The name is cut to 64 characters and names a table that is not there.
  Converter cv(services, 37, 1200);
  EXPECT_EQ(cv.rc(), UCONV_NOT_SUPPORTED);
}

TEST(UconvServices, LastAliasForACcsidWins) {
  // Both aliases name tables; only the second exists, so the open proves which was used.
  TempDir dir;
  std::string table = TempDir::read(binDir() / "uconvtab" / "NORVANE-037");
  ASSERT_FALSE(table.empty());
  dir.write("uconvtab/SECOND", table);
  dir.write("qvrcpcs.cfg", "37 FIRST\n37 SECOND\n");
  Services services(dir.str());
  ASSERT_EQ(services.rc(), UCONV_OK);
  Converter cv(services, 37, 1200);
  ASSERT_EQ(cv.rc(), UCONV_OK);
  std::string out;
  // C1 is A in page 37, and UCS-2 comes out low byte first, so the two bytes of room are filled
  // exactly by 41 00.
  ASSERT_EQ(cv.convert("\xC1", 2, &out), UCONV_OK);
  EXPECT_EQ(out, bytes({'A', 0}));
}

TEST(UconvServices, FolderComesFromTheFirstEntryOfOvlocpath) {
  TempDir first;
  TempDir second;
  first.write("qvrcpcs.cfg", "# first\n");
  EnvGuard env("OVLOCPATH", (first.str() + ";" + second.str()).c_str());
  UconvServices* services = nullptr;
  EXPECT_EQ(Uconv_OpenServices(&services, nullptr), UCONV_OK);
  Uconv_CloseServices(services);

  // The second folder alone has no alias file.
  EnvGuard env2("OVLOCPATH", (second.str() + ";" + first.str()).c_str());
  // services still holds the handle closed above, so the null check after this call shows that a
  // failed open clears the caller's pointer.
  EXPECT_EQ(Uconv_OpenServices(&services, nullptr), UCONV_OTHER_FAILURE);
  EXPECT_EQ(services, nullptr);
}

TEST(UconvServices, DefaultFolderIsTheInstallFolder) {
  EnvGuard env("OVLOCPATH", nullptr);
  // The temporary string lasts until the end of this declaration, which is enough because setenv
  // copies the value.
  EnvGuard install("OSTRELL_INSTALL_DIR", installedTables().c_str());
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, nullptr), UCONV_OK);
  UconvConverter* cv = nullptr;
  EXPECT_EQ(Uconv_Open(services, 37, 1208, &cv), UCONV_OK);
  Uconv_Close(cv);
  Uconv_CloseServices(services);
}

TEST(UconvServices, CcsidZeroWithoutAliasIsNotSupported) {
  TempDir dir;
  dir.write("qvrcpcs.cfg", "");
  Services services(dir.str());
  Converter cv(services, 0, 1200);
  EXPECT_EQ(cv.rc(), UCONV_NOT_SUPPORTED);
  EXPECT_EQ(cv.get(), nullptr);
}

// The flags are filled by position, so their order must match the columns of the table below.
// Classes overlap: 942 is ASCII, multi-byte and wide at once, while mixed 930 counts as neither
// single-byte nor multi-byte.
struct ClassCase {
  int32_t ccsid;
  bool ebcdic, ascii, single, multi, wide, mixed, ucs2, utf8;
};

TEST(UconvClasses, TableOfMembers) {
  const ClassCase cases[] = {
      // ccsid  ebcdic ascii  single multi  wide   mixed  ucs2   utf8
      {37, true, false, true, false, false, false, false, false},
      {850, false, true, true, false, false, false, false, false},
      {819, false, true, true, false, false, false, false, false},
      {930, true, false, false, false, false, true, false, false},
      {1388, true, false, false, false, false, true, false, false},
      {300, true, false, false, true, true, false, false, false},
      {834, true, false, false, true, true, false, false, false},
      {942, false, true, false, true, true, false, false, false},
      {943, false, true, false, true, false, false, false, false},
      {1200, false, false, false, true, true, false, true, false},
      {13488, false, false, false, true, true, false, true, false},
      {1208, false, false, false, true, true, false, false, true},
      {1140, true, false, true, false, false, false, false, false},
      {1149, true, false, true, false, false, false, false, false},
      {1150, false, true, true, false, false, false, false, false},
      {5039, false, true, false, true, false, false, false, false},
      {9145, false, true, false, true, true, false, false, false},
  };
  for (const ClassCase& c : cases) {
    SCOPED_TRACE(c.ccsid);
    EXPECT_EQ(Uconv_IsEbcdicCcsid(c.ccsid) != 0, c.ebcdic);
    EXPECT_EQ(Uconv_IsAsciiCcsid(c.ccsid) != 0, c.ascii);
    EXPECT_EQ(Uconv_IsSingleByteCcsid(c.ccsid) != 0, c.single);
    EXPECT_EQ(Uconv_IsMultiByteCcsid(c.ccsid) != 0, c.multi);
    EXPECT_EQ(Uconv_IsWideCcsid(c.ccsid) != 0, c.wide);
    EXPECT_EQ(Uconv_IsMixedEbcdicCcsid(c.ccsid) != 0, c.mixed);
    EXPECT_EQ(Uconv_IsUcs2Ccsid(c.ccsid) != 0, c.ucs2);
    EXPECT_EQ(Uconv_IsUtf8Ccsid(c.ccsid) != 0, c.utf8);
  }
}

}  // namespace
}  // namespace ostrell::test
