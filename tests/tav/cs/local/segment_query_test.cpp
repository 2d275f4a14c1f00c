// The segments of a local archive: their bookkeeping, the index-row load and
// the folder query over them, on the standard test archive.
#include <cinttypes>
#include <cstring>
#include <fstream>

#include "tav/cs/local/qvrsegment.h"
#include "tav/cs/rt/qvrprof.h"
#include "tests/tav/cs/local/local_fixture.h"

namespace ostrell::test {
namespace {

// Each case runs inside a begun call with the invoices group already read into group_. It adds
// segments made by segment(), loads rows through load(), and checks the outcome two ways: through
// the return codes and hits of the QvrLocal functions, and through the keys those calls leave in
// the archive's index files. Generated rows carry their row number as the locator offset, so a
// list of offsets is enough to tell which rows a query found and in what order.
constexpr int32_t kInvoices = 5001;

// Rows in the form the request layer hands to a load, kept alive for it.
class Rows {
 public:
  // Copies the texts first, because the 'S' cells, the chain and its locators hold bare pointers
  // into this object's own vectors. All of them are sized before any address is taken, and must
  // not grow afterwards. A copied Rows would still point into its source, so hand it on by
  // reference, and keep it alive until the load returns.
  Rows(const QvrAppGroupInfo& g, const std::vector<std::vector<std::string>>& values,
       const std::vector<QvrDocLocator>& locators) {
    const size_t n = values.size();
    texts_ = values;
    cells_.resize(n);
    locators_ = locators;
    chain_.resize(n);
    for (size_t r = 0; r < n; ++r) {
      cells_[r].resize(g.fieldCount);
      for (uint16_t i = 0; i < g.fieldCount; ++i) {
        const char* v = texts_[r][i].c_str();
        QvrValue& c = cells_[r][i];
        switch (g.fields[i].type) {
          // Text is not copied or padded here: the cell points at the string in texts_, at
          // whatever length it was given.
          case 'S': c.s = texts_[r][i].data(); break;
          case 'I': c.i = static_cast<int32_t>(std::strtol(v, nullptr, 10)); break;
          case 'N': c.n = static_cast<int16_t>(std::strtol(v, nullptr, 10)); break;
          case 'B': c.b = std::strtoll(v, nullptr, 10); break;
          case 'D': c.d = std::strtod(v, nullptr); break;
        }
      }
      chain_[r].doc.values = cells_[r].data();
      chain_[r].doc.locator = &locators_[r];
      // Rows are linked in input order and the last one ends the chain with null, so a single row
      // has a null next at once.
      chain_[r].next = r + 1 < n ? &chain_[r + 1] : nullptr;
    }
  }
  // With no rows there is no first element to point at, so the load gets a null chain together
  // with a row count of 0.
  const QvrDocChain* chain() const { return chain_.empty() ? nullptr : chain_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(chain_.size()); }

 private:
  std::vector<std::vector<std::string>> texts_;
  std::vector<std::vector<QvrValue>> cells_;
  std::vector<QvrDocLocator> locators_;
  std::vector<QvrDocChain> chain_;
};

QvrDocLocator locator(const archive::Locator& l) {
  QvrDocLocator out{};
  // The struct starts zeroed and at most size - 1 characters are copied, so a longer object name
  // is cut but still terminated.
  std::strncpy(out.objName, l.objectName.c_str(), sizeof out.objName - 1);
  out.off = l.offset;
  out.len = l.length;
  out.compOff = l.compOffset;
  out.compLen = l.compLength;
  out.annot = l.noteFlag;
  out.compType = l.comp;
  out.rid = l.rid;
  out.priNid = static_cast<uint16_t>(l.priNid);
  out.secNid = static_cast<uint16_t>(l.secNid);
  return out;
}

class SegmentQueryTest : public LocalArchiveTest {
 protected:
  // The order matters: the base class prepares the archive, begin() gives the session a call to
  // work in, and only then can the group be read into group_.
  void SetUp() override {
    LocalArchiveTest::SetUp();
    begin();
    ASSERT_EQ(QvrLocal_GetAppGroup(*session_, kInvoices, &group_), QVR_RC_OK);
  }
  // Releases what the group read allocated before the base class tears the archive down. Strings a
  // test puts into group_ itself are released here too if still set, so they must come from the
  // heap.
  void TearDown() override {
    QvrXdr_Free(QvrXdr_AppGroupInfo, &group_);
    LocalArchiveTest::TearDown();
  }

