// The definition tables of a staged folder: golden files of a small folder,
// list order, compression letters, the numbered files, a second run into the
// same table folder, the CD-ROM user and its password, long texts.
#include <crypt.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/build_tree.h"
#include "tav/cs/rt/qvrprof.h"
#include "tests/mastering/claims_folder.h"
#include "tests/mastering/mastering_fixture.h"

namespace ostrell::test {
namespace {

namespace fs = std::filesystem;

// Names of the ten tables that a first run into an empty table folder must produce. The golden
// test compares each of them, so a table missing here would go unchecked.
constexpr const char* kTables[] = {"ag2fol.tbl", "agfld.tbl",  "agfldal.tbl",  "agperms.tbl", "app.tbl",
                                   "fol.tbl",    "folfld.tbl", "folfldus.tbl", "folperms.tbl", "user.tbl"};
// The 64 characters allowed in a crypt(3) salt. A salt is two of them, which gives 64 * 64 = 4096
// possible salts.
constexpr const char* kSaltAlphabet = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Reads one key back through the profile reader. The default "(missing)" keeps an absent key apart
// from a key with an empty value, which would otherwise both read as "". The buffer is large
// enough for the application list of about 30000 characters that one test writes.
std::string value(const fs::path& file, const std::string& section, const char* key) {
  std::vector<char> out(70000);
  QvrProf_GetString(section.c_str(), key, "(missing)", out.data(), static_cast<uint32_t>(out.size()), file.c_str());
  return out.data();
}

// The stored hash of a user, with the quotes around it in the table checked.
std::string passwordHash(const fs::path& userTable, const std::string& user) {
  // Searches the raw text instead of calling value(), so that the quotes around the hash are seen
  // as they stand in the file. An absent section, key or closing quote gives an empty string,
  // which the callers' checks for a length of 13 then reject.
  const std::string text = TempDir::read(userTable);
  const size_t section = text.find("[" + user + "]\n");
  if (section == std::string::npos) return {};
  const size_t key = text.find("\nPASSWD=\"", section);
  if (key == std::string::npos) return {};
  // The search text, from its line feed to the opening quote, is 9 characters long, so this is the
  // first character of the hash.
  const size_t from = key + 9;
  const size_t to = text.find("\"\n", from);
  return to == std::string::npos ? std::string() : text.substr(from, to - from);
}

// The text with the value of every PASSWD key replaced by a mark.
std::string maskHashes(std::string text) {
  // The search resumes one character past the last match, and the mark does not contain the key,
  // so no value is replaced twice. PASSWD="ab12" becomes PASSWD="<hash>"; a value without a
  // closing quote ends the loop with the rest left as it is.
  for (size_t at = text.find("PASSWD=\""); at != std::string::npos; at = text.find("PASSWD=\"", at + 1)) {
    const size_t from = at + 8;
    const size_t to = text.find('"', from);
    if (to == std::string::npos) break;
    text.replace(from, to - from, "<hash>");
  }
  return text;
}

// Runs makeTables on a small claims folder inside a temporary tree. A test edits model_ or plants
// tables first, calls run(), then reads the produced files back. By the results expected here, 1
// means the run went through to its end, 0 that it stopped early or refused its input, and -1 that
// a table could not be written, which tablesFailure() then names.
class Tables : public MasteringTest {
 protected:
  void SetUp() override {
    // The base binds the library anew for each test, so file numbering starts at zero whatever
    // test ran before.
    MasteringTest::SetUp();
    buildClaimsFolder(model_);
    for (const char* d : {"table", "load", "view"}) fs::create_directories(tmp_ / d);
    // Without an [OPTIONS] section the CD-ROM user is "pavil", as the tests on listed users
    // expect. Tests that need another user write QVRMSTR.INI again under the same name, so ini_
    // stays valid.
    ini_ = tmp_.write("QVRMSTR.INI", "[VERSION]\nVERSION=2\n").string();
  }

