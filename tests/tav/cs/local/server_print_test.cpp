// Server print, fax and the server-side document search of a local session:
// work files in the print folders, their companions, the print exit's
// arguments, the PostScript step, the control file and DOCSRCH.
#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/build_tree.h"
#include "tav/cs/local/bulk_internal.h"
#include "tav/cs/local/qvrbulkrun.h"
#include "tests/platform/os/scoped_env.h"
#include "tav/cs/wire/page_index.h"
#include "tests/tav/cs/local/storage_fixture.h"

#ifndef OSTRELL_PRINTCONV_FIXTURES_IN_BUILD
#error "OSTRELL_PRINTCONV_FIXTURES_IN_BUILD names the folder of the stand-in print programs"
#endif

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Runs server print and document search through QvrServerPrint_Run and checks what they leave
// behind: the records written by the print exit, the files in the print folders, the log of the
// document exits and the reported messages. A test calls start, stores objects, queues hits in a
// PrintCall and runs the call, during which printSupply hands the hits over one by one and onFound
// collects search results. Since print exits run on after the call, records waits for their files
// before the checks. The last tests cover objects stored in several parts and records that the
// call itself must free.
struct PrintHit {
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrDocLocator locator;
  QvrDocRecord doc;
};

// The cookie behind both callbacks: printSupply advances next through hits, and onFound appends to
// found.
struct PrintCall {
  // A deque, because adding at its end leaves the existing elements where they are. Each hit's doc
  // points at the locator in the same element, which a growing vector would move.
  std::deque<PrintHit> hits;
  size_t next = 0;
  std::vector<std::pair<uint32_t, int32_t>> found;
};

// Hands over the next hit. The end is marked by a null doc together with a return of 0, so running
// out is not an error.
int printSupply(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t* value) {
  auto* c = static_cast<PrintCall*>(cookie);
  if (c->next >= c->hits.size()) {
    *doc = nullptr;
    return 0;
  }
  // A reference and not a copy: the call keeps using the addresses handed out here after this
  // function returns.
  PrintHit& h = c->hits[c->next];
  *group = h.group;
  *app = h.app;
  *doc = &h.doc;
  // Numbers the hits from 500, so the second is 501, and a found entry can be traced to its
  // document. The caller may pass no place for the number.
  if (value != nullptr) *value = static_cast<uint32_t>(500 + c->next);
  ++c->next;
  return 0;
}

int onFound(void* cookie, uint32_t value, int32_t hit) {
  static_cast<PrintCall*>(cookie)->found.emplace_back(value, hit);
  return 0;
}

// A file that cannot be opened reads as an empty text, so the failure shows in the check on the
// content.
std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// One start of the print exit, as the stand-in wrote it down.
using Record = std::map<std::string, std::string>;

