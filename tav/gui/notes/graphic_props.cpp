// The graphic-note properties dialog, its colour swatches and font sample,
// and the drawing tools' styles in the settings store.
#include "tav/gui/notes/graphic_props.h"

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/colordlg.h>
#include <wx/combobox.h>
#include <wx/dcclient.h>
#include <wx/dcscreen.h>
#include <wx/display.h>
#include <wx/fontdlg.h>
#include <wx/menu.h>
#include <wx/sizer.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdi/faces.h"
#include "platform/ui/menus.h"
#include "platform/ui/screen_fit.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/cs/api/qvrcs_folders.h"
#include "tav/gui/env/app_state.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/env/logon.h"
#include "tav/gui/env/message.h"
#include "tav/gui/notes/notes_window.h"
#include "tav/gui/env/prefs.h"
#include "tav/gui/env/screen.h"
#include "tav/gui/env/switch.h"
#include "tav/gui/env/text.h"

namespace {

using ostrell::ui::kIdCancel;
using ostrell::ui::kIdOk;
namespace ids = gui_ids;

// Runs the properties dialog of a graphic note and moves the tools' styles between the settings
// and memory. The dialog edits the caller's note in place: a control's handler changes a field,
// marks what must be rebuilt and calls noteChanged, which reaches the page through the view's hook
// table. A copy taken at opening lets Cancel put the note back, while OK adds the choices of
// visibility for a new note. The tool state from GuiGraphicTools is shared by all of this: it
// holds the default styles, the stamp texts and the preview setting, so changes to it outlive the
// dialog.
constexpr int32_t kToolStamp = kGuiToolFreehand + 7;
constexpr int32_t kToolTextBox = kGuiToolFreehand + 6;
// The sample of the font shows the text at this height, level.
constexpr int kPreviewHeight = 24;
// The dialog stands this far beside the note, and its top at least this far
// above the bottom of the screen.
constexpr int kBesideNote = 3;
constexpr int kKeepOnScreen = 10;

// Red is the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255. fromColour is the reverse
// and drops the alpha.
wxColour toColour(uint32_t c) { return wxColour(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
uint32_t fromColour(const wxColour& c) {
  return static_cast<uint32_t>(c.Red()) | (static_cast<uint32_t>(c.Green()) << 8) |
         (static_cast<uint32_t>(c.Blue()) << 16);
}

wxString propsText(const std::string& s) { return wxString::FromUTF8(s.data(), s.size()); }
std::string toUtf8(const wxString& s) {
  wxScopedCharBuffer b = s.utf8_str();
  return std::string(b.data(), b.length());
}

// A font of the note's description at a pixel height, level.
wxFont fontOf(const GuiNoteFont& f, int pixelHeight) {
  // strnlen stops at the end of the array, so a face name that fills all its bytes without a NUL
  // is still read within bounds.
  std::string face(f.faceName, strnlen(f.faceName, sizeof f.faceName));
  wxFontInfo info(wxSize(0, pixelHeight));
  info.FaceName(propsText(std::string(ostrell::gdi::mapFace(face))));
  // A weight of 0 leaves the toolkit's own default; others are held to 1..1000, the range the
  // toolkit takes.
  if (f.weight > 0) info.Weight(std::clamp(static_cast<int>(f.weight), 1, 1000));
  info.Italic(f.italic != 0).Underlined(f.underline != 0).Strikethrough(f.strikeOut != 0);
  return wxFont(info);
}

int screenPixelsPerInch() {
  const wxSize ppi = wxScreenDC().GetPPI();
  // A screen that reports no resolution counts as 96 pixels per inch, so the font sizes computed
  // from this never become zero for that reason.
  return ppi.y > 0 ? ppi.y : 96;
}

// Answers nothing when the user cancels, so the caller can tell that apart from choosing the same
// colour again.
std::optional<uint32_t> toolkitColourDialog(wxWindow* parent, uint32_t colour) {
  wxColourData data;
  data.SetColour(toColour(colour));
  data.SetChooseFull(true);
  wxColourDialog dialog(parent, &data);
  if (dialog.ShowModal() != wxID_OK) return std::nullopt;
  return fromColour(dialog.GetColourData().GetColour());
}

// Writes to font and textColour only after the user has confirmed and the font is valid; on false
// both are as they came in. Escapement and orientation are not touched, since the toolkit's dialog
// knows no angle.
bool toolkitFontDialog(wxWindow* parent, GuiNoteFont& font, uint32_t& textColour) {
  const int ppi = screenPixelsPerInch();
  wxFontData data;
  data.EnableEffects(true);
  // The height may be negative, so its magnitude is used, and at least 1 because a font of no
  // height cannot be shown.
  data.SetInitialFont(fontOf(font, std::max(1, std::abs(static_cast<int>(font.height)))));
  data.SetColour(toColour(textColour));
  wxFontDialog dialog(parent, data);
  if (dialog.ShowModal() != wxID_OK) return false;
  const wxFontData& chosen = dialog.GetFontData();
  const wxFont f = chosen.GetChosenFont();
  if (!f.IsOk()) return false;
  // The note keeps a character height in pixels, negative as the settings keep it.
  const double points = f.GetFractionalPointSize();
  // A point is 1/72 inch: 12 points at 96 pixels per inch give 12 * 96 / 72 = 16, kept as -16.
  font.height = -static_cast<int32_t>(std::lround(points * ppi / 72.0));
  font.width = 0;
  font.weight = f.GetNumericWeight();
  font.italic = f.GetStyle() != wxFONTSTYLE_NORMAL ? 1 : 0;
  font.underline = f.GetUnderlined() ? 1 : 0;
  font.strikeOut = f.GetStrikethrough() ? 1 : 0;
  // The whole array is cleared first, so the shorter copy below ends in a NUL and no rest of a
  // longer old name stays behind it.
  std::memset(font.faceName, 0, sizeof font.faceName);
  const std::string face = toUtf8(f.GetFaceName());
  std::memcpy(font.faceName, face.data(), GuiFitText(face, sizeof font.faceName - 1));
  textColour = fromColour(chosen.GetColour());
  return true;
}

// A text box's lines end at carriage returns; the toolkit's multi-line
// field ends them with line feeds.
std::string toFieldLines(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // A carriage return with a line feed after it is one line end, so the line feed is skipped:
      // "a\r\nb" becomes "a\nb", not two breaks.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}
std::string fromFieldLines(std::string text) {
  std::replace(text.begin(), text.end(), '\n', '\r');
  return text;
}

// With no line end find_first_of gives npos, and substr then takes the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find_first_of("\r\n")); }

// Out of a kind-1 note header, without the line end that closes it.
std::string withoutLineEnd(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
  return s;
}

// Without a session the answer is 0, so the controls that ask for a right stay disabled when
// nobody is logged on.
int propsAuthority(int index) {
  QvrHandle* session = GuiLogon().session;
  return session != nullptr ? QvrCs_UserHasAuthority(session, index) : 0;
}

template <typename Hook, typename... Args>
void callHook(const Hook& hook, Args&&... args) {
  // A hook that nobody has filled is skipped, so the dialog also works without a view that draws.
  if (hook) hook(std::forward<Args>(args)...);
}

}  // namespace

// A window with a border whose whole inside is one colour.
class GuiColourSwatch : public wxWindow {
 public:
  GuiColourSwatch(wxWindow* parent, int id, const wxRect& rect, uint32_t colour)
      : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_SIMPLE), colour_(colour) {
    // With this style the toolkit does not clear the background before painting, so the paint
    // handler must cover the whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(wxBrush(toColour(colour_)));
      const wxSize size = GetClientSize();
      dc.DrawRectangle(0, 0, size.x, size.y);
    });
  }
  void setColour(uint32_t colour) {
    colour_ = colour;
    Refresh();
  }
  uint32_t colour() const { return colour_; }

