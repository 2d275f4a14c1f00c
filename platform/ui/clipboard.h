// The clipboard as the programs use it: text in, text out. Tests put a fake
// in place of the system clipboard so that they never touch the desktop's.
#pragma once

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
};

// The clipboard in use: the system's unless a replacement is installed.
Clipboard& clipboard();
// Installs a replacement (nullptr: the system's); answers the previous one.
Clipboard* setClipboard(Clipboard* replacement);

}  // namespace ostrell::ui
