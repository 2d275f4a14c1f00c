// Ini files: lookup and edit of whole files, atomic replacement, locking.
#include "tav/cs/rt/qvrprof.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ostrell::test::TempDir;

// Reads one value from the file and checks on the way that the returned count equals the length of
// the text. Values longer than 255 characters would come back cut.
std::string get(const fs::path& file, const char* section, const char* key, const char* def = nullptr) {
  char out[256];
  uint32_t n = QvrProf_GetString(section, key, def, out, sizeof out, file.c_str());
  EXPECT_EQ(n, std::string(out).size());
  return out;
}

// Keeps the permission bits and the set-id and sticky bits, and drops the file type, so results
// compare directly with octal modes.
mode_t modeOf(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mode & 07777;
}

// Names in the folder other than the ini file and its lock file.
std::vector<std::string> strays(const TempDir& dir, const std::string& name) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    std::string n = e.path().filename().string();
    // The lock file stays in the folder after a write and is therefore allowed. Anything else
    // found here would be a leftover of replacing the file.
    if (n != name && n != name + ".lck") out.push_back(n);
  }
  return out;
}

// Sets the environment variable for the length of a scope. The destructor removes it and does not
// restore an earlier value, and the environment belongs to the whole process, so two objects must
// not overlap.
class NativeSwitch {
 public:
  explicit NativeSwitch(const char* value) { setenv(QVRPROF_NATIVE_CALL_ENV, value, 1); }
  ~NativeSwitch() { unsetenv(QVRPROF_NATIVE_CALL_ENV); }
};

TEST(IniFile, WritesReadBackAndCreatesTheFilePrivate) {
  TempDir dir;
  fs::path file = dir / "users.tbl";
  EXPECT_EQ(get(file, "A", "k", "none"), "none");  // missing file: an empty text
  ASSERT_EQ(QvrProf_WriteString("A", "k", "1", file.c_str()), 0);
  ASSERT_EQ(QvrProf_WriteString("B", "x", "'quoted value'", file.c_str()), 0);
  ASSERT_EQ(QvrProf_WriteString("A", "j", "2", file.c_str()), 0);
  // The third write puts j=2 directly after k=1 and ahead of the blank line, although [B] was
  // already in the file. The blank lines come from the two writes that each added a new section.
  EXPECT_EQ(TempDir::read(file), "[A]\nk=1\nj=2\n\n[B]\nx='quoted value'\n\n");
  EXPECT_EQ(get(file, "a", "K"), "1");
  EXPECT_EQ(get(file, "B", "x"), "quoted value");
  // A null key asks whether the section exists; with a default given, the answer is "1" or "0",
  // not the default.
  EXPECT_EQ(get(file, "B", nullptr, "d"), "1");
  EXPECT_EQ(modeOf(file), 0600u);
  EXPECT_TRUE(strays(dir, "users.tbl").empty());
}

TEST(IniFile, KeepsTheModeOfAnExistingFileAndReadsCrLf) {
  TempDir dir;
  fs::path file = dir.write("qvr.ini", "[A]\r\nk= v \r\n\r\n[B]\r\nx=1\r\n");
  ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
  EXPECT_EQ(get(file, "A", "k"), "v");
  ASSERT_EQ(QvrProf_WriteString("A", "j", "2", file.c_str()), 0);
  // A real edit rewrites the whole text with plain line feeds, even on lines it did not touch. The
  // blanks around v stay in the file; only the lookup drops them.
  EXPECT_EQ(TempDir::read(file), "[A]\nk= v \nj=2\n\n[B]\nx=1\n");
  // The mode 0644 must survive the rewrite; the private mode 0600 is for files that did not exist
  // before.
  EXPECT_EQ(modeOf(file), 0644u);
}

