// The report sections of an application. Most values are keys of the
// application's option texts: the view text (display, print and logical
// views), the indexer parameters and the load text.
#include <algorithm>
#include <cstring>

#include "tav/admin/busy_scope.h"
#include "tav/admin/change_report.h"
#include "tav/admin/report_definitions.h"
#include "tav/admin/report_sections.h"
#include "tav/admin/report_state.h"
#include "tav/admin/report_writer.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/admin/qvradmcache.h"
#include "tav/cs/admin/qvradmin.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/admin/qvradmreq.h"
#include "tav/cs/api/qvrcs_print.h"
#include "tav/cs/wire/qvrcatreq.h"
#include "tav/gui/env/env.h"
#include "tav/gui/env/globals.h"

namespace appl_lines {

// Stands in for a user or group name on the application's own view text, which
// AdmReportApplLogicalViews puts first, ahead of the holders the server lists.
constexpr const char* kApplHolder = "*APPLICATION";
constexpr const char* kNoName = "*NONE";
// Shown for a non-zero pid that no printer in the handle's list carries, so an unresolved printer
// can be told apart from pid 0, which gives kNoName.
constexpr const char* kUnknownName = "**********";
// Upper limit, in bytes, on the default view's name before writeViews looks for the view to mark.
constexpr size_t kDefaultViewKept = 19;
constexpr size_t kExtractionCharsShown = 64;

// Ties a one-letter code of the application to the id of its text. The tables are searched by
// letter, so the order of their rows carries no meaning and a new letter can go anywhere.
struct LetterText {
  char letter;
  int text;
};
constexpr LetterText kDataTypes[] = {{'A', 63330}, {'L', 63331}, {'B', 63332}, {'G', 63333},
                                     {'P', 63334}, {'T', 63335}, {'R', 63336}, {'J', 63919},
                                     {'U', 64066}, {'O', 64241}, {'E', 64244}, {'N', 63337}};
constexpr LetterText kIndexerTypes[] = {{'A', 63342}, {'G', 63343}, {'P', 64051}, {'N', 63344}};
constexpr LetterText kCompressions[] = {{'L', 63338}, {'Z', 63339}, {'O', 64087}, {'D', 63340}, {'N', 63341}};
// Here the position is the value, unlike the letter tables: format 0 takes 63401, 1 takes 63402
// and 2 takes 63403. Inserting or reordering entries would change what existing applications show.
constexpr int kRecordFormats[] = {63401, 63402, 63403};
// Also looked up by position, and the ids are deliberately kept out of numeric order: mode 0 takes
// 63396 and mode 1 takes 63394. Sorting them would mix up the texts.
constexpr int kShiftModes[] = {63396, 63394, 63395, 64085};
constexpr const char* kOrientations[] = {"0", "90", "180", "270"};

// Width comes before length and both count in the match, so 8.5 by 11 and 11 by 8.5 are two rows
// with different texts.
struct PageSize {
  float width, length;
  int text;
};
// Sizes are matched by exact float equality. The literals need their f suffix and the same
// decimals as the stored size, since 11.58 as a double would not equal 11.58f.
constexpr PageSize kPageSizes[] = {
    {0.0f, 0.0f, 63286},     {8.5f, 11.0f, 63287},    {11.0f, 8.5f, 63288},    {8.5f, 14.0f, 63289},
    {14.0f, 8.5f, 63290},    {11.58f, 16.38f, 63291}, {8.19f, 11.58f, 63292},  {11.58f, 8.19f, 63293},
    {5.77f, 8.19f, 63294},   {10.02f, 14.2f, 63295},  {14.2f, 10.02f, 63296},  {7.1f, 10.02f, 63297},
    {9.75f, 13.26f, 63298},  {7.0f, 10.5f, 63299},    {7.25f, 10.5f, 63300},   {7.5f, 10.5f, 63301},
    {8.5f, 13.0f, 63302},    {17.0f, 11.0f, 63303},   {11.0f, 17.0f, 63304},   {8.39f, 10.73f, 63305},
    {8.5f, 10.5f, 63306},    {5.5f, 8.5f, 63307},     {8.0f, 10.0f, 63308},    {10.0f, 14.0f, 63309},
    {14.0f, 11.0f, 63310},   {13.5f, 11.0f, 63311},   {13.5f, 8.5f, 63312},    {8.5f, 10.0f, 63313},
    {11.0f, 7.5f, 63314},    {13.5f, 10.0f, 63315},   {13.5f, 7.5f, 63316},    {17.0f, 22.0f, 63317}};

// Pairs a numeric option code with its text id. The codes have gaps and do not all start at 0, so
// they are searched for and cannot serve as an index.
struct CodeText {
  int code;
  int text;
};
constexpr CodeText kImageColors[] = {{2, 63279}, {3, 63280}, {4, 63282}, {5, 63281},
                                     {6, 63283}, {7, 63284}, {8, 63285}};
// Each colour option has a table of its own because the sets of codes differ: 11 occurs here but
// not among the header colours, which have 10 instead. A code absent from its table gives an empty
// text.
constexpr CodeText kBackColors[] = {{1, 63896}, {2, 63279}, {3, 63280}, {4, 63282},
                                    {5, 63281}, {6, 63283}, {9, 63897}, {11, 63898}};
constexpr CodeText kHighlightColors[] = {{1, 63896}, {2, 63279}, {3, 63280}, {4, 63282},
                                         {5, 63281}, {6, 63283}, {9, 63897}};
constexpr CodeText kHeaderColors[] = {{1, 63896}, {2, 63279}, {3, 63280}, {4, 63282},
                                      {5, 63281}, {6, 63283}, {9, 63897}, {10, 64246}};
constexpr CodeText kOverstrikes[] = {{0, 64248}, {1, 64249}, {2, 64250}};
constexpr CodeText kIntensities[] = {{0, 63899}, {1, 63900}, {2, 63901}};
constexpr CodeText kFidelities[] = {{0, 63905}, {1, 63904}, {2, 63902}, {3, 63906}, {4, 63903}};

// Reads a fixed-width character field that may be filled to its last byte with no terminator.
// strnlen stops at N, and N is taken from the array type, so a plain pointer does not compile
// here.
template <size_t N>
std::string fixed(const char (&text)[N]) {
  return std::string(text, strnlen(text, N));
}
const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }
// Reads the stop flag shared by the whole report. The section functions test it on entry, so once
// a cancelled request has set it the later sections write nothing.
bool stopped() { return AdmReport().stop != 0; }
// Id 0 means no text and is answered without a lookup.
std::string text(int id) { return id != 0 ? GuiLoadTextString(id) : std::string(); }
std::string yesNo(bool yes) { return text(yes ? 63458 : 63459); }
// The zero test is needed because strchr also finds the terminator: without it a docType of '\0'
// would count as a member of every letter set.
bool isOneOf(char letter, const char* letters) { return letter != '\0' && std::strchr(letters, letter) != nullptr; }

