// Ini texts in memory: lookup and editing.
#include "tav/cs/rt/qvrprof.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Looks up with a buffer large enough for anything the tests use.
std::string lookup(const char* text, const char* section, const char* key, const char* def) {
  // The '#' filling keeps the buffer from being terminated by chance: if the lookup wrote no
  // terminator, the length check below would not match.
  std::vector<char> out(70000, '#');
  uint32_t n = QvrProf_GetStringFromText(section, key, def, out.data(), static_cast<uint32_t>(out.size()), text);
  std::string value(out.data());
  EXPECT_EQ(n, value.size());
  return value;
}

// An ini text owned the way callers own one: malloc'd, freed with free().
class Text {
 public:
  // The copy comes from strdup because the block is later released with free(). A null initial
  // leaves p_ null, which stands for a text that does not exist yet.
  explicit Text(const char* initial) {
    if (initial != nullptr) p_ = strdup(initial);
  }
  ~Text() { std::free(p_); }
  // A copy would hold the same pointer, and both destructors would free it.
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;
  // Gives the address of the pointer, not the text, because the editor may put another block in
  // its place. A pointer taken from it before an edit must not be used afterwards.
  QvrIniText* ptr() { return &p_; }
  // The marker keeps an absent text apart from an empty one, which the edit tests tell apart.
  std::string str() const { return p_ == nullptr ? std::string("<null>") : std::string(p_); }

 private:
  QvrIniText p_ = nullptr;
};

// One lookup and its answer. A null key asks for the section itself, and a null def means that no
// default is given.
struct LookupCase {
  const char* name;
  const char* text;
  const char* section;
  const char* key;
  const char* def;
  const char* expected;
};

// Blanks at the ends of a value go first and then one pair of equal quotes, so "  ' a b '  " gives
// " a b " with its inner blanks. Keys are compared without regard to letter case but with their
// blanks. The search stays in the first section of the name and ends at the next line starting
// with "[", so a second [A] further down is not reached.
TEST(IniLookup, FindsValuesAsTheReaderExpects) {
  const LookupCase cases[] = {
      {"section exists", "[A]\nk=1\n", "A", nullptr, "x", "1"},
      {"section exists without default", "[A]\n", "A", nullptr, nullptr, "1"},
      {"missing section with default", "[A]\nk=1\n", "B", nullptr, "x", "0"},
      {"missing section without default", "[A]\n", "B", nullptr, nullptr, ""},
      {"missing key gives default", "[A]\nk=1\n", "A", "j", "dflt", "dflt"},
      {"missing key without default", "[A]\nk=1\n", "A", "j", nullptr, ""},
      {"blanks and single quotes removed", "[A]\nk=  ' a b '  \n", "A", "k", nullptr, " a b "},
      {"double quotes removed", "[A]\nk=\"v\"\n", "A", "k", nullptr, "v"},
      {"only one pair of quotes", "[A]\nk=\"\"v\"\"\n", "A", "k", nullptr, "\"v\""},
      {"unequal quotes stay", "[A]\nk='v\"\n", "A", "k", nullptr, "'v\""},
      {"a lone quote stays", "[A]\nk=\"\n", "A", "k", nullptr, "\""},
      {"blanks around the key are not trimmed", "[A]\n k =1\n", "A", "k", "no", "no"},
      {"letter case ignored", "[Section]\nMyKey=v\n", "sECTION", "mykey", nullptr, "v"},
      {"first key line wins", "[A]\nk=1\nk=2\n", "A", "k", nullptr, "1"},
      {"value after the first equals sign", "[A]\nk=a=b\n", "A", "k", nullptr, "a=b"},
      {"empty value", "[A]\nk=\n", "A", "k", "d", ""},
      {"comments passed over", "[A]\n;k=1\n\nk=2\n", "A", "k", nullptr, "2"},
      {"lines without equals passed over", "[A]\njunk\nk=2\n", "A", "k", nullptr, "2"},
      {"a [ line ends the section", "[A]\n[oops\nk=1\n", "A", "k", "d", "d"},
      {"next section ends the search", "[A]\n[B]\nk=1\n", "A", "k", "d", "d"},
      {"only the first header of the name counts", "[A]\n[B]\n[A]\nk=1\n", "A", "k", "d", "d"},
      {"header blanks are part of the name", "[ A ]\nk=1\n", "A", "k", "d", "d"},
      {"rest of the header line ignored", "[A] ; note\nk=1\n", "A", "k", nullptr, "1"},
      {"CR LF lines", "[A]\r\nk= v \r\n", "A", "k", nullptr, "v"},
      {"CR line is an empty line", "[A]\r\n\r\nk=v\r\n", "A", "k", nullptr, "v"},
      {"last line without line feed", "[A]\nk=v", "A", "k", nullptr, "v"},
      {"a [ line without ] is no header", "[A\nk=1\n", "A", "k", "d", "d"},
      {"empty text", "", "A", "k", "d", "d"},
  };
  for (const auto& c : cases) {
    // Adds the name of the row to a failure message, since all rows share the same check.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lookup(c.text, c.section, c.key, c.def), c.expected);
  }
}

