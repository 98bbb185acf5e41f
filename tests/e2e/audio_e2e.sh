#!/usr/bin/env bash
# Whole-program runs of the sound tools and the live mix: --sfxtest writes every bank sound,
# --enginetest the engine and ride renders, and --wav records the mix of a short run. Each file is
# measured with sox: present, of the expected length, not silent and not clipped.
set -uo pipefail
GAME="$1"
CASE="$2"
source "$(dirname "$0")/e2e_common.sh" audio

fail() { echo "FAIL: $*"; echo "--- startup.log"; cat "$WORK/startup.log" 2>/dev/null; exit 1; }

# file, expected samples (empty = any), smallest acceptable RMS (sox's measure). Clipping is a run of
# three or more samples at full scale; a sound normalised to full scale only touches it.
check_wav() {
  [ -f "$1" ] || fail "missing $1"
  local stat samples rms
  stat=$(sox "$1" -n stat 2>&1) || fail "sox cannot read $1"
  samples=$(echo "$stat" | awk '/^Samples read/ {print $3}')
  rms=$(echo "$stat" | awk '/^RMS +amplitude/ {print $3}')
  [ -z "$2" ] || [ "$samples" = "$2" ] || fail "$1 holds $samples samples, not $2"
  awk -v r="$rms" -v m="$3" 'BEGIN {exit !(r > m)}' || fail "$1 is silent (RMS $rms)"
  python3 - "$1" <<'PY' || fail "$1 clips"
import struct, sys, wave
w = wave.open(sys.argv[1])
d = struct.unpack("<%dh" % w.getnframes(), w.readframes(w.getnframes()))
run = 0
for x in d:
    run = run + 1 if abs(x) >= 32767 else 0
    if run >= 3:
        sys.exit(1)
PY
}

case "$CASE" in
sfxtest)
  timeout 300 "$WORK/Quillbrand" --sfxtest >"$WORK/out.txt" 2>&1 || fail "exit code $?"
  [ "$(ls "$WORK/sfx"/*.wav | wc -l)" -eq 36 ] || fail "not 36 sounds"
  for f in "$WORK/sfx"/*.wav; do check_wav "$f" "" 0.005; done
  grep -qE '^[0-9]+\.[0-9]$' "$WORK/sfx/_build_ms.txt" || fail "no build time"
  ! grep -qx "audio ok" "$WORK/startup.log" || fail "the tool started the audio engine"
  ;;
enginetest)
  timeout 300 "$WORK/Quillbrand" --enginetest >"$WORK/out.txt" 2>&1 || fail "exit code $?"
  for l in 0 1 2 3; do
    check_wav "$WORK/engine_layout$l.wav" 441000 0.05
    check_wav "$WORK/ride_layout$l.wav" 617400 0.05
  done
  ;;
wav)
  # The capture grows while the game runs; the header is valid whenever the game is stopped.
  "$WORK/Quillbrand" --wav >"$WORK/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 3000); do
    [ "$(stat -c %s "$WORK/audio_test.wav" 2>/dev/null || echo 0)" -gt 200000 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.1
  done
  kill $pid 2>/dev/null
  wait $pid 2>/dev/null
  grep -qx "audio ok" "$WORK/startup.log" || fail "no audio ok"
  check_wav "$WORK/audio_test.wav" "" 0.00001
  size=$(stat -c %s "$WORK/audio_test.wav")
  data=$(od -An -tu4 -j40 -N4 "$WORK/audio_test.wav" | tr -d ' ')
  [ $((size - 44)) -ge "$data" ] || fail "header claims $data bytes of $((size - 44))"
  [ $((data % 1024)) -eq 0 ] || fail "data is not whole blocks ($data bytes)"
  ;;
*)
  fail "unknown case $CASE"
  ;;
esac
echo "ok $CASE"
