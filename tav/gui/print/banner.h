// The banner dialog (template 144) of a server printer of kind 'I', and the
// pieces it shares with the fax cover: the client's fixed-pitch font, the
// per-line limit of a multi-line box, and the word wrap that turns what a box
// shows into lines ended by CR LF.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

class wxFont;
class wxTextCtrl;
class wxCommandEvent;

namespace gui_ids {
inline constexpr ostrell::ui::DialogId kDialogBanner{144};
inline constexpr ostrell::ui::ControlId kControlBannerFirst{254};
inline constexpr ostrell::ui::ControlId kControlBannerSecond{253};
inline constexpr ostrell::ui::ControlId kControlBannerFirstFrame{262};
inline constexpr ostrell::ui::ControlId kControlBannerSecondFrame{263};
}  // namespace gui_ids

inline constexpr int kGuiBannerLines = 6;
inline constexpr int kGuiBannerLineMax = 30;
inline constexpr int kGuiBannerTextMax = kGuiBannerLines * kGuiBannerLineMax;

// ---- The fixed-pitch font ----

// Whether a face is installed; unset: the toolkit's list of faces. Tests set
// it to pretend faces are missing.
std::function<bool(const std::string& face)>& GuiFontFaceExistsHook();
// Makes the process's fixed-pitch font when it does not exist yet: 11 pixels
// high, normal weight, in the first of the three line-data faces of the
// preferences that is installed, the third taken unchecked when neither of
// the first two is.
void GuiCreateFixedFont();
// The font (made when needed) and the face it was made with.
const wxFont& GuiFixedFont();
const std::string& GuiFixedFontFace();
// Forgets the font, so the next use makes it again (exit and tests).
void GuiDeleteFixedFont();

// ---- Boxes of limited lines ----

// The warning beep of a refused change; unset: the toolkit's bell. Tests
// count the beeps here.
std::function<void()>& GuiBoxBeepHook();

// Counts characters, not bytes.
size_t GuiCharCount(const std::string& utf8);

// Box text as the toolkit gives it ('\n' breaks) against the line rules:
// true when each of the first `lines` lines holds at most lineMax characters
// and the whole at most textMax; otherwise *excess is how many characters too
// many the first offending line (or the whole) holds.
bool GuiBoxLinesFit(const std::string& text, int lines, int lineMax, int textMax, int* excess);

// The handler of a box's text change: the new text becomes *accepted when it
// fits the rules; otherwise, once the toolkit has finished the change,
// *accepted is put back, the caret moves back by the excess and is shown,
// and the user hears a beep. Answers whether the change was kept at once.
// *accepted must live as long as the box.
bool GuiLimitBoxLines(wxTextCtrl* box, std::string* accepted, int lines, int lineMax, int textMax);

// Word wrap of a box's text to `width` (in the units of measure): tabs
// become blanks; a line (text between line breaks, '\n' or CR LF) wider than
// width gets CR LF before the word that overflows, or before the overflowing
// character when that word began the line. Every break of the result is CR LF.
std::string GuiWrapBoxText(const std::string& text, int width, const std::function<int(const std::string&)>& measure);
// The same to the box's client width less half a blank, in the box's font.
std::string GuiWrapBoxText(wxTextCtrl* box, const std::string& text);

// ---- The banner dialog ----

// What the last OK left for the print (lines ended by CR LF).
struct GuiBannerTexts {
  std::string first;
  std::string second;
};
GuiBannerTexts& GuiBannerText();

class CPrintBannerDlg : public ostrell::ui::Dialog {
 public:
  explicit CPrintBannerDlg(wxWindow* parent);

  const std::string& Accepted(int box) const;

 protected:
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;

 private:
  void onUpdate(wxCommandEvent& event);
  void onHelp(wxCommandEvent& event);
  wxTextCtrl* box(int id) const;

  std::string firstAccepted_;
  std::string secondAccepted_;
};

// Runs the banner dialog; true on OK with the texts in GuiBannerText().
bool GuiRunBannerDialog(wxWindow* parent);
