// Codecs of the server object records: one function per record, the items in
// wire order, serving encode, decode and free alike.
#include "tav/cs/wire/server_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/xdr_inline.h"
#include "tav/cs/wire/xdr_text_inline.h"

namespace {

// Leaves the enclosing function with false at the first item that fails, so a decode can stop with
// a record partly filled, and its owner still has to free it. The do/while form makes it one
// statement, which the unbraced if and for bodies below rely on.
#define QVR_TRY(x) \
  do {             \
    if (!(x)) return false; \
  } while (0)

using qvrxdr::byte;
using qvrxdr::decoding;
using qvrxdr::fault;
using qvrxdr::fixed;
using qvrxdr::freeing;
using qvrxdr::optional;

// Room a document record takes at the least on the wire (document text,
// locator presence, values presence); a count of them beyond what remains
// is refused before anything is allocated.
constexpr uint64_t kMinDocBytes = 12;
// At most this many documents in one block list.
constexpr uint32_t kMaxBlockListDocs = 1u << 24;

// A text the record owns and that carries no limit: a decode always
// allocates, letting go of any text that was there.
bool ownedText(QvrXdrStream* s, char** text) {
  // Only a decode drops the old text; an encode still has to read it. The pointer is cleared along
  // with it, so a decode that fails afterwards leaves null behind and not a pointer to freed
  // memory.
  if (decoding(s) && *text != nullptr) {
    std::free(*text);
    *text = nullptr;
  }
  return qvrxdr::stringText(s, text, 0);
}

// capacity: the elements an existing array holds, which is its count as it
// stood before anything of this record was decoded.
template <class T>
bool array(QvrXdrStream* s, T** elements, uint16_t* count, uint16_t capacity, QvrXdrCodec codec,
           uint16_t maximum = 0xFFFF) {
  // The element type survives only as sizeof(T), the step between elements. Nothing checks that
  // the codec fits T, so each caller must pass the codec of the very type its array holds.
  return QvrXdr_Array(s, reinterpret_cast<void**>(elements), count, maximum, capacity, sizeof(T), codec);
}

// An array whose count is held by another item: a peer whose count differs
// is refused, and what the array decoded is let go at once, since nothing
// would free it by the other count.
template <class T>
bool sharedCountArray(QvrXdrStream* s, T** elements, uint16_t expected, uint16_t capacity, QvrXdrCodec codec) {
  // A local copy takes the count from the wire, so the item that really holds the count is never
  // overwritten by this array.
  uint16_t count = expected;
  if (s->op == QVR_XDR_ENCODE && *elements == nullptr && expected != 0) return fault(s, QVR_XDR_FAULT_BAD_DATA);
  const bool ok = array(s, elements, &count, capacity, codec);
  // Say 3 were expected and the peer sent 5: the elements are released by 5, through a separate
  // stream set to free, because a later free of the record would go by 3. If the array call had
  // already failed, plain false is returned and no second fault is raised over the first.
  if (decoding(s) && count != expected) {
    QvrXdrStream drop{};
    drop.op = QVR_XDR_FREE;
    array(&drop, elements, &count, count, codec);
    return ok ? fault(s, QVR_XDR_FAULT_BAD_DATA) : false;
  }
  return ok;
}

// The element is the slot that holds the char pointer, not the text itself, hence the cast to
// char**. This is the shape the array codec needs for arrays of texts.
bool valueText(QvrXdrStream* s, void* element) {
  return QvrXdr_String(s, static_cast<char**>(element), QVR_TEXT_LIMIT_VALUE);
}

bool isDateQual(char q) { return q == 'C' || q == 'D' || q == 'T' || q == 'Z'; }

// The folder field's value area is one block seen in the width of each type
// in turn; the views are read and written through copies so that no view is
// taken of a union member that is not the one last stored.
template <class T>
bool areaItem(QvrXdrStream* s, QvrFolderFieldRange* r, size_t offset, bool (*prim)(QvrXdrStream*, T*)) {
  // On encode the copy carries the stored bytes into the primitive. On decode it is written back
  // only after the primitive succeeded, so a failed read leaves the area as it was.
  T v{};
  std::memcpy(&v, r->bytes + offset, sizeof v);
  QVR_TRY(prim(s, &v));
  if (decoding(s)) std::memcpy(r->bytes + offset, &v, sizeof v);
  return true;
}

bool datePart(QvrXdrStream* s, QvrFolderField* f) {
  return fixed(s, f->dateFmt) && fixed(s, f->dsplDateFmt) && byte(s, &f->dateDefType) &&
         qvrxdr::i32(s, &f->dateDefArg);
}

// Walks the value area through ever wider types until the type or the qualifier ends it. Type 'N'
// with qualifier 'B' carries two 32-bit items and stops. Type 'N' with a qualifier that is neither
// 'B' nor a date one goes through 'N', 'I', 'B' and 'D', four views of the same bytes. On decode
// each view overwrites the one before, so the last one read is what stays. Type and qualifier must
// already be decoded when this runs.
bool folderValuePart(QvrXdrStream* s, QvrFolderField* f) {
  QvrFolderFieldRange* r = &f->range;
  char type = f->type;
  for (;;) {
    switch (type) {
      case 'N':
      case 'I':
        QVR_TRY(areaItem<uint32_t>(s, r, 0, QvrXdr_U32));
        QVR_TRY(areaItem<uint32_t>(s, r, 4, QvrXdr_U32));
        break;
      case 'B':
        QVR_TRY(areaItem<int64_t>(s, r, 0, QvrXdr_I64));
        QVR_TRY(areaItem<int64_t>(s, r, 8, QvrXdr_I64));
        break;
      // The widest view ends the walk whatever the qualifier is: two doubles at offsets 0 and 8,
      // then a 16-bit item at 16.
      case 'D':
        return areaItem<double>(s, r, 0, QvrXdr_Double) && areaItem<double>(s, r, 8, QvrXdr_Double) &&
               areaItem<uint16_t>(s, r, 16, QvrXdr_U16);
      case 'S':
        return qvrxdr::byte(s, &r->stringWild);
      // A type not named here has no range on the wire at all, and this counts as success.
      default:
        return true;
    }
    if (f->qual == 'B') return true;
    // A date qualifier ends the walk after the first view and adds the date items behind it. Types
    // 'D' and 'S' have returned by then, so they never carry these items.
    if (isDateQual(f->qual)) return datePart(s, f);
    // Any other qualifier carries the same area again as the next wider type.
    type = type == 'N' ? 'I' : type == 'I' ? 'B' : 'D';
  }
}

// heldGroups: the groups an existing map block holds (the group count before
// the folder was decoded).
bool mapsOfGroups(QvrXdrStream* s, QvrFolderInfo* f, uint16_t heldGroups) {
  if (freeing(s)) {
    if (f->maps == nullptr) return true;
    for (uint32_t g = 0; g < f->groupCount; ++g) {
      // Each map is released by the count it holds itself, not by the folder's field count. The
      // copy keeps the codec from changing the stored count.
      uint16_t count = f->maps[g].count;
      array(s, &f->maps[g].entries, &count, count, QvrXdr_FolderFieldMap);
    }
    std::free(f->maps);
    f->maps = nullptr;
    return true;
  }
  if (f->groupCount == 0) return true;
  if (f->maps == nullptr) {
    if (!decoding(s)) return fault(s, QVR_XDR_FAULT_BAD_DATA);
    // Zeroed maps have a null entry pointer and a count of 0, which tells the array codec below
    // that there is no existing array to fill.
    f->maps = static_cast<QvrFolderGroupMaps*>(std::calloc(f->groupCount, sizeof(QvrFolderGroupMaps)));
    if (f->maps == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
  } else if (decoding(s) && f->groupCount > heldGroups) {
    return fault(s, QVR_XDR_FAULT_LIMIT);
  }
  for (uint32_t g = 0; g < f->groupCount; ++g) {
    QvrFolderGroupMaps* m = &f->maps[g];
    // On encode a map must cover exactly the folder's fields, because the peer checks each map's
    // count against the field count it has just read.
    if (s->op == QVR_XDR_ENCODE && m->count != f->fieldCount) return fault(s, QVR_XDR_FAULT_BAD_DATA);
    QVR_TRY(sharedCountArray(s, &m->entries, f->fieldCount, m->count, QvrXdr_FolderFieldMap));
    // Stored only after the array succeeded. The old value had to last until then, as it was
    // passed as the capacity of the existing entries.
    m->count = f->fieldCount;
  }
  return true;
}

// Frees what a document's value array owns, typed by the group.
void freeValues(const QvrAppGroupInfo* g, QvrDocRecord* d) {
  if (d->values == nullptr) return;
  if (d->kind == QVR_DOC_KIND_WIRE && g != nullptr) {
    for (uint32_t i = 0; i < g->fieldCount; ++i) {
      const char t = g->fields[i].type;
      if (t == 'S' || t == 'T') {
        std::free(d->values[i].s);
        d->values[i].s = nullptr;
      }
    }
    std::free(d->values);
  }
  d->values = nullptr;
}

// The values carry no types on the wire: both sides take the number and type of the cells from the
// stream's group, so it must be set to the document's group beforehand. A leading word says
// whether values follow, with 0 for present and 1 for absent.
bool docValues(QvrXdrStream* s, QvrDocRecord* d) {
  const QvrAppGroupInfo* g = s->group;
  if (freeing(s)) {
    freeValues(g, d);
    return true;
  }
  if (s->op == QVR_XDR_ENCODE) {
    uint32_t word = d->values == nullptr ? 1u : 0u;
    QVR_TRY(qvrxdr::u32(s, &word));
    if (d->values == nullptr) return true;
    // Without a group there is no telling how many cells the array has or what they hold, so
    // values that are present cannot be written.
    if (g == nullptr) return fault(s, QVR_XDR_FAULT_BAD_DATA);
    for (uint32_t i = 0; i < g->fieldCount; ++i) QVR_TRY(qvrxdr::typed(s, &d->values[i], g->fields[i].type));
    return true;
  }
  uint32_t word = 0;
  QVR_TRY(qvrxdr::u32(s, &word));
  if (word == 1) {
    // The peer sent no values, so those left from an earlier use of the record are released and
    // not kept as if they were current.
    freeValues(g, d);
    return true;
  }
  if (word != 0) return fault(s, QVR_XDR_FAULT_BAD_DATA);
  if (g == nullptr) return fault(s, QVR_XDR_FAULT_BAD_DATA);
  if (d->values == nullptr) {
    // At least one cell is asked for, since calloc may return null for a size of zero, and a group
    // without fields would then look like a lack of memory. Zeroed cells also mean that freeing
    // the old text below is harmless on a new array.
    d->values = static_cast<QvrValue*>(std::calloc(std::max<size_t>(g->fieldCount, 1), sizeof(QvrValue)));
    if (d->values == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
  }
  for (uint32_t i = 0; i < g->fieldCount; ++i) {
    const QvrAppGroupField& f = g->fields[i];
    QvrValue* cell = &d->values[i];
    // The existing text is either overwritten in place, for a packed string slot, or released so
    // that the decode allocates a new one.
    uint32_t limit = QVR_TEXT_LIMIT_VALUE;
    if (f.type == 'S' && d->kind == QVR_DOC_KIND_PACKED && cell->s != nullptr) {
      // The packed slot holds the field's longest value and its NUL.
      limit = std::min<uint32_t>(QVR_TEXT_LIMIT_VALUE, static_cast<uint32_t>(f.stringLen) + 1);
    } else if (f.type == 'S' || f.type == 'T') {
      std::free(cell->s);
      cell->s = nullptr;
    }
    if (f.type == 'S' || f.type == 'T') {
      QVR_TRY(qvrxdr::stringText(s, &cell->s, std::min<uint32_t>(limit, 255)));
    } else {
      QVR_TRY(qvrxdr::typed(s, cell, f.type, limit));
    }
  }
  return true;
}

// The object text is always an allocation of its own, but the locator may lie inside a packed
// record's block. The flag says whether the locator itself may be freed as well.
void freeLocator(QvrDocLocator* l, bool block) {
  std::free(l->objText);
  l->objText = nullptr;
  if (block) std::free(l);
}

}  // namespace

extern "C" {

bool QvrXdr_UserInfo(QvrXdrStream* s, void* record) {
  auto* u = static_cast<QvrUserInfo*>(record);
  QVR_TRY(qvrxdr::u32(s, &u->uid));
  QVR_TRY(fixed(s, u->userId) && fixed(s, u->password) && fixed(s, u->description) && fixed(s, u->name));
  QVR_TRY(fixed(s, u->acctInfo) && fixed(s, u->company) && fixed(s, u->title) && fixed(s, u->addr1));
  QVR_TRY(fixed(s, u->addr2) && fixed(s, u->addr3) && fixed(s, u->addr4) && fixed(s, u->dept));
  QVR_TRY(fixed(s, u->building) && fixed(s, u->room) && fixed(s, u->phone) && fixed(s, u->fax));
  QVR_TRY(fixed(s, u->coverPage));
  QVR_TRY(qvrxdr::u32(s, &u->pid) && qvrxdr::u16(s, &u->admin) && qvrxdr::lng(s, &u->lastUpdate));
  // The last two items travel only when the stream has the 64-bit flag. A decode without it sets
  // them to zero, so a reused record doesn't keep values from an earlier peer.
  if ((s->flags & QVR_XDR_FLAG_INT64) != 0) {
    QVR_TRY(qvrxdr::lng(s, &u->timeout) && qvrxdr::u32(s, &u->reserved));
  } else if (decoding(s)) {
    u->timeout = 0;
    u->reserved = 0;
  }
  return true;
}

bool QvrXdr_GroupInfo(QvrXdrStream* s, void* record) {
  auto* g = static_cast<QvrGroupInfo*>(record);
  return qvrxdr::u32(s, &g->gid) && qvrxdr::u32(s, &g->ownerUid) && fixed(s, g->name) && fixed(s, g->description);
}

bool QvrXdr_FolderPerm(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrFolderPerm*>(record);
  return qvrxdr::u32(s, &p->id) && qvrxdr::u16(s, &p->perms) && qvrxdr::u32(s, &p->hits);
}

bool QvrXdr_FolderFieldMap(QvrXdrStream* s, void* record) {
  auto* m = static_cast<QvrFolderFieldMap*>(record);
  return qvrxdr::u16(s, &m->index1) && qvrxdr::u16(s, &m->index2);
}

bool QvrXdr_FolderField(QvrXdrStream* s, void* record) {
  auto* f = static_cast<QvrFolderField*>(record);
  QVR_TRY(fixed(s, f->name) && fixed(s, f->description) && byte(s, &f->type) && byte(s, &f->qual));
  QVR_TRY(qvrxdr::u16(s, &f->mapType));
  // Type and qualifier come before this on the wire for a reason: they choose which items the
  // value part holds, and the type again chooses the form of the two default values at the end.
  QVR_TRY(folderValuePart(s, f));
  QVR_TRY(qvrxdr::u16(s, &f->queryOrder) && qvrxdr::u16(s, &f->dsplOrder) && qvrxdr::u16(s, &f->sortOrder));
  QVR_TRY(byte(s, &f->sortType));
  QVR_TRY(qvrxdr::u16(s, &f->usrMask) && qvrxdr::u16(s, &f->ops) && qvrxdr::u16(s, &f->defOp));
  return qvrxdr::typed(s, &f->defValue1, f->type) && qvrxdr::typed(s, &f->defValue2, f->type);
}

// Fields come first, then groups, then the maps, whose layout is fixed by the two counts before
// them. Changing the order here would change the wire format and also leave the maps without their
// counts.
bool QvrXdr_FolderInfoFull(QvrXdrStream* s, void* record) {
  auto* f = static_cast<QvrFolderInfo*>(record);
  QVR_TRY(qvrxdr::u32(s, &f->fid) && fixed(s, f->name) && fixed(s, f->description));
  QVR_TRY(qvrxdr::byte(s, &f->annSearch) && QvrXdr_FolderPerm(s, &f->perm));
  // Taken before the groups are decoded, because that replaces groupCount with the peer's number,
  // while an existing map block still has room only for the old one.
  const uint16_t heldGroups = f->groupCount;
  QVR_TRY(array(s, &f->fields, &f->fieldCount, f->fieldCount, QvrXdr_FolderField));
  QVR_TRY(array(s, &f->groups, &f->groupCount, f->groupCount, QvrXdr_AppGroupInfo));
  return mapsOfGroups(s, f, heldGroups);
}

// The short form of the same record: it leaves fields, groups and maps untouched in every
// operation. A record that holds those arrays must therefore be freed through the full form.
bool QvrXdr_FolderInfoList(QvrXdrStream* s, void* record) {
  auto* f = static_cast<QvrFolderInfo*>(record);
  return qvrxdr::u32(s, &f->fid) && fixed(s, f->name) && fixed(s, f->description) && QvrXdr_FolderPerm(s, &f->perm);
}

bool QvrXdr_AppGroupField(QvrXdrStream* s, void* record) {
  auto* f = static_cast<QvrAppGroupField*>(record);
  QVR_TRY(fixed(s, f->name) && byte(s, &f->type) && byte(s, &f->qual));
  // These three items exist on the wire only for type 'S', so the type must be decoded before this
  // test.
  if (f->type == 'S') QVR_TRY(byte(s, &f->stringType) && qvrxdr::u16(s, &f->stringLen) && byte(s, &f->stringCase));
  // Both value arrays hold the alias count the field had before this decode.
  const uint16_t heldAliases = f->aliasNum;
  QVR_TRY(qvrxdr::u16(s, &f->mask) && qvrxdr::u16(s, &f->aliasNum));
  QVR_TRY(array(s, &f->internalValues, &f->aliasNum, heldAliases, valueText));
  // The alias count is on the wire three times: as a plain number and once with each array. The
  // external values must have as many entries as the internal ones, since both arrays go by the
  // one aliasNum.
  QVR_TRY(sharedCountArray(s, &f->externalValues, f->aliasNum, heldAliases, valueText));
  return fixed(s, f->leading) && fixed(s, f->strip) && fixed(s, f->trailing);
}

bool QvrXdr_AppGroupPerm(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrAppGroupPerm*>(record);
  return qvrxdr::u32(s, &p->id) && qvrxdr::u16(s, &p->idPerms) && qvrxdr::u16(s, &p->docPerms) &&
         qvrxdr::u16(s, &p->annPerms) && QvrXdr_String(s, &p->qRestrict, QVR_TEXT_LIMIT_LONG);
}

bool QvrXdr_ViewText(QvrXdrStream* s, void* record) {
  auto* v = static_cast<QvrViewText*>(record);
  return qvrxdr::u32(s, &v->id) && QvrXdr_String(s, &v->text, QVR_TEXT_LIMIT_LONG);
}

bool QvrXdr_AppInfo(QvrXdrStream* s, void* record) {
  auto* a = static_cast<QvrAppInfo*>(record);
  QVR_TRY(qvrxdr::u32(s, &a->aid) && fixed(s, a->name) && fixed(s, a->description));
  QVR_TRY(QvrXdr_String(s, &a->alias, QVR_TEXT_LIMIT_VALUE));
  QVR_TRY(byte(s, &a->docType) && byte(s, &a->docCompType) && byte(s, &a->resCompType) && byte(s, &a->idxType));
  QVR_TRY(qvrxdr::u32(s, &a->compObjSize) && qvrxdr::u32(s, &a->pid));
  QVR_TRY(QvrXdr_String(s, &a->options, QVR_TEXT_LIMIT_LONG));
  QVR_TRY(QvrXdr_String(s, &a->indexer, QVR_TEXT_LIMIT_LONG));
  QVR_TRY(QvrXdr_String(s, &a->preprocessor, QVR_TEXT_LIMIT_LONG));
  return QvrXdr_ViewText(s, &a->userView);
}

// The fields decoded here are what docValues later reads through the stream's group: their order
// and types fix the layout of every document's values. The group must thus stay alive and
// unchanged while its documents are in use.
bool QvrXdr_AppGroupInfo(QvrXdrStream* s, void* record) {
  auto* g = static_cast<QvrAppGroupInfo*>(record);
  QVR_TRY(qvrxdr::u32(s, &g->agid) && fixed(s, g->name) && fixed(s, g->description) && fixed(s, g->agidName));
  QVR_TRY(qvrxdr::u16(s, &g->type) && qvrxdr::byte(s, &g->dbSeg) && qvrxdr::u32(s, &g->segRows));
  QVR_TRY(byte(s, &g->annType) && qvrxdr::u32(s, &g->sid) && byte(s, &g->expireType));
  QVR_TRY(qvrxdr::u32(s, &g->dbExpDate) && qvrxdr::u32(s, &g->dbMgrtDate) && qvrxdr::u32(s, &g->reimportExpDate));
  QVR_TRY(qvrxdr::u32(s, &g->smCacheDoc) && qvrxdr::u32(s, &g->mgrtCacheDate) && qvrxdr::u32(s, &g->log));
  QVR_TRY(qvrxdr::u32(s, &g->objSize) && qvrxdr::i32(s, &g->reserved));
  QVR_TRY(array(s, &g->fields, &g->fieldCount, g->fieldCount, QvrXdr_AppGroupField));
  QVR_TRY(array(s, &g->apps, &g->appCount, g->appCount, QvrXdr_AppInfo));
  // The permission record is embedded, not pointed to, so its codec is called directly and no
  // presence word is involved.
  return QvrXdr_AppGroupPerm(s, &g->perm);
}

bool QvrXdr_StorageNodeInfo(QvrXdrStream* s, void* record) {
  auto* n = static_cast<QvrStorageNodeInfo*>(record);
  return qvrxdr::i16(s, &n->nid) && fixed(s, n->name) && fixed(s, n->description) && fixed(s, n->logon) &&
         fixed(s, n->password) && fixed(s, n->server) && qvrxdr::u32(s, &n->status) && qvrxdr::i16(s, &n->secNid);
}

bool QvrXdr_StorageSetInfo(QvrXdrStream* s, void* record) {
  auto* set = static_cast<QvrStorageSetInfo*>(record);
  return qvrxdr::u32(s, &set->sid) && fixed(s, set->name) && fixed(s, set->description) &&
         byte(s, &set->loadType) && array(s, &set->nodes, &set->nodeCount, set->nodeCount, QvrXdr_StorageNodeInfo);
}

bool QvrXdr_PrinterInfo(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrPrinterInfo*>(record);
  return qvrxdr::u32(s, &p->pid) && fixed(s, p->name) && fixed(s, p->description) && fixed(s, p->destination) &&
         byte(s, &p->kind);
}

bool QvrXdr_ProfileInfo(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrProfileInfo*>(record);
  return qvrxdr::u32(s, &p->ownerUid) && fixed(s, p->name) && byte(s, &p->kind) &&
         QvrXdr_String(s, &p->options, QVR_TEXT_LIMIT_LONG);
}

bool QvrXdr_SystemParms(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrSystemParms*>(record);
  return qvrxdr::i32(s, &p->passwdExp) && qvrxdr::u16(s, &p->passwdMinLen) && qvrxdr::lng(s, &p->timeOut) &&
         qvrxdr::u32(s, &p->syslogMask) && qvrxdr::u32(s, &p->exitlogMask) && qvrxdr::u32(s, &p->sysMask);
}

bool QvrXdr_LogonInfoLong(QvrXdrStream* s, void* record) {
  auto* l = static_cast<QvrLogonInfo*>(record);
  return qvrxdr::i32(s, &l->uid) && ownedText(s, &l->inList) && qvrxdr::u16(s, &l->authority) &&
         qvrxdr::lng(s, &l->lastActivity);
}

// Same record as the long form, but the last activity travels in 32 bits.
bool QvrXdr_LogonInfoShort(QvrXdrStream* s, void* record) {
  auto* l = static_cast<QvrLogonInfo*>(record);
  QVR_TRY(qvrxdr::i32(s, &l->uid) && ownedText(s, &l->inList) && qvrxdr::u16(s, &l->authority));
  // Only the low 32 bits are kept: 4294967301 travels as 5. A value that fits in a signed 32-bit
  // number, negative ones included, comes back unchanged, because the decode widens it with its
  // sign.
  int32_t low = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(l->lastActivity)));
  QVR_TRY(qvrxdr::i32(s, &low));
  if (decoding(s)) l->lastActivity = low;
  return true;
}

bool QvrXdr_NamedQuery(QvrXdrStream* s, void* record) {
  auto* q = static_cast<QvrNamedQuery*>(record);
  return qvrxdr::u32(s, &q->ownerId) && qvrxdr::u32(s, &q->folderId) && fixed(s, q->name) &&
         QvrXdr_String(s, &q->criteria, QVR_TEXT_LIMIT_LONG);
}

bool QvrXdr_ServerNote(QvrXdrStream* s, void* record) {
  auto* n = static_cast<QvrServerNote*>(record);
  QVR_TRY(qvrxdr::u32(s, &n->owner) && fixed(s, n->userId) && qvrxdr::u32(s, &n->flags));
  QVR_TRY(qvrxdr::lng(s, &n->dateTime) && qvrxdr::u32(s, &n->position1));
  QVR_TRY(QvrXdr_String(s, &n->text, QVR_TEXT_LIMIT_LONG));
  QVR_TRY(qvrxdr::u32(s, &n->position2) && qvrxdr::u32(s, &n->position3));
  // The attributes have no length on the wire; the size of the member is the agreed size, so
  // changing that array changes the wire format.
  QVR_TRY(QvrXdr_Opaque(s, n->attributes, sizeof n->attributes));
  if (QvrXdr_Has(s, QVR_XDR_FLAG_INT64)) QVR_TRY(QvrXdr_CountedOpaque(s, &n->graphicData, &n->graphicLength));
  return true;
}

bool QvrXdr_SegmentInfo(QvrXdrStream* s, void* record) {
  auto* g = static_cast<QvrSegmentInfo*>(record);
  QVR_TRY(qvrxdr::u32(s, &g->agid) && fixed(s, g->name));
  QVR_TRY(qvrxdr::lng(s, &g->startDate) && qvrxdr::lng(s, &g->stopDate) && qvrxdr::lng(s, &g->postDate));
  QVR_TRY(qvrxdr::lng(s, &g->closedDate) && qvrxdr::lng(s, &g->reimportedDate) && qvrxdr::lng(s, &g->lastUpdate));
  QVR_TRY(qvrxdr::lng(s, &g->lastBackup) && qvrxdr::lng(s, &g->lastStats) && qvrxdr::u32(s, &g->mask));
  QVR_TRY(qvrxdr::u32(s, &g->insRows) && qvrxdr::u32(s, &g->updRows) && qvrxdr::u32(s, &g->delRows));
  return qvrxdr::u32(s, &g->modRows) && qvrxdr::u32(s, &g->maxRows);
}

bool QvrXdr_LoadInfo(QvrXdrStream* s, void* record) {
  auto* l = static_cast<QvrLoadInfo*>(record);
  return qvrxdr::u32(s, &l->number) && qvrxdr::i16(s, &l->short1) && qvrxdr::i16(s, &l->short2) &&
         fixed(s, l->loadId) && qvrxdr::lng(s, &l->long1) && qvrxdr::lng(s, &l->long2) && qvrxdr::lng(s, &l->long3);
}

bool QvrXdr_ResourceInfo(QvrXdrStream* s, void* record) {
  auto* r = static_cast<QvrResourceInfo*>(record);
  return qvrxdr::i32(s, &r->rid) && qvrxdr::i32(s, &r->agid) && qvrxdr::i16(s, &r->priNid) &&
         qvrxdr::i16(s, &r->secNid) && qvrxdr::byte(s, &r->compression);
}

bool QvrXdr_DocLocator(QvrXdrStream* s, void* record) {
  auto* l = static_cast<QvrDocLocator*>(record);
  QVR_TRY(fixed(s, l->objName) && qvrxdr::u32(s, &l->off) && qvrxdr::u32(s, &l->len));
  QVR_TRY(qvrxdr::u32(s, &l->compOff) && qvrxdr::u32(s, &l->compLen) && byte(s, &l->annot) && byte(s, &l->compType));
  QVR_TRY(qvrxdr::i32(s, &l->rid) && qvrxdr::i16(s, &l->priNid) && qvrxdr::i16(s, &l->secNid));
  // The object text is the last item and depends on the stream's level, so both ends must have
  // settled on the same flags before a locator is exchanged.
  if (qvrxdr::has(s, QVR_XDR_FLAG_LEVEL_842)) QVR_TRY(ownedText(s, &l->objText));
  return true;
}

// The record's kind is not on the wire but is set by the caller beforehand, and it decides who
// owns the memory. A wire record has its locator and values as separate allocations, while a
// packed one holds them in its own block.
bool QvrXdr_DocRecord(QvrXdrStream* s, void* record) {
  auto* d = static_cast<QvrDocRecord*>(record);
  if (freeing(s) && d->kind != QVR_DOC_KIND_WIRE) {
    // A packed record is one block; only its locator's object text is apart.
    if (d->locator != nullptr) freeLocator(d->locator, false);
    return true;
  }
  // A compact record can be encoded and freed here, but is refused as the target of a decode
  // before anything is read.
  if (decoding(s) && d->kind == QVR_DOC_KIND_COMPACT) return fault(s, QVR_XDR_FAULT_BAD_DATA);
  if (qvrxdr::has(s, QVR_XDR_FLAG_LEVEL_842)) QVR_TRY(qvrxdr::byte(s, &d->source));
  QVR_TRY(fixed(s, d->docText));
  // Remembered because the call below may clear the pointer, and this is then the only way left to
  // reach the old locator.
  QvrDocLocator* before = d->locator;
  const bool ok = qvrxdr::presentInPlace(s, &d->locator, sizeof(QvrDocLocator), QvrXdr_DocLocator);
  if (decoding(s) && before != nullptr && d->locator == nullptr) {
    // The peer sent no locator where the record had one: let the old one go.
    freeLocator(before, d->kind == QVR_DOC_KIND_WIRE);
  }
  // The result is tested only now, so that the old locator is let go whether or not the call
  // succeeded.
  QVR_TRY(ok);
  return docValues(s, d);
}

// Goes along the chain in a loop and not by recursion, so a long chain uses no more stack than a
// short one. Each link is preceded by a word: 0 for a link that follows, 1 for the end.
bool QvrXdr_OptDocChain(QvrXdrStream* s, QvrDocChain** head) {
  if (freeing(s)) {
    QvrDocChain* link = *head;
    while (link != nullptr) {
      // The next pointer is read first, since the link that holds it is freed two steps later.
      QvrDocChain* next = link->next;
      QvrXdr_DocRecord(s, &link->doc);
      std::free(link);
      link = next;
    }
    *head = nullptr;
    return true;
  }
  // The slot is the place that points to the current link, first the head and then each next
  // member, so a new link is hooked in the same way wherever it stands.
  QvrDocChain** slot = head;
  for (uint32_t links = 0;; ++links) {
    QvrDocChain* link = *slot;
    if (s->op == QVR_XDR_ENCODE) {
      uint32_t word = link == nullptr ? 1u : 0u;
      QVR_TRY(qvrxdr::u32(s, &word));
      if (link == nullptr) return true;
    } else {
      uint32_t word = 0;
      QVR_TRY(qvrxdr::u32(s, &word));
      if (word == 1) return true;
      if (word != 0) return fault(s, QVR_XDR_FAULT_BAD_DATA);
      // The count starts at 0, so exactly QVR_XDR_MAX_CHAIN_LINKS links are accepted and one more
      // is refused. Both tests come before the allocation, which keeps a peer from forcing memory
      // use by presence words alone.
      if (links >= QVR_XDR_MAX_CHAIN_LINKS || !QvrXdr_Fits(s, kMinDocBytes)) return fault(s, QVR_XDR_FAULT_LIMIT);
      if (link == nullptr) {
        // The new link is zeroed and hooked into the chain before its document is decoded. If that
        // decode fails, freeing from the head still reaches it.
        link = static_cast<QvrDocChain*>(std::calloc(1, sizeof(QvrDocChain)));
        if (link == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
        *slot = link;
      }
    }
    QVR_TRY(QvrXdr_DocRecord(s, &link->doc));
    slot = &link->next;
  }
}

// The first link is the caller's own record and has no presence word; only the links after it are
// allocated. Freeing through this function therefore releases what the first link holds and the
// rest of the chain, but not the first link.
bool QvrXdr_DocChain(QvrXdrStream* s, void* record) {
  auto* c = static_cast<QvrDocChain*>(record);
  return QvrXdr_DocRecord(s, &c->doc) && QvrXdr_OptDocChain(s, &c->next);
}

bool QvrXdr_OptTextSearchTerms(QvrXdrStream* s, QvrTextSearchTerm** head) {
  if (freeing(s)) {
    QvrTextSearchTerm* term = *head;
    while (term != nullptr) {
      QvrTextSearchTerm* next = term->next;
      std::free(term->text);
      std::free(term);
      term = next;
    }
    *head = nullptr;
    return true;
  }
  QvrTextSearchTerm** slot = head;
  for (uint32_t links = 0;; ++links) {
    QvrTextSearchTerm* term = *slot;
    // On encode this is the word to send; on decode it is overwritten by the peer's, so the value
    // set here has no effect then.
    uint32_t word = term == nullptr ? 1u : 0u;
    QVR_TRY(qvrxdr::u32(s, &word));
    if (decoding(s)) {
      if (word == 1) return true;
      if (word != 0) return fault(s, QVR_XDR_FAULT_BAD_DATA);
      if (links >= QVR_XDR_MAX_CHAIN_LINKS || !QvrXdr_Fits(s, 12)) return fault(s, QVR_XDR_FAULT_LIMIT);
      if (term == nullptr) {
        term = static_cast<QvrTextSearchTerm*>(std::calloc(1, sizeof(QvrTextSearchTerm)));
        if (term == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
        *slot = term;
      }
    } else if (term == nullptr) {
      return true;
    }
    // A link already in the chain is reused: its number is overwritten and its text is replaced by
    // ownedText.
    QVR_TRY(qvrxdr::u16(s, &term->word) && ownedText(s, &term->text));
    slot = &term->next;
  }
}

bool QvrXdr_TextSearchTerm(QvrXdrStream* s, void* record) {
  auto* t = static_cast<QvrTextSearchTerm*>(record);
  return qvrxdr::u16(s, &t->word) && ownedText(s, &t->text) && QvrXdr_OptTextSearchTerms(s, &t->next);
}

bool QvrXdr_OptAppGroupChain(QvrXdrStream* s, QvrAppGroupChain** head) {
  if (freeing(s)) {
    QvrAppGroupChain* link = *head;
    while (link != nullptr) {
      QvrAppGroupChain* next = link->next;
      // The group is released before the link, as the link holds the only pointer to it here.
      optional(s, &link->group, QvrXdr_AppGroupInfo);
      std::free(link);
      link = next;
    }
    *head = nullptr;
    return true;
  }
  QvrAppGroupChain** slot = head;
  for (uint32_t links = 0;; ++links) {
    QvrAppGroupChain* link = *slot;
    uint32_t word = link == nullptr ? 1u : 0u;
    QVR_TRY(qvrxdr::u32(s, &word));
    if (decoding(s)) {
      if (word == 1) return true;
      if (word != 0) return fault(s, QVR_XDR_FAULT_BAD_DATA);
      if (links >= QVR_XDR_MAX_CHAIN_LINKS || !QvrXdr_Fits(s, 8)) return fault(s, QVR_XDR_FAULT_LIMIT);
      if (link == nullptr) {
        link = static_cast<QvrAppGroupChain*>(std::calloc(1, sizeof(QvrAppGroupChain)));
        if (link == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
        *slot = link;
      }
    } else if (link == nullptr) {
      return true;
    }
    // A link may be present without a group, so each link has two presence marks: the word read
    // above for the link, and the one handled here for its group.
    QVR_TRY(optional(s, &link->group, QvrXdr_AppGroupInfo));
    slot = &link->next;
  }
}

bool QvrXdr_AppGroupChain(QvrXdrStream* s, void* record) {
  auto* c = static_cast<QvrAppGroupChain*>(record);
  return optional(s, &c->group, QvrXdr_AppGroupInfo) && QvrXdr_OptAppGroupChain(s, &c->next);
}

// Every block but the last is full, so division finds the block and the remainder the place in it:
// index QVR_DOC_BLOCK + 1 is blocks[1][1]. An index at or past the count gives null.
QvrDocRecord* QvrXdr_DocBlockAt(const QvrDocBlockList* list, uint32_t index) {
  if (list == nullptr || list->blocks == nullptr || index >= list->count) return nullptr;
  return &list->blocks[index / QVR_DOC_BLOCK][index % QVR_DOC_BLOCK];
}

// Documents are held in blocks so that growing the list moves only the table of block pointers.
// Records already decoded stay where they are, and pointers to them remain valid.
bool QvrXdr_DocBlockList(QvrXdrStream* s, void* record) {
  auto* list = static_cast<QvrDocBlockList*>(record);
  if (freeing(s)) {
    // The table is tested and not the count, because a decode that failed on its first block
    // leaves a table with a count of 0, and that table must still be freed.
    if (list->blocks == nullptr) return true;
    // Rounded up, so QVR_DOC_BLOCK + 1 documents give 2 blocks. It is worked out before the count
    // is cleared below.
    const uint32_t blocks = (list->count + QVR_DOC_BLOCK - 1) / QVR_DOC_BLOCK;
    for (uint32_t i = 0; i < list->count; ++i) QvrXdr_DocRecord(s, QvrXdr_DocBlockAt(list, i));
    for (uint32_t b = 0; b < blocks; ++b) std::free(list->blocks[b]);
    std::free(list->blocks);
    list->blocks = nullptr;
    list->count = 0;
    return true;
  }
  if (s->op == QVR_XDR_ENCODE) {
    if (list->count != 0 && list->blocks == nullptr) return fault(s, QVR_XDR_FAULT_BAD_DATA);
    QVR_TRY(qvrxdr::u32(s, &list->count));
    for (uint32_t i = 0; i < list->count; ++i) QVR_TRY(QvrXdr_DocRecord(s, QvrXdr_DocBlockAt(list, i)));
    return true;
  }
  // Unlike the chains, a list that already holds blocks is not reused; it must be freed before it
  // is decoded into again.
  if (list->blocks != nullptr) return fault(s, QVR_XDR_FAULT_BAD_DATA);
  uint32_t wanted = 0;
  QVR_TRY(qvrxdr::u32(s, &wanted));
  // The product is formed in 64 bits, as kMinDocBytes is 64 bits wide, so a large count from the
  // peer cannot wrap round to a small one.
  if (wanted > kMaxBlockListDocs || !QvrXdr_Fits(s, wanted * kMinDocBytes)) return fault(s, QVR_XDR_FAULT_LIMIT);
  list->count = 0;
  // Blocks are added as documents arrive; the count names the zeroed
  // records held, so a failed decode frees cleanly.
  for (uint32_t i = 0; i < wanted; ++i) {
    if (i % QVR_DOC_BLOCK == 0) {
      const uint32_t b = i / QVR_DOC_BLOCK;
      auto* table = static_cast<QvrDocRecord**>(std::realloc(list->blocks, (b + 1) * sizeof(QvrDocRecord*)));
      if (table == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
      // Stored at once, since realloc may have moved the table and the old pointer is then
      // invalid. When realloc fails instead, the list still has its old table.
      list->blocks = table;
      // The last block is only as large as needed: for QVR_DOC_BLOCK + 3 documents the second
      // block gets 3 records.
      const uint32_t size = std::min<uint32_t>(QVR_DOC_BLOCK, wanted - i);
      list->blocks[b] = static_cast<QvrDocRecord*>(std::calloc(size, sizeof(QvrDocRecord)));
      if (list->blocks[b] == nullptr) return fault(s, QVR_XDR_FAULT_MEMORY);
      // Raised only once the block exists, and before its first record is decoded, because the
      // lookup below returns null for an index that the count doesn't cover.
      list->count = i + size;
    }
    QVR_TRY(QvrXdr_DocRecord(s, QvrXdr_DocBlockAt(list, i)));
  }
  return true;
}

// The type travels before the two values and decides their form, so narrowing has to change type
// and values together before the first item is written.
bool QvrXdr_QueryField(QvrXdrStream* s, void* record) {
  auto* q = static_cast<QvrQueryField*>(record);
  if (s->op == QVR_XDR_ENCODE && q->type == 'B' && (s->flags & QVR_XDR_FLAG_INT64) == 0) {
    // A server without 64-bit numbers knows 'B' criteria only as 'I'.
    const int32_t low1 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q->value1.b)));
    const int32_t low2 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(q->value2.b)));
    q->type = 'I';
    q->value1 = QvrValue{};
    q->value2 = QvrValue{};
    q->value1.i = low1;
    q->value2.i = low2;
  }
  return fixed(s, q->name) && byte(s, &q->type) && qvrxdr::u16(s, &q->op) &&
         qvrxdr::typed(s, &q->value1, q->type) && qvrxdr::typed(s, &q->value2, q->type);
}

