// The notes text window: layout of the notes into display lines, painting,
// caret and selection, copy, and the pop-up of over-long lines.
#include "tav/gui/notes/notes_text.h"

#include <wx/dcbuffer.h>
#include <wx/dcgraph.h>
#include <wx/dcmemory.h>
#include <wx/settings.h>
#include <wx/stattext.h>

#include <algorithm>

#include "platform/gdi/window_context.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialog.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/notes/note_icon.h"
#include "tav/gui/notes/notes_window.h"

namespace {

// The places after which GuiLayoutNote may break a line. CR and LF are not among them, as the
// layout handles those on its own.
bool isBlank(char c) { return c == ' ' || c == '\t'; }

// A header's line: the note's header of that kind with CR LF.
GuiNoteLine headerLine(QvrNote* note, int kind) {
  GuiNoteLine line;
  auto text = std::make_shared<std::string>(GuiFormatNoteHeader(note, kind));
  line.length = text->size();
  text->append("\r\n");
  line.note = note;
  line.kind = 1;
  line.noteStart = kind == 1;
  line.source = text->data();
  line.sourceLength = text->size();
  line.owned = std::move(text);
  return line;
}

}  // namespace

// Measures run by run between tabs. A tab goes to the next multiple of tabWidth strictly beyond x:
// with a width of 70, x = 30 goes to 70 and x = 70 goes to 140. Positions count from the start of
// the given text, so callers pass a line from its beginning. Without a tabWidth a tab adds
// nothing.
int GuiTextMeasure::extent(std::string_view text) const {
  int x = 0;
  size_t at = 0;
  while (at <= text.size()) {
    size_t tab = text.find('\t', at);
    std::string_view run = text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
    if (!run.empty() && measureRun) x += measureRun(run);
    if (tab == std::string_view::npos) break;
    if (tabWidth > 0) x = (x / tabWidth + 1) * tabWidth;
    at = tab + 1;
  }
  return x;
}

