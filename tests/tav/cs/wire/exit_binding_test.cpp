// The server-side exits: found in the program folder, loaded for one call,
// answered as the table says, and freed again; and the logon and user update
// of a local session through the SECURITY exit.
#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/build_tree.h"
#include "tav/cs/rt/qvrmsg.h"
#include "tav/cs/rt/qvrpath.h"
#include "tav/cs/wire/exit_binding.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/cs/wire/local_requests_fixture.h"

#ifndef OSTRELL_EXIT_FIXTURES_IN_BUILD
#error "the build names the folder of the fixture exit libraries"
#endif

namespace ostrell::wiretest {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A program folder of the test's own, offering fixture exits under the
// product's library names.
class ExitTest : public LocalSessionTest {
 protected:
  // The environment is process-wide, and an exit library loaded into this process reads the same
  // variables, so everything a test tells an exit travels through them. The base set-up comes
  // first because the tests need its session and archive as well.
  void SetUp() override {
    LocalSessionTest::SetUp();
    // The old value is copied into a string before the setenv below, which may invalidate the
    // pointer getenv returned.
    if (const char* old = std::getenv("OSTRELL_INSTALL_DIR")) savedInstall_ = old;
    setenv("OSTRELL_INSTALL_DIR", programs_.str().c_str(), 1);
    // Only the name is fixed here. The file appears once something records a call, so calls()
    // reads a missing file as no calls.
    recordFile_ = programs_ / "calls.txt";
    setenv("OSTRELL_EXIT_RECORD", recordFile_.c_str(), 1);
    unsetenv("OSTRELL_EXIT_ANSWER");
  }
  // Clears each variable a test may have set, since one left behind would steer the exits of the
  // next test in the same process.
  void TearDown() override {
    for (const char* name : {"OSTRELL_EXIT_RECORD", "OSTRELL_EXIT_ANSWER", "OSTRELL_EXIT_MESSAGE", "OSTRELL_EXIT_FAX",
                             "OSTRELL_EXIT_FAX_UNTERMINATED", "OSTRELL_EXIT_OBJECT", "OSTRELL_EXIT_HIT"}) {
      unsetenv(name);
    }
    // An empty saved value stands for "was not set", so a variable that was set but empty comes
    // back as unset.
    if (savedInstall_.empty()) {
      unsetenv("OSTRELL_INSTALL_DIR");
    } else {
      setenv("OSTRELL_INSTALL_DIR", savedInstall_.c_str(), 1);
    }
    LocalSessionTest::TearDown();
  }

  // Offers the fixture `exit` (security, faxopts, ...) as program-table row `row`.
  std::string offer(const char* exit, int row) {
    // The link is placed where the code under test will look, which depends on the install folder
    // set in SetUp. For example offer("security", QVR_PROG_USEC) links that row's path to
    // exit_security.so in the build tree. create_symlink throws if the path already exists, so a
    // row can be offered once per test.
    char path[QVR_PATH_SIZE_LONG] = {};
    // An ASSERT would not compile here, because it returns void from a function that returns a
    // string.
    EXPECT_GT(QvrUserExit_LibraryPath(row, path, sizeof path), 0u);
    std::filesystem::create_symlink(
        ostrell::test::inBuildTree(OSTRELL_EXIT_FIXTURES_IN_BUILD) / ("exit_" + std::string(exit) + ".so"), path);
    return path;
  }
  static void answer(int value) { setenv("OSTRELL_EXIT_ANSWER", std::to_string(value).c_str(), 1); }
  // Returns the recorded lines in call order, one per exit call, and an empty list when no exit
  // has run.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines;
    std::ifstream in(recordFile_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // RTLD_NOLOAD loads nothing: it yields a handle only if the library is already resident. That
  // handle counts as a reference, so it must be closed again, or the probe itself would keep the
  // library loaded and spoil later checks.
  static bool stillLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle != nullptr) dlclose(handle);
    return handle != nullptr;
  }

  // Outlives TearDown, so the links and the record file stay in place until the environment has
  // been put back.
  test::TempDir programs_;
  std::filesystem::path recordFile_;
  std::string savedInstall_;
};

