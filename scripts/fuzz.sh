#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a while:  scripts/fuzz.sh TARGET SECONDS [LIBFUZZER FLAGS]
# TARGET is a name from tests/fuzz/CMakeLists.txt (piece_loop, spot_records, pen_frames,
# module_block, settings_files, sim_control, sim_scenario, session_reader). New inputs go to
# build-fuzz/corpus/TARGET; the seeds in tests/fuzz/corpus are read, not written.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: scripts/fuzz.sh TARGET SECONDS}
seconds=${2:?usage: scripts/fuzz.sh TARGET SECONDS}
shift 2
bash scripts/setup.sh fuzz
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DSLATEWORK_FUZZ=ON -DSLATEWORK_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$jobs" --target "fuzz_$target"
mkdir -p "build-fuzz/corpus/$target"
export QT_QPA_PLATFORM=offscreen
exec "build-fuzz/tests/fuzz/fuzz_$target" -max_total_time="$seconds" -print_final_stats=1 "$@" \
  "build-fuzz/corpus/$target" "tests/fuzz/corpus/$target"
