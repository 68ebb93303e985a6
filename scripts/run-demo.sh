#!/usr/bin/env bash
# Builds the program and runs it on the virtual projector.
#
# With DISPLAY set it starts on your desktop: the first-run wizard opens,
# calibrate from it, and the demo pen draws a star once tracking runs.
# Without a display it runs the first start by itself on a private X server
# with a tray: wizard, automatic calibration, the demo pen figure; then it
# prints a short report and leaves screenshots in build/demo/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --parallel "$jobs" --target slatework slate_vp_d2xx slate-vp slate-demo-desk slate_language_files

# The demo's own run folder: the program beside the virtual projector's
# libftd2xx.so (the program loads it from its own folder first). Nothing is
# installed anywhere.
demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/bin" "$demo/home/config" "$demo/home/state" "$demo/run" "$demo/vp"
chmod 700 "$demo/run"
cp build/app/slatework "$demo/bin/"
ln -s "$root/build/sim/d2xx/libftd2xx.so" "$demo/bin/libftd2xx.so"
ln -s "$root/build/app/language" "$demo/bin/language"
vp=build/sim/slate-vp
desk=build/app/slate-demo-desk
export XDG_CONFIG_HOME=$demo/home/config XDG_STATE_HOME=$demo/home/state XDG_RUNTIME_DIR=$demo/run
export SLATE_VP_STATE_DIR=$demo/vp SLATE_VP_SOCKET=$demo/run/vp.sock

if [ -n "${DISPLAY:-}" ]; then
  echo "Slatework on $DISPLAY with the virtual projector (settings in $demo/home)."
  echo "Calibrate from the wizard; the demo pen draws once tracking runs. Quit from the tray menu."
  SLATE_VP_SCENARIO=$root/sim/scenarios/demo.ini exec "$demo/bin/slatework"
fi

# ---- no display: the first start, unattended
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT
log=$demo/slatework.log
shots=$demo
say() { printf '%s\n' "$*"; }
fail() { say "demo: $*"; say "--- program log (last lines)"; tail -n 20 "$log" 2>/dev/null || true; exit 1; }

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null)
pids+=($!)
read -r -t 10 -u 3 number || fail "Xvfb did not start"
export DISPLAY=:$number
unset DBUS_SESSION_BUS_ADDRESS
trayer --edge top --align right --widthtype pixel --width 120 --height 24 >/dev/null 2>&1 &
pids+=($!)

# The whole X screen is the projected picture; the demo pen starts later.
printf '[VirtualProjector]\nCapture = 1\nFreshState = 1\n[Module0]\nSerial = SWVP0001\n' > "$demo/vp.ini"
QT_MESSAGE_PATTERN="%{time process} %{message}" SLATE_VP_SCENARIO=$demo/vp.ini QT_QPA_PLATFORM=xcb \
  "$demo/bin/slatework" >"$log" 2>&1 &
t0=$(date +%s.%N)
app=$!
pids+=($app)

wait_for() {  # seconds, then a command that succeeds when ready
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $end ] || return 1
    kill -0 "$app" 2>/dev/null || fail "the program ended early"
    sleep 0.3
  done
}
wizard_window() { xdotool search --onlyvisible --name "Setup Wizard" | head -n 1; }
has_wizard() { [ -n "$(wizard_window)" ]; }
# Buttons of the wizard's form, by their place in it (dialogs-setup-wizard.ui).
click_wizard() {
  local id x y
  id=$(wizard_window)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  x=$((X + $1)) y=$((Y + $2))
  xdotool mousemove "$x" "$y" click 1
}
in_log() { grep -q "$1" "$log"; }

say "Slatework demo on a private X server $DISPLAY (1280 x 800), virtual projector looking at it."
wait_for 30 has_wizard || fail "the first-run wizard did not open"
$vp status | sed 's/^ok /virtual projector: /'
sleep 1
$desk shot "$shots/1-first-run-wizard.png"
say "first run: no calibration stored, the wizard opened in first-run mode"

