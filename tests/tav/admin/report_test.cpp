// The administration client's report writer and its user, group, printer and
// storage-set sections: line format and fields by tables, whole reports of
// small fixture objects against the files kept in golden/ beside this test,
// and the sections that ask the server on a copy of the fixture archive,
// locally and through the archive peer, or, for what the archive keeps no
// table of (id and printer permissions) and for cancelled requests, through
// a scripted peer.
#include <wx/app.h>
#include <wx/dialog.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/admin_ids.h"
#include "tav/admin/pending_perms.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tav/cs/wire/request_headers.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/peer/protocol_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"

namespace {

namespace fs = std::filesystem;
namespace archive = ostrell::test::archive;
using ostrell::test::TempDir;
using ostrell::ui::ScriptedAnswers;

// Fixture for the report tests. The report's settings live in one global state behind AdmReport(),
// so a test fills that state, runs section writers inside report() and compares the text of the
// file. Tests that need a server call logon(). The others leave handle_ null and, where ids or
// names must resolve, fill node_ by hand and point the report state at it.
class ReportTest : public adm_test::AdminClientTest {
 protected:
  void SetUp() override {
    AdminClientTest::SetUp();
    // argv_ points into the characters of args_[0], and GuiSetCommandLine is handed those
    // pointers, so args_ must not be changed after this step. The null entry ends the array, as
    // argv requires.
    args_ = {"qvradm32"};
    argv_ = {args_[0].data(), nullptr};
    GuiSetCommandLine(1, argv_.data());
    ASSERT_TRUE(AdmInitApplication());
    // Put back to defaults only after AdmInitApplication, so every test starts with the same
    // report state whatever the start of the application left there. The path lies in the test's
    // own temporary folder.
    AdmReport() = AdmReportState();
    AdmReport().path = (dir_ / "report.txt").string();
  }
  void TearDown() override {
    // A test that logs off itself must set handle_ to null, or the session would be logged off a
    // second time here. The state is reset next because its serverNode may point at node_, which
    // goes away with the fixture.
    if (handle_ != nullptr) QvrCs_Logoff(handle_, 0);
    AdmReport() = AdmReportState();
    AdminClientTest::TearDown();
  }

  // What the body writes, as the file holds it.
  std::string report(const std::function<void()>& body, bool carriageControl = true) {
    // The setting stays in the global state after the call. With it a line gets a control
    // character in front and ends in carriage return and line feed; without it there is no control
    // character and only a line feed.
    AdmReport().carriageControl = carriageControl ? 1 : 0;
    // The counter starts at 0, so the first line of each call opens a page and carries the control
    // character "1". The stop flag is not reset here: a test that runs on after a stopped report
    // has to clear it itself.
    AdmReportSetLineCount(0);
    EXPECT_TRUE(AdmReportOpen(false));
    body();
    EXPECT_EQ(AdmReportClose(), 0);
    return TempDir::read(AdmReport().path);
  }

  // The report against its copy in golden/; OSTRELL_UPDATE_GOLDEN=1 writes it anew.
  static void expectGolden(const std::string& text, const std::string& name) {
    // With the variable set the file is rewritten before the comparison, so the text is compared
    // with itself. Tests that run locally and through the peer share one golden file, and a
    // difference between the two ways shows only in a run without the variable.
    const fs::path golden = ostrell::test::sourceDir() / "tests" / "tav" / "admin" / "golden" / name;
    if (const char* update = std::getenv("OSTRELL_UPDATE_GOLDEN"); update != nullptr && *update == '1')
      std::ofstream(golden, std::ios::binary) << text;
    // An assertion leaves only this helper, not the test that called it; the test then goes on to
    // its next step with the failure recorded.
    ASSERT_TRUE(fs::exists(golden)) << golden;
    EXPECT_EQ(text, TempDir::read(golden)) << name;
  }

  // Logs on to the archive (a folder: locally; a port: through the peer)
  // and makes the node the writers resolve ids against.
  void logon(const fs::path& folder, uint16_t port = 0) {
    // Port 0 chooses the local protocol with the archive's folder, any other port TCP/IP to the
    // peer's host with no folder. handle_ is overwritten, so an earlier logon must have been
    // logged off before.
    QvrResult r = port == 0 ? QvrCs_Logon("Fixture", "Fixture", archive::kAdminUser, archive::kAdminPassword,
                                          QVR_PROTOCOL_LETTER_LOCAL, 0, folder.c_str(), &handle_)
                            : QvrCs_Logon("Remote", ostrell::peer::ArchivePeer::kHost, archive::kAdminUser,
                                          archive::kAdminPassword, QVR_PROTOCOL_LETTER_TCPIP, port, "", &handle_);
    ASSERT_EQ(r.severity, 0u) << r.reason;
    node_.name = port == 0 ? "Fixture" : "Remote";
    node_.handle = handle_;
    node_.session = QvrCs_GetSession(handle_);
    // The report state keeps the address of node_, not a copy. A test can therefore fill the
    // node's groups, folders or storage sets after the logon and the writers will see them.
    AdmReport().serverNode = &node_;
    // Users and groups are loaded at once because user() and group() only walk the lists held by
    // the handle and send no request of their own for a missing name.
    QvrResult loaded{};
    ASSERT_EQ(QvrCs_LoadUsers(&loaded, handle_).severity, 0u);
    ASSERT_EQ(QvrCs_LoadGroups(&loaded, handle_).severity, 0u);
  }
  // Compares the exact name, case included, and gives null when nobody matches. Callers pass the
  // result straight to a section, so the name has to be in the archive.
  QvrUserEntry* user(const char* name) {
    for (QvrUserEntry* u = QvrCs_FirstUser(handle_); u != nullptr; u = QvrCs_NextUser(u))
      if (std::strcmp(QvrCs_GetUserName(u), name) == 0) return u;
    return nullptr;
  }
  QvrGroupEntry* group(const char* name) {
    for (QvrGroupEntry* g = QvrCs_FirstGroup(handle_); g != nullptr; g = QvrCs_NextGroup(g))
      if (std::strcmp(QvrCs_GetGroupName(g), name) == 0) return g;
    return nullptr;
  }

  QvrHandle* handle_ = nullptr;
  AdmServerNode node_;
};

// Splits the text at each line end and drops the ends. Text behind the last end is reported as a
// failure instead of being lost, so a report whose final line is not closed cannot pass. An empty
// text gives an empty vector without a failure.
std::vector<std::string> lines(const std::string& text, const char* end) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t at; (at = text.find(end, start)) != std::string::npos; start = at + std::strlen(end))
    out.push_back(text.substr(start, at - start));
  EXPECT_EQ(start, text.size()) << "text after the last line end";
  return out;
}

// ---- Lines --------------------------------------------------------------------------------

TEST_F(ReportTest, PagesHaveSeventyFourLinesAndSummaryLinesEndWithCarriageReturnAndLineFeed) {
  const std::string text = report([] {
    for (int i = 0; i < 75; ++i) AdmReportWriteLines("x\n");
  });
  const std::vector<std::string> got = lines(text, "\r\n");
  ASSERT_EQ(got.size(), 75u);
  for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], (i == 0 || i == 74 ? "1x" : " x")) << i + 1;
  EXPECT_EQ(AdmReportGetLineCount(), 1);
}

