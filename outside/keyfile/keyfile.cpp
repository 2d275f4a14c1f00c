// The entry points of the keyed-file library and its ordinal table: file sets,
// start and stop, and the calls that reach a set's data and index files by
// file number.
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "outside/keyfile/data_file.h"
#include "outside/keyfile/index_file.h"
#include "outside/keyfile/keyfile_codes.h"
#include "outside/keyfile/qvrct32.h"
#include "platform/os/ordinal_table.h"

using ostrell::keyfile::DataFile;
using ostrell::keyfile::IndexFile;
using ostrell::keyfile::MemberDefinition;
using ostrell::keyfile::Walk;

// One caller's file numbers and the files open under them.
struct QvrKfSet {
  // What one file number leads to. At most one of the two pointers is set, and both null marks the
  // number as unused. The pointers only borrow: the set's two maps own the files, so a slot must
  // be cleared before its file is destroyed.
  struct Slot {
    DataFile* data = nullptr;
    IndexFile* index = nullptr;  // the index file the member belongs to
    int16_t owner = -1;          // the index file's own number
    int member = 0;
  };

  QvrKfSet(QvrKfStatus* s, int32_t files) : status(s), limit(files) {}

  // Held for the whole of a call by onSet, and by stop and free while they close the set's files.
  std::mutex mutex;
  QvrKfStatus* status;
  // One more than the highest file number. It is fixed when the set is made, so a later start of
  // the library with another count does not change it.
  int32_t limit;
  std::vector<Slot> slots;
  // Both maps are keyed by a file's own number. The numbers of further members appear in slots
  // only, which is how an index file is told from its members.
  std::map<int16_t, std::unique_ptr<DataFile>> data;
  std::map<int16_t, std::unique_ptr<IndexFile>> indexes;

  // Answers null for a negative number, one past the table and one with no file, so callers need a
  // single test for "not open".
  Slot* slot(int16_t fileNo) {
    if (fileNo < 0 || fileNo >= static_cast<int32_t>(slots.size())) return nullptr;
    Slot& s = slots[static_cast<size_t>(fileNo)];
    return s.data != nullptr || s.index != nullptr ? &s : nullptr;
  }
  // The sum is computed as int and cannot wrap at 16 bits. With a limit of 10, a file at 8 may
  // take 2 numbers but not 3.
  bool fits(int16_t first, int count) const { return first >= 0 && first + count <= limit; }
  // Call after fits: the limit never exceeds 32767, so the cast below then keeps its value.
  // Numbers past the end of slots count as free, as the table grows only on demand.
  bool free(int16_t first, int count) {
    for (int i = 0; i < count; ++i) {
      if (slot(static_cast<int16_t>(first + i)) != nullptr) return false;
    }
    return true;
  }
  // Points count numbers in a row at one file and numbers them as members. An index at 5 with 3
  // members gives 5, 6 and 7 the members 0, 1 and 2, all with owner 5.
  void take(int16_t first, int count, const Slot& s) {
    // Growing may move the table, so a Slot pointer must not be kept across this call. The table
    // never shrinks; released entries are only emptied.
    if (slots.size() < static_cast<size_t>(first + count)) slots.resize(static_cast<size_t>(first + count));
    for (int i = 0; i < count; ++i) {
      Slot& t = slots[static_cast<size_t>(first + i)];
      t = s;
      t.member = i;
    }
  }
  // Searches by address rather than by number, so one pass empties the slots of every member of an
  // index file.
  void release(const void* file) {
    for (Slot& s : slots) {
      if (s.data == file || s.index == file) s = Slot{};
    }
  }
  // Takes the file's own number only, as the maps know no others. The file leaves the set even
  // when its close fails; the code is then the only trace of the failure.
  int16_t close(int16_t fileNo) {
    if (auto it = data.find(fileNo); it != data.end()) {
      int16_t code = it->second->close();
      // Must come before the erase, which destroys the file the slots still point to.
      release(it->second.get());
      data.erase(it);
      return code;
    }
    if (auto it = indexes.find(fileNo); it != indexes.end()) {
      int16_t code = it->second->close();
      release(it->second.get());
      indexes.erase(it);
      return code;
    }
    return QVRKF_ERR_NOT_OPEN;
  }
  // Closes everything; the first failure, and whether anything was open.
  int16_t closeAll(bool* hadFiles = nullptr) {
    int16_t first = QVRKF_OK;
    if (hadFiles != nullptr) *hadFiles = !data.empty() || !indexes.empty();
    // Each close erases the entry it was given, whatever its code, so the loop ends even when
    // closes fail.
    while (!data.empty()) {
      int16_t code = close(data.begin()->first);
      if (first == QVRKF_OK) first = code;
    }
    while (!indexes.empty()) {
      int16_t code = close(indexes.begin()->first);
      if (first == QVRKF_OK) first = code;
    }
    return first;
  }
};

