// The text-file viewer: the administration client's own reports and logs
// (the file named by the report path) shown as stream line data in a sample
// page window, with paging, find and print from its toolbar. Modal; the
// search text it uses is the object list view's, dropped when it ends.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/status_panes.h"

class AdmSampleCommands;
class CSamplePageWnd;
class wxStatusBar;

namespace adm_viewer {
inline constexpr int kTemplate = 1054;
inline constexpr int kToolBar = 7;
inline constexpr int kPlaceholder = 1791;
inline constexpr int kCmdGoToPage = 32781;
inline constexpr int kCmdZoom = 32782;
inline constexpr int kCmdPreviousPage = 32783;
inline constexpr int kCmdNextPage = 32784;
inline constexpr int kCmdPrint = 32794;
inline constexpr int kCmdFind = 32845;
inline constexpr int kCmdFindPrevious = 32846;
inline constexpr int kCmdFindNext = 32847;
inline constexpr int kCmdClearFound = 32848;
inline constexpr int kPaneMessage = 0;
inline constexpr int kPanePage = 12;
inline constexpr int kPaneZoom = 8;
inline constexpr int kTextIdle = 57345;
inline constexpr int kTextNotFound = 62345;
inline constexpr int kTextPage = 63843;
inline constexpr int kTextZoom = 63844;
inline constexpr int kTextWrapped = 63874;
inline constexpr int kTextSearching = 64124;
inline constexpr int kGoToTemplate = 1153;
inline constexpr int kGoToList = 1925;
}  // namespace adm_viewer

// Lists the page numbers 1 to the page count, the current one chosen; OK
// leaves the chosen page in Chosen().
class CTextFileGoToPageDlg : public ostrell::ui::Dialog {
 public:
  CTextFileGoToPageDlg(wxWindow* parent, int32_t pages, int32_t current);
  int32_t Chosen() const { return chosen_; }

 protected:
  bool OnInitDialog() override;
  void OnOK() override;

 private:
  int32_t pages_, current_, chosen_;
};

class CTextFileViewDlg : public ostrell::ui::Dialog {
 public:
  CTextFileViewDlg();
  ~CTextFileViewDlg() override;

  // The viewer that runs now, or none.
  static CTextFileViewDlg* Running();
  CSamplePageWnd* Sample() const { return sample_; }
  std::string PaneText(int pane) const;
  bool SearchActive() const;
  int32_t LastFound() const;

  // The warning sound of a search that went on from the other end.
  static void (*beep)();

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void close(int code);

  CSamplePageWnd* sample_ = nullptr;
  wxStatusBar* status_ = nullptr;
  std::unique_ptr<ostrell::ui::StatusPanes> panes_;
  int32_t minZoom_ = 10, maxZoom_ = 1000;
  // Paging, zoom, find and print, as every sample viewer has them.
  std::unique_ptr<AdmSampleCommands> sampleCommands_;
};
