// Request and reply headers, and the payload of every request code, written
// once as a sequence of primitives for encode, decode and free.
#include "tav/cs/wire/request_headers.h"

#include <cstdlib>
#include <cstring>

#include "tav/cs/wire/xdr_inline.h"
#include "tav/cs/wire/xdr_text_inline.h"

namespace {

// Leaves the enclosing function with false on the first primitive that fails, so what follows is
// neither coded nor freed, while scope objects such as Complemented still run their destructors.
// The do/while form makes the macro one statement, which lets it stand unbraced after an if, as
// storePayload does with the size.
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

// Request texts carry no limit: a decode allocates them.
bool text(QvrXdrStream* s, char** t) {
  // A decode into a pointer that still holds a text releases the old one first, so the pointer
  // must be null or come from malloc. QvrXdr_EncodeRequest and QvrXdr_DecodeReply meet this by
  // zeroing the argument member before its payload is decoded.
  if (decoding(s) && *t != nullptr) {
    std::free(*t);
    *t = nullptr;
  }
  return QvrXdr_String(s, t, 0);
}

bool u32(QvrXdrStream* s, uint32_t* v) { return qvrxdr::u32(s, v); }
bool i32(QvrXdrStream* s, int32_t* v) { return qvrxdr::i32(s, v); }

// The logon texts travel complemented; the mode is back to normal whatever
// happens to them.
class Complemented {
 public:
  // Switches the string mode for as long as the object lives. In "return fixed(...) && fixed(...)"
  // the whole expression is evaluated before the destructor runs, so both texts are coded
  // complemented and an early failure still resets the mode.
  explicit Complemented(QvrXdrStream* s) : s_(s) { s_->stringMode = QVR_XDR_STRING_COMPLEMENTED; }
  // Resets to normal rather than to the mode found at construction, so these scopes must not be
  // nested: the end of an inner one would leave the rest of the outer one uncomplemented.
  ~Complemented() { s_->stringMode = QVR_XDR_STRING_NORMAL; }
  // Not copyable, because the destructor of a copy would put the mode back while the first object
  // is still in use.
  Complemented(const Complemented&) = delete;
  Complemented& operator=(const Complemented&) = delete;

 private:
  QvrXdrStream* s_;
};

// Documents are typed by the request's group while they are coded; the
// stream's group is cleared right after.
class Typed {
 public:
  // The group must be in memory when this runs. On a decode that means it has already been read
  // from the stream, which is why the payloads code the group ahead of their documents.
  Typed(QvrXdrStream* s, const QvrAppGroupInfo* g) : s_(s) { s_->group = g; }
  // Clears the group instead of restoring an earlier one, so two of these scopes must not overlap
  // on one stream. Clearing also keeps the stream from holding a pointer to a group that groupLast
  // frees shortly afterwards.
  ~Typed() { s_->group = nullptr; }
  Typed(const Typed&) = delete;
  Typed& operator=(const Typed&) = delete;