// An unknown letter gives an empty string, so the report line is still written, with its label and
// no value.
template <size_t N>
std::string letterText(const LetterText (&table)[N], char letter) {
  for (const LetterText& e : table)
    if (e.letter == letter) return text(e.text);
  return {};
}
template <size_t N>
std::string codeText(const CodeText (&table)[N], int32_t code) {
  for (const CodeText& e : table)
    if (e.code == code) return text(e.text);
  return {};
}
// A value outside the table is shown as its number instead of being dropped: with three record
// formats, 1 gives the second text, while 3 gives "3" and -1 gives "-1".
template <size_t N>
std::string indexText(const int (&table)[N], int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < N ? text(table[index]) : std::to_string(index);
}

// Turns the index into degrees: 1 gives "90" and 3 gives "270", while 4 lies past the table and is
// shown as "4".
std::string orientationText(int32_t index) {
  return index >= 0 && static_cast<size_t>(index) < std::size(kOrientations) ? kOrientations[index]
                                                                              : std::to_string(index);
}

// A named size wins, otherwise the measures are printed with two decimals: 8.5 by 11 takes text
// 63287, while 8.5 by 11.5 has no row and becomes "8.50 x 11.50".
std::string pageSizeText(float width, float length) {
  for (const PageSize& p : kPageSizes)
    if (p.width == width && p.length == length) return text(p.text);
  char out[64];
  std::snprintf(out, sizeof out, "%.2f x %.2f", static_cast<double>(width), static_cast<double>(length));
  return out;
}

// A line marked with the old text when there is an old application and the
// two differ.
void compared(int textId, const std::string& value, const std::string* oldValue) {
  // A null oldValue means a plain report with nothing to compare, which is different from an old
  // value that is empty: the latter does mark the line when the new value has text.
  const bool changed = oldValue != nullptr && *oldValue != value;
  AdmReportText(textId, value.c_str(), changed ? 1 : 0, changed ? oldValue->c_str() : nullptr);
}
// The numeric twin of compared. Differences are judged on the numbers, and the old one is turned
// into text just for a changed line.
void comparedNumber(int textId, int32_t value, int width, const int32_t* oldValue) {
  const bool changed = oldValue != nullptr && *oldValue != value;
  // Held in a named string because the call below receives its c_str(), which must stay valid
  // until that call returns.
  const std::string old = changed ? std::to_string(*oldValue) : std::string();
  AdmReportValue(textId, &value, kAdmFieldInt, width, changed ? 1 : 0, changed ? old.c_str() : nullptr);
}

// The value of a key as text, or the same of the old application.
struct Pair {
  std::string now, before;
  bool withOld;
  // Null without an old application, so `before`, which was then read from an empty option text,
  // is not taken for a real old value. The pointer leads into this object, so the Pair has to be a
  // named variable that outlives its use in compared.
  const std::string* old() const { return withOld ? &before : nullptr; }
};

// Gives the option readers a valid string even for a missing application. The sections can
// therefore read old values unconditionally and decide later, through withOld, whether they count.
const char* viewText(const QvrAppInfo* app) { return app != nullptr ? orEmpty(app->options) : ""; }

// Makes blanks in a set of characters visible, since a value of two spaces would otherwise look
// like an empty one.
std::string blanksShown(std::string value) {
  // The cut can come first because the replacement below swaps one byte for one byte and does not
  // change the length.
  if (value.size() > kExtractionCharsShown) value.resize(kExtractionCharsShown);
  std::replace(value.begin(), value.end(), ' ', '\x7F');
  return value;
}

// Owns copies of both strings, so an entry does not depend on the server's record once the
// callback has returned.
struct ViewHolder {
  std::string view;
  std::string name;
};
// Carries the holders from the list callback to AdmReportApplLogicalViews, because that request is
// given no context pointer. The list is one per process: the section empties it before and after
// use, and two such sections must not run at the same time.
std::vector<ViewHolder>& viewHolders() {
  static std::vector<ViewHolder> holders;
  return holders;
}

// Called once per listed user view. It returns 1 on every path, including for records it skips,
// and leaves the judgement of the request to its return code.
int onUserViewItem(void*, void* record) {
  auto* view = static_cast<QvrViewText*>(record);
  if (view == nullptr) return 1;
  // Records with id 0 are passed over, as are those that arrive after the report was stopped.
  if (!stopped() && view->id != 0) {
    AdmServerNode* node = AdmReportServerNode();
    std::string name;
    // Resolving the id needs the handle of the report's current server node, which is why the
    // section switches that node before it sends the request. A holder whose name cannot be found
    // is left out together with its views.
    if (AdmReportHolderText(node != nullptr ? node->handle : nullptr, view->id, &name))
      viewHolders().push_back({orEmpty(view->text), name});
  }
  return 1;
}

