// Opening and closing folders: on the fixture archive end to end, and the
// criteria built from definitions made in memory.
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry/registry.h"
#include "tav/cs/api/folder_node.h"
#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/cs/api/qvrcs_logon.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test {
namespace {

// Gives each test a freshly written archive and a session logged on to it as CLERK1.
class ArchiveFolders : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    root_ = (tmp_ / "archive").string();
    archive::ArchiveModel model = archive::standardArchive();
    model.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
    // A folder the clerks may use that shows no application group.
    archive::FolderDef empty = model.folders[1];
    // The folder is a copy of an existing one and keeps its rights, so it needs an id and a name
    // of its own. Emptying both lists is what makes its opening fail with
    // QVR_REASON_FOLDER_NO_GROUPS.
    empty.fid = 7003;
    empty.name = "Nothing here";
    empty.agids.clear();
    empty.apps.clear();
    model.folders.push_back(empty);
    // The model is moved into the builder, so every change to it has to be made above this line.
    archive::ArchiveBuilder builder(std::move(model));
    builder.write(root_);
    // Named queries live in the client folder that the machine settings name.
    const std::string client = (tmp_ / "client").string();
    builder.writeClient(client);
    ostrell::Registry machine(ostrell::Hive::Machine);
    // Written before the logon, so that the setting is in place for everything the session reads;
    // the named query counts in OpenReopenAndClose depend on it.
    ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client).ok());
    QvrResult r = QvrCs_Logon("LOCALARCH", "", "CLERK1", "clerk1", 'L', 0, root_.c_str(), &h_);
    ASSERT_EQ(r.severity, QVR_SEV_OK);
  }
  void TearDown() override {
    // gtest runs TearDown even when an assertion has ended SetUp early, in which case there is no
    // session to log off.
    if (h_ != nullptr) QvrCs_Logoff(h_, 0);
    StartedLibrary::TearDown();
  }
  TempDir tmp_;
  std::string root_;
  QvrHandle* h_ = nullptr;
};

TEST_F(ArchiveFolders, OpenReopenAndClose) {
  QvrFolder* f = nullptr;
  QvrResult r = QvrCs_OpenFolder(h_, "Customer documents", &f);
  ASSERT_EQ(r.severity, QVR_SEV_OK) << r.reason;
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->fieldCount, 4);
  EXPECT_STREQ(QvrCs_GetFolderName(f), "Customer documents");
  EXPECT_STREQ(QvrCs_GetFieldName(f, 1), "Customer");
  EXPECT_EQ(f->queryCount, 4);
  EXPECT_EQ(f->queryOrder[0], 0);
  EXPECT_EQ(f->criteria[0].kind, QVR_CRIT_NORMAL);
  EXPECT_EQ(f->criteria[0].width, 12) << "the account field of the groups";
  EXPECT_EQ(f->criteria[3].decimal, 1);
  EXPECT_EQ(f->criteria[3].rightAlign, 1);
  EXPECT_EQ(f->criteria[2].width, 254) << "a date field";
  EXPECT_GT(f->criteria[2].valueWidth, 0);
  int32_t privateCount = 0, publicCount = 0;
  // The return value is the total, 1 + 1, and the two out parameters split it into private and
  // public.
  EXPECT_EQ(QvrCs_GetNamedQueryCounts(f, &privateCount, &publicCount), 2) << "the clerk's own and the public one";
  EXPECT_EQ(privateCount, 1);
  EXPECT_EQ(publicCount, 1);
  EXPECT_EQ(QvrCs_GetOpenFolderCount(h_), 1);

  // Opening it again: the same folder, still open once.
  const QvrFolderInfo* def = QvrCs_GetFolderDefinition(f);
  // The folder and its definition must come back at the same addresses: a reopening neither builds
  // a second folder nor replaces the definition that callers may hold.
  QvrFolder* again = nullptr;
  EXPECT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &again).severity, QVR_SEV_OK);
  EXPECT_EQ(again, f);
  EXPECT_EQ(QvrCs_GetFolderDefinition(again), def);
  EXPECT_EQ(QvrCs_GetOpenFolderCount(h_), 1);

  QvrFolder* inv = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Invoices", &inv).severity, QVR_SEV_OK);
  EXPECT_EQ(QvrCs_GetFirstOpenFolder(h_), f);
  EXPECT_EQ(QvrCs_GetNextOpenFolder(f), inv);
  EXPECT_EQ(QvrCs_GetLastOpenFolder(h_), inv);

  // Closed without freeing: prepared, and the next opening returns it.
  QvrCs_CloseFolder(h_, f, 0);
  EXPECT_EQ(QvrCs_GetOpenFolderCount(h_), 1);
  // A folder closed with 0 leaves the list of open folders though its memory stays, so the later
  // one moves up to first place.
  EXPECT_EQ(QvrCs_GetFirstOpenFolder(h_), inv);
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Customer documents", &again).severity, QVR_SEV_OK);
  EXPECT_EQ(again, f);
  // The reopened folder goes behind the one that stayed open: the list follows the latest opening,
  // not the first.
  EXPECT_EQ(QvrCs_GetLastOpenFolder(h_), f);
  // Closing one with freeing leaves the other whole; logoff frees the rest.
  QvrCs_CloseFolder(h_, inv, 1);
  // From here on inv is freed and must not be touched.
  EXPECT_EQ(QvrCs_GetOpenFolderCount(h_), 1);
  EXPECT_EQ(f->fieldCount, 4);
}