 private:
  uint32_t colour_;
};

// The note's first line in its text colour and font at a fixed height,
// level, on light grey.
class GuiNotePreview : public wxWindow {
 public:
  GuiNotePreview(wxWindow* parent, int id, const wxRect& rect, const GuiGraphicNote& note)
      : wxWindow(parent, id, rect.GetPosition(), rect.GetSize(), wxBORDER_NONE), note_(note) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    rebuildFont();
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
      wxPaintDC dc(this);
      const wxSize size = GetClientSize();
      dc.SetPen(*wxTRANSPARENT_PEN);
      dc.SetBrush(*wxLIGHT_GREY_BRUSH);
      dc.DrawRectangle(0, 0, size.x, size.y);
      dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
      dc.SetFont(font_);
      dc.SetTextForeground(toColour(note_.textColour));
      const wxString text = propsText(firstLine(note_.text));
      const wxSize extent = dc.GetTextExtent(text.empty() ? wxString("A") : text);
      dc.DrawText(text, 0, (size.y - extent.y) / 2);
    });
  }
  // The font is kept between paints, so it must be rebuilt after any change of note_.font. Text
  // and colour are read from the note at every paint and need only a Refresh.
  void rebuildFont() {
    font_ = fontOf(note_.font, kPreviewHeight);
    Refresh();
  }

 private:
  // A reference, not a copy: the window shows edits as they are made, and the note must outlive
  // it.
  const GuiGraphicNote& note_;
  wxFont font_;
};

// One table for the whole program, made at the first call. A chooser put into it takes the place
// of the toolkit's colour or font dialog.
GuiGraphicPropsChooserTable& GuiGraphicPropsChoosers() {
  static GuiGraphicPropsChooserTable table;
  return table;
}

int32_t GuiClampToRange(int32_t value, int32_t lowest, int32_t highest) {
  // std::clamp is undefined when the bounds are crossed, so such a range yields its lower bound: 7
  // in 3..0 gives 3, and 7 in 1..5 gives 5.
  if (highest < lowest) return lowest;
  return std::clamp(value, lowest, highest);
}

