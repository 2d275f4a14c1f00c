// The indexer page of the application sheet: which indexer prepares the
// application's documents and its parameter text, typed, edited in the
// parameter-text editor or read from a file. While the application's indexer
// synchronisation is on, the text and the view information follow each
// other: the text is rewritten from the view information, and a text that
// came from the editor or a file is taken back into the view information
// when the page is left.
//
// The graphical indexer of the kind is offered: the line-data one for kind
// A, the PDF one for kind P.
#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/radiobut.h>
#include <wx/textctrl.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tav/admin/admin_app.h"
#include "tav/admin/appl_sheet.h"
#include "tav/admin/choose_group_dialog.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/indexer_parms.h"
#include "tav/admin/line_indexer.h"
#include "tav/admin/parm_sync.h"
#include "tav/admin/parm_text_editor.h"
#include "tav/admin/pdf_indexer.h"
#include "tav/admin/pdf_indexer_dialogs.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/routines.h"
#include "tav/admin/sheet_modes.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/env.h"

using namespace adm_ids;

namespace applindexer {

using ostrell::ui::TextId;

// Entry i of the list stands for kAdmIndexerKinds[i]. kind() and OnInitPage convert by position,
// so the texts must keep the order of those letters.
constexpr TextId kKindTexts[] = {{63342}, {63343}, {64051}, {63344}};
constexpr TextId kFileFilter{63111}, kFileTooLong{54922}, kFileUnreadable{54923};
constexpr int kKindDependent[] = {1792, 1789, 1790, 1791, 1794, 1793, 1463};
constexpr int kViewDisabled[] = {1147, 1249, 1792, 1789, 1790, 1791, 1794};
constexpr size_t kParmsMax = 32700;

// What a line-data text says when it does not say otherwise.
constexpr int32_t kAipDefaultCodePage = 850, kAipDefaultRecordLength = 133;

bool aipHasParms(char kind) { return kind == 'A' || kind == 'P'; }

std::string aipUpper(std::string text) {
  for (char& c : text) c = static_cast<char>(QvrOs_CharToUpper(c));
  return text;
}

std::string aipTrim(const std::string& text) {
  const size_t from = text.find_first_not_of(" \t");
  if (from == std::string::npos) return {};
  return text.substr(from, text.find_last_not_of(" \t") - from + 1);
}

// A text without carriage returns is shown with CR LF line ends.
std::string aipTextToCrLf(const std::string& text) {
  if (text.find('\r') != std::string::npos) return text;
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each keyword line of the text with its keyword (trimmed, upper case) and
// its value (trailing comment cut off, blanks outside quotes removed);
// comment lines, lines without a keyword and empty values are skipped.
template <typename Fn>
void aipEachKeyword(const std::string& text, Fn&& fn) {
  // A CR LF pair ends a line twice, and the empty line between the two is skipped. The position
  // passes text.size() after the last line, which ends the loop for an empty text too.
  size_t at = 0;
  while (at <= text.size()) {
    size_t end = text.find_first_of("\r\n", at);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.empty() || AdmIsParmCommentLine(line)) continue;
    const size_t eq = line.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::string key = aipUpper(aipTrim(line.substr(0, eq)));
    std::string value = line.substr(eq + 1);
    if (const size_t comment = value.find("/*"); comment != std::string::npos) value.resize(comment);
    value = AdmStripChar(value, 2, ' ');
    if (value.empty()) continue;
    fn(key, value);
  }
}

}  // namespace applindexer

using namespace applindexer;

// Conversion is on unless the text says otherwise. Lines are visited from top to bottom, so the
// last CONVERT with NO or YES decides, and other values change nothing.
int AdmIndexerParmsConvert(const std::string& text) {
  int convert = 1;
  aipEachKeyword(text, [&](const std::string& key, const std::string& value) {
    if (key != "CONVERT") return;
    const std::string v = aipUpper(value);
    if (v == "NO") convert = 0;
    if (v == "YES") convert = 1;
  });
  return convert;
}

