// What the fixture exits share: the answer the test asks for and the record
// of each call, appended as one line to the file that OSTRELL_EXIT_RECORD
// names (fields joined by '|').
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tav/cs/wire/exit_binding.h"

#define OSTRELL_EXIT_ENTRY extern "C" __attribute__((visibility("default")))

namespace ostrell::exits {

inline std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// OSTRELL_EXIT_ANSWER, 0 when it is not set.
inline int answer() { return std::atoi(env("OSTRELL_EXIT_ANSWER").c_str()); }

inline std::string text(const char* value) { return value != nullptr ? value : "(null)"; }

inline void record(const std::string& line) {
  const std::string path = env("OSTRELL_EXIT_RECORD");
  if (path.empty()) return;
  if (FILE* f = std::fopen(path.c_str(), "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

// The document description as the exit received it.
inline std::string describe(const QvrExitGroup* group, const QvrExitDocInfo* doc) {
  std::string line = text(group->name) + "|" + std::to_string(group->agid) + "|" + text(group->agidName) + "|" +
                     std::to_string(doc->fieldCount) + "|";
  for (int i = 0; i < doc->fieldCount; ++i) {
    const QvrExitField& f = doc->fields[i];
    line += (i > 0 ? ";" : "") + std::string(f.field->name) + "=" + static_cast<char>(f.type) + ":";
    switch (f.type) {
      case 'B': line += std::to_string(f.value.b); break;
      case 'D': line += std::to_string(f.value.d); break;
      case 'I': line += std::to_string(f.value.i); break;
      case 'N': line += std::to_string(f.value.n); break;
      case 'S': line += text(f.value.s); break;
      default: break;
    }
  }
  line += "|" + std::string(doc->objName, strnlen(doc->objName, sizeof doc->objName));
  line += "|" + std::to_string(doc->off) + "," + std::to_string(doc->len) + "," + std::to_string(doc->compOff) + "," +
          std::to_string(doc->compLen);
  return line;
}

}  // namespace ostrell::exits
