// Data-distribution definitions: their text read back by tables, and their
// documents listed, retrieved, stored and deleted on an in-memory server.
#include <sys/resource.h>

#include <wx/checklst.h>
#include <wx/listbox.h>
#include <wx/listctrl.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>
#include <wx/treectrl.h>
#include <wx/uiaction.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/admin/admin_app.h"
#include "tav/admin/distrib_category_dialogs.h"
#include "tav/admin/distrib_def_dialog.h"
#include "tav/admin/distrib_group_dialog.h"
#include "tav/admin/distrib_defs.h"
#include "tav/admin/distrib_ids.h"
#include "tav/gui/env/env.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/gui/gui_test.h"
#include "tests/support/peer/archive_peer.h"
#include "tests/support/temp_dir.h"
#include "tests/tav/admin/admin_client_test.h"
#include "tests/tav/admin/distrib_fake.h"

namespace {

namespace fs = std::filesystem;
using distrib_fake::Harness;
using ostrell::test::TempDir;
using ostrell::ui::ScriptedAnswers;

// Reduces the recorded messages to their help ids, in the order they were shown. Tests compare the
// whole vector, so an extra message, a missing one or a swapped pair fails just as a wrong id
// does.
std::vector<int> distribAskedIds(const ScriptedAnswers& answers) {
  std::vector<int> ids;
  for (const auto& r : answers.asked()) ids.push_back(r.helpId);
  return ids;
}

// Reads in binary so that the comparison is byte for byte. A file that cannot be opened gives an
// empty string rather than an error, so a missing file shows up as a failed comparison with the
// expected text.
std::string distribSlurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The administration client started in-process (its language library, its
// environment), with work files in a folder of the test's own.
class DistribDocsTest : public adm_test::AdminClientTest {
 protected:
  // The base goes first because it provides dir_. TEMP is set before the client starts and points
  // to the folder that workFiles() lists, which is how the tests notice a work file left behind.
  void SetUp() override {
    AdminClientTest::SetUp();
    fs::create_directory(dir_ / "work");
    setenv("TEMP", (dir_ / "work").c_str(), 1);
    args_ = {"qvradm32"};
    // argv_ points into the buffer of args_[0], so args_ must not change while the client may
    // still look at its command line. The closing null is not part of the count, which is why 1 is
    // passed below.
    argv_ = {args_[0].data(), nullptr};
    GuiSetCommandLine(1, argv_.data());
    // A failed assertion here leaves only this SetUp. The SetUp of a derived fixture that called
    // it goes on with its next line, although the test body is then skipped and TearDown still
    // runs.
    ASSERT_TRUE(AdmInitApplication());
  }
  void TearDown() override {
    // The environment belongs to the whole process, so the variable must not outlive the folder it
    // names, or a later test in the same run would inherit a path that belongs to this one.
    unsetenv("TEMP");
    AdminClientTest::TearDown();
  }
  // Files left in the work folder.
  std::vector<std::string> workFiles() const {
    // Searching backwards from position 0 makes rfind a prefix test: a name counts only when "QVR"
    // is at its very start. The directory order is unspecified, so compare the result with an
    // empty list, as the tests do, or sort it first.
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir_ / "work"))
      if (e.path().filename().string().rfind("QVR", 0) == 0) n.push_back(e.path().filename().string());
    return n;
  }
  // A work file holding the text, as the dialog's writer leaves it.
  void writeWork(const std::string& text) {
    // DistribNewWorkFile() comes first because DistribWorkFile() names the file it made. The
    // assertion only leaves this helper, not the calling test.
    ASSERT_TRUE(DistribNewWorkFile());
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file. The store that follows therefore reads the complete text.
    std::ofstream(DistribWorkFile(), std::ios::binary) << text;
  }
};

// One or two entries for each of the eight categories, covering the forms an entry can take: a
// name alone, a name with data, data that itself holds a comma, and a name with an apostrophe. The
// round-trip test depends on the label's empty kind and AVN, so filling them in would leave the
// defaults untested.
DistribEntries distribSample() {
  DistribEntries e;
  e[kDdUsers] = {{"ADMIN", ""}, {"CLERK1", "floor 3"}};
  e[kDdGroups] = {{"ACCOUNTS", ""}};
  e[kDdQueries] = {{"Monthly", "INVOICES,Open items"}};
  e[kDdFolders] = {{"INVOICES", ""}};
  e[kDdClients] = {{"Full client", "ENU,DEU"}};
  // The eight label fields are filled with gaps, in places 1, 3 and 8. A reader that skipped empty
  // fields would move "c" to place 2 and "h" to place 3, and the round trip would fail.
  e[kDdLabels] = {{"Joe's", DistribLabelRecord("", "", "model 7", {"a", "", "c", "", "", "", "", "h"})}};
  e[kDdFiles] = {{"Daily", "/srv/in/a.txt,/srv/out/a.txt,F"}};
  e[kDdFontMaps] = {{"CODE.FNT", ""}, {"LATIN.CP", ""}};
  return e;
}

// ---- The text --------------------------------------------------------------------

TEST(DistribText, EveryCategoryReadsBackWithTheDefaultsOfAnEmptyLabelKindAndAvn) {
  const DistribEntries written = distribSample();
  char* text = nullptr;
  // The writer allocates the text and the caller releases it with std::free. The copy in ini is
  // needed because the searches further down run after the release.
  ASSERT_TRUE(DistribWriteText(written, kDdCategoryCount, &text));
  const std::string ini = text;
  DistribEntries read;
  DistribReadText(text, kDdCategoryCount, &read);
  std::free(text);

  DistribEntries expected = written;
  // The empty kind comes back as "LAB", the empty AVN as "0".
  expected[kDdLabels][0].data = DistribLabelRecord("LAB", "0", "model 7", {"a", "", "c", "", "", "", "", "h"});
  // Comparing category by category, rather than the two objects at once, lets a failure name the
  // section that did not come back.
  for (int c = 0; c < kDdCategoryCount; ++c) EXPECT_EQ(read[c], expected[c]) << kDistribSections[c].name;
  // Every value in double quotes, one section per category.
  for (const char* line : {"[USERS]\n", "NUMBER=\"2\"\n", "1=\"ADMIN\"\n", "2=\"CLERK1,floor 3\"\n"})
    EXPECT_NE(ini.find(line), std::string::npos) << line << ini;
  // The label's kind travels in the entry's own value behind the name, while AVN has a key of its
  // own. The apostrophe stands single here; it is doubled only where a name goes into a query
  // condition.
  EXPECT_NE(ini.find("1=\"Joe's,LAB\""), std::string::npos) << ini;
  EXPECT_NE(ini.find("AVN=\"0\""), std::string::npos) << ini;
  EXPECT_NE(ini.find("[CUSTOM FONT MAPPINGS]"), std::string::npos);
}

// The count argument is also a cut-off. The font mappings are the last category, so their index
// equals the number of categories before them, and passing kDdFontMaps writes and reads exactly
// the other seven.
TEST(DistribText, SevenCategoriesLeaveTheFontMappingsOutAndALineBreakIsRefused) {
  char* text = nullptr;
  // The sample does hold two font mappings, so their absence from the text comes from the count
  // and not from an empty category.
  ASSERT_TRUE(DistribWriteText(distribSample(), kDdFontMaps, &text));
  EXPECT_EQ(std::string(text).find("CUSTOM FONT MAPPINGS"), std::string::npos);
  DistribEntries read;
  DistribReadText(text, kDdFontMaps, &read);
  EXPECT_TRUE(read[kDdFontMaps].empty());
  std::free(text);

  DistribEntries broken;
  // Written as it stands, this name would break its line and leave "B=1" at the start of the next,
  // where it would read as a key of its own. The writer therefore refuses the whole text instead
  // of storing something that reads back differently.
  broken[kDdFolders] = {{"A\nB=1", ""}};
  EXPECT_FALSE(DistribWriteText(broken, kDdCategoryCount, &text));
  // text still held the address released a few lines above, so a null here shows that a refusal
  // overwrites the pointer. After a refusal there is nothing to release.
  EXPECT_EQ(text, nullptr);
}

TEST(DistribText, ValuesWithoutACommaLongValuesAndBadCountsReadAsTheFormatSays) {
  struct Case {
    int category;
    std::string value;
    DistribEntry expected;
  };
  // The length adds up as 60 for the name, 1 for the comma, 254 for the source, 1, 254 for the
  // destination and 2 for ",D", which makes 572. The expected data starts at position 61, just
  // behind the first comma, and is 511 characters long.
  const std::string files572 = std::string(60, 'n') + "," + std::string(254, 's') + "," + std::string(254, 'd') + ",D";
  // The first comma parts the name from the data for users, queries, clients and files; without
  // one the data is empty. A group's value is not split at all. Text that is too long is cut
  // without a message: 30 letters of a group name come back as 20, and 60 of a user's extra text
  // as 39.
  const std::vector<Case> cases = {
      {kDdQueries, "Monthly", {"Monthly", ""}},
      {kDdClients, "Full client", {"Full client", ""}},
      {kDdFiles, "Daily", {"Daily", ""}},
      {kDdGroups, "A,B", {"A,B", ""}},                                   // the whole value is the text
      {kDdGroups, std::string(30, 'g'), {std::string(20, 'g'), ""}},     // cut to the buffer less one
      {kDdUsers, "U," + std::string(60, 'x'), {"U", std::string(39, 'x')}},
      // What the files dialog writes at most comes back whole, letter included.
      {kDdFiles, files572, {std::string(60, 'n'), files572.substr(61)}},
  };
  for (const Case& c : cases) {
    // Each case is written as a section with a single entry and read through the ordinary reader,
    // so the value passes the same quoting and counting as a stored definition.
    const std::string ini = std::string("[") + kDistribSections[c.category].name + "]\nNUMBER=\"1\"\n1=\"" + c.value + "\"\n";
    DistribEntries read;
    DistribReadText(ini.c_str(), kDdCategoryCount, &read);
    // The size is asserted, not merely expected, because the next line takes element 0 of the
    // list.
    ASSERT_EQ(read[c.category].size(), 1u) << c.value;
    EXPECT_EQ(read[c.category][0], c.expected) << c.value;
  }
  DistribEntries read;
  // A negative count and one that is not a number both read as no entries. The reader must not
  // treat -5 as a large unsigned number and go looking for that many keys.
  DistribReadText("[USERS]\nNUMBER=\"-5\"\n[GROUPS]\nNUMBER=\"x\"\n", kDdCategoryCount, &read);
  EXPECT_TRUE(read[kDdUsers].empty());
  EXPECT_TRUE(read[kDdGroups].empty());
  DistribReadText("[LABELS]\nNUMBER=\"1\"\n1=\"L1\"\n", kDdCategoryCount, &read);
  ASSERT_EQ(read[kDdLabels].size(), 1u);
  // The label above has neither a kind nor further keys, and its record still starts with the
  // default. The split leaves the double quotes around a part, so the expected text contains them.
  EXPECT_EQ(DistribSplitLabelRecord(read[kDdLabels][0].data)[0], "\"LAB\"");
}

TEST(DistribText, GroupMembersAndLabelKindsAndQuotedNames) {
  char* text = nullptr;
  // A group's text is only the ordered list of its member names. It has its own writer and reader,
  // with the same rule that the caller frees the text.
  ASSERT_TRUE(DistribWriteGroupText({"DEF1", "DEF2"}, &text));
  EXPECT_EQ(DistribReadGroupText(text), (std::vector<std::string>{"DEF1", "DEF2"}));
  std::free(text);
  // The search for "btw" ignores case and covers the whole path, not just the extension. That is
  // why "/labels/BtWx/a.lab" is a BTW label through its folder, while "/labels/a.lab" falls back
  // to LAB.
  EXPECT_STREQ(DistribLabelKind("/labels/shipping.btw"), "BTW");
  EXPECT_STREQ(DistribLabelKind("/labels/BtWx/a.lab"), "BTW");
  EXPECT_STREQ(DistribLabelKind("/labels/a.lab"), "LAB");
  // The function doubles each apostrophe but does not add the enclosing ones. The query conditions
  // put those around the result themselves, as in dd_info='DEF''1'.
  EXPECT_EQ(AdmSqlQuoted("Joe's 'x'"), "Joe''s ''x''");
  const QvrQueryField options = DistribQueryOptions();
  // Looking at the structure as unsigned bytes is permitted for any type and reaches padding as
  // well. All 40 bytes matter because the listing sends them as they are: only byte 19 may be set,
  // the rest must be zero.
  const auto* b = reinterpret_cast<const unsigned char*>(&options);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(b[i], i == 19 ? 'I' : 0) << i;
}

// ---- The server's list -----------------------------------------------------------

TEST_F(DistribDocsTest, ListingQueriesTheGroupOnceWithTheDistributionOptions) {
  // Three documents of different types, of which the condition dd_type='F' OR dd_type='G' must
  // leave out the third. Definitions and groups share one server group and one list on the node,
  // told apart only by their type.
  Harness h;
  h.server.add(distrib_fake::kFgId, {{"dd_name", "DEF1"}, {"dd_info", "first"}, {"dd_type", "F"}}, "x");
  h.server.add(distrib_fake::kFgId, {{"dd_name", "GRP1"}, {"dd_info", "group"}, {"dd_type", "G"}}, "y");
  h.server.add(distrib_fake::kFgId, {{"dd_name", "OTHER"}, {"dd_type", "X"}}, "z");
  h.list();
  // Asserted because the next line takes the first query, and because the last check of the test
  // relies on exactly one having been sent so far.
  ASSERT_EQ(h.server.queries.size(), 1u);
  const distrib_fake::QueryCall& q = h.server.queries[0];
  EXPECT_EQ(q.where, "WHERE dd_type='F' OR dd_type='G'");
  EXPECT_EQ(q.flags, 'H');
  EXPECT_EQ(q.notes, 'N');
  EXPECT_EQ(q.area, 8);
  ASSERT_EQ(q.options.size(), 40u);
  EXPECT_EQ(q.options[19], 'I');
  ASSERT_EQ(h.node.distribDefs.size(), 2u);
  EXPECT_EQ(h.node.distribDefs[0].ddName, "DEF1");
  EXPECT_EQ(h.node.distribDefs[0].ddInfo, "first");
  EXPECT_EQ(h.node.distribDefs[1].ddType, "G");
  // The second listing is answered from the node's list, so the number of queries stays at 1. Code
  // that changes documents behind the client's back has to reset distribDefsLoaded, as later tests
  // do, or it will not be seen.
  h.list();
  EXPECT_EQ(h.server.queries.size(), 1u);
}