namespace {

// State shared by all sets in the process, guarded by its mutex.
struct LibraryState {
  std::mutex mutex;
  // Starts not yet matched by a stop; the library runs while this is above 0.
  int starts = 0;
  // Both limits are set by the start that takes the count from 0 to 1; nested starts leave them
  // alone.
  int32_t files = 0;
  int32_t keys = 0;
  // Not owned: it lets the last stop find each live set. A set is entered when made and taken out
  // before it is deleted.
  std::set<QvrKfSet*> sets;
};

LibraryState& library() {
  static LibraryState state;
  return state;
}

int32_t maxMembers() {
  std::lock_guard g(library().mutex);
  return library().keys;
}

// Runs one call on a set under its lock and records its code in the status block.
template <class F>
int16_t onSet(QvrKfSet* set, int16_t fileNo, F&& work) {
  // Without a set there is no status block either, so this code reaches the caller only as the
  // return value.
  if (set == nullptr) return QVRKF_ERR_ARGUMENT;
  std::lock_guard g(set->mutex);
  int16_t code;
  // Entries are called through a C interface, so an exception must end here and become a code.
  try {
    code = work(*set);
  } catch (const std::bad_alloc&) {
    code = QVRKF_ERR_NO_MEMORY;
  } catch (...) {
    code = QVRKF_ERR_INDEX;
  }
  // Written while the lock is held and for successes too, so an old error never outlasts the next
  // call on the set.
  set->status->error = code;
  set->status->file = fileNo;
  return code;
}

// The same for a call that answers a position (0 with the code in the status block).
template <class F>
uint32_t positionOnSet(QvrKfSet* set, int16_t fileNo, F&& work) {
  // Stays 0 if work throws, since the assignment below is then never reached.
  uint32_t position = 0;
  onSet(set, fileNo, [&](QvrKfSet& s) {
    int16_t code = QVRKF_OK;
    position = work(s, code);
    // Drops a position that came with an error, so that a non-zero answer means success.
    if (code != QVRKF_OK) position = 0;
    return code;
  });
  return position;
}

bool validMode(int16_t mode) { return mode == QVRKF_MODE_BUILD || mode == QVRKF_MODE_SEARCH; }

// Looks up a number for the record calls and sets out only on QVRKF_OK. An unused number and one
// that belongs to an index file get different codes.
int16_t dataFile(QvrKfSet& s, int16_t fileNo, DataFile*& out) {
  QvrKfSet::Slot* slot = s.slot(fileNo);
  if (slot == nullptr) return QVRKF_ERR_NOT_OPEN;
  if (slot->data == nullptr) return QVRKF_ERR_WRONG_KIND;
  out = slot->data;
  return QVRKF_OK;
}

// The counterpart for key calls: it turns a number into a file and a member. With an index at 5,
// number 7 gives that file and m = 2.
int16_t member(QvrKfSet& s, int16_t fileNo, IndexFile*& out, int& m) {
  QvrKfSet::Slot* slot = s.slot(fileNo);
  if (slot == nullptr) return QVRKF_ERR_NOT_OPEN;
  if (slot->index == nullptr) return QVRKF_ERR_WRONG_KIND;
  out = slot->index;
  m = slot->member;
  return QVRKF_OK;
}

// Common path of the eight search entries. key is null for the four that start from an end or from
// the current key.
uint32_t walk(QvrKfSet* set, int16_t fileNo, Walk how, const void* key, void* keyOut) {
  return positionOnSet(set, fileNo, [&](QvrKfSet& s, int16_t& code) -> uint32_t {
    IndexFile* file = nullptr;
    int m = 0;
    if ((code = member(s, fileNo, file, m)) != QVRKF_OK) return 0;
    return file->walk(m, how, key, keyOut, code);
  });
}

}  // namespace

