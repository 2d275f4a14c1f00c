// Print overlays of local prints: the overlays the documents' applications
// name, the chooser (template 158), the overlay object fetched once per file
// into an I file, and the picture stretched over every printed page.
//
// The object is read as data only (gui_print_overlay_reader.h): a ZIP of
// pictures named by overlay name, or one picture for every name of its file.
//
// Ownership: the caches below are the process's until GuiFreePrintOverlays
// (logoff and the client's close), which deletes the I files and frees the
// pictures. A queued job's request points at its PrintOverlay; an overlay a
// queued job still uses is kept past the free until no job uses it.
// Threads: everything here runs on the GUI thread, except the drawing hook,
// which the print worker calls on a picture no one changes any more.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/resource_ids.h"
#include "tav/cs/api/qvrcs.h"
#include "tav/gui/engines/iface/print_request.h"
#include "tav/gui/print/print_hits.h"
#include "tav/gui/print/print_overlay_reader.h"

class wxWindow;
class CQvrView;
namespace ostrell::gdi {
class Bitmap;
class DeviceContext;
}  // namespace ostrell::gdi

namespace gui_ids {
inline constexpr ostrell::ui::OptionalDialogId kDialogOverlay{158};
inline constexpr ostrell::ui::ControlId kControlOverlayList{441};
inline constexpr ostrell::ui::TextId kTextOverlayWait{9201};
inline constexpr ostrell::ui::TextId kTextOverlayNotLoaded{10043};
inline constexpr ostrell::ui::TextId kTextOverlayFileNotMade{10058};
inline constexpr ostrell::ui::TextId kTextOverlayFileNotWritten{10032};
inline constexpr ostrell::ui::TextId kTextOverlaysDiffer{10113};
}  // namespace gui_ids

// One overlay object of the server, by its name; its I file once fetched and
// its contents once read.
struct PrintOverlayFile {
  std::string fileName;
  std::string localPath;  // empty until fetched
  std::optional<GuiOverlayObject> object;  // none until read
};

struct PrintOverlay {
  std::string name;
  std::unique_ptr<ostrell::gdi::Bitmap> bitmap;  // none until first used
  PrintOverlayFile* file = nullptr;
  ~PrintOverlay();
};

// The overlays of one application, sorted by file name, then overlay name.
struct PrintOverlayApp {
  int32_t appGroupId = 0;
  int32_t appId = 0;
  std::vector<PrintOverlay*> overlays;
};

// One document of a print, as the overlay step sees it.
struct GuiOverlayDoc {
  bool isHit = false;
  void* hitOrDoc = nullptr;  // QvrHit* or QvrOpenDoc*
  int32_t appGroupId = 0;
  int32_t appId = 0;
};

// The callback handed to QvrCs_EnumPrintOverlays: adds (name, file) to the
// application being filled; takes over both texts (free()).
extern "C" void GuiPrintAddOverlay(char* name, char* file);

// The overlay step of a local print over these documents (hits in selection
// order, or the one open document). Answers false when the print stops (a
// message was shown, or the chooser was cancelled); *chosen is the overlay to
// record in the request, or null.
bool GuiChooseOverlay(wxWindow* parent, const std::vector<GuiOverlayDoc>& docs, PrintOverlay** chosen);
// The same from the print dialog's view or list of hits; only when the
// resource library holds template 158.
bool GuiChooseOverlayFor(wxWindow* parent, CQvrView* view, GuiPrintHitSource* hits, PrintOverlay** chosen);

// Stretches the overlay's picture over (0, 0, width, height) of the printer.
void GuiDrawPrintOverlay(PrintOverlay* overlay, ostrell::gdi::DeviceContext* printer, int32_t width, int32_t height);

// Deletes the I files, frees the pictures and every record (logoff, close).
void GuiFreePrintOverlays();

// What the caches hold now (for tests).
const std::vector<std::unique_ptr<PrintOverlayFile>>& GuiPrintOverlayFiles();
const std::vector<PrintOverlayApp>& GuiPrintOverlayApps();

struct GuiPrintOverlayHooksTable {
  // Fetches the named object, handing its bytes to write (false stops).
  // Unset: QvrCs_RetrieveObject on the logon's session.
  std::function<QvrResult(const std::string& objectName, const std::function<bool(const void*, uint32_t)>& write)>
      fetchObject;
};
GuiPrintOverlayHooksTable& GuiPrintOverlayHooks();

// Puts the chooser into the print dialog, the drawing into the print worker
// and the free into logoff (keeping what those hooks held).
void GuiInstallPrintOverlays();
