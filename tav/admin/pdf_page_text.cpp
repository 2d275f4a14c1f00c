// The dump reader behind the PDF page window: page index, words, areas,
// checks and searches.
#include "tav/admin/pdf_page_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include "platform/gdi/faces.h"
#include "tav/cs/os/qvros.h"

namespace {

constexpr std::string_view kPageMarker = "------------- Page ";
constexpr std::string_view kUlh = "ul.h = ";
constexpr std::string_view kUlv = "ul.v = ";
constexpr std::string_view kLrh = "lr.h = ";
constexpr std::string_view kLrv = "lr.v = ";
constexpr std::string_view kFont = "font = ";
constexpr std::string_view kSize = "size = ";
// Words are drawn in a fixed-pitch face when the dump names none, as the
// indexer's sample has always looked.
constexpr std::string_view kFixedPitchFace = "Courier New";
constexpr double kFarthestInches = 100000;
// Bounds the font size so that it fits an int and can be negated for FontFor.
constexpr long kLargestSize = 100000;

// substr shortens itself at the end of the line, so a line shorter than the marker compares
// unequal instead of throwing.
bool isMarker(std::string_view line) { return line.substr(0, kPageMarker.size()) == kPageMarker; }

// The number at p as strtod reads it (leading blanks skipped), but in the
// dump's own notation whatever the locale says about decimal points; 0 when
// none stands there. `next` is set past what was read.
double numberAt(std::string_view line, size_t p, size_t* next = nullptr) {
  while (p < line.size() && (line[p] == ' ' || line[p] == '\t')) ++p;
  const char* first = line.data() + p;
  const char* last = line.data() + line.size();
  // from_chars, unlike strtod, accepts no leading plus sign, so it is stepped over here.
  if (first != last && *first == '+') ++first;
  double value = 0;
  auto [end, ec] = std::from_chars(first, last, value);
  if (ec != std::errc()) {
    if (next != nullptr) *next = p;
    return 0;
  }
  if (next != nullptr) *next = static_cast<size_t>(end - line.data());
  // Damaged numbers are held to a page far larger than any paper, so that
  // page units and their pixels at the largest zoom still fit in an int.
  if (!std::isfinite(value)) return 0;
  return std::clamp(value, -kFarthestInches, kFarthestInches);
}

// Both turn inches into hundredths: 0.128 gives 12 when truncated and 13 when rounded.
int32_t truncated(double inches) { return static_cast<int32_t>(inches * 100); }
int32_t rounded(double inches) { return static_cast<int32_t>(inches * 100 + 0.5); }

void lowerAscii(std::string& s) {
  for (char& c : s) c = static_cast<char>(QvrOs_CharToLower(c));
}

// Top to bottom, then left to right. Two words are on one line when their ulv values are exactly
// equal; there is no tolerance.
bool beforeInReadingOrder(const PdfWord& a, const PdfWord& b) {
  return a.ulv < b.ulv || (a.ulv == b.ulv && a.ulh < b.ulh);
}

}  // namespace

