// The parts the libraries share: lists and the index, the log, extraction
// files, and the page-to-logical mapping both output drivers use.
#include "outside/afp/kvx/kvx_objects.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>

// The log owns its file: whoever sets `file` hands it over, and it is closed here. A log holding a
// file must therefore not be copied, since both copies would close the same stream.
KvxLog::~KvxLog() {
  if (file != nullptr) std::fclose(file);
}

// Does nothing unless tracing is on and a file is set, so callers need not test either. The flush
// after the line keeps what was written so far in the file even if the process dies right
// afterwards.
void KvxLog::trace(const std::string& line) {
  if (!tracing || file == nullptr) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fflush(file);
}

// Builds the entries from the finished names and puts the three walk positions back to their
// starts. An entry points at the characters of its string in `names`, so adding a name afterwards
// could move the strings and leave the pointers dangling. Names {"A", "B"} give entries numbered 0
// and 1, whose items stay null until the caller attaches records.
void KvxList::seal() {
  entries.clear();
  entries.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    entries.push_back(KvxListEntry{names[i].c_str(), static_cast<std::int32_t>(i), nullptr});
  next = 0;
  current = -1;
  walk = -1;
}

// Empties lists and records together, because list entries point at the records. Any record or
// name pointer taken from the index before this call is dangling afterwards.
void KvxIndex::clear() {
  for (KvxList* l : {&attributeNames, &attributeValues, &pageGroupNames, &selectionNames, &selectionValues})
    *l = KvxList{};
  records.clear();
  heads.clear();
  values.clear();
  pageRefs.clear();
  pageGroups.clear();
  selection.clear();
  groupTags.clear();
  selected = -1;
  // Zero means filled from no document. fill() leaves it so, and FLTScnFile sets the serial after
  // filling; a serial that differs from this value makes FLTScnFile fill again.
  source = 0;
}

namespace {

// Chains value entries named by `texts` onto the end of `list`; the first
// entry, with its name index in `firstName`.
KvxIndexValue* chainValues(KvxIndex& index, KvxList& list, const std::vector<std::string>& texts, std::int32_t* firstName,
                           const std::function<void(std::size_t, KvxIndexValue&)>& each = {}) {
  // The chain is kept twice, by pointer (`next`) and by name position (`nextName`), and both must
  // agree. With three names already in the list, texts {"x", "y"} give `firstName` 3; x sits at 3
  // with `nextName` 4, and y at 4 with -1 as the end. No texts give -1 and a null first entry.
  KvxIndexValue* first = nullptr;
  KvxIndexValue* previous = nullptr;
  *firstName = texts.empty() ? -1 : static_cast<std::int32_t>(list.names.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Allocated one by one, so the address held in the previous entry's `next` stays right while
    // `index.values` grows.
    auto v = std::make_unique<KvxIndexValue>();
    const auto at = static_cast<std::int32_t>(list.names.size());
    list.names.push_back(texts[i]);
    v->nextName = -1;
    if (each) each(i, *v);
    if (previous != nullptr) {
      previous->nextName = at;
      previous->next = v.get();
    } else {
      first = v.get();
    }
    previous = v.get();
    index.values.push_back(std::move(v));
  }
  return first;
}

// Lets each entry of a sealed list carry the value entry of its name.
void attachValues(KvxList& list, const KvxIndexValue* first, std::int32_t firstName) {
  // Follows the pointers and the name positions in step. The list must be sealed first: seal()
  // creates the entries indexed here, and a later seal() would drop the items again.
  for (const KvxIndexValue* v = first; v != nullptr && firstName >= 0; v = v->next) {
    list.entries[static_cast<std::size_t>(firstName)].item = v;
    firstName = v->nextName;
  }
}

}  // namespace

