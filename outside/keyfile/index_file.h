// The index file of the keyed-file library: one LMDB environment in one file,
// one named database per member ("member.<k>") and a database "meta" that
// holds the file's mark and each member's definition.
//
// A process opens an environment once however many callers open the file
// (LMDB forbids a second open in one process): the environments are shared
// by device and inode and freed with their last user. A file open for
// building keeps one write transaction, committed every so many keys and at
// close, and the environment has one builder at a time. A file open for
// searching keeps one read transaction, renewed at the start of a walk when a
// builder has committed since, so a search sees what a load committed before
// it; walks under way on other members go on from where they stood, also when
// the key a walk stood on was removed since (it then goes on from the place
// the key had).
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
  int16_t commit();
  void fail();
  int16_t cursorOf(Member& m, MDB_cursor*& out);
  int16_t checkKeyCall(int member, const void* value, uint32_t position) const;
  int stepFromStale(Member& m, MDB_cursor* c, bool forward, MDB_val& k, MDB_val& d);
  void dropCursors();
  int16_t fresh(int member);
  int16_t loadMembers();
  int16_t writeDefinition(int member);

  std::shared_ptr<Environment> env_;
  bool build_;
  MDB_txn* txn_ = nullptr;
  bool failed_ = false;
  uint32_t keysSinceCommit_ = 0;
  std::vector<Member> members_;
  std::vector<std::string> createdDbs_;  // opened with MDB_CREATE in the running write transaction
};

}  // namespace ostrell::keyfile
