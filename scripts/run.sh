#!/usr/bin/env bash
# Installs what is missing, builds an optimised build in build-run/ (apart from the
# sanitizer build of the tests in build/), and starts the end-user client on the sample
# local archive.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
cd "$top"
scripts/install-deps.sh
cmake -S . -B build-run -G Ninja -DOSTRELL_SANITIZE=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-run --parallel "$(nproc)"
if [ -x build-run/bin/qvrgui32 ]; then
  exec build-run/bin/qvrgui32 "$@"
fi
# The build makes the sample archive (build-run/sample-archive) when it is missing.
echo "run: the libraries and programs are built in build-run/bin;"
echo "run: the sample local archive (documents of every kind, with their index rows) is in build-run/sample-archive,"
echo "run: its client folder (notes and named queries) in build-run/sample-client;"
echo "run: the end-user client does not exist yet, so there is nothing to start."
