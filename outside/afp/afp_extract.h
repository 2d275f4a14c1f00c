// Writing pages of a document into a new AFP file that opens on its own: an
// inline resource group with the overlays, page segments, fonts, code pages
// and form definition the pages use, then the pages inside their named page
// groups (with the groups' index tags), inside a document.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <span>
#include <vector>

#include "outside/afp/afp_document.h"

namespace ostrell::afp {

// Where extracted bytes go.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

class VectorSink final : public Sink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override {
    data.insert(data.end(), bytes.begin(), bytes.end());
    return true;
  }
  std::vector<std::uint8_t> data;
};

// Appends to a stdio stream the caller opened (and closes).
class StdioSink final : public Sink {
 public:
  explicit StdioSink(std::FILE* file) : file_(file) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
  }

 private:
  std::FILE* file_;
};

// Collects pages one call at a time (so several calls can make one extraction)
// and writes the whole document at finish(). Pages keep the order they were added.
class Extractor {
 public:
  explicit Extractor(Document& doc) : doc_(doc) {}
  Status addPage(std::size_t page);
  std::size_t pageCount() const { return pages_.size(); }
  Status finish(Sink& out);

 private:
  Document& doc_;
  std::vector<std::size_t> pages_;
};

struct PageRange {
  std::size_t first = 0, last = 0;  // 0-based, inclusive
};

// Extracts the ranges in order into a new file at `path` (created or replaced).
Status extractPages(Document& doc, std::span<const PageRange> ranges, const std::filesystem::path& path);

}  // namespace ostrell::afp
