// The one symbol qvrole.so exports: the entries a container's component
// layer asks for when it loads the module.
#include "tav/ole/ole_module.h"

extern "C" __attribute__((visibility("default"))) const ostrell::com::ModuleEntries* ostrell_com_module() {
  return &qvr_ole::OleModuleEntries();
}
