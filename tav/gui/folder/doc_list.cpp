// The document list: columns and their saved layout, the walk to a row's
// hit, selection words, painting, keys and the mouse.
#include "tav/gui/folder/doc_list.h"

#include <wx/dcbuffer.h>
#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_hits.h"
#include "platform/ui/menus.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/folder/folder_window.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/frame/mainframe.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/folder/utf8_text.h"

namespace {

// A point counts as on a column border when it is at most 5 pixels away, since borderAt compares
// with less-than: a border at 100 takes the presses from 95 to 105.
constexpr int kBorderSlop = 6;
constexpr int kMenuList = 7002;
constexpr int kCmdRowMode = 33111, kCmdCellMode = 33112, kCmdCopy = 32802;
constexpr int kCmdSortUp = 33900, kCmdSortDown = 33901;
// 33902 + 4 * operation + target: target 0 cell, 1 row, 2 column, 3 all rows.
constexpr int kCmdSelectFirst = 33902, kCmdSelectLast = 33913;
constexpr int kHScrollLine = 10;
constexpr int kMaxDisplayWidth = 254;
constexpr const char* kEllipsis = "...";
const wxColour kNoteGrey(0xC0, 0xC0, 0xC0);
const wxColour kDottedGrey(0x80, 0x80, 0x80);

using Col = GuiDocListColumn;

std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The default branch replaces the whole word with the mask instead of combining the two; clearAll
// relies on this when it passes kAssign with mask 0 to empty a word. With word 5 and mask 4, set
// leaves 5, while clear and toggle both give 1.
int32_t applyOp(int32_t word, int operation, int32_t mask) {
  switch (operation) {
    case CDocList::kSet: return word | mask;
    case CDocList::kClear: return word & ~mask;
    case CDocList::kToggle: return word ^ mask;
    default: return mask;
  }
}

}  // namespace

// ---- Row index ----

void GuiRowIndex::clear() {
  pieces_.clear();
  size_ = 0;
  hintPiece_ = 0;
  hintStart_ = 0;
}

// Inserting at size_ takes the append branch of insert, so this needs no walk over the pieces.
void GuiRowIndex::push_back(QvrHit* hit) { insert(size_, hit); }

// Finds the piece that holds a row and the row number at which that piece starts. The walk begins
// at the piece found last, so neighbouring rows cost next to nothing; a row before that piece
// restarts at the front. With pieces of 100, 100 and 50 rows and the hint on the second, row 220
// steps once to the third (start 200), and row 30 starts over. Although const, it moves the hint,
// so even plain reads must not overlap on two threads.
bool GuiRowIndex::locate(int row, size_t& piece, int& start) const {
  if (row < 0 || row >= size_) return false;
  size_t p = hintPiece_ < pieces_.size() ? hintPiece_ : 0;
  int first = hintPiece_ < pieces_.size() ? hintStart_ : 0;
  if (row < first) {
    p = 0;
    first = 0;
  }
  while (p < pieces_.size() && row >= first + static_cast<int>(pieces_[p].size())) {
    first += static_cast<int>(pieces_[p].size());
    ++p;
  }
  if (p >= pieces_.size()) return false;
  hintPiece_ = p;
  hintStart_ = first;
  piece = p;
  start = first;
  return true;
}

// A row out of range is clamped, so it lands at the front or the end. Appending fills the last
// piece to kPiece and then opens a new one; inserting in the middle lets a piece grow to twice
// that before it is split. An insertion thus moves the hits of one piece and not those of the
// whole list.
void GuiRowIndex::insert(int row, QvrHit* hit) {
  row = std::clamp(row, 0, size_);
  size_t p = 0;
  int start = 0;
  if (row == size_) {
    if (pieces_.empty() || pieces_.back().size() >= kPiece) {
      pieces_.emplace_back();
      pieces_.back().reserve(kPiece);
    }
    p = pieces_.size() - 1;
    // size_ does not count the new hit yet, so taking off the last piece's length gives that
    // piece's first row.
    start = size_ - static_cast<int>(pieces_[p].size());
  } else {
    locate(row, p, start);
  }
  std::vector<QvrHit*>& piece = pieces_[p];
  piece.insert(piece.begin() + (row - start), hit);
  ++size_;
  // A piece grows by one hit at a time, so it is met at exactly 2 * kPiece and splits into two
  // pieces of kPiece each. The lower half keeps its index and start row, which leaves a hint on it
  // valid.
  if (piece.size() >= 2 * kPiece) {
    std::vector<QvrHit*> upper(piece.begin() + static_cast<std::ptrdiff_t>(kPiece), piece.end());
    piece.resize(kPiece);
    // This may move the pieces in memory, so the reference piece must not be used after it.
    pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(p) + 1, std::move(upper));
  }
  // Pieces after the one that grew start one row later.
  if (hintPiece_ > p) {
    hintPiece_ = p;
    hintStart_ = start;
  }
}

// Answers null for a row out of range, so an empty index gives null for row 0 and callers can
// store the result as it is.
QvrHit* GuiRowIndex::at(int row) const {
  size_t p = 0;
  int start = 0;
  if (!locate(row, p, start)) return nullptr;
  return pieces_[p][static_cast<size_t>(row - start)];
}

void GuiRowIndex::set(int row, QvrHit* hit) {
  size_t p = 0;
  int start = 0;
  if (locate(row, p, start)) pieces_[p][static_cast<size_t>(row - start)] = hit;
}

// Compares pointers from the first row on, so the cost grows with the length of the list. Answers
// -1 when the hit is not in it.
int GuiRowIndex::find(const QvrHit* hit) const {
  int row = 0;
  for (const auto& piece : pieces_) {
    for (QvrHit* h : piece) {
      if (h == hit) return row;
      ++row;
    }
  }
  return -1;
}

// Both timers send their events to the list itself; onTimer tells the scroll timer from the other
// one by this id.
constexpr int kScrollTimerId = 1;

CDocList::CDocList() : timer_(this), scrollTimer_(this, kScrollTimerId) {}

// The scope object lives until the handler has returned, so whatever an event of the list sets off
// runs inside it.
bool CDocList::ProcessEvent(wxEvent& event) {
  GuiFolderEventScope scope(window_);
  return wxWindow::ProcessEvent(event);
}

// Saving here covers a list that goes away while its folder is still open. After FolderClosing the
// folder pointer is null and saveLayout returns at once.
CDocList::~CDocList() {
  if (timer_.IsRunning()) timer_.Stop();
  if (scrollTimer_.IsRunning()) scrollTimer_.Stop();
  saveLayout();
}

bool CDocList::Create(CFolderDlg* parent, const wxRect& rect) {
  // The window and folder are stored before the base class creates the window, because an event
  // sent during creation already passes through ProcessEvent, which reads window_.
  window_ = parent;
  folder_ = parent != nullptr ? parent->Folder() : nullptr;
  rightToLeft_ = parent != nullptr && parent->RightToLeft();
  // wxWANTS_CHARS makes the arrow keys and Enter reach onKeyDown instead of being used up for
  // moving between the controls of the parent.
  if (!wxWindow::Create(parent, kGuiDocListId, rect.GetPosition(), rect.GetSize(),
                        wxBORDER_SUNKEN | wxWANTS_CHARS | wxVSCROLL | wxHSCROLL | wxFULL_REPAINT_ON_RESIZE))
    return false;
  // The list paints its own background, which wxAutoBufferedPaintDC requires; Draw must therefore
  // fill each pixel of the area, including the space below the last row.
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  // Mode 0 selects whole rows, mode 1 single cells; a preference other than 0 counts as 1.
  mode_ = GuiApp().prefs.listMode == 0 ? 0 : 1;
  // The hits a re-created list shows were handed over to the list before it.
  if (session() != nullptr && folder_ != nullptr && parent != nullptr) {
    std::lock_guard<std::mutex> lock(parent->HandOverMutex());
    handed_ = std::max(0, parent->HandedOverCount());
  }
  // No worker writes the list now: a search that re-creates the list waits
  // in its clear callback, and a sort has ended.
  if (handed_ > 0) {
    // The rows are rebuilt by walking the hit chain from its start. The selection is stored in the
    // hits, so it outlives the old list and only its count has to be taken again.
    QvrHit* h = QvrCs_GetFirstHit(session(), folder_);
    for (int i = 0; i < handed_ && h != nullptr; ++i, h = QvrCs_GetNextHit(h)) {
      rows_.push_back(h);
      if (h->programWord != 0) ++selected_;
    }
    // The chain may end before the announced count, so the count is set to the rows really found.
    handed_ = rows_.size();
    topHit_ = rows_.at(0);
  }
  Bind(wxEVT_PAINT, &CDocList::onPaint, this);
  Bind(wxEVT_SIZE, &CDocList::onSize, this);
  Bind(wxEVT_KEY_DOWN, &CDocList::onKeyDown, this);
  Bind(wxEVT_KEY_UP, &CDocList::onKeyUp, this);
  Bind(wxEVT_CHAR, &CDocList::onChar, this);
  Bind(wxEVT_LEFT_DOWN, &CDocList::onLeftDown, this);
  Bind(wxEVT_LEFT_UP, &CDocList::onLeftUp, this);
  Bind(wxEVT_MOTION, &CDocList::onMotion, this);
  Bind(wxEVT_LEFT_DCLICK, &CDocList::onLeftDClick, this);
  Bind(wxEVT_SET_FOCUS, &CDocList::onFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CDocList::onFocus, this);
  Bind(wxEVT_TIMER, &CDocList::onTimer, this);
  Bind(wxEVT_MOUSE_CAPTURE_LOST, &CDocList::onCaptureLost, this);
  Bind(wxEVT_RIGHT_UP, &CDocList::onRightUp, this);
  Bind(wxEVT_CONTEXT_MENU, &CDocList::onContextMenu, this);
  for (auto type : {wxEVT_SCROLLWIN_TOP, wxEVT_SCROLLWIN_BOTTOM, wxEVT_SCROLLWIN_LINEUP, wxEVT_SCROLLWIN_LINEDOWN,
                    wxEVT_SCROLLWIN_PAGEUP, wxEVT_SCROLLWIN_PAGEDOWN, wxEVT_SCROLLWIN_THUMBTRACK,
                    wxEVT_SCROLLWIN_THUMBRELEASE})
    Bind(type, &CDocList::onScroll, this);
  // Both bars are put into a known empty state and this is noted in bars_, so that
  // updateScrollBars can compare against it and leave out calls that change nothing.
  SetScrollbar(wxVERTICAL, 0, 0, 0);
  SetScrollbar(wxHORIZONTAL, 0, 0, 0);
  bars_ = {};
  barsSet_ = true;
  return true;
}

// Answers the hit of the row after the given one, or null past the last row handed over, which
// ends the loops over the list. The row passed must be that of hit itself: the loops call this
// first and increase their counter afterwards. With 5 rows handed over, row 4 gives null.
QvrHit* CDocList::nextHanded(QvrHit* hit, int row) const {
  return row + 1 < handed_ && hit != nullptr ? rows_.at(row + 1) : nullptr;
}

QvrHandle* CDocList::session() const { return GuiLogon().session; }

