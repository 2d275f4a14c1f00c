// The LMDB index file (see index_file.h).
#include "outside/keyfile/index_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "outside/keyfile/keyfile_codes.h"
#include "outside/keyfile/qvrct32.h"

namespace ostrell::keyfile {

struct Environment {
  MDB_env* env = nullptr;
  bool writable = false;
  std::mutex mutex;  // guards dbis and builder
  // Loads of the member list run one at a time: a transaction begun before
  // another one published a database cannot use that database, so a load must
  // not begin until the one that may publish it has ended.
  std::mutex loadMutex;
  std::map<std::string, MDB_dbi> dbis;
  bool builder = false;
  ~Environment() {
    if (env != nullptr) mdb_env_close(env);
  }
};

namespace {

// Address space reserved for one index file; the file itself grows only as
// keys are added. Positions are 32-bit, so a segment's data stays below 4 GiB
// and its keys well below this.
constexpr size_t kMapSize = size_t{16} << 30;
// A building file commits the keys it gathered once they take this many
// bytes (a key counted at no less than the 16 bytes its sort takes), which
// bounds the memory one long load holds. A load that fits is written as one
// sorted run per member: every earlier commit would be rewritten in part by
// the next one, the tree pages of a member being shared.
constexpr size_t kCommitBytes = size_t{128} << 20;
constexpr size_t kSortBytes = 16;
constexpr char kMark[] = "QVRKFIDX1";
// Every open of a file for searching holds a reader slot for as long as it is
// open, and a process keeps hundreds of segments open.
constexpr unsigned kMaxReaders = 1024;
constexpr uint16_t kMinKeyLength = 4;

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}
std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Environment>>& registry() {
  static std::map<std::pair<dev_t, ino_t>, std::weak_ptr<Environment>> envs;
  return envs;
}

bool refusedAccess(int rc) { return rc == EACCES || rc == EROFS || rc == EPERM; }

// LMDB's meta pages (the file's first two pages): after a 16-byte page
// header, the magic, the format version, the map address and size, the free
// and main databases (48 bytes each; the free database's first word holds the
// page size), then the last page used and the transaction id.
constexpr uint32_t kLmdbMagic = 0xBEEFC0DE;
constexpr uint32_t kLmdbVersion = 1;
constexpr size_t kMetaMagic = 16, kMetaVersion = 20, kMetaPageSize = 40, kMetaLastPage = 136, kMetaEnd = 152;
constexpr size_t kMetaFreeDb = 40, kMetaMainDb = 88, kMetaTxnId = 144;
constexpr uint16_t kIntegerKeys = 0x08;  // the free-page database's flags

// The trees of an index file: LMDB's free pages, the main database, and the
// named databases the main one lists.
enum class Tree { free, main, named };

template <class T>
T hostValue(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// LMDB trusts what it reads from a file: the pages its meta pages name, and
// in every page the header, the node offsets, the key and data lengths and the
// page numbers of children and overflow pages. Damage there sends it past the
// page, the file or the map: a page read past the end of a mapped file raises
// SIGBUS. So before a file is first mapped, the meta pages are checked against
// the file's size, and every tree the newer meta names is walked once and what
// LMDB would follow is checked against the file and the format.
class PageCheck {
 public:
  PageCheck(int fd, uint32_t pageSize, uint64_t lastPage)
      : fd_(fd), pageSize_(pageSize), lastPage_(lastPage), seen_(lastPage + 1, false) {}

  // A database record (48 bytes): its flags and root. dbFlags: the flags the
  // tree must carry (none for ours, integer keys for LMDB's free pages).
  bool database(const uint8_t* record, uint16_t dbFlags, Tree tree) {
    // The free database's word also keeps the environment's own flags.
    if ((hostValue<uint16_t>(record + kDbFlags) & kKeyFlags) != dbFlags) return false;
    const uint64_t root = hostValue<uint64_t>(record + kDbRoot);
    return root == kNoPage || page(root, 0, tree);
  }

 private:
  static constexpr uint16_t kBranch = 0x01, kLeaf = 0x02, kOverflow = 0x04;
  static constexpr uint16_t kWrittenFlags = 0x10 | 0x8000;  // dirty and keep: bookkeeping only
  static constexpr uint16_t kBigData = 0x01, kSubData = 0x02;
  static constexpr size_t kHeader = 16, kNode = 8, kDbRecord = 48;
  static constexpr int kMaxDepth = 32;  // LMDB's cursor stack

  bool read(uint64_t page, std::vector<uint8_t>& buf) const {
    buf.resize(pageSize_);
    return ::pread(fd_, buf.data(), pageSize_, static_cast<off_t>(page * pageSize_)) ==
               static_cast<ssize_t>(pageSize_) &&
           hostValue<uint64_t>(buf.data()) == page;
  }
  // Meta pages are never part of a tree, and no page is part of two places.
  bool claim(uint64_t page, uint64_t count) {
    if (page < 2 || count == 0 || page > lastPage_ || count > lastPage_ - page + 1) return false;
    for (uint64_t p = page; p < page + count; ++p) {
      if (seen_[p]) return false;
      seen_[p] = true;
    }
    return true;
  }

  bool overflow(uint64_t page, uint64_t dataSize, Tree tree) {
    std::vector<uint8_t> buf;
    if (page < 2 || page > lastPage_ || !read(page, buf)) return false;
    const uint16_t flags = hostValue<uint16_t>(buf.data() + 10) & ~kWrittenFlags;
    const uint32_t pages = hostValue<uint32_t>(buf.data() + 12);
    if (flags != kOverflow || !claim(page, pages) || dataSize > uint64_t{pages} * pageSize_ - kHeader) return false;
    // A list of free pages starts with its count, which LMDB copies by.
    return tree != Tree::free || freeList(buf.data() + kHeader, dataSize);
  }
  // Does b follow a in the tree's order? The free pages' tree has integer
  // keys of the machine's word; every other tree compares bytes, a shorter
  // key before the longer one it begins.
  static bool ascending(std::string_view a, std::string_view b, Tree tree) {
    if (tree == Tree::free) {
      if (a.size() != sizeof(uint64_t) || b.size() != sizeof(uint64_t)) return false;
      return hostValue<uint64_t>(reinterpret_cast<const uint8_t*>(a.data())) <
             hostValue<uint64_t>(reinterpret_cast<const uint8_t*>(b.data()));
    }
    return a < b;
  }
  static bool freeList(const uint8_t* data, uint64_t size) {
    return size >= 8 && size % 8 == 0 && hostValue<uint64_t>(data) == size / 8 - 1;
  }

  bool page(uint64_t number, int depth, Tree tree) {
    if (depth >= kMaxDepth || !claim(number, 1)) return false;
    std::vector<uint8_t> buf;
    if (!read(number, buf)) return false;
    const uint8_t* p = buf.data();
    const uint16_t flags = hostValue<uint16_t>(p + 10) & ~kWrittenFlags;
    const uint16_t lower = hostValue<uint16_t>(p + 12), upper = hostValue<uint16_t>(p + 14);
    if ((flags != kBranch && flags != kLeaf) || lower < kHeader || lower > upper || upper > pageSize_ ||
        (lower - kHeader) % 2 != 0) {
      return false;
    }
    const size_t keys = (lower - kHeader) / 2;
    if (flags == kBranch && keys == 0) return false;
    std::string_view previous;
    for (size_t i = 0; i < keys; ++i) {
      const size_t at = hostValue<uint16_t>(p + kHeader + 2 * i);
      if (at < upper || at + kNode > pageSize_) return false;
      const uint16_t lo = hostValue<uint16_t>(p + at), hi = hostValue<uint16_t>(p + at + 2);
      const uint16_t nodeFlags = hostValue<uint16_t>(p + at + 4), keySize = hostValue<uint16_t>(p + at + 6);
      const size_t data = at + kNode + keySize;
      if (data > pageSize_) return false;
      // LMDB finds a key by halving the page: keys out of order there hide
      // the keys around them from a search that looks right. The first key
      // of a branch page is empty and stands for everything below the next.
      const std::string_view key(reinterpret_cast<const char*>(p + at + kNode), keySize);
      if (i > (flags == kBranch ? 1u : 0u) && !ascending(previous, key, tree)) return false;
      previous = key;
      if (flags == kBranch) {
        const uint64_t child = lo | uint64_t{hi} << 16 | uint64_t{nodeFlags} << 32;
        if (!page(child, depth + 1, tree)) return false;
        continue;
      }
      const uint64_t dataSize = lo | uint64_t{hi} << 16;
      if (nodeFlags == 0) {
        if (dataSize > pageSize_ - data) return false;
        if (tree == Tree::free && !freeList(p + data, dataSize)) return false;
      } else if (nodeFlags == kBigData) {
        if (data + 8 > pageSize_ || !overflow(hostValue<uint64_t>(p + data), dataSize, tree)) return false;
      } else if (nodeFlags == kSubData && tree == Tree::main) {
        // A named database (a member or the file's own marks) in the main one.
        if (dataSize != kDbRecord || data + kDbRecord > pageSize_ || !database(p + data, 0, Tree::named)) {
          return false;
        }
      } else {
        return false;
      }
    }
    return true;
  }

  static constexpr size_t kDbFlags = 4, kDbRoot = 40;
  static constexpr uint16_t kKeyFlags = 0x7E;  // how keys and duplicates are compared and kept
  static constexpr uint64_t kNoPage = ~uint64_t{0};
  int fd_;
  uint64_t pageSize_;
  uint64_t lastPage_;
  std::vector<bool> seen_;
};

// Checks the meta pages against the file's size and walks the trees of the
// newer one (the one LMDB reads by).
bool indexFileSound(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // the open that follows reports why
  struct stat st {};
  uint8_t meta[2][kMetaEnd];
  bool ok = ::fstat(fd, &st) == 0 && ::pread(fd, meta[0], kMetaEnd, 0) == static_cast<ssize_t>(kMetaEnd);
  uint64_t pageSize = 0, lastPage = 0;
  if (ok) {
    pageSize = hostValue<uint32_t>(meta[0] + kMetaPageSize);
    ok = pageSize >= 512 && pageSize <= 65536 && (pageSize & (pageSize - 1)) == 0 &&
         ::pread(fd, meta[1], kMetaEnd, static_cast<off_t>(pageSize)) == static_cast<ssize_t>(kMetaEnd);
  }
  for (int m = 0; ok && m < 2; ++m) {
    ok = hostValue<uint32_t>(meta[m] + kMetaMagic) == kLmdbMagic &&
         hostValue<uint32_t>(meta[m] + kMetaVersion) == kLmdbVersion;
    if (ok) lastPage = std::max<uint64_t>(lastPage, hostValue<uint64_t>(meta[m] + kMetaLastPage));
  }
  ok = ok && lastPage >= 1 && lastPage < (uint64_t{1} << 40) &&
       (lastPage + 1) * pageSize <= static_cast<uint64_t>(st.st_size);
  if (ok) {
    const uint8_t* newer =
        hostValue<uint64_t>(meta[1] + kMetaTxnId) > hostValue<uint64_t>(meta[0] + kMetaTxnId) ? meta[1] : meta[0];
    PageCheck check(fd, static_cast<uint32_t>(pageSize), hostValue<uint64_t>(newer + kMetaLastPage));
    ok = check.database(newer + kMetaFreeDb, kIntegerKeys, Tree::free) &&
         check.database(newer + kMetaMainDb, 0, Tree::main);
  }
  ::close(fd);
  return ok;
}

int16_t envError(int rc) {
  if (rc == ENOENT) return QVRKF_ERR_NOT_FOUND;
  if (refusedAccess(rc)) return QVRKF_ERR_ACCESS;
  if (rc == ENOMEM) return QVRKF_ERR_NO_MEMORY;
  if (rc == MDB_INVALID || rc == MDB_VERSION_MISMATCH || rc == MDB_CORRUPTED || rc == MDB_PAGE_NOTFOUND) {
    return QVRKF_ERR_BAD_FILE;
  }
  return QVRKF_ERR_INDEX;
}

int tryOpen(const std::string& path, unsigned flags, int32_t maxMembers, MDB_env*& out) {
  MDB_env* env = nullptr;
  int rc = mdb_env_create(&env);
  if (rc != 0) return rc;
  rc = mdb_env_set_maxdbs(env, static_cast<MDB_dbi>(maxMembers + 1));
  if (rc == 0) rc = mdb_env_set_mapsize(env, kMapSize);
  if (rc == 0) rc = mdb_env_set_maxreaders(env, kMaxReaders);
  if (rc == 0) rc = mdb_env_open(env, path.c_str(), flags, 0644);
  if (rc != 0) {
    mdb_env_close(env);
    return rc;
  }
  out = env;
  return 0;
}

// The process's one environment of the file at path.
// existing: the file holds an index already (else it was just made, empty).
int16_t acquire(const std::string& path, int32_t maxMembers, bool existing, std::shared_ptr<Environment>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? QVRKF_ERR_NOT_FOUND
                                                                                 : QVRKF_ERR_ACCESS;
  if (!S_ISREG(st.st_mode)) return QVRKF_ERR_BAD_FILE;
  std::lock_guard g(registryMutex());
  auto key = std::make_pair(st.st_dev, st.st_ino);
  if (auto it = registry().find(key); it != registry().end()) {
    if (auto live = it->second.lock()) {
      out = std::move(live);
      return QVRKF_OK;
    }
  }
  if (existing && !indexFileSound(path)) return QVRKF_ERR_BAD_FILE;
  auto env = std::make_shared<Environment>();
  const unsigned base = MDB_NOSUBDIR | MDB_NOTLS | MDB_NORDAHEAD;
  int rc = tryOpen(path, base | MDB_NOSYNC, maxMembers, env->env);
  env->writable = rc == 0;
  if (refusedAccess(rc)) {
    rc = tryOpen(path, base | MDB_RDONLY, maxMembers, env->env);
    // A read-only medium has no room for the lock file, and no writer either.
    if (refusedAccess(rc)) rc = tryOpen(path, base | MDB_RDONLY | MDB_NOLOCK, maxMembers, env->env);
  }
  if (rc != 0) return envError(rc);
  for (auto it = registry().begin(); it != registry().end();) {
    it = it->second.expired() ? registry().erase(it) : std::next(it);
  }
  registry()[key] = env;
  out = std::move(env);
  return QVRKF_OK;
}

std::string memberName(int member) { return "member." + std::to_string(member); }

int16_t openDb(Environment& env, MDB_txn* txn, const std::string& name, bool create, MDB_dbi& dbi) {
  std::lock_guard g(env.mutex);
  if (auto it = env.dbis.find(name); it != env.dbis.end()) {
    dbi = it->second;
    return QVRKF_OK;
  }
  int rc = mdb_dbi_open(txn, name.c_str(), create ? MDB_CREATE : 0, &dbi);
  if (rc == MDB_NOTFOUND) return QVRKF_ERR_BAD_FILE;
  if (rc != 0) return envError(rc);
  env.dbis.emplace(name, dbi);
  return QVRKF_OK;
}

MDB_val val(const void* data, size_t size) { return MDB_val{size, const_cast<void*>(data)}; }

bool validDefinition(const MemberDefinition& d, MDB_env* env) {
  return d.keyLength >= kMinKeyLength && d.keyLength <= mdb_env_get_maxkeysize(env) &&
         (d.keyType == QVRKF_KEY_TEXT || d.keyType == QVRKF_KEY_INTEGER || d.keyType == QVRKF_KEY_FLOAT);
}

}  // namespace

int16_t IndexFile::create(const std::string& path, const MemberDefinition& member0, int16_t further, bool build,
                          int32_t maxMembers, std::unique_ptr<IndexFile>& out) {
  if (further < 0 || further + 1 > maxMembers) return QVRKF_ERR_MEMBER;
  {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) return QVRKF_ERR_EXISTS;
      if (errno == ENOENT || errno == ENOTDIR) return QVRKF_ERR_NO_FOLDER;
      return refusedAccess(errno) ? QVRKF_ERR_ACCESS : QVRKF_ERR_WRITE;
    }
    ::close(fd);
  }
  auto discard = [&path](int16_t code) {
    ::unlink(path.c_str());
    ::unlink((path + "-lock").c_str());
    return code;
  };
  std::shared_ptr<Environment> env;
  if (int16_t code = acquire(path, maxMembers, false, env); code != QVRKF_OK) return discard(code);
  if (!env->writable) return discard(QVRKF_ERR_ACCESS);
  if (!validDefinition(member0, env->env)) return discard(QVRKF_ERR_KEY_LENGTH);
  {
    std::lock_guard g(env->mutex);
    env->builder = true;
  }
  std::unique_ptr<IndexFile> file(new IndexFile(std::move(env), true));
  file->members_.resize(static_cast<size_t>(further) + 1);
  file->pending_.resize(file->members_.size());
  file->members_[0].definition = member0;
  int16_t code = file->write([&](MDB_txn* txn) -> int16_t {
    MDB_dbi meta = 0;
    if (int16_t c = openDb(*file->env_, txn, "meta", true, meta); c != QVRKF_OK) return c;
    uint8_t count[2] = {static_cast<uint8_t>((further + 1) >> 8), static_cast<uint8_t>(further + 1)};
    MDB_val k = val("mark", 4), v = val(kMark, sizeof kMark - 1);
    MDB_val ck = val("members", 7), cv = val(count, sizeof count);
    if (mdb_put(txn, meta, &k, &v, 0) != 0 || mdb_put(txn, meta, &ck, &cv, 0) != 0) return QVRKF_ERR_INDEX;
    return file->writeDefinition(txn, 0);
  });
  if (code == QVRKF_OK) code = file->begin();
  if (code != QVRKF_OK) {
    file->fail();
    file.reset();
    return discard(code);
  }
  file->build_ = build;
  if (!build) {
    std::lock_guard g(file->env_->mutex);
    file->env_->builder = false;
  }
  out = std::move(file);
  return QVRKF_OK;
}

