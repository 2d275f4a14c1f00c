// The blocks of hit-record arenas and the map that tells an arena record by
// its address.
#include "tav/cs/wire/record_arena.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include <sys/mman.h>

#if defined(__has_include)
#if __has_include(<sanitizer/asan_interface.h>)
#include <sanitizer/asan_interface.h>
#endif
#endif

namespace ostrell::wire {

namespace {

// Room no record holds is poisoned for the address sanitizer; without its
// header nothing is.
void poisonRoom(const volatile void* at, size_t size) {
#ifdef ASAN_POISON_MEMORY_REGION
  ASAN_POISON_MEMORY_REGION(at, size);
#else
  (void)at;
  (void)size;
#endif
}
void unpoisonRoom(const volatile void* at, size_t size) {
#ifdef ASAN_UNPOISON_MEMORY_REGION
  ASAN_UNPOISON_MEMORY_REGION(at, size);
#else
  (void)at;
  (void)size;
#endif
}

// Blocks are mapped on their own size, so a record's block is its address
// with the low bits cleared, and the system may back each with one large
// page.
constexpr unsigned kBlockBits = 21;
constexpr size_t kBlockSize = size_t{1} << kBlockBits;
constexpr size_t kHeaderSize = 64;

// In front of every record: its size, and a mark that says whether it is
// held, so that freeing a record twice does not free a neighbour's room.
struct RecordHead {
  uint32_t size;
  uint32_t mark;
};
constexpr uint32_t kHeld = 0x48495452u;
constexpr uint32_t kGone = 0x474f4e45u;

// Which blocks are ours, one bit per block-sized piece of the address space
// (47 bits of user addresses), in leaves made as blocks appear there. Leaves
// are never freed: there are few, and a reader never waits for a lock.
constexpr unsigned kAddressBits = 47;
constexpr unsigned kLeafBits = 13;
constexpr size_t kLeafWords = (size_t{1} << kLeafBits) / 64;
constexpr size_t kRoots = size_t{1} << (kAddressBits - kBlockBits - kLeafBits);

std::atomic<std::atomic<uint64_t>*> gRoots[kRoots];

bool mark(uintptr_t block, bool on) {
  const uintptr_t piece = block >> kBlockBits;
  const size_t root = piece >> kLeafBits;
  if (root >= kRoots) return false;
  std::atomic<uint64_t>* leaf = gRoots[root].load(std::memory_order_acquire);
  if (leaf == nullptr) {
    if (!on) return false;
    auto* made = new (std::nothrow) std::atomic<uint64_t>[kLeafWords];
    if (made == nullptr) return false;
    for (size_t k = 0; k < kLeafWords; ++k) made[k].store(0, std::memory_order_relaxed);
    if (gRoots[root].compare_exchange_strong(leaf, made, std::memory_order_acq_rel)) {
      leaf = made;
    } else {
      delete[] made;
    }
  }
  const size_t bit = piece & ((size_t{1} << kLeafBits) - 1);
  const uint64_t mask = uint64_t{1} << (bit % 64);
  if (on) {
    leaf[bit / 64].fetch_or(mask, std::memory_order_release);
  } else {
    leaf[bit / 64].fetch_and(~mask, std::memory_order_release);
  }
  return true;
}

bool marked(uintptr_t address) {
  const uintptr_t piece = address >> kBlockBits;
  const size_t root = piece >> kLeafBits;
  if (root >= kRoots) return false;
  const std::atomic<uint64_t>* leaf = gRoots[root].load(std::memory_order_acquire);
  if (leaf == nullptr) return false;
  const size_t bit = piece & ((size_t{1} << kLeafBits) - 1);
  return ((leaf[bit / 64].load(std::memory_order_acquire) >> (bit % 64)) & 1) != 0;
}

}  // namespace

// The head of a block: the records held in it, and one more while an arena
// fills it.
struct ArenaBlock {
  std::atomic<uint32_t> holds;
};
static_assert(sizeof(ArenaBlock) <= kHeaderSize);

namespace {

// Empty blocks kept for the next search, so that a list filled again does
// not fault in and clear fresh pages for every record; the system may take
// their pages back whenever it needs them (they hold nothing).
constexpr size_t kKeptBlocks = 256;
std::mutex gKeptLock;
char* gKept[kKeptBlocks];  // plain, so that it outlives every list at exit
size_t gKeptCount = 0;

void startBlock(char* base) {
  auto* block = new (base) ArenaBlock{};
  block->holds.store(1, std::memory_order_relaxed);
}

ArenaBlock* mapBlock() {
  {
    std::lock_guard lock(gKeptLock);
    if (gKeptCount > 0) {
      char* base = gKept[--gKeptCount];
      unpoisonRoom(base, kHeaderSize);
      startBlock(base);
      return reinterpret_cast<ArenaBlock*>(base);
    }
  }
  // Twice the size, so that an aligned block lies inside; the rest goes back.
  void* raw = mmap(nullptr, 2 * kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto from = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t start = (from + kBlockSize - 1) & ~(kBlockSize - 1);
  if (start > from) munmap(raw, start - from);
  if (const uintptr_t end = from + 2 * kBlockSize; end > start + kBlockSize) {
    munmap(reinterpret_cast<void*>(start + kBlockSize), end - start - kBlockSize);
  }
  auto* base = reinterpret_cast<char*>(start);
#ifdef MADV_HUGEPAGE
  // Hits are reached in sort order, all over the list's blocks: with large
  // pages those reaches miss the address cache far less. Only a hint.
  madvise(base, kBlockSize, MADV_HUGEPAGE);
#endif
  if (!mark(start, true)) {
    munmap(base, kBlockSize);
    return nullptr;
  }
  startBlock(base);
  poisonRoom(base + kHeaderSize, kBlockSize - kHeaderSize);
  return reinterpret_cast<ArenaBlock*>(base);
}

void dropHold(ArenaBlock* block) {
  if (block->holds.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  auto* base = reinterpret_cast<char*>(block);
  {
    std::lock_guard lock(gKeptLock);
    if (gKeptCount < kKeptBlocks) {
      gKept[gKeptCount++] = base;
#ifdef MADV_FREE
      madvise(base, kBlockSize, MADV_FREE);
#endif
      poisonRoom(base, kBlockSize);
      return;
    }
  }
  mark(reinterpret_cast<uintptr_t>(base), false);
  // The next mapping here may be anybody's: it must not inherit our poison.
  unpoisonRoom(base, kBlockSize);
  munmap(base, kBlockSize);
}

}  // namespace

RecordArena::~RecordArena() {
  if (block_ != nullptr) dropHold(block_);
}

void* RecordArena::take(size_t size) {
  const size_t need = sizeof(RecordHead) + roundUp8(size);
  if (size == 0 || need > kBlockSize - kHeaderSize || need > UINT32_MAX) return nullptr;
  // A block whose records have all gone is filled again from its start: a
  // list searched again reuses pages it already has.
  if (block_ != nullptr && used_ > kHeaderSize && block_->holds.load(std::memory_order_acquire) == 1) {
    used_ = kHeaderSize;
  }
  if (block_ == nullptr || used_ + need > kBlockSize) {
    ArenaBlock* fresh = mapBlock();
    if (fresh == nullptr) return nullptr;
    if (block_ != nullptr) dropHold(block_);
    block_ = fresh;
    used_ = kHeaderSize;
  }
  char* at = reinterpret_cast<char*>(block_) + used_;
  used_ += need;
  unpoisonRoom(at, need);
  auto* head = reinterpret_cast<RecordHead*>(at);
  head->size = static_cast<uint32_t>(need);
  head->mark = kHeld;
  block_->holds.fetch_add(1, std::memory_order_relaxed);
  return at + sizeof(RecordHead);
}

bool inRecordArena(const void* record) {
  return record != nullptr && marked(reinterpret_cast<uintptr_t>(record));
}

bool releaseArenaRecord(QvrDocRecord* record) {
  if (!inRecordArena(record)) return false;
  auto* head = reinterpret_cast<RecordHead*>(reinterpret_cast<char*>(record) - sizeof(RecordHead));
  if (head->mark != kHeld) return true;  // freed before: its room went then
  head->mark = kGone;
  poisonRoom(head, head->size);
  dropHold(reinterpret_cast<ArenaBlock*>(reinterpret_cast<uintptr_t>(record) & ~(kBlockSize - 1)));
  return true;
}

}  // namespace ostrell::wire
