// Server printers, fax and print profiles, fax cover texts and server print
// of a handle, against the scripted server.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tav/cs/api/qvrcs_print.h"
#include "tests/tav/cs/api/print_fixture.h"

namespace ostrell::test {
namespace {

using peer::PeerConnection;

// Drives the printer, profile, fax text and server print calls of a handle while a scripted server
// plays the other end. A test hands serve() a handler before it calls the library; the handler
// answers by request code, and codes_, sent_ and printed_ keep what arrived for comparison with
// what the caller got. Printers supplies the group and application, and Profiles and ServerPrint
// add handlers of their own. Handlers write their records under lock_. The printer list goes out
// as one reply per printer and a closing status, which may be a failure even after printers were
// sent.
void sendPrinters(PeerConnection& c, std::initializer_list<std::tuple<uint32_t, const char*, char>> printers,
                  int32_t endStatus = QVR_RC_OK) {
  for (auto [pid, name, kind] : printers) {
    QvrPrinterInfo p{};
    p.pid = pid;
    std::strcpy(p.name, name);
    p.kind = kind;
    QvrReply reply{};
    reply.code = QVR_REQ_LIST_PRINTERS;
    reply.args.printer = &p;
    c.sendReply(reply);
  }
  c.sendStatus(QVR_REQ_LIST_PRINTERS, endStatus);
}

// The group and the application are members, so the hits and open documents of a test can point at
// them until it ends.
class Printers : public RemoteHandle {
 protected:
  void SetUp() override {
    RemoteHandle::SetUp();
    // A skip inside the base set-up only returns from that function, so it has to be looked for
    // here.
    if (IsSkipped()) return;
    group_.agid = 5;
    std::strcpy(group_.name, "Invoices");
    app_.aid = 3;
    std::strcpy(app_.name, "INV");
  }
  QvrAppGroupInfo group_{};
  QvrAppInfo app_{};
};

TEST_F(Printers, LoadedOnceWithKindsAndDefaults) {
  serve([](PeerConnection& c, QvrRequest&) {
    sendPrinters(c, {{10, "LASER", 'P'}, {20, "FAX", 'F'}, {30, "ODD", 'X'}, {40, "THIRD", 'I'}});
  });
  ASSERT_EQ(QvrCs_LoadServerPrinters(h_).severity, QVR_SEV_OK);
  ASSERT_EQ(QvrCs_LoadServerPrinters(h_).severity, QVR_SEV_OK);
  EXPECT_EQ(codes(), std::vector<uint32_t>{QVR_REQ_LIST_PRINTERS}) << "loaded once";
  ASSERT_EQ(QvrCs_GetServerPrinterCount(h_), 4);
  std::string seen;
  for (QvrServerPrinter* p = QvrCs_GetFirstServerPrinter(h_); p != nullptr; p = QvrCs_GetNextServerPrinter(p)) {
    // A kind of zero is written as "0". ODD was sent with kind 'X' and is listed with zero, while
    // 'P', 'F' and 'I' come through unchanged.
    seen += std::string(p->name) + ":" + (p->kind != 0 ? std::string(1, p->kind) : "0") + " ";
    EXPECT_EQ(p->self, p);
    EXPECT_EQ(p->handle, h_);
  }
  EXPECT_EQ(seen, "LASER:P FAX:F ODD:0 THIRD:I ");
  EXPECT_STREQ(QvrCs_GetLastServerPrinter(h_)->name, "THIRD");

  // The application's default first, then the user's, else none.
  struct Case {
    uint32_t appPid, userPid;
    const char* want;
  } cases[] = {{20, 10, "FAX"}, {0, 10, "LASER"}, {99, 30, "ODD"}, {99, 0, nullptr}, {0, 0, nullptr}};
  QvrHit* hit = makeHit(&group_, &app_);
  ASSERT_NE(hit, nullptr);
  OpenDoc doc(h_, &group_, &app_);
  // A default id that no printer has counts as none: application 99 with user 30 falls through to
  // ODD, and 99 with user 0 leaves nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.appPid);
    // The hit and the open document both point at app_, so one change here sets the default for
    // both calls.
    app_.pid = c.appPid;
    h_->user.pid = c.userPid;
    QvrServerPrinter* p = QvrCs_GetHitDefaultPrinter(h_, hit);
    // EXPECT_STREQ takes two null pointers as equal, which is how the rows without a default pass.
    EXPECT_STREQ(p != nullptr ? p->name : nullptr, c.want);
    p = QvrCs_GetDocDefaultPrinter(&doc.doc);
    EXPECT_STREQ(p != nullptr ? p->name : nullptr, c.want);
  }
  freeHit(hit);

