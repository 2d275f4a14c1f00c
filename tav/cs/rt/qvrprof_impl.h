// The ini parser and editor behind qvrprof.h, shared by the text and the file
// forms. Private to tav/cs/rt and its tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrell::rt::ini {

// One change to a text: erase `erase` characters at `offset`, then insert `insert` there.
struct Splice {
  std::size_t offset = 0;
  std::size_t erase = 0;
  std::string insert;
};

// The value of a lookup, before it is cut to the caller's buffer.
std::string lookup(const char* section, const char* key, const char* def, std::string_view text);

// Works out the edit of QvrProf_SetStringInText. Answers QVRPROF_OK with the
// change in `change` (an empty change when nothing is to be done), or
// QVRPROF_FAILED. May throw std::bad_alloc.
int planEdit(const char* section, const char* key, const char* value, std::string_view text, Splice& change);

// Applies a planned change to a text held in a std::string.
void apply(const Splice& change, std::string& text);

}  // namespace ostrell::rt::ini
