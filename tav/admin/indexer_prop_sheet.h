// The indexer parameter sheet: the general keywords of a line-data or AFP
// indexer parameter text, page by page (input format, resources, output,
// user exits). The pages show what the indexer state holds and store back
// into it, by keyword number, when they are left; OK makes the values the
// new saved values (through the indexer window when one is open), Cancel
// puts the saved values back.
#pragma once

#include <string>

#include "platform/ui/resource_ids.h"
#include "tav/admin/indexer_sheet_page.h"

class wxWindow;
struct AdmSyncViewInfo;

namespace adm_ids {
using ostrell::ui::ControlId;
using ostrell::ui::DialogId;
using ostrell::ui::TextId;
// Pages.
inline constexpr DialogId kDialogFormatPage{1119};
inline constexpr DialogId kDialogResourcesPage{1076};
inline constexpr DialogId kDialogOutputPage{1121};
inline constexpr DialogId kDialogExitsPage{1117};
// The format page.
inline constexpr ControlId kFmtConvert{1832};
inline constexpr ControlId kFmtCc{1830};
inline constexpr ControlId kFmtCcType{1831};
inline constexpr ControlId kFmtTrc{1833};
inline constexpr ControlId kFmtMcf2Ref{2056};
inline constexpr ControlId kFmtPrMode{1829};
inline constexpr ControlId kFmtFileKind{1834};
inline constexpr ControlId kFmtFileValue{1835};
inline constexpr ControlId kFmtFileValueLabel{1837};
inline constexpr ControlId kFmtLineCnt{1827};
inline constexpr ControlId kFmtLineCntLabel{2122};
inline constexpr ControlId kFmtNewPage{1828};
inline constexpr ControlId kFmtCpgid{1836};
inline constexpr ControlId kFmtChars1{1822};
inline constexpr ControlId kFmtChars2{1823};
inline constexpr ControlId kFmtChars3{1824};
inline constexpr ControlId kFmtChars4{1825};
inline constexpr ControlId kFmtWholeSample{2124};
inline constexpr ControlId kFmtFirstPages{2125};
inline constexpr ControlId kFmtPageLimit{2126};
// The resources page.
inline constexpr ControlId kResFormDef{1812};
inline constexpr ControlId kResPageDef{1810};
inline constexpr ControlId kResFDefLib{1800};
inline constexpr ControlId kResPDefLib{1803};
inline constexpr ControlId kResPSegLib{1799};
inline constexpr ControlId kResOvlyLib{1798};
inline constexpr ControlId kResFontLib{1801};
inline constexpr ControlId kResUserLib{1797};
inline constexpr ControlId kResResLib{1796};
inline constexpr ControlId kResFdef{1806};
inline constexpr ControlId kResPseg{1807};
inline constexpr ControlId kResOvly{1808};
inline constexpr ControlId kResFont{1809};
inline constexpr ControlId kResIoca{2039};
inline constexpr ControlId kResBcoca{2038};
inline constexpr ControlId kResGoca{2037};
// The output page.
inline constexpr ControlId kOutImageOut{1838};
inline constexpr ControlId kOutKvfPageNames{1839};
inline constexpr ControlId kOutUniqueBngs{1841};
inline constexpr ControlId kOutInsertImm{1964};
inline constexpr ControlId kOutIndexObj{1852};
inline constexpr ControlId kOutGroupMaxPages{1840};
inline constexpr ControlId kOutIndexStartBy{1851};
inline constexpr ControlId kOutSymbol1{1846};
inline constexpr ControlId kOutSymbol2{1847};
inline constexpr ControlId kOutSymbol3{1848};
inline constexpr ControlId kOutSymbol4{1849};
inline constexpr ControlId kOutMask1{1842};
inline constexpr ControlId kOutMask2{1843};
inline constexpr ControlId kOutMask3{1844};
inline constexpr ControlId kOutMask4{1845};
// The exits page.
inline constexpr ControlId kExitInp{1814};
inline constexpr ControlId kExitOut{1815};
inline constexpr ControlId kExitIndx{1816};
inline constexpr ControlId kExitRes{1817};
// Texts: the sheet's caption, the entries of the lists, the messages.
inline constexpr TextId kTextIndexerSheetCaption{64027};
inline constexpr TextId kTextListYes{63759};
inline constexpr TextId kTextListNo{63760};
inline constexpr TextId kTextFileRecord{63761};
inline constexpr TextId kTextFileStream{63762};
inline constexpr TextId kTextCcTypeZ{63763};
inline constexpr TextId kTextCcTypeA{63764};
inline constexpr TextId kTextCcTypeM{63765};
inline constexpr TextId kTextDelimiterLabel{63768};
inline constexpr TextId kTextRecordLengthLabel{63769};
inline constexpr TextId kTextImageIoca{63770};
inline constexpr TextId kTextImageAsis{63771};
inline constexpr TextId kTextIndexObjGroup{63772};
inline constexpr TextId kTextIndexObjAll{63773};
inline constexpr TextId kTextMcf2RefCpcs{64067};
inline constexpr TextId kTextMcf2RefCf{64068};
inline constexpr TextId kTextSosi1{63394};
inline constexpr TextId kTextSosi2{63395};
inline constexpr TextId kTextSosi3{64085};
inline constexpr TextId kTextCharsGap{62229};
inline constexpr TextId kTextBadRecordLength{62230};
inline constexpr TextId kTextBadDelimiter{62231};
inline constexpr TextId kTextBadLineCount{62232};
inline constexpr TextId kTextBadNewPage{62233};
inline constexpr TextId kTextBadCodePage{62234};
inline constexpr TextId kTextBadPrMode{62235};
inline constexpr TextId kTextBadGroupMaxPages{62236};
inline constexpr TextId kTextBadIndexStartBy{62237};
inline constexpr TextId kTextBadUserMask{62238};
inline constexpr TextId kTextBadPageLimit{62336};
}  // namespace adm_ids

