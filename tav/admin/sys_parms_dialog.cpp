/*
 * Fills a dialog with one server's system parameters, lets the user edit them, and sends them back
 * as a whole record. Opening fetches the record through the shared request object, copies it into
 * the controls and frees it, so from then on the controls hold the only copy. Radio choices switch
 * the matching number fields on and off. OK rebuilds a fresh record from the controls, checks the
 * numbers in use, and closes the dialog only when the update passes the server check.
 */
#include "tav/admin/sys_parms_dialog.h"

#include <wx/utils.h>

#include <cstdio>
#include <string>
#include <utility>

#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/admin/sheet_common.h"
#include "tav/admin/sys_parms_requests.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/wire/server_records.h"
#include "tav/gui/env/message.h"
#include "tav/gui/env/screen.h"

using namespace adm_ids;

namespace {

// Check boxes per log mask. Box n stands for mask value 2 << n, so the four boxes cover 2, 4, 8
// and 16, and their control ids must be consecutive.
constexpr int kMaskBits = 4;

// The session of a node; none when it is not logged on.
QvrSession* sessionOf(AdmServerNode* node) { return node != nullptr ? node->session : nullptr; }

}  // namespace

// The request object is built on the first call and then shared by both the read and the update.
AdmSysParmsRequests& AdmSysParms() {
  static AdmSysParmsRequests requests;
  return requests;
}

CSysParmsDlg::CSysParmsDlg(wxWindow* parent) : Dialog(kDialogSystemParms, parent) {}

bool CSysParmsDlg::OnInitDialog() {
  GuiPositionDialog(this);
  setTextLimit(kParmDays, 5);
  setTextLimit(kParmLength, 2);
  setTextLimit(kParmMinutes, 5);
  setSpinBuddy(kParmDaysSpin, kParmDays, 1, 365);
  setSpinBuddy(kParmLengthSpin, kParmLength, 1, 20);
  setSpinBuddy(kParmMinutesSpin, kParmMinutes, 1, 1440);

  CAdminTreeView* tree = CAdminTreeView::Instance();
  QvrSession* session = sessionOf(tree != nullptr ? tree->GetCurrentServerNode() : nullptr);
  QvrSystemParms* parms = nullptr;
  // Starts as a failure so that a missing session takes the same error path as a failed request.
  QvrReqRc rc = QVR_RC_FAILURE;
  {
    wxBusyCursor wait;
    if (session != nullptr) rc = AdmSysParms().get(session, &parms);
  }
  // A record may have been handed over even when the check fails, so it is freed here before
  // giving up.
  if (AdmCheckServerRc(rc, "", kTextParmsExist, kTextParmsMissing, session) != 0 || parms == nullptr) {
    if (parms != nullptr) QvrReq_FreeSystemParms(parms);
    return false;
  }

  // Three cases share one field: a positive value is a number of days, -1 means never, and
  // anything else selects the third choice. With 30 the days field shows 30; with -1 it shows a
  // disabled 90.
  if (parms->passwdExp > 0) {
    setRadio(kParmExpiryNever, kParmExpiryDays, kParmExpiryDays);
    setText(kParmDays, std::to_string(parms->passwdExp));
  } else {
    setRadio(kParmExpiryNever, kParmExpiryDays, parms->passwdExp == -1 ? kParmExpiryNever : kParmExpiryNone);
    setText(kParmDays, "90");
    enable(kParmDays, false);
  }
  if (parms->passwdMinLen != 0) {
    setRadio(kParmNoMinimum, kParmMinimum, kParmMinimum);
    setText(kParmLength, std::to_string(parms->passwdMinLen));
  } else {
    setRadio(kParmNoMinimum, kParmMinimum, kParmNoMinimum);
    setText(kParmLength, "8");
    enable(kParmLength, false);
  }
  // The record keeps seconds while the field shows whole minutes: 5400 appears as 90. Zero means
  // no time-out.
  if (parms->timeOut != 0) {
    setRadio(kParmNoTimeOut, kParmTimeOut, kParmTimeOut);
    setText(kParmMinutes, std::to_string(parms->timeOut / 60));
  } else {
    setRadio(kParmNoTimeOut, kParmTimeOut, kParmNoTimeOut);
    setText(kParmMinutes, "60");
    enable(kParmMinutes, false);
  }
  // Must follow the text assignments above, because each spin control takes its position from what
  // its field now holds.
  for (auto [spin, field] : {std::pair{kParmDaysSpin, kParmDays}, {kParmLengthSpin, kParmLength},
                             {kParmMinutesSpin, kParmMinutes}})
    AdmSyncSpin(item(spin), getText(field));
  for (int bit = 0; bit < kMaskBits; ++bit) {
    setCheck(kParmSysLogFirst + bit, (parms->syslogMask & (2u << bit)) != 0);
    setCheck(kParmExitLogFirst + bit, (parms->exitlogMask & (2u << bit)) != 0);
  }
  setCheck(kParmUserIdCase, (parms->sysMask & 1u) != 0);
  setCheck(kParmPasswordCase, (parms->sysMask & 2u) != 0);
  QvrReq_FreeSystemParms(parms);

  // Each handler captures its own id by value, since the loop variable is gone by the time a
  // button is pressed.
  for (int id : {kParmExpiryNever, kParmExpiryNone, kParmExpiryDays, kParmNoMinimum, kParmMinimum, kParmNoTimeOut,
                 kParmTimeOut})
    Bind(wxEVT_RADIOBUTTON, [this, id](wxCommandEvent&) { onRadio(id); }, id);
  if (wxWindow* days = item(kParmDays)) days->SetFocus();
  return true;
}

