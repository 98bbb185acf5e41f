#!/usr/bin/env bash
# Whole-program runs of the game: start-up log order, the fatal path, a crash trace, and no secret in
# the log. Each run uses a copy of the executable in a fresh folder (its startup.log lands there) with
# the build's assets beside it, its own profile folder, a small virtual display of its own (software
# rendering costs by the pixel) and a time limit.
set -uo pipefail
GAME="$1"
CASE="$2"
source "$(dirname "$0")/e2e_common.sh" app
mkdir -p "$WORK/build"
LOG="$WORK/startup.log"

fail() { echo "FAIL: $*"; echo "--- startup.log"; cat "$LOG" 2>/dev/null; exit 1; }

# The given lines must appear in the log in this order (other lines may sit between them).
expect_order() {
  python3 - "$LOG" "$@" <<'PY' || fail "log order"
import sys
lines = open(sys.argv[1]).read().splitlines()
at = 0
for want in sys.argv[2:]:
    while at < len(lines) and lines[at] != want:
        at += 1
    if at == len(lines):
        print("missing or out of order:", want); sys.exit(1)
    at += 1
PY
}

wait_for_line() {  # pid, line, seconds
  for _ in $(seq 1 $(($3 * 10))); do
    grep -qx "$2" "$LOG" 2>/dev/null && return 0
    kill -0 "$1" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}

case "$CASE" in
startup)
  # An ordinary start, stopped after its first two frames (the frames that log their steps).
  "$WORK/Quillbrand" >"$WORK/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    [ "$(grep -c '^presented$' "$LOG" 2>/dev/null)" -ge 2 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  grep -qE '^gfx ok \((paced swap chain|no frame latency object)\)$' "$LOG" || fail "no gfx line"
  sed -i -E 's/^gfx ok \((paced swap chain|no frame latency object)\)$/gfx ok/' "$LOG"
  expect_order "window" "gfx ok" "settings ok" "audio ok" "sky ok" "clouds ok" "track ok" "game ok" \
    "frame update" "updated" "submitted" "rendered" "presented" "frame update" "updated" "submitted" "rendered" "presented"
  [ "$(head -1 "$LOG")" = "window" ] || fail "the log does not start with window"
  [ "$(grep -c '^frame update$' "$LOG")" -eq 2 ] || fail "first-frames log not limited to two frames"
  # A trailer run replaces the main loop and ends by itself with code 0. Rendering a whole shot in
  # software takes minutes, so the run scouts the tracks instead of filming.
  rm -f "$LOG"
  timeout 300 "$WORK/Quillbrand" --trailer 3 --trscout >"$WORK/out.txt" 2>&1
  rc=$?
  [ $rc -eq 0 ] || fail "trailer run exit code $rc"
  grep -qx "game ok" "$LOG" || fail "trailer run did not load"
  ! grep -qx "frame update" "$LOG" || fail "trailer run entered the main loop"
  [ "$(grep -c '^scout track 0 LT ' "$LOG")" -eq 2 ] || fail "no survey of both track calls"
  ;;
fatal)
  # No folder for the profiles: the run must stop at once with code 1, never waiting on a box.
  timeout 60 env -u HOME -u XDG_DATA_HOME "$WORK/Quillbrand" >"$WORK/out.txt" 2>&1
  rc=$?
  [ $rc -eq 1 ] || fail "exit code $rc (124 means it blocked)"
  grep -q "Game profiles folder unavailable" "$WORK/out.txt" || fail "no message on stderr"
  [ "$(tail -1 "$LOG")" = "Game profiles folder unavailable" ] || fail "fatal text not last in the log"
  ;;
crash)
  # Cheap frames and a 30 fps cap, so the main thread mostly waits in the loop's own code. A signal
  # that lands in the driver's generated code (no unwind tables) gives a short trace; such a run is
  # tried again, up to three times, until the walk reaches the entry point.
  mkdir -p "$XDG_DATA_HOME/Quillbrand"
  printf 'gfxv 2\nfpsLimit 1\nmsaa 1\nscale 0.5\nclouds 0\nshadows 0\nbloom 0\n' > "$XDG_DATA_HOME/Quillbrand/settings_device.txt"
  reached=0
  for attempt in 1 2 3; do
    rm -f "$LOG"
    "$WORK/Quillbrand" --windowed >"$WORK/out.txt" 2>&1 &
    pid=$!
    wait_for_line $pid "presented" 120 || { kill -9 $pid 2>/dev/null; fail "never reached the main loop"; }
    sleep 1
    # Aimed at the main thread (tgkill), not at whichever thread the kernel would pick.
    python3 -c "import ctypes,sys; p=int(sys.argv[1]); ctypes.CDLL(None).syscall(234, p, p, 11)" $pid
    wait $pid
    rc=$?
    [ $rc -ne 0 ] || fail "a crash exited with 0"
    grep -qE '^CRASH code 0000000b at ' "$LOG" || fail "no CRASH line"
    frames=$(sed -n '/^CRASH code/,$p' "$LOG" | grep -c '^  ')
    [ "$frames" -ge 1 ] && [ "$frames" -le 24 ] || fail "$frames frame lines"
    if [ "$frames" -eq 24 ] || sed -n '/^CRASH code/,$p' "$LOG" | grep -q '^  .*appMain.*startup.cpp:[0-9]'; then
      reached=1
      break
    fi
  done
  [ $reached -eq 1 ] || fail "no trace reached the entry point in three crashes"
  ;;
