// The small complete archive that the tests of the local archive share.
#include "tests/support/archive/archive_builder.h"

namespace ostrell::test::archive {

namespace {

// The qualifier stays at the default of AgFieldDef, since a string field needs only its length
// here.
AgFieldDef stringField(const char* name, int len, uint16_t mask = 0) {
  AgFieldDef f;
  f.name = name;
  f.type = 'S';
  f.stringLen = len;
  f.mask = mask;
  return f;
}

// Dates and time stamps are made here too: INVDATE is type 'N' with qualifier 'D', STAMP is type
// 'B' with qualifier 'Z'.
AgFieldDef numField(const char* name, char type, char qual = 'B', uint16_t mask = 0) {
  AgFieldDef f;
  f.name = name;
  f.type = type;
  f.qual = qual;
  f.mask = mask;
  return f;
}

// Each pair in maps belongs to the application group at the same place in the folder's agids, and
// its first number is the index of the field within that group, with -1 where the group has none.
// Date, with 3, 2 and 2, therefore reaches INVDATE, STMTDATE and SCANDATE. One order number serves
// query, display and sort alike.
FolderFieldDef folderField(const char* name, char type, char qual, std::vector<std::pair<int16_t, int16_t>> maps,
                           int order) {
  FolderFieldDef f;
  f.name = name;
  f.description = std::string(name) + " of the document";
  f.type = type;
  f.qual = qual;
  f.maps = std::move(maps);
  f.use.queryOrder = order;
  f.use.dsplOrder = order;
  f.use.sortOrder = order;
  // These bits add up to 1087; a string field gains 256 and 64 below, which makes 1407.
  f.use.ops = 1 | 2 | 4 | 8 | 16 | 32 | 1024;
  // Type and qualifier both use the letter 'D', so the tests are not interchangeable: Amount is
  // type 'D' with qualifier 'B', while Date is type 'N' with qualifier 'D' and falls through to
  // the third branch.
  if (type == 'S') {
    f.use.ops |= 256 | 64;
    f.use.stringWild = 1;
  } else if (type == 'D') {
    f.use.min = "0";
    f.use.max = "1000000";
    f.use.decimalPtPos = 2;
  } else if (qual == 'D') {
    f.use.min = "0";
    f.use.max = "65535";
    f.use.dateDefType = 'T';
    f.use.dateDefArg = 0;
  } else {
    f.use.min = "0";
    f.use.max = "99999999";
    f.use.def1 = "0";
  }
  return f;
}

// The id is a user's uid or a group's id from the same model, or 0; the restriction is a condition
// on the group's fields, empty unless one is given.
AgPermDef agPerm(int32_t id, int16_t idPerms, int16_t docPerms, int16_t annPerms, std::string restriction = {}) {
  AgPermDef p;
  p.id = id;
  p.idPerms = idPerms;
  p.docPerms = docPerms;
  p.annPerms = annPerms;
  p.restriction = std::move(restriction);
  return p;
}

const char* const kAsciiOptions =
    "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nRECDELIM=0A\nPWIDTH=8.5\nPLENGTH=11\nVIEWS=Standard\n"
    "DEFVIEW=Standard\n[Standard]\n";
const char* const kEbcdicOptions = "[@_FIXED_@]\nCC=ANSI\nCDPG=37\nRECFM=F\nLRECL=81\n";

}  // namespace

// Builds a fresh model on every call, so a test may change its own copy. The parts refer to each
// other by plain numbers (uid, group id, agid, aid, fid, sid) and by list positions, so changing a
// number or reordering a list means following it through the whole function.
ArchiveModel standardArchive() {
  ArchiveModel m;

  UserDef admin;
  admin.name = kAdminUser;
  admin.uid = 1;
  admin.password = kAdminPassword;
  admin.description = "Archive administrator";
  admin.admin = 0x0004;
  admin.extra = {{"NAME", "Ada Admin"}, {"COMPANY", "Ostrell"}, {"PHONE", "555-0100"}};
  UserDef clerk1;
  clerk1.name = kClerkUser;
  clerk1.uid = 1001;
  clerk1.password = kClerkPassword;
  clerk1.description = "Invoice clerk";
  clerk1.timeout = 600;
  clerk1.extra = {{"NAME", "Carl Clerk"}, {"DEPT", "Billing"}};
  UserDef clerk2;
  clerk2.name = "CLERK2";
  clerk2.uid = 1002;
  clerk2.password = "clerk2";
  clerk2.description = "Second clerk";
  UserDef viewer;
  viewer.name = "VIEWER";
  viewer.uid = 1003;
  viewer.password = "viewer";
  viewer.description = "Read only";
  viewer.timeout = -1;
  m.users = {admin, clerk1, clerk2, viewer};

  // CLERK1 belongs to two groups and so appears under both 80002 and 80005, the ids that the
  // permissions below use; 80007 supplies the case of a group without members.
  m.groups = {
      {80002, "Clerks", "Billing clerks", 1, {"CLERK1", "CLERK2"}},
      {80005, "Readers", "May read statements", 1, {"CLERK1", "VIEWER"}},
      {80007, "Auditors", "No members yet", 1002, {}},
  };

  AppGroupDef invoices;
  invoices.agid = 5001;
  invoices.name = "Invoices";
  invoices.description = "Customer invoices";
  invoices.agidName = "AAA";
  invoices.sid = 100;
  invoices.log = 0x400 | 0x800;
  // Field order is fixed by three users: the folder maps, the values of each document, and the
  // index 5 below. AMOUNT at index 2, for example, is the 2 in the folders' Amount field and the
  // third value of an invoice.
  invoices.fields = {stringField("ACCOUNT", 12), numField("CUSTNO", 'I'), numField("AMOUNT", 'D'),
                     numField("INVDATE", 'N', 'D', 0x04), numField("STAMP", 'B', 'Z'),
                     stringField("APPID", 8, 0x08)};
  // Index 5 is APPID. The second text of each pair equals the alias of an application and the
  // value that documents store in this field.
  invoices.fields[5].aliases = {{"Text invoice", "INVTXT"}, {"PDF invoice", "INVPDF"}};
  AppDef invTxt;
  invTxt.aid = 6001;
  invTxt.name = "INVTXT";
  invTxt.description = "Invoices as line data";
  invTxt.docType = 'L';
  invTxt.docComp = 'O';
  invTxt.alias = "INVTXT";
  invTxt.optionText = kAsciiOptions;
  invTxt.idxType = 'G';
  invTxt.indexer = "CC=YES\nCPGID=1252\nFIELD1=0,10,12\n";
  AppDef invPdf;
  invPdf.aid = 6002;
  invPdf.name = "INVPDF";
  invPdf.description = "Invoices as PDF";
  invPdf.docType = 'R';
  invPdf.alias = "INVPDF";
  invPdf.optionText = "[@_FIXED_@]\n";
  invoices.apps = {invTxt, invPdf};
  invoices.perms = {agPerm(0, 1, 0x01, 0x01), agPerm(80002, 1, 0x77, 0x0F), agPerm(1, 0x0F, 0x77, 0x73)};
  invoices.loadId = 3;

  AppGroupDef statements;
  statements.agid = 5002;
  statements.name = "Statements";
  statements.description = "Monthly statements";
  statements.agidName = "AAB";
  statements.sid = 100;
  statements.annType = 'N';
  // Without an amount field, the date moves up to index 2, which is why the folder maps Date
  // differently here than for invoices.
  statements.fields = {stringField("ACCOUNT", 12), numField("CUSTNO", 'I'), numField("STMTDATE", 'N', 'D', 0x04),
                       stringField("APPID", 8, 0x08)};
  AppDef stmtAfp;
  stmtAfp.aid = 6003;
  stmtAfp.name = "STMTAFP";
  stmtAfp.description = "Statements as AFP";
  stmtAfp.docType = 'A';
  stmtAfp.alias = "STMTAFP";
  stmtAfp.optionText = "[@_FIXED_@]\n";
  AppDef stmtEbc;
  stmtEbc.aid = 6004;
  stmtEbc.name = "STMTEBC";
  stmtEbc.description = "Statements as EBCDIC line data";
  stmtEbc.docType = 'L';
  stmtEbc.alias = "STMTEBC";
  stmtEbc.optionText = kEbcdicOptions;
  statements.apps = {stmtAfp, stmtEbc};
  // The restriction splits the two statements below: customer 1001 meets it and customer 2001 does
  // not.
  statements.perms = {agPerm(0, 1, 0x01, 0x01), agPerm(80005, 1, 0x01, 0x01, "CUSTNO < 2000"),
                      agPerm(1, 0x0F, 0x77, 0x73)};
  statements.loadId = 3;

  AppGroupDef scans;
  scans.agid = 5003;
  scans.name = "Scans";
  scans.description = "Scanned letters and attachments";
  scans.agidName = "AAC";
  scans.sid = 100;
  scans.fields = {stringField("ACCOUNT", 12), numField("CUSTNO", 'I'), numField("SCANDATE", 'N', 'D', 0x04),
                  stringField("APPID", 8, 0x08)};
  AppDef scanTif;
  scanTif.aid = 6005;
  scanTif.name = "SCANTIF";
  scanTif.description = "Scanned letters";
  scanTif.docType = 'T';
  scanTif.alias = "SCANTIF";
  scanTif.optionText = "[@_FIXED_@]\n";
  AppDef attach;
  attach.aid = 6006;
  attach.name = "ATTACH";
  attach.description = "Attachments opened by their own program";
  attach.docType = 'U';
  attach.alias = "ATTACH";
  attach.optionText = "[@_FIXED_@]\nEXTENSION=csv\n";
  scans.apps = {scanTif, attach};
  scans.perms = {agPerm(0, 1, 0x01, 0x01), agPerm(1, 0x0F, 0x77, 0x73)};
  scans.loadId = 3;
  m.appGroups = {invoices, statements, scans};

  FolderDef all;
  all.fid = 7001;
  all.name = "Customer documents";
  all.description = "Invoices, statements and scans";
  all.agids = {5001, 5002, 5003};
  all.fields = {
      folderField("Account", 'S', 'B', {{0, -1}, {0, -1}, {0, -1}}, 1),
      folderField("Customer", 'I', 'B', {{1, -1}, {1, -1}, {1, -1}}, 2),
      folderField("Date", 'N', 'D', {{3, -1}, {2, -1}, {2, -1}}, 3),
      folderField("Amount", 'D', 'B', {{2, -1}, {-1, -1}, {-1, -1}}, 4),
  };
  all.apps = {{5001, {6001, 6002}}};
  all.perms = {{0, 1, 500}, {80002, 1 | 16, 1000}, {1, 0xEF, -1}};
  std::vector<FieldUseDef> clerkUse;
  // Copies the folder's own settings, so it must run after all.fields is filled. Entries keep the
  // order of the fields, and index 0 is Account; only the copy for group 80002 gets the default
  // "A-1", and the folder's settings stay as they were.
  for (const FolderFieldDef& f : all.fields) clerkUse.push_back(f.use);
  clerkUse[0].def1 = "A-1";
  clerkUse[0].defOp = 256;
  all.perIdUse[80002] = clerkUse;

  FolderDef inv;
  inv.fid = 7002;
  inv.name = "Invoices";
  inv.description = "Text invoices only";
  inv.agids = {5001};
  inv.fields = {folderField("Account", 'S', 'B', {{0, -1}}, 1), folderField("Amount", 'D', 'B', {{2, -1}}, 2)};
  // Naming 6001 alone leaves out the PDF application 6002, which the folder above lists as well.
  inv.apps = {{5001, {6001}}};
  inv.perms = {{80002, 1, 100}, {1, 0xEF, -1}};
  m.folders = {all, inv};

  StorageSetDef ss;
  // The three application groups name this same sid, so the numbers must change together.
  ss.sid = 100;
  ss.name = "Local";
  ss.description = "The archive's own folders";
  ss.nodes = {NodeDef{}};
  ss.nodes[0].description = "Disc 1";
  m.storageSets = {ss};

  m.resources = {{5002, 1, 1, 0, 'N'}};
  m.userViews = {{5001, 6001, 1001, "[@_FIXED_@]\nCC=ANSI\nCDPG=1252\nRECFM=D\nVIEWS=Mine\n[Mine]\n"}};

  // Values come in the field order of the document's group and end with the application's alias.
  auto doc = [](int32_t agid, int32_t aid, const char* object, std::vector<std::string> values, std::string data,
                char comp = 'N') {
    DocumentDef d;
    d.agid = agid;
    d.aid = aid;
    d.objectName = object;
    d.values = std::move(values);
    d.data = std::move(data);
    d.comp = comp;
    return d;
  };
  // Positions count: the notes and client notes below attach to document 0. The first two invoices
  // share object 1FAA, and the same object name recurs in other groups. Date and stamp agree, as
  // 19000 days times 86400 seconds is 1641600000. Data given as std::string with a length may hold
  // zero bytes, which a plain literal would end at.
  m.documents = {
      doc(5001, 6001, "1FAA", {"A-1001", "1001", "12.50", "19000", "1641600000", "INVTXT"},
          "1INVOICE 1001\n ACCOUNT A-1001   AMOUNT 12.50\n", 'O'),
      doc(5001, 6001, "1FAA", {"A-1002", "1002", "99.95", "19001", "1641686400", "INVTXT"},
          "1INVOICE 1002\n ACCOUNT A-1002   AMOUNT 99.95\n", 'O'),
      doc(5001, 6002, "2FAA", {"A-1001", "1001", "40.00", "19002", "1641772800", "INVPDF"}, "%PDF-1.4\n%%EOF\n"),
      doc(5002, 6003, "1FAA", {"A-1001", "1001", "19010", "STMTAFP"}, std::string("\x5a\x00\x10\xd3\xa8\xa8", 6)),
      doc(5002, 6004, "2FAA", {"A-2001", "2001", "19011", "STMTEBC"}, std::string("\xf1\xc1\xc2\xc3", 4)),
      doc(5003, 6005, "1FAA", {"A-1001", "1001", "19020", "SCANTIF"}, std::string("II*\0", 4)),
      doc(5003, 6006, "2FAA", {"A-1001", "1001", "19021", "ATTACH"}, "account,amount\nA-1001,12.50\n"),
  };
  NoteDef n1;
  n1.userId = "ADMIN";
  n1.dateTime = 1641600100;
  n1.text = "Checked against the ledger";
  n1.colour = 1;
  // Copying n1 carries its colour over; owner, user, text and time are then replaced, with 1001
  // being the uid of CLERK1.
  NoteDef n2 = n1;
  n2.owner = 1001;
  n2.userId = "CLERK1";
  n2.text = "Customer called about this one";
  n2.dateTime = 1641600200;
  m.documents[0].notes = {n1, n2};

  for (int i = 0; i < 3; ++i) {
    ClientNoteDef cn;
    cn.agid = 5001;
    cn.document = 0;
    cn.note.userId = "CLERK1";
    cn.note.owner = 0;
    cn.note.dateTime = 1641700000 + i;
    cn.note.text = "Client note " + std::to_string(i + 1);
    // Only the second note, "Client note 2", is marked deleted, so it lies between two that are
    // not.
    cn.note.deleted = i == 1;
    m.clientNotes.push_back(cn);
  }

  // The first number is a uid, or 0 for a query tied to no user of the model. Two users hold a "My
  // accounts" in folder 7001, so a name alone does not identify a query. Days 18993 to 19357 run
  // from 1 January to 31 December 2022 and cover every document date above.
  m.namedQueries = {
      {1001, 7001, "My accounts", "[My accounts]\nAccount=1,A-1%\n"},
      {0, 7001, "All of 2022", "[All of 2022]\nDate=1024,18993,19357\n"},
      {1002, 7001, "My accounts", "[My accounts]\nAccount=1,A-2%\n"},
      {1001, 7002, "Large", "[Large]\nAmount=32,50\n"},
  };
  return m;
}

}  // namespace ostrell::test::archive