// Byte length of the UTF-8 character at a position: 2 for C3 A9, 3 for E2 82 AC. A stray,
// truncated or otherwise malformed sequence counts as one byte, and 0 is returned only at the end
// of the text, so loops that add the result always move on.
size_t GuiCharUnit(std::string_view text, size_t at) {
  if (at >= text.size()) return 0;
  const unsigned char lead = static_cast<unsigned char>(text[at]);
  size_t n = 1;
  if (lead >= 0xF0 && lead < 0xF8) n = 4;
  else if (lead >= 0xE0) n = lead < 0xF0 ? 3 : 1;
  else if (lead >= 0xC2) n = 2;
  if (at + n > text.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Appends two header lines, at least one text line and a gap for a note of kind 'T', and nothing
// for other notes. SelectRange relies on this order. Text lines point into the note's own text
// without copying it, so the text must stay in place and unchanged as long as the lines are used.
void GuiLayoutNote(QvrNote* note, int width, const GuiTextMeasure& measure, std::vector<GuiNoteLine>& out) {
  if (note == nullptr || note->kind != 'T') return;
  out.push_back(headerLine(note, 1));
  out.push_back(headerLine(note, 2));
  const char* text = note->text != nullptr ? note->text : "";
  const std::string_view all(text);
  // The line gets no note pointer; NoteOfLine finds the note by walking up to the header. All
  // lines of one text share the same source, which is how GuiNoteSelectionText recognises
  // neighbours.
  auto push = [&](size_t from, size_t to) {
    GuiNoteLine line;
    line.source = text;
    line.sourceLength = all.size();
    line.offset = from;
    line.length = to - from;
    out.push_back(line);
  };
  size_t lineStart = 0;
  size_t measureFrom = 0;  // a lone CR starts the running width again here
  size_t wordStart = 0;    // the current word's first byte; lineStart when the line has no blank yet
  size_t at = 0;
  while (at < all.size()) {
    const char c = all[at];
    if (c == '\n') {
      // The CR of a CR LF pair is left out of the shown part. In "ab\r\ncd" the LF is at 3, the
      // first line takes bytes 0 to 2 and the next one starts at 4.
      size_t end = at;
      if (end > lineStart && all[end - 1] == '\r') --end;
      push(lineStart, end);
      lineStart = measureFrom = wordStart = at + 1;
      ++at;
      continue;
    }
    if (c == '\r') {
      // The CR of a pair is passed over without being measured; the LF branch then ends the line.
      if (at + 1 < all.size() && all[at + 1] == '\n') {
        ++at;
        continue;
      }
      measureFrom = at + 1;
      ++at;
      continue;
    }
    const size_t unit = GuiCharUnit(all, at);
    // The whole run up to this character is measured again each time, so tabs fall where they do
    // in the finished line.
    const int running = measure.extent(all.substr(measureFrom, at + unit - measureFrom));
    // A line takes at least one character even when that is wider than the window. Without the
    // second condition the break would fall at lineStart and the loop would not advance.
    if (running > width && at > lineStart) {
      // Break before the word; a word that fills a line of its own breaks
      // before this character.
      const size_t breakAt = wordStart > lineStart ? wordStart : at;
      // With room for 8 characters, "hello world" overflows at the 'r' (byte 8). The word began at
      // 6, so "hello " with its blank becomes one line and scanning goes back to 6. An unbroken
      // word of 20 characters is cut after 8 instead.
      push(lineStart, breakAt);
      lineStart = measureFrom = wordStart = breakAt;
      at = breakAt;
      continue;
    }
    if (isBlank(c)) wordStart = at + unit;
    at += unit;
  }
  // The remainder is pushed even when it is empty, so a note without text, or one ending in a line
  // break, still gets a last line to put the caret on.
  push(lineStart, all.size());
  // The gap separates the notes on the screen. It also marks the end of a note's text for
  // SelectRange and becomes line breaks when copied.
  GuiNoteLine gap;
  gap.gap = true;
  out.push_back(gap);
}

// Both lines are included, the end column is not. Columns are bytes within the line and are cut to
// its length. A range that is negative, reversed or beyond the list gives an empty string.
std::string GuiNoteSelectionText(const std::vector<GuiNoteLine>& lines, int startLine, size_t startColumn,
                                 int endLine, size_t endColumn) {
  std::string out;
  if (startLine < 0 || endLine < startLine || endLine >= static_cast<int>(lines.size())) return out;
  for (int i = startLine; i <= endLine; ++i) {
    const GuiNoteLine& line = lines[static_cast<size_t>(i)];
    // The gap line stands for the empty line between notes.
    if (line.gap) {
      out += "\r\n\r\n";
      continue;
    }
    const size_t from = line.offset + (i == startLine ? std::min(startColumn, line.length) : 0);
    size_t to;
    if (i == endLine) {
      // On the last line the copy stops at the selection's end, so no line break follows it.
      to = line.offset + std::min(endColumn, line.length);
    } else if (i + 1 < static_cast<int>(lines.size()) && lines[static_cast<size_t>(i + 1)].source == line.source) {
      // The text's own CR LF and the blanks at wrap points go with the line.
      to = lines[static_cast<size_t>(i + 1)].offset;
    } else {
      // The next line belongs to another source. For a header this takes in its CR LF; for the
      // last line of a text it goes to the text's end, and the gap supplies the break.
      to = line.sourceLength;
    }
    // Skips empty pieces and also protects the unsigned subtraction when the end column lies
    // before the start column on one line.
    if (to > from) out.append(line.source + from, to - from);
  }
  return out;
}

// ---- The window ----

CTextViewCtrl::CTextViewCtrl(wxWindow* parent, int id, const wxRect& rect, QvrOpenDoc* doc, GuiNoteLineList& list,
                             QvrNote* noteToShow)
    : doc_(doc), list_(list), scrollTimer_(this, kTimerScroll), blinkTimer_(this, kTimerBlink), restTimer_(this, 3) {
  rtl_ = parent->GetLayoutDirection() == wxLayout_RightToLeft;
  Create(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE | wxVSCROLL | wxWANTS_CHARS | wxTAB_TRAVERSAL);
  SetFont(parent->GetFont());
  SetBackgroundStyle(wxBG_STYLE_PAINT);
  SetCursor(wxCursor(wxCURSOR_IBEAM));
  measure_.measureRun = [this](std::string_view run) {
    wxString s = wxString::FromUTF8(run.data(), run.size());
    // Conversion from malformed UTF-8 gives an empty string. Taking the bytes one by one instead
    // keeps such a run from measuring 0 and escaping the wrapping.
    if (s.empty() && !run.empty()) s = wxString::From8BitData(run.data(), run.size());
    return GetTextExtent(s).x;
  };
  // Seven average characters, the dialog's 28 horizontal units.
  measure_.tabWidth = std::max(1, GetCharWidth() * 7);
  // Line height and tab width are used as divisors, hence at least 1.
  lineHeight_ = std::max(1, GetCharHeight());
  // The window holds whole lines only.
  wxSize client = GetClientSize();
  // A client height of 205 with 16-pixel lines leaves 13 over, so the window shrinks to 192 and
  // holds 12 lines. A window lower than one line is left as it is.
  const int cut = client.y % lineHeight_;
  if (cut != 0 && client.y > lineHeight_) {
    SetSize(GetSize().x, GetSize().y - cut);
    client = GetClientSize();
  }
  clientWidth_ = client.x;
  clientHeight_ = client.y;
  wrapWidth_ = clientWidth_;
  visibleLines_ = std::max(1, clientHeight_ / lineHeight_);

  Bind(wxEVT_PAINT, &CTextViewCtrl::OnPaint, this);
  Bind(wxEVT_LEFT_DOWN, &CTextViewCtrl::OnMouse, this);
  Bind(wxEVT_LEFT_UP, &CTextViewCtrl::OnMouse, this);
  Bind(wxEVT_LEFT_DCLICK, &CTextViewCtrl::OnMouse, this);
  Bind(wxEVT_MOTION, &CTextViewCtrl::OnMouse, this);
  Bind(wxEVT_MOUSEWHEEL, &CTextViewCtrl::OnMouse, this);
  Bind(wxEVT_KEY_DOWN, &CTextViewCtrl::OnKeyDown, this);
  // Key releases come to the same handler, which tells them by event type and needs them to notice
  // that Shift was let go.
  Bind(wxEVT_KEY_UP, &CTextViewCtrl::OnKeyDown, this);
  Bind(wxEVT_CHAR, &CTextViewCtrl::OnChar, this);
  Bind(wxEVT_SCROLLWIN_TOP, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_BOTTOM, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_LINEUP, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_LINEDOWN, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_PAGEUP, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_PAGEDOWN, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_THUMBTRACK, &CTextViewCtrl::OnScrollEvent, this);
  Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &CTextViewCtrl::OnScrollEvent, this);
  // All three timers arrive here and are told apart by their ids.
  Bind(wxEVT_TIMER, &CTextViewCtrl::OnTimer, this);
  Bind(wxEVT_SET_FOCUS, &CTextViewCtrl::OnFocus, this);
  Bind(wxEVT_KILL_FOCUS, &CTextViewCtrl::OnFocus, this);

  hoverEnabled_ = ostrell::ui::hasDialog(gui_ids::kDialogNoteHover);
  // With a list built earlier this lays out just the notes added since; otherwise it lays out
  // everything.
  Layout(list_.built);
  UpdateScrollBar();
  MoveCaret(0, 0);
  // Brings the requested note's header into view and blinks its icon every half second. A note
  // that has no header line in the list is passed over, and the view stays at the top.
  if (noteToShow != nullptr) {
    for (size_t i = 0; i < list_.lines.size(); ++i) {
      if (list_.lines[i].noteStart && list_.lines[i].note == noteToShow) {
        blinkLine_ = static_cast<int>(i);
        ScrollTo(blinkLine_);
        MoveCaret(blinkLine_, 0);
        blinkTimer_.Start(500);
        break;
      }
    }
  }
}

// The timers are stopped first so that none fires while the window is being taken down. The pop-up
// is closed with the window it belongs to.
CTextViewCtrl::~CTextViewCtrl() {
  scrollTimer_.Stop();
  blinkTimer_.Stop();
  restTimer_.Stop();
  CloseHoverTip();
}

// Either builds the whole list or puts the added notes in front of it. The second way depends on
// new notes standing first in the document's list, as it takes the first addedSinceBuilt notes
// from there.
void CTextViewCtrl::Layout(bool onlyAdded) {
  const int width = wrapWidth_ - kMargin;
  if (!list_.built) {
    list_.lines.clear();
    for (QvrNote* note = QvrCs_GetFirstNote(doc_); note != nullptr; note = QvrCs_GetNextNote(note))
      GuiLayoutNote(note, width, measure_, list_.lines);
    list_.built = true;
    list_.addedSinceBuilt = 0;
    return;
  }
  if (!onlyAdded || list_.addedSinceBuilt <= 0) return;
  // The new lines are gathered apart and inserted in one go, which keeps the notes in document
  // order; inserting them one after another at the front would reverse them.
  std::vector<GuiNoteLine> front;
  QvrNote* note = QvrCs_GetFirstNote(doc_);
  // Each note counts towards k, including those that GuiLayoutNote skips because of their kind.
  for (int k = 0; k < list_.addedSinceBuilt && note != nullptr; ++k, note = QvrCs_GetNextNote(note))
    GuiLayoutNote(note, width, measure_, front);
  list_.lines.insert(list_.lines.begin(), front.begin(), front.end());
  list_.addedSinceBuilt = 0;
}

// To be called once per note, after the note has been put first in the document. The inserted
// lines shift the numbers of all older ones, so the selection is dropped and the view and caret go
// back to the top.
void CTextViewCtrl::AddNewestNote() {
  ++list_.addedSinceBuilt;
  Layout(true);
  ClearSelection();
  firstVisible_ = 0;
  UpdateScrollBar();
  MoveCaret(0, 0);
  Refresh(false);
}

void CTextViewCtrl::RepaintAll() { Refresh(false); }

// With 100 lines and 12 rows the last position is 88, which leaves no empty rows below the text.
// Fewer lines than rows give 0.
int CTextViewCtrl::LastScrollPos() const { return std::max(0, LineCount() - visibleLines_); }

// To be called after the number of lines has changed, as the old position may lie beyond the new
// end. The range is kept at 1 or more for an empty list.
void CTextViewCtrl::UpdateScrollBar() {
  firstVisible_ = std::clamp(firstVisible_, 0, LastScrollPos());
  SetScrollbar(wxVERTICAL, firstVisible_, visibleLines_, std::max(LineCount(), 1), true);
}

// Keys, wheel, dragging and the scroll bar all scroll through here, and may ask for positions out
// of range. The pop-up is closed even when nothing moves. firstVisible_ is set before
// KeepCaretVisible, which reads it.
void CTextViewCtrl::ScrollTo(int first) {
  CloseHoverTip();
  const int clamped = std::clamp(first, 0, LastScrollPos());
  if (clamped == firstVisible_) return;
  firstVisible_ = clamped;
  SetScrollPos(wxVERTICAL, firstVisible_, true);
  KeepCaretVisible();
  Refresh(false);
}

void CTextViewCtrl::KeepCaretVisible() {
  const int last = firstVisible_ + visibleLines_ - 1;
  if (caretLine_ >= firstVisible_ && caretLine_ <= last) return;
  const int line = std::clamp(caretLine_, firstVisible_, std::max(firstVisible_, std::min(last, LineCount() - 1)));
  MoveCaret(line, ColumnAt(line, caretX_), true);
}

int CTextViewCtrl::LineWidth(int line) const {
  if (line < 0 || line >= LineCount()) return 0;
  return measure_.extent(list_.lines[static_cast<size_t>(line)].shown());
}

// Text and gap lines carry no note, so they belong to the nearest header above them. Answers null
// for a negative line or an empty list.
QvrNote* CTextViewCtrl::NoteOfLine(int line) const {
  for (int i = std::min(line, LineCount() - 1); i >= 0; --i)
    if (list_.lines[static_cast<size_t>(i)].note != nullptr) return list_.lines[static_cast<size_t>(i)].note;
  return nullptr;
}

// The distance is counted from the start of the line's text, without the margin. A column beyond
// the end gives the full width.
int CTextViewCtrl::ColumnX(int line, size_t column) const {
  if (line < 0 || line >= LineCount()) return 0;
  const std::string_view shown = list_.lines[static_cast<size_t>(line)].shown();
  return measure_.extent(shown.substr(0, std::min(column, shown.size())));
}

// Finds the character that covers x, not the nearest boundary: with 10-pixel characters, x = 25
// gives column 2, before the third character. Negative x gives 0 and x beyond the text gives its
// end. Whole characters are stepped over, so the result does not fall inside a multi-byte one.
size_t CTextViewCtrl::ColumnAt(int line, int x) const {
  if (line < 0 || line >= LineCount()) return 0;
  const std::string_view shown = list_.lines[static_cast<size_t>(line)].shown();
  size_t column = 0;
  while (column < shown.size()) {
    const size_t unit = GuiCharUnit(shown, column);
    if (measure_.extent(shown.substr(0, column + unit)) > x) break;
    column += unit;
  }
  return column;
}

// Every caret move also settles the selection: it spans anchor and caret while an anchor is set
// and is removed when anchorLine_ is -1. Callers therefore set or clear the anchor first. Clearing
// the anchor afterwards leaves the selection standing until the next move.
void CTextViewCtrl::MoveCaret(int line, size_t column, bool keepX) {
  if (LineCount() == 0) {
    caretLine_ = 0;
    caretColumn_ = 0;
    return;
  }
  caretLine_ = std::clamp(line, 0, LineCount() - 1);
  caretColumn_ = std::min(column, list_.lines[static_cast<size_t>(caretLine_)].length);
  // Vertical moves pass keepX, so that going down through a short line and on to a long one
  // returns to the old horizontal place.
  if (!keepX) caretX_ = ColumnX(caretLine_, caretColumn_);
  // Taken before the fields change, so that losing a selection is reported as well as gaining one.
  const bool hadSelection = HasSelection();
  if (anchorLine_ >= 0) {
    // Start and end are stored in text order whichever way the selection was drawn. Anchor (5, 3)
    // with the caret at (4, 7) gives start (4, 7) and end (5, 3).
    const bool caretFirst =
        caretLine_ < anchorLine_ || (caretLine_ == anchorLine_ && caretColumn_ < anchorCol_);
    selStartLine_ = caretFirst ? caretLine_ : anchorLine_;
    selStartCol_ = caretFirst ? caretColumn_ : anchorCol_;
    selEndLine_ = caretFirst ? anchorLine_ : caretLine_;
    selEndCol_ = caretFirst ? anchorCol_ : caretColumn_;
  } else {
    selStartLine_ = selEndLine_ = -1;
  }
  Refresh(false);
  if (hadSelection || HasSelection()) Notify();
}

void CTextViewCtrl::Notify() {
  if (onSelectionChange) onSelectionChange();
}

// An anchor and caret at the same place, as after a plain click, do not count as a selection.
bool CTextViewCtrl::HasSelection() const {
  return selStartLine_ >= 0 && (selStartLine_ != selEndLine_ || selStartCol_ != selEndCol_);
}

// Reports the change only when something was really selected.
void CTextViewCtrl::ClearSelection() {
  const bool had = HasSelection();
  anchorLine_ = -1;
  selStartLine_ = selEndLine_ = -1;
  Refresh(false);
  if (had) Notify();
}

std::string CTextViewCtrl::SelectedText() const {
  if (!HasSelection()) return {};
  return GuiNoteSelectionText(list_.lines, selStartLine_, selStartCol_, selEndLine_, selEndCol_);
}

// Without a selection the clipboard keeps what it holds.
void CTextViewCtrl::CopySelection() {
  if (!HasSelection()) return;
  ostrell::ui::clipboard().setText(SelectedText());
}

// Selects bytes first to last, both included, of one header or of the text. It does nothing when
// the note has no header line in the list.
void CTextViewCtrl::SelectRange(GuiNotePart part, size_t first, size_t last, QvrNote* note) {
  int header = -1;
  for (size_t i = 0; i < list_.lines.size(); ++i)
    if (list_.lines[i].noteStart && list_.lines[i].note == note) {
      header = static_cast<int>(i);
      break;
    }
  if (header < 0) return;
  auto place = [&](size_t byte) -> std::pair<int, size_t> {
    if (part == GuiNotePart::Header1) return {header, byte};
    if (part == GuiNotePart::Header2) return {header + 1, byte};
    int line = header + 2;
    // The last line of this note whose offset is not beyond the byte holds it. With lines at
    // offsets 0 and 6, byte 8 is column 2 of the second line. The search stops at the gap, before
    // the next note.
    for (int i = header + 2; i < LineCount() && !list_.lines[static_cast<size_t>(i)].gap; ++i)
      if (list_.lines[static_cast<size_t>(i)].offset <= byte) line = i;
    return {line, byte - list_.lines[static_cast<size_t>(line)].offset};
  };
  const auto [startLine, startCol] = place(first);
  // One past the last byte, since selection ends are exclusive.
  const auto [endLine, endCol] = place(last + 1);
  // Scrolls only when the range lies wholly outside the window, and before the anchor is set,
  // because ScrollTo may move the caret and would then stretch a selection from the anchor.
  if (endLine < firstVisible_ || startLine >= firstVisible_ + visibleLines_) ScrollTo(startLine);
  anchorLine_ = startLine;
  anchorCol_ = std::min(startCol, list_.lines[static_cast<size_t>(startLine)].length);
  MoveCaret(endLine, endCol);
  // Ends the extending but keeps the selection, so that the next caret move starts afresh.
  anchorLine_ = -1;
}

// Gives the lines to print, with end exclusive and unset when it means the end of the list. For a
// single note it walks up from the caret to the header and down to the next header, so the gap
// line is included; the last note leaves end unset.
void CTextViewCtrl::GetPrintRange(bool all, size_t& first, std::optional<size_t>& end) const {
  first = 0;
  end.reset();
  if (all || list_.lines.empty()) return;
  int header = std::min(caretLine_, LineCount() - 1);
  while (header > 0 && !list_.lines[static_cast<size_t>(header)].noteStart) --header;
  first = static_cast<size_t>(header);
  for (size_t i = first + 1; i < list_.lines.size(); ++i)
    if (list_.lines[i].noteStart) {
      end = i;
      break;
    }
}

// ---- Mouse ----

void CTextViewCtrl::OnLeftDown(int x, int y, bool shift) {
  SetFocus();
  if (!captured_) {
    CaptureMouse();
    captured_ = true;
  }
  CloseHoverTip();
  const int line = firstVisible_ + y / lineHeight_;
  if (line >= LineCount()) return;
  if (!shift) anchorLine_ = -1;
  const size_t column = ColumnAt(line, x - kMargin);
  if (anchorLine_ < 0) {
    anchorLine_ = line;
    anchorCol_ = column;
  }
  MoveCaret(line, column);
}

void CTextViewCtrl::OnMouseDrag(int x, int y) {
  // Remembered for the scroll timer, which calls this method again with the same point while the
  // mouse is held still.
  dragX_ = x;
  dragY_ = y;
  // Above or below the window each call scrolls by one line, and the timer repeats that every 50
  // ms until the pointer comes back inside or the button is released.
  if (y < 0 || y >= clientHeight_) {
    ScrollTo(firstVisible_ + (y < 0 ? -1 : 1));
    if (!scrollTimer_.IsRunning()) scrollTimer_.Start(50);
  } else {
    scrollTimer_.Stop();
  }
  // Computed after scrolling, so the caret lands on the row just brought in. A y of -5 counts as
  // the first row, one below the window as the last.
  const int line = std::clamp(firstVisible_ + std::clamp(y, 0, clientHeight_ - 1) / lineHeight_, 0,
                              std::max(0, LineCount() - 1));
  MoveCaret(line, ColumnAt(line, x - kMargin));
}

// Dropping the anchor leaves the selection in place. The extra HasCapture test covers a capture
// that was lost before the button came up, as wxWidgets does not allow releasing one that is not
// held.
void CTextViewCtrl::OnLeftUp() {
  anchorLine_ = -1;
  scrollTimer_.Stop();
  if (captured_ && HasCapture()) ReleaseMouse();
  captured_ = false;
}

// In the icon margin, at the right for right-to-left layout, this reports the line's note. Beyond
// the end of the text it places the caret there, and elsewhere it selects the word.
void CTextViewCtrl::OnLeftDoubleClick(int x, int y) {
  const int line = firstVisible_ + y / lineHeight_;
  if (line >= LineCount()) return;
  const bool inMargin = rtl_ ? x >= clientWidth_ - kMargin : x < kMargin;
  if (inMargin) {
    if (QvrNote* note = NoteOfLine(line); note != nullptr && onMarginDoubleClick) onMarginDoubleClick(note);
    return;
  }
  const std::string_view shown = list_.lines[static_cast<size_t>(line)].shown();
  const int textX = x - kMargin;
  if (textX >= LineWidth(line)) {
    anchorLine_ = -1;
    MoveCaret(line, shown.size());
    return;
  }
  size_t at = ColumnAt(line, textX);
  auto delimiter = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t from = at, to = at;
  while (from > 0 && !delimiter(shown[from - 1])) --from;
  while (to < shown.size() && !delimiter(shown[to])) ++to;
  anchorLine_ = line;
  anchorCol_ = from;
  MoveCaret(line, to);
  anchorLine_ = -1;
}

void CTextViewCtrl::OnMouse(wxMouseEvent& event) {
  const wxPoint p = event.GetPosition();
  if (event.GetEventType() == wxEVT_LEFT_DOWN) {
    OnLeftDown(p.x, p.y, event.ShiftDown());
  } else if (event.GetEventType() == wxEVT_LEFT_UP) {
    OnLeftUp();
  } else if (event.GetEventType() == wxEVT_LEFT_DCLICK) {
    OnLeftDoubleClick(p.x, p.y);
  } else if (event.GetEventType() == wxEVT_MOUSEWHEEL) {
    // One full wheel step moves three lines, and a positive rotation goes up.
    ScrollTo(firstVisible_ - event.GetWheelRotation() / std::max(1, event.GetWheelDelta()) * 3);
  } else if (event.GetEventType() == wxEVT_MOTION) {
    // A drag counts only when the press happened in this window, which captured_ records.
    if (event.LeftIsDown() && captured_) {
      OnMouseDrag(p.x, p.y);
    } else if (!event.ButtonIsDown(wxMOUSE_BTN_ANY)) {
      // Moving along the same line leaves the pop-up open. Each movement restarts the timer, so
      // HoverAt runs after the pointer has rested for 400 ms.
      if (hoverTip_ != nullptr && firstVisible_ + p.y / lineHeight_ != hoverLine_) CloseHoverTip();
      restAt_ = p;
      restTimer_.StartOnce(400);
    }
  }
}

// ---- Keys ----

bool CTextViewCtrl::OnKey(int keyCode, bool shift, bool ctrl) {
  CloseHoverTip();
  shift_ = shift;
  ctrl_ = ctrl;
  if (LineCount() == 0) return false;
  if (shift && anchorLine_ < 0) {
    anchorLine_ = caretLine_;
    anchorCol_ = caretColumn_;
  } else if (!shift) {
    anchorLine_ = -1;
  }
  const int half = std::max(1, visibleLines_ / 2);
  const int lastVisible = std::min(firstVisible_ + visibleLines_ - 1, LineCount() - 1);
  const std::string_view shown = list_.lines[static_cast<size_t>(caretLine_)].shown();
  switch (keyCode) {
    case WXK_LEFT:
      if (caretColumn_ > 0) {
        // Steps back over UTF-8 continuation bytes. After a two-byte character the caret goes from
        // column 2 past byte 1 to column 0.
        size_t back = caretColumn_ - 1;
        while (back > 0 && (static_cast<unsigned char>(shown[back]) & 0xC0) == 0x80) --back;
        MoveCaret(caretLine_, back);
      } else if (caretLine_ > 0) {
        if (caretLine_ == firstVisible_) ScrollTo(firstVisible_ - 1);
        MoveCaret(caretLine_ - 1, list_.lines[static_cast<size_t>(caretLine_ - 1)].length);
      }
      return true;
    case WXK_RIGHT:
      if (caretColumn_ < shown.size()) {
        MoveCaret(caretLine_, caretColumn_ + GuiCharUnit(shown, caretColumn_));
      } else if (caretLine_ + 1 < LineCount()) {
        if (caretLine_ == lastVisible) ScrollTo(firstVisible_ + 1);
        MoveCaret(caretLine_ + 1, 0);
      }
      return true;
    case WXK_UP:
    case WXK_DOWN: {
      // Computed before scrolling, since ScrollTo can itself move the caret.
      const int to = caretLine_ + (keyCode == WXK_UP ? -1 : 1);
      if (to < 0 || to >= LineCount()) return true;
      if (to < firstVisible_ || to > lastVisible) ScrollTo(firstVisible_ + (keyCode == WXK_UP ? -1 : 1));
      MoveCaret(to, ColumnAt(to, caretX_), true);
      return true;
    }
    case WXK_PAGEUP:
      ScrollTo(firstVisible_ - half);
      MoveCaret(firstVisible_, ColumnAt(firstVisible_, caretX_), true);
      return true;
    case WXK_PAGEDOWN: {
      ScrollTo(firstVisible_ + half);
      // Taken again after scrolling, as lastVisible above refers to the old position.
      const int last = std::min(firstVisible_ + visibleLines_ - 1, LineCount() - 1);
      MoveCaret(last, ColumnAt(last, caretX_), true);
      return true;
    }
    case WXK_HOME:
      if (ctrl) {
        ScrollTo(0);
        MoveCaret(0, 0);
      } else {
        MoveCaret(caretLine_, 0);
      }
      return true;
    case WXK_END:
      if (ctrl) {
        ScrollTo(LastScrollPos());
        MoveCaret(LineCount() - 1, list_.lines.back().length);
      } else {
        MoveCaret(caretLine_, shown.size());
      }
      return true;
    default:
      return false;
  }
}

void CTextViewCtrl::OnKeyDown(wxKeyEvent& event) {
  if (event.GetEventType() == wxEVT_KEY_UP) {
    // Letting go of Shift ends the extending. The selection stays, and a later shifted move starts
    // from the caret.
    if (event.GetKeyCode() == WXK_SHIFT) anchorLine_ = -1;
    return;
  }
  // The modifier keys alone must not reach OnKey, where pressing Ctrl without Shift would clear
  // the anchor and close the pop-up.
  if (event.GetKeyCode() == WXK_SHIFT || event.GetKeyCode() == WXK_CONTROL) return;
  // Skipping an unused key lets wxWidgets go on to the character event, which is how Tab, Return
  // and Esc reach OnChar.
  if (!OnKey(event.GetKeyCode(), event.ShiftDown(), event.ControlDown())) event.Skip();
}

void CTextViewCtrl::OnChar(wxKeyEvent& event) {
  // Typed text has nowhere to go in a read-only view, but the window's own
  // keys do: without Tab, Return and Esc the keys could never leave it.
  switch (event.GetKeyCode()) {
    case WXK_TAB:
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
    case WXK_ESCAPE:
      event.Skip();
      break;
    default:
      break;
  }
}

// ---- Scroll bar and timers ----

void CTextViewCtrl::OnScroll(int code, int position) {
  const int half = std::max(1, visibleLines_ / 2);
  if (code == wxEVT_SCROLLWIN_LINEUP) ScrollTo(firstVisible_ - 1);
  else if (code == wxEVT_SCROLLWIN_LINEDOWN) ScrollTo(firstVisible_ + 1);
  else if (code == wxEVT_SCROLLWIN_PAGEUP) ScrollTo(firstVisible_ - half);
  else if (code == wxEVT_SCROLLWIN_PAGEDOWN) ScrollTo(firstVisible_ + half);
  else if (code == wxEVT_SCROLLWIN_TOP) ScrollTo(0);
  else if (code == wxEVT_SCROLLWIN_BOTTOM) ScrollTo(LastScrollPos());
  else ScrollTo(position);
}

void CTextViewCtrl::OnScrollEvent(wxScrollWinEvent& event) {
  if (event.GetOrientation() == wxVERTICAL) OnScroll(event.GetEventType(), event.GetPosition());
}

void CTextViewCtrl::OnTimer(wxTimerEvent& event) {
  if (event.GetId() == kTimerScroll) {
    OnMouseDrag(dragX_, dragY_);
  } else if (event.GetId() == kTimerBlink) {
    // The phase changes even while the line is out of sight, but a repaint is asked for only when
    // it is visible, and then just for the icon's strip in the margin.
    blinkOn_ = !blinkOn_;
    if (blinkLine_ >= firstVisible_ && blinkLine_ < firstVisible_ + visibleLines_) {
      const int y = (blinkLine_ - firstVisible_) * lineHeight_;
      RefreshRect(wxRect(rtl_ ? clientWidth_ - kMargin : 0, y, kMargin, lineHeight_), false);
    }
  } else {
    HoverAt(restAt_.x, restAt_.y);
  }
}

void CTextViewCtrl::OnFocus(wxFocusEvent& event) {
  // PaintTo draws the caret only with focus, so gaining or losing it needs a repaint. The event is
  // skipped so that wxWidgets does its own focus handling too.
  focus_ = event.GetEventType() == wxEVT_SET_FOCUS;
  Refresh(false);
  event.Skip();
}

// ---- The hover pop-up ----

void CTextViewCtrl::HoverAt(int x, int y) {
  (void)x;
  if (!hoverEnabled_) return;
  const int line = firstVisible_ + y / lineHeight_;
  if (line < 0 || line >= LineCount() || list_.lines[static_cast<size_t>(line)].gap) return;
  const int width = LineWidth(line);
  if (width <= wrapWidth_ - kMargin) return;
  if (hoverTip_ != nullptr && hoverLine_ == line) return;
  CloseHoverTip();
  // The unique_ptr deletes the dialog on the early returns below. When it cannot be created or has
  // no text control, pop-ups are switched off for this window instead of being tried at every
  // rest.
  auto tip = std::make_unique<ostrell::ui::Dialog>(gui_ids::kDialogNoteHover, this);
  if (!tip->create()) {
    hoverEnabled_ = false;
    return;
  }
  wxStaticText* label = nullptr;
  for (wxWindow* child : tip->GetChildren())
    if ((label = dynamic_cast<wxStaticText*>(child)) != nullptr) break;
  if (label == nullptr) {
    hoverEnabled_ = false;
    return;
  }
  const std::string_view shown = list_.lines[static_cast<size_t>(line)].shown();
  label->SetFont(GetFont());
  label->SetLabel(wxString::FromUTF8(shown.data(), shown.size()));
  tip->SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW));
  // Laid exactly over the line, from the margin to the right, or in right-to-left layout ending at
  // the margin but not starting left of the window.
  const int top = (line - firstVisible_) * lineHeight_;
  int left = kMargin;
  if (rtl_) left = std::max(0, clientWidth_ - kMargin - (width + 3));
  label->SetPosition(wxPoint(0, 0));
  label->SetSize(width + 3, lineHeight_ + 2);
  tip->SetClientSize(width + 3, lineHeight_ + 2);
  tip->Move(ClientToScreen(wxPoint(left, top)));
  tip->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { CloseHoverTip(); });
  label->Bind(wxEVT_LEFT_DOWN, [this](wxMouseEvent&) { CloseHoverTip(); });
  // The label is part of the window to be destroyed, so closing waits until its own event handler
  // has finished.
  label->Bind(wxEVT_LEAVE_WINDOW, [this](wxMouseEvent&) { CallAfter([this] { CloseHoverTip(); }); });
  tip->Show();
  hoverLine_ = line;
  // From here on CloseHoverTip is responsible for the window and ends it with Destroy.
  hoverTip_ = tip.release();
}

