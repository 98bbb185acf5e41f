#!/usr/bin/env bash
# Whole-program runs of the gameplay film shots: a key-art still rendered to the end and a menu row stopped
# after its first frames, each checked for its frames, its events file and pictures that are not blank; and a
# row whose folder cannot be made, which must fail. The film renders at its own 1920 x 1080 size, so the runs
# stay as short as the rows allow.
set -uo pipefail
GAME="$1"
CASE="$2"
source "$(dirname "$0")/e2e_common.sh" film
LOG="$WORK/startup.log"

fail() { echo "FAIL: $*"; echo "--- startup.log"; tail -40 "$LOG" 2>/dev/null; exit 1; }

# Every frame given must be a 24-bit picture with something in it: neither one flat colour nor near-black.
frames_not_blank() {
  python3 - "$@" <<'PY' || fail "blank frames"
import struct, sys
bad = 0
for path in sys.argv[1:]:
    d = open(path, 'rb').read()
    off = struct.unpack_from('<I', d, 10)[0]
    w, h = struct.unpack_from('<ii', d, 18)
    bpp = struct.unpack_from('<H', d, 28)[0]
    h = abs(h)
    stride = (w * bpp // 8 + 3) & ~3
    lum, lo, hi, n = 0.0, 255.0, 0.0, 0
    for y in range(0, h, 8):
        row = d[off + y * stride: off + y * stride + w * bpp // 8]
        for x in range(0, w, 8):
            b, g, r = row[x * bpp // 8: x * bpp // 8 + 3]
            v = 0.2126 * r + 0.7152 * g + 0.0722 * b
            lum += v; lo = min(lo, v); hi = max(hi, v); n += 1
    mean = lum / n
    print(f"{path.rsplit('/', 1)[-1]} {w}x{h} mean {mean:.1f} range {lo:.0f}..{hi:.0f}")
    if mean < 8 or hi - lo < 20:
        bad += 1
sys.exit(1 if bad else 0)
PY
}

case "$CASE" in
keyart)
  # A folder in the way of the shot folder: the run says why and fails.
  mkdir -p "$WORK/trailer"
  touch "$WORK/trailer/shot52"
  timeout 300 "$WORK/Quillbrand" --trailer 52 >"$WORK/out.txt" 2>&1
  rc=$?
  [ $rc -ne 0 ] && [ $rc -ne 124 ] || fail "exit code $rc for a shot whose folder cannot be made"
  grep -q "^gameplay shot 52 not rendered: the folder .*shot52 could not be made" "$LOG" || fail "no reason given"
  # The day still, 18 frames, into a folder an earlier run left frames and a note in; a QB_KA that is not a
  # number keeps the default camera.
  rm -f "$LOG"
  SHOT="$WORK/trailer/shot50"
  mkdir -p "$SHOT"
  printf 'old' > "$SHOT/f00040.bmp"
  printf 'old' > "$SHOT/f00003.bmp"
  printf 'keep' > "$SHOT/notes.txt"
  QB_KA="wide please" timeout 2400 "$WORK/Quillbrand" --trailer 50 >"$WORK/out.txt" 2>&1
  rc=$?
  [ $rc -eq 0 ] || fail "key-art run exit code $rc"
  frames=$(ls "$SHOT" | grep -cE '^f[0-9]{5}\.bmp$')
  [ "$frames" -eq 18 ] || fail "$frames frames, 18 expected"
  [ -f "$SHOT/f00017.bmp" ] && [ ! -e "$SHOT/f00040.bmp" ] || fail "old frames were kept"
  [ "$(cat "$SHOT/notes.txt")" = "keep" ] || fail "a file that is not a frame was touched"
  [ "$(head -c 3 "$SHOT/f00003.bmp")" != "old" ] || fail "an old frame was not replaced"
  [ -f "$SHOT/events.txt" ] && [ ! -s "$SHOT/events.txt" ] || fail "the still's events file is missing or not empty"
  grep -qE '^gameplay shot 50 frame 0/18 t 0\.02 P d [0-9]+ v [0-9.]+ air [01] crashed [01] state 3$' "$LOG" ||
    fail "no progress line for frame 0"
  frames_not_blank "$SHOT/f00000.bmp" "$SHOT/f00017.bmp"
  ;;
menu)
  # The main-menu row, stopped the way a closed window stops it once three frames are saved: the run ends
  # after its current frame with code 0 and keeps what it wrote.
  SHOT="$WORK/trailer/shot20"
  "$WORK/Quillbrand" --trailer 20 >"$WORK/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 24000); do
    [ -f "$SHOT/f00002.bmp" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  [ -f "$SHOT/f00002.bmp" ] || { kill -9 $pid 2>/dev/null; fail "no third frame"; }
  kill -TERM $pid
  wait $pid
  rc=$?
  [ $rc -eq 0 ] || fail "menu run exit code $rc after the window closed"
  frames=$(ls "$SHOT" | grep -cE '^f[0-9]{5}\.bmp$')
  [ "$frames" -ge 3 ] && [ "$frames" -lt 180 ] || fail "$frames frames"
  [ -f "$SHOT/events.txt" ] && [ ! -s "$SHOT/events.txt" ] || fail "the menu row's events file is missing or not empty"
  grep -qE '^gameplay shot 20 frame 0/180 t 0\.02 P d [0-9-]+ v [0-9.]+ air 0 crashed 0 state 1$' "$LOG" ||
    fail "no progress line for frame 0 in the front end"
  frames_not_blank "$SHOT/f00000.bmp" "$SHOT/f00002.bmp"
  ;;
*) echo "unknown case $CASE"; exit 2 ;;
esac
echo "ok: $CASE"
