// The conversion stream and the delivery of documents and resources, and the
// AFP-to-line conversion through a stand-in converter program.
#include <zlib.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/build_tree.h"
#include "tests/tav/cs/local/storage_fixture.h"

#ifndef OSTRELL_QVRVIEW_FIXTURES_IN_BUILD
#error "OSTRELL_QVRVIEW_FIXTURES_IN_BUILD names the folder of the stand-in converter"
#endif

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

const std::string kQvrviewFixtures = inBuildTree(OSTRELL_QVRVIEW_FIXTURES_IN_BUILD).string();

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string inflateAll(const std::string& packed, size_t size) {
  std::string plain(size, '\0');
  uLongf n = size;
  if (uncompress(reinterpret_cast<Bytef*>(plain.data()), &n, reinterpret_cast<const Bytef*>(packed.data()),
                 packed.size()) != Z_OK) {
    return "<not zlib>";
  }
  plain.resize(n);
  return plain;
}

class ConversionTest : public StorageTest {
 protected:
  QvrReqRc retrieve(const QvrAppInfo& app, const QvrDocRecord* hit, char dataType, QvrCompressType out,
                    SinkRecord& rec, const QvrResourceInfo* res = nullptr, QvrSmSource* source = nullptr,
                    const QvrStorageNodeInfo* via = nullptr) {
    session()->callbackCookie = &rec;
    QvrReqRc rc = QvrSm_RetrieveDocument(session(), &group_, &app, via != nullptr ? via : node(), hit, dataType, out,
                                         res, source, recordSink);
    session()->callbackCookie = nullptr;
    return rc;
  }
  QvrDocRecord* hitOn(const char* object, uint32_t off, uint32_t len, char comp = 'N', uint32_t compOff = 0,
                      uint32_t compLen = 0) {
    archive::Locator l;
    l.objectName = object;
    l.offset = off;
    l.length = len;
    l.comp = comp;
    l.compOffset = compOff;
    l.compLength = compLen;
    return hitFor(l);
  }
  QvrAppInfo lineApp() const {
    QvrAppInfo app{};
    app.docType = 'L';
    return app;
  }
};

TEST_F(ConversionTest, UnchangedDataPassesAndItsFirstBlockIsNotCopied) {
  build(model());
  const std::string data = patterned(70000);
  writeObject("PLAINDOC", data);
  open();
  SinkRecord rec;
  QvrSmSource source = 0;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 0), 'L', 'N', rec, nullptr, &source), QVR_RC_OK);
  EXPECT_EQ(source, QVR_SM_CACHE);
  EXPECT_EQ(rec.data, data);
  // The first block went on as the fetcher read it; the rest was gathered into one output buffer.
  EXPECT_EQ(rec.pieces, (std::vector<uint32_t>{32767, 70000 - 32767}));
  EXPECT_EQ(rec.ends, 1);

  SinkRecord cut;
  cut.keep = true;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 10, 0), 'L', 'N', cut), QVR_RC_OK);
  EXPECT_EQ(cut.data, data.substr(10));
  EXPECT_EQ(cut.pieces, std::vector<uint32_t>{69990});
}

TEST_F(ConversionTest, CompressedDocumentsComeInOutputBuffersOf131068Bytes) {
  build(model());
  open();
  const archive::DocumentDef& big = doc(0);
  SinkRecord rec;
  ASSERT_EQ(retrieve(lineApp(), hitFor(big.locator), 'L', 'N', rec), QVR_RC_OK);
  EXPECT_EQ(rec.data, big.data);
  EXPECT_EQ(rec.pieces, (std::vector<uint32_t>{131068, 131068, 300000 - 2 * 131068}));
  EXPECT_EQ(rec.ends, 1);

  // A part of the document, and the document compressed again for the caller.
  archive::Locator part = big.locator;
  part.offset = 1000;
  part.length = 5000;
  SinkRecord piece;
  ASSERT_EQ(retrieve(lineApp(), hitFor(part), 'L', 'N', piece), QVR_RC_OK);
  EXPECT_EQ(piece.data, big.data.substr(1000, 5000));
  EXPECT_EQ(piece.ends, 1);
  SinkRecord packed;
  ASSERT_EQ(retrieve(lineApp(), hitFor(doc(1).locator), 'L', 'O', packed), QVR_RC_OK);
  EXPECT_EQ(inflateAll(packed.data, 1000), doc(1).data);

  // Damaged stored data fails the stream; nothing is left over.
  writeObject("1FAA", std::string(big.locator.compLength, 'x'));
  SinkRecord broken;
  EXPECT_EQ(retrieve(lineApp(), hitFor(big.locator), 'L', 'N', broken), QVR_RC_FAILURE);
  EXPECT_EQ(broken.ends, 0);
}