  // Permission ids go with their node; freeing lets the next load ask again.
  QvrCs_GetFirstServerPrinter(h_)->permIds = static_cast<uint32_t*>(std::calloc(4, sizeof(uint32_t)));
  QvrCs_FreeServerPrinters(h_);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 0);
  EXPECT_EQ(QvrCs_GetFirstServerPrinter(h_), nullptr);
  ASSERT_EQ(QvrCs_LoadServerPrinters(h_).severity, QVR_SEV_OK);
  // One request from the first load and one from the load after the free.
  EXPECT_EQ(codes().size(), 2u);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 4);
}

TEST_F(Printers, AFailedLoadKeepsNothingAndIsTriedAgain) {
  int calls = 0;
  serve([&](PeerConnection& c, QvrRequest&) {
    // LASER goes out before the failing status, so the client already holds a printer when it
    // learns that the load failed.
    if (++calls == 1) {
      sendPrinters(c, {{10, "LASER", 'P'}}, QVR_RC_SERVER_FAILURE);
    } else {
      sendPrinters(c, {{10, "LASER", 'P'}, {20, "FAX", 'F'}});
    }
  });
  QvrResult r = QvrCs_LoadServerPrinters(h_);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_PRINTERS_FAILED);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 0);
  ASSERT_EQ(QvrCs_LoadServerPrinters(h_).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetServerPrinterCount(h_), 2) << "the first load's printer is not there twice";
}

// ---- Profiles -------------------------------------------------------------------

struct SentProfile {
  uint32_t code = 0;
  uint32_t owner = 0;
  std::string name;
  char kind = 0;
  // Empty both for a request without option text and for one whose text is empty.
  std::string options;
};

class Profiles : public Printers {
 protected:
  // Lists the given profiles on request 82; records what 79 to 81 carry.
  void serveProfiles(std::vector<std::tuple<uint32_t, std::string, std::string>> listed) {
    // The list is captured by value because the handler runs after this function has returned and
    // its parameter is gone.
    serve([this, listed](PeerConnection& c, QvrRequest& r) {
      if (r.code == QVR_REQ_LIST_PROFILES) {
        for (const auto& [owner, name, options] : listed) {
          QvrProfileInfo p{};
          p.ownerUid = owner;
          std::snprintf(p.name, sizeof p.name, "%s", name.c_str());
          p.kind = 'F';
          p.options = const_cast<char*>(options.c_str());
          QvrReply reply{};
          reply.code = r.code;
          reply.args.profile = &p;
          c.sendReply(reply);
        }
        c.sendStatus(r.code);
        return;
      }
      {
        std::lock_guard guard(lock_);
        // The profile belongs to the request, which the fixture frees after the handler returns,
        // so its texts are copied into strings.
        const QvrProfileInfo* p = r.args.profile.profile;
        sent_.push_back({r.code, p->ownerUid, p->name, p->kind, p->options != nullptr ? p->options : ""});
      }
      // The record is written before the status goes out, so a test can read it as soon as its
      // library call returns.
      c.sendStatus(r.code, failNext_ ? QVR_RC_SERVER_FAILURE : QVR_RC_OK);
    });
  }
  // A profile listed with owner 0 shows as "(pub)"; one owned by uid 77, the handle's user, shows
  // its bare name.
  std::vector<std::string> names() {
    std::vector<std::string> n;
    for (QvrFaxPrintProfile* p = QvrCs_GetFirstProfile(h_); p != nullptr; p = QvrCs_GetNextProfile(p)) {
      n.push_back(std::string(p->name) + (p->isPublic ? "(pub)" : ""));
    }
    return n;
  }
  std::vector<SentProfile> sent_;
  // Stays in force until the test clears it. A request answered with the failure is recorded in
  // sent_ all the same.
  bool failNext_ = false;
};

