// The presentation of the sheet: one page upright or turned, or two or four
// pages side by side, on the chosen paper; the paper size and presentation
// dialogs and their commands.
#include <wx/listbox.h>
#include <wx/radiobut.h>
#include <wx/window.h>

#include <algorithm>
#include <array>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_notes.h"
#include "afpviewer/winvw_paper_sizes.h"
#include "afpviewer/winvw_present.h"
#include "afpviewer/winvw_present_ids.h"
#include "afpviewer/winvw_saved_views.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "platform/ui/commands.h"
#include "platform/ui/dialog.h"
#include "platform/ui/help.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;

namespace {

constexpr int kPaperHelpContext = 30260;
constexpr int kPresentationHelpContext = 30140;
// The filter type of image documents, which have no size of their own to follow.
constexpr int kImageFilter = 2;
// The radios of presentations 0 to 5.
constexpr std::array<int, 6> kPresentationRadios = {5231, 5233, 5232, 5235, 5236, 5234};

int toPageUnits(int twips) { return twips * kWinvwPageUnitsPerInch / 1440; }

// Without a document, or when the library lacks the call, nothing is turned here; the caller still
// sets the page extent to match.
void rotateDocument(bool landscape, int degrees) {
  const WinvwDocument& d = WinvwDoc();
  const WinvwLibraries& lib = WinvwLibs();
  if (d.docSt == nullptr) return;
  if (landscape && lib.d.BDT_MED_Landscape != nullptr) lib.d.BDT_MED_Landscape(d.docSt, degrees);
  if (!landscape && lib.d.BDT_MED_Portrait != nullptr) lib.d.BDT_MED_Portrait(d.docSt, degrees);
}

// View state changes only in OnOK. The dialog ends with 0 when cancelled or when nothing differs,
// so the caller lays the sheet out again only after a real change.
class PaperSizeDialog : public ui::Dialog {
 public:
  PaperSizeDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kPaperSize, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    WinvwViewState& v = WinvwView();
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextPaperCaption)));
    setText(winvw::kPaperLabel, ui::loadText(winvw::kTextPaperLabel));
    setText(winvw::kPaperAutosize, ui::loadText(winvw::kTextPaperAutosize));
    setText(ui::kIdOk, ui::loadText(1));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));
    // The check box is switched off for images but the list stays usable, and OnOK then leaves the
    // stored autosize value alone.
    if (WinvwDoc().filterType == kImageFilter) {
      setCheck(winvw::kPaperAutosize, false);
      enable(winvw::kPaperAutosize, false);
    } else {
      setCheck(winvw::kPaperAutosize, v.autosize != 0);
      enable(winvw::kPaperList, v.autosize == 0);
    }
    clearList(winvw::kPaperList);
    // The list's font is fixed-width: the tab before the size is one column wide.
    for (int i = 0; i < kWinvwPaperSizeCount; ++i) {
      // Row i shows the name for entry i of the size table. OnOK uses the selected row directly as
      // the paper index, so the rows must keep the table's order.
      std::string line = WinvwPaperSizeListText(ui::loadText(winvw::kTextPaperNames.first + i));
      std::replace(line.begin(), line.end(), '\t', ' ');
      addString(winvw::kPaperList, line);
    }
    setSelection(winvw::kPaperList, v.paperSizeIndex);
    if (wxWindow* box = item(winvw::kPaperAutosize)) box->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { followAutosize(); });
    if (wxWindow* list = item(winvw::kPaperList))
      list->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent&) { followAutosize(); });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kPaperHelpContext); });
    WinvwFitToTexts(this);
    return true;
  }
  void OnOK() override {
    WinvwViewState& v = WinvwView();
    const int chosen = getSelection(winvw::kPaperList);
    // With no row selected the stored paper stays, so a change of autosize alone can still be
    // confirmed.
    const int index = chosen >= 0 ? chosen : v.paperSizeIndex;
    const WinvwPaperSize& paper = WinvwPaperSizeAt(index);
    if (WinvwDoc().filterType == kImageFilter) {
      if (index == v.paperSizeIndex) return endDialog(0);
      v.paperSizeIndex = index;
      v.paperWidth = paper.width;
      v.paperHeight = paper.height;
      v.pageWidth = toPageUnits(v.paperWidth);
      v.pageHeight = toPageUnits(v.paperHeight);
      return endDialog(ui::kIdOk);
    }
    const bool autosize = getCheck(winvw::kPaperAutosize);
    if (autosize == (v.autosize != 0) && index == v.paperSizeIndex) return endDialog(0);
    v.paperSizeIndex = index;
    v.paperWidth = paper.width;
    v.paperHeight = paper.height;
    v.autosize = autosize ? 1 : 0;
    // Without autosize the page extent keeps its old value here; WinvwPaperSizeCommand brings it
    // up to date through WinvwSetPresentation.
    if (autosize) {
      v.pageWidth = toPageUnits(v.paperWidth);
      v.pageHeight = toPageUnits(v.paperHeight);
    }
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  // The list chooses the paper only while pages do not take their own size.
  void followAutosize() {
    const bool autosize = getCheck(winvw::kPaperAutosize);
    if (!autosize) setCheck(winvw::kPaperAutosize, false);
    enable(winvw::kPaperList, !autosize);
  }

  std::string helpPath_;
};