// Documents loaded into one object each keep a compressed range of their own;
// the second and later ones must come out as they went in.
TEST_F(ConversionTest, DocumentsSharingAnObjectComeOutWhole) {
  archive::ArchiveModel m = model();
  m.documents[1].objectName = m.documents[0].objectName;
  m.documents[1].comp = 'O';
  build(std::move(m));
  open();
  for (size_t i : {0u, 1u}) {
    SinkRecord rec;
    ASSERT_EQ(retrieve(lineApp(), hitFor(doc(i).locator), 'L', 'N', rec), QVR_RC_OK) << i;
    EXPECT_EQ(rec.data, doc(i).data) << i;
  }
}

int wireSink(void* context, void* buffer, uint32_t count) { return recordSink(context, buffer, count); }
uint32_t recordCapacity(void*) { return 8192; }

TEST_F(ConversionTest, TheWireRecordWriterGetsBuffersOfItsRecordCapacity) {
  build(model());
  open();
  QvrSm_SetRecordWriter(wireSink, recordCapacity);
  SinkRecord rec;
  const QvrAppInfo app = lineApp();
  session()->callbackCookie = &rec;
  const QvrReqRc rc = QvrSm_RetrieveDocument(session(), &group_, &app, node(), hitFor(doc(0).locator), 'L', 'N',
                                             nullptr, nullptr, wireSink);
  session()->callbackCookie = nullptr;
  QvrSm_SetRecordWriter(nullptr, nullptr);
  ASSERT_EQ(rc, QVR_RC_OK);
  EXPECT_EQ(rec.pieces.front(), 8192u);
  EXPECT_EQ(rec.data, doc(0).data);
}

TEST_F(ConversionTest, ResourcesWholeAndOnlyTheAfpToLinePairConverts) {
  build(model());
  writeObject("1", "the resource group");
  open();
  SinkRecord rec;
  QvrResourceInfo res{1, kAgid, 1, 0, 'N'};
  session()->callbackCookie = &rec;
  ASSERT_EQ(QvrSm_RetrieveResource(session(), &group_, node(), 'N', &res, nullptr, recordSink), QVR_RC_OK);
  session()->callbackCookie = nullptr;
  EXPECT_EQ(rec.data, "the resource group");

  SinkRecord none;
  EXPECT_EQ(retrieve(lineApp(), hitFor(doc(1).locator), 'P', 'N', none), QVR_RC_FAILURE);
  QvrAppInfo afp{};
  afp.docType = 'A';
  EXPECT_EQ(retrieve(afp, hitFor(doc(1).locator), 'T', 'N', none), QVR_RC_FAILURE);
  EXPECT_TRUE(none.data.empty());
}

// The file route of a sink, standing in for a data file that copies ranges
// in the kernel: it reads what it takes from the object's file itself and
// appends it to the record, as one more piece.
struct RouteStandIn {
  // How much of each offered range to take (the range's length: all).
  static inline std::function<uint64_t(uint64_t offered)> take;
  static inline std::function<void()> afterRange;
  static inline int offers = 0;
  static inline int ranges = 0;
  static uint64_t range(void* context, int fd, uint64_t offset, uint64_t length) {
    ++offers;
    const uint64_t n = std::min(take(length), length);
    if (n == 0) return 0;
    std::string bytes(n, '\0');
    EXPECT_EQ(::pread(fd, bytes.data(), n, static_cast<off_t>(offset)), static_cast<ssize_t>(n));
    auto* rec = static_cast<SinkRecord*>(context);
    rec->data += bytes;
    rec->pieces.push_back(static_cast<uint32_t>(n));
    ++ranges;
    if (afterRange) afterRange();
    return n;
  }
};

