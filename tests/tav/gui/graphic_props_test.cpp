// The graphic-note properties dialog driven by its control ids over a view
// whose hooks record what the dialog asked of it, and the drawing tools'
// styles and stamp texts through the settings store of the test.
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/display.h>
#include <wx/spinbutt.h>
#include <wx/textctrl.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/ui/message_box.h"
#include "tav/cs/api/qvrcs_doc.h"
#include "tav/gui/app/app.h"
#include "tav/gui/view/doc_view.h"
#include "tav/gui/notes/graphic_props.h"
#include "tav/gui/env/prefs.h"
#include "tests/tav/gui/mainframe_fixture.h"

namespace {

namespace t = ostrell::test;
namespace ids = gui_ids;
using ostrell::ui::kIdCancel;
using ostrell::ui::kIdNo;
using ostrell::ui::kIdOk;
using ostrell::ui::kIdYes;
using ostrell::test::pressButton;

// The tool ids run without gaps from 34000 to 34007, and a tool's record sits at its id minus
// kFreehand: the stamp, 34007, has records[7], the rectangle records[2]. The loops from kFreehand
// to kStamp rely on this and so also cover 34003 and 34004, which have no constant here.
constexpr int32_t kFreehand = 34000;
constexpr int32_t kHighlight = 34001;
constexpr int32_t kRectangle = 34002;
constexpr int32_t kArrow = 34005;
constexpr int32_t kTextBox = 34006;
constexpr int32_t kStamp = 34007;

const std::string kGraphicKey = "Software\\Norvane\\Ostrell32\\Client\\GraphicNotes";

// The full stored form of a note, for comparing notes byte for byte.
std::vector<uint8_t> stored(GuiGraphicNote note) {
  // The coder is called twice: with a null buffer it returns the length, then it encodes into a
  // buffer of just that length. The note comes in by value because the coder takes a non-const
  // pointer, which lets callers pass a const copy.
  std::vector<uint8_t> bytes(static_cast<size_t>(GuiCodeGraphicNote(&note, GuiCodeDirection::Size, nullptr, 0, false)));
  GuiCodeGraphicNote(&note, GuiCodeDirection::Encode, bytes.data(), bytes.size(), false);
  return bytes;
}

// Reads the tool id, which is stored big-endian in bytes 2 to 5, so the record needs at least six
// bytes. 34000 is 0x84D0 and is stored as 00 00 84 D0; four FF bytes give -1, the mark of a record
// without a tool. The first bytes are widened to unsigned before the shift so that a high bit
// never lands in the sign of an int.
int32_t toolOfRecord(const std::vector<uint8_t>& r) {
  return static_cast<int32_t>((uint32_t{r[2]} << 24) | (uint32_t{r[3]} << 16) | (uint32_t{r[4]} << 8) | r[5]);
}

// The drawing tools, hooks and choosers are global, so every test starts from a reset set and
// gives it back. A test makes a note with drawn(), puts a dialog over it with open(), drives it
// with type(), click() and pressButton(), and then reads the note and the repaint counters.
class GraphicPropsTest : public MainFrameFixture {
 protected:
  void SetUp() override {
    MainFrameFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the lines below would go on with a main frame that was not set up.
    if (HasFatalFailure()) return;
    GuiResetGraphicTools();
    // This one text counts as an entry of the list, so the tests that fill the list to its limit
    // have one more text than they add themselves.
    GuiGraphicTools().stampTexts = {"Approved"};
    GuiGraphicTools().defaultStampText = "Approved";
    // Emptied before it is filled, so a hook not set below stays empty, noteScreenRect for
    // example, which the placement test sets for itself.
    GuiGraphicViewHooks() = GuiGraphicViewHookTable{};
    GuiGraphicPropsChoosers() = GuiGraphicPropsChooserTable{};
    view_ = new CQvrView(parent(), nullptr);
    GuiGraphicViewHookTable& hooks = GuiGraphicViewHooks();
    // The hooks count and paint nothing. They hold the fixture's this pointer, so they must not
    // outlive the test.
    hooks.repaintNote = [this](CQvrView&, GuiGraphicNote&) { ++repaintNote_; };
    hooks.repaintView = [this](CQvrView&) { ++repaintView_; };
    hooks.repaintThumbnails = [this](CQvrView&) { ++repaintThumbnails_; };
    hooks.restyleNote = [this](CQvrView&, GuiGraphicNote&) { ++restyled_; };
    // The rotation is read at the time of the call, so a test can turn the page between two
    // dialogs by setting rotation_.
    hooks.shownRotation = [this](CQvrView&) { return rotation_; };
    // No dialog of the toolkit may show in a test.
    GuiGraphicPropsChoosers().chooseColour = [this](wxWindow*, uint32_t) { return colourAnswer_; };
    // Without an answer it returns false and leaves font and colour untouched, as when the user
    // cancels. With one, the colour is a fixed 0x00112233, which the stamp font test looks for in
    // the note.
    GuiGraphicPropsChoosers().chooseFont = [this](wxWindow*, GuiNoteFont& font, uint32_t& colour) {
      if (!fontAnswer_) return false;
      font = *fontAnswer_;
      colour = 0x00112233;
      return true;
    };
  }
  void TearDown() override {
    // The tables go first, since their lambdas point into this fixture and at the view that is
    // destroyed below.
    GuiGraphicViewHooks() = GuiGraphicViewHookTable{};
    GuiGraphicPropsHooks() = GuiGraphicPropsHookTable{};
    GuiGraphicPropsChoosers() = GuiGraphicPropsChooserTable{};
    GuiResetGraphicTools();
    // Null when SetUp returned early; TearDown runs in that case too.
    if (view_ != nullptr) view_->Destroy();
    settle();
    MainFrameFixture::TearDown();
  }