int16_t IndexFile::open(const std::string& path, bool build, int32_t maxMembers, std::unique_ptr<IndexFile>& out) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? QVRKF_ERR_NOT_FOUND
                                                                                 : QVRKF_ERR_ACCESS;
  // LMDB makes a new environment of an empty file; an empty file is no index.
  if (!S_ISREG(st.st_mode) || st.st_size == 0) return QVRKF_ERR_BAD_FILE;
  std::shared_ptr<Environment> env;
  if (int16_t code = acquire(path, maxMembers, true, env); code != QVRKF_OK) return code;
  if (build) {
    if (!env->writable) return QVRKF_ERR_ACCESS;
    std::lock_guard g(env->mutex);
    if (env->builder) return QVRKF_ERR_LOCKED;
    env->builder = true;
  }
  std::unique_ptr<IndexFile> file(new IndexFile(std::move(env), build));
  int16_t code = file->loadMembers();
  if (code == QVRKF_OK && static_cast<int32_t>(file->members_.size()) > maxMembers) code = QVRKF_ERR_MEMBER;
  if (code == QVRKF_OK) code = file->begin();
  if (code != QVRKF_OK) return code;
  file->pending_.resize(file->members_.size());
  out = std::move(file);
  return QVRKF_OK;
}

IndexFile::~IndexFile() { close(); }

