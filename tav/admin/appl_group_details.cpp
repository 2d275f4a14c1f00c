// An application group of the tree filled with what only the full group
// record carries: the applications' identifiers and the index fields.
#include <cstring>

#include "tav/admin/admin_ids.h"
#include "tav/admin/routines.h"
#include "tav/admin/server_tree.h"
#include "tav/cs/wire/qvrcatreq.h"

// Brings an application group node of the tree up to date from the full group record.
// AdmLoadApplGroupDetails requests the record for the selected session and, on success, passes it
// to AdmCopyApplGroupDetails, which takes over the identifiers and then calls
// AdmCopyApplGroupFields for the fields and the application-id values. The node receives its own
// copies of the texts, so the record can be freed afterwards. A null node or record changes
// nothing.
void AdmCopyApplGroupFields(AdmApplGroupNode* node, const QvrAppGroupInfo* record) {
  if (node == nullptr || record == nullptr) return;
  node->fields.clear();
  for (uint16_t i = 0; record->fields != nullptr && i < record->fieldCount; ++i) {
    const QvrAppGroupField& f = record->fields[i];
    AdmApplGroupField field;
    field.name.assign(f.name, strnlen(f.name, sizeof f.name));
    field.type = f.type;
    field.qual = f.qual;
    field.stringType = f.stringType;
    field.stringLen = f.stringLen;
    field.stringCase = f.stringCase;
    field.mask = f.mask;
    node->fields.push_back(std::move(field));
    // The first text of each value pair, the stored one; with several
    // application-id fields the last one counts.
    if ((f.mask & QVR_AGF_MASK_APPL_ID) != 0) {
      node->valueTexts.clear();
      // A missing text becomes an empty one, so the node keeps as many values as the field
      // declares.
      for (uint16_t k = 0; f.internalValues != nullptr && k < f.aliasNum; ++k)
        node->valueTexts.emplace_back(f.internalValues[k] != nullptr ? f.internalValues[k] : "");
    }
  }
}

void AdmCopyApplGroupDetails(AdmApplGroupNode* node, const QvrAppGroupInfo* record) {
  if (node == nullptr || record == nullptr) return;
  const size_t apps = record->apps != nullptr ? record->appCount : 0;
  // Applications are paired by position, so both lists must be in the same order; the shorter one
  // ends the loop.
  for (size_t i = 0; i < node->apps.size() && i < apps; ++i) {
    const QvrAppInfo& a = record->apps[i];
    // Without an identifier in the record the application keeps its old state, and hasIdentifier
    // is not set.
    if (a.alias == nullptr) continue;
    node->apps[i].identifier = a.alias;
    node->apps[i].hasIdentifier = true;
  }
  node->settingLong = record->sid;
  AdmCopyApplGroupFields(node, record);
}

QvrReqRc AdmLoadApplGroupDetails(AdmApplGroupNode* node) {
  if (node == nullptr) return QVR_RC_FAILURE;
  QvrSession* session = AdmTree().selectedSession != nullptr ? AdmTree().selectedSession() : nullptr;
  QvrAppGroupInfo* record = nullptr;
  // Without a selected session no request is made, and the result counts as a plain failure.
  const QvrReqRc rc = session != nullptr ? AdmRequests().getApplGroup(session, static_cast<int32_t>(node->agid), "=0", &record)
                                         : QVR_RC_FAILURE;
  // A refusal gets its own message naming the group; the other failures go through the common
  // check of return codes.
  if (rc == QVR_RC_REFUSED) {
    AdmShowError(adm_ids::kTextApplGroupNotVisible, {GuiArgText(node->name.c_str())});
  } else if (rc != QVR_RC_OK) {
    AdmCheckServerRc(rc, node->name.c_str(), adm_ids::kTextApplGroupExists, adm_ids::kTextApplGroupMissing, session);
  } else {
    AdmCopyApplGroupDetails(node, record);
  }
  // Reached after success and failure alike, once the copying is done.
  QvrReq_FreeAppGroupInfo(record);
  return rc;
}