TEST_F(ArchiveFolders, FoldersThatCannotOpen) {
  // A non-null start value, never dereferenced, shows that the refused opening clears the out
  // parameter.
  QvrFolder* f = reinterpret_cast<QvrFolder*>(1);
  QvrResult r = QvrCs_OpenFolder(h_, "customer documents", &f);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_FOLDER_NOT_LISTED) << "names compare with case";
  EXPECT_EQ(f, nullptr);
  // This folder is listed, so the name is found and the opening fails one step later, for another
  // reason.
  r = QvrCs_OpenFolder(h_, "Nothing here", &f);
  EXPECT_EQ(r.severity, QVR_SEV_ERROR);
  EXPECT_EQ(r.reason, QVR_REASON_FOLDER_NO_GROUPS);
  EXPECT_EQ(QvrCs_GetOpenFolderCount(h_), 0);
}

// Definitions built in memory, opened without any request.
class BuiltFolders : public StartedLibrary {
 protected:
  void SetUp() override {
    StartedLibrary::SetUp();
    // The base class has already started the library. Settings are handed over at Init, so it is
    // ended and started again with named queries switched off.
    QvrCs_Term();
    settings_.loadNamedQueries = 0;
    ASSERT_TRUE(QvrCs_Init(&settings_));
    h_ = linkedHandle();
  }
  void TearDown() override {
    h_->loggedOn = 0;  // no server session behind it
    // Passing false may give null when the handle has no state, hence the check before the folder
    // list is released.
    cs::HandleState* state = cs::handleState(h_, false);
    if (state != nullptr) cs::releaseFolderList(h_, *state);
    QvrCs_Logoff(h_, 0);
    StartedLibrary::TearDown();
  }

  // The definition's strings are plain char pointers, so a literal will not do; strdup gives a
  // writable heap copy, in keeping with the calloc'ed rest of the definition.
  static char* text(const char* t) { return strdup(t); }

