/*
 * Rewrites an indexer parameter text so that its lines agree with an application's settings.
 * AdmSyncIndexerParms takes the text line by line, works out what each known keyword has to say,
 * and keeps, replaces or drops the line. For line data it then appends the known keywords that the
 * text lacks. What a present keyword must say and what a missing one adds are decided apart, so
 * the two sets of rules have to be changed together. AdmSetIndexObjAll is a separate, simpler
 * rewrite for the one keyword INDEXOBJ.
 */
#include "tav/admin/parm_sync.h"

#include <array>
#include <string_view>
#include <vector>

#include "tav/admin/indexer_parms.h"
#include "tav/admin/routines.h"
#include "tav/cs/opt/qvropt.h"
#include "tav/cs/os/qvros.h"
#include "tav/cs/uconv/uconv.h"

namespace {

// The values index both kSyncNames and the seen array, so the names must stand in the same order.
// The order is also the one in which missing keywords are appended.
enum SyncKey { kCc, kCcType, kConvert, kCpgid, kLineCnt, kPrMode, kFileFormat, kTrc, kSyncKeyCount };
constexpr const char* kSyncNames[kSyncKeyCount] = {"CC",      "CCTYPE", "CONVERT",    "CPGID",
                                                   "LINECNT", "PRMODE", "FILEFORMAT", "TRC"};

// What a keyword's line must say; `remove` drops the line, `leave` keeps it.
struct Wanted {
  // False for a keyword this kind of application does not govern; its line then passes as it is
  // and the other fields are not read.
  bool applies = false;
  bool remove = false;
  bool leave = false;
  std::string value;
};

std::string delimiterOf(const AdmSyncViewInfo& v) { return QvrOpt_GetRecordDelimiter(v.optionText.c_str()); }

Wanted lineDataWanted(int key, const AdmSyncViewInfo& v) {
  Wanted w;
  w.applies = true;
  switch (key) {
    case kCc: w.value = v.carriageControl ? "YES" : "NO"; break;
    // Machine code wins over the code page; only without it does the code page choose between Z
    // and A.
    case kCcType: w.value = v.ccCode == 2 ? "M" : (Uconv_IsAsciiCcsid(v.codePage) ? "Z" : "A"); break;
    case kConvert: w.value = "NO"; break;
    case kCpgid: w.value = std::to_string(v.codePage); break;
    case kLineCnt:
      if (v.lineCount == 0) w.remove = true;
      w.value = std::to_string(v.lineCount);
      break;
    case kPrMode:
      if (v.shiftMode == 0) {
        w.remove = true;
      } else if (v.shiftMode >= 1 && v.shiftMode <= 3) {
        w.value = "SOSI" + std::to_string(v.shiftMode);
      } else {
        w.leave = true;
      }
      break;
    case kFileFormat:
      if (v.recordFormat == 0) {
        w.value = "RECORD," + std::to_string(v.recordLength);
      } else if (v.recordFormat == 2) {
        // The delimiter string goes between the quotes as it comes: 0D0A gives
        // STREAM,(NEWLINE=X'0D0A').
        w.value = "STREAM,(NEWLINE=X'" + delimiterOf(v) + "')";
      } else if (v.recordFormat == 1) {
        w.value = "RECORD";
      } else {
        w.leave = true;
      }
      break;
    case kTrc: w.value = v.trc ? "YES" : "NO"; break;
    default: w.applies = false;
  }
  return w;
}

Wanted afpWanted(int key) {
  Wanted w;
  // Only two keywords matter for AFP: CONVERT is forced to YES and any LINECNT line goes. The rest
  // keep the default Wanted and pass unchanged.
  if (key == kConvert) {
    w.applies = true;
    w.value = "YES";
  } else if (key == kLineCnt) {
    w.applies = true;
    w.remove = true;
  }
  return w;
}

// The line added for a keyword the text lacks; empty for none.
std::string addedLine(int key, const AdmSyncViewInfo& v) {
  // Several settings add nothing: carriage control on, code page 850, trc off, and a stream record
  // format, which only changes a FILEFORMAT line that is already there.
  switch (key) {
    case kCc: return v.carriageControl ? "" : "CC=NO";
    case kCcType:
      if (v.ccCode == 2) return "CCTYPE=M";
      return Uconv_IsAsciiCcsid(v.codePage) ? "" : "CCTYPE=A";
    case kConvert: return "CONVERT=NO";
    case kCpgid: return v.codePage == 850 ? "" : "CPGID=" + std::to_string(v.codePage);
    case kLineCnt: return v.lineCountText.empty() ? "" : "LINECNT=" + std::to_string(v.lineCount);
    case kPrMode: return v.shiftMode >= 1 && v.shiftMode <= 3 ? "PRMODE=SOSI" + std::to_string(v.shiftMode) : "";
    case kFileFormat:
      if (v.recordFormat == 0) return "FILEFORMAT=RECORD," + std::to_string(v.recordLength);
      return v.recordFormat == 1 ? "FILEFORMAT=RECORD" : "";
    case kTrc: return v.trc ? "TRC=YES" : "";
    default: return "";
  }
}

}  // namespace