// Only the field belonging to the chosen button's group changes. Text in a field being disabled is
// kept, so switching back restores the earlier number.
void CSysParmsDlg::onRadio(int id) {
  // Each choice that takes a number offers the usual one when its field is empty.
  auto field = [this](int control, bool on, const char* usual) {
    enable(control, on);
    if (on && getText(control).empty()) setText(control, usual);
  };
  switch (id) {
    case kParmExpiryNever:
    case kParmExpiryNone: field(kParmDays, false, ""); break;
    case kParmExpiryDays: field(kParmDays, true, "90"); break;
    case kParmNoMinimum: field(kParmLength, false, ""); break;
    case kParmMinimum: field(kParmLength, true, "8"); break;
    case kParmNoTimeOut: field(kParmMinutes, false, ""); break;
    case kParmTimeOut: field(kParmMinutes, true, "60"); break;
    default: break;
  }
}

void CSysParmsDlg::OnOK() {
  CAdminTreeView* tree = CAdminTreeView::Instance();
  QvrSession* session = sessionOf(tree != nullptr ? tree->GetServerNode(nullptr) : nullptr);

  // Zeroed first, so a minimum length or time-out that is not chosen goes out as 0, which the
  // opening code reads as none.
  QvrSystemParms parms{};
  parms.passwdExp = getCheck(kParmExpiryNever) ? -1 : 0;
  // A number field checked as the table orders: empty, then not a number or out of range.
  auto number = [this](int control, int low, int high, int emptyText, int rangeText, const char* insert,
                       int32_t* out) {
    const std::string text = getText(control);
    if (text.empty()) {
      AdmShowFieldError(this, emptyText, GuiArgText(insert), control);
      return false;
    }
    int32_t value = 0;
    // A nonzero parse result means the text is no number; both limits are themselves accepted. On
    // failure the output stays untouched and the caller leaves OnOK with the dialog still open.
    if (AdmParseLong(text.c_str(), &value, 0) != 0 || value < low || value > high) {
      AdmShowFieldError(this, rangeText, GuiArgText(insert), control);
      return false;
    }
    *out = value;
    return true;
  };
  int32_t days = 0, length = 0, minutes = 0;
  // A disabled field is never checked, so leftover text in it cannot block OK.
  if (getCheck(kParmExpiryDays)) {
    if (!number(kParmDays, 1, 365, kTextDaysEmpty, kTextDaysRange, "", &days)) return;
    parms.passwdExp = days;
  }
  if (getCheck(kParmMinimum) && !number(kParmLength, 1, 20, kTextLengthEmpty, kTextLengthRange, "20", &length)) return;
  if (getCheck(kParmTimeOut) && !number(kParmMinutes, 1, 1440, kTextMinutesEmpty, kTextMinutesRange, "", &minutes))
    return;
  parms.passwdMinLen = static_cast<uint16_t>(length);
  parms.timeOut = static_cast<int64_t>(minutes) * 60;
  // Bit 0 of both log masks is always on: the server logs its own events.
  parms.syslogMask = parms.exitlogMask = 1;
  // Ticking the first and third system log boxes gives 1 | 2 | 8 = 11.
  for (int bit = 0; bit < kMaskBits; ++bit) {
    if (getCheck(kParmSysLogFirst + bit)) parms.syslogMask |= 2u << bit;
    if (getCheck(kParmExitLogFirst + bit)) parms.exitlogMask |= 2u << bit;
  }
  parms.sysMask = (getCheck(kParmUserIdCase) ? 1u : 0u) | (getCheck(kParmPasswordCase) ? 2u : 0u);

  // Blocks input to the dialog while the request runs. It is enabled again before the result is
  // checked, so after a failure the user can correct the values and retry.
  Enable(false);
  QvrReqRc rc = QVR_RC_FAILURE;
  {
    wxBusyCursor wait;
    if (session != nullptr) rc = AdmSysParms().update(session, &parms);
  }
  Enable(true);
  if (AdmCheckServerRc(rc, "", kTextParmsUpdateExists, kTextParmsUpdateMissing, session) == 0)
    endDialog(ostrell::ui::kIdOk);
}
