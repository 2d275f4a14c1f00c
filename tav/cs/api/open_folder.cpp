// Opening and closing a folder of the folder list: the criteria, the order
// lists and the hit-list layout built from the folder definition.
#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "tav/cs/api/doc_state.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/cs/api/search_state.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/rt/qvrtime.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/wire/qvrsysreq.h"

namespace ostrell::cs {

namespace {

// Limits the operator count in buildFolder to the low twelve bits of a field's mask. Higher bits
// stay in the criterion's ops but add nothing to opCount.
constexpr uint32_t kOperatorBits = 0xFFF;
// Input width for kinds with no length of their own to measure: application, one character and
// text search, and also for mapped date fields.
constexpr int32_t kLongText = 254;
constexpr int32_t kSegmentWidth = 17;
// Added to the wider of name and value when buildFolder moves on to the next hit-list column.
constexpr int32_t kColumnGap = 3;
// Day numbers of 1992-09-30, 1994-12-31 and 1994-05-01: the widest dates a
// display format writes, and one that shows whether it writes them alike.
constexpr int64_t kWideDay1 = 8309;
constexpr int64_t kWideDay2 = 9131;
constexpr int64_t kProbeDay = 8887;
constexpr int32_t kDateFallbackWidth = 8;
// The group field that holds a segment's date.
constexpr uint16_t kSegmentDateMask = 0x4;

// Walks all QVR_MAX_CRITERIA slots instead of fieldCount, so it also clears a folder whose build
// stopped halfway. That needs the slots zeroed from the start, as OpenFolder does with
// QvrFolder{}. Pointers and segment counts are reset, so a second call finds nothing to free.
void freeCriteria(QvrFolder* folder) {
  for (int32_t i = 0; i < QVR_MAX_CRITERIA; ++i) {
    QvrCriterion& c = folder->criteria[i];
    // Frees the array alone. The texts belong to the folder definition, or are the static empty
    // string of buildFolder, and must not be freed here.
    std::free(c.choices);
    c.choices = nullptr;
    for (int32_t s = 0; s < c.segmentCount; ++s) QvrReq_FreeSegmentInfo(c.segments[s].segment);
    std::free(c.segments);
    c.segments = nullptr;
    c.segmentCount = 0;
  }
}

// The entries of fields whose order number is not 0, by that number; equal
// numbers keep field order.
std::vector<int32_t> orderBy(const QvrFolderInfo* def, int32_t count, uint16_t QvrFolderField::*number,
                             bool skipSegments) {
  // Returns field indexes, not order numbers. With the numbers 2, 0, 1, 2 for fields 0 to 3 the
  // result is 2, 0, 3: field 1 is left out, and fields 0 and 3 share a number and keep their
  // order.
  std::vector<int32_t> fields;
  for (int32_t i = 0; i < count; ++i) {
    const QvrFolderField& f = def->fields[i];
    if (f.*number == 0 || (skipSegments && f.type == 'R')) continue;
    fields.push_back(i);
  }
  std::stable_sort(fields.begin(), fields.end(),
                   [&](int32_t a, int32_t b) { return def->fields[a].*number < def->fields[b].*number; });
  return fields;
}

int32_t textWidth(const char* text) { return text != nullptr ? static_cast<int32_t>(std::strlen(text)) : 0; }

// Two database values of a fixed-length string field: the blanks that fill
// the field to its length are no part of the value, so a default typed
// without them is the value the list keeps with them.
bool sameStoredText(const char* a, const char* b) {
  // A null pointer compares like an empty text. "AB" equals "AB  ", but blanks at the front still
  // count.
  std::string_view x = a != nullptr ? a : "", y = b != nullptr ? b : "";
  while (!x.empty() && x.back() == ' ') x.remove_suffix(1);
  while (!y.empty() && y.back() == ' ') y.remove_suffix(1);
  return x == y;
}

// Measures a date as the field would show it: the day number is converted to the field's own date
// qualifier and then written in its display format. Returns -1 if either step fails, which callers
// must tell apart from a real width.
int32_t dateWidth(int64_t day, const QvrFolderField& f) {
  const int64_t value = QvrTime_ConvertValue(day, 'D', f.qual);
  char out[QVRTIME_TEXT_SIZE];
  if (value == QVRTIME_FAILED || QvrTime_FormatValue(out, value, f.dsplDateFmt, f.qual) == nullptr) return -1;
  return textWidth(out);
}

// Whether each number or text field of the folder shows a group field of its
// own type. A hit's value is kept by the group field's type and read by the
// folder field's, so another type would read a number as a text's address.
// The other kinds (application, one character, text search) read no value.
bool fieldTypesAgree(const QvrFolderInfo* def) {
  // A group without map entries passes, since there is nothing to compare. Both indexes of an
  // entry are checked, because a folder field can draw on two fields of one group.
  for (uint16_t g = 0; def->maps != nullptr && g < def->groupCount; ++g) {
    const QvrFolderGroupMaps& m = def->maps[g];
    const QvrAppGroupInfo& group = def->groups[g];
    for (int32_t i = 0; m.entries != nullptr && i < m.count && i < def->fieldCount; ++i) {
      const char type = def->fields[i].type;
      // The test for '\0' has to come first: strchr also finds the terminator of its string, so a
      // zero type would otherwise count as one of the listed letters.
      if (type == '\0' || std::strchr("BDINS", type) == nullptr) continue;
      for (uint16_t index : {m.entries[i].index1, m.entries[i].index2}) {
        // An index that names no field, or lies beyond the group's fields, is skipped and does not
        // count as a disagreement.
        if (index == QVR_FIELD_NONE || group.fields == nullptr || index >= group.fieldCount) continue;
        if (group.fields[index].type != type) return false;
      }
    }
  }
  return true;
}

// Builds the criteria, the order lists and the layout. 0, or a request's
// code of the segment lists (with the operation kind that maps it).
QvrReqRc buildFolder(QvrHandle* h, const QvrFolderInfo* def, QvrFolder* folder) {
  // Fields beyond QVR_MAX_CRITERIA get no criterion. The capped count is stored as the folder's
  // fieldCount, the limit against which the functions below check a field number.
  const int32_t count = std::min<int32_t>(def->fieldCount, QVR_MAX_CRITERIA);
  folder->fieldCount = count;
  // Marks fields whose values are taken to have one common length. Only the layout at the end uses
  // it, to decide whether the name is centred over the values.
  std::vector<bool> fixed(QVR_MAX_CRITERIA, false);
  for (int32_t i = 0; i < count; ++i) {
    QvrFolderField& f = def->fields[i];
    QvrCriterion& c = folder->criteria[i];
    // Later steps rely on this reset: a width still 0 after the measuring below takes a query
    // field off the query and display lists.
    c = QvrCriterion{};
    c.kind = QVR_CRIT_NORMAL;
    c.fieldFlag = (f.usrMask & QVR_FIELD_PROGRAM_FLAG) != 0 ? 1 : 0;
    const auto mapped = mappedFields(def, i);
    switch (f.type) {
      case 'A':
        c.kind = QVR_CRIT_APPLICATION;
        break;
      case 'C':
        c.kind = QVR_CRIT_ONE_CHAR;
        break;
      case 'T':
        c.kind = QVR_CRIT_TEXT_SEARCH;
        break;
      case 'G': {
        c.kind = QVR_CRIT_CHOICE;
        // Guards the calloc: a request for zero elements may return null, which the next test
        // would report as lack of memory.
        if (def->groupCount > 0) {
          c.choices = static_cast<char**>(std::calloc(def->groupCount, sizeof(char*)));
          if (c.choices == nullptr) return QVR_RC_NO_MEMORY;
          // The names are not copied, so the definition has to live as long as the criterion does.
          for (uint16_t g = 0; g < def->groupCount; ++g) c.choices[c.choiceCount++] = def->groups[g].name;
        }
        break;
      }
      case 'R': {
        c.kind = QVR_CRIT_SEGMENT;
        std::vector<QvrSegmentNode> nodes;
        for (uint16_t g = 0; g < def->groupCount; ++g) {
          const QvrAppGroupInfo& group = def->groups[g];
          // The first group field with the segment-date bit decides the type in which this group's
          // segment dates are kept. Without such a field the dates count as day numbers.
          char dateType = 'D';
          for (uint16_t k = 0; group.fields != nullptr && k < group.fieldCount; ++k) {
            if ((group.fields[k].mask & kSegmentDateMask) != 0) {
              dateType = group.fields[k].qual;
              break;
            }
          }
          char selection[32];
          std::snprintf(selection, sizeof selection, "AGID = %ld", static_cast<long>(group.agid));
          struct Collect {
            std::vector<QvrSegmentNode>* nodes;
            char type;
          } collect{&nodes, dateType};
          // The session has one cookie slot, so the value found there is put back after the
          // request, before its return code is looked at. That way a failed listing restores it
          // too.
          void* saved = h->session.callbackCookie;
          h->session.callbackCookie = &collect;
          // Places each segment as it arrives, and the segments of all groups end up in one list.
          // Stop dates arriving as 10, 30, 20 give first 10, then 30 10, then 30 20 10. Index 0 is
          // therefore the latest segment, which GetFieldDefaultText relies on.
          const QvrReqRc rc = QvrReq_ListSegments(&h->session, selection, [](void* cookie, void* record) {
            auto* c = static_cast<Collect*>(cookie);
            auto* seg = static_cast<QvrSegmentInfo*>(record);
            // Latest first; a segment equal to one before goes after it.
            auto at = std::find_if(c->nodes->begin(), c->nodes->end(), [&](const QvrSegmentNode& n) {
              return n.segment->stopDate < seg->stopDate;
            });
            try {
              c->nodes->insert(at, QvrSegmentNode{seg, c->type, nullptr, nullptr});
            } catch (...) {
              // A failed insertion becomes a return code, so that no exception travels through the
              // request layer that called back.
              return 1;
            }
            return 0;
          });
          h->session.callbackCookie = saved;
          if (rc != QVR_RC_OK) {
            // The segments are not attached to the criterion yet, so freeCriteria could not reach
            // them; they have to be freed here before leaving.
            for (QvrSegmentNode& n : nodes) QvrReq_FreeSegmentInfo(n.segment);
            return rc;
          }
        }
        // With no segments the criterion keeps its segment kind with a null array and a count of
        // 0, so readers must check the count before they take element 0.
        if (!nodes.empty()) {
          c.segments = static_cast<QvrSegmentNode*>(std::calloc(nodes.size(), sizeof(QvrSegmentNode)));
          if (c.segments == nullptr) {
            for (QvrSegmentNode& n : nodes) QvrReq_FreeSegmentInfo(n.segment);
            return QVR_RC_NO_MEMORY;
          }
          for (size_t k = 0; k < nodes.size(); ++k) {
            c.segments[k] = nodes[k];
            // The links point into the final array, so they can be set only now: elements of the
            // vector still moved with each insertion. "previous" leads to an equal or later stop
            // date, "next" to an equal or earlier one.
            c.segments[k].previous = k > 0 ? &c.segments[k - 1] : nullptr;
            c.segments[k].next = k + 1 < nodes.size() ? &c.segments[k + 1] : nullptr;
          }
          // From here on freeCriteria releases the segments through this count.
          c.segmentCount = static_cast<int32_t>(nodes.size());
        }
        break;
      }
      default: {
        // Value lists of the mapped group fields become a choice list.
        std::vector<char*> values;
        const bool first = (f.usrMask & QVR_FIELD_FIRST_VALUE_LIST) != 0;
        // Stands in for a list entry without text. It is static because the choice array keeps the
        // pointer after this function returns.
        static char empty[] = "";
        for (const QvrAppGroupField* af : mapped) {
          char** list = first ? af->internalValues : af->externalValues;
          for (uint16_t v = 0; v < af->aliasNum; ++v) {
            char* text = list != nullptr && list[v] != nullptr ? list[v] : empty;
            // Several groups may offer the same text. It is kept once, at its first place: the
            // lists East, West and West, North give East, West, North.
            if (std::none_of(values.begin(), values.end(), [&](const char* t) { return std::strcmp(t, text) == 0; })) {
              values.push_back(text);
            }
          }
        }
        // A field without value lists keeps the normal kind and the operators of its definition.
        if (!values.empty()) {
          c.kind = QVR_CRIT_CHOICE;
          c.choices = static_cast<char**>(std::calloc(values.size(), sizeof(char*)));
          if (c.choices == nullptr) return QVR_RC_NO_MEMORY;
          std::copy(values.begin(), values.end(), c.choices);
          c.choiceCount = static_cast<int32_t>(values.size());
        }
        break;
      }
    }
    // Operators.
    if (c.kind == QVR_CRIT_CHOICE || c.kind == QVR_CRIT_SEGMENT || c.kind == QVR_CRIT_ONE_CHAR) {
      // A value picked from a list, or a single character, is offered with equality alone,
      // whatever operators the definition names.
      c.ops = c.defaultOp = QVR_OP_EQ;
      c.opCount = 1;
    } else {
      c.ops = f.ops;
      c.defaultOp = f.defOp;
      // A mask of 0x1003 gives a count of 2: bits 0 and 1 are counted, bit 12 lies outside the
      // mask.
      c.opCount = std::popcount(static_cast<uint32_t>(f.ops) & kOperatorBits);
    }
    // Widths and alignment.
    if (c.kind == QVR_CRIT_CHOICE) {
      int32_t longest = 0;
      bool same = true;
      for (int32_t k = 0; k < c.choiceCount; ++k) {
        const int32_t w = textWidth(c.choices[k]);
        // Compares with the longest text so far. Lengths 4, 4, 4 leave the column fixed; with 3,
        // 5, 5 the second text already clears the flag.
        if (k > 0 && w != longest) same = false;
        longest = std::max(longest, w);
      }
      c.width = c.valueWidth = longest;
      fixed[i] = same;
    } else if (f.type == 'A' || f.type == 'C' || f.type == 'T') {
      c.width = kLongText;
      // The values take no room of their own, so in the hit list the field's name alone sets the
      // column's width.
      c.valueWidth = 0;
    } else if ((f.type == 'B' || f.type == 'I' || f.type == 'N') && isDateQualifier(f.qual)) {
      // An unmapped date field keeps width 0 and so drops out of the query and display lists
      // further down.
      if (!mapped.empty()) {
        c.width = kLongText;
        const int32_t w1 = dateWidth(kWideDay1, f);
        // If the first date cannot be written, the fallback of 8 applies. A failure of the second
        // date alone returns -1, which cannot win against the first width.
        c.valueWidth = w1 < 0 ? kDateFallbackWidth : std::max(w1, dateWidth(kWideDay2, f));
        // If the wide dates take 8 characters and the probe day 6, the format does not pad its
        // parts, and the column counts as variable.
        fixed[i] = dateWidth(kProbeDay, f) == c.valueWidth;
      }
    } else if (f.type == 'B' || f.type == 'I' || f.type == 'N') {
      char a[32], b[32];
      if (f.type == 'B') {
        std::snprintf(a, sizeof a, "%" PRId64, f.range.b.min);
        std::snprintf(b, sizeof b, "%" PRId64, f.range.b.max);
      } else if (f.type == 'I') {
        std::snprintf(a, sizeof a, "%ld", static_cast<long>(static_cast<int32_t>(f.range.i.min)));
        std::snprintf(b, sizeof b, "%ld", static_cast<long>(static_cast<int32_t>(f.range.i.max)));
      } else {
        // Type N reads the same range member as type I, cut down to 16 bits before it is written.
        std::snprintf(a, sizeof a, "%hd", static_cast<short>(f.range.i.min));
        std::snprintf(b, sizeof b, "%hd", static_cast<short>(f.range.i.max));
      }
      // The longer text of the two limits sets the width: a range of -50 to 1000 gives 3 and 4
      // characters, so 4. Both ends are measured because a minus sign can make the lower one
      // longer.
      c.width = c.valueWidth = std::max(textWidth(a), textWidth(b));
      c.rightAlign = 1;
      c.numeric = 1;
    } else if (f.type == 'D') {
      const int decimals = f.range.d.decimalPtPos;
      auto write = [&](double v) {
        char t[400];
        // Capping the decimals at 30 keeps the text within the buffer: the largest double has 309
        // digits before the point, so with sign and point about 341 characters are needed.
        std::snprintf(t, sizeof t, "%.*f", std::min(decimals, 30), v);
        return textWidth(t);
      };
      c.width = c.valueWidth = std::max(write(f.range.d.min), write(f.range.d.max));
      c.rightAlign = 1;
      c.decimal = 1;
    } else if (f.type == 'R') {
      c.width = c.valueWidth = kSegmentWidth;
      // The field's default text is the latest segment's date.
      f.usrMask = static_cast<uint16_t>(f.usrMask | QVR_FIELD_HAS_DEFAULTS);
    } else if (f.type == 'S') {
      int32_t longest = 0;
      bool variable = false;
      for (const QvrAppGroupField* af : mapped) {
        // The longest mapped field decides the width. One variable-length field among them is
        // enough to make the column variable, and without mapped fields the width stays 0.
        longest = std::max<int32_t>(longest, af->stringLen);
        if (af->stringType == 'V') variable = true;
      }
      c.width = c.valueWidth = longest;
      fixed[i] = !variable;
    }
  }

  // Order lists; a query field nobody maps leaves the query and display lists.
  auto query = orderBy(def, count, &QvrFolderField::queryOrder, false);
  auto display = orderBy(def, count, &QvrFolderField::dsplOrder, false);
  std::vector<int32_t> unmapped;
  for (int32_t q : query) {
    // Only query fields are examined. A field that is displayed but not queried stays on the
    // display list even with width 0.
    if (folder->criteria[q].width == 0) unmapped.push_back(q);
  }
  auto drop = [&](std::vector<int32_t>& list) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](int32_t f) { return std::find(unmapped.begin(), unmapped.end(), f) != unmapped.end(); }),
               list.end());
  };
  drop(query);
  drop(display);
  // Each list holds a field at most once, so none can grow past the capped field count.
  folder->queryCount = static_cast<int32_t>(query.size());
  std::copy(query.begin(), query.end(), folder->queryOrder);
  folder->displayCount = static_cast<int32_t>(display.size());
  std::copy(display.begin(), display.end(), folder->displayOrder);
  // Sorting leaves out segment fields, and it is not filtered by the unmapped fields dropped
  // above.
  auto sort = orderBy(def, count, &QvrFolderField::sortOrder, true);
  folder->sortCount = static_cast<int32_t>(sort.size());
  for (size_t k = 0; k < sort.size(); ++k) {
    // The flag is 1 for sort type 'A' and 0 for any other letter.
    folder->sortOrder[k] = QvrSortEntry{sort[k], static_cast<uint8_t>(def->fields[sort[k]].sortType == 'A')};
  }

  // The hit-list layout over the display list.
  int32_t column = 0;
  // Columns count from 0. The shorter of name and value is placed within the longer one, and each
  // field starts three columns after the previous one ends.
  for (int32_t f : display) {
    QvrCriterion& c = folder->criteria[f];
    const int32_t n = textWidth(def->fields[f].name);
    const int32_t w = c.valueWidth;
    if (w < n) {
      // A name of 10 characters over values of 4, starting at column 0, puts the name at 0 and the
      // values at (10 - 4) / 2 = 3. The next field starts at 13.
      c.valueColumn = column + (n - w) / 2;
      c.nameColumn = column;
    } else {
      int32_t shift = 0;
      if (fixed[f]) {
        // Centres the name over the values; an odd remainder goes to the left of the name when the
        // values are right-aligned. A name of 4 over values of 9 moves by 2, or by 3 when
        // right-aligned. Left-aligned values of varying length leave the name at the left edge.
        shift = c.rightAlign != 0 ? (w - n + 1) / 2 : (w - n) / 2;
      } else if (c.rightAlign != 0) {
        shift = (w - n + 1) / 2;
      }
      c.nameColumn = column + shift;
      c.valueColumn = column;
    }
    // For right-aligned values the column is that of the last character: values of 4 that start at
    // column 3 are recorded at 6.
    if (c.rightAlign != 0) c.valueColumn += w - 1;
    column += std::max(n, w) + kColumnGap;
  }
  return QVR_RC_OK;
}

