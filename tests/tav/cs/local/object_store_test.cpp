// The object store: object paths, the cache root, reads in pieces, storage
// nodes and their volumes, and the write-back into the cache.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tav/cs/local/qvrobjstore.h"
#include "tests/tav/cs/local/storage_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Drives the object store against real folders in a temporary directory and judges it by return
// codes, bytes on disk, reported messages and the number of open descriptors. A test builds the
// archive description, opens the storage and then goes through read and write, which take a cache
// handle and give it back within one call. Tests about what a handle keeps between calls hold
// their own handle or node instead. The session, the folder under root_ and the list in reports_
// are shared state, so a test that looks for a report, or for none, may have to clear the list
// first.
class ObjectStoreTest : public StorageTest {
 protected:
  // Looked up through the session on each call, because reopenStorage closes the storage and opens
  // it again while a test is running.
  QvrObjCache* cacheHandle() const { return session()->info.storage->cache; }
  QvrObjArchive* archiveHandle() const { return session()->info.storage->archive; }

  // Reads one piece through a per-call cache handle.
  int read(const char* object, uint64_t offset, uint32_t* length, std::string* out, int* complete) {
    // The handle lives for this one call, so no piece read here depends on a file that an earlier
    // call left open.
    QvrObjCacheRef* ref = nullptr;
    EXPECT_EQ(QvrObjStore_UseCache(session(), cacheHandle(), &ref), QVR_OBJ_OK);
    // A null buffer with a room of 0 leaves the allocation to the store; the caller then frees the
    // result with free().
    void* buffer = nullptr;
    int rc = QvrObjStore_ReadCache(session(), ref, "SMA", object, nullptr, &buffer, 0, offset, length, complete);
    // The length goes both ways: the wanted count on entry, with 0 for as much as one piece gives,
    // and the delivered count on return. On failure the output string keeps its former content.
    if (rc == QVR_OBJ_OK) out->assign(static_cast<char*>(buffer), *length);
    std::free(buffer);
    QvrObjStore_ReleaseCache(session(), ref);
    return rc;
  }
  // Writes an object through a per-call cache handle; the path it lands on is checked by the caller.
  int write(const char* object, const std::string& data) {
    QvrObjCacheRef* ref = nullptr;
    EXPECT_EQ(QvrObjStore_UseCache(session(), cacheHandle(), &ref), QVR_OBJ_OK);
    int rc = QvrObjStore_WriteCache(session(), ref, "SMA", object, data.data(), static_cast<uint32_t>(data.size()), 0,
                                    0, 0);
    QvrObjStore_ReleaseCache(session(), ref);
    return rc;
  }
  // Makes a changed qvr.ini count for the next write. A failed ASSERT leaves just this helper, and
  // the calling test runs on.
  void reopenStorage() {
    QvrSm_Close(session());
    ASSERT_EQ(QvrSm_Open(session()), QVR_RC_OK);
  }
};

// A name ending in a digit goes to RES and one ending in a letter to DOC. Empty names, "..",
// either kind of slash and a line break are refused, in the group as in the object, so a name
// cannot lead out of its folder.
TEST(ObjectPathTest, KindByLastCharacterAndRefusedNames) {
  struct Case {
    const char* group;
    const char* object;
    int rc;
    const char* path;
  } cases[] = {
      {"ABC", "ABC0000001", QVR_OBJ_OK, "/data/ABC/RES/ABC0000001"},
      {"ABC", "ABC1FAA", QVR_OBJ_OK, "/data/ABC/DOC/ABC1FAA"},
      {"ABC", "1", QVR_OBJ_OK, "/data/ABC/RES/1"},
      {"", "ABC1FAA", QVR_OBJ_FAILED, ""},
      {"ABC", "", QVR_OBJ_FAILED, ""},
      {"ABC", "..", QVR_OBJ_FAILED, ""},
      {"..", "ABC1FAA", QVR_OBJ_FAILED, ""},
      {"ABC", "../../etc/passwd", QVR_OBJ_FAILED, ""},
      {"A/B", "ABC1FAA", QVR_OBJ_FAILED, ""},
      {"ABC", "AB\\C", QVR_OBJ_FAILED, ""},
      {"ABC", "AB\nC", QVR_OBJ_FAILED, ""},
  };
  for (const Case& c : cases) {
    char out[64] = "unchanged";
    EXPECT_EQ(QvrObjStore_FormatPath(c.group, c.object, out, sizeof out), c.rc) << c.object;
    if (c.rc == QVR_OBJ_OK) {
      EXPECT_STREQ(out, c.path);
      EXPECT_EQ(QvrObjStore_FormatNodePath(c.group, c.object, out, sizeof out), QVR_OBJ_OK);
      // The node path is the same path without its leading slash, for example "data/ABC/RES/1", so
      // it can be appended to a folder.
      EXPECT_STREQ(out, c.path + 1);
    }
  }
  // "/data/ABC/DOC/ABC1FAA" needs 21 characters and a zero byte. Ten bytes of room make the call
  // fail rather than return a shortened path that names something else.
  char small[10];
  EXPECT_EQ(QvrObjStore_FormatPath("ABC", "ABC1FAA", small, sizeof small), QVR_OBJ_FAILED);
  EXPECT_EQ(QvrObjStore_FormatPath(nullptr, "ABC1FAA", small, sizeof small), QVR_OBJ_FAILED);
}

