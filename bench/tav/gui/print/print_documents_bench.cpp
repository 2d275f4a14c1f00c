// The print dialog's choice of the documents of the chosen hits (each
// document printed once however many of its hits are chosen) over 10,000,
// 20,000 and 500,000 hits, a quarter of them further hits of a document
// chosen before, as a select-all of a long hit list gives: GuiDocumentSet
// against comparing each hit with every document taken before it (what the
// dialog did, run up to 20,000 hits), median of three. Goal: 500,000 hits
// within a second. The hits are made in memory; no window is shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench/support/bench_run.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/print/print_hits.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// count hits of count * 3 / 4 documents in two groups, the further hits of
// a document spread among the others.
struct Hits {
  explicit Hits(int count) : locators(static_cast<size_t>(count)), docs(static_cast<size_t>(count)),
                             hits(static_cast<size_t>(count)) {
    groups[0].agid = 5001;
    groups[1].agid = 5002;
    const int documents = count * 3 / 4;
    for (int i = 0; i < count; ++i) {
      const int document = i < documents ? i : static_cast<int>(int64_t{i} * 7919 % documents);
      QvrDocLocator& at = locators[static_cast<size_t>(i)];
      std::snprintf(at.objName, sizeof at.objName, "%dFAA", 1 + document / 1000);
      at.off = static_cast<uint32_t>(document % 1000) * 4096;
      at.len = 4096;
      at.compOff = at.off / 2;
      at.compLen = 2048;
      docs[static_cast<size_t>(i)].locator = &at;
      QvrHit& hit = hits[static_cast<size_t>(i)];
      hit.self = &hit;
      hit.group = &groups[document % 2];
      hit.doc = &docs[static_cast<size_t>(i)];
    }
  }
  QvrAppGroupInfo groups[2]{};
  std::vector<QvrDocLocator> locators;
  std::vector<QvrDocRecord> docs;
  std::vector<QvrHit> hits;
};

TEST(PrintDocumentsBench, TheDocumentsOfTheChosenHits) {
  for (int count : {10000, 20000, 500000}) {
    Hits made(count);
    std::vector<double> pairwise, keyed;
    size_t taken = 0;
    for (int run = 0; run < 3; ++run) {
      if (count <= 20000) {
        std::vector<QvrHit*> printed;
        const auto t0 = Clock::now();
        for (QvrHit& hit : made.hits) {
          if (std::any_of(printed.begin(), printed.end(), [&](QvrHit* h) { return QvrCs_IsSameDocument(h, &hit) != 0; }))
            continue;
          printed.push_back(&hit);
        }
        pairwise.push_back(ms(Clock::now() - t0));
        ASSERT_EQ(printed.size(), static_cast<size_t>(count * 3 / 4));
      }
      GuiDocumentSet set;
      taken = 0;
      const auto t0 = Clock::now();
      for (QvrHit& hit : made.hits) taken += set.add(&hit) ? 1 : 0;
      keyed.push_back(ms(Clock::now() - t0));
      ASSERT_EQ(taken, static_cast<size_t>(count * 3 / 4));
    }
    std::printf("hits=%d documents=%zu pairwise_ms=%.1f keyed_ms=%.1f\n", count, taken,
                pairwise.empty() ? -1.0 : median(pairwise), median(keyed));
    std::fflush(stdout);
    if (count == 500000) {
      EXPECT_LT(median(keyed), 1000.0) << "goal";
    }
  }
}

}  // namespace