// Writes one holder's views without change marks. The document type decides which options appear,
// so a view of type 'A' gets image colour and copy group, while one of type 'L' gets field order
// and header lock.
void writeViews(const ViewHolder& holder, char docType) {
  AdmReportSpacer();
  AdmReportText(63650, holder.name.c_str(), 0, nullptr);
  const char* t = holder.view.c_str();
  const std::vector<std::string> names = QvrOpt_GetViewNames(t).value_or(std::vector<std::string>{});
  if (QvrOpt_GetViewCount(t) <= 0 || names.empty()) {
    AdmReportText(63657, nullptr, 0, nullptr);
    return;
  }
  std::string defaultView = QvrOpt_GetDefaultView(t).value_or("");
  if (defaultView.size() > kDefaultViewKept) defaultView.resize(kDefaultViewKept);
  // Loaded once ahead of the loop, as the text is the same for whichever view turns out to be the
  // default.
  const std::string defaultMark = text(63460);
  // Shorthand for an unmarked number of width 1. `value` is a parameter, so its address remains
  // valid for the length of the call.
  auto number = [](int textId, int32_t value) { AdmReportValue(textId, &value, kAdmFieldInt, 1, 0, nullptr); };
  for (size_t i = 0; i < names.size(); ++i) {
    const std::string& v = names[i];
    AdmReportText2(63651, v.c_str(), v == defaultView ? defaultMark.c_str() : "", 0);
    number(63652, QvrOpt_GetViewZoom(t, v));
    if (isOneOf(docType, "JALR"))
      AdmReportText(63908, codeText(kHighlightColors, QvrOpt_GetViewHighlightColor(t, v)).c_str(), 0, nullptr);
    if (isOneOf(docType, "JAL")) {
      AdmReportText(63907, codeText(kBackColors, QvrOpt_GetViewBackColor(t, v)).c_str(), 0, nullptr);
      AdmReportText(63910, codeText(kFidelities, QvrOpt_GetViewTextFidelity(t, v)).c_str(), 0, nullptr);
    }
    if (isOneOf(docType, "JA")) {
      AdmReportText(63653, codeText(kImageColors, QvrOpt_GetViewImageColor(t, v)).c_str(), 0, nullptr);
      AdmReportText(63911, codeText(kIntensities, QvrOpt_GetViewImageIntensity(t, v)).c_str(), 0, nullptr);
    }
    if (docType == 'A') number(63909, QvrOpt_GetViewCopyGroup(t, v));
    if (isOneOf(docType, "BPTG")) {
      AdmReportText(64063, yesNo(QvrOpt_GetViewGrayscale(t, v) == QVR_GRAYSCALE_SCALE).c_str(), 0, nullptr);
      number(64064, QvrOpt_GetViewContrast(t, v));
      number(64065, QvrOpt_GetViewBrightness(t, v));
    }
    if (docType == 'L') {
      // The label itself is tested: a language library without text 64245 yields an empty string
      // and the line is left out, so no value appears without a label. The overstrike line below
      // follows the same rule.
      if (!text(64245).empty())
        AdmReportText(64245, codeText(kHeaderColors, QvrOpt_GetViewHeaderColor(t, v)).c_str(), 0, nullptr);
      if (!text(64251).empty())
        AdmReportText(64251, codeText(kOverstrikes, QvrOpt_GetViewOverstrike(t, v)).c_str(), 0, nullptr);
      std::string order;
      for (int32_t n : QvrOpt_GetViewFieldOrder(t, v)) {
        // A negative number ends the order list, so 3, 1, -1, 2 is written as "3,1".
        if (n < 0) break;
        order += (order.empty() ? "" : ",") + std::to_string(n);
      }
      AdmReportText(63654, order.c_str(), 0, nullptr);
      AdmReportText(63655, yesNo(QvrOpt_GetViewLockHeader(t, v) != 0).c_str(), 0, nullptr);
      number(63656, QvrOpt_GetViewLockedFields(t, v));
    }
    if (i + 1 < names.size()) AdmReportText(63657, nullptr, 0, nullptr);
  }
}

// Finds a printer's name by walking the server printers of the handle. Pid 0 is answered before
// the walk, and a null handle starts the walk at null, so any other pid then comes out as
// kUnknownName.
std::string printerName(QvrHandle* handle, uint32_t pid) {
  if (pid == 0) return kNoName;
  for (QvrServerPrinter* p = handle != nullptr ? QvrCs_GetFirstServerPrinter(handle) : nullptr; p != nullptr;
       p = QvrCs_GetNextServerPrinter(p)) {
    if (QvrCs_GetPrinterPid(p) == pid) {
      // Zeroed first, so a name that the call does not fill in remains null and orEmpty turns it
      // into an empty string.
      QvrPrinterFields fields{};
      QvrCs_GetPrinterFields(p, &fields);
      return orEmpty(fields.name);
    }
  }
  return kUnknownName;
}

// The indexer parameters as a report shows them: without carriage returns,
// each further line indented by `indent`.
std::string indentedLines(const char* parms, const char* indent) {
  std::string out;
  for (const char* c = orEmpty(parms); *c != '\0'; ++c) {
    // Dropping the carriage return leaves "\n" as the sole line end, so "a\r\nb" with an indent of
    // one blank becomes "a\n b". The first line gets no indent.
    if (*c == '\r') continue;
    out += *c;
    if (*c == '\n') out += indent;
  }
  return out;
}

}  // namespace appl_lines

// Writes the heading, the group name, the alias and the description. The group name is not
// compared; the other two are marked against `old` when it is given. As in the other sections, a
// null `old` gives a plain report.
void AdmReportApplGeneral(const QvrAppInfo* app, const char* applGroupName, const QvrAppInfo* old) {
  if (app == nullptr || appl_lines::stopped()) return;
  AdmReportText(63616, nullptr, 0, nullptr);
  AdmReportText(63617, appl_lines::orEmpty(applGroupName), 0, nullptr);
  // The alias is a pointer that may be null, whereas the description is a fixed array, hence the
  // different helpers for the two.
  const std::string oldAlias = old != nullptr ? appl_lines::orEmpty(old->alias) : "";
  appl_lines::compared(63618, appl_lines::orEmpty(app->alias), old != nullptr ? &oldAlias : nullptr);
  const std::string oldDescription = old != nullptr ? appl_lines::fixed(old->description) : "";
  appl_lines::compared(63619, appl_lines::fixed(app->description), old != nullptr ? &oldDescription : nullptr);
}

