// The formatter and its documents: making and freeing them, the translate
// table of each code page, and the open of a document.
#include <cstring>
#include <memory>
#include <new>

#include "tav/gui/engines/linefmt/line_internal.h"

namespace ostrell::linefmt {

namespace {

// Holds the mutex for the life of a scope, so that an early return or a std::bad_alloc thrown
// while a list grows still releases it. It cannot be copied, as a second owner would unlock the
// same mutex twice.
class MutexLock {
 public:
  explicit MutexLock(QvrOsMutex* m) : m_(m) { QvrOs_LockMutex(m_); }
  ~MutexLock() { QvrOs_UnlockMutex(m_); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  QvrOsMutex* m_;
};

// Mixed EBCDIC code pages, translated by table through their single-byte part.
struct MixedCodePage {
  int32_t mixed;
  int32_t singleByte;
  int32_t doubleByte;
};
// Each mixed page stands here once, so a search by it has a single answer. The parts repeat: 37
// serves both 931 and 937, and 300 serves three rows, so a part does not lead back to one mixed
// page.
constexpr MixedCodePage kMixedCodePages[] = {
    {930, 290, 300}, {931, 37, 300}, {939, 1027, 300},
    {933, 833, 834}, {937, 37, 835}, {935, 836, 837},
};

const MixedCodePage* mixedCodePage(int32_t codePage) {
  for (const auto& m : kMixedCodePages)
    if (m.mixed == codePage) return &m;
  return nullptr;
}

bool isDoubleBytePart(int32_t codePage) {
  for (const auto& m : kMixedCodePages)
    if (m.doubleByte == codePage) return true;
  return false;
}

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Expects a character that isHex has accepted; whatever is not a digit or a small letter is
// reckoned as a capital.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// A token that does not begin with two hex digits reads as 0.
uint8_t hexByte(const char* token, size_t length) {
  // Just the first two characters count: "C1" gives 12 * 16 + 1 = 193, and so does "C1x", while
  // "0x41" gives 0 because 'x' is no hex digit.
  if (length < 2 || !isHex(token[0]) || !isHex(token[1])) return 0;
  return static_cast<uint8_t>(hexValue(token[0]) * 16 + hexValue(token[1]));
}

// The translate table of a code page, made on first use. Called under the
// map-list mutex.
QvrLineTranslateTable* translateTableFor(QvrLineFormatter& f, int32_t codePage) {
  // The tables are shared by the documents of one code page. Each is held through its own pointer,
  // so the address a document keeps stays good when the list grows.
  for (const auto& t : f.translateTables)
    if (t->codePage == codePage) return t.get();
  if (codePage < 0) return nullptr;
  auto table = std::make_unique<QvrLineTranslateTable>();
  table->codePage = codePage;
  char* text = nullptr;
  int32_t lineCount = 0;
  // The caller's map comes first, even for an EBCDIC page. Without one, an EBCDIC page takes the
  // built-in table and any other page passes its bytes through unchanged.
  if (f.tableProc(codePage, &text, &lineCount) && text != nullptr) {
    parseMapText(text, lineCount, table->map);
  } else if (Uconv_IsEbcdicCcsid(codePage)) {
    std::memcpy(table->map, kBuiltInEbcdic, sizeof table->map);
  } else {
    for (int i = 0; i < 256; ++i) table->map[i] = static_cast<uint8_t>(i);
  }
  // Entry 0 of a parsed map is a blank or some non-zero byte, so a map that came through
  // parseMapText never counts as identity.
  table->identity = true;
  for (int i = 0; i < 256; ++i) table->identity = table->identity && table->map[i] == i;
  f.translateTables.push_back(std::move(table));
  return f.translateTables.back().get();
}

// Whether a converter between two single-byte or UTF-8 code pages gives every
// plain ASCII byte back as itself, asked once by converting them all: a
// record of such bytes then needs no conversion. A code page with shift
// states is never asked, as a conversion would move its state.
bool keepsAscii(UconvConverter* cv, int32_t from, int32_t to) {
  const auto plainCodePage = [](int32_t cp) {
    // 1208 is UTF-8, the one page let through here that is not single-byte; it shares the plain
    // ASCII bytes with the others.
    return cp == 1208 || (Uconv_IsSingleByteCcsid(cp) && !Uconv_IsEbcdicCcsid(cp));
  };
  if (!plainCodePage(from) || !plainCodePage(to)) return false;
  char in[128], out[128 * 4];
  // Fills in[0] to in[126] with 1 to 127; the NUL follows as the last byte, so all 128 values are
  // tried in one call.
  for (int i = 0; i < 127; ++i) in[i] = static_cast<char>(i + 1);
  in[127] = '\0';
  // Goes in as the size of the buffer, 512 bytes, and is read afterwards as the number of bytes
  // written, which has to be 128 again.
  uint32_t room = sizeof out;
  if (Uconv_Convert(cv, in, sizeof in, out, &room) != UCONV_OK) return false;
  return room == sizeof in && std::memcmp(in, out, sizeof in) == 0;
}

}  // namespace

// Reads a map laid out in slots of QVR_LINE_MAP_LINE bytes. The second word of a line is the byte
// to translate and the fourth its replacement, both in hex: "a 41 b C1" sets map[0x41] to 0xC1.
// Bytes no line names stay blank, a null text leaves the whole map blank, and of two lines for one
// byte the later wins.
void parseMapText(const char* text, int32_t lineCount, uint8_t map[256]) {
  std::memset(map, ' ', 256);
  if (text == nullptr) return;
  for (int32_t n = 0; n < lineCount; ++n) {
    const char* line = text + static_cast<size_t>(n) * QVR_LINE_MAP_LINE;
    // A line ends at its slot, at a NUL or at a line break.
    size_t length = 0;
    while (length < QVR_LINE_MAP_LINE && line[length] != '\0' && line[length] != '\n' && line[length] != '\r')
      ++length;
    // A semicolon marks a remark only in the first column.
    if (line[0] == ';' || line[0] == '\n') continue;
    const char* tokens[4] = {};
    size_t lengths[4] = {};
    int count = 0;
    size_t i = 0;
    // Stops after four words, so anything behind them on the line is free text.
    while (i < length && count < 4) {
      while (i < length && (line[i] == ' ' || line[i] == '\t')) ++i;
      if (i >= length) break;
      size_t start = i;
      while (i < length && line[i] != ' ' && line[i] != '\t') ++i;
      tokens[count] = line + start;
      lengths[count] = i - start;
      ++count;
    }
    uint8_t source = count >= 2 ? hexByte(tokens[1], lengths[1]) : 0;
    uint8_t host = count >= 4 ? hexByte(tokens[3], lengths[3]) : 0;
    // 0 stands for a missing or unreadable word, so a short line changes nothing and no byte can
    // be mapped to 0.
    if (host != 0) map[source] = host;
  }
}

// Indexed by the byte to translate, sixteen entries to a row. translateTableFor copies it whole,
// so it must keep its 256 entries.
const uint8_t kBuiltInEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0xCF, 0x09, 0xD3, 0x7F, 0xD4, 0xD5, 0xC3, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x02, 0x13, 0xC7, 0xB4, 0x08, 0xC9, 0x18, 0x19, 0xCC, 0xCD, 0x83, 0x1D, 0xD2, 0x1F,
    0x81, 0x82, 0x1C, 0x84, 0x86, 0x0A, 0x17, 0x1B, 0x89, 0x91, 0x92, 0x95, 0xA2, 0x05, 0x06, 0x07,
    0xE0, 0xEE, 0x16, 0xE5, 0xD0, 0x1E, 0xEA, 0x04, 0x8A, 0xF6, 0xC6, 0xC2, 0x14, 0x15, 0xC1, 0x1A,
    0x20, 0xA6, 0xE1, 0x80, 0xEB, 0x90, 0x9F, 0xE2, 0xAB, 0x8B, 0x9B, 0x2E, 0x3C, 0x28, 0x2B, 0x7C,
    0x26, 0xA9, 0xAA, 0x9C, 0xDB, 0xA5, 0x99, 0xE3, 0xA8, 0x9E, 0x21, 0x24, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xDF, 0xDC, 0x9A, 0xDD, 0xDE, 0x98, 0x9D, 0xAC, 0xBA, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xD7, 0x88, 0x94, 0xB0, 0xB1, 0xB2, 0xFC, 0xD6, 0xFB, 0x60, 0x3A, 0x23, 0x40, 0x27, 0x3D, 0x22,
    0xF8, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x96, 0xA4, 0xF3, 0xAF, 0xAE, 0xC5,
    0x8C, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0x97, 0x87, 0xCE, 0x93, 0xF1, 0xFE,
    0xC8, 0x7E, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xEF, 0xC0, 0xDA, 0x5B, 0xF2, 0xF9,
    0xB5, 0xB6, 0xFD, 0xB7, 0xB8, 0xB9, 0xE6, 0xBB, 0xBC, 0xBD, 0x8D, 0xD9, 0xBF, 0x5D, 0xD8, 0xC4,
    0x7B, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xCB, 0xCA, 0xBE, 0xE8, 0xEC, 0xED,
    0x7D, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xA1, 0xAD, 0xF5, 0xF4, 0xA3, 0x8F,
    0x5C, 0xE7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xA0, 0x85, 0x8E, 0xE9, 0xE4, 0xD1,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xF7, 0xF0, 0xFA, 0xA7, 0xFF,
};

}  // namespace ostrell::linefmt