class ServerPrintTest : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Keeps the latest text for each message number, so a test can look up data_[73]. The hook
    // captures this and therefore has to be taken out in TearDown.
    bulk::setLogReportHook([this](int index, const std::string& text) { data_[index] = text; });
    install_ = tmp_ / "install";
    records_ = tmp_ / "records";
    fs::create_directories(install_);
    fs::create_directories(records_);
    for (int i = 1; i <= 3; ++i) fs::create_directories(folder(i));
    const fs::path fixtures = ostrell::test::inBuildTree(OSTRELL_PRINTCONV_FIXTURES_IN_BUILD);
    const fs::path exits = ostrell::test::inBuildTree(OSTRELL_EXIT_FIXTURES_IN_BUILD);
    // The programs are linked, not copied, under the names the engine starts; a test can remove a
    // link to make a program unavailable.
    fs::create_symlink(fixtures / "qvrprt.sh", install_ / "qvrprt.sh");
    fs::create_symlink(fixtures / "qvrpprnt", install_ / "qvrpprnt");
    fs::create_symlink(exits / "exit_docsrch.so", install_ / "qvrusdoc.so");
    fs::create_symlink(exits / "exit_docxtrac.so", install_ / "qvrusxct.so");
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_INSTALL_DIR", install_.string() + "/"));
    // The order of the folders is the order in which jobs are dealt out, which the round-robin
    // test relies on.
    env_.emplace_back(std::make_unique<ScopedEnv>(
        "QVR_PRINT_PATH", folder(1).string() + ";" + folder(2).string() + ";" + folder(3).string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_PRINT_RECORD_DIR", records_.string()));
    env_.emplace_back(std::make_unique<ScopedEnv>("OSTRELL_EXIT_RECORD", (tmp_ / "exits.txt").string()));
    // No value for these two switches, so settings in the environment of the test run do not leak
    // into the tests.
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_SERVER_PRINT_CONTROL_FILE", std::nullopt));
    env_.emplace_back(std::make_unique<ScopedEnv>("QVR_SERVER_PRINT_RESOURCES", std::nullopt));
  }
  void TearDown() override {
    bulk::setLogReportHook({});
    // The entries name different variables, so the order in which they are destroyed does not
    // matter.
    env_.clear();
    StorageTest::TearDown();
  }
  fs::path folder(int i) const { return tmp_ / ("print" + std::to_string(i)); }

  // Comes first in a test, before objects are written or hits added. It opens the storage and then
  // sets the permission, the logging and both applications, so a test that wants something else
  // changes it afterwards.
  void start(std::string userId = "clerk") {
    build(model());
    open();
    std::memset(session()->userId, 0, sizeof session()->userId);
    // The buffer was cleared and one byte is left out of the copy, so a long user id still ends
    // with a zero.
    std::strncpy(session()->userId, userId.c_str(), sizeof session()->userId - 1);
    group_.perm.docPerms = QVR_DOC_PERM_PRINT;
    group_.log = QVR_AG_LOG_PRINT;
    apps_[0].aid = 6101;
    std::strcpy(apps_[0].name, "STMTTXT");
    apps_[0].docType = 'L';
    apps_[1].aid = 6102;
    std::strcpy(apps_[1].name, "STMTAFP");
    apps_[1].docType = 'A';
  }
  // The group's two applications (the group record as read carries none).
  QvrAppInfo* lineApp() { return &apps_[0]; }
  QvrAppInfo* afpApp() { return &apps_[1]; }
  // The application points into lineOptions_, so that string has to live on and stay unchanged
  // while the application is used. The options go to the line application alone.
  void setOptions(const std::string& text) {
    lineOptions_ = text;
    apps_[0].options = lineOptions_.data();
  }

  void add(PrintCall& call, QvrAppInfo* app, const char* object, uint32_t len, int32_t rid = 0,
           bool withGroup = true) {
    PrintHit h{withGroup ? &group_ : nullptr, app, {}, {}};
    std::strncpy(h.locator.objName, object, sizeof h.locator.objName - 1);
    h.locator.len = len;
    // Equal lengths, as the objects are stored as written; addLarge sets this one anew.
    h.locator.compLen = len;
    h.locator.compType = 'N';
    h.locator.annot = 'N';
    // Nonzero names the resource object to print with the document: rid 1 goes with the object
    // written as "1".
    h.locator.rid = rid;
    h.locator.priNid = 1;
    call.hits.push_back(h);
    // Set after the push, because h is copied into the deque and its own locator is gone when add
    // returns.
    call.hits.back().doc.locator = &call.hits.back().locator;
  }

  // Prints the queued hits to QUEUE1 and returns the call's result. The cookie is set just for the
  // call, since it points at a PrintCall on the test's stack.
  QvrReqRc print(PrintCall& call, char kind = 'P', const char* options = "", const char* notes = nullptr) {
    QvrPrinterInfo printer{};
    std::strcpy(printer.destination, "QUEUE1");
    printer.kind = kind;
    session()->callbackCookie = &call;
    // The 0 says that the records stay with the caller, as they live in the PrintCall. No found
    // callback is given, because nothing is searched.
    const QvrReqRc rc = QvrServerPrint_Run(session(), 0, &printer, options, notes, nullptr, printSupply, nullptr);
    session()->callbackCookie = nullptr;
    return rc;
  }

  // Waits for the print exits that were started (they run on after the call).
  std::vector<Record> records(size_t expected) {
    // Bounds the wait at 20 seconds. After that the files present are returned, and the size check
    // in the test fails instead of the test hanging.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::vector<fs::path> files;
    for (;;) {
      files.clear();
      for (const auto& e : fs::directory_iterator(records_)) {
        if (e.path().extension() == ".rec") files.push_back(e.path());
      }
      // With expected 0 this breaks on the first pass, so records(0) shows what is there at that
      // moment and does not wait for late exits.
      if (files.size() >= expected || std::chrono::steady_clock::now() > deadline) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::vector<Record> out;
    for (const fs::path& f : files) {
      Record r;
      std::istringstream in(readAll(f));
      std::string line;
      std::string key;
      while (std::getline(in, line)) {
        const size_t eq = line.find('=');
        // Only these key names open a new entry. Any other line continues the value before it, so
        // a document's own lines survive even when they contain "=".
        if (eq != std::string::npos && (line.rfind("arg", 0) == 0 || line.rfind("data=", 0) == 0 ||
                                        line.rfind("opts=", 0) == 0 || line.rfind("notes=", 0) == 0 ||
                                        line.rfind("args=", 0) == 0)) {
          key = line.substr(0, eq);
          r[key] = line.substr(eq + 1);
        } else if (!key.empty()) {
          // Puts back the line break that getline removed: "data=document 0" followed by an empty
          // line gives "document 0\n".
          r[key] += "\n" + line;
        }
      }
      out.push_back(r);
    }
    // In hit order: the work file's name ends with the hit number.
    std::sort(out.begin(), out.end(), [](const Record& a, const Record& b) {
      auto number = [](const Record& r) {
        std::string p = r.at("arg7");
        for (const char* taken : {".pages", ".ps"}) {  // a file that took the work file's place
          // Without this the last dot would lead to "pages": a name ending in ".3.pages" is cut to
          // ".3" and gives 3.
          if (p.size() > std::strlen(taken) && p.ends_with(taken)) p.resize(p.size() - std::strlen(taken));
        }
        // Compared as numbers, so hit 10 sorts after hit 9.
        return std::stoi(p.substr(p.find_last_of('.') + 1));
      };
      return number(a) < number(b);
    });
    return out;
  }

  // A large object of four parts, as a load stores one: part 0 in "1FAA"
  // behind its page index, part 1 alone in "1FAAAC", parts 2 and 3 one after
  // the other in "1FAAAB" (so the engine meets them out of part order).
  // Answers the page-index prefix.
  std::string writeLargeObject() {
    const std::vector<std::string>& p = largeParts();
    // The entries give offset, length and name suffix for parts 1 to 3. Parts 2 and 3 share the
    // object with suffix AB, so part 3 starts where part 2 ends, at offset 10 for these ten-byte
    // parts.
    QvrPagePart table[3] = {{0, static_cast<uint32_t>(p[1].size()), "AC"},
                            {0, static_cast<uint32_t>(p[2].size()), "AB"},
                            {static_cast<uint32_t>(p[2].size()), static_cast<uint32_t>(p[3].size()), "AB"}};
    QvrPagePart* blocks[] = {table};
    char groupName[] = "ACCOUNT";
    char* names[] = {groupName};
    char itemText[] = "A-9";
    QvrPageItem item{0, 9, itemText};
    QvrPageEntry entry{1, nullptr, 1, &item};
    QvrPageEntry* entryBlocks[] = {&entry};
    QvrPageIndex index{};
    index.flags = QVR_PX_OFFSET_EVERY_PART;
    // Eight pages at two per part make the four parts declared below. Part 0 follows the index in
    // the same object, so the table needs just three entries, and one block of three holds them.
    index.totalPages = 8;
    index.pagesPerPart = 2;
    index.partCount = 4;
    index.partsPerBlock = 3;
    index.partBlocks = blocks;
    index.ccsid = QVR_PX_DEFAULT_CCSID;
    index.entryCount = 1;
    index.entriesPerBlock = 1;
    index.entryBlocks = entryBlocks;
    index.groupCount = 1;
    index.groupNames = names;
    std::string prefix;
    // The index arrives in pieces that the callback appends to prefix. EXPECT is used because a
    // fatal assertion cannot stand in a function that returns a value.
    EXPECT_EQ(QvrReq_BuildPageIndex(nullptr, &index, &prefix,
                                    [](void* cookie, const void* bytes, uint32_t length) {
                                      static_cast<std::string*>(cookie)->append(static_cast<const char*>(bytes),
                                                                                length);
                                      return 0;
                                    }),
              QVR_RC_OK);
    // The index stands in front of the first part alone; the other objects hold nothing but
    // document bytes.
    writeObject("1FAA", prefix + p[0]);
    writeObject("1FAAAC", p[1]);
    writeObject("1FAAAB", p[2] + p[3]);
    return prefix;
  }
  static const std::vector<std::string>& largeParts() {
    static const std::vector<std::string> parts = {"pages 1-2\n", "pages 3-4\n", "pages 5-6\n", "pages 7-8\n"};
    return parts;
  }
  static std::string largeDocument() {
    std::string all;
    for (const std::string& p : largeParts()) all += p;
    return all;
  }
  // The hit of a large object: Len is the page-index prefix, the range the
  // whole first object.
  void addLarge(PrintCall& call, QvrAppInfo* app, uint32_t prefixLength, uint32_t compLength) {
    // The hit carries "1FAA$" while the stored object is "1FAA"; the control file later shows the
    // name of the hit.
    add(call, app, "1FAA$", prefixLength);
    // Replaces the value add derived from len, since here the two differ: len covers the index and
    // compLen the whole first object, or 0.
    call.hits.back().locator.compLen = compLength;
  }

  size_t filesIn(const fs::path& dir) const {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}));
  }

  fs::path install_, records_;
  std::vector<std::unique_ptr<ScopedEnv>> env_;
  // Latest report text by message number; a second report with the same number replaces the first.
  std::map<int, std::string> data_;
  QvrAppInfo apps_[2] = {};
  std::string lineOptions_;
};

