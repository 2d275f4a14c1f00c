// Notes of a local archive: the notes that came with the archive (ann.tbl and
// its "note" folder) and the notes added on this machine (the client note
// folder with its own index, note.tbl). A local archive is often a read-only
// medium, so added notes never go into the archive.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/os/durable.h"
#include "platform/registry/registry.h"
#include "tav/cs/local/local_state.h"
#include "tav/cs/rt/qvrprof.h"

using namespace ostrell::local;

namespace ostrell::local {

std::optional<std::string> clientFolder(QvrSession* session, const char* kind, bool create) {
  std::string base;
  ostrell::Registry machine(ostrell::Hive::Machine);
  if (auto qvr = machine.readString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR"); qvr && !qvr->empty()) {
    base = *qvr;
  } else if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    base = std::string(data) + "/ostrell";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
    base = std::string(home) + "/.local/share/ostrell";
  } else {
    return std::nullopt;
  }
  if (base.back() != '/') base += '/';
  std::string folder = base + kind + '/';
  if (const char* volumeId = QvrLocal_GetVolumeId(session); volumeId != nullptr) {
    auto sub = joinInside(folder, volumeId);
    if (!sub) return std::nullopt;
    folder = *sub + '/';
  }
  if (create) {
    QvrLocal_MakeDirs(folder.c_str());
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  }
  return folder;
}

}  // namespace ostrell::local

namespace {

constexpr size_t kKeyLimit = 255;
constexpr uint32_t kNoteFixed = 91;  // bytes of a note record besides its text
constexpr size_t kTextOffset = 89;

// The drawing of a note added on this machine lies in a side file beside the
// note file ("<note file>.gfx"), so the note file keeps the record form the
// archive's own notes use and readers that know nothing of drawings still walk
// it. Side file, little-endian: "QVRG", version word 1, then one entry per
// drawing: entry length (the whole entry), the note record's offset in the
// note file (64-bit), its length word and its date and time (both checked on
// reading, so a side file left behind by a removed note file never lends its
// drawing to another note), the drawing's length, the drawing.
constexpr char kGraphicSuffix[] = ".gfx";
constexpr char kGraphicMagic[4] = {'Q', 'V', 'R', 'G'};
constexpr uint32_t kGraphicVersion = 1;
constexpr size_t kGraphicHeader = 8;
constexpr size_t kGraphicEntryFixed = 28;
// A freehand drawing of two million points; anything larger is refused when
// added and taken for damage when read.
constexpr uint32_t kGraphicLimit = 16u << 20;

template <typename T>
T getLE(const unsigned char* p) {
  uint64_t v = 0;
  for (size_t i = 0; i < sizeof(T); ++i) v |= static_cast<uint64_t>(p[i]) << (8 * i);
  return static_cast<T>(v);
}

std::optional<std::string> noteKey(QvrSession* session, int32_t agid, const QvrDocLocator* locator) {
  if (locator == nullptr) return std::nullopt;
  char key[kKeyLimit + 1];
  if (QvrLocal_FormatNoteKey(key, sizeof key, agid, locator, QvrLocal_GetVolumeId(session)) != QVR_RC_OK)
    return std::nullopt;
  if (key[0] == '\0') return std::nullopt;
  return std::string(key);
}

// One record of a note file as it lies on disk.
struct NoteRecord {
  uint32_t owner = 0;
  char userId[21] = {};
  uint32_t flags = 0;
  int64_t dateTime = 0;
  uint32_t pos1 = 0, pos2 = 0, pos3 = 0;
  uint8_t attributes[32] = {};
  std::string text;
  int16_t deleted = 0;
  uint32_t length = 0;            // the record's length word
  std::streamoff offset = 0;      // where the record starts in the file
  std::streamoff markOffset = 0;  // where the deleted mark lies in the file
};

std::string encode(const QvrServerNote& note) {
  const std::string text = note.text != nullptr ? note.text : "";
  const uint32_t n = static_cast<uint32_t>(text.size()) + 1;
  std::string out;
  out.reserve(kNoteFixed + n);
  putLE<uint32_t>(out, n + kNoteFixed);
  putLE<uint32_t>(out, note.owner);
  char user[21] = {};
  std::memcpy(user, note.userId, strnlen(note.userId, sizeof user - 1));
  out.append(user, sizeof user);
  putLE<uint32_t>(out, note.flags);
  putLE<int64_t>(out, note.dateTime);
  putLE<uint32_t>(out, note.position1);
  putLE<uint32_t>(out, note.position2);
  putLE<uint32_t>(out, note.position3);
  out.append(reinterpret_cast<const char*>(note.attributes), sizeof note.attributes);
  putLE<uint32_t>(out, n);
  out += text;
  out += '\0';
  putLE<int16_t>(out, 0);
  return out;
}

// Walks a note file record by record, every length checked against the file.
class NoteReader {
 public:
  explicit NoteReader(const std::string& path) : in_(path, std::ios::binary) {
    if (in_) {
      in_.seekg(0, std::ios::end);
      size_ = in_.tellg();
      in_.seekg(0);
    }
  }
  bool isOpen() const { return static_cast<bool>(in_) && size_ >= 0; }