bool IndexFile::defined(int member) const {
  return member >= 0 && member < declared() && members_[static_cast<size_t>(member)].defined;
}

int16_t IndexFile::begin() {
  int rc = mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn_);
  if (rc != 0) {
    txn_ = nullptr;
    failed_ = true;
    return envError(rc);
  }
  return QVRKF_OK;
}

void IndexFile::dropCursors() {
  for (Member& m : members_) {
    if (m.cursor != nullptr) mdb_cursor_close(m.cursor);
    m.cursor = nullptr;
    m.positioned = false;
    m.stale = false;
  }
}

template <class F>
int16_t IndexFile::write(F&& work) {
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(env_->env, nullptr, 0, &txn); rc != 0) return envError(rc);
  int16_t code = work(txn);
  if (code != QVRKF_OK) {
    mdb_txn_abort(txn);
    return code;
  }
  if (int rc = mdb_txn_commit(txn); rc != 0) return envError(rc);
  return QVRKF_OK;
}

namespace {

// Sorts the keys of a flat buffer (each `length` bytes) in byte order, in
// place. Keys of up to 16 bytes, which most members have, are sorted as
// pairs of numbers read big-endian: comparing two of them is then two
// integer compares, where a byte compare of each pair cost a call.
void sortKeys(std::vector<uint8_t>& keys, size_t length) {
  const size_t count = keys.size() / length;
  if (count < 2) return;
  if (length <= kSortBytes) {
    struct Packed {
      uint64_t hi, lo;
    };
    std::vector<Packed> packed(count);
    uint8_t bytes[kSortBytes] = {};
    for (size_t j = 0; j < count; ++j) {
      std::memcpy(bytes, &keys[j * length], length);
      packed[j] = {getBe64(bytes), getBe64(bytes + 8)};
    }
    std::sort(packed.begin(), packed.end(),
              [](const Packed& a, const Packed& b) { return a.hi != b.hi ? a.hi < b.hi : a.lo < b.lo; });
    for (size_t j = 0; j < count; ++j) {
      putBe64(bytes, packed[j].hi);
      putBe64(bytes + 8, packed[j].lo);
      std::memcpy(&keys[j * length], bytes, length);
    }
    return;
  }
  std::vector<uint32_t> order(count);
  for (uint32_t j = 0; j < count; ++j) order[j] = j;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    return std::memcmp(&keys[a * length], &keys[b * length], length) < 0;
  });
  std::vector<uint8_t> sorted(keys.size());
  for (size_t j = 0; j < count; ++j) std::memcpy(&sorted[j * length], &keys[size_t{order[j]} * length], length);
  keys.swap(sorted);
}