TEST_F(ServerPrintTest, JobsGoRoundTheFoldersAndThePrintExitGetsItsArgumentsAsData) {
  // Quotes and a blank in the user id must reach the exit unchanged as arg3.
  start("o'brien \"x\"");
  std::vector<std::string> docs;
  PrintCall call;
  for (int i = 0; i < 5; ++i) {
    docs.push_back("document " + std::to_string(i) + "\n");
    writeObject("OBJ" + std::to_string(i), docs.back());
    add(call, lineApp(), ("OBJ" + std::to_string(i)).c_str(), static_cast<uint32_t>(docs.back().size()));
  }
  // The value holds shell syntax. If a command line were built from it, touch would run and the
  // quotes would vanish; arg6 must show the characters as they are.
  setOptions("[@_FIXED_@]\nSRVR_PAGEWRIGHT=$(touch x); \"q\" `id`\n");
  ASSERT_EQ(print(call, 'P', "[@_PRINT_OPTIONS_@]\nCopies=3\n"), QVR_RC_OK);
  const auto recs = records(5);
  ASSERT_EQ(recs.size(), 5u);
  // Three folders for five jobs, so the fourth starts again at the first.
  const int folders[] = {1, 2, 3, 1, 2};
  for (size_t i = 0; i < 5; ++i) {
    const Record& r = recs[i];
    EXPECT_EQ(r.at("args"), "7");
    EXPECT_EQ(r.at("arg1"), "QUEUE1");
    EXPECT_EQ(r.at("arg2"), "3");
    EXPECT_EQ(r.at("arg3"), "o'brien \"x\"");
    EXPECT_EQ(r.at("arg4"), "Statements");
    EXPECT_EQ(r.at("arg5"), "STMTTXT");
    EXPECT_EQ(r.at("arg6"), "$(touch x); \"q\" `id`");
    const fs::path work = r.at("arg7");
    EXPECT_EQ(work.parent_path(), folder(folders[i])) << i;
    EXPECT_EQ(r.at("data"), docs[i]);
    struct stat st {};
    // The work file is still there after the print exit has run, which lets its mode be checked.
    ASSERT_EQ(::stat(work.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "work files are private";
  }
  EXPECT_FALSE(fs::exists(install_ / "x"));
  ASSERT_EQ(data_.count(73), 1u);
  // The log has four lines of its own and one for each of the five documents.
  EXPECT_EQ(std::count(data_[73].begin(), data_[73].end(), '\n'), 4 + 5);
}

TEST_F(ServerPrintTest, AfpHitsOfOneResourceShareAWorkFileUnlessResourcesAreOff) {
  start();
  writeObject("1", "RES;");
  writeObject("OBJA", "first;");
  writeObject("OBJZ", "second;");
  writeObject("OBJB", "third;");
  // The same hits run twice, with the resource switch unset and then set to 0, so the difference
  // comes from the switch alone.
  for (const bool resources : {true, false}) {
    SCOPED_TRACE(resources);
    ScopedEnv sw("QVR_SERVER_PRINT_RESOURCES", resources ? std::nullopt : std::optional<std::string>("0"));
    // Old records would satisfy the wait in records and be counted with this pass.
    for (const auto& e : fs::directory_iterator(records_)) fs::remove(e.path());
    PrintCall call;
    // This hit brings the group and application; the two after it bring neither and belong to
    // those last given.
    add(call, afpApp(), "OBJA", 6, 1);
    add(call, nullptr, "OBJZ", 7, 1, false);  // retrieved after the third: object order
    add(call, nullptr, "OBJB", 6, 1, false);
    ASSERT_EQ(print(call), QVR_RC_OK);
    const auto recs = records(resources ? 1 : 3);
    if (resources) {
      ASSERT_EQ(recs.size(), 1u);
      // The resource stands once at the front, and the documents keep the order of the hits
      // although OBJB sorts before OBJZ.
      EXPECT_EQ(recs[0].at("data"), "RES;first;second;third;");
      EXPECT_EQ(recs[0].at("arg5"), "STMTAFP");
    } else {
      ASSERT_EQ(recs.size(), 3u);
      // With the switch at 0 each document has its own work file and the resource is left out.
      EXPECT_EQ(recs[0].at("data"), "first;");
      EXPECT_EQ(recs[1].at("data"), "second;");
      EXPECT_EQ(recs[2].at("data"), "third;");
    }
  }
}

TEST_F(ServerPrintTest, FaxJobHasItsOptionAndNoteFilesWhenTheExitStarts) {
  start();
  writeObject("OBJF", "fax body");
  PrintCall call;
  add(call, lineApp(), "OBJF", 8);
  const char* options = "[@_PRINT_OPTIONS_@]\nSSubject=Statement\nRFax=555-0100\nSFrom=Accounts\n";
  ASSERT_EQ(print(call, 'F', options, "please call back"), QVR_RC_OK);
  const auto recs = records(1);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at("opts"), "Statement\n\nAccounts\n\n\n\n\n555-0100\n\n");
  EXPECT_EQ(recs[0].at("notes"), "please call back");
  EXPECT_EQ(recs[0].at("data"), "fax body");
  struct stat st {};
  ASSERT_EQ(::stat((recs[0].at("arg7") + ".opts").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A plain printer gets no companions.
  for (const auto& e : fs::directory_iterator(records_)) fs::remove(e.path());
  PrintCall plain;
  add(plain, lineApp(), "OBJF", 8);
  // Options and a note are passed here as well, so it is the printer kind that decides whether
  // companion files are made.
  ASSERT_EQ(print(plain, 'P', options, "ignored"), QVR_RC_OK);
  const auto more = records(1);
  ASSERT_EQ(more.size(), 1u);
  EXPECT_EQ(more[0].at("opts"), "(none)");
  EXPECT_EQ(more[0].at("notes"), "(none)");
}

TEST_F(ServerPrintTest, PdfJobIsPrintedFromPostScriptAndAFailedConversionStopsIt) {
  start();
  writeObject("OBJP", "%PDF-1.4 body");
  lineApp()->docType = 'R';
  setOptions("[@_FIXED_@]\nSRVR_PAGEWRIGHT=copies=1 datatype=ps\n");
  PrintCall call;
  add(call, lineApp(), "OBJP", 13);
  ASSERT_EQ(print(call), QVR_RC_OK);
  auto recs = records(1);
  ASSERT_EQ(recs.size(), 1u);
  // The PostScript header in front shows that the converter's output, and not the stored object,
  // went to the print exit.
  EXPECT_EQ(recs[0].at("data"), "%!PS-Adobe-3.0\n%PDF-1.4 body");
  EXPECT_EQ(fs::path(recs[0].at("arg7")).extension(), ".ps");

  for (const auto& e : fs::directory_iterator(records_)) fs::remove(e.path());
  // The first job's files are still in the folders and would spoil the count of 0 below.
  for (int i = 1; i <= 3; ++i) fs::remove_all(folder(i)), fs::create_directories(folder(i));
  // Makes the conversion program fail from here to the end of the test.
  ScopedEnv fail("OSTRELL_PPRNT_FAIL", "1");
  PrintCall failing;
  add(failing, lineApp(), "OBJP", 13);
  EXPECT_EQ(print(failing), QVR_RC_FAILURE);
  EXPECT_TRUE(reported(157));
  EXPECT_NE(data_[157].find("cannot convert"), std::string::npos);
  EXPECT_NE(data_[157].find("conversion failed"), std::string::npos);
  EXPECT_TRUE(records(0).empty()) << "no print exit for a job that was not converted";
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(filesIn(folder(i)), 0u) << "nothing is left behind";
}

TEST_F(ServerPrintTest, ControlFileListsEveryPrintedDocument) {
  start();
  writeObject("OBJC", "one");
  writeObject("OBJD", "two");
  // Switches the control file on; SetUp leaves the variable without a value.
  ScopedEnv cntl("QVR_SERVER_PRINT_CONTROL_FILE", "1");
  PrintCall call;
  add(call, lineApp(), "OBJC", 3);
  add(call, lineApp(), "OBJD", 3);
  ASSERT_EQ(print(call), QVR_RC_OK);
  const auto recs = records(2);
  ASSERT_EQ(recs.size(), 2u);
  fs::path control;
  for (const auto& e : fs::directory_iterator(folder(1))) {
    // Searched for by part of its name in the first folder, where the control file is written
    // beside the work files.
    if (e.path().filename().string().find(".cntl") != std::string::npos) control = e.path();
  }
  ASSERT_FALSE(control.empty());
  std::istringstream in(readAll(control));
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line)) lines.push_back(line);
  ASSERT_EQ(lines.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    // rfind with position 0 tests whether the line begins with this text.
    EXPECT_EQ(lines[i].rfind("Application Group=Statements\tACCOUNT=\tObjName=OBJ", 0), 0u) << lines[i];
    // records returns the jobs in hit order, so line i and job i are the same document and the
    // paths must agree.
    const std::string tail = "\tFile=" + recs[i].at("arg7") + "\tSubmitted=1";
    EXPECT_EQ(lines[i].substr(lines[i].size() - tail.size()), tail);
  }
}

TEST_F(ServerPrintTest, PrintingNeedsThePermissionAndLeavesNoWorkFiles) {
  start();
  writeObject("OBJN", "secret");
  // Taken away after start, which grants it.
  group_.perm.docPerms = 0;
  PrintCall call;
  add(call, lineApp(), "OBJN", 6);
  EXPECT_EQ(print(call), QVR_RC_REFUSED);
  EXPECT_TRUE(reported(154));
  EXPECT_TRUE(records(0).empty());
  // The first job would go to folder 1, so that is where a forgotten work file would lie.
  EXPECT_EQ(filesIn(folder(1)), 0u);
}

TEST_F(ServerPrintTest, PageRangesGoThroughDocExtract) {
  start();
  writeObject("OBJR", "all pages");
  PrintCall call;
  add(call, lineApp(), "OBJR", 9);
  // The third range has a beginning and no end. It is dropped, and the exit is asked for 1-2,5-6.
  const char* options =
      "[@_PRINT_OPTIONS_@]\nPAGE_RANGE_BGN_1=1\nPAGE_RANGE_END_1=2\nPAGE_RANGE_BGN_2=5\nPAGE_RANGE_END_2=6\n"
      "PAGE_RANGE_BGN_3=9\n";
  ASSERT_EQ(print(call, 'P', options), QVR_RC_OK);
  const auto recs = records(1);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(fs::path(recs[0].at("arg7")).extension(), ".pages");
  EXPECT_EQ(recs[0].at("data"), "all pages");
  const std::string calls = readAll(tmp_ / "exits.txt");
  EXPECT_NE(calls.find("DOCXTRAC|"), std::string::npos);
  EXPECT_NE(calls.find("|Statements|STMTTXT|1-2,5-6|"), std::string::npos) << calls;
  // Cuts the six characters of ".pages" to get the name of the work file before extraction.
  EXPECT_FALSE(fs::exists(recs[0].at("arg7").substr(0, recs[0].at("arg7").size() - 6)))
      << "the extracted pages take the work file's place";
}

TEST_F(ServerPrintTest, PrintExitThatCannotStartFailsTheJobAndTheRest) {
  start();
  writeObject("OBJX", "x");
  // Removes the link alone, so the print exit cannot be started.
  fs::remove(install_ / "qvrprt.sh");
  PrintCall call;
  add(call, lineApp(), "OBJX", 1);
  add(call, lineApp(), "OBJX", 1);
  EXPECT_EQ(print(call), QVR_RC_FAILURE);
  EXPECT_TRUE(reported(121));
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(filesIn(folder(i)), 0u);
  ASSERT_EQ(data_.count(73), 1u);
  const std::string& log = data_[73];
  size_t marks = 0;
  // Counts the marks in the log. Two are expected: one for the job that failed and one for the job
  // after it, which was not tried.
  for (size_t at = log.find("--NOT PROCESSED-- "); at != std::string::npos; at = log.find("--NOT PROCESSED-- ", at + 1)) {
    ++marks;
  }
  EXPECT_EQ(marks, 2u) << log;
}

TEST_F(ServerPrintTest, SearchAsksDocSearchForEveryDocument) {
  start();
  writeObject("OBJS", "find me");
  writeObject("OBJT", "not here");
  char text[] = "me";
  QvrTextSearchTerm term{0, text, nullptr};
  // The value is the answer the search exit gives: 4 stands for a hit and 0 for none.
  for (const char* hit : {"4", "0"}) {
    SCOPED_TRACE(hit);
    ScopedEnv answer("OSTRELL_EXIT_HIT", hit);
    // The exit appends one line for each call, so the log is removed to count this pass alone.
    fs::remove(tmp_ / "exits.txt");
    PrintCall call;
    add(call, lineApp(), "OBJS", 7);
    add(call, lineApp(), "OBJT", 8);
    session()->callbackCookie = &call;
    // No printer and a search term make this a search, and hits come back through onFound.
    ASSERT_EQ(QvrServerPrint_Run(session(), 0, nullptr, nullptr, nullptr, &term, printSupply, onFound), QVR_RC_OK);
    session()->callbackCookie = nullptr;
    const std::string calls = readAll(tmp_ / "exits.txt");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2);
    EXPECT_NE(calls.find("|Statements|STMTTXT|me|" + folder(1).string()), std::string::npos);
    if (std::string(hit) == "4") {
      // The values are those printSupply gave out, 500 and 501, each paired with the exit's
      // answer.
      EXPECT_EQ(call.found, (std::vector<std::pair<uint32_t, int32_t>>{{500, 4}, {501, 4}}));
    } else {
      EXPECT_TRUE(call.found.empty());
    }
    // A search removes its work files, whereas a printed document leaves its file in the folder.
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(filesIn(folder(i)), 0u);
  }
}