// Rebuilds the index in a fixed order: collect names and chain records, seal the lists, then
// attach records to the entries. The strings and page numbers are copies, so the lists do not
// point into the document.
void KvxIndex::fill(const ostrell::afp::Document& document) {
  clear();
  // Index attributes and their values, each value with the pages it marks.
  for (const auto& attribute : document.index()) {
    attributeNames.names.push_back(attribute.name);
    std::vector<std::string> texts;
    for (const auto& value : attribute.values) texts.push_back(value.value);
    KvxAttrHead head{};
    head.first = chainValues(*this, attributeValues, texts, &head.firstName, [&](std::size_t i, KvxIndexValue& v) {
      const auto& value = attribute.values[i];
      // The record holds the level in 16 bits; clamping keeps a damaged value from wrapping, so -1
      // becomes 0 and 70000 becomes 65535.
      v.level = static_cast<std::uint16_t>(std::clamp(value.level, 0, 0xFFFF));
      // `tail` is the place where the next reference is to be hung: first the value's own `pages`,
      // then the `next` of the reference just added. The pages thus stay in the document's order
      // without a special case for the first.
      KvxPageRef** tail = &v.pages;
      for (std::int32_t page : value.pages) {
        auto ref = std::make_unique<KvxPageRef>();
        ref->page = page;
        *tail = ref.get();
        tail = &ref->next;
        pageRefs.push_back(std::move(ref));
      }
    });
    heads.push_back(head);
    // One record per attribute, added together with its name and head, so position i means the
    // same attribute in the names, `heads` and `records`.
    records.push_back(std::make_unique<KvxIndexGroup>());
  }
  // Linked in a second pass, once the following record exists. Three attributes get `nextName` 1,
  // 2 and -1.
  for (std::size_t i = 0; i < records.size(); ++i) {
    const bool last = i + 1 == records.size();
    records[i]->nextName = last ? -1 : static_cast<std::int32_t>(i + 1);
    records[i]->next = last ? nullptr : records[i + 1].get();
  }
  attributeNames.seal();
  attributeValues.seal();
  for (std::size_t i = 0; i < records.size(); ++i) attributeNames.entries[i].item = records[i].get();
  for (const auto& head : heads) attachValues(attributeValues, head.first, head.firstName);

  // Named page groups, and their tags as selection attributes whose values
  // are the distinct texts the groups give them, in the order first met.
  struct Gathered {
    std::string name;
    std::vector<std::string> texts;
  };
  std::vector<Gathered> gathered;
  // Per page group, pairs of (position in `gathered`, position in its `texts`). Positions are kept
  // instead of pointers because both vectors still grow during the loop.
  std::vector<std::vector<std::pair<std::size_t, std::size_t>>> tagsOf;
  for (const auto& group : document.pageGroups()) {
    pageGroupNames.names.push_back(group.name);
    auto record = std::make_unique<KvxPageGroup>();
    record->firstPage = group.firstPage;
    record->lastPage = group.lastPage;
    pageGroups.push_back(std::move(record));
    // Added for a group without tags too, so that the position here, and later in `groupTags`, is
    // the group's number.
    auto& tags = tagsOf.emplace_back();
    for (const auto& tag : group.tags) {
      // A tag without a name could not be offered as a selection attribute, so it is left out.
      if (tag.name.empty()) continue;
      // Looks up the attribute and then the text, adding what is new. Three groups tagged
      // City=Rome, City=Oslo and City=Rome give one attribute with texts {Rome, Oslo} and the
      // pairs (0,0), (0,1), (0,0).
      auto a = std::find_if(gathered.begin(), gathered.end(), [&](const Gathered& g) { return g.name == tag.name; });
      if (a == gathered.end()) a = gathered.insert(gathered.end(), Gathered{tag.name, {}});
      auto t = std::find(a->texts.begin(), a->texts.end(), tag.value);
      if (t == a->texts.end()) t = a->texts.insert(a->texts.end(), tag.value);
      tags.emplace_back(static_cast<std::size_t>(a - gathered.begin()), static_cast<std::size_t>(t - a->texts.begin()));
    }
  }
  pageGroupNames.seal();
  for (std::size_t i = 0; i < pageGroups.size(); ++i) pageGroupNames.entries[i].item = pageGroups[i].get();
  // The value chains laid out as vectors, so that a text position from `tagsOf` finds its entry
  // directly.
  std::vector<std::vector<const KvxIndexValue*>> valuesOf;
  for (const auto& g : gathered) {
    selectionNames.names.push_back(g.name);
    auto attr = std::make_unique<KvxSelAttr>();
    attr->first = chainValues(*this, selectionValues, g.texts, &attr->firstName);
    auto& list = valuesOf.emplace_back();
    for (const KvxIndexValue* v = attr->first; v != nullptr; v = v->next) list.push_back(v);
    // Must come before the push: until then back() is still the preceding attribute.
    if (!selection.empty()) selection.back()->next = attr.get();
    selection.push_back(std::move(attr));
  }
  selectionNames.seal();
  selectionValues.seal();
  for (std::size_t i = 0; i < selection.size(); ++i) {
    selectionNames.entries[i].item = selection[i].get();
    attachValues(selectionValues, selection[i]->first, selection[i]->firstName);
  }
  // Turns the positions into pointers now that the attributes and values exist and no longer move.
  for (const auto& tags : tagsOf) {
    auto& out = groupTags.emplace_back();
    for (const auto& [a, t] : tags) out.emplace_back(selection[a].get(), valuesOf[a][t]);
  }
}

KvxODrv::~KvxODrv() = default;

