// SECURITY: notes its arguments, leaves OSTRELL_EXIT_MESSAGE for the user and
// answers OSTRELL_EXIT_ANSWER.
#include <cstring>

#include "tests/support/exits/exit_fixture.h"

using namespace ostrell::exits;

OSTRELL_EXIT_ENTRY int SECURITY(const char* loggedOnUserId, const char* userId, const char* password,
                                const char* newUserId, const char* newPassword, int action, char* message) {
  // A null argument is noted as "(null)", so the record tells it from an empty one.
  record("SECURITY|" + text(loggedOnUserId) + "|" + text(userId) + "|" + text(password) + "|" + text(newUserId) + "|" +
         text(newPassword) + "|" + std::to_string(action));
  const std::string note = env("OSTRELL_EXIT_MESSAGE");
  // Without a note the caller's buffer stays untouched; otherwise strncpy zero-fills it up to, but
  // not including, the last of its QVR_SECURITY_MESSAGE_SIZE bytes.
  if (!note.empty()) std::strncpy(message, note.c_str(), QVR_SECURITY_MESSAGE_SIZE - 1);
  return answer();
}