extern "C" {

int16_t QvrKf_Start(int32_t files, int32_t buffers, int32_t keys) {
  (void)buffers;  // pages are cached by the system; the count is only a hint
  // File numbers travel as int16_t, hence the upper bound. The check precedes the count, so a
  // refused start needs no stop.
  if (files <= 0 || files > 32767 || keys <= 0 || keys > 32767) return QVRKF_ERR_ARGUMENT;
  LibraryState& lib = library();
  std::lock_guard g(lib.mutex);
  // Counts this start even when it answers "already started". After two starts the first stop only
  // lowers the count to 1; the second closes the files.
  if (lib.starts++ > 0) return QVRKF_ALREADY_STARTED;
  lib.files = files;
  lib.keys = keys;
  return QVRKF_OK;
}

int16_t QvrKf_Stop(void) {
  LibraryState& lib = library();
  std::lock_guard g(lib.mutex);
  // Tested before the decrement so that a surplus stop cannot push the count below 0 and swallow a
  // later start.
  if (lib.starts == 0) return QVRKF_NOT_RUNNING;
  if (--lib.starts > 0) return QVRKF_OK;
  bool anyOpen = false;
  // Only the files are closed. The sets stay registered and allocated, because their callers still
  // hold them and free them with QvrKf_FreeSet.
  for (QvrKfSet* set : lib.sets) {
    std::lock_guard sg(set->mutex);
    bool had = false;
    set->closeAll(&had);
    anyOpen = anyOpen || had;
  }
  return anyOpen ? QVRKF_STOPPED_OPEN_FILES : QVRKF_OK;
}

QvrKfSet* QvrKf_NewSet(QvrKfStatus* status) {
  if (status == nullptr) return nullptr;
  LibraryState& lib = library();
  std::lock_guard g(lib.mutex);
  if (lib.starts == 0) return nullptr;
  try {
    // Held by a unique_ptr until it is registered: if the insert runs out of memory, the set is
    // freed and the caller gets null.
    auto set = std::make_unique<QvrKfSet>(status, lib.files);
    lib.sets.insert(set.get());
    status->error = QVRKF_OK;
    status->file = -1;
    // From here the caller owns the set.
    return set.release();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int16_t QvrKf_FreeSet(QvrKfSet* set) {
  if (set == nullptr) return QVRKF_ERR_ARGUMENT;
  {
    // Unregistered first, so no later stop can reach a set that is being deleted. A stop under way
    // holds this mutex through its whole loop, so the erase waits until it has finished with the
    // set.
    std::lock_guard g(library().mutex);
    library().sets.erase(set);
  }
  int16_t code;
  {
    // The inner block releases the lock before the delete, since a mutex must not be destroyed
    // while held.
    std::lock_guard g(set->mutex);
    code = set->closeAll();
  }
  delete set;
  return code;
}

int16_t QvrKf_CreateDataFile(QvrKfSet* set, int16_t fileNo, const char* path, uint16_t recordLength,
                             uint16_t extension, int16_t mode) {
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    if (path == nullptr || !validMode(mode)) return QVRKF_ERR_ARGUMENT;
    // Checked before anything is created, so a refused number leaves no new file on disk.
    if (!s.fits(fileNo, 1) || !s.free(fileNo, 1)) return QVRKF_ERR_FILE_NUMBER;
    std::unique_ptr<DataFile> file;
    int16_t code = DataFile::create(path, recordLength, extension, mode == QVRKF_MODE_BUILD, file);
    if (code != QVRKF_OK) return code;
    // The raw pointer has to be taken before the move on the next line empties file.
    s.take(fileNo, 1, QvrKfSet::Slot{file.get(), nullptr, fileNo, 0});
    s.data[fileNo] = std::move(file);
    return QVRKF_OK;
  });
}

int16_t QvrKf_CreateIndexFile(QvrKfSet* set, int16_t fileNo, const char* path, int16_t keyLength, int16_t keyType,
                              int16_t duplicates, int16_t members, uint16_t extension, int16_t mode) {
  (void)extension;
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    // A negative key length must be refused here: the cast to uint16_t below would turn -1 into
    // 65535.
    if (path == nullptr || !validMode(mode) || keyLength <= 0 || members < 0) return QVRKF_ERR_ARGUMENT;
    // The extra one is member 0. With fileNo 4 and members 2, the numbers 4, 5 and 6 must be free
    // and the limit at least 7.
    if (!s.fits(fileNo, members + 1) || !s.free(fileNo, members + 1)) return QVRKF_ERR_FILE_NUMBER;
    MemberDefinition d{static_cast<uint16_t>(keyLength), keyType, duplicates != 0};
    std::unique_ptr<IndexFile> file;
    int16_t code = IndexFile::create(path, d, members, mode == QVRKF_MODE_BUILD, maxMembers(), file);
    if (code != QVRKF_OK) return code;
    // Numbers of members not yet defined are taken now as well, so no other file can settle
    // between the index and its later members.
    s.take(fileNo, members + 1, QvrKfSet::Slot{nullptr, file.get(), fileNo, 0});
    s.indexes[fileNo] = std::move(file);
    return QVRKF_OK;
  });
}