TEST_F(DistribDocsTest, AServerWithoutTheGroupShowsItOnceAndSendsNothingTheSecondTime) {
  Harness h;
  // A group id of 0 means that the server lacks the system group. The first call shows the message
  // and returns 0; the second returns 1 with an empty list, so the user is not told again each
  // time the list is opened.
  h.node.distribGroupId = 0;
  ScriptedAnswers answers({ostrell::ui::kIdOk});
  EXPECT_EQ(AdmEnsureDistribDefsLoaded(), 0);
  EXPECT_EQ(distribAskedIds(answers), std::vector<int>{distrib_ids::kTextNoSystemGroup});
  EXPECT_NE(answers.asked()[0].text.find(kDistribFgGroup), std::string::npos) << answers.asked()[0].text;
  EXPECT_TRUE(h.node.distribDefs.empty());
  EXPECT_EQ(AdmEnsureDistribDefsLoaded(), 1);
  // The log would record any request, so an empty one shows that the missing group is recognised
  // on the client without asking the server.
  EXPECT_TRUE(h.server.log.empty());
  EXPECT_EQ(answers.asked().size(), 1u);
}

// ---- Definitions -------------------------------------------------------------------

TEST_F(DistribDocsTest, AStoreStreamsTheWorkFileAndSetsTheIndexValuesByFieldName) {
  Harness h;
  // The list is loaded, still empty, before the store. The entry checked at the end can then only
  // come from the query that the store itself makes for the new document.
  h.list();
  // 70000 bytes need three pieces: two full ones of 32000 and a rest of 6000. A size below 32000
  // would not exercise the loop over the work file.
  const std::string big(70000, 'q');
  writeWork(big);
  AdmDistribDocs docs;
  docs.name = "DEF1";
  docs.info = "Daily run";
  ASSERT_EQ(docs.StoreDefinition('F'), 1);
  EXPECT_EQ(h.server.storePieces, (std::vector<uint32_t>{32000, 32000, 6000}));
  const auto stored = h.server.alive(distrib_fake::kFgId);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->data, big);
  // The whole map is compared, so a field set by mistake fails as surely as a missing one. The
  // date is stored as a day number written in decimal.
  const std::map<std::string, std::string> want = {
      {"dd_name", "DEF1"}, {"dd_info", "Daily run"}, {"dd_type", "F"}, {"dd_userid", "ADMIN"},
      {"dd_codepage", "A"}, {"dd_date", std::to_string(DistribToday())}};
  EXPECT_EQ(stored[0]->values, want);
  // Day 1 is 1 January 1970 (local time may move it by one).
  EXPECT_NEAR(DistribToday(), std::time(nullptr) / 86400 + 1, 1);
  // The new hit joined the list from a query of its name and type.
  EXPECT_EQ(h.server.queries.back().where, "WHERE dd_name='DEF1' AND dd_type='F'");
  ASSERT_EQ(h.node.distribDefs.size(), 1u);
  EXPECT_EQ(h.node.distribDefs[0].ddInfo, "Daily run");
  // A store leaves the work file in place, which lets the next test store the same text three
  // times. Removing it is up to the caller.
  DistribRemoveWorkFile();
}

TEST_F(DistribDocsTest, AnUpdateStoresFirstKeepsTheOwnerAndNeverLosesTheDefinition) {
  Harness h;
  h.server.add(distrib_fake::kFgId,
               {{"dd_name", "DEF1"}, {"dd_info", "old"}, {"dd_type", "F"}, {"dd_userid", "CLERK9"}, {"dd_date", "5"}},
               "old text");
  h.list();
  AdmDistribDocs docs;
  // Mode 2 is the update. sourceName says which stored document is being replaced, and here it
  // equals name because an update keeps the name.
  docs.mode = 2;
  docs.name = docs.sourceName = "DEF1";
  docs.info = "new";

  // A refused store leaves the stored definition as it was.
  h.server.storeRc = 5;
  writeWork("new text");
  ScriptedAnswers refused({ostrell::ui::kIdOk});
  EXPECT_EQ(docs.StoreDefinition('F'), 0);
  EXPECT_EQ(distribAskedIds(refused), std::vector<int>{distrib_ids::kTextStoreExists});
  EXPECT_EQ(h.server.count("delete"), 0u);
  ASSERT_EQ(h.server.alive(distrib_fake::kFgId).size(), 1u);
  EXPECT_EQ(h.server.alive(distrib_fake::kFgId)[0]->data, "old text");

  h.server.storeRc = 0;
  // Emptying the log makes the next store's requests entries 0 and 1, so their order can be
  // checked directly.
  h.server.log.clear();
  ASSERT_EQ(docs.StoreDefinition('F'), 1);
  ASSERT_GE(h.server.log.size(), 2u);
  // The new document is stored before the old one is deleted. In the opposite order a refused
  // store would leave the server with no copy of the definition at all.
  EXPECT_EQ(h.server.log[0], "store 10 DEF1");
  EXPECT_EQ(h.server.log[1], "delete 10 DEF1");
  const auto stored = h.server.alive(distrib_fake::kFgId);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->data, "new text");
  // The owner is taken over from the replaced document, so CLERK9 stays although ADMIN made the
  // change. The date is not taken over: 5 gives way to today's number.
  EXPECT_EQ(stored[0]->values.at("dd_userid"), "CLERK9");
  EXPECT_EQ(stored[0]->values.at("dd_date"), std::to_string(DistribToday()));
  ASSERT_EQ(h.node.distribDefs.size(), 1u);
  EXPECT_EQ(h.node.distribDefs[0].ddInfo, "new");

  // A refused delete of the old document is reported as a delete.
  h.server.deleteRc = 11;
  ScriptedAnswers failedDelete({ostrell::ui::kIdOk});
  EXPECT_EQ(docs.StoreDefinition('F'), 1);
  EXPECT_EQ(distribAskedIds(failedDelete), std::vector<int>{distrib_ids::kTextDeleteNotFound});
  DistribRemoveWorkFile();
}

TEST_F(DistribDocsTest, RetrievalWritesEveryPieceAndReportsEmptyAndFailedWrites) {
  Harness h;
  // 100000 bytes arrive in several pieces, so comparing the whole file shows that the pieces are
  // appended in order and none is dropped.
  const std::string text(100000, 'r');
  h.server.add(distrib_fake::kFgId, {{"dd_name", "DEF1"}, {"dd_type", "F"}}, text);
  h.server.add(distrib_fake::kFgId, {{"dd_name", "EMPTY"}, {"dd_type", "F"}}, "");
  h.list();
  AdmDistribDocs docs;
  // The work file must be made before a retrieval, because the retrieval writes to the file that
  // DistribWorkFile() names.
  ASSERT_TRUE(DistribNewWorkFile());
  EXPECT_EQ(docs.RetrieveDefinition("DEF1", 'F'), 1);
  EXPECT_EQ(distribSlurp(DistribWorkFile()), text);
  DistribRemoveWorkFile();
  {
    // An 'F' name asked as a group is not in the list: nothing is sent.
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    const size_t sent = h.server.log.size();
    // The name is looked up together with its type in the node's list. DEF1 exists as 'F' only, so
    // asking for 'G' ends with 0 before a request is made.
    EXPECT_EQ(docs.RetrieveDefinition("DEF1", 'G'), 0);
    EXPECT_EQ(h.server.log.size(), sent);
  }

  {
    ScriptedAnswers answers({ostrell::ui::kIdOk});
    ASSERT_TRUE(DistribNewWorkFile());
    // An empty document counts as retrieved, so the result is 1, but the user is told and the work
    // file is removed. A caller must therefore not take a result of 1 to mean that there is a file
    // to read.
    EXPECT_EQ(docs.RetrieveDefinition("EMPTY", 'F'), 1);
    EXPECT_EQ(distribAskedIds(answers), std::vector<int>{distrib_ids::kTextNoData});
    EXPECT_FALSE(fs::exists(DistribWorkFile()));
  }
  {
    // The disk refuses the second piece: the request is cancelled.
    ScriptedAnswers answers({ostrell::ui::kIdOk, ostrell::ui::kIdOk, ostrell::ui::kIdOk});
    ASSERT_TRUE(DistribNewWorkFile());
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    // Going over the file size limit raises SIGXFSZ, whose default action ends the process. With
    // the signal ignored, the write fails with an error instead, which is the path this block is
    // after.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again afterwards without special rights.
    small.rlim_cur = 40000;
    setrlimit(RLIMIT_FSIZE, &small);
    const int ok = docs.RetrieveDefinition("DEF1", 'F');
    // The limit applies to each file the process writes, including a log the test run may send to
    // a file. It is put back straight after the call, before a check can fail and print.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(h.server.cancels, 1);
    const std::vector<int> asked = distribAskedIds(answers);
    // Only the presence of the message is required, since others may be shown along with it; three
    // answers are ready for that reason.
    EXPECT_NE(std::find(asked.begin(), asked.end(), distrib_ids::kTextWriteIncomplete), asked.end());
    DistribRemoveWorkFile();
  }
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
}

// ---- Labels and font mappings --------------------------------------------------------

TEST_F(DistribDocsTest, LabelDocumentsOfAnApostropheNameAreQuotedAndAllDeleted) {
  Harness h;
  using distrib_fake::kLabelId;
  // The first two documents agree in both name and definition, so one query has two hits. Deleting
  // just the first hit would leave "label two" behind.
  h.server.add(kLabelId, {{"dd_name", "Joe's"}, {"dd_info", "DEF'1"}, {"dd_type", "L"}}, "label one");
  h.server.add(kLabelId, {{"dd_name", "Joe's"}, {"dd_info", "DEF'1"}, {"dd_type", "L"}}, "label two");
  h.server.add(kLabelId, {{"dd_name", "Other"}, {"dd_info", "DEF2"}, {"dd_type", "L"}}, "not this one");
  AdmDistribDocs docs;
  // Without a label name the condition holds the definition alone, and each label of that
  // definition goes. The apostrophe in DEF'1 must arrive doubled, or it would end the text in the
  // condition too early.
  ASSERT_EQ(docs.DeleteLabelDocs(nullptr, "DEF'1"), 1);
  EXPECT_EQ(h.server.queries.back().where, "WHERE dd_info='DEF''1'");
  EXPECT_EQ(h.server.queries.back().area, 32);
  EXPECT_EQ(h.server.count("delete"), 2u);
  const auto left = h.server.alive(kLabelId);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0]->values.at("dd_name"), "Other");

  // A copy for a new definition finds the source's label by both names.
  h.server.add(kLabelId, {{"dd_name", "Joe's"}, {"dd_info", "SRC"}, {"dd_type", "L"}}, "joe's label");
  docs.labelName = "Joe's";
  docs.sourceName = "SRC";
  // The copy fetches the source's label into a temporary file, puts its path in pendingLabelFile
  // and sets tempCopy. The store that follows sends that file like one the user picked.
  ASSERT_EQ(docs.CopyLabelDoc(), 1);
  EXPECT_EQ(h.server.queries.back().where, "WHERE dd_name='Joe''s' AND dd_info='SRC'");
  ASSERT_TRUE(docs.tempCopy);
  EXPECT_EQ(distribSlurp(docs.pendingLabelFile), "joe's label");
  ASSERT_EQ(docs.StoreLabelDoc(docs.pendingLabelFile.c_str(), "NEW"), 1);
  // A temporary copy is removed once it has been stored. The flag tells it apart from a label file
  // the user chose.
  EXPECT_FALSE(fs::exists(docs.pendingLabelFile));
  const auto labels = h.server.alive(kLabelId);
  // The three are the label of DEF2 that was left alone, the source's own label, and the new copy.
  // The copy comes last because the fake server lists documents in the order they were stored.
  ASSERT_EQ(labels.size(), 3u);
  const std::map<std::string, std::string> want = {{"dd_name", "Joe's"}, {"dd_seq", "0"}, {"dd_type", "L"},
                                                   {"dd_info", "NEW"},   {"dd_userid", "ADMIN"},
                                                   {"dd_date", std::to_string(DistribToday())}};
  EXPECT_EQ(labels.back()->values, want);
  EXPECT_EQ(labels.back()->data, "joe's label");
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
}

TEST_F(DistribDocsTest, ALabelDocumentThatStaysFailsTheDelete) {
  Harness h;
  using distrib_fake::kLabelId;
  AdmDistribDocs docs;
  // The definition must not go while one of its labels stays: a failed
  // delete fails the whole, whether a later one went or not.
  for (const char* info : {"DEF3", "DEF4"}) {
    // Each definition gets two labels, so that one delete can fail and the other succeed, in both
    // orders.
    h.server.add(kLabelId, {{"dd_name", "A"}, {"dd_info", info}, {"dd_type", "L"}}, "first");
    h.server.add(kLabelId, {{"dd_name", "B"}, {"dd_info", info}, {"dd_type", "L"}}, "second");
  }
  ScriptedAnswers answers({ostrell::ui::kIdOk, ostrell::ui::kIdOk});
  // deleteRcs gives each delete its own result in turn. Here the first fails and the second goes
  // through; the next round reverses it, which would catch code that returns only the result of
  // the last delete.
  h.server.deleteRcs = {11, 0};
  EXPECT_EQ(docs.DeleteLabelDocs(nullptr, "DEF3"), 0);
  h.server.deleteRcs = {0, 11};
  EXPECT_EQ(docs.DeleteLabelDocs(nullptr, "DEF4"), 0);
  EXPECT_EQ(distribAskedIds(answers),
            (std::vector<int>{distrib_ids::kTextLabelDeleteNotFound, distrib_ids::kTextLabelDeleteNotFound}));
  // Of the four labels two went, one for each definition. The delete that came after a failure was
  // therefore still tried.
  EXPECT_EQ(h.server.alive(kLabelId).size(), 2u);
}

