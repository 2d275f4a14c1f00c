// The numbers the window tests ask of their resource library (tests/lang/testlang.so).
#pragma once

#include <filesystem>
#include <memory>

#include "platform/ui/resource_ids.h"
#include "platform/ui/resources.h"
#include "tests/support/temp_dir.h"

namespace test_ids {
using namespace ostrell::ui;
// Gives the window tests typed constants for the resources they ask for, and loads the library
// that holds them. Each kind of resource has its own type, so one number can serve two kinds, as
// 100 does for a dialog and a text. testLibrary() loads on its first call and makes the library
// current; ToolkitIdsTest calls it in SetUp, before its dialogs and menus are made.
inline constexpr DialogId kDialog{100};
inline constexpr DialogId kPageOne{101};
inline constexpr DialogId kPageTwo{102};
inline constexpr ControlId kName{1001};
inline constexpr ControlId kKeepOpen{1002};
inline constexpr ControlId kList{1003};
inline constexpr ControlId kAscending{1004};
inline constexpr ControlId kDescending{1005};
inline constexpr ControlId kOperator{1006};
inline constexpr ControlId kLabel{1007};
inline constexpr ControlId kPageText{1101};
inline constexpr ControlId kPageCheck{1102};
inline constexpr MenuId kMenuBar{200};
inline constexpr MenuId kPopup{201};
inline constexpr ToolBarId kToolBar{300};
inline constexpr ControlId kOpenFolder{32771};
inline constexpr ControlId kThumbnails{32772};
inline constexpr ControlId kCopy{32773};
inline constexpr CommandId kPosted{33804};
inline constexpr BitmapId kBitmap{400};
inline constexpr CursorId kCursor{500};
inline constexpr AccelId kAccel{600};
inline constexpr TextId kTitle{100};
// Numbers in wx's own ids, as the viewer's Parts have them.
inline constexpr DialogId kToolkitDialog{110};
// Ids from 5000 to 5999 are moved by windowId(), so code that talks to wx directly has to pass
// windowId(5000), while the program's own calls take the plain number.
inline constexpr ControlId kLinkLabel{5000};
inline constexpr ControlId kFollow{5100};
inline constexpr ControlId kSkip{5101};
inline constexpr ControlId kLinkTarget{5357};
inline constexpr MenuId kToolkitMenuBar{202};
inline constexpr MenuId kToolkitPopup{203};
inline constexpr ControlId kCloseView{5001};
inline constexpr ControlId kLastPage{5999};
inline constexpr CommandId kQuit{5006};
inline constexpr AccelId kToolkitAccel{602};
// A dialog bar, and a dialog with a toolbar and a spin button kept by name.
inline constexpr DialogId kFindBar{112};
inline constexpr ControlId kFindNext{1301};
inline constexpr ControlId kFindText{1302};
inline constexpr ControlId kFindPrevious{5002};
// These resources have no number; a Dialog made from such a name reports templateId() 0.
inline constexpr DialogName kZoomBox{"ZOOMBOX"};
inline constexpr ToolBarName kZypToolBar{"ZYPTOOLBAR"};
inline constexpr BitmapName kCopyX{"CopyX"};
inline constexpr TextName kGreeting{"Greeting"};
inline constexpr ControlId kToolPlace{1210};
inline constexpr ControlId kZoomSpin{1201};
inline constexpr ControlId kZoomField{1202};
inline constexpr ControlId kCopyTool{1401};
// A prompt has the number of its command: 1401 is also kCopyTool, and 5001 is also kCloseView.
inline constexpr TextId kCopyPrompt{1401};
inline constexpr TextId kClosePrompt{5001};
}  // namespace test_ids

// The tests' library, loaded once and made current.
inline ostrell::ui::ResourceLibrary& testLibrary() {
  // A function static is set up once, even with several threads. If the lambda throws, it stays
  // unset and the next call tries again.
  static std::unique_ptr<ostrell::ui::ResourceLibrary> lib = [] {
    std::string why;
    auto l = ostrell::ui::ResourceLibrary::load((ostrell::test::binDir().parent_path() / "tests/lang/testlang.so").string(),
                                                &why);
    if (!l) throw std::runtime_error(why);
    // Only the raw pointer is handed over; the static keeps the ownership until the program ends,
    // so the current library outlives the tests.
    if (!ostrell::ui::ResourceLibrary::setCurrent(l.get(), &why)) throw std::runtime_error(why);
    return l;
  }();
  return *lib;
}
