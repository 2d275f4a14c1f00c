// The document list of a folder window over a fixture local archive with
// many invoices: selection words in both modes, keys and the mouse driven
// by events, cut texts, the saved layout, the text renderings, the walk to
// a row's hit and an off-screen render of the rows.
#include <wx/checkbox.h>
#include <wx/dcmemory.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/api/qvrcs_hits.h"
#include "tav/cs/api/qvrcs_search.h"
#include "tav/gui/env/prefs.h"
#include "tests/tav/gui/alt_key.h"
#include "tests/tav/gui/folder_fixture.h"

namespace {

namespace archive = ostrell::test::archive;

using folder_fixture::kServer;
constexpr const char* kHits = "Many invoices";
constexpr const char* kWide = "Wide";
constexpr int kExtraInvoices = 1200;
constexpr int32_t kFirstDataBit = 0x20000000;

archive::FolderFieldDef docListField(const char* name, char type, char qual, int16_t map, int order) {
  archive::FolderFieldDef f;
  f.name = f.description = name;
  f.type = type;
  f.qual = qual;
  f.maps = {{map, -1}};
  f.use.queryOrder = order;
  f.use.dsplOrder = order;
  f.use.ops = 1 | 256;
  f.use.defOp = 1;
  if (qual == 'D') {
    f.use.min = "0";
    f.use.max = "65535";
  } else if (type == 'I' || type == 'N') {
    f.use.min = "0";
    f.use.max = "99999999";
  }
  return f;
}

archive::ArchiveModel docListModel() {
  archive::ArchiveModel m = archive::standardArchive();
  // The account is an index field, so that a search can ask for it.
  m.appGroups[0].fields[0].mask |= 0x1;
  archive::FolderDef hits;
  hits.fid = 7101;
  hits.name = kHits;
  hits.description = "Invoices by the thousand";
  hits.agids = {5001};
  hits.fields = {docListField("Account", 'S', 'B', 0, 1), docListField("Customer", 'I', 'B', 1, 2),
                 docListField("Amount", 'D', 'B', 2, 3), docListField("Date", 'N', 'D', 3, 4)};
  hits.apps = {{5001, {6001, 6002}}};
  hits.perms = {{0, 1, -1}, {1, 0xEF, -1}};
  m.folders.push_back(hits);

  // 32 display fields: more than a selection word has cell bits for.
  archive::FolderDef wide = hits;
  wide.fid = 7102;
  wide.name = kWide;
  wide.fields.clear();
  static char names[32][8];
  for (int i = 0; i < 32; ++i) {
    std::snprintf(names[i], sizeof names[i], "F%02u", static_cast<unsigned>(i + 1) & 0x3fu);
    wide.fields.push_back(docListField(names[i], 'S', 'B', 0, i + 1));
  }
  m.folders.push_back(wide);

  for (int i = 0; i < kExtraInvoices; ++i) {
    archive::DocumentDef d;
    d.agid = 5001;
    d.aid = 6001;
    d.objectName = "3FAA";
    char account[16], customer[16], amount[16], date[16];
    std::snprintf(account, sizeof account, "%c-%04d", 'B' + i % 3, i);
    std::snprintf(customer, sizeof customer, "%d", 2000 + i);
    std::snprintf(amount, sizeof amount, "%d.25", i);
    std::snprintf(date, sizeof date, "%d", 19100 + i % 50);
    d.values = {account, customer, amount, date, "1641600000", "INVTXT"};
    d.data = std::string("1INVOICE ") + customer + "\n";
    d.comp = 'O';
    m.documents.push_back(d);
  }
  return m;
}

class DocListTest : public folder_fixture::FolderWindowFixture {
 protected:
  archive::ArchiveModel fixtureModel() const override { return docListModel(); }

  // Opens the folder in list mode `mode`, searches it for every account
  // that starts with `prefix` and hands the hits to the list.
  CDocList* searched(const char* name, int mode, const char* prefix = "%") {
    GuiApp().prefs.listMode = static_cast<unsigned>(mode);
    QvrFolder* folder = nullptr;
    QvrResult r = QvrCs_OpenFolder(GuiLogon().session, name, &folder);
    EXPECT_EQ(r.severity, 0u) << name;
    if (folder == nullptr) return nullptr;
    {
      ostrell::ui::ScriptedAnswers quiet;
      EXPECT_TRUE(GuiFrameCommandHooksTable().createFolderWindow(folder));
    }
    window_ = CFolderDlg::FromFolder(folder);
    if (window_ == nullptr) return nullptr;
    std::snprintf(value_, sizeof value_, "%s", prefix);
    QvrCriterion& account = folder->criteria[folder->queryOrder[0]];
    account.op = QVR_OP_LIKE;
    account.value1 = value_;
    int32_t errorAt[2] = {0, 0};
    r = QvrCs_SearchFolder(GuiLogon().session, folder, 0, 0, nullptr, nullptr, nullptr, errorAt);
    EXPECT_LE(r.severity, static_cast<uint32_t>(QVR_SEV_NOTICE)) << r.reason << " count " << QvrCs_GetHitCount(GuiLogon().session, folder);
    account.value1 = nullptr;
    account.op = 0;
    handOver(QvrCs_GetHitCount(GuiLogon().session, folder));
    return window_->DocList();
  }
  void handOver(int count) {
    {
      std::lock_guard<std::mutex> lock(window_->HandOverMutex());
      window_->SetHandedOverCount(count);
    }
    window_->DocList()->HitsHandedOver(count);
  }
  CDocList* recreate(int mode) {
    GuiApp().prefs.listMode = static_cast<unsigned>(mode);
    window_->RecreateDocList();
    return window_->DocList();
  }