// Angles are in tenths of a degree: a rotation of 45 on a page shown at 270 gives 450 + 2700 =
// 3150. Only the escapement is brought back below a full turn: 100 at 270 gives an orientation of
// 3700 and an escapement of 100. A shown rotation other than 90, 180 or 270 adds nothing.
void GuiTurnStampFont(GuiNoteFont& font, int32_t rotation, int shownRotation) {
  int32_t sum = rotation * 10;
  switch (shownRotation) {
    case 90: sum += 900; break;
    case 180: sum += 1800; break;
    case 270: sum += 2700; break;
    default: break;
  }
  font.orientation = sum;
  font.escapement = sum % 3600;
}

// note_ refers to the caller's note, which must live as long as the dialog, while opening_ is a
// copy of it. The note's dialogTemplate picks the layout, so it must be set before this.
CGraphicNoteDlg::CGraphicNoteDlg(wxWindow* parent, CQvrView* view, GuiGraphicNote& note, bool isNew)
    : Dialog(note.dialogTemplate, parent != nullptr ? parent : view), view_(view), note_(note), opening_(note),
      isNew_(isNew) {}

CGraphicNoteDlg::~CGraphicNoteDlg() = default;

bool CGraphicNoteDlg::isStamp() const { return note_.tool == kToolStamp; }

int CGraphicNoteDlg::shownRotation() const {
  const GuiGraphicViewHookTable& hooks = GuiGraphicViewHooks();
  return view_ != nullptr && hooks.shownRotation ? hooks.shownRotation(*view_) : 0;
}

// The order matters. The real child windows must exist before setStyleControls fills them, the
// fields are filled before bindHandlers so that this does not count as an edit, and the size is
// settled before placeBesideNote measures the dialog.
bool CGraphicNoteDlg::OnInitDialog() {
  opening_ = note_;
  changed_ = shown_ = closed_ = false;
  setTitleFromTool();
  makeChildWindows();
  setStyleControls();
  setCheck(ids::kControlEveryPage, note_.onEveryPage != 0);
  setCheck(ids::kControlFollowLive, note_.fourthStyle != 0);
  setCheck(ids::kControlPreviewSetting, GuiGraphicTools().preview);
  setText(ids::kControlTextBoxText, toFieldLines(note_.text));
  if (auto* combo = dynamic_cast<wxComboBox*>(item(ids::kControlStampText))) {
    combo->Clear();
    for (const std::string& t : GuiGraphicTools().stampTexts) combo->Append(propsText(t));
    combo->SetMaxLength(static_cast<unsigned long>(kGuiStampTextMax));
    // ChangeValue sends no text event, unlike SetValue.
    combo->ChangeValue(propsText(note_.text));
  }
  initVisibility();
  bindHandlers();
  if (GetSizer() != nullptr) GetSizer()->SetSizeHints(this);
  placeBesideNote();
  return true;
}

// Takes the tool's name from the first submenu of the graphic menu, whose entries carry the tool
// numbers as their ids, and puts it into the title as an argument. "&Arrow" followed by a tab and
// a shortcut becomes "Arrow". If the menu or the entry is not found, the title stays as the layout
// gave it.
void CGraphicNoteDlg::setTitleFromTool() {
  std::unique_ptr<wxMenu> menu(ostrell::ui::loadPopupMenu(ids::kMenuGraphicNote));
  if (!menu) return;
  wxMenu* tools = nullptr;
  for (wxMenuItem* entry : menu->GetMenuItems()) {
    if (entry->GetSubMenu() != nullptr) {
      tools = entry->GetSubMenu();
      break;
    }
  }
  wxMenuItem* tool = tools != nullptr ? tools->FindItem(note_.tool) : nullptr;
  if (tool == nullptr) return;
  std::string name = toUtf8(tool->GetItemLabel().BeforeFirst('\t'));
  if (size_t amp = name.find('&'); amp != std::string::npos) name.erase(amp, 1);
  const GuiMsgArg arg = GuiArgText(name.c_str());
  SetTitle(propsText(GuiFormatMessageText(toUtf8(GetTitle()), 0, &arg, 1)));
}

void CGraphicNoteDlg::makeChildWindows() {
  // Each placeholder gives its place (and its number) to the real window.
  auto replace = [this](int id, auto make) {
    wxWindow* holder = item(id);
    // The cast gives the null the pointer type that make returns, since both returns of the lambda
    // must agree. A layout without this placeholder leaves the member null, which is why the
    // swatches and the sample are tested before use.
    if (holder == nullptr) return static_cast<decltype(make(nullptr, wxRect()))>(nullptr);
    wxWindow* parent = holder->GetParent();
    const wxRect rect = holder->GetRect();
    const wxSize least = holder->GetMinSize();
    wxSizer* sizer = holder->GetContainingSizer();
    // The number is taken from the placeholder before the real window is made with it, so a search
    // by number cannot find the wrong one of the two.
    holder->SetId(wxID_ANY);
    auto* made = make(parent, rect);
    made->SetMinSize(least.IsFullySpecified() ? least : rect.GetSize());
    // The sizer must be given the new window before the old one is destroyed, or the place in the
    // layout would go with the placeholder. The true makes it search nested sizers too.
    if (sizer != nullptr) sizer->Replace(holder, made, true);
    holder->Destroy();
    return made;
  };
  lineSwatch_ = replace(ids::kControlLineSwatch, [this](wxWindow* p, const wxRect& r) {
    return new GuiColourSwatch(p, ids::kControlLineSwatch, r, note_.lineColour);
  });
  fillSwatch_ = replace(ids::kControlFillSwatch, [this](wxWindow* p, const wxRect& r) {
    return new GuiColourSwatch(p, ids::kControlFillSwatch, r, note_.fillColour);
  });
  preview_ = replace(ids::kControlFontPreview, [this](wxWindow* p, const wxRect& r) {
    return new GuiNotePreview(p, ids::kControlFontPreview, r, note_);
  });
}