void freeNamedQueries(FolderNode* node) {
  for (QvrNamedQuery* q : node->namedQueries) QvrReq_FreeNamedQuery(q);
  node->namedQueries.clear();
  node->privateQueries = node->publicQueries = 0;
}

// Starts by dropping the queries already held, so loading again creates no duplicates. The node
// takes over each record it stores and frees it in freeNamedQueries.
QvrReqRc loadNamedQueries(QvrHandle* h, FolderNode* node) {
  freeNamedQueries(node);
  void* saved = h->session.callbackCookie;
  h->session.callbackCookie = node;
  const QvrReqRc rc = QvrReq_ListNamedQueries(&h->session, node->listRecord->fid, [](void* cookie, void* record) {
    auto* n = static_cast<FolderNode*>(cookie);
    auto* q = static_cast<QvrNamedQuery*>(record);
    try {
      // Stored before it is counted, so the private and public counts add up to the number of
      // stored queries even when the insertion fails.
      n->namedQueries.push_back(q);
    } catch (...) {
      return 1;
    }
    // An owner id of 0 marks a public query, any other id a private one.
    if (q->ownerId != 0) {
      ++n->privateQueries;
    } else {
      ++n->publicQueries;
    }
    return 0;
  });
  h->session.callbackCookie = saved;
  return rc;
}