TEST(IniLookup, OutputIsCutToTheBufferAndAlwaysTerminated) {
  const char* text = "[A]\nk=abcdef\n";
  char out[8];
  std::memset(out, '#', sizeof out);
  // Size 4 leaves room for three characters and the terminator. The count is that of the
  // characters stored, 3, not the 6 the value has.
  EXPECT_EQ(QvrProf_GetStringFromText("A", "k", nullptr, out, 4, text), 3u);
  EXPECT_STREQ(out, "abc");
  EXPECT_EQ(QvrProf_GetStringFromText("A", "k", nullptr, out, 1, text), 0u);
  EXPECT_STREQ(out, "");
  out[0] = '#';
  EXPECT_EQ(QvrProf_GetStringFromText("A", "k", nullptr, out, 0, text), 0u);
  EXPECT_EQ(out[0], '#');  // size 0: nothing written
  // A default is cut by the same rule as a value: size 5 gives "defa" and 4.
  EXPECT_EQ(QvrProf_GetStringFromText("A", "j", "default", out, 5, text), 4u);
  EXPECT_STREQ(out, "defa");
  // A null text holds no sections, so the lookup answers with the default.
  EXPECT_EQ(QvrProf_GetStringFromText("A", "k", "d", out, sizeof out, nullptr), 1u);
  EXPECT_STREQ(out, "d");
}

TEST(IniLookup, OnlyTheFirstCharactersOfALongLineAreExamined) {
  const std::size_t limit = QVRPROF_LINE_LIMIT;
  // '=' beyond the examined part: no key line.
  std::string late = "[A]\n" + std::string(limit, 'k') + "=v\nk=ok\n";
  // The first line has its '=' directly after the examined characters and is passed over. The
  // search then goes on with the real next line.
  EXPECT_EQ(lookup(late.c_str(), "A", "k", nullptr), "ok");
  // A value running past the examined part is cut there.
  std::string longValue = "[A]\nk=" + std::string(limit + 5000, 'x') + "\n";
  // "k=" uses two of the examined characters, which leaves limit - 2 for the value.
  EXPECT_EQ(lookup(longValue.c_str(), "A", "k", nullptr), std::string(limit - 2, 'x'));
  // ']' beyond the examined part: no header, and the line ends the section before it.
  std::string lateHeader = "[A]\nk=1\n[" + std::string(limit, 'B') + "]\n";
  EXPECT_EQ(lookup(lateHeader.c_str(), "A", "k", nullptr), "1");
  // "0" is the answer to a section question with a default when the section is not found, here
  // because its closing bracket lies too far out.
  EXPECT_EQ(lookup(lateHeader.c_str(), std::string(limit, 'B').c_str(), nullptr, "d"), "0");
  // The rest of a long line is no line of its own.
  std::string tail = "[A]\n;" + std::string(limit, ' ') + "\nk=hidden\n";
  std::string tailHidden = "[A]\n;" + std::string(limit, ' ') + "k=hidden\n";
  EXPECT_EQ(lookup(tail.c_str(), "A", "k", nullptr), "hidden");
  // The two texts differ only in the line feed before k=hidden. Without it the key still belongs
  // to the long comment line and must not be found.
  EXPECT_EQ(lookup(tailHidden.c_str(), "A", "k", "d"), "d");
}

