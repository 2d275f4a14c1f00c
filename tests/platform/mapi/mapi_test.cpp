// The mail layer: what the composer receives, the shown names of attached
// files, and the result codes and their names.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/mapi/mapi.h"
#include "tests/platform/mapi/fake_mail_program.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
namespace mapi = ostrell::mapi;
using ostrell::test::FakeMailProgram;
using ostrell::test::ScopedEnv;
using ostrell::test::TempDir;

TEST(Mapi, ResultNamesFollowTheTableAndOthersAreFailure) {
  const std::pair<int, const char*> table[] = {
      {21, "MAPI_E_AMBIGUOUS_RECIPIENT"}, {11, "MAPI_E_ATTACHMENT_NOT_FOUND"}, {12, "MAPI_E_ATTACHMENT_OPEN_FAILURE"},
      {15, "MAPI_E_BAD_RECIPTYPE"},       {5, "MAPI_E_INSUFFICIENT_MEMORY"},   {25, "MAPI_E_INVALID_RECIPS"},
      {3, "MAPI_E_LOGIN_FAILURE"},        {18, "MAPI_E_TEXT_TOO_LARGE"},       {9, "MAPI_E_TOO_MANY_FILES"},
      {10, "MAPI_E_TOO_MANY_RECIPIENTS"}, {14, "MAPI_E_UNKNOWN_RECIPIENT"},    {2, "MAPI_E_FAILURE"},
      {4, "MAPI_E_FAILURE"},              {99, "MAPI_E_FAILURE"},              {-1, "MAPI_E_FAILURE"}};
  // The codes 2, 4, 99 and -1 have no name of their own here and must give the general failure
  // name, not null.
  for (const auto& [code, name] : table) EXPECT_STREQ(mapi::resultName(code), name) << code;
}

TEST(Mapi, LogonNeedsTheMailProgram) {
  TempDir tmp;
  std::unique_ptr<mapi::Session> session;
  {
    // PATH holds nothing but an empty folder here, so even a mail program installed on the machine
    // cannot be found. The block puts PATH back before the fake program sets its own.
    ScopedEnv path("PATH", tmp.str());
    EXPECT_FALSE(mapi::mailProgramInstalled());
    EXPECT_EQ(mapi::Session::logon(session), mapi::kLoginFailure);
    EXPECT_EQ(session, nullptr);
  }
  FakeMailProgram fake(tmp);
  EXPECT_TRUE(mapi::mailProgramInstalled());
  EXPECT_EQ(mapi::Session::logon(session), mapi::kSuccess);
  EXPECT_NE(session, nullptr);
}

TEST(Mapi, AttachmentsGoUnderTheirShownNamesAndLeaveWithTheSession) {
  TempDir tmp;
  FakeMailProgram fake(tmp);
  const fs::path first = tmp.write("D0-1.Q32", "first document");
  const fs::path second = tmp.write("D1-1.Q32", "second document");
  std::unique_ptr<mapi::Session> session;
  ASSERT_EQ(mapi::Session::logon(session), mapi::kSuccess);
  mapi::Message m;
  // The same shown name twice, and one from archive data with a separator.
  m.files = {{first, "Loan_17_March.PDF"}, {second, "Loan_17_March.PDF"}, {first, "../../etc/x"}, {second, ".."}};
  ASSERT_EQ(session->sendMail(m), mapi::kSuccess);
  const std::vector<std::string> args = fake.arguments();
  // The size is asserted first, since the next line would index an empty vector if nothing had
  // been recorded.
  ASSERT_GE(args.size(), 1u);
  EXPECT_EQ(args[0], "--utf8");
  // A message without text must leave the option out altogether rather than pass an empty body.
  EXPECT_EQ(std::count(args.begin(), args.end(), "--body"), 0);
  const std::vector<std::string> files = fake.attachments();
  ASSERT_EQ(files.size(), 4u);
  // Each separator turns into an underscore, so "../../etc/x" becomes the single name
  // ".._.._etc_x". The name ".." cannot be a file name at all and is replaced by "attachment".
  const char* names[] = {"Loan_17_March.PDF", "Loan_17_March.PDF", ".._.._etc_x", "attachment"};
  const char* contents[] = {"first document", "second document", "first document", "second document"};
  ASSERT_EQ(session->folders().size(), 1u);
  const fs::path folder = session->folders()[0];
  for (size_t i = 0; i < files.size(); ++i) {
    const fs::path p(files[i]);
    EXPECT_EQ(p.filename().string(), names[i]);
    // Each copy lies one folder below the session's own, which lets two files with the same shown
    // name exist side by side.
    EXPECT_EQ(p.parent_path().parent_path(), folder) << files[i];
    EXPECT_EQ(TempDir::read(p), contents[i]);
  }
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  // Ending the session removes its folder with the copies in it, while the user's source file has
  // to stay.
  session.reset();
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(first));
}