  // A note as the view has it after drawing with the tool.
  static GuiGraphicNote drawn(int32_t tool, const char* text = "") {
    // Taking up the tool gives the note its style, and the place and text are then set on top. As
    // a side effect the tool's record is filled, so a test that needs a tool not yet taken up has
    // to build its note by hand.
    GuiGraphicNote note;
    GuiTakeUpTool(tool, note);
    note.page = 2;
    note.anchorX = 300;
    note.anchorY = 400;
    note.extentWidth = 120;
    note.extentHeight = -60;
    note.scaleBasis = 700;
    note.text = text;
    note.isNew = 1;
    note.isPublic = 1;
    // The freehand note alone has points, among them a fraction, a negative value and one moved by
    // kGuiPenUpOffset, so that a cancel is also tried on a note that owns a list.
    if (tool == kFreehand) note.points = {{10, 20, 0, 0}, {0, 0, 5.5f, -2}, {0, 0, kGuiPenUpOffset + 3, 4}};
    return note;
  }

  // The dialog works on the caller's note itself, not on a copy, so the note must outlive it; the
  // tests declare the note first for that reason. Null means that create() failed, hence the
  // ASSERT after each call.
  std::unique_ptr<CGraphicNoteDlg> open(GuiGraphicNote& note, bool isNew = true) {
    auto dialog = std::make_unique<CGraphicNoteDlg>(parent(), view_, note, isNew);
    if (!dialog->create()) return nullptr;
    return dialog;
  }

  // The cast goes sideways from wxWindow to wxTextEntry, which lets one helper serve both the text
  // fields and the stamp's combo box. An ASSERT here ends the helper and not the calling test.
  static void type(wxWindow* dialog, int id, const std::string& text) {
    auto* entry = dynamic_cast<wxTextEntry*>(dialog->FindWindow(id));
    ASSERT_NE(entry, nullptr) << id;
    entry->SetValue(wxString::FromUTF8(text));  // sends the edit event, as typing does
  }
  // Setting a check box from code sends no event, so the event is made by hand. The box is toggled
  // first, so a handler finds the new state whether it asks the control or the event. Radio
  // buttons are not wxCheckBox and fail the ASSERT.
  static void click(wxWindow* dialog, int id) {
    auto* box = dynamic_cast<wxCheckBox*>(dialog->FindWindow(id));
    ASSERT_NE(box, nullptr) << id;
    box->SetValue(!box->GetValue());
    wxCommandEvent e(wxEVT_CHECKBOX, id);
    e.SetEventObject(box);
    e.SetInt(box->GetValue() ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(e);
  }

  CQvrView* view_ = nullptr;
  int rotation_ = 0;
  // Left empty, these two make the choosers answer as if the user had picked nothing.
  std::optional<uint32_t> colourAnswer_;
  std::optional<GuiNoteFont> fontAnswer_;
  // The counters only add up within a test, so one that opens several dialogs sets them back to
  // zero before it counts again.
  int repaintNote_ = 0, repaintView_ = 0, repaintThumbnails_ = 0, restyled_ = 0;
};

// ---- The number fields ----

TEST_F(GraphicPropsTest, TypedNumbersAreHeldInTheirRanges) {
  struct Case {
    int32_t tool;
    int field;
    const char* typed;
    int32_t stored;
  };
  // The lower limit of the line width depends on the tool: "0" becomes 1 for freehand but stays 0
  // for the stamp. The upper limits are 100 for the width, 359 for the stamp's value2 and 99 for
  // the arrow's value3. The 7 shows that a number within the range passes unchanged.
  const Case cases[] = {
      {kFreehand, ids::kControlLineWidth, "250", 100}, {kFreehand, ids::kControlLineWidth, "0", 1},
      {kStamp, ids::kControlLineWidth, "0", 0},        {kStamp, ids::kControlLineWidth, "101", 100},
      {kStamp, ids::kControlValue2, "360", 359},       {kArrow, ids::kControlValue2, "0", 1},
      {kArrow, ids::kControlValue3, "150", 99},        {kArrow, ids::kControlValue3, "-5", 1},
      {kRectangle, ids::kControlLineWidth, "7", 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.tool) + " " + std::to_string(c.field) + " " + c.typed);
    GuiGraphicNote note = drawn(c.tool, "Paid");
    auto dialog = open(note);
    ASSERT_NE(dialog, nullptr);
    type(dialog.get(), c.field, c.typed);
    // A field that is neither of the two named here is taken to be value3, so a case for another
    // field needs its own branch.
    const int32_t value = c.field == ids::kControlLineWidth ? note.lineWidth
                          : c.field == ids::kControlValue2  ? note.value2
                                                            : note.value3;
    // Compared before OK is pressed: the held number is in the note as soon as it is typed.
    EXPECT_EQ(value, c.stored);
    pressButton(dialog.get(), kIdOk);
    EXPECT_EQ(dialog->GetReturnCode(), kIdOk);
  }
}

TEST_F(GraphicPropsTest, FieldsShowTheNoteAndTheSpinsItsRanges) {
  GuiGraphicNote note = drawn(kArrow);
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  // These are the built-in values of the arrow, since SetUp reset the tools and nothing has
  // changed the style since.
  EXPECT_EQ(dialog->getText(ids::kControlLineWidth), "3");
  EXPECT_EQ(dialog->getText(ids::kControlValue2), "30");
  EXPECT_EQ(dialog->getText(ids::kControlValue3), "25");
  auto* spin = dynamic_cast<wxSpinButton*>(dialog->item(ids::kControlValue2Spin));
  ASSERT_NE(spin, nullptr);
  EXPECT_EQ(spin->GetMin(), 1);
  EXPECT_EQ(spin->GetMax(), 179);
  EXPECT_EQ(spin->GetValue(), 30);
  // The arrows type into the field.
  spin->SetValue(44);
  // The spin button sends no event when set from code, so the one a click on the arrow would send
  // is made here. Its position must match the value set above.
  wxSpinEvent e(wxEVT_SPIN, ids::kControlValue2Spin);
  e.SetEventObject(spin);
  e.SetPosition(44);
  spin->GetEventHandler()->ProcessEvent(e);
  EXPECT_EQ(note.value2, 44);
  EXPECT_EQ(dialog->getText(ids::kControlValue2), "44");
  // Text that is no number changes nothing.
  type(dialog.get(), ids::kControlValue3, "x");
  // The 25 is what the field showed at the start: "x" neither clears the value nor turns it into
  // zero or the lower limit.
  EXPECT_EQ(note.value3, 25);
  EXPECT_TRUE(dialog->changed());
}

// ---- Fonts and the stamp's rotation ----

TEST_F(GraphicPropsTest, StampFontTurnsWithItsRotationAndThePageShown) {
  struct Case {
    int shown;
    int32_t rotation;
    int32_t escapement, orientation;
  };
  // Angles are in tenths of a degree, the page's rotation plus the stamp's: (90 + 45) * 10 = 1350.
  // The last case passes a full turn: (270 + 359) * 10 = 6290 stays whole in the orientation,
  // while the escapement is brought below 3600 and becomes 2690.
  const Case cases[] = {{90, 45, 1350, 1350}, {0, 45, 450, 450}, {180, 0, 1800, 1800}, {270, 359, 2690, 6290}};
  GuiNoteFont chosen;
  chosen.height = -40;
  chosen.weight = 400;
  std::strcpy(chosen.faceName, "Serif");
  fontAnswer_ = chosen;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.shown) + " " + std::to_string(c.rotation));
    rotation_ = c.shown;
    GuiGraphicNote note = drawn(kStamp, "Paid");
    // Set directly in the note before the dialog opens, so the angle reaches the font through the
    // font button and not through the rotation field.
    note.value2 = c.rotation;
    auto dialog = open(note);
    ASSERT_NE(dialog, nullptr);
    pressButton(dialog.get(), ids::kControlChooseFont);
    EXPECT_EQ(note.font.escapement, c.escapement);
    EXPECT_EQ(note.font.orientation, c.orientation);
    EXPECT_EQ(note.font.height, -40) << "the stored height stays unscaled";
    EXPECT_STREQ(note.font.faceName, "Serif");
    EXPECT_EQ(note.textColour, 0x00112233u);
    EXPECT_EQ(note.fontChanged, 1);
    pressButton(dialog.get(), kIdOk);
  }
  // A new rotation typed in turns the letters as well.
  rotation_ = 90;
  GuiGraphicNote note = drawn(kStamp, "Paid");
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  type(dialog.get(), ids::kControlValue2, "45");
  // The same 90 + 45 as in the first case, but with no font chosen: typing the rotation is enough
  // to turn the font and mark it as changed.
  EXPECT_EQ(note.font.escapement, 1350);
  EXPECT_EQ(note.fontChanged, 1);
}

