// The manifest of a volume: its name and heading, where it goes, the folder
// block, the copied log with CR LF line ends, and the masked password.
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <filesystem>
#include <string>

#include "tav/cs/wire/qvrsession.h"
#include "tests/mastering/mastering_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Runs makeManifest against settings, log and ini files written to a temporary folder, and
// compares the volume file it leaves there. SetUp prepares a working log, ini and session; each
// test then writes qvr.ini to choose the target folder, changes log_ or the ini where needed, and
// calls make(), which expects 1 for a written manifest and 0 for a failure.
class Manifest : public MasteringTest {
 protected:
  void SetUp() override {
    MasteringTest::SetUp();
    // The variable must be set by this point, since a null result from getenv cannot initialise a
    // string.
    machine_ = std::getenv("OSTRELL_MACHINE_SETTINGS");
    fs::create_directories(machine_);
    std::strcpy(session_.userId, "CLERK1");
    // Bare LF line ends and a leading form feed: the tests expect the former as CR LF and the
    // latter unchanged.
    log_ = tmp_.write("manifest.log", "\fFOLDER    Claims - Claims 2023\n\nName  Date\n----  ----\nP-1   2023\n").string();
    ini_ = tmp_.write("QVRMSTR.INI", "[VERSION]\nVERSION=2\n").string();
  }
  // TEMP is process-wide, so a value set by one test would otherwise reach the tests after it.
  void TearDown() override { unsetenv("TEMP"); }

  // Each call replaces the whole file, so keys from an earlier call are gone.
  void setQvrIni(const std::string& text) const {
    std::ofstream(fs::path(machine_) / "qvr.ini", std::ios::binary | std::ios::trunc) << text;
  }
  int make(int volume, const char* folders = "Claims", int copies = 2) {
    return mst_.makeManifest(&session_, volume, copies, "Monday, March 04, 2024 at 10:15:00 UTC", folders,
                             log_.c_str(), ini_.c_str());
  }

  std::string machine_;
  QvrSession session_{};
  std::string log_;
  std::string ini_;
};

TEST_F(Manifest, VolumeFileHoldsHeadingUserFoldersAndLogInCrLf) {
  const fs::path out = tmp_ / "manifests";
  fs::create_directories(out);
  setQvrIni("[PATHS]\nMANIFEST=" + out.string() + "\nQVR=" + tmp_.str() + "\n");
  ASSERT_EQ(make(123, "Claims,Invoices,Statements", 3), 1);
  // The volume number is padded to eight digits, 123 becoming 00000123. The heading names the
  // session's user, while the USER line differs because it does not come from the session.
  EXPECT_EQ(TempDir::read(out / "00000123.man"),
            "CD-ROM Volume UJO00000123\r\n\r\n"
            "Produced on Monday, March 04, 2024 at 10:15:00 UTC by CLERK1\r\n\r\n"
            "COPIES     3\r\n\r\n"
            "    USER   pavil\r\n"
            "PASSWORD   ********\r\n\r\n"
            "FOLDERS    Claims\r\n"
            "           Invoices\r\n"
            "           Statements\r\n"
            "\r\n"
            "\fFOLDER    Claims - Claims 2023\r\n\r\nName  Date\r\n----  ----\r\nP-1   2023\r\n");
  EXPECT_FALSE(fs::exists(tmp_ / "manifest")) << "MANIFEST wins over QVR";
}

