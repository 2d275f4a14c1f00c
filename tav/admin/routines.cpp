// The routines the administration client's windows share.
#include "tav/admin/routines.h"

#include <wx/app.h>
#include <wx/bookctrl.h>
#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/evtloop.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/window.h>

#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include <locale.h>

#include "platform/ui/message_box.h"
#include "platform/ui/resources.h"
#include "tav/admin/admin_ids.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/os/qvros.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/text.h"

namespace {

// The three colour bytes are equal, so the default reads the same in RGB and BGR order.
// AdmSetDialogBackground replaces it for later readers.
uint32_t gDialogBackground = 0xC0C0C0;

// The number of bytes of the character that starts at p: a byte below 0x80
// is one; a multi-byte character of the locale's character set covers all
// its bytes (UTF-8 has no double-byte characters, but its longer ones are
// stepped over whole, as a double-byte character was).
size_t charLength(const char* p) {
  // Callers advance by this result, so it must be at least 1 and must not carry them over the
  // terminator.
  const auto lead = static_cast<unsigned char>(*p);
  if (lead < 0x80) return 1;
  // The second byte is tested because a lead byte at the end of the text would otherwise take the
  // terminator with it.
  if (QvrOs_IsDbcsLeadByte(lead) && p[1] != '\0') return 2;
  mbstate_t state{};
  size_t n = mbrlen(p, MB_CUR_MAX, &state);
  // An invalid or incomplete sequence counts as one byte, which keeps the callers' loops moving
  // through damaged text.
  if (n == static_cast<size_t>(-1) || n == static_cast<size_t>(-2) || n == 0) return 1;
  return n;
}

// A high byte that begins no valid character is not multi-byte here, so the callers put it through
// their single-byte tests.
bool isMultiByte(const char* p) { return static_cast<unsigned char>(*p) >= 0x80 && charLength(p) > 1; }

// The text copied into the work buffer of a parser, cut of blanks at both
// ends; nothing when it does not fit the buffer.
bool workText(const char* text, size_t capacity, std::string& out) {
  // The length is measured before the blanks come off, so they count toward the capacity. A text
  // of exactly `capacity` bytes still fits.
  if (std::strlen(text) > capacity) return false;
  out = AdmStripChar(text, 3, ' ');
  return true;
}

locale_t cLocale() {
  // Created on the first call and kept for the life of the program, so callers must not free it.
  static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return c;
}

int tableA(int category) {
  // The categories between the two bounds and the texts behind them must both be numbered without
  // gaps, because the text number is found by addition.
  if (category >= kAdmUsers && category <= kAdmPrinters) return adm_ids::kTextFailedByCategory.first + category;
  if (category == kAdmDistribDefs || category == kAdmDistribGroups) return adm_ids::kTextDistribFailed;
  return adm_ids::kTextUnknownFailure;
}

int tableB(int category) {
  // The first entry of the table stands before category 0's.
  if (category >= kAdmUsers && category <= kAdmPrinters) return adm_ids::kTextCancelledByCategory.first + 1 + category;
  if (category == kAdmDistribDefs || category == kAdmDistribGroups) return adm_ids::kTextDistribCancelled;
  return adm_ids::kTextUnknownFailure;
}

QvrSession* hookedSelectedSession() {
  // The tree's functions are hooks that may not be installed. Without one there is no selected
  // session, and the callers handle null.
  return AdmTree().selectedSession != nullptr ? AdmTree().selectedSession() : nullptr;
}

void hookedLogoffSelected() {
  // Without the hook nobody is logged off and the caller goes on as usual.
  if (AdmTree().logoffSelected != nullptr) AdmTree().logoffSelected();
}

std::string serverNameOf(const QvrSession* s) {
  if (s == nullptr) return {};
  // The length is bounded by the array because a name that fills it has no terminator.
  return std::string(s->serverName, strnlen(s->serverName, sizeof s->serverName));
}

int showWithName(int textId, const char* name) {
  // A missing or empty name shows the text without an insert instead of with an empty one.
  if (name != nullptr && *name != '\0') return AdmShowError(textId, {GuiArgText(name)});
  return AdmShowError(textId);
}

std::string& textBuffer() {
  static std::string buffer;
  return buffer;
}

}  // namespace

// Handed out by reference, so callers both read and set the category here. The message routines
// choose their category texts by it, so it must be current before a result is checked.
int& AdmCurrentCategory() {
  static int category = kAdmNoCategory;
  return category;
}

// One shared set of hooks: what one window installs here is used by every routine in this file
// that asks for the selection or logs off.
AdmTreeAccess& AdmTree() {
  static AdmTreeAccess access;
  return access;
}

// ---- Text and values -------------------------------------------------------------

int AdmIsBlank(const char* text) {
  // An empty text is not blank by this test: "" gives 0 and "  " gives 1. Tabs and other white
  // space count as characters.
  if (text == nullptr || *text == '\0') return 0;
  for (const char* p = text; *p != '\0'; ++p)
    if (*p != ' ') return 0;
  return 1;
}