// Puts keys (each `length` bytes, in key order) into a member. The keys past
// the member's last key are appended: LMDB then fills each page and writes
// it once, where a put in the middle of the tree splits pages in half.
int16_t putSorted(MDB_txn* txn, MDB_dbi dbi, const uint8_t* keys, size_t count, size_t length) {
  MDB_cursor* c = nullptr;
  if (mdb_cursor_open(txn, dbi, &c) != 0) return QVRKF_ERR_INDEX;
  MDB_val last{}, none{};
  int rc = mdb_cursor_get(c, &last, &none, MDB_LAST);
  if (rc != 0 && rc != MDB_NOTFOUND) {
    mdb_cursor_close(c);
    return QVRKF_ERR_INDEX;
  }
  // Keys up to the last stored one go in by search, the rest at the end.
  size_t appendFrom = 0;
  if (rc == 0) {
    const std::vector<uint8_t> lastKey(static_cast<const uint8_t*>(last.mv_data),
                                       static_cast<const uint8_t*>(last.mv_data) + last.mv_size);
    size_t lo = 0, hi = count;
    while (lo < hi) {
      const size_t mid = lo + (hi - lo) / 2;
      const int cmp = std::memcmp(keys + mid * length, lastKey.data(), std::min(length, lastKey.size()));
      if (cmp < 0 || (cmp == 0 && length <= lastKey.size())) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    appendFrom = lo;
  }
  int16_t code = QVRKF_OK;
  for (size_t j = 0; j < count && code == QVRKF_OK; ++j) {
    MDB_val k = val(keys + j * length, length), d = val(keys, 0);
    rc = mdb_cursor_put(c, &k, &d, j >= appendFrom ? MDB_APPEND : MDB_NOOVERWRITE);
    // The same key at the same position twice is there as wanted.
    if (rc != 0 && rc != MDB_KEYEXIST) code = QVRKF_ERR_INDEX;
  }
  mdb_cursor_close(c);
  return code;
}

}  // namespace

