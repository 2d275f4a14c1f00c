// Documents shown in the control: open and close, pages, scrolling, zoom,
// rotation, colours, find and page extraction.
#include "tests/tav/ole/ole_test_fixture.h"
