// The server's social side: friends (kept in the store), garages and matchmaking (in memory, gone with the
// process), the "lobby" snapshot each signed-in player gets whenever something of it changes, and the "board"
// answers. Everything runs on the hub's thread; the hub calls the hooks below at sign-in, sign-out, save and
// on every social request, and ticks it for the matchmaking waits.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

struct Hub;
struct JVal;

constexpr int kGarageSize = 4;            // riders in one garage: the four slots of the garage screen
constexpr int kGridSize = 8;              // riders in one race
constexpr int kMaxFriendLinks = 100;      // friends and open requests of one account
constexpr int kQuickRaceLaps = 3;
constexpr int kGarageLaps = 3;            // laps of a new garage
constexpr int64_t kMatchWaitMs = 20'000;  // a search with at least two riders starts after this wait
constexpr int kBoardRows = 100;           // rows of a leaderboard sent; the player's own row comes besides

struct GarageSeat {
    int64_t account = 0;
    std::string name;
    bool ready = false;
};

struct Garage {
    int64_t id = 0;
    std::vector<GarageSeat> members;  // the host first, then in order of joining
    int laps = kGarageLaps;
    std::string event;  // "" = casual
    std::string race;  // the race its riders are in; empty = not busy
    bool searching = false;
    std::string queueEvent;  // "" = quick race
    int64_t since = 0;       // when the search began
    std::set<int64_t> invited;  // accounts with an open invitation into it
};

struct GarageInvite {
    int64_t garage = 0;
    int64_t from = 0;
    std::string fromName;
};

// A signed-in account.
struct SocialPlayer {
    uint64_t conn = 0;
    std::string name;
    std::string kit;      // the kit array text of its last save
    int64_t garage = 0;   // 0 = none
    std::string race;     // the race it rides in; empty = not racing
    double tokens = 0;    // request budget
    int64_t last = 0;
};

struct RaceEntry {
    std::vector<std::string> grid;
    std::vector<int64_t> garages;
    std::string event;
    int laps = 1;
};

struct Social {
    std::map<int64_t, SocialPlayer> players;  // by account
    std::map<int64_t, Garage> garages;
    std::map<int64_t, std::vector<GarageInvite>> invites;  // by invited account, oldest first
    std::map<std::string, std::vector<int64_t>> queues;    // searching garages by event id, first come first
    std::map<std::string, RaceEntry> races;  // by race id
    std::set<int64_t> dirty;  // accounts whose lobby is due
    int64_t nextGarage = 0;
    int64_t matchWaitMs = kMatchWaitMs;
};

// The connection has just been sent "auth" (a fresh sign-in or a resume; the same account on a new connection
// keeps its garage).
void socialSignedIn(Hub& h, uint64_t conn);
// The connection's account is about to be signed out (logout, disconnect, another sign-in on it): it leaves
// its garage and search, and its friends see it offline.
void socialSignedOut(Hub& h, uint64_t conn);
// A stored save: the kit its garage shows.
void socialKitSaved(Hub& h, uint64_t conn, const std::string& kitArray);
// A request of a signed-in connection; false when `type` is none of the social requests.
bool socialMessage(Hub& h, uint64_t conn, const std::string& type, const JVal& msg);
// The connection's rider left its race ("leave" in a race): its friends see it online again.
void socialLeftRace(Hub& h, uint64_t conn);
// Matchmaking waits and tournaments that ended under a search.
void socialTick(Hub& h);

// Starts a race in a race room: `grid` holds account names in grid order, `eventId` is "" for a casual or quick
// race. The riders' garages are busy and their friends see them racing until raceEnded. Returns the race id, or
// "" when the room refused (the riders are told why, and their searches stop).
std::string startRace(Hub& h, const std::vector<std::string>& grid, const std::string& eventId, int laps);
// The race rooms' word that a race is over (finished or cancelled): its garages take requests again, with every
// guest not ready.
void raceEnded(Hub& h, const std::string& race);