  // The next record: 0, 11 at the end of the file, 6 for a damaged record.
  QvrReqRc next(NoteRecord& r) {
    if (pos_ == size_) return QVR_RC_NOT_FOUND;
    unsigned char head[kTextOffset];
    if (size_ - pos_ < static_cast<std::streamoff>(sizeof head)) return QVR_RC_FAILURE;
    in_.seekg(pos_);
    if (!in_.read(reinterpret_cast<char*>(head), sizeof head)) return QVR_RC_FAILURE;
    const uint32_t length = getLE<uint32_t>(head);
    const uint32_t n = getLE<uint32_t>(head + 85);
    if (n == 0 || n > QVR_TEXT_LIMIT_LONG || length != n + kNoteFixed ||
        static_cast<std::streamoff>(length) > size_ - pos_)
      return QVR_RC_FAILURE;
    std::string rest(n + 2, '\0');
    if (!in_.read(rest.data(), static_cast<std::streamsize>(rest.size()))) return QVR_RC_FAILURE;
    r.owner = getLE<uint32_t>(head + 4);
    std::memcpy(r.userId, head + 8, 21);
    r.userId[20] = '\0';
    r.flags = getLE<uint32_t>(head + 29);
    r.dateTime = getLE<int64_t>(head + 33);
    r.pos1 = getLE<uint32_t>(head + 41);
    r.pos2 = getLE<uint32_t>(head + 45);
    r.pos3 = getLE<uint32_t>(head + 49);
    std::memcpy(r.attributes, head + 53, 32);
    r.text.assign(rest.c_str(), strnlen(rest.data(), n));
    r.deleted = getLE<int16_t>(reinterpret_cast<const unsigned char*>(rest.data()) + n);
    r.length = length;
    r.offset = pos_;
    r.markOffset = pos_ + static_cast<std::streamoff>(kTextOffset + n);
    pos_ += length;
    return QVR_RC_OK;
  }

 private:
  std::ifstream in_;
  std::streamoff size_ = -1;
  std::streamoff pos_ = 0;
};

// The record with that index (counting from 0) of a note file.
QvrReqRc readNoteAt(const std::string& path, int32_t index, NoteRecord& r) {
  NoteReader reader(path);
  if (!reader.isOpen()) return QVR_RC_FAILURE;
  for (int32_t i = 0; i <= index; ++i) {
    QvrReqRc rc = reader.next(r);
    if (rc != QVR_RC_OK) return QVR_RC_FAILURE;  // the index counts more notes than the file holds
  }
  return QVR_RC_OK;
}

// ---- Drawings of the notes added on this machine ----

std::string graphicPath(const std::string& noteFile) { return noteFile + kGraphicSuffix; }

struct GraphicEntry {
  std::streamoff start = 0;  // where the entry starts in the side file
  uint32_t size = 0;         // the whole entry
  uint64_t recordOffset = 0;
  uint32_t recordLength = 0;
  int64_t dateTime = 0;
  uint32_t dataLength = 0;

