// The system clipboard through wxClipboard.
#include "platform/ui/clipboard.h"

#include <wx/clipbrd.h>
#include <wx/dataobj.h>

namespace ostrell::ui {

namespace {

class SystemClipboard : public Clipboard {
 public:
  bool setText(std::string_view text) override {
    wxClipboardLocker lock;
    if (!lock) return false;
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text.data(), text.size())));
  }
  std::optional<std::string> text() override {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return std::nullopt;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return std::nullopt;
    const wxString text = data.GetText();
    wxScopedCharBuffer b = text.utf8_str();
    return std::string(b.data(), b.length());
  }
};

Clipboard* gReplacement = nullptr;

}  // namespace

Clipboard& clipboard() {
  static SystemClipboard system;
  return gReplacement != nullptr ? *gReplacement : system;
}

Clipboard* setClipboard(Clipboard* replacement) {
  Clipboard* previous = gReplacement;
  gReplacement = replacement;
  return previous;
}

}  // namespace ostrell::ui
