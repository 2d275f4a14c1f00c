/*
 * Writes settings through a store on a temporary folder and checks them by reading them back,
 * through the same store or a new one, or by comparing the file's own bytes. The fixture provides
 * the folder and a store of mode 0600; the tests of failures, secrets and hive folders open stores
 * of their own. Expected failures are checked by status, so that a missing name, a wrong type, a
 * bad name, a damaged file and an I/O error stay distinct for callers. The write observer and the
 * environment belong to the whole process, so the tests that set them confine the change to
 * themselves.
 */
#include "platform/registry/registry.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include <gtest/gtest.h>

#include "tests/platform/os/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace ostrell {
namespace {

// Five levels deep, the parts parted by single backslashes once the C++ escapes are read.
constexpr const char* kPaths = "Software\\Norvane\\Ostrell32\\Common\\Paths";

// Built character by character, so the NUL at the front does not end the string. The result also
// holds quotes, line ends, percent signs and bytes that are not valid UTF-8.
std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s.push_back(static_cast<char>(b));
  return s;
}

class RegistryTest : public ::testing::Test {
 protected:
  // Declared before reg_ on purpose: members are built in order, and reg_ takes its path from this
  // folder.
  test::TempDir dir_;
  Registry reg_{dir_.path(), 0600};
  // A second store on the same file, so every read comes from the file.
  Registry fresh() const { return Registry(dir_.path(), 0600); }
};

TEST_F(RegistryTest, TypedValuesRoundTrip) {
  std::vector<uint8_t> bytes;
  for (int b = 0; b < 256; ++b) bytes.push_back(static_cast<uint8_t>(b));
  // The limits of each type and the texts hardest on a line-based file. The "injection" text
  // closes its quote and goes on with what looks like a key and a value, so it survives only if
  // quotes and line ends are escaped.
  const std::pair<const char*, RegistryValue> cases[] = {
      {"empty text", RegistryValue(std::string())},
      {"text", RegistryValue(std::string("/opt/ostrell"))},
      {"every byte", RegistryValue(allBytes())},
      {"injection", RegistryValue(std::string("x\"\n[Evil]\n\"a\" number 1"))},
      {"zero", RegistryValue(uint32_t{0})},
      {"max32", RegistryValue(uint32_t{0xFFFFFFFFu})},
      {"max64", RegistryValue(uint64_t{0xFFFFFFFFFFFFFFFFull})},
      {"no bytes", RegistryValue(std::vector<uint8_t>{})},
      {"bytes", RegistryValue(bytes)},
      {"none", RegistryValue(std::monostate{})},
  };
  // All are written before any is read, so a value that disturbs its neighbours in the file shows
  // up below.
  for (const auto& [name, value] : cases) ASSERT_TRUE(reg_.writeValue(kPaths, name, value).ok()) << name;
  for (const auto& [name, value] : cases) {
    RegistryError error;
    auto read = fresh().readValue(kPaths, name, &error);
    ASSERT_TRUE(read) << name << ": " << error.message;
    EXPECT_EQ(*read, value) << name;
  }
  // The injected text did not become a key or a value of its own.
  EXPECT_FALSE(reg_.keyExists("Evil"));
  // Ten cases give ten values; an eleventh would be the "a" from the injected text.
  EXPECT_EQ(reg_.enumValues(kPaths)->size(), std::size(cases));
}

