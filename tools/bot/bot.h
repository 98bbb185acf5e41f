// quillbrand-bot's behaviour: a second rider for whole-program runs, driven by the game server's messages.
// It signs in, answers friend requests and garage invites, readies up, queues for matches and rides a race at a
// steady pace. Everything here is message in, messages out; the program (bot_main.cpp) owns the connection,
// the clock and the log. Times are wall-clock ms since 1970.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "online/protocol.h"

struct BotOptions {
    std::string name;
    std::string password;
    bool registerFirst = false;  // register the account (falls back to login when that is refused)
    bool acceptFriends = false;  // accept every incoming friend request
    std::string addFriend;       // send a friend request to this rider until the server lists them
    bool acceptInvites = false;  // join the first garage invite and mark ready whenever not ready
    bool find = false;           // queue for a match with findEvent ("" = quick race)
    std::string findEvent;
    int races = 0;               // stop after this many race results; 0 = no limit
    float speed = 30;            // cruising speed, m/s
    bool lane = false;           // drift to laneOffset (m from the centre line) at 1.5 m/s; otherwise keep the grid's
    float laneOffset = 0;
};

struct BotFriend {
    std::string name, status;
};

struct BotRace {
    bool active = false;
    bool waitingForGo = false;
    std::string id;
    int laps = 1;
    double startMs = 0;       // local wall clock of the start ("at" of "go")
    double lastRideMs = 0;    // when the last "ride" went out
    double downUntilMs = 0;   // down after a hit until then
    float pos[kRidePosCount] = {};
    double nextStatusMs = 0;
    int me = -1;            // our index in the grid
    float serverDist = 0;   // our distance in the server's last "frame"
};

struct Bot {
    BotOptions opt;
    std::function<void(const std::string&)> log;  // one line, already safe to print
    std::vector<std::string> out;                 // messages to send, oldest first

    bool signedIn = false;
    bool triedLogin = false;
    bool done = false;  // the run is over; exitCode says how it went
    int exitCode = 0;
    std::string account;      // our name as the server spells it
    double serverOffsetMs = 0;  // server clock minus ours
    double nextPingMs = 0;

    std::vector<BotFriend> friends;
    std::vector<std::string> invites;
    std::string host;
    std::vector<std::string> members;
    std::vector<bool> memberReady;
    std::string garageEvent;
    bool busy = false;
    bool queued = false;
    std::string lastLobbyLine;
    std::set<std::string> accepted;  // friend requests answered
    double nextAddMs = 0, nextJoinMs = 0, readyPendingUntilMs = 0, nextFindMs = 0;

    BotRace race;
    int racesDone = 0;
};

// A name or message from the server, made safe to print: at most `max` bytes, control bytes shown as '?'.
std::string botPrintable(const std::string& text, size_t max = 48);

// The connection is open ("hello" will follow): forgets the signed-in state of an earlier connection.
void botConnected(Bot& b);
// One message from the server.
void botHandle(Bot& b, const std::string& text, double nowMs);
// Timed work (pings, retries, rides); call every few ms.
void botTick(Bot& b, double nowMs);
