// About boxes and the splash.
#include "tav/gui/env/about.h"

#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/timer.h>

#include <cstdio>

#include "platform/ui/resources.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/resource_ids.h"

namespace {

// Keeps one process-wide branding record and shows it in three dialogs that can close on a timer.
// GuiLoadBranding fills the record from the branding file, and the dialogs read it when they
// initialise, so it has to run before any of them opens. GuiShowAbout picks the logo or the text
// dialog from the record, while GuiShowStartupLogo tries the splash first and falls back to
// GuiShowAbout. Each dialog ends its set-up with startTimer, which uses the seconds that
// DoModalTimed stored.
struct AboutInfo {
  std::optional<GuiPicture> logo;
  bool builtIn = true;
  std::string brandingFile, section, titleKey, lineKeyFormat;
  std::optional<GuiPicture> splash;
};

AboutInfo& info() {
  static AboutInfo about;
  return about;
}

// The image memory is left uncleared because the copy overwrites it. rgb must hold exactly width *
// height * 3 bytes: a 10 x 4 picture needs 120, and more would run past the image.
wxBitmap toBitmap(const GuiPicture& picture) {
  wxImage image(picture.width, picture.height, false);
  std::copy(picture.rgb.begin(), picture.rgb.end(), image.GetData());
  return wxBitmap(image);
}

std::string brandingText(const std::string& key) {
  const AboutInfo& a = info();
  wxFileConfig file(wxEmptyString, wxEmptyString, wxString::FromUTF8(a.brandingFile), wxEmptyString,
                    wxCONFIG_USE_LOCAL_FILE);
  wxString value;
  // A missing key leaves value empty, so the control it fills is blanked. With section "Product"
  // and key "ABOUT_TITLE" the path read is "/Product/ABOUT_TITLE".
  file.Read(wxString::FromUTF8("/" + a.section + "/" + key), &value);
  std::string text = value.ToStdString(wxConvUTF8);
  if (text.size() > 199) text.resize(199);
  return text;
}

void fillBrandingTexts(ostrell::ui::Dialog& dialog) {
  std::string title = brandingText(info().titleKey);
  dialog.SetTitle(wxString::FromUTF8(title));
  for (int line = 1; line <= 8; ++line) {
    char key[64];
    std::snprintf(key, sizeof key, info().lineKeyFormat.c_str(), line);
    dialog.setText(gui_ids::kControlAboutFirstLine + line - 1, brandingText(key));
  }
}

int kindTitleId(char kind) {
  switch (kind) {
    case 'C': return gui_ids::kTextTitleClient;
    case 'A': return gui_ids::kTextTitleAdmin;
    case 'N': return gui_ids::kTextTitleNetwork;
    default: return gui_ids::kTextTitleOther;
  }
}

// Paints the logo fitted into the window.
void paintLogo(wxPanel* panel) {
  // Created before the early return below, since a paint handler must construct a wxPaintDC even
  // when it draws nothing.
  wxPaintDC dc(panel);
  wxBitmap bitmap;
  if (info().builtIn) {
    if (auto* library = ostrell::ui::ResourceLibrary::current()) bitmap = library->bitmap(gui_ids::kBitmapLogo);
  } else if (info().logo) {
    bitmap = toBitmap(*info().logo);
  }
  if (!bitmap.IsOk()) return;
  wxSize size = panel->GetClientSize();
  GuiPlacement p = GuiFitLogo(bitmap.GetWidth(), bitmap.GetHeight(), size.x, size.y);
  if (p.width != bitmap.GetWidth() || p.height != bitmap.GetHeight()) {
    bitmap = wxBitmap(bitmap.ConvertToImage().Scale(p.width, p.height, wxIMAGE_QUALITY_HIGH));
  }
  dc.DrawBitmap(bitmap, p.x, p.y);
}

}  // namespace

