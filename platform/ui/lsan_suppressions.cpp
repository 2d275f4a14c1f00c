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