  // An empty table path means the default "table" folder. The load and view folders are the same
  // for every run of a test, so the files of several runs collect there.
  int run(char compression = 'N', const char* description = "Claims on the volume", const fs::path& table = {}) {
    const fs::path tables = table.empty() ? tmp_ / "table" : table;
    // finish() is called on every run, after any edits a test made to the model. The folder
    // strings are temporaries that live until the end of this statement, so their pointers are
    // good for the call only.
    return mst_.makeTables(model_.finish(), description, folderArg(tables).c_str(), folderArg(tmp_ / "load").c_str(),
                           folderArg(tmp_ / "view").c_str(), ini_.c_str(), compression);
  }
  fs::path table(const char* name) const { return tmp_ / "table" / name; }

  FolderModel model_;
  std::string ini_;
};

// The produced file against its golden copy; user.tbl with its hash masked,
// since the salt is random. OSTRELL_UPDATE_GOLDEN=1 writes the copies anew.
void expectGolden(const fs::path& produced, const std::string& name) {
  const fs::path golden = ostrell::test::sourceTree() / OSTRELL_MASTERING_GOLDEN_IN_SOURCE / name;
  std::string text = TempDir::read(produced);
  // Masked before the update branch as well, so a golden copy never holds a real hash.
  if (name == "user.tbl") text = maskHashes(text);
  if (const char* update = std::getenv("OSTRELL_UPDATE_GOLDEN"); update != nullptr && *update == '1') {
    fs::create_directories(golden.parent_path());
    // The temporary stream is closed at the end of this statement, so the comparison below reads a
    // complete file. In update mode that comparison is between the text and its own fresh copy, so
    // a changed table shows only as a changed golden file.
    std::ofstream(golden, std::ios::binary) << text;
  }
  // A fatal failure leaves this helper only; the calling test goes on to its next table.
  ASSERT_TRUE(fs::exists(golden)) << golden;
  EXPECT_EQ(text, TempDir::read(golden)) << name;
}

TEST_F(Tables, ClaimsFolderMatchesTheGoldenTablesAndFiles) {
  ASSERT_EQ(run(), 1);
  for (const char* name : kTables) expectGolden(table(name), name);
  expectGolden(tmp_ / "view" / "view0000.ugv", "view0000.ugv");
  expectGolden(tmp_ / "view" / "view0001.ugv", "view0001.ugv");
  expectGolden(tmp_ / "load" / "indx0000.api", "indx0000.api");
  expectGolden(tmp_ / "load" / "prep0000.api", "prep0000.api");
  // The application with an empty option text has no view file: two views, one indexer, one preprocessor.
  std::set<std::string> files;
  for (const char* d : {"view", "load"})
    for (const auto& e : fs::directory_iterator(tmp_ / d)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"view0000.ugv", "view0001.ugv", "indx0000.api", "prep0000.api"}));
}

// The folder has id 7 and applications 10, 11 and 12. Merging into 3,9,12 puts 7 in second place,
// and merging into 4,11,20 adds 10 and 12 without doubling 11. The group list 5,3 is not sorted.
TEST_F(Tables, ListsKeepAscendingOrderWhileGroupsKeepTheFolderOrder) {
  tmp_.write("table/fol.tbl", "[FOLDERS]\nFOLDERS=3,9,12\n");
  tmp_.write("table/app.tbl", "[APPLICATIONS]\nAPPLICATIONS=4,11,20\n[11]\nNAME=kept\n");
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(value(table("fol.tbl"), "FOLDERS", "FOLDERS"), "3,7,9,12");
  EXPECT_EQ(value(table("fol.tbl"), "7", "APPLICATION_GROUPS"), "5,3");
  EXPECT_EQ(value(table("app.tbl"), "APPLICATIONS", "APPLICATIONS"), "4,10,11,12,20");
  // Application 11 was on the volume already: its section stays, and it gets no view file.
  EXPECT_EQ(value(table("app.tbl"), "11", "NAME"), "kept");
  EXPECT_EQ(value(table("app.tbl"), "11", "FIXED_VIEW"), "(missing)");
  // On an empty volume application 12 takes view0000.ugv and 11 takes view0001.ugv. With 11
  // skipped, the second number is never used.
  EXPECT_FALSE(fs::exists(tmp_ / "view" / "view0001.ugv"));
}

