// The two requests of the System Parameters dialog; tests put their own in.
#pragma once

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/qvrsysreq.h"
#include "tav/cs/admin/qvradmreq.h"

struct AdmSysParmsRequests {
  QvrReqRc (*get)(QvrSession*, QvrSystemParms**) = QvrReq_GetSystemParms;
  QvrReqRc (*update)(QvrSession*, QvrSystemParms*) = QvrReq_UpdateSystemParms;
};
AdmSysParmsRequests& AdmSysParms();