TEST_F(ServerPrintTest, LargeObjectIsPrintedWholeWithPageRangesAcrossItsParts) {
  start();
  writeObject("OBJL", "plain\n");
  const std::string prefix = writeLargeObject();
  // The bytes of "1FAA" as stored: the page index and the ten bytes of part 0.
  const uint32_t firstObject = static_cast<uint32_t>(prefix.size() + largeParts()[0].size());
  // Pages 2 to 7 touch all four parts, which hold two pages each, so the parts have to be joined
  // before the extraction.
  const char* options = "[@_PRINT_OPTIONS_@]\nPAGE_RANGE_BGN_1=2\nPAGE_RANGE_END_1=7\n";
  ScopedEnv cntl("QVR_SERVER_PRINT_CONTROL_FILE", "1");
  for (const bool serverMode : {false, true}) {
    SCOPED_TRACE(serverMode);
    for (const auto& e : fs::directory_iterator(records_)) fs::remove(e.path());
    for (int i = 1; i <= 3; ++i) fs::remove_all(folder(i)), fs::create_directories(folder(i));
    fs::remove(tmp_ / "exits.txt");
    data_.clear();
    if (serverMode) QvrReq_SetOptionBits(session(), QVR_OPT_SERVER_MODE);
    PrintCall call;
    // In server mode the length of the first object is given as 0, so it has to be found without
    // the hit's help.
    addLarge(call, lineApp(), static_cast<uint32_t>(prefix.size()), serverMode ? 0 : firstObject);
    add(call, lineApp(), "OBJL", 6);
    const QvrReqRc rc = print(call, 'P', options);
    // Cleared before the assertion, which would leave the test on failure with the bit still set.
    QvrReq_ClearOptionBits(session(), QVR_OPT_SERVER_MODE);
    ASSERT_EQ(rc, QVR_RC_OK);
    const auto recs = records(2);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0].at("data"), largeDocument()) << "every part in order, without the page index";
    EXPECT_EQ(recs[1].at("data"), "plain\n");
    EXPECT_EQ(fs::path(recs[0].at("arg7")).extension(), ".pages");
    const std::string calls = readAll(tmp_ / "exits.txt");
    // One extraction for each of the two hits; extracting part by part would give more lines.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2) << calls;
    EXPECT_NE(calls.find("|Statements|STMTTXT|2-7|"), std::string::npos) << calls;
    // The control file and the log know the caller's hits, not the parts.
    size_t controlLines = 0;
    for (const auto& e : fs::directory_iterator(folder(1))) {
      if (e.path().filename().string().find(".cntl") == std::string::npos) continue;
      const std::string text = readAll(e.path());
      controlLines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
      EXPECT_NE(text.find("ObjName=1FAA$\t"), std::string::npos) << text;
    }
    EXPECT_EQ(controlLines, 2u);
    ASSERT_EQ(data_.count(73), 1u);
    // Four lines of the log's own and one for each hit, with no line for the parts.
    EXPECT_EQ(std::count(data_[73].begin(), data_[73].end(), '\n'), 4 + 2) << data_[73];
  }
}