TEST_F(RegistryTest, TypedReadersCheckTheType) {
  ASSERT_TRUE(reg_.writeString(kPaths, "QVR", "/opt/ostrell").ok());
  ASSERT_TRUE(reg_.writeNumber(kPaths, "Count", 42).ok());
  ASSERT_TRUE(reg_.writeNumber64(kPaths, "Big", 5000000000ull).ok());
  const uint8_t blob[] = {0, 1, 0xFF};
  ASSERT_TRUE(reg_.writeBinary(kPaths, "Blob", blob).ok());
  EXPECT_EQ(reg_.readString(kPaths, "QVR"), "/opt/ostrell");
  EXPECT_EQ(reg_.readNumber(kPaths, "Count"), 42u);
  EXPECT_EQ(reg_.readNumber64(kPaths, "Big"), 5000000000ull);
  EXPECT_EQ(reg_.readBinary(kPaths, "Blob"), (std::vector<uint8_t>{0, 1, 0xFF}));
  RegistryError error;
  EXPECT_FALSE(reg_.readNumber(kPaths, "QVR", &error));
  EXPECT_EQ(error.status, RegistryStatus::WrongType);
  // There is no conversion between the number types: 42 would fit into 64 bits, but it was stored
  // as a 32-bit number and is refused here.
  EXPECT_FALSE(reg_.readNumber64(kPaths, "Count", &error));
  EXPECT_EQ(error.status, RegistryStatus::WrongType);
  EXPECT_FALSE(reg_.readString(kPaths, "Missing", &error));
  EXPECT_EQ(error.status, RegistryStatus::NotFound);
  // A missing key gives the same status as a missing value in a key that exists.
  EXPECT_FALSE(reg_.readString("Software\\Nowhere", "QVR", &error));
  EXPECT_EQ(error.status, RegistryStatus::NotFound);
  // Rewriting a value changes its type.
  ASSERT_TRUE(reg_.writeNumber(kPaths, "QVR", 7).ok());
  EXPECT_EQ(reg_.readNumber(kPaths, "QVR"), 7u);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstCase) {
  ASSERT_TRUE(reg_.writeString(kPaths, "QVR", "a").ok());
  EXPECT_EQ(reg_.readString("SOFTWARE\\norvane\\OSTRELL32\\common\\paths", "qvr"), "a");
  ASSERT_TRUE(reg_.writeString("software\\NORVANE\\ostrell32\\Common\\Paths", "Qvr", "b").ok());
  // The second write, in another case, found the existing keys: there is still one "Norvane", in
  // its first spelling.
  EXPECT_EQ(reg_.enumKeys("Software"), std::vector<std::string>{"Norvane"});
  auto values = reg_.enumValues(kPaths);
  ASSERT_TRUE(values);
  ASSERT_EQ(values->size(), 1u);
  // Only the data was replaced by the second write; the name stays as first written, "QVR" and not
  // "Qvr".
  EXPECT_EQ((*values)[0].name, "QVR");
  EXPECT_EQ(reg_.readString(kPaths, "QVR"), "b");
  // Beyond ASCII too, whatever the program's locale.
  ASSERT_TRUE(reg_.writeString("Servers\\Überserver", "Größe", "1").ok());
  EXPECT_EQ(reg_.readString("servers\\überSERVER", "GRÖSSE"), std::nullopt);  // ß is not SS
  EXPECT_EQ(reg_.readString("servers\\ÜBERSERVER", "gröSSe"), std::nullopt);
  // Letters are compared one for one: Ö matches ö, while ß matches only itself and not the two
  // letters SS, as the two lines above show.
  EXPECT_EQ(reg_.readString("servers\\ÜBERSERVER", "GRÖßE"), "1");
}

TEST_F(RegistryTest, OddNamesRoundTrip) {
  const std::vector<std::string> keyNames = {
      "with space", " lead", "trail ", "br]acket", "[open", "quo\"te", "per%cent", "#hash", "eq=ual",
      "new\nline", "tab\t", "ünï", std::string("raw\xff\xfe"),
  };
  // The empty name is a value of its own. "per%41cent" would come back as "perAcent" if the
  // percent sign were not escaped on writing. The last name ends in a lone \xc3, the start of an
  // unfinished UTF-8 character.
  const std::vector<std::string> valueNames = {
      "", "with space", "back\\slash", "quo\"te", "per%41cent", "[Key]", "#x", "new\nline\r", "ünï",
      std::string("raw\xc3"),
  };
  for (const auto& k : keyNames) {
    // The text is made of both names, so a value filed under the wrong key or name is noticed. 13
    // keys with 10 values each make 130 writes.
    for (const auto& v : valueNames) ASSERT_TRUE(reg_.writeString("Odd\\" + k, v, k + "|" + v).ok()) << k << v;
  }
  Registry other = fresh();
  auto keys = other.enumKeys("Odd");
  ASSERT_TRUE(keys);
  EXPECT_EQ(keys->size(), keyNames.size());
  for (const auto& k : keyNames) {
    // Keys come back sorted and not in the order of keyNames, so they are searched for. Values
    // keep their writing order and are compared by position below.
    EXPECT_NE(std::find(keys->begin(), keys->end(), k), keys->end()) << k;
    auto values = other.enumValues("Odd\\" + k);
    ASSERT_TRUE(values) << k;
    ASSERT_EQ(values->size(), valueNames.size());
    for (size_t i = 0; i < valueNames.size(); ++i) {
      EXPECT_EQ((*values)[i].name, valueNames[i]);
      EXPECT_EQ(other.readString("Odd\\" + k, valueNames[i]), k + "|" + valueNames[i]);
    }
  }
}

