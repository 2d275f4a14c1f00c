// The keyed-file library loaded from the build tree's install folder, bound
// through its ordinal table, started for the test and stopped after it.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "outside/keyfile/qvrct32_api.h"
#include "platform/os/library.h"
#include "tests/support/temp_dir.h"

namespace ostrell::test {

class KeyfileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    lib_ = os::Library::load(QVRKF_LIBRARY_NAME, &error);
    ASSERT_TRUE(lib_) << error;
    ASSERT_TRUE(QvrKf_BindApi(&lookup, &*lib_, &kf_));
    ASSERT_EQ(kf_.start(1024, 33, 32), QVRKF_OK);
    set_ = kf_.newSet(&status_);
    ASSERT_NE(set_, nullptr);
  }
  void TearDown() override {
    if (set_ != nullptr) kf_.freeSet(set_);
    if (lib_) kf_.stop();
  }
  static void* lookup(void* lib, unsigned ordinal) { return static_cast<os::Library*>(lib)->entryByOrdinal(ordinal); }
  std::string path(const char* name) const { return (tmp_ / name).string(); }

  TempDir tmp_;
  std::optional<os::Library> lib_;
  QvrKfApi kf_{};
  QvrKfStatus status_{};
  QvrKfSet* set_ = nullptr;
};

}  // namespace ostrell::test
