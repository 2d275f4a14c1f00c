// The methods on a listed document's record: display values, notes,
// printing, retrieval into files, index values, deletion and storing.
#include "tav/ole/ole_doc.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

bool OcxInvokeRecordMethod(CQvrCtrl& /*control*/, ostrell::com::DispId /*id*/,
                           std::span<ostrell::com::Variant> /*args*/, int16_t& /*status*/) {
  return false;
}

}  // namespace qvr_ole