TEST_F(Profiles, SortedWithoutCaseAndTextsCutToTheirFields) {
  const std::string longAttn(60, 'a');
  serveProfiles({{77, "beta", "[@_PRINT_OPTIONS_@]\nRAttn=" + longAttn + "\nSCoverPage=COVERPAGE12\nRFax=555\n"},
                 {0, "Alpha", ""},
                 {77, "gamma", ""},
                 {0, "ALPHA", ""},
                 {77, "Beta", ""}});
  ASSERT_EQ(QvrCs_LoadFaxPrintProfiles(h_).severity, QVR_SEV_OK);
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha(pub)", "ALPHA(pub)", "beta", "Beta", "gamma"}))
      << "equal names keep their order of arrival";
  EXPECT_EQ(QvrCs_GetProfileCount(h_), 5);
  EXPECT_STREQ(QvrCs_GetPrevProfile(QvrCs_GetLastProfile(h_))->name, "Beta");
  // Two steps from the first node reach the third, the "beta" that was listed with option text.
  QvrFaxPrintProfile* beta = QvrCs_GetNextProfile(QvrCs_GetNextProfile(QvrCs_GetFirstProfile(h_)));
  // The 60 letters are cut to 50, and the 11 characters of COVERPAGE12 below to 8.
  EXPECT_EQ(std::string(beta->RAttn), longAttn.substr(0, 50));
  EXPECT_STREQ(beta->SCoverPage, "COVERPAG");
  EXPECT_STREQ(beta->RFax, "555");
  // A key missing from the option text leaves its field empty.
  EXPECT_STREQ(beta->SFrom, "");
  EXPECT_EQ(beta->kind, 'F');
  ASSERT_EQ(QvrCs_LoadFaxPrintProfiles(h_).severity, QVR_SEV_OK);
  EXPECT_EQ(codes().size(), 1u) << "loaded once";
}

TEST_F(Profiles, SaveAddsOrUpdatesByNameAndOwnershipAndDeleteUnlinks) {
  serveProfiles({{0, "Shared", "[@_PRINT_OPTIONS_@]\nSFrom=Office\n"}});
  ASSERT_EQ(QvrCs_LoadFaxPrintProfiles(h_).severity, QVR_SEV_OK);

  // Fields not set below stay empty texts, and the save sends their keys as well, as in "RFax=\n".
  QvrFaxPrintProfile values{};
  values.kind = 'F';
  values.isPublic = 0;
  values.name = "Shared";
  std::strcpy(values.RAttn, "Accounts");
  std::strcpy(values.SCoverPage, "CV1");
  // A private profile with a public one's name is a new profile.
  ASSERT_EQ(QvrCs_SaveFaxPrintProfile(h_, &values).severity, QVR_SEV_OK);
  ASSERT_EQ(sent_.size(), 1u);
  EXPECT_EQ(sent_[0].code, QVR_REQ_ADD_PROFILE);
  // A private profile goes out under the uid of the handle's user, which the fixture sets to 77.
  EXPECT_EQ(sent_[0].owner, 77u);
  EXPECT_EQ(sent_[0].name, "Shared");
  EXPECT_EQ(sent_[0].kind, 'F');
  for (const char* key : {"RAttn=Accounts\n", "RCompany=\n", "RFax=\n", "SFrom=\n", "SCompany=\n", "SPhone=\n",
                          "SFax=\n", "SCoverPage=CV1\n"}) {
    EXPECT_NE(sent_[0].options.find(key), std::string::npos) << key << " in " << sent_[0].options;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"Shared(pub)", "Shared"}));

  // The same name and ownership again: an update of that node.
  std::strcpy(values.RAttn, "Payroll");
  ASSERT_EQ(QvrCs_SaveFaxPrintProfile(h_, &values).severity, QVR_SEV_OK);
  ASSERT_EQ(sent_.size(), 2u);
  EXPECT_EQ(sent_[1].code, QVR_REQ_UPDATE_PROFILE);
  EXPECT_EQ(QvrCs_GetProfileCount(h_), 2);
  // Equal names keep their order of arrival, so the private "Shared" stands behind the public one
  // and is the last node.
  QvrFaxPrintProfile* mine = QvrCs_GetLastProfile(h_);
  EXPECT_STREQ(mine->RAttn, "Payroll");
  EXPECT_EQ(mine->isPublic, 0);

  // A failed save changes nothing on the client.
  failNext_ = true;
  std::strcpy(values.RAttn, "Lost");
  EXPECT_EQ(QvrCs_SaveFaxPrintProfile(h_, &values).reason, QVR_REASON_PRINTERS_FAILED);
  // The node still holds the text of the last save that succeeded, so the fields may change only
  // after the server has agreed.
  EXPECT_STREQ(mine->RAttn, "Payroll");
  failNext_ = false;

  // No name: refused before anything is sent.
  values.name = "";
  QvrResult r = QvrCs_SaveFaxPrintProfile(h_, &values);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_PROFILE_NO_NAME);
  // Three, not four: the failed save reached the server and was recorded, the one without a name
  // did not.
  EXPECT_EQ(sent_.size(), 3u);

  // The node alone tells the call what to delete. The request carries owner 77, and the public
  // profile of the same name stays in the list. The pointer mine is not used after this.
  ASSERT_EQ(QvrCs_DeleteFaxPrintProfile(mine).severity, QVR_SEV_OK);
  EXPECT_EQ(sent_.back().code, QVR_REQ_DELETE_PROFILE);
  EXPECT_EQ(sent_.back().owner, 77u);
  EXPECT_EQ(names(), std::vector<std::string>{"Shared(pub)"});
}

