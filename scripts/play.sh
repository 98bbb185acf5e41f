#!/usr/bin/env bash
# Installs what is missing, builds the game and starts it. With no display it runs the autopilot demo under a
# virtual display for a fixed time, taking screenshots, and says where they are.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake --preset linux >/dev/null
cmake --build build/linux -j "$(nproc)" --target Quillbrand
cd build/linux
if [ -n "${DISPLAY:-}" ]; then
  exec ./Quillbrand "$@"
fi
echo "no display: running the autopilot demo under a virtual display for 3 minutes (software rendering is slow)"
export LIBGL_ALWAYS_SOFTWARE=1 SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy}
# Software rendering: half resolution, low detail and small shadow maps keep the demo moving at a few frames a second.
export QB_RS=${QB_RS:-0.5} QB_DET=${QB_DET:-0} QB_SHRES=${QB_SHRES:-1024} QB_MSAA=${QB_MSAA:-1}
status=0
xvfb-run -a -s "-screen 0 1280x720x24" timeout 180 ./Quillbrand --autopilot --shots --windowed "$@" || status=$?
[ "$status" -eq 124 ] && status=0  # the demo runs until the time is up
if [ -d shots ]; then
  echo "screenshots: $(pwd)/shots"
fi
echo "start-up log: $(pwd)/startup.log"
exit $status
