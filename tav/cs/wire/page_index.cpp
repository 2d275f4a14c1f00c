// The page index of a large document: the incremental parser of the prefix
// that opens its data stream, and the builder that writes it back.
#include "tav/cs/wire/page_index.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

// Turns a byte stream that arrives in pieces into a page-index record and writes such a record
// back as a stream. QvrReq_ParsePageIndex gathers one whole field at a time and passes it to
// Parser::run, which stores it in the record and sets the next step and its byte count. That
// position lives in the parse state hung on the record, so a later call resumes where the last one
// stopped; the first call must have `first` set. QvrReq_BuildPageIndex reads the record through
// the two accessors and sends the bytes through Writer to the caller's sink. Parts and page
// entries sit in blocks reached by division and remainder, so allocation, lookup and freeing must
// agree on the block sizes.
struct QvrPageIndexParse {
  // The field awaited next. A step runs once its whole field is there, so a length byte and the
  // text it announces are two steps.
  enum Step : uint8_t {
    Flags, Ccsid, TotalPages, PagesPerPart, PartOffset, PartLength, SuffixLength, Suffix, GroupCount,
    GroupLength, GroupName, StartPage, PageTextLength, PageText, ItemCount, ItemGroup, ItemValue, ItemTextLength,
    ItemText
  };
  bool done = false;
  Step step = Flags;
  QvrPageEntry* entry = nullptr;  // the page entry being filled
  uint32_t need = 4;              // bytes the step takes
  uint32_t held = 0;              // bytes of the step already in `hold`
  // A field split across pieces waits here; no field is longer than a text
  // of 127 bytes, so this can never overflow.
  uint8_t hold[512] = {};
  uint32_t part = 0;   // part-table entries read
  uint8_t group = 0;   // group names read
  uint8_t item = 0;    // items of the current entry read
  // Kept from entry to entry because a suffix length of 0 repeats it; empty until an entry brings
  // a suffix.
  char lastSuffix[4] = {};
  QvrPagePart current{};  // the part entry being read
  // Pointer slots allocated in entryBlocks, which may exceed the blocks in use; slots past the
  // used ones are uninitialised.
  uint32_t entryBlocksRoom = 0;
};

