// Opening documents against a scripted server: the page-index prefix of a
// large object kept from the program however the pieces fall, the result of
// a failed, refused or stopped retrieval, the parts of a large document, and
// resource groups cached once per server.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/tav/cs/api/doc_test_support.h"

namespace ostrell::test {
namespace {

// Half-open range: takes bytes from up to but not including to, so slice(b, 0, 3) and slice(b, 3,
// n) meet without overlap. Nothing is checked, so to must not pass b.size().
Bytes slice(const Bytes& b, size_t from, size_t to) { return Bytes(b.begin() + from, b.begin() + to); }

Bytes concat(const Bytes& a, const Bytes& b) {
  Bytes out = a;
  out.insert(out.end(), b.begin(), b.end());
  return out;
}

class OpenDocRemote : public DocFixture {};

TEST_F(OpenDocRemote, LargeObjectPrefixNeverReachesTheProgram) {
  const Bytes prefix = pageIndexPrefix();
  const Bytes body = {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 'x', 'y', 'z'};
  const size_t n = prefix.size();
  struct Split {
    const char* name;
    std::vector<Bytes> pieces;
  };
  // Ends up with n + 1 pieces: one for each byte of the prefix, then the whole body.
  std::vector<Bytes> byteByByte;
  for (size_t i = 0; i < n; ++i) byteByByte.push_back(slice(prefix, i, i + 1));
  byteByByte.push_back(body);
  // The pieces of each row join to exactly prefix + body, which is why one set of checks fits them
  // all. The third row is the hardest: its middle piece holds the last n - 5 prefix bytes and then
  // "%PDF", so the cut has to fall inside a piece. It needs a prefix longer than 5 bytes.
  const std::vector<Split> splits = {
      {"prefix and document in one piece", {concat(prefix, body)}},
      {"prefix in two pieces, then the document", {slice(prefix, 0, 3), slice(prefix, 3, n), body}},
      {"a piece with the prefix's end and the document's start",
       {slice(prefix, 0, 5), concat(slice(prefix, 5, n), slice(body, 0, 4)), slice(body, 4, body.size())}},
      {"the prefix byte by byte", byteByByte},
      {"the prefix exactly, then the document", {prefix, body}},
  };
  for (const Split& split : splits) {
    SCOPED_TRACE(split.name);
    // The receiver adds to this global, so without the reset the second row would compare two
    // bodies against one.
    g_received = Received{};
    ScriptedServer& srv = server([&](PeerConnection& c, QvrRequest& r) {
      EXPECT_EQ(r.code, QVR_REQ_DOCUMENT_DATA);
      ScriptedServer::sendStream(c, QVR_REQ_DOCUMENT_DATA, split.pieces);
    });
    QvrHandle* h = remoteHandle(srv.port());
    OSTRELL_NEED_PEER(h);
    // The last argument follows the size of the prefix really built, so the hit still agrees with
    // the stream if the helper's layout changes.
    QvrHit* hit = makeHit(2, "1FAAA$", 0, static_cast<uint32_t>(n));
    QvrOpenDoc* doc = nullptr;
    // The first 0 asks for the data to be retrieved;
    // SecondCopyWithoutRetrievalSharesPageIndexAndNotes passes 1 there and no request goes out.
    const QvrResult r = QvrCs_OpenDoc(h, &folder_, hit, &doc, 0, 0, receive, nullptr);
    ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
    ASSERT_NE(doc, nullptr);
    // Equality checks both ways of cutting wrongly: a prefix byte let through, or a document byte
    // taken off with the prefix.
    EXPECT_EQ(g_received.data, body);
    EXPECT_EQ(g_received.folder, &folder_);
    ASSERT_TRUE(QvrCs_DocHasPageIndex(doc));
    // Three parts of 10 pages with 5 in the last stand for 10 + 10 + 5 = 25 pages. These numbers
    // can only come from the prefix, so it was read as well as held back.
    EXPECT_EQ(doc->partCount, 3);
    EXPECT_EQ(doc->pagesPerPart, 10);
    EXPECT_EQ(doc->pagesInLastPart, 5);
    EXPECT_EQ(doc->docType, QVR_DOC_PDF);
    EXPECT_EQ(doc->viewerClass, 'P');
    // An opening has to leave the handle idle, with the running mark cleared and no yield left on
    // the session.
    EXPECT_EQ(h->requestRunning, 0);
    EXPECT_EQ(QvrReq_GetYield(&h->session), nullptr);
  }
}

TEST_F(OpenDocRemote, PartsOfALargeDocument) {
  const Bytes prefix = pageIndexPrefix();
  const Bytes part2(3000, 'p');
  std::string partName;
  ScriptedServer& srv = server([&](PeerConnection& c, QvrRequest& r) {
    // The server tells a part from the document by the object name in the request, and partName
    // keeps the last name seen for the checks below.
    const QvrDocRecord* sent = r.args.docData.doc;
    if (sent != nullptr && sent->locator != nullptr) partName = sent->locator->objName;
    if (partName == "1FAAA$") {
      ScriptedServer::sendStream(c, QVR_REQ_DOCUMENT_DATA, {prefix, Bytes(10, 'd')});
    } else {
      ScriptedServer::sendStream(c, QVR_REQ_DOCUMENT_DATA, {part2});
    }
  });
  QvrHandle* h = remoteHandle(srv.port());
  OSTRELL_NEED_PEER(h);
  QvrHit* hit = makeHit(2, "1FAAA$", 0, static_cast<uint32_t>(prefix.size()));
  QvrOpenDoc* doc = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(h, &folder_, hit, &doc, 0, 0, receive, nullptr).severity, QVR_SEV_OK);
  ASSERT_EQ(doc->partCount, 3);