void PdfSetSelectionText(PdfSelection& record, std::string_view text) {
  // Cuts a long text without splitting a UTF-8 character: while the first byte left out is a
  // continuation byte, the cut moves back. With room for 4 bytes, "abc" plus a two-byte letter
  // would be cut inside the letter, so just "abc" stays.
  size_t n = std::min(text.size(), kPdfSelectionText - 1);
  while (n > 0 && n < text.size() && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(record.text, text.data(), n);
  record.text[n] = '\0';
}

PdfPageText::PdfPageText() = default;

PdfPageText::~PdfPageText() {
  if (file_ != nullptr) std::fclose(file_);
  // getline allocates this buffer with malloc, so it must go back through free.
  std::free(line_);
}

long PdfPageText::ReadLine() {
  // getline reuses and may move line_, so a string_view into it is valid just until the next
  // ReadLine. End of file and a read error both give -1.
  const ssize_t n = ::getline(&line_, &lineCapacity_, file_);
  return n < 0 ? -1 : static_cast<long>(n);
}

// ---- Opening and the page index ----

bool PdfPageText::OpenDump(const std::string& path, int /*codePage*/, int* minZoom, int* maxZoom, int pageLimit) {
  CloseDump();
  file_ = std::fopen(path.c_str(), "r");
  if (file_ == nullptr) return false;
  std::vector<int64_t> positions;
  double largestH = 0;
  double largestV = 0;
  int64_t position = 0;
  bool readAny = false;
  // A limit of 5 stops the scan at the seventh marker. The page size is then measured from the
  // pages scanned so far, not from the whole dump.
  const size_t stopAt = pageLimit > 0 ? static_cast<size_t>(pageLimit) + 2 : 0;
  for (long n; (n = ReadLine()) >= 0;) {
    readAny = true;
    position += n;
    const std::string_view line(line_, static_cast<size_t>(n));
    if (isMarker(line)) {
      // position already includes the marker line, so a page's entry is the offset of the first
      // byte after its marker.
      positions.push_back(position);
      if (stopAt != 0 && positions.size() >= stopAt) break;
      continue;
    }
    if (size_t at = line.find(kLrv); at != std::string_view::npos)
      largestV = std::max(largestV, numberAt(line, at + kLrv.size()));
    if (size_t at = line.find(kLrh); at != std::string_view::npos)
      largestH = std::max(largestH, numberAt(line, at + kLrh.size()));
  }
  // A file without a page marker is refused. CloseDump has already emptied the page data, so
  // closing the file is enough here.
  if (!readAny || positions.empty()) {
    std::fclose(file_);
    file_ = nullptr;
    return false;
  }
  pageTable_ = std::move(positions);
  // The closing entry gives the last page an end: page i runs from entry i to entry i + 1, and the
  // table has one entry more than there are pages.
  pageTable_.push_back(position);
  pageCount_ = static_cast<int>(pageTable_.size() - 1);
  if (pageLimit > 0 && pageCount_ >= pageLimit) pageCount_ = pageLimit;
  // All pages share one size, taken from the farthest lower-right coordinates seen; 8.5 inches
  // becomes 850.
  pageWidth_ = rounded(largestH);
  pageHeight_ = rounded(largestV);
  currentPage_ = 0;
  // No page counts as loaded yet, so the first LoadPage really reads one.
  loadedPage_ = -1;
  lastPage_ = pageCount_ - 1;
  zoom_ = 100;
  zoomFactor_ = 1.0;
  if (minZoom != nullptr) *minZoom = pdf_page::kMinZoom;
  if (maxZoom != nullptr) *maxZoom = pdf_page::kMaxZoom;
  DumpOpened();
  return true;
}

void PdfPageText::CloseDump() {
  // Makes a repeated close harmless and keeps DumpClosed from running when no dump was open.
  if (file_ == nullptr) return;
  std::fclose(file_);
  file_ = nullptr;
  areas_.clear();
  words_.clear();
  hits_.clear();
  pageTable_.clear();
  pageCount_ = 0;
  currentPage_ = 0;
  lastPage_ = -1;
  loadedPage_ = -1;
  DumpClosed();
}

// ---- The words of a page ----

const ostrell::gdi::LogFont* PdfPageText::FontFor(const std::string& face, int height) {
  // The words keep the returned pointer, so an entry must stay in place as long as words refer to
  // it. The key holds the face as the dump names it, before mapFace.
  auto key = std::make_pair(face, height);
  auto it = fonts_.find(key);
  if (it == fonts_.end()) {
    ostrell::gdi::LogFont font;
    font.height = height;
    font.weight = ostrell::gdi::FontWeight::Bold;
    font.faceName = std::string(ostrell::gdi::mapFace(face.empty() ? kFixedPitchFace : std::string_view(face)));
    it = fonts_.emplace(std::move(key), std::move(font)).first;
  }
  return &it->second;
}

// Needs an open file and a valid page index. A text line is remembered and the box line after it
// turns it into a word; the result is kept in reading order throughout, which the binary searches
// below depend on.
void PdfPageText::ReadWords(int pageIndex, std::vector<PdfWord>& words) {
  words.clear();
  int64_t position = pageTable_[static_cast<size_t>(pageIndex)];
  const int64_t end = pageTable_[static_cast<size_t>(pageIndex) + 1];
  if (fseeko(file_, position, SEEK_SET) != 0) return;
  std::string pendingText;  // a box line before any word line gets an empty text
  while (position < end) {
    const long n = ReadLine();
    if (n < 0) break;
    position += n;
    std::string_view line(line_, static_cast<size_t>(n));
    // Lines that are empty or begin with a blank carry no word. The marker test is needed because
    // a page's range ends after the next page's marker line.
    if (line.empty() || line[0] == '\0' || std::isspace(static_cast<unsigned char>(line[0])) || isMarker(line))
      continue;
    if (line.back() == '\n') line.remove_suffix(1);
    // A dump carried over from another system keeps its carriage returns.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t ulhAt = line.find(kUlh);
    if (ulhAt == std::string_view::npos) {
      pendingText.assign(line);
      continue;
    }
    PdfWord w;
    size_t next = 0;
    w.ulh = numberAt(line, ulhAt + kUlh.size(), &next);
    // Each label is searched for behind the previous number, so the four must stand in this order;
    // a box line lacking one is dropped.
    size_t at = line.find(kUlv, next);
    if (at == std::string_view::npos) continue;
    w.ulv = numberAt(line, at + kUlv.size(), &next);
    at = line.find(kLrh, next);
    if (at == std::string_view::npos) continue;
    w.lrh = numberAt(line, at + kLrh.size(), &next);
    at = line.find(kLrv, next);
    if (at == std::string_view::npos) continue;
    w.lrv = numberAt(line, at + kLrv.size(), &next);
    w.left = truncated(w.ulh);
    w.top = truncated(w.ulv);
    w.right = rounded(w.lrh);
    w.bottom = rounded(w.lrv);

    // A second piece of a word continues it: same line, starting inside it.
    auto first = std::lower_bound(words.begin(), words.end(), w.ulv,
                                  [](const PdfWord& a, double v) { return a.ulv < v; });
    bool joined = false;
    // Example: "Inv" from 1.0 to 1.5 and "oice" from 1.4 to 2.0 with equal ulv and lrv become
    // "Invoice" from 1.0 to 2.0. The joined word keeps the font of its first piece.
    for (auto it = first; it != words.end() && it->ulv == w.ulv; ++it) {
      if (it->lrv == w.lrv && it->ulh < w.ulh && w.ulh <= it->lrh) {
        it->lrh = w.lrh;
        it->right = w.right;
        it->text += pendingText;
        joined = true;
        break;
      }
    }
    if (joined) continue;

    std::string face;
    if (size_t f = line.find(kFont); f != std::string_view::npos) {
      const std::string_view rest = line.substr(f + kFont.size());
      // The face name ends at a tab, or at the end of the line when there is none.
      face.assign(rest.substr(0, rest.find('\t')));
    }
    int size = 0;
    if (size_t s = line.find(kSize); s != std::string_view::npos)
      size = static_cast<int>(std::clamp(std::strtol(std::string(line.substr(s + kSize.size())).c_str(), nullptr, 10),
                                         -kLargestSize, kLargestSize));
    else
      size = static_cast<int>((w.bottom - w.top) * 0.75 + 0.5);
    w.font = FontFor(face, -size);
    w.text = pendingText;
    // upper_bound puts a word behind those at the same position, so ties keep the dump's order.
    // std::move is only a cast here; w is emptied inside insert, after the position has been
    // found.
    words.insert(std::upper_bound(words.begin(), words.end(), w, beforeInReadingOrder), std::move(w));
  }
}

void PdfPageText::LoadPage(int pageIndex, int keepAreas) {
  // A page that is already loaded is left alone together with its areas, whatever keepAreas says.
  if (file_ == nullptr || pageIndex < 0 || pageIndex >= pageCount_ || pageIndex == loadedPage_) return;
  FreeWords(keepAreas);
  ReadWords(pageIndex, words_);
  loadedPage_ = pageIndex;
  // Kept areas are laid on the new words only where each still covers a run
  // of one line; otherwise none is kept, rather than areas over the wrong words.
  bool fits = true;
  for (const PdfArea& a : areas_) {
    // last is one past the area's end: first word 10 and count 3 need at least 13 words, with
    // words 10 and 12 on one line. A start word that already has an area index means two areas
    // begin on the same word.
    const size_t last = static_cast<size_t>(a.firstWord) + static_cast<size_t>(a.wordCount);
    if (a.wordCount < 1 || a.firstWord < 0 || last > words_.size() ||
        words_[last - 1].ulv != words_[static_cast<size_t>(a.firstWord)].ulv ||
        words_[static_cast<size_t>(a.firstWord)].areaIndex != -1) {
      fits = false;
      break;
    }
    words_[static_cast<size_t>(a.firstWord)].areaIndex = static_cast<int32_t>(&a - areas_.data());
  }
  if (!fits) DropAreas();
}

void PdfPageText::FreeWords(int keepAreas) {
  // The areas go first because dropping them resets marks in the words. Kept areas refer to words
  // by index, so they have no meaning until LoadPage has checked them against the new page.
  if (!keepAreas) DropAreas();
  words_.clear();
  hits_.clear();
  loadedPage_ = -1;
}

// ---- Areas ----

void PdfPageText::DropAreas() {
  // The range test matters when kept areas are dropped after a page change, since their indexes
  // may lie beyond the new page's words.
  for (const PdfArea& a : areas_)
    if (a.firstWord >= 0 && static_cast<size_t>(a.firstWord) < words_.size())
      words_[static_cast<size_t>(a.firstWord)].areaIndex = -1;
  areas_.clear();
}

void PdfPageText::ClearAreas() {
  // The repaint is requested while the areas still exist, because it finds them by index.
  for (size_t i = 0; i < areas_.size(); ++i) RepaintArea(static_cast<int>(i));
  DropAreas();
}

int PdfPageText::GetAreas(PdfSelection* out, int capacity) const {
  // Each record gets the upper-left corner of the area's first word, the lower-right corner of its
  // last, and the texts joined by single blanks. Areas beyond the capacity are left out; the
  // return value is the number written.
  if (out == nullptr || capacity <= 0) return 0;
  const int n = std::min(capacity, GetAreaCount());
  for (int i = 0; i < n; ++i) {
    const PdfArea& a = areas_[static_cast<size_t>(i)];
    const PdfWord& first = words_[static_cast<size_t>(a.firstWord)];
    const PdfWord& last = words_[static_cast<size_t>(LastWordOf(a))];
    PdfSelection& r = out[i];
    r.ulh = first.ulh;
    r.ulv = first.ulv;
    r.lrh = last.lrh;
    r.lrv = last.lrv;
    std::string text;
    for (int w = a.firstWord; w <= LastWordOf(a); ++w) {
      if (w != a.firstWord) text += ' ';
      text += words_[static_cast<size_t>(w)].text;
    }
    PdfSetSelectionText(r, text);
    // Outside area mode the stored kind and fill are not reported; each record gets 'B' and 0.
    r.kind = mode_ == pdf_page::kModeArea ? a.kind : 'B';
    r.fill = mode_ == pdf_page::kModeArea ? a.fill : 0;
  }
  return n;
}

bool PdfPageText::SetAreas(const PdfSelection* records, int count) {
  if (file_ == nullptr) return false;
  LoadPage(currentPage_, 0);
  // The old areas go before the arguments are checked, so even a rejected call leaves none.
  // Setting is all or nothing: one record that fits no words clears those already placed.
  ClearAreas();
  if (count < 0 || count > pdf_page::kMostAreas || (count > 0 && records == nullptr)) return false;
  for (int i = 0; i < count; ++i) {
    const PdfSelection& r = records[i];
    int start = -1;
    for (size_t w = 0; w < words_.size(); ++w)
      if (words_[w].ulv == r.ulv && words_[w].ulh == r.ulh) {
        start = static_cast<int>(w);
        break;
      }
    int end = -1;
    if (start >= 0) {
      for (size_t w = static_cast<size_t>(start); w < words_.size(); ++w) {
        // An area may not leave its line, so the search for its last word stops at the first
        // different ulv.
        if (words_[w].ulv != words_[static_cast<size_t>(start)].ulv) break;
        if (words_[w].lrv == r.lrv && words_[w].lrh == r.lrh) {
          end = static_cast<int>(w);
          break;
        }
      }
    }
    if (end < 0) {
      ClearAreas();
      return false;
    }
    // Both ends count: words 4 to 6 give a count of 3. The list was emptied above, so record i
    // becomes area i.
    areas_.push_back(PdfArea{end - start + 1, start, r.kind, r.fill});
    words_[static_cast<size_t>(start)].areaIndex = i;
    RepaintArea(i);
  }
  if (count > 0) ScrollIntoView(areas_.front().firstWord);
  return true;
}

int PdfPageText::AreaAtPoint(int x, int y) const {
  for (size_t i = 0; i < areas_.size(); ++i) {
    const PdfWord& first = words_[static_cast<size_t>(areas_[i].firstWord)];
    const PdfWord& last = words_[static_cast<size_t>(LastWordOf(areas_[i]))];
    // The right edge comes from the last word's measured width, not from its box in the dump.
    // Edges count as inside, and where areas overlap the lowest index wins.
    if (first.left <= x && first.top <= y && x <= last.left + last.measuredWidth && y <= last.bottom)
      return static_cast<int>(i);
  }
  return -1;
}

int PdfPageText::WordAtPoint(int x, int y) const {
  for (size_t i = 0; i < words_.size(); ++i) {
    const PdfWord& w = words_[i];
    if (w.left <= x && x <= w.left + w.measuredWidth && w.top <= y && y <= w.bottom) return static_cast<int>(i);
  }
  return -1;
}

bool PdfPageText::SetMode(int mode) {
  if (mode != pdf_page::kModeSelection && mode != pdf_page::kModeArea) return false;
  mode_ = mode;
  // Areas do not survive a mode change, even to the mode already set; an unknown mode changes
  // nothing.
  ClearAreas();
  RepaintAll();
  return true;
}

// ---- Checks and searches ----

bool PdfPageText::CheckText(const PdfSelection& record, int page) {
  if (file_ == nullptr || page < 1 || page > pageCount_) return false;
  std::vector<PdfWord> other;
  // Pages count from 1 here and from 0 in loadedPage_. Another page is read into a local list, so
  // the check leaves the loaded page and its areas untouched.
  const std::vector<PdfWord>* words = &words_;
  if (page - 1 != loadedPage_) {
    ReadWords(page - 1, other);
    words = &other;
  }
  std::vector<std::string_view> parts;
  const std::string_view text(record.text, strnlen(record.text, kPdfSelectionText));
  // Splits the text at blanks, and a run of blanks counts as one: "Total  due" gives two parts, to
  // be matched by two neighbouring words.
  for (size_t p = 0; p < text.size();) {
    if (text[p] == ' ') {
      ++p;
      continue;
    }
    const size_t e = std::min(text.find(' ', p), text.size());
    parts.push_back(text.substr(p, e - p));
    p = e;
  }
  size_t start = 0;
  while (start < words->size() && !((*words)[start].ulv == record.ulv && (*words)[start].ulh == record.ulh)) ++start;
  if (start == words->size()) return false;
  for (size_t k = 0; k < parts.size(); ++k) {
    const size_t w = start + k;
    if (w >= words->size() || (*words)[w].ulv != (*words)[start].ulv) return false;
    const PdfWord& word = (*words)[w];
    if (word.text != parts[k]) return false;
    // The lower-right corner belongs to the last word, so it is compared at the last part alone. A
    // text without parts is accepted once a word starts at the recorded corner.
    if (k + 1 == parts.size() && !(word.lrv == record.lrv && word.lrh == record.lrh)) return false;
  }
  return true;
}

bool PdfPageText::FindText(PdfSelection& request, int page, int matchCase, int forward) {
  if (file_ == nullptr || page < 1 || page > pageCount_) return false;
  // The old highlight goes before the search, so it disappears even if nothing is found.
  if (page - 1 == currentPage_) UnmarkFound();
  std::vector<PdfWord> other;
  const bool loaded = page - 1 == loadedPage_;
  const std::vector<PdfWord>& words = loaded ? words_ : other;
  if (!loaded) ReadWords(page - 1, other);
  std::string wanted(request.text, strnlen(request.text, kPdfSelectionText));
  if (!matchCase) lowerAscii(wanted);
  std::vector<int> hits;
  std::string folded;
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string* text = &words[i].text;
    if (!matchCase) {
      folded = words[i].text;
      lowerAscii(folded);
      text = &folded;
    }
    // The wanted text may stand anywhere inside a single word; it is not matched across words. An
    // empty one hits every word.
    if (text->find(wanted) != std::string::npos) hits.push_back(static_cast<int>(i));
  }
  int chosen = -1;
  // An lrv of 0 starts a new search at the end of the page that the direction calls for. Otherwise
  // the request's position is the last hit, and the search goes on strictly past it: forward from
  // ulv 2, ulh 1, a hit at ulv 2, ulh 3 qualifies, the same word does not.
  if (request.lrv == 0) {
    if (!hits.empty()) chosen = forward ? hits.front() : hits.back();
  } else if (forward) {
    for (int h : hits) {
      const PdfWord& w = words[static_cast<size_t>(h)];
      if (w.ulv > request.ulv || (w.ulv == request.ulv && w.ulh > request.ulh)) {
        chosen = h;
        break;
      }
    }
  } else {
    for (auto it = hits.rbegin(); it != hits.rend(); ++it) {
      const PdfWord& w = words[static_cast<size_t>(*it)];
      if (w.ulv < request.ulv || (w.ulv == request.ulv && w.ulh < request.ulh)) {
        chosen = *it;
        break;
      }
    }
  }
  // The hits are indexes into words_, so they are kept just for the loaded page; for another page
  // hits_ stays as it was.
  if (loaded) hits_ = std::move(hits);
  if (chosen < 0) return false;
  const PdfWord& hit = words[static_cast<size_t>(chosen)];
  // Writing the hit back lets the caller pass the same request again to go on from here. When
  // nothing is found the request stays unchanged.
  request.ulh = hit.ulh;
  request.ulv = hit.ulv;
  request.lrh = hit.lrh;
  request.lrv = hit.lrv;
  return true;
}

bool PdfPageText::MarkFound(const PdfSelection& record) {
  if (file_ == nullptr) return false;
  // Marks on the current page, so after a hit on another page that page must be made current
  // first.
  LoadPage(currentPage_, 0);
  UnmarkFound();
  for (size_t i = 0; i < words_.size(); ++i) {
    PdfWord& w = words_[i];
    if (w.ulh == record.ulh && w.ulv == record.ulv && w.lrh == record.lrh && w.lrv == record.lrv) {
      w.found = 1;
      ScrollIntoView(static_cast<int>(i));
      RepaintWord(static_cast<int>(i));
      return true;
    }
  }
  return false;
}

void PdfPageText::UnmarkFound() {
  for (size_t i = 0; i < words_.size(); ++i) {
    if (words_[i].found) {
      words_[i].found = 0;
      RepaintWord(static_cast<int>(i));
      // One word at most carries the mark, because MarkFound clears the old one before setting a
      // new one; the loop can stop at the first.
      return;
    }
  }
}