int16_t IndexFile::flush() {
  if (pendingKeys_ == 0) return QVRKF_OK;
  int16_t code = write([&](MDB_txn* txn) -> int16_t {
    for (size_t i = 0; i < pending_.size(); ++i) {
      std::vector<uint8_t>& keys = pending_[i];
      if (keys.empty()) continue;
      const size_t length = members_[i].definition.keyLength;
      sortKeys(keys, length);
      if (int16_t c = putSorted(txn, members_[i].dbi, keys.data(), keys.size() / length, length); c != QVRKF_OK) {
        return c;
      }
    }
    return QVRKF_OK;
  });
  for (std::vector<uint8_t>& keys : pending_) std::vector<uint8_t>().swap(keys);
  pendingKeys_ = 0;
  pendingBytes_ = 0;
  // The keys gathered since the last write are lost: the file stays failed.
  if (code != QVRKF_OK) failed_ = true;
  return code;
}

void IndexFile::fail() {
  dropCursors();
  if (txn_ != nullptr) mdb_txn_abort(txn_);
  txn_ = nullptr;
  failed_ = true;
}

int16_t IndexFile::loadMembers() {
  std::lock_guard serial(env_->loadMutex);
  MDB_txn* txn = nullptr;
  if (int rc = mdb_txn_begin(env_->env, nullptr, MDB_RDONLY, &txn); rc != 0) return envError(rc);
  auto end = [&txn](int16_t code) {
    if (code == QVRKF_OK) {
      // Committing a read transaction publishes the databases it opened to the process.
      if (mdb_txn_commit(txn) != 0) code = QVRKF_ERR_INDEX;
    } else {
      mdb_txn_abort(txn);
    }
    return code;
  };
  MDB_dbi meta = 0;
  if (int16_t code = openDb(*env_, txn, "meta", false, meta); code != QVRKF_OK) return end(code);
  MDB_val k = val("mark", 4), v{};
  if (mdb_get(txn, meta, &k, &v) != 0 || v.mv_size != sizeof kMark - 1 ||
      std::memcmp(v.mv_data, kMark, v.mv_size) != 0) {
    return end(QVRKF_ERR_BAD_FILE);
  }
  k = val("members", 7);
  if (mdb_get(txn, meta, &k, &v) != 0 || v.mv_size != 2) return end(QVRKF_ERR_BAD_FILE);
  const auto* c = static_cast<const uint8_t*>(v.mv_data);
  const int count = (c[0] << 8) | c[1];
  if (count < 1) return end(QVRKF_ERR_BAD_FILE);
  members_.assign(static_cast<size_t>(count), Member{});
  for (int i = 0; i < count; ++i) {
    const std::string name = memberName(i);
    k = val(name.data(), name.size());
    int rc = mdb_get(txn, meta, &k, &v);
    if (rc == MDB_NOTFOUND) continue;
    if (rc != 0 || v.mv_size != 6) return end(QVRKF_ERR_BAD_FILE);
    const auto* d = static_cast<const uint8_t*>(v.mv_data);
    Member& m = members_[static_cast<size_t>(i)];
    m.definition.keyLength = static_cast<uint16_t>((d[0] << 8) | d[1]);
    m.definition.keyType = static_cast<int16_t>((d[2] << 8) | d[3]);
    m.definition.duplicates = ((d[4] << 8) | d[5]) != 0;
    if (!validDefinition(m.definition, env_->env)) return end(QVRKF_ERR_BAD_FILE);
    if (int16_t code = openDb(*env_, txn, name, false, m.dbi); code != QVRKF_OK) return end(code);
    m.defined = true;
  }
  if (!members_[0].defined) return end(QVRKF_ERR_BAD_FILE);
  return end(QVRKF_OK);
}

