// The result record: how a request-layer return code, with the kind of
// operation that ran, and how a user exit's refusal become the severity and
// reason the program shows.
#include <cstdint>
#include <cstring>

#include "tav/cs/api/qvrcs_private.h"

namespace ostrell::cs {
namespace {

// What the first insert of a result carries.
enum class Insert : uint8_t { None, ServerName, CommLibrary, ExitText };

// Return codes are matched as a set of bits: bit n for code n (0 to 16), and
// kOtherCodes for every code outside the request layer's own (a transport's
// connect failure comes back unchanged). Those are failures like 6.
constexpr uint32_t code(int rc) { return 1u << rc; }
// Bit 31 lies clear of bits 0 to 16, which code() gives the request layer's own codes, so the mark
// for a foreign code cannot be mistaken for a known one.
constexpr uint32_t kOtherCodes = 1u << 31;
// The rows at the end of the table share this set, so a transport's own code is reported by the
// operation that ran, just as the two failure codes are.
constexpr uint32_t kFailureCodes = code(QVR_RC_FAILURE) | code(QVR_RC_SERVER_FAILURE) | kOtherCodes;
constexpr uint32_t kAnyKind = UINT32_MAX;

// A row matches when its set holds the code's bit and the kind lies between kindLow and kindHigh,
// both included. A row for a single kind has to stand before the row that takes the same code for
// every kind: QVR_RC_NOT_AVAILABLE has such a pair, giving a warning for a retrieve and an error
// for the other kinds.
struct MappingRow {
  uint32_t codes;
  uint32_t kindLow;
  uint32_t kindHigh;
  uint32_t severity;
  uint32_t reason;
  Insert insert;
};

// The first row that matches the code and the kind gives the result.
constexpr MappingRow kMapping[] = {
    {code(QVR_RC_OK), 0, kAnyKind, QVR_SEV_OK, QVR_REASON_NONE, Insert::None},
    {code(QVR_RC_CANCELLED), 0, kAnyKind, QVR_SEV_CANCELLED, QVR_REASON_NONE, Insert::None},
    {code(QVR_RC_COMM_FAILURE), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_COMM_FAILURE, Insert::ServerName},
    {code(QVR_RC_ENCODING), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_ENCODING, Insert::None},
    {code(QVR_RC_NO_COMM_LIBRARY), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_COMM_LIBRARY, Insert::CommLibrary},
    {code(QVR_RC_SERVER_NOT_FOUND), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_NOT_FOUND, Insert::None},
    {code(QVR_RC_BUSY), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_BUSY, Insert::None},
    {code(QVR_RC_NO_MEMORY), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_NO_MEMORY, Insert::None},
    {code(QVR_RC_NOT_AVAILABLE), QVR_OP_RETRIEVE, QVR_OP_RETRIEVE, QVR_SEV_WARNING, QVR_REASON_DOC_NOT_AVAILABLE, Insert::None},
    {code(QVR_RC_NOT_AVAILABLE), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_NOT_AVAILABLE, Insert::None},
    {code(QVR_RC_NOT_FOUND), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_NOT_FOUND, Insert::None},
    {code(QVR_RC_PASSWORD_EXPIRED), 0, kAnyKind, QVR_SEV_ACTION_NEEDED, QVR_REASON_NONE, Insert::None},
    {code(QVR_RC_REFUSED), 0, kAnyKind, QVR_SEV_REFUSED, QVR_REASON_REFUSED, Insert::None},
    {code(QVR_RC_NOT_CONFIRMED), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_NOT_CONFIRMED, Insert::None},
    {code(QVR_RC_TIMED_OUT), 0, kAnyKind, QVR_SEV_TIMED_OUT, QVR_REASON_TIMED_OUT, Insert::None},
    {code(QVR_RC_LEVEL_NOT_SUPPORTED), 0, kAnyKind, QVR_SEV_ERROR, QVR_REASON_LEVEL_NOT_SUPPORTED, Insert::None},
    // Failures: the reason names the operation.
    {kFailureCodes, 0, 0, QVR_SEV_ERROR, QVR_REASON_NONE, Insert::None},
    {kFailureCodes, 1, 1, QVR_SEV_ERROR, QVR_REASON_LOGON_FAILED, Insert::None},
    {kFailureCodes, 2, 2, QVR_SEV_ERROR, QVR_REASON_SEGMENTS_FAILED, Insert::None},
    {kFailureCodes, 3, 7, QVR_SEV_ERROR, QVR_REASON_FOLDER_FAILED, Insert::None},
    {kFailureCodes, 8, 8, QVR_SEV_ERROR, QVR_REASON_RETRIEVE_FAILED, Insert::None},
    {kFailureCodes, 9, 9, QVR_SEV_ERROR, QVR_REASON_INDEX_UPDATE_FAILED, Insert::None},
    {kFailureCodes, 10, 10, QVR_SEV_ERROR, QVR_REASON_STORE_FAILED, Insert::None},
    {kFailureCodes, 11, 11, QVR_SEV_ERROR, QVR_REASON_DELETE_FAILED, Insert::None},
    {kFailureCodes, 12, 12, QVR_SEV_ERROR, QVR_REASON_NO_MEMORY, Insert::None},
    {kFailureCodes, 13, 13, QVR_SEV_ERROR, QVR_REASON_RESOURCES_FAILED, Insert::None},
    {kFailureCodes, 14, 14, QVR_SEV_ERROR, QVR_REASON_NOTES_FAILED, Insert::None},
    {kFailureCodes, 15, 15, QVR_SEV_ERROR, QVR_REASON_NOTE_SAVE_FAILED, Insert::None},
    {kFailureCodes, 16, 17, QVR_SEV_ERROR, QVR_REASON_NOTE_CHANGE_FAILED, Insert::None},
    {kFailureCodes, 18, 18, QVR_SEV_ERROR, QVR_REASON_NAMED_QUERIES_FAILED, Insert::None},
    {kFailureCodes, 19, 19, QVR_SEV_ERROR, QVR_REASON_NAMED_QUERY_UPDATE_FAILED, Insert::None},
    {kFailureCodes, 20, 20, QVR_SEV_ERROR, QVR_REASON_STORAGE_SET_FAILED, Insert::None},
    {kFailureCodes, 21, 21, QVR_SEV_ERROR, QVR_REASON_OP21_FAILED, Insert::None},
    {kFailureCodes, 22, 22, QVR_SEV_ERROR, QVR_REASON_OP22_FAILED, Insert::None},
    {kFailureCodes, 23, 26, QVR_SEV_ERROR, QVR_REASON_USER_FAILED, Insert::None},
    {kFailureCodes, 27, 27, QVR_SEV_ERROR, QVR_REASON_VIEW_SAVE_FAILED, Insert::None},
    {kFailureCodes, 28, 28, QVR_SEV_ERROR, QVR_REASON_PRINTERS_FAILED, Insert::None},
    {kFailureCodes, 29, 31, QVR_SEV_ERROR, QVR_REASON_PRINTER_ADMIN_FAILED, Insert::None},
    {kFailureCodes, 32, 32, QVR_SEV_ERROR, QVR_REASON_SERVER_PRINT_FAILED, Insert::None},
    {kFailureCodes, 33, 38, QVR_SEV_ERROR, QVR_REASON_GROUP_ADMIN_FAILED, Insert::None},
    {kFailureCodes, 39, 45, QVR_SEV_ERROR, QVR_REASON_ADMIN_FAILED, Insert::None},
    {kFailureCodes, 46, kAnyKind, QVR_SEV_ERROR, QVR_REASON_SEGMENTS_FAILED, Insert::None},
};

struct ExitRow {
  uint32_t exitRc;
  uint32_t severity;
  uint32_t reason;
  Insert insert;
};

// A refusal carries no operation kind, so the exit's answer alone picks the row. The answers
// listed here are distinct, so their order does not matter.
constexpr ExitRow kExitMapping[] = {
    {3, QVR_SEV_ERROR, QVR_REASON_COMM_FAILURE, Insert::ExitText},
    {4, QVR_SEV_TIMED_OUT, QVR_REASON_TIMED_OUT, Insert::None},
    {5, QVR_SEV_ERROR, QVR_REASON_NO_MEMORY, Insert::None},
    {6, QVR_SEV_REFUSED, QVR_REASON_REFUSED, Insert::None},
    {7, QVR_SEV_CANCELLED, QVR_REASON_NONE, Insert::None},
};
// Used when no row matches; its exitRc of 0 is a filler that is compared with nothing.
constexpr ExitRow kExitOther = {0, QVR_SEV_ERROR, QVR_REASON_EXIT_REFUSED, Insert::None};

// The range is tested before the shift because shifting by a negative number, or by 32 and more,
// is undefined. A code of -1 or 10061 therefore becomes kOtherCodes.
uint32_t codeBit(QvrReqRc rc) {
  return rc >= QVR_RC_OK && rc <= QVR_RC_LEVEL_NOT_SUPPORTED ? code(rc) : kOtherCodes;
}

// A result made without a handle keeps its inserts and text here, valid on
// the calling thread until its next such result.
struct DetachedBlock {
  QvrInsert inserts[QVR_INSERT_COUNT];
  char exitText[QVR_EXIT_TEXT_SIZE];
};
thread_local DetachedBlock t_detached;

QvrInsert* insertsOf(QvrHandle* handle) { return handle != nullptr ? handle->inserts : t_detached.inserts; }

// The insert holds the pointer, not a copy, so the text must outlive the result: it has to belong
// to the handle, to the thread's block or to a constant.
void setTextInsert(QvrInsert* inserts, const char* text) {
  inserts[0].value = reinterpret_cast<uintptr_t>(text);
  inserts[0].type = QVR_INSERT_TEXT;
}

// Copies at most size - 1 bytes, cut before a UTF-8 sequence that would not
// fit whole, so the program never shows half a character.
void copyExitText(char* to, size_t size, const char* from) {
  // With size 4 and the text "ab" followed by a two-byte character, n is 4 and is cut to 3. The
  // byte at 3 is a continuation byte, so n drops to 2, where the character begins, and "ab" is
  // copied.
  size_t n = strnlen(from, size);
  if (n >= size) {
    n = size - 1;
    while (n > 0 && (static_cast<unsigned char>(from[n]) & 0xC0) == 0x80) --n;
  }
  std::memcpy(to, from, n);
  to[n] = '\0';
}

}  // namespace
}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