using namespace ostrell::linefmt;

// Answers 1 with the formatter in *out, or 0 with *out null. The read and table callbacks are
// required, the message callback is optional. The double-byte table and the services are kept as
// pointers, so they must outlive the formatter.
int QvrLine_Create(QvrLineFormatter** out, QvrLineReadProc read, QvrLineTableProc table,
                   QvrLineMessageProc message, const uint16_t* dbcsTable, uint16_t dbcsTableSize,
                   int32_t localeKind, int32_t hostCodePage, uint8_t useConverter,
                   UconvServices* services) {
  if (out == nullptr) return 0;
  *out = nullptr;
  if (read == nullptr || table == nullptr) return 0;
  std::unique_ptr<QvrLineFormatter> f(new (std::nothrow) QvrLineFormatter);
  if (!f) return 0;
  f->dbcsTable = dbcsTable;
  f->dbcsTableSize = dbcsTable != nullptr ? dbcsTableSize : 0;
  f->hostCodePage = hostCodePage;
  f->readProc = read;
  f->tableProc = table;
  f->messageProc = message;
  f->localeKind = localeKind;
  f->useConverter = useConverter;
  f->services = services;
  f->docListMutex = QvrOs_CreateMutex();
  f->mapListMutex = QvrOs_CreateMutex();
  // One of the two may have been made, so both are given back by hand before f deletes the
  // formatter.
  if (f->docListMutex == nullptr || f->mapListMutex == nullptr) {
    QvrOs_DestroyMutex(f->docListMutex);
    QvrOs_DestroyMutex(f->mapListMutex);
    return 0;
  }
  *out = f.release();
  return 1;
}