  static void key(CDocList* list, int code, bool shift = false, bool ctrl = false) {
    wxKeyEvent down(wxEVT_KEY_DOWN);
    down.m_keyCode = code;
    down.SetShiftDown(shift);
    down.SetControlDown(ctrl);
    down.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(down);
  }
  static void keyUp(CDocList* list, int code) {
    wxKeyEvent up(wxEVT_KEY_UP);
    up.m_keyCode = code;
    list->GetEventHandler()->ProcessEvent(up);
  }
  static void mouse(CDocList* list, wxEventType type, wxPoint at, bool shift = false, bool ctrl = false) {
    wxMouseEvent event(type);
    event.SetPosition(at);
    event.SetShiftDown(shift);
    event.SetControlDown(ctrl);
    event.m_leftDown = type != wxEVT_LEFT_UP;
    event.SetEventObject(list);
    list->GetEventHandler()->ProcessEvent(event);
  }
  // The middle of a cell of a visible row (column -1: inside the row, left of the data).
  static wxPoint cell(CDocList* list, int row, int column) {
    const auto& c = list->Columns()[static_cast<size_t>(column)];
    return {list->ColumnLeft(column) + c[GuiDocListColumn::kWidth] / 2,
            list->HeaderHeight() + (row - list->GetTopRow()) * list->RowHeight() + list->RowHeight() / 2};
  }
  static void click(CDocList* list, wxPoint at, bool shift = false, bool ctrl = false) {
    mouse(list, wxEVT_LEFT_DOWN, at, shift, ctrl);
    mouse(list, wxEVT_LEFT_UP, at, shift, ctrl);
  }
  static std::vector<int32_t> words(CDocList* list, int rows) {
    std::vector<int32_t> out;
    for (int r = 0; r < rows; ++r) out.push_back(list->SelectionWord(r));
    return out;
  }

  CFolderDlg* window_ = nullptr;
  char value_[64] = {};
};

TEST_F(DocListTest, RowModeSelectsWholeRowsAndIgnoresTheHeader) {
  CDocList* list = searched(kHits, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->GetRowCount(), 1000);
  EXPECT_EQ(list->HeaderHeight(), list->RowHeight());

  click(list, cell(list, 2, 3));
  EXPECT_EQ(words(list, 4), (std::vector<int32_t>{0, 0, -1, 0}));
  EXPECT_EQ(list->GetCaretRow(), 2);
  click(list, cell(list, 4, 2), true);  // Shift: from the caret to the click
  EXPECT_EQ(words(list, 6), (std::vector<int32_t>{0, 0, -1, -1, -1, 0}));
  click(list, cell(list, 3, 4), false, true);  // Ctrl toggles one row
  EXPECT_EQ(words(list, 6), (std::vector<int32_t>{0, 0, -1, 0, -1, 0}));
  EXPECT_EQ(list->GetSelectedCount(), 2);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{2, 4}));

  // A header click selects nothing in row mode.
  click(list, wxPoint(cell(list, 0, 3).x, list->HeaderHeight() / 2));
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{2, 4}));

  // The context menu: cell and column commands grey in row mode.
  std::unique_ptr<wxMenu> menu = list->BuildContextMenu(3, 3, false);
  ASSERT_TRUE(menu);
  struct Item {
    int id;
    bool enabled;
  } items[] = {{33902, false}, {33903, true}, {33904, false}, {33905, true}, {33906, false}, {33908, false},
               {33911, true},  {33912, false}, {33900, true}, {32802, true}};
  for (const Item& i : items) {
    ASSERT_NE(menu->FindItem(i.id), nullptr) << i.id;
    EXPECT_EQ(menu->FindItem(i.id)->IsEnabled(), i.enabled) << i.id;
  }
  EXPECT_TRUE(menu->FindItem(33111)->IsChecked());
  EXPECT_FALSE(list->BuildContextMenu(-1, 3, true)->FindItem(33903)->IsEnabled());
  EXPECT_FALSE(list->BuildContextMenu(3, 0, false)->FindItem(33900)->IsEnabled());
  list->ContextCommand(33911, 3, 3);  // toggle the row
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{2, 3, 4}));
  list->ContextCommand(33909, 3, 3);  // clear all
  EXPECT_EQ(list->GetSelectedCount(), 0);
  EXPECT_FALSE(list->BuildContextMenu(3, 3, false)->FindItem(32802)->IsEnabled());
}

