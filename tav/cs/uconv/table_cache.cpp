// The cache of loaded conversion tables: each table file is read once per
// process and path, checked, and shared by every converter that names it.
#include <cerrno>
#include <cstdio>
#include <memory>
#include <new>
#include <set>
#include <utility>

#include "tav/cs/uconv/uconv_impl.h"

namespace ostrell::uconv {

namespace {

namespace tf = tablefile;

// Rows the to-UCS side points unused first bytes at: every code unmapped.
const std::array<uint8_t, 512> kUnmappedRow = [] {
  std::array<uint8_t, 512> row{};
  row.fill(0xFF);
  return row;
}();

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// A row of `size` bytes at the row offset `units` (4-byte units), or nullptr
// when it does not lie inside the file.
const uint8_t* rowAt(const UconvTableCacheEntry& e, uint16_t units, size_t size) {
  size_t offset = static_cast<size_t>(units) * 4;
  if (offset + size > e.length()) return nullptr;
  return e.data() + offset;
}

std::string hex(size_t v) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%zX", v);
  return text;
}

// Type 3: the node at `units` must lie inside the file, and so must every node
// below it for the `levels` bytes still to come.
std::string validateNode(const UconvTableCacheEntry& e, uint16_t units, int levels,
                         std::set<std::pair<uint16_t, int>>& seen) {
  if (!seen.insert({units, levels}).second) return {};
  size_t offset = static_cast<size_t>(units) * 4;
  if (offset + 4 > e.length()) return "node at " + hex(offset) + " lies beyond the end";
  uint16_t count = le16(e.data() + offset);
  if (offset + 4 + 2 * static_cast<size_t>(count) > e.length())
    return "node at " + hex(offset) + " with " + std::to_string(count) + " entries runs beyond the end";
  if (levels <= 1) return {};  // entries of the last level are codes
  for (uint16_t i = 0; i < count; ++i) {
    uint16_t next = le16(e.data() + offset + 4 + 2 * i);
    if (next == tf::kNoMapping) continue;
    if (std::string bad = validateNode(e, next, levels - 1, seen); !bad.empty()) return bad;
  }
  return {};
}

}  // namespace

std::string validateTable(UconvTableCacheEntry& e) {
  const size_t length = e.length();
  if (length < tf::kHeaderSize) return "shorter than its header";
  e.type = le16(e.data() + tf::kType);
  size_t rowSize = 0;
  size_t minimum = 0;
  switch (e.type) {
    case 1: rowSize = 256; minimum = tf::kSubByte + 1; break;
    case 2: rowSize = 512; minimum = tf::kByteLength + 512; break;
    case 3: rowSize = 1024; minimum = tf::kByteLength + 512; break;
    case 4: rowSize = 512; minimum = tf::kToUcsFirst + 512; break;
    default: return "unknown table type " + std::to_string(e.type);
  }
  if (length < minimum) return "too short for a table of type " + std::to_string(e.type);

  for (int hi = 0; hi < 256; ++hi) {
    uint16_t units = le16(e.data() + tf::kFromUcsIndex + 2 * hi);
    e.fromRow[hi] = rowAt(e, units, rowSize);
    if (e.fromRow[hi] == nullptr)
      return "from-UCS row of high byte " + hex(hi) + " lies beyond the end";
    e.toUcsFirst[hi] = le16(e.data() + tf::kToUcsFirst + 2 * hi);
    if (e.type == 2 || e.type == 3) e.byteLength[hi] = le16(e.data() + tf::kByteLength + 2 * hi);
  }

  switch (e.type) {
    case 1:
      e.subCode = le16(e.data() + tf::kSubCode);
      e.subByte = e.data()[tf::kSubByte];
      break;
    case 2:
    case 4:
      for (int b = 0; b < 256; ++b) {
        // Byte 0 names the single-byte row; in type 2 a byte of another length
        // than 1 leads a pair; in type 4 any byte but the shifts may lead one.
        bool used = b == 0 || (e.type == 2 ? e.byteLength[b] != 1 : (b != 0x0E && b != 0x0F));
        if (!used) {
          e.toRow[b] = kUnmappedRow.data();
          continue;
        }
        e.toRow[b] = rowAt(e, e.toUcsFirst[b], 512);
        if (e.toRow[b] == nullptr) return "to-UCS row of byte " + hex(b) + " lies beyond the end";
      }
      break;
    case 3: {
      std::set<std::pair<uint16_t, int>> seen;
      for (int b = 0; b < 256; ++b) {
        uint16_t len = e.byteLength[b];
        if (len == tf::kNoMapping || len == 1) continue;
        if (len == 0 || len > 2 + tf::kPrefixCount)
          return "byte length " + std::to_string(len) + " of byte " + hex(b) + " is not possible";
        if (std::string bad = validateNode(e, e.toUcsFirst[b], len - 1, seen); !bad.empty())
          return "to-UCS " + bad;
      }
      std::set<const uint8_t*> rowsSeen;
      for (int hi = 0; hi < 256; ++hi) {
        if (!rowsSeen.insert(e.fromRow[hi]).second) continue;
        for (int lo = 0; lo < 256; ++lo) {
          uint16_t prefix = le16(e.fromRow[hi] + 4 * lo);
          uint16_t value = le16(e.fromRow[hi] + 4 * lo + 2);
          if (value < 256 || prefix == tf::kNoMapping) continue;
          size_t record = tf::kPrefixRecords + tf::kPrefixRecordSize * prefix;
          if (record + tf::kPrefixRecordSize > length)
            return "prefix record " + std::to_string(prefix) + " lies beyond the end";
          if (le16(e.data() + record + tf::kPrefixCount) > tf::kPrefixCount)
            return "prefix record " + std::to_string(prefix) + " holds more than 30 bytes";
        }
      }
      break;
    }
  }
  return {};
}

