# Sourced by the whole-program online runs after e2e_common.sh: the game server on a loopback port with a fresh
# database, a certificate it makes for localhost, one live tournament (and one later one) with art and logo
# pictures, and clean-up of every process started here. Sets PORT, SPID; `start_server`, `stop_online`,
# `query SQL`, `wait_in FILE TEXT SECONDS [PID]`.
SPID=""
BPID=""
GPID=""
stop_online() {
  [ -n "$GPID" ] && kill "$GPID" 2>/dev/null && wait "$GPID" 2>/dev/null
  [ -n "$BPID" ] && kill "$BPID" 2>/dev/null && wait "$BPID" 2>/dev/null
  [ -n "$SPID" ] && kill "$SPID" 2>/dev/null && wait "$SPID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap stop_online EXIT

# Pictures with colours no screen of the game uses, so a frame shows whether they arrived.
make_pictures() {
  python3 - "$1" <<'PY'
import os, struct, sys, zlib
def png(path, w, h, pix):
    raw = b"".join(b"\0" + b"".join(bytes(pix(x, y)) for x in range(w)) for y in range(h))
    def chunk(t, d):
        c = struct.pack(">I", len(d)) + t + d
        return c + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))
root = sys.argv[1]
for ev in ("winter-cup", "night-run"):
    os.makedirs(os.path.join(root, ev), exist_ok=True)
    # Wide art: magenta and cyan diagonal bands; logo: a cyan disc on magenta.
    png(os.path.join(root, ev, "art.png"), 320, 180,
        lambda x, y: (255, 0, 255) if (x + y) // 24 % 2 == 0 else (0, 255, 255))
    png(os.path.join(root, ev, "logo.png"), 64, 64,
        lambda x, y: (0, 255, 255) if (x - 32) ** 2 + (y - 32) ** 2 < 600 else (255, 0, 255))
PY
}

start_server() {
  mkdir -p "$WORK/art"
  make_pictures "$WORK/art"
  cat > "$WORK/events.json" <<'JSON'
[{"id": "winter-cup", "name": "Winter Cup", "format": "duo", "region": "eu", "start": "-1h", "end": "+2d",
  "laps": 1, "hit": 2, "placement": [10, 7, 5, 3],
  "rewards": [{"kind": "top", "label": "Podium", "value": 3, "money": 5000, "finish": 2}],
  "theme": ["d8102a", "ffc653", "1a0a12"], "v": 1},
 {"id": "night-run", "name": "Night Run", "start": "+1d", "end": "+3d", "laps": 3,
  "theme": ["2040ff", "ffffff", "050a20"], "v": 1}]
JSON
  "$SERVER" --listen 127.0.0.1:0 --self-signed "$WORK/ca.pem" --db "$WORK/qb.db" --pbkdf2-iterations 1000 \
    --events "$WORK/events.json" --art "$WORK/art" >"$WORK/server.txt" 2>&1 &
  SPID=$!
  PORT=""
  for _ in $(seq 1 100); do
    PORT=$(sed -n 's/^quillbrand-server listening on .*:\([0-9]*\)$/\1/p' "$WORK/server.txt")
    [ -n "$PORT" ] && break
    sleep 0.1
  done
  [ -n "$PORT" ]
}

query() {  # one value from the server's database, read beside the running server
  python3 -c 'import sqlite3,sys; c=sqlite3.connect(sys.argv[1], timeout=10); r=c.execute(sys.argv[2]).fetchone(); c.commit(); print(r[0] if r else "")' \
    "$WORK/qb.db" "$1" 2>/dev/null
}

wait_in() {  # file, fixed text, seconds, [pid that must stay alive]
  for _ in $(seq 1 $(($3 * 10))); do
    grep -qF -- "$2" "$1" 2>/dev/null && return 0
    [ -n "${4:-}" ] && ! kill -0 "$4" 2>/dev/null && return 1
    sleep 0.1
  done
  return 1
}

# Frames are kept for a look when QB_E2E_KEEP names a folder.
keep_frames() {
  [ -n "${QB_E2E_KEEP:-}" ] || return 0
  mkdir -p "$QB_E2E_KEEP"
  cp "$@" "$QB_E2E_KEEP/" 2>/dev/null
  return 0
}
