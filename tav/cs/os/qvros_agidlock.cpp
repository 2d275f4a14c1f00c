// The application-group load lock: six recursive slots, each a slot mutex
// held across a load pass and a guard that keeps its owner and count.
#include "tav/cs/os/qvros_agidlock.h"

#include <atomic>
#include <mutex>

#include "tav/cs/os/qvros.h"

namespace {

constexpr int kGroupSlots = 5;
constexpr int kGlobalSlot = kGroupSlots;

struct Slot {
  std::mutex guard;  // owner and count
  std::mutex slot;   // held from the first lock to the last unlock
  uint64_t owner = 0;
  int count = 0;
};

Slot g_slots[kGroupSlots + 1];
// Written once, by the first call that names the System Log group.
std::atomic<uint32_t> g_systemLogAgid{0};

int slotOf(uint32_t agid, int systemLog) {
  if (systemLog != 0 && agid != 0) {
    uint32_t none = 0;
    g_systemLogAgid.compare_exchange_strong(none, agid);
  }
  if (systemLog != 0 || agid == 0 || agid == g_systemLogAgid.load()) return kGlobalSlot;
  return static_cast<int>(agid % kGroupSlots);
}

}  // namespace

extern "C" {

int QvrOs_LockAgidRecursive(int lock, uint32_t agid, int systemLog) {
  Slot& s = g_slots[slotOf(agid, systemLog)];
  const uint64_t me = QvrOs_GetThreadId();
  {
    std::lock_guard guard(s.guard);
    if (s.owner == me) {
      if (lock != 0) {
        ++s.count;
        return QVR_AGID_LOCK_OK;
      }
      if (s.count >= 2) {
        --s.count;
        return QVR_AGID_LOCK_OK;
      }
      s.owner = 0;
      s.count = 0;
      s.slot.unlock();
      return QVR_AGID_LOCK_OK;
    }
    // Only the holder gives the slot back.
    if (lock == 0) return QVR_AGID_LOCK_OK;
  }
  s.slot.lock();
  std::lock_guard guard(s.guard);
  s.owner = me;
  s.count = 1;
  return QVR_AGID_LOCK_OK;
}

int QvrOs_AgidLockSlot(uint32_t agid, int systemLog) {
  if (systemLog != 0 || agid == 0 || agid == g_systemLogAgid.load()) return kGlobalSlot;
  return static_cast<int>(agid % kGroupSlots);
}

int QvrOs_AgidLockCount(int slot) {
  if (slot < 0 || slot > kGlobalSlot) return 0;
  Slot& s = g_slots[slot];
  std::lock_guard guard(s.guard);
  return s.count;
}

}  // extern "C"