// ---- Fax cover texts ------------------------------------------------------------------

TEST_F(Printers, FaxCoverTextsAreCutToTheirBuffersAtACharacterBoundary) {
  // 49 letters and a two-byte letter: 51 bytes, cut before the letter.
  const std::string attn = std::string(49, 'x') + "\xC3\xA9";
  // The text reply is the whole answer to this request; no status follows it.
  serve([&](PeerConnection& c, QvrRequest& r) {
    EXPECT_EQ(r.code, QVR_REQ_PRINT_ONE_DOCUMENT);
    const std::string options = "[@_PRINT_OPTIONS_@]\nRAttn=" + attn + "\nSCoverPage=COVERPAGE12\nSPhone=12345\n";
    QvrReply reply{};
    reply.code = r.code;
    reply.args.text = const_cast<char*>(options.c_str());
    c.sendReply(reply);
  });
  // The old content of rFax would show if a missing key left the buffer untouched. The cover
  // buffer holds 8 characters and the terminator.
  char rAttn[QVR_FAX_ATTN_SIZE], rFax[QVR_FAX_NUMBER_SIZE] = "old", sPhone[QVR_FAX_PHONE_SIZE], cover[9];
  QvrHit* hit = makeHit(&group_, &app_);
  // A null pointer in place of a buffer means the caller does not want that text.
  ASSERT_EQ(QvrCs_GetHitFaxOptions(h_, hit, rAttn, nullptr, rFax, nullptr, nullptr, sPhone, nullptr, cover).severity,
            QVR_SEV_OK);
  // Keeping 50 bytes would leave 0xC3 without its 0xA9, so the whole letter goes and 49 bytes
  // remain.
  EXPECT_EQ(std::string(rAttn), std::string(49, 'x'));
  EXPECT_STREQ(rFax, "") << "a missing key gives the empty text";
  EXPECT_STREQ(sPhone, "12345");
  EXPECT_STREQ(cover, "COVERPAG");

  // A document of the search exit: empty texts and no request.
  QvrExitHit exitHit{42, nullptr};
  // The hit's document text holds the address of exitHit and not a copy, so exitHit has to outlive
  // the hit.
  QvrHit* exitDoc = makeExitHit(&group_, &app_, &exitHit);
  ASSERT_EQ(QvrCs_GetHitFaxOptions(h_, exitDoc, rAttn, nullptr, nullptr, nullptr, nullptr, sPhone, nullptr, nullptr)
                .severity,
            QVR_SEV_OK);
  EXPECT_STREQ(rAttn, "");
  EXPECT_STREQ(sPhone, "");
  // The one request is from the first call.
  EXPECT_EQ(codes().size(), 1u);
  freeHit(hit);
  freeHit(exitDoc);
}

