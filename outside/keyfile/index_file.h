// The index file of the keyed-file library: one LMDB environment in one file,
// one named database per member ("member.<k>") and a database "meta" that
// holds the file's mark and each member's definition.
//
// A process opens an environment once however many callers open the file
// (LMDB forbids a second open in one process): the environments are shared
// by device and inode and freed with their last user. Before a file is
// mapped, its size is checked against the pages its meta pages name: a file
// cut short would otherwise be read past its end (a signal, not an error).
//
// No write transaction outlives the call that began it: LMDB's writer lock
// would then be held across calls and taken before the caller's own locks
// on the next one. A file open for building gathers the keys it is given and
// writes them in key order in one transaction once they take a set amount of
// memory, before a walk of its own, and at close; a removal, a definition and a key of a member without
// duplicates are written at once. The environment has one builder at a time.
// Every open file keeps one read transaction (which holds no lock), renewed
// at the start of a walk when something was committed since (a building
// file: at every walk, so it sees its own writes), so a search sees what a
// load committed before it; walks under way on other members go on from
// where they stood, also when the key a walk stood on was removed since (it
// then goes on from the place the key had).
#pragma once

#include <lmdb.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ostrell::keyfile {

struct Environment;

enum class Walk { First, Last, Next, Previous, AtOrAbove, Above, AtOrBelow, Below };

struct MemberDefinition {
  uint16_t keyLength = 0;  // declared: value bytes + 4 position bytes
  int16_t keyType = 0;
  bool duplicates = true;
};

class IndexFile {
 public:
  // Creates a new file with member 0 and room for `further` members.
  static int16_t create(const std::string& path, const MemberDefinition& member0, int16_t further, bool build,
                        int32_t maxMembers, std::unique_ptr<IndexFile>& out);
  static int16_t open(const std::string& path, bool build, int32_t maxMembers, std::unique_ptr<IndexFile>& out);

  IndexFile(const IndexFile&) = delete;
  IndexFile& operator=(const IndexFile&) = delete;
  ~IndexFile();

  // Members declared by the file: 0 .. declared() - 1.
  int declared() const { return static_cast<int>(members_.size()); }
  bool defined(int member) const;

  int16_t define(int member, const MemberDefinition& definition);
  int16_t addKey(int member, const void* value, uint32_t position);
  // QVRKF_ERR_NO_KEY when the member holds no such key.
  int16_t removeKey(int member, const void* value, uint32_t position);
  // The position of the key reached (0 and code OK for a miss); keyOut gets the stored key.
  uint32_t walk(int member, Walk how, const void* key, void* keyOut, int16_t& code);
  // Commits and closes; the file is closed afterwards whatever the answer.
  int16_t close();

 private:
  struct Member {
    bool defined = false;
    MemberDefinition definition;
    MDB_dbi dbi = 0;
    MDB_cursor* cursor = nullptr;
    bool positioned = false;
    // The cursor no longer stands on lastKey (a newer snapshot, or the key
    // was removed): the next step places it again from lastKey first.
    bool stale = false;
    std::vector<uint8_t> lastKey;  // where the member's walk stands, to find it again in a newer snapshot
  };

  IndexFile(std::shared_ptr<Environment> env, bool build) : env_(std::move(env)), build_(build) {}
  int16_t begin();
  void fail();
  // Runs work in a write transaction of its own and commits it (work's
  // non-zero answer aborts it and is answered).
  template <class F>
  int16_t write(F&& work);
  // Writes the gathered keys.
  int16_t flush();
  int16_t cursorOf(Member& m, MDB_cursor*& out);
  int16_t checkKeyCall(int member, const void* value, uint32_t position) const;
  int stepFromStale(Member& m, MDB_cursor* c, bool forward, MDB_val& k, MDB_val& d);
  void dropCursors();
  // Renews the read transaction when something was committed since; the
  // walks under way (but the seeking member's) are placed again at their
  // next step. seeking < 0: every walk under way.
  int16_t fresh(int seeking);
  int16_t loadMembers();
  int16_t writeDefinition(MDB_txn* txn, int member);

  std::shared_ptr<Environment> env_;
  bool build_;
  MDB_txn* txn_ = nullptr;  // the read transaction
  bool failed_ = false;
  uint32_t pendingKeys_ = 0;
  size_t pendingBytes_ = 0;
  std::vector<std::vector<uint8_t>> pending_;  // per member: gathered keys, each of its key length
  std::vector<Member> members_;
};

}  // namespace ostrell::keyfile