void CGraphicNoteDlg::setSpin(int edit, int spin, int32_t value, int32_t lowest, int32_t highest) {
  if (auto* s = dynamic_cast<wxSpinButton*>(item(spin))) {
    // A note without ranges has both bounds at 0; if the upper one lies below the lower, the range
    // shrinks to the lower one alone instead of turning round.
    s->SetRange(lowest, std::max(lowest, highest));
    s->SetValue(GuiClampToRange(value, lowest, highest));
  }
  // The field shows the note's value as it is, even when it lies outside the range; only the
  // arrows start from the clamped one.
  if (item(edit) != nullptr) setText(edit, std::to_string(value));
}

void CGraphicNoteDlg::setStyleControls() {
  if (lineSwatch_ != nullptr) lineSwatch_->setColour(note_.lineColour);
  if (fillSwatch_ != nullptr) fillSwatch_->setColour(note_.fillColour);
  if (preview_ != nullptr) preview_->rebuildFont();
  setSpin(ids::kControlLineWidth, ids::kControlLineWidthSpin, note_.lineWidth, note_.lineWidthMin, note_.lineWidthMax);
  setSpin(ids::kControlValue2, ids::kControlValue2Spin, note_.value2, note_.value2Min, note_.value2Max);
  setSpin(ids::kControlValue3, ids::kControlValue3Spin, note_.value3, note_.value3Min, note_.value3Max);
  setCheck(ids::kControlFilled, note_.filled != 0);
  setCheck(ids::kControlTransparent, note_.transparent != 0);
}

// A stored note only shows who may see it, with those controls disabled. A new one starts as
// public, with the choices opened as far as the user's rights allow; OnOK reads them back. The
// group choice is offered only when the layout has it, the right is there and the server names at
// least one group.
void CGraphicNoteDlg::initVisibility() {
  using namespace gui_ids;
  const int visibility[] = {kControlGraphicPublic, kControlGraphicPrivate, kControlGraphicGroup};
  if (!isNew_) {
    // Public wins over a group name: a note counts as a group's only when it is not public and the
    // name is not empty.
    const bool grouped = note_.isPublic == 0 && note_.groupName[0] != '\0';
    setRadio(kControlGraphicPrivate, kControlGraphicGroup,
             note_.isPublic != 0 ? static_cast<int>(kControlGraphicPublic)
                                 : grouped ? static_cast<int>(kControlGraphicGroup)
                                           : static_cast<int>(kControlGraphicPrivate));
    if (grouped) {
      clearList(kControlGraphicGroupList);
      // The list is filled with the note's own group alone; the server is not asked for the
      // others, since nothing can be chosen here.
      addString(kControlGraphicGroupList, std::string(note_.groupName, strnlen(note_.groupName, sizeof note_.groupName)));
      setSelection(kControlGraphicGroupList, 0);
    }
    for (int id : visibility) enable(id, false);
    enable(kControlGraphicGroupList, false);
    setCheck(kControlGraphicCopyable, note_.copyable != 0);
    enable(kControlGraphicCopyable, false);
    if (note_.serverNote != nullptr) setText(kControlGraphicHeader, withoutLineEnd(GuiFormatNoteHeader(note_.serverNote, 1)));
    return;
  }
  bool groups = false;
  if (item(kControlGraphicGroup) != nullptr && propsAuthority(4) != 0 && GuiLogon().session != nullptr) {
    int32_t count = 0;
    QvrResult r = QvrCs_GetGroupCount(GuiLogon().session, &count);
    if (r.severity > QVR_SEV_NOTICE) {
      GuiReportResult(&r);
    } else if (count > 0) {
      // The array is sized from the count the server just gave, because the call that fills it is
      // not told how much room there is.
      std::vector<QvrNamePair> names(static_cast<size_t>(count));
      QvrCs_GetGroupNames(GuiLogon().session, names.data());
      clearList(kControlGraphicGroupList);
      for (const QvrNamePair& n : names)
        if (n.name != nullptr) addString(kControlGraphicGroupList, n.name);
      setSelection(kControlGraphicGroupList, 0);
      groups = true;
    }
  }
  note_.isPublic = 1;
  // Clears a group name that came along with the note, so it cannot stay on a note that is left
  // public.
  note_.groupName[0] = '\0';
  setRadio(kControlGraphicPrivate, kControlGraphicGroup, kControlGraphicPublic);
  enable(kControlGraphicGroup, groups);
  // The list opens only while the group button is chosen; the radio handlers bound below keep the
  // two in step.
  enable(kControlGraphicGroupList, false);
  const bool nine = ClientSwitches.noAuthority != 0;
  if (nine || propsAuthority(0) == 0)
    for (int id : visibility) enable(id, false);
  // The box is ticked as well as disabled, because OnOK reads its state even when the user could
  // not change it.
  if (nine) setCheck(kControlGraphicCopyable, true);
  if (nine || propsAuthority(1) == 0) enable(kControlGraphicCopyable, false);
  for (int id : visibility)
    if (wxWindow* w = item(id))
      w->Bind(wxEVT_RADIOBUTTON,
              [this](wxCommandEvent&) { enable(gui_ids::kControlGraphicGroupList, getCheck(gui_ids::kControlGraphicGroup)); });
}

