// The settings a printer keeps between prints (orientation, copies, paper,
// resolution, and the target file of the print-to-file printer), as one
// record of bytes that the settings store holds and a print request copies,
// and the page geometry the engines lay their pages out on.
//
// The record is versioned and self-sized: reading checks every length
// against the bytes given and refuses what does not fit, so a damaged
// setting gives the defaults back rather than a wrong page.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gdi/device_context.h"

namespace ostrell {
class Registry;
}

namespace ostrell::print {

namespace Orientation {
inline constexpr int16_t Portrait = 1;
inline constexpr int16_t Landscape = 2;
}  // namespace Orientation

// Paper codes; Custom takes the width and length of the record.
namespace Paper {
inline constexpr int16_t Custom = 0;
inline constexpr int16_t Letter = 1;
inline constexpr int16_t Legal = 5;
inline constexpr int16_t A3 = 8;
inline constexpr int16_t A4 = 9;
}  // namespace Paper

inline constexpr int16_t kMostCopies = 999;
inline constexpr size_t kMostPrivateOwner = 64;
inline constexpr size_t kMostPrivateData = 64 * 1024;

struct PrinterSettings {
  int16_t orientation = Orientation::Portrait;
  int16_t copies = 1;
  int16_t paper = Paper::A4;
  int16_t paperWidth = 2100;   // tenths of a millimetre, portrait
  int16_t paperLength = 2970;  // tenths of a millimetre, portrait
  int16_t dotsPerInch = 300;
  std::string outputFile;  // the print-to-file printer's target; empty elsewhere
  // A block of bytes one program keeps with the printer's settings (the
  // settings of a destination it added), tagged with that program's name.
  std::string privateOwner;
  std::vector<uint8_t> privateData;

  // Width and length of the paper code (Custom: the record's own).
  void setPaper(int16_t code);

  // The private block when it is that program's; nothing for another's.
  std::optional<std::span<const uint8_t>> privateBlock(std::string_view program) const;
  // Makes the block that program's; false when the name or the bytes are too
  // long (nothing changes then).
  bool setPrivateBlock(std::string_view program, std::span<const uint8_t> bytes);

  std::vector<uint8_t> toBytes() const;
  // Nothing when the bytes are not a whole record of a known version, or a
  // value lies outside its range.
  static std::optional<PrinterSettings> fromBytes(std::span<const uint8_t> bytes);
  bool operator==(const PrinterSettings&) const = default;
};

// The settings-store key of a printer's record (a backslash in the name
// cannot start a sub-key).
std::string printerSettingsKey(std::string_view printer);
// The stored record, or the defaults when there is none or it is damaged.
PrinterSettings readPrinterSettings(const Registry& store, std::string_view printer);
// The same for one program: a private block another program left is dropped
// from what it gets (the record in the store keeps it until written over).
PrinterSettings readPrinterSettings(const Registry& store, std::string_view printer, std::string_view program);
bool writePrinterSettings(Registry& store, std::string_view printer, const PrinterSettings& settings);

// What a page of the printer is, in its dots: the whole sheet as the
// orientation turns it, the corner of the printable area on it, and the
// printable area's size. Margins the device cannot reach are in tenths of a
// millimetre (left, top, right, bottom of the portrait sheet).
struct PageGeometry {
  gdi::Size paper;
  gdi::Point offset;
  gdi::Size printable;
  gdi::Size dotsPerInch;
};
struct DeviceMargins {
  int left = 0, top = 0, right = 0, bottom = 0;
};
PageGeometry pageGeometry(const PrinterSettings& settings, DeviceMargins margins = {});

}  // namespace ostrell::print
