/*
 * Keeps accounts, sessions, rewards, friend links and event leaderboards in one SQLite database
 * reached through the handle in Store. storeOpen must succeed before the other store functions are
 * used; it sets the connection up and creates missing tables. A query function prepares a Stmt,
 * binds its values in order, steps it and copies the columns out before the statement is
 * finalised. Failure is a false return with the database's message in err, while "nothing found"
 * or "nothing changed" is told apart through an out parameter or an untouched err. Rules such as
 * one account per name or one reward per event rest on the table keys and WHERE clauses, not on
 * earlier lookups.
 */
#include "server/store.h"

#include <sqlite3.h>

#include <cctype>

namespace {

// One prepared statement, finalised on scope exit.
struct Stmt {
    sqlite3_stmt* st = nullptr;
    sqlite3* db = nullptr;
    // Index of the next parameter to bind; SQLite counts from 1. The binders advance it, so calls
    // must follow the order of the placeholders.
    int next = 1;

    // A failed prepare leaves st null. Binding and finalising a null statement do no harm, so
    // callers may chain binds first and let run() report the error.
    Stmt(sqlite3* d, const char* sql) : db(d) { sqlite3_prepare_v2(d, sql, -1, &st, nullptr); }
    ~Stmt() { sqlite3_finalize(st); }
    // A copy would finalise the same statement twice.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    bool ok() const { return st != nullptr; }
    Stmt& i(int64_t v) {
        sqlite3_bind_int64(st, next++, v);
        return *this;
    }
    Stmt& t(const std::string& v) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once; storeCreateAccount binds a
        // temporary nameKey() result that is gone before the step.
        sqlite3_bind_text(st, next++, v.data(), int(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& b(const std::vector<uint8_t>& v) {
        // An empty vector may have a null data(), which would bind NULL and break a NOT NULL
        // column. The "" pointer with size 0 binds a zero-length blob instead.
        sqlite3_bind_blob(st, next++, v.empty() ? "" : static_cast<const void*>(v.data()), int(v.size()),
                          SQLITE_TRANSIENT);
        return *this;
    }
    int step() { return st ? sqlite3_step(st) : SQLITE_ERROR; }
    int64_t colInt(int c) { return sqlite3_column_int64(st, c); }
    std::string colText(int c) {
        // Takes the raw bytes and their count, so text with embedded zero bytes survives. SQLite
        // gives a null pointer for NULL and for zero length; both become an empty string.
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, c));
        return p ? std::string(p, size_t(sqlite3_column_bytes(st, c))) : std::string();
    }
    std::vector<uint8_t> colBlob(int c) {
        const auto* p = static_cast<const uint8_t*>(sqlite3_column_blob(st, c));
        return p ? std::vector<uint8_t>(p, p + sqlite3_column_bytes(st, c)) : std::vector<uint8_t>();
    }
};

// The return value is false in every case, so callers can write "return fail(...)". It must run
// before another call on the connection replaces the message.
bool fail(sqlite3* db, std::string* err) {
    if (err) *err = db ? sqlite3_errmsg(db) : "no database";
    return false;
}

// Runs a string of several statements in order and stops at the first that fails. The message is
// SQLite's own allocation and is freed here.
bool exec(sqlite3* db, const char* sql, std::string* err) {
    char* msg = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    if (err) *err = msg ? msg : "database error";
    sqlite3_free(msg);
    return false;
}

// Runs a statement that returns no rows.
bool run(Stmt& q, std::string* err) {
    if (!q.ok() || q.step() != SQLITE_DONE) return fail(q.db, err);
    return true;
}

// Run at every open: IF NOT EXISTS leaves existing tables as they are, so a column added here does
// not reach a database that already has the table. The composite primary keys are what INSERT OR
// IGNORE and ON CONFLICT below rely on.
const char* kSchema =
    "CREATE TABLE IF NOT EXISTS accounts("
    " id INTEGER PRIMARY KEY,"
    " name TEXT NOT NULL,"
    " name_key TEXT NOT NULL UNIQUE,"
    " salt BLOB NOT NULL,"
    " hash BLOB NOT NULL,"
    " iterations INTEGER NOT NULL,"
    " kit TEXT NOT NULL DEFAULT '',"
    " native TEXT NOT NULL DEFAULT '',"
    " created INTEGER NOT NULL,"
    " saved INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS sessions("
    " token_hash BLOB PRIMARY KEY,"
    " account INTEGER NOT NULL REFERENCES accounts(id),"
    " expires INTEGER NOT NULL);"
    "CREATE INDEX IF NOT EXISTS sessions_account ON sessions(account);"
    "CREATE TABLE IF NOT EXISTS rewards("
    " account INTEGER NOT NULL REFERENCES accounts(id),"
    " event TEXT NOT NULL,"
    " label TEXT NOT NULL,"
    " money INTEGER NOT NULL,"
    " finish INTEGER NOT NULL,"
    " claimed INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(account, event));"
    "CREATE TABLE IF NOT EXISTS friends("
    " asker INTEGER NOT NULL REFERENCES accounts(id),"
    " asked INTEGER NOT NULL REFERENCES accounts(id),"
    " accepted INTEGER NOT NULL DEFAULT 0,"
    " created INTEGER NOT NULL,"
    " PRIMARY KEY(asker, asked));"
    "CREATE INDEX IF NOT EXISTS friends_asked ON friends(asked);"
    "CREATE TABLE IF NOT EXISTS board("
    " event TEXT NOT NULL,"
    " account INTEGER NOT NULL REFERENCES accounts(id),"
    " points INTEGER NOT NULL DEFAULT 0,"
    " matches INTEGER NOT NULL DEFAULT 0,"
    " wins INTEGER NOT NULL DEFAULT 0,"
    " podiums INTEGER NOT NULL DEFAULT 0,"
    " hits INTEGER NOT NULL DEFAULT 0,"
    " place_sum INTEGER NOT NULL DEFAULT 0,"
    " best INTEGER NOT NULL DEFAULT 0,"
    " PRIMARY KEY(event, account));"
    "PRAGMA user_version = 2;";

}  // namespace

