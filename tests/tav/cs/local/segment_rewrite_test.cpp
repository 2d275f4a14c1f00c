// The rewrite of one row of a segment: the row is found by its old values
// again only under its new ones, the other rows and the files stay as they
// were, refusals change nothing, and a failure after the first write puts
// back the old record and keys wherever it happens.
#include <fstream>
#include <functional>
#include <sstream>

#include "tav/cs/local/qvrsegment.h"
#include "tests/tav/cs/local/segment_fixture.h"

namespace ostrell::test {
namespace {

using V = std::vector<int64_t>;

std::string fileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// A new document record: a copy of a hit with its own values and texts.
struct NewDoc {
  NewDoc(const QvrAppGroupInfo& g, const QvrDocRecord& from) : values(from.values, from.values + g.fieldCount) {
    texts.resize(g.fieldCount);
    locator = *from.locator;
    locator.objText = nullptr;
    for (uint16_t i = 0; i < g.fieldCount; ++i) {
      if (g.fields[i].type == 'S') setText(i, from.values[i].s);
    }
    doc = from;
    doc.values = values.data();
    doc.locator = &locator;
  }
  void setText(size_t i, const char* text) {
    texts[i] = text;
    values[i].s = texts[i].data();
  }
  std::vector<QvrValue> values;
  std::vector<std::string> texts;
  QvrDocLocator locator{};
  QvrDocRecord doc{};
};

class SegmentRewriteTest : public ::testing::Test, public SegmentFixture {
 protected:
  // name, num, amount, day (the segment-date field), big.
  SegmentRewriteTest()
      : SegmentFixture({{"NAME", 'S', 10}, {"NUM", 'I'}, {"AMT", 'D'}, {"DAY", 'N', 0, 0x04}, {"BIG", 'B'}}) {}

  void SetUp() override {
    std::vector<RowValues> rows;
    for (int i = 0; i < 20; ++i) {
      rows.push_back({{"n" + std::to_string(i % 5)}, {"", i}, {"", 0, i * 1.5}, {"", 100 + i % 3},
                      {"", (int64_t{1} << 40) + i}});
    }
    ASSERT_EQ(load(rows), 0);
    ASSERT_EQ(open(), 0);
  }

  // The hit of row `num`; freed with the test.
  const QvrDocRecord& hitOf(int num) {
    QvrDocRecord* hit = firstHit("NUM = " + std::to_string(num));
    EXPECT_NE(hit, nullptr);
    hits_.push_back(hit);
    return *hit;
  }
  void TearDown() override {
    for (QvrDocRecord*& h : hits_) QvrXdr_FreeHitRecord(&group_, &h);
  }

  int rewrite(const QvrDocRecord* oldDoc, const QvrDocRecord* newDoc, const char* segment = "SEG1") {
    return local::QvrSeg_RewriteRow(env_, &group_, segment, oldDoc, newDoc);
  }

  // What a rewrite must leave alone when it fails: the records, the
  // description and what the searches find.
  std::string state() {
    std::string s = std::to_string(std::hash<std::string>{}(fileText(dataFile()))) + "|" + fileText(segFile());
    for (const char* where : {"NUM = 7", "NUM = 700", "NAME = 'n2'", "NAME = 'renamed'", "AMT < 0", "DAY = 200",
                              "NUM >= 0"}) {
      auto rows = search(where);
      s += "|" + std::string(where) + ":";
      for (int64_t r : rows.value_or(V{-2})) s += std::to_string(r) + ",";
    }
    return s;
  }