TEST_F(Tables, CompressionLetterDecidesTheStoredCompression) {
  struct Case {
    char compression;
    char app;
    const char* stored;
  };
  // The stored value is the letter's character code in decimal: 'N' is 78, 'D' is 68, 'O' is 79.
  // In these cases a run with 'N' turns every application letter but 'D' into 'N', while the other
  // run letters leave the application's own in place.
  const Case cases[] = {{'N', 'O', "78"}, {'N', 'D', "68"}, {'N', 'N', "78"}, {'N', 'L', "78"},
                        {'Y', 'O', "79"}, {'Y', 'D', "68"}, {'D', 'O', "79"}, {'\0', 'Z', "90"}};
  int n = 0;
  for (const Case& c : cases) {
    // Each case needs a fresh table folder: an application already listed keeps its section, so a
    // shared folder would go on showing the first case's letters.
    const fs::path folder = tmp_ / ("table" + std::to_string(n++));
    fs::create_directories(folder);
    model_.app(0, 0).docCompType = c.app;
    model_.app(0, 0).resCompType = c.app;
    run(c.compression, "x", folder);
    const std::string where = std::string("compression '") + c.compression + "', application '" + c.app + "'";
    EXPECT_EQ(value(folder / "app.tbl", "12", "DOC_COMP_TYPE"), c.stored) << where;
    EXPECT_EQ(value(folder / "app.tbl", "12", "RES_COMP_TYPE"), c.stored) << where;
  }
}

// The counters belong to the loaded library, not to a table folder. The first run uses view0000
// and view0001, one indexer and one preprocessor number, so the second goes on at view0002,
// indx0001 and prep0001.
TEST_F(Tables, FilesAreNumberedFromZeroPerLibraryLoad) {
  ASSERT_EQ(run('N', "x", tmp_ / "table"), 1);
  fs::create_directories(tmp_ / "second");
  ASSERT_EQ(run('N', "x", tmp_ / "second"), 1);
  EXPECT_EQ(value(tmp_ / "second" / "app.tbl", "12", "FIXED_VIEW"), "view0002.ugv");
  EXPECT_EQ(value(tmp_ / "second" / "app.tbl", "11", "FIXED_VIEW"), "view0003.ugv");
  EXPECT_EQ(value(tmp_ / "second" / "app.tbl", "12", "INDEXER"), "indx0001.api");
  EXPECT_EQ(value(tmp_ / "second" / "app.tbl", "12", "PREPROCESSOR"), "prep0001.api");

  // bind() drops the library before loading it again, which starts the counters over, although the
  // first run's files are still in the view and load folders.
  ASSERT_TRUE(mst_.bind());
  fs::create_directories(tmp_ / "third");
  ASSERT_EQ(run('N', "x", tmp_ / "third"), 1);
  EXPECT_EQ(value(tmp_ / "third" / "app.tbl", "12", "FIXED_VIEW"), "view0000.ugv");
  EXPECT_EQ(value(tmp_ / "third" / "app.tbl", "12", "INDEXER"), "indx0000.api");
}

TEST_F(Tables, AFileThatCannotBeWrittenLeavesItsKeyOut) {
  // Only the view folder goes, so the indexer file can still be written. The run counts as
  // complete, and just the key naming the unwritten file is left out.
  fs::remove_all(tmp_ / "view");
  ASSERT_EQ(run(), 1);
  EXPECT_EQ(value(table("app.tbl"), "12", "FIXED_VIEW"), "(missing)");
  EXPECT_EQ(value(table("app.tbl"), "10", "FIXED_VIEW"), "") << "an empty text writes no file and needs none";
  EXPECT_EQ(value(table("app.tbl"), "12", "INDEXER"), "indx0000.api");
}