// ---- Server print ------------------------------------------------------------------------

struct Printed {
  std::string printer;
  std::string options;
  std::string notes;
  std::vector<std::string> docs;
};

// laser_ and fax_ are nodes of the handle's own printer list, so they are good only while that
// list is loaded.
class ServerPrint : public Printers {
 protected:
  // Answers request 78 with a printer and a fax; reads request 93 whole.
  void servePrint(int32_t status = QVR_RC_OK) {
    serve([this, status](PeerConnection& c, QvrRequest& r) {
      if (r.code == QVR_REQ_LIST_PRINTERS) {
        sendPrinters(c, {{10, "LASER", 'P'}, {20, "FAX", 'F'}});
        return;
      }
      ASSERT_EQ(r.code, QVR_REQ_SERVER_PRINT);
      Printed p;
      p.printer = r.args.listPiece.printer != nullptr ? r.args.listPiece.printer->name : "";
      p.options = r.args.listPiece.text1 != nullptr ? r.args.listPiece.text1 : "";
      // The marker keeps a request without notes apart from one whose notes are empty.
      p.notes = r.args.listPiece.text2 != nullptr ? r.args.listPiece.text2 : "<none>";
      QvrAppGroupInfo* lastGroup = nullptr;
      // The piece already read carries printer, options and notes. Each further piece brings one
      // document, and a piece without a document ends the request.
      for (;;) {
        QvrRequest piece{};
        // A piece that names no group is decoded by the group of an earlier piece, so the reader
        // has to be told which one that was.
        piece.currentGroup = lastGroup;
        if (!c.readRequest(piece)) break;
        QvrListPieceArgs& a = piece.args.listPiece;
        // Worked out before the piece is freed, because a.doc must not be looked at afterwards.
        const bool final = a.doc == nullptr;
        if (!final) p.docs.push_back(a.doc->docText);
        QvrAppGroupInfo* previous = nullptr;
        if (a.group != nullptr) {
          // The piece's document is typed (and freed) by its own group.
          previous = lastGroup;
          lastGroup = a.group;
          // Taking the group out of the piece keeps freeRequest from releasing it, since later
          // pieces may still need it.
          a.group = nullptr;
          piece.currentGroup = lastGroup;
        }
        PeerConnection::freeRequest(piece);
        // The group replaced by this piece has no further use, and the handler owns it since it
        // was taken out of its own piece.
        if (previous != nullptr) {
          QvrXdr_Free(QvrXdr_AppGroupInfo, previous);
          std::free(previous);
        }
        if (final) break;
      }
      // The group in use at the end is still owned here, whether the last piece came or the
      // reading broke off.
      if (lastGroup != nullptr) {
        QvrXdr_Free(QvrXdr_AppGroupInfo, lastGroup);
        std::free(lastGroup);
      }
      {
        std::lock_guard guard(lock_);
        printed_.push_back(p);
      }
      c.sendStatus(r.code, status);
    });
    // The list comes through the handler just installed, so serve() has to run first. LASER is
    // sent first and FAX second, which fixes the two nodes picked below.
    ASSERT_EQ(QvrCs_LoadServerPrinters(h_).severity, QVR_SEV_OK);
    laser_ = QvrCs_GetFirstServerPrinter(h_);
    fax_ = QvrCs_GetNextServerPrinter(laser_);
  }
  static bool has(const std::string& text, const std::string& line) { return text.find(line) != std::string::npos; }

  std::vector<Printed> printed_;
  QvrServerPrinter* laser_ = nullptr;
  QvrServerPrinter* fax_ = nullptr;
};

