// The report writer: templates to lines, lines to the report file.
#include "tav/admin/report_writer.h"

#include <wx/app.h>
#include <wx/event.h>
#include <wx/evtloop.h>
#include <wx/window.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "tav/admin/admin_ids.h"
#include "tav/admin/report_state.h"
#include "tav/admin/routines.h"
#include "tav/cs/admin/qvradmopt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"
#include "tav/gui/env/env.h"

namespace {

// The converter writes into a buffer of this size; a line that does not fit
// converted goes out as it is.
constexpr uint32_t kLineConvertRoom = kAdmScratchLimit + 1;

// The text cut to at most `limit` bytes, never inside a character.
void cut(std::string& text, size_t limit) {
  // The return guarantees that text[limit] exists for the loop to look at. In UTF-8 a byte of the
  // form 10xxxxxx continues a character, so the cut steps back to a byte that starts one: for the
  // bytes 61 C3 A9 and limit 2, text[2] is A9, the cut falls at 1 and "a" is left.
  if (text.size() <= limit) return;
  size_t at = limit;
  while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  text.resize(at);
}

// Records the first failure and reports it once. The failed flag is set before the message box
// opens, so a write reached while the box is up returns at once in put(), and a second call here
// shows nothing.
void fail() {
  AdmReportState& r = AdmReport();
  if (r.failed != 0) return;
  r.failed = kAdmReportWriteFailed;
  r.stop = 1;
  AdmShowError(adm_ids::kTextReportWriteFailed, {GuiArgText(r.path.c_str())});
}

// With no open file, after a failure or with nothing to write this does nothing, so callers need
// not test first. A short count from fwrite is a failure like any other.
void put(const char* data, size_t length) {
  AdmReportState& r = AdmReport();
  if (r.failed != 0 || r.out == nullptr || length == 0) return;
  if (std::fwrite(data, 1, length, r.out) != length) fail();
}

std::string loadTemplate(int textId) { return GuiLoadTextString(textId); }

// Every "%1" of the template replaced by the insert; the insert itself is
// not read for markers.
std::string fillOne(std::string_view templ, std::string_view insert) {
  // A single pass over the template: "%1" is consumed as two bytes, so "%10" gives the insert
  // followed by "0". A "%" that ends the template has no byte after it and is copied.
  std::string out;
  out.reserve(templ.size() + insert.size());
  for (size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] == '%' && i + 1 < templ.size() && templ[i + 1] == '1') {
      out.append(insert);
      ++i;
    } else {
      out.push_back(templ[i]);
    }
  }
  return out;
}

// A line cut to the limit keeps its end: a line without its newline would
// never be written.
void cutLine(std::string& text, size_t limit) {
  if (text.size() <= limit) return;
  // The newline goes back on after the cut, so the result can be one byte longer than the limit: a
  // 600-byte line with limit 499 becomes 499 bytes and a newline. Text that had no newline at its
  // end gets none.
  const bool ended = text.back() == '\n';
  cut(text, limit);
  if (ended && (text.empty() || text.back() != '\n')) text += '\n';
}

// Mark, filled text and the old value, handed to the line writer.
void writeMarked(std::string filled, int changed, const char* oldValue) {
  cutLine(filled, kAdmTemplateLimit);
  // The mark stands once in front of the whole text, so a template of several lines carries it on
  // its first line only.
  std::string line(1, changed != 0 ? '+' : ' ');
  if (changed != 0 && oldValue != nullptr) {
    // The newline comes off so that the old value stays on the same line: "Name: B\n" with the old
    // value "A" becomes "+Name: B     >>A<<\n".
    if (!filled.empty() && filled.back() == '\n') filled.pop_back();
    line += filled;
    line += "     >>";
    line += oldValue;
    line += "<<";
    // The newline is added after this cut, so the longest line is 699 + 1 = 700 bytes, exactly
    // kLineConvertRoom.
    cut(line, kAdmScratchLimit);
    line += '\n';
  } else {
    line += filled;
  }
  AdmReportWriteLines(line);
}