  // A folder of `fields` fields over groups whose one string field has the
  // given lengths; field 0 maps onto it.
  void prepare(int fields, std::vector<uint16_t> lengths) {
    // calloc leaves every order, mask and default at zero, so a test sets only what it is about.
    auto* def = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    def->fid = 1;
    std::strcpy(def->name, "Built");
    def->fieldCount = static_cast<uint16_t>(fields);
    def->fields = static_cast<QvrFolderField*>(std::calloc(fields, sizeof(QvrFolderField)));
    for (int i = 0; i < fields; ++i) {
      QvrFolderField& f = def->fields[i];
      std::snprintf(f.name, sizeof f.name, "F%d", i);
      f.type = 'S';
      f.mapType = 1;
      f.ops = QVR_OP_EQ | QVR_OP_LIKE;
      f.defOp = QVR_OP_EQ;
    }
    def->groupCount = static_cast<uint16_t>(lengths.size());
    def->groups = static_cast<QvrAppGroupInfo*>(std::calloc(lengths.size(), sizeof(QvrAppGroupInfo)));
    // groups and maps run in parallel: maps[g] belongs to groups[g] and has one entry for each
    // folder field.
    def->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(lengths.size(), sizeof(QvrFolderGroupMaps)));
    for (size_t g = 0; g < lengths.size(); ++g) {
      QvrAppGroupInfo& group = def->groups[g];
      group.agid = static_cast<uint32_t>(100 + g);
      std::snprintf(group.name, sizeof group.name, "Group%zu", g);
      group.fieldCount = 1;
      group.fields = static_cast<QvrAppGroupField*>(std::calloc(1, sizeof(QvrAppGroupField)));
      group.fields[0].type = 'S';
      group.fields[0].stringType = 'F';
      group.fields[0].stringLen = lengths[g];
      def->maps[g].count = static_cast<uint16_t>(fields);
      def->maps[g].entries = static_cast<QvrFolderFieldMap*>(std::calloc(fields, sizeof(QvrFolderFieldMap)));
      // Zero is a valid group field index, so the zeroed entries would all map onto field 0. Each
      // is first set to QVR_FIELD_NONE, and then only entry 0 gets a real target.
      for (int i = 0; i < fields; ++i) def->maps[g].entries[i] = {QVR_FIELD_NONE, QVR_FIELD_NONE};
      def->maps[g].entries[0] = {0, QVR_FIELD_NONE};
    }
    def_ = def;
    // The list entry is a record of its own with the same name and id, handed in through the
    // callback as if a server had listed the folder.
    auto* list = static_cast<QvrFolderInfo*>(std::calloc(1, sizeof(QvrFolderInfo)));
    std::strcpy(list->name, "Built");
    list->fid = 1;
    ASSERT_EQ(QvrCs_OnFolderListItem(h_, list), 0);
    // Attaching the definition here spares the opening a request for it. front() is the folder
    // just added only if the list was empty, so a test that calls prepare again must release the
    // list first.
    cs::handleState(h_)->folders.front()->definition = def;
  }

  QvrHandle* h_ = nullptr;
  // The definition prepared last. Tests change it between prepare and QvrCs_OpenFolder, because
  // the opening builds the criteria from it.
  QvrFolderInfo* def_ = nullptr;
};

TEST_F(BuiltFolders, CriteriaFromTheDefinition) {
  // 40 fields are more than a folder takes: fieldCount is 32 after the opening.
  prepare(40, {10, 20, 15});
  def_->fields[0].queryOrder = 3;
  def_->fields[1].queryOrder = 3;  // same number: field order
  // A field of this type offers the groups' names as choices, which is why it stays in the query
  // list although it maps onto no group field.
  def_->fields[1].type = 'G';
  def_->fields[2].queryOrder = 1;  // maps onto nothing: leaves the list
  def_->fields[0].dsplOrder = 1;
  def_->fields[0].sortOrder = 2;
  def_->fields[0].sortType = 'A';
  def_->fields[5].sortOrder = 1;
  def_->fields[5].type = 'R';  // segments never sort
  QvrFolder* f = nullptr;
  // Segment fields ask for segments: a linked handle has no server to ask,
  // so the segment field becomes a plain one here.
  def_->fields[5].type = 'S';
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Built", &f).severity, QVR_SEV_OK);
  EXPECT_EQ(f->fieldCount, 32);
  // Of the three fields with a query order, field 2 drops out for want of a mapping, and the tie
  // at 3 leaves field 0 before field 1.
  ASSERT_EQ(f->queryCount, 2);
  EXPECT_EQ(f->queryOrder[0], 0);
  EXPECT_EQ(f->queryOrder[1], 1);
  EXPECT_EQ(f->criteria[0].width, 20) << "the longest mapped string field";
  EXPECT_EQ(f->criteria[0].kind, QVR_CRIT_NORMAL);
  EXPECT_EQ(f->criteria[0].opCount, 2);
  const QvrCriterion& groups = f->criteria[1];
  EXPECT_EQ(groups.kind, QVR_CRIT_CHOICE);
  ASSERT_EQ(groups.choiceCount, 3);
  EXPECT_STREQ(groups.choices[2], "Group2");
  // prepare gave the field EQ and LIKE; the choice of a group keeps EQ alone.
  EXPECT_EQ(groups.ops, static_cast<uint32_t>(QVR_OP_EQ));
  EXPECT_EQ(groups.opCount, 1);
  ASSERT_EQ(f->sortCount, 2);
  // Field 5 has sort order 1 and takes index 0, so field 0 with order 2 is found at index 1.
  EXPECT_EQ(f->sortOrder[1].field, 0);
  EXPECT_EQ(f->sortOrder[1].ascending, 1);
  // Layout: name "F0" (2) over a 20-wide value.
  ASSERT_EQ(f->displayCount, 1);
  EXPECT_EQ(f->criteria[0].valueColumn, 0);
  // The shorter name is centred over the value: (20 - 2) / 2 = 9.
  EXPECT_EQ(f->criteria[0].nameColumn, 9);
}

