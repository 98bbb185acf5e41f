// The server's accounts, sessions, rewards, friends and leaderboards in SQLite. Every statement binds its values; nothing from a
// client is ever pasted into SQL text. One connection, used by the hub's thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;

struct Account {
    int64_t id = 0;
    std::string name;  // as registered (case kept)
    std::vector<uint8_t> salt;
    std::vector<uint8_t> hash;
    uint32_t iterations = 0;
    std::string kit;     // normalised kit array text, empty before the first save
    std::string native;  // progress text, empty before the first save
};

struct RewardRow {
    std::string event;
    std::string label;
    int64_t money = 0;
    int64_t finish = -1;
};

struct Store {
    sqlite3* db = nullptr;
};

// Opens (creating when missing) the database and its tables. False with `err` on failure.
bool storeOpen(Store& s, const std::string& path, std::string* err);
void storeClose(Store& s);

// The lower-cased name that makes names unique regardless of case.
std::string nameKey(const std::string& name);

// Account by name, any case. False when there is none (or on a database error, with `err`).
bool storeFindAccount(Store& s, const std::string& name, Account& out, std::string* err);
bool storeAccountById(Store& s, int64_t id, Account& out, std::string* err);
// Inserts a new account; `taken` is set when the name (any case) exists already.
bool storeCreateAccount(Store& s, const std::string& name, const std::vector<uint8_t>& salt,
                        const std::vector<uint8_t>& hash, uint32_t iterations, int64_t nowMs, int64_t& id,
                        bool& taken, std::string* err);
bool storeSetPassword(Store& s, int64_t id, const std::vector<uint8_t>& salt, const std::vector<uint8_t>& hash,
                      uint32_t iterations, std::string* err);

// Sessions: only the SHA-256 of a token is stored.
// Replaces every session of the account by this one (a new sign-in ends the old ones).
bool storeNewSession(Store& s, int64_t account, const std::vector<uint8_t>& tokenHash, int64_t expiresMs,
                     std::string* err);
// The account of an unexpired session, 0 when there is none.
bool storeSessionAccount(Store& s, const std::vector<uint8_t>& tokenHash, int64_t nowMs, int64_t& account,
                         std::string* err);
bool storeTouchSession(Store& s, const std::vector<uint8_t>& tokenHash, int64_t expiresMs, std::string* err);
bool storeDeleteSession(Store& s, int64_t account, const std::vector<uint8_t>& tokenHash, std::string* err);
bool storePruneSessions(Store& s, int64_t nowMs, std::string* err);

// Kit and progress in one statement: either both are stored or neither.
bool storeSave(Store& s, int64_t account, const std::string& kit, const std::string& native, int64_t nowMs,
               std::string* err);

// Rewards wait until their claim; a claim of a claimed or unknown reward changes nothing.
bool storeGrantReward(Store& s, int64_t account, const RewardRow& r, std::string* err);
bool storeOpenRewards(Store& s, int64_t account, std::vector<RewardRow>& out, std::string* err);
bool storeClaim(Store& s, int64_t account, const std::string& event, bool& claimedNow, std::string* err);

// Friends. One row per pair of accounts: the request of `asker` to `asked`, a friendship once accepted.
enum FriendState { kFriendNone = -1, kFriendYes = 0, kFriendAsksMe = 1, kFriendAskedByMe = 2 };
struct FriendLink {
    int64_t account = 0;
    std::string name;  // as registered
    int state = kFriendYes;  // as seen by the account whose links these are
};
// Every link of `account` (friends and requests both ways), ordered by name without regard to case.
bool storeFriendLinks(Store& s, int64_t account, std::vector<FriendLink>& out, std::string* err);
// The link between `a` and `b` as `a` sees it.
bool storeFriendState(Store& s, int64_t a, int64_t b, int& state, std::string* err);
bool storeFriendCount(Store& s, int64_t account, int& count, std::string* err);
bool storeAskFriend(Store& s, int64_t asker, int64_t asked, int64_t nowMs, std::string* err);
// Turns the request of `asker` to `asked` into a friendship; `changed` is false when there was no such request.
bool storeAcceptFriend(Store& s, int64_t asker, int64_t asked, bool& changed, std::string* err);
// Ends a friendship or a request in either direction; `changed` is false when there was none.
bool storeRemoveFriend(Store& s, int64_t a, int64_t b, bool& changed, std::string* err);

// Leaderboards: one row per event and account, summed over that account's races in the event.
struct BoardEntry {
    int64_t account = 0;
    std::string name;
    int64_t points = 0, matches = 0, wins = 0, podiums = 0, hits = 0;
    double average = 0;  // mean finishing place
    int64_t best = 0;    // fastest finish in ms, 0 = none yet
};
// Adds one race of an account to an event's board: its points, place (1 = first; a rider who did not finish is
// given a place after every finisher), shove hits and finish time in ms (0 = no finish; wins and podiums need a
// finish). False (nothing stored) for an empty event id, a place below 1 or negative numbers.
bool storeAddResult(Store& s, const std::string& event, int64_t account, int64_t points, int place, int64_t hits,
                    int64_t timeMs, std::string* err);
// An event's board in ranking order: points, then wins, then the fastest time (none last), then name.
bool storeBoard(Store& s, const std::string& event, std::vector<BoardEntry>& out, std::string* err);
