#!/usr/bin/env bash
# Builds the program and runs it on the virtual projector.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
if [ ! -f app/CMakeLists.txt ]; then
  echo "Slatework: the program is not built yet; only its libraries and tests exist so far."
  exit 0
fi
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$jobs"
exec build/app/slatework
