// The clipboard as the programs use it: text or a picture in, text or a
// picture out. Tests put a fake in place of the system clipboard so that
// they never touch the desktop's.
#pragma once

#include <wx/image.h>

#include <optional>
#include <string>
#include <string_view>

namespace ostrell::ui {

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // Replaces the clipboard's contents; false when it cannot be opened.
  virtual bool setText(std::string_view text) = 0;
  // The text on the clipboard, nothing when it holds none.
  virtual std::optional<std::string> text() = 0;
  // Replaces the clipboard's contents with a picture; false when it cannot
  // be opened or the picture is empty. A clipboard of text only says false.
  virtual bool setBitmap(const wxImage& /*picture*/) { return false; }
  // The picture on the clipboard, nothing when it holds none.
  virtual std::optional<wxImage> bitmap() { return std::nullopt; }
};

// The clipboard in use: the system's unless a replacement is installed.
Clipboard& clipboard();
// Installs a replacement (nullptr: the system's); answers the previous one.
Clipboard* setClipboard(Clipboard* replacement);

}  // namespace ostrell::ui