  // Zeroes the whole struct before filling it, which terminates the name and lets a test compare
  // segments byte by byte. The defaults describe an open segment (closed date 0) for 100 to 200
  // with no rows yet and room for 10000.
  static QvrSegmentInfo segment(const char* name, int64_t start = 100, int64_t stop = 200, int64_t closed = 0,
                                uint32_t maxRows = 10000, uint32_t insRows = 0) {
    QvrSegmentInfo s{};
    s.agid = kInvoices;
    std::strncpy(s.name, name, sizeof s.name - 1);
    s.startDate = start;
    s.stopDate = stop;
    s.postDate = 5;
    s.closedDate = closed;
    s.lastUpdate = 6;
    s.mask = 1;
    s.insRows = insRows;
    s.maxRows = maxRows;
    return s;
  }

  // The invoices of the standard archive (values and finished locators).
  Rows invoiceRows() const {
    std::vector<std::vector<std::string>> values;
    std::vector<QvrDocLocator> locs;
    for (const auto& d : builder_->model().documents) {
      // The model also describes documents of other groups, whose values would not fit the fields
      // of group_. Values and locators are pushed in pairs, so index r means the same document in
      // both.
      if (d.agid != kInvoices) continue;
      values.push_back(d.values);
      locs.push_back(locator(d.locator));
    }
    return Rows(group_, values, locs);
  }

  // Generated invoices: account A-<i mod 7>, customer 1000 + i mod 5, amount i / 4, date 19000 + i mod 3.
  Rows generatedRows(int count, int from = 0) const {
    std::vector<std::vector<std::string>> values;
    std::vector<QvrDocLocator> locs;
    for (int i = from; i < from + count; ++i) {
      // For i = 8 this gives account A-1, customer 1003, amount 2.0 and date 19002. The fifth
      // value starts at 2^36, so it is cut short if anything on the way handles it as 32 bits.
      values.push_back({"A-" + std::to_string(i % 7), std::to_string(1000 + i % 5), std::to_string(i / 4.0),
                        std::to_string(19000 + i % 3), std::to_string((int64_t{1} << 36) + i), "INVTXT"});
      QvrDocLocator l{};
      std::snprintf(l.objName, sizeof l.objName, "%s", (std::to_string(i) + "FAA").c_str());
      // The offset repeats i, so a test can work back from a hit to its values: customer is 1000 +
      // off % 5.
      l.off = static_cast<uint32_t>(i);
      locs.push_back(l);
    }
    return Rows(group_, values, locs);
  }

  std::string segValue(const char* section, const char* key) const {
    char out[256];
    // The default is empty, so a missing key and a key with no value both come back as "".
    QvrProf_GetString(section, key, "", out, sizeof out, (root_ + "/index/AAA.seg").c_str());
    return out;
  }
  std::string tableValue(const char* table, const char* section, const char* key) const {
    char out[256];
    QvrProf_GetString(section, key, "", out, sizeof out, this->table(table).c_str());
    return out;
  }

  // The locator offsets of every hit, with the query's last code.
  std::vector<uint32_t> query(const std::vector<QvrSegmentInfo>& segs, const char* where, QvrReqRc* last = nullptr) {
    // Runs the query to its end. One hit record is reused from step to step and freed once after
    // the loop, whichever code stopped it. That code goes to last: QVR_RC_NOT_FOUND means the hits
    // simply ran out, anything else is an error.
    std::vector<uint32_t> offs;
    QvrDocRecord* hit = nullptr;
    QvrReqRc rc = QvrLocal_Query(*session_, &group_, segs.data(), static_cast<uint32_t>(segs.size()), where, &hit);
    while (rc == QVR_RC_OK) {
      offs.push_back(hit->locator->off);
      rc = QvrLocal_QueryNext(*session_, &group_, &hit);
    }
    QvrXdr_FreeHitRecord(&group_, &hit);
    if (last != nullptr) *last = rc;
    return offs;
  }

