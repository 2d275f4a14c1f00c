#!/usr/bin/env bash
# Installs what is missing, builds, and starts the end-user client on the sample local archive.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --parallel "$(nproc)"
if [ -x build/bin/qvrgui32 ]; then
  exec build/bin/qvrgui32 "$@"
fi
# The build makes the sample archive (build/sample-archive) when it is missing.
echo "run: the libraries are built in build/bin and the sample local archive in build/sample-archive;"
echo "run: the end-user client does not exist yet, so there is nothing to start."
