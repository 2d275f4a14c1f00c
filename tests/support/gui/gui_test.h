// One wx application per test binary, for tests of windows.
//
// Linking this support library starts wx once for the whole binary (without
// a main loop) and installs a modal-dialog hook: a modal dialog that a test
// did not announce with ExpectModal fails the test and is answered Cancel
// instead of hanging it. Without a display every test fails with a clear
// message. Tests derive from GuiTest to get a hidden parent frame.
#pragma once

#include <initializer_list>

#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/clipboard.h"

namespace ostrell::test {

// True once wx started; the reason it did not otherwise.
bool guiStarted(std::string* why = nullptr);

class GuiTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  wxFrame* parent() const { return parent_; }

 private:
  wxFrame* parent_ = nullptr;
};

// While alive, modal dialogs are handed to the function instead of showing;
// it answers the return code of ShowModal. Each call is counted.
class ExpectModal {
 public:
  explicit ExpectModal(std::function<int(wxDialog*)> answer);
  ~ExpectModal();
  int count() const { return count_; }
  int enter(wxDialog* dialog) {
    ++count_;
    return answer_(dialog);
  }

 private:
  std::function<int(wxDialog*)> answer_;
  int count_ = 0;
  ExpectModal* previous_;
};

// Handles the events queued so far (what CallAfter and wxQueueEvent posted).
void processPending();

// Presses the button with that number in the window, as a click would (a
// number in wx's own ids is moved as the layer moves it).
void pressButton(wxWindow* window, int id);

// The program's number of every item of the menu bar, submenus walked,
// separators left out, each once and in menu order, but for those in except.
std::vector<int> menuCommands(wxMenuBar* bar, const std::vector<int>& except = {});

// Has the toolkit lay out and draw the window's top-level window now, as its
// next frame would, and waits until the X server has the picture. Sizes read
// afterwards are those the window shows with: a size the toolkit gives a
// window arrives on a frame, not when the program set it.
void drawWindow(wxWindow* window);

// What the window shows on the screen now, after it drew its latest state;
// no image when it is not shown. A floating window is read as itself.
wxImage captureWindow(wxWindow* window);

// While alive, the window has the keys: its top-level window, raised, holds
// the X input focus and wxWindow::FindFocus() answers the window itself, not
// a focus the toolkit has only been asked for. The window tests share one X
// server without a window manager, where a window another test maps or
// raises takes the keys; other clients wait until this ends, so keep the span
// short and free of waits on other programs. Afterwards the input focus goes
// back where it was. held() is false when the window is not shown or did not
// get the keys within a few seconds; then nothing is held.
class HoldFocus {
 public:
  explicit HoldFocus(wxWindow* window);
  ~HoldFocus();
  HoldFocus(const HoldFocus&) = delete;
  HoldFocus& operator=(const HoldFocus&) = delete;
  bool held() const { return held_; }

 private:
  void release();

  void* display_ = nullptr;  // the GdkDisplay grabbed
  unsigned long previousFocus_ = 0;
  int previousRevert_ = 0;
  bool held_ = false;
};

// Types the keys (a character, or WXK_TAB, WXK_RETURN, WXK_ESCAPE, WXK_BACK, WXK_DELETE,
// WXK_UP, WXK_DOWN, WXK_HOME, WXK_END, WXK_SPACE, WXK_MENU)
// into the window as a user would, through the X server, while the window
// holds the keys (HoldFocus): no other test's window can take them meanwhile.
// They go on the toolkit's own connection, which the hold's grab lets through,
// and are handled before this returns. False when the window could not get the
// keys or a key has no key on this keyboard; then nothing was typed. `held`
// runs after the keys while the window still holds the keys, to read the
// focus the keys left before it goes back where it was.
bool typeKeysHeld(wxWindow* window, std::initializer_list<int> keys, const std::function<void()>& held = {});

// Saves what the window shows on the screen as a PNG; false when it cannot.
bool snapshotWindow(wxWindow* window, const std::filesystem::path& file);

// Shows the window, lets it paint, and saves a picture of it named name in
// the folder OSTRELL_SCREENSHOT_DIR names, for a developer to look at; without
// that folder the picture is taken into a temporary file and removed.
void pictureForDeveloper(wxWindow* window, const std::string& name);

// A clipboard of the test's own; installed for its lifetime. Like the real
// one it holds one thing: text or a picture.
class FakeClipboard : public ostrell::ui::Clipboard {
 public:
  FakeClipboard();
  ~FakeClipboard() override;
  bool setText(std::string_view text) override {
    text_ = std::string(text);
    picture_.reset();
    return true;
  }
  std::optional<std::string> text() override { return text_; }
  bool setBitmap(const wxImage& picture) override {
    if (!picture.IsOk()) return false;
    picture_ = picture.Copy();
    text_.reset();
    return true;
  }
  std::optional<wxImage> bitmap() override {
    if (!picture_) return std::nullopt;
    return picture_->Copy();
  }

 private:
  std::optional<std::string> text_;
  std::optional<wxImage> picture_;
  ostrell::ui::Clipboard* previous_;
};

}  // namespace ostrell::test