// The columns are held by the folder window when there is one, so widths and order outlive a list
// that is re-created; ownLayout_ serves a list without a window. The reference is to the live
// columns: changes take effect in place and need recomputeX afterwards.
std::vector<GuiDocListColumn>& CDocList::columns() {
  return window_ != nullptr ? window_->DocListLayout().columns : ownLayout_.columns;
}
const std::vector<GuiDocListColumn>& CDocList::columns() const {
  return window_ != nullptr ? window_->DocListLayout().columns : ownLayout_.columns;
}
GuiDocListLayout& CDocList::layout() { return window_ != nullptr ? window_->DocListLayout() : ownLayout_; }

// ---- Columns ----

void CDocList::LoadColumns() {
  const GuiClientGlobals& g = GuiGlobals();
  // The sign of the configured size is ignored, so -16 and 16 both ask for 16 pixels; 0 falls back
  // to 13.
  const int size = std::abs(g.listFontSize) > 0 ? std::abs(g.listFontSize) : 13;
  wxFont font(wxFontInfo(wxSize(0, size))
                  .FaceName(wxString::FromUTF8(g.listFontFace))
                  .Bold(g.listFontWeight >= 700)
                  .Italic(g.listFontItalic));
  if (!font.IsOk()) font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  LoadColumns(font);
}

// The number of characters a field gets: valueWidth when set, else width, held between 1 and 254.
// A valueWidth of 0 with a width of 400 gives 254. The result also goes into the saved layout's
// DORD text, so a change in this rule makes saved layouts no longer match.
int CDocList::displayWidth(int field) const {
  if (folder_ == nullptr || field < 0 || field >= folder_->fieldCount) return 1;
  const QvrCriterion& c = folder_->criteria[field];
  const int w = c.valueWidth > 0 ? c.valueWidth : c.width;
  return std::clamp(w, 1, kMaxDisplayWidth);
}

void CDocList::LoadColumns(const wxFont& font) {
  font_ = font;
  // The measured widths belong to the old font. The value -1 makes CellTextWidth test the new font
  // afresh.
  asciiAdvance_ = -1;
  textWidths_.clear();
  SetFont(font_);
  wxClientDC dc(this);
  dc.SetFont(font_);
  const int oldHeader = headerHeight_;
  rowHeight_ = std::max(1, dc.GetCharHeight());
  headerHeight_ = rowHeight_ + (mode_ == 1 ? 4 : 0);
  ellipsisWidth_ = dc.GetTextExtent(kEllipsis).x;
  // Half the width of three zeros, rounded up: 21 pixels give 11. This margin is kept on both
  // sides of a column's text.
  padding_ = (dc.GetTextExtent("000").x + 1) / 2;
  const GuiClientGlobals& g = GuiGlobals();
  char text[160];
  // This text is stored with a saved layout and compared when one is read, because widths in
  // pixels measured with another font would not fit.
  std::snprintf(text, sizeof text, "%s,%d,%d,%d,%d", g.listFontFace.c_str(), g.listFontSize, g.listFontWeight,
                g.listFontItalic ? 1 : 0, g.listFontVariable ? 1 : 0);
  savedFontText_ = text;

  GuiDocListLayout& layout = window_ != nullptr ? window_->DocListLayout() : ownLayout_;
  // Once initialised, the layout is neither read nor built again, so a list re-created in the same
  // window keeps the columns as the user left them. A saved layout that is refused in any point
  // falls back to the default columns.
  if (!layout.initialised) {
    if (!(GuiApp().prefs.saveListColumnChanges != 0 && readSavedLayout())) buildDefaultColumns(dc);
    layout.initialised = true;
  } else if (std::abs(oldHeader - headerHeight_) == 4 && !layout.columns.empty()) {
    // A mode change: the note column is as wide as the header is high.
    layout.columns[0][Col::kWidth] += headerHeight_ - oldHeader;
    recomputeX();
  }
  recalcLayout();
  Refresh();
}

// The note and the storage column come first and the fields follow in display order. A storage
// column that is not wanted gets width 0 instead of being left out, so the data columns keep the
// same indexes either way.
void CDocList::buildDefaultColumns(wxDC& dc) {
  std::vector<Col>& cols = columns();
  cols.clear();
  Col note;
  note[Col::kField] = Col::kNoteField;
  note[Col::kWidth] = note[Col::kDefaultWidth] = headerHeight_;
  cols.push_back(note);
  Col storage;
  storage[Col::kField] = Col::kStorageField;
  storage[Col::kWidth] = storage[Col::kDefaultWidth] =
      folder_ != nullptr && QvrCs_FolderShowsLocationColumn(folder_) ? headerHeight_ : 0;
  cols.push_back(storage);
  if (folder_ != nullptr) {
    for (int d = 0; d < folder_->displayCount && d < QVR_MAX_CRITERIA; ++d) {
      const int field = folder_->displayOrder[d];
      if (field < 0 || field >= folder_->fieldCount) continue;
      const QvrCriterion& crit = folder_->criteria[field];
      Col c;
      c[Col::kField] = field;
      const int header = dc.GetTextExtent(fromUtf8(QvrCs_GetFieldName(folder_, field))).x;
      // The column is sized for a run of zeros as long as the display width, which is at least 1,
      // so the first character exists and can be replaced by the decimal point.
      std::string sample(static_cast<size_t>(displayWidth(field)), '0');
      if (crit.decimal != 0) sample[0] = '.';
      const int sampleWidth = dc.GetTextExtent(sample).x;
      const int widest = std::max(header, sampleWidth);
      c[Col::kHeaderWidth] = header;
      c[Col::kSampleWidth] = sampleWidth;
      c[Col::kWidth] = c[Col::kDefaultWidth] = widest + 2 * padding_;
      c[Col::kHeaderRoom] = c[Col::kCellRoom] = widest;
      c[Col::kRightAligned] = crit.rightAlign != 0 || rightToLeft_ ? 1 : 0;
      // The narrower text is centred on the wider one.
      const int headerShift = (widest - header) / 2, cellShift = (widest - sampleWidth) / 2;
      // For right-aligned columns the offset is where the text ends, for the others where it
      // starts. With header 40, sample 100 and padding 10, the column is 120 wide and the header
      // is shifted by 30: left-aligned it starts at 40, right-aligned it ends at 80, which is the
      // same place. The cells start at 10 or end at 110.
      if (c[Col::kRightAligned] != 0) {
        c[Col::kHeaderOffset] = padding_ + widest - headerShift;
        c[Col::kCellOffset] = padding_ + widest - cellShift;
      } else {
        c[Col::kHeaderOffset] = padding_ + headerShift;
        c[Col::kCellOffset] = padding_ + cellShift;
      }
      c[Col::kDefaultHeaderOffset] = c[Col::kHeaderOffset];
      c[Col::kDefaultCellOffset] = c[Col::kCellOffset];
      cols.push_back(c);
    }
  }
  recomputeX();
}

// Column positions, text rooms and the total width all derive from the widths and the order, so
// this must run after any change to either, before something is painted or hit-tested.
void CDocList::recomputeX() {
  int x = 0;
  for (Col& c : columns()) {
    c[Col::kX] = x;
    x += c[Col::kWidth];
    // The rooms follow the width: what the offsets leave inside the column.
    if (c[Col::kField] >= 0) {
      // A right-aligned text has the space from the left padding to its end, a left-aligned one
      // from its start to the right padding. Offset 110 in a column of 120 with padding 10 leaves
      // 100, and so does a left offset of 10. Offsets beyond a narrowed column could make this
      // negative, hence the later lower bound of 0.
      const int room = c[Col::kRightAligned] != 0 ? std::min(c[Col::kCellOffset], c[Col::kWidth]) - padding_
                                                   : c[Col::kWidth] - c[Col::kCellOffset] - padding_;
      const int hroom = c[Col::kRightAligned] != 0 ? std::min(c[Col::kHeaderOffset], c[Col::kWidth]) - padding_
                                                    : c[Col::kWidth] - c[Col::kHeaderOffset] - padding_;
      c[Col::kCellRoom] = std::max(0, room);
      c[Col::kHeaderRoom] = std::max(0, hroom);
    }
  }
  totalWidth_ = x;
}

std::string CDocList::layoutKey() const {
  const std::string server = GuiLogon().serverName;
  const char* folder = folder_ != nullptr ? QvrCs_GetFolderName(folder_) : "";
  // Names are joined into a settings key: a separator inside one would reach another key.
  auto clean = [](std::string s) {
    // A server named A\B becomes A_B, so the key keeps exactly one level for the server and one
    // for the folder.
    std::replace(s.begin(), s.end(), '\\', '_');
    return s;
  };
  return "DocListCols\\" + clean(server) + "\\" + clean(folder != nullptr ? folder : "");
}

// Takes a saved layout completely or not at all. Font, field list and each column must pass before
// the live columns are replaced, so a false answer leaves them untouched and the caller can build
// the defaults.
bool CDocList::readSavedLayout() {
  if (folder_ == nullptr) return false;
  const std::string key = layoutKey();
  std::optional<std::string> font = GuiReadProfileText(key.c_str(), "FONT", false);
  if (!font || *font != savedFontText_) return false;
  std::optional<std::string> order = GuiReadProfileText(key.c_str(), "DORD", false);
  if (!order) return false;
  // The expected text holds the field count, then width and name of each display field. Two fields
  // of 10 and 8 characters named Name and Date give 2\10,Name\8,Date. A field added, renamed,
  // resized or moved in the folder thus voids the saved layout.
  std::string expect = std::to_string(folder_->displayCount);
  for (int d = 0; d < folder_->displayCount; ++d) {
    const int field = folder_->displayOrder[d];
    expect += "\\" + std::to_string(displayWidth(field)) + "," + QvrCs_GetFieldName(folder_, field);
  }
  if (*order != expect) return false;
  std::vector<Col> cols;
  const int count = 2 + folder_->displayCount;
  std::set<int> fields;
  for (int i = 0; i < count; ++i) {
    std::optional<std::string> value = GuiReadProfileText(key.c_str(), ("COL" + std::to_string(i)).c_str(), false);
    if (!value) return false;
    Col c;
    int n = 0;
    const char* p = value->c_str();
    // Reads comma-separated numbers until kSavedWords of them are taken. Text that is no number, a
    // value beyond 100000 in either direction or another separator refuses the whole layout.
    while (*p != '\0' && n < Col::kSavedWords) {
      char* end = nullptr;
      const long v = std::strtol(p, &end, 10);
      if (end == p || v < -100000 || v > 100000) return false;
      c.w[static_cast<size_t>(n++)] = static_cast<int>(v);
      p = end;
      if (*p == ',') ++p;
      else if (*p != '\0') return false;
    }
    // Too few numbers fail the count, and too many leave text behind the last one.
    if (n != Col::kSavedWords || *p != '\0') return false;
    // A saved column must name a column of this folder, once, with sane sizes.
    const int field = c[Col::kField];
    const bool known = field == Col::kNoteField || field == Col::kStorageField ||
                       std::find(folder_->displayOrder, folder_->displayOrder + folder_->displayCount, field) !=
                           folder_->displayOrder + folder_->displayCount;
    // The insertion into the set fails for a field that was seen before, so two saved columns
    // cannot show the same field.
    if (!known || !fields.insert(field).second || c[Col::kWidth] < 0) return false;
    c[Col::kRightAligned] = c[Col::kRightAligned] != 0 ? 1 : 0;
    cols.push_back(c);
  }
  columns() = std::move(cols);
  recomputeX();
  return true;
}

