// The GTK stack (GLib, D-Bus, fontconfig, the accessibility bridge) keeps
// allocations for the life of the process; the leak checker is told so that it
// reports only leaks of our own. Linked into every program with windows.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libglib-2.0\n"
         "leak:libgobject-2.0\n"
         "leak:libgio-2.0\n"
         "leak:libdbus-1\n"
         "leak:libfontconfig\n"
         "leak:libgtk-3\n"
         "leak:libgdk-3\n"
         "leak:libatk\n"
         "leak:libatk-bridge\n"
         "leak:libatspi\n"
         "leak:libpango\n"
         "leak:libcairo\n"
         "leak:libX11\n"
         "leak:libxkbcommon\n";
}

// The address sanitizer records the thread-local block of a loaded library
// (qvrct32.so, the image loaders) when a thread first reaches it, and guesses
// the block's bounds from the C library's layout. This C library hands such a
// block out with malloc, so the guess finds nothing, except when the block
// happens to start 16 bytes into a page: then the allocator's own header in
// front of it is read as bounds, and the leak check at exit scans a range
// like 0x42d9-0x8000053db and its tracer dies ("Tracer caught signal 11").
// One window process in about a hundred met it. Nothing is lost by not
// recording: every block read right is recorded empty, so only the misread
// ones were ever scanned. ASAN_OPTIONS given at run time still come after this.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