// ---- Cancel and OK ----

TEST_F(GraphicPropsTest, CancelAfterChangesLeavesTheNoteAsItWas) {
  colourAnswer_ = 0x00ABCDEF;
  GuiNoteFont chosen;
  chosen.height = -50;
  chosen.weight = 700;
  fontAnswer_ = chosen;
  for (bool preview : {false, true}) {
    for (int32_t tool : {kFreehand, kTextBox, kStamp}) {
      SCOPED_TRACE(std::to_string(tool) + (preview ? " preview" : ""));
      // The preview is a setting of the tools and not of the note. It is set before open(), and
      // shownOnPage() is later expected to follow it.
      GuiGraphicTools().preview = preview;
      GuiGraphicNote note = drawn(tool, "First line\r\nSecond");
      note.isNew = 0;
      // Copied after isNew is cleared and before the dialog touches the note, so it is the exact
      // state that Cancel has to bring back.
      const GuiGraphicNote before = note;
      repaintNote_ = 0;
      auto dialog = open(note, false);
      ASSERT_NE(dialog, nullptr);
      pressButton(dialog.get(), ids::kControlChooseLine);
      pressButton(dialog.get(), ids::kControlChooseFill);
      pressButton(dialog.get(), ids::kControlChooseFont);
      // Which fields exist depends on the tool's template. item() gives null for one that is
      // absent, and type() would fail its ASSERT on it.
      if (dialog->item(ids::kControlLineWidth) != nullptr) type(dialog.get(), ids::kControlLineWidth, "9");
      if (dialog->item(ids::kControlTextBoxText) != nullptr) type(dialog.get(), ids::kControlTextBoxText, "Changed");
      if (dialog->item(ids::kControlStampText) != nullptr) type(dialog.get(), ids::kControlStampText, "Changed");
      click(dialog.get(), ids::kControlTransparent);
      click(dialog.get(), ids::kControlEveryPage);
      EXPECT_TRUE(dialog->changed());
      EXPECT_EQ(dialog->shownOnPage(), preview);
      pressButton(dialog.get(), kIdCancel);
      EXPECT_EQ(dialog->GetReturnCode(), kIdCancel);
      EXPECT_EQ(stored(note), stored(before));
      EXPECT_EQ(note.text, before.text);
      EXPECT_EQ(note.isPublic, before.isPublic);
      EXPECT_EQ(note.points.size(), before.points.size());
      // Without the preview nothing was shown, so the note returns with its font and pen flag as
      // before and no repaint is asked for. With it the page already shows the changes, so
      // penChanged stays set after the old values are back; otherwise the changed pen would remain
      // in use.
      if (!preview) {
        EXPECT_EQ(repaintNote_, 0);
        EXPECT_EQ(std::memcmp(&note.font, &before.font, sizeof note.font), 0);
        EXPECT_EQ(note.penChanged, before.penChanged);
      } else {
        EXPECT_GT(repaintNote_, 0);
        EXPECT_EQ(note.penChanged, 1) << "shown changes are drawn anew";
      }
    }
  }
}

