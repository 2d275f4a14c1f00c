// The text window of the notes window: every text note of a document as two
// header lines and its text wrapped to the window, the note icon in a left
// margin, a caret, a selection made with mouse or keys, copy to the
// clipboard, a double click on an icon to go to the note, and a pop-up
// (dialog 147) that shows an over-long line in full.
//
// The display lines belong to the document, not to the window
// (GuiNoteLineList): they survive closing and reopening the notes window and
// are thrown away when the notes are sorted again or the document closes.
// Text lines point into the notes' own texts, which live as long as the
// document's note list.
#pragma once

#include <wx/bitmap.h>
#include <wx/timer.h>
#include <wx/window.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/resource_ids.h"

class wxGCDC;
struct QvrNote;
struct QvrOpenDoc;

namespace gui_ids {
inline constexpr ostrell::ui::OptionalDialogId kDialogNoteHover{147};
}  // namespace gui_ids

// One display line.
struct GuiNoteLine {
  QvrNote* note = nullptr;  // the note of a header line; null for text and gap lines
  int kind = 0;             // 1 a header line, 0 otherwise
  bool noteStart = false;   // the first header line of a note
  bool gap = false;         // the empty line after a note
  // A header line owns its text (the header with CR LF); a text line points
  // into its note's text; the gap line has none.
  std::shared_ptr<const std::string> owned;
  const char* source = nullptr;
  size_t sourceLength = 0;
  size_t offset = 0;  // of the line's first byte in its source
  size_t length = 0;  // bytes shown (a header's CR LF left out)
  std::string_view shown() const { return source ? std::string_view(source + offset, length) : std::string_view(); }
};

struct GuiNoteLineList {
  std::vector<GuiNoteLine> lines;
  bool built = false;
  int addedSinceBuilt = 0;  // notes added from the view since the lines were made
  bool notesRetrieved = false;
};

// Widths of text on one line, tabs expanded from the line's start to the
// next multiple of tabWidth. measureRun measures text that holds no tab.
struct GuiTextMeasure {
  std::function<int(std::string_view)> measureRun;
  int tabWidth = 28;
  int extent(std::string_view text) const;
};

// Bytes of the character that starts with this byte (UTF-8; a broken byte
// counts as one), so a multi-byte character is never split or taken for a
// control character.
size_t GuiCharUnit(std::string_view text, size_t at);

// Lays out one text note (other notes lay out nothing) at the end of `out`:
// its two header lines, its text broken to `width` (the wrap width less the
// margin), and the gap line.
void GuiLayoutNote(QvrNote* note, int width, const GuiTextMeasure& measure, std::vector<GuiNoteLine>& out);

// The text a copy of the selection (line, column)..(line, column) gives.
std::string GuiNoteSelectionText(const std::vector<GuiNoteLine>& lines, int startLine, size_t startColumn,
                                 int endLine, size_t endColumn);

// Which part of a note a find matched.
enum class GuiNotePart { Header1 = 1, Header2 = 2, Text = 3 };

class CTextViewCtrl : public wxWindow {
 public:
  inline static constexpr int kMargin = 19;
  inline static constexpr int kTimerScroll = 1;
  inline static constexpr int kTimerBlink = 2;

  // Creates the window in `rect` of `parent`, lays out the lines the list
  // lacks, and shows `noteToShow` (its icon blinks) when given.
  CTextViewCtrl(wxWindow* parent, int id, const wxRect& rect, QvrOpenDoc* doc, GuiNoteLineList& list,
                QvrNote* noteToShow);
  ~CTextViewCtrl() override;

  // Told whenever the selection changes, and after a double click in the
  // margin with the note of that line.
  std::function<void()> onSelectionChange;
  std::function<void(QvrNote*)> onMarginDoubleClick;