// Documents go first, because closing one locks docListMutex and writes to the formatter. Each
// close moves firstDoc on, which ends the loop.
void QvrLine_Free(QvrLineFormatter* formatter) {
  if (formatter == nullptr) return;
  while (formatter->firstDoc != nullptr) QvrLine_CloseDoc(formatter->firstDoc);
  QvrOs_DestroyMutex(formatter->docListMutex);
  QvrOs_DestroyMutex(formatter->mapListMutex);
  std::unique_ptr<QvrLineFormatter> owned(formatter);
}

// The document keeps the description's address, so the caller must leave it in place until the
// document is closed. The finished document belongs to the formatter's list until QvrLine_CloseDoc
// or QvrLine_Free deletes it.
QvrLineDoc* QvrLine_OpenDoc(QvrLineFormatter* formatter, QvrOpenDoc* description, int32_t pageLimit) {
  if (formatter == nullptr || description == nullptr) return nullptr;
  std::unique_ptr<QvrLineDoc> doc(new (std::nothrow) QvrLineDoc);
  if (!doc) return nullptr;
  try {
    QvrLineDoc& d = *doc;
    d.formatter = formatter;
    d.description = description;
    const char cc = description->carriageControl;
    // Columns taken by control bytes ahead of the text: carriage control 'A' with trc gives 2,
    // neither gives 0.
    d.baseColumns = (cc == 'A' || cc == 'M') ? 1 : 0;
    if (description->trc) d.baseColumns += 1;
    const int32_t codePage = static_cast<int32_t>(description->codePage);
    d.codePage = codePage;

    if (formatter->useConverter) {
      UconvConverter* cv = nullptr;
      // A failure here does not end the open: it is reported, and the document falls back to a
      // translate table below.
      UconvRc rc = Uconv_Open(formatter->services, codePage, formatter->hostCodePage, &cv);
      if (rc == UCONV_OK) {
        d.converter = cv;
        d.converterKeepsAscii = keepsAscii(cv, codePage, formatter->hostCodePage) ? 1 : 0;
      } else if (formatter->messageProc != nullptr) {
        formatter->messageProc(description, rc);
      }
    }
    d.ebcdic = Uconv_IsEbcdicCcsid(codePage) ? 1 : 0;
    d.multiByte = Uconv_IsSingleByteCcsid(codePage) ? 0 : 1;

    if (d.converter == nullptr) {
      // The table of a mixed code page is that of its single-byte part; the
      // caller's record keeps its own code page.
      if (const MixedCodePage* m = mixedCodePage(codePage)) {
        d.dbcsKind = 'C';
        // For 930 the document works with 290 and kind 'C', while ebcdic and multiByte above were
        // still taken from 930.
        d.codePage = m->singleByte;
      } else {
        d.dbcsKind = isDoubleBytePart(codePage) ? 'D' : 'S';
      }
      // Guards the table list shared by all documents; the block ends before cutPages, so the lock
      // is not held while pages are cut.
      MutexLock lock(formatter->mapListMutex);
      d.translateTable = translateTableFor(*formatter, d.codePage);
    }

    cutPages(d, pageLimit);
    QvrLine_UpdateWidths(&d);

    // The document is linked last, when its pages and widths are ready, so a failure before this
    // point has nothing to unlink.
    MutexLock lock(formatter->docListMutex);
    d.previous = formatter->lastDoc;
    if (formatter->lastDoc != nullptr) formatter->lastDoc->next = &d;
    else formatter->firstDoc = &d;
    formatter->lastDoc = &d;
    ++formatter->openDocuments;
    return doc.release();
  } catch (const std::bad_alloc&) {
    Uconv_Close(doc->converter);
    return nullptr;
  }
}

