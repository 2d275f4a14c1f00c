// The frame's status bar, whose panes may be set without an immediate paint.
#pragma once

#include <wx/statusbr.h>

// Setting a pane's text makes the toolkit's bar repaint at once, as a text
// shown before a long operation must be. That repaint waits for the
// display's answer and paints everything else the frame has waiting in the
// same pass, so a text that another one follows in the same turn (the hit
// count before a wait's text) or that only stands until the event loop runs
// again is set without it: the event loop, or the next immediate repaint,
// paints the pane.
class GuiStatusBar : public wxStatusBar {
 public:
  explicit GuiStatusBar(wxWindow* parent) : wxStatusBar(parent, wxID_ANY) {}

  void SetStatusTextLater(const wxString& text, int field = 0);
  void Update() override;

 private:
  bool later_ = false;
};

// Sets the pane's text, painted before the answer when atOnce is set. A bar
// of another class paints at once either way unless frozen meanwhile.
void GuiSetStatusPaneText(wxStatusBar* bar, const wxString& text, int field, bool atOnce);