// Compares the view options of two applications. Old values are read even without an old
// application, from an empty text, and are ignored through withOld.
void AdmReportApplViewInfo(const QvrAppInfo* app, const QvrAppInfo* old) {
  if (app == nullptr || appl_lines::stopped()) return;
  const char* t = appl_lines::viewText(app);
  const char* o = appl_lines::viewText(old);
  const bool withOld = old != nullptr;
  const char type = app->docType;
  const std::string dataType = appl_lines::letterText(appl_lines::kDataTypes, type);
  // Both formats are needed further down, because a change of format also marks the record length
  // or the delimiter that belongs to it.
  const int32_t recfm = QvrOpt_GetRecordFormat(t), oldRecfm = QvrOpt_GetRecordFormat(o);
  const int32_t cc = QvrOpt_GetCarriageControl(t);
  // Carriage control counts as present for these two kinds; any other value is shown as "no" with
  // an empty kind text.
  const bool hasCc = cc == QVR_CC_ANSI || cc == QVR_CC_MACH;
  const std::string ccText = cc == QVR_CC_ANSI ? appl_lines::text(63392) : cc == QVR_CC_MACH ? appl_lines::text(63393) : std::string();
  const std::string orientation = appl_lines::orientationText(QvrOpt_GetOrientation(t));
  const std::string recfmText = appl_lines::indexText(appl_lines::kRecordFormats, recfm);
  const uint32_t size = app->compObjSize;
  const int32_t codePage = QvrOpt_GetCodePage(t);
  // Takes the longest of the values in bytes, with sizes from 1024 counted in units of 1024. A
  // data type text of 5 bytes, a size of 2048 (shown as "2") and code page 850 give max(5, 1, 3) =
  // 5. The code page line uses this width.
  size_t width = std::max({dataType.size(), std::to_string(size >= 1024 ? size / 1024 : size).size(),
                           std::to_string(codePage).size()});
  // Type 'L' has further value lines, and their texts can widen the column too.
  if (type == 'L') width = std::max({width, orientation.size(), recfmText.size(), appl_lines::yesNo(hasCc).size(), ccText.size()});

  AdmReportText(63620, nullptr, 0, nullptr);
  AdmReportText(64020, dataType.c_str(), 0, nullptr);
  const int32_t oldCodePage = QvrOpt_GetCodePage(o);
  appl_lines::comparedNumber(64145, codePage, static_cast<int>(width), withOld ? &oldCodePage : nullptr);
  // Adds withOld to the two texts, so that the uses below cannot forget it and compare against a
  // value that does not exist.
  auto pair = [withOld](std::string now, std::string before) { return appl_lines::Pair{std::move(now), std::move(before), withOld}; };
  const appl_lines::Pair page = pair(appl_lines::pageSizeText(QvrOpt_GetPageWidth(t), QvrOpt_GetPageLength(t)),
                         appl_lines::pageSizeText(QvrOpt_GetPageWidth(o), QvrOpt_GetPageLength(o)));
  appl_lines::compared(64146, page.now, page.old());
  const appl_lines::Pair orient = pair(orientation, appl_lines::orientationText(QvrOpt_GetOrientation(o)));
  appl_lines::compared(63626, orient.now, orient.old());
  if (type == 'L' || type == 'A') {
    const appl_lines::Pair format = pair(recfmText, appl_lines::indexText(appl_lines::kRecordFormats, oldRecfm));
    appl_lines::compared(64142, format.now, format.old());
    if (recfm == QVR_RECFM_F) {
      const int32_t length = QvrOpt_GetRecordLength(t), oldLength = QvrOpt_GetRecordLength(o);
      // The length is also marked when the format has just become fixed. With the old format
      // variable and both lengths 80, the line is still marked and shows 80 as the old value,
      // because the length had no line of its own before.
      const bool changed = withOld && (length != oldLength || recfm != oldRecfm);
      const std::string was = changed ? std::to_string(oldLength) : std::string();
      AdmReportValue(64143, &length, kAdmFieldInt, 1, changed ? 1 : 0, changed ? was.c_str() : nullptr);
    } else if (recfm == QVR_RECFM_D) {
      const std::string delimiter = QvrOpt_GetRecordDelimiter(t), oldDelimiter = QvrOpt_GetRecordDelimiter(o);
      // Same rule as for the length: moving to the delimited format marks the delimiter even if
      // its text was already stored.
      const bool changed = withOld && (delimiter != oldDelimiter || recfm != oldRecfm);
      AdmReportText(64144, delimiter.c_str(), changed ? 1 : 0, changed ? oldDelimiter.c_str() : nullptr);
    }
  }
  if (type == 'L') {
    const int32_t oldCc = QvrOpt_GetCarriageControl(o);
    const appl_lines::Pair ccYes = pair(appl_lines::yesNo(hasCc), appl_lines::yesNo(oldCc == QVR_CC_ANSI || oldCc == QVR_CC_MACH));
    appl_lines::compared(64147, ccYes.now, ccYes.old());
    const appl_lines::Pair trc = pair(appl_lines::yesNo(QvrOpt_GetTrc(t) != 0), appl_lines::yesNo(QvrOpt_GetTrc(o) != 0));
    appl_lines::compared(64148, trc.now, trc.old());
    const appl_lines::Pair ccWord = pair(ccText, oldCc == QVR_CC_ANSI ? appl_lines::text(63392) : oldCc == QVR_CC_MACH ? appl_lines::text(63393) : "");
    appl_lines::compared(64149, ccWord.now, ccWord.old());
    const appl_lines::Pair shift = pair(appl_lines::indexText(appl_lines::kShiftModes, QvrOpt_GetShiftMode(t)), appl_lines::indexText(appl_lines::kShiftModes, QvrOpt_GetShiftMode(o)));
    appl_lines::compared(64150, shift.now, shift.old());
    // A count of zero or less means no count and gives an empty value. Going from 0 to 60 is
    // therefore marked with an empty old text, not with "0".
    auto lines = [](const char* v) {
      const int32_t n = QvrOpt_GetLineCount(v);
      return n > 0 ? std::to_string(n) : std::string();
    };
    const appl_lines::Pair count = pair(lines(t), lines(o));
    appl_lines::compared(64112, count.now, count.old());
  }
  // Type 'U' alone has a file extension line, and it too depends on the language library having a
  // text for the label.
  if (type == 'U' && !appl_lines::text(64243).empty()) {
    const appl_lines::Pair extension = pair(QvrOpt_GetFileExtension(t), QvrOpt_GetFileExtension(o));
    appl_lines::compared(64243, extension.now, extension.old());
  }
}

// The indexer parameters can run over many lines, so a changed text is written as two blocks, new
// and then old, instead of as one line with an old value beside it.
void AdmReportApplIndexerInfo(const QvrAppInfo* app, const QvrAppInfo* old) {
  if (app == nullptr || appl_lines::stopped()) return;
  // A null pointer and an empty string both count as having no parameters, so moving from one to
  // the other is not reported as a change.
  const bool hasParms = app->indexer != nullptr && app->indexer[0] != '\0';
  const bool oldHadParms = old != nullptr && old->indexer != nullptr && old->indexer[0] != '\0';
  AdmReportSpacer();
  // Parameters that have disappeared leave no line of their own to mark, so the heading carries
  // the mark.
  AdmReportText(63632, "", oldHadParms && !hasParms ? 1 : 0, nullptr);
  const std::string kind = appl_lines::letterText(appl_lines::kIndexerTypes, app->idxType);
  // Judged on the letters and not on their texts: two letters missing from the table would both
  // show as empty, yet the line is still marked.
  const bool kindChanged = old != nullptr && old->idxType != app->idxType;
  const std::string oldKind = kindChanged ? appl_lines::letterText(appl_lines::kIndexerTypes, old->idxType) : std::string();
  AdmReportText(64021, kind.c_str(), kindChanged ? 1 : 0, kindChanged ? oldKind.c_str() : nullptr);
  const bool differs = old != nullptr && std::strcmp(appl_lines::orEmpty(app->indexer), appl_lines::orEmpty(old->indexer)) != 0;
  if (hasParms) {
    AdmReportSpacer();
    AdmReportText(63633, appl_lines::indentedLines(app->indexer, " ").c_str(), differs ? 1 : 0, nullptr);
  }
  // `differs` implies an old application, so `old` can be used here without another test. Its
  // parameters may still be null, which indentedLines accepts.
  if (differs) {
    AdmReportSpacer();
    // The old text "A\nB" becomes ">>A\n   B<<". The brackets and the deeper indent set it apart
    // from the new block, and this block itself bears no mark.
    const std::string was = ">>" + appl_lines::indentedLines(old->indexer, "   ") + "<<";
    AdmReportText(63633, was.c_str(), 0, nullptr);
  }
}

