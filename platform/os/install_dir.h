// The install folder of the running program: where its programs, the libraries
// loaded by name, the locale data and the code-page tables lie.
#pragma once

#include <filesystem>

namespace ostrell::os {

// OSTRELL_INSTALL_DIR when it is set and not empty (tests point it at the build
// tree's bin/), else the folder of the running executable. Read on every call,
// so a test may move it.
std::filesystem::path installDir();

}  // namespace ostrell::os
