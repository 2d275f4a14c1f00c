// The identifiers of the viewer control's type library, interfaces and
// classes. Fixed once: containers keep them in their forms.
#pragma once

#include "platform/com/value.h"

namespace qvr_ole {

inline const ostrell::com::Guid kTypeLibId = *ostrell::com::Guid::parse("{7A4C21E0-3B5D-4F8E-9C12-6D0E4A1B2C30}");
inline const ostrell::com::Guid kDispatchId = *ostrell::com::Guid::parse("{7A4C21E1-3B5D-4F8E-9C12-6D0E4A1B2C30}");
inline const ostrell::com::Guid kEventsId = *ostrell::com::Guid::parse("{7A4C21E2-3B5D-4F8E-9C12-6D0E4A1B2C30}");
inline const ostrell::com::Guid kControlClassId = *ostrell::com::Guid::parse("{7A4C21E3-3B5D-4F8E-9C12-6D0E4A1B2C30}");
inline const ostrell::com::Guid kPropPageClassId = *ostrell::com::Guid::parse("{7A4C21E4-3B5D-4F8E-9C12-6D0E4A1B2C30}");

inline constexpr const char* kTypeLibVersion = "1.0";
inline constexpr const char* kTypeLibHelp = "qvrole OLE Control module";
inline constexpr const char* kControlProgId = "QVR.QvrCtrl.1";
inline constexpr const char* kPropPageProgId = "QVR.QvrPropPage.1";
inline constexpr const char* kControlTypeName = "Ostrell Control";
inline constexpr const char* kPropPageTypeName = "Ostrell Property Page";
inline constexpr const char* kPropPageCaption = "General";
// Activate when visible, set client site first, inside-out, cannot link
// inside, recompose on resize.
inline constexpr uint32_t kControlMiscStatus = 0x20191;

}  // namespace qvr_ole