TEST_F(ServerPrintTest, LargeObjectIsSearchedInItsFirstPartThenWhole) {
  start();
  writeObject("OBJS", "find me");
  const std::string prefix = writeLargeObject();
  char text[] = "me";
  QvrTextSearchTerm term{0, text, nullptr};
  for (const char* hit : {"3", "0"}) {
    SCOPED_TRACE(hit);
    ScopedEnv answer("OSTRELL_EXIT_HIT", hit);
    fs::remove(tmp_ / "exits.txt");
    PrintCall call;
    // The length of the first object is 0 here too, so the call has to work out how far it
    // reaches.
    addLarge(call, lineApp(), static_cast<uint32_t>(prefix.size()), 0);
    add(call, lineApp(), "OBJS", 7);
    session()->callbackCookie = &call;
    ASSERT_EQ(QvrServerPrint_Run(session(), 0, nullptr, nullptr, nullptr, &term, printSupply, onFound), QVR_RC_OK);
    session()->callbackCookie = nullptr;
    const std::string calls = readAll(tmp_ / "exits.txt");
    if (std::string(hit) == "3") {
      // A hit in the first part settles the object: its parts are not fetched.
      EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2) << calls;
      EXPECT_EQ(call.found, (std::vector<std::pair<uint32_t, int32_t>>{{500, 3}, {501, 3}}));
    } else {
      // The first part alone, the other document, then the whole object in
      // the same work file.
      EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 3) << calls;
      // Takes the last field of the first log line, the work file's path, without the line end.
      const std::string first = calls.substr(calls.rfind('|', calls.find('\n')) + 1, calls.find('\n') - 1 -
                                                                                        calls.rfind('|', calls.find('\n')));
      // The same field of the last line; the - 2 leaves out the line end that closes the log.
      const std::string last = calls.substr(calls.rfind('|') + 1, calls.size() - calls.rfind('|') - 2);
      EXPECT_EQ(first, last);
      EXPECT_TRUE(call.found.empty());
    }
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(filesIn(folder(i)), 0u);
  }
}

