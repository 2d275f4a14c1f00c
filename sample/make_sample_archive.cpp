// Makes the sample local archive that scripts/run.sh opens: the standard
// catalogue of the fixture builder with a few hundred small documents of
// every kind the client shows (one of them a statement of several pages to
// page through), and the client folder with notes and named queries.
// Usage: make_sample_archive <archive folder> <client folder>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "sample/sample_documents.h"
#include "tav/cs/api/qvrcs.h"
#include "tests/support/archive/archive_builder.h"
#include "tests/support/archive/index_load.h"

namespace {

namespace fs = std::filesystem;
using ostrell::test::archive::ArchiveModel;
using ostrell::test::archive::DocumentDef;

// Documents a stored object holds, by kind: line data and AFP are stored ten to an object.
constexpr int kPerObject = 10;
// Index fields kept in the segment index files.
constexpr uint16_t kDatabaseField = 0x01;

struct Counter {
  uint32_t state = 20240101;
  uint32_t next(uint32_t range) {
    state = state * 1103515245u + 12345u;
    return (state >> 8) % range;
  }
};

std::string money(uint32_t cents) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%02u", cents / 100, cents % 100);
  return buf;
}

std::string dateText(int day) {
  // Day 1 is 1 January 1970.
  const time_t t = static_cast<time_t>(day - 1) * 86400;
  struct tm tm {};
  gmtime_r(&t, &tm);
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
  return buf;
}

std::string signedMoney(int64_t cents) {
  const std::string digits = money(static_cast<uint32_t>(cents < 0 ? -cents : cents));
  return cents < 0 ? "-" + digits : digits;
}

// The half-year statement of one account, the sample's document of several
// pages: its movements with a running balance, a page heading each page, the
// closing balance on the last. Each page lists other days, so no two look alike.
DocumentDef halfYearStatement(const std::string& objectName) {
  constexpr int kPages = 5;
  constexpr int kMovesPerPage = 36;
  constexpr uint32_t kCustomer = 1009;
  constexpr int kFirstDay = 19724;  // 2024-01-01
  constexpr int kLastDay = 19903;   // 2024-06-28
  const std::string account = "A-" + std::to_string(kCustomer);
  Counter rnd{20240628};
  int64_t balance = 250000;
  std::vector<std::vector<std::string>> pages;
  char line[96];
  for (int page = 1; page <= kPages; ++page) {
    std::snprintf(line, sizeof line, "%-62sPage %d of %d", "STATEMENT OF ACCOUNT", page, kPages);
    std::vector<std::string> lines = {line, "",
                                      "Account   " + account + "        Customer  " + std::to_string(kCustomer),
                                      "Period    " + dateText(kFirstDay) + " to " + dateText(kLastDay), ""};
    std::snprintf(line, sizeof line, "%-10s  %-30s  %14s  %14s", "Date", "Description", "Amount", "Balance");
    lines.push_back(line);
    lines.push_back(std::string(10, '-') + "  " + std::string(30, '-') + "  " + std::string(14, '-') + "  " +
                    std::string(14, '-'));
    if (page == 1) {
      std::snprintf(line, sizeof line, "%-10s  %-30s  %14s  %14s", dateText(kFirstDay).c_str(), "Opening balance", "",
                    signedMoney(balance).c_str());
      lines.push_back(line);
    }
    for (int i = 0; i < kMovesPerPage; ++i) {
      const int day = kFirstDay + ((page - 1) * kMovesPerPage + i) * (kLastDay - kFirstDay) / (kPages * kMovesPerPage);
      const uint32_t kind = rnd.next(4);
      const int64_t amount = 500 + rnd.next(90000);
      std::string what;
      int64_t change = amount;
      if (kind == 0) {
        what = "Payment received, thank you";
        change = -amount;
      } else if (kind == 1) {
        what = "Credit note " + std::to_string(7000 + rnd.next(2000));
        change = -amount / 4;
      } else {
        what = "Invoice " + std::to_string(10000 + rnd.next(90000));
      }
      balance += change;
      std::snprintf(line, sizeof line, "%-10s  %-30s  %14s  %14s", dateText(day).c_str(), what.c_str(),
                    signedMoney(change).c_str(), signedMoney(balance).c_str());
      lines.push_back(line);
    }
    if (page == kPages) {
      std::snprintf(line, sizeof line, "%-10s  %-30s  %14s  %14s", dateText(kLastDay).c_str(), "Closing balance", "",
                    signedMoney(balance).c_str());
      lines.insert(lines.end(), {line, "", "Thank you for your business."});
    }
    pages.push_back(std::move(lines));
  }
  DocumentDef d;
  d.agid = 5002;
  d.aid = 6004;
  d.comp = 'N';
  d.objectName = objectName;
  d.data = ostrell::sample::ebcdicLineData(pages);
  d.values = {account, std::to_string(kCustomer), std::to_string(kLastDay), "STMTEBC"};
  return d;
}