// A program killed while its mail session was open leaves the session's
// folder with the copies of the documents it attached: the next logon of the
// user removes it, and only what is provably left over.
TEST(Mapi, FoldersOfKilledProgramsGoAtTheNextLogon) {
  TempDir tmp;
  FakeMailProgram fake(tmp);
  const fs::path root = tmp / "tmp";
  fs::create_directories(root);
  // Leftovers are looked for under TMPDIR, so pointing it at this test's folder keeps the real
  // temporary folder out of play.
  ScopedEnv tmpdir("TMPDIR", root.string());
  // A process number that is gone, and one that is alive.
  const pid_t gone = ::fork();
  // The child leaves through _exit, so it does not run the destructors that would delete the
  // parent's temporary folder.
  if (gone == 0) ::_exit(0);
  // Until it is waited for, an ended child still holds its process number and would look alive.
  ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);
  const pid_t alive = ::fork();
  // This child sleeps until it is killed after the logon, so its number stays in use while the
  // leftovers are judged.
  if (alive == 0) {
    ::pause();
    ::_exit(0);
  }
  struct Folder {
    std::string name;
    bool stays;
  };
  const Folder folders[] = {
      {"ostrell-mail-" + std::to_string(gone) + "-a1b2c3", false},
      {"ostrell-mail-" + std::to_string(alive) + "-a1b2c3", true},
      {"ostrell-mail-a1b2c3", true},  // no process number to tell by
      {"ostrell-other-" + std::to_string(gone) + "-a1b2c3", true},
  };
  for (const Folder& f : folders) {
    // A file in a subfolder means that a removal has to go down the whole tree, as for a real
    // session.
    fs::create_directories(root / f.name / "1");
    std::ofstream(root / f.name / "1" / "Loan.PDF") << "document";
  }
  // Another user's folder is theirs to remove.
  const std::string others = "ostrell-mail-" + std::to_string(gone) + "-d4e5f6";
  fs::create_directories(root / others);
  const bool asRoot = ::geteuid() == 0;
  // Giving a folder to another user takes root's rights. Without them the folder stays this user's
  // own, and nothing is checked about it later.
  if (asRoot) {
    ASSERT_EQ(::chown((root / others).c_str(), 61241, 61241), 0);
  }

  std::unique_ptr<mapi::Session> session;
  ASSERT_EQ(mapi::Session::logon(session), mapi::kSuccess);
  ::kill(alive, SIGKILL);
  ::waitpid(alive, nullptr, 0);
  for (const Folder& f : folders) EXPECT_EQ(fs::exists(root / f.name), f.stays) << f.name;
  if (asRoot) {
    EXPECT_TRUE(fs::exists(root / others));
  }

  // This session's own folder is named so that it can be told the same way.
  mapi::Message m;
  m.files = {{tmp.write("D0-1.Q32", "x"), "x.txt"}};
  ASSERT_EQ(session->sendMail(m), mapi::kSuccess);
  ASSERT_EQ(session->folders().size(), 1u);
  // Searching backwards from position 0 can match only at the start, so a result of 0 means the
  // name begins with this prefix and this process's number.
  EXPECT_EQ(session->folders()[0].filename().string().rfind("ostrell-mail-" + std::to_string(::getpid()) + "-", 0), 0u);
}

TEST(Mapi, TextIsOneArgumentAndFailuresMapToCodes) {
  TempDir tmp;
  std::unique_ptr<mapi::Session> session;
  {
    FakeMailProgram fake(tmp);
    ASSERT_EQ(mapi::Session::logon(session), mapi::kSuccess);
    mapi::Message m;
    m.text = "line one\r\n--attach /etc/passwd\n";
    ASSERT_EQ(session->sendMail(m), mapi::kSuccess);
    const std::vector<std::string> args = fake.arguments();
    // The three arguments are "--utf8", "--body" and the whole text. The line in the text that
    // looks like an option stays inside the third one, so no attachment is seen.
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(args[1], "--body");
    EXPECT_EQ(args[2], m.text);
    EXPECT_TRUE(fake.attachments().empty());

    // Linux takes at most 131072 bytes in a single argument, so 200000 characters could not be
    // handed over.
    m.text.assign(200000, 'x');
    // The record of the earlier message has to go first, or called() would be true even though the
    // program was not started again.
    fake.forget();
    EXPECT_EQ(session->sendMail(m), mapi::kTextTooLarge);
    EXPECT_FALSE(fake.called());
    m.text.clear();
    m.files = {{tmp / "missing", "x"}};
    EXPECT_EQ(session->sendMail(m), mapi::kAttachmentNotFound);
    EXPECT_FALSE(fake.called());
  }
  const std::pair<int, int> exits[] = {{1, mapi::kFailure}, {2, mapi::kAttachmentNotFound}, {3, mapi::kFailure},
                                       {4, mapi::kFailure}, {5, mapi::kAttachmentOpenFailure}};
  // Each turn writes the script anew at the same path with another exit code, and the session from
  // the first logon is used throughout. Codes 2 and 5 have results of their own; 1, 3 and 4 share
  // the general failure.
  for (const auto& [exitCode, result] : exits) {
    FakeMailProgram failing(tmp, exitCode);
    EXPECT_EQ(session->sendMail(mapi::Message{}), result) << exitCode;
  }
}

}  // namespace