// Saving must come first, since saveLayout needs the folder for its key and its fields. With the
// folder pointer cleared, the destructor does not save a second time.
void CDocList::FolderClosing() {
  saveLayout();
  orderChanged_ = widthsChanged_ = false;
  folder_ = nullptr;
}

// Writes nothing unless the preference is on, the user has changed the layout and the folder is
// still there.
void CDocList::saveLayout() {
  if (GuiApp().prefs.saveListColumnChanges == 0 || !LayoutChanged() || folder_ == nullptr) return;
  const std::string key = layoutKey();
  std::vector<std::pair<std::string, std::string>> values;
  values.emplace_back("FONT", savedFontText_);
  // This text has to be built exactly as readSavedLayout builds its expected one; a difference in
  // a single character makes each saved layout unreadable.
  std::string order = std::to_string(folder_->displayCount);
  for (int d = 0; d < folder_->displayCount; ++d) {
    const int field = folder_->displayOrder[d];
    order += "\\" + std::to_string(displayWidth(field)) + "," + QvrCs_GetFieldName(folder_, field);
  }
  values.emplace_back("DORD", order);
  const std::vector<Col>& cols = columns();
  for (size_t i = 0; i < cols.size(); ++i) {
    std::string value;
    for (int k = 0; k < Col::kSavedWords; ++k) {
      int v = cols[i].w[static_cast<size_t>(k)];
      if (k == Col::kRightAligned) v = v != 0 ? 1 : 0;
      // The width that fills a right-to-left window is not the user's.
      if (k == Col::kWidth && layout().widened != 0 && cols[i][Col::kField] == layout().widenedField)
        v = std::max(0, v - layout().widened);
      if (k > 0) value += ',';
      value += std::to_string(v);
    }
    values.emplace_back("COL" + std::to_string(i), value);
  }
  GuiReplaceProfileSection(key.c_str(), values, false);
}

// Answers a position in window coordinates, so it is negative for a column scrolled off to the
// left. An index out of range gives the right end of the last column.
int CDocList::ColumnLeft(int column) const {
  const std::vector<Col>& cols = columns();
  if (column < 0 || column >= static_cast<int>(cols.size())) return totalWidth_ - hpos_;
  return cols[static_cast<size_t>(column)][Col::kX] - hpos_;
}

// The right edge belongs to the next column, so a column of width 0 is never found. Left or right
// of the columns the answer is -1.
int CDocList::ColumnAt(int x) const {
  const std::vector<Col>& cols = columns();
  const int lx = x + hpos_;
  for (size_t i = 0; i < cols.size(); ++i)
    if (lx >= cols[i][Col::kX] && lx < cols[i][Col::kX] + cols[i][Col::kWidth]) return static_cast<int>(i);
  return -1;
}

// The first match wins. A column of width 0 ends where the one before it ends, so the border found
// there belongs to the visible neighbour on its left.
int CDocList::borderAt(int x) const {
  const std::vector<Col>& cols = columns();
  const int lx = x + hpos_;
  for (size_t i = 0; i < cols.size(); ++i) {
    const int right = cols[i][Col::kX] + cols[i][Col::kWidth];
    if (std::abs(lx - right) < kBorderSlop) return static_cast<int>(i);
  }
  return -1;
}

void CDocList::ResizeColumn(int column, int width) {
  std::vector<Col>& cols = columns();
  if (column < 0 || column >= static_cast<int>(cols.size())) return;
  // The extra width that fills a right-to-left window is taken off first, so the new width is
  // applied to the column's own one; recalcLayout fills the window again.
  unwiden();
  Col& c = cols[static_cast<size_t>(column)];
  // Never narrower than what keeps the text offsets inside the column.
  int least = 0;
  if (c[Col::kField] >= 0) {
    // Right-aligned offsets mark where a text ends, so the column may end there too; left-aligned
    // ones mark where it starts and need one more pixel. Offsets 80 and 110 give at least 110 when
    // right-aligned, offsets 40 and 10 at least 41 when left-aligned. The icon columns have no
    // such limit and can shrink to 0.
    least = c[Col::kRightAligned] != 0 ? std::max(c[Col::kHeaderOffset], c[Col::kCellOffset])
                                       : std::max(c[Col::kHeaderOffset], c[Col::kCellOffset]) + 1;
  }
  c[Col::kWidth] = std::max(width, least);
  widthsChanged_ = true;
  recomputeX();
  recalcLayout();
  Refresh();
}

void CDocList::MoveColumn(int from, int to, bool after) {
  std::vector<Col>& cols = columns();
  const int n = static_cast<int>(cols.size());
  // The icon columns neither move nor serve as a target, so the data columns stay behind them.
  if (from < kFirstDataColumn || from >= n || to < kFirstDataColumn || to >= n || from == to) return;
  unwiden();
  Col moved = cols[static_cast<size_t>(from)];
  cols.erase(cols.begin() + from);
  // Removing the column shifts those to its right down by one. Moving 2 after 5: the target
  // becomes 4, after makes it 5, and the column ends up at index 5. Without after it would go in
  // at 4, just before the target.
  if (to > from) --to;
  if (after) ++to;
  cols.insert(cols.begin() + to, moved);
  recomputeX();
  // Selection bits stand for column positions, not for fields. Kept across a move, they would mark
  // the cells of other columns.
  clearAll();
  orderChanged_ = true;
  recalcLayout();
  Refresh();
}

// ---- Layout and scrolling ----

void CDocList::unwiden() {
  GuiDocListLayout& l = layout();
  if (l.widened == 0) return;
  for (Col& c : l.columns) {
    // The widened column is looked up by its field because its index may have changed since.
    if (c[Col::kField] == l.widenedField) {
      c[Col::kWidth] = std::max(0, c[Col::kWidth] - l.widened);
      break;
    }
  }
  l.widened = 0;
  recomputeX();
}

void CDocList::fillClientWidth(int clientWidth) {
  // The extra width is worked out afresh each time, from the columns' own widths. Without this
  // step a window that shrinks would keep the old filler and show a needless scroll bar.
  unwiden();
  // The toolkit mirrors the window, so the icon columns already sit at the
  // right edge; the last data column is the leftmost one on screen and takes
  // up the rest of the width, leaving no gap beside it.
  GuiDocListLayout& l = layout();
  // A client width of 800 with columns of 500 in total adds 300 to the last data column. When the
  // columns already fill the window nothing is added, and it scrolls sideways instead.
  const int gap = clientWidth - totalWidth_;
  if (gap <= 0) return;
  for (auto c = l.columns.rbegin(); c != l.columns.rend(); ++c) {
    if ((*c)[Col::kField] < 0) continue;
    (*c)[Col::kWidth] += gap;
    l.widened = gap;
    l.widenedField = (*c)[Col::kField];
    recomputeX();
    return;
  }
}

// The filling comes first because it changes totalWidth_, from which the horizontal range follows.
// maxTop_ is set before SetTopRow, which checks its argument against it. A client height of 420
// with a header of 20 and rows of 16 holds 25 rows, so 100 hits give a maxTop_ of 75.
void CDocList::recalcLayout() {
  const wxSize client = GetClientSize();
  if (rightToLeft_) fillClientWidth(client.x);
  hmax_ = std::max(0, totalWidth_ - client.x);
  rowsPerPage_ = rowHeight_ > 0 ? std::max(0, (client.y - headerHeight_) / rowHeight_) : 0;
  maxTop_ = std::max(0, handed_ - rowsPerPage_);
  if (top_ > maxTop_) SetTopRow(maxTop_);
  hpos_ = std::clamp(hpos_, 0, hmax_);
  updateScrollBars();
}

void CDocList::updateScrollBars() {
  // Setting a bar lays the window out again and repaints all of it: a burst
  // of hits that leaves the bars as they were sets nothing.
  const wxSize client = GetClientSize();
  const std::array<int, 6> bars = hmax_ > 0 ? std::array<int, 6>{hpos_, client.x, totalWidth_, 0, 0, 0}
                                            : std::array<int, 6>{};
  std::array<int, 6> now = bars;
  if (maxTop_ > 0) {
    // The vertical bar works in percent, not in rows: a range of 101 with a thumb of 1 allows the
    // positions 0 to 100. Row 50 of a maxTop_ of 200 stands at 25, and onScroll turns 25 back into
    // row 50.
    now[3] = top_ * 100 / maxTop_;
    now[4] = 1;
    now[5] = 101;
  }
  if (barsSet_ && now == bars_) return;
  bars_ = now;
  barsSet_ = true;
  SetScrollbar(wxHORIZONTAL, now[0], now[1], now[2]);
  SetScrollbar(wxVERTICAL, now[3], now[4], now[5]);
}

void CDocList::onSize(wxSizeEvent& event) {
  // Trimming comes before the layout so that the rows per page are counted on the final height.
  trimHeight();
  recalcLayout();
  Refresh();
  event.Skip();
}

void CDocList::trimHeight() {
  // The list shows whole rows only: a part row at the bottom is cut off.
  if (rowHeight_ <= 0 || trimming_) return;
  // A client height of 430 with a header of 20 and rows of 16 leaves 410, which is 25 rows and 10
  // pixels over, so the window gets 10 pixels shorter. A list that would not keep its header and
  // one row is left as it is.
  const int extra = (GetClientSize().y - headerHeight_) % rowHeight_;
  if (extra <= 0 || GetClientSize().y - extra < headerHeight_ + rowHeight_) return;
  // SetSize can send a size event that comes back here before it returns; the flag stops that
  // inner call.
  trimming_ = true;
  SetSize(GetSize().x, GetSize().y - extra);
  trimming_ = false;
}

// Accepts -1 for the last possible top row. A row out of range changes nothing and answers -1, so
// callers that compute a row clamp it first.
int CDocList::SetTopRow(int row) {
  if (row == -1) row = maxTop_;
  if (row < 0 || (row > maxTop_ && row != 0)) return -1;
  // Without a top hit the work is done even for an unchanged row, because the hit still has to be
  // fetched.
  if (row == top_ && topHit_ != nullptr) return 0;
  QvrHit* hit = GetHitAt(row);
  top_ = row;
  topHit_ = hit;
  updateScrollBars();
  Refresh();
  return 0;
}

// Scrolls no further than needed. With top row 10 and 20 rows per page, row 35 makes 16 the top
// row, so that 35 becomes the last full row.
void CDocList::ensureVisible(int row) {
  if (row < top_) SetTopRow(row);
  else if (rowsPerPage_ > 0 && row >= top_ + rowsPerPage_) SetTopRow(std::min(maxTop_, row - rowsPerPage_ + 1));
}

