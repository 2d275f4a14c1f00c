// The PDF toolkit of the indexing library: the few operations the tools need
// (open with a password, page count, permissions, page box, rotation, the
// words of a page with their boxes, and a new PDF holding a range of pages).
//
// Reading goes through poppler, page copying through qpdf. Nothing here
// throws: every operation answers its result or a ToolkitError, which holds
// one of the codes below and a readable text. Nothing here touches the
// process environment or reads a folder from it. Printing to PostScript goes
// through poppler's cairo side onto a cairo PostScript surface.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ostrell::pdf {

enum class ToolkitCode : int32_t {
  None = 0,
  OpenFailed = 1,     // the file cannot be read as a PDF
  Locked = 2,         // protected, and the password does not open it
  BadPage = 3,        // a page number outside the document
  NoMemory = 4,
  SaveFailed = 5,     // a new document could not be made or written
  Internal = 6,       // the underlying library failed in another way
  Damaged = 7,        // pages cannot be copied as the reader read them
};

struct ToolkitError {
  ToolkitCode code = ToolkitCode::None;
  std::string text;
  explicit operator bool() const { return code != ToolkitCode::None; }
};

// A point in the page's user space: points, origin bottom-left, v upwards.
struct PdfPoint {
  float h = 0;
  float v = 0;
};

// The box of a word as four corners in user space. The box is upright in the
// page's own (unrotated) space whatever the page's rotation, so top-left is
// the corner with the smallest h and the largest v.
struct PdfQuad {
  PdfPoint topLeft, topRight, bottomLeft, bottomRight;
};

struct PdfWord {
  std::string text;  // UTF-8
  PdfQuad quad;
};

struct PdfPageInfo {
  double left = 0, bottom = 0, right = 0, top = 0;  // the crop box in user space, points
  int rotation = 0;                                 // 0, 90, 180 or 270
};

// Permission bits, as the tools test them.
enum : uint32_t { kPdfPermitPrint = 4 };

class PdfDocument {
 public:
  // Opens the file. A protected file is opened with the password; a damaged
  // one is repaired where the reader can. Answers nothing with the reason in
  // `error` when the file cannot be opened.
  static std::unique_ptr<PdfDocument> open(const std::string& path, const std::string& password,
                                           ToolkitError& error) noexcept;
  ~PdfDocument();
  PdfDocument(const PdfDocument&) = delete;
  PdfDocument& operator=(const PdfDocument&) = delete;

  int pageCount() const noexcept;
  uint32_t permissions() const noexcept;
  // The page box and rotation of page `page` (0-based).
  std::optional<PdfPageInfo> pageInfo(int page, ToolkitError& error) const noexcept;
  // The words of page `page` in reading order, each with its box.
  bool words(int page, std::vector<PdfWord>& out, ToolkitError& error) const noexcept;
  // A new PDF holding pages first..last (0-based, inclusive) of this one, as
  // the bytes of a whole file. Nothing is written to disk.
  //
  // Reading and copying go through two libraries, which repair a damaged
  // file each in its own way, so the copy is checked before it is answered:
  // every page must come over whole (the copy side writes it without a
  // complaint) and hold the words the reader reads from the same page of
  // this document. Otherwise nothing, with code Damaged and the page named.
  // The copy side's warnings about the damage it repaired in this document
  // on the way (since the last call) go to `repairs` when given.
  std::optional<std::string> extractPages(int first, int last, ToolkitError& error,
                                          std::vector<std::string>* repairs = nullptr) const noexcept;
  // Prints pages first..last (0-based, inclusive) as PostScript at full
  // scale, each page in its own size and turned as the page says, into the
  // file at `outputPath`. `pageDone` is called after each page. The pages go
  // to a new file beside the output that takes the output's name only when
  // every page was written, so a failed print leaves whatever was at
  // `outputPath` untouched and no partial file behind.
  bool printPostScript(int first, int last, const std::string& outputPath, const std::function<void()>& pageDone,
                       ToolkitError& error) const noexcept;

 private:
  struct Impl;
  explicit PdfDocument(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What the tools print in their version lines.
struct ToolkitInfo {
  std::string product;
  int versionMajor = 0;
  int versionMinor = 0;
  int canEdit = 0;
  int wordFinderVersion = 0;
};
ToolkitInfo toolkitInfo() noexcept;

// Every tool run starts the toolkit before its first document and stops it
// after its last. Starting answers the reason when the toolkit cannot serve.
ToolkitError startToolkit() noexcept;
void stopToolkit() noexcept;
// Tests make the next starts fail with the error given (code None: start
// normally again).
void setToolkitStartFailure(ToolkitError failure);

}  // namespace ostrell::pdf
