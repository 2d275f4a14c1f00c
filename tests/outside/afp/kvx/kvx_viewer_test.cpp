// What the stand-alone viewer asks of the viewing libraries beyond the
// engine: its own callback record, told apart from the engine's, the
// message catalogue, the port's user words, the lead-byte table and the
// country, page-name search and the filter's permissions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/afp/kvx/kvx.h"
#include "outside/afp/kvx/kvx_objects.h"
#include "tests/support/afp/afp_fixture.h"
#include "tests/support/temp_dir.h"

namespace fx = ostrell::test::afp;

namespace {

// The render caches are released at the program's end by the environment the
// filter tests register.

// Every call of the viewer's slots, in order: (slot, value).
std::vector<std::pair<int, int32_t>> gCalls;
// The slots are plain functions without a data pointer, so record() reaches the filter through
// this global. SetUp fills it and TearDown clears it.
KvxFilter* gFilter = nullptr;
// The page the filter reported during the last positioning callback, or -1 before the first.
int32_t gPositionedAt = -1;

// One function for each N. A slot receives only a value and cannot say which slot it was, so the
// number is built into the function and logged with the value. It returns 1 from every slot.
template <int N>
int32_t record(int32_t value) {
  gCalls.emplace_back(N, value);
  // The position is read inside the callback and not after it, which shows that the filter already
  // stands on the new page when it calls.
  if (N == KVX_CB_PAGE_POSITIONED) FLTGetPos(gFilter, &gPositionedAt, nullptr);
  return 1;
}

// Gives every page a group of the same name and an Account value, so page 2 is PG2 in group PG2
// with account A2. The result is a string because that is what TempDir::write takes.
std::string indexedDocument(int pages) {
  fx::AfpWriter w;
  w.beginDocument("VIEWDOC");
  for (int p = 1; p <= pages; ++p) {
    const std::string name = "PG" + std::to_string(p);
    w.beginGroup(name, {{"Account", "A" + std::to_string(p)}});
    w.beginPage(name);
    w.textAt(1440, 1440, "page " + std::to_string(p));
    w.endPage();
    w.endGroup(name);
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

class ViewerSession : public ::testing::Test {
 protected:
  // GoogleTest makes a new fixture for each test, but the log is global and has to be cleared by
  // hand. No output driver is set, because these tests convert no pages.
  void SetUp() override {
    gCalls.clear();
    dir_.write("doc.afp", indexedDocument(3));
    table_ = AfpPortTable{ZYPPortClose, ZYPPortGetAssocFile, ZYPPortGetS, ZYPPortGetUser, ZYPPortOpen, nullptr,
                          ZYPPortRead, ZYPPortSeek, ZYPPortSetUser, ZYPPortWrite, FLTNew};
    mapper_ = SMapperNew();
    docSt_ = GetDocSt(mapper_);
    index_ = GetIndex(mapper_);
    SetIndexInDocSt(docSt_, index_);
    // The engine's record and this one go in through the same call, and `kind` is what tells them
    // apart, so it is set before the record is handed over.
    callbacks_.kind = KVX_VIEWER_CALLBACKS;
    // Slot numbers in the log start at 1 and the array at 0, hence record<1> in slot[0]. Numbers 4
    // and 5 stay null and are not called.
    callbacks_.slot[0] = record<1>;
    callbacks_.slot[1] = record<2>;
    callbacks_.slot[2] = record<3>;
    callbacks_.slot[5] = record<6>;
    callbacks_.slot[6] = record<7>;
    ASSERT_EQ(BDTSetDocStCallback(docSt_, &callbacks_), 1);
    port_ = static_cast<uint16_t>(ZYPPortOpen(nullptr, 256, (dir_ / "doc.afp").c_str(), KVX_PORT_READ));
    ASSERT_NE(port_, 0);
    filter_ = FLTNew(port_, docSt_, mapper_, &table_, 0);
    gFilter = filter_;
  }
  void TearDown() override {
    // The filter reads through the port and uses the index by way of the document state, so it
    // goes first, and the mapper that gave out the objects goes last.
    FLTdelete(filter_);
    ZYPPortClose(port_);
    DeleteIndex(index_);
    DeleteDocSt(docSt_);
    SMapperdelete(mapper_);
    gFilter = nullptr;
  }

  ostrell::test::TempDir dir_;
  AfpPortTable table_{};
  WinvwDocStCallbacks callbacks_{};
  KvxMapper* mapper_ = nullptr;
  KvxDocSt* docSt_ = nullptr;
  KvxIndex* index_ = nullptr;
  KvxFilter* filter_ = nullptr;
  uint16_t port_ = 0;
};

TEST_F(ViewerSession, AScanCallsTheViewersSlotsByTheirRoles) {
  EXPECT_EQ(FLTScnFile(filter_), 0xFFFF) << "a scan before the open fails";
  gCalls.clear();
  ASSERT_EQ(FLTOpen(filter_, 0), 1);
  // Moves away from page 0, so that the check at the end can tell a restored position from one
  // that was merely reset.
  ASSERT_EQ(FLTSetPos(filter_, 1, 1), 1);
  gCalls.clear();
  EXPECT_EQ(FLTScnFile(filter_), 1);
  // Slot 3 opens the scan with 1, then each page gives a positioning (slot 1, value 0) and a
  // report (slot 2, page counted from 0). Slot 7 closes it with the number of pages, 3.
  const std::vector<std::pair<int, int32_t>> expected = {
      {3, 1}, {1, 0}, {2, 0}, {1, 0}, {2, 1}, {1, 1}, {2, 2}, {7, 3}};
  EXPECT_EQ(gCalls, expected);
  // The callback read each page's position; the filter is back where it was.
  int32_t page = -1;
  FLTGetPos(filter_, &page, nullptr);
  EXPECT_EQ(page, 1);
}

TEST_F(ViewerSession, PositioningReportsEachPageAndTheEndAtTheLast) {
  ASSERT_EQ(FLTOpen(filter_, 0), 1);
  gCalls.clear();
  ASSERT_EQ(FLTSetPos(filter_, 1, 1), 1);
  EXPECT_EQ(gCalls, (std::vector<std::pair<int, int32_t>>{{1, 0}}));
  EXPECT_EQ(gPositionedAt, 1);
  gCalls.clear();
  ASSERT_EQ(FLTSetPos(filter_, 2, 1), 1);
  // Reaching the last page adds a call of slot 6 with that page's index, 2. Page 1 of three gave
  // the positioning alone.
  EXPECT_EQ(gCalls, (std::vector<std::pair<int, int32_t>>{{1, 0}, {6, 2}}));
  gCalls.clear();
  EXPECT_EQ(FLTSetPos(filter_, 3, 1), 0);
  // A refused position calls no slot at all, so the viewer hears nothing of a failed move.
  EXPECT_TRUE(gCalls.empty());
}

TEST_F(ViewerSession, PageNamesAreFoundByNameAndPermissionsFollowTheData) {
  EXPECT_EQ(FLTIsExtractAllowed(filter_), 0) << "nothing is allowed before the open";
  EXPECT_EQ(FLTIsAFPPrintAllowed(filter_), 0);
  ASSERT_EQ(FLTOpen(filter_, 0), 1);
  KvxList* names = DOCGetPageTable(FLTGetDOC(filter_));
  ASSERT_NE(names, nullptr);
  // The search compares whole names: PG3 is the third entry, index 2, while the mere beginning
  // "PG" finds nothing.
  EXPECT_EQ(LISTGetIndexFromP(names, LISTSearch(names, "PG3")), 2);
  EXPECT_EQ(LISTSearch(names, "PG"), nullptr);
  EXPECT_EQ(LISTSearch(names, nullptr), nullptr);
  EXPECT_EQ(FLTIsFormDefAllowed(filter_), 1);
  EXPECT_EQ(FLTIsResGrpAllowed(filter_), 1);
  EXPECT_EQ(FLTIsExtractAllowed(filter_), 1);
  EXPECT_EQ(FLTIsAFPPrintAllowed(filter_), 1);
}

// Three groups tagged by region and kind, the second twice the same kind.
std::string groupedDocument() {
  fx::AfpWriter w;
  w.beginDocument("GROUPED");
  // Groups 1 and 2 share Bill, and groups 1 and 3 share North. So each filter below keeps two
  // groups and both together keep only the first.
  const std::vector<std::pair<std::string, std::string>> tags[] = {
      {{"Region", "North"}, {"Kind", "Bill"}}, {{"Region", "South"}, {"Kind", "Bill"}}, {{"Region", "North"}, {"Kind", "Memo"}}};
  for (int g = 0; g < 3; ++g) {
    const std::string name = "GRP" + std::to_string(g + 1);
    w.beginGroup(name, tags[g]);
    // Two pages a group, so counted from 0 the groups start at pages 0, 2 and 4; the index checks
    // rely on these numbers.
    for (int p = 0; p < 2; ++p) {
      w.beginPage(name + "P" + std::to_string(p));
      w.endPage();
    }
    w.endGroup(name);
  }
  w.endDocument();
  const auto bytes = w.bytes();
  return std::string(bytes.begin(), bytes.end());
}

// The names of the values chained from a head, through their name indexes.
std::vector<std::string> valueNames(KvxList* list, int32_t name, const KvxIndexValue* v) {
  std::vector<std::string> out;
  // The name index is taken from the current value before the pointer moves on, so the two stay in
  // step. A negative index ends the walk as well.
  for (; v != nullptr && name >= 0; name = v->nextName, v = v->next) {
    out.emplace_back(LISTGetName(list, name));
    EXPECT_EQ(LISTGetIndexFromP(list, v), name) << "the list's entry carries its value";
  }
  return out;
}

TEST(KvxIndexLists, AScanGivesAttributesPageGroupsAndSelectionAttributesThatNarrowTheGroups) {
  ostrell::test::TempDir dir;
  dir.write("g.afp", groupedDocument());
  // A plain test without the fixture, so it builds and takes down its own objects. No callback
  // record is set, which is why the results of the scans are not compared.
  AfpPortTable table{ZYPPortClose, ZYPPortGetAssocFile, ZYPPortGetS, ZYPPortGetUser, ZYPPortOpen, nullptr,
                     ZYPPortRead, ZYPPortSeek, ZYPPortSetUser, ZYPPortWrite, FLTNew};
  KvxMapper* mapper = SMapperNew();
  KvxDocSt* docSt = GetDocSt(mapper);
  KvxIndex* index = GetIndex(mapper);
  SetIndexInDocSt(docSt, index);
  const auto port = static_cast<uint16_t>(ZYPPortOpen(nullptr, 256, (dir / "g.afp").c_str(), KVX_PORT_READ));
  KvxFilter* filter = FLTNew(port, docSt, mapper, &table, 0);
  ASSERT_EQ(FLTOpen(filter, 0), 1);
  FLTScnFile(filter);

  KvxIndexLists lists{};
  ASSERT_EQ(INDEXGetSLists(index, &lists), 1);
  // Index attributes: the tag names, each with its values, levels and pages.
  const KvxIndexGroup* first = INDEXGetAttrListPtr(index);
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(LISTGetName(lists.attributeNames, LISTGetIndexFromP(lists.attributeNames, first)), "Region");
  ASSERT_NE(first->next, nullptr);
  EXPECT_STREQ(LISTGetName(lists.attributeNames, first->nextName), "Kind");
  EXPECT_EQ(first->next->next, nullptr);
  FLTScnFile(filter);
  // Pointers into the index stay good over a second scan, so a viewer may hold on to them.
  EXPECT_EQ(INDEXGetAttrListPtr(index), first) << "a second scan keeps the records handed out";
  EXPECT_EQ(INDEXSearchAttr(index, "Nothing"), nullptr);
  const KvxAttrHead* region = INDEXSearchAttr(index, "Region");
  ASSERT_NE(region, nullptr);
  EXPECT_EQ(valueNames(lists.attributeValues, region->firstName, region->first),
            (std::vector<std::string>{"North", "South", "North"}));
  ASSERT_NE(region->first->next->pages, nullptr);
  // Counted from 0: GRP1 has pages 0 and 1, so GRP2 starts at 2.
  EXPECT_EQ(region->first->next->pages->page, 2) << "South marks the first page of GRP2";
  EXPECT_EQ(INDEXGetPageIndex(index, "Region", "  North", 1), 4) << "the second North, leading blanks skipped";
  EXPECT_EQ(INDEXGetPageIndex(index, "Region", "North", 2), -1);
  // The value list keeps repeats, here North, South, North. Occurrence 1 is the second North,
  // which is the third value of the chain.
  EXPECT_EQ(LISTGetIndex2(lists.attributeValues, "North", 1), LISTGetIndexFromP(lists.attributeValues, region->first->next->next));
  EXPECT_EQ(LISTGetIndex2(lists.attributeValues, "North", 2), -1);

  // Page groups, walked with LISTGet and LISTGetNext.
  std::vector<std::string> groups;
  for (KvxListEntry* e = LISTGet(lists.pageGroups, 0); e != nullptr; e = LISTGetNext(lists.pageGroups)) {
    groups.emplace_back(LISTGetNameFromP(lists.pageGroups, e));
    const auto* g = static_cast<const KvxPageGroup*>(e->item);
    // Both ends belong to the group, so two pages differ by 1.
    EXPECT_EQ(g->lastPage - g->firstPage, 1) << e->name;
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"GRP1", "GRP2", "GRP3"}));

  // Selection attributes: distinct values; filters narrow the marked groups.
  const auto* sel = static_cast<const KvxSelAttr*>(LISTGet(lists.selectionAttributes, 0)->item);
  ASSERT_NE(sel, nullptr);
  EXPECT_STREQ(LISTGetName(lists.selectionAttributes, 0), "Region");
  // The selection values hold each value once, while the attribute list above has North twice.
  EXPECT_EQ(valueNames(lists.selectionValues, sel->firstName, sel->first), (std::vector<std::string>{"North", "South"}));
  KvxSelAttr* kind = sel->next;
  ASSERT_NE(kind, nullptr);
  // INDEXGrpSelect applies the filters now set and returns a mark; the groups that carry this mark
  // are the chosen ones. It has to run again after each change of a filter, so the lambda asks for
  // a new mark every time.
  const auto matching = [&] {
    const uint16_t mark = INDEXGrpSelect(index);
    std::vector<std::string> out;
    for (KvxListEntry* e = LISTGet(lists.pageGroups, 0); e != nullptr; e = LISTGetNext(lists.pageGroups))
      if (static_cast<const KvxPageGroup*>(e->item)->mark == mark) out.emplace_back(e->name);
    return out;
  };
  EXPECT_EQ(matching().size(), 3u) << "no filter: every group";
  // A filter points at one value of the attribute's own chain, and null means no filter. Filters
  // add up: North leaves groups 1 and 3, and Bill on top of it leaves group 1.
  const_cast<KvxSelAttr*>(sel)->filter = sel->first;  // North
  EXPECT_EQ(matching(), (std::vector<std::string>{"GRP1", "GRP3"}));
  kind->filter = kind->first;  // and Bill
  EXPECT_EQ(matching(), (std::vector<std::string>{"GRP1"}));
  const_cast<KvxSelAttr*>(sel)->filter = nullptr;
  EXPECT_EQ(matching(), (std::vector<std::string>{"GRP1", "GRP2"}));

  EXPECT_EQ(INDEXSetSelGrp(index, "GRP2"), 1);
  EXPECT_EQ(INDEXSetSelGrp(index, "grp2"), 0) << "names are compared exactly";
  FLTdelete(filter);
  ZYPPortClose(port);
  DeleteIndex(index);
  DeleteDocSt(docSt);
  SMapperdelete(mapper);
}

TEST_F(ViewerSession, PortsKeepAUserWordEachThroughTheTable) {
  int mine = 0;
  EXPECT_EQ(table_.getUser(port_), nullptr);
  EXPECT_EQ(table_.setUser(port_, &mine), 1);
  EXPECT_EQ(table_.getUser(port_), &mine);
  // No port with this number was opened, so setting a word fails and reading one gives null.
  EXPECT_EQ(ZYPPortSetUser(0xFFF0, &mine), 0);
  EXPECT_EQ(ZYPPortGetUser(0xFFF0), nullptr);
}

TEST(KvxEngineCallbacks, AnEngineRecordWithoutDataIsStillTheEngines) {
  ostrell::test::TempDir dir;
  dir.write("doc.afp", indexedDocument(2));
  // The callback below must be a plain function pointer, so its lambda cannot capture and needs a
  // static counter. That is initialized only once, hence the separate reset for repeated runs.
  static int pages;
  pages = 0;
  AfpDocStCallbacks engine{};
  // The data member stays null. The record must still be taken for the engine's and its page
  // callback called, once for each of the two pages.
  engine.pageFound = [](void*, int32_t) -> int32_t { return ++pages; };
  KvxMapper* mapper = SMapperNew();
  KvxDocSt* docSt = GetDocSt(mapper);
  BDTSetDocStCallback(docSt, &engine);
  AfpPortTable table{ZYPPortClose, ZYPPortGetAssocFile, ZYPPortGetS, nullptr, ZYPPortOpen, nullptr,
                     ZYPPortRead,  ZYPPortSeek,         nullptr,     ZYPPortWrite, FLTNew};
  const auto port = static_cast<uint16_t>(ZYPPortOpen(nullptr, 256, (dir / "doc.afp").c_str(), KVX_PORT_READ));
  KvxFilter* filter = FLTNew(port, docSt, mapper, &table, 0);
  ASSERT_EQ(FLTOpen(filter, 0), 1);
  EXPECT_EQ(FLTScnFile(filter), 1);
  EXPECT_EQ(pages, 2);
  FLTdelete(filter);
  ZYPPortClose(port);
  DeleteDocSt(docSt);
  SMapperdelete(mapper);
}

// The handler the viewer installs sees each message with its insert.
std::vector<std::pair<int32_t, std::string>> gShown;
// Answers 2 where the library itself answers 1, so a test can tell whether the handler was asked.
int32_t remember(void*, int32_t number, const char* text) {
  gShown.emplace_back(number, text);
  return 2;
}

TEST(KvxMessages, TheCatalogueFillsTheInsertAndTheHandlerAnswers) {
  gShown.clear();
  // The handler is set without a mapper and stays until it is replaced. It is taken out again
  // below, so that later tests do not write into gShown.
  ZekErrorSetHandler(remember);
  KvxMapper* mapper = SMapperNew();
  EXPECT_EQ(ZekErrorMessage(mapper, nullptr, KVX_MSG_PORT_OPEN_FAILED, 0, "/tmp/a b.afp"), 2);
  EXPECT_EQ(ZekErrorMessage(mapper, nullptr, KVX_MSG_NONE, 0, nullptr), 1) << "2001 shows nothing";
  EXPECT_EQ(ZekErrorMessage(mapper, nullptr, 4711, 0, "x"), 2);
  ZekErrorSetHandler(nullptr);
  EXPECT_EQ(ZekErrorMessage(mapper, nullptr, KVX_MSG_SCAN_FAILED, 0, nullptr), 1) << "without a handler: OK";
  SMapperdelete(mapper);
  // Four messages were sent but only two reached the handler: KVX_MSG_NONE is answered without it,
  // and the last was sent after it had been removed.
  ASSERT_EQ(gShown.size(), 2u);
  EXPECT_EQ(gShown[0].first, KVX_MSG_PORT_OPEN_FAILED);
  EXPECT_NE(gShown[0].second.find("/tmp/a b.afp"), std::string::npos);
  EXPECT_EQ(gShown[0].second.find("%1"), std::string::npos);
  EXPECT_NE(gShown[1].second.find("4711"), std::string::npos) << "an unknown number is named";
  char small[8];
  const int32_t length = ZekErrorText(KVX_MSG_CALL_FAILED, "SetViewportExt", small, sizeof small);
  // The result is the length of the full text and not of what was stored, so a caller can see that
  // it was cut: 8 bytes hold 7 characters and the terminator.
  EXPECT_GT(length, 7);
  EXPECT_EQ(std::string(small).size(), 7u) << "cut to the buffer, terminated";
}

TEST(KvxMapperFlags, GmlAndPodAreKeptAndTheMenuServiceRemembersItsChanges) {
  KvxMapper* mapper = SMapperNew();
  EXPECT_EQ(SMapperGetGML(mapper), 0);
  SMapperSetGML(mapper, 1);
  SMapperSetPOD(mapper, 1);
  EXPECT_EQ(SMapperGetGML(mapper), 1);
  EXPECT_EQ(SMapperGetGML(nullptr), 0);
  KvxMenu* menu = MenuNew(mapper, nullptr);
  MenuModifyMenuItem(menu, 406, "", 1, 0);
  MenuLookAndCheckMenuItem(menu, 619, 8);
  // An empty text that was set differs from an item never changed, which gives null. In the same
  // way a check state never set reads as -1.
  EXPECT_STREQ(MenuGetItemText(menu, 406), "");
  EXPECT_EQ(MenuGetItemText(menu, 500), nullptr);
  EXPECT_EQ(MenuGetCheckState(menu, 619), 8);
  EXPECT_EQ(MenuGetCheckState(menu, 620), -1);
  EXPECT_EQ(MenuHasDebugMenu(menu), 0);
  MenuAddDebugMenu(menu);
  EXPECT_EQ(MenuHasDebugMenu(menu), 1);
  MenuDelete(menu);
  SMapperdelete(mapper);
}

TEST(KvxOutputDriver, TheLeadByteTableCoversSignedAndUnsignedBytes) {
  KvxMapper* mapper = SMapperNew();
  KvxODrv* driver = GetWinODrv(mapper);
  const signed char* table = nullptr;
  std::vector<void*> app(KVX_APP_SLOTS, nullptr);
  // The slot holds the address of the caller's pointer, and ODWInitDbcs writes the table's address
  // through it. The record must therefore be in place before that call.
  app[KVX_APP_DBCS_TABLE] = &table;
  ODWSetOdAppData(driver, app.data());
  ASSERT_EQ(ODWInitDbcs(driver), 1);
  ASSERT_NE(table, nullptr);
  // The table is shifted by 128 so that a byte may be read as signed or unsigned: 0xC3 is entry
  // 128 - 61 = 67 when signed and 128 + 195 = 323 when not, and both must say the same.
  auto lead = [&](int b) { return table[128 + b] != 0; };
  EXPECT_FALSE(lead('A'));
  EXPECT_FALSE(lead(static_cast<signed char>(0x80)));  // a continuation byte
  EXPECT_TRUE(lead(static_cast<signed char>(0xC3)));   // as the viewer reads a byte: signed
  EXPECT_TRUE(lead(0xC3));
  EXPECT_TRUE(lead(static_cast<signed char>(0xF4)));
  // 0xF4 is the highest lead byte in UTF-8, so 0xF5 is the first value past the range.
  EXPECT_FALSE(lead(static_cast<signed char>(0xF5)));
  EXPECT_GT(ODWGetCountryCode(driver), 0);
  EXPECT_EQ(ODWGetCountryCode(nullptr), 0);
  DeleteWinODrv(driver);
  SMapperdelete(mapper);
}

TEST(KvxOutputDriver, CountriesComeFromTheLocaleName) {
  // The four East Asian locales and the Hebrew and Arabic ones have numbers of their own. Anything
  // else, "C" and null included, falls back to 1.
  const std::vector<std::pair<const char*, int>> cases = {
      {"ja_JP.UTF-8", 81}, {"ko_KR.UTF-8", 82}, {"zh_TW.UTF-8", 88}, {"zh_CN.UTF-8", 86},
      {"he_IL.UTF-8", 72}, {"ar_EG.UTF-8", 73}, {"de_DE.UTF-8", 1},  {"C", 1},
      {nullptr, 1}};
  for (const auto& [locale, country] : cases)
    EXPECT_EQ(ostrell::kvx::countryOfLocale(locale), country) << (locale ? locale : "null");
}

}  // namespace