  std::vector<QvrDocRecord*> hits_;
};

TEST_F(SegmentRewriteTest, TheRowIsFoundByItsNewValuesAndTheOthersStayAsTheyWere) {
  const std::string dataBefore = fileText(dataFile());
  const QvrDocRecord& old = hitOf(7);
  NewDoc fresh(group_, old);
  fresh.setText(0, "renamed");
  fresh.values[1].i = 700;
  fresh.values[2].d = -2.5;
  fresh.values[3].n = 200;
  fresh.locator.annot = 'Y';  // the row keeps its locator
  ASSERT_EQ(rewrite(&old, &fresh.doc), 0);

  // The open segment sees the rewrite at its next search.
  EXPECT_EQ(search("NUM = 7"), V{});
  EXPECT_EQ(search("NUM = 700"), V{7});
  EXPECT_EQ(search("NAME = 'renamed'"), V{7});
  EXPECT_EQ(search("NAME = 'n2'"), (V{2, 12, 17}));
  EXPECT_EQ(search("AMT < 0"), V{7});
  EXPECT_EQ(search("DAY = 200"), V{7});
  EXPECT_EQ(search("DAY = 101"), (V{1, 4, 10, 13, 16, 19}));
  EXPECT_EQ(search("NUM >= 0").value().size(), 20u);
  QvrDocRecord* again = firstHit("NUM = 700");
  ASSERT_NE(again, nullptr);
  EXPECT_STREQ(again->values[0].s, "renamed   ");
  EXPECT_EQ(again->values[4].b, (int64_t{1} << 40) + 7);
  EXPECT_EQ(again->locator->annot, 'N');
  EXPECT_STREQ(again->locator->objName, "OBJ000007");
  QvrXdr_FreeHitRecord(&group_, &again);

  // Only the row's record changed, and only in its cells.
  const std::string dataAfter = fileText(dataFile());
  ASSERT_EQ(dataAfter.size(), dataBefore.size());
  const size_t length = std::stoul(read("DATA_OFFSET"));
  const size_t at = (7 + std::stoul(read("BLOCK_MULTIPLIER"))) * length;
  EXPECT_EQ(dataAfter.substr(0, at + 42), dataBefore.substr(0, at + 42));
  EXPECT_NE(dataAfter.substr(at, length), dataBefore.substr(at, length));
  EXPECT_EQ(dataAfter.substr(at + length), dataBefore.substr(at + length));
  // The fields' ranges follow the new values.
  EXPECT_EQ(read("1"), "73,4,0,700");
  EXPECT_EQ(read("2"), "68,8,'-2.500000','28.500000'");
  EXPECT_EQ(read("3"), "78,2,100,200");
  EXPECT_EQ(read("TOTAL_ROWS"), "20");

  // The old record no longer names a row; the new one does, and a rewrite to the same values changes nothing.
  EXPECT_EQ(rewrite(&old, &fresh.doc), QVR_RC_NOT_FOUND);
  const std::string settled = state();
  EXPECT_EQ(rewrite(&fresh.doc, &fresh.doc), 0);
  EXPECT_EQ(state(), settled);
}

TEST_F(SegmentRewriteTest, RefusalsChangeNothing) {
  const QvrDocRecord& old = hitOf(7);
  // A duplicate of row 12 (same locator, same values) as row 20.
  const QvrDocRecord& twelve = hitOf(12);
  QvrDocChain dup{};
  dup.doc = twelve;
  uint32_t added = 0;
  ASSERT_EQ(local::QvrSeg_AddRows(env_, &group_, &segment_, &dup, nullptr, 0, 1, &added), 0);
  write("TOTAL_ROWS", "21");
  ASSERT_EQ(open(), 0);

  NewDoc tooLong(group_, old);
  tooLong.setText(0, "renamed    x");  // 12 characters in a field of 10
  NewDoc noValues(group_, old);
  noValues.doc.values = nullptr;
  NewDoc elsewhere(group_, old);
  std::strcpy(elsewhere.locator.objName, "OBJ999999");
  NewDoc stale(group_, old);
  stale.values[1].i = 8;  // row 7's locator, another row's value
  NewDoc fresh(group_, old);
  fresh.values[1].i = 700;
  struct Case {
    const char* what;
    const QvrDocRecord* oldDoc;
    const QvrDocRecord* newDoc;
    const char* segment;
    int rc;
  } cases[] = {
      {"a text longer than its field", &old, &tooLong.doc, "SEG1", QVR_RC_ENCODING},
      {"a new record without values", &old, &noValues.doc, "SEG1", QVR_RC_ENCODING},
      {"an old record without values", &noValues.doc, &fresh.doc, "SEG1", QVR_RC_ENCODING},
      {"a document of another object", &elsewhere.doc, &fresh.doc, "SEG1", QVR_RC_NOT_FOUND},
      {"old values the row does not hold", &stale.doc, &fresh.doc, "SEG1", QVR_RC_NOT_FOUND},
      {"a row found twice", &twelve, &fresh.doc, "SEG1", QVR_RC_FAILURE},
      {"a segment that is not there", &old, &fresh.doc, "SEG9", QVR_RC_FAILURE},
  };
  const std::string before = state();
  for (const Case& c : cases) {
    EXPECT_EQ(rewrite(c.oldDoc, c.newDoc, c.segment), c.rc) << c.what;
    EXPECT_EQ(state(), before) << c.what;
  }
  write("VERSION", "3");
  EXPECT_EQ(rewrite(&old, &fresh.doc), QVR_RC_LEVEL_NOT_SUPPORTED);
  write("VERSION", "4");
  EXPECT_EQ(state(), before);

  // Blanks past the field are its padding: such a text fits.
  NewDoc padded(group_, old);
  padded.setText(0, "renamed      ");
  EXPECT_EQ(rewrite(&old, &padded.doc), 0);
  EXPECT_EQ(search("NAME = 'renamed'"), V{7});
}

// The keyed-file library with one entry failing once, at its n-th call (and
// for closes only for the file number asked for); the call still happens
// for a close, as when a sync fails after the commit.
struct Fault {
  static inline QvrKfApi real{};
  static inline const char* entry = "";
  static inline int failAt = 0;
  static inline int calls = 0;
  static inline int16_t closeFile = -1;