TEST_F(DocListTest, CellModeGivesEachDataColumnItsBit) {
  CDocList* list = searched(kHits, 1);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->HeaderHeight(), list->RowHeight() + 4);
  ASSERT_EQ(list->Columns().size(), 6u);

  struct Case {
    int column;
    int32_t word;
  } cases[] = {{0, -1}, {2, kFirstDataBit}, {3, kFirstDataBit >> 1}, {5, kFirstDataBit >> 3}};
  for (const Case& c : cases) {
    if (list->Columns()[static_cast<size_t>(c.column)][GuiDocListColumn::kWidth] == 0) continue;
    click(list, cell(list, 1, c.column));
    EXPECT_EQ(list->SelectionWord(1), c.word) << c.column;
    EXPECT_EQ(list->GetSelectedCount(), 1) << c.column;
  }
  // Ctrl adds a second cell of the same row.
  click(list, cell(list, 1, 2));
  click(list, cell(list, 1, 4), false, true);
  EXPECT_EQ(list->SelectionWord(1), kFirstDataBit | (kFirstDataBit >> 2));

  // A header cell selects its column in every row.
  click(list, wxPoint(cell(list, 0, 3).x, list->HeaderHeight() / 2));
  EXPECT_EQ(list->GetSelectedCount(), list->GetRowCount());
  EXPECT_EQ(list->SelectionWord(0), kFirstDataBit >> 1);
  EXPECT_EQ(list->SelectionWord(list->GetRowCount() - 1), kFirstDataBit >> 1);

  // The context menu's column command in cell mode.
  ASSERT_TRUE(list->BuildContextMenu(0, 2, true)->FindItem(33904)->IsEnabled());
  EXPECT_FALSE(list->BuildContextMenu(0, 2, true)->FindItem(33902)->IsEnabled());
  EXPECT_TRUE(list->BuildContextMenu(0, 2, false)->FindItem(33902)->IsEnabled());
  list->ContextCommand(33912, 0, 2);  // toggle the first data column in every row
  EXPECT_EQ(list->SelectionWord(0), kFirstDataBit | (kFirstDataBit >> 1));
  list->ContextCommand(33909, 0, 2);

  // Dragging from a cell over two columns and three rows selects the rectangle.
  mouse(list, wxEVT_LEFT_DOWN, cell(list, 0, 2));
  mouse(list, wxEVT_MOTION, cell(list, 2, 3));
  mouse(list, wxEVT_LEFT_UP, cell(list, 2, 3));
  EXPECT_EQ(words(list, 4), (std::vector<int32_t>{kFirstDataBit | (kFirstDataBit >> 1),
                                                 kFirstDataBit | (kFirstDataBit >> 1),
                                                 kFirstDataBit | (kFirstDataBit >> 1), 0}));
  // Moving back up gives the rows that left the range their words back.
  mouse(list, wxEVT_LEFT_DOWN, cell(list, 0, 2));
  mouse(list, wxEVT_MOTION, cell(list, 3, 2));
  mouse(list, wxEVT_MOTION, cell(list, 1, 2));
  mouse(list, wxEVT_LEFT_UP, cell(list, 1, 2));
  EXPECT_EQ(words(list, 4), (std::vector<int32_t>{kFirstDataBit, kFirstDataBit, 0, 0}));
}

TEST_F(DocListTest, HeldCellsDragTheirValuesIntoTheCriteria) {
  CDocList* list = searched(kHits, 1, "B-000%");
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetRowCount(), 3);
  GuiCriteriaRow* account = window_->RowOfField(0);
  ASSERT_NE(account, nullptr);
  const wxPoint target = list->ScreenToClient(account->first->GetScreenPosition() + wxPoint(4, 4));
  mouse(list, wxEVT_LEFT_DOWN, cell(list, 1, 2));
  mouse(list, wxEVT_MOTION, cell(list, 3, 2));
  wxTimer held;
  wxTimerEvent elapsed(held);
  list->GetEventHandler()->ProcessEvent(elapsed);
  EXPECT_TRUE(list->DraggingValues());
  mouse(list, wxEVT_MOTION, target);
  mouse(list, wxEVT_LEFT_UP, target);
  EXPECT_FALSE(list->DraggingValues());
  EXPECT_EQ(CFolderDlg::ValueText(account->first), list->GetCellText(1, 0).substr(0, 6));
  // The distinct values in row order.
  const std::vector<std::string> values = list->ColumnValues(2, 0, 2);
  ASSERT_EQ(values.size(), 3u);
  EXPECT_EQ(values[0], list->GetCellText(0, 0).substr(0, 6));
}