  QvrReqRc load(QvrSegmentInfo& s, const Rows& rows, uint32_t* loaded = nullptr) {
    // Starts at 0 so that a load that fails before setting the count reports no rows.
    uint32_t n = 0;
    QvrReqRc rc = QvrLocal_LoadRows(*session_, &group_, &s, rows.chain(), nullptr, 0, rows.size(), &n);
    if (loaded != nullptr) *loaded = n;
    return rc;
  }

  QvrAppGroupInfo group_{};
};

TEST_F(SegmentQueryTest, SegmentsAreAddedOnceAndListedBySelection) {
  QvrSegmentInfo s1 = segment("S1", 100, 200, 19000), s2 = segment("S2", 300, 400);
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s1), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s2), QVR_RC_OK);
  EXPECT_EQ(tableValue("seg", "5001", "SEGMENTS"), "S1,S2");
  EXPECT_EQ(tableValue("seg", "5001", "AGID_NAME"), "AAA");
  // Segment names are compared without regard to case, so "s1" counts as the S1 already there.
  QvrSegmentInfo again = segment("s1");
  EXPECT_EQ(QvrLocal_AddSegment(*session_, &group_, &again), QVR_RC_FAILURE);
  // SEGMENTS is a comma-separated list, in which this name would read as two segments.
  QvrSegmentInfo bad = segment("A,B");
  EXPECT_EQ(QvrLocal_AddSegment(*session_, &group_, &bad), QVR_RC_FAILURE);

  QvrSegmentInfo read{};
  ASSERT_EQ(QvrLocal_ReadSegment(kInvoices, "S2", &read), QVR_RC_OK);
  // Compares every byte, including those behind the name's terminator, which works because both
  // structs were zeroed before they were filled.
  EXPECT_EQ(std::memcmp(&read, &s2, sizeof read), 0);

  // Walks a listing like a query: the first call sets the selection and yields the first segment,
  // and each further call overwrites s with the next until the code is no longer QVR_RC_OK. Zero
  // dates, a null name and mode 0 select nothing out, so both segments are listed.
  auto names = [&](int64_t closedBefore, int64_t start, int64_t end, const char* name, int mode, QvrReqRc* last) {
    std::vector<std::string> out;
    QvrSegmentInfo s{};
    QvrReqRc rc = QvrLocal_ListSegments(*session_, kInvoices, closedBefore, start, end, name, mode, &s);
    while (rc == QVR_RC_OK) {
      out.emplace_back(s.name);
      rc = QvrLocal_NextSegment(*session_, &s);
    }
    *last = rc;
    return out;
  };
  using N = std::vector<std::string>;
  QvrReqRc last = 0;
  EXPECT_EQ(names(0, 0, 0, nullptr, 0, &last), (N{"S1", "S2"}));
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // S1 is closed: there is no open segment to load into.
  EXPECT_EQ(names(0, 0, 0, nullptr, -3, &last), N{});
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // Starts at 9 so the check for 0 proves that the call sets the count even when it finds no
  // segment.
  uint32_t granted = 9;
  EXPECT_EQ(QvrLocal_FillSegment(*session_, kInvoices, 10, &granted, &read), QVR_RC_NOT_FOUND);
  EXPECT_EQ(granted, 0u);
  EXPECT_EQ(names(0, 0, 0, "s2", 0, &last), N{"S2"});
  // S1 was closed at 19000, before 20000. S2 has closed date 0, which means not closed rather than
  // closed long ago, so it is left out.
  EXPECT_EQ(names(20000, 0, 0, nullptr, 0, &last), N{"S1"});
  EXPECT_EQ(names(0, 150, 150, nullptr, 0, &last), N{"S1"});
  // Overlap is enough: 150 lies in S1 (100 to 200) and 350 in S2 (300 to 400). The range 250 to
  // 260 further down falls in the gap between them.
  EXPECT_EQ(names(0, 150, 350, nullptr, 0, &last), (N{"S1", "S2"}));
  EXPECT_EQ(names(0, 50, 500, nullptr, 0, &last), (N{"S1", "S2"}));  // both lie within
  EXPECT_EQ(names(0, 250, 260, nullptr, 0, &last), N{});
  EXPECT_EQ(names(0, 350, 350, "S1", 0, &last), (N{"S1", "S2"}));  // the name or the date
  QvrSegmentInfo none{};
  EXPECT_EQ(QvrLocal_ListSegments(*session_, 5002, 0, 0, 0, nullptr, 0, &none), QVR_RC_NOT_FOUND);
}