  bool belongsTo(const NoteRecord& r) const {
    return recordOffset == static_cast<uint64_t>(r.offset) && recordLength == r.length && dateTime == r.dateTime;
  }
};

// Walks a side file entry by entry, every length checked against the file; a
// file of another kind or version has no entries, and the walk ends at the
// first damaged entry.
class GraphicReader {
 public:
  explicit GraphicReader(const std::string& path) : in_(path, std::ios::binary) {
    if (!in_) return;
    in_.seekg(0, std::ios::end);
    const std::streamoff size = in_.tellg();
    in_.seekg(0);
    unsigned char head[kGraphicHeader];
    if (size < static_cast<std::streamoff>(sizeof head) || !in_.read(reinterpret_cast<char*>(head), sizeof head)) return;
    if (std::memcmp(head, kGraphicMagic, sizeof kGraphicMagic) != 0 || getLE<uint32_t>(head + 4) != kGraphicVersion)
      return;
    size_ = size;
    pos_ = static_cast<std::streamoff>(kGraphicHeader);
  }
  bool valid() const { return size_ >= 0; }
  // The end of the last sound entry read so far (0 when the file is not sound).
  std::streamoff soundEnd() const { return pos_; }

  bool next(GraphicEntry& e) {
    if (size_ < 0 || size_ - pos_ < static_cast<std::streamoff>(kGraphicEntryFixed)) return false;
    unsigned char fixed[kGraphicEntryFixed];
    in_.seekg(pos_);
    if (!in_.read(reinterpret_cast<char*>(fixed), sizeof fixed)) return false;
    e.size = getLE<uint32_t>(fixed);
    e.recordOffset = getLE<uint64_t>(fixed + 4);
    e.recordLength = getLE<uint32_t>(fixed + 12);
    e.dateTime = getLE<int64_t>(fixed + 16);
    e.dataLength = getLE<uint32_t>(fixed + 24);
    if (e.dataLength > kGraphicLimit || e.size != kGraphicEntryFixed + e.dataLength ||
        static_cast<std::streamoff>(e.size) > size_ - pos_)
      return false;
    e.start = pos_;
    pos_ += e.size;
    return true;
  }
  bool readData(const GraphicEntry& e, void* into) {
    in_.seekg(e.start + static_cast<std::streamoff>(kGraphicEntryFixed));
    return static_cast<bool>(in_.read(static_cast<char*>(into), e.dataLength));
  }

 private:
  std::ifstream in_;
  std::streamoff size_ = -1;
  std::streamoff pos_ = 0;
};

// The drawing of a client note into out (malloc'd, freed with the record);
// none when the side file has no sound entry for the record.
QvrReqRc readGraphic(const std::string& noteFile, const NoteRecord& r, QvrServerNote* out) {
  GraphicReader reader(graphicPath(noteFile));
  GraphicEntry e;
  while (reader.next(e)) {
    if (!e.belongsTo(r)) continue;
    if (e.dataLength == 0) return QVR_RC_OK;
    void* data = std::malloc(e.dataLength);
    if (data == nullptr) return QVR_RC_NO_MEMORY;
    if (!reader.readData(e, data)) {
      std::free(data);
      return QVR_RC_OK;
    }
    out->graphicData = data;
    out->graphicLength = e.dataLength;
    return QVR_RC_OK;
  }
  return QVR_RC_OK;
}

bool writeAll(int fd, const std::string& bytes, off_t at) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, at + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Adds the drawing of the record that starts at offset in the note file. A
// damaged tail of the side file (never readable) is cut first, so the new
// entry follows the last sound one.
bool appendGraphic(const std::string& noteFile, uint64_t offset, uint32_t recordLength, int64_t dateTime,
                   const void* data, uint32_t length) {
  const std::string path = graphicPath(noteFile);
  std::streamoff end = 0;
  {
    GraphicReader reader(path);
    GraphicEntry e;
    while (reader.next(e)) {
    }
    end = reader.soundEnd();
  }
  std::string bytes;
  bytes.reserve(kGraphicHeader + kGraphicEntryFixed + length);
  if (end == 0) {
    bytes.append(kGraphicMagic, sizeof kGraphicMagic);
    putLE<uint32_t>(bytes, kGraphicVersion);
  }
  putLE<uint32_t>(bytes, static_cast<uint32_t>(kGraphicEntryFixed + length));
  putLE<uint64_t>(bytes, offset);
  putLE<uint32_t>(bytes, recordLength);
  putLE<int64_t>(bytes, dateTime);
  putLE<uint32_t>(bytes, length);
  bytes.append(static_cast<const char*>(data), length);

  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::ftruncate(fd, end) == 0 && writeAll(fd, bytes, end) && ::fsync(fd) == 0;
  // An entry that did not get whole would be cut off by the next add anyway.
  if (!ok && ::ftruncate(fd, end) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  return ok;
}

// Takes the drawing of a deleted note out of the side file; the file goes
// when no drawing is left in it.
void removeGraphic(const std::string& noteFile, const NoteRecord& r) {
  const std::string path = graphicPath(noteFile);
  GraphicEntry found;
  bool match = false;
  int entries = 0;
  {
    GraphicReader reader(path);
    GraphicEntry e;
    while (reader.next(e)) {
      ++entries;
      if (!match && e.belongsTo(r)) {
        found = e;
        match = true;
      }
    }
  }
  if (!match) return;
  if (entries == 1) {
    ::unlink(path.c_str());
    return;
  }
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (static_cast<std::streamoff>(bytes.size()) < found.start + static_cast<std::streamoff>(found.size)) return;
  bytes.erase(static_cast<size_t>(found.start), found.size);
  const std::string fresh = path + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const bool written = writeAll(fd, bytes, 0);
  if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), path.c_str()) != 0) ::unlink(fresh.c_str());
}

