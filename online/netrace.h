// The online race on the client: the server's "prepare" becomes a local race in which every other rider takes
// one of the race's rival slots, the countdown waits for "go", the other riders are shown 110 ms in the past from
// the snapshots of "frame", the player's own state goes out in "ride" every 50 ms, the player's shoves go to the
// server, and the server's "hit", "finish", "departed" and "results" are applied. Main thread only (on::tick and
// on::handle).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <vector>

#include "online/protocol.h"

struct JVal;
struct Rider;

// One snapshot of a rider: server ms since 1970 and the 13 numbers of a rider state.
struct RemoteSample {
    double time = 0;
    float pos[kRidePosCount] = {};
};

// One entry of the race's grid, in grid order.
struct RemoteRider {
    std::string name;
    Kit kit;
    Rider* rider = nullptr;  // the player's rider for the own entry, a rival slot for the others, null when none was free
    bool left = false;
    std::deque<RemoteSample> samples;  // oldest first
    double finishMs = 0;
    int hits = 0;
};

struct ResultRow {
    std::string name;
    double ms = 0;  // finish time; 0 when the rider did not finish
    int hits = 0;
    int points = 0;
    int place = 0;  // 1 = winner, 0 = none
    bool left = false;
};

struct NetRace {
    bool active = false;        // from "prepare" until on::leaveRace
    bool waitingForGo = false;  // "prepare" handled, "go" not yet received
    bool resultsIn = false;
    bool cancelled = false;
    bool pauseOpen = false;     // the online pause card is open; the race runs on underneath
    std::string raceId;
    std::string eventId;        // tournament id, "" for a casual race
    int laps = 1;
    int ownIndex = -1;          // the player's entry in the grid
    std::vector<RemoteRider> remotes;
    std::vector<ResultRow> results;
    double nextRideMs = 0;      // monotonic ms when the next "ride" is due
};

constexpr size_t kRemoteSamplesMax = 40;
constexpr double kRemoteDelayMs = 110;  // remote riders are shown this far behind the server clock
constexpr double kRideIntervalMs = 50;
constexpr size_t kNetGridMax = 64;      // grid entries and result rows taken from one message

namespace on {

extern NetRace netRace;

// Reactions to the race messages, called by handle. Each one but prepare does nothing without an online race.
void prepare(const JVal& m);
void onGo(const JVal& m);
void onFrame(const JVal& m);
void onHit(const JVal& m);
void onFinish(const JVal& m);
void onDeparted(const JVal& m);
void onResults(const JVal& m);

// Once a frame from tick: holds the countdown until "go", moves the remote riders, sends "ride".
void updateRemotes(float dt);
// Ends the online race and goes back to the MULTIPLAYER screen with the rivals restored; an empty toast shows
// none. Nothing without an online race.
void leaveRace(const std::string& toast = "");
// The player's shove that connected: {"type":"shove","race":R,"name":victim,"side":-1|1}.
void sendShove(Rider* victim, int side);
// The grid entry of that name, or null.
RemoteRider* findRemote(const std::string& name);

// The race messages the client sends.
std::string loadedMsg(const std::string& raceId);
std::string rideMsg(const std::string& raceId, const float pos[kRidePosCount]);
std::string shoveMsg(const std::string& raceId, const std::string& victim, int side);
// The player's rider as the 13 numbers of a "ride".
void readOwnRider(const Rider& r, float pos[kRidePosCount]);

}  // namespace on