TEST_F(DocListTest, ColumnsAfterTheThirtiethSelectWholeRows) {
  CDocList* list = searched(kWide, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->Columns().size(), 34u);
  EXPECT_EQ(list->ColumnMask(2), kFirstDataBit);
  EXPECT_EQ(list->ColumnMask(31), 1);  // the 30th data column has the last bit
  EXPECT_EQ(list->ColumnMask(32), -1);
  EXPECT_EQ(list->ColumnMask(33), -1);
  list->SetRowSelectionWithKeys(0, CDocList::kSet, 33);
  EXPECT_EQ(list->SelectionWord(0), -1);
  recreate(0);
  EXPECT_EQ(window_->DocList()->ColumnMask(2), -1);
}

TEST_F(DocListTest, KeysMoveTheCaretAndSelect) {
  CDocList* list = searched(kHits, 0);
  ASSERT_NE(list, nullptr);
  const int rows = list->GetRowCount();
  ASSERT_GE(rows, 1000);

  key(list, '/', false, true);  // Ctrl+/ selects every row
  EXPECT_EQ(list->GetSelectedCount(), rows);
  list->SetCaretRow(500);
  key(list, '\\', false, true);  // Ctrl+\ leaves only the caret row
  EXPECT_EQ(list->GetSelectedCount(), 1);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{500}));

  key(list, WXK_HOME);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0}));
  for (int n = 2; n <= 4; ++n) {  // Shift+Down grows the range one row at a time
    key(list, WXK_DOWN, true);
    EXPECT_EQ(list->GetSelectedCount(), n);
    EXPECT_EQ(list->GetCaretRow(), n - 1);
  }
  key(list, WXK_UP, true);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{0, 1, 2}));
  keyUp(list, WXK_SHIFT);
  key(list, WXK_DOWN);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{3}));

  key(list, WXK_END);
  EXPECT_EQ(list->GetCaretRow(), rows - 1);
  EXPECT_EQ(list->GetTopRow(), rows - list->RowsPerPage());
  key(list, WXK_F8, true);  // add mode: moving leaves the selection alone
  EXPECT_TRUE(list->AddMode());
  key(list, WXK_UP);
  key(list, WXK_SPACE);
  EXPECT_EQ(list->GetSelectedRows(), (std::vector<int>{rows - 2, rows - 1}));
  key(list, WXK_F8, true);

  // A letter finds the next row whose first column starts with it, wrapping round.
  key(list, WXK_HOME);
  key(list, 'c');
  EXPECT_EQ(list->GetCellText(list->GetCaretRow(), 0).substr(0, 2), "C-");
  const int first = list->GetCaretRow();
  key(list, 'C');
  EXPECT_GT(list->GetCaretRow(), first);
  EXPECT_EQ(list->GetSelectedCount(), 1);
  key(list, 'Z');
  EXPECT_EQ(list->GetSelectedCount(), 1);
}

// Alt and the letter of a button presses it while the hit list has the keys,
// as it does from a criteria field: the list's search by first letter must
// leave such keys to the window. Typed through the X server, as a user types,
// while the list holds the keys.
TEST_F(DocListTest, AltAndALetterPressesAButtonFromTheHitList) {
  CDocList* list = searched(kHits, 0);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->GetRowCount(), 0);
  CFolderDlg* w = window_;
  w->UpdateWindowUI(wxUPDATE_UI_RECURSE);

  struct Case {
    char letter;
    int button;
  } cases[] = {{'p', gui_ids::kControlPrint}, {'t', gui_ids::kControlSort}, {'v', gui_ids::kControlView},
               {'l', gui_ids::kControlClear},
               // Letters of menu bar titles too (Document): the window's control comes first.
               {'d', gui_ids::kControlDefaults}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.letter);
    wxWindow* button = w->FindWindow(c.button);
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->IsEnabled());
    // The press is counted and goes no further: the test is the key, not what the button does.
    int pressed = 0;
    auto count = [&](wxCommandEvent&) { ++pressed; };
    button->Bind(wxEVT_BUTTON, count);
    ASSERT_TRUE(ostrell::test::typeAltKeyHeld(list, c.letter));
    button->Unbind(wxEVT_BUTTON, count);
    EXPECT_EQ(pressed, 1);
  }
  // Append shares its letter with the Edit menu: Alt+E ticks it, and again unticks it.
  auto* append = dynamic_cast<wxCheckBox*>(w->FindWindow(gui_ids::kControlAppend));
  ASSERT_NE(append, nullptr);
  if (append->IsShown() && append->IsEnabled()) {
    const bool before = append->GetValue();
    int ticked = 0;
    auto count = [&](wxCommandEvent& event) {
      ++ticked;
      EXPECT_EQ(event.IsChecked(), append->GetValue());
    };
    append->Bind(wxEVT_CHECKBOX, count);
    ASSERT_TRUE(ostrell::test::typeAltKeyHeld(list, 'e'));
    EXPECT_EQ(append->GetValue(), !before);
    ASSERT_TRUE(ostrell::test::typeAltKeyHeld(list, 'e'));
    append->Unbind(wxEVT_CHECKBOX, count);
    EXPECT_EQ(append->GetValue(), before);
    EXPECT_EQ(ticked, 2);
  } else {
    ADD_FAILURE() << "Append is not offered in this folder";
  }
}