int16_t QvrKf_DefineMember(QvrKfSet* set, int16_t fileNo, int16_t keyLength, int16_t keyType, int16_t duplicates,
                           int16_t memberNo) {
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    // Searches the index files rather than the slots, so only the file's own number is accepted. A
    // data file's number or that of a further member answers QVRKF_ERR_WRONG_KIND.
    auto it = s.indexes.find(fileNo);
    if (it == s.indexes.end()) return s.slot(fileNo) != nullptr ? QVRKF_ERR_WRONG_KIND : QVRKF_ERR_NOT_OPEN;
    if (keyLength <= 0) return QVRKF_ERR_KEY_LENGTH;
    return it->second->define(memberNo, MemberDefinition{static_cast<uint16_t>(keyLength), keyType, duplicates != 0});
  });
}

int16_t QvrKf_Open(QvrKfSet* set, int16_t fileNo, const char* path, int16_t mode) {
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    if (path == nullptr || !validMode(mode)) return QVRKF_ERR_ARGUMENT;
    // Only the first number can be checked yet; how many an index file needs is known once it is
    // open.
    if (!s.fits(fileNo, 1) || !s.free(fileNo, 1)) return QVRKF_ERR_FILE_NUMBER;
    const bool build = mode == QVRKF_MODE_BUILD;
    std::unique_ptr<DataFile> data;
    // The caller does not say which kind the file is, so it is tried as a data file first.
    int16_t code = DataFile::open(path, build, data);
    if (code == QVRKF_OK) {
      s.take(fileNo, 1, QvrKfSet::Slot{data.get(), nullptr, fileNo, 0});
      s.data[fileNo] = std::move(data);
      return QVRKF_OK;
    }
    // Only "not a data file" leads on to the index attempt. Other failures, such as a missing
    // file, are answered as they are.
    if (code != QVRKF_ERR_BAD_FILE) return code;
    std::unique_ptr<IndexFile> index;
    if ((code = IndexFile::open(path, build, maxMembers(), index)) != QVRKF_OK) return code;
    // Now the whole run of numbers is checked. On refusal nothing has been entered in the set, and
    // index is destroyed on return.
    if (!s.fits(fileNo, index->declared()) || !s.free(fileNo, index->declared())) return QVRKF_ERR_FILE_NUMBER;
    s.take(fileNo, index->declared(), QvrKfSet::Slot{nullptr, index.get(), fileNo, 0});
    s.indexes[fileNo] = std::move(index);
    return QVRKF_OK;
  });
}