namespace {

using Parse = QvrPageIndexParse;

uint32_t be32(const uint8_t* p) {
  // The bytes are widened before the shift, since a plain uint8_t would become a signed int and
  // p[0] << 24 could reach its sign bit. Bytes 00 00 03 52 give 3 * 256 + 82 = 850.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Blocks in the part table, which has one entry fewer than there are parts. With 4501 parts and
// 2000 per block, 4500 entries give 2 full blocks and one of 500, so 3. The parser allocates by
// this count and the free function walks by it.
uint32_t partBlockCount(const QvrPageIndex* x) {
  if (x->partCount <= 1 || x->partsPerBlock == 0) return 0;
  const uint32_t entries = x->partCount - 1;
  return entries / x->partsPerBlock + (entries % x->partsPerBlock != 0 ? 1 : 0);
}

// Rounds up by remainder rather than by adding first, so a large count cannot wrap. It relies on
// entriesPerBlock matching the real block layout, also after finishEntries has lowered it.
uint32_t entryBlockCount(const QvrPageIndex* x) {
  if (x->entryCount == 0 || x->entriesPerBlock == 0) return 0;
  return x->entryCount / x->entriesPerBlock + (x->entryCount % x->entriesPerBlock != 0 ? 1 : 0);
}

// Frees what the entry owns but not the entry itself, which is a slot inside a block. Works on a
// half-parsed entry too: blocks and item arrays come zeroed, so texts that have not arrived are
// null and free ignores them.
void freeEntry(QvrPageEntry& e) {
  std::free(e.text);
  e.text = nullptr;
  if (e.items != nullptr) {
    for (uint8_t i = 0; i < e.itemCount; ++i) std::free(e.items[i].text);
  }
  std::free(e.items);
  e.items = nullptr;
  e.itemCount = 0;
}

// A text of n bytes as an owned NUL-terminated copy.
char* ownedCopy(const uint8_t* bytes, uint32_t n) {
  auto* t = static_cast<char*>(std::malloc(n + 1));
  if (t == nullptr) return nullptr;
  std::memcpy(t, bytes, n);
  t[n] = '\0';
  return t;
}

enum class Status { Ok, NoMemory, Malformed };

// A length byte is signed on the wire: 128 and above would be negative.
bool validLength(uint8_t b) { return b <= QVR_PX_TEXT_MAX; }

// Holds no progress of its own: it is made anew for each piece and works on the state in x->parse,
// which must exist. It owns neither pointer.
class Parser {
 public:
  explicit Parser(QvrPageIndex* x) : x_(x), p_(x->parse) {}

  // Runs one step on a whole field.
  Status run(const uint8_t* f) {
    // While a step runs, p_->need still holds the length of its field; the text steps use it as
    // their byte count before next() replaces it.
    switch (p_->step) {
      case Parse::Flags:
        x_->flags = be32(f);
        if ((x_->flags & QVR_PX_HAS_CCSID) != 0) return next(Parse::Ccsid, 4);
        x_->ccsid = QVR_PX_DEFAULT_CCSID;
        return next(Parse::TotalPages, 4);
      case Parse::Ccsid:
        x_->ccsid = be32(f);
        return next(Parse::TotalPages, 4);
      case Parse::TotalPages:
        x_->totalPages = be32(f);
        return next(Parse::PagesPerPart, 4);
      case Parse::PagesPerPart:
        return pagesPerPart(be32(f));
      case Parse::PartOffset:
        p_->current.offset = be32(f);
        return next(Parse::PartLength, 4);
      case Parse::PartLength:
        p_->current.length = be32(f);
        return next(Parse::SuffixLength, 1);
      case Parse::SuffixLength:
        if (f[0] > QVR_PX_SUFFIX_MAX) return Status::Malformed;
        // Length 0 has no suffix bytes to wait for, so the part is finished at once with the
        // previous suffix.
        if (f[0] == 0) return finishPart(p_->lastSuffix, std::strlen(p_->lastSuffix));
        return next(Parse::Suffix, f[0]);
      case Parse::Suffix:
        return finishPart(reinterpret_cast<const char*>(f), p_->need);
      case Parse::GroupCount:
        x_->groupCount = f[0];
        // Skips the allocation for zero names, because calloc of zero elements may return null and
        // would pass for lack of memory.
        if (x_->groupCount == 0) return next(Parse::StartPage, 4);
        x_->groupNames = static_cast<char**>(std::calloc(x_->groupCount, sizeof(char*)));
        if (x_->groupNames == nullptr) return Status::NoMemory;
        p_->group = 0;
        return next(Parse::GroupLength, 1);
      case Parse::GroupLength:
        if (!validLength(f[0])) return Status::Malformed;
        // An empty name still goes through groupName, so its slot gets an allocated empty string
        // and the count moves on. Empty page and item texts stay null instead.
        if (f[0] == 0) return groupName(f, 0);
        return next(Parse::GroupName, f[0]);
      case Parse::GroupName:
        return groupName(f, p_->need);
      case Parse::StartPage:
        return startPage(be32(f));
      case Parse::PageTextLength:
        if (!validLength(f[0])) return Status::Malformed;
        if (f[0] == 0) return next(Parse::ItemCount, 1);
        return next(Parse::PageText, f[0]);
      case Parse::PageText:
        p_->entry->text = ownedCopy(f, p_->need);
        if (p_->entry->text == nullptr) return Status::NoMemory;
        return next(Parse::ItemCount, 1);
      case Parse::ItemCount:
        if (f[0] == 0) return next(Parse::StartPage, 4);
        p_->entry->items = static_cast<QvrPageItem*>(std::calloc(f[0], sizeof(QvrPageItem)));
        if (p_->entry->items == nullptr) return Status::NoMemory;
        // Set only once the array exists, as freeEntry uses this count to walk the items.
        p_->entry->itemCount = f[0];
        p_->item = 0;
        return next(Parse::ItemGroup, 1);
      case Parse::ItemGroup:
        p_->entry->items[p_->item].group = f[0];
        return next(Parse::ItemValue, 4);
      case Parse::ItemValue:
        p_->entry->items[p_->item].value = be32(f);
        return next(Parse::ItemTextLength, 1);
      case Parse::ItemTextLength:
        if (!validLength(f[0])) return Status::Malformed;
        if (f[0] == 0) return nextItem();
        return next(Parse::ItemText, f[0]);
      case Parse::ItemText:
        p_->entry->items[p_->item].text = ownedCopy(f, p_->need);
        if (p_->entry->items[p_->item].text == nullptr) return Status::NoMemory;
        return nextItem();
    }
    // Reached only if step holds a value outside the enum, since each case returns.
    return Status::Malformed;
  }

 private:
  Status next(Parse::Step step, uint32_t need) {
    p_->step = step;
    p_->need = need;
    return Status::Ok;
  }

  // Derives the part count and sets up the part table. 1050 pages at 100 per part give 10 + 1 = 11
  // parts, hence 10 entries in one block of 10. With 0 or 1 part there is no table and parsing
  // goes straight to the group count.
  Status pagesPerPart(uint32_t ppp) {
    if (ppp == 0) return Status::Malformed;
    x_->pagesPerPart = ppp;
    x_->partCount = x_->totalPages / ppp + (x_->totalPages % ppp != 0 ? 1 : 0);
    if (x_->partCount <= 1) {
      x_->partsPerBlock = 1;
      return next(Parse::GroupCount, 1);
    }
    // partCount is at least 2 here, so the result lies in 1..2000: it fits 16 bits and can be
    // divided by.
    x_->partsPerBlock = static_cast<uint16_t>(std::min<uint32_t>(x_->partCount - 1, QVR_PX_PART_BLOCK));
    // Only the block pointers now; each block comes with its first entry, so
    // memory follows the bytes that actually arrive.
    x_->partBlocks = static_cast<QvrPagePart**>(std::calloc(partBlockCount(x_), sizeof(QvrPagePart*)));
    if (x_->partBlocks == nullptr) return Status::NoMemory;
    p_->part = 0;
    return next(Parse::PartOffset, 4);
  }

  // Stores the entry gathered in current and picks the step for the next one. The suffix may point
  // into lastSuffix itself, so it is copied into e before lastSuffix is overwritten.
  Status finishPart(const char* suffix, uint32_t n) {
    QvrPagePart e = p_->current;
    std::memset(e.suffix, 0, sizeof e.suffix);
    std::memcpy(e.suffix, suffix, n);
    // With offsets only in the first entry, a new suffix starts a new object.
    if ((x_->flags & QVR_PX_OFFSET_FIRST_ONLY) != 0 && p_->lastSuffix[0] != '\0' &&
        std::strcmp(e.suffix, p_->lastSuffix) != 0) {
      // Replaces the running offset computed below. The test for an empty lastSuffix lets the
      // first entry keep the offset it was sent with.
      e.offset = 0;
    }
    std::memcpy(p_->lastSuffix, e.suffix, sizeof e.suffix);

    const uint32_t b = p_->part / x_->partsPerBlock;
    const uint32_t k = p_->part % x_->partsPerBlock;
    if (k == 0) {
      const uint32_t entries = x_->partCount - 1;
      // The last block is allocated at its exact size: for 4500 entries, block 2 gets min(2000,
      // 4500 - 4000) = 500.
      const uint32_t size = std::min<uint32_t>(x_->partsPerBlock, entries - b * x_->partsPerBlock);
      x_->partBlocks[b] = static_cast<QvrPagePart*>(std::calloc(size, sizeof(QvrPagePart)));
      if (x_->partBlocks[b] == nullptr) return Status::NoMemory;
    }
    x_->partBlocks[b][k] = e;
    ++p_->part;
    if (p_->part == x_->partCount - 1) return next(Parse::GroupCount, 1);
    p_->current = QvrPagePart{};
    if ((x_->flags & QVR_PX_OFFSET_FIRST_ONLY) != 0) {
      // The next offset is not in the stream, so it is the end of this part: offset 100 and length
      // 50 give 150. If the next entry then brings another suffix, the 150 becomes 0.
      p_->current.offset = e.offset + e.length;
      return next(Parse::PartLength, 4);
    }
    return next(Parse::PartOffset, 4);
  }

  Status groupName(const uint8_t* f, uint32_t n) {
    x_->groupNames[p_->group] = ownedCopy(f, n);
    if (x_->groupNames[p_->group] == nullptr) return Status::NoMemory;
    ++p_->group;
    if (p_->group == x_->groupCount) return next(Parse::StartPage, 4);
    return next(Parse::GroupLength, 1);
  }

  // Opens a page entry, or ends the index when the start page is 0. A block is allocated when its
  // first entry arrives, at entries 0, 1000, 2000 and so on.
  Status startPage(uint32_t page) {
    if (page == 0) {
      finishEntries();
      p_->done = true;
      return Status::Ok;
    }
    const uint32_t i = x_->entryCount;
    // Keeps the count from wrapping to 0, which would lose track of the entries already stored.
    if (i == UINT32_MAX) return Status::Malformed;
    const uint32_t b = i / QVR_PX_ENTRY_BLOCK;
    if (i % QVR_PX_ENTRY_BLOCK == 0) {
      if (b >= p_->entryBlocksRoom) {
        // Room goes 8, 16, 32 and on, counted in blocks, so the first 8 slots serve 8000 entries.
        const uint32_t room = std::max<uint32_t>(8, p_->entryBlocksRoom * 2);
        auto* grown = static_cast<QvrPageEntry**>(std::realloc(x_->entryBlocks, room * sizeof(QvrPageEntry*)));
        // A failed realloc leaves the old array in place, still owned by the record, so the caller
        // can free everything through it.
        if (grown == nullptr) return Status::NoMemory;
        x_->entryBlocks = grown;
        p_->entryBlocksRoom = room;
      }
      x_->entryBlocks[b] = static_cast<QvrPageEntry*>(std::calloc(QVR_PX_ENTRY_BLOCK, sizeof(QvrPageEntry)));
      if (x_->entryBlocks[b] == nullptr) return Status::NoMemory;
    }
    // Later steps may keep this pointer because growing moves the pointer array and not the
    // blocks.
    p_->entry = &x_->entryBlocks[b][i % QVR_PX_ENTRY_BLOCK];
    p_->entry->startPage = page;
    // Counted only after its block exists, so the free function does not reach a missing block.
    // From here on a failure also frees this entry.
    x_->entryCount = i + 1;
    if ((x_->flags & QVR_PX_PAGE_TEXT) != 0) return next(Parse::PageTextLength, 1);
    return next(Parse::ItemCount, 1);
  }

  Status nextItem() {
    ++p_->item;
    if (p_->item == p_->entry->itemCount) return next(Parse::StartPage, 4);
    return next(Parse::ItemGroup, 1);
  }

  // The last block shrinks to what it holds; a lone block sets the block size.
  void finishEntries() {
    const uint32_t used = x_->entryCount % QVR_PX_ENTRY_BLOCK;
    if (x_->entryCount == 0 || used == 0) return;
    const uint32_t b = x_->entryCount / QVR_PX_ENTRY_BLOCK;
    auto* shrunk = static_cast<QvrPageEntry*>(std::realloc(x_->entryBlocks[b], used * sizeof(QvrPageEntry)));
    // With 2500 entries, block 2 shrinks to 500 while entriesPerBlock stays 1000. With 250 it
    // becomes 250, even if the shrink failed, as lookups in the single block come out the same.
    // Moving the block is harmless to parsing, since no step fills an entry after this.
    if (shrunk != nullptr) x_->entryBlocks[b] = shrunk;  // a failed shrink keeps the larger block
    if (b == 0) x_->entriesPerBlock = static_cast<uint16_t>(used);
  }

  QvrPageIndex* x_;
  Parse* p_;
};

// Collects the built stream in a work buffer and hands it on when it fills.
class Writer {
 public:
  Writer(size_t size, void* cookie, QvrPageIndexSinkFn sink) : cookie_(cookie), sink_(sink) { buf_.reserve(size); }

  bool u8(uint8_t v) { return put(&v, 1); }
  bool u32(uint32_t v) {
    const uint8_t b[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                          static_cast<uint8_t>(v)};
    return put(b, 4);
  }
  bool text(const char* t) {
    // Null is written as an empty text. The cut at 127 keeps the length byte within what the
    // parser accepts.
    const size_t n = t == nullptr ? 0 : std::min<size_t>(std::strlen(t), QVR_PX_TEXT_MAX);
    return u8(static_cast<uint8_t>(n)) && put(t, n);
  }
  bool put(const void* bytes, size_t n) {
    if (n == 0) return true;
    // Flushes first when the bytes do not fit, so one put is not split over two sink calls. The
    // reserved capacity is the fill limit, and clear() in flush keeps it.
    if (buf_.capacity() - buf_.size() < n && !flush()) return false;
    const auto* p = static_cast<const uint8_t*>(bytes);
    buf_.insert(buf_.end(), p, p + n);
    return true;
  }
  // Between records: hand over the buffer once less than 512 bytes are left.
  bool checkpoint() { return buf_.capacity() - buf_.size() >= 512 || flush(); }
  bool flush() {
    if (buf_.empty()) return true;
    // A non-zero answer from the sink becomes false, which travels up through the writes and ends
    // the build.
    const int answer = sink_(cookie_, buf_.data(), static_cast<uint32_t>(buf_.size()));
    buf_.clear();
    return answer == 0;
  }

 private:
  void* cookie_;
  QvrPageIndexSinkFn sink_;
  std::vector<uint8_t> buf_;
};

bool writeEntry(Writer& w, const QvrPageIndex* x, const QvrPageEntry& e) {
  const bool withText = (x->flags & QVR_PX_PAGE_TEXT) != 0;
  // An entry with nothing to say is dropped, so a rebuilt stream can hold fewer entries than the
  // record. A text counts only when the flag for page texts is set, since otherwise it is not
  // written.
  if (e.itemCount == 0 && !(withText && e.text != nullptr && e.text[0] != '\0')) return true;
  if (!w.u32(e.startPage)) return false;
  if (withText && !w.text(e.text)) return false;
  if (!w.u8(e.itemCount)) return false;
  for (uint8_t i = 0; i < e.itemCount; ++i) {
    const QvrPageItem& it = e.items[i];
    if (!w.u8(it.group) || !w.u32(it.value) || !w.text(it.text)) return false;
  }
  return w.checkpoint();
}

}  // namespace

extern "C" {

QvrReqRc QvrReq_ParsePageIndex(UconvServices* /*services: texts stay in the index's CCSID*/, const void* piece,
                               uint32_t length, int32_t first, QvrPageIndex** index) {
  if (index == nullptr) return QVR_RC_FAILURE;
  // A first piece overwrites *index without freeing what it held; an earlier record has to be
  // released by the caller beforehand.
  if (first != 0) {
    *index = nullptr;
    auto* x = static_cast<QvrPageIndex*>(std::calloc(1, sizeof(QvrPageIndex)));
    if (x == nullptr) return QVR_RC_NO_MEMORY;
    x->entriesPerBlock = QVR_PX_ENTRY_BLOCK;
    x->ccsid = QVR_PX_DEFAULT_CCSID;
    x->partsPerBlock = 1;
    x->parse = static_cast<Parse*>(std::malloc(sizeof(Parse)));
    if (x->parse == nullptr) {
      std::free(x);
      return QVR_RC_NO_MEMORY;
    }
    // malloc gives raw memory, so the state is constructed in place to get its starting values:
    // step Flags, 4 bytes needed. That is why it is destroyed explicitly before free.
    new (x->parse) Parse();
    *index = x;
  }
  QvrPageIndex* x = *index;
  if (x == nullptr) return QVR_RC_FAILURE;
  Parse* p = x->parse;
  if (p == nullptr) return QVR_RC_OK;  // finished: the rest of the stream is not ours
  if (piece == nullptr) length = 0;

  Parser parser(x);
  const auto* in = static_cast<const uint8_t*>(piece);
  uint32_t left = length;
  Status status = Status::Ok;
  // Stopping at done leaves bytes after the terminator unread, even within the same piece.
  while (!p->done && status == Status::Ok) {
    // At least 1 here: need is 4, 1 or a non-zero length byte, and held stays below it. Each pass
    // therefore consumes input or returns.
    const uint32_t missing = p->need - p->held;
    if (left < missing) {
      if (left != 0) std::memcpy(p->hold + p->held, in, left);
      // The piece ended inside a field. If 2 of 4 bytes came, held is 2 and the next call takes
      // the missing 2 before running the step.
      p->held += left;
      return QVR_RC_OK;
    }
    // A field lying whole in the piece is read in place. It points into the caller's buffer, so
    // steps must copy what they keep.
    const uint8_t* field = in;
    if (p->held != 0) {
      std::memcpy(p->hold + p->held, in, missing);
      field = p->hold;
    }
    in += missing;
    left -= missing;
    p->held = 0;
    status = parser.run(field);
  }
  if (status != Status::Ok) {
    // Frees the parse state along with the record, so p must not be used after this.
    QvrReq_FreePageIndex(x, 1);
    *index = nullptr;
    return status == Status::NoMemory ? QVR_RC_NO_MEMORY : QVR_RC_FAILURE;
  }
  if (p->done) {
    p->~Parse();
    std::free(p);
    // A null parse marks the record as finished: later pieces are then ignored and the part
    // accessor stops checking for arrival.
    x->parse = nullptr;
  }
  return QVR_RC_OK;
}

void QvrReq_FreePageIndex(QvrPageIndex* x, int32_t all) {
  if (x == nullptr) return;
  const uint32_t blocks = entryBlockCount(x);
  for (uint32_t b = 0; b < blocks; ++b) {
    QvrPageEntry* block = x->entryBlocks[b];
    if (block == nullptr) continue;
    const uint32_t first = b * x->entriesPerBlock;
    // The last block may hold fewer entries than the others: with 2500 entries and 1000 per block,
    // block 2 yields min(1000, 500) = 500.
    const uint32_t n = std::min<uint32_t>(x->entriesPerBlock, x->entryCount - first);
    for (uint32_t i = 0; i < n; ++i) freeEntry(block[i]);
    std::free(block);
  }
  std::free(x->entryBlocks);
  x->entryBlocks = nullptr;
  // With `all` zero the record lives on, so the counts are cleared with the pointers and the entry
  // accessor answers null. entryBlockCount had to be taken before this.
  x->entryCount = 0;
  if (x->groupNames != nullptr) {
    for (uint8_t g = 0; g < x->groupCount; ++g) std::free(x->groupNames[g]);
  }
  std::free(x->groupNames);
  x->groupNames = nullptr;
  x->groupCount = 0;
  if (x->parse != nullptr) {
    x->parse->~Parse();
    std::free(x->parse);
    x->parse = nullptr;
  }
  if (all == 0) return;
  if (x->partBlocks != nullptr) {
    // Uses the same count as the allocation. Blocks that had not arrived are null from calloc.
    const uint32_t parts = partBlockCount(x);
    for (uint32_t b = 0; b < parts; ++b) std::free(x->partBlocks[b]);
  }
  std::free(x->partBlocks);
  std::free(x);
}

QvrReqRc QvrReq_BuildPageIndex(UconvServices* /*services*/, const QvrPageIndex* x, void* cookie,
                               QvrPageIndexSinkFn sink) {
  if (x == nullptr || sink == nullptr) return QVR_RC_FAILURE;
  // The floor applies to records made by the parser: 2000 parts per block give 22012, below 32767.
  // A larger partsPerBlock in a record filled elsewhere can raise it.
  const size_t size = std::max<size_t>(11u * x->partsPerBlock + 12u, 32767u);
  Writer w(size, cookie, sink);

  if (!w.u32(x->flags)) return QVR_RC_FAILURE;
  if ((x->flags & QVR_PX_HAS_CCSID) != 0 && !w.u32(x->ccsid)) return QVR_RC_FAILURE;
  if (!w.u32(x->totalPages) || !w.u32(x->pagesPerPart)) return QVR_RC_FAILURE;

  char written[4] = {};
  // Guards the subtraction: a part count of 0 would wrap to a huge number.
  const uint32_t parts = x->partCount > 1 ? x->partCount - 1 : 0;
  for (uint32_t k = 0; k < parts; ++k) {
    const QvrPagePart* e = QvrReq_PageIndexPart(x, k);
    if (e == nullptr) return QVR_RC_FAILURE;  // a table that never finished arriving
    if ((k == 0 || (x->flags & QVR_PX_OFFSET_EVERY_PART) != 0) && !w.u32(e->offset)) return QVR_RC_FAILURE;
    if (!w.u32(e->length)) return QVR_RC_FAILURE;
    const size_t n = strnlen(e->suffix, QVR_PX_SUFFIX_MAX);
    // Writes a suffix in full only when it differs from the last one written. For A, A, B the
    // stream carries length 1 and A, then 0, then length 1 and B.
    if (n != strnlen(written, QVR_PX_SUFFIX_MAX) || std::memcmp(e->suffix, written, n) != 0) {
      if (!w.u8(static_cast<uint8_t>(n)) || !w.put(e->suffix, n)) return QVR_RC_FAILURE;
      std::memset(written, 0, sizeof written);
      std::memcpy(written, e->suffix, n);
    } else if (!w.u8(0)) {
      return QVR_RC_FAILURE;
    }
    if (!w.checkpoint()) return QVR_RC_FAILURE;
  }

  if (!w.u8(x->groupCount)) return QVR_RC_FAILURE;
  for (uint8_t g = 0; g < x->groupCount; ++g) {
    // Missing names are written as empty ones, so the number of names still matches the count just
    // sent.
    if (!w.text(x->groupNames != nullptr ? x->groupNames[g] : nullptr) || !w.checkpoint()) return QVR_RC_FAILURE;
  }
  for (uint32_t i = 0; i < x->entryCount; ++i) {
    const QvrPageEntry* e = QvrReq_PageIndexEntry(x, i);
    if (e == nullptr || !writeEntry(w, x, *e)) return QVR_RC_FAILURE;
  }
  // The start page of 0 ends the list for the parser. The flush hands over what is still buffered,
  // which for a small index is the whole stream.
  if (!w.u32(0) || !w.flush()) return QVR_RC_FAILURE;
  return QVR_RC_OK;
}

const QvrPagePart* QvrReq_PageIndexPart(const QvrPageIndex* x, uint32_t k) {
  if (x == nullptr || x->partCount <= 1 || k >= x->partCount - 1 || x->partBlocks == nullptr) return nullptr;
  // A block is allocated whole with its first entry, so slots not yet filled would read as zeros;
  // the parser's count tells which are real.
  if (x->parse != nullptr && k >= x->parse->part) return nullptr;
  // With 2000 per block, entry 2500 is slot 500 of block 1.
  const QvrPagePart* block = x->partBlocks[k / x->partsPerBlock];
  return block == nullptr ? nullptr : &block[k % x->partsPerBlock];
}

const QvrPageEntry* QvrReq_PageIndexEntry(const QvrPageIndex* x, uint32_t i) {
  if (x == nullptr || i >= x->entryCount || x->entryBlocks == nullptr || x->entriesPerBlock == 0) return nullptr;
  const QvrPageEntry* block = x->entryBlocks[i / x->entriesPerBlock];
  return block == nullptr ? nullptr : &block[i % x->entriesPerBlock];
}

}  // extern "C"