TEST_F(ReportTest, TemplatesWriteTheirCompleteLinesAndHeadingsGetAnEmptyLineFirst) {
  // Each case is a report of its own, and report() sets the counter to 0 first. That is why the
  // first expected line carries "1" in every case and the counts are not added up from case to
  // case.
  struct Case {
    std::function<void()> write;
    // Expected lines without their line ends. The first character is the control character; for
    // lines written from a template the second is the mark, a blank or "+" for a changed value.
    std::vector<std::string> lines;
    int count;  // the page-line counter after it
  } cases[] = {
      {[] { AdmReportWriteLines("no newline"); }, {}, 0},
      {[] { AdmReportWriteLines("a\nb\nleft over"); }, {"1a", " b"}, 2},
      // A heading: an empty line with only the control character first.
      {[] { AdmReportText(63522, nullptr, 0, nullptr); }, {"1", "  User details"}, 2},
      // A heading that starts with a newline gets none: the spacer.
      {[] { AdmReportSpacer(); }, {"1 "}, 1},
      // A percent sign in a value is written as it stands.
      {[] { AdmReportText(63523, "50%1 %d %%", 0, nullptr); }, {"1   Description:            50%1 %d %%"}, 1},
      // An empty insert leaves no marker.
      {[] { AdmReportText(63540, "", 0, nullptr); }, {"1   Groups:                 "}, 1},
      // A changed value with its old one.
      {[] { AdmReportText(63523, "new", 1, "old"); }, {"1+  Description:            new     >>old<<"}, 1},
      // Changed without an old value: the mark alone.
      {[] { AdmReportText(63523, "new", 1, nullptr); }, {"1+  Description:            new"}, 1},
      {[] { AdmReportTextId(63709, adm_ids::kTextYes, 0, nullptr); }, {"1   Own field settings:     Yes"}, 1},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Opening the report again replaces what the case before wrote, so the text holds this case's
    // lines alone.
    const std::string text = report(cases[i].write);
    EXPECT_EQ(lines(text, "\r\n"), cases[i].lines) << i;
    EXPECT_EQ(AdmReportGetLineCount(), cases[i].count) << i;
  }
}

TEST_F(ReportTest, FieldsAreWrittenByTheirType) {
  // A field holds the address of its value, not the value, so these variables must live as long as
  // the table below.
  const int32_t seven = 7, minus = -12;
  const uint16_t port = 7;
  const int16_t small = -3;
  // Above the largest signed 32-bit number: read as signed it would come out as -294967296, so the
  // two unsigned cases would notice a mix-up of types.
  const uint32_t big = 4000000000u;
  const double amount = 1234.5;
  const char letter = 'Q';
  // The widths show how each type pads. Unsigned short and long are filled on the left, text and
  // int on the right, while short, unsigned long and char come out unpadded whatever width is
  // given. A null text stays empty in spite of its width of 4.
  struct Case {
    AdmReportField field;
    const char* expected;
  } cases[] = {
      {{&port, 3, kAdmFieldUnsignedShort}, "  7"},
      {{"ab", 5, kAdmFieldText}, "ab   "},
      {AdmNumberField(80005), "80005"},
      {{&seven, 4, kAdmFieldInt}, "7   "},
      {{&big, 0, kAdmFieldUnsigned}, "4000000000"},
      {{&small, 6, kAdmFieldShort}, "-3"},
      {{&minus, 5, kAdmFieldLong}, "  -12"},
      {{&big, 12, kAdmFieldUnsignedLong}, "4000000000"},
      {{&letter, 4, kAdmFieldChar}, "Q"},
      {{"a%1b", 0, kAdmFieldText}, "a%1b"},
      {{nullptr, 4, kAdmFieldText}, ""},
  };
  // The brackets make padding at either end visible in the comparison. The value "a%1b" comes back
  // unchanged, which shows that an inserted text is not searched for inserts again.
  for (const Case& c : cases)
    EXPECT_EQ(AdmReportFormat(0, &c.field, 1, "[%1]"), std::string("[") + c.expected + "]") << c.expected;
  // The program's decimal character replaces the first point.
  const char saved = GuiEnv().decimalChar;
  // GuiEnv() is global to the program, so the character is saved above and put back after the two
  // checks; otherwise later tests would write a comma as well.
  GuiEnv().decimalChar = ',';
  // The first argument of AdmReportFormat is the number of decimals for a double. With 1 the
  // amount 1234.5 becomes "1234,5"; with 0 it becomes "1234", without a decimal character.
  const AdmReportField money{&amount, 0, kAdmFieldDouble};
  EXPECT_EQ(AdmReportFormat(1, &money, 1, "%1"), "1234,5");
  EXPECT_EQ(AdmReportFormat(0, &money, 1, "%1"), "1234");
  GuiEnv().decimalChar = saved;
  // "%" before anything but 1 to 9 is copied; a field not given is empty.
  EXPECT_EQ(AdmReportFormat(0, &money, 1, "%0 %% %a %2 %"), "%0 %% %a  %");
  // Type 9 through the writer: the number sits in the value slot.
  const std::string text = report([] {
    // The pointer argument carries the number 250 itself and is never an address to read from;
    // that is what kAdmFieldNumber tells the writer.
    AdmReportValue(63710, reinterpret_cast<const void*>(static_cast<intptr_t>(250)), kAdmFieldNumber, 0, 0, nullptr);
  });
  EXPECT_EQ(text, "1   Maximum hits:           250\r\n");
}

TEST_F(ReportTest, LongTextsAreCutAtTheWritersLimitsBetweenCharacters) {
  // A thousand bytes without a break is longer than both limits, so the first line is cut by the
  // template limit and the second, which carries it as the old value, by the limit of the whole
  // line.
  const std::string longValue(1000, 'v');
  std::string accented;
  // Each letter is two bytes in UTF-8, so the value has 400 characters but 800 bytes, and a cut
  // made by bytes alone could fall inside a character.
  for (int i = 0; i < 400; ++i) accented += "\xC3\xA9";
  const std::string text = report([&] {
    AdmReportText(63523, longValue.c_str(), 0, nullptr);
    AdmReportText(63523, "new", 1, longValue.c_str());
    AdmReportText(63523, accented.c_str(), 0, nullptr);
  });
  const std::vector<std::string> got = lines(text, "\r\n");
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].size(), 2 + kAdmTemplateLimit);  // control, mark, the filled template
  EXPECT_EQ(got[1].size(), 1 + kAdmScratchLimit);   // control, then the line with its old value
  // The control character is a blank here because this is the second line of the page; the "+"
  // after it marks the change. The 46 bytes are 28 up to the value, 8 for "new" with its blanks, 2
  // for ">>" and the first 8 letters of the old value.
  EXPECT_EQ(got[1].substr(0, 46), " +  Description:            new     >>vvvvvvvv");
  EXPECT_LE(got[2].size(), 2 + kAdmTemplateLimit);
  // What stands before the value has an even number of bytes, and each letter of the value takes
  // two. An odd remainder would mean that the cut left half a letter at the end.
  EXPECT_EQ((got[2].size() - 2 - 28) % 2, 0u) << "a character was cut in two";
}

TEST_F(ReportTest, ConverterLinesEndWithALineFeedAndALineThatDoesNotConvertIsWrittenAsItIs) {
  UconvServices* services = nullptr;
  ASSERT_EQ(Uconv_OpenServices(&services, dir_.str().c_str()), 0);
  UconvConverter* latin1 = nullptr;
  // Code page 819 is Latin-1 and 1208 is UTF-8, so the single byte E9 has to become the two bytes
  // C3 A9 in the file.
  ASSERT_EQ(Uconv_Open(services, 819, 1208, &latin1), 0);
  AdmReport().converter = latin1;
  // Four hundred Latin-1 letters make 800 bytes of UTF-8: more than the
  // writer's buffer holds.
  const std::string wide = std::string(400, '\xE9') + "\n";
  const std::string text = report(
      [&] {
        // The first line converts, the second is too long once converted and reaches the file with
        // its Latin-1 bytes, and the third shows that the writer goes on converting after that.
        // Its "+" is the mark, which stays although there is no control character.
        AdmReportWriteLines("caf\xE9\n");
        AdmReportWriteLines(wide);
        AdmReportText(63523, "x", 1, "y");
      },
      false);
  EXPECT_EQ(text, "caf\xC3\xA9\n" + wide + "+  Description:            x     >>y<<\n");
  // Lines are counted without carriage control too, and the line that was not converted counts as
  // one.
  EXPECT_EQ(AdmReportGetLineCount(), 3);
  // The report state only borrows the converter. The pointer is cleared before the converter is
  // closed, and the converter is closed before the services it was opened from.
  AdmReport().converter = nullptr;
  Uconv_Close(latin1);
  Uconv_CloseServices(services);
}