TEST_F(RegistryTest, InvalidNamesAreRefused) {
  // A doubled, leading or trailing backslash leaves an empty part in the path, and a lone one
  // leaves two. Reading refuses these paths just as writing does.
  for (const char* key : {"a\\\\b", "\\a", "a\\", "\\"}) {
    EXPECT_EQ(reg_.writeString(key, "v", "x").status, RegistryStatus::InvalidName) << key;
    RegistryError error;
    EXPECT_FALSE(reg_.readString(key, "v", &error));
    EXPECT_EQ(error.status, RegistryStatus::InvalidName) << key;
  }
  // The length is given because a string made from the bare literal would stop at the NUL and be
  // the valid name "a".
  EXPECT_EQ(reg_.writeString(std::string("a\0b", 3), "v", "x").status, RegistryStatus::InvalidName);
  EXPECT_EQ(reg_.writeString("a", std::string("v\0w", 3), "x").status, RegistryStatus::InvalidName);
  // The empty path means the top key, which can hold values but cannot be deleted.
  EXPECT_EQ(reg_.deleteKey("").status, RegistryStatus::InvalidName);
  // The refusals come before anything touches the disk, so not even an empty settings file has
  // been made.
  EXPECT_FALSE(std::filesystem::exists(reg_.file()));
  // The top key itself holds values.
  ASSERT_TRUE(reg_.writeString("", "Top", "t").ok());
  EXPECT_EQ(fresh().readString("", "top"), "t");
}

