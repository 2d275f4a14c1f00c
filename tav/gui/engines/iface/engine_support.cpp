/*
 * Gives the document engines a common starting point and a common way to report trouble. An engine
 * takes the default table by value and overwrites the entries it supports, so its changes touch no
 * other engine's table. The letter lookup turns an option letter into a colour, and the loader
 * tries a library and, on failure, passes the path it works out to the message helper. Nothing
 * here keeps state between calls.
 */
#include "tav/gui/engines/iface/engine_support.h"

#include <filesystem>

#include "platform/os/install_dir.h"
#include "platform/os/product_name.h"
#include "tav/gui/env/message.h"

namespace docengine {

DocEngineTable unsupportedTable() {
  // The empty braces null every entry first, so one added to DocEngineTable but not set below
  // stays null instead of getting a stub.
  DocEngineTable t{};
  t.Open = Engine_ReturnZero;
  t.Close = Engine_DoNothing;
  t.Paint = Engine_DoNothing;
  t.Resize = Engine_DoNothing;
  t.GetPageCount = Engine_ReturnZero;
  t.GetCurrentPage = Engine_ReturnZero;
  t.GoToPage = Engine_DoNothing;
  t.IsFirstPage = Engine_ReturnZero;
  t.IsLastPage = Engine_ReturnZero;
  t.ScrollHorz = Engine_ReturnZero;
  t.ScrollVert = Engine_ReturnZero;
  t.IsHorzScrollRequired = Engine_ReturnZero;
  t.ScrollToRect = Engine_DoNothing;
  t.ConvertRect = Engine_ReturnZero;
  t.RotatePoint = Engine_DoNothing;
  t.FindText = Engine_ReturnZero;
  t.HighlightFound = Engine_DoNothing;
  t.FindFieldValues = Engine_ReturnZero;
  t.HasHighlight = Engine_ReturnZero;
  t.ClearHighlight = Engine_DoNothing;
  t.SetZoom = Engine_DoNothing;
  t.ZoomToRect = Engine_ReturnZero;
  t.SetRotation = Engine_DoNothing;
  t.HasSelection = Engine_ReturnZero;
  t.SetBackgroundColor = Engine_DoNothing;
  t.SetHeaderColor = Engine_DoNothing;
  t.SetSelectionColor = Engine_DoNothing;
  t.SetImageColor = Engine_DoNothing;
  t.SetImageIntensity = Engine_DoNothing;
  t.SetTextFidelity = Engine_DoNothing;
  t.SetGrayscale = Engine_DoNothing;
  t.SetOverstrike = Engine_DoNothing;
  t.SetContrastBrightness = Engine_DoNothing;
  t.GetCopyGroupCount = Engine_ReturnZero;
  t.SetCopyGroup = Engine_DoNothing;
  t.MouseDown = Engine_ReturnZero;
  t.MouseUp = Engine_DoNothing;
  t.MouseDoubleClick = Engine_ReturnZero;
  t.LinkAtPoint = Engine_ReturnZero;
  t.MouseMove = Engine_DoNothing;
  t.HotSpotAtPoint = Engine_ReturnZero;
  t.CopyText = Engine_DoNothing;
  t.CopyBitmap = Engine_DoNothing;
  t.ExtractPages = Engine_ReturnZero;
  t.RestorePortHandle = Engine_DoNothing;
  t.ReleasePortHandle = Engine_DoNothing;
  t.ApplyOptions = Engine_DoNothing;
  t.ApplyOptionsRefresh = Engine_DoNothing;
  t.GetPageIdentifiers = Engine_DoNothing;
  t.GetIndexPosition = Engine_ReturnZero;
  // The one entry set to null instead of a stub: it must be tested before it is called.
  t.PrintViaReader = nullptr;
  t.PrintPage = Engine_ReturnZero;
  t.SavePosition = Engine_DoNothing;
  t.RestorePosition = Engine_DoNothing;
  t.IsLandscape = Engine_ReturnZero;
  return t;
}

ostrell::gdi::Colour letterColour(char letter) {
  namespace gdi = ostrell::gdi;
  // The match is by case: 'R' gives red, but 'r' falls to the default and gives white.
  switch (letter) {
    case '0': return gdi::rgb(192, 192, 192);
    case 'B': return gdi::rgb(0, 0, 0);
    case 'G': return gdi::rgb(0, 255, 0);
    case 'L': return gdi::rgb(0, 0, 255);
    case 'R': return gdi::rgb(255, 0, 0);
    case 'Y': return gdi::rgb(255, 255, 0);
    default: return gdi::rgb(255, 255, 255);
  }
}

void showMessageWith(int textId, const char* insert) {
  GuiMsgArg arg = GuiArgText(insert);
  GuiMessageBox(textId, 0, &arg, 1);
}

std::optional<ostrell::os::Library> loadEngineLibrary(const std::string& name) {
  auto library = ostrell::os::Library::load(name);
  if (!library) {
    // A bare name is looked for in the install folder, a path in its own.
    const std::filesystem::path asked(name);
    // For "sub/abc" the folder is "sub" and only "abc" goes through platformFileName; for plain
    // "abc" the folder is installDir().
    const std::filesystem::path folder = asked.has_parent_path() ? asked.parent_path() : ostrell::os::installDir();
    // The temporary path string lives until this call returns, so the pointer handed on stays
    // valid while the box is made.
    showMessageWith(kMsgCannotLoadLibrary,
                    (folder / ostrell::os::platformFileName(asked.filename().string())).string());
  }
  // After a failure this is empty, with the user already told, so callers must test it before use.
  return library;
}

}  // namespace docengine