std::string formatField(const AdmReportField& f, int decimals) {
  char buffer[64];
  // A negative width would turn into a huge count in the size_t casts below, so it becomes 0 here.
  // The upper end keeps the padding within what a filled template can hold.
  const int width = std::clamp(f.width, 0, static_cast<int>(kAdmTemplateLimit));
  // This type comes before the null test because AdmNumberField leaves the value pointer null;
  // after it, such a field would print as empty.
  if (f.type == kAdmFieldNumber) {
    std::snprintf(buffer, sizeof buffer, "%ld", f.number);
    return buffer;
  }
  if (f.value == nullptr) return {};
  switch (f.type) {
    case kAdmFieldText: {
      std::string text = static_cast<const char*>(f.value);
      // Width counts bytes and is a minimum: "abc" with width 6 gets three blanks, while a longer
      // text is kept whole.
      if (text.size() < static_cast<size_t>(width)) text.append(static_cast<size_t>(width) - text.size(), ' ');
      return text;
    }
    case kAdmFieldChar:
      return std::string(1, *static_cast<const char*>(f.value));
    case kAdmFieldInt:
      return [&] {
        std::string s = std::to_string(*static_cast<const int32_t*>(f.value));
        if (s.size() < static_cast<size_t>(width)) s.append(static_cast<size_t>(width) - s.size(), ' ');
        return s;
      }();
    case kAdmFieldUnsigned:
      return [&] {
        std::string s = std::to_string(*static_cast<const uint32_t*>(f.value));
        if (s.size() < static_cast<size_t>(width)) s.append(static_cast<size_t>(width) - s.size(), ' ');
        return s;
      }();
    case kAdmFieldShort:
      return std::to_string(*static_cast<const int16_t*>(f.value));
    case kAdmFieldUnsignedShort:
      return [&] {
        std::string s = std::to_string(*static_cast<const uint16_t*>(f.value));
        if (s.size() < static_cast<size_t>(width)) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
        return s;
      }();
    case kAdmFieldLong:
      return [&] {
        // The value is read as 32 bits, so the pointer must lead to an int32_t and not to a
        // platform long, which has 64 bits on 64-bit Linux. 42 with width 5 gives three blanks and
        // "42".
        std::string s = std::to_string(*static_cast<const int32_t*>(f.value));
        if (s.size() < static_cast<size_t>(width)) s.insert(0, static_cast<size_t>(width) - s.size(), ' ');
        return s;
      }();
    case kAdmFieldUnsignedLong:
      return std::to_string(*static_cast<const uint32_t*>(f.value));
    case kAdmFieldDouble: {
      QvrOs_FormatC(buffer, sizeof buffer, "%.*f", std::clamp(decimals, 0, 20), *static_cast<const double*>(f.value));
      std::string s = buffer;
      // Only the first point is exchanged for the program's decimal character. With 0 decimals
      // there is no point to find and the text stays as it is.
      if (size_t dot = s.find('.'); dot != std::string::npos) s[dot] = GuiEnv().decimalChar;
      return s;
    }
    default:
      return {};
  }
}

void writeFields(int textId, const AdmReportField* fields, size_t count, int changed, const char* oldValue) {
  if (AdmReport().failed != 0) return;
  // The 0 is the number of decimals, so a double field written through this path shows no
  // fraction. A caller that needs decimals has to call AdmReportFormat itself.
  writeMarked(AdmReportFormat(0, fields, count, loadTemplate(textId)), changed, oldValue);
}

}  // namespace

// ---- The file --------------------------------------------------------------------------------

bool AdmReportOpen(bool append) {
  AdmReportState& r = AdmReport();
  // An older failure must be cleared before the open, since fail() stays silent while one is
  // recorded.
  r.failed = 0;
  r.out = std::fopen(r.path.c_str(), append ? "ab" : "wb");
  if (r.out == nullptr) {
    fail();
    return false;
  }
  return true;
}