void AdmSyncIndexerParms(bool lineData, AdmSyncViewInfo& view, std::string& text) {
  // Taken before the loop, as both the rewritten and the added FILEFORMAT line use it. The
  // caller's view is changed by this.
  view.recordLength = QvrOpt_GetRecordLength(view.optionText.c_str());
  std::array<bool, kSyncKeyCount> seen{};
  std::string out;
  auto emit = [&out](const std::string& line) {
    if (!out.empty()) out += "\r\n";
    out += line;
  };
  for (const std::string& line : AdmParmLines(text, true)) {
    if (AdmIsParmCommentLine(line)) {
      emit(line);
      continue;
    }
    std::string trailing;
    if (const size_t at = line.find("/*"); at != std::string::npos) {
      size_t from = at;
      while (from > 0 && line[from - 1] == ' ') --from;
      trailing = line.substr(from);
    }
    const size_t eq = line.find('=');
    // A line without a keyword or without anything after the equals sign is passed on and does not
    // count as seen.
    if (eq == std::string::npos || eq == 0 || eq + 1 == line.size()) {
      emit(line);
      continue;
    }
    std::string keyword = AdmStripChar(std::string_view(line).substr(0, eq), 3, ' ');
    QvrOs_StrUpper(keyword.data());
    std::string value = line.substr(eq + 1);
    // The pending comment is shared state; emptying it before and after the split keeps this
    // rewrite from leaving a comment there for other users of AdmParms().
    AdmParms().pendingComment.clear();
    AdmSplitParmComment(value);
    AdmParms().pendingComment.clear();
    value = AdmStripChar(value, 2, ' ');
    int key = -1;
    for (int k = 0; k < kSyncKeyCount; ++k)
      if (keyword == kSyncNames[k]) key = k;
    const Wanted w = key < 0 ? Wanted() : (lineData ? lineDataWanted(key, view) : afpWanted(key));
    if (!w.applies) {
      emit(line);
      continue;
    }
    // Marked before the line can be dropped, so that a LINECNT removed here is not appended again
    // below.
    seen[key] = true;
    if (w.remove) continue;
    // The comparison ignores case, and an agreeing line keeps its own spelling and spacing.
    if (w.leave || QvrOs_StrICmp(value.c_str(), w.value.c_str()) == 0) {
      emit(line);
    } else {
      emit(std::string(kSyncNames[key]) + "=" + w.value + trailing);
    }
  }
  if (lineData) {
    for (int k = 0; k < kSyncKeyCount; ++k) {
      if (seen[k]) continue;
      const std::string added = addedLine(k, view);
      if (!added.empty()) emit(added);
    }
  }
  text = out;
}

void AdmSetIndexObjAll(bool largeObjects, std::optional<std::string>& text) {
  if (!text) return;
  std::string out;
  bool named = false;
  for (const std::string& line : AdmParmLines(*text, false)) {
    std::string upper = line;
    QvrOs_StrUpper(upper.data());
    // The search covers the whole line in any case, so a mention inside a comment counts too.
    // Without large objects the line stays as it is: an earlier ALL is not taken back.
    if (upper.find("INDEXOBJ") != std::string::npos) {
      named = true;
      out += largeObjects ? std::string("INDEXOBJ=ALL") : line;
    } else {
      out += line;
    }
    out += '\n';
  }
  if (named) {
    text = out;
  } else if (largeObjects) {
    // Each line in out ends with a newline, so the added keyword starts a line of its own. With
    // neither the keyword nor large objects, the text is left untouched.
    text = out + "INDEXOBJ=ALL";
  }
}
