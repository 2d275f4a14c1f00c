// The toolbar commands that the sample viewers share (page back and
// forward, go to page, zoom, find, find again both ways, clear the found
// mark, print) over a sample page window and its page and zoom panes. The
// search text and its match case are the object list view's, so every
// sample viewer finds with the same text; a viewer's end drops it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class CSamplePageWnd;
class wxWindow;

namespace ostrell::ui {
class CommandTable;
class StatusPanes;
}  // namespace ostrell::ui

class AdmSampleCommands {
 public:
  // The host's window, its sample window and its panes (message, page and
  // zoom pane ids); the zoom limits are those the sample's open gave.
  AdmSampleCommands(wxWindow* host, CSamplePageWnd* sample, ostrell::ui::StatusPanes* panes, int messagePane,
                    int pagePane, int zoomPane, int32_t minZoom, int32_t maxZoom);

  // Puts the nine commands into the host's table.
  void install(ostrell::ui::CommandTable& table);

  // Runs around each dialog the commands open (true before, false after),
  // so that the host can hold its other windows still meanwhile.
  std::function<void(bool running)> aroundDialog;
  // Asks for a page from 1 to pages, the current one offered; none for Cancel.
  std::function<std::optional<int32_t>(int32_t pages, int32_t current)> askPage;
  // The host's own sound for a search that went on from the other end; beep
  // without one.
  std::function<void()> wrapSound;

  void refreshPanes();
  // Removes the found mark and drops the shared search text.
  void endSearch();
  // Drops the search without touching the sample (its window is closing).
  void forgetSearch();
  bool searchActive() const { return searchActive_; }
  int32_t lastFound() const { return lastFound_; }

  // The warning sound of a search that went on from the other end.
  static void (*beep)();

 private:
  void changePage(int32_t page);
  void goToPage();
  void zoom();
  void find();
  void findAgain(bool forward);
  void showHit(int32_t page, int32_t record, bool wrapped);
  void print();
  void setMessage(const std::string& text);

  wxWindow* host_;
  CSamplePageWnd* sample_;
  ostrell::ui::StatusPanes* panes_;
  int messagePane_, pagePane_, zoomPane_;
  int32_t minZoom_, maxZoom_;
  int32_t lastFound_ = -1;
  bool searchActive_ = false;
};

// The shared search text and its match case: the object list view's, or
// the viewers' own when the list is not there.
std::string& AdmSampleSearchText();
bool AdmSampleSearchMatchCase();

// One page on from page in the direction, after the last page the first and
// before the first the last: true when it went round.
bool AdmStepPage(int32_t& page, int32_t pages, bool forward);