// Tells an open folder from one that is merely built: a folder closed without freeing keeps its
// QvrFolder but leaves this list.
bool onOpenList(const HandleState& state, const FolderNode* node) {
  return std::find(state.openFolders.begin(), state.openFolders.end(), node) != state.openFolders.end();
}

// The open-folder exit; a refusal as a result.
std::optional<QvrResult> askOpenExit(QvrHandle* h, FolderNode* node) {
  auto answer = callOpenFolderExit(h, node->listRecord->name);
  if (!answer) return std::nullopt;
  node->exitFolder = answer->folderValue;
  return answer->refusal;
}

}  // namespace

// Works in two stages. The first takes an open folder off the list, with its documents and hits,
// and tells the hook and the exit. The second, with freeing set, destroys what was built. A folder
// closed earlier without freeing skips the first stage, so a second call can free it without
// announcing the close twice.
void closeFolderNode(QvrHandle* handle, FolderNode* node, bool freeing) {
  if (node == nullptr || node->folder == nullptr) return;
  HandleState* state = handleState(handle, false);
  QvrFolder* folder = node->folder;
  if (state != nullptr && onOpenList(*state, node)) {
    QvrCs_CloseFolderDocs(handle, folder);
    QvrCs_FreeHits(handle, node);
    state->openFolders.erase(std::find(state->openFolders.begin(), state->openFolders.end(), node));
    // Hook and exit run while the folder still exists, so the pointer passed to the hook is valid
    // during the call.
    if (QvrFolderClosedHook hook = library().hooks.folderClosed) hook(folder);
    if (node->exitFolder > 32) callCloseFolderExit(node->exitFolder);
  }
  node->closed = true;
  // Without freeing, the definition, criteria and named queries stay on the node, and the next
  // opening needs no new requests for them.
  if (!freeing) return;
  // Only what this folder owns goes: lists that other folders or open
  // documents share stay with the handle.
  freeNamedQueries(node);
  if (state != nullptr) releaseUserViews(state->docs, false);
  releaseNodeHits(handle, node);
  freeCriteria(folder);
  delete folder;
  node->folder = nullptr;
  // Freed after the criteria, because their choice lists point to texts inside the definition.
  // With folder and definition both null, the next opening starts from the beginning.
  QvrReq_FreeFolderInfo(node->definition);
  node->definition = nullptr;
  node->closed = false;
}

}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