// Takes the view information back from sheet.indexer in three steps: settle the data type, read
// the keywords, write the result into the option text. While an application is added, CONVERT may
// switch the type between 'L' and 'A'. For an existing one the type stays, and without line data
// its view options are not rewritten.
void AdmSyncViewFromIndexerParms(CApplSheet& sheet, bool lineData) {
  const std::string text = sheet.indexer.value_or("");
  AdmSyncViewInfo& view = sheet.viewInfo;
  const int convert = AdmIndexerParmsConvert(text);
  bool parse = lineData;
  bool write = true;
  if (sheet.addMode()) {
    // The converted documents get fixed view values here, and parse is switched off because the
    // line-data keywords would overwrite them. An 'L' application whose text has no CONVERT line
    // also becomes 'A', since conversion is the default.
    if (convert == 1 && sheet.app.docType == 'L') {
      // Converted to AFP on loading: the documents are AFP with the usual view.
      sheet.app.docType = 'A';
      view.carriageControl = true;
      view.ccCode = 1;
      view.trc = false;
      view.recordFormat = 2;
      sheet.recordDelimiter = "0A";
      view.shiftMode = 0;
      view.recordLength = kAipDefaultRecordLength;
      view.codePage = kAipDefaultCodePage;
      view.lineCount = 0;
      view.lineCountText.clear();
      parse = false;
    } else if (convert == 0 && sheet.app.docType == 'A') {
      // CONVERT=NO turns an AFP application back into line data. The caller derived lineData from
      // the old type, so parse has to be switched on here.
      sheet.app.docType = 'L';
      parse = true;
    } else if (!lineData) {
      write = false;
    }
    const char* found = std::strchr(kAdmApplDataTypes, sheet.app.docType);
    if (found != nullptr) sheet.dataTypeIndex = static_cast<int>(found - kAdmApplDataTypes);
  } else if (!lineData) {
    write = false;
  }
  if (parse) {
    // A flag records that a keyword occurred, even with a value that could not be used. A field
    // then keeps its earlier value, because the defaults after the loop are for keywords that are
    // absent. They wait for the end of the text since keywords may come in any order.
    bool cc = false, ccType = false, cpgid = false, lineCnt = false, prMode = false, fileFormat = false, trc = false,
         indexObj = false;
    auto number = [](const std::string& value, int32_t* out) {
      int32_t n = 0;
      if (AdmParseLong(value.c_str(), &n, 0) != 0) return false;
      *out = n;
      return true;
    };
    aipEachKeyword(text, [&](const std::string& key, const std::string& value) {
      const std::string v = aipUpper(value);
      if (key == "CC") {
        cc = true;
        if (v == "NO") view.carriageControl = false;
        if (v == "YES") view.carriageControl = true;
      } else if (key == "CCTYPE") {
        ccType = true;
        if (v == "M") view.ccCode = 2;
        if (v == "Z" || v == "A") view.ccCode = 1;
      } else if (key == "CPGID") {
        cpgid = true;
        number(value, &view.codePage);
      } else if (key == "LINECNT") {
        lineCnt = true;
        if (number(value, &view.lineCount))
          view.lineCountText = view.lineCount == 0 ? std::string() : std::to_string(view.lineCount);
      } else if (key == "PRMODE") {
        prMode = true;
        if (v == "SOSI1") view.shiftMode = 1;
        if (v == "SOSI2") view.shiftMode = 2;
        if (v == "SOSI3") view.shiftMode = 3;
      } else if (key == "FILEFORMAT") {
        fileFormat = true;
        sheet.recordDelimiter.clear();
        const size_t comma = value.find(',');
        // v is the upper-case copy of value with the same length, so the comma position is good
        // for both; rest is cut from value to keep its case. RECORD,133 gives format 0 with length
        // 133, and RECORD alone gives format 1.
        const std::string kind = v.substr(0, comma);
        const std::string rest = comma == std::string::npos ? std::string() : value.substr(comma + 1);
        if (kind == "RECORD") {
          if (comma == std::string::npos || rest.empty()) {
            view.recordFormat = 1;
          } else {
            view.recordFormat = 0;
            number(rest, &view.recordLength);
          }
        } else {
          view.recordFormat = 2;
          // The delimiter is what stands between the first two quotes: for STREAM,(NEWLINE=X'0A')
          // that is 0A. Without a quoted part it stays empty, and a default is chosen by code page
          // further down.
          const size_t open = rest.find('\'');
          const size_t close = open == std::string::npos ? std::string::npos : rest.find('\'', open + 1);
          if (close != std::string::npos) sheet.recordDelimiter = rest.substr(open + 1, close - open - 1);
        }
      } else if (key == "TRC") {
        trc = true;
        if (v == "NO") view.trc = false;
        if (v == "YES") view.trc = true;
      } else if (key == "INDEXOBJ") {
        indexObj = true;
        // The thresholds keep a repeated run from scaling twice: with GROUP a size of 100 becomes
        // 102400 and then stays, and ALL takes 102400 back to 100. A text without INDEXOBJ is
        // treated like GROUP below.
        if (v == "GROUP" && sheet.app.compObjSize < 1024) sheet.app.compObjSize *= 1024;
        if (v == "ALL" && sheet.app.compObjSize > 1023) sheet.app.compObjSize /= 1024;
      }
    });
    if (!cc) view.carriageControl = true;
    if (!ccType) view.ccCode = 1;
    if (!cpgid) view.codePage = kAipDefaultCodePage;
    if (!lineCnt) {
      view.lineCount = 0;
      view.lineCountText.clear();
    }
    if (!prMode) view.shiftMode = 0;
    if (!fileFormat) {
      view.recordFormat = 2;
      sheet.recordDelimiter = "0A";
      view.recordLength = kAipDefaultRecordLength;
    }
    if (!trc) view.trc = false;
    if (!indexObj && sheet.app.compObjSize < 1024) sheet.app.compObjSize *= 1024;
    // Must follow the CCTYPE handling: CC=NO together with CCTYPE=A, or with no CCTYPE at all,
    // leaves ccCode at 1 up to here and has to end at 0.
    if (!view.carriageControl) view.ccCode = 0;
  }
  if (write) {
    std::string& options = sheet.workingOptions();
    QvrOpt_SetCarriageControl(options, view.ccCode);
    QvrOpt_SetCodePage(options, view.codePage);
    QvrOpt_SetLineCount(options, view.lineCount);
    QvrOpt_SetShiftMode(options, view.shiftMode);
    QvrOpt_SetRecordFormat(options, view.recordFormat);
    QvrOpt_SetRecordLength(options, view.recordLength);
    QvrOpt_SetTrc(options, view.trc ? 1 : 0);
    if (view.recordFormat != 2) {
      QvrOpt_SetRecordDelimiter(options, "");
    } else {
      // The delimiter is hexadecimal text: 0A is the line feed in ASCII and 25 the one in EBCDIC.
      // The code page must therefore be final before this point.
      if (sheet.recordDelimiter.empty()) sheet.recordDelimiter = Uconv_IsAsciiCcsid(view.codePage) != 0 ? "0A" : "25";
      QvrOpt_SetRecordDelimiter(options, sheet.recordDelimiter);
    }
  }
  // This runs even when nothing was written, so options and optionText both leave here equal to
  // the working options.
  sheet.options = sheet.workingOptions();
  view.optionText = sheet.options;
}

