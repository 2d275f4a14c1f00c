// The application-group load lock: a holder takes it again and counts, only
// the holder gives it back, another thread waits until it is free, and the
// System Log group shares the global slot by its remembered id.
#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "tav/cs/os/qvros_agidlock.h"

namespace {

TEST(AgidLock, TheHolderCountsAndOnlyTheHolderReleases) {
  const int slot = QvrOs_AgidLockSlot(12, 0);
  EXPECT_EQ(slot, 12 % 5);
  ASSERT_EQ(QvrOs_LockAgidRecursive(1, 12, 0), QVR_AGID_LOCK_OK);
  ASSERT_EQ(QvrOs_LockAgidRecursive(1, 12, 0), QVR_AGID_LOCK_OK);
  EXPECT_EQ(QvrOs_AgidLockCount(slot), 2);

  std::atomic<bool> taken{false};
  std::thread other([&] {
    EXPECT_EQ(QvrOs_LockAgidRecursive(0, 12, 0), QVR_AGID_LOCK_OK);  // not the holder: nothing changes
    QvrOs_LockAgidRecursive(1, 17, 0);                                // 17 shares the slot of 12
    taken = true;
    EXPECT_EQ(QvrOs_AgidLockCount(slot), 1);
    QvrOs_LockAgidRecursive(0, 17, 0);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(taken.load()) << "the other thread waits while the slot is held";
  EXPECT_EQ(QvrOs_AgidLockCount(slot), 2);
  QvrOs_LockAgidRecursive(0, 12, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(taken.load()) << "still held once";
  QvrOs_LockAgidRecursive(0, 12, 0);
  other.join();
  EXPECT_TRUE(taken.load());
  EXPECT_EQ(QvrOs_AgidLockCount(slot), 0);
}

TEST(AgidLock, TheSystemLogGroupUsesTheGlobalSlotByItsRememberedId) {
  EXPECT_EQ(QvrOs_AgidLockSlot(0, 0), 5);
  ASSERT_EQ(QvrOs_LockAgidRecursive(1, 7, 1), QVR_AGID_LOCK_OK);  // remembers 7
  EXPECT_EQ(QvrOs_AgidLockCount(5), 1);
  EXPECT_EQ(QvrOs_AgidLockSlot(7, 0), 5);
  ASSERT_EQ(QvrOs_LockAgidRecursive(1, 7, 0), QVR_AGID_LOCK_OK);  // the same slot, taken again
  EXPECT_EQ(QvrOs_AgidLockCount(5), 2);
  QvrOs_LockAgidRecursive(0, 7, 0);
  QvrOs_LockAgidRecursive(0, 7, 1);
  EXPECT_EQ(QvrOs_AgidLockCount(5), 0);
}

}  // namespace