// Takes one of three ways: a folder already open just gets another hit list, one that was built
// but closed first asks the exit and rejoins the open list, and any other is fetched, checked and
// built. Problems come back as a result; exceptions are caught, as callers come in through a C
// interface.
QvrResult QvrCs_OpenFolder(QvrHandle* handle, const char* name, QvrFolder** out) {
  if (out != nullptr) *out = nullptr;
  QvrHandle* h = self(handle);
  // Has to come before the search, which looks for the name among the folders of the handle's
  // state.
  QvrCs_LoadFolderList(h);
  HandleState* state = handleState(h, false);
  FolderNode* node = nullptr;
  for (size_t i = 0; state != nullptr && name != nullptr && i < state->folders.size(); ++i) {
    // The loop runs on after a match, so of several folders with the same name the last one is
    // opened. A null name matches none.
    if (std::strcmp(state->folders[i]->listRecord->name, name) == 0) node = state->folders[i];
  }
  QvrResult r = QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_NONE);
  if (node == nullptr) {
    r.severity = QVR_SEV_ERROR;
    r.reason = QVR_REASON_FOLDER_NOT_LISTED;
    return r;
  }
  if (node->folder != nullptr) {
    // The node was found through state, so state cannot be null here. Closing has told the exit
    // that the folder is gone, so a reopening must ask it again; a folder still open is not asked.
    if (!onOpenList(*state, node)) {
      if (auto refusal = askOpenExit(h, node)) return *refusal;
      try {
        state->openFolders.push_back(node);
      } catch (...) {
        return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_FOLDER);
      }
      node->closed = false;
    }
    QvrCs_AddHitList(h, node);
    if (out != nullptr) *out = node->folder;
    return r;
  }
  // A definition can still be here from an opening that failed while building; it is used again
  // without a new request.
  if (node->definition == nullptr) {
    const char* in = h->session.logonInfo != nullptr ? h->session.logonInfo->inList : nullptr;
    QvrFolderInfo* def = nullptr;
    const QvrReqRc rc = QvrReq_GetFolderDefinition(&h->session, node->listRecord->fid, in, &def);
    if (rc != QVR_RC_OK) return QvrCs_MakeResult(h, rc, QVR_OP_FOLDER);
    node->definition = def;
  }
  if (!fieldTypesAgree(node->definition)) {
    // Refused as damaged; the next opening asks for the definition again.
    QvrReq_FreeFolderInfo(node->definition);
    node->definition = nullptr;
    return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_FOLDER);
  }
  if (node->definition->groupCount == 0 || node->definition->groups == nullptr) {
    r.severity = QVR_SEV_ERROR;
    r.reason = QVR_REASON_FOLDER_NO_GROUPS;
    return r;
  }
  // The braces zero every criterion slot. The cleanup after a failed build depends on that, as it
  // visits the slots the build never reached as well.
  auto* folder = new (std::nothrow) QvrFolder{};
  if (folder == nullptr) return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_FOLDER);
  folder->node = node;
  node->folder = folder;
  node->exitFolder = 0;
  node->closed = false;
  QvrReqRc rc = QVR_RC_OK;
  // The vectors inside buildFolder can throw; here that turns into the same out-of-memory code
  // that its failed callocs return.
  try {
    rc = buildFolder(h, node->definition, folder);
  } catch (...) {
    rc = QVR_RC_NO_MEMORY;
  }
  if (rc != QVR_RC_OK) {
    // Nothing half-built stays: the next opening starts again.
    freeCriteria(folder);
    delete folder;
    node->folder = nullptr;
    return QvrCs_MakeResult(h, rc, QVR_OP_SEGMENT_LIST);
  }
  if (out != nullptr) *out = folder;
  QvrCs_AddHitList(h, node);
  if (library().loadNamedQueries != 0) {
    rc = loadNamedQueries(h, node);
    if (rc != QVR_RC_OK) return QvrCs_MakeResult(h, rc, QVR_OP_NAMED_QUERY_LIST);
  }
  // The exit is asked after the folder is complete. On a refusal the caller gets no folder, but
  // the built one stays on the node outside the open list, so the next attempt only has to ask the
  // exit again.
  if (auto refusal = askOpenExit(h, node)) {
    if (out != nullptr) *out = nullptr;
    return *refusal;
  }
  try {
    state->openFolders.push_back(node);
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_FOLDER);
  }
  return r;
}

