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
echo "run: the suite's libraries are built in build/bin; the end-user client and the sample archive do not exist yet."