  // With partCount 3, the count itself is already out of range, while part 2 is accepted further
  // down. 0 and -1 try the lower end.
  for (int32_t part : {0, 3, -1}) {
    const QvrResult r = QvrCs_RetrieveDocPart(doc, part, receive, nullptr);
    EXPECT_EQ(r.severity, QVR_SEV_ERROR) << part;
    EXPECT_EQ(r.reason, QVR_REASON_BAD_PART) << part;
  }
  // The one request counted is the opening's, so the part number is checked before anything is
  // sent.
  EXPECT_EQ(srv.count(QVR_REQ_DOCUMENT_DATA), 1) << "a refused part sends nothing";

  // A part's data is the document's own: nothing is taken off it.
  g_received = Received{};
  ASSERT_EQ(QvrCs_RetrieveDocPart(doc, 2, receive, nullptr).severity, QVR_SEV_OK);
  // The part is asked for under an object name of its own, and the check on doc->locator below
  // shows that the changed name goes into the request only.
  EXPECT_EQ(partName, "1FAAC2");
  EXPECT_EQ(g_received.data, part2);
  EXPECT_STREQ(doc->locator.objName, "1FAAA$") << "the document keeps its own locator";
}

TEST_F(OpenDocRemote, UnreadablePageIndexGivesTheParseCodeNotACancel) {
  const Bytes bad = pageIndexPrefix(0);  // pages per part 0
  ScriptedServer& srv = server([&](PeerConnection& c, QvrRequest&) {
    // The bad prefix is cut after 8 bytes and its end shares a piece with 50 document bytes, with
    // 50 more behind. The index therefore fails in mid-stream, where ending the retrieval early
    // could be mistaken for the program's own stop.
    ScriptedServer::sendStream(c, QVR_REQ_DOCUMENT_DATA,
                               {slice(bad, 0, 8), concat(slice(bad, 8, bad.size()), Bytes(50, 'd')), Bytes(50, 'e')});
  });
  QvrHandle* h = remoteHandle(srv.port());
  OSTRELL_NEED_PEER(h);
  QvrHit* hit = makeHit(2, "1FAAA$", 0, static_cast<uint32_t>(bad.size()));
  // Starts as a non-null value that is never dereferenced, so the later null check proves that a
  // failed opening writes the out parameter.
  QvrOpenDoc* doc = reinterpret_cast<QvrOpenDoc*>(1);
  const QvrResult r = QvrCs_OpenDoc(h, &folder_, hit, &doc, 0, 0, receive, nullptr);
  // The expected severity and reason come from the library's own mapping of QVR_RC_FAILURE, so the
  // test holds no second copy of that mapping.
  const QvrResult parse = QvrCs_MakeResult(nullptr, QVR_RC_FAILURE, QVR_OP_RETRIEVE);
  EXPECT_EQ(r.severity, parse.severity);
  EXPECT_EQ(r.reason, parse.reason);
  EXPECT_NE(r.severity, QVR_SEV_CANCELLED);
  EXPECT_EQ(doc, nullptr);
  EXPECT_TRUE(g_received.data.empty()) << "no byte of a document whose index failed";
  // A failed opening must not leave a half-made document in the handle's list.
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 0);
}