// With free not 0 the folder is deleted, and the caller's pointer must not be used afterwards.
// With 0 it stays valid and can be reopened by name.
void QvrCs_CloseFolder(QvrHandle* handle, QvrFolder* folder, int free) {
  FolderNode* node = nodeOf(folder);
  if (node == nullptr) return;
  closeFolderNode(self(handle), node, free != 0);
}

void QvrCs_CloseAllFolders(QvrHandle* handle, int free) {
  HandleState* state = handleState(self(handle), false);
  if (state == nullptr) return;
  // A copy is needed because closeFolderNode erases each node from the very list this loop would
  // be walking. Folders closed earlier without freeing are not on it and stay as they are, even
  // with free set.
  const std::vector<FolderNode*> open = state->openFolders;
  for (FolderNode* node : open) closeFolderNode(self(handle), node, free != 0);
}

int32_t QvrCs_GetOpenFolderCount(QvrHandle* handle) {
  HandleState* state = handleState(self(handle), false);
  return state != nullptr ? static_cast<int32_t>(state->openFolders.size()) : 0;
}

// The list is in order of opening, and a reopened folder goes to its end. First and last thus mean
// the folder opened longest ago and the one opened most recently.
QvrFolder* QvrCs_GetFirstOpenFolder(QvrHandle* handle) {
  HandleState* state = handleState(self(handle), false);
  return state != nullptr && !state->openFolders.empty() ? state->openFolders.front()->folder : nullptr;
}

