// Who may administer an application group on a local archive: the group test
// of the application-group requests. Private to tav/cs/admin.
#pragma once

#include <cstdint>

#include "tav/cs/wire/qvrsession.h"
#include "tav/cs/wire/server_records.h"

namespace ostrell::admin {

// The caller's stored row on the group (his own, else one of his groups',
// else the id-0 row), without its restriction; 11 when none holds one.
QvrReqRc callerAgRow(QvrSession* s, int32_t agid, QvrAppGroupPerm& row);

// 0 when the caller holds 0x04 or 0x10, or his row has ID_PERMS 0x02 or
// 0x04, or - with ownViewsOf his own uid - ID_PERMS 0x08; 13 otherwise (also
// without a row); another failing code of the lookup as it came.
QvrReqRc groupTest(QvrSession* s, int32_t agid, int32_t ownViewsOf = 0);

}  // namespace ostrell::admin
