// Sample request and reply payloads for every request code, and a session
// to send them with; all records are built on the C heap, so QvrXdr_Free
// releases a filled request or reply completely (the session aside).
#pragma once

#include <cstring>
#include <memory>

#include "tests/tav/cs/wire/wire_samples.h"

namespace wiretest {

// Builds the argument records for sending requests and answering them, chosen by request code.
// fillRequest and fillReply switch on the code and put records from wire_samples.h into the part
// of the argument structure that belongs to it, while variantsOf tells how many variants a request
// code has, so that a loop from 0 up to that number covers its pieces. A case sets just the fields
// it names and frees nothing, so the caller must pass zeroed arguments and release them
// afterwards. makeSession supplies the matching peer: a zeroed session with the two option words
// the caller picks, owned by the returned pointer.
inline std::unique_ptr<QvrSession> makeSession(uint32_t options, uint32_t options2) {
  auto s = std::make_unique<QvrSession>();
  std::memset(s.get(), 0, sizeof(QvrSession));
  s->info.optionFlags = options;
  s->info.optionFlags2 = options2;
  s->clientKind = QVR_CLIENT_KIND_USER;
  s->clientType = QVR_CLIENT_TYPE_SUITE;
  s->clientCcsid = 1208;
  put(s->userId, "ADA");
  put(s->accountInfo, "ACCT");
  s->clientPid = 4242;
  return s;
}


inline char* texts(const char* t) { return dup(t); }

// Fills the request payload of `code`; `variant` picks the piece of a
// streamed request (0 descriptor, 1 data, 2 document with group, 3 document
// typed by the current group, 4 final piece).
inline void fillRequest(uint32_t code, int variant, QvrRequestArgs& a) {
  // Each call builds a new record. Codes 117 to 119 call it twice, and a single shared user there
  // would be freed twice.
  auto user = [] { auto* u = zalloc<QvrUserInfo>(); fillUser(u, 7); return u; };
  auto group = [] { auto* g = zalloc<QvrGroupInfo>(); fillGroup(g, 8); return g; };
  switch (code) {
    case 0: a.level.level = 0x8A2; break;
    case 3: put(a.logon.userId, "ADMIN"); put(a.logon.password, "secret"); break;
    case 6: case 7: a.user.user = user(); break;
    case 8: a.updateUser.user = user(); put(a.updateUser.newPassword, "new"); a.updateUser.value = 1; break;
    // The first text is present and the second null, so one payload covers both forms of an
    // optional text.
    case 9: case 13: a.list = {texts("A%"), nullptr, 1, 2}; break;
    case 10: case 11: case 12: a.group = {group(), 5}; break;
    case 14: case 15: a.groupMember = {group(), user()}; break;
    case 16: case 18: case 21: case 23: a.folder = {makeFolder(), 6}; break;
    case 17: case 24: case 36: case 53: case 65: case 66: case 73: case 86: case 116: case 120:
      // The id has its high bit set; a codec that treated it as signed would turn it into -2.
      a.id.id = 0xFFFFFFFE; break;
    case 22: case 26: case 34: case 37: case 39: case 42: case 44: case 45: case 64: a.ids = {1, 2, 3}; break;
    // A filled, an empty and a null text side by side: the wire keeps the last two apart, as a
    // count of 2 and a count of 0.
    case 19: a.texts = {texts("x"), texts(""), nullptr}; break;
    case 20: case 32: a.idText = {9, texts("Statements")}; break;
    case 25: case 27:
      a.folderLink.ids[0] = 1; a.folderLink.ids[1] = 2; a.folderLink.ids[2] = 3;
      // mapCount must equal the number of maps allocated on the next line, because the codec has
      // no other way to know the array's length.
      a.folderLink.mapCount = 2;
      a.folderLink.maps = zalloc<QvrFolderFieldMap>(2);
      // Only the second map gets the "no field" mark; the first keeps the zeros of calloc, so an
      // ordinary index 0 and the mark travel together.
      a.folderLink.maps[1].index2 = QVR_FIELD_NONE;
      break;
    case 28: case 29: case 30: a.appGroup = {makeAppGroup(), 4}; break;
    case 31: a.listAppGroups = {-1, texts("B%"), texts("C"), 3}; break;
    case 33: case 35:
      a.appGroupPerm.agid = 5;
      a.appGroupPerm.perm = zalloc<QvrAppGroupPerm>();
      a.appGroupPerm.perm->qRestrict = texts("X = 1");
      a.appGroupPerm.value = 2;
      break;
    case 38: case 40: a.app.agid = 5; a.app.app = zalloc<QvrAppInfo>(); fillApp(a.app.app, 12); break;
    case 41: case 43:
      a.view = {1, 2, zalloc<QvrViewText>(), 3};
      a.view.view->text = texts("FIELDS=ALL");
      break;
    case 46: case 47: case 48: a.node = {makeNode(3), 1}; break;
    case 49: case 50: case 51: a.set.set = makeSet(); break;
    case 54: case 95: case 96:
      // Variant 0 is the descriptor that opens the stream; any other variant is a data piece and
      // leaves the descriptor's pointers as the caller zeroed them.
      a.store.piece = variant == 0 ? QVR_PIECE_FIRST : QVR_PIECE_DATA;
      if (variant == 0) {
        a.store.group = makeAppGroup();
        a.store.chain = makeChain(2);
        a.store.primary = makeNode(1);
        a.store.locator = makeLocator();
        // 2 to the power of 32 has a low word of 0, so a size cut to 32 bits would come back as 0.
        a.store.size = 0x100000000LL;
        a.store.compression = 'L';
        a.store.option = 1;
        a.store.more = 1;
      } else {
        // The length counts the closing zero: four letters plus one is 5, exactly the bytes that
        // dup allocates. A larger number would make the encoder read past the buffer.
        a.store.dataLength = 5;
        a.store.data = dup("data");
      }
      break;
    case 55: case 61: a.doc = {makeAppGroup(), makeDoc(1)}; break;
    case 56: a.updateIndex = {makeAppGroup(), makeDoc(1), makeDoc(2)}; break;
    case 57: case 103:
      // The block pointer starts null and stays so for code 57; code 103 adds a block list beside
      // the chain, which remains set.
      a.loadRows = {makeAppGroup(), makeChain(2), nullptr, makeSegment(), makeLoad(), 7};
      if (code == 103) {
        a.loadRows.blocks = zalloc<QvrDocBlockList>();
        // The count is of documents, not of blocks: the pointer array has one entry, and that one
        // block holds both documents. Only the first gets a text, the second stays zeroed.
        a.loadRows.blocks->count = 2;
        a.loadRows.blocks->blocks = zalloc<QvrDocRecord*>(1);
        a.loadRows.blocks->blocks[0] = zalloc<QvrDocRecord>(2);
        put(a.loadRows.blocks->blocks[0][0].docText, "one");
      }
      break;
    case 58: case 89: case 90:
      // Three shapes come from one case: 58 has group and load, 89 has group, node and load, and
      // 90 has the load alone.
      a.load.group = code != 90 ? makeAppGroup() : nullptr;
      a.load.node = code == 89 ? makeNode(2) : nullptr;
      a.load.load = makeLoad();
      break;
    case 59: case 100: case 112:
      a.query = {makeAppGroup(), texts("ACCOUNT = 5"), makeQueryField(), 1, nullptr, 0, nullptr};
      // Code 59 is the plain query with null terms. 100 and 112 add the search terms, and 112 also
      // the note filter below.
      if (code != 59) { a.query.terms = makeTerms(); a.query.flag2 = 1; }
      if (code == 112) a.query.noteFilter = makeNoteFilter();
      break;
    case 60: case 101:
      a.docData = {makeAppGroup(), makeDoc(1), zalloc<QvrAppInfo>(), makeNode(1), makeResource(), 'T', 'N', 'Y'};
      fillApp(a.docData.app, 3);
      break;
    case 62: case 63:
      // Code 62 carries a group and a node, while 63 leaves both null and sends just the resource
      // with its compression letter.
      a.resource.group = code == 62 ? makeAppGroup() : nullptr;
      a.resource.node = code == 62 ? makeNode(1) : nullptr;
      a.resource.compression = 'N';
      a.resource.resource = makeResource();
      break;
    case 67: case 68: case 99: a.note = {makeAppGroup(), makeDoc(1), makeNote()}; break;
    case 69: a.retrieveNotes = {5, makeLocator(), 1}; break;
    case 70: case 71:
      a.namedQuery.query = zalloc<QvrNamedQuery>();
      a.namedQuery.query->criteria = texts("A=1");
      break;
    case 72: a.deleteNamedQuery = {1, 2, texts("mine")}; break;
    case 74: case 110: case 111: a.text.text = texts("text"); break;
    // This code shares the text argument with the codes above but also fills the group that comes
    // before the text.
    case 106: a.text = {makeAppGroup(), texts("text")}; break;
    case 75: case 76: case 77: case 115: a.printer.printer = makePrinter(); break;
    case 79: case 80: case 81: a.profile.profile = makeProfile(); break;
    case 83: a.systemParms.parms = makeParms(); break;
    case 87:
      a.storeObject.piece = variant == 0 ? QVR_PIECE_FIRST : QVR_PIECE_DATA;
      if (variant == 0) {
        a.storeObject.group = makeAppGroup();
        a.storeObject.primary = makeNode(1);
        a.storeObject.secondary = makeNode(2);
        a.storeObject.targets = 0x3;
        a.storeObject.objName = texts("1FAAA");
        a.storeObject.compression = 'N';
        a.storeObject.value = -5;
      } else {
        a.storeObject.data = dup("abc");
        // Here the closing zero is left out: three letters, length 3, although dup allocated four
        // bytes. The other data samples count it.
        a.storeObject.dataLength = 3;
      }
      break;
    case 88: case 102:
      // The second node is null for both codes, and the document is present for 102 only.
      a.object = {makeAppGroup(), makeNode(1), nullptr, 0x13, code == 102 ? makeDoc(1) : nullptr, texts("1FAAA"), 8, 9};
      break;
    case 91:
      a.logMessage.piece = variant == 0 ? QVR_PIECE_FIRST : QVR_PIECE_DATA;
      if (variant == 0) {
        a.logMessage.index = 48;
        // makeParms2 returns a bare array of two entries without a count, so this number has to
        // follow any change there.
        a.logMessage.parmCount = 2;
        a.logMessage.parms = makeParms2();
        a.logMessage.locator = makeLocator();
        a.logMessage.compression = 'D';
        a.logMessage.more = 1;
      } else {
        a.logMessage.data = dup("log");
        // Three letters and the closing zero.
        a.logMessage.dataLength = 4;
      }
      break;
    case 92: case 93: case 97: case 104: {
      QvrListPieceArgs& p = a.listPiece;
      // Variants 1 and 4 match none of the branches below and leave a data piece with nothing else
      // set.
      p.piece = variant == 0 ? QVR_PIECE_FIRST : QVR_PIECE_DATA;
      if (variant == 0) {
        p.value = 3;
        p.flag = 'Y';
        if (code == 93) { p.printer = makePrinter(); p.text1 = texts("cover"); p.text2 = texts("banner"); }
        if (code == 104) p.terms = makeTerms();
      } else if (variant == 2) {
        // The flag goes with a new group in the same piece. The document's values can only be
        // typed by that group's field letters, so the two belong together.
        p.changed = 1;
        p.group = makeAppGroup();
        p.doc = makeDoc(1);
        p.docValue = 77;
        if (code == 93 || code == 104) { p.app = zalloc<QvrAppInfo>(); fillApp(p.app, 1); }
      } else if (variant == 3) {
        // No group is set here, so whoever codes this piece must still hold the group from variant
        // 2. Run on its own, nothing would tell which values are texts.
        p.doc = makeDoc(2);
        p.docValue = 78;
      }
      break;
    }
    case 105: a.spare105 = {makeAppGroup(), 1, -2}; break;
    case 107: a.spare107 = {makeGroupChain(), 1, 2, 3, 4, 5, 6}; break;
    case 108:
      // The flag and the content change together: 1 with a token of 8 bytes (seven letters and the
      // zero), 0 with a user id and no token.
      a.token.tokenFlag = variant == 0 ? 1 : 0;
      if (variant == 0) { a.token.token = dup("NTLMSSP"); a.token.tokenLength = 8; }
      else put(a.token.userId, "DOMAIN\\ADA");
      break;
    case 113: case 114: a.printerPerm = {makePrinter(), user(), group()}; break;
    // The two users are separate heap records with equal content, so each can be freed by itself.
    case 117: case 118: case 119: a.idPerm = {user(), user(), group(), 3}; break;
    default: break;  // no payload
  }
}

// The numbers must follow the branches in fillRequest: 2 for a first piece and a data piece (or
// the two forms of 108), 5 for the list pieces. A new variant there goes unused until it is
// counted here.
inline int variantsOf(uint32_t code) {
  switch (code) {
    case 54: case 87: case 91: case 95: case 96: case 108: return 2;
    case 92: case 93: case 97: case 104: return 5;
    default: return 1;
  }
}

// Fills the reply payload of `code`; for bulk replies variant 0 is the
// document header and 1 a data reply, for 108 variant 1 the user id.
inline void fillReply(uint32_t code, int variant, QvrReplyArgs& a) {
  switch (code) {
    case 3:
      // The user is part of the logon reply itself and is filled in place; the logon record and
      // the parameters below are separate heap records.
      fillUser(&a.logon.user, 1);
      put(a.logon.userId, "ADMIN");
      a.logon.clientPid = 9;
      a.logon.logon = makeLogon();
      a.logon.parms = makeParms();
      a.logon.serverType = 2;
      a.logon.serverCcsid = 500;
      a.logon.clientAuthority = 1;
      break;
    case 6: case 8: case 9: a.user.user = zalloc<QvrUserInfo>(); fillUser(a.user.user, 3); a.user.value = -1; break;
    case 10: case 12: case 13: a.group = zalloc<QvrGroupInfo>(); fillGroup(a.group, 4); break;
    // The text is a heap copy, not the literal, because releasing the reply frees it.
    case 11: case 14: case 15: case 61: a.text = dup("IN (1,2)"); break;
    case 16: case 38: case 49: case 58: case 66: case 75: case 85: case 87: case 109: case 110: case 115: case 116:
      a.value.value = 0xFFFFFFFF; break;
    // A folder with just a name, so its counts are 0 and its arrays null. Code 20 sends the full
    // folder, which covers the other end.
    case 19: a.folder = zalloc<QvrFolderInfo>(); put(a.folder->name, "F"); break;
    case 20: a.folder = makeFolder(); break;
    case 24: a.folderPerm = zalloc<QvrFolderPerm>(); a.folderPerm->hits = 9; break;
    case 28: a.newAppGroup.agid = 5; put(a.newAppGroup.agidName, "ABC"); break;
    case 31: case 32: a.appGroup = makeAppGroup(); break;
    case 36: case 37: a.appGroupPerm = zalloc<QvrAppGroupPerm>(); a.appGroupPerm->qRestrict = dup("Q"); break;
    case 44: case 45: a.view = zalloc<QvrViewText>(); a.view->text = dup("V"); break;
    case 46: a.node.nid = -3; break;
    case 52: case 53: a.set = makeSet(); break;
    case 57: case 103: {
      QvrSegmentInfo* s = makeSegment();
      QvrLoadInfo* l = makeLoad();
      // The reply holds segment and load by value, so the contents are copied and the two heap
      // shells freed. Neither sample owns further heap memory.
      a.loadRows = {*s, *l, 3};
      std::free(s);
      std::free(l);
      break;
    }
    case 59: case 100: case 112: a.hits.doc = makeDoc(4); break;
    case 60: case 62: case 88: case 101: case 111:
      // The length 11 is the ten letters of the text and its closing zero.
      a.data = {'O', 1, dup("compressed"), 11, 2};
      break;
    case 64: case 65: a.resource = makeResource(); break;
    // This id needs more than 32 bits, so losing the high word would show.
    case 67: a.noteId.noteId = 0x123456789LL; break;
    case 69: a.note = {makeNote(), 'Y'}; break;
    case 73: a.namedQuery = zalloc<QvrNamedQuery>(); a.namedQuery->criteria = dup("C"); break;
    case 74: a.segment = makeSegment(); break;
    case 78: a.printer = makePrinter(); break;
    case 82: a.profile = makeProfile(); break;
    case 84: a.parms = makeParms(); break;
    case 86: put(a.loadId.loadId, "5-1-0-9"); break;
    case 92: case 97:
      if (variant == 0) a.bulk = {QVR_PIECE_FIRST, 1, 2, 'Y', 3, nullptr, 0, 0};
      else a.bulk = {QVR_PIECE_DATA, 0, 0, 0, 0, dup("piece"), 6, 'O'};
      break;
    case 95: case 96: {
      QvrDocLocator* l = makeLocator();
      // The copy takes over the locator's objText pointer. Only the shell is freed on the next
      // line; freeing the text as well would leave the reply with a dangling pointer.
      a.locator = *l;
      std::free(l);
      break;
    }
    case 102: a.locate = {0x02, dup("node:/x")}; break;
    case 104: a.textHit = {1, 5}; break;
    case 108:
      // A challenge says that more follows and carries 10 bytes, nine letters and the zero; the
      // closing reply has the user id instead.
      a.token.more = variant == 0 ? 1 : 0;
      if (variant == 0) { a.token.token = dup("challenge"); a.token.tokenLength = 10; }
      else put(a.token.userId, "ADA");
      break;
    case 120: a.idPerm = zalloc<QvrIdPerm>(); a.idPerm->perms = 7; break;
    default: break;
  }
}

}  // namespace wiretest
