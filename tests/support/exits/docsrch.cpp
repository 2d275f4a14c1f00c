// DOCSRCH: notes its arguments and answers the hit of OSTRELL_EXIT_HIT.
#include "tests/support/exits/exit_fixture.h"

using namespace ostrell::exits;

// Of the pointers passed in, only services and path may be null; the others are dereferenced
// unchecked. With OSTRELL_EXIT_HIT unset the hit is 0, whatever the return value.
OSTRELL_EXIT_ENTRY int DOCSRCH(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app,
                               QvrTextSearchTerm* search, const char* path, int* hit) {
  record(std::string("DOCSRCH|") + (services != nullptr ? "services" : "noservices") + "|" + group->name + "|" +
         app->name + "|" + text(search->text) + "|" + text(path));
  *hit = std::atoi(env("OSTRELL_EXIT_HIT").c_str());
  return answer();
}