int16_t QvrKf_Close(QvrKfSet* set, int16_t fileNo, int16_t reserved) {
  (void)reserved;
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    QvrKfSet::Slot* slot = s.slot(fileNo);
    if (slot == nullptr) return QVRKF_ERR_NOT_OPEN;
    // With an index at 5 holding members 0 to 2, closing 6 or 7 is refused here and the file stays
    // open; only 5 closes it.
    if (slot->owner != fileNo) return QVRKF_ERR_FILE_NUMBER;  // a member is closed with its file
    return s.close(fileNo);
  });
}

uint32_t QvrKf_NewRecord(QvrKfSet* set, int16_t fileNo) {
  return positionOnSet(set, fileNo, [&](QvrKfSet& s, int16_t& code) -> uint32_t {
    DataFile* file = nullptr;
    if ((code = dataFile(s, fileNo, file)) != QVRKF_OK) return 0;
    // allocate reports through code; if it sets an error, positionOnSet turns the answer into 0.
    return file->allocate(code);
  });
}

int16_t QvrKf_WriteRecord(QvrKfSet* set, int16_t fileNo, uint32_t position, const void* record) {
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    DataFile* file = nullptr;
    if (int16_t code = dataFile(s, fileNo, file); code != QVRKF_OK) return code;
    return file->write(position, record);
  });
}

int16_t QvrKf_ReadRecord(QvrKfSet* set, int16_t fileNo, uint32_t position, void* buffer) {
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    DataFile* file = nullptr;
    if (int16_t code = dataFile(s, fileNo, file); code != QVRKF_OK) return code;
    return file->read(position, buffer);
  });
}

int16_t QvrKf_HintRecords(QvrKfSet* set, int16_t fileNo, const uint32_t* positions, int32_t count) {
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    // A null list is accepted when count is 0. A negative count must stop here, as the cast to
    // size_t below would make it huge.
    if (count < 0 || (positions == nullptr && count > 0)) return QVRKF_ERR_ARGUMENT;
    DataFile* file = nullptr;
    if (int16_t code = dataFile(s, fileNo, file); code != QVRKF_OK) return code;
    file->hint(positions, static_cast<size_t>(count));
    return QVRKF_OK;
  });
}

int16_t QvrKf_KeyForm(int16_t fileNo, int16_t keyType, int16_t length, void* buf, int32_t reserved1,
                      int32_t reserved2) {
  (void)fileNo;
  (void)reserved1;
  (void)reserved2;
  // Works on the caller's buffer alone: no set, lock or status block is involved, and the library
  // need not be started. As a 4-byte integer, -1 (FF FF FF FF) becomes 7F FF FF FF and 1 becomes
  // 80 00 00 01, so they sort in the right order.
  return ostrell::keyfile::toKeyForm(keyType, length, static_cast<uint8_t*>(buf));
}

int16_t QvrKf_AddKey(QvrKfSet* set, int16_t fileNo, const void* value, uint32_t position, int16_t reserved) {
  (void)reserved;
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    IndexFile* file = nullptr;
    int m = 0;
    if (int16_t code = member(s, fileNo, file, m); code != QVRKF_OK) return code;
    // fileNo named the member; the file itself is told the member's index within it.
    return file->addKey(m, value, position);
  });
}

int16_t QvrKf_RemoveKey(QvrKfSet* set, int16_t fileNo, const void* value, uint32_t position, int16_t reserved) {
  (void)reserved;
  return onSet(set, fileNo, [&](QvrKfSet& s) -> int16_t {
    IndexFile* file = nullptr;
    int m = 0;
    if (int16_t code = member(s, fileNo, file, m); code != QVRKF_OK) return code;
    return file->removeKey(m, value, position);
  });
}