// OnOK stores only the presentation number. The layout, page extent and rotation that belong to it
// follow when the caller passes that number to WinvwSetPresentation.
class PresentationDialog : public ui::Dialog {
 public:
  PresentationDialog(wxWindow* parent, std::string helpPath)
      : ui::Dialog(winvw::kPresentation, parent), helpPath_(std::move(helpPath)) {}

 protected:
  bool OnInitDialog() override {
    WinvwViewState& v = WinvwView();
    SetTitle(wxString::FromUTF8(ui::loadText(winvw::kTextPresentationCaption)));
    for (int id = 5231; id <= 5236; ++id) setText(id, ui::loadText(id));
    setText(ui::kIdOk, ui::loadText(1));
    setText(ui::kIdCancel, ui::loadText(2));
    setText(winvw::kHelpButton, ui::loadText(winvw::kTextHelp));
    // The number indexes the radio table below, so one out of range is replaced first. This
    // correction stays even when the dialog is cancelled.
    if (v.presentation < 0 || v.presentation >= static_cast<int>(kPresentationRadios.size())) {
      v.presentation = kPortrait;
      v.layout = 0;
    }
    setRadio(5231, 5236, kPresentationRadios[static_cast<std::size_t>(v.presentation)]);
    // A double click on a choice takes it.
    for (int id = 5231; id <= 5236; ++id)
      if (wxWindow* radio = item(id))
        radio->Bind(wxEVT_LEFT_DCLICK, [this, id](wxMouseEvent&) {
          // The radio has to be set first, because OnOK reads the choice back from the group.
          setRadio(5231, 5236, id);
          OnOK();
        });
    commands().add(winvw::kHelpButton,
                   [this](int) { ui::showHelp(helpPath_, ui::HelpRequest::kContext, kPresentationHelpContext); });
    WinvwFitToTexts(this);
    return true;
  }
  void OnOK() override {
    WinvwViewState& v = WinvwView();
    const int checked = getRadio(5231, 5236);
    int chosen = v.presentation;
    // Turns the radio back into its position in the table, as the ids do not follow the
    // presentation numbers: 5233 gives 1 and 5234 gives 5. If none matches, the current
    // presentation stays and the dialog ends as unchanged.
    for (std::size_t p = 0; p < kPresentationRadios.size(); ++p)
      if (kPresentationRadios[p] == checked) chosen = static_cast<int>(p);
    if (chosen == v.presentation) return endDialog(0);
    v.presentation = chosen;
    endDialog(ui::kIdOk);
  }
  void OnCancel() override { endDialog(0); }

 private:
  std::string helpPath_;
};

std::string viewerHelpPath() { return WinvwSettingString("Misc", "HelpPath", "", 256); }

}  // namespace

// The page extent goes back to the upright paper for every reason given. Zoom, origin and selected
// area start afresh only for a new paper or presentation.
void WinvwResetViewForReason(int reason) {
  WinvwViewState& v = WinvwView();
  v.pageWidth = toPageUnits(v.paperWidth);
  v.pageHeight = toPageUnits(v.paperHeight);
  if (reason != kWinvwNewPaper && reason != kWinvwNewPresentation) return;
  v.zoomFactor = v.savedZoomFactor = 1000;
  wxWindow* view = WinvwViewWindow();
  // In a right-to-left window the view starts at the far end of the horizontal bar: a range of 500
  // gives an origin of 499, and an empty bar gives 0.
  const bool rightToLeft = view != nullptr && view->GetLayoutDirection() == wxLayout_RightToLeft;
  // The bar's range runs from 0 to one less than the toolkit's count.
  v.originX = v.savedOriginX = rightToLeft ? std::max(0, view->GetScrollRange(wxHORIZONTAL) - 1) : 0;
  v.originY = v.savedOriginY = 0;
  for (int& c : v.selectedArea) c = 0;
}