bool AdmSameIgnoringCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many bytes from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return QvrOs_CharToLower(x) == QvrOs_CharToLower(y);
         });
}

// Mode 0 strips the start, 1 the end, 3 both, and 2 removes the character everywhere outside
// single quotes. Another mode returns the text unchanged.
std::string AdmStripChar(std::string_view text, int mode, char c) {
  std::string s(text);
  switch (mode) {
    case 0:
      // A text made only of the character has no first other one, so it is erased whole.
      s.erase(0, s.find_first_not_of(c) == std::string::npos ? s.size() : s.find_first_not_of(c));
      break;
    case 1: {
      size_t last = s.find_last_not_of(c);
      s.erase(last == std::string::npos ? 0 : last + 1);
      break;
    }
    case 3:
      s = AdmStripChar(AdmStripChar(s, 0, c), 1, c);
      break;
    case 2: {
      std::string out;
      bool quoted = false;
      for (char ch : s) {
        // The quotes themselves are kept, and what stands between them is untouched: "a b 'c d' e"
        // stripped of blanks gives "ab'c d'e". A quote that is not closed protects the rest of the
        // text.
        if (ch == '\'') quoted = !quoted;
        if (!quoted && ch != '\'' && ch == c) continue;
        out += ch;
      }
      s = std::move(out);
      break;
    }
    default:
      break;
  }
  return s;
}

void AdmStripChar(char* text, int mode, char c) {
  if (text == nullptr) return;
  // The result is built in a separate string and then copied back with its terminator, so the
  // source is not overwritten while it is read.
  std::string s = AdmStripChar(std::string_view(text), mode, c);
  // Stripping never lengthens the text.
  std::memcpy(text, s.c_str(), s.size() + 1);
}

// The reverse of AdmBlankToDel, working in place. The pair restores a text only if it held no 0x7F
// of its own, since that byte comes back as a blank too.
void AdmDelToBlank(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p)
    if (*p == '\x7F') *p = ' ';
}

void AdmBlankToDel(char* text) {
  for (char* p = text; p != nullptr && *p != '\0'; ++p)
    if (*p == ' ') *p = '\x7F';
}