// Replaces everything in the record except the splash, which has its own setter; GuiLoadBranding
// therefore calls both.
void GuiSetAboutInfo(std::optional<GuiPicture> logo, bool builtIn, const std::string& brandingFile,
                     const std::string& section, const std::string& titleKey, const std::string& lineKeyFormat) {
  AboutInfo& a = info();
  a.logo = std::move(logo);
  a.builtIn = builtIn;
  a.brandingFile = brandingFile;
  a.section = section;
  a.titleKey = titleKey;
  a.lineKeyFormat = lineKeyFormat;
}

void GuiSetSplashBitmap(std::optional<GuiPicture> picture) { info().splash = std::move(picture); }
bool GuiHasAboutLogo() { return info().builtIn || info().logo.has_value(); }

// Destroying a running wxTimer stops it, so it cannot fire at a dialog that is gone. Without a
// timer the pointer is null and the delete does nothing.
CTimedDialog::~CTimedDialog() { delete timer_; }

int CTimedDialog::DoModalTimed(int seconds) {
  // Must be stored before doModal, because startTimer reads it during OnInitDialog.
  seconds_ = seconds;
  return doModal();
}

// With 0 seconds or less no timer is made and the dialog stays until the user closes it. The
// result becomes OnInitDialog's answer, so a timer that fails to start counts as failed set-up.
bool CTimedDialog::startTimer() {
  if (seconds_ <= 0) return true;
  timer_ = new wxTimer(this, 1);
  Bind(wxEVT_TIMER, &CTimedDialog::onTimer, this, 1);
  return timer_->StartOnce(seconds_ * 1000);
}

void CTimedDialog::onTimer(wxTimerEvent&) { OnOK(); }

CAboutDlg::CAboutDlg(wxWindow* parent) : CTimedDialog(gui_ids::kDialogAbout, parent) {}

bool CAboutDlg::OnInitDialog() {
  if (info().logo && !info().builtIn) {
    fillBrandingTexts(*this);
  } else {
    std::string title = GuiLoadTextString(kindTitleId(GuiEnv().kind));
    SetTitle(wxString::FromUTF8(title));
    setText(gui_ids::kControlAboutTitle, title);
    std::string version = getText(gui_ids::kControlAboutVersion);
    // The control's own text is the template: "Version %1" with version "2.5" becomes "Version
    // 2.5". Only the first %1 is replaced, and a text without one stays as it is.
    if (size_t at = version.find("%1"); at != std::string::npos) {
      const char* v = QvrCs_GetVersion();
      version.replace(at, 2, v != nullptr ? v : "");
    }
    setText(gui_ids::kControlAboutVersion, version);
  }
  if (auto* logo = dynamic_cast<wxPanel*>(item(gui_ids::kControlAboutLogo))) {
    logo->SetBackgroundStyle(wxBG_STYLE_PAINT);
    logo->Bind(wxEVT_PAINT, [logo](wxPaintEvent&) { paintLogo(logo); });
  }
  // Fit comes after the texts are set, as they decide the size, and before centring, which depends
  // on it.
  Fit();
  CentreOnScreen();
  return startTimer();
}

CAboutTextDlg::CAboutTextDlg(wxWindow* parent) : CTimedDialog(gui_ids::kDialogAboutText, parent) {}

bool CAboutTextDlg::OnInitDialog() {
  fillBrandingTexts(*this);
  Fit();
  CentreOnScreen();
  return startTimer();
}

CSplashDlg::CSplashDlg(wxWindow* parent) : CTimedDialog(gui_ids::kDialogSplash, parent) {}

