// The system clipboard through wxClipboard.
#include "platform/ui/clipboard.h"

#include <wx/clipbrd.h>
#include <wx/bitmap.h>
#include <wx/dataobj.h>

namespace ostrell::ui {

namespace {

// wx hands pictures to other programs as PNG.
void ensurePng() {
  // The lookup keeps a second handler from being added on later calls; wxImage owns the one it is
  // given.
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
}

class SystemClipboard : public Clipboard {
 public:
  bool setText(std::string_view text) override {
    // The locker closes the clipboard again on every way out of the method.
    wxClipboardLocker lock;
    if (!lock) return false;
    // SetData takes ownership of the data object, so it is made with new and not deleted here.
    return wxTheClipboard->SetData(new wxTextDataObject(wxString::FromUTF8(text.data(), text.size())));
  }
  std::optional<std::string> text() override {
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_UNICODETEXT)) return std::nullopt;
    wxTextDataObject data;
    if (!wxTheClipboard->GetData(data)) return std::nullopt;
    const wxString text = data.GetText();
    // The buffer has to stay alive until its bytes are copied; its length keeps any embedded zero
    // byte.
    wxScopedCharBuffer b = text.utf8_str();
    return std::string(b.data(), b.length());
  }
  bool setBitmap(const wxImage& picture) override {
    if (!picture.IsOk()) return false;
    ensurePng();
    wxClipboardLocker lock;
    if (!lock) return false;
    return wxTheClipboard->SetData(new wxBitmapDataObject(wxBitmap(picture)));
  }
  std::optional<wxImage> bitmap() override {
    ensurePng();
    wxClipboardLocker lock;
    if (!lock || !wxTheClipboard->IsSupported(wxDF_BITMAP)) return std::nullopt;
    wxBitmapDataObject data;
    if (!wxTheClipboard->GetData(data) || !data.GetBitmap().IsOk()) return std::nullopt;
    return data.GetBitmap().ConvertToImage();
  }
};

// Not owned: whoever installs a replacement keeps it alive for as long as it is in use.
Clipboard* gReplacement = nullptr;

}  // namespace

Clipboard& clipboard() {
  static SystemClipboard system;
  return gReplacement != nullptr ? *gReplacement : system;
}

// A caller can pass the answer back in later to restore what was there before.
Clipboard* setClipboard(Clipboard* replacement) {
  Clipboard* previous = gReplacement;
  gReplacement = replacement;
  return previous;
}

}  // namespace ostrell::ui