TEST_F(ReportTest, AFullDiskShowsTheWriteFailureAndTheReportEndsWithTheWritersError) {
  ScriptedAnswers answers({ostrell::ui::kIdOk});
  // A Linux device on which every write fails for lack of space, while opening it succeeds. The
  // failure therefore comes from the writing and not from AdmReportOpen.
  AdmReport().path = "/dev/full";
  ASSERT_TRUE(AdmReportOpen(false));
  // Output may be held in a buffer, so the error can appear many lines after the first one. Each
  // line has 56 bytes, so 2000 of them make about 112 KB; the loop ends at the first line that
  // leaves an error.
  for (int i = 0; i < 2000 && AdmReportError() == 0; ++i) AdmReportText(63523, "a line that fills the disk", 0, nullptr);
  EXPECT_EQ(AdmReportClose(), kAdmReportWriteFailed);
  // The failed write also raises the stop flag, the same flag a cancelled request sets.
  EXPECT_EQ(AdmReport().stop, 1);
  ASSERT_EQ(answers.texts().size(), 1u);  // shown once
  EXPECT_EQ(answers.texts()[0], "The report could not be written to /dev/full. The report is incomplete.");
  // A folder that cannot be written is refused at the open.
  ScriptedAnswers again({ostrell::ui::kIdOk});
  // Clears the stop flag and the error of the first half, so that the refusal below comes from the
  // missing folder alone.
  AdmReport() = AdmReportState();
  AdmReport().path = (dir_ / "missing" / "report.txt").string();
  EXPECT_FALSE(AdmReportOpen(false));
  EXPECT_EQ(again.texts().size(), 1u);
}

TEST_F(ReportTest, TheMessagePumpRunsOnlyForTheCategorysOpenSummary) {
  // Created on the heap and given back with Destroy() at the end, as wxWidgets expects for
  // top-level windows.
  auto* summary = new wxDialog(nullptr, wxID_ANY, "summary");
  bool ran = false;
  AdmCurrentCategory() = kAdmUsers;
  // CallAfter only queues the function. It runs when pending events are handled, so the flag shows
  // whether YieldControlCallback really pumped messages.
  wxTheApp->CallAfter([&ran] { ran = true; });
  EXPECT_EQ(YieldControlCallback(), 0);  // no summary open
  AdmSummaryDialog(kAdmGroups) = summary;
  EXPECT_EQ(YieldControlCallback(), 0);  // another category's
  EXPECT_FALSE(ran);
  AdmSummaryDialog(kAdmUsers) = summary;
  // Now the slot of the current category holds a dialog: the callback handles the queued function
  // and reports 1. The two calls before left it waiting, one with no dialog at all and one with a
  // dialog under another category.
  EXPECT_EQ(YieldControlCallback(), 1);
  EXPECT_TRUE(ran);
  // Empties the queue of whatever the dialog itself may have posted, so that the next call has
  // nothing to do and must return 0 although the summary is still open.
  ostrell::test::processPending();
  EXPECT_EQ(YieldControlCallback(), 0);  // nothing left
  // Both slots and the category are global and would otherwise keep pointing at a destroyed dialog
  // in later tests.
  AdmSummaryDialog(kAdmUsers) = AdmSummaryDialog(kAdmGroups) = nullptr;
  AdmCurrentCategory() = kAdmNoCategory;
  summary->Destroy();
}

// ---- Sections from records ---------------------------------------------------------------------

TEST_F(ReportTest, UserDetailsMarkWhatChangedAndShowTheTimeOutInMinutes) {
  char desc[] = "Invoice clerk", oldDesc[] = "Clerk", name[] = "Carl Clerk", dept[] = "Billing", printer[] = "LASER1",
       password[] = "s3cret-pw", empty[] = "";
  // Members left at zero stand for fields that are not set, next to company, which points at an
  // empty text. The report has to cope with both.
  QvrUserFields now{};
  now.description = desc;
  now.name = name;
  now.department = dept;
  now.defaultPrinter = printer;
  now.password = password;
  now.company = empty;
  now.timeOut = 3600;
  // Copies the pointers, not the texts. Giving the copy other pointers leaves the first record as
  // it is.
  QvrUserFields before = now;
  before.description = oldDesc;
  before.defaultPrinter = nullptr;
  before.timeOut = 0;
  const std::string text = report([&] {
    AdmReportUserDetails(&now, nullptr);
    // The arguments are swapped on purpose: the record called before is reported as the new state
    // and now as the old one. The description therefore reads "Clerk" with "Invoice clerk" as its
    // old value, the default printer is gone, and the time-out goes from 3600 seconds, 60 minutes,
    // to 0.
    AdmReportUserDetails(&before, &now);
    QvrUserFields never = now;
    never.timeOut = -5;
    AdmReportUserDetails(&never, nullptr);
  });
  // The password is set in all three records, so a section that wrote it anywhere would be caught
  // here, even while the golden file is being written anew.
  EXPECT_EQ(text.find("s3cret-pw"), std::string::npos);
  expectGolden(text, "user_details.txt");
}

// Makes a node whose description, logon and password are derived from its name and id. Each
// password contains the word "secret", which lets the test search the whole report for any of them
// at once. Longer texts are cut to the size of the record's arrays.
QvrStorageNodeInfo node(int16_t nid, const char* name, const char* server, uint32_t status, int16_t secNid) {
  QvrStorageNodeInfo n{};
  n.nid = nid;
  std::snprintf(n.name, sizeof n.name, "%s", name);
  std::snprintf(n.description, sizeof n.description, "%s node", name);
  std::snprintf(n.logon, sizeof n.logon, "store%d", nid);
  std::snprintf(n.password, sizeof n.password, "pw-%s-secret", name);
  std::snprintf(n.server, sizeof n.server, "%s", server);
  n.status = status;
  n.secNid = secNid;
  return n;
}

TEST_F(ReportTest, StorageSetsShowTheArchivesOwnServerAndSecondaryNodesInTheirPrimarysLine) {
  // The first node names node 2 as its secondary through secNid, so BACKUP belongs in the line of
  // PRIMARY. LOOSE has the same status of 0 as BACKUP, but no node refers to it.
  std::vector<QvrStorageNodeInfo> nodes = {node(1, "PRIMARY", "*ostrell", 0x04 | 0x02, 2),
                                           node(2, "BACKUP", "tape.example.org", 0, 0),
                                           node(3, "REMOTE", "", 0x04 | 0x10, 0), node(4, "LOOSE", "disk2", 0, 0)};
  QvrStorageSetInfo set{};
  set.sid = 100;
  std::snprintf(set.name, sizeof set.name, "Archive");
  std::snprintf(set.description, sizeof set.description, "Two primaries");
  set.loadType = 'L';
  set.nodeCount = static_cast<uint16_t>(nodes.size());
  set.nodes = nodes.data();
  // The set before: another description, a fixed load type, the primary
  // with another secondary and one node more.
  std::vector<QvrStorageNodeInfo> oldNodes = nodes;
  oldNodes[0].secNid = 0;
  // Added before oldNodes.data() is taken below, because growing the vector may move its elements
  // and leave the old set with a stale pointer.
  oldNodes.push_back(node(5, "GONE", "", 0, 0));
  // Copies the set with its pointer to the new nodes, so count and pointer must both be replaced,
  // or the set would be compared with its own nodes.
  QvrStorageSetInfo old = set;
  std::snprintf(old.description, sizeof old.description, "One primary");
  old.loadType = 'F';
  old.nodeCount = static_cast<uint16_t>(oldNodes.size());
  old.nodes = oldNodes.data();
  const std::string text = report([&] {
    AdmReportStorageSetGeneral(&set, nullptr);
    AdmReportStorageNodes(&set, nullptr);
    // The node list built by the section outlives the call and belongs to the caller to free. It
    // is freed before the second pair, so that the comparison with the old set starts from an
    // empty list.
    AdmFreeStorageNodeList();
    AdmReportStorageSetGeneral(&set, &old);
    AdmReportStorageNodes(&set, &old);
    AdmFreeStorageNodeList();
  });
  // The section empties a server name such as "*ostrell" in the record it is given and not only in
  // its output. A caller that still needs the name has to keep it before the report.
  EXPECT_EQ(nodes[0].server[0], '\0');  // the set's own record too
  EXPECT_EQ(text.find("secret"), std::string::npos);
  expectGolden(text, "storage_set.txt");
}

