// A dialog bar: a panel laid out from a dialog template of the current
// resource library and docked along the top or the bottom of a frame. Its
// buttons are commands of the frame (they reach the frame's command table
// under their numbers), and it updates its controls from the frame's rules
// as a toolbar does.
#pragma once

#include <wx/panel.h>

#include <string>
#include <string_view>

class wxFrame;

namespace ostrell::ui {

class DialogBar : public wxPanel {
 public:
  enum class Side { Top, Bottom };

  DialogBar() = default;
  // Lays the panel template out in the frame and docks it; false when the
  // library lacks the template or it is no panel (nothing is made).
  bool create(wxFrame* frame, int templateId, Side side = Side::Top);
  bool create(wxFrame* frame, std::string_view templateName, Side side = Side::Top);

  // The control with that number, or nullptr.
  wxWindow* item(int id) const;
  std::string getText(int id) const;
  void setText(int id, std::string_view text);

  // Asks the frame's rules for every control of the bar now (wx does so
  // when the program is idle).
  void updateCommands();

 private:
  bool make(wxFrame* frame, const wxString& name, Side side);
  void dock(wxFrame* frame, Side side);
};

}  // namespace ostrell::ui
