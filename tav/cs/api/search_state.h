// What a handle keeps for folder searches, hit lists and sorting, and the
// helpers the search, hit and hit-list files share. Private to tav/cs/api.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"

namespace ostrell::wire {
class RecordArena;
}

namespace ostrell::cs {

struct FolderNode;
struct PreparedCompare;

// A document held back by the latest rule.
struct HeldDoc {
  int32_t appIdField = -1;
  int32_t groupIndex = -1;
  QvrAppGroupInfo* group = nullptr;
  QvrDocRecord* doc = nullptr;
};

// A hit as the sort handles it: the hit, and the first bytes of its sort
// keys written so that comparing them as two numbers gives the keys' order
// (see PreparedCompare). Most comparisons end on those bytes, without
// reading the hit, which at hit-list sizes lies anywhere in memory. The
// bytes are only made by the comparison they belong to.
struct SortItem {
  uint64_t key[2];
  QvrHit* hit;
};

// A hit as the sorted list's index holds it: the first 24 bytes of its
// sort keys in three words, written as SortItem's 16 (all ones: the hits
// themselves decide), so that finding a place rarely reads the hit.
struct ArrivalItem {
  uint64_t key[3];
  QvrHit* hit;
};

// The sorted list of a search in short pieces, the pieces in groups, and
// the running counts of the groups in a Fenwick tree, so that a hit's place
// and position are found in logarithmic time. Pieces are short so that
// making room for a hit moves a few cache lines; groups are short so that
// adding a piece moves little; the groups are few, so adding one is cheap
// although it moves all after it. A piece is one fixed block of items, and
// a group one block with the last hit and the size of each of its pieces
// side by side, so that a place is found with two reaches into memory
// beyond the small top arrays, each read as a whole at once.
struct ArrivalPieces {
  static constexpr size_t kPiece = 32;  // a piece holds kPiece to 2 x kPiece hits
  static constexpr size_t kGroup = 32;  // a group holds kGroup to 2 x kGroup pieces
  struct Piece {
    ArrivalItem items[2 * kPiece + 1];
  };
  struct Group {
    ArrivalItem lasts[2 * kGroup + 1];  // of every piece
    uint16_t sizes[2 * kGroup + 1] = {};
    size_t pieceCount = 0;
    size_t count = 0;  // hits in all pieces
    std::unique_ptr<Piece> pieces[2 * kGroup + 1];
  };
  std::vector<std::unique_ptr<Group>> groups;
  std::vector<ArrivalItem> lasts;  // of every group
  std::vector<size_t> counts;      // the tree over the groups' counts
  // Hits that arrived while nothing could read the links, in the order
  // they came, with the order they are to be placed by. They are sorted
  // together and merged into the list when it is next read: one sort of
  // items side by side costs far less than finding each hit's place as it
  // comes.
  std::vector<ArrivalItem> arrived;
  std::shared_ptr<PreparedCompare> arrivedOrder;
  // The sort's second array. It and the room of `arrived` are kept, so
  // that the next search does not fault in fresh pages for them; released
  // with the folder's hits.
  std::unique_ptr<ArrivalItem[]> spare;
  size_t spareSize = 0;

  bool empty() const { return groups.empty() && arrived.empty(); }
  void clear() {
    groups.clear();
    lasts.clear();
    counts.clear();
    arrived.clear();
    arrivedOrder.reset();
  }
  // Gives back the kept room that holds no hit.
  void releaseRoom() {
    if (arrived.empty()) std::vector<ArrivalItem>().swap(arrived);
    spare.reset();
    spareSize = 0;
  }
  // Builds the tree again over every group (after one was added).
  void recount() {
    counts.assign(groups.size(), 0);
    for (size_t k = 0; k < groups.size(); ++k) {
      counts[k] += groups[k]->count;
      const size_t up = k | (k + 1);
      if (up < counts.size()) counts[up] += counts[k];
    }
  }
  // One more hit in group k.
  void grew(size_t k) {
    for (; k < counts.size(); k |= k + 1) ++counts[k];
  }
  // The number of hits in the groups before group k.
  size_t before(size_t k) const {
    size_t n = 0;
    for (; k > 0; k &= k - 1) n += counts[k - 1];
    return n;
  }
};

struct SearchState {
  FolderNode* node = nullptr;            // the running folder node (also currentFolderNode)
  QvrAppGroupInfo* group = nullptr;      // the running application group
  int32_t groupIndex = -1;
  int32_t appIdField = -1;               // the running group's application-id field, or -1
  int32_t latestField = -1;              // folder field carrying the latest code, or -1
  std::vector<HeldDoc> held;             // documents held back by the latest rule
  std::unordered_multimap<uint64_t, size_t> heldIndex;  // held documents by a key of their values
  int32_t delivered = 0;
  QvrSearchBatchFn batch = nullptr;
  bool append = false;
  bool maxReached = false;
  // The hit list is in the order of the folder's sort list (hits inserted
  // by it since it was empty): new hits are then placed by halving.
  bool sortedOnArrival = false;
  // The duplicate test of an appending search: the list's hits by a key of
  // their document, made at the first document and kept up as hits come.
  std::unordered_multimap<uint64_t, QvrHit*> seen;
  bool seenBuilt = false;
  bool seenComplete = false;
  // The folder's sort list as hits arriving in sort order are placed by it.
  std::shared_ptr<PreparedCompare> arrivalOrder;
  ArrivalPieces arrivalChunks;  // the sorted list in pieces
  // The list whose hits the pieces and the arrived hits hold but whose
  // links are not yet made, or nullptr. With no batch callback nothing can
  // read the links while the hits arrive, so they are made in one pass when
  // the list is next looked up (hitListOf) or the search ends.
  QvrHitList* unlinked = nullptr;

