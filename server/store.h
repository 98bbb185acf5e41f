// The server's accounts, sessions and rewards in SQLite. Every statement binds its values; nothing from a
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