// A group with three fields, only the second marked for the fax exit, and a
// document of it.
struct FaxDocument {
  // group and doc hold pointers into this same object, so a copy would still point at the
  // original's fields, values and locator. Use it in place and keep it alive for the whole call.
  QvrAppGroupField fields[3] = {};
  QvrAppGroupInfo group{};
  QvrValue values[3] = {};
  QvrDocLocator locator{};
  QvrDocRecord doc{};
  char customer[8] = "ACME";

  // Fields and values pair up by index, and the type letter matches the member filled in: B with
  // b, S with s, N with n. The 64-bit value is too large for 32 bits, so a narrowed copy would
  // show in the recorded line.
  FaxDocument() {
    std::strcpy(fields[0].name, "LOADDATE");
    fields[0].type = 'B';
    std::strcpy(fields[1].name, "CUSTOMER");
    fields[1].type = 'S';
    // The fax exit is handed marked fields only, while the cache exit gets all three, so the same
    // document serves both tests.
    fields[1].mask = QVR_AGF_MASK_FAX;
    std::strcpy(fields[2].name, "PAGES");
    fields[2].type = 'N';
    group.agid = 5012;
    std::strcpy(group.name, "Invoices");
    std::strcpy(group.agidName, "BAA");
    group.fieldCount = 3;
    group.fields = fields;
    values[0].b = 1234567890123LL;
    values[1].s = customer;
    values[2].n = 42;
    std::memcpy(locator.objName, "1FAAA123456$", 12);  // fills the field: no terminator
    // Four different numbers, so that two swapped offsets or lengths would show in the recorded
    // line.
    locator.off = 10;
    locator.len = 20;
    locator.compOff = 30;
    locator.compLen = 40;
    doc.values = values;
    doc.locator = &locator;
  }
};

// Answers 0, 1 and 2 each have a return code of their own; 7 stands for the answers outside the
// table and becomes a general failure.
TEST_F(ExitTest, SecurityAnswersMapToReturnCodes) {
  const std::string path = offer("security", QVR_PROG_USEC);
  struct Case {
    int answer;
    QvrReqRc rc;
  } cases[] = {{0, QVR_RC_OK}, {1, QVR_RC_REFUSED}, {2, QVR_RC_PASSWORD_EXPIRED}, {7, QVR_RC_FAILURE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    answer(c.answer);
    EXPECT_EQ(QvrUserExit_Security(session.get(), nullptr, "ALICE", "PW", nullptr, nullptr, 0), c.rc);
    EXPECT_FALSE(stillLoaded(path)) << "an exit is freed after every call";
  }
  // Refused and expired are ordinary verdicts and leave no message. Only the answer 7 is reported,
  // with the library's path, the answer and the program name as inserts.
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].index, QVR_MSG_USEREXIT_FAILED);
  EXPECT_EQ(messages[0].inserts[0], path);
  EXPECT_EQ(messages[0].inserts[1], "7");
  EXPECT_EQ(messages[0].inserts[2], "Qvrcsx");
  // Four records for four calls show that the exit really ran each time, although it was unloaded
  // in between.
  EXPECT_EQ(calls().size(), 4u);
}

TEST_F(ExitTest, SecurityLeavesATextForTheUser) {
  offer("security", QVR_PROG_USEC);
  // Longer than the session's text field, so the copy has to be cut: 2000 characters go in and
  // 1024 remain.
  setenv("OSTRELL_EXIT_MESSAGE", std::string(2000, 'm').c_str(), 1);
  answer(1);
  EXPECT_EQ(QvrUserExit_Security(session.get(), "ADMIN", "BOB", "OLD", "ROBERT", "NEW", 3), QVR_RC_REFUSED);
  EXPECT_EQ(std::string(session->serverMessage).size(), 1024u);
  // Every argument has a different value, so the recorded line also proves their order.
  EXPECT_THAT(calls(), ElementsAre("SECURITY|ADMIN|BOB|OLD|ROBERT|NEW|3"));
}