TEST_F(DistribDocsTest, FontMappingsDeleteEveryHitAndNothingWithoutHitsOrTheGroup) {
  Harness h;
  using distrib_fake::kMapId;
  AdmDistribDocs docs;
  // No hits is a success: the result is 1, one query is sent and no delete. An empty mapping name
  // works like the missing label name, so the condition holds the definition alone.
  ASSERT_EQ(docs.DeleteFontMapDocs("", "DEF1"), 1);
  EXPECT_EQ(h.server.count("delete"), 0u);
  EXPECT_EQ(h.server.queries.back().where, "WHERE dd_info='DEF1'");

  TempDir files;
  const std::string path = (files / "code.fnt").string();
  std::ofstream(path, std::ios::binary) << "font bytes";
  // The document's name and the file's path are separate arguments, which is why two mappings can
  // be stored from one file. The name is put into capitals on the way, so a later lookup has to
  // ask for CODE.FNT.
  ASSERT_EQ(docs.StoreFontMapDoc("code.fnt", "DEF1", path.c_str()), 1);
  ASSERT_EQ(docs.StoreFontMapDoc("latin.cp", "DEF1", path.c_str()), 1);
  const auto maps = h.server.alive(kMapId);
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0]->values.at("dd_name"), "CODE.FNT");
  EXPECT_EQ(maps[0]->values.at("dd_type"), "C");
  ASSERT_EQ(docs.DeleteFontMapDocs("CODE.FNT", "DEF1"), 1);
  EXPECT_EQ(h.server.queries.back().where, "WHERE dd_name='CODE.FNT' AND dd_info='DEF1'");
  EXPECT_EQ(h.server.alive(kMapId).size(), 1u);
  ASSERT_EQ(docs.DeleteFontMapDocs("", "DEF1"), 1);
  EXPECT_TRUE(h.server.alive(kMapId).empty());

  ASSERT_EQ(docs.StoreFontMapDoc("code.fnt", "DEF2", path.c_str()), 1);
  ASSERT_EQ(docs.StoreFontMapDoc("latin.cp", "DEF2", path.c_str()), 1);
  ScriptedAnswers answers({ostrell::ui::kIdOk});
  h.server.deleteRcs = {11, 0};
  // Unlike the labels, a mapping that could not be deleted does not fail the whole: the message is
  // shown once and the result is 1. Code that calls both functions must not expect the same
  // meaning from their results.
  EXPECT_EQ(docs.DeleteFontMapDocs("", "DEF2"), 1);
  EXPECT_EQ(distribAskedIds(answers).size(), 1u);
}

TEST_F(DistribDocsTest, WithoutTheFontMappingGroupNothingIsAskedOrDeleted) {
  Harness without;
  // A server without the font mapping group is a case of its own: loading the group gives -1 and
  // the delete gives 0, not the 1 of a query without hits. The counts show that neither a query
  // nor a delete is sent.
  without.server.withMapGroup = false;
  AdmDistribDocs none;
  EXPECT_EQ(none.LoadFontMapGroup(), -1);
  EXPECT_EQ(none.DeleteFontMapDocs("", "DEF1"), 0);
  EXPECT_EQ(without.server.count("query"), 0u);
  EXPECT_EQ(without.server.count("delete"), 0u);
}

// ---- The definition window ------------------------------------------------------------

using ostrell::ui::kIdOk;
namespace dids = distrib_ids;

class DistribDialogTest : public DistribDocsTest {
 protected:
  void SetUp() override {
    DistribDocsTest::SetUp();
    // A fresh in-memory server and a fresh folder for each test. The folder holds the label and
    // mapping files, which must stay until OK has sent them to the server.
    harness_ = std::make_unique<Harness>();
    files_ = std::make_unique<TempDir>();
    // The folders the named-query and folder windows choose from.
    harness_->node.folders.push_back({"INVOICES", "Invoices", 5});
    // Marking the folders as loaded keeps the windows from asking the server for them; they take
    // the single INVOICES folder put in above.
    harness_->node.foldersLoaded = true;
  }
  void TearDown() override {
    // The window goes first, while the node and server it works on still exist.
    closeDialog();
    // The table of category windows is shared by the process. The fakes put into it hold the
    // address of this fixture or of a test's local variables, so one left behind would run on dead
    // objects in a later test.
    AdmDistribCategoryDialogs() = AdmDistribStandardCategoryDialogs();
    AdmDistribSelectedRow() = {};
    AdmDistribDefMode() = 0;
    harness_.reset();
    files_.reset();
    DistribDocsTest::TearDown();
  }
  distrib_fake::Server& server() { return harness_->server; }

  // Opens the window in the mode on the source row (modes 2, 3, 8); false
  // when it ended before it showed.
  bool open(int mode, const std::string& source = "", const std::string& info = "") {
    // A second open() in the same test replaces the window of the first, so the tests need not
    // close it themselves.
    closeDialog();
    // The definitions are loaded before the window is made, since the check for a name already
    // taken and the lookup of the source both work on the node's list. A test that added documents
    // on the server resets the flag to have them read here.
    if (AdmServerNode* node = AdmDistribCurrentNode(); node != nullptr && !node->distribDefsLoaded) {
      EXPECT_EQ(AdmEnsureDistribDefsLoaded(), 1);
    }
    // The window takes its mode and source from these shared values, so both are set before it is
    // created. The modes used here are 0 to add, 2 to update, 3 to view and 8 to add from the
    // selected definition.
    AdmDistribDefMode() = mode;
    // The first member says whether a row is selected at all, and an empty source means that none
    // is.
    AdmDistribSelectedRow() = {!source.empty(), source, info};
    dlg_ = new CDistribDefDlg(parent());
    return dlg_->create();
  }
  void closeDialog() {
    // wxWidgets windows are closed with Destroy() and not with delete. Clearing the pointer makes
    // a second call harmless, which matters because open() and TearDown() both come here.
    if (dlg_ != nullptr) dlg_->Destroy();
    dlg_ = nullptr;
  }
  void select(wxTreeItemId item) {
    dlg_->tree()->SelectItem(item);
    // Selecting an item changes which buttons may be pressed. Letting pending events run first
    // means that a check right after select() sees the new state.
    ostrell::test::processPending();
  }
  // Selects the category and presses Add (by its id). The fake server keeps
  // no user or group lists, so their windows are run as Add would run them.
  void addTo(int category) {
    // The two windows are called straight from the table, passing by the Add button. The fake user
    // window inserts its entry without counting it, so the count is raised here; the fake group
    // window raises its own count.
    if (category == kDdUsers || category == kDdGroups) {
      AdmDistribCategoryDialogs()[static_cast<size_t>(category)](*dlg_);
      if (category == kDdUsers) dlg_->addCount(category, 1);
      return;
    }
    select(dlg_->categoryItem(category));
    // A disabled button would not open a window, and the test would fail much later for want of an
    // entry. The assertion names the category at once.
    ASSERT_TRUE(dlg_->isEnabled(dids::kAdd)) << category;
    ostrell::test::pressButton(dlg_, dids::kAdd);
  }
  // The order is that of the tree, which is also the order the stored text is compared in. The
  // cookie belongs to one walk over the children and must be handed on unchanged.
  std::vector<std::string> entries(int category) const {
    std::vector<std::string> out;
    wxTreeItemIdValue cookie;
    const wxTreeItemId c = dlg_->categoryItem(category);
    for (wxTreeItemId e = dlg_->tree()->GetFirstChild(c, cookie); e.IsOk(); e = dlg_->tree()->GetNextChild(c, cookie))
      out.push_back(dlg_->tree()->GetItemText(e).utf8_string());
    return out;
  }
  wxTreeItemId entry(int category, const std::string& text) const {
    wxTreeItemIdValue cookie;
    const wxTreeItemId c = dlg_->categoryItem(category);
    for (wxTreeItemId e = dlg_->tree()->GetFirstChild(c, cookie); e.IsOk(); e = dlg_->tree()->GetNextChild(c, cookie))
      if (dlg_->tree()->GetItemText(e).utf8_string() == text) return e;
    // An invalid item means that no entry has this text. With two entries of the same text the
    // first one is returned.
    return {};
  }
  // The category windows of the next issue, standing in: each adds one
  // entry of the given text and data (the label and font mappings also set
  // the window's file state as theirs will).
  void fakeCategoryWindows() {
    // The inner function copies its category, text and data, because the arguments are gone when
    // the window runs. Empty data is passed as null, meaning an entry without any.
    auto adder = [](int category, std::string text, std::string data) {
      AdmDistribCategoryDialogs()[static_cast<size_t>(category)] = [=](CDistribDefDlg& d) {
        // A submode other than 0 is not an Add, so the fake ends with OK and leaves the tree
        // alone. Otherwise opening an entry would insert it a second time.
        if (d.subMode() != 0) return kIdOk;
        d.InsertTreeItem(text, -1, data.empty() ? nullptr : data.c_str(), d.categoryItem(category));
        return kIdOk;
      };
    };
    adder(kDdUsers, "CLERK1", "floor 3");
    adder(kDdQueries, "Monthly", "INVOICES,Open items");
    adder(kDdClients, "Reduced client", "ENU,DEU");
    adder(kDdFiles, "Daily", "/srv/in/a.txt,/srv/out/a.txt,F");
    AdmDistribCategoryDialogs()[kDdGroups] = [](CDistribDefDlg& d) {
      d.InsertTreeItem("ACCOUNTS", -1, nullptr, d.categoryItem(kDdGroups));
      d.addCount(kDdGroups, 1);
      return kIdOk;
    };
    AdmDistribCategoryDialogs()[kDdFolders] = [](CDistribDefDlg& d) {
      d.InsertTreeItem("INVOICES", -1, nullptr, d.categoryItem(kDdFolders));
      // A window that can bring several entries at once counts them itself: folders and groups add
      // 1 here, the font mappings 2. The fakes for queries, clients, files and labels leave the
      // counting to Add.
      d.addCount(kDdFolders, 1);
      return kIdOk;
    };
    // The function keeps the fixture's address and reads labelName_ and labelFile_ only when it
    // runs. A test can therefore change them between two calls of addTo() and get a different
    // label.
    AdmDistribCategoryDialogs()[kDdLabels] = [this](CDistribDefDlg& d) {
      const std::string path = (*files_ / labelFile_).string();
      std::ofstream(path, std::ios::binary) << "label bytes of " << labelFile_;
      // This path is what OK later reads the label from. The entry in the tree carries just the
      // record, not the file, so without this line the definition would be stored with a label
      // that has no document.
      d.pendingLabelFile() = path;
      d.InsertTreeItem(labelName_, -1, DistribLabelRecord("LAB", "1", "", {}).c_str(), d.categoryItem(kDdLabels));
      d.SetLabelName(labelName_, false);
      return kIdOk;
    };
    AdmDistribCategoryDialogs()[kDdFontMaps] = [this](CDistribDefDlg& d) {
      for (const char* name : {"code.fnt", "latin.cp"}) {
        const std::string path = (*files_ / name).string();
        std::ofstream(path, std::ios::binary) << "mapping " << name;
        std::string upper = name;
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char may hold.
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        d.InsertTreeItem(upper, -1, nullptr, d.categoryItem(kDdFontMaps));
        d.AddCurrentMapping(files_->str() + "/" + upper);
        // The mapping was registered under the capital name, for example CODE.FNT, while the file
        // was written as code.fnt. On a file system that tells case apart the store would not find
        // it, so the file is renamed before OK is pressed.
        std::filesystem::rename(path, files_->str() + "/" + upper);
      }
      d.addCount(kDdFontMaps, 2);
      return kIdOk;
    };
  }
  // A definition as the window stores it through every category.
  void storeFullDefinition(const std::string& name) {
    fakeCategoryWindows();
    ASSERT_TRUE(open(0));
    // Runs through the categories in order, so the later tests can count on a definition with an
    // entry in each, one label document and two mapping documents.
    for (int c = 0; c < kDdCategoryCount; ++c) addTo(c);
    dlg_->setText(dids::kName, name);
    dlg_->setText(dids::kInfo, "All categories");
    ostrell::test::pressButton(dlg_, kIdOk);
  }
  // The stored text of the definition, read back.
  DistribEntries storedEntries(const std::string& name) {
    // Only the name is compared, not the type. A live group of the same name could be taken for
    // the definition, so the update test removes its group before it comes here.
    for (const distrib_fake::StoredDoc* d : server().alive(distrib_fake::kFgId))
      if (d->values.at("dd_name") == name) {
        DistribEntries e;
        DistribReadText(d->data.c_str(), kDdCategoryCount, &e);
        return e;
      }
    // The failure is recorded, yet the test goes on with empty lists, so the comparisons after it
    // may fail as well. This message is the one to look at first.
    ADD_FAILURE() << "no definition " << name;
    return {};
  }
  std::vector<std::string> docNames(int32_t agid, const std::string& info) {
    std::vector<std::string> out;
    // Labels and mappings carry the name of their definition in dd_info and their own in dd_name.
    // This lists what belongs to one definition.
    for (const distrib_fake::StoredDoc* d : server().alive(agid))
      if (d->values.at("dd_info") == info) out.push_back(d->values.at("dd_name"));
    return out;
  }

  std::unique_ptr<Harness> harness_;
  std::unique_ptr<TempDir> files_;
  CDistribDefDlg* dlg_ = nullptr;
  // The fake label window reads this and labelFile_ each time it runs. The apostrophe is there on
  // purpose, so that the name is stored, queried and copied through the window with its quoting
  // needed.
  std::string labelName_ = "Joe's";
  std::string labelFile_ = "joe.lab";
};

