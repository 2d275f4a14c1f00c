// The application-group query (request 112).
#include "tav/cs/wire/qvrquery.h"
#include "tav/cs/wire/retrieval_internal.h"

namespace {

constexpr int32_t kQueryApplGroup = 112;

}  // namespace

extern "C" {

QvrReqRc QvrReq_QueryApplGroup(QvrSession* session, QvrAppGroupInfo* group, const char* where,
                               QvrQueryField* segment, QvrTextSearchTerm* terms, QvrNoteFilter* notes,
                               uint8_t flags, char notesLetter, int32_t area, QvrItemFn hit) {
  if (session == nullptr || group == nullptr || hit == nullptr) return QVR_RC_FAILURE;
  if (ostrell::wire::isLocal(session)) return QVR_RC_FAILURE;  // the local query is not wired yet
  QvrReqRc rc = QvrReq_BeginCall(session);
  if (rc != QVR_RC_OK) return rc;
  rc = QvrComm_Request(session, kQueryApplGroup, group, where != nullptr ? where : "", segment, terms, notes,
                       static_cast<int>(flags), static_cast<int>(notesLetter), static_cast<int>(area), hit);
  return QvrReq_EndCall(session, rc);
}

}  // extern "C"