class FileRouteTest : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    RouteStandIn::take = [](uint64_t offered) { return offered; };
    RouteStandIn::afterRange = nullptr;
    RouteStandIn::offers = RouteStandIn::ranges = 0;
    QvrSm_SetFileRoute(recordSink, &RouteStandIn::range, nullptr);
  }
  void TearDown() override {
    QvrSm_SetFileRoute(nullptr, nullptr, nullptr);
    ConversionTest::TearDown();
  }
};

// Whatever the route takes of each range, every byte arrives once and in
// order, and the data ends once; what it leaves goes the buffered way.
TEST_F(FileRouteTest, EveryByteArrivesOnceWhateverTheRouteTakes) {
  build(model());
  const std::string data = patterned((3u << 20) + 4321, 3);
  writeObject("PLAINDOC", data);
  open();
  struct Case {
    const char* name;
    std::function<uint64_t(uint64_t)> take;
    bool routed;
  };
  int calls = 0;
  const Case cases[] = {
      {"all", [](uint64_t n) { return n; }, true},
      {"nothing", [](uint64_t) { return uint64_t{0}; }, false},
      {"a short copy, then nothing", [&](uint64_t) { return ++calls == 1 ? uint64_t{1000} : 0; }, true},
      {"every other range, part of it", [&](uint64_t n) { return ++calls % 2 == 0 ? n / 3 : 0; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls = 0;
    RouteStandIn::take = c.take;
    RouteStandIn::ranges = RouteStandIn::offers = 0;
    SinkRecord rec;
    ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 0), 'L', 'N', rec), QVR_RC_OK);
    EXPECT_TRUE(rec.data == data) << rec.data.size();
    EXPECT_EQ(rec.ends, 1);
    // The first piece settles the source and always comes as bytes.
    EXPECT_EQ(rec.pieces.front(), 32767u);
    EXPECT_GT(RouteStandIn::offers, 0);
    EXPECT_EQ(RouteStandIn::ranges > 0, c.routed);
  }
  // A document that ends before its object: the route stops at its end.
  SinkRecord part;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 2000000), 'L', 'N', part), QVR_RC_OK);
  EXPECT_TRUE(part.data == data.substr(0, 2000000));
  EXPECT_EQ(part.ends, 1);
  // A range of a large object.
  SinkRecord range;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC$", 0, 0, 'N', 100000, 1500000), 'L', 'N', range), QVR_RC_OK);
  EXPECT_TRUE(range.data == data.substr(100000, 1500000));
  EXPECT_EQ(range.ends, 1);
}

// Compressed or cut data, another sink and resources never see the route.
TEST_F(FileRouteTest, OnlyUnchangedStoredDataGoesByTheRoute) {
  build(model());
  writeObject("PLAINDOC", patterned(200000, 5));
  writeObject("1", patterned(200000, 6));
  open();
  SinkRecord packed;
  ASSERT_EQ(retrieve(lineApp(), hitFor(doc(0).locator), 'L', 'N', packed), QVR_RC_OK);
  EXPECT_EQ(packed.data, doc(0).data);
  SinkRecord recompressed;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 0), 'L', 'O', recompressed), QVR_RC_OK);
  SinkRecord cut;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 10, 0), 'L', 'N', cut), QVR_RC_OK);
  EXPECT_EQ(cut.data, patterned(200000, 5).substr(10));
  SinkRecord resource;
  QvrResourceInfo res{1, kAgid, 1, 0, 'N'};
  session()->callbackCookie = &resource;
  ASSERT_EQ(QvrSm_RetrieveResource(session(), &group_, node(), 'N', &res, nullptr, recordSink), QVR_RC_OK);
  session()->callbackCookie = nullptr;
  EXPECT_EQ(resource.data, patterned(200000, 6));
  EXPECT_EQ(RouteStandIn::offers, 0);
  // A retrieval into the sink that wants no range is not offered one, nor
  // is the object's file looked at for it.
  QvrSm_SetFileRoute(recordSink, &RouteStandIn::range, [](void*) { return 0; });
  SinkRecord unwanted;
  ASSERT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 0), 'L', 'N', unwanted), QVR_RC_OK);
  EXPECT_EQ(unwanted.data, patterned(200000, 5));
  EXPECT_EQ(RouteStandIn::offers, 0);
}