// Turns a return code into a result by walking kMapping. The record starts as an error without a
// reason, which stands if no row matches. Its inserts belong to the handle, or to the calling
// thread when there is none, so a later result may overwrite them.
QvrResult QvrCs_MakeResult(QvrHandle* handle, QvrReqRc rc, QvrOpKind kind) {
  QvrResult result{QVR_SEV_ERROR, QVR_REASON_NONE, insertsOf(handle), 0,
                   handle != nullptr ? handle->session.serverMessage : nullptr};
  const uint32_t bit = codeBit(rc);
  for (const MappingRow& row : kMapping) {
    if ((row.codes & bit) == 0 || kind < row.kindLow || kind > row.kindHigh) continue;
    result.severity = row.severity;
    result.reason = row.reason;
    if (row.insert == Insert::ServerName) {
      // Without a handle there is no session to name a server, so the insert points to the empty
      // text instead of being left with an old value.
      setTextInsert(result.inserts, handle != nullptr ? handle->session.serverName : kEmpty);
    } else if (row.insert == Insert::CommLibrary) {
      setTextInsert(result.inserts, handle != nullptr ? handle->session.info.transportPath : kEmpty);
    }
    break;
  }
  return result;
}

// Turns an exit's refusal into a result. The server message stays null because the refusal came
// from the exit, not from a server.
QvrResult QvrCs_MakeExitResult(QvrHandle* handle, uint32_t exitRc, const char* text) {
  QvrResult result{QVR_SEV_ERROR, QVR_REASON_EXIT_REFUSED, insertsOf(handle), 0, nullptr};
  const ExitRow* chosen = &kExitOther;
  for (const ExitRow& row : kExitMapping) {
    if (row.exitRc == exitRc) chosen = &row;
  }
  result.severity = chosen->severity;
  result.reason = chosen->reason;
  if (chosen->insert == Insert::ExitText) {
    // The exit's text is copied because it need not outlive the call. The thread's own buffer
    // serves when there is no handle or the handle has no text buffer; both are used with the size
    // QVR_EXIT_TEXT_SIZE.
    char* buffer = handle != nullptr && handle->exitText != nullptr ? handle->exitText : t_detached.exitText;
    copyExitText(buffer, QVR_EXIT_TEXT_SIZE, text != nullptr ? text : kEmpty);
    setTextInsert(result.inserts, buffer);
  }
  return result;
}

}  // extern "C"