TEST_F(ServerPrintTest, LargeObjectWithoutAUsablePageIndexIsNotPrinted) {
  start();
  const std::string prefix = writeLargeObject();
  // Pages per part 0: no part count can be made from it.
  const std::string malformed("\0\0\0\1\0\0\0\10\0\0\0\0", 12);
  struct Case {
    const char* name;
    std::string object;  // what "1FAA" holds
    // The index length the hit claims. In the cut short case the object holds half of that, so the
    // claim and the stored bytes disagree.
    uint32_t prefixLength;
  } cases[] = {
      {"malformed", malformed + largeParts()[0], 12},
      {"cut short", prefix.substr(0, prefix.size() / 2), static_cast<uint32_t>(prefix.size())},
      {"no prefix", largeParts()[0], 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first object changes; the other parts stay in place, so a failure comes from the
    // index.
    writeObject("1FAA", c.object);
    // A message from the case before would satisfy the check below.
    reports_.clear();
    PrintCall call;
    addLarge(call, lineApp(), c.prefixLength, 0);
    EXPECT_EQ(print(call), QVR_RC_FAILURE);
    EXPECT_TRUE(reported(sm::kMsgNoPlaceToRetrieve));
    EXPECT_TRUE(records(0).empty()) << "no half document goes to the printer";
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(filesIn(folder(i)), 0u);
  }
}

TEST_F(ServerPrintTest, MissingPartFailsTheLargeJobButWholeJobsArePrinted) {
  start();
  writeObject("OBJW", "whole\n");
  const std::string prefix = writeLargeObject();
  // Part 1 is missing although the index still lists it, so the gap shows when the parts are
  // fetched.
  fs::remove(root_ + "/data/SMA/DOC/1FAAAC");
  ScopedEnv cntl("QVR_SERVER_PRINT_CONTROL_FILE", "1");
  PrintCall call;
  add(call, lineApp(), "OBJW", 6);
  addLarge(call, lineApp(), static_cast<uint32_t>(prefix.size()), 0);
  EXPECT_NE(print(call), QVR_RC_OK);
  const auto recs = records(1);
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].at("data"), "whole\n");
  for (const auto& e : fs::directory_iterator(folder(1))) {
    const std::string name = e.path().filename().string();
    if (name.find(".cntl") == std::string::npos) continue;
    const std::string text = readAll(e.path());
    EXPECT_NE(text.find("ObjName=OBJW\t"), std::string::npos);
    EXPECT_NE(text.find("ObjName=1FAA$\t"), std::string::npos);
    // The first and last positions agree only when the mark does not occur twice.
    EXPECT_EQ(text.find("Submitted=1\n"), text.rfind("Submitted=1\n")) << "only the whole job went out:\n" << text;
  }
  // Folder 1 is left out because the printed job's work file and the control file stay there.
  for (int i = 2; i <= 3; ++i) EXPECT_EQ(filesIn(folder(i)), 0u) << "the large job's work file is removed";
}