void CTextViewCtrl::CloseHoverTip() {
  if (hoverTip_ == nullptr) return;
  wxWindow* tip = hoverTip_;
  // The members are cleared before Destroy, so an event that arrives meanwhile finds no pop-up and
  // does not close it twice.
  hoverTip_ = nullptr;
  hoverLine_ = -1;
  tip->Destroy();
}

// ---- Painting ----

void CTextViewCtrl::OnPaint(wxPaintEvent&) {
  wxPaintDC paint(this);
  wxGCDC gc(paint);
  PaintTo(gc);
}

// Paints the current state through the same PaintTo as the screen. The inner block ends both
// drawing contexts before the bitmap is returned, so the drawing is finished and the bitmap is no
// longer selected into one.
wxBitmap CTextViewCtrl::RenderOffScreen() {
  const wxSize size = GetClientSize();
  wxBitmap bitmap(std::max(1, size.x), std::max(1, size.y), 24);
  {
    wxMemoryDC memory(bitmap);
    wxGCDC gc(memory);
    PaintTo(gc);
  }
  return bitmap;
}

// Draws from the bottom up: background, then for each row icon, text and selection, and the caret
// last. The whole area is filled here because the window's background style leaves erasing to the
// paint handler.
void CTextViewCtrl::PaintTo(wxGCDC& gc) {
  const wxColour window = wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW);
  gc.SetBrush(wxBrush(window));
  gc.SetPen(*wxTRANSPARENT_PEN);
  gc.DrawRectangle(GetClientRect());
  gc.SetFont(GetFont());
  auto gdi = ostrell::gdi::windowContext(gc);
  const wxColour highlight = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT);
  const wxColour highlightText = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
  // Must split and advance just as GuiTextMeasure::extent does, since the selection and caret are
  // placed by that measure and would otherwise drift away from the text after a tab.
  auto drawRun = [&](std::string_view text, int x, int y, const wxColour& colour) {
    // Tabs are expanded from the line's start, as the layout measured them.
    size_t at = 0;
    int pos = 0;
    while (at <= text.size()) {
      size_t tab = text.find('\t', at);
      std::string_view run = text.substr(at, tab == std::string_view::npos ? std::string_view::npos : tab - at);
      if (!run.empty()) {
        gc.SetTextForeground(colour);
        gc.DrawText(wxString::FromUTF8(run.data(), run.size()), x + pos, y);
        pos += measure_.measureRun(run);
      }
      if (tab == std::string_view::npos) break;
      pos = (pos / measure_.tabWidth + 1) * measure_.tabWidth;
      at = tab + 1;
    }
  };
  for (int row = 0; row < visibleLines_; ++row) {
    const int i = firstVisible_ + row;
    if (i >= LineCount()) break;
    const GuiNoteLine& line = list_.lines[static_cast<size_t>(i)];
    const int y = row * lineHeight_;
    // In the off phase of the blinking the icon of blinkLine_ is left out; other icons are drawn
    // in both phases.
    if (line.noteStart && line.note != nullptr && gdi && !(i == blinkLine_ && !blinkOn_)) {
      const int iconX = rtl_ ? clientWidth_ - kMargin : 0;
      GuiDrawNoteIcon(GuiMarginIconGeometry(), *gdi, GuiNoteIconBrush(line.note->colour), iconX, y);
    }
    const std::string_view shown = line.shown();
    const int width = measure_.extent(shown);
    const int textX = rtl_ ? clientWidth_ - kMargin - width : kMargin;
    wxColour colour = *wxBLACK;
    // Headers are blue, or red for a deleted note; text lines stay black.
    if (line.kind == 1) colour = line.note != nullptr && line.note->deleted ? wxColour(255, 0, 0) : wxColour(0, 0, 255);
    drawRun(shown, textX, y, colour);
    // The selected part of the line over the text, in the highlight colours.
    if (HasSelection() && i >= selStartLine_ && i <= selEndLine_) {
      const size_t from = i == selStartLine_ ? std::min(selStartCol_, shown.size()) : 0;
      const size_t to = i == selEndLine_ ? std::min(selEndCol_, shown.size()) : shown.size();
      const int x0 = measure_.extent(shown.substr(0, from));
      // On every line but the last the highlight reaches the end of the text and is at least 4
      // pixels wide, so that empty lines and gaps inside a selection can be seen. An end at column
      // 0 gives no width and draws nothing.
      const int x1 = i == selEndLine_ ? measure_.extent(shown.substr(0, to)) : std::max(width, x0 + 4);
      if (x1 > x0) {
        gc.SetBrush(wxBrush(highlight));
        gc.SetPen(*wxTRANSPARENT_PEN);
        gc.DrawRectangle(textX + x0, y, x1 - x0, lineHeight_);
        // The whole line is drawn again in the highlight colour and clipped to the selected part,
        // so the characters stay exactly where they were. The clipping must be removed before the
        // next row is drawn.
        gc.SetClippingRegion(textX + x0, y, x1 - x0, lineHeight_);
        drawRun(shown, textX, y, highlightText);
        gc.DestroyClippingRegion();
      }
    }
  }
  // The caret is a bar 2 pixels wide in front of the character at caretColumn_, drawn last so that
  // the highlight does not cover it.
  if (focus_ && caretLine_ >= firstVisible_ && caretLine_ < firstVisible_ + visibleLines_ && LineCount() > 0) {
    const int textX = rtl_ ? clientWidth_ - kMargin - LineWidth(caretLine_) : kMargin;
    gc.SetBrush(*wxBLACK_BRUSH);
    gc.SetPen(*wxTRANSPARENT_PEN);
    gc.DrawRectangle(textX + ColumnX(caretLine_, caretColumn_), (caretLine_ - firstVisible_) * lineHeight_, 2,
                     lineHeight_);
  }
}

// Wrap width and number of rows stay as the constructor set them.
void CTextViewCtrl::OnSize(wxSizeEvent& event) { event.Skip(); }
