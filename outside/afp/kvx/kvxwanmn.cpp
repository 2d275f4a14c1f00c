// The notes library: the viewer registers its notes window class through it
// at start-up. The notes themselves come with their own issue.
#include "outside/afp/kvx/kvx.h"

extern "C" {

int32_t AnnotateInitClass(void*) { return 1; }

}  // extern "C"
