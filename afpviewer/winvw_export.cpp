// The export of the current view through the AFP printer driver, and the
// output-file dialog export and extract share.
#include "afpviewer/winvw_export.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>

#include "afpviewer/winvw_app.h"
#include "afpviewer/winvw_document.h"
#include "afpviewer/winvw_ids.h"
#include "afpviewer/winvw_libraries.h"
#include "afpviewer/winvw_print.h"
#include "afpviewer/winvw_settings.h"
#include "afpviewer/winvw_view_state.h"
#include "outside/afp/driver/afp_printer_driver.h"
#include "platform/print/destinations.h"
#include "platform/print/printer_settings.h"
#include "platform/ui/file_dialog.h"
#include "platform/ui/resources.h"

namespace ui = ostrell::ui;
namespace print = ostrell::print;
namespace afpdrv = ostrell::afpdrv;

namespace {

constexpr std::size_t kExportPatternBuffer = 64;
// The driver counts paper in tenths and margins in hundredths of a millimetre.
constexpr int kExportTwipsPerInch = 1440, kExportUnitsPerInch = 720;

std::optional<std::vector<uint8_t>> gExportDevice;
std::string gLastExportFolder;

int exportMessage(int number, const std::string& insert = {}) {
  return ZekErrorMessage(WinvwDoc().mapper, WinvwViewWindow(), number, 0, insert.empty() ? nullptr : insert.c_str());
}

// A position of the page (page units, from the origin) on the exported
// sheet, in hundredths of a millimetre, and the paper's extent in the same.
// They are worked out whole and only the margins made of them are fitted
// into the driver's 16-bit fields: cut to 16 bits on the way, a position
// low on a long sheet came out wrong once the zoom divided it.
long long sheetMeasure(int d, int zoomFactor) {
  const long long unzoomed = static_cast<long long>(d) * 2540 / kExportUnitsPerInch;
  return unzoomed * 1000 / (zoomFactor != 0 ? zoomFactor : 1000);
}
long long paperMeasure(int twips) { return static_cast<long long>(twips) * 254 / 144; }
int16_t driverField(long long v) { return static_cast<int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX)); }
int16_t paperTenths(int twips) { return static_cast<int16_t>(static_cast<long long>(twips) * 254 / kExportTwipsPerInch); }

bool isAfpPrinter(const std::string& entry) { return !entry.empty() && entry.find("AFP") != std::string::npos; }

std::string withInsert(std::string text, const std::string& insert) {
  if (const auto at = text.find("%1"); at != std::string::npos) text.replace(at, 2, insert);
  return text;
}

}  // namespace

const std::optional<std::vector<uint8_t>>& WinvwExportDevice() { return gExportDevice; }

std::string WinvwFirstSettingFolder(const std::string& value) {
  return WinvwLocalPath(value.substr(0, value.find(';')), WinvwDoc().programFolder);
}

std::optional<std::string> WinvwChooseOutputFile(ui::FileDialogRequest request, int command, std::string& lastFolder) {
  request.kind = ui::FileDialogKind::Save;
  request.overwritePrompt = true;
  request.owner = WinvwViewWindow();
  if (!lastFolder.empty()) request.folder = lastFolder;
  std::optional<std::string> chosen;
  for (;;) {
    WinvwShowCommandHelp(command);
    chosen = ui::chooseFile(request);
    WinvwShowCommandHelp(0);
    if (!chosen) return std::nullopt;
    if (*chosen != WinvwDoc().pendingPath) break;
    exportMessage(KVX_MSG_OWN_FILE, *chosen);
  }
  const std::size_t slash = chosen->find_last_of('/');
  if (slash != std::string::npos) lastFolder = slash == 0 ? "/" : chosen->substr(0, slash);
  return chosen;
}

int WinvwPrepareExportDevice(int overlay) {
  // The stand-in driver lives in this process: it is listed from the first
  // export on, so that the printer set-up below can offer it.
  afpdrv::install();
  WinvwPrintRequest& r = WinvwPrintReq();
  if (!isAfpPrinter(r.printerName)) {
    WinvwPrinterSetupDialog(nullptr);
    if (!isAfpPrinter(r.printerName)) return 0;
  }
  const std::string separator = WinvwPrinterSeparator();
  const std::string name =
      separator.empty() ? r.printerName : r.printerName.substr(0, r.printerName.find(separator));
  if (!print::findPrinter(name)) return 0;

  print::PrinterSettings s = afpdrv::driverProperties(
      print::PrinterSettings::fromBytes(WinvwPrinterDefaults(name)).value_or(print::PrinterSettings{}));
  const WinvwViewState& v = WinvwView();
  const bool turned = v.presentation == kLandscape90 || v.presentation == kLandscape270;
  s.orientation = print::Orientation::Portrait;
  s.paper = print::Paper::Custom;
  s.paperLength = paperTenths(turned ? v.paperWidth : v.paperHeight);
  s.paperWidth = paperTenths(turned ? v.paperHeight : v.paperWidth);

  afpdrv::DriverSettings driver = afpdrv::readDriverSettings(s);
  driver.mode = overlay != 0 ? afpdrv::kModeOverlay : afpdrv::kModePageSegment;
  driver.left = driver.right = driver.top = driver.bottom = 0;
  if (v.hasSelectedArea()) {
    const int* a = v.selectedArea;
    const long long across = paperMeasure(turned ? v.paperHeight : v.paperWidth);
    const long long down = paperMeasure(turned ? v.paperWidth : v.paperHeight);
    driver.left = driverField(sheetMeasure(a[0] - v.originX, v.zoomFactor));
    driver.top = driverField(sheetMeasure(a[1] - v.originY, v.zoomFactor));
    driver.right = driverField(std::max(0LL, across - sheetMeasure(a[2] - v.originX, v.zoomFactor)));
    driver.bottom = driverField(std::max(0LL, down - sheetMeasure(a[3] - v.originY, v.zoomFactor)));
  }
  afpdrv::writeDriverSettings(s, driver);
  gExportDevice = s.toBytes();
  return 1;
}

void WinvwExportCommand(int overlay) {
  if (WinvwPrepareExportDevice(overlay) == 0) {
    exportMessage(KVX_MSG_NO_AFP_DRIVER);
    return;
  }
  const std::string pattern = overlay != 0 ? WinvwSettingString("Preferences", "ExportExt", "*.oly", kExportPatternBuffer)
                                           : WinvwSettingString("Preferences", "PageSegExt", "*.psg", kExportPatternBuffer);
  ui::FileDialogRequest request;
  request.title = ui::loadText(overlay != 0 ? 2105 : 2114);
  // The resource's own kind comes first, so that it is the one offered.
  request.filter = withInsert(ui::loadText(overlay != 0 ? 2112 : 2113), pattern) + "|" + pattern + "|" +
                   ui::loadText(2111) + "|*";
  request.folder = WinvwFirstSettingFolder(WinvwSettingString("Preferences", "ResourceDataPath", "\\RESOURCE"));
  const int command = overlay != 0 ? winvw::kCmdExport : winvw::kCmdExportP;
  const std::optional<std::string> chosen = WinvwChooseOutputFile(request, command, gLastExportFolder);
  if (!chosen) return;
  WinvwPrintPages(WinvwFrameWindow(), chosen->c_str());
  WinvwUiNow().repaint();
}
