#!/usr/bin/env bash
# Builds the door and starts a local session on the bundled demo archives.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target zipglass zg_tools >/dev/null
exec demo/run.sh "$@"
