// Fax cover texts the server proposes for a document, and printing or faxing
// documents on a server printer (documents of the search exit go to its
// print exit).
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tav/cs/api/handle_state.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/api/qvrcs_private.h"
#include "tav/cs/wire/qvrsysreq.h"

namespace ostrell::cs {
namespace {

// The cover texts in the order of the arguments, with the longest value
// each buffer takes.
struct CoverKey {
  // The name under which the server's option text holds this cover text.
  const char* key;
  size_t max;
};
// The index is the only link between a key and a caller's buffer: faxOptions reads kCoverKeys[i]
// into out[i]. A new or moved row needs the same change in the out arrays of both functions that
// call it, and the loops run to a fixed 8. Where a SIZE constant is used, one byte is taken off
// for the terminating zero.
constexpr CoverKey kCoverKeys[8] = {
    {"RAttn", QVR_FAX_ATTN_SIZE - 1},        {"RCompany", QVR_FAX_COMPANY_SIZE - 1},
    {"RFax", QVR_FAX_NUMBER_SIZE - 1},       {"SFrom", QVR_FAX_FROM_SIZE - 1},
    {"SCompany", QVR_FAX_SENDER_COMPANY_SIZE - 1}, {"SPhone", QVR_FAX_PHONE_SIZE - 1},
    {"SFax", QVR_FAX_SENDER_FAX_SIZE - 1},   {"SCoverPage", QVR_FAX_COVER_PAGE_MAX},
};

// Expects eight entries. A null entry is a text the caller did not ask for and is passed over.
void emptyAll(char* const* out) {
  for (int i = 0; i < 8; ++i) {
    if (out[i] != nullptr) out[i][0] = '\0';
  }
}

// Gets one option text from the server and picks the cover texts out of it by key. When the
// request fails the buffers keep what they held before, so callers have to look at the result
// before they use them.
QvrResult faxOptions(QvrHandle* h, QvrAppGroupInfo* group, QvrDocRecord* doc, char* const* out) {
  // The server is not asked about a document of the search exit: the texts come back empty and the
  // result is OK.
  if (isExitDocument(doc, nullptr)) {
    emptyAll(out);
    return QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_SERVER_PRINT);
  }
  char* options = nullptr;
  const QvrReqRc rc = QvrReq_GetFaxOptions(&h->session, group, doc, &options);
  if (rc == QVR_RC_OK) {
    for (int i = 0; i < 8; ++i) {
      if (out[i] == nullptr) continue;
      auto value = printopt::printOption(options, kCoverKeys[i].key);
      // An option absent from the text gives an empty string, so that old content of the buffer
      // cannot pass for an answer.
      copyCut(out[i], kCoverKeys[i].max, value ? std::string_view(*value) : std::string_view());
    }
  }
  // The option text is freed on success and on failure alike; free accepts the null that is left
  // when the request set nothing.
  std::free(options);
  return QvrCs_MakeResult(h, rc, QVR_OP_SERVER_PRINT);
}

// ---- The print list ----

struct PrintEntry {
  // The pointers are borrowed from the open document or the hit and have to stay valid until
  // printList returns.
  QvrAppGroupInfo* group;
  QvrAppInfo* app;
  QvrDocRecord* doc;
  bool exitDoc;
  // Read only when exitDoc is true, as the number handed to callPrintDocExit.
  uint32_t exitNumber;
};

// The caller's texts, borrowed for one call and filled by position, so the order here must match
// the initialisers in both print functions. A null text leaves its option out. The meaning of
// text1 and text2 depends on the printer: attention and company on a fax printer, from and to
// lines of the banner on others.
struct PrintTexts {
  const char* text1;
  const char* text2;
  const char* rFax;
  const char* sFrom;
  const char* sCompany;
  const char* sPhone;
  const char* sFax;
  const char* sCoverPage;
  const char* sSubject;
};

// The result points into text, so nothing is copied and text must outlive it. Null gives an empty
// view.
std::string_view cut(const char* text, size_t max) {
  if (text == nullptr) return {};
  std::string_view v(text);
  return v.substr(0, cutLength(v, max));
}

// The lines of a banner text: cut at each '\n' (a '\r' before it is
// dropped), a last line without line end included, at most six.
std::vector<std::string_view> bannerLines(const char* text) {
  std::vector<std::string_view> lines;
  if (text == nullptr) return lines;
  std::string_view rest(text);
  // Because an empty rest ends the loop, a final '\n' opens no further line: "A\r\n\nB" gives "A",
  // "" and "B", while "A\n" gives just "A".
  while (!rest.empty() && lines.size() < QVR_PRINT_BANNER_LINES) {
    const size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (nl != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    // An overlong line is shortened, not wrapped: the part cut off does not move to the next
    // banner line.
    lines.push_back(line.substr(0, cutLength(line, QVR_PRINT_TEXT_MAX)));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return lines;
}

// The print option text; false when it would not fit its room.
bool buildOptions(std::string& options, const QvrServerPrinter& printer, int32_t copies, const PrintTexts& t,
                  const QvrPageRange* pages) {
  printopt::setCopies(options, copies);
  if (printer.kind == QVR_PRINTER_FAX) {
    if (t.text1 != nullptr) printopt::setPrintOption(options, "RAttn", cut(t.text1, QVR_FAX_ATTN_SIZE - 1));
    if (t.text2 != nullptr) printopt::setPrintOption(options, "RCompany", cut(t.text2, QVR_FAX_COMPANY_SIZE - 1));
  } else {
    const auto from = bannerLines(t.text1);
    // Banner lines are numbered from 0, whereas the page ranges below are numbered from 1.
    for (size_t i = 0; i < from.size(); ++i) printopt::setFrom(options, static_cast<int>(i), from[i]);
    const auto to = bannerLines(t.text2);
    for (size_t i = 0; i < to.size(); ++i) printopt::setTo(options, static_cast<int>(i), to[i]);
  }
  const struct {
    const char* key;
    const char* value;
    size_t max;
  } texts[] = {
      {"RFax", t.rFax, QVR_FAX_NUMBER_SIZE - 1},
      {"SFrom", t.sFrom, QVR_FAX_FROM_SIZE - 1},
      {"SCompany", t.sCompany, QVR_FAX_SENDER_COMPANY_SIZE - 1},
      {"SPhone", t.sPhone, QVR_FAX_PHONE_SIZE - 1},
      {"SFax", t.sFax, QVR_FAX_SENDER_FAX_SIZE - 1},
      {"SCoverPage", t.sCoverPage, QVR_FAX_COVER_PAGE_MAX},
      {"SSubject", t.sSubject, QVR_PRINT_TEXT_MAX},
  };
  // These options do not depend on the printer's kind; a text that is not null is written for
  // printers other than fax as well.
  for (const auto& x : texts) {
    if (x.value != nullptr) printopt::setPrintOption(options, x.key, cut(x.value, x.max));
  }
  int n = 1;
  for (const QvrPageRange* r = pages; r != nullptr; r = r->next, ++n) {
    printopt::setPageRange(options, r->first, r->last, n);
    // A page list is never cut short: printing fewer pages than asked for
    // would pass for success.
    if (options.size() >= QVR_PRINT_OPTIONS_TEXT_SIZE) return false;
  }
  // Strictly smaller, which leaves a byte for the terminating zero. The test is needed again here
  // because the loop does not run without a page list.
  return options.size() < QVR_PRINT_OPTIONS_TEXT_SIZE;
}

// Where nextServerDoc stands in the list. It lives on printList's stack and reaches the callback
// through the session's cookie.
struct ServerDocs {
  const std::vector<PrintEntry>* list;
  size_t next = 0;
};

// Hands out one document per call and a null document at the end. Entries of the search exit are
// skipped: for a list of server, exit, server it gives entries 0 and 2, then null. The return
// value is 0 in both cases, so the null document is the only sign of the end.
int nextServerDoc(void* cookie, QvrAppGroupInfo** group, QvrAppInfo** app, QvrDocRecord** doc, uint32_t*) {
  auto* it = static_cast<ServerDocs*>(cookie);
  while (it->next < it->list->size() && (*it->list)[it->next].exitDoc) ++it->next;
  if (it->next == it->list->size()) {
    *doc = nullptr;
    return 0;
  }
  const PrintEntry& e = (*it->list)[it->next++];
  *group = e.group;
  if (app != nullptr) *app = e.app;
  *doc = e.doc;
  return 0;
}

// Prints in two passes: one request for all the server's documents together, then one exit call
// per document of the search exit. The option text is built first, so one that does not fit stops
// the job before anything is sent. An empty list sends nothing and gives OK.
QvrResult printList(QvrServerPrinter* printer, const std::vector<PrintEntry>& list, int32_t copies,
                    const PrintTexts& texts, const char* notes, const QvrPageRange* pages) {
  QvrHandle* h = self(printer->handle);
  std::string options;
  try {
    if (!buildOptions(options, *printer, copies, texts, pages)) {
      return QvrCs_MakeResult(h, QVR_RC_FAILURE, QVR_OP_SERVER_PRINT);
    }
  } catch (...) {
    return QvrCs_MakeResult(h, QVR_RC_NO_MEMORY, QVR_OP_SERVER_PRINT);
  }
  size_t serverDocs = 0;
  size_t exitDocs = 0;
  for (const PrintEntry& e : list) ++(e.exitDoc ? exitDocs : serverDocs);

  QvrResult result = QvrCs_MakeResult(h, QVR_RC_OK, QVR_OP_SERVER_PRINT);
  if (serverDocs > 0) {
    ServerDocs it{&list};
    // The old cookie is put back after the request, since the session would otherwise keep a
    // pointer to it beyond the end of this block.
    void* saved = h->session.callbackCookie;
    h->session.callbackCookie = &it;
    const QvrReqRc rc =
        QvrReq_ServerPrintList(&h->session, printer->printer, options.c_str(), notes, nextServerDoc);
    h->session.callbackCookie = saved;
    result = QvrCs_MakeResult(h, rc, QVR_OP_SERVER_PRINT);
  }
  // Any severity other than OK from the server's pass keeps the exit's documents from being
  // printed.
  if (exitDocs > 0 && result.severity == QVR_SEV_OK) {
    for (const PrintEntry& e : list) {
      if (!e.exitDoc) continue;
      // The exit gets the document's number and the copies; texts, notes and page ranges do not
      // reach it.
      auto answer = callPrintDocExit(h, e.exitNumber, static_cast<uint32_t>(copies));
      if (!answer) break;  // no print exit bound
      // The first failure ends the loop and becomes the result. Documents handed over before it
      // are not taken back.
      if (answer->severity != QVR_SEV_OK) {
        result = *answer;
        break;
      }
    }
  }
  return result;
}

PrintEntry entryOf(QvrAppGroupInfo* group, QvrAppInfo* app, QvrDocRecord* doc) {
  PrintEntry e{group, app, doc, false, 0};
  e.exitDoc = isExitDocument(doc, &e.exitNumber);
  return e;
}

}  // namespace
}  // namespace ostrell::cs

using namespace ostrell::cs;

extern "C" {

QvrResult QvrCs_GetDocFaxOptions(QvrOpenDoc* doc, char* rAttn, char* rCompany, char* rFax, char* sFrom,
                                 char* sCompany, char* sPhone, char* sFax, char* sCoverPage) {
  QvrOpenDoc* d = doc != nullptr ? doc->self : nullptr;
  QvrHandle* h = d != nullptr ? self(d->handle) : nullptr;
  if (h == nullptr) return QvrCs_MakeResult(nullptr, QVR_RC_NOT_FOUND, QVR_OP_SERVER_PRINT);
  // Same order as kCoverKeys, because faxOptions pairs the two by index.
  char* const out[8] = {rAttn, rCompany, rFax, sFrom, sCompany, sPhone, sFax, sCoverPage};
  return faxOptions(h, d->group, &d->doc, out);
}

QvrResult QvrCs_GetHitFaxOptions(QvrHandle* handle, QvrHit* hit, char* rAttn, char* rCompany, char* rFax,
                                 char* sFrom, char* sCompany, char* sPhone, char* sFax, char* sCoverPage) {
  QvrHandle* h = self(handle);
  QvrHit* t = hit != nullptr ? hit->self : nullptr;
  if (h == nullptr || t == nullptr) return QvrCs_MakeResult(h, QVR_RC_NOT_FOUND, QVR_OP_SERVER_PRINT);
  char* const out[8] = {rAttn, rCompany, rFax, sFrom, sCompany, sPhone, sFax, sCoverPage};
  return faxOptions(h, t->group, t->doc, out);
}

QvrResult QvrCs_ServerPrintDoc(QvrServerPrinter* printer, QvrOpenDoc* doc, int32_t copies, const char* text1,
                               const char* text2, const char* rFax, const char* sFrom, const char* sCompany,
                               const char* sPhone, const char* sFax, const char* sCoverPage, const char* sSubject,
                               const char* notes, const QvrPageRange* pages) {
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  QvrOpenDoc* d = doc != nullptr ? doc->self : nullptr;
  if (p == nullptr || d == nullptr || self(p->handle) == nullptr) {
    return QvrCs_MakeResult(p != nullptr ? self(p->handle) : nullptr, QVR_RC_NOT_FOUND, QVR_OP_SERVER_PRINT);
  }
  const PrintTexts texts{text1, text2, rFax, sFrom, sCompany, sPhone, sFax, sCoverPage, sSubject};
  try {
    // A single document takes the same path as hits do, as a list of one.
    const std::vector<PrintEntry> list{entryOf(d->group, d->app, &d->doc)};
    return printList(p, list, copies, texts, notes, pages);
  } catch (...) {
    return QvrCs_MakeResult(self(p->handle), QVR_RC_NO_MEMORY, QVR_OP_SERVER_PRINT);
  }
}

QvrResult QvrCs_ServerPrintHits(QvrServerPrinter* printer, QvrHit* const* hits, int32_t count, int32_t copies,
                                const char* text1, const char* text2, const char* rFax, const char* sFrom,
                                const char* sCompany, const char* sPhone, const char* sFax, const char* sCoverPage,
                                const char* sSubject, const char* notes) {
  QvrServerPrinter* p = printer != nullptr ? printer->self : nullptr;
  // A null array is accepted when count is 0 or less, as it is not read then.
  if (p == nullptr || self(p->handle) == nullptr || (hits == nullptr && count > 0)) {
    return QvrCs_MakeResult(p != nullptr ? self(p->handle) : nullptr, QVR_RC_NOT_FOUND, QVR_OP_SERVER_PRINT);
  }
  const PrintTexts texts{text1, text2, rFax, sFrom, sCompany, sPhone, sFax, sCoverPage, sSubject};
  try {
    std::vector<PrintEntry> list;
    // A negative count is taken as 0; cast to size_t it would become a huge number and reserve
    // would throw.
    list.reserve(count > 0 ? static_cast<size_t>(count) : 0);
    for (int32_t i = 0; i < count; ++i) {
      QvrHit* t = hits[i] != nullptr ? hits[i]->self : nullptr;
      // Null hits are left out without an error, so a list of nothing else prints nothing and
      // gives OK.
      if (t != nullptr) list.push_back(entryOf(t->group, t->app, t->doc));
    }
    return printList(p, list, copies, texts, notes, nullptr);
  } catch (...) {
    return QvrCs_MakeResult(self(p->handle), QVR_RC_NO_MEMORY, QVR_OP_SERVER_PRINT);
  }
}

}  // extern "C"
