// Listed documents worked on through the control: display values, notes,
// printing, retrieval into files, index values, deletion and storing.
#include "tests/tav/ole/ole_test_fixture.h"