// Works in a fixed order: presentation and layout first, then the reset, then the extent and
// rotation. The reset writes the upright extent, so running it last would undo the turned,
// two-page and four-page sizes.
void WinvwSetPresentation(int presentation, int reason) {
  WinvwViewState& v = WinvwView();
  switch (presentation) {
    case kLandscape90:
    case kLandscape270:
    case kPortrait180:
      v.presentation = presentation;
      v.layout = 0;
      break;
    case kTwoUp:
    case kFourUp:
      // The message does not stop the change; the layout is set all the same.
      if (WinvwNotesAreOpen()) WinvwMessage(KVX_MSG_NOTES_LAYOUT);
      v.presentation = presentation;
      v.layout = presentation == kTwoUp ? 1 : 2;
      break;
    // A number that is not known becomes upright portrait, which is why the second switch looks at
    // the stored value and not at the argument.
    default:
      v.presentation = kPortrait;
      v.layout = 0;
      break;
  }
  if (reason != kWinvwKeepView) WinvwResetViewForReason(reason);
  switch (v.presentation) {
    case kPortrait:
    case kPortrait180:
      // A kept view lays the upright sheet out on the paper in use too.
      if (reason == kWinvwKeepView) WinvwComputeSheetExtent(v);
      rotateDocument(false, v.presentation == kPortrait ? 0 : 180);
      break;
    case kLandscape90:
    case kLandscape270:
      // Width and height trade places: Letter, 12240 by 15840 twips, becomes 11 inches wide and
      // 8.5 high.
      v.pageWidth = toPageUnits(v.paperHeight);
      v.pageHeight = toPageUnits(v.paperWidth);
      rotateDocument(true, v.presentation == kLandscape90 ? 90 : 270);
      break;
    case kTwoUp:
      WinvwScanDocument();
      // Two pages stand side by side, so the sheet is twice as wide and one page high. Letter
      // gives 17 by 11 inches in page units, and renderLayout halves the width again for each
      // cell. A paper width of 0 gives height 0 instead of a division by zero.
      v.pageWidth = 2 * v.paperWidth * kWinvwPageUnitsPerInch / 1440;
      v.pageHeight = v.paperWidth != 0 ? (v.pageWidth / 2) * v.paperHeight / v.paperWidth : 0;
      rotateDocument(false, 0);
      break;
    case kFourUp:
      WinvwScanDocument();
      // Doubled both ways for two rows of two: Letter gives 17 by 22 inches in page units.
      v.pageWidth = 2 * v.paperWidth * kWinvwPageUnitsPerInch / 1440;
      v.pageHeight = 2 * v.paperHeight * kWinvwPageUnitsPerInch / 1440;
      rotateDocument(false, 0);
      break;
    default: break;
  }
  WinvwClearViewHistory();
  if (wxWindow* view = WinvwViewWindow()) view->Refresh(false);
}

// Acts only when the index is the one in use. A stored index outside the table, such as 40,
// becomes 0 and takes the size of entry 0. The page extent is not touched.
void WinvwLookUpPaperSize(int index) {
  WinvwViewState& v = WinvwView();
  if (index != v.paperSizeIndex) return;
  const WinvwPaperSize& paper = WinvwPaperSizeAt(index);
  if (index < 0 || index >= kWinvwPaperSizeCount) v.paperSizeIndex = 0;
  v.paperWidth = paper.width;
  v.paperHeight = paper.height;
}

int WinvwPaperSizeDialog(wxWindow* owner, const std::string& helpPath) {
  PaperSizeDialog dialog(owner, helpPath);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

int WinvwPresentationDialog(wxWindow* owner, const std::string& helpPath) {
  PresentationDialog dialog(owner, helpPath);
  return dialog.doModal() == ui::kIdOk ? ui::kIdOk : 0;
}

void WinvwPaperSizeCommand() {
  WinvwShowCommandHelp(winvw::kCmdPaperSize);
  if (WinvwPaperSizeDialog(WinvwViewWindow(), viewerHelpPath()) == ui::kIdOk) {
    // The presentation is unchanged but is applied again, since the page extent, zoom and origin
    // depend on the new paper.
    WinvwSetPresentation(WinvwView().presentation, kWinvwNewPaper);
    // Emptied only after the new layout: in a right-to-left window the reset reads this bar's
    // range, and an empty bar would put the origin at 0.
    if (wxWindow* view = WinvwViewWindow()) view->SetScrollbar(wxHORIZONTAL, 0, 0, 0, false);
  }
  WinvwShowCommandHelp(0);
}

void WinvwPresentationCommand() {
  WinvwShowCommandHelp(winvw::kCmdPresentation);
  if (WinvwPresentationDialog(WinvwViewWindow(), viewerHelpPath()) == ui::kIdOk)
    WinvwSetPresentation(WinvwView().presentation, kWinvwNewPresentation);
  WinvwShowCommandHelp(0);
}