// Writes compression, object size and post-processing, then the extraction rules of each field in
// the group. The fields come from `group`, the rules from the load text in `preprocessor`; without
// a group the part about fields is left out.
void AdmReportApplLoadInfo(const QvrAppInfo* app, const QvrAppGroupInfo* group, const QvrAppInfo* old) {
  if (app == nullptr || appl_lines::stopped()) return;
  const bool withOld = old != nullptr;
  const char* load = appl_lines::orEmpty(app->preprocessor);
  const char* oldLoad = old != nullptr ? appl_lines::orEmpty(old->preprocessor) : "";
  AdmReportText(63634, nullptr, 0, nullptr);
  // Compares the letters, and looks up the old text just for a changed line. The 0 passed for a
  // missing old application is not used, since withOld is false then.
  auto compression = [&](int textId, char now, char before) {
    const bool changed = withOld && now != before;
    const std::string was = changed ? appl_lines::letterText(appl_lines::kCompressions, before) : std::string();
    AdmReportText(textId, appl_lines::letterText(appl_lines::kCompressions, now).c_str(), changed ? 1 : 0, changed ? was.c_str() : nullptr);
  };
  compression(64151, app->docCompType, old != nullptr ? old->docCompType : 0);
  compression(64152, app->resCompType, old != nullptr ? old->resCompType : 0);
  // Bytes up to 1023 are shown as they are, larger sizes in whole units of 1024 rounded down: 1023
  // stays 1023, while 1024 and 2047 both become 1.
  auto shownSize = [](uint32_t bytes) { return static_cast<int32_t>(bytes < 1024 ? bytes : bytes / 1024); };
  const uint32_t size = app->compObjSize, oldSize = old != nullptr ? old->compObjSize : 0;
  const bool inBytes = size < 1024, oldInBytes = oldSize < 1024;
  const int32_t shown = shownSize(size), oldShown = shownSize(oldSize);
  // Marks what the reader can see change. Growing from 1500 to 1800 bytes shows 1 both times and
  // is not marked.
  const bool numberChanged = withOld && shown != oldShown;
  const std::string was = numberChanged ? std::to_string(oldShown) : std::string();
  // Checked apart from the number because the two can change independently: 5 bytes and 5120 bytes
  // both show 5, and only the unit tells them apart.
  const bool unitChanged = withOld && inBytes != oldInBytes;
  const std::string oldUnit = unitChanged ? appl_lines::yesNo(oldInBytes) : std::string();
  // The label id depends on the unit, so the number always stands under the label that fits the
  // new size.
  AdmReportValue(inBytes ? 64156 : 64153, &shown, kAdmFieldInt, 1, numberChanged ? 1 : 0,
                 numberChanged ? was.c_str() : nullptr);
  AdmReportText(inBytes ? 64155 : 64154, "", unitChanged ? 1 : 0, unitChanged ? oldUnit.c_str() : nullptr);
  const appl_lines::Pair post{QvrOpt_GetPostProcessCommands(load).value_or(""), QvrOpt_GetPostProcessCommands(oldLoad).value_or(""),
                  withOld};
  appl_lines::compared(63635, post.now, post.old());
  const appl_lines::Pair pageId{appl_lines::yesNo(QvrOpt_GetPageId(load) != 0), appl_lines::yesNo(QvrOpt_GetPageId(oldLoad) != 0), withOld};
  appl_lines::compared(63636, pageId.now, pageId.old());
  for (uint16_t i = 0; group != nullptr && group->fields != nullptr && i < group->fieldCount; ++i) {
    const QvrAppGroupField& f = group->fields[i];
    const std::string name = appl_lines::fixed(f.name);
    // Reads one field's extraction rules from a load text, or gives neutral ones when there is no
    // text to read.
    auto rules = [&name](const char* loadText, bool present) {
      QvrFieldExtraction r{};
      // A missing rule set divides by 1, not by the 0 of the zeroed structure. Adding a load text
      // whose divisor is 1 is therefore not reported as a change.
      r.DivideBy = 1;
      if (present && loadText[0] != '\0') r = QvrOpt_GetFieldExtraction(loadText, name);
      return r;
    };
    const QvrFieldExtraction now = rules(load, app->preprocessor != nullptr);
    const QvrFieldExtraction before = rules(oldLoad, old != nullptr && old->preprocessor != nullptr);
    AdmReportSpacer();
    AdmReportValue(64157, name.c_str(), kAdmFieldText, 18, 0, nullptr);
    const appl_lines::Pair fieldName{appl_lines::fixed(now.FieldName), appl_lines::fixed(before.FieldName), withOld};
    appl_lines::compared(64158, fieldName.now, fieldName.old());
    // Fields with this mask bit get no default value line; their other rules are still written.
    if ((f.mask & QVR_AGF_MASK_APPL_ID) == 0) {
      const appl_lines::Pair def{appl_lines::fixed(now.DefaultValue), appl_lines::fixed(before.DefaultValue), withOld};
      appl_lines::compared(63638, def.now, def.old());
    }
    // The index picks the extra line: 0 to 3 take the divisor, 5 to 8 the date format, and 4 or
    // anything outside these ranges gets neither.
    const int typeIndex = AdmFieldTypeIndex(f.type, f.qual);
    if (typeIndex >= 0 && typeIndex <= 3) {
      const int32_t oldDivide = before.DivideBy;
      appl_lines::comparedNumber(63863, now.DivideBy, 1, withOld ? &oldDivide : nullptr);
    } else if (typeIndex >= 5 && typeIndex <= 8) {
      const appl_lines::Pair format{appl_lines::fixed(now.DateFormat), appl_lines::fixed(before.DateFormat), withOld};
      appl_lines::compared(63639, format.now, format.old());
    }
    // Both sides pass through blanksShown before they are compared, so the mark follows the texts
    // as the report shows them. The leading and trailing characters below are treated alike.
    const appl_lines::Pair strip{appl_lines::blanksShown(appl_lines::fixed(now.StripChars)), appl_lines::blanksShown(appl_lines::fixed(before.StripChars)), withOld};
    appl_lines::compared(64159, strip.now, strip.old());
    const appl_lines::Pair leading{appl_lines::blanksShown(appl_lines::fixed(now.LeadingCharsToRemove)), appl_lines::blanksShown(appl_lines::fixed(before.LeadingCharsToRemove)),
                       withOld};
    appl_lines::compared(64160, leading.now, leading.old());
    const appl_lines::Pair trailing{appl_lines::blanksShown(appl_lines::fixed(now.TrailingCharsToRemove)), appl_lines::blanksShown(appl_lines::fixed(before.TrailingCharsToRemove)),
                        withOld};
    appl_lines::compared(64161, trailing.now, trailing.old());
  }
}