int AdmReportClose() {
  AdmReportState& r = AdmReport();
  if (r.out != nullptr) {
    // What the buffer still holds reaches the disk only here: a full disk
    // shows at the flush or the close.
    const bool flushed = std::fflush(r.out) == 0;
    // The close runs even when the flush failed, so the file handle is given back in both cases.
    // With r.out null afterwards, a second AdmReportClose closes nothing and returns the same
    // result.
    const bool closed = std::fclose(r.out) == 0;
    r.out = nullptr;
    if (!flushed || !closed) fail();
  }
  return r.failed;
}

int AdmReportError() { return AdmReport().failed; }

// ---- Lines -------------------------------------------------------------------------------------

void AdmReportUseTempFile() {
  AdmReportState& r = AdmReport();
  const char* temp = std::getenv("TEMP");
  const std::string folder = temp != nullptr && *temp != '\0' ? temp : GuiEnv().installFolder;
  // The name comes back in allocated memory that belongs to this function, so it is copied into
  // the path and then freed.
  if (char* file = QvrOs_TempFileName(folder.c_str(), "QVR")) {
    r.path = file;
    std::free(file);
  } else {
    r.path = folder + "/QVR";
  }
}

std::string AdmReportDateText() { return AdmReportDateText(std::time(nullptr)); }

std::string AdmReportDateText(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char buffer[32] = {};
  // %e pads the day to two places with a blank, so the 3rd reads " 3" and the columns of the date
  // line stay put.
  std::strftime(buffer, sizeof buffer, "%a %b %e %H:%M:%S %Y", &local);
  return buffer;
}

void AdmReportHeading(int firstText, const std::string& date) {
  // The four texts must have consecutive numbers. The null inserts take the heading path, which
  // can add an empty line in front; the "" of the third text avoids that line and just removes its
  // marker.
  AdmReportText(firstText, nullptr, 0, nullptr);
  AdmReportText(firstText + 1, date.c_str(), 0, nullptr);
  AdmReportText(firstText + 2, "", 0, nullptr);
  AdmReportText(firstText + 3, nullptr, 0, nullptr);
}

void AdmReportConvertToUtf8() {
  constexpr int32_t kUtf8 = 1208;
  UconvConverter* converter = nullptr;
  // The converter is stored only when the open succeeds. AdmReportWriteLines consults it for lines
  // without carriage control.
  if (Uconv_Open(QvrCs_GetCodePageServices(), QvrOs_GetAnsiCcsid(), kUtf8, &converter) == 0) AdmReport().converter = converter;
}

// 0 means that the next line is the first of a page, which is why a report starts by setting it.
void AdmReportSetLineCount(int n) { AdmReport().lineCount = n; }
int AdmReportGetLineCount() { return AdmReport().lineCount; }

void AdmReportWriteLines(std::string_view text) {
  AdmReportState& r = AdmReport();
  size_t start = 0;
  while (start < text.size()) {
    const size_t newline = text.find('\n', start);
    if (newline == std::string_view::npos) break;
    const std::string_view piece = text.substr(start, newline - start + 1);
    start = newline + 1;
    if (r.carriageControl != 0) {
      // Summaries are read as text of the other platform: each line ends
      // with CR LF, written as such.
      put(r.lineCount == 0 ? "1" : " ", 1);
      // The piece still ends with its newline, which is left out here because CR LF takes its
      // place. In the first column "1" starts a new page and a blank moves to the next line.
      put(piece.data(), piece.size() - 1);
      put("\r\n", 2);
    } else {
      char converted[kLineConvertRoom];
      // On entry size is the room in the buffer, and after a successful conversion it is the
      // number of bytes to write.
      uint32_t size = kLineConvertRoom;
      if (r.converter != nullptr &&
          Uconv_Convert(r.converter, piece.data(), static_cast<uint32_t>(piece.size()), converted, &size) == 0)
        put(converted, size);
      else
        put(piece.data(), piece.size());
    }
    // The count runs from 0 to 73 and returns to 0 after the 74th line. The test is for equality,
    // so a count set from outside has to lie in that range.
    r.lineCount = r.lineCount + 1 == kAdmPageLines ? 0 : r.lineCount + 1;
  }
}

// ---- Templates --------------------------------------------------------------------------------

