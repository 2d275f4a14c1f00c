// Page extraction. Page and resource fields are copied as they stand (framed
// with 0x5A); only the resource group, document and page-group envelopes are
// written new.
#include "outside/afp/afp_extract.h"

#include <cstring>
#include <set>

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"

namespace ostrell::afp {

namespace {

// Frames fields onto a sink. A failed write is remembered in ok_ and later output is dropped, so
// callers can write a whole sequence and test ok() once at the end.
class Writer {
 public:
  explicit Writer(Sink& sink) : sink_(sink) {}
  bool ok() const { return ok_; }

  void field(std::uint32_t id, std::span<const std::uint8_t> data) {
    // 32759 data bytes plus the 8 counted header bytes make 32767, the largest length written
    // here; longer data is cut, not split.
    if (data.size() > 32759) data = data.first(32759);
    // The length counts its own two bytes, the three-byte id and three zero bytes, but not the
    // leading 0x5A: 8 data bytes give 16, stored as 00 10.
    const std::size_t len = 8 + data.size();
    std::uint8_t head[9] = {0x5A, static_cast<std::uint8_t>(len >> 8), static_cast<std::uint8_t>(len),
                            static_cast<std::uint8_t>(id >> 16), static_cast<std::uint8_t>(id >> 8),
                            static_cast<std::uint8_t>(id), 0, 0, 0};
    put({head, sizeof head});
    put(data);
  }
  void raw(std::span<const std::uint8_t> bytes) { put(bytes); }

  // Copies fields [start, end) of a port, each framed with 0x5A.
  bool copy(Port& port, std::uint64_t start, std::uint64_t end) {
    // A field that begins before `end` is copied whole. False means the source could not be read;
    // a sink failure shows only in ok().
    FieldReader r(port, start);
    Field f;
    std::vector<std::uint8_t> buf;
    while (r.position() < end) {
      auto n = r.next(f);
      if (n == FieldReader::Next::End) break;
      if (n == FieldReader::Next::Error) return false;
      std::uint8_t lenBytes[2];
      // The bytes are read again from the introducer instead of being rebuilt from the parsed
      // field, so flags and any other header bytes survive unchanged. Reading starts at the length
      // bytes, which the length itself includes.
      if (port.read(f.introducer, lenBytes) != 2) return false;
      std::size_t len = be16(lenBytes);
      buf.resize(1 + len);
      buf[0] = 0x5A;
      if (port.read(f.introducer, std::span<std::uint8_t>(buf.data() + 1, len)) != len) return false;
      put(buf);
    }
    return true;
  }