void CDocList::onScroll(wxScrollWinEvent& event) {
  const auto type = event.GetEventType();
  if (event.GetOrientation() == wxVERTICAL) {
    int row = top_;
    // A page step moves by half a page, so half of the rows seen before stay in view. It is at
    // least 1, which keeps the step working in a very low window.
    const int half = std::max(1, rowsPerPage_ / 2);
    if (type == wxEVT_SCROLLWIN_LINEUP) row -= 1;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN) row += 1;
    else if (type == wxEVT_SCROLLWIN_PAGEUP) row -= half;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN) row += half;
    else if (type == wxEVT_SCROLLWIN_TOP) row = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM) row = maxTop_;
    else row = maxTop_ * std::clamp(event.GetPosition(), 0, 100) / 100;
    SetTopRow(std::clamp(row, 0, maxTop_));
  } else {
    int pos = hpos_;
    const int half = std::max(1, GetClientSize().x / 2);
    if (type == wxEVT_SCROLLWIN_LINEUP) pos -= kHScrollLine;
    else if (type == wxEVT_SCROLLWIN_LINEDOWN) pos += kHScrollLine;
    else if (type == wxEVT_SCROLLWIN_PAGEUP) pos -= half;
    else if (type == wxEVT_SCROLLWIN_PAGEDOWN) pos += half;
    else if (type == wxEVT_SCROLLWIN_TOP) pos = 0;
    else if (type == wxEVT_SCROLLWIN_BOTTOM) pos = hmax_;
    else pos = event.GetPosition();
    hpos_ = std::clamp(pos, 0, hmax_);
    updateScrollBars();
    Refresh();
  }
}

// ---- Rows and hits ----

bool CDocList::HitsHandedOver(int count) {
  // The count is the total handed over so far, not the number of new hits; 0 or less empties the
  // list. The answer is the one from ResetRows: true when the list should be re-created because
  // its horizontal bar is no longer needed.
  if (count <= 0) {
    // ResetRows must run while handed_ still has its old value, from which it tells whether rows
    // were on the screen and need a repaint.
    const bool recreate = ResetRows();
    rows_.clear();
    handed_ = 0;
    held_ = false;
    return recreate;
  }
  // While the rows are held, and when the count brings nothing new, the call has no effect; rows
  // are never taken away by a smaller positive count.
  if (held_ || count <= handed_) return false;
  const int firstRow = handed_;
  // Continues from the hit of the last row instead of walking the chain from its start, so a burst
  // costs only its own length.
  QvrHit* h = handed_ == 0 ? QvrCs_GetFirstHit(session(), folder_) : QvrCs_GetNextHit(rows_.at(handed_ - 1));
  for (int i = handed_; i < count && h != nullptr; ++i, h = QvrCs_GetNextHit(h)) rows_.push_back(h);
  handed_ = rows_.size();
  if (handed_ > firstRow) OnHitsAdded(rows_.at(firstRow), firstRow);
  return false;
}

// Places one hit at a given row, moving the later ones down. It neither lays out nor repaints;
// OnHitsAdded does that. A hit inserted at or above the top row shifts what the top row shows, so
// the top hit is read again.
void CDocList::HitHandedOver(QvrHit* hit, int row) {
  if (hit == nullptr) return;
  if (held_) {
    // The search cleared nothing, yet hands over: the held rows are its list.
    held_ = false;
  }
  row = std::clamp(row, 0, rows_.size());
  rows_.insert(row, hit);
  handed_ = rows_.size();
  if (row <= top_) topHit_ = rows_.at(top_);
}

// Holding sets handed_ to 0 but keeps rows_. The row access, painting and selection code is
// bounded by handed_, so the list behaves as empty until it is let go and the same rows come back.
void CDocList::HoldRows(bool hold) {
  if (hold == held_) return;
  const int shown = handed_;
  held_ = hold;
  handed_ = hold ? 0 : rows_.size();
  if (!hold) topHit_ = rows_.at(top_);
  // An empty list held or let go looks the same.
  if (handed_ != shown) Refresh();
}

void CDocList::OnHitsAdded(QvrHit* first, int firstRow) {
  // In an empty list both rows are 0, so the first hit that arrives becomes the top hit here.
  if (firstRow == top_) topHit_ = first;
  recalcLayout();
  if (!rowVisible(firstRow)) return;
  // One repaint for the burst: from its first row to the last visible one,
  // and none while one that covers them waits to be painted.
  const int last = std::min(handed_ - 1, top_ + rowsPerPage_);
  // The last row may be one past the full page, which covers a part row at the bottom. With top
  // row 0, 20 rows per page and 100 hits, a burst from row 5 repaints the rows 5 to 20.
  const wxRect rows(0, headerHeight_ + (firstRow - top_) * rowHeight_, GetClientSize().x,
                    (last - firstRow + 1) * rowHeight_);
  if (rows.IsEmpty() || (!pendingRows_.IsEmpty() && pendingRows_.Contains(rows))) return;
  pendingRows_ = pendingRows_.IsEmpty() ? rows : pendingRows_.Union(rows);
  ++rowRepaints_;
  RefreshRect(rows);
}

// Answers true when a horizontal bar was shown and the columns now fit without one. It then
// returns before the counters are reset and without a repaint.
bool CDocList::ResetRows() {
  topHit_ = nullptr;
  const bool hadHBar = hmax_ > 0;
  // This is read before the bar state is zeroed below, because a vertical bar alone also counts as
  // something to repaint.
  const bool shown = ShowsRowsOrBar();
  // Setting a bar repaints the whole list, even to the values it had.
  if (!barsSet_ || bars_[3] != 0 || bars_[4] != 0 || bars_[5] != 0) SetScrollbar(wxVERTICAL, 0, 0, 0);
  bars_[3] = bars_[4] = bars_[5] = 0;
  hmax_ = std::max(0, totalWidth_ - GetClientSize().x);
  if (hadHBar && hmax_ <= 0) return true;
  top_ = maxTop_ = caret_ = selected_ = 0;
  ranging_ = false;
  if (shown) Refresh();
  return false;
}

bool CDocList::ShowsRowsOrBar() const { return handed_ > 0 || bars_[5] != 0; }

// The bound is handed_ and not the length of rows_, so held rows cannot be reached through here.
QvrHit* CDocList::GetHitAt(int row) {
  if (row < 0 || row >= handed_) return nullptr;
  return rows_.at(row);
}

int CDocList::RowOfHit(const QvrHit* hit) {
  if (handed_ == 0 || hit == nullptr) return -1;
  const int row = rows_.find(hit);
  return row < handed_ ? row : -1;
}

// Puts a new hit into a row and leaves the row unselected, whatever the hit's word was. The count
// is kept from going below 0.
void CDocList::RowUpdated(int row, QvrHit* hit) {
  if (row < 0 || row >= handed_ || hit == nullptr) return;
  rows_.set(row, hit);
  if (row == top_) topHit_ = hit;
  if (hit->programWord != 0) --selected_;
  hit->programWord = 0;
  selected_ = std::max(0, selected_);
  RepaintRow(row);
}

// Includes the row just past the full page, since part of it may show. Row -1 is never visible.
bool CDocList::rowVisible(int row) const { return row >= top_ && row <= top_ + rowsPerPage_; }

// Answers -1 for the header. Below the last hit the result is a row that does not exist, so
// callers compare it with handed_. With header 20, row height 16 and top row 10, y 60 is row 12.
int CDocList::rowAt(int y) const {
  if (y < headerHeight_ || rowHeight_ <= 0) return -1;
  return top_ + (y - headerHeight_) / rowHeight_;
}

void CDocList::RepaintRow(int row) {
  if (!rowVisible(row)) return;
  ++rowRepaints_;
  RefreshRect(wxRect(0, headerHeight_ + (row - top_) * rowHeight_, GetClientSize().x, rowHeight_));
}

// ---- Selection words ----

int32_t CDocList::ColumnMask(int column) const {
  // Each data column has one bit, counted from the top: column 5 is 0x04000000 and column 31 is 1.
  // A 32-bit word has no bit for later columns, so they select the whole row, as do the icon
  // columns and row mode.
  if (mode_ == 0 || column < kFirstDataColumn || column > 31) return kWholeRow;
  return static_cast<int32_t>(0x80000000u >> column);
}

void CDocList::applyWord(QvrHit* hit, int operation, int32_t mask) {
  const int32_t before = hit->programWord;
  hit->programWord = applyOp(before, operation, mask);
  // selected_ counts the hits whose word is not 0, so it changes only when a word becomes 0 or
  // stops being 0. Selecting a second cell of a row leaves it alone. Writing a word without this
  // step would put the count out of step.
  if ((before != 0) != (hit->programWord != 0)) selected_ += hit->programWord != 0 ? 1 : -1;
}

// Row -1 stands for all rows. Rows whose word does not change are not repainted. Answers -1 when
// the row does not exist, so a computed row must be checked for -1 before it is passed on.
int CDocList::SetRowSelection(int row, int operation, int32_t mask) {
  if (row == -1) {
    int r = 0;
    for (QvrHit* h = GetHitAt(0); h != nullptr && r < handed_; h = nextHanded(h, r), ++r) {
      const int32_t before = h->programWord;
      applyWord(h, operation, mask);
      if (before != h->programWord) RepaintRow(r);
    }
    return 0;
  }
  QvrHit* hit = GetHitAt(row);
  if (hit == nullptr) return -1;
  const int32_t before = hit->programWord;
  applyWord(hit, operation, mask);
  if (before != hit->programWord) RepaintRow(row);
  return 0;
}

int CDocList::SetRowSelectionWithKeys(int row, int operation, int column) {
  return SetRowSelection(row, operation, ColumnMask(column));
}

int CDocList::IsRowSelected(int row) {
  QvrHit* hit = GetHitAt(row);
  if (hit == nullptr) return -1;
  return hit->programWord != 0 ? 1 : 0;
}

int32_t CDocList::SelectionWord(int row) {
  QvrHit* hit = GetHitAt(row);
  return hit != nullptr ? hit->programWord : 0;
}

// A negative max means no limit; 0 gives an empty list.
std::vector<int> CDocList::GetSelectedRows(int max) {
  std::vector<int> rows;
  int r = 0;
  for (QvrHit* h = GetHitAt(0); h != nullptr && r < handed_; h = nextHanded(h, r), ++r) {
    if (max >= 0 && static_cast<int>(rows.size()) >= max) break;
    if (h->programWord != 0) rows.push_back(r);
  }
  return rows;
}

void CDocList::SelectRow(int row, bool select) {
  if (SetRowSelection(row, select ? kSet : kClear, kWholeRow) == 0) SetCaretRow(row == -1 ? 0 : row);
}

void CDocList::SelectHit(QvrHit* hit, bool select) {
  const int row = RowOfHit(hit);
  if (row >= 0) SelectRow(row, select);
}

void CDocList::clearAll() {
  // Nothing selected means no walk over the hits, which matters because each plain click and caret
  // move calls this.
  if (selected_ > 0 || ranging_) SetRowSelection(-1, kAssign, 0);
  selected_ = 0;
}

void CDocList::SetCaretRow(int row) {
  if (handed_ == 0) {
    caret_ = 0;
    return;
  }
  row = std::clamp(row, 0, handed_ - 1);
  if (row == caret_) return;
  // The old row is repainted as well, to remove its focus rectangle.
  RepaintRow(caret_);
  caret_ = row;
  RepaintRow(caret_);
}

// Takes a copy of each row's selection word before the range changes it. extendRangeSelection
// works from this copy, so the selection must be in its starting state (cleared or toggled) when
// this is called.
void CDocList::beginRangeSelection(int anchor, int operation, int32_t mask) {
  ranging_ = true;
  anchor_ = extent_ = anchor;
  rangeOp_ = operation;
  rangeMask_ = mask;
  reversePaint_ = false;
  savedWords_.assign(static_cast<size_t>(handed_), 0);
  int r = 0;
  for (QvrHit* h = GetHitAt(0); h != nullptr && r < handed_; h = nextHanded(h, r), ++r)
    savedWords_[static_cast<size_t>(r)] = h->programWord;
}