  // Numbers that the inserts of a result point to.
  int64_t insert64[2] = {};
  int32_t insert32[3] = {};
  int16_t insert16[2] = {};
  double insertDouble[2] = {};

  // The sort's working arrays, kept so that sorting again does not fault
  // in fresh pages for them; released when a folder's hits are.
  std::vector<QvrHit*> sortHits;
  std::vector<SortItem> sortItems;
  std::vector<SortItem> sortBuffer;

  // The program's mastering callbacks while a mastering runs.
  QvrCsMasterProgressFn masterProgress = nullptr;
  QvrCsMasterLineFn masterLine = nullptr;
};

// The handle's hit list in the node, or nullptr; its links are made first
// where the search left them to be made.
QvrHitList* hitListOf(QvrHandle* handle, FolderNode* node);
// The same list as it stands, for the search placing hits in it.
QvrHitList* hitListAsPlaced(QvrHandle* handle, FolderNode* node);
// Links the list the pieces and the arrived hits hold, in their order, and
// takes the arrived hits into the pieces (nothing when none waits).
void linkArrivals(SearchState& s) noexcept;
// Whether a search may have left the list's links to be made: a mark on the
// list itself, so that looking a list up does not take the lock of every
// handle's state to learn that nothing waits. Set with SearchState::unlinked,
// cleared when its links are made.
void markLinksPending(QvrHitList* list, bool pending) noexcept;
bool linksPending(const QvrHitList* list) noexcept;
// Where the list keeps the records of its hits (every list is made by
// QvrCs_AddHitList, which gives it one).
wire::RecordArena& recordArenaOf(QvrHitList* list);
// Links the hit into the list after `after` (nullptr: at the head).
void linkHitAfter(QvrHitList* list, QvrHit* after, QvrHit* hit);
void unlinkHit(QvrHitList* list, QvrHit* hit);
// Frees the handle's hits and hit list in the node, and its related folders.
void releaseNodeHits(QvrHandle* handle, FolderNode* node);

// The application of a document of the group: by the application-id field
// when there is one, else the group's first.
QvrAppInfo* applicationOf(QvrAppGroupInfo* group, int32_t appIdField, const QvrDocRecord* doc);
// The group's application-id field (mask 0x08), or -1.
int32_t appIdFieldOf(const QvrAppGroupInfo* group);
// Where ExitSearchFolderCallback hands the exit's documents.
void exitHitSink(QvrHandle* handle, QvrExitHit* hit);
// The hit part of a document record (server or exit), or nullptr.
QvrHit* hitOfDoc(QvrDocRecord* doc);
// True for a record the search exit made.
bool isExitDoc(const QvrDocRecord* doc);

// Compares two hits by sort keys as the hit list sorts them (-1, 0, 1);
// what the keys need is looked up once, when the comparison is prepared
// (nullptr without memory). Valid while the folder stays open.
std::shared_ptr<PreparedCompare> prepareCompare(QvrFolder* folder, const QvrSortEntry* keys, int32_t keyCount);
int comparePrepared(const PreparedCompare& compare, QvrHit* a, QvrHit* b);
// The same order for hits with their values at hand.
int comparePreparedItems(const PreparedCompare& compare, const SortItem& a, const SortItem& b);
// The hit as the comparison's items hold it.
SortItem preparedItem(const PreparedCompare& compare, QvrHit* hit);
// The first 8 x `count` bytes (count at most 4) of the hit's keys as the
// items hold their first 16, in `count` words; false, with every word all
// ones, when the comparison of the hits themselves must decide.
bool preparedKeyWords(const PreparedCompare& compare, const QvrHit* hit, uint64_t* words, size_t count);
// False when the hit lacks a key field or holds NaN in a decimal key.
bool preparedOrders(const PreparedCompare& compare, const QvrHit* hit);

// Keys of an application's option text: EXTENSION (empty when absent or
// unreadable) and IMAGE_OVERLAY_NAME_n / _FILE_n (false unless both).
std::string optionFileExtension(const char* options);
bool optionPrintOverlay(const char* options, int n, std::string& name, std::string& file);

// The group field a folder field maps onto in a group (first of its pair),
// or QVR_FIELD_NONE.
uint16_t mappedIndex(const QvrFolderInfo* def, int32_t groupIndex, int32_t field);
// Every application-group field a folder field is mapped onto, over all
// groups (both of each pair).
std::vector<const QvrAppGroupField*> mappedFields(const QvrFolderInfo* def, int32_t field);

}  // namespace ostrell::cs
