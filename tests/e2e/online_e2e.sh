#!/usr/bin/env bash
# Online sign-in end to end: the game server on a loopback port with a fresh database and a certificate it makes
# for localhost; the game, trusting only that certificate, registers an account through the account screen by
# key presses, reaches the main menu showing ONLINE and quits; the server's database then holds the saved kit and
# progress. The server is stopped by its process id.
set -uo pipefail
GAME="$1"
SERVER="$2"
source "$(dirname "$0")/e2e_common.sh" online
unset DBUS_SESSION_BUS_ADDRESS  # the session goes to the owner-only file, which the test can see
LOG="$WORK/startup.log"
X="python3 $(dirname "$0")/xinput.py"
SPID=""
GPID=""
stop_all() {
  [ -n "$GPID" ] && kill "$GPID" 2>/dev/null
  [ -n "$SPID" ] && kill "$SPID" 2>/dev/null && wait "$SPID" 2>/dev/null
  [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
  rm -rf "$WORK"
}
trap stop_all EXIT
fail() { echo "FAIL: $*"; [ -f "$WORK/menu.bmp" ] && cp "$WORK/menu.bmp" /tmp/qb_online_e2e_menu.bmp && echo "screen kept in /tmp/qb_online_e2e_menu.bmp"; echo "--- server"; cat "$WORK/server.txt" 2>/dev/null; echo "--- startup.log"; cat "$LOG" 2>/dev/null; exit 1; }

"$SERVER" --listen 127.0.0.1:0 --self-signed "$WORK/ca.pem" --db "$WORK/qb.db" --pbkdf2-iterations 1000 \
  >"$WORK/server.txt" 2>&1 &
SPID=$!
PORT=""
for _ in $(seq 1 100); do
  PORT=$(sed -n 's/^quillbrand-server listening on .*:\([0-9]*\)$/\1/p' "$WORK/server.txt")
  [ -n "$PORT" ] && break
  sleep 0.1
done
[ -n "$PORT" ] || fail "the server did not start"

# Cheap frames: the test watches the interface, not the scene.
mkdir -p "$XDG_DATA_HOME/Quillbrand"
printf 'gfxv 2\nfpsLimit 1\nmsaa 1\nscale 0.5\nclouds 0\nshadows 0\nbloom 0\n' > "$XDG_DATA_HOME/Quillbrand/settings_device.txt"
QB_SERVER="localhost:$PORT" QB_SERVER_CA="$WORK/ca.pem" "$WORK/Quillbrand" --windowed >"$WORK/out.txt" 2>&1 &
GPID=$!
for _ in $(seq 1 1200); do
  grep -qx presented "$LOG" 2>/dev/null && break
  kill -0 $GPID 2>/dev/null || fail "the game ended early"
  sleep 0.1
done
sleep 2
# The window is 512 x 288 at (64, 36), so the interface unit is 288 / 1080 of a pixel. The pointer rests over
# the game, whose window then has the keyboard. A new machine's account screen is the online "Create account"
# form with the name field focused.
$X click 500 60
$X type rider1
$X key Tab
$X type secret12
$X key Tab
$X type secret12
$X key Return

query() {  # one value from the server's database, read beside the running server
  python3 -c 'import sqlite3,sys; r=sqlite3.connect(sys.argv[1]).execute(sys.argv[2]).fetchone(); print(r[0] if r else "")' \
    "$WORK/qb.db" "$1" 2>/dev/null
}
saved=""
for _ in $(seq 1 600); do
  saved=$(query "select count(*) from accounts where name='rider1' and kit like '[%' and native like '%money%';")
  [ "$saved" = "1" ] && break
  kill -0 $GPID 2>/dev/null || fail "the game ended before signing in"
  sleep 0.1
done
[ "$saved" = "1" ] || fail "no saved kit and progress for the new account"

# The main menu's profile panel (top right) shows the green ONLINE status.
sleep 2
$X shot "$WORK/menu.bmp" 640 360
green=$($X count 440 50 140 30 5dff8a 60)
[ "${green:-0}" -ge 3 ] || fail "no ONLINE status on the main menu ($green pixels)"

# QUIT (bottom left of the menu).
$X click 140 308
for _ in $(seq 1 300); do kill -0 $GPID 2>/dev/null || break; sleep 0.1; done
kill -0 $GPID 2>/dev/null && fail "the game did not quit"
wait $GPID
rc=$?
GPID=""
[ $rc -eq 0 ] || fail "the game exited with $rc"
grep -q "secret12" "$LOG" "$WORK/out.txt" "$WORK/server.txt" && fail "the password reached a log"
[ "$(query "select count(*) from sessions s join accounts a on a.id=s.account where a.name='rider1';")" = "1" ] ||
  fail "no session stored"
[ -s "$XDG_DATA_HOME/Quillbrand/online.dat" ] || fail "the session was not remembered"
[ "$(stat -c %a "$XDG_DATA_HOME/Quillbrand/online.dat")" = "600" ] || fail "online.dat readable by others"

kill "$SPID"
wait "$SPID"
SPID=""
echo "ok"
