#!/usr/bin/env bash
# The online screens end to end, driven by clicks: the game server with a live tournament and its pictures,
# quillbrand-bot as a second rider, and the game. The game registers, opens MULTIPLAYER and asks the bot for
# friendship; the bot accepts; the game invites it with the row's INVITE (which opens the garage); the bot joins
# and readies. Then TOURNAMENTS: the calendar with the event art, the details page and the leaderboard (rows
# stored in the server's database) are captured and checked for the pictures' colours.
set -uo pipefail
GAME="$1"
SERVER="$2"
BOT="$3"
source "$(dirname "$0")/e2e_common.sh" social
source "$(dirname "$0")/online_common.sh"
unset DBUS_SESSION_BUS_ADDRESS
LOG="$WORK/startup.log"
X="python3 $(dirname "$0")/xinput.py"
fail() {
  echo "FAIL: $*"
  $X shot "$WORK/failed.bmp" 640 360 2>/dev/null
  keep_frames "$WORK"/*.bmp
  echo "--- server"; cat "$WORK/server.txt" 2>/dev/null
  echo "--- bot"; cat "$WORK/bot.txt" 2>/dev/null
  echo "--- startup.log"; tail -40 "$LOG" 2>/dev/null
  exit 1
}
start=$(date +%s)
start_server || fail "the server did not start"

mkdir -p "$XDG_DATA_HOME/Quillbrand"
printf 'gfxv 2\nfpsLimit 1\nmsaa 1\nscale 0.5\nclouds 0\nshadows 0\nbloom 0\n' > "$XDG_DATA_HOME/Quillbrand/settings_device.txt"
QB_SERVER="localhost:$PORT" QB_SERVER_CA="$WORK/ca.pem" "$WORK/Quillbrand" --windowed >"$WORK/out.txt" 2>&1 &
GPID=$!
wait_in "$LOG" presented 120 "$GPID" || fail "the game did not start"
sleep 2
# The window is 512 x 288 at (64, 36): one interface unit is 288 / 1080 of a pixel and the online screens'
# canvas starts at the window's left edge, so canvas point (x, y) is at (64 + x * 0.2667, 36 + y * 0.2667).
at() { python3 -c "import sys; print(round(64 + $1 * 288 / 1080), round(36 + $2 * 288 / 1080))"; }
click() { $X click $(at "$1" "$2"); }
shot() { sleep "${2:-1.5}"; $X shot "$WORK/$1.bmp" 640 360; }

# Register "rider1" on the account screen (it opens on "Create account" with the name focused).
$X click 500 60
$X type rider1
$X key Tab
$X type secret12
$X key Tab
$X type secret12
$X key Return
for _ in $(seq 1 300); do
  [ "$(query "select count(*) from accounts where name='rider1';")" = "1" ] && break
  sleep 0.1
done
[ "$(query "select count(*) from accounts where name='rider1';")" = "1" ] || fail "the game did not register"

QB_BOT_PASS=botpw-$RANDOM "$BOT" --server "localhost:$PORT" --ca "$WORK/ca.pem" --name botrider --register \
  --accept-friends --accept-invites --seconds 300 >"$WORK/bot.txt" 2>&1 &
BPID=$!
wait_in "$WORK/bot.txt" "signed in as botrider" 30 "$BPID" || fail "the bot did not sign in"

# A few riders on the tournament's board besides the two.
python3 - "$WORK/qb.db" <<'PY' || fail "board rows not stored"
import sqlite3, sys
c = sqlite3.connect(sys.argv[1], timeout=10)
rows = [("ace", 34, 5, 2, 4, 9, 11, 301000), ("grace", 27, 4, 1, 3, 6, 10, 305500), ("spacer", 12, 3, 0, 1, 2, 9, 0)]
for name, pts, m, w, pod, hits, psum, best in rows:
    c.execute("insert into accounts(name, name_key, salt, hash, iterations, created) values(?, ?, x'00', x'00', 1, 0)",
              (name, name.lower()))
    acc = c.execute("select id from accounts where name=?", (name,)).fetchone()[0]
    c.execute("insert into board(event, account, points, matches, wins, podiums, hits, place_sum, best)"
              " values('winter-cup', ?, ?, ?, ?, ?, ?, ?, ?)", (acc, pts, m, w, pod, hits, psum, best))
for name, pts in (("rider1", 19), ("botrider", 7)):
    acc = c.execute("select id from accounts where name=?", (name,)).fetchone()[0]
    c.execute("insert into board(event, account, points, matches, wins, podiums, hits, place_sum, best)"
              " values('winter-cup', ?, ?, 2, 1, 1, 3, 4, 312250)", (acc, pts))
c.commit()
PY

# Main menu: the MULTIPLAYER tile (first of the column).
sleep 1
click 300 428
shot multiplayer 2
# The add-friend field, the bot's name, Enter.
click 292 304
$X type botrider
$X key Return
wait_in "$WORK/bot.txt" "accept friend rider1" 20 "$BPID" || fail "the bot got no friend request"
wait_in "$WORK/bot.txt" "lobby friends rider1(online)" 20 "$BPID" || fail "the friendship did not show"
shot friends 2
# The friend row's INVITE: the second button from the row's right edge (after X).
click 555 394
wait_in "$WORK/bot.txt" "join the garage of rider1" 20 "$BPID" || fail "the bot got no invitation"
wait_in "$WORK/bot.txt" "botrider(ready)" 20 "$BPID" || fail "the bot did not ready up"
shot garage 2
# The garage's second slot shows the lime READY bar.
ready=$($X count $(at 1054 530) 50 10 cdff32 40)
[ "${ready:-0}" -ge 40 ] || fail "no READY bar in the bot's garage slot ($ready pixels)"

# TOURNAMENTS (bottom row), then the calendar once the art has come.
click 466 1020
shot calendar 5
art=$($X count $(at 80 260) 125 150 ff00ff 60)
[ "${art:-0}" -ge 300 ] || fail "no event art on the calendar card ($art pixels)"
# The first card opens the details view.
click 315 700
shot details 4
hero=$($X count $(at 1000 100) 200 150 ff00ff 60)
[ "${hero:-0}" -ge 1000 ] || fail "no event art in the details hero ($hero pixels)"
# LEADERBOARD, right of the action buttons.
click 724 325
shot board 3
kill -0 "$GPID" 2>/dev/null || fail "the game ended"
keep_frames "$WORK"/*.bmp
grep -q "secret12" "$LOG" "$WORK/out.txt" "$WORK/server.txt" "$WORK/bot.txt" && fail "the password reached a log"
echo "ran $(( $(date +%s) - start )) s"
echo "ok"