QvrFolder* QvrCs_GetLastOpenFolder(QvrHandle* handle) {
  HandleState* state = handleState(self(handle), false);
  return state != nullptr && !state->openFolders.empty() ? state->openFolders.back()->folder : nullptr;
}

// Finds the folder's place anew on each call, and returns null for one no longer on the list. A
// caller that closes folders while walking has to fetch the next one before closing the current.
QvrFolder* QvrCs_GetNextOpenFolder(QvrFolder* folder) {
  FolderNode* node = nodeOf(folder);
  if (node == nullptr) return nullptr;
  HandleState* state = handleState(node->handle, false);
  if (state == nullptr) return nullptr;
  auto it = std::find(state->openFolders.begin(), state->openFolders.end(), node);
  if (it == state->openFolders.end() || ++it == state->openFolders.end()) return nullptr;
  return (*it)->folder;
}

const char* QvrCs_GetFolderName(QvrFolder* folder) {
  FolderNode* node = nodeOf(folder);
  return node != nullptr ? node->listRecord->name : "";
}

const char* QvrCs_GetFieldName(QvrFolder* folder, int32_t field) {
  FolderNode* node = nodeOf(folder);
  // The limit is the capped field count, so a definition's fields beyond QVR_MAX_CRITERIA have no
  // name here.
  if (node == nullptr || node->definition == nullptr || field < 0 || field >= folder->fieldCount) return "";
  return node->definition->fields[field].name;
}

// The definition still belongs to the node; the pointer ends when the folder is closed with
// freeing.
const QvrFolderInfo* QvrCs_GetFolderDefinition(QvrFolder* folder) {
  FolderNode* node = nodeOf(folder);
  return node != nullptr ? node->definition : nullptr;
}

// Reads the folder's own flag and ignores the library option that QvrCs_GetFolderSearchFlags
// applies to the same bit.
int QvrCs_FolderShowsLocationColumn(QvrFolder* folder) {
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  return def != nullptr && (def->annSearch & 0x10) != 0 ? 1 : 0;
}

