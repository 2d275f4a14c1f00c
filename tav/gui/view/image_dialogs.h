// Two small dialogs of the document view: the contrast and brightness of an
// image document (template 140), applied as the user moves them and put back
// on Cancel, and the choice of an AFP document's copy group (template 107).
#pragma once

#include <cstdint>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class CQvrView;
class wxCommandEvent;
class wxScrollEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogImageAdjust{140};
inline constexpr ostrell::ui::ControlId kControlContrastBar{446};
inline constexpr ostrell::ui::ControlId kControlBrightnessBar{447};
inline constexpr ostrell::ui::ControlId kControlContrastEdit{444};
inline constexpr ostrell::ui::ControlId kControlBrightnessEdit{445};
inline constexpr ostrell::ui::DialogId kDialogCopyGroup{107};
inline constexpr ostrell::ui::ControlId kControlCopyGroupList{293};
}  // namespace gui_ids

// Scroll codes the two bars take.
namespace GuiAdjustScroll {
inline constexpr int LineLeft = 0;
inline constexpr int LineRight = 1;
inline constexpr int PageLeft = 2;
inline constexpr int PageRight = 3;
inline constexpr int Thumb = 4;
inline constexpr int Left = 6;
inline constexpr int Right = 7;
}  // namespace GuiAdjustScroll

inline constexpr int32_t kGuiAdjustMax = 255;
inline constexpr int32_t kGuiAdjustPageStep = 26;

class CImageAdjustDlg : public ostrell::ui::Dialog {
 public:
  CImageAdjustDlg(wxWindow* parent, CQvrView& view);

  // A scroll of the contrast (446) or brightness (447) bar.
  void OnHScroll(int bar, int code, int32_t thumb);
  // The text of edit 444 or 445 changed.
  void OnEditChanged(int edit);
  int32_t Contrast() const { return contrast_; }
  int32_t Brightness() const { return brightness_; }

 protected:
  bool OnInitDialog() override;
  void OnCancel() override;

 private:
  void onScroll(wxScrollEvent& event);
  void onText(wxCommandEvent& event);
  void show(int bar, int edit, int32_t value);
  void apply();

  CQvrView& view_;
  int32_t contrast_ = 0, brightness_ = 0;
  int32_t savedContrast_ = 0, savedBrightness_ = 0;
};

class CCopyGroupDlg : public ostrell::ui::Dialog {
 public:
  CCopyGroupDlg(wxWindow* parent, CQvrView& view);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onDoubleClick(wxCommandEvent& event);

  CQvrView& view_;
};

// Run the dialogs over the view: kIdOk or kIdCancel.
int GuiRunImageAdjustDialog(CQvrView& view);
int GuiRunCopyGroupDialog(CQvrView& view);