int16_t IndexFile::writeDefinition(MDB_txn* txn, int member) {
  Member& m = members_[static_cast<size_t>(member)];
  MDB_dbi meta = 0;
  if (int16_t code = openDb(*env_, txn, "meta", true, meta); code != QVRKF_OK) return code;
  const std::string name = memberName(member);
  uint8_t d[6] = {static_cast<uint8_t>(m.definition.keyLength >> 8), static_cast<uint8_t>(m.definition.keyLength),
                  static_cast<uint8_t>(static_cast<uint16_t>(m.definition.keyType) >> 8),
                  static_cast<uint8_t>(m.definition.keyType), 0, static_cast<uint8_t>(m.definition.duplicates)};
  MDB_val k = val(name.data(), name.size()), v = val(d, sizeof d);
  if (mdb_put(txn, meta, &k, &v, 0) != 0) return QVRKF_ERR_INDEX;
  if (int16_t code = openDb(*env_, txn, name, true, m.dbi); code != QVRKF_OK) return code;
  m.defined = true;
  return QVRKF_OK;
}

int16_t IndexFile::define(int member, const MemberDefinition& definition) {
  if (txn_ == nullptr || failed_) return QVRKF_ERR_INDEX;
  if (!build_) return QVRKF_ERR_READ_ONLY;
  if (member <= 0 || member >= declared() || members_[static_cast<size_t>(member)].defined) {
    return QVRKF_ERR_MEMBER;
  }
  if (!validDefinition(definition, env_->env)) return QVRKF_ERR_KEY_LENGTH;
  members_[static_cast<size_t>(member)].definition = definition;
  // Published at once: no other transaction of the process may open databases
  // while one that created a database is still running.
  int16_t code = flush();
  if (code == QVRKF_OK) code = write([&](MDB_txn* txn) { return writeDefinition(txn, member); });
  if (code != QVRKF_OK) {
    members_[static_cast<size_t>(member)].defined = false;
    fail();
  }
  return code;
}

int16_t IndexFile::cursorOf(Member& m, MDB_cursor*& out) {
  if (m.cursor == nullptr) {
    if (int rc = mdb_cursor_open(txn_, m.dbi, &m.cursor); rc != 0) {
      m.cursor = nullptr;
      return envError(rc);
    }
  }
  out = m.cursor;
  return QVRKF_OK;
}