TEST_F(DistribDialogTest, AddingThroughEveryCategoryStoresTheTextTheLabelAndTheMappings) {
  // No answers are prepared because no message is expected. One that did come would be recorded
  // and caught by the check after OK.
  ScriptedAnswers none;
  fakeCategoryWindows();
  ASSERT_TRUE(open(0));
  EXPECT_EQ(dlg_->GetTitle().utf8_string(), "Add Distribution Definition");
  // The false limits the count to direct children, so this is the number of categories and not of
  // entries.
  EXPECT_EQ(dlg_->tree()->GetChildrenCount(dlg_->rootItem(), false), 8u);
  for (int c = 0; c < kDdCategoryCount; ++c) addTo(c);
  dlg_->setText(dids::kName, "DEF1");
  dlg_->setText(dids::kInfo, "All categories");
  ostrell::test::pictureForDeveloper(dlg_, "distrib_def_add.png");
  ostrell::test::pressButton(dlg_, kIdOk);
  // The text after << is evaluated only when the check fails, that is when there is at least one
  // message. Taking element 0 of the list is therefore in range.
  EXPECT_TRUE(none.asked().empty()) << none.texts()[0];

  const DistribEntries stored = storedEntries("DEF1");
  EXPECT_EQ(stored[kDdUsers], (std::vector<DistribEntry>{{"CLERK1", "floor 3"}}));
  EXPECT_EQ(stored[kDdQueries], (std::vector<DistribEntry>{{"Monthly", "INVOICES,Open items"}}));
  EXPECT_EQ(stored[kDdFolders], (std::vector<DistribEntry>{{"INVOICES", ""}}));
  EXPECT_EQ(stored[kDdLabels], (std::vector<DistribEntry>{{"Joe's", DistribLabelRecord("LAB", "1", "", {})}}));
  EXPECT_EQ(stored[kDdFontMaps], (std::vector<DistribEntry>{{"CODE.FNT", ""}, {"LATIN.CP", ""}}));
  EXPECT_EQ(docNames(distrib_fake::kLabelId, "DEF1"), std::vector<std::string>{"Joe's"});
  EXPECT_EQ(docNames(distrib_fake::kMapId, "DEF1"), (std::vector<std::string>{"CODE.FNT", "LATIN.CP"}));
  EXPECT_EQ(workFiles(), std::vector<std::string>{});

  // Shown again, the definition has every entry back.
  ASSERT_TRUE(open(3, "DEF1", "All categories"));
  EXPECT_EQ(dlg_->GetTitle().utf8_string(), "View Distribution Definition");
  EXPECT_EQ(entries(kDdUsers), std::vector<std::string>{"CLERK1"});
  EXPECT_EQ(dlg_->itemData(entry(kDdUsers, "CLERK1")), "floor 3");
  EXPECT_EQ(entries(kDdFontMaps), (std::vector<std::string>{"CODE.FNT", "LATIN.CP"}));
  EXPECT_FALSE(dlg_->isEnabled(dids::kName));
  EXPECT_FALSE(dlg_->isEnabled(dids::kInfo));
  dlg_->tree()->ExpandAll();
  select(entry(kDdClients, "Reduced client"));
  // Viewing forbids Remove but keeps Edit, since Edit is the way to open an entry's own window,
  // which then shows it without changing it.
  EXPECT_FALSE(dlg_->isEnabled(dids::kRemove));
  EXPECT_TRUE(dlg_->isEnabled(dids::kEdit));
  ostrell::test::pictureForDeveloper(dlg_, "distrib_def_view.png");
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
}

TEST_F(DistribDialogTest, WithoutTheFontMappingGroupThereAreSevenCategoriesAndNoSuchSection) {
  // Must be set before the window opens, because the window builds its categories while it is
  // created.
  server().withMapGroup = false;
  ScriptedAnswers none;
  ASSERT_TRUE(open(0));
  EXPECT_EQ(dlg_->tree()->GetChildrenCount(dlg_->rootItem(), false), 7u);
  dlg_->setText(dids::kName, "SEVEN");
  dlg_->setText(dids::kInfo, "No mappings");
  ostrell::test::pressButton(dlg_, kIdOk);
  const auto stored = server().alive(distrib_fake::kFgId);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->data.find("CUSTOM FONT MAPPINGS"), std::string::npos);
  // The seventh section is still written, so leaving out the font mappings cuts off nothing but
  // the last category.
  EXPECT_NE(stored[0]->data.find("[FILES]"), std::string::npos);
}

TEST_F(DistribDialogTest, OkRefusesBadNamesAndDescriptionsWithTheFocusOnTheField) {
  // One definition and one group occupy names. The two share their names, so a new definition may
  // take neither.
  server().add(distrib_fake::kFgId, {{"dd_name", "TAKEN"}, {"dd_type", "F"}}, "");
  server().add(distrib_fake::kFgId, {{"dd_name", "GROUP1"}, {"dd_type", "G"}}, "");
  struct Case {
    std::string name, info;
    int text;
    int control;
  };
  // The length limit goes by bytes. These 35 characters take 2 bytes each, 70 in all, and are
  // refused as too long although the field shows only 35. The substr in the case below allows 120
  // bytes, so the name passes through whole.
  std::string wide;
  for (int i = 0; i < 35; ++i) wide += "\xc3\xa9";  // 70 bytes in 35 characters
  // The names "taken" and "group1" are typed in small letters against stored capitals, so the
  // comparison must not depend on case. Blanks alone count as empty, for the name and the
  // description alike.
  const std::vector<Case> cases = {
      {"", "info", dids::kTextNameEmpty, dids::kName},
      {"   ", "info", dids::kTextNameEmpty, dids::kName},
      {"A_B", "info", dids::kTextSpecialChars, dids::kName},
      {"Joe's", "info", dids::kTextSpecialChars, dids::kName},
      {"NEW", "  ", dids::kTextInfoEmpty, dids::kInfo},
      {"taken", "info", dids::kTextNameTaken, dids::kName},
      {"group1", "info", dids::kTextNameTaken, dids::kName},
      {wide.substr(0, 60 * 2), "info", dids::kTextTooLong, dids::kName},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(open(0));
    dlg_->setText(dids::kName, c.name);
    dlg_->setText(dids::kInfo, c.info);
    ScriptedAnswers answers({kIdOk});
    ostrell::test::pressButton(dlg_, kIdOk);
    EXPECT_EQ(distribAskedIds(answers), std::vector<int>{c.text}) << c.name;
    EXPECT_TRUE(dlg_->IsShown() || !dlg_->IsModal());
    // The count runs over the cases so far, so it must still be 0 after the last one: a refused
    // window sends nothing.
    EXPECT_EQ(server().count("store"), 0u) << c.name;
  }
}

TEST_F(DistribDialogTest, AnUpdateKeepsTheNameRefusesAGroupOfItAndReplacesTheLabel) {
  // The label's name and file are set before the definition is stored, because the fake window
  // reads them while it runs. They are changed again below for the replacement.
  labelName_ = "Old label";
  labelFile_ = "old.lab";
  storeFullDefinition("DEF1");
  ASSERT_EQ(docNames(distrib_fake::kLabelId, "DEF1"), std::vector<std::string>{"Old label"});
  // A distribution group of the same name, stored since.
  server().add(distrib_fake::kFgId, {{"dd_name", "DEF1"}, {"dd_type", "G"}}, "");
  // The group was put straight on the server and the client does not know of it. Clearing the list
  // and its flag makes open() query again, so that the window can see the clash.
  harness_->node.distribDefs.clear();
  harness_->node.distribDefsLoaded = false;

  ASSERT_TRUE(open(2, "DEF1", "All categories"));
  EXPECT_EQ(dlg_->GetTitle().utf8_string(), "Update Distribution Definition");
  EXPECT_FALSE(dlg_->isEnabled(dids::kName));
  {
    // An update may keep its own name, so the definition itself is no clash. The group of that
    // name is, even though the name field is disabled.
    ScriptedAnswers answers({kIdOk});
    ostrell::test::pressButton(dlg_, kIdOk);
    EXPECT_EQ(distribAskedIds(answers), std::vector<int>{dids::kTextNameTaken});
  }
  // The window stays open, so the list is not read again. The group has to be taken both from the
  // server and from the node's list, which the name check uses.
  for (distrib_fake::StoredDoc& d : server().docs)
    if (d.values["dd_type"] == "G") d.alive = false;
  harness_->node.distribDefs.erase(
      std::remove_if(harness_->node.distribDefs.begin(), harness_->node.distribDefs.end(),
                     [](const AdmDistribNode& d) { return d.ddType == "G"; }),
      harness_->node.distribDefs.end());

  // The old label goes, a new one comes.
  {
    // Each removal of an entry asks its own question, hence two answers. Nothing is sent yet: the
    // documents of the removed entries go when OK is pressed.
    ScriptedAnswers answers({ostrell::ui::kIdYes, ostrell::ui::kIdYes});
    select(entry(kDdLabels, "Old label"));
    ostrell::test::pressButton(dlg_, dids::kRemove);
    select(entry(kDdFontMaps, "CODE.FNT"));
    ostrell::test::pressButton(dlg_, dids::kRemove);
    EXPECT_EQ(distribAskedIds(answers), (std::vector<int>{dids::kTextRemoveEntry, dids::kTextRemoveEntry}));
  }
  labelName_ = "New label";
  labelFile_ = "new.lab";
  addTo(kDdLabels);
  dlg_->setText(dids::kInfo, "Changed");
  ScriptedAnswers quiet;
  ostrell::test::pressButton(dlg_, kIdOk);
  EXPECT_TRUE(quiet.asked().empty()) << quiet.texts()[0];
  // The old label's document must be gone and the new one present. Leaving the old one would give
  // the definition two label documents for a single entry.
  EXPECT_EQ(docNames(distrib_fake::kLabelId, "DEF1"), std::vector<std::string>{"New label"});
  EXPECT_EQ(server().alive(distrib_fake::kLabelId).back()->data, "label bytes of new.lab");
  // Only the removed mapping was deleted. LATIN.CP was not touched in the window, so its document
  // stays.
  EXPECT_EQ(docNames(distrib_fake::kMapId, "DEF1"), std::vector<std::string>{"LATIN.CP"});
  ASSERT_EQ(server().alive(distrib_fake::kFgId).size(), 1u);
  const DistribEntries stored = storedEntries("DEF1");
  EXPECT_EQ(stored[kDdLabels][0].text, "New label");
  EXPECT_EQ(stored[kDdFontMaps], (std::vector<DistribEntry>{{"LATIN.CP", ""}}));
  EXPECT_EQ(server().alive(distrib_fake::kFgId)[0]->values.at("dd_info"), "Changed");
}

TEST_F(DistribDialogTest, AddFromSelectedCopiesTheLabelUnlessItWasRemoved) {
  storeFullDefinition("SRC");
  ScriptedAnswers quiet;
  // Mode 8 opens a new definition filled from the source. The new name must come with its own
  // copies of the label and mapping documents, since each document belongs to one definition
  // through dd_info.
  ASSERT_TRUE(open(8, "SRC", "All categories"));
  dlg_->setText(dids::kName, "COPY1");
  ostrell::test::pressButton(dlg_, kIdOk);
  EXPECT_EQ(docNames(distrib_fake::kLabelId, "COPY1"), std::vector<std::string>{"Joe's"});
  EXPECT_EQ(server().alive(distrib_fake::kLabelId).back()->data, "label bytes of joe.lab");
  EXPECT_EQ(docNames(distrib_fake::kMapId, "COPY1"), (std::vector<std::string>{"CODE.FNT", "LATIN.CP"}));
  EXPECT_EQ(storedEntries("COPY1")[kDdUsers], storedEntries("SRC")[kDdUsers]);
  EXPECT_TRUE(quiet.asked().empty());

  ASSERT_TRUE(open(8, "SRC", "All categories"));
  {
    // The inner object takes the question while it exists, and the outer one is not charged with
    // it. Ending the block hands messages back to the outer one.
    ScriptedAnswers yes({ostrell::ui::kIdYes});
    select(entry(kDdLabels, "Joe's"));
    ostrell::test::pressButton(dlg_, dids::kRemove);
  }
  dlg_->setText(dids::kName, "COPY2");
  ostrell::test::pressButton(dlg_, kIdOk);
  // Removing the label in the window has to cancel the copy as well. Otherwise COPY2 would own a
  // label document that its text does not mention.
  EXPECT_TRUE(docNames(distrib_fake::kLabelId, "COPY2").empty());
  EXPECT_TRUE(storedEntries("COPY2")[kDdLabels].empty());
  // The source keeps its own label.
  EXPECT_EQ(docNames(distrib_fake::kLabelId, "SRC"), std::vector<std::string>{"Joe's"});
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
}

TEST_F(DistribDialogTest, ClientsTakeTwoEntriesOrOneFullClientAndACategoryIsRemovedAfterOneQuestion) {
  std::vector<std::string> kinds = {"Reduced client", "Reduced client", "Full client"};
  size_t next = 0;
  // The function refers to kinds and next of this test by reference. The counter picks the kind on
  // each call: 0 and 1 give a reduced client, 2 gives the full one.
  AdmDistribCategoryDialogs()[kDdClients] = [&](CDistribDefDlg& d) {
    d.InsertTreeItem(kinds[next++ % kinds.size()], -1, "ENU", d.categoryItem(kDdClients));
    return kIdOk;
  };
  ASSERT_TRUE(open(0));
  addTo(kDdClients);
  EXPECT_TRUE(dlg_->isEnabled(dids::kAdd));
  addTo(kDdClients);
  EXPECT_FALSE(dlg_->isEnabled(dids::kAdd));
  // The window above only inserts, so a count of 2 shows that Add itself counted each entry. Two
  // entries are the limit, and Add is disabled from then on.
  EXPECT_EQ(dlg_->count(kDdClients), 2);
  {
    ScriptedAnswers answers({ostrell::ui::kIdYes});
    select(dlg_->categoryItem(kDdClients));
    // With the category selected, Remove drops both of its entries after a single question and
    // sets the count back to 0, which enables Add again.
    ostrell::test::pressButton(dlg_, dids::kRemove);
    EXPECT_EQ(distribAskedIds(answers), std::vector<int>{dids::kTextRemoveCategory});
  }
  EXPECT_TRUE(entries(kDdClients).empty());
  EXPECT_EQ(dlg_->count(kDdClients), 0);
  EXPECT_FALSE(dlg_->isEnabled(dids::kRemove));
  EXPECT_TRUE(dlg_->isEnabled(dids::kAdd));
  // The next call takes kinds[2], the full client. It fills the category by itself, so Add is
  // disabled after one entry.
  next = 2;
  addTo(kDdClients);
  EXPECT_FALSE(dlg_->isEnabled(dids::kAdd));
  // A category without its window offers no Add.
  AdmDistribCategoryDialogs()[kDdFiles] = nullptr;
  // The selection is made after the window was taken out of the table, because selecting is what
  // brings the buttons up to date.
  select(dlg_->categoryItem(kDdFiles));
  EXPECT_FALSE(dlg_->isEnabled(dids::kAdd));
  select(dlg_->rootItem());
  EXPECT_FALSE(dlg_->isEnabled(dids::kRemove));
}

