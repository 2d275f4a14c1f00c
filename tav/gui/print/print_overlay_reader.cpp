// The overlay object read as data: ZIP entries found by name, pictures
// decoded after their dimensions were checked from their own headers.
#include "tav/gui/print/print_overlay_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include <algorithm>
#include <cctype>
#include <memory>

namespace {

// Turns the bytes of an overlay object into BGRX pictures. GuiReadOverlayFile loads a file whole,
// and GuiOverlayObject::open tells its kind from the first bytes, lists an archive's entry names
// and keeps the bytes still encoded. picture() then finds an entry, unpacks it and hands it to
// GuiDecodeOverlayPicture, which checks the header's dimensions before wxImage decodes. No decoded
// picture is kept, so each picture() call repeats the work. Failures come back as nullopt without
// a reason.
enum class Kind { None, Png, Bmp, Tiff, Zip };

// std::equal reads as many bytes of d as sig has, so the size test must come first; input that is
// too short matches no kind.
bool startsWith(std::span<const uint8_t> d, std::initializer_list<uint8_t> sig) {
  if (d.size() < sig.size()) return false;
  return std::equal(sig.begin(), sig.end(), d.begin());
}

Kind kindOf(std::span<const uint8_t> d) {
  if (startsWith(d, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return Kind::Png;
  if (startsWith(d, {'B', 'M'})) return Kind::Bmp;
  if (startsWith(d, {'I', 'I', 42, 0}) || startsWith(d, {'M', 'M', 0, 42})) return Kind::Tiff;
  // The second signature is the end record, with which a ZIP without entries begins.
  if (startsWith(d, {'P', 'K', 3, 4}) || startsWith(d, {'P', 'K', 5, 6})) return Kind::Zip;
  return Kind::None;
}

// The byte readers check no bounds: the caller must have made sure that the bytes from `at` on
// exist. Widening before the shift keeps a high byte of 0x80 or more out of an int's sign bit.
uint32_t be32(std::span<const uint8_t> d, size_t at) {
  return (uint32_t{d[at]} << 24) | (uint32_t{d[at + 1]} << 16) | (uint32_t{d[at + 2]} << 8) | d[at + 3];
}
uint32_t le32(std::span<const uint8_t> d, size_t at) {
  return (uint32_t{d[at + 3]} << 24) | (uint32_t{d[at + 2]} << 16) | (uint32_t{d[at + 1]} << 8) | d[at];
}
uint16_t le16(std::span<const uint8_t> d, size_t at) { return static_cast<uint16_t>(d[at] | (d[at + 1] << 8)); }

// 64-bit, so that an unsigned 32-bit side from a header stays positive and meets the limit instead
// of turning negative.
struct Dimensions {
  int64_t width = 0, height = 0;
};

// Dimensions from the picture's own header, so that a picture too large is
// refused before a decoder allocates for it.
std::optional<Dimensions> dimensionsOf(Kind kind, std::span<const uint8_t> d) {
  Dimensions dim;
  switch (kind) {
    case Kind::Png:
      // The 8 signature bytes and a 4-byte chunk length come before "IHDR"; width and height
      // follow at 16 and 20, hence 24 bytes.
      if (d.size() < 24 || !std::equal(d.begin() + 12, d.begin() + 16, "IHDR")) return std::nullopt;
      dim = {be32(d, 16), be32(d, 20)};
      break;
    case Kind::Bmp: {
      if (d.size() < 26) return std::nullopt;
      const uint32_t header = le32(d, 14);
      // The header's own length tells its layout: the 12-byte one holds 16-bit sides, the longer
      // ones signed 32-bit sides.
      if (header == 12) {
        dim = {le16(d, 18), le16(d, 20)};
      } else {
        const auto w = static_cast<int32_t>(le32(d, 18));
        const auto h = static_cast<int32_t>(le32(d, 22));
        // A negative height marks rows stored top down. It is widened before the sign changes
        // because the negated lowest int32 does not fit an int32. A negative width is left as it
        // is and refused below.
        dim = {w, h < 0 ? -static_cast<int64_t>(h) : h};
      }
      break;
    }
    case Kind::Tiff: {
      if (d.size() < 8) return std::nullopt;
      const bool big = d[0] == 'M';
      auto u16 = [&](size_t at) -> uint32_t { return big ? (d[at] << 8) | d[at + 1] : le16(d, at); };
      auto u32 = [&](size_t at) -> uint32_t { return big ? be32(d, at) : le32(d, at); };
      const size_t ifd = u32(4);
      // Subtracting from the size, rather than adding to the offset, keeps a huge offset from
      // wrapping past the test.
      if (ifd > d.size() || d.size() - ifd < 2) return std::nullopt;
      const size_t count = u16(ifd);
      // An entry takes 12 bytes after the 2-byte count: with 30 bytes left there is room for 2, so
      // a count of 3 is refused. The loop below relies on this for its reads.
      if ((d.size() - ifd - 2) / 12 < count) return std::nullopt;
      for (size_t i = 0; i < count; ++i) {
        const size_t at = ifd + 2 + i * 12;
        const uint32_t tag = u16(at), type = u16(at + 2);
        // Type 3 is a 16-bit value at the front of the 4-byte field, so it must be read as 16 bits
        // or a big-endian file would give it shifted. Another type yields -1, which the limits
        // refuse when it stands for a side.
        const int64_t value = type == 3 ? u16(at + 8) : type == 4 ? u32(at + 8) : -1;
        if (tag == 256) dim.width = value;
        if (tag == 257) dim.height = value;
      }
      break;
    }
    default: return std::nullopt;
  }
  // A side whose tag was not found is still 0 and is refused here. Both limits count: 20000 x 1800
  // is 36,000,000 pixels and passes, 20000 x 1900 is 38,000,000 and exceeds 37,748,736.
  if (dim.width <= 0 || dim.height <= 0 || dim.width > kGuiOverlayMostSide || dim.height > kGuiOverlayMostSide ||
      dim.width * dim.height > kGuiOverlayMostPixels)
    return std::nullopt;
  return dim;
}

void ensureHandlers() {
  // wxImage's handler list takes ownership of the handler; looking first keeps repeated calls from
  // adding duplicates.
  if (wxImage::FindHandler(wxBITMAP_TYPE_BMP) == nullptr) wxImage::AddHandler(new wxBMPHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_PNG) == nullptr) wxImage::AddHandler(new wxPNGHandler);
  if (wxImage::FindHandler(wxBITMAP_TYPE_TIFF) == nullptr) wxImage::AddHandler(new wxTIFFHandler);
}

bool isPictureSuffix(std::string suffix) {
  // By ASCII's rule: a Turkish locale keeps "TIF" from becoming "tif".
  for (char& c : suffix) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  return suffix == "png" || suffix == "bmp" || suffix == "tif" || suffix == "tiff";
}

// The overlay name an entry offers: its name without a picture suffix. Empty
// for a folder, a name with a path in it or a name that is not plain text.
std::string overlayNameOf(const std::string& entry) {
  if (entry.empty() || entry == "." || entry == "..") return {};
  // Read as unsigned, the bytes of a UTF-8 name from 0x80 up pass; as signed chars they would
  // count as below 0x20.
  for (unsigned char c : entry)
    if (c == '/' || c == '\\' || c < 0x20) return {};
  const size_t dot = entry.rfind('.');
  // "logo.png" gives "logo", while "logo.v2" stays whole, and so does ".png", whose dot is at 0
  // and would leave an empty name.
  if (dot != std::string::npos && dot > 0 && isPictureSuffix(entry.substr(dot + 1))) return entry.substr(0, dot);
  return entry;
}

}  // namespace

std::optional<GuiOverlayPicture> GuiDecodeOverlayPicture(std::span<const uint8_t> data) {
  const Kind kind = kindOf(data);
  // A ZIP is refused here too, so an archive inside an archive is not opened.
  if (kind == Kind::None || kind == Kind::Zip || data.size() > kGuiOverlayMostPictureBytes) return std::nullopt;
  const std::optional<Dimensions> dim = dimensionsOf(kind, data);
  if (!dim) return std::nullopt;
  ensureHandlers();
  const wxBitmapType type = kind == Kind::Png ? wxBITMAP_TYPE_PNG : kind == Kind::Bmp ? wxBITMAP_TYPE_BMP
                                                                                       : wxBITMAP_TYPE_TIFF;
  wxImage image;
  {
    // A damaged picture is refused with the caller's message, not the decoder's.
    wxLogNull quiet;
    wxMemoryInputStream in(data.data(), data.size());
    if (!image.LoadFile(in, type) || !image.IsOk()) return std::nullopt;
  }
  // The decoder's dimensions, not the header's, size the buffer and the loop below, so the limits
  // are applied to them again.
  const int64_t w = image.GetWidth(), h = image.GetHeight();
  if (w <= 0 || h <= 0 || w > kGuiOverlayMostSide || h > kGuiOverlayMostSide || w * h > kGuiOverlayMostPixels)
    return std::nullopt;
  GuiOverlayPicture picture;
  picture.width = static_cast<int>(w);
  picture.height = static_cast<int>(h);
  picture.bgrx.resize(static_cast<size_t>(w * h * 4));
  const unsigned char* rgb = image.GetData();
  const unsigned char* alpha = image.HasAlpha() ? image.GetAlpha() : nullptr;
  for (size_t i = 0, n = static_cast<size_t>(w * h); i < n; ++i) {
    const unsigned a = alpha != nullptr ? alpha[i] : 255;
    for (int c = 0; c < 3; ++c) {
      const unsigned v = rgb[i * 3 + static_cast<size_t>(2 - c)];
      // Blends over white: black at alpha 128 gives 255 * 127 / 255 = 127, alpha 0 gives 255, and
      // alpha 255 leaves v unchanged. The index 2 - c above turns RGB into BGR.
      picture.bgrx[i * 4 + static_cast<size_t>(c)] = static_cast<uint8_t>((v * a + 255 * (255 - a)) / 255);
    }
    picture.bgrx[i * 4 + 3] = 255;
  }
  return picture;
}

std::optional<GuiOverlayObject> GuiOverlayObject::open(std::vector<uint8_t> bytes) {
  if (bytes.size() > kGuiOverlayMostObjectBytes) return std::nullopt;
  const Kind kind = kindOf(bytes);
  if (kind == Kind::None) return std::nullopt;
  GuiOverlayObject object;
  if (kind != Kind::Zip) {
    // One picture: its header must hold, the pixels are decoded on first use.
    if (!dimensionsOf(kind, bytes)) return std::nullopt;
    object.bytes_ = std::move(bytes);
    return object;
  }
  object.archive_ = true;
  {
    wxLogNull quiet;
    wxMemoryInputStream in(bytes.data(), bytes.size());
    wxZipInputStream zip(in);
    if (!zip.IsOk()) return std::nullopt;
    // GetNextEntry hands over ownership of the entry. It answers null at the end and on an error
    // alike, so the stream's error is checked after the loop.
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry())) {
      if (entry->IsDir()) continue;
      const std::string name = entry->GetName(wxPATH_UNIX).utf8_string();
      const std::string overlay = overlayNameOf(name);
      if (overlay.empty()) continue;
      // Both lists must grow together, since picture() carries an index from one to the other.
      // "logo.png" and "logo.bmp" both offer "logo"; the earlier one answers to it.
      object.entries_.push_back(name);
      object.names_.push_back(overlay);
    }
    if (zip.GetLastError() == wxSTREAM_READ_ERROR) return std::nullopt;
  }
  // The memory stream reads these bytes in place without a copy, so they are moved only after it
  // is gone.
  object.bytes_ = std::move(bytes);
  return object;
}