TEST_F(RegistryTest, EnumeratesKeysSortedAndValuesInWritingOrder) {
  for (const char* k : {"beta", "Alpha", "gamma", "ALPHA2"}) ASSERT_TRUE(reg_.createKey(std::string("Root\\") + k).ok());
  // Creates the levels in between as well. The listing of "Root" that follows still shows only its
  // direct children, so neither "deep" nor "deeper" appears there.
  ASSERT_TRUE(reg_.createKey("Root\\beta\\deep\\deeper").ok());
  // The order ignores case: "Alpha" comes before "ALPHA2" because it is its beginning. Plain byte
  // order would turn the two round, since a capital L sorts before a small l.
  EXPECT_EQ(reg_.enumKeys("Root"), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma"}));
  // A key without subkeys gives an empty list, which differs from the missing result that an
  // unknown key gives further down.
  EXPECT_EQ(reg_.enumKeys("Root\\gamma"), std::vector<std::string>{});
  EXPECT_EQ(reg_.enumValues("Root\\gamma")->size(), 0u);
  EXPECT_TRUE(reg_.keyExists("root\\BETA\\deep"));
  for (const char* v : {"z", "a", "m"}) ASSERT_TRUE(reg_.writeNumber("Root", v, 1).ok());
  // Rewriting "a" as text changes its type but not its place between "z" and "m".
  ASSERT_TRUE(reg_.writeString("Root", "a", "again").ok());
  auto values = reg_.enumValues("Root");
  ASSERT_TRUE(values);
  std::vector<std::string> names;
  for (const auto& v : *values) names.push_back(v.name);
  EXPECT_EQ(names, (std::vector<std::string>{"z", "a", "m"}));
  EXPECT_EQ((*values)[1].type, ValueType::Text);
  EXPECT_EQ((*values)[0].type, ValueType::Number);
  RegistryError error;
  EXPECT_FALSE(reg_.enumKeys("Missing", &error));
  EXPECT_EQ(error.status, RegistryStatus::NotFound);
  EXPECT_FALSE(reg_.enumValues("Missing", &error));
  EXPECT_EQ(error.status, RegistryStatus::NotFound);
}

TEST_F(RegistryTest, DeletesValuesAndWholeKeys) {
  ASSERT_TRUE(reg_.writeString("A\\B\\C", "v", "1").ok());
  ASSERT_TRUE(reg_.writeString("A\\B", "w", "2").ok());
  ASSERT_TRUE(reg_.writeString("A\\Sibling", "x", "3").ok());
  // Deleting finds names without regard to case, like reading does.
  EXPECT_TRUE(reg_.deleteValue("a\\b", "W").ok());
  EXPECT_EQ(reg_.readString("A\\B", "w"), std::nullopt);
  EXPECT_EQ(reg_.deleteValue("A\\B", "w").status, RegistryStatus::NotFound);
  EXPECT_EQ(reg_.deleteValue("A\\Nowhere", "w").status, RegistryStatus::NotFound);
  // Takes the whole branch, with "C" and its value below it, and leaves the sibling key alone.
  EXPECT_TRUE(reg_.deleteKey("a\\B").ok());
  EXPECT_FALSE(reg_.keyExists("A\\B"));
  EXPECT_FALSE(reg_.keyExists("A\\B\\C"));
  EXPECT_EQ(reg_.readString("A\\Sibling", "x"), "3");
  EXPECT_EQ(reg_.deleteKey("A\\B").status, RegistryStatus::NotFound);
  EXPECT_EQ(reg_.deleteKey("Q\\R").status, RegistryStatus::NotFound);
  // Re-created, the key starts empty.
  ASSERT_TRUE(reg_.createKey("A\\B").ok());
  // A count of 0 shows that the old subkey "C" did not come back with its parent.
  EXPECT_EQ(reg_.enumKeys("A\\B")->size(), 0u);
}

TEST_F(RegistryTest, CorruptFilesGiveAClearErrorAndAreNotOverwritten) {
  struct Case {
    const char* text;
    const char* why;
  };
  // Each text breaks one rule of the format, and why is a piece the message has to contain.
  // 4294967296 is 2^32 and 18446744073709551616 is 2^64, each one past its type's largest number.
  // "0f0" has half a byte left over, "%4" is an escape cut short, and "v" and "V" are the same
  // name given twice.
  const Case cases[] = {
      {"garbage\n", "line 1"},
      {"ostrell-settings 1\n\"v\" text \"x\"\n", "before the first key"},
      {"ostrell-settings 1\n[K]\n\"v\" colour \"x\"\n", "unknown value type"},
      {"ostrell-settings 1\n[K]\n\"v\" number 4294967296\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" number -1\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" number64 18446744073709551616\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" binary 0f0\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" binary zz\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" text \"x\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" text \"x\" extra\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" text \"%4\"\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" text \"a\tb\"\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" none 1\n", "line 3"},
      {"ostrell-settings 1\n[K]\n\"v\" none\n\"V\" none\n", "given twice"},
      {"ostrell-settings 1\n[K\n", "unclosed key"},
      {"ostrell-settings 1\n[K\\\\L]\n", "bad key path"},
      {"ostrell-settings 1\n[K]x]\n", "line 2"},
      {"ostrell-settings 1\n[K]\nv text \"x\"\n", "bad value name"},
      {"ostrell-settings 1\n[K]\n\"v\"\n", "no value type"},
      {"ostrell-settings 2\n", "not a settings file"},
  };
  for (const auto& c : cases) {
    // The same store is used while the file changes under it, so it must not answer from an
    // earlier reading.
    dir_.write("settings.txt", c.text);
    RegistryError error;
    // One bad line makes the whole file unreadable; nothing is returned from the lines before it.
    EXPECT_FALSE(reg_.readString("K", "v", &error)) << c.text;
    EXPECT_EQ(error.status, RegistryStatus::Corrupt) << c.text;
    EXPECT_NE(error.message.find(c.why), std::string::npos) << c.text << " -> " << error.message;
    EXPECT_NE(error.message.find("settings.txt"), std::string::npos);
    // A write puts out the whole file anew from what was read. Writing after a failed reading
    // would lose everything the user could still repair by hand, so it is refused and the text has
    // to stay byte for byte the same.
    EXPECT_EQ(reg_.writeString("K", "w", "x").status, RegistryStatus::Corrupt) << c.text;
    EXPECT_EQ(reg_.enumKeys("", &error), std::nullopt);
    EXPECT_EQ(test::TempDir::read(dir_ / "settings.txt"), c.text);
  }
}

TEST_F(RegistryTest, ReadsHandEditedFiles) {
  // What an editor may leave: a comment before the header line, blank lines, CRLF and LF mixed in
  // one file, and hex digits in either case. A binary value without digits is an empty one and not
  // an error.
  dir_.write("settings.txt",
             "# machine settings, kept by the administrator\r\n"
             "ostrell-settings 1\r\n"
             "\r\n"
             "[Software\\Norvane\\Ostrell32\\Common\\Paths]\r\n"
             "\"QVR\" text \"/opt/ostrell 100%25\"\r\n"
             "# a comment between values\n"
             "\"Flag\" none\n"
             "\"Blob\" binary\n"
             "\"Hex\" binary 0A0b\n");
  EXPECT_EQ(reg_.readString(kPaths, "qvr"), "/opt/ostrell 100%");
  EXPECT_EQ(reg_.readValue(kPaths, "Flag"), RegistryValue(std::monostate{}));
  EXPECT_EQ(reg_.readBinary(kPaths, "Blob"), std::vector<uint8_t>{});
  EXPECT_EQ(reg_.readBinary(kPaths, "Hex"), (std::vector<uint8_t>{0x0A, 0x0B}));
  // The file names only the full path, but the keys above it exist all the same.
  EXPECT_TRUE(reg_.keyExists("Software\\Norvane"));
  // Saved by an editor that marks its files as UTF-8: read the same, and kept
  // when a value is written.
  dir_.write("settings.txt",
             "\xEF\xBB\xBFostrell-settings 1\n"
             "[Software\\Norvane\\Ostrell32\\Common\\Paths]\n"
             "\"QVR\" text \"/opt/ostrell\"\n");
  EXPECT_EQ(reg_.readString(kPaths, "QVR"), "/opt/ostrell");
  // The write has to read the marked file first; if the three leading bytes were taken for damage,
  // it would be refused as corrupt.
  ASSERT_TRUE(reg_.writeNumber(kPaths, "Count", 7).ok());
  EXPECT_EQ(reg_.readString(kPaths, "QVR"), "/opt/ostrell");
  EXPECT_EQ(reg_.readNumber(kPaths, "Count"), 7u);
}

TEST_F(RegistryTest, FileFormatIsStable) {
  ASSERT_TRUE(reg_.writeString(kPaths, "QVR", "/opt/o \"q\" 5%").ok());
  ASSERT_TRUE(reg_.writeNumber(kPaths, "Count", 42).ok());
  ASSERT_TRUE(reg_.writeNumber64(kPaths, "Big", 5000000000ull).ok());
  const uint8_t blob[] = {0x00, 0xFF, 0x7F};
  ASSERT_TRUE(reg_.writeBinary(kPaths, "Blob", blob).ok());
  ASSERT_TRUE(reg_.writeValue(kPaths, "Flag", std::monostate{}).ok());
  ASSERT_TRUE(reg_.createKey("Empty]Key").ok());
  ASSERT_TRUE(reg_.writeString("", "Top", "line1\nline2").ok());
  // Compares the exact text, since files already on disk have to stay readable and rewriting must
  // not reshuffle them. The top key comes first as [], then the keys in order, with each parent on
  // a line of its own even when it has no values. Values stay in writing order. A quote becomes
  // %22, a percent sign %25, a line end %0a and, in a key, a closing bracket %5d.
  EXPECT_EQ(test::TempDir::read(reg_.file()),
            "ostrell-settings 1\n"
            "[]\n"
            "\"Top\" text \"line1%0aline2\"\n"
            "[Empty%5dKey]\n"
            "[Software]\n"
            "[Software\\Norvane]\n"
            "[Software\\Norvane\\Ostrell32]\n"
            "[Software\\Norvane\\Ostrell32\\Common]\n"
            "[Software\\Norvane\\Ostrell32\\Common\\Paths]\n"
            "\"QVR\" text \"/opt/o %22q%22 5%25\"\n"
            "\"Count\" number 42\n"
            "\"Big\" number64 5000000000\n"
            "\"Blob\" binary 00ff7f\n"
            "\"Flag\" none\n");
}

TEST_F(RegistryTest, WritesLeaveOnlyTheFileAndItsLock) {
  // Several writes in a row, because a leftover working file might appear only when an existing
  // file is replaced.
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(reg_.writeNumber("K", "n", static_cast<uint32_t>(i)).ok());
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir_.path())) names.push_back(e.path().filename().string());
  // A directory is listed in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"settings.lock", "settings.txt"}));
}

