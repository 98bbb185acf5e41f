#!/usr/bin/env bash
# The online test driver end to end: the game server with a live tournament, quillbrand-bot as the other rider,
# and the game with --mptest running one of its scripts to its end.
#   garage: the bot asks the game's account for friendship and takes the garage invitation; the game enters the
#           tournament with the garage, races the bot (shoving it) and reads the results and the leaderboard.
#   match:  the bot queues for the tournament; the game asks for a match and races whoever it is paired with.
# The run must end by itself with exit code 0, every screenshot of the script written, and a results line with
# places, points (and hits in the garage script).
set -uo pipefail
GAME="$1"
SERVER="$2"
BOT="$3"
CASE="$4"
source "$(dirname "$0")/e2e_common.sh" "mptest_$CASE"
source "$(dirname "$0")/online_common.sh"
unset DBUS_SESSION_BUS_ADDRESS
LOG="$WORK/startup.log"
fail() {
  echo "FAIL: $*"
  # The server drops a rider whose first ride has not come 60 s after the start; a game far below 20 frames a
  # second counts its start countdown in slowed frame time and can be dropped before it rides.
  grep -q "rider1 left the race" "$WORK/bot.txt" 2>/dev/null &&
    echo "note: the game's rider left the race early (the server heard no ride from it: frames too slow?)"
  keep_frames "$WORK"/build/*.bmp
  echo "--- server"; cat "$WORK/server.txt" 2>/dev/null
  echo "--- bot"; cat "$WORK/bot.txt" 2>/dev/null
  echo "--- startup.log"; grep -v "^frame\|^pad " "$LOG" 2>/dev/null | tail -150
  exit 1
}

start_server || fail "the server did not start"
PASS=pw-$RANDOM$RANDOM
case "$CASE" in
garage)
  BOTNAME=zz_bot1
  BOTARGS=(--add rider1 --accept-invites)
  SHOTS="mp0_account mp0_main mp1_request mp2_garage mp4_calendar mp5_details mp6_garage_event mp7_race mp8_race
         mp9_results mp10_board"
  LIMIT=420
  ;;
match)
  BOTNAME=zz_bot2
  BOTARGS=(--find winter-cup)
  SHOTS="mq1_details mq3_race mq4_results"
  LIMIT=300
  export QB_TEST_MATCH=
  ;;
*) fail "unknown case $CASE" ;;
esac

# The bot rides the centre lane at about the pace of the game's rider on autopilot (it pulls away at the start
# and the bot comes back later), so the two meet more than once: room for shoves between slow frames.
QB_BOT_PASS=botpw-$RANDOM "$BOT" --server "localhost:$PORT" --ca "$WORK/ca.pem" --name "$BOTNAME" --register \
  "${BOTARGS[@]}" --races 1 --speed 70 --lane 0 --seconds $((3 * LIMIT)) >"$WORK/bot.txt" 2>&1 &
BPID=$!
wait_in "$WORK/bot.txt" "signed in as $BOTNAME" 30 "$BPID" || fail "the bot did not sign in"

start=$(date +%s)
# Cheap frames: the scripts' menu steps wait on frame time, which falls behind the wall clock below 20 frames a
# second (the race itself keeps to the wall clock).
QB_MSAA=1 QB_RS=0.5 QB_CLOUD=8 QB_SHRES=1024 QB_DET=0 \
QB_SERVER="localhost:$PORT" QB_SERVER_CA="$WORK/ca.pem" QB_TEST_USER=rider1 QB_TEST_PASS="$PASS" \
  timeout $((3 * LIMIT)) "$WORK/Quillbrand" --mptest >"$WORK/out.txt" 2>&1 &
GPID=$!
wait "$GPID"
rc=$?
GPID=""
echo "game ran $(( $(date +%s) - start )) s"
keep_frames "$WORK"/build/*.bmp
[ $rc -eq 0 ] || fail "the game exited with $rc"
grep -qx "mptest done" "$LOG" || fail "the script did not reach its end"
for s in $SHOTS; do
  grep -qx "mptest shot $s" "$LOG" || fail "no shot $s in the log"
  [ -s "$WORK/build/$s.bmp" ] || fail "no picture $s.bmp"
done
if [ "$CASE" = match ] && ! grep -qx "mptest matched before the shot" "$LOG"; then
  [ -s "$WORK/build/mq2_searching.bmp" ] || fail "no searching picture"
fi
# Both riders in the results, each with a place and points (and hits in the garage race).
if [ "$CASE" = garage ]; then pat=" place [1-8] pts -?[0-9]+ hits [0-9]+; "; else pat=" place [1-8] pts -?[0-9]+; "; fi
line=$(grep "^mptest rider1 place\|^mptest $BOTNAME place" "$LOG" | head -1)
echo "$line"
echo "$line" | grep -Eq "rider1$pat" || fail "no result of the game's rider"
echo "$line" | grep -Eq "$BOTNAME$pat" || fail "no result of the bot"
grep -q "leave\|left the race" "$WORK/bot.txt" || fail "the bot did not leave after the results"
if [ "$CASE" = garage ]; then
  grep -q "friend request to rider1" "$WORK/bot.txt" || fail "the bot sent no friend request"
  grep -q "ready in the garage of rider1" "$WORK/bot.txt" || fail "the bot did not ready up"
  grep -q "^mptest race t .* | $BOTNAME d [0-9]" "$LOG" || fail "no status line with the bot riding"
fi
grep -q "$PASS" "$LOG" "$WORK/out.txt" "$WORK/server.txt" "$WORK/bot.txt" && fail "the password reached a log"
grep "^mptest race t\|^mptest \(signed\|racing\|results\|done\)" "$LOG" | head -20
echo "ok"