void AdmReportApplViewFields(const QvrAppInfo* app, const QvrAppInfo* old) {
  if (app == nullptr || appl_lines::stopped()) return;
  if (app->docType != 'L') {
    AdmReportText(63641, nullptr, 0, nullptr);
    AdmReportText(63648, nullptr, 0, nullptr);
    return;
  }
  const char* t = appl_lines::viewText(app);
  const char* o = appl_lines::viewText(old);
  const bool withOld = old != nullptr;
  auto layoutsOf = [](const char* v) {
    std::vector<QvrFieldLayout> all = QvrOpt_GetFieldLayouts(v).value_or(std::vector<QvrFieldLayout>{});
    // A negative field count becomes 0 before the cast, which would otherwise turn it into a huge
    // size and keep the whole list.
    const auto count = static_cast<size_t>(std::max<int32_t>(0, QvrOpt_GetFieldCount(v)));
    // The count can only shorten the list: five layouts with a count of 3 leave the first three,
    // while three layouts with a count of 5 stay as they are.
    if (all.size() > count) all.resize(count);
    return all;
  };
  const std::vector<QvrFieldLayout> layouts = layoutsOf(t);
  const std::vector<QvrFieldLayout> oldLayouts = withOld ? layoutsOf(o) : std::vector<QvrFieldLayout>{};
  // Looks a layout up by its text, not its position, so a field that has only moved in the list is
  // not taken for a new one. The result points into the vector, which must stay unchanged while it
  // is used.
  auto findText = [](const std::vector<QvrFieldLayout>& list, const char* wanted) -> const QvrFieldLayout* {
    for (const QvrFieldLayout& l : list)
      if (std::strcmp(l.text, wanted) == 0) return &l;
    return nullptr;
  };
  const bool lost = !oldLayouts.empty() && (layouts.empty() || findText(layouts, oldLayouts.front().text) == nullptr);
  AdmReportSpacer();
  AdmReportText(63641, "", lost ? 1 : 0, nullptr);
  // Takes the reader as a function, so that new and old values are sure to come from the same
  // option.
  auto number = [&](int textId, int32_t (*read)(const char*), int width) {
    const int32_t before = read(o);
    appl_lines::comparedNumber(textId, read(t), width, withOld ? &before : nullptr);
  };
  number(64162, QvrOpt_GetPageHeaderRows, 18);
  number(64163, QvrOpt_GetFieldHeaderRows, 18);
  number(64164, QvrOpt_GetValueRow, 8);
  number(64165, QvrOpt_GetValueColumn, 8);
  const std::string value = QvrOpt_GetValueText(t), oldValue = QvrOpt_GetValueText(o);
  const bool valueChanged = withOld && value != oldValue;
  AdmReportValue(64166, value.c_str(), kAdmFieldText, 8, valueChanged ? 1 : 0, valueChanged ? oldValue.c_str() : nullptr);
  for (size_t i = 0; i < layouts.size(); ++i) {
    const QvrFieldLayout& l = layouts[i];
    const QvrFieldLayout* before = withOld ? findText(oldLayouts, l.text) : nullptr;
    // Without an old application `before` is null for every field, so withOld has to be part of
    // the test; otherwise a plain report would mark them all as new.
    const bool isNew = withOld && before == nullptr;
    // Fields are numbered from 1 in the report, in list order.
    const int32_t n = static_cast<int32_t>(i + 1);
    AdmReportSpacer();
    AdmReportValue(64167, l.text, kAdmFieldText, 18, isNew ? 1 : 0, nullptr);
    AdmReportValue(64168, &n, kAdmFieldInt, 1, isNew ? 1 : 0, nullptr);
    // A new field is marked without an old value. A known field is marked when its column moved:
    // from 10 to 12 it is marked and shows 10. The `was` passed for a new field is a filler 0 and
    // is not shown.
    auto columnLine = [&](int textId, int32_t now, int32_t was, int width) {
      const bool changed = isNew || (before != nullptr && now != was);
      const std::string old = before != nullptr && changed ? std::to_string(was) : std::string();
      AdmReportValue(textId, &now, kAdmFieldInt, width, changed ? 1 : 0, !old.empty() ? old.c_str() : nullptr);
    };
    columnLine(64169, l.startColumn, before != nullptr ? before->startColumn : 0, 18);
    columnLine(64170, l.endColumn, before != nullptr ? before->endColumn : 0, 1);
    const bool nameChanged = isNew || (before != nullptr && std::strcmp(before->name, l.name) != 0);
    AdmReportValue(63647, l.name, kAdmFieldText, 18, nameChanged ? 1 : 0,
                   before != nullptr && nameChanged ? before->name : nullptr);
  }
}

// Writes the application's own views and then those of the users and groups, which are fetched
// from the server here. Returns 0 on success; the caller skips the print options on any other
// result.
int AdmReportApplLogicalViews(const QvrAppInfo* app, const QvrAppGroupInfo* group, AdmServerNode* node) {
  if (app == nullptr || appl_lines::stopped()) return 0;
  AdmReportText(63649, nullptr, 0, nullptr);
  // These types have no logical views, so the section ends with a single line and sends no
  // request.
  if (app->docType == 'N' || app->docType == 'O') {
    AdmReportText(63658, nullptr, 0, nullptr);
    return AdmReportError();
  }
  // The list callback finds its handle through the report's current node, not through an argument.
  // The node is therefore switched for the duration of the section and must be put back before
  // returning.
  AdmServerNode* saved = AdmReport().serverNode;
  if (node != nullptr) AdmReport().serverNode = node;
  AdmServerNode* server = AdmReportServerNode();
  QvrSession* session = server != nullptr ? server->session : nullptr;
  auto& holders = appl_lines::viewHolders();
  holders.clear();
  // Goes in ahead of the request, so the application's own views come first whatever the server
  // lists.
  holders.push_back({appl_lines::viewText(app), appl_lines::kApplHolder});
  int error = 0;
  if (session == nullptr) {
    error = 1;
  } else {
    QvrReqRc rc;
    {
      // The inner block ends the busy display as soon as the request returns, before a failure is
      // handed to AdmCheckServerRc.
      AdmBusyScope busy(64033);
      rc = QvrReq_ListUserViews(session, group != nullptr ? static_cast<int32_t>(group->agid) : 0,
                                static_cast<int32_t>(app->aid), appl_lines::onUserViewItem);
    }
    if (rc == QVR_RC_CANCELLED) {
      // A cancel is not an error of this section: `error` stays 0 while the flag makes the loop
      // below and the later sections write nothing.
      AdmReport().stop = 1;
    } else if (rc != QVR_RC_OK) {
      AdmCheckServerRc(rc, appl_lines::fixed(app->name).c_str(), 62178, 62177, session);
      // With an error set no views are written at all, not even the application's own, which are
      // already in the list.
      error = 1;
    }
  }
  if (error == 0)
    for (const appl_lines::ViewHolder& h : holders) {
      if (appl_lines::stopped()) break;
      appl_lines::writeViews(h, app->docType);
    }
  // Releases the copied texts, since the list itself lives as long as the program.
  holders.clear();
  AdmReport().serverNode = saved;
  return error != 0 ? error : AdmReportError();
}

