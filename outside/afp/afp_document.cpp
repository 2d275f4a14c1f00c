// The document scan: one pass over the structured fields that builds the page
// table, the named page groups and their index tags, the inline-resource table
// and the copy groups. Field data is looked at only where a page, group or
// resource begins, so the scan runs at the speed of the field reader.
#include "outside/afp/afp_document.h"

#include "outside/afp/afp_codec.h"
#include "outside/afp/afp_fields.h"
#include "outside/afp/afp_internal.h"

#include <algorithm>
#include <cctype>

namespace ostrell::afp {

namespace {

// Document::open takes over the port and runs scan, which reads the fields once in order and fills
// the tables the find methods search later. Inside a resource only its end is looked for, so pages
// and tags in it never reach the document's tables. An optional resource group is then scanned for
// resources alone, the form definition in effect is read for its copy groups, and buildIndex
// merges the collected tags. Pages, groups and resources refer to each other by index, so entries
// must keep their places once recorded. Damage after the first good field is kept as a diagnostic,
// and what was read before it stays usable.
constexpr std::size_t kMaxGroupDepth = 64;
constexpr std::size_t kMaxDiagnostics = 32;

bool isResourceBegin(std::uint32_t id) {
  return id == sf::BMO || id == sf::BPS || id == sf::BFM || id == sf::BCF || id == sf::BCP || id == sf::BFN ||
         id == sf::BOC;
}
// Begin and end ids differ only in the middle byte: 0xD3A8CE gives 0xD3A9CE.
std::uint32_t endOf(std::uint32_t beginId) { return (beginId & 0xFF00FFu) | 0x00A900u; }

// Page size in twips from a PGD (units base, units per base, size in units).
void pageSizeFromPgd(Bytes d, std::int32_t& w, std::int32_t& h) {
  // Units are counted per 10 inches or per 10 cm. With base 0, 14400 units and size 12240, the
  // result is 12240 twips, or 8.5 inches.
  auto toTwips = [](std::uint8_t base, std::uint16_t units, std::uint32_t size) -> std::int32_t {
    if (units == 0) return 0;
    double inchesPerBase = base == 0 ? 10.0 : 10.0 / 2.54;
    double v = static_cast<double>(size) * 1440.0 * inchesPerBase / units;
    // A tiny unit count with a large size could exceed 32 bits, so such a size becomes 0, the same
    // as a missing unit.
    return v > 2e9 ? 0 : static_cast<std::int32_t>(v + 0.5);
  };
  w = toTwips(d.u8(0), d.u16(2), d.u24(6));
  h = toTwips(d.u8(1), d.u16(4), d.u24(9));
}

// Names of begin fields: eight EBCDIC bytes, or a fully qualified name triplet
// after them when the name is longer.
std::string beginName(Bytes d) {
  std::string name = ebcdicName(d.sub(0, 8));
  if (d.d.size() > 8) {
    forEachTriplet(d.from(8), [&](std::uint8_t id, std::span<const std::uint8_t> body) {
      // The body starts with the name's type and format bytes, so the name itself begins at 2. The
      // first match replaces the short name and ends the walk.
      if (id == 0x02 && body.size() >= 2 && body[0] == 0x01) {  // FQN: replace first GID
        name = ebcdicName(body.subspan(2));
        return false;
      }
      return true;
    });
  }
  return name;
}

// A resource's longer name: a fully qualified name triplet of its BRS (the full
// name of a data-object font, most often).
std::string resourceLongName(Bytes d) {
  std::string name;
  // The triplets start after the 8-byte name and 2 further bytes. The first name in character
  // format is taken whatever its type, and fqnName uses that type to choose the encoding.
  forEachTriplet(d.from(10), [&](std::uint8_t id, std::span<const std::uint8_t> body) {
    if (id == 0x02 && body.size() > 2 && body[1] == 0x00) {
      name = fqnName(body[0], body.subspan(2));
      return false;
    }
    return true;
  });
  return name;
}

}  // namespace

std::string fqnName(std::uint8_t type, std::span<const std::uint8_t> name) {
  // Names of data-object resources are UTF-16BE; other names are EBCDIC unless
  // they carry the zero bytes only UTF-16 has.
  bool utf16 = type == 0x6E || type == 0x7E || type == 0xBE || type == 0xDE;
  // A zero in the high byte of one pair is enough: 00 41 00 72 is read as UTF-16 "Ar". An odd
  // length rules UTF-16 out.
  if (!utf16 && name.size() >= 2 && name.size() % 2 == 0)
    for (std::size_t k = 0; k < name.size(); k += 2) utf16 = utf16 || name[k] == 0;
  if (!utf16) return ebcdicName(name);
  std::string out;
  for (std::size_t k = 0; k + 1 < name.size(); k += 2) {
    char32_t c = static_cast<char32_t>((name[k] << 8) | name[k + 1]);
    // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 + 0xF400 +
    // 0x200, which is U+1F600.
    if (c >= 0xD800 && c <= 0xDBFF && k + 3 < name.size()) {
      const char32_t lo = static_cast<char32_t>((name[k + 2] << 8) | name[k + 3]);
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
        k += 2;
      }
    }
    if (c == 0) break;
    // Control characters and unpaired surrogates are replaced here because appendUtf8 would encode
    // them as they are.
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    appendUtf8(out, c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Gives 0 when there is no such triplet or its id is not under the expected prefix. Only the first
// triplet 0x10 is looked at.
int objectTypeOf(std::span<const std::uint8_t> triplets) {
  int type = 0;
  forEachTriplet(triplets, [&](std::uint8_t id, std::span<const std::uint8_t> body) {
    if (id != 0x10) return true;
    Bytes t{body};
    // The registered object id: an encoded OID under 1.3.18.0.4.1.1, the last arc the type.
    static const std::uint8_t kPrefix[] = {0x2B, 0x12, 0x00, 0x04, 0x01, 0x01};
    if (t.u8(6) != 0x06) return false;
    const std::size_t len = t.u8(7);
    auto oid = t.sub(8, len);
    // At least one byte must follow the prefix, and the id must be there in full, before the
    // comparison reads it.
    if (len < sizeof kPrefix + 1 || oid.size() < len || !std::equal(std::begin(kPrefix), std::end(kPrefix), oid.begin()))
      return false;
    int v = 0;
    // The last arc has seven bits to a byte: 0x16 gives 22, and 0x81 0x00 gives 128. Stopping at
    // 2^20 keeps the next shift within an int.
    for (std::size_t k = sizeof kPrefix; k < oid.size() && v < (1 << 20); ++k) v = (v << 7) | (oid[k] & 0x7F);
    type = v;
    return false;
  });
  return type;
}

// Name and value come in separate triplets, so the walk goes on to the end; if one is repeated,
// the last one counts.
IndexTag parseTle(std::span<const std::uint8_t> data) {
  IndexTag tag;
  forEachTriplet(data, [&](std::uint8_t id, std::span<const std::uint8_t> body) {
    if (id == 0x02 && body.size() >= 2 && body[0] == 0x0B) tag.name = ebcdicName(body.subspan(2));
    if (id == 0x36 && body.size() >= 2) tag.value = ebcdicName(body.subspan(2));
    return true;
  });
  return tag;
}

Document::~Document() = default;

std::unique_ptr<Document> Document::open(std::unique_ptr<Port> port, OpenOptions options, Status* status) {
  Status local;
  // Lets the rest of the function report a result whether or not the caller asked for one.
  Status& st = status ? *status : local;
  if (!port) {
    st = Status::error(Status::Code::NoPort, "no document port");
    return nullptr;
  }
  std::unique_ptr<Document> doc(new Document());
  doc->port_ = std::move(port);
  doc->resourceGroup_ = std::move(options.resourceGroup);
  doc->provider_ = options.resources;
  doc->formDefName_ = options.formDefinition;
  doc->defaultCodePage_ = options.defaultCodePage;
  doc->progress_ = std::move(options.progress);
  doc->undefinedCharacter_ = options.undefinedCharacter;
  doc->cache_ = makeDocumentCache();
  st = doc->scan();
  // The document owns the port by now, so a failed scan destroys the port as well.
  if (!st.ok()) return nullptr;
  return doc;
}

// Leaves the document without a port until restorePort gives one back; the tables from the scan
// can still be searched meanwhile.
std::unique_ptr<Port> Document::releasePort() { return std::move(port_); }
void Document::restorePort(std::unique_ptr<Port> port) { port_ = std::move(port); }

// The first pass covers the whole table, so an entry's own name wins over an earlier entry's Begin
// Resource name. The pointer leads into resources_ and holds only while that vector is unchanged.
const ResourceEntry* Document::findResource(std::uint32_t beginId, std::string_view name) const {
  for (const auto& r : resources_)
    if (r.beginId == beginId && r.name == name) return &r;
  // References may name the resource by its Begin Resource instead.
  for (const auto& r : resources_)
    if (r.beginId == beginId && !r.resourceName.empty() && r.resourceName == name) return &r;
  return nullptr;
}

const ResourceEntry* Document::findObject(std::string_view name) const {
  // Without this, an empty name would match the first object that has no name.
  if (name.empty()) return nullptr;
  auto same = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  // Three passes set the order of preference: the exact short name, the full name regardless of
  // case, then the Begin Resource name.
  for (const auto& r : resources_)
    if (r.beginId == sf::BOC && r.name == name) return &r;
  for (const auto& r : resources_)
    if (r.beginId == sf::BOC && !r.fullName.empty() && same(r.fullName, name)) return &r;
  for (const auto& r : resources_)
    if (r.beginId == sf::BOC && !r.resourceName.empty() && r.resourceName == name) return &r;
  return nullptr;
}

// The field at start must be a BFM. Copy groups are appended in field order until the matching
// EFM, with nested definitions counted in depth.
void Document::scanFormDefinition(Port& port, std::uint64_t start, bool) {
  FieldReader r(port, start);
  Field f;
  int depth = 0;
  bool inMap = false;
  while (r.next(f) == FieldReader::Next::Field) {
    if (f.id == sf::BFM) ++depth;
    else if (f.id == sf::EFM) {
      if (--depth <= 0) break;
    } else if (f.id == sf::BMM) {
      copyGroups_.emplace_back();
      inMap = true;
    } else if (f.id == sf::EMM) {
      // Overlay fields count only between BMM and EMM, which also means that copyGroups_ has an
      // entry when one is read.
      inMap = false;
    } else if (f.id == sf::MMO && inMap) {
      Bytes d{f.data};
      for (std::size_t i = 0; i < d.d.size();) {
        std::size_t len = d.u8(i);
        // Each entry begins with its own length and ends with the 8-byte overlay name. With a
        // length of 12 the name is at bytes 4 to 11; a length of 0 would never advance, so short
        // ones end the list.
        if (len < 12 || !d.has(i, len)) break;
        copyGroups_.back().overlays.push_back(ebcdicName(d.sub(i + len - 8, 8)));
        i += len;
      }
    }
    if (depth == 0 && f.id != sf::BFM) break;  // not a form definition at all
  }
}

Status Document::scan() {
  // Used for both ports. source records which port an entry's offset belongs to, and wholeDocument
  // is false when only resources are wanted.
  auto scanResources = [&](Port& port, int source, bool wholeDocument) -> Status {
    FieldReader r(port);
    Field f;
    std::vector<std::int32_t> groupStack;
    std::int32_t openResource = -1;
    int resourceDepth = 0;  // nesting of the same begin id inside an open resource
    bool inPage = false;
    PageInfo current;
    std::uint64_t lastGood = 0;
    bool stop = false;
    std::string resourceFullName;  // from the BRS around the next resource
    std::string resourceName;      // the BRS's own name
    while (!stop) {
      auto next = r.next(f);
      if (next == FieldReader::Next::End) break;
      if (next == FieldReader::Next::Error) {
        // Only a document that fails at its very first field is refused as not AFP; a later error
        // keeps what was read and marks the document truncated.
        if (lastGood == 0 && pages_.empty() && resources_.empty() && source == 0) {
          return Status::error(Status::Code::NotAfp, r.error());
        }
        truncated_ = true;
        if (diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back(r.error());
        break;
      }
      lastGood = f.end;
      if (openResource >= 0) {
        auto& res = resources_[static_cast<std::size_t>(openResource)];
        // A nested begin with the same id raises the depth, so an inner end does not close the
        // outer resource. The begin that opened it counts as 1.
        if (f.id == res.beginId) ++resourceDepth;
        else if (f.id == endOf(res.beginId) && --resourceDepth == 0) {
          res.end = f.end;
          openResource = -1;
        }
        continue;
      }
      // Its names are held for the resource that begins next, and dropped at the ERS if none does.
      if (f.id == sf::BRS && !inPage) {
        resourceFullName = resourceLongName(Bytes{f.data});
        resourceName = ebcdicName(Bytes{f.data}.sub(0, 8));
        continue;
      }
      if (f.id == sf::ERS) {
        resourceFullName.clear();
        resourceName.clear();
      }
      // The same begin fields inside a page are page content, so they get no entry.
      if (isResourceBegin(f.id) && !inPage) {
        ResourceEntry e;
        e.beginId = f.id;
        e.name = beginName(Bytes{f.data});
        e.offset = f.offset;
        e.source = source;
        e.fullName = std::move(resourceFullName);
        resourceFullName.clear();
        // The Begin Resource name is kept only where it differs, as findResource already matches
        // the entry's own name.
        if (resourceName != e.name) e.resourceName = std::move(resourceName);
        resourceName.clear();
        if (f.id == sf::BOC) e.objectType = objectTypeOf(Bytes{f.data}.from(10));
        resources_.push_back(std::move(e));
        openResource = static_cast<std::int32_t>(resources_.size() - 1);
        resourceDepth = 1;
        continue;
      }
      if (!wholeDocument) continue;
      switch (f.id) {
        case sf::BDT:
          bdt_.assign(f.data.begin(), f.data.end());
          documentName_ = ebcdicName(Bytes{f.data}.sub(0, 8));
          break;
        case sf::BNG: {
          if (groupStack.size() >= kMaxGroupDepth) {
            if (diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back("page groups nested too deeply");
            // The placeholder keeps the stack in step, so the ENG of the skipped group does not
            // close its parent.
            groupStack.push_back(-1);
            break;
          }
          PageGroup g;
          g.name = beginName(Bytes{f.data});
          // A placeholder is pushed only at the depth limit, so the top of the stack is a real
          // group here.
          g.parent = groupStack.empty() ? -1 : groupStack.back();
          g.level = static_cast<int>(groupStack.size());
          g.offset = f.offset;
          groups_.push_back(std::move(g));
          groupStack.push_back(static_cast<std::int32_t>(groups_.size() - 1));
          break;
        }
        case sf::ENG:
          if (!groupStack.empty()) groupStack.pop_back();
          break;
        case sf::TLE:
          if (inPage) {
            // The page is stored only at its EPG, so its index is the present page count: with 3
            // pages stored, the tag gets 3.
            pageTags_.push_back({static_cast<std::int32_t>(pages_.size()), parseTle(f.data)});
          } else if (!groupStack.empty() && groupStack.back() >= 0) {
            groups_[static_cast<std::size_t>(groupStack.back())].tags.push_back(parseTle(f.data));
          }
          break;
        case sf::BPG:
          inPage = true;
          current = PageInfo{};
          current.offset = f.offset;
          current.name = beginName(Bytes{f.data});
          current.group = -1;
          // Finds the innermost group that was recorded, passing over placeholders for groups
          // nested too deeply.
          for (auto it = groupStack.rbegin(); it != groupStack.rend(); ++it) {
            if (*it >= 0) { current.group = *it; break; }
          }
          break;
        case sf::PGD:
          if (inPage) pageSizeFromPgd(Bytes{f.data}, current.widthTwips, current.heightTwips);
          break;
        case sf::EPG:
          if (inPage) {
            current.end = f.end;
            std::int32_t index = static_cast<std::int32_t>(pages_.size());
            // The page counts for each open group, not just the innermost, so an outer group's
            // range covers the pages of its inner groups.
            for (std::int32_t g : groupStack) {
              if (g < 0) continue;
              auto& grp = groups_[static_cast<std::size_t>(g)];
              if (grp.firstPage < 0) grp.firstPage = index;
              grp.lastPage = index;
            }
            pages_.push_back(std::move(current));
            inPage = false;
            // A progress callback that answers false ends the scan after this page. The pages so
            // far are kept and the status is still a success.
            if (progress_ && !progress_(pages_.size())) {
              scanStopped_ = true;
              stop = true;
            }
          }
          break;
        default:
          break;
      }
    }
    if (openResource >= 0) {
      // A resource that never ends is dropped rather than read past its data.
      if (diagnostics_.size() < kMaxDiagnostics)
        diagnostics_.push_back("resource " + resources_[static_cast<std::size_t>(openResource)].name + " has no end");
      // No entry is added while a resource is open, so this is the last one and erasing it shifts
      // no other index.
      resources_.erase(resources_.begin() + openResource);
    }
    if (inPage && diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back("the last page has no end");
    for (const auto& w : r.warnings())
      if (diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back(w);
    return Status{};
  };

  Status st = scanResources(*port_, 0, true);
  if (!st.ok()) return st;
  if (resourceGroup_) {
    Status rs = scanResources(*resourceGroup_, 1, false);
    if (!rs.ok() && diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back("resource group: " + rs.message);
  }
  // A document that begins but has no pages is still accepted, provided its BDT carried data.
  if (pages_.empty() && resources_.empty() && bdt_.empty()) {
    return Status::error(Status::Code::NotAfp, "no document, page or resource in the data");
  }

  // The form definition in effect: the one named, else the first inline one.
  const ResourceEntry* form = nullptr;
  // Document entries come before those of the resource group, so an inline form definition in the
  // document wins over one of the same name in the group.
  for (const auto& r : resources_) {
    if (r.beginId != sf::BFM) continue;
    if (formDefName_.empty() || r.name == formDefName_) { form = &r; break; }
  }
  if (form) {
    // The offset means something only in the port the entry was scanned from.
    Port* p = form->source == 0 ? port_.get() : resourceGroup_.get();
    scanFormDefinition(*p, form->offset, true);
  } else if (!formDefName_.empty() && provider_) {
    if (auto p = provider_->open(ResourceKind::FormDefinition, formDefName_)) scanFormDefinition(*p, 0, false);
    else if (diagnostics_.size() < kMaxDiagnostics) diagnostics_.push_back("form definition " + formDefName_ + " not found");
  }
  buildIndex();
  return Status{};
}

void Document::buildIndex() {
  index_.clear();
  std::map<std::string, std::size_t> byName;
  auto add = [&](const IndexTag& tag, int level, std::int32_t page) {
    if (tag.name.empty()) return;
    // Stores a position and not a pointer, because index_ may move as it grows. Tags with the same
    // name add their values to one attribute.
    auto [it, inserted] = byName.emplace(tag.name, index_.size());
    if (inserted) index_.push_back(IndexAttribute{tag.name, {}});
    IndexValue v;
    v.value = tag.value;
    v.level = level;
    // A group without pages keeps its value but lists no page.
    if (page >= 0) v.pages.push_back(page);
    index_[it->second].values.push_back(std::move(v));
  };
  // Group tags and page tags in document order: a group's tags come before the
  // tags of its pages.
  std::size_t pt = 0;
  for (const auto& g : groups_) {
    // Merges two lists that are both in document order. For a group starting at page 2, the tags
    // of pages 0 and 1 go in first, then the group's own, and those of page 2 later.
    while (pt < pageTags_.size() && g.firstPage >= 0 && pageTags_[pt].first < g.firstPage) {
      add(pageTags_[pt].second, g.level, pageTags_[pt].first);
      ++pt;
    }
    for (const auto& tag : g.tags) add(tag, g.level, g.firstPage);
  }
  for (; pt < pageTags_.size(); ++pt) add(pageTags_[pt].second, 0, pageTags_[pt].first);
}

// occurrence counts from 0, so 1 asks for the second match. Blanks around the value do not matter,
// but the attribute name must match exactly.
std::int32_t Document::findIndexPage(std::string_view attribute, std::string_view value, int occurrence) const {
  auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  value = trim(value);
  for (const auto& a : index_) {
    if (a.name != attribute) continue;
    int seen = 0;
    for (const auto& v : a.values) {
      if (trim(v.value) != value) continue;
      // A group's tag leads to the group's first page. The answer is -1 both for no match and for
      // a matching group without pages.
      if (seen++ == occurrence) return v.pages.empty() ? -1 : v.pages.front();
    }
  }
  return -1;
}

// Gives the index from 0 of the first page with that name, so later pages of the same name are not
// reached.
std::int32_t Document::findPageByName(std::string_view name) const {
  for (std::size_t i = 0; i < pages_.size(); ++i)
    if (pages_[i].name == name) return static_cast<std::int32_t>(i);
  return -1;
}

}  // namespace ostrell::afp
