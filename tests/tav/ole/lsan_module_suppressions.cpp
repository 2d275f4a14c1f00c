// The container's leak-checker suppressions: the GTK stack's own, as every
// program with windows has them. They name libraries only, which the checker
// matches without reading any symbols.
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