TEST(RegistryFailures, UnreadableOrUnwritableHivesFailCleanly) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "settings.txt");  // a folder where the file belongs
  Registry reg(dir.path(), 0600);
  RegistryError error;
  EXPECT_FALSE(reg.readString("K", "v", &error));
  EXPECT_NE(error.status, RegistryStatus::Ok);
  EXPECT_FALSE(error.message.empty());
  EXPECT_NE(reg.writeString("K", "v", "x").status, RegistryStatus::Ok);
  // A hive folder that cannot be created.
  dir.write("file", "x");
  // "file" is an ordinary file, so no folder can be made below it. Opening the store does not fail
  // yet; the error comes with the first write and names the folder.
  Registry blocked(dir / "file" / "below", 0600);
  RegistryError write = blocked.writeString("K", "v", "x");
  EXPECT_EQ(write.status, RegistryStatus::IoError);
  EXPECT_NE(write.message.find("below"), std::string::npos);
  // A missing hive reads as empty.
  Registry empty(dir / "none", 0600);
  EXPECT_FALSE(empty.readString("K", "v", &error));
  EXPECT_EQ(error.status, RegistryStatus::NotFound);
  // An empty list and not a missing result: the top key exists even where there is no file.
  EXPECT_EQ(empty.enumKeys(""), std::vector<std::string>{});
}