TEST_F(ExitTest, MissingLibraryOrEntryIsReported) {
  char path[QVR_PATH_SIZE_LONG] = {};
  // Asks where the library would be without putting anything there, so the first call finds no
  // file. The second call uses the same path.
  QvrUserExit_LibraryPath(QVR_PROG_USEC, path, sizeof path);
  EXPECT_EQ(QvrUserExit_Security(session.get(), nullptr, "ALICE", "PW", nullptr, nullptr, 0), QVR_RC_FAILURE);
  // A library that is there but lacks the entry.
  std::filesystem::create_symlink(ostrell::test::inBuildTree(OSTRELL_EXIT_FIXTURES_IN_BUILD) / "exit_faxopts.so", path);
  // Loading succeeds this time and finding the entry fails. The library must be freed on this way
  // out too, and the same message is reported as for a missing file.
  EXPECT_EQ(QvrUserExit_Security(session.get(), nullptr, "ALICE", "PW", nullptr, nullptr, 0), QVR_RC_FAILURE);
  EXPECT_FALSE(stillLoaded(path));
  ASSERT_THAT(indexes(), ElementsAre(QVR_MSG_LOAD_MODULE_FAILED, QVR_MSG_LOAD_MODULE_FAILED));
  EXPECT_EQ(messages[0].inserts[0], path);
  // Neither attempt may reach an exit, not even the fax one that the linked library does contain.
  EXPECT_TRUE(calls().empty());
  ASSERT_FALSE(printedLines.empty());
  EXPECT_THAT(printedLines[0], HasSubstr("Unable to load module >" + std::string(path) + "<"));
}

TEST_F(ExitTest, FaxOptionsSeeMarkedFieldsAndWriteTheOptionText) {
  offer("faxopts", QVR_PROG_UFAX);
  FaxDocument fax;
  // The parts between the bars fill the fax block in order. The empty ones between the number and
  // COVER1 must produce no option lines, which is why SFrom is checked to be absent.
  setenv("OSTRELL_EXIT_FAX", "Ann Smith|ACME Ltd|555-0100|||||COVER1", 1);
  char* options = nullptr;
  ASSERT_EQ(QvrReq_GetFaxOptions(session.get(), &fax.group, &fax.doc, &options), QVR_RC_OK);
  ASSERT_NE(options, nullptr);
  // The option text belongs to the caller and is released with free, so it is copied first and the
  // checks cannot leak it.
  const std::string text = options;
  std::free(options);
  EXPECT_THAT(text, HasSubstr("RAttn=Ann Smith"));
  EXPECT_THAT(text, HasSubstr("RCompany=ACME Ltd"));
  EXPECT_THAT(text, HasSubstr("RFax=555-0100"));
  EXPECT_THAT(text, HasSubstr("SCoverPage=COVER1"));
  EXPECT_THAT(text, ::testing::Not(HasSubstr("SFrom")));
  // Of the three fields one is passed, CUSTOMER, hence the count 1. The object name ends after its
  // twelfth character although the field has no terminator.
  EXPECT_THAT(calls(), ElementsAre("FAXOPTS|Invoices|5012|BAA|1|CUSTOMER=S:ACME|1FAAA123456$|10,20,30,40"));
}

TEST_F(ExitTest, FaxOptionsEdgeCases) {
  offer("faxopts", QVR_PROG_UFAX);
  FaxDocument fax;
  fax.fields[1].mask = 0;  // no field marked for the fax exit
  // Starts as a pointer that is not null, so the null seen afterwards must have been written by
  // the call.
  char* options = reinterpret_cast<char*>(1);
  // An empty fax block: no option text at all.
  ASSERT_EQ(QvrUserExit_FaxOptions(session.get(), &fax.group, &fax.doc, &options), QVR_RC_OK);
  EXPECT_EQ(options, nullptr);
  EXPECT_THAT(calls(), ElementsAre(::testing::StartsWith("FAXOPTS|Invoices|5012|BAA|0||")));

  // A text the exit did not terminate is read to its size less one.
  setenv("OSTRELL_EXIT_FAX_UNTERMINATED", "1", 1);
  ASSERT_EQ(QvrUserExit_FaxOptions(session.get(), &fax.group, &fax.doc, &options), QVR_RC_OK);
  ASSERT_NE(options, nullptr);
  // The line break right after the fiftieth A shows that reading stopped at the end of the field
  // and did not run on into what follows it.
  EXPECT_THAT(std::string(options), HasSubstr("RAttn=" + std::string(50, 'A') + "\n"));
  std::free(options);

  // A failing exit hands out nothing.
  answer(3);
  // The pointer is not null again, so the check proves that a failing call clears it and leaves
  // the caller nothing to free.
  options = reinterpret_cast<char*>(1);
  EXPECT_EQ(QvrUserExit_FaxOptions(session.get(), &fax.group, &fax.doc, &options), QVR_RC_FAILURE);
  EXPECT_EQ(options, nullptr);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_USEREXIT_FAILED));
}

