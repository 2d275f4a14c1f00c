// Formatting numbered messages and showing them.
#include "tav/gui/env/message.h"

#include <wx/statusbr.h>
#include <wx/toplevel.h>
#include <wx/weakref.h>
#include <wx/window.h>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/ui/message_box.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/profile.h"
#include "tav/gui/env/resource_ids.h"
#include "tav/gui/env/text.h"

namespace {

using ostrell::ui::MessageBoxRequest;
using ostrell::ui::MessageButtons;
using ostrell::ui::MessageIcon;

// Counts the terminating zero, as kInsertTextMax below does not: bounded takes one off, so a box
// text is fitted to 4999 bytes.
constexpr size_t kBoxTextSize = 5000;
constexpr size_t kInsertTextMax = 999;
constexpr int kMaxPrecision = 30;

// The windows are held by weak references, which turn null when a window is destroyed. Code that
// reads them must expect null even after GuiSetMainWindowContext or GuiSetActiveFolderWindow was
// given a window.
struct Context {
  wxWeakRef<wxWindow> window;
  wxWeakRef<wxStatusBar> statusBar;
  std::string caption;
  wxWeakRef<wxWindow> folderWindow;
  unsigned showLogo = 2;
  unsigned lineDataConversion = 1;
  std::function<void()> timeoutHook;
};

Context& context() {
  static Context c;
  return c;
}

// One buffer for the results of both GuiGetText and GuiFormatText, so a second call overwrites the
// text that the first one returned. Copy a result before asking for the next.
char gTextBuffer[kGuiSharedBufferSize];
char gWorkBuffer[kGuiSharedBufferSize];

// An insert's value as its pointer holds it: the results of the
// client-services library keep their numbers packed in byte arrays, so the
// address need not be aligned for the type.
template <typename T>
T readInsert(const void* at) {
  T value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// For the pointer types a null data gives the empty text. Types 9 and 10 have no such test because
// data is the number itself, and a zero there is a real value: type 9 prints it as "0". A type
// outside the list prints nothing.
std::string insertText(const GuiMsgArg& a, int precision) {
  char buf[64];
  switch (a.type) {
    case kGuiArgText:
      return a.data != nullptr ? std::string(static_cast<const char*>(a.data)) : std::string();
    case kGuiArgChar: {
      if (a.data == nullptr) return {};
      std::string_view t(static_cast<const char*>(a.data));
      if (t.empty()) return {};
      // Takes the whole first UTF-8 character, not its first byte: bytes of the form 10xxxxxx
      // continue a character. For the bytes C3 A9 41, n goes from 1 to 2 and stops at 41, so C3 A9
      // is returned.
      size_t n = 1;
      while (n < t.size() && (static_cast<unsigned char>(t[n]) & 0xC0) == 0x80) ++n;
      return std::string(t.substr(0, n));
    }
    case kGuiArgInt:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%d", readInsert<int>(a.data));
      return buf;
    case kGuiArgUnsigned:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%u", readInsert<unsigned>(a.data));
      return buf;
    case kGuiArgShort:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%hd", readInsert<short>(a.data));
      return buf;
    case kGuiArgUShort:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%hu", readInsert<unsigned short>(a.data));
      return buf;
    case kGuiArgLong:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%" PRId32, readInsert<int32_t>(a.data));
      return buf;
    case kGuiArgULong:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%" PRIu32, readInsert<uint32_t>(a.data));
      return buf;
    case kGuiArgDouble: {
      if (a.data == nullptr) return {};
      // A precision from a server's result must not make a text of any length.
      int p = precision < 0 ? 6 : precision > kMaxPrecision ? kMaxPrecision : precision;
      // Written with a point, which then becomes the user's decimal character
      // whatever the locale writes.
      int n = QvrOs_FormatC(nullptr, 0, "%.*f", p, readInsert<double>(a.data));
      // The first call only measured the text, so the string can be sized exactly. The second call
      // writes into it and is given one byte more, for the terminating zero a std::string keeps
      // behind its characters. A failed measurement (n below 0) leaves the string empty.
      std::string s(static_cast<size_t>(n > 0 ? n : 0), '\0');
      QvrOs_FormatC(s.data(), s.size() + 1, "%.*f", p, readInsert<double>(a.data));
      if (size_t dot = s.find('.'); dot != std::string::npos) s[dot] = GuiDecimalChar();
      return s;
    }
    case kGuiArgValue:
      std::snprintf(buf, sizeof buf, "%ld", static_cast<long>(reinterpret_cast<intptr_t>(a.data)));
      return buf;
    case kGuiArgTextId: {
      std::string t = GuiLoadTextString(static_cast<int>(reinterpret_cast<intptr_t>(a.data)));
      t.resize(GuiFitText(t, kInsertTextMax));
      return t;
    }
    case kGuiArgInt64:
      if (a.data == nullptr) return {};
      std::snprintf(buf, sizeof buf, "%" PRId64, readInsert<int64_t>(a.data));
      return buf;
    default:
      return {};
  }
}

std::string formatToString(int textId, int precision, const GuiMsgArg* args, int count) {
  return GuiFormatMessageText(GuiLoadTextString(textId), precision, args, count);
}

std::string bounded(std::string text, size_t size) {
  text.resize(GuiFitText(text, size - 1));
  return text;
}

// Disables a window for the length of a box when it was enabled.
class DisableWhile {
 public:
  // A window that is already disabled is not taken over, so guards can nest: when two name the
  // same window, the inner one leaves it alone and the outer one enables it again at its own end.
  explicit DisableWhile(wxWindow* w) {
    if (w != nullptr && w->IsEnabled()) {
      window_ = w;
      w->Disable();
    }
  }
  ~DisableWhile() {
    // The window may be destroyed while the box is open; the weak reference is then null and
    // nothing is enabled.
    if (window_) window_->Enable();
  }

 private:
  wxWeakRef<wxWindow> window_;
};

bool mainWindowHiddenOrMinimised() {
  wxWindow* w = context().window;
  // Without a main window the answer is false, so an error in DDE user message mode 1 is shown.
  if (w == nullptr) return false;
  if (!w->IsShown()) return true;
  auto* top = dynamic_cast<wxTopLevelWindow*>(w);
  return top != nullptr && top->IsIconized();
}

int showBox(const std::string& text, int textId, MessageButtons buttons, MessageIcon icon, bool defaultSecond) {
  MessageBoxRequest r;
  r.text = text;
  r.caption = context().caption;
  r.buttons = buttons;
  r.icon = icon;
  r.defaultSecond = defaultSecond;
  // The administration client's boxes carry their text number as help id.
  if (GuiEnv().kind == 'A') r.helpId = textId;
  // The owner is whatever window is active at this moment, which need not be the context window.
  // The callers therefore disable the context window separately.
  r.owner = wxGetActiveWindow();
  return ostrell::ui::showMessageBox(r);
}

void showError(const std::string& text, int textId) {
  // An error held back for a DDE command returns before any flag is changed, so errorShown stands
  // for a box that was really put up.
  GuiMessageFlags& flags = GuiMsgFlags();
  if (flags.ddeCommandRunning) {
    if (flags.ddeUserMessageMode == 2) return;
    if (flags.ddeUserMessageMode == 1 && mainWindowHiddenOrMinimised()) return;
  }
  DisableWhile disabled(context().window);
  flags.boxShowing = true;
  showBox(bounded(text, kBoxTextSize), textId, MessageButtons::Ok, MessageIcon::Error, false);
  flags.boxShowing = false;
  flags.errorShown = true;
}

// Arguments past the limit are dropped without notice, and their %n then prints as nothing: with
// six arguments to GuiShowErrorArgs, %6 is empty. Only the pointers are copied, so the values must
// live until the text is formatted.
std::vector<GuiMsgArg> firstN(std::initializer_list<GuiMsgArg> args, size_t most) {
  std::vector<GuiMsgArg> v(args.begin(), args.end());
  if (v.size() > most) v.resize(most);
  return v;
}

}  // namespace

char GuiDecimalChar() {
  char c = GuiEnv().decimalChar;
  return c != '\0' ? c : '.';
}

// The text is read once and inserted text is not scanned again, so a "%1" inside a file name stays
// as it is. One digit is taken per insert: "%12" is insert 1 followed by the character 2.
std::string GuiFormatMessageText(std::string_view text, int precision, const GuiMsgArg* args, int count) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '9') {
      int index = text[i + 1] - '1';
      // An insert the caller did not give prints as nothing.
      if (args != nullptr && index < count) out += insertText(args[index], precision);
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

void GuiFormatMessage(int textId, int precision, const GuiMsgArg* args, int count, char* work, int workSize, char* out,
                      int outSize) {
  if (out == nullptr || outSize <= 0) return;
  std::string text;
  if (textId != 0) {
    text = GuiLoadTextString(textId);
    if (work != nullptr && workSize > 0) {
      // The loaded text is read back from work, so it is cut to workSize before the inserts go in.
      // Without a work buffer the full text is formatted.
      GuiCopyText(work, static_cast<size_t>(workSize), text);
      text = work;
    }
  } else if (work != nullptr && workSize > 0) {
    // The length is limited by workSize, so a work buffer without a terminating zero is not read
    // past its end.
    text.assign(work, strnlen(work, static_cast<size_t>(workSize)));
  }
  // The result is complete in a string of its own before out is written, so out may be the same
  // buffer as work, or one that an insert points into.
  GuiCopyText(out, static_cast<size_t>(outSize), GuiFormatMessageText(text, precision, args, count));
}

// The numbers mostly run on from 20000, with a new offset after each gap: reason 7 gives 20006, 9
// gives 20007, 10 gives 20008, 21 gives 20017, 35 gives 20028 and 84 gives 20076. Reasons 30, 33,
// 34, 8 and 50 stand apart at 20077 to 20081. Reasons 0, 19, 20 and those above 84 get the
// unknown-reason text.
int GuiReasonTextId(uint32_t reason) {
  if (reason >= 1 && reason <= 7) return static_cast<int>(reason) + 19999;
  if (reason == 8) return 20080;
  if (reason == 9) return 20007;
  if (reason >= 10 && reason <= 18) return static_cast<int>(reason) + 19998;
  if (reason >= 21 && reason <= 29) return static_cast<int>(reason) + 19996;
  if (reason == 30) return 20077;
  if (reason == 31) return 20026;
  if (reason == 32) return 20027;
  if (reason == 33) return 20078;
  if (reason == 34) return 20079;
  if (reason >= 35 && reason <= 49) return static_cast<int>(reason) + 19993;
  if (reason == 50) return 20081;
  if (reason >= 51 && reason <= 84) return static_cast<int>(reason) + 19992;
  return gui_ids::kTextUnknownReason;
}

void GuiMessageBox(int textId, int precision, const GuiMsgArg* args, int count) {
  showError(formatToString(textId, precision, args, count), textId);
}

void GuiMessageBoxText(const char* text) { showError(text != nullptr ? text : "", 0); }

int GuiAskQuestion(int textId, int precision, const GuiMsgArg* args, int count, bool defaultSecond) {
  std::string text = bounded(formatToString(textId, precision, args, count), kBoxTextSize);
  wxWindow* ctx = context().window;
  std::optional<DisableWhile> disabled;
  // The context window is disabled here only when another window is active. The optional keeps the
  // guard alive until the function returns, past the box. Unlike showError, a question is not held
  // back while a DDE command runs.
  if (ctx != nullptr && wxGetActiveWindow() != ctx) disabled.emplace(ctx);
  int answer = showBox(text, textId, MessageButtons::YesNo, MessageIcon::Question, defaultSecond);
  // Anything but Yes counts as No, so callers have just two answers to handle.
  return answer == ostrell::ui::kIdYes ? ostrell::ui::kIdYes : ostrell::ui::kIdNo;
}

void GuiShowErrorArgs(int textId, std::initializer_list<GuiMsgArg> args) {
  std::vector<GuiMsgArg> v = firstN(args, 5);
  GuiMessageBox(textId, 2, v.data(), static_cast<int>(v.size()));
}

void GuiShowMessage(int textId, std::initializer_list<GuiMsgArg> args) {
  std::vector<GuiMsgArg> v = firstN(args, 3);
  DisableWhile disabled(context().folderWindow);
  GuiMessageBox(textId, 2, v.data(), static_cast<int>(v.size()));
}

bool GuiConfirm(int textId, std::initializer_list<GuiMsgArg> args, bool defaultSecond) {
  std::vector<GuiMsgArg> v = firstN(args, 2);
  DisableWhile disabled(context().folderWindow);
  return GuiAskQuestion(textId, 2, v.data(), static_cast<int>(v.size()), defaultSecond) == ostrell::ui::kIdYes;
}

// A text from the server takes the place of the reason's own text, and the inserts are then not
// used. A reason of 0 is not filtered out here as it is in GuiReportResult, and without a server
// text it shows the unknown-reason text.
void GuiShowResult(const QvrResult* result) {
  if (result == nullptr) return;
  if (result->serverMessage != nullptr && result->serverMessage[0] != '\0') {
    GuiMessageBoxText(result->serverMessage);
  } else {
    std::vector<GuiMsgArg> args;
    if (result->inserts != nullptr) {
      for (int i = 0; i < QVR_INSERT_COUNT; ++i) {
        args.push_back({reinterpret_cast<const void*>(result->inserts[i].value), static_cast<int>(result->inserts[i].type)});
      }
    }
    GuiMessageBox(GuiReasonTextId(result->reason), static_cast<int>(result->precision), args.data(),
                  static_cast<int>(args.size()));
  }
  // Runs after the box was closed, and also when showError held the box back for a DDE command.
  if (result->reason == QVR_REASON_TIMED_OUT && context().timeoutHook) context().timeoutHook();
}

void GuiReportResult(const QvrResult* result) {
  if (result == nullptr || result->reason == 0) return;
  // The folder window stays disabled until GuiShowResult returns, so also while the time-out hook
  // runs.
  DisableWhile disabled(context().folderWindow);
  GuiShowResult(result);
}

const char* GuiGetText(int textId) {
  GuiCopyText(gTextBuffer, sizeof gTextBuffer, GuiLoadTextString(textId));
  return gTextBuffer;
}

char* GuiWorkBuffer() { return gWorkBuffer; }

const char* GuiFormatText(int textId, std::initializer_list<GuiMsgArg> args) {
  std::vector<GuiMsgArg> v = firstN(args, 4);
  // With a textId other than 0 the text is loaded into gWorkBuffer before the inserts are read, so
  // no insert may point there. One may point into gTextBuffer, such as the result of one
  // GuiGetText call.
  GuiFormatMessage(textId, 2, v.data(), static_cast<int>(v.size()), gWorkBuffer, sizeof gWorkBuffer, gTextBuffer,
                   sizeof gTextBuffer);
  return gTextBuffer;
}

int GuiConfirmCallback(int kind, const char* const* inserts) {
  // A kind other than 0 and 1 still asks, with the unknown-reason text.
  int textId = kind == 0 ? gui_ids::kTextConfirmVolume : kind == 1 ? gui_ids::kTextConfirmOther
                                                                   : gui_ids::kTextUnknownReason;
  std::vector<GuiMsgArg> args;
  for (int i = 0; inserts != nullptr && inserts[i] != nullptr && i < 9; ++i) args.push_back(GuiArgText(inserts[i]));
  std::string text = bounded(formatToString(textId, 2, args.data(), static_cast<int>(args.size())), kBoxTextSize);
  int answer = showBox(text, textId, MessageButtons::OkCancel, MessageIcon::Question, false);
  // The library is told 0 to go on after OK, and 1 for every other way the box ended.
  return answer == ostrell::ui::kIdOk ? 0 : 1;
}

void GuiSetMainWindowContext(wxWindow* mainWindow, const char* caption, wxStatusBar* statusBar) {
  Context& c = context();
  c.window = mainWindow;
  c.caption = caption != nullptr ? caption : "";
  c.statusBar = statusBar;
  // Both settings are read once, here. A later change in the profile shows only after the next
  // call; before the first call the defaults in Context hold.
  c.showLogo = GuiReadProfileInt("Preferences", "SHOWLOGO", 2, false);
  c.lineDataConversion = GuiReadProfileInt("Preferences", "LINEDATA_CONVERSION", 1, false);
}

wxWindow* GuiContextWindow() { return context().window; }
wxWindow* GuiActiveFolderWindow() { return context().folderWindow; }

bool GuiActiveFolderShown() {
  wxWindow* folder = GuiActiveFolderWindow();
  return folder != nullptr && folder->IsShown();
}
wxStatusBar* GuiContextStatusBar() { return context().statusBar; }
const std::string& GuiMessageCaption() { return context().caption; }
unsigned GuiShowLogoSeconds() { return context().showLogo; }
unsigned GuiLineDataConversion() { return context().lineDataConversion; }
void GuiSetActiveFolderWindow(wxWindow* window) { context().folderWindow = window; }

GuiMessageFlags& GuiMsgFlags() {
  static GuiMessageFlags flags;
  return flags;
}

// Replaces the earlier hook. An empty function switches the call off, since GuiShowResult tests
// the hook first.
void GuiSetTimeoutResultHook(std::function<void()> hook) { context().timeoutHook = std::move(hook); }
