// The banner dialog, the fixed-pitch font and the limited, word-wrapped boxes
// that the banner and the fax cover share.
#include "tav/gui/print/banner.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/fontenum.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tav/gui/env/help.h"
#include "tav/gui/env/globals.h"
#include "tav/gui/env/screen.h"

namespace {

// Help of a dialog's own Help button: its template number above this base.
constexpr int kDialogHelpBase = 0x20000;
// The font's character height in pixels.
constexpr int kFixedFontPixels = 11;

struct FixedFontState {
  wxFont* font = nullptr;  // reachable until deleted; made on the GUI thread
  std::string face;
};

FixedFontState& fixedFont() {
  static FixedFontState state;
  return state;
}

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Byte offsets where the characters of a UTF-8 text start, plus its end.
std::vector<size_t> charStarts(const std::string& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!isContinuation(static_cast<unsigned char>(s[i]))) starts.push_back(i);
  }
  starts.push_back(s.size());
  return starts;
}

// The text with every break as '\n' (the box's own form).
std::string toBoxBreaks(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

// Splits a text at '\n'.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    const size_t nl = text.find('\n', from);
    lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
    if (nl == std::string::npos) break;
    from = nl + 1;
  }
  return lines;
}

// One line wrapped: the pieces, each fitting width where a break can help.
void wrapLine(std::string line, int width, const std::function<int(const std::string&)>& measure,
              std::vector<std::string>& out) {
  std::replace(line.begin(), line.end(), '\t', ' ');
  while (!line.empty() && measure(line) > width) {
    const std::vector<size_t> starts = charStarts(line);
    const size_t chars = starts.size() - 1;
    // The first character that no longer fits.
    size_t over = 1;
    while (over < chars && measure(line.substr(0, starts[over + 1])) <= width) ++over;
    if (over >= chars) break;
    size_t cut = 0;
    if (line[starts[over]] == ' ') {
      // The blanks may hang over the edge; the next word starts the line.
      size_t next = over;
      while (next < chars && line[starts[next]] == ' ') ++next;
      if (next >= chars) break;
      cut = starts[next];
    } else {
      const size_t blank = line.find_last_of(' ', starts[over]);
      // A word that began the line is cut where it overflows.
      cut = blank == std::string::npos ? starts[over] : blank + 1;
    }
    if (cut == 0) cut = starts[1];
    out.push_back(line.substr(0, cut));
    line.erase(0, cut);
  }
  out.push_back(line);
}

}  // namespace

// ---- The fixed-pitch font ----

std::function<bool(const std::string& face)>& GuiFontFaceExistsHook() {
  static std::function<bool(const std::string&)> hook;
  return hook;
}

void GuiCreateFixedFont() {
  FixedFontState& state = fixedFont();
  if (state.font != nullptr) return;
  const std::string* faces = GuiGlobals().lineDataFaces;
  auto exists = [](const std::string& face) {
    if (GuiFontFaceExistsHook()) return GuiFontFaceExistsHook()(face);
    return !face.empty() && wxFontEnumerator::IsValidFacename(wxString::FromUTF8(face));
  };
  // The third face is the fall-back: taken even when it is not installed,
  // so the toolkit picks its nearest match.
  state.face = exists(faces[0]) ? faces[0] : exists(faces[1]) ? faces[1] : faces[2];
  state.font = new wxFont(wxSize(0, kFixedFontPixels), wxFONTFAMILY_TELETYPE, wxFONTSTYLE_NORMAL,
                          wxFONTWEIGHT_NORMAL, false, wxString::FromUTF8(state.face));
}

const wxFont& GuiFixedFont() {
  GuiCreateFixedFont();
  return *fixedFont().font;
}

const std::string& GuiFixedFontFace() {
  GuiCreateFixedFont();
  return fixedFont().face;
}

void GuiDeleteFixedFont() {
  FixedFontState& state = fixedFont();
  delete state.font;
  state.font = nullptr;
  state.face.clear();
}

// ---- Boxes of limited lines ----

std::function<void()>& GuiBoxBeepHook() {
  static std::function<void()> hook;
  return hook;
}

size_t GuiCharCount(const std::string& utf8) {
  return static_cast<size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return !isContinuation(static_cast<unsigned char>(c)); }));
}

bool GuiBoxLinesFit(const std::string& text, int lines, int lineMax, int textMax, int* excess) {
  if (excess != nullptr) *excess = 0;
  const std::vector<std::string> split = splitLines(toBoxBreaks(text));
  for (size_t i = 0; i < split.size() && i < static_cast<size_t>(lines); ++i) {
    const size_t n = GuiCharCount(split[i]);
    if (n > static_cast<size_t>(lineMax)) {
      if (excess != nullptr) *excess = static_cast<int>(n) - lineMax;
      return false;
    }
  }
  const size_t total = GuiCharCount(toBoxBreaks(text));
  if (textMax > 0 && total > static_cast<size_t>(textMax)) {
    if (excess != nullptr) *excess = static_cast<int>(total) - textMax;
    return false;
  }
  return true;
}