void CDocList::extendRangeSelection(int extent, int32_t mask) {
  if (!ranging_ || handed_ == 0) return;
  extent = std::clamp(extent, 0, handed_ - 1);
  // The walk covers the old and the new range together. With anchor 10, the range so far to 15 and
  // the new end 12, rows 10 to 12 get the operation and rows 13 to 15 get their saved words back.
  // The outcome depends on the end reached, not on the way there.
  const int low = std::min({anchor_, extent_, extent}), high = std::max({anchor_, extent_, extent});
  const int from = std::min(anchor_, extent), to = std::max(anchor_, extent);
  QvrHit* hit = GetHitAt(low);
  for (int r = low; r <= high && hit != nullptr; hit = nextHanded(hit, r), ++r) {
    // Hits that arrived after the copy was taken have no saved word and count as unselected.
    const int32_t saved = r < static_cast<int>(savedWords_.size()) ? savedWords_[static_cast<size_t>(r)] : 0;
    const int32_t word = r >= from && r <= to ? applyOp(saved, rangeOp_, mask) : saved;
    if (word != hit->programWord) {
      if ((word != 0) != (hit->programWord != 0)) selected_ += word != 0 ? 1 : -1;
      hit->programWord = word;
      RepaintRow(r);
    }
  }
  rangeMask_ = mask;
  reversePaint_ = extent < anchor_;
  extent_ = extent;
}

void CDocList::endRangeSelection() {
  ranging_ = false;
  savedWords_.clear();
  // Clearing keeps the memory; this gives back a copy that is as long as the hit list.
  savedWords_.shrink_to_fit();
}

// Joins the bits of the columns between two indexes, in either order: 3 and 5 give 0x1C000000. One
// icon column in between turns the whole range into full rows.
int32_t CDocList::rangeMask(int columnA, int columnB) const {
  if (mode_ == 0) return kWholeRow;
  int32_t mask = 0;
  for (int c = std::min(columnA, columnB); c <= std::max(columnA, columnB); ++c) {
    const int32_t m = ColumnMask(c);
    if (m == kWholeRow) return kWholeRow;
    mask |= m;
  }
  return mask;
}

// ---- Keys ----

void CDocList::moveCaret(int row, bool shift) {
  if (handed_ == 0) return;
  row = std::clamp(row, 0, handed_ - 1);
  if (shift) {
    if (!ranging_) {
      // The caret row's state is read before clearAll wipes it. It decides whether the range
      // selects or clears for as long as Shift stays down; later moves merely extend it from the
      // same anchor.
      const bool state = IsRowSelected(caret_) == 1;
      clearAll();
      beginRangeSelection(caret_, state ? kSet : kClear, kWholeRow);
    }
    SetCaretRow(row);
    ensureVisible(row);
    extendRangeSelection(row, rangeMask_);
    return;
  }
  SetCaretRow(row);
  ensureVisible(row);
  // In add mode the caret moves alone and the selection stays, so that Space can add rows one by
  // one.
  if (!addMode_) {
    clearAll();
    SetRowSelection(row, kSet, kWholeRow);
  }
}

void CDocList::letterSearch(wxChar character) {
  if (handed_ == 0) return;
  // The first data column that shows, else the first data column.
  const std::vector<Col>& cols = columns();
  int field = -1;
  const int client = GetClientSize().x;
  for (size_t i = kFirstDataColumn; i < cols.size() && field < 0; ++i) {
    const int left = cols[i][Col::kX] - hpos_;
    if (cols[i][Col::kWidth] > 0 && left + cols[i][Col::kWidth] > 0 && left < client) field = cols[i][Col::kField];
  }
  if (field < 0 && cols.size() > kFirstDataColumn) field = cols[kFirstDataColumn][Col::kField];
  if (field < 0) return;
  const wxString key = wxString(character).Upper();
  // Starts below the caret and wraps round, trying the caret row last. With 5 rows and the caret
  // on 3 the order is 4, 0, 1, 2, 3, so the same key pressed again goes on to the next match.
  for (int step = 1; step <= handed_; ++step) {
    const int row = (caret_ + step) % handed_;
    if (fromUtf8(GetCellText(row, field).c_str()).StartsWith(key)) {
      clearAll();
      SetRowSelection(row, kSet, kWholeRow);
      SetCaretRow(row);
      ensureVisible(row);
      return;
    }
  }
}

// A key handled here returns without Skip and goes no further; the others reach the toolkit
// through the Skip at the end.
void CDocList::onKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  const bool shift = event.ShiftDown(), ctrl = event.ControlDown();
  switch (key) {
    case WXK_SHIFT:
    case WXK_CONTROL: return;
    case WXK_SPACE: SetRowSelection(caret_, kSet, kWholeRow); return;
    // Enter is the window's, as in its other controls: the list made View
    // the default button when it took the focus.
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
      if (window_ != nullptr && !ctrl) window_->PressDefaultButton();
      return;
    case WXK_UP: moveCaret(caret_ - 1, shift); return;
    case WXK_DOWN: moveCaret(caret_ + 1, shift); return;
    case WXK_PAGEUP: {
      // The caret row becomes the last one of the new page and the caret goes to its top. With
      // caret 40 and 20 rows per page, the top row and the caret both become 21.
      const int top = std::max(0, caret_ - rowsPerPage_ + 1);
      SetTopRow(std::min(top, maxTop_));
      moveCaret(top_, shift);
      return;
    }
    case WXK_PAGEDOWN: {
      // The reverse of Page Up: the caret row becomes the top row and the caret goes to the last
      // full row, so from 21 it reaches 40. Near the end the top row stops at maxTop_ and the
      // caret at the last hit.
      SetTopRow(std::min(caret_, maxTop_));
      moveCaret(std::min(handed_ - 1, top_ + std::max(1, rowsPerPage_) - 1), shift);
      return;
    }
    case WXK_HOME: moveCaret(0, shift); return;
    case WXK_END: moveCaret(handed_ - 1, shift); return;
    case WXK_LEFT:
    case WXK_RIGHT:
      hpos_ = std::clamp(hpos_ + (key == WXK_LEFT ? -kHScrollLine : kHScrollLine), 0, hmax_);
      updateScrollBars();
      Refresh();
      return;
    case WXK_F8:
      if (shift) addMode_ = !addMode_;
      return;
    case WXK_MENU:
    case WXK_WINDOWS_MENU: ContextMenuFromKeys(); return;
    case WXK_F10:
      if (shift && !ctrl) {
        ContextMenuFromKeys();
        return;
      }
      break;
    default: break;
  }
  if (ctrl && key == '/') {
    SetRowSelection(-1, kSet, kWholeRow);
    return;
  }
  if (ctrl && key == '\\') {
    clearAll();
    SetRowSelection(caret_, kSet, kWholeRow);
    return;
  }
  // Alt and a letter is an access key of the window, not a row's letter.
  if (!ctrl && !event.AltDown() && ((key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))) {
    letterSearch(static_cast<wxChar>(key));
    return;
  }
  event.Skip();
}

void CDocList::onKeyUp(wxKeyEvent& event) {
  // Letting go of Shift ends the range, so the next Shift move starts from a new anchor. During a
  // mouse drag the range is the mouse's and must stay.
  if (event.GetKeyCode() == WXK_SHIFT && !mouseDown_) endRangeSelection();
  event.Skip();
}

// ---- Mouse ----

bool& CDocList::OneRowClicks() {
  // One setting shared by all lists. When on, a click selects one row or cell and ends there: no
  // capture, range or drag, and Shift and Ctrl are ignored.
  static bool oneRow = false;
  return oneRow;
}

void CDocList::onLeftDown(wxMouseEvent& event) {
  SetFocus();
  const wxPoint at = event.GetPosition();
  lastMouse_ = at;
  cellTimer_ = false;
  if (at.y < headerHeight_) {
    const int border = rightToLeft_ ? -1 : borderAt(at.x);
    if (border >= 0) {
      resizing_ = border;
      // Remembers how far from the border the press was, so the border does not jump to the mouse.
      // Pressed at 197 for a border at 200, it is 3; released at 247 with the column starting at
      // 100, the width is 150.
      resizeOffset_ = ColumnLeft(border) + columns()[static_cast<size_t>(border)][Col::kWidth] - at.x;
      sizingX_ = at.x;
      if (!HasCapture()) CaptureMouse();
      return;
    }
    if (mode_ == 0) return;
    const int column = ColumnAt(at.x);
    if (column < 0 || handed_ == 0) return;
    const int32_t mask = ColumnMask(column);
    // Ctrl toggles the column's bit in each row and keeps the rest of the selection; a plain press
    // replaces the selection with this column.
    if (event.ControlDown()) SetRowSelection(-1, kToggle, mask);
    else {
      clearAll();
      SetRowSelection(-1, kSet, mask);
    }
    pressedColumn_ = column;
    if (column >= kFirstDataColumn) {
      // The column can be moved once the button has been held for the timer's time; a shorter
      // click just selects.
      timerColumn_ = column;
      timer_.StartOnce(kSelectTimerMs);
    }
    if (!HasCapture()) CaptureMouse();
    mouseDown_ = true;
    Refresh();
    return;
  }
  const int row = rowAt(at.y);
  if (row < 0 || row >= handed_) return;
  const int column = mode_ == 0 ? 0 : ColumnAt(at.x);
  if (column < 0) return;
  const int32_t mask = ColumnMask(column);
  if (OneRowClicks()) {
    clearAll();
    SetRowSelection(row, kSet, mask);
    SetCaretRow(row);
    Refresh();
    return;
  }
  if (!HasCapture()) CaptureMouse();
  mouseDown_ = true;
  anchorColumn_ = column;
  if (event.ShiftDown()) {
    const int caret = caret_;
    clearAll();
    // The range starts at the caret row, not at the clicked one, and its copy is taken after the
    // clearing, so rows outside the range end up unselected.
    beginRangeSelection(caret, kSet, mask);
    extendRangeSelection(row, mask);
  } else if (event.ControlDown()) {
    SetRowSelection(row, kToggle, mask);
    // A Ctrl drag goes on with what the press did: if the toggle selected the row, the rows
    // dragged over are selected too, otherwise they are cleared.
    beginRangeSelection(row, (SelectionWord(row) & mask) != 0 ? kSet : kClear, mask);
  } else {
    clearAll();
    SetRowSelection(row, kSet, mask);
    beginRangeSelection(row, kSet, mask);
  }
  // The caret moves last because a Shift click needs the old caret as its anchor.
  SetCaretRow(row);
  // Held on a data cell, the press turns into a drag of its values.
  if (mode_ == 1 && column >= kFirstDataColumn) {
    timerColumn_ = column;
    // The one-shot timer serves header presses and cell presses; this flag tells onTimer which of
    // the two it is.
    cellTimer_ = true;
    timer_.StartOnce(kSelectTimerMs);
  }
  Refresh();
}