 private:
  QvrXdrStream* s_;
};

// A group record that types documents coded after it: coded in its place,
// but freed only after those documents (groupLast).
bool groupFirst(QvrXdrStream* s, QvrAppGroupInfo** g) {
  // Does the work for encode and decode and does nothing on a free. Paired with groupLast: the
  // group's bytes stand at this place in both directions, while its memory lives until the end of
  // the payload. A payload that calls one of the two must call the other.
  return freeing(s) || optional(s, g, QvrXdr_AppGroupInfo);
}
bool groupLast(QvrXdrStream* s, QvrAppGroupInfo** g) {
  // The counterpart of groupFirst: nothing on encode and decode, so no second group reaches the
  // wire, and the release of the group on a free. It has to come after the last Typed scope that
  // uses the group, since freeing a document may need the group's field types.
  return !freeing(s) || optional(s, g, QvrXdr_AppGroupInfo);
}

// Codes a document whose fields are typed by the stream's group, so calls belong inside a Typed
// scope. The hit replies do without it: they pass their group directly to QvrXdr_OptDocRecord.
bool doc(QvrXdrStream* s, QvrDocRecord** d) { return optional(s, d, QvrXdr_DocRecord); }

// The piece word chooses between two payload layouts. A decode accepts just the two known values,
// as any other would make the bytes that follow be read in the wrong layout. An encode sends what
// the caller has set, without a check.
bool piece(QvrXdrStream* s, int32_t* p) {
  QVR_TRY(i32(s, p));
  if (decoding(s) && *p != QVR_PIECE_FIRST && *p != QVR_PIECE_DATA) return fault(s, QVR_XDR_FAULT_BAD_DATA);
  return true;
}

// Long transfers send one header piece and then data pieces under the same request code. The
// header names the target and carries the more word; a data piece is just a counted run of bytes.
// On a free the stored piece value picks the branch, so it must not change between decode and
// free.
bool storePayload(QvrXdrStream* s, uint32_t code, QvrStoreArgs* a) {
  QVR_TRY(piece(s, &a->piece));
  // Whatever is not a first piece is taken as data. The header fields of such a record are neither
  // sent nor freed.
  if (a->piece != QVR_PIECE_FIRST) return QvrXdr_CountedOpaque(s, &a->data, &a->dataLength);
  QVR_TRY(groupFirst(s, &a->group));
  {
    // The chain's documents are typed by the group just coded. The scope closes before the storage
    // nodes, which need no group.
    Typed typed(s, a->group);
    QVR_TRY(QvrXdr_OptDocChain(s, &a->chain));
  }
  QVR_TRY(optional(s, &a->primary, QvrXdr_StorageNodeInfo));
  QVR_TRY(optional(s, &a->secondary, QvrXdr_StorageNodeInfo));
  QVR_TRY(optional(s, &a->locator, QvrXdr_DocLocator));
  // The size travels for this code alone and sits between the locator and the two letters. Sent
  // for the other store codes, it would shift all the fields after it.
  if (code == QVR_REQ_STORE_DOCUMENT) QVR_TRY(qvrxdr::lng(s, &a->size));
  QVR_TRY(byte(s, &a->compression) && byte(s, &a->option) && i32(s, &a->more));
  return groupLast(s, &a->group);
}

// Codes one step of a list-streamed request. The first piece holds what applies to the whole list;
// each later piece holds one document, with its group left out when it is the same as before.
// current is the group that types such a document.
bool listPiecePayload(QvrXdrStream* s, uint32_t code, QvrListPieceArgs* a, const QvrAppGroupInfo* current) {
  QVR_TRY(piece(s, &a->piece));
  if (a->piece == QVR_PIECE_FIRST) {
    switch (code) {
      case QVR_REQ_SERVER_PRINT:
        return optional(s, &a->printer, QvrXdr_PrinterInfo) && text(s, &a->text1) && text(s, &a->text2);
      case QVR_REQ_BULK_TEXT_SEARCH:
        return QvrXdr_OptTextSearchTerms(s, &a->terms);
      default:
        // The layout of the first piece for the two bulk retrieval codes, QVR_REQ_SPARE_92 and
        // QVR_REQ_BULK_RETRIEVAL.
        return i32(s, &a->value) && byte(s, &a->flag);
    }
  }
  QVR_TRY(i32(s, &a->changed));
  // The group travels just when changed is 1. Example: piece 1 has changed 1 and group G, and its
  // document is typed by G; piece 2 has changed 0 and no group, so its document is typed by
  // current, which the caller must have set to G by then.
  if (a->changed == 1) QVR_TRY(groupFirst(s, &a->group));
  if (code == QVR_REQ_SERVER_PRINT || code == QVR_REQ_BULK_TEXT_SEARCH) {
    QVR_TRY(optional(s, &a->app, QvrXdr_AppInfo));
  }
  {
    // The piece's own group wins over current. After a decode without a group, a->group is null
    // because the arguments were zeroed, and current takes over. Since groupLast frees a->group
    // with the record, a decoding caller must keep current on a group that outlives it.
    Typed typed(s, a->group != nullptr ? a->group : current);
    QVR_TRY(doc(s, &a->doc));
  }
  // Server print has no value per document, so the word is left out there and reads as 0 after a
  // decode.
  if (code != QVR_REQ_SERVER_PRINT) QVR_TRY(u32(s, &a->docValue));
  return groupLast(s, &a->group);
}

// Holds the wire order of each request's arguments, once for encode, decode and free. Changing the
// order of calls in a case changes the protocol, and a field added at any place needs a level test
// or a new code, or a peer without it loses its place in the stream. Cases that share a member of
// the argument union differ just in which of its fields travel.
bool requestPayload(QvrXdrStream* s, uint32_t code, QvrRequestArgs* a, const QvrAppGroupInfo* current) {
  switch (code) {
    case QVR_REQ_PROTOCOL_LEVEL:
      return u32(s, &a->level.level);
    case QVR_REQ_CONTINUE:
    case QVR_REQ_RESYNC:
    case QVR_REQ_LOGOFF:
    case QVR_REQ_DISCONNECT:
    case QVR_REQ_LIST_STORAGE_SETS:
    case QVR_REQ_LIST_PRINTERS:
    case QVR_REQ_LIST_PROFILES:
    case QVR_REQ_GET_SYSTEM_PARMS:
    case QVR_REQ_CDROM_ID:
    case QVR_REQ_AFTER_LOGON:
      return true;
    case QVR_REQ_LOGON: {
      // Covers both logon texts. They are fixed arrays inside the record, so a free has no memory
      // to release for them.
      Complemented c(s);
      return fixed(s, a->logon.userId) && fixed(s, a->logon.password);
    }
    case QVR_REQ_ADD_USER:
    case QVR_REQ_DELETE_USER:
      return optional(s, &a->user.user, QvrXdr_UserInfo);
    case QVR_REQ_UPDATE_USER: {
      QVR_TRY(optional(s, &a->updateUser.user, QvrXdr_UserInfo));
      {
        // The scope encloses the new password alone. Opened one statement earlier, it would also
        // complement the texts of the user record, which travel in normal mode here.
        Complemented c(s);
        QVR_TRY(fixed(s, a->updateUser.newPassword));
      }
      return i32(s, &a->updateUser.value);
    }
    case QVR_REQ_LIST_USERS:
    case QVR_REQ_LIST_GROUPS:
      return text(s, &a->list.text1) && text(s, &a->list.text2) && u32(s, &a->list.value1) &&
             u32(s, &a->list.value2);
    case QVR_REQ_ADD_GROUP:
    case QVR_REQ_DELETE_GROUP:
      return optional(s, &a->group.group, QvrXdr_GroupInfo);
    case QVR_REQ_UPDATE_GROUP:
      return optional(s, &a->group.group, QvrXdr_GroupInfo) && u32(s, &a->group.value);
    case QVR_REQ_ADD_GROUP_MEMBER:
    case QVR_REQ_DELETE_GROUP_MEMBER:
      return optional(s, &a->groupMember.group, QvrXdr_GroupInfo) &&
             optional(s, &a->groupMember.user, QvrXdr_UserInfo);
    case QVR_REQ_ADD_FOLDER:
    case QVR_REQ_UPDATE_FOLDER:
      return optional(s, &a->folder.folder, QvrXdr_FolderInfoFull);
    case QVR_REQ_ADD_FOLDER_PERM:
    case QVR_REQ_UPDATE_FOLDER_PERM:
      return optional(s, &a->folder.folder, QvrXdr_FolderInfoFull) && u32(s, &a->folder.value);
    case QVR_REQ_DELETE_FOLDER:
    case QVR_REQ_LIST_FOLDER_PERMS:
    case QVR_REQ_LIST_APP_GROUP_PERMS:
    case QVR_REQ_GET_STORAGE_SET:
    case QVR_REQ_SPARE_65:
    case QVR_REQ_SPARE_66:
    case QVR_REQ_LIST_NAMED_QUERIES:
    case QVR_REQ_NEXT_LOAD_ID:
    case QVR_REQ_LIST_ID_PERMS:
      return u32(s, &a->id.id);
    case QVR_REQ_FREE_ID:
      // The id member is unsigned, as the u32 codes above show, and the local i32 wrapper takes an
      // int32_t pointer. Hence the direct call of the library function, which codes the word as a
      // signed integer.
      return qvrxdr::i32(s, &a->id.id);
    case QVR_REQ_LIST_FOLDERS:
      return text(s, &a->texts.text1) && text(s, &a->texts.text2) && text(s, &a->texts.text3);
    case QVR_REQ_FOLDER_DEFINITION:
    case QVR_REQ_GET_APP_GROUP:
      return u32(s, &a->idText.id) && text(s, &a->idText.text);
    case QVR_REQ_DELETE_FOLDER_PERM:
    case QVR_REQ_DELETE_APP_GROUP_PERM:
    case QVR_REQ_SPARE_37:
    case QVR_REQ_DELETE_APP:
    case QVR_REQ_LIST_USER_VIEWS:
    case QVR_REQ_RESOURCE_INFO:
      return u32(s, &a->ids.id1) && u32(s, &a->ids.id2);
    case QVR_REQ_DELETE_FOLDER_GROUP_LINK:
    case QVR_REQ_DELETE_USER_VIEWS:
    case QVR_REQ_SPARE_45:
      return u32(s, &a->ids.id1) && u32(s, &a->ids.id2) && u32(s, &a->ids.id3);
    case QVR_REQ_ADD_FOLDER_GROUP_LINK:
    case QVR_REQ_UPDATE_FOLDER_GROUP_LINK: {
      QvrFolderLinkArgs* l = &a->folderLink;
      QVR_TRY(u32(s, &l->ids[0]) && u32(s, &l->ids[1]));
      // The add form sends three ids and the update form two. After a decode of an update, ids[2]
      // is 0 from the zeroed arguments.
      if (code == QVR_REQ_ADD_FOLDER_GROUP_LINK) QVR_TRY(u32(s, &l->ids[2]));
      return QvrXdr_Array(s, reinterpret_cast<void**>(&l->maps), &l->mapCount, 0xFFFF, l->mapCount,
                          sizeof(QvrFolderFieldMap), QvrXdr_FolderFieldMap);
    }
    case QVR_REQ_ADD_APP_GROUP:
    case QVR_REQ_UPDATE_APP_GROUP:
      return optional(s, &a->appGroup.group, QvrXdr_AppGroupInfo) && u32(s, &a->appGroup.value);
    case QVR_REQ_DELETE_APP_GROUP:
      return optional(s, &a->appGroup.group, QvrXdr_AppGroupInfo);
    case QVR_REQ_LIST_APP_GROUPS:
      return i32(s, &a->listAppGroups.kind) && text(s, &a->listAppGroups.text1) &&
             text(s, &a->listAppGroups.text2) && u32(s, &a->listAppGroups.value);
    case QVR_REQ_ADD_APP_GROUP_PERM:
    case QVR_REQ_UPDATE_APP_GROUP_PERM:
      return u32(s, &a->appGroupPerm.agid) && optional(s, &a->appGroupPerm.perm, QvrXdr_AppGroupPerm) &&
             u32(s, &a->appGroupPerm.value);
    case QVR_REQ_ADD_APP:
    case QVR_REQ_UPDATE_APP:
      return u32(s, &a->app.agid) && optional(s, &a->app.app, QvrXdr_AppInfo);
    case QVR_REQ_ADD_USER_VIEW:
    case QVR_REQ_UPDATE_USER_VIEW:
      return u32(s, &a->view.id1) && u32(s, &a->view.id2) && optional(s, &a->view.view, QvrXdr_ViewText) &&
             u32(s, &a->view.value);
    case QVR_REQ_ADD_STORAGE_NODE:
    case QVR_REQ_DELETE_STORAGE_NODE:
    case QVR_REQ_UPDATE_STORAGE_NODE:
      return optional(s, &a->node.node, QvrXdr_StorageNodeInfo) && u32(s, &a->node.value);
    case QVR_REQ_ADD_STORAGE_SET:
    case QVR_REQ_DELETE_STORAGE_SET:
    case QVR_REQ_UPDATE_STORAGE_SET:
      return optional(s, &a->set.set, QvrXdr_StorageSetInfo);
    case QVR_REQ_SPARE_STORE_54:
    case QVR_REQ_SPARE_STORE_95:
    case QVR_REQ_STORE_DOCUMENT:
      return storePayload(s, code, &a->store);
    case QVR_REQ_DELETE_DOCUMENT:
    case QVR_REQ_PRINT_ONE_DOCUMENT: {
      // The pattern of all single-document requests: group, then the document typed by it, then
      // groupLast, which acts on a free alone. A free therefore releases the document first and
      // the group second, the reverse of the wire order.
      QVR_TRY(groupFirst(s, &a->doc.group));
      {
        Typed typed(s, a->doc.group);
        QVR_TRY(doc(s, &a->doc.doc));
      }
      return groupLast(s, &a->doc.group);
    }
    case QVR_REQ_UPDATE_DOC_INDEX: {
      QVR_TRY(groupFirst(s, &a->updateIndex.group));
      {
        Typed typed(s, a->updateIndex.group);
        // The old and the new document belong to the same group, so one scope types both. The old
        // one goes first on the wire.
        QVR_TRY(doc(s, &a->updateIndex.oldDoc) && doc(s, &a->updateIndex.newDoc));
      }
      return groupLast(s, &a->updateIndex.group);
    }
    case QVR_REQ_LOAD_INDEX_ROWS_57:
    case QVR_REQ_LOAD_INDEX_ROWS: {
      QvrLoadRowsArgs* l = &a->loadRows;
      QVR_TRY(groupFirst(s, &l->group));
      {
        Typed typed(s, l->group);
        QVR_TRY(QvrXdr_OptDocChain(s, &l->chain));
        // The block list is coded right behind the chain and inside the typed scope. The older
        // code ends the typed part with the chain, leaving blocks null on the decoding side.
        if (code == QVR_REQ_LOAD_INDEX_ROWS) QVR_TRY(optional(s, &l->blocks, QvrXdr_DocBlockList));
      }
      QVR_TRY(optional(s, &l->segment, QvrXdr_SegmentInfo) && optional(s, &l->load, QvrXdr_LoadInfo));
      QVR_TRY(u32(s, &l->value));
      return groupLast(s, &l->group);
    }
    case QVR_REQ_SPARE_58:
      // The three load requests share one argument member: this one uses group and load, the
      // unload adds the node between them, and the last sends the load record alone. No document
      // follows the group, so a plain optional() is enough.
      return optional(s, &a->load.group, QvrXdr_AppGroupInfo) && optional(s, &a->load.load, QvrXdr_LoadInfo);
    case QVR_REQ_UNLOAD_OBJECTS:
      return optional(s, &a->load.group, QvrXdr_AppGroupInfo) &&
             optional(s, &a->load.node, QvrXdr_StorageNodeInfo) && optional(s, &a->load.load, QvrXdr_LoadInfo);
    case QVR_REQ_SPARE_90:
      return optional(s, &a->load.load, QvrXdr_LoadInfo);
    case QVR_REQ_FOLDER_QUERY_59:
    case QVR_REQ_FOLDER_QUERY_100:
    case QVR_REQ_FOLDER_QUERY: {
      QvrQueryArgs* q = &a->query;
      // The three query codes are prefixes of one another. The oldest stops after flag1, the next
      // adds the text search terms and flag2, and the newest adds the note filter. New fields can
      // thus go at the end alone, and those a code does not reach stay null or 0 after a decode.
      QVR_TRY(optional(s, &q->group, QvrXdr_AppGroupInfo) && text(s, &q->where));
      QVR_TRY(optional(s, &q->field, QvrXdr_QueryField) && byte(s, &q->flag1));
      if (code == QVR_REQ_FOLDER_QUERY_59) return true;
      QVR_TRY(QvrXdr_OptTextSearchTerms(s, &q->terms) && byte(s, &q->flag2));
      if (code == QVR_REQ_FOLDER_QUERY_100) return true;
      return optional(s, &q->noteFilter, QvrXdr_NoteFilter);
    }
    case QVR_REQ_DOCUMENT_DATA_60:
    case QVR_REQ_DOCUMENT_DATA: {
      QvrDocDataArgs* d = &a->docData;
      QVR_TRY(groupFirst(s, &d->group));
      {
        Typed typed(s, d->group);
        QVR_TRY(doc(s, &d->doc));
      }
      // The document comes before the application and the node on the wire, although the request
      // layer passes it after them.
      QVR_TRY(optional(s, &d->app, QvrXdr_AppInfo) && optional(s, &d->node, QvrXdr_StorageNodeInfo));
      QVR_TRY(optional(s, &d->resource, QvrXdr_ResourceInfo));
      QVR_TRY(byte(s, &d->view) && byte(s, &d->compression) && byte(s, &d->notes));
      return groupLast(s, &d->group);
    }
    case QVR_REQ_RESOURCE_DATA:
      return optional(s, &a->resource.group, QvrXdr_AppGroupInfo) &&
             optional(s, &a->resource.node, QvrXdr_StorageNodeInfo) && byte(s, &a->resource.compression) &&
             optional(s, &a->resource.resource, QvrXdr_ResourceInfo);
    case QVR_REQ_SPARE_63:
      return optional(s, &a->resource.resource, QvrXdr_ResourceInfo);
    case QVR_REQ_ADD_NOTE:
    case QVR_REQ_DELETE_NOTE:
    case QVR_REQ_UPDATE_NOTE: {
      QVR_TRY(groupFirst(s, &a->note.group));
      {
        Typed typed(s, a->note.group);
        QVR_TRY(doc(s, &a->note.doc));
      }
      QVR_TRY(optional(s, &a->note.note, QvrXdr_ServerNote));
      return groupLast(s, &a->note.group);
    }
    case QVR_REQ_RETRIEVE_NOTES:
      // withCallback tells the server which answer is wanted. Without an item callback the caller
      // takes just the note flag from the reply and puts it into the locator.
      return u32(s, &a->retrieveNotes.agid) && optional(s, &a->retrieveNotes.locator, QvrXdr_DocLocator) &&
             i32(s, &a->retrieveNotes.withCallback);
    case QVR_REQ_ADD_NAMED_QUERY:
    case QVR_REQ_UPDATE_NAMED_QUERY:
      return optional(s, &a->namedQuery.query, QvrXdr_NamedQuery);
    case QVR_REQ_DELETE_NAMED_QUERY:
      return u32(s, &a->deleteNamedQuery.id1) && u32(s, &a->deleteNamedQuery.id2) &&
             text(s, &a->deleteNamedQuery.name);
    case QVR_REQ_LIST_SEGMENTS:
    case QVR_REQ_TEXT_LENGTH:
    case QVR_REQ_OBJECT_TO_CALLBACK:
      return text(s, &a->text.text);
    case QVR_REQ_SPARE_106:
      return optional(s, &a->text.group, QvrXdr_AppGroupInfo) && text(s, &a->text.text);
    case QVR_REQ_ADD_PRINTER:
    case QVR_REQ_DELETE_PRINTER:
    case QVR_REQ_UPDATE_PRINTER:
    case QVR_REQ_LIST_PRINTER_PERMS:
      return optional(s, &a->printer.printer, QvrXdr_PrinterInfo);
    case QVR_REQ_ADD_PROFILE:
    case QVR_REQ_DELETE_PROFILE:
    case QVR_REQ_UPDATE_PROFILE:
      return optional(s, &a->profile.profile, QvrXdr_ProfileInfo);
    case QVR_REQ_UPDATE_SYSTEM_PARMS:
      return optional(s, &a->systemParms.parms, QvrXdr_SystemParms);
    case QVR_REQ_STORE_OBJECT: {
      QvrStoreObjectArgs* o = &a->storeObject;
      QVR_TRY(piece(s, &o->piece));
      // Same two layouts as storePayload, but no document is coded here, so the group needs no
      // deferred free and goes through optional() like the nodes.
      if (o->piece != QVR_PIECE_FIRST) return QvrXdr_CountedOpaque(s, &o->data, &o->dataLength);
      QVR_TRY(optional(s, &o->group, QvrXdr_AppGroupInfo));
      QVR_TRY(optional(s, &o->primary, QvrXdr_StorageNodeInfo) && optional(s, &o->secondary, QvrXdr_StorageNodeInfo));
      QVR_TRY(byte(s, &o->targets) && text(s, &o->objName));
      return byte(s, &o->compression) && byte(s, &o->option) && qvrxdr::lng(s, &o->value);
    }
    case QVR_REQ_OBJECT_DATA:
    case QVR_REQ_LOCATE_OBJECT: {
      QvrObjectArgs* o = &a->object;
      // Both object codes run through here. Only the locate request carries a document, yet the
      // pair groupFirst and groupLast serves both; for the plain data request it merely moves the
      // release of the group to the end.
      QVR_TRY(groupFirst(s, &o->group));
      QVR_TRY(optional(s, &o->primary, QvrXdr_StorageNodeInfo) && optional(s, &o->secondary, QvrXdr_StorageNodeInfo));
      QVR_TRY(byte(s, &o->sources));
      if (code == QVR_REQ_LOCATE_OBJECT) {
        Typed typed(s, o->group);
        QVR_TRY(doc(s, &o->doc));
      }
      QVR_TRY(text(s, &o->objName) && u32(s, &o->offset) && u32(s, &o->length));
      return groupLast(s, &o->group);
    }
    case QVR_REQ_SYSLOG_MESSAGE: {
      QvrLogMessageArgs* m = &a->logMessage;
      QVR_TRY(piece(s, &m->piece));
      // A message can be followed by data pieces under the same code. The first piece holds the
      // catalogue index, the parameters and the locator; the more word at its end belongs to that
      // piece alone.
      if (m->piece != QVR_PIECE_FIRST) return QvrXdr_CountedOpaque(s, &m->data, &m->dataLength);
      QVR_TRY(i32(s, &m->index));
      QVR_TRY(QvrXdr_Array(s, reinterpret_cast<void**>(&m->parms), &m->parmCount, QVR_MSG_PARM_MAX, m->parmCount,
                           sizeof(QvrMsgParm), QvrXdr_MsgParm));
      QVR_TRY(optional(s, &m->locator, QvrXdr_DocLocator));
      return byte(s, &m->compression) && i32(s, &m->more);
    }
    case QVR_REQ_SPARE_92:
    case QVR_REQ_SERVER_PRINT:
    case QVR_REQ_BULK_RETRIEVAL:
    case QVR_REQ_BULK_TEXT_SEARCH:
      return listPiecePayload(s, code, &a->listPiece, current);
    case QVR_REQ_SPARE_105:
      return optional(s, &a->spare105.group, QvrXdr_AppGroupInfo) && u32(s, &a->spare105.value) &&
             qvrxdr::lng(s, &a->spare105.longValue);
    case QVR_REQ_SPARE_107: {
      QvrSpare107Args* p = &a->spare107;
      return QvrXdr_OptAppGroupChain(s, &p->chain) && i32(s, &p->value1) && u32(s, &p->value2) &&
             qvrxdr::lng(s, &p->longValue) && i32(s, &p->value3) && i32(s, &p->value4) && i32(s, &p->value5);
    }
    case QVR_REQ_WINDOWS_LOGON_STEP: {
      QvrTokenArgs* t = &a->token;
      QVR_TRY(i32(s, &t->tokenFlag));
      // The flag chooses what follows: 1 a counted token, 0 the user id in complemented form, and
      // any other value nothing at all. On a free it decides whether the token is released, so it
      // has to stay as decoded.
      if (t->tokenFlag == 1) return QvrXdr_CountedOpaque(s, &t->token, &t->tokenLength);
      if (t->tokenFlag != 0) return true;
      Complemented c(s);
      return fixed(s, t->userId);
    }
    case QVR_REQ_ADD_PRINTER_PERM:
    case QVR_REQ_DELETE_PRINTER_PERM:
      return optional(s, &a->printerPerm.printer, QvrXdr_PrinterInfo) &&
             optional(s, &a->printerPerm.user, QvrXdr_UserInfo) && optional(s, &a->printerPerm.group, QvrXdr_GroupInfo);
    case QVR_REQ_ADD_ID_PERM:
    case QVR_REQ_DELETE_ID_PERM:
    case QVR_REQ_UPDATE_ID_PERM:
      QVR_TRY(optional(s, &a->idPerm.user1, QvrXdr_UserInfo) && optional(s, &a->idPerm.user2, QvrXdr_UserInfo));
      QVR_TRY(optional(s, &a->idPerm.group, QvrXdr_GroupInfo));
      // The delete form ends with the group; for it the left side is already true and the value is
      // not touched. Add and update go on to code the value.
      return code == QVR_REQ_DELETE_ID_PERM || u32(s, &a->idPerm.value);
    default:
      return fault(s, QVR_XDR_FAULT_BAD_CODE);
  }
}

// The reply side of requestPayload: one wire order per code for encode, decode and free. The code
// comes from the reply itself, not from the request that was sent, so matching the two is up to
// the caller. A member larger than a pointer also needs its size in replyArgsSize.
bool replyPayload(QvrXdrStream* s, uint32_t code, QvrReply* r) {
  QvrReplyArgs* a = &r->args;
  switch (code) {
    case QVR_REQ_LOGON: {
      QvrLogonReply* l = &a->logon;
      // The user record lies inside the reply and is coded directly, without the presence marker
      // that optional() adds. The logon info and the system parameters are pointers and do have
      // one.
      QVR_TRY(QvrXdr_UserInfo(s, &l->user));
      QVR_TRY(fixed(s, l->userId) && fixed(s, l->accountInfo) && u32(s, &l->clientPid));
      QVR_TRY(optional(s, &l->logon, QvrXdr_LogonInfoLong) && optional(s, &l->parms, QvrXdr_SystemParms));
      QVR_TRY(i32(s, &l->serverType));
      // Two trailing words depend on the level, and independently of each other. With the long
      // logon reply but without level 8A0, the CCSID is read and the authority is set to 0; with
      // neither, the reply ends at the server type.
      if (s->level.longLogonReply) {
        QVR_TRY(u32(s, &l->serverCcsid));
      } else if (decoding(s)) {
        l->serverCcsid = 0;
      }
      if ((s->flags & QVR_XDR_FLAG_LEVEL_8A0) != 0) {
        QVR_TRY(u32(s, &l->clientAuthority));
      } else if (decoding(s)) {
        l->clientAuthority = 0;
      }
      return true;
    }
    case QVR_REQ_ADD_USER:
    case QVR_REQ_UPDATE_USER:
      return optional(s, &a->user.user, QvrXdr_UserInfo) && i32(s, &a->user.value);
    case QVR_REQ_LIST_USERS:
      return optional(s, &a->user.user, QvrXdr_UserInfo);
    case QVR_REQ_ADD_GROUP:
    case QVR_REQ_UPDATE_GROUP:
    case QVR_REQ_LIST_GROUPS:
      return optional(s, &a->group, QvrXdr_GroupInfo);
    case QVR_REQ_DELETE_GROUP:
    case QVR_REQ_ADD_GROUP_MEMBER:
    case QVR_REQ_DELETE_GROUP_MEMBER:
    case QVR_REQ_PRINT_ONE_DOCUMENT:
      return text(s, &a->text);
    case QVR_REQ_ADD_FOLDER:
    case QVR_REQ_ADD_APP:
    case QVR_REQ_ADD_STORAGE_SET:
    case QVR_REQ_ADD_PRINTER:
    case QVR_REQ_SPARE_58:
    case QVR_REQ_SPARE_66:
    case QVR_REQ_CDROM_ID:
    case QVR_REQ_STORE_OBJECT:
    case QVR_REQ_TEXT_LENGTH:
    case QVR_REQ_LIST_PRINTER_PERMS:
    case QVR_REQ_FREE_ID:
      return u32(s, &a->value.value);
    case QVR_REQ_AFTER_LOGON:
      // Below level 8A0 this reply has no payload. Reading the word regardless would take bytes
      // that belong to whatever comes next on the connection.
      if ((s->flags & QVR_XDR_FLAG_LEVEL_8A0) != 0) return u32(s, &a->value.value);
      if (decoding(s)) a->value.value = 0;
      return true;
    case QVR_REQ_LIST_FOLDERS:
      return optional(s, &a->folder, QvrXdr_FolderInfoList);
    case QVR_REQ_FOLDER_DEFINITION:
      return optional(s, &a->folder, QvrXdr_FolderInfoFull);
    case QVR_REQ_LIST_FOLDER_PERMS:
      return optional(s, &a->folderPerm, QvrXdr_FolderPerm);
    case QVR_REQ_ADD_APP_GROUP:
      return u32(s, &a->newAppGroup.agid) && fixed(s, a->newAppGroup.agidName);
    case QVR_REQ_LIST_APP_GROUPS:
    case QVR_REQ_GET_APP_GROUP:
      return optional(s, &a->appGroup, QvrXdr_AppGroupInfo);
    case QVR_REQ_LIST_APP_GROUP_PERMS:
    case QVR_REQ_SPARE_37:
      return optional(s, &a->appGroupPerm, QvrXdr_AppGroupPerm);
    case QVR_REQ_LIST_USER_VIEWS:
    case QVR_REQ_SPARE_45:
      return optional(s, &a->view, QvrXdr_ViewText);
    case QVR_REQ_ADD_STORAGE_NODE:
      return qvrxdr::i16(s, &a->node.nid);
    case QVR_REQ_LIST_STORAGE_SETS:
    case QVR_REQ_GET_STORAGE_SET:
      return optional(s, &a->set, QvrXdr_StorageSetInfo);
    case QVR_REQ_LOAD_INDEX_ROWS_57:
    case QVR_REQ_LOAD_INDEX_ROWS:
      return QvrXdr_SegmentInfo(s, &a->loadRows.segment) && QvrXdr_LoadInfo(s, &a->loadRows.load) &&
             u32(s, &a->loadRows.value);
    case QVR_REQ_FOLDER_QUERY_59:
    case QVR_REQ_FOLDER_QUERY_100:
    case QVR_REQ_FOLDER_QUERY:
      // A decoded hit normally points at the caller's template, which serves for hit after hit.
      // The free clears the pointer and leaves the record alone; a document that is not the
      // template goes on to the codec and is freed there.
      if (freeing(s) && a->hits.doc == r->hitTemplate) {
        a->hits.doc = nullptr;  // the template is the caller's
        return true;
      }
      // Preset to the template, so that the codec finds a record to decode into. The field types
      // come from queryGroup, not from the stream's group as in the request payloads.
      if (decoding(s)) a->hits.doc = r->hitTemplate;
      return QvrXdr_OptDocRecord(s, &a->hits.doc, r->queryGroup);
    case QVR_REQ_DOCUMENT_DATA_60:
    case QVR_REQ_DOCUMENT_DATA:
      QVR_TRY(byte(s, &a->data.compression) && byte(s, &a->data.status));
      QVR_TRY(QvrXdr_CountedOpaque(s, &a->data.data, &a->data.length));
      // The older code has no last byte. There the field keeps the 0 from the cleared arguments,
      // so a 0 in it says nothing about the end of the data.
      return code == QVR_REQ_DOCUMENT_DATA_60 || byte(s, &a->data.last);
    case QVR_REQ_RESOURCE_DATA:
      return byte(s, &a->data.compression) && QvrXdr_CountedOpaque(s, &a->data.data, &a->data.length);
    case QVR_REQ_OBJECT_DATA:
      return QvrXdr_CountedOpaque(s, &a->data.data, &a->data.length);
    case QVR_REQ_OBJECT_TO_CALLBACK:
      return QvrXdr_CountedOpaque(s, &a->data.data, &a->data.length) && byte(s, &a->data.last);
    case QVR_REQ_RESOURCE_INFO:
    case QVR_REQ_SPARE_65:
      return optional(s, &a->resource, QvrXdr_ResourceInfo);
    case QVR_REQ_ADD_NOTE:
      return qvrxdr::lng(s, &a->noteId.noteId);
    case QVR_REQ_RETRIEVE_NOTES:
      return optional(s, &a->note.note, QvrXdr_ServerNote) && byte(s, &a->note.flag);
    case QVR_REQ_LIST_NAMED_QUERIES:
      return optional(s, &a->namedQuery, QvrXdr_NamedQuery);
    case QVR_REQ_LIST_SEGMENTS:
      return optional(s, &a->segment, QvrXdr_SegmentInfo);
    case QVR_REQ_LIST_PRINTERS:
      return optional(s, &a->printer, QvrXdr_PrinterInfo);
    case QVR_REQ_LIST_PROFILES:
      return optional(s, &a->profile, QvrXdr_ProfileInfo);
    case QVR_REQ_GET_SYSTEM_PARMS:
      return optional(s, &a->parms, QvrXdr_SystemParms);
    case QVR_REQ_NEXT_LOAD_ID:
      return fixed(s, a->loadId.loadId);
    case QVR_REQ_SPARE_92:
    case QVR_REQ_BULK_RETRIEVAL: {
      QvrBulkReply* b = &a->bulk;
      QVR_TRY(piece(s, &b->header));
      // One reply stream carries both document headers and data. A header piece brings the four
      // words for the bulk document callback; a data piece brings the bytes with the compression
      // letter behind them, where the single-document replies have it in front.
      if (b->header == QVR_PIECE_FIRST) {
        return u32(s, &b->value1) && u32(s, &b->value2) && byte(s, &b->flag) && u32(s, &b->value3);
      }
      return QvrXdr_CountedOpaque(s, &b->data, &b->length) && byte(s, &b->compression);
    }
    case QVR_REQ_SPARE_STORE_95:
    case QVR_REQ_STORE_DOCUMENT:
      return QvrXdr_DocLocator(s, &a->locator);
    case QVR_REQ_LOCATE_OBJECT:
      return byte(s, &a->locate.source) && text(s, &a->locate.text);
    case QVR_REQ_BULK_TEXT_SEARCH:
      return i32(s, &a->textHit.found) && u32(s, &a->textHit.value);
    case QVR_REQ_WINDOWS_LOGON_STEP: {
      QvrTokenReply* t = &a->token;
      QVR_TRY(i32(s, &t->more));
      // Mirrors the request step: 1 brings another server token, 0 brings the user id the server
      // logged on, in complemented form, and any other value brings nothing.
      if (t->more == 1) return QvrXdr_CountedOpaque(s, &t->token, &t->tokenLength);
      if (t->more != 0) return true;
      Complemented c(s);
      return fixed(s, t->userId);
    }
    case QVR_REQ_LIST_ID_PERMS:
      return optional(s, &a->idPerm, QvrXdr_IdPerm);
    case QVR_REQ_REFUSED_94:
    case QVR_REQ_REFUSED_98:
      return fault(s, QVR_XDR_FAULT_BAD_CODE);
    default:
      if (code > QVR_REQ_LAST) return fault(s, QVR_XDR_FAULT_BAD_CODE);
      // A code whose reply gains a payload needs its own case above. Left here, its bytes would
      // stay unread and the decode would still succeed.
      return true;  // the codes whose reply has no payload
  }
}

// The bytes of the reply union that the payload of `code` uses.
size_t replyArgsSize(uint32_t code) {
  // Never dereferenced: sizeof looks at the type of its operand and does not evaluate it, so a
  // null pointer will do.
  QvrReplyArgs* a = nullptr;
  switch (code) {
    case QVR_REQ_LOGON: return sizeof a->logon;
    case QVR_REQ_ADD_USER: case QVR_REQ_UPDATE_USER: case QVR_REQ_LIST_USERS: return sizeof a->user;
    case QVR_REQ_ADD_GROUP_MEMBER: case QVR_REQ_DELETE_GROUP_MEMBER: case QVR_REQ_DELETE_GROUP:
    case QVR_REQ_PRINT_ONE_DOCUMENT: return sizeof a->text;
    case QVR_REQ_ADD_APP_GROUP: return sizeof a->newAppGroup;
    case QVR_REQ_LOAD_INDEX_ROWS_57: case QVR_REQ_LOAD_INDEX_ROWS: return sizeof a->loadRows;
    case QVR_REQ_DOCUMENT_DATA_60: case QVR_REQ_DOCUMENT_DATA: case QVR_REQ_RESOURCE_DATA:
    case QVR_REQ_OBJECT_DATA: case QVR_REQ_OBJECT_TO_CALLBACK: return sizeof a->data;
    case QVR_REQ_RETRIEVE_NOTES: return sizeof a->note;
    case QVR_REQ_NEXT_LOAD_ID: return sizeof a->loadId;
    case QVR_REQ_SPARE_92: case QVR_REQ_BULK_RETRIEVAL: return sizeof a->bulk;
    case QVR_REQ_SPARE_STORE_95: case QVR_REQ_STORE_DOCUMENT: return sizeof a->locator;
    case QVR_REQ_LOCATE_OBJECT: return sizeof a->locate;
    case QVR_REQ_BULK_TEXT_SEARCH: return sizeof a->textHit;
    case QVR_REQ_WINDOWS_LOGON_STEP: return sizeof a->token;
    // A code whose member is larger than a pointer must have a line above. Otherwise a decode
    // clears just the first bytes, and a pointer left further back from an earlier reply would
    // look valid, for instance to text(), which frees what it finds there.
    default: return sizeof(void*);  // a record pointer, or a number of at most 8 bytes
  }
}
// Guards the default above at build time. Where pointers have 4 bytes, an 8-byte note id would
// stop the build here instead of being cleared by half.
static_assert(sizeof(QvrValueReply) <= sizeof(void*) && sizeof(QvrNodeIdReply) <= sizeof(void*) &&
                  sizeof(QvrNoteIdReply) <= sizeof(void*) && sizeof(QvrHitReply) <= sizeof(void*),
              "the small reply members fit the default size");

// Builds the block anew for each encode, so a change of the session's options or logon info shows
// in the next request. The two texts are copied at the size of the block's arrays, so the
// session's arrays must be at least that large.
void blockFromSession(const QvrSession* session, QvrSessionBlock* b) {
  *b = QvrSessionBlock{};
  b->options = QvrReq_GetOptionBits(session);
  b->clientKind = session->clientKind;
  b->clientType = session->clientType;
  b->clientCcsid = session->clientCcsid;
  std::memcpy(b->userId, session->userId, sizeof b->userId);
  // Ends the text even if the session's array is full; the last byte is given up for it.
  b->userId[sizeof b->userId - 1] = '\0';
  std::memcpy(b->accountInfo, session->accountInfo, sizeof b->accountInfo);
  b->accountInfo[sizeof b->accountInfo - 1] = '\0';
  b->clientPid = static_cast<uint32_t>(session->clientPid);
  // Borrowed from the session, not copied. The block lives on the encoder's stack and is not
  // passed to a free, so the session keeps ownership.
  b->logon = session->logonInfo;
}

}  // namespace