// Takes out of the side file the drawings of the records from `end` of the
// note file on, which are about to be cut off.
bool dropGraphicsFrom(const std::string& noteFile, std::streamoff end) {
  const std::string path = graphicPath(noteFile);
  std::vector<GraphicEntry> doomed;
  int entries = 0;
  {
    GraphicReader reader(path);
    GraphicEntry e;
    while (reader.next(e)) {
      ++entries;
      if (e.recordOffset >= static_cast<uint64_t>(end)) doomed.push_back(e);
    }
  }
  if (doomed.empty()) return true;
  if (static_cast<int>(doomed.size()) == entries) return ::unlink(path.c_str()) == 0 || errno == ENOENT;
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  for (auto e = doomed.rbegin(); e != doomed.rend(); ++e) {
    if (static_cast<std::streamoff>(bytes.size()) < e->start + static_cast<std::streamoff>(e->size)) return false;
    bytes.erase(static_cast<size_t>(e->start), e->size);
  }
  const std::string fresh = path + ".new";
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  const bool written = writeAll(fd, bytes, 0);
  if (::close(fd) != 0 || !written || ::rename(fresh.c_str(), path.c_str()) != 0) {
    ::unlink(fresh.c_str());
    return false;
  }
  return true;
}

// Cuts the note file back to the end of its counted records. An add that was
// killed after its record reached the file but before the index counted it
// (or in the middle of the record) left bytes there that no count stands
// for: the next record would land behind them, and the reader, which takes
// the counted number of records from the start, would show the dead one in
// its place, or fail on the torn one. False when the file cannot be cut.
bool cutUncounted(int fd, const std::string& path, int32_t counted) {
  std::streamoff end = 0;
  {
    NoteReader reader(path);
    if (!reader.isOpen()) return false;
    for (int32_t i = 0; i < counted; ++i) {
      NoteRecord r;
      // A counted record that cannot be read is damage the reader reports;
      // nothing is cut on a guess.
      if (reader.next(r) != QVR_RC_OK) return true;
      end = r.offset + static_cast<std::streamoff>(r.length);
    }
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (st.st_size <= end) return true;
  return dropGraphicsFrom(path, end) && ::ftruncate(fd, end) == 0;
}

int32_t count(const std::string& table, const std::string& key, const char* name) {
  return static_cast<int32_t>(toNumber(readValue(table, key, name, 64), 0, INT32_MAX - 1).value_or(0));
}

// A count or counter that a note's add steps: 0 when missing, nothing when
// damaged, so that the add stops before it writes over what the count stood for.
std::optional<int32_t> stepCount(const std::string& table, const std::string& key, const char* name) {
  auto text = readValue(table, key, name, 64);
  if (!text) return 0;
  auto value = toNumber(text, 0, INT32_MAX - 1);
  if (!value) return std::nullopt;
  return static_cast<int32_t>(*value);
}

std::string noteFileName(int32_t n) {
  char name[32];
  std::snprintf(name, sizeof name, "ujo%05" PRId32 ".not", n);
  return name;
}

QvrReqRc nextNote(LocalSession& ls, QvrServerNote* out) {
  NoteCursor& c = ls.notes;
  for (;;) {
    if (!c.active) return QVR_RC_NOT_FOUND;
    if (c.archiveCount > 0 && c.index >= c.archiveCount) {
      c.archiveCount = 0;
      c.index = 0;
    }
    const bool archivePhase = c.archiveCount > 0;
    if (!archivePhase && c.index >= c.clientCount) {
      c.clientCount = 0;
      c.index = 0;
      c.active = false;
      return QVR_RC_NOT_FOUND;
    }
    NoteRecord r;
    QvrReqRc rc = readNoteAt(archivePhase ? c.archiveFile : c.clientFile, c.index, r);
    if (rc != QVR_RC_OK) {
      c.active = false;
      return rc;
    }
    ++c.index;
    if (r.deleted > 0) continue;
    out->graphicData = nullptr;
    out->graphicLength = 0;
    if (!archivePhase) {
      rc = readGraphic(c.clientFile, r, out);
      if (rc != QVR_RC_OK) return rc;
    }
    char* text = heapText(r.text);
    if (text == nullptr) {
      std::free(out->graphicData);
      out->graphicData = nullptr;
      out->graphicLength = 0;
      return QVR_RC_NO_MEMORY;
    }
    out->owner = r.owner;
    std::memcpy(out->userId, r.userId, sizeof out->userId);
    out->flags = r.flags;
    out->dateTime = r.dateTime;
    out->position1 = r.pos1;
    out->position2 = r.pos2;
    out->position3 = r.pos3;
    std::memcpy(out->attributes, r.attributes, sizeof out->attributes);
    out->text = text;
    return QVR_RC_OK;
  }
}

// The records among the first `notes` of the file that are marked deleted;
// nothing when one of them cannot be read.
std::optional<int32_t> markedRecords(const std::string& path, int32_t notes) {
  NoteReader reader(path);
  if (!reader.isOpen()) return std::nullopt;
  int32_t marked = 0;
  for (int32_t i = 0; i < notes; ++i) {
    NoteRecord r;
    const QvrReqRc rc = reader.next(r);
    if (rc == QVR_RC_NOT_FOUND) break;
    if (rc != QVR_RC_OK) return std::nullopt;
    if (r.deleted > 0) ++marked;
  }
  return marked;
}

// Marks the record deleted in place, takes its drawing away and counts it
// in the index. False when the file could not be written.
bool markDeleted(const std::string& index, const std::string& key, const std::string& path, const NoteRecord& r) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  if (!file) return false;
  std::string mark;
  putLE<int16_t>(mark, 1);
  file.seekp(r.markOffset);
  if (!file.write(mark.data(), static_cast<std::streamsize>(mark.size())) || !file.flush()) return false;
  file.close();
  // A mark that the index does not count is taken off again: the count would
  // show one note more than the retrieval gives. The marks are counted
  // afresh, so a mark whose count a killed delete never wrote is counted now.
  const std::optional<int32_t> marked = markedRecords(path, count(index, key, "NOTE"));
  const int32_t deleted = marked ? *marked : count(index, key, "DELETED") + 1;
  if (plainWrite(index, key, "DELETED", std::to_string(deleted)) != 0) {
    std::fstream undo(path, std::ios::binary | std::ios::in | std::ios::out);
    std::string live;
    putLE<int16_t>(live, 0);
    undo.seekp(r.markOffset);
    undo.write(live.data(), static_cast<std::streamsize>(live.size()));
    return false;
  }
  // Only after the mark is down and counted: a drawing gone with its note still live would be lost.
  removeGraphic(path, r);
  return true;
}

}  // namespace