void CDocList::onMotion(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  if (!event.LeftIsDown()) {
    // Near a column border in the header the sizing cursor tells that a
    // press resizes (not in right-to-left windows, which do not resize).
    const bool over = !rightToLeft_ && at.y >= 0 && at.y < headerHeight_ && borderAt(at.x) >= 0;
    // The cursor is set when the state changes, not on each move of the mouse.
    if (over != overBorder_) {
      overBorder_ = over;
      SetCursor(over ? wxCursor(wxCURSOR_SIZEWE) : wxNullCursor);
    }
    return;
  }
  lastMouse_ = at;
  if (dragColumn_ >= 0) return;
  if (resizing_ >= 0) {
    // While sizing, only the dotted guide line follows the mouse; the width changes when the
    // button is released.
    sizingX_ = at.x;
    Refresh();
    return;
  }
  if (!mouseDown_ || !ranging_) return;
  // Over the header the row counts as the one above the top, which makes the list scroll up by
  // one.
  int row = at.y < headerHeight_ ? top_ - 1 : rowAt(at.y);
  if (row >= top_ + rowsPerPage_) ensureVisible(std::min(handed_ - 1, row));
  else if (row < top_) ensureVisible(std::max(0, row));
  int column = mode_ == 0 ? 0 : ColumnAt(at.x);
  if (column < 0) column = anchorColumn_;
  extendRangeSelection(row, rangeMask(anchorColumn_, column));
  // Held above or below the rows (or, in cell mode, beside them) the list
  // goes on scrolling while the mouse stays there.
  const wxSize client = GetClientSize();
  const bool outside = at.y < headerHeight_ || at.y >= headerHeight_ + rowsPerPage_ * rowHeight_ ||
                       (mode_ == 1 && (at.x < 0 || at.x >= client.x));
  if (outside && !scrollTimer_.IsRunning()) scrollTimer_.Start(kAutoScrollMs);
  else if (!outside && scrollTimer_.IsRunning()) scrollTimer_.Stop();
}

void CDocList::autoScroll() {
  if (!mouseDown_ || !ranging_ || handed_ == 0) {
    scrollTimer_.Stop();
    return;
  }
  // No motion events come while the mouse stands still, so the timer works with the last position
  // seen.
  const wxPoint at = lastMouse_;
  const wxSize client = GetClientSize();
  int row = rowAt(std::max(at.y, headerHeight_));
  if (at.y < headerHeight_) {
    if (top_ > 0) SetTopRow(top_ - 1);
    row = top_;
  } else if (at.y >= headerHeight_ + rowsPerPage_ * rowHeight_) {
    if (top_ < maxTop_) SetTopRow(top_ + 1);
    row = std::min(handed_ - 1, top_ + std::max(1, rowsPerPage_) - 1);
  }
  if (mode_ == 1 && (at.x < 0 || at.x >= client.x)) {
    const int pos = std::clamp(hpos_ + (at.x < 0 ? -kHScrollLine : kHScrollLine), 0, hmax_);
    if (pos != hpos_) {
      hpos_ = pos;
      updateScrollBars();
      Refresh();
    }
  }
  // The position is pulled back into the window, so a mouse beside the list selects up to the
  // column at that edge.
  int column = mode_ == 0 ? 0 : ColumnAt(std::clamp(at.x, 0, std::max(0, client.x - 1)));
  if (column < 0) column = anchorColumn_;
  extendRangeSelection(std::clamp(row, 0, handed_ - 1), rangeMask(anchorColumn_, column));
}

void CDocList::onLeftUp(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  // A timer left running could pick up a column or start a value drag after the button is already
  // up.
  if (timer_.IsRunning()) timer_.Stop();
  if (scrollTimer_.IsRunning()) scrollTimer_.Stop();
  if (HasCapture()) ReleaseMouse();
  if (resizing_ >= 0) {
    const int column = resizing_;
    resizing_ = -1;
    sizingX_ = -1;
    ResizeColumn(column, at.x + resizeOffset_ - ColumnLeft(column));
    return;
  }
  if (dragColumn_ >= 0) {
    const int column = dragColumn_;
    dragColumn_ = -1;
    mouseDown_ = false;
    SetCursor(wxNullCursor);
    // Dropped outside the list, on the folder window: the values go to the criteria there.
    if (window_ != nullptr && !GetClientRect().Contains(at)) {
      const wxPoint there = window_->ScreenToClient(ClientToScreen(at));
      const std::vector<std::string> values = ColumnValues(column, dragFirst_, dragLast_);
      // The flag is false for the first value and true for those after it, so the window can tell
      // the start of a drop from its continuation.
      for (size_t i = 0; i < values.size(); ++i) window_->OnDropValue(there, values[i], i > 0);
    }
    return;
  }
  if (movingColumn_ >= 0) {
    const int target = ColumnAt(at.x);
    const int from = movingColumn_;
    movingColumn_ = -1;
    SetCursor(wxNullCursor);
    // Moving right puts the column after the target and moving left before it, so in both cases it
    // takes the target's place.
    if (target >= kFirstDataColumn && target != from) MoveColumn(from, target, target > from);
  }
  pressedColumn_ = -1;
  mouseDown_ = false;
  // With Shift still down the range stays open, and the arrow keys can go on extending it from the
  // same anchor.
  if (!event.ShiftDown()) endRangeSelection();
  Refresh();
}

void CDocList::onTimer(wxTimerEvent& event) {
  if (event.GetId() == kScrollTimerId) {
    autoScroll();
    return;
  }
  if (cellTimer_) {
    cellTimer_ = false;
    // The values are dragged only if the mouse is still over the column that was pressed;
    // otherwise the gesture remains a selection. The rows selected by then are the ones whose
    // values are carried.
    if (mouseDown_ && ranging_ && ColumnAt(lastMouse_.x) == timerColumn_) {
      dragColumn_ = timerColumn_;
      dragFirst_ = std::min(anchor_, extent_);
      dragLast_ = std::max(anchor_, extent_);
      endRangeSelection();
      SetCursor(wxCursor(wxCURSOR_HAND));
    }
    return;
  }
  // A header held down long enough picks the column up.
  if (mouseDown_ && pressedColumn_ >= kFirstDataColumn && pressedColumn_ == timerColumn_) {
    movingColumn_ = pressedColumn_;
    SetCursor(wxCursor(wxCURSOR_HAND));
  }
}

// wxWidgets requires a window that captures the mouse to handle this event. The gesture is dropped
// without a result, and a pick-up timer that still fires does nothing, because onTimer asks for
// mouseDown_.
void CDocList::onCaptureLost(wxMouseCaptureLostEvent&) {
  if (scrollTimer_.IsRunning()) scrollTimer_.Stop();
  mouseDown_ = false;
  resizing_ = movingColumn_ = pressedColumn_ = dragColumn_ = -1;
  endRangeSelection();
}

void CDocList::onLeftDClick(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  if (at.y < headerHeight_) {
    const int border = borderAt(at.x);
    if (border >= 0 && !rightToLeft_) {
      std::vector<Col>& cols = columns();
      const int field = cols[static_cast<size_t>(border)][Col::kField];
      if (field < 0) {
        ResizeColumn(border, cols[static_cast<size_t>(border)][Col::kDefaultWidth]);
        return;
      }
      wxClientDC dc(this);
      dc.SetFont(font_);
      // Each row handed over is measured, not just the visible ones, so the time grows with the
      // list. ResizeColumn still applies its lower limit, which an empty or narrow column falls
      // back to.
      int widest = 0;
      int r = 0;
      for (QvrHit* h = GetHitAt(0); h != nullptr && r < handed_; h = nextHanded(h, r), ++r)
        widest = std::max(widest, dc.GetTextExtent(fromUtf8(QvrCs_GetHitFieldText(session(), folder_, h, field))).x);
      ResizeColumn(border, widest + 2 * padding_);
      return;
    }
    const int column = ColumnAt(at.x);
    if (mode_ == 1 && column >= kFirstDataColumn && window_ != nullptr) {
      window_->SetHeaderSort(columns()[static_cast<size_t>(column)][Col::kField], true);
      // The event is queued, so the sort starts after this handler has returned and not in the
      // middle of the list's own mouse handling.
      wxQueueEvent(window_, new wxCommandEvent(wxEVT_BUTTON, gui_ids::kControlSort));
    }
    return;
  }
  const int row = rowAt(at.y);
  if (row >= 0 && row < handed_ && selected_ > 0 && window_ != nullptr) window_->OnView();
}

void CDocList::onFocus(wxFocusEvent& event) {
  // Losing the focus hides the dotted rectangle that drawRow puts round the caret row; the repaint
  // below makes the change visible.
  focusShown_ = event.GetEventType() == wxEVT_SET_FOCUS;
  if (focusShown_ && handed_ > 0 && window_ != nullptr) window_->SetDefaultButton(gui_ids::kControlView);
  RepaintRow(caret_);
  event.Skip();
}

// ---- Context menu ----

std::unique_ptr<wxMenu> CDocList::BuildContextMenu(int row, int column, bool header) {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(kMenuList));
  if (!menu) return menu;
  const bool empty = handed_ == 0;
  const bool dataColumn = column >= kFirstDataColumn;
  auto set = [&](int id, bool enable) {
    // An entry the loaded menu does not have is passed over.
    if (wxMenuItem* item = menu->FindItem(id)) item->Enable(enable);
  };
  if (wxMenuItem* item = menu->FindItem(kCmdRowMode)) item->Check(mode_ == 0);
  if (wxMenuItem* item = menu->FindItem(kCmdCellMode)) item->Check(mode_ == 1);
  set(kCmdSortUp, dataColumn && !empty);
  set(kCmdSortDown, dataColumn && !empty);
  set(kCmdCopy, selected_ > 0);
  for (int id = kCmdSelectFirst; id <= kCmdSelectLast; ++id) {
    const int target = (id - kCmdSelectFirst) % 4;
    bool enable = !empty;
    if (target == 0) enable = enable && mode_ == 1 && dataColumn && !header && row >= 0 && row < handed_;
    if (target == 1) enable = enable && !header && row >= 0 && row < handed_;
    if (target == 2) enable = enable && mode_ == 1 && dataColumn;
    set(id, enable);
  }
  return menu;
}

void CDocList::ContextCommand(int id, int row, int column) {
  if (id >= kCmdSelectFirst && id <= kCmdSelectLast) {
    // Command 33909 is 7 past the first: 7 / 4 is operation 1 and 7 % 4 is target 3, all rows.
    const int operation = (id - kCmdSelectFirst) / 4, target = (id - kCmdSelectFirst) % 4;
    switch (target) {
      // Row -1, as a right click on the header gives, would mean all rows to SetRowSelection.
      // BuildContextMenu keeps this and the next case disabled without an existing row.
      case 0: SetRowSelection(row, operation, ColumnMask(column)); break;
      case 1: SetRowSelection(row, operation, kWholeRow); break;
      case 2: SetRowSelection(-1, operation, ColumnMask(column)); break;
      default: SetRowSelection(-1, operation, kWholeRow); break;
    }
    return;
  }
  if ((id == kCmdSortUp || id == kCmdSortDown) && window_ != nullptr && column >= kFirstDataColumn) {
    window_->SetHeaderSort(columns()[static_cast<size_t>(column)][Col::kField], id == kCmdSortUp);
    wxQueueEvent(window_, new wxCommandEvent(wxEVT_BUTTON, gui_ids::kControlSort));
    return;
  }
  // Commands the list does not handle itself, such as copying or the change of mode, are passed on
  // to the main frame.
  if (CMainFrame* frame = GuiMainFrame()) wxQueueEvent(frame, new wxCommandEvent(wxEVT_MENU, id));
}

