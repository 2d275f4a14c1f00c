// The named-view dialogs of a document: select a view (133), save the
// current settings as a user view (132), delete user views (131), choose the
// user's default view (134) and show a view's settings (135). All work on
// the document's list of views from client services and on its current view.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs_doc.h"

class wxCommandEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogDeleteViews{131};
inline constexpr ostrell::ui::DialogId kDialogSaveView{132};
inline constexpr ostrell::ui::DialogId kDialogSelectView{133};
inline constexpr ostrell::ui::DialogId kDialogDefaultView{134};
inline constexpr ostrell::ui::DialogId kDialogViewInfo{135};
// Four dialogs use this one number for their list of views. In the save dialog the control also
// holds the typed name, and in the delete dialog it is a list box with multiple selection.
inline constexpr ostrell::ui::ControlId kControlViewList{322};
inline constexpr ostrell::ui::ControlId kControlViewShowSettings{201};
inline constexpr ostrell::ui::ControlId kControlViewMakeDefault{425};
inline constexpr ostrell::ui::ControlId kControlViewNamed{340};
inline constexpr ostrell::ui::ControlId kControlViewNoDefault{341};
inline constexpr ostrell::ui::ControlId kControlViewListLabel{413};
inline constexpr ostrell::ui::ControlId kControlInfoBackground{415};
inline constexpr ostrell::ui::ControlId kControlInfoHeader{486};
inline constexpr ostrell::ui::ControlId kControlInfoHighlight{416};
inline constexpr ostrell::ui::ControlId kControlInfoImageColour{421};
inline constexpr ostrell::ui::ControlId kControlInfoIntensity{417};
inline constexpr ostrell::ui::ControlId kControlInfoFidelity{418};
inline constexpr ostrell::ui::ControlId kControlInfoOverstrike{487};
inline constexpr ostrell::ui::ControlId kControlInfoZoom{422};
inline constexpr ostrell::ui::ControlId kControlInfoCopyGroup{419};
inline constexpr ostrell::ui::ControlId kControlInfoContrast{455};
inline constexpr ostrell::ui::ControlId kControlInfoBrightness{454};
inline constexpr ostrell::ui::ControlId kControlInfoGrayscale{453};
inline constexpr ostrell::ui::ControlId kControlInfoFields{326};
inline constexpr ostrell::ui::ControlId kControlInfoLockHeader{323};
inline constexpr ostrell::ui::ControlId kControlInfoLockedFields{324};
inline constexpr ostrell::ui::ControlId kControlInfoNoOrder{426};
inline constexpr ostrell::ui::TextId kTextApplicationView{9042};
inline constexpr ostrell::ui::TextId kTextUserView{9043};
// The range is wider than the colours: 9100 is the text for the header's default colour, and 9101
// to 9103 are the overstrike texts.
inline constexpr ostrell::ui::TextRange kTextViewColours{9090, 9103};
inline constexpr ostrell::ui::TextRange kTextViewIntensities{9110, 9112};
inline constexpr ostrell::ui::TextRange kTextViewFidelities{9120, 9124};
inline constexpr ostrell::ui::TextId kTextViewServerWait{9201};
inline constexpr ostrell::ui::TextId kTextViewNameBlank{10044};
inline constexpr ostrell::ui::TextId kTextViewReplace{10087};
}  // namespace gui_ids

// Counted in bytes of the std::string, without the terminating zero. It limits both the input
// field and the name that is saved.
inline constexpr size_t kGuiViewNameMax = 30;

// The document's views as client services lists them (application views first).
std::vector<QvrViewEntry> GuiListViews(QvrOpenDoc* doc);

// Works on a document it does not own, which must outlive the dialog. OK changes the document's
// current view; showing the settings of a row does not.
class CSelectViewDlg : public ostrell::ui::Dialog {
 public:
  CSelectViewDlg(wxWindow* parent, QvrOpenDoc* doc, int32_t minZoom, int32_t maxZoom);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onShowSettings(wxCommandEvent& event);
  QvrOpenDoc* doc_;
  // A limit of 0 or less means none on that side.
  int32_t minZoom_, maxZoom_;
  std::vector<QvrViewEntry> views_;
};

// Writes the new name into the document's current view for the save and takes it back if the save
// fails, so the caller finds either the saved view or the former one.
class CSaveViewDlg : public ostrell::ui::Dialog {
 public:
  CSaveViewDlg(wxWindow* parent, QvrOpenDoc* doc);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QvrOpenDoc* doc_;
  // Read once when the dialog opens; the question about replacing a view relies on this list.
  std::vector<QvrViewEntry> userViews_;
};

class CDeleteViewDlg : public ostrell::ui::Dialog {
 public:
  CDeleteViewDlg(wxWindow* parent, QvrOpenDoc* doc);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  QvrOpenDoc* doc_;
  // Must match the list control row by row, because the selected rows are used as indexes into it.
  // Both are therefore reloaded together.
  std::vector<QvrViewEntry> userViews_;
};

// Offers a named user view or no default. The list is enabled just for the first choice, and
// switching back and forth keeps the selected row.
class CDefaultViewDlg : public ostrell::ui::Dialog {
 public:
  CDefaultViewDlg(wxWindow* parent, QvrOpenDoc* doc);

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  void onRadio(wxCommandEvent& event);
  QvrOpenDoc* doc_;
  std::vector<QvrViewEntry> userViews_;
  // The row to select again when the list is turned back on; -1 selects none.
  int savedRow_ = -1;
};

// Shows settings and changes nothing. The document adds what the record lacks: the viewer class,
// the field layouts and the header rows.
class CViewInfoDlg : public ostrell::ui::Dialog {
 public:
  CViewInfoDlg(wxWindow* parent, QvrOpenDoc* doc, const QvrViewSettings& settings);

 protected:
  bool OnInitDialog() override;

 private:
  QvrOpenDoc* doc_;
  // A copy, so the dialog can show a view that is not the document's current one and does not
  // depend on the caller's record.
  QvrViewSettings settings_;
};

// Each runs its dialog modal for the document; kIdOk or kIdCancel.
int GuiRunSelectViewDialog(wxWindow* parent, QvrOpenDoc* doc, int32_t minZoom, int32_t maxZoom);
int GuiRunSaveViewDialog(wxWindow* parent, QvrOpenDoc* doc);
int GuiRunDeleteViewsDialog(wxWindow* parent, QvrOpenDoc* doc);
int GuiRunDefaultViewDialog(wxWindow* parent, QvrOpenDoc* doc);
int GuiRunViewInfoDialog(wxWindow* parent, QvrOpenDoc* doc, const QvrViewSettings& settings);
