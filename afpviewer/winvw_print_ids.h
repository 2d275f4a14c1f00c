// The numbers of the print dialog, the printer set-up and the abort dialog.
#pragma once

#include "platform/ui/resource_ids.h"

namespace winvw {

// The text is the dialog's resource name, so a change here has to go together with the resource.
inline constexpr ostrell::ui::DialogName kPrintPages{"PRTPAGES"};
inline constexpr ostrell::ui::DialogName kPrinterSetup{"PrtSet"};
// AbortDialog in winvw_printing.cpp spells out the same name as a literal, so both places have to
// change together.
inline constexpr ostrell::ui::DialogName kAbortPrint{"AbortDlg"};
inline constexpr ostrell::ui::TextRange kTextPrint{5250, 5261};
inline constexpr ostrell::ui::TextRange kTextPrintAreas{5263, 5268};
inline constexpr ostrell::ui::TextRange kTextPrintFit{5271, 5272};
inline constexpr ostrell::ui::TextId kTextPrinterSetup{5290};
inline constexpr ostrell::ui::TextRange kTextPrinterSetupButtons{5292, 5293};
// AbortDialog loads 5000 for its title and 5001 for its body by plain number; renumbering here
// does not reach it.
inline constexpr ostrell::ui::TextRange kTextAbortPrint{5000, 5001};
// WinvwPrinterSeparator loads this text by its number and puts it between a printer's name and its
// port.
inline constexpr ostrell::ui::TextId kTextPrinterSeparator{2202};
inline constexpr ostrell::ui::TextId kTextExtractTitle{2106};
inline constexpr ostrell::ui::TextId kTextAllFiles{2111};
// Controls and texts share numbers: AbortDialog puts text 5001 into control 5001.
inline constexpr ostrell::ui::ControlId kPrint5001{5001};
// Controls 5251 to 5261 have their numbers in kTextPrint as well; 5250 is a text there without a
// control constant here.
inline constexpr ostrell::ui::ControlId kPrint5251{5251};
inline constexpr ostrell::ui::ControlId kPrint5252{5252};
inline constexpr ostrell::ui::ControlId kPrint5253{5253};
inline constexpr ostrell::ui::ControlId kPrint5254{5254};
inline constexpr ostrell::ui::ControlId kPrint5255{5255};
inline constexpr ostrell::ui::ControlId kPrint5256{5256};
inline constexpr ostrell::ui::ControlId kPrint5257{5257};
inline constexpr ostrell::ui::ControlId kPrint5258{5258};
inline constexpr ostrell::ui::ControlId kPrint5259{5259};
inline constexpr ostrell::ui::ControlId kPrint5260{5260};
inline constexpr ostrell::ui::ControlId kPrint5261{5261};
// 5262 falls between kTextPrint and kTextPrintAreas, so unlike its neighbours it has no text under
// its own number here; 5269, 5270 and 5291 are the same.
inline constexpr ostrell::ui::ControlId kPrint5262{5262};
inline constexpr ostrell::ui::ControlId kPrint5263{5263};
inline constexpr ostrell::ui::ControlId kPrint5264{5264};
inline constexpr ostrell::ui::ControlId kPrint5265{5265};
inline constexpr ostrell::ui::ControlId kPrint5266{5266};
inline constexpr ostrell::ui::ControlId kPrint5267{5267};
inline constexpr ostrell::ui::ControlId kPrint5268{5268};
inline constexpr ostrell::ui::ControlId kPrint5269{5269};
inline constexpr ostrell::ui::ControlId kPrint5270{5270};
inline constexpr ostrell::ui::ControlId kPrint5271{5271};
inline constexpr ostrell::ui::ControlId kPrint5272{5272};
inline constexpr ostrell::ui::ControlId kPrint5291{5291};
inline constexpr ostrell::ui::ControlId kPrint5292{5292};
inline constexpr ostrell::ui::ControlId kPrint5293{5293};

}  // namespace winvw