static void aipOpenIndexerTool(CIndexerPage& page, CApplSheet& sheet);
static void aipOpenPdfIndexerTool(CIndexerPage& page, CApplSheet& sheet);

// ---- The page ------------------------------------------------------------------------------------

CIndexerPage::CIndexerPage(CApplSheet* sheet) : PropertyPage(kDialogApplIndexer, "Indexer"), owner_(sheet) {}

// Without a list or a selection the kind is 'N', which aipHasParms treats as a kind without
// parameters, so callers need no separate test for a missing choice.
char CIndexerPage::kind() const {
  auto* kinds = dynamic_cast<wxChoice*>(item(kIndexerKind));
  const int at = kinds != nullptr ? kinds->GetSelection() : wxNOT_FOUND;
  return at >= 0 && at < 4 ? kAdmIndexerKinds[at] : 'N';
}

bool CIndexerPage::OnInitPage() {
  auto* edit = dynamic_cast<wxTextCtrl*>(item(kIndexerParms));
  if (edit != nullptr) {
    // GTK limits one-line edits only; the limit is kept when the text is taken.
    if (AdmApp().parameterFont) edit->SetFont(*AdmApp().parameterFont);
  }
  auto* kinds = dynamic_cast<wxChoice*>(item(kIndexerKind));
  if (kinds != nullptr)
    for (TextId t : kKindTexts) kinds->Append(wxString::FromUTF8(GuiLoadTextString(t)));
  if (auto* r = dynamic_cast<wxRadioButton*>(item(kIndexerOpenEditor))) r->SetValue(true);
  // strchr also finds the terminating zero, so an idxType of 0 would yield a position past the
  // last letter. The test of *at sends that case, like an unknown letter, to entry 3.
  const char* at = std::strchr(kAdmIndexerKinds, owner_->mode() == kAdmSheetAdd ? 'N' : owner_->app.idxType);
  if (kinds != nullptr) kinds->SetSelection(at != nullptr && *at != '\0' ? static_cast<int>(at - kAdmIndexerKinds) : 3);
  previousKind_ = kind();
  // View mode leaves before the text is rewritten and before handlers are bound. OnKillActive
  // returns early as well, so looking at an application stores nothing from this page.
  if (owner_->mode() == kAdmSheetView) {
    for (int id : kViewDisabled) enable(id, false);
    return true;
  }
  EnableByKind();
  const char type = owner_->app.docType;
  // The rewritten text goes to owner_->indexer and not to the control, since OnSetActive fills the
  // control from there. optionText is refreshed first because viewInfo is what the synchronisation
  // is given. AFP documents take part only while the application is being added.
  if (kind() == 'A' && (type == 'L' || (type == 'A' && owner_->addMode())) && owner_->indexerSynch) {
    std::string text = owner_->indexer.value_or("");
    owner_->viewInfo.optionText = owner_->options;
    AdmSyncIndexerParms(type == 'L', owner_->viewInfo, text);
    owner_->indexer = text;
  }
  Bind(wxEVT_CHOICE, [this](wxCommandEvent&) { OnKindChange(); }, kIndexerKind);
  for (int id : {int(kIndexerOpenEditor), int(kIndexerOpenFile), int(kIndexerOpenTool)})
    Bind(wxEVT_RADIOBUTTON, [this](wxCommandEvent&) { OnRadio(); }, id);
  Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { OnOpen(); }, kIndexerOpen);
  return true;
}

