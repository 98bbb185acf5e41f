// The game server's state machine: a message from a connection goes in, messages to connections come out.
// It owns the accounts database and the signed-in connections and runs on one thread. Time comes from `now`
// and slow work (password hashing) goes through `offload`, so tests drive it without sockets or threads.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/events.h"
#include "server/social.h"
#include "server/store.h"

constexpr size_t kMaxMessageBytes = 128 * 1024;  // any message from a client
constexpr size_t kMaxProgressBytes = 64 * 1024;  // the progress text of a save
constexpr size_t kMaxPasswordBytes = 1024;
constexpr uint32_t kDefaultIterations = 600000;
constexpr int64_t kSessionMs = int64_t(30) * 86'400'000;  // sliding: every resume starts it again

// One message to send, or (close set) a connection to end after what was queued before.
struct HubOut {
    uint64_t conn = 0;
    std::string text;
    bool close = false;
};

struct HubConn {
    std::string peer;    // address for the failure back-off and the log
    int64_t account = 0;  // 0 = not signed in
    std::string name;
    std::vector<uint8_t> tokenHash;
    bool busy = false;  // a password check runs for this connection
};

struct HubLimit {
    int failures = 0;
    int64_t last = 0;
    double tokens = 0;
};

struct RaceRooms;

struct Hub {
    Store store;
    EventsFile events;
    uint32_t iterations = kDefaultIterations;  // for new and re-hashed passwords; every row keeps its own
    std::function<int64_t()> now;
    // Runs `work` somewhere, then `done` on the hub's thread. Unset: both at once, in order.
    std::function<void(std::function<void()> work, std::function<void()> done)> offload;
    std::function<void(const std::string&)> log;  // never handed a password or a token
    std::map<uint64_t, HubConn> conns;
    std::map<std::string, HubLimit> nameFailures;  // by lower-cased name
    std::map<std::string, HubLimit> peerBudget;    // sign-in attempts by address
    std::vector<HubOut> out;
    std::shared_ptr<RaceRooms> races;  // server/race.h
    Social social;  // friends' presence, garages, searches
};

bool hubOpen(Hub& h, const std::string& dbPath, std::string* err);
void hubClose(Hub& h);

// A new connection: greets it with "hello".
void hubConnect(Hub& h, uint64_t conn, const std::string& peer);
// One text message from a connection.
void hubMessage(Hub& h, uint64_t conn, const std::string& text);
// The connection is gone (closed by either side).
void hubDisconnect(Hub& h, uint64_t conn);
// Whether the connection is signed in to an account.
bool hubSignedIn(const Hub& h, uint64_t conn);
// Tells every connection something, e.g. that the server is going down.
void hubNoticeAll(Hub& h, const std::string& message);
// Timed work (races, matchmaking waits): called every few tens of ms.
void hubTick(Hub& h);
// Messages produced since the last call.
std::vector<HubOut> hubTake(Hub& h);

// A reward waiting for an account; it is handed out at every sign-in until claimed. False when the account is
// unknown or the database fails.
bool hubGrantReward(Hub& h, const std::string& name, const RewardRow& r, std::string* err);

// The name rule of the sign-in form: 1-16 bytes of 0-9, A-Z, a-z, "_" and "-".
bool validAccountName(const std::string& name);