uint8_t QvrCs_GetFolderSearchFlags(const QvrFolderInfo* definition) {
  if (definition == nullptr) return 0;
  uint8_t flags = definition->annSearch;
  // With the library option off, flags of 0x13 come back as 0x03. The definition itself is not
  // changed.
  if (library().showLocationColumn == 0) flags = static_cast<uint8_t>(flags & ~0x10);
  return flags;
}

int QvrCs_FolderHasSpecialQueryField(QvrFolder* folder) {
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  if (def == nullptr) return 0;
  for (int32_t k = 0; k < folder->queryCount; ++k) {
    const int32_t f = folder->queryOrder[k];
    // One text-search field, or one with a map type other than 1, is enough. Fields outside the
    // query list do not count.
    if (folder->criteria[f].kind == QVR_CRIT_TEXT_SEARCH || def->fields[f].mapType != 1) return 1;
  }
  return 0;
}

// Returns the total and fills whichever counts are asked for; either pointer may be null. All of
// them are 0 when the folder has no node.
int32_t QvrCs_GetNamedQueryCounts(QvrFolder* folder, int32_t* privateCount, int32_t* publicCount) {
  FolderNode* node = nodeOf(folder);
  if (privateCount != nullptr) *privateCount = node != nullptr ? node->privateQueries : 0;
  if (publicCount != nullptr) *publicCount = node != nullptr ? node->publicQueries : 0;
  return node != nullptr ? static_cast<int32_t>(node->namedQueries.size()) : 0;
}

// The text lives in the handle's scratch string, so the next call that writes there replaces it;
// callers must copy what they want to keep. 1 gives the start date, 2 the stop date, and any other
// value both with a tab between them.
const char* QvrCs_FormatSegmentRange(QvrHandle* handle, const QvrSegmentNode* node, int which) {
  QvrHandle* h = self(handle);
  HandleState* state = handleState(h);
  if (state == nullptr) return "";
  state->scratch.clear();
  if (node == nullptr || node->segment == nullptr) return state->scratch.c_str();
  // A server sends a segment's last date as local seconds; a local archive
  // keeps it, like the first, in the type of the group's segment-date field.
  const QvrDateType stopType =
      h->session.info.protocol == QVR_PROTOCOL_LOCAL ? node->dateType : QvrDateType{QVR_DATE_LOCAL};
  char first[QVRTIME_TEXT_SIZE] = "";
  char second[QVRTIME_TEXT_SIZE] = "";
  // A date that cannot be written becomes an empty text, so the combined form still has its tab
  // and both halves keep their places.
  if (QvrTime_FormatValue(first, node->segment->startDate, nullptr, node->dateType) == nullptr) first[0] = '\0';
  if (QvrTime_FormatValue(second, node->segment->stopDate, nullptr, stopType) == nullptr) second[0] = '\0';
  try {
    if (which == 1) {
      state->scratch = first;
    } else if (which == 2) {
      state->scratch = second;
    } else {
      state->scratch = std::string(first) + '\t' + second;
    }
  } catch (...) {
    state->scratch.clear();
  }
  return state->scratch.c_str();
}