bool QvrXdr_NoteFilter(QvrXdrStream* s, void* record) {
  auto* f = static_cast<QvrNoteFilter*>(record);
  return qvrxdr::i32(s, &f->value) && byte(s, &f->flag) && ownedText(s, &f->text);
}

bool QvrXdr_MsgParm(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrMsgParm*>(record);
  QVR_TRY(byte(s, &p->type));
  // The type just handled chooses between an owned text and the fixed 33-byte form; the other
  // member is left untouched.
  if (p->type == 'S') return ownedText(s, &p->text);
  return QvrXdr_FixedString(s, p->formatted, 33);
}

bool QvrXdr_IdPerm(QvrXdrStream* s, void* record) {
  auto* p = static_cast<QvrIdPerm*>(record);
  return qvrxdr::u32(s, &p->targetId) && qvrxdr::u32(s, &p->holderId) && qvrxdr::u32(s, &p->perms);
}

// Sets the group for one document only. The result is held in a variable and not returned at once,
// so the stream gets its former group back on failure too.
bool QvrXdr_OptDocRecord(QvrXdrStream* s, QvrDocRecord** doc, const QvrAppGroupInfo* group) {
  const QvrAppGroupInfo* saved = s->group;
  s->group = group;
  const bool ok = qvrxdr::presentInPlace(s, doc, sizeof(QvrDocRecord), QvrXdr_DocRecord);
  s->group = saved;
  return ok;
}

// Needs the same group the record was decoded with, since the field types tell which values own a
// text. A null argument or an empty slot is accepted and does nothing.
void QvrXdr_FreeHitRecord(const QvrAppGroupInfo* group, QvrDocRecord** record) {
  if (record == nullptr || *record == nullptr) return;
  QvrXdrStream s{};
  s.op = QVR_XDR_FREE;
  s.group = group;
  optional(&s, record, QvrXdr_DocRecord);
}

}  // extern "C"

#undef QVR_TRY
