// Sample server records with every item filled, built on the C heap the way
// a decode builds them, so that QvrXdr_Free releases them completely.
#pragma once

#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/request_headers.h"
#include "tav/cs/wire/server_records.h"

namespace wiretest {

// Builds filled sample records from calloc and strdup memory. The fill functions write into a
// record the caller already has, while the make functions allocate one and hand it over, nested
// records included. Where a record holds others by value, the builder copies the struct and frees
// just the emptied shell, so each inner pointer keeps a single owner. Counts are set next to the
// arrays they describe, and a document's values follow the order of the sample group's field
// letters; both pairs must change together. A null text stays null, since strdup cannot take one.
inline char* dup(const char* s) { return s == nullptr ? nullptr : strdup(s); }

// The memory comes back zeroed, so a builder can skip a field and have it be null or 0. No
// constructor runs, which limits this to plain structures, and the result goes back with
// std::free.
template <class T>
T* zalloc(size_t n = 1) {
  return static_cast<T*>(std::calloc(n, sizeof(T)));
}

// Cuts a text to the array's size less one and ends it: "ABCDE" in an array of 4 becomes "ABC".
// strncpy fills the remainder with zeros, so no old bytes stay behind. The size is deduced from
// the array, so a plain pointer does not compile.
template <size_t N>
void put(char (&a)[N], const char* s) {
  std::strncpy(a, s, N - 1);
  a[N - 1] = '\0';
}

// All texts go into fixed arrays, so a filled user owns no further heap memory.
inline void fillUser(QvrUserInfo* u, uint32_t uid) {
  u->uid = uid;
  put(u->userId, "ADMIN");
  put(u->password, "secret");
  put(u->description, "Archive administrator");
  put(u->name, "Ada Lovelace");
  put(u->acctInfo, "ACCT-1");
  put(u->company, "Ostrell");
  put(u->title, "Ms");
  put(u->addr1, "1 Main Street");
  // The one text here that is not plain ASCII; it makes the user record pass through the character
  // conversion.
  put(u->addr4, "Zürich");
  put(u->dept, "IT");
  put(u->phone, "+41 1 234");
  put(u->coverPage, "cover");
  u->pid = 77;
  u->admin = 0x0004;
  // Wider than 32 bits, next to a negative timeout, so cut or wrongly signed numbers show up.
  u->lastUpdate = 0x123456789;
  u->timeout = -1;
  u->reserved = 5;
}

inline void fillGroup(QvrGroupInfo* g, uint32_t gid) {
  g->gid = gid;
  g->ownerUid = 3;
  put(g->name, "CLERKS");
  put(g->description, "Clerks of the archive");
}

// An application-group field of each type letter; 'S' fields carry aliases.
inline void fillAgField(QvrAppGroupField* f, const char* name, char type) {
  // Expects a zeroed field: letters other than 'S' leave the alias count and both arrays
  // untouched.
  put(f->name, name);
  f->type = type;
  f->qual = type == 'B' ? 'C' : 'X';
  if (type == 'S') {
    f->stringType = 'F';
    f->stringLen = 20;
    f->stringCase = 'U';
    // One count serves both arrays, and entries pair up by index: "A" inside stands for "Alpha"
    // outside.
    f->aliasNum = 2;
    f->internalValues = zalloc<char*>(2);
    f->externalValues = zalloc<char*>(2);
    f->internalValues[0] = dup("A");
    f->internalValues[1] = dup("B");
    f->externalValues[0] = dup("Alpha");
    f->externalValues[1] = dup("Beta");
  }
  // The integer field gets the application id mask; in makeAppGroup that is ACCOUNT, the third
  // field.
  f->mask = type == 'I' ? QVR_AGF_MASK_APPL_ID : 0x20;
  put(f->leading, "0");
  put(f->strip, " ");
  put(f->trailing, "");
}

// Stores new heap texts without freeing old ones, so it should be called once on a fresh record.
// The preprocessor stays null as the sample of an absent text.
inline void fillApp(QvrAppInfo* a, uint32_t aid) {
  a->aid = aid;
  put(a->name, "Statements");
  put(a->description, "Monthly statements");
  a->alias = dup("STMT");
  a->docType = 'L';
  a->docCompType = 'O';
  a->resCompType = 'N';
  a->idxType = 'G';
  a->compObjSize = 100;
  a->pid = 2;
  a->options = dup("[@_FIXED_@]\nCC=YES\n");
  a->indexer = dup("TRIGGER1=*,1,'1'");
  a->preprocessor = nullptr;
  a->userView.id = 9;
  a->userView.text = dup("VIEW=1");
}

// Fields of the sample group, one per type letter and one of an unknown letter.
inline constexpr char kGroupTypes[] = {'B', 'D', 'I', 'N', 'S', 'T', 'X'};

// The returned group owns its fields, aliases, application and permission text. Callers that need
// several at once pass different ids, since everything else is the same.
inline QvrAppGroupInfo* makeAppGroup(uint32_t agid = 5001) {
  auto* g = zalloc<QvrAppGroupInfo>();
  g->agid = agid;
  put(g->name, "Bank statements");
  put(g->description, "Statements of all branches");
  put(g->agidName, "AAA");
  g->type = 0x08;
  g->dbSeg = 'Y';
  g->segRows = 1000000;
  g->annType = 'P';
  g->sid = 3;
  g->expireType = 'L';
  g->dbExpDate = 3650;
  g->log = 0x22;
  g->objSize = 10000;
  g->reserved = -1;
  // sizeof gives the number of letters because a char is one byte: 7 fields.
  g->fieldCount = sizeof kGroupTypes;
  g->fields = zalloc<QvrAppGroupField>(g->fieldCount);
  // Runs in step with kGroupTypes, so a letter added there needs a name here, or the loop reads
  // past the end of this array.
  const char* names[] = {"BIG", "AMOUNT", "ACCOUNT", "BRANCH", "NAME", "NOTE", "ODD"};
  for (uint16_t i = 0; i < g->fieldCount; ++i) fillAgField(&g->fields[i], names[i], kGroupTypes[i]);
  g->appCount = 1;
  g->apps = zalloc<QvrAppInfo>();
  fillApp(&g->apps[0], 11);
  g->perm.id = 1;
  g->perm.idPerms = 0x1;
  g->perm.docPerms = 0x3;
  g->perm.annPerms = 0x7;
  g->perm.qRestrict = dup("BRANCH = 1");
  return g;
}

inline QvrDocLocator* makeLocator() {
  auto* l = zalloc<QvrDocLocator>();
  put(l->objName, "1FAAA");
  l->off = 10;
  l->len = 2000;
  l->compOff = 4;
  l->compLen = 700;
  l->annot = 'N';
  l->compType = 'O';
  l->rid = 42;
  l->priNid = 1;
  l->secNid = 0x8000;
  // The locator's only heap text; whoever copies the struct takes this pointer along.
  l->objText = dup("node:/objects/1FAAA");
  return l;
}

// A document typed by makeAppGroup()'s fields.
inline QvrDocRecord* makeDoc(int seed = 1) {
  auto* d = zalloc<QvrDocRecord>();
  d->source = 2;
  put(d->docText, "Statement");
  d->locator = makeLocator();
  // One value per field letter, with the same index. The last one, for the unknown letter 'X',
  // keeps its zeros.
  d->values = zalloc<QvrValue>(sizeof kGroupTypes);
  // The seed makes documents differ: 1 gives 4294967303, 1234.5, -1 and 1 in the first four
  // values. The first does not fit in 32 bits.
  d->values[0].b = 0x100000000LL * seed + 7;
  d->values[1].d = 1234.5 * seed;
  d->values[2].i = -seed;
  d->values[3].n = static_cast<int16_t>(seed);
  // Entries 4 and 5 belong to the letters 'S' and 'T' and own heap texts, so releasing a document
  // needs the group's letters to find them.
  d->values[4].s = dup("Müller");
  d->values[5].s = dup("free text");
  return d;
}

// Returned by value; for type 'S' the copy carries the heap text of the first default with it.
// Range and defaults follow the type letter and not the qualifier, so the "Date" field of
// makeFolder, type 'N' with qualifier 'D', gets the range 5 to 9 and the default -4.
inline QvrFolderField makeFolderField(const char* name, char type, char qual) {
  QvrFolderField f{};
  put(f.name, name);
  put(f.description, "A field");
  f.type = type;
  f.qual = qual;
  f.mapType = 1;
  f.range.d.min = 0;
  if (type == 'N' || type == 'I') {
    f.range.i.min = 5;
    f.range.i.max = 9;
  } else if (type == 'B') {
    f.range.b.min = -1;
    f.range.b.max = 2;
  } else if (type == 'D') {
    f.range.d.min = 1.5;
    f.range.d.max = 2.5;
    f.range.d.decimalPtPos = 2;
  } else if (type == 'S') {
    f.range.stringWild = '%';
  }
  put(f.dateFmt, "%Y-%m-%d");
  put(f.dsplDateFmt, "%d.%m.%Y");
  f.dateDefType = 'T';
  f.dateDefArg = 3;
  f.queryOrder = 1;
  f.dsplOrder = 2;
  f.sortOrder = 3;
  f.sortType = 'A';
  f.usrMask = 0x10;
  f.ops = 0x1 | 0x400;
  f.defOp = 0x1;
  if (type == 'S') {
    // One default is present and the other null, so both forms pass through the same field.
    f.defValue1.s = dup("A%");
    f.defValue2.s = nullptr;
  } else if (type == 'B') {
    f.defValue1.b = 10;
    f.defValue2.b = 20;
  } else if (type == 'D') {
    f.defValue1.d = 0.5;
  } else if (type == 'I') {
    f.defValue1.i = 100;
  } else if (type == 'N') {
    f.defValue1.n = -4;
  }
  return f;
}

inline QvrFolderInfo* makeFolder() {
  auto* f = zalloc<QvrFolderInfo>();
  f->fid = 300;
  put(f->name, "Statements");
  put(f->description, "All statements");
  f->annSearch = 1;
  f->perm.id = 1;
  f->perm.perms = 0x3;
  f->perm.hits = 5000;
  f->fieldCount = 3;
  f->fields = zalloc<QvrFolderField>(3);
  f->fields[0] = makeFolderField("Account", 'I', 'X');
  f->fields[1] = makeFolderField("Date", 'N', 'D');
  f->fields[2] = makeFolderField("Name", 'S', 'X');
  f->groupCount = 2;
  f->groups = zalloc<QvrAppGroupInfo>(2);
  QvrAppGroupInfo* g1 = makeAppGroup(1);
  QvrAppGroupInfo* g2 = makeAppGroup(2);
  // A plain copy moves the pointers to fields, applications and texts into the folder's array. The
  // two shells are then freed, but not what they point to.
  f->groups[0] = *g1;
  f->groups[1] = *g2;
  std::free(g1);
  std::free(g2);
  // One set of maps for each group, each set with one entry per folder field. These sizes must
  // follow groupCount and fieldCount above.
  f->maps = zalloc<QvrFolderGroupMaps>(2);
  for (int g = 0; g < 2; ++g) {
    f->maps[g].count = 3;
    f->maps[g].entries = zalloc<QvrFolderFieldMap>(3);
    for (int i = 0; i < 3; ++i) {
      // Group 0 gets the indexes 0, 1, 2 and group 1 gets 1, 2, 3, so swapped map sets would be
      // noticed. All lie within the seven fields of the sample group.
      f->maps[g].entries[i].index1 = static_cast<uint16_t>(i + g);
      f->maps[g].entries[i].index2 = QVR_FIELD_NONE;
    }
  }
  return f;
}

inline QvrStorageNodeInfo* makeNode(int16_t nid) {
  auto* n = zalloc<QvrStorageNodeInfo>();
  n->nid = nid;
  put(n->name, "PRIMARY");
  put(n->description, "Primary node");
  put(n->logon, "node");
  put(n->password, "nodepw");
  put(n->server, "archive.example");
  n->status = 0xC;
  n->secNid = -2;
  return n;
}

inline QvrStorageSetInfo* makeSet() {
  auto* s = zalloc<QvrStorageSetInfo>();
  s->sid = 3;
  put(s->name, "SET1");
  put(s->description, "Cache only");
  s->loadType = 'F';
  s->nodeCount = 2;
  s->nodes = zalloc<QvrStorageNodeInfo>(2);
  QvrStorageNodeInfo* a = makeNode(1);
  QvrStorageNodeInfo* b = makeNode(2);
  // Copied by value like the groups of makeFolder; the nodes hold no heap texts, so the shells are
  // all there is to free.
  s->nodes[0] = *a;
  s->nodes[1] = *b;
  std::free(a);
  std::free(b);
  return s;
}

inline QvrPrinterInfo* makePrinter() {
  auto* p = zalloc<QvrPrinterInfo>();
  p->pid = 4;
  put(p->name, "LASER1");
  put(p->description, "Floor 2");
  put(p->destination, "lp0");
  p->kind = 'P';
  return p;
}

inline QvrProfileInfo* makeProfile() {
  auto* p = zalloc<QvrProfileInfo>();
  p->ownerUid = 0;
  put(p->name, "Fax cover");
  p->kind = 'F';
  p->options = dup("TO=\nFROM=\n");
  return p;
}

inline QvrSystemParms* makeParms() {
  auto* p = zalloc<QvrSystemParms>();
  p->passwdExp = -1;
  p->passwdMinLen = 8;
  // Cut to its low word, this would read 16.
  p->timeOut = 0x100000010LL;
  p->syslogMask = 0xFF;
  p->exitlogMask = 1;
  p->sysMask = 2;
  return p;
}

inline QvrLogonInfo* makeLogon() {
  auto* l = zalloc<QvrLogonInfo>();
  l->uid = 12;
  l->inList = dup("IN (12,3,4)");
  l->authority = 0x0004;
  l->lastActivity = 1700000000;
  return l;
}

inline QvrServerNote* makeNote() {
  auto* n = zalloc<QvrServerNote>();
  n->owner = 0;
  put(n->userId, "ADMIN");
  n->flags = 0x4 | 0x1;
  n->dateTime = 1700000001;
  n->position1 = 1;
  n->text = dup("Checked by audit");
  n->position2 = 2;
  n->position3 = 3;
  // Values 0 to 31 make a shifted or shortened attribute block visible.
  for (int i = 0; i < 32; ++i) n->attributes[i] = static_cast<uint8_t>(i);
  // The length must match the allocation and the copy below; the literal's own closing zero is
  // left out.
  n->graphicLength = 5;
  n->graphicData = std::malloc(5);
  std::memcpy(n->graphicData, "\x01\x02\x03\x04\x05", 5);
  return n;
}

inline QvrSegmentInfo* makeSegment() {
  auto* g = zalloc<QvrSegmentInfo>();
  g->agid = 5001;
  put(g->name, "AAA1");
  // Nearly every number in the segment is different, so two fields coded in the wrong order come
  // back with each other's values.
  g->startDate = 1;
  g->stopDate = 2;
  g->postDate = 3;
  g->closedDate = 4;
  g->reimportedDate = 5;
  g->lastUpdate = 6;
  g->lastBackup = 7;
  g->lastStats = 0x100000008LL;
  g->mask = 9;
  g->insRows = 10;
  g->maxRows = 14;
  return g;
}

inline QvrLoadInfo* makeLoad() {
  auto* l = zalloc<QvrLoadInfo>();
  l->number = 1;
  l->short1 = -1;
  l->short2 = 2;
  put(l->loadId, "5001-1-0-1");
  l->long1 = 100;
  l->long2 = -100;
  l->long3 = 0x200000000LL;
  return l;
}

inline QvrResourceInfo* makeResource() {
  auto* r = zalloc<QvrResourceInfo>();
  r->rid = 42;
  r->agid = 5001;
  r->priNid = 1;
  r->secNid = 0x8000;
  r->compression = 3;
  return r;
}

// Builds from the last link to the first, so the head ends up with seed 1: makeChain(2) gives
// document 1, then document 2. With 0 links the result is null.
inline QvrDocChain* makeChain(int links) {
  QvrDocChain* head = nullptr;
  for (int i = links; i > 0; --i) {
    auto* c = zalloc<QvrDocChain>();
    QvrDocRecord* d = makeDoc(i);
    // The link holds its document by value and so takes over the locator and the values; only the
    // shell is freed.
    c->doc = *d;
    std::free(d);
    c->next = head;
    head = c;
  }
  return head;
}

// Two linked terms, the second with text beyond ASCII. Its next pointer is null from calloc and
// ends the list.
inline QvrTextSearchTerm* makeTerms() {
  auto* a = zalloc<QvrTextSearchTerm>();
  auto* b = zalloc<QvrTextSearchTerm>();
  a->word = 1;
  a->text = dup("invoice");
  a->next = b;
  b->word = 2;
  b->text = dup("überfällig");
  return a;
}

inline QvrQueryField* makeQueryField() {
  auto* q = zalloc<QvrQueryField>();
  put(q->name, "ACCOUNT");
  q->type = 'I';
  q->op = 0x400;
  q->value1.i = 10;
  q->value2.i = 20;
  return q;
}

inline QvrNoteFilter* makeNoteFilter() {
  auto* f = zalloc<QvrNoteFilter>();
  f->value = 1;
  f->flag = 'Y';
  f->text = dup("audit");
  return f;
}

// An array of two, whose length the caller has to state itself. The first entry has a heap text,
// the second uses its fixed array and leaves the text null.
inline QvrMsgParm* makeParms2() {
  auto* p = zalloc<QvrMsgParm>(2);
  p[0].type = 'S';
  p[0].text = dup("Statements");
  p[1].type = 'I';
  put(p[1].formatted, "5001");
  return p;
}

// Each link has a group of its own, so releasing the chain frees no group twice.
inline QvrAppGroupChain* makeGroupChain() {
  auto* a = zalloc<QvrAppGroupChain>();
  auto* b = zalloc<QvrAppGroupChain>();
  a->group = makeAppGroup(1);
  a->next = b;
  b->group = makeAppGroup(2);
  return a;
}

}  // namespace wiretest
