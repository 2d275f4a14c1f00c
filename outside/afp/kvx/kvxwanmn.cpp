// The notes library: the notes of a document as points of its pages with
// their texts, kept in a notes file beside the document (or where the
// program names). The file is a first line "KVXNOTES 1" and then one note a
// line: page, x and y (twips) and the text, separated by tabs; a backslash,
// a tab or a line break of the text is written as \\, \t or \n.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "outside/afp/kvx/kvx.h"
#include "outside/afp/kvx/kvx_objects.h"
#include "platform/gdi/device_context.h"

namespace {

constexpr std::string_view kNotesHeader = "KVXNOTES 1";
// A notes file larger than this is no notes file.
constexpr std::uintmax_t kMostNotesBytes = 16u << 20;

struct Note {
  int32_t page = 0, x = 0, y = 0;
  std::string text;
};

}  // namespace

struct KvxNotes {
  std::string path;
  std::vector<Note> notes;  // in page order, then in the order they were added
  void* const* share = nullptr;
  KvxMapper* mapper = nullptr;  // whose messages reach the user
  int current = -1;
  int32_t shownPage = -1;
  bool changed = false;
};

namespace {

std::string escape(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c != '\r') out += c;
  }
  return out;
}

bool unescape(std::string_view text, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\') {
      out += text[i];
      continue;
    }
    if (++i == text.size()) return false;
    if (text[i] == '\\') out += '\\';
    else if (text[i] == 't') out += '\t';
    else if (text[i] == 'n') out += '\n';
    else return false;
  }
  return true;
}

bool number(std::string_view field, int32_t& value) {
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  return ec == std::errc() && end == field.data() + field.size();
}

bool parseNote(std::string_view line, Note& note) {
  std::string_view fields[4];
  for (int i = 0; i < 3; ++i) {
    const std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return false;
    fields[i] = line.substr(0, tab);
    line.remove_prefix(tab + 1);
  }
  fields[3] = line;
  return number(fields[0], note.page) && note.page >= 0 && number(fields[1], note.x) && number(fields[2], note.y) &&
         unescape(fields[3], note.text);
}

// Reads the file into `notes`; a missing file is no notes at all.
bool readNotes(const std::string& path, std::vector<Note>& notes) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  if (!S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > kMostNotesBytes) return false;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) || line != kNotesHeader) return false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    Note note;
    if (!parseNote(line, note)) return false;
    notes.push_back(std::move(note));
  }
  std::stable_sort(notes.begin(), notes.end(), [](const Note& a, const Note& b) { return a.page < b.page; });
  return !in.bad();
}