uint32_t QvrKf_FirstKey(QvrKfSet* set, int16_t fileNo, void* keyOut) {
  return walk(set, fileNo, Walk::First, nullptr, keyOut);
}
uint32_t QvrKf_LastKey(QvrKfSet* set, int16_t fileNo, void* keyOut) {
  return walk(set, fileNo, Walk::Last, nullptr, keyOut);
}
uint32_t QvrKf_NextKey(QvrKfSet* set, int16_t fileNo, void* keyOut) {
  return walk(set, fileNo, Walk::Next, nullptr, keyOut);
}
uint32_t QvrKf_PreviousKey(QvrKfSet* set, int16_t fileNo, void* keyOut) {
  return walk(set, fileNo, Walk::Previous, nullptr, keyOut);
}
uint32_t QvrKf_KeyAtOrAbove(QvrKfSet* set, int16_t fileNo, const void* key, void* keyOut) {
  return walk(set, fileNo, Walk::AtOrAbove, key, keyOut);
}
uint32_t QvrKf_KeyAbove(QvrKfSet* set, int16_t fileNo, const void* key, void* keyOut) {
  return walk(set, fileNo, Walk::Above, key, keyOut);
}
uint32_t QvrKf_KeyAtOrBelow(QvrKfSet* set, int16_t fileNo, const void* key, void* keyOut) {
  return walk(set, fileNo, Walk::AtOrBelow, key, keyOut);
}
uint32_t QvrKf_KeyBelow(QvrKfSet* set, int16_t fileNo, const void* key, void* keyOut) {
  return walk(set, fileNo, Walk::Below, key, keyOut);
}

}  // extern "C"