  // Lays out the document's first note (just added) in front and scrolls to the top.
  void AddNewestNote();
  void RepaintAll();
  // Selects bytes first..last of that part of the note and scrolls them into view.
  void SelectRange(GuiNotePart part, size_t first, size_t last, QvrNote* note);
  void ClearSelection();
  bool HasSelection() const;
  void CopySelection();
  std::string SelectedText() const;
  // All: from the first line, no end. Else the note at the caret: its first
  // header line and the next note's (none for the last).
  void GetPrintRange(bool all, size_t& first, std::optional<size_t>& end) const;
  void CloseHoverTip();

  // ---- What the messages do (the event handlers call these) ----
  void OnLeftDown(int x, int y, bool shift);
  void OnMouseDrag(int x, int y);
  void OnLeftUp();
  void OnLeftDoubleClick(int x, int y);
  // A key; true when the control used it.
  bool OnKey(int keyCode, bool shift, bool ctrl);
  void OnScroll(int code, int position);
  // The pointer rests at (x, y) with no button down: the pop-up for an over-long line.
  void HoverAt(int x, int y);

  // ---- State, for the notes window and tests ----
  const GuiNoteLineList& Lines() const { return list_; }
  int LineCount() const { return static_cast<int>(list_.lines.size()); }
  int LineHeight() const { return lineHeight_; }
  int WrapWidth() const { return wrapWidth_; }
  int VisibleLines() const { return visibleLines_; }
  int FirstVisible() const { return firstVisible_; }
  int CaretLine() const { return caretLine_; }
  size_t CaretColumn() const { return caretColumn_; }
  bool RightToLeft() const { return rtl_; }
  wxWindow* HoverTip() const { return hoverTip_; }
  bool HoverEnabled() const { return hoverEnabled_; }
  int BlinkLine() const { return blinkLine_; }
  const GuiTextMeasure& Measure() const { return measure_; }
  // Paints the window into a bitmap of its client size, as the screen shows it.
  wxBitmap RenderOffScreen();
  // Width of a line as it is drawn.
  int LineWidth(int line) const;
  // The note a line belongs to (walking back to its header).
  QvrNote* NoteOfLine(int line) const;

 private:
  void Layout(bool onlyAdded);
  void UpdateScrollBar();
  int LastScrollPos() const;
  void ScrollTo(int first);
  void MoveCaret(int line, size_t column, bool keepX = false);
  size_t ColumnAt(int line, int x) const;
  int ColumnX(int line, size_t column) const;
  void KeepCaretVisible();
  void Notify();

  void OnPaint(wxPaintEvent& event);
  void PaintTo(wxGCDC& dc);
  void OnMouse(wxMouseEvent& event);
  void OnKeyDown(wxKeyEvent& event);
  void OnChar(wxKeyEvent& event);
  void OnScrollEvent(wxScrollWinEvent& event);
  void OnTimer(wxTimerEvent& event);
  void OnFocus(wxFocusEvent& event);
  void OnSize(wxSizeEvent& event);

  QvrOpenDoc* doc_;
  GuiNoteLineList& list_;
  GuiTextMeasure measure_;
  bool rtl_ = false;
  int clientWidth_ = 0, clientHeight_ = 0;
  int wrapWidth_ = 0;
  int lineHeight_ = 1;
  int visibleLines_ = 1;
  int firstVisible_ = 0;
  int caretLine_ = 0;
  size_t caretColumn_ = 0;
  int caretX_ = 0;  // kept through Up, Down and scrolling
  bool focus_ = false;
  int selStartLine_ = -1, selEndLine_ = -1;
  size_t selStartCol_ = 0, selEndCol_ = 0;
  int anchorLine_ = -1;
  size_t anchorCol_ = 0;
  bool shift_ = false, ctrl_ = false;
  bool captured_ = false;
  int dragX_ = 0, dragY_ = 0;
  int hoverLine_ = -1;
  wxWindow* hoverTip_ = nullptr;
  bool hoverEnabled_ = true;
  int blinkLine_ = -1;
  bool blinkOn_ = true;
  wxTimer scrollTimer_, blinkTimer_, restTimer_;
  wxPoint restAt_;
};