// Whoever saves, the observer hears of every write the store could not keep
// and of the next that it could, but not of the caller's own misses.
TEST(RegistryFailures, TheWriteObserverHearsWhatTheStoreCouldNotKeep) {
  test::TempDir dir;
  std::vector<RegistryError> heard;
  // The observer is set for the whole process and refers to this test's list, so it has to be
  // taken off again before the list goes away.
  setRegistryWriteObserver([&](const RegistryError& e) { heard.push_back(e); });
  struct Broken {
    const char* what;
    std::filesystem::path folder;
    RegistryStatus status;
    const char* said;
  };
  // This makes a folder that is itself called settings.txt, in the place where the file should be.
  std::filesystem::create_directories(dir / "folder-file" / "settings.txt");
  dir.write("file", "x");
  const Broken cases[] = {
      {"a folder where the settings file belongs", dir / "folder-file", RegistryStatus::Corrupt, "is a folder"},
      {"a file where the settings folder belongs", dir / "file" / "ostrell", RegistryStatus::IoError, "cannot create"},
  };
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.what);
    heard.clear();
    Registry reg(c.folder, 0600);
    EXPECT_EQ(reg.writeString("K", "v", "x").status, c.status);
    // Three different kinds of write are tried, as each has to report its own failure. Three calls
    // must give three reports, no more and no fewer.
    EXPECT_NE(reg.replaceKey("K", {{"v", RegistryValue(std::string("x"))}}).status, RegistryStatus::Ok);
    EXPECT_NE(reg.createKey("K").status, RegistryStatus::Ok);
    ASSERT_EQ(heard.size(), 3u);
    for (const RegistryError& e : heard) {
      EXPECT_EQ(e.status, c.status);
      EXPECT_NE(e.message.find(c.said), std::string::npos) << e.message;
    }
  }
  heard.clear();
  Registry good(dir / "good", 0600);
  ASSERT_TRUE(good.writeString("K", "v", "x").ok());
  EXPECT_EQ(good.deleteValue("K", "missing").status, RegistryStatus::NotFound);
  EXPECT_EQ(good.deleteKey("Missing").status, RegistryStatus::NotFound);
  ASSERT_EQ(heard.size(), 1u);  // the write that was kept; the misses are the caller's
  EXPECT_TRUE(heard[0].ok());
  setRegistryWriteObserver(nullptr);
  // With the observer taken off, a write that succeeds adds nothing, and the count stays at 1.
  ASSERT_TRUE(good.writeString("K", "v", "y").ok());
  EXPECT_EQ(heard.size(), 1u);
}

