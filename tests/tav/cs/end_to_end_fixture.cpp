#include "tests/tav/cs/end_to_end_fixture.h"

#include <cstring>
#include <fstream>

#include "platform/registry/registry.h"
#include "tav/cs/api/qvrcs_folder.h"
#include "tav/cs/wire/page_index.h"
#include "tav/cs/wire/qvrlogon.h"
#include "tests/support/archive/index_load.h"
#include "tests/tav/cs/api/api_fixture.h"

namespace ostrell::test::e2e {

namespace fs = std::filesystem;

const std::vector<std::string>& largeParts() {
  static const std::vector<std::string> parts = {"1PAGES 1-2 OF THE LARGE INVOICE\n", "1PAGES 3-4\n",
                                                 "1PAGES 5-6\n", "1PAGES 7-8, THE LAST\n"};
  return parts;
}

std::string largeDocument() {
  std::string all;
  for (const std::string& p : largeParts()) all += p;
  return all;
}

std::string resourceData() { return std::string("\x5a\x00\x08\xd3\xa8\xce\x00\x00", 8) + "OVERLAY1"; }

namespace {

void writeFile(const fs::path& file, const std::string& data) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  return v != nullptr ? std::optional<std::string>(v) : std::nullopt;
}

void restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

// The page index of the large object, as a load stores it in front of part 0:
// part 1 alone in the object with suffix "AC", parts 2 and 3 one after the
// other in "AB"; one group ACCOUNT with one entry.
std::string largePrefix() {
  const std::vector<std::string>& p = largeParts();
  QvrPagePart table[3] = {{0, static_cast<uint32_t>(p[1].size()), "AC"},
                          {0, static_cast<uint32_t>(p[2].size()), "AB"},
                          {static_cast<uint32_t>(p[2].size()), static_cast<uint32_t>(p[3].size()), "AB"}};
  QvrPagePart* blocks[] = {table};
  char groupName[] = "ACCOUNT";
  char* names[] = {groupName};
  char itemText[] = "A-1003";
  QvrPageItem item{0, 9, itemText};
  QvrPageEntry entry{1, nullptr, 1, &item};
  QvrPageEntry* entryBlocks[] = {&entry};
  QvrPageIndex index{};
  index.flags = QVR_PX_OFFSET_EVERY_PART | QVR_PX_HAS_CCSID;
  index.totalPages = 8;
  index.pagesPerPart = 2;
  index.partCount = 4;
  index.partsPerBlock = 3;
  index.partBlocks = blocks;
  index.ccsid = 1208;  // UTF-8 texts convert without conversion tables
  index.entryCount = 1;
  index.entriesPerBlock = 1;
  index.entryBlocks = entryBlocks;
  index.groupCount = 1;
  index.groupNames = names;
  std::string prefix;
  const QvrReqRc rc = QvrReq_BuildPageIndex(nullptr, &index, &prefix, [](void* cookie, const void* bytes, uint32_t n) {
    static_cast<std::string*>(cookie)->append(static_cast<const char*>(bytes), n);
    return 0;
  });
  if (rc != QVR_RC_OK) throw std::runtime_error("the page index does not build");
  return prefix;
}

archive::DocumentDef invoice(const char* object, const char* account, int custno, const char* amount, int day) {
  archive::DocumentDef d;
  d.agid = 5001;
  d.aid = 6001;
  d.objectName = object;
  d.values = {account, std::to_string(custno), amount, std::to_string(day), "1641600000", "INVTXT"};
  d.data = std::string("1INVOICE ") + std::to_string(custno) + "\n ACCOUNT " + account + "   AMOUNT " + amount + "\n";
  return d;
}

// The standard archive, made ready for the script: its index fields are
// searchable, passwords keep their case and expire after 30 days (one user's
// has), the clerks may keep private named queries, save views and update
// and delete invoices, every operator is offered, the AFP statement has a
// resource group, and three more invoices: a large object and two that the
// script adds later.
archive::ArchiveModel scriptArchive() {
  archive::ArchiveModel m = archive::standardArchive();
  m.system.sysMask |= QVR_SYS_MASK_CASE_PASSWORD;
  m.system.passwdExp = 30;
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (archive::UserDef& u : m.users) u.lastUpdate = u.name == kExpiredUser ? now - 90 * 86400 : now - 86400;
  for (archive::AppGroupDef& g : m.appGroups) {
    for (archive::AgFieldDef& f : g.fields) f.mask |= 0x01;
  }
  for (archive::AgPermDef& p : m.appGroups[0].perms) {
    if (p.id == 80002) {
      p.idPerms = 1 | 0x08;
      p.docPerms = 0x7F;
    }
  }
  archive::FolderDef& all = m.folders[0];
  for (archive::FolderPermDef& p : all.perms) {
    if (p.id == 80002) p.perms = 1 | 16 | 0x80 | 0x40;
  }
  // LIKE looks for the text anywhere in a value (wildcard letter B).
  auto widen = [](archive::FieldUseDef& use, char type) {
    use.ops |= QVR_OP_NOT_BETWEEN;
    if (type == 'S') use.stringWild = 'B';
    if (type == 'S') use.ops |= QVR_OP_NOT_LIKE | QVR_OP_NOT_IN;
    if (type == 'I' || type == 'D') use.ops |= QVR_OP_IN | QVR_OP_NOT_IN;
  };
  for (archive::FolderFieldDef& f : all.fields) widen(f.use, f.type);
  for (auto& [id, uses] : all.perIdUse) {
    for (size_t i = 0; i < uses.size(); ++i) widen(uses[i], all.fields[i].type);
  }
  // The summary line shows the account and the amount.
  for (size_t i : {size_t{0}, size_t{3}}) {
    all.fields[i].use.usrMask |= 0x08;
    for (auto& [id, uses] : all.perIdUse) uses[i].usrMask |= 0x08;
  }
  m.documents[kStatementAfp].locator.rid = 1;

  archive::DocumentDef large = invoice("5FAA", "A-1003", 1003, "500.00", 19003);
  large.data = largePrefix() + largeParts()[0];
  m.documents.push_back(large);
  m.documents.push_back(invoice("6FAA", "A-1004", 1004, "7.25", 19004));
  m.documents.push_back(invoice("7FAA", "A-1005", 1005, "8.75", 19005));
  return m;
}

}  // namespace