TEST_F(ExitTest, ExternalCacheHandsOverTheWholeObject) {
  const std::string path = offer("smextcac", QVR_PROG_USMXC);
  FaxDocument d;
  setenv("OSTRELL_EXIT_OBJECT", "whole object bytes", 1);
  void* buffer = nullptr;
  uint32_t length = 0;
  ASSERT_EQ(QvrUserExit_ExternalCache(session.get(), &d.group, &d.doc, &buffer, &length), QVR_RC_OK);
  // The text has 18 characters. The length is what delimits the object, so the string below is
  // built from pointer and length and needs no terminator.
  ASSERT_EQ(length, 18u);
  EXPECT_EQ(std::string(static_cast<char*>(buffer), length), "whole object bytes");
  std::free(buffer);
  // Asked without a buffer, it only tells whether it has the object.
  ASSERT_EQ(QvrUserExit_ExternalCache(session.get(), &d.group, &d.doc, nullptr, &length), QVR_RC_OK);
  EXPECT_EQ(length, 18u);
  const std::vector<std::string> lines = calls();
  ASSERT_EQ(lines.size(), 2u);
  // All three fields arrive here, marked for fax or not, each written with its type letter.
  EXPECT_EQ(lines[0],
            "SMEXTCAC|Invoices|5012|BAA|3|LOADDATE=B:1234567890123;CUSTOMER=S:ACME;PAGES=N:42|1FAAA123456$|"
            "10,20,30,40|buffer");
  EXPECT_THAT(lines[1], ::testing::EndsWith("|nobuffer"));

  answer(9);
  // buffer still holds the address freed above and length still holds 18. A failing call must
  // reset both, or a caller that frees on every path would free the object twice.
  EXPECT_EQ(QvrUserExit_ExternalCache(session.get(), &d.group, &d.doc, &buffer, &length), QVR_RC_FAILURE);
  EXPECT_EQ(buffer, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(stillLoaded(path));
}

TEST_F(ExitTest, DocumentSearchAndExtraction) {
  offer("docsrch", QVR_PROG_USDOC);
  offer("docxtrac", QVR_PROG_USXCT);
  session->codePageServices = reinterpret_cast<UconvServices*>(&archive);  // only handed through
  QvrAppGroupInfo group{};
  std::strcpy(group.name, "Statements");
  QvrAppInfo app{};
  std::strcpy(app.name, "Monthly");
  char word[] = "overdue";
  QvrTextSearchTerm search{0, word, nullptr};
  const std::string input = programs_.write("work.dat", "page data").string();
  setenv("OSTRELL_EXIT_HIT", "3", 1);
  int hit = 0;
  // One term goes in and the exit's hit comes back through the last argument, here the 3 set in
  // the environment.
  ASSERT_EQ(QvrUserExit_DocSearch(session.get(), &group, &app, &search, input.c_str(), &hit), QVR_RC_OK);
  EXPECT_EQ(hit, 3);
  const std::string output = input + ".pages";
  ASSERT_EQ(QvrUserExit_DocExtract(session.get(), &group, &app, "1-2,5-5", input.c_str(), output.c_str()), QVR_RC_OK);
  // The fixture passes the input through unchanged, so equal content shows that both file names
  // reached the exit.
  EXPECT_EQ(test::TempDir::read(output), "page data");
  EXPECT_THAT(calls(), ElementsAre("DOCSRCH|services|Statements|Monthly|overdue|" + input,
                                   "DOCXTRAC|services|Statements|Monthly|1-2,5-5|" + input + "|" + output));
  // The answer 1 means refused for the SECURITY exit only. For these two exits it is a plain
  // failure and is reported as one.
  answer(1);
  EXPECT_EQ(QvrUserExit_DocSearch(session.get(), &group, &app, &search, input.c_str(), &hit), QVR_RC_FAILURE);
  EXPECT_EQ(QvrUserExit_DocExtract(session.get(), &group, &app, "", input.c_str(), output.c_str()), QVR_RC_FAILURE);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_USEREXIT_FAILED, QVR_MSG_USEREXIT_FAILED));
}