// A folder field that shows a group field of another type is refused at the
// opening, wherever the definition came from: its hits' values would be read
// by the wrong type, a number as a text's address.
TEST_F(BuiltFolders, AFieldShowingAGroupFieldOfAnotherTypeIsRefused) {
  // The last row shows that the rule is not plain equality of the letters: 'T' over 'N' opens.
  struct Case {
    char folderType, groupType;
    bool opens;
  } cases[] = {{'N', 'S', false}, {'S', 'N', false}, {'D', 'I', false}, {'S', 'S', true}, {'T', 'N', true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.folderType) + " over " + c.groupType);
    prepare(2, {10});
    def_->fields[0].type = c.folderType;
    def_->groups[0].fields[0].type = c.groupType;
    QvrFolder* f = nullptr;
    const QvrResult r = QvrCs_OpenFolder(h_, "Built", &f);
    EXPECT_EQ(r.severity == QVR_SEV_OK, c.opens) << r.reason;
    EXPECT_EQ(f != nullptr, c.opens);
    // The folder goes before the list it came from is released below.
    if (f != nullptr) QvrCs_CloseFolder(h_, f, 1);
    cs::HandleState* state = cs::handleState(h_, false);
    // Empties the list, so that the next round's prepare finds its own folder at the front.
    if (state != nullptr) cs::releaseFolderList(h_, *state);
  }
}

TEST_F(BuiltFolders, DefaultTexts) {
  prepare(3, {8});
  for (int i = 0; i < 3; ++i) def_->fields[i].queryOrder = static_cast<uint16_t>(i + 1);
  // All three fields point at the group's string field for now; field 1 gets a number field
  // further down.
  for (int i = 0; i < 3; ++i) def_->maps[0].entries[i] = {0, QVR_FIELD_NONE};
  def_->fields[0].usrMask = QVR_FIELD_HAS_DEFAULTS;
  def_->fields[0].defValue1.s = text("A-1");
  def_->fields[1].type = 'I';
  // The number field shows a number field of the group.
  QvrAppGroupInfo& group = def_->groups[0];
  group.fields = static_cast<QvrAppGroupField*>(std::realloc(group.fields, 2 * sizeof(QvrAppGroupField)));
  // realloc keeps the old element but leaves the new one unset, so it is cleared before its type
  // is written.
  group.fields[1] = QvrAppGroupField{};
  group.fields[1].type = 'I';
  group.fieldCount = 2;
  // An 'I' field over the string field would be refused at the opening, as the test above shows.
  def_->maps[0].entries[1] = {1, QVR_FIELD_NONE};
  def_->fields[1].usrMask = QVR_FIELD_HAS_DEFAULTS;
  // BETWEEN takes two values, so this field has a second default to show, unlike field 0 with EQ.
  def_->fields[1].defOp = QVR_OP_BETWEEN;
  def_->fields[1].ops = QVR_OP_BETWEEN;
  def_->fields[1].defValue1.i = 10;
  def_->fields[1].defValue2.i = 20;
  // The value is stored but the QVR_FIELD_HAS_DEFAULTS flag is not set, and the flag decides.
  def_->fields[2].defValue1.s = text("not offered");
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Built", &f).severity, QVR_SEV_OK);
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 0, 0), "A-1");
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 0, 1), "") << "EQ has no second default";
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 1, 0), "10");
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 1, 1), "20");
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 2, 0), "") << "no default flag";
  // Field 9 lies beyond the three fields and gives an empty text, not a null pointer.
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 9, 0), "");
  char out[QVR_CRITERION_TEXT_SIZE];
  // Starts at 1 to show that the call sets it to 0 even when it converts nothing.
  int negative = 1;
  EXPECT_STREQ(QvrCs_ConvertCriterionValue(f, 1, "12", out, &negative), "") << "not a date field";
  EXPECT_EQ(negative, 0);
}