namespace {

// Each entry is checked against its signature in qvrct32.h.
constexpr QvrKfStartFn kStart = QvrKf_Start;
constexpr QvrKfStopFn kStop = QvrKf_Stop;
constexpr QvrKfNewSetFn kNewSet = QvrKf_NewSet;
constexpr QvrKfFreeSetFn kFreeSet = QvrKf_FreeSet;
constexpr QvrKfCreateDataFn kCreateData = QvrKf_CreateDataFile;
constexpr QvrKfCreateIndexFn kCreateIndex = QvrKf_CreateIndexFile;
constexpr QvrKfDefineMemberFn kDefineMember = QvrKf_DefineMember;
constexpr QvrKfOpenFn kOpen = QvrKf_Open;
constexpr QvrKfCloseFn kClose = QvrKf_Close;
constexpr QvrKfNewRecordFn kNewRecord = QvrKf_NewRecord;
constexpr QvrKfWriteRecordFn kWriteRecord = QvrKf_WriteRecord;
constexpr QvrKfReadRecordFn kReadRecord = QvrKf_ReadRecord;
constexpr QvrKfHintRecordsFn kHintRecords = QvrKf_HintRecords;
constexpr QvrKfKeyFormFn kKeyForm = QvrKf_KeyForm;
constexpr QvrKfAddKeyFn kAddKey = QvrKf_AddKey;
constexpr QvrKfRemoveKeyFn kRemoveKey = QvrKf_RemoveKey;
// These four share one type, so the compiler cannot notice a changed order. The indexes used in
// Entries below depend on it, and the same holds for kSeeks.
constexpr QvrKfWalkFn kWalks[] = {QvrKf_FirstKey, QvrKf_LastKey, QvrKf_NextKey, QvrKf_PreviousKey};
constexpr QvrKfSeekFn kSeeks[] = {QvrKf_KeyAtOrAbove, QvrKf_KeyAbove, QvrKf_KeyAtOrBelow, QvrKf_KeyBelow};

struct Entries {
  // Indexed directly by ordinal. QVRKF_ORD_HINT_RECORDS, 170, is the highest, which gives 171
  // slots; an entry with a higher ordinal needs a larger array. Ordinals without an entry stay
  // null.
  void* slots[QVRKF_ORD_HINT_RECORDS + 1] = {};
  Entries() {
    slots[QVRKF_ORD_START] = OSTRELL_ORDINAL_ENTRY(*kStart);
    slots[QVRKF_ORD_STOP] = OSTRELL_ORDINAL_ENTRY(*kStop);
    slots[QVRKF_ORD_NEW_SET] = OSTRELL_ORDINAL_ENTRY(*kNewSet);
    slots[QVRKF_ORD_FREE_SET] = OSTRELL_ORDINAL_ENTRY(*kFreeSet);
    slots[QVRKF_ORD_CREATE_DATA] = OSTRELL_ORDINAL_ENTRY(*kCreateData);
    slots[QVRKF_ORD_CREATE_INDEX] = OSTRELL_ORDINAL_ENTRY(*kCreateIndex);
    slots[QVRKF_ORD_DEFINE_MEMBER] = OSTRELL_ORDINAL_ENTRY(*kDefineMember);
    slots[QVRKF_ORD_OPEN] = OSTRELL_ORDINAL_ENTRY(*kOpen);
    slots[QVRKF_ORD_CLOSE] = OSTRELL_ORDINAL_ENTRY(*kClose);
    slots[QVRKF_ORD_NEW_RECORD] = OSTRELL_ORDINAL_ENTRY(*kNewRecord);
    slots[QVRKF_ORD_WRITE_RECORD] = OSTRELL_ORDINAL_ENTRY(*kWriteRecord);
    slots[QVRKF_ORD_READ_RECORD] = OSTRELL_ORDINAL_ENTRY(*kReadRecord);
    slots[QVRKF_ORD_HINT_RECORDS] = OSTRELL_ORDINAL_ENTRY(*kHintRecords);
    slots[QVRKF_ORD_KEY_FORM] = OSTRELL_ORDINAL_ENTRY(*kKeyForm);
    slots[QVRKF_ORD_ADD_KEY] = OSTRELL_ORDINAL_ENTRY(*kAddKey);
    slots[QVRKF_ORD_REMOVE_KEY] = OSTRELL_ORDINAL_ENTRY(*kRemoveKey);
    slots[QVRKF_ORD_FIRST_KEY] = OSTRELL_ORDINAL_ENTRY(*kWalks[0]);
    slots[QVRKF_ORD_LAST_KEY] = OSTRELL_ORDINAL_ENTRY(*kWalks[1]);
    slots[QVRKF_ORD_NEXT_KEY] = OSTRELL_ORDINAL_ENTRY(*kWalks[2]);
    slots[QVRKF_ORD_PREVIOUS_KEY] = OSTRELL_ORDINAL_ENTRY(*kWalks[3]);
    slots[QVRKF_ORD_KEY_AT_OR_ABOVE] = OSTRELL_ORDINAL_ENTRY(*kSeeks[0]);
    slots[QVRKF_ORD_KEY_ABOVE] = OSTRELL_ORDINAL_ENTRY(*kSeeks[1]);
    slots[QVRKF_ORD_KEY_AT_OR_BELOW] = OSTRELL_ORDINAL_ENTRY(*kSeeks[2]);
    slots[QVRKF_ORD_KEY_BELOW] = OSTRELL_ORDINAL_ENTRY(*kSeeks[3]);
  }
};

// Lives as long as the library is loaded, which the table below relies on, as it keeps only a
// pointer to these slots.
const Entries kEntries;

}  // namespace

// A const at namespace scope would normally be local to its file; the extern "C" gives it external
// linkage and an unmangled name. The first value is the slot count, 171, so ordinals 0 to 170 lie
// within the table.
extern "C" __attribute__((visibility("default"))) const OstrellOrdinalTable ostrell_ordinal_table = {
    static_cast<uint32_t>(sizeof(kEntries.slots) / sizeof(kEntries.slots[0])), kEntries.slots};
