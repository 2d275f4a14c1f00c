// What the entries of the mastering library share: reading and writing ini
// values without cutting them, record texts, and files written whole.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace ostrell::mastering {

// The CD-ROM user, when QVRMSTR.INI names none.
inline constexpr const char* kDefaultUser = "pavil";

// The value of a key of an ini file, read whole however long it is; def
// when the key (or the file) is missing. A secret leaves no copy behind in
// the working buffers.
std::string profileString(const char* section, const char* key, const char* def, const std::string& path,
                          bool secret = false);

// One table of a run, read once and written back once. The keys a step sets
// are edited into the text held here, with the editor the profile functions
// use, so the table comes out byte for byte as if each key had been written
// to the file in turn; reads see those edits. From the read to the write the
// table is locked against the profile functions' other writers, so none of
// their updates is lost in between.
class TableEdit {
 public:
  explicit TableEdit(std::string path);
  ~TableEdit();
  TableEdit(const TableEdit&) = delete;
  TableEdit& operator=(const TableEdit&) = delete;

  // The value of a key, read whole, over the text as edited so far.
  std::string value(const char* section, const char* key, const char* def) const;
  // A list kept in one key. Nothing when the profile reader may have
  // passed over the end of the key's line: a list rebuilt from a cut read
  // would lose its last ids, so the caller then leaves it alone. A missing
  // key reads as the empty list.
  std::optional<std::string> list(const char* section, const char* key) const;

  // Sets a key. A table that could not be read or locked for writing, or a
  // value the editor refuses, leaves the key out and the table failed.
  void set(const std::string& section, const char* key, const std::string& value);

  // Puts the edited text in place of the table when an edit changed it: a
  // new private file beside it, synced and renamed over it, with the old
  // file's mode. A missing table left empty is not made. A failure leaves
  // the old table whole and the table failed; the lock is released.
  void commit();

  // Why a key or the table could not be written; empty while all went well.
  const std::string& failure() const { return failure_; }

 private:
  std::string path_;
  int lock_ = -1;
  // The table may be replaced: it was locked and read whole, and holds no
  // NUL byte, which an ini text cannot carry.
  bool writable_ = false;
  bool existed_ = false;
  unsigned mode_ = 0;
  bool changed_ = false;
  std::string failure_;
  char* text_ = nullptr;  // a QvrIniText; NULL is the empty text
};

// A text member of a record: up to its first NUL, never past its array.
template <std::size_t N>
std::string fieldText(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}

// A text that may be absent.
inline std::string optText(const char* text) { return text != nullptr ? std::string(text) : std::string(); }

// folder + name, with a '/' between them when the folder lacks one.
std::string joinPath(std::string_view folder, std::string_view name);

// Writes data as the file at path, replacing an old file: into a new file
// beside it that is renamed over it when complete, so a failed write
// leaves neither a part nor a planted link behind. True when written.
bool replaceFile(const std::string& path, std::string_view data);

}  // namespace ostrell::mastering
