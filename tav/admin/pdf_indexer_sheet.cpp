/*
 * Runs a modal sheet whose single page edits four keyword slots of the process-wide indexer state.
 * AdmPdfRunParameterSheet builds the sheet, runs it and reduces the outcome to OK or Cancel. The
 * page fills its controls from the keywords and writes them back when it is left. OK then copies
 * the keywords over their saved copy, and Cancel copies the other way, so the saved copy must be
 * current before the sheet opens.
 */
#include "tav/admin/pdf_indexer_sheet.h"

#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cctype>
#include <cstdint>

#include "platform/ui/dialog.h"
#include "tav/admin/pdf_indexer_host.h"
#include "tav/admin/pdf_indexer_parms.h"
#include "tav/admin/routines.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"

namespace pdfs = adm_pdf_sheet;

namespace {

const char* const pdsUnits[] = {"IN", "CM", "MM"};

// Folds a but not b, so b must be given in capitals. "cm" matches "CM"; "CMX" does not, because
// its length differs; an absent text matches nothing.
bool pdsSameNoCase(const PdfText& a, const char* b) {
  if (!a) return false;
  size_t i = 0;
  for (; b[i] != '\0'; ++i)
    if (i >= a->size() || QvrOs_CharToUpper((*a)[i]) != b[i]) return false;
  return i == a->size();
}

}  // namespace

CPDFOutputPage::CPDFOutputPage() : PropertyPage(pdfs::kOutputPageTemplate, "Output") {}

bool CPDFOutputPage::OnInitPage() {
  const PdfIndexerState& st = AdmPdfState();
  auto* units = dynamic_cast<wxChoice*>(item(pdfs::kCoordinates));
  if (units != nullptr)
    for (const char* unit : pdsUnits) units->Append(unit);
  if (auto* edit = dynamic_cast<wxTextCtrl*>(item(pdfs::kIndexStartBy))) edit->SetMaxLength(4);
  if (st.keywords[kPdfKwFontLib]) setText(pdfs::kFontLib, *st.keywords[kPdfKwFontLib]);
  if (st.keywords[kPdfKwTempDir]) setText(pdfs::kTempDir, *st.keywords[kPdfKwTempDir]);
  const PdfText& coordinates = st.keywords[kPdfKwCoordinates];
  // The rows follow pdsUnits. Any value other than IN or CM, an absent one included, selects row
  // 2, MM.
  if (units != nullptr) units->SetSelection(pdsSameNoCase(coordinates, "IN") ? 0 : pdsSameNoCase(coordinates, "CM") ? 1 : 2);
  setText(pdfs::kIndexStartBy, st.keywords[kPdfKwIndexStartBy].value_or(std::string()));
  return true;
}

bool CPDFOutputPage::OnKillActive() {
  const std::string startBy = AdmStripChar(getText(pdfs::kIndexStartBy), 3, ' ');
  int32_t n = 0;
  // The check stands before the first store, so a rejected start page leaves all four keywords as
  // they were.
  if (startBy.empty() || AdmParseLong(startBy.c_str(), &n, 0) != 0 || n < 1) {
    AdmShowFieldError(this, pdfs::kTextBadIndexStartBy, GuiArgText(""), pdfs::kIndexStartBy);
    return false;
  }
  AdmPdfSetKeyword(startBy.c_str(), kPdfKwIndexStartBy);
  auto* units = dynamic_cast<wxChoice*>(item(pdfs::kCoordinates));
  const int row = units != nullptr ? units->GetSelection() : 0;
  // GetSelection gives -1 when no row is chosen; the range test turns that into IN.
  AdmPdfSetKeyword(pdsUnits[row >= 0 && row < 3 ? row : 0], kPdfKwCoordinates);
  AdmPdfSetKeywordFromWindow(item(pdfs::kFontLib), kPdfKwFontLib);
  AdmPdfSetKeywordFromWindow(item(pdfs::kTempDir), kPdfKwTempDir);
  return true;
}

bool CPDFOutputPage::OnApply() {
  PdfIndexerState& st = AdmPdfState();
  st.saved = st.keywords;
  return true;
}

void CPDFOutputPage::OnCancel() {
  PdfIndexerState& st = AdmPdfState();
  st.keywords = st.saved;
}

CPDFIndxrPropSheet::CPDFIndxrPropSheet(const std::string& caption, wxWindow* indexer) : PropertySheet(caption, indexer) {
  output_ = new CPDFOutputPage();
  addPage(output_);
}

bool CPDFIndxrPropSheet::OnInitDialog() {
  if (!create()) return false;
  // OK makes the values the saved ones; Apply would do it with the sheet still open.
  if (wxWindow* apply = FindWindow(wxID_APPLY)) apply->Hide();
  Layout();
  if (GetParent() != nullptr) CentreOnParent();
  return true;
}

int AdmPdfRunParameterSheet(PdfIndexerHost& host) {
  auto* sheet = new CPDFIndxrPropSheet(GuiLoadTextString(pdfs::kTextCaption), host.HostWindow());
  // Starting from Cancel makes a sheet that could not be built look like a cancelled one to the
  // caller.
  int result = ostrell::ui::kIdCancel;
  if (sheet->OnInitDialog()) result = sheet->doModal();
  sheet->Destroy();
  return result == ostrell::ui::kIdOk ? wxID_OK : wxID_CANCEL;
}
