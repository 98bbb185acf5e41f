# Sourced by the whole-program runs: a fresh folder with a copy of the game ($GAME) and the build's assets beside
# it, a small virtual display of its own (software rendering costs by the pixel), its own home folder, and
# clean-up on exit. Sets WORK and DISPLAY; $1 names the temporary folder.
WORK=$(mktemp -d "/tmp/qb_e2e_$1.XXXXXX")
XVFB_PID=""
trap '[ -n "$XVFB_PID" ] && kill $XVFB_PID 2>/dev/null; rm -rf "$WORK"' EXIT
Xvfb -displayfd 3 -screen 0 640x360x24 -nolisten tcp 3>"$WORK/display" >/dev/null 2>&1 &
XVFB_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/display" ] && break; sleep 0.1; done
[ -s "$WORK/display" ] || { echo "FAIL: no virtual display"; exit 1; }
export DISPLAY=":$(head -1 "$WORK/display")" LIBGL_ALWAYS_SOFTWARE=1
cp "$GAME" "$WORK/Quillbrand"
[ -d "$(dirname "$GAME")/assets" ] && ln -s "$(cd "$(dirname "$GAME")" && pwd)/assets" "$WORK/assets"
mkdir -p "$WORK/home"
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/home/data" SDL_AUDIODRIVER=dummy
