// fontconfig, under cairo's fixture drawing, keeps its process-wide cache for
// good; that is its own state, not a leak of the library under test. Compiled
// into each test program itself, as a library's object would be linked only
// when something else of it is used.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