bool writeNotes(const KvxNotes& n) {
  std::string text(kNotesHeader);
  text += '\n';
  for (const Note& note : n.notes)
    text += std::to_string(note.page) + '\t' + std::to_string(note.x) + '\t' + std::to_string(note.y) + '\t' +
            escape(note.text) + '\n';
  std::string temporary = n.path + ".XXXXXX";
  const int fd = ::mkstemp(temporary.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, 0600) == 0;
  for (std::size_t done = 0; ok && done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w <= 0) ok = false;
    else done += static_cast<std::size_t>(w);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (ok) ok = std::rename(temporary.c_str(), n.path.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  // The new name is kept too: a power cut now cannot bring the old notes back.
  if (ok) {
    const std::string::size_type slash = n.path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : n.path.substr(0, slash);
    if (const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return ok;
}

}  // namespace

extern "C" {

int32_t AnnotateInitClass(void*) { return 1; }

KvxNotes* AnnotateLoad(void*, void*, KvxDocSt* docSt, KvxMapper* mapper, const AfpPortTable*, const char*, const char*,
                       const char* notesFile, void* const* share) {
  auto notes = std::make_unique<KvxNotes>();
  if (notesFile != nullptr && *notesFile != '\0') notes->path = notesFile;
  else if (docSt != nullptr && !docSt->fileName.empty()) notes->path = docSt->fileName + ".not";
  else return nullptr;
  if (!readNotes(notes->path, notes->notes)) return nullptr;
  notes->share = share;
  notes->mapper = mapper;
  return notes.release();
}

int32_t AnnotateSave(void*, KvxNotes* notes) {
  if (notes == nullptr) return 0;
  if (!notes->changed) return 1;
  if (!writeNotes(*notes)) {
    // The caller keeps the notes open and stops what wanted them closed:
    // without a word the user would not know why.
    ZekErrorMessage(notes->mapper, nullptr, KVX_MSG_NOTES_NOT_SAVED, 0, notes->path.c_str());
    return 0;
  }
  notes->changed = false;
  return 1;
}

void AnnotateClose(void*, KvxNotes* notes) { delete notes; }

int32_t AnnotateShow(void*, KvxNotes* notes, int32_t page) {
  if (notes == nullptr) return 0;
  notes->shownPage = page;
  return 1;
}

int32_t AnnotateOpen(void*, KvxNotes* notes, int32_t x, int32_t y, int32_t page, int32_t, int32_t, int32_t, int32_t,
                     int32_t, int32_t, int32_t) {
  if (notes == nullptr) return -1;
  auto& all = notes->notes;
  if (page >= 0) {
    const auto at = std::upper_bound(all.begin(), all.end(), page, [](int32_t p, const Note& n) { return p < n.page; });
    const auto added = all.insert(at, Note{page, x, y, {}});
    notes->current = static_cast<int>(added - all.begin());
    notes->changed = true;
  } else if (all.empty()) {
    notes->current = -1;
  } else {
    notes->current = page == -2 ? static_cast<int>(all.size()) - 1 : 0;
  }
  return notes->current >= 0 ? all[static_cast<std::size_t>(notes->current)].page : -1;
}

int32_t AnnotatePrev(KvxNotes* notes, int32_t page) {
  if (notes == nullptr) return -1;
  for (int i = static_cast<int>(notes->notes.size()) - 1; i >= 0; --i) {
    if (notes->notes[static_cast<std::size_t>(i)].page < page) {
      notes->current = i;
      return notes->notes[static_cast<std::size_t>(i)].page;
    }
  }
  return -1;
}

int32_t AnnotateNext(KvxNotes* notes, int32_t page) {
  if (notes == nullptr) return -1;
  for (std::size_t i = 0; i < notes->notes.size(); ++i) {
    if (notes->notes[i].page > page) {
      notes->current = static_cast<int>(i);
      return notes->notes[i].page;
    }
  }
  return -1;
}

int32_t AnnPageGDICalls(KvxNotes* notes, void* dc, int32_t page, int32_t paperHeight, int32_t paperWidth) {
  if (notes == nullptr || dc == nullptr) return 0;
  auto& out = *static_cast<ostrell::gdi::DeviceContext*>(dc);
  // A printed note: a box two inches wide, a line of 12 points per text line.
  constexpr int kBoxWidth = 1440, kLine = 120, kPad = 30;
  int drawn = 0;
  out.save();
  ostrell::gdi::LogFont font;
  font.height = -100;
  font.faceName = "Sans";
  out.selectFont(font);
  out.selectPen(ostrell::gdi::Pen{ostrell::gdi::PenStyle::Solid, 0, ostrell::gdi::rgb(0, 0, 0)});
  out.selectBrush(ostrell::gdi::Brush{ostrell::gdi::BrushStyle::Solid, ostrell::gdi::rgb(255, 255, 160)});
  out.setTextColour(ostrell::gdi::rgb(0, 0, 0));
  out.setBackgroundMode(ostrell::gdi::BackgroundMode::Transparent);
  out.setTextAlign(ostrell::gdi::TextAlign::Top);
  for (const Note& n : notes->notes) {
    if (n.page != page) continue;
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from <= n.text.size()) {
      const std::size_t end = n.text.find('\n', from);
      lines.push_back(n.text.substr(from, end == std::string::npos ? std::string::npos : end - from));
      if (end == std::string::npos) break;
      from = end + 1;
    }
    const int height = static_cast<int>(lines.size()) * kLine + 2 * kPad;
    const int right = std::max(kBoxWidth, paperWidth / 2), bottom = std::max(height, paperHeight / 2);
    const int x = std::clamp(n.x / 2, 0, right - kBoxWidth), y = std::clamp(n.y / 2, 0, bottom - height);
    out.rectangle(ostrell::gdi::Rect{x, y, x + kBoxWidth, y + height});
    for (std::size_t l = 0; l < lines.size(); ++l)
      out.textOut(ostrell::gdi::Point{x + kPad, y + kPad + static_cast<int>(l) * kLine}, lines[l]);
    ++drawn;
  }
  out.restore();
  return drawn;
}

}  // extern "C"