namespace {

// Reads and checks one table file; nullptr with the cause on failure.
std::unique_ptr<UconvTableCacheEntry> loadTable(const std::string& path, int* cause) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    int err = errno;
    *cause = (err == EMFILE || err == ENFILE || err == ENOMEM) ? err : EINVAL;
    return nullptr;
  }
  uint8_t header[tf::kHeaderSize];
  if (std::fread(header, 1, sizeof header, file.get()) != sizeof header) {
    *cause = EINVAL;
    return nullptr;
  }
  uint32_t total = le32(header + tf::kTotalLength);
  if (total < tf::kHeaderSize || total > tf::kLengthLimit || le16(header + tf::kMarker) != 0xFFFE ||
      header[tf::kVersion] != 1 || header[tf::kVersionZero] != 0) {
    *cause = EINVAL;
    return nullptr;
  }
  auto entry = std::make_unique<UconvTableCacheEntry>();
  entry->path = path;
  entry->content.resize(total);
  std::rewind(file.get());
  if (std::fread(entry->content.data(), 1, total, file.get()) != total) {
    *cause = EINVAL;  // the file is shorter than its length says
    return nullptr;
  }
  if (!validateTable(*entry).empty()) {
    *cause = EINVAL;
    return nullptr;
  }
  return entry;
}

}  // namespace

UconvTableCacheEntry* acquireTable(UconvServices* services, const std::string& path, int* cause) {
  try {
    std::lock_guard lock(services->mutex);
    for (UconvTableCacheEntry* e = services->tableCache.get(); e != nullptr; e = e->next.get()) {
      if (e->path == path) {
        ++e->refCount;
        return e;
      }
    }
    std::unique_ptr<UconvTableCacheEntry> entry = loadTable(path, cause);
    if (!entry) return nullptr;
    entry->refCount = 1;
    UconvTableCacheEntry* result = entry.get();
    if (!services->tableCache) {
      services->tableCache = std::move(entry);
    } else {
      entry->next = std::move(services->tableCache->next);
      services->tableCache->next = std::move(entry);
    }
    return result;
  } catch (const std::bad_alloc&) {
    *cause = ENOMEM;
    return nullptr;
  }
}

int releaseTable(UconvServices* services, UconvTableCacheEntry* entry) {
  std::lock_guard lock(services->mutex);
  std::unique_ptr<UconvTableCacheEntry>* link = &services->tableCache;
  while (*link && link->get() != entry) link = &(*link)->next;
  if (!*link) {
    errno = EBADF;
    return -1;
  }
  if (--entry->refCount == 0) {
    std::unique_ptr<UconvTableCacheEntry> gone = std::move(*link);
    *link = std::move(gone->next);
  }
  return 0;
}

}  // namespace ostrell::uconv