secret)
  # The online test account's password never reaches the log.
  QB_TEST_USER=tester QB_TEST_PASS=Sup3rSecretPw "$WORK/Quillbrand" --mptest >"$WORK/out.txt" 2>&1 &
  pid=$!
  wait_for_line $pid "presented" 120
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  grep -q "game ok" "$LOG" || fail "the run did not start"
  ! grep -q "Sup3rSecretPw" "$LOG" "$WORK/out.txt" || fail "the password reached the log"
  ;;
display)
  # The start-up's window-mode decision reads display.txt but never writes it, with or without
  # --fullscreen; an ordinary start creates the profile folder.
  mkdir -p "$XDG_DATA_HOME/Quillbrand"
  printf 'windowed\n' > "$XDG_DATA_HOME/Quillbrand/display.txt"
  touch -d '2001-01-01' "$XDG_DATA_HOME/Quillbrand/display.txt"
  for opts in "" "--fullscreen"; do
    rm -f "$LOG"
    "$WORK/Quillbrand" $opts >"$WORK/out.txt" 2>&1 &
    pid=$!
    wait_for_line $pid "presented" 120 || { kill -9 $pid 2>/dev/null; fail "never reached the main loop ($opts)"; }
    kill $pid
    wait $pid 2>/dev/null
    [ "$(cat "$XDG_DATA_HOME/Quillbrand/display.txt")" = "windowed" ] || fail "display.txt changed ($opts)"
    [ "$(stat -c %Y "$XDG_DATA_HOME/Quillbrand/display.txt")" = "$(date -d 2001-01-01 +%s)" ] || fail "display.txt rewritten ($opts)"
  done
  # No file: the first start goes fullscreen without writing one.
  rm -f "$XDG_DATA_HOME/Quillbrand/display.txt" "$LOG"
  "$WORK/Quillbrand" >"$WORK/out.txt" 2>&1 &
  pid=$!
  wait_for_line $pid "presented" 120 || { kill -9 $pid 2>/dev/null; fail "never reached the main loop"; }
  kill $pid
  wait $pid 2>/dev/null
  [ ! -e "$XDG_DATA_HOME/Quillbrand/display.txt" ] || fail "the start-up decision wrote display.txt"
  ;;
models)
  # Model failures stop the start with their fatal texts, in order.
  rm -f "$WORK/assets"
  cp -r "$(dirname "$GAME")/assets" "$WORK/assets"
  python3 - "$WORK/assets/vezoza.glb" <<'PY'
import sys
p = sys.argv[1]
b = open(p, "rb").read()
assert b'"Fan7"' in b
open(p, "wb").write(b.replace(b'"Fan7"', b'"FanX"'))
PY
  timeout 120 "$WORK/Quillbrand" --uicheck >"$WORK/out.txt" 2>&1
  rc=$?
  [ $rc -eq 1 ] || fail "exit code $rc with a scenery lacking Fan7"
  [ "$(tail -1 "$LOG")" = "Missing Vezoza model: Fan7" ] || fail "wrong fatal text for a missing node"
  rm "$WORK/assets/devo-vezoza.glb"
  timeout 120 "$WORK/Quillbrand" --uicheck >"$WORK/out.txt" 2>&1
  rc=$?
  [ $rc -eq 1 ] || fail "exit code $rc without the bike model"
  tail -1 "$LOG" | grep -q "^Bike model could not load: " || fail "wrong fatal text for a missing bike model"
  ;;
checkfolder)
  # A fresh install has no build folder: the interface check makes it and writes its pictures there. One
  # picture is blocked (a folder takes its name as soon as the build folder appears): that run must fail.
  rm -rf "$WORK/build"
  timeout 900 "$WORK/Quillbrand" --uicheck >"$WORK/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 1200); do
    [ -d "$WORK/build" ] && { mkdir "$WORK/build/ui20.bmp"; break; }
    sleep 0.05
  done
  wait $pid
  rc=$?
  [ -d "$WORK/build/ui20.bmp" ] || fail "the check run did not make its build folder"
  pictures=$(ls "$WORK/build" | grep -cE '^ui[0-9]+\.bmp$')
  [ "$pictures" -eq 26 ] || fail "$pictures interface pictures (25 files and the blocked name expected)"
  [ -f "$WORK/build/ui26.bmp" ] || fail "the last picture is missing"
  [ $rc -ne 0 ] && [ $rc -ne 124 ] || fail "exit code $rc for a check run with a missing picture"
  grep -qx "interface check picture not saved: $WORK/build/ui20.bmp" "$LOG" || fail "no line for the missing picture"
  grep -qx "1 check pictures were not written" "$LOG" || fail "no summary line"
  ;;
*) echo "unknown case $CASE"; exit 2 ;;
esac
echo "ok: $CASE"