namespace {

// The shared frame of the number parsers: 0 for a good or empty text, 1 for a failure. Empty input
// gives the default with 0; input over the capacity gives the default with 1.
template <class T, class Convert>
int parseNumber(const char* text, T* out, T def, size_t capacity, Convert convert) {
  if (out == nullptr) return 1;
  if (text == nullptr || *text == '\0') {
    *out = def;
    return 0;
  }
  std::string work;
  if (!workText(text, capacity, work)) {
    *out = def;
    return 1;
  }
  char* end = nullptr;
  *out = convert(work.c_str(), &end);
  // Any character left after the number is an error, but the part that was read stays in *out:
  // "12x" returns 1 with 12 stored. Callers must go by the return value and not by *out.
  return end != nullptr && *end != '\0' ? 1 : 0;
}

int32_t toLong(const char* s, char** end) {
  // The 64-bit conversion leaves room to see a 32-bit overflow before narrowing: "3000000000"
  // becomes 2147483647. `end` still points behind the digits, so such a text is not an error to
  // parseNumber.
  long long v = std::strtoll(s, end, 10);
  // A 32-bit conversion saturates at the ends of its range.
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

}  // namespace

int AdmParseLong(const char* text, int32_t* out, int32_t def) {
  return parseNumber<int32_t>(text, out, def, kAdmLongBuffer, toLong);
}

int AdmParseShort(const char* text, int32_t* out, int32_t def) {
  int rc = parseNumber<int32_t>(text, out, def, kAdmShortBuffer, toLong);
  // The range is checked only after a clean parse, and the value is left as read: "40000" returns
  // 1 with 40000 in *out. A null `out` has already given 1.
  if (rc == 0 && out != nullptr && (*out > 32767 || *out < -32768)) return 1;
  return rc;
}

int AdmParseInt64(const char* text, int64_t* out, int64_t def) {
  // The lambda fixes base 10, so a leading 0 has no special meaning.
  return parseNumber<int64_t>(text, out, def, kAdmInt64Buffer,
                              [](const char* s, char** end) { return QvrOs_StrToI64(s, end, 10); });
}

// With the C locale "1.5" is read whole even where the user's locale has a decimal comma. "1,5"
// stops at the comma and returns 1 with 1 stored.
int AdmParseDouble(const char* text, double* out, double def) {
  // The decimal point is the program's own, whatever the user's locale.
  return parseNumber<double>(text, out, def, kAdmDoubleBuffer,
                             [](const char* s, char** end) { return strtod_l(s, end, cLocale()); });
}

// ---- Search operators ---------------------------------------------------------------

int AdmCompareOp(const char* text, const char* pattern, int op) {
  // A missing text or pattern matches nothing, not even under the "not equal" and "does not
  // contain" operators.
  if (text == nullptr || pattern == nullptr) return 0;
  switch (op) {
    case 0: return QvrOs_StrCmp(text, pattern) == 0;
    case 1: return QvrOs_StrCmp(text, pattern) > 0;
    case 2: return QvrOs_StrCmp(text, pattern) >= 0;
    case 3: return QvrOs_StrCmp(text, pattern) < 0;
    case 5: return QvrOs_StrCmp(text, pattern) <= 0;
    case 6: return QvrOs_StrCmp(text, pattern) != 0;
    case 4:
      // For operator 4 a leading "%" means anywhere in the text, and without it the pattern must
      // stand at the start: "%ab" finds "cab", "ab" does not. "%" alone matches every text, as the
      // rest of it is empty.
      if (pattern[0] == '%') return std::strstr(text, pattern + 1) != nullptr;
      return std::strncmp(text, pattern, std::strlen(pattern)) == 0;
    // The counterpart of a contains search, true when the pattern occurs nowhere. It compares
    // bytes, so case matters.
    case 7: return std::strstr(text, pattern) == nullptr;
    default: return 0;
  }
}

// ---- Names ---------------------------------------------------------------------------

const char* const AdmReservedWords[] = {
    // First SQL keyword list.
    "ADD", "ALL", "ALTER", "AND", "ANY", "AS", "ASC", "AVG", "BETWEEN", "BIND", "BINDADD", "BIT", "BY",
    "CASCADE", "CHAR", "CHARACTER", "COLUMN", "COMMENT", "COMMIT", "CONNECT", "CONSTRAINT", "CONTROL",
    "COUNT", "CREATE", "CREATETAB", "CURRENT", "CURSOR", "DATA", "DATABASE", "DATE", "DBADM", "DEC",
    "DECIMAL", "DELETE", "DESC", "DISTINCT", "DOUBLE", "DROP", "EXCEPT", "EXCLUSIVE", "EXECUTE", "EXISTS",
    "FETCH", "FLOAT", "FOR", "FOREIGN", "FROM", "GRANT", "GRAPHIC", "GROUP", "HAVING", "IN", "INDEX",
    "INSERT", "INT", "INTEGER", "INTERSECT", "INTO", "IS", "KEY", "LIKE", "LOCK", "LONG", "MAX", "MIN",
    "MIXED", "MODE", "NOT", "NULL", "NUMERIC", "OF", "ON", "ONLY", "OPTION", "OR", "ORDER", "PACKAGE",
    "PRECISION", "PRIMARY", "PRIVILEGES", "PROGRAM", "PUBLIC", "REAL", "REFERENCES", "RESTRICT", "REVOKE",
    "ROLLBACK", "SBCS", "SELECT", "SET", "SHARE", "SMALLINT", "SOME", "SUM", "SYNONYM", "TABLE", "TIME",
    "TIMESTAMP", "TO", "TRANSLATE", "UNION", "UNIQUE", "UPDATE", "USER", "VALUES", "VARCHAR", "VARGRAPHIC",
    "VIEW", "WHERE", "WITH", "WORK",
    // Second SQL keyword list.
    "ACCESS", "ELSE", "MODIFY", "START", "ADD", "EXCLUSIVE", "NOAUDIT", "SELECT", "ALL", "EXISTS",
    "NOCOMPRESS", "SESSION", "ALTER", "FILE", "NOT", "SET", "AND", "FLOAT", "NOTFOUND", "SHARE", "ANY", "FOR",
    "NOWAIT", "SIZE", "ARRAYLEN", "FROM", "NULL", "SMALLINT", "AS", "GRANT", "NUMBER", "SQLBUF", "ASC",
    "GROUP", "OF", "SUCCESSFUL", "AUDIT", "HAVING", "OFFLINE", "SYNONYM", "BETWEEN", "IDENTIFIED", "ON",
    "SYSDATE", "BY", "IMMEDIATE", "ONLINE", "TABLE", "CHAR", "IN", "OPTION", "THEN", "CHECK", "INCREMENT",
    "OR", "TO", "CLUSTER", "INDEX", "ORDER", "TRIGGER", "COLUMN", "INITIAL", "PCTFREE", "UID", "COMMENT",
    "INSERT", "PRIOR", "UNION", "COMPRESS", "INTEGER", "PRIVILEGES", "UNIQUE", "CONNECT", "INTERSECT",
    "PUBLIC", "UPDATE", "CREATE", "INTO", "RAW", "USER", "CURRENT", "IS", "RENAME", "VALIDATE", "DATE",
    "LEVEL", "RESOURCE", "VALUES", "DECIMAL", "LIKE", "REVOKE", "VARCHAR", "DEFAULT", "LOCK", "ROW",
    "VARCHAR2", "DELETE", "LONG", "ROWID", "VIEW", "DESC", "MAXEXTENTS", "ROWLABEL", "WHENEVER", "DISTINCT",
    "MINUS", "ROWNUM", "WHERE", "DROP", "MODE", "ROWS", "WITH",
    // The archive's own column names.
    "DOC_NAME", "DOC_OFF", "DOC_LEN", "COMP_OFF", "COMP_LEN", "ANNOT", "COMP_TYPE", "RESOURCE", "PRI_NID",
    "SEC_NID",
};
// Taken from the array, so it follows when words are added. Words that stand in more than one list
// do no harm, since the lookup only asks whether a name occurs.
const size_t AdmReservedWordCount = sizeof AdmReservedWords / sizeof AdmReservedWords[0];

int AdmIsValidDbFieldName(const char* name) {
  if (name == nullptr || *name == '\0') return 0;
  const char* p = name;
  // The first character has stricter rules than the rest: a letter or a multi-byte character. "_A"
  // and "1A" are refused here, while "A_1" passes.
  if (isMultiByte(p)) {
    p += charLength(p);
  } else if (QvrOs_IsAlpha(static_cast<unsigned char>(*p))) {
    ++p;
  } else {
    return 0;
  }
  while (*p != '\0') {
    // Multi-byte characters are accepted and stepped over whole, so that their later bytes are not
    // judged as characters of their own.
    if (isMultiByte(p)) {
      p += charLength(p);
      continue;
    }
    const auto c = static_cast<unsigned char>(*p);
    if (!QvrOs_IsAlpha(c) && !QvrOs_IsDigit(c) && c != '#' && c != '$' && c != '@' && c != '_') return 0;
    ++p;
  }
  // The whole name is compared without regard to case, so "Date" is refused and "DATE1" is
  // allowed. The length of the name is not tested here.
  for (size_t i = 0; i < AdmReservedWordCount; ++i)
    if (QvrOs_StrICmp(name, AdmReservedWords[i]) == 0) return 0;
  return 1;
}

int AdmHasNoSpecialChars(const char* text, int kind) {
  if (text == nullptr) return 1;
  for (const char* p = text; *p != '\0';) {
    // The second byte of a double-byte character can have the value of "[", "]" or "_", so the
    // whole character is passed over before the tests.
    if (isMultiByte(p)) {
      p += charLength(p);
      continue;
    }
    const char c = *p++;
    // strchr also finds the terminator of its list, so c must not be 0; the loop condition sees to
    // that.
    if (std::strchr("\"[]%_'", c) != nullptr) return 0;
    // Only kinds 0 and 1 refuse "+" and "*" as well; under another kind "A+B" passes.
    if ((kind == 0 || kind == 1) && (c == '+' || c == '*')) return 0;
  }
  return 1;
}

int AdmTextFitsServer(QvrSession* session, const char* text, int32_t maximum) {
  int32_t length = 0;
  // The request's own result is not looked at: a length it could not measure counts as 0.
  QvrReq_GetServerTextLength(session, text != nullptr ? text : "", &length);
  // The limit is inclusive, and it is held against the length the request reports, which can
  // differ from the number of bytes held here.
  return length <= maximum ? 1 : 0;
}

int AdmTextFitsField(QvrSession* session, const char* text, int32_t maximum) {
  // The local byte count decides first and spares the request when the text is already too long.
  // `maximum` must not be negative, because the cast would make it huge and let everything through
  // to the request.
  if (text != nullptr && std::strlen(text) > static_cast<size_t>(maximum)) return 0;
  return AdmTextFitsServer(session, text, maximum);
}

std::string AdmCutText(std::string_view text, size_t maximum) {
  // Past this return text[maximum] lies inside the view, which the loop below depends on. With a
  // maximum in the middle of a three-byte character, that whole character is dropped.
  if (text.size() <= maximum) return std::string(text);
  size_t length = maximum;
  while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return std::string(text.substr(0, length));
}

int AdmFieldTypeIndex(char type, char qualifier) {
  switch (type) {
    case 'D': return 3;
    case 'N':
      if (qualifier == 'B') return 0;
      if (qualifier == 'D') return 5;
      if (qualifier == 'T') return 8;
      return -1;
    case 'I':
      if (qualifier == 'B') return 1;
      if (qualifier == 'D') return 5;
      if (qualifier == 'C') return 6;
      if (qualifier == 'Z') return 7;
      return -1;
    case 'B': return qualifier == 'B' ? 2 : -1;
    case 'S': return qualifier == 'B' ? 4 : -1;
    case 'G': return qualifier == 'B' ? 9 : -1;
    case 'R': return qualifier == 'B' ? 10 : -1;
    case 'T': return qualifier == 'B' ? 11 : -1;
    case 'A': return qualifier == 'B' ? 12 : -1;
    case 'C': return qualifier == 'B' ? 13 : -1;
    default: return -1;
  }
}

// ---- Id lists ----------------------------------------------------------------------------

std::string AdmBuildIdInList(const char* selection, int32_t id) {
  // Builds the condition from the id and, for a user, the ids of the groups the user belongs to.
  // Id 7 in groups 12 and 15 gives " IN( 7,12,15 )". With no selection there is no condition at
  // all.
  if (selection == nullptr || *selection == '\0') return {};
  std::string list = std::to_string(id) + ",";
  QvrHandle* handle = AdmTree().selectedHandle != nullptr ? AdmTree().selectedHandle() : nullptr;
  // A selection that starts with "+" gets its own id alone, as does one for which no handle is at
  // hand or no user has the id.
  if (selection[0] != '+' && handle != nullptr) {
    QvrUserEntry* user = QvrCs_FirstUser(handle);
    while (user != nullptr && QvrCs_GetUserUid(user) != id) user = QvrCs_NextUser(user);
    if (user != nullptr) {
      QvrResult result{};
      const std::string uid = std::to_string(id);
      // The user's groups have to be loaded before QvrCs_FirstUserGroup walks them.
      QvrCs_LoadUserGroups(&result, handle, user, uid.c_str());
      // A failed load gives kAdmBadInList instead of a shorter list, so callers must compare with
      // it before they use the text. A cancelled load counts as 0 and the list goes on with what
      // is there.
      if (AdmCheckCsResult(result) != 0) return kAdmBadInList;
      for (QvrUserGroupNode* g = QvrCs_FirstUserGroup(user); g != nullptr; g = QvrCs_NextUserGroup(g)) {
        // A membership is matched to the handle's groups by name to get its number. A name with no
        // match adds nothing, and the loop ends at the first match so that one membership gives
        // one number.
        for (QvrGroupEntry* e = QvrCs_FirstGroup(handle); e != nullptr; e = QvrCs_NextGroup(e)) {
          const char* name = QvrCs_GetGroupName(e);
          if (name != nullptr && std::strncmp(name, g->name, sizeof g->name) == 0) {
            list += std::to_string(QvrCs_GetGroupGid(e)) + ",";
            break;
          }
        }
      }
    }
  }
  // Each number was added with a comma behind it, the id included, so there is one to take off
  // even when no group was found.
  list.pop_back();
  return " IN( " + list + " )";
}

int AdmIdInList(const char* idText, const char* listText) {
  if (idText == nullptr || listText == nullptr) return 0;
  const size_t length = std::strlen(listText);
  // "IN (" before the members, ")" after them.
  if (length < 5) return 0;
  // Five characters are not members: the four in front and the closing one. "IN (3,12)" has nine,
  // which leaves the four of "3,12".
  std::string_view members(listText + 4, length - 5);
  while (true) {
    size_t comma = members.find(',');
    // Whole members are compared, so "12" is not found in "IN (112,120)". For the last member the
    // comma position is npos, and substr then takes all that is left.
    if (members.substr(0, comma) == idText) return 1;
    if (comma == std::string_view::npos) return 0;
    members.remove_prefix(comma + 1);
  }
}

// ---- Results to messages ---------------------------------------------------------------

int AdmCheckServerRc(QvrReqRc rc, const char* name, int messageFor5, int messageFor11, QvrSession* session) {
  // Success is the one result without a message. Each other code shows one message and returns 1,
  // so callers only have to stop and need not report again.
  if (rc == QVR_RC_OK) return 0;
  // The session serves the message texts below; without one from the caller the selected session
  // stands in, and that can be null too.
  QvrSession* s = session != nullptr ? session : hookedSelectedSession();
  const int category = AdmCurrentCategory();
  switch (rc) {
    case 1:
      AdmShowError(tableB(category));
      break;
    case 2:
    case 15: {
      // Both results end with a logoff of the selected session. The server's name is copied out
      // and the message shown first, while the session is still there to read from.
      const std::string server = serverNameOf(s);
      if (rc == 2)
        AdmShowError(adm_ids::kTextNoServer, {GuiArgText(server.c_str())});
      else
        AdmShowError(adm_ids::kTextTimedOut);
      hookedLogoffSelected();
      break;
    }
    case 3:
    case 6:
      AdmShowError(tableA(category));
      break;
    case 4: {
      // The slot is read as text here and shown as the insert; without a session or a slot the
      // insert is empty.
      const char* path = s != nullptr && s->info.transportSlot != nullptr
                             ? static_cast<const char*>(s->info.transportSlot)
                             : "";
      AdmShowError(adm_ids::kTextNoCommLibrary, {GuiArgText(path)});
      break;
    }
    case 5:
      // The texts for 5 and 11 come from the caller, since only it knows what kind of object the
      // name belongs to.
      showWithName(messageFor5, name);
      break;
    case 9:
      AdmShowError(adm_ids::kTextNoMemory);
      break;
    case 11:
      showWithName(messageFor11, name);
      break;
    case 13:
      AdmShowError(adm_ids::kTextNotAuthorised);
      break;
    case 14:
      AdmShowError(adm_ids::kTextReadBackDiffers);
      break;
    default:
      AdmShowError(adm_ids::kTextUnknownFailure);
      break;
  }
  return 1;
}

// Sorts reason codes by the message they need. A code added here changes what AdmCheckCsResult
// shows and returns; one not listed falls under kUnknown.
AdmCsErrorKind AdmCsErrorKindOf(int32_t reason) {
  switch (reason) {
    case 1:
      return AdmCsErrorKind::kNoMemory;
    case 4:
      return AdmCsErrorKind::kNoServer;
    case 7:
    case 9:
    case 37:
      return AdmCsErrorKind::kQuiet;
    case 8:
    case 10:
    case 13:
    case 17:
    case 18:
    case 21:
    case 85:
    case 86:
      return AdmCsErrorKind::kNotProcessed;
    default:
      return AdmCsErrorKind::kUnknown;
  }
}

// 0 lets the caller go on, and a cancelled request counts as that. 2 and 3 both mean stop; 3 is
// given only after a message, while 2 can also come back without one.
int AdmCheckCsResult(QvrResult result) {
  switch (result.severity) {
    case QVR_SEV_OK:
    case QVR_SEV_CANCELLED:
      return 0;
    case QVR_SEV_REFUSED:
      AdmShowError(adm_ids::kTextNotAuthorised);
      return 2;
    case QVR_SEV_TIMED_OUT:
      AdmShowError(adm_ids::kTextTimedOut);
      hookedLogoffSelected();
      return 2;
    case QVR_SEV_NO_CONVERT:
      // Nothing is shown for this severity, so a caller that wants the user to know has to say so
      // itself.
      return 2;
    case QVR_SEV_ERROR:
      switch (AdmCsErrorKindOf(result.reason)) {
        case AdmCsErrorKind::kNoMemory:
          AdmShowError(adm_ids::kTextNoMemory);
          return 3;
        case AdmCsErrorKind::kNoServer: {
          const std::string server = serverNameOf(hookedSelectedSession());
          AdmShowError(adm_ids::kTextNoServer, {GuiArgText(server.c_str())});
          hookedLogoffSelected();
          return 3;
        }
        case AdmCsErrorKind::kQuiet:
          // The reasons sorted as quiet stop the caller without a message.
          return 2;
        case AdmCsErrorKind::kNotProcessed:
          AdmShowError(tableA(AdmCurrentCategory()));
          return 3;
        case AdmCsErrorKind::kUnknown:
          AdmShowError(adm_ids::kTextUnknownFailure);
          return 3;
      }
      // Every kind above returns, so this is reached only by a value outside the enumeration.
      return 3;
    default:
      AdmShowError(adm_ids::kTextUnknownFailure);
      return 3;
  }
}

// ---- Messages ----------------------------------------------------------------------------

const char* AdmLoadText(int textId) {
  std::string& buffer = textBuffer();
  buffer = GuiLoadTextString(textId);
  // One byte is left for the terminator, so the text fits a caller's buffer of kAdmTextBufferSize.
  // The pointer returned is good until the next call, which reuses the same string.
  if (buffer.size() >= kAdmTextBufferSize) buffer.resize(GuiFitText(buffer, kAdmTextBufferSize - 1));
  return buffer.c_str();
}

int AdmShowError(int textId, std::initializer_list<GuiMsgArg> args) {
  // At most three inserts are passed on and further ones are dropped. The constant 1 lets a caller
  // show the message and return failure in one statement.
  std::vector<GuiMsgArg> list(args.begin(), args.begin() + std::min<size_t>(args.size(), 3));
  GuiMessageBox(textId, 2, list.data(), static_cast<int>(list.size()));
  return 1;  // the box has OK alone
}

// One static buffer for the whole program. AdmFormatMessage works in it, so what a caller keeps
// here does not outlast a call to that function.
char* AdmWorkBuffer() {
  static char work[kAdmWorkBufferSize];
  return work;
}

const char* AdmFormatMessage(int textId, std::initializer_list<GuiMsgArg> args) {
  // The result is overwritten by the next call, so two results needed together have to be copied;
  // used in one expression, both would point to the same text.
  static char out[kAdmTextBufferSize];
  std::vector<GuiMsgArg> list(args.begin(), args.begin() + std::min<size_t>(args.size(), 4));
  GuiFormatMessage(textId, 2, list.data(), static_cast<int>(list.size()), AdmWorkBuffer(), kAdmWorkBufferSize, out,
                   kAdmTextBufferSize);
  return out;
}

int AdmAskYesNo(int textId, std::initializer_list<GuiMsgArg> args, bool defaultSecond) {
  std::vector<GuiMsgArg> list(args.begin(), args.begin() + std::min<size_t>(args.size(), 2));
  // 6 is the answer for Yes, and every other answer gives 0. Up to two inserts are used.
  return GuiAskQuestion(textId, 2, list.data(), static_cast<int>(list.size()), defaultSecond) == 6 ? 1 : 0;
}

void AdmShowFieldError(wxWindow* window, int textId, GuiMsgArg insert, int controlId) {
  AdmShowError(textId, {insert});
  if (window == nullptr) return;
  // The focus is set after the box has closed, because the box takes it while open. `controlId` is
  // looked up as given, whereas AdmShowFieldError2 first maps it through windowId.
  if (wxWindow* control = window->FindWindow(controlId)) control->SetFocus();
}

wxWindow* AdmShowFieldError2(wxWindow* window, int textId, const char* insert1, const char* insert3, int controlId) {
  // The focus is noted before the box takes it and returned, so that the caller can tell where the
  // user was.
  wxWindow* before = wxWindow::FindFocus();
  // The second insert is passed empty so that insert3 keeps the third place in the text.
  AdmShowError(textId, {GuiArgText(insert1 != nullptr ? insert1 : ""), GuiArgText(""),
                        GuiArgText(insert3 != nullptr ? insert3 : "")});
  if (window != nullptr) {
    if (wxWindow* control = window->FindWindow(ostrell::ui::windowId(controlId))) control->SetFocus();
  }
  return before;
}

// ---- Windows -------------------------------------------------------------------------------

void AdmSetMenuProductName(wxMenuBar* menus, const std::string& title) {
  if (menus == nullptr) return;
  GuiMsgArg arg = GuiArgText(title.c_str());
  auto brand = [&](size_t menu, int command) {
    // The menus are found by position, so the bar's order matters: Exit is looked for in the first
    // menu, the other two commands in the fourth. A bar with fewer menus, or a menu without the
    // command, is left alone.
    if (menu >= menus->GetMenuCount()) return;
    wxMenuItem* item = menus->GetMenu(menu)->FindItem(command);
    if (item == nullptr) return;
    std::string label = item->GetItemLabel().utf8_string();
    // The label serves as its own template. It is taken with its mnemonic and accelerator, so both
    // are still there when the filled label is set.
    item->SetItemLabel(wxString::FromUTF8(GuiFormatMessageText(label, 0, &arg, 1)));
  };
  brand(0, adm_ids::kCmdExit);
  brand(3, adm_ids::kCmdHelpTopics);
  brand(3, adm_ids::kCmdAbout);
}

void AdmSetDialogBackground(uint32_t colour) { gDialogBackground = colour; }
uint32_t AdmDialogBackground() { return gDialogBackground; }

// ---- List boxes ---------------------------------------------------------------------------

namespace {

// A GTK list box scrolls across by itself when its rows are wider than it
// is; the extent is kept here for the windows that size themselves by it.
std::map<wxListBox*, int>& listExtents() {
  static std::map<wxListBox*, int> extents;
  return extents;
}

void setExtent(wxListBox* list, int extent) {
  auto [it, added] = listExtents().insert_or_assign(list, extent);
  // Only the first entry for a list binds the handler, so later changes of the extent do not pile
  // up more of them. Without it the map would keep the address of a destroyed list, and a new list
  // at that address would inherit its extent.
  if (added) list->Bind(wxEVT_DESTROY, [list](wxWindowDestroyEvent& event) {
    // Destroy events of child windows travel up to their parents, so the entry goes only when the
    // list itself is destroyed.
    if (event.GetEventObject() == list) listExtents().erase(list);
    event.Skip();
  });
}

int textWidth(wxDC& dc, const char* text) {
  // Text beyond kAdmListBoxItemMax bytes is not measured, so one very long row cannot widen the
  // extent without end.
  size_t length = strnlen(text, kAdmListBoxItemMax);
  // A cut inside a character would make the whole text unreadable.
  if (text[length] != '\0')
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return dc.GetTextExtent(wxString::FromUTF8(text, length)).GetWidth();
}

}  // namespace

void AdmListBoxFitText(wxListBox* list, int* widest, const char* text, wxDC& dc, int margin) {
  if (list == nullptr || widest == nullptr || text == nullptr) return;
  const int width = textWidth(dc, text) + margin;
  // The extent only grows here, which suits adding rows one by one: with 100 so far, a text of 120
  // and margin 10 make it 130. After a row is removed, AdmListBoxFitAll has to measure again.
  if (width <= *widest) return;
  *widest = width;
  setExtent(list, width);
}

void AdmListBoxFitAll(wxListBox* list, int* widest, wxDC& dc, int margin) {
  if (list == nullptr || widest == nullptr) return;
  // An empty list gets extent 0 without the margin, so that the next AdmListBoxFitText starts
  // afresh.
  if (list->IsEmpty()) {
    list->Clear();
    setExtent(list, 0);
    *widest = 0;
    return;
  }
  int most = 0;
  for (unsigned i = 0; i < list->GetCount(); ++i) {
    const std::string item = list->GetString(i).utf8_string();
    most = std::max(most, textWidth(dc, item.c_str()));
  }
  *widest = most + margin;
  setExtent(list, *widest);
}

void AdmListBoxFitText(wxListBox* list, int* widest, const char* text, int margin) {
  if (list == nullptr) return;
  wxClientDC dc(list);
  // The context must use the list's own font, or the widths would not match the rows on screen. A
  // caller with many texts can make one context and use the other overload.
  dc.SetFont(list->GetFont());
  AdmListBoxFitText(list, widest, text, dc, margin);
}

void AdmListBoxFitAll(wxListBox* list, int* widest, int margin) {
  if (list == nullptr) return;
  wxClientDC dc(list);
  dc.SetFont(list->GetFont());
  AdmListBoxFitAll(list, widest, dc, margin);
}

int AdmListBoxExtent(wxListBox* list) {
  auto it = listExtents().find(list);
  // A list that has not been measured answers 0, the same as an empty one.
  return it != listExtents().end() ? it->second : 0;
}

void AdmFitSheetToTabs(wxWindow* sheet) {
  if (sheet == nullptr) return;
  for (wxWindow* child : sheet->GetChildren()) {
    auto* book = dynamic_cast<wxBookCtrlBase*>(child);
    // Only direct children that are book controls count; a book nested deeper is not found.
    if (book == nullptr) continue;
    int tabs = 0;
    for (size_t i = 0; i < book->GetPageCount(); ++i) tabs += book->GetTextExtent(book->GetPageText(i)).x + 34;
    // The tabs' width plus whatever the sheet has outside the book's client area. Tab texts of 50,
    // 60 and 70 give 180 + 3 * 34 = 282; with a sheet of 300 and a book of 280 the wanted width is
    // 282 + 20 + 16 = 318.
    const int wanted = tabs + (sheet->GetSize().x - book->GetClientSize().x) + 16;
    // The sheet is widened and not narrowed, and the -1 keeps its height.
    if (sheet->GetSize().x < wanted) sheet->SetSize(wanted, -1);
  }
}

namespace {

// Notes whether the event dispatched was a key the dialog handles itself.
class AdmDialogKeyFilter : public wxEventFilter {
 public:
  explicit AdmDialogKeyFilter(wxWindow* dialog) : dialog_(dialog) {}
  int FilterEvent(wxEvent& event) override {
    const wxEventType t = event.GetEventType();
    if (t == wxEVT_NAVIGATION_KEY || t == wxEVT_CHAR_HOOK) {
      // The event may come from a control deep inside the dialog, so the parents are followed
      // upward. Keys of other windows do not set the flag.
      for (auto* w = wxDynamicCast(event.GetEventObject(), wxWindow); w != nullptr; w = w->GetParent())
        if (w == dialog_) taken = true;
    }
    // The filter only watches: this value lets the event go on to its normal handlers.
    return Event_Skip;
  }
  bool taken = false;

