#!/usr/bin/env bash
# Installs what is missing, builds the Linux and Windows targets and runs every test: unit and whole-program
# tests (ctest, under a virtual display when there is none), the Windows test binary under wine, and each fuzz
# target for a fixed time (scripts/fuzz.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc)

bash scripts/deps.sh

echo "== Linux build"
cmake --preset linux >/dev/null
cmake --build build/linux -j "$JOBS"

echo "== Windows cross build"
cmake --preset windows >/dev/null
cmake --build build/windows -j "$JOBS"

export SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
export LIBGL_ALWAYS_SOFTWARE=1
export QB_TEST_ROOT="$ROOT"

# Runs a command on the current display, or on a virtual one when there is none.
with_display() {
  if [ -n "${DISPLAY:-}" ]; then "$@"; else xvfb-run -a -s "-screen 0 1280x720x24" "$@"; fi
}

echo "== Tests"
with_display ctest --test-dir build/linux --output-on-failure -j "$JOBS" --timeout 900 -LE mptest
# The online test driver's runs (the game, the server and the bot racing each other) come after the rest: their
# scripts wait on the game's frames, so they are kept away from the other whole-program runs' load.
echo "== Online test driver runs"
with_display ctest --test-dir build/linux --output-on-failure -j "$(( JOBS >= 4 ? 2 : 1 ))" -L mptest

if [ -x build/windows/tests/win/test_win.exe ]; then
  echo "== Windows tests under wine"
  WINEDEBUG=-all WINEPREFIX="$ROOT/build/wineprefix" with_display wine build/windows/tests/win/test_win.exe
fi

echo "== Sanitizer tests and fuzz targets (60 s each)"
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz -j "$JOBS"
for t in build/fuzz/asan_*; do
  [ -x "$t" ] || continue
  echo "-- $(basename "$t") (AddressSanitizer)"
  "$t" --gtest_brief=1
done
bash scripts/fuzz.sh
echo "== All tests passed"
