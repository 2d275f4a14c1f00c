// A settings write the disk cannot take (full, or past a size limit) is
// refused with an error, and the settings already kept are all still there,
// byte for byte, with no piece of the failed write beside them.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/temp_dir.h"

namespace ostrell {
namespace {

constexpr const char* kKey = "Software\\Norvane\\Ostrell32\\Client\\Servers";

std::vector<std::string> namesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(RegistryWriteFailure, AWriteTheDiskCannotTakeKeepsEverySettingAlreadyKept) {
  struct Case {
    const char* what;
    unsigned mode;
    std::function<RegistryError(Registry&)> write;
  };
  const std::string big(4096, 'x');
  const Case cases[] = {
      {"a new value", 0600, [&](Registry& r) { return r.writeString(kKey, "HOST", big); }},
      {"a new key", 0600, [&](Registry& r) { return r.writeString(std::string(kKey) + "\\" + big, "HOST", "h"); }},
      {"a secret of a shared hive", 0644, [&](Registry& r) { return r.writeString(kKey, "PASSWORD", big); }},
      {"a key replaced whole", 0600,
       [&](Registry& r) {
         return r.replaceKey(kKey, {{"SERVER19", RegistryValue(std::string("archive"))},
                                    {"PASSWORD", RegistryValue(std::string("secret"))},
                                    {"HOST", RegistryValue(big)}});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    Registry reg(dir.path(), c.mode);
    for (int n = 0; n < 20; ++n) ASSERT_TRUE(reg.writeString(kKey, "SERVER" + std::to_string(n), "archive").ok());
    ASSERT_TRUE(reg.writeString(kKey, "PASSWORD", "secret").ok());
    const std::vector<std::string> files = namesIn(dir.path());
    const std::string before = test::TempDir::read(reg.file());
    const std::string secretsBefore = test::TempDir::read(dir / "secrets.txt");
    RegistryError error;
    {
      test::FileSizeLimit full(before.size() + 100);
      error = c.write(reg);
    }
    EXPECT_EQ(error.status, RegistryStatus::IoError);
    EXPECT_FALSE(error.message.empty());
    EXPECT_EQ(test::TempDir::read(reg.file()), before);
    EXPECT_EQ(test::TempDir::read(dir / "secrets.txt"), secretsBefore);
    EXPECT_EQ(namesIn(dir.path()), files);
    // And the store goes on: what was kept reads, and a write with room succeeds.
    EXPECT_EQ(reg.readString(kKey, "SERVER19"), "archive");
    EXPECT_EQ(reg.readString(kKey, "PASSWORD"), "secret");
    EXPECT_TRUE(c.write(reg).ok());
  }
}

// A key replaced holds the values given and nothing else, its secrets kept
// apart as any write keeps them.
TEST(RegistryReplaceKey, TheKeyHoldsTheGivenValuesAndNothingElse) {
  test::TempDir dir;
  Registry reg(dir.path(), 0644);
  const std::string below = std::string(kKey) + "\\Below";
  ASSERT_TRUE(reg.writeString(kKey, "STALE", "old").ok());
  ASSERT_TRUE(reg.writeString(kKey, "Host", "old").ok());
  ASSERT_TRUE(reg.writeString(kKey, "PASSWORD", "old").ok());
  ASSERT_TRUE(reg.writeString(below, "V", "x").ok());
  ASSERT_TRUE(reg.writeString("Other", "V", "kept").ok());
  ASSERT_TRUE(reg.replaceKey(kKey, {{"HOST", RegistryValue(std::string("new"))},
                                    {"PORT", RegistryValue(uint32_t{1445})},
                                    {"UserPassword", RegistryValue(std::string("s3"))}})
                  .ok());
  EXPECT_EQ(reg.readString(kKey, "HOST"), "new");
  EXPECT_EQ(reg.readNumber(kKey, "PORT"), 1445u);
  EXPECT_EQ(reg.readString(kKey, "UserPassword"), "s3");
  EXPECT_EQ(test::TempDir::read(reg.file()).find("s3"), std::string::npos) << "a secret in the shared file";
  EXPECT_FALSE(reg.readString(kKey, "STALE"));
  EXPECT_FALSE(reg.readString(kKey, "PASSWORD"));
  EXPECT_FALSE(reg.keyExists(below));
  EXPECT_EQ(reg.readString("Other", "V"), "kept");
  // A new key is made; the top key and bad names are refused.
  EXPECT_TRUE(reg.replaceKey("New\\Key", {}).ok());
  EXPECT_TRUE(reg.keyExists("New\\Key"));
  EXPECT_EQ(reg.replaceKey("", {}).status, RegistryStatus::InvalidName);
  EXPECT_EQ(reg.replaceKey(kKey, {{std::string("a\0b", 3), RegistryValue()}}).status, RegistryStatus::InvalidName);
  EXPECT_EQ(reg.readString(kKey, "HOST"), "new");
}

}  // namespace
}  // namespace ostrell
