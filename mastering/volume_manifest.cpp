// The manifest of a volume: which volume was made, when and by whom, how many
// copies, the CD-ROM user's logon, the folders on it, and the mastering log.
// It is kept outside the staging tree, in the manifest folder of qvr.ini.
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "mastering/mastering_internal.h"
#include "mastering/qvrmst.h"
#include "platform/registry/registry.h"

namespace ostrell::mastering {
namespace {

// The CD-ROM user's password never goes into the manifest: the line keeps
// its place with this mask.
constexpr const char* kPasswordMask = "********";
constexpr const char* kManifestSubfolder = "manifest";
constexpr const char* kVolumePrefix = "UJO";
constexpr std::size_t kNumberWidth = 8;
constexpr const char* kLineEnd = "\r\n";

std::string qvrIniPath() {
  return (Registry::hiveFolder(Hive::Machine) / "qvr.ini").string();
}

// Where manifests go: [PATHS] MANIFEST; else [PATHS] QVR, else the TEMP
// folder, each with its "manifest" sub-folder.
std::string manifestFolder() {
  const std::string ini = qvrIniPath();
  std::string folder = profileString("PATHS", "MANIFEST", "", ini);
  if (!folder.empty()) return folder;
  std::string base = profileString("PATHS", "QVR", "", ini);
  if (base.empty()) {
    // With no TEMP the system's own temporary folder takes its place.
    for (const char* name : {"TEMP", "TMPDIR"}) {
      const char* value = std::getenv(name);
      if (value != nullptr && *value != '\0') {
        base = value;
        break;
      }
    }
    if (base.empty()) base = "/tmp";
  }
  return joinPath(base, kManifestSubfolder);
}

bool ensureFolder(const std::string& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  return ::mkdir(folder.c_str(), 0777) == 0 || errno == EEXIST;
}

// The volume number as text, filled with zeros on the left to eight
// characters; a longer number is written whole.
std::string volumeText(int volume) {
  std::string text = std::to_string(volume);
  if (text.size() < kNumberWidth) text.insert(0, kNumberWidth - text.size(), '0');
  return text;
}

std::vector<std::string> folderNames(const char* list) {
  std::vector<std::string> names;
  if (list == nullptr) return names;
  const std::string text(list);
  std::size_t from = 0;
  while (from <= text.size()) {
    std::size_t comma = text.find(',', from);
    if (comma == std::string::npos) comma = text.size();
    if (comma > from) names.push_back(text.substr(from, comma - from));
    from = comma + 1;
  }
  return names;
}

std::string sessionUser(const QvrSession* session) {
  return session != nullptr ? fieldText(session->userId) : std::string();
}

int writeManifest(const QvrSession* session, int volume, int copies, const char* date, const char* folderList,
                  const char* logPath, const char* iniPath) {
  struct stat st {};
  if (::stat(logPath, &st) != 0 || S_ISDIR(st.st_mode)) return 0;
  std::ifstream log(logPath, std::ios::binary);
  if (!log) return 0;
  const std::string folder = manifestFolder();
  if (!ensureFolder(folder)) return 0;
  const std::string number = volumeText(volume);

  std::string m;
  m += "CD-ROM Volume " + std::string(kVolumePrefix) + number + kLineEnd + kLineEnd;
  m += "Produced on " + optText(date) + " by " + sessionUser(session) + kLineEnd + kLineEnd;
  m += "COPIES     " + std::to_string(copies) + kLineEnd + kLineEnd;
  m += "    USER   " + profileString("OPTIONS", "USERID", kDefaultUser, iniPath) + kLineEnd;
  m += "PASSWORD   " + std::string(kPasswordMask) + kLineEnd + kLineEnd;
  const std::vector<std::string> names = folderNames(folderList);
  if (names.size() >= 2) {
    m += "FOLDERS    " + names[0] + kLineEnd;
    for (std::size_t i = 1; i < names.size(); ++i) m += "           " + names[i] + kLineEnd;
    m += kLineEnd;
  }
  // Every log line ends in CR LF as the heading lines do, whether the log
  // ended it in LF or CR LF; a last line without an end is copied as it is.
  std::string line;
  while (std::getline(log, line)) {
    const bool ended = !log.eof();
    if (ended && !line.empty() && line.back() == '\r') line.pop_back();
    m += line;
    if (ended) m += kLineEnd;
  }
  if (log.bad()) return 0;
  return replaceFile(joinPath(folder, number + ".man"), m) ? 1 : 0;
}

}  // namespace
}  // namespace ostrell::mastering

extern "C" __attribute__((visibility("default"))) int makeManifest(const QvrSession* session, int volume, int copies,
                                                                   const char* date, const char* folderList,
                                                                   const char* logPath, const char* iniPath) {
  if (logPath == nullptr || iniPath == nullptr) return 0;
  try {
    return ostrell::mastering::writeManifest(session, volume, copies, date, folderList, logPath, iniPath);
  } catch (...) {
    return 0;
  }
}
