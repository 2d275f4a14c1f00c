// The open indexer window's link, and the mask test that the transaction
// field sheet and the window's locating share.
#include "tav/admin/indexer_window_link.h"

#include <cstring>

#include "tav/admin/indexer_parms.h"
#include "tav/cs/os/qvros.h"

AdmIndexerWindowLink*& AdmIndexerWindow() {
  static AdmIndexerWindowLink* window = nullptr;
  return window;
}

namespace {

bool iw_fits(char m, unsigned char c) {
  switch (m) {
    case '#': return c != 0 && QvrOs_IsDigit(c) != 0;
    case '%': return c == ' ' || (c != 0 && QvrOs_IsDigit(c) != 0);
    case '=': return true;
    case '@': return c != 0 && QvrOs_IsAlpha(c) != 0;
    case '^': return c != 0 && c != ' ';
    default: break;
  }
  // A user mask's symbol also stands for itself, as any other character does.
  for (const AdmIndexerUserMask& u : AdmParms().userMasks)
    if (u.inUse() && u.symbol == m && c != 0 && u.mask.find(static_cast<char>(c)) != std::string::npos) return true;
  return static_cast<unsigned char>(m) == c;
}

}  // namespace

bool AdmMaskMismatch(const char* text, int length, const char* mask) {
  if (text == nullptr || mask == nullptr) return true;
  const size_t textLength = std::strlen(text);
  const size_t maskLength = std::strlen(mask);
  for (int i = 0; i < length; ++i) {
    const size_t at = static_cast<size_t>(i);
    // A mask shorter than the length leaves nothing the character could fit.
    if (at >= maskLength) return true;
    const unsigned char c = at < textLength ? static_cast<unsigned char>(text[at]) : 0;
    if (!iw_fits(mask[at], c)) return true;
  }
  return false;
}

std::string AdmProposeMask(const std::vector<std::string>& texts, int length) {
  static constexpr char kOrder[] = {'@', '#', '^', '%', '='};
  std::string mask;
  for (int i = 0; i < length; ++i) {
    const size_t at = static_cast<size_t>(i);
    bool shortText = false;
    for (const std::string& t : texts) shortText = shortText || t.size() <= at;
    char chosen = '=';
    if (!shortText) {
      for (char m : kOrder) {
        bool all = true;
        for (const std::string& t : texts) all = all && iw_fits(m, static_cast<unsigned char>(t[at]));
        if (all) {
          chosen = m;
          break;
        }
      }
    }
    mask.push_back(chosen);
  }
  return mask;
}