// An object removed between two ranges ends the retrieval as it does
// between two pieces; a cancel seen after a range stops it too.
TEST_F(FileRouteTest, AnObjectLostOrACancelBetweenRangesEndsTheRetrieval) {
  build(model());
  const std::string path = writeObject("PLAINDOC", patterned(3u << 20, 8));
  open();
  const size_t fds = openFds();
  RouteStandIn::afterRange = [&] { fs::remove(path); };
  SinkRecord lost;
  EXPECT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 0), 'L', 'N', lost), QVR_RC_FAILURE);
  EXPECT_EQ(RouteStandIn::ranges, 1);
  EXPECT_EQ(lost.ends, 0);
  EXPECT_EQ(openFds(), fds);

  writeObject("PLAINDOC", patterned(3u << 20, 8));
  RouteStandIn::ranges = 0;
  RouteStandIn::afterRange = [&] { QvrReq_SetOptionBits(session(), QVR_OPT_CANCEL); };
  SinkRecord cancelled;
  EXPECT_EQ(retrieve(lineApp(), hitOn("PLAINDOC", 0, 0), 'L', 'N', cancelled), QVR_RC_CANCELLED);
  QvrReq_ClearOptionBits(session(), QVR_OPT_CANCEL);
  EXPECT_EQ(RouteStandIn::ranges, 1);
  EXPECT_EQ(cancelled.ends, 0);
  EXPECT_EQ(openFds(), fds);
}

class AfpToLineTest : public ConversionTest {
 protected:
  void SetUp() override {
    ConversionTest::SetUp();
    fs::create_directories(work_);
  }
  void prepare(const std::string& volumeId = "") {
    build(model(volumeId));
    writeObject("1", "RESOURCES|");
    writeObject("AFPDOC", "AFP BODY");
    open();
  }
  // Runs the conversion with the stand-in converter as QVRVIEW.EXE and the work folder as QVR_TMP.
  QvrReqRc convert(const char* optionText, SinkRecord& rec, const QvrDocRecord* hit, const QvrResourceInfo* res,
                   const std::string& installDir = kQvrviewFixtures,
                   const QvrStorageNodeInfo* via = nullptr) {
    ScopedEnv install("OSTRELL_INSTALL_DIR", installDir);
    ScopedEnv temp("QVR_TMP", work_);
    QvrAppInfo app{};
    app.docType = 'A';
    std::string options = optionText != nullptr ? optionText : "";
    app.options = optionText != nullptr ? options.data() : nullptr;
    return retrieve(app, hit, 'L', 'N', rec, res, nullptr, via);
  }
  bool workFolderEmpty() const { return fs::is_empty(work_); }

  const std::string work_ = tmp_.str() + "/work";
  QvrResourceInfo res_{1, kAgid, 1, 0, 'N'};
};

