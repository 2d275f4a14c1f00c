// The methods on the document shown in the control: open and close, pages,
// scrolling, zoom, rotation, colours, find and page extraction.
#include "tav/ole/ole_doc.h"
#include "tav/ole/qvr_ctrl.h"

namespace qvr_ole {

int16_t OcxLoadPart(CQvrCtrl& /*control*/, int /*part*/) { return kDocFailed; }

bool OcxInvokeDocumentMethod(CQvrCtrl& /*control*/, ostrell::com::DispId /*id*/,
                             std::span<ostrell::com::Variant> /*args*/, int16_t& /*status*/) {
  return false;
}

}  // namespace qvr_ole