bool CIndexerPage::OnSetActive() {
  if (wxWindow* kinds = item(kIndexerKind)) kinds->SetFocus();
  setText(kIndexerParms, aipTextToCrLf(owner_->indexer.value_or("")));
  return true;
}

void CIndexerPage::EnableByKind() {
  const bool on = aipHasParms(kind());
  for (int id : kKindDependent) enable(id, on);
  const bool tool = kind() == 'A' || kind() == 'P';
  enable(kIndexerOpenTool, tool);
  auto* toolRadio = dynamic_cast<wxRadioButton*>(item(kIndexerOpenTool));
  if (!on || (!tool && toolRadio != nullptr && toolRadio->GetValue()))
    if (auto* r = dynamic_cast<wxRadioButton*>(item(kIndexerOpenEditor))) r->SetValue(true);
  if (on) OnRadio();
}

// A change from 'G' or 'N' to 'A' builds the text from an empty string and the view information,
// while a change from 'P' leaves the control's text alone. The new text sits just in the control
// until OnKillActive stores it. previousKind_ is updated last because the test needs the old kind.
void CIndexerPage::OnKindChange() {
  EnableByKind();
  const char now = kind();
  const char type = owner_->app.docType;
  if (now == 'A' && (previousKind_ == 'G' || previousKind_ == 'N') && owner_->indexerSynch &&
      (type == 'L' || type == 'A')) {
    std::string text;
    owner_->viewInfo.optionText = owner_->options;
    AdmSyncIndexerParms(type == 'L', owner_->viewInfo, text);
    setText(kIndexerParms, aipTextToCrLf(text));
  }
  previousKind_ = now;
}