int16_t IndexFile::checkKeyCall(int member, const void* value, uint32_t position) const {
  if (txn_ == nullptr || failed_) return QVRKF_ERR_INDEX;
  if (!build_) return QVRKF_ERR_READ_ONLY;
  if (value == nullptr || position == 0) return QVRKF_ERR_ARGUMENT;
  if (!defined(member)) return QVRKF_ERR_MEMBER;
  return QVRKF_OK;
}

int16_t IndexFile::addKey(int member, const void* value, uint32_t position) {
  if (int16_t code = checkKeyCall(member, value, position); code != QVRKF_OK) return code;
  Member& m = members_[static_cast<size_t>(member)];
  const size_t length = m.definition.keyLength;
  if (m.definition.duplicates) {
    std::vector<uint8_t>& keys = pending_[static_cast<size_t>(member)];
    const size_t at = keys.size();
    keys.resize(at + length);
    std::memcpy(&keys[at], value, length - 4);
    putBe32(&keys[at + length - 4], position);
    ++pendingKeys_;
    pendingBytes_ += std::max(length, kSortBytes);
    return pendingBytes_ >= kCommitBytes ? flush() : static_cast<int16_t>(QVRKF_OK);
  }
  // The value may be there under another position: the file is asked at once.
  if (int16_t code = flush(); code != QVRKF_OK) return code;
  uint8_t key[512];
  std::memcpy(key, value, length - 4);
  putBe32(key + length - 4, position);
  int16_t code = write([&](MDB_txn* txn) -> int16_t {
    MDB_cursor* c = nullptr;
    if (int rc = mdb_cursor_open(txn, m.dbi, &c); rc != 0) return envError(rc);
    uint8_t probe[512];
    std::memcpy(probe, key, length - 4);
    std::memset(probe + length - 4, 0, 4);
    MDB_val k = val(probe, length), d{};
    int rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
    const bool taken = rc == 0 && k.mv_size == length && std::memcmp(k.mv_data, key, length - 4) == 0;
    mdb_cursor_close(c);
    if (taken) return QVRKF_ERR_DUPLICATE;
    if (rc != 0 && rc != MDB_NOTFOUND) return envError(rc);
    k = val(key, length);
    d = val(key, 0);
    rc = mdb_put(txn, m.dbi, &k, &d, MDB_NOOVERWRITE);
    if (rc == MDB_KEYEXIST) return QVRKF_ERR_DUPLICATE;
    return rc == 0 ? static_cast<int16_t>(QVRKF_OK) : static_cast<int16_t>(QVRKF_ERR_INDEX);
  });
  if (code != QVRKF_OK && code != QVRKF_ERR_DUPLICATE) failed_ = true;
  return code;
}

int16_t IndexFile::fresh(int seeking) {
  MDB_envinfo info{};
  if (mdb_env_info(env_->env, &info) != 0 || info.me_last_txnid == mdb_txn_id(txn_)) return QVRKF_OK;
  std::vector<bool> walking(members_.size());
  for (size_t i = 0; i < members_.size(); ++i) walking[i] = members_[i].positioned && static_cast<int>(i) != seeking;
  dropCursors();
  mdb_txn_reset(txn_);
  if (int rc = mdb_txn_renew(txn_); rc != 0) {
    // A transaction that cannot be renewed is replaced by a new one.
    mdb_txn_abort(txn_);
    txn_ = nullptr;
    if (int16_t code = begin(); code != QVRKF_OK) return code;
  }
  // Each walk is placed again from its key at its next step: the key may
  // have been removed in the newer snapshot.
  for (size_t i = 0; i < members_.size(); ++i) {
    members_[i].positioned = walking[i];
    members_[i].stale = walking[i];
  }
  return QVRKF_OK;
}

int IndexFile::stepFromStale(Member& m, MDB_cursor* c, bool forward, MDB_val& k, MDB_val& d) {
  m.stale = false;
  k = val(m.lastKey.data(), m.lastKey.size());
  int rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
  const bool exact = rc == 0 && k.mv_size == m.lastKey.size() &&
                     std::memcmp(k.mv_data, m.lastKey.data(), m.lastKey.size()) == 0;
  if (exact) return mdb_cursor_get(c, &k, &d, forward ? MDB_NEXT : MDB_PREV);
  // The key is gone: the cursor stands on the key that followed it (or past the end).
  if (rc == 0) return forward ? 0 : mdb_cursor_get(c, &k, &d, MDB_PREV);
  if (rc == MDB_NOTFOUND) return forward ? MDB_NOTFOUND : mdb_cursor_get(c, &k, &d, MDB_LAST);
  return rc;
}