TEST_F(OpenDocRemote, ProgramThatStopsCancelsTheRetrieval) {
  ScriptedServer& srv = server([&](PeerConnection& c, QvrRequest&) {
    ScriptedServer::sendStream(c, QVR_REQ_DOCUMENT_DATA, {Bytes(100, 'a'), Bytes(100, 'b'), Bytes(100, 'c')});
  });
  QvrHandle* h = remoteHandle(srv.port());
  OSTRELL_NEED_PEER(h);
  // The limit equals the size of the first piece, so the stop comes while 200 of the 300 bytes are
  // still outstanding.
  g_received.stopAfter = 100;
  QvrOpenDoc* doc = nullptr;
  const QvrResult r = QvrCs_OpenDoc(h, &folder_, makeHit(0, "1FAA", 0, 300), &doc, 0, 0, receive, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_CANCELLED);
  EXPECT_EQ(doc, nullptr);
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 0);
  // A cancelled retrieval must release the handle as a finished one does, or later requests would
  // find it busy.
  EXPECT_EQ(h->requestRunning, 0);
}

TEST_F(OpenDocRemote, DocumentNotAvailableIsAWarning) {
  // Answers with a bare status and no stream, so the result has to come from the return code
  // alone.
  ScriptedServer& srv =
      server([&](PeerConnection& c, QvrRequest& r) { c.sendStatus(r.code, QVR_RC_NOT_AVAILABLE); });
  QvrHandle* h = remoteHandle(srv.port());
  OSTRELL_NEED_PEER(h);
  QvrOpenDoc* doc = nullptr;
  const QvrResult r = QvrCs_OpenDoc(h, &folder_, makeHit(0, "1FAA", 0, 300), &doc, 0, 0, receive, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_WARNING);
  EXPECT_EQ(r.reason, QVR_REASON_DOC_NOT_AVAILABLE);
  EXPECT_EQ(r.inserts[0].type, static_cast<uint32_t>(QVR_INSERT_TEXT));
  // The insert is compared as an address: it must point into the handle's own text buffer, so it
  // is good only as long as that buffer is.
  EXPECT_EQ(r.inserts[0].value, reinterpret_cast<uintptr_t>(h->exitText)) << "the hit's summary line";
  EXPECT_EQ(doc, nullptr);
}