TEST_F(SegmentQueryTest, FillingGrantsWhatTheOpenSegmentHasRoomFor) {
  QvrSegmentInfo s = segment("S1", 100, 200, 0, 1000, 990);
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s), QVR_RC_OK);
  QvrSegmentInfo out{};
  uint32_t granted = 0;
  // Asking for 50 grants 10, as 1000 - 990 rows are free. The grant is booked at once, in the
  // returned segment and in the file, before any row is loaded.
  ASSERT_EQ(QvrLocal_FillSegment(*session_, kInvoices, 50, &granted, &out), QVR_RC_OK);
  EXPECT_EQ(granted, 10u);
  EXPECT_EQ(out.insRows, 1000u);
  EXPECT_EQ(segValue("S1", "INS_ROWS"), "1000");
  EXPECT_EQ(segValue("S1", "MOD_ROWS"), "1000");
  // A full segment still answers QVR_RC_OK with 0 granted, so a caller has to look at the count
  // and not just at the code.
  ASSERT_EQ(QvrLocal_FillSegment(*session_, kInvoices, 50, &granted, &out), QVR_RC_OK);
  EXPECT_EQ(granted, 0u);
}

TEST_F(SegmentQueryTest, UpdatesWriteOnlyWhatChanged) {
  QvrSegmentInfo s = segment("S1", 100, 200);
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s), QVR_RC_OK);
  QvrSegmentInfo u = s;
  u.startDate = 150;  // later than stored: kept
  u.stopDate = 250;
  u.mask = 3;
  u.lastUpdate = 777;
  // The three counts are inserted, updated and deleted rows. They are added to the stored ones,
  // and modRows takes their sum: 0 + 2 + 1 = 3. The date range only widens, so stop moves from 200
  // to 250 while start stays at 100.
  ASSERT_EQ(QvrLocal_UpdateSegment(*session_, &u, 0, 2, 1), QVR_RC_OK);
  QvrSegmentInfo read{};
  ASSERT_EQ(QvrLocal_ReadSegment(kInvoices, "S1", &read), QVR_RC_OK);
  EXPECT_EQ(read.startDate, 100);
  EXPECT_EQ(read.stopDate, 250);
  EXPECT_EQ(read.mask, 3u);
  EXPECT_EQ(read.insRows, 0u);
  EXPECT_EQ(read.updRows, 2u);
  EXPECT_EQ(read.delRows, 1u);
  EXPECT_EQ(read.modRows, 3u);
  EXPECT_EQ(read.lastUpdate, 777);
  // Nothing changed: LAST_UPDATE stays.
  read.lastUpdate = 888;
  ASSERT_EQ(QvrLocal_UpdateSegment(*session_, &read, 0, 0, 0), QVR_RC_OK);
  EXPECT_EQ(segValue("S1", "LAST_UPDATE"), "777");
  QvrSegmentInfo missing = segment("NOPE");
  EXPECT_EQ(QvrLocal_UpdateSegment(*session_, &missing, 1, 0, 0), QVR_RC_FAILURE);
}

