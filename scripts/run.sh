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
echo "run: the libraries and programs are built in build/bin;"
echo "run: the sample local archive (documents of every kind, with their index rows) is in build/sample-archive,"
echo "run: its client folder (notes and named queries) in build/sample-client;"
echo "run: the end-user client does not exist yet, so there is nothing to start."