extern "C" {

bool QvrXdr_IsCodableCode(uint32_t code) {
  // The code is unsigned, so a negative number converted to it becomes a very large one and fails
  // the range test: -1 turns into 4294967295.
  return code <= QVR_REQ_LAST && code != QVR_REQ_REFUSED_94 && code != QVR_REQ_REFUSED_98;
}

// Stores the level twice, as flag bits and as single switches, and the codecs read both forms: the
// logon reply tests longLogonReply in one and level 8A0 in the other. Set them through this
// function so that they agree. The flags are replaced as a whole, so any other bit in them is
// lost.
void QvrXdr_SetLevel(QvrXdrStream* s, uint32_t options, uint32_t options2) {
  const bool l842 = (options & QVR_OPT_LEVEL_842) != 0;
  const bool l8a0 = (options & QVR_OPT_LEVEL_8A0) != 0;
  const bool longLogon = (options2 & QVR_OPT2_LONG_LOGON_REPLY) != 0;
  const bool int64 = (options2 & QVR_OPT2_INT64) != 0;
  uint32_t flags = 0;
  if (l842) flags |= QVR_XDR_FLAG_LEVEL_842;
  if (l8a0) flags |= QVR_XDR_FLAG_LEVEL_8A0;
  if (longLogon) flags |= QVR_XDR_FLAG_LONG_LOGON_REPLY;
  if (int64) flags |= QVR_XDR_FLAG_INT64;
  s->flags = flags;
  // The reply's flag word hangs on level 842 and its message on level 8A0. QvrXdr_DecodeReply
  // reads these two switches.
  s->level.replyFlags = l842;
  s->level.replyMessage = l8a0;
  s->level.longLogonReply = longLogon;
  s->level.int64 = int64;
}

bool QvrXdr_SessionBlock(QvrXdrStream* s, void* record) {
  auto* b = static_cast<QvrSessionBlock*>(record);
  // The order of these calls is the wire order. The logon info goes out in its short form here,
  // while the logon reply brings the long one. On a free, the logon record is what the block has
  // to release.
  return u32(s, &b->options) && u32(s, &b->clientKind) && i32(s, &b->clientType) && u32(s, &b->clientCcsid) &&
         fixed(s, b->userId) && fixed(s, b->accountInfo) && u32(s, &b->clientPid) &&
         optional(s, &b->logon, QvrXdr_LogonInfoShort);
}

bool QvrXdr_EncodeRequest(QvrXdrStream* s, QvrRequest* r) {
  // Checked before the first byte, so a refused code leaves nothing in the stream. A decode cannot
  // do this as early, because the code stands behind the session block.
  if (s->op == QVR_XDR_ENCODE && !QvrXdr_IsCodableCode(r->code)) return fault(s, QVR_XDR_FAULT_BAD_CODE);
  if (decoding(s)) {
    // A decode starts from an empty record (the current group aside).
    r->session = nullptr;
    // The pointers are dropped, not freed. A record used for an earlier decode must go through a
    // free before it is decoded again, or its block and texts are lost.
    r->block = nullptr;
    r->headerText = nullptr;
    r->options2 = 0;
    r->wordC = 0;
    std::memset(&r->args, 0, sizeof r->args);
  }

  // The session block, and what of the header depends on the session.
  bool withBlock = false;
  uint32_t options = 0;
  if (freeing(s)) {
    // Frees a block that a decode allocated or the caller supplied. An encode from a session
    // leaves r->block as it was, so nothing of the session is released here.
    QVR_TRY(optional(s, &r->block, QvrXdr_SessionBlock));
  } else if (s->op == QVR_XDR_ENCODE && r->session != nullptr) {
    QvrSessionBlock block;
    blockFromSession(r->session, &block);
    r->options2 = QvrReq_GetOption2Bits(r->session);
    // Has to come before the payload, whose record codecs may depend on the level. The setting
    // stays in the stream, and the replies to this request are decoded with it.
    QvrXdr_SetLevel(s, block.options, r->options2);
    // The block on the stack is coded by hand: this word takes the place of the presence marker
    // that optional() codes in the other branch, and the receiver reads both forms with
    // optional().
    uint32_t present = 0;
    QVR_TRY(u32(s, &present) && QvrXdr_SessionBlock(s, &block));
    withBlock = true;
    options = block.options;
  } else {
    // An encode with neither session nor block, as for the level negotiation, leaves the stream's
    // level as it is and sends no level-dependent header words.
    if (s->op == QVR_XDR_ENCODE && r->block != nullptr) QvrXdr_SetLevel(s, r->block->options, r->options2);
    QVR_TRY(optional(s, &r->block, QvrXdr_SessionBlock));
    withBlock = r->block != nullptr;
    if (withBlock) options = r->block->options;
  }
  // The receiver learns from the block's options whether a second option word follows, so the
  // block has to come first. Without a block options is 0, and both this word and wordC are left
  // out.
  if (withBlock && (options & QVR_OPT_LEVEL_8A0) != 0) {
    QVR_TRY(u32(s, &r->options2));
  } else if (decoding(s)) {
    r->options2 = 0;
  }
  // Needs both option words, so it waits until they are read; the payload below is then decoded at
  // the sender's level.
  if (decoding(s) && withBlock) QvrXdr_SetLevel(s, options, r->options2);

  QVR_TRY(u32(s, &r->code));
  if (decoding(s) && !QvrXdr_IsCodableCode(r->code)) return fault(s, QVR_XDR_FAULT_BAD_CODE);
  QVR_TRY(u32(s, &r->wordA) && u32(s, &r->wordB));
  // Depends on level 842, separately from options2. With 842 set and 8A0 not set, wordC travels
  // and options2 does not.
  if (withBlock && (options & QVR_OPT_LEVEL_842) != 0) QVR_TRY(u32(s, &r->wordC));
  QVR_TRY(text(s, &r->headerText));
  // Lets a record be freed whose decode stopped at an unknown code. Its block and header text are
  // released above, and the payload was not decoded, so there is nothing more to free.
  if (freeing(s) && !QvrXdr_IsCodableCode(r->code)) return true;
  return requestPayload(s, r->code, &r->args, r->currentGroup);
}

// Despite its name this serves encode, decode and free, as QvrXdr_Reply uses it. The reply does
// not carry its level: the stream must still have the one set when the request was encoded, or a
// wrong set of header fields is read.
bool QvrXdr_DecodeReply(QvrXdrStream* s, QvrReply* r) {
  QVR_TRY(i32(s, &r->status) && u32(s, &r->code));
  // Must precede replyArgsSize and the payload, both of which choose by this code. A free skips
  // the check and is handled further down.
  if (!freeing(s) && !QvrXdr_IsCodableCode(r->code)) return fault(s, QVR_XDR_FAULT_BAD_CODE);
  // The payload starts from zero: the member of this code, which is all the
  // payload codec touches (every member starts at the union's start).
  if (decoding(s)) {
    // Most replies carry one pointer or number: a plain store, not a
    // string operation that costs more than the whole member.
    const size_t size = replyArgsSize(r->code);
    if (size == sizeof(void*)) {
      std::memset(&r->args, 0, sizeof(void*));
    } else {
      std::memset(&r->args, 0, size);
    }
  }
  // Without a connection the flags and the message travel at any level, so both ends of such a
  // stream must work without one.
  const bool noConnection = s->conn == nullptr;
  if (decoding(s)) {
    // What does not travel reads as nothing: no flags, no message.
    r->flags = 0;
    r->messageText = nullptr;
    r->message[0] = '\0';
  }
  if (noConnection || s->level.replyFlags) QVR_TRY(u32(s, &r->flags));
  if (noConnection || s->level.replyMessage) {
    if (decoding(s)) {
      // Only the fixed message is kept; the text before it is dropped.
      char* dropped = nullptr;
      // The text has to be read although it is not kept, since the fixed message stands behind it.
      // The buffer is freed before the result is tested, so a failed read does not leak it.
      const bool ok = qvrxdr::stringText(s, &dropped, 0);
      std::free(dropped);
      QVR_TRY(ok);
    } else {
      QVR_TRY(text(s, &r->messageText));
    }
    QVR_TRY(fixed(s, r->message));
  }
  if (freeing(s) && !QvrXdr_IsCodableCode(r->code)) return true;
  return replyPayload(s, r->code, r);
}

// Gives the request codec the untyped form that the record codecs share, so it can be passed where
// a codec is expected. The stream's op decides between encode, decode and free.
bool QvrXdr_Request(QvrXdrStream* s, void* request) {
  return QvrXdr_EncodeRequest(s, static_cast<QvrRequest*>(request));
}

bool QvrXdr_Reply(QvrXdrStream* s, void* reply) { return QvrXdr_DecodeReply(s, static_cast<QvrReply*>(reply)); }

}  // extern "C"

#undef QVR_TRY