namespace ostrell::local {

std::unordered_set<std::string> clientNotedKeys(QvrSession* session) {
  std::unordered_set<std::string> keys;
  auto folder = clientFolder(session, "note", false);
  if (!folder) return keys;
  const std::string index = *folder + "note.tbl";
  for (const std::string& key : sectionNames(index)) {
    if (key == "NOTES") continue;  // the file counter, not a document
    if (count(index, key, "NOTE") - count(index, key, "DELETED") > 0) keys.insert(key);
  }
  return keys;
}


QvrReqRc dropOwnedNotes(LocalSession& ls, int32_t id) {
  auto folder = clientFolder(ls.session, "note", false);
  if (!folder) return QVR_RC_OK;
  FolderLock change(*folder);
  const std::string index = *folder + "note.tbl";
  bool failed = false;
  for (const std::string& key : sectionNames(index)) {
    if (QvrOs_StrICmp(key.c_str(), "NOTES") == 0) continue;
    auto name = readValue(index, key, "FILE", 255);
    auto path = name ? joinInside(*folder, *name) : std::nullopt;
    if (!path) continue;
    // The records to mark are found first: a mark changes no length, but the
    // reader keeps its own view of the file.
    std::vector<NoteRecord> doomed;
    {
      NoteReader reader(*path);
      if (!reader.isOpen()) continue;
      const int32_t notes = count(index, key, "NOTE");
      for (int32_t i = 0; i < notes; ++i) {
        NoteRecord r;
        if (reader.next(r) != QVR_RC_OK) break;
        if (r.deleted <= 0 && r.owner == static_cast<uint32_t>(id)) doomed.push_back(std::move(r));
      }
    }
    for (const NoteRecord& r : doomed) failed = !markDeleted(index, key, *path, r) || failed;
  }
  return failed ? QVR_RC_FAILURE : QVR_RC_OK;
}

}  // namespace ostrell::local