// The three steps go from the weakest source of the cache root to the strongest. The volume id
// stays the folder between root and object path in each of them.
TEST_F(ObjectStoreTest, CacheRootFromQvrIniElseTheFirstFolderWithTheVolume) {
  build(model(kVolume));
  open();
  const std::string object = "/data/SMA/DOC/9FAA";
  // Neither qvr.ini value: the first DIRECTORY folder and the volume id.
  ASSERT_EQ(write("9FAA", "first"), QVR_OBJ_OK);
  EXPECT_EQ(TempDir::read(root_ + "/" + kVolume + object), "first");

  // A QVR path alone moves the cache to the "set" folder below it.
  writeQvrIni("[PATHS]\nQVR=" + tmp_.str() + "/qvr/\n");
  reopenStorage();
  ASSERT_EQ(write("9FAA", "second"), QVR_OBJ_OK);
  EXPECT_EQ(TempDir::read(tmp_.str() + "/qvr/set/" + kVolume + object), "second");

  // Both values are present now, and CACHE_NAME wins over the QVR path; it is used as it stands,
  // without "set".
  writeQvrIni("[PATHS]\nQVR=" + tmp_.str() + "/qvr/\n[@SRV@_LOCALARCH]\nCACHE_NAME=" + tmp_.str() + "/cache/\n");
  reopenStorage();
  ASSERT_EQ(write("9FAA", "third"), QVR_OBJ_OK);
  EXPECT_EQ(TempDir::read(tmp_.str() + "/cache/" + kVolume + object), "third");
  const fs::perms mode = fs::status(tmp_.str() + "/cache/" + kVolume + object).permissions();
  // Masking with perms::all leaves the nine access bits; a cached object must be readable and
  // writable by its owner and by nobody else.
  EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

// With no volume id there is no folder between the root and "data".
TEST_F(ObjectStoreTest, ArchiveWithoutVolumeCachesIntoItsRoot) {
  build(model());
  open();
  ASSERT_EQ(write("9FAA", "data"), QVR_OBJ_OK);
  EXPECT_EQ(TempDir::read(root_ + "/data/SMA/DOC/9FAA"), "data");
}

// This id would lead out of the archive folder if it were appended as a path. The storage state
// still exists, but without an open cache, so callers have to test the flag.
TEST_F(ObjectStoreTest, VolumeIdThatIsNoFolderNameGivesNoCache) {
  build(model("../../outside"));
  open();
  EXPECT_EQ(session()->info.storage->flags & QVR_SM_STATE_CACHE_OPEN, 0);
  QvrObjCache* cache = nullptr;
  EXPECT_EQ(QvrObjStore_OpenCache(session(), &cache, "LOCALARCH"), QVR_OBJ_NO_FOLDER);
  EXPECT_EQ(cache, nullptr);
  QvrObjCacheRef* ref = nullptr;
  // A caller that goes on with the null cache gets an error code from this call.
  EXPECT_EQ(QvrObjStore_UseCache(session(), nullptr, &ref), QVR_OBJ_FAILED);
}

TEST_F(ObjectStoreTest, ReadsInPiecesOfAtMost32767Bytes) {
  build(model());
  const std::string data = patterned(70000);
  writeObject("BIGDOC", data);
  open();
  std::string got;
  int complete = -1;

  uint32_t length = 0;
  ASSERT_EQ(read("BIGDOC", 100, &length, &got, &complete), QVR_OBJ_OK);
  // 69900 bytes remain behind offset 100, so the piece limit decides the length and complete stays
  // 0.
  EXPECT_EQ(length, 32767u);
  EXPECT_EQ(got, data.substr(100, 32767));
  EXPECT_EQ(complete, 0);

  // The length was overwritten by the last read and must be set again. The 100 bytes left fit into
  // one piece, hence complete is 1.
  length = 0;
  ASSERT_EQ(read("BIGDOC", 69900, &length, &got, &complete), QVR_OBJ_OK);
  EXPECT_EQ(got, data.substr(69900));
  EXPECT_EQ(complete, 1);

  length = 500;
  ASSERT_EQ(read("BIGDOC", 100, &length, &got, &complete), QVR_OBJ_OK);
  EXPECT_EQ(got, data.substr(100, 500));
  // Complete refers to the wanted range, not to the end of the object: all 500 bytes came, though
  // 69400 more follow them.
  EXPECT_EQ(complete, 1);

  // An offset equal to the object size is still valid and gives an empty, complete piece.
  length = 0;
  ASSERT_EQ(read("BIGDOC", 70000, &length, &got, &complete), QVR_OBJ_OK);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(complete, 1);

  // A caller's buffer is filled up to its room only.
  QvrObjCacheRef* ref = nullptr;
  ASSERT_EQ(QvrObjStore_UseCache(session(), cacheHandle(), &ref), QVR_OBJ_OK);
  char room[10];
  // A buffer that is not null is used in place, with its size as the room; it stays the caller's
  // and must not be freed.
  void* buffer = room;
  length = 500;
  ASSERT_EQ(QvrObjStore_ReadCache(session(), ref, "SMA", "BIGDOC", nullptr, &buffer, sizeof room, 0, &length,
                                  &complete),
            QVR_OBJ_OK);
  EXPECT_EQ(buffer, room);
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(std::string(room, 10), data.substr(0, 10));
  // Ten of the 500 wanted bytes were delivered, so the range is not complete and the caller has to
  // read on.
  EXPECT_EQ(complete, 0);
  QvrObjStore_ReleaseCache(session(), ref);

  // Both ranges miss by one byte: the first starts at 70001, the second ends at 100 + 69901 =
  // 70001. Such a range fails as a whole and is not cut to what exists.
  for (auto [offset, wanted] : {std::pair<uint64_t, uint32_t>{70001, 0}, {100, 69901}}) {
    reports_.clear();
    length = wanted;
    EXPECT_EQ(read("BIGDOC", offset, &length, &got, &complete), QVR_OBJ_FAILED);
    EXPECT_TRUE(reported(sm::kMsgRangeTooLarge));
  }
  // The range failures have filled the list. It is emptied to show that a missing object is an
  // ordinary answer and is not reported.
  reports_.clear();
  length = 0;
  EXPECT_EQ(read("NOSUCH", 0, &length, &got, &complete), QVR_OBJ_ABSENT);
  EXPECT_TRUE(reports_.empty());
}

// The object lies in the first of two folders and is still not found: without a volume id the
// DIRECTORY value is not split into folders.
TEST_F(ObjectStoreTest, WithoutVolumeTheWholeDirectoryValueNamesTheFile) {
  build(model(), tmp_.str() + "/other");
  writeObject("BIGDOC", "x");
  open();
  std::string got;
  uint32_t length = 0;
  int complete = 0;
  EXPECT_EQ(read("BIGDOC", 0, &length, &got, &complete), QVR_OBJ_ABSENT);
}

TEST_F(ObjectStoreTest, AHandleReadsThePiecesOfOneObjectFromOneOpenFile) {
  build(model());
  const std::string data = patterned(70000);
  const std::string path = writeObject("BIGDOC", data);
  writeObject("OTHER", "another object");
  open();
  // Counted after the storage is open and before the first read, so later differences come from
  // the object files the handle holds.
  const size_t before = openFds();
  QvrObjCacheRef* ref = nullptr;
  ASSERT_EQ(QvrObjStore_UseCache(session(), cacheHandle(), &ref), QVR_OBJ_OK);
  auto piece = [&](const char* object, uint64_t offset, std::string* out) {
    void* buffer = nullptr;
    uint32_t length = 0;
    int complete = 0;
    const int rc =
        QvrObjStore_ReadCache(session(), ref, "SMA", object, nullptr, &buffer, 0, offset, &length, &complete);
    // A failed read empties the string, so bytes of an earlier piece cannot pass for a result.
    out->assign(rc == QVR_OBJ_OK ? static_cast<char*>(buffer) : "", rc == QVR_OBJ_OK ? length : 0);
    std::free(buffer);
    return rc;
  };
  std::string got;
  ASSERT_EQ(piece("BIGDOC", 0, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, data.substr(0, 32767));
  EXPECT_EQ(openFds(), before + 1);
  ASSERT_EQ(piece("BIGDOC", 32767, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, data.substr(32767, 32767));
  // The second piece adds no descriptor; the file from the first read is used again.
  EXPECT_EQ(openFds(), before + 1);

  // An object put in place anew is read from its new file, one that is gone is absent.
  const std::string replaced = patterned(70000, 9);
  writeFile(path + ".new", replaced);
  // The rename leaves the old file alive behind the open descriptor. Reading on from it would mix
  // two objects, so the handle has to notice that the path now names another file.
  fs::rename(path + ".new", path);
  // 65534 is 2 x 32767, the start of the third piece; 4466 bytes remain, and they must come from
  // the new pattern.
  ASSERT_EQ(piece("BIGDOC", 65534, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, replaced.substr(65534));
  fs::remove(path);
  // The removed file could still be read through its descriptor, so this result needs a look at
  // the path on a later read too.
  EXPECT_EQ(piece("BIGDOC", 0, &got), QVR_OBJ_ABSENT);
  EXPECT_EQ(openFds(), before);

  // Another object takes the place of the last one; a failed read closes it.
  ASSERT_EQ(piece("OTHER", 0, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, "another object");
  EXPECT_EQ(openFds(), before + 1);
  // The object has 14 bytes, so offset 100 lies behind its end.
  EXPECT_EQ(piece("OTHER", 100, &got), QVR_OBJ_FAILED);
  EXPECT_TRUE(reported(sm::kMsgRangeTooLarge));
  EXPECT_EQ(openFds(), before);
  // The handle survives the failure: this read opens the file anew and returns the bytes from
  // offset 8.
  ASSERT_EQ(piece("OTHER", 8, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, "object");
  QvrObjStore_ReleaseCache(session(), ref);
  EXPECT_EQ(openFds(), before);
}

// Stands for a user who declines to supply the disc: a return of 1 makes the node read end with
// QVR_OBJ_CANCELLED.
int giveUp(int, const char* const*) { return 1; }

TEST_F(ObjectStoreTest, NodeReadsTheFolderOfItsDiscAfterTheVolumeCheck) {
  const std::string second = tmp_.str() + "/second";
  build(model(kVolume), second);
  writeObject("ONLY2FAA", "on the second disc", second);
  // The label file holds the volume id and then the disc numbers found in this folder, one to a
  // line.
  writeFile(second + "/volume", std::string(kVolume) + "\n2\n3\n");
  open();

  // Opens a node for each read, so each one goes through the choice of folder and the volume check
  // from the start.
  auto readNode = [&](const char* name, const char* object, std::string* out) {
    QvrObjNode* n = nullptr;
    EXPECT_EQ(QvrObjStore_OpenNode(session(), archiveHandle(), &n, "USER", name, kVolume, ""), QVR_OBJ_OK);
    void* buffer = nullptr;
    uint32_t length = 0;
    int complete = 0;
    int rc = QvrObjStore_ReadNode(session(), n, "SMA", object, nullptr, &buffer, 0, 0, &length, &complete);
    if (rc == QVR_OBJ_OK) out->assign(static_cast<char*>(buffer), length);
    std::free(buffer);
    QvrObjStore_CloseNode(session(), n);
    return rc;
  };
  std::string got;
  // Disc 3 in an archive of two folders reads the second one.
  ASSERT_EQ(readNode("DISC.3", "ONLY2FAA", &got), QVR_OBJ_OK);
  EXPECT_EQ(got, "on the second disc");
  EXPECT_EQ(readNode("DISC.2", "ONLY2FAA", &got), QVR_OBJ_OK);
  // Disc 1 is the first folder, which does not hold it: a failure, not an absence.
  EXPECT_EQ(readNode("DISC.1", "ONLY2FAA", &got), QVR_OBJ_FAILED);

  // A disc that no folder lists: without a volume hook the read fails, the user may give up.
  EXPECT_EQ(readNode("DISC.7", "ONLY2FAA", &got), QVR_OBJ_FAILED);
  session()->volumeHook = giveUp;
  EXPECT_EQ(readNode("DISC.7", "ONLY2FAA", &got), QVR_OBJ_CANCELLED);

  QvrObjNode* n = nullptr;
  // A node needs both a volume id and a name; an empty id or a null name is refused.
  EXPECT_EQ(QvrObjStore_OpenNode(session(), archiveHandle(), &n, "USER", "DISC.3", "", ""), QVR_OBJ_FAILED);
  EXPECT_EQ(QvrObjStore_OpenNode(session(), archiveHandle(), &n, "USER", nullptr, kVolume, ""), QVR_OBJ_FAILED);
  ASSERT_EQ(QvrObjStore_OpenNode(session(), archiveHandle(), &n, "USER", "DISC.3", kVolume, ""), QVR_OBJ_OK);
  // Filled with nines so that the zero checked in the last place proves a write. Object "X" does
  // not exist, and the call succeeds all the same.
  uint32_t info[5] = {9, 9, 9, 9, 9};
  EXPECT_EQ(QvrObjStore_NodeInfo(session(), n, "SMA", "X", info), QVR_OBJ_OK);
  EXPECT_EQ(info[0], 3u);
  EXPECT_EQ(info[4], 0u);
  QvrObjStore_CloseNode(session(), n);
}

TEST_F(ObjectStoreTest, NodeChecksTheMediumWhenItOpensTheObjectFile) {
  build(model(kVolume));
  const std::string data = patterned(70000);
  writeObject("BIGDOC", data);
  open();
  const size_t before = openFds();
  QvrObjNode* n = nullptr;
  ASSERT_EQ(QvrObjStore_OpenNode(session(), archiveHandle(), &n, "USER", "DISC.1", kVolume, ""), QVR_OBJ_OK);
  auto piece = [&](uint64_t offset, std::string* out) {
    void* buffer = nullptr;
    uint32_t length = 0;
    int complete = 0;
    const int rc = QvrObjStore_ReadNode(session(), n, "SMA", "BIGDOC", nullptr, &buffer, 0, offset, &length, &complete);
    out->assign(rc == QVR_OBJ_OK ? static_cast<char*>(buffer) : "", rc == QVR_OBJ_OK ? length : 0);
    std::free(buffer);
    return rc;
  };
  std::string got;
  // This first read checks the label and leaves the object file open in the node.
  ASSERT_EQ(piece(0, &got), QVR_OBJ_OK);
  // Another medium's label now: the open file is read on, the next open asks for the medium.
  writeFile(root_ + "/volume", "UJO00000002.1\n1\n");
  // With the hook set, a label mismatch shows as QVR_OBJ_CANCELLED and can be told from other
  // failures.
  session()->volumeHook = giveUp;
  ASSERT_EQ(piece(32767, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, data.substr(32767, 32767));
  EXPECT_EQ(openFds(), before + 1);
  // Closes the object file but keeps the node, so the next piece has to open the file and meets
  // the changed label.
  EXPECT_EQ(QvrObjStore_EndNodeRead(session(), n), QVR_OBJ_OK);
  EXPECT_EQ(openFds(), before);
  EXPECT_EQ(piece(32767, &got), QVR_OBJ_CANCELLED);

  writeFile(root_ + "/volume", std::string(kVolume) + "\n1\n");
  // The cancelled read has not spoilt the node; with the right label back it opens the file and
  // delivers the last 4466 bytes.
  ASSERT_EQ(piece(65534, &got), QVR_OBJ_OK);
  EXPECT_EQ(got, data.substr(65534));
  QvrObjStore_CloseNode(session(), n);
  EXPECT_EQ(openFds(), before);
}

TEST_F(ObjectStoreTest, WriteBackReplacesWholeAndAFailureLeavesNothing) {
  build(model(kVolume));
  open();
  const std::string cacheRoot = root_ + "/" + kVolume;
  const std::string file = cacheRoot + "/data/SMA/RES/77";
  ASSERT_EQ(write("77", "old"), QVR_OBJ_OK);
  ASSERT_EQ(write("77", "the new object"), QVR_OBJ_OK);
  EXPECT_EQ(TempDir::read(file), "the new object");
  QvrObjCacheRef* ref = nullptr;
  ASSERT_EQ(QvrObjStore_UseCache(session(), cacheHandle(), &ref), QVR_OBJ_OK);
  int writable = 0;
  EXPECT_EQ(QvrObjStore_StatCache(session(), ref, "SMA", "77", &writable), QVR_OBJ_OK);
  EXPECT_EQ(writable, 1);
  EXPECT_EQ(QvrObjStore_StatCache(session(), ref, "SMA", "78", &writable), QVR_OBJ_ABSENT);
  EXPECT_EQ(QvrObjStore_RemoveCache(session(), ref, "SMA", "77"), QVR_OBJ_OK);
  EXPECT_FALSE(fs::exists(cacheRoot + "/data"));  // its emptied folders went with it
  QvrObjStore_ReleaseCache(session(), ref);

  // A write that the file-size limit cuts short.
  struct sigaction ignore {}, old {};
  // SIGXFSZ ends the process by default. Ignored, it lets the write return an error that the store
  // can handle.
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGXFSZ, &ignore, &old);
  rlimit saved{};
  getrlimit(RLIMIT_FSIZE, &saved);
  rlimit small = saved;
  // Just the soft limit is lowered, so it can be raised again without privileges.
  small.rlim_cur = 1000;
  setrlimit(RLIMIT_FSIZE, &small);
  // The result is kept and checked after limit and signal are restored, so an early exit cannot
  // leave them changed for later tests.
  const int rc = write("55", patterned(5000));
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &old, nullptr);
  EXPECT_EQ(rc, QVR_OBJ_FAILED);
  EXPECT_TRUE(reported(sm::kMsgWriteFailed));
  // The cut file goes, and so do the folders made for it, while the cache root itself stays.
  EXPECT_FALSE(fs::exists(cacheRoot + "/data"));
  EXPECT_TRUE(fs::exists(cacheRoot));
  EXPECT_TRUE(fs::is_empty(cacheRoot));

  // A cache root below a file cannot be made.
  writeQvrIni("[@SRV@_LOCALARCH]\nCACHE_NAME=" + tmp_.str() + "/afile/cache\n");
  writeFile(tmp_.str() + "/afile", "x");
  reopenStorage();
  reports_.clear();
  EXPECT_EQ(write("55", "data"), QVR_OBJ_FAILED);
  EXPECT_TRUE(reported(sm::kMsgOpenFailed));
}

TEST_F(ObjectStoreTest, ParentFoldersAreMadeAfterAMissingFolderAndRemovedWhenEmpty) {
  const std::string file = tmp_.str() + "/a/b/c/file";
  // The function reads errno as left by the caller's failed open. Anything but a missing folder
  // must not create folders, so errno is set right before each call.
  errno = EACCES;
  EXPECT_EQ(QvrObjStore_MakeParentDirs(file.c_str()), QVR_OBJ_FAILED);
  EXPECT_FALSE(fs::exists(tmp_.str() + "/a"));
  errno = ENOENT;
  EXPECT_EQ(QvrObjStore_MakeParentDirs(file.c_str()), QVR_OBJ_OK);
  EXPECT_TRUE(fs::is_directory(tmp_.str() + "/a/b/c"));
  errno = ENOENT;
  EXPECT_EQ(QvrObjStore_MakeParentDirs(file.c_str()), QVR_OBJ_FAILED);  // nothing left to make

  writeFile(tmp_.str() + "/a/keep", "x");
  // Starting from a/b/c/file it removes c and b, then stops at a, which still holds "keep". The -1
  // means that not all three levels went, not that nothing was removed.
  EXPECT_EQ(QvrObjStore_RemoveDirs(file.c_str(), 3), -1);
  EXPECT_FALSE(fs::exists(tmp_.str() + "/a/b"));
  EXPECT_TRUE(fs::exists(tmp_.str() + "/a/keep"));
  // The only parent is the root folder, so there is nothing to remove, although three levels are
  // allowed.
  EXPECT_EQ(QvrObjStore_RemoveDirs("/x", 3), 0);
}

}  // namespace
}  // namespace ostrell::test
