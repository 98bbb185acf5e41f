// Race rooms of the game server. A room takes a grid of signed-in riders, sends "prepare", waits for every
// "loaded", sends "go", relays every rider's state in "frame" snapshots, judges shoves ("hit"), sees riders
// across the line from its own view of their distance ("finish"), drops riders who leave or fall silent
// ("departed") and ends with "results", which are stored and scored on the tournament's board.
//
// The room trusts no client: a "ride" is taken only when it is finite and reachable from the last one taken
// (top speed over the ground in the time between them, plus a small reserve for network jitter), a "shove" only from a rider
// who is up, off its cool-down and close to its victim. A RaceRoom is plain state driven by functions that take
// the time, so tests run it message by message; the hub wiring at the bottom routes connections to rooms.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "online/protocol.h"
#include "server/hub.h"

constexpr int kRaceMaxRiders = 8;
constexpr int64_t kRaceFrameMs = 50;          // "frame" snapshots at 20 Hz, the rate riders send "ride"
constexpr int64_t kRaceLoadWaitMs = 20'000;   // longest wait for "loaded"; the missing count as departed
constexpr int64_t kRaceCountdownMs = 4'000;   // from "go" to the start ("at")
constexpr int64_t kRaceSilentMs = 10'000;     // no ride taken for this long: departed
constexpr int64_t kRaceFirstRideMs = 60'000;  // before its first ride taken, from the start: a slow PC still counting down
constexpr int64_t kRaceFinishGraceMs = 60'000;  // after the first finish, the rest have this long
constexpr float kRaceMinPace = 12.0f;       // the race is called after laps at this pace (m/s), plus a minute
constexpr float kRideTopSpeed = 130.0f;       // m/s: above any bike with nitro, slipstream and a pad
constexpr float kRideReserve = 40.0f;         // m a rider may run ahead of the top speed (jittered arrivals)
constexpr float kRideBackMax = 50.0f;         // m a ride may fall back from the last one
constexpr float kRideDownDrift = 2.0f;        // m a rider who stays down may move between two rides
constexpr int64_t kRideRespawnDownMs = 800;   // down at least this long before the game puts it back ahead
constexpr float kRideRespawnSlack = 5.0f;     // m beyond where the game puts a rider back
constexpr float kRideMaxLateral = 40.0f;      // m: riders are held within 36 m of the centre line
constexpr float kShoveReach = 10.0f;          // m along the track between shover and victim
constexpr float kShoveSideReach = 6.0f;       // m across
constexpr int64_t kShoveCooldownMs = 500;     // between two hits by the same rider
constexpr int64_t kHitDownMs = 1'000;         // a rider hit is down (cannot shove or be hit) at least this long

// A tournament's scoring, read from the events the server hands out.
struct RaceTier {
    std::string kind;  // "points", "top", else finish a race
    std::string label;
    int64_t value = 0, money = 0, finish = -1;
};

struct RaceRules {
    std::vector<int64_t> placement;  // points by place, first place first
    int64_t hit = 0;                 // points per hit
    std::vector<RaceTier> tiers;
};

struct RaceRider {
    std::string name;
    int64_t account = 0;
    uint64_t conn = 0;
    std::string kit;  // Kit array text
    float pos[kRidePosCount] = {};
    int64_t rideAt = 0;     // when the last ride was taken (the start before the first)
    float reserve = kRideReserve;
    int64_t downSince = -1;  // first taken ride that said crashed, -1 while up
    bool loaded = false;
    bool rode = false;       // a ride was taken
    bool left = false;       // departed: nothing more is sent to it
    bool finished = false;
    int64_t finishMs = 0;    // from the start
    int hits = 0;
    int64_t lastHitBy = INT64_MIN / 2;  // its last accepted shove
    int64_t hitAt = INT64_MIN / 2;      // when it was last hit
};

struct RaceResult {
    std::string name;
    int64_t account = 0;
    int64_t ms = 0;  // 0 when not finished
    int hits = 0, points = 0, place = 0;
    bool left = false, finished = false;
};

enum RacePhase { RaceLoading, RaceRacing, RaceDone };

struct RaceRoom {
    std::string id;
    std::string event;  // "" casual or quick race
    int laps = 1;
    bool tournament = false;
    RaceRules rules;
    float lapLength = 0;
    std::vector<RaceRider> riders;  // grid order
    RacePhase phase = RaceLoading;
    int64_t created = 0, at = 0, nextFrame = 0, firstFinish = -1;
    bool cancelled = false;
    std::vector<RaceResult> results;  // place order, once done
    std::vector<HubOut> out;
};

// The built-in track's lap length (extended distance), from the game's own track builder.
float builtInLapLength();
// Ground metres from the start line of a distance on the built-in track (a loop's length counts as the ground
// under it), over any number of laps.
double groundMetres(float dist);
// How far ahead of where it went down the game puts a rider back on the built-in track: clear of the crash at
// the highest respawn speed, and past a loop it fell in or was about to ride.
float respawnSkip(float dist);

// A room for riders in grid order (their start slots those of the offline grid); sends "prepare" to each.
void roomPrepare(RaceRoom& r, int64_t now);
// -1 when no rider of the room has this name (any case).
int roomRider(const RaceRoom& r, const std::string& name);
void roomLoaded(RaceRoom& r, int rider, int64_t now);
// False when the ride was ignored as impossible or out of turn.
bool roomRide(RaceRoom& r, int rider, const JVal& pos, int64_t now);
// False with the reason when the shove is refused; a refused shove changes nothing.
bool roomShove(RaceRoom& r, int rider, const std::string& victim, int side, int64_t now, std::string* why);
// The rider leaves ("leave", a closed connection, or silence).
void roomDepart(RaceRoom& r, int rider, int64_t now);
// Time-outs, the start, frames and the end; once done, `results` hold the final table.
void roomTick(RaceRoom& r, int64_t now);

// --- hub wiring ---

struct RaceRooms {
    std::map<std::string, RaceRoom> rooms;
    std::map<uint64_t, std::string> byConn;   // connections riding, to their room
    std::map<uint64_t, std::string> lastRace; // the race a connection rode last (late rides are let go)
};

// Starts a race for the named riders (grid order, up to eight; riders not signed in, or already racing, are
// left out). `eventId` "" for a casual or quick race; a tournament's laps and scoring come from the events
// file. False with `err` when no rider can race. The race id is written to `raceId`.
bool raceStart(Hub& h, const std::vector<std::string>& grid, const std::string& eventId, int laps,
               std::string* raceId, std::string* err);
// Whether this name (any case) rides in a race now.
bool raceRiding(const Hub& h, const std::string& name);
// "loaded", "ride", "shove", and "leave" from a rider in a race; false when the message is not the race's.
bool raceMessage(Hub& h, uint64_t conn, const std::string& type, const JVal& msg);
// A connection closed or no longer signed in to its rider's account: the rider departs.
void raceDisconnect(Hub& h, uint64_t conn);
// Runs every room; finished rooms are stored, scored and removed.
void raceTick(Hub& h);
// Stores a race's results and the tournament's reward tiers reached, and hands out the next waiting tier of each
// rider. False with `err` on a database error (nothing of the race is stored then).
bool raceStoreResults(Hub& h, const RaceRoom& r, std::string* err);
// Hands out the account's next waiting tier of every tournament (at sign-in, after earlier ones were claimed).
bool raceDeliverRewards(Hub& h, int64_t account, std::string* err);