TEST_F(Tables, SecondRunRewritesTheGroupTablesAndStopsBeforeTheFolderFields) {
  ASSERT_EQ(run(), 1);
  const std::string folfld = TempDir::read(table("folfld.tbl"));
  const std::string user = TempDir::read(table("user.tbl"));
  const std::string fol = TempDir::read(table("fol.tbl"));

  // Each edit would show in a different table: agfld.tbl, folfld.tbl, app.tbl and agfldal.tbl.
  // Only the first and last may change, because the folder is already on the volume and listed
  // applications are kept.
  FolderModel::put(model_.groupField(0, 0).name, "policy_no");
  FolderModel::put(model_.field(0).name, "Policy number");
  FolderModel::put(model_.app(0, 0).name, "RENAMED");
  model_.groupField(0, 3).externalValues[0] = model_.keep("Pending");
  EXPECT_EQ(run('N', "another description"), 0);

  EXPECT_EQ(value(table("agfld.tbl"), "5|0", "NAME"), "policy_no");
  EXPECT_EQ(value(table("agfldal.tbl"), "5|3", "EXTERNAL"), "Pending,Closed");
  EXPECT_EQ(value(table("app.tbl"), "12", "NAME"), "CLM23") << "a listed application keeps its section";
  EXPECT_EQ(TempDir::read(table("fol.tbl")), fol);
  EXPECT_EQ(TempDir::read(table("folfld.tbl")), folfld);
  EXPECT_EQ(TempDir::read(table("user.tbl")), user);
}