// ---- Sections that ask the server ------------------------------------------------------------

archive::ArchiveModel reportArchive() {
  // The standard archive plus twelve groups with CLERK2 as their member: ids 80100 to 80111, named
  // G10 to G21. Two digits in every name keep the order by name the same as the order by id.
  archive::ArchiveModel m = archive::standardArchive();
  // Thirteen groups for one user.
  for (int i = 0; i < 12; ++i) {
    archive::GroupDef g;
    g.gid = 80100 + i;
    g.name = "G" + std::to_string(10 + i);
    g.description = "Group " + std::to_string(i);
    g.owner = 1;
    g.members = {"CLERK2"};
    m.groups.push_back(g);
  }
  return m;
}

TEST_F(ReportTest, UserGroupsAndGroupMembersComeFromTheServerLocallyAndThroughThePeer) {
  archive::ArchiveBuilder(reportArchive()).write(dir_ / "archive");
  ostrell::peer::ArchivePeer peer((dir_ / "archive").string());
  // The same steps run with port 0, which logon() takes as local, and then through the peer. Both
  // passes must give the same text as the one golden file.
  for (uint16_t port : {uint16_t{0}, peer.port()}) {
    logon(dir_ / "archive", port);
    const std::string text = report([&] {
      // The old groups come as one text in which each name is followed by two blanks, the last one
      // too. The old member list "VIEWER  " below has the same form.
      EXPECT_EQ(AdmReportUserGroups(user("CLERK2"), 1, "Clerks  "), 0);
      EXPECT_EQ(AdmReportGroupGeneral(group("Auditors"), nullptr, 0, nullptr), 0);
      QvrGroupFields* fields = nullptr;
      QvrCs_GetGroupFields(group("Clerks"), &fields);
      // QvrCs_GetGroupFields hands out a pointer to the group's fields, so the old state is made
      // in a copy. Changing the owner through the pointer would alter the record that is being
      // reported.
      QvrGroupFields before = *fields;
      before.ownerId = 80005;
      EXPECT_EQ(AdmReportGroupGeneral(group("Clerks"), &before, 1, "VIEWER  "), 0);
    });
    expectGolden(text, "groups.txt");
    // Logs off within the loop, because the next logon overwrites handle_. Setting it to null
    // keeps TearDown from logging off again.
    QvrCs_Logoff(handle_, 0);
    handle_ = nullptr;
  }
}

TEST_F(ReportTest, PermissionsHeldByAGroupLeaveOutWhatTheTreeDoesNotListAndShowNoHitsAsNone) {
  // Two changes for the group 80002: no hits in the folder Invoices, and a permission in Scans.
  // Scans is left out of the tree below, so the server sends a row that the report must drop.
  archive::ArchiveModel m = reportArchive();
  for (archive::FolderDef& f : m.folders)
    for (archive::FolderPermDef& p : f.perms)
      if (f.name == "Invoices" && p.id == 80002) p.hits = 0;
  for (archive::AppGroupDef& g : m.appGroups)
    if (g.name == "Scans") g.perms.push_back({80002, 0x01, 0x03, 0x01, ""});
  archive::ArchiveBuilder(m).write(dir_ / "archive");
  ostrell::peer::ArchivePeer peer((dir_ / "archive").string());
  for (uint16_t port : {uint16_t{0}, peer.port()}) {
    logon(dir_ / "archive", port);
    // The tree lists one of the two groups and both folders.
    AdmApplGroupNode invoices;
    // Written in capitals while the archive calls the group Invoices, so the row is matched to the
    // tree across a difference in case.
    invoices.name = "INVOICES";
    node_.applGroups = {invoices};
    node_.applGroupsLoaded = true;
    // node_ lasts through both passes. Without the clear the second pass would list every folder
    // twice; applGroups needs none because it is assigned as a whole.
    node_.folders.clear();
    for (const char* name : {"Customer documents", "Invoices"}) {
      AdmFolderNode f;
      f.name = name;
      node_.folders.push_back(f);
    }
    node_.foldersLoaded = true;
    // The category is global and the sections read it: the same id 80002 is reported as a group
    // here and gives no folder rows once the category is kAdmUsers.
    AdmCurrentCategory() = kAdmGroups;
    const std::string text = report([] {
      EXPECT_EQ(AdmReportIdApplGroupPerms(80002), 0);
      EXPECT_EQ(AdmReportIdFolderPerms(80002), 0);
      // A user category keeps no group's rows.
      AdmCurrentCategory() = kAdmUsers;
      EXPECT_EQ(AdmReportIdFolderPerms(80002), 0);
    });
    AdmCurrentCategory() = kAdmNoCategory;
    EXPECT_EQ(text.find("Scans"), std::string::npos);
    // The sections release their row lists before they return, so one report leaves nothing behind
    // for the next.
    EXPECT_TRUE(AdmIdFolderRows().empty());
    EXPECT_TRUE(AdmApplGroupPermList().empty());
    expectGolden(text, "id_perms.txt");
    QvrCs_Logoff(handle_, 0);
    handle_ = nullptr;
  }
}

// ---- Folders and application groups ----------------------------------------------------------

QvrFolderField folderField(const char* name, char type, char qual) {
  // A field with the given name, type and qualifier and everything else zero, so that a test sets
  // only the defaults and limits it is about.
  QvrFolderField f{};
  std::snprintf(f.name, sizeof f.name, "%s", name);
  std::snprintf(f.description, sizeof f.description, "%s of the document", name);
  f.type = type;
  f.qual = qual;
  f.mapType = 1;
  return f;
}