class Maker {
 public:
  explicit Maker(ArchiveModel& m, std::string work) : m_(m), work_(std::move(work)) {}

  void add(int32_t agid, int32_t aid, int count, int perObject, char comp) {
    for (int i = 0; i < count; ++i) {
      const int n = ++made_[agid];
      const uint32_t customer = 1000 + rnd_.next(40);
      const std::string account = "A-" + std::to_string(customer);
      const int day = 19358 + static_cast<int>(rnd_.next(700));  // 2023 and 2024
      const uint32_t cents = 500 + rnd_.next(250000);
      DocumentDef d;
      d.agid = agid;
      d.aid = aid;
      d.comp = comp;
      d.objectName = std::to_string((n - 1) / perObject + 1) + "FAA";
      const std::string title = kind(aid) + " " + std::to_string(n);
      const std::vector<std::string> lines = {
          title, "", "Account   " + account, "Customer  " + std::to_string(customer), "Date      " + dateText(day),
          "Amount    " + money(cents), "", "Thank you for your business."};
      switch (aid) {
        case 6001:
          d.data = ostrell::sample::asciiLineData(lines);
          d.values = {account, std::to_string(customer), money(cents), std::to_string(day),
                      std::to_string(static_cast<int64_t>(day - 1) * 86400 + 36000), "INVTXT"};
          break;
        case 6002:
          d.data = ostrell::sample::pdfDocument(lines);
          d.values = {account, std::to_string(customer), money(cents), std::to_string(day),
                      std::to_string(static_cast<int64_t>(day - 1) * 86400 + 36000), "INVPDF"};
          break;
        case 6003:
          d.data = ostrell::sample::afpDocument(lines);
          d.values = {account, std::to_string(customer), std::to_string(day), "STMTAFP"};
          break;
        case 6004:
          d.data = ostrell::sample::ebcdicLineData(lines);
          d.values = {account, std::to_string(customer), std::to_string(day), "STMTEBC"};
          break;
        case 6005:
          d.data = ostrell::sample::tiffDocument(n, work_);
          d.values = {account, std::to_string(customer), std::to_string(day), "SCANTIF"};
          break;
        default:
          d.data = ostrell::sample::csvDocument(
              {{"account", "date", "amount"}, {account, dateText(day), money(cents)}, {account, dateText(day + 30), "0.00"}});
          d.values = {account, std::to_string(customer), std::to_string(day), "ATTACH"};
          break;
      }
      m_.documents.push_back(std::move(d));
    }
  }
  int objects(int32_t agid) const {
    int last = 0;
    for (const DocumentDef& d : m_.documents)
      if (d.agid == agid) last = std::max(last, std::atoi(d.objectName.c_str()));
    return last;
  }

 private:
  static std::string kind(int32_t aid) {
    static const std::map<int32_t, std::string> names = {{6001, "INVOICE"},   {6002, "INVOICE"},
                                                         {6003, "STATEMENT"}, {6004, "STATEMENT"},
                                                         {6005, "LETTER"},    {6006, "ATTACHMENT"}};
    return names.at(aid);
  }
  ArchiveModel& m_;
  std::string work_;
  Counter rnd_;
  std::map<int32_t, int> made_;
};

