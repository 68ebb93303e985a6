#!/usr/bin/env bash
# Builds the engine and virtual-projector tests under a sanitizer and runs
# them:  scripts/sanitize.sh address|thread [all]
# "address" is AddressSanitizer with UndefinedBehaviorSanitizer. Reports stop
# the run (exit status 1). Suppressions, each with its reason, are in
# tests/sanitizers/. "all" builds everything and runs the whole suite but the
# end-to-end and package tests (an instrumented program is too slow for the
# first, and a package of one means nothing), one test per process.
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: scripts/sanitize.sh address|thread [all]"
kind=${1:?$usage}
scope=${2:-engine}
case "$kind" in address|thread) ;; *) echo "$usage" >&2; exit 2 ;; esac
case "$scope" in engine|all) ;; *) echo "$usage" >&2; exit 2 ;; esac
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
dir=build-$kind
# The engine's and the simulator's tests; windows and the shell are left to
# the normal run.
tests=(settings_tests language_tests link_tests calibration_tests tracking_tests
       tracking_sim_tests tracking_calib_tests tracking_pen_sim_tests controller_tests
       pointer_tests platform_pointer_tests platform_tests
       sim_tests sim_library_tests sim_link_tests sim_link_user_area_tests
       session_tests session_library_tests)
# Every fuzz target has a corpus folder of its own; the client-message gate
# lives in the application library, which the engine passes do not build.
mapfile -t fuzz < <(ls tests/fuzz/corpus | grep -vx client_messages)
# ThreadSanitizer watches the binaries that run threads of their own; the
# settings, language, link, tracking-loop and pointer tests and the fuzz
# replays run on one thread and stay with the address pass.
if [ "$kind" = thread ]; then
  tests=(calibration_tests tracking_sim_tests tracking_calib_tests tracking_pen_sim_tests controller_tests
         platform_pointer_tests platform_tests sim_tests sim_library_tests sim_link_tests sim_link_user_area_tests
         session_tests session_library_tests)
  fuzz=()
fi
targets=("${tests[@]}")
for f in "${fuzz[@]}"; do targets+=("fuzz_replay_$f"); done

# -O1 with line tables: fast enough to build on two cores, enough for stack
# traces; several files a unit, so the headers are parsed once for them.
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_C_FLAGS="-O1 -g1" \
  -DSLATEWORK_SANITIZE="$kind" -DCMAKE_UNITY_BUILD=ON \
  -DSLATEWORK_BUILD_BENCH=OFF >/dev/null
if [ "$scope" = all ]; then
  cmake --build "$dir" --parallel "$jobs"
else
  cmake --build "$dir" --parallel "$jobs" --target "${targets[@]}"
fi

export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
# libxkbcommon-x11 (under Qt's xcb plugin, so in the window tests) hands
# strndup a buffer of exactly the length it names, which the strict string
# checks take for an overflow.
[ "$scope" = all ] && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/sanitizers/lsan.supp
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tests/sanitizers/tsan.supp"
# Under ThreadSanitizer, tests that start child processes run one per
# process: after a fork from a threaded parent the runtime refuses to start
# threads in the same process again ("starting new threads after
# multi-threaded fork is not supported"), a limit of the runtime, not a race.
alone=()
[ "$kind" = thread ] && alone=(SimControlSocket.CliDrivesTheRunningInstance
  SimControlSocket.CliReportsAMissingInstance SimCapture.ModuleSeesTheDisplaysPicture
  SimLibrary.UserAreaSurvivesAProgramRestart)
# Under ThreadSanitizer the instrumented virtual projector renders its 60 fps
# stream several times too slowly for a test that reads it live for seconds
# (the controller's tests link an uninstrumented copy for that reason): the
# live link test and, in the whole suite, the calibration window's chains.
# Number crunching on one thread, or on threads that share nothing but
# their result slots, gives ThreadSanitizer nothing to watch and costs
# minutes under it; the address pass and the normal run keep it.
skipped=()
[ "$kind" = thread ] && skipped=(SimLinkEndToEnd.DiscoversChecksAndDrivesTheModule 'CalibrationChain.*'
  SimSetups.EveryGeneratedScreenPassesTheBlobRuleAtTheSamePlaceForEveryMount 'SimMeasurements.*' 'Installations.*')
excluded=("${alone[@]}" "${skipped[@]}")
filter='*'
if [ ${#excluded[@]} -gt 0 ]; then filter="-$(IFS=:; echo "${excluded[*]}")"; fi

if [ "$scope" = all ]; then
  # ctest starts every test in a process of its own, so nothing runs alone.
  exclude='^$'
  [ ${#skipped[@]} -gt 0 ] && exclude=$(IFS='|'; echo "${skipped[*]}" | sed 's/\*/.*/g')
  if ctest --test-dir "$dir" --output-on-failure --parallel "$jobs" --timeout 600 -LE 'e2e|package' \
      -E "$exclude"; then
    echo "sanitizer pass ($kind, all): clean"
    exit 0
  fi
  echo "sanitizer pass ($kind, all): FAILED"
  exit 1
fi

# One binary per core at a time; each one's output is shown when it ends.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_binary() {
  local t=$1 bin status=0 start=$SECONDS
  bin=$(find "$dir/tests" -type f -name "$t" -perm -u+x | head -1)
  "$bin" --gtest_brief=1 --gtest_filter="$filter" || status=1
  for one in "${alone[@]}"; do
    if "$bin" --gtest_list_tests --gtest_filter="$one" | grep -q '^  '; then
      "$bin" --gtest_brief=1 --gtest_filter="$one" || status=1
    fi
  done
  echo "== $kind: $t took $((SECONDS - start)) s$([ $status -eq 0 ] || echo ', FAILED')"
  return $status
}
failed=0
running=0
finish_one() {
  wait -n || failed=1
  running=$((running - 1))
}
for t in "${tests[@]}"; do
  [ $running -ge "$jobs" ] && finish_one
  # set -e would end the subshell at a failing binary, before its output.
  (status=0; run_binary "$t" > "$logs/$t.log" 2>&1 || status=$?; cat "$logs/$t.log"; exit $status) &
  running=$((running + 1))
done
while [ $running -gt 0 ]; do finish_one; done
for f in "${fuzz[@]}"; do
  echo "== $kind: fuzz corpus $f"
  "$dir/tests/fuzz/fuzz_replay_$f" "tests/fuzz/corpus/$f" || failed=1
done
[ $failed -eq 0 ] && echo "sanitizer pass ($kind): clean" || echo "sanitizer pass ($kind): FAILED"
exit $failed