// Reports the printer, the pages, the option texts and the overlays. Printer names are looked up
// on the report's current server node, and without a node a non-zero pid is shown as unknown.
void AdmReportApplPrintOptions(const QvrAppInfo* app, const QvrAppInfo* old) {
  if (app == nullptr || appl_lines::stopped()) return;
  const char* t = appl_lines::viewText(app);
  const char* o = appl_lines::viewText(old);
  const bool withOld = old != nullptr;
  AdmServerNode* node = AdmReportServerNode();
  QvrHandle* handle = node != nullptr ? node->handle : nullptr;
  AdmReportText(63659, nullptr, 0, nullptr);
  // The pids are compared, not the names, so two printers that both resolve to the unknown name
  // are still reported as a change.
  const bool printerChanged = withOld && old->pid != app->pid;
  const std::string oldPrinter = printerChanged ? appl_lines::printerName(handle, old->pid) : std::string();
  AdmReportText(63660, appl_lines::printerName(handle, app->pid).c_str(), printerChanged ? 1 : 0,
                printerChanged ? oldPrinter.c_str() : nullptr);
  // Any setting other than all pages is shown with text 63391, including what an empty option text
  // yields.
  auto pages = [](const char* v) { return appl_lines::text(QvrOpt_GetPrintPages(v) == QVR_PAGES_ALL ? 63390 : 63391); };
  const appl_lines::Pair pagesText{pages(t), pages(o), withOld};
  appl_lines::compared(63661, pagesText.now, pagesText.old());
  const appl_lines::Pair options{QvrOpt_GetPrintOptions(t).value_or(""), QvrOpt_GetPrintOptions(o).value_or(""), withOld};
  appl_lines::compared(63662, options.now, options.old());
  // Collects name and file pairs by asking for overlay 1, 2, 3 and so on until the read fails or
  // the name is empty. A gap ends the list: with 1, 2 and 4 present, 1 and 2 are reported.
  auto overlays = [](const char* v) {
    std::vector<std::pair<std::string, std::string>> list;
    for (int n = 1;; ++n) {
      std::string name, file;
      if (!QvrOpt_GetPrintOverlay(v, &name, &file, n) || name.empty()) break;
      list.emplace_back(name, file);
    }
    return list;
  };
  const auto now = overlays(t);
  // An empty list stands for no old application, so the search for lost overlays below finds
  // nothing and leaves the heading unmarked.
  const auto before = withOld ? overlays(o) : decltype(now){};
  auto oldFile = [&before](const std::string& name) -> const std::string* {
    for (const auto& [n, f] : before)
      if (n == name) return &f;
    return nullptr;
  };
  // An overlay that is gone has no line among the new ones, so the heading bears the mark for it,
  // once for any number of them.
  bool missing = false;
  for (const auto& [name, file] : before) {
    bool kept = false;
    for (const auto& entry : now) kept = kept || entry.first == name;
    missing = missing || !kept;
  }
  AdmReportSpacer();
  AdmReportText(64117, "", missing ? 1 : 0, nullptr);
  for (const auto& [name, file] : now) {
    const std::string* was = withOld ? oldFile(name) : nullptr;
    const bool isNew = withOld && was == nullptr;
    // Overlays are matched by name. The same name with another file marks just the file line and
    // shows the old file, while a new name marks both lines without an old value.
    const bool changed = was != nullptr && *was != file;
    AdmReportText(64118, name.c_str(), isNew ? 1 : 0, nullptr);
    AdmReportText(64119, file.c_str(), isNew || changed ? 1 : 0, changed ? was->c_str() : nullptr);
  }
  AdmReportText(64120, nullptr, 0, nullptr);
  const appl_lines::Pair server{QvrOpt_GetServerPrintOptions(t).value_or(""), QvrOpt_GetServerPrintOptions(o).value_or(""), withOld};
  appl_lines::compared(63663, server.now, server.old());
  if (app->docType == 'A') {
    const appl_lines::Pair command{QvrOpt_GetAfpToLineCommand(t).value_or(""), QvrOpt_GetAfpToLineCommand(o).value_or(""), withOld};
    appl_lines::compared(63664, command.now, command.old());
  }
}