std::string AdmReportFormat(int decimals, const AdmReportField* fields, size_t fieldCount, std::string_view templ) {
  std::string out;
  for (size_t i = 0; i < templ.size(); ++i) {
    const char c = templ[i];
    if (c == '%' && i + 1 < templ.size() && templ[i + 1] >= '1' && templ[i + 1] <= '9') {
      // The digits 1 to 9 become the indexes 0 to 8. "%0" and "%%" do not match and are copied as
      // they stand.
      const size_t n = static_cast<size_t>(templ[i + 1] - '1');
      // A field the caller did not fill shows nothing.
      if (fields != nullptr && n < fieldCount) out += formatField(fields[n], decimals);
      ++i;
    } else {
      out.push_back(c);
    }
  }
  cutLine(out, kAdmTemplateLimit);
  return out;
}

void AdmReportText(int textId, const char* insert, int changed, const char* oldValue) {
  if (AdmReport().failed != 0) return;
  const std::string templ = loadTemplate(textId);
  if (insert == nullptr) {
    // This empty line goes out without a mark. A template that starts with a newline needs none:
    // its mark and that newline already form the blank line.
    if (templ.empty() || templ[0] != '\n') AdmReportWriteLines("\n");
    writeMarked(templ, changed, oldValue);
    return;
  }
  // An empty insert leaves no marker behind: a line such as "Groups: %1"
  // of a user without groups reads "Groups:", not the marker itself.
  writeMarked(fillOne(templ, insert), changed, oldValue);
}

void AdmReportTextId(int textId, int insertTextId, int changed, const char* oldValue) {
  // Unlike AdmReportText this has no heading case: the insert is a loaded text, and no empty line
  // is written before it.
  if (AdmReport().failed != 0) return;
  writeMarked(fillOne(loadTemplate(textId), loadTemplate(insertTextId)), changed, oldValue);
}

void AdmReportText2(int textId, const char* insert1, const char* insert2, int changed) {
  const AdmReportField fields[2] = {AdmTextField(insert1 != nullptr ? insert1 : ""),
                                    AdmTextField(insert2 != nullptr ? insert2 : "")};
  writeFields(textId, fields, 2, changed, nullptr);
}

void AdmReportValue(int textId, const void* value, int type, int width, int changed, const char* oldValue) {
  // A number field carries its value in the value slot itself.
  const AdmReportField field = type == kAdmFieldNumber
                                   ? AdmNumberField(static_cast<long>(reinterpret_cast<intptr_t>(value)))
                                   : AdmReportField{value, width, type, 0};
  // For kAdmFieldNumber the pointer itself is the number, cast by the caller, and is not followed;
  // width has no effect on it.
  writeFields(textId, &field, 1, changed, oldValue);
}

void AdmReportValues2(int textId, AdmReportField f1, AdmReportField f2, int changed) {
  const AdmReportField fields[2] = {f1, f2};
  writeFields(textId, fields, 2, changed, nullptr);
}

void AdmReportValues3(int textId, AdmReportField f1, AdmReportField f2, AdmReportField f3, int changed) {
  const AdmReportField fields[3] = {f1, f2, f3};
  writeFields(textId, fields, 3, changed, nullptr);
}

void AdmReportValues5(int textId, AdmReportField f1, AdmReportField f2, AdmReportField f3, AdmReportField f4,
                      AdmReportField f5, int changed) {
  const AdmReportField fields[5] = {f1, f2, f3, f4, f5};
  writeFields(textId, fields, 5, changed, nullptr);
}

void AdmReportSpacer() { AdmReportText(adm_ids::kTextReportSpacer, nullptr, 0, nullptr); }

// ---- The message pump -----------------------------------------------------------------------

extern "C" int YieldControlCallback(void) {
  const int category = AdmCurrentCategory();
  // The category is used to pick a dialog, so one outside the summary range must stop here and
  // report that nothing was done.
  if (category < 0 || category >= kAdmSummaryCategories) return 0;
  // A navigation key inside the summary dialog is the dialog's own, as its
  // pre-translation took it.
  return AdmYieldToDialog(AdmSummaryDialog(category));
}