TEST_F(OpenDocRemote, SecondCopyWithoutRetrievalSharesPageIndexAndNotes) {
  const Bytes prefix = pageIndexPrefix();
  ScriptedServer& srv = server([&](PeerConnection& c, QvrRequest&) {
    ScriptedServer::sendStream(c, QVR_REQ_DOCUMENT_DATA, {prefix, Bytes(10, 'd')});
  });
  QvrHandle* h = remoteHandle(srv.port());
  OSTRELL_NEED_PEER(h);
  QvrHit* hit = makeHit(2, "1FAAA$", 0, static_cast<uint32_t>(prefix.size()));
  QvrOpenDoc* first = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(h, &folder_, hit, &first, 0, 0, receive, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_FindOpenDocForHit(h, hit), first);

  QvrOpenDoc* second = nullptr;
  // The 1 asks for no retrieval, so whatever the second document knows about its parts must come
  // from the first.
  ASSERT_EQ(QvrCs_OpenDoc(h, &folder_, hit, &second, 1, 0, receive, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(srv.count(QVR_REQ_DOCUMENT_DATA), 1) << "no-retrieve sends nothing";
  // These compare pointers, not contents: both documents must hold the very same index and notes.
  EXPECT_EQ(second->pageIndex, first->pageIndex);
  EXPECT_EQ(second->notes, first->notes);
  EXPECT_EQ(second->partCount, 3);
  // The same hit may be open twice, and each copy is an entry of its own, listed in the order of
  // opening.
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 2);
  EXPECT_EQ(QvrCs_GetFirstOpenDoc(h), first);
  EXPECT_EQ(QvrCs_GetNextOpenDoc(first), second);
  EXPECT_EQ(QvrCs_GetPrevOpenDoc(second), first);
  EXPECT_EQ(QvrCs_GetLastOpenDoc(h), second);
  EXPECT_EQ(QvrCs_GetDocHit(second), hit);
  EXPECT_EQ(QvrCs_GetDocFolder(second), &folder_);

  // An excluded copy is not offered again; the other one is.
  QvrCs_ExcludeDocFromReuse(first);
  EXPECT_EQ(QvrCs_FindOpenDocForHit(h, hit), second);
  // Closing the first keeps the shared index for the second (the
  // sanitizer would see a use after free).
  QvrCs_CloseDoc(first);
  EXPECT_EQ(QvrCs_GetOpenDocCount(h), 1);
  // Reads through the index after the document that first brought it is gone, which holds only if
  // closing one owner leaves the index to the other.
  EXPECT_EQ(QvrReq_PageIndexPart(second->pageIndex, 1)->length, 300u);
  // A different document is not the same one.
  EXPECT_EQ(QvrCs_FindOpenDocForHit(h, makeHit(2, "1FAAB$", 0, 44)), nullptr);
}

// The resource records and data the scripted server hands out.
void serveResources(PeerConnection& c, QvrRequest& r, bool failResourceData) {
  switch (r.code) {
    case QVR_REQ_RESOURCE_INFO: {
      // The ids are taken from the request, id2 first, so the answer fits whatever resource was
      // asked for.
      QvrResourceInfo info{static_cast<int32_t>(r.args.ids.id2), static_cast<int32_t>(r.args.ids.id1), 1, 0, 0};
      QvrReply reply{};
      reply.code = QVR_REQ_RESOURCE_INFO;
      // The reply points at a local of this case, so it has to be sent before the block ends.
      reply.args.resource = &info;
      c.sendReply(reply);
      break;
    }
    case QVR_REQ_RESOURCE_DATA:
      // Only the data request fails; the information request still succeeds, so a document opens
      // normally and fails later, when its resources are retrieved.
      if (failResourceData) {
        c.sendStatus(r.code, QVR_RC_FAILURE);
      } else {
        ScriptedServer::sendStream(c, QVR_REQ_RESOURCE_DATA, {Bytes(64, 'r')});
      }
      break;
    default:
      // Anything else, document data included, gets 16 bytes, the length the hits below are made
      // with.
      ScriptedServer::sendStream(c, r.code, {Bytes(16, 'a')});
      break;
  }
}

TEST_F(OpenDocRemote, ResourceGroupsAreFetchedOncePerServer) {
  // Each handle has a server of its own, so the request counts show which session asked, even
  // where two handles carry the same server name.
  ScriptedServer& s1 = server([](PeerConnection& c, QvrRequest& r) { serveResources(c, r, false); });
  ScriptedServer& s2 = server([](PeerConnection& c, QvrRequest& r) { serveResources(c, r, false); });
  ScriptedServer& s3 = server([](PeerConnection& c, QvrRequest& r) { serveResources(c, r, true); });
  ScriptedServer& s4 = server([](PeerConnection& c, QvrRequest& r) { serveResources(c, r, false); });
  QvrHandle* a = remoteHandle(s1.port(), "SRV1");
  OSTRELL_NEED_PEER(a);
  QvrHandle* b = remoteHandle(s2.port(), "srv1");  // the same server, named in another case
  QvrHandle* c = remoteHandle(s3.port(), "SRV2");
  QvrHandle* d = remoteHandle(s4.port(), "SRV2");

  QvrOpenDoc* docA = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(a, &folder_, makeHit(1, "1FAA", 0, 16, 7), &docA, 0, 0, receive, nullptr).severity,
            QVR_SEV_OK);
  // Opening asks only for the resource's information; the group stays null until
  // QvrCs_RetrieveDocResources brings the data.
  EXPECT_EQ(s1.count(QVR_REQ_RESOURCE_INFO), 1);
  EXPECT_EQ(docA->hasResources, 1);
  EXPECT_EQ(docA->resourceGroup, nullptr);
  EXPECT_EQ(docA->resourceLocator.rid, 7);
  g_received = Received{};
  ASSERT_EQ(QvrCs_RetrieveDocResources(docA, receive, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(g_received.data, Bytes(64, 'r'));
  ASSERT_NE(docA->resourceGroup, nullptr);
  EXPECT_EQ(docA->resourceGroup->resourceId, 7);
  EXPECT_EQ(cs::library().resourceCacheCount, 1);

  // Another session on the same server finds the group and asks for nothing.
  QvrOpenDoc* docB = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(b, &folder_, makeHit(1, "1FAB", 0, 16, 7), &docB, 0, 0, receive, nullptr).severity,
            QVR_SEV_OK);
  // The group is already attached by the opening, before any retrieval, and it is the same object
  // and not a copy.
  EXPECT_EQ(docB->resourceGroup, docA->resourceGroup);
  EXPECT_EQ(QvrCs_RetrieveDocResources(docB, receive, nullptr).severity, QVR_SEV_OK);
  EXPECT_EQ(s2.count(QVR_REQ_RESOURCE_INFO), 0);
  EXPECT_EQ(s2.count(QVR_REQ_RESOURCE_DATA), 0);
  EXPECT_EQ(cs::library().resourceCacheCount, 1);

  // A session on another server fetches its own; its failure marks the entry.
  QvrOpenDoc* docC = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(c, &folder_, makeHit(1, "1FAC", 0, 16, 7), &docC, 0, 0, receive, nullptr).severity,
            QVR_SEV_OK);
  // The resource id is 7 again, but the server name differs, so the cached group of SRV1 must not
  // be used: the id alone does not identify a group.
  EXPECT_EQ(s3.count(QVR_REQ_RESOURCE_INFO), 1);
  const QvrResult failed = QvrCs_RetrieveDocResources(docC, receive, nullptr);
  EXPECT_EQ(failed.severity, QVR_SEV_ERROR);
  EXPECT_EQ(failed.reason, QVR_REASON_RESOURCES_FAILED);
  ASSERT_NE(docC->resourceGroup, nullptr);
  // The id is overwritten with -1, so a lookup for 7 cannot match. The entry itself stays in the
  // cache, as the count of 2 shows, and docC goes on pointing at it.
  EXPECT_EQ(docC->resourceGroup->resourceId, -1);
  EXPECT_EQ(cs::library().resourceCacheCount, 2);
  // The document does not try again, and nobody else finds the failed entry.
  EXPECT_EQ(QvrCs_RetrieveDocResources(docC, receive, nullptr).severity, QVR_SEV_OK);
  // The single data request is the failed one; the second call returned OK because the document
  // already has a group, if only a failed one.
  EXPECT_EQ(s3.count(QVR_REQ_RESOURCE_DATA), 1);
  QvrOpenDoc* docD = nullptr;
  ASSERT_EQ(QvrCs_OpenDoc(d, &folder_, makeHit(1, "1FAD", 0, 16, 7), &docD, 0, 0, receive, nullptr).severity,
            QVR_SEV_OK);
  // This session uses the same server name as the failed one, yet it asks for the information
  // itself and starts without a group.
  EXPECT_EQ(s4.count(QVR_REQ_RESOURCE_INFO), 1);
  EXPECT_EQ(docD->resourceGroup, nullptr);

  // A document that is no AFP document has no resources to fetch.
  QvrOpenDoc* lineDoc = nullptr;
  // The hit carries resource id 7 like the others; only its first argument differs, so the id
  // alone does not give a document resources.
  ASSERT_EQ(QvrCs_OpenDoc(a, &folder_, makeHit(0, "1FAE", 0, 16, 7), &lineDoc, 0, 0, receive, nullptr).severity,
            QVR_SEV_OK);
  EXPECT_EQ(lineDoc->hasResources, 0);
  EXPECT_EQ(QvrCs_RetrieveDocResources(lineDoc, receive, nullptr).severity, QVR_SEV_OK);
  // Still the one request made for docA.
  EXPECT_EQ(s1.count(QVR_REQ_RESOURCE_DATA), 1);
}

}  // namespace
}  // namespace ostrell::test
