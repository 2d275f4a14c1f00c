// The panes of a status bar, addressed by the pane ids the program gives
// them rather than by their position.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class wxStatusBar;
class wxString;
class wxToolBar;

namespace ostrell::ui {

class StatusPanes {
 public:
  struct Pane {
    int id;
    int width;  // pixels; negative: a share of the free width
  };
  // Makes the bar's fields, one per pane, in order.
  StatusPanes(wxStatusBar* bar, std::vector<Pane> panes);

  // The pane's position, -1 for an unknown id.
  int indexOf(int id) const;
  // Unknown ids are ignored.
  void setText(int id, std::string_view text);
  std::string text(int id) const;

 private:
  void widenToShow(int index, const wxString& text);

  wxStatusBar* bar_;
  std::vector<Pane> panes_;
};

// The command prompts of a toolbar in a window of its own status bar (a
// dialog has no frame to show them): while the pointer is on a tool the
// pane shows the part of the command's text before its line break (the part
// after it is the tool's tip); otherwise, or for a command without text,
// the idle text. The panes must outlive the toolbar.
void showCommandPrompts(wxToolBar* bar, StatusPanes* panes, int paneId, std::string idleText);

}  // namespace ostrell::ui