TEST_F(GraphicPropsTest, ChangesShowAtOnceOnlyWithThePreview) {
  colourAnswer_ = 0x000000FF;
  GuiGraphicNote note = drawn(kRectangle);
  // The fill step below asks for no repaint just because the shape is empty, so a filled default
  // would upset the counts.
  ASSERT_EQ(note.filled, 0);
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  EXPECT_TRUE(dialog->getCheck(ids::kControlPreviewSetting));
  // The fill of an empty shape is not drawn: nothing to show yet.
  pressButton(dialog.get(), ids::kControlChooseFill);
  // The colour goes into the note and the brush is marked at once, although no repaint follows.
  // Only the drawing is held back, not the change.
  EXPECT_EQ(note.fillColour, 0x000000FFu);
  EXPECT_EQ(note.brushChanged, 1);
  EXPECT_EQ(repaintNote_, 0);
  EXPECT_TRUE(dialog->changed());
  pressButton(dialog.get(), ids::kControlChooseLine);
  EXPECT_EQ(repaintNote_, 1);
  EXPECT_EQ(note.penChanged, 1);
  click(dialog.get(), ids::kControlPreviewSetting);
  // Switching the preview off takes effect immediately and in the shared setting. The fill
  // switched on next would be visible, yet the count stays at 1.
  EXPECT_FALSE(GuiGraphicTools().preview);
  click(dialog.get(), ids::kControlFilled);
  EXPECT_EQ(note.filled, 1);
  EXPECT_EQ(repaintNote_, 1);
  pressButton(dialog.get(), kIdOk);
  // OK brings the page up to date with changes made while the preview was off: one repaint of the
  // view and one of the thumbnails.
  EXPECT_EQ(repaintView_, 1);
  EXPECT_EQ(repaintThumbnails_, 1);
}

TEST_F(GraphicPropsTest, OkWithoutChangesRepaintsNothing) {
  GuiGraphicNote note = drawn(kHighlight);
  const auto before = stored(note);
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  pressButton(dialog.get(), kIdOk);
  // The counters never go down, so a sum of zero means that none of the three was called.
  EXPECT_EQ(repaintView_ + repaintThumbnails_ + repaintNote_, 0);
  EXPECT_EQ(stored(note), before);
  EXPECT_FALSE(dialog->changed());
}

// ---- Stamp texts ----

TEST_F(GraphicPropsTest, TwentyOneStampsKeepTheTwentyNewestTexts) {
  // OK or Cancel, closing a stamp's dialog puts its text in front.
  for (int n = 1; n <= 21; ++n) {
    const std::string text = "Stamp " + std::to_string(n);
    GuiGraphicNote note = drawn(kStamp, text.c_str());
    auto dialog = open(note);
    ASSERT_NE(dialog, nullptr);
    // Even numbers close with OK and odd ones with Cancel, so the last text, "Stamp 21", comes in
    // by a Cancel.
    pressButton(dialog.get(), n % 2 == 0 ? kIdOk : kIdCancel);
    EXPECT_EQ(GuiGraphicTools().stampTexts.front(), text);
  }
  // A reference to the live list, so the checks after the next dialog see its new order without
  // fetching it again.
  const std::vector<std::string>& list = GuiGraphicTools().stampTexts;
  // SetUp's "Approved" and the 21 stamps make 22 texts. The limit of 20 drops the two oldest,
  // "Approved" and "Stamp 1", which leaves "Stamp 2" at the end.
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "Stamp 21");
  EXPECT_EQ(list.back(), "Stamp 2");
  // A text already listed moves to the front without a second entry.
  GuiGraphicNote again = drawn(kStamp, "Stamp 10");
  auto dialog = open(again);
  ASSERT_NE(dialog, nullptr);
  pressButton(dialog.get(), kIdOk);
  EXPECT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "Stamp 10");
  EXPECT_EQ(list[1], "Stamp 21");
}

TEST_F(GraphicPropsTest, StampTextListAndChoice) {
  GuiGraphicTools().stampTexts = {"Paid", "Rejected", "Approved"};
  GuiGraphicNote note = drawn(kStamp, "Rejected");
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  auto* combo = dynamic_cast<wxComboBox*>(dialog->item(ids::kControlStampText));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetCount(), 3u);
  EXPECT_EQ(combo->GetValue(), "Rejected");
  combo->SetSelection(0);
  // SetSelection() sends no event, so the choice is announced by hand, with the index 0 that
  // belongs to "Paid".
  wxCommandEvent e(wxEVT_COMBOBOX, ids::kControlStampText);
  e.SetEventObject(combo);
  e.SetInt(0);
  combo->GetEventHandler()->ProcessEvent(e);
  EXPECT_EQ(note.text, "Paid");
  // A stamp text of the most characters the field takes.
  type(dialog.get(), ids::kControlStampText, std::string(100, 'x'));
  EXPECT_EQ(note.text, std::string(100, 'x'));
  pressButton(dialog.get(), kIdOk);
  EXPECT_EQ(GuiGraphicTools().stampTexts.front(), std::string(100, 'x'));
}