// Key under which names are unique and looked up: "Rider7" and "RIDER7" both give "rider7". Stored
// keys were made with this rule, so changing it would hide existing accounts.
std::string nameKey(const std::string& name) {
    std::string k = name;
    // tolower is undefined for negative values, which a plain char holds for bytes above 127 where
    // char is signed; hence the cast.
    for (char& c : k) c = char(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

bool storeOpen(Store& s, const std::string& path, std::string* err) {
    storeClose(s);
    // NOMUTEX drops SQLite's own locking of the connection, so two threads must not use it at the
    // same time.
    if (sqlite3_open_v2(path.c_str(), &s.db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        // A failed open usually still yields a handle: it carries the message, so it is read first
        // and closed after.
        fail(s.db, err);
        storeClose(s);
        return false;
    }
    // Waits up to two seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(s.db, 2000);
    // WAL with full sync: a statement that returned is on disk before the hub answers anything after it.
    if (!exec(s.db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;", err) ||
        !exec(s.db, kSchema, err)) {
        storeClose(s);
        return false;
    }
    return true;
}

// Can be called repeatedly, as the handle is nulled. Statements must be finalised first, which
// Stmt's scope takes care of.
void storeClose(Store& s) {
    if (s.db) sqlite3_close(s.db);
    s.db = nullptr;
}

// The column numbers follow the SELECT list shared by storeFindAccount and storeAccountById;
// change all three together.
static bool readAccount(Stmt& q, Account& out) {
    out.id = q.colInt(0);
    out.name = q.colText(1);
    out.salt = q.colBlob(2);
    out.hash = q.colBlob(3);
    const int64_t it = q.colInt(4);
    // Out-of-range counts become 0 instead of wrapping: 4294967297 would otherwise turn into 1.
    out.iterations = it > 0 && it <= 0xFFFFFFFF ? uint32_t(it) : 0;
    out.kit = q.colText(5);
    out.native = q.colText(6);
    return true;
}

// False with err untouched means no such account; false with err set means the query failed. Clear
// err before the call to tell them apart.
bool storeFindAccount(Store& s, const std::string& name, Account& out, std::string* err) {
    Stmt q(s.db, "SELECT id,name,salt,hash,iterations,kit,native FROM accounts WHERE name_key=?");
    if (!q.ok()) return fail(s.db, err);
    q.t(nameKey(name));
    const int rc = q.step();
    if (rc == SQLITE_ROW) return readAccount(q, out);
    if (rc != SQLITE_DONE) fail(s.db, err);
    return false;
}

bool storeAccountById(Store& s, int64_t id, Account& out, std::string* err) {
    Stmt q(s.db, "SELECT id,name,salt,hash,iterations,kit,native FROM accounts WHERE id=?");
    if (!q.ok()) return fail(s.db, err);
    q.i(id);
    const int rc = q.step();
    if (rc == SQLITE_ROW) return readAccount(q, out);
    if (rc != SQLITE_DONE) fail(s.db, err);
    return false;
}

// The insert itself decides whether the name is free, so no other writer can slip in between a
// check and the insert. A taken name returns false with taken set and err untouched.
bool storeCreateAccount(Store& s, const std::string& name, const std::vector<uint8_t>& salt,
                        const std::vector<uint8_t>& hash, uint32_t iterations, int64_t nowMs, int64_t& id,
                        bool& taken, std::string* err) {
    taken = false;
    Stmt q(s.db, "INSERT INTO accounts(name,name_key,salt,hash,iterations,created) VALUES(?,?,?,?,?,?)");
    if (!q.ok()) return fail(s.db, err);
    q.t(name).t(nameKey(name)).b(salt).b(hash).i(iterations).i(nowMs);
    const int rc = q.step();
    if (rc == SQLITE_CONSTRAINT) {
        taken = true;
        return false;
    }
    if (rc != SQLITE_DONE) return fail(s.db, err);
    // id is the table's rowid, so this is the new account's id; another insert on the connection
    // would replace it.
    id = sqlite3_last_insert_rowid(s.db);
    return true;
}

// An unknown id matches no row and still returns true.
bool storeSetPassword(Store& s, int64_t id, const std::vector<uint8_t>& salt, const std::vector<uint8_t>& hash,
                      uint32_t iterations, std::string* err) {
    Stmt q(s.db, "UPDATE accounts SET salt=?,hash=?,iterations=? WHERE id=?");
    q.b(salt).b(hash).i(iterations).i(id);
    return run(q, err);
}

// Leaves the account with this one session: the old ones go and the new one comes in a single
// transaction, so a failed insert keeps the old. It must not be called inside another transaction,
// as BEGIN would fail.
bool storeNewSession(Store& s, int64_t account, const std::vector<uint8_t>& tokenHash, int64_t expiresMs,
                     std::string* err) {
    if (!exec(s.db, "BEGIN IMMEDIATE", err)) return false;
    Stmt del(s.db, "DELETE FROM sessions WHERE account=?");
    del.i(account);
    bool ok = run(del, err);
    if (ok) {
        Stmt ins(s.db, "INSERT INTO sessions(token_hash,account,expires) VALUES(?,?,?)");
        ins.b(tokenHash).i(account).i(expiresMs);
        ok = run(ins, err);
    }
    if (!ok) {
        // No err is passed, so the message of the statement that failed is kept.
        exec(s.db, "ROLLBACK", nullptr);
        return false;
    }
    return exec(s.db, "COMMIT", err);
}

// True with account 0 means no live session; false is kept for database errors. A session expiring
// at 1000 is no longer found at 1000, the same moment storePruneSessions may delete it.
bool storeSessionAccount(Store& s, const std::vector<uint8_t>& tokenHash, int64_t nowMs, int64_t& account,
                         std::string* err) {
    account = 0;
    Stmt q(s.db, "SELECT account FROM sessions WHERE token_hash=? AND expires>?");
    if (!q.ok()) return fail(s.db, err);
    q.b(tokenHash).i(nowMs);
    const int rc = q.step();
    if (rc == SQLITE_ROW) account = q.colInt(0);
    else if (rc != SQLITE_DONE) return fail(s.db, err);
    return true;
}

bool storeTouchSession(Store& s, const std::vector<uint8_t>& tokenHash, int64_t expiresMs, std::string* err) {
    Stmt q(s.db, "UPDATE sessions SET expires=? WHERE token_hash=?");
    q.i(expiresMs).b(tokenHash);
    return run(q, err);
}

// Both account and token must match, so a token of another account deletes nothing.
bool storeDeleteSession(Store& s, int64_t account, const std::vector<uint8_t>& tokenHash, std::string* err) {
    Stmt q(s.db, "DELETE FROM sessions WHERE account=? AND token_hash=?");
    q.i(account).b(tokenHash);
    return run(q, err);
}

bool storePruneSessions(Store& s, int64_t nowMs, std::string* err) {
    Stmt q(s.db, "DELETE FROM sessions WHERE expires<=?");
    q.i(nowMs);
    return run(q, err);
}

bool storeSave(Store& s, int64_t account, const std::string& kit, const std::string& native, int64_t nowMs,
               std::string* err) {
    Stmt q(s.db, "UPDATE accounts SET kit=?,native=?,saved=? WHERE id=?");
    q.t(kit).t(native).i(nowMs).i(account);
    return run(q, err);
}

// A second grant for the same account and event is ignored and returns true; the first row stays,
// with its amount and its claimed flag.
bool storeGrantReward(Store& s, int64_t account, const RewardRow& r, std::string* err) {
    Stmt q(s.db, "INSERT OR IGNORE INTO rewards(account,event,label,money,finish) VALUES(?,?,?,?,?)");
    q.i(account).t(r.event).t(r.label).i(r.money).i(r.finish);
    return run(q, err);
}

// On an error midway, out may hold the rows read so far.
bool storeOpenRewards(Store& s, int64_t account, std::vector<RewardRow>& out, std::string* err) {
    out.clear();
    Stmt q(s.db, "SELECT event,label,money,finish FROM rewards WHERE account=? AND claimed=0 ORDER BY rowid");
    if (!q.ok()) return fail(s.db, err);
    q.i(account);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        RewardRow r;
        r.event = q.colText(0);
        r.label = q.colText(1);
        r.money = q.colInt(2);
        r.finish = q.colInt(3);
        out.push_back(std::move(r));
    }
    if (rc != SQLITE_DONE) return fail(s.db, err);
    return true;
}

// The claimed=0 condition makes the update count once: the first claim changes one row and sets
// claimedNow, a repeat changes none and clears it, though both return true. Pay out on claimedNow,
// not on the return value.
bool storeClaim(Store& s, int64_t account, const std::string& event, bool& claimedNow, std::string* err) {
    Stmt q(s.db, "UPDATE rewards SET claimed=1 WHERE account=? AND event=? AND claimed=0");
    q.i(account).t(event);
    if (!run(q, err)) return false;
    claimedNow = sqlite3_changes(s.db) > 0;
    return true;
}

// Gives the other side of each link and its state as seen by account: 0 accepted, 1 a request to
// it, 2 a request from it. With an open row asker 7, asked 9, account 9 gets rider 7 with state 1,
// and account 7 gets rider 9 with state 2.
bool storeFriendLinks(Store& s, int64_t account, std::vector<FriendLink>& out, std::string* err) {
    out.clear();
    Stmt q(s.db,
           "SELECT a.id,a.name,CASE WHEN f.accepted THEN 0 WHEN f.asked=?1 THEN 1 ELSE 2 END"
           " FROM friends f JOIN accounts a ON a.id = CASE WHEN f.asker=?1 THEN f.asked ELSE f.asker END"
           " WHERE f.asker=?1 OR f.asked=?1 ORDER BY a.name_key");
    if (!q.ok()) return fail(s.db, err);
    // One bind is enough, since ?1 names the same parameter throughout.
    q.i(account);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        FriendLink l;
        l.account = q.colInt(0);
        l.name = q.colText(1);
        l.state = int(q.colInt(2));
        out.push_back(std::move(l));
    }
    if (rc != SQLITE_DONE) return fail(s.db, err);
    return true;
}

// Same numbering as storeFriendLinks, seen from a; the row may lie in either direction. No row
// leaves kFriendNone and still returns true.
bool storeFriendState(Store& s, int64_t a, int64_t b, int& state, std::string* err) {
    state = kFriendNone;
    Stmt q(s.db,
           "SELECT CASE WHEN accepted THEN 0 WHEN asked=?1 THEN 1 ELSE 2 END FROM friends"
           " WHERE (asker=?1 AND asked=?2) OR (asker=?2 AND asked=?1)");
    if (!q.ok()) return fail(s.db, err);
    q.i(a).i(b);
    const int rc = q.step();
    if (rc == SQLITE_ROW) state = int(q.colInt(0));
    else if (rc != SQLITE_DONE) return fail(s.db, err);
    return true;
}

// Open requests count as well as friends, in both directions.
bool storeFriendCount(Store& s, int64_t account, int& count, std::string* err) {
    count = 0;
    Stmt q(s.db, "SELECT COUNT(*) FROM friends WHERE asker=?1 OR asked=?1");
    if (!q.ok()) return fail(s.db, err);
    q.i(account);
    // COUNT gives a row even when nothing matches, so a missing row is an error.
    if (q.step() != SQLITE_ROW) return fail(s.db, err);
    count = int(q.colInt(0));
    return true;
}

// The key covers one direction: 7 asking 9 again is ignored, but 9 asking 7 would add a second
// row. Check storeFriendState first to keep one row per pair.
bool storeAskFriend(Store& s, int64_t asker, int64_t asked, int64_t nowMs, std::string* err) {
    Stmt q(s.db, "INSERT OR IGNORE INTO friends(asker,asked,created) VALUES(?,?,?)");
    q.i(asker).i(asked).i(nowMs);
    return run(q, err);
}

// Direction matters here: asker is the one who sent the request. changed is false when there is no
// such request or it was accepted before.
bool storeAcceptFriend(Store& s, int64_t asker, int64_t asked, bool& changed, std::string* err) {
    Stmt q(s.db, "UPDATE friends SET accepted=1 WHERE asker=? AND asked=? AND accepted=0");
    q.i(asker).i(asked);
    if (!run(q, err)) return false;
    changed = sqlite3_changes(s.db) > 0;
    return true;
}

// Deletes the link whichever side asked, accepted or not, so it serves to unfriend, refuse and
// withdraw alike.
bool storeRemoveFriend(Store& s, int64_t a, int64_t b, bool& changed, std::string* err) {
    Stmt q(s.db, "DELETE FROM friends WHERE (asker=?1 AND asked=?2) OR (asker=?2 AND asked=?1)");
    q.i(a).i(b);
    if (!run(q, err)) return false;
    changed = sqlite3_changes(s.db) > 0;
    return true;
}

// Adds one race to the rider's row for the event, creating it at the first result. A timeMs of 0
// means not finished: no win, podium or best time, but points, hits and place still count. Place 1
// in 90000 ms, then place 3 with time 0, gives matches 2, wins 1, podiums 1, place_sum 4, best
// 90000.
bool storeAddResult(Store& s, const std::string& event, int64_t account, int64_t points, int place, int64_t hits,
                    int64_t timeMs, std::string* err) {
    if (event.empty() || place < 1 || points < 0 || hits < 0 || timeMs < 0) {
        if (err) *err = "not a race result";
        return false;
    }
    // In the update part, plain column names are the stored row and excluded.* the new result.
    // best=0 stands for no time yet, so it must not win the comparison as the smallest.
    Stmt q(s.db,
           "INSERT INTO board(event,account,points,matches,wins,podiums,hits,place_sum,best)"
           " VALUES(?1,?2,?3,1,?4,?5,?6,?7,?8)"
           " ON CONFLICT(event,account) DO UPDATE SET points=points+excluded.points, matches=matches+1,"
           " wins=wins+excluded.wins, podiums=podiums+excluded.podiums, hits=hits+excluded.hits,"
           " place_sum=place_sum+excluded.place_sum,"
           " best=CASE WHEN excluded.best>0 AND (best=0 OR excluded.best<best) THEN excluded.best ELSE best END");
    const bool finished = timeMs > 0;
    q.t(event).i(account).i(points).i(finished && place == 1).i(finished && place <= 3).i(hits).i(place).i(timeMs);
    return run(q, err);
}

// Order is points, wins, then best time; "b.best=0" is 1 for riders without a time and puts them
// after those with one, and the name settles what is left. There is no row limit, so a rider's
// position in out is the rank.
bool storeBoard(Store& s, const std::string& event, std::vector<BoardEntry>& out, std::string* err) {
    out.clear();
    Stmt q(s.db,
           "SELECT b.account,a.name,b.points,b.matches,b.wins,b.podiums,b.hits,b.place_sum,b.best"
           " FROM board b JOIN accounts a ON a.id=b.account WHERE b.event=?"
           " ORDER BY b.points DESC, b.wins DESC, b.best=0, b.best, a.name_key");
    if (!q.ok()) return fail(s.db, err);
    q.t(event);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
        BoardEntry e;
        e.account = q.colInt(0);
        e.name = q.colText(1);
        e.points = q.colInt(2);
        e.matches = q.colInt(3);
        e.wins = q.colInt(4);
        e.podiums = q.colInt(5);
        e.hits = q.colInt(6);
        // Mean finishing place: place_sum 4 over 2 matches gives 2.0. The check avoids dividing by
        // zero.
        e.average = e.matches > 0 ? double(q.colInt(7)) / double(e.matches) : 0;
        e.best = q.colInt(8);
        out.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) return fail(s.db, err);
    return true;
}