namespace {

// Copies `text` into a zero-filled field of `size` bytes, keeping a terminator
// and never ending inside a character.
void putField(char* field, std::size_t size, const std::string& text) {
  // One byte is held back for the terminator, which is the zero already in the field, so `size`
  // must be at least 1. When the text is cut, the loop backs off while the first dropped byte is a
  // UTF-8 continuation byte: "abé" (4 bytes) in a field of 4 starts at n = 3, finds the second
  // byte of é there, and ends as "ab".
  std::size_t n = std::min(text.size(), size - 1);
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field, text.data(), n);
}

}  // namespace

void KvxDocSt::takeMarks(const ostrell::afp::Page& page) {
  // Replaces the marks of the page before, which makes earlier mark numbers and record pointers
  // invalid. An empty page leaves no marks.
  marks.clear();
  markPageWidth = page.width;
  markPageHeight = page.height;
  // Kept apart from `rotation`, which may be changed before the next conversion; a hit test must
  // use the rotation the marks were taken with.
  markRotation = rotation;
  marks.reserve(page.links.size());
  for (const auto& link : page.links) {
    Mark& m = marks.emplace_back();
    m.link = link;
    char* r = m.record.data();
    putField(r + KVX_MARK_TEXT, KVX_MARK_TEXT_SIZE, link.text);
    putField(r + KVX_MARK_FILE, KVX_MARK_PROGRAM - KVX_MARK_FILE, link.file);
    putField(r + KVX_MARK_PROGRAM, KVX_MARK_PAGE - KVX_MARK_PROGRAM, link.program);
    // A link without a positive page number leaves this field empty instead of writing a zero as
    // text.
    if (link.page > 0) putField(r + KVX_MARK_PAGE, KVX_MARK_PAGE_NAME - KVX_MARK_PAGE, std::to_string(link.page));
    putField(r + KVX_MARK_PAGE_NAME, KVX_MARK_RECORD_SIZE - KVX_MARK_PAGE_NAME, link.pageName);
  }
}

// A failure sticks: after one short write every later call returns false as well, even if its own
// bytes got through. FLTEFileClose reads the same flag, so a caller may check at the end.
bool KvxExtFile::write(const void* bytes, std::size_t size) {
  if (file == nullptr || std::fwrite(bytes, 1, size, file) != size) failed = true;
  return !failed;
}

namespace ostrell::kvx {

// Rendering at as many dots per inch as the page has units per inch keeps the scale at one to one,
// so what remains is the turn and the shift it needs.
cairo_matrix_t pageToLogical(const afp::Page& page, int rotation) {
  afp::RenderOptions options;
  options.dpi = afp::kUnitsPerInch;
  options.rotation = rotation;
  return afp::pageToDevice(page, options);
}

// Takes two opposite corners in any order. A rotation can swap which corner is left or upper, so
// the result is put in order after the transform. The same point given twice yields a rectangle of
// no size, as BDT_MRK_FindRotatedMark uses it; a matrix that cannot be inverted yields an empty
// one.
afp::Rect logicalToPage(const afp::Page& page, int rotation, const KvxPoint& a, const KvxPoint& b) {
  cairo_matrix_t m = pageToLogical(page, rotation);
  if (cairo_matrix_invert(&m) != CAIRO_STATUS_SUCCESS) return {};
  double x1 = a.x, y1 = a.y, x2 = b.x, y2 = b.y;
  cairo_matrix_transform_point(&m, &x1, &y1);
  cairo_matrix_transform_point(&m, &x2, &y2);
  return afp::Rect{std::min(x1, x2), std::min(y1, y2), std::abs(x2 - x1), std::abs(y2 - y1)};
}

// The caller owns the result and must release it with free(), as it comes from malloc. Null means
// that memory ran out; an empty text still gives a buffer holding the terminator.
char* boundedTextBuffer(const std::string& text) {
  std::size_t n = std::min<std::size_t>(text.size(), KVX_TEXT_BUFFER_MAX);
  // Never end inside a character: back off over continuation bytes.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  char* buffer = static_cast<char*>(std::malloc(n + 1));
  if (buffer == nullptr) return nullptr;
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return buffer;
}

// Newlines go between lines, not after the last: {"a", "", "b"} gives "a\n\nb", and no lines give
// an empty string.
std::string joinLines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += '\n';
    out += lines[i];
  }
  return out;
}

int countryOfLocale(const char* locale) {
  const std::string name = locale != nullptr ? locale : "";
  // Cuts at the first territory, encoding or modifier separator, so "ja_JP.UTF-8" becomes "ja".
  // Without a separator find_first_of gives npos and the whole name is taken.
  const std::string language = name.substr(0, name.find_first_of("_.@"));
  if (language == "ja") return 81;
  if (language == "ko") return 82;
  if (language == "zh")
    return name.rfind("zh_TW", 0) == 0 || name.rfind("zh_HK", 0) == 0 ? 88 : 86;
  if (language == "he" || language == "iw") return 72;
  if (language == "ar") return 73;
  return 1;
}

}  // namespace ostrell::kvx