// ---- Defaults ----

TEST_F(GraphicPropsTest, SaveAndUseDefaults) {
  colourAnswer_ = 0x00445566;
  GuiGraphicNote note = drawn(kStamp, "Checked");
  {
    auto dialog = open(note);
    ASSERT_NE(dialog, nullptr);
    pressButton(dialog.get(), ids::kControlChooseLine);
    type(dialog.get(), ids::kControlLineWidth, "12");
    // Stands in for the user at the message box and keeps what was asked. After No the record must
    // still have its old colour.
    ostrell::ui::ScriptedAnswers no({kIdNo});
    pressButton(dialog.get(), ids::kControlSaveDefaults);
    EXPECT_EQ(no.asked().size(), 1u);
    EXPECT_NE(GuiGraphicTools().records[7].lineColour, 0x00445566u);
    // Made while the first script is still alive; the second question goes to this newer one, as
    // its count of one shows.
    ostrell::ui::ScriptedAnswers yes({kIdYes});
    pressButton(dialog.get(), ids::kControlSaveDefaults);
    ASSERT_EQ(yes.asked().size(), 1u);
    EXPECT_EQ(GuiGraphicTools().records[7].lineColour, 0x00445566u);
    EXPECT_EQ(GuiGraphicTools().records[7].lineWidth, 12);
    EXPECT_EQ(GuiGraphicTools().defaultStampText, "Checked");
    pressButton(dialog.get(), kIdOk);
  }
  // Another stamp takes the saved style and the default text; its ranges stay the tool's.
  GuiGraphicNote other = drawn(kStamp, "Other");
  // These differ from the saved style on purpose: the checks below then pass only if the button
  // really sets colour and width.
  other.lineColour = 0;
  other.lineWidth = 1;
  auto dialog = open(other);
  ASSERT_NE(dialog, nullptr);
  // OK in the first dialog has already repainted the view, so the count starts again here.
  repaintView_ = 0;
  pressButton(dialog.get(), ids::kControlUseDefaults);
  EXPECT_EQ(other.lineColour, 0x00445566u);
  EXPECT_EQ(other.lineWidth, 12);
  EXPECT_EQ(other.text, "Checked");
  EXPECT_EQ(dialog->getText(ids::kControlLineWidth), "12");
  EXPECT_EQ(dialog->getText(ids::kControlStampText), "Checked");
  EXPECT_EQ(other.value2Max, 359);
  EXPECT_EQ(other.fontChanged, 1);
  EXPECT_EQ(repaintView_, 1);
}

TEST_F(GraphicPropsTest, UseDefaultsOfAToolNotTakenUpTakesItsBuiltInStyle) {
  // Built without drawn(), which would take up the rectangle and fill its record. The tool has to
  // be set before its style parts are.
  GuiGraphicNote note;
  note.tool = kRectangle;
  GuiSetToolStyleParts(note);
  note.lineColour = 0x00010203;
  note.lineWidth = 40;
  note.isPublic = 1;
  note.copyable = 1;
  // Without this precondition the test would read a saved style instead of the built-in one.
  ASSERT_EQ(GuiGraphicTools().records[2].tool, -1);
  auto dialog = open(note, false);
  ASSERT_NE(dialog, nullptr);
  pressButton(dialog.get(), ids::kControlUseDefaults);
  EXPECT_EQ(note.isPublic, 1) << "a stored note keeps who may see it";
  EXPECT_EQ(note.copyable, 1);
  EXPECT_EQ(note.tool, kRectangle);
  EXPECT_EQ(note.lineColour, 0x00FF0000u);
  EXPECT_EQ(note.lineWidth, 3);
  EXPECT_EQ(note.lineWidthMax, 100);
}

// ---- Title, visibility, placement ----

TEST_F(GraphicPropsTest, TitleNamesTheTool) {
  // The first entry spells out the pair, and the type of the list is deduced from it; the others
  // could not be braces alone without it.
  for (auto [tool, name] : {std::pair{kStamp, "Stamp"}, {kHighlight, "Highlight"}, {kArrow, "Arrow"}}) {
    GuiGraphicNote note = drawn(tool);
    auto dialog = open(note);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->GetTitle(), wxString(name) + " Properties");
  }
}

TEST_F(GraphicPropsTest, NewNoteWithoutRightsIsPublicAndCannotChooseOthers) {
  GuiGraphicNote note = drawn(kRectangle);
  // Private and with a group, the opposite of what is expected. The dialog puts both right while
  // it opens, as the checks before OK show.
  note.isPublic = 0;
  std::strcpy(note.groupName, "CLERKS");
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(note.isPublic, 1);
  EXPECT_STREQ(note.groupName, "");
  EXPECT_TRUE(dialog->getCheck(ids::kControlGraphicPublic));
  for (int id : {ids::kControlGraphicPublic, ids::kControlGraphicPrivate, ids::kControlGraphicGroup,
                 ids::kControlGraphicGroupList, ids::kControlGraphicCopyable})
    EXPECT_FALSE(dialog->isEnabled(id)) << id;
  pressButton(dialog.get(), kIdOk);
  EXPECT_EQ(note.isPublic, 1);
  EXPECT_EQ(note.copyable, 0);

  // With /9 the note may be copied.
  ClientSwitches.noAuthority = 1;
  // The switch is set before this dialog is opened, because the check box is looked at right after
  // open(). The first note, closed without the switch, ended with copyable 0.
  GuiGraphicNote nine = drawn(kRectangle);
  auto second = open(nine);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->getCheck(ids::kControlGraphicCopyable));
  pressButton(second.get(), kIdOk);
  EXPECT_EQ(nine.copyable, 1);
}