void CIndexerPage::OnRadio() {
  auto* tool = dynamic_cast<wxRadioButton*>(item(kIndexerOpenTool));
  const bool toolChosen = tool != nullptr && tool->GetValue();
  enable(kIndexerOpen, !toolChosen || kind() == 'A' || kind() == 'P');
}

void CIndexerPage::OnOpen() {
  auto* file = dynamic_cast<wxRadioButton*>(item(kIndexerOpenFile));
  auto* tool = dynamic_cast<wxRadioButton*>(item(kIndexerOpenTool));
  if (tool != nullptr && tool->GetValue()) {
    if (kind() == 'A') aipOpenIndexerTool(*this, *owner_);
    if (kind() == 'P') aipOpenPdfIndexerTool(*this, *owner_);
    return;
  }
  if (file != nullptr && file->GetValue()) {
    wxFileDialog chooser(this, wxEmptyString, wxEmptyString, wxEmptyString,
                         wxString::FromUTF8(GuiLoadTextString(kFileFilter)), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (chooser.ShowModal() == wxID_OK) ImportParameters(chooser.GetPath().utf8_string());
    return;
  }
  EditParameters();
}

// AdmParms().text is a slot shared with the indexer tools: the text goes in before the dialog and
// comes out after it. An empty slot leaves the page's text as it was, and clearing it keeps this
// text from reaching the next user of the slot.
void CIndexerPage::EditParameters() {
  AdmParms().text = getText(kIndexerParms);
  CParmTextEditDlg editor(owner_);
  editor.doModal();
  if (!AdmParms().text.empty()) setText(kIndexerParms, AdmParms().text);
  AdmParms().text.clear();
}

// The database fields of the application's group: the group loaded with
// the application, or, while an application is added, the group chosen for it.
static std::vector<std::string> aipGroupFieldNames(const CApplSheet& sheet) {
  std::vector<std::string> names;
  if (const QvrAppGroupInfo* group = sheet.loadedGroup()) {
    for (uint16_t i = 0; i < group->fieldCount && group->fields != nullptr; ++i) names.emplace_back(group->fields[i].name);
  } else if (const AdmApplGroupNode* chosen = AdmApplSheet().group) {
    for (const AdmApplGroupField& field : chosen->fields) names.push_back(field.name);
  }
  return names;
}

// The graphical line-data indexer on the page's text: a text it saved
// replaces the page's.
static void aipOpenIndexerTool(CIndexerPage& page, CApplSheet& sheet) {
  AdmIndexerParms& parms = AdmParms();
  parms.text = page.getText(kIndexerParms);
  {
    CLineIndexerDlg indexer(&page, sheet.app.docType, false);
    // The index names offered are the database fields of the application's group.
    indexer.SetApplGroupFieldNames(aipGroupFieldNames(sheet));
    indexer.doModal();
  }
  if (!parms.text.empty()) page.setText(kIndexerParms, aipTextToCrLf(parms.text));
  parms.text.clear();
}

// The graphical PDF indexer on the page's text: the slot gets a copy, the
// page keeps its own as the base the saved definitions are merged into, and
// a text the indexer saved replaces the page's.
std::optional<std::string> AdmRunPdfIndexer(wxWindow* parent, const std::string& text) {
  AdmIndexerParms& parms = AdmParms();
  parms.text = text;
  {
    CPdfIndexerDlg indexer(parent, text);
    indexer.doModal();
  }
  std::optional<std::string> saved;
  if (!parms.text.empty()) saved = parms.text;
  parms.text.clear();
  return saved;
}

static void aipOpenPdfIndexerTool(CIndexerPage& page, CApplSheet& sheet) {
  // The index names offered are the database fields of the application's group.
  std::vector<std::string>& names = AdmPdfGroupFieldNames();
  // AdmRunPdfIndexer takes no names, so they travel through this shared list. It is filled before
  // the run and emptied after it; otherwise a later run could find the fields of this group.
  names = aipGroupFieldNames(sheet);
  const std::optional<std::string> saved = AdmRunPdfIndexer(&page, page.getText(kIndexerParms));
  names.clear();
  if (saved) page.setText(kIndexerParms, aipTextToCrLf(*saved));
}

// Reads in binary mode to see the line ends as they are. A failure returns before setText, so the
// text on the page and the saved flag remain unchanged.
bool CIndexerPage::ImportParameters(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    AdmShowError(kFileUnreadable, {GuiArgText(path.c_str())});
    return false;
  }
  std::string data;
  char piece[4096];
  // The last, short read fails but still delivers bytes, so gcount() is tested too: a file of 5000
  // bytes arrives as 4096 and 904. Testing the size per piece stops a huge file early, at 32768
  // bytes after the eighth piece.
  while (in.read(piece, sizeof piece) || in.gcount() > 0) {
    data.append(piece, static_cast<size_t>(in.gcount()));
    if (data.size() > kParmsMax) {
      const std::string limit = std::to_string(kParmsMax);
      AdmShowError(kFileTooLong, {GuiArgText(path.c_str()), GuiArgText(""), GuiArgText(limit.c_str())});
      return false;
    }
  }
  std::string text;
  if (data.find('\r') != std::string::npos) {
    // Bytes a parameter text cannot hold are dropped.
    for (char c : data) {
      // std::isspace needs a value in the unsigned char range, while a plain char may be negative.
      // A tab, 0x09, lies below 0x14 and gets through by that test.
      const auto b = static_cast<unsigned char>(c);
      if (c == '\r' || c == '\n' || (b >= 0x14 && b <= 0x7F) || std::isspace(b) != 0) text += c;
    }
  } else {
    text = aipTextToCrLf(data);
  }
  setText(kIndexerParms, text);
  // Tells OnKillActive that the text was not just typed, so that it is taken into the view
  // information there if synchronisation is on.
  AdmIndexerParmsSaved() = true;
  return true;
}

