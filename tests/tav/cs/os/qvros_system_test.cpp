/*
 * Checks the QvrOs calls for files, numbers, password hashes, code pages, mutexes and timers,
 * partly with tables of inputs and expected results and partly with live threads and the system
 * clock. File tests work on files they create in a temporary directory. Where threads take part,
 * they are joined before their results are read, so the final checks see finished work.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/os/codeset_ccsid.h"
#include "tav/cs/os/qvros.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/os/utf8_locale.h"

namespace {

TEST(QvrOsFiles, RemoveFileDeletesReadOnlyFiles) {
  ostrell::test::TempDir dir;
  auto file = dir.write("readonly.dat", "x");
  // On POSIX the right to delete a file comes from its directory, so the mode of the file itself
  // must not stop the removal.
  ASSERT_EQ(chmod(file.c_str(), 0400), 0);
  EXPECT_EQ(QvrOs_RemoveFile(file.c_str()), 0);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(QvrOs_RemoveFile(file.c_str()), -1);
  EXPECT_EQ(QvrOs_RemoveFile(nullptr), -1);
}

TEST(QvrOsFiles, StatAndSeek) {
  ostrell::test::TempDir dir;
  auto file = dir.write("data.bin", "0123456789");
  struct stat st {};
  ASSERT_EQ(QvrOs_Stat64(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 10);
  EXPECT_NE(QvrOs_Stat64((dir / "missing").c_str(), &st), 0);
  FILE* f = std::fopen(file.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  // Three bytes before the end of ten is offset 7, which holds the digit 7.
  EXPECT_EQ(QvrOs_Seek(f, -3, SEEK_END), 0);
  EXPECT_EQ(std::fgetc(f), '7');
  std::fclose(f);
}

TEST(QvrOsNumbers, StrToI64ParsesDecimalAndSetsTheEndPointer) {
  // No real offset is negative, so -1 can mark the cases whose end is the end of the text.
  constexpr int kToEnd = -1;
  struct Case {
    const char* text;
    int base;
    int64_t value;
    int endOffset;  // kToEnd: the end of the text
  };
  // The value and the end pointer follow different rules. Leading blanks and a plus sign are
  // accepted for the value, but the end pointer then stays at the start: "+7" gives 7 with offset
  // 0. A lone minus still moves it by one. Base 16 moves the end of "-12ab" from 3 to 5 though the
  // value stays -12. A number out of range is clamped to the nearest limit, and the end still
  // passes all its digits.
  const Case cases[] = {
      {"-12ab", 10, -12, 3},
      {"-12ab", 16, -12, kToEnd},  // always decimal, whatever the base
      {"-12ab", 0, -12, 3},
      {"123", 10, 123, 3},
      {"  42x", 10, 42, 0},  // leading blanks count for the value only
      {"+7", 10, 7, 0},
      {"abc", 10, 0, 0},
      {"", 10, 0, 0},
      {"-", 10, 0, 1},
      {"9223372036854775807", 10, INT64_MAX, 19},
      {"-9223372036854775808", 10, INT64_MIN, 20},
      {"9223372036854775808", 10, INT64_MAX, 19},
      {"-99999999999999999999", 10, INT64_MIN, 21},
      {"4294967296", 10, 4294967296LL, 10},
  };
  for (const auto& c : cases) {
    char* end = nullptr;
    EXPECT_EQ(QvrOs_StrToI64(c.text, &end, c.base), c.value) << c.text;
    const char* expectedEnd = c.endOffset == kToEnd ? c.text + std::strlen(c.text) : c.text + c.endOffset;
    EXPECT_EQ(end, expectedEnd) << c.text << " base " << c.base;
    // The end pointer is optional; leaving it out must not change the value.
    EXPECT_EQ(QvrOs_StrToI64(c.text, nullptr, c.base), c.value);
  }
  EXPECT_EQ(QvrOs_AtoI64("-4711"), -4711);
  EXPECT_EQ(QvrOs_AtoI64(nullptr), 0);
}

TEST(QvrOsNumbers, RandomStaysInRangeAndRepeatsWithinASecond) {
  for (int i = 0; i < 20; ++i) {
    time_t before = time(nullptr);
    int a = QvrOs_Random();
    int b = QvrOs_Random();
    time_t after = time(nullptr);
    EXPECT_GE(a, 0);
    EXPECT_LE(a, 32767);
    // The two results must agree only within one clock second. When the second changes between the
    // two time readings, the round proves nothing and the next one tries again.
    if (before == after) {
      EXPECT_EQ(a, b);
      return;
    }
  }
}

TEST(QvrOsCrypt, TraditionalDesHash) {
  struct Case {
    const char* password;
    const char* salt;
    const char* hash;  // nullptr: refused
  };
  const Case cases[] = {
      {"password", "ab", "abJnggxhB/yWI"},
      {"password", "ab$1$xyz", "abJnggxhB/yWI"},  // only two salt characters are used
      {"", "ab", "abmF1QH4PEr.E"},
      {"password", "$1", nullptr},
      {"password", "a", nullptr},
      {"password", "", nullptr},
  };
  for (const auto& c : cases) {
    // A traditional DES hash is 13 characters, two of salt and eleven of digest, so 16 bytes also
    // hold the terminator.
    char out[16];
    // The filler shows that a refused salt makes the call write an empty string and not leave the
    // buffer alone.
    std::memset(out, 'X', sizeof out);
    char* r = QvrOs_Crypt(c.password, c.salt, out);
    if (c.hash == nullptr) {
      EXPECT_EQ(r, nullptr) << c.salt;
      EXPECT_EQ(out[0], '\0');
    } else {
      ASSERT_EQ(r, out) << c.salt;
      EXPECT_STREQ(out, c.hash);
    }
  }
}

TEST(QvrOsCrypt, ThreadsShareNoState) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 30; ++i) {
        char out[16];
        // Adding the thread number to the round makes neighbouring threads start with different
        // passwords, so a shared work area would show up as a wrong hash.
        bool odd = (i + t) % 2 != 0;
        QvrOs_Crypt(odd ? "" : "password", "ab", out);
        if (std::strcmp(out, odd ? "abmF1QH4PEr.E" : "abJnggxhB/yWI") != 0) ++wrong;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(QvrOsCodePage, CodesetsMapToCcsids) {
  struct Case {
    const char* codeset;
    int ccsid;
  };
  // Names match in either case, and unknown or empty ones fall back to 1208. ANSI_X3.4-1968 is the
  // name glibc gives the codeset of the "C" locale.
  const Case cases[] = {
      {"UTF-8", 1208},   {"utf-8", 1208},      {"ANSI_X3.4-1968", 1208}, {"ISO-8859-1", 819},
      {"ISO-8859-15", 923}, {"CP1252", 5348}, {"CP1250", 5346},        {"CP1251", 5347},
      {"CP932", 943},    {"CP936", 1386},      {"CP949", 1363},          {"IBM850", 850},
      {"SHIFT_JIS", 943}, {"EUC-KR", 970},     {"unheard-of", 1208},     {"", 1208},
  };
  for (const auto& c : cases) EXPECT_EQ(ostrell::qvros::ccsidOfCodeset(c.codeset), c.ccsid) << c.codeset;
}

TEST(QvrOsCodePage, AnsiCcsidOfTheLocale) {
  ASSERT_NE(std::setlocale(LC_ALL, "C.UTF-8"), nullptr);
  EXPECT_EQ(QvrOs_GetAnsiCcsid(), 1208);
  // setlocale acts on the whole process; the test ends in "C", the locale in which a C program
  // starts.
  std::setlocale(LC_ALL, "C");
  EXPECT_EQ(QvrOs_GetAnsiCcsid(), 1208);
}

TEST(QvrOsMutex, IsRecursiveForItsOwnerOnly) {
  QvrOsMutex* m = QvrOs_CreateMutex();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(QvrOs_LockMutex(m), 0);
  EXPECT_EQ(QvrOs_LockMutex(m), 0);
  int otherUnlock = 0;
  // The owner holds the mutex twice here, and the refused call must not use up either hold: both
  // unlocks below still succeed.
  std::thread([&] { otherUnlock = QvrOs_UnlockMutex(m); }).join();
  EXPECT_EQ(otherUnlock, -1);  // a thread that does not hold it cannot release it
  EXPECT_EQ(QvrOs_UnlockMutex(m), 0);
  EXPECT_EQ(QvrOs_UnlockMutex(m), 0);
  EXPECT_EQ(QvrOs_UnlockMutex(m), -1);  // not held any more
  // A plain long, guarded by the mutex alone. Any lost update would leave it below 4 * 5000 =
  // 20000.
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5000; ++i) {
        QvrOs_LockMutex(m);
        QvrOs_LockMutex(m);
        ++counter;
        QvrOs_UnlockMutex(m);
        QvrOs_UnlockMutex(m);
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(counter, 20000);
  QvrOs_DestroyMutex(m);
  EXPECT_EQ(QvrOs_LockMutex(nullptr), -1);
}

TEST(QvrOsTimer, ElapsedSeconds) {
  QvrOs_Timer t;
  ASSERT_EQ(QvrOs_StartTimer(&t), 0);
  double e = QvrOs_ElapsedSeconds(&t);
  EXPECT_GE(e, 0.0);
  EXPECT_LT(e, 0.1);
  // Started five seconds earlier.
  t.seconds = static_cast<int32_t>(static_cast<uint32_t>(t.seconds) - 5u);
  // The start was moved back in unsigned arithmetic, which wraps where a signed subtraction could
  // overflow. The tolerance covers the time spent between the calls.
  EXPECT_NEAR(QvrOs_ElapsedSeconds(&t), 5.0, 0.5);
  EXPECT_EQ(QvrOs_StartTimer(nullptr), -1);
}

}  // namespace
