// The one door through which the object store and the storage manager report:
// the typed inserts and the source position go to message reporting as the
// typed message front end would hand them on.
#include "tav/cs/local/sm_report.h"

#include <mutex>

#include "tav/cs/rt/qvrreport.h"

namespace ostrell::sm {
namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}
std::function<void(QvrSession*, const Report&)>& hookSlot() {
  static std::function<void(QvrSession*, const Report&)> hook;
  return hook;
}

}  // namespace

void report(QvrSession* session, int index, std::initializer_list<Insert> inserts, int line, const char* sourceFile) {
  std::vector<Insert> all(inserts);
  all.emplace_back(sourceFile);
  all.emplace_back(static_cast<int32_t>(line));

  std::function<void(QvrSession*, const Report&)> hook;
  {
    std::lock_guard g(hookMutex());
    hook = hookSlot();
  }
  if (hook) {
    Report r{index, {}};
    for (const Insert& i : all) r.inserts.push_back(i.type == 'S' ? i.text : std::to_string(i.value));
    hook(session, r);
    return;
  }
  // A message carries at most nine inserts; what lies beyond them is dropped.
  QvrMsgParm parms[QVR_MSG_PARM_MAX];
  int count = 0;
  for (const Insert& i : all) {
    if (count == QVR_MSG_PARM_MAX) break;
    if (i.type == 'S') {
      QvrMsg_SetParmText(&parms[count], i.text.c_str());
    } else {
      QvrMsg_SetParmInt64(&parms[count], i.type, i.value);
    }
    ++count;
  }
  QvrMsg_Report(session, index, count, parms, nullptr, 'D', nullptr);
}

void setReportHook(std::function<void(QvrSession*, const Report&)> hook) {
  std::lock_guard g(hookMutex());
  hookSlot() = std::move(hook);
}

}  // namespace ostrell::sm