void CDocList::onRightUp(wxMouseEvent& event) {
  const wxPoint at = event.GetPosition();
  const bool header = at.y < headerHeight_;
  int column = ColumnAt(at.x);
  if (mode_ == 1 && column < 0) return;
  if (mode_ == 0 && column < 0) column = 0;
  const int row = header ? -1 : rowAt(at.y);
  std::unique_ptr<wxMenu> menu = BuildContextMenu(row, column, header);
  if (!menu) return;
  const int chosen = trackPopup(*menu, at);
  if (chosen != wxID_NONE) ContextCommand(chosen, row, column);
}

// The toolkit's context-menu event: a right click is handled on the button's
// release above; one without a position came from the keys.
void CDocList::onContextMenu(wxContextMenuEvent& event) {
  if (event.GetPosition() != wxDefaultPosition) {
    event.Skip();
    return;
  }
  ContextMenuFromKeys();
}

void CDocList::ContextMenuFromKeys() {
  const int column = kFirstDataColumn < static_cast<int>(columns().size()) ? kFirstDataColumn : 0;
  const int row = handed_ > 0 ? std::clamp(caret_, 0, handed_ - 1) : -1;
  std::unique_ptr<wxMenu> menu = BuildContextMenu(row, column, false);
  if (!menu) return;
  // The menu opens just below the caret row, or below the header when that row is scrolled out of
  // view or there is none; the next step keeps the point inside the window.
  const int y = rowVisible(row) ? headerHeight_ + (row - top_ + 1) * rowHeight_ : headerHeight_;
  const wxPoint at(std::max(0, ColumnLeft(column)), std::min(y, std::max(0, GetClientSize().y - 1)));
  const int chosen = trackPopup(*menu, at);
  if (chosen != wxID_NONE) ContextCommand(chosen, row, column);
}

std::function<int(wxMenu&, const wxPoint&)>& CDocList::PopupTracker() {
  static std::function<int(wxMenu&, const wxPoint&)> tracker;
  return tracker;
}

int CDocList::trackPopup(wxMenu& menu, const wxPoint& at) {
  // A function set through PopupTracker replaces the real popup, so a menu choice can be supplied
  // without a user.
  if (PopupTracker()) return PopupTracker()(menu, at);
  return GetPopupMenuSelectionFromUser(menu, at);
}

// ---- Texts ----

std::vector<std::string> CDocList::ColumnValues(int column, int first, int last) {
  std::vector<std::string> values;
  const std::vector<Col>& cols = columns();
  if (column < kFirstDataColumn || column >= static_cast<int>(cols.size())) return values;
  const int field = cols[static_cast<size_t>(column)][Col::kField];
  first = std::max(0, first);
  QvrHit* hit = GetHitAt(first);
  for (int r = first; r <= last && hit != nullptr; hit = nextHanded(hit, r), ++r) {
    std::string text = trimRight(QvrCs_GetHitFieldText(session(), folder_, hit, field));
    // Each value is taken once, in the order of its first row, after trailing blanks are removed:
    // "A ", "B", "A" give A and B.
    if (std::find(values.begin(), values.end(), text) == values.end()) values.push_back(std::move(text));
  }
  return values;
}

// Takes a field index, not a column index. A missing row, folder or text gives an empty string, so
// the result can be compared directly.
std::string CDocList::GetCellText(int row, int field) {
  QvrHit* hit = GetHitAt(row);
  if (hit == nullptr || folder_ == nullptr) return {};
  const char* text = QvrCs_GetHitFieldText(session(), folder_, hit, field);
  return text != nullptr ? text : "";
}

int CDocList::GetRowTextLength() const {
  if (folder_ == nullptr) return 0;
  int width = 0;
  for (int d = 0; d < folder_->displayCount; ++d) width += displayWidth(folder_->displayOrder[d]) + (d > 0 ? 1 : 0);
  return folder_->displayCount + width - 1;
}

namespace {

// A field's text cut or padded to its display width, by characters.
std::string fitChars(const std::string& text, size_t width, bool padFront) {
  // Lengths are counted on the converted string, so a letter of several bytes counts as one. At
  // width 5, "abcdef" becomes "abcde" and "abc" becomes "  abc" with padFront; without it a short
  // text stays short and the caller adds the blanks.
  wxString w = wxString::FromUTF8(text);
  if (w.length() > width) w = w.Left(width);
  if (padFront && w.length() < width) w = wxString(' ', width - w.length()) + w;
  return w.utf8_string();
}

}  // namespace

std::string CDocList::GetRowText(QvrHit* hit, bool tabs) {
  if (hit == nullptr || folder_ == nullptr) return {};
  // The fields come in the columns' present order on screen, including moves by the user, not in
  // the folder's display order.
  const std::vector<Col>& cols = columns();
  std::vector<const Col*> data;
  for (size_t i = kFirstDataColumn; i < cols.size(); ++i) data.push_back(&cols[i]);
  if (!tabs) {
    // Fixed layout: each field at its position, the fields one blank apart.
    std::vector<char> line;
    for (const Col* c : data) {
      const int field = (*c)[Col::kField];
      const size_t width = static_cast<size_t>(displayWidth(field));
      const std::string text = fitChars(QvrCs_GetHitFieldText(session(), folder_, hit, field), width,
                                        (*c)[Col::kRightAligned] != 0);
      const size_t length = wxString::FromUTF8(text).length();
      if (!line.empty()) line.push_back(' ');
      line.insert(line.end(), text.begin(), text.end());
      // The smaller of the two lengths is subtracted so that the unsigned difference cannot wrap
      // round. A text of 3 characters at width 10 gets 7 blanks.
      line.insert(line.end(), width - std::min(width, length), ' ');
    }
    return trimRight(std::string(line.begin(), line.end()));
  }
  // Cell mode: only selected cells, and only columns where some hit has one.
  std::vector<bool> used(data.size(), true);
  if (mode_ == 1) {
    // A column is used if at least one hit of the whole list has its bit set, not just the hit
    // being written. The rows of one copy therefore all have the same number of columns.
    for (size_t k = 0; k < data.size(); ++k) {
      const int32_t mask = ColumnMask(static_cast<int>(k) + kFirstDataColumn);
      bool any = false;
      int r = 0;
      for (QvrHit* h = GetHitAt(0); h != nullptr && r < handed_ && !any; h = nextHanded(h, r), ++r)
        any = (h->programWord & mask) != 0;
      used[k] = any;
    }
  }
  std::string out;
  bool firstOut = true;
  for (size_t k = 0; k < data.size(); ++k) {
    if (!used[k]) continue;
    if (!firstOut) out += '\t';
    firstOut = false;
    const int32_t mask = ColumnMask(static_cast<int>(k) + kFirstDataColumn);
    if (mode_ == 1 && (hit->programWord & mask) == 0) {
      // The unselected cell still gets a blank, so the values after it stay in their columns.
      out += ' ';
      continue;
    }
    const int field = (*data[k])[Col::kField];
    std::string text = QvrCs_GetHitFieldText(session(), folder_, hit, field);
    if ((*data[k])[Col::kRightAligned] != 0)
      text = fitChars(trimRight(text), static_cast<size_t>(displayWidth(field)), true);
    out += text;
  }
  return out;
}

