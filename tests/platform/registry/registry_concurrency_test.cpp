// Writers in several threads and in two processes at once lose no update.
#include <sys/wait.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/temp_dir.h"

namespace ostrell {
namespace {

// With the shared value rewritten after each own value, a writer makes 50 writes, so the eight
// writers below make 400 on one file.
constexpr int kWritesPerWriter = 25;

// Each writer writes its own values and also rewrites one shared value.
bool writeSeries(const std::filesystem::path& folder, const std::string& writer) {
  // Each writer opens a store of its own, so the writers have no object in common and meet only at
  // the file.
  Registry reg(folder, 0600);
  for (int i = 0; i < kWritesPerWriter; ++i) {
    if (!reg.writeNumber("Writers\\" + writer, "n" + std::to_string(i), static_cast<uint32_t>(i)).ok()) return false;
    if (!reg.writeString("Shared", "last", writer).ok()) return false;
  }
  return true;
}

TEST(RegistryConcurrency, ThreadsAndProcessesLoseNoUpdate) {
  test::TempDir dir;
  std::vector<pid_t> children;
  // The processes are forked before any thread exists, because a fork copies only the calling
  // thread and could leave locks held by the others locked for good in the child.
  for (int p = 0; p < 2; ++p) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // _exit ends the child without running the exit handlers or flushing the buffers it inherited
    // from the test program.
    if (pid == 0) _exit(writeSeries(dir.path(), "process" + std::to_string(p)) ? 0 : 1);
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  // Elements of type int can be written by different threads at once; those of vector<bool> share
  // bytes and cannot.
  std::vector<int> ok(6, 0);
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] { ok[t] = writeSeries(dir.path(), "thread" + std::to_string(t)) ? 1 : 0; });
  }
  for (auto& th : threads) th.join();
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int v : ok) EXPECT_EQ(v, 1);

  Registry reg(dir.path(), 0600);
  auto writers = reg.enumKeys("Writers");
  ASSERT_TRUE(writers);
  EXPECT_EQ(writers->size(), 8u);
  for (const auto& w : *writers) {
    auto values = reg.enumValues("Writers\\" + w);
    ASSERT_TRUE(values);
    EXPECT_EQ(values->size(), static_cast<size_t>(kWritesPerWriter)) << w;
    for (int i = 0; i < kWritesPerWriter; ++i) {
      EXPECT_EQ(reg.readNumber("Writers\\" + w, "n" + std::to_string(i)), static_cast<uint32_t>(i)) << w;
    }
  }
  // Which writer came last is not fixed, so only the value's presence is checked.
  EXPECT_TRUE(reg.readString("Shared", "last"));
}

TEST(RegistryConcurrency, ReadersAlwaysSeeAWholeFile) {
  test::TempDir dir;
  Registry reg(dir.path(), 0600);
  ASSERT_TRUE(reg.writeString("K", "v", std::string(5000, 'a')).ok());
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    // The text grows from 5000 to 5099 characters and is never shorter, so a missing or shorter
    // value means that a reader saw a file half written.
    for (int i = 0; i < 100; ++i) reg.writeString("K", "v", std::string(5000 + i, static_cast<char>('a' + i % 26)));
    stop = true;
  });
  int bad = 0;
  while (!stop) {
    RegistryError error;
    auto v = Registry(dir.path(), 0600).readString("K", "v", &error);
    if (!v || v->size() < 5000) ++bad;
  }
  writer.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace ostrell
