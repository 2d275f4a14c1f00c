// The control's DDE service: QVRPDF on topic QVR, one conversation at a time,
// an advise loop on item "1", and an answer of status 0 to every request
// without running any command.
#pragma once

#include <string>

namespace qvr_ole {

// Offers the service (false after message 10072 or 10073 when it cannot be)
// and withdraws it again.
bool OcxStartDdeServer();
void OcxStopDdeServer();
// The name the service is offered under (the name with the process id added
// when another process offers it already); empty while it is not offered.
std::string OcxDdeServiceName();

}  // namespace qvr_ole