std::optional<GuiOverlayPicture> GuiOverlayObject::picture(const std::string& name) const {
  if (!archive_) return GuiDecodeOverlayPicture(bytes_);
  // Exact names first: "logo.png" may be asked for as it stands.
  auto at = std::find(entries_.begin(), entries_.end(), name);
  if (at == entries_.end()) {
    auto byName = std::find(names_.begin(), names_.end(), name);
    if (byName == names_.end()) return std::nullopt;
    // With entries "a.bmp" and "logo.png", "logo" is found at names_[1] and so leads to
    // entries_[1].
    at = entries_.begin() + (byName - names_.begin());
  }
  const std::string& wanted = *at;
  std::vector<uint8_t> data;
  {
    wxLogNull quiet;
    wxMemoryInputStream in(bytes_.data(), bytes_.size());
    wxZipInputStream zip(in);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry; entry.reset(zip.GetNextEntry())) {
      if (entry->IsDir() || entry->GetName(wxPATH_UNIX).utf8_string() != wanted) continue;
      // The size is negative when the archive gives it only after the data; the comparison after
      // reading is then skipped.
      const wxFileOffset declared = entry->GetSize();
      if (declared > static_cast<wxFileOffset>(kGuiOverlayMostPictureBytes)) return std::nullopt;
      // The declared size is not trusted: reading stops one byte past the limit.
      uint8_t block[65536];
      while (!zip.Eof()) {
        zip.Read(block, sizeof block);
        const size_t got = zip.LastRead();
        // An error also reads nothing, so the loop ends here for both and the check below tells
        // them apart.
        if (got == 0) break;
        if (data.size() + got > kGuiOverlayMostPictureBytes) return std::nullopt;
        data.insert(data.end(), block, block + got);
      }
      // Reading up to the entry's end sets the EOF state, so that one counts as success.
      if (zip.GetLastError() != wxSTREAM_NO_ERROR && zip.GetLastError() != wxSTREAM_EOF) return std::nullopt;
      if (declared >= 0 && static_cast<size_t>(declared) != data.size()) return std::nullopt;
      return GuiDecodeOverlayPicture(data);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> GuiReadOverlayFile(const std::string& path) {
  // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<std::vector<uint8_t>> out;
  // Asking the open descriptor rather than the path ties the answer to the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kGuiOverlayMostObjectBytes) {
    std::vector<uint8_t> bytes(static_cast<size_t>(st.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      // One read may return less than asked, hence the loop.
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    // A file that shrank or failed to read leaves done short and yields nullopt. An empty file
    // yields an empty vector, which open() refuses as no known kind.
    if (done == bytes.size()) out = std::move(bytes);
  }
  ::close(fd);
  return out;
}
