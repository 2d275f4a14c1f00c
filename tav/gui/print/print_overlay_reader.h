// Reading a print overlay object: the server keeps the pictures printed
// under local prints as an object, and the client reads it as data only.
//
// An object is either a ZIP archive whose entries are pictures named by
// overlay name ("logo", or "logo.png", "logo.bmp", "logo.tif", "logo.tiff"),
// or one BMP, PNG or TIFF picture that serves every overlay name of its file.
// Nothing in the object is ever run: entry names are only compared, never
// joined to a path; sizes and picture dimensions are checked before anything
// is allocated for them.
//
// Threads: decode on one thread at a time (the image decoders' handler list
// is process-wide); a decoded picture is plain bytes any thread may read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The most an object file may hold, and one picture inside it.
inline constexpr size_t kGuiOverlayMostObjectBytes = size_t{64} << 20;
inline constexpr size_t kGuiOverlayMostPictureBytes = size_t{32} << 20;
// The largest picture: a side, and all its pixels (a letter page at 600 dpi fits).
inline constexpr int64_t kGuiOverlayMostSide = 20000;
inline constexpr int64_t kGuiOverlayMostPixels = int64_t{36} << 20;

// A decoded picture: 32-bit BGRX rows, width * 4 bytes each, opaque (a
// transparent pixel lies on white).
struct GuiOverlayPicture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> bgrx;
};

class GuiOverlayObject {
 public:
  // The object in the bytes; nullopt when they hold neither a readable ZIP
  // archive nor a picture of a known kind.
  static std::optional<GuiOverlayObject> open(std::vector<uint8_t> bytes);
  // The picture of that overlay name, decoded; nullopt when the archive has
  // no entry of that name or the picture is damaged or too large.
  std::optional<GuiOverlayPicture> picture(const std::string& name) const;
  bool isArchive() const { return archive_; }
  // The overlay names an archive's entries offer (none for one picture).
  const std::vector<std::string>& names() const { return names_; }

 private:
  std::vector<uint8_t> bytes_;
  bool archive_ = false;
  std::vector<std::string> names_;
  std::vector<std::string> entries_;  // entry names, in step with names_
};

// The whole file at path, when it is a regular file of at most
// kGuiOverlayMostObjectBytes; nullopt otherwise.
std::optional<std::vector<uint8_t>> GuiReadOverlayFile(const std::string& path);

// Decodes one picture (BMP, PNG or TIFF, told by its first bytes) within the
// limits above; nullopt for anything else.
std::optional<GuiOverlayPicture> GuiDecodeOverlayPicture(std::span<const uint8_t> data);