// Stores the kind and the text in the sheet, then clears the shared keyword state; it never
// refuses to leave the page. The text must be in owner_->indexer before
// AdmSyncViewFromIndexerParms runs, which reads it from there. Resetting the flag afterwards keeps
// one saved text from being taken back twice.
bool CIndexerPage::OnKillActive() {
  if (owner_->mode() == kAdmSheetView) return true;
  const char now = kind();
  owner_->app.idxType = now;
  if (aipHasParms(now)) {
    owner_->indexer = AdmCutText(getText(kIndexerParms), kParmsMax);
    if (owner_->indexerSynch && AdmIndexerParmsSaved() && !owner_->indexer->empty())
      AdmSyncViewFromIndexerParms(*owner_, owner_->app.docType == 'L');
    AdmIndexerParmsSaved() = false;
  } else {
    owner_->indexer = std::string();
  }
  if (now == 'A') {
    AdmIndexerParms& parms = AdmParms();
    // values and comments run in parallel by index, so a keyword's comment goes with its value.
    // The state is shared, and entries left in it would still be there for the next use.
    for (size_t i = 0; i < parms.values.size(); ++i) {
      if (parms.values[i].empty()) continue;
      parms.values[i].clear();
      parms.comments[i].clear();
    }
  } else if (now == 'P') {
    PdfIndexerState& pdf = AdmPdfState();
    for (size_t i = 0; i < pdf.keywords.size(); ++i) {
      if (!pdf.keywords[i].has_value()) continue;
      pdf.keywords[i].reset();
      pdf.keywordComments[i].reset();
    }
  }
  return true;
}