TEST_F(SegmentQueryTest, LoadNumbersTheFilesAndTheQueryFindsTheRows) {
  QvrSegmentInfo s = segment("AAA1");
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s), QVR_RC_OK);
  Rows rows = invoiceRows();
  ASSERT_EQ(rows.size(), 3u);
  uint32_t loaded = 0;
  ASSERT_EQ(load(s, rows, &loaded), QVR_RC_OK);
  EXPECT_EQ(loaded, 3u);
  EXPECT_EQ(segValue("AAA1", "INDEX_FILE"), "1");
  EXPECT_EQ(segValue("AAA1", "SEGMENT"), "1");
  // COUNT is the next file number to hand out, not the number of files: 2 after file 1 was taken,
  // 3 once a second segment has taken file 2.
  EXPECT_EQ(segValue("INDEXES", "COUNT"), "2");
  EXPECT_EQ(segValue("AAA1", "VERSION"), "4");
  EXPECT_EQ(segValue("AAA1", "TOTAL_ROWS"), "3");
  EXPECT_TRUE(std::filesystem::exists(root_ + "/index/AAA/00000001.dat"));

  QvrDocRecord* hit = nullptr;
  // Two invoices have customer 1001; the amount condition leaves only the third document, so the
  // next step must report the end.
  ASSERT_EQ(QvrLocal_Query(*session_, &group_, &s, 1, "WHERE ( CUSTNO = 1001 ) AND ( AMOUNT >= 40 )", &hit),
            QVR_RC_OK);
  const auto& doc = builder_->model().documents[2];
  // Text comes back padded with blanks to the width of its field, here 12 characters, although it
  // was loaded without padding.
  EXPECT_STREQ(hit->values[0].s, "A-1001      ");
  EXPECT_EQ(hit->values[1].i, 1001);
  EXPECT_DOUBLE_EQ(hit->values[2].d, 40.0);
  EXPECT_EQ(hit->values[3].n, 19002);
  EXPECT_EQ(hit->values[4].b, 1641772800);
  EXPECT_STREQ(hit->values[5].s, "INVPDF  ");
  EXPECT_STREQ(hit->locator->objName, doc.locator.objectName.c_str());
  EXPECT_EQ(hit->locator->compLen, doc.locator.compLength);
  EXPECT_STREQ(hit->docText, "AAA1");
  EXPECT_EQ(QvrLocal_QueryNext(*session_, &group_, &hit), QVR_RC_NOT_FOUND);
  QvrXdr_FreeHitRecord(&group_, &hit);

  QvrReqRc last = 0;
  EXPECT_EQ(query({s}, "CUSTNO = 1001", &last).size(), 2u);
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  EXPECT_TRUE(query({s}, "CUSTNO = 4711", &last).empty());
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
  // The call overwrites the start and stop dates with the lowest and highest value of the field,
  // so it works on a copy and s keeps its own dates.
  QvrSegmentInfo range = s;
  ASSERT_EQ(QvrLocal_GetSegmentRange(*session_, &range, "INVDATE"), QVR_RC_OK);
  EXPECT_EQ(range.startDate, 19000);
  EXPECT_EQ(range.stopDate, 19002);
  EXPECT_EQ(QvrLocal_GetSegmentRange(*session_, &range, "ACCOUNT"), QVR_RC_FAILURE);
  // Field names must match in case, unlike segment names.
  EXPECT_EQ(QvrLocal_GetSegmentRange(*session_, &range, "invdate"), QVR_RC_FAILURE);
}