TEST_F(ReportTest, FieldDefaultsAndLimitsAreShownByTheFieldsTypeAndTheirBoundsLeaveThemEmpty) {
  char low[] = "A", high[] = "Z";
  QvrFolderField decimal = folderField("Amount", 'D', 'B');
  // The three values are minimum, maximum and number of decimals. The minimum of -1000000000 is
  // the type's bound and is shown empty; 250.5 becomes "250.50" because of the 2 decimals, and the
  // default 3.5 becomes "3.50".
  decimal.range.d = {-1000000000.0, 250.5, 2};
  decimal.defValue1.d = 3.5;
  decimal.defValue2.d = 1000000000.0;
  QvrFolderField integer = folderField("Customer", 'I', 'B');
  // The range members are unsigned, so negative limits are stored through a cast and have to be
  // read back as signed. Both limits here are the ends of the 32-bit range and stay empty, as does
  // the default of -2147483647.
  integer.range.i = {static_cast<uint32_t>(INT32_MIN), 2147483647u};
  integer.defValue1.i = -2147483647;
  integer.defValue2.i = 42;
  QvrFolderField small = folderField("Count", 'N', 'B');
  // Shows a real negative limit beside a bound: -5 is written as "-5", while 32767 is the type's
  // largest value and is left empty. The default -32767 is treated as a bound as well.
  small.range.i = {static_cast<uint32_t>(-5), 32767u};
  small.defValue1.n = -32767;
  small.defValue2.n = 7;
  QvrFolderField big = folderField("Serial", 'B', 'B');
  // 9000000000 does not fit in 32 bits, so a limit cut to that size would show up here. The two
  // ends of the 64-bit range are left empty.
  big.range.b = {INT64_MIN, 9000000000};
  big.defValue1.b = 12;
  big.defValue2.b = INT64_MAX;
  QvrFolderField text = folderField("Account", 'S', 'B');
  text.defValue1.s = low;
  text.defValue2.s = high;
  QvrFolderField day = folderField("Date", 'N', 'D');
  // The doubled percent signs are for snprintf; the record holds %Y-%m-%d. The expected format is
  // this one and not the display format set below it.
  std::snprintf(day.dateFmt, sizeof day.dateFmt, "%%Y-%%m-%%d");
  std::snprintf(day.dsplDateFmt, sizeof day.dsplDateFmt, "%%d.%%m.%%Y");
  day.range.i = {0, 65535u};
  // Days are counted from 1 for 1970-01-01, so 2 is shown as 1970-01-02. The second default stays
  // 0, which is no date and is shown empty.
  day.defValue1.n = 2;
  day.dateDefType = 'D';
  day.dateDefArg = -3;
  struct Case {
    const QvrFolderField* field;
    std::vector<std::string> shown;  // value 1, value 2, minimum, maximum, date default, date format
  } cases[] = {
      {&decimal, {"3.50", "", "", "250.50", "*NOT USED", "*NOT USED"}},
      {&integer, {"", "42", "", "", "*NOT USED", "*NOT USED"}},
      {&small, {"", "7", "-5", "", "*NOT USED", "*NOT USED"}},
      {&big, {"12", "", "", "9000000000", "*NOT USED", "*NOT USED"}},
      {&text, {"A", "Z", "", "", "*NOT USED", "*NOT USED"}},
      {&day, {"1970-01-02", "", "", "", "Today minus 3 days", "%Y-%m-%d"}},
  };
  for (const Case& c : cases) {
    const AdmFieldDefaults d = AdmFormatFieldDefaults(*c.field);
    // All six texts are compared as one vector, so a failure prints the whole row of the field and
    // not just the first text that differs.
    EXPECT_EQ((std::vector<std::string>{d.value1, d.value2, d.minimum, d.maximum, d.dateDefault, d.dateFormat}), c.shown)
        << c.field->name;
  }
  EXPECT_EQ(AdmFormatDateDefault(14, 'M'), "Today plus 14 months");
  std::string list, chosen;
  // The first number holds the allowed operators as bits, the second the default one. Bit 2 is
  // "Not equal", and it comes last although 1024 is the higher bit, so the list does not follow
  // the order of the bits.
  AdmFolderOperatorTexts(1 | 2 | 1024, 2, &list, &chosen);
  EXPECT_EQ(list, "Between  Equal  Not equal  ");
  EXPECT_EQ(chosen, "Not equal  ");
}

TEST_F(ReportTest, FolderAndApplicationGroupDefinitionsMarkWhatChangedAgainstTheOldOnes) {
  // The tree lists the folder's first group with its applications, and one storage set.
  AdmApplGroupNode listed;
  listed.name = "INVOICES";
  listed.apps.resize(2);
  listed.apps[0].name = "INVTXT";
  listed.apps[1].name = "INVPDF";
  // Only INVOICES is in the tree. The folder record below also refers to a group named Unlisted,
  // which must therefore be missing from the report.
  node_.applGroups = {listed};
  AdmStorageSetNode set;
  // The same number as group.sid further down, which lets the storage set be shown by its name.
  // The old group has 7, which no set in the tree carries.
  set.sid = 100;
  set.name = "Local";
  set.nodes.resize(1);
  set.nodes[0].status = 0x04 | 0x02;
  node_.storageSets = {set};
  AdmReport().serverNode = &node_;

  std::vector<QvrFolderField> fields = {folderField("Account", 'S', 'B'), folderField("Amount", 'D', 'B')};
  std::vector<QvrAppGroupField> groupFields(2);
  std::snprintf(groupFields[0].name, sizeof groupFields[0].name, "ACCOUNT");
  std::snprintf(groupFields[1].name, sizeof groupFields[1].name, "AMOUNT");
  std::vector<QvrAppGroupInfo> groups(2);
  std::snprintf(groups[0].name, sizeof groups[0].name, "Invoices");
  groups[0].fieldCount = 2;
  groups[0].fields = groupFields.data();
  std::snprintf(groups[1].name, sizeof groups[1].name, "Unlisted");
  // One map for each group of the folder, in the order of the groups array, and in each map one
  // entry for each of the folder's two fields. The counts in maps must agree with these sizes.
  std::vector<QvrFolderFieldMap> maps0 = {{0, QVR_FIELD_NONE}, {1, 0}}, maps1 = {{0, QVR_FIELD_NONE}, {0, 0}};
  std::vector<QvrFolderGroupMaps> maps = {{2, maps0.data()}, {2, maps1.data()}};
  QvrFolderInfo folder{};
  std::snprintf(folder.name, sizeof folder.name, "Customer documents");
  // The text goes through snprintf as a format, so the record ends in "100%" with a single percent
  // sign, which the writer must not take for an insert.
  std::snprintf(folder.description, sizeof folder.description, "All of a customer's documents 100%%");
  folder.annSearch = 0x44 | 0x10;
  folder.fieldCount = 2;
  folder.fields = fields.data();
  folder.groupCount = 2;
  folder.groups = groups.data();
  folder.maps = maps.data();
  // The old folder shares the fields, groups and maps of the new one, so only the description and
  // the annotation setting can be marked as changed.
  QvrFolderInfo oldFolder = folder;
  std::snprintf(oldFolder.description, sizeof oldFolder.description, "Invoices only");
  oldFolder.annSearch = 0x48;

  // A storage-managed group: seven logging bits, a field with string settings and two value mappings.
  char internal1[] = "INVTXT  ", internal2[] = "   ", external1[] = "Text invoice", external2[] = "Blank";
  // The two arrays run in parallel and aliasNum gives their length: entry i of one belongs to
  // entry i of the other. The first internal value ends in blanks and the second consists of
  // blanks only.
  char* internals[] = {internal1, internal2};
  char* externals[] = {external1, external2};
  std::vector<QvrAppGroupField> agFields(2);
  std::snprintf(agFields[0].name, sizeof agFields[0].name, "APPID");
  agFields[0].type = 'S';
  agFields[0].qual = 'B';
  agFields[0].stringType = 'F';
  agFields[0].stringLen = 8;
  agFields[0].stringCase = 'U';
  agFields[0].mask = 0x08 | 0x20;
  std::snprintf(agFields[0].strip, sizeof agFields[0].strip, " -");
  agFields[0].aliasNum = 2;
  agFields[0].internalValues = internals;
  agFields[0].externalValues = externals;
  std::snprintf(agFields[1].name, sizeof agFields[1].name, "AMOUNT");
  agFields[1].type = 'D';
  agFields[1].qual = 'B';
  agFields[1].mask = 0x04 | 0x01;
  std::vector<QvrAppInfo> apps(1);
  std::snprintf(apps[0].name, sizeof apps[0].name, "INVTXT");
  QvrAppGroupInfo group{};
  std::snprintf(group.name, sizeof group.name, "Invoices");
  std::snprintf(group.description, sizeof group.description, "Customer invoices");
  std::snprintf(group.agidName, sizeof group.agidName, "AAA");
  group.type = 0x01 | 0x10;
  group.dbSeg = 'M';
  group.segRows = 10000;
  group.annType = 'Y';
  group.sid = 100;
  group.expireType = 'L';
  group.smCacheDoc = static_cast<uint32_t>(-1);
  group.mgrtCacheDate = static_cast<uint32_t>(-1);
  // In bytes: 10240000 divided by 1024 is the 10000 KB that is looked for in the text below.
  group.objSize = 10240000;
  group.log = 0x08 | 0x02 | 0x01 | 0x04 | 0x100 | 0x10 | 0x200 | 0x40;
  group.fieldCount = 2;
  group.fields = agFields.data();
  group.appCount = 1;
  group.apps = apps.data();
  // As it was: another description and segment size, a mapping that is gone and one shown otherwise.
  char oldExternal1[] = "Line invoice", oldInternal3[] = "GONE";
  // Against these, the value INVTXT changes from "Line invoice" to "Text invoice", the value of
  // blanks is new, and GONE has disappeared although its shown text "Blank" is still in use.
  char* oldInternals[] = {internal1, oldInternal3};
  char* oldExternals[] = {oldExternal1, external2};
  std::vector<QvrAppGroupField> oldAgFields = agFields;
  oldAgFields[0].mask = 0x08;
  oldAgFields[0].internalValues = oldInternals;
  oldAgFields[0].externalValues = oldExternals;
  std::snprintf(oldAgFields[0].strip, sizeof oldAgFields[0].strip, "-");
  QvrAppGroupInfo oldGroup = group;
  std::snprintf(oldGroup.description, sizeof oldGroup.description, "Invoices");
  oldGroup.segRows = 5000;
  oldGroup.type = 0x01 | 0x20 | 0x08;
  oldGroup.sid = 7;
  // The copy of the group still points at the new fields, so it has to be turned to the old ones,
  // or no change in a field would be found.
  oldGroup.fields = oldAgFields.data();
  // Without storage management: the logging heading alone and one spacer after the storage heading.
  QvrAppGroupInfo cacheless = group;
  cacheless.type = 0x02;
  // The count alone decides how many applications are read; the apps pointer copied from the group
  // is still set.
  cacheless.appCount = 0;

  const std::string text = report([&] {
    AdmReportFolderGeneral(&folder, 0, nullptr, nullptr, &oldFolder);
    AdmReportFolderGeneral(&folder, 1, nullptr, nullptr, nullptr);
    // Set to 0 only for the call that gets the application and group names as arguments, so that
    // the record itself offers no groups. It must be put back before the field map, which goes
    // through the folder's groups.
    folder.groupCount = 0;
    AdmReportFolderGeneral(&folder, 0, "INVPDF", "Invoices", nullptr);
    folder.groupCount = 2;
    AdmReportFolderFieldList(&folder);
    AdmReportFolderFieldMap(&folder);
    AdmReportApplGroupGeneral(&group, nullptr, &oldGroup);
    AdmReportApplGroupLogging(&group);
    AdmReportApplGroupStorage(&group, &oldGroup);
    AdmReportApplGroupFieldList(&group);
    AdmReportApplGroupFields(&group, &oldGroup);
    AdmReportApplGroupGeneral(&cacheless, nullptr, nullptr);
    AdmReportApplGroupLogging(&cacheless);
    AdmReportApplGroupStorage(&cacheless, nullptr);
  });
  EXPECT_NE(text.find("Object size (KB):       10000"), std::string::npos);
  EXPECT_EQ(text.find("Unlisted"), std::string::npos);
  expectGolden(text, "folder_and_group_definitions.txt");
}