class CFormatPage;

class CIndxrPropSheet : public ostrell::ui::PropertySheet {
 public:
  CIndxrPropSheet(const std::string& caption, wxWindow* parent);
  CFormatPage* formatPage() const { return format_; }

 private:
  CFormatPage* format_ = nullptr;
};

class CFormatPage : public AdmIndexerSheetPage {
 public:
  CFormatPage();
  bool OnInitPage() override;
  bool OnKillActive() override;
  bool OnApply() override;  // the sheet's OK
  void OnCancel() override;

  void OnFileKindChange();
  void OnConvertChange();
  void OnPageLimitRadio(int id);

 private:
  bool storePrMode();
  bool storeFileFormat();
  bool storeChars();
  bool storePageLimit();
  bool recordKind() const;
};

class CResourcesPage : public AdmIndexerSheetPage {
 public:
  CResourcesPage();
  bool OnInitPage() override;
  bool OnKillActive() override;
};

class COutputPage : public AdmIndexerSheetPage {
 public:
  COutputPage();
  bool OnInitPage() override;
  bool OnKillActive() override;
  void OnKvfPageNamesChange();

 private:
  bool storeUserMasks();
};

class CExitsPage : public AdmIndexerSheetPage {
 public:
  CExitsPage();
  bool OnInitPage() override;
  bool OnKillActive() override;
};

// The edit's text becomes the keyword's value; an empty edit empties it.
void AdmSetParmFromEdit(ostrell::ui::PropertyPage* page, int editId, int keyword);

// The format keywords of a line-data application from its view
// information: code page, carriage control, TRC, CONVERT by the data type
// letter, PRMODE by the shift mode, FILEFORMAT by the record format (a fixed
// length read again from the committed option text into the view).
void AdmSetParmsFromViewInfo(AdmSyncViewInfo& view, char dataType);

// Runs the sheet modally with caption 64027 over the open indexer window (or
// the parent); kIdOk or kIdCancel.
int AdmRunIndexerPropSheet(wxWindow* parent);
