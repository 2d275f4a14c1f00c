// MonarchFunc: the one entry of the Monarch launcher library.
#include "monarch/qvrmon.h"

#include <cstring>
#include <string>
#include <string_view>

#include "monarch/monarch_launch.h"
#include "platform/ui/message_box.h"

namespace {

// The system's text for an error number, as the failure message shows it.
std::string errorText(int error) {
  char buffer[256];
  const char* text = strerror_r(error, buffer, sizeof buffer);
  std::string out(text != nullptr ? text : "Unknown error");
  if (out.size() > 200) out.resize(200);
  return out;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int MonarchFunc(long, const char*, const char*, const char*,
                                                                 const char*, const char* quotedFile,
                                                                 const char* parameter) {
  using namespace ostrell;
  try {
    std::string_view file = quotedFile != nullptr ? quotedFile : "";
    std::string_view text = parameter != nullptr ? parameter : "";
    std::string program = monarch::monarchProgram();
    int error = monarch::startDetached(monarch::monarchArguments(program, file, text));
    if (error == 0) return 1;
    ui::MessageBoxRequest request;
    request.text = "CreateProcess failed - " + errorText(error) + "\n\n" + monarch::commandText(program, file, text);
    request.caption = "Monarch";
    request.buttons = ui::MessageButtons::Ok;
    request.icon = ui::MessageIcon::Warning;
    return ui::showMessageBox(request);
  } catch (...) {
    // Nothing may unwind into the client; without memory nothing started.
    return 0;
  }
}