// Prefers the right side of the note, then the left, and falls back to the general placing when
// the view cannot say where the note is.
void CGraphicNoteDlg::placeBesideNote() {
  const GuiGraphicViewHookTable& hooks = GuiGraphicViewHooks();
  std::optional<wxRect> rect;
  if (view_ != nullptr && hooks.noteScreenRect) rect = hooks.noteScreenRect(*view_, note_);
  if (!rect) {
    GuiPositionDialog(this);
    return;
  }
  const wxRect screen = wxDisplay(static_cast<unsigned>(0)).GetGeometry();
  const wxSize size = GetSize();
  int x = rect->GetRight() + 1 + kBesideNote;
  // GetRight is the last column of the note, hence the extra 1. For a note in columns 900 to 999
  // and a dialog 400 wide on a screen of 1280, x = 999 + 1 + 3 = 1003 would end at 1403, so the
  // dialog goes left: 900 - 3 - 400 = 497.
  if (x + size.x > screen.GetWidth()) x = std::max(0, rect->GetLeft() - kBesideNote - size.x);
  const int y = std::clamp(rect->GetTop(), 0, std::max(0, screen.GetHeight() - kKeepOnScreen));
  // Beside a note low on the page the dialog would hang below the screen
  // with its fields out of reach; it is lifted until it lies wholly on it.
  Move(ostrell::ui::placeOnScreen(wxRect(wxPoint(x, y), size)).GetPosition());
}

void CGraphicNoteDlg::bindHandlers() {
  using namespace gui_ids;
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chooseColour(true); }, kControlChooseLine);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chooseColour(false); }, kControlChooseFill);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { chooseFont(); }, kControlChooseFont);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { useDefaults(); }, kControlUseDefaults);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { saveDefaults(); }, kControlSaveDefaults);
  const std::array<std::pair<int, int>, 3> numbers = {{{kControlLineWidth, kControlLineWidthSpin},
                                                      {kControlValue2, kControlValue2Spin},
                                                      {kControlValue3, kControlValue3Spin}}};
  for (const auto& [edit, spin] : numbers) {
    if (wxWindow* w = item(edit)) {
      // edit is captured by value, since the loop variable is gone by the time the handler runs.
      w->Bind(wxEVT_TEXT, [this, edit = edit](wxCommandEvent&) { numberEdited(edit); });
      w->Bind(wxEVT_KILL_FOCUS, [this, edit = edit](wxFocusEvent& e) {
        numberLeft(edit);
        // Skip passes the event on; the native field needs it to finish losing the focus.
        e.Skip();
      });
    }
    if (auto* s = dynamic_cast<wxSpinButton*>(item(spin))) {
      s->Bind(wxEVT_SPIN, [this, edit = edit, s](wxSpinEvent&) {
        // The arrows type their number into the field as a user would.
        if (auto* t = dynamic_cast<wxTextEntry*>(item(edit))) t->SetValue(wxString::Format("%d", s->GetValue()));
      });
    }
  }
  for (int id : {static_cast<int>(kControlFilled), static_cast<int>(kControlTransparent),
                 static_cast<int>(kControlEveryPage), static_cast<int>(kControlFollowLive),
                 static_cast<int>(kControlPreviewSetting)})
    if (wxWindow* w = item(id)) w->Bind(wxEVT_CHECKBOX, [this, id](wxCommandEvent&) { checkChanged(id); });
  if (wxWindow* w = item(kControlTextBoxText))
    w->Bind(wxEVT_TEXT,
            [this](wxCommandEvent&) { takeText(fromFieldLines(getText(gui_ids::kControlTextBoxText))); });
  if (auto* combo = dynamic_cast<wxComboBox*>(item(kControlStampText))) {
    combo->Bind(wxEVT_TEXT, [this](wxCommandEvent&) { takeText(getText(gui_ids::kControlStampText)); });
    combo->Bind(wxEVT_COMBOBOX, [this, combo](wxCommandEvent&) {
      const int row = combo->GetSelection();
      // The text is read from the chosen row, not from the field. Should the field send its own
      // text event for the same choice, takeText finds nothing new and returns.
      if (row != wxNOT_FOUND) takeText(toUtf8(combo->GetString(static_cast<unsigned>(row))));
    });
  }
}