void CDocList::GetRowText(QvrHit* hit, char* buffer, int size, bool tabs) {
  if (buffer == nullptr || size <= 0) return;
  const std::string text = GetRowText(hit, tabs);
  // One byte is kept back for the terminating zero, so a longer text is cut to size - 1 bytes.
  const size_t n = std::min(text.size(), static_cast<size_t>(size) - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

std::string CDocList::GetRowTextAt(int row, bool tabs) { return GetRowText(GetHitAt(row), tabs); }

std::string CDocList::GetHeaderText(bool tabs) {
  if (folder_ == nullptr) return {};
  const std::vector<Col>& cols = columns();
  std::string out;
  for (size_t i = kFirstDataColumn; i < cols.size(); ++i) {
    const int field = cols[i][Col::kField];
    const std::string name = QvrCs_GetFieldName(folder_, field);
    if (i > kFirstDataColumn) out += tabs ? "\t" : " ";
    if (tabs) out += name;
    else {
      // Without tabs the names are cut and filled to the same widths as the fields in GetRowText,
      // so the header stands above its values.
      const size_t width = static_cast<size_t>(displayWidth(field));
      const std::string cut = fitChars(name, width, false);
      out += cut + std::string(width - std::min(width, wxString::FromUTF8(cut).length()), ' ');
    }
  }
  return tabs ? out : trimRight(out);
}

// ---- Painting ----

wxString CDocList::FitText(wxDC& dc, const wxString& text, int room, bool rightAligned) {
  if (dc.GetTextExtent(text).x <= room) return text;
  const int ellipsis = dc.GetTextExtent(kEllipsis).x;
  // Where not even the dots fit, they are returned all the same; the callers draw inside a clip of
  // the column, which cuts them off.
  if (room < ellipsis) return kEllipsis;
  const int left = room - ellipsis;
  // Cut by characters (a wxString character is a whole character, whatever its bytes).
  wxArrayInt widths;
  if (!dc.GetPartialTextExtents(text, widths) || widths.size() != text.length()) return kEllipsis;
  const size_t n = text.length();
  if (!rightAligned) {
    // Entry i of widths is the width of the first i + 1 characters. With characters 10 wide, six
    // of them, room 50 and dots 12, 38 pixels are left: 30 fits and 40 does not, so three
    // characters are kept.
    size_t keep = 0;
    while (keep < n && widths[keep] <= left) ++keep;
    return text.Left(keep) + kEllipsis;
  }
  // Right-aligned: the end stays, the beginning goes.
  size_t drop = 0;
  while (drop < n && widths[n - 1] - widths[drop] > left) ++drop;
  // The loop stops at the last character to drop, hence the + 1. In the same example, 60 - 20 is
  // too wide and 60 - 30 fits, so drop is 2 and the last three characters stay.
  return wxString(kEllipsis) + text.Mid(drop + 1);
}

int CDocList::CellTextWidth(wxDC& dc, const wxString& text) {
  if (asciiAdvance_ < 0) {
    // From -1 (not tested yet) the value goes to 0 (no fixed advance) before the test, so the test
    // runs once per font.
    asciiAdvance_ = 0;
    if (font_.IsOk() && font_.IsFixedWidth()) {
      wxString all;
      for (wxChar c = 0x20; c < 0x7f; ++c) all += c;
      const int one = dc.GetTextExtent("0").x;
      // The font's own claim to be fixed-width is not enough: all 95 printable ASCII characters in
      // one run must measure 95 times the width of a zero. Only then can a text of 12 characters
      // at 8 pixels be taken as 96 without measuring.
      if (one > 0 && dc.GetTextExtent(all).x == one * static_cast<int>(all.length())) asciiAdvance_ = one;
    }
  }
  if (asciiAdvance_ > 0) {
    bool ascii = true;
    for (wxUniChar c : text) {
      if (c.GetValue() < 0x20 || c.GetValue() >= 0x7f) {
        ascii = false;
        break;
      }
    }
    if (ascii) return asciiAdvance_ * static_cast<int>(text.length());
  }
  constexpr size_t kMostWidths = 8192;
  if (cellTextsReady_) {
    const std::string utf8 = text.utf8_string();
    // Text that cellTexts_ takes is also measured by it, since drawRow draws such text with it and
    // the position of right-aligned text depends on the width.
    if (ostrell::ui::TextLayouts::takes(utf8)) return cellTexts_.width(utf8);
  }
  std::wstring key = text.ToStdWstring();
  if (auto found = textWidths_.find(key); found != textWidths_.end()) return found->second;
  // The cache is emptied when full, which bounds its memory; the texts in view are simply measured
  // again.
  if (textWidths_.size() >= kMostWidths) textWidths_.clear();
  const int width = dc.GetTextExtent(text).x;
  textWidths_.emplace(std::move(key), width);
  return width;
}

void CDocList::onPaint(wxPaintEvent&) {
  wxAutoBufferedPaintDC dc(this);
  const wxRect area = GetUpdateRegion().GetBox();
  // The waiting repaint is being served now. If this stayed set, OnHitsAdded would take later rows
  // in the same area for already requested and they would not appear.
  pendingRows_ = wxRect();
  Draw(dc, &area);
}

void CDocList::drawHeader(wxDC& dc) {
  const std::vector<Col>& cols = columns();
  const wxSize client = GetClientSize();
  const wxColour face = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
  const wxColour light = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT);
  const wxColour shadow = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW);
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(mode_ == 1 ? face : wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  dc.DrawRectangle(0, 0, client.x, headerHeight_);
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNTEXT));
  for (size_t i = 0; i < cols.size(); ++i) {
    const Col& c = cols[i];
    const int x = c[Col::kX] - hpos_, w = c[Col::kWidth];
    if (x + w < 0 || x > client.x) continue;
    // A hidden column leaves a dotted line in the header as the trace of its place.
    if (w == 0) {
      dc.SetPen(wxPen(kDottedGrey, 1, wxPENSTYLE_DOT));
      dc.DrawLine(x, 0, x, headerHeight_);
      continue;
    }
    if (mode_ == 1) {
      // Swapping the light and the shadow edges makes the pressed header look sunken.
      const bool pressed = static_cast<int>(i) == pressedColumn_;
      dc.SetPen(wxPen(pressed ? shadow : light));
      dc.DrawLine(x, 0, x + w - 1, 0);
      dc.DrawLine(x, 0, x, headerHeight_ - 1);
      dc.SetPen(wxPen(pressed ? light : shadow));
      dc.DrawLine(x, headerHeight_ - 1, x + w, headerHeight_ - 1);
      dc.DrawLine(x + w - 1, 0, x + w - 1, headerHeight_);
    } else {
      dc.SetPen(wxPen(shadow));
      dc.DrawLine(x + w - 1, 0, x + w - 1, headerHeight_);
    }
    const int top = (headerHeight_ - rowHeight_) / 2;
    wxDCClipper clip(dc, wxRect(x, 0, w, headerHeight_));
    if (c[Col::kField] == Col::kNoteField) {
      dc.SetPen(wxPen(shadow));
      dc.SetBrush(wxBrush(kNoteGrey));
      const int s = std::max(4, std::min(w, rowHeight_) - 4);
      dc.DrawRectangle(x + (w - s) / 2, top + (rowHeight_ - s) / 2, s, s);
    } else if (c[Col::kField] == Col::kStorageField) {
      dc.SetPen(wxPen(shadow));
      dc.SetBrush(*wxWHITE_BRUSH);
      const int s = std::max(4, std::min(w, rowHeight_) - 4);
      dc.DrawRoundedRectangle(x + (w - s) / 2, top + (rowHeight_ - s) / 2, s, s, 2);
    } else {
      const wxString name = FitText(dc, fromUtf8(QvrCs_GetFieldName(folder_, c[Col::kField])),
                                    std::max(0, w - 2 * padding_), c[Col::kRightAligned] != 0);
      const int tw = dc.GetTextExtent(name).x;
      int tx = x + c[Col::kHeaderOffset];
      // The text ends at its offset, or at the padding of a column that has become narrower.
      // Left-aligned text moves left when it would run over the right padding, but not past the
      // left one: width 120, padding 10, offset 40 and a text of 90 start at 20.
      if (c[Col::kRightAligned] != 0) tx = x + std::min(c[Col::kHeaderOffset], w - padding_) - tw;
      else tx = x + std::min(c[Col::kHeaderOffset], std::max(padding_, w - padding_ - tw));
      dc.DrawText(name, tx, top);
    }
  }
  if (mode_ == 0) {
    dc.SetPen(wxPen(shadow));
    dc.DrawLine(0, headerHeight_ - 1, client.x, headerHeight_ - 1);
  }
}

void CDocList::drawRow(wxDC& dc, int row, QvrHit* hit, int y) {
  const std::vector<Col>& cols = columns();
  const wxSize client = GetClientSize();
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  const wxColour text = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOWTEXT);
  const wxColour highlightText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  const int32_t word = hit->programWord;
  // The filler after the last column belongs to the row.
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(mode_ == 0 && word != 0 ? highlight : window));
  dc.DrawRectangle(totalWidth_ - hpos_, y, std::max(0, client.x - totalWidth_ + hpos_), rowHeight_);
  for (size_t i = 0; i < cols.size(); ++i) {
    const Col& c = cols[i];
    const int x = c[Col::kX] - hpos_, w = c[Col::kWidth];
    if (w <= 0 || x + w < 0 || x > client.x) continue;
    // In row mode a word other than 0 lights up the whole row. In cell mode each data column looks
    // at its own bit, and the columns without one are tested against kWholeRow.
    const bool selected = mode_ == 0 ? word != 0 : (word & ColumnMask(static_cast<int>(i))) != 0 &&
                                                       (ColumnMask(static_cast<int>(i)) != kWholeRow || word != 0);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(selected ? highlight : window));
    dc.DrawRectangle(x, y, w, rowHeight_);
    wxDCClipper clip(dc, wxRect(x, y, w, rowHeight_));
    if (c[Col::kField] == Col::kNoteField) {
      if (QvrCs_GetHitNoteState(session(), hit) == 'Y') {
        const int s = std::max(4, std::min(w, rowHeight_) - 4);
        const int nx = x + (w - s) / 2, ny = y + (rowHeight_ - s) / 2;
        dc.SetPen(*wxBLACK_PEN);
        dc.SetBrush(wxBrush(kNoteGrey));
        dc.DrawRectangle(nx, ny, s, s);
        dc.DrawLine(nx + 2, ny + s / 3, nx + s - 2, ny + s / 3);
        dc.DrawLine(nx + 2, ny + 2 * s / 3, nx + s - 2, ny + 2 * s / 3);
      }
    } else if (c[Col::kField] == Col::kStorageField) {
      const int kind = QvrCs_GetHitStorageKind(hit);
      if (kind > 0) {
        static const wxColour kinds[] = {wxColour(0, 128, 0), wxColour(0, 0, 192), wxColour(160, 96, 0)};
        const int s = std::max(4, std::min(w, rowHeight_) - 4);
        dc.SetPen(*wxBLACK_PEN);
        // Kinds above 3 get the third colour, which keeps the index inside the table.
        dc.SetBrush(wxBrush(kinds[std::clamp(kind, 1, 3) - 1]));
        dc.DrawEllipse(x + (w - s) / 2, y + (rowHeight_ - s) / 2, s, s);
      }
    } else {
      std::string value = QvrCs_GetHitFieldText(session(), folder_, hit, c[Col::kField]);
      const bool right = c[Col::kRightAligned] != 0;
      // Trailing blanks would count towards the width and push the visible text away from the edge
      // it is aligned to.
      if (rightToLeft_ && right) value = trimRight(value);
      const int room = std::max(0, w - 2 * padding_);
      wxString shown = fromUtf8(value.c_str());
      int tw = CellTextWidth(dc, shown);
      // The text is measured first and shortened only when it is too wide, then measured again
      // because its position depends on the final width.
      if (tw > room) {
        shown = FitText(dc, shown, room, right);
        tw = CellTextWidth(dc, shown);
      }
      const int tx = right ? x + std::min(c[Col::kCellOffset], w - padding_) - tw
                           : x + std::min(c[Col::kCellOffset], std::max(padding_, w - padding_ - tw));
      const wxColour& ink = selected ? highlightText : text;
      const std::string kept = cellTextsReady_ ? shown.utf8_string() : std::string();
      if (cellTextsReady_ && ostrell::ui::TextLayouts::takes(kept)) {
        cellTexts_.draw(kept, tx, y, ink);
      } else {
        dc.SetTextForeground(ink);
        dc.DrawText(shown, tx, y);
      }
    }
  }
  // The rectangle comes after the columns, whose backgrounds would otherwise paint over it. It
  // spans the full width of the columns, including what is scrolled out of view.
  if (row == caret_ && focusShown_) {
    dc.SetPen(wxPen(text, 1, wxPENSTYLE_DOT));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(-hpos_, y, std::max(client.x, totalWidth_), rowHeight_);
  }
}

// A null or empty area draws everything.
void CDocList::Draw(wxDC& dc, const wxRect* area) {
  dc.SetFont(font_);
  dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
  cellTextsReady_ = cellTexts_.begin(dc, font_);
  // The destructor closes what begin opened, however Draw is left, and clears the flag, so
  // CellTextWidth does not use cellTexts_ between two paints.
  struct EndCellTexts {
    CDocList& list;
    ~EndCellTexts() {
      list.cellTexts_.end();
      list.cellTextsReady_ = false;
    }
  } endCellTexts{*this};
  const wxSize client = GetClientSize();
  // Only the rows that show, and of them those the area crosses, are drawn:
  // the rows are as wide as the window, so the area's height is what counts.
  int from = 0, to = client.y;
  if (area != nullptr && !area->IsEmpty()) {
    from = std::max(0, area->GetTop());
    to = std::min(client.y, area->GetBottom() + 1);
  }
  if (from < headerHeight_) drawHeader(dc);
  // With a header of 20 and rows of 16, an area that starts at 100 skips 80 / 16 = 5 rows; drawing
  // begins with the fifth row after the top one, at y 100. The next step limits this to the rows
  // that exist.
  int skip = from > headerHeight_ && rowHeight_ > 0 ? (from - headerHeight_) / rowHeight_ : 0;
  skip = std::max(0, std::min(skip, handed_ - top_));
  int y = headerHeight_ + skip * rowHeight_;
  int row = top_ + skip;
  QvrHit* hit = GetHitAt(row);
  for (; hit != nullptr && row < handed_ && y < to; hit = nextHanded(hit, row), ++row, y += rowHeight_)
    drawRow(dc, row, hit, y);
  if (hit != nullptr && row < handed_) y = client.y;  // rows below the area: nothing left to fill
  dc.SetPen(*wxTRANSPARENT_PEN);
  dc.SetBrush(wxBrush(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)));
  // Nothing else erases the background, so the space below the last row has to be filled here.
  if (y < client.y) dc.DrawRectangle(0, y, client.x, client.y - y);
  // The guide line comes last, so that it lies over the header and the rows.
  if (resizing_ >= 0 && sizingX_ >= 0) {
    dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_DOT));
    dc.DrawLine(sizingX_, 0, sizingX_, client.y);
  }
}