# The virtual projector stands on the floor: untick the ceiling mount the
# first run proposes, then on to the calibration page.
click_wizard 303 143
sleep 0.5
click_wizard 419 424   # Next: installation settings applied
sleep 1
click_wizard 419 424   # Next: calibration page
sleep 1
click_wizard 132 243   # Automatic Calibration
started=$SECONDS
wait_for 20 in_log "event auto calibration" || true
sleep 1.5
$desk shot "$shots/2-automatic-calibration.png"
# Four attempts in all, then the program offers manual calibration in a box.
attempts_done() { [ "$(grep -c 'no pattern' "$log")" -ge 4 ] || in_log "auto calibration success\|fail auto calibration"; }
offer() {
  local id W=0
  for id in $(xdotool search --onlyvisible --classname slatework 2>/dev/null); do
    case "$(xdotool getwindowname "$id" 2>/dev/null)" in ""|slatework) ;; *) continue ;; esac
    eval "$(xdotool getwindowgeometry --shell "$id")"
    if [ "$WIDTH" -lt 1000 ]; then echo "$id"; return 0; fi
  done
  return 1
}
wait_for 150 attempts_done || true
sleep 1
calibrated=no
if in_log "auto calibration success"; then
  say "automatic calibration: success after $((SECONDS - started)) s"
  calibrated=auto
else
  say "automatic calibration: failed ($(grep -c 'no pattern' "$log") attempts found no dot pattern, $((SECONDS - started)) s)"
  $desk shot "$shots/3-manual-calibration-offered.png"
  if box=$(offer); then
    xdotool windowfocus "$box" key Return >/dev/null 2>&1 || true
    say "manual calibration: taking the offer, the pen touches each target"
    wait_for 20 in_log "event manual capture" || true
    sleep 1
    i=0
    while read -r tx ty; do
      # A touch of a second; the program takes the target as the pen lifts.
      $vp pen down 1 "$tx" "$ty" >/dev/null
      echo "$(awk -v a="$(date +%s.%N)" -v b="$t0" 'BEGIN{printf "%.3f", a-b}') pen down $i $tx $ty" >> "$demo/pen.log"
      sleep 1
      [ $i -eq 5 ] && $desk shot "$shots/4-manual-calibration.png"
      $vp pen up 1 >/dev/null
      echo "$(awk -v a="$(date +%s.%N)" -v b="$t0" 'BEGIN{printf "%.3f", a-b}') pen up $i" >> "$demo/pen.log"
      wait_for 3 in_log "target $i taken" || say "  target $i at $tx,$ty was not taken"
      sleep 0.3
      i=$((i + 1))
    done < <($desk targets 1280 800 2)
    if wait_for 30 in_log "event start tracking"; then calibrated=manual; fi
  fi
fi
if has_wizard; then click_wizard 419 424; fi   # Finish
sleep 3
$desk shot "$shots/5-tracking.png"

# Calibration error against the ground truth: the pen held at known points,
# the pointer read back.
if [ "$calibrated" != no ]; then
  say "calibration: $calibrated"
  say "pen held at nine points (desktop pixels), pointer read back:"
  sum=0; worst=0; n=0
  for py in 160 400 640; do
    for px in 256 640 1024; do
      $vp pen down 1 $px $py >/dev/null
      sleep 0.6
      read -r qx qy < <($desk pointer)
      $vp pen up 1 >/dev/null
      sleep 0.4
      err=$(awk -v a=$px -v b=$py -v c=$qx -v d=$qy 'BEGIN{printf "%.1f", sqrt((a-c)^2+(b-d)^2)}')
      printf '  pen %4d,%3d  pointer %4d,%3d  error %5s px\n' $px $py $qx $qy $err
      sum=$(awk -v s=$sum -v e=$err 'BEGIN{print s+e}')
      worst=$(awk -v w=$worst -v e=$err 'BEGIN{print (e>w)?e:w}')
      n=$((n + 1))
    done
  done
  say "calibration error against ground truth: mean $(awk -v s=$sum -v n=$n 'BEGIN{printf "%.1f", s/n}') px, worst $worst px (the pen's tip sits a few millimetres off the surface)"

  $vp demo start >/dev/null
  $desk trace 14000 "$demo/pointer-trace.txt" &
  tracer=$!
  sleep 8
  $desk shot "$shots/6-demo-pen-drawing.png"
  wait $tracer
  $vp status | grep -o 'demo=[a-z]*' | sed 's/^/demo pen: /'
  $desk figure-error "$demo/pointer-trace.txt" 640 400 240 || true
  $desk draw-trace "$shots/6-demo-pen-drawing.png" "$demo/pointer-trace.txt" 640 400 240 \
    "$shots/7-pen-figure-and-pointer-path.png" || true
else
  say "no calibration: the pen figure and the pointer comparison need a calibrated camera; skipped"
fi

# The orderly quit, as the session would ask for it.
kill -TERM "$app"
for _ in $(seq 50); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
if grep -q "^Count=0" "$XDG_CONFIG_HOME"/Halvard/Slatekit/config.ini 2>/dev/null; then
  say "quit: modules stopped, config.ini records Count=0"
fi
say "screenshots and the program's log: $demo"