// Records as a server hands them over when the call owns them: each on its
// own allocation, freed by the call.
TEST_F(ServerPrintTest, OwnedRecordsAreFreedOnceWhateverTheOutcome) {
  start();
  writeObject("OBJO", "owned\n");
  const std::string prefix = writeLargeObject();
  // Makes a group the call can free: calloc for the record, filled by the session. The permission
  // and the logging are set here because start sets them on group_ alone.
  auto newGroup = [&] {
    auto* g = static_cast<QvrAppGroupInfo*>(std::calloc(1, sizeof(QvrAppGroupInfo)));
    EXPECT_EQ(QvrLocal_GetAppGroup(session(), kAgid, g), QVR_RC_OK);
    g->perm.docPerms = QVR_DOC_PERM_PRINT;
    g->log = QVR_AG_LOG_PRINT;
    return g;
  };
  auto newApp = [&] {
    auto* a = static_cast<QvrAppInfo*>(std::calloc(1, sizeof(QvrAppInfo)));
    a->aid = 6101;
    std::strcpy(a->name, "STMTTXT");
    a->docType = 'L';
    // A copy on the heap of its own, since the options are freed with the application.
    a->options = strdup("[@_FIXED_@]\nSRVR_PAGEWRIGHT=x\n");
    return a;
  };
  // Builds a hit in which the locator, its text, the values and the text value are separate
  // allocations, so one that is missed or freed twice can be noticed.
  auto newHit = [&](const char* object, uint32_t len, uint32_t compLen) {
    auto* d = static_cast<QvrDocRecord*>(std::calloc(1, sizeof(QvrDocRecord)));
    d->kind = QVR_DOC_KIND_WIRE;
    d->locator = static_cast<QvrDocLocator*>(std::calloc(1, sizeof(QvrDocLocator)));
    std::strcpy(d->locator->objName, object);
    d->locator->len = len;
    d->locator->compLen = compLen;
    d->locator->compType = 'N';
    d->locator->priNid = 1;
    d->locator->objText = strdup("text");
    d->values = static_cast<QvrValue*>(std::calloc(1, sizeof(QvrValue)));
    d->values[0].s = strdup("A-1");
    return d;
  };
  // One step of the supply; a null group and app mean that the last ones given still hold.
  struct Given {
    QvrAppGroupInfo* group;
    QvrAppInfo* app;
    QvrDocRecord* doc;
  };
  struct Owned {
    std::vector<Given> hits;
    size_t next = 0;
  };
  // Captures nothing, so it converts to the function pointer the call takes; its state is in the
  // cookie. Here doc is set to null first, which is the end mark.
  auto supply = [](void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t* value) {
    auto* o = static_cast<Owned*>(cookie);
    *doc = nullptr;
    if (o->next >= o->hits.size()) return 0;
    const Given& g = o->hits[o->next];
    *group = g.group;
    *app = g.app;
    *doc = g.doc;
    if (value != nullptr) *value = static_cast<uint32_t>(o->next);
    ++o->next;
    return 0;
  };
  for (const bool search : {false, true}) {
    SCOPED_TRACE(search);
    QvrAppGroupInfo* group = newGroup();
    QvrAppInfo* app = newApp();
    QvrDocRecord* plain = newHit("OBJO", 6, 6);
    Owned owned;
    // The first two entries hand over the same three pointers, which the call must free once. The
    // third keeps the group and application, and the fourth brings new ones, so the old ones have
    // to go without being used again.
    owned.hits = {{group, app, plain},
                  {group, app, plain},  // the same records again
                  {nullptr, nullptr, newHit("1FAA$", static_cast<uint32_t>(prefix.size()), 0)},
                  {newGroup(), newApp(), newHit("OBJO", 6, 6)}};
    QvrReq_SetOptionBits(session(), QVR_OPT_SERVER_MODE);
    session()->callbackCookie = &owned;
    QvrPrinterInfo printer{};
    std::strcpy(printer.destination, "QUEUE1");
    printer.kind = 'P';
    char text[] = "me";
    QvrTextSearchTerm term{0, text, nullptr};
    // The 1 gives the records to the call, both when it searches and when it prints.
    const QvrReqRc rc = search ? QvrServerPrint_Run(session(), 1, nullptr, nullptr, nullptr, &term, supply, onFound)
                               : QvrServerPrint_Run(session(), 1, &printer, "", nullptr, nullptr, supply, nullptr);
    EXPECT_EQ(rc, QVR_RC_OK);
    // The hits were all taken, so the test frees nothing, and the pointers left in owned must not
    // be used again.
    EXPECT_EQ(owned.next, owned.hits.size());
  }
  // A hit that comes without any group ends the call; it is freed all the same.
  // (Without a group its values could not be read, so it carries none.)
  QvrDocRecord* lost = newHit("OBJO", 6, 6);
  // From the inside out: the text has to go before the array that holds its pointer.
  std::free(lost->values[0].s);
  std::free(lost->values);
  lost->values = nullptr;
  Owned broken;
  // No earlier hit has set a group, so there is none to fall back on, and the call fails.
  broken.hits = {{nullptr, newApp(), lost}};
  session()->callbackCookie = &broken;
  QvrPrinterInfo printer{};
  printer.kind = 'P';
  EXPECT_EQ(QvrServerPrint_Run(session(), 1, &printer, "", nullptr, nullptr, supply, nullptr), QVR_RC_FAILURE);
  session()->callbackCookie = nullptr;
  QvrReq_ClearOptionBits(session(), QVR_OPT_SERVER_MODE);
  // Three plain hits and the large one from the printing pass; the search pass and the failed call
  // start no print exit.
  EXPECT_EQ(records(4).size(), 4u) << "the plain documents and the large one were printed";
}

}  // namespace
}  // namespace ostrell::test
