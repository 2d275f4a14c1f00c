// An open AFP (MO:DCA) document: one streaming scan gives the page table,
// page names and sizes, named page groups with their index tags, the inline
// resources and the copy groups of the form definition; pages are then read
// one at a time into the presentation model of afp_page.h.
//
// Ownership: the document owns its port and its inline-resource table; the
// resource provider and nothing else is borrowed (it must outlive the document).
// Errors are values: open() answers null with the reason in `status`; a
// document that breaks off part-way opens with the pages read so far and says
// so in diagnostics().
// Threads: a document serves one thread at a time; different documents may be
// used on different threads (the code-page tables and font faces they share
// are guarded).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outside/afp/afp_page.h"
#include "outside/afp/afp_port.h"

namespace ostrell::afp {

struct Status {
  enum class Code { Ok, NotAfp, Truncated, ReadError, BadArgument, NotFound, WriteError, NoPort };
  Code code = Code::Ok;
  std::string message;
  bool ok() const { return code == Code::Ok; }
  static Status error(Code c, std::string m) { return Status{c, std::move(m)}; }
};

struct PageInfo {
  std::uint64_t offset = 0;  // framing offset of the page's BPG
  std::uint64_t end = 0;     // just past its EPG
  std::string name;          // page name, UTF-8, trailing blanks removed
  std::int32_t widthTwips = 0, heightTwips = 0;  // page size in 1/1440 inch; 0 when unknown
  std::int32_t group = -1;   // innermost named page group, index into pageGroups()
};

struct IndexTag {
  std::string name, value;
};

struct PageGroup {
  std::string name;
  std::int32_t parent = -1;  // enclosing group
  int level = 0;             // nesting depth, 0 for a top-level group
  std::int32_t firstPage = -1, lastPage = -1;  // 0-based; -1 when the group holds no page
  std::vector<IndexTag> tags;
  std::uint64_t offset = 0;  // framing offset of its BNG
};

// The index as the navigator shows it: attributes (tag names) in the order first
// met, each with its values in document order and the pages each value marks.
struct IndexValue {
  std::string value;
  int level = 0;
  std::vector<std::int32_t> pages;  // 0-based, ascending
};
struct IndexAttribute {
  std::string name;
  std::vector<IndexValue> values;
};

// An inline resource (from a resource group of the document or of the
// separate resource-group file), kept by position, never by content.
struct ResourceEntry {
  std::uint32_t beginId = 0;  // BMO, BPS, BFM, BCF, BCP, BFN, BOC
  std::string name;
  std::string fullName;  // a longer name the resource group gives it (a data-object font's full name)
  std::string resourceName;  // the name of its Begin Resource, which references may use instead
  int objectType = 0;    // object containers: the registered object type, 0 unknown
  std::uint64_t offset = 0, end = 0;  // the object's own Begin .. End fields
  int source = 0;                     // 0 the document, 1 the resource-group file
};

struct OpenOptions {
  ResourceProvider* resources = nullptr;  // borrowed; overlays, segments, fonts, form definitions
  std::string formDefinition;             // a separate form definition, by resource name
  std::unique_ptr<Port> resourceGroup;    // a separate resource-group file
  int defaultCodePage = 500;              // text whose font names no code page
  // Shown for code points that have no printable character (controls, unmapped).
  char32_t undefinedCharacter = U' ';
  // Called after each page the scan finds, with the pages found so far; answering
  // false stops the scan there (the document then opens with those pages and
  // says so in scanStopped()). Lets a viewer show progress and offer a stop.
  std::function<bool(std::size_t pages)> progress;
};

class Document {
 public:
  static std::unique_ptr<Document> open(std::unique_ptr<Port> port, OpenOptions options, Status* status);
  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  std::size_t pageCount() const { return pages_.size(); }
  const PageInfo& page(std::size_t n) const { return pages_.at(n); }
  const std::vector<PageInfo>& pages() const { return pages_; }
  const std::vector<PageGroup>& pageGroups() const { return groups_; }
  const std::vector<IndexAttribute>& index() const { return index_; }
  bool hasIndex() const { return !index_.empty(); }
  // Copy groups (medium maps) of the form definition in effect; at least 1.
  int copyGroupCount() const { return copyGroups_.empty() ? 1 : static_cast<int>(copyGroups_.size()); }
  const std::vector<ResourceEntry>& resources() const { return resources_; }
  std::string documentName() const { return documentName_; }

  // The page carrying the occurrence-th (from 0) value `value` of attribute
  // `attribute` (leading blanks of the value are ignored); -1 when none.
  std::int32_t findIndexPage(std::string_view attribute, std::string_view value, int occurrence = 0) const;
  // The first page of that name; -1 when none.
  std::int32_t findPageByName(std::string_view name) const;

  // Reads page n (0-based) for copy group `copyGroup` (1-based; a copy group
  // beyond the count falls back to 1), merging in its overlays and segments.
  Status loadPage(std::size_t n, Page& out, int copyGroup = 1);

  // The character shown for code points without a printable one, from the next loadPage on.
  void setUndefinedCharacter(char32_t c) { undefinedCharacter_ = c; }
  char32_t undefinedCharacter() const { return undefinedCharacter_; }

  // Warnings of the scan (skipped bytes, unknown framing, a truncated end).
  const std::vector<std::string>& diagnostics() const { return diagnostics_; }
  bool truncated() const { return truncated_; }
  bool scanStopped() const { return scanStopped_; }

  // The port can be given back while the document is idle (another segment of a
  // large document is loaded) and restored later; reading without a port fails.
  std::unique_ptr<Port> releasePort();
  void restorePort(std::unique_ptr<Port> port);
  Port* port() { return port_.get(); }
  Port* resourceGroupPort() { return resourceGroup_.get(); }

  // Raw access for extraction: the document's BDT field bytes (empty when it has none).
  const std::vector<std::uint8_t>& beginDocument() const { return bdt_; }
  ResourceProvider* resourceProvider() const { return provider_; }
  const std::string& formDefinitionName() const { return formDefName_; }
  const ResourceEntry* findResource(std::uint32_t beginId, std::string_view name) const;
  // An object container by its name or full name (case is not significant in full names).
  const ResourceEntry* findObject(std::string_view name) const;

  struct CopyGroup {
    std::vector<std::string> overlays;  // medium overlays printed with this copy group
  };
  struct CodedFontInfo;  // private to the implementation

 private:
  Document() = default;
  Status scan();
  void buildIndex();
  void scanFormDefinition(Port& port, std::uint64_t start, bool inline_);

  std::unique_ptr<Port> port_;
  std::unique_ptr<Port> resourceGroup_;
  ResourceProvider* provider_ = nullptr;
  std::string formDefName_;
  int defaultCodePage_ = 500;
  char32_t undefinedCharacter_ = U' ';
  std::vector<PageInfo> pages_;
  std::vector<PageGroup> groups_;
  std::vector<IndexAttribute> index_;
  std::vector<std::pair<std::int32_t, IndexTag>> pageTags_;  // tags met inside pages
  std::vector<ResourceEntry> resources_;
  std::vector<CopyGroup> copyGroups_;
  std::vector<std::string> diagnostics_;
  std::vector<std::uint8_t> bdt_;
  std::string documentName_;
  bool truncated_ = false;
  bool scanStopped_ = false;
  std::function<bool(std::size_t)> progress_;

  friend class PageBuilder;

 public:
  struct Cache;  // parsed fonts and provider ports, private to the implementation

 private:
  std::unique_ptr<Cache> cache_;
};

}  // namespace ostrell::afp
