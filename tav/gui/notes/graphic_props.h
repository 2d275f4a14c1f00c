// The properties dialog of a graphic note (templates 150..156, one per kind
// of tool), and the drawing tools' styles in the settings store.
//
// The dialog edits the view's note in place: every change shows on the page
// at once while the preview setting is on, OK keeps the edits, Cancel puts
// the note back exactly as it was. For a new note it also asks who may see
// it. The colour and font dialogs come through GuiGraphicPropsChoosers(), so
// tests can answer them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/gui/notes/graphic_tools.h"

class wxWindow;
struct GuiPreferences;
class GuiColourSwatch;
class GuiNotePreview;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogGraphicHighlight{150};
inline constexpr ostrell::ui::DialogId kDialogGraphicShape{151};
inline constexpr ostrell::ui::DialogId kDialogGraphicLineFill{152};
inline constexpr ostrell::ui::DialogId kDialogGraphicLine{153};
inline constexpr ostrell::ui::DialogId kDialogGraphicArrow{154};
inline constexpr ostrell::ui::DialogId kDialogGraphicTextBox{155};
inline constexpr ostrell::ui::DialogId kDialogGraphicStamp{156};
inline constexpr ostrell::ui::TextId kTextSaveToolDefaults{10111};
inline constexpr ostrell::ui::ControlId kControlLineSwatch{472};
inline constexpr ostrell::ui::ControlId kControlFillSwatch{473};
inline constexpr ostrell::ui::ControlId kControlChooseLine{406};
inline constexpr ostrell::ui::ControlId kControlChooseFill{382};
inline constexpr ostrell::ui::ControlId kControlChooseFont{211};
inline constexpr ostrell::ui::ControlId kControlFontPreview{485};
inline constexpr ostrell::ui::ControlId kControlLineWidth{474};
inline constexpr ostrell::ui::ControlId kControlLineWidthSpin{476};
inline constexpr ostrell::ui::ControlId kControlValue2{479};
inline constexpr ostrell::ui::ControlId kControlValue2Spin{478};
inline constexpr ostrell::ui::ControlId kControlValue3{303};
inline constexpr ostrell::ui::ControlId kControlValue3Spin{477};
inline constexpr ostrell::ui::ControlId kControlFilled{475};
inline constexpr ostrell::ui::ControlId kControlTransparent{333};
inline constexpr ostrell::ui::ControlId kControlEveryPage{250};
inline constexpr ostrell::ui::ControlId kControlFollowLive{469};
inline constexpr ostrell::ui::ControlId kControlPreviewSetting{347};
inline constexpr ostrell::ui::ControlId kControlTextBoxText{410};
inline constexpr ostrell::ui::ControlId kControlStampText{441};
inline constexpr ostrell::ui::ControlId kControlGraphicPublic{341};
inline constexpr ostrell::ui::ControlId kControlGraphicPrivate{340};
inline constexpr ostrell::ui::ControlId kControlGraphicGroup{343};
inline constexpr ostrell::ui::ControlId kControlGraphicGroupList{413};
inline constexpr ostrell::ui::ControlId kControlGraphicCopyable{351};
inline constexpr ostrell::ui::ControlId kControlGraphicHeader{434};
inline constexpr ostrell::ui::ControlId kControlUseDefaults{208};
inline constexpr ostrell::ui::ControlId kControlSaveDefaults{425};
}  // namespace gui_ids

// A group name of a note keeps at most this many characters.
inline constexpr size_t kGuiGraphicGroupNameMax = 60;

// The colour and font dialogs. Unset, the toolkit's own dialogs are shown.
struct GuiGraphicPropsChooserTable {
  // Answers the chosen colour (0x00BBGGRR), or nothing when cancelled.
  std::function<std::optional<uint32_t>(wxWindow* parent, uint32_t colour)> chooseColour;
  // Starts from font and textColour and changes them on OK; false when cancelled.
  std::function<bool(wxWindow* parent, GuiNoteFont& font, uint32_t& textColour)> chooseFont;
};
GuiGraphicPropsChooserTable& GuiGraphicPropsChoosers();

// A number typed into a field held inside the field's range.
int32_t GuiClampToRange(int32_t value, int32_t lowest, int32_t highest);

// A stamp's font turns with its rotation (degrees) and with the page as
// shown (0, 90, 180 or 270): orientation in tenths of a degree, and the
// escapement the same modulo 3600.
void GuiTurnStampFont(GuiNoteFont& font, int32_t rotation, int shownRotation);

class CGraphicNoteDlg : public ostrell::ui::Dialog {
 public:
  // view may be null (no repaint, no placement beside the note). The dialog
  // edits note in place; parent null takes the view.
  CGraphicNoteDlg(wxWindow* parent, CQvrView* view, GuiGraphicNote& note, bool isNew);
  ~CGraphicNoteDlg() override;

  bool changed() const { return changed_; }
  // A change was shown on the page while the dialog was open.
  bool shownOnPage() const { return shown_; }
  const GuiGraphicNote& opening() const { return opening_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void setTitleFromTool();
  void makeChildWindows();
  void setSpin(int edit, int spin, int32_t value, int32_t lowest, int32_t highest);
  void setStyleControls();
  void initVisibility();
  void placeBesideNote();
  void bindHandlers();
  // Marks the note changed and shows it when the preview is on.
  void noteChanged(bool showNow = true);
  void chooseColour(bool line);
  void chooseFont();
  void numberEdited(int edit);
  void numberLeft(int edit);
  void checkChanged(int id);
  void takeText(const std::string& text);
  void useDefaults();
  void saveDefaults();
  int shownRotation() const;
  bool isStamp() const;

  CQvrView* view_;
  GuiGraphicNote& note_;
  GuiGraphicNote opening_;
  bool isNew_;
  bool changed_ = false;
  bool shown_ = false;
  bool closed_ = false;
  GuiColourSwatch* lineSwatch_ = nullptr;
  GuiColourSwatch* fillSwatch_ = nullptr;
  GuiNotePreview* preview_ = nullptr;
};

// Shows the dialog modally for the note; answers kIdOk or kIdCancel (-1
// when the library lacks the note's template: the note is left as it is).
int GuiGraphicNoteDialog(CQvrView* view, GuiGraphicNote& note, bool isNew, wxWindow* parent = nullptr);

// The tool records, stamp texts and show setting from the preferences as the
// start read them (called only while graphic notes exist): a stored style
// that cannot be decoded leaves its record without a style.
void GuiReadGraphicSettings(const GuiPreferences& prefs);
// Puts every tool record (header-only, those without a style included), the
// stamp texts and the default stamp text into the preferences, for the
// writing at shut-down.
void GuiWriteGraphicSettings(GuiPreferences& prefs);

// Fills GuiGraphicPropsHooks(): the dialog and the settings of the client.
void GuiInstallGraphicProps();
