// The small tip beside a vertical scroll bar that names the page under the
// scroll box while the box is dragged. Every window that pages through a
// document with its bar shows the same tip: " <page>" in a bordered static
// text, made on the first drag event and destroyed when the drag ends.
#pragma once

#include <wx/weakref.h>
#include <wx/window.h>

#include <string>

class GuiPageTip {
 public:
  GuiPageTip() = default;
  GuiPageTip(const GuiPageTip&) = delete;
  GuiPageTip& operator=(const GuiPageTip&) = delete;
  ~GuiPageTip() { Hide(); }

  // Shows the page beside the scroll box of owner's vertical bar, the box at
  // position of 0..range: left of the bar at the client area's right edge,
  // as far down it as the box is down the bar.
  void Show(wxWindow* owner, long page, int position, int range);
  // Destroys the tip; true when one was shown.
  bool Hide();

  bool IsShown() const { return tip_ != nullptr; }
  // What the tip reads and where it stands in its owner; empty without tip.
  std::string Text() const;
  wxRect Rect() const;

 private:
  // The owner destroys the tip with itself; the reference then reads none.
  wxWeakRef<wxWindow> tip_;
};