int16_t IndexFile::removeKey(int member, const void* value, uint32_t position) {
  if (int16_t code = checkKeyCall(member, value, position); code != QVRKF_OK) return code;
  if (int16_t code = flush(); code != QVRKF_OK) return code;
  Member& m = members_[static_cast<size_t>(member)];
  const size_t length = m.definition.keyLength;
  uint8_t key[512];
  std::memcpy(key, value, length - 4);
  putBe32(key + length - 4, position);
  int16_t code = write([&](MDB_txn* txn) -> int16_t {
    MDB_val k = val(key, length);
    int rc = mdb_del(txn, m.dbi, &k, nullptr);
    if (rc == MDB_NOTFOUND) return QVRKF_ERR_NO_KEY;
    return rc == 0 ? static_cast<int16_t>(QVRKF_OK) : static_cast<int16_t>(QVRKF_ERR_INDEX);
  });
  if (code != QVRKF_OK && code != QVRKF_ERR_NO_KEY) failed_ = true;
  // The walks are placed again from their keys at their next step (see fresh).
  return code;
}

uint32_t IndexFile::walk(int member, Walk how, const void* key, void* keyOut, int16_t& code) {
  code = QVRKF_OK;
  if (txn_ == nullptr || failed_) {
    code = QVRKF_ERR_INDEX;
    return 0;
  }
  if (!defined(member)) {
    code = QVRKF_ERR_MEMBER;
    return 0;
  }
  const bool seek = how != Walk::Next && how != Walk::Previous;
  const bool needsKey = how == Walk::AtOrAbove || how == Walk::Above || how == Walk::AtOrBelow || how == Walk::Below;
  if (keyOut == nullptr || (needsKey && key == nullptr)) {
    code = QVRKF_ERR_ARGUMENT;
    return 0;
  }
  if (!seek && !members_[static_cast<size_t>(member)].positioned) {
    code = QVRKF_ERR_NO_CURRENT;
    return 0;
  }
  // A builder sees its own keys; a searcher sees newer commits when a walk starts.
  if (build_ && (code = flush()) != QVRKF_OK) return 0;
  if ((seek || build_) && (code = fresh(seek ? member : -1)) != QVRKF_OK) return 0;
  Member& m = members_[static_cast<size_t>(member)];
  const size_t length = m.definition.keyLength;
  MDB_cursor* c = nullptr;
  if ((code = cursorOf(m, c)) != QVRKF_OK) return 0;
  MDB_val k{}, d{};
  int rc = 0;
  if (seek) m.stale = false;
  switch (how) {
    case Walk::First: rc = mdb_cursor_get(c, &k, &d, MDB_FIRST); break;
    case Walk::Last: rc = mdb_cursor_get(c, &k, &d, MDB_LAST); break;
    case Walk::Next:
      rc = m.stale ? stepFromStale(m, c, true, k, d) : mdb_cursor_get(c, &k, &d, MDB_NEXT);
      break;
    case Walk::Previous:
      rc = m.stale ? stepFromStale(m, c, false, k, d) : mdb_cursor_get(c, &k, &d, MDB_PREV);
      break;
    case Walk::AtOrAbove:
    case Walk::Above:
    case Walk::AtOrBelow:
    case Walk::Below: {
      k = val(key, length);
      rc = mdb_cursor_get(c, &k, &d, MDB_SET_RANGE);
      const bool equal = rc == 0 && k.mv_size == length && std::memcmp(k.mv_data, key, length) == 0;
      if (how == Walk::Above && equal) {
        rc = mdb_cursor_get(c, &k, &d, MDB_NEXT);
      } else if (how == Walk::AtOrBelow || how == Walk::Below) {
        if (rc == MDB_NOTFOUND) {
          rc = mdb_cursor_get(c, &k, &d, MDB_LAST);
        } else if (rc == 0 && !(how == Walk::AtOrBelow && equal)) {
          rc = mdb_cursor_get(c, &k, &d, MDB_PREV);
        }
      }
      break;
    }
  }
  if (rc == MDB_NOTFOUND) {
    m.positioned = false;
    return 0;
  }
  if (rc != 0 || k.mv_size != length) {
    m.positioned = false;
    code = rc != 0 ? envError(rc) : static_cast<int16_t>(QVRKF_ERR_BAD_FILE);
    return 0;
  }
  const uint32_t position = getBe32(static_cast<const uint8_t*>(k.mv_data) + length - 4);
  if (position == 0) {
    m.positioned = false;
    code = QVRKF_ERR_BAD_FILE;
    return 0;
  }
  std::memcpy(keyOut, k.mv_data, length);
  m.lastKey.assign(static_cast<const uint8_t*>(k.mv_data), static_cast<const uint8_t*>(k.mv_data) + length);
  m.positioned = true;
  return position;
}

int16_t IndexFile::close() {
  if (!env_) return QVRKF_OK;
  int16_t code = QVRKF_OK;
  if (build_) {
    if (failed_ || flush() != QVRKF_OK) code = QVRKF_ERR_CLOSE_INDEX;
    if (code == QVRKF_OK && mdb_env_sync(env_->env, 1) != 0) code = QVRKF_ERR_CLOSE_INDEX;
    std::lock_guard g(env_->mutex);
    env_->builder = false;
  }
  fail();
  env_.reset();
  return code;
}

}  // namespace ostrell::keyfile