// Called after a field of the note has changed. The view rebuilds its drawing of the note first
// and repaints second, or the page would show the old style once more. With the preview off the
// repaint waits for OnOK, which goes by changed_.
void CGraphicNoteDlg::noteChanged(bool showNow) {
  changed_ = true;
  const GuiGraphicViewHookTable& hooks = GuiGraphicViewHooks();
  if (view_ != nullptr) callHook(hooks.restyleNote, *view_, note_);
  if (!showNow || !GuiGraphicTools().preview) return;
  if (view_ != nullptr) callHook(hooks.repaintNote, *view_, note_);
  // Set only once the page has really been repainted; OnCancel uses it to decide whether the page
  // must be put right.
  shown_ = true;
}

void CGraphicNoteDlg::chooseColour(bool line) {
  GuiGraphicPropsChooserTable& choosers = GuiGraphicPropsChoosers();
  const uint32_t current = line ? note_.lineColour : note_.fillColour;
  std::optional<uint32_t> chosen =
      choosers.chooseColour ? choosers.chooseColour(this, current) : toolkitColourDialog(this, current);
  if (!chosen) return;
  if (line) {
    note_.lineColour = *chosen;
    // Marks the pen as out of date before noteChanged has the view restyle the note.
    note_.penChanged = 1;
    if (lineSwatch_ != nullptr) lineSwatch_->setColour(*chosen);
    noteChanged();
  } else {
    note_.fillColour = *chosen;
    note_.brushChanged = 1;
    if (fillSwatch_ != nullptr) fillSwatch_->setColour(*chosen);
    // An empty shape shows nothing of its fill: no need to show it now.
    noteChanged(note_.filled != 0);
  }
}

void CGraphicNoteDlg::chooseFont() {
  GuiGraphicPropsChooserTable& choosers = GuiGraphicPropsChoosers();
  // The chooser works on copies, so a cancelled choice leaves the note untouched whatever the
  // chooser did to them.
  GuiNoteFont font = note_.font;
  uint32_t colour = note_.textColour;
  const bool ok = choosers.chooseFont ? choosers.chooseFont(this, font, colour) : toolkitFontDialog(this, font, colour);
  if (!ok) return;
  note_.textColour = colour;
  note_.font = font;
  // The chosen font may carry any angle or none, so the turn is set again from value2 and the
  // page's rotation.
  GuiTurnStampFont(note_.font, note_.value2, shownRotation());
  note_.fontChanged = 1;
  if (preview_ != nullptr) preview_->rebuildFont();
  noteChanged();
}

// Runs at each keystroke, so the field may be empty or half typed: what is not a number is
// ignored, and a number out of range is held to it in the note while the field keeps what was
// typed. With a range of 1..20, typing 45 gives the note 20, and numberLeft then writes 20 into
// the field.
void CGraphicNoteDlg::numberEdited(int edit) {
  bool ok = false;
  const int typed = getInt(edit, &ok);
  if (!ok) return;
  int32_t* value = nullptr;
  int32_t lowest = 0, highest = 0;
  if (edit == ids::kControlLineWidth) {
    value = &note_.lineWidth, lowest = note_.lineWidthMin, highest = note_.lineWidthMax;
  } else if (edit == ids::kControlValue2) {
    value = &note_.value2, lowest = note_.value2Min, highest = note_.value2Max;
  } else {
    value = &note_.value3, lowest = note_.value3Min, highest = note_.value3Max;
  }
  const int32_t held = GuiClampToRange(typed, lowest, highest);
  // Without a real change nothing is marked or repainted, which also ends the round when
  // numberLeft writes the note's own value back.
  if (held == *value) return;
  *value = held;
  if (edit == ids::kControlLineWidth) note_.penChanged = 1;
  if (edit == ids::kControlValue2 && isStamp()) {
    // The stamp's letters turn with it.
    GuiTurnStampFont(note_.font, note_.value2, shownRotation());
    note_.fontChanged = 1;
  }
  noteChanged();
}

void CGraphicNoteDlg::numberLeft(int edit) {
  // Leaving the field shows the number the note took.
  const int32_t value = edit == ids::kControlLineWidth ? note_.lineWidth
                        : edit == ids::kControlValue2  ? note_.value2
                                                       : note_.value3;
  // Written only when different, so leaving an untouched field causes no text event.
  if (getText(edit) != std::to_string(value)) setText(edit, std::to_string(value));
}

void CGraphicNoteDlg::checkChanged(int id) {
  const int32_t on = getCheck(id) ? 1 : 0;
  switch (id) {
    case ids::kControlFilled: note_.filled = on; break;
    case ids::kControlTransparent: note_.transparent = on; break;
    case ids::kControlEveryPage: note_.onEveryPage = on; break;
    case ids::kControlFollowLive: note_.fourthStyle = on; break;
    // The preview setting belongs to the tools, not to the note: the note does not count as
    // changed, and Cancel does not take the setting back.
    case ids::kControlPreviewSetting: GuiGraphicTools().preview = on != 0; return;
    default: return;
  }
  if (id == ids::kControlFilled || id == ids::kControlTransparent) note_.brushChanged = 1;
  noteChanged();
  // noteChanged repaints the note on the page only; this flag also alters what the thumbnails of
  // other pages show.
  if (id == ids::kControlEveryPage && GuiGraphicTools().preview && view_ != nullptr)
    callHook(GuiGraphicViewHooks().repaintThumbnails, *view_);
}