TEST_F(SegmentQueryTest, TheRestrictionHoldsWhateverTheTextSays) {
  QvrSegmentInfo s = segment("AAA1");
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s), QVR_RC_OK);
  ASSERT_EQ(load(s, generatedRows(50)), QVR_RC_OK);
  const auto all = query({s}, "");
  ASSERT_EQ(all.size(), 50u);
  // The 50 rows spread evenly over customers 1000 to 1004, ten each, so this restriction leaves 20
  // rows within reach.
  group_.perm.qRestrict = strdup("CUSTNO < 1002");
  // Each text would reach further if it were merely appended to the restriction, since OR binds
  // more loosely than AND. In the last one the doubled quotes stand for quotes inside a single
  // literal, so its OR is data and not an operator.
  for (const char* text : {"", "CUSTNO = 1001 OR CUSTNO = 1003", "CUSTNO > 0 OR ACCOUNT = 'A-1'",
                           "ACCOUNT = 'x'' OR CUSTNO > ''0'"}) {
    for (uint32_t off : query({s}, text)) EXPECT_LT(1000 + off % 5, 1002u) << text;
  }
  // Of the 20 rows asked for, the ten of customer 1003 are held back and the ten of 1001 remain.
  EXPECT_EQ(query({s}, "CUSTNO = 1001 OR CUSTNO = 1003").size(), 10u);
  std::free(group_.perm.qRestrict);
  // Not freed in this test: it stays in group_ and goes with it in TearDown.
  group_.perm.qRestrict = strdup("CUSTNO < 'unclosed");
  QvrReqRc last = 0;
  EXPECT_TRUE(query({s}, "", &last).empty());
  EXPECT_EQ(last, QVR_RC_FAILURE);  // a restriction that cannot be read admits nothing
  EXPECT_TRUE(query({s}, "CUSTNO = (", &last).empty());
  EXPECT_EQ(last, QVR_RC_FAILURE);
}

TEST_F(SegmentQueryTest, AQueryWalksItsSegmentsInOrderAndSeesLaterLoads) {
  QvrSegmentInfo a = segment("AAA1"), b = segment("AAA2");
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &a), QVR_RC_OK);
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &b), QVR_RC_OK);
  ASSERT_EQ(load(a, generatedRows(10, 0)), QVR_RC_OK);
  ASSERT_EQ(load(b, generatedRows(10, 100)), QVR_RC_OK);
  EXPECT_EQ(segValue("AAA2", "INDEX_FILE"), "2");
  EXPECT_EQ(segValue("INDEXES", "COUNT"), "3");
  // Hits follow the order of the segments passed in, not that of their names or loads: AAA2 gives
  // 100 and 105 before AAA1 gives 0 and 5.
  auto offs = query({b, a}, "CUSTNO = 1000");
  EXPECT_EQ(offs, (std::vector<uint32_t>{100, 105, 0, 5}));
  // The walk of the running call's query, started over with another text.
  QvrDocRecord* hit = nullptr;
  // The vector is gone at the end of this statement while the walk goes on below, so the query may
  // not rely on the caller's array after it returns.
  ASSERT_EQ(QvrLocal_Query(*session_, &group_, std::vector<QvrSegmentInfo>{b, a}.data(), 2, "CUSTNO = 1000", &hit),
            QVR_RC_OK);
  // A text starts again at the first segment, and null continues from the last hit. Customer 1004
  // has the offsets 104 and 109 in AAA2, then 4 in AAA1, so the third step also crosses into the
  // next segment.
  ASSERT_EQ(QvrLocal_QuerySegments("CUSTNO = 1004", &hit), QVR_RC_OK);
  EXPECT_EQ(hit->locator->off, 104u);
  ASSERT_EQ(QvrLocal_QuerySegments(nullptr, &hit), QVR_RC_OK);
  EXPECT_EQ(hit->locator->off, 109u);
  ASSERT_EQ(QvrLocal_QuerySegments(nullptr, &hit), QVR_RC_OK);
  EXPECT_EQ(hit->locator->off, 4u);
  QvrXdr_FreeHitRecord(&group_, &hit);
  // The segments stay open in the cache; a load after that shows in the next query.
  ASSERT_EQ(load(a, generatedRows(10, 10)), QVR_RC_OK);
  EXPECT_EQ(query({a}, "CUSTNO = 1000"), (std::vector<uint32_t>{0, 5, 10, 15}));
  // A cancel between hits.
  ASSERT_EQ(QvrLocal_Query(*session_, &group_, &a, 1, "", &hit), QVR_RC_OK);
  QvrLocal_SetCancel(*session_, 1);
  EXPECT_EQ(QvrLocal_QueryNext(*session_, &group_, &hit), QVR_RC_CANCELLED);
  QvrLocal_SetCancel(*session_, 0);
  // A cancelled step leaves the record of the earlier hit with the caller, who still has to free
  // it.
  QvrXdr_FreeHitRecord(&group_, &hit);
}