void QvrLine_CloseDoc(QvrLineDoc* doc) {
  if (doc == nullptr) return;
  // Deletes the document on leaving the function, after the list lock is released and the
  // converter closed.
  std::unique_ptr<QvrLineDoc> owned(doc);
  if (QvrLineFormatter* f = doc->formatter) {
    MutexLock lock(f->docListMutex);
    // With A, B and C in the list, closing B joins A and C; closing the only document leaves
    // firstDoc and lastDoc null.
    if (doc->previous != nullptr) doc->previous->next = doc->next;
    else if (f->firstDoc == doc) f->firstDoc = doc->next;
    if (doc->next != nullptr) doc->next->previous = doc->previous;
    else if (f->lastDoc == doc) f->lastDoc = doc->previous;
    --f->openDocuments;
  }
  if (doc->converter != nullptr) Uconv_Close(doc->converter);
}

// Takes effect after the open, when cutPages has already run; a null document is ignored, as in
// QvrLine_SetTextHook.
void QvrLine_SetPadLines(QvrLineDoc* doc, uint8_t flag) {
  if (doc != nullptr) doc->padLines = flag;
}

void QvrLine_SetTextHook(QvrLineDoc* doc, QvrLineTextHook hook) {
  if (doc != nullptr) doc->textHook = hook;
}