void CGraphicNoteDlg::takeText(const std::string& text) {
  std::string taken = text;
  // The limit applies to the UTF-8 text as the note keeps it, whereas the combo box counts
  // characters, so the cut is made here again.
  if (isStamp()) taken.resize(GuiFitText(taken, kGuiStampTextMax));
  if (taken == note_.text) return;
  note_.text = std::move(taken);
  // The length is in bytes of UTF-8, not in characters, and must follow each change of the text.
  note_.textLength = static_cast<int32_t>(note_.text.size());
  if (preview_ != nullptr) preview_->Refresh();
  noteChanged();
}

void CGraphicNoteDlg::useDefaults() {
  const int index = GuiToolIndex(note_.tool);
  if (index < 0) return;
  GuiGraphicNote& record = GuiGraphicTools().records[static_cast<size_t>(index)];
  if (record.tool != note_.tool) {
    // A tool not taken up yet in this run has no style: its built-in one is
    // the default, as taking it up would make it.
    GuiGraphicNote scratch;
    // record is a reference into the tools' state, so the copy below reads it as it stands after
    // the tool has been taken up; scratch only satisfies the call and is thrown away.
    GuiTakeUpTool(note_.tool, scratch);
  }
  // The ranges belong to the tool, not to the stored style (a style read
  // from the settings has none); who may see the note is chosen apart and
  // cannot change for a note already stored.
  const GuiGraphicNote kept = note_;
  GuiCopyToolStyle(record, note_);
  note_.lineWidthMin = kept.lineWidthMin, note_.lineWidthMax = kept.lineWidthMax;
  note_.value2Min = kept.value2Min, note_.value2Max = kept.value2Max;
  note_.value3Min = kept.value3Min, note_.value3Max = kept.value3Max;
  note_.isPublic = kept.isPublic;
  note_.copyable = kept.copyable;
  // Pen, brush and font may all differ after the copy, so all three are marked.
  note_.penChanged = note_.brushChanged = note_.fontChanged = 1;
  if (isStamp()) {
    note_.text = GuiGraphicTools().defaultStampText;
    note_.textLength = static_cast<int32_t>(note_.text.size());
    if (auto* combo = dynamic_cast<wxComboBox*>(item(ids::kControlStampText))) combo->ChangeValue(propsText(note_.text));
  }
  setStyleControls();
  noteChanged(false);
  if (view_ != nullptr) callHook(GuiGraphicViewHooks().repaintView, *view_);
}

// Changes the tool's record in memory, and the settings get it when GuiWriteGraphicSettings next
// runs. It takes effect at once: cancelling the dialog afterwards restores the note but not the
// record.
void CGraphicNoteDlg::saveDefaults() {
  const int index = GuiToolIndex(note_.tool);
  if (index < 0) return;
  if (!GuiConfirm(ids::kTextSaveToolDefaults, {}, false)) return;
  GuiCopyToolStyle(note_, GuiGraphicTools().records[static_cast<size_t>(index)]);
  if (isStamp()) {
    std::string text = note_.text;
    text.resize(GuiFitText(text, kGuiStampTextMax));
    GuiGraphicTools().defaultStampText = std::move(text);
  }
}

void CGraphicNoteDlg::OnOK() {
  // endDialog must run once only; closed_ stops a second OK or a Cancel that arrives while the
  // dialog is already closing.
  if (closed_) return;
  using namespace gui_ids;
  const GuiGraphicViewHookTable& hooks = GuiGraphicViewHooks();
  if (view_ != nullptr) {
    if (changed_) {
      callHook(hooks.repaintView, *view_);
      callHook(hooks.repaintThumbnails, *view_);
    } else if (note_.onEveryPage != opening_.onEveryPage) {
      callHook(hooks.repaintThumbnails, *view_);
    }
  }
  if (isNew_) {
    if (item(kControlGraphicPublic) != nullptr) note_.isPublic = getCheck(kControlGraphicPublic) ? 1 : 0;
    // A note that is not public belongs to a group or to its author alone. An empty group name
    // means the latter, and it also results when the group button is chosen but no row is.
    if (note_.isPublic == 0) {
      std::string group;
      if (getCheck(kControlGraphicGroup)) {
        const int row = getSelection(kControlGraphicGroupList);
        if (row >= 0) group = getString(kControlGraphicGroupList, row);
        group.resize(GuiFitText(group, kGuiGraphicGroupNameMax));
      }
      std::memset(note_.groupName, 0, sizeof note_.groupName);
      // The array was just zeroed and its last byte is never copied over, so the name ends in a
      // NUL.
      std::memcpy(note_.groupName, group.data(), std::min(group.size(), sizeof note_.groupName - 1));
      if (GuiLogon().session != nullptr) QvrCs_SelectGroup(GuiLogon().session, group.c_str());
    }
    if (item(kControlGraphicCopyable) != nullptr) note_.copyable = getCheck(kControlGraphicCopyable) ? 1 : 0;
  }
  if (isStamp()) GuiRememberStampText(note_.text);
  closed_ = true;
  endDialog(kIdOk);
}

