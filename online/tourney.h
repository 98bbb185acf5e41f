// The client's copy of the server's social and competitive state: the tournament calendar, one tournament's
// leaderboard, the friends list and garage invites, the garage lobby and the matchmaking state. Each piece is
// replaced whole by one server message ("auth"/"events", "board", "lobby"); the online screens only read it
// and answer clicks with requests. Main thread only; nothing is persisted.
#pragma once

#include <string>
#include <vector>

#include "online/protocol.h"

struct JVal;

// One reward tier of a tournament.
struct Reward {
    std::string kind;  // "points": reach a score, "top": finish in the top places, else finish one race
    std::string label;
    int value = 0;     // the score or the number of top places
    int money = 0;     // career cash
    int finish = -1;   // bike finish unlocked, -1 none
};

struct TourneyEvent {
    std::string id;
    std::string name;
    std::string format;   // shown as a tag; empty means solo
    std::string region;
    std::string details;
    double start = 0;     // ms since 1970 UTC
    double end = 0;
    int laps = 1;
    int hitPoints = 0;    // points per shove hit
    std::vector<int> placement;  // points by finishing place, first place first
    std::vector<Reward> rewards;
    int theme[3] = {0xD8102A, 0xFFC653, 0x1A0A12};
    bool art = false;     // has a wide art image
    bool logo = false;    // has a square logo
    double v = 0;         // version of the event's images

    // start <= server time < end.
    bool isLive() const;
};

struct BoardRow {
    int rank = 0;
    std::string name;
    int points = 0, matches = 0, wins = 0, podiums = 0, hits = 0;
    double average = 0;  // average placement
    double best = 0;     // best time, ms
    bool friend_ = false;  // "friend" on the wire
};

struct FriendRow {
    std::string name;
    std::string status;  // "online", "racing", "request", "sent"; anything else is offline
};

struct GarageMember {
    std::string name;
    bool ready = false;
    Kit kit;
};

// Ms since 1970 UTC of an ISO-8601 date and time ("2025-03-01T18:00:00Z", "...T19:00+01:00"); 0 when fewer
// than year, month, day, hour and minute read.
double parseIsoTime(const std::string& text);

namespace on {

extern std::vector<TourneyEvent> events;  // 0 < start < end, sorted by start
extern std::string boardId;               // the leaderboard last asked for
extern std::vector<BoardRow> boardRows;
extern bool boardLoading;
extern BoardRow myBoardRow;
extern bool hasMyBoardRow;
extern std::vector<FriendRow> friends;
extern std::vector<std::string> invites;  // riders inviting the player into their garage
extern std::string garageHost;            // empty = no garage
extern std::vector<GarageMember> garageMembers;
extern int garageLaps;
extern std::string garageEventId;         // empty = casual race
extern bool garageBusy;
extern bool searching;
extern std::string searchEventId;         // empty = quick race
extern double searchSince;                // server ms
extern int searchWaiting;

// Rebuilds `events` from the "events" array of "auth" and "events".
void readEvents(const JVal& array);
// The first event with this id, or null.
const TourneyEvent* findEvent(const std::string& id);
BoardRow readBoardRow(const JVal& object);
// Asks for a tournament's leaderboard: sets boardId, empties the rows, marks it loading, sends "board".
void requestBoard(const std::string& id);

// Reactions to "events", "board" and "lobby", called by handle.
void onEvents(const JVal& m);
void onBoard(const JVal& m);
void onLobby(const JVal& m);

// Asks for a match (empty id = quick race): creates a garage first when the player has none; a guest of a
// garage gets a toast instead.
void findMatch(const std::string& eventId);

// Sign-out and tests: the lists emptied.
void clearTourneyLists();

}  // namespace on
