// The print dialog's view of this machine's printers: the print layer's
// printers (CUPS and the file printer), their stored settings records, the
// printable size of their paper, and the printer's own settings dialog (the
// print layer's).
// Hooks a test has set are kept.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/print/destinations.h"
#include "platform/print/printer_dialog.h"
#include "platform/print/printer_settings.h"
#include "platform/registry/registry.h"
#include "tav/gui/print/print_dialog.h"

namespace print = ostrell::print;

bool GuiPrinterPropertiesDialog(wxWindow* parent, const std::string& printer, std::vector<uint8_t>& settings,
                                int* copies) {
  return print::printerSettingsDialog(parent, printer, settings, copies);
}

void GuiConnectPrintLayer() {
  GuiPrintDialogHooksTable& h = GuiPrintDialogHooks();
  if (!h.listPrinters) {
    h.listPrinters = [] {
      std::vector<GuiLocalPrinter> rows;
      for (const print::PrinterInfo& p : print::listPrinters()) rows.push_back({p.name, p.driver, p.port});
      return rows;
    };
  }
  if (!h.defaultPrinter) h.defaultPrinter = [] { return print::defaultPrinter().name; };
  if (!h.printerSettings) {
    h.printerSettings = [](const std::string& printer) {
      ostrell::Registry store(ostrell::Hive::User);
      return print::readPrinterSettings(store, printer).toBytes();
    };
  }
  if (!h.paperSize) {
    h.paperSize = [](const std::string& printer,
                     const std::vector<uint8_t>& bytes) -> std::optional<std::pair<double, double>> {
      const print::PrinterSettings settings = print::PrinterSettings::fromBytes(bytes).value_or(print::PrinterSettings{});
      print::DeviceMargins margins;
      if (std::optional<print::PrinterInfo> p = print::findPrinter(printer)) margins = p->margins;
      const print::PageGeometry g = print::pageGeometry(settings, margins);
      if (g.dotsPerInch.cx <= 0 || g.dotsPerInch.cy <= 0) return std::nullopt;
      return std::pair{static_cast<double>(g.printable.cx) / g.dotsPerInch.cx,
                       static_cast<double>(g.printable.cy) / g.dotsPerInch.cy};
    };
  }
  if (!h.printerProperties) h.printerProperties = GuiPrinterPropertiesDialog;
}
