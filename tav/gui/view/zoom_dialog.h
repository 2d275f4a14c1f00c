// The zoom dialog (template 18105): eight preset percents, an edit field and
// a horizontal scroll bar that all show the same value, held inside the
// engine's zoom limits, so that one dialog serves every engine.
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class wxCommandEvent;
class wxFocusEvent;
class wxScrollEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogZoom{18105};
inline constexpr ostrell::ui::ControlId kControlZoom25{18237};
inline constexpr ostrell::ui::ControlId kControlZoom50{18236};
inline constexpr ostrell::ui::ControlId kControlZoom75{18235};
inline constexpr ostrell::ui::ControlId kControlZoom100{18234};
inline constexpr ostrell::ui::ControlId kControlZoom150{18233};
inline constexpr ostrell::ui::ControlId kControlZoom200{18232};
inline constexpr ostrell::ui::ControlId kControlZoom500{18231};
inline constexpr ostrell::ui::ControlId kControlZoom1000{18230};
inline constexpr ostrell::ui::ControlId kControlZoomValue{18238};
inline constexpr ostrell::ui::ControlId kControlZoomScroll{18240};
inline constexpr ostrell::ui::TextId kTextZoomOutOfRange{19204};
}  // namespace gui_ids

// The two values that connect the dialog with its caller: the current zoom,
// set before the dialog runs, and the new zoom, set by OK.
struct GuiZoomValues {
  int32_t current = 100;
  int32_t chosen = 100;
};
GuiZoomValues& GuiZoom();

// Scroll codes the dialog's scroll bar takes.
namespace GuiZoomScroll {
inline constexpr int LineLeft = 0;
inline constexpr int LineRight = 1;
inline constexpr int PageLeft = 2;
inline constexpr int PageRight = 3;
inline constexpr int ThumbPosition = 4;
inline constexpr int ThumbTrack = 5;
inline constexpr int Left = 6;
inline constexpr int Right = 7;
inline constexpr int EndScroll = 8;
}  // namespace GuiZoomScroll

class CZoomDlg : public ostrell::ui::Dialog {
 public:
  explicit CZoomDlg(wxWindow* parent);

  // Stores the range and runs the dialog: kIdOk when another zoom was chosen
  // (GuiZoom().chosen then holds it), kIdCancel otherwise.
  int RunModal(int32_t minimum, int32_t maximum);
  // The same range without running (for a modeless look at the dialog).
  void SetRange(int32_t minimum, int32_t maximum) {
    minimum_ = minimum;
    maximum_ = maximum;
  }

  int32_t PageStep() const { return pageStep_; }
  // The edit field read as a plain decimal number; anything else is 0.
  int32_t GetEditValue() const;
  // Each preset is checked when its percent equals the value.
  void CheckPreset(int32_t value);
  // A scroll of the bar by code (GuiZoomScroll), the thumb at `thumb`.
  void OnHScroll(int code, int32_t thumb);
  // The edit field lost the focus: the bar and the presets follow it.
  void OnEditKillFocus();
  // The scroll bar's position as a percent.
  int32_t ScrollValue() const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onPreset(wxCommandEvent& event);
  void onScroll(wxScrollEvent& event);
  void onEditFocus(wxFocusEvent& event);
  void onEditKillFocus(wxFocusEvent& event);
  void setScrollValue(int32_t value);
  void beep();

  int32_t minimum_ = 0;
  int32_t maximum_ = 0;
  int32_t pageStep_ = 0;
};