TEST_F(DocListTest, TextThatDoesNotFitIsCut) {
  CDocList* list = searched(kHits, 1, "B-00%");
  ASSERT_NE(list, nullptr);
  wxBitmap bitmap(50, 20);
  wxMemoryDC dc(bitmap);
  dc.SetFont(list->GetFont());
  const int ellipsis = dc.GetTextExtent("...").x;
  const wxString text = "ABCDEFGHIJKLMNOP";
  const int whole = dc.GetTextExtent(text).x;
  struct Case {
    int room;
    bool right;
    const char* expect;  // exact, or the start/end kept
  } cases[] = {
      {whole, false, "ABCDEFGHIJKLMNOP"},
      {ellipsis - 1, false, "..."},
      {ellipsis - 1, true, "..."},
      {0, false, "..."},
  };
  for (const Case& c : cases) EXPECT_EQ(CDocList::FitText(dc, text, c.room, c.right), c.expect) << c.room;
  const wxString left = CDocList::FitText(dc, text, whole / 2, false);
  EXPECT_TRUE(left.StartsWith("AB") && left.EndsWith("...")) << left;
  EXPECT_LE(dc.GetTextExtent(left).x, whole / 2);
  const wxString right = CDocList::FitText(dc, text, whole / 2, true);
  EXPECT_TRUE(right.StartsWith("...") && right.EndsWith("OP")) << right;
  EXPECT_LE(dc.GetTextExtent(right).x, whole / 2);
}

TEST_F(DocListTest, LayoutIsSavedOnlyWhenAskedAndChanged) {
  const std::string key = std::string("DocListCols\\") + kServer + "\\" + kHits;
  auto saved = [&](const char* name) { return GuiReadProfileText(key.c_str(), name, false); };

  // Not asked: nothing written.
  CDocList* list = searched(kHits, 1, "B-000%");
  ASSERT_NE(list, nullptr);
  list->ResizeColumn(3, 77);
  list = recreate(1);
  EXPECT_FALSE(saved("FONT").has_value());

  // Asked, but nothing changed.
  GuiApp().prefs.saveListColumnChanges = 1;
  list = recreate(1);
  EXPECT_FALSE(saved("COL0").has_value());

  // Asked and changed: 13 numbers a column, read back by the next list.
  list->ResizeColumn(3, 91);
  list->MoveColumn(4, 2, false);
  const int movedField = list->Columns()[2][GuiDocListColumn::kField];
  recreate(1);
  window_->DocListLayout() = GuiDocListLayout{};  // as a new folder window would start
  list = recreate(1);
  ASSERT_TRUE(saved("COL5").has_value());
  EXPECT_FALSE(saved("COL6").has_value());
  const std::string col = *saved("COL3");
  EXPECT_EQ(std::count(col.begin(), col.end(), ','), 12) << col;
  EXPECT_EQ(saved("DORD").value_or("").substr(0, 2), "4\\");
  EXPECT_EQ(list->Columns()[2][GuiDocListColumn::kField], movedField);
  EXPECT_EQ(list->Columns()[4][GuiDocListColumn::kWidth], 91);

  // Another list font: the saved layout is ignored.
  const std::string face = GuiGlobals().listFontFace;
  GuiGlobals().listFontFace = "DejaVu Sans";
  window_->DocListLayout() = GuiDocListLayout{};
  list = recreate(1);
  EXPECT_NE(list->Columns()[2][GuiDocListColumn::kField], movedField);
  GuiGlobals().listFontFace = face;
  // A saved value without 13 numbers is ignored as well.
  ASSERT_TRUE(GuiWriteProfileEntry(key.c_str(), "COL3", "1,2,3", false));
  window_->DocListLayout() = GuiDocListLayout{};
  list = recreate(1);
  EXPECT_EQ(list->Columns()[2][GuiDocListColumn::kField], 0);
}