 private:
  void put(std::span<const std::uint8_t> b) {
    if (ok_ && !b.empty()) ok_ = sink_.write(b);
  }
  Sink& sink_;
  bool ok_ = true;
};

// Gives the 8-byte EBCDIC name padded with blanks (0x40), followed by a triplet when the name is
// longer. Callers that want just the fixed part take the first 8 bytes.
std::vector<std::uint8_t> nameBytes(const std::string& name) {
  std::string e = toEbcdic(name);
  std::vector<std::uint8_t> out(8, 0x40);
  for (std::size_t i = 0; i < e.size() && i < 8; ++i) out[i] = static_cast<std::uint8_t>(e[i]);
  if (e.size() > 8) {  // the full name in a fully qualified name triplet
    // The cap keeps the triplet's one-byte length, 4 + n, at 254 or less. A 12-byte name yields
    // length 16 and 24 bytes in all.
    std::size_t n = std::min<std::size_t>(e.size(), 250);
    out.push_back(static_cast<std::uint8_t>(4 + n));
    out.push_back(0x02);
    out.push_back(0x01);
    out.push_back(0x00);
    out.insert(out.end(), e.begin(), e.begin() + static_cast<std::ptrdiff_t>(n));
  }
  return out;
}

std::vector<std::uint8_t> tleBytes(const IndexTag& tag) {
  // Built as text: the two triplets (attribute name, attribute value) one after the other.
  std::string n = toEbcdic(tag.name).substr(0, 250), v = toEbcdic(tag.value).substr(0, 250);
  // Each length byte counts its 4-byte triplet header too. A 4-byte name and a 2-byte value start
  // with lengths 8 and 6 and give 14 bytes. The zeros are appended as single characters, since a
  // string literal would end at them.
  std::string out;
  out += static_cast<char>(4 + n.size());
  out += '\x02';
  out += '\x0B';
  out += '\0';
  out += n;
  out += static_cast<char>(4 + v.size());
  out += '\x36';
  out += '\0';
  out += '\0';
  out += v;
  return std::vector<std::uint8_t>(out.begin(), out.end());
}

}  // namespace

// `page` is 0-based while the message counts from 1. Pages are written in the order added, and a
// page added twice is written twice.
Status Extractor::addPage(std::size_t page) {
  if (page >= doc_.pageCount())
    return Status::error(Status::Code::BadArgument, "page " + std::to_string(page + 1) + " does not exist");
  pages_.push_back(page);
  return Status{};
}

// Loads every chosen page to learn what it uses, then writes the resource group, and then the
// document with its page groups. A page that fails to load is reported before anything reaches the
// sink.
Status Extractor::finish(Sink& sink) {
  if (!doc_.port()) return Status::error(Status::Code::NoPort, "the document's port is released");
  // The resources every page uses, overlays and segments before the fonts they name.
  struct Wanted {
    std::uint32_t beginId;
    ResourceKind kind;
    std::string name;
  };
  std::vector<Wanted> wanted;
  // Keyed by type and name, so a resource shared by several pages is written once, while two types
  // may use the same name.
  std::set<std::pair<std::uint32_t, std::string>> seen;
  auto want = [&](std::uint32_t id, ResourceKind kind, const std::vector<std::string>& names) {
    for (const auto& n : names)
      if (seen.emplace(id, n).second) wanted.push_back({id, kind, n});
  };
  Page page;
  for (std::size_t p : pages_) {
    Status st = doc_.loadPage(p, page);
    if (!st.ok()) return st;
    want(sf::BMO, ResourceKind::Overlay, page.overlays);
    want(sf::BPS, ResourceKind::PageSegment, page.segments);
    want(sf::BCF, ResourceKind::CodedFont, page.codedFonts);
    want(sf::BCP, ResourceKind::CodePage, page.codePages);
    want(sf::BFN, ResourceKind::FontCharacterSet, page.fontCharacterSets);
    want(sf::BOC, ResourceKind::ObjectContainer, page.objects);
  }
  // The form definition in effect, so the copy groups survive.
  const ResourceEntry* form = nullptr;
  for (const auto& r : doc_.resources())
    if (r.beginId == sf::BFM && (doc_.formDefinitionName().empty() || r.name == doc_.formDefinitionName())) { form = &r; break; }
  if (form) wanted.push_back({sf::BFM, ResourceKind::FormDefinition, form->name});
  else if (!doc_.formDefinitionName().empty()) wanted.push_back({sf::BFM, ResourceKind::FormDefinition, doc_.formDefinitionName()});

  Writer w(sink);
  static const std::uint8_t kNoName[8] = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
  w.field(sf::BRG, kNoName);
  for (const auto& res : wanted) {
    auto nb = nameBytes(res.name);
    const ResourceEntry* own = doc_.findResource(res.beginId, res.name);
    if (own && !own->fullName.empty()) {
      // A data-object font keeps the full name it is mapped by.
      std::vector<std::uint8_t> brs(nb.begin(), nb.begin() + 8);
      // Two zero bytes end the fixed part, then the triplet begins at index 10 with its length
      // still 0; it is filled in once the name is known.
      brs.insert(brs.end(), {0, 0, 0, 0x02, 0x6E, 0x00});
      for (char32_t c : utf8ToU32(own->fullName)) {
        // Stops at 260 bytes so the triplet length fits in one byte, which leaves room for 123
        // characters of two bytes each.
        if (brs.size() >= 10 + 250) break;
        // Every character takes exactly one 16-bit unit, so those above 0xFFFF become the
        // replacement character.
        if (c > 0xFFFF) c = 0xFFFD;
        brs.push_back(static_cast<std::uint8_t>(c >> 8));
        brs.push_back(static_cast<std::uint8_t>(c));
      }
      // A five-character full name makes 14 + 10 = 24 bytes, hence a triplet length of 14.
      brs[10] = static_cast<std::uint8_t>(brs.size() - 10);
      w.field(sf::BRS, brs);
    } else {
      w.field(sf::BRS, std::span<const std::uint8_t>(nb.data(), 8));
    }
    bool copied = false;
    if (const ResourceEntry* e = doc_.findResource(res.beginId, res.name)) {
      // Offsets are valid only in the port the entry was found in. The provider is asked only when
      // the document has no such entry.
      Port* p = e->source == 0 ? doc_.port() : doc_.resourceGroupPort();
      if (p) copied = w.copy(*p, e->offset, e->end);
    } else if (doc_.resourceProvider()) {
      if (auto p = doc_.resourceProvider()->open(res.kind, res.name)) {
        // A resource file may hold its object inside a resource group: copy the object only.
        FieldReader r(*p);
        Field f;
        // These values mean "not found": without a matching End, `end` stays 0 and nothing is
        // copied.
        std::uint64_t start = UINT64_MAX, end = 0;
        int depth = 0;
        while (r.next(f) == FieldReader::Next::Field) {
          // The End id is the Begin id with its middle byte set to A9, so D3A8DF pairs with
          // D3A9DF. Depth counting keeps a nested object of the same type from ending the range
          // early.
          if (f.id == res.beginId) {
            if (depth++ == 0) start = f.offset;
          } else if (f.id == ((res.beginId & 0xFF00FFu) | 0x00A900u) && depth > 0 && --depth == 0) {
            end = f.end;
            break;
          }
        }
        if (start != UINT64_MAX && end > start) copied = w.copy(*p, start, end);
      }
    }
    (void)copied;  // a resource that cannot be found is left out; the page shows without it
    // Written even when nothing was copied, so each Begin Resource has its End.
    w.field(sf::ERS, std::span<const std::uint8_t>(nb.data(), 8));
  }
  w.field(sf::ERG, kNoName);

  if (!doc_.beginDocument().empty()) w.field(sf::BDT, doc_.beginDocument());
  else w.field(sf::BDT, kNoName);

  // Pages inside their named page groups, groups opened and closed as the pages need them.
  const auto& groups = doc_.pageGroups();
  std::vector<std::int32_t> open;
  for (std::size_t p : pages_) {
    // Built outermost first so it can be compared with `open` level by level; the limit of 64 also
    // ends the walk if parent links form a loop.
    std::vector<std::int32_t> chain;
    for (std::int32_t g = doc_.page(p).group; g >= 0 && chain.size() < 64; g = groups[static_cast<std::size_t>(g)].parent)
      chain.insert(chain.begin(), g);
    // With groups 0, 2 open and a page in 0, 3, the common part is 1: group 2 is closed, 3 is
    // opened and 0 stays open. A group that is left and entered again is written again with its
    // tags.
    std::size_t common = 0;
    while (common < open.size() && common < chain.size() && open[common] == chain[common]) ++common;
    while (open.size() > common) {
      w.field(sf::ENG, nameBytes(groups[static_cast<std::size_t>(open.back())].name));
      open.pop_back();
    }
    for (std::size_t k = common; k < chain.size(); ++k) {
      const PageGroup& g = groups[static_cast<std::size_t>(chain[k])];
      w.field(sf::BNG, nameBytes(g.name));
      for (const auto& tag : g.tags) w.field(sf::TLE, tleBytes(tag));
      open.push_back(chain[k]);
    }
    const PageInfo& info = doc_.page(p);
    // Unlike a resource, a page that cannot be copied ends the extraction.
    if (!w.copy(*doc_.port(), info.offset, info.end))
      return Status::error(Status::Code::ReadError, "page " + std::to_string(p + 1) + " could not be read");
  }
  while (!open.empty()) {
    w.field(sf::ENG, nameBytes(groups[static_cast<std::size_t>(open.back())].name));
    open.pop_back();
  }
  // Repeats up to the first 8 bytes of the begin field, so both ends of the document carry the
  // same name.
  w.field(sf::EDT, std::span<const std::uint8_t>(doc_.beginDocument().empty() ? kNoName : doc_.beginDocument().data(),
                                                 doc_.beginDocument().empty() ? 8 : std::min<std::size_t>(8, doc_.beginDocument().size())));
  if (!w.ok()) return Status::error(Status::Code::WriteError, "the extracted pages could not be written");
  return Status{};
}

// Ranges are 0-based and include both ends: 2 to 4 adds three pages. A range past the last page
// fails at the first page that does not exist.
Status extractPages(Document& doc, std::span<const PageRange> ranges, const std::filesystem::path& path) {
  Extractor ex(doc);
  for (const auto& r : ranges) {
    if (r.last < r.first) return Status::error(Status::Code::BadArgument, "empty page range");
    for (std::size_t p = r.first; p <= r.last; ++p) {
      Status st = ex.addPage(p);
      if (!st.ok()) return st;
    }
  }
  // The result is built in memory first, so a failed extraction neither creates nor truncates the
  // target file.
  VectorSink buffer;
  Status st = ex.finish(buffer);
  if (!st.ok()) return st;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return Status::error(Status::Code::WriteError, path.string() + ": cannot be created");
  bool ok = std::fwrite(buffer.data.data(), 1, buffer.data.size(), f) == buffer.data.size();
  // fclose comes first in the expression so the file is closed even after a short write; its
  // result counts because buffered data may fail to reach the disk only then.
  ok = (std::fclose(f) == 0) && ok;
  return ok ? Status{} : Status::error(Status::Code::WriteError, path.string() + ": write failed");
}

}  // namespace ostrell::afp