// Loads the index rows through the client-services library, which reads its
// code pages and the keyed-file library from the install folder.
std::string loadRows(const ArchiveModel& model, const fs::path& archive, const char* installFolder) {
  const std::string folder = installFolder;
  setenv("OSTRELL_INSTALL_DIR", folder.c_str(), 1);
  QvrClientSettings settings{};
  settings.kind = QVR_KIND_ADMIN;
  settings.codePage = 1208;
  std::strcpy(settings.dateFormat, "%m/%d/%Y");
  std::strcpy(settings.timeFormat, "%H:%M:%S");
  std::strcpy(settings.dateTimeFormat, "%m/%d/%Y %H:%M:%S");
  settings.decimalChar = '.';
  settings.localeFolder = folder.c_str();
  if (!QvrCs_Init(&settings)) return "the client-services library did not start";
  const std::string failure = ostrell::test::archive::loadIndexRows(model, archive);
  QvrCs_Term();
  return failure;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <archive folder> <client folder> <install folder>\n", argv[0]);
    return 2;
  }
  try {
    const fs::path archive = argv[1];
    const fs::path client = argv[2];
    fs::remove_all(archive);
    fs::remove_all(client);
    fs::create_directories(archive);

    ArchiveModel model = ostrell::test::archive::standardArchive();
    // Every index field of the sample can be searched.
    for (auto& g : model.appGroups) {
      for (auto& f : g.fields) f.mask |= kDatabaseField;
    }
    model.documents.clear();
    model.clientNotes.clear();
    // The sample's named queries as the client saves them, so that opening one
    // fills the folder window: a line for each of the folder's fields by number,
    // its operator, then the values as the user types them, each followed by a
    // tab. The public one spans a year the sample's documents have.
    model.namedQueries = {
        {1001, 7001, "My accounts", "[My accounts]\n0=256\tA-1%\t\t\n1=1\t\t\t\n2=1\t\t\t\n3=1\t\t\t\n"},
        {0, 7001, "All of 2023",
         "[All of 2023]\n0=1\t\t\t\n1=1\t\t\t\n2=1024\t01/01/2023\t12/31/2023\t\n3=1\t\t\t\n"},
        {1002, 7001, "My accounts", "[My accounts]\n0=256\tA-2%\t\t\n1=1\t\t\t\n2=1\t\t\t\n3=1\t\t\t\n"},
        {1001, 7002, "Large", "[Large]\n0=1\t\t\t\n1=32\t1500\t\t\n"},
    };
    Maker maker(model, archive.string());
    // Invoices: 60 line-data documents, ten to a zlib-compressed object, and 40 PDFs, one to an object.
    maker.add(5001, 6001, 60, kPerObject, 'O');
    maker.add(5001, 6002, 40, 1, 'N');
    // Statements: 60 AFP and 60 EBCDIC line-data documents, ten to an object.
    maker.add(5002, 6003, 60, kPerObject, 'N');
    maker.add(5002, 6004, 60, kPerObject, 'N');
    // Scans: 50 TIFF pages and 30 attachments, one to an object.
    maker.add(5003, 6005, 50, 1, 'N');
    maker.add(5003, 6006, 30, 1, 'N');
    // One statement of several pages, in an object of its own.
    model.documents.push_back(halfYearStatement(std::to_string(maker.objects(5002) + 1) + "FAA"));
    for (auto& g : model.appGroups) g.loadId = maker.objects(g.agid) + 1;

    ostrell::test::archive::NoteDef note;
    note.userId = "ADMIN";
    note.dateTime = 1704103200;
    note.text = "Reviewed for the annual audit";
    model.documents[0].notes = {note};
    model.documents[101].notes = {note};
    ostrell::test::archive::ClientNoteDef mine;
    mine.agid = 5001;
    mine.document = 0;
    mine.note.userId = "CLERK1";
    mine.note.owner = 1001;
    mine.note.dateTime = 1704189600;
    mine.note.text = "Customer asked for a copy";
    model.clientNotes = {mine};

    ostrell::test::archive::ArchiveBuilder builder(std::move(model));
    builder.write(archive);
    builder.writeClient(client);
    const std::string failure = loadRows(builder.model(), archive, argv[3]);
    if (!failure.empty()) {
      std::fprintf(stderr, "make_sample_archive: index load: %s\n", failure.c_str());
      return 1;
    }
    std::printf("sample archive: %zu documents with their index rows in %s, client folder %s\n",
                builder.model().documents.size(), archive.c_str(), client.c_str());
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_sample_archive: %s\n", e.what());
    return 1;
  }
}