bool CSplashDlg::OnInitDialog() {
  if (!info().splash) return false;
  wxBitmap bitmap = toBitmap(*info().splash);
  wxWindow* canvas = item(gui_ids::kControlSplash);
  if (canvas == nullptr) return false;
  SetClientSize(bitmap.GetWidth(), bitmap.GetHeight());
  canvas->SetSize(0, 0, bitmap.GetWidth(), bitmap.GetHeight());
  // The bitmap covers the whole canvas, so erasing the background first would only flicker.
  canvas->SetBackgroundStyle(wxBG_STYLE_PAINT);
  // The bitmap is captured by value, so painting works after OnInitDialog has returned.
  canvas->Bind(wxEVT_PAINT, [canvas, bitmap](wxPaintEvent&) {
    wxPaintDC dc(canvas);
    dc.DrawBitmap(bitmap, 0, 0);
  });
  // Any button or key closes the splash before its time.
  auto close = [this](wxEvent&) { OnOK(); };
  // Bound on both windows because mouse events do not propagate from the canvas to its parent.
  for (wxWindow* w : {static_cast<wxWindow*>(this), canvas}) {
    w->Bind(wxEVT_LEFT_DOWN, close);
    w->Bind(wxEVT_RIGHT_DOWN, close);
    w->Bind(wxEVT_MIDDLE_DOWN, close);
    w->Bind(wxEVT_KEY_DOWN, close);
  }
  // Centred on the monitor of the main window, or on the primary screen.
  wxWindow* main = GetParent();
  int display = main != nullptr ? wxDisplay::GetFromWindow(main) : wxNOT_FOUND;
  wxRect area = wxDisplay(display == wxNOT_FOUND ? 0u : static_cast<unsigned>(display)).GetGeometry();
  wxSize size = GetSize();
  // The monitor's origin is added for screens beside the primary one: at x 1920, 1920 wide, a 600
  // wide splash goes to 1920 + 660 = 2580.
  Move(area.x + (area.width - size.x) / 2, area.y + (area.height - size.y) / 2);
  return startTimer();
}

void GuiShowAbout(wxWindow* parent, int seconds) {
  wxWindow* folder = GuiActiveFolderWindow();
  if (folder != nullptr) folder->Enable(false);
  if (GuiHasAboutLogo()) {
    CAboutDlg dialog(parent);
    dialog.DoModalTimed(seconds);
  } else {
    CAboutTextDlg dialog(parent);
    dialog.DoModalTimed(seconds);
  }
  if (folder != nullptr) folder->Enable(true);
}

// programFolder must end with '/', since file names are appended directly. GuiEnv().installFolder
// must already be set for a relative logo name.
std::string GuiLoadBranding(const std::string& programFolder) {
  std::string file = programFolder + "PRODUCT.INF";
  wxFileConfig config(wxEmptyString, wxEmptyString, wxString::FromUTF8(file), wxEmptyString, wxCONFIG_USE_LOCAL_FILE);
  wxString name, logoFile;
  config.Read("/Product/NAME", &name);
  config.Read("/Product/LOGO_FILE", &logoFile);
  if (name.empty()) {
    GuiSetAboutInfo(std::nullopt, true, file, "Product", "ABOUT_TITLE", "ABOUT_LINE%d");
    GuiSetSplashBitmap(GuiReadBitmapFile(programFolder + "OVSPLASH.BMP"));
    return {};
  }
  std::optional<GuiPicture> logo;
  if (!logoFile.empty()) {
    std::string path = logoFile.ToStdString(wxConvUTF8);
    // A relative name is taken from the install folder.
    if (path.front() != '/') path = GuiEnv().installFolder + "/" + path;
    logo = GuiReadBitmapFile(path);
  }
  GuiSetAboutInfo(std::move(logo), false, file, "Product", "ABOUT_TITLE", "ABOUT_LINE%d");
  // Drops any earlier splash, so a branded start shows the About box instead.
  GuiSetSplashBitmap(std::nullopt);
  std::string title = name.ToStdString(wxConvUTF8);
  if (title.size() > 110) title.resize(110);
  return title;
}

void GuiShowStartupLogo(wxWindow* parent, int seconds) {
  if (seconds <= 0) return;
  if (info().splash) {
    CSplashDlg splash(parent);
    // A result of -1 means the splash did not run, and control falls through to the About box.
    // Either way the picture is released, so it is shown at most once per load.
    if (splash.DoModalTimed(seconds) != -1) {
      GuiSetSplashBitmap(std::nullopt);
      return;
    }
  }
  GuiSetSplashBitmap(std::nullopt);
  GuiShowAbout(parent, seconds);
}