TEST_F(Manifest, FolderBlockOnlyForTwoOrMoreNames) {
  const fs::path out = tmp_ / "m";
  fs::create_directories(out);
  setQvrIni("[PATHS]\nMANIFEST=" + out.string() + "\n");
  struct Case {
    const char* list;
    const char* block;  // nullptr: none
  };
  // Empty entries do not count as names: ",Claims," holds one name and gets no block, while
  // "Claims,,Invoices" holds two and gets one without a gap.
  const Case cases[] = {
      {"Claims", nullptr},
      {"", nullptr},
      {",Claims,", nullptr},
      {"Claims,,Invoices", "FOLDERS    Claims\r\n           Invoices\r\n\r\n"},
      {"Claims,Two words", "FOLDERS    Claims\r\n           Two words\r\n\r\n"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(make(5, c.list), 1);
    const std::string text = TempDir::read(out / "00000005.man");
    if (c.block == nullptr) {
      EXPECT_EQ(text.find("FOLDERS"), std::string::npos) << c.list;
      // Without a block, the log must follow the password's blank line directly.
      EXPECT_NE(text.find("PASSWORD   ********\r\n\r\n\fFOLDER"), std::string::npos) << c.list;
    } else {
      EXPECT_NE(text.find(std::string("PASSWORD   ********\r\n\r\n") + c.block + "\fFOLDER"), std::string::npos)
          << c.list;
    }
  }
}

TEST_F(Manifest, NineDigitVolumeIsWrittenWhole) {
  setQvrIni("[PATHS]\nMANIFEST=" + tmp_.str() + "\n");
  ASSERT_EQ(make(123456789), 1);
  // Eight digits is a minimum width, not a limit. Searching backwards from position 0 can match
  // only at the start, so this is a prefix test.
  EXPECT_EQ(TempDir::read(tmp_ / "123456789.man").rfind("CD-ROM Volume UJO123456789\r\n", 0), 0u);
}

TEST_F(Manifest, FolderComesFromQvrThenTempWithItsManifestSubfolderMade) {
  setQvrIni("[PATHS]\nQVR=" + (tmp_ / "qvr").string() + "\n");
  // Only the qvr folder is made here; its manifest subfolder has to come from the call.
  fs::create_directories(tmp_ / "qvr");
  ASSERT_EQ(make(42), 1);
  EXPECT_TRUE(fs::exists(tmp_ / "qvr" / "manifest" / "00000042.man"));

  // Keys that are present but have no value must count as unset, so that the search moves on to
  // TEMP.
  setQvrIni("[PATHS]\nMANIFEST=\nQVR=\n");
  fs::create_directories(tmp_ / "temp");
  setenv("TEMP", (tmp_ / "temp").c_str(), 1);
  ASSERT_EQ(make(43), 1);
  EXPECT_TRUE(fs::exists(tmp_ / "temp" / "manifest" / "00000043.man"));
}

TEST_F(Manifest, UserFromTheSettingsAndPasswordNeverInClear) {
  const fs::path out = tmp_ / "m";
  fs::create_directories(out);
  setQvrIni("[PATHS]\nMANIFEST=" + out.string() + "\n");
  // Replaces the file that ini_ already names, so make() picks up the new user and password.
  tmp_.write("QVRMSTR.INI", "[OPTIONS]\nUSERID=Auditor\nPASSWORD=Secret1\n");
  ASSERT_EQ(make(7), 1);
  const std::string text = TempDir::read(out / "00000007.man");
  EXPECT_NE(text.find("    USER   Auditor\r\nPASSWORD   ********\r\n"), std::string::npos);
  // Dropping the first letter lets one search find the word whether or not it is capitalised; the
  // next one covers all capitals.
  EXPECT_EQ(text.find("ecret"), std::string::npos);
  EXPECT_EQ(text.find("ECRET"), std::string::npos);
}

TEST_F(Manifest, LogLinesOfAnyLengthAndEitherEndAreCopied) {
  const fs::path out = tmp_ / "m";
  fs::create_directories(out);
  setQvrIni("[PATHS]\nMANIFEST=" + out.string() + "\n");
  const std::string longLine(5000, 'x');
  log_ = tmp_.write("other.log", "first\r\n" + longLine + "\nlast").string();
  ASSERT_EQ(make(8), 1);
  const std::string text = TempDir::read(out / "00000008.man");
  // Comparing through to the end of the file shows that an existing CR LF is not doubled, that the
  // long line is not split and that an unended last line gains no line end.
  EXPECT_EQ(text.substr(text.find("first")), "first\r\n" + longLine + "\r\nlast");
}

TEST_F(Manifest, NothingIsWrittenWhenTheLogOrTheFolderIsMissing) {
  const fs::path out = tmp_ / "m";
  setQvrIni("[PATHS]\nMANIFEST=" + out.string() + "\n");
  log_ = (tmp_ / "no.log").string();
  // The target folder does not exist yet, so its absence afterwards shows that the call failed
  // before making it.
  EXPECT_EQ(make(9), 0);
  EXPECT_FALSE(fs::exists(out)) << "the log is checked first";

  // The good log is back, so the failures from here on come from the target path.
  log_ = (tmp_ / "manifest.log").string();
  setQvrIni("[PATHS]\nMANIFEST=" + (tmp_ / "missing" / "deeper").string() + "\n");
  EXPECT_EQ(make(9), 0) << "only the last level is made";

  tmp_.write("file", "x");
  setQvrIni("[PATHS]\nMANIFEST=" + (tmp_ / "file").string() + "\n");
  EXPECT_EQ(make(9), 0);

  // The manifest's name is taken by a folder: it cannot be replaced.
  fs::create_directories(out / "00000009.man");
  setQvrIni("[PATHS]\nMANIFEST=" + out.string() + "\n");
  EXPECT_EQ(make(9), 0);
  // The one entry is the folder 00000009.man itself; a leftover work file would make it two.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1) << "no work file is left";
}

}  // namespace
}  // namespace ostrell::test