TEST_F(ReportTest, FolderAndApplicationGroupPermissionsComeFromTheServerLocallyAndThroughThePeer) {
  archive::ArchiveModel m = reportArchive();
  // A holder the cached lists no longer have, and one that shows no hits.
  for (archive::FolderDef& f : m.folders)
    if (f.name == "Customer documents") f.perms.push_back({4711, 1, 0});
  for (archive::AppGroupDef& g : m.appGroups)
    if (g.name == "Invoices") g.perms.push_back({4711, 1, 0x01, 0x01, ""});
  archive::ArchiveBuilder(m).write(dir_ / "archive");
  ostrell::peer::ArchivePeer peer((dir_ / "archive").string());
  for (uint16_t port : {uint16_t{0}, peer.port()}) {
    logon(dir_ / "archive", port);
    AdmApplGroupNode invoices;
    invoices.name = "Invoices";
    invoices.apps.resize(1);
    invoices.apps[0].name = "INVTXT";
    node_.applGroups = {invoices};
    node_.applGroupsLoaded = true;
    QvrFolderInfo* folder = nullptr;
    // The definition is allocated for the caller. It is freed with QvrReq_FreeFolderInfo, the
    // group with QvrReq_FreeAppGroupInfo, both at the end of each pass and before the logoff.
    ASSERT_EQ(QvrReq_GetFolderDefinition(node_.session, 7001, "=0", &folder), QVR_RC_OK);
    QvrAppGroupInfo* group = nullptr;
    ASSERT_EQ(QvrReq_GetApplGroup(node_.session, 5001, "=0", &group), QVR_RC_OK);
    const std::string text = report([&] {
      EXPECT_EQ(AdmReportFolderPermissions(folder, 0, nullptr), 0);
      // Runs before AdmFreeFolderHolders, while the holders of the permission section above are
      // still there. The section after the free begins without them.
      EXPECT_EQ(AdmReportFolderFieldInfo(folder, 1, nullptr), 0);
      AdmFreeFolderHolders();
      EXPECT_EQ(AdmReportFolderApplGroupPerms(folder), 0);
      AdmFreeFolderHolders();
      EXPECT_EQ(AdmReportApplGroupPermissions(group, nullptr), 0);
    });
    // The id 4711 was given permissions in the folder and in the group but belongs to no user or
    // group, so its rows must be left out and not be shown as a bare number.
    EXPECT_EQ(text.find("4711"), std::string::npos);
    expectGolden(text, "folder_and_group_permissions.txt");
    QvrReq_FreeFolderInfo(folder);
    QvrReq_FreeAppGroupInfo(group);
    QvrCs_Logoff(handle_, 0);
    handle_ = nullptr;
  }
}

TEST_F(ReportTest, ApplicationsShowTheirOptionTextsAndMarkWhatChangedAgainstTheOldOnes) {
  // There is no logon here: the node has neither handle nor session, and all that is shown must
  // come from the records.
  AdmReport().serverNode = &node_;
  std::vector<QvrAppGroupField> fields(3);
  std::snprintf(fields[0].name, sizeof fields[0].name, "ACCOUNT");
  fields[0].type = 'S';
  fields[0].qual = 'B';
  std::snprintf(fields[1].name, sizeof fields[1].name, "AMOUNT");
  fields[1].type = 'D';
  fields[1].qual = 'B';
  std::snprintf(fields[2].name, sizeof fields[2].name, "APPID");
  fields[2].type = 'S';
  fields[2].qual = 'B';
  fields[2].mask = 0x08;
  QvrAppGroupInfo group{};
  group.agid = 5001;
  group.fieldCount = 3;
  group.fields = fields.data();
  // Settings one to a line as key=value, under section names in brackets. PWIDTH and PLENGTH are
  // in inches, and 8.5 by 11 must be recognised as the Letter size. The old text has 8.27 by
  // 11.69, the size of A4.
  char view[] =
      "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=F\nLRECL=133\nPWIDTH=8.5\nPLENGTH=11\nLNCT=60\nPRTOPT=-o duplex\n"
      "FLD01=1,10,ACCT,Account\nFLD02=20,29,AMT,Amount\nPAGES=ALL\n[_LOCAL_PRINT_OVERLAY_]\n"
      "IMAGE_OVERLAY_NAME_1=Logo\nIMAGE_OVERLAY_FILE_1=/srv/logo.png\n";
  char oldView[] =
      "[@_FIXED_@]\nCC=NONE\nCDPG=850\nRECFM=D\nRECDELIM=0A\nPWIDTH=8.27\nPLENGTH=11.69\nFLD01=1,12,ACCT,Account\n"
      "[_LOCAL_PRINT_OVERLAY_]\nIMAGE_OVERLAY_NAME_1=Form\nIMAGE_OVERLAY_FILE_1=/srv/form.png\n";
  // One section for each group field with load settings. APPID is in the group but has no section,
  // and PostProcess is a section that is not a field.
  char load[] = "[ACCOUNT]\nFieldName=Account\nStripChars= -\nDefaultValue=NONE\n[AMOUNT]\nFieldName=Amount\nDivideBy=100\n"
                "[PostProcess]\nCommands=sort\n";
  // The new parameters end their lines with carriage return and line feed, the old ones with a
  // line feed only, so both kinds of line end pass through the section.
  char parms[] = "CC=YES\r\nTRIGGER1=*,1,'1'\r\n", oldParms[] = "CC=NO\n", alias[] = "INV", oldAlias[] = "OLD";
  QvrAppInfo app{};
  std::snprintf(app.name, sizeof app.name, "INVTXT");
  std::snprintf(app.description, sizeof app.description, "Invoices as line data");
  app.alias = alias;
  app.docType = 'L';
  app.docCompType = 'O';
  app.resCompType = 'N';
  app.idxType = 'G';
  app.compObjSize = 1023;
  app.options = view;
  app.indexer = parms;
  app.preprocessor = load;
  QvrAppInfo old = app;
  old.alias = oldAlias;
  old.docCompType = 'L';
  old.idxType = 'A';
  old.compObjSize = 1024;
  old.options = oldView;
  old.indexer = oldParms;
  // Null and not empty: the old application had no load text at all, so the section has to compare
  // the new settings with nothing.
  old.preprocessor = nullptr;
  old.pid = 42;
  // An image application with no view text and an AFP one with no overlays.
  QvrAppInfo image{};
  std::snprintf(image.name, sizeof image.name, "SCANTIF");
  image.docType = 'B';
  image.compObjSize = 1024;
  char afpView[] = "[@_FIXED_@]\nRECFM=V\nAFP2LINE_CMD=afp2line\n";
  // Takes over the name and size of the image application and differs from it only in its type and
  // view text.
  QvrAppInfo afp = image;
  afp.docType = 'A';
  afp.options = afpView;
  const std::string text = report([&] {
    AdmReportApplGeneral(&app, "Invoices", &old);
    AdmReportApplViewInfo(&app, &old);
    AdmReportApplIndexerInfo(&app, &old);
    AdmReportApplLoadInfo(&app, &group, &old);
    AdmReportApplViewFields(&app, &old);
    AdmReportApplPrintOptions(&app, &old);
    // Neither has an old state, and the load section is also called without a group, so the null
    // arguments are used together with records that are nearly empty.
    for (const QvrAppInfo* a : {&image, &afp}) {
      AdmReportApplViewInfo(a, nullptr);
      AdmReportApplLoadInfo(a, nullptr, nullptr);
      AdmReportApplViewFields(a, nullptr);
      AdmReportApplPrintOptions(a, nullptr);
    }
  });
  EXPECT_NE(text.find("Letter (8.5 x 11 in)"), std::string::npos);
  expectGolden(text, "applications.txt");
}

