// The expression parser's fuzz entry (expr_parser_fuzz.cpp) as the suite
// calls it, and its seeds: the first byte chooses the decimal character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace exprfuzz {

std::vector<std::string> seeds();

}  // namespace exprfuzz
