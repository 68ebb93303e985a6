#!/usr/bin/env bash
# Builds the program and its Debian package in one step:
#   scripts/package.sh [EDITION]      (default HALVARD)
# The package lands in build-package/deb/. Only the program is built there
# (no tests, no benchmarks), apart from the test tree in build/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
edition=${1:-HALVARD}
jobs=$(nproc 2>/dev/null || echo 2)
dir=build-package
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSLATEWORK_EDITION="$edition" \
  -DSLATEWORK_BUILD_TESTS=OFF -DSLATEWORK_BUILD_BENCH=OFF >/dev/null
cmake --build "$dir" --parallel "$jobs"
rm -f "$dir"/deb/*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/deb/*.deb