TEST_F(ReportTest, LogicalViewsOfTheApplicationAndOfEachHolderComeFromTheServerLocallyAndThroughThePeer) {
  archive::ArchiveModel m = reportArchive();
  // The text belongs to the group 80002. VIEWS lists the names, each with a section of its own,
  // and DEFVIEW names the default. Narrow leaves out keys that Wide has, so a missing setting is
  // covered too.
  m.userViews.push_back({5001, 6001, 80002, "[@_FIXED_@]\nVIEWS=Wide,Narrow\nDEFVIEW=Narrow\n[Wide]\nZOOM=150\n"
                                            "FLDDISPORD=2,1\nLOCKHDR=1\n[Narrow]\nZOOM=75\nBKCOL=9\n"});
  m.userViews.push_back({5001, 6001, 4711, "[@_FIXED_@]\nVIEWS=Gone\n[Gone]\n"});
  archive::ArchiveBuilder(m).write(dir_ / "archive");
  ostrell::peer::ArchivePeer peer((dir_ / "archive").string());
  for (uint16_t port : {uint16_t{0}, peer.port()}) {
    logon(dir_ / "archive", port);
    QvrAppGroupInfo* group = nullptr;
    ASSERT_EQ(QvrReq_GetApplGroup(node_.session, 5001, "=0", &group), QVR_RC_OK);
    ASSERT_GE(group->appCount, 1);
    const std::string text = report([&] { EXPECT_EQ(AdmReportApplLogicalViews(&group->apps[0], group, nullptr), 0); });
    // The second text belongs to the id 4711, which no user or group has, so its view must not be
    // shown.
    EXPECT_EQ(text.find("Gone"), std::string::npos);
    expectGolden(text, "logical_views.txt");
    QvrReq_FreeAppGroupInfo(group);
    QvrCs_Logoff(handle_, 0);
    handle_ = nullptr;
  }
}

// The rows a server sends for the loads the local archive keeps no table for:
// after the logon through the archive peer the session is turned to a scripted
// peer, which answers each request on a connection of its own.
class ReportScriptedPeerTest : public ReportTest {
 protected:
  using Answer = std::function<void(ostrell::peer::PeerConnection&, const QvrRequest&)>;

  void SetUp() override {
    ReportTest::SetUp();
    archive::ArchiveBuilder(reportArchive()).write(dir_ / "archive");
    // The peer must be running before logon() is called, which needs its port.
    archivePeer_ = std::make_unique<ostrell::peer::ArchivePeer>((dir_ / "archive").string());
    logon(dir_ / "archive", archivePeer_->port());
  }
  void TearDown() override {
    // The logoff goes to the scripted peer, which answers it.
    ReportTest::TearDown();
    // The scripted peer's handler uses answer_, lock_ and codes_. These are declared after
    // scripted_ and would be destroyed before it, so the peer is stopped here while they still
    // exist.
    scripted_.reset();
    archivePeer_.reset();
  }

  // The first call starts the scripted peer and turns the session to it; a later call only
  // exchanges the answer. answer_ is read by the handler without the lock, so call it only while
  // no request is under way.
  void answerWith(Answer answer) {
    answer_ = std::move(answer);
    if (scripted_ != nullptr) return;
    scripted_ = std::make_unique<ostrell::peer::LoopbackPeer>([this](ostrell::peer::PeerConnection& c, int) {
      QvrRequest r{};
      if (c.readRequest(r)) {
        {
          // The lock covers just the recording of the code, as the test reads the list through
          // codes() while the peer may be running. It is released before the answer is sent.
          std::lock_guard guard(lock_);
          codes_.push_back(r.code);
        }
        // Answered with success whatever the test has scripted, so an answer that fails or cancels
        // everything does not disturb the logoff in TearDown.
        if (r.code == QVR_REQ_LOGOFF || r.code == QVR_REQ_DISCONNECT) {
          c.sendStatus(r.code, 0);
        } else {
          answer_(c, r);
        }
        ostrell::peer::PeerConnection::freeRequest(r);
      }
      // Keeps the connection open until the client closes it, so that the reply can be read to its
      // end.
      c.waitForClose();
    });
    QvrSession* s = node_.session;
    // Has to come before the port is changed: the session still has its connection to the archive
    // peer and would otherwise go on using it. The option set below makes requests use a
    // connection of their own, which is what the handler expects.
    ASSERT_EQ(QvrReq_Disconnect(s), QVR_RC_OK);
    s->info.port = scripted_->port();
    s->info.optionFlags |= QVR_OPT_DISCONNECT;
  }
  std::vector<uint32_t> codes() {
    std::lock_guard guard(lock_);
    return codes_;
  }

  std::unique_ptr<ostrell::peer::ArchivePeer> archivePeer_;
  std::unique_ptr<ostrell::peer::LoopbackPeer> scripted_;
  Answer answer_;
  std::mutex lock_;
  std::vector<uint32_t> codes_;
};

// The printer holders one id a reply, then the end mark; the id permissions
// one record a reply, then the status.
void sendPrinterHolders(ostrell::peer::PeerConnection& c, const std::vector<uint32_t>& ids) {
  for (uint32_t id : ids) {
    QvrReply reply{};
    reply.code = QVR_REQ_LIST_PRINTER_PERMS;
    reply.args.value.value = id;
    c.sendReply(reply);
  }
  // Sent for an empty list too, where it is the only reply. Without it the client would have no
  // sign that the holders are complete.
  QvrReply end{};
  end.code = QVR_REQ_LIST_PRINTER_PERMS;
  end.args.value.value = 0xFFFFFFFFu;
  c.sendReply(end);
}
void sendIdPerms(ostrell::peer::PeerConnection& c, std::vector<QvrIdPerm> rows) {
  // The reply points at the row itself, which only has to last until sendReply returns. The rows
  // are taken by value because that pointer is not const.
  for (QvrIdPerm& row : rows) {
    QvrReply reply{};
    reply.code = QVR_REQ_LIST_ID_PERMS;
    reply.args.idPerm = &row;
    c.sendReply(reply);
  }
  c.sendStatus(QVR_REQ_LIST_ID_PERMS, 0);
}