// One edit with its return code and the text afterwards. In the rows that expect QVRPROF_FAILED,
// before and after are equal, since a failing edit must not change the text.
struct EditCase {
  const char* name;
  const char* before;  // nullptr: no text yet
  const char* section;
  const char* key;
  const char* value;
  int rc;
  const char* after;  // "<null>" when the text stays absent
};

// A new key goes after the last line that is neither blank nor a comment if another section
// follows, but to the very end in the last section: "[S]\nk=v\n\n" becomes "[S]\nk=v\n\nj=w\n". A
// new section is appended with a blank line after its key. Deleting a section takes everything
// from its header up to the next line starting with "[", comments included. Unlike the lookup, the
// editor also finds a key with blanks around it, as in " k =1".
TEST(IniEdit, EditsLineByLine) {
  const EditCase cases[] = {
      {"new key after the last line of substance", "[A]\nk=1\n\n[B]\n", "A", "j", "2", QVRPROF_OK,
       "[A]\nk=1\nj=2\n\n[B]\n"},
      {"comments before the next section stay before it", "[A]\nk=1\n;about B\n[B]\n", "A", "j", "2", QVRPROF_OK,
       "[A]\nk=1\nj=2\n;about B\n[B]\n"},
      {"key into a section that has only its header", "[A]\n[B]\n", "A", "k", "v", QVRPROF_OK, "[A]\nk=v\n[B]\n"},
      {"empty text gets section and key", "", "S", "k", "v", QVRPROF_OK, "[S]\nk=v\n\n"},
      {"absent text counts as empty", nullptr, "S", "k", "v", QVRPROF_OK, "[S]\nk=v\n\n"},
      {"new section appended", "[A]\nk=1\n", "B", "x", "1", QVRPROF_OK, "[A]\nk=1\n[B]\nx=1\n\n"},
      {"line feed added before an appended section", "[A]\nk=1", "B", "x", "1", QVRPROF_OK,
       "[A]\nk=1\n[B]\nx=1\n\n"},
      {"line feed added before an appended key", "[A]\nk=1", "A", "j", "2", QVRPROF_OK, "[A]\nk=1\nj=2\n"},
      {"header without line feed", "[A]", "A", "k", "v", QVRPROF_OK, "[A]\nk=v\n"},
      {"last section: appended at the end", "[S]\nk=v\n\n", "S", "j", "w", QVRPROF_OK, "[S]\nk=v\n\nj=w\n"},
      {"replace keeps the caller's spelling", "[a]\n  KEY = 1 \n", "A", "key", "2", QVRPROF_OK, "[a]\nkey=2\n"},
      {"replace the first match only", "[A]\nk=1\nk=2\n", "A", "k", "3", QVRPROF_OK, "[A]\nk=3\nk=2\n"},
      {"replace a last line without line feed", "[A]\nk=1", "A", "k", "2", QVRPROF_OK, "[A]\nk=2\n"},
      {"replace with an empty value", "[A]\nk=1\n", "A", "k", "", QVRPROF_OK, "[A]\nk=\n"},
      {"delete a key", "[A]\nk=1\nj=2\n", "A", "k", nullptr, QVRPROF_OK, "[A]\nj=2\n"},
      {"delete a key found with blanks", "[A]\n k =1\nj=2\n", "A", "k", nullptr, QVRPROF_OK, "[A]\nj=2\n"},
      {"delete a missing key fails", "[A]\nk=1\n[B]\nj=2\n", "A", "j", nullptr, QVRPROF_FAILED,
       "[A]\nk=1\n[B]\nj=2\n"},
      {"delete in a missing section", "[A]\nk=1\n", "B", "k", nullptr, QVRPROF_OK, "[A]\nk=1\n"},
      {"delete a missing section", "[A]\nk=1\n", "B", nullptr, nullptr, QVRPROF_OK, "[A]\nk=1\n"},
      {"delete a section with its comments", "[A]\nk=1\n;c\n\n[B]\nx=1\n", "A", nullptr, nullptr, QVRPROF_OK,
       "[B]\nx=1\n"},
      {"delete a middle section", "[A]\n[B]\nx=1\n;c\n[C]\n", "b", nullptr, nullptr, QVRPROF_OK, "[A]\n[C]\n"},
      {"delete the last section", "[A]\nk=1\n[B]\nx=1\n", "B", nullptr, "ignored", QVRPROF_OK, "[A]\nk=1\n"},
      {"a [ line ends the section being edited", "[A]\n[x\n", "A", "k", "v", QVRPROF_OK, "[A]\nk=v\n[x\n"},
      {"comment keys are not keys", "[A]\n;k=1\n", "A", "k", "2", QVRPROF_OK, "[A]\n;k=1\nk=2\n"},
      {"nothing to add without a value", "", "S", "k", nullptr, QVRPROF_OK, ""},
      {"absent text stays absent", nullptr, "S", nullptr, nullptr, QVRPROF_OK, "<null>"},
      // Names and values that would break the text's lines are refused.
      {"value with a line feed", "[A]\n", "A", "k", "1\n[B]", QVRPROF_FAILED, "[A]\n"},
      {"value with a CR", "[A]\n", "A", "k", "1\rx", QVRPROF_FAILED, "[A]\n"},
      {"key with an equals sign", "[A]\n", "A", "k=x", "1", QVRPROF_FAILED, "[A]\n"},
      {"key with a bracket", "", "A", "[B]", "1", QVRPROF_FAILED, ""},
      {"key with a line feed", "", "A", "k\nj", "1", QVRPROF_FAILED, ""},
      {"section with a closing bracket", "", "A]x", "k", "1", QVRPROF_FAILED, ""},
      {"section with a line feed", "", "A\n[B", "k", "1", QVRPROF_FAILED, ""},
      {"section with an equals sign", "", "A=B", "k", "1", QVRPROF_FAILED, ""},
      {"no section", "[A]\n", nullptr, "k", "1", QVRPROF_FAILED, "[A]\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Text text(c.before);
    // The code and the text are checked separately, because a refused edit could report failure
    // and still have changed something.
    EXPECT_EQ(QvrProf_SetStringInText(c.section, c.key, c.value, text.ptr()), c.rc);
    EXPECT_EQ(text.str(), c.after);
  }
}

TEST(IniEdit, WhatIsWrittenReadsBack) {
  Text text(nullptr);
  ASSERT_EQ(QvrProf_SetStringInText("Users", "PASSWD", "\"abc def\"", text.ptr()), QVRPROF_OK);
  // "users" finds the section written as "Users", so both keys end up together. The value is
  // stored with its blanks and quotes; they are removed on reading.
  ASSERT_EQ(QvrProf_SetStringInText("users", "UID", "  'x y'  ", text.ptr()), QVRPROF_OK);
  ASSERT_EQ(QvrProf_SetStringInText("Other", "UID", "7", text.ptr()), QVRPROF_OK);
  // Fetched only after the last edit, since each edit may have replaced the block.
  char* p = *text.ptr();
  EXPECT_EQ(lookup(p, "USERS", "passwd", nullptr), "abc def");
  EXPECT_EQ(lookup(p, "Users", "UID", nullptr), "x y");
  EXPECT_EQ(lookup(p, "Other", "UID", nullptr), "7");
}

TEST(IniEdit, LongLinesAreEditedWhole) {
  std::string longValue(QVRPROF_LINE_LIMIT + 1000, 'v');
  // The long line is placed in the text directly because the editor refuses to write one of this
  // length.
  Text text(("[A]\nk=" + longValue + "\nj=1\n").c_str());
  ASSERT_EQ(QvrProf_SetStringInText("A", "k", "short", text.ptr()), QVRPROF_OK);
  // Replacing only the part that a lookup examines would leave the remaining v characters behind
  // in the text.
  EXPECT_EQ(text.str(), "[A]\nk=short\nj=1\n");
  // A line longer than the lookup examines would read back cut: refused.
  EXPECT_EQ(QvrProf_SetStringInText("A", "big", longValue.c_str(), text.ptr()), QVRPROF_FAILED);
  EXPECT_EQ(text.str(), "[A]\nk=short\nj=1\n");
}

// Every key the editor accepts reads back through the lookup as written, and
// a second write replaces the first; what it cannot store that way it
// refuses and leaves the text alone.
TEST(IniEdit, WriterAndReaderAgreeOnEveryKeyTheyAccept) {
  const std::size_t limit = QVRPROF_LINE_LIMIT;
  const std::string longest(limit - 2, 'v');  // "k=" and the value fill the examined part exactly
  // The brackets take the other two characters, so the header line also fills the examined part
  // exactly.
  const std::string longSection(limit - 2, 'S');
  struct Case {
    const char* name;
    // These are strings, not pointers, because some rows build their key line or section name from
    // the limit.
    std::string section, key, value;
    bool accepted;
  };
  const Case cases[] = {
      {"plain key", "S", "K", "v", true},
      {"blanks inside the key", "S", "a key", "v", true},
      {"empty key", "S", "", "v", true},
      {"key line filling the examined part", "S", "k", longest, true},
      {"longest section name", longSection, "k", "v", true},
      {"key with a trailing blank", "S", "K ", "v", false},
      {"key with a leading blank", "S", " K", "v", false},
      {"key with a leading tab", "S", "\tK", "v", false},
      {"key that would be a comment", "S", ";K", "v", false},
      {"key line one past the examined part", "S", "k", longest + "v", false},
      {"section one past the examined part", longSection + "S", "k", "v", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Section S already exists, so most rows add to it, while the row with the longest name has to
    // append a section of its own.
    Text text("[S]\nother=1\n");
    const std::string before = text.str();
    if (!c.accepted) {
      EXPECT_EQ(QvrProf_SetStringInText(c.section.c_str(), c.key.c_str(), c.value.c_str(), text.ptr()), QVRPROF_FAILED);
      EXPECT_EQ(text.str(), before);
      continue;
    }
    ASSERT_EQ(QvrProf_SetStringInText(c.section.c_str(), c.key.c_str(), "first", text.ptr()), QVRPROF_OK);
    // The second write must replace the first. The lookup takes the first matching line, so a line
    // merely added behind it would still read back as "first".
    ASSERT_EQ(QvrProf_SetStringInText(c.section.c_str(), c.key.c_str(), c.value.c_str(), text.ptr()), QVRPROF_OK);
    EXPECT_EQ(lookup(*text.ptr(), c.section.c_str(), c.key.c_str(), "default"), c.value);
    ASSERT_EQ(QvrProf_SetStringInText(c.section.c_str(), c.key.c_str(), nullptr, text.ptr()), QVRPROF_OK);
    // After a single delete the key must be gone. A duplicate line left by the two writes would
    // still be found here.
    EXPECT_EQ(lookup(*text.ptr(), c.section.c_str(), c.key.c_str(), "default"), "default");
  }
}

TEST(IniEdit, RefusesWithoutAPlaceForTheText) {
  // Here the place for the pointer is missing, which is refused. A place that holds a null pointer
  // is accepted and counts as an empty text.
  EXPECT_EQ(QvrProf_SetStringInText("A", "k", "v", nullptr), QVRPROF_FAILED);
}

}  // namespace