bool GuiLimitBoxLines(wxTextCtrl* box, std::string* accepted, int lines, int lineMax, int textMax) {
  if (box == nullptr || accepted == nullptr) return false;
  const std::string text = toBoxBreaks(box->GetValue().ToStdString(wxConvUTF8));
  if (GuiBoxLinesFit(text, lines, lineMax, textMax, nullptr)) {
    *accepted = text;
    return true;
  }
  // The toolkit is still inside its own insertion when it reports the
  // change: the text is put back once it has finished (the box's pending
  // call goes with the box).
  box->CallAfter([box, accepted, lines, lineMax, textMax] {
    int excess = 0;
    const std::string now = toBoxBreaks(box->GetValue().ToStdString(wxConvUTF8));
    if (GuiBoxLinesFit(now, lines, lineMax, textMax, &excess)) {
      *accepted = now;
      return;
    }
    const long caret = box->GetInsertionPoint();
    box->ChangeValue(wxString::FromUTF8(*accepted));
    const long back = std::clamp(caret - excess, 0L, box->GetLastPosition());
    box->SetSelection(back, back);
    box->ShowPosition(back);
    if (GuiBoxBeepHook()) {
      GuiBoxBeepHook()();
    } else {
      wxBell();
    }
  });
  return false;
}

std::string GuiWrapBoxText(const std::string& text, int width,
                           const std::function<int(const std::string&)>& measure) {
  std::vector<std::string> pieces;
  for (const std::string& line : splitLines(toBoxBreaks(text))) wrapLine(line, width, measure, pieces);
  std::string out;
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += "\r\n";
    out += pieces[i];
  }
  return out;
}

std::string GuiWrapBoxText(wxTextCtrl* box, const std::string& text) {
  if (box == nullptr) return GuiWrapBoxText(text, 0, [](const std::string&) { return 0; });
  wxClientDC dc(box);
  dc.SetFont(box->GetFont());
  auto measure = [&dc](const std::string& s) { return dc.GetTextExtent(wxString::FromUTF8(s)).x; };
  const int width = box->GetClientSize().x - measure(" ") / 2;
  return GuiWrapBoxText(text, width, measure);
}

// ---- The banner dialog ----

GuiBannerTexts& GuiBannerText() {
  static GuiBannerTexts texts;
  return texts;
}

CPrintBannerDlg::CPrintBannerDlg(wxWindow* parent) : ostrell::ui::Dialog(gui_ids::kDialogBanner, parent) {}

wxTextCtrl* CPrintBannerDlg::box(int id) const { return dynamic_cast<wxTextCtrl*>(item(id)); }

const std::string& CPrintBannerDlg::Accepted(int id) const {
  return id == gui_ids::kControlBannerSecond ? secondAccepted_ : firstAccepted_;
}

bool CPrintBannerDlg::OnInitDialog() {
  using namespace gui_ids;
  wxTextCtrl* first = box(kControlBannerFirst);
  wxTextCtrl* second = box(kControlBannerSecond);
  if (first == nullptr || second == nullptr) return false;
  firstAccepted_.clear();
  secondAccepted_.clear();
  const wxFont& font = GuiFixedFont();
  wxClientDC dc(first);
  dc.SetFont(font);
  const int average = dc.GetCharWidth();
  const int height = dc.GetCharHeight();
  // Room for a line of 30 characters and six and a half lines; the
  // toolkit's frame around the text comes on top.
  const wxSize frame = first->GetSize() - first->GetClientSize();
  const wxSize size(average * (kGuiBannerLineMax + 1) + 2 + frame.x, height * 6 + height / 2 + 2 + frame.y);
  for (wxTextCtrl* b : {first, second}) {
    b->SetFont(font);
    b->SetMinSize(size);
    b->SetSize(size);
  }
  // The 180 characters are held by the update handler: the toolkit keeps
  // no length limit on a box of several lines.
  if (wxSizer* sizer = GetSizer()) {
    sizer->SetSizeHints(this);
    Layout();
  }
  Bind(wxEVT_TEXT, &CPrintBannerDlg::onUpdate, this, kControlBannerFirst);
  Bind(wxEVT_TEXT, &CPrintBannerDlg::onUpdate, this, kControlBannerSecond);
  Bind(wxEVT_BUTTON, &CPrintBannerDlg::onHelp, this, wxID_HELP);
  GuiPositionDialog(this);
  return true;
}

void CPrintBannerDlg::onUpdate(wxCommandEvent& event) {
  const bool second = event.GetId() == gui_ids::kControlBannerSecond;
  GuiLimitBoxLines(box(event.GetId()), second ? &secondAccepted_ : &firstAccepted_, kGuiBannerLines,
                   kGuiBannerLineMax, kGuiBannerTextMax);
}

void CPrintBannerDlg::onHelp(wxCommandEvent&) { GuiHelpContext(kDialogHelpBase + gui_ids::kDialogBanner); }

void CPrintBannerDlg::OnOK() {
  // Both are wrapped to the first box's width: the boxes are of one size.
  wxTextCtrl* first = box(gui_ids::kControlBannerFirst);
  GuiBannerText().first = GuiWrapBoxText(first, firstAccepted_);
  GuiBannerText().second = GuiWrapBoxText(first, secondAccepted_);
  endDialog(ostrell::ui::kIdOk);
}

void CPrintBannerDlg::OnCancel() {
  firstAccepted_.clear();
  secondAccepted_.clear();
  GuiBannerText() = GuiBannerTexts{};
  endDialog(ostrell::ui::kIdCancel);
}

bool GuiRunBannerDialog(wxWindow* parent) {
  GuiBannerText() = GuiBannerTexts{};
  CPrintBannerDlg dialog(parent);
  return dialog.doModal() == ostrell::ui::kIdOk;
}
