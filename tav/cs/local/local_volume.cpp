// The volume check of a local archive on removable media: is the disc that
// the archive needs in the drive, and if not, ask the user to mount it.
#include <fstream>
#include <string>

#include "tav/cs/local/local_state.h"

extern "C" {

QvrReqRc QvrLocal_CheckVolume(QvrSession* session, const char* folder, const char* volumeId, const char* disc) {
  std::string file = folder != nullptr ? folder : "";
  if (!file.empty() && file.back() != '/') file += '/';
  file += "volume";
  const std::string id = volumeId != nullptr ? volumeId : "";
  const int64_t wanted = disc != nullptr ? QvrOs_AtoI64(disc) : 0;

  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (in && std::getline(in, line) && QvrOs_StrNCmp(line.c_str(), id.c_str(), id.size()) == 0) {
    while (std::getline(in, line)) {
      if (QvrOs_AtoI64(line.c_str()) == wanted) return QVR_RC_OK;
    }
  }
  switch (QvrLocal_AskVolume(session, folder, volumeId, disc)) {
    case QVR_RC_CANCELLED:
      return QVR_RC_CANCELLED;
    case QVR_LOCAL_VOLUME_NO_HOOK:
      // Nobody can mount the medium: asking again would never end.
      return QVR_LOCAL_VOLUME_NO_HOOK;
    default:
      return QVR_LOCAL_VOLUME_ABSENT;
  }
}

QvrReqRc QvrLocal_AskVolume(QvrSession* session, const char* folder, const char* volumeId, const char* disc) {
  if (session == nullptr || session->volumeHook == nullptr) return QVR_LOCAL_VOLUME_NO_HOOK;
  const std::string id = volumeId != nullptr ? volumeId : "";
  const size_t dot = id.find('.');
  const std::string name = dot == std::string::npos ? std::string() : id.substr(0, dot);
  const std::string discText = disc != nullptr ? disc : "";
  const std::string folderText = folder != nullptr ? folder : "";
  int answer;
  if (folder == nullptr || folderText.size() <= 3) {
    const char* inserts[] = {discText.c_str(), name.c_str(), folderText.c_str(), nullptr};
    answer = session->volumeHook(1, inserts);
  } else {
    const char* inserts[] = {name.c_str(), nullptr};
    answer = session->volumeHook(0, inserts);
  }
  return answer != 0 ? QVR_RC_CANCELLED : QVR_RC_OK;
}

}  // extern "C"