TEST_F(SegmentQueryTest, SegmentsThatCannotBeOpenedAreReportedByKind) {
  QvrSegmentInfo s = segment("AAA1");
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s), QVR_RC_OK);
  ASSERT_EQ(load(s, generatedRows(5)), QVR_RC_OK);
  // The load wrote version 4; any query that opens the segment now meets a level it does not
  // support, which is told apart from a segment that does not exist.
  QvrProf_WriteString("AAA1", "VERSION", "3", (root_ + "/index/AAA.seg").c_str());
  QvrReqRc last = 0;
  query({s}, "", &last);
  EXPECT_EQ(last, QVR_RC_LEVEL_NOT_SUPPORTED);
  QvrSegmentInfo missing = segment("AAA9");
  query({missing}, "", &last);
  EXPECT_EQ(last, QVR_RC_FAILURE);
  // No segments at all is an empty result, not an error.
  query({}, "", &last);
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
}

TEST_F(SegmentQueryTest, TheCacheOfOpenSegmentsHoldsTwoHundredFiftySix) {
  QvrSegmentInfo s = segment("AAA0");
  ASSERT_EQ(QvrLocal_AddSegment(*session_, &group_, &s), QVR_RC_OK);
  ASSERT_EQ(load(s, generatedRows(3)), QVR_RC_OK);
  // More sections describing the same files: each is a segment of its own to the cache.
  std::string sections;
  // Together with AAA0 this makes 257 sections, one more than the cache holds.
  for (int i = 1; i <= 256; ++i) {
    sections += "[AAA" + std::to_string(i) + "]\n";
    // Copying INDEX_FILE is what makes every section share the files of AAA0, so no further loads
    // are needed. The numbered keys describe the six fields.
    for (const char* key : {"INDEX_FILE", "VERSION", "TOTAL_ROWS", "DATA_OFFSET", "BLOCK_MULTIPLIER", "0", "1", "2",
                            "3", "4", "5"}) {
      sections += std::string(key) + "=" + segValue("AAA0", key) + "\n";
    }
  }
  // The stream is a temporary, closed and flushed at the end of the statement, so the sections are
  // on disk before the first query reads them.
  std::ofstream(root_ + "/index/AAA.seg", std::ios::app) << sections;
  for (int i = 0; i < 256; ++i) {
    QvrSegmentInfo si = segment(("AAA" + std::to_string(i)).c_str());
    ASSERT_EQ(query({si}, "").size(), 3u) << i;
  }
  // AAA0 to AAA255 fill all 256 places. A further segment is refused instead of pushing out an
  // older one.
  QvrSegmentInfo over = segment("AAA256");
  QvrReqRc last = 0;
  query({over}, "", &last);
  EXPECT_EQ(last, QVR_RC_NO_MEMORY);
  EXPECT_EQ(query({segment("AAA7")}, "").size(), 3u);  // cached ones still serve
  // Closing the archive empties the cache.
  QvrLocal_EndCall(*session_, QVR_RC_OK);
  // The call was ended by hand just above, so the fixture's flag has to follow.
  inCall_ = false;
  ASSERT_EQ(QvrLocal_Close(*session_), QVR_RC_OK);
  begin();
  // The segment refused before now opens, so it was the full cache that kept it out and not its
  // description.
  EXPECT_EQ(query({over}, "", &last).size(), 3u);
  EXPECT_EQ(last, QVR_RC_NOT_FOUND);
}

}  // namespace
}  // namespace ostrell::test