TEST_F(GraphicPropsTest, ExistingNoteShowsItsVisibilityDisabled) {
  struct Case {
    int32_t isPublic;
    const char* group;
    int checked;
  };
  const Case cases[] = {{1, "", ids::kControlGraphicPublic},
                        {0, "", ids::kControlGraphicPrivate},
                        {0, "CLERKS", ids::kControlGraphicGroup}};
  // The notes below point to this object and do not own it, so it stands outside the loop and
  // outlives each dialog.
  QvrNote server{};
  server.number = 7;
  std::strcpy(server.user, "CLERK1");
  std::strcpy(server.dateText, "2026-01-02 10:00");
  server.position[0] = 2;
  for (const Case& c : cases) {
    GuiGraphicNote note = drawn(kTextBox, "Hello");
    note.isNew = 0;
    note.serverNote = &server;
    note.isPublic = c.isPublic;
    note.copyable = 1;
    std::strcpy(note.groupName, c.group);
    auto dialog = open(note, false);
    ASSERT_NE(dialog, nullptr);
    // The two ids are the ends of a range of radio buttons. The public button is expected as an
    // answer too, so its id has to lie between them.
    EXPECT_EQ(dialog->getRadio(ids::kControlGraphicPrivate, ids::kControlGraphicGroup), c.checked) << c.group;
    if (c.group[0] != '\0') {
      EXPECT_EQ(dialog->getString(ids::kControlGraphicGroupList, 0), c.group);
    }
    EXPECT_TRUE(dialog->getCheck(ids::kControlGraphicCopyable));
    EXPECT_FALSE(dialog->isEnabled(ids::kControlGraphicCopyable));
    EXPECT_FALSE(dialog->isEnabled(c.checked));
    EXPECT_EQ(dialog->getText(ids::kControlTextBoxText), "Hello");
    // The header joins the server note's number, date and user with the page. The page is 2 both
    // in the server note and in the note from drawn().
    EXPECT_EQ(dialog->getText(ids::kControlGraphicHeader), "Note 7 of 2026-01-02 10:00 by CLERK1, page 2");
    pressButton(dialog.get(), kIdOk);
    EXPECT_EQ(note.isPublic, c.isPublic) << "an existing note keeps who may see it";
    EXPECT_STREQ(note.groupName, c.group);
  }
}

TEST_F(GraphicPropsTest, DialogStandsBesideTheNote) {
  // The checks below use width and height as the right and bottom edges, which holds for a display
  // whose origin is at 0, 0.
  const wxRect screen = wxDisplay(static_cast<unsigned>(0)).GetGeometry();
  std::optional<wxRect> noteRect;
  // The rectangle is captured by reference, so assigning noteRect later moves the note for the
  // next dialog without setting the hook again.
  GuiGraphicViewHooks().noteScreenRect = [&](CQvrView&, GuiGraphicNote&) { return noteRect; };
  GuiGraphicNote note = drawn(kRectangle);
  noteRect = wxRect(100, 120, 50, 40);
  auto right = open(note);
  ASSERT_NE(right, nullptr);
  // Three pixels to the right of the note, 100 + 50 + 3 = 153, with the tops level at 120.
  EXPECT_EQ(right->GetPosition(), wxPoint(153, 120));
  pressButton(right.get(), kIdOk);
  // No room on the right: on the left, but never left of the screen.
  noteRect = wxRect(screen.GetWidth() - 60, screen.GetHeight() + 50, 50, 40);
  auto left = open(note);
  ASSERT_NE(left, nullptr);
  // Taken from the open dialog because its size depends on fonts and platform. On a screen of 1920
  // by 1080 a dialog of 300 by 400 would stand at x 1920 - 60 - 3 - 300 = 1557 and y 1080 - 400 =
  // 680.
  const wxSize size = left->GetSize();
  EXPECT_EQ(left->GetPosition().x, std::max(0, screen.GetWidth() - 60 - 3 - size.x));
  // A note at the bottom of the screen: the dialog is lifted wholly onto it.
  EXPECT_EQ(left->GetPosition().y, screen.GetHeight() - size.y);
  pressButton(left.get(), kIdOk);
}

TEST_F(GraphicPropsTest, EveryPageRepaintsTheThumbnailsEvenWhenOnlyItChanged) {
  GuiGraphicNote note = drawn(kHighlight);
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  click(dialog.get(), ids::kControlEveryPage);
  EXPECT_EQ(note.onEveryPage, 1);
  // The thumbnails are repainted on the click itself and once more on OK. The total of 2 at the
  // end also shows that the other check box added none.
  EXPECT_EQ(repaintThumbnails_, 1);
  click(dialog.get(), ids::kControlFollowLive);
  EXPECT_EQ(note.fourthStyle, 1);
  pressButton(dialog.get(), kIdOk);
  EXPECT_EQ(repaintThumbnails_, 2);
}