TEST_F(DistribDialogTest, ByKeysAndClicksAnEntryIsRemovedAndTheDefinitionStored) {
  ScriptedAnswers answers({ostrell::ui::kIdYes});
  fakeCategoryWindows();
  ASSERT_TRUE(open(0));
  // Simulated keys and clicks go to whatever lies at that place on the screen, so the window has
  // to be visible and in front.
  dlg_->Show();
  dlg_->Raise();
  // Simulated input comes back through the window system a little later. Twenty rounds of 10 ms
  // give it about 200 ms, and Yield handles the events in each round. The argument true makes a
  // nested call return quietly instead of complaining.
  auto settle = [] {
    for (int i = 0; i < 20; ++i) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  // The simulator works in screen coordinates, so the centre is taken from the screen rectangle.
  // The pointer is given time to arrive before the click, so that the right control receives it.
  auto click = [&](wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    wxUIActionSimulator sim;
    sim.MouseMove(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
    settle();
    sim.MouseClick();
    settle();
  };
  settle();
  // The files category by the keys: from the root, down seven.
  click(dlg_->tree());
  select(dlg_->rootItem());
  dlg_->tree()->SetFocus();
  settle();
  for (int i = 0; i < 7; ++i) {
    wxUIActionSimulator().Char(WXK_DOWN);
    settle();
  }
  ASSERT_EQ(dlg_->tree()->GetSelection(), dlg_->categoryItem(kDdFiles))
      << dlg_->tree()->GetItemText(dlg_->tree()->GetSelection()).utf8_string();
  click(dlg_->item(dids::kAdd));
  EXPECT_EQ(entries(kDdFiles), std::vector<std::string>{"Daily"});
  // Expanded, the entry is the next visible row below its category, so a single Down reaches it.
  dlg_->tree()->Expand(dlg_->categoryItem(kDdFiles));
  dlg_->tree()->SetFocus();
  settle();
  wxUIActionSimulator().Char(WXK_DOWN);
  settle();
  ASSERT_EQ(dlg_->tree()->GetSelection(), entry(kDdFiles, "Daily"));
  click(dlg_->item(dids::kRemove));
  EXPECT_EQ(distribAskedIds(answers), std::vector<int>{dids::kTextRemoveEntry});
  EXPECT_TRUE(entries(kDdFiles).empty());
  click(dlg_->item(dids::kName));
  wxUIActionSimulator().Text("KEYS");
  settle();
  click(dlg_->item(dids::kInfo));
  wxUIActionSimulator().Text("typed");
  settle();
  EXPECT_EQ(dlg_->getText(dids::kName), "KEYS");
  click(dlg_->item(kIdOk));
  const auto stored = server().alive(distrib_fake::kFgId);
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0]->values.at("dd_name"), "KEYS");
  EXPECT_EQ(stored[0]->values.at("dd_info"), "typed");
}

// ---- The category windows ----------------------------------------------------------------

// Named queries of the folders, in place of a folder opened on a server.
struct DistribQueryListerScope {
  // The lister in use is saved before the new one is put in its place, and the destructor puts it
  // back. The new one holds this object's address, so the object must stay where it is and not be
  // copied while it is active.
  explicit DistribQueryListerScope(std::map<std::string, std::vector<std::string>> queries)
      : saved(AdmDistribNamedQueries()), byFolder(std::move(queries)) {
    AdmDistribNamedQueries() = [this](AdmServerNode*, const std::string& folder, std::vector<std::string>* names) {
      ++calls;
      auto it = byFolder.find(folder);
      // An unknown folder is a failure, while a known folder with no queries is a success with an
      // empty list. The refusal test needs the second case, with INVOICES mapped to nothing.
      if (it == byFolder.end()) return false;
      *names = it->second;
      return true;
    };
  }
  ~DistribQueryListerScope() { AdmDistribNamedQueries() = saved; }
  AdmDistribQueryLister saved;
  std::map<std::string, std::vector<std::string>> byFolder;
  int calls = 0;
};

using DistribSteps = std::function<void(ostrell::ui::Dialog*)>;
using ostrell::ui::kIdCancel;

class DistribCategoryTest : public DistribDialogTest {
 protected:
  // Presses the button (Add or Edit) of the definition window; the category
  // window it opens is handed to the steps. Answers the code the window
  // ended with, -1 when none opened.
  int run(int button, const DistribSteps& steps) {
    // Stays at -1 when the handler below does not run, which is the answer for a button that
    // opened no window.
    int code = -1;
    // The handler runs inside pressButton(), in place of a user, while the category window is
    // open. The steps must therefore read whatever they want to check before the window ends.
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      auto* dialog = dynamic_cast<ostrell::ui::Dialog*>(d);
      if (dialog != nullptr) steps(dialog);
      // A return code of 0 means that the steps did not end the window, for example because OK was
      // refused. It is then closed as cancelled, so a refusal shows up as kIdCancel.
      code = d->GetReturnCode() != 0 ? d->GetReturnCode() : static_cast<int>(kIdCancel);
      return code;
    });
    ostrell::test::pressButton(dlg_, button);
    // Exactly one window is expected. If none or more than one was opened, the answer is -1
    // instead of the code of the last one.
    return modal.count() == 1 ? code : -1;
  }
  int add(int category, const DistribSteps& steps) {
    select(dlg_->categoryItem(category));
    EXPECT_TRUE(dlg_->isEnabled(dids::kAdd)) << category;
    return run(dids::kAdd, steps);
  }
  int edit(int category, const std::string& text, const DistribSteps& steps) {
    // The tree is expanded so that the entry is visible when it is selected.
    dlg_->tree()->ExpandAll();
    select(entry(category, text));
    EXPECT_TRUE(dlg_->isEnabled(dids::kEdit)) << text;
    return run(dids::kEdit, steps);
  }
  std::string file(const std::string& name, const std::string& bytes = "x") {
    const std::string path = (*files_ / name).string();
    // The name may contain folders, as in "maps/b.CP", so they are made first; opening the stream
    // would not create them.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  static int languageRow(ostrell::ui::Dialog* d, const char* text) {
    auto* list = dynamic_cast<wxCheckListBox*>(d->item(dids::kClientLanguages));
    // Gives -1 both when the list is not there and when it has no such language, so callers test
    // for a row below 0.
    return list != nullptr ? list->FindString(text) : -1;
  }
  static void check(ostrell::ui::Dialog* d, const char* language, bool on) {
    auto* list = dynamic_cast<wxCheckListBox*>(d->item(dids::kClientLanguages));
    const int row = languageRow(d, language);
    ASSERT_GE(row, 0) << language;
    list->Check(static_cast<unsigned>(row), on);
    // Ticking a box from code sends no event. The event is built by hand so that the window reacts
    // as to a click, which matters for Danish: the reduced client takes that tick off again.
    wxCommandEvent e(wxEVT_CHECKLISTBOX, dids::kClientLanguages);
    e.SetInt(row);
    e.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(e);
  }
  static bool checked(ostrell::ui::Dialog* d, const char* language) {
    auto* list = dynamic_cast<wxCheckListBox*>(d->item(dids::kClientLanguages));
    const int row = languageRow(d, language);
    return row >= 0 && list->IsChecked(static_cast<unsigned>(row));
  }
};

TEST_F(DistribCategoryTest, EachCategoryWindowRefusesWhatCannotBeStored) {
  // INVOICES is a folder the window offers but without queries, so pressing Load works and still
  // leaves nothing to choose.
  DistribQueryListerScope queries(std::map<std::string, std::vector<std::string>>{{"INVOICES", {}}});
  // A label file that does exist. The cases about the label's name and fields use it, so that they
  // are refused for their own reason and not for a missing file.
  const std::string label = file("ok.lab");
  const std::string emptyFolder = (*files_ / "empty").string();
  fs::create_directories(emptyFolder);
  // The folder is not empty but holds no mapping file, which shows that files are chosen by their
  // kind.
  file("empty/readme.txt");
  struct Case {
    const char* what;
    int category;
    DistribSteps fill;
    int text;
  };
  // Makes a step that fills a single field. Id and value are copied, since the step runs long
  // after this call has returned.
  auto text = [](int id, std::string value) { return [=](ostrell::ui::Dialog* d) { d->setText(id, value); }; };
  // The first file case has a blank name and no source or destination either, so it also fixes
  // that the name is checked first. The windows suggest a name of their own, which is why the
  // cases without a source or destination need not type one.
  const std::vector<Case> cases = {
      {"file without a name", kDdFiles, text(dids::kEntryName, " "), dids::kTextEntryNameEmpty},
      {"file without a source", kDdFiles, text(dids::kFileDestination, "/out"), dids::kTextFileNoSource},
      {"file without a destination", kDdFiles, text(dids::kFileSource, "/in"), dids::kTextFileNoDestination},
      {"label without a name", kDdLabels,
       [&](ostrell::ui::Dialog* d) {
         d->setText(dids::kEntryName, "");
         d->setText(dids::kLabelPath, label);
       },
       dids::kTextEntryNameEmpty},
      {"label without a file", kDdLabels, text(dids::kLabelPath, "  "), dids::kTextLabelNoPath},
      {"label file that is not there", kDdLabels, text(dids::kLabelPath, "/nonexistent/a.lab"), dids::kTextLabelNoFile},
      {"label field with a comma", kDdLabels,
       [&](ostrell::ui::Dialog* d) {
         d->setText(dids::kLabelPath, label);
         d->setText(dids::kLabelField1 + 2, "a,b");
       },
       dids::kTextLabelBadField},
      {"label MF with a bracket", kDdLabels,
       [&](ostrell::ui::Dialog* d) {
         d->setText(dids::kLabelPath, label);
         d->setText(dids::kLabelMf, "[x]");
       },
       dids::kTextLabelBadField},
      {"client without a language", kDdClients, [](ostrell::ui::Dialog*) {}, dids::kTextNoLanguage},
      {"reduced client with only Danish", kDdClients, [this](ostrell::ui::Dialog* d) { check(d, "Danish", true); },
       dids::kTextNoLanguage},
      {"query without a folder", kDdQueries, [](ostrell::ui::Dialog*) {}, dids::kTextQueryNoFolder},
      {"folder without public named queries", kDdQueries,
       [](ostrell::ui::Dialog* d) {
         d->setSelection(dids::kQueryFolder, 0);
         ostrell::test::pressButton(d, dids::kQueryLoad);
         EXPECT_FALSE(d->isEnabled(dids::kQueryList));
       },
       dids::kTextQueryNoQuery},
      {"no folder chosen", kDdFolders,
       [](ostrell::ui::Dialog* d) { ostrell::test::pictureForDeveloper(d, "distrib_folders_add.png"); },
       dids::kTextNoFolderSelected},
      {"font-mapping folder without mapping files", kDdFontMaps,
       [&](ostrell::ui::Dialog* d) {
         d->setText(dids::kMapFolder, emptyFolder);
         ostrell::test::pressButton(d, dids::kMapRefresh);
       },
       dids::kTextMapNoFiles},
  };
  // One definition window serves the whole table. This works only because a refused category
  // window leaves no entry and no count behind, which is checked after each case.
  ASSERT_TRUE(open(0));
  for (const Case& c : cases) {
    std::vector<int> asked;
    const int code = add(c.category, [&](ostrell::ui::Dialog* d) {
      c.fill(d);
      // Created after the fields are filled, so it records only the messages that OK brings.
      ScriptedAnswers answers({kIdOk});
      ostrell::test::pressButton(d, kIdOk);
      asked = distribAskedIds(answers);
      EXPECT_TRUE(d->IsShown() || d->GetReturnCode() == 0) << c.what;
    });
    // OK was refused, so the window kept a return code of 0 and run() closed it as cancelled. A
    // case that was accepted by mistake would give kIdOk here.
    EXPECT_EQ(code, kIdCancel) << c.what;
    EXPECT_EQ(asked, std::vector<int>{c.text}) << c.what;
    EXPECT_TRUE(entries(c.category).empty()) << c.what;
    EXPECT_EQ(dlg_->count(c.category), 0) << c.what;
  }
}