  static bool fires(const char* name) { return std::strcmp(entry, name) == 0 && ++calls == failAt; }
  static int16_t removeKey(QvrKfSet* s, int16_t f, const void* v, uint32_t p, int16_t r) {
    return fires("removeKey") ? int16_t{QVRKF_ERR_INDEX} : real.removeKey(s, f, v, p, r);
  }
  static int16_t addKey(QvrKfSet* s, int16_t f, const void* v, uint32_t p, int16_t r) {
    return fires("addKey") ? int16_t{QVRKF_ERR_INDEX} : real.addKey(s, f, v, p, r);
  }
  static int16_t writeRecord(QvrKfSet* s, int16_t f, uint32_t p, const void* rec) {
    return fires("writeRecord") ? int16_t{QVRKF_ERR_WRITE} : real.writeRecord(s, f, p, rec);
  }
  static int16_t close(QvrKfSet* s, int16_t f, int16_t r) {
    const int16_t code = real.close(s, f, r);
    if (f == closeFile && fires("close")) return f == 0 ? QVRKF_ERR_CLOSE_INDEX : QVRKF_ERR_CLOSE_WRITE;
    return code;
  }
};

TEST_F(SegmentRewriteTest, AFailureAfterTheFirstWritePutsBackTheOldRowAndKeys) {
  const QvrDocRecord& old = hitOf(7);
  NewDoc fresh(group_, old);
  fresh.setText(0, "renamed");
  fresh.values[1].i = 700;
  fresh.values[2].d = -2.5;
  fresh.values[3].n = 200;

  Fault::real = kf_;
  QvrKfApi faulty = kf_;
  faulty.removeKey = &Fault::removeKey;
  faulty.addKey = &Fault::addKey;
  faulty.writeRecord = &Fault::writeRecord;
  faulty.close = &Fault::close;
  local::SegmentEnv env = env_;
  env.kf = &faulty;
  const int16_t dataFileNo = 5;
  struct Case {
    const char* entry;
    int failAt;
    int16_t closeFile;
    const char* what;
  } cases[] = {
      {"removeKey", 1, -1, "the first old key"},
      {"removeKey", 3, -1, "an old key after two fields were rewritten"},
      {"addKey", 2, -1, "a new key after one field was rewritten"},
      {"writeRecord", 1, -1, "the record, after every key"},
      {"close", 1, dataFileNo, "the data file's sync"},
      {"close", 1, 0, "the index file's commit, after it committed"},
  };
  const std::string before = state();
  for (const Case& c : cases) {
    Fault::entry = c.entry;
    Fault::failAt = c.failAt;
    Fault::calls = 0;
    Fault::closeFile = c.closeFile;
    EXPECT_EQ(local::QvrSeg_RewriteRow(env, &group_, "SEG1", &old, &fresh.doc), QVR_RC_FAILURE) << c.what;
    EXPECT_EQ(Fault::calls >= c.failAt, true) << c.what << ": the fault was not reached";
    EXPECT_EQ(state(), before) << c.what;
  }
  Fault::entry = "";
  ASSERT_EQ(local::QvrSeg_RewriteRow(env, &group_, "SEG1", &old, &fresh.doc), 0);
  EXPECT_EQ(search("NUM = 700"), V{7});
  EXPECT_EQ(search("NUM = 7"), V{});
}

}  // namespace
}  // namespace ostrell::test