TEST_F(ReportScriptedPeerTest, PrinterHoldersSixToALineAndIdPermissionsMarkedAgainstTheSheetsHolders) {
  QvrPrinterInfo info{};
  info.pid = 10;
  std::snprintf(info.name, sizeof info.name, "LASER");
  std::snprintf(info.description, sizeof info.description, "Second floor");
  std::snprintf(info.destination, sizeof info.destination, "lp2");
  info.kind = 'P';
  QvrServerPrinter* laser = QvrCs_AppendServerPrinter(handle_, &info);
  // The record is used again for the second printer, which therefore keeps the description and
  // destination of LASER. Its kind "X" is one the report has no usual value for.
  info.pid = 11;
  std::snprintf(info.name, sizeof info.name, "ODD");
  info.kind = 'X';
  QvrServerPrinter* odd = QvrCs_AppendServerPrinter(handle_, &info);
  ASSERT_NE(laser, nullptr);
  ASSERT_NE(odd, nullptr);
  char oldDescription[] = "First floor", oldQueue[] = "lp2";
  // The queue is the same as the printer's destination, so only the description and the kind
  // differ from the old state.
  QvrPrinterFields before{};
  before.description = oldDescription;
  before.queue = oldQueue;
  before.kind = 'F';
  // The permissions before the change. Against the rows sent below, 80002 goes from 0x01 to 0x03,
  // 1002 goes from 0x03 to 0x01, and 1 is new.
  const std::vector<AdmOldIdHolder> holders = {{80002, 0x01, false}, {1002, 0x03, true}};
  // LASER has eight holders and a last row naming an id neither list has; ODD has none.
  answerWith([](ostrell::peer::PeerConnection& c, const QvrRequest& r) {
    if (r.code == QVR_REQ_LIST_PRINTER_PERMS) {
      const bool isLaser = r.args.printer.printer != nullptr && std::strcmp(r.args.printer.printer->name, "LASER") == 0;
      sendPrinterHolders(c, isLaser ? std::vector<uint32_t>{0, 1, 1001, 1002, 1003, 80002, 80005, 80007, 4711}
                                    : std::vector<uint32_t>{});
    } else if (r.code == QVR_REQ_LIST_ID_PERMS) {
      sendIdPerms(c, {{1001, 80002, 0x03}, {1001, 1002, 0x01}, {1001, 4711, 0x01}, {1001, 1, 0x01}});
    } else {
      c.sendStatus(r.code, QVR_RC_FAILURE);
    }
  });
  const std::string text = report([&] {
    AdmReportPrinterGeneral(laser, &before);
    AdmReportPrinterGeneral(odd, nullptr);
    EXPECT_EQ(AdmReportPrinterPerms(nullptr, laser, 1, "VIEWER  "), 0);
    EXPECT_EQ(AdmReportPrinterPerms(nullptr, odd, 0, nullptr), 0);
    EXPECT_EQ(AdmReportUserIdPerms(nullptr, user("CLERK1"), 1, &holders), 0);
  });
  // One request for each permission section. The two general sections use only the printer records
  // and ask the server nothing.
  EXPECT_EQ(codes(), (std::vector<uint32_t>{QVR_REQ_LIST_PRINTER_PERMS, QVR_REQ_LIST_PRINTER_PERMS,
                                            QVR_REQ_LIST_ID_PERMS}));
  EXPECT_EQ(QvrCs_GetPrinterPermCount(laser), 0);  // the rows were freed
  expectGolden(text, "printers_and_holders.txt");

  // A load the server fails shows its message and ends the section.
  answerWith([](ostrell::peer::PeerConnection& c, const QvrRequest& r) { c.sendStatus(r.code, QVR_RC_FAILURE); });
  // One answer for each of the two messages expected. The new script takes effect at once because
  // the scripted peer is already running.
  ScriptedAnswers answers({ostrell::ui::kIdOk, ostrell::ui::kIdOk});
  const std::string failed = report([&] {
    EXPECT_NE(AdmReportPrinterPerms(nullptr, laser, 0, nullptr), 0);
    EXPECT_NE(AdmReportUserIdPerms(nullptr, user("CLERK1"), 0, nullptr), 0);
  });
  EXPECT_EQ(answers.texts().size(), 2u);
  EXPECT_EQ(failed.find("Holders"), std::string::npos) << failed;
}

TEST_F(ReportScriptedPeerTest, ARequestThatEndsCancelledStopsTheReport) {
  AdmApplGroupNode invoices;
  invoices.name = "Invoices";
  node_.applGroups = {invoices};
  AdmFolderNode folder;
  folder.name = "Invoices";
  node_.folders = {folder};
  node_.foldersLoaded = true;
  AdmCurrentCategory() = kAdmGroups;
  answerWith([](ostrell::peer::PeerConnection& c, const QvrRequest& r) { c.sendStatus(r.code, QVR_RC_CANCELLED); });
  // Serves as a marker: the text belongs to a section written after the cancelled one, so finding
  // it in the report would mean that the report went on.
  char desc[] = "later section";
  QvrUserFields later{};
  later.description = desc;
  // Only the id is filled in, which is enough for the request. The answer never gets as far as the
  // rows that would need the rest of the record.
  QvrFolderInfo folderRecord{};
  folderRecord.fid = 7001;
  QvrAppGroupInfo groupRecord{};
  groupRecord.agid = 5001;
  struct Case {
    const char* section;  // a line the section writes only after its request
    std::function<int()> write;
  } cases[] = {
      {"Groups of the user", [this] { return AdmReportUserGroups(user("CLERK1"), 0, nullptr); }},
      {"Members:", [this] { return AdmReportGroupGeneral(group("Clerks"), nullptr, 0, nullptr); }},
      {"Application group permissions held", [] { return AdmReportIdApplGroupPerms(80002); }},
      {"Folder permissions held", [] { return AdmReportIdFolderPerms(80002); }},
      {"Holder                Permissions", [&folderRecord] { return AdmReportFolderPermRows(&folderRecord, nullptr); }},
      {"*APPL GRP", [&groupRecord] { return AdmReportApplGroupPermRows(&groupRecord, nullptr); }},
  };
  for (const Case& c : cases) {
    // report() leaves the flag alone, so without this the second case would start stopped and
    // write nothing for the wrong reason.
    AdmReport().stop = 0;
    const size_t asked = codes().size();
    // Holds no answers because no message box may appear: the user asked for the cancel and is not
    // told of it as an error.
    ScriptedAnswers none;
    const std::string text = report([&] {
      // The section returns 0, the same as on success. Only the stop flag tells the caller that
      // the request was cancelled.
      EXPECT_EQ(c.write(), 0) << c.section;
      AdmReportUserDetails(&later, nullptr);
    });
    // Compares with the number counted before the case, because the list of codes grows over all
    // cases.
    EXPECT_EQ(codes().size(), asked + 1) << c.section << ": one request, through the peer";
    EXPECT_EQ(AdmReport().stop, 1) << c.section;
    EXPECT_EQ(text.find(c.section), std::string::npos) << c.section;
    EXPECT_EQ(text.find("later section"), std::string::npos) << c.section;
    EXPECT_TRUE(none.asked().empty()) << c.section;
    // Releases any holders the folder or group section may have kept when it was cut short, so the
    // next case starts without them.
    AdmFreeFolderHolders();
  }
  AdmReport().stop = 0;
  AdmCurrentCategory() = kAdmNoCategory;
}

}  // namespace