// ---- The SECURITY exit in the local logon and user update ---------------------------

class SecurityExitLogon : public ExitTest {
 protected:
  // ALICE is in the table with a valid hash, so these tests can tell a decision of the exit from
  // one made on the stored hash.
  void SetUp() override {
    ExitTest::SetUp();
    archive.addUser("ALICE", 1001, hashOf("SECRET").c_str());
    // Expiry by date is off, so an expired result can come only from the exit's answer 2.
    archive.parms.passwdExp = -1;
    archive.parms.passwdMinLen = 3;
    // This option bit sends the session's password checks to the exit; without it the stored hash
    // would decide.
    QvrReq_SetOptionBits(session.get(), QVR_OPT_SECURITY_EXIT);
  }
};

TEST_F(SecurityExitLogon, TheExitDecidesTheLogon) {
  offer("security", QVR_PROG_USEC);
  // The exit's word stands over the stored hash.
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "not-the-hash", nullptr), QVR_RC_OK);
  answer(2);
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "x", nullptr), QVR_RC_PASSWORD_EXPIRED);
  // Expired counts as a logon: the record is there and QVR_MSG_LOGIN is reported, so the user can
  // go on to change the password.
  EXPECT_NE(session->logonInfo, nullptr);
  answer(1);
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "x", nullptr), QVR_RC_REFUSED);
  // A refusal also removes the logon record that the previous, expired logon had left on the
  // session.
  EXPECT_EQ(session->logonInfo, nullptr);
  // User id and password reach the exit in upper case. The first name stays null even while an
  // earlier logon still stands, and the last number is 0 for a logon.
  EXPECT_THAT(calls(), ElementsAre("SECURITY|(null)|ALICE|NOT-THE-HASH|(null)|(null)|0", "SECURITY|(null)|ALICE|X|(null)|(null)|0",
                                   "SECURITY|(null)|ALICE|X|(null)|(null)|0"));
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_LOGIN, QVR_MSG_LOGIN, QVR_MSG_FAILED_LOGIN));
}

TEST_F(SecurityExitLogon, MissingExitFailsTheLogon) {
  // The password matches the stored hash, yet the logon fails: a missing exit does not fall back
  // to the table. The load failure is the only message, with no failed login beside it.
  EXPECT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_FAILURE);
  EXPECT_EQ(session->logonInfo, nullptr);
  EXPECT_THAT(indexes(), ElementsAre(QVR_MSG_LOAD_MODULE_FAILED));
}

TEST_F(SecurityExitLogon, PasswordChangeGoesToTheExitNotTheTable) {
  offer("security", QVR_PROG_USEC);
  ASSERT_EQ(QvrReq_Logon(session.get(), "alice", "secret", nullptr), QVR_RC_OK);
  // The stored record carries the hash in its password field, so the current password in plain
  // text replaces it before the update.
  QvrUserInfo rec = archive.users["ALICE"];
  std::strcpy(rec.password, "secret");
  int32_t detail = -1;
  ASSERT_EQ(QvrReq_UpdateUser(session.get(), &rec, "newpw", &detail), QVR_RC_OK);
  EXPECT_EQ(archive.lastWritten.password[0], '\0') << "no password, least of all the current one, goes into the table";
  // A password change hands over the user logged on, the user concerned, the current password, the
  // new name, the new password and 3, with the passwords in upper case.
  EXPECT_EQ(calls().back(), "SECURITY|ALICE|ALICE|SECRET|ALICE|NEWPW|3");

  answer(1);
  EXPECT_EQ(QvrReq_UpdateUser(session.get(), &rec, "other", &detail), QVR_RC_REFUSED);
  // The detail code tells the exit's refusal apart from others, such as a password that is too
  // short.
  EXPECT_EQ(detail, QVR_UPDATE_EXIT_REFUSED);
}

}  // namespace
}  // namespace ostrell::wiretest