// The user widens a column and closes the folder with Esc (or logs off, or
// exits): the window goes after its folder is freed, and the layout must be
// kept all the same, without the list reading the freed folder.
TEST_F(DocListTest, ALayoutChangedBeforeTheFolderClosesIsKept) {
  const std::string key = std::string("DocListCols\\") + kServer + "\\" + kHits;
  GuiApp().prefs.saveListColumnChanges = 1;
  CDocList* list = searched(kHits, 1, "B-000%");
  ASSERT_NE(list, nullptr);
  list->ResizeColumn(3, 93);
  wxKeyEvent esc(wxEVT_CHAR_HOOK);
  esc.m_keyCode = WXK_ESCAPE;
  window_->GetEventHandler()->ProcessEvent(esc);
  EXPECT_EQ(QvrCs_GetOpenFolderCount(GuiLogon().session), 0);
  window_ = nullptr;
  settle();
  const std::string col = GuiReadProfileText(key.c_str(), "COL3", false).value_or("");
  ASSERT_FALSE(col.empty());
  EXPECT_EQ(col.substr(col.find(',', col.find(',') + 1) + 1, 3), "93,") << col;
}

TEST_F(DocListTest, RowTextsWithAndWithoutTabs) {
  CDocList* list = searched(kHits, 1, "B-0003%");
  ASSERT_NE(list, nullptr);
  ASSERT_GE(list->GetRowCount(), 1);
  const int row = 0;
  const std::string account = list->GetCellText(row, 0);
  const std::string customer = list->GetCellText(row, 1);
  ASSERT_EQ(account.substr(0, 6), "B-0003");

  const std::string tabs = list->GetRowTextAt(row, true);
  EXPECT_EQ(std::count(tabs.begin(), tabs.end(), '\t'), 0);  // cell mode, nothing selected: no columns
  list->SetRowSelectionWithKeys(row, CDocList::kSet, 2);
  list->SetRowSelectionWithKeys(row, CDocList::kSet, 3);
  const std::string two = list->GetRowTextAt(row, true);
  EXPECT_EQ(two.substr(0, account.size() + 1), account + "\t") << two;
  EXPECT_NE(two.find(customer), std::string::npos) << two;
  EXPECT_EQ(std::count(two.begin(), two.end(), '\t'), 1) << two;

  // Fixed layout: the second field starts after the first one's display width and a blank.
  const std::string fixed = list->GetRowTextAt(row, false);
  EXPECT_EQ(fixed.substr(0, account.size()), account);
  const size_t at = fixed.find_first_not_of(' ', 12);
  ASSERT_NE(at, std::string::npos) << fixed;
  EXPECT_EQ(fixed.find_first_not_of(' ', account.size()), at);
  char small[8];
  list->GetRowText(list->GetHitAt(row), small, sizeof small, false);
  EXPECT_EQ(std::string(small), account.substr(0, 7));

  // Row mode writes every column.
  list = recreate(0);
  const std::string all = list->GetRowTextAt(row, true);
  EXPECT_EQ(std::count(all.begin(), all.end(), '\t'), 3) << all;
  EXPECT_EQ(list->GetHeaderText(true), "Account\tCustomer\tAmount\tDate");
}

TEST_F(DocListTest, ShowsOnlyHitsHandedOverAndFindsRowsFromTheNearestHit) {
  CDocList* list = searched(kHits, 0);
  ASSERT_NE(list, nullptr);
  const int total = list->GetRowCount();
  std::vector<QvrHit*> order;
  for (QvrHit* h = QvrCs_GetFirstHit(GuiLogon().session, window_->Folder()); h != nullptr; h = QvrCs_GetNextHit(h))
    order.push_back(h);
  ASSERT_EQ(static_cast<int>(order.size()), total);
  list->SetTopRow(600);
  for (int row : {0, 1, 299, 301, 599, 600, 601, 900, total - 2, total - 1})
    EXPECT_EQ(list->GetHitAt(row), order[static_cast<size_t>(row)]) << row;
  EXPECT_EQ(list->GetHitAt(total), nullptr);
  EXPECT_EQ(list->RowOfHit(order[700]), 700);

  // A search that starts over and hands over five hits: the list shows five.
  EXPECT_FALSE(list->HitsHandedOver(0));
  list = window_->DocList();
  EXPECT_EQ(list->GetRowCount(), 0);
  handOver(5);
  list = window_->DocList();
  EXPECT_EQ(list->GetRowCount(), 5);
  EXPECT_EQ(list->GetHitAt(5), nullptr);
  EXPECT_EQ(list->RowOfHit(order[6]), -1);
  list->SelectRow(-1, true);
  EXPECT_EQ(list->GetSelectedCount(), 5);
  EXPECT_EQ(order[5]->programWord, 0);

  // Off screen: the selected rows in the highlight colour, nothing below the fifth.
  const wxSize size = list->GetClientSize();
  ASSERT_GT(size.y, list->HeaderHeight() + 6 * list->RowHeight());
  wxBitmap bitmap(size);
  {
    wxMemoryDC dc(bitmap);
    list->Draw(dc);
  }
  const wxImage image = bitmap.ConvertToImage();
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  auto at = [&](int x, int y) { return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)); };
  const int x = size.x - 2;  // the filler column: no text there
  EXPECT_EQ(at(x, list->HeaderHeight() + list->RowHeight() / 2), highlight);
  EXPECT_EQ(at(x, list->HeaderHeight() + 4 * list->RowHeight() + 1), highlight);
  EXPECT_EQ(at(x, list->HeaderHeight() + 5 * list->RowHeight() + 1), window);
  EXPECT_EQ(at(x, size.y - 1), window);
}

