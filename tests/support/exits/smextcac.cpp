// SMEXTCAC: notes the document it got and, when it holds OSTRELL_EXIT_OBJECT,
// hands that text over as the whole object.
#include <cstdlib>
#include <cstring>

#include "tests/support/exits/exit_fixture.h"

using namespace ostrell::exits;

OSTRELL_EXIT_ENTRY int SMEXTCAC(QvrExitGroup* group, QvrExitDocInfo* doc, void** buffer, uint32_t* length) {
  record("SMEXTCAC|" + describe(group, doc) + "|" + (buffer != nullptr ? "buffer" : "nobuffer"));
  const std::string object = env("OSTRELL_EXIT_OBJECT");
  *length = static_cast<uint32_t>(object.size());
  if (buffer != nullptr && !object.empty()) {
    *buffer = std::malloc(object.size());
    std::memcpy(*buffer, object.data(), object.size());
  }
  return answer();
}