TEST_F(GraphicPropsTest, HookShowsTheNotesOwnTemplate) {
  GuiInstallGraphicProps();
  GuiGraphicNote note = drawn(kArrow);
  int seen = 0;
  // Must be in place before the hook is called, since a modal dialog would otherwise wait for a
  // user. The cast relies on the dialog shown being one of the program's own Dialog class.
  t::ExpectModal modal([&](wxDialog* d) {
    seen = static_cast<ostrell::ui::Dialog*>(d)->templateId();
    return kIdOk;
  });
  EXPECT_EQ(GuiGraphicPropsHooks().dialog(*view_, note, true), kIdOk);
  EXPECT_EQ(seen, 154);
  // A note without a template of the library is kept as drawn.
  GuiGraphicNote odd = note;
  // 149 is no template of the library, so the hook returns OK without showing anything, and the
  // count of modal dialogs stays at 1.
  odd.dialogTemplate = 149;
  EXPECT_EQ(GuiGraphicPropsHooks().dialog(*view_, odd, true), kIdOk);
  EXPECT_EQ(modal.count(), 1);
}

// ---- Settings ----

class GraphicSettingsTest : public GraphicPropsTest {
 protected:
  void TearDown() override {
    // The settings tests may load the application's own preferences, which the base fixture's tool
    // reset does not name, so they are cleared here.
    GuiApp().prefs = GuiPreferences{};
    GraphicPropsTest::TearDown();
  }
  static GuiPreferences readPrefs() {
    GuiPreferenceContext context;
    context.graphicNotes = true;
    context.builtInStampText = "Approved";
    return GuiReadPreferences(context);
  }
  static void shutDown(GuiPreferences& prefs) {
    // The order matters: the tools' styles and texts go into the preferences first and the
    // preferences into the registry after that. The other way round, the registry would get the
    // state from before.
    GuiWriteGraphicSettings(prefs);
    GuiWritePreferences(prefs);
  }
  static std::optional<std::vector<uint8_t>> value(const std::string& name) {
    return ostrell::Registry(ostrell::Hive::User).readBinary(kGraphicKey, name);
  }
};

TEST_F(GraphicSettingsTest, FreshInstallWritesEveryToolRecord) {
  // As the client starts and ends: through the hooks, on the application's preferences.
  GuiInstallGraphicProps();
  GuiApp().prefs = readPrefs();
  GuiGraphicPropsHooks().readSettings();
  // Nothing is stored yet, so no record has a tool. Taking up a tool returns true exactly in this
  // state.
  for (const GuiGraphicNote& r : GuiGraphicTools().records) EXPECT_EQ(r.tool, -1);
  EXPECT_EQ(GuiGraphicTools().stampTexts, std::vector<std::string>{"Approved"});
  EXPECT_EQ(GuiGraphicTools().defaultStampText, "Approved");
  GuiGraphicNote current;
  for (int32_t tool = kFreehand; tool <= kStamp; ++tool) EXPECT_TRUE(GuiTakeUpTool(tool, current));
  GuiGraphicPropsHooks().writeSettings();
  GuiWritePreferences(GuiApp().prefs);
  // There are nine records for eight tools. The last one has no tool but is written all the same,
  // with -1 as its tool id.
  for (int n = 0; n <= 8; ++n) {
    std::optional<std::vector<uint8_t>> bytes = value("DEFAULT_" + std::to_string(n));
    ASSERT_TRUE(bytes) << n;
    EXPECT_EQ(bytes->size(), 106u);
    EXPECT_EQ(toolOfRecord(*bytes), n == 8 ? -1 : kFreehand + n) << n;
  }
  EXPECT_EQ(ostrell::Registry(ostrell::Hive::User).readString(kGraphicKey, "STAMP_TEXT_1").value_or(""), "Approved");
  EXPECT_EQ(ostrell::Registry(ostrell::Hive::User).readString(kGraphicKey, "DEFAULT_STAMP_TEXT").value_or(""),
            "Approved");

  // The next start takes the styles back: no tool is new any more.
  GuiResetGraphicTools();
  // Reads from the registry again after the reset, so what follows comes from the stored values
  // and not from memory.
  GuiReadGraphicSettings(readPrefs());
  EXPECT_EQ(GuiGraphicTools().records[5].value2, 30);
  EXPECT_EQ(GuiGraphicTools().records[8].tool, -1);
  for (int32_t tool = kFreehand; tool <= kStamp; ++tool) EXPECT_FALSE(GuiTakeUpTool(tool, current)) << tool;
}

TEST_F(GraphicSettingsTest, MissingOrBrokenValuesLeaveTheirToolWithoutStyle) {
  GuiPreferences prefs = readPrefs();
  GuiGraphicNote current;
  for (int32_t tool = kFreehand; tool <= kStamp; ++tool) GuiTakeUpTool(tool, current);
  // A colour of the test's own in a record between the others shows that an intact value survives
  // beside broken ones.
  GuiGraphicTools().records[2].lineColour = 0x00070809;
  shutDown(prefs);
  ostrell::Registry user(ostrell::Hive::User);
  user.deleteValue(kGraphicKey, "DEFAULT_3");
  // 40 bytes instead of the 106 of a full record: a value of the wrong length counts as missing
  // and is not read in part.
  const std::vector<uint8_t> shortValue(40, 0);
  user.writeBinary(kGraphicKey, "DEFAULT_6", shortValue);

  GuiResetGraphicTools();
  GuiReadGraphicSettings(readPrefs());
  const auto& records = GuiGraphicTools().records;
  for (int n = 0; n <= 7; ++n) EXPECT_EQ(records[n].tool, n == 3 || n == 6 ? -1 : kFreehand + n) << n;
  EXPECT_EQ(records[2].lineColour, 0x00070809u);
  EXPECT_EQ(records[8].tool, -1);
  // The ellipse is new again and takes its built-in style.
  EXPECT_TRUE(GuiTakeUpTool(34003, current));
  // Taking up the tool returned true because its record was deleted, and the colour comes from the
  // built-in style.
  EXPECT_EQ(current.lineColour, 0x000000FFu);
}