 private:
  wxWindow* dialog_;
};

}  // namespace

int AdmYieldToDialog(wxWindow* dialog) {
  if (dialog == nullptr || wxTheApp == nullptr) return 0;
  // Display events go first, one per call. A result of -1 means none was waiting, and only then is
  // the application's own queue looked at.
  if (const int dispatched = AdmDispatchDisplayEvent(dialog); dispatched >= 0) return dispatched;
  // What the program posted to itself waits in the application's queue.
  if (wxTheApp->HasPendingEvents()) {
    // This runs the whole queue at once, so a single 1 can stand for several events.
    wxTheApp->ProcessPendingEvents();
    return 1;
  }
  return 0;
}

void AdmShowIconMissing() {
  ostrell::ui::MessageBoxRequest r;
  // The text is fixed in the code and not loaded by number, and only the caption comes from the
  // message routines.
  r.text = "Unable to load an icon resource.";
  r.caption = GuiMessageCaption();
  r.buttons = ostrell::ui::MessageButtons::Ok;
  ostrell::ui::showMessageBox(r);
}

int AdmDispatchDisplayEvent(wxWindow* dialog) {
  wxEventLoopBase* loop = wxEventLoopBase::GetActive();
  // Dispatch waits when nothing is there, so Pending is asked first to keep this call from
  // blocking. -1 tells the caller that nothing was dispatched, as distinct from 0 for a key the
  // dialog took.
  if (loop == nullptr || !loop->Pending()) return -1;
  AdmDialogKeyFilter filter(dialog);
  wxEvtHandler::AddFilter(&filter);
  loop->Dispatch();
  // The filter lives on this function's stack while wxWidgets holds its address, so it has to be
  // removed before the return. A handler that runs its own event loop inside Dispatch has its
  // events seen by the filter as well.
  wxEvtHandler::RemoveFilter(&filter);
  return filter.taken ? 0 : 1;
}