TEST_F(ServerPrint, ABannerOfEightLinesSendsSixAndAFaxSendsAttention) {
  servePrint();
  OpenDoc doc(h_, &group_, &app_);
  char eight[] = "one\r\ntwo\nthree\nfour\nfive\nsix\nseven\neight";
  // The ranges form a linked list, so the second is made first and the first points at it.
  const QvrPageRange second{7, 9, nullptr};
  const QvrPageRange first{1, 3, const_cast<QvrPageRange*>(&second)};
  ASSERT_EQ(QvrCs_ServerPrintDoc(laser_, &doc.doc, 2, eight, "to\n", nullptr, "me", nullptr, nullptr, nullptr,
                                 nullptr, "Subject", "notes", &first)
                .severity,
            QVR_SEV_OK);
  ASSERT_EQ(printed_.size(), 1u);
  const Printed& p = printed_[0];
  EXPECT_EQ(p.printer, "LASER");
  EXPECT_EQ(p.notes, "notes");
  EXPECT_EQ(p.docs, std::vector<std::string>{"DOC1"});
  // Banner lines count from 0, so the six that are sent end at FROM_5, while page ranges count
  // from 1.
  for (const char* line : {"Copies=2\n", "FROM_0=one\n", "FROM_1=two\n", "FROM_5=six\n", "TO_0=to\n", "SFrom=me\n",
                           "SSubject=Subject\n", "PAGE_RANGE_BGN_1=1\n", "PAGE_RANGE_END_1=3\n",
                           "PAGE_RANGE_BGN_2=7\n", "PAGE_RANGE_END_2=9\n"}) {
    EXPECT_TRUE(has(p.options, line)) << line << " in " << p.options;
  }
  // The line break that ends "to\n" starts no second line, hence no TO_1, and the "\r" of the
  // first banner line is dropped with its break.
  for (const char* absent : {"FROM_6", "seven", "TO_1", "RAttn", "\r", "RFax"}) {
    EXPECT_FALSE(has(p.options, absent)) << absent;
  }
  EXPECT_STREQ(eight, "one\r\ntwo\nthree\nfour\nfive\nsix\nseven\neight") << "the caller's text is left alone";

  // To a fax the two texts are attention and company, cut to 50.
  const std::string longCompany(70, 'c');
  // The same two arguments that gave FROM_ and TO_ lines for LASER give RAttn and RCompany here;
  // the kind of the printer decides.
  ASSERT_EQ(QvrCs_ServerPrintDoc(fax_, &doc.doc, 1, "Accounts", longCompany.c_str(), "555-1", nullptr, nullptr,
                                 nullptr, nullptr, "COVERPAGE12", nullptr, nullptr, nullptr)
                .severity,
            QVR_SEV_OK);
  ASSERT_EQ(printed_.size(), 2u);
  const std::string& fax = printed_[1].options;
  EXPECT_TRUE(has(fax, "RAttn=Accounts\n"));
  EXPECT_TRUE(has(fax, "RCompany=" + std::string(50, 'c') + "\n")) << fax;
  EXPECT_TRUE(has(fax, "RFax=555-1\n"));
  EXPECT_TRUE(has(fax, "SCoverPage=COVERPAG\n"));
  EXPECT_FALSE(has(fax, "FROM_"));
  EXPECT_EQ(printed_[1].notes, "");
}