TEST_F(Tables, TableIsRewrittenOnlyWhenAKeyChangesAndKeepsItsMode) {
  ASSERT_EQ(run(), 1);
  const auto perms = [](const fs::path& p) { return fs::status(p).permissions() & fs::perms::mask; };
  EXPECT_EQ(perms(table("agfld.tbl")), fs::perms::owner_read | fs::perms::owner_write) << "a new table is private";
  // Old-platform line ends, and a mode of the operator's choosing.
  for (const char* name : {"agfld.tbl", "agperms.tbl"}) {
    std::string text = TempDir::read(table(name));
    // The insertion moves the line feed to at + 1, so the search resumes at at + 2; starting any
    // earlier would find the same line feed forever.
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
    tmp_.write(std::string("table/") + name, text);
    // Group read is added so that the mode differs from the owner-only mode of a new table, which
    // shows that a rewrite keeps the old mode.
    fs::permissions(table(name), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  }
  const std::string agperms = TempDir::read(table("agperms.tbl"));

  FolderModel::put(model_.groupField(0, 0).name, "policy_no");
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(TempDir::read(table("agperms.tbl")), agperms) << "every key already held its value";
  const std::string agfld = TempDir::read(table("agfld.tbl"));
  EXPECT_EQ(agfld.find('\r'), std::string::npos) << "a changed table is written as the profile writer writes it";
  EXPECT_EQ(value(table("agfld.tbl"), "5|0", "NAME"), "policy_no");
  EXPECT_EQ(perms(table("agfld.tbl")), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(Tables, TableThatCannotBeWrittenEndsTheRunAndLeavesTheFolderOffTheVolume) {
  // A table in the way of each step: the ones before it are written, none
  // after it, and the folder is never entered in fol.tbl.
  for (const char* blocked : {"app.tbl", "fol.tbl", "folperms.tbl", "user.tbl"}) {
    SCOPED_TRACE(blocked);
    fs::remove_all(tmp_ / "table");
    // A folder bearing the table's name stops the file from being written.
    fs::create_directories(table(blocked));
    EXPECT_EQ(run(), -1);
    const std::string failure = mst_.tablesFailure();
    EXPECT_NE(failure.find(blocked), std::string::npos) << failure;
    // When fol.tbl is itself the blocked table, the folder planted above is all that may be there.
    EXPECT_TRUE(!fs::exists(table("fol.tbl")) || fs::is_directory(table("fol.tbl")))
        << "the folder is not on the volume";
    for (const auto& e : fs::directory_iterator(tmp_ / "table")) {
      const std::string name = e.path().filename().string();
      // Lock files may stay behind, but no file under another name.
      EXPECT_TRUE(name.ends_with(".tbl") || name.ends_with(".tbl.lck")) << name;
    }
    if (std::string(blocked) == "app.tbl") {
      // These two come before app.tbl in the writing order and agfldal.tbl comes after it, so the
      // first are complete and the last is absent.
      for (const char* name : {"ag2fol.tbl", "agfld.tbl"}) expectGolden(table(name), name);
      EXPECT_FALSE(fs::exists(table("agfldal.tbl")));
    }
    // Once the way is clear, the run writes everything and says nothing.
    fs::remove_all(table(blocked));
    // The result 1 also shows that the failed run did not list the folder; had it done so, this
    // run would stop early with 0.
    EXPECT_EQ(run(), 1);
    EXPECT_STREQ(mst_.tablesFailure(), "");
    for (const char* name : {"fol.tbl", "folperms.tbl", "agfld.tbl"}) expectGolden(table(name), name);
  }
}

TEST_F(Tables, CdRomUserIsHashedAsTheLocalArchiveChecksIt) {
  tmp_.write("QVRMSTR.INI", "[OPTIONS]\nUSERID=Auditor\nPASSWORD=Secret1\n");
  std::set<std::string> salts;
  for (int i = 0; i < 3; ++i) {
    const fs::path folder = tmp_ / ("table" + std::to_string(i));
    // A fresh folder each time, since a user already listed is left alone and would get no new
    // salt.
    fs::create_directories(folder);
    ASSERT_EQ(run('N', "x", folder), 1);
    EXPECT_EQ(value(folder / "user.tbl", "USERS", "USERS"), "Auditor");
    EXPECT_EQ(value(folder / "user.tbl", "Auditor", "DESCRIPTION"), "CD-ROM Client User");
    const std::string hash = passwordHash(folder / "user.tbl", "Auditor");
    // A traditional crypt(3) hash is the two salt characters followed by 11 more.
    ASSERT_EQ(hash.size(), 13u);
    EXPECT_NE(std::strchr(kSaltAlphabet, hash[0]), nullptr);
    EXPECT_NE(std::strchr(kSaltAlphabet, hash[1]), nullptr);
    // crypt_r needs its work area cleared before first use.
    crypt_data data{};
    EXPECT_EQ(std::string(crypt_r("SECRET1", hash.substr(0, 2).c_str(), &data)), hash) << "upper-cased, then crypt(3)";
    // Leaving out the first letter catches both "Secret1" and "secret1" in clear text.
    EXPECT_EQ(TempDir::read(folder / "user.tbl").find("ecret"), std::string::npos);
    salts.insert(hash.substr(0, 2));
  }
  // With evenly drawn salts, three equal ones would come up about once in 4096 * 4096 runs.
  EXPECT_GT(salts.size(), 1u) << "the salt comes from the random source, not from the clock";
}

TEST_F(Tables, ListedUserIsFoundWithoutRegardToCaseAndLeftAsItWas) {
  const std::string before = "[USERS]\nUSERS=ADMIN,Pavil\n[Pavil]\nUID=7\n";
  tmp_.write("table/user.tbl", before);
  // The result is 0 although the earlier tables were written: the listed "Pavil" matches the
  // default user "pavil", so no user is added.
  EXPECT_EQ(run(), 0);
  EXPECT_EQ(TempDir::read(table("user.tbl")), before);
  EXPECT_EQ(value(table("folperms.tbl"), "0|7", "PERMS"), "225") << "everything before user.tbl is written";

  // Another user on the volume: the new one goes first.
  fs::create_directories(tmp_ / "other");
  tmp_.write("other/user.tbl", "[USERS]\nUSERS=ADMIN\n");
  EXPECT_EQ(run('N', "x", tmp_ / "other"), 1);
  EXPECT_EQ(value(tmp_ / "other" / "user.tbl", "USERS", "USERS"), "pavil,ADMIN");
}

TEST_F(Tables, UserIdThatWouldBreakTheUserListIsRefused) {
  // The id serves as both a list item and a section name: a comma would split it into two users, a
  // bracket would end the section header early, and an equals sign divides a key from its value.
  for (const char* id : {"a,b", "x]y", "k=v"}) {
    const fs::path folder = tmp_ / "t";
    fs::remove_all(folder);
    fs::create_directories(folder);
    tmp_.write("QVRMSTR.INI", std::string("[OPTIONS]\nUSERID=") + id + "\n");
    EXPECT_EQ(run('N', "x", folder), 0) << id;
    EXPECT_FALSE(fs::exists(folder / "user.tbl")) << id;
  }
}

TEST_F(Tables, LongTextsAreWrittenWhole) {
  // A table folder deeper than the old 259-character paths, a user id and
  // an application list longer than the old buffers.
  fs::path deep = tmp_.path();
  while (deep.string().size() < 400) deep /= "staging-folder-with-a-long-name";
  fs::create_directories(deep);
  const std::string user(300, 'u');
  tmp_.write("QVRMSTR.INI", "[OPTIONS]\nUSERID=" + user + "\nPASSWORD=" + std::string(500, 'p') + "\n");
  std::string apps;
  for (int id = 100; apps.size() < 30000; ++id) apps += (apps.empty() ? "" : ",") + std::to_string(id);
  // TempDir takes names relative to its root, hence the conversion of the deep path.
  tmp_.write(fs::relative(deep / "app.tbl", tmp_.path()).string(), "[APPLICATIONS]\nAPPLICATIONS=" + apps + "\n");

  ASSERT_EQ(run('N', "x", deep), 1);
  // The planted ids start at 100, so 10, 11 and 12 all go in front.
  EXPECT_EQ(value(deep / "app.tbl", "APPLICATIONS", "APPLICATIONS"), "10,11,12," + apps);
  EXPECT_EQ(value(deep / "user.tbl", "USERS", "USERS"), user);
  // The hash keeps its 13 characters however long the password is.
  EXPECT_EQ(passwordHash(deep / "user.tbl", user).size(), 13u);
}

TEST_F(Tables, ListBeyondWhatTheReaderSeesIsLeftAlone) {
  std::string apps;
  // Goes at least 100 characters past the reader's line limit, so the reader cannot return the
  // whole list. The run still ends with 1, but app.tbl must stay the same to the byte.
  for (int id = 100; apps.size() < QVRPROF_LINE_LIMIT + 100; ++id) apps += (apps.empty() ? "" : ",") + std::to_string(id);
  const std::string before = "[APPLICATIONS]\nAPPLICATIONS=" + apps + "\n";
  tmp_.write("table/app.tbl", before);
  EXPECT_EQ(run(), 1);
  EXPECT_EQ(TempDir::read(table("app.tbl")), before) << "a list that cannot be read whole is not rebuilt from a part";
}

TEST_F(Tables, DefinitionThatIsNotWholeWritesNothing) {
  QvrFolderInfo* folder = model_.finish();
  EXPECT_EQ(mst_.makeTables(nullptr, "x", "/tmp/", "/tmp/", "/tmp/", ini_.c_str(), 'N'), 0);
  // A shallow copy: its pointers still lead into the model's arrays, so only the copy's own
  // members may be changed.
  QvrFolderInfo broken = *folder;
  broken.fields = nullptr;
  fs::create_directories(tmp_ / "t2");
  EXPECT_EQ(mst_.makeTables(&broken, "x", folderArg(tmp_ / "t2").c_str(), folderArg(tmp_ / "load").c_str(),
                            folderArg(tmp_ / "view").c_str(), ini_.c_str(), 'N'),
            0);
  QvrAppGroupInfo group = folder->groups[0];
  group.apps = nullptr;
  // Restores the fields pointer, so the group without applications is the only gap in this second
  // case. The count is set to 1 because groups now points to a single local group.
  broken = *folder;
  broken.groups = &group;
  broken.groupCount = 1;
  EXPECT_EQ(mst_.makeTables(&broken, "x", folderArg(tmp_ / "t2").c_str(), folderArg(tmp_ / "load").c_str(),
                            folderArg(tmp_ / "view").c_str(), ini_.c_str(), 'N'),
            0);
  EXPECT_TRUE(fs::is_empty(tmp_ / "t2"));
}

}  // namespace
}  // namespace ostrell::test