// Reports views as edited, comparing each holder's current text with the text it was loaded with.
// Nothing is sent to the server here. With `update` false the same lines are written but none is
// marked.
void AdmReportApplViewChanges(const std::vector<AdmReportViewHolder>& holders, char docType, bool update) {
  using namespace appl_lines;
  if (stopped()) return;
  // State 1 is a removed holder. It is skipped in the loop below, so the heading's mark is the
  // trace it leaves.
  const bool removed =
      std::any_of(holders.begin(), holders.end(), [](const AdmReportViewHolder& h) { return h.state == 1; });
  AdmReportSpacer();
  AdmReportText(63649, nullptr, update && removed ? 1 : 0, nullptr);
  if (isOneOf(docType, "ENO")) {
    AdmReportText(63658, nullptr, 0, nullptr);
    return;
  }
  const std::string yes = yesNo(true), no = yesNo(false);
  for (const AdmReportViewHolder& h : holders) {
    if (h.state == 1 || stopped()) continue;
    const char* t = h.text.c_str();
    const char* was = h.loaded.c_str();
    const std::vector<std::string> names = QvrOpt_GetViewNames(t).value_or(std::vector<std::string>{});
    if (names.empty()) {
      AdmReportText(63657, nullptr, 0, nullptr);
      continue;
    }
    const std::vector<std::string> loadedNames = QvrOpt_GetViewNames(was).value_or(std::vector<std::string>{});
    const bool isNew = h.onServer == 0;
    // Looks for a loaded view that the current text no longer has. It gets no line of its own, so
    // the holder's line is marked in its place.
    const bool viewGone = std::any_of(loadedNames.begin(), loadedNames.end(), [&](const std::string& v) {
      return std::find(names.begin(), names.end(), v) == names.end();
    });
    AdmReportSpacer();
    AdmReportText(63650, h.holder.c_str(), update && (isNew || viewGone) ? 1 : 0, nullptr);
    const std::string defaultView = QvrOpt_GetDefaultView(t).value_or("");
    const std::string oldDefault = QvrOpt_GetDefaultView(was).value_or("");
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string& v = names[i];
      const bool newView = std::find(loadedNames.begin(), loadedNames.end(), v) == loadedNames.end();
      // A line of the view, marked in update mode when the loaded view said otherwise.
      auto line = [&](int textId, const std::string& now, const std::string& before) {
        const bool changed = update && (newView || now != before);
        AdmReportText(textId, now.c_str(), changed ? 1 : 0, changed && !newView ? before.c_str() : nullptr);
      };
      // The table arrives as a pointer, which loses its length, so the number of rows is passed
      // beside it.
      auto coded = [&](int textId, const CodeText* table, size_t n, int32_t (*get)(const char*, std::string_view)) {
        auto shown = [&](int32_t code) {
          for (size_t k = 0; k < n; ++k)
            if (table[k].code == code) return text(table[k].text);
          return std::string();
        };
        // Compares the texts and not the codes, so two codes that both lack a row look the same
        // and leave the line unmarked.
        line(textId, shown(get(t, v)), shown(get(was, v)));
      };
      auto number = [&](int textId, int32_t (*get)(const char*, std::string_view)) {
        line(textId, std::to_string(get(t, v)), std::to_string(get(was, v)));
      };
      AdmReportText(64171, v.c_str(), update && newView ? 1 : 0, nullptr);
      // Moving the default from view A to view B marks two lines: A now says no with the old value
      // yes, and B says yes with the old value no.
      line(64172, v == defaultView ? yes : no, v == oldDefault ? yes : no);
      number(63652, QvrOpt_GetViewZoom);
      coded(63910, kFidelities, std::size(kFidelities), QvrOpt_GetViewTextFidelity);
      coded(63907, kBackColors, std::size(kBackColors), QvrOpt_GetViewBackColor);
      coded(63908, kHighlightColors, std::size(kHighlightColors), QvrOpt_GetViewHighlightColor);
      if (docType == 'A') number(63909, QvrOpt_GetViewCopyGroup);
      if (docType != 'L') {
        coded(63653, kImageColors, std::size(kImageColors), QvrOpt_GetViewImageColor);
        coded(63911, kIntensities, std::size(kIntensities), QvrOpt_GetViewImageIntensity);
      }
      if (isOneOf(docType, "BJPT")) {
        auto gray = [&](const char* from) { return QvrOpt_GetViewGrayscale(from, v) == QVR_GRAYSCALE_SCALE ? yes : no; };
        line(64063, gray(t), gray(was));
        number(64064, QvrOpt_GetViewContrast);
        number(64065, QvrOpt_GetViewBrightness);
      }
      if (docType == 'L') {
        if (!text(64245).empty()) coded(64245, kHeaderColors, std::size(kHeaderColors), QvrOpt_GetViewHeaderColor);
        if (!text(64251).empty()) coded(64251, kOverstrikes, std::size(kOverstrikes), QvrOpt_GetViewOverstrike);
        // Builds "3,1" from 3, 1, -1 for either text, so the two orders can be compared as
        // strings.
        auto order = [&](const char* from) {
          std::string out;
          for (int32_t n : QvrOpt_GetViewFieldOrder(from, v)) {
            if (n < 0) break;
            out += (out.empty() ? "" : ",") + std::to_string(n);
          }
          return out;
        };
        line(63654, order(t), order(was));
        line(63655, QvrOpt_GetViewLockHeader(t, v) != 0 ? yes : no, QvrOpt_GetViewLockHeader(was, v) != 0 ? yes : no);
        number(63656, QvrOpt_GetViewLockedFields);
      }
      if (i + 1 < names.size()) AdmReportText(63657, nullptr, 0, nullptr);
    }
  }
}

// Writes a complete application report from names. The group is taken from the caller or fetched
// through the node; the actual run is left to the overload that takes the report body. Returns 1
// when a name is missing or unknown, otherwise the server's error or the report's result.
int AdmApplChangeReport(AdmServerNode* node, const char* applName, const char* applGroupName,
                        const QvrAppGroupInfo* group, bool append) {
  if (applName == nullptr) return 1;
  // Stays null when the caller supplies the group. It is kept apart from `group` so that the free
  // calls below receive just what was fetched here, and the caller's group remains the caller's.
  QvrAppGroupInfo* fetched = nullptr;
  if (group == nullptr) {
    if (node == nullptr || applGroupName == nullptr) return 1;
    auto entry = std::find_if(node->applGroups.begin(), node->applGroups.end(),
                              [&](const AdmApplGroupNode& g) { return g.name == applGroupName; });
    // The name has to be among the groups already held by the node, because the request needs the
    // group's id, not its name.
    if (entry == node->applGroups.end()) return 1;
    QvrReqRc rc;
    {
      // Ends with the inner block, so the busy display is over before the result is checked.
      AdmBusyScope busy(64034);
      rc = AdmRequests().getApplGroup(node->session, static_cast<int32_t>(entry->agid), "=0", &fetched);
    }
    if (const int error = AdmCheckServerRc(rc, applGroupName, 62162, 62161, node->session); error != 0) {
      QvrReq_FreeAppGroupInfo(fetched);
      return error;
    }
    if (fetched == nullptr) return 1;
    group = fetched;
  }
  // Points into the group's array, so the fetched group may not be freed until the report has been
  // written.
  const QvrAppInfo* app = nullptr;
  for (uint16_t i = 0; group->apps != nullptr && i < group->appCount; ++i)
    if (appl_lines::fixed(group->apps[i].name) == applName) app = &group->apps[i];
  int result = 1;
  if (app != nullptr) {
    // The caller's group name is preferred; when just the group was passed, the name stored in it
    // is used.
    const std::string groupName = applGroupName != nullptr ? applGroupName : appl_lines::fixed(group->name);
    result = AdmApplChangeReport(
        [&] {
          AdmReportText(63615, applName, 0, nullptr);
          AdmReportApplGeneral(app, groupName.c_str(), nullptr);
          AdmReportApplViewInfo(app, nullptr);
          AdmReportApplIndexerInfo(app, nullptr);
          AdmReportApplLoadInfo(app, group, nullptr);
          AdmReportApplViewFields(app, nullptr);
          const int views = AdmReportApplLogicalViews(app, group, node);
          // A failure in the views ends the report body here. After a cancel the call may still be
          // made, but the stop flag makes that section return at once.
          if (views == 0) AdmReportApplPrintOptions(app, nullptr);
          return views;
        },
        append);
  }
  QvrReq_FreeAppGroupInfo(fetched);
  return result;
}