extern "C" {

QvrReqRc QvrLocal_DropGroupNotes(QvrSession* session, int32_t agid) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto folder = clientFolder(session, "note", false);
  if (!folder) return QVR_RC_OK;
  FolderLock change(*folder);
  const std::string index = *folder + "note.tbl";
  const std::string prefix = std::to_string(agid) + '|';
  int failed = 0;
  for (const std::string& key : sectionNames(index)) {
    if (key.compare(0, prefix.size(), prefix) != 0) continue;
    if (auto name = readValue(index, key, "FILE", 255)) {
      if (auto path = joinInside(*folder, *name)) {
        if (::unlink(path->c_str()) != 0 && errno != ENOENT) failed = 1;
        ::unlink(graphicPath(*path).c_str());
      }
    }
    failed |= QvrProf_WriteString(key.c_str(), nullptr, nullptr, index.c_str()) != 0 ? 1 : 0;
  }
  return failed != 0 ? QVR_RC_FAILURE : QVR_RC_OK;
}

QvrReqRc QvrLocal_FormatNoteKey(char* out, size_t room, int32_t agid, const QvrDocLocator* locator,
                                const char* volumeId) {
  if (out == nullptr || room == 0 || locator == nullptr) return QVR_RC_FAILURE;
  const std::string object(locator->objName, strnlen(locator->objName, sizeof locator->objName));
  char key[kKeyLimit + 64];
  int n = std::snprintf(key, sizeof key, "%" PRId32 "|%s|%" PRId32 "|%" PRId32 "|%" PRId32 "|%" PRId32, agid,
                        object.c_str(), static_cast<int32_t>(locator->off), static_cast<int32_t>(locator->len),
                        static_cast<int32_t>(locator->compOff), static_cast<int32_t>(locator->compLen));
  std::string text(key, n > 0 ? static_cast<size_t>(n) : 0);
  if (volumeId != nullptr) text += std::string("|") + volumeId;
  if (text.size() + 1 > room || text.size() + 1 > kKeyLimit) return QVR_RC_FAILURE;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_AddNote(QvrSession* session, const QvrAppGroupInfo* group, QvrDocRecord* doc,
                          const QvrServerNote* note) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || group == nullptr || doc == nullptr || note == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto key = noteKey(session, static_cast<int32_t>(group->agid), doc->locator);
  if (!key) return QVR_RC_FAILURE;
  if (note->text != nullptr && std::strlen(note->text) >= QVR_TEXT_LIMIT_LONG) return QVR_RC_FAILURE;
  const bool withGraphic = note->graphicLength > 0;
  if (withGraphic && (note->graphicData == nullptr || note->graphicLength > kGraphicLimit)) return QVR_RC_FAILURE;
  auto folder = clientFolder(session, "note", true);
  if (!folder) return QVR_RC_FAILURE;
  FolderLock change(*folder);
  const std::string index = *folder + "note.tbl";
  const std::optional<int32_t> counted = stepCount(index, *key, "NOTE");
  if (!counted) return QVR_RC_FAILURE;
  const int32_t existing = *counted;

  const std::string record = encode(*note);
  int fd = -1;
  std::string fileName;
  std::string notePath;
  if (existing > 0) {
    auto name = readValue(index, *key, "FILE", 255);
    if (!name) return QVR_RC_FAILURE;
    auto path = joinInside(*folder, *name);
    if (!path) return QVR_RC_FAILURE;
    notePath = *path;
    fd = ::open(notePath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd >= 0 && !cutUncounted(fd, notePath, existing)) {
      ::close(fd);
      return QVR_RC_FAILURE;
    }
  } else {
    const std::optional<int32_t> first = stepCount(index, "NOTES", "NOTE");
    if (!first) return QVR_RC_FAILURE;
    int32_t n = *first;
    for (; n < INT32_MAX - 1; ++n) {
      fileName = noteFileName(n);
      notePath = *folder + fileName;
      fd = ::open(notePath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0 || errno != EEXIST) break;
    }
    if (fd >= 0 && plainWrite(index, "NOTES", "NOTE", std::to_string(n + 1)) != 0) {
      ::close(fd);
      ::unlink(notePath.c_str());
      return QVR_RC_FAILURE;
    }
    // Drawings left behind by a note file of this name that is gone belong to no note here.
    if (fd >= 0) ::unlink(graphicPath(notePath).c_str());
  }
  if (fd < 0) return QVR_RC_FAILURE;
  // A record that is not written whole comes off the file again: the notes
  // added after it would lie behind a record no reader gets past.
  const off_t before = ::lseek(fd, 0, SEEK_END);
  bool written = before >= 0 && ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  if (!written && before >= 0) {
    [[maybe_unused]] const int cut = ::ftruncate(fd, before);
  }
  if (written && withGraphic) {
    // Where the record landed, even when another writer appended meanwhile.
    const off_t end = ::lseek(fd, 0, SEEK_CUR);
    const off_t start = end - static_cast<off_t>(record.size());
    written = end >= static_cast<off_t>(record.size()) &&
              appendGraphic(notePath, static_cast<uint64_t>(start), static_cast<uint32_t>(record.size()),
                            note->dateTime, note->graphicData, note->graphicLength);
    // A note whose drawing could not be kept is not kept either: the record
    // comes off the file again, so the next note's record follows the last
    // counted one.
    if (!written && end >= static_cast<off_t>(record.size())) {
      [[maybe_unused]] const int cut = ::ftruncate(fd, start);
    }
  }
  // The record (and its drawing, and a new file's name) reach the disk
  // before the index counts it: after a power cut, a counted record that
  // came back empty would fail the document's whole list of notes.
  if (written) written = ::fsync(fd) == 0 && (existing > 0 || ostrell::os::syncFolder(*folder));
  const bool closed = ::close(fd) == 0;
  if (!written || !closed) {
    if (existing == 0) {
      ::unlink(notePath.c_str());
      ::unlink(graphicPath(notePath).c_str());
    }
    return QVR_RC_FAILURE;
  }

  // A record that the index does not count comes off the file again: the
  // next note would land behind it, and the count would show this one in its
  // place. The first note's file is named before it is counted, so that no
  // count stands without its file.
  const bool indexed = (existing > 0 || plainWrite(index, *key, "FILE", fileName) == 0) &&
                       plainWrite(index, *key, "NOTE", std::to_string(existing + 1)) == 0;
  if (!indexed) {
    if (existing == 0) {
      ::unlink(notePath.c_str());
      ::unlink(graphicPath(notePath).c_str());
    } else {
      if (withGraphic) {
        NoteRecord r;
        r.offset = before;
        r.length = static_cast<uint32_t>(record.size());
        r.dateTime = note->dateTime;
        removeGraphic(notePath, r);
      }
      [[maybe_unused]] const int cut = ::truncate(notePath.c_str(), before);
    }
    return QVR_RC_FAILURE;
  }
  if (group->annType == 'Y') doc->locator->annot = 'Y';
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_CountNotes(QvrSession* session, int32_t agid, const QvrDocLocator* locator, void*,
                             int32_t* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto key = noteKey(session, agid, locator);
  if (!key) return QVR_RC_FAILURE;
  int32_t total = count(tablePath(*ls, Table::Ann), *key, "NOTE");
  if (auto folder = clientFolder(session, "note", false)) {
    const std::string index = *folder + "note.tbl";
    total += count(index, *key, "NOTE") - count(index, *key, "DELETED");
  }
  *out = total;
  return total == 0 ? QVR_RC_NOT_FOUND : QVR_RC_OK;
}

QvrReqRc QvrLocal_DeleteNote(QvrSession* session, const QvrAppGroupInfo* group, void*, const QvrDocRecord* doc,
                             const QvrServerNote* note) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || group == nullptr || doc == nullptr || note == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  auto key = noteKey(session, static_cast<int32_t>(group->agid), doc->locator);
  if (!key) return QVR_RC_FAILURE;
  auto folder = clientFolder(session, "note", false);
  if (!folder) return QVR_RC_FAILURE;
  FolderLock change(*folder);
  const std::string index = *folder + "note.tbl";
  const int32_t notes = count(index, *key, "NOTE");
  auto name = readValue(index, *key, "FILE", 255);
  if (!name) return QVR_RC_FAILURE;
  auto path = joinInside(*folder, *name);
  if (!path) return QVR_RC_FAILURE;

  NoteReader reader(*path);
  if (!reader.isOpen()) return QVR_RC_FAILURE;
  const std::string text = note->text != nullptr ? note->text : "";
  const std::string user(note->userId, strnlen(note->userId, sizeof note->userId));
  int32_t marked = 0;
  for (int32_t i = 0; i < notes; ++i) {
    NoteRecord r;
    QvrReqRc rc = reader.next(r);
    if (rc == QVR_RC_NOT_FOUND) break;
    if (rc != QVR_RC_OK) return rc;
    // A note already marked deleted is not deleted twice: its mark is counted once.
    if (r.deleted > 0) {
      ++marked;
      continue;
    }
    if (r.owner != note->owner || r.flags != note->flags || r.dateTime != note->dateTime ||
        r.pos1 != note->position1 || r.pos2 != note->position2 || r.pos3 != note->position3 ||
        QvrOs_StrCmp(r.text.c_str(), text.c_str()) != 0 || QvrOs_StrICmp(r.userId, user.c_str()) != 0)
      continue;
    return markDeleted(index, *key, *path, r) ? QVR_RC_OK : QVR_RC_FAILURE;
  }
  // The note is gone already, perhaps by a delete killed before it counted
  // its mark: the count is brought in line with the marks.
  if (marked != count(index, *key, "DELETED") &&
      plainWrite(index, *key, "DELETED", std::to_string(marked)) != 0) {
    return QVR_RC_FAILURE;
  }
  return QVR_RC_OK;
}