TEST_F(BuiltFolders, SecondValueOfADateRange) {
  prepare(1, {8});
  QvrFolderField& d = def_->fields[0];
  // Type 'N' with qualifier 'D' makes this a date field; the group's field has to become 'N' as
  // well for the folder to open.
  d.type = 'N';
  d.qual = 'D';
  def_->groups[0].fields[0].type = 'N';
  std::strcpy(d.dsplDateFmt, "%Y-%m-%d");
  d.dateDefType = 'D';
  // The second date lies 6 days after the first: 2022-03-01 gives 2022-03-07.
  d.dateDefArg = 6;
  d.queryOrder = 1;
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Built", &f).severity, QVR_SEV_OK);
  char out[QVR_CRITERION_TEXT_SIZE];
  int negative = 1;
  EXPECT_STREQ(QvrCs_ConvertCriterionValue(f, 0, "2022-03-01", out, &negative), "2022-03-07");
  EXPECT_EQ(negative, 0);
  EXPECT_STREQ(QvrCs_ConvertCriterionValue(f, 0, "2022", out, &negative), "") << "a whole year";
  EXPECT_STREQ(QvrCs_ConvertCriterionValue(f, 0, "no date", out, &negative), "");
  EXPECT_EQ(f->criteria[0].width, 254);
  // The value width is that of a formatted date: "2022-03-07" has 4 + 1 + 2 + 1 + 2 = 10
  // characters.
  EXPECT_EQ(f->criteria[0].valueWidth, 10);
}

TEST_F(BuiltFolders, ChoiceListsJoinTheGroupsValueLists) {
  prepare(2, {8, 8});
  for (uint16_t g = 0; g < 2; ++g) {
    QvrAppGroupField& af = def_->groups[g].fields[0];
    // The two arrays run in parallel: internalValues[i] is what is stored and externalValues[i] is
    // what the user sees. Group 0 has A/Alpha and C/Gamma, group 1 has B/Beta and C/Gamma.
    af.aliasNum = 2;
    af.internalValues = static_cast<char**>(std::calloc(2, sizeof(char*)));
    af.externalValues = static_cast<char**>(std::calloc(2, sizeof(char*)));
    af.internalValues[0] = text(g == 0 ? "A" : "B");
    af.internalValues[1] = text("C");
    af.externalValues[0] = text(g == 0 ? "Alpha" : "Beta");
    af.externalValues[1] = text("Gamma");
  }
  def_->fields[0].queryOrder = 1;
  def_->fields[0].usrMask = QVR_FIELD_HAS_DEFAULTS;
  // The default is given in its stored form, and only the second group knows "B", so finding
  // "Beta" takes a search through the lists of all groups.
  def_->fields[0].defValue1.s = text("B");
  QvrFolder* f = nullptr;
  ASSERT_EQ(QvrCs_OpenFolder(h_, "Built", &f).severity, QVR_SEV_OK);
  EXPECT_STREQ(QvrCs_GetFieldDefaultText(h_, f, 0, 0), "Beta") << "the choice of the stored default";
  const QvrCriterion& c = f->criteria[0];
  EXPECT_EQ(c.kind, QVR_CRIT_CHOICE);
  // Four pairs give three choices, because Gamma is in both groups and is taken once. The order is
  // that of first appearance, not the alphabet: Alpha, Gamma, then Beta.
  ASSERT_EQ(c.choiceCount, 3);
  EXPECT_STREQ(c.choices[0], "Alpha");
  EXPECT_STREQ(c.choices[1], "Gamma");
  EXPECT_STREQ(c.choices[2], "Beta");
  // The width follows the longest choice shown, "Alpha" or "Gamma" with 5 characters, and not the
  // 8 of the group field.
  EXPECT_EQ(c.width, 5);
}

}  // namespace
}  // namespace ostrell::test