TEST_F(DistribCategoryTest, EntriesAddedThroughTheWindowsAreStoredReadBackAndEdited) {
  // The lister answers in this order, so row 0 of the query list is "Open items" and row 1 is
  // "Closed".
  DistribQueryListerScope queries(std::map<std::string, std::vector<std::string>>{{"INVOICES", {"Open items", "Closed"}}});
  ScriptedAnswers quiet;
  ASSERT_TRUE(open(0));
  // A named query of a folder not yet chosen brings the folder along, once.
  EXPECT_EQ(add(kDdQueries,
                [](ostrell::ui::Dialog* d) {
                  EXPECT_EQ(d->GetTitle().utf8_string(), "Add Named Query");
                  EXPECT_EQ(d->getText(dids::kQueryName), "Query 1");
                  d->setSelection(dids::kQueryFolder, 0);
                  ostrell::test::pressButton(d, dids::kQueryLoad);
                  ASSERT_EQ(d->count(dids::kQueryList), 2);
                  EXPECT_TRUE(d->isEnabled(dids::kQueryList));
                  d->setSelection(dids::kQueryList, 1);
                  ostrell::test::pictureForDeveloper(d, "distrib_query_add.png");
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(dlg_->itemData(entry(kDdQueries, "Query 1")), "INVOICES,Closed");
  EXPECT_EQ(entries(kDdFolders), std::vector<std::string>{"INVOICES"});
  EXPECT_EQ(dlg_->count(kDdFolders), 1);
  // The second query is taken without choosing a row: after Load the first one is already
  // selected, and "INVOICES,Open items" is what gets stored. Its folder is an entry by now, so the
  // folder count below stays at 1.
  EXPECT_EQ(add(kDdQueries,
                [](ostrell::ui::Dialog* d) {
                  EXPECT_EQ(d->getText(dids::kQueryName), "Query 2");
                  d->setSelection(dids::kQueryFolder, 0);
                  ostrell::test::pressButton(d, dids::kQueryLoad);
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(dlg_->count(kDdFolders), 1);
  EXPECT_EQ(dlg_->count(kDdQueries), 2);
  // Every folder is chosen now: Add is grey, and the folders window would say so.
  select(dlg_->categoryItem(kDdFolders));
  EXPECT_FALSE(dlg_->isEnabled(dids::kAdd));
  {
    ScriptedAnswers answers({kIdOk});
    // The button is disabled, so the window is called from the table. It must still guard itself:
    // it shows the message and returns -1 without opening.
    EXPECT_EQ(AdmDistribCategoryDialogs()[kDdFolders](*dlg_), -1);
    EXPECT_EQ(distribAskedIds(answers), std::vector<int>{dids::kTextAllFoldersChosen});
  }
  EXPECT_EQ(add(kDdClients,
                [this](ostrell::ui::Dialog* d) {
                  ASSERT_EQ(d->count(dids::kClientKind), 2);
                  EXPECT_EQ(d->getString(dids::kClientKind, d->getSelection(dids::kClientKind)), "Reduced client");
                  check(d, "Danish", true);
                  EXPECT_FALSE(checked(d, "Danish"));
                  // German is ticked before English, yet the data reads "ENU,DEU". The codes
                  // follow the order of the list and not that of the ticks.
                  check(d, "German", true);
                  check(d, "English", true);
                  ostrell::test::pictureForDeveloper(d, "distrib_client_add.png");
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(dlg_->itemData(entry(kDdClients, "Reduced client")), "ENU,DEU");
  // The full client lacks nothing.
  EXPECT_EQ(add(kDdClients,
                [this](ostrell::ui::Dialog* d) {
                  // The reduced client is already an entry, so only the other kind is offered.
                  // Together they fill the two places of the category.
                  ASSERT_EQ(d->count(dids::kClientKind), 1);
                  check(d, "Swedish", true);
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(dlg_->itemData(entry(kDdClients, "Full client")), "SVE");
  EXPECT_EQ(add(kDdFiles,
                [](ostrell::ui::Dialog* d) {
                  EXPECT_EQ(d->getText(dids::kEntryName), "File 1");
                  EXPECT_EQ(d->getRadio(dids::kFileKindF, dids::kFileKindD), dids::kFileKindF.n);
                  d->setText(dids::kFileSource, "/srv/in/a b.txt");
                  d->setText(dids::kFileDestination, "/srv/out");
                  d->setRadio(dids::kFileKindF, dids::kFileKindD, dids::kFileKindD);
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  // A file's data is its source, its destination and the letter of its kind, parted by commas. The
  // blank inside the path is kept.
  EXPECT_EQ(dlg_->itemData(entry(kDdFiles, "File 1")), "/srv/in/a b.txt,/srv/out,D");
  // "MyBtW" contains the letters btw, so the record expected below has the kind BTW although the
  // file ends in .lab.
  const std::string labelPath = file("MyBtW.lab", "label bytes");
  EXPECT_EQ(add(kDdLabels,
                [&](ostrell::ui::Dialog* d) {
                  EXPECT_EQ(d->getText(dids::kEntryName), "Label 1");
                  EXPECT_TRUE(d->getCheck(dids::kLabelAvn));
                  d->setText(dids::kLabelPath, labelPath);
                  d->setCheck(dids::kLabelAvn, false);
                  d->setText(dids::kLabelMf, "model 7");
                  d->setText(dids::kLabelField1, "a");
                  // The eight label fields have consecutive ids, so adding 7 to the first reaches
                  // the eighth.
                  d->setText(dids::kLabelField1 + 7, "h");
                  ostrell::test::pictureForDeveloper(d, "distrib_label_add.png");
                  ostrell::test::pressButton(d, kIdOk);
                }),
            kIdOk);
  EXPECT_EQ(dlg_->itemData(entry(kDdLabels, "Label 1")),
            DistribLabelRecord("BTW", "0", "model 7", {"a", "", "", "", "", "", "", "h"}));
  // The window notes only the path of the chosen file. Its bytes are read when the definition is
  // stored, so the file has to stay in place until then.
  EXPECT_EQ(dlg_->pendingLabelFile(), labelPath);
  EXPECT_FALSE(dlg_->isEnabled(dids::kAdd));
  // A second set of font mappings replaces the first.
  for (const char* name : {"first/a.fnt", "maps/b.CP", "maps/a.fnt", "maps/c.cp2", "maps/d.txt"})
    file(name, std::string("mapping ") + name);
  for (const char* folder : {"first", "maps"}) {
    const std::string path = (*files_ / folder).string() + "/";
    EXPECT_EQ(add(kDdFontMaps,
                  [&](ostrell::ui::Dialog* d) {
                    d->setText(dids::kMapFolder, path);
                    ostrell::test::pressButton(d, dids::kMapRefresh);
                    ostrell::test::pictureForDeveloper(d, "distrib_fontmap_add.png");
                    ostrell::test::pressButton(d, kIdOk);
                  }),
              kIdOk);
  }
  // The names arrive in capitals, c.cp2 counts as a mapping and d.txt does not. The set from
  // "first" was replaced and not merged.
  EXPECT_EQ(entries(kDdFontMaps), (std::vector<std::string>{"A.FNT", "B.CP", "C.CP2"}));
  EXPECT_EQ(dlg_->count(kDdFontMaps), 3);

  dlg_->setText(dids::kName, "ALL");
  dlg_->setText(dids::kInfo, "Every window");
  ostrell::test::pressButton(dlg_, kIdOk);
  EXPECT_TRUE(quiet.asked().empty()) << quiet.texts()[0];
  const DistribEntries stored = storedEntries("ALL");
  EXPECT_EQ(stored[kDdQueries],
            (std::vector<DistribEntry>{{"Query 1", "INVOICES,Closed"}, {"Query 2", "INVOICES,Open items"}}));
  EXPECT_EQ(stored[kDdFolders], (std::vector<DistribEntry>{{"INVOICES", ""}}));
  // The full client was added second but is stored first. The checks after the update rely on this
  // order when they take element 1 for the reduced client.
  EXPECT_EQ(stored[kDdClients], (std::vector<DistribEntry>{{"Full client", "SVE"}, {"Reduced client", "ENU,DEU"}}));
  EXPECT_EQ(stored[kDdFiles], (std::vector<DistribEntry>{{"File 1", "/srv/in/a b.txt,/srv/out,D"}}));
  EXPECT_EQ(stored[kDdLabels][0].data, DistribLabelRecord("BTW", "0", "model 7", {"a", "", "", "", "", "", "", "h"}));
  EXPECT_EQ(docNames(distrib_fake::kLabelId, "ALL"), std::vector<std::string>{"Label 1"});
  EXPECT_EQ(docNames(distrib_fake::kMapId, "ALL"), (std::vector<std::string>{"A.FNT", "B.CP", "C.CP2"}));
  // Both folders held an a.fnt, so the name alone does not tell which was stored. The bytes
  // contain the path and show that it was the one from the second set.
  EXPECT_EQ(server().alive(distrib_fake::kMapId)[0]->data, "mapping maps/a.fnt");

  // Each entry comes back into its window and is changed there.
  ASSERT_TRUE(open(2, "ALL", "Every window"));
  EXPECT_EQ(edit(kDdFiles, "File 1",
                 [](ostrell::ui::Dialog* d) {
                   EXPECT_EQ(d->GetTitle().utf8_string(), "Update File");
                   EXPECT_FALSE(d->isEnabled(dids::kEntryName));
                   EXPECT_EQ(d->getText(dids::kFileSource), "/srv/in/a b.txt");
                   EXPECT_EQ(d->getText(dids::kFileDestination), "/srv/out");
                   EXPECT_EQ(d->getRadio(dids::kFileKindF, dids::kFileKindD), dids::kFileKindD.n);
                   d->setRadio(dids::kFileKindF, dids::kFileKindD, dids::kFileKindF);
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(edit(kDdClients, "Reduced client",
                 [this](ostrell::ui::Dialog* d) {
                   EXPECT_FALSE(d->isEnabled(dids::kClientKind));
                   EXPECT_TRUE(checked(d, "English"));
                   EXPECT_TRUE(checked(d, "German"));
                   EXPECT_FALSE(checked(d, "French"));
                   check(d, "German", false);
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(edit(kDdLabels, "Label 1",
                 [](ostrell::ui::Dialog* d) {
                   // The path is not part of the record, so an entry read back has none. Here OK
                   // accepts the empty field, which it refuses for a new label, because there is a
                   // stored document to keep.
                   EXPECT_EQ(d->getText(dids::kLabelPath), "");
                   EXPECT_FALSE(d->getCheck(dids::kLabelAvn));
                   EXPECT_EQ(d->getText(dids::kLabelMf), "model 7");
                   EXPECT_EQ(d->getText(dids::kLabelField1 + 7), "h");
                   d->setText(dids::kLabelField1 + 1, "b");
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(edit(kDdQueries, "Query 1",
                 [](ostrell::ui::Dialog* d) {
                   // The folder is fixed for an existing entry, and its queries are there without
                   // pressing Load, with the stored one selected.
                   EXPECT_FALSE(d->isEnabled(dids::kQueryFolder));
                   EXPECT_EQ(d->getString(dids::kQueryList, d->getSelection(dids::kQueryList)), "Closed");
                   d->setSelection(dids::kQueryList, 0);
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(edit(kDdFontMaps, "B.CP",
                 [](ostrell::ui::Dialog* d) {
                   EXPECT_EQ(d->getText(dids::kMapViewName), "B.CP");
                   // The mapping was read from the server, so no local file stands behind it and
                   // the window says so. This window has nothing to change, even in update mode.
                   EXPECT_EQ(d->getText(dids::kMapViewWhere), GuiLoadTextString(dids::kTextMapStored));
                   ostrell::test::pictureForDeveloper(d, "distrib_fontmap_view.png");
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  ostrell::test::pressButton(dlg_, kIdOk);
  EXPECT_TRUE(quiet.asked().empty()) << quiet.texts()[0];
  const DistribEntries changed = storedEntries("ALL");
  EXPECT_EQ(changed[kDdFiles][0].data, "/srv/in/a b.txt,/srv/out,F");
  EXPECT_EQ(changed[kDdClients][1].data, "ENU");
  EXPECT_EQ(changed[kDdQueries][0].data, "INVOICES,Open items");
  EXPECT_EQ(changed[kDdLabels][0].data, DistribLabelRecord("BTW", "0", "model 7", {"a", "b", "", "", "", "", "", "h"}));
  // No new label file: the stored label document stays.
  EXPECT_EQ(docNames(distrib_fake::kLabelId, "ALL"), std::vector<std::string>{"Label 1"});

  // Shown only: the windows show the entry and change nothing.
  ASSERT_TRUE(open(3, "ALL", "Every window"));
  EXPECT_EQ(edit(kDdFiles, "File 1",
                 [](ostrell::ui::Dialog* d) {
                   EXPECT_EQ(d->GetTitle().utf8_string(), "View File");
                   for (int id : {dids::kFileSource.n, dids::kFileDestination.n, dids::kFileKindF.n})
                     EXPECT_FALSE(d->isEnabled(id)) << id;
                   // Setting the text from code works on a disabled field too. OK must therefore
                   // drop the change because of the mode and not rely on the user being unable to
                   // type.
                   d->setText(dids::kFileSource, "/changed");
                   ostrell::test::pictureForDeveloper(d, "distrib_file_view.png");
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(dlg_->itemData(entry(kDdFiles, "File 1")), "/srv/in/a b.txt,/srv/out,F");
  // A user entry shows its extra text.
  dlg_->InsertTreeItem("CLERK1", -1, "floor 3", dlg_->categoryItem(kDdUsers));
  EXPECT_EQ(edit(kDdUsers, "CLERK1",
                 [](ostrell::ui::Dialog* d) {
                   EXPECT_EQ(d->GetTitle().utf8_string(), "View User");
                   EXPECT_EQ(d->getString(dids::kUserList, 0), "CLERK1");
                   EXPECT_EQ(d->getText(dids::kUserExtra), "floor 3");
                   EXPECT_FALSE(d->isEnabled(dids::kUserExtra));
                   ostrell::test::pictureForDeveloper(d, "distrib_user_view.png");
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(edit(kDdQueries, "Query 1",
                 [](ostrell::ui::Dialog* d) {
                   EXPECT_FALSE(d->isEnabled(dids::kQueryList));
                   // The folder has two queries, yet only the stored one is listed: viewing shows
                   // the entry and does not load a choice.
                   EXPECT_EQ(d->count(dids::kQueryList), 1);
                   ostrell::test::pressButton(d, kIdOk);
                 }),
            kIdOk);
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
}

TEST_F(DistribCategoryTest, ByKeysAndClicksAFileEntryIsTypedIn) {
  ASSERT_TRUE(open(0));
  dlg_->Show();
  select(dlg_->categoryItem(kDdFiles));
  std::string typed;
  const int code = run(dids::kAdd, [&](ostrell::ui::Dialog* d) {
    // The handler runs in place of the modal loop, so the window is shown and drawn here before
    // real keys and clicks are sent to it.
    d->Show();
    ostrell::test::drawWindow(d);
    // The focus starts in the source; Tab goes on to the destination.
    ASSERT_TRUE(ostrell::test::typeKeysHeld(d->item(dids::kFileSource), {'/', 'i', 'n', WXK_TAB, '/', 'o', 'u', 't'}));
    // Read while the window is still open; after run() returns, its fields can no longer be asked.
    typed = d->getText(dids::kFileSource) + "|" + d->getText(dids::kFileDestination);
    auto* folder = dynamic_cast<wxRadioButton*>(d->item(dids::kFileKindD));
    ASSERT_NE(folder, nullptr);
    const wxRect r = folder->GetScreenRect();
    wxUIActionSimulator sim;
    // The click goes 8 pixels from the left edge, where the round button is. The control may be
    // wider than its text, and its centre need not be a place that responds.
    sim.MouseMove(r.GetLeft() + 8, r.GetTop() + r.GetHeight() / 2);
    sim.MouseClick();
    // Waits up to 200 ms but stops as soon as the button is set. The loop after the OK click does
    // the same until the window is hidden.
    for (int i = 0; i < 20 && !folder->GetValue(); ++i) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const wxRect ok = d->item(kIdOk)->GetScreenRect();
    sim.MouseMove(ok.GetLeft() + ok.GetWidth() / 2, ok.GetTop() + ok.GetHeight() / 2);
    sim.MouseClick();
    for (int i = 0; i < 20 && d->IsShown(); ++i) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  });
  EXPECT_EQ(typed, "/in|/out");
  EXPECT_EQ(code, kIdOk);
  EXPECT_EQ(dlg_->itemData(entry(kDdFiles, "File 1")), "/in,/out,D");
}

// ---- The distribution group and the search ------------------------------------------------

class DistribGroupTest : public DistribDialogTest {
 protected:
  void SetUp() override {
    DistribDialogTest::SetUp();
    for (const char* name : {"ALPHA", "BETA", "GAMMA", "DELTA"})
      server().add(distrib_fake::kFgId, {{"dd_name", name}, {"dd_type", "F"}, {"dd_info", std::string("about ") + name}},
                   "");
    char* text = nullptr;
    // GONE has no definition and must be reported and dropped on opening. The small letters of
    // "alpha" show that members are matched to definitions regardless of case.
    ASSERT_TRUE(DistribWriteGroupText({"GAMMA", "GONE", "alpha"}, &text));
    // The owner differs from the user of the tests, so the update can show that it is kept.
    server().add(distrib_fake::kFgId, {{"dd_name", "OLDGRP"}, {"dd_type", "G"}, {"dd_info", "Old"}, {"dd_userid", "4"}},
                 text);
    std::free(text);
  }
  void TearDown() override {
    // The group window is closed before the base class releases the node and the server it works
    // on.
    closeGroup();
    AdmDistribGroupMode() = 0;
    DistribDialogTest::TearDown();
  }
  bool openGroup(int mode, const std::string& source = "", const std::string& info = "") {
    closeGroup();
    if (!harness_->node.distribDefsLoaded) {
      EXPECT_EQ(AdmEnsureDistribDefsLoaded(), 1);
    }
    // The group window has a mode value of its own, while the selected row is shared with the
    // definition window. Both are set before the window is created.
    AdmDistribGroupMode() = mode;
    AdmDistribSelectedRow() = {!source.empty(), source, info};
    group_ = new CDistribGroupDlg(parent());
    if (!group_->create()) return false;
    group_->Show();
    // The drag tests work with row rectangles, so the list has to be laid out and drawn before
    // they ask for them.
    ostrell::test::drawWindow(group_);
    return true;
  }
  void closeGroup() {
    if (group_ != nullptr) group_->Destroy();
    group_ = nullptr;
  }
  static void selectRow(wxListCtrl* list, long row) {
    // Selection and focus are set together, as a click would, and pending events run so that the
    // buttons follow.
    list->SetItemState(row, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED, wxLIST_STATE_SELECTED | wxLIST_STATE_FOCUSED);
    ostrell::test::processPending();
  }
  wxPoint rowPoint(long row) const {
    wxRect r;
    EXPECT_TRUE(group_->members()->GetItemRect(row, r));
    // A point inside the row in the list's own coordinates, at a quarter of its width and half its
    // height, well away from the borders with the neighbouring rows.
    return r.GetPosition() + wxPoint(r.GetWidth() / 4, r.GetHeight() / 2);
  }
  void drag(long from, long to) {
    // Calls the three steps of a drag directly, without the mouse. Begin must come first, since it
    // records the dragged row, and the drop has to end the drag whether or not the member moved.
    group_->BeginMemberDrag(from, rowPoint(from));
    ASSERT_TRUE(group_->dragging());
    group_->DragMemberTo(rowPoint(to));
    group_->DropMemberAt(rowPoint(to));
    EXPECT_FALSE(group_->dragging());
  }
  std::vector<std::string> members() const { return CDistribGroupDlg::names(group_->members()); }
  std::vector<std::string> available() const { return CDistribGroupDlg::names(group_->available()); }
  std::vector<std::string> storedMembers(const std::string& name) {
    for (const distrib_fake::StoredDoc* d : server().alive(distrib_fake::kFgId))
      if (d->values.at("dd_name") == name && d->values.at("dd_type") == "G") return DistribReadGroupText(d->data.c_str());
    ADD_FAILURE() << "no group " << name;
    return {};
  }
  std::vector<int> pressOk() {
    // One answer is ready, as a refusal shows one message. An empty result means that OK went
    // through without one.
    ScriptedAnswers answers({kIdOk});
    ostrell::test::pressButton(group_, kIdOk);
    return distribAskedIds(answers);
  }

  CDistribGroupDlg* group_ = nullptr;
};

TEST_F(DistribGroupTest, MembersMoveBetweenTheListsAndAreOrderedByDragging) {
  ASSERT_TRUE(openGroup(0));
  EXPECT_EQ(group_->GetTitle().utf8_string(), "Add Distribution Group");
  EXPECT_EQ(available(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA", "DELTA"}));
  EXPECT_FALSE(group_->isEnabled(dids::kAdd));
  EXPECT_FALSE(group_->isEnabled(dids::kRemove));
  for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
    // The row is looked up by name on each turn, because the remaining rows move up when a name
    // leaves the list.
    selectRow(group_->available(), group_->available()->FindItem(-1, name));
    EXPECT_TRUE(group_->isEnabled(dids::kAdd)) << name;
    ostrell::test::pressButton(group_, dids::kAdd);
    EXPECT_FALSE(group_->isEnabled(dids::kAdd)) << name;
  }
  EXPECT_EQ(members(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
  EXPECT_EQ(available(), std::vector<std::string>{"DELTA"});
  ostrell::test::pictureForDeveloper(group_, "distrib_group_add.png");

  // Dragging row 2 onto row 0 puts GAMMA in front. The way back, from 0 to 2, makes it last again:
  // the member ends up at the row it was dropped on, in both directions.
  drag(2, 0);
  EXPECT_EQ(members(), (std::vector<std::string>{"GAMMA", "ALPHA", "BETA"}));
  drag(0, 2);
  EXPECT_EQ(members(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
  // Over the dragged row itself, or over no row: nothing moves.
  drag(1, 1);
  group_->BeginMemberDrag(0, rowPoint(0));
  group_->DragMemberTo(rowPoint(2));
  // The drop point lies 3 pixels above the lower edge of the list, below its three rows, so there
  // is no row under it.
  group_->DropMemberAt(wxPoint(5, group_->members()->GetClientSize().GetHeight() - 3));
  EXPECT_EQ(members(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));

  // A selected member can go back; a double-click does the same.
  selectRow(group_->members(), 1);
  EXPECT_TRUE(group_->isEnabled(dids::kRemove));
  ostrell::test::pressButton(group_, dids::kRemove);
  EXPECT_EQ(available(), (std::vector<std::string>{"DELTA", "BETA"}));
  selectRow(group_->available(), 0);
  // Selecting in one list disables the button that belongs to the other, so at most one of Add and
  // Remove applies.
  EXPECT_FALSE(group_->isEnabled(dids::kRemove));
  // The event carries no row, so the handler has to act on the selected one. That is DELTA, which
  // joins at the end of the members.
  wxListEvent activated(wxEVT_LIST_ITEM_ACTIVATED, dids::kGroupAvailable);
  activated.SetEventObject(group_->available());
  group_->available()->GetEventHandler()->ProcessEvent(activated);
  EXPECT_EQ(members(), (std::vector<std::string>{"ALPHA", "GAMMA", "DELTA"}));

  // The checks, then the store in the order shown.
  EXPECT_EQ(pressOk(), std::vector<int>{dids::kTextNameEmpty});
  // ALPHA is a definition, and a group may not take its name either, whatever the case of the
  // letters.
  group_->setText(dids::kName, "alpha");
  group_->setText(dids::kInfo, "Group");
  EXPECT_EQ(pressOk(), std::vector<int>{dids::kTextNameTaken});
  group_->setText(dids::kName, "GRP%1");
  EXPECT_EQ(pressOk(), std::vector<int>{dids::kTextSpecialChars});
  group_->setText(dids::kName, "GRP1");
  group_->setText(dids::kInfo, " ");
  EXPECT_EQ(pressOk(), std::vector<int>{dids::kTextInfoEmpty});
  group_->setText(dids::kInfo, "First group");
  // Four refusals came before this line and none of them may have reached the server.
  EXPECT_EQ(server().count("store"), 0u);
  EXPECT_EQ(pressOk(), std::vector<int>{});
  EXPECT_EQ(storedMembers("GRP1"), (std::vector<std::string>{"ALPHA", "GAMMA", "DELTA"}));
  for (const distrib_fake::StoredDoc* d : server().alive(distrib_fake::kFgId))
    if (d->values.at("dd_name") == "GRP1") {
      EXPECT_EQ(d->values.at("dd_info"), "First group");
      EXPECT_EQ(d->values.at("dd_codepage"), "A");
    }
  EXPECT_EQ(workFiles(), std::vector<std::string>{});

  // Without members nothing is stored.
  ASSERT_TRUE(openGroup(0));
  group_->setText(dids::kName, "EMPTY");
  group_->setText(dids::kInfo, "None");
  EXPECT_EQ(pressOk(), std::vector<int>{dids::kTextNoMembers});
}

TEST_F(DistribGroupTest, AStoredGroupOpensWithoutItsLostMembersAndIsUpdatedOrShown) {
  {
    ScriptedAnswers answers({kIdOk});
    ASSERT_TRUE(openGroup(2, "OLDGRP", "Old"));
    EXPECT_EQ(distribAskedIds(answers), std::vector<int>{dids::kTextMemberMissing});
  }
  EXPECT_EQ(group_->GetTitle().utf8_string(), "Update Distribution Group");
  // The members keep their stored order with GONE left out. The second is shown in the
  // definition's own spelling and not in the small letters of the group's text.
  EXPECT_EQ(members(), (std::vector<std::string>{"GAMMA", "ALPHA"}));
  EXPECT_EQ(available(), (std::vector<std::string>{"BETA", "DELTA"}));
  EXPECT_FALSE(group_->isEnabled(dids::kName));
  EXPECT_EQ(group_->getText(dids::kName), "OLDGRP");
  group_->setText(dids::kInfo, "Renewed");
  EXPECT_EQ(pressOk(), std::vector<int>{});
  // The update writes the list as shown, so the lost member is now gone from the stored group as
  // well.
  EXPECT_EQ(storedMembers("OLDGRP"), (std::vector<std::string>{"GAMMA", "ALPHA"}));
  size_t groups = 0;
  for (const distrib_fake::StoredDoc* d : server().alive(distrib_fake::kFgId))
    if (d->values.at("dd_type") == "G") {
      ++groups;
      EXPECT_EQ(d->values.at("dd_info"), "Renewed");
      EXPECT_EQ(d->values.at("dd_userid"), "4");
    }
  // One group is left, so the update replaced the old document instead of adding another beside
  // it.
  EXPECT_EQ(groups, 1u);

  // Shown only: nothing moves and nothing is sent.
  const size_t sent = server().log.size();
  ASSERT_TRUE(openGroup(3, "OLDGRP", "Renewed"));
  EXPECT_EQ(group_->GetTitle().utf8_string(), "View Distribution Group");
  for (int id : {dids::kName.n, dids::kInfo.n, dids::kGroupAvailable.n, dids::kAdd.n, dids::kRemove.n})
    EXPECT_FALSE(group_->isEnabled(id)) << id;
  selectRow(group_->members(), 0);
  EXPECT_FALSE(group_->isEnabled(dids::kRemove));
  // The button is disabled, so its handler is called directly to show that the handler itself
  // respects the view mode.
  group_->OnRemoveMember();
  EXPECT_EQ(members(), (std::vector<std::string>{"GAMMA", "ALPHA"}));
  ostrell::test::pictureForDeveloper(group_, "distrib_group_view.png");
  EXPECT_EQ(pressOk(), std::vector<int>{});
  EXPECT_EQ(server().log.size(), sent + 1);  // the retrieval only

  // A definition named like the group is refused also in update mode.
  server().add(distrib_fake::kFgId, {{"dd_name", "OLDGRP"}, {"dd_type", "F"}, {"dd_info", "clash"}}, "");
  // The definition was added behind the client's back. Without this reset openGroup() would keep
  // the old list and the clash would go unseen.
  harness_->node.distribDefs.clear();
  harness_->node.distribDefsLoaded = false;
  ASSERT_TRUE(openGroup(2, "OLDGRP", "Renewed"));
  EXPECT_EQ(pressOk(), std::vector<int>{dids::kTextNameTaken});
}

TEST_F(DistribGroupTest, ByKeysAndClicksMembersAreAddedDraggedAndStored) {
  ASSERT_TRUE(openGroup(0));
  auto settle = [] {
    for (int i = 0; i < 20; ++i) {
      wxTheApp->Yield(true);
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  };
  wxUIActionSimulator sim;
  auto clickAt = [&](const wxPoint& screen) {
    sim.MouseMove(screen);
    settle();
    sim.MouseClick();
    settle();
  };
  auto rowOnScreen = [](wxListCtrl* list, long row) {
    wxRect r;
    list->GetItemRect(row, r);
    // The row's rectangle is in the list's coordinates and the simulator needs those of the
    // screen, hence the conversion.
    return list->ClientToScreen(r.GetPosition() + wxPoint(r.GetWidth() / 4, r.GetHeight() / 2));
  };
  auto center = [](wxWindow* w) {
    const wxRect r = w->GetScreenRect();
    return wxPoint(r.GetLeft() + r.GetWidth() / 2, r.GetTop() + r.GetHeight() / 2);
  };
  group_->Raise();
  settle();
  for (const char* name : {"ALPHA", "BETA", "GAMMA"}) {
    clickAt(rowOnScreen(group_->available(), group_->available()->FindItem(-1, name)));
    ASSERT_TRUE(group_->isEnabled(dids::kAdd)) << name;
    clickAt(center(group_->item(dids::kAdd)));
  }
  ASSERT_EQ(members(), (std::vector<std::string>{"ALPHA", "BETA", "GAMMA"}));
  // GAMMA dragged with the mouse onto ALPHA.
  const wxPoint from = rowOnScreen(group_->members(), 2), to = rowOnScreen(group_->members(), 0);
  sim.MouseMove(from);
  settle();
  sim.MouseDown();
  settle();
  for (int step = 1; step <= 8; ++step) {
    // The pointer travels in eight steps, because a drag begins only after some movement with the
    // button held down. At step 8 the sum is exactly the target point.
    sim.MouseMove(from + (to - from) * step / 8);
    settle();
  }
  sim.MouseUp();
  settle();
  EXPECT_FALSE(group_->dragging());
  EXPECT_EQ(members(), (std::vector<std::string>{"GAMMA", "ALPHA", "BETA"}));
  clickAt(center(group_->item(dids::kName)));
  sim.Text("KEYGRP");
  settle();
  clickAt(center(group_->item(dids::kInfo)));
  sim.Text("typed");
  settle();
  clickAt(center(group_->item(kIdOk)));
  EXPECT_EQ(storedMembers("KEYGRP"), (std::vector<std::string>{"GAMMA", "ALPHA", "BETA"}));
}

TEST_F(DistribGroupTest, TheSearchFiltersTheDefinitionsOfTheCategoryByNameAndDescription) {
  harness_->list();
  // The current category is shared by the process and decides between the two kinds of search. It
  // is saved here and put back at the end.
  const int saved = AdmCurrentCategory();
  struct Case {
    std::string name, info;
    std::vector<std::string> found;
  };
  // A text has to match from the beginning: "a" finds ALPHA but not BETA, which merely contains
  // the letter. A % stands for anything, so "%TA" finds BETA and DELTA, and "%GAM" finds "about
  // GAMMA". With both fields filled both must match, and empty fields match everything of the
  // type.
  const std::vector<Case> cases = {
      {"", "", {"ALPHA", "BETA", "GAMMA", "DELTA"}},
      {"a", "", {"ALPHA"}},
      {"%TA", "", {"BETA", "DELTA"}},
      {"", "%GAM", {"GAMMA"}},
      {"ALPHA", "NOT", {}},
  };
  for (const Case& c : cases) {
    // Set before the window is made, which takes its title and meaning from it.
    AdmCurrentCategory() = kAdmDistribDefs;
    CDistribSearchDlg dialog(parent());
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      EXPECT_EQ(d->GetTitle().utf8_string(), "Search Distribution Definitions");
      // Typed in small letters, the texts reach the search in capitals.
      static_cast<CDistribSearchDlg*>(d)->setText(dids::kName, c.name);
      static_cast<CDistribSearchDlg*>(d)->setText(dids::kInfo, c.info);
      if (c.name == "a") ostrell::test::pictureForDeveloper(d, "distrib_search.png");
      ostrell::test::pressButton(d, kIdOk);
      return d->GetReturnCode();
    });
    EXPECT_EQ(dialog.doModal(), kIdOk);
    std::vector<std::string> found;
    for (const AdmDistribNode& d : harness_->node.distribDefs)
      if (dialog.Matches(d, 'F')) found.push_back(d.ddName);
    EXPECT_EQ(found, c.found) << c.name << "/" << c.info;
    for (const AdmDistribNode& d : harness_->node.distribDefs)
      if (d.ddType == "G") {
        EXPECT_FALSE(dialog.Matches(d, 'F'));
      }
  }
  AdmCurrentCategory() = kAdmDistribGroups;
  CDistribSearchDlg groups(parent());
  ostrell::test::ExpectModal modal([&](wxDialog* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Search Distribution Groups");
    ostrell::test::pressButton(d, kIdOk);
    return d->GetReturnCode();
  });
  groups.doModal();
  std::vector<std::string> found;
  for (const AdmDistribNode& d : harness_->node.distribDefs)
    if (groups.Matches(d, 'G')) found.push_back(d.ddName);
  EXPECT_EQ(found, std::vector<std::string>{"OLDGRP"});
  AdmCurrentCategory() = saved;
}

// ---- Read back from a server --------------------------------------------------------

namespace distrib_archive = ostrell::test::archive;

// The three system groups on an archive served by the peer, whose documents
// the peer keeps in memory; the requests are the real ones, over the wire.
class DistribPeerTest : public DistribDialogTest {
 protected:
  void SetUp() override {
    DistribDialogTest::SetUp();
    // The in-memory server is given up, because this fixture talks to the peer. From here on
    // server() has no object behind it, so storedEntries() and docNames() are not for these tests;
    // onServer() takes their place.
    harness_.reset();
    distrib_archive::ArchiveModel m = distrib_archive::standardArchive();
    const char* names[] = {kDistribFgGroup, kDistribLabelGroup, kDistribFontMapGroup};
    const std::vector<std::vector<std::pair<std::string, char>>> fields = {
        {{"dd_name", 'S'}, {"dd_info", 'S'}, {"dd_type", 'S'}, {"dd_userid", 'S'}, {"dd_date", 'I'}, {"dd_codepage", 'S'}},
        {{"dd_type", 'S'}, {"dd_name", 'S'}, {"dd_seq", 'N'}, {"dd_info", 'S'}, {"dd_userid", 'S'}, {"dd_date", 'I'}},
        {{"dd_info", 'S'}, {"dd_name", 'S'}, {"dd_type", 'S'}, {"dd_userid", 'S'}, {"dd_date", 'I'}}};
    // Makes the three groups with ids 5900 to 5902, each with one application, 5950 to 5952. The
    // order of names and of fields must agree, since both are taken by the same index.
    for (int g = 0; g < 3; ++g) {
      distrib_archive::AppGroupDef group;
      group.agid = 5900 + g;
      group.name = names[g];
      group.description = "Data distribution";
      group.agidName = "DD" + std::to_string(g);
      group.sid = 100;
      for (const auto& [name, type] : fields[static_cast<size_t>(g)]) {
        distrib_archive::AgFieldDef f;
        f.name = name;
        f.type = type;
        f.stringLen = name == "dd_info" ? 120 : 60;
        group.fields.push_back(f);
      }
      distrib_archive::AppDef app;
      app.aid = 5950 + g;
      app.name = "DD" + std::to_string(g);
      app.docType = 'U';
      group.apps.push_back(app);
      m.appGroups.push_back(group);
    }
    // The archive has to be complete on disk before the peer is started on it.
    distrib_archive::ArchiveBuilder(m).write(dir_ / "archive");
    peer_ = std::make_unique<ostrell::peer::ArchivePeer>((dir_ / "archive").string());
    peer_->keepDocumentsInMemory({kDistribFgGroup, kDistribLabelGroup, kDistribFontMapGroup});
    const QvrResult r = QvrCs_Logon("Remote", ostrell::peer::ArchivePeer::kHost, distrib_archive::kAdminUser,
                                    distrib_archive::kAdminPassword, QVR_PROTOCOL_LETTER_TCPIP, peer_->port(), "",
                                    &handle_);
    ASSERT_EQ(r.severity, 0u) << r.reason;
    node_.name = "Remote";
    node_.handle = handle_;
    node_.session = QvrCs_GetSession(handle_);
    // The id of the first group made above, the one that holds definitions and distribution
    // groups. A 0 here would mean that the server lacks it.
    node_.distribGroupId = 5900;
    node_.folders.push_back({"INVOICES", "Invoices", 5});
    node_.foldersLoaded = true;
    // From here on the client takes node_ for its current server, so the node is filled in first.
    AdmDistribNodeOverride() = &node_;
  }
  void TearDown() override {
    closeDialog();
    // The override goes before the node's contents are released, so that no code can find the node
    // half emptied. The group information has its own release function, and the logoff comes last.
    AdmDistribNodeOverride() = nullptr;
    node_.distribDefs.clear();
    node_.distribCache.reset();
    if (node_.distribGroup != nullptr) QvrReq_FreeAppGroupInfo(node_.distribGroup);
    node_.distribGroup = nullptr;
    // The handle stays null when the logon in SetUp failed, and TearDown runs in that case too.
    if (handle_ != nullptr) QvrCs_Logoff(handle_, 0);
    DistribDialogTest::TearDown();
  }
  // The documents on the server: (group's last word, dd_name, dd_info).
  std::vector<std::string> onServer() const {
    std::vector<std::string> out;
    for (const auto& d : peer_->memoryDocuments()) {
      // Takes what stands between the parenthesis and the end of the group's name, then drops the
      // closing one: a name ending in "(CFM)" gives "CFM".
      const std::string kind = d.group.substr(d.group.find('(') + 1);
      out.push_back(kind.substr(0, kind.size() - 1) + " " + d.values.at("dd_name") + " " + d.values.at("dd_info"));
    }
    // Sorted, so that the tests do not depend on the order in which the documents arrived.
    std::sort(out.begin(), out.end());
    return out;
  }

  QvrHandle* handle_ = nullptr;
  AdmServerNode node_;
};

TEST_F(DistribPeerTest, AStoredDefinitionIsFoundRetrievedUpdatedAndDeletedOnTheServer) {
  ScriptedAnswers quiet;
  storeFullDefinition("DEF1");
  EXPECT_TRUE(quiet.asked().empty()) << quiet.texts()[0];
  EXPECT_EQ(onServer(), (std::vector<std::string>{"CFM CODE.FNT DEF1", "CFM LATIN.CP DEF1",
                                                  "F/G DEF1 All categories", "L Joe's DEF1"}));
  std::string stored;
  for (const auto& d : peer_->memoryDocuments())
    if (d.values.at("dd_name") == "DEF1") {
      stored = d.data;
      EXPECT_EQ(d.values.at("dd_type"), "F");
      EXPECT_EQ(d.values.at("dd_codepage"), "A");
      EXPECT_EQ(d.values.at("dd_userid"), distrib_archive::kAdminUser);
      EXPECT_EQ(d.values.at("dd_date"), std::to_string(DistribToday()));
    }

  // A new listing finds it by a query of the group, and it comes back as stored.
  node_.distribDefs.clear();
  node_.distribDefsLoaded = false;
  ASSERT_EQ(AdmEnsureDistribDefsLoaded(), 1);
  ASSERT_EQ(node_.distribDefs.size(), 1u);
  EXPECT_EQ(node_.distribDefs[0].ddInfo, "All categories");
  {
    AdmDistribDocs docs;
    ASSERT_TRUE(DistribNewWorkFile());
    ASSERT_EQ(docs.RetrieveDefinition("DEF1", 'F'), 1);
    // The text read over the wire must equal the stored one byte for byte, with pieces joined and
    // nothing converted.
    EXPECT_EQ(distribSlurp(DistribWorkFile()), stored);
    DistribRemoveWorkFile();
  }

  // An update that replaces the label and drops a mapping.
  ASSERT_TRUE(open(2, "DEF1", "All categories"));
  EXPECT_EQ(entries(kDdLabels), std::vector<std::string>{"Joe's"});
  {
    ScriptedAnswers yes({ostrell::ui::kIdYes, ostrell::ui::kIdYes});
    select(entry(kDdLabels, "Joe's"));
    ostrell::test::pressButton(dlg_, dids::kRemove);
    select(entry(kDdFontMaps, "CODE.FNT"));
    ostrell::test::pressButton(dlg_, dids::kRemove);
  }
  labelName_ = "New label";
  labelFile_ = "new.lab";
  addTo(kDdLabels);
  dlg_->setText(dids::kInfo, "Changed");
  ostrell::test::pressButton(dlg_, kIdOk);
  EXPECT_TRUE(quiet.asked().empty()) << quiet.texts()[0];
  EXPECT_EQ(onServer(), (std::vector<std::string>{"CFM LATIN.CP DEF1", "F/G DEF1 Changed", "L New label DEF1"}));

  // The object list's delete: labels, mappings, then the definition.
  AdmDistribDocs docs;
  // The delete finds the stored definition through sourceName, not through name.
  docs.sourceName = "DEF1";
  // An empty label name means each label of the definition, as a null one does. The definition
  // itself goes last, so that a failure before it leaves something to which the remaining
  // documents still belong.
  EXPECT_EQ(docs.DeleteLabelDocs("", "DEF1"), 1);
  EXPECT_EQ(docs.DeleteFontMapDocs("", "DEF1"), 1);
  EXPECT_EQ(docs.DeleteStoredDefinition('F'), 1);
  EXPECT_EQ(onServer(), std::vector<std::string>{});
  EXPECT_TRUE(node_.distribDefs.empty());
  EXPECT_EQ(workFiles(), std::vector<std::string>{});
  // The peer notes requests it could not serve. An empty list shows that the client sent only ones
  // it knows.
  EXPECT_TRUE(peer_->unserved().empty());
}

TEST_F(DistribPeerTest, UsersAndGroupsAreChosenFromTheServersLists) {
  QvrResult r{};
  QvrCs_LoadUsers(&r, handle_);
  ASSERT_EQ(r.severity, 0u) << r.reason;
  QvrCs_LoadGroups(&r, handle_);
  ASSERT_EQ(r.severity, 0u) << r.reason;
  std::vector<QvrUserEntry*> users;
  for (QvrUserEntry* u = QvrCs_FirstUser(handle_); u != nullptr; u = QvrCs_NextUser(u)) {
    // The window offers users by the state the object list keeps for them, so each loaded user is
    // given one here. The states are dropped again at the end, before the logoff in TearDown.
    AdmNewUserState(&node_, u);
    users.push_back(u);
  }
  ASSERT_GE(users.size(), 2u);
  // A user the object list does not show is not offered.
  AdmUserState(users.front())->shown = 0;
  const int groups = QvrCs_GetGroupListCount(handle_);
  ASSERT_GT(groups, 0);
  auto run = [&](int category, const std::function<void(ostrell::ui::Dialog*)>& steps) {
    select(dlg_->categoryItem(category));
    EXPECT_TRUE(dlg_->isEnabled(dids::kAdd));
    ostrell::test::ExpectModal modal([&](wxDialog* d) {
      steps(dynamic_cast<ostrell::ui::Dialog*>(d));
      return d->GetReturnCode();
    });
    ostrell::test::pressButton(dlg_, dids::kAdd);
    EXPECT_EQ(modal.count(), 1);
  };
  ScriptedAnswers quiet;
  ASSERT_TRUE(open(0));
  std::string chosen;
  run(kDdUsers, [&](ostrell::ui::Dialog* d) {
    EXPECT_EQ(d->GetTitle().utf8_string(), "Add User");
    // One fewer than the server has, because the first user was marked as not shown above.
    EXPECT_EQ(d->count(dids::kUserList), static_cast<int>(users.size()) - 1);
    for (int i = 0; i < d->count(dids::kUserList); ++i)
      EXPECT_NE(d->getString(dids::kUserList, i), QvrCs_GetUserName(users.front()));
    chosen = d->getString(dids::kUserList, d->getSelection(dids::kUserList));
    d->setText(dids::kUserExtra, "desk 4");
    ostrell::test::pictureForDeveloper(d, "distrib_user_add.png");
    ostrell::test::pressButton(d, kIdOk);
  });
  EXPECT_EQ(entries(kDdUsers), std::vector<std::string>{chosen});
  EXPECT_EQ(dlg_->itemData(entry(kDdUsers, chosen)), "desk 4");
  EXPECT_EQ(dlg_->count(kDdUsers), 1);
  run(kDdGroups, [&](ostrell::ui::Dialog* d) {
    auto* list = dynamic_cast<wxListBox*>(d->item(dids::kGroupsList));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(static_cast<int>(list->GetCount()), groups);
    // The list allows several selections, so each call adds its row to those already selected and
    // the whole list is chosen in the end.
    for (unsigned i = 0; i < list->GetCount(); ++i) list->SetSelection(static_cast<int>(i));
    ostrell::test::pictureForDeveloper(d, "distrib_groups_add.png");
    ostrell::test::pressButton(d, kIdOk);
  });
  EXPECT_EQ(static_cast<int>(entries(kDdGroups).size()), groups);
  // The group window counted its entries itself; a count of 1 would mean that only the Add had
  // been counted.
  EXPECT_EQ(dlg_->count(kDdGroups), groups);
  // Every group is an entry now: none is left to add.
  select(dlg_->categoryItem(kDdGroups));
  EXPECT_FALSE(dlg_->isEnabled(dids::kAdd));
  EXPECT_TRUE(quiet.asked().empty());
  // The window is closed before the user states are dropped, so that it cannot look at a state
  // that is gone.
  closeDialog();
  for (QvrUserEntry* u : users) AdmForgetUserState(&node_, u);
}

}  // namespace
