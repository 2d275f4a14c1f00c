// DOCXTRAC: notes its arguments and copies the input file to the output file.
#include <fstream>

#include "tests/support/exits/exit_fixture.h"

using namespace ostrell::exits;

OSTRELL_EXIT_ENTRY int DOCXTRAC(UconvServices* services, QvrAppGroupInfo* group, QvrAppInfo* app,
                                const char* pageRanges, const char* inputPath, const char* outputPath) {
  record(std::string("DOCXTRAC|") + (services != nullptr ? "services" : "noservices") + "|" + group->name + "|" +
         app->name + "|" + text(pageRanges) + "|" + text(inputPath) + "|" + text(outputPath));
  std::ifstream in(inputPath, std::ios::binary);
  std::ofstream out(outputPath, std::ios::binary);
  out << in.rdbuf();
  return answer();
}