// The machine's hive is read by every user: a password kept there lives
// apart, readable by the hive's owner only.
TEST(RegistrySecrets, APasswordInASharedHiveIsReadableByItsOwnerOnly) {
  // Serves as the last key in the file too, which the appended line below relies on.
  constexpr const char* kCommon = "Software\\Norvane\\Ostrell32\\Common";
  // In /tmp, which every user may pass through, for the second user below.
  char pattern[] = "/tmp/ostrell-secrets-XXXXXX";
  // mkdtemp puts the real name into the array in place of the X's, so pattern has to be a writable
  // array and not a pointer to a literal.
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  // Removes the folder however the test ends. The error_code form of remove_all reports through ec
  // instead of throwing, which a destructor must not do.
  struct Cleanup {
    std::filesystem::path path;
    ~Cleanup() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } cleanup{dir};
  // Written by an older build: the password in the shared file itself.
  ASSERT_TRUE(Registry(dir, 0644).writeString(kCommon, "QVR", "/opt/ostrell").ok());
  // The line is appended without a key heading. It belongs to kCommon because that is the last key
  // the store has just written.
  std::ofstream(dir / "settings.txt", std::ios::app) << "\"QVR_PDF_PASSWORD\" text \"old-secret\"\n";
  Registry machine(dir, 0644);
  EXPECT_EQ(machine.readString(kCommon, "QVR_PDF_PASSWORD"), "old-secret");

  // The name is written in small letters to show that a password is recognised whatever its case.
  // The write also has to take the old line out of the shared file: "secret" is part of both the
  // old and the new text, so one search covers both.
  ASSERT_TRUE(machine.writeString(kCommon, "qvr_pdf_password", "n3w-secret").ok());
  EXPECT_EQ(test::TempDir::read(dir / "settings.txt").find("secret"), std::string::npos)
      << test::TempDir::read(dir / "settings.txt");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "settings.txt").c_str(), &st), 0);
  // The shared file stays readable for all users at 0644, while the file beside it, which takes
  // the password, has 0600.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
  ASSERT_EQ(::stat((dir / "secrets.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(Registry(dir, 0644).readString(kCommon, "QVR_PDF_PASSWORD"), "n3w-secret");
  std::vector<std::string> names;
  const std::optional<std::vector<RegistryValueInfo>> values = machine.enumValues(kCommon);
  ASSERT_TRUE(values);
  for (const RegistryValueInfo& v : *values) names.push_back(v.name);
  // The listing joins both files, so a caller need not know that the password is kept elsewhere.
  EXPECT_EQ(names, (std::vector<std::string>{"QVR", "QVR_PDF_PASSWORD"}));

  // Another user of the machine reads the other settings, never the password.
  if (geteuid() == 0) {
    // mkdtemp makes the folder with mode 0700. Without this the second user could not enter it at
    // all, and the refusal would say nothing about the files.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The group goes first: once the user id has been given up, the process no longer has the
      // right to change its group. All three ids are set, so there is no way back to root.
      if (setresgid(61236, 61236, 61236) != 0 || setresuid(61236, 61236, 61236) != 0) _exit(10);
      Registry other(dir, 0644);
      RegistryError error;
      const bool sawPassword = other.readString(kCommon, "QVR_PDF_PASSWORD", &error).has_value();
      // No error is passed here, so that error still tells how the password's read ended.
      const bool sawPaths = other.readString(kCommon, "QVR") == "/opt/ostrell";
      // The exit code carries the first check that went wrong to the parent, as a failed
      // expectation in the child would not reach it. The password must fail with IoError, a
      // refusal, and not look like a value that does not exist.
      _exit(sawPassword ? 11 : error.status != RegistryStatus::IoError ? 12 : !sawPaths ? 13 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 no second user, 11 password read, 12 no refusal, 13 paths unread";
  }

  ASSERT_TRUE(machine.deleteValue(kCommon, "QVR_PDF_PASSWORD").ok());
  EXPECT_FALSE(machine.readString(kCommon, "QVR_PDF_PASSWORD"));
  // Had a copy been left in either file, this second deletion would find it.
  EXPECT_EQ(machine.deleteValue(kCommon, "QVR_PDF_PASSWORD").status, RegistryStatus::NotFound);
  // The user's own hive is private already and keeps everything in one file.
  Registry user(dir / "user", 0600);
  // With mode 0600 the settings file is already closed to others, so no second file is made for
  // the password.
  ASSERT_TRUE(user.writeString(kCommon, "QVR_PDF_PASSWORD", "mine").ok());
  EXPECT_FALSE(std::filesystem::exists(dir / "user" / "secrets.txt"));
  EXPECT_EQ(user.readString(kCommon, "QVR_PDF_PASSWORD"), "mine");
}

TEST(RegistryHives, FoldersComeFromTheEnvironment) {
  test::TempDir dir;
  {
    test::ScopedEnv user("OSTRELL_USER_SETTINGS", (dir / "u").string());
    test::ScopedEnv machine("OSTRELL_MACHINE_SETTINGS", (dir / "m").string());
    EXPECT_EQ(Registry::hiveFolder(Hive::User), dir / "u");
    EXPECT_EQ(Registry::hiveFolder(Hive::Machine), dir / "m");
    // Opening by hive picks the file mode along with the folder, and the modes are checked below:
    // 0600 for the user's hive, 0644 for the machine's.
    Registry u(Hive::User);
    Registry m(Hive::Machine);
    ASSERT_TRUE(u.writeString("K", "v", "user").ok());
    ASSERT_TRUE(m.writeString("K", "v", "machine").ok());
    EXPECT_EQ(Registry(Hive::User).readString("K", "v"), "user");
    EXPECT_EQ(Registry(Hive::Machine).readString("K", "v"), "machine");
    struct stat st {};
    ASSERT_EQ(stat(u.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);  // every user reads the machine's settings
  }
  // From here on the two overrides are out of the way, and the folders come from the usual places.
  test::ScopedEnv user("OSTRELL_USER_SETTINGS", std::nullopt);
  test::ScopedEnv machine("OSTRELL_MACHINE_SETTINGS", std::nullopt);
  test::ScopedEnv home("HOME", (dir / "home").string());
  {
    test::ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "xdg").string());
    EXPECT_EQ(Registry::hiveFolder(Hive::User), dir / "xdg" / "ostrell");
  }
  {
    // The XDG rules call for an absolute path here, so a relative one is ignored and the folder
    // falls back to .config under HOME, as if the variable were unset.
    test::ScopedEnv xdg("XDG_CONFIG_HOME", "relative/path");
    EXPECT_EQ(Registry::hiveFolder(Hive::User), dir / "home" / ".config" / "ostrell");
  }
  test::ScopedEnv xdg("XDG_CONFIG_HOME", std::nullopt);
  EXPECT_EQ(Registry::hiveFolder(Hive::User), dir / "home" / ".config" / "ostrell");
  EXPECT_EQ(Registry::hiveFolder(Hive::Machine), std::filesystem::path("/etc/ostrell"));
}

}  // namespace
}  // namespace ostrell
