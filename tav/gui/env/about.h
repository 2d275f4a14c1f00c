// The branding dialogs: the About box with a logo, the About box of texts
// only, and the splash picture shown at start.
#pragma once

#include <optional>
#include <string>

#include "platform/ui/dialog.h"
#include "tav/gui/env/picture.h"

class wxTimer;
class wxTimerEvent;

// builtIn: no product name in the branding file, so the library's logo and
// texts are used. The texts of a branded About box are read from
// brandingFile's section: titleKey and the eight keys of lineKeyFormat ("%d").
void GuiSetAboutInfo(std::optional<GuiPicture> logo, bool builtIn, const std::string& brandingFile,
                     const std::string& section, const std::string& titleKey, const std::string& lineKeyFormat);
void GuiSetSplashBitmap(std::optional<GuiPicture> picture);
bool GuiHasAboutLogo();  // built-in branding or a logo picture

// A branding dialog that can close itself with OK after some seconds.
class CTimedDialog : public ostrell::ui::Dialog {
 public:
  using Dialog::Dialog;
  ~CTimedDialog() override;
  // seconds above 0: the dialog ends with OK after that many seconds.
  int DoModalTimed(int seconds);

 protected:
  bool startTimer();
  int seconds_ = 0;

 private:
  void onTimer(wxTimerEvent& event);
  wxTimer* timer_ = nullptr;
};

class CAboutDlg : public CTimedDialog {
 public:
  explicit CAboutDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
};

class CAboutTextDlg : public CTimedDialog {
 public:
  explicit CAboutTextDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
};

class CSplashDlg : public CTimedDialog {
 public:
  explicit CSplashDlg(wxWindow* parent);

 protected:
  bool OnInitDialog() override;
};

// The About command: the box with the logo when there is one, else the text box.
void GuiShowAbout(wxWindow* parent, int seconds);

// Branding from <program folder>PRODUCT.INF, section [Product]: with a NAME,
// its texts and the picture of LOGO_FILE (answers NAME as the title); without
// one, the built-in branding and <program folder>OVSPLASH.BMP as the splash
// (answers an empty title). A damaged picture counts as none.
std::string GuiLoadBranding(const std::string& programFolder);
// The start-up splash: the splash picture when there is one, else the About
// box, for seconds; nothing for 0.
void GuiShowStartupLogo(wxWindow* parent, int seconds);