void EndToEnd::SetUp() {
  if (remote()) {
    const fs::path library = fs::path(peer::binDir()) / "qvrscknt.so";
    if (!fs::exists(library)) GTEST_FAIL() << "the communication library is not built: " << library;
  }
  root_ = (tmp_ / "archive").string();
  client_ = (tmp_ / "client").string();
  temp_ = (tmp_ / "temp").string();
  work_ = (tmp_ / "work").string();
  fs::create_directories(temp_);
  fs::create_directories(work_);
  codePages_ = (tmp_ / "codepages").string();
  writeFile(fs::path(codePages_) / "qvrcpcs.cfg", "# no aliases needed\n");

  // The peer's own code pages live in the system's temporary folder.
  (void)peer::codePages();
  // The library's temporary folder is the system's: a folder of this test's own.
  oldTmpdir_ = env("TMPDIR");
  oldTemp_ = env("TEMP");
  oldTmp_ = env("TMP");
  setenv("TMPDIR", temp_.c_str(), 1);
  unsetenv("TEMP");
  unsetenv("TMP");

  settings_ = makeSettings();
  settings_.localeFolder = codePages_.c_str();
  installFolder_ = peer::binDir() + "/";
  settings_.installFolder = installFolder_.c_str();
  ASSERT_TRUE(QvrCs_Init(&settings_));
  started_ = true;

  builder_ = std::make_unique<archive::ArchiveBuilder>(scriptArchive());
  builder_->write(root_);
  builder_->writeClient(client_);
  // The large object's other parts, and its locator as the load keeps it:
  // the '$' marks it, the length is that of the page index in front of part 0.
  archive::DocumentDef& large = builder_->model().documents[kLarge];
  writeFile(fs::path(root_) / "data/AAA/DOC/5FAAAC", largeParts()[1]);
  writeFile(fs::path(root_) / "data/AAA/DOC/5FAAAB", largeParts()[2] + largeParts()[3]);
  large.locator.objectName = "5FAA$";
  large.locator.length = static_cast<uint32_t>(large.data.size() - largeParts()[0].size());
  // The statements' resource group 1.
  writeFile(fs::path(root_) / "data/AAB/RES/1", resourceData());

  ostrell::Registry machine(ostrell::Hive::Machine);
  ASSERT_TRUE(machine.writeString("SOFTWARE\\Norvane\\Ostrell32\\Common\\Paths", "QVR", client_).ok());

  std::vector<size_t> loaded;
  for (size_t i = 0; i < model().documents.size(); ++i) {
    if (i != kNewInvoice && i != kClerk2Invoice) loaded.push_back(i);
  }
  ASSERT_EQ(loadRows(loaded, "L"), "");
  if (remote()) peer_ = std::make_unique<peer::ArchivePeer>(root_);
}

void EndToEnd::TearDown() {
  if (peer_ != nullptr) {
    EXPECT_EQ(peer_->unserved(), std::vector<uint32_t>{}) << "every request of the script has a server answer";
  }
  peer_.reset();
  if (started_) QvrCs_Term();
  started_ = false;
  restore("TMPDIR", oldTmpdir_);
  restore("TEMP", oldTemp_);
  restore("TMP", oldTmp_);
  if (!temp_.empty()) {
    EXPECT_EQ(leftInTemp(), std::vector<std::string>{}) << "the temporary folder is left empty";
  }
}

QvrResult EndToEnd::logOn(const char* user, const char* password, QvrHandle** out) const {
  if (remote()) {
    return QvrCs_Logon("PEER", peer::ArchivePeer::kHost, user, password, QVR_PROTOCOL_LETTER_TCPIP, peer_->port(),
                       nullptr, out);
  }
  return QvrCs_Logon("LOCALARCH", "", user, password, QVR_PROTOCOL_LETTER_LOCAL, 0, root_.c_str(), out);
}

std::string EndToEnd::loadRows(const std::vector<size_t>& documents, const std::string& loadName) const {
  return archive::loadIndexRows(model(), root_, documents, loadName);
}

std::vector<std::string> EndToEnd::leftInTemp() const {
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(temp_, ec)) left.push_back(e.path().string());
  return left;
}

}  // namespace ostrell::test::e2e