TEST_F(DocListTest, PicturesOfBothModes) {
  CDocList* list = searched(kHits, 0);
  ASSERT_NE(list, nullptr);
  list->SelectRow(2, true);
  list->SetRowSelection(3, CDocList::kSet, -1);
  list->ResizeColumn(2, 30);  // a cut account column
  ostrell::test::pictureForDeveloper(window_, "doclist-rows.png");
  list = recreate(1);
  list->SetRowSelectionWithKeys(1, CDocList::kSet, 3);
  list->SetRowSelectionWithKeys(2, CDocList::kSet, 3);
  list->SetRowSelectionWithKeys(2, CDocList::kSet, 4);
  list->MoveColumn(5, 2, false);
  // A drag over two columns and three rows.
  mouse(list, wxEVT_LEFT_DOWN, cell(list, 5, 3), false, true);
  mouse(list, wxEVT_MOTION, cell(list, 7, 4));
  mouse(list, wxEVT_LEFT_UP, cell(list, 7, 4));
  list->Refresh();
  ostrell::test::pictureForDeveloper(window_, "doclist-cells.png");
  // The list as it draws itself, whatever the screen shows.
  if (const char* dir = std::getenv("OSTRELL_SCREENSHOT_DIR")) {
    wxBitmap bitmap(list->GetClientSize());
    {
      wxMemoryDC dc(bitmap);
      list->Draw(dc);
    }
    if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
    bitmap.ConvertToImage().SaveFile(std::string(dir) + "/doclist-cells-drawn.png", wxBITMAP_TYPE_PNG);
  }
  EXPECT_EQ(list->Columns()[2][GuiDocListColumn::kField], 3);
}

// A right-to-left folder window: the toolkit mirrors the list, and the last
// data column, the leftmost one on screen, takes up what the columns leave of
// the client width, whatever the size; the saved layout keeps the user's widths.
TEST_F(DocListTest, RightToLeftTheLeftmostColumnFillsTheWidth) {
  // A folder window takes its direction from the frame it is made in.
  struct Direction {
    Direction() { GuiMainFrame()->SetLayoutDirection(wxLayout_RightToLeft); }
    ~Direction() { GuiMainFrame()->SetLayoutDirection(wxLayout_LeftToRight); }
  } rtl;
  GuiApp().prefs.saveListColumnChanges = 1;
  CDocList* list = searched(kHits, 1, "B-00%");
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(window_->RightToLeft());
  using Col = GuiDocListColumn;
  auto right = [](CDocList* l) {
    const Col& last = l->Columns().back();
    return last[Col::kX] + last[Col::kWidth];
  };
  const int defaultWidth = list->Columns().back()[Col::kDefaultWidth];
  EXPECT_EQ(right(list), list->GetClientSize().x);
  EXPECT_GT(list->Columns().back()[Col::kWidth], defaultWidth);
  for (size_t i = Col::kField + 2; i < list->Columns().size(); ++i)
    EXPECT_EQ(list->Columns()[i][Col::kRightAligned], 1) << i;
  ostrell::test::pictureForDeveloper(window_, "doclist-rtl.png");

  // Narrower and wider: the fill follows; narrower than the columns: none.
  const wxSize size = list->GetSize();
  for (int width : {size.x - 40, size.x + 60, right(list) / 3}) {
    list->SetSize(width, size.y);
    const int fill = std::max(list->GetClientSize().x, right(list) - list->Columns().back()[Col::kWidth] + defaultWidth);
    EXPECT_EQ(right(list), fill) << width;
    EXPECT_GE(list->Columns().back()[Col::kWidth], defaultWidth) << width;
  }
  list->SetSize(size);

  // A column moved to the far left takes the fill; the one that had it gets its own width back.
  const int lastField = list->Columns().back()[Col::kField];
  const int movedField = list->Columns()[2][Col::kField];
  const int movedWidth = list->Columns()[2][Col::kWidth];
  list->MoveColumn(2, static_cast<int>(list->Columns().size()) - 1, true);
  EXPECT_EQ(list->Columns().back()[Col::kField], movedField);
  EXPECT_EQ(right(list), list->GetClientSize().x);
  for (const Col& c : list->Columns()) {
    if (c[Col::kField] == lastField) {
      EXPECT_EQ(c[Col::kWidth], defaultWidth);
    }
  }
  // Resizing the widened column starts from what shows; saved without the fill.
  list->ResizeColumn(static_cast<int>(list->Columns().size()) - 1, movedWidth + 5);
  EXPECT_EQ(right(list), list->GetClientSize().x);
  recreate(1);
  const std::string key = std::string("DocListCols\\") + kServer + "\\" + kHits;
  const std::string last = GuiReadProfileText(key.c_str(), "COL5", false).value_or("");
  EXPECT_EQ(last.rfind(std::to_string(movedField) + ",", 0), 0u) << last;
  int savedWidth = -1;
  ASSERT_EQ(std::sscanf(last.c_str(), "%*d,%*d,%d", &savedWidth), 1) << last;
  EXPECT_EQ(savedWidth, movedWidth + 5);
}

