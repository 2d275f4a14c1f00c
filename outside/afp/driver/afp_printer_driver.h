// The AFP printer driver. It is a printer like any other, listed with the
// machine's printers once a program installs it into its printing, but its
// jobs print nothing: the pages drawn on it become one AFP resource, an
// overlay or a page segment, written to the file the job names.
//
// What the driver makes is chosen through its own part of the printer's
// settings record: the output mode and the margins that trim the sheet to
// the area wanted. The printed pages travel inside the resource as an
// object container; the margins become its area and the offset of its
// content, so the resource shows just the area inside them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/print/printer_settings.h"

namespace ostrell::afpdrv {

inline constexpr const char* kPrinterName = "AFP Printer";
inline constexpr const char* kPort = "AFP:";
// The tag of the driver's part in a settings record.
inline constexpr const char* kDriverName = "kvxafpdrv";

// Output modes as the driver's settings hold them; each system family has
// its own pair, and the driver takes both.
inline constexpr int16_t kModeOverlay = 142, kModePageSegment = 143;
inline constexpr int16_t kModeOverlayOld = 1551, kModePageSegmentOld = 1552;

// The driver's part: 10 bytes of its own, then five 16-bit fields (low byte
// first) at 10 to 19. Margins are hundredths of a millimetre, measured
// inwards from each edge of the sheet.
inline constexpr std::size_t kPrivateSize = 20;
struct DriverSettings {
  std::array<uint8_t, 10> head{};
  int16_t mode = kModeOverlay;
  int16_t left = 0, right = 0, top = 0, bottom = 0;

  bool overlay() const { return mode != kModePageSegment && mode != kModePageSegmentOld; }
  std::vector<uint8_t> toBytes() const;
  bool operator==(const DriverSettings&) const = default;
};

// The driver's part of a record; the driver's defaults when the record has
// none, another's, or one too short.
DriverSettings readDriverSettings(const print::PrinterSettings& settings);
void writeDriverSettings(print::PrinterSettings& settings, const DriverSettings& driver);
// A record as the driver hands it out: the one given with the driver's part
// filled in where it has none yet.
print::PrinterSettings driverProperties(print::PrinterSettings settings);

// Lists the driver among this process's printers (once); true when it is
// listed.
bool install();

// The resource a job makes: an overlay (with its page size) or a page
// segment named `name` (up to 8 characters, letters and digits, upper-case;
// others are left out), holding the job's pages (a PDF) in an object
// container trimmed by the margins to the area inside them.
std::vector<uint8_t> makeResource(const DriverSettings& driver, const print::PrinterSettings& settings,
                                  std::string_view name, std::span<const uint8_t> pages);
// The resource's name for a file: the letters and digits of its name before
// the extension, upper-case, up to 8.
std::string resourceName(std::string_view path);

}  // namespace ostrell::afpdrv