TEST(IniFile, EditsThatChangeNothingWriteNothing) {
  TempDir dir;
  fs::path file = dir / "none.ini";
  // Deleting from a missing file leaves no file.
  EXPECT_EQ(QvrProf_WriteString("A", "k", nullptr, file.c_str()), 0);
  EXPECT_EQ(QvrProf_WriteString("A", nullptr, nullptr, file.c_str()), 0);
  EXPECT_FALSE(fs::exists(file));

  fs::path kept = dir.write("kept.ini", "[A]\nk=1");
  auto before = fs::last_write_time(kept);
  // The section exists but the key does not, which is a failure. When the section itself is
  // missing, as in the calls on none.ini above, there is nothing to delete and the answer is 0.
  EXPECT_EQ(QvrProf_WriteString("A", "j", nullptr, kept.c_str()), QVRPROF_FAILED);  // key to delete is missing
  EXPECT_EQ(QvrProf_WriteString("Z", nullptr, nullptr, kept.c_str()), 0);          // section to delete is missing
  EXPECT_EQ(TempDir::read(kept), "[A]\nk=1");
  EXPECT_EQ(fs::last_write_time(kept), before);
  // Setting a key to the value it has changes nothing either, line ends included.
  fs::path same = dir.write("same.ini", "[A]\r\nk=1\r\n");
  EXPECT_EQ(QvrProf_WriteString("A", "k", "1", same.c_str()), 0);
  // The CR LF ends are the evidence: any rewrite would have turned them into line feeds.
  EXPECT_EQ(TempDir::read(same), "[A]\r\nk=1\r\n");
  // A real edit adds the line feed the last line lacks.
  ASSERT_EQ(QvrProf_WriteString("A", "j", "2", kept.c_str()), 0);
  EXPECT_EQ(TempDir::read(kept), "[A]\nk=1\nj=2\n");
}

TEST(IniFile, RefusedWritesLeaveTheFileAlone) {
  TempDir dir;
  fs::path file = dir.write("users.tbl", "[U]\nPASSWD=x\n");
  // Stored as given, this value would spread over three lines and open a section [ADMIN] of its
  // own. The next two calls try the same through the key and the section name.
  EXPECT_EQ(QvrProf_WriteString("U", "NAME", "bob\n[ADMIN]\nlevel=9", file.c_str()), QVRPROF_FAILED);
  EXPECT_EQ(QvrProf_WriteString("U", "ADMIN=1\nX", "1", file.c_str()), QVRPROF_FAILED);
  EXPECT_EQ(QvrProf_WriteString("U]\n[ADMIN", "level", "9", file.c_str()), QVRPROF_FAILED);
  // Keys the lookup would not read back as written.
  EXPECT_EQ(QvrProf_WriteString("U", "K ", "first", file.c_str()), QVRPROF_FAILED);
  EXPECT_EQ(QvrProf_WriteString("U", ";K", "first", file.c_str()), QVRPROF_FAILED);
  // "K=" and a value of QVRPROF_LINE_LIMIT characters make a line two characters too long for the
  // lookup to read in full.
  EXPECT_EQ(QvrProf_WriteString("U", "K", std::string(QVRPROF_LINE_LIMIT, 'x').c_str(), file.c_str()),
            QVRPROF_FAILED);
  EXPECT_EQ(TempDir::read(file), "[U]\nPASSWD=x\n");
  EXPECT_TRUE(strays(dir, "users.tbl").empty());
  // No lock file exists either, so the arguments are judged before the lock is taken.
  EXPECT_FALSE(fs::exists(dir / "users.tbl.lck"));
}

TEST(IniFile, ALinkUnderTheLockFilesNameIsNotFollowed) {
  TempDir dir;
  fs::path file = dir.write("users.tbl", "[U]\nPASSWD=x\n");
  fs::path victim = dir / "elsewhere";
  fs::create_symlink(victim, dir / "users.tbl.lck");
  // The lock comes before the edit, so failing to open it ends the call with the system's error
  // number and the ini file stays as it was.
  EXPECT_EQ(QvrProf_WriteString("U", "NAME", "bob", file.c_str()), ELOOP);
  // The link points to a file that does not exist; opening the lock through it would have created
  // that file.
  EXPECT_FALSE(fs::exists(victim));
  EXPECT_EQ(TempDir::read(file), "[U]\nPASSWD=x\n");
}

TEST(IniFile, ReportsErrorsAndLeavesReadersATerminatedText) {
  TempDir dir;
  fs::create_directory(dir / "folder.ini");
  fs::path folder = dir / "folder.ini";
  EXPECT_EQ(QvrProf_WriteString("A", "k", "v", folder.c_str()), EISDIR);
  // A reader gets no error code. A file that cannot be read counts as an empty text, so the answer
  // is the default, or "" without one.
  EXPECT_EQ(get(folder, "A", "k", "fallback"), "fallback");
  EXPECT_EQ(get(folder, "A", "k"), "");
  EXPECT_EQ(QvrProf_WriteString("A", "k", "v", (dir / "no" / "such.ini").c_str()), ENOENT);
  EXPECT_EQ(QvrProf_WriteString("A", "k", "v", nullptr), EINVAL);

  // A NUL byte would end the text early and cut the file off on rewrite.
  fs::path withNul = dir.write("nul.ini", std::string("[A]\nk=1\n\0[B]\nx=2\n", 17));
  EXPECT_EQ(QvrProf_WriteString("A", "j", "2", withNul.c_str()), EINVAL);
  // 8 bytes before the NUL, the NUL itself and 8 after it make 17. A shorter file would mean that
  // the part from the NUL on was lost in a rewrite.
  EXPECT_EQ(TempDir::read(withNul).size(), 17u);
  EXPECT_EQ(get(withNul, "A", "k"), "1");
}