TEST_F(DocListTest, AHeldListGoesBlankAndAClearedOneLosesItsBar) {
  CDocList* list = searched(kHits, 0);
  ASSERT_NE(list, nullptr);
  ostrell::test::drawWindow(list);
  ASSERT_GT(list->GetScrollRange(wxVERTICAL), 0);
  // The handler outlives the test with the list: it counts into a static.
  static int paints;
  paints = 0;
  list->Bind(wxEVT_PAINT, [](wxPaintEvent& event) {
    ++paints;
    event.Skip();
  });
  // The rows it showed are about to be freed: the list is painted blank.
  list->HoldRows(true);
  EXPECT_EQ(list->GetRowCount(), 0);
  ostrell::test::drawWindow(list);
  EXPECT_GT(paints, 0);
  // Blank but still with its bar, which the clear takes away.
  EXPECT_TRUE(list->ShowsRowsOrBar());
  EXPECT_FALSE(list->HitsHandedOver(0));
  list = window_->DocList();
  EXPECT_LE(list->GetScrollRange(wxVERTICAL), list->GetScrollThumb(wxVERTICAL));  // nothing left to scroll
  EXPECT_FALSE(list->ShowsRowsOrBar());
}

// With no mouse, the Menu key and Shift+F10 bring up the menu a right click
// brings up, for the caret row, beside that row; its commands act on that row.
TEST_F(DocListTest, TheMenuKeyAndShiftF10OpenTheContextMenuOfTheCaretRow) {
  CDocList* list = searched(kHits, 1);
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->GetRowCount(), 10);
  int shown = 0;
  wxPoint at;
  bool sortOffered = false;
  int answer = wxID_NONE;
  CDocList::PopupTracker() = [&](wxMenu& menu, const wxPoint& where) {
    ++shown;
    at = where;
    wxMenuItem* sort = menu.FindItem(33900);
    sortOffered = sort != nullptr && sort->IsEnabled();
    return answer;
  };
  struct Case {
    const char* what;
    std::function<bool()> press;
  };
  const Case cases[] = {
      {"the Menu key", [&] { key(list, WXK_MENU); return true; }},
      {"Shift+F10", [&] { key(list, WXK_F10, true); return true; }},
      {"the Windows menu key", [&] { key(list, WXK_WINDOWS_MENU); return true; }},
      {"the Menu key typed as a user types it", [&] { return ostrell::test::typeKeysHeld(list, {WXK_MENU}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list->SetCaretRow(5);
    key(list, '\\', false, true);  // the caret row alone is selected
    shown = 0;
    answer = 33911;  // toggle the row
    ASSERT_TRUE(c.press());
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(sortOffered) << "the first data column is the menu's column";
    EXPECT_GE(at.y, cell(list, 5, 2).y) << "the menu comes up below the caret row";
    EXPECT_LE(at.y, cell(list, 6, 2).y + list->RowHeight());
    EXPECT_EQ(list->GetSelectedCount(), 0) << "the toggle acted on the caret row";
  }
  // A right click still brings the menu up once, where it was clicked.
  shown = 0;
  answer = wxID_NONE;
  const wxPoint click = cell(list, 3, 3);
  wxMouseEvent up(wxEVT_RIGHT_UP);
  up.SetPosition(click);
  list->GetEventHandler()->ProcessEvent(up);
  wxContextMenuEvent fromMouse(wxEVT_CONTEXT_MENU, list->GetId(), list->ClientToScreen(click));
  list->GetEventHandler()->ProcessEvent(fromMouse);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(at, click);
  // The toolkit's own event from the keys has no position.
  wxContextMenuEvent fromKeys(wxEVT_CONTEXT_MENU, list->GetId(), wxDefaultPosition);
  list->GetEventHandler()->ProcessEvent(fromKeys);
  EXPECT_EQ(shown, 2);
  CDocList::PopupTracker() = nullptr;
}

}  // namespace