TEST_F(ServerPrint, ServerDocumentsGoToTheServerAndExitDocumentsToThePrintExit) {
  servePrint();
  // The exit is passed as a plain function pointer, so its lambda can capture nothing and reaches
  // only static variables.
  static std::vector<std::pair<uint32_t, uint32_t>> exitCalls;
  static uint32_t refuse = 0;
  // Statics outlive the test body, so a repeated run in the same process would start with old
  // calls.
  exitCalls.clear();
  QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          [](uint32_t number, uint32_t copies) -> uint32_t {
                            exitCalls.emplace_back(number, copies);
                            return number == refuse ? 6u : 0u;
                          },
                          nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  // The exit hits keep the addresses of these records, which therefore have to live until the hits
  // are freed.
  QvrExitHit e1{101, nullptr}, e2{102, nullptr}, e3{103, nullptr};
  QvrHit* hits[] = {makeExitHit(&group_, &app_, &e1), makeHit(&group_, &app_, "S1"), makeExitHit(&group_, &app_, &e2),
                    makeHit(&group_, &app_, "S2"), makeExitHit(&group_, &app_, &e3)};

  // Exit documents only: no request, one exit call each.
  QvrHit* exitOnly[] = {hits[0], hits[2]};
  // Three copies are asked for, and the exit gets that number with each document.
  ASSERT_EQ(QvrCs_ServerPrintHits(laser_, exitOnly, 2, 3, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                  nullptr, nullptr, nullptr, nullptr)
                .severity,
            QVR_SEV_OK);
  EXPECT_TRUE(printed_.empty());
  EXPECT_EQ(exitCalls, (std::vector<std::pair<uint32_t, uint32_t>>{{101, 3}, {102, 3}}));

  // Mixed: the server documents in one request, then the exit documents in
  // list order; the first refusal ends the loop and is the result.
  exitCalls.clear();
  // The exit now answers 6 for document 102 and 0 for the others.
  refuse = 102;
  QvrResult r = QvrCs_ServerPrintHits(laser_, hits, 5, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                      nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_REFUSED);
  EXPECT_EQ(r.reason, QVR_REASON_REFUSED);
  // The server documents were already sent when the exit refused, so a refused result does not
  // mean that nothing was printed.
  ASSERT_EQ(printed_.size(), 1u);
  EXPECT_EQ(printed_[0].docs, (std::vector<std::string>{"S1", "S2"}));
  // Document 103 comes after the refusal and is never offered to the exit.
  EXPECT_EQ(exitCalls, (std::vector<std::pair<uint32_t, uint32_t>>{{101, 1}, {102, 1}}));
  // Nulls in every place take the print exit out again.
  QvrCs_RegisterUserExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, nullptr, nullptr, nullptr, nullptr);
  for (QvrHit* hit : hits) freeHit(hit);
}

TEST_F(ServerPrint, APageListThatDoesNotFitIsRefusedNotCut) {
  servePrint();
  OpenDoc doc(h_, &group_, &app_);
  // The vector gets its full size at once and never grows, so the pointers between its elements
  // stay good.
  std::vector<QvrPageRange> ranges(60);
  for (size_t i = 0; i < ranges.size(); ++i) {
    // Range i runs from 10i+1 to 10i+5: the first is 1 to 5, the twentieth 191 to 195, the last
    // 591 to 595.
    ranges[i] = {static_cast<int32_t>(10 * i + 1), static_cast<int32_t>(10 * i + 5),
                 i + 1 < ranges.size() ? &ranges[i + 1] : nullptr};
  }
  QvrResult r = QvrCs_ServerPrintDoc(laser_, &doc.doc, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, ranges.data());
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_SERVER_PRINT_FAILED);
  EXPECT_TRUE(printed_.empty()) << "nothing was sent";
  // Twenty ranges fit.
  ranges[19].next = nullptr;
  EXPECT_EQ(QvrCs_ServerPrintDoc(laser_, &doc.doc, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, ranges.data())
                .severity,
            QVR_SEV_OK);
  ASSERT_EQ(printed_.size(), 1u);
  EXPECT_TRUE(has(printed_[0].options, "PAGE_RANGE_END_20=195\n"));
  // Strictly less, which leaves room for the terminator.
  EXPECT_LT(printed_[0].options.size(), static_cast<size_t>(QVR_PRINT_OPTIONS_TEXT_SIZE));
}

TEST_F(ServerPrint, AServerFailureIsMappedForServerPrint) {
  // The status given here applies to the print request only. The printer list still loads, as the
  // helper itself requires.
  servePrint(QVR_RC_SERVER_FAILURE);
  OpenDoc doc(h_, &group_, &app_);
  QvrResult r = QvrCs_ServerPrintDoc(laser_, &doc.doc, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_SERVER_PRINT_FAILED);
}

}  // namespace
}  // namespace ostrell::test
