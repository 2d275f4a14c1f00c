// The System Parameters dialog: the password, time-out, logging and case
// rules of the current server, read when it opens and written on OK.
#pragma once

#include "platform/ui/dialog.h"
#include "platform/ui/resource_ids.h"

namespace adm_ids {
inline constexpr ostrell::ui::DialogId kDialogSystemParms{1064};
// The expiry ids run without a gap because setRadio receives the first and last of the group along
// with the button to select. The minimum-length and time-out pairs are used the same way.
inline constexpr int kParmExpiryNever = 2076;
inline constexpr int kParmExpiryNone = 2077;
inline constexpr int kParmExpiryDays = 2078;
inline constexpr int kParmDays = 1559;
inline constexpr int kParmDaysSpin = 2081;
inline constexpr int kParmNoMinimum = 2082;
inline constexpr int kParmMinimum = 2083;
inline constexpr int kParmLength = 1588;
inline constexpr int kParmLengthSpin = 2084;
inline constexpr int kParmNoTimeOut = 2085;
inline constexpr int kParmTimeOut = 2086;
inline constexpr int kParmMinutes = 1560;
inline constexpr int kParmMinutesSpin = 2087;
// Indexed by adding the box number, so these ids must stay in mask order: 1561 + 2 is the box for
// mask value 8.
inline constexpr int kParmSysLogFirst = 1561;   // .. 1564: mask bits 1 to 4
inline constexpr int kParmExitLogFirst = 1569;  // .. 1572
inline constexpr int kParmUserIdCase = 1781;
inline constexpr int kParmPasswordCase = 1782;
inline constexpr ostrell::ui::TextId kTextParmsExist{62166};
inline constexpr ostrell::ui::TextId kTextParmsMissing{62165};
inline constexpr ostrell::ui::TextId kTextParmsUpdateExists{62102};
inline constexpr ostrell::ui::TextId kTextParmsUpdateMissing{62101};
inline constexpr ostrell::ui::TextId kTextDaysEmpty{54961};
inline constexpr ostrell::ui::TextId kTextDaysRange{54960};
inline constexpr ostrell::ui::TextId kTextLengthEmpty{62009};
inline constexpr ostrell::ui::TextId kTextLengthRange{62008};
inline constexpr ostrell::ui::TextId kTextMinutesEmpty{54963};
inline constexpr ostrell::ui::TextId kTextMinutesRange{54962};
}  // namespace adm_ids

// Keeps no copy of the parameters: the controls carry all state between opening and OK.
class CSysParmsDlg : public ostrell::ui::Dialog {
 public:
  explicit CSysParmsDlg(wxWindow* parent);

 protected:
  // Returns false, with the fields unfilled, when the parameters cannot be read.
  bool OnInitDialog() override;
  // Returns without closing when a number is rejected or the update fails.
  void OnOK() override;

 private:
  void onRadio(int id);
};
