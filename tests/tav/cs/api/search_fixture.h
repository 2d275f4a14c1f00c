// A folder built in memory over application groups whose fields mirror the
// folder's, opened on a linked handle; its groups can be served by a search
// exit of the test (which sees each WHERE text and delivers documents), so
// searches run without a server.
#pragma once

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {

constexpr uint32_t kExitSession = 77;
constexpr uint32_t kExitFolder = 99;

// What the test's search exit saw and is to deliver.
struct ExitScript {
  std::vector<std::string> wheres;
  std::vector<QvrQueryField> segments;
  std::vector<QvrExitHit*> deliver;  // per call, all of them
  std::vector<QvrExitHit*> freed;
  int calls = 0;
  uint32_t stoppedAt = 0;  // the number of documents delivered when the callback said stop
  // Called on the searching thread after each document delivered, as an
  // exit's own code may call the library between its documents.
  std::function<void(uint32_t delivered)> between;
};

inline ExitScript& exitScript() {
  static ExitScript s;
  return s;
}

inline uint32_t testSearchExit(uint32_t, const void*, const void* segments, const char* where,
                               const QvrExitFieldDesc*, QvrExitSearchCallbackFn hit, QvrExitYieldFn) {
  ExitScript& s = exitScript();
  ++s.calls;
  s.wheres.emplace_back(where != nullptr ? where : "");
  s.segments.push_back(segments != nullptr ? *static_cast<const QvrQueryField*>(segments) : QvrQueryField{});
  uint32_t n = 0;
  for (QvrExitHit* h : s.deliver) {
    ++n;
    if (hit(kExitSession, h) == 0) {
      s.stoppedAt = n;
      break;
    }
    if (s.between) s.between(n);
  }
  return 0;
}

inline void testFreeDoc(QvrExitHit* hit) { exitScript().freed.push_back(hit); }

// The type letters of the folder's fields, one group field of the same type
// behind each ("c0", "c1", ...), every one a database field.
class SearchFixture : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    QvrCs_Term();
    settings_.loadNamedQueries = 0;
    settings_.sortHits = sortHits_ ? 1 : 0;
    ASSERT_TRUE(QvrCs_Init(&settings_));
    h_ = linkedHandle();
    h_->exitSession = kExitSession;
    exitScript() = ExitScript{};
    QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, testSearchExit, nullptr, nullptr, nullptr, nullptr,
                            nullptr, nullptr, nullptr, nullptr, testFreeDoc, nullptr);
  }
  void TearDown() override {
    h_->loggedOn = 0;  // no server session behind it
    cs::HandleState* state = cs::handleState(h_, false);
    if (state != nullptr) cs::releaseFolderList(h_, *state);
    QvrCs_Logoff(h_, 0);
    for (QvrExitHit* e : owned_) {
      std::free(e->fields);
      delete e;
    }
    StartedLibrary::TearDown();
  }

  static char* text(const char* t) { return strdup(t); }

  void prepare(const std::string& types, int groups = 1, bool exitGroups = true) {
    const int n = static_cast<int>(types.size());
    auto* def = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    def->fid = 1;
    std::strcpy(def->name, "Built");
    def->perm.hits = static_cast<uint32_t>(-1);
    def->fieldCount = static_cast<uint16_t>(n);
    def->fields = static_cast<QvrFolderField*>(std::calloc(n, sizeof(QvrFolderField)));
    for (int i = 0; i < n; ++i) {
      QvrFolderField& f = def->fields[i];
      std::snprintf(f.name, sizeof f.name, "Field %d", i);
      f.type = types[i];
      f.mapType = 1;
      f.ops = 0xFFF;
      f.defOp = QVR_OP_EQ;
      f.queryOrder = static_cast<uint16_t>(i + 1);
      f.dsplOrder = static_cast<uint16_t>(i + 1);
      switch (f.type) {
        case 'B':
          f.range.b.min = -1000000000000LL;
          f.range.b.max = 1000000000000LL;
          break;
        case 'I':
          f.range.i.min = static_cast<uint32_t>(-100000);
          f.range.i.max = 100000;
          break;
        case 'N':
          f.range.i.min = static_cast<uint32_t>(-1000);
          f.range.i.max = 1000;
          break;
        case 'D':
          f.range.d.min = -1000000.0;
          f.range.d.max = 1000000.0;
          f.range.d.decimalPtPos = 2;
          break;
        case 'S':
          f.range.stringWild = 'B';
          break;
        default:
          break;
      }
    }
    def->groupCount = static_cast<uint16_t>(groups);
    def->groups = static_cast<QvrAppGroupInfo*>(std::calloc(groups, sizeof(QvrAppGroupInfo)));
    def->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(groups, sizeof(QvrFolderGroupMaps)));
    for (int g = 0; g < groups; ++g) {
      QvrAppGroupInfo& group = def->groups[g];
      group.agid = static_cast<uint32_t>(100 + g);
      std::snprintf(group.name, sizeof group.name, "Group%d", g);
      if (exitGroups) group.type = 0x2;
      group.fieldCount = static_cast<uint16_t>(n);
      group.fields = static_cast<QvrAppGroupField*>(std::calloc(n, sizeof(QvrAppGroupField)));
      group.appCount = 1;
      group.apps = static_cast<QvrAppInfo*>(std::calloc(1, sizeof(QvrAppInfo)));
      group.apps[0].aid = static_cast<uint32_t>(500 + g);
      group.apps[0].docType = 'R';
      def->maps[g].count = static_cast<uint16_t>(n);
      def->maps[g].entries = static_cast<QvrFolderFieldMap*>(std::calloc(n, sizeof(QvrFolderFieldMap)));
      for (int i = 0; i < n; ++i) {
        QvrAppGroupField& af = group.fields[i];
        std::snprintf(af.name, sizeof af.name, "c%d", i);
        af.type = types[i] == 'G' || types[i] == 'A' || types[i] == 'T' || types[i] == 'C' ? 'S' : types[i];
        af.mask = 0x1;
        af.stringType = 'F';
        af.stringLen = 20;
        def->maps[g].entries[i] = {static_cast<uint16_t>(i), QVR_FIELD_NONE};
      }
    }
    def_ = def;
    auto* list = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    std::strcpy(list->name, "Built");
    list->fid = 1;
    ASSERT_EQ(QvrCs_OnFolderListItem(h_, list), 0);
    node_ = cs::handleState(h_)->folders.front();
    node_->definition = def;
  }

  // A string field's value lists (both of `count` entries).
  static void valueLists(QvrAppGroupField& af, std::vector<const char*> internal, std::vector<const char*> external) {
    af.aliasNum = static_cast<uint16_t>(internal.size());
    af.internalValues = static_cast<char**>(std::calloc(internal.size(), sizeof(char*)));
    af.externalValues = static_cast<char**>(std::calloc(internal.size(), sizeof(char*)));
    for (size_t k = 0; k < internal.size(); ++k) {
      af.internalValues[k] = text(internal[k]);
      af.externalValues[k] = text(external[k]);
    }
  }

  QvrFolder* open() {
    QvrFolder* f = nullptr;
    EXPECT_EQ(QvrCs_OpenFolder(h_, "Built", &f).severity, QVR_SEV_OK);
    if (node_ != nullptr) node_->exitFolder = kExitFolder;
    return f;
  }

  // Sets one criterion; the other fields stay empty.
  void set(QvrFolder* f, int field, uint32_t op, const char* v1, const char* v2 = nullptr) {
    values_.emplace_back(v1 != nullptr ? v1 : "");
    values_.emplace_back(v2 != nullptr ? v2 : "");
    keep_.push_back(std::vector<char>(values_[values_.size() - 2].begin(), values_[values_.size() - 2].end()));
    keep_.back().push_back('\0');
    keep_.push_back(std::vector<char>(values_.back().begin(), values_.back().end()));
    keep_.back().push_back('\0');
    QvrCriterion& c = f->criteria[field];
    c.op = op;
    c.value1 = keep_[keep_.size() - 2].data();
    c.value2 = keep_.back().data();
  }
  void clearAll(QvrFolder* f) {
    for (int i = 0; i < f->fieldCount; ++i) {
      f->criteria[i].op = QVR_OP_EQ;
      f->criteria[i].value1 = nullptr;
      f->criteria[i].value2 = nullptr;
      f->criteria[i].segment = nullptr;
    }
  }

  // An exit document with the given values of "c<i>" (numbers; texts for 'S').
  QvrExitHit* exitHit(uint32_t number, std::vector<std::pair<int, int64_t>> numbers,
                      std::vector<std::pair<int, const char*>> texts = {}) {
    auto* e = new QvrExitHit{};
    e->docNumber = number;
    // One entry for every field a group of these tests can have; the unused
    // ones name no field.
    e->fields = static_cast<QvrExitHitField*>(std::calloc(10, sizeof(QvrExitHitField)));
    static const char* const kNames[] = {"c0", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
    size_t k = 0;
    for (auto [i, v] : numbers) {
      e->fields[k].name = kNames[i];
      e->fields[k++].value.number = v;
    }
    for (auto [i, t] : texts) {
      e->fields[k].name = kNames[i];
      e->fields[k++].value.text = t;
    }
    owned_.push_back(e);
    return e;
  }

  bool sortHits_ = false;  // set by a fixture before SetUp
  QvrHandle* h_ = nullptr;
  QvrFolderInfo* def_ = nullptr;
  cs::FolderNode* node_ = nullptr;
  std::vector<std::string> values_;
  std::vector<std::vector<char>> keep_;
  std::vector<QvrExitHit*> owned_;
};

inline std::string where(const std::string& condition) {
  return "WHERE " + std::string(80, ' ') + " ( " + condition + " ) ";
}

}  // namespace ostrell::test