TEST(IniFile, NativeSwitchAnswersOnlyDoneOrFailed) {
  TempDir dir;
  fs::create_directory(dir / "folder.ini");
  fs::path file = dir / "n.ini";
  {
    NativeSwitch on("1");
    // With the switch on, the cause is not told: the call that otherwise answers EISDIR answers 1.
    EXPECT_EQ(QvrProf_WriteString("A", "k", "v", (dir / "folder.ini").c_str()), 1);
    EXPECT_EQ(QvrProf_WriteString("A", "k", "v", file.c_str()), 0);
    EXPECT_EQ(get(file, "A", "k"), "v");
  }
  {
    NativeSwitch off("0");
    EXPECT_EQ(QvrProf_WriteString("A", "k", "v", (dir / "folder.ini").c_str()), EISDIR);
  }
  // An empty value leaves the switch off, just as "0" does. The blocks above end the earlier
  // objects first, so that their destructors do not remove this value.
  NativeSwitch empty("");
  EXPECT_EQ(QvrProf_WriteString("A", "k", "v", (dir / "folder.ini").c_str()), EISDIR);
}

// Each write reads the whole file, changes one line and replaces the file. Without a lock around
// all three steps, two writers could start from the same text and the later one would drop the
// other's key. All 8 * 25 = 200 keys are different, so each lost update shows.
TEST(IniFile, ConcurrentWritersLoseNoUpdate) {
  TempDir dir;
  fs::path file = dir / "shared.tbl";
  constexpr int kThreads = 8;
  constexpr int kWrites = 25;
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < kThreads; ++t) {
    // The thread number is captured by value because the loop goes on changing t. The other
    // captures are references and stay valid because all threads are joined before the function
    // ends.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kWrites; ++i) {
        // Five section names shared by all threads make the writers meet in the same sections.
        std::string section = "S" + std::to_string(i % 5);
        std::string key = "t" + std::to_string(t) + "k" + std::to_string(i);
        if (QvrProf_WriteString(section.c_str(), key.c_str(), std::to_string(i).c_str(), file.c_str()) != 0) ++failures;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kWrites; ++i) {
      std::string section = "S" + std::to_string(i % 5);
      std::string key = "t" + std::to_string(t) + "k" + std::to_string(i);
      EXPECT_EQ(get(file, section.c_str(), key.c_str(), "lost"), std::to_string(i)) << key;
    }
  }
  EXPECT_TRUE(strays(dir, "shared.tbl").empty());
}

TEST(IniFile, ReadersNeverSeeAHalfWrittenFile) {
  TempDir dir;
  fs::path file = dir / "big.tbl";
  std::string body;
  // About 109,000 bytes in all, large enough that a file written in place would probably be caught
  // half done.
  for (int i = 0; i < 2000; ++i) body += "[S" + std::to_string(i) + "]\nVALUE=" + std::string(40, 'x') + "\n";
  body += "[END]\nlast=1\n";
  dir.write("big.tbl", body);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    // The values alternate because setting a key to the value it already has writes nothing, and
    // then there would be no replacement to observe.
    for (int i = 0; i < 40; ++i) QvrProf_WriteString("S7", "VALUE", (i % 2 ? "a" : "bb"), file.c_str());
    done = true;
  });
  int reads = 0, torn = 0;
  // The second condition forces at least one read even if the writer finishes first.
  while (!done || reads == 0) {
    std::string seen = TempDir::read(file);
    ++reads;
    // The closing section is 13 bytes long, so a complete file ends in exactly these. The size is
    // tested first because size() - 13 would wrap around on a shorter text.
    if (seen.size() < 13 || seen.compare(seen.size() - 13, 13, "[END]\nlast=1\n") != 0) ++torn;
  }
  writer.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
}

}  // namespace
