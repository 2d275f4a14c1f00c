// A tool library as an installation would hang into the client: its entry
// writes what it was given, one argument a line ("<null>" for an absent
// text), to the file $FAKE_TOOL_LOG.
#include <cstdio>
#include <cstdlib>
#include <initializer_list>

extern "C" __attribute__((visibility("default"))) void RecordTool(long page, const char* folder, const char* clipboard,
                                                                  const char* pageIndex, const char* fieldValues,
                                                                  const char* file, const char* parameter) {
  const char* log = std::getenv("FAKE_TOOL_LOG");
  if (log == nullptr) return;
  FILE* out = std::fopen(log, "w");
  if (out == nullptr) return;
  std::fprintf(out, "%ld\n", page);
  for (const char* text : {folder, clipboard, pageIndex, fieldValues, file, parameter})
    std::fprintf(out, "%s\n", text != nullptr ? text : "<null>");
  std::fclose(out);
}