TEST_F(AfpToLineTest, ResourcesAndDocumentGoThroughTheConverter) {
  prepare();
  SinkRecord rec;
  ASSERT_EQ(convert("[@_FIXED_@]\nAFP2LINE_CMD=\n", rec, hitOn("AFPDOC", 0, 0), &res_), QVR_RC_OK);
  // An empty option text adds no argument: the program sees only the work file.
  EXPECT_EQ(rec.data, "ARGS \nSIZE 18\nRESOURCES|AFP BODY");
  EXPECT_EQ(rec.ends, 1);
  EXPECT_TRUE(workFolderEmpty());

  SinkRecord words;
  ASSERT_EQ(convert("[@_FIXED_@]\nAFP2LINE_CMD=-a \"b c\" ;x*\n", words, hitOn("AFPDOC", 0, 0), nullptr), QVR_RC_OK);
  EXPECT_EQ(words.data, "ARGS -a|b c|;x*\nSIZE 8\nAFP BODY");
  EXPECT_TRUE(workFolderEmpty());
}

TEST_F(AfpToLineTest, LargeObjectPassesItsPageIndexUnconverted) {
  prepare();
  const std::string index = "PAGEINDEX-20-BYTES--";
  writeObject("L1FAA", index + "AFP PARTS");
  SinkRecord rec;
  ASSERT_EQ(convert(nullptr, rec, hitOn("L1FAA$", 0, static_cast<uint32_t>(index.size())), nullptr), QVR_RC_OK);
  EXPECT_EQ(rec.data, index + "ARGS \nSIZE 9\nAFP PARTS");
  EXPECT_TRUE(workFolderEmpty());
}

TEST_F(AfpToLineTest, WorkFileIsGoneAfterEveryFailure) {
  prepare();
  struct Case {
    const char* what;
    const char* options;
    const char* object;
    std::string installDir;
    int message;
  } cases[] = {
      {"converter fails", "[@_FIXED_@]\nAFP2LINE_CMD=--exit=3\n", "AFPDOC", kQvrviewFixtures,
       sm::kMsgPcloseFailed},
      {"no converter", nullptr, "AFPDOC", tmp_.str(), sm::kMsgPopenFailed},
      {"no document", nullptr, "NOSUCH", kQvrviewFixtures, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reports_.clear();
    SinkRecord rec;
    EXPECT_EQ(convert(c.options, rec, hitOn(c.object, 0, 0), &res_, c.installDir), QVR_RC_FAILURE);
    if (c.message != 0) {
      EXPECT_TRUE(reported(c.message));
    }
    EXPECT_EQ(rec.ends, 0);
    EXPECT_TRUE(workFolderEmpty());
  }
  // No work folder: the work file cannot be made.
  reports_.clear();
  fs::remove_all(work_);
  SinkRecord rec;
  EXPECT_EQ(convert(nullptr, rec, hitOn("AFPDOC", 0, 0), nullptr), QVR_RC_FAILURE);
  EXPECT_TRUE(reported(sm::kMsgOpenFailed));
}

int giveUp(int, const char* const*) { return 1; }

TEST_F(AfpToLineTest, WorkFileIsGoneAfterACancel) {
  prepare(kVolume);
  // The document lies on disc 2, which the user does not mount.
  QvrStorageNodeInfo disc2 = *node();
  std::strcpy(disc2.name, "DISC.2");
  session()->volumeHook = giveUp;
  SinkRecord rec;
  EXPECT_EQ(convert(nullptr, rec, hitOn("AFPDOC", 0, 0), nullptr, kQvrviewFixtures, &disc2),
            QVR_RC_CANCELLED);
  EXPECT_TRUE(workFolderEmpty());

  // A cancel while the converter writes its output.
  SinkRecord busy;
  busy.onPiece = [&](SinkRecord&) { QvrReq_SetOptionBits(session(), QVR_OPT_CANCEL); };
  EXPECT_EQ(convert("[@_FIXED_@]\nAFP2LINE_CMD=--big=5000000\n", busy, hitOn("AFPDOC", 0, 0), nullptr),
            QVR_RC_CANCELLED);
  QvrReq_ClearOptionBits(session(), QVR_OPT_CANCEL);
  EXPECT_LT(busy.data.size(), 5000000u);
  EXPECT_EQ(busy.ends, 0);
  EXPECT_TRUE(workFolderEmpty());
}

}  // namespace
}  // namespace ostrell::test