void CGraphicNoteDlg::OnCancel() {
  if (closed_) return;
  const GuiGraphicViewHookTable& hooks = GuiGraphicViewHooks();
  // The page shows the edited note: its area is cleared before it goes back.
  if (shown_ && view_ != nullptr) callHook(hooks.repaintNote, *view_, note_);
  // Everything the dialog edited goes back in one assignment. It must come after the repaint
  // above, which needs the edited extent, and before the restyle below, which needs the old style.
  note_ = opening_;
  if (shown_) {
    note_.penChanged = note_.brushChanged = 1;
    if (view_ != nullptr) {
      callHook(hooks.restyleNote, *view_, note_);
      callHook(hooks.repaintNote, *view_, note_);
    }
  }
  // The note is already restored here, so the text remembered is the one it had at opening, not
  // the one typed and given up.
  if (isStamp()) GuiRememberStampText(note_.text);
  closed_ = true;
  endDialog(kIdCancel);
}

// Answers -1 when the dialog cannot be created; otherwise the code it closed with. The note then
// holds the edits after OK and its opening state after Cancel.
int GuiGraphicNoteDialog(CQvrView* view, GuiGraphicNote& note, bool isNew, wxWindow* parent) {
  CGraphicNoteDlg dialog(parent, view, note, isNew);
  if (!dialog.create()) return -1;
  return dialog.doModal();
}

void GuiReadGraphicSettings(const GuiPreferences& prefs) {
  GuiGraphicToolState& tools = GuiGraphicTools();
  tools.showGraphicNotes = static_cast<int32_t>(prefs.showGraphicNotes);
  tools.preview = true;
  for (size_t n = 0; n < tools.records.size(); ++n) {
    GuiGraphicNote record;
    const std::optional<std::vector<uint8_t>>& stored = prefs.toolStyles[n];
    if (stored) {
      std::vector<uint8_t> bytes = *stored;
      // Only the header-only form is read, so a stored style never brings points or a group name
      // with it. Data shorter than 106 bytes is refused and leaves a blank record.
      if (GuiCodeGraphicNote(&record, GuiCodeDirection::Decode, bytes.data(), bytes.size(), true) ==
          kGuiGraphicBadRecord)
        record = GuiGraphicNote{};
    }
    // A tool of -1 matches no real tool, which is how useDefaults sees that the tool must first be
    // taken up to get its built-in style.
    if (!stored) record.tool = -1;
    tools.records[n] = record;
  }
  tools.stampTexts.clear();
  for (const std::string& t : prefs.stampTexts) {
    // Texts beyond the limit of the list are dropped from its end.
    if (tools.stampTexts.size() >= kGuiStampListMax) break;
    tools.stampTexts.push_back(t.substr(0, GuiFitText(t, kGuiStampTextMax)));
  }
  tools.defaultStampText = prefs.defaultStampText.substr(0, GuiFitText(prefs.defaultStampText, kGuiStampTextMax));
}

// The counterpart of GuiReadGraphicSettings. Unset records are written too: their tool of -1 goes
// out as FFFFFFFF and reads back as -1, so such a tool still counts as having no style in the next
// run.
void GuiWriteGraphicSettings(GuiPreferences& prefs) {
  GuiGraphicToolState& tools = GuiGraphicTools();
  for (size_t n = 0; n < tools.records.size(); ++n) {
    std::vector<uint8_t> bytes(static_cast<size_t>(kGuiGraphicHeaderSize));
    GuiGraphicNote record = tools.records[n];
    if (GuiCodeGraphicNote(&record, GuiCodeDirection::Encode, bytes.data(), bytes.size(), true) == kGuiGraphicBadRecord)
      bytes = GuiUnsetToolRecord();
    prefs.toolStyles[n] = std::move(bytes);
  }
  prefs.stampTexts = tools.stampTexts;
  if (prefs.stampTexts.size() > kGuiStampListMax) prefs.stampTexts.resize(kGuiStampListMax);
  prefs.defaultStampText = tools.defaultStampText;
}

// Puts the dialog and the settings functions into the hook table through which other code reaches
// them. The settings lambdas look up the preferences when they are called, not when they are
// installed, so this may run before the preferences are loaded.
void GuiInstallGraphicProps() {
  GuiGraphicPropsHookTable& hooks = GuiGraphicPropsHooks();
  hooks.dialog = [](CQvrView& view, GuiGraphicNote& note, bool isNew) {
    const int code = GuiGraphicNoteDialog(&view, note, isNew);
    // Without its layout the dialog cannot ask: the note stays as drawn.
    return code < 0 ? static_cast<int>(kIdOk) : code;
  };
  hooks.readSettings = [] { GuiReadGraphicSettings(GuiApp().prefs); };
  hooks.writeSettings = [] { GuiWriteGraphicSettings(GuiApp().prefs); };
}