TEST_F(GraphicPropsTest, TextBoxLinesEndAtCarriageReturns) {
  GuiGraphicNote note = drawn(kTextBox, "Call the customer\rbefore Friday");
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  // The note separates lines with a carriage return and the text field with a line feed; the
  // dialog converts in both directions.
  EXPECT_EQ(dialog->getText(ids::kControlTextBoxText), "Call the customer\nbefore Friday");
  type(dialog.get(), ids::kControlTextBoxText, "One\nTwo\nThree");
  EXPECT_EQ(note.text, "One\rTwo\rThree");
  // Two separators of one character each: 3 + 1 + 3 + 1 + 5 = 13.
  EXPECT_EQ(note.textLength, 13);
  EXPECT_GT(restyled_, 0) << "the box is measured anew";
  pressButton(dialog.get(), kIdOk);
  EXPECT_EQ(note.text, "One\rTwo\rThree");
}

TEST_F(GraphicPropsTest, StampTextIsCutWithoutSplittingACharacter) {
  // 99 ASCII letters and a two-byte letter: the letter does not fit whole.
  GuiRememberStampText(std::string(99, 'a') + "\xC3\xA9");
  // The limit of 100 counts bytes: 99 letters and a two-byte letter make 101. Cutting at 100 would
  // leave half a letter and invalid UTF-8, so the whole letter goes.
  EXPECT_EQ(GuiGraphicTools().stampTexts.front(), std::string(99, 'a'));
}

TEST_F(GraphicSettingsTest, StampTextsRoundTripNewestFirst) {
  GuiPreferences prefs = readPrefs();
  GuiReadGraphicSettings(prefs);
  // Together with the built-in "Approved" this makes 22 texts, so "Approved" and "Text 1" fall out
  // before anything is written.
  for (int n = 1; n <= 21; ++n) GuiRememberStampText("Text " + std::to_string(n));
  GuiGraphicTools().defaultStampText = "Seen";
  shutDown(prefs);
  GuiResetGraphicTools();
  GuiReadGraphicSettings(readPrefs());
  const auto& list = GuiGraphicTools().stampTexts;
  ASSERT_EQ(list.size(), 20u);
  EXPECT_EQ(list.front(), "Text 21");
  EXPECT_EQ(list.back(), "Text 2");
  EXPECT_EQ(GuiGraphicTools().defaultStampText, "Seen");
  // Values are numbered from 1 for the newest text, so a list of 20 must leave no twenty-first
  // value behind.
  EXPECT_FALSE(ostrell::Registry(ostrell::Hive::User).readString(kGraphicKey, "STAMP_TEXT_21"));
}

// ---- Pictures for the developer ----

class GraphicPropsPictures : public GraphicPropsTest {
 protected:
  // Opens the dialog for the tool's own template, takes the picture and hides it without OK or
  // Cancel. The fill is switched on before open(), so the controls show it from the start.
  void picture(int32_t tool, const char* text, bool isNew, const char* name) {
    GuiGraphicNote note = drawn(tool, text);
    note.filled = 1;
    auto dialog = open(note, isNew);
    ASSERT_NE(dialog, nullptr);
    t::pictureForDeveloper(dialog.get(), name);
    dialog->Hide();
  }
};

TEST_F(GraphicPropsPictures, PicturesHighlight) { picture(kHighlight, "", true, "graphic-150-highlight.png"); }
TEST_F(GraphicPropsPictures, PicturesRectangle) { picture(kRectangle, "", true, "graphic-151-rectangle.png"); }
TEST_F(GraphicPropsPictures, PicturesLineAndFill) {
  GuiGraphicNote note = drawn(kRectangle);
  // The tool's own template is replaced before the dialog opens, which is why this picture cannot
  // go through picture().
  note.dialogTemplate = 152;
  auto dialog = open(note);
  ASSERT_NE(dialog, nullptr);
  t::pictureForDeveloper(dialog.get(), "graphic-152-line-fill.png");
  dialog->Hide();
}
TEST_F(GraphicPropsPictures, PicturesFreehand) {
  // An existing note: who may see it is shown, not chosen, under its header.
  QvrNote server{};
  server.number = 3;
  std::strcpy(server.user, "CLERK1");
  std::strcpy(server.dateText, "2026-01-02 10:00");
  server.position[0] = 2;
  GuiGraphicNote note = drawn(kFreehand);
  note.isNew = 0;
  note.isPublic = 0;
  std::strcpy(note.groupName, "CLERKS");
  // The dialog reads its header from this object, so it is declared before the dialog and outlives
  // it.
  note.serverNote = &server;
  auto dialog = open(note, false);
  ASSERT_NE(dialog, nullptr);
  t::pictureForDeveloper(dialog.get(), "graphic-153-freehand-existing.png");
  dialog->Hide();
}
TEST_F(GraphicPropsPictures, PicturesArrow) { picture(kArrow, "", true, "graphic-154-arrow.png"); }
TEST_F(GraphicPropsPictures, PicturesTextBox) {
  picture(kTextBox, "Call the customer\rbefore Friday", true, "graphic-155-text-box.png");
}
TEST_F(GraphicPropsPictures, PicturesStamp) { picture(kStamp, "Approved", true, "graphic-156-stamp.png"); }

}  // namespace