QvrReqRc QvrLocal_RetrieveNotes(QvrSession* session, const QvrAppGroupInfo* group, const QvrDocLocator* locator,
                                void*, QvrServerNote* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || group == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  NoteCursor& c = ls->notes;
  c = NoteCursor{};
  auto key = noteKey(session, static_cast<int32_t>(group->agid), locator);
  if (!key) return QVR_RC_FAILURE;
  const std::string& ann = tablePath(*ls, Table::Ann);
  c.archiveCount = count(ann, *key, "NOTE");
  auto folder = clientFolder(session, "note", false);
  if (folder) c.clientCount = count(*folder + "note.tbl", *key, "NOTE");
  if (c.archiveCount == 0 && c.clientCount == 0) return QVR_RC_NOT_FOUND;
  if (c.archiveCount > 0) {
    auto name = readValue(ann, *key, "FILE", 255);
    auto path = name ? joinInside(dirPath(*ls, Dir::Note), *name) : std::nullopt;
    if (!path) return QVR_RC_FAILURE;
    c.archiveFile = *path;
  }
  if (c.clientCount > 0) {
    auto name = readValue(*folder + "note.tbl", *key, "FILE", 255);
    auto path = name ? joinInside(*folder, *name) : std::nullopt;
    if (!path) return QVR_RC_FAILURE;
    c.clientFile = *path;
  }
  c.active = true;
  return nextNote(*ls, out);
}

QvrReqRc QvrLocal_NextNote(QvrSession* session, QvrServerNote* out) {
  LocalSession* ls = builtSession(session);
  if (ls == nullptr || out == nullptr) return QVR_RC_FAILURE;
  ArchiveLock lock(ls);
  return nextNote(*ls, out);
}

}  // extern "C"