// Also answers in the scratch string, with the same short life. With which at 1 it gives the
// second value of a range, otherwise the first. Fields outside the query list, or without the
// defaults flag, give an empty text.
const char* QvrCs_GetFieldDefaultText(QvrHandle* handle, QvrFolder* folder, int32_t field, int which) {
  HandleState* state = handleState(self(handle));
  if (state == nullptr) return "";
  std::string& out = state->scratch;
  out.clear();
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  if (def == nullptr || field < 0 || field >= folder->fieldCount) return out.c_str();
  const bool queried = std::find(folder->queryOrder, folder->queryOrder + folder->queryCount, field) !=
                       folder->queryOrder + folder->queryCount;
  const QvrFolderField& f = def->fields[field];
  const QvrCriterion& c = folder->criteria[field];
  if (!queried || (f.usrMask & QVR_FIELD_HAS_DEFAULTS) == 0) return out.c_str();
  // A second value has a meaning only for the two operators that compare with a range.
  if (which == 1 && c.defaultOp != QVR_OP_BETWEEN && c.defaultOp != QVR_OP_NOT_BETWEEN) return out.c_str();
  try {
    if (c.kind == QVR_CRIT_SEGMENT) {
      // Element 0 is the latest segment. The called function writes to the same scratch string
      // that out refers to, so its result is returned directly.
      if (c.segmentCount > 0) return QvrCs_FormatSegmentDate(handle, &c.segments[0]);
      return out.c_str();
    }
    const QvrValue& v = which == 1 ? f.defValue2 : f.defValue1;
    char text[QVRTIME_TEXT_SIZE] = "";
    const bool dated = (f.type == 'B' || f.type == 'I' || f.type == 'N') && isDateQualifier(f.qual);
    if (dated) {
      auto valueOf = [&](const QvrValue& x) -> int64_t {
        return f.type == 'B' ? x.b : f.type == 'I' ? x.i : x.n;
      };
      int64_t first = valueOf(f.defValue1);
      // A first date of 0 or less means that no fixed date is stored, and the current time takes
      // its place.
      if (first <= 0) first = QvrTime_Now(f.qual);
      int64_t chosen = first;
      if (which == 1) {
        int64_t second = valueOf(f.defValue2);
        if (second <= 0) {
          const int64_t n = f.dateDefArg;
          const char u = f.dateDefType;
          // Without a stored second date the range end is the first date plus dateDefArg units.
          // The unit letter puts the number in one position and leaves 0 in the others, and a
          // negative number goes back in time.
          second = QvrTime_AddInterval(first, u == 'D' ? n : 0, u == 'M' ? n : 0, u == 'Y' ? n : 0,
                                       u == 'H' ? n : 0, u == 'I' ? n : 0, u == 'S' ? n : 0, f.qual);
        }
        // The later of the two ends the range.
        chosen = std::max(first, second);
      } else {
        int64_t second = valueOf(f.defValue2);
        // Stored dates in the wrong order are swapped by the two branches together: with 200 and
        // 150 the first text shows 150 and the second 200.
        if (second > 0 && second < first) chosen = second;
      }
      if (QvrTime_FormatValue(text, chosen, f.dsplDateFmt, f.qual) != nullptr) out = text;
    } else if (c.kind == QVR_CRIT_CHOICE && f.type == 'S') {
      // The choice whose stored value is the default.
      const char* stored = v.s != nullptr ? v.s : "";
      const bool firstList = (f.usrMask & QVR_FIELD_FIRST_VALUE_LIST) != 0;
      for (const QvrAppGroupField* af : mappedFields(def, field)) {
        // A default of "E   " finds the stored value "E" and shows the display text at the same
        // index, for example "East". The search goes on past a match whose display text is empty.
        for (uint16_t k = 0; af->internalValues != nullptr && k < af->aliasNum && out.empty(); ++k) {
          if (af->internalValues[k] == nullptr || !sameStoredText(af->internalValues[k], stored)) continue;
          // Follows the same flag as the choice list in buildFolder, so the default is a text that
          // the list offers.
          char** shown = firstList ? af->internalValues : af->externalValues;
          out = shown != nullptr && shown[k] != nullptr ? shown[k] : "";
        }
        if (!out.empty()) break;
      }
    } else {
      switch (f.type) {
        case 'S':
          out = v.s != nullptr ? v.s : "";
          break;
        case 'B':
          std::snprintf(text, sizeof text, "%" PRId64, v.b);
          out = text;
          break;
        case 'I':
          std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v.i));
          out = text;
          break;
        case 'N':
          std::snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(v.n));
          out = text;
          break;
        case 'D':
          // Uses the same limit of 30 decimals as the width measured in buildFolder.
          QvrOs_FormatC(text, sizeof text, "%.*f", std::min<int>(f.range.d.decimalPtPos, 30), v.d);
          out = text;
          break;
        default:
          break;
      }
    }
  } catch (...) {
    out.clear();
  }
  return out.c_str();
}

// Works out the second date of a range from the first one the user typed. The out buffer must hold
// QVR_CRITERION_TEXT_SIZE characters; it stays an empty text when the field is no date or the
// input gives no single date.
char* QvrCs_ConvertCriterionValue(QvrFolder* folder, int32_t field, const char* input, char* out, int* negative) {
  if (out == nullptr) return nullptr;
  out[0] = '\0';
  if (negative != nullptr) *negative = 0;
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(folder);
  if (def == nullptr || input == nullptr || field < 0 || field >= folder->fieldCount) return out;
  const QvrFolderField& f = def->fields[field];
  if (!((f.type == 'B' || f.type == 'I' || f.type == 'N') && isDateQualifier(f.qual))) return out;
  // Set before the input is parsed, so the caller learns the direction of the interval even when
  // no date results.
  if (negative != nullptr) *negative = f.dateDefArg < 0 ? 1 : 0;
  int64_t low = 0, high = 0;
  // The relative form is tried only when the field's display format does not fit. Input that
  // covers a span, with low and high apart, is turned down because it gives no single date to
  // count from.
  if ((QvrTime_ParseRange(input, f.dsplDateFmt, f.qual, &low, &high) != 0 &&
       QvrCs_ParseRelativeDate(input, f.dateDefType, f.qual, f.dsplDateFmt, &low, &high) != 0) ||
      low != high) {
    return out;
  }
  int64_t result;
  if (f.dateDefArg != 0) {
    const int64_t n = f.dateDefArg;
    const char u = f.dateDefType;
    // With an argument of 7, unit 'D' and a field kept in days, an input of day 100 gives day 107.
    result = QvrTime_AddInterval(low, u == 'D' ? n : 0, u == 'M' ? n : 0, u == 'Y' ? n : 0, u == 'H' ? n : 0,
                                 u == 'I' ? n : 0, u == 'S' ? n : 0, f.qual);
  } else {
    result = f.type == 'B' ? f.defValue2.b : f.type == 'I' ? f.defValue2.i : f.defValue2.n;
    if (result <= 0) result = 0;
  }
  char text[QVRTIME_TEXT_SIZE];
  if (result != QVRTIME_FAILED && QvrTime_FormatValue(text, result, f.dsplDateFmt, f.qual) != nullptr) {
    std::snprintf(out, QVR_CRITERION_TEXT_SIZE, "%s", text);
  }
  return out;
}

const char* QvrCs_FormatSegmentDate(QvrHandle* handle, const QvrSegmentNode* node) {
  // Shows the stop date, and shares the scratch string and its short life with the range function.
  return QvrCs_FormatSegmentRange(handle, node, 2);
}

}  // extern "C"
